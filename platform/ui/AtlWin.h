#pragma once
// A thin ATL-shaped window: CWindow over a window handle, CMessageMap with its
// ProcessWindowMessage, and CWindowImpl with class registration, creation,
// subclassing and the window procedure that finds the object of a window
// through the window table (a window property). The message-map macros cover
// the handlers the program's windows use.

#include "platform/user/WinUser.h"

#include <string>

// ---- the handle wrapper ----
class CWindow {
public:
    static RECT rcDefault;

    CWindow(HWND hwnd = nullptr) : m_hWnd(hwnd) {}
    CWindow& operator=(HWND hwnd) {
        m_hWnd = hwnd;
        return *this;
    }
    operator HWND() const { return m_hWnd; }

    HWND Create(LPCWSTR className, HWND parent, const RECT& rect, LPCWSTR name = nullptr, DWORD style = 0,
                DWORD exStyle = 0, UINT_PTR idOrMenu = 0, LPVOID param = nullptr);
    BOOL DestroyWindow();
    void Attach(HWND hwnd) { m_hWnd = hwnd; }
    HWND Detach() {
        HWND h = m_hWnd;
        m_hWnd = nullptr;
        return h;
    }

    BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageW(m_hWnd, msg, wParam, lParam);
    }
    BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::PostMessageW(m_hWnd, msg, wParam, lParam);
    }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
    // Removes then adds style bits; true when the style changed.
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
    BOOL GetClientRect(LPRECT rect) const { return ::GetClientRect(m_hWnd, rect); }
    BOOL GetWindowRect(LPRECT rect) const { return ::GetWindowRect(m_hWnd, rect); }
    BOOL ClientToScreen(LPPOINT point) const { return ::ClientToScreen(m_hWnd, point); }
    BOOL ClientToScreen(LPRECT rect) const;
    BOOL ScreenToClient(LPPOINT point) const { return ::ScreenToClient(m_hWnd, point); }
    BOOL MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) {
        return ::MoveWindow(m_hWnd, x, y, w, h, repaint);
    }
    BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
        return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
    }
    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL Invalidate(BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, nullptr, erase); }
    BOOL InvalidateRect(const RECT* rect, BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, rect, erase); }
    BOOL UpdateWindow() { return ::UpdateWindow(m_hWnd); }
    HWND GetParent() const { return ::GetParent(m_hWnd); }
    HWND SetParent(HWND parent) { return ::SetParent(m_hWnd, parent); }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    HWND SetFocus() { return ::SetFocus(m_hWnd); }
    HWND SetCapture() { return ::SetCapture(m_hWnd); }
    HDC GetDC() { return ::GetDC(m_hWnd); }
    int ReleaseDC(HDC dc) { return ::ReleaseDC(m_hWnd, dc); }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse) { return ::SetTimer(m_hWnd, id, elapse, nullptr); }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    BOOL SetWindowText(LPCWSTR text) { return ::SetWindowTextW(m_hWnd, text); }
    LONG_PTR GetWindowLongPtr(int index) const { return ::GetWindowLongPtrW(m_hWnd, index); }
    LONG_PTR SetWindowLongPtr(int index, LONG_PTR value) { return ::SetWindowLongPtrW(m_hWnd, index, value); }

    HWND m_hWnd;
};

// ---- message maps ----
class CMessageMap {
public:
    virtual ~CMessageMap() = default;
    // TRUE when the message was handled, its result in `result`.
    virtual BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD mapId = 0) = 0;
};

#define BEGIN_MSG_MAP(theClass)                                                                                 \
public:                                                                                                         \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,             \
                              DWORD dwMsgMapID = 0) override {                                                  \
        BOOL bHandled = TRUE;                                                                                   \
        (void)hWnd;                                                                                             \
        (void)bHandled;                                                                                         \
        switch (dwMsgMapID) {                                                                                   \
        case 0:
#define MESSAGE_HANDLER(msg, func)                                                                              \
    if (uMsg == (msg)) {                                                                                        \
        bHandled = TRUE;                                                                                        \
        lResult = func(uMsg, wParam, lParam, bHandled);                                                         \
        if (bHandled) return TRUE;                                                                              \
    }
#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)                                                          \
    if (uMsg >= (msgFirst) && uMsg <= (msgLast)) {                                                              \
        bHandled = TRUE;                                                                                        \
        lResult = func(uMsg, wParam, lParam, bHandled);                                                         \
        if (bHandled) return TRUE;                                                                              \
    }
#define CHAIN_MSG_MAP(theChainClass)                                                                            \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
#define END_MSG_MAP()                                                                                           \
    break;                                                                                                      \
    default:                                                                                                    \
        break;                                                                                                  \
        }                                                                                                       \
        return FALSE;                                                                                           \
    }

