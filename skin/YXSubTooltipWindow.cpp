// The tooltip window shared by every skin window of the process.

#include "skin/YXSubTooltipWindow.h"

#include "skin/YXConBase.h"
#include "skin/YXSubFont.h"

#include "common/DibImage.h"
#include "common/MonitorFunctions.h"
#include "platform/core/Geometry.h"
#include "platform/core/Time.h"
#include "platform/gdi/Cursors.h"
#include "platform/gdi/WinGdi.h"

#include <algorithm>

// Shows one popup tip for the control under the mouse and takes it down again by timer.
// CreateTooltipWindow has to come first, since it makes the window and, through ResetStyle, the
// default font; SetStyle may then replace the look. Show stores text, control and picture, works
// out size and place, and shows the window, whose WM_PAINT reaches Paint, which reads the stored
// text and picture. Hide clears control, so the next Show for that control is not suppressed as a
// repeat.
int g_nYXTooltipEnabled = 1;

namespace {
constexpr const wchar_t* kClassName = L"YX_TOOLTIP_WINDOW";
constexpr UINT_PTR kHideTimer = 1;
constexpr DWORD kShowTime = 2000;
constexpr const wchar_t* kObjectProperty = L"YXTooltipObject";
} // namespace

YXSubTooltipWindow::YXSubTooltipWindow() = default;

YXSubTooltipWindow::~YXSubTooltipWindow() {
    if (window && IsWindow(window)) {
        // With the property gone, messages sent during DestroyWindow find no object in WindowProc
        // and cannot call into one being destroyed.
        RemovePropW(window, kObjectProperty);
        DestroyWindow(window);
    }
}

void YXSubTooltipWindow::CreateTooltipWindow() {
    if (window && IsWindow(window)) return;
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &YXSubTooltipWindow::WindowProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kClassName;
        WNDCLASSEXW existing{};
        existing.cbSize = sizeof existing;
        return RegisterClassExW(&wc) != 0 || GetClassInfoExW(nullptr, kClassName, &existing);
    }();
    if (!registered) return;
    window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             nullptr, nullptr);
    // Messages sent while CreateWindowExW is still running come before this property is set, which
    // is why WindowProc tests self before use.
    if (window) SetPropW(window, kObjectProperty, static_cast<HANDLE>(this));
    ResetStyle();
}

void YXSubTooltipWindow::ResetStyle() {
    textColor = 0;
    // COLORREF order is 0x00BBGGRR, so this is red 255, green 255, blue 200, a pale yellow.
    backColor = 0x00C8FFFF;
    borderColor = 0;
    auto made = std::make_unique<YXSubFont>();
    made->CreateFromDC(nullptr, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    font = std::move(made);
}

void YXSubTooltipWindow::SetStyle(COLORREF text, COLORREF background, COLORREF border,
                                  std::unique_ptr<YXSubFont> newFont) {
    textColor = text;
    backColor = background;
    borderColor = border;
    if (newFont) font = std::move(newFont);
}

void YXSubTooltipWindow::Hide() {
    if (window) SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE |
                                                                 SWP_NOZORDER);
    control = nullptr;
    lastTime = GetTickCount();
}

int YXSubTooltipWindow::Show(const std::wstring& tipText, YXConBase* forControl, CDibImage* tipPicture,
                             const RECT* leftLimit) {
    if (!g_nYXTooltipEnabled) return 1;
    const DWORD now = GetTickCount();
    // Mouse moves call this again and again for the same control. A repeat returns before lastTime
    // and the timer are touched, so moving the mouse does not keep a tip up longer. The unsigned
    // subtraction stays right when the tick count wraps.
    if (forControl == control && tipText == text && now - lastTime < kShowTime) return 0;
    // The text alone decides: a picture without text hides the tip.
    if (tipText.empty()) {
        Hide();
        return 1;
    }
    lastTime = now;
    control = forControl;
    // Setting the same timer id again restarts the two seconds for the new tip.
    if (window) SetTimer(window, kHideTimer, kShowTime, nullptr);
    text = tipText;
    YXTextRect measured;
    if (font) font->Measure(text, &measured);
    picture = tipPicture;
    int width, height;
    if (picture) {
        width = static_cast<int>(picture->width);
        height = static_cast<int>(picture->height);
    } else {
        width = static_cast<int>(measured.width) + 6;
        height = static_cast<int>(measured.height) + 6;
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    lastCursor = cursor;
    int x, y;
    if (picture) {
        RECT controlRect{};
        if (forControl) forControl->GetScreenRect(&controlRect);
        // A picture tip ends 15 pixels above the control and is centred on the cursor, with 10
        // pixels kept free on the left and 5 on the right. With a width of 200, a work area of 0
        // to 1920 and the cursor at 1900, x goes from 1800 to 1715.
        y = controlRect.top - height - 15;
        x = cursor.x - width / 2;
        RECT work{};
        Yul::GetWorkAreaAtPoint(cursor, &work);
        int limit = work.left;
        if (leftLimit) limit = std::max(limit, static_cast<int>(leftLimit->left));
        if (x < limit + 10)
            x = limit + 10;
        else if (x + width + 5 > work.right)
            x = work.right - width - 5;
    } else {
        RECT below{cursor.x, cursor.y + 20, cursor.x + width, cursor.y + 20 + height}, fitted{};
        Yul::FitRectToWorkArea(&below, &fitted, nullptr);
        // A tip under the cursor would get WM_MOUSEMOVE and hide itself, so when the fitted place
        // covers the cursor the tip is placed above it instead.
        if (PtInRect(&fitted, cursor)) {
            RECT above{cursor.x, cursor.y - height - 5, cursor.x + width, cursor.y - 5};
            Yul::FitRectToWorkArea(&above, &fitted, nullptr);
        }
        x = fitted.left;
        y = fitted.top;
    }
    if (window) {
        InvalidateRect(window, nullptr, TRUE);
        SetWindowPos(window, HWND_TOPMOST, x, y, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
        ShowWindow(window, SW_SHOWNOACTIVATE);
        UpdateWindow(window);
    }
    return 1;
}

void YXSubTooltipWindow::Paint(HDC dc) {
    LOGFONTW lf{};
    HFONT gdiFont = nullptr;
    if (font && font->GetLogFont(&lf)) gdiFont = CreateFontIndirectW(&lf);
    HGDIOBJ previous = gdiFont ? SelectObject(dc, gdiFont) : nullptr;
    SetTextColor(dc, textColor);
    SetBkMode(dc, TRANSPARENT);
    RECT client{};
    GetClientRect(window, &client);
    if (picture) {
        picture->Draw(dc, 0, 0);
    } else {
        HBRUSH back = CreateSolidBrush(backColor);
        FillRect(dc, &client, back);
        DeleteObject(back);
        HBRUSH border = CreateSolidBrush(borderColor);
        FrameRect(dc, &client, border);
        DeleteObject(border);
        DrawTextW(dc, text.data(), static_cast<int>(text.size()), &client,
                  DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    if (gdiFont) {
        // The font must be out of the DC before DeleteObject can free it.
        SelectObject(dc, previous);
        DeleteObject(gdiFont);
    }
}

LRESULT CALLBACK YXSubTooltipWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<YXSubTooltipWindow*>(GetPropW(hwnd, kObjectProperty));
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (self && dc) self->Paint(dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (self) self->Hide();
        return 0;
    case WM_TIMER:
        if (wParam == kHideTimer) {
            // Windows timers repeat, so this one is stopped on its first tick.
            KillTimer(hwnd, kHideTimer);
            if (self) self->Hide();
        }
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}
