/*
 * Answers Win32 folder queries from POSIX sources: the environment, the password database, the
 * user-dirs.dirs file and /proc/self/exe. Paths are worked out as native byte strings and become
 * wide strings at the public functions. Files addressed relative to the program, or by a path
 * below its folder, are looked up first in a per-user mirror folder and written only there.
 * Temporary paths come from one private folder per process, created at the first request, shared
 * through a mutex-guarded record and deleted at exit. A locked descriptor on that folder lets
 * other processes tell a live one from a leftover.
 */
#include "platform/core/Folders.h"

#include "platform/core/AtomicFiles.h"
#include "platform/core/Files.h"
#include "platform/core/Time.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vek {
namespace {

// An unset, empty or relative HOME falls back to the password entry of the effective user, then to
// "/". The entry's strings live in the local buffer, so pw_dir must be copied into the returned
// string before the buffer goes.
std::string HomeNative() {
    const char* home = getenv("HOME");
    if (home && home[0] == '/') return home;
    struct passwd pw, *result = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

std::string XdgBase(const char* variable, const char* fallback) {
    const char* value = getenv(variable);
    if (value && value[0] == '/') return value; // relative values are invalid and ignored
    return HomeNative() + fallback;
}

// Strips repeated slashes but keeps a lone "/", so "/a//" gives "/a" and the root stays a valid
// path. An empty string stays empty.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A folder from user-dirs.dirs ("XDG_DOCUMENTS_DIR="$HOME/Documents"").
std::string UserDir(const char* key, const char* fallback, bool defaultLocation) {
    const std::string home = HomeNative();
    // The default location skips the user's settings and goes straight to the fallback name below
    // the home folder.
    if (!defaultLocation) {
        std::ifstream in(XdgBase("XDG_CONFIG_HOME", "/.config") + "/user-dirs.dirs");
        std::string line;
        const std::string prefix = std::string(key) + "=\"";
        while (std::getline(in, line)) {
            size_t start = line.find_first_not_of(" \t");
            // The prefix includes the equals sign and opening quote, so a longer key that merely
            // starts the same does not match; neither do comment lines.
            if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) continue;
            std::string value;
            bool closed = false;
            for (size_t i = start + prefix.size(); i < line.size(); ++i) {
                char c = line[i];
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value.
                if (c == '\\' && i + 1 < line.size()) {
                    value.push_back(line[++i]);
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value.push_back(c);
                }
            }
            // A line without its closing quote is dropped, and the search goes on to later lines.
            if (!closed) continue;
            // Only a whole $HOME is replaced: with home "/home/u", "$HOME/Music" becomes
            // "/home/u/Music", while "$HOMEX/Music" stays as it is and then fails the absolute
            // path test below.
            if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
                value = home + value.substr(5);
            }
            if (!value.empty() && value[0] == '/') return WithoutTrailingSlash(value);
        }
    }
    return WithoutTrailingSlash(home) + "/" + fallback;
}

// Makes a folder and its parents with the given mode; true when it is a folder.
bool MakeFolders(const std::string& path, mode_t mode) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // Starting at 1 skips the root. For "/a/b" the loop makes "/a" at the second slash and "/a/b"
    // when pos reaches the end.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        // EEXIST is expected for parents and when another process makes the same folder first. It
        // also covers a plain file of that name, which is why the final stat decides the result.
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
            SetLastError(Win32ErrorFromErrno(errno));
            return false;
        }
    }
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The record for this process's temporary folder; lock guards the other fields. An owner that
// differs from getpid() means the record was inherited through fork and describes the parent's
// folder.
struct TempFolder {
    std::mutex lock;
    std::string path; // with a trailing '/'
    pid_t owner = 0;
    // The folder itself, locked (flock) for as long as the process lives: a
    // folder nobody holds belongs to a process that ended.
    int held = -1;
};

// Allocated once and never freed, so the mutex and path still exist when the exit handler runs,
// whatever the order of static destruction.
TempFolder& Temp() {
    static auto* temp = new TempFolder;
    return *temp;
}

// Returning 0 even when remove fails keeps nftw walking, so one stubborn entry does not stop the
// rest from being deleted.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

