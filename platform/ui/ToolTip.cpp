// Tool tips: tools (a window, or a rectangle of one), the mouse messages
// relayed to the control (TTM_RELAYEVENT, or the tool window's own messages
// with TTF_SUBCLASS), the initial, reshow and automatic-pop delays on the
// control's timers, texts asked for with TTN_GETDISPINFO, and the tip shown
// as the control's own pop-up window near the cursor.

#include "platform/ui/UiInternal.h"

#include <QLabel>

namespace vek::ui::detail {
namespace {

// Watches the mouse over registered tools and shows a small pop-up with the tool's text after a
// delay. Mouse messages come in through TTM_RELAYEVENT, sent by the application or by RelayProc
// from a subclassed tool window. Relay finds the tool, remembers it in current and starts the show
// timer; the timer leads to ShowTip, which gets the text, notifies the owner, places the window
// and starts the timer that ends in Pop. The current tool is kept as a window and id, not as a
// pointer, because the tool list can change between these steps.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;
// Properties set on a subclassed tool window: the first holds the tool tip to relay to, the second
// the window procedure that RelayProc replaced.
constexpr wchar_t kRelayProp[] = L"VekToolTipOf";
constexpr wchar_t kRelayProcProp[] = L"VekToolTipOldProc";

// A tool is identified by hwnd and id together. Its text comes from one of three sources: the
// owner when callback is set, a string resource when resourceId is not zero, or else text.
struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    HINSTANCE hinst = nullptr;
    std::wstring text;
    bool callback = false;
    UINT resourceId = 0;
    LPARAM param = 0;
};

LRESULT CALLBACK RelayProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

class ToolTip final : public Control {
public:
    using Control::Control;

    QWidget* MakeView(QWidget* host) override {
        auto* l = new QLabel(host);
        l->setMargin(3);
        // Wrapping is tied to a positive maximum width; the initial -1 means none.
        // TTM_SETMAXTIPWIDTH updates an existing label.
        l->setWordWrap(maxWidth > 0);
        l->setAutoFillBackground(true);
        l->setPalette(QToolTipPalette());
        return l;
    }
    static QPalette QToolTipPalette() {
        QPalette p;
        p.setColor(QPalette::Window, QColor(255, 255, 225));
        p.setColor(QPalette::WindowText, Qt::black);
        return p;
    }
    bool ViewTakesMouse() const override { return false; }
    void UpdateView() override {
        if (auto* l = ViewAs<QLabel>()) l->setText(QString::fromStdWString(shownText));
    }

