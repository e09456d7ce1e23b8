/*
 * Carries out Windows file calls with POSIX ones. A call turns its wide path into UTF-8 bytes,
 * works with stat, open, rename and the like, and on failure stores a Win32 error translated from
 * errno, which must be read before another system call replaces it. Open files are FileObjects
 * behind handles and searches are FindObjects; a call holds a reference to its object while it
 * works, so a close on another thread does not take the descriptor away. Attributes are derived
 * from mode bits and names, not stored.
 */
#include "platform/core/Files.h"
#include "platform/core/NulPaths.h"

#include "platform/core/Time.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vek {
namespace {

struct FileTimes {
    FILETIME creation, access, write;
};

// `dirFd`, `name` and `statFlags` must lead to the same object that `st` describes, since the
// creation time comes from a second query. Where the file system has no birth time the write time
// stands in for it.
FileTimes TimesOf(const struct stat& st, int dirFd, const char* name, int statFlags) {
    FileTimes t;
    t.access = FileTimeFromTimespec(st.st_atim);
    t.write = FileTimeFromTimespec(st.st_mtim);
    t.creation = t.write;
    struct statx sx;
    if (statx(dirFd, name, statFlags | AT_STATX_DONT_SYNC, STATX_BTIME, &sx) == 0 &&
        (sx.stx_mask & STATX_BTIME)) {
        struct timespec ts;
        ts.tv_sec = sx.stx_btime.tv_sec;
        ts.tv_nsec = sx.stx_btime.tv_nsec;
        t.creation = FileTimeFromTimespec(ts);
    }
    return t;
}

// Trailing slashes are dropped first: "/media/.cache/" gives ".cache". For "/" the answer is
// empty, which AttributesOf takes as not hidden.
std::string_view LastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The owner's write bit alone decides READONLY, whoever is asking, and a leading dot decides
// HIDDEN. NORMAL is returned only when no other bit is set: "a.txt" with mode 0644 gives NORMAL,
// ".a" with mode 0444 gives READONLY and HIDDEN together.
DWORD AttributesOf(const struct stat& st, std::string_view name) {
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (!(st.st_mode & S_IWUSR)) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

bool IsReadOnlyFile(const struct stat& st) {
    return !S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR);
}

// Narrow path from a wide argument; false (ERROR_PATH_NOT_FOUND) for null or empty.
bool NativeArg(LPCWSTR path, std::string& out) {
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    out = PathToNative(path);
    return true;
}

void FailErrno(int error, const std::string& path) {
    SetLastError(Win32ErrorForPath(error, path));
}

// Characters outside ASCII use C.UTF-8 whatever locale the process has set, so the user's settings
// do not change which names are equal. The locale object is made once and kept. If it cannot be
// made, characters from 0x80 up are left as they are and compare with case.
wchar_t UpperChar(wchar_t c) {
    if (c < 0x80) return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return utf8 ? static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), utf8)) : c;
}

// Copies the rest of one descriptor into another; 0 or an errno value.
int CopyData(int in, int out) {
    for (;;) {
        // Null offsets make the kernel use and advance both descriptors' own positions. If this
        // call gives up partway, the read and write loop below goes on at the byte reached, with
        // nothing copied twice.
        ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        // These errors mean that the kernel or the file systems cannot do this kind of copy, so
        // plain reads and writes take over. Other errors, such as a full disk, are final.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
            break;
        return errno;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += w;
        }
    }
}

// Copies a regular file's bytes, permissions and times to a new file; 0 or errno.
// `exclusive` fails when the target exists. A partial target is removed.
int CopyRegularFile(const std::string& from, const std::string& to, bool exclusive) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st;
    if (fstat(in, &st) != 0) {
        int e = errno;
        close(in);
        return e;
    }
    // A new file starts with mode 0600, so that others cannot read it before the source's
    // permissions are set. O_EXCL makes the test for an existing target and its creation one step.
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0600);
    if (out < 0) {
        int e = errno;
        close(in);
        return e;
    }
    int error = CopyData(in, out);
    // fchmod is not subject to the umask, so the source's exact bits are asked for. The times come
    // after the data because writing would set a new modification time.
    if (!error) {
        fchmod(out, st.st_mode & 07777);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out, times);
    }
    // Some file systems report a failed write only at close, so its result counts, unless an
    // earlier error is already held.
    if (close(out) != 0 && !error) error = errno;
    close(in);
    if (error) unlink(to.c_str());
    return error;
}

class FindObject : public KernelObject {
public:
    std::mutex lock;
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

struct PatternToken {
    enum Kind { Literal, Star, DosStar, DosQm, DosDot } kind;
    wchar_t c;
};

// Matches a name against a pattern by the DOS wildcard rules. The constructor turns the pattern
// into tokens, looking one character ahead, and Match walks tokens and name together with a table
// of answers. The matcher keeps a view of the name, so the name must outlive it.
class PatternMatcher {
public:
    PatternMatcher(std::wstring_view pattern, std::wstring_view name) : name_(name) {
        if (pattern == L"*.*") pattern = L"*";
        for (size_t i = 0; i < pattern.size(); ++i) {
            wchar_t c = pattern[i];
            wchar_t next = i + 1 < pattern.size() ? pattern[i + 1] : 0;
            if (c == L'?') {
                tokens_.push_back({PatternToken::DosQm, 0});
            } else if (c == L'*') {
                // A star before a dot cannot take the name's last dot. "*.txt" on "a.b.txt": the
                // star takes "a.b" and stops at the dot at index 3, and ".txt" matches the rest.
                tokens_.push_back({next == L'.' ? PatternToken::DosStar : PatternToken::Star, 0});
            } else if (c == L'.' && (next == 0 || next == L'?' || next == L'*')) {
                // A dot at the end of the pattern or before a wildcard also matches the end of the
                // name. So "*." finds "README" and "file.?" finds "file", but "*." does not find
                // "a.txt", because "txt" is left over.
                tokens_.push_back({PatternToken::DosDot, 0});
            } else {
                tokens_.push_back({PatternToken::Literal, UpperChar(c)});
            }
        }
        lastDot_ = name_.rfind(L'.');
        // One cell for each pair of token and name position, both counted with their end; -1 means
        // not yet worked out. Without the table, several stars would make Match try the same pairs
        // over and over, with time growing exponentially. The size must not change while Match
        // runs, as Match holds a reference into it.
        memo_.assign((tokens_.size() + 1) * (name_.size() + 1), -1);
    }

