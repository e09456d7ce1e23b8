#include "platform/registry/RegistryStore.h"

#include "platform/registry/HiveFormat.h"

#include "platform/core/AtomicFiles.h"
#include "platform/core/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace vek::registry::detail {
namespace {

// How long changes wait to be saved together.
constexpr auto kFlushDelay = std::chrono::milliseconds(50);

// No hive the API writes comes near this; a bigger file is not one of ours.
constexpr uint64_t kMaxHiveSize = uint64_t(1) << 30;

constexpr const char* kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                                "HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_CURRENT_CONFIG"};

std::string HexToken() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof(bytes)) {
        ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // No entropy source: time and address still make a fresh token.
            uint64_t t = static_cast<uint64_t>(std::time(nullptr)) ^ reinterpret_cast<uintptr_t>(&got) ^
                         (static_cast<uint64_t>(getpid()) << 32);
            for (size_t i = got; i < sizeof(bytes); ++i)
                bytes[i] = static_cast<unsigned char>(t >> ((i % 8) * 8));
            got = sizeof(bytes);
            break;
        }
        got += static_cast<size_t>(n);
    }
    std::string out;
    for (unsigned char b : bytes) {
        out += "0123456789abcdef"[b >> 4];
        out += "0123456789abcdef"[b & 15];
    }
    return out;
}

bool ReadAll(int fd, std::string& out) {
    out.clear();
    if (lseek(fd, 0, SEEK_SET) < 0) return false;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

std::string ReadFirstLine(int fd) {
    char buf[160];
    size_t got = 0;
    while (got < sizeof(buf)) {
        ssize_t n = pread(fd, buf + got, sizeof(buf) - got, static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
        if (std::memchr(buf, '\n', got)) break;
    }
    std::string_view s(buf, got);
    size_t nl = s.find('\n');
    return std::string(nl == std::string_view::npos ? s : s.substr(0, nl));
}

bool MakeFolders(const std::filesystem::path& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
    // Each missing level private to the user.
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (partial.empty() || std::filesystem::is_directory(partial, ec)) continue;
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return std::filesystem::is_directory(folder, ec);
}

FILETIME FileTimeOf(const struct stat& st) {
    uint64_t ticks = static_cast<uint64_t>(st.st_mtim.tv_sec) * 10000000ull +
                     static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100 + 116444736000000000ull;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::filesystem::path ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::filesystem::path(home) / ".config";
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return std::filesystem::path(pw->pw_dir) / ".config";
    return "/tmp";
}

} // namespace

// A flock on the hive's lock file. Exclusive for changes (held until the
// changes are saved), shared for reads, so that a reader waits for a writer's
// pending save. The file is opened afresh each time so that a forked child
// never shares the parent's lock.
class FileLock {
public:
    bool Acquire(const std::filesystem::path& folder, const std::filesystem::path& file) {
        if (!MakeFolders(folder)) return false;
        fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        return fd_ >= 0 && Lock(LOCK_EX);
    }
    // False when there is no lock file yet: nobody has ever written the hive.
    bool AcquireShared(const std::filesystem::path& file) {
        fd_ = open(file.c_str(), O_RDWR | O_CLOEXEC);
        return fd_ >= 0 && Lock(LOCK_SH);
    }
    bool Upgrade() { return fd_ >= 0 && Lock(LOCK_EX); }
    ~FileLock() {
        if (fd_ >= 0) close(fd_); // releases the lock (in a forked child: only its copy)
    }

private:
    bool Lock(int how) {
        while (flock(fd_, how) != 0) {
            if (errno != EINTR) {
                close(fd_);
                fd_ = -1;
                return false;
            }
        }
        return true;
    }
    int fd_ = -1;
};

bool IsPredefinedValue(HKEY key) {
    auto low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
    return low >= 0x80000000u && low <= 0x80000006u;
}

bool RootOfPredefined(HKEY key, RootId& id) {
    if (!IsPredefinedValue(key)) return false;
    switch (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key))) {
    case 0x80000000u:
        id = RootId::ClassesRoot;
        return true;
    case 0x80000001u:
        id = RootId::CurrentUser;
        return true;
    case 0x80000002u:
        id = RootId::LocalMachine;
        return true;
    case 0x80000003u:
        id = RootId::Users;
        return true;
    case 0x80000005u:
        id = RootId::CurrentConfig;
        return true;
    default:
        return false;
    }
}

const char* RootName(RootId id) {
    return kRootNames[static_cast<size_t>(id)];
}

