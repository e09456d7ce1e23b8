// ASS/SSA scripts as files: encodings, the event times read before libass
// (signs, fraction digits, broken events) and the cue list built from them.
#include "subtitle/AssTrackRenderer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vek::subtitle::AssTrackRenderer track;
    if (track.LoadBytes(data, size, size > 0 && (data[0] & 1) ? 949 : 1252)) track.BuildCues();
    return 0;
}