    bool Matches() { return Match(0, 0); }

private:
    bool Match(size_t p, size_t n) {
        if (p == tokens_.size()) return n == name_.size();
        int8_t& memo = memo_[p * (name_.size() + 1) + n];
        if (memo >= 0) return memo != 0;
        const bool end = n == name_.size();
        const PatternToken& t = tokens_[p];
        bool result = false;
        switch (t.kind) {
        case PatternToken::Literal:
            result = !end && UpperChar(name_[n]) == t.c && Match(p + 1, n + 1);
            break;
        case PatternToken::Star:
            result = Match(p + 1, n) || (!end && Match(p, n + 1));
            break;
        case PatternToken::DosStar:
            // anything but the last dot of the name
            result = Match(p + 1, n) || (!end && n != lastDot_ && Match(p, n + 1));
            break;
        case PatternToken::DosQm:
            // A '?' takes one character, but none at the end of the name or before a dot: "a?.txt"
            // matches both "ab.txt" and "a.txt".
            result = (end || name_[n] == L'.') ? Match(p + 1, n) : Match(p + 1, n + 1);
            break;
        case PatternToken::DosDot:
            result = end ? Match(p + 1, n) : (name_[n] == L'.' && Match(p + 1, n + 1));
            break;
        }
        memo = result ? 1 : 0;
        return result;
    }

    std::wstring_view name_;
    std::vector<PatternToken> tokens_;
    size_t lastDot_;
    std::vector<int8_t> memo_;
};

void CopyName(wchar_t (&dest)[MAX_PATH], const std::wstring& name) {
    size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
    std::wmemcpy(dest, name.data(), n);
    dest[n] = 0;
}

void FillFindData(WIN32_FIND_DATAW& data, const struct stat& st, const FileTimes& times,
                  const std::string& name) {
    std::memset(&data, 0, sizeof data);
    data.dwFileAttributes = AttributesOf(st, name);
    data.ftCreationTime = times.creation;
    data.ftLastAccessTime = times.access;
    data.ftLastWriteTime = times.write;
    // The size is split into 32-bit halves: 5 GiB, 5368709120 bytes, becomes high 1 and low
    // 1073741824. A folder keeps the zeros written above.
    if (!S_ISDIR(st.st_mode)) {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
    }
    CopyName(data.cFileName, PathFromNative(name));
}

} // namespace

// ---------------------------------------------------------------------------
// Errors and path text

DWORD Win32ErrorFromErrno(int error) {
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EFBIG:
        return ERROR_FILE_TOO_LARGE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    case EIO:
        return ERROR_IO_DEVICE;
    case ENOMEDIUM:
        return ERROR_NOT_READY;
    case ENXIO:
    case ENODEV:
        return ERROR_FILE_NOT_FOUND;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ESPIPE:
        return ERROR_SEEK_ON_DEVICE;
    case ENOSYS:
    case EOPNOTSUPP:
        return ERROR_NOT_SUPPORTED;
    case EFAULT:
        return ERROR_NOACCESS;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// ENOENT alone does not tell a missing file from a missing folder, so the parent is looked at:
// "/a/b.txt" is reported as file not found when "/a" is a folder and as path not found otherwise.
// A name without a slash has the current folder as its parent. The stat here may change errno, so
// the error comes in as a value.
DWORD Win32ErrorForPath(int error, const std::string& nativePath) {
    if (error != ENOENT) return Win32ErrorFromErrno(error);
    std::string_view p(nativePath);
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    size_t slash = p.rfind('/');
    std::string parent = slash == std::string_view::npos ? "."
                         : slash == 0                    ? "/"
                                                         : std::string(p.substr(0, slash));
    struct stat st;
    return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                 : ERROR_PATH_NOT_FOUND;
}

bool PathHoldsNul(std::wstring_view path) {
    return path.find(L'\0') != std::wstring_view::npos;
}

// Writes the text as UTF-8 and turns characters 0xDC80 to 0xDCFF back into the single raw bytes
// that PathFromNative made them from. Text holding a NUL gives an empty string: C calls would stop
// at the NUL and act on a shorter path, while an empty path names nothing.
std::string PathToNative(std::wstring_view path) {
    if (PathHoldsNul(path)) return std::string();
    std::string out;
    out.reserve(path.size());
    for (wchar_t wc : path) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c >= 0xDC80 && c <= 0xDCFF) {
            out.push_back(static_cast<char>(c - 0xDC00)); // a byte that was not UTF-8
            continue;
        }
        // This must come after the raw-byte range, which lies inside the surrogates. The other
        // surrogates and values past 0x10FFFF have no UTF-8 form and become U+FFFD.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // For 0xE9 the first byte is 0xC0 | 3 = 0xC3 and the second 0x80 | 0x29 = 0xA9. The
            // longer forms split off six bits for each further byte in the same way.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Linux names are bytes and need not be UTF-8. A byte refused here is kept as 0xDC00 plus its
// value, so that PathToNative can give it back: "caf" followed by a lone 0xE9 ends in 0xDCE9,
// which turns into 0xE9 again. Without this such a file could be listed but not opened by the
// listed name.
std::wstring PathFromNative(std::string_view path) {
    std::wstring out;
    out.reserve(path.size());
    const auto* s = reinterpret_cast<const unsigned char*>(path.data());
    const size_t n = path.size();
    for (size_t i = 0; i < n;) {
        unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        size_t len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
        uint32_t c = len == 4 ? (b & 0x07u) : len == 3 ? (b & 0x0Fu) : (b & 0x1Fu);
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (s[i + k] & 0x3Fu);
        }
        // Forms longer than needed and encoded surrogates are refused although their bits decode.
        // ED B2 80 would otherwise become 0xDC80, and PathToNative would return the single byte
        // 0x80 instead of these three.
        if (ok && ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
                   (len == 4 && (c < 0x10000 || c > 0x10FFFF))))
            ok = false;
        if (!ok) {
            out.push_back(static_cast<wchar_t>(0xDC00 + b));
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(c));
        i += len;
    }
    return out;
}

