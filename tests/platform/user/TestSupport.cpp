/*
 * Records the messages that window procedures receive, pumps the calling thread's queue and runs a
 * second process. RecordingProc writes to one process-wide log and then consults a map of
 * handlers; each has its own mutex, because windows of several threads may use them at once.
 * HeadlessTest empties the log around a test and the handlers after it. For a second process,
 * StartPeer comes first, WaitForLine gathers its output, and FinishPeer or PeerEnded reaps it.
 */
#include "tests/platform/user/TestSupport.h"

#include "tests/common/TestWaitScale.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace usertest {

void MessageLog::Add(const Logged& m) {
    std::lock_guard<std::mutex> g(lock_);
    entries_.push_back(m);
}

void MessageLog::Clear() {
    std::lock_guard<std::mutex> g(lock_);
    entries_.clear();
}

std::vector<Logged> MessageLog::Of(std::initializer_list<UINT> msgs) const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<Logged> out;
    for (auto& e : entries_)
        for (UINT m : msgs)
            if (e.msg == m) out.push_back(e);
    return out;
}

std::vector<Logged> MessageLog::All() const {
    std::lock_guard<std::mutex> g(lock_);
    return entries_;
}

size_t MessageLog::Count(UINT msg) const {
    std::lock_guard<std::mutex> g(lock_);
    size_t n = 0;
    for (auto& e : entries_)
        n += e.msg == msg;
    return n;
}

MessageLog& Log() {
    static MessageLog log;
    return log;
}

namespace {
std::mutex g_handlerLock;
std::map<HWND, Handler>& Handlers() {
    static std::map<HWND, Handler> map;
    return map;
}
} // namespace

void SetHandler(HWND hwnd, Handler handler) {
    std::lock_guard<std::mutex> g(g_handlerLock);
    Handlers()[hwnd] = std::move(handler);
}

void ClearHandlers() {
    std::lock_guard<std::mutex> g(g_handlerLock);
    Handlers().clear();
}

LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Log().Add(Logged{hwnd, msg, wParam, lParam, GetCurrentThreadId()});
    Handler h;
    {
        // The handler is copied under the lock and called after its release. It may therefore call
        // SetHandler or send a message that re-enters this procedure, which would deadlock on a
        // std::mutex still held.
        std::lock_guard<std::mutex> g(g_handlerLock);
        auto it = Handlers().find(hwnd);
        if (it != Handlers().end()) h = it->second;
    }
    if (h)
        if (auto r = h(hwnd, msg, wParam, lParam)) return *r;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void RegisterRecordingClass(const wchar_t* name, UINT style) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = RecordingProc;
    wc.cbWndExtra = 16;
    wc.lpszClassName = name;
    if (!RegisterClassExW(&wc)) {
        // A class stays registered after the test that made it, so a repeat from the next test is
        // accepted; another error fails the test.
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    }
}

// Takes edges and passes on a size: {10, 20, 110, 70} becomes a window at 10,20 that is 100 wide
// and 50 high.
HWND CreateRecorded(const wchar_t* cls, DWORD style, RECT r, HWND parent, DWORD exStyle, HMENU menu) {
    return CreateWindowExW(exStyle, cls, L"", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           parent, menu, nullptr, nullptr);
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        // Tested before the time-out, so a condition met by the last messages still counts.
        if (done()) return true;
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) return false;
        // Sleeps 20 ms at most, because done() may depend on another thread that puts nothing in
        // this queue.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

void Drain() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        // a paint request stays until the window is validated, as on Windows
        if (m.message == WM_PAINT) DispatchMessageW(&m);
    }
}

namespace {
BOOL CollectWindow(HWND h, LPARAM p) {
    reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
    return TRUE;
}
} // namespace

void HeadlessTest::SetUp() {
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
    Log().Clear();
}

