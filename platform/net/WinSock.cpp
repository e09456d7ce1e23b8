// WinSock over POSIX sockets: the socket table, blocking calls that a close
// from another thread can end, WSA error codes, and WSAAsyncSelect's watcher.

#include "platform/net/SocketInternal.h"

#include "platform/user/WinUser.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/epoll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <unistd.h>

// Runs WinSock-style calls on Linux descriptors that are opened non-blocking; a call that has to
// block releases the socket's lock and polls the descriptor together with an eventfd that closing
// writes to. A locked table maps socket numbers to shared objects, so a call in progress keeps its
// descriptor open after the number is gone. Socket calls fail with WSANOTINITIALISED until
// WSAStartup has raised the table's count. Selected sockets are also registered with one watcher
// thread, which checks their state and posts window messages; calls such as recv and accept re-arm
// it. The table's lock is released before a socket's lock is taken.
#define VEK_WSATYPE_NOT_FOUND 10109L

namespace {

// State shared by the table, the calls in progress and the watcher. The id, descriptors and type
// are set before Insert publishes the object and don't change afterwards, which is why bind or
// getpeername can use fd without the lock.
struct SocketObject {
    SOCKET id = INVALID_SOCKET;
    int fd = -1;
    int wakeFd = -1; // written by closesocket to end blocking waits
    int type = 0;
    // Atomic because WaitFor tests it without holding the lock.
    std::atomic<bool> closed{false};

    std::mutex lock; // everything below
    // The mode the caller sees. The descriptor itself is O_NONBLOCK in either mode, and blocking
    // is built from WaitFor.
    bool nonBlocking = false;
    DWORD receiveTimeout = 0; // 0: no limit
    DWORD sendTimeout = 0;
    bool connected = false;
    // Set while a handshake is under way; it ends in either connected or connectFailed. Evaluate
    // posts FD_CONNECT only from this state.
    bool connectPending = false;
    bool connectFailed = false;
    bool listening = false;
    bool sendShutdown = false;
    // WSAAsyncSelect
    HWND hwnd = nullptr;
    UINT msg = 0;
    long events = 0;
    bool watched = false; // registered with the watcher's epoll set
    // The armed flags make notifications one-shot: Evaluate clears a flag when it posts the
    // message, and the matching call (recv, a send that would block, accept) sets it again.
    // Without them one unread buffer would flood the window with messages.
    bool readArmed = true;
    bool writeArmed = true;
    bool acceptArmed = true;
    int peekBase = 0; // after a peek: FD_READ only once more than this is queued
    // Not reset by a new selection, so FD_CLOSE is posted at most once per socket.
    bool closeReported = false;

    // Runs when the last SocketPtr goes. Until then the system can't give the descriptor number to
    // a new socket while an older call is still using it.
    ~SocketObject() {
        if (fd >= 0) ::close(fd);
        if (wakeFd >= 0) ::close(wakeFd);
    }
};
using SocketPtr = std::shared_ptr<SocketObject>;

struct SocketTable {
    std::mutex lock;
    std::unordered_map<SOCKET, SocketPtr> sockets;
    // Insert adds 4 before use, so the first socket is 0x104 and the next 0x108. Zero is kept free
    // for the watcher's stop event.
    SOCKET next = 0x100;
    // WSAStartup calls not yet matched by WSACleanup; reaching 0 closes the remaining sockets.
    int startups = 0;
};

SocketTable& Table() {
    static SocketTable* table = new SocketTable; // the watcher may still look sockets up at exit
    return *table;
}

bool Started() {
    SocketTable& t = Table();
    std::lock_guard<std::mutex> lock(t.lock);
    return t.startups > 0;
}

// Translates errno to the WSA code a Windows caller expects. Several errno values can share a
// code, and anything not listed becomes WSAEINVAL, a result Evaluate treats specially for
// FD_CLOSE.
int MapErrno(int e) {
    switch (e) {
    case 0:
        return 0;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAENOTSOCK;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case EAGAIN:
    // A handshake in progress is reported to a non-blocking WinSock caller as WSAEWOULDBLOCK, not
    // as WSAEINPROGRESS.
    case EINPROGRESS:
        return WSAEWOULDBLOCK;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    // EPIPE normally means the peer has gone. SendImpl handles the case of a local shutdown before
    // it gets here.
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ELOOP:
        return WSAELOOP;
    case ENAMETOOLONG:
        return WSAENAMETOOLONG;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        return WSAEINVAL;
    }
}

int Fail(int error) {
    WSASetLastError(error);
    return SOCKET_ERROR;
}

// Clears the last error as well, so a code left by an earlier failure isn't taken for this call's
// result.
int Ok(int value = 0) {
    WSASetLastError(0);
    return value;
}

// Finds a socket for an API call. The failure code goes to the caller through error and isn't
// stored as the last error here. The returned pointer keeps the object and its descriptor alive
// even if another thread closes the socket meanwhile.
SocketPtr Lookup(SOCKET s, int& error) {
    SocketTable& t = Table();
    std::lock_guard<std::mutex> lock(t.lock);
    if (t.startups <= 0) {
        error = WSANOTINITIALISED;
        return nullptr;
    }
    auto it = t.sockets.find(s);
    if (it == t.sockets.end()) {
        error = WSAENOTSOCK;
        return nullptr;
    }
    return it->second;
}

// Lookup for the watcher and accept, where a missing socket is an ordinary race with a close and
// not an error to report.
SocketPtr LookupQuiet(SOCKET s) {
    SocketTable& t = Table();
    std::lock_guard<std::mutex> lock(t.lock);
    auto it = t.sockets.find(s);
    return it == t.sockets.end() ? nullptr : it->second;
}

// Reading SO_ERROR also clears it in the kernel, so a pending error can be fetched only once. If
// the query itself fails, its errno is returned instead.
int SocketError(int fd) {
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

// Bytes that can be read now; a failed query counts as none.
int QueuedBytes(int fd) {
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

// Takes a snapshot without waiting. POLLERR and POLLHUP are reported by poll even though they
// aren't requested, and Evaluate depends on them.
short PollNow(int fd) {
    pollfd p{fd, short(POLLIN | POLLOUT | POLLRDHUP), 0};
    return ::poll(&p, 1, 0) == 1 ? p.revents : 0;
}

enum class Wait { Ready, TimedOut, Closed };

// Waits for the socket (or a close) up to timeoutMs (0 or INFINITE: no limit).
Wait WaitFor(SocketObject& s, short events, DWORD timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const bool limited = timeoutMs != 0 && timeoutMs != INFINITE;
    // A fixed deadline on the steady clock keeps interrupted polls from extending the wait: with a
    // 500 ms limit and a signal after 200 ms, the next poll gets about 300 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    for (;;) {
        if (s.closed) return Wait::Closed;
        int waitMs = -1;
        if (limited) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return Wait::TimedOut;
            // A DWORD timeout can exceed what poll's int argument holds, so the value is capped
            // before the conversion.
            waitMs = int(std::min<long long>(left, 1 << 30));
        }
        // Nothing reads the eventfd after it is written, so it stays readable and wakes all
        // threads waiting on this socket, including one that enters poll just after the close.
        pollfd p[2] = {{s.fd, events, 0}, {s.wakeFd, POLLIN, 0}};
        const int n = ::poll(p, 2, waitMs);
        if (n < 0 && errno == EINTR) continue;
        // Tested before readiness, so a close wins when data arrives at the same moment.
        if (s.closed || (n > 0 && p[1].revents)) return Wait::Closed;
        // Errors and hang-ups count as ready too. The caller then repeats its system call or reads
        // SO_ERROR to learn what happened.
        if (n > 0 && p[0].revents) return Wait::Ready;
        if (n == 0 && limited) return Wait::TimedOut;
    }
}

// Packs the event into the low word of lParam and the error into the high word: FD_CONNECT (0x10)
// with WSAECONNREFUSED (10061, 0x274D) gives 0x274D0010. The socket's lock must be held, since
// hwnd and msg can change.
void Post(SocketObject& s, int event, int error) {
    PostMessageW(s.hwnd, s.msg, WPARAM(s.id),
                 static_cast<LPARAM>(static_cast<DWORD>(WSAMAKESELECTREPLY(WORD(event), WORD(error)))));
}

// ---- WSAAsyncSelect ----
// One thread waits on all selected sockets with edge-triggered epoll; on each
// wake-up it looks at the socket's present state (not at the event bits,
// which may be stale) and posts what the armed events call for.
class Watcher {
public:
    // The thread starts on first use, so a process that never selects a socket doesn't get one.
    static Watcher& Get() {
        static Watcher watcher;
        return watcher;
    }

