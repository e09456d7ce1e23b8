// The base of the standard controls: the class procedure that keeps a
// control's state object, the messages every control answers alike, and the
// Qt view's plumbing (keys through the window layer, focus kept in step).

#include "platform/ui/UiInternal.h"
#include "platform/ui/UiLayer.h"

#include "platform/gdi/WinGdi.h"
#include "platform/user/QtBackend.h"
#include "platform/user/UserLayer.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <QWheelEvent>

#include <cwctype>

namespace vek::ui::detail {

// ---- text helpers ----
std::wstring WindowText(HWND hwnd) {
    // The reported length only sizes the buffer, with one more place for the terminator; the
    // string is then cut to the count actually copied, so no terminator or unused tail stays in
    // it.
    int n = GetWindowTextLengthW(hwnd);
    if (n <= 0) return {};
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    int got = GetWindowTextW(hwnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(got, 0)));
    return s;
}

// maxCount includes the terminator: "abcdef" with a maxCount of 4 leaves "abc" in the buffer and
// returns 3. Without a buffer or room for the terminator nothing is written.
int CopyOut(const std::wstring& text, LPWSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    int n = std::min<int>(static_cast<int>(text.size()), maxCount - 1);
    std::wmemcpy(buffer, text.data(), static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}

// Drops the marking ampersands and reports the character after the first one: "Save &As" gives
// "Save As" and A, while "R&&D" gives "R&D" and no mnemonic, which is then 0. The mnemonic keeps
// the case it has in the text.
std::wstring StripMnemonic(const std::wstring& text, wchar_t* mnemonic) {
    std::wstring out;
    if (mnemonic) *mnemonic = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // An ampersand at the very end marks nothing, so it fails this test and is kept as text.
        if (text[i] == L'&' && i + 1 < text.size()) {
            if (text[i + 1] == L'&') {
                out += L'&';
                ++i;
                continue;
            }
            if (mnemonic && !*mnemonic) *mnemonic = text[i + 1];
            continue;
        }
        out += text[i];
    }
    return out;
}

// Folds character by character, so the length never changes; EqualsNoCase relies on that when it
// compares the sizes first.
std::wstring CaseFold(const std::wstring& s) {
    std::wstring r = s;
    for (auto& c : r)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return r;
}

bool StartsWithNoCase(const std::wstring& s, const std::wstring& prefix) {
    if (prefix.size() > s.size()) return false;
    return CaseFold(s.substr(0, prefix.size())) == CaseFold(prefix);
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && CaseFold(a) == CaseFold(b);
}

// ---- notifications ----
HWND NotifyTarget(HWND control) {
    return GetParent(control);
}

// The parent's answer is passed back, or 0 without a parent. The control ID travels in the low 16
// bits of wParam and the code in the high 16, so both are cut to a WORD. The parent handles the
// message before this returns.
LRESULT NotifyCommand(HWND control, UINT code) {
    HWND parent = NotifyTarget(control);
    if (!parent) return 0;
    int id = GetDlgCtrlID(control);
    return SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)),
                        reinterpret_cast<LPARAM>(control));
}

