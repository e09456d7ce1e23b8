// Per-thread message queues: posting, sending between threads, retrieval in
// Windows order (sent messages are served first, then posted messages, input,
// the quit request, paint requests and timers) and the waits that serve sends.

#include "platform/core/Thread.h"
#include "platform/core/Time.h"
#include "platform/user/HangWatch.h"
#include "platform/user/UserInternal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>

namespace vek::user::detail {
namespace {

// Gives each thread that asks for one a ThreadQueue, which CurrentQueue creates, the registry in
// D() lists and ThreadGone takes down when the thread ends. Posts and input append to a queue and
// wake its thread; PeekImpl serves pending sends and then lets TakeLocked choose one message,
// while GetMessageW repeats that around a wait. A send to another thread puts a SendRequest in the
// receiver's incoming list, ServeIncoming runs it there, and WaitForReply sleeps until it is done.
// The queues are shared under the one lock from LockUser, which is released before window
// procedures, work and deleters run.
std::atomic<bool> g_manualClock{false};
// Read by Now() while the manual clock is on. It is atomic because Now() is also called without
// the user lock.
std::atomic<DWORD> g_manualNow{0};

// Measures send timeouts and the hang test. It ignores the manual clock, so those run in real time
// even when timers do not.
uint64_t SteadyMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

bool DueMq(DWORD due, DWORD now) {
    // The signed difference survives the wrap of the 32-bit clock: due 0xFFFFFFFE at now 5 gives
    // -7, so it is due. This holds while the two lie less than 2^31 ms (about 24 days) apart.
    return static_cast<int32_t>(due - now) <= 0;
}

void ThreadGone(const std::shared_ptr<ThreadQueue>& q);

// Its thread-local instance runs ThreadGone when the thread ends, if the thread ever made a queue.
// Windows can hold the same queue for longer, which is why users of w->queue test alive.
struct ThreadHolder {
    std::shared_ptr<ThreadQueue> q;
    ~ThreadHolder() {
        if (q) ThreadGone(q);
    }
};
thread_local ThreadHolder t_holder;

// ---- message filters ----
struct Filter {
    HWND hwnd = nullptr;
    UINT min = 0;
    UINT max = 0;
    UINT types = QS_ALLINPUT; // QS_ bits that may be returned
    // Leaves a pending quit request in the queue, for a loop that must not consume it.
    bool noQuit = false;
};

// Zero for both ends means no range. With min 0x200 and max 0x100 the messages 0x250 and 0x50
// match and 0x180 does not.
bool InRange(UINT msg, const Filter& f) {
    if (f.min == 0 && f.max == 0) return true;
    if (f.min <= f.max) return msg >= f.min && msg <= f.max;
    return msg >= f.min || msg <= f.max; // an inverted range matches outside it, as on Windows
}

bool HwndMatches(HWND target, const Filter& f) {
    if (f.hwnd == nullptr) return true;
    // The handle value -1 asks for messages that belong to no window, such as those posted to a
    // thread.
    if (f.hwnd == reinterpret_cast<HWND>(-1)) return target == nullptr;
    if (target == f.hwnd) return true;
    // messages of the window's children match too
    Window* w = FindLocked(target);
    // Climbs one parent at a time, so a grandchild matches too; the walk ends at a window without
    // a parent or at one no longer found.
    while (w && w->parent) {
        if (w->parent == f.hwnd) return true;
        w = FindLocked(w->parent);
    }
    return false;
}

bool Matches(const MSG& m, const Filter& f) {
    return HwndMatches(m.hwnd, f) && InRange(m.message, f);
}

DWORD InputBits(UINT msg) {
    if (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) return QS_KEY;
    if (msg == WM_MOUSEMOVE || msg == WM_NCMOUSEMOVE) return QS_MOUSEMOVE;
    // Whatever is neither a key nor a move counts as a button, the wheel included.
    return QS_MOUSEBUTTON;
}

// Picks the timer that has been due longest among those the filter lets through, or null. The
// pointer is into q.timers and holds only until that list changes.
const Timer* DueTimerLocked(const ThreadQueue& q, const Filter& f, DWORD now) {
    const Timer* best = nullptr;
    for (const Timer& t : q.timers) {
        if (!DueMq(t.due, now)) continue;
        // A thread timer has no window, so it passes when the filter names none or is -1. A window
        // timer follows the ordinary window rule.
        if (t.hwnd == nullptr ? !(f.hwnd == nullptr || f.hwnd == reinterpret_cast<HWND>(-1))
                              : !HwndMatches(t.hwnd, f))
            continue;
        // The comparison is signed for the same wrap as in DueMq. Of two timers due at 1000 with
        // orders 3 and 5, the one with order 3 wins, since it was set first.
        if (!best || static_cast<int32_t>(t.due - best->due) < 0 ||
            (t.due == best->due && t.order < best->order))
            best = &t;
    }
    return best;
}

HWND PaintWindowLocked(const ThreadQueue& q, const Filter& f) {
    for (HWND h : q.dirty) {
        Window* w = FindLocked(h);
        // The dirty list may still name windows that are gone or need no painting any more, so
        // each entry is checked again before it counts.
        if (w && NeedsPaintLocked(*w) && HwndMatches(h, f)) return h;
    }
    return nullptr;
}

// Works out which kinds of message are waiting now, whether or not the thread has looked at them;
// newBits holds what arrived since the last look. Timers and paint are judged at the moment of the
// call.
DWORD PresentBitsLocked(const ThreadQueue& q) {
    DWORD bits = 0;
    if (!q.posted.empty() || q.quit) bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    for (const QueuedMessage& m : q.input)
        bits |= InputBits(m.msg.message);
    if (!q.incoming.empty()) bits |= QS_SENDMESSAGE;
    if (DueTimerLocked(q, Filter{}, Now())) bits |= QS_TIMER;
    if (PaintWindowLocked(q, Filter{})) bits |= QS_PAINT;
    return bits;
}

// The quit request has no window and counts as a posted message. A filter for one window, or for a
// range without WM_QUIT such as the key messages, leaves it pending.
bool QuitMatches(const Filter& f) {
    return !f.noQuit && (f.hwnd == nullptr || f.hwnd == reinterpret_cast<HWND>(-1)) && InRange(WM_QUIT, f) &&
           (f.types & QS_POSTMESSAGE);
}

// Answers whether TakeLocked would find something, without taking it. The two must agree: a match
// seen only here would make GetMessageW spin, and one seen only there would let it sleep on a
// ready message.
bool HasMatchLocked(const ThreadQueue& q, const Filter& f) {
    if (f.types & QS_POSTMESSAGE)
        for (const QueuedMessage& m : q.posted)
            if (Matches(m.msg, f)) return true;
    if (f.types & QS_INPUT)
        for (const QueuedMessage& m : q.input)
            if (Matches(m.msg, f)) return true;
    if (q.quit && QuitMatches(f)) return true;
    if ((f.types & QS_PAINT) && InRange(WM_PAINT, f) && PaintWindowLocked(q, f)) return true;
    if ((f.types & QS_TIMER) && InRange(WM_TIMER, f) && DueTimerLocked(q, f, Now())) return true;
    return false;
}

// The milliseconds until the queue's next timer or hover is due (INFINITE when
// none, or when the manual clock runs: advancing it wakes the waits).
DWORD NextDueLocked(const ThreadQueue& q) {
    if (g_manualClock.load()) return INFINITE;
    DWORD now = Now();
    int64_t best = -1;
    for (const Timer& t : q.timers) {
        // An overdue timer counts as 0 and not as a negative time: due 900 at now 1000 gives -100,
        // which becomes 0. The value -1 in best is thus free to mean that nothing was found.
        int64_t d = std::max<int64_t>(0, static_cast<int32_t>(t.due - now));
        if (best < 0 || d < best) best = d;
    }
    DWORD hover = 0;
    if (HoverDueTimeLocked(q, hover)) {
        int64_t d = std::max<int64_t>(0, static_cast<int32_t>(hover - now));
        if (best < 0 || d < best) best = d;
    }
    return best < 0 ? INFINITE : static_cast<DWORD>(best);
}

// A queue's state as a waitable, for the waits of the layer.
class QueueWaiter final : public vek::Waitable {
public:
    // Incoming wakes for sends alone, Match for a message that passes filter, and Bits for the
    // kinds in wakeMask. The public fields below serve the last two.
    enum class Kind { Incoming, Match, Bits };
    QueueWaiter(const ThreadQueue& q, Kind kind) : q_(q), kind_(kind) {}
    Filter filter;
    DWORD wakeMask = 0;
    // With this set, messages the thread has already seen and left in the queue also end the wait.
    bool inputAvailable = false;