// Orders by upper-cased character value, and puts the shorter first when one name begins with the
// other: "ab" comes before "ABC". Zero means equal without case, not identical, so a sort needs a
// further rule for such names.
int CompareFileNamesNoCase(std::wstring_view a, std::wstring_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        wchar_t ca = UpperChar(a[i]), cb = UpperChar(b[i]);
        if (ca != cb) return static_cast<uint32_t>(ca) < static_cast<uint32_t>(cb) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool MatchFileNamePattern(std::wstring_view pattern, std::wstring_view name) {
    return PatternMatcher(pattern, name).Matches();
}

// WriteFileAtomically: AtomicFiles.cpp.

bool ResolvePathCase(const std::wstring& path, std::wstring& resolved) {
    if (PathHoldsNul(path)) {
        resolved.clear();
        return false;
    }
    // The path is walked from the left, and `current` holds the part already resolved. A component
    // that exists as written is kept, even when another spelling exists too; otherwise its folder
    // is searched. With only "/media/Song.mp3" on disk, "/Media/song.MP3" resolves to it in two
    // such searches.
    const std::string native = PathToNative(path);
    std::string current = !native.empty() && native[0] == '/' ? "/" : "";
    size_t pos = 0;
    bool exists = true;
    while (pos < native.size()) {
        size_t slash = native.find('/', pos);
        if (slash == std::string::npos) slash = native.size();
        std::string component = native.substr(pos, slash - pos);
        pos = slash + 1;
        if (component.empty()) continue;
        if (!current.empty() && current.back() != '/') current.push_back('/');
        struct stat st;
        if (!exists || component == "." || component == ".." ||
            lstat((current + component).c_str(), &st) == 0) {
            current += component;
            continue;
        }
        const std::wstring wanted = PathFromNative(component);
        std::string best;
        if (DIR* dir = opendir(current.empty() ? "." : current.c_str())) {
            while (struct dirent* e = readdir(dir)) {
                std::string_view entry(e->d_name);
                if (entry == "." || entry == "..") continue;
                // When several entries differ only in case, the lowest in byte order is taken, so
                // the answer does not depend on the order in which readdir gives them.
                if (CompareFileNamesNoCase(PathFromNative(entry), wanted) == 0 &&
                    (best.empty() || entry < best))
                    best = entry;
            }
            closedir(dir);
        }
        // After the first missing component the rest is added as written, without more searches.
        // The caller still gets a full path, with false as the answer.
        if (best.empty()) {
            exists = false;
            current += component;
        } else {
            current += best;
        }
    }
    if (native.size() > 1 && native.back() == '/' && current.back() != '/') current.push_back('/');
    resolved = PathFromNative(current);
    return exists;
}

// ---------------------------------------------------------------------------
// File objects

FileObject::FileObject(int fd, bool canRead, bool canWrite, bool canWriteAttributes, std::string nativePath,
                       bool deleteOnClose)
    : fd_(fd), canRead_(canRead), canWrite_(canWrite), canWriteAttributes_(canWriteAttributes),
      stream_(false), path_(std::move(nativePath)), deleteOnClose_(deleteOnClose) {
    // The object owns the descriptor and closes it in its destructor. Pipes, sockets and character
    // devices count as streams, for which ReadFile returns after the first piece of data. If fstat
    // fails the descriptor is treated as a plain file.
    struct stat st;
    if (fstat(fd, &st) == 0) stream_ = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode);
}

FileObject::~FileObject() {
    // The file goes away with the last reference, which a mapping may hold
    // after the handles are closed, as on Windows.
    if (deleteOnClose_) unlink(path_.c_str());
    close(fd_);
}

std::shared_ptr<FileObject> FileFromHandle(HANDLE file) {
    auto object = ReferenceHandleAs<FileObject>(file);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

} // namespace vek

using vek::FileFromHandle;
using vek::PathFromNative;
using vek::PathToNative;

