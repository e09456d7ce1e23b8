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
    // Woken when one of its objects may have become signaled: a wait sleeps
    // through the signals of objects it does not wait for.
    std::condition_variable wake;
};

namespace {

constexpr DWORD kPending = 0xFFFFFFFEu;

// Every wait that is blocked now; wait lock held.
std::vector<WaitBlock*>& BlockedWaits() {
    static auto* blocked = new std::vector<WaitBlock*>;
    return *blocked;
}

// The blocked waits for an object that follows others; wait lock held.
std::vector<WaitBlock*>& FollowingWaits() {
    static auto* following = new std::vector<WaitBlock*>;
    return *following;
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

void Waitable::SignalChanged() {
    for (WaitBlock* block : waiters_)
        block->wake.notify_one();
    for (WaitBlock* block : FollowingWaits())
        block->wake.notify_one();
}

void Waitable::SignalThread(DWORD threadId) {
    for (WaitBlock* block : BlockedWaits())
        if (block->threadId == threadId) block->wake.notify_one();
    for (WaitBlock* block : FollowingWaits())
        block->wake.notify_one();
}

void Waitable::SignalAll() {
    for (WaitBlock* block : BlockedWaits())
        block->wake.notify_one();
}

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
    WaitBlock block{objects, waitAll, CurrentThreadIdWt(), kPending, {}};
    std::unique_lock<std::mutex> lock(WaitLock());
    DWORD result;
    if (TrySatisfy(block, nullptr, result)) return result;
    if (timeoutMs == 0) return WAIT_TIMEOUT;

    bool follows = false;
    for (Waitable* w : objects) {
        w->waiters_.push_back(&block);
        follows = follows || w->FollowsOthers();
    }
    BlockedWaits().push_back(&block);
    if (follows) FollowingWaits().push_back(&block);
    for (;;) {
        if (timeoutMs == INFINITE) {
            block.wake.wait(lock);
        } else if (block.wake.wait_until(lock, deadline) == std::cv_status::timeout) {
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
    auto& blocked = BlockedWaits();
    blocked.erase(std::find(blocked.begin(), blocked.end(), &block));
    if (follows) std::erase(FollowingWaits(), &block);
    return result;
}

}  // namespace vek
