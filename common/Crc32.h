#pragma once
// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320) of one 64-byte block:
// the settings store keeps it beside the 32 UTF-16 characters of an MD5 text.

#include "platform/core/WinTypes.h"

namespace Yul {

// The checksum of exactly 64 bytes at `data`; 0 for a null pointer.
DWORD Crc32Of64Bytes(const void* data);

} // namespace Yul
