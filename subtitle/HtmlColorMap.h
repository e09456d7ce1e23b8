#pragma once
// The HTML colour names of SAMI and HTML font tags and the colour-value parser
// that the SAMI reader and the HTML tag translator share.

#include <cstdint>
#include <string_view>

namespace vek::subtitle {

// A colour name or "#RRGGBB"; `colour` receives 0x00BBGGRR. False (colour
// untouched) for anything else.
bool ParseColourValue(std::wstring_view value, uint32_t& colour);

} // namespace vek::subtitle
