// Input and focus: activation, keyboard focus, mouse capture, key states, the
// cursor, mouse tracking, and the routing of mouse and key input (from Qt or
// from the synthetic input functions) into the queues as WM_* messages.

#include "platform/core/Thread.h"
#include "platform/user/UserInternal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vek::user::detail {
namespace {

// Turns raw mouse and key input into posted messages and keeps the activation, focus, capture and
// key state they depend on. RouteMouse and RouteKey choose a target, update the shared Desktop
// record under the user lock and post to the queue of the target's thread; active window, focus
// and mouse tracking are kept per queue. Sending a message runs window procedures, so the lock is
// dropped before each send and windows are looked up again afterwards. The async key table changes
// as input is routed, while a queue's own key state follows the input queued to it.
constexpr DWORD kHoverDefault = 400;

// The signed difference survives the wrap of the tick counter: due 0x10 with now 0xFFFFFFF0 gives
// +0x20, not yet due. It holds while the two times lie less than 2^31 ticks apart.
bool Due(DWORD due, DWORD now) {
    return static_cast<int32_t>(due - now) <= 0;
}

// Reads the async table, so the bits show what is held as input is routed, not what the target
// thread has processed so far. The caller holds the lock.
WORD MouseKeyBitsLocked() {
    const BYTE* k = D().asyncKeys;
    WORD bits = 0;
    if (k[VK_LBUTTON] & 0x80) bits |= MK_LBUTTON;
    if (k[VK_RBUTTON] & 0x80) bits |= MK_RBUTTON;
    if (k[VK_MBUTTON] & 0x80) bits |= MK_MBUTTON;
    if (k[VK_XBUTTON1] & 0x80) bits |= MK_XBUTTON1;
    if (k[VK_XBUTTON2] & 0x80) bits |= MK_XBUTTON2;
    if (k[VK_SHIFT] & 0x80) bits |= MK_SHIFT;
    if (k[VK_CONTROL] & 0x80) bits |= MK_CONTROL;
    return bits;
}

// 0 stands for a button without a key code; RouteMouse then leaves the key table alone.
BYTE ButtonVk(UINT button) {
    switch (button) {
    case 1:
        return VK_LBUTTON;
    case 2:
        return VK_RBUTTON;
    case 3:
        return VK_MBUTTON;
    case 4:
        return VK_XBUTTON1;
    case 5:
        return VK_XBUTTON2;
    default:
        return 0;
    }
}

// WM_LBUTTONDOWN etc.: kind 0 down, 1 up, 2 double click.
UINT ButtonMessage(UINT button, int kind, bool nonClient) {
    static const UINT client[5][3] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
                                      {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},
                                      {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK},
                                      {WM_XBUTTONDOWN, WM_XBUTTONUP, WM_XBUTTONDBLCLK},
                                      {WM_XBUTTONDOWN, WM_XBUTTONUP, WM_XBUTTONDBLCLK}};
    static const UINT nc[5][3] = {{WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_NCLBUTTONDBLCLK},
                                  {WM_NCRBUTTONDOWN, WM_NCRBUTTONUP, WM_NCRBUTTONDBLCLK},
                                  {WM_NCMBUTTONDOWN, WM_NCMBUTTONUP, WM_NCMBUTTONDBLCLK},
                                  {WM_NCXBUTTONDOWN, WM_NCXBUTTONUP, WM_NCXBUTTONDBLCLK},
                                  {WM_NCXBUTTONDOWN, WM_NCXBUTTONUP, WM_NCXBUTTONDBLCLK}};
    // Nothing checks the indexes here: button must be 1 to 5 and kind 0 to 2. Buttons 4 and 5
    // share their messages and are told apart by the high word of wParam.
    return nonClient ? nc[button - 1][kind] : client[button - 1][kind];
}

// Tests the window itself and then each parent; a parent that no longer exists ends the walk as if
// it were the top.
bool IsDisabledChainLocked(const Window& w) {
    for (const Window* cur = &w; cur; cur = cur->parent ? FindLocked(cur->parent) : nullptr)
        if (cur->style & WS_DISABLED) return true;
    return false;
}

// A button pressed over a child window: WM_PARENTNOTIFY goes to its parent, and
// on up the chain, with the point in each parent's client area; a window made
// with WS_EX_NOPARENTNOTIFY tells its parent nothing (and so nothing goes
// further up). Sent before the child gets the button message.
void NotifyAncestorsOfButton(HWND child, const MouseInput& in) {
    const UINT down = ButtonMessage(in.button, 0, false);
    const WORD which = in.button == 4 ? XBUTTON1 : in.button == 5 ? XBUTTON2 : 0;
    // The child is looked up again on each round, since a parent's handler may destroy windows on
    // the way. The guard ends the walk after 64 levels.
    for (int guard = 0; child && guard < 64; ++guard) {
        HWND parent = nullptr;
        POINT origin{};
        {
            auto lock = LockUser();
            const Window* w = FindLocked(child);
            if (!w || !(w->style & WS_CHILD) || (w->exStyle & WS_EX_NOPARENTNOTIFY) || !w->parent) return;
            const Window* p = FindLocked(w->parent);
            if (!p) return;
            parent = w->parent;
            // Copied while the lock is held, because the parent may move or vanish once it is
            // released for the send.
            origin = ClientOriginLocked(*p);
        }
        SendInternal(parent, WM_PARENTNOTIFY, MAKEWPARAM(down, which),
                     MAKELPARAM(in.screen.x - origin.x, in.screen.y - origin.y), SMTO_NORMAL, INFINITE, nullptr,
                     nullptr);
        child = parent;
    }
}

// The parent of the outermost disabled child window holding hwnd (hwnd itself when none is).
HWND OutsideDisabledChildLocked(HWND hwnd) {
    // The walk does not stop at the first disabled window, so the outermost one decides. With top
    // > A (disabled) > B (disabled) > C, starting at C gives first A, then top. A disabled
    // top-level window is not skipped; RouteMouse drops its input later.
    HWND result = hwnd;
    for (const Window* cur = FindLocked(hwnd); cur && cur->parent && (cur->style & WS_CHILD);
         cur = FindLocked(cur->parent))
        if (cur->style & WS_DISABLED) result = cur->parent;
    return result;
}

