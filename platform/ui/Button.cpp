// Buttons: push buttons, check boxes, radio buttons, group boxes and
// owner-drawn buttons, with the click protocol of Windows (press on the mouse
// button or Space, click on release inside) and BN_CLICKED to the parent.

#include "platform/ui/UiInternal.h"

#ifdef VEK_UI_HAVE_GDI
#include "platform/gdi/WinGdi.h"
#endif

#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <type_traits>

#include <algorithm>

namespace vek::ui::detail {
namespace {

// A group box that only draws its etched frame and title, as Windows draws
// one: the inside stays the colour its window was erased with, so statics
// standing in it (filled with the parent's WM_CTLCOLORSTATIC brush) match it.
// Styles that fill the inside (Fusion shades it) would leave those statics a
// visibly lighter patch.
class EtchedGroupBox final : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    // Draws the frame twice, dark and then light one pixel further right and down, which gives the
    // etched look. For a box of 100 by 60 with a font 16 high, the first pass spans (0, 8) to (98,
    // 58) and the second (1, 9) to (99, 59), so both stay inside the widget.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFontMetrics metrics = fontMetrics();
        const QString text = title();
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextSingleLine;
        // the title interrupts the top line of the frame
        QRect caption;
        // The text is laid out from x 8 and the gap reaches 2 pixels further on each side; drawing
        // the title takes those 2 pixels off again. The caption stays null without a title, and
        // the top line then runs unbroken.
        if (!text.isEmpty())
            caption = metrics.boundingRect(QRect(8, 0, std::max(0, width() - 16), metrics.height()), flags, text)
                          .adjusted(-2, 0, 2, 0);
        const int top = text.isEmpty() ? 0 : metrics.height() / 2;
        const int right = width() - 2, bottom = height() - 2;
        const QPalette& pal = palette();
        for (int shift = 0; shift < 2; ++shift) { // shadow, then the highlight one pixel in
            p.setPen(pal.color(shift ? QPalette::Light : QPalette::Mid));
            const int l = shift, t = top + shift, r = right + shift, b = bottom + shift;
            if (caption.isNull()) {
                p.drawLine(l, t, r, t);
            } else {
                p.drawLine(l, t, caption.left() - 1, t);
                p.drawLine(caption.right() + 1, t, r, t);
            }
            p.drawLine(l, t, l, b);
            p.drawLine(l, b, r, b);
            p.drawLine(r, t, r, b);
        }
        if (text.isEmpty()) return;
        p.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(caption.adjusted(2, 0, -2, 0), flags, text);
    }
};

// A check box or radio button whose text, with BS_MULTILINE, wraps at word
// breaks to the width beside its indicator, the lines centred on it as one
// block, as Windows draws such a button; Qt's own buttons show one line.
template <class Base> class WinCheckView final : public Base {
public:
    using Base::Base;
    bool wrap = false;

    // The wrapped height depends on the width the widget has now, so the hint keeps the base width
    // and only grows in height: with a base hint 20 high and three lines of 16, it returns 48. The
    // 100000 is room enough for the text to be measured in full. Without any width for text the
    // base hint stands.
    QSize sizeHint() const override {
        if (!wrap) return Base::sizeHint();
        QSize hint = Base::sizeHint();
        const QRect text = TextRect();
        if (text.width() <= 0) return hint;
        const QRect need =
            this->fontMetrics().boundingRect(QRect(0, 0, text.width(), 100000), TextFlags(), this->text());
        return QSize(hint.width(), std::max(hint.height(), need.height()));
    }

protected:
    static constexpr bool kRadio = std::is_same_v<Base, QRadioButton>;
    static int TextFlags() {
        return Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
    }
    QRect TextRect() const {
        QStyleOptionButton opt;
        this->initStyleOption(&opt);
        return this->style()->subElementRect(
            kRadio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &opt, this);
    }
    void paintEvent(QPaintEvent* e) override {
        if (!wrap) {
            Base::paintEvent(e);
            return;
        }
        QStylePainter p(this);
        QStyleOptionButton opt;
        this->initStyleOption(&opt);
        // Kept aside because the option's text is emptied below; otherwise the style would draw
        // its own single line under the wrapped one.
        const QString text = opt.text;
        const QRect textRect = TextRect();
        // the indicator (and focus) as the style draws it, then the text wrapped
        opt.text.clear();
        p.drawControl(kRadio ? QStyle::CE_RadioButton : QStyle::CE_CheckBox, opt);
        p.drawItemText(textRect, TextFlags(), opt.palette, this->isEnabled(), text, QPalette::WindowText);
    }
};

