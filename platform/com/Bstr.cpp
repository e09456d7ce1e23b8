/*
 * Builds length-prefixed strings whose handle points at the characters, just past a hidden header.
 * The allocation functions turn their input into a byte count and go through AllocateBytes, and
 * the length queries read the count back from in front of the pointer. Handles must therefore come
 * from here and go back through SysFreeString, since plain free would get an address inside the
 * block.
 */
#include "platform/com/Automation.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// The block: 8 bytes of header whose last 4 hold the byte length, then the
// characters and a terminating NUL character. The characters stay aligned.
constexpr size_t kHeader = 8;

BSTR AllocateBytes(const void* source, size_t byteLength) {
    // Keeps the length, even rounded up and with its terminator, within 32 bits.
    if (byteLength > UINT32_MAX - 2 * sizeof(OLECHAR)) return nullptr;
    // Rounds up to whole characters, then adds the terminator: with a 4-byte OLECHAR, 5 bytes
    // become 8 + 4 = 12.
    const size_t dataBytes =
        (byteLength + sizeof(OLECHAR) - 1) / sizeof(OLECHAR) * sizeof(OLECHAR) + sizeof(OLECHAR);
    auto* block = static_cast<char*>(std::malloc(kHeader + dataBytes));
    if (!block) return nullptr;
    // Zeroing supplies the terminator and padding, and the whole content when source is null.
    std::memset(block, 0, kHeader + dataBytes);
    const uint32_t length = static_cast<uint32_t>(byteLength);
    std::memcpy(block + kHeader - sizeof(length), &length, sizeof(length));
    if (source && byteLength) std::memcpy(block + kHeader, source, byteLength);
    return reinterpret_cast<BSTR>(block + kHeader);
}

} // namespace

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz) return nullptr;
    return AllocateBytes(psz, std::wcslen(psz) * sizeof(OLECHAR));
}

// Copies exactly cch characters, embedded NULs included; a null pch gives a zero-filled string of
// that length.
BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
    if (cch > UINT32_MAX / sizeof(OLECHAR)) return nullptr;
    return AllocateBytes(pch, size_t(cch) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) {
    return AllocateBytes(psz, len);
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (!pbstr) return FALSE;
    // Allocate before freeing: psz may point into the old string.
    BSTR fresh = SysAllocString(psz);
    // A null psz is no failure: the old string is freed and *pbstr becomes null.
    if (psz && !fresh) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
    if (!pbstr) return FALSE;
    BSTR fresh = SysAllocStringLen(psz, len);
    // The old string stays intact on failure.
    if (!fresh) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return TRUE;
}

void SysFreeString(BSTR bstr) {
    if (bstr) std::free(reinterpret_cast<char*>(bstr) - kHeader);
}

UINT SysStringByteLen(BSTR bstr) {
    if (!bstr) return 0;
    uint32_t length;
    std::memcpy(&length, reinterpret_cast<const char*>(bstr) - sizeof(length), sizeof(length));
    return length;
}

// Rounds down, so a trailing partial character is not counted.
UINT SysStringLen(BSTR bstr) {
    return SysStringByteLen(bstr) / sizeof(OLECHAR);
}