// Decides whether RouteKey attaches characters to a key press.
bool IsCharacterKey(UINT vk) {
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return true;
    // The separator lies inside this range, but CharsForKey has no character for it.
    if (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE) return vk != VK_SEPARATOR;
    // The span from VK_OEM_1 to VK_OEM_3 also takes in plus, comma, minus, period and VK_OEM_2.
    if ((vk >= VK_OEM_1 && vk <= VK_OEM_3) || (vk >= VK_OEM_4 && vk <= VK_OEM_8) || vk == VK_OEM_102)
        return true;
    switch (vk) {
    case VK_SPACE:
    case VK_RETURN:
    case VK_BACK:
    case VK_TAB:
    case VK_ESCAPE:
    case VK_PACKET:
        return true;
    default:
        return false;
    }
}

// A modifier's generic code and its left and right keys. The right Alt is
// AltGr, which the window system does not count as Alt: it is left alone.
struct ModifierKeys {
    BYTE generic, left, right;
    // When false, SyncModifiersLocked leaves a right key recorded as down even though the modifier
    // is reported up.
    bool rightIsModifier;
};
constexpr ModifierKeys kModifierKeys[3] = {{VK_SHIFT, VK_LSHIFT, VK_RSHIFT, true},
                                           {VK_CONTROL, VK_LCONTROL, VK_RCONTROL, true},
                                           {VK_MENU, VK_LMENU, VK_RMENU, false}};

// Maps the generic, left or right code to the generic one. 0 means no modifier, which as `except`
// in SyncModifiersLocked excludes nothing.
UINT GenericModifier(UINT vk) {
    for (const ModifierKeys& m : kModifierKeys)
        if (vk == m.generic || vk == m.left || vk == m.right) return m.generic;
    return 0;
}

// A key's change in the async state and in the key state of thread `q`
// (after the input it has queued, which came before the change). Lock held.
void ChangeHeldKeyLocked(Desktop& d, ThreadQueue* q, BYTE vk, bool down) {
    BYTE& k = d.asyncKeys[vk];
    // The toggle bit flips on a press from the up state, not on repeats. Two presses and releases
    // from 0x00 run 0x81, 0x01, 0x80, 0x00.
    if (down && !(k & 0x80)) k ^= 0x01;
    k = static_cast<BYTE>(down ? (k | 0x80) : (k & ~0x80));
    for (const ModifierKeys& m : kModifierKeys) {
        // Pass the left or right code of a modifier: with the generic code this loop does nothing
        // and the sides would disagree with it.
        if (vk != m.left && vk != m.right) continue;
        // The generic key stays down until both sides are up, so letting go of left Shift while
        // right Shift is held changes nothing here.
        const bool on = ((d.asyncKeys[m.left] | d.asyncKeys[m.right]) & 0x80) != 0;
        BYTE& g = d.asyncKeys[m.generic];
        if (on && !(g & 0x80)) g ^= 0x01;
        g = static_cast<BYTE>(on ? (g | 0x80) : (g & ~0x80));
    }
    if (!q) return;
    // The low byte is the key and 0x100 marks a press, so pressing VK_LSHIFT (0xA0) gives 0x1A0.
    // RouteKey codes keyChange the same way.
    const DWORD change = vk | (down ? 0x100u : 0u);
    // Applied at once while older input waits, the change would show in GetKeyState too early,
    // during the handling of that older input.
    if (q->input.empty())
        ApplyKeyChangeLocked(*q, change);
    else
        q->input.back().heldChanges.push_back(change);
}

// Makes the recorded modifiers those the window system reports held, but for
// the modifier `except` (the key being routed, which changes it itself).
void SyncModifiersLocked(Desktop& d, ThreadQueue* q, const HeldModifiers& held, UINT except) {
    // The order must match kModifierKeys: Shift, Control, Alt.
    const bool real[3] = {held.shift, held.ctrl, held.alt};
    for (int i = 0; i < 3; ++i) {
        const ModifierKeys& m = kModifierKeys[i];
        // RouteKey needs the old state of the key it is routing to fill in the previous-state bit,
        // so that modifier must not be corrected beforehand.
        if (m.generic == except) continue;
        const bool leftDown = (d.asyncKeys[m.left] & 0x80) != 0;
        const bool rightDown = (d.asyncKeys[m.right] & 0x80) != 0;
        if (!real[i]) {
            if (leftDown) ChangeHeldKeyLocked(d, q, m.left, false);
            if (rightDown && m.rightIsModifier) ChangeHeldKeyLocked(d, q, m.right, false);
        } else if (!leftDown && !rightDown) {
            // The report does not name a side, so the left key stands in, and just when neither
            // side is recorded as down.
            ChangeHeldKeyLocked(d, q, m.left, true);
        }
    }
}

} // namespace

