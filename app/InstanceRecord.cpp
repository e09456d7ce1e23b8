/*
 * Keeps the state that one user's running players share, using lock files and one small binary
 * record in a runtime folder. A process turns its kernel start time and pid into a key, joins by
 * locking a place file, and from then on reads or changes the record through Locked, which loads a
 * copy under the record's lock and leaves writing it back to the callback. Whatever the record
 * says about a window or a waiting start counts while the lock on its place is held, so PlaceHeld
 * is the test of life behind the queries. Join comes first: publishing, EndHandOff and the count
 * of other players build on the place it took.
 */
#include "app/InstanceRecord.h"

#include "app/StartupSwitches.h"
#include "platform/core/Time.h"
#include "platform/user/RuntimeDir.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace instancerecord {

// ReadData takes a file without this value as an empty record, so a change to the layout of Data
// needs a new value here.
constexpr uint32_t kRecordMagic = 0x32524956; // "VIR2"

// Opens a file of the runtime folder that only this user may have made: a
// regular file of ours, never through a link.
int OpenOwnFile(const std::string& path, bool create) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; the mode
    // 0600 matters just when the file is created.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return -1;
    struct stat st {};
    // The checks run on the open descriptor, not on the path, so they describe the very file that
    // is used afterwards.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A signal may interrupt flock with EINTR, which callers would otherwise take for a failed lock.
// On failure errno is left as flock set it, because PlaceHeld and LockHandOffs look for
// EWOULDBLOCK.
int FlockRetrying(int fd, int operation) {
    int r;
    do {
        r = ::flock(fd, operation);
    } while (r != 0 && errno == EINTR);
    return r;
}

} // namespace instancerecord

