// Up-down controls: a range (by default 100 to 0, so that the up arrow goes
// towards 0, as on Windows), a position, a buddy whose text shows the
// position (UDS_SETBUDDYINT), UDN_DELTAPOS before each step (the parent may
// refuse it) and WM_VSCROLL/WM_HSCROLL after it; held buttons repeat.

#include "platform/ui/UiInternal.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace vek::ui::detail {
namespace {

// Runs a spin control as a window procedure over one small state: two range ends, a position and
// an optional buddy window. Mouse presses, timer ticks and arrow keys in Proc all end in Step,
// which reads the buddy's text, asks the parent, moves the position, writes the text back and then
// reports the scroll. With UDS_ARROWKEYS the buddy is subclassed, and BuddyProc sends its up and
// down keys to the same path. The Qt view only paints the two arrows. SetBuddy must undo the
// subclassing before the control's window is gone.
constexpr UINT_PTR kRepeatTimer = 1;
// Both properties sit on the buddy window, because BuddyProc is given only the buddy's handle and
// has to find the control and the replaced procedure from there.
constexpr wchar_t kBuddyProp[] = L"VekUpDownOf";
constexpr wchar_t kBuddyProcProp[] = L"VekUpDownOldProc";

class UpDown;

class ArrowsView final : public QWidget {
public:
    ArrowsView(UpDown* owner, QWidget* parent) : QWidget(parent), owner_(owner) {}
    // The control is going: the view (deleted later) no longer reaches it.
    void Detach() { owner_ = nullptr; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // Not owned. It becomes null once the control is destroyed, and paintEvent then draws nothing.
    UpDown* owner_;
};

LRESULT CALLBACK BuddyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

class UpDown final : public Control {
public:
    using Control::Control;

    bool Horizontal() const { return (Style() & UDS_HORZ) != 0; }

    // The view can outlive the control, so its back pointer is cut here. The other order is
    // covered by arrows_ being a QPointer, which turns null when Qt deletes the view first.
    ~UpDown() override {
        if (arrows_) arrows_->Detach();
    }
    QWidget* MakeView(QWidget* host) override {
        arrows_ = new ArrowsView(this, host);
        return arrows_;
    }
    bool ViewTakesMouse() const override { return false; }
    void UpdateView() override {
        if (view) view->update();
    }

    // The range may run downwards (lower 100, upper 0), so comparisons and clamps go through Min
    // and Max rather than the raw ends.
    int Min() const { return std::min(lower, upper); }
    int Max() const { return std::max(lower, upper); }

    std::wstring Format(int v) const {
        if (base == 16) {
            wchar_t buf[32];
            swprintf(buf, 32, L"0x%04X", static_cast<unsigned>(v));
            return buf;
        }
        // The sign is kept apart so that grouping sees digits only, and widening to long long
        // first lets the smallest int be negated without overflow.
        std::wstring digits = std::to_wstring(v < 0 ? -static_cast<long long>(v) : static_cast<long long>(v));
        if (!(Style() & UDS_NOTHOUSANDS)) {
            // Works from the right, so an insertion never shifts the places still to come: 1234567
            // becomes 1234,567 at index 4, then 1,234,567 at index 1.
            for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), L",");
        }
        return (v < 0 ? L"-" : L"") + digits;
    }

    // Reads back what Format writes, with commas and spaces dropped. On failure out is left
    // untouched: no live buddy, empty text, a number too large for stoll, or trailing characters
    // as in "12a".
    bool ParseBuddy(int& out) const {
        if (!buddy || !IsWindow(buddy)) return false;
        std::wstring t = WindowText(buddy), clean;
        for (wchar_t c : t)
            if (c != L',' && c != L' ') clean += c;
        if (clean.empty()) return false;
        try {
            size_t used = 0;
            long long v = base == 16 ? std::stoll(clean, &used, 16) : std::stoll(clean, &used, 10);
            if (used != clean.size()) return false;
            // The narrowing also brings negative hexadecimal values back: -1 is shown as
            // 0xFFFFFFFF, read as 4294967295 and cast to -1.
            out = static_cast<int>(v);
            return true;
        } catch (...) {
            return false;
        }
    }

    void UpdateBuddy() {
        if ((Style() & UDS_SETBUDDYINT) && buddy && IsWindow(buddy)) {
            std::wstring t = Format(pos);
            SetWindowTextW(buddy, t.c_str());
        }
    }

