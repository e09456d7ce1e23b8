/*
 * Runs the servers, child processes and scratch files that the network tests work against.
 * HttpServer and TcpServer listen on a port chosen by the system, accept on one thread and give
 * each connection a thread of its own. HTTP requests are parsed, stored and then handed to the
 * test's handler with a Peer to answer through; SocksProxy plays its script as a TcpServer session
 * and then relays to the target. Descriptors, threads and recorded traffic are shared under lock_.
 * Stopping sets a flag, ends the accept thread, shuts down open connections and joins their
 * threads, so handlers must return once their connection dies.
 */
#include "TestServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Start passes it on, so children inherit the test's
// environment.
extern char** environ;

namespace nettest {
namespace {

// The sizes are compared first because std::equal is given no end for `b` and would read past a
// shorter one.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Strips spaces and tabs in front, and also CR and LF behind: " close\r" becomes "close". Text
// made only of blanks gives an empty string.
std::string Trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// Returns a listening socket and writes its port to `port`, or returns -1 and leaves `port`
// unchanged. The incoming value of `port` is not read.
int Listen(const std::string& address, int& port) {
    // Close-on-exec keeps the socket out of programs started by ChildProcess, which would
    // otherwise hold the port open after the server has closed it.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // The port stays zero, which asks the system to pick a free one; getsockname then tells which
    // it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Reads more bytes into `buffer`; false on end or error or stop.
bool ReadMore(int fd, std::string& buffer, const std::atomic<bool>& stopping) {
    char chunk[16384];
    for (;;) {
        if (stopping) return false;
        pollfd p{fd, POLLIN, 0};
        // Waits in steps of 100 ms so that `stopping` is noticed even on a silent connection.
        int n = ::poll(&p, 1, 100);
        if (n == 0) continue;
        if (n < 0 && errno == EINTR) continue;
        ssize_t got = ::recv(fd, chunk, sizeof(chunk), 0);
        if (got <= 0) return false;
        buffer.append(chunk, size_t(got));
        return true;
    }
}

} // namespace

// Returns the first match. A missing header and an empty one both give an empty string; HasHeader
// tells them apart.
std::string HttpRequest::Header(std::string_view name) const {
    for (const auto& h : headers)
        if (EqualsNoCase(h.first, name)) return h.second;
    return {};
}

bool HttpRequest::HasHeader(std::string_view name) const {
    for (const auto& h : headers)
        if (EqualsNoCase(h.first, name)) return true;
    return false;
}

// send may take only part of the data, so this goes on until everything is handed over. On false,
// some bytes may already have gone out.
bool WriteAll(int fd, const void* data, size_t length) {
    auto p = static_cast<const char*>(data);
    while (length) {
        // Without MSG_NOSIGNAL, writing to a client that has left would raise SIGPIPE and end the
        // whole test program; this way it is an ordinary error.
        ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

// The timeout applies to each wait, not to the whole read: 10 bytes arriving singly may take
// almost ten times timeoutMs. A length of zero succeeds without touching the socket. On false,
// `data` may be partly filled.
bool ReadExactly(int fd, void* data, size_t length, int timeoutMs) {
    auto p = static_cast<char*>(data);
    while (length) {
        pollfd pf{fd, POLLIN, 0};
        int r = ::poll(&pf, 1, timeoutMs);
        if (r <= 0) return false;
        ssize_t n = ::recv(fd, p, length, 0);
        if (n <= 0) return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

// Drops the result, for handlers that need not know whether the client is still there; TrySend
// reports it.
void Peer::Send(std::string_view bytes) {
    WriteAll(fd_, bytes.data(), bytes.size());
}

bool Peer::TrySend(std::string_view bytes) {
    return WriteAll(fd_, bytes.data(), bytes.size());
}

// Content-Length is always added from the body, so it must not be passed in `headers` too.
// Content-Type is added only when the caller gave none.
void Peer::Respond(int status, const std::string& body,
                   const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Status" + "\r\n";
    bool typed = false;
    for (const auto& [name, value] : headers) {
        head += name + ": " + value + "\r\n";
        if (EqualsNoCase(name, "Content-Type")) typed = true;
    }
    if (!typed) head += "Content-Type: text/plain\r\n";
    // The length marks the end of the body, so the connection can stay open for another request.
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    Send(head + body);
}

// Returns when the client closes, the connection fails or the server stops. Bytes that arrive
// meanwhile are thrown away, so the handler cannot read them afterwards.
void Peer::WaitForClientToLeave() {
    char scratch[4096];
    while (!stopping_) {
        // POLLRDHUP reports that the client has closed its side even while unread bytes are
        // waiting.
        pollfd p{fd_, POLLIN | POLLRDHUP, 0};
        int n = ::poll(&p, 1, 50);
        if (n <= 0) continue;
        if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return;
        if (::recv(fd_, scratch, sizeof(scratch), 0) <= 0) return;
    }
}

// False means only that the limit passed; a stopping server also gives true. The limit is checked
// between waits of 50 ms, so it can be overrun by about that much.
bool Peer::WaitForClientToLeave(int limitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    char scratch[4096];
    while (!stopping_) {
        if (std::chrono::steady_clock::now() >= until) return false;
        pollfd p{fd_, POLLIN | POLLRDHUP, 0};
        int n = ::poll(&p, 1, 50);
        if (n <= 0) continue;
        if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
        if (::recv(fd_, scratch, sizeof(scratch), 0) <= 0) return true;
    }
    return true;
}

// Sends one byte at a time and watches for the client leaving during each pause, the one after the
// last byte included. True means all bytes were sent and the client stayed.
bool Peer::SendSlowly(std::string_view bytes, int everyMs) {
    for (char byte : bytes) {
        if (stopping_ || !WriteAll(fd_, &byte, 1)) return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(everyMs);
        while (std::chrono::steady_clock::now() < until) {
            if (stopping_) return false;
            pollfd p{fd_, POLLRDHUP, 0};
            // The pause is made of 50 ms waits, so everyMs is a lower bound: 120 takes about 150
            // ms.
            if (::poll(&p, 1, 50) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
        }
    }
    return true;
}

HttpServer::HttpServer(Handler handler, const std::string& address)
    : handler_(std::move(handler)), address_(address) {
    // The socket listens before the constructor returns, so port() and Url() can be used at once
    // and early clients wait in the queue. The thread reads listenFd_, so it has to start
    // afterwards.
    listenFd_ = Listen(address_, port_);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

HttpServer::~HttpServer() {
    Stop();
}

// `path` is appended as it is and needs its leading slash.
std::string HttpServer::Url(const std::string& path) const {
    return "http://" + address_ + ":" + std::to_string(port_) + path;
}

std::wstring HttpServer::WideUrl(const std::string& path) const {
    std::string url = Url(path);
    return std::wstring(url.begin(), url.end());
}

// Returns a copy, since connection threads may add requests while the caller looks at the list.
std::vector<HttpRequest> HttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(lock_);
    return requests_;
}

void HttpServer::Stop() {
    // The exchange lets only the first call through, so an explicit Stop followed by the
    // destructor is fine.
    if (stopping_.exchange(true)) return;
    ::shutdown(listenFd_, SHUT_RDWR);
    // Once this thread has ended, no descriptor or thread can be added, so the lists taken below
    // are complete.
    if (acceptThread_.joinable()) acceptThread_.join();
    ::close(listenFd_);
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Shutdown wakes a thread blocked on the socket but leaves the descriptor open; closing it
        // is left to Serve.
        for (int fd : fds_)
            ::shutdown(fd, SHUT_RDWR);
        // The threads are moved out so that they are joined without the lock. Each one needs it to
        // finish, and joining while holding it would deadlock.
        threads.swap(threads_);
    }
    for (auto& t : threads)
        t.join();
}

void HttpServer::AcceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Connections are numbered from 1, and requests carry that number, so a test can see which
        // of them shared a connection.
        const int index = ++connections_;
        std::lock_guard<std::mutex> lock(lock_);
        fds_.push_back(fd);
        threads_.emplace_back([this, fd, index] { Serve(fd, index); });
    }
}

// Handles one connection until it ends. `buffer` outlives the single request: bytes read beyond
// one request are the start of the next.
void HttpServer::Serve(int fd, int index) {
    std::string buffer;
    for (;;) {
        size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
            if (!ReadMore(fd, buffer, stopping_)) goto done;
        {
            HttpRequest request;
            request.connection = index;
            std::string head = buffer.substr(0, headEnd);
            // What follows the blank line stays in the buffer, as it is the start of the body or
            // of the next request.
            buffer.erase(0, headEnd + 4);
            size_t lineEnd = head.find("\r\n");
            std::string first = head.substr(0, lineEnd);
            // Splitting at the first and last space keeps a target that itself contains spaces
            // whole. For "GET /x HTTP/1.1" they are at 3 and 6, so the target is the 2 characters
            // from 4.
            size_t a = first.find(' '), b = first.rfind(' ');
            request.method = first.substr(0, a);
            request.target = first.substr(a + 1, b - a - 1);
            request.version = first.substr(b + 1);
            // A request line without headers has no line end in `head`; the position then starts
            // at the end and the loop is skipped.
            size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
            while (pos < head.size()) {
                size_t end = head.find("\r\n", pos);
                // The last header has no line end of its own, because `head` was cut just before
                // the blank line.
                if (end == std::string::npos) end = head.size();
                std::string line = head.substr(pos, end - pos);
                pos = end + 2;
                size_t colon = line.find(':');
                if (colon != std::string::npos)
                    request.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
            }
            if (EqualsNoCase(request.Header("Transfer-Encoding"), "chunked")) {
                for (;;) {
                    size_t crlf;
                    while ((crlf = buffer.find("\r\n")) == std::string::npos)
                        if (!ReadMore(fd, buffer, stopping_)) goto done;
                    // Chunk sizes are hexadecimal, so "1A" is 26; the conversion stops at the
                    // first character that is not a hex digit.
                    size_t size = std::strtoul(buffer.substr(0, crlf).c_str(), nullptr, 16);
                    // Waits for the size line, the data and the line end after it. For
                    // "5\r\nhello\r\n" the first line end is at 1, so 1 + 2 + 5 + 2 = 10 bytes are
                    // needed.
                    while (buffer.size() < crlf + 2 + size + 2)
                        if (!ReadMore(fd, buffer, stopping_)) goto done;
                    request.body += buffer.substr(crlf + 2, size);
                    buffer.erase(0, crlf + 2 + size + 2);
                    // Checked after the erase, so the closing "0\r\n\r\n" is removed as well and
                    // cannot be taken for the next request.
                    if (size == 0) break;
                }
            } else if (request.HasHeader("Content-Length")) {
                size_t length = std::strtoul(request.Header("Content-Length").c_str(), nullptr, 10);
                while (buffer.size() < length)
                    if (!ReadMore(fd, buffer, stopping_)) goto done;
                request.body = buffer.substr(0, length);
                buffer.erase(0, length);
            }
            {
                // Stored before the handler runs, so a client that has its answer can count on
                // finding the request in Requests(). The lock is released first, because a handler
                // may run for a long time.
                std::lock_guard<std::mutex> lock(lock_);
                requests_.push_back(request);
            }
            Peer peer(fd, stopping_);
            handler_(request, peer);
            // Otherwise the connection is kept and the loop waits for the next request on it.
            if (peer.closing() || request.version == "HTTP/1.0" ||
                EqualsNoCase(request.Header("Connection"), "close"))
                break;
        }
    }
done:
    ::shutdown(fd, SHUT_RDWR);
    std::lock_guard<std::mutex> lock(lock_);
    // Removed and closed under the lock that Stop holds during its shutdowns. Otherwise the system
    // could reuse the number and Stop would shut down an unrelated descriptor.
    fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
    ::close(fd);
}

// Hands each raw connection to `session` on its own thread. The server closes the descriptor when
// `session` returns, so `session` must not close it.
TcpServer::TcpServer(std::function<void(int)> session, const std::string& address)
    : session_(std::move(session)) {
    listenFd_ = Listen(address, port_);
    acceptThread_ = std::thread([this] {
        while (!stopping_) {
            pollfd p{listenFd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++connections_;
            std::lock_guard<std::mutex> lock(lock_);
            fds_.push_back(fd);
            threads_.emplace_back([this, fd] {
                session_(fd);
                std::lock_guard<std::mutex> l(lock_);
                fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
                ::close(fd);
            });
        }
    });
}

TcpServer::~TcpServer() {
    Stop();
}

void TcpServer::Stop() {
    if (stopping_.exchange(true)) return;
    if (acceptThread_.joinable()) acceptThread_.join();
    ::close(listenFd_);
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // A session blocked in recv or poll wakes up here. One that waits for something else holds
        // up the join below until it returns.
        for (int fd : fds_)
            ::shutdown(fd, SHUT_RDWR);
        threads.swap(threads_);
    }
    for (auto& t : threads)
        t.join();
}

// server_ accepts connections from the moment it is built, and its threads call Session, so the
// script, lock and list that Session uses must be ready by then.
SocksProxy::SocksProxy(SocksScript script)
    : script_(std::move(script)), server_([this](int fd) { Session(fd); }) {}

SocksProxy::~SocksProxy() = default;

std::vector<std::string> SocksProxy::Handshakes() const {
    std::lock_guard<std::mutex> lock(lock_);
    return handshakes_;
}

// Plays the proxy's side of one handshake from script_, recording what the client sends, and
// relays only if the script granted the request.
void SocksProxy::Session(int fd) {
    std::string seen;
    size_t slot;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // The place is taken before anything is read, so entries follow the order in which
        // sessions begin and a client that sends nothing still has one. An index is kept because
        // growing the vector moves its elements.
        slot = handshakes_.size();
        handshakes_.emplace_back();
    }
    // Publishes after every read, so a handshake broken off midway shows up to that point.
    auto record = [&](const void* data, size_t n) {
        seen.append(static_cast<const char*>(data), n);
        std::lock_guard<std::mutex> lock(lock_);
        handshakes_[slot] = seen;
    };
    auto read = [&](void* data, size_t n) {
        if (!ReadExactly(fd, data, n)) return false;
        record(data, n);
        return true;
    };
    if (script_.silent) {
        char c;
        ReadExactly(fd, &c, 1, 30000);
        return;
    }
    unsigned char targetAddress[4];
    unsigned char targetPort[2];
    if (script_.version == 4) {
        unsigned char head[8];
        if (!read(head, 8)) return;
        // After the version and command bytes, SOCKS4 has the port at 2 and the address at 4, both
        // in network order.
        std::memcpy(targetPort, head + 2, 2);
        std::memcpy(targetAddress, head + 4, 4);
        unsigned char c;
        // The user id has no length in front, only a zero at its end. It is read byte by byte so
        // that nothing meant for the target is consumed.
        do {
            if (!read(&c, 1)) return;
        } while (c != 0);
        // A scripted code of 0 stands for the SOCKS4 grant, 90, so one default suits both
        // versions; 91 is sent as it is and ends the session.
        const unsigned char reply[8] = {
            0, script_.replyCode ? script_.replyCode : (unsigned char)90, 0, 0, 0, 0, 0, 0};
        WriteAll(fd, reply, 8);
        if (reply[1] != 90) return;
    } else {
        unsigned char head[2];
        if (!read(head, 2)) return;
        // The second byte counts the methods that follow. A count of zero reads nothing and still
        // succeeds.
        std::vector<unsigned char> methods(head[1]);
        if (!read(methods.data(), methods.size())) return;
        const unsigned char choice[2] = {5, script_.method};
        WriteAll(fd, choice, 2);
        // No handshake follows these two choices, so the session ends and the connection is
        // closed.
        if (script_.method == 0xFF || script_.method == 1) return;
        // Version, then user and password, each after a length byte, so neither can exceed 255
        // bytes. The answer is version 1 with status 0 for a match.
        if (script_.method == 2) {
            unsigned char version, length;
            if (!read(&version, 1) || !read(&length, 1)) return;
            std::string user(length, '\0');
            if (length && !read(user.data(), length)) return;
            if (!read(&length, 1)) return;
            std::string password(length, '\0');
            if (length && !read(password.data(), length)) return;
            const bool ok = user == script_.user && password == script_.password;
            const unsigned char status[2] = {1, (unsigned char)(ok ? 0 : 1)};
            WriteAll(fd, status, 2);
            if (!ok) return;
        }
        // Four bytes of header, four of address and two of port: the target must be given as an
        // IPv4 address, not as a name.
        unsigned char request[10];
        if (!read(request, 10)) return;
        std::memcpy(targetAddress, request + 4, 4);
        std::memcpy(targetPort, request + 8, 2);
        std::string reply{char(5), char(script_.replyCode), char(0), char(script_.replyAddressType)};
        // Only the length of the address matters to the tests: 4 bytes for type 1, a length byte
        // of 11 and "proxy.local" for type 3, otherwise 16.
        if (script_.replyAddressType == 1)
            reply += std::string("\x7f\x00\x00\x01", 4);
        else if (script_.replyAddressType == 3)
            reply += std::string("\x0bproxy.local");
        else
            reply += std::string(15, '\0') + "\x01";
        // Port 0x0438 is 4 × 256 + 56 = 1080. These two bytes end the reply; the next ones belong
        // to the tunnel.
        reply += std::string("\x04\x38", 2);
        WriteAll(fd, reply.data(), reply.size());
        if (script_.replyCode != 0) return;
    }
    // Relay between the client and the target.
    int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Address and port are copied as they came, already in network order, so no htons is applied.
    std::memcpy(&a.sin_addr, targetAddress, 4);
    std::memcpy(&a.sin_port, targetPort, 2);
    if (::connect(target, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(target);
        return;
    }
    char buffer[16384];
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {target, POLLIN, 0}};
        if (::poll(p, 2, 100) < 0) break;
        bool done = false;
        // Data from one side goes to the other, p[1 - i]. An end or error on either side ends the
        // relay in both directions; after a wait without events, both are skipped.
        for (int i = 0; i < 2 && !done; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::recv(p[i].fd, buffer, sizeof(buffer), 0);
            if (n <= 0 || !WriteAll(p[1 - i].fd, buffer, size_t(n))) done = true;
        }
        if (done) break;
    }
    ::close(target);
}

// The port is free when this returns but not reserved, so the caller should bind it soon.
int FreePort() {
    int port = 0;
    int fd = Listen("127.0.0.1", port);
    ::close(fd);
    return port;
}

// Tries a real connection every 50 ms. The server therefore sees one connection that closes
// without sending anything.
bool WaitForPort(int port, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        ::close(fd);
        if (ok) return true;
        ::usleep(50000);
    }
    return false;
}

ChildProcess::~ChildProcess() {
    Stop();
}

// argv must not be empty, and its first entry has to be a path, since posix_spawn does not search
// PATH. True means the process was created, not that it is ready; for servers, follow with
// WaitForPort.
bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& logPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is opened first and then copied to standard error. In the reverse order,
    // errors would go to the test's own output.
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    // The pointers refer to the caller's strings, which live until the spawn call is over. The
    // list must end with a null pointer.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    pid_ = pid;
    return true;
}