// ---- characters and scan codes of a US layout ----
std::wstring CharsForKey(UINT vk, const BYTE* keys) {
    // In the table bit 0x80 means held and bit 0x01 toggled on; Caps Lock counts by its toggle,
    // not by being held.
    bool shift = keys[VK_SHIFT] & 0x80;
    bool ctrl = keys[VK_CONTROL] & 0x80;
    bool alt = keys[VK_MENU] & 0x80;
    bool caps = keys[VK_CAPITAL] & 0x01;
    // Ctrl alone turns letters into control characters: C gives 3. With Alt down as well, as AltGr
    // reports itself, the ordinary characters below are used.
    if (ctrl && !alt) {
        if (vk >= 'A' && vk <= 'Z') return std::wstring(1, static_cast<wchar_t>(vk - 'A' + 1));
        switch (vk) {
        case VK_OEM_4:
            return L"\x1B";
        case VK_OEM_5:
            return L"\x1C";
        case VK_OEM_6:
            return L"\x1D";
        case VK_BACK:
            return L"\x7F";
        case VK_RETURN:
            return L"\n";
        case VK_SPACE:
            return L" ";
        default:
            return L"";
        }
    }
    // Shift and Caps Lock cancel each other. The key code is the capital letter, and adding 32
    // makes it small: 65 becomes 97.
    if (vk >= 'A' && vk <= 'Z') return std::wstring(1, static_cast<wchar_t>((shift != caps) ? vk : vk + 32));
    if (vk >= '0' && vk <= '9') {
        // Indexed by digit, so the string begins with the shifted 0: key 1 gives an exclamation
        // mark. Caps Lock has no effect on digits.
        static const wchar_t shifted[] = L")!@#$%^&*(";
        return std::wstring(1, shift ? shifted[vk - '0'] : static_cast<wchar_t>(vk));
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return std::wstring(1, static_cast<wchar_t>(L'0' + (vk - VK_NUMPAD0)));
    struct Oem {
        UINT vk;
        wchar_t plain, shifted;
    };
    static const Oem oem[] = {
        {VK_OEM_1, L';', L':'},     {VK_OEM_PLUS, L'=', L'+'},   {VK_OEM_COMMA, L',', L'<'},
        {VK_OEM_MINUS, L'-', L'_'}, {VK_OEM_PERIOD, L'.', L'>'}, {VK_OEM_2, L'/', L'?'},
        {VK_OEM_3, L'`', L'~'},     {VK_OEM_4, L'[', L'{'},      {VK_OEM_5, L'\\', L'|'},
        {VK_OEM_6, L']', L'}'},     {VK_OEM_7, L'\'', L'"'},     {VK_OEM_102, L'\\', L'|'}};
    for (const Oem& o : oem)
        if (o.vk == vk) return std::wstring(1, shift ? o.shifted : o.plain);
    switch (vk) {
    case VK_MULTIPLY:
        return L"*";
    case VK_ADD:
        return L"+";
    case VK_SUBTRACT:
        return L"-";
    case VK_DECIMAL:
        return L".";
    case VK_DIVIDE:
        return L"/";
    case VK_SPACE:
        return L" ";
    case VK_RETURN:
        return L"\r";
    case VK_BACK:
        return L"\b";
    case VK_TAB:
        return L"\t";
    case VK_ESCAPE:
        return L"\x1B";
    default:
        // VK_PACKET ends up here: its character can come only from the text delivered with the
        // input.
        return L"";
    }
}

// Letters are found by their place in a keyboard row: E is third in the top row, so 16 + 2 = 18.
// Keys that are not listed give 0.
UINT ScanCodeForKey(UINT vk) {
    static const char row1[] = "QWERTYUIOP", row2[] = "ASDFGHJKL", row3[] = "ZXCVBNM";
    if (vk >= 'A' && vk <= 'Z') {
        if (const char* p = std::strchr(row1, static_cast<int>(vk))) return 16 + static_cast<UINT>(p - row1);
        if (const char* p = std::strchr(row2, static_cast<int>(vk))) return 30 + static_cast<UINT>(p - row2);
        if (const char* p = std::strchr(row3, static_cast<int>(vk))) return 44 + static_cast<UINT>(p - row3);
    }
    // 0 is left out because it follows 9 on the keyboard: 1 to 9 give 2 to 10, and the table gives
    // 0 the code 11.
    if (vk >= '1' && vk <= '9') return 2 + (vk - '1');
    if (vk >= VK_F1 && vk <= VK_F10) return 59 + (vk - VK_F1);
    // Keys may share a code, such as VK_HOME and VK_NUMPAD7 with 71; the extended bit that
    // RouteKey sets from IsExtendedKey tells them apart.
    static const std::pair<UINT, UINT> table[] = {
        {'0', 11},         {VK_OEM_MINUS, 12}, {VK_OEM_PLUS, 13},  {VK_BACK, 14},       {VK_TAB, 15},
        {VK_OEM_4, 26},    {VK_OEM_6, 27},     {VK_RETURN, 28},    {VK_CONTROL, 29},    {VK_LCONTROL, 29},
        {VK_RCONTROL, 29}, {VK_OEM_1, 39},     {VK_OEM_7, 40},     {VK_OEM_3, 41},      {VK_SHIFT, 42},
        {VK_LSHIFT, 42},   {VK_OEM_5, 43},     {VK_OEM_COMMA, 51}, {VK_OEM_PERIOD, 52}, {VK_OEM_2, 53},
        {VK_DIVIDE, 53},   {VK_RSHIFT, 54},    {VK_MULTIPLY, 55},  {VK_SNAPSHOT, 55},   {VK_MENU, 56},
        {VK_LMENU, 56},    {VK_RMENU, 56},     {VK_SPACE, 57},     {VK_CAPITAL, 58},    {VK_NUMLOCK, 69},
        {VK_PAUSE, 69},    {VK_SCROLL, 70},    {VK_NUMPAD7, 71},   {VK_HOME, 71},       {VK_NUMPAD8, 72},
        {VK_UP, 72},       {VK_NUMPAD9, 73},   {VK_PRIOR, 73},     {VK_SUBTRACT, 74},   {VK_NUMPAD4, 75},
        {VK_LEFT, 75},     {VK_NUMPAD5, 76},   {VK_CLEAR, 76},     {VK_NUMPAD6, 77},    {VK_RIGHT, 77},
        {VK_ADD, 78},      {VK_NUMPAD1, 79},   {VK_END, 79},       {VK_NUMPAD2, 80},    {VK_DOWN, 80},
        {VK_NUMPAD3, 81},  {VK_NEXT, 81},      {VK_NUMPAD0, 82},   {VK_INSERT, 82},     {VK_DECIMAL, 83},
        {VK_DELETE, 83},   {VK_OEM_102, 86},   {VK_F11, 87},       {VK_F12, 88},        {VK_LWIN, 91},
        {VK_RWIN, 92},     {VK_APPS, 93},      {VK_ESCAPE, 1}};
    for (auto& [k, s] : table)
        if (k == vk) return s;
    return 0;
}

// Generic Control and Alt are missing, since their code does not tell the side; for them RouteKey
// relies on the flag in the input.
bool IsExtendedKey(UINT vk) {
    switch (vk) {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
    case VK_DIVIDE:
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
    case VK_NUMLOCK:
    case VK_SNAPSHOT:
        return true;
    default:
        return vk >= VK_BROWSER_BACK && vk <= VK_LAUNCH_APP2;
    }
}

// ---- activation ----
void ActivateWindow(HWND hwnd, WORD how, bool fromNative) {
    // Must run on the thread that owns hwnd, as it changes the calling thread's queue; other
    // threads come through RunOnOwner. The old window is told first, then the new state is
    // recorded, then the new window is told. A null hwnd deactivates and clears the focus.
    auto q = CurrentQueue();
    HWND old;
    std::vector<HWND> appWindows;
    {
        auto lock = LockUser();
        old = q->active;
        // Also ends the recursion when a handler activates the same window again.
        if (old == hwnd) return;
        if (old && !FindLocked(old)) old = nullptr;
        // WM_ACTIVATEAPP is due when the thread goes from no active window to one or back, not on
        // a switch between two of its windows. The handles are collected here because handlers may
        // change the list of top-level windows.
        bool appChange = (old == nullptr) != (hwnd == nullptr);
        if (appChange)
            for (HWND h : D().topLevels)
                if (Window* w = FindLocked(h); w && w->tid == q->tid) appWindows.push_back(h);
    }
    if (old) {
        SendInternal(old, WM_NCACTIVATE, FALSE, 0, SMTO_NORMAL, INFINITE, nullptr, nullptr);
        SendInternal(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0),
                     reinterpret_cast<LPARAM>(hwnd), SMTO_NORMAL, INFINITE, nullptr, nullptr);
    }
    {
        auto lock = LockUser();
        // Set after the old window's messages, so during its WM_ACTIVATE GetActiveWindow still
        // names the old window.
        q->active = hwnd;
        // On deactivation the foreground is cleared when its window is gone or belongs to this
        // thread; another thread's foreground window stays.
        if (hwnd)
            D().foreground = hwnd;
        else if (D().foreground && (!FindLocked(D().foreground) || FindLocked(D().foreground)->tid == q->tid))
            D().foreground = nullptr;
    }
    for (HWND h : appWindows)
        SendInternal(h, WM_ACTIVATEAPP, hwnd ? TRUE : FALSE, 0, SMTO_NORMAL, INFINITE, nullptr, nullptr);
    if (hwnd) {
        // With fromNative the native window is already active, and telling it again would send the
        // activation back to where it came from.
        if (NativeBackend* n = Native(); n && HasNative(hwnd) && !fromNative) n->Activate(hwnd);
        SendInternal(hwnd, WM_NCACTIVATE, TRUE, 0, SMTO_NORMAL, INFINITE, nullptr, nullptr);
        SendInternal(hwnd, WM_ACTIVATE, MAKEWPARAM(how, IsIconic(hwnd) ? 1 : 0),
                     reinterpret_cast<LPARAM>(old), SMTO_NORMAL, INFINITE, nullptr, nullptr);
    } else {
        // This cannot come back into ActivateWindow, because SetFocus activates nothing for a null
        // window.
        SetFocus(nullptr);
    }
}