    // One step of the arrows (+1 towards the upper end, -1 towards the lower).
    void Step(int direction) {
        int accelInc = 1;
        if (!accel.empty()) {
            accelInc = static_cast<int>(accel.front().nInc);
            DWORD held = GetTickCount() - pressStart;
            // The last entry whose time has passed wins, so entries are expected in rising order
            // of seconds. With {0, 1} and {2, 5}, a button held for 2500 ms steps by 5.
            for (const UDACCEL& a : accel)
                if (held >= a.nSec * 1000) accelInc = static_cast<int>(a.nInc);
        }
        // The sign follows the direction of the range: with lower 100 and upper 0 the up arrow
        // gives -1, with lower 0 and upper 100 it gives +1.
        int delta = direction * accelInc * (upper >= lower ? 1 : -1);
        if (Style() & UDS_SETBUDDYINT) {
            int v;
            // A number typed into the buddy becomes the starting point, pulled into the range;
            // unreadable text leaves pos as it was.
            if (ParseBuddy(v)) pos = std::clamp(v, Min(), Max());
        }
        NMUPDOWN nm{};
        nm.iPos = pos;
        nm.iDelta = delta;
        if (NotifyParent(hwnd, nm.hdr, UDN_DELTAPOS)) return; // refused
        // The parent's handler may have destroyed the control during the notification, so this is
        // checked before the state is used again.
        if (!IsWindow(hwnd) || destroyed) return;
        // iDelta is read again after the notification, so a change the parent made to it counts.
        // The sum is done in long long so that it can't overflow near the ends of int.
        long long next = static_cast<long long>(pos) + nm.iDelta;
        if (next > Max() || next < Min()) {
            // Wrapping lands on the opposite end and drops the excess: in a range of 0 to 10,
            // position 9 with a step of 5 goes to 0, where clamping would give 10.
            if (Style() & UDS_WRAP)
                next = next > Max() ? Min() : Max();
            else
                next = std::clamp<long long>(next, Min(), Max());
        }
        pos = static_cast<int>(next);
        UpdateBuddy();
        // Sent last, so the parent finds the position and the buddy's text already updated. The
        // message carries only the low 16 bits of pos.
        HWND parent = GetParent(hwnd);
        if (parent)
            SendMessageW(parent, Horizontal() ? WM_HSCROLL : WM_VSCROLL,
                         MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(hwnd));
    }

