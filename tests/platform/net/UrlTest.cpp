// The URL functions: splitting, joining and canonical forms.

#include "platform/net/WinInet.h"

#include "platform/core/Module.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the WinInet-style URL calls by feeding them literal URLs and comparing parts, joined
// text, error codes and reported lengths. Three helpers, Crack, Create and Canonical, wrap the
// calls with roomy buffers and turn the results into strings, so most cases are a table row or a
// single line. Tests about small buffers, missing buffers or the narrow forms call the functions
// directly, because there the in-and-out length fields are what is tested. Those fields carry the
// room on entry and the result on return, so a structure or length that is used again must be set
// afresh first. The last test compares a direct call with the same function looked up by name.
struct Cracked {
    BOOL ok = FALSE;
    DWORD error = 0;
    std::wstring scheme, host, user, password, path, extra;
    INTERNET_SCHEME nScheme = INTERNET_SCHEME_DEFAULT;
    INTERNET_PORT port = 0;
};

// Gives every text part its own buffer, so that the parts are copied out and decoding is possible.
// A length of 0 takes the URL up to its terminator; any other value cuts it off there.
Cracked Crack(const std::wstring& url, DWORD flags = 0, DWORD length = 0) {
    wchar_t scheme[32], host[256], user[64], password[64], path[2048], extra[2048];
    URL_COMPONENTSW c{};
    c.dwStructSize = sizeof(c);
    c.lpszScheme = scheme;
    c.dwSchemeLength = 32;
    c.lpszHostName = host;
    c.dwHostNameLength = 256;
    c.lpszUserName = user;
    c.dwUserNameLength = 64;
    c.lpszPassword = password;
    c.dwPasswordLength = 64;
    c.lpszUrlPath = path;
    c.dwUrlPathLength = 2048;
    c.lpszExtraInfo = extra;
    c.dwExtraInfoLength = 2048;
    Cracked r;
    r.ok = InternetCrackUrlW(url.c_str(), length, flags, &c);
    r.error = r.ok ? 0 : GetLastError();
    // After a failure the local buffers may never have been written, so the parts stay empty and
    // only the error is filled in.
    if (!r.ok) return r;
    // On success each length field has changed from the room offered to the characters written,
    // without the terminator, and is used as the size of the part.
    r.scheme.assign(scheme, c.dwSchemeLength);
    r.host.assign(host, c.dwHostNameLength);
    r.user.assign(user, c.dwUserNameLength);
    r.password.assign(password, c.dwPasswordLength);
    r.path.assign(path, c.dwUrlPathLength);
    r.extra.assign(extra, c.dwExtraInfoLength);
    r.nScheme = c.nScheme;
    r.port = c.nPort;
    return r;
}

TEST(CrackUrl, SplitsEveryPart) {
    const struct Case {
        const wchar_t* url;
        const wchar_t *scheme, *host, *user, *password, *path, *extra;
        INTERNET_SCHEME nScheme;
        INTERNET_PORT port;
    } cases[] = {
        {L"http://user:pw@Host.example:8080/a/b.mp4?x=1#f", L"http", L"Host.example", L"user", L"pw",
         L"/a/b.mp4", L"?x=1#f", INTERNET_SCHEME_HTTP, 8080},
        {L"https://h/v", L"https", L"h", L"", L"", L"/v", L"", INTERNET_SCHEME_HTTPS, 443},
        {L"HTTP://h", L"HTTP", L"h", L"", L"", L"", L"", INTERNET_SCHEME_HTTP, 80},
        {L"http://h:/x", L"http", L"h", L"", L"", L"/x", L"", INTERNET_SCHEME_HTTP, 80},
        {L"veks://stream.host/movie.mkv?TITLE=a&USER=b", L"veks", L"stream.host", L"", L"", L"/movie.mkv",
         L"?TITLE=a&USER=b", INTERNET_SCHEME_UNKNOWN, 0},
        {L"rtmp://h:1935/live", L"rtmp", L"h", L"", L"", L"/live", L"", INTERNET_SCHEME_UNKNOWN, 1935},
        {L"http://[::1]:81/x", L"http", L"[::1]", L"", L"", L"/x", L"", INTERNET_SCHEME_HTTP, 81},
        {L"mailto:someone@example.org", L"mailto", L"", L"", L"", L"someone@example.org", L"",
         INTERNET_SCHEME_MAILTO, 0},
        {L"http://h/#only-fragment", L"http", L"h", L"", L"", L"/", L"#only-fragment", INTERNET_SCHEME_HTTP,
         80},
        {L"ftp://files.host/pub", L"ftp", L"files.host", L"", L"", L"/pub", L"", INTERNET_SCHEME_FTP, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url, c.url + wcslen(c.url)));
        Cracked r = Crack(c.url);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.scheme, c.scheme);
        EXPECT_EQ(r.host, c.host);
        EXPECT_EQ(r.user, c.user);
        EXPECT_EQ(r.password, c.password);
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.extra, c.extra);
        EXPECT_EQ(r.nScheme, c.nScheme);
        EXPECT_EQ(r.port, c.port);
    }
}

