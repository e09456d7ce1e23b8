// WSAAsyncSelect: notifications arrive as window messages through the owner
// thread's message loop, in the order the events happened.

#include "TestServer.h"

#include "platform/net/WinSock.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

using namespace nettest;

namespace {

constexpr UINT kSocketMessage = WM_USER + 1;

// One notification, unpacked from the message parameters.
struct Event {
    SOCKET socket;
    int event;
    int error;
};

// The window procedure is a plain function with no way to reach the fixture, so it goes through
// these pointers. They are set only while a test runs, and null means that nobody is listening.
std::vector<Event>* g_events = nullptr;
std::function<void(const Event&)>* g_onEvent = nullptr;

// wParam carries the socket, and lParam carries the event in its low word and the error in its
// high word.
LRESULT SocketWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kSocketMessage) {
        Event e{SOCKET(wParam), WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam)};
        // Recorded before the callback runs, so that Count and Kinds already include the event
        // being handled.
        if (g_events) g_events->push_back(e);
        if (g_onEvent && *g_onEvent) (*g_onEvent)(e);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class AsyncSelect : public ::testing::Test {
protected:
    void SetUp() override {
        // Chosen before any window is made, so the tests need no display.
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        WNDCLASSW wc{};
        wc.lpfnWndProc = SocketWindowProc;
        wc.lpszClassName = L"NetTestSocketWindow";
        // The result is not checked, since an earlier test may have registered the class already.
        // What counts is that the window can be created.
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, L"NetTestSocketWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
        g_events = &events_;
        g_onEvent = &onEvent_;
    }
    void TearDown() override {
        // Cleared first: the callback usually captures locals of the test body, which are gone by
        // now, and a late message must not reach it.
        g_events = nullptr;
        g_onEvent = nullptr;
        WSACleanup();
        if (window_) DestroyWindow(window_);
        MSG m;
        // Takes out leftover messages without dispatching them, so that the next test starts with
        // an empty queue.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // Runs this thread's message loop until done() holds (false after a generous bound).
    bool PumpUntil(const std::function<bool()>& done, int boundMs = 15000) {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&m);
            // Asked after the queue has been emptied and before the clock is read, so events that
            // arrive at the last moment still count as success.
            if (done()) return true;
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(boundMs)) return false;
            // Wakes for a message or after 20 ms at the latest. The short limit matters for
            // conditions that change without a message, such as the passing of time in Settle.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }
    // Messages already posted are delivered too.
    void Settle(int ms = 200) {
        // The condition is nothing but a deadline, so messages are handled for the whole time.
        // Tests use this to show that no further event arrives.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }
    std::vector<int> Kinds() const {
        std::vector<int> kinds;
        for (const Event& e : events_)
            kinds.push_back(e.event);
        return kinds;
    }
    size_t Count(int event) const {
        size_t n = 0;
        for (const Event& e : events_)
            n += e.event == event;
        return n;
    }

    HWND window_ = nullptr;
    std::vector<Event> events_;
    std::function<void(const Event&)> onEvent_;
};

sockaddr_in Loopback(int port) {
    // Port 0 asks the system for a free port when binding.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    return a;
}

// The live-command client's way: select, then start a non-blocking connect.
SOCKET StartConnect(HWND window, int port, long events) {
    SOCKET s = vek::net::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Selecting comes first, so the outcome of the connect cannot slip by unreported. It also
    // makes the socket non-blocking, which is why WSAEWOULDBLOCK below means a connect in progress
    // and not a failure.
    if (WSAAsyncSelect(s, window, kSocketMessage, events) != 0) return INVALID_SOCKET;
    sockaddr_in a = Loopback(port);
    const int r = vek::net::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    if (r != 0 && WSAGetLastError() != WSAEWOULDBLOCK) return INVALID_SOCKET;
    return s;
}

TEST_F(AsyncSelect, ConnectReadCloseInOrder) {
    // The pause between the writes gives the client a chance to see two separate reads. The test
    // then relies on the connection closing after the handler returns.
    TcpServer server([](int fd) {
        WriteAll(fd, "hello", 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        WriteAll(fd, " world", 6);
    });
    std::string received;
    bool closed = false;
    SOCKET s = StartConnect(window_, server.port(), FD_READ | FD_CONNECT | FD_CLOSE);
    ASSERT_NE(s, INVALID_SOCKET) << WSAGetLastError();
    onEvent_ = [&](const Event& e) {
        EXPECT_EQ(e.socket, s);
        if (e.event == FD_READ) {
            char buffer[64];
            // One recv for each FD_READ: the call also re-enables the notification, so data that
            // is left over or comes later brings another event.
            const int n = vek::net::recv(s, buffer, sizeof(buffer), 0);
            if (n > 0) received.append(buffer, size_t(n));
        }
        if (e.event == FD_CLOSE) {
            closed = true;
            closesocket(s);
        }
    };
    ASSERT_TRUE(PumpUntil([&] { return closed; }));
    // Gives a repeated or late event time to arrive before the counts are checked.
    Settle();
    EXPECT_EQ(received, "hello world");
    const std::vector<int> kinds = Kinds();
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds.front(), FD_CONNECT);
    EXPECT_EQ(events_.front().error, 0);
    EXPECT_EQ(kinds.back(), FD_CLOSE);
    EXPECT_EQ(events_.back().error, 0);
    EXPECT_EQ(Count(FD_CONNECT), 1u);
    EXPECT_EQ(Count(FD_CLOSE), 1u);
    // Leaves out the first and last entries, already checked as connect and close. With four
    // events it looks at indices 1 and 2.
    for (size_t i = 1; i + 1 < kinds.size(); ++i)
        EXPECT_EQ(kinds[i], FD_READ);
    EXPECT_EQ(Count(FD_WRITE), 0u) << "not selected";
}

TEST_F(AsyncSelect, RefusedConnectionIsReportedByConnectEvent) {
    // Nobody listens on this port. The connect is only started here, so the refusal comes later as
    // the error of an FD_CONNECT.
    SOCKET s = StartConnect(window_, FreePort(), FD_READ | FD_CONNECT | FD_CLOSE);
    ASSERT_NE(s, INVALID_SOCKET) << "the failure arrives as a message";
    ASSERT_TRUE(PumpUntil([&] { return !events_.empty(); }));
    Settle();
    // A failed connect is reported once, with no FD_CLOSE after it although that was selected.
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].event, FD_CONNECT);
    EXPECT_EQ(events_[0].error, WSAECONNREFUSED);
    closesocket(s);
}

