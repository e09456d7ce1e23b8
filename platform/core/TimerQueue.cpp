#include "platform/core/TimerQueue.h"

#include "platform/core/Sync.h"
#include "platform/core/WinError.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vek {
namespace {

using Clock = std::chrono::steady_clock;

DWORD TimerCallerThreadId() {
    return static_cast<DWORD>(gettid());
}

// Sets its event once every timer it waits for has no callback running.
struct CompletionGroup {
    size_t remaining = 0;
    HANDLE event = nullptr; // a handle of our own to the caller's event
};

class TimerQueueObject;

class TimerObject : public KernelObject {
public:
    void OnLastHandleClosed() override;

    // Guarded by the service lock.
    TimerQueueObject* queue = nullptr;
    WAITORTIMERCALLBACK callback = nullptr;
    PVOID parameter = nullptr;
    DWORD period = 0;
    ULONG flags = 0;
    Clock::time_point due;
    uint64_t generation = 0; // schedule entries of older generations are stale
    bool deleted = false;
    bool fired = false;   // a one-shot timer has fired
    bool running = false; // a callback is queued or running
    bool pending = false; // a period elapsed while the callback ran
    DWORD runningThread = 0;
    HANDLE handle = nullptr;
    std::vector<std::shared_ptr<CompletionGroup>> completions;
};

class TimerQueueObject : public KernelObject {
public:
    void OnLastHandleClosed() override;

    std::set<std::shared_ptr<TimerObject>> timers; // service lock
    bool deleted = false;
};

constexpr size_t kMaxWorkers = 16;
constexpr auto kWorkerIdleTime = std::chrono::seconds(10);

class TimerService {
public:
    std::mutex lock;
    std::condition_variable timerWake;    // the timer thread
    std::condition_variable workerWake;   // idle workers
    std::condition_variable callbackDone; // waiting deletions

    std::multimap<Clock::time_point, std::pair<std::shared_ptr<TimerObject>, uint64_t>> schedule;
    std::deque<std::shared_ptr<TimerObject>> jobs;
    size_t workers = 0;
    size_t idleWorkers = 0;
    bool timerThreadStarted = false;
    std::shared_ptr<TimerQueueObject> defaultQueue = std::make_shared<TimerQueueObject>();

    void Schedule(const std::shared_ptr<TimerObject>& timer) {
        schedule.emplace(timer->due, std::make_pair(timer, timer->generation));
        timerWake.notify_one();
    }

    // Lock held. The timer thread runs while the schedule holds an entry and
    // ends when it has none left; the next timer scheduled starts it again.
    bool EnsureTimerThread() {
        if (timerThreadStarted) return true;
        try {
            std::thread([this] { TimerThread(); }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        timerThreadStarted = true;
        return true;
    }

    // Lock held. Takes the timer's entry for its current due time out of the
    // schedule (entries of older generations leave when they come up).
    void Unschedule(const std::shared_ptr<TimerObject>& timer) {
        auto [first, last] = schedule.equal_range(timer->due);
        for (auto it = first; it != last;) {
            it = it->second.first == timer ? schedule.erase(it) : std::next(it);
        }
        if (schedule.empty()) timerWake.notify_one(); // the timer thread may end now
    }

    // Lock held. Marks the timer deleted and says whether a callback still runs
    // on another thread than the caller's.
    bool Delete(const std::shared_ptr<TimerObject>& timer) {
        timer->deleted = true;
        ++timer->generation;
        Unschedule(timer);
        if (timer->queue) timer->queue->timers.erase(timer);
        timer->queue = nullptr;
        return timer->running && timer->runningThread != TimerCallerThreadId();
    }

    // Lock held: the callback has returned (or will not run). Returns the events to set.
    void CallbackEnded(TimerObject& timer, std::vector<HANDLE>& eventsToSet) {
        timer.running = false;
        timer.runningThread = 0;
        for (auto& group : timer.completions) {
            if (--group->remaining == 0 && group->event) eventsToSet.push_back(group->event);
        }
        timer.completions.clear();
        callbackDone.notify_all();
    }

private:
    void TimerThread() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            if (schedule.empty()) {
                // Nothing left to wait for: the thread goes with the last
                // timer, as the workers go when idle. Its callbacks on this
                // thread (WT_EXECUTEINTIMERTHREAD) have returned by now.
                timerThreadStarted = false;
                return;
            }
            auto first = schedule.begin();
            const auto now = Clock::now();
            if (first->first > now) {
                const auto due = first->first; // the entry may go while we wait
                timerWake.wait_until(guard, due);
                continue;
            }
            auto [timer, generation] = first->second;
            schedule.erase(first);
            if (timer->deleted || generation != timer->generation) continue;
            if (timer->period != 0 && !(timer->flags & WT_EXECUTEONLYONCE)) {
                timer->due += std::chrono::milliseconds(timer->period);
                if (timer->due < now) timer->due = now; // fell behind: no burst of catch-up ticks
                Schedule(timer);
            } else {
                timer->fired = true;
            }
            if (timer->running) {
                timer->pending = true;
                continue;
            }
            timer->running = true;
            if (timer->flags & WT_EXECUTEINTIMERTHREAD) {
                RunCallbacks(timer, guard);
            } else {
                Dispatch(timer);
            }
        }
    }