    // The pointer leads into the tools vector, so adding or deleting a tool can invalidate it.
    // After a message to another window it has to be looked up again.
    Tool* Find(HWND h, UINT_PTR id) {
        for (Tool& t : tools)
            if (t.hwnd == h && t.id == id) return &t;
        return nullptr;
    }
    static void Fill(Tool& t, const TTTOOLINFOW& in) {
        t.flags = in.uFlags;
        t.hwnd = in.hwnd;
        t.id = in.uId;
        t.rect = in.rect;
        t.hinst = in.hinst;
        t.param = in.lParam;
        SetText(t, in.lpszText);
    }
    static void SetText(Tool& t, LPWSTR text) {
        // Tested first, because the callback value is a marker and not a string that could be
        // read.
        t.callback = text == LPSTR_TEXTCALLBACKW;
        t.resourceId = 0;
        t.text.clear();
        if (t.callback || !text) return;
        // Values up to 0xFFFF are resource ids, not addresses: MAKEINTRESOURCEW(101) gives
        // resourceId 101. Null would pass this test too, which is why it was sorted out above as
        // an empty text.
        if (IS_INTRESOURCE(text)) {
            t.resourceId = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text));
            return;
        }
        t.text = text;
    }
    void Out(const Tool& t, TTTOOLINFOW& out) {
        out.uFlags = t.flags;
        out.hwnd = t.hwnd;
        out.uId = t.id;
        out.rect = t.rect;
        out.hinst = t.hinst;
        // For a callback tool the caller gets the marker back and its buffer stays untouched; no
        // request goes to the owner from here.
        out.lParam = t.param;
        // the text pointer is the caller's buffer (TTM_GETTEXT-style) when given
        if (out.lpszText && !t.callback) CopyOut(t.text, out.lpszText, 80);
        else if (t.callback) out.lpszText = LPSTR_TEXTCALLBACKW;
    }

    // Resolves the text at the time of use. For a callback tool this sends a message to the owner,
    // whose handler may run any code, including code that destroys the tool tip or changes its
    // tools.
    std::wstring TextFor(Tool& t) {
        if (!t.callback) {
            if (t.resourceId) {
                wchar_t buf[1024];
                int n = LoadStringW(t.hinst, t.resourceId, buf, 1024);
                // LoadStringW returns the number of characters, and 0 on failure, so a missing
                // resource becomes an empty text.
                return std::wstring(buf, static_cast<size_t>(std::max(n, 0)));
            }
            return t.text;
        }
        NMTTDISPINFOW di{};
        di.hdr.hwndFrom = hwnd;
        di.hdr.idFrom = t.id;
        di.hdr.code = TTN_GETDISPINFOW;
        di.lParam = t.param;
        di.uFlags = t.flags & TTF_IDISHWND;
        SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&di));
        std::wstring text;
        // Null also counts as a resource value, so it is tested first; it means that the owner
        // used szText or left the structure alone.
        if (di.lpszText && IS_INTRESOURCE(di.lpszText)) {
            wchar_t buf[1024];
            int n = LoadStringW(di.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(di.lpszText)), buf, 1024);
            text.assign(buf, static_cast<size_t>(std::max(n, 0)));
        } else if (di.lpszText && di.lpszText != LPSTR_TEXTCALLBACKW) {
            text = di.lpszText;
        } else {
            // szText need not be terminated when all 80 characters are used, so the length is
            // limited. The structure was zeroed, so an owner that doesn't answer gives an empty
            // text.
            text.assign(di.szText, wcsnlen(di.szText, 80));
        }
        // The owner asked for its answer to be kept, so later calls take the stored text and send
        // no request.
        if (di.uFlags & TTF_DI_SETITEM) t.text = text, t.callback = false;
        return text;
    }

    // The tool under a point of a window (client coordinates).
    Tool* ToolAt(HWND over, POINT pt) {
        // The first match in order of registration wins. With TTF_IDISHWND the id is itself the
        // tool's window and all of it counts, while t.hwnd is the window that gets the
        // notifications. Otherwise the point must lie in the rectangle, whose right and bottom
        // edges are outside: with 0, 0, 50, 20 the point 50, 5 misses.
        for (Tool& t : tools) {
            if (t.flags & TTF_IDISHWND) {
                if (reinterpret_cast<HWND>(t.id) == over) return &t;
            } else if (t.hwnd == over && PtInRect(&t.rect, pt)) {
                return &t;
            }
        }
        return nullptr;
    }

    void Pop() {
        // Both timers stop even when no tip is visible, so this also cancels one that is still
        // waiting for its delay.
        KillTimer(hwnd, kShowTimer);
        KillTimer(hwnd, kPopTimer);
        if (!shown) return;
        // Cleared before the window is hidden and the owner notified, so a handler that calls back
        // into Pop doesn't send TTN_POP twice.
        shown = false;
        ShowWindow(hwnd, SW_HIDE);
        if (Tool* t = Find(current.first, current.second)) {
            NMHDR h{hwnd, t->id, TTN_POP};
            SendMessageW(t->hwnd, WM_NOTIFY, t->id, reinterpret_cast<LPARAM>(&h));
        }
    }

    void ShowTip() {
        // A window timer repeats until it is killed, and the tip should appear once per delay.
        KillTimer(hwnd, kShowTimer);
        Tool* t = Find(current.first, current.second);
        if (!t || !active) return;
        std::wstring text = TextFor(*t);
        // TextFor may have run the owner's code, so the control may be gone and the earlier
        // pointer stale; the tool is looked up afresh.
        if (!IsWindow(hwnd) || destroyed) return;
        t = Find(current.first, current.second);
        if (!t || text.empty()) return;
        // Text and label are set before TTN_SHOW, so the owner's handler can already read the text
        // with WM_GETTEXT.
        shownText = text;
        if (view) {
            Syncing s(*this);
            UpdateView();
        }
        NMHDR h{hwnd, t->id, TTN_SHOW};
        // A nonzero answer means that the owner has placed the window itself, and the position and
        // size are left as they are.
        if (!SendMessageW(t->hwnd, WM_NOTIFY, t->id, reinterpret_cast<LPARAM>(&h))) {
            POINT pt{};
            GetCursorPos(&pt);
            int w = TextWidth(font, text) + 8;
            // A text 100 wide gives 108; with a maximum width of 60 it becomes 68, the same 8
            // pixels of margin included.
            if (maxWidth > 0) w = std::min(w, maxWidth + 8);
            int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), L'\n'));
            // One line more than there are line feeds: two lines with a character height of 16
            // give 38.
            int hgt = lines * FontBaseUnits(font).cy + 6;
            // Placed below and to the right of the cursor. Neither this call nor ShowWindow
            // activates the tip, so the user's window keeps the focus.
            SetWindowPos(hwnd, HWND_TOPMOST, pt.x + 12, pt.y + 20, w, hgt, SWP_NOACTIVATE);
        }
        ShowWindow(hwnd, SW_SHOWNOACTIVATE);
        shown = true;
        SetTimer(hwnd, kPopTimer, delays[TTDT_AUTOPOP], nullptr);
    }

    void Relay(const MSG& m) {
        if (!active) return;
        switch (m.message) {
        case WM_MOUSEMOVE: {
            POINT pt{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
            Tool* t = ToolAt(m.hwnd, pt);
            // When no tool is under the mouse, the key is the empty pair that current also holds
            // at the start.
            std::pair<HWND, UINT_PTR> key = t ? std::make_pair(t->hwnd, t->id) : std::make_pair(HWND{}, UINT_PTR{});
            // Moves within the same tool must not restart a running delay, or the tip would appear
            // only after the mouse had stopped.
            if (key == current && (shown || pending)) return;
            // Read before Pop clears it, because it chooses the delay: moving on from a visible
            // tip waits for the shorter reshow time, by default 100 instead of 500 milliseconds.
            bool wasShown = shown;
            // Pop comes before current changes, since it sends TTN_POP to the tool that current
            // names.
            if (key != current) Pop();
            current = key;
            pending = t != nullptr;
            if (t) SetTimer(hwnd, kShowTimer, wasShown ? delays[TTDT_RESHOW] : delays[TTDT_INITIAL], nullptr);
            break;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
        case WM_MOUSELEAVE:
        case WM_NCMOUSEMOVE:
            Pop();
            pending = false;
            // A mouse button hides the tip but the mouse is still over the tool, so current stays;
            // leaving the window forgets the tool.
            if (m.message == WM_MOUSELEAVE || m.message == WM_NCMOUSEMOVE) current = {};
            break;
        default:
            break;
        }
    }

    void Subclass(HWND tool) {
        // One subclassing per window is enough however many tools it has. A second one would store
        // RelayProc as its own old procedure and call itself without end.
        if (!tool || GetPropW(tool, kRelayProcProp)) return;
        // Set before RelayProc is installed, so that it finds its tool tip from the first message
        // on.
        SetPropW(tool, kRelayProp, reinterpret_cast<HANDLE>(hwnd));
        LONG_PTR old = SetWindowLongPtrW(tool, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RelayProc));
        SetPropW(tool, kRelayProcProp, reinterpret_cast<HANDLE>(old));
        subclassed.push_back(tool);
    }
    void Unsubclass() {
        for (HWND tool : subclassed) {
            // Skips windows that are already destroyed and those whose property names another tool
            // tip.
            if (!IsWindow(tool) || GetPropW(tool, kRelayProp) != reinterpret_cast<HANDLE>(hwnd)) continue;
            // only when nothing subclassed the window after us
            if (GetWindowLongPtrW(tool, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&RelayProc))
                SetWindowLongPtrW(tool, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GetPropW(tool, kRelayProcProp)));
            // Without this property RelayProc stops relaying. If a later subclass keeps it in the
            // chain, it still passes messages on through kRelayProcProp.
            RemovePropW(tool, kRelayProp);
        }
        subclassed.clear();
    }

    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_NCCREATE: {
            // a tool tip is a pop-up that stays on top
            LONG ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
            SetWindowLongW(hwnd, GWL_EXSTYLE, ex | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        case TTM_ADDTOOLW: {
            auto* in = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            if (!in) return FALSE;
            // Adding a known tool replaces its data, which keeps the pair of window and id unique
            // in the list.
            if (Tool* t = Find(in->hwnd, in->uId)) {
                Fill(*t, *in);
            } else {
                Tool added;
                Fill(added, *in);
                tools.push_back(added);
            }
            if (in->uFlags & TTF_SUBCLASS)
                Subclass((in->uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(in->uId) : in->hwnd);
            return TRUE;
        }
        case TTM_DELTOOLW: {
            auto* in = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            if (!in) return 0;
            // The tip must go before the tool does, because Pop looks the tool up to notify its
            // owner.
            if (current == std::make_pair(in->hwnd, in->uId)) Pop();
            tools.erase(std::remove_if(tools.begin(), tools.end(),
                                       [&](const Tool& t) { return t.hwnd == in->hwnd && t.id == in->uId; }),
                        tools.end());
            return 0;
        }
        case TTM_NEWTOOLRECTW: {
            auto* in = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            if (Tool* t = in ? Find(in->hwnd, in->uId) : nullptr) t->rect = in->rect;
            return 0;
        }
        case TTM_GETTOOLINFOW: {
            auto* io = reinterpret_cast<TTTOOLINFOW*>(lParam);
            Tool* t = io ? Find(io->hwnd, io->uId) : nullptr;
            if (!t) return FALSE;
            Out(*t, *io);
            return TRUE;
        }
        case TTM_SETTOOLINFOW: {
            auto* in = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            if (Tool* t = in ? Find(in->hwnd, in->uId) : nullptr) Fill(*t, *in);
            return 0;
        }
        case TTM_UPDATETIPTEXTW: {
            auto* in = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            if (Tool* t = in ? Find(in->hwnd, in->uId) : nullptr) {
                SetText(*t, in->lpszText);
                // A visible tip shows the new text at once; any other tool just keeps it for its
                // next showing.
                if (shown && current == std::make_pair(t->hwnd, t->id)) {
                    shownText = TextFor(*t);
                    if (view) {
                        Syncing s(*this);
                        UpdateView();
                    }
                }
            }
            return 0;
        }
        case TTM_GETTEXTW: {
            auto* io = reinterpret_cast<TTTOOLINFOW*>(lParam);
            Tool* t = io ? Find(io->hwnd, io->uId) : nullptr;
            if (!t || !io->lpszText) return 0;
            std::wstring text = TextFor(*t);
            // wParam is the size of the buffer in characters; zero stands for 80.
            CopyOut(text, io->lpszText, wParam ? static_cast<int>(wParam) : 80);
            return 0;
        }
        case TTM_GETTOOLCOUNT:
            return static_cast<LRESULT>(tools.size());
        case TTM_ENUMTOOLSW: {
            auto* io = reinterpret_cast<TTTOOLINFOW*>(lParam);
            if (!io || wParam >= tools.size()) return FALSE;
            Out(tools[wParam], *io);
            return TRUE;
        }
        case TTM_GETCURRENTTOOLW: {
            Tool* t = Find(current.first, current.second);
            if (!t || !shown) return FALSE;
            // The structure is optional: with a null lParam the answer just says whether a tip is
            // showing.
            if (auto* io = reinterpret_cast<TTTOOLINFOW*>(lParam)) Out(*t, *io);
            return TRUE;
        }
        case TTM_HITTESTW: {
            auto* h = reinterpret_cast<TTHITTESTINFOW*>(lParam);
            if (!h) return FALSE;
            Tool* t = ToolAt(h->hwnd, h->pt);
            if (!t) return FALSE;
            Out(*t, h->ti);
            return TRUE;
        }
        case TTM_RELAYEVENT:
            if (auto* m = reinterpret_cast<const MSG*>(lParam)) Relay(*m);
            return 0;
        case TTM_ACTIVATE:
            active = wParam != 0;
            if (!active) Pop();
            return 0;
        case TTM_SETDELAYTIME: {
            // The low word is read as signed, so that -1 arrives as a negative value and asks for
            // the default.
            int v = static_cast<short>(LOWORD(lParam));
            if (wParam == TTDT_AUTOMATIC) {
                // One value sets all three delays in the ratio of the defaults: 200 gives 200 for
                // the first showing, 40 for the next tool and 2000 until the tip goes away.
                int base = v < 0 ? 500 : v;
                delays[TTDT_INITIAL] = base;
                delays[TTDT_RESHOW] = base / 5;
                delays[TTDT_AUTOPOP] = base * 10;
            } else if (wParam <= TTDT_INITIAL) {
                // Indexed like delays, by the TTDT constants.
                static const int kDefaults[] = {500, 100, 5000, 500};
                delays[wParam] = v < 0 ? kDefaults[wParam] : v;
            }
            return 0;
        }
        case TTM_GETDELAYTIME:
            return wParam <= TTDT_INITIAL ? delays[wParam == TTDT_AUTOMATIC ? TTDT_INITIAL : wParam] : 0;
        case TTM_SETMAXTIPWIDTH: {
            int old = maxWidth;
            maxWidth = static_cast<int>(lParam);
            if (auto* l = ViewAs<QLabel>()) l->setWordWrap(maxWidth > 0);
            return old;
        }
        case TTM_GETMAXTIPWIDTH:
            return maxWidth;
        case TTM_SETTIPBKCOLOR:
        case TTM_SETTIPTEXTCOLOR: {
            COLORREF c = static_cast<COLORREF>(wParam);
            (msg == TTM_SETTIPBKCOLOR ? backColor : textColor) = c;
            if (auto* l = ViewAs<QLabel>()) {
                // The label's palette is changed in a copy and set again, so the other colour is
                // kept.
                QPalette p = l->palette();
                p.setColor(msg == TTM_SETTIPBKCOLOR ? QPalette::Window : QPalette::WindowText,
                           QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
                l->setPalette(p);
            }
            return 0;
        }
        case TTM_GETTIPBKCOLOR:
            return backColor;
        case TTM_GETTIPTEXTCOLOR:
            return textColor;
        case TTM_SETMARGIN:
        case TTM_UPDATE:
            return 0;
        case TTM_GETMARGIN:
            if (auto* r = reinterpret_cast<RECT*>(lParam)) *r = RECT{3, 3, 3, 3};
            return 0;
        case TTM_POP:
            Pop();
            pending = false;
            return 0;
        case TTM_POPUP:
            // Shows the tip of the current tool without waiting for the delay.
            if (Find(current.first, current.second)) ShowTip();
            return 0;
        case TTM_TRACKACTIVATE: {
            auto* in = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            if (wParam && in && Find(in->hwnd, in->uId)) {
                // Tracking names the tool directly, so no mouse message or show timer is involved.
                current = {in->hwnd, in->uId};
                ShowTip();
            } else {
                Pop();
            }
            return 0;
        }
        case TTM_TRACKPOSITION:
            if (shown)
                SetWindowPos(hwnd, nullptr, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        case TTM_WINDOWFROMPOINT: {
            auto* p = reinterpret_cast<const POINT*>(lParam);
            return p ? reinterpret_cast<LRESULT>(WindowFromPoint(*p)) : 0;
        }
        case WM_TIMER:
            if (wParam == kShowTimer) {
                // The delay is over whether or not ShowTip finds something to show.
                pending = false;
                ShowTip();
            } else if (wParam == kPopTimer) {
                Pop();
            }
            return 0;
        case WM_NCHITTEST:
            // The mouse goes through the tip to the window below it, so a tip under the cursor
            // doesn't take the tool's mouse messages.
            return HTTRANSPARENT;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_GETTEXT:
            // The window text is the text of the last tip prepared, not one stored by the default
            // procedure.
            return CopyOut(shownText, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(shownText.size());
        case WM_DESTROY:
            KillTimer(hwnd, kShowTimer);
            KillTimer(hwnd, kPopTimer);
            // The tool windows may live on, and must not go on relaying to a destroyed window.
            Unsubclass();
            return CommonProc(msg, wParam, lParam);
        default:
            return CommonProc(msg, wParam, lParam);
        }
    }

    std::vector<Tool> tools;
    std::vector<HWND> subclassed;
    // Window and id of the tool last found under the mouse or tracked. It may name a tool that has
    // been deleted; Find then returns null.
    std::pair<HWND, UINT_PTR> current{};
    bool active = true;
    bool shown = false;
    // True while the show timer runs for current.
    bool pending = false;
    std::wstring shownText;
    // Milliseconds, indexed by TTDT_RESHOW, TTDT_AUTOPOP and TTDT_INITIAL. The element for
    // TTDT_AUTOMATIC is not read, since TTM_GETDELAYTIME answers that with the initial delay.
    int delays[4] = {500, 100, 5000, 500};
    int maxWidth = -1;
    COLORREF backColor = RGB(255, 255, 225), textColor = RGB(0, 0, 0);
};

// Stands in front of a tool window's own procedure: mouse messages go to the tool tip first, and
// then every message continues to the old procedure.
LRESULT CALLBACK RelayProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Both properties are read before anything else, because WM_NCDESTROY removes them below and
    // the old procedure still has to receive that message.
    auto old = reinterpret_cast<WNDPROC>(GetPropW(hwnd, kRelayProcProp));
    auto tip = reinterpret_cast<HWND>(GetPropW(hwnd, kRelayProp));
    // WM_MOUSELEAVE lies outside the range of mouse messages and needs its own test; without it a
    // tip would stay when the mouse leaves the window.
    if (tip && ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || msg == WM_MOUSELEAVE)) {
        MSG m{hwnd, msg, wParam, lParam, 0, {}};
        SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
    }
    if (msg == WM_NCDESTROY) {
        // Properties have to be removed before their window is gone, and this is its last message.
        RemovePropW(hwnd, kRelayProp);
        RemovePropW(hwnd, kRelayProcProp);
    }
    return old ? CallWindowProcW(old, hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

// The entry point for the rest of the layer; ToolTip and RelayProc are local to this file.
LRESULT CALLBACK ToolTipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ControlProc<ToolTip>(hwnd, msg, wParam, lParam);
}

} // namespace vek::ui::detail
