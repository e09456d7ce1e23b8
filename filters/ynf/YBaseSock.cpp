// TCP client of the service protocol over the WinSock layer.

#include "filters/ynf/YBaseSock.h"

#include "filters/ynf/YnfCommon.h"
#include "platform/net/NetLayer.h"

#include <algorithm>
#include <cstring>

namespace vek::ynf {

namespace ybasesock_detail {

// Opens a blocking TCP connection, directly or through a SOCKS proxy, and moves blocks of a given
// size over it. Connect turns a host into an IPv4 address for ConnectAddress, which replaces the
// old connection and goes through ProxyConnect when a proxy type is set. Proxy settings and
// time-outs are applied while connecting, so they must be set before. The atomic m_socket is what
// threads share: Send and Receive reload it for each piece, so a Close from another thread ends
// their loops with a short count.
bool ResolveHost(const char* host, in_addr& out) {
    if (!host || !*host) return false;
    const in_addr_t dotted = inet_addr(host);
    if (dotted != INADDR_NONE) {
        out.s_addr = dotted;
        return true;
    }
    hostent* entry = vek::net::gethostbyname(host);
    if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list || !entry->h_addr_list[0]) return false;
    std::memcpy(&out, entry->h_addr_list[0], sizeof out);
    return true;
}

} // namespace ybasesock_detail

YBaseSock::YBaseSock() {
    WSADATA data;
    // WinSock counts startups, so the result is kept and only a successful one is matched by
    // WSACleanup in the destructor.
    m_started = WSAStartup(MAKEWORD(1, 0), &data) == 0;
}

YBaseSock::~YBaseSock() {
    // The socket has to be closed before WSACleanup ends the use of WinSock.
    Close();
    WipeSecret(m_proxyPassword, sizeof m_proxyPassword);
    if (m_started) WSACleanup();
}

void YBaseSock::SetProxy(int32_t type, const char* host, int32_t port, const char* user, const char* password,
                         int32_t authenticate) {
    m_proxyType = type;
    CopyField(m_proxyHost, sizeof m_proxyHost, host);
    m_proxyPort = port;
    CopyField(m_proxyUser, sizeof m_proxyUser, user);
    // Wiped before the copy, so whatever CopyField leaves behind the new text is not a rest of the
    // old password.
    WipeSecret(m_proxyPassword, sizeof m_proxyPassword);
    CopyField(m_proxyPassword, sizeof m_proxyPassword, password);
    m_authenticate = authenticate;
}

BOOL YBaseSock::Connect(const char* host, int port) {
    in_addr address{};
    if (!ybasesock_detail::ResolveHost(host, address)) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr = address;
    // Network byte order: port 8080 is 0x1F90 and is stored as the bytes 1F 90. The cast keeps the
    // low 16 bits only.
    target.sin_port = htons(static_cast<uint16_t>(port));
    return ConnectAddress(reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

BOOL YBaseSock::ConnectAddress(const sockaddr* address, int length) {
    // The copy below reads a whole sockaddr_in, so a shorter address is refused before the old
    // connection is touched.
    if (!address || length < int(sizeof(sockaddr_in))) return FALSE;
    Close();
    m_error = 0;
    SOCKET s = vek::net::socket(AF_INET, m_socketType, 0);
    if (s == INVALID_SOCKET) {
        m_error = kSockCreate;
        return FALSE;
    }
    // Stored before the blocking connect, so that a Close from another thread can already find
    // this socket.
    m_socket = s;
    DWORD receive = m_receiveTimeout, send = m_sendTimeout;
    vek::net::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receive), sizeof receive);
    vek::net::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&send), sizeof send);
    sockaddr_in target;
    std::memcpy(&target, address, sizeof target);
    // The address stays in network order while the port is turned to host order. With a proxy
    // these still name the final target, not the proxy.
    m_peerAddress = target.sin_addr.s_addr;
    m_peerPort = ntohs(target.sin_port);
    bool connected;
    if (m_proxyType != 0) {
        connected = ProxyConnect(s, target);
    } else {
        connected = vek::net::connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
        if (!connected) m_error = kSockConnect;
    }
    // Close resets the socket and the peer fields but leaves m_error, so the code set above
    // outlives the clean-up.
    if (!connected) {
        Close();
        return FALSE;
    }
    return TRUE;
}

