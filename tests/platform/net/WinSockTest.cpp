// WinSock over POSIX sockets: blocking and non-blocking calls, error codes,
// time-outs, closing from another thread, name look-ups on loopback.

#include "TestServer.h"

#include "platform/net/WinSock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

using namespace nettest;

namespace {

// Drives the vek::net socket calls over loopback and checks their results along with the code
// WSAGetLastError gives after a failure. The fixture pairs one WSAStartup with one WSACleanup
// around each TEST_F, since the library counts start-ups. Where a test needs a peer, a TcpServer
// runs a handler on the plain descriptor at the far end, and that handler decides what the client
// meets: an echo, silence, a few bytes or a reset.
class WinSock : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override { WSACleanup(); }
};

// Takes the port in host order. inet_addr already gives network order, so only the port is
// converted.
sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    return a;
}

// The caller owns the returned socket. When the connection fails, the socket is closed here and
// INVALID_SOCKET comes back.
SOCKET Connected(int port) {
    SOCKET s = vek::net::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = Loopback(port);
    if (vek::net::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Sends back whatever arrives, in whatever pieces it arrives. It returns when the client closes
// (recv gives 0), on a receive error or on a failed write, and leaves the descriptor open.
void Echo(int fd) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0 || !WriteAll(fd, buffer, size_t(n))) return;
    }
}

