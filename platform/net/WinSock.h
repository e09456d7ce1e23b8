#pragma once
// WinSock over POSIX sockets.
//
// Names. SOCKET is a value of this layer's own socket table (like a Windows
// SOCKET, never a file descriptor), so a POSIX call on it fails and a stale
// SOCKET answers WSAENOTSOCK. The WinSock calls whose names POSIX already
// uses (socket, connect, bind, listen, accept, send, recv, shutdown,
// getsockopt, setsockopt, getpeername, getsockname, gethostname,
// gethostbyname, getaddrinfo, freeaddrinfo) live in namespace vek::net:
// callers write `vek::net::connect(s, ...)`, which keeps them from reaching
// the POSIX function by accident. The names POSIX lacks (closesocket,
// ioctlsocket, WSA*) are global, as on Windows. The address structures,
// constants and byte-order helpers (sockaddr_in, addrinfo, hostent, AF_INET,
// SOCK_STREAM, SOL_SOCKET, SO_*, MSG_PEEK, htons, inet_addr, inet_ntoa ...)
// are the system's and used directly; they behave the same.
//
// What callers can count on:
// - Errors are the WSA* codes through WSAGetLastError (the thread's last
//   error, as on Windows); calls answer SOCKET_ERROR or INVALID_SOCKET.
//   Sockets, name look-ups and gethostname need WSAStartup first
//   (WSANOTINITIALISED); the last WSACleanup closes every socket.
// - Blocking calls can be ended from another thread by closesocket
//   (WSAEINTR). SO_RCVTIMEO and SO_SNDTIMEO take a DWORD of milliseconds as
//   on Windows; a blocking recv or send that runs out of time answers
//   WSAETIMEDOUT. A blocking send sends everything. SIGPIPE is never raised.
// - ioctlsocket: FIONBIO and FIONREAD (the Windows and the Linux values).
// - gethostbyname answers IPv4 addresses in a per-thread hostent. This
//   computer's own name (and "") answers the addresses of its interfaces that
//   are up, loopback excluded, as on Windows (the hosts file here often maps
//   the name to 127.0.1.1); the resolver answers when there is none.
// - WSAAsyncSelect makes the socket non-blocking and posts (wParam the
//   SOCKET, lParam WSAMAKESELECTREPLY(event, error)) to the window's queue, so
//   the owner thread's message loop delivers them in order:
//   FD_CONNECT once when a non-blocking connect ends (with the error when it
//   failed, also when the failure is known at once), then FD_WRITE;
//   FD_READ when data arrives, again after each recv that leaves data queued;
//   FD_CLOSE once when the peer closes or resets (after the FD_READ for data
//   that came before it); FD_ACCEPT for listening sockets, again after each
//   accept. FD_WRITE comes again after a send that failed with WSAEWOULDBLOCK,
//   once there is room. After a recv with MSG_PEEK, FD_READ comes again only
//   when more data arrives (Windows posts it at once while data is queued,
//   which makes a caller waiting for a whole message spin).
// Not provided: select and fd_set (Windows' fd_set differs), overlapped I/O,
// WSAEventSelect, FD_OOB, raw sockets.

#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>

using SOCKET = UINT_PTR;
#define INVALID_SOCKET (static_cast<SOCKET>(~static_cast<SOCKET>(0)))
#define SOCKET_ERROR (-1)

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20
#define WSAMAKESELECTREPLY(event, error) MAKELONG(event, error)
#define WSAGETSELECTEVENT(lParam) LOWORD(lParam)
#define WSAGETSELECTERROR(lParam) HIWORD(lParam)

#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2

// Windows' ioctl numbers, accepted beside the Linux ones.
#define VEK_WINSOCK_FIONBIO 0x8004667Eu
#define VEK_WINSOCK_FIONREAD 0x4004667Fu

int WSAStartup(WORD versionRequested, LPWSADATA data); // 0 or the error (not through WSAGetLastError)
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);
int closesocket(SOCKET s);
int ioctlsocket(SOCKET s, long cmd, u_long* argp);
// events 0 cancels the notifications (the socket stays non-blocking).
int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events);

namespace vek::net {

SOCKET socket(int af, int type, int protocol);
int connect(SOCKET s, const sockaddr* name, int nameLength);
int bind(SOCKET s, const sockaddr* name, int nameLength);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* addr, int* addrLength);
int send(SOCKET s, const char* buf, int len, int flags);
int recv(SOCKET s, char* buf, int len, int flags);
int shutdown(SOCKET s, int how);
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int getpeername(SOCKET s, sockaddr* name, int* nameLength);
int getsockname(SOCKET s, sockaddr* name, int* nameLength);
int gethostname(char* name, int nameLength);
hostent* gethostbyname(const char* name);
// Answers 0 or the WSA error code (also set as the last error).
int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result);
void freeaddrinfo(addrinfo* info);

} // namespace vek::net
