#include "platform/core/AtomicFiles.h"

#include "platform/core/Files.h"
#include "platform/core/NulPaths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vek {
namespace atomic_files {

constexpr std::string_view kTempMark = ".vektmp-";
constexpr size_t kTempRandom = 6; // the XXXXXX of mkostemp
constexpr std::string_view kJournalHeader = "vek file set 1\n";
constexpr std::string_view kJournalEnd = "end\n";
// A temporary file this old that nobody holds is a leftover.
constexpr std::chrono::seconds kStaleAge{2};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsTemporaryName(std::string_view name) {
    if (name.size() < kTempMark.size() + kTempRandom || name.front() != '.') return false;
    const size_t mark = name.size() - kTempRandom - kTempMark.size();
    if (name.substr(mark, kTempMark.size()) != kTempMark) return false;
    for (char c : name.substr(name.size() - kTempRandom))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    // ".vektmp-XXXXXX" alone, or ".<name>.vektmp-XXXXXX" with a name.
    return mark == 0 || mark >= 2;
}

bool LockFd(int fd, int how) {
    while (::flock(fd, how) != 0)
        if (errno != EINTR) return false;
    return true;
}

// A new temporary file beside the target, locked; -1 when none can be made.
int MakeTemporary(const std::string& target, std::string& temp) {
    const std::string folder = FolderOf(target), name = NameOf(target);
    if (name.empty()) return -1;
    const size_t longest = std::string_view(".").size() + name.size() + kTempMark.size() + kTempRandom;
    temp =
        folder + "/" + (longest <= NAME_MAX ? "." + name : std::string()) + std::string(kTempMark) + "XXXXXX";
    const std::string pattern = temp;
    for (int attempt = 0; attempt < 8; ++attempt) {
        temp = pattern;
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        // Once locked, no one takes the file away as a leftover; before that
        // someone may have, and then the name leads nowhere.
        struct stat st {};
        if (LockFd(fd, LOCK_EX) && ::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
        ::close(fd);
    }
    return -1;
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The mode the new file gets: the old file's, or the given one less the umask.
mode_t ModeFor(const std::string& target, unsigned mode, bool force) {
    struct stat old {};
    if (!force && ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) return old.st_mode & 07777;
    if (force) return static_cast<mode_t>(mode) & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(mode) & ~mask & 07777;
}

// Removes the temporary files of the folder (only those of one target's name
// when `onlyFor` is given) that no process holds and that are older than
// `minimumAge`.
int RemoveStale(const std::string& folder, std::chrono::seconds minimumAge, const std::string* onlyFor) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    const int dirFd = ::dirfd(dir);
    const time_t now = std::time(nullptr);
    const std::string prefix = onlyFor ? "." + *onlyFor + std::string(kTempMark) : std::string();
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (!IsTemporaryName(name)) continue;
        if (onlyFor &&
            (name.size() != prefix.size() + kTempRandom || name.compare(0, prefix.size(), prefix) != 0))
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {
        }, named{};
        // Only a regular file of ours, not changed lately, that nobody holds;
        // the name must still lead to the file that was looked at.
        const bool stale =
            ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
            now - opened.st_mtim.tv_sec >= minimumAge.count() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
        if (stale && ::unlinkat(dirFd, entry->d_name, 0) == 0) ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

// Writes and flushes a complete temporary file for the target; -1 on failure
// (with nothing left behind), else its descriptor, still locked.
int StageFile(const std::string& target, const void* data, size_t size, unsigned mode, bool force,
              std::string& temp) {
    // The leftovers of earlier writers of this file that died go first.
    const std::string name = NameOf(target);
    RemoveStale(FolderOf(target), kStaleAge, &name);
    const int fd = MakeTemporary(target, temp);
    if (fd < 0) return -1;
    const bool ok = ::fchmod(fd, ModeFor(target, mode, force)) == 0 &&
                    WriteAll(fd, static_cast<const unsigned char*>(data), size) && ::fsync(fd) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WriteOne(const std::wstring& path, const void* data, size_t size, unsigned mode, bool force) {
    const std::string target = PathToNative(path);
    if (target.empty()) return false;
    std::string temp;
    const int fd = StageFile(target, data, size, mode, force, temp);
    if (fd < 0) return false;
    const bool renamed = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!renamed) ::unlink(temp.c_str());
    // Closed after the rename: until then the lock marks the file as being written.
    const bool closed = ::close(fd) == 0;
    if (!renamed) return false;
    SyncFolder(FolderOf(target));
    return closed;
}

std::string EscapeJournalField(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

std::string UnescapeJournalField(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char e = s[++i];
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    }
    return out;
}

bool ReadWhole(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace atomic_files

bool WriteFileAtomically(const std::wstring& path, const void* data, size_t size, unsigned newFileMode) {
    return atomic_files::WriteOne(path, data, size, newFileMode, false);
}

bool WritePrivateFileAtomically(const std::wstring& path, const void* data, size_t size) {
    return atomic_files::WriteOne(path, data, size, 0600, true);
}

bool MakeFilePrivate(const std::wstring& path) {
    const std::string native = PathToNative(path);
    if (native.empty()) return false;
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && st.st_uid == ::geteuid() && (st.st_mode & 077)) ok = ::fchmod(fd, st.st_mode & 07700) == 0;
    ::close(fd);
    return ok;
}

int RemoveStaleTemporaries(const std::wstring& folder, std::chrono::seconds minimumAge) {
    if (PathHoldsNul(folder)) return 0;
    const std::string native = PathToNative(folder);
    return atomic_files::RemoveStale(native.empty() ? std::string(".") : native, minimumAge, nullptr);
}

FileSetCommit::FileSetCommit(std::wstring journal) : journal_(PathToNative(journal)) {}

FileSetCommit::~FileSetCommit() {
    Drop();
}

void FileSetCommit::Drop() {
    for (Staged& s : staged_) {
        ::unlink(s.temp.c_str());
        if (s.fd >= 0) ::close(s.fd);
    }
    staged_.clear();
}

bool FileSetCommit::Stage(const std::wstring& path, const void* data, size_t size, unsigned mode,
                          bool forceMode) {
    Staged s;
    s.target = PathToNative(path);
    if (s.target.empty()) return false;
    s.fd = atomic_files::StageFile(s.target, data, size, mode, forceMode, s.temp);
    if (s.fd < 0) return false;
    staged_.push_back(std::move(s));
    return true;
}

bool FileSetCommit::Commit() {
    using namespace atomic_files;
    if (staged_.empty()) return true;
    if (staged_.size() > 1) {
        // The journal is written whole beside its name and renamed into place:
        // from that rename on the set counts as written.
        std::string text(kJournalHeader);
        for (const Staged& s : staged_)
            text += EscapeJournalField(s.temp) + "\t" + EscapeJournalField(s.target) + "\n";
        text += kJournalEnd;
        std::string temp;
        const int fd = StageFile(journal_, text.data(), text.size(), 0600, true, temp);
        if (fd < 0) {
            Drop();
            return false;
        }
        const bool recorded = ::rename(temp.c_str(), journal_.c_str()) == 0;
        if (!recorded) ::unlink(temp.c_str());
        ::close(fd);
        if (!recorded) {
            Drop();
            return false;
        }
        SyncFolder(FolderOf(journal_));
    }
    bool all = true;
    std::vector<std::string> folders;
    for (Staged& s : staged_) {
        if (::rename(s.temp.c_str(), s.target.c_str()) != 0) all = false;
        ::close(s.fd);
        s.fd = -1;
        const std::string folder = FolderOf(s.target);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    for (const std::string& folder : folders)
        SyncFolder(folder);
    const bool single = staged_.size() == 1;
    staged_.clear();
    if (single) return all;
    // A rename that failed now is tried again by the next recovery.
    if (all) {
        ::unlink(journal_.c_str());
        SyncFolder(FolderOf(journal_));
    }
    return true;
}

bool RecoverFileSet(const std::wstring& journal) {
    using namespace atomic_files;
    const std::string path = PathToNative(journal);
    std::string text;
    if (!ReadWhole(path, text)) return false;
    // Only a whole journal is ever in place; anything else is not ours to act on.
    if (text.compare(0, kJournalHeader.size(), kJournalHeader) == 0 && text.size() >= kJournalEnd.size() &&
        text.compare(text.size() - kJournalEnd.size(), kJournalEnd.size(), kJournalEnd) == 0) {
        std::string_view rest(text);
        rest.remove_prefix(kJournalHeader.size());
        rest.remove_suffix(kJournalEnd.size());
        std::vector<std::string> folders;
        while (!rest.empty()) {
            const size_t nl = rest.find('\n');
            const std::string_view line = rest.substr(0, nl);
            rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
            const size_t tab = line.find('\t');
            if (tab == std::string_view::npos) continue;
            const std::string temp = UnescapeJournalField(line.substr(0, tab));
            const std::string target = UnescapeJournalField(line.substr(tab + 1));
            // A temporary file of ours, beside its target.
            if (!IsTemporaryName(NameOf(temp)) || FolderOf(temp) != FolderOf(target)) continue;
            if (::rename(temp.c_str(), target.c_str()) == 0) folders.push_back(FolderOf(target));
        }
        for (const std::string& folder : folders)
            SyncFolder(folder);
    }
    ::unlink(path.c_str());
    SyncFolder(FolderOf(path));
    return true;
}

} // namespace vek
