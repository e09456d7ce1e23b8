// The SOCKS client: every outcome against a scripted proxy, the stream after
// replies of every address type, and a real dante server when it is installed.

#include "TestServer.h"

#include "platform/net/NetLayer.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace nettest;
using vek::net::SocksResult;
using vek::net::SocksVersion;

namespace {

// Each test pairs a scripted SOCKS proxy, or a real one, with target_, and Run takes the client
// through the proxy to it. The result code tells how the handshake went; the greeting and echo
// tell whether the tunnel carries bytes unchanged in both directions.
class Socks : public ::testing::Test {
protected:
    // Run uses the vek::net socket calls, so startup has to come first; TearDown makes the
    // matching cleanup call.
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 0), &data), 0);
    }
    void TearDown() override { WSACleanup(); }

    // A target that greets first, then echoes: the greeting must come through intact.
    TcpServer target_{[](int fd) {
        // Sent before the client says anything, so these bytes can arrive right behind the proxy's
        // reply. A client that reads past the end of that reply would swallow some of them.
        WriteAll(fd, "HELLO", 5);
        char buffer[1024];
        for (;;) {
            ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0 || !WriteAll(fd, buffer, size_t(n))) return;
        }
    }};

    // Both strings stay empty unless the result is Connected and the full number of bytes arrived.
    struct Outcome {
        SocksResult result;
        std::string greeting; // what the target said first, read through the tunnel
        std::string echo;
    };

    // Makes one connection through `proxy` to target_ and always closes the socket, whatever the
    // result. The timeout covers the SocksConnect call.
    Outcome Run(vek::net::SocksProxy proxy, DWORD timeoutMs = 5000) {
        SOCKET s = vek::net::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        in_addr address{};
        address.s_addr = inet_addr("127.0.0.1");
        Outcome out{
            vek::net::SocksConnect(s, proxy, address, htons(uint16_t(target_.port())), timeoutMs), {}, {}};
        if (out.result == SocksResult::Connected) {
            char buffer[16] = {};
            // TCP may deliver the greeting in pieces, so MSG_WAITALL asks for all 5 bytes. The
            // greeting has to be read before the echo; otherwise the echo would come out as
            // "HELL".
            if (vek::net::recv(s, buffer, 5, MSG_WAITALL) == 5) out.greeting.assign(buffer, 5);
            if (vek::net::send(s, "ping", 4, 0) == 4 && vek::net::recv(s, buffer, 4, MSG_WAITALL) == 4)
                out.echo.assign(buffer, 4);
        }
        closesocket(s);
        return out;
    }

    // Keeps user and password even when `authenticate` is false, so a test can check that the flag
    // decides what is sent.
    static vek::net::SocksProxy Settings(SocksVersion version, int port, bool authenticate = false,
                                         const std::string& user = "", const std::string& password = "") {
        vek::net::SocksProxy p;
        p.version = version;
        p.host = "127.0.0.1";
        p.port = static_cast<unsigned short>(port);
        p.authenticate = authenticate;
        p.user = user;
        p.password = password;
        return p;
    }
};

TEST_F(Socks, Socks5RepliesOfEveryAddressTypeLeaveACleanStream) {
    // Type 1 is IPv4, 3 a name and 4 IPv6, so the replies are 10, 18 and 22 bytes long. A client
    // that assumed 10 would leave the rest in front of "HELLO".
    for (int type : {1, 3, 4}) {
        SCOPED_TRACE(type);
        SocksScript script;
        script.replyAddressType = type;
        SocksProxy proxy(script);
        const Outcome out = Run(Settings(SocksVersion::Socks5, proxy.port()));
        EXPECT_EQ(out.result, SocksResult::Connected);
        EXPECT_EQ(out.greeting, "HELLO");
        EXPECT_EQ(out.echo, "ping");
        ASSERT_EQ(proxy.Handshakes().size(), 1u);
        const std::string hello = proxy.Handshakes()[0];
        // The explicit lengths are needed because the literals contain zero bytes, which would
        // otherwise end the strings early.
        EXPECT_EQ(hello.substr(0, 3), std::string("\x05\x01\x00", 3)) << "no authentication offered";
        // Version 5, command 1 (connect), a reserved zero and address type 1 (IPv4).
        EXPECT_EQ(hello.substr(3, 4), std::string("\x05\x01\x00\x01", 4));
    }
}

