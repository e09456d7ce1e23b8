// The SOCKS 4 and SOCKS 5 client of the network sources' proxy settings.

#include "platform/net/NetLayer.h"
#include "platform/net/SocketInternal.h"

#include <cstring>
#include <vector>

namespace vek::net {
namespace {

// Opens a tunnel through a SOCKS proxy on a socket that stays the caller's. SocksConnect checks
// the settings, finds the proxy's IPv4 address, connects, and passes the socket to the handshake
// of the chosen version. Both handshakes alternate whole sends with reads of exactly the bytes a
// reply holds, because one byte too few or too many would shift the data that follows. The target
// address and port arrive in network order, so their bytes go into the requests unswapped. A
// failed step ends the handshake at once and leaves the socket open.
bool ResolveIPv4(const std::string& host, in_addr& out) {
    if (::inet_pton(AF_INET, host.c_str(), &out) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (vek::net::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
    out = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
    vek::net::freeaddrinfo(list);
    return true;
}

// Only sends; the answer is read separately with Receive. A partial transfer counts as failure,
// since the proxy cannot act on a cut request.
bool Exchange(SOCKET s, const std::vector<unsigned char>& request, DWORD timeoutMs) {
    return detail::SendExact(s, request.data(), int(request.size()), timeoutMs) == int(request.size());
}

bool Receive(SOCKET s, unsigned char* reply, int length, DWORD timeoutMs) {
    return detail::ReceiveExact(s, reply, length, timeoutMs) == length;
}

// The request is 9 bytes: version 4, command 1 (connect), port, address, and a zero. The port
// precedes the address here, the reverse of SOCKS 5.
SocksResult Socks4(SOCKET s, const in_addr& target, unsigned short port, DWORD timeoutMs) {
    std::vector<unsigned char> request{4, 1};
    request.insert(request.end(), reinterpret_cast<const unsigned char*>(&port),
                   reinterpret_cast<const unsigned char*>(&port) + 2);
    request.insert(request.end(), reinterpret_cast<const unsigned char*>(&target),
                   reinterpret_cast<const unsigned char*>(&target) + 4);
    request.push_back(0); // empty user id
    if (!Exchange(s, request, timeoutMs)) return SocksResult::Refused;
    unsigned char reply[8];
    // All 8 bytes are consumed even though only the code in the second one matters; 90 means
    // granted.
    if (!Receive(s, reply, 8, timeoutMs) || reply[1] != 90) return SocksResult::Refused;
    return SocksResult::Connected;
}

SocksResult Socks5(SOCKET s, const SocksProxy& proxy, const in_addr& target, unsigned short port,
                   DWORD timeoutMs) {
    // Version, number of methods, then the methods. With a login, both 2 (user name and password)
    // and 0 (none) are offered, so a proxy that needs no login can still choose 0.
    const std::vector<unsigned char> offer =
        proxy.authenticate ? std::vector<unsigned char>{5, 2, 2, 0} : std::vector<unsigned char>{5, 1, 0};
    if (!Exchange(s, offer, timeoutMs)) return SocksResult::Refused;
    unsigned char choice[2];
    if (!Receive(s, choice, 2, timeoutMs)) return SocksResult::Refused;
    switch (choice[1]) {
    case 1:
    case 3:
    case 0x80:
        return SocksResult::UnsupportedMethod;
    case 0xFF:
        return SocksResult::NoAcceptableMethod;
    case 2: {
        if (!proxy.authenticate) return SocksResult::AuthenticationRequired; // nothing is sent
        // Each text follows a single length byte, so "bob" and "xy" give 1, 3, bob, 2, xy: 8
        // bytes. The casts cannot cut a length because SocksConnect has already turned away
        // anything over 255.
        std::vector<unsigned char> login{1, static_cast<unsigned char>(proxy.user.size())};
        login.insert(login.end(), proxy.user.begin(), proxy.user.end());
        login.push_back(static_cast<unsigned char>(proxy.password.size()));
        login.insert(login.end(), proxy.password.begin(), proxy.password.end());
        unsigned char status[2];
        if (!Exchange(s, login, timeoutMs) || !Receive(s, status, 2, timeoutMs) || status[1] != 0)
            return SocksResult::AuthenticationRejected;
        break;
    }
    default:
        break; // no authentication (0), or a method that needs nothing from us
    }
    std::vector<unsigned char> request{5, 1, 0, 1};
    request.insert(request.end(), reinterpret_cast<const unsigned char*>(&target),
                   reinterpret_cast<const unsigned char*>(&target) + 4);
    request.insert(request.end(), reinterpret_cast<const unsigned char*>(&port),
                   reinterpret_cast<const unsigned char*>(&port) + 2);
    if (!Exchange(s, request, timeoutMs)) return SocksResult::Refused;
    unsigned char head[4];
    // A refusal returns before the bound address is read, so the stream is not usable afterwards.
    if (!Receive(s, head, 4, timeoutMs) || head[0] != 5 || head[1] != 0) return SocksResult::Refused;
    // The bound address that ends the reply: its length depends on its type.
    int rest;
    switch (head[3]) {
    case 1:
        rest = 4 + 2;
        break;
    case 4:
        rest = 16 + 2;
        break;
    case 3: {
        unsigned char length;
        if (!Receive(s, &length, 1, timeoutMs)) return SocksResult::Refused;
        // A domain name carries its own length byte; the 2 added here, as in the other cases, is
        // the port.
        rest = length + 2;
        break;
    }
    default:
        return SocksResult::Refused;
    }
    // Sized for the longest case, a 255-byte name plus 2 port bytes. The content is dropped;
    // reading it only clears the stream.
    unsigned char bound[257];
    if (!Receive(s, bound, rest, timeoutMs)) return SocksResult::Refused;
    return SocksResult::Connected;
}

} // namespace

SocksResult SocksConnect(SOCKET s, const SocksProxy& proxy, const in_addr& targetAddress,
                         unsigned short targetPortNetworkOrder, DWORD timeoutMs) {
    if (proxy.version != SocksVersion::Socks4 && proxy.version != SocksVersion::Socks5)
        return SocksResult::InvalidArguments;
    // Checked for both versions and whether or not `authenticate` is set, before anything touches
    // the network.
    if (proxy.user.size() > 255 || proxy.password.size() > 255) return SocksResult::InvalidArguments;
    in_addr proxyAddress{};
    if (!ResolveIPv4(proxy.host, proxyAddress)) {
        WSASetLastError(WSAEINVAL);
        return SocksResult::ProxyUnreachable;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = proxyAddress;
    address.sin_port = htons(proxy.port);
    if (detail::ConnectWithin(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address), timeoutMs) !=
        0)
        return SocksResult::ProxyUnreachable;
    return proxy.version == SocksVersion::Socks4
               ? Socks4(s, targetAddress, targetPortNetworkOrder, timeoutMs)
               : Socks5(s, proxy, targetAddress, targetPortNetworkOrder, timeoutMs);
}

} // namespace vek::net
