// Window geometry and state: rectangles and coordinate mapping, SetWindowPos
// with its messages, show states and placement, enabling, size limits, the
// non-client frame, invalidation and the paint cycle.

#include "platform/core/Thread.h"
#include "platform/user/UserInternal.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace vek::user::detail {
namespace {

// Both pointers stay null until a setter stores one. Each reader loads the pointer once into a
// local and tests that local, so a store from another thread cannot slip in between the test and
// the call.
std::atomic<PaintDCProvider*> g_paintProvider{nullptr}; // set by the drawing layer at start
std::atomic<MenuBarProvider*> g_menuBar{nullptr};       // set by the control layer at start

constexpr int kFrame = 8; // sizing frame: SM_CXFRAME + SM_CXPADDEDBORDER
constexpr int kDlgFrame = 3;
constexpr int kBorder = 1;
constexpr int kCaption = 23;
constexpr int kSmallCaption = 17;
constexpr int kEdge = 2;

// A sizing border counts unless WS_DLGFRAME is set without WS_BORDER. WS_THICKFRAME with the full
// WS_CAPTION pair passes, while WS_THICKFRAME with WS_DLGFRAME alone does not. Callers ask the
// three frame tests in the order thick, dialog, thin, and the first yes decides the width.
bool HasThickFrame(DWORD style) {
    return (style & WS_THICKFRAME) && !((style & (WS_DLGFRAME | WS_BORDER)) == WS_DLGFRAME);
}
// A captioned window without WS_THICKFRAME lands here, because WS_CAPTION includes the WS_DLGFRAME
// bit.
bool HasDlgFrame(DWORD style, DWORD exStyle) {
    return (exStyle & WS_EX_DLGMODALFRAME) || ((style & WS_DLGFRAME) && !(style & WS_THICKFRAME));
}
// A window that is neither child nor popup is an overlapped one and gets the thin border even if
// WS_BORDER is missing.
bool HasThinFrame(DWORD style) {
    return (style & WS_BORDER) || !(style & (WS_CHILD | WS_POPUP));
}

// The stored client rectangle is relative to the window's own top left corner. This moves it to
// 0,0, which is the coordinate system update rectangles are kept in.
RECT WholeClientLocked(const Window& w) {
    return RECT{0, 0, w.client.right - w.client.left, w.client.bottom - w.client.top};
}

// The caller holds the user lock. Raising the validation count is what tells
// AfterPaintMessageLocked that the procedure dealt with its paint request, and leaving the queue's
// dirty list stops further paint requests until something is invalidated again.
void ClearUpdateLocked(Window& w) {
    ++w.validations;
    w.update = RECT{};
    w.erase = false;
    w.internalPaint = false;
    if (w.queue) std::erase(w.queue->dirty, w.handle);
}

// The rectangle (parent coordinates) a maximised window takes.
RECT MaximizedRect(HWND hwnd) {
    MINMAXINFO mmi{};
    // This sends WM_GETMINMAXINFO to the window, so it runs before the lock below is taken. If the
    // window is gone, mmi keeps the zeros it was given above.
    ComputeMinMax(hwnd, mmi);
    RECT work{};
    HMONITOR mon = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi{sizeof mi, {}, {}, 0};
    if (GetMonitorInfoW(mon, &mi)) work = mi.rcWork;
    // The position is relative to the work area. With a work area of 0,0 to 1920,1040 and a frame
    // of 8, the defaults are position -8,-8 and size 1936 by 1056, giving -8,-8 to 1928,1048: the
    // frame hangs outside and the inside fills the work area.
    RECT r{work.left + mmi.ptMaxPosition.x, work.top + mmi.ptMaxPosition.y, 0, 0};
    r.right = r.left + mmi.ptMaxSize.x;
    r.bottom = r.top + mmi.ptMaxSize.y;
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (w && w->parent) {
        // a maximised child fills its parent's client area
        Window* p = FindLocked(w->parent);
        if (p) {
            // The child's frame and caption are pushed outside the parent's client area, so the
            // child's own client covers it exactly. A sizable, captioned child in a 400 by 300
            // client gets -8,-31 to 408,308. The size obtained from WM_GETMINMAXINFO is not used
            // in this case.
            RECT insets{};
            bool caption = false;
            NonClientMetrics(w->style, w->exStyle, insets, caption);
            RECT pc = WholeClientLocked(*p);
            r = RECT{pc.left - insets.left, pc.top - insets.top, pc.right + insets.right,
                     pc.bottom + insets.bottom};
        }
    }
    return r;
}

// Workspace coordinates (placement) differ from screen coordinates by the
// offset of the monitor's work area.
POINT WorkspaceOffset(HWND hwnd) {
    HMONITOR mon = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi{sizeof mi, {}, {}, 0};
    if (!GetMonitorInfoW(mon, &mi)) return POINT{};
    // With a 40 pixel bar docked at the top of the monitor this gives 0,40. A bar at the bottom
    // leaves the offset at 0,0, since only the top left corners are compared.
    return POINT{mi.rcWork.left - mi.rcMonitor.left, mi.rcWork.top - mi.rcMonitor.top};
}

// A window coming into view shows its visible children as well: each gets its
// whole client area to paint, whatever happened to it while it was hidden (a
// child sized after its picture was set, moved without redrawing, has nothing
// else that asks for a paint).
void InvalidateVisibleChildrenLocked(const Window& w) {
    for (HWND c : w.children) {
        Window* cw = FindLocked(c);
        // A hidden child ends the descent on its branch, since nothing below it can be seen. Its
        // subtree is invalidated when that child is itself shown.
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        SetUpdateLocked(*cw, nullptr, true);
        InvalidateVisibleChildrenLocked(*cw);
    }
}

// The work goes in stages: read the state and normalise the flags under the lock, let the window
// procedure adjust the request with the lock released, store the result under the lock, then tell
// the native backend and send WM_WINDOWPOSCHANGED. The procedure can destroy the window during a
// message, so the Window pointer is never carried from one stage to the next but looked up again
// by handle.
BOOL DoSetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    RECT oldRect, oldClient;
    bool wasVisible;
    bool topLevel;
    HWND parent = nullptr;
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        oldRect = w->rect;
        oldClient = w->client;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        topLevel = !w->parent;
        parent = w->parent;
        // A show or hide that changes nothing is dropped here. From this point the two flags stand
        // for a real transition, and invalidation, native visibility and activation below depend
        // on that.
        if (wasVisible) flags &= ~SWP_SHOWWINDOW;
        if (!wasVisible) flags &= ~SWP_HIDEWINDOW;
        if ((flags & SWP_SHOWWINDOW) && (flags & SWP_HIDEWINDOW)) flags &= ~SWP_HIDEWINDOW;
        if (cx < 0) cx = 0;
        if (cy < 0) cy = 0;
        // Asking for the size the window already has becomes SWP_NOSIZE, which also skips
        // WM_NCCALCSIZE below unless SWP_FRAMECHANGED is set. The position gets the same treatment
        // on the next statement.
        if (!(flags & SWP_NOSIZE) && cx == oldRect.right - oldRect.left && cy == oldRect.bottom - oldRect.top)
            flags |= SWP_NOSIZE;
        if (!(flags & SWP_NOMOVE) && x == oldRect.left && y == oldRect.top) flags |= SWP_NOMOVE;
        if (after == hwnd) flags |= SWP_NOZORDER;
        // Only top-level windows have a topmost state, so for a child both special values just
        // mean the top of its siblings.
        if (!topLevel && (after == HWND_TOPMOST || after == HWND_NOTOPMOST)) after = HWND_TOP;
    }
    WINDOWPOS wp{hwnd, after, x, y, cx, cy, flags};
    // The procedure is shown the real position and size even when the caller asked to keep them
    // and passed zeros.
    if (flags & SWP_NOMOVE) {
        wp.x = oldRect.left;
        wp.y = oldRect.top;
    }
    if (flags & SWP_NOSIZE) {
        wp.cx = oldRect.right - oldRect.left;
        wp.cy = oldRect.bottom - oldRect.top;
    }
    if (!(flags & SWP_NOSENDCHANGING))
        SendInternal(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp), SMTO_NORMAL, INFINITE,
                     nullptr, nullptr);
    // The procedure may have rewritten wp while handling WM_WINDOWPOSCHANGING, so the flags are
    // read back and the position, size and insert-after handle are taken from wp from here on, not
    // from the parameters.
    flags = wp.flags;
    RECT newRect = oldRect;
    if (!(flags & SWP_NOMOVE)) OffsetRect(&newRect, wp.x - oldRect.left, wp.y - oldRect.top);
    if (!(flags & SWP_NOSIZE)) {
        // Clamped a second time, because the procedure may have put a negative size into wp after
        // the first clamp.
        newRect.right = newRect.left + std::max(0, wp.cx);
        newRect.bottom = newRect.top + std::max(0, wp.cy);
    }
    RECT newClient = oldClient;
    // The client rectangle is asked for again only if the size or the frame changes. For a pure
    // move the old one stays right, because it is stored relative to the window.
    if (!(flags & SWP_NOSIZE) || (flags & SWP_FRAMECHANGED)) {
        NCCALCSIZE_PARAMS p{};
        // On entry the three rectangles are the new window, the old window and the old client
        // area, all in parent coordinates. On return the first one holds the new client area.
        p.rgrc[0] = newRect;
        p.rgrc[1] = oldRect;
        p.rgrc[2] = RECT{oldRect.left + oldClient.left, oldRect.top + oldClient.top,
                         oldRect.left + oldClient.right, oldRect.top + oldClient.bottom};
        p.lppos = &wp;
        SendInternal(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p), SMTO_NORMAL, INFINITE, nullptr,
                     nullptr);
        // The answer is turned back into window-relative form. For a window at 100,50 whose client
        // area comes back starting at 108,81, the stored client origin is 8,31.
        newClient = RECT{p.rgrc[0].left - newRect.left, p.rgrc[0].top - newRect.top,
                         p.rgrc[0].right - newRect.left, p.rgrc[0].bottom - newRect.top};
        // A window smaller than its frame would give an inverted client rectangle. It is collapsed
        // to zero size instead, since GetWindowSurface casts the width and height to size_t to
        // count pixels.
        if (newClient.right < newClient.left) newClient.right = newClient.left;
        if (newClient.bottom < newClient.top) newClient.bottom = newClient.top;
    }
    bool nowVisible = wasVisible;
    bool hasNative = false;
    bool zChanged = false;
    bool topmostChanged = false;
    // Children are placed relative to the client area: when it moves inside
    // the window (a frame or caption taken away or added), their widgets move.
    std::vector<HWND> movedChildren;
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) return FALSE;
        w->rect = newRect;
        w->client = newClient;
        // The normal rectangle follows the window only while it is neither minimised nor
        // maximised. DoShowWindow sets those style bits before calling here, so the place to
        // restore to survives the change of state.
        if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normalRect = newRect;
        if (!(flags & SWP_NOZORDER) && !w->messageOnly) {
            if (!w->parent && wp.hwndInsertAfter == HWND_TOPMOST) {
                // The flag records a real flip of the topmost bit, so that the backend's style and
                // visibility are synchronised for that reason only when the bit changed.
                topmostChanged = !(w->exStyle & WS_EX_TOPMOST);
                w->exStyle |= WS_EX_TOPMOST;
            } else if (!w->parent && wp.hwndInsertAfter == HWND_NOTOPMOST) {
                topmostChanged = (w->exStyle & WS_EX_TOPMOST) != 0;
                w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
            }
            InsertInZOrderLocked(*w, wp.hwndInsertAfter);
            zChanged = true;
        }
        if (flags & SWP_SHOWWINDOW) {
            w->style |= WS_VISIBLE;
            nowVisible = true;
        }
        if (flags & SWP_HIDEWINDOW) {
            w->style &= ~static_cast<DWORD>(WS_VISIBLE);
            nowVisible = false;
        }
        SIZE oldSize{oldClient.right - oldClient.left, oldClient.bottom - oldClient.top};
        SIZE newSize{newClient.right - newClient.left, newClient.bottom - newClient.top};
        // These two flags go into wp.flags, not the local flags, so that WM_WINDOWPOSCHANGED
        // carries them to the procedure. The client origin is compared in parent coordinates: a
        // window moved 8 to the left whose left frame grew by 8 has not moved its client area.
        if (oldSize.cx == newSize.cx && oldSize.cy == newSize.cy) wp.flags |= SWP_NOCLIENTSIZE;
        if (oldRect.left + oldClient.left == newRect.left + newClient.left &&
            oldRect.top + oldClient.top == newRect.top + newClient.top)
            wp.flags |= SWP_NOCLIENTMOVE;
        if (!(flags & SWP_NOREDRAW)) {
            UINT clsStyle = w->cls ? w->cls->style : 0;
            // Growth in either direction makes the whole client area invalid. Going from 300x200
            // to 280x220 repaints because of the height, while 280x180 repaints only if the class
            // has CS_HREDRAW or CS_VREDRAW.
            bool grew = newSize.cx > oldSize.cx || newSize.cy > oldSize.cy;
            if ((flags & SWP_SHOWWINDOW) || (flags & SWP_FRAMECHANGED) ||
                (!(wp.flags & SWP_NOCLIENTSIZE) && (grew || (clsStyle & (CS_HREDRAW | CS_VREDRAW)))))
                SetUpdateLocked(*w, nullptr, true);
            if (flags & SWP_SHOWWINDOW) InvalidateVisibleChildrenLocked(*w);
        }
        // What the backend step needs is copied out while the lock is held, since the window may
        // change or go once it is released.
        hasNative = w->native != nullptr;
        if (hasNative && (oldClient.left != newClient.left || oldClient.top != newClient.top))
            movedChildren = w->children;
    }
    if (hasNative) {
        NativeBackend* n = Native();
        // These calls pass only the handle and no geometry, so the new rectangle, style and
        // z-order have to be in the window table before they are made.
        if (topmostChanged) n->SyncStyle(hwnd);
        n->SyncGeometry(hwnd);
        for (HWND child : movedChildren)
            if (HasNative(child)) n->SyncGeometry(child);
        if (zChanged) n->SyncZOrder(hwnd);
        if ((flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) || topmostChanged) n->SyncVisible(hwnd);
    }
    SendInternal(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp), SMTO_NORMAL, INFINITE, nullptr,
                 nullptr);
    // What a child window no longer covers is painted again: in its parent
    // and in the windows beside it (a window under it may have left that part
    // undrawn while it was hidden).
    if (!topLevel && wasVisible && !(flags & SWP_NOREDRAW)) {
        // A child that was hidden covers nothing any more, so an empty rectangle stands for its
        // new place and its whole old area is uncovered.
        const RECT now = nowVisible ? newRect : RECT{};
        if (!EqualRect(&oldRect, &now)) {
            RECT bands[4];
            // Both rectangles are in the parent's client coordinates. A child moved from
            // 10,10..110,60 to 60,10..160,60 uncovers 10,10..60,60, and only that part is
            // invalidated.
            const int count = vek::RectMinusBands(oldRect, now, bands);
            for (int i = 0; i < count; ++i)
                RedrawWindow(parent, &bands[i], nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
        }
    }
    // A plain move or resize does not activate. It takes a change in z-order or a window just
    // shown, without SWP_NOACTIVATE.
    if (topLevel && nowVisible && !(flags & SWP_NOACTIVATE) &&
        (!(flags & SWP_NOZORDER) || (flags & SWP_SHOWWINDOW))) {
        bool activate = false;
        {
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            // The window is checked afresh because the messages sent since the commit may have
            // changed its style, activated it or destroyed it.
            activate = w && !(w->exStyle & WS_EX_NOACTIVATE) && !(w->style & WS_CHILD) && w->queue &&
                       w->queue->active != hwnd && !w->messageOnly;
        }
        if (activate) ActivateWindow(hwnd, WA_ACTIVE);
    }
    if (wasVisible && !nowVisible) {
        HWND owner = nullptr;
        bool wasActive = false;
        {
            // The active window is read only now, after WM_WINDOWPOSCHANGED, so an activation the
            // procedure made itself while being hidden is respected.
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            if (w && w->queue) {
                wasActive = w->queue->active == hwnd;
                owner = w->owner;
            }
        }
        if (wasActive) {
            // The owner takes the activation, else the next window of the
            // thread: the keyboard is not left with no window of the program.
            HWND next;
            {
                auto lock = LockUser();
                next = NextActiveWindowLocked(hwnd, owner);
            }
            // The candidate is chosen under the lock but activated outside it. If there is none, a
            // null handle goes with WA_INACTIVE.
            ActivateWindow(next, next ? WA_ACTIVE : WA_INACTIVE);
        }
    }
    return TRUE;
}

} // namespace

