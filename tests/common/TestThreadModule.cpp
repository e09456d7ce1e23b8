#include "common/ThreadModule.h"

#include "platform/core/Thread.h"
#include "platform/core/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A job that runs until released (or for a fixed time) and counts its runs.
class Job : public Yul::IProcessAble {
public:
    explicit Job(int runMs = -1) : runMs_(runMs) {}
    void Process() override {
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
    EXPECT_TRUE(GetExitCodeThread(module.ThreadHandle(), &code));
    EXPECT_EQ(code, 0u);
}

TEST(ThreadModule, AJobPastTheWaitIsAbandonedNotKilled) {
    Job job; // runs until released
    {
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
        while (!module.load())
            Sleep(1);
        delete module.load(); // stops its own module: must not wait on itself
        done = true;
    }
    std::atomic<Yul::ThreadModule*> module{nullptr};
    std::atomic<bool> done{false};
};

TEST(ThreadModule, AJobMayDestroyItsOwnModule) {
    SelfEndingJob job;
    auto* module = new Yul::ThreadModule(&job, L"self");
    module->Start();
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
    for (int i = 0; i < 50; ++i) {
        ImmediateSelfEndingJob job;
        auto* module = new Yul::ThreadModule(&job, L"quick");
        job.module = module;
        module->Start();
        WaitUntil([&] { return job.done.load(); });
        ASSERT_TRUE(job.done);
    }
}

class ThrowingJob : public Yul::IProcessAble {
public:
    void Process() override { throw std::runtime_error("job failed"); }
};

TEST(ThreadModule, AnExceptionEndsTheJobSilently) {
    ThrowingJob job;
    Yul::ThreadModule module(&job, L"throws");
    module.Start();
    const auto start = Clock::now();
    module.Stop();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeThread(module.ThreadHandle(), &code));
    EXPECT_EQ(code, 0u);
}

} // namespace
