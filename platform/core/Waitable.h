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
#include <vector>

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define WAIT_IO_COMPLETION 0x000000C0u
#define MAXIMUM_WAIT_OBJECTS 64

namespace vek {

std::mutex& WaitLock();

struct WaitBlock;

class Waitable : public KernelObject {
public:
    // Both are called with the wait lock held.
    virtual bool IsSignaled() const = 0;
    // The wait that was satisfied by this object consumes it (auto-reset
    // event, semaphore count, mutex ownership). Returns true when the object
    // was abandoned (a mutex whose owner ended).
    virtual bool Acquire() { return false; }
    // True for an object whose state follows other objects' (a proxy for a
    // wait of another thread): its waits are woken by every signal. A wait is
    // otherwise woken only by the signals of its own objects and SignalAll.
    virtual bool FollowsOthers() const { return false; }

protected:
    // Call with the wait lock held after this object's state changed: wakes
    // the waits for it.
    void SignalChanged();
    // Wakes every blocked wait of the process to look again, for a state that
    // waits of other objects depend on (a thread's message queue); wait lock held.
    static void SignalAll();
    // Wakes the blocked waits of one thread (and those of objects that follow
    // others), for a state only that thread's waits depend on: its own
    // message queue. Wait lock held.
    static void SignalThread(DWORD threadId);
    // The thread whose wait IsSignaled/Acquire are deciding: the calling thread,
    // except while a pulse hands the object to a waiting thread. Objects with an
    // owner (mutexes) use it instead of the calling thread. Wait lock held.
    static DWORD WaitingThreadId();
    // Satisfies the waits that are blocked on this object right now as if it
    // had been signaled for an instant, leaving its state as it is: every such
    // wait (all) or the one that has waited longest. A wait for all objects is
    // satisfied only when its other objects are signaled. Wait lock held;
    // returns the number of waits satisfied. (PulseEvent.)
    size_t ReleaseCurrentWaiters(bool all);

private:
    friend DWORD WaitForObjects(std::span<Waitable* const> objects, bool waitAll, DWORD timeoutMs);
    std::vector<WaitBlock*> waiters_;  // blocked waits, oldest first; wait lock held
};

// Waits, with the wait lock NOT held, for any (waitAll false) or all of the
// objects. Returns WAIT_OBJECT_0 + index, WAIT_ABANDONED_0 + index (for a wait
// for all: the first abandoned object), WAIT_TIMEOUT or WAIT_FAILED (with
// ERROR_INVALID_PARAMETER for a bad count or the same object twice in a wait for
// all, ERROR_INVALID_HANDLE for a null object).
DWORD WaitForObjects(std::span<Waitable* const> objects, bool waitAll, DWORD timeoutMs);

}  // namespace vek