PaintDCProvider* PaintProvider() {
    return g_paintProvider.load();
}

MenuBarProvider* MenuBar() {
    return g_menuBar.load();
}

// Gives 0 without a provider, for a missing window and for a child window, so callers can subtract
// the result without testing. The lock is released before the provider is called.
int MenuBarHeight(HWND hwnd) {
    MenuBarProvider* bar = g_menuBar.load();
    if (!bar) return 0;
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w || (w->style & WS_CHILD)) return 0;
    }
    return bar->Height(hwnd);
}

// Computes how far the frame reaches beyond the client area on each side, without any menu bar. A
// sizable, captioned window has 8 on three sides and 8 + 23 = 31 at the top. WS_EX_CLIENTEDGE adds
// 2 all round, which makes 10 and 33.
void NonClientMetrics(DWORD style, DWORD exStyle, RECT& insets, bool& caption) {
    int b = 0;
    if (HasThickFrame(style))
        b = kFrame;
    else if (HasDlgFrame(style, exStyle))
        b = kDlgFrame;
    else if (HasThinFrame(style))
        b = kBorder;
    if (exStyle & WS_EX_CLIENTEDGE) b += kEdge;
    if (exStyle & WS_EX_STATICEDGE) b += kBorder;
    insets = RECT{b, b, b, b};
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. Testing for either one would give a
    // caption to windows that only have a border.
    caption = (style & WS_CAPTION) == WS_CAPTION;
    if (caption) insets.top += (exStyle & WS_EX_TOOLWINDOW) ? kSmallCaption : kCaption;
}

