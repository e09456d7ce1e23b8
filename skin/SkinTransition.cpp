/*
 * Runs an eased progress value on a Yul::YTransition timer and hands it to a control through
 * atomics. Configure sets the pace, Start and StartIfIdle reset the state and start the timer, and
 * OnTick stores the progress or the end flag and then posts a refresh. mutex_ keeps the end of one
 * run from marking a newer run as ended.
 */
#include "skin/SkinTransition.h"

#include "skin/YXConBase.h"

SkinTransition::SkinTransition(YXConBase* control) : control_(control) {
    transition_.userData = reinterpret_cast<DWORD_PTR>(this);
    transition_.callback = &SkinTransition::OnTick;
}

SkinTransition::~SkinTransition() {
    Shutdown();
}

void SkinTransition::Configure(DWORD duration, DWORD step, int easing) {
    transition_.duration = duration;
    // A step of 0 becomes 1 ms.
    transition_.interval = step ? step : 1;
    transition_.curve->SetKind(easing);
}

void SkinTransition::Start() {
    // Must come before StartIfIdle locks mutex_: this call waits for a running tick, and an end
    // tick needs that mutex.
    transition_.timer.Shutdown();
    running_ = false;
    StartIfIdle();
}

bool SkinTransition::StartIfIdle() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (transition_.timer.IsRunning()) return false;
    progress_ = 0.0;
    ended_ = false;
    running_ = true;
    if (transition_.timer.Start(transition_.interval.load())) return true;
    running_ = false;
    return false;
}

bool SkinTransition::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!transition_.timer.StopIfTicked()) return false;
    running_ = false;
    ended_ = false;
    return true;
}

void SkinTransition::Shutdown() {
    transition_.timer.Shutdown();
    running_ = false;
}

void SkinTransition::OnTick(DWORD_PTR self, double value, int state) {
    auto* t = reinterpret_cast<SkinTransition*>(self);
    if (state == 1) {
        t->progress_ = value;
        t->ticks_.fetch_add(1);
    } else if (state == 2) {
        std::lock_guard<std::mutex> lock(t->mutex_);
        // The end of a run that a new start has already replaced is not reported.
        if (t->transition_.timer.IsRunning()) return;
        t->running_ = false;
        t->ended_ = true;
    }
    t->control_->PostRefresh();
}

void SkinTransition::TickForTest(double progress) {
    progress_ = progress;
    ticks_.fetch_add(1);
    running_ = true;
    control_->PostRefresh();
}

void SkinTransition::EndForTest() {
    transition_.timer.Shutdown();
    running_ = false;
    ended_ = true;
    control_->PostRefresh();
}
