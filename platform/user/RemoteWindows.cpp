// Windows of the user's other processes. Each process with a top-level window
// serves its windows on a Unix socket "wnd-<pid>.sock" of the per-user runtime
// folder (the folder is 0700, the socket 0600, and a peer that is not the same
// user is refused by its credentials). Three requests exist: find a top-level
// window by class and title, tell whether a handle is a live window of the
// process, and send WM_COPYDATA (with its data copied) or WM_NULL to a window
// and return the result. Nothing else crosses a process.

#include "platform/core/Thread.h"
#include "platform/text/TextConv.h"
#include "platform/user/RuntimeDir.h"
#include "platform/user/UserInternal.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vek::user::detail {
namespace {

constexpr uint32_t kRequestMagic = 0x31574B56; // "VKW1"
constexpr uint32_t kReplyMagic = 0x31524B56;   // "VKR1"
constexpr uint32_t kOpFind = 1;
constexpr uint32_t kOpOwns = 2;
constexpr uint32_t kOpSend = 3;
constexpr uint32_t kFindClass = 1;
constexpr uint32_t kFindTitle = 2;
constexpr uint32_t kMaxPayload = 64u << 20; // copied data
constexpr uint32_t kMaxText = 64u << 10;    // class and title
constexpr DWORD kQueryTimeoutMs = 3000;
constexpr DWORD kReadRequestMs = 5000; // a peer that stalls while sending is dropped
constexpr int kMaxHandlers = 64;
// One peer process: the requests it may have open at once, and the bytes of
// theirs held in memory at once. A request's data is read as it comes (never
// allocated for what its header announces), so a peer that announces much and
// sends little costs little, and a stalling peer cannot take every handler.
constexpr int kMaxHandlersPerPeer = 8;
// With every handler taken, a new peer gets the handler of the one that has
// been reading its request longest (peers of another session first), once
// that one has had this long: a request that comes at once is read in far
// less, so only a peer that sends slowly or not at all loses its handler.
constexpr uint64_t kReadingBeforeDroppedMs = 250;
// How long a new peer waits for the handler so freed.
constexpr DWORD kWaitForHandlerMs = 1000;
// A peer that lost a handler so takes none from others for this long (else
// slow peers would only take handlers from each other, each too new to lose).
constexpr uint64_t kDroppedPeerWaitsMs = 2000;
constexpr uint64_t kMaxBytesPerPeer = kMaxPayload + 2 * kMaxText;
constexpr size_t kReadChunk = 64u << 10;

struct RequestHeader {
    uint32_t magic;
    uint32_t op;
    uint64_t hwnd;
    uint32_t msg;
    uint32_t flags;
    uint64_t wParam;
    uint64_t dwData;
    uint32_t timeout;
    uint32_t len1;
    uint32_t len2;
    uint32_t reserved;
};
struct ReplyHeader {
    uint32_t magic;
    uint32_t status;
    uint64_t value;
};
static_assert(sizeof(RequestHeader) == 56 && sizeof(ReplyHeader) == 16);

std::atomic<long long> g_peerUid{-1};

struct PeerUse {
    int handlers = 0;
    uint64_t bytes = 0;
};

// A handler still reading its request.
struct Reading {
    int fd;
    pid_t peer;
    uint64_t since;   // steady ms
    bool ownSession;  // the peer is of this process's session
};

struct Server {
    std::mutex lock;
    bool started = false;
    std::string path;
    std::atomic<int> handlers{0};
    std::mutex peersLock;
    std::unordered_map<pid_t, PeerUse> peers; // by process id, while it has requests open
    // Under peersLock: the handlers still reading (an entry leaves before its
    // descriptor is closed), and a handler's end.
    std::vector<Reading> reading;
    std::condition_variable handlerEnded;
    std::unordered_map<pid_t, uint64_t> dropped; // peers that lost a handler, and when
};

Server& TheServer() {
    static auto* s = new Server;
    return *s;
}

uint64_t SteadyMsRw() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

uint64_t DeadlineAfter(DWORD ms) {
    return ms == INFINITE ? 0 : SteadyMsRw() + ms;
}

bool WaitFd(int fd, short events, uint64_t deadline) {
    for (;;) {
        int timeout = -1;
        if (deadline) {
            uint64_t now = SteadyMsRw();
            if (now >= deadline) return false;
            timeout = static_cast<int>(std::min<uint64_t>(deadline - now, 60000));
        }
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, timeout);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) continue; // the deadline is checked again
        return true;
    }
}

