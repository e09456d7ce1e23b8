#pragma once
// English names of ISO 639-2 language codes, as splitters tag subtitle tracks.

#include <string>
#include <string_view>

namespace vek::captionmixer {

// The first English name of the language whose code is the first three bytes
// of `code` (any case); empty for terminology codes that differ from the
// bibliographic ones, for "fra", and for codes not in the list.
std::wstring IsoLanguageName(std::string_view code);

} // namespace vek::captionmixer
