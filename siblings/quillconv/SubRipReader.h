#pragma once
// Reading SubRip text into cues for the SAMI writer, as real files come:
// numbering missing or out of order, no blank line between cues, times with
// ',' '.' or ':' before 0 to 3 fraction digits, coordinates after the times,
// HTML-like tags and ASS-style override codes in the text. A block whose
// times cannot be read is skipped whole; negative starts are cut to 0.

#include "siblings/quillconv/SamiWriter.h"

#include <string_view>
#include <vector>

namespace vek::subconv {

struct SubRipStats {
    size_t blocks = 0;      // time lines found
    size_t brokenTimes = 0; // blocks skipped for their times
};

std::vector<SamiCue> ReadSubRip(std::wstring_view text, SubRipStats* stats = nullptr);

// One SubRip text line's markup into the cue: <b> <i> <u> <font color> are
// kept, other tags and override codes dropped, entities decoded.
void AppendSubRipLine(std::wstring_view line, CueMarkup& markup);

} // namespace vek::subconv