// ---- mouse tracking ----
void CheckHoverLocked(ThreadQueue& q) {
    TrackState& t = q.track;
    if (!(t.flags & TME_HOVER) || !t.hwnd) return;
    if (!Due(t.hoverStart + t.hoverTime, Now())) return;
    Window* w = FindLocked(t.hwnd);
    // A hover request is good for one message. The flag is cleared before the window is checked,
    // so a request for a destroyed window ends too, while leave tracking stays.
    t.flags &= ~static_cast<DWORD>(TME_HOVER);
    if (!w) return;
    POINT p = D().cursor;
    QueuedMessage m;
    // The nonclient message carries screen coordinates, the client one coordinates relative to the
    // client area.
    if (t.flags & TME_NONCLIENT) {
        m.msg = MSG{t.hwnd, WM_NCMOUSEHOVER, HTCLIENT, MAKELPARAM(p.x, p.y), Now(), p};
    } else {
        POINT o = ClientOriginLocked(*w);
        m.msg = MSG{t.hwnd, WM_MOUSEHOVER, MouseKeyBitsLocked(), MAKELPARAM(p.x - o.x, p.y - o.y), Now(), p};
    }
    PostLocked(q, std::move(m), false);
}

// On false, due is left untouched. The sum may wrap, so compare it the way Due does.
bool HoverDueTimeLocked(const ThreadQueue& q, DWORD& due) {
    if (!(q.track.flags & TME_HOVER) || !q.track.hwnd) return false;
    due = q.track.hoverStart + q.track.hoverTime;
    return true;
}

