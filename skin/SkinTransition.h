#pragma once
// An eased transition of a skin control. Its ticks run on a timer-queue
// thread: a tick only stores the eased progress and posts one refresh of the
// control (WM_YXSKINCONTROL_REFRESHCONTROL), and the control applies the
// progress on the window's thread, in its Update. The control shuts the
// transition down before it goes; Shutdown waits for a tick that is running.

#include "common/Transition.h"

#include <atomic>
#include <mutex>

class YXConBase;

class SkinTransition {
public:
    explicit SkinTransition(YXConBase* control);
    ~SkinTransition();
    SkinTransition(const SkinTransition&) = delete;
    SkinTransition& operator=(const SkinTransition&) = delete;

    // Duration and step in ms, easing curve number.
    void Configure(DWORD duration, DWORD step, int easing);
    // Starts from progress 0; a running transition is cut off first.
    void Start();
    // Starts only when not running (a running one goes on); true when started.
    bool StartIfIdle();
    // Ends a transition that has ticked at least once, without an end event:
    // true when it did (the caller acts on the end itself).
    bool Stop();
    // Ends ticking at once, without an end event.
    void Shutdown();
    bool Running() const { return running_.load(); }
    // The last eased progress a tick stored.
    double Progress() const { return progress_.load(); }
    // The number of ticks so far; a control compares it with the last it saw.
    unsigned Ticks() const { return ticks_.load(); }
    // True once after the transition has come to its end.
    bool TakeEnded() { return ended_.exchange(false); }
    DWORD Duration() const { return transition_.duration.load(); }
    DWORD Step() const { return transition_.interval.load(); }
    int Easing() const { return transition_.curve->Kind(); }

    // For tests, which drive transitions without waiting for the clock: one
    // tick with the given progress, or the end.
    void TickForTest(double progress);
    void EndForTest();

private:
    static void OnTick(DWORD_PTR self, double value, int state);

    YXConBase* control_;
    Yul::YTransition transition_;
    std::mutex mutex_; // orders an end against a new start
    std::atomic<double> progress_{0.0};
    std::atomic<unsigned> ticks_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> ended_{false};
};
