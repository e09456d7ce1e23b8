// The renderers' video window (see VideoWindow.h).

#include "platform/dshow/VideoWindow.h"

// Without the window layer no renderer has a window: none of this is used.
#if VEK_DSHOW_WITH_USER

#include "platform/dshow/DShowTypes.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vek::dshow {

namespace {

// Start registers the window class under this name and ThreadMain creates the window from it, so
// both must use the same string.
constexpr wchar_t kVideoWindowClass[] = L"VideoRenderer";
constexpr wchar_t kVideoWindowTitle[] = L"ActiveMovie Window";
// Posted by Stop and handled in OnMessage, because DestroyWindow works only on the thread that
// made the window.
constexpr UINT kVideoWindowDestroy = WM_APP + 0x301; // the renderer ends its window

// The window's rectangle in its parent's client coordinates (the screen's for a top-level window).
RECT VideoWindowRectInParent(HWND hwnd) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    // GetWindowRect answers in screen coordinates, while SetWindowPos takes a child's position
    // relative to its parent. The rectangle is converted as two points: with the parent's client
    // area at (100, 50) on the screen, a corner at (130, 90) becomes (30, 40), which can be handed
    // back to SetWindowPosition unchanged.
    if (HWND parent = GetParent(hwnd)) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// OATRUE is -1, so a plain 1 is refused just like any other stray value.
bool IsOaBool(LONG value) {
    return value == OATRUE || value == OAFALSE;
}

// Desktop changes a child window misses and its owner passes on.
bool IsOwnerNotice(UINT msg) {
    switch (msg) {
    case WM_SYSCOLORCHANGE:
    case WM_DISPLAYCHANGE:
    case WM_PALETTECHANGED:
    case WM_QUERYNEWPALETTE:
    case WM_DEVMODECHANGE:
        return true;
    default:
        return false;
    }
}

} // namespace

VideoWindow::VideoWindow(LPUNKNOWN outer, VideoWindowSite* site)
    : CBaseVideoWindow(NAME("Video window"), outer), m_site(site) {}

VideoWindow::~VideoWindow() {
    Stop();
}

bool VideoWindow::Start(VideoWindowPainter* painter, int width, int height) {
    // While the old thread has not been joined, a further call changes nothing and only tells
    // whether the window still exists. After a destruction from outside, Stop must come first
    // before a new window can be made.
    if (m_thread.joinable()) return m_hwnd.load() != nullptr;
    // One class for every renderer's window: a second registration would fail.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &VideoWindow::WindowProc;
        wc.lpszClassName = kVideoWindowClass;
        return RegisterClassW(&wc) != 0;
    }();
    // The result of the one registration is kept for the life of the process, so after a failure
    // each later Start answers false here.
    if (!registered) return false;
    // Set before the thread begins, since the window's messages and the end of ThreadMain both
    // read it there.
    m_painter = painter;
    m_closing = false;
    m_started = false;
    // Manual-reset, so once the thread has set it, it stays set however late Stop comes to wait.
    m_threadDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_thread = std::thread([this, width, height] {
        ThreadMain(width, height);
        if (m_threadDone) SetEvent(m_threadDone);
    });
    std::unique_lock<std::mutex> lock(m_startLock);
    // The flag is needed beside the notification: the thread may finish creating the window before
    // this wait begins, and m_started is set even when creation fails, so the caller is not left
    // waiting.
    m_startCv.wait(lock, [&] { return m_started; });
    return m_hwnd.load() != nullptr;
}

