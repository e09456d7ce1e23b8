/*
 * Serves reads at given offsets from one regular file, through a descriptor the object owns until
 * its destructor. pread leaves the file position alone, so reads do not disturb each other. Length
 * asks the system on each call and so follows a growing file, while the growth flag is only what
 * the caller last set, under the lock.
 */
#include "platform/media/ByteSource.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vek::media {

FileByteSource::FileByteSource(int fd, std::string path, bool mayGrow)
    : m_fd(fd), m_path(std::move(path)), m_mayGrow(mayGrow) {}

FileByteSource::~FileByteSource() {
    ::close(m_fd);
}

std::unique_ptr<FileByteSource> FileByteSource::Open(const std::string& path, bool mayGrow) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileByteSource>(new FileByteSource(fd, path, mayGrow));
}

// Loops over short reads, so fewer bytes than asked mean the end of the file or an error after
// some data. -1 is returned only when nothing was read.
int64_t FileByteSource::ReadAt(int64_t offset, void* buffer, size_t size) {
    if (offset < 0) return -1;
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(m_fd, static_cast<char*>(buffer) + done, size - done,
                            offset + static_cast<int64_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done ? static_cast<int64_t>(done) : -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t FileByteSource::Length() {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return -1;
    return st.st_size;
}

bool FileByteSource::LengthMayGrow() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_mayGrow;
}

void FileByteSource::SetMayGrow(bool mayGrow) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_mayGrow = mayGrow;
}

} // namespace vek::media
