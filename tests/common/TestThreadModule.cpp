/*
 * Drives a module that runs one job on one worker thread, and checks how that worker is started,
 * woken, stopped and outlived. A job's Process runs on the worker and publishes what it saw
 * through atomics, which the test thread polls with WaitUntil before taking its next step. Stop is
 * the joining point: once it has returned for a job that ends in time, the results can be checked
 * without polling. Jobs are declared before their modules, so the worker's job object is still
 * there when the module is destroyed.
 */
#include "common/ThreadModule.h"

#include "platform/core/Thread.h"
#include "platform/core/Time.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A job that runs until released (or for a fixed time) and counts its runs.
class Job : public Yul::IProcessAble {
public:
    // A negative runMs means run until Release; otherwise it is the longest time the job runs, and
    // Release may end it sooner.
    explicit Job(int runMs = -1) : runMs_(runMs) {}
    void Process() override {
        // Counted before the job can block, so runs == 1 tells a test that the job has begun, not
        // that it has ended.
        runs.fetch_add(1);
        std::unique_lock<std::mutex> lock(mutex_);
        if (runMs_ >= 0)
            cv_.wait_for(lock, std::chrono::milliseconds(runMs_), [&] { return released_; });
        else
            cv_.wait(lock, [&] { return released_; });
        finished = true;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex that the wait uses, so the notification can't fall between the
        // waiter's check and its sleep.
        released_ = true;
        cv_.notify_all();
    }
    std::atomic<int> runs{0};
    std::atomic<bool> finished{false};

private:
    int runMs_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
};

// Gives up after ten seconds without reporting it, so callers check the condition again
// afterwards.
void WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!condition() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(ThreadModule, StartsOnceAndNeverAgainAfterStop) {
    Job job(0);
    Yul::ThreadModule module(&job, L"Capture thread");
    EXPECT_EQ(module.Name(), L"Capture thread");
    module.Start();
    const HANDLE first = module.ThreadHandle();
    ASSERT_NE(first, nullptr);
    module.Start();
    EXPECT_EQ(module.ThreadHandle(), first);
    module.Stop();
    EXPECT_TRUE(job.finished);
    module.Start();
    EXPECT_EQ(module.ThreadHandle(), first);
    // Gives a wrongly started second worker time to add to the count.
    Sleep(50);
    EXPECT_EQ(job.runs, 1);
}

TEST(ThreadModule, StartFromTwoThreadsMakesOneWorker) {
    Job job(0);
    Yul::ThreadModule module(&job, L"race");
    std::thread a([&] { module.Start(); }), b([&] { module.Start(); });
    a.join();
    b.join();
    module.Stop();
    EXPECT_EQ(job.runs, 1);
}

TEST(ThreadModule, StopWithoutStartReturnsAtOnce) {
    Job job(0);
    Yul::ThreadModule module(&job, L"idle");
    const auto start = Clock::now();
    module.Stop();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(job.runs, 0);
}

TEST(ThreadModule, StopWaitsForAJobThatEnds) {
    Job job(300);
    Yul::ThreadModule module(&job, L"short");
    module.Start();
    WaitUntil([&] { return job.runs == 1; });
    module.Stop();
    EXPECT_TRUE(job.finished); // Stop returned only after the job had ended
    DWORD code = 0;
    // The handle can still be queried after Stop, and the exit code is 0 for a job that returned
    // normally.
    EXPECT_TRUE(GetExitCodeThread(module.ThreadHandle(), &code));
    EXPECT_EQ(code, 0u);
}

TEST(ThreadModule, AJobPastTheWaitIsAbandonedNotKilled) {
    Job job; // runs until released
    {
        // The module is destroyed at the end of this block while the worker is still inside
        // Process; the job stands outside the block because the worker goes on using it.
        Yul::ThreadModule module(&job, L"stuck");
        module.Start();
        WaitUntil([&] { return job.runs == 1; });
        const auto start = Clock::now();
        module.Stop();
        const auto waited = Clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(Yul::ThreadModule::kStopWaitMs - 100));
        EXPECT_FALSE(job.finished);
    }
    // The thread lives on and finishes its job once released.
    job.Release();
    WaitUntil([&] { return job.finished.load(); });
    EXPECT_TRUE(job.finished);
}

class SelfEndingJob : public Yul::IProcessAble {
public:
    void Process() override {
        // The worker may get here before the test has stored the pointer, which happens only after
        // Start has returned.
        while (!module.load())
            Sleep(1);
        delete module.load(); // stops its own module: must not wait on itself
        // The job lives on the test's stack and not in the module, so it can still be written to
        // after the delete.
        done = true;
    }
    std::atomic<Yul::ThreadModule*> module{nullptr};
    std::atomic<bool> done{false};
};

TEST(ThreadModule, AJobMayDestroyItsOwnModule) {
    SelfEndingJob job;
    auto* module = new Yul::ThreadModule(&job, L"self");
    module->Start();
    // This lets the job go on to delete the module, so the test must not touch the module from
    // here on.
    job.module = module;
    WaitUntil([&] { return job.done.load(); });
    EXPECT_TRUE(job.done);
}