void HeadlessTest::TearDown() {
    std::vector<HWND> mine;
    EnumThreadWindows(GetCurrentThreadId(), CollectWindow, reinterpret_cast<LPARAM>(&mine));
    HWND after = nullptr;
    // Adds the message-only windows. This search meets windows of other threads too, hence the
    // check of the thread id; `after` moves on past each window found, or the loop would not end.
    while (HWND h = FindWindowExW(HWND_MESSAGE, after, nullptr, nullptr)) {
        if (GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId()) mine.push_back(h);
        after = h;
    }
    // Destroyed only after both searches, so the lists are not changed while they are walked.
    for (HWND h : mine)
        DestroyWindow(h);
    ReleaseCapture();
    vek::user::UseManualClock(false);
    Drain();
    // Handlers and log are cleared last, since destroying windows and draining can still run
    // RecordingProc and add entries.
    ClearHandlers();
    Log().Clear();
}

Peer StartPeer(const std::vector<std::string>& args) {
    Peer p;
    char exe[4096];
    // readlink writes no closing null, so one byte is kept free for it.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return p;
    exe[n] = 0;
    std::string path(exe);
    // The peer program must lie beside the test program: "/b/user_tests" leads to "/b/user_peer".
    path = path.substr(0, path.rfind('/')) + "/user_peer";
    int fds[2];
    // Both ends close on exec, so the peer keeps just the copy at descriptor 1. The parent closes
    // its own write end below whether or not the spawn worked; while that stayed open, read would
    // never report the end of the output.
    if (::pipe2(fds, O_CLOEXEC) != 0) return p;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    // Holds pointers into the strings of `all`, which must not change from here until the spawn.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
        p.pid = pid;
        p.out = fds[0];
    } else {
        ::close(fds[0]);
    }
    ::close(fds[1]);
    posix_spawn_file_actions_destroy(&fa);
    return p;
}

std::optional<std::string> WaitForLine(Peer& peer, const std::string& prefix, DWORD timeoutMs) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Each pass scans the whole text again and removes nothing, so lines may be awaited in
        // another order than they came. A last line without its newline is left for a later pass.
        size_t pos = 0;
        while (pos < peer.text.size()) {
            size_t end = peer.text.find('\n', pos);
            if (end == std::string::npos) break;
            std::string line = peer.text.substr(pos, end - pos);
            if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
            pos = end + 1;
        }
        auto spent = std::chrono::steady_clock::now() - start;
        // Checked after the scan, so that output read just before the peer closed its end is still
        // searched.
        if (spent > std::chrono::milliseconds(vektest::ScaledWaitMs(static_cast<int>(timeoutMs))) || peer.out < 0)
            return std::nullopt;
        // keep this thread's windows served while the peer talks to them
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        pollfd pf{peer.out, POLLIN, 0};
        // The short wait of 10 ms brings the loop back to the message queue above.
        if (::poll(&pf, 1, 10) > 0) {
            char buf[512];
            ssize_t n = ::read(peer.out, buf, sizeof buf);
            if (n > 0)
                peer.text.append(buf, static_cast<size_t>(n));
            else if (n == 0) {
                ::close(peer.out);
                peer.out = -1;
            }
        }
    }
}

bool PeerEnded(Peer& peer, int* status) {
    if (peer.pid < 0) return true;
    int st = 0;
    pid_t r = ::waitpid(peer.pid, &st, WNOHANG);
    if (r == peer.pid) {
        // Once reaped, the process id may be reused by the system; -1 keeps a later FinishPeer
        // from waiting on it.
        peer.pid = -1;
        if (status) *status = st;
        return true;
    }
    return false;
}

// Returns the raw status of waitpid, not the exit code: exit code 0 gives 0, but exit code 3 gives
// 768 (3 * 256).
int FinishPeer(Peer& peer, bool kill) {
    if (peer.pid > 0) {
        if (kill) ::kill(peer.pid, SIGKILL);
        int st = 0;
        while (::waitpid(peer.pid, &st, 0) < 0 && errno == EINTR) {
        }
        peer.pid = -1;
        if (peer.out >= 0) {
            ::close(peer.out);
            peer.out = -1;
        }
        return st;
    }
    if (peer.out >= 0) {
        ::close(peer.out);
        peer.out = -1;
    }
    return 0;
}

std::wstring Unique(const std::wstring& base) {
    // The process id separates test runs side by side, the counter separates calls: base "A" in
    // process 50 gives "A_50_1", then "A_50_2".
    static std::atomic<int> n{0};
    return base + L"_" + std::to_wstring(::getpid()) + L"_" + std::to_wstring(++n);
}

} // namespace usertest