    void EndScroll() {
        if (HWND parent = GetParent(hwnd))
            SendMessageW(parent, Horizontal() ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(pos)),
                         reinterpret_cast<LPARAM>(hwnd));
    }

    // Gives +1 for the upper or right half and -1 for the lower or left half, matching the halves
    // drawn by paintEvent.
    int DirectionAt(LPARAM lParam) {
        RECT r;
        GetClientRect(hwnd, &r);
        if (Horizontal()) return GET_X_LPARAM(lParam) >= (r.right - r.left) / 2 ? 1 : -1;
        return GET_Y_LPARAM(lParam) < (r.bottom - r.top) / 2 ? 1 : -1;
    }

    void SetBuddy(HWND b) {
        // The former buddy gets its own procedure back first. The stored procedure also marks that
        // this window was subclassed, so a buddy without it is left alone.
        if (buddy && IsWindow(buddy) && GetPropW(buddy, kBuddyProcProp)) {
            SetWindowLongPtrW(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GetPropW(buddy, kBuddyProcProp)));
            RemovePropW(buddy, kBuddyProcProp);
            RemovePropW(buddy, kBuddyProp);
        }
        buddy = b;
        if (!buddy || !IsWindow(buddy)) return;
        DWORD st = Style();
        if (st & UDS_ARROWKEYS) {
            SetPropW(buddy, kBuddyProp, reinterpret_cast<HANDLE>(hwnd));
            LONG_PTR old = SetWindowLongPtrW(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BuddyProc));
            SetPropW(buddy, kBuddyProcProp, reinterpret_cast<HANDLE>(old));
        }
        if (st & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
            HWND parent = GetParent(hwnd);
            RECT b{}, me{};
            GetWindowRect(buddy, &b);
            GetWindowRect(hwnd, &me);
            // MoveWindow takes the parent's client coordinates, while GetWindowRect gives screen
            // coordinates.
            MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&b), 2);
            int w = me.right - me.left;
            if (st & UDS_ALIGNRIGHT) {
                // The control takes its width out of the buddy: a buddy from 100 to 200 and a
                // control 16 wide end as 100 to 184 and 184 to 200.
                MoveWindow(buddy, b.left, b.top, std::max<int>(0, b.right - b.left - w), b.bottom - b.top, TRUE);
                MoveWindow(hwnd, b.right - w, b.top, w, b.bottom - b.top, TRUE);
            } else {
                MoveWindow(buddy, b.left + w, b.top, std::max<int>(0, b.right - b.left - w), b.bottom - b.top, TRUE);
                MoveWindow(hwnd, b.left, b.top, w, b.bottom - b.top, TRUE);
            }
        }
        UpdateBuddy();
    }

    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_CREATE: {
            LRESULT r = CommonProc(msg, wParam, lParam);
            if (Style() & UDS_AUTOBUDDY) {
                std::vector<HWND> sib = ChildrenInOrder(GetParent(hwnd));
                auto it = std::find(sib.begin(), sib.end(), hwnd);
                // The buddy is the sibling just before this control in child order; a first child
                // gets none.
                if (it != sib.end() && it != sib.begin()) SetBuddy(*(it - 1));
            }
            return r;
        }
        case UDM_SETRANGE:
            // The upper end is in the low word and the lower end in the high word, both signed
            // 16-bit, so negative limits survive.
            upper = static_cast<short>(LOWORD(lParam));
            lower = static_cast<short>(HIWORD(lParam));
            pos = std::clamp(pos, Min(), Max());
            return 0;
        case UDM_GETRANGE:
            return MAKELRESULT(static_cast<WORD>(upper), static_cast<WORD>(lower));
        case UDM_SETRANGE32:
            lower = static_cast<int>(wParam);
            upper = static_cast<int>(lParam);
            pos = std::clamp(pos, Min(), Max());
            return 0;
        case UDM_GETRANGE32:
            if (wParam) *reinterpret_cast<int*>(wParam) = lower;
            if (lParam) *reinterpret_cast<int*>(lParam) = upper;
            return 0;
        case UDM_SETPOS:
        case UDM_SETPOS32: {
            int old = pos;
            int v = msg == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam);
            pos = std::clamp(v, Min(), Max());
            UpdateBuddy();
            return old;
        }
        case UDM_GETPOS:
        case UDM_GETPOS32: {
            bool error = false;
            // The buddy's text takes precedence over pos here, but unlike in Step a value outside
            // the range is not clamped. With a range of 0 to 100 and the text "250", the old pos
            // is returned with the error flag set.
            if (Style() & UDS_SETBUDDYINT) {
                int v;
                if (ParseBuddy(v) && v >= Min() && v <= Max())
                    pos = v;
                else
                    error = true;
            }
            if (msg == UDM_GETPOS32) {
                if (lParam) *reinterpret_cast<BOOL*>(lParam) = error ? TRUE : FALSE;
                return pos;
            }
            return MAKELRESULT(static_cast<WORD>(pos), error ? 1 : 0);
        }
        case UDM_SETBUDDY: {
            HWND old = buddy;
            SetBuddy(reinterpret_cast<HWND>(wParam));
            return reinterpret_cast<LRESULT>(old);
        }
        case UDM_GETBUDDY:
            return reinterpret_cast<LRESULT>(buddy);
        case UDM_SETACCEL: {
            auto* a = reinterpret_cast<const UDACCEL*>(lParam);
            // A null array is accepted only with a count of zero, which empties the list; Step
            // then moves by 1.
            if (!a && wParam) return FALSE;
            accel.assign(a, a + wParam);
            return TRUE;
        }
        case UDM_GETACCEL: {
            auto* a = reinterpret_cast<UDACCEL*>(lParam);
            size_t n = std::min<size_t>(wParam, accel.size());
            for (size_t i = 0; a && i < n; ++i) a[i] = accel[i];
            // Returns the full number of entries even when fewer were copied, so a caller can ask
            // for the size first.
            return static_cast<LRESULT>(accel.size());
        }
        case UDM_SETBASE: {
            if (wParam != 10 && wParam != 16) return 0;
            int old = base;
            base = static_cast<int>(wParam);
            UpdateBuddy();
            return old;
        }
        case UDM_GETBASE:
            return base;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            pressDirection = DirectionAt(lParam);
            pressStart = GetTickCount();
            // Capture makes the release arrive here even when the pointer has left the control.
            SetCapture(hwnd);
            Step(pressDirection);
            // Step calls into the parent, which may destroy this window. The first repeat waits
            // 400 ms; each tick then sets the same timer to 100 ms.
            if (IsWindow(hwnd)) SetTimer(hwnd, kRepeatTimer, 400, nullptr);
            Redraw();
            return 0;
        case WM_TIMER:
            if (wParam == kRepeatTimer && pressDirection) {
                SetTimer(hwnd, kRepeatTimer, 100, nullptr);
                Step(pressDirection);
                return 0;
            }
            return 0;
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED:
            if (pressDirection) {
                // Cleared before ReleaseCapture, since that brings WM_CAPTURECHANGED back into
                // this case; the nested call then finds 0 and the parent gets a single
                // SB_ENDSCROLL.
                pressDirection = 0;
                KillTimer(hwnd, kRepeatTimer);
                if (msg == WM_LBUTTONUP && GetCapture() == hwnd) ReleaseCapture();
                EndScroll();
                Redraw();
            }
            return 0;
        case WM_KEYDOWN:
            if ((wParam == VK_UP && !Horizontal()) || (wParam == VK_RIGHT && Horizontal())) {
                // Restarted on each key message, so a held key does not build up time towards the
                // later acceleration entries.
                pressStart = GetTickCount();
                Step(1);
                return 0;
            }
            if ((wParam == VK_DOWN && !Horizontal()) || (wParam == VK_LEFT && Horizontal())) {
                pressStart = GetTickCount();
                Step(-1);
                return 0;
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_KEYUP:
            if (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_LEFT || wParam == VK_RIGHT) EndScroll();
            return 0;
        case WM_GETDLGCODE:
            // Without this a dialog would use the arrow keys to move the focus.
            return DLGC_WANTARROWS;
        case WM_NCDESTROY:
            // Unhooks the buddy while this handle still exists; otherwise BuddyProc would go on
            // sending keys to a dead window.
            SetBuddy(nullptr);
            return CommonProc(msg, wParam, lParam);
        default:
            return CommonProc(msg, wParam, lParam);
        }
    }

    int lower = 100, upper = 0, pos = 0, base = 10;
    HWND buddy = nullptr;
    std::vector<UDACCEL> accel{{0, 1}};
    // +1 or -1 while a button is held, 0 otherwise; the timer and release cases do nothing at 0.
    int pressDirection = 0;
    DWORD pressStart = 0;
    QPointer<ArrowsView> arrows_;
};