// Runs the window's whole life on one thread, because Windows delivers a window's messages to the
// thread that created it. The last argument of CreateWindowExW carries this object to WindowProc.
void VideoWindow::ThreadMain(int width, int height) {
    HWND hwnd = CreateWindowExW(0, kVideoWindowClass, kVideoWindowTitle,
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, CW_USEDEFAULT,
                                CW_USEDEFAULT, width, height, nullptr, nullptr, nullptr, this);
    {
        std::lock_guard<std::mutex> lock(m_startLock);
        m_hwnd = hwnd;
        m_started = true;
        // Told under the lock: the waiting thread goes on once it is released.
        m_startCv.notify_all();
    }
    if (hwnd) {
        MSG msg;
        // Ends on 0, which is the WM_QUIT posted from WM_DESTROY, and also on -1, the error
        // result, which a plain truth test would take for a message.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Reached also when no window could be made, so the painter gets this call once for each
    // thread started with it. Stop clears m_painter only after the join, so it is still set here.
    if (VideoWindowPainter* painter = m_painter.load()) painter->VideoWindowThreadEnding();
}

// The order matters: the window is asked to go, the thread is joined, and only then are the event
// closed and the painter cleared, as the thread uses both up to its end. If the window is already
// gone, nothing is posted and only the join and clean-up remain.
void VideoWindow::Stop() {
    if (HWND hwnd = m_hwnd.load()) PostMessageW(hwnd, kVideoWindowDestroy, 0, 0);
    vek::user::JoinWindowThread(m_thread, m_threadDone);
    if (m_threadDone) CloseHandle(m_threadDone);
    m_threadDone = nullptr;
    m_hwnd = nullptr;
    m_painter = nullptr;
}

void VideoWindow::ShowIfAutoShow() {
    HWND hwnd = m_hwnd.load();
    // A visible window is left alone, since showing it again would restore one the user has
    // minimised. SW_SHOWNOACTIVATE keeps the activation where it is.
    if (hwnd && m_autoShow && !IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
}

LRESULT CALLBACK VideoWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<VideoWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // WM_NCCREATE brings the pointer given to CreateWindowExW, which is stored in the window for
    // all later messages. Messages that arrive before it find no object and take the default
    // handling below.
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        self = static_cast<VideoWindow*>(create->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return self->OnMessage(hwnd, msg, wParam, lParam);
}

LRESULT VideoWindow::OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Input goes to the drain window when there is one, a mouse position in the
    // drain's client coordinates (the wheel's is on the screen and stays).
    if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST)) {
        if (HWND drain = m_drain.load()) {
            if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && msg != WM_MOUSEWHEEL && msg != WM_MOUSEHWHEEL) {
                POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                // With this client area at (100, 50) on the screen and the drain's at (80, 20), a
                // click at (10, 10) is passed on as (30, 40).
                MapWindowPoints(hwnd, drain, &point, 1);
                lParam = MAKELPARAM(point.x, point.y);
            }
            // Posted rather than sent, so this thread does not wait for the drain's. The message
            // ends here and gets no default handling in the video window.
            PostMessageW(drain, msg, wParam, lParam);
            return 0;
        }
    }
    switch (msg) {
    case WM_PAINT:
        if (VideoWindowPainter* painter = m_painter.load()) {
            painter->PaintVideoWindow(hwnd);
            return 0;
        }
        // Without a painter DefWindowProcW validates the window; left invalid, it would be sent
        // WM_PAINT again and again.
        break;
    case WM_ERASEBKGND:
        return 1; // painting covers the whole client area
    case WM_SIZE:
        if (VideoWindowPainter* painter = m_painter.load()) painter->VideoWindowResized(hwnd);
        return 0;
    case WM_SYSCOLORCHANGE:
    case WM_DISPLAYCHANGE:
    case WM_PALETTECHANGED:
        // For a child window these arrive through NotifyOwnerMessage. Default handling still
        // follows the redraw.
        if (VideoWindowPainter* painter = m_painter.load()) painter->RedrawVideoWindow();
        break;
    case WM_CLOSE:
        // Closing the window stops playback; the window stays until the renderer goes.
        ShowWindow(hwnd, SW_HIDE);
        m_site->VideoWindowEvent(EC_USERABORT);
        // Must not reach DefWindowProcW, whose answer to WM_CLOSE is to destroy the window.
        return 0;
    case WM_SETCURSOR:
        // The low word is the hit-test result, so the cursor vanishes over the client area only
        // and the frame keeps its sizing arrows. TRUE stops further cursor handling.
        if (m_cursorHidden && LOWORD(lParam) == HTCLIENT) {
            SetCursor(nullptr);
            return TRUE;
        }
        break;
    case kVideoWindowDestroy:
        // Set before DestroyWindow, which delivers WM_DESTROY before it returns; otherwise the
        // renderer's own shutdown would be reported as EC_WINDOW_DESTROYED.
        m_closing = true;
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        // Whoever destroys the window (its owner's destruction takes it along) ends its thread.
        m_hwnd = nullptr;
        // The handle is already cleared, so an IVideoWindow call that needs the window from here
        // on gets E_FAIL from Ready instead of a dead handle.
        if (!m_closing) m_site->VideoWindowEvent(EC_WINDOW_DESTROYED);
        // Makes GetMessageW in ThreadMain return 0, which ends the loop and then the thread.
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Turns every success code of the site into S_OK, so S_FALSE, for example, does not leak out to
// callers.
HRESULT VideoWindow::Allowed() {
    const HRESULT hr = m_site->PrepareVideoWindow();
    return FAILED(hr) ? hr : S_OK;
}

// Consent is asked first because the site may create the window during that call; reading the
// handle earlier could miss it. Consent without a window gives E_FAIL.
HRESULT VideoWindow::Ready(HWND& hwnd) {
    const HRESULT hr = Allowed();
    if (FAILED(hr)) return hr;
    hwnd = m_hwnd.load();
    return hwnd ? S_OK : E_FAIL;
}

// Declares the named handle in the calling method and returns from that method on failure, so it
// has to stand as a statement of its own before the handle is used.
#define VEK_VIDEO_WINDOW_READY(hwnd)                                                                             \
    HWND hwnd = nullptr;                                                                                        \
    if (const HRESULT readyHr = Ready(hwnd); FAILED(readyHr)) return readyHr

#define VEK_VIDEO_WINDOW_ALLOWED()                                                                               \
    if (const HRESULT allowedHr = Allowed(); FAILED(allowedHr)) return allowedHr

STDMETHODIMP VideoWindow::put_Caption(BSTR strCaption) {
    VEK_VIDEO_WINDOW_READY(hwnd);
    return SetWindowTextW(hwnd, strCaption ? strCaption : L"") ? S_OK : E_FAIL;
}

STDMETHODIMP VideoWindow::get_Caption(BSTR* strCaption) {
    CheckPointer(strCaption, E_POINTER);
    VEK_VIDEO_WINDOW_READY(hwnd);
    const int length = GetWindowTextLengthW(hwnd);
    // One more than the length for the terminator: the 18 characters of the default title need a
    // buffer of 19.
    std::wstring text(static_cast<size_t>(std::max(0, length)) + 1, L'\0');
    GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
    // Cuts the text at its terminator, as the caption may have become shorter since its length was
    // read.
    text.resize(std::wcslen(text.c_str()));
    *strCaption = SysAllocString(text.c_str());
    return *strCaption ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP VideoWindow::put_WindowStyle(LONG WindowStyle) {
    // States are set through their own properties, not the style; these would make the window unusable.
    constexpr LONG kRefused =
        static_cast<LONG>(WS_DISABLED | WS_ICONIC | WS_MAXIMIZE | WS_MINIMIZE | WS_HSCROLL | WS_VSCROLL);
    // Tested before Ready, so a refused style gives E_INVALIDARG whatever state the renderer is
    // in.
    if (WindowStyle & kRefused) return E_INVALIDARG;
    VEK_VIDEO_WINDOW_READY(hwnd);
    // Visibility is kept as it is.
    const LONG visible = GetWindowLongW(hwnd, GWL_STYLE) & static_cast<LONG>(WS_VISIBLE);
    SetWindowLongW(hwnd, GWL_STYLE, (WindowStyle & ~static_cast<LONG>(WS_VISIBLE)) | visible);
    // Moves and resizes nothing; SWP_FRAMECHANGED makes Windows recompute the frame, which a
    // changed style alone does not do.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return S_OK;
}

STDMETHODIMP VideoWindow::get_WindowStyle(LONG* WindowStyle) {
    CheckPointer(WindowStyle, E_POINTER);
    VEK_VIDEO_WINDOW_READY(hwnd);
    *WindowStyle = GetWindowLongW(hwnd, GWL_STYLE);
    return S_OK;
}

STDMETHODIMP VideoWindow::put_WindowStyleEx(LONG WindowStyleEx) {
    VEK_VIDEO_WINDOW_READY(hwnd);
    SetWindowLongW(hwnd, GWL_EXSTYLE, WindowStyleEx);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return S_OK;
}

STDMETHODIMP VideoWindow::get_WindowStyleEx(LONG* WindowStyleEx) {
    CheckPointer(WindowStyleEx, E_POINTER);
    VEK_VIDEO_WINDOW_READY(hwnd);
    *WindowStyleEx = GetWindowLongW(hwnd, GWL_EXSTYLE);
    return S_OK;
}

STDMETHODIMP VideoWindow::put_AutoShow(LONG AutoShow) {
    if (!IsOaBool(AutoShow)) return E_INVALIDARG;
    VEK_VIDEO_WINDOW_ALLOWED();
    m_autoShow = AutoShow == OATRUE;
    return S_OK;
}

STDMETHODIMP VideoWindow::get_AutoShow(LONG* AutoShow) {
    CheckPointer(AutoShow, E_POINTER);
    VEK_VIDEO_WINDOW_ALLOWED();
    *AutoShow = m_autoShow ? OATRUE : OAFALSE;
    return S_OK;
}

STDMETHODIMP VideoWindow::put_WindowState(LONG WindowState) {
    VEK_VIDEO_WINDOW_READY(hwnd);
    // Accepts the ShowWindow commands 0 to 11. The test follows Ready, so the site's error wins
    // over a bad argument.
    if (WindowState < SW_HIDE || WindowState > 11 /* SW_FORCEMINIMIZE */) return E_INVALIDARG;
    ShowWindow(hwnd, WindowState);
    return S_OK;
}

STDMETHODIMP VideoWindow::get_WindowState(LONG* WindowState) {
    CheckPointer(WindowState, E_POINTER);
    VEK_VIDEO_WINDOW_READY(hwnd);
    // Visibility comes first because a hidden window can still be minimised or maximised; it is
    // reported as SW_HIDE all the same.
    if (!IsWindowVisible(hwnd))
        *WindowState = SW_HIDE;
    else if (IsIconic(hwnd))
        *WindowState = SW_SHOWMINIMIZED;
    else if (IsZoomed(hwnd))
        *WindowState = SW_SHOWMAXIMIZED;
    else
        *WindowState = SW_SHOW;
    return S_OK;
}

STDMETHODIMP VideoWindow::put_BackgroundPalette(LONG BackgroundPalette) {
    if (!IsOaBool(BackgroundPalette)) return E_INVALIDARG;
    VEK_VIDEO_WINDOW_ALLOWED();
    // True colour only: the value is kept, there is no palette to realise.
    m_backgroundPalette = BackgroundPalette;
    return S_OK;
}

STDMETHODIMP VideoWindow::get_BackgroundPalette(LONG* pBackgroundPalette) {
    CheckPointer(pBackgroundPalette, E_POINTER);
    VEK_VIDEO_WINDOW_ALLOWED();
    *pBackgroundPalette = m_backgroundPalette;
    return S_OK;
}

STDMETHODIMP VideoWindow::put_Visible(LONG Visible) {
    if (!IsOaBool(Visible)) return E_INVALIDARG;
    VEK_VIDEO_WINDOW_READY(hwnd);
    // SW_SHOWNORMAL also activates the window and restores it from a minimised or maximised state,
    // unlike ShowIfAutoShow.
    ShowWindow(hwnd, Visible == OATRUE ? SW_SHOWNORMAL : SW_HIDE);
    return S_OK;
}

STDMETHODIMP VideoWindow::get_Visible(LONG* pVisible) {
    CheckPointer(pVisible, E_POINTER);
    VEK_VIDEO_WINDOW_READY(hwnd);
    *pVisible = IsWindowVisible(hwnd) ? OATRUE : OAFALSE;
    return S_OK;
}

STDMETHODIMP VideoWindow::SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) {
    // Zero is allowed for either size; only negative values are refused.
    if (Width < 0 || Height < 0) return E_INVALIDARG;
    VEK_VIDEO_WINDOW_READY(hwnd);
    return SetWindowPos(hwnd, nullptr, Left, Top, Width, Height, SWP_NOZORDER | SWP_NOACTIVATE) ? S_OK : E_FAIL;
}

STDMETHODIMP VideoWindow::GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
    if (!RectOutPointers(pLeft, pTop, pWidth, pHeight)) return E_POINTER;
    VEK_VIDEO_WINDOW_READY(hwnd);
    const RECT rect = VideoWindowRectInParent(hwnd);
    StoreRect(rect, pLeft, pTop, pWidth, pHeight);
    return S_OK;
}

