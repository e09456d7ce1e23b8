// Local files for the readers: the plain file and the block-cached one.

#include "filters/ynf/YFileBase.h"

#include "platform/core/Files.h"

#include <algorithm>
#include <cstring>

namespace vek::ynf {

// Reads local files through two classes behind one interface. YFile passes each call to a platform
// handle, whose file pointer is the position. YCacheFile keeps its own position and size, so its
// Seek only moves a number, and the handle is placed just before a real read. Its Read takes bytes
// from the block in memory first, then reads large parts directly and loads the block again for
// the rest.
size_t YFileBase::GetFileName(char* buffer, size_t size) const {
    const size_t length = std::strlen(m_name);
    // The terminator needs room too: a name of 10 characters requires a size of at least 11.
    if (!buffer || length >= size) return 0;
    std::memcpy(buffer, m_name, length + 1);
    return length;
}

void YFileBase::SetName(const char* name) {
    // Zeroing the whole field terminates the name even when it is cut to 259 characters below.
    std::memset(m_name, 0, sizeof m_name);
    if (!name) return;
    const size_t length = std::min(std::strlen(name), sizeof m_name - 1);
    std::memcpy(m_name, name, length);
}

YFile::~YFile() {
    if (m_handle) CloseHandle(m_handle);
}

std::unique_ptr<YFileBase> YFile::Clone() {
    return std::make_unique<YFile>();
}

BOOL YFile::Open(const char* name) {
    Close();
    if (!name) return FALSE;
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // A closed file is marked by a null handle throughout the class, so INVALID_HANDLE_VALUE must
    // not reach m_handle.
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    m_handle = h;
    SetName(name);
    return TRUE;
}

BOOL YFile::Create(const char* name) {
    Close();
    if (!name) return FALSE;
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    m_handle = h;
    SetName(name);
    return TRUE;
}

DWORD YFile::Read(void* buffer, DWORD count) {
    if (!m_handle || !buffer) return 0;
    DWORD got = 0;
    // A failed read and the end of the file both give 0; callers cannot tell them apart here.
    if (!ReadFile(m_handle, buffer, count, &got, nullptr)) return 0;
    return got;
}

uint64_t YFile::Seek(uint64_t position) {
    if (!m_handle) return kBadPosition;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    LARGE_INTEGER now;
    if (!SetFilePointerEx(m_handle, to, &now, FILE_BEGIN)) return kBadPosition;
    return static_cast<uint64_t>(now.QuadPart);
}

uint64_t YFile::Tell() {
    if (!m_handle) return 0;
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER now;
    if (!SetFilePointerEx(m_handle, zero, &now, FILE_CURRENT)) return 0;
    return static_cast<uint64_t>(now.QuadPart);
}

uint64_t YFile::GetSize() {
    if (!m_handle) return 0;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_handle, &size)) return 0;
    return static_cast<uint64_t>(size.QuadPart);
}

BOOL YFile::Close() {
    // The name goes even when no handle is open, so Name() is empty after every Close.
    SetName(nullptr);
    if (!m_handle) return TRUE;
    BOOL ok = CloseHandle(m_handle);
    m_handle = nullptr;
    return ok;
}

// A block size of 0 becomes 2048; with 0 the whole-block loop in Read would advance by nothing and
// not end.
YCacheFile::YCacheFile(uint64_t blockSize) : YFile(kBlockCached), m_blockSize(blockSize ? blockSize : 2048) {}

std::unique_ptr<YFileBase> YCacheFile::Clone() {
    return std::make_unique<YCacheFile>(2048);
}

BOOL YCacheFile::Open(const char* name) {
    // YFile::Open calls the virtual Close, so the position and block of the previous file are
    // already dropped when the new one is opened.
    if (!YFile::Open(name)) return FALSE;
    m_position = 0;
    m_blockStart = m_blockLength = 0;
    m_size = YFile::GetSize();
    return TRUE;
}

BOOL YCacheFile::Close() {
    m_position = 0;
    m_bitCount = 0;
    m_block.clear();
    m_blockStart = m_blockLength = 0;
    m_size = 0;
    return YFile::Close();
}

void YCacheFile::RefreshSize() {
    // The base version is named on purpose: this class's GetSize calls RefreshSize and would
    // recurse.
    m_size = YFile::GetSize();
}

uint64_t YCacheFile::Seek(uint64_t position) {
    // The file may have grown since the last look, so the size is read again before a position at
    // or past the known end is clamped to it.
    if (position >= m_size) RefreshSize();
    // A position that went negative in a caller's arithmetic clamps to the start.
    if (static_cast<int64_t>(position) < 0) position = 0;
    m_position = std::min(position, m_size);
    m_bitCount = 0;
    return m_position;
}

uint64_t YCacheFile::Tell() {
    return m_position - m_bitCount / 8;
}

uint64_t YCacheFile::GetSize() {
    RefreshSize();
    return m_size;
}

DWORD YCacheFile::Read(void* buffer, DWORD count) {
    if (!m_handle || !buffer) return 0;
    if (m_position + count > m_size) RefreshSize();
    // The file may also have shrunk; without this the subtraction below would wrap to a huge
    // count.
    if (m_position > m_size) m_position = m_size;
    const uint64_t left = m_size - m_position;
    DWORD wanted = static_cast<DWORD>(std::min<uint64_t>(count, left));
    auto* out = static_cast<uint8_t*>(buffer);
    DWORD done = 0;
    // The part inside the current block.
    if (m_position >= m_blockStart && m_position < m_blockStart + m_blockLength) {
        // With a block at 4096 of length 2048 and the position at 5000, 1144 bytes are left in it,
        // starting at offset 904.
        const uint64_t inBlock = m_blockStart + m_blockLength - m_position;
        const DWORD n = static_cast<DWORD>(std::min<uint64_t>(inBlock, wanted));
        std::memcpy(out, m_block.data() + (m_position - m_blockStart), n);
        done += n;
        m_position += n;
    }
    // Whole blocks straight into the caller's buffer.
    while (wanted - done > m_blockSize) {
        // Only more than a full block comes here. With blocks of 2048, 5000 bytes take two direct
        // reads and leave 904 for the block; exactly 2048 go through the block.
        const DWORD n = static_cast<DWORD>(m_blockSize);
        if (YFile::Seek(m_position) == kBadPosition) return done;
        const DWORD got = YFile::Read(out + done, n);
        done += got;
        m_position += got;
        if (got < n) return done;
    }
    // The rest through the block.
    if (done < wanted) {
        // The block starts at the position, not at a multiple of its size, and stops at the end of
        // the file: at 9000 of 10000 bytes it holds 1000.
        const uint64_t blockLength = std::min<uint64_t>(m_blockSize, m_size - m_position);
        m_block.resize(static_cast<size_t>(m_blockSize));
        if (YFile::Seek(m_position) == kBadPosition) return done;
        const DWORD got = YFile::Read(m_block.data(), static_cast<DWORD>(blockLength));
        m_blockStart = m_position;
        // The length is what was really read, so a short or failed read leaves no stale bytes that
        // count as cached.
        m_blockLength = got;
        const DWORD n = std::min<DWORD>(got, wanted - done);
        std::memcpy(out + done, m_block.data(), n);
        done += n;
        m_position += n;
    }
    return done;
}

} // namespace vek::ynf
