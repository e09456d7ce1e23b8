// Default message processing, including the move and size loop that the
// caption and border hit-test codes start.

#include "platform/core/Thread.h"
#include "platform/user/UserInternal.h"

#include <algorithm>
#include <cstring>

namespace vek::user::detail {
namespace {

// Minimised is tested first, so it wins over maximised when both could apply. WM_WINDOWPOSCHANGED
// passes the result as the wParam of WM_SIZE.
UINT SizeTypeOf(HWND hwnd) {
    if (IsIconic(hwnd)) return SIZE_MINIMIZED;
    if (IsZoomed(hwnd)) return SIZE_MAXIMIZED;
    return SIZE_RESTORED;
}

// Alt went down and no other key since: its release gives the keyboard to
// the menu bar. GUI thread state, like the keys that set it.
thread_local bool t_altAlone = false;

// Gives null for a window without WS_CHILD even if its parent field is set, so messages handed
// upwards stop at the top-level window. The lock is gone by the time the caller uses the handle,
// so the parent may have been destroyed since.
HWND ParentOf(HWND hwnd) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    return (w && (w->style & WS_CHILD)) ? w->parent : nullptr;
}

// The modal loop of a move (SC_MOVE) or size (SC_SIZE) by the mouse: follows
// the mouse until the button goes up, with WM_MOVING/WM_SIZING letting the
// window adjust each proposed rectangle; Escape puts the window back.
void MoveSizeLoop(HWND hwnd, WPARAM command, POINT start) {
    const bool moving = (command & 0xFFF0) == SC_MOVE;
    // A size command carries its WMSZ_ edge in the low four bits: SC_SIZE | 8 drags the bottom
    // right corner. Plain SC_SIZE gives 0, which names no edge, so the next test returns.
    int edge = static_cast<int>(command & 0x0F);
    if (!moving && (edge < WMSZ_LEFT || edge > WMSZ_BOTTOMRIGHT)) return;
    if (moving && IsZoomed(hwnd)) return; // a maximised window stays where it is
    if (NativeBackend* n = Native()) {
        // The backend expects a hit-test code, so the edge is turned back into one:
        // WMSZ_BOTTOMRIGHT (8) - 1 + 10 = 17, HTBOTTOMRIGHT. If it accepts, the loop below never
        // starts and no WM_ENTERSIZEMOVE is sent from here.
        if (HasNative(hwnd) && n->StartSystemMove(hwnd, moving ? HTCAPTION : edge - WMSZ_LEFT + HTLEFT))
            return;
    }
    RECT original;
    HWND parent = nullptr;
    if (!GetWindowRect(hwnd, &original)) return;
    parent = ParentOf(hwnd);
    MINMAXINFO mmi{};
    // The limits are read once, before the drag, and hold until it ends. A move leaves mmi zeroed,
    // which does no harm because only the sizing branch reads it.
    if (!moving) ComputeMinMax(hwnd, mmi);
    // The capture brings mouse moves here even when the pointer leaves the window, and it also
    // serves as the loop's running flag: losing it ends the drag.
    SetCapture(hwnd);
    SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    // Takes the rectangle by value, so that mapping it to the parent does not alter the caller's
    // copy; last and original must stay in screen coordinates.
    auto place = [&](RECT r) {
        // screen to the parent's client coordinates
        if (parent) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        // A move passes SWP_NOSIZE, so WM_WINDOWPOSCHANGING below leaves the size alone and a
        // WM_MOVING handler can change only the position.
        SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | (moving ? SWP_NOSIZE : 0));
    };
    MSG msg;
    bool restore = false, released = false;
    RECT last = original;
    for (;;) {
        // Tested before GetMessageW, which blocks: a handler dispatched on the previous pass may
        // have released the capture (WM_CANCELMODE does so) or destroyed the window.
        if (GetCapture() != hwnd || !IsWindow(hwnd)) break;
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // GetMessageW has already taken WM_QUIT off the queue. Without posting it again the
            // thread's main loop would never see it and would go on running.
            PostQuitMessage(static_cast<int>(msg.wParam)); // the quit is for the outer loop
            break;
        }
        if (got < 0) break;
        UINT m = msg.message;
        if (m == WM_MOUSEMOVE || m == WM_NCMOUSEMOVE) {
            // Offsets count from the press point and are applied to the original rectangle, not to
            // the last one, so adjustments made by the window do not add up. With start (100,100)
            // and the mouse at (130,90), dx is 30 and dy is -10.
            int dx = msg.pt.x - start.x, dy = msg.pt.y - start.y;
            RECT r = original;
            if (moving) {
                OffsetRect(&r, dx, dy);
                SendMessageW(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
            } else {
                // A corner matches one horizontal and one vertical test, so it moves two sides; a
                // plain edge moves one.
                if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) r.left += dx;
                if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT) r.right += dx;
                if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) r.top += dy;
                if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT)
                    r.bottom += dy;
                // the size limits hold at the dragged edge
                int w = std::clamp<int>(r.right - r.left, mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x);
                int h = std::clamp<int>(r.bottom - r.top, mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y);
                // The side opposite the dragged one stays fixed. With left 100, right 300, a
                // minimum width of 136 and the left edge dragged by 150, left becomes 250, the
                // width of 50 is raised to 136, and left ends at 300 - 136 = 164.
                if (r.left != original.left)
                    r.left = r.right - w;
                else
                    r.right = r.left + w;
                if (r.top != original.top)
                    r.top = r.bottom - h;
                else
                    r.bottom = r.top + h;
                // Sent after the limits are applied, so the window sees a rectangle that meets
                // them and has the last word on it.
                SendMessageW(hwnd, WM_SIZING, static_cast<WPARAM>(edge), reinterpret_cast<LPARAM>(&r));
            }
            // Kept after the window's own adjustments, so the release places exactly what the last
            // mouse move did.
            last = r;
            place(r);
            continue;
        }
        if (m == WM_LBUTTONUP || m == WM_NCLBUTTONUP) {
            released = true;
            break;
        }
        if (m == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
            restore = true;
            break;
        }
        // Enter ends the drag and keeps the current place. Neither restore nor released is set, so
        // nothing is placed again.
        if (m == WM_KEYDOWN && msg.wParam == VK_RETURN) break;
        if (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) continue; // other buttons do nothing meanwhile
        // Paint, timer and the remaining key messages still reach their windows, which keeps the
        // thread's other windows alive during the drag.
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (restore && IsWindow(hwnd)) place(original);
    // The release places the window once more where it stands, so that a
    // window watching its position changes sees the button go up even when
    // the mouse did not move since the last change.
    if (released && IsWindow(hwnd)) place(last);
    // Released only while it is still ours; otherwise this would take the capture from a window
    // that got it during the drag.
    if (GetCapture() == hwnd) ReleaseCapture();
    // Pairs with WM_ENTERSIZEMOVE on each way out of the loop, unless the window is gone.
    if (IsWindow(hwnd)) SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

