// The HTTP byte stream against loopback servers: ranged requests, seeks,
// short reads, cookies riding on the URL, the escaped request target, TLS.

#include "common/YHttpAsyncFile.h"

#include "TlsTestServer.h"
#include "UtilityTestSupport.h"

#include "platform/net/NetLayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

using nettest::HttpRequest;
using nettest::HttpServer;
using nettest::Peer;

namespace {

// The length matters beyond this line: the Content-Range strings below spell out 4999 and 5000, so
// changing it means changing them too.
const std::string kClip = nettest::Pattern(5000, 7);

// Serves kClip at /clip.bin with ranges (206, or 416 past the end), the same
// bytes ignoring ranges at /whole.bin, a body without Content-Length at
// /nolength, a 404 page at /missing, and a body cut short once at /cut.bin.
class ClipServer {
public:
    ClipServer() : server_([this](const HttpRequest& r, Peer& p) { Serve(r, p); }) {}
    HttpServer& server() { return server_; }
    std::wstring Url(const std::string& path) const { return server_.WideUrl(path); }

private:
    void Serve(const HttpRequest& r, Peer& p) {
        const std::string path = r.target.substr(0, r.target.find('?'));
        size_t from = 0;
        const std::string range = r.Header("Range");
        // strtoul stops at the dash, so "bytes=4000-" gives 4000; without a Range header from
        // stays 0.
        if (range.rfind("bytes=", 0) == 0) from = std::strtoul(range.c_str() + 6, nullptr, 10);
        if (path == "/clip.bin" || path == "/cut.bin") {
            // This check must come before substr, which throws once from is beyond the size.
            if (from >= kClip.size()) {
                p.Respond(416, "<html>range not satisfiable</html>", {{"Content-Type", "text/html"}});
                return;
            }
            const std::string part = kClip.substr(from);
            // exchange returns the old value, so the first request for /cut.bin is cut and later
            // ones get the full part. The path is tested first, so /clip.bin never uses up the
            // flag.
            if (path == "/cut.bin" && !cutDone_.exchange(true)) {
                // Announces the full length but sends at most 3000 bytes: a request from 0 is
                // promised 5000 and loses 2000 when the connection closes.
                p.Send("HTTP/1.1 206 Partial\r\nContent-Length: " + std::to_string(part.size()) +
                       "\r\nContent-Range: bytes " + std::to_string(from) + "-4999/5000\r\n\r\n" +
                       part.substr(0, 3000));
                p.Close();
                return;
            }
            p.Respond(range.empty() ? 200 : 206, part,
                      {{"Content-Type", "application/octet-stream"},
                       {"Content-Range", "bytes " + std::to_string(from) + "-4999/5000"}});
        } else if (path == "/whole.bin") {
            p.Respond(200, kClip, {{"Content-Type", "video/mp4"}});
        } else if (path == "/nolength") {
            // With no Content-Length, closing the connection is what marks the end of the body.
            p.Send("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nConnection: close\r\n\r\n" + kClip);
            p.Close();
        } else if (path == "/longtype") {
            p.Respond(200, "x", {{"Content-Type", "application/" + std::string(60, 'x')}});
        } else {
            p.Respond(404, "<html>not here</html>", {{"Content-Type", "text/html"}});
        }
    }

