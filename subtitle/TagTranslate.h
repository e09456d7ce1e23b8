#pragma once
// Translation of foreign inline styling into the subtitle markup: ASS/SSA
// override blocks and HTML-style tags. Only bold, italic, underline and the
// primary colour survive.

#include <cstdint>
#include <string>
#include <string_view>

namespace vek::subtitle {

std::wstring TranslateAssText(std::wstring_view text, uint32_t defaultColour);
// The inside of one brace block; true when at least one of its tags was recognised.
bool TranslateAssTags(std::wstring_view block, std::wstring& marks, uint32_t defaultColour);
std::wstring TranslateHtmlTags(std::wstring_view text, uint32_t defaultColour);

} // namespace vek::subtitle
