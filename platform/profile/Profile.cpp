/*
 * Answers INI queries and edits through Windows-style entry points; the narrow ones convert their
 * arguments and share the wide logic. A query resolves the file name, gets the parsed document
 * from a small cache or from disk, copies the answer out under the process mutex and formats it
 * into the caller's buffer afterwards. An edit bypasses the cached copy, re-reads the file while
 * holding a lock on its folder, changes a private copy of the document and swaps a new file into
 * place. The helpers that touch the cache take no lock themselves, so their callers must already
 * hold the mutex.
 */
#include "platform/profile/Profile.h"

#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/profile/IniDocument.h"
#include "platform/text/TextConv.h"

#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

using vek::profile::IniDocument;

namespace {

constexpr size_t kMaxFileSize = size_t(64) << 20; // INI files are small; anything bigger is not one
constexpr size_t kCacheSize = 8;

// The mutex lives on the heap and is not destroyed, so a call made while static objects are being
// torn down still finds it. It is not recursive: code running under it must not call the exported
// functions.
std::mutex& ProfileMutex() {
    static auto* m = new std::mutex;
    return *m;
}

// Identifies one state of one file. Replacing a file by rename gives another inode, while an edit
// in place shows in the size or times; ctime also moves when a program sets mtime back to an old
// value.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    bool operator==(const Stamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

Stamp StampOf(const struct stat& st) {
    return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The document is shared and const, so a reader can go on using it after its entry has been
// evicted. The code page belongs to the match because the same bytes can decode to different text
// under another one.
struct CacheEntry {
    std::string path;
    Stamp stamp;
    UINT codePage;
    std::shared_ptr<const IniDocument> doc;
};

// Newest stored entry first. A cache hit does not move its entry, so eviction follows the order of
// storing, not of use. Callers hold ProfileMutex.
std::list<CacheEntry>& Cache() {
    static auto* c = new std::list<CacheEntry>;
    return *c;
}

// Drops the path's old entry before adding the new one, which keeps at most one entry per path.
// With eight paths cached, storing a ninth removes the one stored longest ago.
void Remember(const std::string& path, const Stamp& stamp, UINT codePage,
              std::shared_ptr<const IniDocument> doc) {
    auto& cache = Cache();
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->path == path) {
            cache.erase(it);
            break;
        }
    cache.push_front(CacheEntry{path, stamp, codePage, std::move(doc)});
    if (cache.size() > kCacheSize) cache.pop_back();
}

void Forget(const std::string& path) {
    Cache().remove_if([&](const CacheEntry& e) { return e.path == path; });
}

// Where a profile file lives (see Profile.h). False for an empty name.
bool ResolvePath(LPCWSTR fileName, bool forWrite, std::string& path, bool& inMirror) {
    std::wstring name = fileName ? fileName : L"win.ini";
    inMirror = false;
    if (name.empty()) return false;
    if (name.front() == L'/') {
        path = vek::PathToNative(name);
    } else if (name.find(L'/') != std::wstring::npos) {
        // The current folder is put into the path at once: the cache compares paths as text, and
        // the same relative name means another file after a change of folder.
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof(cwd))) return false;
        path = std::string(cwd) + "/" + vek::PathToNative(name);
    } else {
        std::string mirrored = vek::PathToNative(vek::UserMirrorFolder() + name);
        struct stat st {};
        // A write goes to the mirror whether or not the file is there; a read goes there only if
        // the file exists. So "a.ini" is read from the program folder until the first write
        // creates its mirrored copy.
        if (forWrite || stat(mirrored.c_str(), &st) == 0) {
            path = mirrored;
            inMirror = true;
        } else {
            path = vek::PathToNative(vek::ProgramFolder() + name);
        }
    }
    return true;
}

// Missing and Failed are kept apart for writers: a missing file may start as an empty document,
// but doing so after a failed read would overwrite content that was merely unreadable.
enum class Load { Ok, Missing, Failed };