void RemoveTempFolder() {
    TempFolder& t = Temp();
    std::lock_guard<std::mutex> guard(t.lock);
    // A forked child that exits without exec must not take its parent's folder.
    if (t.path.empty() || t.owner != getpid()) return;
    // FTW_DEPTH visits contents before their folder, which must be empty to be removed. FTW_PHYS
    // removes symbolic links themselves instead of following them, and FTW_MOUNT stays on this
    // file system. The hold is closed only afterwards, so a sweep by another process finds the
    // folder locked while it is being deleted.
    nftw(t.path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    t.path.clear();
    if (t.held >= 0) close(t.held);
    t.held = -1;
}

// Where the private folders are made: $TMPDIR when it is a folder, else /tmp.
std::string TempBase() {
    if (const char* dir = getenv("TMPDIR"); dir && dir[0] == '/') {
        struct stat st;
        if (stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return WithoutTrailingSlash(dir);
    }
    return "/tmp";
}

// "vek-" and the six characters mkdtemp puts in.
bool IsPrivateTempName(const char* name) {
    if (std::strncmp(name, "vek-", 4) != 0 || std::strlen(name) != 10) return false;
    for (const char* c = name + 4; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))) return false;
    return true;
}

// Copies a result into a caller's buffer with the Win32 size rules: the length
// without the terminator when it fits, else the size needed with it.
template <class Char> DWORD CopyOut(const std::basic_string<Char>& text, DWORD bufferLength, Char* buffer) {
    // The terminator needs room too: for text of 4 characters, a buffer of 4 gets nothing and the
    // result is 5, while a buffer of 5 is filled and the result is 4. A null buffer is a size
    // query.
    if (!buffer || bufferLength <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

// The part of a path below the program folder, or false for another path.
bool RelativeToProgram(const std::wstring& path, std::wstring& relative) {
    if (path.empty()) return false;
    // A relative path counts as relative to the program folder, not to the current directory.
    if (path[0] != L'/') {
        relative = path;
        return true;
    }
    const std::wstring folder = ProgramFolder();
    // The folder ends in a slash, so with "/opt/app/" the path "/opt/app/x" gives "x" and
    // "/opt/apple/x" does not match. The folder itself is not matched either, as something must
    // follow it.
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0) {
        relative = path.substr(folder.size());
        return true;
    }
    return false;
}

} // namespace

std::wstring ProgramFilePath() {
    static const std::wstring path = [] {
        std::vector<char> buffer(4096);
        for (;;) {
            ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (n < 0) return std::wstring();
            // readlink cuts a long result without an error and adds no terminator. A result that
            // fills the buffer may therefore be cut, so it is read again with twice the room.
            if (static_cast<size_t>(n) < buffer.size())
                return PathFromNative(std::string_view(buffer.data(), n));
            buffer.resize(buffer.size() * 2);
        }
    }();
    return path;
}

// The result ends in a slash, which RelativeToProgram and the functions that append a relative
// name rely on. When the program's path could not be read it is "./".
std::wstring ProgramFolder() {
    std::wstring exe = ProgramFilePath();
    size_t slash = exe.rfind(L'/');
    if (slash == std::wstring::npos) return L"./";
    return exe.substr(0, slash + 1);
}

std::wstring UserConfigFolder() {
    return PathFromNative(WithoutTrailingSlash(XdgBase("XDG_CONFIG_HOME", "/.config")));
}
std::wstring UserDataFolder() {
    return PathFromNative(WithoutTrailingSlash(XdgBase("XDG_DATA_HOME", "/.local/share")));
}
// The trailing slash is part of the contract: callers append relative names directly, and
// GetWindowsDirectoryW removes the last character.
std::wstring UserMirrorFolder() {
    return UserDataFolder() + L"/vek/";
}

void RemovePrivateTempFolder() {
    RemoveTempFolder();
}

