/*
 * Opens a file with full sharing, asks its size and, for a whole read, fills a buffer in a loop.
 * Both functions hand the handle to a local closer, so an early return needs no clean-up. Failure
 * comes back as nullopt, which keeps it apart from an empty file, whose result is an empty vector.
 */
#include "subtitle/FileBytes.h"

#include "platform/core/Files.h"

namespace vek::subtitle {

namespace {
struct HandleCloser {
    HANDLE h;
    ~HandleCloser() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
} // namespace

std::optional<uint64_t> FileSizeOf(const std::wstring& path) {
    HandleCloser file{CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.h, &size) || size.QuadPart < 0) return std::nullopt;
    return static_cast<uint64_t>(size.QuadPart);
}

std::optional<std::vector<uint8_t>> ReadFileBytes(const std::wstring& path, uint64_t maxSize) {
    HandleCloser file{CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.h, &size) || size.QuadPart < 0) return std::nullopt;
    // Checked before the buffer is allocated, so an oversized file costs no memory; exactly
    // maxSize bytes still pass.
    if (static_cast<uint64_t>(size.QuadPart) > maxSize) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        // ReadFile counts in a DWORD, so a larger file is read in pieces of at most 1 GiB.
        const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        if (!ReadFile(file.h, bytes.data() + done, want, &got, nullptr)) return std::nullopt;
        if (got == 0) break; // the file shrank while we read it
        done += got;
    }
    // Cuts off the zero bytes left at the end when the loop stopped early.
    bytes.resize(done);
    return bytes;
}

} // namespace vek::subtitle