// The single-edge properties go through GetWindowPosition and SetWindowPosition, so they share
// their coordinates, their refusal of negative sizes and the errors of Ready.
HRESULT VideoWindow::PutEdge(RectEdge edge, LONG value) {
    return PutRectEdge([this](LONG* l, LONG* t, LONG* w, LONG* h) { return GetWindowPosition(l, t, w, h); },
                       [this](LONG l, LONG t, LONG w, LONG h) { return SetWindowPosition(l, t, w, h); }, edge, value);
}

HRESULT VideoWindow::GetEdge(RectEdge edge, LONG* value) {
    return GetRectEdge([this](LONG* l, LONG* t, LONG* w, LONG* h) { return GetWindowPosition(l, t, w, h); }, edge,
                       value);
}

STDMETHODIMP VideoWindow::put_Owner(OAHWND Owner) {
    VEK_VIDEO_WINDOW_READY(hwnd);
    const HWND owner = reinterpret_cast<HWND>(Owner);
    // Null is a valid argument that releases the window from its owner; anything else must be an
    // existing window.
    if (owner && !IsWindow(owner)) return E_INVALIDARG;
    // A window with an owner is its child; without one, top-level again.
    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    style = owner ? (style | static_cast<LONG>(WS_CHILD)) : (style & ~static_cast<LONG>(WS_CHILD));
    SetWindowLongW(hwnd, GWL_STYLE, style);
    // SetParent leaves WS_CHILD as it finds it, which is why the style is written separately
    // above.
    SetParent(hwnd, owner);
    m_owner = owner;
    InvalidateRect(hwnd, nullptr, FALSE);
    return S_OK;
}