bool SendAll(int fd, const void* data, size_t size, uint64_t deadline) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        if (!WaitFd(fd, POLLOUT, deadline)) return false;
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// `closed` (when given) tells a connection the other side closed from one
// that timed out.
bool RecvAll(int fd, void* data, size_t size, uint64_t deadline, bool* closed = nullptr) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        if (!WaitFd(fd, POLLIN, deadline)) return false;
        ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            if (closed) *closed = n == 0 || errno == ECONNRESET;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A socket address for a file of the runtime folder; a path too long for
// sun_path goes through the folder's descriptor.
bool MakeAddress(const std::string& dir, const std::string& name, sockaddr_un& addr, int& dirFd) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    dirFd = -1;
    std::string path = dir + "/" + name;
    if (path.size() >= sizeof addr.sun_path) {
        dirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) return false;
        path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
        if (path.size() >= sizeof addr.sun_path) {
            ::close(dirFd);
            dirFd = -1;
            return false;
        }
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string SocketName(pid_t pid) {
    return "wnd-" + std::to_string(pid) + ".sock";
}

void RemoveSocketAtExit() {
    Server& s = TheServer();
    if (!s.path.empty()) ::unlink(s.path.c_str());
}

// ---- serving ----
HWND FindLocalTopLevel(const std::wstring* cls, const std::wstring* title, HWND after) {
    auto lock = LockUser();
    bool passed = after == nullptr || !FindLocked(after);
    for (HWND h : D().topLevels) {
        if (!passed) {
            passed = h == after;
            continue;
        }
        Window* w = FindLocked(h);
        if (!w) continue;
        if (cls && (!w->cls || !EqualNoCase(w->cls->name, *cls))) continue;
        if (title && !EqualNoCase(w->text, *title)) continue;
        return h;
    }
    return nullptr;
}

// Takes `bytes` more of the peer's allowance; false when it would go over.
bool TakePeerBytes(pid_t peer, uint64_t bytes) {
    Server& s = TheServer();
    std::lock_guard<std::mutex> g(s.peersLock);
    PeerUse& use = s.peers[peer];
    if (use.bytes + bytes > kMaxBytesPerPeer) return false;
    use.bytes += bytes;
    return true;
}

// Reads `size` bytes into `out` as they arrive, a chunk at a time, each chunk
// counted against the peer's allowance (added to `taken`) before it is read.
bool RecvCounted(int fd, std::string& out, size_t size, uint64_t deadline, pid_t peer, uint64_t& taken) {
    out.clear();
    char chunk[4096];
    while (out.size() < size) {
        const size_t want = std::min(size - out.size(), kReadChunk);
        if (!TakePeerBytes(peer, want)) return false;
        taken += want;
        size_t got = 0;
        while (got < want) {
            const size_t part = std::min(want - got, sizeof chunk);
            if (!RecvAll(fd, chunk, part, deadline)) return false;
            out.append(chunk, part);
            got += part;
        }
    }
    return true;
}

// The handler of `fd` has its request read (or gives up on it).
void DoneReading(int fd) {
    Server& s = TheServer();
    std::lock_guard<std::mutex> g(s.peersLock);
    s.reading.erase(std::remove_if(s.reading.begin(), s.reading.end(), [fd](const Reading& r) { return r.fd == fd; }),
                    s.reading.end());
}

