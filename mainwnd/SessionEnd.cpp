/*
 * Turns SIGTERM and Qt's commit request into WM_QUERYENDSESSION for one watched window, and bounds
 * the time the process may then take. The signal handler writes a byte to a pipe, a watcher thread
 * reads it, starts the limit and posts the message; the commit request starts the same limit and
 * sends the message directly. Once it has saved, the window can run the stored leave action, while
 * a detached thread runs the limit action if time runs out first.
 */
#include "mainwnd/SessionEnd.h"

#include "platform/core/AtomicFiles.h"
#include "platform/core/TraceMarks.h"
#include "platform/registry/RegistryControl.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <QGuiApplication>
#include <QSessionManager>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace mainwnd {
namespace session_end {

// The write end of the watcher's pipe, for the signal handler (-1 when none).
std::atomic<int> g_wakeFd{-1};

struct Watch {
    std::mutex lock;
    // Atomic because the watcher thread reads it without the lock: StopWatchingSessionEnd joins
    // that thread while holding the lock, so taking it there would deadlock.
    std::atomic<HWND> window{nullptr};
    int readFd = -1;
    std::thread thread;
    bool signalHandled = false;
    struct sigaction previous {};
    QMetaObject::Connection commitRequest;
    // A watcher still running as the process ends is told to stop and joined.
    ~Watch() {
        const int wakeFd = g_wakeFd.exchange(-1);
        if (wakeFd >= 0) {
            const char quit = 'q';
            while (::write(wakeFd, &quit, 1) < 0 && errno == EINTR) {
            }
        }
        if (thread.joinable()) thread.join();
    }
};

Watch& State() {
    static Watch watch;
    return watch;
}

// Does only what a signal handler may do: an atomic load and a write. errno is put back because
// the signal can land between a failed call and the interrupted code's look at errno.
void OnSigterm(int) {
    const int saved = errno;
    const int fd = g_wakeFd.load();
    if (fd >= 0) {
        const char wake = 't';
        [[maybe_unused]] const ssize_t written = ::write(fd, &wake, 1);
    }
    errno = saved;
}

void WatchPipe(int fd) {
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // End of file and read errors end the thread just as the 'q' of a stop does; another byte,
        // such as the handler's 't', counts as a signal.
        if (n <= 0 || c == 'q') return;
        vek::core::TraceMark("session_end_signal");
        StartSessionEndLimit();
        // Posted, not sent: a send would wait for the UI thread, which may itself be waiting in
        // StopWatchingSessionEnd to join this thread.
        if (HWND window = State().window.load()) ::PostMessageW(window, WM_QUERYENDSESSION, 0, 0);
    }
}

struct Limit {
    std::mutex lock;
    bool started = false;
    std::function<void()> action;
};

Limit& LimitState() {
    // Reached from a detached thread that may outlive main: never destroyed.
    static auto* limit = new Limit;
    return *limit;
}

// The default limit action, run on the limit's own thread. SIGTERM gets its default action back
// before the kill, as OnSigterm may still be installed; should the signal not end the process,
// _exit gives the matching status, 128 + 15 = 143.
void EndProcessNow() {
    static const char note[] = "vek: the end of the session took too long; leaving without waiting\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, note, sizeof note - 1);
    // What the user would find left behind goes first (the signal skips the
    // exit handlers).
    vek::RemovePrivateTempFolder();
    ::signal(SIGTERM, SIG_DFL);
    ::kill(::getpid(), SIGTERM);
    ::_exit(128 + SIGTERM);
}

struct Leave {
    std::mutex lock;
    std::function<void()> action;
};

Leave& LeaveState() {
    static auto* leave = new Leave;
    return *leave;
}

} // namespace session_end

void SetSessionLeaveAction(std::function<void()> action) {
    using namespace session_end;
    std::lock_guard guard(LeaveState().lock);
    LeaveState().action = std::move(action);
}

