// The Qt back end: a QWidget per window of the GUI thread, Qt's events turned
// into the layer's input and state changes, and message waits on the GUI
// thread that keep Qt's events flowing.
//
// Windows of other threads (a video window made on a streaming thread) get a
// widget too: what other threads ask of their widgets is queued to the GUI
// thread, which never waits for them in turn — what the widget reports
// (resizes, clicks, activation) is handed to the window's thread to apply.
//
// Waiting on the GUI thread: the thread sits in Qt's event dispatcher; a
// watcher thread observes the objects of the wait (without consuming them)
// and wakes the dispatcher when one is signaled or the time is up; the GUI
// thread then takes the object itself. Messages for the GUI thread also post
// a Qt event, so that a Qt event loop that is not the layer's own (a Qt modal
// dialog or menu) still serves sends, posted messages and timers.

#include "platform/user/QtBackend.h"

#include "platform/core/Thread.h"
#include "platform/user/UserInternal.h"
#include "platform/user/XcbPut.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBasicTimer>
#include <QChildEvent>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimerEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace vek::user::detail {
namespace {

const QEvent::Type kPumpEvent = static_cast<QEvent::Type>(QEvent::User + 0x5A1);
const QEvent::Type kGuiWorkEvent = static_cast<QEvent::Type>(QEvent::User + 0x5A2);

uint64_t SteadyMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// ProcDepth() at each of the layer's own calls into Qt's dispatcher, innermost last.
thread_local std::vector<int> t_ownFrames;
struct OwnFrame {
    OwnFrame() { t_ownFrames.push_back(ProcDepth()); }
    ~OwnFrame() { t_ownFrames.pop_back(); }
};

class QtBackend;
QtBackend* g_backend = nullptr;

// The uppermost visible, enabled window of this thread owned by `owner` (or
// by a window it owns); null when there is none.
HWND EnabledPopupOf(HWND owner) {
    auto lock = LockUser();
    for (HWND h : D().topLevels) {
        Window* w = FindLocked(h);
        if (!w || h == owner || w->tid != GetCurrentThreadId() || !(w->style & WS_VISIBLE) ||
            (w->style & WS_DISABLED))
            continue;
        int guard = 0;
        for (HWND o = w->owner; o && guard < 32; ++guard) {
            if (o == owner) return h;
            Window* ow = FindLocked(o);
            o = ow ? ow->owner : nullptr;
        }
    }
    return nullptr;
}

HeldModifiers HeldOf(Qt::KeyboardModifiers modifiers) {
    HeldModifiers held;
    held.shift = modifiers.testFlag(Qt::ShiftModifier);
    held.ctrl = modifiers.testFlag(Qt::ControlModifier);
    held.alt = modifiers.testFlag(Qt::AltModifier);
    return held;
}

// The window the layer last asked Qt to activate. Qt activates windows
// asynchronously: until that request is served, the activations Qt reports
// for other windows are earlier requests of ours, which the layer has
// already moved past, not the user's choice (following them would re-ask
// for them and two windows would take turns for ever).
struct ActivationRequest {
    HWND hwnd = nullptr;
    uint64_t since = 0;
    static constexpr uint64_t kPatienceMs = 1000; // a request Qt never serves stops counting
    bool PendingOther(HWND h) const { return hwnd && hwnd != h && SteadyMs() - since < kPatienceMs; }
};
ActivationRequest g_activationRequest; // GUI thread only

// Asks the window system for the keyboard even where Qt takes the window for
// active still (a window of the program that had it was hidden and the
// keyboard went to no window): QWidget::activateWindow would ask for nothing.
void RequestActivation(QWidget* widget) {
    if (QWindow* handle = widget->windowHandle())
        handle->requestActivate();
    else
        widget->activateWindow();
}

// Asks Qt to activate a window once it is exposed, unless the layer has
// asked for another window since.
class ActivateWhenExposed final : public QObject {
public:
    ActivateWhenExposed(QWidget* widget, HWND hwnd)
        : QObject(widget->windowHandle()), widget_(widget), hwnd_(hwnd) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::Expose || !widget_ || !widget_->windowHandle() ||
            !widget_->windowHandle()->isExposed())
            return false;
        if (g_activationRequest.hwnd == hwnd_ && widget_->isVisible()) RequestActivation(widget_);
        deleteLater();
        widget_->windowHandle()->removeEventFilter(this);
        return false;
    }

private:
    QPointer<QWidget> widget_;
    HWND hwnd_;
};

