/*
 * Starts, opens, watches and ends Linux processes behind the Win32 process, shell and snapshot
 * calls, and splits and builds command lines by the Windows quoting rules. The start calls end in
 * SpawnProcess, which finds the program, spawns it, lists it in Children and hands it to the
 * Reaper. The Reaper learns of the end through a pidfd or a thread and marks the ProcessObject,
 * which wakes its waiters. The state of a process is guarded by the wait lock. The Reaper takes
 * its own lock before the wait lock, so code that holds the wait lock must not call the Reaper.
 */
#include "platform/core/Process.h"

#include "platform/core/Memory.h"
#include "platform/core/Waitable.h"
#include "platform/core/WinError.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vek {
namespace {

// ------------------------------------------------------------ text

// Wide text to the file system's bytes: UTF-8, with U+DC80..U+DCFF standing for
// the raw bytes of names that are not UTF-8 (the convention of the file layer).
std::string ToNative(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<uint32_t>(wc);
        // Tested first, because these values lie inside the surrogate range that is replaced
        // below: U+DCE9 must give back the single byte E9.
        if (c >= 0xDC80 && c <= 0xDCFF) {
            out.push_back(static_cast<char>(c - 0xDC00));
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Any other surrogate has no UTF-8 form and becomes U+FFFD. For ordinary characters
            // three bytes result: U+20AC gives E2 82 AC.
            if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x110000) {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.append("\xEF\xBF\xBD");
        }
    }
    return out;
}

// The reverse of ToNative. Valid UTF-8 is decoded, and each byte that is not part of a valid
// sequence becomes U+DC00 plus its value, so that names in other encodings survive a round trip.
std::wstring FromNative(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        int extra = 0;
        uint32_t c = 0, min = 0;
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            // min is the smallest value that needs this length. It exposes overlong forms: C0 80
            // decodes to 0, below 0x80, and is refused.
            extra = 1, c = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07, min = 0x10000;
        } else {
            // A continuation byte without a lead, or a byte from F8 up, cannot start a sequence.
            extra = -1;
        }
        // The whole sequence must lie inside the text. With "A" and C3 as the only bytes, the lead
        // at index 1 needs index 2, so it is kept as a raw byte.
        bool ok = extra > 0 && i + static_cast<size_t>(extra) < bytes.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto cb = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
            } else {
                c = c << 6 | (cb & 0x3F);
            }
        }
        if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
        if (!ok) {
            // Only the bad byte is consumed, so the next one is judged afresh: C3 28 gives U+DCC3
            // and then "(". The byte is at least 0x80 here, which keeps the result within
            // U+DC80..U+DCFF.
            out.push_back(static_cast<wchar_t>(0xDC00 + b));
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(c));
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// Needs at least one character before the extension. Setting bit 0x20 folds the ASCII case of the
// three letters.
bool EndsWithExeNoCase(const std::string& s) {
    if (s.size() < 5) return false;
    const std::string tail = s.substr(s.size() - 4);
    return tail[0] == '.' && (tail[1] | 0x20) == 'e' && (tail[2] | 0x20) == 'x' && (tail[3] | 0x20) == 'e';
}

