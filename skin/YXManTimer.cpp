// Control timers of a skin window.

#include "skin/YXManTimer.h"

// Kills the system timers that are still running, so the window gets no further ticks for controls
// whose table entries are gone.
YXManTimer::~YXManTimer() {
    StopAll();
}

// Counting goes on from the last id given instead of reusing the lowest free one, so a WM_TIMER
// still queued for a timer just stopped finds no entry. The first id is 101; past 0x7FFFFF00 the
// count returns to 100, and ids still in byId_ are skipped.
UINT_PTR YXManTimer::NewTimerId() {
    UINT_PTR id = lastId_;
    do {
        id = id + 1 > 0x7FFFFF00 ? 100 : id + 1;
    } while (byId_.count(id));
    lastId_ = id;
    return id;
}

int YXManTimer::Start(YXConBase* control, int key, UINT period) {
    for (STimer& t : timers_) {
        if (t.control == control && t.key == key) {
            t.period = period;
            // SetTimer with an id already in use on the window replaces that timer, so byId_ needs
            // no change.
            if (window_) SetTimer(window_, t.id, period, nullptr);
            return 1;
        }
    }
    UINT_PTR id = NewTimerId();
    if (window_) SetTimer(window_, id, period, nullptr);
    timers_.push_back(STimer{control, key, period, id});
    // List iterators survive insertions and removals of other entries, so the map can hold them.
    byId_[id] = std::prev(timers_.end());
    return 1;
}

int YXManTimer::Stop(YXConBase* control, int key) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->control == control && it->key == key) {
            if (window_ && IsWindow(window_)) KillTimer(window_, it->id);
            // The map entry goes first, because the id is read from the list node that the next
            // line destroys.
            byId_.erase(it->id);
            timers_.erase(it);
            return 1;
        }
    }
    return 0;
}

void YXManTimer::StopControl(YXConBase* control) {
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->control == control) {
            if (window_ && IsWindow(window_)) KillTimer(window_, it->id);
            byId_.erase(it->id);
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
}

void YXManTimer::StopAll() {
    if (window_ && IsWindow(window_))
        for (const STimer& t : timers_) KillTimer(window_, t.id);
    timers_.clear();
    byId_.clear();
}

const STimer* YXManTimer::Find(UINT_PTR id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : &*it->second;
}
