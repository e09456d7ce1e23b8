#pragma once
// Bounds on how long a test waits for other threads (a clip playing to its
// end, a worker drawing a picture). They only keep a broken run from
// hanging: a test never asserts on how long something took. Slow runs
// (ThreadSanitizer, a loaded machine) stretch them with VEK_TEST_WAIT_SCALE,
// a positive factor (default 1).

#include <chrono>
#include <cstdlib>

namespace vektest {

inline double WaitScale() {
    static const double scale = [] {
        const char* text = std::getenv("VEK_TEST_WAIT_SCALE");
        if (!text || !*text) return 1.0;
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        return (end != text && value >= 1.0 && value <= 1000.0) ? value : 1.0;
    }();
    return scale;
}

// A bound of `ms` milliseconds as this run should wait it.
inline int ScaledWaitMs(int ms) { return static_cast<int>(ms * WaitScale()); }
inline std::chrono::milliseconds ScaledWait(std::chrono::milliseconds bound) {
    return std::chrono::milliseconds(ScaledWaitMs(static_cast<int>(bound.count())));
}

} // namespace vektest