// The parent receives the address of the header itself, so a caller may pass one that begins a
// larger notification structure and read the parent's changes afterwards. The three fields are
// overwritten here.
LRESULT NotifyParent(HWND control, NMHDR& header, UINT code) {
    header.hwndFrom = control;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    header.code = code;
    HWND parent = NotifyTarget(control);
    if (!parent) return 0;
    return SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// ---- Qt ----
bool IsGuiThreadWithQt() {
    // A plain QCoreApplication or QGuiApplication does not count, because widgets need a
    // QApplication and may be used on its thread only.
    auto* app = QCoreApplication::instance();
    return app && qobject_cast<QApplication*>(app) && QThread::currentThread() == app->thread();
}

// Null away from the GUI thread, in which case WM_CREATE attaches no view and the control works as
// a bare window.
QWidget* HostWidget(HWND hwnd) {
    if (!IsGuiThreadWithQt()) return nullptr;
    return vek::user::WidgetForWindow(hwnd);
}

// Passes a view's keys to the window layer, keeps the layer's focus in step
// with Qt's, and keeps the view covering its window's widget.
class ViewFilter final : public QObject {
public:
    // The view owns the filter, as its QObject parent, and can outlive the control; the control
    // therefore calls Detach before it goes.
    ViewFilter(Control* control, QWidget* host, QWidget* view)
        : QObject(view), control_(control), hwnd_(control->hwnd), host_(host), view_(view),
          forwardMouse_(!control->ViewTakesMouse()) {}
    void Detach() { control_ = nullptr; }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (obj == host_ && e->type() == QEvent::Resize) {
            if (view_ && control_) view_->setGeometry(control_->ViewGeometry(host_->rect()));
            return false;
        }
        // The forwarded mouse and wheel events below are sent to the host and pass through this
        // same filter again. Letting them through here keeps them from being forwarded endlessly.
        if (obj == host_) return false;
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* k = static_cast<QKeyEvent*>(e);
            bool down = e->type() == QEvent::KeyPress;
            // Qt reports a release for each repeat of a held key, whereas Windows repeats only the
            // key-down, so these releases are swallowed.
            if (!down && k->isAutoRepeat()) return true;
            vek::user::QtKeyMapping m = vek::user::MapQtKey(k->key(), k->modifiers());
            // Text goes with the key-down only. A key without a mapping sends nothing, yet is
            // still kept from the view.
            if (m.vk) vek::user::SendKeyText(m.vk, down, down ? k->text().toStdWString() : std::wstring());
            return true;
        }
        case QEvent::ShortcutOverride:
            // Accepting the override makes Qt deliver the key as an ordinary KeyPress, handled
            // above, rather than trigger a shortcut with it.
            e->accept();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            // A view that leaves the mouse to its window can still get it
            // where it has a native window of its own (the window system
            // gives a click to the innermost window): it goes to the window.
            if (!forwardMouse_ || !host_) return false;
            auto* m = static_cast<QMouseEvent*>(e);
            // The position is worked out afresh from the global one, as the receiver may be a
            // child of the view with another origin than the host.
            QMouseEvent copy(m->type(), host_->mapFromGlobal(m->globalPosition()), m->scenePosition(),
                             m->globalPosition(), m->button(), m->buttons(), m->modifiers());
            QCoreApplication::sendEvent(host_, &copy);
            return true;
        }
        case QEvent::Wheel: {
            if (!forwardMouse_ || !host_) return false;
            auto* w = static_cast<QWheelEvent*>(e);
            QWheelEvent copy(host_->mapFromGlobal(w->globalPosition()), w->globalPosition(), w->pixelDelta(),
                             w->angleDelta(), w->buttons(), w->modifiers(), w->phase(), w->inverted());
            QCoreApplication::sendEvent(host_, &copy);
            return true;
        }
        case QEvent::FocusIn: {
            // OtherFocusReason is what WM_SETFOCUS uses when it focuses the view, so a change that
            // began in the window layer is not sent back to it.
            auto* f = static_cast<QFocusEvent*>(e);
            // Qt moved the focus itself (a click): the window layer follows.
            if (f->reason() != Qt::OtherFocusReason && IsWindow(hwnd_) && GetFocus() != hwnd_) SetFocus(hwnd_);
            return false;
        }
        default:
            return false;
        }
    }

private:
    Control* control_;
    HWND hwnd_;
    QPointer<QWidget> host_;
    QPointer<QWidget> view_;
    const bool forwardMouse_;
};

// The filter is detached first, so later events cannot reach the dying control. The view is hidden
// at once but deleted later, because this may run from inside one of its own event handlers.
Control::~Control() {
    if (filter) filter->Detach();
    if (view) {
        // the view outlives the control until Qt deletes it: nothing it says reaches the control
        view->blockSignals(true);
        for (QObject* o : view->findChildren<QObject*>()) o->blockSignals(true);
        view->hide();
        view->deleteLater();
    }
}

// When MakeView returns null the control keeps no view, and Redraw and WM_ERASEBKGND take their
// plain window paths.
void Control::AttachView(QWidget* host) {
    QWidget* v = MakeView(host);
    if (!v) return;
    view = v;
    v->setParent(host);
    v->setGeometry(ViewGeometry(host->rect()));
    v->setFocusPolicy(Qt::ClickFocus);
    // drops go to the window's widget (its drop target or WM_DROPFILES), never to the view itself
    v->setAcceptDrops(false);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(v)) area->viewport()->setAcceptDrops(false);
    // Focus given to the host widget goes on to the view.
    host->setFocusProxy(v);
    if (!ViewTakesMouse()) v->setAttribute(Qt::WA_TransparentForMouseEvents);
    filter = new ViewFilter(this, host, v);
    v->installEventFilter(filter);
    host->installEventFilter(filter);
    // Inner widgets, such as the viewport of a scroll area, receive events of their own. Only
    // children that exist by now get the filter.
    for (QWidget* child : v->findChildren<QWidget*>()) child->installEventFilter(filter);
    ApplyFontToView();
    {
        Syncing s(*this);
        UpdateView();
    }
    v->show();
}

void Control::ApplyFontToView() {
    if (!view) return;
    view->setFont(QtFontFor(font));
}

void Control::Redraw() {
    if (view)
        view->update();
    else
        InvalidateRect(hwnd, nullptr, TRUE);
}

DWORD Control::Style() const {
    return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
}

int Control::Id() const {
    return GetDlgCtrlID(hwnd);
}

LRESULT Control::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
    return CommonProc(msg, wParam, lParam);
}