bool LeaveAfterSessionSave() {
    using namespace session_end;
    std::function<void()> action;
    {
        std::lock_guard guard(LeaveState().lock);
        // Copied so that the action runs without the lock; it may not return, or may itself set
        // another action.
        action = LeaveState().action;
    }
    if (!action) return false;
    action();
    return true;
}

void LeaveProcessNow() {
    // What any exit does that matters outside this process. The instance
    // record's place and the sound server's connections go with the process.
    vek::registry::SavePendingChanges();
    vek::RemovePrivateTempFolder();
    vek::user::RemoveWindowServerSocket();
    vek::core::TraceMark("session_end_leaving");
    // _exit does not flush stdio buffers, so buffered output would be lost without this.
    std::fflush(nullptr);
    ::_exit(0);
}

void StartSessionEndLimit() {
    using namespace session_end;
    Limit& limit = LimitState();
    std::function<void()> action;
    {
        std::lock_guard guard(limit.lock);
        if (limit.started) return;
        limit.started = true;
        // The thread gets its own copy, so an action set later does not change a limit that is
        // already counting down.
        action = limit.action ? limit.action : std::function<void()>(EndProcessNow);
    }
    // Detached: the process usually ends before it wakes.
    std::thread([action = std::move(action)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSessionEndLimitMs));
        action();
    }).detach();
}

void SetSessionEndLimitAction(std::function<void()> action) {
    using namespace session_end;
    Limit& limit = LimitState();
    std::lock_guard guard(limit.lock);
    limit.action = std::move(action);
    // A test that sets its recorder starts a fresh bound.
    limit.started = false;
}

bool WatchSessionEnd(HWND window) {
    using namespace session_end;
    Watch& watch = State();
    std::lock_guard guard(watch.lock);
    if (watch.window.load() || !window || !::IsWindow(window)) return false;
    watch.window = window;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        watch.commitRequest = QObject::connect(
            app, &QGuiApplication::commitDataRequest, app,
            [](QSessionManager&) {
                // Runs inside the signal's emission, so the window has handled the message before
                // the session manager's request returns. The limit starts first because
                // SendMessageW can block for as long as the window is busy.
                HWND w = State().window.load();
                if (!w || !::IsWindow(w)) return;
                StartSessionEndLimit();
                ::SendMessageW(w, WM_QUERYENDSESSION, 0, 0);
            },
            Qt::DirectConnection);
    }
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    watch.readFd = fds[0];
    // The pipe and its reader are in place before the handler is installed below, so the first
    // signal already finds a descriptor to write to.
    g_wakeFd = fds[1];
    watch.thread = std::thread(WatchPipe, fds[0]);
    struct sigaction action {};
    action.sa_handler = OnSigterm;
    sigemptyset(&action.sa_mask);
    // The first signal asks the window; the next one ends the process as usual.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    watch.signalHandled = ::sigaction(SIGTERM, &action, &watch.previous) == 0;
    return watch.signalHandled;
}

void StopWatchingSessionEnd(HWND window) {
    using namespace session_end;
    Watch& watch = State();
    std::lock_guard guard(watch.lock);
    if (!window || watch.window.load() != window) return;
    watch.window = nullptr;
    QObject::disconnect(watch.commitRequest);
    // The earlier handling returns before the pipe is taken down, so that new signals no longer go
    // to OnSigterm.
    if (watch.signalHandled) ::sigaction(SIGTERM, &watch.previous, nullptr);
    watch.signalHandled = false;
    const int wakeFd = g_wakeFd.exchange(-1);
    if (wakeFd >= 0) {
        const char quit = 'q';
        while (::write(wakeFd, &quit, 1) < 0 && errno == EINTR) {
        }
    }
    // Joined before the descriptors are closed; otherwise the thread could read from a number that
    // has already been reused for another file.
    if (watch.thread.joinable()) watch.thread.join();
    if (wakeFd >= 0) ::close(wakeFd);
    if (watch.readFd >= 0) ::close(watch.readFd);
    watch.readFd = -1;
}

} // namespace mainwnd