    // The socket's lock is held by the callers of these three.
    bool Add(SocketObject& s) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        // The id is stored and not a pointer, so an event that arrives after a close leads to a
        // failed lookup, not to a freed object.
        ev.data.u64 = s.id;
        // Registering a descriptor that is already ready produces an event at once, so data that
        // arrived before the selection is still noticed.
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, s.fd, &ev) != 0) return false;
        s.watched = true;
        return true;
    }
    // Makes epoll report the socket's current state again.
    void Rearm(SocketObject& s) {
        if (!s.watched) return;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        ev.data.u64 = s.id;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, s.fd, &ev);
    }
    // Must come before the descriptor is closed, and does nothing on a second call.
    void Remove(SocketObject& s) {
        if (!s.watched) return;
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, s.fd, nullptr);
        s.watched = false;
    }

    // Posts the messages that the present state and the armed flags call for. The socket's lock
    // must be held. Events are tested in the order connect, accept, read, write, close, so a
    // finished connection can yield FD_CONNECT and then FD_WRITE in one pass, and waiting data is
    // announced before the hang-up.
    static void Evaluate(SocketObject& s) {
        if (!s.hwnd || !s.events || s.closed) return;
        const short now = PollNow(s.fd);
        if (s.connectPending) {
            if (!(now & (POLLOUT | POLLERR | POLLHUP))) return; // still connecting
            // This fetch consumes the handshake's result, so it is done once and the pending flag
            // is dropped right after.
            const int error = SocketError(s.fd);
            s.connectPending = false;
            if (s.events & FD_CONNECT) Post(s, FD_CONNECT, MapErrno(error));
            if (error) {
                // Silences the socket from here on: a refused connection also polls as hung up and
                // would otherwise bring an FD_CLOSE after the failed FD_CONNECT.
                s.connectFailed = true;
                return;
            }
            s.connected = true;
        }
        if (s.connectFailed) return;
        // A listening socket can only yield FD_ACCEPT; it has no stream to read, write or close.
        if (s.listening) {
            if ((now & POLLIN) && s.acceptArmed && (s.events & FD_ACCEPT)) {
                Post(s, FD_ACCEPT, 0);
                s.acceptArmed = false;
            }
            return;
        }
        if (!s.connected) return; // a socket before connect polls as hung up
        // Compares with peekBase because peeked bytes stay in the queue. After a peek with 100
        // bytes queued, FD_READ waits for at least 101; after a plain recv, 1 is enough.
        if (s.readArmed && (s.events & FD_READ) && QueuedBytes(s.fd) > s.peekBase) {
            Post(s, FD_READ, 0);
            s.readArmed = false;
            s.peekBase = 0;
        }
        // Sent once when the connection becomes writable, and then only after a send has failed
        // with WSAEWOULDBLOCK and space is free again.
        if ((now & POLLOUT) && !(now & (POLLERR | POLLHUP)) && s.writeArmed && (s.events & FD_WRITE)) {
            Post(s, FD_WRITE, 0);
            s.writeArmed = false;
        }
        if ((now & (POLLRDHUP | POLLHUP | POLLERR)) && !s.closeReported && (s.events & FD_CLOSE)) {
            int error = 0;
            if (now & POLLERR) error = MapErrno(SocketError(s.fd));
            // WSAEINVAL is MapErrno's answer for an unlisted errno and isn't a meaningful reason
            // for a close, so it is reported as an aborted connection. An orderly close by the
            // peer carries 0.
            Post(s, FD_CLOSE, error == WSAEINVAL ? WSAECONNABORTED : error);
            s.closeReported = true;
        }
    }

