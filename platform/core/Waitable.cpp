#include "platform/core/Waitable.h"

#include "platform/core/WinError.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <unistd.h>

namespace vek {

struct WaitBlock {
    std::span<Waitable* const> objects;
    bool waitAll;
    DWORD threadId;
    DWORD result;  // kPending until a pulse decides the wait for its thread
};

namespace {

constexpr DWORD kPending = 0xFFFFFFFEu;

std::condition_variable& WaitCondition() {
    static auto* cv = new std::condition_variable;
    return *cv;
}

thread_local DWORD t_decidingFor = 0;  // nonzero while deciding another thread's wait

DWORD CurrentThreadIdWt() { return static_cast<DWORD>(gettid()); }

// Checks whether the wait can be satisfied now and, if so, consumes the objects.
// `pulsed` is an object treated as signaled (and not consumed): the one being pulsed.
bool TrySatisfy(WaitBlock& block, const Waitable* pulsed, DWORD& result) {
    const auto& objects = block.objects;
    if (block.waitAll) {
        for (Waitable* w : objects) {
            if (w != pulsed && !w->IsSignaled()) return false;
        }
        size_t firstAbandoned = objects.size();
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i] == pulsed) continue;
            if (objects[i]->Acquire() && firstAbandoned == objects.size()) firstAbandoned = i;
        }
        result = firstAbandoned < objects.size() ? static_cast<DWORD>(WAIT_ABANDONED_0 + firstAbandoned)
                                                 : WAIT_OBJECT_0;
        return true;
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i] == pulsed) {
            result = static_cast<DWORD>(WAIT_OBJECT_0 + i);
            return true;
        }
        if (objects[i]->IsSignaled()) {
            const bool abandoned = objects[i]->Acquire();
            result = static_cast<DWORD>((abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i);
            return true;
        }
    }
    return false;
}

}  // namespace

std::mutex& WaitLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

void Waitable::SignalChanged() { WaitCondition().notify_all(); }

DWORD Waitable::WaitingThreadId() {
    return t_decidingFor ? t_decidingFor : CurrentThreadIdWt();
}

size_t Waitable::ReleaseCurrentWaiters(bool all) {
    size_t satisfied = 0;
    // Copy: satisfying a wait does not unregister it (its thread does), but keep
    // the walk independent of that.
    const std::vector<WaitBlock*> waiters = waiters_;
    for (WaitBlock* block : waiters) {
        if (block->result != kPending) continue;
        t_decidingFor = block->threadId;
        DWORD result;
        const bool done = TrySatisfy(*block, this, result);
        t_decidingFor = 0;
        if (!done) continue;
        block->result = result;
        ++satisfied;
        if (!all) break;
    }
    if (satisfied) SignalChanged();
    return satisfied;
}

DWORD WaitForObjects(std::span<Waitable* const> objects, bool waitAll, DWORD timeoutMs) {
    if (objects.empty() || objects.size() > MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    for (Waitable* w : objects) {
        if (!w) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    if (waitAll) {
        for (size_t i = 0; i < objects.size(); ++i) {
            if (std::find(objects.begin() + static_cast<ptrdiff_t>(i) + 1, objects.end(), objects[i]) !=
                objects.end()) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return WAIT_FAILED;
            }
        }
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    WaitBlock block{objects, waitAll, CurrentThreadIdWt(), kPending};
    std::unique_lock<std::mutex> lock(WaitLock());
    DWORD result;
    if (TrySatisfy(block, nullptr, result)) return result;
    if (timeoutMs == 0) return WAIT_TIMEOUT;

    for (Waitable* w : objects) w->waiters_.push_back(&block);
    for (;;) {
        if (timeoutMs == INFINITE) {
            WaitCondition().wait(lock);
        } else if (WaitCondition().wait_until(lock, deadline) == std::cv_status::timeout) {
            // one last look: the state may have changed together with the time-out
            timeoutMs = 0;
        }
        if (block.result != kPending) {
            result = block.result;
            break;
        }
        if (TrySatisfy(block, nullptr, result)) break;
        if (timeoutMs == 0) {
            result = WAIT_TIMEOUT;
            break;
        }
    }
    for (Waitable* w : objects) {
        auto& list = w->waiters_;
        auto it = std::find(list.begin(), list.end(), &block);
        if (it != list.end()) list.erase(it);
    }
    return result;
}

}  // namespace vek
