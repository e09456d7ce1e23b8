#pragma once
// A value moved from start to end over a fixed time along an easing curve.
// The periodic timer runs on timer-queue threads; the owner's callback is
// called there and must hand work to its window itself.
//
// Lifetime: once Shutdown (or the destructor) has returned, no tick runs any
// more (until the next Start) and none is running, except the tick that
// called it, if any.

#include "common/Easing.h"

#include "platform/core/Sync.h"
#include "platform/core/WinTypes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Yul {

class YTimer {
public:
    YTimer();
    virtual ~YTimer();
    YTimer(const YTimer&) = delete;
    YTimer& operator=(const YTimer&) = delete;

    // Starts ticking every `period` ms (the first tick after one period).
    // 0 when already running or when the timer cannot be made.
    BOOL Start(DWORD period);
    // Ends ticking when the timer has ticked at least once since it started:
    // true when it did. Does not wait for a running tick, so a tick may call it.
    bool StopIfTicked();
    // Ends ticking and waits for running ticks (not for the calling one).
    void Shutdown();

    bool IsRunning() const;
    HANDLE TimerHandle() const { return timer_.load(); }
    LONG TickCount() const { return ticks_.load(); }
    DWORD StartTick() const { return startTick_.load(); }
    DWORD Period() const { return period_.load(); }

protected:
    // Runs on a timer-queue thread for every tick.
    virtual void OnTick() {}

private:
    struct Gate;
    static void TimerProc(PVOID parameter, BOOLEAN fired);
    void ForgetFinishedDeletions();

    std::atomic<HANDLE> timer_{nullptr};
    HANDLE queue_ = nullptr; // guarded by section_
    std::atomic<LONG> ticks_{0};
    std::atomic<DWORD> startTick_{0};
    std::atomic<DWORD> period_{0};
    mutable CRITICAL_SECTION section_;
    // Events set when queues deleted without waiting have no tick running.
    std::vector<HANDLE> pendingDeletions_; // guarded by section_
    std::shared_ptr<Gate> gate_;
};

// A timer whose ticks call a function with its owner.
template <class Owner> class TTimer : public YTimer {
public:
    using TickFunction = void (*)(Owner*);
    TTimer(Owner* owner = nullptr, TickFunction tick = nullptr) : owner_(owner), tick_(tick) {}
    ~TTimer() override { Shutdown(); }

protected:
    void OnTick() override {
        if (owner_ && tick_) tick_(owner_);
    }

private:
    Owner* owner_;
    TickFunction tick_;
};

// The owner's function: state 0 start (called by owners themselves), 1 step
// (value = the eased progress), 2 stopped (value 0.0).
using TransitionCallback = void (*)(DWORD_PTR userData, double value, int state);

class YTransition {
public:
    YTransition();
    virtual ~YTransition();
    YTransition(const YTransition&) = delete;
    YTransition& operator=(const YTransition&) = delete;

    // One tick: the callback gets the eased progress; at the end, Stop. A
    // duration of 0 ends at the first tick with the value at progress 1.
    virtual void Step();
    // Ends the transition once it has ticked (nothing before the first tick)
    // and calls the callback with state 2.
    void Stop();

    // Set by the owner before it starts `timer` with `interval`.
    TTimer<YTransition> timer;
    std::unique_ptr<EasingCurve> curve;
    std::atomic<DWORD> duration{0};
    std::atomic<DWORD> interval{100};
    std::atomic<DWORD_PTR> userData{0};
    std::atomic<TransitionCallback> callback{nullptr};

private:
    static void TickTransition(YTransition* transition);
};

} // namespace Yul
