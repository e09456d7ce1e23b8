/*
 * Checks that formatted trace lines reach a window of class RECV_CLASS titled RECV as WM_COPYDATA
 * messages, and that tracing costs little when there is none. A Viewer creates the window on the
 * test thread; its window procedure appends each message to the list behind Lines, which the tests
 * then inspect. That list is shared by the whole program and has no lock: it is cleared before use
 * and touched only from the test thread, where sent messages are handled.
 */
#include "common/DebugTrace.h"

#include "platform/user/RuntimeDir.h"
#include "platform/user/WinUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Received {
    ULONG_PTR id;
    DWORD size;
    std::string bytes;
};

std::vector<Received>& Lines() {
    static std::vector<Received> lines;
    return lines;
}

LRESULT ViewerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // lpData is valid only while the message is handled, so the bytes are copied; passing the
        // length keeps the terminator in the string.
        Lines().push_back(
            {data->dwData, data->cbData, std::string(static_cast<const char*>(data->lpData), data->cbData)});
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A viewer window of class "RECV_CLASS" on the test thread.
class Viewer {
public:
    explicit Viewer(const wchar_t* title) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &ViewerProc;
        wc.lpszClassName = L"RECV_CLASS";
        // The class stays registered after its window is gone, so the result for a later Viewer is
        // not checked.
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, L"RECV_CLASS", title, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        Lines().clear();
    }
    ~Viewer() {
        if (hwnd) DestroyWindow(hwnd);
    }
    HWND hwnd;
};

TEST(DebugTrace, NothingHappensWithoutAViewer) {
    Lines().clear();
    Yul::TraceToReceiver(L"%d %s", 1, L"x");
    Yul::TraceToReceiverA("%d %s", 1, "x");
    EXPECT_TRUE(Lines().empty());
    Viewer other(L"Not the viewer");
    ASSERT_NE(other.hwnd, nullptr);
    Yul::TraceToReceiver(L"%d", 1);
    EXPECT_TRUE(Lines().empty());
}

TEST(DebugTrace, LinesArriveAsCopiedDataWithTheirTerminator) {
    Viewer viewer(L"RECV");
    ASSERT_NE(viewer.hwnd, nullptr);
    Yul::TraceToReceiver(L"open %s: %d", L"a.avi", 42);
    Yul::TraceToReceiverA("narrow %s %u", "text", 7u);
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_EQ(Lines()[0].id, 0u);
    EXPECT_EQ(Lines()[0].size, 15u); // 14 characters and the terminator
    // The explicit length keeps the final zero, which std::string would otherwise take as the end
    // of the literal.
    EXPECT_EQ(Lines()[0].bytes, std::string("open a.avi: 42\0", 15));
    EXPECT_EQ(Lines()[1].bytes, std::string("narrow text 7\0", 14));
}

TEST(DebugTrace, LongLinesAreCut) {
    Viewer viewer(L"RECV");
    const std::wstring wide(5000, L'w');
    Yul::TraceToReceiver(L"%s", wide);
    const std::string narrow(5000, 'n');
    Yul::TraceToReceiverA("%s", narrow);
    ASSERT_EQ(Lines().size(), 2u);
    // 4096 bytes hold 4095 characters and the terminator, so the cut leaves a complete string.
    EXPECT_EQ(Lines()[0].size, 4096u);
    EXPECT_EQ(Lines()[0].bytes.back(), '\0');
    EXPECT_EQ(Lines()[0].bytes.find('\0'), 4095u);
    EXPECT_EQ(Lines()[1].size, 4096u);
    // An empty line converts to nothing and is not sent.
    Yul::TraceToReceiver(L"%s", L"");
    EXPECT_EQ(Lines().size(), 2u);
}

TEST(DebugTrace, AnotherThreadWaitsUntilTheViewerHandledTheLine) {
    Viewer viewer(L"RECV");
    std::atomic<bool> sent{false};
    std::thread tracer([&] {
        Yul::TraceToReceiver(L"from %s", L"worker");
        sent = true;
    });
    // The send is serviced while the viewer's thread pumps its messages.
    MSG msg;
    // PeekMessageW runs a pending sent message inside the call, even when it returns nothing to
    // dispatch. The 2000 rounds bound the pumping if the send does not finish.
    for (int i = 0; i < 2000 && !sent; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    tracer.join();
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].bytes, std::string("from worker\0", 12));
}

// Another player process that takes the connection but never answers (one
// that is stopped, or whose window server is stuck): with no viewer anywhere,
// tracing asks the other processes on a thread of its own, and no tracing
// thread waits for that one's time-out (before, each line waited three
// seconds for each such process).
TEST(DebugTrace, AProcessThatDoesNotAnswerHoldsUpNoTracingThread) {
    char sleep[] = "/bin/sleep", seconds[] = "30";
    char* argv[] = {sleep, seconds, nullptr};
    pid_t peer = 0;
    ASSERT_EQ(posix_spawn(&peer, sleep, nullptr, nullptr, argv, environ), 0);
    // The socket name carries the pid of the sleeping child, so the test can listen in the place
    // of a living process.
    const std::string path = vek::user::detail::RuntimeDir() + "/wnd-" + std::to_string(peer) + ".sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes connections into this queue without an accept, so callers connect and
    // then get no answer.
    ASSERT_EQ(::listen(listener, 16), 0);

    Lines().clear();
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        Yul::TraceToReceiver(L"line %d", i);
        Yul::TraceToReceiverA("line %d", i);
    }
    const bool present = Yul::TraceReceiverPresent();
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_FALSE(present);
    EXPECT_TRUE(Lines().empty());
    // At three seconds a line, ten lines would take 30 seconds; the limit also covers the presence
    // query.
    EXPECT_LE(took, std::chrono::seconds(1));

    ::close(listener);
    ::unlink(path.c_str());
    ::kill(peer, SIGKILL);
    ::waitpid(peer, nullptr, 0);
}

} // namespace
