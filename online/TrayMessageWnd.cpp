// The slide-in notification window.

#include "online/TrayMessageWnd.h"

#include "common/PathFunctions.h"
#include "online/browser/WebBrowserWnd.h"
#include "platform/text/TextConv.h"
#include "platform/user/WinAnimate.h"

#include <memory>

#include <stdlib.h>
#include <unistd.h>

namespace {

// Shows an HTML page in a small pop-up beside the taskbar and animates it away after a time or on
// request. CreateTrayMessageWindow hands a heap record to the window; WM_CREATE takes it over,
// starts the browser, writes and loads the page file and animates the window in. The display
// timer, followed by a hover timer while the pointer rests on the window, leads to WM_CLOSE, which
// plays the hiding animation and destroys the window. WM_NCDESTROY then removes the page file and
// the record. g_trayWindow names the current notification, while an older one may still be closing
// with its own record.
constexpr const wchar_t* kTrayClass = L"TrayMessage";
constexpr int kTrayWidth = 250;
constexpr int kTrayHeight = 130;

// One record per window: the page, its timing and its browser host, which
// lives until its window is destroyed.
struct TrayRecord {
    std::wstring page;
    int codePage = 0;
    // Kinds are those TrayAnimationFlags reads; 4 grows from the centre or shrinks to it, whatever
    // edge the taskbar is on.
    int showKind = 4;
    int hideKind = 4;
    int displayMs = 0;
    int animationMs = 200;
    bool keepWhileHovered = true;
    HWND browserWindow = nullptr;
    CWebBrowserEventReceiver* receiver = nullptr;
    std::unique_ptr<CWebBrowserWnd> host;
    // Filled in WM_CREATE and unlinked in WM_NCDESTROY; empty means no page was written and there
    // is nothing to remove.
    std::wstring pageFile;
};

HWND g_trayWindow = nullptr;
// Set when a window being made took its record (it frees the record then).
bool g_trayRecordTaken = false;

// The window's extra slot holds 0 before WM_CREATE, the record's pointer while it lives, and 1
// once WM_NCDESTROY has begun, so both 0 and 1 read as no record.
TrayRecord* TrayRecordOf(HWND hwnd) {
    const LONG_PTR value = GetWindowLongPtrW(hwnd, 0);
    return value == 0 || value == 1 ? nullptr : reinterpret_cast<TrayRecord*>(value);
}

// A failed cursor or rectangle query counts as "not over", so a hovered window cannot be kept open
// by an error.
bool TrayPointerOver(HWND hwnd) {
    POINT cursor{};
    RECT rect{};
    return GetCursorPos(&cursor) && GetWindowRect(hwnd, &rect) && PtInRect(&rect, cursor);
}

// The page in the record's code page with CR LF line ends, in a fresh file of
// the private temporary folder; empty when it cannot be written.
std::wstring TrayWritePage(const TrayRecord& record) {
    const std::wstring folder = Yul::GetTempFolder();
    if (folder.empty()) return std::wstring();
    std::wstring text;
    for (wchar_t c : record.page) {
        if (c == L'\n') text += L'\r';
        text += c;
    }
    const std::string bytes = vek::text::WideToCodePage(record.codePage ? record.codePage : GetACP(), text);
    std::string name = vek::text::WideToUtf8(folder) + "lumotemp-XXXXXX.html";
    // The 5 is the length of ".html"; mkstemps swaps the six X characters before it for a unique
    // part, directly in the name's buffer, so the name is final only after this call.
    const int fd = mkstemps(name.data(), 5);
    if (fd < 0) return std::wstring();
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so the loop goes on from where the last call
        // stopped.
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool ok = done == bytes.size() && close(fd) == 0;
    if (!ok) {
        unlink(name.c_str());
        return std::wstring();
    }
    return vek::text::Utf8ToWide(name);
}

LRESULT CALLBACK TrayProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // After WM_NCDESTROY has put 1 in the slot the record is being freed, so late messages must
    // not reach the cases below.
    if (GetWindowLongPtrW(hwnd, 0) == 1) return DefWindowProcW(hwnd, msg, wParam, lParam);
    TrayRecord* record = TrayRecordOf(hwnd);
    switch (msg) {
    case WM_CREATE: {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        record = static_cast<TrayRecord*>(create->lpCreateParams);
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(record));
        // From here WM_NCDESTROY frees the record; CreateTrayMessageWindow reads this flag to know
        // it must not delete it too.
        g_trayRecordTaken = true;
        record->host = std::make_unique<CWebBrowserWnd>(record->receiver);
        if (record->host->Create(hwnd)) record->browserWindow = record->host->m_hWnd;
        record->pageFile = TrayWritePage(*record);
        if (record->pageFile.empty()) return 0; // stays hidden, without a timer
        record->host->Navigate(record->pageFile, true);
        // Should the window be gone after the navigation, WM_NCDESTROY has already freed the
        // record, so nothing below may touch it.
        if (!IsWindow(hwnd)) return 0;
        RECT frame{0, 0, kTrayWidth, kTrayHeight};
        // The 250 by 130 is the client area; the border the styles call for is added around it.
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)));
        SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        ShowTrayMessageWindow(hwnd, record->showKind, record->animationMs, true, true);
        if (record->displayMs != 0) SetTimer(hwnd, vek::online::kTrayDisplayTimer, static_cast<UINT>(record->displayMs), nullptr);
        return 0;
    }
    case WM_SIZE:
        if (record && record->browserWindow && IsWindow(record->browserWindow)) {
            RECT client{};
            GetClientRect(hwnd, &client);
            // The browser window fills the whole client area, so it has to follow each size
            // change, including the one made in WM_CREATE.
            MoveWindow(record->browserWindow, 0, 0, client.right, client.bottom, TRUE);
        }
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        return 0;
    case WM_TIMER:
        if (wParam == vek::online::kTrayDisplayTimer) {
            // Windows timers repeat until killed; this one must fire once, or it would keep firing
            // beside the hover timer.
            KillTimer(hwnd, vek::online::kTrayDisplayTimer);
            if (record && record->keepWhileHovered && TrayPointerOver(hwnd)) {
                // With the pointer on the window the close is put off: the position is polled
                // every 50 ms and the window closes at the first tick that finds the pointer
                // elsewhere.
                SetTimer(hwnd, vek::online::kTrayHoverTimer, 50, nullptr);
                return 0;
            }
            SendMessageW(hwnd, WM_CLOSE, 0, 0);
            return 0;
        }
        if (wParam == vek::online::kTrayHoverTimer) {
            if (TrayPointerOver(hwnd)) return 0;
            KillTimer(hwnd, vek::online::kTrayHoverTimer);
            SendMessageW(hwnd, WM_CLOSE, 0, 0);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_CLOSE:
        // AnimateWindow returns only when the animation is over, so the window is hidden before it
        // is destroyed.
        if (record) ShowTrayMessageWindow(hwnd, record->hideKind, record->animationMs, false, false);
        DestroyWindow(hwnd);
        return 0;
    case WM_NCDESTROY: {
        // Marks the slot before the record is deleted, so a message sent meanwhile finds no
        // pointer to freed memory.
        SetWindowLongPtrW(hwnd, 0, 1);
        // A newer notification may already be current; only the window's own entry is cleared.
        if (g_trayWindow == hwnd) g_trayWindow = nullptr;
        if (record) {
            if (!record->pageFile.empty()) unlink(vek::text::WideToUtf8(record->pageFile).c_str());
            delete record;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    case WM_ERASEBKGND:
        // Claims the background as erased, which avoids a flash before the browser paints over the
        // client area.
        return 1;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

bool RegisterTrayClass(HINSTANCE instance) {
    // The static runs the registration once and keeps its result, so later calls get the first
    // answer whatever instance they pass.
    static const bool registered = [instance] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = TrayProc;
        // The record's pointer (the Windows form keeps four bytes).
        wc.cbWndExtra = sizeof(LONG_PTR);
        wc.hInstance = instance;
        wc.lpszClassName = kTrayClass;
        WNDCLASSEXW existing{};
        existing.cbSize = sizeof existing;
        // A class that is already registered makes RegisterClassExW fail, yet it can be used, so
        // finding it counts as success.
        return RegisterClassExW(&wc) != 0 || GetClassInfoExW(instance, kTrayClass, &existing);
    }();
    return registered;
}

} // namespace

namespace vek::online {

HWND CurrentTrayMessageWindow() {
    return g_trayWindow;
}

std::wstring CurrentTrayMessagePageFile() {
    TrayRecord* record = g_trayWindow ? TrayRecordOf(g_trayWindow) : nullptr;
    return record ? record->pageFile : std::wstring();
}

// Kind 1 moves straight away from the taskbar, 8 moves diagonally, 2 and 4 ignore the edge, and
// adding 0x10 rolls instead of sliding. Kind 1 at edge 1 slides up to show and down to hide; 0x11
// does the same without AW_SLIDE. A result of 0 means no animation.
DWORD TrayAnimationFlags(int kind, int edge, bool show) {
    const bool roll = (kind & 0x10) != 0;
    const DWORD slide = roll ? 0 : AW_SLIDE;
    switch (kind & ~0x10) {
    case 1:
        switch (edge) {
        case 1: return slide | (show ? AW_VER_NEGATIVE : AW_VER_POSITIVE);
        case 2: return slide | (show ? AW_VER_POSITIVE : AW_VER_NEGATIVE);
        case 3: return slide | (show ? AW_HOR_POSITIVE : AW_HOR_NEGATIVE);
        case 4: return slide | (show ? AW_HOR_NEGATIVE : AW_HOR_POSITIVE);
        default: return 0;
        }
    case 2: return AW_BLEND | AW_CENTER;
    case 4: return AW_CENTER;
    case 8:
        switch (edge) {
        case 1:
        // Edges 1 and 4 share a case because ShowTrayMessageWindow puts the window in the bottom
        // right corner for both.
        case 4: return slide | (show ? AW_HOR_NEGATIVE | AW_VER_NEGATIVE : AW_HOR_POSITIVE | AW_VER_POSITIVE);
        case 2: return slide | (show ? AW_HOR_NEGATIVE | AW_VER_POSITIVE : AW_HOR_POSITIVE | AW_VER_NEGATIVE);
        case 3: return slide | (show ? AW_HOR_POSITIVE | AW_VER_NEGATIVE : AW_HOR_NEGATIVE | AW_VER_POSITIVE);
        default: return 0;
        }
    default: return 0;
    }
}

} // namespace vek::online

bool ShowTrayMessageWindow(HWND hwnd, int kind, int timeMs, bool show, bool clamp) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    APPBARDATA bar{};
    bar.cbSize = sizeof bar;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // Without a taskbar, or with one on no monitor, there is no corner to choose, so the window is
    // shown or hidden where it stands.
    if (!SHAppBarMessage(ABM_GETTASKBARPOS, &bar) ||
        !GetMonitorInfoW(MonitorFromRect(&bar.rc, MONITOR_DEFAULTTONULL), &info)) {
        ShowWindow(hwnd, show ? SW_SHOWNOACTIVATE : SW_HIDE);
        return true;
    }
    const RECT& work = info.rcWork;
    int edge;
    // A bar narrower than it is high stands at the left or right. It is at the left or top when
    // its far side ends before the work area's does. A bar from 1040 to 1080 over a work area
    // ending at 1040 gives 1080 < 1040, false, so edge 1.
    if (bar.rc.right - bar.rc.left < bar.rc.bottom - bar.rc.top)
        edge = bar.rc.right < work.right ? 3 : 4;
    else
        edge = bar.rc.bottom < work.bottom ? 2 : 1;
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    const int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    if (clamp && height > work.bottom - work.top) height = work.bottom - work.top;
    // Bottom right is the default corner. With a work area of 1920 by 1040 starting at 0, a window
    // of 250 by 130 goes to 1670, 910.
    int x = work.right - width, y = work.bottom - height;
    if (edge == 2) y = work.top;
    if (edge == 3) x = work.left;
    // Hiding leaves the window where it is and only needs the edge for the direction.
    if (show) SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOACTIVATE | SWP_NOZORDER);
    const DWORD flags = vek::online::TrayAnimationFlags(kind, edge, show);
    if (flags == 0) {
        ShowWindow(hwnd, show ? SW_SHOWNOACTIVATE : SW_HIDE);
        return true;
    }
    if (!AnimateWindow(hwnd, static_cast<DWORD>(timeMs), flags | (show ? 0 : AW_HIDE))) return false;
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    return true;
}

bool CreateTrayMessageWindow(CWebBrowserEventReceiver* receiver, HINSTANCE instance, const std::wstring& page,
                             int displayMs, int codePage) {
    if (!RegisterTrayClass(instance)) return false;
    // The old window is only asked to close by a posted message, so it can still be on screen
    // while the new one is made.
    CloseTrayMessageWindow();
    auto* record = new TrayRecord;
    record->receiver = receiver;
    record->page = page;
    record->codePage = codePage;
    record->displayMs = displayMs;
    g_trayRecordTaken = false;
    // Size and place are provisional: the window starts hidden, and WM_CREATE sizes, places and
    // shows it before this call returns.
    HWND hwnd = CreateWindowExW(WS_EX_PALETTEWINDOW, kTrayClass, L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                instance, record);
    if (!g_trayRecordTaken) delete record;
    if (!hwnd || !IsWindow(hwnd)) return false;
    g_trayWindow = hwnd;
    return true;
}

void CloseTrayMessageWindow() {
    // Posting lets the caller go on without waiting for the hiding animation; the window stops
    // being current at once.
    if (g_trayWindow && IsWindow(g_trayWindow)) PostMessageW(g_trayWindow, WM_CLOSE, 0, 0);
    g_trayWindow = nullptr;
}
