#pragma once
// Mirror / upside-down flip and quarter or half turns of a YV12 picture.

#include "filters/yvf/VideoProcessor.h"

namespace yvf {

class Flip : public VideoProcessor {
public:
    // Neither flag set throws the integer -1.
    Flip(int width, int height, bool mirror, bool flip, int stageId, bool allocate);
    bool Process(Picture& in, Picture& out, int64_t frameTime) override;
    int Axis() const { return axis; }

private:
    int axis;
};

class Rotate : public VideoProcessor {
public:
    // width and height are those of the picture before the turn; the angle turns
    // clockwise, and one other than 90, 180 or 270 throws the integer -1.
    Rotate(int width, int height, int angle, bool allocate);
    bool Process(Picture& in, Picture& out, int64_t frameTime) override;

private:
    int angle;
};

} // namespace yvf
