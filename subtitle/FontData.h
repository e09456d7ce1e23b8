#pragma once
// Installed font files by face name, for handing fonts to libass.

#include <cstdint>
#include <string>
#include <vector>

namespace vek::subtitle {

// The bytes of the font file (or collection) installed under exactly `face`
// (case included); empty when no such face is installed. Look-ups are cached
// for the process.
std::vector<uint8_t> LoadFontData(const std::wstring& face, bool bold, bool italic);

} // namespace vek::subtitle
