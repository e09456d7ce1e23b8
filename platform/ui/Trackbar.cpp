// Trackbars (sliders): range, position, line and page sizes, ticks and a
// selection range, with WM_HSCROLL/WM_VSCROLL to the parent for what the user
// does (TB_ codes). The QSlider view is dragged and clicked by Qt itself.

#include "platform/ui/UiInternal.h"

#include <QPalette>
#include <QSlider>

#include <set>

namespace vek::ui::detail {
namespace {

// Keeps the slider's numbers in plain fields and answers the TBM_ messages from them, with or
// without a Qt view. Changes by the program go through SetPos or Show, which push the fields into
// the QSlider under a Syncing guard. Changes by the user come as WM_KEYDOWN or as QSlider signals:
// actionTriggered records the kind of step, then valueChanged runs FromView, which stores the
// value and tells the parent through Notify. The field pos is set before the parent hears of a
// change, so TBM_GETPOS inside its handler gives the new value.
class Trackbar final : public Control {
public:
    using Control::Control;

    bool Vertical() const { return (Style() & TBS_VERT) != 0; }
    UINT ScrollMessage() const { return Vertical() ? WM_VSCROLL : WM_HSCROLL; }

    QWidget* MakeView(QWidget* host) override {
        auto* s = new QSlider(Vertical() ? Qt::Vertical : Qt::Horizontal, host);
        // A disabled trackbar shows a flat, greyed thumb, as Windows draws it;
        // the style's own disabled thumb looks like an enabled one.
        QPalette pal = s->palette();
        const QColor face = pal.color(QPalette::Disabled, QPalette::Window);
        pal.setColor(QPalette::Disabled, QPalette::Button, face.darker(130));
        pal.setColor(QPalette::Disabled, QPalette::Highlight, face.darker(130));
        s->setPalette(pal);
        // Qt emits actionTriggered before it changes the value, so the kind of step is known by
        // the time valueChanged calls FromView. The lambdas hold this, so the Trackbar must
        // outlive the slider.
        QObject::connect(s, &QSlider::actionTriggered, s, [this](int action) { pendingAction = action; });
        QObject::connect(s, &QSlider::valueChanged, s, [this](int v) { FromView(v); });
        // Letting go of the thumb ends a drag: the final position goes out first, then
        // TB_ENDTRACK, which carries none.
        QObject::connect(s, &QSlider::sliderReleased, s, [this] {
            if (syncing) return;
            Notify(TB_THUMBPOSITION, pos);
            Notify(TB_ENDTRACK, 0);
        });
        return s;
    }

    UINT BackgroundMessage() const override { return WM_CTLCOLORSTATIC; }

    void UpdateView() override {
        auto* s = ViewAs<QSlider>();
        if (!s) return;
        // The range goes in before the value because QSlider clamps a value to the range it has:
        // with an old range of 0 to 100, a pos of 300 set first would end as 100.
        s->setRange(lo, hi);
        s->setValue(pos);
        s->setSingleStep(line);
        s->setPageStep(page);
        // Qt puts the minimum of a vertical slider at the bottom, Windows at the top. Inverting
        // both look and controls makes down mean a higher value.
        s->setInvertedAppearance(Vertical());
        s->setInvertedControls(Vertical());
        DWORD st = Style();
        if (st & TBS_NOTICKS) {
            s->setTickPosition(QSlider::NoTicks);
        } else if (st & TBS_BOTH) {
            s->setTickPosition(QSlider::TicksBothSides);
        } else {
            s->setTickPosition((st & TBS_TOP) ? QSlider::TicksAbove : QSlider::TicksBelow);
        }
        s->setTickInterval(freq > 0 ? freq : 0);
    }

    void Show() {
        if (!view) return;
        // The guard makes FromView ignore the valueChanged that setValue raises, so a position set
        // by the program is not reported to the parent as the user's.
        Syncing sy(*this);
        UpdateView();
    }