// Creates the folder, then takes group and other permissions off the levels below base that
// already existed with wider ones. Base itself is left alone, and a path not below base is only
// created.
bool MakePrivateFolder(const std::wstring& path, const std::wstring& base) {
    const std::string native = WithoutTrailingSlash(PathToNative(path));
    if (native.empty() || !MakeFolders(native, 0700)) return false;
    const std::string top = WithoutTrailingSlash(PathToNative(base));
    if (top.empty() || native.size() <= top.size() || native.compare(0, top.size(), top) != 0 ||
        native[top.size()] != '/')
        return true;
    // With base "/h/.config" and path "/h/.config/vek/a", this visits "/h/.config/vek" and then
    // the full path, where find returns npos and the loop ends.
    for (size_t slash = native.find('/', top.size() + 1);; slash = native.find('/', slash + 1)) {
        const std::string level = slash == std::string::npos ? native : native.substr(0, slash);
        struct stat st;
        // lstat keeps symbolic links out, and folders of other users are skipped. The mask clears
        // only the group and other bits, so 0755 becomes 0700.
        if (lstat(level.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
            (st.st_mode & 077))
            chmod(level.c_str(), st.st_mode & 07700);
        if (slash == std::string::npos) break;
    }
    return true;
}

// The mirror wins over the program folder, so a file written earlier through ProgramFileForWriting
// is the one read back. If it is in neither place, the program folder's path is returned and the
// caller's open reports the error.
std::wstring ProgramFileForReading(const std::wstring& path) {
    std::wstring relative;
    if (!RelativeToProgram(path, relative)) return path;
    std::wstring mirrored = UserMirrorFolder() + relative;
    struct stat st;
    if (stat(PathToNative(mirrored).c_str(), &st) == 0) return mirrored;
    return ProgramFolder() + relative;
}

std::wstring ProgramFileForWriting(const std::wstring& path) {
    std::wstring relative;
    if (!RelativeToProgram(path, relative)) return path;
    std::wstring mirrored = UserMirrorFolder() + relative;
    std::string native = PathToNative(mirrored);
    size_t slash = native.rfind('/');
    // Only the parent folders are made. Nothing is copied from the program folder, so a file not
    // yet mirrored does not exist at the returned path.
    if (slash != std::string::npos && slash > 0) MakeFolders(native.substr(0, slash), 0700);
    return mirrored;
}

bool SpecialFolderPath(int folder, std::wstring& path, bool defaultLocation) {
    std::string native;
    // The flag bits are masked off so that only the folder number selects a case. Common folders
    // share the user's own locations, and defaultLocation matters only to the cases that go
    // through UserDir.
    switch (folder & ~CSIDL_FLAG_MASK) {
    case CSIDL_APPDATA:
    case CSIDL_COMMON_APPDATA:
        native = XdgBase("XDG_CONFIG_HOME", "/.config");
        break;
    case CSIDL_LOCAL_APPDATA:
        native = XdgBase("XDG_DATA_HOME", "/.local/share");
        break;
    case CSIDL_PERSONAL:
    case CSIDL_COMMON_DOCUMENTS:
        native = UserDir("XDG_DOCUMENTS_DIR", "Documents", defaultLocation);
        break;
    case CSIDL_MYPICTURES:
    case CSIDL_COMMON_PICTURES:
        native = UserDir("XDG_PICTURES_DIR", "Pictures", defaultLocation);
        break;
    case CSIDL_MYMUSIC:
    case CSIDL_COMMON_MUSIC:
        native = UserDir("XDG_MUSIC_DIR", "Music", defaultLocation);
        break;
    case CSIDL_MYVIDEO:
    case CSIDL_COMMON_VIDEO:
        native = UserDir("XDG_VIDEOS_DIR", "Videos", defaultLocation);
        break;
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
    case CSIDL_COMMON_DESKTOPDIRECTORY:
        native = UserDir("XDG_DESKTOP_DIR", "Desktop", defaultLocation);
        break;
    case CSIDL_PROFILE:
        native = HomeNative();
        break;
    case CSIDL_WINDOWS:
        native = PathToNative(UserMirrorFolder());
        break;
    case CSIDL_SYSTEM:
        native = PathToNative(ProgramFolder());
        break;
    case CSIDL_PROGRAM_FILES:
    case CSIDL_PROGRAM_FILESX86: {
        // The parent of the program folder: "/opt/app/" gives "/opt", and a program folder
        // directly below the root gives "/".
        native = WithoutTrailingSlash(PathToNative(ProgramFolder()));
        size_t slash = native.rfind('/');
        native = slash == std::string::npos || slash == 0 ? "/" : native.substr(0, slash);
        break;
    }
    default:
        return false;
    }
    path = PathFromNative(WithoutTrailingSlash(native));
    return true;
}

std::wstring PrivateTempFolder() {
    TempFolder& t = Temp();
    std::lock_guard<std::mutex> guard(t.lock);
    // A forked child sees its parent's path here but a different owner, so it goes on to make a
    // folder of its own.
    if (!t.path.empty() && t.owner == getpid()) return PathFromNative(t.path);
    std::string pattern = TempBase() + "/vek-XXXXXX";
    // mkdtemp replaces the six X characters in place and creates the folder with mode 0700, so
    // pattern holds the real name from here on.
    if (!mkdtemp(pattern.data())) {
        SetLastError(Win32ErrorForPath(errno, pattern));
        return std::wstring();
    }
    // A forked child's copy of its parent's hold stays open: the parent's
    // folder is still in use while the child lives.
    t.held = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failing to get the lock is not fatal: the folder is still used, just without the mark that
    // tells other processes it is in use.
    if (t.held >= 0 && flock(t.held, LOCK_EX | LOCK_NB) != 0) {
        close(t.held);
        t.held = -1;
    }
    // Guarded by the same mutex. Later folders made by this process need no second handler, since
    // it reads the current record.
    static bool registered = false;
    if (!registered) {
        atexit(RemoveTempFolder);
        registered = true;
    }
    t.path = pattern + "/";
    t.owner = getpid();
    return PathFromNative(t.path);
}

int RemoveAbandonedPrivateTempFolders(std::chrono::seconds minimumAge) {
    const std::string base = TempBase();
    std::string own;
    {
        TempFolder& t = Temp();
        std::lock_guard<std::mutex> guard(t.lock);
        // The name is copied so that the mutex is not held during the sweep. It is needed because
        // this process's own folder may have no lock, in which case the lock test below would not
        // spare it.
        if (t.owner == getpid()) own = WithoutTrailingSlash(t.path);
    }
    DIR* dir = opendir(base.c_str());
    if (!dir) return 0;
    int removed = 0;
    const time_t now = time(nullptr);
    while (const dirent* e = readdir(dir)) {
        if (!IsPrivateTempName(e->d_name)) continue;
        const std::string path = base + "/" + e->d_name;
        if (path == own) continue;
        // O_NOFOLLOW refuses a symbolic link of a matching name. The checks and the lock then both
        // apply to the folder opened here.
        const int fd = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // Only this user's private folders, and none so new that its maker
        // may not have taken its hold yet.
        const bool candidate = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
                               (st.st_mode & 077) == 0 && now - st.st_mtime >= minimumAge.count();
        // Held: its process still runs.
        if (candidate && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
            ++removed;
        }
        close(fd);
    }
    closedir(dir);
    return removed;
}

} // namespace vek

