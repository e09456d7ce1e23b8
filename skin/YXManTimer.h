#pragma once
// The timers of a skin window's controls: each control runs timers under keys
// of its own; the window receives system timers under ids this table hands out.

#include "platform/user/WinUser.h"

#include <list>
#include <unordered_map>

class YXConBase;

struct STimer {
    YXConBase* control;
    int key;
    UINT period;
    UINT_PTR id;
};

class YXManTimer {
public:
    YXManTimer() = default;
    ~YXManTimer();
    YXManTimer(const YXManTimer&) = delete;
    YXManTimer& operator=(const YXManTimer&) = delete;

    void SetWindow(HWND window) { window_ = window; }
    // Starts or restarts (under its old id) the control's timer of that key; 1.
    int Start(YXConBase* control, int key, UINT period);
    // 1 when the timer existed.
    int Stop(YXConBase* control, int key);
    // Stops every timer of one control (a control that goes away).
    void StopControl(YXConBase* control);
    void StopAll();
    // The timer a WM_TIMER id stands for, or null.
    const STimer* Find(UINT_PTR id) const;
    size_t Count() const { return timers_.size(); }

private:
    UINT_PTR NewTimerId();

    std::list<STimer> timers_;
    std::unordered_map<UINT_PTR, std::list<STimer>::iterator> byId_;
    HWND window_ = nullptr;
    UINT_PTR lastId_ = 100;
};
