#include "online/PlaylistFetcher.h"

#include "common/HttpGetFile.h"
#include "platform/core/Files.h"
#include "platform/net/WinInet.h"
#include "platform/user/WinUser.h"

#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

namespace playlistfetch {

constexpr DWORD kPiece = 16384;
constexpr DWORD kOpenFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI | INTERNET_FLAG_PRAGMA_NOCACHE;
// A batch is handed over at this many entries, or this long after its first.
constexpr size_t kBatchItems = 2000;
constexpr auto kBatchTime = std::chrono::milliseconds(40);

} // namespace playlistfetch

} // namespace

// The connections of one add's downloads, one at a time; Close, from another
// thread, ends the call that waits on the current one and refuses any after.
struct PlaylistFetcherSession {
    std::mutex lock;
    HINTERNET internet = nullptr; // lock
    bool closed = false;          // lock

    // Keeps a new session handle, or closes it when the session was closed first.
    bool Keep(HINTERNET handle) {
        std::lock_guard<std::mutex> guard(lock);
        if (closed) {
            InternetCloseHandle(handle);
            return false;
        }
        internet = handle;
        return true;
    }
    // The download's end: its handle goes (unless a Close took it already).
    void Release(HINTERNET handle) {
        std::lock_guard<std::mutex> guard(lock);
        if (internet != handle) return;
        InternetCloseHandle(internet);
        internet = nullptr;
    }
    void Close() {
        std::lock_guard<std::mutex> guard(lock);
        closed = true;
        if (internet) InternetCloseHandle(internet);
        internet = nullptr;
    }
};

// What the fetcher and its thread share; the thread keeps it alive while it
// runs, so that a thread left behind at the end never reaches freed memory.
struct PlaylistFetcher::State {
    struct Job {
        PlaylistAddRequest request;
        unsigned generation = 0;
        unsigned id = 0;
    };
    HWND window = nullptr;
    UINT message = 0;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> waiting;                             // lock
    std::shared_ptr<Session> current;                    // lock: the download of the add under way
    std::shared_ptr<std::atomic<bool>> currentCancelled; // lock: the add under way ends early
    bool working = false;                                // lock
    bool stopping = false;                               // lock
    bool ended = false;                                  // lock: the thread has returned
    unsigned jobs = 0;                                   // lock
    std::vector<std::unique_ptr<PlaylistBatch>> ready;   // lock: handed back, not yet taken
    bool wakePosted = false; // lock: the window has been told and has not taken them
    std::thread thread;      // the fetcher's

    void Hand(std::unique_ptr<PlaylistBatch> batch) {
        HWND tell = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopping) return;
            ready.push_back(std::move(batch));
            if (!wakePosted) {
                wakePosted = true;
                tell = window;
            }
        }
        if (tell) PostMessageW(tell, message, 0, 0);
    }
};

// Gathers the entries of the add under way and hands them over in batches:
// the first ones soon, so that a long list shows while it is read.
class PlaylistFetcher::Sink {
public:
    Sink(State& state, unsigned generation, unsigned job)
        : state_(state), generation_(generation), job_(job) {
        Fresh();
    }
    void Take(std::unique_ptr<CMediaInfo> item) {
        batch_->items.push_back(std::move(item));
        if (batch_->items.size() >= playlistfetch::kBatchItems ||
            std::chrono::steady_clock::now() - since_ >= playlistfetch::kBatchTime)
            Hand(false, 0);
    }
    void Hand(bool last, int result, std::vector<std::wstring> listsGivingNothing = {}) {
        batch_->last = last;
        batch_->result = result;
        batch_->listsGivingNothing = std::move(listsGivingNothing);
        state_.Hand(std::move(batch_));
        Fresh();
    }

private:
    void Fresh() {
        batch_ = std::make_unique<PlaylistBatch>();
        batch_->generation = generation_;
        batch_->job = job_;
        since_ = std::chrono::steady_clock::now();
    }
    State& state_;
    unsigned generation_, job_;
    std::unique_ptr<PlaylistBatch> batch_;
    std::chrono::steady_clock::time_point since_;
};

PlaylistFetcher::PlaylistFetcher(HWND window, UINT message) : state_(std::make_shared<State>()) {
    state_->window = window;
    state_->message = message;
}

PlaylistFetcher::~PlaylistFetcher() {
    Cancel();
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->stopping = true;
        state_->wake.notify_all();
    }
    if (!state_->thread.joinable()) return;
    bool ended = false;
    {
        std::unique_lock<std::mutex> guard(state_->lock);
        ended =
            state_->wake.wait_for(guard, std::chrono::milliseconds(500), [this] { return state_->ended; });
    }
    if (ended)
        state_->thread.join();
    else
        state_->thread.detach();
}