// ---- FolderWatch ----

namespace {

// File systems whose every change is made by this machine's kernel, which
// reports it to the watch. Network file systems (changes made by other
// machines go unreported) and the rest keep the look at the file on each call.
bool IsLocalFileSystem(__fsword_t type) {
    constexpr __fsword_t kZfs = 0x2FC12FC1;
    switch (type) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case kZfs:
        return true;
    default:
        return false;
    }
}

} // namespace

bool FolderWatch::Start(const std::filesystem::path& folder,
                        const std::array<std::shared_ptr<Hive>, kRootCount>& hives) {
    if (fd_ >= 0 && folder == folder_) return true;
    if (fd_ >= 0) Lost(hives);
    if (folder == refused_) return false;
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) return false; // no folder yet: tried again at the next look
    if (!IsLocalFileSystem(fs.f_type)) {
        refused_ = folder;
        return false;
    }
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        refused_ = folder;
        return false;
    }
    // A save renames a new file over the hive; an editor may also write the
    // file in place or replace it; someone may delete it or the folder.
    constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                 IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (inotify_add_watch(fd, folder.c_str(), kEvents) < 0) {
        if (errno != ENOENT && errno != ENOTDIR) refused_ = folder;
        close(fd);
        return false;
    }
    fd_ = fd;
    folder_ = folder;
    return true;
}

void FolderWatch::Read(const std::array<std::shared_ptr<Hive>, kRootCount>& hives) {
    if (fd_ < 0) return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            Lost(hives);
            return;
        }
        for (const char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + event->len;
            if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                // Reports were dropped, or the folder is gone from its place.
                Lost(hives);
                return;
            }
            if (event->len == 0) continue;
            const std::string_view name(event->name);
            for (const auto& hive : hives)
                if (hive && hive->File().filename() == name) hive->LookAgain();
        }
    }
}

void FolderWatch::Lost(const std::array<std::shared_ptr<Hive>, kRootCount>& hives) {
    Stop();
    for (const auto& hive : hives)
        if (hive) hive->LookAgain();
}

void FolderWatch::Stop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    folder_.clear();
}

// ---- Hive ----

Hive::Hive(RootId id, bool persistent, std::filesystem::path folder)
    : id_(id), persistent_(persistent), folder_(std::move(folder)), root_(std::make_shared<Node>()) {
    root_->own = true;
    root_->lastWrite = CurrentFileTime();
    if (persistent_) {
        file_ = folder_ / (std::string(RootName(id)) + ".hive");
        lockFile_ = folder_ / (std::string(RootName(id)) + ".lock");
    }
}

Hive::~Hive() = default;

namespace {

bool SameFileAsSeen(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

void Hive::Refresh() {
    // While this process holds the lock nobody else can have saved; changes
    // not yet saved are newer than the file.
    if (!persistent_ || held_ || dirty_) return;
    // Every call of the API sees the changes made before it. While the
    // folder watch reports nothing about the file, the file is as it was.
    Store& store = Store::Get();
    if (unchangedSinceLook_) {
        store.ReadWatch();
        if (unchangedSinceLook_) return;
    }
    // The watch starts before the look, so that no change made after the
    // look goes unreported; reports so far are answered by the look.
    const bool watched = store.WatchFolder(folder_);
    if (watched) store.ReadWatch();
    // One look at the name is enough while it still leads to the file that
    // was read.
    struct stat now {};
    if (::stat(file_.c_str(), &now) == 0) {
        if (seenValid_ && SameFileAsSeen(now, seen_)) {
            unchangedSinceLook_ = watched;
            return;
        }
    } else if (errno == ENOENT && seenMissing_) {
        unchangedSinceLook_ = watched;
        return;
    }
    FileLock shared;
    refreshLock_ = shared.AcquireShared(lockFile_) ? &shared : nullptr;
    RefreshImpl(false);
    refreshLock_ = nullptr;
    unchangedSinceLook_ = watched && (seenValid_ || seenMissing_);
}

void Hive::LoadEmpty() {
    if (token_.empty()) return;
    DiskKey empty;
    MergeFromDisk(root_, empty, CurrentFileTime());
    token_.clear();
    seenValid_ = false;
}

void Hive::RefreshImpl(bool locked) {
    if (!persistent_) return;
    seenValid_ = seenMissing_ = unchangedSinceLook_ = false;
    int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            LoadEmpty();
            seenMissing_ = error == ENOENT;
        } else {
            SetAside(-1, std::string("cannot be opened: ") + std::strerror(error), locked);
        }
        return;
    }
    std::string token = ParseHiveToken(ReadFirstLine(fd));
    if (!token.empty() && token == token_) {
        seenValid_ = fstat(fd, &seen_) == 0;
        close(fd);
        return;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > kMaxHiveSize) {
        SetAside(fd, "is far too large to be a hive", locked);
        close(fd);
        return;
    }
    std::string text;
    bool readOk = ReadAll(fd, text) && fstat(fd, &st) == 0;
    if (!readOk) {
        std::string why = std::string("cannot be read: ") + std::strerror(errno);
        SetAside(fd, why, locked);
        close(fd);
        return;
    }
    DiskKey disk;
    std::string parsedToken, error;
    if (!ParseHive(text, disk, parsedToken, error)) {
        SetAside(fd, error, locked, &disk);
        close(fd);
        return;
    }
    close(fd);
    MergeFromDisk(root_, disk, FileTimeOf(st));
    token_ = parsedToken;
    seen_ = st;
    seenValid_ = true;
}

