#pragma once
// Internal state of the window layer, shared by its source files.
//
// Locking: all window, class and queue state is guarded by the process's wait
// lock (vek::WaitLock()), because a thread's message queue is a waitable that
// MsgWaitForMultipleObjects waits for together with kernel objects. Nothing
// calls out (window procedures, Qt, other layers) while holding it.

#include "platform/core/Waitable.h"
#include "platform/core/WinError.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WindowPicture.h"
#include "platform/user/WinUser.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace vek::user::detail {

using Guard = std::unique_lock<std::mutex>;
inline Guard LockUser() {
    return Guard(vek::WaitLock());
}

// ---- clock ----
DWORD Now(); // the layer's millisecond clock: GetTickCount, or the manual clock in tests

// ---- classes ----
struct WindowClass {
    std::wstring name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    ULONG_PTR menuName = 0;
    std::vector<BYTE> extra;
    int windowCount = 0;
};

// ---- messages ----
struct QueuedMessage {
    MSG msg{};
    std::function<void()> dropDeleter; // run when the message is discarded undelivered
    std::wstring chars;                // what TranslateMessage makes of a key-down
    DWORD keyChange = 0;               // input: vk | down << 8, applied to the thread's key state
    // Changes found after the message was queued (keys released or pressed
    // while other windows had the keyboard), applied after keyChange.
    std::vector<DWORD> heldChanges;
    DWORD buttons = 0;                 // input: MK_ button state after the event
};

struct SendRequest final : public vek::Waitable {
    bool failed = false; // the receiver went away (or refused: error)
    DWORD error = 0;
    bool replied = false; // ReplyMessage gave the result early
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<LRESULT()> work; // an operation run on the owner thread instead of a window procedure
    DWORD senderTid = 0;
    DWORD senderPid = 0; // the sending process when it is another one (WM_COPYDATA only)
    LRESULT result = 0;
    bool started = false;
    bool done = false;
    bool abandoned = false; // the sender stopped waiting
    bool IsSignaled() const override { return done; }
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    DWORD due = 0;
    uint64_t order = 0; // ties between timers due at the same time go in the order they were set
};

struct TrackState {
    HWND hwnd = nullptr;
    DWORD flags = 0;
    DWORD hoverTime = 0;
    DWORD hoverStart = 0;
    POINT hoverPoint{}; // screen
};

struct ThreadQueue final : public vek::Waitable {
    DWORD tid = 0;
    bool alive = true;
    std::deque<QueuedMessage> posted;
    std::deque<QueuedMessage> input;
    std::deque<std::shared_ptr<SendRequest>> incoming;
    bool quit = false;
    int quitCode = 0;
    DWORD newBits = 0; // QS_ bits of what arrived since the queue was last looked at
    std::vector<Timer> timers;
    uint64_t timerOrder = 0;
    UINT_PTR nextThreadTimerId = 0x7FFF0000;

    // per-thread input state
    HWND focus = nullptr;
    HWND active = nullptr;
    BYTE keyState[256] = {};
    DWORD lastMsgTime = 0;
    POINT lastMsgPos{};
    TrackState track;

    // responsiveness, for SMTO_ABORTIFHUNG and IsHungAppWindow
    uint64_t lastLookMs = 0; // steady clock
    int waitingForInput = 0;
    bool waitingInNativeLoop = false; // a Qt loop of its own (a Qt dialog) waits for events

    // the sends being served on this thread, innermost last
    std::vector<SendRequest*> serving;
    // windows of this thread with something to paint
    std::vector<HWND> dirty;
    // what TranslateMessage makes of the key-downs retrieved last
    std::deque<std::pair<MSG, std::wstring>> keyChars;

    bool IsSignaled() const override { return !incoming.empty() || !posted.empty() || !input.empty(); }
    // Wakes every wait of the process to look again (wait lock held).
    static void NotifyAll() { SignalAll(); }
    // Wakes the waits of one thread (wait lock held): for a queue, its own
    // thread's, the only ones that look at its messages.
    static void NotifyThread(DWORD threadId) { SignalThread(threadId); }
};

// ---- windows ----