// The offscreen platform keeps no stacking order of windows (and says so on each try).
bool CanStackWindows() {
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

class VekWidget final : public QWidget {
public:
    VekWidget(HWND hwnd, bool foreign, QWidget* parent, Qt::WindowFlags flags)
        : QWidget(parent, flags), hwnd_(hwnd), foreign_(foreign) {
        setMouseTracking(true);
        setFocusPolicy(Qt::NoFocus); // focus moves only through SetFocus
        setAttribute(Qt::WA_NoSystemBackground);
        // GDI leaves the alpha byte of the pixels it writes at zero; an opaque widget
        // is grabbed and composed without alpha, so those pixels show as painted
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_ShowWithoutActivating); // activation is the layer's
        // On X the window puts its picture on its X window itself: a backing
        // store would keep one more copy of every pixel. Each window of such a
        // tree has an X window of its own (also once the tree paints through
        // Qt again), so that the server stacks and clips them all alike.
        auto* up = parent ? dynamic_cast<VekWidget*>(parent->window()) : nullptr;
        if (parent ? up && up->onScreen_ : ScreenPut::Instance() && qGuiApp->devicePixelRatio() == 1.0) {
            onScreen_ = true;
            setAttribute(Qt::WA_PaintOnScreen);
        }
        nativeTree_ = parent ? up && up->nativeTree_ : onScreen_;
        if (parent && nativeTree_) setAttribute(Qt::WA_NativeWindow);
    }
    HWND hwnd() const { return hwnd_; }
    void Detach() { hwnd_ = nullptr; }
    int syncing = 0; // geometry being set from the window's own state
    // A top-level window shown inside a Qt widget of another kind (HoldWindowInWidget):
    // the holder's layout places it, and its rectangle follows it on the screen.
    bool held = false;
    void GeometryFromQt();
    QPaintEngine* paintEngine() const override { return onScreen_ ? nullptr : QWidget::paintEngine(); }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    // A Qt widget of its own (an edit box, a list) inside the window paints
    // through Qt: the window and every window in it then do too.
    void childEvent(QChildEvent* e) override {
        QWidget::childEvent(e);
        if (e->type() != QEvent::ChildPolished || !onScreen_) return;
        auto* child = qobject_cast<QWidget*>(e->child());
        if (child && !dynamic_cast<VekWidget*>(child)) PaintThroughQt(window());
    }
    void moveEvent(QMoveEvent*) override { GeometryFromQt(); }
    void resizeEvent(QResizeEvent*) override { GeometryFromQt(); }

private:
    void Mouse(QMouseEvent* e, MouseInput::Kind kind);
    void Key(QKeyEvent* e, bool down);
    // Runs on the window's own thread, in its next message wait.
    void HandToOwner(std::function<LRESULT()> work) { RunOnOwnerAsync(hwnd_, std::move(work)); }
    // What the window shows: its picture or its surface, placed at its
    // client area's origin, and the colour for the rest.
    struct Shown {
        std::shared_ptr<WindowSurface> surface;
        std::shared_ptr<const WindowPicture> picture;
        QColor fill;
        QPoint origin;
    };
    bool TakeShown(Shown& shown) const;
    bool PaintOnScreen(QPaintEvent* e);

public:
    static void PaintThroughQt(QWidget* top) {
        // (no qobject_cast: the class has no meta-object of its own)
        for (QWidget* child : top->findChildren<QWidget*>())
            if (auto* w = dynamic_cast<VekWidget*>(child)) w->StopPaintingOnScreen();
        if (auto* w = dynamic_cast<VekWidget*>(top)) w->StopPaintingOnScreen();
    }

private:
    void StopPaintingOnScreen() {
        if (!onScreen_) return;
        onScreen_ = false;
        setAttribute(Qt::WA_PaintOnScreen, false);
        update();
    }
    HWND hwnd_;
    const bool foreign_; // the window belongs to another thread than the GUI thread
    bool onScreen_ = false;      // puts its picture on its X window itself
    bool nativeTree_ = false;    // every window of its tree has an X window
    uint32_t checkedWindow_ = 0; // the X window last found to take the pictures
};

// The GUI thread's watcher of waits (see the file comment).
class Watcher {
public:
    explicit Watcher(QAbstractEventDispatcher* dispatcher) : dispatcher_(dispatcher) {
        std::thread([this] { Run(); }).detach(); // lives for the process, like the back end
    }
    // With the objects of a wait; both with the lock NOT held.
    void Arm(std::span<vek::Waitable* const> objects, bool all, DWORD timeoutMs) {
        auto lock = LockUser();
        objects_.assign(objects.begin(), objects.end());
        all_ = all;
        deadline_ = timeoutMs == INFINITE ? 0 : SteadyMs() + timeoutMs;
        armed_ = true;
        fired_ = false;
        ++generation_;
        ThreadQueue::NotifyThread(tid_);
    }
    void Disarm() {
        auto lock = LockUser();
        armed_ = false;
        objects_.clear();
        ThreadQueue::NotifyThread(tid_);
    }

private:
    struct Armed final : vek::Waitable {
        Watcher* w;
        bool IsSignaled() const override { return w->armed_ && !w->fired_; }
    };
    struct Ready final : vek::Waitable {
        Watcher* w;
        uint64_t generation;
        bool FollowsOthers() const override { return true; }
        bool IsSignaled() const override {
            if (!w->armed_ || w->generation_ != generation) return true;
            if (w->all_) {
                for (auto* o : w->objects_)
                    if (!o->IsSignaled()) return false;
                return true;
            }
            for (auto* o : w->objects_)
                if (o->IsSignaled()) return true;
            return false;
        }
    };

    void Run() {
        {
            // Arming wakes only this thread's waits; it looks at the state
            // before its first wait.
            auto lock = LockUser();
            tid_ = GetCurrentThreadId();
        }
        Armed armed;
        armed.w = this;
        Ready ready;
        ready.w = this;
        for (;;) {
            vek::Waitable* a[1] = {&armed};
            vek::WaitForObjects(a, false, INFINITE);
            uint64_t deadline;
            {
                auto lock = LockUser();
                ready.generation = generation_;
                deadline = deadline_;
            }
            DWORD timeout = INFINITE;
            if (deadline) {
                uint64_t now = SteadyMs();
                timeout = deadline > now ? static_cast<DWORD>(deadline - now) : 0;
            }
            vek::Waitable* r[1] = {&ready};
            vek::WaitForObjects(r, false, timeout);
            bool wake = false;
            {
                auto lock = LockUser();
                if (armed_ && generation_ == ready.generation && !fired_) {
                    fired_ = true;
                    wake = true;
                }
            }
            if (wake) dispatcher_->wakeUp();
        }
    }

    QAbstractEventDispatcher* dispatcher_;
    // under the wait lock
    std::vector<vek::Waitable*> objects_;
    bool all_ = false;
    bool armed_ = false;
    bool fired_ = false;
    uint64_t generation_ = 0;
    DWORD tid_ = 0; // the watcher's thread
    uint64_t deadline_ = 0;
};

class Pump final : public QObject {
public:
    void Reschedule();

protected:
    void customEvent(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    void Serve();
    QBasicTimer timer_;
};

class QtBackend final : public NativeBackend {
public:
    QtBackend() {
        QThread* gui = QCoreApplication::instance()->thread();
        dispatcher_ = QAbstractEventDispatcher::instance(gui);
        pump_ = new Pump;
        pump_->moveToThread(gui);
        watcher_ = new Watcher(dispatcher_);
        // A Qt loop of its own (a Qt message box or file dialog) that waits for
        // events waits for input as the layer's own waits do: the thread is
        // not hung meanwhile, and another process's hand-off is not refused.
        QObject::connect(
            dispatcher_, &QAbstractEventDispatcher::aboutToBlock, pump_,
            [] { MarkWaitingInNativeLoop(true); }, Qt::DirectConnection);
        QObject::connect(
            dispatcher_, &QAbstractEventDispatcher::awake, pump_, [] { MarkWaitingInNativeLoop(false); },
            Qt::DirectConnection);
        g_backend = this;
    }

