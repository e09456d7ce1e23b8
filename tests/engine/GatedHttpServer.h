#pragma once
// An HTTP server on loopback for the download tests: it serves one body with
// its length, sends only as much of it as the test allows so far, and can
// break the connection off at a given byte.

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace enginetest {

// Serves one body with its length; sends only the first `allowed` bytes
// until the test allows more, and breaks the connection off at `failAt`.
class GatedServer {
public:
    explicit GatedServer(std::vector<uint8_t> body) : m_body(std::move(body)) {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listen, 8) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~GatedServer() {
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR);
        close(m_listen);
        if (m_thread.joinable()) m_thread.join();
    }
    std::wstring Url() const { return L"http://127.0.0.1:" + std::to_wstring(m_port) + L"/movie.avi"; }
    bool Listening() const { return m_port > 0; }
    size_t Size() const { return m_body.size(); }
    void Allow(size_t bytes) { m_allowed = std::min(bytes, m_body.size()); }
    void FailAt(size_t bytes) { m_failAt = bytes; }
    size_t Sent() const { return m_sent; }
    // The client has gone away from the connection being served.
    bool ClientLeft() const { return m_clientLeft; }

private:
    void Serve() {
        while (!m_stop) {
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) break;
            std::string request;
            char buffer[2048];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/avi\r\nContent-Length: " +
                                     std::to_string(m_body.size()) + "\r\n\r\n";
            m_clientLeft = false;
            size_t sent = 0;
            bool alive = Send(client, head.data(), head.size());
            while (alive && !m_stop && sent < m_body.size()) {
                if (sent >= m_failAt) break;
                const size_t until = std::min(m_allowed.load(), m_failAt.load());
                if (sent < until) {
                    const size_t n = std::min<size_t>(until - sent, 16384);
                    alive = Send(client, m_body.data() + sent, n);
                    if (alive) sent += n;
                    m_sent = sent;
                    continue;
                }
                // Nothing more allowed yet: is the client still there?
                char probe;
                const ssize_t n = recv(client, &probe, 1, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            m_clientLeft = true;
            close(client);
        }
    }
    static bool Send(int client, const void* data, size_t size) {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = send(client, static_cast<const char*>(data) + done, size - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    std::vector<uint8_t> m_body;
    std::atomic<size_t> m_allowed{0};
    std::atomic<size_t> m_failAt{SIZE_MAX};
    std::atomic<size_t> m_sent{0};
    std::atomic<bool> m_clientLeft{false};
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace enginetest