void Handle(int fd, pid_t peer) {
    const uint64_t deadline = DeadlineAfter(kReadRequestMs);
    RequestHeader h{};
    ReplyHeader reply{kReplyMagic, 0, 0};
    std::string p1, p2;
    uint64_t taken = 0;
    bool valid = RecvAll(fd, &h, sizeof h, deadline) && h.magic == kRequestMagic && h.len1 <= kMaxPayload &&
                 h.len2 <= kMaxText;
    if (valid && h.op == kOpFind) valid = h.len1 <= kMaxText;
    if (valid)
        valid = RecvCounted(fd, p1, h.len1, deadline, peer, taken) &&
                RecvCounted(fd, p2, h.len2, deadline, peer, taken);
    DoneReading(fd);
    // What was read is held until the request has been served.
    struct GiveBack {
        pid_t peer;
        uint64_t& taken;
        ~GiveBack() {
            Server& s = TheServer();
            std::lock_guard<std::mutex> g(s.peersLock);
            auto it = s.peers.find(peer);
            if (it != s.peers.end()) it->second.bytes -= std::min(it->second.bytes, taken);
        }
    } giveBack{peer, taken};
    if (!valid) {
        ::close(fd);
        return;
    }
    HWND target = reinterpret_cast<HWND>(static_cast<uintptr_t>(h.hwnd));
    switch (h.op) {
    case kOpFind: {
        std::wstring cls = vek::text::Utf8ToWide(p1), title = vek::text::Utf8ToWide(p2);
        HWND found = FindLocalTopLevel((h.flags & kFindClass) ? &cls : nullptr,
                                       (h.flags & kFindTitle) ? &title : nullptr, target);
        reply.value = reinterpret_cast<uintptr_t>(found);
        break;
    }
    case kOpOwns: {
        auto lock = LockUser();
        reply.value = FindLocked(target) ? 1 : IsOwnHandleValue(target) ? 2 : 0;
        break;
    }
    case kOpSend: {
        if (h.msg != WM_COPYDATA && h.msg != WM_NULL) {
            reply.status = ERROR_ACCESS_DENIED;
            break;
        }
        if (!Ref(target)) {
            reply.status = ERROR_INVALID_WINDOW_HANDLE;
            break;
        }
        COPYDATASTRUCT cds{static_cast<ULONG_PTR>(h.dwData), h.len1, h.len1 ? p1.data() : nullptr};
        bool ok = false;
        DWORD error = 0;
        ucred cred{};
        socklen_t credLen = sizeof cred;
        t_remoteSenderPid =
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) == 0 ? static_cast<DWORD>(cred.pid) : 0;
        LRESULT r = SendInternal(target, h.msg, static_cast<WPARAM>(h.wParam),
                                 h.msg == WM_COPYDATA ? reinterpret_cast<LPARAM>(&cds) : 0,
                                 h.flags & (SMTO_BLOCK | SMTO_ABORTIFHUNG), h.timeout, &ok, &error);
        t_remoteSenderPid = 0;
        reply.status = ok ? 0 : (error ? error : ERROR_INVALID_WINDOW_HANDLE);
        reply.value = static_cast<uint64_t>(r);
        break;
    }
    default:
        ::close(fd);
        return;
    }
    SendAll(fd, &reply, sizeof reply, DeadlineAfter(kReadRequestMs));
    ::close(fd);
}

bool PeerAllowed(int fd, pid_t& pid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    pid = cred.pid;
    long long uid = g_peerUid.load();
    if (uid < 0) uid = cred.uid;
    return static_cast<uid_t>(uid) == ::geteuid();
}

// Counts a request of the peer in; false when it has as many open as it may.
bool EnterPeer(pid_t peer) {
    Server& s = TheServer();
    std::lock_guard<std::mutex> g(s.peersLock);
    PeerUse& use = s.peers[peer];
    if (use.handlers >= kMaxHandlersPerPeer) {
        if (use.handlers == 0 && use.bytes == 0) s.peers.erase(peer);
        return false;
    }
    ++use.handlers;
    return true;
}

void LeavePeer(pid_t peer) {
    Server& s = TheServer();
    std::lock_guard<std::mutex> g(s.peersLock);
    auto it = s.peers.find(peer);
    if (it == s.peers.end()) return;
    if (--it->second.handlers <= 0 && it->second.bytes == 0) s.peers.erase(it);
}