using vek::PathFromNative;
using vek::PathToNative;

HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path) {
    if (!path) return E_INVALIDARG;
    // Leaves an empty string in the caller's buffer on every failure after this point.
    path[0] = 0;
    std::wstring found;
    if (!vek::SpecialFolderPath(folder, found, flags == SHGFP_TYPE_DEFAULT)) return E_INVALIDARG;
    // MAX_PATH includes the terminator, so the longest path that fits has MAX_PATH - 1 characters.
    if (found.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    const std::string native = PathToNative(found);
    struct stat st;
    if (stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (folder & CSIDL_FLAG_CREATE) {
            // The XDG base folders are private; the user's media folders are not.
            const int kind = folder & ~CSIDL_FLAG_MASK;
            const bool privateFolder = kind == CSIDL_APPDATA || kind == CSIDL_COMMON_APPDATA ||
                                       kind == CSIDL_LOCAL_APPDATA || kind == CSIDL_WINDOWS;
            // The mode also applies to missing parents, and the umask reduces it further.
            if (!vek::MakeFolders(native, privateFolder ? 0700 : 0777))
                return HRESULT_FROM_WIN32(GetLastError());
        } else if (!(folder & CSIDL_FLAG_DONT_VERIFY)) {
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
    }
    std::wmemcpy(path, found.c_str(), found.size() + 1);
    return S_OK;
}

BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int folder, BOOL create) {
    return SHGetFolderPathW(owner, folder | (create ? CSIDL_FLAG_CREATE : 0), nullptr, SHGFP_TYPE_CURRENT,
                            path) == S_OK;
}

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
    std::wstring folder = vek::PrivateTempFolder();
    if (folder.empty()) return 0;
    return vek::CopyOut(folder, bufferLength, buffer);
}

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
    std::wstring folder = vek::PrivateTempFolder();
    if (folder.empty()) return 0;
    // The size is counted in native bytes here, so it can differ from the one GetTempPathW reports
    // for the same folder.
    return vek::CopyOut(PathToNative(folder), bufferLength, buffer);
}