// Fills in defaults from the monitor's work area and the system metrics, then lets the window
// procedure change them. For a missing window mmi is left untouched, so the caller must initialise
// it.
void ComputeMinMax(HWND hwnd, MINMAXINFO& mmi) {
    DWORD style = 0, exStyle = 0;
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) return;
        style = w->style;
        exStyle = w->exStyle;
    }
    int frame = HasThickFrame(style)          ? kFrame
                : HasDlgFrame(style, exStyle) ? kDlgFrame
                : HasThinFrame(style)         ? kBorder
                                              : 0;
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    MONITORINFO mi{sizeof mi, {}, {}, 0};
    if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi)) work = mi.rcWork;
    mmi = MINMAXINFO{};
    mmi.ptMaxSize = POINT{work.right - work.left + 2 * frame, work.bottom - work.top + 2 * frame};
    // The position is an offset from the work area's corner, negative by one frame width. Together
    // with the two frame widths added to the size, it puts the frame outside the work area on all
    // four sides.
    mmi.ptMaxPosition = POINT{-frame, -frame};
    mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    mmi.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
    SendInternal(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi), SMTO_NORMAL, INFINITE, nullptr,
                 nullptr);
    // The procedure's answer may contradict itself. The minimum wins: a minimum width of 500 with
    // a maximum of 400 ends as 500 for both.
    mmi.ptMaxTrackSize.x = std::max(mmi.ptMaxTrackSize.x, mmi.ptMinTrackSize.x);
    mmi.ptMaxTrackSize.y = std::max(mmi.ptMaxTrackSize.y, mmi.ptMinTrackSize.y);
}