    void Dispatch(const std::shared_ptr<TimerObject>& timer) {
        jobs.push_back(timer);
        if (idleWorkers > 0) {
            workerWake.notify_one();
            return;
        }
        if (workers >= kMaxWorkers) return; // a busy worker takes it when it is free
        try {
            std::thread([this] { Worker(); }).detach();
            ++workers;
        } catch (const std::system_error&) {
            if (workers == 0) {
                // No thread at all: nothing would ever run it; give the slot back.
                jobs.pop_back();
                std::vector<HANDLE> events;
                CallbackEnded(*timer, events);
                SetEvents(events, nullptr);
            }
        }
    }

    // Lock held on entry and exit; `running` is set. Runs the callback, and
    // again for a period that elapsed meanwhile, unless the timer is deleted.
    void RunCallbacks(const std::shared_ptr<TimerObject>& timer, std::unique_lock<std::mutex>& guard) {
        for (;;) {
            if (timer->deleted) break;
            timer->runningThread = TimerCallerThreadId();
            timer->pending = false;
            WAITORTIMERCALLBACK callback = timer->callback;
            PVOID parameter = timer->parameter;
            guard.unlock();
            callback(parameter, TRUE);
            guard.lock();
            if (!timer->pending) break;
        }
        std::vector<HANDLE> events;
        CallbackEnded(*timer, events);
        SetEvents(events, &guard);
    }

    static void SetEvents(std::vector<HANDLE>& events, std::unique_lock<std::mutex>* guard) {
        if (events.empty()) return;
        if (guard) guard->unlock();
        for (HANDLE e : events) {
            SetEvent(e);
            CloseHandle(e);
        }
        if (guard) guard->lock();
    }

    void Worker() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            if (jobs.empty()) {
                ++idleWorkers;
                const bool woke =
                    workerWake.wait_for(guard, kWorkerIdleTime, [this] { return !jobs.empty(); });
                --idleWorkers;
                if (!woke) {
                    --workers;
                    return;
                }
            }
            auto timer = std::move(jobs.front());
            jobs.pop_front();
            RunCallbacks(timer, guard);
        }
    }
};

TimerService& Service() {
    static auto* service = new TimerService; // its threads outlive static destruction
    return *service;
}

void TimerObject::OnLastHandleClosed() {
    // CloseHandle on a timer: delete it without waiting.
    TimerService& s = Service();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!deleted) s.Delete(std::static_pointer_cast<TimerObject>(shared_from_this()));
}

// Deletes the given timers (lock not held) with the completion semantics of the
// header. Returns FALSE with ERROR_IO_PENDING when `completionEvent` is null,
// `reportPending` is set and a callback still runs.
BOOL DeleteTimers(std::vector<std::shared_ptr<TimerObject>> timers, HANDLE completionEvent,
                  bool reportPending) {
    TimerService& s = Service();
    std::vector<HANDLE> handles;
    bool anyRunning = false;
    std::unique_lock<std::mutex> guard(s.lock);
    for (auto& timer : timers) {
        if (timer->deleted) continue;
        handles.push_back(timer->handle);
        anyRunning = s.Delete(timer) || anyRunning;
    }
    BOOL result = TRUE;
    if (completionEvent == INVALID_HANDLE_VALUE) {
        const DWORD self = TimerCallerThreadId();
        s.callbackDone.wait(guard, [&] {
            for (auto& timer : timers) {
                if (timer->running && timer->runningThread != self) return false;
            }
            return true;
        });
    } else if (completionEvent) {
        HANDLE own = DuplicateHandleEntry(completionEvent);
        auto group = std::make_shared<CompletionGroup>();
        group->event = own;
        for (auto& timer : timers) {
            if (timer->running) {
                ++group->remaining;
                timer->completions.push_back(group);
            }
        }
        if (group->remaining == 0 && own) {
            guard.unlock();
            SetEvent(own);
            CloseHandle(own);
        }
    } else if (anyRunning && reportPending) {
        SetLastError(ERROR_IO_PENDING);
        result = FALSE;
    }
    if (guard.owns_lock()) guard.unlock();
    for (HANDLE h : handles)
        RemoveHandle(h); // OnLastHandleClosed takes the service lock
    return result;
}

