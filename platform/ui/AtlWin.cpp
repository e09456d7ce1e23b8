// The ATL-shaped window: the object of a window is found through a property of
// the window in the window table; a window being created finds its object in a
// per-thread slot that CreateOfClass fills just before CreateWindowEx.

#include "platform/ui/AtlWin.h"

#include "platform/gdi/Cursors.h"

namespace {

// Ties C++ objects to window handles and routes messages between them. CreateOfClass parks the
// object in the thread's slot, and the first message to reach StartWindowProc takes it out, stores
// it as a property of the window and swaps the procedure for WindowProc. From then on WindowProc
// looks the object up, offers the message to its map and passes what is left to
// m_pfnSuperWindowProc. SubclassWindow joins at the same point with a window that exists already.
// WM_NCDESTROY ends the tie, and OnFinalMessage comes last because it may delete the object.
constexpr const wchar_t* kObjectProperty = L"VekAtlWindowObject";

// Per thread, because a window's first messages arrive on the thread that calls CreateWindowEx;
// two threads creating at once must not take each other's object.
thread_local CWindowImplBase* t_creating = nullptr;

} // namespace

RECT CWindow::rcDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

HWND CWindow::Create(LPCWSTR className, HWND parent, const RECT& rect, LPCWSTR name, DWORD style, DWORD exStyle,
                     UINT_PTR idOrMenu, LPVOID param) {
    m_hWnd = ::CreateWindowExW(exStyle, className, name, style, rect.left, rect.top, rect.right - rect.left,
                               rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(idOrMenu), nullptr, param);
    return m_hWnd;
}

BOOL CWindow::DestroyWindow() {
    if (!::DestroyWindow(m_hWnd)) return FALSE;
    m_hWnd = nullptr;
    return TRUE;
}

namespace {
// Bits in both remove and add end up set, since add comes last: style 5, remove 1, add 3 gives (5
// & ~1) | 3 = 7. An unchanged result returns FALSE without touching the window.
BOOL ModifyLong(HWND hwnd, int index, DWORD remove, DWORD add, UINT swpFlags) {
    DWORD style = static_cast<DWORD>(::GetWindowLongW(hwnd, index));
    DWORD changed = (style & ~remove) | add;
    if (changed == style) return FALSE;
    ::SetWindowLongW(hwnd, index, static_cast<LONG>(changed));
    if (swpFlags)
        ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    return TRUE;
}
} // namespace

BOOL CWindow::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
    return ModifyLong(m_hWnd, GWL_STYLE, remove, add, swpFlags);
}

BOOL CWindow::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags) {
    return ModifyLong(m_hWnd, GWL_EXSTYLE, remove, add, swpFlags);
}

BOOL CWindow::ClientToScreen(LPRECT rect) const {
    POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
    if (!::ClientToScreen(m_hWnd, &a) || !::ClientToScreen(m_hWnd, &b)) return FALSE;
    *rect = RECT{a.x, a.y, b.x, b.y};
    return TRUE;
}

bool CWndClassInfo::Register(WNDPROC* superProc) {
    if (!registered) {
        if (!wc.lpfnWndProc) wc.lpfnWndProc = CWindowImplBase::StartWindowProc;
        if (!wc.hCursor) wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        WNDCLASSEXW existing{};
        existing.cbSize = sizeof existing;
        // A failed registration still counts as success when a class of that name can be found.
        registered = ::RegisterClassExW(&wc) != 0 || ::GetClassInfoExW(nullptr, wc.lpszClassName, &existing);
    }
    if (superProc) *superProc = ::DefWindowProcW;
    return registered;
}

CWindowImplBase::~CWindowImplBase() {
    // An object that goes before its window leaves the window to the class default.
    if (m_hWnd && ::IsWindow(m_hWnd) && FromHandle(m_hWnd) == this) {
        // Only a procedure that is still ours is put back; if another subclass sits on top,
        // restoring here would cut it out of the chain.
        if (::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&WindowProc))
            ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
        ::RemovePropW(m_hWnd, kObjectProperty);
    }
}