// ---- routing ----
void RouteMouse(const MouseInput& in) {
    // Works in stages: record the input and find the target, hit-test, settle mouse tracking,
    // offer the cursor and activation, and last post the message. The sends between the stages may
    // destroy the target, hence the repeated lookups.
    HWND target = nullptr;
    bool captured = false;
    {
        auto lock = LockUser();
        Desktop& d = D();
        // A Leave has no useful position, so the last known one stays for the WM_MOUSELEAVE built
        // below.
        if (in.kind != MouseInput::Leave) d.cursor = in.screen;
        if (in.kind == MouseInput::Down || in.kind == MouseInput::Up) {
            // Recorded before a target is sought, so the button state stays right even when no
            // window takes the message.
            if (BYTE vk = ButtonVk(in.button)) {
                if (in.kind == MouseInput::Down)
                    d.asyncKeys[vk] |= 0x80;
                else
                    d.asyncKeys[vk] &= static_cast<BYTE>(~0x80);
            }
        }
        if (in.kind != MouseInput::Leave) {
            // A capture window skips the hit test, the cursor message and activation, and gets
            // client messages wherever the mouse is.
            if (d.capture && FindLocked(d.capture)) {
                target = d.capture;
                captured = true;
            } else if (in.hint && FindLocked(in.hint)) {
                // The back end names the innermost window under the mouse; a disabled child
                // (and whatever lies in it) passes the mouse to its parent, as the search by
                // point does.
                target = OutsideDisabledChildLocked(in.hint);
            } else {
                target = WindowFromPointLocked(in.screen, nullptr);
            }
        }
    }
    // A window of another thread cannot be asked from here without waiting on it.
    bool foreign = false;
    // With noWait a window of another thread is sent nothing: its hit stays HTCLIENT, and
    // activation is handed to its thread without asking.
    if (in.noWait && target) {
        auto lock = LockUser();
        Window* w = FindLocked(target);
        foreign = w && w->tid != GetCurrentThreadId();
    }
    LRESULT hit = HTCLIENT;
    if (target && !captured && !foreign) {
        hit = SendInternal(target, WM_NCHITTEST, 0, MAKELPARAM(in.screen.x, in.screen.y), SMTO_NORMAL,
                           INFINITE, nullptr, nullptr);
        // a transparent part passes the mouse to the window beneath: the parent
        for (int guard = 0; hit == HTTRANSPARENT && guard < 32; ++guard) {
            HWND parent;
            {
                auto lock = LockUser();
                Window* w = FindLocked(target);
                parent = (w && (w->style & WS_CHILD)) ? w->parent : nullptr;
            }
            // A transparent window that is no child has nothing beneath it to try, so the input is
            // dropped, but the tracking below still sees the mouse leave.
            if (!parent) {
                target = nullptr;
                break;
            }
            target = parent;
            hit = SendInternal(target, WM_NCHITTEST, 0, MAKELPARAM(in.screen.x, in.screen.y), SMTO_NORMAL,
                               INFINITE, nullptr, nullptr);
        }
        // Otherwise HTNOWHERE would count as nonclient below and choose a nonclient message.
        if (hit == HTNOWHERE && in.kind != MouseInput::Wheel && in.kind != MouseInput::HWheel) hit = HTCLIENT;
    }
    const bool nonClient = !captured && hit != HTCLIENT;
    // Leaving a tracked window posts its WM_MOUSELEAVE.
    {
        auto lock = LockUser();
        Desktop& d = D();
        HWND prev = d.mouseWindow;
        bool prevNc = d.mouseNonClient;
        d.mouseWindow = target;
        d.mouseNonClient = nonClient;
        // The client and nonclient parts count as separate places, so going from the client area
        // to the title bar of one window is a leave as well.
        if (prev && (prev != target || prevNc != nonClient)) {
            if (Window* pw = FindLocked(prev); pw && pw->queue) {
                TrackState& t = pw->queue->track;
                // Posts just when the tracked part is the part that was left.
                if (t.hwnd == prev && (t.flags & TME_LEAVE) && (((t.flags & TME_NONCLIENT) != 0) == prevNc)) {
                    QueuedMessage m;
                    m.msg =
                        MSG{prev,    static_cast<UINT>(prevNc ? WM_NCMOUSELEAVE : WM_MOUSELEAVE), 0, 0, Now(),
                            d.cursor};
                    // Leave tracking ends with its message, and a pending hover goes with it. The
                    // program must call TrackMouseEvent again.
                    t = TrackState{};
                    PostLocked(*pw->queue, std::move(m), false);
                }
            }
        }
        if (target) {
            if (Window* tw = FindLocked(target); tw && tw->queue) {
                TrackState& t = tw->queue->track;
                if (t.hwnd == target && (t.flags & TME_HOVER)) {
                    int cx = GetSystemMetrics(SM_CXDOUBLECLK), cy = GetSystemMetrics(SM_CYDOUBLECLK);
                    // Small jitter does not restart the hover time: with a double-click width of
                    // 4, a shift of 2 pixels is tolerated and 3 starts it anew.
                    if (std::abs(in.screen.x - t.hoverPoint.x) > cx / 2 ||
                        std::abs(in.screen.y - t.hoverPoint.y) > cy / 2) {
                        t.hoverPoint = in.screen;
                        t.hoverStart = Now();
                    }
                }
            }
        }
    }
    // A Leave has no target, so its work ended with the tracking above.
    if (!target || in.kind == MouseInput::Leave) return;
    {
        auto lock = LockUser();
        Window* w = FindLocked(target);
        if (!w) return;
        if (IsDisabledChainLocked(*w)) return; // a disabled window gets no mouse input
    }
    UINT msgId = WM_MOUSEMOVE;
    int buttonKind = -1;
    if (in.kind == MouseInput::Down) buttonKind = 0;
    if (in.kind == MouseInput::Up) buttonKind = 1;
    // Keeps the index in ButtonMessage within its tables.
    if (buttonKind >= 0 && (in.button < 1 || in.button > 5)) return;
    if (buttonKind >= 0)
        msgId = ButtonMessage(in.button, buttonKind, nonClient);
    else if (in.kind == MouseInput::Move)
        msgId = nonClient ? WM_NCMOUSEMOVE : WM_MOUSEMOVE;

    // Sent before the input is queued, so the cursor shape does not wait for the thread to take
    // the message.
    if (!captured && !foreign && in.kind != MouseInput::Wheel && in.kind != MouseInput::HWheel)
        SendInternal(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, msgId),
                     SMTO_NORMAL, INFINITE, nullptr, nullptr);

    if (in.kind == MouseInput::Down && !captured) {
        HWND top;
        bool needActivate;
        {
            auto lock = LockUser();
            top = TopLevelOfLocked(target);
            Window* tw = FindLocked(top);
            needActivate = tw && tw->queue && tw->queue->active != top && !(tw->exStyle & WS_EX_NOACTIVATE);
        }
        if (needActivate && foreign) {
            // This runs later on the owner's thread, by when the window may be gone or already
            // active, so both are checked again.
            RunOnOwnerAsync(top, [top] {
                if (IsWindow(top) && GetActiveWindow() != top) ActivateWindow(top, WA_CLICKACTIVE);
                return LRESULT(0);
            });
        } else if (needActivate) {
            // The answer settles two things, activation and delivery: MA_ACTIVATE does both,
            // MA_ACTIVATEANDEAT activates and drops the press, MA_NOACTIVATE just delivers it,
            // MA_NOACTIVATEANDEAT does neither.
            LRESULT r = SendInternal(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                     MAKELPARAM(hit, msgId), SMTO_NORMAL, INFINITE, nullptr, nullptr);
            if (r != MA_NOACTIVATE && r != MA_NOACTIVATEANDEAT)
                RunOnOwner(top, [top] {
                    ActivateWindow(top, WA_CLICKACTIVE);
                    return LRESULT(0);
                });
            // Returning here also keeps the dropped press out of the lastDown fields, so it cannot
            // be the first half of a double click.
            if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT) return;
        }
    }
    if (in.kind == MouseInput::Down && !captured && !foreign && !nonClient) NotifyAncestorsOfButton(target, in);

    auto lock = LockUser();
    Desktop& d = D();
    Window* w = FindLocked(target);
    if (!w || !w->queue || !w->queue->alive) return;
    QueuedMessage m;
    WORD keys = MouseKeyBitsLocked();
    // The event's own Shift and Control replace the recorded ones; the button bits still come from
    // the key table.
    if (in.haveModifiers) {
        keys &= static_cast<WORD>(~(MK_SHIFT | MK_CONTROL));
        keys |= static_cast<WORD>(in.modifiers & (MK_SHIFT | MK_CONTROL));
    }
    DWORD now = Now();
    POINT o = ClientOriginLocked(*w);
    // Under capture the point may lie left of or above the client area. Each half keeps 16 bits,
    // so -5 is stored as 0xFFFB and must be read back as signed.
    LPARAM clientPos = MAKELPARAM(in.screen.x - o.x, in.screen.y - o.y);
    LPARAM screenPos = MAKELPARAM(in.screen.x, in.screen.y);
    m.buttons = keys;
    if (in.kind == MouseInput::Wheel || in.kind == MouseInput::HWheel) {
        // the wheel goes to the focus window of the thread under the mouse
        HWND focus = w->queue->focus && FindLocked(w->queue->focus) ? w->queue->focus : target;
        // The signed delta fills the high word of wParam, -120 as 0xFF88, and the position stays
        // in screen coordinates.
        m.msg = MSG{focus,
                    static_cast<UINT>(in.kind == MouseInput::Wheel ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL),
                    MAKEWPARAM(keys, static_cast<WORD>(static_cast<short>(in.delta))),
                    screenPos,
                    now,
                    in.screen};
        PostLocked(*w->queue, std::move(m), true);
        return;
    }
    if (buttonKind == 0) {
        int cx = GetSystemMetrics(SM_CXDOUBLECLK), cy = GetSystemMetrics(SM_CYDOUBLECLK);
        // A double click cannot itself begin another, so four quick presses give down, double,
        // down, double. The unsigned time difference holds across a wrap of the clock.
        bool dbl = !d.lastWasDouble && d.lastDownWindow == target && d.lastDownButton == in.button &&
                   static_cast<DWORD>(now - d.lastDownTime) <= GetDoubleClickTime() &&
                   std::abs(in.screen.x - d.lastDownPoint.x) <= cx / 2 &&
                   std::abs(in.screen.y - d.lastDownPoint.y) <= cy / 2;
        // Without CS_DBLCLKS the second press in the client area arrives as a plain button down;
        // the nonclient area does not need the style.
        bool allowed = nonClient || (w->cls && (w->cls->style & CS_DBLCLKS));
        if (dbl && allowed) {
            msgId = ButtonMessage(in.button, 2, nonClient);
            d.lastWasDouble = true;
        } else {
            d.lastWasDouble = false;
        }
        d.lastDownWindow = target;
        d.lastDownButton = in.button;
        d.lastDownTime = now;
        d.lastDownPoint = in.screen;
    }
    WPARAM wParam = nonClient ? static_cast<WPARAM>(hit) : keys;
    // The X buttons name themselves in the high word of wParam; the low word keeps the hit code or
    // the key bits.
    if (in.button == 4 || in.button == 5) {
        if (buttonKind >= 0)
            wParam =
                MAKEWPARAM(nonClient ? static_cast<WORD>(hit) : keys, in.button == 4 ? XBUTTON1 : XBUTTON2);
    }
    m.msg = MSG{target, msgId, wParam, nonClient ? screenPos : clientPos, now, in.screen};
    PostLocked(*w->queue, std::move(m), true);
}