// Fills doc and stamp on Ok and error otherwise. With useCache false the lookup is skipped, but
// the fresh result is still stored in the cache.
Load ReadDocument(const std::string& path, bool useCache, std::shared_ptr<const IniDocument>& doc,
                  Stamp& stamp, DWORD& error) {
    const UINT codePage = GetACP();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = vek::Win32ErrorForPath(errno, path);
        Forget(path);
        return errno == ENOENT || errno == ENOTDIR ? Load::Missing : Load::Failed;
    }
    struct stat st {};
    // Opening a directory for reading succeeds, so the file type has to be checked here. The size
    // test avoids reading a huge file merely to reject it.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxFileSize) {
        error = S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_FILE_TOO_LARGE;
        close(fd);
        return Load::Failed;
    }
    // Taken from the open descriptor, so it describes the very file being read even if the path is
    // replaced meanwhile. It is also taken before the read: a change during the read leaves the
    // entry with the earlier stamp, and a lookup that sees another stamp reads again.
    stamp = StampOf(st);
    if (useCache) {
        for (const CacheEntry& e : Cache())
            if (e.path == path && e.stamp == stamp && e.codePage == codePage) {
                doc = e.doc;
                close(fd);
                return Load::Ok;
            }
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = vek::Win32ErrorFromErrno(errno);
            close(fd);
            return Load::Failed;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
        // Checked again while reading, because the file can grow after fstat reported its size.
        if (bytes.size() > kMaxFileSize) {
            error = ERROR_FILE_TOO_LARGE;
            close(fd);
            return Load::Failed;
        }
    }
    close(fd);
    auto parsed = std::make_shared<IniDocument>(IniDocument::Decode(bytes, codePage));
    Remember(path, stamp, codePage, parsed);
    doc = std::move(parsed);
    return Load::Ok;
}

// Reads the document for a query; a missing or unreadable file reads as empty
// (and sets the last error).
std::shared_ptr<const IniDocument> DocumentForReading(LPCWSTR fileName) {
    // The result is not null: failures give an empty document, so callers can query it directly
    // and get their defaults or empty lists.
    std::string path;
    bool inMirror;
    if (!ResolvePath(fileName, false, path, inMirror)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::make_shared<IniDocument>(GetACP());
    }
    std::shared_ptr<const IniDocument> doc;
    Stamp stamp;
    DWORD error = ERROR_SUCCESS;
    if (ReadDocument(path, true, doc, stamp, error) != Load::Ok) {
        SetLastError(error);
        return std::make_shared<IniDocument>(GetACP());
    }
    return doc;
}

// Twelve hex digits from six random bytes; 0x3f becomes "3f". If the random bytes are not
// available the suffix is twelve zeros, and O_EXCL in ReplaceFile still refuses a name that is
// already taken.
std::string RandomSuffix() {
    unsigned char b[6];
    if (getrandom(b, sizeof(b), 0) != static_cast<ssize_t>(sizeof(b))) std::memset(b, 0, sizeof(b));
    std::string s;
    for (unsigned char c : b) {
        s += "0123456789abcdef"[c >> 4];
        s += "0123456789abcdef"[c & 15];
    }
    return s;
}

// A single write may take just part of the data, so the loop goes on from the count done so far.
// After a failure errno is left for the caller to report.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces the file with the bytes in one step; false with the error set.
bool ReplaceFile(const std::string& path, const std::string& bytes, bool existed, const struct stat& old) {
    // The path must contain a slash. For a file directly under the root the slash is at 0 and the
    // substring would be empty, hence the special case.
    size_t slash = path.rfind('/');
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    // For "/home/u/a.ini" it is "/home/u/.a.ini.tmp-" followed by the process id, a dash and the
    // suffix.
    std::string tmp =
        folder + "/." + path.substr(slash + 1) + ".tmp-" + std::to_string(getpid()) + "-" + RandomSuffix();
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetLastError(vek::Win32ErrorForPath(errno, tmp));
        return false;
    }
    // The mode given to open is reduced by the umask, so the old file's permissions are set
    // explicitly. Without this an edit could change who may read the file.
    if (existed) fchmod(fd, old.st_mode & 07777);
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on a file whose content was not yet written.
    bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
    // Saved now because close and unlink below may overwrite errno. A later step replaces it only
    // when the earlier ones succeeded, so the first failure is the one reported.
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(tmp.c_str());
        SetLastError(vek::Win32ErrorFromErrno(err));
        return false;
    }
    // Syncing the folder makes the rename itself last through a crash. Failure is not reported, as
    // the new content is already in place by then.
    int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