private:
    Watcher() {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event ev{};
        // Level-triggered, unlike the sockets: once written, the stop event keeps ending
        // epoll_wait until the thread has seen quit_.
        ev.events = EPOLLIN;
        ev.data.u64 = 0; // no SOCKET has this value
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_, &ev);
        // Started last, because Run uses both descriptors at once.
        thread_ = std::thread([this] { Run(); });
    }
    ~Watcher() {
        // The flag is set before the wake-up, so the thread finds it when epoll_wait returns. The
        // join has to finish before the descriptors are closed.
        quit_ = true;
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(stop_, &one, sizeof(one));
        if (thread_.joinable()) thread_.join();
        ::close(epoll_);
        ::close(stop_);
    }

    void Run() {
        epoll_event events[32];
        while (!quit_) {
            const int n = ::epoll_wait(epoll_, events, 32, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            for (int i = 0; i < n; ++i) {
                if (events[i].data.u64 == 0) continue;
                // Takes and releases the table's lock before the socket's lock below, so the two
                // are not nested.
                SocketPtr s = LookupQuiet(SOCKET(events[i].data.u64));
                if (!s) continue;
                std::lock_guard<std::mutex> lock(s->lock);
                Evaluate(*s);
            }
        }
    }

    int epoll_ = -1;
    int stop_ = -1;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

// After a call that re-enables notifications; the socket's lock is held.
void Rearm(SocketObject& s) {
    if (s.watched) Watcher::Get().Rearm(s);
}

// Takes ownership of fd whether it succeeds or fails; callers must not close it afterwards. On
// failure the last error is already set.
SOCKET Insert(int fd, int type) {
    auto s = std::make_shared<SocketObject>();
    s->fd = fd;
    s->type = type;
    s->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s->wakeFd < 0) {
        WSASetLastError(WSAENOBUFS);
        return INVALID_SOCKET; // fd closed by the destructor
    }
    SocketTable& t = Table();
    std::lock_guard<std::mutex> lock(t.lock);
    t.next += 4;
    // The id is assigned before the object enters the map, so no other thread can find it without
    // one.
    s->id = t.next;
    t.sockets[s->id] = s;
    return s->id;
}

// Expects the id to be out of the table already, so no new call can find the socket. The order
// matters: closed is set first, then the eventfd wakes the waiters, and only then is the lock
// taken to end notifications.
void CloseObject(const SocketPtr& s) {
    s->closed = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(s->wakeFd, &one, sizeof(one));
    std::lock_guard<std::mutex> lock(s->lock);
    // Get is called only for a watched socket, so closing an ordinary one doesn't start the
    // thread.
    Watcher* watcher = s->watched ? &Watcher::Get() : nullptr;
    if (watcher) watcher->Remove(*s);
    s->hwnd = nullptr;
    s->events = 0;
}

// Connection outcomes that a non-blocking connect on Windows reports later, by FD_CONNECT.
bool IsConnectOutcome(int e) {
    return e == ECONNREFUSED || e == ETIMEDOUT || e == ENETUNREACH || e == EHOSTUNREACH || e == ECONNRESET;
}

// Shared by connect and ConnectWithin. forceBlocking waits for the outcome even on a non-blocking
// socket and leaves that mode unchanged.
int ConnectImpl(SocketObject& s, const sockaddr* name, int nameLength, DWORD blockingTimeoutMs,
                bool forceBlocking) {
    if (!name || nameLength <= 0) return Fail(WSAEFAULT);
    std::unique_lock<std::mutex> lock(s.lock);
    if (s.connected) return Fail(WSAEISCONN);
    // Only a non-blocking call is turned away here. A blocking one skips the system call and waits
    // for the handshake already under way.
    if (s.connectPending && (s.nonBlocking && !forceBlocking)) return Fail(WSAEALREADY);
    if (!s.connectPending) {
        s.connectFailed = false;
        const int r = ::connect(s.fd, name, socklen_t(nameLength));
        const int e = r == 0 ? 0 : errno;
        if (r == 0) {
            s.connected = true;
            // Evaluate posts FD_CONNECT only for a pending connection, so one that succeeds at
            // once has to be announced here.
            if (s.hwnd && (s.events & FD_CONNECT)) Post(s, FD_CONNECT, 0);
            if (s.hwnd && (s.events & FD_WRITE) && s.writeArmed) {
                Post(s, FD_WRITE, 0);
                s.writeArmed = false;
            }
            return Ok();
        }
        if (e != EINPROGRESS) {
            // For a selected socket an immediate refusal is presented as if it came later: the
            // call returns WSAEWOULDBLOCK and the real code arrives with FD_CONNECT. Other errors,
            // such as a bad address family, are returned directly.
            if (s.hwnd && (s.events & FD_CONNECT) && IsConnectOutcome(e)) {
                s.connectFailed = true;
                Post(s, FD_CONNECT, MapErrno(e));
                return Fail(WSAEWOULDBLOCK);
            }
            return Fail(MapErrno(e));
        }
        s.connectPending = true;
    }
    if (s.nonBlocking && !forceBlocking) {
        // The handshake may have ended already, and its edge may have come before connectPending
        // was set. Asking epoll again makes the watcher look once the lock is released.
        Rearm(s);
        return Fail(WSAEWOULDBLOCK);
    }
    // Released for the wait, because CloseObject needs this lock after waking us and the watcher
    // needs it for its events.
    lock.unlock();
    const Wait w = WaitFor(s, POLLOUT, blockingTimeoutMs);
    lock.lock();
    if (w == Wait::Closed) return Fail(WSAEINTR);
    if (w == Wait::TimedOut) {
        // The attempt is given up: connectFailed stops further notifications, and the shutdown
        // ends the handshake still running in the kernel.
        s.connectPending = false;
        s.connectFailed = true;
        ::shutdown(s.fd, SHUT_RDWR);
        return Fail(WSAETIMEDOUT);
    }
    // Writability only says that the handshake has ended; SO_ERROR says whether it succeeded.
    const int error = SocketError(s.fd);
    s.connectPending = false;
    if (error) {
        s.connectFailed = true;
        return Fail(MapErrno(error));
    }
    s.connected = true;
    return Ok();
}