void ArrowsView::paintEvent(QPaintEvent*) {
    if (!owner_) return;
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    bool horz = owner_->Horizontal();
    QRect a = rect(), b = rect();
    if (horz) {
        // QRect's right and bottom edges are inclusive, hence the -1: a width of 17 splits into 0
        // to 7 and 8 to 16.
        a.setRight(width() / 2 - 1);
        b.setLeft(width() / 2);
    } else {
        a.setBottom(height() / 2 - 1);
        b.setTop(height() / 2);
    }
    QStyleOption oa = opt, ob = opt;
    oa.rect = a;
    ob.rect = b;
    style()->drawPrimitive(QStyle::PE_PanelButtonTool, &oa, &p, this);
    style()->drawPrimitive(QStyle::PE_PanelButtonTool, &ob, &p, this);
    style()->drawPrimitive(horz ? QStyle::PE_IndicatorArrowLeft : QStyle::PE_IndicatorArrowUp, &oa, &p, this);
    style()->drawPrimitive(horz ? QStyle::PE_IndicatorArrowRight : QStyle::PE_IndicatorArrowDown, &ob, &p, this);
}

LRESULT CALLBACK BuddyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto old = reinterpret_cast<WNDPROC>(GetPropW(hwnd, kBuddyProcProp));
    auto ud = reinterpret_cast<HWND>(GetPropW(hwnd, kBuddyProp));
    if (msg == WM_KEYDOWN && ud && (wParam == VK_UP || wParam == VK_DOWN)) {
        // The key is consumed after forwarding, so the buddy's own procedure does not also act on
        // it, for example by moving a caret.
        SendMessageW(ud, WM_KEYDOWN, wParam, lParam);
        return 0;
    }
    if (msg == WM_KEYUP && ud && (wParam == VK_UP || wParam == VK_DOWN)) {
        SendMessageW(ud, WM_KEYUP, wParam, lParam);
        return 0;
    }
    return old ? CallWindowProcW(old, hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

LRESULT CALLBACK UpDownProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ControlProc<UpDown>(hwnd, msg, wParam, lParam);
}

} // namespace vek::ui::detail
