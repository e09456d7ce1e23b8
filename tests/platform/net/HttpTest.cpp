// HTTP requests against the suite's own server on loopback.

#include "NetTestSupport.h"

#include <cstdlib>
#include <future>
#include <thread>

using namespace nettest;

namespace {

// No proxy from the developer's environment may reach these requests.
class NoProxyEnvironment : public ::testing::Environment {
public:
    // googletest runs this before the first test. Both spellings are cleared because either one
    // may be set.
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                                 "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
            ::unsetenv(name);
    }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. googletest takes ownership of the object, so it must not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

TEST(Http, GetFillsEachReadAndReportsHeaders) {
    const std::string body = Pattern(100000);
    // The handler captures body by reference, so body has to be declared before the server and
    // outlive it. The same order is kept in the other tests whose handlers use local data.
    HttpServer server([&](const HttpRequest&, Peer& peer) {
        peer.Respond(200, body, {{"Content-Type", "video/x-test"}});
    });
    Client client(server.port());
    Handle request =
        client.Open(L"GET", L"a/b.mp4?x=1",
                    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION);
    ASSERT_TRUE(request);
    // A length of DWORD(-1) says that the header text is zero-terminated and lets the call measure
    // it.
    ASSERT_TRUE(
        HttpAddRequestHeadersW(request, L"Range: bytes=0-\r\n", DWORD(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0)) << GetLastError();

    EXPECT_EQ(Query(request, HTTP_QUERY_STATUS_CODE), "200");
    EXPECT_EQ(QueryNumber(request, HTTP_QUERY_STATUS_CODE), 200u);
    EXPECT_EQ(Query(request, HTTP_QUERY_CONTENT_LENGTH), "100000");
    EXPECT_EQ(Query(request, HTTP_QUERY_CONTENT_TYPE), "video/x-test");
    EXPECT_EQ(Query(request, HTTP_QUERY_VERSION), "HTTP/1.1");

    std::string buffer(30000, '\0');
    std::vector<DWORD> sizes;
    std::string got;
    // InternetReadFile is expected to fill the buffer until the body runs out: 100000 bytes in
    // reads of 30000 give three full reads, one of 10000, and then a successful read of 0, which
    // marks the end. The size is recorded before the break so that the final 0 is checked too.
    for (;;) {
        DWORD n = 0;
        ASSERT_TRUE(InternetReadFile(request, buffer.data(), DWORD(buffer.size()), &n));
        sizes.push_back(n);
        if (n == 0) break;
        got.append(buffer.data(), n);
    }
    EXPECT_EQ(sizes, (std::vector<DWORD>{30000, 30000, 30000, 10000, 0}));
    EXPECT_EQ(got, body);

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The path was opened as "a/b.mp4?x=1" without a leading slash; the request line must have
    // one.
    EXPECT_EQ(requests[0].target, "/a/b.mp4?x=1");
    EXPECT_EQ(requests[0].version, "HTTP/1.1");
    EXPECT_EQ(requests[0].Header("User-Agent"), "NetTest");
    EXPECT_EQ(requests[0].Header("Range"), "bytes=0-");
    EXPECT_EQ(requests[0].Header("Pragma"), "no-cache");
    EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_FALSE(requests[0].HasHeader("Accept")) << "no accept types were given";
    EXPECT_FALSE(requests[0].HasHeader("Cookie"));
}

TEST(Http, StatusCodesAreAnswersNotFailures) {
    for (int status : {200, 206, 401, 403, 404, 503}) {
        SCOPED_TRACE(status);
        // The challenge header goes out with every status, including 401. The send must still
        // succeed and hand the page to the caller, who learns the outcome from the status code.
        HttpServer server([&](const HttpRequest&, Peer& peer) {
            peer.Respond(status, "page " + std::to_string(status),
                         {{"WWW-Authenticate", "Basic realm=\"x\""}});
        });
        Client client(server.port());
        Handle request = client.Open(L"GET", L"/status");
        ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0)) << GetLastError();
        EXPECT_EQ(QueryNumber(request, HTTP_QUERY_STATUS_CODE), DWORD(status));
        EXPECT_EQ(Query(request, HTTP_QUERY_STATUS_TEXT), "Status");
        EXPECT_EQ(ReadAll(request), "page " + std::to_string(status));
    }
}