// Blocking sends loop until all bytes are accepted, non-blocking ones return after the first
// success. If the kernel takes 6 of 10 bytes, a non-blocking call returns 6, while a blocking one
// continues at buf + 6 with the other 4. The timeout applies to one wait, so progress restarts it.
int SendImpl(SocketObject& s, const char* buf, int len, int flags, DWORD timeoutMs, bool forceBlocking) {
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    int total = 0;
    std::unique_lock<std::mutex> lock(s.lock);
    for (;;) {
        // MSG_NOSIGNAL turns the SIGPIPE of a broken connection into EPIPE; the signal would end
        // the process by default.
        const ssize_t n = ::send(s.fd, buf + total, size_t(len - total), flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            total += int(n);
            s.connected = true;
            s.connectPending = false;
            if (total == len || (s.nonBlocking && !forceBlocking)) return Ok(total);
            continue;
        }
        const int e = errno;
        if (e == EINTR) continue;
        if (e != EAGAIN && e != EWOULDBLOCK) {
            // Bytes already accepted are reported first. The error isn't returned with them, since
            // the caller has to know how much was sent.
            if (total > 0) return Ok(total);
            // EPIPE has two causes, and sendShutdown tells them apart: this side closed its
            // sending half, or the connection is broken.
            if (e == EPIPE && s.sendShutdown) return Fail(WSAESHUTDOWN);
            return Fail(MapErrno(e));
        }
        if (s.nonBlocking && !forceBlocking) {
            if (total > 0) return Ok(total);
            s.writeArmed = true; // FD_WRITE once there is room
            Rearm(s);
            return Fail(WSAEWOULDBLOCK);
        }
        lock.unlock();
        const Wait w = WaitFor(s, POLLOUT, timeoutMs);
        lock.lock();
        if (w == Wait::Closed) return Fail(WSAEINTR);
        if (w == Wait::TimedOut) return total > 0 ? Ok(total) : Fail(WSAETIMEDOUT);
    }
}

// Shared by recv and ReceiveExact. A return of 0 means the peer has closed its side or len was 0.
// As in SendImpl, the lock is dropped around the wait and the timeout counts per wait.
int RecvImpl(SocketObject& s, char* buf, int len, int flags, DWORD timeoutMs, bool forceBlocking) {
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    const bool peek = flags & MSG_PEEK;
    const bool waitAll = (flags & MSG_WAITALL) && !peek;
    // MSG_WAITALL is removed and imitated by the loop, because the descriptor doesn't block. A
    // peek can't be continued this way: it would read the same bytes again, so it returns after
    // one recv.
    flags &= ~MSG_WAITALL;
    int total = 0;
    std::unique_lock<std::mutex> lock(s.lock);
    for (;;) {
        // Counted before the peek, so bytes that arrive during it exceed the base and still cause
        // an FD_READ.
        const int before = (peek && s.watched) ? QueuedBytes(s.fd) : 0;
        const ssize_t n = ::recv(s.fd, buf + total, size_t(len - total), flags | MSG_DONTWAIT);
        const int e = n < 0 ? errno : 0;
        if (n >= 0 || (e != EAGAIN && e != EWOULDBLOCK && e != EINTR)) {
            // recv re-enables FD_READ; after a peek only new data counts.
            s.readArmed = true;
            s.peekBase = peek ? before : 0;
            Rearm(s);
            if (n < 0) return total > 0 ? Ok(total) : Fail(MapErrno(e));
            s.connected = true;
            s.connectPending = false;
            total += int(n);
            // Ends on end of stream, on any data for a normal read, or on a full buffer for
            // MSG_WAITALL. With len 8 and pieces of 5 and 3 bytes, MSG_WAITALL returns 8 and a
            // normal read 5.
            if (n == 0 || !waitAll || total == len) return Ok(total);
            continue;
        }
        if (e == EINTR) continue;
        if (s.nonBlocking && !forceBlocking) {
            // The queue was found empty, so the next byte to arrive should be announced, with no
            // peeked bytes to discount.
            s.readArmed = true;
            s.peekBase = 0;
            Rearm(s);
            return total > 0 ? Ok(total) : Fail(WSAEWOULDBLOCK);
        }
        lock.unlock();
        const Wait w = WaitFor(s, POLLIN, timeoutMs);
        lock.lock();
        if (w == Wait::Closed) return Fail(WSAEINTR);
        if (w == Wait::TimedOut) return total > 0 ? Ok(total) : Fail(WSAETIMEDOUT);
    }
}

// IPv4 addresses of the interfaces that are up, loopback excluded.
std::vector<in_addr> InterfaceAddresses() {
    std::vector<in_addr> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        // An interface without an address has a null ifa_addr, so this is tested before the family
        // is read.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
        if (!(it->ifa_flags & IFF_UP) || (it->ifa_flags & IFF_LOOPBACK)) continue;
        out.push_back(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr);
    }
    ::freeifaddrs(list);
    return out;
}