    // Takes no lock itself; WaitMessage calls it with the user lock held.
    bool IsSignaled() const override {
        if (!q_.incoming.empty()) return true; // sends are served during every wait
        switch (kind_) {
        case Kind::Incoming:
            return false;
        case Kind::Match:
            return HasMatchLocked(q_, filter);
        case Kind::Bits: {
            // Only arrivals since the last look count here. After a peek that left a message
            // behind, the wait sleeps until something new comes.
            if (q_.newBits & wakeMask) return true;
            DWORD present = PresentBitsLocked(q_);
            if (inputAvailable && (present & wakeMask)) return true;
            // A timer comes due just by time passing, with no call that sets a bit, so timers and
            // paint are tested by presence. A pending quit likewise still wakes a thread after a
            // look has cleared newBits.
            return (present & wakeMask & (QS_TIMER | QS_PAINT)) != 0 ||
                   (q_.quit && (wakeMask & QS_POSTMESSAGE));
        }
        }
        return false;
    }

private:
    const ThreadQueue& q_;
    Kind kind_;
};

// The destructor restores the depth on each way out of the call, an exception included.
struct ProcDepthScope {
    ProcDepthScope() { ++ProcDepth(); }
    ~ProcDepthScope() { --ProcDepth(); }
};

} // namespace

void ApplyKeyChangeLocked(ThreadQueue& q, DWORD change) {
    // The change packs the virtual key in its low 8 bits and the direction in bit 8: 0x1A0 is
    // VK_LSHIFT (0xA0) going down, 0x0A0 the same key going up.
    const BYTE vk = static_cast<BYTE>(change & 0xFF);
    const bool down = (change >> 8) & 1;
    auto apply = [&](BYTE k) {
        if (down) {
            // Bit 0x80 means down and 0x01 is the toggle. From 0, a press gives 0x81, the release
            // 0x01 and the next press 0x80. A repeated press finds 0x80 set and leaves the toggle
            // alone.
            if (!(q.keyState[k] & 0x80)) q.keyState[k] ^= 0x01; // toggle on each press
            q.keyState[k] |= 0x80;
        } else {
            q.keyState[k] &= static_cast<BYTE>(~0x80);
        }
    };
    apply(vk);
    // the generic modifier is down while either of its keys is
    auto generic = [&](BYTE g, BYTE l, BYTE r) {
        if (vk != l && vk != r) return;
        // Reads the states that apply(vk) has just written, so it has to come after it. Letting go
        // of the left Shift while the right is held keeps VK_SHIFT down.
        bool on = ((q.keyState[l] | q.keyState[r]) & 0x80) != 0;
        if (on && !(q.keyState[g] & 0x80)) q.keyState[g] ^= 0x01;
        q.keyState[g] = static_cast<BYTE>(on ? (q.keyState[g] | 0x80) : (q.keyState[g] & ~0x80));
    };
    generic(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
    generic(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
    generic(VK_MENU, VK_LMENU, VK_RMENU);
}

namespace {

// Takes the next message matching the filter, in Windows order. Lock held.
bool TakeLocked(ThreadQueue& q, const Filter& f, UINT remove, MSG& out, std::wstring& chars) {
    // Any look marks everything as seen, even one whose filter matches nothing. Waits on new bits
    // then need a fresh arrival.
    q.newBits = 0;
    // Looking at the queue is what shows the thread is alive: IsHungLocked measures from this
    // moment.
    q.lastLookMs = SteadyMs();
    CheckHoverLocked(q);
    bool take = (remove & PM_REMOVE) != 0;
    if (f.types & QS_POSTMESSAGE) {
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if (!Matches(it->msg, f)) continue;
            out = it->msg;
            if (take) q.posted.erase(it); // the receiver owns any payload now
            return true;
        }
    }
    if (f.types & QS_INPUT) {
        for (auto it = q.input.begin(); it != q.input.end(); ++it) {
            if (!Matches(it->msg, f)) continue;
            out = it->msg;
            if (take) {
                // The key state changes when the message is taken and not when it was queued, so
                // it fits the message being handled. A peek that leaves the message in place must
                // not touch it.
                if (it->keyChange) ApplyKeyChangeLocked(q, it->keyChange);
                for (DWORD change : it->heldChanges)
                    ApplyKeyChangeLocked(q, change);
                // Button states come from the snapshot stored with the message and not from its
                // type, so each mouse message taken, even a move, brings all five buttons up to
                // date.
                if ((it->msg.message >= WM_MOUSEFIRST && it->msg.message <= WM_MOUSELAST) ||
                    (it->msg.message >= WM_NCMOUSEMOVE && it->msg.message <= WM_NCXBUTTONDBLCLK)) {
                    auto setBtn = [&](BYTE k, bool on) {
                        if (on && !(q.keyState[k] & 0x80)) q.keyState[k] ^= 0x01;
                        q.keyState[k] =
                            static_cast<BYTE>(on ? (q.keyState[k] | 0x80) : (q.keyState[k] & ~0x80));
                    };
                    setBtn(VK_LBUTTON, it->buttons & MK_LBUTTON);
                    setBtn(VK_RBUTTON, it->buttons & MK_RBUTTON);
                    setBtn(VK_MBUTTON, it->buttons & MK_MBUTTON);
                    setBtn(VK_XBUTTON1, it->buttons & MK_XBUTTON1);
                    setBtn(VK_XBUTTON2, it->buttons & MK_XBUTTON2);
                }
                if (out.message == WM_KEYDOWN || out.message == WM_SYSKEYDOWN) {
                    // Keeps the typed text for TranslateMessage, which gets only the MSG back from
                    // the caller. The limit of 16 stops the list from growing in a loop that never
                    // translates.
                    q.keyChars.emplace_back(out, it->chars);
                    while (q.keyChars.size() > 16)
                        q.keyChars.pop_front();
                }
                chars = it->chars;
                q.input.erase(it);
            }
            return true;
        }
    }
    // Reached only when no posted or input message matched, so the quit waits behind them. Taking
    // it clears the flag, and WM_QUIT is delivered once per request.
    if (q.quit && QuitMatches(f)) {
        out = MSG{};
        out.message = WM_QUIT;
        out.wParam = static_cast<WPARAM>(q.quitCode);
        out.time = Now();
        out.pt = D().cursor;
        if (take) q.quit = false;
        return true;
    }
    if ((f.types & QS_PAINT) && InRange(WM_PAINT, f)) {
        // Nothing is removed here, whatever take says: WM_PAINT comes back at each look until the
        // window no longer needs painting.
        if (HWND h = PaintWindowLocked(q, f)) {
            out = MSG{h, WM_PAINT, 0, 0, Now(), D().cursor};
            return true;
        }
    }
    if ((f.types & QS_TIMER) && InRange(WM_TIMER, f)) {
        DWORD now = Now();
        if (const Timer* t = DueTimerLocked(q, f, now)) {
            out = MSG{t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc), now, D().cursor};
            // The next period counts from now and not from the old due time, so missed periods
            // merge. A timer of 100 ms due at 1000 but taken at 1350 gives one message and is next
            // due at 1450.
            if (take) const_cast<Timer*>(t)->due = now + t->elapse;
            return true;
        }
    }
    return false;
}

// Call this without the user lock, since the functions are callers' code and may use the message
// calls themselves.
void RunAll(std::vector<std::function<void()>>& fns) {
    for (auto& fn : fns)
        if (fn) fn();
    fns.clear();
}

// Takes a finished thread's queue and windows out of the shared state. What has to run outside the
// lock (deleters, failed sends, native windows) is gathered first and handled after the block.
void ThreadGone(const std::shared_ptr<ThreadQueue>& q) {
    std::vector<std::function<void()>> deleters;
    std::vector<std::shared_ptr<SendRequest>> failed;
    std::vector<std::pair<HWND, void*>> natives;
    {
        auto lock = LockUser();
        // Windows and senders may still hold this queue; from here on they find it dead and refuse
        // to add to it.
        q->alive = false;
        auto& d = D();
        d.threads.erase(q->tid);
        // The thread's windows go without messages: no code can run on a thread that has ended.
        std::vector<HWND> doomed;
        for (auto& [value, w] : d.windows)
            if (w->tid == q->tid) doomed.push_back(w->handle);
        // The list grows as children are appended, so the loop goes by index: iterators could be
        // invalidated by push_back. Children made by other threads go too, and the search keeps a
        // window from being listed twice.
        for (size_t i = 0; i < doomed.size(); ++i) {
            if (Window* w = FindLocked(doomed[i]))
                for (HWND c : w->children)
                    if (std::find(doomed.begin(), doomed.end(), c) == doomed.end()) doomed.push_back(c);
        }
        for (HWND h : doomed) {
            // This reference keeps the window object in existence until the end of the pass, after
            // the registry has dropped its entry.
            std::shared_ptr<Window> w = RefLocked(h);
            if (!w) continue;
            OnWindowGoingAway(*w);
            RemoveFromZOrderLocked(*w);
            // Needed only for a child whose queue belongs to another thread, because this thread's
            // own queue is emptied as a whole below.
            if (w->queue && w->queue != q) DropMessagesForWindowLocked(*w->queue, h, deleters, failed);
            if (w->cls) --w->cls->windowCount;
            if (w->native) natives.emplace_back(h, w->native);
            w->native = nullptr;
            d.windows.erase(reinterpret_cast<uintptr_t>(h));
        }
        for (auto& m : q->posted)
            deleters.push_back(std::move(m.dropDeleter));
        for (auto& m : q->input)
            deleters.push_back(std::move(m.dropDeleter));
        q->posted.clear();
        q->input.clear();
        // Senders may be waiting for these without a time limit, so each must be marked failed or
        // its thread would never go on.
        for (auto& r : q->incoming)
            failed.push_back(r);
        q->incoming.clear();
        q->timers.clear();
        q->dirty.clear();
    }
    // FailRequests takes the user lock itself, so it has to come after the block.
    FailRequests(failed);
    RunAll(deleters);
    if (NativeBackend* n = Native())
        for (auto& [h, native] : natives)
            n->Destroy(h, native);
}

bool PostImpl(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::function<void()>& deleter);

// The deleter is moved out only on success. After a false return it is still the caller's, who
// must run it.
bool PostThreadImpl(DWORD tid, UINT msg, WPARAM wParam, LPARAM lParam, std::function<void()>& deleter) {
    auto lock = LockUser();
    // A thread has a queue only once it has called something that uses CurrentQueue; until then a
    // post to it fails.
    auto q = QueueOfThreadLocked(tid);
    if (!q || !q->alive) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return false;
    }
    QueuedMessage m;
    m.msg = MSG{nullptr, msg, wParam, lParam, Now(), D().cursor};
    m.dropDeleter = std::move(deleter);
    PostLocked(*q, std::move(m), false);
    return true;
}

bool PostImpl(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::function<void()>& deleter) {
    if (hwnd == nullptr) return PostThreadImpl(GetCurrentThreadId(), msg, wParam, lParam, deleter);
    if (hwnd == HWND_BROADCAST) {
        if (deleter) { // one object can't go to many windows
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        auto lock = LockUser();
        for (HWND h : std::vector<HWND>(D().topLevels)) {
            Window* w = FindLocked(h);
            if (!w || !w->queue->alive) continue;
            QueuedMessage m;
            m.msg = MSG{h, msg, wParam, lParam, Now(), D().cursor};
            PostLocked(*w->queue, std::move(m), false);
        }
        return true;
    }
    {
        auto lock = LockUser();
        if (Window* w = FindLocked(hwnd)) {
            if (!w->queue || !w->queue->alive) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return false;
            }
            QueuedMessage m;
            m.msg = MSG{hwnd, msg, wParam, lParam, Now(), D().cursor};
            m.dropDeleter = std::move(deleter);
            PostLocked(*w->queue, std::move(m), false);
            return true;
        }
    }
    // Reached with the lock released. A window of another process can be sent to through
    // RemoteSend, but not posted to, hence the separate error.
    SetLastError(IsRemoteWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return false;
}

} // namespace

DWORD NextTimerDue(DWORD tid) {
    auto lock = LockUser();
    auto q = QueueOfThreadLocked(tid);
    return q ? NextDueLocked(*q) : INFINITE;
}

// Takes one message for a loop that is not GetMessageW. Unlike PeekImpl it neither serves sends
// nor runs mouse hooks, and it leaves a quit request for the thread's own loop.
bool TakeForForeignLoop(MSG& out) {
    auto q = CurrentQueue();
    Filter f;
    f.noQuit = true;
    std::wstring chars;
    auto lock = LockUser();
    if (!TakeLocked(*q, f, PM_REMOVE, out, chars)) return false;
    q->lastMsgTime = out.time;
    q->lastMsgPos = out.pt;
    return true;
}

// ---- clock ----
DWORD Now() {
    // Both clocks are 32 bits wide and wrap after about 49.7 days, so times from here are compared
    // by signed difference.
    return g_manualClock.load() ? g_manualNow.load() : GetTickCount();
}

// ---- queues ----
std::shared_ptr<ThreadQueue> CurrentQueue() {
    // The thread's first call creates and registers the queue under the user lock. Callers in this
    // file therefore fetch it before they lock.
    if (!t_holder.q) {
        auto q = std::make_shared<ThreadQueue>();
        q->tid = GetCurrentThreadId();
        q->lastLookMs = SteadyMs();
        auto lock = LockUser();
        D().threads[q->tid] = q;
        t_holder.q = q;
    }
    return t_holder.q;
}

std::shared_ptr<ThreadQueue> QueueOfThreadLocked(DWORD tid) {
    auto& threads = D().threads;
    auto it = threads.find(tid);
    return it == threads.end() ? nullptr : it->second;
}

void WakeQueueLocked(ThreadQueue& q, DWORD bits) {
    // With bits 0, as SetTimer passes, nothing is marked as new, but the thread still wakes and
    // works out its timeout again.
    q.newBits |= bits;
    ThreadQueue::NotifyThread(q.tid);
    // The GUI thread may be asleep in the native event loop, so the backend is asked to wake it as
    // well.
    if (q.tid == GuiThreadId())
        if (NativeBackend* n = Native()) n->WakeGui();
}

void PostLocked(ThreadQueue& q, QueuedMessage&& m, bool isInput) {
    DWORD bits = isInput ? InputBits(m.msg.message) : (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
    if (isInput) {
        // Mouse moves are coalesced: only the latest position waits in the queue.
        UINT msg = m.msg.message;
        // Only the very last entry is replaced, so a move never passes a click or key queued
        // between two moves. Moves to (10,10) and (20,20) in a row leave just the second; with a
        // click between them all three stay.
        if ((msg == WM_MOUSEMOVE || msg == WM_NCMOUSEMOVE) && !q.input.empty()) {
            QueuedMessage& last = q.input.back();
            if (last.msg.message == msg && last.msg.hwnd == m.msg.hwnd) {
                // The replaced move's key changes go in front of the new ones, to be applied in
                // the order they happened.
                m.heldChanges.insert(m.heldChanges.begin(), last.heldChanges.begin(), last.heldChanges.end());
                last = std::move(m);
                WakeQueueLocked(q, bits);
                return;
            }
        }
        q.input.push_back(std::move(m));
    } else {
        q.posted.push_back(std::move(m));
    }
    WakeQueueLocked(q, bits);
}

LRESULT CallProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // ServeIncoming passes null when the window has gone or belongs to another thread; the send
    // then ends with result 0.
    if (!proc) return 0;
    ProcDepthScope scope;
    return proc(hwnd, msg, wParam, lParam);
}

bool IsHungLocked(const ThreadQueue& q) {
    // A thread asleep in a message wait or in the native loop is idle and not hung. Otherwise more
    // than 5000 ms since its last look at the queue counts as hung.
    return q.waitingForInput == 0 && !q.waitingInNativeLoop && SteadyMs() - q.lastLookMs > 5000;
}

void MarkWaitingInNativeLoop(bool waiting) {
    HangWatchNativeIdle(waiting);
    auto q = CurrentQueue();
    auto lock = LockUser();
    q->waitingInNativeLoop = waiting;
    // Set on entering and on leaving, so time spent idle in the native loop is not counted against
    // the thread afterwards.
    q->lastLookMs = SteadyMs();
}

// The senders of the WM_COPYDATA messages being handled on this thread,
// innermost last (0 for a send within the process).
thread_local std::vector<DWORD> t_copyDataSenders;

// Pushes for WM_COPYDATA alone and pops on leaving, so after a nested send the outer message's
// sender is on top again.
struct CopyDataSender {
    bool pushed;
    CopyDataSender(UINT msg, DWORD pid) : pushed(msg == WM_COPYDATA) {
        if (pushed) t_copyDataSenders.push_back(pid);
    }
    ~CopyDataSender() {
        if (pushed) t_copyDataSenders.pop_back();
    }
};

// Runs pending requests in order of arrival until none is left. The lock is held to take a request
// and to finish it, but not while it runs, so a handler may send, post or come back into this
// function.
void ServeIncoming(ThreadQueue& q) {
    for (;;) {
        std::shared_ptr<SendRequest> req;
        WNDPROC proc = nullptr;
        {
            auto lock = LockUser();
            if (q.incoming.empty()) return;
            req = q.incoming.front();
            q.incoming.pop_front();
            // From here a sender that times out must let the request run; before this it may still
            // withdraw it.
            req->started = true;
            if (!req->work) {
                Window* w = FindLocked(req->hwnd);
                // The window is looked up now and not when the send was queued, because it may
                // have been destroyed in between.
                proc = (w && w->tid == q.tid) ? w->proc : nullptr;
            }
        }
        // The list holds plain pointers, and the local req keeps the object alive meanwhile.
        // Nested service stacks up here, so the last entry is the one being handled.
        q.serving.push_back(req.get());
        LRESULT r = 0;
        HangWatchDispatch watch(req->hwnd, req->work ? kHangWatchWork : req->msg);
        if (req->work) {
            r = req->work();
        } else {
            CopyDataSender sender(req->msg, req->senderPid);
            r = CallProc(proc, req->hwnd, req->msg, req->wParam, req->lParam);
        }
        q.serving.pop_back();
        auto lock = LockUser();
        // A result already given through ReplyMessage stands, and the procedure's return value is
        // then ignored.
        if (!req->replied) req->result = r;
        req->done = true;
        ThreadQueue::NotifyAll();
    }
}

void DropMessagesForWindowLocked(ThreadQueue& q, HWND hwnd, std::vector<std::function<void()>>& deleters,
                                 std::vector<std::shared_ptr<SendRequest>>& failed) {
    auto drop = [&](std::deque<QueuedMessage>& list) {
        for (auto it = list.begin(); it != list.end();) {
            if (it->msg.hwnd == hwnd) {
                // Deleters are handed back to the caller because the lock is held here. The same
                // goes for the failed requests.
                deleters.push_back(std::move(it->dropDeleter));
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    };
    drop(q.posted);
    for (QueuedMessage& m : q.input)
        if (m.msg.hwnd == hwnd)
            for (DWORD change : m.heldChanges)
                ApplyKeyChangeLocked(q, change); // the keyboard's state outlives the window
    drop(q.input);
    for (auto it = q.incoming.begin(); it != q.incoming.end();) {
        // Work from RunOnOwner stays queued and still runs on the thread after the window has
        // gone; only message sends fail.
        if ((*it)->hwnd == hwnd && !(*it)->work) {
            failed.push_back(*it);
            it = q.incoming.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(q.timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
    std::erase(q.dirty, hwnd);
    if (q.track.hwnd == hwnd) q.track = TrackState{};
}

// Takes the user lock itself, so the caller must have released it. A request without an error of
// its own is reported by WaitForReply as an invalid window handle.
void FailRequests(const std::vector<std::shared_ptr<SendRequest>>& failed) {
    if (failed.empty()) return;
    auto lock = LockUser();
    for (auto& r : failed) {
        r->failed = true;
        r->result = 0;
        r->done = true;
    }
    ThreadQueue::NotifyAll();
}

LRESULT WaitForReply(const std::shared_ptr<SendRequest>& req, const std::shared_ptr<ThreadQueue>& receiver,
                     UINT flags, DWORD timeoutMs, bool* ok, DWORD* error) {
    auto me = CurrentQueue();
    const uint64_t start = SteadyMs();
    for (;;) {
        // Serving sends while waiting lets two threads send to each other without both blocking
        // for good. SMTO_BLOCK gives that up: the wait below then watches the request alone.
        if (!(flags & SMTO_BLOCK)) ServeIncoming(*me);
        {
            auto lock = LockUser();
            if (req->done) {
                if (req->failed) {
                    if (ok) *ok = false;
                    if (error) *error = req->error ? req->error : ERROR_INVALID_WINDOW_HANDLE;
                    return 0;
                }
                if (ok) *ok = true;
                return req->result;
            }
        }
        DWORD remaining = INFINITE;
        if (timeoutMs != INFINITE) {
            uint64_t spent = SteadyMs() - start;
            // With a timeout of 200, 150 ms spent leaves 50 and 250 ms spent leaves 0. Without the
            // test the unsigned subtraction would wrap to a huge wait.
            remaining = spent >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - spent);
        }
        // Starts as a timeout so that with nothing remaining the wait is skipped and the timeout
        // branch runs at once.
        DWORD r = WAIT_TIMEOUT;
        if (remaining != 0) {
            QueueWaiter incoming(*me, QueueWaiter::Kind::Incoming);
            vek::Waitable* objects[2] = {req.get(), &incoming};
            r = vek::WaitForObjects(std::span<vek::Waitable* const>(objects, (flags & SMTO_BLOCK) ? 1 : 2),
                                    false, remaining);
        }
        if (r == WAIT_TIMEOUT && remaining != INFINITE) {
            auto lock = LockUser();
            // The reply may have come between the end of the wait and this lock. The next round
            // then returns it instead of an error.
            if (req->done) continue;
            req->abandoned = true;
            // A request not yet started is withdrawn, so the receiver never runs it. One already
            // started runs to its end, with nobody reading the result.
            if (!req->started && receiver) std::erase(receiver->incoming, req);
            if (ok) *ok = false;
            if (error) *error = ERROR_TIMEOUT;
            return 0;
        }
    }
}

LRESULT SendInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout, bool* ok,
                     DWORD* error) {
    std::shared_ptr<SendRequest> req;
    std::shared_ptr<ThreadQueue> receiver;
    WNDPROC proc = nullptr;
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) {
            if (ok) *ok = false;
            if (error) *error = ERROR_INVALID_WINDOW_HANDLE;
            return 0;
        }
        // A send within the thread calls the procedure directly, once the lock is released, and
        // needs no request or wait. It passes by whatever other threads have sent.
        if (w->tid == GetCurrentThreadId()) {
            proc = w->proc;
        } else {
            receiver = w->queue;
            if (!receiver || !receiver->alive) {
                if (ok) *ok = false;
                if (error) *error = ERROR_INVALID_WINDOW_HANDLE;
                return 0;
            }
            // A hung receiver fails the send at once with ERROR_TIMEOUT, without using any of the
            // timeout.
            if ((flags & SMTO_ABORTIFHUNG) && IsHungLocked(*receiver)) {
                if (ok) *ok = false;
                if (error) *error = ERROR_TIMEOUT;
                return 0;
            }
            req = std::make_shared<SendRequest>();
            req->hwnd = hwnd;
            req->msg = msg;
            req->wParam = wParam;
            req->lParam = lParam;
            req->senderTid = GetCurrentThreadId();
            req->senderPid = msg == WM_COPYDATA ? t_remoteSenderPid : 0;
            receiver->incoming.push_back(req);
            WakeQueueLocked(*receiver, QS_SENDMESSAGE);
        }
    }
    if (!req) {
        if (ok) *ok = true;
        CopyDataSender sender(msg, 0);
        return CallProc(proc, hwnd, msg, wParam, lParam);
    }
    return WaitForReply(req, receiver, flags, timeout, ok, error);
}

// Runs work on the window's thread and returns its result: directly if the caller is that thread,
// otherwise as a request in the same list as sends. There is no time limit, but if the owner ends
// before starting it, the request fails and ok becomes false.
LRESULT RunOnOwner(HWND hwnd, const std::function<LRESULT()>& work, bool* ok) {
    std::shared_ptr<SendRequest> req;
    std::shared_ptr<ThreadQueue> receiver;
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w || !w->queue || !w->queue->alive) {
            if (ok) *ok = false;
            return 0;
        }
        if (w->tid != GetCurrentThreadId()) {
            receiver = w->queue;
            req = std::make_shared<SendRequest>();
            req->hwnd = hwnd;
            req->work = work;
            req->senderTid = GetCurrentThreadId();
            receiver->incoming.push_back(req);
            WakeQueueLocked(*receiver, QS_SENDMESSAGE);
        }
    }
    if (!req) {
        if (ok) *ok = true;
        return work();
    }
    return WaitForReply(req, receiver, SMTO_NORMAL, INFINITE, ok, nullptr);
}