LRESULT DefaultNcHitTest(HWND hwnd, POINT pt) {
    RECT rc, client;
    DWORD style, exStyle;
    // Asked for before the lock is taken, because it takes the lock itself and calls out to the
    // provider.
    const int bar = MenuBarHeight(hwnd);
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) return HTNOWHERE;
        rc = ScreenRectLocked(*w);
        client = w->client;
        // From here the client rectangle is in screen coordinates, like pt and rc.
        OffsetRect(&client, rc.left, rc.top);
        style = w->style;
        exStyle = w->exStyle;
    }
    if (!PtInRect(&rc, pt)) return HTNOWHERE;
    if (PtInRect(&client, pt)) return HTCLIENT;
    // The menu bar is the strip directly above the client area, as wide as the client and bar
    // pixels high.
    if (bar > 0 && pt.x >= client.left && pt.x < client.right && pt.y >= client.top - bar &&
        pt.y < client.top)
        return HTMENU;
    if (HasThickFrame(style)) {
        const int f = kFrame;
        // Corner grips reach 23 + 8 = 31 pixels along each edge, so they are easier to hit than an
        // 8 pixel square. In a window at 0,0..400,300 the point 3,20 is on the left edge and near
        // the top, giving HTTOPLEFT, while 3,150 gives HTLEFT.
        const int corner = kCaption + f;
        bool left = pt.x < rc.left + f, right = pt.x >= rc.right - f;
        bool top = pt.y < rc.top + f, bottom = pt.y >= rc.bottom - f;
        if (left || right || top || bottom) {
            bool nearTop = pt.y < rc.top + corner, nearBottom = pt.y >= rc.bottom - corner;
            bool nearLeft = pt.x < rc.left + corner, nearRight = pt.x >= rc.right - corner;
            // Corners are tested before plain edges, since a point in a corner grip also satisfies
            // an edge test.
            if ((left && nearTop) || (top && nearLeft)) return HTTOPLEFT;
            if ((right && nearTop) || (top && nearRight)) return HTTOPRIGHT;
            if ((left && nearBottom) || (bottom && nearLeft)) return HTBOTTOMLEFT;
            if ((right && nearBottom) || (bottom && nearRight)) return HTBOTTOMRIGHT;
            if (left) return HTLEFT;
            if (right) return HTRIGHT;
            if (top) return HTTOP;
            return HTBOTTOM;
        }
    }
    if ((style & WS_CAPTION) == WS_CAPTION) {
        RECT insets{};
        bool caption = false;
        NonClientMetrics(style, exStyle, insets, caption);
        int cap = (exStyle & WS_EX_TOOLWINDOW) ? kSmallCaption : kCaption;
        // The caption is located upwards from the client area, past the menu bar. With the client
        // top at 51, a bar of 20 and a caption of 23, it covers 8 to 31. A client edge lies
        // between caption and client, so it shifts the band up by its 2 pixels.
        RECT capRect{client.left, client.top - bar - cap, client.right, client.top - bar};
        if (exStyle & WS_EX_CLIENTEDGE) OffsetRect(&capRect, 0, -kEdge);
        if (pt.y >= capRect.top && pt.y < capRect.bottom && pt.x >= rc.left && pt.x < rc.right) {
            if (style & WS_SYSMENU) {
                // Buttons are laid out from the right, each SM_CXSIZE wide. With the edge at 392
                // and a width of 36, close starts at 356, maximise at 320 and minimise at 284.
                // Having either box style reserves both places, so the positions do not depend on
                // which one is set.
                int bw = GetSystemMetrics(SM_CXSIZE);
                int edge = capRect.right;
                if (pt.x >= edge - bw) return HTCLOSE;
                edge -= bw;
                if (style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) {
                    if (pt.x >= edge - bw) return HTMAXBUTTON;
                    edge -= bw;
                    if (pt.x >= edge - bw) return HTMINBUTTON;
                }
                // The system menu icon takes a square as wide as the caption is high, at the left
                // end. Tool windows have none, so that area counts as caption.
                if (!(exStyle & WS_EX_TOOLWINDOW) && pt.x < capRect.left + cap) return HTSYSMENU;
            }
            return HTCAPTION;
        }
    }
    // What remains is frame that cannot be dragged to resize, such as a dialog or thin border.
    return HTBORDER;
}

// Adds to the window's pending paint area; a null rect means the whole client. The area is clipped
// to the client, and if nothing is left the window is neither queued nor woken. The caller holds
// the user lock.
void SetUpdateLocked(Window& w, const RECT* rect, bool erase) {
    RECT whole = WholeClientLocked(w);
    RECT r = whole;
    if (rect && !IntersectRect(&r, rect, &whole)) return;
    if (IsRectEmpty(&r)) return;
    // The area is one bounding rectangle, not a region. Invalidating 0,0..10,10 and then
    // 90,90..100,100 leaves 0,0..100,100 to paint. The erase request is sticky: a later call
    // without erase does not cancel an earlier one.
    UnionRect(&w.update, &w.update, &r);
    w.erase = w.erase || erase;
    if (w.queue) {
        // The dirty list holds a window at most once. ClearUpdateLocked and the validating
        // functions rely on that when they take it out.
        if (std::find(w.queue->dirty.begin(), w.queue->dirty.end(), w.handle) == w.queue->dirty.end())
            w.queue->dirty.push_back(w.handle);
        WakeQueueLocked(*w.queue, QS_PAINT);
    }
}

// An update area on a window that cannot be seen stays recorded but asks for no paint. An internal
// paint request counts even when the area is empty.
bool NeedsPaintLocked(const Window& w) {
    return (!IsRectEmpty(&w.update) || w.internalPaint) && IsVisibleChainLocked(w);
}

void AfterPaintMessageLocked(Window& w, uint64_t validationsBefore) {
    // A procedure that did not validate would be sent WM_PAINT forever: what
    // it left goes. One that did keeps what was made invalid since (another
    // thread's picture drawn while it painted): that is painted next.
    if (w.validations == validationsBefore && NeedsPaintLocked(w)) ClearUpdateLocked(w);
}

