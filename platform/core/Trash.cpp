/*
 * Moves a file or folder into a freedesktop.org trash by renaming it, without copying data.
 * MoveToTrash makes the path absolute, refuses the root and whatever overlaps the trash, then
 * picks a trash on the item's own file system and creates its folders. An info file reserves a
 * free name before the item is renamed to it, and is deleted again if the move fails. The helpers
 * that make folders and write leave their reason in errno, which has to be read before another
 * call changes it.
 */
#include "platform/core/Trash.h"

#include "platform/core/Files.h"
#include "platform/core/NulPaths.h"
#include "platform/core/Folders.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vek {
namespace {

struct TrashDir {
    std::string root;     // without a trailing '/'
    std::string pathBase; // what Path= is relative to; empty for absolute paths
};

bool MakeDir(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) return true;
    struct stat st;
    // An existing folder is fine, but lstat does not follow links, so a link to a folder is
    // refused.
    return errno == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The trash folder must be a real folder of this user, not a link planted by another.
bool MakeTrashDirs(const std::string& root) {
    struct stat st;
    if (!MakeDir(root) || lstat(root.c_str(), &st) != 0) return false;
    if (st.st_uid != geteuid()) {
        // lstat succeeded, so errno holds no reason for this refusal; the caller turns this one
        // into a Win32 error.
        errno = EACCES;
        return false;
    }
    return MakeDir(root + "/files") && MakeDir(root + "/info");
}

// "/a/./b/../c" -> "/a/c"; relative paths start from the current directory.
std::string AbsoluteNative(const std::wstring& path) {
    std::vector<wchar_t> buffer(4096);
    DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    // A result as large as the buffer or larger is the size needed, not a length written, so the
    // call is repeated once with more room.
    if (n >= buffer.size()) {
        buffer.resize(n + 1);
        n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    }
    if (n == 0 || n >= buffer.size()) return std::string();
    std::string native = PathToNative(std::wstring(buffer.data(), n));
    // With a trailing slash lstat would follow a link instead of seeing the link itself, and the
    // item's last name component would be empty. The root keeps its only slash.
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    return native;
}

// Compares whole path components: "/a/b/c" is inside "/a/b", but "/a/bc" is not, because the
// character after the prefix must be a slash. A path counts as inside itself.
bool IsInside(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

std::string Parent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The mount point the path lives on.
std::string TopDir(const std::string& path, dev_t device) {
    // Climbs until the parent is on another device: with a volume mounted at "/mnt/usb",
    // "/mnt/usb/x/y" gives "/mnt/usb". An item that is itself a mount point gives its own path.
    std::string top = path;
    while (top != "/") {
        std::string up = Parent(top);
        struct stat st;
        if (lstat(up.c_str(), &st) != 0 || st.st_dev != device) break;
        top = up;
    }
    return top;
}

// Works on bytes, so a space becomes "%20" and a UTF-8 "é" becomes "%C3%A9"; slashes stay as
// separators. The loop variable is unsigned because a negative char would index outside the hex
// table.
std::string PercentEncode(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// "clip.avi" -> "clip.2.avi"; ".hidden" -> ".hidden.2"; "folder" -> "folder.2".
std::string NumberedName(const std::string& name, int number) {
    // Only the last dot counts, so "a.tar.gz" with 2 becomes "a.tar.2.gz".
    size_t dot = name.rfind('.');
    std::string n = std::to_string(number);
    if (dot == std::string::npos || dot == 0) return name + "." + n;
    return name.substr(0, dot) + "." + n + name.substr(dot);
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from what was done; an
        // interrupted call is repeated.
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

} // namespace

std::wstring HomeTrashFolder() {
    return UserDataFolder() + L"/Trash";
}

bool MoveToTrash(const std::wstring& path, std::wstring* trashedAs) {
    if (path.empty()) return Fail(ERROR_INVALID_PARAMETER);
    if (PathHoldsNul(path)) return Fail(ERROR_INVALID_NAME);
    const std::string item = AbsoluteNative(path);
    if (item.empty()) return Fail(ERROR_INVALID_PARAMETER);
    struct stat st;
    if (lstat(item.c_str(), &st) != 0) return Fail(Win32ErrorForPath(errno, item));
    if (item == "/") return Fail(ERROR_ACCESS_DENIED);

    const std::string homeTrash = PathToNative(HomeTrashFolder());
    // Checked both ways: an item within the trash is already trashed, and a folder holding the
    // trash cannot be moved into itself.
    if (IsInside(item, homeTrash) || IsInside(homeTrash, item)) return Fail(ERROR_ACCESS_DENIED);

    TrashDir trash;
    const std::string dataHome = PathToNative(UserDataFolder());
    struct stat home;
    // Creates only the last level of the data folder. If that fails, the home trash is passed over
    // and one on the item's volume is used.
    const bool homeKnown = stat(dataHome.c_str(), &home) == 0 ||
                           (mkdir(dataHome.c_str(), 0700) == 0 && stat(dataHome.c_str(), &home) == 0);
    if (homeKnown && home.st_dev == st.st_dev) {
        trash.root = homeTrash;
    } else {
        // Another file system: its own trash, so that trashing is a rename.
        const std::string top = TopDir(item, st.st_dev);
        const std::string uid = std::to_string(geteuid());
        struct stat shared;
        const std::string sharedTrash = (top == "/" ? "" : top) + "/.Trash";
        // The shared folder must be a real directory with the sticky bit, which keeps users from
        // removing each other's entries. If it does not qualify, or this user's folder in it
        // cannot be made, the per-user folder below is used.
        if (lstat(sharedTrash.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
            (shared.st_mode & S_ISVTX) && MakeTrashDirs(sharedTrash + "/" + uid)) {
            trash.root = sharedTrash + "/" + uid;
        } else {
            trash.root = (top == "/" ? "" : top) + "/.Trash-" + uid;
        }
        trash.pathBase = top;
    }
    // Repeated for the trash just chosen. This also refuses a mount point, whose trash would lie
    // within itself, so the item is longer than pathBase below.
    if (IsInside(item, trash.root) || IsInside(trash.root, item)) return Fail(ERROR_ACCESS_DENIED);
    // Cleared so that a stale value from an earlier call is not reported; EACCES stands in if no
    // reason is set.
    errno = 0;
    if (!MakeTrashDirs(trash.root)) return Fail(Win32ErrorFromErrno(errno ? errno : EACCES));

    std::string recorded = item;
    // Relative to the volume, so the record holds wherever it is mounted: "/mnt/usb/a/b" with base
    // "/mnt/usb" is stored as "a/b".
    if (!trash.pathBase.empty() && trash.pathBase != "/") recorded = item.substr(trash.pathBase.size() + 1);
    char date[32];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string info =
        "[Trash Info]\nPath=" + PercentEncode(recorded) + "\nDeletionDate=" + date + "\n";

    const std::string name = item.substr(item.rfind('/') + 1);
    for (int number = 1; number < 100000; ++number) {
        const std::string candidate = number == 1 ? name : NumberedName(name, number);
        const std::string infoPath = trash.root + "/info/" + candidate + ".trashinfo";
        const std::string target = trash.root + "/files/" + candidate;
        // The info file is made first and exclusively: it reserves the name.
        int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Fail(Win32ErrorFromErrno(errno));
        }
        struct stat existing;
        // The reservation is given up and the next number tried, so the stray entry is neither
        // overwritten nor given a wrong origin.
        if (lstat(target.c_str(), &existing) == 0) { // a stray entry without info
            close(fd);
            unlink(infoPath.c_str());
            continue;
        }
        const bool written = WriteAll(fd, info);
        // errno is saved before close can change it; a failing close counts as a failed write.
        int error = written ? 0 : errno;
        if (close(fd) != 0 && !error) error = errno;
        // NOREPLACE makes the kernel refuse a target that appeared after the lstat above. EINVAL
        // can mean that the file system lacks this flag, hence the plain rename.
        if (!error && renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
            error = errno;
            if (error == EINVAL && rename(item.c_str(), target.c_str()) == 0) error = 0;
        }
        if (error) {
            // Without the item the info file would describe nothing, so it goes before the next
            // number is tried or the error returned.
            unlink(infoPath.c_str());
            if (error == EEXIST) continue;
            return Fail(Win32ErrorFromErrno(error));
        }
        if (trashedAs) *trashedAs = PathFromNative(target);
        return true;
    }
    return Fail(ERROR_FILE_EXISTS);
}

} // namespace vek
