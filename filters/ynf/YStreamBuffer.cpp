// Ring buffers of the download threads.

#include "filters/ynf/YStreamBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace vek::ynf {

// Keeps a sliding part of a logical byte range in a fixed-size ring. Write appends at the end,
// Read copies without consuming, and Release lets the front go as far as the limit that
// AllowRelease raises. The base class does the position arithmetic under one recursive lock and
// hands contiguous pieces to StoreAt and LoadAt, which work on memory or a file. Capacity 0 marks
// failed storage: the window then stays empty, so Write and Read return before dividing by the
// capacity.
uint32_t YStreamBuffer::Start() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_start;
}

uint32_t YStreamBuffer::End() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_end;
}

uint32_t YStreamBuffer::FreeSpace() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_capacity - (m_end - m_start);
}

uint32_t YStreamBuffer::ReleaseLimit() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_releaseLimit;
}

// The caller holds m_lock. Equal ring offsets occur in a full ring as well as an empty one, so
// fullness is judged from m_end - m_start.
void YStreamBuffer::ResetLocked(uint32_t position) {
    m_start = m_end = m_releaseLimit = position;
    m_ringStart = m_ringEnd = 0;
}

void YStreamBuffer::Reset(uint32_t position) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    ResetLocked(position);
}

bool YStreamBuffer::Write(const void* data, uint32_t count) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (count == 0 || !data || m_capacity - (m_end - m_start) < count) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // With capacity 10, m_ringEnd 8 and count 5, 2 bytes go to offset 8, 3 to offset 0, and
    // m_ringEnd becomes 3.
    const uint32_t first = std::min(count, m_capacity - m_ringEnd);
    StoreAt(m_ringEnd, bytes, first);
    if (first < count) StoreAt(0, bytes + first, count - first);
    m_ringEnd = static_cast<uint32_t>((uint64_t(m_ringEnd) + count) % m_capacity);
    m_end += count;
    return true;
}

uint32_t YStreamBuffer::Read(void* data, uint32_t position, uint32_t count) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The range tests come before m_end - position, which would wrap for a position past the end.
    if (!data || position < m_start || position >= m_end || m_end - position < count || count == 0) return 0;
    auto* bytes = static_cast<uint8_t*>(data);
    // With m_start 100, m_ringStart 7 and capacity 10, position 105 lies at ring offset 2.
    const uint32_t ring = static_cast<uint32_t>((uint64_t(position - m_start) + m_ringStart) % m_capacity);
    const uint32_t first = std::min(count, m_capacity - ring);
    LoadAt(ring, bytes, first);
    if (first < count) LoadAt(0, bytes + first, count - first);
    return count;
}

void YStreamBuffer::Release(uint32_t position) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    position = std::min(position, m_releaseLimit);
    if (position <= m_start) return;
    if (position - m_start < m_end - m_start) {
        const uint32_t dropped = position - m_start;
        m_ringStart = static_cast<uint32_t>((uint64_t(m_ringStart) + dropped) % m_capacity);
        m_start = position;
    } else {
        ResetLocked(position);
    }
}

void YStreamBuffer::ReleaseBytes(uint32_t count) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Release takes the lock again, which is why the mutex is recursive; holding it here keeps
    // m_start unchanged in between.
    Release(m_start + count);
}

void YStreamBuffer::AllowRelease(uint32_t position) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (position <= m_releaseLimit) return;
    // With window [0, 100) and limit 60, position 159 only raises the limit, while 160 empties the
    // buffer there. An empty buffer moves to any higher position.
    if (position - m_releaseLimit < m_end - m_start)
        m_releaseLimit = position;
    else
        ResetLocked(position);
}

YMStreamBuffer::YMStreamBuffer(uint32_t capacity) : YStreamBuffer(0) {
    try {
        m_memory.assign(capacity, 0);
        // Set only after the allocation succeeded, so the capacity never promises memory that is
        // missing.
        m_capacity = capacity;
    } catch (const std::bad_alloc&) {
        m_capacity = 0;
    }
}

bool YMStreamBuffer::StoreAt(uint32_t ringOffset, const uint8_t* data, uint32_t count) {
    std::memcpy(m_memory.data() + ringOffset, data, count);
    return true;
}

bool YMStreamBuffer::LoadAt(uint32_t ringOffset, uint8_t* data, uint32_t count) {
    std::memcpy(data, m_memory.data() + ringOffset, count);
    return true;
}

namespace yfstreambuffer_detail {

std::string FolderOf(const std::string& path) {
    struct stat info;
    // An existing folder is used as it is; otherwise "/tmp/a.bin" gives "/tmp", and "a.bin" or an
    // empty path gives ".".
    if (!path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return path;
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int MakePrivateFile(const std::string& folder) {
#ifdef O_TMPFILE
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "/.vekbuf-%08x%08x", random(), random());
        const std::string full = folder + name;
        // O_EXCL with O_NOFOLLOW: a name that exists (a file or a planted link) is never opened.
        int fd = ::open(full.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::unlink(full.c_str());
            return fd;
        }
        // Only a name collision is worth another random name; other errors end the attempts.
        if (errno != EEXIST) return -1;
    }
    return -1;
}

} // namespace yfstreambuffer_detail

YFStreamBuffer::YFStreamBuffer(uint32_t capacity, const std::string& path) : YStreamBuffer(0) {
    m_fd = yfstreambuffer_detail::MakePrivateFile(yfstreambuffer_detail::FolderOf(path));
    if (m_fd < 0) return;
    // Gives the file its full length up front, so that LoadAt can read any ring offset without
    // meeting the end of the file.
    if (::ftruncate(m_fd, static_cast<off_t>(capacity)) != 0) {
        ::close(m_fd);
        // Keeps the destructor from closing the descriptor a second time; the capacity is still 0.
        m_fd = -1;
        return;
    }
    m_capacity = capacity;
}

YFStreamBuffer::~YFStreamBuffer() {
    if (m_fd >= 0) {
        if (::ftruncate(m_fd, 0) != 0) {
        }
        ::close(m_fd);
    }
}

bool YFStreamBuffer::StoreAt(uint32_t ringOffset, const uint8_t* data, uint32_t count) {
    // The offset is passed explicitly, so the descriptor's own file position plays no part; a
    // short transfer counts as failure.
    return ::pwrite(m_fd, data, count, static_cast<off_t>(ringOffset)) == static_cast<ssize_t>(count);
}

bool YFStreamBuffer::LoadAt(uint32_t ringOffset, uint8_t* data, uint32_t count) {
    return ::pread(m_fd, data, count, static_cast<off_t>(ringOffset)) == static_cast<ssize_t>(count);
}

} // namespace vek::ynf