TEST_F(Socks, Socks5WithUserAndPassword) {
    SocksScript script;
    script.method = 2;
    script.user = "alice";
    script.password = "s3cret";
    SocksProxy proxy(script);
    const Outcome ok = Run(Settings(SocksVersion::Socks5, proxy.port(), true, "alice", "s3cret"));
    EXPECT_EQ(ok.result, SocksResult::Connected);
    EXPECT_EQ(ok.echo, "ping");
    // The client offers two methods, 2 (password) and 0 (none), then sends version 1 and each text
    // after its length: 4 + 2 + 5 + 1 + 6 = 18 bytes. The literals are split because "\x05"
    // directly followed by the "a" of "alice" would be read as one longer hex escape.
    EXPECT_EQ(proxy.Handshakes()[0].substr(0, 4 + 2 + 5 + 1 + 6), std::string("\x05\x02\x02\x00", 4) +
                                                                      "\x01\x05"
                                                                      "alice"
                                                                      "\x06"
                                                                      "s3cret");
    EXPECT_EQ(Run(Settings(SocksVersion::Socks5, proxy.port(), true, "alice", "wrong")).result,
              SocksResult::AuthenticationRejected);
    // Only method 0 is offered here, yet the script still chooses 2, which the client must report
    // and not answer.
    EXPECT_EQ(Run(Settings(SocksVersion::Socks5, proxy.port(), false)).result,
              SocksResult::AuthenticationRequired);
    EXPECT_EQ(proxy.Handshakes().back(), std::string("\x05\x01\x00", 3)) << "no credentials are sent unasked";
}

TEST_F(Socks, RefusalsOfEveryKind) {
    struct Case {
        SocksScript script;
        SocksResult expected;
    };
    // For version 4 the method is unused, as SOCKS4 has no choice of method.
    auto script = [](int version, unsigned char method, unsigned char reply) {
        SocksScript s;
        s.version = version;
        s.method = method;
        s.replyCode = reply;
        return s;
    };
    // 0xFF means the proxy accepts none of the offered methods, and 1 is a method the client never
    // offered. Reply 5 is a SOCKS5 failure; in SOCKS4, 90 grants and 91 refuses.
    const Case cases[] = {
        {script(5, 0xFF, 0), SocksResult::NoAcceptableMethod},
        {script(5, 0x01, 0), SocksResult::UnsupportedMethod},
        {script(5, 0x00, 5), SocksResult::Refused},
        {script(4, 0, 91), SocksResult::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.expected));
        SocksProxy proxy(c.script);
        EXPECT_EQ(
            Run(Settings(c.script.version == 4 ? SocksVersion::Socks4 : SocksVersion::Socks5, proxy.port()))
                .result,
            c.expected);
    }
    // FreePort closes its socket before returning, so nothing is expected to listen there.
    EXPECT_EQ(Run(Settings(SocksVersion::Socks5, FreePort())).result, SocksResult::ProxyUnreachable);
    // Nothing listens here either, yet the result is not ProxyUnreachable: the bad version has to
    // be reported ahead of a failed connection.
    EXPECT_EQ(Run(Settings(SocksVersion::None, FreePort())).result, SocksResult::InvalidArguments);
}

TEST_F(Socks, Socks4Granted) {
    SocksScript script;
    script.version = 4;
    SocksProxy proxy(script);
    const Outcome out = Run(Settings(SocksVersion::Socks4, proxy.port()));
    EXPECT_EQ(out.result, SocksResult::Connected);
    EXPECT_EQ(out.greeting, "HELLO");
    EXPECT_EQ(out.echo, "ping");
    const std::string hello = proxy.Handshakes()[0];
    ASSERT_GE(hello.size(), 9u);
    // Bytes 2 and 3 hold the target's port, which differs from run to run, so the checks step over
    // them.
    EXPECT_EQ(hello.substr(0, 2), std::string("\x04\x01", 2));
    EXPECT_EQ(hello.substr(4, 5), std::string("\x7f\x00\x00\x01\x00", 5))
        << "the address, then an empty user id";
}

TEST_F(Socks, SilentProxyRunsOutOfTime) {
    SocksScript script;
    script.silent = true;
    SocksProxy proxy(script);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(Settings(SocksVersion::Socks5, proxy.port()), 300).result, SocksResult::Refused);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// A real SOCKS server, when dante is installed (Debian package dante-server).
TEST_F(Socks, DanteServer) {
    const std::string dante = "/usr/sbin/danted";
    if (!FileExists(dante)) GTEST_SKIP() << "dante-server is not installed";
    const std::string dir = MakeTempDir();
    const int port = FreePort();
    std::ofstream(dir + "/danted.conf") << "logoutput: stderr\n"
                                           "internal: 127.0.0.1 port = "
                                        << port
                                        << "\n"
                                           "external: 127.0.0.1\n"
                                           "clientmethod: none\n"
                                           "socksmethod: none\n"
                                           "user.privileged: root\n"
                                           "user.unprivileged: nobody\n"
                                           "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                           "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n";
    ChildProcess server;
    ASSERT_TRUE(
        server.Start({dante, "-f", dir + "/danted.conf", "-p", dir + "/danted.pid"}, dir + "/danted.log"));
    if (!WaitForPort(port)) GTEST_SKIP() << "dante did not start (see " << dir << "/danted.log)";
    // One server instance has to answer both protocol versions on the same port.
    for (SocksVersion version : {SocksVersion::Socks5, SocksVersion::Socks4}) {
        SCOPED_TRACE(int(version));
        const Outcome out = Run(Settings(version, port));
        EXPECT_EQ(out.result, SocksResult::Connected);
        EXPECT_EQ(out.greeting, "HELLO");
        EXPECT_EQ(out.echo, "ping");
    }
}

} // namespace
