#include "common/Transition.h"

#include "platform/core/Thread.h"
#include "platform/core/Time.h"
#include "platform/core/TimerQueue.h"

#include <algorithm>

namespace Yul {

// What a tick reaches the timer through. It outlives the timer while a tick
// that destroyed its own timer is still returning.
struct YTimer::Gate {
    std::mutex mutex;
    YTimer* owner = nullptr;
    std::vector<DWORD> tickThreads; // threads inside a tick right now
    std::weak_ptr<Gate> self;
};

YTimer::YTimer() : gate_(std::make_shared<Gate>()) {
    InitializeCriticalSection(&section_);
    gate_->owner = this;
    gate_->self = gate_;
}

YTimer::~YTimer() {
    Shutdown();
    DeleteCriticalSection(&section_);
}

void YTimer::TimerProc(PVOID parameter, BOOLEAN) {
    auto* gate = static_cast<Gate*>(parameter);
    const std::shared_ptr<Gate> hold = gate->self.lock();
    if (!hold) return;
    const DWORD thread = GetCurrentThreadId();
    YTimer* timer;
    {
        std::lock_guard<std::mutex> lock(hold->mutex);
        timer = hold->owner;
        if (!timer) return;
        hold->tickThreads.push_back(thread);
    }
    // The owner cannot go away meanwhile: Shutdown waits for this tick,
    // unless this tick is the one destroying it.
    // A first tick can come before Start has recorded the timer (a loaded
    // machine may hold the starting thread past one period); Start holds the
    // section until it has, and no holder of the section waits for a tick.
    EnterCriticalSection(&timer->section_);
    LeaveCriticalSection(&timer->section_);
    timer->ticks_.fetch_add(1);
    timer->OnTick();
    std::lock_guard<std::mutex> lock(hold->mutex);
    auto it = std::find(hold->tickThreads.begin(), hold->tickThreads.end(), thread);
    if (it != hold->tickThreads.end()) hold->tickThreads.erase(it);
}

void YTimer::ForgetFinishedDeletions() {
    auto finished = [](HANDLE event) {
        if (WaitForSingleObject(event, 0) != WAIT_OBJECT_0) return false;
        CloseHandle(event);
        return true;
    };
    pendingDeletions_.erase(std::remove_if(pendingDeletions_.begin(), pendingDeletions_.end(), finished),
                            pendingDeletions_.end());
}

BOOL YTimer::Start(DWORD period) {
    EnterCriticalSection(&section_);
    BOOL started = FALSE;
    if (!queue_) {
        ForgetFinishedDeletions();
        ticks_ = 0;
        {
            // Shutdown cut the ticks off from the timer; a new start links them again.
            std::lock_guard<std::mutex> lock(gate_->mutex);
            gate_->owner = this;
        }
        HANDLE queue = CreateTimerQueue();
        if (queue) {
            period_ = period;
            startTick_ = GetTickCount();
            HANDLE timer = nullptr;
            if (CreateTimerQueueTimer(&timer, queue, &YTimer::TimerProc, gate_.get(), period, period,
                                      WT_EXECUTEDEFAULT)) {
                queue_ = queue;
                timer_ = timer;
                started = TRUE;
            } else {
                // A queue without its timer would make every later Start fail.
                DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE);
            }
        }
    }
    LeaveCriticalSection(&section_);
    return started;
}

bool YTimer::StopIfTicked() {
    EnterCriticalSection(&section_);
    bool stopped = false;
    if (ticks_.load() > 0) {
        if (queue_) {
            // Without waiting, since a tick may be the caller; the event tells
            // Shutdown when the ticks of this queue are over.
            HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (DeleteTimerQueueEx(queue_, done ? done : nullptr) && done)
                pendingDeletions_.push_back(done);
            else if (done)
                CloseHandle(done);
            queue_ = nullptr;
        }
        ticks_ = 0;
        stopped = true;
    }
    LeaveCriticalSection(&section_);
    return stopped;
}

bool YTimer::IsRunning() const {
    EnterCriticalSection(&section_);
    const bool running = queue_ != nullptr;
    LeaveCriticalSection(&section_);
    return running;
}

void YTimer::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(gate_->mutex);
        gate_->owner = nullptr; // ticks that have not begun yet do nothing
    }
    EnterCriticalSection(&section_);
    HANDLE queue = queue_;
    queue_ = nullptr;
    std::vector<HANDLE> pending;
    pending.swap(pendingDeletions_);
    LeaveCriticalSection(&section_);
    bool inTick;
    {
        std::lock_guard<std::mutex> lock(gate_->mutex);
        const auto& threads = gate_->tickThreads;
        inTick = std::find(threads.begin(), threads.end(), GetCurrentThreadId()) != threads.end();
    }
    // Waits outside the lock: a running tick may call StopIfTicked. A tick
    // that shuts its own timer down is not waited for (the queue layer knows
    // it too); its other ticks cannot overlap it.
    if (queue) DeleteTimerQueueEx(queue, inTick ? nullptr : INVALID_HANDLE_VALUE);
    for (HANDLE event : pending) {
        if (!inTick) WaitForSingleObject(event, INFINITE);
        CloseHandle(event);
    }
}

YTransition::YTransition()
    : timer(this, &YTransition::TickTransition), curve(std::make_unique<EasingCurve>()) {}

YTransition::~YTransition() {
    // The ticks use the curve and the callback: end them first.
    timer.Shutdown();
}

void YTransition::TickTransition(YTransition* transition) {
    transition->Step();
}

void YTransition::Step() {
    const DWORD elapsed = GetTickCount() - timer.StartTick();
    const DWORD total = duration.load();
    const TransitionCallback notify = callback.load();
    if (notify && timer.TimerHandle()) {
        const double progress = total ? static_cast<double>(elapsed) / static_cast<double>(total) : 1.0;
        notify(userData.load(), curve->Value(progress), 1);
    }
    if (elapsed >= total) Stop();
}

void YTransition::Stop() {
    if (!timer.StopIfTicked()) return;
    if (const TransitionCallback notify = callback.load()) notify(userData.load(), 0.0, 2);
}

} // namespace Yul
