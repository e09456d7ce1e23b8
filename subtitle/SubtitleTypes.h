#pragma once
// Records the subtitle module shares between its parts.

#include "platform/core/BitmapTypes.h"

#include <cstdint>
#include <limits>

namespace vek::subtitle {

inline constexpr int64_t kNoTime = std::numeric_limits<int64_t>::max();
inline constexpr int64_t kUnitsPerMs = 10000;

// Time arithmetic that saturates instead of overflowing: outside callers may
// pass any 64-bit time and offset.
inline int64_t AddTime(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}
inline int64_t SubTime(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

struct FrameSize {
    int width = 0;
    int height = 0;
};

} // namespace vek::subtitle