struct Window {
    HWND handle = nullptr;
    DWORD tid = 0;
    std::shared_ptr<ThreadQueue> queue;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr; // null for top-level windows
    HWND owner = nullptr;
    bool messageOnly = false;
    std::vector<HWND> children; // z-order, topmost first
    LONG_PTR id = 0;            // GWLP_ID (or the menu of a top-level window)
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    std::vector<BYTE> extra;
    std::wstring text;
    std::wstring desktopTitle; // shown by the desktop in place of text when not empty
    RECT rect{};       // window rectangle: parent client coordinates (screen for top-level windows)
    RECT client{};     // client rectangle relative to the window rectangle's origin
    RECT normalRect{}; // restored rectangle (same coordinates as rect)
    POINT minPos{-1, -1};
    POINT maxPos{-1, -1};
    bool restoreToMaximized = false;
    RECT update{}; // invalid part of the client area
    bool erase = false;
    bool internalPaint = false;
    uint64_t validations = 0; // times the update region was validated (BeginPaint, ValidateRect)
    std::vector<std::pair<std::wstring, HANDLE>> props;
    bool destroying = false; // WM_DESTROY has been sent
    bool created = false;    // WM_CREATE succeeded
    std::shared_ptr<vek::user::WindowSurface> surface;
    std::shared_ptr<const vek::user::WindowPicture> picture; // shown instead of a surface
    void* native = nullptr; // back end's object (a widget)
};

struct Desktop {
    std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows;
    std::vector<HWND> topLevels; // z-order, topmost first (topmost band first)
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> threads;
    std::vector<std::shared_ptr<WindowClass>> classes;
    HWND foreground = nullptr;
    HWND capture = nullptr;
    DWORD captureTid = 0;
    POINT cursor{};
    BYTE asyncKeys[256] = {};
    int cursorCount = 0;
    HWND mouseWindow = nullptr; // window under the mouse at the last event
    bool mouseNonClient = false;
    // double-click detection
    HWND lastDownWindow = nullptr;
    UINT lastDownButton = 0;
    DWORD lastDownTime = 0;
    POINT lastDownPoint{};
    bool lastWasDouble = false;
};

Desktop& D(); // call with the lock held

// Window lookup, with the lock held. Null for a handle that is not a live window of this process.
Window* FindLocked(HWND hwnd);
std::shared_ptr<Window> RefLocked(HWND hwnd);
// The same, taking the lock.
std::shared_ptr<Window> Ref(HWND hwnd);
bool HasNative(HWND hwnd); // whether the window has a widget
HWND DesktopHandle();
HWND MessageRootHandle();

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOfThreadLocked(DWORD tid);

// ---- handle values ----
// Window handles are unique among all processes of the user (blocks of values
// are handed out from a shared counter), so that a handle passed to another
// process names the same window there.
HWND AllocateHandleValue();
bool IsOwnHandleValue(HWND hwnd);
// Whether a value could be a window handle of some process of the user, and its block.
bool IsPlausibleHandleValue(HWND hwnd);
uint32_t HandleBlock(HWND hwnd);

// ---- queue operations ----
void WakeQueueLocked(ThreadQueue& q, DWORD bits);
void PostLocked(ThreadQueue& q, QueuedMessage&& m, bool isInput);
// Runs a window procedure, counting the depth for the Qt pump.
LRESULT CallProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Sends to a window of this process: direct on the owner thread, queued to another.
LRESULT SendInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout, bool* ok,
                     DWORD* error);
// Runs work on the window's owner thread (directly when that is the caller)
// and returns its result; 0 when the window or its thread is gone.
LRESULT RunOnOwner(HWND hwnd, const std::function<LRESULT()>& work, bool* ok = nullptr);
// Queues work for the window's owner thread without waiting for it (it runs
// in the owner's next message wait); false when the window or its thread is gone.
bool RunOnOwnerAsync(HWND hwnd, std::function<LRESULT()> work);
// Waits for the reply to a request sent to another thread (receiver) or
// process (no receiver), serving sends to this thread meanwhile unless
// SMTO_BLOCK asks not to.
LRESULT WaitForReply(const std::shared_ptr<SendRequest>& req, const std::shared_ptr<ThreadQueue>& receiver,
                     UINT flags, DWORD timeoutMs, bool* ok, DWORD* error);
// Serves every send queued for the calling thread.
void ServeIncoming(ThreadQueue& q);
// Drops everything queued for a window (running the owned-payload deleters).
void DropMessagesForWindowLocked(ThreadQueue& q, HWND hwnd, std::vector<std::function<void()>>& deleters,
                                 std::vector<std::shared_ptr<SendRequest>>& failed);
// Completes requests that will never be served.
void FailRequests(const std::vector<std::shared_ptr<SendRequest>>& failed);
bool IsHungLocked(const ThreadQueue& q);
// The calling thread's Qt loop is about to wait for events (true) or woke up
// (false): a loop that waits is not hung, whoever runs it.
void MarkWaitingInNativeLoop(bool waiting);