void Hive::SetAside(int fd, const std::string& why, bool locked, const DiskKey* kept) {
    // What read right is kept: one bad line must not cost every other value.
    auto keep = [&] {
        if (kept) {
            MergeFromDisk(root_, *kept, CurrentFileTime());
            token_ = "-"; // content held that no file of a token holds
            seenValid_ = false;
        } else {
            LoadEmpty();
        }
    };
    if (!locked) {
        // Decide under the exclusive lock: another process may be replacing the file.
        FileLock own;
        FileLock* shared = refreshLock_;
        refreshLock_ = nullptr;
        if (shared ? shared->Upgrade() : own.Acquire(folder_, lockFile_)) {
            RefreshImpl(true);
            return;
        }
        std::fprintf(stderr, "vek registry: %s %s; using what could be read of it\n", file_.c_str(),
                     why.c_str());
        keep();
        return;
    }
    // Only the file that failed is moved, never a newer one.
    struct stat opened {
    }, current{};
    bool same = fd < 0 || (fstat(fd, &opened) == 0 && stat(file_.c_str(), &current) == 0 &&
                           opened.st_ino == current.st_ino && opened.st_dev == current.st_dev);
    if (!same) {
        keep();
        return;
    }
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof(stamp), "%Y%m%dT%H%M%S", &tm);
    std::filesystem::path aside =
        file_.string() + ".damaged-" + stamp + "-" + std::to_string(static_cast<long>(getpid()));
    if (std::rename(file_.c_str(), aside.c_str()) != 0) {
        std::fprintf(stderr, "vek registry: %s %s; could not set it aside (%s)\n", file_.c_str(), why.c_str(),
                     std::strerror(errno));
        keep();
        return;
    }
    std::fprintf(stderr, "vek registry: %s %s; set aside as %s\n", file_.c_str(), why.c_str(), aside.c_str());
    chmod(aside.c_str(), 0600);
    Store::Get().NoteSetAside(SetAsideRecord{file_, aside, why});
    keep();
    // The hive goes on with what was kept, written whole again under the lock
    // held, so that every process reads the same.
    const bool keptSome = kept && (!kept->values.empty() || !kept->children.empty());
    int error = 0;
    if (keptSome && !Save(error))
        std::fprintf(stderr, "vek registry: cannot save %s: %s\n", file_.c_str(), std::strerror(error));
}

void Hive::FinishInterruptedSave() {
    if (!persistent_) return;
    struct stat st {};
    if (::stat(Journal().c_str(), &st) == 0) RecoverFileSet(vek::PathFromNative(Journal().string()));
}

void Hive::RemoveLeftovers() {
    // Under the lock any temporary file of a hive is a leftover of a writer
    // that died (files being written by others are held, and left alone).
    const std::string oldPrefix = file_.filename().string() + ".tmp-";
    if (DIR* dir = opendir(folder_.c_str())) {
        while (dirent* e = readdir(dir))
            if (std::strncmp(e->d_name, oldPrefix.c_str(), oldPrefix.size()) == 0)
                unlinkat(dirfd(dir), e->d_name, 0);
        closedir(dir);
    }
    RemoveStaleTemporaries(vek::PathFromNative(folder_.string()), std::chrono::seconds(0));
}

