#pragma once
// Objects a thread can wait for. All waitable state in the process is guarded
// by one lock (WaitLock()), which makes waits for several objects — "any" and
// "all" — atomic, as on Windows. A layer makes its own waitable (a thread's
// message queue, a process) by deriving from Waitable, changing its state only
// with the wait lock held and calling SignalChanged() when it may have become
// signaled.

#include "platform/core/Handles.h"

#include <mutex>
#include <span>

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define WAIT_IO_COMPLETION 0x000000C0u
#define MAXIMUM_WAIT_OBJECTS 64

namespace vek {

std::mutex& WaitLock();

class Waitable : public KernelObject {
public:
    // Both are called with the wait lock held.
    virtual bool IsSignaled() const = 0;
    // The wait that was satisfied by this object consumes it (auto-reset
    // event, semaphore count, mutex ownership). Returns true when the object
    // was abandoned (a mutex whose owner ended).
    virtual bool Acquire() { return false; }

protected:
    // Call with the wait lock held after the state changed.
    static void SignalChanged();
};

// Waits, with the wait lock NOT held, for any (waitAll false) or all of the
// objects. Returns WAIT_OBJECT_0 + index, WAIT_ABANDONED_0 + index, WAIT_TIMEOUT
// or WAIT_FAILED (with ERROR_INVALID_PARAMETER for a bad count).
DWORD WaitForObjects(std::span<Waitable* const> objects, bool waitAll, DWORD timeoutMs);

}  // namespace vek
