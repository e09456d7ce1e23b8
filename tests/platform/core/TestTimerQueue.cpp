/*
 * Runs a Win32-style timer queue API through creation, rescheduling, deletion and bad arguments.
 * The counting tests hand a Counter to CALLBACK_Count, which records on the calling thread how
 * often, where and how overlapped it ran, while the test thread polls those atomics or blocks on
 * an event. A test then deletes its timer and checks that the counts stand still. Counters live on
 * the test's stack, so the timer has to be gone and its last callback finished before the test
 * returns.
 */
#include "platform/core/Sync.h"
#include "platform/core/Thread.h"
#include "platform/core/TimerQueue.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

// Polls about once a millisecond for up to five seconds. The condition is looked at before the
// clock, so it is tested at least once and one that already holds succeeds without a sleep.
template <class Pred> bool EventuallyTq(Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Shared between the test thread and the callback threads, hence the atomics. sleepMs and entered
// are plain because they are set before the timer is created and not changed while it runs.
struct Counter {
    std::atomic<int> calls{0};
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    // Callbacks that started after the test set deleted; the deletion tests expect it to stay 0.
    std::atomic<int> afterDelete{0};
    std::atomic<bool> deleted{false};
    std::atomic<DWORD> thread{0};
    int sleepMs = 0;
    HANDLE entered = nullptr; // set when a callback starts, when given
};

// The order of the steps matters to the tests. running rises before entered is set, so a test
// woken by the event finds the callback counted as running. calls rises last, so a test that sees
// calls == 1 can read thread and maxRunning as that callback left them.
void CALLBACK_Count(PVOID p, BOOLEAN fired) {
    auto* c = static_cast<Counter*>(p);
    EXPECT_TRUE(fired);
    if (c->deleted) ++c->afterDelete;
    const int now = ++c->running;
    // Raises maxRunning to now without losing a larger value from another thread. A failed
    // exchange reloads seen, so a callback with now == 1 that meets a stored 2 leaves the loop and
    // keeps the 2.
    int seen = c->maxRunning;
    while (now > seen && !c->maxRunning.compare_exchange_weak(seen, now)) {
    }
    c->thread = GetCurrentThreadId();
    if (c->entered) SetEvent(c->entered);
    if (c->sleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(c->sleepMs));
    --c->running;
    ++c->calls;
}

TEST(TimerQueues, PeriodicAndOneShotTimers) {
    HANDLE queue = CreateTimerQueue();
    ASSERT_NE(queue, nullptr);
    Counter periodic, once;
    HANDLE t1 = nullptr, t2 = nullptr;
    // First due after 5 ms, then every 5 ms. The next timer has a period of 0, which makes it fire
    // once.
    ASSERT_TRUE(CreateTimerQueueTimer(&t1, queue, CALLBACK_Count, &periodic, 5, 5, WT_EXECUTEDEFAULT));
    ASSERT_TRUE(CreateTimerQueueTimer(&t2, queue, CALLBACK_Count, &once, 5, 0, WT_EXECUTEONLYONCE));
    EXPECT_TRUE(EventuallyTq([&] { return periodic.calls >= 5; }));
    EXPECT_TRUE(EventuallyTq([&] { return once.calls == 1; }));
    // Six periods of the other timer: time enough for a one-shot timer that repeats to show
    // itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(once.calls, 1);
    EXPECT_NE(periodic.thread, GetCurrentThreadId()); // callbacks run on workers
    // INVALID_HANDLE_VALUE makes the deletion wait for running callbacks. Without that wait
    // callsAtDelete could be read too early, and a callback could still use a Counter after the
    // test returned.
    EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
    const int callsAtDelete = periodic.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(periodic.calls, callsAtDelete);                // none after a waiting deletion
    EXPECT_FALSE(DeleteTimerQueueTimer(queue, t1, nullptr)); // the queue took its timers with it
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(TimerQueues, WaitingDeletionWaitsForTheRunningCallback) {
    Counter c;
    c.sleepMs = 100;
    c.entered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE timer = nullptr;
    // A null queue means the default one. The 1 ms period is far shorter than the 100 ms callback,
    // so further firings come due while it sleeps, and the deletion has to drop those as well.
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, CALLBACK_Count, &c, 0, 1, 0));
    ASSERT_EQ(WaitForSingleObject(c.entered, 5000), WAIT_OBJECT_0); // a callback is running now
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE));
    // Set after the deletion has returned, so that afterDelete counts just the callbacks that
    // start too late.
    c.deleted = true;
    EXPECT_EQ(c.running, 0); // it returned before the deletion did
    const int calls = c.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(c.calls, calls);
    EXPECT_EQ(c.afterDelete, 0);
    CloseHandle(c.entered);
}