// Key state is brought up to date even when no window here can take the key; the message is built
// afterwards from that state and posted to the foreground window's thread, aimed at its focus
// window.
void RouteKey(const KeyInput& in) {
    HWND target = nullptr;
    if (in.appCommand) {
        {
            auto lock = LockUser();
            HWND fg = D().foreground;
            Window* fw = FindLocked(fg);
            if (!fw) return;
            target = fw->queue && fw->queue->focus && FindLocked(fw->queue->focus) ? fw->queue->focus : fg;
        }
        const LPARAM command = MAKELPARAM(0, static_cast<WORD>(in.appCommand) | FAPPCOMMAND_KEY);
        // Captures by value, because the call may run on the other thread after RouteKey has
        // returned.
        auto send = [target, command] {
            return SendInternal(target, WM_APPCOMMAND, reinterpret_cast<WPARAM>(target), command, SMTO_NORMAL,
                                INFINITE, nullptr, nullptr);
        };
        // The GUI thread never waits on another thread's window: the command is handed over.
        if (GetWindowThreadProcessId(target, nullptr) == GetCurrentThreadId())
            send();
        else
            RunOnOwnerAsync(target, send);
        return;
    }
    UINT vk = in.vk & 0xFF;
    if (!vk) return;
    auto lock = LockUser();
    Desktop& d = D();
    HWND fg = d.foreground;
    Window* fw = FindLocked(fg);
    // Null when no live queue stands behind the foreground window; the key tables are still
    // updated below.
    ThreadQueue* fq = fw && fw->queue && fw->queue->alive ? fw->queue.get() : nullptr;
    // Keys released while a window of Qt's own (a file dialog) or another
    // program had the keyboard never came here: the event says what is held.
    if (in.haveModifiers) SyncModifiersLocked(d, fq, in.modifiers, GenericModifier(vk));
    // The table keeps each side of a modifier separately, so a generic code is first given a side:
    // Shift counts as left, Control and Alt go by the extended flag.
    UINT lr = vk;
    if (vk == VK_SHIFT) lr = VK_LSHIFT;
    if (vk == VK_CONTROL) lr = in.extended ? VK_RCONTROL : VK_LCONTROL;
    if (vk == VK_MENU) lr = in.extended ? VK_RMENU : VK_LMENU;
    // A first press of a key recorded down: its release went elsewhere.
    if (in.down && in.haveRepeat && !in.autoRepeat && (d.asyncKeys[lr] & 0x80))
        ChangeHeldKeyLocked(d, fq, static_cast<BYTE>(lr), false);
    // Read before the key is recorded below, or a first press would look like a repeat in bit 30.
    bool prevDown = (d.asyncKeys[lr] & 0x80) != 0;
    // Follows the toggle rule of ChangeHeldKeyLocked but leaves the thread's key state alone; that
    // change travels with the message in keyChange.
    auto setKey = [&](UINT k, bool down) {
        if (down && !(d.asyncKeys[k] & 0x80)) d.asyncKeys[k] ^= 0x01;
        d.asyncKeys[k] = static_cast<BYTE>(down ? (d.asyncKeys[k] | 0x80) : (d.asyncKeys[k] & ~0x80));
    };
    setKey(lr, in.down);
    if (lr != vk)
        setKey(vk, (d.asyncKeys[vk == VK_SHIFT     ? VK_LSHIFT
                                : vk == VK_CONTROL ? VK_LCONTROL
                                                   : VK_LMENU] |
                    d.asyncKeys[vk == VK_SHIFT     ? VK_RSHIFT
                                : vk == VK_CONTROL ? VK_RCONTROL
                                                   : VK_RMENU]) &
                       0x80);
    // Read after the key was recorded, so pressing Alt already counts as Alt down and releasing it
    // as Alt up.
    bool alt = d.asyncKeys[VK_MENU] & 0x80;
    bool ctrl = d.asyncKeys[VK_CONTROL] & 0x80;

    if (!fq) return;
    HWND focus = fw->queue->focus && FindLocked(fw->queue->focus) ? fw->queue->focus : nullptr;
    target = focus ? focus : fg;
    // Alt's own release is a system key, as the keys pressed while it was down
    bool sys = (alt && !ctrl) || (vk == VK_MENU && !in.down && !ctrl) || vk == VK_F10 || !focus;
    // With Ctrl and Alt both down the key stays an ordinary one, while F10 or a missing focus
    // window makes it a system key.
    UINT msg = in.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    UINT scan = ScanCodeForKey(vk);
    bool extended = in.extended || IsExtendedKey(vk);
    // The first press of A, scan code 30, gives 0x001E0001 and its release 0xC01E0001. The repeat
    // count is fixed at 1.
    DWORD lParam = 1u | (scan << 16) | (extended ? (1u << 24) : 0u) | (alt ? (1u << 29) : 0u) |
                   ((prevDown || !in.down) ? (1u << 30) : 0u) | (in.down ? 0u : (1u << 31));
    QueuedMessage m;
    m.msg = MSG{target, msg, vk, static_cast<LPARAM>(lParam), Now(), d.cursor};
    m.keyChange = lr | (in.down ? 0x100u : 0u);
    // Text from the event is preferred, but with Ctrl down CharsForKey decides, so Ctrl+C gives 3
    // whatever the event carries.
    if (in.down && IsCharacterKey(vk))
        m.chars = (in.haveText && !in.text.empty() && !ctrl) ? in.text : CharsForKey(vk, d.asyncKeys);
    PostLocked(*fw->queue, std::move(m), true);
}

