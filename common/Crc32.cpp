/*
 * Computes the CRC-32 of a 64-byte block one byte at a time through a 256-entry table built at
 * compile time, starting from all ones and inverting the final value.
 */
#include "common/Crc32.h"

#include <array>

namespace Yul {
namespace {

constexpr std::array<DWORD, 256> MakeTable() {
    std::array<DWORD, 256> table{};
    for (DWORD i = 0; i < 256; ++i) {
        DWORD c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<DWORD, 256> kTable = MakeTable();

} // namespace

DWORD Crc32Of64Bytes(const void* data) {
    if (!data) return 0;
    const BYTE* p = static_cast<const BYTE*>(data);
    DWORD crc = 0xFFFFFFFFu;
    for (int i = 0; i < 64; ++i)
        crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

} // namespace Yul