bool YBaseSock::ProxyConnect(SOCKET s, const sockaddr_in& target) {
    vek::net::SocksProxy proxy;
    if (m_proxyType == 1)
        proxy.version = vek::net::SocksVersion::Socks4;
    else if (m_proxyType == 2)
        proxy.version = vek::net::SocksVersion::Socks5;
    else
        return false; // an unknown proxy type fails without a code
    proxy.host = FieldText(m_proxyHost, sizeof m_proxyHost);
    proxy.port = static_cast<unsigned short>(m_proxyPort);
    proxy.user = FieldText(m_proxyUser, sizeof m_proxyUser);
    proxy.password = FieldText(m_proxyPassword, sizeof m_proxyPassword);
    proxy.authenticate = m_authenticate != 0;
    // The port is passed on in network order, just as it stands in the sockaddr_in, unlike
    // proxy.port, which is a plain number.
    const vek::net::SocksResult result =
        vek::net::SocksConnect(s, proxy, target.sin_addr, target.sin_port, m_receiveTimeout);
    // This local copy of the password is wiped on every outcome, before the result is looked at.
    WipeSecret(proxy.password.data(), proxy.password.size());
    switch (result) {
    case vek::net::SocksResult::Connected:
        return true;
    case vek::net::SocksResult::ProxyUnreachable:
        m_error = kSockProxyConnect;
        break;
    case vek::net::SocksResult::Refused:
        m_error = kSockProxyReply;
        break;
    case vek::net::SocksResult::NoAcceptableMethod:
        m_error = kSockProxyNoMethod;
        break;
    case vek::net::SocksResult::UnsupportedMethod:
        m_error = kSockProxyBadMethod;
        break;
    case vek::net::SocksResult::AuthenticationRejected:
        m_error = kSockProxyAuthRejected;
        break;
    case vek::net::SocksResult::AuthenticationRequired:
        m_error = kSockProxyAuthMissing;
        break;
    // No code is set here, so m_error keeps the 0 that ConnectAddress gave it.
    case vek::net::SocksResult::InvalidArguments:
        break;
    }
    return false;
}

int YBaseSock::Close() {
    // May come from another thread to end a blocked call; the socket table
    // rejects a closed socket, so the other thread's next call fails cleanly.
    SOCKET s = m_socket.exchange(INVALID_SOCKET);
    // The exchange hands the socket to one caller only, so two threads closing at once cannot
    // close it twice.
    if (s != INVALID_SOCKET) closesocket(s);
    m_peerAddress = 0;
    m_peerPort = 0;
    return 0;
}

int YBaseSock::Send(const void* data, int count) {
    const char* p = static_cast<const char*>(data);
    int sent = 0;
    while (sent < count) {
        SOCKET s = m_socket.load();
        if (s == INVALID_SOCKET) break;
        // At most 8192 bytes go to one call: a count of 20000 is offered as 8192, 8192 and 3616
        // when each piece is taken whole. A partly taken piece just moves the start of the next
        // one.
        const int piece = std::min(count - sent, 8192);
        // A blocking send gives up after the send time-out without progress.
        const int n = vek::net::send(s, p + sent, piece, 0);
        if (n <= 0) break;
        sent += n;
    }
    return sent;
}

int YBaseSock::Receive(void* buffer, int count) {
    char* p = static_cast<char*>(buffer);
    int received = 0;
    while (received < count) {
        SOCKET s = m_socket.load();
        if (s == INVALID_SOCKET) break;
        // A blocking recv gives up after the receive time-out without a byte;
        // 0 is the peer's close.
        const int n = vek::net::recv(s, p + received, count - received, 0);
        // Bytes that came before a time-out, an error or the peer's close are still counted, so
        // the caller sees a short count and not a plain failure.
        if (n <= 0) break;
        received += n;
    }
    return received;
}

} // namespace vek::ynf