// A framed message (12-byte header with the body length) read only when whole:
// peeking a partial message must not make the notifications spin.
TEST_F(AsyncSelect, PeekedPartialMessageWaitsForTheRest) {
    // Set by the test and polled by the server's handler, hence atomic.
    std::atomic<bool> sendRest{false};
    const std::string body(200, 'b');
    TcpServer server([&](int fd) {
        // The header is four digits of type and eight of length, so the message is 12 + 200 = 212
        // bytes. The first write sends 112 of them: the header and half the body.
        const std::string message = "0001"
                                    "00000200" +
                                    body;
        WriteAll(fd, message.data(), 112);
        while (!sendRest)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        WriteAll(fd, message.data() + 112, message.size() - 112);
        // Waits for the client to close, so that the server does not end the connection while the
        // test still counts events.
        char c;
        ReadExactly(fd, &c, 1, 30000);
    });
    std::string complete;
    int partialPeeks = 0;
    SOCKET s = StartConnect(window_, server.port(), FD_READ | FD_CONNECT | FD_CLOSE);
    ASSERT_NE(s, INVALID_SOCKET);
    onEvent_ = [&](const Event& e) {
        if (e.event != FD_READ) return;
        char header[12];
        // Peeking leaves the bytes queued, so giving up here loses nothing. An error is negative
        // and also takes this way out.
        if (vek::net::recv(s, header, 12, MSG_PEEK) < 12) return;
        // atoi reads decimal, so the leading zeros of "00000200" do no harm: the length is 200 and
        // size becomes 212.
        const int size = 12 + std::atoi(std::string(header + 4, 8).c_str());
        std::string buffer(size_t(size), '\0');
        if (vek::net::recv(s, buffer.data(), size, MSG_PEEK) < size) {
            ++partialPeeks;
            return; // the rest comes with a later FD_READ
        }
        // The whole message is there, so it is now read without MSG_PEEK and leaves the queue. A
        // failed ASSERT ends only this callback, not the test.
        ASSERT_EQ(vek::net::recv(s, buffer.data(), size, 0), size);
        complete = buffer;
    };
    ASSERT_TRUE(PumpUntil([&] { return partialPeeks > 0; }));
    Settle(300);
    // The 112 bytes stay unread during the wait. Notifications that followed the mere presence of
    // data would pile up far beyond three.
    EXPECT_LE(Count(FD_READ), 3u) << "FD_READ keeps coming while nothing new arrives";
    sendRest = true;
    ASSERT_TRUE(PumpUntil([&] { return !complete.empty(); }));
    EXPECT_EQ(complete, "000100000200" + body);
    closesocket(s);
}