// Zero means the key has no command, so callers use the result both as the test and as the value
// to send.
UINT AppCommandForKey(WPARAM vk) {
    switch (vk) {
    case VK_BROWSER_BACK:
        return APPCOMMAND_BROWSER_BACKWARD;
    case VK_BROWSER_FORWARD:
        return APPCOMMAND_BROWSER_FORWARD;
    case VK_BROWSER_REFRESH:
        return APPCOMMAND_BROWSER_REFRESH;
    case VK_BROWSER_STOP:
        return APPCOMMAND_BROWSER_STOP;
    case VK_BROWSER_SEARCH:
        return APPCOMMAND_BROWSER_SEARCH;
    case VK_BROWSER_FAVORITES:
        return APPCOMMAND_BROWSER_FAVORITES;
    case VK_BROWSER_HOME:
        return APPCOMMAND_BROWSER_HOME;
    case VK_VOLUME_MUTE:
        return APPCOMMAND_VOLUME_MUTE;
    case VK_VOLUME_DOWN:
        return APPCOMMAND_VOLUME_DOWN;
    case VK_VOLUME_UP:
        return APPCOMMAND_VOLUME_UP;
    case VK_MEDIA_NEXT_TRACK:
        return APPCOMMAND_MEDIA_NEXTTRACK;
    case VK_MEDIA_PREV_TRACK:
        return APPCOMMAND_MEDIA_PREVIOUSTRACK;
    case VK_MEDIA_STOP:
        return APPCOMMAND_MEDIA_STOP;
    case VK_MEDIA_PLAY_PAUSE:
        return APPCOMMAND_MEDIA_PLAY_PAUSE;
    case VK_LAUNCH_MAIL:
        return APPCOMMAND_LAUNCH_MAIL;
    case VK_LAUNCH_MEDIA_SELECT:
        return APPCOMMAND_LAUNCH_MEDIA_SELECT;
    case VK_LAUNCH_APP1:
        return APPCOMMAND_LAUNCH_APP1;
    case VK_LAUNCH_APP2:
        return APPCOMMAND_LAUNCH_APP2;
    default:
        return 0;
    }
}