void Hive::FinishInterruptedSaveUnlocked() {
    if (!persistent_ || held_) return;
    struct stat st {};
    if (::stat(Journal().c_str(), &st) == 0) {
        FileLock lock;
        if (!lock.Acquire(folder_, lockFile_)) return;
        FinishInterruptedSave();
    }
    // Files being written are held by their writers; what nobody holds is
    // left from a writer that was killed.
    RemoveStaleTemporaries(vek::PathFromNative(folder_.string()), std::chrono::seconds(0));
}

bool Hive::Save(int& error, const std::vector<CompanionFile>* files) {
    // errno of the step that failed, for the user's report.
    auto failed = [&error] {
        error = errno ? errno : EIO;
        return false;
    };
    errno = 0;
    if (!MakeFolders(folder_)) return failed();
    RemoveLeftovers();
    FileSetCommit set(vek::PathFromNative(Journal().string()));
    std::string token;
    if (dirty_ || !files) {
        token = HexToken();
        const std::string text = SerializeHive(*OwnContent(*root_), token, RootName(id_));
        errno = 0;
        if (!set.Stage(vek::PathFromNative(file_.string()), text.data(), text.size(), 0600, true))
            return failed();
    }
    if (files)
        for (const CompanionFile& f : *files) {
            errno = 0;
            if (!set.Stage(f.path, f.bytes.data(), f.bytes.size(), f.mode, true)) return failed();
        }
    errno = 0;
    if (!set.Commit()) return failed();
    if (!token.empty()) {
        token_ = token;
        seenValid_ = seenMissing_ = unchangedSinceLook_ = false;
    }
    return true;
}

bool Hive::TakeLock(int& error) {
    auto lock = std::make_unique<FileLock>();
    errno = 0;
    if (!lock->Acquire(folder_, lockFile_)) {
        error = errno ? errno : EIO;
        return false;
    }
    held_ = std::move(lock);
    FinishInterruptedSave();
    // Changes that could not be saved are newer than the file: they stay.
    if (!dirty_) RefreshImpl(true);
    return true;
}

void Hive::SaveFailed(int error) {
    failed_ = true;
    Store::Get().NoteSaveFailed(file_, error);
}

void Hive::Saved() {
    dirty_ = failed_ = false;
    Store::Get().NoteSaved(file_);
}

bool Hive::SaveWith(const std::vector<CompanionFile>& files) {
    if (!persistent_) {
        bool all = true;
        for (const CompanionFile& f : files) {
            errno = 0;
            const bool saved = f.mode == 0600
                                   ? WritePrivateFileAtomically(f.path, f.bytes.data(), f.bytes.size())
                                   : WriteFileAtomically(f.path, f.bytes.data(), f.bytes.size(), f.mode);
            const std::filesystem::path file = vek::PathToNative(f.path);
            if (saved)
                Store::Get().NoteSaved(file);
            else
                Store::Get().NoteSaveFailed(file, errno ? errno : EIO);
            all = all && saved;
        }
        return all;
    }
    if (!held_ && !dirty_ && files.empty()) return true; // no pending change, nothing else to save
    retryDue_ = false;
    int error = 0;
    bool saved = (held_ || TakeLock(error)) && Save(error, &files);
    for (const CompanionFile& f : files) {
        const std::filesystem::path file = vek::PathToNative(f.path);
        if (saved)
            Store::Get().NoteSaved(file);
        else
            Store::Get().NoteSaveFailed(file, error);
    }
    if (saved) {
        Saved();
    } else if (dirty_) {
        // The settings do not wait for a file that cannot be written (its
        // writer hears of it and tries again at its next save).
        int hiveError = error;
        if (held_ && Save(hiveError))
            Saved();
        else
            SaveFailed(hiveError);
    }
    held_.reset();
    return saved;
}
LSTATUS Hive::Change(const std::function<LSTATUS(bool& changed)>& fn) {
    bool changed = false;
    if (!persistent_) return fn(changed);
    // Without the lock (a folder that cannot be written) the change is made
    // on what this process holds, kept until a save succeeds.
    int error = 0;
    if (!held_) TakeLock(error);
    LSTATUS result = fn(changed);
    const auto now = std::chrono::steady_clock::now();
    if (changed) retryDue_ = true;
    if (changed && (!dirty_ || failed_)) {
        // The first change since the last save, or since one that failed.
        dirty_ = true;
        dirtySince_ = now;
        Store::Get().ScheduleFlush();
    } else if (!dirty_) {
        // While the user's save is held back its burst keeps the lock: each
        // write need not take it and read the file again.
        if (id_ != RootId::CurrentUser || !Store::Get().HoldsUserSave()) held_.reset();
    } else if (!failed_ && now - dirtySince_ > 2 * kFlushDelay) {
        // A writer that never pauses must not keep its changes (and the lock) forever.
        Flush();
    }
    return result;
}

