// Proxies for HTTP: the environment's (INTERNET_OPEN_TYPE_PRECONFIG), a given
// one with its bypass list (INTERNET_OPEN_TYPE_PROXY), none (DIRECT), and a
// SOCKS proxy named in the given list.

#include "NetTestSupport.h"

#include <cstdlib>

using namespace nettest;

namespace {

// Holds one environment variable for the life of a scope. The destructor removes the variable
// instead of putting back an earlier value, so two live objects with the same name would not nest.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentVariable() { ::unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used
    // below do.
    const char* name_;
};

// A forward proxy: answers every request itself, naming the target it was asked for.
HttpServer ForwardProxy() {
    return HttpServer([](const HttpRequest& r, Peer& peer) { peer.Respond(200, "proxied " + r.target); });
}

// A failed open comes back as "<error N>", so one EXPECT_EQ covers both body and error. The reload
// flag keeps a cached answer from replacing a request, which the request counts depend on.
std::string Get(HINTERNET session, const std::string& url) {
    Handle request(InternetOpenUrlW(session, Wide(url).c_str(), nullptr, 0, INTERNET_FLAG_RELOAD, 0));
    if (!request) return "<error " + std::to_string(GetLastError()) + ">";
    return ReadAll(request);
}

TEST(Proxy, EnvironmentProxyIsUsedForPreconfiguredSessions) {
    HttpServer proxy = ForwardProxy();
    HttpServer origin([](const HttpRequest&, Peer& peer) { peer.Respond(200, "direct"); });
    EnvironmentVariable httpProxy("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));

    Handle preconfig(InternetOpenW(L"T", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    // The name below is never looked up: the proxy gets the whole URL.
    EXPECT_EQ(Get(preconfig, "http://media.proxied.test/clip?x=1"),
              "proxied http://media.proxied.test/clip?x=1");
    EXPECT_EQ(Get(preconfig, origin.Url("/a")), "proxied " + origin.Url("/a"));

    Handle direct(InternetOpenW(L"T", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    EXPECT_EQ(Get(direct, origin.Url("/b")), "direct") << "a direct session ignores the environment";
    {
        // The session is already open here, so "direct" is only possible if no_proxy is consulted
        // after InternetOpenW.
        EnvironmentVariable noProxy("no_proxy", "127.0.0.1");
        EXPECT_EQ(Get(preconfig, origin.Url("/c")), "direct") << "no_proxy names the origin";
    }
    // The proxy answered the clip and /a; the origin itself answered /b and /c.
    EXPECT_EQ(proxy.Requests().size(), 2u);
    EXPECT_EQ(origin.Requests().size(), 2u);
}

TEST(Proxy, GivenProxyAndBypassList) {
    HttpServer proxy = ForwardProxy();
    HttpServer origin([](const HttpRequest&, Peer& peer) { peer.Respond(200, "direct"); });
    const std::wstring list = L"http=127.0.0.1:" + std::to_wstring(proxy.port());
    Handle session(InternetOpenW(L"T", INTERNET_OPEN_TYPE_PROXY, list.c_str(), L"<local>; 127.0.0.*", 0));
    EXPECT_EQ(Get(session, "http://cdn.proxied.test/a"), "proxied http://cdn.proxied.test/a");
    EXPECT_EQ(Get(session, origin.Url("/b")), "direct") << "bypassed by the wildcard";
    EXPECT_EQ(InternetOpenW(L"T", INTERNET_OPEN_TYPE_PROXY, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(Proxy, SocksProxyFromTheGivenList) {
    HttpServer origin([](const HttpRequest& r, Peer& peer) { peer.Respond(200, "origin " + r.target); });
    SocksScript script;
    script.version = 4;
    SocksProxy socks(script);
    const std::wstring list = L"socks=127.0.0.1:" + std::to_wstring(socks.port());
    Handle session(InternetOpenW(L"T", INTERNET_OPEN_TYPE_PROXY, list.c_str(), nullptr, 0));
    EXPECT_EQ(Get(session, origin.Url("/through")), "origin /through");
    ASSERT_EQ(socks.Handshakes().size(), 1u);
    const std::string hello = socks.Handshakes()[0];
    // Eight fixed bytes plus the zero that ends the user id make nine, the shortest SOCKS4
    // request.
    ASSERT_GE(hello.size(), 9u);
    EXPECT_EQ(hello[0], 4);
    EXPECT_EQ(hello[1], 1);
    // The port travels high byte first: 0x9C 0x40 gives 39936 + 64 = 40000. Without the unsigned
    // casts a byte such as 0x9C could turn negative and spoil the sum.
    EXPECT_EQ((static_cast<unsigned char>(hello[2]) << 8) | static_cast<unsigned char>(hello[3]),
              origin.port());
}

} // namespace