// Unlike RunOnOwner this queues the work even when called on the owner thread, so it runs later
// and never inside this call. False means the window or its queue is gone and the work will not
// run.
bool RunOnOwnerAsync(HWND hwnd, std::function<LRESULT()> work) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (!w || !w->queue || !w->queue->alive) return false;
    // Served like a send, in the owner's next message wait, but nobody waits for it.
    auto req = std::make_shared<SendRequest>();
    req->hwnd = hwnd;
    req->work = std::move(work);
    req->senderTid = GetCurrentThreadId();
    req->abandoned = true;
    w->queue->incoming.push_back(req);
    WakeQueueLocked(*w->queue, QS_SENDMESSAGE);
    return true;
}

DWORD BlockingWait(std::span<vek::Waitable* const> objects, bool waitAll, DWORD timeoutMs, bool pump) {
    if (pump)
        if (NativeBackend* n = Native(); n && n->IsGuiThread())
            return n->PumpWait(objects, waitAll, timeoutMs);
    return vek::WaitForObjects(objects, waitAll, timeoutMs);
}

} // namespace vek::user::detail

using namespace vek::user::detail;

namespace vek::user {

void UseManualClock(bool manual, DWORD startMs) {
    // The time is stored before the switch, so nobody switched to the manual clock reads an older
    // value from it.
    g_manualNow.store(startMs);
    g_manualClock.store(manual);
    // Advancing by 0 leaves the time alone but wakes the waits, which had chosen their timeouts by
    // the other clock.
    AdvanceClock(0);
}

void AdvanceClock(DWORD ms) {
    g_manualNow.fetch_add(ms);
    {
        auto lock = LockUser();
        // Under the manual clock the waits have no timer timeout, so this is what makes them look
        // again. A timer set at 0 for 50 ms fires after AdvanceClock(50).
        ThreadQueue::NotifyAll();
    }
    if (NativeBackend* n = Native()) n->WakeGui();
}

// The deleter runs if the post fails, or later if the message is dropped with its window or
// thread. Once the message is taken the payload is the receiver's and the deleter is discarded.
BOOL PostMessageOwned(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::function<void()> deleter) {
    if (PostImpl(hwnd, msg, wParam, lParam, deleter)) return TRUE;
    DWORD error = GetLastError();
    if (deleter) deleter();
    // The deleter may change the last error, so the post's own error is put back.
    SetLastError(error);
    return FALSE;
}

BOOL PostThreadMessageOwned(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam,
                            std::function<void()> deleter) {
    if (PostThreadImpl(threadId, msg, wParam, lParam, deleter)) return TRUE;
    DWORD error = GetLastError();
    if (deleter) deleter();
    SetLastError(error);
    return FALSE;
}

// Joins while still serving sends: a thread that sends to a window of this one as it finishes
// would otherwise wait for the join, and the join for it. Posted messages stay in the queue.
void JoinWindowThread(std::thread& thread, HANDLE finished) {
    if (!thread.joinable()) return;
    if (finished && thread.get_id() != std::this_thread::get_id()) {
        for (;;) {
            const DWORD r = MsgWaitForMultipleObjects(1, &finished, FALSE, INFINITE, QS_SENDMESSAGE);
            if (r != WAIT_OBJECT_0 + 1) break; // set, or the wait failed: the plain join is left
            MSG msg;
            // The filter lets through sends only, so no message is taken. The look also clears
            // newBits; otherwise the send bit already set would end the next wait at once and the
            // loop would spin.
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE); // serves what was sent
        }
    }
    thread.join();
}

