#pragma once
// Whole text files at the boundary: INI and profile files, registry scripts and
// other files that may be UTF-16 with a byte-order mark, UTF-8 with one, or
// text in the ANSI code page.

#include "platform/core/WinTypes.h"

#include <string>
#include <string_view>
#include <vector>

namespace vek::text {

// Decodes a file's bytes: FF FE is UTF-16LE, FE FF UTF-16BE, EF BB BF UTF-8
// (the mark is not part of the text); anything else is read in the ANSI code
// page (GetACP). `encoding` receives 1200, 1201, 65001 for the marked forms and
// CP_ACP (0) for unmarked text, so that a writer can keep the file's form.
std::wstring DecodeTextFile(const void* data, size_t size, UINT* encoding = nullptr);
inline std::wstring DecodeTextFile(std::string_view bytes, UINT* encoding = nullptr) {
    return DecodeTextFile(bytes.data(), bytes.size(), encoding);
}
inline std::wstring DecodeTextFile(const std::vector<uint8_t>& bytes, UINT* encoding = nullptr) {
    return DecodeTextFile(bytes.data(), bytes.size(), encoding);
}

// The bytes of a file in one of the forms DecodeTextFile reports: 1200, 1201 and
// 65001 with their mark, CP_ACP (or any other page) without one.
std::vector<uint8_t> EncodeTextFile(std::wstring_view text, UINT encoding);

// FF FE followed by the text in UTF-16LE.
std::vector<uint8_t> EncodeUtf16LeWithBom(std::wstring_view text);

} // namespace vek::text