// ---- window tree helpers (lock held) ----
HWND TopLevelOfLocked(HWND hwnd);
bool IsVisibleChainLocked(const Window& w);
RECT ScreenRectLocked(const Window& w);    // window rectangle in screen coordinates
POINT ClientOriginLocked(const Window& w); // client origin in screen coordinates
void RemoveFromZOrderLocked(Window& w);
void InsertInZOrderLocked(Window& w, HWND after);
HWND WindowFromPointLocked(POINT screen, bool* nonClientHint);
void SetUpdateLocked(Window& w, const RECT* rect, bool erase);
bool NeedsPaintLocked(const Window& w);
// After WM_PAINT was handled; `validationsBefore` as it was when it was sent.
void AfterPaintMessageLocked(Window& w, uint64_t validationsBefore);

// ---- geometry ----
void ComputeMinMax(HWND hwnd, MINMAXINFO& mmi); // defaults, then WM_GETMINMAXINFO
void NonClientMetrics(DWORD style, DWORD exStyle, RECT& insets, bool& caption);
LRESULT DefaultNcHitTest(HWND hwnd, POINT screen);
// The menu bar's height of a top-level window (0: none, or a child window);
// the provider, null without one.
int MenuBarHeight(HWND hwnd);
MenuBarProvider* MenuBar();
BOOL SetWindowPosInternal(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
// On the owner thread: the window system (a window manager, the user through
// it) placed a top-level window at `r` (screen coordinates). A resize takes a
// maximised window out of that state, as a window manager's does.
void PlaceFromWindowSystem(HWND hwnd, const RECT& r);

// ---- focus and activation ----
// On the owner thread. `fromNative` marks an activation the window system made
// (focus moved there): the layer follows it without asking the window system to
// activate or raise the window again, so a late focus event for a window that
// was active a moment ago cannot pull it over a window shown since.
void ActivateWindow(HWND hwnd, WORD how, bool fromNative = false);
void OnWindowGoingAway(Window& w);        // lock held: clear focus, capture, activation references

// ---- input ----
struct MouseInput {
    enum Kind { Move, Down, Up, Wheel, HWheel, Leave } kind = Move;
    UINT button = 0; // 1 left, 2 right, 3 middle, 4 x1, 5 x2
    POINT screen{};
    int delta = 0;
    DWORD modifiers = 0; // MK_SHIFT | MK_CONTROL
    HWND hint = nullptr; // the window the back end delivered the event to
    bool haveModifiers = false;
    // From the GUI thread for a window of another thread: nothing may wait for
    // that thread, so the mouse counts as in the client area and activation is posted.
    bool noWait = false;
};
void RouteMouse(const MouseInput& in);
// The modifier keys the window system reports held.
struct HeldModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};
struct KeyInput {
    UINT vk = 0;
    bool down = true;
    bool extended = false;
    bool haveText = false;
    std::wstring text;
    UINT appCommand = 0; // a media key without a virtual-key code
    // What the window system says of the keyboard with the event: the
    // modifiers held, and whether a press repeats a key held down.
    bool haveModifiers = false;
    HeldModifiers modifiers;
    bool haveRepeat = false;
    bool autoRepeat = false;
};
void RouteKey(const KeyInput& in);
// The key states follow the modifiers really held: a modifier released (or
// pressed) while another program or a window of Qt's own had the keyboard
// changes here too, for the async state and for the thread of `hwnd`.
void SyncHeldModifiers(HWND hwnd, const HeldModifiers& held);
// The window that takes the activation when the active window `leaving` goes
// (hidden or destroyed): its owner when that is visible and enabled, else the
// uppermost other visible, enabled top-level window of the calling thread;
// null when there is none. Lock held.
HWND NextActiveWindowLocked(HWND leaving, HWND owner);
// A change of a thread's key state (vk | down << 8). Lock held.
void ApplyKeyChangeLocked(ThreadQueue& q, DWORD change);
std::wstring CharsForKey(UINT vk, const BYTE* keyState);
UINT ScanCodeForKey(UINT vk);
bool IsExtendedKey(UINT vk);

// Milliseconds until the thread's next timer is due (INFINITE for none or under the manual clock).
DWORD NextTimerDue(DWORD tid);
// For a Qt event loop that is not the layer's own (a Qt modal dialog or menu):
// the next message to dispatch, leaving a quit request in place.
bool TakeForForeignLoop(MSG& out);

