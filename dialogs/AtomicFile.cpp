/*
 * Swaps a file's whole content in one step: WriteFileAtomically fills a uniquely named temporary
 * in the target's own folder, and the rename makes the change visible. The data is flushed and the
 * descriptor closed before the rename, and the folder is flushed after it, so a crash does not
 * leave the new name on unwritten data.
 */
#include "dialogs/AtomicFile.h"

#include "platform/core/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vek::dialogs {

namespace atomic_file {

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    // write may take part of the bytes or be interrupted by a signal; the loop goes on with the
    // rest.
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

void SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "a.xml" gives ".", "/a.xml" gives "/", "/d/a.xml" gives "/d".
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace atomic_file

bool WriteFileAtomically(const std::wstring& path, const void* data, size_t size) {
    const std::string target = PathToNative(path);
    if (target.empty()) return false;
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    struct stat old {};
    // mkostemp creates the file with mode 0600, so the mode is set by hand in both cases.
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0644 & ~mask);
    }
    const bool written = atomic_file::WriteAll(fd, static_cast<const unsigned char*>(data), size) &&
                         ::fsync(fd) == 0;
    // Closed whether or not the writing worked, so that the descriptor is not lost.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    atomic_file::SyncFolderOf(target);
    return true;
}

} // namespace vek::dialogs
