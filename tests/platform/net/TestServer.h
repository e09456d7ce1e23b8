#pragma once
// Servers and peers of the network-layer tests, all on loopback: a small
// threaded HTTP/1.1 server whose answers each test scripts, a TCP server for
// the socket tests, a SOCKS 4/5 proxy with scripted replies, and outside
// programs (Python's http.server, nginx, dante) started and stopped by pid.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace nettest {

struct HttpRequest {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int connection = 0; // which accepted connection carried it (1, 2, ...)

    // The first header of that name (without regard to case), "" when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
};

// The handler's side of one connection.
class Peer {
public:
    explicit Peer(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
    void Send(std::string_view bytes);
    // The same; false when the client took not all of it (it went away).
    bool TrySend(std::string_view bytes);
    // A complete answer with Content-Length.
    void Respond(int status, const std::string& body,
                 const std::vector<std::pair<std::string, std::string>>& headers = {});
    // Ends the connection after the handler returns.
    void Close() { close_ = true; }
    // Blocks until the client goes away or the server stops.
    void WaitForClientToLeave();
    // The same for at most `limitMs`; false when the limit ended the wait.
    bool WaitForClientToLeave(int limitMs);
    // Sends the bytes one at a time, `everyMs` apart; false as soon as the
    // client goes away or the server stops.
    bool SendSlowly(std::string_view bytes, int everyMs);
    bool closing() const { return close_; }

private:
    int fd_;
    const std::atomic<bool>& stopping_;
    bool close_ = false;
};

using Handler = std::function<void(const HttpRequest&, Peer&)>;

class HttpServer {
public:
    explicit HttpServer(Handler handler, const std::string& address = "127.0.0.1");
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    const std::string& address() const { return address_; }
    std::string Url(const std::string& path) const;
    std::wstring WideUrl(const std::string& path) const;
    std::vector<HttpRequest> Requests() const;
    int Connections() const { return connections_; }
    void Stop();

private:
    void AcceptLoop();
    void Serve(int fd, int index);

    Handler handler_;
    std::string address_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread acceptThread_;
    mutable std::mutex lock_;
    std::vector<std::thread> threads_;
    std::vector<int> fds_;
    std::vector<HttpRequest> requests_;
};

// A plain TCP server: `session` runs on its own thread for each connection
// with the connected descriptor (closed after it returns).
class TcpServer {
public:
    explicit TcpServer(std::function<void(int fd)> session, const std::string& address = "127.0.0.1");
    ~TcpServer();
    int port() const { return port_; }
    void Stop();
    int Connections() const { return connections_; }

private:
    std::function<void(int)> session_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread acceptThread_;
    std::mutex lock_;
    std::vector<std::thread> threads_;
    std::vector<int> fds_;
};

// Helpers on descriptors of the test servers.
bool ReadExactly(int fd, void* data, size_t length, int timeoutMs = 10000);
bool WriteAll(int fd, const void* data, size_t length);

// A SOCKS proxy on loopback with scripted answers; it relays to the
// requested target when it grants the request.
struct SocksScript {
    int version = 5;
    unsigned char method = 0x00;    // SOCKS 5: the method it chooses
    std::string user, password;     // SOCKS 5 method 2: the credentials it accepts
    unsigned char replyCode = 0x00; // SOCKS 5 reply code; SOCKS 4: 90 granted, 91 rejected
    int replyAddressType = 1;       // SOCKS 5: 1 IPv4, 3 domain name, 4 IPv6
    bool silent = false;            // accept and never answer
};

class SocksProxy {
public:
    explicit SocksProxy(SocksScript script);
    ~SocksProxy();
    int port() const { return server_.port(); }
    // Every byte the client sent before the relay began, per connection.
    std::vector<std::string> Handshakes() const;

private:
    void Session(int fd);
    SocksScript script_;
    mutable std::mutex lock_;
    std::vector<std::string> handshakes_;
    TcpServer server_;
};

// A free TCP port on loopback (bound and released; a race is possible but harmless here).
int FreePort();
// True once something accepts connections on the port.
bool WaitForPort(int port, int timeoutMs = 15000);

// An outside program, stopped (SIGTERM, then SIGKILL) and reaped by its pid.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    bool Start(const std::vector<std::string>& argv, const std::string& logPath = "/dev/null");
    bool Running() const;
    void Stop();

private:
    int pid_ = -1;
};

// A fresh folder below the test's temporary area.
std::string MakeTempDir();
bool FileExists(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
std::string Pattern(size_t length, unsigned seed = 1);

} // namespace nettest
