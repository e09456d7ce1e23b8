// The message box window: built from an in-memory template, its controls made
// at initialisation, a title strip painted from two pre-drawn images, and the
// modeless form on a thread of its own.

#include "common/MessageDlg.h"

#include "common/ShellHelpers.h"
#include "lang/ResourceIds.h"
#include "platform/core/Module.h"
#include "platform/core/SystemInfo.h"
#include "platform/core/Thread.h"
#include "platform/core/Time.h"
#include "platform/gdi/WinGdi.h"
#include "platform/ui/WinDialogs.h"
#include "platform/ui/WinResources.h"
#include "platform/user/WinUser.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <system_error>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The window property that leads from the dialog's handle back to its BoxWindow. It exists from
// the end of OnInitDialog until WM_DESTROY.
const wchar_t kRecordProperty[] = L"MessageDlg";
constexpr UINT_PTR kTimerId = 1;
constexpr int kStripHeight = 20;

// The number is assigned at run time and is the same for each registration of this name, so it
// cannot clash with the dialog's other messages. It is no compile-time constant, which is why
// OnMessage tests it with an if before its switch.
UINT CloseMessage() {
    static const UINT message = RegisterWindowMessageW(L"WM_YMESSAGEBOX_CLOSE");
    return message;
}

// ---- scripted answers ----

std::mutex g_scriptMutex;
// One prepared answer. A negative checkState leaves the caller's check state as it is.
struct Answer {
    int result;
    int checkState;
};
std::deque<Answer> g_answers;
std::vector<MessageDlgShown> g_shown;

// Answers a box from the queue instead of showing it. An empty queue gives false, and the caller
// then opens the real window. Otherwise the oldest answer is used up and the box is noted in
// g_shown, both under one lock so that the two lists stay in step between threads.
bool TakeScriptedAnswer(const CMessageDlgBox& record, int32_t* checkState, int& result) {
    std::lock_guard lock(g_scriptMutex);
    if (g_answers.empty()) return false;
    const Answer answer = g_answers.front();
    g_answers.pop_front();
    g_shown.push_back({record.Parent(), record.Text(), record.Caption(), record.groupText, record.ButtonSet(),
                       record.Flags()});
    if (checkState && answer.checkState >= 0 && record.HasCheckBox()) *checkState = answer.checkState;
    result = answer.result;
    return true;
}

// ---- measuring and placing (the box's font selected into its window's context) ----

