// The helper's own message box.

#include "vektvstrm/StrmMessageDlg.h"

#include "vektvstrm/StreamerRuntime.h"
#include "vektvstrm/StrmPictures.h"

#include "common/MessageDlg.h"
#include "common/ShellHelpers.h"
#include "platform/core/SystemInfo.h"
#include "platform/gdi/WinGdi.h"
#include "platform/text/Format.h"
#include "platform/ui/WinDialogs.h"
#include "platform/user/WinUser.h"

#include <algorithm>
#include <atomic>

namespace vektvstrm {

namespace strm_message_dlg {

// Shows a modal message box from a template built in memory, with its controls created in code.
// StrmMessageDlg constructs a StrmBox, which settles button texts, default button and check state;
// Run then blocks until EndDialog supplies the result. During WM_INITDIALOG the box ties itself to
// the window through a property, creates the controls, measures the texts and lets
// LayOutStrmMessage work out the rectangles by plain arithmetic. Later messages find the box
// through that property. Commands and time-outs are both turned into results by MessageDlgResult.
constexpr wchar_t kBoxProperty[] = L"MessageDlg";
constexpr UINT_PTR kBoxTimer = 1;
constexpr int kBarHeight = 20;
constexpr int kButtonIds[3] = {10, 20, 30};
constexpr int kCheckId = 40, kGroupId = 25, kIconId = 26, kTextId = 27, kBarId = 28;

// Shared by all boxes and atomic, so it may be set on one thread while a box opens on another. A
// box reads it once, in OnInit.
std::atomic<int> g_iconId{0};

// Windows gives every process that registers this name the same number. It is known only at run
// time, so OnMessage compares it before the switch instead of using a case label.
UINT CloseMessage() {
    static const UINT message = RegisterWindowMessageW(L"WM_YMESSAGEBOX_CLOSE");
    return message;
}

RECT Box(int x, int y, int width, int height) {
    return RECT{x, y, x + width, y + height};
}

// cbSize must be filled in before GetMonitorInfoW is called, or the call fails. The fall-back is
// the work area of the primary monitor.
RECT WorkAreaOf(const RECT& rect) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info)) return info.rcWork;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// Shifts the rectangle into the work area and keeps its size, axis by axis. With a work area of
// 0..1920, a span of 1800..2100 becomes 1620..1920. A span larger than the work area is cut down
// to it.
RECT FitToWorkArea(RECT rect, const RECT& work) {
    const auto fit = [](LONG& low, LONG& high, LONG workLow, LONG workHigh) {
        const LONG size = high - low;
        if (size > workHigh - workLow) {
            low = workLow;
            high = workHigh;
            return;
        }
        if (high > workHigh)
            low = workHigh - size;
        else if (low < workLow)
            low = workLow;
        high = low + size;
    };
    fit(rect.left, rect.right, work.left, work.right);
    fit(rect.top, rect.bottom, work.top, work.bottom);
    return rect;
}

