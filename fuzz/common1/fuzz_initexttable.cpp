// libFuzzer target: the INI text table on arbitrary file contents (through an
// in-memory file, since the table reads only files), then lookups.

#include "common/IniTextTable.h"

#include "platform/core/Files.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > CIniTextTable::kMaxFileSize + 16) return 0;
    const int fd = memfd_create("fuzz-ini", MFD_CLOEXEC);
    if (fd < 0) return 0;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    CIniTextTable table;
    table.LoadFile(vek::PathFromNative("/proc/self/fd/" + std::to_string(fd)));
    close(fd);
    // Lookups with names taken from the input itself.
    const std::wstring probe(reinterpret_cast<const char*>(data),
                             reinterpret_cast<const char*>(data) + (size < 16 ? size : 16));
    std::wstring out;
    table.GetString(probe, probe, out);
    table.GetString(L"S", L"k", L"default");
    table.GetInt(probe, L"k");
    table.IsLoaded();
    return 0;
}