    void FromView(int v) {
        if (syncing) return;
        pos = v;
        int code;
        switch (pendingAction) {
        case QAbstractSlider::SliderSingleStepAdd: code = TB_LINEDOWN; break;
        case QAbstractSlider::SliderSingleStepSub: code = TB_LINEUP; break;
        case QAbstractSlider::SliderPageStepAdd: code = TB_PAGEDOWN; break;
        case QAbstractSlider::SliderPageStepSub: code = TB_PAGEUP; break;
        case QAbstractSlider::SliderToMinimum: code = TB_TOP; break;
        case QAbstractSlider::SliderToMaximum: code = TB_BOTTOM; break;
        case QAbstractSlider::SliderMove: code = TB_THUMBTRACK; break;
        default: return;
        }
        // The kind is used once, so a later value change without an action of its own is not
        // reported under the old one.
        pendingAction = QAbstractSlider::SliderNoAction;
        // A thumb drag carries the position and leaves TB_ENDTRACK to sliderReleased. A step is
        // complete at once, so its code and TB_ENDTRACK go out together.
        Notify(code, code == TB_THUMBTRACK ? pos : 0);
        if (code != TB_THUMBTRACK) Notify(TB_ENDTRACK, 0);
    }

    void Notify(int code, int position) {
        HWND parent = GetParent(hwnd);
        if (!parent) return;
        // The code is the low word and the position the high word, so just 16 bits of it arrive:
        // 70000 comes through as 4464. A parent with a wide range has to ask with TBM_GETPOS.
        SendMessageW(parent, ScrollMessage(), MAKEWPARAM(code, static_cast<WORD>(position)),
                     reinterpret_cast<LPARAM>(hwnd));
    }

