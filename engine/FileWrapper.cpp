// Probe file access over ordinary reads and over an in-memory window.

#include "engine/FileWrapper.h"

#include "platform/core/Files.h"
#include "platform/core/SystemInfo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// State shared by the whole process that lets a test make window fills fail for paths with a given
// ending.
struct FillFault {
    std::mutex lock;
    std::wstring suffix;
    int error = 0;
    // How many matching fills may still succeed before the error is given.
    int allowed = 0;
};

FillFault& Fault() {
    static FillFault fault;
    return fault;
}

// The errno a test asked for this fill, or 0.
int InjectedFillError(const std::wstring& path) {
    FillFault& fault = Fault();
    std::lock_guard<std::mutex> guard(fault.lock);
    // An empty suffix switches the fault off. Otherwise the path must end with it, compared case
    // by case.
    if (fault.suffix.empty() || path.size() < fault.suffix.size() ||
        path.compare(path.size() - fault.suffix.size(), fault.suffix.size(), fault.suffix) != 0)
        return 0;
    if (fault.allowed > 0) {
        // With 1 allowed, the first matching fill passes and the later ones get the error.
        --fault.allowed;
        return 0;
    }
    return fault.error;
}

// A file or a block device (a disc); a folder, a FIFO, a socket or a character
// device is no media file to probe. The open never waits: a FIFO's would wait
// for a writer.
int OpenForReading(const std::wstring& path) {
    const std::string native = vek::PathToNative(path);
    int fd;
    do {
        fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    // The check is made on the open descriptor, so it concerns the very file that will be read.
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    // Non-blocking mode was wanted for the open alone; later reads should wait for their data.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace

namespace FileWrapperTesting {
// Replaces any earlier setting; an empty suffix ends the injection.
void FailWindowFills(const std::wstring& pathSuffix, int error, int afterFills) {
    FillFault& fault = Fault();
    std::lock_guard<std::mutex> guard(fault.lock);
    fault.suffix = pathSuffix;
    fault.error = error;
    fault.allowed = afterFills;
}
} // namespace FileWrapperTesting

// ---- FileWrapperGeneral ----

FileWrapperGeneral::FileWrapperGeneral() : m_buffer(new BYTE[kBufferSize]) {}

FileWrapperGeneral::~FileWrapperGeneral() {
    FileWrapperGeneral::Close();
}

// An already open file is closed first, even if the mode is then refused.
bool FileWrapperGeneral::Open(const std::wstring& path, int mode) {
    m_path = path;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        m_size = -1;
    }
    if (mode != kModeRead) return false;
    m_fd = OpenForReading(path);
    if (m_fd < 0) return false;
    // Seeking to the end also gives the size of a block device, for which fstat does not report
    // one.
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    if (end < 0 || ::lseek(m_fd, 0, SEEK_SET) < 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_size = end;
    return true;
}

// Works out an absolute position, or -1 if it falls outside the file. The end itself is allowed:
// in a file of 100 bytes, offset -10 from the end gives 90, and offset 0 gives 100.
int64_t FileWrapperGeneral::SeekTarget(int64_t offset, int origin, int64_t current) const {
    int64_t base;
    switch (origin) {
    case 0:
        base = 0;
        break;
    case 1:
        base = current;
        break;
    case 2:
        if (offset > 0) return -1;
        base = m_size;
        break;
    default:
        return -1;
    }
    // Offsets come from file contents: keep the sum inside 64 bits.
    if ((offset > 0 && base > INT64_MAX - offset) || (offset < 0 && base < INT64_MIN - offset)) return -1;
    const int64_t target = base + offset;
    if (target < 0 || target > m_size) return -1;
    return target;
}

// A refused target leaves the position where it was.
bool FileWrapperGeneral::Seek(int64_t offset, int origin) {
    if (m_fd < 0) return false;
    const off_t current = ::lseek(m_fd, 0, SEEK_CUR);
    if (current < 0) return false;
    const int64_t target = SeekTarget(offset, origin, current);
    if (target < 0) return false;
    return ::lseek(m_fd, static_cast<off_t>(target), SEEK_SET) >= 0;
}

bool FileWrapperGeneral::GetSize(int64_t* size) {
    if (!size) return false;
    *size = m_fd >= 0 ? m_size : -1;
    return m_fd >= 0;
}

bool FileWrapperGeneral::Tell(int64_t* position) {
    if (!position) return false;
    if (m_fd < 0) {
        *position = -1;
        return false;
    }
    const off_t current = ::lseek(m_fd, 0, SEEK_CUR);
    *position = current;
    return current >= 0;
}

bool FileWrapperGeneral::IsOpen() {
    return m_fd >= 0;
}

// Closing with nothing open succeeds. The descriptor is forgotten even if close fails, so it is
// never closed twice.
bool FileWrapperGeneral::Close() {
    bool ok = true;
    if (m_fd >= 0) ok = ::close(m_fd) == 0;
    m_fd = -1;
    m_size = -1;
    m_path.clear();
    return ok;
}

// count holds the wanted size on entry and the size read on return, at most one buffer. The data
// stays in the wrapper's buffer until the next read overwrites it. The end of the file is a
// success with count 0.
bool FileWrapperGeneral::Read(const BYTE** data, uint32_t* count) {
    if (!data || !count) return false;
    if (m_fd < 0) {
        *data = nullptr;
        *count = 0;
        return false;
    }
    const uint32_t want = std::min(*count, m_bufferSize);
    ssize_t got;
    do {
        got = ::read(m_fd, m_buffer.get(), want);
    } while (got < 0 && errno == EINTR);
    *data = m_buffer.get();
    *count = got > 0 ? static_cast<uint32_t>(got) : 0;
    return got >= 0;
}

// ---- FileWrapperMemoryMap ----

FileWrapperMemoryMap::FileWrapperMemoryMap() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    // Read divides by this value, so it must not be zero.
    m_granularity = info.dwAllocationGranularity ? info.dwAllocationGranularity : 65536;
}

FileWrapperMemoryMap::~FileWrapperMemoryMap() {
    FileWrapperMemoryMap::Close();
}

bool FileWrapperMemoryMap::Open(const std::wstring& path, int mode) {
    Close();
    if (!FileWrapperGeneral::Open(path, mode)) return false;
    // An empty file cannot be mapped; the file stays open for its size.
    if (m_size <= 0) return false;
    m_position = 0;
    m_viewOffset = 0;
    m_viewLength = std::min<uint64_t>(m_window, static_cast<uint64_t>(m_size));
    m_mapped = true;
    m_loaded = false; // filled by the first read, where a failure is caught
    m_fills = 0;
    return true;
}

// Only the number changes; Read decides later whether the window has to move.
bool FileWrapperMemoryMap::Seek(int64_t offset, int origin) {
    if (m_fd < 0) return false;
    const int64_t target = SeekTarget(offset, origin, m_position);
    if (target < 0) return false;
    m_position = target;
    return true;
}

bool FileWrapperMemoryMap::Tell(int64_t* position) {
    if (!position) return false;
    if (m_fd < 0) {
        *position = -1;
        return false;
    }
    *position = m_position;
    return true;
}

// Differs from the base class for an empty file, whose descriptor is open while nothing is mapped.
bool FileWrapperMemoryMap::IsOpen() {
    return m_mapped;
}

bool FileWrapperMemoryMap::Close() {
    m_mapped = false;
    m_loaded = false;
    m_view.reset();
    m_viewCapacity = 0;
    m_viewLength = 0;
    m_position = 0;
    m_viewOffset = 0;
    return FileWrapperGeneral::Close();
}

// Loads the whole window from m_viewOffset and reuses the buffer if it is large enough. On failure
// it throws with m_loaded still false, so a later read tries again.
void FileWrapperMemoryMap::Fill() {
    if (m_viewCapacity < m_viewLength) {
        m_view.reset(new BYTE[m_viewLength]);
        m_viewCapacity = m_viewLength;
    }
    if (const int injected = InjectedFillError(m_path)) {
        errno = injected;
        throw ProbeInPageError();
    }
    uint64_t done = 0;
    while (done < m_viewLength) {
        // One call may return less than asked, hence the loop. pread takes an explicit offset and
        // leaves the descriptor's own position alone.
        const ssize_t got = ::pread(m_fd, m_view.get() + done, m_viewLength - done,
                                    static_cast<off_t>(m_viewOffset + static_cast<int64_t>(done)));
        if (got < 0 && errno == EINTR) continue;
        // A medium error, or a file that ended before the size it had at open:
        // a mapped view would fault on these pages.
        if (got <= 0) throw ProbeInPageError();
        done += static_cast<uint64_t>(got);
    }
    m_loaded = true;
    ++m_fills;
}

// Hands out a pointer into the window without copying, valid until a later read refills it or the
// file is closed.
bool FileWrapperMemoryMap::Read(const BYTE** data, uint32_t* count) {
    if (!m_mapped || !data || !count) return false;
    const int64_t remaining = m_size - m_position;
    // Cuts the request at the end of the file: size 1000, position 900 and count 200 give 100. At
    // the end itself, count becomes 0 and the read still succeeds.
    if (static_cast<int64_t>(*count) > remaining) *count = static_cast<uint32_t>(std::max<int64_t>(remaining, 0));
    const int64_t end = m_position + static_cast<int64_t>(*count);
    if (m_position < m_viewOffset || end >= m_viewOffset + static_cast<int64_t>(m_window)) {
        // The window starts on a multiple of the granularity: with 65536, position 70000 gives a
        // start of 65536, and the data begins 4464 bytes in.
        m_viewOffset = m_position - m_position % m_granularity;
        // The window reaches past the position; never shorter than the read itself.
        const int64_t reach = std::max<int64_t>(m_position + m_window, end);
        m_viewLength = static_cast<uint64_t>(std::min(reach, m_size) - m_viewOffset);
        m_loaded = false;
    }
    // A throw here comes before the position moves, so the caller's place in the file is kept.
    if (!m_loaded) Fill();
    *data = m_view.get() + (m_position - m_viewOffset);
    m_position = end;
    return true;
}