// Holds the state of one button window and turns messages into clicks. Proc tracks the mouse and
// Space through tracking, spaceDown and pushed; a release that counts goes to Click, which changes
// the check state of the auto types and then notifies the parent. State changes reach the screen
// through Show, by one of three ways: a draw request to the owner, an update of the Qt view, or a
// repaint that ends in PaintSelf when there is no view. The view only shows state and decides
// nothing.
class Button final : public Control {
public:
    using Control::Control;

    DWORD Type() const { return Style() & BS_TYPEMASK; }
    bool IsCheckType() const {
        DWORD t = Type();
        return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE ||
               t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON;
    }
    bool IsRadio() const { return Type() == BS_RADIOBUTTON || Type() == BS_AUTORADIOBUTTON; }
    bool IsPush() const {
        DWORD t = Type();
        return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_SPLITBUTTON || t == BS_DEFSPLITBUTTON ||
               t == BS_COMMANDLINK || t == BS_DEFCOMMANDLINK || t == BS_PUSHBOX || t == BS_USERBUTTON;
    }
    bool IsOwnerDraw() const { return Type() == BS_OWNERDRAW; }
    bool IsGroup() const { return Type() == BS_GROUPBOX; }

    // The order of the tests matters: a check or radio type with BS_PUSHLIKE must become a
    // checkable push button before the plain radio and check cases see it. An owner-drawn button
    // gets no view, as its owner paints it.
    QWidget* MakeView(QWidget* host) override {
        if (IsOwnerDraw()) return nullptr;
        if (IsGroup()) return new EtchedGroupBox(host);
        if ((Style() & BS_PUSHLIKE) && IsCheckType()) {
            auto* b = new QPushButton(host);
            b->setCheckable(true);
            return b;
        }
        if (IsRadio()) return new WinCheckView<QRadioButton>(host);
        if (IsCheckType()) {
            auto* b = new WinCheckView<QCheckBox>(host);
            b->setTristate(Type() == BS_3STATE || Type() == BS_AUTO3STATE);
            return b;
        }
        auto* b = new QPushButton(host);
        // Keeps Qt from choosing a default button by itself; UpdateView sets the default from the
        // window style.
        b->setAutoDefault(false);
        return b;
    }
    bool ViewTakesMouse() const override { return false; }
    UINT BackgroundMessage() const override { return IsPush() ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC; }

    void UpdateView() override {
        if (!view) return;
        QString text = QString::fromStdWString(WindowText(hwnd));
        if (auto* g = ViewAs<QGroupBox>()) {
            g->setTitle(text);
            return;
        }
        auto* b = ViewAs<QAbstractButton>();
        if (!b) return;
        // The text gives way to the picture only when the style asks for one and an image is set.
        // An image without BS_BITMAP or BS_ICON is shown beside the text.
        b->setText((Style() & (BS_BITMAP | BS_ICON)) && !image.isNull() ? QString() : text);
        if (!image.isNull()) {
            b->setIcon(QIcon(QPixmap::fromImage(image)));
            b->setIconSize(image.size());
        } else {
            b->setIcon(QIcon());
        }
        const bool wrap = (Style() & BS_MULTILINE) != 0;
        // A push-like check button has a plain QPushButton as its view, so both casts can give
        // null. The repaint is asked for only when wrapping really changes.
        if (auto* v = dynamic_cast<WinCheckView<QCheckBox>*>(b); v && v->wrap != wrap) {
            v->wrap = wrap;
            v->update();
        }
        if (auto* v = dynamic_cast<WinCheckView<QRadioButton>*>(b); v && v->wrap != wrap) {
            v->wrap = wrap;
            v->update();
        }
        // Check boxes come first because they alone can show the third state; for radio and
        // push-like views, BST_INDETERMINATE is shown as checked.
        if (auto* c = qobject_cast<QCheckBox*>(b)) {
            c->setCheckState(check == BST_INDETERMINATE ? Qt::PartiallyChecked
                             : check == BST_CHECKED     ? Qt::Checked
                                                        : Qt::Unchecked);
        } else if (b->isCheckable()) {
            b->setChecked(check != BST_UNCHECKED);
        }
        b->setDown(pushed);
        if (auto* p = qobject_cast<QPushButton*>(b)) p->setDefault(Type() == BS_DEFPUSHBUTTON);
    }

