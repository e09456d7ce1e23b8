// The service protocol's TCP client: direct connections, whole-block sends and
// receives with time-outs, and the SOCKS steps mapped onto the socket codes.

#include "filters/ynf/YBaseSock.h"
#include "filters/ynf/YnfCommon.h"
#include "tests/common/TestWaitScale.h"

#include "tests/filters/ynf/YnfTestSupport.h"
#include "tests/platform/net/TestServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using nettest::SocksProxy;
using nettest::SocksScript;
using nettest::TcpServer;

// A target that greets with "HELLO" and then echoes.
void GreetAndEcho(int fd) {
    nettest::WriteAll(fd, "HELLO", 5);
    char buffer[4096];
    // The echo runs until the client closes (0), the receive fails (negative) or a write back
    // fails; returning ends this connection's handler.
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0 || !nettest::WriteAll(fd, buffer, size_t(n))) return;
    }
}

TEST(ServiceSocket, ConnectsSendsAndReceivesWholeBlocks) {
    TcpServer target(GreetAndEcho);
    vek::ynf::YBaseSock sock;
    ASSERT_TRUE(sock.Connect("127.0.0.1", target.port()));
    EXPECT_EQ(sock.SocketError(), 0);
    // Five bytes with no terminator, so the comparison must give the length to std::string instead
    // of reading a C string.
    char greeting[5];
    ASSERT_EQ(sock.Receive(greeting, 5), 5);
    EXPECT_EQ(std::string(greeting, 5), "HELLO");
    const std::string block = nettest::Pattern(100000, 3); // several send pieces
    // Nothing is read until Send returns, while the target already echoes in pieces of up to 4096
    // bytes. The echo has to wait in the socket buffers meanwhile, so a much larger block could
    // leave both sides blocked in their sends.
    ASSERT_EQ(sock.Send(block.data(), int(block.size())), int(block.size()));
    std::string back(block.size(), '\0');
    ASSERT_EQ(sock.Receive(back.data(), int(back.size())), int(back.size()));
    EXPECT_EQ(back, block);
    sock.Close();
    EXPECT_FALSE(sock.IsOpen());
    // After Close a receive reports 0 bytes, not a negative error.
    EXPECT_EQ(sock.Receive(back.data(), 1), 0) << "closed";
}

TEST(ServiceSocket, ShortAnswersEndAtTheTimeoutOrTheClose) {
    // A peer that sends 3 of the 10 bytes asked for, then stays silent; and one that closes.
    TcpServer silent([](int fd) {
        nettest::WriteAll(fd, "abc", 3);
        char scratch[16];
        // Blocking here keeps the connection open without sending more, so the client's Receive
        // can end only by its time-out; the loop ends when the client's side goes away.
        while (::recv(fd, scratch, sizeof scratch, 0) > 0) {
        }
    });
    TcpServer closing([](int fd) { nettest::WriteAll(fd, "abc", 3); });
    for (TcpServer* server : {&silent, &closing}) {
        vek::ynf::YBaseSock sock;
        // Long enough for the peer's thread to send on a slow run.
        sock.SetTimeouts(vektest::ScaledWaitMs(300), vektest::ScaledWaitMs(300));
        ASSERT_TRUE(sock.Connect("127.0.0.1", server->port()));
        char buffer[10];
        // Both endings give the count that did arrive, 3 of 10, so a caller that needs a whole
        // block must compare the result with the size it asked for.
        EXPECT_EQ(sock.Receive(buffer, 10), 3);
    }
}

TEST(ServiceSocket, ConnectionFailures) {
    vek::ynf::YBaseSock sock;
    EXPECT_FALSE(sock.Connect("127.0.0.1", nettest::FreePort()));
    EXPECT_EQ(sock.SocketError(), vek::ynf::kSockConnect);
    EXPECT_FALSE(sock.Connect("no-such-host.invalid", 80));
    // Read directly after the failed Connect, because a later socket call may replace the last
    // error. The .invalid domain is reserved and never resolves.
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_FALSE(sock.ConnectAddress(nullptr, 0));
}