TEST(TimerQueues, DeletionWithAnEventSignalsWhenTheCallbackReturns) {
    Counter c;
    c.sleepMs = 100;
    c.entered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Manual reset: it stays set after a successful wait, so the second half of the test has to
    // reset it before using it again.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE timer = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, CALLBACK_Count, &c, 0, 1, 0));
    ASSERT_EQ(WaitForSingleObject(c.entered, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, done)); // returns at once
    c.deleted = true;
    // A zero timeout looks at the event without waiting. This check and the next count on the
    // callback still being in its 100 ms sleep.
    EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_TIMEOUT);
    EXPECT_EQ(c.running, 1);
    EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    // The callback lowers running before it returns, so an event set after the return implies 0
    // here.
    EXPECT_EQ(c.running, 0);
    EXPECT_EQ(c.afterDelete, 0);

    // Nothing running: the event is set at once.
    ResetEvent(done);
    Counter idle;
    // Due in 100 seconds, so no callback can be running when the timer is deleted.
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, CALLBACK_Count, &idle, 100000, 0, 0));
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, done));
    EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);
    CloseHandle(done);
    CloseHandle(c.entered);
}

TEST(TimerQueues, NonWaitingDeletionReportsARunningCallback) {
    Counter c;
    c.sleepMs = 100;
    c.entered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE timer = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, CALLBACK_Count, &c, 0, 1, 0));
    ASSERT_EQ(WaitForSingleObject(c.entered, 5000), WAIT_OBJECT_0);
    // Cleared so that ERROR_IO_PENDING below must come from the deletion itself.
    SetLastError(0);
    // With no event and no wait, FALSE with ERROR_IO_PENDING means the deletion was accepted but a
    // callback is still running.
    EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, timer, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    c.deleted = true;
    ASSERT_TRUE(EventuallyTq([&] { return c.running == 0; }));
    // The callback still raises calls after running has dropped to 0. The pause lets it finish
    // with the Counter and gives a surviving 1 ms timer many chances to fire.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(c.afterDelete, 0); // the timer is deleted all the same
    CloseHandle(c.entered);
}

// Handed to a callback that deletes the queue it runs on. result needs no atomic: it is written
// before done is set and read after the wait on done.
struct SelfDeleting {
    HANDLE queue = nullptr;
    HANDLE timer = nullptr;
    HANDLE done = nullptr;
    std::atomic<int> calls{0};
    BOOL result = FALSE;
};

TEST(TimerQueues, CallbackMayDeleteItsOwnTimerAndQueue) {
    SelfDeleting s;
    s.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s.queue = CreateTimerQueue();
    ASSERT_TRUE(CreateTimerQueueTimer(
        &s.timer, s.queue,
        [](PVOID p, BOOLEAN) {
            auto* s = static_cast<SelfDeleting*>(p);
            // A second firing is counted but does not delete the queue again, so the final check
            // sees calls == 2 and fails plainly.
            if (++s->calls > 1) return;
            s->result = DeleteTimerQueueEx(s->queue, INVALID_HANDLE_VALUE); // must not wait for itself
            SetEvent(s->done);
        },
        &s, 0, 1, 0));
    // If the deletion waited for its own callback, done would not be set, and the test would fail
    // here after five seconds.
    ASSERT_EQ(WaitForSingleObject(s.done, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(s.result);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(s.calls, 1);
    CloseHandle(s.done);
}

TEST(TimerQueues, OneTimersCallbacksNeverOverlap) {
    Counter c;
    c.sleepMs = 20;
    HANDLE timer = nullptr;
    // With a 2 ms period and a 20 ms callback, about ten firings come due during each call. An
    // overlap would raise maxRunning to 2 or more.
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, CALLBACK_Count, &c, 0, 2, 0));
    ASSERT_TRUE(EventuallyTq([&] { return c.calls >= 4; }));
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE));
    EXPECT_EQ(c.maxRunning, 1);
}

TEST(TimerQueues, ChangeTimerReschedules) {
    Counter c;
    HANDLE timer = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, CALLBACK_Count, &c, 100000, 0, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(c.calls, 0);
    // Turns the far one-shot timer into one due in 1 ms and then every 2 ms. The later change
    // parks it again, 100 seconds away with no period.
    EXPECT_TRUE(ChangeTimerQueueTimer(nullptr, timer, 1, 2));
    EXPECT_TRUE(EventuallyTq([&] { return c.calls >= 3; })); // now periodic
    EXPECT_TRUE(ChangeTimerQueueTimer(nullptr, timer, 100000, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a callback may have been under way
    const int calls = c.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(c.calls, calls);
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE));
}

TEST(TimerQueues, TimerThreadFlagRunsOnTheTimerThread) {
    Counter a, b;
    HANDLE ta = nullptr, tb = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&ta, nullptr, CALLBACK_Count, &a, 0, 0, WT_EXECUTEINTIMERTHREAD));
    ASSERT_TRUE(CreateTimerQueueTimer(&tb, nullptr, CALLBACK_Count, &b, 0, 0, WT_EXECUTEINTIMERTHREAD));
    // The callback stores its thread id before it raises calls, so both ids are final once both
    // counts are 1.
    ASSERT_TRUE(EventuallyTq([&] { return a.calls == 1 && b.calls == 1; }));
    EXPECT_EQ(a.thread, b.thread);
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, ta, INVALID_HANDLE_VALUE));
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, tb, INVALID_HANDLE_VALUE));
}

