#pragma once
// Brightness, contrast, saturation and hue of a YV12 picture in fixed point.

#include "filters/yvf/VideoProcessor.h"

#include <atomic>

namespace yvf {

class ProcAmp : public VideoProcessor {
public:
    ProcAmp(int width, int height, bool allocate) : VideoProcessor(width, height, PF_YV12, 3, allocate) {}

    // index 0 brightness, 1 contrast, 2 saturation, 3 hue; level -100..100, 0 neutral.
    bool SetValue(int index, int level);
    float Value(int index) const { return values[index & 3]; }
    bool Process(Picture& in, Picture& out, int64_t frameTime) override;

    struct Range {
        float minimum, maximum, def;
    };
    static constexpr Range ranges[4] = {
        {-127.0f, 127.0f, 0.0f}, {0.0f, 2.0f, 1.0f}, {0.0f, 2.0f, 1.0f}, {-180.0f, 180.0f, 0.0f}};

private:
    // Written by the control thread, read by the next Process: single words.
    std::atomic<float> values[4] = {0.0f, 1.0f, 1.0f, 0.0f};
};

} // namespace yvf