    UINT SetFocusCode() const override { return (Style() & BS_NOTIFY) ? BN_SETFOCUS : 0; }
    UINT KillFocusCode() const override { return (Style() & BS_NOTIFY) ? BN_KILLFOCUS : 0; }

    // The early return matters while dragging: each WM_MOUSEMOVE calls this, and only crossing the
    // edge of the button should redraw it.
    void SetPushed(bool on) {
        if (pushed == on) return;
        pushed = on;
        Show(ODA_SELECT);
    }

    void Show(UINT ownerAction) {
        if (IsOwnerDraw()) {
            DrawOwner(ownerAction, false);
            return;
        }
        if (view) {
            Syncing s(*this);
            UpdateView();
        }
        Redraw();
    }

    // The owner gets the state as it is now, so callers set pushed or focused before calling. Only
    // WM_PAINT passes true for paint.
    void DrawOwner(UINT action, bool paint) {
        UINT state = 0;
        if (pushed) state |= ODS_SELECTED;
        if (focused) state |= ODS_FOCUS;
        if (!IsWindowEnabled(hwnd)) state |= ODS_DISABLED;
        OwnerDraw(hwnd, ODT_BUTTON, 0, action, state, 0, paint);
    }

    // A button without a view (one of a window that another thread made, whose
    // widget Qt would only paint on the GUI thread, or one without Qt) paints
    // itself as Windows draws it; otherwise nothing would cover its window.
    void PaintSelf() {
#ifdef VEK_UI_HAVE_GDI
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(hwnd, &ps);
        if (!dc) return;
        RECT rc;
        GetClientRect(hwnd, &rc);
        HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
        HBRUSH face = GetSysColorBrush(COLOR_3DFACE);
        HBRUSH background = face;
        // Check boxes, radio buttons and group boxes take the parent's brush so that they blend
        // into its background; a null answer leaves the button face colour.
        if (HWND parent = GetParent(hwnd); parent && !IsPush() && !(Style() & BS_PUSHLIKE)) {
            if (auto b = reinterpret_cast<HBRUSH>(SendMessageW(
                    parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd))))
                background = b;
        }
        FillRect(dc, &rc, background);
        std::wstring text = WindowText(hwnd);
        const bool enabled = IsWindowEnabled(hwnd) != 0;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        const int lineHeight = metrics.tmHeight > 0 ? metrics.tmHeight : 13;
        if (IsGroup()) {
            RECT frame = rc;
            if (!text.empty()) frame.top += lineHeight / 2;
            DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
            if (!text.empty()) {
                RECT title{rc.left + 8, rc.top, rc.right - 8, rc.top + lineHeight};
                DrawTextW(dc, text.data(), -1, &title, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_CALCRECT);
                // DT_CALCRECT may widen the rectangle past the frame. In a button 60 wide the
                // limit is 52, so a title of 80 that measures to 88 is cut back to 52 and ends in
                // an ellipsis.
                title.right = std::min(title.right, rc.right - 8);
                // the title interrupts the top line of the frame
                RECT gap{title.left - 2, title.top, title.right + 2, title.bottom};
                FillRect(dc, &gap, background);
                DrawTextW(dc, text.data(), -1, &title, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_END_ELLIPSIS);
            }
        } else if (IsCheckType() && !(Style() & BS_PUSHLIKE)) {
            const int side = 13;
            // Centres the indicator in the height: a client area 20 high gives top (0 + 20 - 13) /
            // 2 = 3 and a box from 3 to 16. The label then starts at 13 + 4 = 17.
            const int top = (rc.top + rc.bottom - side) / 2;
            RECT box{rc.left, top, rc.left + side, top + side};
            if (IsRadio()) {
                HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
                HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(COLOR_WINDOW));
                Ellipse(dc, box.left, box.top, box.right, box.bottom);
                if (check != BST_UNCHECKED) {
                    SelectObject(dc, GetSysColorBrush(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
                    Ellipse(dc, box.left + 4, box.top + 4, box.right - 4, box.bottom - 4);
                }
                SelectObject(dc, oldBrush);
                SelectObject(dc, oldPen);
            } else {
                FillRect(dc, &box,
                         GetSysColorBrush(check == BST_INDETERMINATE ? COLOR_3DFACE : COLOR_WINDOW));
                RECT edge = box;
                DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
                if (check != BST_UNCHECKED) {
                    HPEN pen =
                        CreatePen(PS_SOLID, 2, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
                    // The pen is created here and must be deselected before it is deleted; the
                    // brushes and the pen of the radio branch belong to the system and are only
                    // put back.
                    HGDIOBJ oldPen = SelectObject(dc, pen);
                    MoveToEx(dc, box.left + 3, box.top + 6, nullptr);
                    LineTo(dc, box.left + 5, box.top + 9);
                    LineTo(dc, box.left + 10, box.top + 3);
                    SelectObject(dc, oldPen);
                    DeleteObject(pen);
                }
            }
            RECT label{box.right + 4, rc.top, rc.right, rc.bottom};
            DrawTextW(dc, text.data(), -1, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
            if (focused) {
                RECT measured = label;
                DrawTextW(dc, text.data(), -1, &measured, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_CALCRECT);
                // The ring hugs the measured text, not the whole label: 20 high with lines of 13,
                // it runs from 2 to 17, and its right edge stops one pixel past the client area at
                // most.
                RECT ring{label.left - 1, (rc.top + rc.bottom - lineHeight) / 2 - 1,
                          std::min(measured.right, rc.right) + 1, (rc.top + rc.bottom + lineHeight) / 2 + 1};
                DrawFocusRect(dc, &ring);
            }
        } else {
            // A push-like check button stays sunken while checked, even when nothing presses it.
            const bool down = pushed || ((Style() & BS_PUSHLIKE) && check != BST_UNCHECKED);
            RECT r = rc;
            if (Type() == BS_DEFPUSHBUTTON || Type() == BS_DEFSPLITBUTTON) {
                FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
                r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
            }
            RECT edge = r;
            DrawEdge(dc, &edge, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_SOFT);
            RECT label = r;
            if (down) label = RECT{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
            DrawTextW(dc, text.data(), -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
            if (focused) {
                RECT ring{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
                DrawFocusRect(dc, &ring);
            }
        }
        if (oldFont) SelectObject(dc, oldFont);
        EndPaint(hwnd, &ps);
#endif
    }

    void SetCheck(UINT value) {
        if (!IsCheckType()) return;
        DWORD t = Type();
        // Types with two states have no indeterminate look, so 2 becomes 1 for them.
        if (t != BS_3STATE && t != BS_AUTO3STATE && value == BST_INDETERMINATE) value = BST_CHECKED;
        // Bits above the low two are dropped, so 5 is taken as 1.
        value &= 3;
        if (value == 3) value = BST_INDETERMINATE;
        check = value;
        if (IsRadio()) {
            // the checked radio button of a group is its tab stop
            LONG style = GetWindowLongW(hwnd, GWL_STYLE);
            LONG want = check ? (style | WS_TABSTOP) : (style & ~static_cast<LONG>(WS_TABSTOP));
            if (want != style) SetWindowLongW(hwnd, GWL_STYLE, want);
        }
        Show(ODA_DRAWENTIRE);
    }

    // The auto radio buttons of this button's group (WS_GROUP starts a group).
    std::vector<HWND> GroupMates() {
        // Walks back to the nearest sibling with WS_GROUP, or to the first sibling, then forward
        // until the next one with WS_GROUP. With WS_GROUP on children 0 and 3, child 1 gets 0, 1
        // and 2. The list holds every kind of sibling and this button too, so the caller must
        // filter it. It is empty without a parent.
        std::vector<HWND> out;
        HWND parent = GetParent(hwnd);
        if (!parent) return out;
        std::vector<HWND> sib = ChildrenInOrder(parent);
        size_t me = std::find(sib.begin(), sib.end(), hwnd) - sib.begin();
        if (me == sib.size()) return out;
        size_t start = me;
        while (start > 0 && !(GetWindowLongW(sib[start], GWL_STYLE) & WS_GROUP)) --start;
        for (size_t i = start; i < sib.size(); ++i) {
            if (i > start && (GetWindowLongW(sib[i], GWL_STYLE) & WS_GROUP)) break;
            out.push_back(sib[i]);
        }
        return out;
    }

    // Only the auto types change their own state; for the others the parent decides in its
    // BN_CLICKED handler. A three-state button goes from unchecked to checked to indeterminate and
    // back. In a radio group the mates are cleared first, so this button is set only after the old
    // choice is gone.
    void Click() {
        switch (Type()) {
        case BS_AUTOCHECKBOX:
            SetCheck(check ? BST_UNCHECKED : BST_CHECKED);
            break;
        case BS_AUTO3STATE:
            SetCheck(check == BST_UNCHECKED ? BST_CHECKED
                     : check == BST_CHECKED ? BST_INDETERMINATE
                                            : BST_UNCHECKED);
            break;
        case BS_AUTORADIOBUTTON:
            for (HWND mate : GroupMates()) {
                if (mate == hwnd) continue;
                if ((GetWindowLongW(mate, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                    SendMessageW(mate, BM_SETCHECK, BST_UNCHECKED, 0);
            }
            SetCheck(BST_CHECKED);
            break;
        default:
            break;
        }
        // Comes last: the handler must see the new state when it sends BM_GETCHECK, and it may
        // destroy this button, so nothing here touches the object afterwards.
        NotifyCommand(hwnd, BN_CLICKED);
    }

    bool Inside(LPARAM lParam) {
        RECT r;
        GetClientRect(hwnd, &r);
        // The coordinates must be read as signed, because under capture the pointer can be left of
        // or above the button: a low word of 0xFFFF is -1, which is outside. The right and bottom
        // edges do not count, so in a width of 80, x 79 is inside and 80 is not.
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        return PtInRect(&r, pt) != 0;
    }

    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_CREATE: {
            LRESULT r = CommonProc(msg, wParam, lParam);
            // A group box stands behind the controls it frames.
            if (IsGroup())
                SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            return r;
        }
        // The dialog manager uses these codes to move the default button and to treat radio
        // buttons as a group; a group box answers as a static.
        case WM_GETDLGCODE:
            if (IsGroup()) return DLGC_STATIC;
            if (IsRadio()) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            if (IsPush() || IsOwnerDraw())
                return DLGC_BUTTON | (Type() == BS_DEFPUSHBUTTON || Type() == BS_DEFSPLITBUTTON
                                          ? DLGC_DEFPUSHBUTTON
                                          : DLGC_UNDEFPUSHBUTTON);
            return DLGC_BUTTON;
        case BM_GETCHECK:
            return IsCheckType() ? check : 0;
        case BCM_GETIDEALSIZE: {
            // The size the button needs to show all of its text as its view
            // draws it (a check box: indicator, gap and text in the view's font).
            auto* size = reinterpret_cast<SIZE*>(lParam);
            auto* b = ViewAs<QAbstractButton>();
            // A group box has a view that is not a QAbstractButton, so it also answers FALSE and
            // leaves the size as it was.
            if (!size || !b) return FALSE;
            const QSize hint = b->sizeHint();
            size->cx = hint.width();
            size->cy = hint.height();
            return TRUE;
        }
        case BM_SETCHECK:
            SetCheck(static_cast<UINT>(wParam));
            return 0;
        case BM_GETSTATE:
            // The check value takes the low two bits and the flags lie above it: checked with
            // focus is 1 | 8 = 9, and pressed as well makes 13.
            return (IsCheckType() ? check : 0) | (pushed ? BST_PUSHED : 0) | (focused ? BST_FOCUS : 0);
        case BM_SETSTATE:
            SetPushed(wParam != 0);
            return 0;
        case BM_SETSTYLE: {
            LONG style = GetWindowLongW(hwnd, GWL_STYLE);
            // Button styles live in the low word, and the window styles above it must survive:
            // 0x50010003 with wParam 1 becomes 0x50010001.
            LONG next = (style & ~0xFFFFL) | static_cast<LONG>(wParam & 0xFFFF);
            if (next != style) SetWindowLongW(hwnd, GWL_STYLE, next);
            if (view) {
                Syncing s(*this);
                UpdateView();
            }
            if (LOWORD(lParam)) Redraw();
            return 0;
        }
        // Plays a real press and release, so focus, capture and notification run as for the mouse.
        // The position 0 is the top left corner of the client area, which Inside accepts unless
        // that area is empty. The press can move the focus and so run code that destroys the
        // button, hence the check in between.
        case BM_CLICK:
            if (!IsWindowEnabled(hwnd)) return 0;
            SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, 0);
            if (!IsWindow(hwnd)) return 0;
            SendMessageW(hwnd, WM_LBUTTONUP, 0, 0);
            return 0;
        case BM_SETDONTCLICK:
            return 0;
        case BM_GETIMAGE:
            return wParam == IMAGE_ICON ? reinterpret_cast<LRESULT>(icon) : reinterpret_cast<LRESULT>(bitmap);
        // The previous handle goes back to the sender and is not destroyed here. Icon and bitmap
        // have separate handles but share one image, so the one set last is shown.
        case BM_SETIMAGE: {
            LRESULT old;
            if (wParam == IMAGE_ICON) {
                old = reinterpret_cast<LRESULT>(icon);
                icon = reinterpret_cast<HICON>(lParam);
                image = ImageFromIcon(icon);
            } else if (wParam == IMAGE_BITMAP) {
                old = reinterpret_cast<LRESULT>(bitmap);
                bitmap = reinterpret_cast<HBITMAP>(lParam);
                image = ImageFromBitmap(bitmap);
            } else {
                return 0;
            }
            Show(ODA_DRAWENTIRE);
            return old;
        }
        case WM_SETTEXT: {
            // The default procedure stores the text first, because Show makes the button read it
            // again.
            LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
            Show(ODA_DRAWENTIRE);
            return r;
        }
        case WM_NCHITTEST:
            // Lets the mouse through to the windows of this thread that lie under the box, such as
            // the controls it frames.
            if (IsGroup()) return HTTRANSPARENT;
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_LBUTTONDBLCLK:
            if (IsGroup()) return 0;
            // These buttons report the second press as a double click and do not start a press.
            // The others fall through, so two quick clicks count as two.
            if ((Style() & BS_NOTIFY) || IsRadio() || IsOwnerDraw()) {
                NotifyCommand(hwnd, BN_DOUBLECLICKED);
                return 0;
            }
            [[fallthrough]];
        case WM_LBUTTONDOWN:
            if (IsGroup()) return 0;
            if (GetFocus() != hwnd) SetFocus(hwnd);
            // Taking the focus runs handlers of other windows, which may destroy this one; leave
            // before any field is touched.
            if (!IsWindow(hwnd)) return 0;
            SetCapture(hwnd);
            tracking = true;
            SetPushed(true);
            return 0;
        case WM_MOUSEMOVE:
            // Dragging out lifts the button and dragging back presses it again, while tracking
            // stays set throughout.
            if (tracking && GetCapture() == hwnd) SetPushed(Inside(lParam));
            return 0;
        case WM_LBUTTONUP: {
            if (!tracking) return 0;
            // The order matters here. ReleaseCapture sends WM_CAPTURECHANGED at once, so tracking
            // is cleared first to keep that case quiet, and the click is worked out before
            // SetPushed clears what it depends on.
            tracking = false;
            bool click = pushed && Inside(lParam);
            if (GetCapture() == hwnd) ReleaseCapture();
            SetPushed(false);
            if (click) Click();
            return 0;
        }
        // Losing the capture to another window cancels the press without a click.
        case WM_CAPTURECHANGED:
            if (tracking) {
                tracking = false;
                SetPushed(false);
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE && !IsGroup()) {
                if (!(HIWORD(lParam) & KF_REPEAT)) spaceDown = true;
                SetPushed(true);
                return 0;
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_KEYUP:
            // The release counts only if the press began on this button; Space pressed elsewhere
            // and let go here goes to the default procedure.
            if (wParam == VK_SPACE && spaceDown) {
                spaceDown = false;
                bool click = pushed;
                SetPushed(false);
                if (click) Click();
                return 0;
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_CHAR:
            return 0;
        case WM_SETFOCUS:
            focused = true;
            if (IsOwnerDraw()) DrawOwner(ODA_FOCUS, false);
            return CommonProc(msg, wParam, lParam);
        case WM_KILLFOCUS:
            focused = false;
            spaceDown = false;
            // With tracking still set, the WM_CAPTURECHANGED sent from here lifts the button. The
            // lines below do the same for a press by Space or one whose capture is already gone.
            // Leaving with Space held therefore gives no click.
            if (tracking && GetCapture() == hwnd) ReleaseCapture();
            tracking = false;
            SetPushed(false);
            if (IsOwnerDraw()) DrawOwner(ODA_FOCUS, false);
            return CommonProc(msg, wParam, lParam);
        case WM_ENABLE:
            if (IsOwnerDraw()) InvalidateRect(hwnd, nullptr, FALSE);
            return CommonProc(msg, wParam, lParam);
        case WM_PAINT:
            if (IsOwnerDraw()) {
                DrawOwner(ODA_DRAWENTIRE, true);
                return 0;
            }
            if (!view) {
                PaintSelf();
                return 0;
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_ERASEBKGND:
            if (IsOwnerDraw()) return 1; // the owner paints everything
            if (!view) return 1;         // painting fills the background
            return CommonProc(msg, wParam, lParam);
        default:
            return CommonProc(msg, wParam, lParam);
        }
    }

    UINT check = BST_UNCHECKED;
    // The pressed look, written only by SetPushed.
    bool pushed = false;
    bool focused = false;
    // True from the mouse press until release, loss of capture or loss of focus. It can be true
    // while pushed is false, when the pointer has been dragged outside.
    bool tracking = false;
    bool spaceDown = false;
    HICON icon = nullptr;
    HBITMAP bitmap = nullptr;
    QImage image;
};

} // namespace

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ControlProc<Button>(hwnd, msg, wParam, lParam);
}

// Knows a button by the procedure of its class, not by the class name or the procedure of the
// window, so a button subclassed later is still recognised. For any other window it returns false
// and leaves isDefault unset; callers should set it beforehand or look at the result first.
bool IsPushButton(HWND hwnd, bool* isDefault) {
    if (reinterpret_cast<WNDPROC>(GetClassLongPtrW(hwnd, GCLP_WNDPROC)) != ButtonProc) return false;
    DWORD t = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & BS_TYPEMASK;
    // Unlike Button::IsPush, this counts owner-drawn buttons as push buttons, though they are
    // never reported as the default.
    bool push = t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_OWNERDRAW || t == BS_SPLITBUTTON ||
                t == BS_DEFSPLITBUTTON || t == BS_COMMANDLINK || t == BS_DEFCOMMANDLINK;
    if (isDefault) *isDefault = t == BS_DEFPUSHBUTTON || t == BS_DEFSPLITBUTTON || t == BS_DEFCOMMANDLINK;
    return push;
}

} // namespace vek::ui::detail
