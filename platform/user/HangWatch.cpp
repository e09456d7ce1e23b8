// The hang watch (see HangWatch.h).
//
// The watched thread publishes its current dispatch in a few atomics: a
// sequence number that changes at every start, end, pause and resume, the
// moment the current stretch of work began (0 while it waits or handles
// nothing), and the message and window. The watcher thread polls them; when a
// stretch outlives the threshold it stops the watched thread for an instant
// with a real-time signal, whose handler records backtrace() into a buffer made
// at start, and prints the report from its own thread.

#include "platform/user/HangWatch.h"

#include "platform/core/Waitable.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserInternal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

// Present in sanitizer builds: symbolises from the debug information, which
// names static and hidden functions too.
extern "C" void __sanitizer_symbolize_pc(void* pc, const char* fmt, char* out, size_t size)
    __attribute__((weak));

namespace vek::user::detail {

std::wstring RegisteredMessageName(UINT msg);

namespace {

#if defined(VEK_HANG_WATCH_DEFAULT_ON)
constexpr long kDefaultMs = 250;
#else
constexpr long kDefaultMs = 0;
#endif
constexpr int kMaxFrames = 64;
constexpr int kMaxDepth = 64;

struct Config {
    long reportMs = 0;
    long failMs = 0;
};

long ReadMs(const char* name, long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (end == v || n < 0) return fallback;
    return n;
}

const Config& TheConfig() {
    static const Config config = [] {
        Config c;
        c.failMs = ReadMs("VEK_HANG_WATCH_FAIL_MS", 0);
        c.reportMs = ReadMs("VEK_HANG_WATCH_MS", c.failMs ? 250 : kDefaultMs);
        if (c.reportMs == 0 && c.failMs) c.reportMs = c.failMs;
        return c;
    }();
    return config;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the watched thread publishes.
struct Published {
    std::atomic<uint64_t> seq{0};
    std::atomic<int64_t> since{0}; // start of the current stretch of work, 0: none
    std::atomic<UINT> msg{0};
    std::atomic<uintptr_t> hwnd{0};
    std::atomic<pid_t> tid{0};
    std::atomic<uint64_t> reportedSeq{~uint64_t{0}}; // set by the watcher
    std::atomic<int64_t> endedAt{0};                 // when that stretch ended
};
Published g_mark;

// Filled by the signal handler on the watched thread.
void* g_frames[kMaxFrames];
std::atomic<int> g_frameCount{-1};

// The watched thread's own stack of dispatches (only that thread touches it).
struct Frame {
    HWND hwnd;
    UINT msg;
};
thread_local Frame t_frames[kMaxDepth];
thread_local int t_depth = 0;
thread_local int t_watched = -1; // unknown, 0 or 1
thread_local int t_waits = 0;    // nested waits for messages of the layer
thread_local bool t_nativeWaiting = false; // a Qt loop waits for events

bool Waiting() {
    return t_waits > 0 || t_nativeWaiting;
}

int StackSignal() {
    return SIGRTMIN + 6;
}

void OnStackSignal(int) {
    // Only a request of the watcher's (the count it cleared, after reading
    // the previous stack) fills the frames: a late signal leaves them alone.
    if (g_frameCount.load(std::memory_order_acquire) >= 0) return;
    const int saved = errno;
    const int n = backtrace(g_frames, kMaxFrames);
    g_frameCount.store(n, std::memory_order_release);
    errno = saved;
}

void Publish(int64_t since) {
    if (t_depth > 0) {
        const Frame& f = t_frames[std::min(t_depth, kMaxDepth) - 1];
        g_mark.msg.store(f.msg, std::memory_order_relaxed);
        g_mark.hwnd.store(reinterpret_cast<uintptr_t>(f.hwnd), std::memory_order_relaxed);
    }
    g_mark.since.store(since, std::memory_order_relaxed);
    const uint64_t ended = g_mark.seq.fetch_add(1, std::memory_order_release);
    // the end of a reported stretch, taken here: the watcher may be busy printing
    if (ended == g_mark.reportedSeq.load(std::memory_order_relaxed))
        g_mark.endedAt.store(since ? since : NowMs(), std::memory_order_relaxed);
}

std::wstring ClassOf(HWND hwnd) {
    if (!hwnd) return L"";
    // The watched thread may hold the layer's lock when it is stuck: the name is left out then.
    for (int i = 0; i < 50; ++i) {
        std::unique_lock<std::mutex> lock(vek::WaitLock(), std::try_to_lock);
        if (lock.owns_lock()) {
            Window* w = FindLocked(hwnd);
            if (!w) return L"(window gone)";
            return w->cls ? w->cls->name : L"";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return L"(window layer busy)";
}

void Write(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(2, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void Report(pid_t tid, int64_t elapsed, UINT msg, HWND hwnd, bool fatal) {
    // released: the handler that sees it writes the frames after this
    // thread's reads of the previous ones
    g_frameCount.store(-1, std::memory_order_release);
    int frames = -1;
    if (syscall(SYS_tgkill, getpid(), tid, StackSignal()) == 0) {
        for (int i = 0; i < 500 && (frames = g_frameCount.load(std::memory_order_acquire)) < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::string name = MessageName(msg);
    std::string cls = vek::text::WideToUtf8(ClassOf(hwnd));
    char line[512];
    std::snprintf(line, sizeof line,
                  "vek hang watch: the GUI thread (tid %d) has spent %lld ms in one dispatch%s\n"
                  "  message 0x%04X%s%s%s to window %p of class \"%s\"\n",
                  static_cast<int>(tid), static_cast<long long>(elapsed),
                  fatal ? ", over the fatal limit: aborting" : "", msg, name.empty() ? "" : " (",
                  name.c_str(), name.empty() ? "" : ")", static_cast<void*>(hwnd), cls.c_str());
    std::string out = line;
    if (frames < 0) {
        out += "  (no stack: the thread did not answer the signal)\n";
        Write(out);
        return;
    }
    out += "  stack of the GUI thread:\n";
    // frame 0 is the handler, 1 the signal's return trampoline
    const int first = frames > 2 ? 2 : 0;
    if (__sanitizer_symbolize_pc) {
        for (int i = first; i < frames; ++i) {
            char sym[2048] = {};
            // a return address points after its call: look up the call itself
            void* pc = static_cast<char*>(g_frames[i]) - (i > first ? 1 : 0);
            __sanitizer_symbolize_pc(pc, "%F %L", sym, sizeof sym - 1);
            // one line per function inlined at the address, innermost first, each ended by a NUL
            for (const char* f = sym; *f && f < sym + sizeof sym; f += std::strlen(f) + 1) {
                std::snprintf(line, sizeof line, "    #%d %p %s\n", i - first, g_frames[i], f);
                out += line;
            }
        }
        out += "vek hang watch: end of report\n";
        Write(out);
        return;
    }
    Write(out);
    backtrace_symbols_fd(g_frames + first, frames - first, 2);
    Write("vek hang watch: end of report\n");
}

// Held by the watcher while it looks and reports.
std::mutex& WatcherBusy() {
    static std::mutex* busy = new std::mutex; // never destroyed: the watcher outlives static destructors
    return *busy;
}

void Watch(long reportMs, long failMs) {
    pthread_setname_np(pthread_self(), "hangwatch");
    const long period = std::clamp<long>(std::min(reportMs, failMs ? failMs : reportMs) / 5, 5, 100);
    uint64_t reported = 0, failed = 0;
    bool anyReported = false;
    bool open = false; // a reported dispatch is still under way
    int64_t openSince = 0;
    UINT openMsg = 0;
    // A watcher that slept far longer than it asked was stopped with the whole
    // process (SIGSTOP, a debugger, a suspended machine): the time the
    // dispatch under way spent so is not its own.
    int64_t lastWake = NowMs(), resumedAt = 0;
    uint64_t stoppedSeq = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(period));
        std::lock_guard<std::mutex> busy(WatcherBusy());
        const int64_t now = NowMs();
        if (now - lastWake > period + 1000) {
            stoppedSeq = g_mark.seq.load(std::memory_order_acquire);
            resumedAt = now;
        }
        lastWake = now;
        const uint64_t seq = g_mark.seq.load(std::memory_order_acquire);
        const int64_t since = g_mark.since.load(std::memory_order_relaxed);
        const UINT msg = g_mark.msg.load(std::memory_order_relaxed);
        const auto hwnd = reinterpret_cast<HWND>(g_mark.hwnd.load(std::memory_order_relaxed));
        if (open && seq != reported) {
            const int64_t endedAt = g_mark.endedAt.load(std::memory_order_relaxed);
            // the reported dispatch is over: how long it took, to within a period
            char line[160];
            std::snprintf(line, sizeof line, "vek hang watch: the stall reported above (message 0x%04X) ended after about %lld ms\n",
                          openMsg, static_cast<long long>((endedAt ? endedAt : now) - openSince));
            Write(line);
            open = false;
        }
        if (since == 0 || g_mark.seq.load(std::memory_order_acquire) != seq) continue;
        const int64_t elapsed = now - (seq == stoppedSeq ? std::max(since, resumedAt) : since);
        const pid_t tid = g_mark.tid.load(std::memory_order_relaxed);
        if (failMs && elapsed >= failMs && failed != seq) {
            failed = seq;
            Report(tid, elapsed, msg, hwnd, true);
            std::abort();
        }
        if (elapsed >= reportMs && (!anyReported || reported != seq)) {
            anyReported = true;
            reported = seq;
            open = true;
            openSince = since;
            openMsg = msg;
            g_mark.endedAt.store(0, std::memory_order_relaxed);
            g_mark.reportedSeq.store(seq, std::memory_order_relaxed);
            Report(tid, elapsed, msg, hwnd, false);
        }
    }
}

void Start() {
    const Config& c = TheConfig();
    g_mark.tid.store(static_cast<pid_t>(syscall(SYS_gettid)), std::memory_order_relaxed);
    // backtrace() loads the unwinder on its first call: done here, not in the handler.
    void* warm[4];
    backtrace(warm, 4);
    struct sigaction sa {};
    sa.sa_handler = OnStackSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(StackSignal(), &sa, nullptr);
    std::thread(Watch, c.reportMs, c.failMs).detach();
}

bool Watched() {
    if (t_watched < 0) {
        t_watched = TheConfig().reportMs > 0 && syscall(SYS_gettid) == getpid();
        if (t_watched) {
            static std::once_flag started;
            std::call_once(started, Start);
        }
    }
    return t_watched == 1;
}

// After a change of the waiting state: a wait that began pauses the clock, one
// that ended inside a dispatch starts it again.
void Resumed(bool before) {
    const bool now = Waiting();
    if (now == before) return;
    if (now)
        Publish(0);
    else if (t_depth > 0)
        Publish(NowMs());
}

} // namespace

void HangWatchBegin(HWND hwnd, UINT msg) {
    if (!Watched()) return;
    if (t_depth < kMaxDepth) t_frames[t_depth] = Frame{hwnd, msg};
    ++t_depth;
    Publish(NowMs());
}

void HangWatchEnd() {
    if (t_watched != 1 || t_depth == 0) return;
    --t_depth;
    // the dispatch around this one (if any) goes on from here
    Publish(t_depth > 0 && !Waiting() ? NowMs() : 0);
}

void HangWatchIdle(bool waiting) {
    if (!Watched()) return;
    const bool before = Waiting();
    if (waiting)
        ++t_waits;
    else if (t_waits > 0)
        --t_waits;
    Resumed(before);
}

void HangWatchSettle() {
    std::lock_guard<std::mutex> busy(WatcherBusy());
}

void HangWatchLook() {
    if (t_watched == 1 && t_depth > 0 && !Waiting()) Publish(NowMs());
}

void HangWatchNativeIdle(bool waiting) {
    if (!Watched()) return;
    const bool before = Waiting();
    t_nativeWaiting = waiting;
    Resumed(before);
}

std::string MessageName(UINT msg) {
#define VEK_NAME(m) {m, #m}
    static const struct {
        UINT msg;
        const char* name;
    } kNames[] = {
        VEK_NAME(WM_NULL), VEK_NAME(WM_CREATE), VEK_NAME(WM_DESTROY), VEK_NAME(WM_MOVE),
        VEK_NAME(WM_SIZE), VEK_NAME(WM_ACTIVATE), VEK_NAME(WM_SETFOCUS), VEK_NAME(WM_KILLFOCUS),
        VEK_NAME(WM_ENABLE), VEK_NAME(WM_SETTEXT), VEK_NAME(WM_GETTEXT), VEK_NAME(WM_PAINT),
        VEK_NAME(WM_CLOSE), VEK_NAME(WM_QUERYENDSESSION), VEK_NAME(WM_QUIT), VEK_NAME(WM_ERASEBKGND),
        VEK_NAME(WM_SHOWWINDOW), VEK_NAME(WM_ACTIVATEAPP), VEK_NAME(WM_SETCURSOR),
        VEK_NAME(WM_MOUSEACTIVATE), VEK_NAME(WM_GETMINMAXINFO), VEK_NAME(WM_DRAWITEM),
        VEK_NAME(WM_MEASUREITEM), VEK_NAME(WM_WINDOWPOSCHANGING), VEK_NAME(WM_WINDOWPOSCHANGED),
        VEK_NAME(WM_COPYDATA), VEK_NAME(WM_NOTIFY), VEK_NAME(WM_CONTEXTMENU), VEK_NAME(WM_NCCREATE),
        VEK_NAME(WM_NCDESTROY), VEK_NAME(WM_NCCALCSIZE), VEK_NAME(WM_NCHITTEST), VEK_NAME(WM_NCPAINT),
        VEK_NAME(WM_NCACTIVATE), VEK_NAME(WM_NCLBUTTONDOWN), VEK_NAME(WM_KEYDOWN), VEK_NAME(WM_KEYUP),
        VEK_NAME(WM_CHAR), VEK_NAME(WM_SYSKEYDOWN), VEK_NAME(WM_SYSKEYUP), VEK_NAME(WM_INITDIALOG),
        VEK_NAME(WM_COMMAND), VEK_NAME(WM_SYSCOMMAND), VEK_NAME(WM_TIMER), VEK_NAME(WM_HSCROLL),
        VEK_NAME(WM_INITMENU), VEK_NAME(WM_INITMENUPOPUP), VEK_NAME(WM_MENUSELECT),
        VEK_NAME(WM_ENTERIDLE), VEK_NAME(WM_MOUSEMOVE), VEK_NAME(WM_LBUTTONDOWN),
        VEK_NAME(WM_LBUTTONUP), VEK_NAME(WM_LBUTTONDBLCLK), VEK_NAME(WM_RBUTTONDOWN),
        VEK_NAME(WM_RBUTTONUP), VEK_NAME(WM_MBUTTONDOWN), VEK_NAME(WM_MOUSEWHEEL),
        VEK_NAME(WM_ENTERMENULOOP), VEK_NAME(WM_EXITMENULOOP), VEK_NAME(WM_SIZING),
        VEK_NAME(WM_CAPTURECHANGED), VEK_NAME(WM_MOVING), VEK_NAME(WM_ENTERSIZEMOVE),
        VEK_NAME(WM_EXITSIZEMOVE), VEK_NAME(WM_DROPFILES), VEK_NAME(WM_MOUSELEAVE), VEK_NAME(WM_HOTKEY),
    };
#undef VEK_NAME
    for (const auto& n : kNames)
        if (n.msg == msg) return n.name;
    if (msg == kHangWatchWork) return "work run for another thread";
    if (msg >= 0xC000) {
        std::wstring name = RegisteredMessageName(msg);
        return name.empty() ? std::string() : "registered \"" + vek::text::WideToUtf8(name) + "\"";
    }
    if (msg >= WM_APP) return "WM_APP+" + std::to_string(msg - WM_APP);
    if (msg >= WM_USER) return "WM_USER+" + std::to_string(msg - WM_USER);
    return {};
}

} // namespace vek::user::detail
