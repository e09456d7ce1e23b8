// The Qt application that fonts and text need (see GdiInternal.h).

#include "platform/gdi/GdiInternal.h"

#include <QGuiApplication>

#include <condition_variable>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace vek::gdi {
namespace {

int g_argc = 3;
char g_arg0[] = "vek";
char g_arg1[] = "-platform";
char g_arg2[] = "offscreen";
char* g_argv[] = {g_arg0, g_arg1, g_arg2, nullptr};

void MakeApp() {
    static QGuiApplication* app = new QGuiApplication(g_argc, g_argv); // for the life of the process
    (void)app;
}

} // namespace

bool EnsureGuiApp() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
    static std::once_flag once;
    std::call_once(once, [] {
        if (QCoreApplication::instance()) {
            std::fprintf(stderr, "vek gdi: a non-GUI Qt application exists; text cannot be drawn\n");
            return;
        }
        if (static_cast<pid_t>(::gettid()) == ::getpid()) {
            MakeApp();
            return;
        }
        // Qt treats the thread that makes the application as its main thread;
        // a helper thread that never ends keeps that thread alive.
        static std::mutex m;
        static std::condition_variable cv;
        static bool ready = false;
        std::thread([] {
            MakeApp();
            {
                // Notified under the lock: the waiter, once woken, may end the
                // process, whose exit destroys the condition variable.
                std::lock_guard<std::mutex> g(m);
                ready = true;
                cv.notify_all();
            }
            for (;;)
                ::pause();
        }).detach();
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [] { return ready; });
    });
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace vek::gdi
