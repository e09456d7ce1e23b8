/*
 * Runs a function on a thread of its own and delivers its answer through a window message to the
 * thread that called Start. One State is shared by the handle, the running thread, the posted
 * message and, after the handle is gone, the list of ending threads. RunWork does the work, posts
 * the answer and marks the thread as ended, in that order; AnswerWindowProc runs the answer.
 * Destroying the handle cancels and does not wait for busy work: the State moves to EndingThreads,
 * which joins the thread later.
 */
#include "common/BackgroundWork.h"

#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace Yul {

// The thread must be joined or detached before the last reference goes, since destroying a
// joinable std::thread terminates the process.
struct BackgroundWork::State {
    vek::core::CancelTokenPtr token = std::make_shared<vek::core::CancelToken>();
    std::function<void()> work;   // the work's thread only
    std::function<void()> answer; // the starting thread only
    HWND answerWindow = nullptr;
    std::atomic<bool> workDone{false};
    std::thread thread;
    std::mutex lock;
    std::condition_variable ended;
    bool threadEnded = false; // under lock
};

namespace {

constexpr UINT kAnswerMessage = WM_USER + 1;
// How long the end of the process waits for cancelled work still running.
constexpr auto kExitWait = std::chrono::seconds(3);

using StatePtr = std::shared_ptr<BackgroundWork::State>;

LRESULT CALLBACK AnswerWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != kAnswerMessage) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // Takes over the heap-allocated pointer from the message, so it is freed on every path. It
    // also keeps the State alive if the answer destroys the BackgroundWork that owns it.
    std::unique_ptr<StatePtr> holder(reinterpret_cast<StatePtr*>(lParam));
    if (!holder || !*holder) return 0;
    BackgroundWork::State& state = **holder;
    // Moved out first, so the answer can run only once and its captures are released when this
    // call returns, even if cancelling dropped it.
    std::function<void()> answer = std::move(state.answer);
    state.answer = nullptr;
    if (answer && !state.token->Cancelled()) answer();
    return 0;
}

// One message-only window per thread that starts work, for its answers.
struct AnswerWindow {
    HWND hwnd = nullptr;
    ~AnswerWindow() {
        if (hwnd) DestroyWindow(hwnd);
    }
};

HWND ThreadAnswerWindow() {
    // A window's messages are dispatched by the thread that created it, hence one per thread. It
    // is made anew if it has been destroyed meanwhile.
    thread_local AnswerWindow window;
    if (window.hwnd && IsWindow(window.hwnd)) return window.hwnd;
    static const wchar_t kClass[] = L"VekBackgroundAnswer";
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = AnswerWindowProc;
        wc.lpszClassName = kClass;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    window.hwnd = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    return window.hwnd;
}

// Threads of cancelled work that had not ended when their owner let go; the
// end of the process waits for them a bounded time, so that none runs on
// while the process takes its libraries down.
class EndingThreads {
public:
    void Add(StatePtr state) {
        std::lock_guard<std::mutex> guard(lock_);
        Prune();
        states_.push_back(std::move(state));
    }
    size_t Running() {
        std::lock_guard<std::mutex> guard(lock_);
        Prune();
        return states_.size();
    }
    ~EndingThreads() {
        std::lock_guard<std::mutex> guard(lock_);
        // One deadline for all threads together, so many stuck ones still cost three seconds, not
        // three each.
        const auto until = std::chrono::steady_clock::now() + kExitWait;
        for (StatePtr& state : states_) {
            bool ended;
            {
                std::unique_lock<std::mutex> wait(state->lock);
                ended = state->ended.wait_until(wait, until, [&] { return state->threadEnded; });
            }
            if (ended && state->thread.joinable()) {
                state->thread.join();
            } else if (state->thread.joinable()) {
                std::fprintf(stderr, "vek: background work did not end at exit; left running\n");
                // The thread's own copy of the StatePtr keeps the State alive after this.
                state->thread.detach();
            }
        }
    }

private:
    // Called with lock_ held.
    void Prune() {
        for (auto it = states_.begin(); it != states_.end();) {
            bool ended;
            {
                // The guard must be gone before the erase below, which may destroy the State
                // together with this mutex.
                std::lock_guard<std::mutex> guard((*it)->lock);
                ended = (*it)->threadEnded;
            }
            if (ended) {
                if ((*it)->thread.joinable()) (*it)->thread.join();
                it = states_.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::mutex lock_;
    std::vector<StatePtr> states_;
};

EndingThreads& Ending() {
    static EndingThreads threads;
    return threads;
}

// `work` must let no exception out: nothing here catches it, and one leaving a std::thread ends
// the process.
void RunWork(const StatePtr& state) {
    {
        vek::core::CancelScope scope(state->token);
        if (!state->token->Cancelled() && state->work) state->work();
        // Releases the work's captures on this thread, while its cancel token is still in force.
        state->work = nullptr;
    }
    state->workDone = true;
    if (!state->token->Cancelled() && state->answerWindow) {
        // The message gets its own reference, because the handle may be gone before it is
        // dispatched. AnswerWindowProc deletes the holder on arrival, so the deleter passed here
        // must not run as well.
        auto* holder = new StatePtr(state);
        vek::user::PostMessageOwned(state->answerWindow, kAnswerMessage, 0, reinterpret_cast<LPARAM>(holder),
                                    [holder] { delete holder; });
    }
    {
        std::lock_guard<std::mutex> guard(state->lock);
        // Set last, so whoever sees it can join at once: only the notification and the thread's
        // exit remain.
        state->threadEnded = true;
    }
    state->ended.notify_all();
}

} // namespace

std::shared_ptr<BackgroundWork> BackgroundWork::Start(std::function<void()> work,
                                                      std::function<void()> answer) {
    // Made before the first thread, so that it outlives every one of them.
    Ending();
    auto state = std::make_shared<State>();
    state->work = std::move(work);
    state->answer = std::move(answer);
    // Fixed before the thread starts, so RunWork can read it without a lock.
    state->answerWindow = ThreadAnswerWindow();
    if (!state->answerWindow) return nullptr;
    try {
        state->thread = std::thread([state] { RunWork(state); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return std::shared_ptr<BackgroundWork>(new BackgroundWork(std::move(state)));
}

void BackgroundWork::Cancel() {
    state_->token->Cancel();
}

bool BackgroundWork::Cancelled() const {
    return state_->token->Cancelled();
}

bool BackgroundWork::WorkDone() const {
    return state_->workDone.load();
}

BackgroundWork::~BackgroundWork() {
    state_->token->Cancel();
    bool ended;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        ended = state_->threadEnded;
    }
    if (ended) {
        // Waits only for the thread's last few steps, as the work itself is over.
        if (state_->thread.joinable()) state_->thread.join();
        return;
    }
    Ending().Add(std::move(state_));
}

// Counts only threads whose handle is gone; finished ones are joined and removed before counting.
size_t BackgroundWorkThreadsRunning() {
    return Ending().Running();
}

} // namespace Yul