// Moves the request to the thread that owns the window, so its messages are sent from there. The
// ok flag separates a call that never ran from one that ran and returned FALSE; only the former
// sets the error here.
BOOL SetWindowPosInternal(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    bool ok = false;
    LRESULT r = RunOnOwner(
        hwnd, [=] { return static_cast<LRESULT>(DoSetWindowPos(hwnd, after, x, y, cx, cy, flags)); }, &ok);
    if (!ok) {
        SetLastError(IsRemoteWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return static_cast<BOOL>(r);
}

} // namespace vek::user::detail

using namespace vek::user::detail;

namespace vek::user {

// Only the raw pointer is kept, so the provider must outlive its use by the painting functions.
// Storing null makes them hand out no device contexts.
void SetPaintDCProvider(PaintDCProvider* provider) {
    g_paintProvider.store(provider);
}

void SetMenuBarProvider(MenuBarProvider* provider) {
    g_menuBar.store(provider);
}

void MenuBarChanged(HWND hwnd) {
    if (!IsWindow(hwnd)) return;
    // The size stays the same, so SWP_FRAMECHANGED is what forces WM_NCCALCSIZE. That gives the
    // window a new client area above or below the changed bar, after which child widgets are moved
    // and the client is repainted.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
// Reads that race on purpose, left out of the race detector's view (a
// suppressed report still costs its matching, for every racy byte).
struct RacyReads {
    // Construction and destruction bracket one scope. Copying is deleted so that each begin has
    // exactly one end.
    RacyReads() { AnnotateIgnoreReadsBegin(__FILE__, __LINE__); }
    ~RacyReads() { AnnotateIgnoreReadsEnd(__FILE__, __LINE__); }
    RacyReads(const RacyReads&) = delete;
    RacyReads& operator=(const RacyReads&) = delete;
};
#else
// In other builds the guard is empty, which is why the variable below is marked maybe_unused.
struct RacyReads {};
#endif

} // namespace

std::recursive_mutex& SurfaceMutex() {
    static auto* m = new std::recursive_mutex; // used until the process ends
    return *m;
}

// Returns the pixel buffer that matches the current client size, rebuilding it when there is none
// or the size differs. The result is shared: a caller still holding an older surface after a
// resize keeps it alive, but the window no longer shows it.
std::shared_ptr<WindowSurface> GetWindowSurface(HWND hwnd) {
    // The pixels lock comes before the window table's: the drawing layer calls
    // the window layer while holding it.
    auto pixels = LockSurfaces();
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (!w) return nullptr;
    int width = w->client.right - w->client.left;
    int height = w->client.bottom - w->client.top;
    if (!w->surface || w->surface->width != width || w->surface->height != height) {
        auto s = std::make_shared<WindowSurface>();
        s->width = width;
        s->height = height;
        // Starting from a fixed value gives defined content to the part that the copied overlap
        // below does not reach.
        s->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u);
        if (const WindowPicture* p = w->picture.get()) {
            // the picture the window shows becomes its surface's content
            // (memory the renderer may be drawing its next picture into, as
            // a screen shows a buffer being drawn: at worst the copy is torn)
            [[maybe_unused]] RacyReads racy;
            int cw = std::min(width, p->width), ch = std::min(height, p->height);
            for (int row = 0; row < ch; ++row) {
                // A bottom-up picture stores its last row first, so in one 100 rows high the top
                // row is read from row 99.
                const int from = p->bottomUp ? p->height - 1 - row : row;
                std::memcpy(&s->pixels[static_cast<size_t>(row) * width],
                            p->bits + static_cast<ptrdiff_t>(from) * p->stride, static_cast<size_t>(cw) * 4);
            }
        } else if (w->surface) {
            // keep what overlaps, so a resized window does not flash
            int cw = std::min(width, w->surface->width), ch = std::min(height, w->surface->height);
            for (int row = 0; row < ch; ++row)
                std::memcpy(&s->pixels[static_cast<size_t>(row) * width],
                            &w->surface->pixels[static_cast<size_t>(row) * w->surface->width],
                            static_cast<size_t>(cw) * sizeof(uint32_t));
        }
        w->surface = std::move(s);
        // The picture's content now lives in the surface. A window holds a surface or a picture,
        // not both: this drops the picture, and SetWindowPicture drops the surface when it sets
        // one.
        w->picture.reset();
    }
    return w->surface;
}

bool SetWindowPicture(HWND hwnd, std::shared_ptr<const WindowPicture> picture) {
    // Declared outside the locked block, so that these last references are released after both
    // locks.
    std::shared_ptr<WindowSurface> dropped;
    std::shared_ptr<const WindowPicture> replaced;
    {
        auto pixels = LockSurfaces();
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) return false;
        replaced = std::move(w->picture);
        w->picture = std::move(picture);
        // Passing a null picture removes the old one and leaves the surface alone. With a new
        // picture the surface goes, so the next GetWindowSurface builds one from the picture.
        if (w->picture) dropped = std::move(w->surface);
    }
    // the buffers go after the locks: freeing a large one returns its pages
    return true;
}

// Only the pointer is read, not the pixels, so the user lock is enough. The returned reference
// keeps the picture alive if another thread replaces it.
std::shared_ptr<const WindowPicture> GetWindowPicture(HWND hwnd) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    return w ? w->picture : nullptr;
}

void SurfaceChanged(HWND hwnd, const RECT* rect) {
    if (NativeBackend* n = Native()) n->Repaint(hwnd, rect);
}

} // namespace vek::user

// ---- rectangles and mapping ----
BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!rect) return FALSE;
    // The desktop has no lookup in the window table here; its rectangle is the screen size from
    // the system metrics.
    if (hwnd == DesktopHandle()) {
        *rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        return TRUE;
    }
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = ScreenRectLocked(*w);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (!rect) return FALSE;
    if (hwnd == DesktopHandle()) return GetWindowRect(hwnd, rect);
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    return TRUE;
}