namespace {

// Builds the name and, for unique 0, creates the file; the number used or 0.
UINT MakeTempFileName(const std::wstring& pathName, const std::wstring& prefix, UINT unique,
                      std::wstring& name) {
    const std::string folder = PathToNative(pathName);
    struct stat st;
    if (pathName.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    std::wstring base = pathName;
    if (base.back() != L'/') base += L'/';
    // At most three characters of the prefix are used. Prefix "abcd" with number 0x1F in "/tmp/x"
    // gives "/tmp/x/abc1F.tmp".
    base += prefix.substr(0, 3);
    auto nameFor = [&](UINT number) {
        wchar_t hex[16];
        swprintf(hex, 16, L"%X", number);
        return base + hex + L".tmp";
    };
    // A number given by the caller is cut to its low 16 bits and only named: no file is created
    // and an existing one is not looked for.
    if (unique != 0) {
        unique &= 0xFFFF;
        name = nameFor(unique);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        return unique;
    }
    // 0xFFFF gives the longest possible name, so one test covers all the candidates tried below.
    if (nameFor(0xFFFF).size() >= MAX_PATH) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    const UINT start = GetTickCount() & 0xFFFF;
    for (UINT i = 0; i < 0xFFFF; ++i) {
        // The range is 1 to 0xFFFF, each tried once: a start of 0xFFFE gives 0xFFFF first, then
        // wraps to 1.
        UINT number = (start + i) % 0xFFFF + 1; // never 0
        std::wstring candidate = nameFor(number);
        // O_EXCL makes the existence test and the creation one step, so two processes cannot both
        // get the same name. The empty file stays behind to reserve it.
        int fd = open(PathToNative(candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            name = candidate;
            return number;
        }
        // Only a taken name is worth another try; other errors, such as a missing write
        // permission, would repeat for every number.
        if (errno != EEXIST) {
            SetLastError(vek::Win32ErrorFromErrno(errno));
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

} // namespace

UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
    if (!pathName || !tempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring name;
    UINT result = MakeTempFileName(pathName, prefix ? prefix : L"", unique, name);
    if (result) std::wmemcpy(tempFileName, name.c_str(), name.size() + 1);
    return result;
}

UINT GetTempFileNameA(LPCSTR pathName, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
    if (!pathName || !tempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring name;
    UINT result =
        MakeTempFileName(PathFromNative(pathName), PathFromNative(prefix ? prefix : ""), unique, name);
    if (result) {
        std::string native = PathToNative(name);
        if (native.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        std::memcpy(tempFileName, native.c_str(), native.size() + 1);
    }
    return result;
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
    std::vector<char> cwd(4096);
    // ERANGE means the buffer was too small, so it doubles until the path fits; other errors end
    // the call.
    while (!getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE) {
            SetLastError(vek::Win32ErrorFromErrno(errno));
            return 0;
        }
        cwd.resize(cwd.size() * 2);
    }
    return vek::CopyOut(PathFromNative(cwd.data()), bufferLength, buffer);
}

BOOL SetCurrentDirectoryW(LPCWSTR pathName) {
    if (!pathName || !*pathName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string path = PathToNative(pathName);
    if (chdir(path.c_str()) != 0) {
        // ENOTDIR is singled out so that a path naming a file reports ERROR_DIRECTORY.
        SetLastError(errno == ENOTDIR ? ERROR_DIRECTORY : vek::Win32ErrorForPath(errno, path));
        return FALSE;
    }
    return TRUE;
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
    std::wstring folder = vek::UserMirrorFolder();
    // Drops the trailing slash that UserMirrorFolder adds. The folder is the one CSIDL_WINDOWS
    // names, made here so that callers can write into it at once.
    folder.pop_back();
    vek::MakeFolders(PathToNative(folder), 0700);
    return vek::CopyOut(folder, size, buffer);
}
