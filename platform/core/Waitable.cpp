#include "platform/core/Waitable.h"

#include "platform/core/WinError.h"

#include <chrono>
#include <condition_variable>

namespace vek {
namespace {

std::condition_variable& WaitCondition() {
    static auto* cv = new std::condition_variable;
    return *cv;
}

}  // namespace

std::mutex& WaitLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

void Waitable::SignalChanged() { WaitCondition().notify_all(); }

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
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(WaitLock());
    for (;;) {
        if (waitAll) {
            bool all = true;
            for (Waitable* w : objects) all = all && w->IsSignaled();
            if (all) {
                bool abandoned = false;
                for (Waitable* w : objects) abandoned = w->Acquire() || abandoned;
                return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
            }
        } else {
            for (size_t i = 0; i < objects.size(); ++i) {
                if (objects[i]->IsSignaled()) {
                    bool abandoned = objects[i]->Acquire();
                    return static_cast<DWORD>((abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i);
                }
            }
        }
        if (timeoutMs == 0) return WAIT_TIMEOUT;
        if (timeoutMs == INFINITE) {
            WaitCondition().wait(lock);
        } else if (WaitCondition().wait_until(lock, deadline) == std::cv_status::timeout) {
            // one last look: the state may have changed together with the time-out
            timeoutMs = 0;
        }
    }
}

}  // namespace vek