// Creates each leading part in turn: for "/a/b" it makes "/a", then "/a/b". Starting at 1 skips
// the leading slash, and a part that exists already is accepted.
bool MakeFolders(const std::string& folder) {
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Runs an edit on the file's latest content and saves it when it changed.
template <class Edit> BOOL ChangeFile(LPCWSTR fileName, Edit edit) {
    // The process mutex is taken before the folder lock and held to the end, edit included. The
    // edit returns whether it changed the document; false leaves the file alone and still counts
    // as success.
    std::lock_guard lock(ProfileMutex());
    std::string path;
    bool inMirror;
    if (!ResolvePath(fileName, true, path, inMirror)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Write through a symbolic link to the file it names.
    char real[PATH_MAX];
    if (realpath(path.c_str(), real)) path = real;
    // Computed after the link is followed, so the lock, the temporary file and the rename all use
    // the folder of the real file.
    size_t slash = path.rfind('/');
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    if (inMirror) MakeFolders(folder); // the mirror stands in for a folder that always exists
    // Opening the folder serves both as the test that it exists and as the handle to lock. A
    // failure in MakeFolders also surfaces here.
    int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                         : vek::Win32ErrorFromErrno(errno));
        return FALSE;
    }
    // Writers of the same folder take turns, across processes.
    while (flock(dfd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat old {};
    // Looked up after the lock is held, since another process may have created or replaced the
    // file while this one waited.
    bool existed = stat(path.c_str(), &old) == 0;
    if (inMirror && !existed) {
        // The mirror's first write starts from the program folder's file, so the
        // keys shipped there are not hidden behind a file holding only this one.
        const std::string shipped =
            vek::PathToNative(vek::ProgramFolder() + std::wstring(fileName ? fileName : L"win.ini"));
        std::error_code ec;
        // Without a shipped file the copy fails, the error is ignored and the edit starts from an
        // empty document.
        if (std::filesystem::copy_file(shipped, path, ec)) {
            // The copy inherits the shipped file's permissions. If that file is read-only the
            // access check below would refuse the write, so the mode is set first and the status
            // read again for ReplaceFile.
            chmod(path.c_str(), 0600);
            existed = stat(path.c_str(), &old) == 0;
        }
    }
    BOOL result = FALSE;
    std::shared_ptr<const IniDocument> current;
    Stamp stamp;
    DWORD error = ERROR_SUCCESS;
    // Read from disk rather than the cache, so that the edit is applied to what the last writer
    // left.
    Load load = ReadDocument(path, false, current, stamp, error);
    if (load == Load::Failed) {
        SetLastError(error);
    } else if (existed && access(path.c_str(), W_OK) != 0) {
        SetLastError(vek::Win32ErrorFromErrno(errno));
    } else {
        // A copy, because the document just read is also held by the cache and must not change
        // there.
        IniDocument doc = load == Load::Ok ? *current : IniDocument(GetACP());
        if (!edit(doc)) {
            result = TRUE;
        } else if (ReplaceFile(path, doc.Encode(), existed, old)) {
            // Removes the entry that ReadDocument stored above for the old content.
            Forget(path);
            result = TRUE;
        }
    }
    // Closing the folder handle also releases the lock, so it comes after the replacement is
    // complete.
    close(dfd);
    return result;
}

// Names and values with line breaks would split their line.
std::wstring OneLine(LPCWSTR s) {
    // The argument must not be null; callers test for that first. Each break character becomes its
    // own space, so "a\r\nb" turns into "a", two spaces and "b".
    std::wstring out(s);
    for (wchar_t& c : out)
        if (c == L'\r' || c == L'\n') c = L' ';
    return out;
}

// ---- formatting results into the caller's buffer ----

// A list of names, each followed by a zero, the list by another one. What
// does not fit is cut: the last name that fits in part is ended by two zeros
// and nSize - 2 is returned.
template <class Char>
DWORD PutList(const std::vector<std::basic_string<Char>>& items, Char* buffer, DWORD nSize) {
    if (!buffer || nSize == 0) return 0;
    if (nSize == 1) {
        buffer[0] = 0;
        return 0;
    }
    // room is the space left before the very last zero, so pos + room stays nSize - 1. With nSize
    // 8 and the items "ab" and "cdef", "ab" leaves pos 3 and room 4; then "cde" is copied, zeros
    // go to 6 and 7, and 6 is returned.
    size_t room = nSize - 1, pos = 0;
    for (const auto& item : items) {
        // An item that would fill the space exactly also takes this branch: it is copied whole,
        // but nSize - 2 is returned as for a cut list.
        if (item.size() + 1 >= room) {
            size_t take = room - 1;
            std::memcpy(buffer + pos, item.data(), take * sizeof(Char));
            pos += take;
            buffer[pos++] = 0;
            buffer[pos] = 0;
            return nSize - 2;
        }
        std::memcpy(buffer + pos, item.c_str(), (item.size() + 1) * sizeof(Char));
        pos += item.size() + 1;
        room -= item.size() + 1;
    }
    // An empty list gets this single zero only; the section functions add the second one
    // themselves.
    buffer[pos] = 0;
    return static_cast<DWORD>(pos);
}

// One string, cut to nSize - 1 characters.
template <class Char> DWORD PutString(const std::basic_string<Char>& s, Char* buffer, DWORD nSize) {
    if (!buffer || nSize == 0) return 0;
    // Leaves one place for the zero: "hello" with nSize 4 gives "hel" and returns 3.
    size_t n = std::min<size_t>(s.size(), nSize - 1);
    std::memcpy(buffer, s.data(), n * sizeof(Char));
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

// Narrow forms: whole characters only, so that a cut never leaves half of a
// double-byte character.
std::string ToAnsi(const std::wstring& s) {
    return vek::text::WideToCodePage(CP_ACP, s);
}

std::string ToAnsiFitting(const std::wstring& s, size_t maxBytes) {
    std::string out = ToAnsi(s);
    if (out.size() <= maxBytes) return out;
    // Too long as a whole, so it is converted again one character at a time. A two-byte character
    // with one byte left is dropped, and the result may be shorter than maxBytes.
    out.clear();
    for (wchar_t c : s) {
        std::string one = vek::text::WideToCodePage(CP_ACP, std::wstring_view(&c, 1));
        if (out.size() + one.size() > maxBytes) break;
        out += one;
    }
    return out;
}

DWORD PutStringA(const std::wstring& s, LPSTR buffer, DWORD nSize) {
    if (!buffer || nSize == 0) return 0;
    // Already shortened to nSize - 1 bytes, so PutString does not cut again and cannot split a
    // character.
    return PutString(ToAnsiFitting(s, nSize - 1), buffer, nSize);
}

DWORD PutListA(const std::vector<std::wstring>& items, LPSTR buffer, DWORD nSize) {
    if (!buffer || nSize == 0) return 0;
    std::vector<std::string> narrow;
    narrow.reserve(items.size());
    size_t room = nSize - 1;
    for (const std::wstring& item : items) {
        std::string a = ToAnsi(item);
        // The same test as in PutList, so the items gathered so far fit whole. With nSize 1 room
        // is 0 and room - 1 would wrap; that case is left to PutList.
        if (nSize > 1 && a.size() + 1 >= room) {
            // The item that gets cut: whole characters up to the room left.
            std::string cut = ToAnsiFitting(item, room - 1);
            // Writes the whole items and returns where the cut one begins. With nSize 8, "ab" and
            // two double-byte characters, n is 3, one character fills 3 and 4, zeros go to 5 and
            // 6, and 6 is returned.
            DWORD n = PutList(narrow, buffer, nSize);
            size_t pos = n;
            std::memcpy(buffer + pos, cut.data(), cut.size());
            pos += cut.size();
            buffer[pos++] = 0;
            buffer[pos] = 0;
            return nSize - 2;
        }
        room -= a.size() + 1;
        narrow.push_back(std::move(a));
    }
    return PutList(narrow, buffer, nSize);
}

// Null stays distinct from an empty string, because a null section or key asks for a list or a
// deletion.
std::optional<std::wstring> FromAnsi(LPCSTR s) {
    if (!s) return std::nullopt;
    return vek::text::CodePageToWide(CP_ACP, s);
}

// The pointer is valid only while the optional it came from lives, so callers keep the converted
// strings in locals.
LPCWSTR Ptr(const std::optional<std::wstring>& s) {
    return s ? s->c_str() : nullptr;
}

// A lone quote stays, as do quotes that differ at the two ends. One pair is removed, so "'a'" in
// double quotes keeps its single quotes.
std::wstring StripQuotes(const std::wstring& v) {
    if (v.size() >= 2 && (v.front() == L'"' || v.front() == L'\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

std::wstring DefaultText(LPCWSTR def) {
    std::wstring d = def ? def : L"";
    while (!d.empty() && d.back() == L' ')
        d.pop_back();
    return d;
}

// What a query answers: one string or a list.
struct Answer {
    bool isList = false;
    std::wstring text;
    std::vector<std::wstring> items;
};

Answer Query(LPCWSTR app, LPCWSTR key, LPCWSTR def, LPCWSTR fileName) {
    Answer a;
    std::lock_guard lock(ProfileMutex());
    auto doc = DocumentForReading(fileName);
    if (!app) {
        a.isList = true;
        a.items = doc->SectionNames();
        return a;
    }
    // A section that is absent or has no keys answers with the default text instead of an empty
    // list.
    if (!key) {
        a.items = doc->KeyNames(app);
        if (!a.items.empty()) {
            a.isList = true;
            return a;
        }
        a.text = DefaultText(def);
        return a;
    }
    auto value = doc->Value(app, key);
    a.text = value ? StripQuotes(*value) : DefaultText(def);
    return a;
}

// Reads up to the first character that is not a digit of the base: "12abc" gives 12, "0b12" gives
// 1 and "abc" gives 0. "-0x1F" reads 31 and returns 0 - 31 in unsigned arithmetic, 4294967265.
UINT ParseProfileInt(const std::wstring& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == L' ' || s[i] == L'\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) negative = s[i++] == L'-';
    unsigned base = 10;
    if (i + 1 < s.size() && s[i] == L'0') {
        switch (s[i + 1]) {
        case L'x':
        case L'X':
            base = 16;
            i += 2;
            break;
        case L'o':
        case L'O':
            base = 8;
            i += 2;
            break;
        case L'b':
        case L'B':
            base = 2;
            i += 2;
            break;
        default:
            break;
        }
    }
    uint32_t v = 0;
    for (; i < s.size(); ++i) {
        unsigned d;
        wchar_t c = s[i];
        if (c >= L'0' && c <= L'9')
            d = static_cast<unsigned>(c - L'0');
        else if (c >= L'a' && c <= L'f')
            d = static_cast<unsigned>(c - L'a' + 10);
        else if (c >= L'A' && c <= L'F')
            d = static_cast<unsigned>(c - L'A' + 10);
        else
            break;
        if (d >= base) break;
        v = v * base + d; // wraps like the 32-bit original
    }
    return negative ? 0u - v : v;
}

// Keeps exceptions from reaching callers of the exported functions. Whatever was thrown is
// reported as lack of memory, and the given failure value is returned.
template <class F> auto Guard(F&& f, decltype(f()) failure) noexcept -> decltype(f()) {
    try {
        return f();
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return failure;
    }
}

} // namespace

DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                               LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
    return Guard(
        [&]() -> DWORD {
            if (!lpReturnedString) return 0;
            Answer a = Query(lpAppName, lpKeyName, lpDefault, lpFileName);
            return a.isList ? PutList(a.items, lpReturnedString, nSize)
                            : PutString(a.text, lpReturnedString, nSize);
        },
        0);
}

DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize, LPCSTR lpFileName) {
    return Guard(
        [&]() -> DWORD {
            if (!lpReturnedString) return 0;
            auto app = FromAnsi(lpAppName), key = FromAnsi(lpKeyName), def = FromAnsi(lpDefault),
                 file = FromAnsi(lpFileName);
            Answer a = Query(Ptr(app), Ptr(key), Ptr(def), Ptr(file));
            return a.isList ? PutListA(a.items, lpReturnedString, nSize)
                            : PutStringA(a.text, lpReturnedString, nSize);
        },
        0);
}

UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
    return Guard(
        [&]() -> UINT {
            // Tested before Query, where a null name would produce a list instead of a value.
            if (!lpAppName || !lpKeyName) return static_cast<UINT>(nDefault);
            Answer a = Query(lpAppName, lpKeyName, L"", lpFileName);
            // The empty default makes a missing key look like an empty value, and both yield
            // nDefault. Text without a leading number is not empty and reads as 0.
            if (a.text.empty()) return static_cast<UINT>(nDefault);
            return ParseProfileInt(a.text);
        },
        static_cast<UINT>(nDefault));
}

UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
    return Guard(
        [&]() -> UINT {
            auto app = FromAnsi(lpAppName), key = FromAnsi(lpKeyName), file = FromAnsi(lpFileName);
            return GetPrivateProfileIntW(Ptr(app), Ptr(key), nDefault, Ptr(file));
        },
        static_cast<UINT>(nDefault));
}

DWORD GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
    return Guard(
        [&]() -> DWORD {
            if (!lpAppName || !lpReturnedString) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            std::vector<std::wstring> entries;
            {
                std::lock_guard lock(ProfileMutex());
                entries = DocumentForReading(lpFileName)->SectionEntries(lpAppName);
            }
            DWORD n = PutList(entries, lpReturnedString, nSize);
            // PutList wrote one zero for the empty list; the second gives callers the double zero
            // that ends a list.
            if (entries.empty() && nSize >= 2) lpReturnedString[1] = 0;
            // Clears an error set by DocumentForReading, so a missing file looks like an empty
            // section.
            SetLastError(ERROR_SUCCESS);
            return n;
        },
        0);
}

