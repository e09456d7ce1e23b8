#pragma once
// Where the parts of an AVI file lie, found from its top-level chunks: the
// header part (everything before the movie data), the movie data of the
// "movi" list and the tail after it (the index), so that the AVI stream can
// fetch header and tail first and the movie data while playing.

#include "filters/ynf/YFileBase.h"

#include <cstdint>

namespace vek::ynf {

struct AviParts {
    int64_t headerStart = 0, headerLength = 0;
    int64_t movieStart = 0, movieLength = 0;
    int64_t tailStart = 0, tailLength = 0;
};

// Header and tail are fetched whole before playback: parts beyond these are
// not a streamable file.
inline constexpr int64_t kMaxAviHeaderLength = 32 << 20;
inline constexpr int64_t kMaxAviTailLength = 64 << 20;

// True with the parts (all 0 for a "RIFF" of size 4); false when the file is
// no AVI, a chunk cannot be read, an "idx1" reaches past the file's end, a
// "movi" list is shorter than its type, or a part is beyond its cap.
bool LocateAviParts(YFileBase& file, AviParts& parts);

} // namespace vek::ynf
