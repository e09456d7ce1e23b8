// Real servers on loopback where a behaviour needs a real peer: Python's
// http.server (HTTP/1.0, no ranges), nginx (HTTP/1.1 ranges) and a TLS
// server with a certificate made for the test. Each is skipped when its
// program is not installed.

#include "NetTestSupport.h"

#include "platform/net/NetLayer.h"

#include <fstream>

using namespace nettest;

namespace {

// These must be full paths: FileExists checks exactly this name, and ChildProcess::Start does not
// search PATH.
const char* const kPython = "/usr/bin/python3";
const char* const kNginx = "/usr/sbin/nginx";
const char* const kOpenssl = "/usr/bin/openssl";

// The folder a server publishes, and in `file` the contents of its clip.bin, not its path.
struct Served {
    std::string dir;
    std::string file;
};

Served MakeSite() {
    Served s;
    s.dir = MakeTempDir();
    // The length is repeated in the tests as literals: the Content-Length "5000", the last offset
    // 4999 and the total in Content-Range. Change them together.
    s.file = Pattern(5000, 11);
    WriteFile(s.dir + "/clip.bin", s.file);
    return s;
}

// Opens and sends one GET. A failed send is recorded as a test failure but the handle is still
// returned, so the test runs on and its status checks fail as well.
Handle Get(Client& client, const wchar_t* path, const wchar_t* range = nullptr) {
    Handle request = client.Open(
        L"GET", path, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION);
    // The length DWORD(-1) makes the call measure the zero-terminated header itself.
    if (range) HttpAddRequestHeadersW(request, range, DWORD(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    if (!HttpSendRequestW(request, nullptr, 0, nullptr, 0))
        ADD_FAILURE() << "send failed: " << GetLastError();
    return request;
}

TEST(RealServer, PythonHttpServerAnswersHttp10AndIgnoresRanges) {
    if (!FileExists(kPython)) GTEST_SKIP() << "python3 is not installed";
    const Served site = MakeSite();
    const int port = FreePort();
    ChildProcess server;
    ASSERT_TRUE(server.Start({kPython, "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1",
                              "--directory", site.dir}));
    // The child binds the port in its own time, so no request may be made before a connection to
    // it succeeds.
    ASSERT_TRUE(WaitForPort(port));
    Client client(port);
    // The range is asked for but the server does not honour it. The reply is then 200 with all
    // 5000 bytes, and a caller must tell this from 206 by the status, or it would take byte 0 for
    // byte 1000.
    Handle request = Get(client, L"clip.bin", L"Range: bytes=1000-");
    EXPECT_EQ(QueryNumber(request, HTTP_QUERY_STATUS_CODE), 200u);
    EXPECT_EQ(Query(request, HTTP_QUERY_VERSION), "HTTP/1.0");
    EXPECT_EQ(Query(request, HTTP_QUERY_CONTENT_LENGTH), "5000");
    // Reads of 1000 bytes for a body of 5000 make ReadAll join several pieces before the
    // zero-length read that ends it.
    EXPECT_EQ(ReadAll(request, 1000), site.file) << "the whole file, from its start";
    Handle missing = Get(client, L"none.bin");
    EXPECT_EQ(QueryNumber(missing, HTTP_QUERY_STATUS_CODE), 404u);
}

TEST(RealServer, NginxServesRanges) {
    if (!FileExists(kNginx)) GTEST_SKIP() << "nginx (nginx-light) is not installed";
    const Served site = MakeSite();
    const int port = FreePort();
    const std::string conf = site.dir + "/nginx.conf";
    // Every path nginx writes to is moved into the test's own folder, so no system folder is
    // needed. With daemon and master process off, the spawned process is the server itself, which
    // is the one ChildProcess signals. The stream is a temporary, so the file is flushed and
    // closed at the end of this statement, before nginx reads it.
    std::ofstream(conf) << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                        << "pid " << site.dir << "/nginx.pid;\nerror_log " << site.dir << "/error.log;\n"
                        << "events { worker_connections 64; }\nhttp {\n  access_log off;\n"
                        << "  client_body_temp_path " << site.dir << "/body;\n  proxy_temp_path " << site.dir
                        << "/proxy;\n  fastcgi_temp_path " << site.dir << "/fcgi;\n  uwsgi_temp_path "
                        << site.dir << "/uwsgi;\n  scgi_temp_path " << site.dir << "/scgi;\n"
                        << "  server { listen 127.0.0.1:" << port << "; root " << site.dir << "; }\n}\n";
    ChildProcess server;
    // The -e option names the error log for the time before the configuration has been read.
    ASSERT_TRUE(server.Start({kNginx, "-p", site.dir, "-e", site.dir + "/error.log", "-c", conf},
                             site.dir + "/out.log"));
    if (!WaitForPort(port)) GTEST_SKIP() << "nginx did not start (see " << site.dir << ")";
    Client client(port);

    Handle whole = Get(client, L"clip.bin");
    EXPECT_EQ(QueryNumber(whole, HTTP_QUERY_STATUS_CODE), 200u);
    EXPECT_EQ(Query(whole, HTTP_QUERY_VERSION), "HTTP/1.1");
    EXPECT_EQ(Query(whole, HTTP_QUERY_CONTENT_LENGTH), "5000");
    char first[100];
    DWORD got = 0;
    ASSERT_TRUE(InternetReadFile(whole, first, sizeof(first), &got));
    EXPECT_EQ(std::string(first, got), site.file.substr(0, 100));
    // 4900 bytes of the body are still unread. If the connection were reused as it stands, the
    // next reply would start with those bytes; the ranged requests on the same client below would
    // show that.
    whole.Reset(); // abandoned part-way, as a seek does

    // From 100 the reply holds 4900 bytes. From 4999 it holds just the last one, with "bytes
    // 4999-4999/5000" and a length of 1.
    for (int from : {100, 4999}) {
        SCOPED_TRACE(from);
        const std::wstring range = L"Range: bytes=" + std::to_wstring(from) + L"-";
        Handle part = Get(client, L"clip.bin", range.c_str());
        EXPECT_EQ(QueryNumber(part, HTTP_QUERY_STATUS_CODE), 206u);
        EXPECT_EQ(Query(part, HTTP_QUERY_CONTENT_RANGE), "bytes " + std::to_string(from) + "-4999/5000");
        EXPECT_EQ(Query(part, HTTP_QUERY_CONTENT_LENGTH), std::to_string(5000 - from));
        EXPECT_EQ(ReadAll(part, 4096), site.file.substr(size_t(from)));
    }
    // Offset 6000 lies past the 5000 bytes, so no part can be served and the status is 416, not an
    // empty 206.
    Handle beyond = Get(client, L"clip.bin", L"Range: bytes=6000-");
    EXPECT_EQ(QueryNumber(beyond, HTTP_QUERY_STATUS_CODE), 416u);
    Handle missing = Get(client, L"none.bin");
    EXPECT_EQ(QueryNumber(missing, HTTP_QUERY_STATUS_CODE), 404u);
}

// Runs a Python TLS server with a fresh self-signed certificate for each test. The client does not
// trust that certificate by itself: a test that expects a fetch to succeed must first pass cert_
// to SetCaFile.
class Https : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests may
        // rely on a listening server.
        if (!FileExists(kPython) || !FileExists(kOpenssl))
            GTEST_SKIP() << "python3 or openssl is not installed";
        site_ = MakeSite();
        cert_ = site_.dir + "/cert.pem";
        const std::string key = site_.dir + "/key.pem";
        ChildProcess openssl;
        ASSERT_TRUE(openssl.Start({kOpenssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                   "-out", cert_, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                   "subjectAltName=IP:127.0.0.1"},
                                  site_.dir + "/openssl.log"));
        // Waits up to 600 × 50 ms = 30 s for the key to be made. Running() gives no exit status,
        // so the two files are what shows success.
        for (int i = 0; i < 600 && openssl.Running(); ++i)
            usleep(50000);
        ASSERT_TRUE(FileExists(cert_) && FileExists(key)) << "see " << site_.dir << "/openssl.log";
        const std::string script = site_.dir + "/serve.py";
        // The arguments are port, certificate, key and folder, in the order Start passes them
        // below. The path /to-http answers with a redirect to plain HTTP on port 1; other paths
        // are served from the folder.
        std::ofstream(script) << "import http.server, ssl, sys, os\n"
                                 "class Handler(http.server.SimpleHTTPRequestHandler):\n"
                                 "    def do_GET(self):\n"
                                 "        if self.path == '/to-http':\n"
                                 "            self.send_response(302)\n"
                                 "            self.send_header('Location', 'http://127.0.0.1:1/plain')\n"
                                 "            self.send_header('Content-Length', '0')\n"
                                 "            self.end_headers()\n"
                                 "            return\n"
                                 "        super().do_GET()\n"
                                 "os.chdir(sys.argv[4])\n"
                                 "httpd = http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), Handler)\n"
                                 "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                                 "ctx.load_cert_chain(sys.argv[2], sys.argv[3])\n"
                                 "httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True)\n"
                                 "httpd.serve_forever()\n";
        port_ = FreePort();
        ASSERT_TRUE(server_.Start({kPython, script, std::to_string(port_), cert_, key, site_.dir},
                                  site_.dir + "/https.log"));
        // The probe connects and closes without a TLS handshake; the Python server drops such a
        // connection and goes on serving.
        ASSERT_TRUE(WaitForPort(port_));
    }
    void TearDown() override { vek::net::testing::SetCaFile(""); }

    // Returns 0 for status 200, the WinINet error when sending fails, and DWORD(-1) for another
    // status. `body` is filled whenever the send succeeds, whatever the status. Each call builds
    // its own Client, so no session is carried over from an earlier fetch.
    DWORD Fetch(const std::string& host, std::string* body = nullptr, const wchar_t* path = L"/clip.bin",
                DWORD flags = 0) {
        Client client(port_, host);
        Handle request = client.Open(L"GET", path, INTERNET_FLAG_SECURE | INTERNET_FLAG_RELOAD | flags);
        if (!HttpSendRequestW(request, nullptr, 0, nullptr, 0)) return GetLastError();
        if (body) *body = ReadAll(request);
        return QueryNumber(request, HTTP_QUERY_STATUS_CODE) == 200 ? 0 : DWORD(-1);
    }

    Served site_;
    std::string cert_;
    int port_ = 0;
    // Declared last, so it is destroyed first: the server process is stopped before the other
    // members go.
    ChildProcess server_;
};

TEST_F(Https, PeersAreVerified) {
    // This must come before SetCaFile, while the certificate is still unknown to the client.
    EXPECT_EQ(Fetch("127.0.0.1"), DWORD(ERROR_INTERNET_INVALID_CA)) << "unknown to the system CA store";
    vek::net::testing::SetCaFile(cert_);
    std::string body;
    EXPECT_EQ(Fetch("127.0.0.1", &body), 0u);
    EXPECT_EQ(body, site_.file);
    // The issuer is trusted by now and the same server answers, so the host name is the one thing
    // left that can fail.
    EXPECT_EQ(Fetch("localhost"), DWORD(ERROR_INTERNET_SEC_CERT_CN_INVALID))
        << "the certificate names 127.0.0.1 only";
}

TEST_F(Https, RedirectToPlainHttpIsRefused) {
    vek::net::testing::SetCaFile(cert_);
    EXPECT_EQ(Fetch("127.0.0.1", nullptr, L"/to-http"), DWORD(ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR));
    // When the caller allows it, the redirect is followed (to a port where nothing listens).
    EXPECT_EQ(Fetch("127.0.0.1", nullptr, L"/to-http", INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP),
              DWORD(ERROR_INTERNET_CANNOT_CONNECT));
}

} // namespace