TEST_F(AsyncSelect, WriteEventAfterConnectAndAfterWouldBlock) {
    // Until this is set the server reads nothing, which lets the buffers on both sides fill up.
    std::atomic<bool> drain{false};
    std::atomic<size_t> drained{0};
    TcpServer server([&](int fd) {
        while (!drain)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        char buffer[65536];
        for (;;) {
            ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0) return;
            drained += size_t(n);
        }
    });
    SOCKET s = StartConnect(window_, server.port(), FD_WRITE | FD_CONNECT | FD_CLOSE);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_TRUE(PumpUntil([&] { return Count(FD_WRITE) == 1; }));
    EXPECT_EQ(Kinds().front(), FD_CONNECT);
    // Fill the buffers until the socket would block.
    const std::string chunk(65536, 'x');
    size_t sent = 0;
    int guard = 0;
    for (;; ++guard) {
        // Bounds the loop, so a send that never reports a full buffer fails the test instead of
        // running on.
        ASSERT_LT(guard, 100000);
        const int n = vek::net::send(s, chunk.data(), int(chunk.size()), 0);
        // The refused send is what arms the next FD_WRITE; it is due once there is room again.
        if (n == SOCKET_ERROR) {
            ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
            break;
        }
        sent += size_t(n);
    }
    Settle(100);
    EXPECT_EQ(Count(FD_WRITE), 1u) << "no room yet";
    drain = true;
    ASSERT_TRUE(PumpUntil([&] { return Count(FD_WRITE) == 2; }));
    EXPECT_GT(sent, 0u);
    closesocket(s);
}

TEST_F(AsyncSelect, AcceptEventsAndInheritedSelection) {
    SOCKET listener = vek::net::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = Loopback(0);
    ASSERT_EQ(vek::net::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(vek::net::listen(listener, 4), 0);
    int length = sizeof(a);
    // Port 0 was bound, so this puts the port really chosen into a, which the client then connects
    // to.
    vek::net::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    // FD_READ and FD_CLOSE mean nothing for the listener itself. They are selected for the
    // accepted socket to take over.
    ASSERT_EQ(WSAAsyncSelect(listener, window_, kSocketMessage, FD_ACCEPT | FD_READ | FD_CLOSE), 0);
    SOCKET accepted = INVALID_SOCKET;
    onEvent_ = [&](const Event& e) {
        if (e.event == FD_ACCEPT) accepted = vek::net::accept(listener, nullptr, nullptr);
    };
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The backlog completes this blocking connect before anything is accepted, so one thread can
    // play both sides.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_TRUE(PumpUntil([&] { return accepted != INVALID_SOCKET; }));
    WriteAll(client, "ping", 4);
    ::close(client);
    ASSERT_TRUE(PumpUntil([&] { return Count(FD_CLOSE) == 1; }));
    bool sawRead = false;
    for (const Event& e : events_)
        sawRead |= e.event == FD_READ && e.socket == accepted;
    EXPECT_TRUE(sawRead) << "the accepted socket inherits the selection";
    // The close must name the accepted socket, not the listener the selection came from.
    EXPECT_EQ(events_.back().socket, accepted);
    closesocket(accepted);
    closesocket(listener);
}

TEST_F(AsyncSelect, SelectionNeedsAWindowAndCanBeCancelled) {
    SOCKET s = vek::net::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The handle belongs to no window. The next call swaps the faults, a good window with a bad
    // socket, and must give a different error.
    EXPECT_EQ(WSAAsyncSelect(s, reinterpret_cast<HWND>(0x7777), kSocketMessage, FD_READ), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(WSAAsyncSelect(INVALID_SOCKET, window_, kSocketMessage, FD_READ), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);

    TcpServer server([](int fd) { WriteAll(fd, "data", 4); });
    ASSERT_EQ(WSAAsyncSelect(s, window_, kSocketMessage, FD_READ | FD_CONNECT | FD_CLOSE), 0);
    u_long blocking = 0;
    EXPECT_EQ(ioctlsocket(s, FIONBIO, &blocking), SOCKET_ERROR) << "a selected socket stays non-blocking";
    // An event mask of zero cancels the selection. It is done before the connect, so none of the
    // connect, read or close events may be reported.
    EXPECT_EQ(WSAAsyncSelect(s, window_, kSocketMessage, 0), 0);
    sockaddr_in a = Loopback(server.port());
    vek::net::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    // Nothing is expected, so there is no condition to wait for, only a span of time in which an
    // event would have shown up.
    Settle(300);
    EXPECT_TRUE(events_.empty()) << "cancelled";
    closesocket(s);
}

} // namespace