// Posts WM_MOUSEHOVER when the hover time has passed (lock held); the next time it is due, or 0.
void CheckHoverLocked(ThreadQueue& q);
bool HoverDueTimeLocked(const ThreadQueue& q, DWORD& due);
DWORD GuiThreadId(); // 0 when the back end is headless

// ---- hooks ----
// Runs the thread's CBT hooks for a new window (before WM_NCCREATE); false when one refuses it.
bool RunCreateHooks(HWND hwnd, CREATESTRUCTW* cs);
// The thread's WH_MOUSE hooks for a mouse message about to be taken from its
// queue; true when a hook swallowed it.
bool RunMouseHooks(const MSG& msg);

// ---- paint hook ----
PaintDCProvider* PaintProvider();

// ---- back end ----
class NativeBackend {
public:
    virtual ~NativeBackend() = default;
    virtual bool IsGuiThread() const = 0;
    // All the following run on the GUI thread (the owner of every native window).
    virtual void Create(HWND hwnd) = 0;
    virtual void Destroy(HWND hwnd, void* native) = 0;
    virtual void SyncGeometry(HWND hwnd) = 0;
    virtual void SyncVisible(HWND hwnd) = 0;
    virtual void SyncEnabled(HWND hwnd) = 0;
    virtual void SyncZOrder(HWND hwnd) = 0;
    virtual void SyncTitle(HWND hwnd) = 0;
    virtual void SyncStyle(HWND hwnd) = 0;
    virtual void SetFocus(HWND hwnd) = 0;
    virtual void Activate(HWND hwnd) = 0;
    virtual void SetCapture(HWND hwnd, bool on) = 0;
    virtual bool StartSystemMove(HWND hwnd, int hit) = 0;
    // Thread-safe.
    virtual void Repaint(HWND hwnd, const RECT* rect) = 0;
    virtual void WakeGui() = 0;
    virtual void CursorVisibility(bool visible) = 0;
    virtual void SetCursorPos(POINT pt) = 0;
    virtual bool CursorPos(POINT& pt) = 0;
    // A wait on the GUI thread that keeps Qt's events flowing.
    virtual DWORD PumpWait(std::span<vek::Waitable* const> objects, bool waitAll, DWORD timeoutMs) = 0;
    // Handles what Qt has pending, without waiting (GUI thread).
    virtual void ProcessPending() = 0;
    virtual void OnTimersChanged() = 0;
};
NativeBackend* Native();  // null for the headless back end
void ChooseBackendOnce(); // picks the back end when the first window is made
// Whether a window of this thread gets a native window.
bool WantsNative(const Window& w);
std::unique_ptr<NativeBackend> MakeQtBackend();
void RefreshMonitorsFromQt();

// ---- monitors ----
struct MonitorData {
    RECT rc{};
    RECT work{};
    bool primary = false;
    std::wstring device;
    int depth = 32;
    int refresh = 60;
};
std::vector<MonitorData> Monitors();
void SetMonitors(std::vector<MonitorData> monitors);

// ---- cross-process ----
// `busy` (when given) is set when a process asked had no handler free for the question.
bool IsRemoteWindow(HWND hwnd, bool* busy = nullptr);
// The process of a window of another process of the user; 0 when unknown.
DWORD RemoteWindowProcessId(HWND hwnd);
// The process on whose behalf this thread sends now: set by the server thread
// around a send that arrived from another process.
extern thread_local DWORD t_remoteSenderPid;
bool RemoteIsWindow(HWND hwnd);
// SPI_SETDESKWALLPAPER: a path, "" for none, null for the desktop's default.
BOOL SetDeskWallpaper(const wchar_t* path);

HWND RemoteFindWindow(const std::wstring* cls, const std::wstring* title, HWND after);
LRESULT RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout, bool* ok,
                   DWORD* error);
void EnsureListener(); // starts serving the process's windows to other processes

// ---- waiting ----
// Waits for the objects; on the GUI thread of the Qt back end keeps Qt's events flowing.
DWORD BlockingWait(std::span<vek::Waitable* const> objects, bool waitAll, DWORD timeoutMs, bool pump);

// Case-insensitive comparison for class names, property names and registered messages.
std::wstring FoldCase(std::wstring_view s);
bool EqualNoCase(std::wstring_view a, std::wstring_view b);

// Thread-local depth of window procedures run, for the Qt pump's nested-loop detection.
int& ProcDepth();

} // namespace vek::user::detail

// The layer's own files use these without qualification.
using vek::user::MenuBarProvider;
using vek::user::PaintDCProvider;
using vek::user::WindowPicture;
using vek::user::WindowSurface;
