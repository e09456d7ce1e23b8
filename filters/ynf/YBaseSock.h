#pragma once
// The streaming service's TCP client: connects directly or through a SOCKS 4
// or SOCKS 5 proxy, and sends and receives whole blocks with time-outs.

#include "platform/net/WinSock.h"

#include <atomic>
#include <cstdint>

namespace vek::ynf {

class YBaseSock {
public:
    YBaseSock();
    virtual ~YBaseSock();
    YBaseSock(const YBaseSock&) = delete;
    YBaseSock& operator=(const YBaseSock&) = delete;

    // Null texts empty their fields; a text that does not fit its 64-byte field
    // with its terminator is refused (the field stays empty).
    void SetProxy(int32_t type, const char* host, int32_t port, const char* user, const char* password,
                  int32_t authenticate);

    // 1 connected, 0 failed (SocketError() then holds the code, when there is one).
    virtual BOOL ConnectAddress(const sockaddr* address, int length);
    // A dotted address or a name (first IPv4 address); an unknown name fails
    // with WSAEINVAL and no socket error code.
    virtual BOOL Connect(const char* host, int port);
    virtual int Close();
    // The bytes sent or received; callers treat anything but `count` as failure.
    virtual int Send(const void* data, int count);
    virtual int Receive(void* buffer, int count);

    int SocketError() const { return m_error.load(); }
    DWORD ReceiveTimeout() const { return m_receiveTimeout; }
    void SetTimeouts(DWORD receiveMs, DWORD sendMs) {
        m_receiveTimeout = receiveMs;
        m_sendTimeout = sendMs;
    }
    bool IsOpen() const { return m_socket.load() != INVALID_SOCKET; }
    // The proxy user name and whether a password is set (the password itself never leaves).
    const char* ProxyUser() const { return m_proxyUser; }
    bool HasProxyPassword() const { return m_proxyPassword[0] != '\0'; }

protected:
    bool ProxyConnect(SOCKET s, const sockaddr_in& target);

    std::atomic<SOCKET> m_socket{INVALID_SOCKET};
    int m_socketType = SOCK_STREAM;
    // Diagnostics only; Close may come from another thread.
    std::atomic<uint32_t> m_peerAddress{0};
    std::atomic<uint16_t> m_peerPort{0};
    int32_t m_proxyType = 0;
    char m_proxyHost[64] = {};
    int32_t m_proxyPort = 0;
    char m_proxyUser[64] = {};
    char m_proxyPassword[64] = {};
    int32_t m_authenticate = 0;
    DWORD m_receiveTimeout = 10000;
    DWORD m_sendTimeout = 10000;
    std::atomic<int> m_error{0};
    bool m_started = false;
};

} // namespace vek::ynf