// Picks the window to activate once `leaving` goes: the owner if it is usable, else the first
// usable one in top-level order, else null. Windows of other threads do not qualify.
HWND NextActiveWindowLocked(HWND leaving, HWND owner) {
    const DWORD tid = GetCurrentThreadId();
    auto usable = [&](HWND h) {
        Window* w = FindLocked(h);
        return w && h != leaving && w->tid == tid && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) &&
               !(w->style & WS_CHILD) && !(w->exStyle & WS_EX_NOACTIVATE) && !w->messageOnly &&
               !(w->style & WS_MINIMIZE);
    };
    if (owner && usable(owner)) return owner;
    for (HWND h : D().topLevels) {
        if (!usable(h)) continue;
        // not a window the leaving one owns (it goes with it)
        bool ownedByLeaving = false;
        int guard = 0;
        // Follows the whole owner chain, so a dialog owned by a dialog of the leaving window is
        // passed over as well.
        for (Window* w = FindLocked(h); w && w->owner && guard < 32; w = FindLocked(w->owner), ++guard)
            if (w->owner == leaving) ownedByLeaving = true;
        if (!ownedByLeaving) return h;
    }
    return nullptr;
}

// The window just selects whose queue gets the changes. If it is gone, the async table is still
// corrected and no thread's key state follows.
void SyncHeldModifiers(HWND hwnd, const HeldModifiers& held) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    ThreadQueue* q = w && w->queue && w->queue->alive ? w->queue.get() : nullptr;
    SyncModifiersLocked(D(), q, held, 0);
}

} // namespace vek::user::detail

using namespace vek::user::detail;

// ---- focus and activation ----
HWND SetFocus(HWND hwnd) {
    // Works on the calling thread's windows alone: activates the top-level window if needed,
    // switches the focus, then tells the loser and the winner. Returns the previous focus window,
    // or null.
    auto q = CurrentQueue();
    if (hwnd) {
        HWND top;
        {
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            if (w->tid != q->tid) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            top = TopLevelOfLocked(hwnd);
            Window* tw = FindLocked(top);
            // A message-only window cannot take the focus; the current one is returned unchanged.
            if (tw && tw->messageOnly) return q->focus;
        }
        bool activate;
        {
            auto lock = LockUser();
            activate = q->active != top;
        }
        if (activate) ActivateWindow(top, WA_ACTIVE);
    }
    HWND old;
    {
        auto lock = LockUser();
        // Read after the activation, whose handlers may have moved the focus themselves.
        old = q->focus;
        if (old && !FindLocked(old)) old = nullptr;
        if (old == hwnd) return old;
        // Set before WM_KILLFOCUS goes out, so a handler asking GetFocus already sees the new
        // window.
        q->focus = hwnd;
    }
    if (old)
        SendInternal(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0, SMTO_NORMAL, INFINITE, nullptr,
                     nullptr);
    bool still;
    {
        auto lock = LockUser();
        // The WM_KILLFOCUS handler may have moved the focus on or destroyed hwnd; WM_SETFOCUS to
        // it would then be false.
        still = hwnd && q->focus == hwnd && FindLocked(hwnd);
    }
    if (still) {
        if (NativeBackend* n = Native(); n && HasNative(hwnd)) n->SetFocus(hwnd);
        SendInternal(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0, SMTO_NORMAL, INFINITE, nullptr,
                     nullptr);
    }
    return old;
}

HWND GetFocus() {
    auto q = CurrentQueue();
    auto lock = LockUser();
    return (q->focus && FindLocked(q->focus)) ? q->focus : nullptr;
}

HWND GetActiveWindow() {
    auto q = CurrentQueue();
    auto lock = LockUser();
    return (q->active && FindLocked(q->active)) ? q->active : nullptr;
}

HWND SetActiveWindow(HWND hwnd) {
    auto q = CurrentQueue();
    HWND old;
    {
        auto lock = LockUser();
        old = q->active;
        if (hwnd) {
            Window* w = FindLocked(hwnd);
            if (!w || w->tid != q->tid) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            // A child stands for its top-level window, as activation applies to top-level windows.
            hwnd = TopLevelOfLocked(hwnd);
        }
    }
    ActivateWindow(hwnd, WA_ACTIVE);
    return old;
}

HWND GetForegroundWindow() {
    auto lock = LockUser();
    HWND fg = D().foreground;
    return (fg && FindLocked(fg)) ? fg : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
    HWND top;
    {
        auto lock = LockUser();
        if (!FindLocked(hwnd)) {
            SetLastError(IsRemoteWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        top = TopLevelOfLocked(hwnd);
    }
    bool ok = false;
    // Activation changes the owner's queue, so it runs on the owner's thread; ok tells whether it
    // ran.
    RunOnOwner(
        top,
        [top] {
            ActivateWindow(top, WA_ACTIVE);
            return LRESULT(0);
        },
        &ok);
    // ActivateWindow returns early when the window is already active in its own thread, though
    // another thread's window may hold the foreground. Setting it here covers that case.
    if (ok) {
        auto lock = LockUser();
        if (FindLocked(top)) D().foreground = top;
    }
    return ok ? TRUE : FALSE;
}

BOOL AttachThreadInput(DWORD, DWORD, BOOL) {
    return TRUE;
}

// ---- capture ----
HWND SetCapture(HWND hwnd) {
    DWORD me = GetCurrentThreadId();
    HWND old = nullptr;
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w || w->tid != me) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        Desktop& d = D();
        // When another thread held the capture, old stays null, and that window is neither
        // returned nor notified from here.
        if (d.captureTid == me) old = d.capture;
        d.capture = hwnd;
        d.captureTid = me;
    }
    if (old == hwnd) return old;
    if (NativeBackend* n = Native()) {
        // The old native window lets go before the new one grabs.
        if (old && HasNative(old)) n->SetCapture(old, false);
        if (HasNative(hwnd)) n->SetCapture(hwnd, true);
    }
    if (old && IsWindow(old))
        SendInternal(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd), SMTO_NORMAL, INFINITE,
                     nullptr, nullptr);
    return old;
}