void Hive::Flush(bool force) {
    // Changes whose save failed are tried again when more come, and when forced.
    if (!held_ && !(dirty_ && (force || retryDue_))) return;
    if (!force && Store::Get().HoldsSaves()) return;
    if (!force && id_ == RootId::CurrentUser && Store::Get().HoldsUserSave()) return;
    retryDue_ = false;
    if (dirty_) {
        int error = 0;
        if ((held_ || TakeLock(error)) && Save(error)) {
            Saved();
        } else {
            // Kept in memory, ahead of the file: the next look at the file
            // does not replace them.
            std::fprintf(stderr, "vek registry: cannot save %s: %s\n", file_.c_str(), std::strerror(error));
            SaveFailed(error);
        }
    }
    held_.reset();
}

void Hive::ForgetAfterFork() {
    dirty_ = retryDue_ = failed_ = false;
    held_.reset();
    unchangedSinceLook_ = false;
}

// ---- Store ----

namespace {

// The background saver: saves pending changes a moment after the first one,
// so that a burst of writes (a settings save) costs one save.
struct Flusher {
    std::mutex mutex;
    std::condition_variable wake;
    bool started = false;
    bool requested = false;
};

// A slot rather than a plain global: the store may be used from static
// initialisers of other files.
Flusher*& FlusherSlot() {
    static Flusher* flusher = new Flusher;
    return flusher;
}

Flusher& TheFlusher() {
    return *FlusherSlot();
}

void FlusherLoop() {
    Flusher& f = TheFlusher();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(f.mutex);
            f.wake.wait(lock, [&] { return f.requested; });
            f.requested = false;
        }
        std::this_thread::sleep_for(kFlushDelay);
        std::lock_guard<std::mutex> lock(Store::Get().Mutex());
        Store::Get().FlushAll();
    }
}

void FlushAtExit() {
    std::lock_guard<std::mutex> lock(Store::Get().Mutex());
    Store::Get().FlushAll(true);
}

void BeforeFork() {
    Store::Get().Mutex().lock();
    TheFlusher().mutex.lock();
}
void AfterForkInParent() {
    TheFlusher().mutex.unlock();
    Store::Get().Mutex().unlock();
}
void AfterForkInChild() {
    // The child has no flusher thread and must not save the parent's changes.
    // Its condition variable may count the parent's waiting flusher, which
    // would block a signal for ever: the child starts with a new one.
    FlusherSlot() = new Flusher;
    Store::Get().ForgetPendingAfterFork();
    Store::Get().Mutex().unlock();
}

} // namespace

Store& Store::Get() {
    static Store* store = [] {
        auto* s = new Store; // outlives every static destructor that might use it
        std::atexit(FlushAtExit);
        pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
        return s;
    }();
    return *store;
}

void Store::FlushAll(bool force) {
    for (auto& h : hives_)
        if (h) h->Flush(force);
}

void Store::EndHeldSaves() {
    if (savesHeld_ == 0 || --savesHeld_ > 0) return;
    FlushAll();
}

bool Store::EndUserSave(std::vector<CompanionFile>& saved) {
    if (userSaveHeld_ == 0 || --userSaveHeld_ > 0) return true;
    saved = std::exchange(companions_, {});
    return GetHive(RootId::CurrentUser)->SaveWith(saved);
}

bool Store::SaveWithUserHive(CompanionFile file, std::vector<CompanionFile>& saved) {
    for (CompanionFile& f : companions_) {
        if (f.path != file.path) continue;
        // A later save of the same file replaces the earlier one, whose
        // writer hears that it went with it.
        if (f.done) {
            auto earlier = std::move(f.done);
            auto later = std::move(file.done);
            file.done = [earlier = std::move(earlier), later = std::move(later)](bool saved) {
                earlier(saved);
                if (later) later(saved);
            };
        }
        f = std::move(file);
        return true;
    }
    companions_.push_back(std::move(file));
    if (userSaveHeld_ > 0) return true;
    HoldUserSave();
    return EndUserSave(saved);
}

