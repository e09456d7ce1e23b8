#pragma once
// What the network layer offers beyond WinINet and WinSock: the SOCKS client
// that the network sources use for their proxy settings, and test hooks.

#include "platform/net/WinSock.h"

#include <string>

namespace vek::net {

enum class SocksVersion { None = 0, Socks4 = 1, Socks5 = 2 };

struct SocksProxy {
    SocksVersion version = SocksVersion::None;
    std::string host; // name or dotted address
    unsigned short port = 1080;
    std::string user;
    std::string password;
    bool authenticate = false; // offer user name and password to a SOCKS 5 proxy
};

// Outcomes, one for each way the exchange can end.
enum class SocksResult {
    Connected,
    ProxyUnreachable,       // the proxy host does not resolve (WSAEINVAL) or refuses the connection
    Refused,                // the request was not granted, or the reply was short or malformed
    NoAcceptableMethod,     // SOCKS 5: none of the offered methods (0xFF)
    UnsupportedMethod,      // SOCKS 5: GSSAPI (1), 3 or 0x80
    AuthenticationRejected, // SOCKS 5: user name and password refused
    AuthenticationRequired, // SOCKS 5: the proxy wants user name and password, none offered
    InvalidArguments,       // no proxy version, a user name or password over 255 bytes
};

// Connects the stream socket `s` to the proxy and asks it for a connection to
// the IPv4 target (address and port in network order): SOCKS 4 with an empty
// user id; SOCKS 5 offering no authentication, or user name and password
// (RFC 1929) first when `authenticate` is set, then CONNECT with the IPv4
// address. The whole reply is read, whatever address type the proxy answers
// with (IPv4, a domain name, IPv6), so the stream afterwards holds only the
// target's bytes. `timeoutMs` bounds each step without progress (INFINITE: no
// bound); a step that runs out of time counts as a short reply (Refused).
// The caller closes the socket after a failure.
SocksResult SocksConnect(SOCKET s, const SocksProxy& proxy, const in_addr& targetAddress,
                         unsigned short targetPortNetworkOrder, DWORD timeoutMs);

namespace testing {
// TLS trust anchors from a PEM file in place of the system CA store, for
// tests with their own certificate authority; an empty path restores the system store.
void SetCaFile(const std::string& pemPath);
} // namespace testing

} // namespace vek::net
