#pragma once
// The module's worker thread holder and lock base.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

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

// The job a ThreadModule runs.
class IProcessAble {
public:
    virtual ~IProcessAble() = default;
    virtual void Process() = 0;
};

class ThreadModule {
public:
    static constexpr int stopTimeoutMs = 15000;

    ThreadModule(IProcessAble* job, std::string name);
    ~ThreadModule();
    ThreadModule(const ThreadModule&) = delete;
    ThreadModule& operator=(const ThreadModule&) = delete;

    // Starts the thread when there is none (the stop flag cleared first).
    void Start();
    // Sets the stop flag and, unless called on the worker itself, waits up to 15 s;
    // a worker that does not end is left to finish on its own (threads are never
    // killed) and logged.
    void Stop();
    // Raises the stop flag without waiting.
    void RequestStop();
    void SetLowestPriority();

    bool HasThread() const { return thread.joinable(); }
    bool StopRequested() const { return stopFlag.load(); }
    // Sleeps up to ms or until a stop is requested or Wake is called; true when
    // a stop was requested.
    bool WaitFor(std::chrono::milliseconds ms);
    void Wake();
    const std::string& Name() const { return name; }

    // Workers of the module that are running now.
    static int RunningCount() { return running.load(); }

private:
    void Run();

    IProcessAble* job;
    std::string name;
    std::mutex lock;
    std::condition_variable wake;
    bool woken = false;
    std::atomic<bool> stopFlag{false};
    std::atomic<bool> finished{false};
    std::thread thread;
    std::atomic<int> nativeTid{0};
    static std::atomic<int> running;
};

} // namespace yvf
