#pragma once
// Helpers of the socket table for the SOCKS client: transfers of exact sizes
// and connections bounded by a time-out, whatever the socket's blocking mode.

#include "platform/net/WinSock.h"

namespace vek::net::detail {

// 0 or the WSA error; the socket ends connected or with the attempt failed.
int ConnectWithin(SOCKET s, const sockaddr* address, int length, DWORD timeoutMs);
// Bytes transferred: `length` unless the peer closed, an error came or
// `timeoutMs` passed without progress (INFINITE: no bound).
int SendExact(SOCKET s, const void* data, int length, DWORD timeoutMs);
int ReceiveExact(SOCKET s, void* data, int length, DWORD timeoutMs);

} // namespace vek::net::detail