bool SameSession(pid_t peer) {
    static const pid_t own = ::getsid(0);
    const pid_t theirs = ::getsid(peer);
    return theirs >= 0 && theirs == own;
}

// With every handler taken: ends the read of the peer that has been reading
// longest (of another session first), when one has been long enough, and
// waits a moment for its handler; false when none came free.
bool MakeRoomForHandler(pid_t peer) {
    Server& s = TheServer();
    std::unique_lock<std::mutex> g(s.peersLock);
    const uint64_t now = SteadyMsRw();
    for (auto it = s.dropped.begin(); it != s.dropped.end();)
        it = now - it->second >= kDroppedPeerWaitsMs ? s.dropped.erase(it) : std::next(it);
    if (s.dropped.count(peer)) return false;
    const Reading* longest = nullptr;
    for (const Reading& r : s.reading) {
        if (now - r.since < kReadingBeforeDroppedMs) continue;
        if (!longest || (longest->ownSession && !r.ownSession) ||
            (longest->ownSession == r.ownSession && r.since < longest->since))
            longest = &r;
    }
    if (!longest) return false;
    // Its handler sees the end of the connection and gives up at once; the
    // descriptor stays open until that handler has left the list.
    ::shutdown(longest->fd, SHUT_RDWR);
    s.dropped[longest->peer] = now;
    s.reading.erase(s.reading.begin() + (longest - s.reading.data()));
    return s.handlerEnded.wait_for(g, std::chrono::milliseconds(kWaitForHandlerMs),
                                   [&] { return s.handlers.load() < kMaxHandlers; });
}

void AcceptLoop(int listenFd) {
    Server& s = TheServer();
    for (;;) {
        int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EBADF || errno == EINVAL) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // out of descriptors: try again later
            continue;
        }
        pid_t peer = 0;
        if (!PeerAllowed(c, peer) || (s.handlers.load() >= kMaxHandlers && !MakeRoomForHandler(peer))) {
            ::close(c);
            continue;
        }
        if (!EnterPeer(peer)) {
            ::close(c);
            continue;
        }
        {
            std::lock_guard<std::mutex> g(s.peersLock);
            s.reading.push_back(Reading{c, peer, SteadyMsRw(), SameSession(peer)});
        }
        ++s.handlers;
        std::thread([c, peer] {
            Handle(c, peer);
            LeavePeer(peer);
            Server& server = TheServer();
            std::lock_guard<std::mutex> g(server.peersLock);
            --server.handlers;
            server.handlerEnded.notify_all();
        }).detach();
    }
}

// ---- asking peers ----
struct Peer {
    pid_t pid = 0;
    std::string dir;
};

std::vector<Peer> ListPeers() {
    std::vector<Peer> peers;
    std::string dir = RuntimeDir();
    if (dir.empty()) return peers;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return peers;
    pid_t self = ::getpid();
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (std::strncmp(n, "wnd-", 4) != 0) continue;
        char* end = nullptr;
        long pid = std::strtol(n + 4, &end, 10);
        if (pid <= 0 || !end || std::strcmp(end, ".sock") != 0 || pid == self) continue;
        peers.push_back(Peer{static_cast<pid_t>(pid), dir});
    }
    ::closedir(d);
    std::sort(peers.begin(), peers.end(), [](const Peer& a, const Peer& b) { return a.pid < b.pid; });
    return peers;
}

