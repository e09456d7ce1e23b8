#pragma once
// An HTTPS server on loopback for the tests of the HTTP clients: Python's
// http.server behind TLS with a certificate made for the test (trusted through
// vek::net::testing::SetCaFile). It answers every GET with "served <target>"
// and every POST with "stored <length>", and records each request (request
// line, headers, body) as a file of its own. Start() fails, and the test
// skips, when python3 or openssl is not installed.

#include "tests/platform/net/TestServer.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace httptest {

struct RecordedRequest {
    std::string method, target, head, body;
    // The value of a header (its first line that starts with "Name: "), "" when absent.
    std::string Header(const std::string& name) const {
        const std::string key = "\n" + name + ": ";
        const size_t at = ("\n" + head).find(key);
        if (at == std::string::npos) return {};
        const size_t from = at + key.size() - 1;
        return head.substr(from, head.find('\n', from) - from);
    }
};

class TlsTestServer {
public:
    static constexpr const char* kPython = "/usr/bin/python3";
    static constexpr const char* kOpenssl = "/usr/bin/openssl";

    // A loopback address other than 127.0.0.1 is a host that libcurl does not
    // take for a secure context, as it does localhost and 127.0.0.1.
    explicit TlsTestServer(std::string address = "127.0.0.1") : address_(std::move(address)) {}
    ~TlsTestServer() { server_.Stop(); }

    // False with the reason when the server cannot run here.
    bool Start(std::string& why) {
        if (!nettest::FileExists(kPython) || !nettest::FileExists(kOpenssl)) {
            why = "python3 or openssl is not installed";
            return false;
        }
        dir_ = nettest::MakeTempDir();
        cert_ = dir_ + "/cert.pem";
        const std::string key = dir_ + "/key.pem";
        nettest::ChildProcess openssl;
        if (!openssl.Start({kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                            "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert_, "-days",
                            "2", "-subj", "/CN=" + address_, "-addext", "subjectAltName=IP:" + address_},
                           dir_ + "/openssl.log")) {
            why = "openssl did not start";
            return false;
        }
        for (int i = 0; i < 600 && openssl.Running(); ++i)
            ::usleep(50000);
        if (!nettest::FileExists(cert_) || !nettest::FileExists(key)) {
            why = "no certificate (see " + dir_ + "/openssl.log)";
            return false;
        }
        const std::string script = dir_ + "/serve.py";
        std::ofstream(script) << R"(import http.server, ssl, sys, os, threading
port, cert, key, logdir, address = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
lock = threading.Lock()
count = [0]
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args):
        pass
    def record(self, body):
        with lock:
            count[0] += 1
            n = count[0]
        tmp = os.path.join(logdir, 'request-%d.tmp' % n)
        with open(tmp, 'wb') as f:
            f.write(('%s %s\n' % (self.command, self.path)).encode('latin-1'))
            for k, v in self.headers.items():
                f.write(('%s: %s\n' % (k, v)).encode('latin-1'))
            f.write(b'\n')
            f.write(body)
        os.rename(tmp, os.path.join(logdir, 'request-%d' % n))
    def reply(self, body):
        self.send_response(200)
        self.send_header('Content-Type', 'text/plain')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        self.record(b'')
        self.reply(b'served ' + self.path.encode('latin-1'))
    def do_POST(self):
        n = int(self.headers.get('Content-Length', '0'))
        body = self.rfile.read(n)
        self.record(body)
        self.reply(b'stored %d' % n)
httpd = http.server.ThreadingHTTPServer((address, port), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True)
httpd.serve_forever()
)";
        ::mkdir((dir_ + "/log").c_str(), 0700);
        port_ = nettest::FreePort();
        if (!server_.Start({kPython, script, std::to_string(port_), cert_, key, dir_ + "/log", address_},
                           dir_ + "/server.log") ||
            !WaitUntilListening()) {
            why = "the TLS server did not start (see " + dir_ + "/server.log)";
            return false;
        }
        return true;
    }

    int port() const { return port_; }
    const std::string& certificate() const { return cert_; }
    const std::string& address() const { return address_; }
    std::string Url(const std::string& path) const {
        return "https://" + address_ + ":" + std::to_string(port_) + path;
    }
    std::wstring WideUrl(const std::string& path) const {
        const std::string url = Url(path);
        return std::wstring(url.begin(), url.end());
    }

    // The requests recorded so far, in order of arrival.
    std::vector<RecordedRequest> Requests() const {
        std::vector<RecordedRequest> out;
        for (int n = 1;; ++n) {
            std::ifstream in(dir_ + "/log/request-" + std::to_string(n), std::ios::binary);
            if (!in) break;
            const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            RecordedRequest r;
            const size_t split = all.find("\n\n");
            r.head = all.substr(0, split == std::string::npos ? all.size() : split + 1);
            if (split != std::string::npos) r.body = all.substr(split + 2);
            const std::string first = r.head.substr(0, r.head.find('\n'));
            r.method = first.substr(0, first.find(' '));
            r.target = first.substr(first.find(' ') + 1);
            out.push_back(std::move(r));
        }
        return out;
    }

    // Waits (boundedly) until at least `count` requests are recorded.
    bool WaitForRequests(size_t count, int timeoutMs = 20000) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Requests().size() < count) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    bool WaitUntilListening() const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        if (::inet_pton(AF_INET, address_.c_str(), &a.sin_addr) != 1) return false;
        for (int i = 0; i < 300 && server_.Running(); ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            if (ok) return true;
            ::usleep(50000);
        }
        return false;
    }

    std::string address_;
    std::string dir_, cert_;
    int port_ = 0;
    nettest::ChildProcess server_;
};

} // namespace httptest