// A plain TEST, because the fixture's start-up would hide the uninitialised state. It needs a
// start-up count of zero on entry, so earlier tests in the process must have balanced theirs.
TEST(WinSockStartup, VersionsAndUninitialisedCalls) {
    EXPECT_EQ(vek::net::socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(vek::net::gethostbyname("localhost"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

    WSADATA data;
    // MAKEWORD puts the major version in the low byte: 0.5 is refused, 1.0 is granted as asked and
    // 3.0 is lowered to 2.2. Only the two granted calls count as start-ups, which the two cleanups
    // further down rely on.
    EXPECT_EQ(WSAStartup(MAKEWORD(0, 5), &data), WSAVERNOTSUPPORTED);
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 0), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 0));
    EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
    ASSERT_EQ(WSAStartup(MAKEWORD(3, 0), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);

    // The last cleanup closes the process's sockets.
    SOCKET s = vek::net::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_NE(vek::net::socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET) << "one start-up is left";
    EXPECT_EQ(WSACleanup(), 0);
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    WSACleanup();
}

TEST_F(WinSock, BlockingExchangePeekAndAddresses) {
    TcpServer server(Echo);
    SOCKET s = Connected(server.port());
    ASSERT_NE(s, INVALID_SOCKET) << WSAGetLastError();
    EXPECT_EQ(vek::net::send(s, "hello world", 11, 0), 11);
    char buffer[32] = {};
    // MSG_WAITALL makes the count exact even if TCP hands the echo over in pieces.
    EXPECT_EQ(vek::net::recv(s, buffer, 5, MSG_PEEK | MSG_WAITALL), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(vek::net::recv(s, buffer, 11, MSG_WAITALL), 11) << "the peek left the bytes queued";
    EXPECT_EQ(std::string(buffer, 11), "hello world");

    sockaddr_in peer{};
    int length = sizeof(peer);
    ASSERT_EQ(vek::net::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length), 0);
    EXPECT_EQ(ntohs(peer.sin_port), server.port());
    EXPECT_EQ(length, int(sizeof(peer)));
    sockaddr_in self{};
    length = sizeof(self);
    ASSERT_EQ(vek::net::getsockname(s, reinterpret_cast<sockaddr*>(&self), &length), 0);
    EXPECT_EQ(self.sin_addr.s_addr, inet_addr("127.0.0.1"));

    int size = 0;
    length = sizeof(size);
    EXPECT_EQ(vek::net::getsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&size), &length), 0);
    EXPECT_GT(size, 0);
    const BOOL noDelay = TRUE;
    EXPECT_EQ(vek::net::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                                   sizeof(noDelay)),
              0);
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(vek::net::send(s, "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(WinSock, ReceiveTimeoutTakesMilliseconds) {
    // The handler waits for a byte the client never sends. That keeps the connection open and
    // silent, so recv can end by its time-out and not by an orderly end of 0.
    TcpServer server([](int fd) {
        char c;
        ReadExactly(fd, &c, 1, 30000);
    });
    SOCKET s = Connected(server.port());
    ASSERT_NE(s, INVALID_SOCKET);
    // Passed as a DWORD of milliseconds, where POSIX takes a timeval for the same option.
    const DWORD timeout = 200;
    ASSERT_EQ(vek::net::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                                   sizeof(timeout)),
              0);
    DWORD readBack = 0;
    int length = sizeof(readBack);
    ASSERT_EQ(vek::net::getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&readBack), &length),
              0);
    EXPECT_EQ(readBack, 200u);
    EXPECT_EQ(length, 4);
    char buffer[8];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(vek::net::recv(s, buffer, sizeof(buffer), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    // A loose bound that leaves room for slow machines but still catches a wrong unit: 200 taken
    // as seconds would run far past 20.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    closesocket(s);
}

TEST_F(WinSock, CloseFromAnotherThreadEndsABlockedReceive) {
    TcpServer server([](int fd) {
        char c;
        ReadExactly(fd, &c, 1, 30000);
    });
    SOCKET s = Connected(server.port());
    ASSERT_NE(s, INVALID_SOCKET);
    // The error code is fetched inside the lambda because Winsock keeps it per thread.
    auto reader = std::async(std::launch::async, [s] {
        char buffer[8];
        const int n = vek::net::recv(s, buffer, sizeof(buffer), 0);
        return std::pair{n, WSAGetLastError()};
    });
    // Gives the reader time to block in recv before the close. A result this early would mean that
    // recv had not blocked.
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(closesocket(s), 0);
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto [n, error] = reader.get();
    EXPECT_EQ(n, SOCKET_ERROR);
    EXPECT_EQ(error, WSAEINTR);
}

TEST_F(WinSock, NonBlockingCallsWouldBlock) {
    // The first byte from the client triggers the reply. The second read then holds the connection
    // open, so that an empty queue gives WSAEWOULDBLOCK instead of the 0 of a closed peer.
    TcpServer server([](int fd) {
        char c;
        if (!ReadExactly(fd, &c, 1)) return;
        WriteAll(fd, "abc", 3);
        ReadExactly(fd, &c, 1, 30000);
    });
    SOCKET s = vek::net::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    sockaddr_in a = Loopback(server.port());
    // On loopback the connection may be complete at once, so success is accepted as well as
    // WSAEWOULDBLOCK.
    const int r = vek::net::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    if (r != 0) {
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    char buffer[8];
    int n = SOCKET_ERROR;
    // Sends fail until the connection stands, so they are tried for about 2 seconds (200 times 10
    // ms). The length of 1 sends only the "g", the one byte the handler waits for.
    for (int i = 0; i < 200 && n == SOCKET_ERROR; ++i) {
        n = vek::net::send(s, "go", 1, 0);
        if (n == SOCKET_ERROR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(n, 1);
    u_long queued = 0;
    // The three bytes may come in pieces; polling FIONREAD for up to about 5 seconds lets the
    // single recv below take them all.
    for (int i = 0; i < 500 && queued < 3; ++i) {
        ASSERT_EQ(ioctlsocket(s, FIONREAD, &queued), 0);
        if (queued < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(queued, 3u);
    EXPECT_EQ(vek::net::recv(s, buffer, sizeof(buffer), 0), 3);
    EXPECT_EQ(vek::net::recv(s, buffer, sizeof(buffer), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(ioctlsocket(s, 0x12345, &on), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    closesocket(s);
}

TEST_F(WinSock, RefusedConnectionAndPeerThatGoesAway) {
    SOCKET s = vek::net::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in nobody = Loopback(FreePort());
    EXPECT_EQ(vek::net::connect(s, reinterpret_cast<sockaddr*>(&nobody), sizeof(nobody)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    closesocket(s);

    TcpServer server([](int fd) {
        struct linger reset {
            1, 0
        };
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset)); // close with a reset
    });
    s = Connected(server.port());
    ASSERT_NE(s, INVALID_SOCKET);
    char buffer[8];
    const int n = vek::net::recv(s, buffer, sizeof(buffer), 0);
    EXPECT_TRUE(n == 0 || (n == SOCKET_ERROR && WSAGetLastError() == WSAECONNRESET)) << n;
    // Sending into a dead connection reports an error and raises no signal.
    int result = 0;
    // A send can still succeed by filling the local buffer before the reset is noticed, so it is
    // repeated up to 50 times.
    for (int i = 0; i < 50 && result != SOCKET_ERROR; ++i)
        result = vek::net::send(s, "data", 4, 0);
    EXPECT_EQ(result, SOCKET_ERROR);
    // POSIX gives EPIPE for a send once the connection is known to be broken; Winsock callers must
    // get WSAECONNRESET for it.
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    closesocket(s);
}

TEST_F(WinSock, NamesOnThisComputer) {
    // gethostbyname returns storage owned by the library, which a later look-up may overwrite, so
    // each result is checked before the next call.
    hostent* local = vek::net::gethostbyname("localhost");
    ASSERT_NE(local, nullptr) << WSAGetLastError();
    EXPECT_EQ(local->h_addrtype, AF_INET);
    EXPECT_EQ(local->h_length, 4);
    bool loopback = false;
    for (char** a = local->h_addr_list; *a; ++a)
        loopback |= reinterpret_cast<in_addr*>(*a)->s_addr == inet_addr("127.0.0.1");
    EXPECT_TRUE(loopback);
    hostent* dotted = vek::net::gethostbyname("127.0.0.2");
    ASSERT_NE(dotted, nullptr);
    EXPECT_EQ(reinterpret_cast<in_addr*>(dotted->h_addr_list[0])->s_addr, inet_addr("127.0.0.2"));

    char name[256];
    ASSERT_EQ(vek::net::gethostname(name, sizeof(name)), 0);
    char expected[256] = {};
    ::gethostname(expected, sizeof(expected) - 1);
    EXPECT_STREQ(name, expected);
    // The computer's own name gives its network addresses, not loopback, when it has any.
    std::vector<in_addr_t> interfaces;
    ifaddrs* interfaceList = nullptr;
    ASSERT_EQ(::getifaddrs(&interfaceList), 0);
    for (ifaddrs* it = interfaceList; it; it = it->ifa_next)
        if (it->ifa_addr && it->ifa_addr->sa_family == AF_INET && (it->ifa_flags & IFF_UP) &&
            !(it->ifa_flags & IFF_LOOPBACK))
            interfaces.push_back(reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
    ::freeifaddrs(interfaceList);
    hostent* self = vek::net::gethostbyname(name);
    ASSERT_NE(self, nullptr);
    if (!interfaces.empty()) {
        std::vector<in_addr_t> answered;
        for (char** a = self->h_addr_list; *a; ++a)
            answered.push_back(reinterpret_cast<in_addr*>(*a)->s_addr);
        // Compares order and repeats as well, so the look-up must list the addresses as getifaddrs
        // does.
        EXPECT_EQ(answered, interfaces);
    }
    EXPECT_EQ(vek::net::gethostname(name, 1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // Only literal addresses are accepted with this flag, so the failing call below needs no name
    // server.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    ASSERT_EQ(vek::net::getaddrinfo("127.0.0.1", "80", &hints, &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_port), 80);
    vek::net::freeaddrinfo(list);
    EXPECT_EQ(vek::net::getaddrinfo("not-a-number", nullptr, &hints, &list), WSAHOST_NOT_FOUND);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
}

TEST_F(WinSock, ListenAcceptAndShutdown) {
    SOCKET listener = vek::net::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in any = Loopback(0);
    ASSERT_EQ(vek::net::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof(any)), 0);
    ASSERT_EQ(vek::net::listen(listener, 4), 0);
    int length = sizeof(any);
    ASSERT_EQ(vek::net::getsockname(listener, reinterpret_cast<sockaddr*>(&any), &length), 0);
    // Connects before accept is called, on the same thread. This works because the listening
    // socket completes the connection in its queue.
    SOCKET client = Connected(ntohs(any.sin_port));
    ASSERT_NE(client, INVALID_SOCKET);
    sockaddr_in from{};
    length = sizeof(from);
    SOCKET accepted = vek::net::accept(listener, reinterpret_cast<sockaddr*>(&from), &length);
    ASSERT_NE(accepted, INVALID_SOCKET);
    EXPECT_EQ(from.sin_addr.s_addr, inet_addr("127.0.0.1"));
    EXPECT_EQ(vek::net::send(accepted, "bye", 3, 0), 3);
    EXPECT_EQ(vek::net::shutdown(accepted, SD_SEND), 0);
    EXPECT_EQ(vek::net::send(accepted, "more", 4, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
    char buffer[8];
    // Asks for 8 bytes with MSG_WAITALL and gets 3, because the peer's shutdown ends the wait;
    // without it the call would block.
    EXPECT_EQ(vek::net::recv(client, buffer, sizeof(buffer), MSG_WAITALL), 3) << "then the orderly end";
    EXPECT_EQ(vek::net::recv(client, buffer, sizeof(buffer), 0), 0);
    closesocket(accepted);
    closesocket(client);
    closesocket(listener);
}

} // namespace