STDMETHODIMP VideoWindow::get_Owner(OAHWND* Owner) {
    CheckPointer(Owner, E_POINTER);
    // The handle itself is not needed; the call is there for its errors, so the owner is reported
    // only while the window exists.
    VEK_VIDEO_WINDOW_READY(hwnd);
    (void)hwnd;
    *Owner = reinterpret_cast<OAHWND>(m_owner.load());
    return S_OK;
}

STDMETHODIMP VideoWindow::put_MessageDrain(OAHWND Drain) {
    VEK_VIDEO_WINDOW_ALLOWED();
    // Needs no window, only the site's consent. OnMessage reads the value for each input message,
    // so a change takes effect at once and null ends the forwarding.
    m_drain = reinterpret_cast<HWND>(Drain);
    return S_OK;
}

STDMETHODIMP VideoWindow::get_MessageDrain(OAHWND* Drain) {
    CheckPointer(Drain, E_POINTER);
    VEK_VIDEO_WINDOW_ALLOWED();
    *Drain = reinterpret_cast<OAHWND>(m_drain.load());
    return S_OK;
}

STDMETHODIMP VideoWindow::get_BorderColor(LONG* Color) {
    CheckPointer(Color, E_POINTER);
    VEK_VIDEO_WINDOW_ALLOWED();
    *Color = m_borderColor;
    return S_OK;
}

