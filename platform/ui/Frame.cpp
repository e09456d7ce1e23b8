// The frame, title bar and menu bar of top-level windows (dialogs, frames):
// the window layer has no window-manager frame, so this paints the
// non-client area that its hit-testing already gives (caption, close button,
// borders, menu bar) over the window's widget.

#include "platform/ui/UiInternal.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace vek::ui::detail {
namespace {

QColor SysColor(int index) {
    COLORREF c = GetSysColor(index);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The overlay is a child of the host widget, so the host owns and deletes it. It spans the whole
// host, but its mask leaves the client area out. It stores only the window handle: each paint
// reads styles, title, activation and menu height again, so a state change needs just update(),
// while a geometry change needs Relayout().
class FrameOverlay final : public QWidget {
public:
    FrameOverlay(HWND hwnd, QWidget* host) : QWidget(host), hwnd_(hwnd) {
        // Clicks on the painted caption and close button fall through to the host.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        host->installEventFilter(this);
        Relayout();
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::Resize:
            Relayout();
            break;
        case QEvent::WindowTitleChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::ActivationChange:
            update();
            break;
        // A child added later would stack above the overlay, so it is raised again.
        case QEvent::ChildAdded:
            raise();
            break;
        default:
            break;
        }
        // The filter only observes; returning false lets the host handle the event as usual.
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        if (!IsWindow(hwnd_)) return;
        RECT client = ClientInWindow();
        DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE));
        DWORD ex = static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_EXSTYLE));
        bool active = GetActiveWindow() == hwnd_;
        QPainter p(this);
        p.fillRect(rect(), SysColor(COLOR_3DFACE));
        p.setPen(SysColor(COLOR_3DSHADOW));
        // A one-pixel pen draws at x + width, so the rectangle shrinks by one to keep the right
        // and bottom edges visible.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        // the menu bar lies between the caption and the client area
        const int barH = MenuBarHeightOf(hwnd_);
        if (barH > 0) {
            // Save and restore keep painter changes made by PaintMenuBar out of the caption
            // drawing below.
            p.save();
            PaintMenuBar(hwnd_, p, QRect(client.left, client.top - barH, client.right - client.left, barH));
            p.restore();
        }
        // WS_CAPTION combines two bits, so a plain non-zero test would also accept a window with
        // only WS_BORDER.
        if ((style & WS_CAPTION) != WS_CAPTION) return;
        int capH = (ex & WS_EX_TOOLWINDOW) ? 17 : 23;
        // The caption is placed upwards from the client area: with client.top 46, barH 20 and capH
        // 23 it starts at 3, or at 1 with WS_EX_CLIENTEDGE.
        QRect cap(client.left, client.top - barH - capH, client.right - client.left, capH);
        if (ex & WS_EX_CLIENTEDGE) cap.translate(0, -2);
        QLinearGradient g(cap.topLeft(), cap.topRight());
        g.setColorAt(0, SysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        g.setColorAt(1, SysColor(active ? COLOR_GRADIENTACTIVECAPTION : COLOR_GRADIENTINACTIVECAPTION));
        p.fillRect(cap, g);
        p.setPen(SysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        int closeW = (style & WS_SYSMENU) ? GetSystemMetrics(SM_CXSIZE) : 0;
        QRect textRect = cap.adjusted(6, 0, -closeW - 4, 0);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(QString::fromStdWString(WindowText(hwnd_)), Qt::ElideRight, textRect.width()));
        if (style & WS_SYSMENU) {
            // QRect::right() is left + width - 1, hence the + 1: a caption at 3, 200 wide, with
            // closeW 18 gives a button from 185 to 202.
            QRect close(cap.right() + 1 - closeW, cap.top(), closeW, cap.height());
            // Trimming a third from each side turns an 18 by 23 button into a 6 by 9 cross.
            QRect x = close.adjusted(close.width() / 3, close.height() / 3, -close.width() / 3, -close.height() / 3);
            p.setPen(QPen(SysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT), 1.5));
            p.setRenderHint(QPainter::Antialiasing);
            p.drawLine(x.topLeft(), x.bottomRight());
            p.drawLine(x.topRight(), x.bottomLeft());
        }
    }

private:
    // Returns the client rectangle relative to the window's top-left corner: a window at (100,
    // 100) whose client origin is at screen (103, 146) gives an offset of (3, 46).
    RECT ClientInWindow() const {
        RECT wr{}, cr{};
        GetWindowRect(hwnd_, &wr);
        GetClientRect(hwnd_, &cr);
        POINT o{0, 0};
        ClientToScreen(hwnd_, &o);
        OffsetRect(&cr, o.x - wr.left, o.y - wr.top);
        return cr;
    }
    void Relayout() {
        QWidget* host = parentWidget();
        if (!host || !IsWindow(hwnd_)) return;
        setGeometry(host->rect());
        RECT c = ClientInWindow();
        QRegion outside(host->rect());
        // Without this cut-out the overlay's background fill would cover the client contents.
        outside -= QRegion(c.left, c.top, c.right - c.left, c.bottom - c.top);
        setMask(outside);
        raise();
        update();
    }
    HWND hwnd_;

public:
    void Refresh() { Relayout(); }
};

// The overlay has no meta-object of its own: it is found by name.
const QString& OverlayName() {
    static const QString kName = QStringLiteral("vek-frame-overlay");
    return kName;
}

// The cast is unchecked, so no other direct child of a host may use this name. Returns null when
// there is no overlay.
FrameOverlay* OverlayOf(QWidget* host) {
    return static_cast<FrameOverlay*>(host->findChild<QWidget*>(OverlayName(), Qt::FindDirectChildrenOnly));
}

void MakeOverlay(HWND hwnd, QWidget* host) {
    auto* overlay = new FrameOverlay(hwnd, host);
    overlay->setObjectName(OverlayName());
    // A child created after its parent is shown stays hidden until shown explicitly.
    overlay->show();
}

} // namespace

// Repeated calls are harmless, since a host that already has an overlay is left alone.
void DecorateFrame(HWND hwnd) {
    DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    if ((style & WS_CHILD) || (style & WS_CAPTION) != WS_CAPTION) return;
    QWidget* host = HostWidget(hwnd);
    if (!host || OverlayOf(host)) return;
    MakeOverlay(hwnd, host);
}

// An existing overlay is laid out again even when the menu bar has gone; a window without one,
// captioned or not, gets it once its menu bar has height.
void UpdateFrame(HWND hwnd) {
    QWidget* host = HostWidget(hwnd);
    if (!host) return;
    if (FrameOverlay* overlay = OverlayOf(host))
        overlay->Refresh();
    else if (MenuBarHeightOf(hwnd) > 0)
        MakeOverlay(hwnd, host);
}

} // namespace vek::ui::detail
