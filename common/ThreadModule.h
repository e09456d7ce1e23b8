#pragma once
// One job on a worker thread of its own, stopped with a bounded wait.
//
// A module runs its job at most once. Stop raises the stop flag (a job may read
// it, or sleep on WaitFor, to end early) and waits up to 15 seconds for the job
// to end; a job that is still running then is logged and left running, never
// killed, so whatever it uses must outlive it. Stop called by the job itself (a
// job that ends its own module) does not wait. RequestStop only raises the flag:
// a later Stop still waits.

#include "platform/core/Sync.h"
#include "platform/core/WinTypes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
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
    // Takes the lock only if no other thread holds it.
    bool TryLock();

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
    // Raises the stop flag and waits for the worker to end (bounded, see above).
    void Stop();
    // Raises the stop flag without waiting.
    void RequestStop();
    // The stop flag, for the job to read; cleared by Start.
    bool StopRequested() const { return stopRequested_.load(); }
    // Sleeps up to `wait` or until a stop is requested or Wake is called; true
    // when a stop was requested.
    bool WaitFor(std::chrono::milliseconds wait);
    void Wake();
    // Runs the worker at the lowest thread priority (once started).
    void SetLowestPriority();
    bool HasThread() const { return thread_.load() != nullptr; }

    // Jobs of all modules running now.
    static int RunningCount() { return running_.load(); }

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
    std::atomic<bool> stopRequested_{false};
    std::mutex wakeMutex_;
    std::condition_variable wakeCv_;
    bool woken_ = false;
    static std::atomic<int> running_;
};

} // namespace Yul