    void SetPos(int p) {
        pos = std::clamp(p, lo, std::max(lo, hi));
        Show();
    }

    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case TBM_GETPOS:
            return pos;
        case TBM_SETPOS:
            SetPos(static_cast<int>(lParam));
            return 0;
        case TBM_GETRANGEMIN:
            return lo;
        case TBM_GETRANGEMAX:
            return hi;
        case TBM_SETRANGE:
            // Each half is read as a signed 16-bit number, so 0xFFF6 is -10. Limits given in
            // reverse are swapped, and SetPos then pulls pos into the new range.
            lo = static_cast<short>(LOWORD(lParam));
            hi = static_cast<short>(HIWORD(lParam));
            if (hi < lo) std::swap(lo, hi);
            SetPos(pos);
            return 0;
        case TBM_SETRANGEMIN:
            lo = static_cast<int>(lParam);
            // The moved limit wins and drags the other along: a minimum of 150 on 0 to 100 gives
            // 150 to 150, and pos becomes 150 too.
            if (hi < lo) hi = lo;
            SetPos(pos);
            return 0;
        case TBM_SETRANGEMAX:
            hi = static_cast<int>(lParam);
            if (lo > hi) lo = hi;
            SetPos(pos);
            return 0;
        case TBM_SETPAGESIZE: {
            int old = page;
            page = static_cast<int>(lParam);
            Show();
            return old;
        }
        case TBM_GETPAGESIZE:
            return page;
        case TBM_SETLINESIZE: {
            int old = line;
            line = static_cast<int>(lParam);
            Show();
            return old;
        }
        case TBM_GETLINESIZE:
            return line;
        case TBM_SETTICFREQ:
            freq = static_cast<int>(wParam);
            Show();
            return 0;
        case TBM_SETTIC: {
            int t = static_cast<int>(lParam);
            if (t < lo || t > hi) return FALSE;
            // The set keeps ticks sorted and drops duplicates, so adding the same value twice
            // still answers TRUE but counts once.
            tics.insert(t);
            return TRUE;
        }
        case TBM_GETTIC: {
            size_t i = static_cast<size_t>(wParam);
            if (i >= tics.size()) return -1;
            return *std::next(tics.begin(), static_cast<std::ptrdiff_t>(i));
        }
        case TBM_GETNUMTICS:
            if (Style() & TBS_NOTICKS) return 0;
            // The two ends of the range count as ticks though tics does not hold them: three added
            // ticks give 5.
            return static_cast<LRESULT>(tics.size() + 2);
        case TBM_CLEARTICS:
            tics.clear();
            return 0;
        case TBM_SETSEL:
            selStart = static_cast<short>(LOWORD(lParam));
            selEnd = static_cast<short>(HIWORD(lParam));
            return 0;
        case TBM_SETSELSTART:
            selStart = static_cast<int>(lParam);
            return 0;
        case TBM_SETSELEND:
            selEnd = static_cast<int>(lParam);
            return 0;
        case TBM_GETSELSTART:
            return selStart;
        case TBM_GETSELEND:
            return selEnd;
        case TBM_CLEARSEL:
            selStart = selEnd = -1;
            return 0;
        case TBM_GETCHANNELRECT:
        case TBM_GETTHUMBRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r) return 0;
            RECT c;
            GetClientRect(hwnd, &c);
            int span = Vertical() ? c.bottom - c.top : c.right - c.left;
            if (msg == TBM_GETCHANNELRECT) {
                *r = Vertical() ? RECT{c.right / 2 - 2, 8, c.right / 2 + 2, c.bottom - 8}
                                : RECT{8, c.bottom / 2 - 2, c.right - 8, c.bottom / 2 + 2};
            } else {
                // The thumb's centre runs along the channel, 8 pixels in from each end. With a
                // width of 200, a range of 0 to 100 and pos 50 it is 8 + 50 * 184 / 100 = 100, so
                // the thumb spans 95 to 105. The max keeps the divisor from being 0 when lo equals
                // hi.
                int range = std::max(1, hi - lo);
                int at = 8 + MulDiv(pos - lo, std::max(0, span - 16), range);
                *r = Vertical() ? RECT{0, at - 5, c.right, at + 5} : RECT{at - 5, 0, at + 5, c.bottom};
            }
            return 0;
        }
        case TBM_SETBUDDY: {
            HWND old = wParam ? leftBuddy : rightBuddy;
            (wParam ? leftBuddy : rightBuddy) = reinterpret_cast<HWND>(lParam);
            return reinterpret_cast<LRESULT>(old);
        }
        case TBM_GETBUDDY:
            return reinterpret_cast<LRESULT>(wParam ? leftBuddy : rightBuddy);
        case TBM_SETTOOLTIPS:
            tips = reinterpret_cast<HWND>(wParam);
            return 0;
        case TBM_GETTOOLTIPS:
            return reinterpret_cast<LRESULT>(tips);
        case TBM_SETTHUMBLENGTH:
            thumb = static_cast<int>(wParam);
            return 0;
        case TBM_GETTHUMBLENGTH:
            return thumb;
        case WM_KEYDOWN: {
            int code = -1, target = pos;
            switch (wParam) {
            case VK_LEFT:
            case VK_UP: code = TB_LINEUP; target = pos - line; break;
            case VK_RIGHT:
            case VK_DOWN: code = TB_LINEDOWN; target = pos + line; break;
            case VK_PRIOR: code = TB_PAGEUP; target = pos - page; break;
            case VK_NEXT: code = TB_PAGEDOWN; target = pos + page; break;
            case VK_HOME: code = TB_TOP; target = lo; break;
            case VK_END: code = TB_BOTTOM; target = hi; break;
            default: return DefWindowProcW(hwnd, msg, wParam, lParam);
            }
            SetPos(target);
            keyHeld = true;
            Notify(code, 0);
            return 0;
        }
        case WM_KEYUP:
            // Auto-repeat sends a code for each key-down but one TB_ENDTRACK at release. A release
            // whose press went elsewhere, such as the Tab that brought the focus here, sends none.
            if (keyHeld) {
                keyHeld = false;
                Notify(TB_ENDTRACK, 0);
            }
            return 0;
        case WM_LBUTTONDOWN:
            if (GetFocus() != hwnd) SetFocus(hwnd);
            return 0;
        default:
            return CommonProc(msg, wParam, lParam);
        }
    }

    int lo = 0, hi = 100, pos = 0, line = 1, page = 20, freq = 1;
    int selStart = -1, selEnd = -1;
    int thumb = 20;
    std::set<int> tics;
    HWND leftBuddy = nullptr, rightBuddy = nullptr, tips = nullptr;
    int pendingAction = QAbstractSlider::SliderNoAction;
    bool keyHeld = false;
};

} // namespace

LRESULT CALLBACK TrackbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ControlProc<Trackbar>(hwnd, msg, wParam, lParam);
}

} // namespace vek::ui::detail