TEST(Http, RedirectsAreFollowedToTheFinalAnswer) {
    // One row per redirect: the status sent, the method used first, the method expected at the
    // final target, and whether the body goes along. 301, 302 and 303 end in a GET without a body
    // here, while 307 and 308 repeat the POST unchanged.
    struct Case {
        int status;
        const wchar_t* verb;
        const char* finalMethod;
        bool bodyKept;
    };
    for (const Case& c : {Case{301, L"GET", "GET", false}, Case{302, L"GET", "GET", false},
                          Case{302, L"POST", "GET", false}, Case{303, L"POST", "GET", false},
                          Case{307, L"POST", "POST", true}, Case{308, L"POST", "POST", true}}) {
        SCOPED_TRACE(c.status);
        HttpServer server([&](const HttpRequest& r, Peer& peer) {
            if (r.target == "/start")
                peer.Respond(c.status, "moved", {{"Location", "/final?from=start"}});
            else
                peer.Respond(200, "final " + r.method + " " + r.body);
        });
        Client client(server.port());
        Handle request = client.Open(c.verb, L"/start");
        // A writable array, because the optional data parameter is a pointer to non-const. The
        // length passed below is 7, the text without its terminator.
        char data[] = "payload";
        const bool post = wcscmp(c.verb, L"POST") == 0;
        ASSERT_TRUE(HttpSendRequestW(request, post ? L"Content-Type: text/plain" : nullptr, DWORD(-1),
                                     post ? data : nullptr, post ? 7 : 0))
            << GetLastError();
        EXPECT_EQ(QueryNumber(request, HTTP_QUERY_STATUS_CODE), 200u);
        // The server appends the body it received after a space, so a dropped body leaves "final
        // GET " with the trailing space.
        EXPECT_EQ(ReadAll(request), std::string("final ") + c.finalMethod + (c.bodyKept ? " payload" : " "));
        wchar_t url[256];
        // This size is in bytes, unlike the one InternetGetCookieW takes, which counts characters.
        DWORD size = sizeof(url);
        ASSERT_TRUE(InternetQueryOptionW(request, INTERNET_OPTION_URL, url, &size));
        EXPECT_EQ(std::wstring(url), server.WideUrl("/final?from=start"));
        auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        // Content-Type describes the body, so it must disappear when the redirect drops the body
        // and stay when the body is sent again.
        EXPECT_EQ(requests[1].HasHeader("Content-Type"), c.bodyKept);
    }
}

