#pragma once
// The module's worker-thread holder: runs one job on a thread of its own and
// stops it cooperatively.
//
// A private copy rather than the player's shared one (common/ThreadModule.h) on
// purpose: the host unloads this module after each GIF, so Stop must wait until
// the worker has left the module's code, however long it takes; the shared one
// gives up after 15 s and would leave the thread running in unmapped code.

#include "platform/core/WinTypes.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

namespace animencoder {

// A re-entrant lock, as a critical section is.
class CriticalSectionBase {
public:
    CriticalSectionBase() = default;
    virtual ~CriticalSectionBase() = default;
    CriticalSectionBase(const CriticalSectionBase&) = delete;
    CriticalSectionBase& operator=(const CriticalSectionBase&) = delete;
    virtual void Lock() { cs.lock(); }
    virtual void Unlock() { cs.unlock(); }

private:
    std::recursive_mutex cs;
};

// The job a ThreadModule runs once on its worker thread.
class IProcessAble {
public:
    virtual ~IProcessAble() = default;
    virtual void Process() = 0;
};

class ThreadModule : public CriticalSectionBase {
public:
    ThreadModule(std::wstring name, IProcessAble* job);
    // Stops the worker and closes its handle.
    ~ThreadModule() override;

    // Starts the worker unless one was started before (the handle stays
    // recorded after it ends). The new thread's handle, or null when no thread
    // could be made.
    HANDLE Start();
    // Raises the stop flag and, unless called on the worker, waits until the
    // worker has returned. The worker runs code of this module, which must stay
    // mapped while it runs: after 10 s the wait is logged and goes on.
    void Stop();

    bool StopRequested() const { return stopFlag.load() == 1; }
    // Sleeps up to `milliseconds`; returns true at once when a stop is requested.
    bool WaitForStop(DWORD milliseconds);
    // True until a thread starts and again once its job has returned.
    bool Finished() const { return finished.load(); }
    HANDLE Handle() const { return thread.load(); }
    const std::wstring& Name() const { return name; }

private:
    static unsigned ThreadProc(void* self);

    std::atomic<HANDLE> thread{nullptr};
    std::atomic<int> stopFlag{0};
    IProcessAble* job;
    std::atomic<DWORD> threadId{0};
    std::wstring name;
    std::atomic<bool> finished{true};

    std::mutex wakeLock;
    std::condition_variable wake;
};

} // namespace animencoder