// A line feed after a blank is there because the text was written for a box
// of one width (the table's texts break sentences in the middle): it flows as
// the blank, so that the text wraps to this box. A line feed after anything
// else, and a blank line between paragraphs, stays a break.
std::wstring FlowSoftLineBreaks(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const bool crlf = text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n';
        if (text[i] == L'\n' || crlf) {
            // The index just past the break, which is two characters long for CR LF. A CR LF that
            // stays is copied in two turns: in the second, the LF follows the copied CR and not a
            // blank, so it stays too.
            const size_t after = i + (crlf ? 2 : 1);
            const bool afterBlank = !out.empty() && out.back() == L' ';
            const bool paragraph = after < text.size() && (text[after] == L'\n' || text[after] == L'\r');
            // True when the line being ended holds nothing but one blank. Such a line separates
            // paragraphs, so its break stays.
            const bool lineBefore = out.size() >= 2 && out[out.size() - 2] == L'\n';
            // For example, a text "one ", line feed, "  two" becomes "one two": the break and the
            // blanks after it go, and the blank before it remains. Without that blank before the
            // break, the text is kept unchanged.
            if (afterBlank && !paragraph && !lineBefore) {
                i = after - 1;
                while (i + 1 < text.size() && text[i + 1] == L' ')
                    ++i; // one blank between the words
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

RECT WorkAreaNearest(const RECT& rect) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // If the monitor query fails, the work area of the primary monitor is used.
    if (GetMonitorInfoW(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info)) return info.rcWork;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// An axis on which the window is larger than the work area aligns to its start.
RECT FitIntoWorkArea(RECT rect, const RECT& work) {
    const auto fit = [](LONG& low, LONG& high, LONG workLow, LONG workHigh) {
        const LONG size = high - low;
        // The start edge wins over the end edge. In a work area from 0 to 1000, a window from 900
        // to 1100 moves to 800, one from -50 to 150 moves to 0, and one 1200 wide starts at 0 and
        // runs over the end. The size itself does not change.
        if (size > workHigh - workLow || low < workLow) {
            low = workLow;
        } else if (high > workHigh) {
            low = workHigh - size;
        }
        high = low + size;
    };
    fit(rect.left, rect.right, work.left, work.right);
    fit(rect.top, rect.bottom, work.top, work.bottom);
    return rect;
}

// ---- the window side of a box ----

class BoxWindow {
public:
    // Keeps a reference, so the record must outlive this object. The functions below declare the
    // record first, so it is destroyed last.
    explicit BoxWindow(CMessageDlgBox& record) : record_(record) {}
    ~BoxWindow() {
        for (Strip* strip : {&active_, &inactive_}) {
            if (!strip->dc) continue;
            // A bitmap cannot be deleted while it is selected into a context, so the earlier one
            // goes back in first.
            SelectObject(strip->dc, strip->old);
            DeleteObject(strip->bitmap);
            DeleteDC(strip->dc);
        }
    }
    BoxWindow(const BoxWindow&) = delete;
    BoxWindow& operator=(const BoxWindow&) = delete;

    // Called once the window is fully built.
    void SetBuiltHandler(std::function<void(HWND)> handler) { built_ = std::move(handler); }

    // Runs the box's modal loop on the calling thread.
    int Run() {
        // Position and size here are provisional: LayOut and Place set the real ones while the
        // dialog is being initialised, before it is shown.
        DialogTemplate tmpl;
        tmpl.style = WS_POPUP | WS_BORDER | DS_MODALFRAME;
        tmpl.x = 10;
        tmpl.y = 10;
        tmpl.cx = 100;
        tmpl.cy = 70;
        tmpl.caption = record_.Caption().substr(0, 99);
        // The object travels as the init parameter, since the window property does not exist yet.
        // The call returns once Apply has ended the dialog, with the result given there.
        const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &tmpl, record_.Parent(),
                                                       &BoxWindow::Procedure, reinterpret_cast<LPARAM>(this));
        return static_cast<int>(result);
    }

private:
    struct Strip {
        HDC dc = nullptr;
        HBITMAP bitmap = nullptr;
        HGDIOBJ old = nullptr;
    };

    static INT_PTR Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) return reinterpret_cast<BoxWindow*>(lParam)->OnInitDialog(dialog);
        // Messages that arrive before OnInitDialog has set the property, or after WM_DESTROY has
        // removed it, find no object and get the default handling.
        auto* box = static_cast<BoxWindow*>(GetPropW(dialog, kRecordProperty));
        if (!box) return FALSE;
        return box->OnMessage(message, wParam, lParam);
    }

    INT_PTR OnInitDialog(HWND dialog) {
        window_ = dialog;
        record_.window = dialog;
        // The order of the steps matters. MakeControl needs the font, LayOut needs the controls,
        // since it asks the check box for its size, and Place needs the final window size.
        font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        CreateControls();
        LayOut();
        if (record_.Flags() & MESSAGEDLG_TIMEOUT) SetTimer(dialog, kTimerId, 1000, nullptr);
        Place();
        record_.initialised = 1;
        // Read directly, because an activation message that came before the property was set did
        // not reach SetActive.
        record_.active = GetForegroundWindow() == dialog;
        // Set only now, when the layout and both strip images that OnMessage uses are complete.
        SetPropW(dialog, kRecordProperty, this);
        // For a modeless box this releases the caller waiting in ShowModelessMessageDlg, so the
        // window must be usable from here on.
        if (built_) built_(dialog);
        static const int kButtonIds[3] = {MESSAGEDLG_ID_BUTTON1, MESSAGEDLG_ID_BUTTON2,
                                          MESSAGEDLG_ID_BUTTON3};
        // DefaultButton serves as an index here and must therefore lie between 0 and 2.
        const int defaultId = kButtonIds[record_.DefaultButton()];
        SetFocus(GetDlgItem(dialog, defaultId));
        SendMessageW(dialog, DM_SETDEFID, defaultId, 0);
        // Returning TRUE would let the dialog manager move the focus to the first control with a
        // tab stop.
        return FALSE; // the focus is set
    }

    HWND MakeControl(const wchar_t* className, const wchar_t* text, DWORD style, int id) {
        HWND control = CreateWindowExW(0, className, text, WS_CHILD | style, 0, 0, 0, 0, window_,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        return control;
    }

    void CreateControls() {
        // The three buttons and the check box are made without WS_VISIBLE and with stand-by texts
        // where needed; LayOut shows those the box uses. The order of creation is also the tab
        // order.
        buttons_[0] = MakeControl(WC_BUTTON, L"BTN1", WS_TABSTOP | BS_PUSHBUTTON, MESSAGEDLG_ID_BUTTON1);
        buttons_[1] = MakeControl(WC_BUTTON, L"BTN2", WS_TABSTOP | BS_PUSHBUTTON, MESSAGEDLG_ID_BUTTON2);
        buttons_[2] = MakeControl(WC_BUTTON, L"BTN3", WS_TABSTOP | BS_PUSHBUTTON, MESSAGEDLG_ID_BUTTON3);
        check_ = MakeControl(WC_BUTTON, record_.CheckText().c_str(), WS_TABSTOP | BS_AUTOCHECKBOX,
                             MESSAGEDLG_ID_CHECKBOX);
        group_ =
            MakeControl(WC_BUTTON, record_.groupText.c_str(), WS_VISIBLE | BS_GROUPBOX, MESSAGEDLG_ID_GROUP);
        icon_ = MakeControl(WC_STATIC, L"", WS_VISIBLE | SS_ICON | SS_CENTERIMAGE, MESSAGEDLG_ID_ICON);
        text_ = MakeControl(WC_STATIC, L"", WS_VISIBLE, MESSAGEDLG_ID_TEXT);
        // Stays hidden and only marks the place of the title strip. The picture itself is drawn on
        // the dialog by WM_PAINT.
        strip_ = MakeControl(WC_STATIC, L"", WS_BORDER, MESSAGEDLG_ID_STRIP);
        if (HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME)))
            SendMessageW(icon_, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    }

    static void Move(HWND control, const RECT& r) {
        MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
    }

    void LayOut() {
        MessageDlgMeasures measures;
        HDC dc = GetDC(window_);
        HGDIOBJ old = SelectObject(dc, font_);
        measures.textHeight = Yul::GetTextBlockHeight(dc, record_.Text().c_str());
        measures.textWidth = Yul::GetWidestLineWidth(dc, record_.Text().c_str());
        for (int i = 0; i < 3; ++i)
            measures.buttonTextWidth[i] = Yul::GetWidestLineWidth(dc, record_.ButtonText(i).c_str());
        measures.checkTextWidth = Yul::GetWidestLineWidth(dc, record_.CheckText().c_str());
        SIZE ideal{};
        // When the control does not answer this message, checkDrawnWidth keeps its initial value.
        if (SendMessageW(check_, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)))
            measures.checkDrawnWidth = static_cast<int>(ideal.cx);

        layout_ = record_.LayOut(measures);
        // A text with line feeds that only stand for blanks keeps the box its
        // lines ask for and wraps within it: as high as its wrapped lines.
        std::wstring flowed = FlowSoftLineBreaks(record_.DisplayText());
        if (flowed != record_.DisplayText()) {
            // The width comes from the first layout and stays fixed, while DT_CALCRECT extends the
            // bottom to the wrapped height. If the text wraps to three lines of 13 pixels, the
            // second layout is made for 39. The height of an empty text is the lower limit.
            RECT need{0, 0, layout_.text.right - layout_.text.left, 0};
            DrawTextW(dc, flowed.data(), static_cast<int>(flowed.size()), &need, DT_CALCRECT | DT_WORDBREAK);
            measures.textHeight = std::max<int>(need.bottom, Yul::GetTextBlockHeight(dc, L""));
            layout_ = record_.LayOut(measures);
        }
        SelectObject(dc, old);
        ReleaseDC(window_, dc);
        SetWindowPos(window_, nullptr, 0, 0, layout_.window.cx, layout_.window.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        Move(group_, layout_.group);
        Move(icon_, layout_.icon);
        Move(text_, layout_.text);
        Move(strip_, layout_.strip);
        const bool notice = (record_.Flags() & MESSAGEDLG_NOTICE) != 0;
        for (int i = 0; i < 3; ++i) {
            Move(buttons_[i], layout_.button[i]);
            // In a notice each button is disabled first and those that are shown are enabled again
            // just below; the reverse order would leave the shown ones dead.
            if (notice) EnableWindow(buttons_[i], FALSE);
            if (record_.ShowsButton(i)) {
                EnableWindow(buttons_[i], TRUE);
                SetWindowTextW(buttons_[i], record_.ShownButtonText(i).c_str());
                ShowWindow(buttons_[i], SW_SHOW);
            }
        }
        // The same flowed form that was measured above. Setting the unflowed text would bring back
        // the breaks that the height does not allow for.
        SetWindowTextW(text_, FlowSoftLineBreaks(record_.DisplayText()).c_str());
        if (layout_.checkWidth > 0) {
            if (record_.CheckInitiallySet()) SendMessageW(check_, BM_SETCHECK, BST_CHECKED, 0);
            Move(check_, layout_.check);
            ShowWindow(check_, SW_SHOW);
        }
        const int width = layout_.strip.right - layout_.strip.left;
        // Both states are drawn once here, so a change of activation only needs a copy in
        // WM_PAINT.
        DrawStrip(active_, width, RGB(0, 0, 100), RGB(140, 160, 255), RGB(255, 255, 255));
        DrawStrip(inactive_, width, GetSysColor(COLOR_INACTIVECAPTION),
                  GetSysColor(COLOR_GRADIENTINACTIVECAPTION), GetSysColor(COLOR_INACTIVECAPTIONTEXT));
    }

    void DrawStrip(Strip& strip, int width, COLORREF from, COLORREF to, COLORREF textColor) {
        HDC screen = GetDC(nullptr);
        strip.dc = CreateCompatibleDC(screen);
        // Made compatible with the screen and not with the new memory context, which would give a
        // monochrome bitmap.
        strip.bitmap = CreateCompatibleBitmap(screen, width, kStripHeight);
        ReleaseDC(nullptr, screen);
        if (!strip.dc || !strip.bitmap) return;
        strip.old = SelectObject(strip.dc, strip.bitmap);
        // The gradient is painted in columns one pixel wide, each with its own brush. The brush is
        // deleted at every turn, so a wide strip does not pile up GDI objects.
        for (int x = 0; x < width; ++x) {
            HBRUSH brush = CreateSolidBrush(MessageDlgStripColor(from, to, x, width));
            const RECT column{x, 0, x + 1, kStripHeight};
            FillRect(strip.dc, &column, brush);
            DeleteObject(brush);
        }
        HGDIOBJ oldFont = SelectObject(strip.dc, font_);
        SetBkMode(strip.dc, TRANSPARENT);
        SetTextColor(strip.dc, textColor);
        RECT area{0, 0, width, kStripHeight};
        const std::wstring caption = record_.StripCaption();
        DrawTextW(strip.dc, const_cast<wchar_t*>(caption.c_str()), static_cast<int>(caption.size()), &area,
                  DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
        SelectObject(strip.dc, oldFont);
    }

    void Place() {
        RECT box{};
        GetWindowRect(window_, &box);
        const LONG width = box.right - box.left, height = box.bottom - box.top;
        RECT over{};
        HWND parent = record_.Parent();
        // A hidden or minimised parent has no useful place on the screen, so the box is then
        // centred on the work area nearest to it.
        if (parent && IsWindow(parent) && IsWindowVisible(parent) && !IsIconic(parent))
            GetWindowRect(parent, &over);
        else
            over = WorkAreaNearest(box);
        RECT centred{};
        // A parent from 100 to 900 and a box 300 wide give 100 + (800 - 300) / 2 = 350. For a box
        // wider than its parent the offset is negative and the box sticks out evenly on both
        // sides.
        centred.left = over.left + ((over.right - over.left) - width) / 2;
        centred.top = over.top + ((over.bottom - over.top) - height) / 2;
        centred.right = centred.left + width;
        centred.bottom = centred.top + height;
        // Centring over a parent near the screen edge can push the box outside, so it is moved
        // back into the monitor it mostly belongs to.
        const RECT fitted = FitIntoWorkArea(centred, WorkAreaNearest(centred));
        SetWindowPos(window_, nullptr, fitted.left, fitted.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Carries out what the record decided for an event; the record holds the rules and this class
    // touches the window. The parts are independent, and ending the dialog comes last so that the
    // others still act on a live box.
    void Apply(const CMessageDlgBox::Outcome& outcome) {
        if (outcome.stopTimer) KillTimer(window_, kTimerId);
        if (outcome.refresh) SetWindowTextW(text_, FlowSoftLineBreaks(record_.DisplayText()).c_str());
        if (outcome.ends) EndDialog(window_, outcome.result);
    }

    void SetActive(bool active) {
        // WM_ACTIVATE and WM_NCACTIVATE both report the same change, so the second one stops here
        // without another repaint.
        if (record_.active == active) return;
        record_.active = active;
        InvalidateRect(window_, &layout_.strip, FALSE);
    }

    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == CloseMessage()) {
            Apply(record_.OnCloseRequest());
            return TRUE;
        }
        switch (message) {
        case WM_TIMER:
            if (wParam != kTimerId) return FALSE;
            Apply(record_.OnTimerTick());
            return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            // The automatic check box has already switched its state when the command arrives, so
            // this reads the new state. For any other control the value is false.
            const bool checked =
                id == MESSAGEDLG_ID_CHECKBOX && SendMessageW(check_, BM_GETCHECK, 0, 0) == BST_CHECKED;
            Apply(record_.OnCommand(id, checked));
            return TRUE;
        }
        case WM_CLOSE:
            // Closing the window counts as the Cancel command, and the record decides whether that
            // ends the box.
            Apply(record_.OnCommand(IDCANCEL));
            return TRUE;
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            // BeginPaint and EndPaint run even when there is no strip to copy; without them the
            // area would stay invalid and WM_PAINT would keep coming.
            HDC dc = BeginPaint(window_, &paint);
            const Strip& strip = record_.active ? active_ : inactive_;
            if (dc && strip.dc)
                BitBlt(dc, layout_.strip.left, layout_.strip.top, layout_.strip.right - layout_.strip.left,
                       kStripHeight, strip.dc, 0, 0, SRCCOPY);
            EndPaint(window_, &paint);
            return TRUE;
        }
        case WM_NCHITTEST: {
            // Any point that no control covers drags the box.
            POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            RECT client{};
            GetClientRect(window_, &client);
            ScreenToClient(window_, &point);
            if (!PtInRect(&client, point)) return FALSE;
            // A dialog procedure returns only whether it handled the message; the hit-test answer
            // itself goes through DWLP_MSGRESULT. HTCAPTION makes the system move the window as if
            // dragged by a title bar.
            SetWindowLongPtrW(window_, DWLP_MSGRESULT, HTCAPTION);
            return TRUE;
        }
        case WM_ACTIVATE:
            SetActive(LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE);
            // FALSE leaves the dialog manager its own handling of the activation.
            return FALSE;
        case WM_NCACTIVATE:
            SetActive(wParam != 0);
            return FALSE;
        case WM_DESTROY:
            RemovePropW(window_, kRecordProperty);
            return FALSE;
        default:
            return FALSE;
        }
    }

    CMessageDlgBox& record_;
    HWND window_ = nullptr;
    // A stock font, which is not deleted.
    HFONT font_ = nullptr;
    HWND buttons_[3] = {};
    HWND check_ = nullptr, group_ = nullptr, icon_ = nullptr, text_ = nullptr, strip_ = nullptr;
    MessageDlgLayout layout_;
    Strip active_, inactive_;
    std::function<void(HWND)> built_;
};

