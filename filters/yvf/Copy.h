#pragma once
// Crop and placement: cuts a rectangle out of the picture and places it on a
// background of one colour.

#include "filters/yvf/VideoProcessor.h"

#include <vector>

namespace yvf {

class Copy : public VideoProcessor {
public:
    Copy(int width, int height, bool allocate);

    // All six numbers lose their lowest bit; colour bytes 0, 1, 2 fill planes 0, 1, 2.
    // The chain calls it under its lock, so Process never sees half a geometry.
    void SetGeometry(int srcX, int srcY, int dstX, int dstY, int width, int height, uint32_t colour);
    bool Process(Picture& in, Picture& out, int64_t frameTime) override;

    int srcX = 0, srcY = 0, dstX = 0, dstY = 0, copyWidth, copyHeight;
    std::vector<uint8_t> fillColour;
};

} // namespace yvf