namespace {

bool ClientOrigin(HWND hwnd, POINT& origin) {
    origin = POINT{};
    // Null and the desktop both stand for the screen, whose origin is 0,0. This is what lets
    // MapWindowPoints convert to and from screen coordinates.
    if (!hwnd || hwnd == DesktopHandle()) return true;
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (!w) return false;
    origin = ClientOriginLocked(*w);
    return true;
}

} // namespace

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    POINT o;
    // Null is refused here, although ClientOrigin would take it as the screen.
    if (!point || !hwnd || !ClientOrigin(hwnd, o)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    POINT o;
    if (!point || !hwnd || !ClientOrigin(hwnd, o)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT a, b;
    // Both origins are resolved before a point is touched, so a bad handle leaves the array
    // unchanged.
    if (!ClientOrigin(from, a) || !ClientOrigin(to, b)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // With client origins at 100,200 and 30,50 each point moves by 70,150. The same offsets are
    // returned, packed as two 16-bit halves.
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Windows at the same origin give a return value of 0, the same as failure. Clearing the last
    // error lets the caller tell the two apart.
    SetLastError(ERROR_SUCCESS);
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    // These bits are set inside this code, by DoSetWindowPos and DoShowWindow, and are reported to
    // the window procedure. A caller must not be able to bring them in from outside.
    flags &= ~static_cast<UINT>(SWP_NOCLIENTSIZE | SWP_NOCLIENTMOVE | SWP_STATECHANGED);
    // The asynchronous flag is dropped, so such a request takes the same path as others and
    // returns its actual result.
    if (flags & SWP_ASYNCWINDOWPOS) flags &= ~static_cast<UINT>(SWP_ASYNCWINDOWPOS);
    return SetWindowPosInternal(hwnd, insertAfter, x, y, cx, cy, flags);
}

BOOL BringWindowToTop(HWND hwnd) {
    // SWP_NOACTIVATE is left out on purpose of the call's effect: a top-level window raised this
    // way can also become active through DoSetWindowPos.
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// ---- show state and placement ----
namespace {

// Turns a show command into a change of style bits, a target rectangle and SWP flags, and leaves
// the placing to DoSetWindowPos. The return value says whether the window was visible before, not
// whether the call succeeded.
BOOL DoShowWindow(HWND hwnd, int cmd) {
    bool wasVisible, iconic, zoomed, child;
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) return FALSE;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        iconic = (w->style & WS_MINIMIZE) != 0;
        zoomed = (w->style & WS_MAXIMIZE) != 0;
        child = w->parent != nullptr;
    }
    enum { Keep, Minimize, Maximize, Restore } state = Keep;
    UINT swp = SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE;
    bool show = true;
    // Child windows are not activated, whichever command is given.
    bool activate = !child;
    switch (cmd) {
    case SW_HIDE:
        if (!wasVisible) return FALSE;
        show = false;
        activate = false;
        break;
    case SW_SHOWMINNOACTIVE:
    case SW_MINIMIZE:
    case SW_FORCEMINIMIZE:
        state = Minimize;
        activate = false;
        break;
    case SW_SHOWMINIMIZED:
        state = Minimize;
        break;
    case SW_SHOWMAXIMIZED:
        state = Maximize;
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        if (iconic || zoomed) state = Restore;
        break;
    case SW_SHOWNOACTIVATE:
        if (iconic || zoomed) state = Restore;
        activate = false;
        break;
    case SW_SHOW:
        break;
    case SW_SHOWNA:
        activate = false;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Sent only when visibility really changes, so minimising or restoring a window already on
    // view does not produce it.
    if (show != wasVisible)
        SendInternal(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0, SMTO_NORMAL, INFINITE, nullptr, nullptr);
    RECT target{};
    bool stateChanged = false;
    if (state == Maximize || (state == Restore && iconic)) {
        bool toMax = state == Maximize;
        if (state == Restore) {
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            // A minimised window that was maximised before goes back to maximised, not to its
            // normal rectangle. Minimising clears WS_MAXIMIZE, so this stored flag is the only
            // trace of it.
            toMax = w && w->restoreToMaximized;
        }
        if (toMax && !zoomed) {
            // Computed before the lock because it sends a message. The style changes before
            // DoSetWindowPos runs, so the pre-maximise rectangle stays in normalRect.
            target = MaximizedRect(hwnd);
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            if (!w) return FALSE;
            w->style = (w->style | WS_MAXIMIZE) & ~static_cast<DWORD>(WS_MINIMIZE);
            stateChanged = true;
        } else if (toMax && zoomed && iconic) {
            target = MaximizedRect(hwnd);
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            if (!w) return FALSE;
            w->style &= ~static_cast<DWORD>(WS_MINIMIZE);
            stateChanged = true;
        } else if (!toMax) {
            state = Restore;
        }
    }
    if (state == Minimize && !iconic) {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) return FALSE;
        w->restoreToMaximized = zoomed;
        w->style = (w->style | WS_MINIMIZE) & ~static_cast<DWORD>(WS_MAXIMIZE);
        // A stored position of -1,-1 means none was set, and the window is parked far off screen:
        // the target becomes -32000,-32000 to -31840,-31972.
        POINT pos = w->minPos.x == -1 && w->minPos.y == -1 ? POINT{-32000, -32000} : w->minPos;
        if (w->parent) pos = POINT{0, w->client.bottom};
        target = RECT{pos.x, pos.y, pos.x + 160, pos.y + 28};
        stateChanged = true;
    } else if (state == Restore && (iconic || zoomed) && !stateChanged) {
        // The stateChanged test keeps a window that was just sent from minimised to maximised
        // above from being put back to normal here.
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) return FALSE;
        w->style &= ~static_cast<DWORD>(WS_MINIMIZE | WS_MAXIMIZE);
        w->restoreToMaximized = false;
        target = w->normalRect;
        stateChanged = true;
    }
    if (stateChanged) {
        // A new state needs its rectangle applied, and its frame worked out again even if the size
        // happens to match. Without a change SWP_NOMOVE and SWP_NOSIZE stay set, and the all-zero
        // target is ignored.
        swp &= ~static_cast<UINT>(SWP_NOMOVE | SWP_NOSIZE);
        swp |= SWP_FRAMECHANGED | SWP_STATECHANGED;
    }
    swp |= show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
    if (!activate) swp |= SWP_NOACTIVATE;
    DoSetWindowPos(hwnd, nullptr, target.left, target.top, target.right - target.left,
                   target.bottom - target.top, swp);
    // DoSetWindowPos synchronises native visibility for a show, a hide or a topmost flip. A
    // visible window that is minimised or restored is none of these, so it is done here.
    if (stateChanged)
        if (NativeBackend* n = Native(); n && HasNative(hwnd)) n->SyncVisible(hwnd);
    // SWP_NOZORDER is set throughout, so DoSetWindowPos activates only a window it has just made
    // visible. One that was already on view gets its activation here.
    if (activate && show) {
        bool need = false;
        {
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            need = w && w->queue && w->queue->active != hwnd && !(w->exStyle & WS_EX_NOACTIVATE);
        }
        if (need) ActivateWindow(hwnd, WA_ACTIVE);
    }
    return wasVisible ? TRUE : FALSE;
}

} // namespace