// Lives on the stack of StrmMessageDlg for the whole modal loop, which keeps the pointer in the
// window property valid. It is not copyable because it owns the GDI objects of its two bars.
class StrmBox {
public:
    StrmBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type, UINT flags,
            const StrmMessageExtra& extra, const wchar_t* buttonTexts, int* checkResult)
        : owner_(owner), text_(text), caption_(caption), set_(static_cast<int>(type & 0xF)), flags_(flags),
          checkResult_(checkResult) {
        const UINT defaultBits = type & 0xF00;
        // The third button is tested first, so 0x300 also selects it.
        defaultButton_ = (defaultBits & 0x200) ? 2 : (defaultBits & 0x100) ? 1 : 0;
        if (flags_ & STRMDLG_TIMEOUT) seconds_ = extra.seconds;
        const LANGID language = GetUserDefaultLangID();
        // Rows are button sets, entries are indexes for StrmButtonText, and 0 means no button. Set
        // 3, for example, reads 6, 7, 2: Yes, No, Cancel. The check below keeps sets 5 to 15 from
        // reading past the table.
        static const int kSetTexts[5][3] = {{1, 0, 0}, {1, 2, 0}, {0, 0, 0}, {6, 7, 2}, {6, 7, 0}};
        if (set_ <= 4)
            for (int i = 0; i < 3; ++i)
                if (kSetTexts[set_][i]) buttons_[i] = StrmButtonText(language, kSetTexts[set_][i]);
        if ((flags_ & STRMDLG_BUTTONTEXTS) && buttonTexts) {
            std::wstring list = buttonTexts;
            std::wstring items[3];
            int taken = 0;
            size_t start = 0;
            while (taken < 3 && start <= list.size()) {
                const size_t comma = std::min(list.find(L',', start), list.size());
                // Empty items are skipped and do not hold a place: "A,,B" gives first "A", second
                // "B" and an empty third. After the last item, start lies past the end of the list
                // and the loop stops.
                if (comma > start) items[taken++] = list.substr(start, comma - start);
                start = comma + 1;
            }
            // All three are replaced, so a list with fewer items also clears the default texts of
            // the rest.
            for (int i = 0; i < 3; ++i) buttons_[i] = items[i];
        }
        if (flags_ & (STRMDLG_CHECKBOX | STRMDLG_CHECKBOXSET)) {
            checkText_ = extra.text;
            // Written before the box is shown, so the caller has a defined value even if the check
            // box is never clicked.
            if (checkResult_) *checkResult_ = (flags_ & STRMDLG_CHECKBOXSET) ? 1 : 0;
        }
    }
    ~StrmBox() {
        for (Bar* bar : {&activeBar_, &inactiveBar_}) {
            if (!bar->dc) continue;
            // A bitmap cannot be deleted while it is selected into a device context, so the old
            // one goes back first.
            SelectObject(bar->dc, bar->old);
            DeleteObject(bar->bitmap);
            DeleteDC(bar->dc);
        }
    }
    StrmBox(const StrmBox&) = delete;
    StrmBox& operator=(const StrmBox&) = delete;

    int Run() {
        // Position and size are only placeholders; LayOut and Centre set the real ones. The
        // template gets at most 99 characters of the caption, while the painted bar starts from
        // the full text.
        DialogTemplate tmpl;
        tmpl.style = WS_POPUP | WS_BORDER | DS_MODALFRAME;
        tmpl.x = 10;
        tmpl.y = 10;
        tmpl.cx = 100;
        tmpl.cy = 70;
        tmpl.caption = caption_.substr(0, 99);
        return static_cast<int>(DialogBoxIndirectParamW(nullptr, &tmpl, owner_, &StrmBox::Procedure,
                                                        reinterpret_cast<LPARAM>(this)));
    }