DWORD GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
    return Guard(
        [&]() -> DWORD {
            if (!lpAppName || !lpReturnedString) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            auto app = FromAnsi(lpAppName), file = FromAnsi(lpFileName);
            std::vector<std::wstring> entries;
            {
                std::lock_guard lock(ProfileMutex());
                // app holds a value here, as lpAppName was checked for null above.
                entries = DocumentForReading(Ptr(file))->SectionEntries(*app);
            }
            DWORD n = PutListA(entries, lpReturnedString, nSize);
            if (entries.empty() && nSize >= 2) lpReturnedString[1] = 0;
            SetLastError(ERROR_SUCCESS);
            return n;
        },
        0);
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName) {
    return Guard(
        [&]() -> DWORD {
            if (!lpszReturnBuffer) return 0;
            Answer a = Query(nullptr, nullptr, nullptr, lpFileName);
            return PutList(a.items, lpszReturnBuffer, nSize);
        },
        0);
}

DWORD GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName) {
    return Guard(
        [&]() -> DWORD {
            if (!lpszReturnBuffer) return 0;
            auto file = FromAnsi(lpFileName);
            Answer a = Query(nullptr, nullptr, nullptr, Ptr(file));
            return PutListA(a.items, lpszReturnBuffer, nSize);
        },
        0);
}

BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
    return Guard(
        [&]() -> BOOL {
            if (!lpAppName) {
                // All three null only asks to flush a cache; files are always written at once here.
                if (!lpKeyName && !lpString) return TRUE;
                SetLastError(ERROR_FILE_NOT_FOUND);
                return FALSE;
            }
            std::wstring app = OneLine(lpAppName);
            // A null key is handled before the value is looked at, so the section goes even when a
            // value was passed.
            if (!lpKeyName)
                return ChangeFile(lpFileName, [&](IniDocument& doc) { return doc.DeleteSection(app); });
            std::wstring key = OneLine(lpKeyName);
            if (!lpString)
                return ChangeFile(lpFileName, [&](IniDocument& doc) { return doc.DeleteKey(app, key); });
            std::wstring value = OneLine(lpString);
            return ChangeFile(lpFileName, [&](IniDocument& doc) { return doc.SetValue(app, key, value); });
        },
        FALSE);
}

BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) {
    return Guard(
        [&]() -> BOOL {
            auto app = FromAnsi(lpAppName), key = FromAnsi(lpKeyName), value = FromAnsi(lpString),
                 file = FromAnsi(lpFileName);
            return WritePrivateProfileStringW(Ptr(app), Ptr(key), Ptr(value), Ptr(file));
        },
        FALSE);
}

BOOL ReplacePrivateProfileA(const std::vector<ProfileEntryA>& entries, LPCSTR lpFileName) {
    return Guard(
        [&]() -> BOOL {
            auto file = FromAnsi(lpFileName);
            // Built before ChangeFile takes its locks, so converting many entries does not hold up
            // other callers.
            IniDocument fresh(GetACP());
            for (const ProfileEntryA& e : entries) {
                auto app = FromAnsi(e.section.c_str()), key = FromAnsi(e.key.c_str()),
                     value = FromAnsi(e.value.c_str());
                fresh.SetValue(OneLine(Ptr(app)), OneLine(Ptr(key)), OneLine(Ptr(value)));
            }
            // Returning true forces the write even if the content is the same. The old file is
            // still read first, so one that cannot be read is not replaced. Moving from fresh is
            // fine because ChangeFile runs the edit at most once.
            return ChangeFile(Ptr(file), [&](IniDocument& doc) {
                doc = std::move(fresh);
                return true;
            });
        },
        FALSE);
}
