// The process-wide cookie jar: cookies the servers set are sent back, cookies
// set through InternetSetCookie are sent, and InternetGetCookie reads the jar.
// Each test serves from its own loopback address, since cookies ignore ports.

#include "NetTestSupport.h"

#include <algorithm>

using namespace nettest;

namespace {

// Cookies of one header in a fixed order: the order among cookies of equal
// path length is the jar's business.
std::string Sorted(const std::string& header) {
    // Splits the header at "; ", sorts the pieces and joins them again, so "sid=abc123; hidden=1"
    // comes out as "hidden=1; sid=abc123". An empty header skips the loop and gives "".
    std::vector<std::string> items;
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find("; ", pos);
        // The last cookie has no separator after it, so it runs to the end of the header; pos then
        // lands past the size and ends the loop.
        if (end == std::string::npos) end = header.size();
        items.push_back(header.substr(pos, end - pos));
        pos = end + 2;
    }
    std::sort(items.begin(), items.end());
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : "; ") + item;
    return out;
}

// Reads the jar without any request. A failure comes back as "<error N>" text, so tests can
// compare success and failure with the same string check. On success size must hold the length
// without the terminator, since it sets the length of the string.
std::string GetCookie(const std::string& url) {
    char buffer[4096];
    DWORD size = sizeof(buffer);
    if (!InternetGetCookieA(url.c_str(), nullptr, buffer, &size))
        return "<error " + std::to_string(GetLastError()) + ">";
    return Sorted(std::string(buffer, size));
}

// Builds a new client for each call, so whatever one fetch leaves for the next can only have
// passed through the jar. Against CookieEcho the returned body is the Cookie header the server
// saw, in sorted order.
std::string Fetch(HttpServer& server, const std::wstring& path, DWORD flags = 0) {
    Client client(server.port(), server.address());
    Handle request = client.Open(L"GET", path.c_str(), flags);
    if (!HttpSendRequestW(request, nullptr, 0, nullptr, 0)) return "<send failed>";
    return Sorted(ReadAll(request));
}

// "/login" and "/hop" set cookies; any other target answers with the Cookie header it received,
// which lets a test read from the body what the client sent.
HttpServer CookieEcho(const std::string& address) {
    return HttpServer(
        [](const HttpRequest& r, Peer& peer) {
            if (r.target == "/login")
                peer.Respond(
                    200, "in",
                    {{"Set-Cookie", "sid=abc123; Path=/"}, {"Set-Cookie", "hidden=1; Path=/; HttpOnly"}});
            else if (r.target == "/hop")
                peer.Respond(302, "", {{"Set-Cookie", "hop=yes; Path=/"}, {"Location", "/landing"}});
            else
                peer.Respond(200, r.Header("Cookie"));
        },
        address);
}

TEST(Cookies, ServerCookiesAreSentBackAndReadable) {
    HttpServer server = CookieEcho("127.0.0.11");
    EXPECT_EQ(Fetch(server, L"/login"), "in");
    // HttpOnly hides a cookie from InternetGetCookie, not from the server, so both cookies must
    // show up here.
    EXPECT_EQ(Fetch(server, L"/page"), "hidden=1; sid=abc123");
    EXPECT_EQ(GetCookie(server.Url("/page")), "sid=abc123") << "HttpOnly cookies are not given out";
    EXPECT_EQ(Fetch(server, L"/page", INTERNET_FLAG_NO_COOKIES), "");
}

TEST(Cookies, CookieSetByARedirectGoesWithTheRedirectedRequest) {
    HttpServer server = CookieEcho("127.0.0.12");
    // One fetch covers both steps: "/hop" sets the cookie and redirects, and "/landing" falls into
    // the echo branch, so the body shows the cookies of the second request.
    EXPECT_EQ(Fetch(server, L"/hop"), "hop=yes");
}