    // Declared before server_, so it is destroyed after it and stays valid until the server is
    // gone.
    std::atomic<bool> cutDone_{false};
    HttpServer server_;
};

// Shrinks the result to what Read delivered, so a short read shows as a shorter string and the end
// of the data as an empty one.
std::string ReadString(YFileBase& file, DWORD count) {
    std::string buffer(count, '\0');
    const DWORD got = file.Read(buffer.data(), count);
    buffer.resize(got);
    return buffer;
}

TEST(YHttpAsyncFile, ReadsAndSeeksWithOpenEndedRanges) {
    ClipServer clip;
    YHttpAsyncFile file;
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_EQ(file.Clone(), nullptr);

    ASSERT_EQ(file.Open(clip.Url("/clip.bin")), 1);
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(file.GetSize(), 5000);
    EXPECT_EQ(file.contentType, L"application/octet-stream");
    EXPECT_EQ(file.IsSeekable(), 1);
    EXPECT_EQ(file.RequestPosition(100), 0);
    EXPECT_TRUE(file.name.empty());
    EXPECT_EQ(ReadString(file, 256), kClip.substr(0, 256));
    EXPECT_EQ(file.Tell(), 256);

    EXPECT_EQ(file.Seek(256), 256);
    EXPECT_EQ(clip.server().Requests().size(), 1u) << "the same position sends nothing";
    EXPECT_EQ(file.Seek(4000), 4000);
    EXPECT_EQ(ReadString(file, 600), kClip.substr(4000, 600));
    EXPECT_EQ(file.Tell(), 4600);
    // The last bytes arrive short; the end is the end, with no new request.
    EXPECT_EQ(ReadString(file, 1000), kClip.substr(4600));
    EXPECT_EQ(file.Tell(), 5000);
    EXPECT_EQ(ReadString(file, 1000), "");
    EXPECT_EQ(file.Tell(), 5000);

    const auto requests = clip.server().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/clip.bin");
    EXPECT_EQ(requests[0].version, "HTTP/1.1");
    EXPECT_EQ(requests[0].Header("Range"), "bytes=0-");
    EXPECT_EQ(requests[0].Header("User-Agent"), "CheckFormat");
    EXPECT_EQ(requests[1].Header("Range"), "bytes=4000-");
    EXPECT_EQ(file.Close(), 1);
    EXPECT_EQ(file.Close(), 1);
}

// The first answer breaks off after 3000 of 5000 bytes. Read starts over from the position it had
// on entry, 0, so the second request asks for "bytes=0-" and not "bytes=3000-", and the caller
// sees one complete read.
TEST(YHttpAsyncFile, ShortReadBeforeTheEndIsReadAgainFromTheSamePlace) {
    ClipServer clip;
    YHttpAsyncFile file;
    ASSERT_EQ(file.Open(clip.Url("/cut.bin")), 1);
    EXPECT_EQ(ReadString(file, 5000), kClip) << "the cut bytes are dropped and fetched again";
    EXPECT_EQ(file.Tell(), 5000);
    const auto requests = clip.server().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("Range"), "bytes=0-");
}

TEST(YHttpAsyncFile, WithoutLengthReadsAsTheyComeAndIsNotSeekable) {
    ClipServer clip;
    YHttpAsyncFile file;
    ASSERT_EQ(file.Open(clip.Url("/nolength")), 1);
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_EQ(file.IsSeekable(), 0);
    EXPECT_EQ(file.contentType, L"audio/mpeg");
    std::string all;
    // With the size unknown, an empty read is what ends the loop. Reaching the end must not set
    // off another request, as the count below shows.
    for (std::string piece; !(piece = ReadString(file, 4096)).empty();)
        all += piece;
    EXPECT_EQ(all, kClip);
    EXPECT_EQ(clip.server().Requests().size(), 1u);
}

// A failed seek returns -1 and leaves Tell at the old position, and the object stays usable: after
// the 416 for 6000, seeking to 10 works.
TEST(YHttpAsyncFile, SeekFailsWhereTheServerDoesNotAnswerWithThatRange) {
    ClipServer clip;
    YHttpAsyncFile file;
    ASSERT_EQ(file.Open(clip.Url("/whole.bin")), 1);
    EXPECT_EQ(file.contentType, L"video/mp4");
    EXPECT_EQ(file.Seek(100), -1) << "the whole resource from 0 is not the data at 100";
    EXPECT_EQ(file.Tell(), 0);

    YHttpAsyncFile clipFile;
    ASSERT_EQ(clipFile.Open(clip.Url("/clip.bin")), 1);
    EXPECT_EQ(clipFile.Seek(6000), -1) << "an error page past the end is no data";
    EXPECT_EQ(clipFile.Tell(), 0);
    EXPECT_EQ(clipFile.Seek(10), 10);
    EXPECT_EQ(ReadString(clipFile, 5), kClip.substr(10, 5));
}