int Connect(const Peer& peer) {
    sockaddr_un addr;
    int dirFd;
    if (!MakeAddress(peer.dir, SocketName(peer.pid), addr, dirFd)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int r = fd < 0 ? -1 : ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int err = errno;
    if (dirFd >= 0) ::close(dirFd);
    if (r == 0) return fd;
    if (fd >= 0) ::close(fd);
    // the socket of a process that ended without removing it
    if (err == ECONNREFUSED && ::kill(peer.pid, 0) != 0 && errno == ESRCH)
        ::unlink((peer.dir + "/" + SocketName(peer.pid)).c_str());
    return -1;
}

// `refused` (when given) is set when the peer closed the connection without
// a reply: it runs, but had no handler free for the request.
bool Query(const Peer& peer, const RequestHeader& h, const std::string& p1, const std::string& p2,
           ReplyHeader& reply, DWORD timeoutMs, bool* refused = nullptr) {
    int fd = Connect(peer);
    if (fd < 0) return false;
    uint64_t deadline = DeadlineAfter(timeoutMs);
    bool closed = false;
    bool ok = SendAll(fd, &h, sizeof h, deadline) && SendAll(fd, p1.data(), p1.size(), deadline) &&
              SendAll(fd, p2.data(), p2.size(), deadline) && RecvAll(fd, &reply, sizeof reply, deadline, &closed) &&
              reply.magic == kReplyMagic;
    ::close(fd);
    if (!ok && closed && refused) *refused = true;
    return ok;
}

RequestHeader MakeHeader(uint32_t op, HWND hwnd) {
    RequestHeader h{};
    h.magic = kRequestMagic;
    h.op = op;
    h.hwnd = reinterpret_cast<uintptr_t>(hwnd);
    return h;
}

struct OwnerCache {
    std::mutex lock;
    std::unordered_map<uint32_t, pid_t> byBlock;
};

OwnerCache& Owners() {
    static auto* c = new OwnerCache;
    return *c;
}

// The process that made the handle: 1 live window, 2 its window is gone, 0
// unknown (`busy` set when a peer that was asked had no handler free).
int Resolve(HWND hwnd, Peer& owner, bool* busy = nullptr) {
    if (!IsPlausibleHandleValue(hwnd) || IsOwnHandleValue(hwnd)) return 0;
    uint32_t block = HandleBlock(hwnd);
    auto ask = [&](const Peer& p) -> int {
        ReplyHeader r{};
        if (!Query(p, MakeHeader(kOpOwns, hwnd), {}, {}, r, kQueryTimeoutMs, busy) || r.status != 0) return 0;
        return static_cast<int>(r.value);
    };
    pid_t cached = 0;
    {
        std::lock_guard<std::mutex> g(Owners().lock);
        auto it = Owners().byBlock.find(block);
        if (it != Owners().byBlock.end()) cached = it->second;
    }
    std::vector<Peer> peers = ListPeers();
    if (cached) {
        for (const Peer& p : peers) {
            if (p.pid != cached) continue;
            if (int r = ask(p)) {
                owner = p;
                return r;
            }
        }
        std::lock_guard<std::mutex> g(Owners().lock);
        Owners().byBlock.erase(block);
    }
    for (const Peer& p : peers) {
        if (p.pid == cached) continue;
        if (int r = ask(p)) {
            std::lock_guard<std::mutex> g(Owners().lock);
            Owners().byBlock[block] = p.pid;
            owner = p;
            return r;
        }
    }
    return 0;
}

} // namespace

void EnsureListener() {
    Server& s = TheServer();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.started) return;
    s.started = true;
    std::string dir = RuntimeDir();
    if (dir.empty()) return; // no safe folder: windows stay private to the process
    std::string name = SocketName(::getpid());
    sockaddr_un addr;
    int dirFd;
    if (!MakeAddress(dir, name, addr, dirFd)) return;
    std::string path = dir + "/" + name;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        ::unlink(path.c_str());
        mode_t old = ::umask(0177);
        int r = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::umask(old);
        if (r != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (dirFd >= 0) ::close(dirFd);
    if (fd < 0) return;
    s.path = path;
    std::atexit(RemoveSocketAtExit);
    std::thread(AcceptLoop, fd).detach(); // serves for the life of the process
}

thread_local DWORD t_remoteSenderPid = 0;

bool IsRemoteWindow(HWND hwnd, bool* busy) {
    Peer p;
    return Resolve(hwnd, p, busy) == 1;
}

DWORD RemoteWindowProcessId(HWND hwnd) {
    Peer p;
    return Resolve(hwnd, p) == 1 ? static_cast<DWORD>(p.pid) : 0;
}

bool RemoteIsWindow(HWND hwnd) {
    return IsRemoteWindow(hwnd);
}