CWindowImplBase* CWindowImplBase::FromHandle(HWND hwnd) {
    return hwnd ? static_cast<CWindowImplBase*>(::GetPropW(hwnd, kObjectProperty)) : nullptr;
}

void CWindowImplBase::AttachToWindow(HWND hwnd) {
    m_hWnd = hwnd;
    ::SetPropW(hwnd, kObjectProperty, static_cast<HANDLE>(this));
}

void CWindowImplBase::DetachFromWindow() {
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        if (::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&WindowProc))
            ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
        ::RemovePropW(m_hWnd, kObjectProperty);
    }
    m_hWnd = nullptr;
}

LRESULT CALLBACK CWindowImplBase::StartWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CWindowImplBase* self = t_creating;
    if (!self) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    // Emptied before the object handles anything, so that a window created from inside its first
    // messages does not pick up the same object.
    t_creating = nullptr;
    self->AttachToWindow(hwnd);
    ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
    return WindowProc(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CWindowImplBase::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CWindowImplBase* self = FromHandle(hwnd);
    if (!self) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    MSG current{hwnd, msg, wParam, lParam, 0, {}};
    const MSG* saved = self->m_pCurrentMsg;
    self->m_pCurrentMsg = &current;
    LRESULT result = 0;
    BOOL handled = self->ProcessWindowMessage(hwnd, msg, wParam, lParam, result, 0);
    // The current message lives on this stack frame, so the outer pointer goes back before the
    // frame ends; nested sends unwind in order.
    self->m_pCurrentMsg = saved;
    if (!handled) result = self->DefWindowProc(msg, wParam, lParam);
    // DetachFromWindow clears m_hWnd, so the handle is passed on separately, and self must not be
    // touched after OnFinalMessage.
    if (msg == WM_NCDESTROY && FromHandle(hwnd) == self) {
        self->DetachFromWindow();
        self->OnFinalMessage(hwnd); // may delete the object
    }
    return result;
}

HWND CWindowImplBase::CreateOfClass(LPCWSTR className, HWND parent, const RECT& rect, LPCWSTR name, DWORD style,
                                    DWORD exStyle, UINT_PTR idOrMenu, LPVOID param) {
    if (m_hWnd) return nullptr;
    t_creating = this;
    HWND hwnd = ::CreateWindowExW(exStyle, className, name, style, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(idOrMenu), nullptr, param);
    if (t_creating == this) t_creating = nullptr; // the class was not ours: nothing attached
    if (!hwnd) m_hWnd = nullptr;
    return hwnd;
}

BOOL CWindowImplBase::SubclassWindow(HWND hwnd) {
    // One window per object and one object per window: refused when either side is already tied.
    if (m_hWnd || !::IsWindow(hwnd) || FromHandle(hwnd)) return FALSE;
    LONG_PTR previous = ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
    if (!previous) return FALSE;
    m_pfnSuperWindowProc = reinterpret_cast<WNDPROC>(previous);
    AttachToWindow(hwnd);
    return TRUE;
}

HWND CWindowImplBase::UnsubclassWindow() {
    HWND hwnd = m_hWnd;
    if (!hwnd) return nullptr;
    // While another procedure sits on top, the call fails and the tie stays whole, since that
    // procedure may still forward to WindowProc.
    if (::GetWindowLongPtrW(hwnd, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&WindowProc)) return nullptr;
    DetachFromWindow();
    m_pfnSuperWindowProc = ::DefWindowProcW;
    return hwnd;
}

LRESULT CWindowImplBase::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::CallWindowProcW(m_pfnSuperWindowProc, m_hWnd, msg, wParam, lParam);
}

LRESULT CWindowImplBase::DefWindowProc() {
    const MSG* m = m_pCurrentMsg;
    return m ? DefWindowProc(m->message, m->wParam, m->lParam) : 0;
}