namespace {

// Common work of CreateFileW and CreateFileA: checks the arguments, treats folders on their own,
// then opens with the flags of the wanted disposition and wraps the descriptor in a FileObject.
// The last error is set on success too: ERROR_ALREADY_EXISTS tells a caller of CREATE_ALWAYS or
// OPEN_ALWAYS that the file was there before.
HANDLE OpenFile(const std::string& path, DWORD access, DWORD disposition, DWORD flags) {
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const bool wantRead = access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
    const bool wantWrite = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
    // Append access without general write access. O_APPEND then makes the kernel put each write at
    // the file's end, wherever the file pointer is.
    const bool appendOnly =
        (access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
    const bool writeAttributes = wantWrite || (access & FILE_WRITE_ATTRIBUTES);
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && !wantWrite)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    struct stat st;
    const bool existed = stat(path.c_str(), &st) == 0;
    // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS, and not with a disposition that would
    // empty it. Its handle allows neither reading nor writing of data, so ReadFile and WriteFile
    // refuse it.
    if (existed && S_ISDIR(st.st_mode)) {
        if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || disposition == CREATE_ALWAYS ||
            disposition == TRUNCATE_EXISTING) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        if (disposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            vek::FailErrno(errno, path);
            return INVALID_HANDLE_VALUE;
        }
        HANDLE h = vek::InsertHandle(
            std::make_shared<vek::FileObject>(fd, false, false, writeAttributes, path, false));
        SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return h;
    }
    // The read-only attribute protects a file's contents whoever asks.
    if (existed && vek::IsReadOnlyFile(st) && disposition != CREATE_NEW &&
        (wantWrite || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
        // The mode bits are tested by hand because the kernel lets root write whatever they say.
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    // The open never waits: a FIFO's would wait for its other end for good,
    // where CreateFile on a pipe answers at once. A FIFO opened for reading
    // without a writer reads as empty; one opened for writing without a
    // reader is not found. Reads and writes block as usual afterwards.
    int base = O_CLOEXEC | O_NONBLOCK | (wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY);
    if (appendOnly) base |= O_APPEND;
    if (flags & FILE_FLAG_WRITE_THROUGH) base |= O_DSYNC;
    const mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

    int fd = -1;
    bool found = false; // an existing file was opened
    // CREATE_ALWAYS and OPEN_ALWAYS can take two opens, and another process may make or remove the
    // file between them. `continue` then starts over, and the limit of 16 tries keeps a lasting
    // fight over the name from looping for good.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        switch (disposition) {
        case CREATE_NEW:
            fd = open(path.c_str(), base | O_CREAT | O_EXCL, mode);
            if (fd < 0 && errno == EEXIST) {
                SetLastError(ERROR_FILE_EXISTS);
                return INVALID_HANDLE_VALUE;
            }
            break;
        case CREATE_ALWAYS:
            // Creating with O_EXCL first shows whether the file is new. One open with O_CREAT and
            // O_TRUNC would not tell, and `found` decides the last error.
            fd = open(path.c_str(), base | O_CREAT | O_EXCL, mode);
            if (fd < 0 && errno == EEXIST) {
                fd = open(path.c_str(), base | O_TRUNC);
                found = fd >= 0;
                if (fd < 0 && errno == ENOENT) continue; // removed meanwhile
            }
            break;
        case OPEN_EXISTING:
            fd = open(path.c_str(), base);
            found = fd >= 0;
            // A caller that asks for neither reading nor writing needs no read permission on the
            // file. O_PATH gives a descriptor that serves for stat calls but not for data.
            if (fd < 0 && errno == EACCES && !wantRead && !wantWrite)
                fd = open(path.c_str(), O_PATH | O_CLOEXEC);
            break;
        case OPEN_ALWAYS:
            fd = open(path.c_str(), base);
            found = fd >= 0;
            if (fd < 0 && errno == ENOENT) {
                fd = open(path.c_str(), base | O_CREAT | O_EXCL, mode);
                if (fd < 0 && errno == EEXIST) continue; // made meanwhile
            }
            break;
        case TRUNCATE_EXISTING:
            fd = open(path.c_str(), base | O_TRUNC);
            found = fd >= 0;
            break;
        }
        if (fd < 0) break;
    }
    if (fd < 0) {
        vek::FailErrno(errno, path);
        return INVALID_HANDLE_VALUE;
    }
    struct stat opened;
    if (fstat(fd, &opened) == 0 && S_ISDIR(opened.st_mode)) { // became a folder meanwhile
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // O_NONBLOCK was needed for the open alone. Left on, a read from an empty pipe would fail with
    // EAGAIN instead of waiting.
    if (const int status = fcntl(fd, F_GETFL); status >= 0 && (status & O_NONBLOCK))
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    if (flags & FILE_FLAG_SEQUENTIAL_SCAN) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (flags & FILE_FLAG_RANDOM_ACCESS) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    HANDLE h = vek::InsertHandle(std::make_shared<vek::FileObject>(
        fd, wantRead, wantWrite, writeAttributes, path, (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0));
    SetLastError(found && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                       : ERROR_SUCCESS);
    return h;
}

bool CurrentPosition(int fd, int64_t& position) {
    off_t p = lseek(fd, 0, SEEK_CUR);
    if (p < 0) {
        SetLastError(vek::Win32ErrorFromErrno(errno));
        return false;
    }
    position = p;
    return true;
}

// Moves the file pointer; false with the Win32 error set.
bool MovePointer(int fd, int64_t distance, DWORD method, int64_t& newPosition) {
    int64_t base = 0;
    if (method == FILE_CURRENT) {
        if (!CurrentPosition(fd, base)) return false;
    } else if (method == FILE_END) {
        struct stat st;
        if (fstat(fd, &st) != 0) {
            SetLastError(vek::Win32ErrorFromErrno(errno));
            return false;
        }
        base = st.st_size;
    } else if (method != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // A sum above INT64_MAX would overflow, which is undefined for signed numbers, so it is tested
    // by subtraction first. `base` is not negative, so a negative distance cannot overflow
    // downwards. At position 10 a distance of -11 gives -1 and is refused; a position past the end
    // of the file is allowed.
    if ((distance > 0 && base > INT64_MAX - distance) || base + distance < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return false;
    }
    off_t p = lseek(fd, static_cast<off_t>(base + distance), SEEK_SET);
    if (p < 0) {
        SetLastError(vek::Win32ErrorFromErrno(errno));
        return false;
    }
    newPosition = p;
    return true;
}

bool CheckDataAccess(const vek::FileObject& file, bool write) {
    if (write ? file.CanWrite() : file.CanRead()) return true;
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

} // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    // Sharing is not enforced: POSIX has no mandatory locks to build it from.
    return OpenFile(fileName ? PathToNative(fileName) : std::string(), desiredAccess, creationDisposition,
                    flagsAndAttributes);
}

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    return OpenFile(fileName ? std::string(fileName) : std::string(), desiredAccess, creationDisposition,
                    flagsAndAttributes);
}

// Reads until the count is met, the data ends or an error comes. With `overlapped` the read is
// still finished before the call returns, at the offset given there. An error after some bytes
// returns FALSE, with those bytes counted in `bytesRead`.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
    if (bytesRead) *bytesRead = 0;
    auto object = FileFromHandle(file);
    if (!object || !CheckDataAccess(*object, false)) return FALSE;
    if (bytesToRead && !buffer) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    const int fd = object->Fd();
    auto* out = static_cast<char*>(buffer);
    int64_t offset =
        overlapped
            ? static_cast<int64_t>((static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset)
            : -1;
    DWORD total = 0;
    int error = 0;
    while (total < bytesToRead) {
        ssize_t n = offset >= 0 ? pread(fd, out + total, bytesToRead - total, offset + total)
                                : read(fd, out + total, bytesToRead - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (n == 0) {
            // the writer has gone
            if (object->IsStream() && total == 0 && bytesToRead > 0) error = EPIPE;
            break;
        }
        total += static_cast<DWORD>(n);
        if (object->IsStream()) break; // what has arrived, as Windows returns from a pipe
    }
    if (bytesRead) *bytesRead = total;
    if (overlapped) {
        overlapped->Internal = 0;
        overlapped->InternalHigh = total;
        // pread leaves the file pointer alone, but Windows moves it for a synchronous handle, so
        // it is set to the end of what was read.
        if (!error) lseek(fd, offset + total, SEEK_SET);
    }
    if (error) {
        SetLastError(error == EISDIR ? ERROR_INVALID_FUNCTION : vek::Win32ErrorFromErrno(error));
        return FALSE;
    }
    // A plain read at the end of the file succeeds with 0 bytes; a positioned one fails with
    // ERROR_HANDLE_EOF, and its caller must take that as the end.
    if (overlapped && total == 0 && bytesToRead > 0) { // a positioned read past the end
        SetLastError(ERROR_HANDLE_EOF);
        return FALSE;
    }
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    if (bytesWritten) *bytesWritten = 0;
    auto object = FileFromHandle(file);
    if (!object || !CheckDataAccess(*object, true)) return FALSE;
    if (bytesToWrite && !buffer) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    const int fd = object->Fd();
    const auto* in = static_cast<const char*>(buffer);
    int64_t offset = -1;
    if (overlapped) {
        // Both halves all ones ask to append, so the offset becomes the present size. This is
        // tested before the halves are joined: joined they would give -1, the mark for a write at
        // the file pointer.
        if (overlapped->Offset == 0xFFFFFFFF && overlapped->OffsetHigh == 0xFFFFFFFF) {
            struct stat st;
            offset = fstat(fd, &st) == 0 ? st.st_size : 0; // append
        } else {
            offset = static_cast<int64_t>((static_cast<uint64_t>(overlapped->OffsetHigh) << 32) |
                                          overlapped->Offset);
        }
    }
    DWORD total = 0;
    int error = 0;
    while (total < bytesToWrite) {
        ssize_t n = offset >= 0 ? pwrite(fd, in + total, bytesToWrite - total, offset + total)
                                : write(fd, in + total, bytesToWrite - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        total += static_cast<DWORD>(n);
    }
    if (bytesWritten) *bytesWritten = total;
    if (overlapped) {
        overlapped->Internal = 0;
        overlapped->InternalHigh = total;
        lseek(fd, offset + total, SEEK_SET);
    }
    if (error) {
        SetLastError(vek::Win32ErrorFromErrno(error));
        return FALSE;
    }
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
    auto object = FileFromHandle(file);
    if (!object) return INVALID_SET_FILE_POINTER;
    // With a high part, `distance` is the unsigned lower half: high -1 and distance -10 join to
    // the 64-bit number -10. The cast to uint32_t keeps the sign of the lower half from spreading
    // over the upper one. Without a high part `distance` is a signed number by itself.
    int64_t move =
        distanceHigh
            ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                   static_cast<uint32_t>(distance))
            : static_cast<int64_t>(distance);
    int64_t newPosition = 0;
    if (!distanceHigh) {
        // Without a high part the result must fit in 32 bits; check before moving.
        int64_t current = 0;
        if (!CurrentPosition(object->Fd(), current)) return INVALID_SET_FILE_POINTER;
        if (!MovePointer(object->Fd(), move, moveMethod, newPosition)) return INVALID_SET_FILE_POINTER;
        // The pointer has already moved by now, so the position saved above is put back.
        // 0xFFFFFFFE is the largest answer, because 0xFFFFFFFF is the failure value.
        if (newPosition > 0xFFFFFFFELL) {
            lseek(object->Fd(), current, SEEK_SET);
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_SET_FILE_POINTER;
        }
        return static_cast<DWORD>(newPosition);
    }
    if (!MovePointer(object->Fd(), move, moveMethod, newPosition)) return INVALID_SET_FILE_POINTER;
    *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(newPosition) >> 32);
    const DWORD low = static_cast<DWORD>(newPosition & 0xFFFFFFFF);
    // A position whose low half looks like the failure value is told apart by the error.
    if (low == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
    return low;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD moveMethod) {
    auto object = FileFromHandle(file);
    if (!object) return FALSE;
    int64_t position = 0;
    if (!MovePointer(object->Fd(), distance.QuadPart, moveMethod, position)) return FALSE;
    if (newPosition) newPosition->QuadPart = position;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    auto object = FileFromHandle(file);
    struct stat st;
    if (!object) return INVALID_FILE_SIZE;
    if (fstat(object->Fd(), &st) != 0) {
        SetLastError(vek::Win32ErrorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(size >> 32);
    const DWORD low = static_cast<DWORD>(size & 0xFFFFFFFF);
    // A file of 4294967295 bytes has this low half by right, so the error is cleared to let a
    // caller tell it from a failure.
    if (low == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
    return low;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
    auto object = FileFromHandle(file);
    struct stat st;
    if (!object) return FALSE;
    if (!size) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    if (fstat(object->Fd(), &st) != 0) {
        SetLastError(vek::Win32ErrorFromErrno(errno));
        return FALSE;
    }
    size->QuadPart = st.st_size;
    return TRUE;
}

// Cuts or extends the file to the position of the file pointer, which itself stays; the added part
// of a longer file reads as zeros.
BOOL SetEndOfFile(HANDLE file) {
    auto object = FileFromHandle(file);
    if (!object || !CheckDataAccess(*object, true)) return FALSE;
    int64_t position = 0;
    if (!CurrentPosition(object->Fd(), position)) return FALSE;
    while (ftruncate(object->Fd(), position) != 0) {
        if (errno == EINTR) continue;
        SetLastError(vek::Win32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    auto object = FileFromHandle(file);
    if (!object || !CheckDataAccess(*object, true)) return FALSE;
    if (fsync(object->Fd()) != 0) {
        SetLastError(vek::Win32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
    auto object = FileFromHandle(file);
    struct stat st;
    if (!object) return FALSE;
    if (fstat(object->Fd(), &st) != 0) {
        SetLastError(vek::Win32ErrorFromErrno(errno));
        return FALSE;
    }
    // The empty name with AT_EMPTY_PATH makes statx ask about the open descriptor, so the answer
    // holds even after the file was renamed or deleted.
    vek::FileTimes t = vek::TimesOf(st, object->Fd(), "", AT_EMPTY_PATH);
    if (creation) *creation = t.creation;
    if (lastAccess) *lastAccess = t.access;
    if (lastWrite) *lastWrite = t.write;
    return TRUE;
}

// `creation` changes nothing: Linux has no call that sets a file's birth time. The other two go to
// futimens in its own order, access before modification.
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite) {
    auto object = FileFromHandle(file);
    if (!object) return FALSE;
    if (!object->CanWriteAttributes()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A null pointer or a zero time leaves that time alone; so does all-ones,
    // which on Windows would also stop later updates.
    auto convert = [](const FILETIME* ft) {
        struct timespec ts;
        ts.tv_sec = 0;
        ts.tv_nsec = UTIME_OMIT;
        if (ft && !(ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0) &&
            !(ft->dwLowDateTime == 0xFFFFFFFF && ft->dwHighDateTime == 0xFFFFFFFF))
            ts = vek::TimespecFromFileTime(*ft);
        return ts;
    };
    struct timespec times[2] = {convert(lastAccess), convert(lastWrite)};
    if (futimens(object->Fd(), times) != 0) {
        int error = errno;
        // futimens refuses an O_PATH descriptor, which OpenFile may return for a file that cannot
        // be read. The entry in /proc/self/fd leads to the same file without going by its name,
        // which may have changed.
        if (error == EBADF) { // opened for attributes only
            std::string self = "/proc/self/fd/" + std::to_string(object->Fd());
            if (utimensat(AT_FDCWD, self.c_str(), times, 0) == 0) return TRUE;
            error = errno;
        }
        SetLastError(vek::Win32ErrorFromErrno(error));
        return FALSE;
    }
    return TRUE;
}

namespace {

DWORD AttributesOfPath(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        vek::FailErrno(errno, path);
        return INVALID_FILE_ATTRIBUTES;
    }
    return vek::AttributesOf(st, vek::LastComponent(path));
}

} // namespace

DWORD GetFileAttributesW(LPCWSTR fileName) {
    std::string path;
    if (!vek::NativeArg(fileName, path)) return INVALID_FILE_ATTRIBUTES;
    return AttributesOfPath(path);
}

DWORD GetFileAttributesA(LPCSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOfPath(fileName);
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
    if (level != GetFileExInfoStandard || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path;
    if (!vek::NativeArg(fileName, path)) return FALSE;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        vek::FailErrno(errno, path);
        return FALSE;
    }
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
    vek::FileTimes t = vek::TimesOf(st, AT_FDCWD, path.c_str(), 0);
    data->dwFileAttributes = vek::AttributesOf(st, vek::LastComponent(path));
    data->ftCreationTime = t.creation;
    data->ftLastAccessTime = t.access;
    data->ftLastWriteTime = t.write;
    const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
    return TRUE;
}

// Only READONLY has an effect, as it is kept in the write bits. Other bits, such as HIDDEN, which
// follows from the name, are ignored and the call still succeeds.
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
    std::string path;
    if (!vek::NativeArg(fileName, path)) return FALSE;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        vek::FailErrno(errno, path);
        return FALSE;
    }
    if (S_ISDIR(st.st_mode)) return TRUE; // READONLY means nothing for a folder
    mode_t mode = st.st_mode & 07777;
    // Setting READONLY takes the write bit from everyone, while clearing it gives it back to the
    // owner alone: 0664 becomes 0444 and then 0644. A file already in the wanted state is not
    // touched, so the call then needs no right to change the mode.
    mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH))
                                                           : (mode & S_IWUSR ? mode : mode | S_IWUSR);
    if (wanted != mode && chmod(path.c_str(), wanted) != 0) {
        vek::FailErrno(errno, path);
        return FALSE;
    }
    return TRUE;
}

// Reads the whole folder at once, sorts what matches, returns the first entry and keeps the list
// in a FindObject. Later changes to the folder therefore do not show in a running search.
// Wildcards count in the last component only.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
    if (!findData) {
        SetLastError(ERROR_NOACCESS);
        return INVALID_HANDLE_VALUE;
    }
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::wstring pattern(fileName);
    std::wstring folder;
    size_t slash = pattern.rfind(L'/');
    if (slash != std::wstring::npos) {
        folder = pattern.substr(0, slash + 1);
        pattern.erase(0, slash + 1);
    }
    std::string dirPath = folder.empty() ? "." : PathToNative(folder);
    struct stat st;
    if (stat(dirPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::wstring resolved;
        if (!vek::ResolvePathCase(folder, resolved) || stat(PathToNative(resolved).c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        dirPath = PathToNative(resolved);
    }
    DIR* dir = opendir(dirPath.c_str());
    if (!dir) {
        vek::FailErrno(errno, dirPath);
        return INVALID_HANDLE_VALUE;
    }
    const bool isRoot = dirPath.find_first_not_of('/') == std::string::npos;
    struct Found {
        std::wstring name;
        WIN32_FIND_DATAW data;
    };
    std::vector<Found> found;
    while (struct dirent* e = readdir(dir)) {
        std::string name(e->d_name);
        const bool dots = name == "." || name == "..";
        if (dots && isRoot) continue; // a drive's root lists neither
        std::wstring wide = PathFromNative(name);
        if (!vek::MatchFileNamePattern(pattern, wide)) continue;
        struct stat est;
        int statFlags = 0;
        // This call follows links, so a link to a folder is listed as a folder. An entry that is
        // gone by now fails both calls and is left out.
        if (fstatat(dirfd(dir), name.c_str(), &est, 0) != 0) {
            statFlags = AT_SYMLINK_NOFOLLOW; // a dangling link still lists
            if (fstatat(dirfd(dir), name.c_str(), &est, statFlags) != 0) continue;
        }
        Found f;
        f.name = wide;
        vek::FillFindData(f.data, est, vek::TimesOf(est, dirfd(dir), name.c_str(), statFlags), name);
        found.push_back(std::move(f));
    }
    closedir(dir);
    if (found.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // "." and ".." come first. Names that are equal without case, such as "A" and "a", are then
    // ordered by their characters, so the result does not depend on the order in which readdir
    // gave them.
    auto rank = [](const std::wstring& n) { return n == L"." ? 0 : n == L".." ? 1 : 2; };
    std::sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
        int ra = rank(a.name), rb = rank(b.name);
        if (ra != rb) return ra < rb;
        int c = vek::CompareFileNamesNoCase(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    auto object = std::make_shared<vek::FindObject>();
    for (Found& f : found)
        object->entries.push_back(f.data);
    *findData = object->entries[0];
    object->next = 1;
    return vek::InsertHandle(std::move(object));
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData) {
    auto object = vek::ReferenceHandleAs<vek::FindObject>(find);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!findData) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // Threads sharing a handle each get a different entry. At the end `next` stays where it is, so
    // further calls give ERROR_NO_MORE_FILES again.
    std::lock_guard<std::mutex> guard(object->lock);
    if (object->next >= object->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *findData = object->entries[object->next++];
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    if (!vek::ReferenceHandleAs<vek::FindObject>(find) || !vek::RemoveHandle(find)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL CopyFileW(LPCWSTR existingFile, LPCWSTR newFile, BOOL failIfExists) {
    std::string from, to;
    if (!vek::NativeArg(existingFile, from) || !vek::NativeArg(newFile, to)) return FALSE;
    struct stat src, dst;
    if (stat(from.c_str(), &src) != 0) {
        vek::FailErrno(errno, from);
        return FALSE;
    }
    if (S_ISDIR(src.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (stat(to.c_str(), &dst) == 0) {
        // Device and inode identify a file whatever path leads to it, so a symbolic or hard link
        // to the source is caught as well as the same path.
        if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
            // copying a file onto itself would truncate it
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
        if (failIfExists) {
            SetLastError(ERROR_FILE_EXISTS);
            return FALSE;
        }
        if (S_ISDIR(dst.st_mode) || vek::IsReadOnlyFile(dst)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    // The tests above may be out of date by now. With `failIfExists` the exclusive open still
    // refuses a target made meanwhile, and its EEXIST gives the same ERROR_FILE_EXISTS as above.
    int error = vek::CopyRegularFile(from, to, failIfExists != 0);
    if (error) {
        SetLastError(error == EEXIST ? ERROR_FILE_EXISTS : vek::Win32ErrorForPath(error, to));
        return FALSE;
    }
    return TRUE;
}

namespace {

// Moves across file systems by copying; 0 or an errno value.
int CopyAcross(const std::string& from, const std::string& to, const struct stat& src, bool replace,
               bool flush) {
    if (S_ISLNK(src.st_mode)) {
        std::vector<char> target(static_cast<size_t>(src.st_size) + 1);
        ssize_t n = readlink(from.c_str(), target.data(), target.size());
        if (n < 0) return errno;
        target[static_cast<size_t>(n)] = 0;
        if (replace) unlink(to.c_str());
        if (symlink(target.data(), to.c_str()) != 0) return errno;
    } else if (S_ISREG(src.st_mode)) {
        if (replace) {
            // into a temporary name beside the target, then over it at once
            std::string temp = to + ".vekmove-XXXXXX";
            // mkostemp writes the name it chose into `temp` and creates the file, which reserves
            // the name. CopyRegularFile then opens it again and truncates it. The name lies in the
            // target's folder, so that the later rename stays within one folder.
            int fd = mkostemp(temp.data(), O_CLOEXEC);
            if (fd < 0) return errno;
            close(fd);
            int error = vek::CopyRegularFile(from, temp, false);
            // Flushed before the rename; otherwise a power cut could leave the target's name on a
            // file whose data never reached the disk.
            if (!error && flush) {
                int f = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
                if (f >= 0) {
                    fsync(f);
                    close(f);
                }
            }
            if (!error && rename(temp.c_str(), to.c_str()) != 0) error = errno;
            if (error) {
                unlink(temp.c_str());
                return error;
            }
        } else {
            int error = vek::CopyRegularFile(from, to, true);
            if (error) return error;
        }
    } else {
        return EACCES;
    }
    if (unlink(from.c_str()) != 0) {
        int error = errno;
        unlink(to.c_str()); // the move did not happen: keep one copy only
        return error;
    }
    return 0;
}

} // namespace

// Tries a rename first, which is one step and leaves the data where it is; copying comes in only
// when the kernel reports two different file systems. The source is looked at with lstat, so a
// link is moved itself and not what it points to.
BOOL MoveFileExW(LPCWSTR existingFile, LPCWSTR newFile, DWORD flags) {
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!newFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string from, to;
    if (!vek::NativeArg(existingFile, from) || !vek::NativeArg(newFile, to)) return FALSE;
    const bool replace = flags & MOVEFILE_REPLACE_EXISTING;
    struct stat src, dst;
    if (lstat(from.c_str(), &src) != 0) {
        vek::FailErrno(errno, from);
        return FALSE;
    }
    const bool sameEntry = from == to;
    if (!sameEntry && lstat(to.c_str(), &dst) == 0) {
        if (!replace) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        // Windows replaces files only, and never a read-only one.
        if (S_ISDIR(src.st_mode) || S_ISDIR(dst.st_mode) || vek::IsReadOnlyFile(dst)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    // RENAME_NOREPLACE lets the kernel refuse an existing target in the same step as the rename,
    // so a file made after the lstat above is not overwritten.
    int result = replace ? rename(from.c_str(), to.c_str())
                         : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result != 0 && !replace && errno == EINVAL)
        result = rename(from.c_str(), to.c_str()); // no such flag here
    if (result == 0) return TRUE;
    int error = errno;
    if (error == EXDEV) {
        // CopyAcross moves single entries and no folder trees, so a folder fails here even with
        // MOVEFILE_COPY_ALLOWED.
        if (S_ISDIR(src.st_mode) || !(flags & MOVEFILE_COPY_ALLOWED)) {
            SetLastError(ERROR_NOT_SAME_DEVICE);
            return FALSE;
        }
        error = CopyAcross(from, to, src, replace, flags & MOVEFILE_WRITE_THROUGH);
        if (!error) return TRUE;
    }
    if (error == EEXIST) {
        SetLastError(ERROR_ALREADY_EXISTS);
    } else if (error == ENOENT) {
        // ENOENT does not say which path is missing. If the source is still there the trouble lies
        // with the target, so the error is worked out for `to`.
        vek::FailErrno(error, lstat(from.c_str(), &src) == 0 ? to : from);
    } else {
        SetLastError(vek::Win32ErrorFromErrno(error));
    }
    return FALSE;
}

BOOL MoveFileW(LPCWSTR existingFile, LPCWSTR newFile) {
    return MoveFileExW(existingFile, newFile, MOVEFILE_COPY_ALLOWED);
}

BOOL DeleteFileW(LPCWSTR fileName) {
    std::string path;
    if (!vek::NativeArg(fileName, path)) return FALSE;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        vek::FailErrno(errno, path);
        return FALSE;
    }
    // unlink asks for write permission on the folder, not on the file, so a read-only file would
    // be deleted without this test. lstat above looks at a link itself: the link is deleted and
    // its target stays.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && vek::IsReadOnlyFile(st))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(path.c_str()) != 0) {
        vek::FailErrno(errno, path);
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security) {
    std::string path;
    if (!vek::NativeArg(pathName, path)) return FALSE;
    if (mkdir(path.c_str(), 0777) != 0) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : vek::Win32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
    std::string path;
    if (!vek::NativeArg(pathName, path)) return FALSE;
    if (rmdir(path.c_str()) != 0) {
        int error = errno;
        SetLastError(error == ENOTEMPTY || error == EEXIST ? ERROR_DIR_NOT_EMPTY
                     : error == ENOTDIR                    ? ERROR_DIRECTORY
                                                           : vek::Win32ErrorForPath(error, path));
        return FALSE;
    }
    return TRUE;
}

// Returns the error code itself, 0 for success. A folder that is there already gives
// ERROR_ALREADY_EXISTS, so a caller that just needs the folder must accept that too. Folders made
// before a failure stay.
int SHCreateDirectoryExW(HWND window, LPCWSTR pathName, const SECURITY_ATTRIBUTES* security) {
    if (!pathName || pathName[0] != L'/') {
        SetLastError(ERROR_BAD_PATHNAME);
        return ERROR_BAD_PATHNAME;
    }
    const std::string path = PathToNative(pathName);
    auto fail = [](DWORD error) {
        SetLastError(error);
        return static_cast<int>(error);
    };
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return fail(S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS);
    // For "/a/b" the loop makes "/a" with the slash at 2 and "/a/b" with the end at 4. Starting at
    // 1 skips the root, and empty parts from doubled slashes are passed over.
    size_t pos = 1;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        if (slash > pos) {
            std::string part = path.substr(0, slash);
            if (mkdir(part.c_str(), 0777) != 0) {
                int error = errno;
                if (error != EEXIST)
                    return fail(error == ENOENT ? ERROR_PATH_NOT_FOUND : vek::Win32ErrorFromErrno(error));
                // EEXIST is normal for the parents. The stat makes sure that a folder and not a
                // file is in the way, and so also accepts a folder that another process has just
                // made.
                if (stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(ERROR_PATH_NOT_FOUND);
            }
        }
        pos = slash + 1;
    }
    SetLastError(ERROR_SUCCESS);
    return ERROR_SUCCESS;
}

BOOL PathFileExistsW(LPCWSTR path) {
    std::string native;
    if (!vek::NativeArg(path, native)) return FALSE;
    struct stat st;
    if (stat(native.c_str(), &st) != 0) {
        vek::FailErrno(errno, native);
        return FALSE;
    }
    return TRUE;
}

// Works on the text alone, apart from asking for the current folder: the path need not exist and
// links are not followed, so ".." takes away the part written before it even when that part is a
// link. "/a/./b/../c" gives "/a/c".
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
    if (filePart) *filePart = nullptr;
    if (!fileName || !*fileName) {
        SetLastError(fileName ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring input(fileName);
    if (input[0] != L'/') {
        std::vector<char> cwd(4096);
        while (!getcwd(cwd.data(), cwd.size())) {
            if (errno != ERANGE) {
                SetLastError(vek::Win32ErrorFromErrno(errno));
                return 0;
            }
            cwd.resize(cwd.size() * 2);
        }
        input = PathFromNative(cwd.data()) + L"/" + input;
    }
    std::vector<std::wstring> parts;
    size_t pos = 0;
    while (pos <= input.size()) {
        size_t slash = input.find(L'/', pos);
        if (slash == std::wstring::npos) slash = input.size();
        std::wstring part = input.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty() || part == L".") continue;
        if (part == L"..") {
            // At the root there is nothing to take away and ".." is dropped: "/../a" gives "/a".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    std::wstring full;
    for (const auto& p : parts)
        full += L"/" + p;
    // Input ending in "/", "/." or "/.." keeps a slash at the end: "/a/b/.." gives "/a/".
    // `filePart` stays null for such a result, since no name follows the last slash.
    const bool trailing = input.back() == L'/' ||
                          (input.size() >= 2 && input.compare(input.size() - 2, 2, L"/.") == 0) ||
                          (input.size() >= 3 && input.compare(input.size() - 3, 3, L"/..") == 0);
    if (full.empty() || trailing) full += L"/";
    // "/a/c" has 4 characters: a buffer of 5 is filled and 4 returned, while a buffer of 4 is left
    // alone and 5 returned.
    if (!buffer || bufferLength <= full.size()) return static_cast<DWORD>(full.size() + 1);
    std::wmemcpy(buffer, full.c_str(), full.size() + 1);
    if (filePart && full.back() != L'/') *filePart = buffer + full.rfind(L'/') + 1;
    return static_cast<DWORD>(full.size());
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, ULARGE_INTEGER* freeBytesAvailable,
                         ULARGE_INTEGER* totalBytes, ULARGE_INTEGER* totalFreeBytes) {
    std::string path = directoryName && *directoryName ? PathToNative(directoryName) : ".";
    struct statvfs vfs;
    if (statvfs(path.c_str(), &vfs) != 0) {
        vek::FailErrno(errno, path);
        return FALSE;
    }
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // f_bavail leaves out the blocks reserved for root and f_bfree includes them, so the space
    // available can be smaller than the space free.
    if (freeBytesAvailable) freeBytesAvailable->QuadPart = static_cast<uint64_t>(vfs.f_bavail) * unit;
    if (totalBytes) totalBytes->QuadPart = static_cast<uint64_t>(vfs.f_blocks) * unit;
    if (totalFreeBytes) totalFreeBytes->QuadPart = static_cast<uint64_t>(vfs.f_bfree) * unit;
    return TRUE;
}