// ---- the modeless form ----

struct ModelessRequest {
    // Shared by the waiting caller and the box thread through a shared_ptr, so it lasts until the
    // last of them lets go. The plain fields are filled before the thread starts and are only read
    // afterwards; the atomic ones carry the news back.
    HWND parent;
    std::wstring text, caption;
    int seconds;
    int closable;
    // 0 while the box is being built, 1 once it is, -1 when it could not be made.
    std::atomic<int> state{0};
    std::atomic<HWND> window{nullptr};
    // Set as the last step of the thread function, so a join after it waits only for local
    // clean-up.
    std::atomic<bool> finished{false};
};

// The box threads still running. At exit each open box is closed and its
// thread joined before the rest of the program goes away under it: the
// wind-up is registered once the first box is built, so it runs before the
// teardown of what building the box brought up (fonts, the GUI).
class ModelessThreads {
public:
    void WindUp() {
        std::vector<Entry> all;
        {
            // The list is taken over under the lock and handled without it, so the lock is not
            // held during the waits below.
            std::lock_guard<std::mutex> guard(lock_);
            all.swap(running_);
        }
        for (Entry& e : all) {
            // Each box is allowed 500 waits of 10 ms, about 5 seconds.
            if (!e.request->finished) {
                if (HWND window = e.request->window.load()) PostMessageW(window, CloseMessage(), 0, 0);
            }
            // A box that does not end within the bound is left to the process's end.
            for (int i = 0; i < 500 && !e.request->finished; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Destroying a std::thread that is neither joined nor detached would terminate the
            // program.
            if (e.request->finished) e.thread.join();
            else e.thread.detach();
        }
    }
    bool Start(const std::shared_ptr<ModelessRequest>& request) {
        std::lock_guard<std::mutex> guard(lock_);
        // Threads that have ended are joined and removed before a new one is added, so the list
        // does not grow with every box shown.
        for (auto it = running_.begin(); it != running_.end();) {
            if (it->request->finished) {
                it->thread.join();
                it = running_.erase(it);
            } else {
                ++it;
            }
        }
        try {
            // The thread receives its own copy of the shared pointer, so the request stays valid
            // after the caller has returned.
            running_.push_back({std::thread(RunModelessBox, request), request});
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

private:
    static void RunModelessBox(std::shared_ptr<ModelessRequest> request);
    struct Entry {
        std::thread thread;
        std::shared_ptr<ModelessRequest> request;
    };
    std::mutex lock_;
    std::vector<Entry> running_;
};

ModelessThreads& RunningModelessBoxes() {
    static auto* threads = new ModelessThreads; // wound up at exit, never destroyed
    return *threads;
}

// The box thread: builds and runs the notice, tells the waiting caller when
// the window is built (or that it never will be), and frees the box at its end.
void ModelessThreads::RunModelessBox(std::shared_ptr<ModelessRequest> request) {
    UINT flags = MESSAGEDLG_NOTICE;
    // With 0 seconds no timeout flag is set, so OnInitDialog starts no timer.
    if (request->seconds != 0) flags |= MESSAGEDLG_TIMEOUT;
    if (request->closable != 0) flags |= MESSAGEDLG_CLOSABLE;
    CMessageDlgBox record(request->parent, request->text, request->caption, 0, flags,
                          MessageDlgExtra(request->seconds), nullptr, nullptr, GetUserDefaultLangID());
    BoxWindow box(record);
    box.SetBuiltHandler([&request](HWND window) {
        // The handle is stored before the state, so a caller that sees state 1 also finds the
        // window.
        request->window = window;
        request->state = 1;
    });
    box.Run();
    int building = 0;
    // Changes the state only if it is still 0, that is, if the box was never built; after a normal
    // run it stays 1. Without this step the caller would wait forever for a window that never
    // came.
    request->state.compare_exchange_strong(building, -1);
    request->finished = true;
}

} // namespace

// ---- public functions ----

int MessageDlg(HWND parent, const std::wstring& text, const std::wstring& caption, UINT type, UINT flags,
               const MessageDlgExtra& extra, const wchar_t* buttonTexts, int32_t* checkState) {
    // The record is built even when a scripted answer follows, because its texts and flags are
    // what gets noted as shown.
    CMessageDlgBox record(parent, text, caption, type, flags, extra, buttonTexts, checkState,
                          GetUserDefaultLangID());
    int result = 0;
    if (TakeScriptedAnswer(record, checkState, result)) return result;
    BoxWindow box(record);
    return box.Run();
}

HWND ShowModelessMessageDlg(HWND parent, const std::wstring& text, const std::wstring& caption, int seconds,
                            int closable) {
    auto request = std::make_shared<ModelessRequest>();
    request->parent = parent;
    request->text = text;
    request->caption = caption;
    request->seconds = seconds;
    request->closable = closable;
    if (!RunningModelessBoxes().Start(request)) return nullptr;
    // Messages below 0x100 are served meanwhile (the box's owner lives on this
    // thread); keyboard and mouse input stays queued.
    MSG msg;
    // Ends in either case, since the box thread changes the state on success and on failure.
    // Building a window owned by this thread may need answers from it, so a plain wait could block
    // both threads.
    while (request->state.load() == 0) {
        if (PeekMessageW(&msg, nullptr, 0, 0xFF, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            Sleep(1);
        }
    }
    if (request->state.load() != 1) return nullptr;
    static std::once_flag windUpAtExit;
    std::call_once(windUpAtExit, [] { std::atexit([] { RunningModelessBoxes().WindUp(); }); });
    // The box may already have ended by now, for instance by its timeout, so the handle can be
    // stale.
    return request->window.load();
}

void CloseModelessMessageDlg(HWND box) {
    if (!IsWindow(box)) return;
    // Posted, not sent, so that this thread does not block on the box thread and can go on serving
    // messages below.
    PostMessageW(box, CloseMessage(), 0, 0);
    // Waits at most 10 times 50 ms, half a second, and serves up to one message per turn. The box
    // can therefore still exist on return; its thread is joined later by Start or WindUp.
    for (int attempt = 0; attempt < 10; ++attempt) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0xFF, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(50);
        if (!IsWindow(box)) break;
    }
}

int MessageDlgFramed(const std::wstring& text, const std::wstring& caption, const std::wstring& groupText) {
    CMessageDlgBox record(nullptr, text, caption, 4, 0, {}, nullptr, nullptr, GetUserDefaultLangID());
    // Must be set before the next steps: the script notes it with the box, and CreateControls
    // reads it for the frame.
    record.groupText = groupText;
    int result = 0;
    if (TakeScriptedAnswer(record, nullptr, result)) return result;
    BoxWindow box(record);
    return box.Run();
}

// Answers are used in the order they were queued, one for each box of MessageDlg or
// MessageDlgFramed. Modeless boxes do not look at the queue.
void QueueMessageDlgAnswer(int result, int checkState) {
    std::lock_guard lock(g_scriptMutex);
    g_answers.push_back({result, checkState});
}

std::vector<MessageDlgShown> MessageDlgsShown() {
    std::lock_guard lock(g_scriptMutex);
    // The caller gets a copy made under the lock, so boxes answered later do not change it.
    return g_shown;
}

void ClearMessageDlgScript() {
    std::lock_guard lock(g_scriptMutex);
    // Answers not yet used are dropped too, so the next box opens a real window unless new ones
    // are queued.
    g_answers.clear();
    g_shown.clear();
}
