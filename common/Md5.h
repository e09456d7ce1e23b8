#pragma once
// MD5 (RFC 1321) and the hexadecimal digest texts the program names folders,
// downloads and stored values with.

#include "platform/core/WinTypes.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace Yul {

struct Md5Context {
    DWORD state[4];
    DWORD count[2]; // bits processed, low half first
    BYTE buffer[64];
};

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const void* bytes, size_t count);
// Pads, writes the 16-byte digest and clears the context.
void Md5Final(BYTE digest[16], Md5Context* context);

// 32 lower-case hexadecimal digits of the digest of:
// the narrow text's bytes up to its terminator (null: no bytes) ...
void Md5HexOfNarrowText(const char* text, std::wstring& out);
// ... the text's UTF-16 code units, little-endian, without a terminator ...
void Md5HexOfText(std::wstring_view text, std::wstring& out);
// ... a byte block.
void Md5HexOfBytes(const void* bytes, size_t count, std::wstring& out);

// Reads a 32-digit text back into 16 bytes. False, with nothing written, for
// any other length or a pair that is not two hexadecimal digits.
bool ParseMd5Hex(std::wstring_view text, BYTE out[16]);

} // namespace Yul