// Backs the hostent returned by gethostbyname. The entry's pointers lead into the other members,
// so the object must stay in place and unchanged while a caller uses the result.
struct HostentStorage {
    hostent entry{};
    std::string name;
    std::vector<in_addr> addresses;
    std::vector<char*> addressPointers;
    // An empty alias list: only the terminating null.
    char* aliases[1] = {nullptr};
};

// Translates resolver codes to WSA codes. It has to be called directly after the resolver, because
// EAI_SYSTEM leaves the real reason in errno.
int MapAddrInfoError(int code) {
    switch (code) {
    case 0:
        return 0;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_BADFLAGS:
        return WSAEINVAL;
    case EAI_FAIL:
        return WSANO_RECOVERY;
    case EAI_FAMILY:
        return WSAEAFNOSUPPORT;
    case EAI_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
#endif
    case EAI_SERVICE:
        return VEK_WSATYPE_NOT_FOUND;
    case EAI_SOCKTYPE:
        return WSAESOCKTNOSUPPORT;
    case EAI_SYSTEM:
        return MapErrno(errno);
    default:
        return WSANO_RECOVERY;
    }
}

} // namespace

// Returns its error code directly and doesn't set the last error. A failed call doesn't raise the
// count, so it must not be matched by a WSACleanup.
int WSAStartup(WORD versionRequested, LPWSADATA data) {
    const BYTE major = LOBYTE(versionRequested), minor = HIBYTE(versionRequested);
    if (!data) return WSAEFAULT;
    std::memset(data, 0, sizeof(*data));
    data->wHighVersion = MAKEWORD(2, 2);
    if (major == 0) {
        data->wVersion = MAKEWORD(2, 2);
        return WSAVERNOTSUPPORTED;
    }
    // The major version is the low byte. A request for 1.1 is granted as it stands, while 2.3 or
    // 3.0 is answered with 2.2.
    data->wVersion = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : versionRequested;
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 0;
    data->iMaxUdpDg = 0;
    SocketTable& t = Table();
    std::lock_guard<std::mutex> lock(t.lock);
    ++t.startups;
    return 0;
}

int WSACleanup() {
    // Holds the sockets past the locked block, so CloseObject can take their locks after the
    // table's lock is released.
    std::vector<SocketPtr> closing;
    {
        SocketTable& t = Table();
        std::lock_guard<std::mutex> lock(t.lock);
        if (t.startups <= 0) return Fail(WSANOTINITIALISED);
        if (--t.startups == 0) {
            // The last cleanup closes every socket of the process, as on Windows.
            for (auto& [id, s] : t.sockets)
                closing.push_back(s);
            t.sockets.clear();
        }
    }
    for (const SocketPtr& s : closing)
        CloseObject(s);
    return Ok();
}

int WSAGetLastError() {
    return int(GetLastError());
}

void WSASetLastError(int error) {
    SetLastError(DWORD(error));
}

int closesocket(SOCKET id) {
    SocketPtr s;
    {
        SocketTable& t = Table();
        std::lock_guard<std::mutex> lock(t.lock);
        if (t.startups <= 0) return Fail(WSANOTINITIALISED);
        auto it = t.sockets.find(id);
        if (it == t.sockets.end()) return Fail(WSAENOTSOCK);
        // Taking the pointer out under the table's lock lets only one of two simultaneous closes
        // succeed; the other gets WSAENOTSOCK.
        s = std::move(it->second);
        t.sockets.erase(it);
    }
    CloseObject(s); // the descriptor closes when the last call using it returns
    return Ok();
}

int ioctlsocket(SOCKET id, long cmd, u_long* argp) {
    int error = 0;
    SocketPtr s = Lookup(id, error);
    if (!s) return Fail(error);
    if (!argp) return Fail(WSAEFAULT);
    // long may be 64 bits wide, so a command code with its top bit set could arrive sign-extended.
    // Comparing only the low 32 bits matches both forms.
    const auto command = static_cast<uint32_t>(cmd);
    std::lock_guard<std::mutex> lock(s->lock);
    if (command == uint32_t(FIONBIO) || command == VEK_WINSOCK_FIONBIO) {
        if (*argp == 0 && s->hwnd && s->events) return Fail(WSAEINVAL); // selected sockets stay non-blocking
        s->nonBlocking = *argp != 0;
        return Ok();
    }
    if (command == uint32_t(FIONREAD) || command == VEK_WINSOCK_FIONREAD) {
        *argp = u_long(QueuedBytes(s->fd));
        return Ok();
    }
    return Fail(WSAEINVAL);
}

// Selects the events to be posted to hwnd. The socket becomes non-blocking even when events is 0,
// which cancels the selection; it then stays so until ioctlsocket changes it. A new selection
// replaces the old one and isn't merged with it.
int WSAAsyncSelect(SOCKET id, HWND hwnd, UINT msg, long events) {
    int error = 0;
    SocketPtr s = Lookup(id, error);
    if (!s) return Fail(error);
    if (events != 0 && !IsWindow(hwnd)) return Fail(WSAEINVAL);
    std::lock_guard<std::mutex> lock(s->lock);
    s->nonBlocking = true;
    s->hwnd = events ? hwnd : nullptr;
    s->msg = msg;
    s->events = events;
    // The socket stays in the epoll set, but Evaluate ignores it while events is 0.
    if (!events) return Ok();
    // A new selection reports what has already happened.
    s->readArmed = s->writeArmed = s->acceptArmed = true;
    s->peekBase = 0;
    Watcher& watcher = Watcher::Get();
    // epoll refuses to add the same descriptor twice, so a socket selected before is only
    // re-armed.
    if (!s->watched) {
        if (!watcher.Add(*s)) return Fail(WSAENOBUFS);
    } else {
        watcher.Rearm(*s);
    }
    return Ok();
}

