// The multipart upload against loopback servers: the request on the wire byte
// for byte, the kept answer, failures in the last-error field, TLS for https.

#include "common/GenericHTTPClient.h"

#include "TlsTestServer.h"
#include "UtilityTestSupport.h"

#include "platform/net/NetLayer.h"
#include "platform/net/WinInet.h"

#include <gtest/gtest.h>

#include <atomic>

using nettest::HttpRequest;
using nettest::HttpServer;
using nettest::Peer;

namespace {

// Delimiter line as it stands in the body: two dashes, then the boundary
// "--MULTI-PARTS-FORM-DATA-BOUNDARY" that the Content-Type header names. The header value is
// therefore two dashes shorter, and changing one without the other breaks the form.
const std::string kDelimiter = "----MULTI-PARTS-FORM-DATA-BOUNDARY";

class MultipartPost : public utiltest::MemoryRegistryTest {
protected:
    void SetUp() override {
        MemoryRegistryTest::SetUp();
        ASSERT_TRUE(scratch_.Ok());
        file_ = scratch_.Native("clip 1.vekupload");
        // The explicit length 9 (6 + 1 + 2) keeps the null byte in the middle; a plain literal
        // would stop after "<SAMI>". The upload has to carry the file as binary data, and the
        // SUB_FILE_SIZE item below states the same 9.
        ASSERT_TRUE(utiltest::WriteBytes(file_, std::string("<SAMI>\0\r\n", 9)));
        // The last member selects the form of the part: 2 sends the content of the file named by
        // the path, with only its last component as filename, while 1 sends the text itself.
        client_.formItems.push_back({"userfile", file_, 2});
        client_.formItems.push_back({"SUB_FILE_SIZE", "9", 1});
    }
    // The body the two items must make, whatever the code that builds it.
    static std::string ExpectedBody() {
        return kDelimiter +
               "\r\nContent-Disposition: form-data; name=\"userfile\"; filename=\"clip 1.vekupload\"\r\n"
               "Content-Type: application/octet-stream\r\n\r\n" +
               std::string("<SAMI>\0\r\n", 9) + "\r\n" + kDelimiter +
               "\r\nContent-Disposition: form-data; name=\"SUB_FILE_SIZE\"\r\n\r\n9\r\n" + kDelimiter +
               "--\r";
    }

    utiltest::Scratch scratch_;
    std::string file_;
    GenericHTTPClient client_;
};

TEST_F(MultipartPost, SendsTheFormAndKeepsTheAnswer) {
    HttpServer server([](const HttpRequest& r, Peer& p) {
        // The answer repeats the body length the server received, so the client's kept answer also
        // shows that the whole form arrived.
        p.Respond(200, "stored " + std::to_string(r.body.size()), {{"X-Upload", "ok"}});
    });
    ASSERT_EQ(client_.PostMultipart(server.Url("/sub/put.php?a=1")), 1);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const HttpRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/sub/put.php?a=1");
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(r.Header("User-Agent"), "GenericHTTPClient");
    EXPECT_EQ(r.Header("Accept"), "*/*");
    EXPECT_EQ(r.Header("Content-Type"), "multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY");
    EXPECT_EQ(r.body, ExpectedBody());
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(ExpectedBody().size()));

    EXPECT_EQ(client_.responseBody, "stored " + std::to_string(ExpectedBody().size()));
    // rfind with position 0 is a prefix test: the kept headers begin with the status line, and the
    // last check wants the closing blank line kept too.
    EXPECT_EQ(client_.responseHeaders.rfind(L"HTTP/1.1 200", 0), 0u);
    EXPECT_NE(client_.responseHeaders.find(L"\r\nX-Upload: ok\r\n"), std::wstring::npos);
    EXPECT_EQ(client_.responseHeaders.substr(client_.responseHeaders.size() - 4), L"\r\n\r\n");
}

TEST_F(MultipartPost, AnswerWithoutBodyFailsAndALargeOneIsCut) {
    // The handler captures this string by reference, so changing it between the two uploads
    // changes what the same server answers.
    std::string answer;
    HttpServer server([&](const HttpRequest&, Peer& p) { p.Respond(200, answer); });
    // An empty body counts as failure even with status 200, yet the headers are still kept.
    EXPECT_EQ(client_.PostMultipart(server.Url("/")), 0);
    EXPECT_EQ(client_.responseBody, "");
    EXPECT_NE(client_.responseHeaders.find(L"200"), std::wstring::npos);

    answer = nettest::Pattern(150000, 5);
    EXPECT_EQ(client_.PostMultipart(server.Url("/")), 1);
    // Of 150000 bytes the first 100000 are kept, and the cut is still reported as success.
    EXPECT_EQ(client_.responseBody, answer.substr(0, 100000));
}

TEST_F(MultipartPost, FailuresLandInTheLastError) {
    const int closed = nettest::FreePort();
    // The address has no scheme and still gets as far as connecting, as the error code shows.
    EXPECT_EQ(client_.PostMultipart("127.0.0.1:" + std::to_string(closed) + "/x"), 0);
    EXPECT_EQ(client_.lastError, DWORD(ERROR_INTERNET_CANNOT_CONNECT));
    EXPECT_EQ(client_.responseBody, "");

    // A server that hangs up without an answer.
    HttpServer server([](const HttpRequest&, Peer& p) { p.Close(); });
    // The refused connection above left its code here; without the reset the check for a nonzero
    // error could pass on that old value.
    client_.lastError = 0;
    EXPECT_EQ(client_.PostMultipart(server.Url("/x")), 0);
    EXPECT_NE(client_.lastError, 0u);
    EXPECT_EQ(server.Requests().size(), 1u) << "the request itself went out";
}

TEST_F(MultipartPost, HttpsUploadsOverTls) {
    // What reaches a plain server is a TLS handshake, never the form.
    std::atomic<int> firstByte{-1};
    nettest::TcpServer plain([&](int fd) {
        unsigned char byte = 0;
        if (nettest::ReadExactly(fd, &byte, 1)) firstByte = byte;
    });
    EXPECT_EQ(client_.PostMultipart("https://127.0.0.1:" + std::to_string(plain.port()) + "/up"), 0);
    EXPECT_EQ(firstByte.load(), 0x16);

    httptest::TlsTestServer tls;
    std::string why;
    if (!tls.Start(why)) GTEST_SKIP() << why;
    // The test certificate is not yet known to the client, so the handshake is refused; naming it
    // as CA file makes the same upload succeed.
    EXPECT_EQ(client_.PostMultipart(tls.Url("/up")), 0) << "the peer is verified";
    EXPECT_EQ(client_.lastError, DWORD(ERROR_INTERNET_INVALID_CA));
    vek::net::testing::SetCaFile(tls.certificate());
    EXPECT_EQ(client_.PostMultipart(tls.Url("/up")), 1);
    vek::net::testing::SetCaFile("");
    EXPECT_EQ(client_.responseBody, "stored " + std::to_string(ExpectedBody().size()));
    const auto requests = tls.Requests();
    // Two uploads were tried but one request arrived: the refused one never sent its form.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/up");
    EXPECT_EQ(requests[0].body, ExpectedBody());
}

} // namespace