LRESULT Control::CommonProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        if (QWidget* host = HostWidget(hwnd)) AttachView(host);
        return 0;
    case WM_SETFONT:
        // The handle is stored as given, and WM_GETFONT returns that same handle.
        font = reinterpret_cast<HFONT>(wParam);
        ApplyFontToView();
        if (LOWORD(lParam)) Redraw();
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font);
    case WM_SETFOCUS:
        if (view && !view->hasFocus()) view->setFocus(Qt::OtherFocusReason);
        // A code of 0 means this control does not report the focus. The parent's handler may
        // destroy the control, but the depth count in ControlProcBase keeps the object alive for
        // the Redraw that follows.
        if (UINT code = SetFocusCode()) {
            if (NotifiesFocusByNotify()) {
                NMHDR h{};
                NotifyParent(hwnd, h, code);
            } else {
                NotifyCommand(hwnd, code);
            }
        }
        Redraw();
        return 0;
    case WM_KILLFOCUS:
        if (UINT code = KillFocusCode()) {
            if (NotifiesFocusByNotify()) {
                NMHDR h{};
                NotifyParent(hwnd, h, code);
            } else {
                NotifyCommand(hwnd, code);
            }
        }
        Redraw();
        return 0;
    case WM_ENABLE:
        Redraw();
        return 0;
    case WM_STYLECHANGED:
        if (view) {
            Syncing s(*this);
            UpdateView();
        }
        return 0;
    case WM_ERASEBKGND:
        if (view) {
            // under a view that leaves parts unpainted (check boxes, group boxes,
            // the page of a tab control) the window shows the parent's colour
            if (UINT m = BackgroundMessage(); m && wParam) {
                auto dc = reinterpret_cast<HDC>(wParam);
                RECT rc;
                GetClientRect(hwnd, &rc);
                HBRUSH brush = nullptr;
                HWND parent = GetParent(hwnd);
                // With kFaceBackground the parent is not asked, and the brush stays null for
                // FillControlBackground.
                if (m != kFaceBackground && parent)
                    brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, m, wParam, reinterpret_cast<LPARAM>(hwnd)));
                FillControlBackground(hwnd, dc, rc, brush);
            }
            // A nonzero result tells the system that the background is done, even when nothing was
            // painted here.
            return 1;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// The check uses the window class's procedure, not the window's own, so a subclassed control is
// still recognised. A new control class has to be added to the table, or its windows yield null.
Control* ControlOf(HWND hwnd) {
    if (!IsWindow(hwnd)) return nullptr;
    // Only windows of the classes registered here hold a Control.
    WNDPROC classProc = reinterpret_cast<WNDPROC>(GetClassLongPtrW(hwnd, GCLP_WNDPROC));
    static const WNDPROC kProcs[] = {ButtonProc,  StaticProc,   EditProc,     ListBoxProc,  ComboBoxProc,
                                     TrackbarProc, UpDownProc,  ProgressProc, HotKeyProc,   TabProc,
                                     ListViewProc, TreeViewProc, ToolTipProc, DateTimeProc};
    bool ours = false;
    for (WNDPROC p : kProcs)
        if (p == classProc) ours = true;
    if (!ours) return nullptr;
    // A Control is handed out only on the thread that owns its window.
    if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) return nullptr;
    return reinterpret_cast<Control*>(GetWindowLongPtrW(hwnd, 0));
}

// The object's pointer lives at offset 0 of the window's extra bytes, which the class must
// reserve. Messages that arrive before WM_NCCREATE or after WM_NCDESTROY find no object and get
// the default handling.
LRESULT ControlProcBase(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, Control* (*make)(HWND)) {
    auto* c = reinterpret_cast<Control*>(GetWindowLongPtrW(hwnd, 0));
    if (msg == WM_NCCREATE && !c) {
        c = make(hwnd);
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(c));
    }
    if (!c) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // A control may be destroyed from inside its own handling (a click that
    // closes the dialog): the object then lives until the outermost call ends.
    ++c->depth;
    LRESULT r = c->Proc(msg, wParam, lParam);
    // The slot is cleared at once, but the object waits for its outermost call. If a click handler
    // destroys the window, the click holds depth 1 and WM_NCDESTROY runs at 2; the count falls to
    // 1, and the delete happens when the click returns and it reaches 0.
    if (msg == WM_NCDESTROY) {
        c->destroyed = true;
        SetWindowLongPtrW(hwnd, 0, 0);
    }
    if (--c->depth == 0 && c->destroyed) delete c;
    return r;
}

// Counted per thread, so InModalLoop answers for the calling thread alone, and nested scopes add
// up.
int& ModalDepth() {
    thread_local int depth = 0;
    return depth;
}

QtModalScope::QtModalScope(HWND owner) {
    // Without an owner, the window active before the dialog opens is the one to return to.
    restore_ = owner ? GetAncestor(owner, GA_ROOT) : GetActiveWindow();
    ++ModalDepth();
}

QtModalScope::~QtModalScope() {
    --ModalDepth();
    HWND h = restore_;
    // The window may have been closed, hidden, disabled or minimised while the dialog ran; it is
    // then left as it is.
    if (!h || !IsWindow(h) || !IsWindowVisible(h) || !IsWindowEnabled(h) || IsIconic(h)) return;
    if (GetActiveWindow() != h) SetForegroundWindow(h);
}

} // namespace vek::ui::detail

namespace vek::ui {

bool InModalLoop() {
    return detail::ModalDepth() > 0;
}

} // namespace vek::ui
