#pragma once
// The lock base of the filter chain's objects, and the worker-thread holder they share with the
// rest of the player.

#include "common/ThreadModule.h"

#include <mutex>

namespace yvf {

// A lock shared by the derived object's threads; re-entrant for the thread that
// holds it.
class CriticalSectionBase {
public:
    void Lock() { cs.lock(); }
    void Unlock() { cs.unlock(); }
    bool TryLock() { return cs.try_lock(); }
    std::recursive_mutex& Mutex() { return cs; }

protected:
    std::recursive_mutex cs;
};

using Yul::IProcessAble;
using Yul::ThreadModule;

} // namespace yvf