namespace vek::app {

namespace {

// When the process began, in clock ticks since boot (field 22 of its stat
// line); 0 when it cannot be read. The name (field 2) may hold blanks and
// parentheses, so fields count from its closing parenthesis.
unsigned long long ProcessStartTicks(const std::string& statPath) {
    char line[1024];
    const int fd = ::open(statPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    // One byte stays free for the terminating zero that strrchr and sscanf need.
    const ssize_t n = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    if (n <= 0) return 0;
    line[n] = 0;
    // The search runs from the end because the name itself may contain ")": in "7 (a) b) S 1" the
    // last one closes the name, and no later field has one.
    const char* p = std::strrchr(line, ')');
    if (!p) return 0;
    unsigned long long ticks = 0;
    // After ")": state (3), then fields 4 ... 21, then the start time (22).
    if (std::sscanf(p + 1,
                    " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &ticks) != 1)
        return 0;
    return ticks;
}

// The ticks fill the high bits, so keys sort by start time and the pid decides between two starts
// in the same tick. Ticks 100 and pid 7 give 100 * 4194304 + 7 = 419430407. Unreadable ticks give
// 0, which callers treat as "no key".
uint64_t StartKeyOf(unsigned long long ticks, pid_t pid) {
    // Process ids stay below 2^22.
    return ticks ? (static_cast<uint64_t>(ticks) << 22) | (static_cast<uint64_t>(pid) & 0x3FFFFF) : 0;
}

// The value of XDG_RUNTIME_DIR in a process's environment ("" when unset);
// false when the environment cannot be read.
bool RuntimeDirOf(pid_t pid, std::string& value) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string all;
    char buffer[4096];
    // Reading stops at the end of the data, on an error, or once about 1 MiB has been gathered.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && all.size() < (1u << 20);)
        all.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    value.clear();
    for (size_t at = 0; at < all.size();) {
        // Entries are separated by zero bytes; for a last entry without one, find gives npos and
        // min cuts it to the end of the text.
        const size_t end = std::min(all.find('\0', at), all.size());
        // The name with its "=" is 16 characters long. With "A=1", a zero byte and
        // "XDG_RUNTIME_DIR=/r", the second entry has at = 4 and end = 22, so 22 - 4 - 16 = 2
        // characters, "/r", are kept.
        if (all.compare(at, 16, "XDG_RUNTIME_DIR=") == 0) value = all.substr(at + 16, end - at - 16);
        at = end + 1;
    }
    return true;
}

} // namespace

uint64_t ThisProcessStartKey() {
    return StartKeyOf(ProcessStartTicks("/proc/self/stat"), ::getpid());
}

// Measures the process's age on the boot clock and takes it off the current tick count, so the two
// clocks need no common zero. At 100 ticks per second, a start at tick 12345 is 123450 ms after
// boot; if boot was 125000 ms ago, the result is 1550 ms before now. If a reading fails, the
// present moment stands in.
DWORD ThisProcessStartTick() {
    const unsigned long long ticks = ProcessStartTicks("/proc/self/stat");
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    timespec boot{};
    if (!ticks || perSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return GetTickCount();
    const long long sinceBootMs = static_cast<long long>(boot.tv_sec) * 1000 + boot.tv_nsec / 1000000;
    const long long startedMs = static_cast<long long>(ticks) * 1000 / perSecond;
    const long long ageMs = std::max(0LL, sinceBootMs - startedMs);
    // The DWORD subtraction wraps modulo 2^32, just as the tick count itself does.
    return GetTickCount() - static_cast<DWORD>(ageMs);
}

// Rebuilds the key from the pid in its low 22 bits. If the pid has since gone to another process,
// the start ticks differ and so does the key. The test for 0 comes first, since an unreadable
// process also yields 0 and would compare equal.
bool StartStillRuns(uint64_t startKey) {
    const pid_t pid = static_cast<pid_t>(startKey & 0x3FFFFF);
    return startKey &&
           StartKeyOf(ProcessStartTicks("/proc/" + std::to_string(pid) + "/stat"), pid) == startKey;
}

// Walks /proc and keeps a process when its executable, its owner, its start time and its runtime
// folder all fit. A process that ends or cannot be read during the walk is left out. The keys come
// in directory order, not sorted.
std::vector<uint64_t> EarlierStartsOfThisProgram(uint64_t startKey, DWORD youngerThanMs) {
    std::vector<uint64_t> found;
    struct stat self {};
    if (!startKey || ::stat("/proc/self/exe", &self) != 0) return found;
    std::string ownRuntime;
    const char* env = std::getenv("XDG_RUNTIME_DIR");
    ownRuntime = env ? env : "";
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    const unsigned long long youngest = startKey >> 22;
    // The span in clock ticks: 2000 ms at 100 ticks per second is 200.
    const unsigned long long window =
        perSecond > 0 ? youngerThanMs * static_cast<unsigned long long>(perSecond) / 1000 : 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Entries that are not plain numbers, such as "self", are dropped here, and so is this
        // process.
        if (pid <= 0 || *end || pid == ::getpid()) continue;
        const std::string base = "/proc/" + std::to_string(pid);
        struct stat exe {};
        struct stat owner {};
        // Device and inode identify the program file, so the path or name it was started by does
        // not matter.
        if (::stat((base + "/exe").c_str(), &exe) != 0 || exe.st_dev != self.st_dev ||
            exe.st_ino != self.st_ino)
            continue;
        if (::stat(base.c_str(), &owner) != 0 || owner.st_uid != ::geteuid()) continue;
        const unsigned long long ticks = ProcessStartTicks(base + "/stat");
        const uint64_t key = StartKeyOf(ticks, static_cast<pid_t>(pid));
        // The window is added on the left because youngest - window could fall below zero in
        // unsigned arithmetic. With youngest 1000 and window 200, a start at tick 800 is kept and
        // one at 799 is not.
        if (!key || key >= startKey || ticks + window < youngest) continue;
        std::string runtime;
        if (!RuntimeDirOf(static_cast<pid_t>(pid), runtime) || runtime != ownRuntime) continue;
        found.push_back(key);
    }
    ::closedir(proc);
    return found;
}

// Written to disk byte for byte. The six 32-bit fields take 24 bytes, so the 64-bit arrays follow
// without padding; place N uses index N - 1.
struct InstanceRecord::Data {
    uint32_t magic = instancerecord::kRecordMagic;
    uint32_t window = 0;
    uint32_t tick = 0;
    int32_t processId = 0;
    int32_t place = 0;
    uint32_t reserved = 0;
    uint64_t waiting[kInstancePlaces] = {}; // per place: the start key of a start that may still hand over
    uint64_t started[kInstancePlaces] = {}; // per place: the start key of the process holding it
};

// If no folder is found or the record cannot be opened, m_recordFd stays -1 and Locked refuses to
// run its callback, so the queries return their defaults.
InstanceRecord::InstanceRecord(std::string folder) : m_folder(std::move(folder)) {
    if (m_folder.empty()) m_folder = vek::user::detail::RuntimeDir();
    if (!m_folder.empty()) m_recordFd = instancerecord::OpenOwnFile(m_folder + "/instance.rec", true);
}

// Closing the descriptors lets the flocks go. The record is not rewritten here: a window left in
// it reads as none once its place is free.
InstanceRecord::~InstanceRecord() {
    if (m_handOffFd >= 0) ::close(m_handOffFd);
    if (m_placeFd >= 0) ::close(m_placeFd);
    if (m_recordFd >= 0) ::close(m_recordFd);
}

bool InstanceRecord::Usable() const {
    return m_recordFd >= 0;
}

std::string InstanceRecord::PlacePath(int place) const {
    return m_folder + "/instance-" + std::to_string(place) + ".lock";
}

// Returns false without calling fn when the lock cannot be had. fn gets a copy and must call
// WriteData to keep its changes. It must not call Locked again: flock on the same descriptor would
// succeed, and the inner unlock would end the outer lock too.
template <class Fn> bool InstanceRecord::Locked(Fn&& fn) {
    if (m_recordFd < 0 || instancerecord::FlockRetrying(m_recordFd, LOCK_EX) != 0) return false;
    Data data;
    ReadData(m_recordFd, data);
    fn(data);
    instancerecord::FlockRetrying(m_recordFd, LOCK_UN);
    return true;
}

// A new, still empty file gives a short read and so a default record; callers need no separate
// step to set one up.
bool InstanceRecord::ReadData(int fd, Data& data) {
    Data read;
    const ssize_t n = ::pread(fd, &read, sizeof read, 0);
    if (n != static_cast<ssize_t>(sizeof read) || read.magic != instancerecord::kRecordMagic) {
        data = Data{};
        return false;
    }
    data = read;
    return true;
}

bool InstanceRecord::WriteData(int fd, const Data& data) {
    return ::pwrite(fd, &data, sizeof data, 0) == static_cast<ssize_t>(sizeof data);
}

// Tests a place by trying its lock without waiting; only EWOULDBLOCK counts as held. Place 0 gives
// false, so a window published by a process without a place reads as none.
bool InstanceRecord::PlaceHeld(int place) {
    if (place <= 0 || place > kInstancePlaces) return false;
    if (place == m_place) return true;
    const int fd = instancerecord::OpenOwnFile(PlacePath(place), false);
    if (fd < 0) return false; // never taken
    // A lock we can take is a lock nobody holds; it goes again with the descriptor.
    const bool held = instancerecord::FlockRetrying(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Runs the whole scan under the record's lock, so two starts cannot settle on their places at
// once. With places 1 and 3 held by others, it takes 2, still counts 3, and returns 1 + 2 = 3.
// With all 64 held it takes none and returns 65.
int InstanceRecord::Join(uint64_t startKey) {
    if (m_number) return m_number;
    if (m_recordFd < 0) return m_number = 1;
    int others = 0;
    Locked([&](Data& data) {
        for (int place = 1; place <= kInstancePlaces; ++place) {
            if (m_place == 0) {
                const int fd = instancerecord::OpenOwnFile(PlacePath(place), true);
                if (fd >= 0 && instancerecord::FlockRetrying(fd, LOCK_EX | LOCK_NB) == 0) {
                    // The descriptor stays open on purpose: the lock on the place lasts as long as
                    // it does.
                    m_placeFd = fd;
                    m_place = place;
                    continue;
                }
                if (fd >= 0) ::close(fd);
                ++others;
            } else if (PlaceHeld(place)) {
                ++others;
            }
        }
        // The place was free, so whoever published from it is gone.
        if (m_place != 0 && data.place == m_place) {
            data.window = 0;
            data.processId = 0;
            data.place = 0;
        }
        if (m_place != 0) {
            // Both keys replace whatever an earlier holder left. EndHandOff clears the first,
            // while the second stays until Leave so that HasJoined keeps finding this start.
            data.waiting[m_place - 1] = startKey;
            data.started[m_place - 1] = startKey;
        }
        WriteData(m_recordFd, data);
    });
    // Holding place 1 gives number 1 even while others hold higher places, as when the first
    // player has quit and a later one still runs.
    m_number = m_place == 1 ? 1 : 1 + others;
    return m_number;
}

// Does its steps in a fixed order: the place's lock goes first, the keys are cleared while m_place
// still gives their index, and m_place is reset before the count, since PlaceHeld answers true for
// our own place. Resetting m_number lets the process join again.
int InstanceRecord::Leave() {
    if (!m_number) return 0;
    m_number = 0;
    if (m_recordFd < 0) return 0;
    int others = 0;
    Locked([&](Data& data) {
        if (m_placeFd >= 0) {
            ::close(m_placeFd);
            m_placeFd = -1;
        }
        bool changed = false;
        if (m_place != 0 && (data.waiting[m_place - 1] != 0 || data.started[m_place - 1] != 0)) {
            data.waiting[m_place - 1] = 0;
            data.started[m_place - 1] = 0;
            changed = true;
        }
        m_place = 0;
        for (int place = 1; place <= kInstancePlaces; ++place)
            if (PlaceHeld(place)) ++others;
        // With nobody left the window is cleared, whoever published it; otherwise it stays for the
        // remaining players.
        if (others == 0 && data.window != 0) {
            data.window = 0;
            data.processId = 0;
            data.place = 0;
            changed = true;
        }
        if (changed) WriteData(m_recordFd, data);
    });
    return others;
}

// Lets later starts go ahead, as EarlierHandOffWaiting no longer sees this one. A second call
// finds 0 and writes nothing.
void InstanceRecord::EndHandOff() {
    if (m_place == 0) return;
    Locked([&](Data& data) {
        if (data.waiting[m_place - 1] == 0) return;
        data.waiting[m_place - 1] = 0;
        WriteData(m_recordFd, data);
    });
}

bool InstanceRecord::EarlierHandOffWaiting(uint64_t startKey) {
    bool earlier = false;
    Locked([&](Data& data) {
        for (int place = 1; place <= kInstancePlaces && !earlier; ++place) {
            const uint64_t key = data.waiting[place - 1];
            // The lock test comes last because it opens a file, and it discards the key of a start
            // that died while waiting. For a start with key 70 among waiting keys 50, 70 and 90,
            // only 50 counts.
            if (place != m_place && key != 0 && key < startKey && PlaceHeld(place)) earlier = true;
        }
    });
    return earlier;
}

bool InstanceRecord::HasJoined(uint64_t startKey) {
    bool joined = false;
    Locked([&](Data& data) {
        for (int place = 1; place <= kInstancePlaces && !joined; ++place)
            if (data.started[place - 1] == startKey && PlaceHeld(place)) joined = true;
    });
    return joined;
}

bool InstanceRecord::LockHandOffs(DWORD timeoutMs) {
    if (m_folder.empty()) return false;
    // Opened on first use and then kept, so later hand-offs reuse the descriptor.
    if (m_handOffFd < 0) m_handOffFd = instancerecord::OpenOwnFile(m_folder + "/handoff.lock", true);
    if (m_handOffFd < 0) return false;
    // Polled: the holder delivers within bounds of its own, and a start must
    // never wait for ever on a player that stopped in the middle of one.
    for (DWORD waited = 0;; waited += 10) {
        if (instancerecord::FlockRetrying(m_handOffFd, LOCK_EX | LOCK_NB) == 0) return true;
        // Any error but a lock held elsewhere ends the wait at once. A timeout of 25 gives tries
        // at 0, 10, 20 and 30 ms of sleep; a timeout of 0 gives a single try.
        if (errno != EWOULDBLOCK || waited >= timeoutMs) return false;
        ::usleep(10000);
    }
}

void InstanceRecord::UnlockHandOffs() {
    if (m_handOffFd >= 0) instancerecord::FlockRetrying(m_handOffFd, LOCK_UN);
}

void InstanceRecord::PublishWindow(HWND window) {
    Locked([&](Data& data) {
        data.window = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
        data.processId = static_cast<int32_t>(::getpid());
        // The place goes in with the window because readers judge by its lock whether the owner
        // still lives.
        data.place = m_place;
        WriteData(m_recordFd, data);
    });
}

void InstanceRecord::SetLastHandOffTick(DWORD tick) {
    Locked([&](Data& data) {
        data.tick = tick;
        WriteData(m_recordFd, data);
    });
}

// Compares the process id as well as the handle, so an equal handle value published by another
// process is left alone.
void InstanceRecord::ForgetWindow(HWND window) {
    Locked([&](Data& data) {
        if (data.window == 0 || data.window != static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)) ||
            data.processId != static_cast<int32_t>(::getpid()))
            return;
        data.window = 0;
        data.processId = 0;
        data.place = 0;
        WriteData(m_recordFd, data);
    });
}

InstanceWindow InstanceRecord::Window() {
    InstanceWindow result;
    Locked([&](Data& data) {
        if (data.window != 0 && PlaceHeld(data.place))
            result = {reinterpret_cast<HWND>(static_cast<uintptr_t>(data.window)),
                      static_cast<DWORD>(data.processId), data.place};
    });
    return result;
}

DWORD InstanceRecord::LastHandOffTick() {
    DWORD tick = 0;
    Locked([&](Data& data) { tick = data.tick; });
    return tick;
}

bool InstanceRecord::FirstPlaceHeldByOther() {
    // PlaceHeld also answers true for our own place, so that case has to be ruled out first.
    return m_recordFd >= 0 && m_place != 1 && PlaceHeld(1);
}

HandOffStamp InstanceRecord::StampHandOff(DWORD t0, DWORD now) {
    HandOffStamp stamp;
    Locked([&](Data& data) {
        if (data.window != 0 && PlaceHeld(data.place))
            stamp.target = {reinterpret_cast<HWND>(static_cast<uintptr_t>(data.window)),
                            static_cast<DWORD>(data.processId), data.place};
        // Must come before the new tick is stored, or the hand-off would be measured against
        // itself. The tick is stamped even when there is no target.
        stamp.add = IsHandOffAdd(data.tick, t0);
        data.tick = now;
        WriteData(m_recordFd, data);
    });
    return stamp;
}

// Lets a caller check again, after StampHandOff, that the target was not replaced or lost. A null
// target never matches, although a cleared record also holds window 0.
bool InstanceRecord::StillOwns(const InstanceWindow& target) {
    bool owns = false;
    Locked([&](Data& data) {
        owns = target.window != nullptr &&
               data.window == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target.window)) &&
               data.processId == static_cast<int32_t>(target.processId) && data.place == target.place &&
               PlaceHeld(data.place);
    });
    return owns;
}

InstanceRecord& TheInstanceRecord() {
    // Created on the first call and destroyed at normal exit, which closes its descriptors.
    static InstanceRecord record;
    return record;
}

} // namespace vek::app
