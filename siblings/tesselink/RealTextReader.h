#pragma once
// Reading RealText (a <window> of HTML-like text timed with <time begin end>
// and <clear/>) into cues for the SAMI writer. Text runs on from one time
// block to the next (on the same line unless a break came between) until a
// <clear/>, the block's end time or the window's duration takes it off; tags the SAMI reader cannot show are
// dropped with their text kept. A time tag that cannot be read hides the text up to the next readable one.

#include "siblings/quillconv/SamiWriter.h"

#include <string_view>
#include <vector>

namespace vek::subconv {

struct RealTextResult {
    bool window = false;       // the text has a <window> element
    size_t brokenTimes = 0;    // time tags skipped
    std::vector<SamiCue> cues; // in document order
};

RealTextResult ReadRealText(std::wstring_view text);

// "[[[dd:]hh:]mm:]ss[.fraction]" in milliseconds; false when it is none.
bool ParseRealTextTime(std::wstring_view value, int64_t& ms);

} // namespace vek::subconv