// Linux lists each live thread of the process under /proc/self/task by its kernel id, so this
// relies on GetCurrentThreadId returning that id.
bool ThreadAlive(DWORD tid) {
    return std::filesystem::exists("/proc/self/task/" + std::to_string(tid));
}

// The timer thread lives while a timer is due to fire: it ends after the last
// one fired or was deleted, and the next timer starts a new one, whose timers
// fire as before.
TEST(TimerQueues, TheTimerThreadEndsWithTheLastTimerAndComesBackForTheNext) {
    // A one-shot timer that has fired (its handle still open).
    Counter once;
    HANDLE t1 = nullptr;
    // Running the callback on the timer thread itself is how the test learns that thread's id.
    ASSERT_TRUE(CreateTimerQueueTimer(&t1, nullptr, CALLBACK_Count, &once, 0, 0, WT_EXECUTEINTIMERTHREAD));
    ASSERT_TRUE(EventuallyTq([&] { return once.calls == 1; }));
    const DWORD first = once.thread;
    EXPECT_TRUE(EventuallyTq([&] { return !ThreadAlive(first); })) << "the timer thread stayed";
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, t1, INVALID_HANDLE_VALUE));

    // Periodic timers on a new timer thread, one on a worker, one on the timer
    // thread itself; deleted, the thread ends again.
    Counter onWorker, onTimerThread;
    HANDLE queue = CreateTimerQueue();
    HANDLE t2 = nullptr, t3 = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&t2, queue, CALLBACK_Count, &onWorker, 1, 2, WT_EXECUTEDEFAULT));
    ASSERT_TRUE(CreateTimerQueueTimer(&t3, queue, CALLBACK_Count, &onTimerThread, 1, 2, WT_EXECUTEINTIMERTHREAD));
    ASSERT_TRUE(EventuallyTq([&] { return onWorker.calls >= 3 && onTimerThread.calls >= 3; }));
    const DWORD second = onTimerThread.thread;
    // Linux hands out thread ids in rising order before it wraps, so the ended thread's id is not
    // expected back this soon.
    EXPECT_NE(second, first);
    EXPECT_TRUE(ThreadAlive(second));
    EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
    EXPECT_TRUE(EventuallyTq([&] { return !ThreadAlive(second); })) << "the timer thread stayed";

    // A timer deleted long before it is due: the thread does not wait for
    // that time to end. (Another timer on the timer thread names the thread
    // and leaves it waiting for the far one.)
    Counter never, near;
    HANDLE t4 = nullptr, t5 = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&t4, nullptr, CALLBACK_Count, &never, 3600 * 1000, 0, WT_EXECUTEONLYONCE));
    ASSERT_TRUE(CreateTimerQueueTimer(&t5, nullptr, CALLBACK_Count, &near, 0, 0, WT_EXECUTEINTIMERTHREAD));
    ASSERT_TRUE(EventuallyTq([&] { return near.calls == 1; }));
    const DWORD third = near.thread;
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, t4, INVALID_HANDLE_VALUE));
    // The poll gives up after five seconds while the deleted timer was an hour away, so the
    // deletion itself has to wake the thread.
    EXPECT_TRUE(EventuallyTq([&] { return !ThreadAlive(third); })) << "the timer thread waited for a deleted timer";
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, t5, INVALID_HANDLE_VALUE));
    EXPECT_EQ(never.calls, 0);

    // And one more after that still fires.
    Counter again;
    HANDLE t6 = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&t6, nullptr, CALLBACK_Count, &again, 1, 0, WT_EXECUTEONLYONCE));
    EXPECT_TRUE(EventuallyTq([&] { return again.calls == 1; }));
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, t6, INVALID_HANDLE_VALUE));
}

TEST(TimerQueues, BadArguments) {
    HANDLE timer = nullptr;
    Counter c;
    EXPECT_FALSE(CreateTimerQueueTimer(&timer, nullptr, nullptr, &c, 0, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A valid handle of another kind: the calls must check what the handle refers to, not just
    // that it exists.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(CreateTimerQueueTimer(&timer, event, CALLBACK_Count, &c, 0, 0, 0)); // not a queue
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, event, nullptr));
    EXPECT_FALSE(DeleteTimerQueueEx(event, nullptr));
    EXPECT_FALSE(ChangeTimerQueueTimer(nullptr, event, 1, 1));
    CloseHandle(event);
    HANDLE queue = CreateTimerQueue();
    // Nothing is running on the empty queue, so even a deletion without a wait reports success.
    // The second one finds the handle gone.
    EXPECT_TRUE(DeleteTimerQueueEx(queue, nullptr));
    EXPECT_FALSE(DeleteTimerQueueEx(queue, nullptr));
    EXPECT_EQ(c.calls, 0);
}

} // namespace