TEST(ServiceSocket, SocksOutcomesMapOntoTheSocketCodes) {
    TcpServer target(GreetAndEcho);
    // The script sets how the proxy behaves, type and authenticate how the client is configured.
    // Type 1 goes with version 4 and type 2 with version 5; they are separate numberings.
    struct Case {
        const char* name;
        SocksScript script;
        int type;
        bool authenticate;
        int code; // 0: connected
    };
    auto script = [](int version, unsigned char method, unsigned char reply) {
        SocksScript s;
        s.version = version;
        s.method = method;
        s.replyCode = reply;
        s.user = "u";
        s.password = "secret";
        return s;
    };
    // Success is reply 90 for SOCKS 4 but 0 for SOCKS 5. In the last row the proxy picks method 2
    // while authenticate is false, so the connection must end with kSockProxyAuthMissing although
    // a user and password were set.
    const Case cases[] = {
        {"SOCKS 4 granted", script(4, 0, 90), 1, false, 0},
        {"SOCKS 4 rejected", script(4, 0, 91), 1, false, vek::ynf::kSockProxyReply},
        {"SOCKS 5 without authentication", script(5, 0, 0), 2, false, 0},
        {"SOCKS 5 connect refused", script(5, 0, 5), 2, false, vek::ynf::kSockProxyReply},
        {"SOCKS 5 no acceptable method", script(5, 0xFF, 0), 2, false, vek::ynf::kSockProxyNoMethod},
        {"SOCKS 5 GSSAPI", script(5, 1, 0), 2, false, vek::ynf::kSockProxyBadMethod},
        {"SOCKS 5 user and password", script(5, 2, 0), 2, true, 0},
        {"SOCKS 5 wants credentials, none configured", script(5, 2, 0), 2, false, vek::ynf::kSockProxyAuthMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocksProxy proxy(c.script);
        vek::ynf::YBaseSock sock;
        // The credentials are passed in every row, so authenticate alone decides whether they may
        // be sent; without that the search for "secret" below would prove nothing.
        sock.SetProxy(c.type, "127.0.0.1", proxy.port(), "u", "secret", c.authenticate);
        EXPECT_EQ(bool(sock.Connect("127.0.0.1", target.port())), c.code == 0);
        EXPECT_EQ(sock.SocketError(), c.code);
        // The greeting comes from the target through the proxy. Reading exactly "HELLO" shows that
        // the handshake left none of its own bytes in the stream.
        if (c.code == 0) {
            char greeting[5];
            ASSERT_EQ(sock.Receive(greeting, 5), 5);
            EXPECT_EQ(std::string(greeting, 5), "HELLO");
        }
        const auto handshakes = proxy.Handshakes();
        ASSERT_FALSE(handshakes.empty());
        if (!c.authenticate) { EXPECT_EQ(handshakes[0].find("secret"), std::string::npos) << "no credentials sent"; }
    }
    // Rejected credentials.
    SocksScript picky = script(5, 2, 0);
    // Only the password differs from the successful row: the proxy expects "other" and is sent
    // "secret".
    picky.password = "other";
    SocksProxy proxy(picky);
    vek::ynf::YBaseSock sock;
    sock.SetProxy(2, "127.0.0.1", proxy.port(), "u", "secret", 1);
    EXPECT_FALSE(sock.Connect("127.0.0.1", target.port()));
    EXPECT_EQ(sock.SocketError(), vek::ynf::kSockProxyAuthRejected);
    // Nobody at the proxy's address.
    sock.SetProxy(2, "127.0.0.1", nettest::FreePort(), nullptr, nullptr, 0);
    // The same socket is used again after a failure, so each Connect has to replace the code of
    // the one before.
    EXPECT_FALSE(sock.Connect("127.0.0.1", target.port()));
    EXPECT_EQ(sock.SocketError(), vek::ynf::kSockProxyConnect);
    // An unknown proxy type fails without a code.
    sock.SetProxy(7, "127.0.0.1", proxy.port(), nullptr, nullptr, 0);
    EXPECT_FALSE(sock.Connect("127.0.0.1", target.port()));
    // The code is back to 0 from kSockProxyConnect. Since 0 also stands for success, callers must
    // test Connect's result and not the code alone.
    EXPECT_EQ(sock.SocketError(), 0);
}

TEST(ServiceSocket, RealSocks5HopThroughDante) {
    const std::string dante = "/usr/sbin/danted";
    if (access(dante.c_str(), X_OK) != 0) GTEST_SKIP() << "dante-server is not installed";
    TcpServer target(GreetAndEcho);
    const std::string dir = ynftest::TempDir();
    const int port = nettest::FreePort();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the server starts and reads it. Both methods are none, matching the client
    // below, which offers no credentials.
    std::ofstream(dir + "/danted.conf") << "logoutput: stderr\ninternal: 127.0.0.1 port = " << port
                                        << "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                                           "user.privileged: root\nuser.unprivileged: nobody\n"
                                           "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                           "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n";
    nettest::ChildProcess server;
    ASSERT_TRUE(server.Start({dante, "-f", dir + "/danted.conf", "-p", dir + "/danted.pid"}, dir + "/danted.log"));
    if (!nettest::WaitForPort(port)) GTEST_SKIP() << "dante did not start (see " << dir << "/danted.log)";
    vek::ynf::YBaseSock sock;
    sock.SetProxy(2, "127.0.0.1", port, nullptr, nullptr, 0);
    ASSERT_TRUE(sock.Connect("127.0.0.1", target.port())) << sock.SocketError();
    char greeting[5];
    ASSERT_EQ(sock.Receive(greeting, 5), 5);
    EXPECT_EQ(std::string(greeting, 5), "HELLO");
    // The greeting tested only the way from the target to the client; the echoed "ping" tests both
    // directions through the proxy.
    ASSERT_EQ(sock.Send("ping", 4), 4);
    char echo[4];
    ASSERT_EQ(sock.Receive(echo, 4), 4);
    EXPECT_EQ(std::string(echo, 4), "ping");
}

TEST(ServiceSocket, ProxyFieldsMustFitAndThePasswordStaysInside) {
    vek::ynf::YBaseSock sock;
    sock.SetProxy(2, std::string(63, 'h').c_str(), 1080, "user", "pw", 1);
    EXPECT_STREQ(sock.ProxyUser(), "user");
    EXPECT_TRUE(sock.HasProxyPassword());
    // 64 characters plus the terminator need 65. The name is dropped whole, neither cut short nor
    // left as the earlier "user", and the null password clears "pw".
    sock.SetProxy(2, "h", 1080, std::string(64, 'u').c_str(), nullptr, 1);
    EXPECT_STREQ(sock.ProxyUser(), "") << "a user name without room for its terminator";
    EXPECT_FALSE(sock.HasProxyPassword());
}

} // namespace