TEST(YHttpAsyncFile, AnErrorAnswerOpensAndReadsAsData) {
    ClipServer clip;
    YHttpAsyncFile file;
    // Open succeeds on a 404, so a caller has to look at contentType or the data to tell an error
    // page from media.
    ASSERT_EQ(file.Open(clip.Url("/missing")), 1);
    EXPECT_EQ(file.contentType, L"text/html");
    EXPECT_EQ(ReadString(file, 256), "<html>not here</html>");
}

TEST(YHttpAsyncFile, ContentTypeLongerThanItsRoomIsDropped) {
    ClipServer clip;
    YHttpAsyncFile file;
    ASSERT_EQ(file.Open(clip.Url("/longtype")), 1);
    EXPECT_EQ(file.contentType, L"");
}

TEST(YHttpAsyncFile, CookiesBehindTheMarkerGoWithTheShortenedUrl) {
    ClipServer clip;
    YHttpAsyncFile file;
    // The server answers 404 for this path, which still opens; what counts here is the request.
    // The cookies are searched for one by one, so their order in the header is left open.
    ASSERT_EQ(file.Open(clip.Url("/cookie/clip.binQUINDLECKsid=1;lang=en")), 1);
    const auto requests = clip.server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/cookie/clip.bin");
    const std::string cookies = requests[0].Header("Cookie");
    EXPECT_NE(cookies.find("sid=1"), std::string::npos) << cookies;
    EXPECT_NE(cookies.find("lang=en"), std::string::npos) << cookies;
}

TEST(YHttpAsyncFile, RequestTargetIsEscapedAndLimited) {
    // Code page 65001 is UTF-8, which turns U+00E9 into the two bytes C3 A9 and so into %C3%A9 in
    // the target.
    utiltest::AnsiCodePage utf8("65001");
    ClipServer clip;
    YHttpAsyncFile file;
    ASSERT_EQ(file.Open(clip.Url("/a b/\x7f") + L"\u00e9.mp4?x=\"1\"~"), 1);
    auto requests = clip.server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/a%20b/%7F%C3%A9.mp4?x=\"1\"~");

    // 2048 characters once escaped: refused before any request.
    const std::wstring base = clip.Url("/");
    // Each space grows to the three characters %20. With a base of 23 characters this adds 2025 /
    // 3 + 1 = 676 spaces: 699 characters as written, but 23 + 2028 = 2051 once escaped, so the
    // limit applies to the escaped form.
    ASSERT_EQ(file.Open(base + std::wstring((2048 - base.size()) / 3 + 1, L' ')), 0);
    EXPECT_EQ(clip.server().Requests().size(), 1u);
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.Open(L"not a url"), 0);
}

TEST(YHttpAsyncFile, UnreachableServerFailsTheOpen) {
    const int port = nettest::FreePort();
    YHttpAsyncFile file;
    EXPECT_EQ(file.Open(L"http://127.0.0.1:" + std::to_wstring(port) + L"/x"), 0);
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.Read(nullptr, 0), 0u);
}

TEST(YHttpAsyncFile, HttpsUrlsMakeSecureRequests) {
    // What reaches a plain server first is a TLS handshake record.
    std::atomic<int> firstByte{-1};
    nettest::TcpServer plain([&](int fd) {
        unsigned char byte = 0;
        if (nettest::ReadExactly(fd, &byte, 1)) firstByte = byte;
    });
    YHttpAsyncFile file;
    // The upper-case scheme must count as https too. The plain server never completes the
    // handshake, so the open fails.
    EXPECT_EQ(file.Open(L"HTTPS://127.0.0.1:" + std::to_wstring(plain.port()) + L"/v"), 0);
    EXPECT_EQ(firstByte.load(), 0x16);

    httptest::TlsTestServer tls;
    std::string why;
    if (!tls.Start(why)) GTEST_SKIP() << why;
    // Has to precede Open, which checks the test server's certificate against this file. The
    // setting lives outside the YHttpAsyncFile object, so it is cleared at the end.
    vek::net::testing::SetCaFile(tls.certificate());
    ASSERT_EQ(file.Open(tls.WideUrl("/v?x=1")), 1);
    EXPECT_EQ(file.contentType, L"text/plain");
    EXPECT_EQ(ReadString(file, 256), "served /v?x=1");
    vek::net::testing::SetCaFile("");
}

} // namespace