// "dir/VEK.exe" -> "dir/vek"
std::string MapExeName(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string out = path.substr(0, start);
    // Only the last path component is lowered and cut; the folder keeps its case. The path must
    // have passed EndsWithExeNoCase, since the subtraction would wrap around for fewer than four
    // characters.
    for (size_t i = start; i < path.size() - 4; ++i) {
        const char c = path[i];
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

// The test for a regular file matters because folders usually carry execute permission too.
bool IsExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// stat follows symbolic links, so a link to nothing counts as missing.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Takes an errno value, whether it comes from errno itself or is returned by posix_spawn. Values
// not listed end as ERROR_GEN_FAILURE.
DWORD ErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN:
        return ERROR_NOT_ENOUGH_MEMORY;
    case E2BIG:
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// The file a program name stands for, or an empty string with `error` set.
std::string ResolveProgram(const std::string& name, DWORD& error) {
    error = ERROR_SUCCESS;
    if (name.empty()) {
        error = ERROR_PATH_NOT_FOUND;
        return {};
    }
    // A name with a slash skips the PATH search. The lower-case name without ".exe" is used only
    // if the given file is missing and the mapped one exists, so a real ".exe" file wins.
    if (name.find('/') != std::string::npos) {
        if (!Exists(name) && EndsWithExeNoCase(name)) {
            const std::string mapped = MapExeName(name);
            if (Exists(mapped)) return mapped;
        }
        return name; // the spawn reports what is wrong with it
    }
    const char* pathVariable = std::getenv("PATH");
    const std::string searchPath = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    // The given name is tried in every PATH folder before the mapped one, so "Tool.exe" anywhere
    // on the path is preferred to "tool".
    std::vector<std::string> names{name};
    if (EndsWithExeNoCase(name)) names.push_back(MapExeName(name));
    for (const std::string& candidate : names) {
        size_t start = 0;
        for (;;) {
            const size_t end = searchPath.find(':', start);
            std::string dir =
                searchPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // An empty PATH element stands for the current folder: "/bin::/usr/bin" searches it
            // second.
            if (dir.empty()) dir = ".";
            const std::string full = dir + "/" + candidate;
            if (IsExecutableFile(full)) return full;
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    error = ERROR_FILE_NOT_FOUND;
    return {};
}

// ------------------------------------------------------------ process objects

int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    // A pidfd becomes readable when its process ends, which is what the Reaper's epoll set waits
    // for. A negative result sends Watch to its thread per process.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// A signal sent through a pidfd reaches only the process it was opened for, even if the id has
// since been given to another.
int PidfdSendSignal(int pidfd, int signal) {
#ifdef SYS_pidfd_send_signal
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// The object behind a process handle. Handles, the Reaper and callers share it, and it turns
// signaled once when the process ends and stays so.
class ProcessObject : public Waitable {
public:
    ProcessObject(pid_t p, bool isChild) : pid(p), child(isChild) {}
    bool IsSignaled() const override { return exited; }
    void OnLastHandleClosed() override;

    // Wait lock held: the process has ended (status from waitpid when known).
    void MarkExited(bool statusKnown, int status) {
        exited = true;
        // A requested code wins over the real status. After TerminateProcess with code 7 the
        // status shows death by SIGKILL, which would read as 137, but the caller expects 7.
        if (terminateRequested) {
            exitKnown = true;
            exitCode = terminateCode;
        } else if (statusKnown && WIFEXITED(status)) {
            exitKnown = true;
            exitCode = static_cast<DWORD>(WEXITSTATUS(status));
        } else if (statusKnown && WIFSIGNALED(status)) {
            // Death by a signal is reported the way shells do it, as 128 plus the signal number:
            // SIGSEGV, 11, gives 139.
            exitKnown = true;
            exitCode = 128u + static_cast<DWORD>(WTERMSIG(status));
        }
        // Last, so that woken waiters find the flags and the exit code already set.
        SignalChanged();
    }

    const pid_t pid;
    const bool child; // ours to reap
    // Wait lock held for the rest.
    int pidfd = -1;
    uint64_t watchKey = 0; // the reaper's key for pidfd
    bool exited = false;
    // Stays false for a process that is not our child and was not ended through TerminateProcess,
    // as its status cannot be collected.
    bool exitKnown = false;
    DWORD exitCode = STILL_ACTIVE;
    bool terminateRequested = false;
    DWORD terminateCode = 0;
};

// Our children by id, so that OpenProcess of a child shares its object. Wait lock held.
std::map<pid_t, std::weak_ptr<ProcessObject>>& Children() {
    // Weak entries do not keep an object alive; for a running child the watcher's strong reference
    // does that. An entry must go under the same hold of the wait lock as the reaping, because the
    // id may be reused afterwards.
    static auto* children = new std::map<pid_t, std::weak_ptr<ProcessObject>>;
    return *children;
}

// Watches processes and marks them ended: one thread over the pidfds of all of
// them while any is watched (it ends with the last one reaped; the next watch
// starts a new one), or, where pidfds are not available, a thread per process.
class Reaper {
public:
    bool Watch(const std::shared_ptr<ProcessObject>& process) {
        // Without a pidfd the process gets a watching thread of its own. Returns false only if
        // that thread cannot be started either.
        const int fd = PidfdOpen(process->pid);
        if (fd < 0) return WatchWithThread(process);
        std::lock_guard<std::mutex> guard(lock_);
        // lock_ is held from here until the process is in watched_. The thread ends only with
        // lock_ held and watched_ empty, so it cannot leave between this check and the insertion.
        if (!Start()) {
            close(fd);
            return WatchWithThread(process);
        }
        // Events carry a serial of their own, not the descriptor: a descriptor
        // number closed by Forget can come back for the next process while an
        // event of the old one is still on its way to Run.
        const uint64_t key = ++lastKey_;
        {
            // Published under the wait lock, where TerminateProcess and AskProcessToEnd read it.
            std::lock_guard<std::mutex> waitGuard(WaitLock());
            process->pidfd = fd;
            process->watchKey = key;
        }
        watched_[key] = process;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = key;
        // A process that has ended in the meantime is not missed: its pidfd is already readable,
        // so the set reports it at once.
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
        return true;
    }

    // Stops watching a process that is not our child (its last handle closed).
    void Forget(ProcessObject* process) {
        std::lock_guard<std::mutex> guard(lock_);
        int fd;
        uint64_t key;
        {
            std::lock_guard<std::mutex> waitGuard(WaitLock());
            fd = process->pidfd;
            key = process->watchKey;
            // No pidfd means that a thread of its own watches the process, or that the Reaper has
            // already closed the descriptor; nothing is left to undo.
            if (fd < 0 || process->exited) return;
            // Cleared under the wait lock before the close, so nobody can send a signal through a
            // descriptor number that has been closed.
            process->pidfd = -1;
        }
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        close(fd);
        watched_.erase(key); // the caller still holds a reference
        // The thread would otherwise wait on for a process watched later.
        if (watched_.empty() && wake_ >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t written = write(wake_, &one, sizeof one);
        }
    }

private:
    // Needs lock_ held. An open epoll set means that the thread is running; otherwise the set, the
    // wake-up event and the thread are made together, and a failure at any step undoes the earlier
    // ones.
    bool Start() {
        if (epoll_ >= 0) return true;
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0) return false;
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kWakeKey;
        if (wake_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev) != 0) {
            Stop();
            return false;
        }
        try {
            std::thread([this, epoll = epoll_] { Run(epoll); }).detach();
        } catch (const std::system_error&) {
            Stop();
            return false;
        }
        return true;
    }

    // Called with lock_ held, either by Start after a failure or by the thread as it ends, so the
    // set is never closed while the thread waits on it.
    void Stop() {
        if (wake_ >= 0) close(wake_);
        wake_ = -1;
        close(epoll_);
        epoll_ = -1;
    }

    // The thread's own epoll set; lock_ held to change it or end.
    void Run(int epoll) {
        // More than 16 ended processes are no problem: those not returned stay ready and come with
        // the next wait.
        epoll_event events[16];
        for (;;) {
            const int n = epoll_wait(epoll, events, 16, -1);
            if (n < 0) continue;                                  // EINTR
            std::vector<std::shared_ptr<ProcessObject>> released; // dropped after the lock
            std::lock_guard<std::mutex> guard(lock_);
            for (int i = 0; i < n; ++i) {
                if (events[i].data.u64 == kWakeKey) {
                    uint64_t count;
                    // Reading resets the event's counter. Left unread, it would stay ready and
                    // epoll_wait would return again at once, without end.
                    [[maybe_unused]] ssize_t read_ = read(wake_, &count, sizeof count);
                    continue;
                }
                auto it = watched_.find(events[i].data.u64);
                if (it == watched_.end()) continue; // forgotten meanwhile
                // Our own reference, taken before the map's is erased, keeps the object alive
                // through Reap.
                auto process = it->second;
                watched_.erase(it);
                Reap(process);
                released.push_back(std::move(process));
            }
            if (watched_.empty()) {
                // Nothing left to watch (reaped, or forgotten unreaped): the
                // thread and its set go; Start makes new ones for the next process.
                Stop();
                return;
            }
        }
    }

    // Called by the thread with lock_ held, after the process has left watched_. The exit mark,
    // the reaping and the removal from Children form one step under the wait lock.
    void Reap(const std::shared_ptr<ProcessObject>& process) {
        int fd;
        {
            std::lock_guard<std::mutex> waitGuard(WaitLock());
            int status = 0;
            bool known = false;
            if (process->child) {
                pid_t r;
                do {
                    // The pidfd has reported the end, so WNOHANG finds the status without blocking
                    // while the locks are held. If the status was collected elsewhere, known stays
                    // false and so does the exit code.
                    r = waitpid(process->pid, &status, WNOHANG);
                } while (r < 0 && errno == EINTR);
                known = r == process->pid;
                Children().erase(process->pid);
            }
            fd = process->pidfd;
            // From here on no signal can go through the descriptor, which is closed after the wait
            // lock is released.
            process->pidfd = -1;
            process->MarkExited(known, status);
        }
        if (fd >= 0) {
            epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
            close(fd);
        }
    }

    // The thread owns a reference to the process until the end has been marked. There is no way to
    // cancel it: for a foreign process it runs on after the last handle is closed.
    static bool WatchWithThread(const std::shared_ptr<ProcessObject>& process) {
        try {
            std::thread([process] {
                int status = 0;
                bool known = false;
                if (process->child) {
                    // Wait without reaping: the id must stay the child's until the
                    // wait lock is held (TerminateProcess kills by id here).
                    siginfo_t info;
                    while (waitid(P_PID, static_cast<id_t>(process->pid), &info, WEXITED | WNOWAIT) < 0 &&
                           errno == EINTR) {
                    }
                } else {
                    // Someone else's process cannot be waited for, so its id is probed ten times a
                    // second with signal 0. EPERM still proves that it exists.
                    while (kill(process->pid, 0) == 0 || errno == EPERM)
                        usleep(100000);
                }
                std::lock_guard<std::mutex> waitGuard(WaitLock());
                if (process->child) {
                    pid_t r;
                    do {
                        // Collects the status that waitid left in place, now under the wait lock,
                        // so a kill by id cannot slip in between the reaping and the exit mark.
                        r = waitpid(process->pid, &status, WNOHANG);
                    } while (r < 0 && errno == EINTR);
                    known = r == process->pid;
                    Children().erase(process->pid);
                }
                process->MarkExited(known, status);
            }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Keys of watched processes start at 1; this one is the wake-up event's.
    static constexpr uint64_t kWakeKey = 0;
    std::mutex lock_;
    int epoll_ = -1;
    int wake_ = -1; // eventfd in the set: Forget wakes the thread when it leaves nothing
    // Only ever grows, so a late event can never match the key of a newer process.
    uint64_t lastKey_ = 0;
    // These strong references keep a child's object alive until it is reaped, even if the program
    // has closed its handles.
    std::map<uint64_t, std::shared_ptr<ProcessObject>> watched_;
};

// Never destroyed, because a detached thread may still be using it while the program exits.
Reaper& TheReaper() {
    static auto* reaper = new Reaper;
    return *reaper;
}

void ProcessObject::OnLastHandleClosed() {
    if (!child) TheReaper().Forget(this); // children stay watched until reaped
}

// The returned reference keeps the object usable even if another thread closes the handle during
// the call. Null comes with ERROR_INVALID_HANDLE set.
std::shared_ptr<ProcessObject> ProcessOf(HANDLE handle) {
    auto object = ReferenceHandleAs<ProcessObject>(handle);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// The pseudo-handle for the calling process. No ProcessObject stands behind it, so the calls that
// accept it compare with it before they look the handle up.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// ------------------------------------------------------------ spawning

struct SpawnResources {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    // Pairs the two init calls with their destroy calls, so each way out of SpawnProcess frees
    // them.
    SpawnResources() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnResources() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// Builds the null-terminated array that exec expects. The pointers lead into the strings
// themselves, so the vector must outlive the result and stay unchanged meanwhile.
std::vector<char*> PointerVector(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

bool IsUrl(std::wstring_view text) {
    const size_t colon = text.find(L':');
    if (colon == std::wstring_view::npos || colon < 2) return false; // "c:" is not a scheme
    for (size_t i = 0; i < colon; ++i) {
        const wchar_t c = text[i];
        const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                        (i > 0 && ((c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.'));
        if (!ok) return false;
    }
    return true;
}

// Splits by the Windows rules. With programFirst the first word has rules of its own: quotes only
// delimit it and backslashes are plain characters.
std::vector<std::wstring> Split(std::wstring_view s, bool programFirst) {
    std::vector<std::wstring> out;
    const size_t n = s.size();
    size_t i = 0;
    auto isBlank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    if (programFirst) {
        std::wstring program;
        if (i < n && s[i] == L'"') {
            ++i;
            while (i < n && s[i] != L'"')
                program.push_back(s[i++]);
            if (i < n) ++i;
        } else {
            while (i < n && !isBlank(s[i]))
                program.push_back(s[i++]);
        }
        // Added even when empty, so a caller that asked for the program word may use element 0
        // unchecked.
        out.push_back(std::move(program));
    }
    for (;;) {
        while (i < n && isBlank(s[i]))
            ++i;
        if (i >= n) break;
        std::wstring arg;
        int quotes = 0; // 1 inside quotes; counts a run of quotes up to 3
        while (i < n) {
            const wchar_t c = s[i];
            if (isBlank(c) && quotes == 0) break;
            if (c == L'\\') {
                size_t j = i;
                while (j < n && s[j] == L'\\')
                    ++j;
                const size_t count = j - i;
                if (j < n && s[j] == L'"') {
                    // Before a quote, backslashes count in pairs. Two of them and a quote give one
                    // backslash and a real quote; three give one backslash and a literal quote.
                    arg.append(count / 2, L'\\');
                    if (count % 2) {
                        arg.push_back(L'"');
                        i = j + 1;
                    } else {
                        i = j; // the quote is a real one
                    }
                } else {
                    // Backslashes not followed by a quote stand for themselves, so C:\dir\file
                    // comes through unchanged.
                    arg.append(count, L'\\');
                    i = j;
                }
                continue;
            }
            if (c == L'"') {
                ++quotes;
                ++i;
                while (i < n && s[i] == L'"') {
                    // The third quote of a run gives a literal one and ends the quoted part. In
                    // "a""b" the first quote makes the count 1, the pair after the a raises it to
                    // 3, and the result is a"b.
                    if (++quotes == 3) {
                        arg.push_back(L'"');
                        quotes = 0;
                    }
                    ++i;
                }
                // Two quotes are an opening and a closing one. On their own they give an empty
                // argument, which is still added below.
                if (quotes == 2) quotes = 0;
                continue;
            }
            arg.push_back(c);
            ++i;
        }
        out.push_back(std::move(arg));
    }
    return out;
}

std::wstring ExecutablePath() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink writes no terminator, so the length it returns bounds the text. A failure gives an
    // empty string.
    return n > 0 ? FromNative(std::string_view(buffer, static_cast<size_t>(n))) : std::wstring();
}

// ------------------------------------------------------------ snapshots

struct ProcessInfo {
    DWORD pid;
    DWORD parent;
    DWORD threads;
    std::string exeName; // native bytes
};

// The process list is complete before the handle exists and does not change afterwards. Only the
// cursor moves, and it is shared by everyone who uses the handle.
class SnapshotObject : public KernelObject {
public:
    std::vector<ProcessInfo> processes;
    size_t next = 0; // guarded by `lock`
    std::mutex lock;
};

// Reads until the end rather than by file size, because files under /proc report a size of 0. It
// stops soon after 1 MiB, and a read error keeps what has arrived so far; only a failed open
// returns false.
bool ReadSmallFile(const std::string& path, std::string& out) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
        if (out.size() > (1u << 20)) break;
    }
    close(fd);
    return true;
}

bool ReadProcessInfo(DWORD pid, ProcessInfo& info) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string stat;
    if (!ReadSmallFile(dir + "/stat", stat)) return false;
    // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
    const size_t close = stat.rfind(')');
    // The name runs from the first "(" to the last ")". In "42 (a) b) S 1" it is "a) b", and the
    // fields begin at S.
    const size_t open = stat.find('(');
    if (close == std::string::npos || open == std::string::npos || open > close) return false;
    std::vector<std::string> fields; // from the state on
    size_t p = close + 1;
    while (p < stat.size()) {
        while (p < stat.size() && stat[p] == ' ')
            ++p;
        const size_t end = stat.find(' ', p);
        if (p < stat.size())
            fields.push_back(stat.substr(p, end == std::string::npos ? std::string::npos : end - p));
        if (end == std::string::npos) break;
        p = end;
    }
    // Counted from the state as 0, the parent id is field 1 and the number of threads field 17, so
    // 18 fields are needed.
    if (fields.size() < 18) return false;
    info.pid = pid;
    info.parent = static_cast<DWORD>(std::strtoul(fields[1].c_str(), nullptr, 10));
    info.threads = static_cast<DWORD>(std::strtoul(fields[17].c_str(), nullptr, 10));
    char link[4096];
    const ssize_t n = readlink((dir + "/exe").c_str(), link, sizeof link - 1);
    if (n > 0) {
        std::string target(link, static_cast<size_t>(n));
        // Linux adds this to the link when the program file has been removed or replaced while it
        // runs; it is not part of the name.
        const std::string deleted = " (deleted)";
        if (target.size() > deleted.size() &&
            target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
            target.resize(target.size() - deleted.size());
        }
        const size_t slash = target.rfind('/');
        info.exeName = slash == std::string::npos ? target : target.substr(slash + 1);
    }
    // The link cannot be read for kernel threads or, without permission, for other users'
    // processes. The name in stat then serves, which the kernel cuts to 15 characters.
    if (info.exeName.empty()) info.exeName = stat.substr(open + 1, close - open - 1);
    return true;
}

// Shared by the four Process32 calls; fill writes only the name, in the entry's own character
// type. A first call rewinds the cursor, so a snapshot can be walked again.
template <class Entry, class Fill> BOOL NextEntry(HANDLE snapshot, Entry* entry, bool first, Fill fill) {
    auto object = ReferenceHandleAs<SnapshotObject>(snapshot);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The caller must set dwSize beforehand; a smaller value means a structure that the memset
    // below would overrun.
    if (!entry || entry->dwSize < sizeof(Entry)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(object->lock);
    if (first) object->next = 0;
    if (object->next >= object->processes.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    const ProcessInfo& info = object->processes[object->next++];
    // Saved across the memset, so the same entry can be passed to the next call as it is.
    const DWORD size = entry->dwSize;
    std::memset(entry, 0, sizeof(Entry));
    entry->dwSize = size;
    entry->th32ProcessID = info.pid;
    entry->cntThreads = info.threads;
    entry->th32ParentProcessID = info.parent;
    entry->pcPriClassBase = 8; // normal priority class
    fill(*entry, info.exeName);
    return TRUE;
}

} // namespace

// ------------------------------------------------------------ public helpers

std::vector<std::wstring> SplitCommandLine(std::wstring_view commandLine) {
    // The result has at least one element, the program word, which is empty for an empty line.
    return Split(commandLine, true);
}
// For text without a program word: the escape rules apply from the first word on, and blank text
// gives an empty list.
std::vector<std::wstring> SplitArguments(std::wstring_view arguments) {
    return Split(arguments, false);
}

// Writes an argument so that Split reads back the same text. Without blanks or quotes it needs no
// change, even if it holds backslashes; an empty one becomes a pair of quotes, or it would vanish.
std::wstring QuoteArgument(std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring_view::npos) {
        return std::wstring(argument);
    }
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // The backslashes before a quote are doubled and one more escapes the quote itself:
            // one backslash and a quote become three backslashes and a quote.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // Doubled because the closing quote follows. A single backslash at the end would turn that
    // quote into a literal one and leave the argument open.
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

// The counterpart of SplitCommandLine. The first element is written by the rules of the program
// word, the rest by those of arguments.
std::wstring BuildCommandLine(const std::vector<std::wstring>& argv) {
    std::wstring out;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i == 0) {
            // The program word has no escapes: quote it whole when it has blanks.
            const bool quote = argv[0].empty() || argv[0].find_first_of(L" \t") != std::wstring::npos;
            out += quote ? L"\"" + argv[0] + L"\"" : argv[0];
        } else {
            out += L' ';
            out += QuoteArgument(argv[i]);
        }
    }
    return out;
}

// Read once and kept for the life of the program. The result has at least one element, since the
// path of the executable stands in if the command line cannot be read.
const std::vector<std::wstring>& ProgramArguments() {
    static const std::vector<std::wstring> arguments = [] {
        std::vector<std::wstring> out;
        std::string raw;
        if (ReadSmallFile("/proc/self/cmdline", raw)) {
            size_t start = 0;
            while (start < raw.size()) {
                // Each argument ends with a NUL, and empty ones are kept: "a", NUL, NUL, "b", NUL
                // gives "a", "" and "b".
                size_t end = raw.find('\0', start);
                if (end == std::string::npos) end = raw.size();
                out.push_back(FromNative(std::string_view(raw).substr(start, end - start)));
                start = end + 1;
            }
        }
        if (out.empty()) out.push_back(ExecutablePath());
        return out;
    }();
    return arguments;
}

HANDLE SpawnProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                    const SpawnOptions& options, DWORD* processId) {
    DWORD error;
    const std::string path = ResolveProgram(ToNative(program), error);
    if (path.empty()) {
        SetLastError(error);
        return nullptr;
    }
    std::string directory;
    if (!options.workingDirectory.empty()) {
        directory = ToNative(options.workingDirectory);
        struct stat st;
        // Checked up front so that a bad folder is reported as ERROR_DIRECTORY. From the spawn it
        // would look like a missing program.
        if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return nullptr;
        }
    }
    std::vector<std::string> argv;
    argv.push_back(ToNative(options.argv0.empty() ? program : options.argv0));
    for (const auto& a : arguments)
        argv.push_back(ToNative(a));
    // Only after argv is complete: adding another string could move the ones already pointed to.
    auto argvPointers = PointerVector(argv);
    std::vector<std::string> env;
    std::vector<char*> envPointers;
    if (options.environment) {
        for (const auto& e : *options.environment)
            env.push_back(ToNative(e));
        envPointers = PointerVector(env);
    }

    SpawnResources spawn;
    // The change of folder happens in the child only; the calling process keeps its own.
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&spawn.actions, directory.c_str());
    // The child inherits standard input, output and error, and no other descriptor of this
    // process.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // A blocked signal mask and ignored signals would otherwise pass through exec, and the new
    // program might not react to SIGTERM, for example.
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setsigdefault(&spawn.attributes, &all);
    posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno. Without an environment in the
    // options the child gets a copy of ours.
    const int rc = posix_spawn(&pid, path.c_str(), &spawn.actions, &spawn.attributes, argvPointers.data(),
                               options.environment ? envPointers.data() : environ);
    if (rc != 0) {
        SetLastError(ErrorFromErrno(rc));
        return nullptr;
    }
    auto process = std::make_shared<ProcessObject>(pid, true);
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        // Listed before the watch begins. A short-lived child may be reaped at once, and an entry
        // added after that would remain under an id that is free for reuse.
        Children()[pid] = process;
    }
    if (!TheReaper().Watch(process)) {
        // No way to learn when it ends: do not leave an unreapable child behind.
        kill(pid, SIGKILL);
        // Collects the killed child, so that no zombie remains.
        waitpid(pid, nullptr, 0);
        std::lock_guard<std::mutex> guard(WaitLock());
        Children().erase(pid);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (processId) *processId = static_cast<DWORD>(pid);
    return InsertHandle(process);
}

} // namespace vek

using namespace vek;

// ------------------------------------------------------------ Win32 functions

namespace {

// The block is a run of NUL-terminated strings closed by an empty one: "A=1", "B=2", "" gives two
// entries. A block that starts with the empty string gives the child an empty environment.
std::vector<std::wstring> EnvironmentFromBlock(const void* block, bool unicode) {
    std::vector<std::wstring> out;
    if (unicode) {
        for (auto* p = static_cast<const wchar_t*>(block); *p; p += std::wcslen(p) + 1)
            out.emplace_back(p);
    } else {
        for (auto* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1)
            out.push_back(FromNative(p));
    }
    return out;
}

bool NamesProgram(const std::wstring& candidate) {
    DWORD error;
    const std::string path = ResolveProgram(ToNative(candidate), error);
    // The second test is needed because ResolveProgram returns a name with a slash without
    // checking that it can run.
    return !path.empty() && IsExecutableFile(path);
}

} // namespace

// Turns the Win32 arguments into a program, a list of arguments and SpawnOptions. The security
// attributes, the inherit flag and the creation flags not tested below have no effect.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                    LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation) {
    if (!processInformation || (!applicationName && !commandLine)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Refused rather than ignored: a caller that relies on a suspended start or on redirected
    // handles would go wrong without noticing.
    if ((creationFlags & CREATE_SUSPENDED) ||
        (startupInfo && (startupInfo->dwFlags & STARTF_USESTDHANDLES))) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::wstring program;
    std::vector<std::wstring> arguments;
    SpawnOptions options;
    if (applicationName) {
        program = applicationName;
        if (commandLine) {
            auto argv = SplitCommandLine(commandLine);
            // With an explicit program the first word of the command line is only what the child
            // sees as its own name.
            options.argv0 = argv[0];
            arguments.assign(argv.begin() + 1, argv.end());
        }
    } else {
        const std::wstring_view text(commandLine);
        size_t start = 0;
        while (start < text.size() && (text[start] == L' ' || text[start] == L'\t'))
            ++start;
        if (start < text.size() && text[start] == L'"') {
            auto argv = SplitCommandLine(text.substr(start));
            program = argv[0];
            arguments.assign(argv.begin() + 1, argv.end());
        } else {
            // Unquoted: the shortest run of words that names a program.
            size_t end = start;
            // The candidate grows word by word. For /opt/my app/run x it first tries "/opt/my" and
            // then "/opt/my app/run"; if that is a program, "x" is its argument.
            size_t chosenEnd = std::wstring_view::npos;
            for (;;) {
                end = text.find_first_of(L" \t", end);
                const size_t stop = end == std::wstring_view::npos ? text.size() : end;
                if (NamesProgram(std::wstring(text.substr(start, stop - start)))) {
                    chosenEnd = stop;
                    break;
                }
                if (end == std::wstring_view::npos) break;
                while (end < text.size() && (text[end] == L' ' || text[end] == L'\t'))
                    ++end;
                if (end >= text.size()) break;
            }
            if (chosenEnd == std::wstring_view::npos) {
                // Nothing matched, so the first word is taken and SpawnProcess supplies the error.
                chosenEnd = text.find_first_of(L" \t", start);
                if (chosenEnd == std::wstring_view::npos) chosenEnd = text.size();
            }
            program = std::wstring(text.substr(start, chosenEnd - start));
            arguments = SplitArguments(text.substr(chosenEnd));
        }
    }
    if (currentDirectory) options.workingDirectory = currentDirectory;
    if (environment)
        options.environment = EnvironmentFromBlock(environment, creationFlags & CREATE_UNICODE_ENVIRONMENT);
    DWORD pid = 0;
    HANDLE process = SpawnProcess(program, arguments, options, &pid);
    if (!process) return FALSE;
    processInformation->hProcess = process;
    // There is no separate thread object: this is a second handle made from the process handle,
    // and the caller closes both.
    processInformation->hThread = DuplicateHandleEntry(process);
    processInformation->dwProcessId = pid;
    processInformation->dwThreadId = pid; // the main thread's id is the process id
    return TRUE;
}

// Success is any value above 31, and the failures are small error numbers, with 0 for lack of
// memory.
UINT WinExec(LPCSTR commandLine, UINT) {
    if (!commandLine) return ERROR_FILE_NOT_FOUND;
    // A copy of its own, because CreateProcessW takes the command line through a writable pointer.
    std::wstring text = FromNative(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
        const DWORD error = GetLastError();
        if (error == ERROR_PATH_NOT_FOUND) return ERROR_PATH_NOT_FOUND;
        if (error == ERROR_BAD_EXE_FORMAT) return ERROR_BAD_FORMAT;
        if (error == ERROR_NOT_ENOUGH_MEMORY) return 0;
        return ERROR_FILE_NOT_FOUND;
    }
    // Closing the handles does not disturb the child, which stays watched until it is reaped.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return 33;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (process == kCurrentProcess) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto object = ProcessOf(process);
    if (!object) return FALSE;
    std::lock_guard<std::mutex> guard(WaitLock());
    if (!object->exited) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    if (!object->exitKnown) {
        // The process has ended but its code was never learned, as with one that is not our child;
        // failing is better than inventing a value.
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    *exitCode = object->exitCode;
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    std::shared_ptr<ProcessObject> object;
    if (process != kCurrentProcess) {
        object = ProcessOf(process);
        if (!object) return FALSE;
    }
    if (!object || object->pid == getpid()) {
        // _exit skips exit handlers and destructors and does not flush stdio, so buffered output
        // is written here first. The system keeps only the low 8 bits of the code.
        std::fflush(nullptr);
        _exit(static_cast<int>(exitCode));
    }
    // Held from the check to the end. The process cannot be reaped or marked in between, so the
    // signal meets the right process and the code is stored before MarkExited looks for it.
    std::lock_guard<std::mutex> guard(WaitLock());
    if (object->exited) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Through the pidfd, or for a child by its id, which stays its own until it
    // is reaped (the reaper reaps under the wait lock, which we hold).
    const int rc = object->pidfd >= 0 ? PidfdSendSignal(object->pidfd, SIGKILL) : kill(object->pid, SIGKILL);
    if (rc != 0) {
        SetLastError(errno == ESRCH ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
        return FALSE;
    }
    // Stored only once the signal has gone out, and the first request decides: a second call with
    // another code does not change the result.
    if (!object->terminateRequested) {
        object->terminateRequested = true;
        object->terminateCode = exitCode;
    }
    return TRUE;
}

BOOL vek::AskProcessToEnd(HANDLE process) {
    std::shared_ptr<ProcessObject> object = ProcessOf(process);
    if (!object) return FALSE;
    std::lock_guard<std::mutex> guard(WaitLock());
    if (object->exited) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // SIGTERM can be handled or ignored, so success means only that it was sent. No exit code is
    // recorded here: the status decides, and a child that dies of this signal reports 143, 128
    // plus 15.
    const int rc = object->pidfd >= 0 ? PidfdSendSignal(object->pidfd, SIGTERM) : kill(object->pid, SIGTERM);
    if (rc != 0) {
        SetLastError(errno == ESRCH ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

HANDLE OpenProcess(DWORD desiredAccess, BOOL, DWORD processId) {
    const auto pid = static_cast<pid_t>(processId);
    // To kill, 0 and negative ids mean process groups, so they must not reach the probe below.
    if (processId == 0 || pid < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        auto it = Children().find(pid);
        if (it != Children().end()) {
            // Sharing the child's object lets this handle see the same exit code and termination
            // request. If the object is already gone, the id is treated like any other.
            if (auto child = it->second.lock()) return InsertHandle(child);
        }
    }
    // Signal 0 only asks whether the process exists.
    if (kill(pid, 0) != 0) {
        if (errno == ESRCH) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // EPERM means that it exists but may not be signaled. That matters only to a caller who
        // asked to terminate it; waiting still works.
        if (errno == EPERM && (desiredAccess & PROCESS_TERMINATE)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
    }
    // Marked as not our child, so nobody calls waitpid for it, and closing the last handle ends
    // the watch.
    auto object = std::make_shared<ProcessObject>(pid, false);
    if (!TheReaper().Watch(object)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return InsertHandle(object);
}

DWORD GetProcessId(HANDLE process) {
    if (process == kCurrentProcess) return static_cast<DWORD>(getpid());
    auto object = ProcessOf(process);
    return object ? static_cast<DWORD>(object->pid) : 0;
}

// Runs an executable directly and gives URLs and other existing files to xdg-open. Failures are
// reported twice, as a small SE_ERR value in hInstApp and as the last error.
BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info) {
    if (!info || info->cbSize < sizeof(SHELLEXECUTEINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->hProcess = nullptr;
    auto fail = [info](DWORD error, int seError) {
        info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(seError));
        SetLastError(error);
        return FALSE;
    };
    const std::wstring verb = info->lpVerb ? info->lpVerb : L"";
    // Only opening is supported; verbs such as "print" have nothing to carry them out here.
    if (!verb.empty() && verb != L"open") return fail(ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);
    if (!info->lpFile || !*info->lpFile) return fail(ERROR_FILE_NOT_FOUND, SE_ERR_FNF);

    const std::wstring file = info->lpFile;
    SpawnOptions options;
    if (info->lpDirectory && *info->lpDirectory) options.workingDirectory = info->lpDirectory;
    std::wstring program;
    std::vector<std::wstring> arguments;
    if (IsUrl(file)) {
        program = L"xdg-open";
        arguments.push_back(file);
    } else {
        std::wstring path = file;
        // A bare name is looked for in the given folder first; only if it is not there does the
        // PATH search decide.
        if (file.find(L'/') == std::wstring::npos && !options.workingDirectory.empty() &&
            Exists(ToNative(options.workingDirectory + L"/" + file))) {
            path = options.workingDirectory + L"/" + file;
        }
        DWORD error;
        std::string native = ResolveProgram(ToNative(path), error);
        // ResolveProgram hands back a name with a slash unchecked, so its existence is tested
        // here.
        if (native.empty() || !Exists(native)) {
            return fail(ERROR_FILE_NOT_FOUND, SE_ERR_FNF);
        }
        if (IsExecutableFile(native)) {
            program = FromNative(native);
            if (info->lpParameters) arguments = SplitArguments(info->lpParameters);
        } else {
            program = L"xdg-open";
            // A name that starts with '-' must not read as an option of the opener.
            arguments.push_back(FromNative(native[0] == '-' ? "./" + native : native));
        }
    }
    HANDLE process = SpawnProcess(program, arguments, options);
    if (!process) {
        const DWORD error = GetLastError();
        // The opener itself could not be started, so nothing can handle the document, whatever the
        // exact error was.
        if (program == L"xdg-open") return fail(ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);
        if (error == ERROR_ACCESS_DENIED) return fail(error, SE_ERR_ACCESSDENIED);
        if (error == ERROR_NOT_ENOUGH_MEMORY) return fail(error, SE_ERR_OOM);
        if (error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) return fail(error, SE_ERR_PNF);
        return fail(error, SE_ERR_FNF);
    }
    // Any value above 32 tells the caller of success.
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(42));
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
        info->hProcess = process;
    } else {
        // The handle goes back only to a caller who asked for it; nobody else would close it.
        CloseHandle(process);
    }
    return TRUE;
}

// A thin form of ShellExecuteExW. The mask stays 0, so no process handle is left open, and the
// outcome is read from hInstApp.
HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT show) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = window;
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = directory;
    info.nShow = show;
    ShellExecuteExW(&info);
    return info.hInstApp;
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* numArgs) {
    if (!numArgs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::wstring> argv;
    if (!commandLine || !*commandLine) {
        argv.push_back(ExecutablePath());
    } else {
        argv = SplitCommandLine(commandLine);
    }
    size_t chars = 0;
    for (const auto& a : argv)
        chars += a.size() + 1;
    // One block holds the pointers, a closing null and then the texts, so a single LocalFree
    // releases everything. For "a bc" with 8-byte pointers and 4-byte characters that is 24 bytes
    // and then 20 for five characters.
    const size_t pointerBytes = (argv.size() + 1) * sizeof(LPWSTR);
    auto* block = static_cast<LPWSTR*>(LocalAlloc(LMEM_FIXED, pointerBytes + chars * sizeof(wchar_t)));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(block) + pointerBytes);
    for (size_t i = 0; i < argv.size(); ++i) {
        block[i] = text;
        std::copy(argv[i].begin(), argv[i].end(), text);
        text += argv[i].size();
        *text++ = 0;
    }
    block[argv.size()] = nullptr;
    *numArgs = static_cast<int>(argv.size());
    return block;
}

LPWSTR GetCommandLineW() {
    // Built on the first call and kept, so the pointer stays valid and each caller gets the same
    // buffer.
    static std::wstring commandLine = BuildCommandLine(ProgramArguments());
    return commandLine.data();
}

// Reads the process list at once, so later walks show the state at this moment. Without
// TH32CS_SNAPPROCESS the snapshot is valid but empty. Failure is INVALID_HANDLE_VALUE, not null.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
    auto snapshot = std::make_shared<SnapshotObject>();
    if (flags & TH32CS_SNAPPROCESS) {
        DIR* dir = opendir("/proc");
        if (!dir) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        while (dirent* entry = readdir(dir)) {
            char* end;
            const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
            // Only entries whose whole name is a number are processes; "self" and "meminfo" are
            // passed over.
            if (*end || end == entry->d_name || pid == 0) continue;
            ProcessInfo info;
            // A process may end between the listing and this read; it is then left out.
            if (ReadProcessInfo(static_cast<DWORD>(pid), info))
                snapshot->processes.push_back(std::move(info));
        }
        closedir(dir);
        std::sort(snapshot->processes.begin(), snapshot->processes.end(),
                  [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    }
    HANDLE handle = InsertHandle(snapshot);
    return handle ? handle : INVALID_HANDLE_VALUE;
}

namespace {

void FillWide(PROCESSENTRY32W& entry, const std::string& name) {
    const std::wstring wide = FromNative(name);
    // A longer name is cut so that the terminator still fits in the array.
    const size_t n = std::min(wide.size(), static_cast<size_t>(MAX_PATH - 1));
    std::copy(wide.begin(), wide.begin() + static_cast<ptrdiff_t>(n), entry.szExeFile);
    entry.szExeFile[n] = 0;
}

// Copies the name's native bytes without conversion, so the limit counts bytes here.
void FillNarrow(PROCESSENTRY32& entry, const std::string& name) {
    const size_t n = std::min(name.size(), static_cast<size_t>(MAX_PATH - 1));
    std::memcpy(entry.szExeFile, name.data(), n);
    entry.szExeFile[n] = 0;
}

} // namespace

BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry) {
    return NextEntry(snapshot, entry, true, FillWide);
}
BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry) {
    return NextEntry(snapshot, entry, false, FillWide);
}
BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry) {
    return NextEntry(snapshot, entry, true, FillNarrow);
}
BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry) {
    return NextEntry(snapshot, entry, false, FillNarrow);
}
