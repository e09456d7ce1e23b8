/*
 * Runs transitions on their real timers and records each callback, to check the order of states,
 * the progress values, and what stopping or destroying does while a tick is under way. A test
 * fills in a transition with Prepare and starts its timer; the ticks then reach
 * Recorder::Callback, which gets its Recorder back from the user data. State 1 is a step and state
 * 2 the stop. Test thread and tick thread share the Recorder through a mutex and atomics, and it
 * is declared before the transition so that late callbacks still find it.
 */
#include "common/Transition.h"

#include "platform/core/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Call {
    double value;
    int state;
};

// What a transition's owner records; passed as the user data.
struct Recorder {
    std::mutex mutex;
    std::vector<Call> calls;
    std::atomic<int> stops{0};
    int sleepMs = 0;
    std::atomic<bool> inCallback{false};
    std::atomic<bool> callbackDone{false};
    // When set, the first step deletes this transition from inside its own callback.
    Yul::YTransition* deleteOnStep = nullptr;

    static void Callback(DWORD_PTR userData, double value, int state) {
        auto* r = reinterpret_cast<Recorder*>(userData);
        r->inCallback = true;
        {
            // Held only for the push and not during the sleep below, so Count and Calls don't
            // block while a callback sleeps.
            std::lock_guard<std::mutex> lock(r->mutex);
            r->calls.push_back({value, state});
        }
        // Counted before the sleep, so a test can see the stop while its callback is still
        // running.
        if (state == 2) r->stops.fetch_add(1);
        if (r->sleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(r->sleepMs));
        if (r->deleteOnStep && state == 1) {
            Yul::YTransition* self = r->deleteOnStep;
            r->deleteOnStep = nullptr;
            delete self;
        }
        // Set last, after any sleep or delete; tests reset it to watch one particular callback
        // finish.
        r->callbackDone = true;
    }
    // Returns a copy, which can be examined while further ticks are recorded.
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }
};

bool WaitFor(const std::function<bool()>& condition, int ms = 5000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Only fills in the fields; the tests start the timer themselves, passing t.interval.
void Prepare(Yul::YTransition& t, Recorder& r, DWORD duration, DWORD interval, int curve = 0) {
    t.duration = duration;
    t.interval = interval;
    t.curve->SetKind(curve);
    t.userData = reinterpret_cast<DWORD_PTR>(&r);
    t.callback = &Recorder::Callback;
}

TEST(Transition, RunsToTheEndAndReportsTheStopOnce) {
    Recorder r;
    Yul::YTransition t;
    Prepare(t, r, 500, 30);
    ASSERT_TRUE(t.timer.Start(t.interval));
    ASSERT_TRUE(WaitFor([&] { return r.stops.load() == 1; }));
    Sleep(100);
    const std::vector<Call> calls = r.Calls();
    // 500 ms at 30 ms a tick allows about 16 steps. Asking for three calls leaves room for a slow
    // machine and keeps the size() - 2 index below valid.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(r.stops.load(), 1);
    EXPECT_EQ(calls.back().state, 2);
    EXPECT_EQ(calls.back().value, 0.0);
    EXPECT_EQ(calls[calls.size() - 2].state, 1);
    EXPECT_EQ(calls[calls.size() - 2].value, 1.0); // the last step is at progress 1
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
        EXPECT_EQ(calls[i].state, 1);
        if (i > 0) {
            EXPECT_GE(calls[i].value, calls[i - 1].value);
        }
    }
    EXPECT_FALSE(t.timer.IsRunning());
}

TEST(Transition, StopBeforeTheFirstTickDoesNothing) {
    Recorder r;
    Yul::YTransition t;
    // The 40 ms interval lets the first Stop come before any tick, and the 10 s duration keeps the
    // transition from ending by itself.
    Prepare(t, r, 10000, 40);
    ASSERT_TRUE(t.timer.Start(t.interval));
    t.Stop();
    EXPECT_EQ(r.stops.load(), 0);
    EXPECT_TRUE(t.timer.IsRunning());
    ASSERT_TRUE(WaitFor([&] { return r.Count() >= 1; }));
    t.Stop();
    // Checked without waiting, so Stop must make its state-2 call before it returns.
    EXPECT_EQ(r.stops.load(), 1);
    EXPECT_FALSE(t.timer.IsRunning());
    // A stopped transition starts again.
    ASSERT_TRUE(t.timer.Start(t.interval));
    EXPECT_FALSE(t.timer.Start(t.interval)); // already running
}

TEST(Transition, AShutDownTransitionTicksAgainWhenStarted) {
    Recorder r;
    Yul::YTransition t;
    Prepare(t, r, 10000, 20);
    ASSERT_TRUE(t.timer.Start(t.interval));
    ASSERT_TRUE(WaitFor([&] { return r.Count() >= 1; }));
    t.timer.Shutdown();
    const size_t before = r.Count();
    ASSERT_TRUE(t.timer.Start(t.interval));
    EXPECT_TRUE(WaitFor([&] { return r.Count() > before; }));
    t.timer.Shutdown();
}

TEST(Transition, DurationZeroEndsAtTheFirstTick) {
    Recorder r;
    Yul::YTransition t;
    // With no duration there is no fraction of time to compute: the first tick must report
    // progress 1, here with curve kind 22, and the stop follows at once.
    Prepare(t, r, 0, 20, 22);
    ASSERT_TRUE(t.timer.Start(t.interval));
    ASSERT_TRUE(WaitFor([&] { return r.stops.load() == 1; }));
    const std::vector<Call> calls = r.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].state, 1);
    EXPECT_EQ(calls[0].value, 1.0);
    EXPECT_EQ(calls[1].state, 2);
}

TEST(Transition, DestructionWaitsForARunningTickAndEndsTicking) {
    Recorder r;
    r.sleepMs = 150;
    auto* t = new Yul::YTransition;
    Prepare(*t, r, 100000, 20);
    ASSERT_TRUE(t->timer.Start(t->interval));
    ASSERT_TRUE(WaitFor([&] { return r.inCallback.load(); }));
    // Reset during the callback's 150 ms sleep, so the true expected below comes from the callback
    // that the delete had to wait for.
    r.callbackDone = false;
    delete t; // a tick is sleeping in the callback right now
    EXPECT_TRUE(r.callbackDone.load());
    const size_t after = r.Count();
    Sleep(100);
    EXPECT_EQ(r.Count(), after);
}

TEST(Transition, AStopFromATickThenDestructionWaitsForThatTick) {
    Recorder r;
    r.sleepMs = 150; // the state-2 call sleeps on the tick thread
    auto* t = new Yul::YTransition;
    // A 1 ms duration is over by the first tick at 20 ms, so the step and the stop come from the
    // same tick, each call sleeping 150 ms.
    Prepare(*t, r, 1, 20);
    ASSERT_TRUE(t->timer.Start(t->interval));
    ASSERT_TRUE(WaitFor([&] { return r.stops.load() == 1; }));
    r.callbackDone = false;
    delete t; // the tick that stopped it is still in its callback
    EXPECT_TRUE(r.callbackDone.load());
}

TEST(Transition, ACallbackMayDestroyItsTransition) {
    Recorder r;
    auto* t = new Yul::YTransition;
    Prepare(*t, r, 100000, 20);
    r.deleteOnStep = t;
    ASSERT_TRUE(t->timer.Start(t->interval));
    ASSERT_TRUE(WaitFor([&] { return r.callbackDone.load(); }));
    Sleep(100);
    // Just the one step: destruction from the callback reports no stop, and no later tick calls
    // back.
    EXPECT_EQ(r.Count(), 1u);
}

} // namespace
