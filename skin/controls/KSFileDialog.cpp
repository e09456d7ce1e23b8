/*
 * Runs the system's open or save dialog under a temporary hidden owner window, whose position is
 * set before the dialog starts. DoModal disables the parent itself, since the dialog's owner is
 * the temporary window, and afterwards undoes each step: owner field, parent, focus, window.
 */
#include "skin/controls/KSFileDialog.h"

#include "platform/gdi/Cursors.h"
#include "platform/user/WinUser.h"

#include <algorithm>

namespace {

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The static initialiser registers the class on the first call only; later calls just return the
// name.
LPCWSTR OwnerClass() {
    static const wchar_t* name = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &OwnerProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"VekFileDialogOwner";
        RegisterClassW(&wc);
        return L"VekFileDialogOwner";
    }();
    return name;
}

} // namespace

CKSFileDialog::CKSFileDialog(DWORD flags, LPCWSTR filter, CWnd* parent)
    : CFileDialog(TRUE, L"", L"", flags, filter, parent), m_pParent(parent) {
    m_ofn.Flags = flags;
}

INT_PTR CKSFileDialog::DoModal() {
    // The buffer past the caller's initial text starts empty.
    if (!m_fileBuffer.empty()) {
        // With "abc" in the buffer, used is 3 and clearing starts at index 4, after the
        // terminator.
        const size_t used = std::wcslen(m_fileBuffer.data());
        std::fill(m_fileBuffer.begin() + static_cast<ptrdiff_t>(std::min(used + 1, m_fileBuffer.size())),
                  m_fileBuffer.end(), L'\0');
    }
    HWND focus = ::GetFocus();
    CWnd* main = AfxGetMainWnd();
    HWND owner = ::CreateWindowExW(WS_EX_TRANSPARENT, OwnerClass(), L"", WS_POPUP, 0, 0, 0, 0,
                                   main ? main->m_hWnd : nullptr, nullptr, nullptr, nullptr);
    m_lastOwner = owner;
    if (owner) {
        // Centred on the primary screen, then moved 230 left and 180 up.
        RECT r{};
        ::GetWindowRect(owner, &r);
        const int sw = ::GetSystemMetrics(SM_CXSCREEN), sh = ::GetSystemMetrics(SM_CYSCREEN);
        // The window has no size, so a 1920 x 1080 screen gives x = 960 - 230 = 730 and y = 540 -
        // 180 = 360.
        const int x = (sw - (r.right - r.left)) / 2 - 230, y = (sh - (r.bottom - r.top)) / 2 - 180;
        ::SetWindowPos(owner, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ::ShowWindow(owner, SW_HIDE);
    }
    HWND parent = m_pParent ? m_pParent->m_hWnd : nullptr;
    // A parent that was already disabled is not enabled again at the end.
    const bool disabledHere = parent && ::IsWindowEnabled(parent);
    if (disabledHere) ::EnableWindow(parent, FALSE);

    CWnd* ownerWnd = owner ? CWnd::FromHandle(owner) : nullptr;
    if (ownerWnd) m_ofn.hwndOwner = owner;
    const BOOL ok = m_bOpenFileDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);

    if (main) m_ofn.hwndOwner = main->m_hWnd;
    // Must come before SetFocus: a window inside a disabled parent can't take the focus.
    if (disabledHere) ::EnableWindow(parent, TRUE);
    if (focus && ::IsWindow(focus)) ::SetFocus(focus);
    if (owner) ::DestroyWindow(owner);
    return ok ? IDOK : IDCANCEL;
}