TEST(Cookies, SetCookieScopesByHostAndPath) {
    HttpServer server = CookieEcho("127.0.0.13");
    HttpServer other = CookieEcho("127.0.0.14");
    const std::wstring url = server.WideUrl("/dir/file.mp4");
    // No path is given, so the cookie takes the directory of the URL, "/dir". That is why lang
    // reaches "/dir/other" below but not "/elsewhere".
    ASSERT_TRUE(InternetSetCookieW(url.c_str(), L"lang", L"en"));
    // With a null name, the data itself carries the name=value pair in front of the attributes.
    ASSERT_TRUE(InternetSetCookieW(url.c_str(), nullptr, L"root=1; path=/"));
    ASSERT_TRUE(InternetSetCookieA(server.Url("/").c_str(), "title",
                                   "\xed\x95\x9c \xea\xb8\x80")); // UTF-8 bytes as given
    EXPECT_EQ(Fetch(server, L"/dir/other"), "lang=en; root=1; title=\xed\x95\x9c \xea\xb8\x80");
    EXPECT_EQ(Fetch(server, L"/elsewhere"), "root=1; title=\xed\x95\x9c \xea\xb8\x80");
    EXPECT_EQ(Fetch(other, L"/dir/other"), "") << "another host gets nothing";
    EXPECT_EQ(GetCookie(server.Url("/dir/x")), "lang=en; root=1; title=\xed\x95\x9c \xea\xb8\x80");

    wchar_t wide[64];
    DWORD size = 0;
    ASSERT_TRUE(InternetGetCookieW(server.WideUrl("/elsewhere").c_str(), nullptr, nullptr, &size));
    // The UTF-8 bytes set above come back as wide characters: each three-byte sequence becomes one
    // wchar_t. The text is 17 characters long, so the size query must report room for 18.
    const std::wstring expected = L"root=1; title=\xd55c \xae00";
    EXPECT_EQ(size, (expected.size() + 1) * sizeof(wchar_t)) << "a null buffer asks for the bytes needed";
    size = 4;
    EXPECT_FALSE(InternetGetCookieW(server.WideUrl("/elsewhere").c_str(), nullptr, wide, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // On input the size counts characters, not bytes: 64 is the element count of wide. On success
    // it becomes the length without the terminator, here 17.
    size = 64;
    ASSERT_TRUE(InternetGetCookieW(server.WideUrl("/elsewhere").c_str(), nullptr, wide, &size));
    EXPECT_EQ(std::wstring(wide), expected);
    EXPECT_EQ(size, expected.size());
}

TEST(Cookies, ExpiryReplacementAndSecureCookies) {
    HttpServer server = CookieEcho("127.0.0.15");
    const std::wstring url = server.WideUrl("/");
    ASSERT_TRUE(InternetSetCookieW(url.c_str(), L"a", L"1"));
    ASSERT_TRUE(InternetSetCookieW(url.c_str(), L"b", L"2; expires=Fri, 01-Jan-2038 00:00:00 GMT"));
    // Setting a secure cookie through an http URL succeeds; it is only held back when cookies are
    // picked for http.
    ASSERT_TRUE(InternetSetCookieW(url.c_str(), L"s", L"3; secure"));
    EXPECT_EQ(Fetch(server, L"/"), "a=1; b=2") << "a secure cookie does not go over http";
    ASSERT_TRUE(InternetSetCookieW(url.c_str(), L"a", L"changed"));
    // Setting a cookie whose expiry has already passed removes the stored one of the same name.
    ASSERT_TRUE(InternetSetCookieW(url.c_str(), L"b", L"gone; expires=Thu, 01-Jan-1970 00:00:10 GMT"));
    EXPECT_EQ(Fetch(server, L"/"), "a=changed");
    ASSERT_TRUE(InternetSetCookieW(url.c_str(), L"a", L"x; max-age=0"));
    EXPECT_EQ(Fetch(server, L"/"), "");
    // The secure cookie was never expired, yet a lookup for an http URL still reports that there
    // are no items.
    EXPECT_EQ(GetCookie(server.Url("/")), "<error " + std::to_string(ERROR_NO_MORE_ITEMS) + ">");
}

TEST(Cookies, LongUtf8ValuesTravelWhole) {
    HttpServer server = CookieEcho("127.0.0.17");
    std::string value;
    // Three bytes are added at a time, so the loop stops at 1041. The resize then cuts to 1040 - 2
    // = 1038 bytes, which is 346 whole characters, so no sequence is split.
    while (value.size() < 1040)
        value += "\xed\x95\x9c";
    value.resize(1040 - 1040 % 3);
    std::string expected;
    for (const char* name : {"title", "author", "desc", "filename"}) {
        ASSERT_TRUE(InternetSetCookieA(server.Url("/").c_str(), name, value.c_str()));
        expected += std::string(expected.empty() ? "" : "; ") + name + "=" + value;
    }
    // The four cookies together take 4185 bytes, more than the 4096-byte buffer in GetCookie, so
    // the check goes through the server's echo.
    EXPECT_EQ(Fetch(server, L"/upload"), Sorted(expected));
}

TEST(Cookies, BadCookiesAreRefused) {
    // No server is started for this address: setting and reading cookies works on the jar alone.
    const std::string url = "http://127.0.0.16/";
    const struct {
        const char* name;
        const char* data;
    } cases[] = {
        {"a", "line\r\nbreak"},         // would split the Cookie header
        {"a", "tab\there"},             // would split a jar entry
        {"bad name", "v"},              // not a token
        {nullptr, "no-equals-sign"},    // a nameless cookie
        {"a", "v; domain=example.org"}, // a domain the URL does not belong to
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_FALSE(InternetSetCookieA(url.c_str(), c.name, c.data));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    EXPECT_FALSE(InternetSetCookieA("ftp://127.0.0.16/", "a", "b"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_UNRECOGNIZED_SCHEME));
    // Nothing may have been stored by the refused calls, not even the part of the data before the
    // bad attribute.
    EXPECT_EQ(GetCookie(url), "<error " + std::to_string(ERROR_NO_MORE_ITEMS) + ">");
}

TEST(Cookies, DomainCookiesReachSubdomainsOnly) {
    ASSERT_TRUE(InternetSetCookieA("http://www.example.test/", "d", "1; domain=.example.test"));
    ASSERT_TRUE(InternetSetCookieA("http://www.example.test/", "h", "2"));
    EXPECT_EQ(GetCookie("http://media.example.test/"), "d=1");
    EXPECT_EQ(GetCookie("http://www.example.test/"), "d=1; h=2");
    EXPECT_EQ(GetCookie("http://example.test.evil/"), "<error " + std::to_string(ERROR_NO_MORE_ITEMS) + ">");
}

} // namespace