STDMETHODIMP VideoWindow::put_BorderColor(LONG Color) {
    VEK_VIDEO_WINDOW_ALLOWED();
    m_borderColor = Color;
    VideoWindowPainter* painter = m_painter.load();
    // Without a window the colour is just kept, and BorderColor hands it to whoever draws later.
    if (painter && m_hwnd.load()) painter->RedrawVideoWindow();
    return S_OK;
}

STDMETHODIMP VideoWindow::get_FullScreenMode(LONG* FullScreenMode) {
    CheckPointer(FullScreenMode, E_POINTER);
    // Full screen is the application's business (it sizes the owner): never on here.
    *FullScreenMode = OAFALSE;
    return S_OK;
}

STDMETHODIMP VideoWindow::put_FullScreenMode(LONG FullScreenMode) {
    // Switching off what is never on succeeds; any other value is answered with E_NOTIMPL.
    return FullScreenMode == OAFALSE ? S_OK : E_NOTIMPL;
}

STDMETHODIMP VideoWindow::SetWindowForeground(LONG Focus) {
    if (!IsOaBool(Focus)) return E_INVALIDARG;
    VEK_VIDEO_WINDOW_READY(hwnd);
    BringWindowToTop(hwnd);
    if (Focus == OATRUE) SetFocus(hwnd);
    return S_OK;
}