void TimerQueueObject::OnLastHandleClosed() {
    std::vector<std::shared_ptr<TimerObject>> list;
    {
        std::lock_guard<std::mutex> guard(Service().lock);
        if (deleted) return;
        deleted = true;
        list.assign(timers.begin(), timers.end());
    }
    DeleteTimers(std::move(list), nullptr, false);
}

} // namespace
} // namespace vek

using namespace vek;

HANDLE CreateTimerQueue() {
    auto queue = std::make_shared<TimerQueueObject>();
    return InsertHandle(queue);
}

BOOL DeleteTimerQueueEx(HANDLE timerQueue, HANDLE completionEvent) {
    auto queue = ReferenceHandleAs<TimerQueueObject>(timerQueue);
    if (!queue) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::vector<std::shared_ptr<TimerObject>> list;
    {
        std::lock_guard<std::mutex> guard(Service().lock);
        if (queue->deleted) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        queue->deleted = true;
        list.assign(queue->timers.begin(), queue->timers.end());
    }
    RemoveHandle(timerQueue);
    return DeleteTimers(std::move(list), completionEvent, false);
}

BOOL CreateTimerQueueTimer(HANDLE* newTimer, HANDLE timerQueue, WAITORTIMERCALLBACK callback, PVOID parameter,
                           DWORD dueTime, DWORD period, ULONG flags) {
    if (!newTimer || !callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TimerService& s = Service();
    std::shared_ptr<TimerQueueObject> queue;
    if (timerQueue) {
        queue = ReferenceHandleAs<TimerQueueObject>(timerQueue);
        if (!queue) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    } else {
        queue = s.defaultQueue;
    }
    auto timer = std::make_shared<TimerObject>();
    timer->callback = callback;
    timer->parameter = parameter;
    timer->period = period;
    timer->flags = flags;
    HANDLE handle = InsertHandle(timer);
    DWORD error = ERROR_SUCCESS;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (queue->deleted) {
            error = ERROR_INVALID_HANDLE;
        } else if (!s.EnsureTimerThread()) {
            error = ERROR_NOT_ENOUGH_MEMORY;
        } else {
            timer->handle = handle;
            timer->queue = queue.get();
            timer->due = Clock::now() + std::chrono::milliseconds(dueTime);
            queue->timers.insert(timer);
            s.Schedule(timer);
        }
        if (error != ERROR_SUCCESS) timer->deleted = true;
    }
    if (error != ERROR_SUCCESS) {
        RemoveHandle(handle);
        SetLastError(error);
        return FALSE;
    }
    *newTimer = handle;
    return TRUE;
}

BOOL ChangeTimerQueueTimer(HANDLE timerQueue, HANDLE timer, ULONG dueTime, ULONG period) {
    auto t = ReferenceHandleAs<TimerObject>(timer);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    TimerService& s = Service();
    std::lock_guard<std::mutex> guard(s.lock);
    if (t->deleted) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (t->fired) return TRUE; // a one-shot timer that fired stays as it is
    if (!s.EnsureTimerThread()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    s.Unschedule(t);
    ++t->generation;
    t->period = period;
    t->due = Clock::now() + std::chrono::milliseconds(dueTime);
    s.Schedule(t);
    return TRUE;
}

BOOL DeleteTimerQueueTimer(HANDLE timerQueue, HANDLE timer, HANDLE completionEvent) {
    auto t = ReferenceHandleAs<TimerObject>(timer);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return DeleteTimers({t}, completionEvent, true);
}