TEST(Http, NoAutoRedirectShowsTheRedirect) {
    HttpServer server([](const HttpRequest&, Peer& peer) {
        peer.Respond(302, "moved", {{"Location", "/elsewhere"}});
    });
    Client client(server.port());
    Handle request = client.Open(L"GET", L"/start", INTERNET_FLAG_NO_AUTO_REDIRECT);
    ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(QueryNumber(request, HTTP_QUERY_STATUS_CODE), 302u);
    EXPECT_EQ(Query(request, HTTP_QUERY_LOCATION), "/elsewhere");
    // A single request on the server's side proves that the client did not quietly fetch the
    // target as well.
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(Http, RangeRequestsAndServersThatIgnoreThem) {
    const std::string file = Pattern(10000, 7);
    // The handler captures this flag by reference, so the loop below can switch the same server
    // from answering ranges to ignoring them.
    bool honourRange = true;
    HttpServer server([&](const HttpRequest& r, Peer& peer) {
        const std::string range = r.Header("Range");
        if (honourRange && range.rfind("bytes=", 0) == 0) {
            // Skips the six characters of "bytes="; the parse then stops at the dash, so
            // "bytes=4000-" gives 4000. The substring from there has 6000 bytes, the
            // Content-Length checked below.
            size_t from = std::strtoul(range.c_str() + 6, nullptr, 10);
            peer.Respond(206, file.substr(from),
                         {{"Content-Range", "bytes " + std::to_string(from) + "-9999/10000"},
                          {"Accept-Ranges", "bytes"}});
        } else {
            peer.Respond(200, file);
        }
    });
    Client client(server.port());
    for (bool honour : {true, false}) {
        SCOPED_TRACE(honour);
        honourRange = honour;
        Handle request = client.Open(L"GET", L"/file");
        ASSERT_TRUE(
            HttpAddRequestHeadersW(request, L"Range: bytes=4000-", DWORD(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW));
        ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
        if (honour) {
            EXPECT_EQ(QueryNumber(request, HTTP_QUERY_STATUS_CODE), 206u);
            EXPECT_EQ(Query(request, HTTP_QUERY_CONTENT_RANGE), "bytes 4000-9999/10000");
            EXPECT_EQ(Query(request, HTTP_QUERY_CONTENT_LENGTH), "6000");
            EXPECT_EQ(ReadAll(request, 1000), file.substr(4000));
        } else {
            EXPECT_EQ(QueryNumber(request, HTTP_QUERY_STATUS_CODE), 200u);
            // A server that ignores the range answers 200 with the whole file from byte 0. The
            // client passes this on as it is, so a caller must look at the status to know where
            // its bytes start.
            EXPECT_EQ(ReadAll(request, 1000), file);
        }
    }
}

TEST(Http, ChunkedAndCloseDelimitedBodies) {
    const std::string body = Pattern(50000, 3);
    HttpServer server([&](const HttpRequest& r, Peer& peer) {
        if (r.target == "/chunked") {
            peer.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/x-chunks\r\n\r\n");
            // 50000 bytes in steps of 7000 make seven full chunks and a last one of 1000; substr
            // shortens the last piece by itself.
            for (size_t at = 0; at < body.size(); at += 7000) {
                const std::string piece = body.substr(at, 7000);
                char size[16];
                // Chunk sizes are written in hexadecimal: 7000 goes out as 1b58 and the final 1000
                // as 3e8.
                std::snprintf(size, sizeof(size), "%zx\r\n", piece.size());
                peer.Send(size + piece + "\r\n");
                // The pauses spread the chunks over time, so a read of 8192 bytes has to join data
                // from several arrivals.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // The chunk of size zero is what ends the body; the handler does not close the
            // connection in this branch.
            peer.Send("0\r\n\r\n");
        } else {
            // An HTTP/1.0 server: no length, the body ends when the connection does.
            peer.Send("HTTP/1.0 200 OK\r\nContent-Type: text/x-close\r\n\r\n" + body);
            peer.Close();
        }
    });
    Client client(server.port());
    for (const wchar_t* path : {L"/chunked", L"/close"}) {
        // Narrows the path one character at a time, which is enough for the plain ASCII paths used
        // here.
        SCOPED_TRACE(std::string(path, path + wcslen(path)));
        Handle request = client.Open(L"GET", path);
        ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
        // Neither answer states a length, so the query must fail instead of inventing one, even
        // for the chunked body.
        EXPECT_EQ(Query(request, HTTP_QUERY_CONTENT_LENGTH),
                  "<error " + std::to_string(ERROR_HTTP_HEADER_NOT_FOUND) + ">");
        EXPECT_EQ(Query(request, HTTP_QUERY_VERSION), wcscmp(path, L"/close") == 0 ? "HTTP/1.0" : "HTTP/1.1");
        // Starts at a value other than 0, so the check below passes only if ReadAll really reports
        // a clean end.
        DWORD error = 1;
        EXPECT_EQ(ReadAll(request, 8192, &error), body);
        EXPECT_EQ(error, 0u);
    }
}

TEST(Http, BodyCutShortIsAnErrorAfterItsBytes) {
    HttpServer server([](const HttpRequest&, Peer& peer) {
        // Promises 1000 bytes but sends 400 before closing, so the client can tell this end from a
        // regular one.
        peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(400, 'x'));
        peer.Close();
    });
    Client client(server.port());
    Handle request = client.Open(L"GET", L"/short");
    ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
    char buffer[1000];
    DWORD got = 0;
    // The first read succeeds with the 400 bytes that did arrive; the failure is held back until
    // the next read, so no received data is lost to the caller.
    ASSERT_TRUE(InternetReadFile(request, buffer, sizeof(buffer), &got));
    EXPECT_EQ(got, 400u);
    EXPECT_FALSE(InternetReadFile(request, buffer, sizeof(buffer), &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_CONNECTION_RESET));
}

TEST(Http, IcyStatusLineArrivesInTheBody) {
    const std::string audio = Pattern(20000, 9);
    // The status line does not begin with "HTTP/", so none of this may be parsed as headers. The
    // client treats the answer as HTTP/0.9: it reports status 200, knows no headers, and delivers
    // these lines as the start of the body for the caller to parse.
    const std::string head =
        "ICY 200 OK\r\nicy-name: Test Radio\r\nicy-metaint: 8192\r\ncontent-type: audio/mpeg\r\n\r\n";
    HttpServer server([&](const HttpRequest&, Peer& peer) {
        peer.Send(head);
        peer.Send(audio);
        peer.Close();
    });
    Client client(server.port(), "127.0.0.1", L"SHOUTcast Reader");
    Handle request =
        client.Open(L"GET", L"stream",
                    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION);
    ASSERT_TRUE(HttpAddRequestHeadersW(request, L"Icy-MetaData: 1", DWORD(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0)) << GetLastError();
    EXPECT_EQ(QueryNumber(request, HTTP_QUERY_STATUS_CODE), 200u);
    EXPECT_EQ(Query(request, HTTP_QUERY_VERSION), "HTTP/0.9");
    EXPECT_EQ(Query(request, HTTP_QUERY_CONTENT_LENGTH),
              "<error " + std::to_string(ERROR_HTTP_HEADER_NOT_FOUND) + ">");
    // The body must begin with the server's status line and headers, unchanged, with the audio
    // directly behind them.
    EXPECT_EQ(ReadAll(request, 1023), head + audio);
    EXPECT_EQ(server.Requests().at(0).Header("Icy-MetaData"), "1");
}

TEST(Http, AddReplaceAndAddIfNewHeaders) {
    HttpServer server([](const HttpRequest&, Peer& peer) { peer.Respond(200, "ok"); });
    Client client(server.port());
    Handle request = client.Open(L"GET", L"/h");
    ASSERT_TRUE(
        HttpAddRequestHeadersW(request, L"X-One: 1\r\nX-Two: 2\r\n", DWORD(-1), HTTP_ADDREQ_FLAG_ADD));
    // ADD_IF_NEW refuses a name that is already present and leaves the old value alone.
    EXPECT_FALSE(HttpAddRequestHeadersW(request, L"X-One: again", DWORD(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_HTTP_HEADER_ALREADY_EXISTS));
    EXPECT_TRUE(HttpAddRequestHeadersW(request, L"X-Two: replaced", DWORD(-1), HTTP_ADDREQ_FLAG_REPLACE));
    // REPLACE by itself needs an existing header. Combined with ADD, as for X-Added below, it also
    // creates a missing one.
    EXPECT_FALSE(HttpAddRequestHeadersW(request, L"X-Missing: v", DWORD(-1), HTTP_ADDREQ_FLAG_REPLACE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_HTTP_HEADER_NOT_FOUND));
    EXPECT_TRUE(HttpAddRequestHeadersW(request, L"X-Added: v", DWORD(-1),
                                       HTTP_ADDREQ_FLAG_REPLACE | HTTP_ADDREQ_FLAG_ADD));
    EXPECT_TRUE(
        HttpAddRequestHeadersW(request, L"X-One:", DWORD(-1), HTTP_ADDREQ_FLAG_REPLACE)); // removes it
    // The first coalescing call finds no X-List and creates it; the second joins its value on with
    // a comma, so the server sees "a, b".
    EXPECT_TRUE(
        HttpAddRequestHeadersW(request, L"X-List: a", DWORD(-1), HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA));
    EXPECT_TRUE(
        HttpAddRequestHeadersW(request, L"X-List: b", DWORD(-1), HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA));
    EXPECT_TRUE(HttpAddRequestHeadersA(request, "Accept: */*\r\n", DWORD(-1),
                                       HTTP_ADDREQ_FLAG_REPLACE | HTTP_ADDREQ_FLAG_ADD));
    // A header that would split the request on the wire is refused.
    EXPECT_FALSE(HttpAddRequestHeadersA(request, "X-Bad: a\rInjected: b", DWORD(-1), HTTP_ADDREQ_FLAG_ADD));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_HTTP_INVALID_HEADER));
    // Headers handed over with the send join those added before, and a single line needs no
    // trailing line break.
    ASSERT_TRUE(HttpSendRequestW(request, L"X-Send: s", DWORD(-1), nullptr, 0));
    const HttpRequest r = server.Requests().at(0);
    EXPECT_FALSE(r.HasHeader("X-One"));
    EXPECT_EQ(r.Header("X-Two"), "replaced");
    EXPECT_EQ(r.Header("X-Added"), "v");
    EXPECT_EQ(r.Header("X-List"), "a, b");
    EXPECT_EQ(r.Header("Accept"), "*/*");
    EXPECT_EQ(r.Header("X-Send"), "s");
    // Both halves of the refused header must be absent: the name that was given and the one hidden
    // behind the carriage return.
    EXPECT_FALSE(r.HasHeader("Injected"));
    EXPECT_FALSE(r.HasHeader("X-Bad"));
}

TEST(Http, RawHeadersIndexesAndBufferSizes) {
    HttpServer server([](const HttpRequest&, Peer& peer) {
        // Written out by hand so that the reason phrase, the repeated header and the order of the
        // lines are known exactly.
        peer.Send("HTTP/1.1 200 Fine\r\nX-Multi: first\r\nX-Multi: second\r\nContent-Length: 2\r\n\r\nok");
    });
    Client client(server.port());
    Handle request = client.Open(L"GET", L"/raw");
    ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(Query(request, HTTP_QUERY_RAW_HEADERS_CRLF),
              "HTTP/1.1 200 Fine\r\nX-Multi: first\r\nX-Multi: second\r\nContent-Length: 2\r\n\r\n");
    // The buffer works in both directions: it carries the header name in and the value out. Each
    // call overwrites the name, so it has to be copied in again before the next one.
    wchar_t name[32] = L"X-Multi";
    // The index selects which occurrence to return and is moved on by each success: 0 gives
    // "first" and becomes 1, 1 gives "second" and becomes 2, and at 2 there is no match left.
    DWORD size = sizeof(name), index = 0;
    ASSERT_TRUE(HttpQueryInfoW(request, HTTP_QUERY_CUSTOM, name, &size, &index));
    EXPECT_EQ(std::wstring(name), L"first");
    EXPECT_EQ(index, 1u);
    wcscpy(name, L"X-Multi");
    size = sizeof(name);
    ASSERT_TRUE(HttpQueryInfoW(request, HTTP_QUERY_CUSTOM, name, &size, &index));
    EXPECT_EQ(std::wstring(name), L"second");
    EXPECT_EQ(index, 2u);
    wcscpy(name, L"X-Multi");
    size = sizeof(name);
    EXPECT_FALSE(HttpQueryInfoW(request, HTTP_QUERY_CUSTOM, name, &size, &index));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_HTTP_HEADER_NOT_FOUND));

    // Too small: the bytes needed, terminator included; then it fits.
    wchar_t small[4];
    // "Fine" needs five characters with its terminator and small has four, so the call fails and
    // sets size to five characters' worth of bytes.
    size = sizeof(small);
    EXPECT_FALSE(HttpQueryInfoW(request, HTTP_QUERY_STATUS_TEXT, small, &size, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 5 * sizeof(wchar_t));
    wchar_t fits[5];
    // Reuses the size left by the failed call, which is exactly the size of fits. On success it
    // changes meaning and excludes the terminator: four characters.
    ASSERT_TRUE(HttpQueryInfoW(request, HTTP_QUERY_STATUS_TEXT, fits, &size, nullptr));
    EXPECT_EQ(size, 4 * sizeof(wchar_t));
    EXPECT_EQ(std::wstring(fits), L"Fine");
    char narrow[64];
    size = sizeof(narrow);
    ASSERT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, narrow, &size, nullptr));
    EXPECT_EQ(std::string(narrow), "2");
    EXPECT_EQ(size, 1u);
}