STDMETHODIMP VideoWindow::NotifyOwnerMessage(OAHWND /*hwnd*/, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) {
    VEK_VIDEO_WINDOW_READY(window);
    // Only the messages a top-level window gets and a child would miss.
    if (IsOwnerNotice(static_cast<UINT>(uMsg)))
        PostMessageW(window, static_cast<UINT>(uMsg), static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
    return S_OK;
}

STDMETHODIMP VideoWindow::GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) {
    return m_site->IdealImageSize(false, pWidth, pHeight);
}

STDMETHODIMP VideoWindow::GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) {
    return m_site->IdealImageSize(true, pWidth, pHeight);
}

STDMETHODIMP VideoWindow::GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
    if (!RectOutPointers(pLeft, pTop, pWidth, pHeight)) return E_POINTER;
    VEK_VIDEO_WINDOW_READY(hwnd);
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement fails unless the structure carries its own size.
    placement.length = sizeof placement;
    if (!GetWindowPlacement(hwnd, &placement)) return E_FAIL;
    // The normal position is the restored one, even while the window is minimised or maximised.
    const RECT& rect = placement.rcNormalPosition;
    StoreRect(rect, pLeft, pTop, pWidth, pHeight);
    return S_OK;
}

STDMETHODIMP VideoWindow::HideCursor(LONG Hide) {
    if (!IsOaBool(Hide)) return E_INVALIDARG;
    VEK_VIDEO_WINDOW_ALLOWED();
    // Takes effect at the next WM_SETCURSOR, typically when the mouse moves over the window.
    m_cursorHidden = Hide == OATRUE;
    return S_OK;
}

STDMETHODIMP VideoWindow::IsCursorHidden(LONG* CursorHidden) {
    CheckPointer(CursorHidden, E_POINTER);
    VEK_VIDEO_WINDOW_ALLOWED();
    *CursorHidden = m_cursorHidden ? OATRUE : OAFALSE;
    return S_OK;
}

#undef VEK_VIDEO_WINDOW_READY
#undef VEK_VIDEO_WINDOW_ALLOWED

} // namespace vek::dshow

#endif // VEK_DSHOW_WITH_USER