// ---- window traits ----
template <DWORD t_style = 0, DWORD t_exStyle = 0> class CWinTraits {
public:
    static DWORD GetWndStyle(DWORD style) { return style == 0 ? t_style : style; }
    static DWORD GetWndExStyle(DWORD exStyle) { return exStyle == 0 ? t_exStyle : exStyle; }
};
using CControlWinTraits = CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0>;
using CFrameWinTraits = CWinTraits<WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE>;

// A window class of the program: registered once, on first use.
struct CWndClassInfo {
    WNDCLASSEXW wc;
    bool registered = false;
    // Registers the class with the start procedure of CWindowImpl (once; a class
    // of that name that exists already is taken as it is); false on failure.
    bool Register(WNDPROC* superProc);
};

#define DECLARE_WND_CLASS_EX(className, classStyle, background)                                                 \
    static CWndClassInfo& GetWndClassInfo() {                                                                   \
        static CWndClassInfo info = {{sizeof(WNDCLASSEXW), static_cast<UINT>(classStyle),                       \
                                      CWindowImplBase::StartWindowProc, 0, 0, nullptr, nullptr, nullptr,        \
                                      reinterpret_cast<HBRUSH>(static_cast<INT_PTR>((background) + 1)), nullptr, \
                                      className, nullptr}};                                                     \
        return info;                                                                                            \
    }
#define DECLARE_WND_CLASS(className) DECLARE_WND_CLASS_EX(className, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW)

// ---- the implementation root ----
class CWindowImplBase : public CWindow, public CMessageMap {
public:
    CWindowImplBase() = default;
    ~CWindowImplBase() override;
    CWindowImplBase(const CWindowImplBase&) = delete;
    CWindowImplBase& operator=(const CWindowImplBase&) = delete;

    // The object of a window made or subclassed by this class, or null.
    static CWindowImplBase* FromHandle(HWND hwnd);
    // The class procedure: attaches the object being created to its new window,
    // then hands every message to WindowProc.
    static LRESULT CALLBACK StartWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    // Creates a window of a class whose procedure is StartWindowProc, with this object.
    HWND CreateOfClass(LPCWSTR className, HWND parent, const RECT& rect, LPCWSTR name, DWORD style,
                       DWORD exStyle, UINT_PTR idOrMenu, LPVOID param);
    // Routes an existing window's messages through this object.
    BOOL SubclassWindow(HWND hwnd);
    HWND UnsubclassWindow();
    // Passes the message to the previous procedure (the class default for windows we made).
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT DefWindowProc();
    // Called after WM_NCDESTROY, when the object has let go of the window.
    virtual void OnFinalMessage(HWND hwnd) {}

    const MSG* m_pCurrentMsg = nullptr;
    WNDPROC m_pfnSuperWindowProc = ::DefWindowProcW;

private:
    void AttachToWindow(HWND hwnd);
    void DetachFromWindow();
};

template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBase {
public:
    // Registers T's class (GetWndClassInfo) on first use and creates the window;
    // styles of 0 take the traits' styles.
    HWND Create(HWND parent, const RECT& rect = CWindow::rcDefault, LPCWSTR name = nullptr, DWORD style = 0,
                DWORD exStyle = 0, UINT_PTR idOrMenu = 0, LPVOID param = nullptr) {
        CWndClassInfo& info = T::GetWndClassInfo();
        if (!info.Register(&m_pfnSuperWindowProc)) return nullptr;
        return CreateOfClass(info.wc.lpszClassName, parent, rect, name, TWinTraits::GetWndStyle(style),
                             TWinTraits::GetWndExStyle(exStyle), idOrMenu, param);
    }
};