void Store::NoteSaveFailed(const std::filesystem::path& file, int error) {
    const std::string why = std::strerror(error);
    for (UnsavedRecord& r : unsaved_)
        if (r.file == file) {
            if (r.why == why) return;
            r.why = why;
            if (unsavedListener_) unsavedListener_();
            return;
        }
    unsaved_.push_back(UnsavedRecord{file, why});
    if (unsavedListener_) unsavedListener_();
}

void Store::NoteSaved(const std::filesystem::path& file) {
    const auto it = std::find_if(unsaved_.begin(), unsaved_.end(), [&](const UnsavedRecord& r) { return r.file == file; });
    if (it == unsaved_.end()) return;
    unsaved_.erase(it);
    if (unsavedListener_) unsavedListener_();
}

void Store::ForgetPendingAfterFork() {
    // A save held back by the parent is the parent's to end.
    userSaveHeld_ = 0;
    savesHeld_ = 0;
    companions_.clear();
    unsaved_.clear();
    unsavedListener_ = nullptr;
    watch_.ForgetAfterFork();
    for (auto& h : hives_)
        if (h) h->ForgetAfterFork();
}

void Store::ScheduleFlush() {
    Flusher& f = TheFlusher();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.requested = true;
    if (!f.started) {
        try {
            std::thread(FlusherLoop).detach();
            f.started = true;
        } catch (...) {
            // No thread: the changes are saved when a key is closed or at exit.
        }
    }
    f.wake.notify_one();
}

std::filesystem::path Store::Folder() const {
    return ConfigHome() / "vek" / "registry";
}

void Store::Reset(bool memory) {
    FlushAll(true);
    unsaved_.clear(); // what they held goes with the hives
    memory_ = memory;
    for (auto& h : hives_)
        h.reset();
    handles_.clear();
}

std::shared_ptr<Hive> Store::GetHive(RootId id) {
    auto& slot = hives_[static_cast<size_t>(id)];
    if (!slot) {
        slot = std::make_shared<Hive>(id, !memory_, memory_ ? std::filesystem::path() : Folder());
        if (id == RootId::ClassesRoot) SeedMimeTypes(slot->Root());
        for (const SeedRecord& r : seeds_)
            if (r.root == id) ApplySeed(*slot, r);
        // The user's hive goes with the files saved together with it: a save
        // that a killed process left half done is finished before either is read.
        if (id == RootId::CurrentUser) slot->FinishInterruptedSaveUnlocked();
    }
    slot->Refresh();
    return slot;
}

HKEY Store::AddHandle(KeyObject object) {
    // Values stay positive as 32-bit numbers (negative ones are predefined
    // keys) and avoid 0x12345678, the handle a registration capture fakes.
    for (;;) {
        uintptr_t v = nextHandle_;
        nextHandle_ += 4;
        if (nextHandle_ >= 0x7FFFFFF0u) nextHandle_ = 0x1000;
        if (v == 0x12345678u || handles_.count(v)) continue;
        handles_.emplace(v, std::move(object));
        return reinterpret_cast<HKEY>(v);
    }
}

KeyObject* Store::FindHandle(HKEY key) {
    auto it = handles_.find(reinterpret_cast<uintptr_t>(key));
    return it == handles_.end() ? nullptr : &it->second;
}

bool Store::RemoveHandle(HKEY key) {
    return handles_.erase(reinterpret_cast<uintptr_t>(key)) != 0;
}

void Store::AddSeed(SeedRecord record) {
    if (auto& hive = hives_[static_cast<size_t>(record.root)]) ApplySeed(*hive, record);
    seeds_.push_back(std::move(record));
}

void Store::ApplySeed(Hive& hive, const SeedRecord& record) {
    auto node = SeedPath(hive.Root(), record.path);
    if (record.hasValue) SeedValueAt(*node, record.valueName, record.value);
}

std::shared_ptr<Node> SeedPath(const std::shared_ptr<Node>& root, const std::vector<std::wstring>& path) {
    std::shared_ptr<Node> node = root;
    for (const std::wstring& part : path) {
        node = node->EnsureChild(node, part);
        node->seeded = true;
    }
    return node;
}

void SeedValueAt(Node& node, std::wstring_view name, StoredValue value) {
    if (ValueEntry* v = node.FindValue(name)) {
        v->seed = std::move(value);
        return;
    }
    ValueEntry entry;
    entry.name = std::wstring(name);
    entry.folded = FoldName(name);
    entry.seed = std::move(value);
    node.values.push_back(std::move(entry));
}

} // namespace vek::registry::detail