// The upload client's exchange: HTTP/1.0 POST, headers added one by one, the
// body written in 1024-byte pieces between HttpSendRequestEx and HttpEndRequest.
TEST(Http, MultipartPostArrivesByteForByte) {
    std::string body =
        "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\nContent-Disposition: form-data; name=\"userfile\"; "
        "filename=\"a.smi\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    // Runs through all 256 byte values, including zero, CR and LF, so any handling of the body as
    // text would show up in the final comparison.
    for (int i = 0; i < 3000; ++i)
        body.push_back(char(i % 256));
    // The body ends in a bare carriage return on purpose of the test data alone: the client must
    // neither complete the line break nor trim it.
    body += "\r\n----MULTI-PARTS-FORM-DATA-BOUNDARY--\r";
    HttpServer server([](const HttpRequest&, Peer& peer) { peer.Respond(200, "stored"); });
    Handle session(InternetOpenA("GenericHTTPClient", INTERNET_OPEN_TYPE_PRECONFIG, "", "", 0));
    Handle connection(InternetConnectA(session, "127.0.0.1", INTERNET_PORT(server.port()), nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP,
                                       INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION, 0));
    EXPECT_EQ(InternetAttemptConnect(0), DWORD(ERROR_SUCCESS));
    LPCSTR accept[] = {"*/*", nullptr};
    Handle request(HttpOpenRequestA(
        connection, "POST", "/upload", "HTTP/1.0", "", accept,
        INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_FORMS_SUBMIT, 0));
    ASSERT_TRUE(request);
    // REPLACE alone fails when there is no such header, so this also shows that the accept list
    // given at opening has already become an Accept header.
    ASSERT_TRUE(HttpAddRequestHeadersA(request, "Accept: */*\r\n", DWORD(-1), HTTP_ADDREQ_FLAG_REPLACE));
    // The boundary named here starts with two dashes, while the body's delimiter lines start with
    // four: multipart puts "--" in front of the boundary each time.
    ASSERT_TRUE(HttpAddRequestHeadersA(
        request, "Content-Type: multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY\r\n",
        DWORD(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    ASSERT_TRUE(HttpAddRequestHeadersA(request, length.c_str(), DWORD(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    INTERNET_BUFFERSA buffers{};
    buffers.dwStructSize = sizeof(buffers);
    ASSERT_TRUE(HttpSendRequestExA(request, &buffers, nullptr, HSR_INITIATE, 0));
    // Sends the body in steps of 1024 bytes; the minimum shortens the last piece so that the write
    // stays inside the string.
    for (size_t at = 0; at < body.size(); at += 1024) {
        DWORD written = 0;
        const DWORD piece = DWORD(std::min<size_t>(1024, body.size() - at));
        ASSERT_TRUE(InternetWriteFile(request, body.data() + at, piece, &written));
        EXPECT_EQ(written, piece);
    }
    EXPECT_TRUE(server.Requests().empty()) << "nothing goes out before HttpEndRequest";
    // Ends what HttpSendRequestExA began. Only now does the collected body go out, and only after
    // this can the answer be queried and read.
    ASSERT_TRUE(HttpEndRequestW(request, nullptr, HSR_INITIATE, 0)) << GetLastError();
    EXPECT_EQ(ReadAll(request, 1024), "stored");
    EXPECT_EQ(Query(request, HTTP_QUERY_RAW_HEADERS_CRLF).rfind("HTTP/1.1 200", 0), 0u);

    const HttpRequest r = server.Requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/upload");
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(r.Header("Content-Type"), "multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY");
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(r.Header("Accept"), "*/*");
    EXPECT_EQ(r.Header("User-Agent"), "GenericHTTPClient");
    // A client that sent Expect would wait for an interim answer before its body, which this
    // HTTP/1.0 exchange does not provide for.
    EXPECT_FALSE(r.HasHeader("Expect"));
    EXPECT_EQ(r.body, body);

    // Writing outside the send-ex/end pair is refused.
    DWORD written = 0;
    EXPECT_FALSE(InternetWriteFile(request, "x", 1, &written));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
}

TEST(Http, OpenUrlSendsAtOnce) {
    HttpServer server([](const HttpRequest& r, Peer& peer) { peer.Respond(404, "missing " + r.target); });
    Handle session(InternetOpenW(L"HttpGetFile", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    // InternetOpenUrlW opens and sends in one call, so the status can be queried at once. The
    // fragment "#frag" stays with the client, while "%20" must reach the server without being
    // decoded.
    Handle request(InternetOpenUrlW(session, server.WideUrl("/a%20b?q=1#frag").c_str(), L"X-Extra: 1\r\n",
                                    DWORD(-1),
                                    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                        INTERNET_FLAG_NO_UI | INTERNET_FLAG_PRAGMA_NOCACHE,
                                    0));
    // A 404 still yields a valid handle; a null handle is kept for requests that got no answer or
    // could not be made.
    ASSERT_TRUE(request) << GetLastError();
    EXPECT_EQ(QueryNumber(request, HTTP_QUERY_STATUS_CODE), 404u);
    EXPECT_EQ(ReadAll(request), "missing /a%20b?q=1");
    EXPECT_EQ(server.Requests().at(0).Header("X-Extra"), "1");
    DWORD type = 0, size = sizeof(type);
    ASSERT_TRUE(InternetQueryOptionW(request, INTERNET_OPTION_HANDLE_TYPE, &type, &size));
    EXPECT_EQ(type, DWORD(INTERNET_HANDLE_TYPE_HTTP_REQUEST));

    // The first two are refused for their scheme, the third because 99999 is above 65535, the
    // highest port number.
    for (const auto& [url, error] : {std::pair{L"ftp://127.0.0.1/file", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
                                     std::pair{L"no scheme at all", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
                                     std::pair{L"http://127.0.0.1:99999/", ERROR_INTERNET_INVALID_URL}}) {
        EXPECT_EQ(InternetOpenUrlW(session, url, nullptr, 0, 0, 0), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(error));
    }
}

TEST(Http, HandlesAreCheckedAndClosingAParentClosesItsChildren) {
    HttpServer server([](const HttpRequest&, Peer& peer) { peer.Respond(200, "ok"); });
    Client client(server.port());
    Handle request = client.Open(L"GET", L"/x");
    char buffer[16];
    DWORD got = 0;
    // The same read is tried on three handles: a request not yet sent, a connection, and later a
    // closed request. Each has its own error: wrong state, wrong type, invalid handle.
    EXPECT_FALSE(InternetReadFile(request, buffer, sizeof(buffer), &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INCORRECT_HANDLE_STATE)) << "read before send";
    EXPECT_FALSE(InternetReadFile(client.connection, buffer, sizeof(buffer), &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
    EXPECT_EQ(HttpOpenRequestW(client.session, L"GET", L"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
    ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));

    // Takes the raw handle out of its wrapper, so the test can use it after the parent is closed
    // and the wrapper will not try to close it again.
    HINTERNET stale = request.Release();
    client.session.Reset(); // closes the connection and the request too
    EXPECT_FALSE(InternetReadFile(stale, buffer, sizeof(buffer), &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(InternetCloseHandle(stale));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // The connection was closed along with its session, so closing it by hand must fail. Releasing
    // it also keeps the wrapper from closing it a second time.
    EXPECT_FALSE(InternetCloseHandle(client.connection.Release()));
    EXPECT_FALSE(InternetCloseHandle(nullptr));
    // An invented handle value has to be recognised as unknown; it does not point to anything that
    // could be read.
    EXPECT_EQ(InternetConnectW(reinterpret_cast<HINTERNET>(0x1234), L"h", 80, nullptr, nullptr,
                               INTERNET_SERVICE_HTTP, 0, 0),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(Http, ServerThatIsNotThereCannotBeReached) {
    // The test depends on nobody listening on this port when the request is sent.
    const int port = FreePort();
    Client client(port);
    Handle request = client.Open(L"GET", L"/");
    EXPECT_FALSE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_CANNOT_CONNECT));
}

TEST(Http, KeptConnectionsAreReused) {
    HttpServer server([](const HttpRequest& r, Peer& peer) { peer.Respond(200, "body of " + r.target); });
    Client client(server.port());
    for (const wchar_t* path : {L"/one", L"/two", L"/three"}) {
        Handle request = client.Open(L"GET", path, INTERNET_FLAG_KEEP_CONNECTION);
        ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
        // Each body is read to its end before the handle goes out of scope. Unread bytes would
        // still sit on the connection and stand in the way of the next answer.
        EXPECT_EQ(ReadAll(request), "body of " + std::string(path, path + wcslen(path)));
    }
    EXPECT_EQ(server.Connections(), 1);
}

TEST(Http, QueryDataAvailableWaitsForDataAndSeesTheEnd) {
    HttpServer server([](const HttpRequest&, Peer& peer) {
        peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
        // The headers arrive well before the body. The query below must wait through this gap,
        // because an answer of 0 would tell the caller that the body has ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.Send("0123456789");
    });
    Client client(server.port());
    Handle request = client.Open(L"GET", L"/slow");
    ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
    DWORD available = 0;
    ASSERT_TRUE(InternetQueryDataAvailable(request, &available, 0, 0));
    // Only asks for more than nothing: how many of the ten bytes have arrived at that moment is
    // not fixed.
    EXPECT_GT(available, 0u);
    EXPECT_EQ(ReadAll(request), "0123456789");
    // After the last byte the call still succeeds, and the count of 0 is what signals the end.
    ASSERT_TRUE(InternetQueryDataAvailable(request, &available, 0, 0));
    EXPECT_EQ(available, 0u);
}

TEST(Http, ConnectionsPerServerAreLimited) {
    // Atomic because the test's thread sets it while the second request's thread reads it.
    std::atomic<bool> released{false};
    HttpServer server([&](const HttpRequest& r, Peer& peer) {
        if (r.target == "/hold") {
            // Sends 10 of the 100 promised bytes and then waits, so the answer stays unfinished
            // and its connection stays in use until the client drops the request.
            peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
            peer.WaitForClientToLeave();
            peer.Close();
        } else {
            peer.Respond(200, "quick");
        }
    });
    DWORD one = 1, six = 6;
    // A null handle sets the option for the whole process, not for one session, so the limit has
    // to be put back at the end of the test.
    ASSERT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &one, sizeof(one)));
    Client client(server.port());
    Handle held = client.Open(L"GET", L"/hold");
    ASSERT_TRUE(HttpSendRequestW(held, nullptr, 0, nullptr, 0));

    // Runs on its own thread because the send is expected to block until the held connection is
    // freed.
    auto second = std::async(std::launch::async, [&] {
        Handle request = client.Open(L"GET", L"/quick");
        const bool ok = HttpSendRequestW(request, nullptr, 0, nullptr, 0);
        // Read right after the send returns: a send that did not wait for the connection would
        // find the flag still false.
        const bool afterRelease = released.load();
        return std::pair{ok && ReadAll(request) == "quick", afterRelease};
    });
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // Must be set before the handle is reset. In the other order the second request could get
    // through and read false although it had waited properly.
    released = true;
    held.Reset(); // frees the server's only connection
    const auto [ok, afterRelease] = second.get();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(afterRelease) << "the second request went out while the first held the only connection";
    ASSERT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &six, sizeof(six)));
    DWORD value = 0, size = sizeof(value);
    ASSERT_TRUE(InternetQueryOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &value, &size));
    EXPECT_EQ(value, 6u);
}

TEST(Http, OptionsAreInheritedAndChecked) {
    Handle session(InternetOpenW(L"Agent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    DWORD timeout = 1234;
    // Set on the session before the connection and the request are opened; the query below finds
    // the value on the request, two levels down.
    ASSERT_TRUE(InternetSetOptionW(session, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &timeout, sizeof(timeout)));
    Handle connection(
        InternetConnectW(session, L"127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    // Verb, path and version may all be null for opening. The request is never sent, so nothing
    // has to listen on port 80.
    Handle request(HttpOpenRequestW(connection, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
    DWORD value = 0, size = sizeof(value);
    ASSERT_TRUE(InternetQueryOptionW(request, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &value, &size));
    EXPECT_EQ(value, 1234u);
    // The option is a DWORD of four bytes, so a length of 2 is refused instead of reading half a
    // value.
    EXPECT_FALSE(InternetSetOptionW(session, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, 2));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_BAD_OPTION_LENGTH));
    EXPECT_FALSE(InternetSetOptionW(session, 9999, &timeout, sizeof(timeout)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INVALID_OPTION));
    wchar_t agent[16];
    size = sizeof(agent);
    ASSERT_TRUE(InternetQueryOptionW(session, INTERNET_OPTION_USER_AGENT, agent, &size));
    EXPECT_EQ(std::wstring(agent), L"Agent");
    EXPECT_EQ(InternetConnectW(session, L"127.0.0.1", 21, nullptr, nullptr, INTERNET_SERVICE_FTP, 0, 0),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    // A line break in the verb would start a new header line in the request, so the opening
    // already fails. The referrer below is held to the same rule.
    EXPECT_EQ(HttpOpenRequestW(connection, L"GET\r\nX: y", L"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(HttpOpenRequestW(connection, L"GET", L"/", nullptr, L"http://r/\r\nX: y", nullptr, 0, 0),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(Http, ReferrerAcceptTypesAndSecureConnections) {
    HttpServer server([](const HttpRequest&, Peer& peer) { peer.Respond(200, "ok"); });
    Client client(server.port());
    LPCWSTR accept[] = {L"text/html", L"*/*", nullptr};
    Handle request(HttpOpenRequestW(client.connection, L"HEAD", L"/page", nullptr, L"http://referrer.test/",
                                    accept, 0, 0));
    ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
    // The answer to HEAD reports the length that a GET would have had, so the header says 2 while
    // the body read below is empty.
    EXPECT_EQ(Query(request, HTTP_QUERY_CONTENT_LENGTH), "2");
    EXPECT_EQ(ReadAll(request), "") << "a HEAD answer has no body";
    const HttpRequest r = server.Requests().at(0);
    EXPECT_EQ(r.method, "HEAD");
    EXPECT_EQ(r.Header("Referer"), "http://referrer.test/");
    EXPECT_EQ(r.Header("Accept"), "text/html, */*");
    // The flag turns the query from the answer's headers to those of the request itself.
    EXPECT_EQ(Query(request, HTTP_QUERY_ACCEPT | HTTP_QUERY_FLAG_REQUEST_HEADERS), "text/html, */*");
    EXPECT_EQ(Query(request, HTTP_QUERY_REQUEST_METHOD), "HEAD");

    // A secure connection makes secure requests: TLS towards a plain server fails.
    TcpServer plain([](int fd) {
        // The length passed to WriteAll leaves out the array's terminating zero.
        const char answer[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        WriteAll(fd, answer, sizeof(answer) - 1);
    });
    Handle session(InternetOpenW(L"T", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    // Only the connection carries INTERNET_FLAG_SECURE; the request is opened with flags 0. Sent
    // as plain HTTP, the request would succeed with status 400, so the channel error shows that
    // the request took the flag over from its connection.
    Handle connection(InternetConnectW(session, L"127.0.0.1", INTERNET_PORT(plain.port()), nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP, INTERNET_FLAG_SECURE, 0));
    Handle secure(HttpOpenRequestW(connection, L"GET", L"/", nullptr, nullptr, nullptr, 0, 0));
    EXPECT_FALSE(HttpSendRequestW(secure, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_SECURITY_CHANNEL_ERROR));
}

} // namespace