DWORD GetCopyDataSenderProcessId() {
    if (t_copyDataSenders.empty()) return 0;
    DWORD pid = t_copyDataSenders.back();
    // A stored 0 marks a send from within the process, so the answer is its own id. A plain 0 is
    // returned only when no WM_COPYDATA is being handled.
    return pid ? pid : static_cast<DWORD>(::getpid());
}

DWORD GetWindowProcessId(HWND hwnd) {
    DWORD pid = 0;
    if (GetWindowThreadProcessId(hwnd, &pid)) return pid;
    return RemoteWindowProcessId(hwnd);
}

} // namespace vek::user

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::function<void()> none;
    return PostImpl(hwnd, msg, wParam, lParam, none) ? TRUE : FALSE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::function<void()> none;
    return PostThreadImpl(threadId, msg, wParam, lParam, none) ? TRUE : FALSE;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        std::vector<HWND> targets;
        {
            auto lock = LockUser();
            // Works on a copy because the lock is free during the sends and the list may change. A
            // window gone before its turn is passed over, as SendInternal's errors are ignored
            // here.
            targets = D().topLevels;
        }
        for (HWND h : targets)
            SendInternal(h, msg, wParam, lParam, SMTO_NORMAL, INFINITE, nullptr, nullptr);
        return 0;
    }
    bool ok = false;
    DWORD error = 0;
    LRESULT r = 0;
    if (Ref(hwnd))
        r = SendInternal(hwnd, msg, wParam, lParam, SMTO_NORMAL, INFINITE, &ok, &error);
    else if (IsRemoteWindow(hwnd))
        r = RemoteSend(hwnd, msg, wParam, lParam, SMTO_NORMAL, INFINITE, &ok, &error);
    else
        error = ERROR_INVALID_WINDOW_HANDLE;
    // The last error is set on failure only, so a caller who must tell a result of 0 from an error
    // has to clear it first.
    if (!ok) SetLastError(error);
    return r;
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            PDWORD_PTR result) {
    bool ok = false;
    DWORD error = 0;
    LRESULT r = 0;
    if (flags & SMTO_NOTIMEOUTIFNOTHUNG) {
        // wait without limit as long as the receiver keeps its queue moving
        flags |= SMTO_ABORTIFHUNG;
    }
    if (hwnd == HWND_BROADCAST) {
        std::vector<HWND> targets;
        {
            auto lock = LockUser();
            targets = D().topLevels;
        }
        // The timeout applies to each window in turn: with three silent windows and 1000 ms the
        // call can take 3000 ms.
        for (HWND h : targets)
            SendInternal(h, msg, wParam, lParam, flags, timeoutMs, nullptr, nullptr);
        if (result) *result = 0;
        return TRUE;
    }
    bool busy = false;
    if (Ref(hwnd))
        r = SendInternal(hwnd, msg, wParam, lParam, flags, timeoutMs, &ok, &error);
    else if (IsRemoteWindow(hwnd, &busy))
        r = RemoteSend(hwnd, msg, wParam, lParam, flags, timeoutMs, &ok, &error);
    else
        error = busy ? ERROR_BUSY : ERROR_INVALID_WINDOW_HANDLE; // busy: its process had no handler free
    if (!ok) {
        SetLastError(error);
        // On failure *result is left as the caller had it.
        return 0;
    }
    if (result) *result = static_cast<DWORD_PTR>(r);
    return TRUE;
}

BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Direct on the owner thread, queued as a send (without waiting) to another.
    std::shared_ptr<SendRequest> req;
    WNDPROC proc = nullptr;
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(IsRemoteWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->tid == GetCurrentThreadId()) {
            proc = w->proc;
        } else {
            if (!w->queue->alive) return FALSE;
            req = std::make_shared<SendRequest>();
            req->hwnd = hwnd;
            req->msg = msg;
            req->wParam = wParam;
            req->lParam = lParam;
            req->abandoned = true;
            w->queue->incoming.push_back(req);
            WakeQueueLocked(*w->queue, QS_SENDMESSAGE);
        }
    }
    if (!req) CallProc(proc, hwnd, msg, wParam, lParam);
    return TRUE;
}

namespace {

Filter MakeFilter(HWND hwnd, UINT min, UINT max, UINT remove) {
    Filter f;
    f.hwnd = hwnd;
    f.min = min;
    f.max = max;
    // The high word carries the PM_QS_ flags: PM_QS_PAINT is QS_PAINT << 16, so the shift gives
    // QS_PAINT back. Zero keeps the default of all kinds, and a single input bit lets in all
    // input.
    UINT types = remove >> 16;
    if (types) {
        f.types = 0;
        if (types & QS_INPUT) f.types |= QS_INPUT;
        if (types & (QS_POSTMESSAGE | QS_HOTKEY)) f.types |= QS_POSTMESSAGE;
        if (types & QS_TIMER) f.types |= QS_TIMER;
        if (types & QS_PAINT) f.types |= QS_PAINT;
        if (types & QS_SENDMESSAGE) f.types |= QS_SENDMESSAGE;
    }
    return f;
}

bool ValidFilterWindow(HWND hwnd) {
    if (hwnd == nullptr || hwnd == reinterpret_cast<HWND>(-1)) return true;
    auto lock = LockUser();
    return FindLocked(hwnd) != nullptr;
}

bool PeekImpl(MSG* msg, const Filter& f, UINT remove) {
    auto q = CurrentQueue();
    // Native events are brought in first, so that input already waiting there can be found by this
    // same look.
    if (NativeBackend* n = Native(); n && n->IsGuiThread()) n->ProcessPending();
    // Sends are served before any message is chosen, unless the caller named kinds that leave
    // sends out.
    if (f.types & QS_SENDMESSAGE || (remove >> 16) == 0) ServeIncoming(*q);
    MSG out{};
    std::wstring chars;
    bool got = false;
    for (;;) {
        {
            auto lock = LockUser();
            got = TakeLocked(*q, f, remove, out, chars);
            // Only a removed message becomes the one GetMessageTime and GetMessagePos report; a
            // mere peek changes neither.
            if (got && (remove & PM_REMOVE)) {
                q->lastMsgTime = out.time;
                q->lastMsgPos = out.pt;
            }
        }
        // A mouse message a thread mouse hook swallows is gone: look further.
        if (got && (remove & PM_REMOVE) && RunMouseHooks(out)) continue;
        break;
    }
    if (got && msg) *msg = out;
    return got;
}

} // namespace

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (!ValidFilterWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A loop that takes every message keeps the window answering, however long the work around it.
    if (!hwnd && !filterMin && !filterMax && (removeMsg & PM_REMOVE)) HangWatchLook();
    return PeekImpl(msg, MakeFilter(hwnd, filterMin, filterMax, removeMsg), removeMsg) ? TRUE : FALSE;
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // This -1 counts as true, so a loop that tests only for nonzero would go on after an
        // error.
        return -1;
    }
    if (!ValidFilterWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    Filter f = MakeFilter(hwnd, filterMin, filterMax, 0);
    auto q = CurrentQueue();
    for (;;) {
        // Each round looks before it sleeps, and the waiter tests the same filter. A message that
        // comes between the two is thus found by the wait itself, whose result need not be
        // checked.
        if (PeekImpl(msg, f, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
        QueueWaiter waiter(*q, QueueWaiter::Kind::Match);
        waiter.filter = f;
        DWORD timeout;
        {
            auto lock = LockUser();
            timeout = NextDueLocked(*q);
            // While this count is above zero the thread is not taken for hung, however long it
            // sleeps.
            ++q->waitingForInput;
        }
        vek::Waitable* objects[1] = {&waiter};
        {
            HangWatchWait idle;
            BlockingWait(objects, false, timeout, true);
        }
        auto lock = LockUser();
        --q->waitingForInput;
        // The hang time starts afresh after the sleep, which would otherwise count as time without
        // a look.
        q->lastLookMs = SteadyMs();
    }
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    UINT m = msg->message;
    if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN && m != WM_KEYUP && m != WM_SYSKEYUP) return FALSE;
    // A key release counts as translated but carries no text.
    if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
    auto q = CurrentQueue();
    std::wstring chars;
    {
        auto lock = LockUser();
        // Looks from the newest entry back for the keystroke that TakeLocked noted. Window, key,
        // lParam and time must all agree, so a message the program made up itself finds no text.
        for (auto it = q->keyChars.rbegin(); it != q->keyChars.rend(); ++it) {
            const MSG& k = it->first;
            if (k.hwnd == msg->hwnd && k.wParam == msg->wParam && k.lParam == msg->lParam &&
                k.time == msg->time) {
                chars = it->second;
                // Turns the reverse iterator into a forward one for the same element. Erasing it
                // means translating the same message twice posts its characters once.
                q->keyChars.erase(std::next(it).base());
                break;
            }
        }
    }
    UINT charMsg = m == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    // Posted messages are taken before input, so the characters arrive ahead of the next key still
    // waiting in the queue.
    for (wchar_t c : chars)
        PostMessageW(msg->hwnd, charMsg, static_cast<WPARAM>(c), msg->lParam);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    HangWatchDispatch watch(msg->hwnd, msg->message);
    // A nonzero lParam names a callback. It is compared with the thread's registered timers, so a
    // message whose timer was killed after it was taken calls nothing, and it never reaches the
    // window procedure.
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        TIMERPROC proc = nullptr;
        {
            // Only a callback registered for this timer is called.
            auto lock = LockUser();
            auto q = QueueOfThreadLocked(GetCurrentThreadId());
            if (q)
                for (const Timer& t : q->timers)
                    if (t.hwnd == msg->hwnd && t.id == msg->wParam &&
                        reinterpret_cast<LPARAM>(t.proc) == msg->lParam)
                        proc = t.proc;
        }
        if (proc) {
            ProcDepthScope scope;
            proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        }
        return 0;
    }
    if (!msg->hwnd) return 0;
    WNDPROC proc = nullptr;
    uint64_t validations = 0;
    {
        auto lock = LockUser();
        Window* w = FindLocked(msg->hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // A window's procedure runs on its own thread only, so a message dispatched elsewhere is
        // refused.
        if (w->tid != GetCurrentThreadId()) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
        proc = w->proc;
        // Read before the procedure runs, because AfterPaintMessageLocked needs the count from
        // before the painting.
        validations = w->validations;
    }
    LRESULT r = CallProc(proc, msg->hwnd, msg->message, msg->wParam, msg->lParam);
    if (msg->message == WM_PAINT) {
        auto lock = LockUser();
        // The window is looked up again because its procedure may have destroyed it.
        if (Window* w = FindLocked(msg->hwnd)) AfterPaintMessageLocked(*w, validations);
    }
    return r;
}

void PostQuitMessage(int exitCode) {
    auto q = CurrentQueue();
    auto lock = LockUser();
    // The quit is a flag and not a queued message, so it comes after posted messages and input
    // even if those arrive later. A second call before it is taken just replaces the code.
    q->quit = true;
    q->quitCode = exitCode;
    WakeQueueLocked(*q, QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
}

BOOL WaitMessage() {
    auto q = CurrentQueue();
    for (;;) {
        ServeIncoming(*q);
        QueueWaiter waiter(*q, QueueWaiter::Kind::Bits);
        waiter.wakeMask = QS_ALLINPUT;
        DWORD timeout;
        {
            auto lock = LockUser();
            // A pending send also signals the waiter, but it must not end this call. With incoming
            // not empty the loop goes round and serves it first.
            if (waiter.IsSignaled() && q->incoming.empty()) return TRUE;
            timeout = NextDueLocked(*q);
            ++q->waitingForInput;
        }
        vek::Waitable* objects[1] = {&waiter};
        {
            HangWatchWait idle;
            BlockingWait(objects, false, timeout, true);
        }
        auto lock = LockUser();
        --q->waitingForInput;
        q->lastLookMs = SteadyMs();
    }
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs,
                                DWORD wakeMask) {
    return MsgWaitForMultipleObjectsEx(count, handles, timeoutMs, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD timeoutMs, DWORD wakeMask,
                                  DWORD flags) {
    // The queue takes one place in the wait, so one handle fewer than MAXIMUM_WAIT_OBJECTS is
    // allowed, which is 63.
    if (count >= MAXIMUM_WAIT_OBJECTS || (count && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // These references keep the objects in existence during the wait, even if another thread
    // closes a handle.
    std::vector<std::shared_ptr<vek::Waitable>> held;
    for (DWORD i = 0; i < count; ++i) {
        auto w = vek::ReferenceHandleAs<vek::Waitable>(handles[i]);
        if (!w) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        held.push_back(std::move(w));
    }
    const bool all = (flags & MWMO_WAITALL) != 0;
    auto q = CurrentQueue();
    const uint64_t start = SteadyMs();
    for (;;) {
        bool served = false;
        {
            auto lock = LockUser();
            served = !q->incoming.empty();
        }
        if (served) {
            ServeIncoming(*q);
            // The send has been served by now, but a caller who asked for sends is still told,
            // with the index after the last handle.
            if (wakeMask & QS_SENDMESSAGE) return WAIT_OBJECT_0 + count;
        }
        QueueWaiter waiter(*q, QueueWaiter::Kind::Bits);
        waiter.wakeMask = wakeMask;
        waiter.inputAvailable = (flags & MWMO_INPUTAVAILABLE) != 0;
        std::vector<vek::Waitable*> objects;
        for (auto& h : held)
            objects.push_back(h.get());
        // The queue goes last, so the caller's handles keep their indexes and the queue answers as
        // index count.
        objects.push_back(&waiter);

        DWORD remaining = INFINITE;
        if (timeoutMs != INFINITE) {
            uint64_t spent = SteadyMs() - start;
            remaining = spent >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - spent);
        }
        // slice may be cut short to look again at timers or sends, while remaining stays the
        // caller's own limit.
        DWORD slice = remaining;
        {
            auto lock = LockUser();
            if (wakeMask & QS_TIMER) slice = std::min(slice, NextDueLocked(*q));
            ++q->waitingForInput;
        }
        // Waiting for all handles and the queue: sends must still be served
        // while some handles are not yet signaled, so the wait looks again now and then.
        if (all) slice = std::min<DWORD>(slice, 50);
        DWORD r;
        {
            // a wait that takes input keeps the window answering; one for sends or handles alone does not
            std::optional<HangWatchWait> idle;
            if ((wakeMask & QS_INPUT) && (wakeMask & QS_POSTMESSAGE)) idle.emplace();
            r = BlockingWait(objects, all, slice, true);
        }
        {
            auto lock = LockUser();
            --q->waitingForInput;
            q->lastLookMs = SteadyMs();
        }
        if (r == WAIT_FAILED) return WAIT_FAILED;
        if (r == WAIT_TIMEOUT) {
            // Only a wait as long as the caller's limit is a real timeout. With 1000 ms left and a
            // timer due in 200, the wait ends after 200 and the loop goes on with about 800.
            if (remaining != INFINITE && slice == remaining) return WAIT_TIMEOUT;
            continue;
        }
        // Strips whichever base the result carries to get the object's index. r itself is returned
        // unchanged, so an abandoned mutex is still reported as one.
        DWORD index = r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + MAXIMUM_WAIT_OBJECTS
                          ? r - WAIT_ABANDONED_0
                          : r - WAIT_OBJECT_0;
        if (!all && index == count) {
            // The queue: a pending send is served and the wait goes on unless sends were asked for.
            bool onlySend;
            {
                auto lock = LockUser();
                // True when a pending send is the only reason for waking: nothing else new, no
                // older input the caller wanted to hear of, and no timer or paint it asked for.
                onlySend = !q->incoming.empty() && !(q->newBits & wakeMask & ~QS_SENDMESSAGE) &&
                           !(waiter.inputAvailable && (PresentBitsLocked(*q) & wakeMask & ~QS_SENDMESSAGE)) &&
                           !(PresentBitsLocked(*q) & wakeMask & (QS_TIMER | QS_PAINT));
            }
            if (onlySend && !(wakeMask & QS_SENDMESSAGE)) continue;
        }
        return r;
    }
}

DWORD GetQueueStatus(UINT flags) {
    auto q = CurrentQueue();
    auto lock = LockUser();
    DWORD present = PresentBitsLocked(*q) & flags;
    DWORD fresh = q->newBits & flags;
    // Only the kinds asked about stop being new. With one posted message and QS_POSTMESSAGE (8),
    // the first call returns 0x00080008 and a second 0x00080000.
    q->newBits &= ~flags;
    return (present << 16) | fresh;
}

BOOL GetInputState() {
    auto q = CurrentQueue();
    auto lock = LockUser();
    return (PresentBitsLocked(*q) & (QS_INPUT)) ? TRUE : FALSE;
}

LONG GetMessageTime() {
    auto q = CurrentQueue();
    auto lock = LockUser();
    return static_cast<LONG>(q->lastMsgTime);
}

DWORD GetMessagePos() {
    auto q = CurrentQueue();
    auto lock = LockUser();
    // x goes into the low word and y into the high one, each cut to 16 bits. A negative x of -5 is
    // stored as 0xFFFB, so the caller has to read the halves as signed.
    return static_cast<DWORD>(
        MAKELONG(static_cast<WORD>(q->lastMsgPos.x), static_cast<WORD>(q->lastMsgPos.y)));
}

BOOL InSendMessage() {
    auto q = CurrentQueue();
    // Only this thread changes its serving list, so it is read without the lock. A send within the
    // thread never enters it and is not reported.
    return q->serving.empty() ? FALSE : TRUE;
}

DWORD InSendMessageEx(LPVOID) {
    auto q = CurrentQueue();
    if (q->serving.empty()) return ISMEX_NOSEND;
    auto lock = LockUser();
    return ISMEX_SEND | (q->serving.back()->replied ? ISMEX_REPLIED : 0);
}

BOOL ReplyMessage(LRESULT result) {
    auto q = CurrentQueue();
    if (q->serving.empty()) return FALSE;
    auto lock = LockUser();
    SendRequest* req = q->serving.back();
    if (req->done || req->replied) return FALSE;
    req->result = result;
    req->replied = true;
    // Lets the sender go on while the handler is still running. It applies to the innermost
    // request, and a second reply to it returns FALSE.
    req->done = true;
    ThreadQueue::NotifyAll();
    return TRUE;
}

BOOL IsHungAppWindow(HWND hwnd) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    return (w && w->queue && IsHungLocked(*w->queue)) ? TRUE : FALSE;
}

// ---- timers ----
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    if (elapseMs < USER_TIMER_MINIMUM) elapseMs = USER_TIMER_MINIMUM;
    // The upper limit also keeps a due time within the signed half of the 32-bit clock on which
    // the comparisons depend.
    if (elapseMs > USER_TIMER_MAXIMUM) elapseMs = USER_TIMER_MAXIMUM;
    std::shared_ptr<ThreadQueue> q;
    if (!hwnd) q = CurrentQueue();
    UINT_PTR result = 0;
    bool gui = false;
    {
        auto lock = LockUser();
        if (hwnd) {
            Window* w = FindLocked(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            q = w->queue;
        }
        if (!q->alive) return 0;
        Timer* existing = nullptr;
        // The same window and id reuse the timer instead of adding one. A thread timer with id 0
        // never matches, so each such call makes a new timer.
        for (Timer& t : q->timers)
            if (t.hwnd == hwnd && t.id == id && (hwnd || id != 0)) existing = &t;
        if (!existing) {
            Timer t;
            t.hwnd = hwnd;
            // A thread timer whose id names no timer of the thread gets a new id.
            t.id = hwnd ? id : q->nextThreadTimerId++;
            q->timers.push_back(t);
            // The pointer is good only until the list next changes, so it is used up before the
            // lock is released.
            existing = &q->timers.back();
        }
        existing->elapse = elapseMs;
        existing->proc = proc;
        existing->due = Now() + elapseMs; // setting again restarts the period
        // Setting a timer again also moves it behind others that come due in the same millisecond.
        existing->order = ++q->timerOrder;
        // A return of 0 means failure, so a window timer with id 0 reports 1, although the id it
        // keeps and sends is still 0.
        result = hwnd ? (id ? id : 1) : existing->id;
        WakeQueueLocked(*q, 0);
        gui = q->tid == GuiThreadId();
    }
    if (gui)
        if (NativeBackend* n = Native()) n->OnTimersChanged();
    return result;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto lock = LockUser();
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        q = w->queue;
    } else {
        // Looks the queue up without creating one: a thread that has none has no timers either,
        // and the call returns FALSE.
        q = QueueOfThreadLocked(GetCurrentThreadId());
    }
    if (!q) return FALSE;
    size_t before = q->timers.size();
    std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (q->timers.size() == before) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
