// Progress bars: range, position, step, colours and the marquee style.

#include "platform/ui/UiInternal.h"

#include <QProgressBar>

namespace vek::ui::detail {
namespace {

// Keeps a progress bar's range, position, step, colours and state in plain fields and mirrors
// range and position to a QProgressBar. Proc changes the fields as PBM_ messages arrive and calls
// Show, which pushes them to the view through UpdateView. The fields are the truth: messages are
// answered from them and never from the widget, so the control works without a view too.
class Progress final : public Control {
public:
    using Control::Control;

    QWidget* MakeView(QWidget* host) override {
        auto* p = new QProgressBar(host);
        p->setTextVisible(false);
        return p;
    }
    bool ViewTakesMouse() const override { return false; }

    void UpdateView() override {
        auto* p = ViewAs<QProgressBar>();
        if (!p) return;
        p->setOrientation((Style() & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
        // Both are needed, the window style and the switch from PBM_SETMARQUEE; otherwise the bar
        // shows its normal range and position.
        if ((Style() & PBS_MARQUEE) && marquee) {
            p->setRange(0, 0); // Qt's busy indicator
        } else {
            // Qt gets a range that never runs backwards: limits of 100 and 0 are passed as 100 to
            // 100.
            p->setRange(lo, std::max(lo, hi));
            p->setValue(pos);
        }
    }

    void Show() {
        if (!view) return;
        Syncing s(*this);
        UpdateView();
    }
    // The limits may be stored in reverse order, and std::clamp needs the lower one first. With lo
    // 100 and hi 0, a value of 150 becomes 100.
    int Clamp(int v) const { return std::clamp(v, std::min(lo, hi), std::max(lo, hi)); }

    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        // Both limits arrive as unsigned 16-bit halves of lParam, so this message reaches 65535 at
        // most. The position is pulled into the new range before the view sees it.
        case PBM_SETRANGE: {
            LRESULT old = MAKELRESULT(lo, hi);
            lo = LOWORD(lParam);
            hi = HIWORD(lParam);
            pos = Clamp(pos);
            Show();
            return old;
        }
        case PBM_SETRANGE32: {
            // The old range is packed into two 16-bit halves, so larger limits lose their upper
            // bits: 100000 is returned as 34464. PBM_GETRANGE gives the full values.
            LRESULT old = MAKELRESULT(lo, hi);
            lo = static_cast<int>(wParam);
            hi = static_cast<int>(lParam);
            pos = Clamp(pos);
            Show();
            return old;
        }
        case PBM_GETRANGE:
            if (auto* r = reinterpret_cast<PBRANGE*>(lParam)) *r = PBRANGE{lo, hi};
            return wParam ? lo : hi;
        case PBM_SETPOS: {
            int old = pos;
            pos = Clamp(static_cast<int>(wParam));
            Show();
            return old;
        }
        case PBM_GETPOS:
            return pos;
        case PBM_DELTAPOS: {
            int old = pos;
            pos = Clamp(pos + static_cast<int>(wParam));
            Show();
            return old;
        }
        case PBM_SETSTEP: {
            int old = step;
            step = static_cast<int>(wParam);
            return old;
        }
        case PBM_GETSTEP:
            return step;
        // With range 0 to 100 and step 10, position 95 gives 105, which wraps to 5. Position 90
        // gives exactly 100 and stays there until the next step. The final Clamp catches a
        // negative step below the start and a step so large that it is still past the end after
        // wrapping.
        case PBM_STEPIT: {
            int old = pos;
            int next = pos + step;
            // past the end the bar starts over from the beginning
            if (next > std::max(lo, hi)) next = std::min(lo, hi) + (next - std::max(lo, hi));
            pos = Clamp(next);
            Show();
            return old;
        }
        case PBM_SETBARCOLOR: {
            COLORREF old = bar;
            bar = static_cast<COLORREF>(lParam);
            return old;
        }
        case PBM_GETBARCOLOR:
            return bar;
        case PBM_SETBKCOLOR: {
            COLORREF old = back;
            back = static_cast<COLORREF>(lParam);
            return old;
        }
        case PBM_GETBKCOLOR:
            return back;
        // The switch is remembered even without the marquee style, and UpdateView checks the style
        // each time it runs.
        case PBM_SETMARQUEE:
            marquee = wParam != 0;
            Show();
            return TRUE;
        case PBM_SETSTATE: {
            int old = state;
            state = static_cast<int>(wParam);
            return old;
        }
        case PBM_GETSTATE:
            return state;
        default:
            return CommonProc(msg, wParam, lParam);
        }
    }

    int lo = 0, hi = 100, pos = 0, step = 10, state = PBST_NORMAL;
    COLORREF bar = CLR_DEFAULT, back = CLR_DEFAULT;
    bool marquee = false;
};

} // namespace

LRESULT CALLBACK ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ControlProc<Progress>(hwnd, msg, wParam, lParam);
}

} // namespace vek::ui::detail
