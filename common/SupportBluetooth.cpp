/*
 * Keeps a 1 by 1 popup window that is never shown here and reposts the commands it receives to a
 * target window. Create passes the object through the creation parameter, WindowProc stores it
 * with the window, and from then on messages go to ProcessWindowMessage. What that declines falls
 * through to the default procedure.
 */
#include "common/SupportBluetooth.h"

namespace {
constexpr const wchar_t* kClassName = L"WMPlayerApp";
}

CSupportBluetooth::~CSupportBluetooth() {
    DestroyWindow();
}

UINT CSupportBluetooth::TranslateCommand(UINT id) {
    switch (id) {
    case 32808:
    case 40045:
    case 40046:
        // Several ids share one command: 40045 arrives and 32780 goes out.
        return ID_PLAYPAUSE;
    case 32809:
    case 40047:
        return ID_STOP;
    case 32810:
    case 40044:
        return ID_REW;
    case 32811:
    case 40048:
        return ID_FF;
    default:
        return 0;
    }
}

int CSupportBluetooth::Create(HWND target) {
    if (m_hWnd && IsWindow(m_hWnd)) return 1;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &CSupportBluetooth::WindowProc;
    wc.lpszClassName = kClassName;
    RegisterClassW(&wc); // fails harmlessly when the class exists
    // Set before the window is created, because messages already reach this object during
    // creation.
    m_target = target;
    m_hWnd = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, kClassName, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                             nullptr, this);
    if (!m_hWnd) {
        m_target = nullptr;
        return 0;
    }
    return 1;
}

BOOL CSupportBluetooth::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    HWND window = m_hWnd;
    m_hWnd = nullptr;
    // Detaching the object first sends the messages of the destruction to the default procedure,
    // not to an object that may be in its destructor.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return ::DestroyWindow(window);
}

BOOL CSupportBluetooth::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (msg) {
    case WM_COMMAND: {
        // Only the low word carries the id; the notification code in the high word is dropped.
        const UINT command = TranslateCommand(LOWORD(wParam));
        if (!command) return FALSE;
        PostMessageW(m_target, WM_COMMAND, command, 0);
        result = 0;
        return TRUE;
    }
    case WM_APPCOMMAND:
        PostMessageW(m_target, WM_APPCOMMAND, wParam, lParam);
        result = 0;
        return TRUE;
    case WM_CREATE:
    case WM_DESTROY:
        result = 0;
        return TRUE;
    default:
        return FALSE;
    }
}

LRESULT CALLBACK CSupportBluetooth::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // WM_NCCREATE brings the object pointer; any message before it finds null and takes the
        // default path.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<CSupportBluetooth*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    LRESULT result = 0;
    if (self && self->ProcessWindowMessage(hwnd, msg, wParam, lParam, result)) return result;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
