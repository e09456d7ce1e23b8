#pragma once
// One job on a worker thread of its own, stopped with a bounded wait.
//
// A module runs its job at most once. Stop waits up to 15 seconds for the job
// to end by itself (the job is not told to stop); a job that is still running
// then is logged and left running, never killed, so whatever it uses must
// outlive it. Stop called by the job itself (a job that ends its own module)
// does not wait.

#include "platform/core/Sync.h"
#include "platform/core/WinTypes.h"

#include <atomic>
#include <memory>
#include <string>

namespace Yul {

// A lock as a base class.
class CriticalSectionBase {
public:
    CriticalSectionBase();
    virtual ~CriticalSectionBase();
    CriticalSectionBase(const CriticalSectionBase&) = delete;
    CriticalSectionBase& operator=(const CriticalSectionBase&) = delete;
    virtual void Lock();
    virtual void Unlock();

private:
    std::unique_ptr<CRITICAL_SECTION> section_;
};

// A job: Process does the whole work of the thread and returns when done.
class IProcessAble {
public:
    virtual ~IProcessAble() = default;
    virtual void Process() = 0;
};

class ThreadModule : public CriticalSectionBase {
public:
    static constexpr DWORD kStopWaitMs = 15000;

    // The job is not owned.
    ThreadModule(IProcessAble* job, const std::wstring& name);
    ~ThreadModule() override;

    // Starts the worker unless the module already has a thread.
    void Start();
    // Waits for the worker to end (bounded, see above).
    void Stop();

    // The worker's handle (null until started) and id, and the name given.
    HANDLE ThreadHandle() const { return thread_.load(); }
    DWORD ThreadId() const { return threadId_.load(); }
    const std::wstring& Name() const { return name_; }

private:
    static unsigned ThreadProc(void* argument);

    std::atomic<HANDLE> thread_{nullptr};
    std::atomic<LONG> stopping_{0};
    IProcessAble* job_;
    std::atomic<DWORD> threadId_{0};
    std::wstring name_;
};

} // namespace Yul