private:
    struct Bar {
        HDC dc = nullptr;
        HBITMAP bitmap = nullptr;
        HGDIOBJ old = nullptr;
    };

    static INT_PTR Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) return reinterpret_cast<StrmBox*>(lParam)->OnInit(dialog);
        auto* box = static_cast<StrmBox*>(GetPropW(dialog, kBoxProperty));
        // Messages that arrive before WM_INITDIALOG or after WM_DESTROY find no property and get
        // the default handling.
        if (!box) return FALSE;
        return box->OnMessage(message, wParam, lParam);
    }

    // Controls start with no size and stay hidden unless the style holds WS_VISIBLE. LayOut places
    // them and shows the buttons and the check box that are needed.
    HWND MakeControl(const wchar_t* className, const wchar_t* text, DWORD style, int id) {
        HWND control = CreateWindowExW(0, className, text, WS_CHILD | style, 0, 0, 0, 0, window_,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        return control;
    }

    // The text serves as a format string only with a time-out; otherwise a percent sign in it is
    // shown as it stands.
    std::wstring DisplayText() const {
        if (!(flags_ & STRMDLG_TIMEOUT)) return text_;
        return vek::text::FormatPrintf(text_, {seconds_});
    }

    INT_PTR OnInit(HWND dialog) {
        window_ = dialog;
        // Known to the procedure at once: the window may be painted while it is laid out.
        SetPropW(dialog, kBoxProperty, this);
        font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        for (int i = 0; i < 3; ++i)
            buttonWindows_[i] = MakeControl(L"Button", L"", WS_TABSTOP | (i == 0 ? WS_GROUP : 0) | BS_PUSHBUTTON,
                                            kButtonIds[i]);
        check_ = MakeControl(L"Button", checkText_.c_str(), WS_TABSTOP | BS_AUTOCHECKBOX, kCheckId);
        group_ = MakeControl(L"Button", L"", WS_VISIBLE | BS_GROUPBOX, kGroupId);
        icon_ = MakeControl(L"Static", L"", WS_VISIBLE | SS_ICON | SS_CENTERIMAGE, kIconId);
        textWindow_ = MakeControl(L"Static", L"", WS_VISIBLE, kTextId);
        // Never made visible: the caption is painted straight onto the dialog at the same
        // rectangle.
        bar_ = MakeControl(L"Static", L"", WS_BORDER, kBarId);
        if (!(flags_ & STRMDLG_NOICON))
            if (HICON icon = StrmModuleIcon(g_iconId.load()))
                SendMessageW(icon_, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        // Must come before Centre, which reads the window's final size back from the window.
        LayOut();
        if (flags_ & STRMDLG_TIMEOUT) SetTimer(dialog, kBoxTimer, 1000, nullptr);
        Centre();
        active_ = GetForegroundWindow() == dialog;
        InvalidateRect(dialog, nullptr, TRUE);
        HWND focus = GetDlgItem(dialog, kButtonIds[defaultButton_]);
        SetFocus(focus);
        SendMessageW(focus, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        if (Seams().shown) Seams().shown(dialog, 0);
        // FALSE tells the dialog manager that the focus has been set here; TRUE would make it move
        // the focus to the first tab stop.
        return FALSE;
    }

    static void Move(HWND control, const RECT& r) {
        MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
    }

    void LayOut() {
        StrmMessageMeasures measures;
        HDC dc = GetDC(window_);
        // Without this the texts would be measured in the context's default font, not the one the
        // controls use.
        HGDIOBJ old = SelectObject(dc, font_);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        measures.lineHeight = metrics.tmHeight;
        // Measured once from the raw text, so the box keeps its size while the count-down changes
        // the number shown.
        measures.textWidth = Yul::GetWidestLineWidth(dc, text_.c_str());
        for (int i = 0; i < 3; ++i)
            measures.buttonTextWidth[i] = Yul::GetWidestLineWidth(dc, buttons_[i].c_str());
        measures.checkTextWidth = Yul::GetWidestLineWidth(dc, checkText_.c_str());
        SelectObject(dc, old);
        ReleaseDC(window_, dc);

        layout_ = LayOutStrmMessage(text_, measures, flags_, buttons_, checkText_);
        SetWindowPos(window_, nullptr, 0, 0, layout_.window.cx, layout_.window.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        Move(group_, layout_.group);
        Move(icon_, layout_.icon);
        Move(textWindow_, layout_.text);
        Move(bar_, layout_.bar);
        const bool noButtons = (flags_ & STRMDLG_NOBUTTONS) != 0;
        // The count follows the set alone: 1 for set 0, 2 for sets 1 and 4, 3 for set 3, none for
        // the others. Texts passed by the caller rename buttons but do not add any.
        const int shown = noButtons ? 0 : set_ == 0 ? 1 : (set_ == 1 || set_ == 4) ? 2 : set_ == 3 ? 3 : 0;
        for (int i = 0; i < 3; ++i) {
            Move(buttonWindows_[i], layout_.button[i]);
            if (noButtons) EnableWindow(buttonWindows_[i], FALSE);
            if (i < shown) {
                SetWindowTextW(buttonWindows_[i], buttons_[i].c_str());
                ShowWindow(buttonWindows_[i], SW_SHOW);
            }
        }
        SetWindowTextW(textWindow_, DisplayText().c_str());
        if (layout_.checkWidth > 0) {
            if (flags_ & STRMDLG_CHECKBOXSET) SendMessageW(check_, BM_SETCHECK, BST_CHECKED, 0);
            Move(check_, layout_.check);
            ShowWindow(check_, SW_SHOW);
        }
        const int width = layout_.bar.right - layout_.bar.left;
        // Both states are drawn once in advance, so a change of activation only has to copy the
        // other bitmap.
        DrawBar(activeBar_, width, RGB(0, 0, 100), RGB(140, 161, 255), RGB(255, 255, 255));
        DrawBar(inactiveBar_, width, GetSysColor(COLOR_INACTIVECAPTION), GetSysColor(COLOR_GRADIENTINACTIVECAPTION),
                GetSysColor(COLOR_INACTIVECAPTIONTEXT));
    }

    void DrawBar(Bar& bar, int width, COLORREF from, COLORREF to, COLORREF textColor) {
        HDC screen = GetDC(nullptr);
        bar.dc = CreateCompatibleDC(screen);
        // Made from the screen context, because a fresh memory context holds a monochrome bitmap
        // and would yield a monochrome one.
        bar.bitmap = CreateCompatibleBitmap(screen, width, kBarHeight);
        ReleaseDC(nullptr, screen);
        if (!bar.dc || !bar.bitmap) return;
        bar.old = SelectObject(bar.dc, bar.bitmap);
        // The gradient is built from columns one pixel wide, each with its own brush that is
        // deleted right after use.
        for (int x = 0; x < width; ++x) {
            HBRUSH brush = CreateSolidBrush(MessageDlgStripColor(from, to, x, width));
            const RECT column{x, 0, x + 1, kBarHeight};
            FillRect(bar.dc, &column, brush);
            DeleteObject(brush);
        }
        HGDIOBJ oldFont = SelectObject(bar.dc, font_);
        SetBkMode(bar.dc, TRANSPARENT);
        SetTextColor(bar.dc, textColor);
        RECT area{0, 0, width, kBarHeight};
        // The leading space serves as the left margin of the caption.
        const std::wstring caption = L" " + (caption_.empty() ? std::wstring(L"APP") : caption_);
        DrawTextW(bar.dc, const_cast<wchar_t*>(caption.c_str()), static_cast<int>(caption.size()), &area,
                  DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
        SelectObject(bar.dc, oldFont);
    }

    void Centre() {
        RECT box{};
        GetWindowRect(window_, &box);
        const LONG width = box.right - box.left, height = box.bottom - box.top;
        RECT reference{};
        // A hidden or minimised owner gives no useful position, so the box is then centred on its
        // monitor's work area. An owner spanning 100..700 and a box 300 wide give a left edge of
        // 400 - 150 = 250.
        if (owner_ && IsWindow(owner_) && IsWindowVisible(owner_) && !IsIconic(owner_))
            GetWindowRect(owner_, &reference);
        else
            reference = WorkAreaOf(box);
        RECT centred{};
        centred.left = (reference.left + reference.right) / 2 - width / 2;
        centred.top = (reference.top + reference.bottom) / 2 - height / 2;
        centred.right = centred.left + width;
        centred.bottom = centred.top + height;
        // The monitor is looked up from the centred rectangle, so the box stays on the screen
        // where its owner is.
        const RECT fitted = FitToWorkArea(centred, WorkAreaOf(centred));
        SetWindowPos(window_, nullptr, fitted.left, fitted.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // WM_ACTIVATE and WM_NCACTIVATE can both report one change; the comparison avoids a second
    // repaint. The bar is not erased first, as the bitmap covers it.
    void SetActive(bool active) {
        if (active_ == active) return;
        active_ = active;
        InvalidateRect(window_, &layout_.bar, FALSE);
    }

    // TRUE means the message is dealt with, FALSE leaves it to the dialog's default handling.
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == CloseMessage()) {
            // Ends the box even under STRMDLG_NOBUTTONS, with the result of the first button
            // whatever the default button is.
            EndDialog(window_, StrmTimeoutResult(set_, 0));
            return TRUE;
        }
        switch (message) {
        case WM_COMMAND: {
            // Enter and Escape also arrive as WM_COMMAND, so this keeps the keyboard from ending a
            // box without buttons.
            if (flags_ & STRMDLG_NOBUTTONS) return TRUE;
            const int id = LOWORD(wParam);
            if (id == kCheckId) {
                // The check box has already toggled itself when this arrives. Storing the state on
                // each click keeps the caller's value current however the box ends.
                if (checkResult_) *checkResult_ = SendMessageW(check_, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
                return TRUE;
            }
            EndDialog(window_, StrmCommandResult(set_, id));
            return TRUE;
        }
        case WM_TIMER:
            if (wParam != kBoxTimer) return FALSE;
            // Counts down before testing: with 3 seconds the first two ticks show 2 and 1, and the
            // third ends the box as if the default button had been pressed. A start value of 0 or
            // less ends it at the first tick.
            if (--seconds_ > 0) {
                if (text_.find(L"%d") != std::wstring::npos) SetWindowTextW(textWindow_, DisplayText().c_str());
            } else {
                KillTimer(window_, kBoxTimer);
                EndDialog(window_, StrmTimeoutResult(set_, defaultButton_));
            }
            return TRUE;
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            HDC dc = BeginPaint(window_, &paint);
            const Bar& bar = active_ ? activeBar_ : inactiveBar_;
            if (dc && bar.dc)
                BitBlt(dc, layout_.bar.left, layout_.bar.top, layout_.bar.right - layout_.bar.left, kBarHeight, bar.dc,
                       0, 0, SRCCOPY);
            EndPaint(window_, &paint);
            return TRUE;
        }
        case WM_ACTIVATE:
            SetActive(LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE);
            return FALSE;
        case WM_NCACTIVATE:
            SetActive(wParam != 0);
            return FALSE;
        case WM_NCHITTEST: {
            // The casts to short keep the sign, since screens left of or above the primary one
            // have negative coordinates: 0xFFF6 is -10.
            POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            RECT client{};
            GetClientRect(window_, &client);
            ScreenToClient(window_, &point);
            if (!PtInRect(&client, point)) return FALSE;
            // Reporting the client area as caption lets the user drag the box, which has no system
            // title bar. A dialog procedure returns only whether it handled the message, so the
            // hit code goes through DWLP_MSGRESULT.
            SetWindowLongPtrW(window_, DWLP_MSGRESULT, HTCAPTION);
            return TRUE;
        }
        case WM_CLOSE:
            if (flags_ & STRMDLG_NOBUTTONS) return TRUE;
            EndDialog(window_, StrmCommandResult(set_, IDCANCEL));
            return TRUE;
        case WM_DESTROY:
            // A window's properties have to be removed before it is gone; from here on Procedure
            // no longer reaches the box.
            RemovePropW(window_, kBoxProperty);
            return FALSE;
        default:
            return FALSE;
        }
    }

    HWND owner_;
    std::wstring text_, caption_;
    int set_;
    UINT flags_;
    // Belongs to the caller, may be null, and must stay valid until Run returns.
    int* checkResult_;
    // Index 0 to 2 into kButtonIds, not a command id.
    int defaultButton_ = 0;
    int seconds_ = 0;
    std::wstring buttons_[3];
    std::wstring checkText_;
    HWND window_ = nullptr;
    // A stock font, so it is not deleted.
    HFONT font_ = nullptr;
    HWND buttonWindows_[3] = {};
    HWND check_ = nullptr, group_ = nullptr, icon_ = nullptr, textWindow_ = nullptr, bar_ = nullptr;
    // Kept after the layout because painting and SetActive need the bar's rectangle.
    StrmMessageLayout layout_;
    Bar activeBar_, inactiveBar_;
    bool active_ = true;
};

} // namespace strm_message_dlg

std::wstring StrmButtonText(LANGID language, int index) {
    struct Row {
        int index;
        const wchar_t* japanese;
        const wchar_t* korean;
        const wchar_t* other;
    };
    static const Row kRows[] = {{1, L"OK", L"확인", L"&OK"},
                                {2, L"キャンセル", L"취소", L"&Cancel"},
                                {6, L"はい", L"예(&Y)", L"&Yes"},
                                {7, L"いいえ", L"아니요(&N)", L"&No"}};
    for (const Row& row : kRows)
        if (row.index == index) return language == 1041 ? row.japanese : language == 1042 ? row.korean : row.other;
    return {};
}

StrmMessageLayout LayOutStrmMessage(const std::wstring& text, const StrmMessageMeasures& m, UINT flags,
                                    const std::wstring (&buttonTexts)[3], const std::wstring& checkText) {
    using strm_message_dlg::Box;
    StrmMessageLayout l;
    // Lines are counted by line feeds alone, so an empty text still takes one line and wrapping is
    // not foreseen.
    l.textHeight = (1 + static_cast<int>(std::count(text.begin(), text.end(), L'\n'))) * m.lineHeight;
    const int textWidth = std::max(m.textWidth, 50);
    l.iconSize = (flags & STRMDLG_NOICON) ? 0 : 32;
    for (int i = 0; i < 3; ++i)
        l.buttonWidth[i] = (i > 0 && buttonTexts[i].empty()) ? 0 : std::max(m.buttonTextWidth[i] + 10, 70);
    if ((flags & (STRMDLG_CHECKBOX | STRMDLG_CHECKBOXSET)) && !checkText.empty()) l.checkWidth = m.checkTextWidth + 20;
    const int I = l.iconSize, T = l.textHeight;
    const int W = std::max({I + textWidth + 38, 230,
                            l.buttonWidth[0] + l.buttonWidth[1] + l.buttonWidth[2] + l.checkWidth + 25});
    const int H = std::max(T, I);
    l.contentWidth = W;
    l.contentHeight = H;
    l.window = SIZE{W + 20, H + ((flags & STRMDLG_NOBUTTONS) ? 85 : 110)};
    l.group = Box(7, 30, W, H + 32);
    l.icon = Box(17, (flags & STRMDLG_ICONTOP) ? 50 : 30 + (H + 40 - I) / 2, I, I);
    // Centred over the same H + 40 as the icon: with H = 32 and T = 13 the text starts at 30 + 59
    // / 2 = 59, the icon at 50.
    l.text = Box(I + 27, 30 + (H + 40 - T) / 2, W - I - 30, T);
    l.bar = Box(5, 5, W + 5, 20);
    const int w1 = l.buttonWidth[0], w2 = l.buttonWidth[1], w3 = l.buttonWidth[2];
    // Buttons are placed from the right. A missing one sits at W + 7, so that after the gap of 5
    // the last real button ends at W + 2. With W = 230 and one button of 70, x3 and x2 are 237 and
    // x1 is 162, which makes it end at 232.
    const int x3 = w3 == 0 ? W + 7 : W - w3 + 2;
    const int x2 = (w2 == 0 && w3 == 0) ? W + 7 : x3 - w2 - 5;
    const int x1 = x2 - w1 - 5;
    l.button[0] = Box(x1, H + 75, w1, 25);
    l.button[1] = Box(x2, H + 75, w2, 25);
    l.button[2] = Box(x3, H + 75, w3, 25);
    if (l.checkWidth > 0) l.check = Box(10, H + 75, l.checkWidth, 25);
    return l;
}

int StrmCommandResult(int buttonSet, int commandId) {
    return MessageDlgResult(buttonSet, commandId);
}

int StrmTimeoutResult(int buttonSet, int defaultButton) {
    // The index becomes a button id first (1 gives 20), so a time-out yields the same result as a
    // click on that button. The clamp keeps the index inside the table.
    return MessageDlgResult(buttonSet, strm_message_dlg::kButtonIds[std::clamp(defaultButton, 0, 2)]);
}

int StrmMessageDlg(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type, UINT flags,
                   const StrmMessageExtra& extra, const wchar_t* buttonTexts, int* checkResult) {
    strm_message_dlg::StrmBox box(owner, text, caption, type, flags, extra, buttonTexts, checkResult);
    return box.Run();
}

void SetMessageBoxIcon(int iconId) {
    strm_message_dlg::g_iconId = iconId;
}

} // namespace vektvstrm