// A job that frees its module the moment it runs, before Start may have returned.
class ImmediateSelfEndingJob : public Yul::IProcessAble {
public:
    void Process() override {
        delete module.load();
        done = true;
    }
    std::atomic<Yul::ThreadModule*> module{nullptr};
    std::atomic<bool> done{false};
};

TEST(ThreadModule, AJobEndingItsModuleAtOnceDoesNotRaceStart) {
    // Fifty rounds give the short overlap between the worker's delete and the end of Start more
    // chances to show a fault.
    for (int i = 0; i < 50; ++i) {
        ImmediateSelfEndingJob job;
        auto* module = new Yul::ThreadModule(&job, L"quick");
        // Stored before Start, because this job does not wait for the pointer.
        job.module = module;
        module->Start();
        WaitUntil([&] { return job.done.load(); });
        ASSERT_TRUE(job.done);
    }
}

class ThrowingJob : public Yul::IProcessAble {
public:
    // An exception that left a thread's entry function would normally end the whole process, so
    // the module has to catch it on the worker.
    void Process() override { throw std::runtime_error("job failed"); }
};

TEST(ThreadModule, AnExceptionEndsTheJobSilently) {
    ThrowingJob job;
    Yul::ThreadModule module(&job, L"throws");
    module.Start();
    const auto start = Clock::now();
    module.Stop();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    // Starts at 1, so the 0 expected below must have been written by the call.
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeThread(module.ThreadHandle(), &code));
    EXPECT_EQ(code, 0u);
}

// A job that sleeps on its module until told to stop (or woken), then works on
// for a while, recording what it saw.
class StopAwareJob : public Yul::IProcessAble {
public:
    void Process() override {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        threadName = name;
        // Set after threadName, which is a plain string: a test may read the name once it has seen
        // this flag.
        inJob = true;
        runningSeen = Yul::ThreadModule::RunningCount();
        while (!module->StopRequested()) {
            // The result is true for a stop and false for a wake or a timeout. Ten minutes is far
            // longer than these tests run, so a counted wake stems from Wake.
            const bool stop = module->WaitFor(std::chrono::minutes(10));
            if (!stop) wakes.fetch_add(1);
        }
        sawStop = true;
        Sleep(300); // the rest of the work, which Stop must wait for
        finished = true;
    }
    Yul::ThreadModule* module = nullptr;
    std::string threadName;
    std::atomic<bool> inJob{false}, sawStop{false}, finished{false};
    std::atomic<int> wakes{0}, runningSeen{0};
};

TEST(ThreadModule, StopRaisesTheFlagTheJobReadsAndWaitsForIt) {
    StopAwareJob job;
    // Linux keeps 15 characters of a thread name, which ends this one at "work" and drops the
    // accented letter too.
    Yul::ThreadModule module(&job, L"Stop-aware worker \u00e9");
    job.module = &module;
    EXPECT_FALSE(module.HasThread());
    module.Start();
    EXPECT_TRUE(module.HasThread());
    WaitUntil([&] { return job.inJob.load(); });
    EXPECT_EQ(job.threadName, "Stop-aware work"); // the module's name, cut to what Linux keeps
    EXPECT_GE(job.runningSeen.load(), 1); // the job counted itself as running
    EXPECT_FALSE(module.StopRequested());
    module.Stop();
    EXPECT_TRUE(job.sawStop);
    EXPECT_TRUE(job.finished);
    EXPECT_EQ(job.wakes, 0);
}

TEST(ThreadModule, StopAfterRequestStopStillWaits) {
    StopAwareJob job;
    Yul::ThreadModule module(&job, L"requested");
    job.module = &module;
    module.Start();
    WaitUntil([&] { return job.inJob.load(); });
    module.RequestStop();
    EXPECT_TRUE(module.StopRequested());
    WaitUntil([&] { return job.sawStop.load(); });
    EXPECT_TRUE(job.sawStop);
    // The flag is already up and the job has up to 300 ms of work left; Stop must wait for that
    // and not return early because a stop was requested before.
    module.Stop();
    EXPECT_TRUE(job.finished);
}

TEST(ThreadModule, WakeEndsAWaitWithoutAStop) {
    StopAwareJob job;
    Yul::ThreadModule module(&job, L"woken");
    job.module = &module;
    module.Start();
    WaitUntil([&] { return job.inJob.load(); });
    // The job sets inJob before it begins to wait, so this call may come first; it must then be
    // remembered for the next wait, or the count stays at zero.
    module.Wake();
    WaitUntil([&] { return job.wakes.load() >= 1; });
    EXPECT_GE(job.wakes, 1);
    EXPECT_FALSE(job.sawStop);
    module.Stop();
    EXPECT_TRUE(job.finished);
}

TEST(ThreadModule, LowestPriorityAppliesToTheWorker) {
    Job job;
    Yul::ThreadModule module(&job, L"background");
    module.SetLowestPriority(); // no worker yet: nothing to do
    module.Start();
    module.SetLowestPriority();
    EXPECT_EQ(GetThreadPriority(module.ThreadHandle()), THREAD_PRIORITY_LOWEST);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    // Without this the job would not end and Stop would sit out its full wait.
    job.Release();
    module.Stop();
}

} // namespace
