// Choosing the back end (see UserLayer.h).

#include "platform/core/Thread.h"
#include "platform/user/UserInternal.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Qt's own setter of the application-wide share context (the one that
// AA_ShareOpenGLContexts makes at start-up), exported by QtGui.
QOpenGLContext* qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace vek::user::detail {
namespace {

std::atomic<NativeBackend*> g_native{nullptr};
std::atomic<DWORD> g_guiTid{0};
std::atomic<bool> g_chosen{false};

std::mutex& ChoiceLock() {
    static auto* m = new std::mutex;
    return *m;
}

const char* ForcedBackend() {
    const char* v = std::getenv("VEK_USER_BACKEND");
    return (v && *v) ? v : nullptr;
}

bool HaveQApplication() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Message-only windows do not count: they have no widget in either back end
// (the answer windows of background work stay for their thread's life).
bool AnyWindows() {
    auto lock = LockUser();
    for (const auto& [value, window] : D().windows)
        if (!window->messageOnly) return true;
    return false;
}

// Lock held (ChoiceLock).
void Install(bool qt) {
    NativeBackend* old = g_native.load();
    if (qt && !old) {
        // The GUI thread is the QApplication's; when it is not the caller, it is
        // taken to be the process's main thread, where Qt wants it.
        DWORD tid = QThread::currentThread() == QCoreApplication::instance()->thread()
                        ? GetCurrentThreadId()
                        : static_cast<DWORD>(::getpid());
        g_guiTid.store(tid);
        // One Qt back end for the process, kept when the headless one is chosen
        // for a while (Qt may still deliver to its objects until exit).
        static NativeBackend* qt = nullptr;
        if (!qt) qt = MakeQtBackend().release();
        g_native.store(qt);
        RefreshMonitorsFromQt();
    } else if (!qt && old) {
        g_native.store(nullptr);
        g_guiTid.store(0);
    }
    g_chosen.store(true);
}

} // namespace

NativeBackend* Native() {
    return g_native.load(std::memory_order_acquire);
}
DWORD GuiThreadId() {
    return g_guiTid.load();
}

// Called when the first window is made.
void ChooseBackendOnce() {
    if (g_chosen.load()) return;
    std::lock_guard<std::mutex> guard(ChoiceLock());
    if (g_chosen.load()) return;
    const char* forced = ForcedBackend();
    bool qt = HaveQApplication();
    if (forced && std::strcmp(forced, "headless") == 0) qt = false;
    Install(qt);
}

} // namespace vek::user::detail

using namespace vek::user::detail;

namespace vek::user {

bool SelectBackend(Backend backend) {
    std::lock_guard<std::mutex> guard(ChoiceLock());
    if (AnyWindows()) return (backend == Backend::Qt) == (Native() != nullptr);
    if (backend == Backend::Qt && !HaveQApplication()) return false;
    Install(backend == Backend::Qt);
    return true;
}

Backend ActiveBackend() {
    ChooseBackendOnce();
    return Native() ? Backend::Qt : Backend::Headless;
}

bool StartGui(int& argc, char** argv) {
    const char* forced = ForcedBackend();
    if (forced && std::strcmp(forced, "headless") == 0) {
        SelectBackend(Backend::Headless);
        return false;
    }
    if (!QCoreApplication::instance()) {
        auto set = [](const char* name) {
            const char* v = std::getenv(name);
            return v && *v;
        };
        // Without a platform Qt would end the process; headless then.
        if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
            SelectBackend(Backend::Headless);
            return false;
        }
        // No Qt::AA_ShareOpenGLContexts here: Qt would make its shared OpenGL
        // context (and load the OpenGL driver) with the application. The web
        // view asks for it when the first browser is made
        // (EnsureSharedOpenGlContext); the windows themselves draw in software.
        static QApplication* app = new QApplication(argc, argv); // for the life of the process
        (void)app;
    }
    return SelectBackend(HaveQApplication() ? Backend::Qt : Backend::Headless) && HaveQApplication();
}

bool EnsureSharedOpenGlContext() {
    if (!HaveQApplication() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return false;
    if (QOpenGLContext* shared = qt_gl_global_share_context()) return shared->isValid();
    // What QGuiApplication does at its start with AA_ShareOpenGLContexts set;
    // the attribute is set too, as the web engine looks at it.
    static QOpenGLContext* context = nullptr; // for the life of the process, as Qt's own
    if (!context) {
        context = new QOpenGLContext;
        context->setFormat(QSurfaceFormat::defaultFormat());
        if (!context->create()) {
            delete context;
            context = nullptr;
            return false;
        }
    }
    qt_gl_set_global_share_context(context);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}

} // namespace vek::user