unsigned PlaylistFetcher::Start(PlaylistAddRequest request, unsigned generation) {
    std::lock_guard<std::mutex> guard(state_->lock);
    const unsigned id = ++state_->jobs;
    if (state_->stopping) return id;
    state_->waiting.push_back(State::Job{std::move(request), generation, id});
    if (!state_->thread.joinable()) state_->thread = std::thread(&PlaylistFetcher::Run, state_);
    state_->wake.notify_all();
    return id;
}

bool PlaylistFetcher::WaitIdle(int ms) {
    std::unique_lock<std::mutex> guard(state_->lock);
    return state_->wake.wait_for(guard, std::chrono::milliseconds(ms),
                                 [this] { return !state_->working && state_->waiting.empty(); });
}

void PlaylistFetcher::Nudge() {
    HWND tell = nullptr;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        if (!state_->wakePosted) {
            state_->wakePosted = true;
            tell = state_->window;
        }
    }
    if (tell) PostMessageW(tell, state_->message, 0, 0);
}

std::vector<std::unique_ptr<PlaylistBatch>> PlaylistFetcher::Take() {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->wakePosted = false;
    return std::exchange(state_->ready, {});
}

void PlaylistFetcher::Cancel() {
    std::shared_ptr<Session> current;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::deque<State::Job> dropped;
    std::vector<std::unique_ptr<PlaylistBatch>> untaken;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        dropped.swap(state_->waiting);
        untaken.swap(state_->ready);
        current = state_->current;
        cancelled = state_->currentCancelled;
    }
    if (cancelled) *cancelled = true;
    if (current) current->Close();
}

void PlaylistFetcher::Run(std::shared_ptr<State> state) {
    for (;;) {
        State::Job job;
        auto session = std::make_shared<Session>();
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        {
            std::unique_lock<std::mutex> guard(state->lock);
            state->wake.wait(guard, [&] { return state->stopping || !state->waiting.empty(); });
            if (state->stopping) {
                state->ended = true;
                state->wake.notify_all();
                return;
            }
            job = std::move(state->waiting.front());
            state->waiting.pop_front();
            state->current = session;
            state->currentCancelled = cancelled;
            state->working = true;
        }
        {
            Sink sink(*state, job.generation, job.id);
            CPlayListMain model;
            model.m_downloadSession = session.get();
            model.m_cancelled = cancelled.get();
            model.m_itemSink = [&sink](std::unique_ptr<CMediaInfo> item) { sink.Take(std::move(item)); };
            const int result = model.AddPlaylistFile(std::move(job.request));
            sink.Hand(true, result, model.TakeListsGivingNothing());
        }
        std::lock_guard<std::mutex> guard(state->lock);
        state->current.reset();
        state->currentCancelled.reset();
        state->working = false;
        state->wake.notify_all();
    }
}

bool PlaylistFetcher::Download(Session* shared, const std::wstring& url, const std::wstring& file,
                               DWORD limit, int& status) {
    Session own;
    Session& session = shared ? *shared : own;
    status = 0;
    wchar_t canonical[1024];
    DWORD length = 1024;
    if (!InternetCanonicalizeUrlW(url.c_str(), canonical, &length, 0)) return false;
    HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    bool ok = false;
    HINTERNET internet = InternetOpenW(L"HttpGetFile", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    const bool kept = internet && session.Keep(internet);
    if (kept) {
        DWORD timeout = static_cast<DWORD>(Yul::HttpConnectTimeout.load());
        InternetSetOptionW(internet, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
        if (HINTERNET request =
                InternetOpenUrlW(internet, canonical, nullptr, 0, playlistfetch::kOpenFlags, 0)) {
            wchar_t text[64] = {};
            DWORD size = sizeof text;
            if (HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE, text, &size, nullptr)) {
                text[63] = L'\0';
                status = static_cast<int>(std::wcstol(text, nullptr, 10));
            }
            if (status >= 200 && status < 300) {
                std::unique_ptr<BYTE[]> piece(new BYTE[playlistfetch::kPiece]);
                DWORD total = 0;
                for (;;) {
                    DWORD got = 0;
                    if (!InternetReadFile(request, piece.get(), playlistfetch::kPiece, &got)) break;
                    if (got == 0) {
                        ok = true;
                        break;
                    }
                    // A list cut at the limit is refused rather than read in part.
                    if (got > limit - total) {
                        status = -1;
                        break;
                    }
                    DWORD written = 0;
                    if (!WriteFile(out, piece.get(), got, &written, nullptr) || written != got) break;
                    total += got;
                }
            }
            InternetCloseHandle(request);
        }
    }
    if (kept) session.Release(internet);
    CloseHandle(out);
    if (!ok) DeleteFileW(file.c_str());
    return ok;
}