// Text without a usable scheme and a bad authority give different errors: 99999 exceeds the 16-bit
// port range, "8a" is no number, and "[::1" lacks its closing bracket. The empty string counts as
// lacking a scheme.
TEST(CrackUrl, RefusesWhatIsNoUrl) {
    const struct {
        const wchar_t* url;
        DWORD error;
    } cases[] = {
        {L"no scheme here", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {L":nothing", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {L"www.example.org/a", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {L"http://h:99999/", ERROR_INTERNET_INVALID_URL},
        {L"http://h:8a/", ERROR_INTERNET_INVALID_URL},
        {L"http://[::1/", ERROR_INTERNET_INVALID_URL},
        {L"", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url, c.url + wcslen(c.url)));
        Cracked r = Crack(c.url);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }
    URL_COMPONENTSW c{};
    // One byte short of the real size is already refused, although the URL itself is good.
    c.dwStructSize = sizeof(c) - 1;
    EXPECT_FALSE(InternetCrackUrlW(L"http://h/", 0, 0, &c));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(CrackUrl, PointersIntoTheUrlWhenNoBuffersAreGiven) {
    const wchar_t* url = L"http://host.example:81/dir/file.mp4?q=1";
    URL_COMPONENTSW c{};
    c.dwStructSize = sizeof(c);
    c.dwHostNameLength = 1;
    c.dwUrlPathLength = 1;
    c.dwExtraInfoLength = 1;
    c.dwUserNameLength = 1;
    ASSERT_TRUE(InternetCrackUrlW(url, 0, 0, &c));
    EXPECT_EQ(std::wstring(c.lpszHostName, c.dwHostNameLength), L"host.example");
    EXPECT_EQ(c.lpszHostName, url + 7);
    EXPECT_EQ(std::wstring(c.lpszUrlPath, c.dwUrlPathLength), L"/dir/file.mp4");
    EXPECT_EQ(std::wstring(c.lpszExtraInfo, c.dwExtraInfoLength), L"?q=1");
    EXPECT_EQ(c.dwUserNameLength, 0u);
    EXPECT_EQ(c.lpszScheme, nullptr) << "not asked for";
    EXPECT_EQ(c.nPort, 81);

    // Decoding needs buffers.
    c = URL_COMPONENTSW{};
    c.dwStructSize = sizeof(c);
    c.dwUrlPathLength = 1;
    // Decoded text can differ from what stands in the URL, so a pointer into the URL cannot
    // deliver it and the call is refused.
    EXPECT_FALSE(InternetCrackUrlW(url, 0, ICU_DECODE, &c));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(CrackUrl, BuffersTooSmallAndLengthLimits) {
    wchar_t scheme[8], host[4];
    URL_COMPONENTSW c{};
    c.dwStructSize = sizeof(c);
    c.lpszScheme = scheme;
    c.dwSchemeLength = 8;
    c.lpszHostName = host;
    c.dwHostNameLength = 4;
    // "longhost" has 8 characters and needs 9 with its terminator, but the buffer holds 4. The
    // scheme fits and has to be written even though the call as a whole fails.
    EXPECT_FALSE(InternetCrackUrlW(L"veks://longhost/x", 0, 0, &c));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(c.dwHostNameLength, 9u) << "the room needed, terminator included";
    EXPECT_EQ(std::wstring(scheme), L"veks") << "the scheme is given out before the failure";

    // The scheme also survives a malformed port.
    c.dwSchemeLength = 8;
    // The failed call left 9 in this field; without the reset the next call would be told of more
    // room than the four-element array has.
    c.dwHostNameLength = 4;
    EXPECT_FALSE(InternetCrackUrlW(L"abcd://h:x/", 0, 0, &c));
    EXPECT_EQ(std::wstring(scheme), L"abcd");

    Cracked r = Crack(L"http://h/abcdef", 0, 11);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.path, L"/ab");
}

TEST(CrackUrl, DecodesEscapes) {
    // The split comes before the decoding: the %40 in the password turns into "@" without being
    // taken for the separator in front of the host. The three escapes %E4%B8%AD are one UTF-8
    // character, U+4E2D, and "%zz" is no valid escape and stays as it is.
    Cracked r = Crack(L"http://us%65r:p%40ss@h/a%20b/%E4%B8%AD%zz?q=%41", ICU_DECODE);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.user, L"user");
    EXPECT_EQ(r.password, L"p@ss");
    EXPECT_EQ(r.path, L"/a b/\x4e2d%zz");
    EXPECT_EQ(r.extra, L"?q=A");
    // ICU_ESCAPE decodes as well when cracking, whereas without flags the escapes are left alone.
    EXPECT_EQ(Crack(L"http://h/a%20b", ICU_ESCAPE).path, L"/a b");
    EXPECT_EQ(Crack(L"http://h/a%20b").path, L"/a%20b");
}

TEST(CrackUrl, NarrowFormKeepsBytes) {
    char host[64], path[64];
    URL_COMPONENTSA c{};
    c.dwStructSize = sizeof(c);
    c.lpszHostName = host;
    c.dwHostNameLength = sizeof(host);
    c.lpszUrlPath = path;
    c.dwUrlPathLength = sizeof(path);
    // The narrow call passes bytes through: the two-byte character and the bare space stay
    // unescaped, and the length counts bytes, 1 + 3 + 2 + 2 = 8.
    ASSERT_TRUE(InternetCrackUrlA("http://h.example/caf\xc3\xa9 x", 0, 0, &c));
    EXPECT_EQ(std::string(host), "h.example");
    EXPECT_EQ(std::string(path), "/caf\xc3\xa9 x");
    EXPECT_EQ(c.dwUrlPathLength, 8u);
}

// Returns the joined URL, or "<error>" on failure. On success the length is the number of
// characters without the terminator, so the string is built from exactly that many.
std::wstring Create(URL_COMPONENTSW& c, DWORD flags = 0) {
    wchar_t buffer[512];
    DWORD length = 512;
    if (!InternetCreateUrlW(&c, flags, buffer, &length)) return L"<error>";
    return std::wstring(buffer, length);
}

// One structure is changed step by step, so every expectation rests on the fields set before it.
// Text lengths left at 0 mean that the strings run to their terminators. The first path has no
// leading slash and the joined URL gains one.
TEST(CreateUrl, JoinsParts) {
    URL_COMPONENTSW c{};
    c.dwStructSize = sizeof(c);
    c.lpszScheme = const_cast<LPWSTR>(L"http");
    c.lpszHostName = const_cast<LPWSTR>(L"h");
    c.nPort = 8080;
    c.lpszUrlPath = const_cast<LPWSTR>(L"p/q.srt");
    c.lpszExtraInfo = const_cast<LPWSTR>(L"?a=1");
    EXPECT_EQ(Create(c), L"http://h:8080/p/q.srt?a=1");
    c.nPort = 80;
    EXPECT_EQ(Create(c), L"http://h/p/q.srt?a=1") << "the scheme's own port is left out";
    c.lpszUserName = const_cast<LPWSTR>(L"u");
    c.lpszPassword = const_cast<LPWSTR>(L"pw");
    EXPECT_EQ(Create(c), L"http://u:pw@h/p/q.srt?a=1");
    c.lpszUserName = c.lpszPassword = nullptr;
    // Without scheme text the numeric scheme decides, and it also makes 443 the port to leave out.
    c.lpszScheme = nullptr;
    c.nScheme = INTERNET_SCHEME_HTTPS;
    c.nPort = 443;
    c.lpszUrlPath = const_cast<LPWSTR>(L"/a b/\x00e9");
    EXPECT_EQ(Create(c, ICU_ESCAPE), L"https://h/a%20b/%C3%A9?a=1");
    EXPECT_EQ(Create(c), L"https://h/a b/\x00e9?a=1");
    // Two characters of the path "/a b/..." leave "/a"; the extra part still follows it directly.
    c.dwUrlPathLength = 2; // a length instead of a terminator
    EXPECT_EQ(Create(c), L"https://h/a?a=1");
}

TEST(CreateUrl, ReportsTheRoomNeeded) {
    URL_COMPONENTSW c{};
    c.dwStructSize = sizeof(c);
    c.nScheme = INTERNET_SCHEME_HTTP;
    c.lpszHostName = const_cast<LPWSTR>(L"host");
    c.lpszUrlPath = const_cast<LPWSTR>(L"/x");
    DWORD length = 5;
    wchar_t small[5];
    EXPECT_FALSE(InternetCreateUrlW(&c, 0, small, &length));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // The room needed is given in bytes here: 13 characters and a terminator make 14, times the
    // size of wchar_t. InternetCanonicalizeUrlW below reports characters instead.
    EXPECT_EQ(length, (std::wstring(L"http://host/x").size() + 1) * sizeof(wchar_t));
    c.nScheme = INTERNET_SCHEME_UNKNOWN;
    // Set again because the failed call above replaced it with the room needed. An unknown scheme
    // without scheme text leaves nothing to write in front of the host, which is a bad parameter
    // and not a lack of room.
    length = 5;
    EXPECT_FALSE(InternetCreateUrlW(&c, 0, small, &length));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(CreateUrl, RoundTripsACrackedUrl) {
    const std::wstring url = L"https://media.example:8443/v/clip.mp4?t=10";
    Cracked r = Crack(url);
    ASSERT_TRUE(r.ok);
    URL_COMPONENTSW c{};
    c.dwStructSize = sizeof(c);
    // The structure only borrows the strings, so the cracked result must outlive the call. Port
    // 8443 is not the scheme's own and has to reappear in the joined URL.
    c.lpszScheme = r.scheme.data();
    c.lpszHostName = r.host.data();
    c.nPort = r.port;
    c.lpszUrlPath = r.path.data();
    c.lpszExtraInfo = r.extra.data();
    EXPECT_EQ(Create(c), url);
}

std::wstring Canonical(const std::wstring& url, DWORD flags = 0) {
    wchar_t buffer[1024];
    DWORD length = 1024;
    if (!InternetCanonicalizeUrlW(url.c_str(), buffer, &length, flags)) return L"<error>";
    // Checked for every table row that succeeds: the returned length leaves out the terminator.
    EXPECT_EQ(length, wcslen(buffer));
    return buffer;
}

// Without flags, unsafe characters are escaped, outer spaces trimmed, backslashes turned into
// slashes and dot segments resolved, with ".." stopping at the root. Escapes already present are
// kept, so %41 does not become %2541. ICU_DECODE decodes first, and what needs it is escaped again
// unless ICU_NO_ENCODE is set. ICU_BROWSER_MODE leaves the query as it is, and ICU_NO_META keeps
// the dot segments.
TEST(CanonicalizeUrl, EscapesAndResolves) {
    const struct {
        const wchar_t* url;
        DWORD flags;
        const wchar_t* expected;
    } cases[] = {
        {L"http://h/a b", 0, L"http://h/a%20b"},
        {L"  http://h/a  ", 0, L"http://h/a"},
        {L"http://h/a/./b/../c", 0, L"http://h/a/c"},
        {L"http://h/../../x", 0, L"http://h/x"},
        {L"http://h", 0, L"http://h/"},
        {L"http://h/x?q=a b&c=<d>", 0, L"http://h/x?q=a%20b&c=%3Cd%3E"},
        {L"http://h/a\\b\\c.mp4", 0, L"http://h/a/b/c.mp4"},
        {L"http://h/%41%42", 0, L"http://h/%41%42"},
        {L"http://h/%41%42", ICU_DECODE, L"http://h/AB"},
        {L"http://h/a b", ICU_DECODE | ICU_NO_ENCODE, L"http://h/a b"},
        {L"http://h/a%20b", ICU_DECODE | ICU_NO_ENCODE, L"http://h/a b"},
        {L"http://h/a b<c>", ICU_ENCODE_SPACES_ONLY, L"http://h/a%20b<c>"},
        {L"http://h/a/../b", ICU_NO_META, L"http://h/a/../b"},
        {L"http://h/a b?x y", ICU_BROWSER_MODE, L"http://h/a%20b?x y"},
        {L"http://h/100%", ICU_ENCODE_PERCENT, L"http://h/100%25"},
        {L"http://h/caf\x00e9", 0, L"http://h/caf%C3%A9"},
        {L"mailto:a b@c", 0, L"mailto:a%20b@c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url, c.url + wcslen(c.url)));
        EXPECT_EQ(Canonical(c.url, c.flags), c.expected);
    }
}

TEST(CanonicalizeUrl, ReportsTheRoomNeeded) {
    wchar_t small[8];
    DWORD length = 8;
    EXPECT_FALSE(InternetCanonicalizeUrlW(L"http://h/a b", small, &length, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, 15u);
    char narrow[32];
    length = sizeof(narrow);
    // The narrow form escapes each byte by itself, so 0xFF gives %FF and not the two-byte UTF-8
    // form of U+00FF.
    ASSERT_TRUE(InternetCanonicalizeUrlA("http://h/a\x01\xff", narrow, &length, 0));
    EXPECT_EQ(std::string(narrow), "http://h/a%01%FF");
}

TEST(ConnectedState, ConsistentAndBoundAtRunTime) {
    // Starts with many bits set, while the second call below starts from 0. Equal results then
    // show that the function overwrites the flags and does not merely add to them.
    DWORD flags = 0xFFFF;
    const BOOL connected = InternetGetConnectedState(&flags, 0);
    if (connected)
        EXPECT_TRUE(flags & INTERNET_CONNECTION_LAN);
    else
        EXPECT_EQ(flags, DWORD(INTERNET_CONNECTION_OFFLINE));

    HMODULE wininet = LoadLibraryW(L"Wininet.dll");
    ASSERT_NE(wininet, nullptr);
    auto bound =
        reinterpret_cast<BOOL (*)(LPDWORD, DWORD)>(GetProcAddress(wininet, "InternetGetConnectedState"));
    ASSERT_NE(bound, nullptr);
    DWORD boundFlags = 0;
    // The function found by name has to agree with the directly linked one, in both its result and
    // its flags.
    EXPECT_EQ(bound(&boundFlags, 0), connected);
    EXPECT_EQ(boundFlags, flags);
    FreeLibrary(wininet);
}

} // namespace