    bool IsGuiThread() const override {
        return QThread::currentThread() == QCoreApplication::instance()->thread();
    }

    VekWidget* WidgetOf(HWND hwnd) {
        auto it = widgets_.find(hwnd);
        return (it == widgets_.end() || !it->second) ? nullptr : it->second.data();
    }

    // Work for the GUI thread from other threads, run in the order it was asked.
    void OnGui(std::function<void()> work) {
        bool first;
        {
            std::lock_guard<std::mutex> guard(guiWorkMutex_);
            first = guiWork_.empty();
            guiWork_.push_back(std::move(work));
        }
        if (first) QCoreApplication::postEvent(pump_, new QEvent(kGuiWorkEvent));
    }
    void RunGuiWork() {
        if (runningGuiWork_) return; // the outer turn takes the rest, in order
        runningGuiWork_ = true;
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> guard(guiWorkMutex_);
                if (guiWork_.empty()) break;
                work = std::move(guiWork_.front());
                guiWork_.pop_front();
            }
            work();
        }
        runningGuiWork_ = false;
    }
    // True when the call was queued for the GUI thread; on the GUI thread the
    // requests queued before it go first, so a window's widget is made before it is used.
    bool Defer(std::function<void()> work) {
        if (!IsGuiThread()) {
            OnGui(std::move(work));
            return true;
        }
        RunGuiWork();
        return false;
    }

    void Create(HWND hwnd) override {
        if (!QCoreApplication::instance()) return;
        if (Defer([this, hwnd] { CreateNow(hwnd, true); })) return;
        CreateNow(hwnd, false);
    }

    // catchUp: made after the window's thread went on, so every state it has set since is applied.
    void CreateNow(HWND hwnd, bool catchUp) {
        HWND parent = nullptr;
        DWORD style = 0, exStyle = 0, tid = 0;
        std::wstring title;
        {
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            if (!w) return; // destroyed before its widget was made
            parent = w->parent;
            style = w->style;
            exStyle = w->exStyle;
            tid = w->tid;
            title = w->desktopTitle.empty() ? w->text : w->desktopTitle;
        }
        if (widgets_.count(hwnd)) DestroyNow(hwnd); // made again (a new parent)
        const bool foreign = tid != GetCurrentThreadId();
        VekWidget* widget = nullptr;
        if (parent) {
            VekWidget* p = WidgetOf(parent);
            if (!p) return; // a parent without a widget: the child has none either
            widget = new VekWidget(hwnd, foreign, p, Qt::Widget);
        } else {
            widget = new VekWidget(hwnd, foreign, nullptr, TopLevelFlags(exStyle));
        }
        bool alive = false;
        {
            auto lock = LockUser();
            if (Window* w = FindLocked(hwnd)) {
                w->native = widget;
                alive = true;
            }
        }
        if (!alive) {
            widget->Detach();
            widget->setParent(nullptr);
            widget->deleteLater();
            return;
        }
        widgets_[hwnd] = widget;
        // Qt shows every child not hidden on purpose together with its parent:
        // a child made without WS_VISIBLE is hidden on purpose, so that it
        // stays hidden when its parent shows.
        if (parent && !(style & WS_VISIBLE)) {
            ++widget->syncing;
            widget->hide();
            --widget->syncing;
        }
        widget->setWindowTitle(QString::fromStdWString(title));
        SyncGeometry(hwnd);
        SyncEnabled(hwnd);
        if (catchUp) {
            SyncStyle(hwnd);
            SyncTitle(hwnd);
            SyncVisible(hwnd);
            SyncZOrder(hwnd);
        }
        AdoptChildren(hwnd, widget);
    }

    // A window's widget made again (a new parent) takes its children along: a
    // child's widget still alive under the old one (which goes later) moves
    // over with everything in it, grandchildren and embedded views included;
    // one already gone with it is made again. A new window has no children yet.
    void AdoptChildren(HWND hwnd, VekWidget* widget) {
        std::vector<HWND> children;
        {
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            if (!w) return;
            children = w->children;
        }
        if (children.empty()) return;
        // bottom first: each lands above the ones before it, as the windows stack
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            VekWidget* child = WidgetOf(*it);
            if (!child) {
                CreateNow(*it, true);
                continue;
            }
            if (child->parentWidget() == widget) continue;
            ++child->syncing;
            child->setParent(widget); // leaves it hidden
            --child->syncing;
            SyncGeometry(*it);
            SyncVisible(*it);
        }
        SyncZOrder(children.front());
    }

    void Destroy(HWND hwnd, void* native) override {
        (void)native; // the widget is found by the handle: one made later on the GUI thread counts too
        if (!QCoreApplication::instance()) return;
        if (Defer([this, hwnd] { DestroyNow(hwnd); })) return;
        DestroyNow(hwnd);
    }

    void DestroyNow(HWND hwnd) {
        auto it = widgets_.find(hwnd);
        if (it == widgets_.end()) return;
        QPointer<VekWidget> widget = it->second;
        widgets_.erase(it);
        if (!widget) return;
        widget->Detach();
        widget->hide();
        // Children of the widget are detached first by their own destruction;
        // the widget goes once Qt is back in its loop (it may be in one of its handlers now).
        widget->setParent(nullptr);
        widget->deleteLater();
    }

    void SyncGeometry(HWND hwnd) override {
        if (Defer([this, hwnd] { SyncGeometry(hwnd); })) return;
        VekWidget* widget = WidgetOf(hwnd);
        if (!widget || widget->held) return;
        QRect g;
        std::optional<RECT> covered;
        bool topLevel = false;
        RECT whole{};
        {
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            if (!w) return;
            RECT r = w->rect;
            if (w->parent) {
                // the parent's widget covers its whole window, frame included
                if (Window* p = FindLocked(w->parent)) OffsetRect(&r, p->client.left, p->client.top);
            }
            if (w->style & WS_MINIMIZE) return; // Qt keeps a minimised window where it was
            g = QRect(r.left, r.top, std::max<LONG>(r.right - r.left, 0),
                      std::max<LONG>(r.bottom - r.top, 0));
            topLevel = !w->parent && !(w->style & WS_CHILD);
            whole = r;
        }
        if (topLevel) covered = CoveredMonitor(whole);
        ++widget->syncing;
        if (covered) {
            // A top-level window over a whole monitor takes the window
            // manager's full-screen state, so the desktop's panels step back.
            const QRect m(covered->left, covered->top, covered->right - covered->left,
                          covered->bottom - covered->top);
            if (!widget->isFullScreen()) {
                widget->setGeometry(m);
                if (QWindow* handle = widget->windowHandle())
                    if (QScreen* s = QGuiApplication::screenAt(m.center())) handle->setScreen(s);
                widget->setWindowState(widget->windowState() | Qt::WindowFullScreen);
            }
        } else {
            if (widget->isWindow() && widget->isFullScreen())
                widget->setWindowState(widget->windowState() & ~Qt::WindowFullScreen);
            widget->setGeometry(g);
        }
        --widget->syncing;
    }

    // The full rectangle of a monitor that `r` covers, if any.
    static std::optional<RECT> CoveredMonitor(const RECT& r) {
        for (const MonitorData& m : Monitors()) {
            if (m.rc.right <= m.rc.left || m.rc.bottom <= m.rc.top) continue;
            if (r.left <= m.rc.left && r.top <= m.rc.top && r.right >= m.rc.right && r.bottom >= m.rc.bottom)
                return m.rc;
        }
        return std::nullopt;
    }

    void SyncVisible(HWND hwnd) override {
        if (Defer([this, hwnd] { SyncVisible(hwnd); })) return;
        VekWidget* widget = WidgetOf(hwnd);
        if (!widget) return;
        bool visible, minimized;
        {
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            if (!w) return;
            visible = (w->style & WS_VISIBLE) != 0;
            minimized = (w->style & WS_MINIMIZE) != 0;
        }
        ++widget->syncing;
        if (!visible) {
            widget->hide();
        } else if (widget->isWindow()) {
            if (minimized) {
                widget->showMinimized();
            } else {
                if (widget->isMinimized()) widget->showNormal();
                widget->show();
            }
        } else {
            widget->show();
        }
        --widget->syncing;
        if (visible && !minimized) SyncGeometry(hwnd);
        if (visible && widget->isWindow()) RaiseOwned(hwnd);
        // the window the layer activated before Qt showed it
        if (visible && !minimized && widget->isWindow() && g_activationRequest.hwnd == hwnd) Activate(hwnd);
    }

    // Windows it owns stay above a top-level window: after the owner is shown or
    // raised, its owned windows are raised over it (owners first), as a window
    // manager would keep transient windows - and there may be none. Hidden ones
    // go along too: an X server maps a window where it lies in the stack, so
    // one shown later without activation (a notice over a full-screen owner)
    // comes up above its owner, as it does on Windows.
    void RaiseOwned(HWND owner) {
        if (!CanStackWindows()) return;
        std::vector<HWND> owned;
        {
            auto lock = LockUser();
            std::vector<HWND> pending{owner};
            auto& list = D().topLevels;
            while (!pending.empty() && owned.size() < list.size()) {
                const HWND o = pending.back();
                pending.pop_back();
                // bottom of the stack first, so that the topmost owned window ends on top
                for (auto it = list.rbegin(); it != list.rend(); ++it) {
                    Window* w = FindLocked(*it);
                    if (!w || w->owner != o || *it == owner) continue;
                    if (std::find(owned.begin(), owned.end(), *it) != owned.end()) continue;
                    owned.push_back(*it);
                    pending.push_back(*it);
                }
            }
        }
        for (HWND h : owned)
            if (VekWidget* w = WidgetOf(h); w && w->isWindow()) w->raise();
    }

    void SyncEnabled(HWND hwnd) override {
        if (Defer([this, hwnd] { SyncEnabled(hwnd); })) return;
        VekWidget* widget = WidgetOf(hwnd);
        if (!widget) return;
        auto lock = LockUser();
        Window* w = FindLocked(hwnd);
        if (!w) return;
        bool enabled = !(w->style & WS_DISABLED);
        lock.unlock();
        widget->setEnabled(enabled);
    }

    void SyncZOrder(HWND hwnd) override {
        if (Defer([this, hwnd] { SyncZOrder(hwnd); })) return;
        VekWidget* widget = WidgetOf(hwnd);
        if (!widget) return;
        std::vector<HWND> order;
        bool top = false, bottom = false;
        {
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            if (!w) return;
            if (w->parent) {
                if (Window* p = FindLocked(w->parent)) order = p->children;
            } else {
                auto& list = D().topLevels;
                top = !list.empty() && list.front() == hwnd;
                bottom = !list.empty() && list.back() == hwnd;
            }
        }
        if (!order.empty()) {
            // raise from the bottom up so the widgets end in the windows' order
            for (auto it = order.rbegin(); it != order.rend(); ++it)
                if (VekWidget* c = WidgetOf(*it)) c->raise();
        } else if (top && CanStackWindows()) {
            widget->raise();
            RaiseOwned(hwnd);
        } else if (bottom && CanStackWindows()) {
            widget->lower();
        }
    }

    void SyncTitle(HWND hwnd) override {
        if (Defer([this, hwnd] { SyncTitle(hwnd); })) return;
        VekWidget* widget = WidgetOf(hwnd);
        if (!widget) return;
        std::wstring title;
        {
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            if (!w) return;
            title = w->desktopTitle.empty() ? w->text : w->desktopTitle;
        }
        widget->setWindowTitle(QString::fromStdWString(title));
    }

    void SyncStyle(HWND hwnd) override {
        if (Defer([this, hwnd] { SyncStyle(hwnd); })) return;
        VekWidget* widget = WidgetOf(hwnd);
        if (!widget || !widget->isWindow()) return;
        DWORD exStyle;
        {
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            if (!w) return;
            exStyle = w->exStyle;
        }
        Qt::WindowFlags flags = TopLevelFlags(exStyle);
        if (widget->windowFlags() == flags) return;
        bool visible = widget->isVisible();
        ++widget->syncing;
        widget->setWindowFlags(flags); // hides the widget
        if (visible) widget->show();
        --widget->syncing;
    }

    void SetFocus(HWND hwnd) override {
        if (Defer([this, hwnd] { SetFocus(hwnd); })) return;
        if (VekWidget* widget = WidgetOf(hwnd)) widget->setFocus(Qt::OtherFocusReason);
    }

    void Activate(HWND hwnd) override {
        if (Defer([this, hwnd] { Activate(hwnd); })) return;
        VekWidget* widget = WidgetOf(hwnd);
        if (widget && !widget->isWindow()) return;
        // Asked for now, even before Qt shows the window (it is asked again
        // then): activations served meanwhile for windows asked for before
        // are not the user's choice.
        g_activationRequest.hwnd = hwnd;
        g_activationRequest.since = SteadyMs();
        if (!widget || !widget->isVisible()) return;
        if (CanStackWindows()) {
            widget->raise();
            RaiseOwned(hwnd);
        }
        // A window not on the screen yet would be activated by the window
        // system once it is - after windows the layer activated since (a
        // box shown over a main window that maps later lost the keyboard to
        // it): it is asked for then, if it is still the one wanted.
        QWindow* handle = widget->windowHandle();
        if (handle && !handle->isExposed()) {
            handle->installEventFilter(new ActivateWhenExposed(widget, hwnd));
            return;
        }
        RequestActivation(widget);
    }

    void SetCapture(HWND hwnd, bool on) override {
        if (Defer([this, hwnd, on] { SetCapture(hwnd, on); })) return;
        VekWidget* widget = WidgetOf(hwnd);
        if (!widget) return;
        if (on && widget->isVisible())
            widget->grabMouse();
        else if (!on)
            widget->releaseMouse();
    }

    bool StartSystemMove(HWND hwnd, int hit) override {
        // Wayland lets no client place its own window: the compositor moves it.
        if (QGuiApplication::platformName() != QLatin1String("wayland") || !IsGuiThread()) return false;
        VekWidget* widget = WidgetOf(hwnd);
        if (!widget || !widget->isWindow() || !widget->windowHandle()) return false;
        QWindow* window = widget->windowHandle();
        if (hit == HTCAPTION) return window->startSystemMove();
        Qt::Edges edges;
        if (hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT) edges |= Qt::LeftEdge;
        if (hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT) edges |= Qt::RightEdge;
        if (hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT) edges |= Qt::TopEdge;
        if (hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT) edges |= Qt::BottomEdge;
        return window->startSystemResize(edges);
    }

    void Repaint(HWND hwnd, const RECT* rect) override {
        QRect area;
        bool whole = !rect;
        if (rect) {
            auto lock = LockUser();
            Window* w = FindLocked(hwnd);
            if (!w) return;
            area = QRect(rect->left + w->client.left, rect->top + w->client.top, rect->right - rect->left,
                         rect->bottom - rect->top);
        }
        auto run = [this, hwnd, area, whole] {
            if (VekWidget* widget = WidgetOf(hwnd)) {
                if (whole)
                    widget->update();
                else
                    widget->update(area);
            }
        };
        if (!Defer(run)) run();
    }

    void WakeGui() override {
        if (!pending_.exchange(true)) QCoreApplication::postEvent(pump_, new QEvent(kPumpEvent));
    }
    void ClearPending() { pending_.store(false); }

    void CursorVisibility(bool visible) override {
        auto run = [visible] {
            if (visible)
                QGuiApplication::restoreOverrideCursor();
            else
                QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        };
        if (IsGuiThread())
            run();
        else
            QMetaObject::invokeMethod(pump_, run, Qt::QueuedConnection);
    }

    void SetCursorPos(POINT pt) override {
        auto run = [pt] { QCursor::setPos(pt.x, pt.y); };
        if (IsGuiThread())
            run();
        else
            QMetaObject::invokeMethod(pump_, run, Qt::QueuedConnection);
    }

    bool CursorPos(POINT& pt) override {
        // The offscreen platform has no pointer of its own: the layer's record is the truth there.
        if (!IsGuiThread() || QGuiApplication::platformName() == QLatin1String("offscreen")) return false;
        QPoint p = QCursor::pos();
        pt = POINT{p.x(), p.y()};
        return true;
    }

    DWORD PumpWait(std::span<vek::Waitable* const> objects, bool waitAll, DWORD timeoutMs) override {
        const uint64_t start = SteadyMs();
        for (;;) {
            DWORD r = vek::WaitForObjects(objects, waitAll, 0);
            if (r != WAIT_TIMEOUT) return r;
            DWORD remaining = INFINITE;
            if (timeoutMs != INFINITE) {
                uint64_t spent = SteadyMs() - start;
                if (spent >= timeoutMs) return WAIT_TIMEOUT;
                remaining = static_cast<DWORD>(timeoutMs - spent);
            }
            watcher_->Arm(objects, waitAll, remaining);
            {
                OwnFrame frame;
                dispatcher_->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
                if (ProcDepth() == 0) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            watcher_->Disarm();
        }
    }

    void ProcessPending() override {
        OwnFrame frame;
        dispatcher_->processEvents(QEventLoop::AllEvents);
    }

    void OnTimersChanged() override { WakeGui(); }

    static Qt::WindowFlags TopLevelFlags(DWORD exStyle) {
        Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
        if (exStyle & WS_EX_TOOLWINDOW) flags = Qt::Tool | Qt::FramelessWindowHint;
        if (exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
        // clicks go through to what lies below (overlays over other programs)
        if (exStyle & WS_EX_TRANSPARENT) flags |= Qt::WindowTransparentForInput;
        return flags;
    }

    Pump* pump() const { return pump_; }

private:
    QAbstractEventDispatcher* dispatcher_ = nullptr;
    Pump* pump_ = nullptr;
    Watcher* watcher_ = nullptr;
    std::atomic<bool> pending_{false};
    std::unordered_map<HWND, QPointer<VekWidget>> widgets_; // GUI thread only
    std::mutex guiWorkMutex_;
    std::deque<std::function<void()>> guiWork_;
    bool runningGuiWork_ = false; // GUI thread only
};

void Pump::customEvent(QEvent* e) {
    if (e->type() == kGuiWorkEvent) {
        if (g_backend) g_backend->RunGuiWork();
        return;
    }
    if (e->type() != kPumpEvent) return;
    if (g_backend) g_backend->ClearPending();
    Serve();
}

void Pump::timerEvent(QTimerEvent* e) {
    if (e->timerId() == timer_.timerId()) {
        timer_.stop();
        Serve();
    }
}

void Pump::Serve() {
    // Within the layer's own wait the waiting loop takes the messages itself.
    if (t_ownFrames.empty() || t_ownFrames.back() != ProcDepth()) {
        auto q = CurrentQueue();
        ServeIncoming(*q);
        MSG msg;
        int budget = 256; // the rest waits for the next turn of the Qt loop
        while (budget-- > 0 && TakeForForeignLoop(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (budget < 0 && g_backend) g_backend->WakeGui();
    }
    Reschedule();
}

void Pump::Reschedule() {
    DWORD due = NextTimerDue(GuiThreadId());
    if (due == INFINITE)
        timer_.stop();
    else
        timer_.start(static_cast<int>(std::min<DWORD>(due, 0x7FFFFFFF)), Qt::PreciseTimer, this);
}

// ---- widget events ----
void VekWidget::Mouse(QMouseEvent* e, MouseInput::Kind kind) {
    e->accept();
    if (!hwnd_) return;
    MouseInput in;
    in.kind = kind;
    QPoint g = e->globalPosition().toPoint();
    in.screen = POINT{g.x(), g.y()};
    switch (e->button()) {
    case Qt::LeftButton:
        in.button = 1;
        break;
    case Qt::RightButton:
        in.button = 2;
        break;
    case Qt::MiddleButton:
        in.button = 3;
        break;
    case Qt::BackButton:
        in.button = 4;
        break;
    case Qt::ForwardButton:
        in.button = 5;
        break;
    default:
        in.button = 0;
        break;
    }
    if ((kind == MouseInput::Down || kind == MouseInput::Up) && in.button == 0) return;
    // A click with Ctrl released elsewhere is a click without Ctrl, and the keys after it too.
    if (kind == MouseInput::Down) SyncHeldModifiers(hwnd_, HeldOf(e->modifiers()));
    // While a button is held Qt keeps sending to the pressed widget; Windows
    // sends to the window under the mouse unless it is captured.
    bool held = e->buttons() != Qt::NoButton && kind == MouseInput::Move;
    in.hint = held ? nullptr : hwnd_;
    in.haveModifiers = true;
    in.noWait = true;
    if (e->modifiers() & Qt::ShiftModifier) in.modifiers |= MK_SHIFT;
    if (e->modifiers() & Qt::ControlModifier) in.modifiers |= MK_CONTROL;
    RouteMouse(in);
}

void VekWidget::Key(QKeyEvent* e, bool down) {
    e->accept();
    if (!hwnd_) return;
    if (!down && e->isAutoRepeat()) return; // a held key stays down between repeats
    QtKeyMapping m = MapQtKey(e->key(), e->modifiers());
    KeyInput in;
    in.down = down;
    if (m.appCommand) {
        if (!down) return;
        in.appCommand = m.appCommand;
        RouteKey(in);
        return;
    }
    if (!m.vk) return;
    in.vk = m.vk;
    in.extended = m.extended;
    in.haveText = true;
    in.text = e->text().toStdWString();
    in.haveModifiers = true;
    in.modifiers = HeldOf(e->modifiers());
    in.haveRepeat = true;
    in.autoRepeat = e->isAutoRepeat();
    RouteKey(in);
}

void VekWidget::GeometryFromQt() {
    if (syncing || !hwnd_ || !(isWindow() || held) || isMinimized()) return;
    // The window manager (or the user through it) moved or sized the window,
    // or the layout holding it placed it.
    const QRect g = held ? QRect(mapToGlobal(QPoint(0, 0)), size()) : geometry();
    const RECT r{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
    // A full-screen window's rectangle is the program's (it may reach past the
    // monitor) while the widget covers the monitor. Sized to less (without a
    // window manager nobody takes the full-screen state away), it is an
    // outside resize like any other; placing the window drops the state.
    if (isFullScreen() && QtBackend::CoveredMonitor(r)) return;
    RECT cur;
    if (!GetWindowRect(hwnd_, &cur) || EqualRect(&cur, &r)) return;
    if (foreign_) {
        // The window's thread sizes it (WM_SIZE goes there); the GUI thread does not wait for it.
        HWND h = hwnd_;
        HandToOwner([h, r] {
            PlaceFromWindowSystem(h, r);
            return LRESULT(0);
        });
        return;
    }
    PlaceFromWindowSystem(hwnd_, r);
}

bool VekWidget::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: // the layer decides on double clicks itself
        Mouse(static_cast<QMouseEvent*>(e), MouseInput::Down);
        return true;
    case QEvent::MouseButtonRelease:
        Mouse(static_cast<QMouseEvent*>(e), MouseInput::Up);
        return true;
    case QEvent::MouseMove:
        Mouse(static_cast<QMouseEvent*>(e), MouseInput::Move);
        return true;
    case QEvent::Wheel: {
        auto* w = static_cast<QWheelEvent*>(e);
        w->accept();
        if (!hwnd_) return true;
        QPoint g = w->globalPosition().toPoint();
        QPoint d = w->angleDelta();
        MouseInput in;
        in.screen = POINT{g.x(), g.y()};
        in.hint = hwnd_;
        in.haveModifiers = true;
        in.noWait = true;
        if (w->modifiers() & Qt::ShiftModifier) in.modifiers |= MK_SHIFT;
        if (w->modifiers() & Qt::ControlModifier) in.modifiers |= MK_CONTROL;
        if (d.y()) {
            in.kind = MouseInput::Wheel;
            in.delta = d.y();
            RouteMouse(in);
        }
        if (d.x()) {
            in.kind = MouseInput::HWheel;
            in.delta = -d.x(); // Windows counts a tilt to the right as positive
            RouteMouse(in);
        }
        return true;
    }
    case QEvent::KeyPress:
        Key(static_cast<QKeyEvent*>(e), true);
        return true;
    case QEvent::KeyRelease:
        Key(static_cast<QKeyEvent*>(e), false);
        return true;
    case QEvent::ShortcutOverride:
        e->accept(); // keys belong to the windows, not to Qt shortcuts
        return true;
    case QEvent::Leave:
        if (hwnd_ && isWindow()) {
            MouseInput in;
            in.kind = MouseInput::Leave;
            RouteMouse(in);
        }
        return QWidget::event(e);
    case QEvent::WindowActivate:
        if (g_activationRequest.hwnd == hwnd_) g_activationRequest.hwnd = nullptr;
        // Modifiers let go of while another window had the keyboard are up here too.
        if (hwnd_ && isWindow()) SyncHeldModifiers(hwnd_, HeldOf(QGuiApplication::queryKeyboardModifiers()));
        if (hwnd_ && isWindow() && foreign_) {
            if (!g_activationRequest.PendingOther(hwnd_)) {
                HWND h = hwnd_;
                HandToOwner([h] {
                    if (IsWindow(h) && GetActiveWindow() != h) ActivateWindow(h, WA_ACTIVE, true);
                    return LRESULT(0);
                });
            }
        } else if (hwnd_ && isWindow() && !IsWindowEnabled(hwnd_)) {
            // A disabled window - the owner of a modal box - is not made
            // active: the window system gave it the keyboard late (its own
            // activation was served after the box's), or the user clicked it.
            // The box it owns keeps the activation, or takes it back.
            if (HWND popup = EnabledPopupOf(hwnd_)) {
                if (GetActiveWindow() != popup)
                    ActivateWindow(popup, WA_ACTIVE);
                else if (g_backend)
                    g_backend->Activate(popup);
            }
        } else if (hwnd_ && isWindow() && GetActiveWindow() != hwnd_ &&
                   !g_activationRequest.PendingOther(hwnd_)) {
            HWND h = hwnd_;
            ActivateWindow(h, WA_ACTIVE, true);
        }
        return QWidget::event(e);
    case QEvent::WindowDeactivate:
        if (hwnd_ && isWindow() && foreign_) {
            if (!g_activationRequest.PendingOther(nullptr)) {
                HWND h = hwnd_;
                HandToOwner([h] {
                    if (GetActiveWindow() == h) ActivateWindow(nullptr, WA_INACTIVE);
                    return LRESULT(0);
                });
            }
        } else if (hwnd_ && isWindow() && GetActiveWindow() == hwnd_ && !syncing &&
                   !g_activationRequest.PendingOther(nullptr)) {
            // (a window the layer hides itself passes the activation on as it goes)
            QWidget* now = QApplication::activeWindow();
            if (!dynamic_cast<VekWidget*>(now)) ActivateWindow(nullptr, WA_INACTIVE);
        }
        return QWidget::event(e);
    case QEvent::Close:
        e->ignore();
        if (hwnd_) PostMessageW(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    case QEvent::WindowStateChange:
        if (hwnd_ && isWindow() && !syncing && foreign_) {
            HWND h = hwnd_;
            bool minimized = isMinimized();
            HandToOwner([h, minimized] {
                if (IsWindow(h) && minimized != (IsIconic(h) != FALSE))
                    ShowWindow(h, minimized ? SW_MINIMIZE : SW_RESTORE);
                return LRESULT(0);
            });
        } else if (hwnd_ && isWindow() && !syncing) {
            bool iconic = IsIconic(hwnd_);
            if (isMinimized() && !iconic)
                ShowWindow(hwnd_, SW_MINIMIZE);
            else if (!isMinimized() && iconic)
                ShowWindow(hwnd_, SW_RESTORE);
        }
        return QWidget::event(e);
    default:
        return QWidget::event(e);
    }
}

bool VekWidget::TakeShown(Shown& shown) const {
    shown.fill = palette().window().color();
    auto lock = LockUser();
    Window* w = FindLocked(hwnd_);
    if (!w) return false;
    shown.surface = w->surface;
    shown.picture = w->picture;
    shown.origin = QPoint(w->client.left, w->client.top);
    // a class background given as a system colour (COLOR_* + 1)
    auto brush = reinterpret_cast<uintptr_t>(w->cls ? w->cls->background : nullptr);
    if (brush >= 1 && brush <= 31) {
        COLORREF c = GetSysColor(static_cast<int>(brush - 1));
        shown.fill = QColor(GetRValue(c), GetGValue(c), GetBValue(c));
    }
    return true;
}

void VekWidget::paintEvent(QPaintEvent* e) {
    if (onScreen_) {
        if (PaintOnScreen(e)) return;
        PaintThroughQt(window()); // a window of another depth
        return;
    }
    QPainter p(this);
    Shown shown;
    if (!hwnd_ || !TakeShown(shown)) return;
    const auto& [surface, picture, fill, origin] = shown;
    auto pixels = LockSurfaces();
    if (picture && picture->width > 0 && picture->height > 0) {
        // The memory rows as they lie; a bottom-up picture is drawn mirrored
        // top to bottom (a QImage cannot step backwards through memory).
        QImage image(picture->bits, picture->width, picture->height, picture->stride, QImage::Format_RGB32);
        QRegion rest = QRegion(rect()) - QRegion(QRect(origin, image.size()));
        for (const QRect& r : rest) p.fillRect(r, fill);
        if (picture->bottomUp) {
            p.translate(origin.x(), origin.y() + picture->height);
            p.scale(1, -1);
            p.drawImage(0, 0, image);
        } else {
            p.drawImage(origin, image);
        }
    } else if (surface && surface->width > 0 && surface->height > 0) {
        QImage image(reinterpret_cast<const uchar*>(surface->pixels.data()), surface->width, surface->height,
                     surface->width * 4, QImage::Format_RGB32);
        // what the surface does not cover gets the background (nothing clears it first)
        QRegion rest = QRegion(rect()) - QRegion(QRect(origin, image.size()));
        for (const QRect& r : rest) p.fillRect(r, fill);
        p.drawImage(origin, image);
    } else {
        p.fillRect(rect(), fill);
    }
}

bool VekWidget::PaintOnScreen(QPaintEvent* e) {
    ScreenPut* screen = ScreenPut::Instance();
    if (!screen) return false;
    const auto window = static_cast<uint32_t>(winId());
    if (window != checkedWindow_) {
        if (!screen->TakesWindow(window)) return false;
        checkedWindow_ = window;
    }
    Shown shown;
    if (!hwnd_ || !TakeShown(shown)) return true;
    const auto& [surface, picture, fill, origin] = shown;
    const uint32_t rgb = fill.rgb() & 0xFFFFFFu;
    // What the windows over this one cover is theirs to show: the pixels
    // under them are not even read (a read alone makes memory resident).
    // A window the layer has shown counts before Qt shows its widget.
    auto covers = [](const VekWidget* over) {
        return !over->isWindow() && (over->isVisible() || (over->hwnd_ && IsWindowVisible(over->hwnd_)));
    };
    QRegion region = e->region() & rect();
    for (QObject* o : children())
        if (auto* child = dynamic_cast<VekWidget*>(o); child && covers(child)) region -= child->geometry();
    if (QWidget* parent = parentWidget(); parent && !isWindow()) {
        bool above = false;
        for (QObject* o : parent->children()) {
            if (o == this) {
                above = true;
                continue;
            }
            auto* sibling = dynamic_cast<VekWidget*>(o);
            if (above && sibling && covers(sibling)) region -= sibling->geometry().translated(-pos());
        }
    }
    auto pixels = LockSurfaces();
    // the picture's rows: the one the window shows, else its surface
    const uint8_t* bits = nullptr;
    int stride = 0;
    bool bottomUp = false;
    QSize size;
    const bool fromPicture = picture && picture->width > 0 && picture->height > 0;
    if (fromPicture) {
        bits = picture->bits;
        stride = picture->stride;
        bottomUp = picture->bottomUp;
        size = QSize(picture->width, picture->height);
    } else if (surface && surface->width > 0 && surface->height > 0) {
        bits = reinterpret_cast<const uint8_t*>(surface->pixels.data());
        stride = surface->width * 4;
        size = QSize(surface->width, surface->height);
    }
    const QRegion placed = bits ? QRegion(QRect(origin, size)) : QRegion();
    for (const QRect& r : region) {
        // a picture in a file of its own is read by the server from there
        if (bits && !(fromPicture && screen->PutFromFile(window, *picture, origin, r)))
            screen->Put(window, bits, stride, size.width(), size.height(), bottomUp, origin, r);
        // what the picture does not cover gets the background
        for (const QRect& rest : QRegion(r) - placed)
            screen->Fill(window, rest, rgb);
    }
    screen->Flush();
    return true;
}

} // namespace

std::unique_ptr<NativeBackend> MakeQtBackend() {
    return std::make_unique<QtBackend>();
}

void RefreshMonitorsFromQt() {
    auto run = [] {
        std::vector<MonitorData> list;
        QScreen* primary = QGuiApplication::primaryScreen();
        for (QScreen* s : QGuiApplication::screens()) {
            MonitorData m;
            QRect g = s->geometry(), a = s->availableGeometry();
            m.rc = RECT{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
            m.work = RECT{a.x(), a.y(), a.x() + a.width(), a.y() + a.height()};
            m.primary = s == primary;
            m.depth = s->depth();
            m.refresh = static_cast<int>(s->refreshRate() + 0.5);
            list.push_back(m);
        }
        SetMonitors(std::move(list));
    };
    static bool connected = false;
    auto connect = [run] {
        if (connected) return;
        connected = true;
        auto* app = qGuiApp;
        if (!app) return;
        auto hook = [run](QScreen* s) {
            QObject::connect(s, &QScreen::geometryChanged, g_backend->pump(), run);
            QObject::connect(s, &QScreen::availableGeometryChanged, g_backend->pump(), run);
        };
        for (QScreen* s : QGuiApplication::screens())
            hook(s);
        QObject::connect(app, &QGuiApplication::screenAdded, g_backend->pump(), [run, hook](QScreen* s) {
            hook(s);
            run();
        });
        QObject::connect(app, &QGuiApplication::screenRemoved, g_backend->pump(), run);
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, g_backend->pump(), run);
    };
    if (g_backend && !g_backend->IsGuiThread()) {
        QMetaObject::invokeMethod(
            g_backend->pump(),
            [run, connect] {
                run();
                connect();
            },
            Qt::QueuedConnection);
        return;
    }
    if (!qGuiApp) return;
    run();
    if (g_backend) connect();
}

} // namespace vek::user::detail

using namespace vek::user::detail;

namespace vek::user {

QWidget* WidgetForWindow(HWND hwnd) {
    if (!g_backend || !g_backend->IsGuiThread()) return nullptr;
    return g_backend->WidgetOf(hwnd);
}

HWND WindowForWidget(const QWidget* widget) {
    auto* v = dynamic_cast<const VekWidget*>(widget);
    return v ? v->hwnd() : nullptr;
}

namespace {

// Tells a held window where it is when the window holding it moves on the screen.
class HeldPlaceFollower final : public QObject {
public:
    explicit HeldPlaceFollower(VekWidget* held) : QObject(held), held_(held) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Move || e->type() == QEvent::Show) held_->GeometryFromQt();
        return QObject::eventFilter(watched, e);
    }

private:
    VekWidget* held_;
};

} // namespace

bool HoldWindowInWidget(HWND hwnd, QWidget* holder) {
    if (!g_backend || !g_backend->IsGuiThread() || !holder) return false;
    VekWidget* v = g_backend->WidgetOf(hwnd);
    if (!v || !v->isWindow() || dynamic_cast<VekWidget*>(holder)) return false;
    v->held = true;
    ++v->syncing;
    v->setParent(holder, Qt::Widget); // leaves it hidden
    --v->syncing;
    VekWidget::PaintThroughQt(v->window());
    holder->window()->installEventFilter(new HeldPlaceFollower(v));
    return true;
}

void PaintWindowThroughQt(QWidget* widget) {
    if (auto* v = dynamic_cast<VekWidget*>(widget)) VekWidget::PaintThroughQt(v->window());
}

} // namespace vek::user