// Zero from waitpid means the child still runs. If it has ended, this call collects it and drops
// the exit status; later calls get an error, which also counts as not running.
bool ChildProcess::Running() const {
    if (pid_ <= 0) return false;
    int status = 0;
    return ::waitpid(pid_, &status, WNOHANG) == 0;
}

void ChildProcess::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Allows 100 × 20 ms = 2 s for a clean exit before SIGKILL. A nonzero result covers both a
    // child collected now and one that Running collected earlier.
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != 0) {
            pid_ = -1;
            return;
        }
        ::usleep(20000);
    }
    ::kill(pid_, SIGKILL);
    // This wait may block, because a process cannot ignore SIGKILL; it also keeps the child from
    // staying behind as a zombie.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string MakeTempDir() {
    const char* base = std::getenv("XDG_CACHE_HOME");
    std::string root = base && *base ? base : "/tmp";
    // The cache folder's parent may not exist yet in a fresh test home.
    std::error_code ignored;
    // The error is ignored because mkdtemp fails below if the folder is really unusable.
    std::filesystem::create_directories(root, ignored);
    std::string pattern = root + "/nettest-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable copy with a
    // final zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = ::mkdtemp(buffer.data());
    if (!made) {
        // Callers build paths under the folder: an empty one would put them at the root.
        std::fprintf(stderr, "MakeTempDir: cannot make a folder under %s\n", root.c_str());
        std::abort();
    }
    return std::string(made);
}

// True for folders as well as files; links are followed to their target.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Replaces the file's contents. Failure is not reported: callers notice it only by a missing or
// short file.
void WriteFile(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= size_t(n);
    }
    ::close(fd);
}

// The same length and seed always give the same bytes, so a test can compare a download without
// storing it.
std::string Pattern(size_t length, unsigned seed) {
    std::string s(length, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat quickly: the lowest
        // one simply alternates. Unsigned overflow wraps by definition, so the sequence is well
        // defined.
        s[i] = char(x >> 16);
    }
    return s;
}

} // namespace nettest