// GetKeyState is negative while a key is down. The bits have the layout of a mouse message's key
// state: left button and Ctrl give 1 | 8 = 9.
WORD KeyStateBits() {
    WORD bits = 0;
    if (GetKeyState(VK_LBUTTON) < 0) bits |= MK_LBUTTON;
    if (GetKeyState(VK_RBUTTON) < 0) bits |= MK_RBUTTON;
    if (GetKeyState(VK_MBUTTON) < 0) bits |= MK_MBUTTON;
    if (GetKeyState(VK_XBUTTON1) < 0) bits |= MK_XBUTTON1;
    if (GetKeyState(VK_XBUTTON2) < 0) bits |= MK_XBUTTON2;
    if (GetKeyState(VK_SHIFT) < 0) bits |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0) bits |= MK_CONTROL;
    return bits;
}

} // namespace
} // namespace vek::user::detail

using namespace vek::user::detail;

// Many cases answer by sending another message to the same window rather than acting directly: a
// press on the caption becomes WM_SYSCOMMAND, SC_CLOSE becomes WM_CLOSE, and only that destroys
// the window. A window procedure can thus step in at each stage. Cases that need Window fields
// copy them under the lock and leave its scope before sending messages or calling the backend,
// since either may run other code.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // lpszName can hold a resource number instead of a pointer; reading that as a string would
        // crash, so the text is left as it is.
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
            auto lock = LockUser();
            if (Window* w = FindLocked(hwnd)) w->text = cs->lpszName;
        }
        if (NativeBackend* n = Native(); n && HasNative(hwnd)) n->SyncTitle(hwnd);
        // A FALSE here would make window creation fail.
        return TRUE;
    }
    case WM_NCCALCSIZE: {
        DWORD style = 0, exStyle = 0;
        {
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            if (!w) return 0;
            style = w->style;
            exStyle = w->exStyle;
        }
        // With wParam set, lParam points to NCCALCSIZE_PARAMS, whose first rectangle is the
        // proposed window; otherwise it points to a bare RECT. Either way the window rectangle is
        // turned into the client rectangle in place.
        RECT* r =
            wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
        if (!r) return 0;
        // A minimised window gets an empty client area, without any insets.
        if (style & WS_MINIMIZE) {
            r->right = r->left;
            r->bottom = r->top;
            return 0;
        }
        RECT insets{};
        bool caption = false;
        NonClientMetrics(style, exStyle, insets, caption);
        r->left += insets.left;
        r->top += insets.top + MenuBarHeight(hwnd);
        r->right -= insets.right;
        r->bottom -= insets.bottom;
        // A window smaller than its borders must not get a negative client size. With left 100,
        // right 110 and insets of 8, the sides become 108 and 102, and right is set back to 108.
        if (r->right < r->left) r->right = r->left;
        if (r->bottom < r->top) r->bottom = r->top;
        return 0;
    }
    case WM_NCHITTEST:
        // The macros keep the sign, which matters on monitors left of or above the primary one,
        // where screen coordinates are negative.
        return DefaultNcHitTest(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    // Only the caption, the menu bar and the sizing borders act on the press. The close, minimise
    // and maximise buttons act on release, in WM_NCLBUTTONUP.
    case WM_NCLBUTTONDOWN: {
        int hit = static_cast<int>(wParam);
        if (hit == HTCAPTION) return SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
        if (hit == HTMENU) {
            if (MenuBarProvider* bar = MenuBar())
                bar->Click(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        }
        // Border hit codes and WMSZ_ edges run in the same order, so a shift converts them:
        // HTRIGHT is 11 - 10 + 1 = 2, WMSZ_RIGHT.
        if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT)
            return SendMessageW(hwnd, WM_SYSCOMMAND, SC_SIZE | static_cast<WPARAM>(hit - HTLEFT + WMSZ_LEFT),
                                lParam);
        return 0;
    }
    case WM_NCLBUTTONUP: {
        int hit = static_cast<int>(wParam);
        if (hit == HTCLOSE) return SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
        if (hit == HTMINBUTTON) return SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, lParam);
        if (hit == HTMAXBUTTON)
            return SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
        return 0;
    }
    case WM_NCLBUTTONDBLCLK:
        if (wParam == HTCAPTION && (GetWindowLongW(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX))
            return SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits carry extra data, such as the edge of a size, and must be masked off
        // before comparing: 0xF012 from a caption press is SC_MOVE.
        switch (wParam & 0xFFF0) {
        case SC_MOVE:
        case SC_SIZE: {
            POINT start{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // A zero lParam carries no press point, so the drag is measured from where the cursor
            // is now.
            if (lParam == 0) GetCursorPos(&start);
            MoveSizeLoop(hwnd, wParam, start);
            return 0;
        }
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            return 0;
        case SC_MAXIMIZE:
            ShowWindow(hwnd, SW_MAXIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            return 0;
        case SC_CLOSE:
            SendMessageW(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case SC_KEYMENU: {
            // Without a letter: Alt or F10 alone selects the bar's first item
            MenuBarProvider* bar = MenuBar();
            if (lParam == 0 && bar && MenuBarHeight(hwnd) > 0) bar->Navigate(hwnd);
            return 0;
        }
        default:
            return 0;
        }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_WINDOWPOSCHANGING: {
        auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
        // With SWP_NOSIZE, cx and cy have no meaning and must not be clamped.
        if (!wp || (wp->flags & SWP_NOSIZE)) return 0;
        DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
        // The limits hold for windows with a sizing border and for overlapped ones; a popup or
        // child without that border may take any size. Minimised and maximised windows are exempt
        // as well, as their size comes from their state.
        if ((style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD))) {
            if (style & WS_MINIMIZE) return 0;
            MINMAXINFO mmi{};
            ComputeMinMax(hwnd, mmi);
            if (!(style & WS_MAXIMIZE)) {
                wp->cx = std::clamp<int>(wp->cx, mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x);
                wp->cy = std::clamp<int>(wp->cy, mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y);
            }
        }
        return 0;
    }
    case WM_WINDOWPOSCHANGED: {
        auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
        if (!wp) return 0;
        RECT client{};
        POINT origin{};
        {
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            if (!w) return 0;
            client = w->client;
            // The client rectangle is relative to the window's own, so a window at left 100 with
            // client left 8 has its client origin at 108.
            origin = POINT{w->rect.left + w->client.left, w->rect.top + w->client.top};
        }
        if (!(wp->flags & SWP_NOCLIENTMOVE)) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
        // A state change sends WM_SIZE even if the client size is the same, because the receiver
        // also needs the new SIZE_ code. The sizes were copied earlier, as the WM_MOVE handler may
        // have changed the window.
        if (!(wp->flags & SWP_NOCLIENTSIZE) || (wp->flags & SWP_STATECHANGED))
            SendMessageW(hwnd, WM_SIZE, SizeTypeOf(hwnd),
                         MAKELPARAM(client.right - client.left, client.bottom - client.top));
        return 0;
    }
    case WM_SETTEXT: {
        {
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            if (!w) return FALSE;
            auto text = reinterpret_cast<LPCWSTR>(lParam);
            // A null text clears the title.
            w->text = text ? text : L"";
        }
        if (NativeBackend* n = Native(); n && HasNative(hwnd)) n->SyncTitle(hwnd);
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buf = reinterpret_cast<LPWSTR>(lParam);
        // A zero count must stop here, since wParam - 1 would wrap round to a huge length.
        if (!buf || wParam == 0) return 0;
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) return 0;
        // The count includes the terminator: "Hello" with a count of 4 copies "Hel" and returns 3.
        size_t n = std::min(w->text.size(), static_cast<size_t>(wParam - 1));
        std::wmemcpy(buf, w->text.data(), n);
        buf[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The pair does no drawing of its own, but it validates the update region; without it
        // WM_PAINT would keep coming.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        PaintDCProvider* p = PaintProvider();
        HBRUSH brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND));
        // Zero tells the sender that the background still has to be erased.
        if (!p || !brush || !wParam) return 0;
        return p->EraseBackground(hwnd, reinterpret_cast<HDC>(wParam), brush) ? 1 : 0;
    }
    case WM_SETCURSOR: {
        // a child asks its parent first
        if (HWND parent = ParentOf(hwnd))
            if (SendMessageW(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
        // The low word is a hit-test code that can be negative, hence the cast to short.
        if (static_cast<short>(LOWORD(lParam)) == HTCLIENT) {
            if (auto cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrW(hwnd, GCLP_HCURSOR))) {
                SetCursor(cursor);
                return TRUE;
            }
        }
        return FALSE;
    }
    case WM_MOUSEACTIVATE: {
        if (HWND parent = ParentOf(hwnd)) {
            // The parent's nonzero answer wins, so a parent can refuse activation for a click on
            // its child.
            LRESULT r = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam);
            if (r) return r;
        }
        return MA_ACTIVATE;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hwnd)) SetFocus(hwnd);
        return 0;
    case WM_NCACTIVATE:
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN:
        return TRUE;
    case WM_CANCELMODE:
        // This also ends a running MoveSizeLoop, which checks the capture on its next pass.
        if (GetCapture() == hwnd) ReleaseCapture();
        return 0;
    case WM_KEYDOWN:
        t_altAlone = false;
        if (UINT cmd = AppCommandForKey(wParam))
            SendMessageW(hwnd, WM_APPCOMMAND, reinterpret_cast<WPARAM>(hwnd),
                         MAKELPARAM(KeyStateBits(), cmd | FAPPCOMMAND_KEY));
        return 0;
    case WM_KEYUP:
        // An lParam of -1 says that the keyboard asked for the menu, so there is no mouse point.
        if (wParam == VK_APPS)
            SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), static_cast<LPARAM>(-1));
        return 0;
    case WM_SYSKEYDOWN:
        // a repeat of Alt held down keeps it alone; any other key ends that
        if (wParam == VK_MENU) {
            // Alt down sets the flag, F clears it, and a repeat of Alt after that must not set it
            // again, or releasing Alt after Alt+F would open the menu bar.
            if (!(HIWORD(lParam) & KF_REPEAT)) t_altAlone = true;
        } else {
            t_altAlone = false;
        }
        if (wParam == VK_F4 && (HIWORD(lParam) & KF_ALTDOWN)) {
            // Posted rather than sent, so this key message is finished before the window starts to
            // close.
            if (HWND top = GetAncestor(hwnd, GA_ROOT)) PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        }
        if (wParam == VK_F10 && GetKeyState(VK_SHIFT) < 0) {
            SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), static_cast<LPARAM>(-1));
            return 0;
        }
        if (UINT cmd = AppCommandForKey(wParam))
            SendMessageW(hwnd, WM_APPCOMMAND, reinterpret_cast<WPARAM>(hwnd),
                         MAKELPARAM(KeyStateBits(), cmd | FAPPCOMMAND_KEY));
        return 0;
    case WM_SYSKEYUP: {
        // Read before the flag is cleared below. F10 does not depend on the flag, but counts only
        // without Shift and Ctrl.
        const bool altAlone = wParam == VK_MENU && t_altAlone;
        const bool f10 = wParam == VK_F10 && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0;
        t_altAlone = false;
        if (altAlone || f10) {
            if (HWND top = GetAncestor(hwnd, GA_ROOT)) SendMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
        }
        return 0;
    }
    case WM_SYSCHAR: {
        // Alt with an item's underlined letter opens that item of the top-level window's bar
        HWND top = GetAncestor(hwnd, GA_ROOT);
        MenuBarProvider* bar = MenuBar();
        if (top && bar && MenuBarHeight(top) > 0) bar->Key(top, static_cast<WCHAR>(wParam));
        return 0;
    }
    case WM_RBUTTONUP: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // WM_RBUTTONUP has client coordinates and WM_CONTEXTMENU takes screen ones. WM_NCRBUTTONUP
        // already has screen coordinates and passes its lParam unchanged.
        ClientToScreen(hwnd, &pt);
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(pt.x, pt.y));
        return 0;
    }
    case WM_NCRBUTTONUP:
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), lParam);
        return 0;
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_APPCOMMAND:
        // passed up to the parent
        if (HWND parent = ParentOf(hwnd)) return SendMessageW(parent, msg, wParam, lParam);
        return 0;
    case WM_XBUTTONUP:
    case WM_NCXBUTTONUP: {
        UINT cmd = HIWORD(wParam) == XBUTTON1   ? APPCOMMAND_BROWSER_BACKWARD
                   : HIWORD(wParam) == XBUTTON2 ? APPCOMMAND_BROWSER_FORWARD
                                                : 0;
        if (cmd)
            SendMessageW(
                hwnd, WM_APPCOMMAND, reinterpret_cast<WPARAM>(hwnd),
                MAKELPARAM(msg == WM_XBUTTONUP ? LOWORD(wParam) : KeyStateBits(), cmd | FAPPCOMMAND_MOUSE));
        return TRUE;
    }
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
    case WM_NCXBUTTONDOWN:
    case WM_NCXBUTTONDBLCLK:
        return TRUE;
    default:
        return 0;
    }
}
