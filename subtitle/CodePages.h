#pragma once
// Code pages of subtitle text and the names of languages.

#include "platform/core/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vek::subtitle {

// The code page of outside text, guessed from a window of it. 0 = no decision.
// `ok` receives whether the detector was sure. Without `anyCodePage` only the
// double-byte East Asian pages and UTF-8 are taken from the detector; anything
// else gives `defaultCodePage`.
UINT DetectCodePage(const void* data, size_t length, UINT defaultCodePage, bool* ok, bool anyCodePage);

// Where DetectCodePage looks (exposed for tests): offset and size of the window.
struct DetectWindow {
    size_t offset = 0;
    size_t size = 0;
};
DetectWindow ChooseDetectWindow(const uint8_t* data, size_t length, bool anyCodePage);

// True when the bytes are UTF-8 as the standard defines it (no overlong forms,
// surrogates or values past U+10FFFF). `allowCutEnd` accepts a sequence cut off
// by the end of the bytes, for a sample taken from a longer text.
bool IsValidUtf8(const uint8_t* data, size_t size, bool allowCutEnd = false);
// Valid UTF-8 with at least one character beyond ASCII: text that is UTF-8
// whatever page a caller expects (ASCII reads the same in every page).
bool IsUtf8Text(const uint8_t* data, size_t size, bool allowCutEnd = false);

// Windows code-page conversion; empty input or a failed conversion gives an
// empty result.
std::wstring MultiByteToWide(UINT codePage, std::string_view bytes);
std::string WideToUtf8(std::wstring_view wide);

// English name of a two-letter language code packed as (first << 8) | second;
// "(Not detected)" for codes not in the table.
const char* LanguageNameByCode(uint16_t code);
// Display name of a Windows language id; false (and `name` untouched) when the
// id names no language.
bool LanguageNameByLcid(LCID lcid, std::wstring& name);
// The Windows language id of an RFC 1766 tag ("en", "ko"), if there is one.
std::optional<LCID> LcidFromRfc1766(std::string_view tag);

} // namespace vek::subtitle