namespace vek::net {

SOCKET socket(int af, int type, int protocol) {
    if (!Started()) {
        WSASetLastError(WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    // Opened non-blocking whatever the caller will want; the blocking default of WinSock is
    // provided by WaitFor.
    const int fd = ::socket(af, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        WSASetLastError(MapErrno(errno));
        return INVALID_SOCKET;
    }
    if (type == SOCK_STREAM && (af == AF_INET || af == AF_INET6)) {
        // Give up an unanswered connection attempt after about 15 s, near
        // Windows' 21 s, rather than Linux's two minutes.
        int synRetries = 3;
        ::setsockopt(fd, IPPROTO_TCP, TCP_SYNCNT, &synRetries, sizeof(synRetries));
    }
    const SOCKET s = Insert(fd, type);
    // On failure Insert has already stored the error, which must not be cleared.
    if (s != INVALID_SOCKET) WSASetLastError(0);
    return s;
}

int connect(SOCKET id, const sockaddr* name, int nameLength) {
    int error = 0;
    SocketPtr s = Lookup(id, error);
    if (!s) return Fail(error);
    // INFINITE sets no limit of its own, so a blocking connect ends when the kernel reports an
    // outcome or the socket is closed.
    return ConnectImpl(*s, name, nameLength, INFINITE, false);
}

int bind(SOCKET id, const sockaddr* name, int nameLength) {
    int error = 0;
    SocketPtr s = Lookup(id, error);
    if (!s) return Fail(error);
    if (!name || nameLength <= 0) return Fail(WSAEFAULT);
    if (::bind(s->fd, name, socklen_t(nameLength)) != 0) return Fail(MapErrno(errno));
    return Ok();
}

int listen(SOCKET id, int backlog) {
    int error = 0;
    SocketPtr s = Lookup(id, error);
    if (!s) return Fail(error);
    std::lock_guard<std::mutex> lock(s->lock);
    if (::listen(s->fd, backlog) != 0) return Fail(MapErrno(errno));
    // Set before the re-arm, so the watcher treats a connection that is already queued as
    // FD_ACCEPT.
    s->listening = true;
    Rearm(*s);
    return Ok();
}

// The child gets the listener's mode, timeouts and selection. A blocking call waits without limit,
// because the receive timeout isn't applied here. If another thread takes the connection first,
// the loop waits again.
SOCKET accept(SOCKET id, sockaddr* addr, int* addrLength) {
    int error = 0;
    SocketPtr s = Lookup(id, error);
    if (!s) {
        WSASetLastError(error);
        return INVALID_SOCKET;
    }
    if (addr && (!addrLength || *addrLength < int(sizeof(sockaddr)))) {
        WSASetLastError(WSAEFAULT);
        return INVALID_SOCKET;
    }
    std::unique_lock<std::mutex> lock(s->lock);
    for (;;) {
        socklen_t length = addrLength ? socklen_t(*addrLength) : 0;
        // accept4 sets the flags itself because Linux doesn't pass the listener's O_NONBLOCK on to
        // the new descriptor.
        const int fd = ::accept4(s->fd, addr, addr ? &length : nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            s->acceptArmed = true;
            // More connections may be queued, and edge-triggered epoll wouldn't mention them
            // again; re-arming brings another FD_ACCEPT for the next one.
            Rearm(*s);
            if (addr && addrLength) *addrLength = int(length);
            // Copied while the listener is locked, so that its lock can be released before Insert
            // takes the table's lock.
            const HWND hwnd = s->hwnd;
            const UINT msg = s->msg;
            const long events = s->events;
            const bool nonBlocking = s->nonBlocking;
            const DWORD rcv = s->receiveTimeout, snd = s->sendTimeout;
            lock.unlock();
            const SOCKET child = Insert(fd, s->type);
            if (child == INVALID_SOCKET) return INVALID_SOCKET;
            // Null if a WSACleanup on another thread emptied the table in between.
            SocketPtr c = LookupQuiet(child);
            if (c) {
                // An accepted socket has the listening socket's properties, its selection included.
                std::lock_guard<std::mutex> childLock(c->lock);
                c->connected = true;
                c->nonBlocking = nonBlocking;
                c->receiveTimeout = rcv;
                c->sendTimeout = snd;
                if (hwnd && events) {
                    c->hwnd = hwnd;
                    c->msg = msg;
                    c->events = events;
                    // Registered after the fields are filled in. The watcher may wake at once for
                    // data that came with the connection, but it waits for childLock.
                    Watcher::Get().Add(*c);
                }
            }
            WSASetLastError(0);
            return child;
        }
        const int e = errno;
        if (e == EINTR) continue;
        if (e != EAGAIN && e != EWOULDBLOCK) {
            WSASetLastError(MapErrno(e));
            return INVALID_SOCKET;
        }
        // Nothing is queued, so the next connection should be announced.
        s->acceptArmed = true;
        Rearm(*s);
        if (s->nonBlocking) {
            WSASetLastError(WSAEWOULDBLOCK);
            return INVALID_SOCKET;
        }
        lock.unlock();
        const Wait w = WaitFor(*s, POLLIN, INFINITE);
        lock.lock();
        if (w == Wait::Closed) {
            WSASetLastError(WSAEINTR);
            return INVALID_SOCKET;
        }
    }
}

int send(SOCKET id, const char* buf, int len, int flags) {
    int error = 0;
    SocketPtr s = Lookup(id, error);
    if (!s) return Fail(error);
    DWORD timeout;
    {
        // The timeout is copied in a block of its own because SendImpl takes the same lock, which
        // isn't recursive. A later setsockopt doesn't change a send already in progress.
        std::lock_guard<std::mutex> lock(s->lock);
        timeout = s->sendTimeout;
    }
    return SendImpl(*s, buf, len, flags, timeout, false);
}

int recv(SOCKET id, char* buf, int len, int flags) {
    int error = 0;
    SocketPtr s = Lookup(id, error);
    if (!s) return Fail(error);
    DWORD timeout;
    {
        std::lock_guard<std::mutex> lock(s->lock);
        timeout = s->receiveTimeout;
    }
    return RecvImpl(*s, buf, len, flags, timeout, false);
}

int shutdown(SOCKET id, int how) {
    int error = 0;
    SocketPtr s = Lookup(id, error);
    if (!s) return Fail(error);
    if (how != SD_RECEIVE && how != SD_SEND && how != SD_BOTH) return Fail(WSAEINVAL);
    std::lock_guard<std::mutex> lock(s->lock);
    // The three accepted values 0, 1 and 2 mean the same to POSIX shutdown, so no translation is
    // needed.
    if (::shutdown(s->fd, how) != 0) return Fail(MapErrno(errno));
    if (how != SD_RECEIVE) s->sendShutdown = true;
    return Ok();
}

int getsockopt(SOCKET id, int level, int optname, char* optval, int* optlen) {
    int error = 0;
    SocketPtr s = Lookup(id, error);
    if (!s) return Fail(error);
    if (!optval || !optlen || *optlen < 0) return Fail(WSAEFAULT);
    std::lock_guard<std::mutex> lock(s->lock);
    // These timeouts are DWORD milliseconds kept in the object and applied by WaitFor. The kernel
    // would expect a timeval, and its timeouts have no effect on a non-blocking descriptor.
    if (level == SOL_SOCKET && (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO)) {
        if (*optlen < int(sizeof(DWORD))) return Fail(WSAEFAULT);
        const DWORD value = optname == SO_RCVTIMEO ? s->receiveTimeout : s->sendTimeout;
        std::memcpy(optval, &value, sizeof(value));
        *optlen = sizeof(value);
        return Ok();
    }
    if (level == SOL_SOCKET && optname == SO_ERROR) {
        if (*optlen < int(sizeof(int))) return Fail(WSAEFAULT);
        const int value = MapErrno(SocketError(s->fd));
        std::memcpy(optval, &value, sizeof(value));
        *optlen = sizeof(value);
        return Ok();
    }
    // The buffer size shows which layout the caller uses: 4 to 7 bytes means the Windows pair, 8
    // or more falls through to the native pair of ints. Linger on with 5 seconds gives {1, 5} in 4
    // bytes.
    if (level == SOL_SOCKET && optname == SO_LINGER && *optlen >= 4 && *optlen < int(sizeof(linger))) {
        // Windows' linger is two u_shorts.
        linger l{};
        socklen_t length = sizeof(l);
        if (::getsockopt(s->fd, SOL_SOCKET, SO_LINGER, &l, &length) != 0) return Fail(MapErrno(errno));
        const unsigned short pair[2] = {static_cast<unsigned short>(l.l_onoff),
                                        static_cast<unsigned short>(l.l_linger)};
        std::memcpy(optval, pair, sizeof(pair));
        *optlen = sizeof(pair);
        return Ok();
    }
    socklen_t length = socklen_t(*optlen);
    if (::getsockopt(s->fd, level, optname, optval, &length) != 0) return Fail(MapErrno(errno));
    *optlen = int(length);
    return Ok();
}

int setsockopt(SOCKET id, int level, int optname, const char* optval, int optlen) {
    int error = 0;
    SocketPtr s = Lookup(id, error);
    if (!s) return Fail(error);
    if (!optval || optlen < 0) return Fail(WSAEFAULT);
    std::lock_guard<std::mutex> lock(s->lock);
    if (level == SOL_SOCKET && (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO)) {
        if (optlen < int(sizeof(DWORD))) return Fail(WSAEFAULT);
        DWORD value;
        std::memcpy(&value, optval, sizeof(value));
        (optname == SO_RCVTIMEO ? s->receiveTimeout : s->sendTimeout) = value;
        return Ok();
    }
    if (level == SOL_SOCKET && optname == SO_LINGER && optlen >= 4 && optlen < int(sizeof(linger))) {
        unsigned short pair[2];
        std::memcpy(pair, optval, sizeof(pair));
        // Widens the two 16-bit values to the ints that Linux expects.
        const linger l{pair[0], pair[1]};
        if (::setsockopt(s->fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l)) != 0) return Fail(MapErrno(errno));
        return Ok();
    }
    if (::setsockopt(s->fd, level, optname, optval, socklen_t(optlen)) != 0) return Fail(MapErrno(errno));
    return Ok();
}

int getpeername(SOCKET id, sockaddr* name, int* nameLength) {
    int error = 0;
    SocketPtr s = Lookup(id, error);
    if (!s) return Fail(error);
    if (!name || !nameLength || *nameLength < 0) return Fail(WSAEFAULT);
    socklen_t length = socklen_t(*nameLength);
    if (::getpeername(s->fd, name, &length) != 0) return Fail(MapErrno(errno));
    // The kernel cuts the address to fit but reports its full length. An IPv4 address needs 16
    // bytes, so a buffer of 8 gets length 16 and fails, with *nameLength left unchanged.
    if (int(length) > *nameLength) return Fail(WSAEFAULT);
    *nameLength = int(length);
    return Ok();
}

int getsockname(SOCKET id, sockaddr* name, int* nameLength) {
    int error = 0;
    SocketPtr s = Lookup(id, error);
    if (!s) return Fail(error);
    if (!name || !nameLength || *nameLength < 0) return Fail(WSAEFAULT);
    socklen_t length = socklen_t(*nameLength);
    if (::getsockname(s->fd, name, &length) != 0) return Fail(MapErrno(errno));
    // Same rule as in getpeername: a reported length above the buffer's size means the address was
    // cut.
    if (int(length) > *nameLength) return Fail(WSAEFAULT);
    *nameLength = int(length);
    return Ok();
}

int gethostname(char* name, int nameLength) {
    if (!Started()) return Fail(WSANOTINITIALISED);
    if (!name || nameLength <= 0) return Fail(WSAEFAULT);
    char buffer[256] = {};
    // One byte is held back from the zeroed buffer, so a name cut to fit still ends in a null.
    if (::gethostname(buffer, sizeof(buffer) - 1) != 0) return Fail(MapErrno(errno));
    const size_t length = std::strlen(buffer);
    // The terminator needs room too: a 5-character name requires nameLength of at least 6. A short
    // buffer is refused and left untouched.
    if (length + 1 > size_t(nameLength)) return Fail(WSAEFAULT);
    std::memcpy(name, buffer, length + 1);
    return Ok();
}

// Returns IPv4 addresses only. The result belongs to the calling thread's storage and is valid
// until that thread calls again; the caller must not free it.
hostent* gethostbyname(const char* name) {
    if (!Started()) {
        WSASetLastError(WSANOTINITIALISED);
        return nullptr;
    }
    std::string host = name ? name : "";
    if (host.empty()) {
        // An empty name stands for this computer.
        char buffer[256] = {};
        if (::gethostname(buffer, sizeof(buffer) - 1) != 0) {
            WSASetLastError(MapErrno(errno));
            return nullptr;
        }
        host = buffer;
    }
    static thread_local HostentStorage storage; // per thread, as on Windows
    storage.addresses.clear();
    auto add = [](const in_addr& a) {
        // Two interfaces or resolver entries can carry the same address, which is listed once, in
        // the order first seen.
        if (std::none_of(storage.addresses.begin(), storage.addresses.end(),
                         [&](const in_addr& b) { return b.s_addr == a.s_addr; }))
            storage.addresses.push_back(a);
    };
    // This computer's own name answers its interfaces' addresses, as on
    // Windows (the hosts file here often maps it to a loopback address).
    char self[256] = {};
    if (::gethostname(self, sizeof(self) - 1) == 0 && ::strcasecmp(self, host.c_str()) == 0) {
        storage.name = self;
        for (const in_addr& a : InterfaceAddresses())
            add(a);
    }
    // Also reached for the computer's own name when no interface other than loopback is up with an
    // IPv4 address.
    if (storage.addresses.empty()) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        // Without a socket type the resolver would return the same address once for each type.
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* list = nullptr;
        const int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
        if (code != 0) {
            WSASetLastError(MapAddrInfoError(code));
            return nullptr;
        }
        storage.name = (list && list->ai_canonname) ? list->ai_canonname : host;
        for (addrinfo* it = list; it; it = it->ai_next)
            if (it->ai_family == AF_INET) add(reinterpret_cast<const sockaddr_in*>(it->ai_addr)->sin_addr);
        ::freeaddrinfo(list);
    }
    if (storage.addresses.empty()) {
        WSASetLastError(WSANO_DATA);
        return nullptr;
    }
    // Built only after the address list is complete, because a growing vector moves its elements
    // and would leave earlier pointers dangling.
    storage.addressPointers.clear();
    for (in_addr& a : storage.addresses)
        storage.addressPointers.push_back(reinterpret_cast<char*>(&a));
    storage.addressPointers.push_back(nullptr);
    storage.entry.h_name = storage.name.data();
    storage.entry.h_aliases = storage.aliases;
    storage.entry.h_addrtype = AF_INET;
    storage.entry.h_length = sizeof(in_addr);
    storage.entry.h_addr_list = storage.addressPointers.data();
    WSASetLastError(0);
    return &storage.entry;
}

// Returns the translated code itself, not SOCKET_ERROR, and stores the same value as the last
// error. A successful list has to be released with freeaddrinfo.
int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    if (!Started()) {
        WSASetLastError(WSANOTINITIALISED);
        return WSANOTINITIALISED;
    }
    if (!result) {
        WSASetLastError(WSAEFAULT);
        return WSAEFAULT;
    }
    const int error = MapAddrInfoError(::getaddrinfo(node, service, hints, result));
    WSASetLastError(error);
    return error;
}

