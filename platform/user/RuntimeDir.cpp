/*
 * Prepares a private folder for the user and gives callers locked access to files in it.
 * RuntimeDir picks the base folder, then checks it and its "vek" subfolder with the same test.
 * WithLockedFile opens and locks a file and lends the descriptor to a callback, which can pass it
 * to ReadAll and ReplaceAll. Failures come back as an empty string or false.
 */
#include "platform/user/RuntimeDir.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vek::user::detail {
namespace {

// A folder we can trust: a real folder (not a link), ours, closed to others.
bool SafeFolder(const std::string& path, bool create) {
    if (create) ::mkdir(path.c_str(), 0700);
    struct stat st {};
    // lstat describes a link itself, not its target, so a link to a folder fails the S_ISDIR test.
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // 077 masks the group and other bits: 0755 leaves 055, so the folder is narrowed to 0700, and
    // refused if that fails.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

// Makes every missing folder of an absolute path, 0700.
void MakePath(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        // "/run/user/1000" yields "/run" at i = 4, "/run/user" at 9 and the whole path at 14.
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
        }
    }
}

} // namespace

std::string RuntimeDir() {
    const char* env = std::getenv("XDG_RUNTIME_DIR");
    std::string base;
    if (env && env[0] == '/') {
        base = env;
        struct stat st {};
        if (::stat(base.c_str(), &st) != 0) MakePath(base);
        // The runtime folder belongs to the user and is closed to others by
        // definition; a folder that is not is not used.
        if (!SafeFolder(base, false)) return {};
    } else {
        base = "/tmp/vek-runtime-" + std::to_string(::geteuid());
        if (!SafeFolder(base, true)) return {};
    }
    std::string dir = base + "/vek";
    if (!SafeFolder(dir, true)) return {};
    return dir;
}

bool WithLockedFile(const std::string& path, const std::function<void(int fd)>& fn) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    // The lock belongs to this open, so calling this again for the same path inside fn would wait
    // forever.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return false;
        }
    }
    fn(fd);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return true;
}

bool ReadAll(int fd, std::string& out) {
    out.clear();
    if (::lseek(fd, 0, SEEK_SET) < 0) return false;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

bool ReplaceAll(int fd, const std::string& data) {
    // ftruncate leaves the offset alone; without the seek, writing after a ReadAll would start
    // past a gap of zeros.
    if (::lseek(fd, 0, SEEK_SET) < 0 || ::ftruncate(fd, 0) != 0) return false;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace vek::user::detail