namespace vek::user::detail {

// Takes over a rectangle reported by the window system. An unchanged one is ignored, so a report
// that merely echoes our own placement sends no messages.
void PlaceFromWindowSystem(HWND hwnd, const RECT& r) {
    RECT now{};
    if (!GetWindowRect(hwnd, &now) || EqualRect(&now, &r)) return;
    const bool resized = r.right - r.left != now.right - now.left || r.bottom - r.top != now.bottom - now.top;
    if (resized && IsZoomed(hwnd) && !IsIconic(hwnd)) {
        // A maximised window sized to anything else is no longer maximised:
        // it is restored, with the new rectangle as its normal one.
        {
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            if (!w) return;
            // Stored first because the restore branch of DoShowWindow takes its target from
            // normalRect. The window therefore ends at r with WS_MAXIMIZE cleared.
            w->normalRect = r;
        }
        DoShowWindow(hwnd, SW_SHOWNOACTIVATE);
        return;
    }
    DoSetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace vek::user::detail

// Runs on the owning thread, like SetWindowPosInternal. FALSE is also the normal answer for a
// window that was hidden, so only the last error marks a call that could not run.
BOOL ShowWindow(HWND hwnd, int cmd) {
    bool ok = false;
    LRESULT r = RunOnOwner(
        hwnd, [=] { return static_cast<LRESULT>(DoShowWindow(hwnd, cmd)); }, &ok);
    if (!ok) {
        SetLastError(IsRemoteWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return static_cast<BOOL>(r);
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
    if (!placement) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The monitor is queried before the lock is taken; the offset is applied below only to windows
    // that use workspace coordinates.
    POINT off = WorkspaceOffset(hwnd);
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(IsRemoteWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = w->restoreToMaximized ? WPF_RESTORETOMAXIMIZED : 0;
    placement->showCmd = (w->style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                         : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                    : SW_SHOWNORMAL;
    placement->ptMinPosition = w->minPos;
    placement->ptMaxPosition = w->maxPos;
    // While minimised or maximised the current rectangle is not the normal one, so the remembered
    // one is reported.
    RECT normal = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normalRect : w->rect;
    // Children and tool windows keep their own coordinates. For others, with a 40 pixel bar at the
    // top, a window at y = 140 is reported at 100, and SetWindowPlacement adds the 40 back.
    if (!w->parent && !(w->exStyle & WS_EX_TOOLWINDOW)) OffsetRect(&normal, -off.x, -off.y);
    placement->rcNormalPosition = normal;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
    if (!placement) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    POINT off = WorkspaceOffset(hwnd);
    bool normalState = false;
    RECT normal = placement->rcNormalPosition;
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (!w->parent && !(w->exStyle & WS_EX_TOOLWINDOW)) OffsetRect(&normal, off.x, off.y);
        // Stored whatever the state, so a minimised or maximised window is restored to it later.
        // Only a window in its normal state is moved at once, below.
        w->normalRect = normal;
        if (placement->flags & WPF_SETMINPOSITION) w->minPos = placement->ptMinPosition;
        w->maxPos = placement->ptMaxPosition;
        w->restoreToMaximized = (placement->flags & WPF_RESTORETOMAXIMIZED) != 0;
        normalState = !(w->style & (WS_MINIMIZE | WS_MAXIMIZE));
    }
    if (normalState)
        SetWindowPos(hwnd, nullptr, normal.left, normal.top, normal.right - normal.left,
                     normal.bottom - normal.top, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd, static_cast<int>(placement->showCmd));
    return TRUE;
}

BOOL IsWindowVisible(HWND hwnd) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    return (w && IsVisibleChainLocked(*w)) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    return (w && (w->style & WS_MINIMIZE)) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    return (w && (w->style & WS_MAXIMIZE)) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool ok = false;
    LRESULT r = RunOnOwner(
        hwnd,
        [=]() -> LRESULT {
            bool wasDisabled, changed;
            bool hasNative;
            {
                auto lock = LockUser();
                Window* w = FindLocked(hwnd);
                if (!w) return 0;
                wasDisabled = (w->style & WS_DISABLED) != 0;
                // Written as an equality because the two flags have opposite senses: disabled and
                // asked to enable is true == true, enabled and asked to disable is false == false.
                // Both are changes.
                changed = wasDisabled == static_cast<bool>(enable);
                if (enable)
                    w->style &= ~static_cast<DWORD>(WS_DISABLED);
                else
                    w->style |= WS_DISABLED;
                hasNative = w->native != nullptr;
            }
            if (!enable && changed) {
                // The style bit is already set here, so a window being disabled gives up the
                // focus, its own or a child's, and the mouse capture before it hears of
                // WM_CANCELMODE and WM_ENABLE.
                if (GetFocus() == hwnd || IsChild(hwnd, GetFocus())) SetFocus(nullptr);
                if (GetCapture() == hwnd) ReleaseCapture();
                SendInternal(hwnd, WM_CANCELMODE, 0, 0, SMTO_NORMAL, INFINITE, nullptr, nullptr);
            }
            if (hasNative) Native()->SyncEnabled(hwnd);
            if (changed)
                SendInternal(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0, SMTO_NORMAL, INFINITE, nullptr,
                             nullptr);
            if (enable && changed) {
                // A window enabled again after a box that had no owner went
                // (and left the keyboard with no window of the program) takes it.
                bool take;
                {
                    auto lock = LockUser();
                    Window* w = FindLocked(hwnd);
                    // All must hold: the thread has no living active window, no living window is
                    // in the foreground, and this one is the next in line. An active handle whose
                    // window is gone counts as none.
                    take = w && w->queue && !(w->queue->active && FindLocked(w->queue->active)) &&
                           !(D().foreground && FindLocked(D().foreground)) &&
                           NextActiveWindowLocked(nullptr, nullptr) == hwnd;
                }
                if (take) ActivateWindow(hwnd, WA_ACTIVE);
            }
            // As with ShowWindow, the result is the previous state: nonzero if the window was
            // disabled before.
            return wasDisabled ? 1 : 0;
        },
        &ok);
    if (!ok) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return static_cast<BOOL>(r);
}

BOOL IsWindowEnabled(HWND hwnd) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    return (w && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect) return FALSE;
    RECT insets{};
    bool caption = false;
    // Grows a wanted client rectangle to the window rectangle around it. A captioned popup without
    // a sizing border has insets 3 and 26, so 0,0..400,300 becomes -3,-26..403,303.
    NonClientMetrics(style, exStyle, insets, caption);
    rect->left -= insets.left;
    rect->top -= insets.top;
    rect->right += insets.right;
    rect->bottom += insets.bottom;
    // One menu row is allowed for. A bar that wraps onto more rows takes more room than this.
    if (menu) rect->top -= GetSystemMetrics(SM_CYMENU);
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

namespace vek::user::detail {

HWND WindowFromPointLocked(POINT pt, bool* nonClient) {
    auto contains = [](const Window& w, POINT p) {
        RECT r = ScreenRectLocked(w);
        return PtInRect(&r, p);
    };
    HWND found = nullptr;
    // The first match wins, so the order of the list decides which of two overlapping windows is
    // hit.
    for (HWND h : D().topLevels) {
        Window* w = FindLocked(h);
        if (!w || !(w->style & WS_VISIBLE) || (w->exStyle & WS_EX_TRANSPARENT) || !contains(*w, pt)) continue;
        found = h;
        break;
    }
    // Descend into visible, enabled children; a disabled child leaves its parent the target.
    for (Window* w = FindLocked(found); w;) {
        Window* next = nullptr;
        POINT o = ClientOriginLocked(*w);
        RECT client{o.x, o.y, o.x + w->client.right - w->client.left, o.y + w->client.bottom - w->client.top};
        // A point on the frame or caption stops the descent, and the window itself is the answer.
        if (!PtInRect(&client, pt)) break;
        for (HWND c : w->children) {
            Window* cw = FindLocked(c);
            if (!cw || !(cw->style & WS_VISIBLE) || (cw->exStyle & WS_EX_TRANSPARENT) || !contains(*cw, pt))
                continue;
            // This breaks rather than continues, so a sibling lying under the disabled child is
            // not hit through it.
            if (cw->style & WS_DISABLED) break;
            next = cw;
            break;
        }
        if (!next) break;
        found = next->handle;
        w = next;
    }
    if (nonClient) *nonClient = false;
    return found;
}

} // namespace vek::user::detail

HWND WindowFromPoint(POINT point) {
    auto lock = LockUser();
    return WindowFromPointLocked(point, nullptr);
}

// The point is in the parent's client coordinates, as are the children's rectangles. Only direct
// children are looked at, hidden and disabled ones included. A point outside the client gives
// null, one on no child gives the parent.
HWND ChildWindowFromPoint(HWND parent, POINT point) {
    auto lock = LockUser();
    Window* p = FindLocked(parent);
    if (!p) return nullptr;
    RECT client = WholeClientLocked(*p);
    if (!PtInRect(&client, point)) return nullptr;
    for (HWND c : p->children) {
        Window* w = FindLocked(c);
        if (w && PtInRect(&w->rect, point)) return c;
    }
    return parent;
}

// ---- invalidation and painting ----
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    auto lock = LockUser();
    // A null handle invalidates the whole client of every window in the table; the rectangle is
    // ignored, since it would be relative to no window in particular.
    if (!hwnd) {
        for (auto& [v, w] : D().windows)
            SetUpdateLocked(*w, nullptr, erase);
        return TRUE;
    }
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    SetUpdateLocked(*w, rect, erase);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    auto lock = LockUser();
    Window* w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!rect) {
        ClearUpdateLocked(*w);
        return TRUE;
    }
    RECT rest;
    // The remainder must be a rectangle too. From 0,0..100,100, validating 0,0..100,40 leaves
    // 0,40..100,100, but validating 10,10..20,20 leaves the area unchanged, since the hole cannot
    // be expressed.
    if (!SubtractRect(&rest, &w->update, rect)) rest = RECT{};
    w->update = rest;
    // Partial validation counts as well, so AfterPaintMessageLocked does not throw away the part
    // left over.
    ++w->validations;
    if (IsRectEmpty(&w->update)) {
        w->erase = false;
        // A pending internal paint keeps the window in the dirty list even with nothing left to
        // draw.
        if (!w->internalPaint && w->queue) std::erase(w->queue->dirty, hwnd);
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
    RECT update;
    bool pendingErase;
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        update = w->update;
        pendingErase = w->erase;
        // Cleared before WM_ERASEBKGND is sent, so the following BeginPaint does not erase a
        // second time. The update area itself stays pending.
        if (erase && pendingErase) w->erase = false;
    }
    if (erase && pendingErase && !IsRectEmpty(&update)) {
        PaintDCProvider* p = PaintProvider();
        HDC dc = p ? p->GetDC(hwnd, false) : nullptr;
        SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        if (p && dc) p->ReleaseDC(hwnd, dc);
    }
    if (rect) *rect = update;
    return IsRectEmpty(&update) ? FALSE : TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
    return RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

namespace {

// Marks one window and then its children, and collects in update the handles that need a message
// now. The rectangle is in this window's client coordinates. No message is sent from here, so the
// whole tree is marked before a procedure runs.
void RedrawOne(HWND hwnd, const RECT* rect, bool wholeRegion, UINT flags, std::vector<HWND>& update) {
    std::vector<std::pair<HWND, RECT>> children;
    bool includeChildren = false;
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) return;
        const RECT* r = wholeRegion ? nullptr : rect;
        if (flags & RDW_INVALIDATE) {
            SetUpdateLocked(*w, r, (flags & RDW_ERASE) != 0);
            if (flags & RDW_INTERNALPAINT) {
                w->internalPaint = true;
                // SetUpdateLocked queues a window only for a non-empty area. An internal paint
                // must reach the window regardless, so it is queued here if it is not yet in the
                // list.
                if (w->queue &&
                    std::find(w->queue->dirty.begin(), w->queue->dirty.end(), hwnd) == w->queue->dirty.end())
                    w->queue->dirty.push_back(hwnd);
                if (w->queue) WakeQueueLocked(*w->queue, QS_PAINT);
            }
        }
        if (flags & RDW_VALIDATE) {
            ++w->validations;
            if (!r) {
                w->update = RECT{};
                w->erase = false;
            } else {
                RECT rest;
                if (!SubtractRect(&rest, &w->update, r)) rest = RECT{};
                w->update = rest;
            }
            if (flags & RDW_NOINTERNALPAINT) w->internalPaint = false;
            if (!NeedsPaintLocked(*w) && w->queue) std::erase(w->queue->dirty, hwnd);
        }
        if (flags & RDW_NOERASE) w->erase = false;
        // RDW_ALLCHILDREN overrides the rest. Without it the children follow only if
        // RDW_NOCHILDREN is absent and the parent does not clip them, because then its drawing may
        // run over them.
        includeChildren =
            (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
        if (includeChildren) {
            for (HWND c : w->children) {
                Window* cw = FindLocked(c);
                if (!cw) continue;
                RECT cr{};
                if (rect) {
                    cr = *rect;
                    // Shifts the rectangle into the child's client coordinates. For a child at x =
                    // 50 with a frame of 3, the parent's x = 60 becomes 7.
                    OffsetRect(&cr, -(cw->rect.left + cw->client.left), -(cw->rect.top + cw->client.top));
                }
                children.emplace_back(c, cr);
            }
        }
    }
    // A parent is listed before its children and is therefore painted before them.
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) update.push_back(hwnd);
    for (auto& [c, cr] : children)
        RedrawOne(c, rect ? &cr : nullptr, wholeRegion, flags, update);
}

} // namespace

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
    std::vector<HWND> roots;
    // Null and the desktop address the top-level windows, and the same rectangle is applied to
    // each in its own client coordinates. The list is copied, as it may change while messages are
    // sent.
    if (!hwnd || hwnd == DesktopHandle()) {
        auto lock = LockUser();
        roots = D().topLevels;
    } else {
        if (!Ref(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        roots.push_back(hwnd);
    }
    std::vector<HWND> update;
    for (HWND r : roots)
        RedrawOne(r, rect, region != nullptr, flags, update);
    for (HWND h : update) {
        bool paint = false, erase = false;
        uint64_t validations = 0;
        {
            // State is read anew for each window, because painting an earlier one may have
            // destroyed, hidden or validated this one.
            auto lock = LockUser();
            Window* w = FindLocked(h);
            if (!w) continue;
            // Taken before WM_PAINT goes out; AfterPaintMessageLocked compares against it to see
            // whether the procedure validated.
            validations = w->validations;
            paint = NeedsPaintLocked(*w);
            erase = w->erase && IsVisibleChainLocked(*w);
        }
        if ((flags & RDW_UPDATENOW) && paint) {
            SendMessageW(h, WM_PAINT, 0, 0);
            auto lock = LockUser();
            if (Window* w = FindLocked(h)) AfterPaintMessageLocked(*w, validations);
        } else if ((flags & RDW_ERASENOW) && erase) {
            // Erasing alone is for windows not painted above, where BeginPaint sends WM_ERASEBKGND
            // itself.
            PaintDCProvider* p = PaintProvider();
            HDC dc = p ? p->GetDC(h, false) : nullptr;
            SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            if (p && dc) p->ReleaseDC(h, dc);
            auto lock = LockUser();
            if (Window* w = FindLocked(h)) w->erase = false;
        }
    }
    return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    if (!paint) return nullptr;
    std::memset(paint, 0, sizeof *paint);
    RECT rc;
    bool erase;
    {
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        // Only the thread that created the window may paint it; another gets null and its
        // structure stays zeroed.
        if (!w || w->tid != GetCurrentThreadId()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        rc = w->update;
        erase = w->erase;
        // The area is copied and cleared in one locked step before drawing starts. What is
        // invalidated while the window paints therefore collects as a new update and is not lost.
        ClearUpdateLocked(*w);
    }
    PaintDCProvider* p = PaintProvider();
    HDC dc = p ? p->BeginPaint(hwnd, rc) : nullptr;
    paint->hdc = dc;
    paint->rcPaint = rc;
    paint->fErase = FALSE;
    if (erase)
        paint->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (!paint) return FALSE;
    // Only the context goes back. The update area was already cleared in BeginPaint, so nothing is
    // validated here.
    if (PaintDCProvider* p = PaintProvider(); p && paint->hdc) p->EndPaint(hwnd, paint->hdc);
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    PaintDCProvider* p = PaintProvider();
    // The flag passed on selects the client area here and the whole window in GetWindowDC.
    return p ? p->GetDC(hwnd, false) : nullptr;
}

HDC GetWindowDC(HWND hwnd) {
    PaintDCProvider* p = PaintProvider();
    return p ? p->GetDC(hwnd, true) : nullptr;
}

int ReleaseDC(HWND hwnd, HDC dc) {
    PaintDCProvider* p = PaintProvider();
    return (p && dc) ? p->ReleaseDC(hwnd, dc) : 0;
}