void freeaddrinfo(addrinfo* info) {
    if (info) ::freeaddrinfo(info);
}

} // namespace vek::net

namespace vek::net::detail {

// Connects with a time limit whatever the socket's mode, and returns 0 or the WSA code. A
// timeoutMs of 0 means no limit, as in WaitFor. If the lookup fails, the code is only returned and
// the last error isn't set.
int ConnectWithin(SOCKET id, const sockaddr* address, int length, DWORD timeoutMs) {
    int error = 0;
    SocketPtr s = Lookup(id, error);
    if (!s) return error;
    return ConnectImpl(*s, address, length, timeoutMs, true) == 0 ? 0 : WSAGetLastError();
}

// Returns the number of bytes sent, which is below length if a timeout or error came after part of
// the data. A failure before the first byte gives 0, so callers compare the result with length.
int SendExact(SOCKET id, const void* data, int length, DWORD timeoutMs) {
    int error = 0;
    SocketPtr s = Lookup(id, error);
    if (!s) return 0;
    const int n = SendImpl(*s, static_cast<const char*>(data), length, 0, timeoutMs, true);
    return n < 0 ? 0 : n;
}

// Collects pieces until length is reached, the peer closes, or a receive fails; the result may
// therefore be short. Each RecvImpl call has the full timeout, so with 1000 ms and two slow pieces
// the whole can take nearly 2 seconds.
int ReceiveExact(SOCKET id, void* data, int length, DWORD timeoutMs) {
    int error = 0;
    SocketPtr s = Lookup(id, error);
    if (!s) return 0;
    int total = 0;
    while (total < length) {
        const int n = RecvImpl(*s, static_cast<char*>(data) + total, length - total, 0, timeoutMs, true);
        if (n <= 0) break;
        total += n;
    }
    return total;
}

} // namespace vek::net::detail