HWND RemoteFindWindow(const std::wstring* cls, const std::wstring* title, HWND after) {
    std::vector<Peer> peers = ListPeers();
    pid_t startPid = 0;
    if (after) {
        Peer owner;
        if (!Resolve(after, owner)) return nullptr;
        startPid = owner.pid;
    }
    RequestHeader h = MakeHeader(kOpFind, nullptr);
    std::string c = cls ? vek::text::WideToUtf8(*cls) : std::string();
    std::string t = title ? vek::text::WideToUtf8(*title) : std::string();
    if (c.size() > kMaxText || t.size() > kMaxText) return nullptr;
    h.flags = (cls ? kFindClass : 0) | (title ? kFindTitle : 0);
    h.len1 = static_cast<uint32_t>(c.size());
    h.len2 = static_cast<uint32_t>(t.size());
    for (const Peer& p : peers) {
        if (p.pid < startPid) continue;
        h.hwnd = p.pid == startPid ? reinterpret_cast<uintptr_t>(after) : 0;
        ReplyHeader r{};
        if (Query(p, h, c, t, r, kQueryTimeoutMs) && r.status == 0 && r.value) {
            HWND found = reinterpret_cast<HWND>(static_cast<uintptr_t>(r.value));
            if (IsPlausibleHandleValue(found)) {
                std::lock_guard<std::mutex> g(Owners().lock);
                Owners().byBlock[HandleBlock(found)] = p.pid;
                return found;
            }
        }
    }
    return nullptr;
}

LRESULT RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout, bool* ok,
                   DWORD* error) {
    auto fail = [&](DWORD e) {
        if (ok) *ok = false;
        if (error) *error = e;
        return LRESULT(0);
    };
    if (msg != WM_COPYDATA && msg != WM_NULL) return fail(ERROR_ACCESS_DENIED);
    RequestHeader h = MakeHeader(kOpSend, hwnd);
    h.msg = msg;
    h.flags = flags & (SMTO_BLOCK | SMTO_ABORTIFHUNG);
    h.wParam = static_cast<uint64_t>(wParam);
    h.timeout = timeout;
    std::string payload;
    if (msg == WM_COPYDATA) {
        auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!cds || (cds->cbData && !cds->lpData)) return fail(ERROR_INVALID_PARAMETER);
        if (cds->cbData > kMaxPayload) return fail(ERROR_NOT_ENOUGH_MEMORY);
        payload.assign(static_cast<const char*>(cds->lpData), cds->cbData);
        h.dwData = static_cast<uint64_t>(cds->dwData);
        h.len1 = cds->cbData;
    }
    Peer owner;
    bool busy = false;
    if (Resolve(hwnd, owner, &busy) != 1) return fail(busy ? ERROR_BUSY : ERROR_INVALID_WINDOW_HANDLE);
    // The exchange runs on a thread of its own, so that this thread serves the
    // sends that come back meanwhile (a reply sent to this thread's window).
    auto req = std::make_shared<SendRequest>();
    req->hwnd = hwnd;
    DWORD ioTimeout = timeout == INFINITE ? INFINITE : timeout + 2000;
    std::thread([req, owner, h, payload = std::move(payload), ioTimeout] {
        ReplyHeader r{};
        bool refused = false;
        bool got = Query(owner, h, payload, {}, r, ioTimeout, &refused);
        auto lock = LockUser();
        if (got && r.status == 0) {
            req->result = static_cast<LRESULT>(r.value);
        } else {
            req->failed = true;
            req->error = got ? r.status : refused ? ERROR_BUSY : ERROR_ACCESS_DENIED;
        }
        req->done = true;
        ThreadQueue::NotifyAll();
    }).detach();
    return WaitForReply(req, nullptr, flags, timeout, ok, error);
}

} // namespace vek::user::detail

namespace vek::user {

void RemoveWindowServerSocket() {
    detail::RemoveSocketAtExit();
}

} // namespace vek::user

namespace vek::user::testing {

void OverridePeerUid(long long uid) {
    vek::user::detail::g_peerUid.store(uid);
}

std::string ServerSocketPath() {
    auto& s = vek::user::detail::TheServer();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.path;
}

} // namespace vek::user::testing