BOOL ReleaseCapture() {
    HWND old = nullptr;
    {
        auto lock = LockUser();
        Desktop& d = D();
        if (d.captureTid != GetCurrentThreadId()) return TRUE;
        old = d.capture;
        // Cleared before WM_CAPTURECHANGED is sent, so a handler that calls ReleaseCapture finds
        // nothing to release and does not loop.
        d.capture = nullptr;
        d.captureTid = 0;
    }
    if (old) {
        if (NativeBackend* n = Native(); n && HasNative(old)) n->SetCapture(old, false);
        SendInternal(old, WM_CAPTURECHANGED, 0, 0, SMTO_NORMAL, INFINITE, nullptr, nullptr);
    }
    return TRUE;
}

HWND GetCapture() {
    auto lock = LockUser();
    Desktop& d = D();
    // A capture held by another thread reads as null.
    return (d.captureTid == GetCurrentThreadId() && FindLocked(d.capture)) ? d.capture : nullptr;
}

// ---- cursor ----
BOOL GetCursorPos(LPPOINT point) {
    if (!point) return FALSE;
    // The back end's position comes first; the last routed point is the fallback when it has none.
    if (NativeBackend* n = Native(); n && n->CursorPos(*point)) return TRUE;
    auto lock = LockUser();
    *point = D().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    {
        auto lock = LockUser();
        D().cursor = POINT{x, y};
    }
    if (NativeBackend* n = Native()) n->SetCursorPos(POINT{x, y});
    return TRUE;
}

// The cursor shows while the count is 0 or more, and the back end hears just of crossings: 0 to -1
// hides it, -1 to -2 tells it nothing.
int ShowCursor(BOOL show) {
    int count;
    bool changed;
    {
        auto lock = LockUser();
        int before = D().cursorCount;
        count = D().cursorCount += show ? 1 : -1;
        changed = (before >= 0) != (count >= 0);
    }
    if (changed)
        if (NativeBackend* n = Native()) n->CursorVisibility(count >= 0);
    return count;
}

// Each queue holds one tracking request, so a request for another window replaces it, while one
// for the same window adds its flags.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
    if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto q = CurrentQueue();
    auto lock = LockUser();
    TrackState& t = q->track;
    if (track->dwFlags & TME_QUERY) {
        track->dwFlags = t.hwnd ? t.flags : 0;
        track->hwndTrack = t.hwnd;
        track->dwHoverTime = t.hoverTime;
        return TRUE;
    }
    Window* w = FindLocked(track->hwndTrack);
    if (!w || w->tid != q->tid) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    DWORD kinds = track->dwFlags & (TME_HOVER | TME_LEAVE);
    if (track->dwFlags & TME_CANCEL) {
        if (t.hwnd == track->hwndTrack) {
            t.flags &= ~kinds;
            // Cancelling hover alone leaves leave tracking in place; the record is reset once
            // neither is left.
            if (!(t.flags & (TME_HOVER | TME_LEAVE))) t = TrackState{};
        }
        return TRUE;
    }
    if (t.hwnd != track->hwndTrack) t = TrackState{};
    t.hwnd = track->hwndTrack;
    t.flags |= kinds | (track->dwFlags & TME_NONCLIENT);
    if (kinds & TME_HOVER) {
        // The default is resolved here, so a later TME_QUERY reports 400 instead of HOVER_DEFAULT.
        t.hoverTime = track->dwHoverTime == HOVER_DEFAULT ? kHoverDefault : track->dwHoverTime;
        t.hoverStart = Now();
        t.hoverPoint = D().cursor;
        WakeQueueLocked(*q, 0);
    }
    // Leave tracking of a window the mouse is not over ends at once.
    Desktop& d = D();
    bool over = d.mouseWindow == t.hwnd && d.mouseNonClient == ((t.flags & TME_NONCLIENT) != 0);
    if ((kinds & TME_LEAVE) && !over) {
        QueuedMessage m;
        m.msg = MSG{t.hwnd, static_cast<UINT>((t.flags & TME_NONCLIENT) ? WM_NCMOUSELEAVE : WM_MOUSELEAVE),
                    0,      0,
                    Now(),  d.cursor};
        // Reset after the message is built, since building it reads the window and flags from t.
        t = TrackState{};
        PostLocked(*q, std::move(m), false);
    }
    return TRUE;
}

// Shows the keys as of the input this thread has processed, not as they are now. A key held and
// toggled, 0x81, gives 0xFF81, negative as callers test for.
SHORT GetKeyState(int vk) {
    auto q = CurrentQueue();
    auto lock = LockUser();
    BYTE s = q->keyState[vk & 0xFF];
    return static_cast<SHORT>(((s & 0x80) ? 0xFF80 : 0) | (s & 0x01));
}

// Just the held bit is reported; the low bit stays 0.
SHORT GetAsyncKeyState(int vk) {
    auto lock = LockUser();
    return (D().asyncKeys[vk & 0xFF] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

BOOL GetKeyboardState(PBYTE state) {
    if (!state) return FALSE;
    auto q = CurrentQueue();
    auto lock = LockUser();
    // The caller's buffer must hold 256 bytes.
    std::memcpy(state, q->keyState, 256);
    return TRUE;
}

UINT GetDoubleClickTime() {
    return 500;
}

// ---- synthetic input ----
namespace vek::user {

void SendMouseMove(POINT screen) {
    MouseInput in;
    in.kind = MouseInput::Move;
    in.screen = screen;
    RouteMouse(in);
}

// The async key state has changed by the time this returns, though the message may still wait in
// the queue.
void SendMouseButton(POINT screen, UINT button, bool down) {
    MouseInput in;
    in.kind = down ? MouseInput::Down : MouseInput::Up;
    in.button = button;
    in.screen = screen;
    RouteMouse(in);
}

void SendMouseWheel(POINT screen, int delta, bool horizontal) {
    MouseInput in;
    in.kind = horizontal ? MouseInput::HWheel : MouseInput::Wheel;
    in.delta = delta;
    in.screen = screen;
    RouteMouse(in);
}

// Gives no text, so RouteKey takes the characters from the US layout.
void SendKey(UINT vk, bool down) {
    KeyInput in;
    in.vk = vk;
    in.down = down;
    RouteKey(in);
}

void SendKeyText(UINT vk, bool down, const std::wstring& text) {
    KeyInput in;
    in.vk = vk;
    in.down = down;
    // Empty text counts as none: RouteKey then falls back to CharsForKey.
    in.haveText = true;
    in.text = text;
    RouteKey(in);
}

} // namespace vek::user
