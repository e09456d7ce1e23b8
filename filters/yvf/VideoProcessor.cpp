/*
 * Gives a stage its picture record, with planes only on request, and frees them with the stage.
 */
#include "filters/yvf/VideoProcessor.h"

#include <cstdlib>

namespace yvf {

VideoProcessor::VideoProcessor(int width, int height, int format, int stageId, bool allocate)
    : stageId(stageId) {
    bool rgb = format >= PF_RGB555 && format <= PF_RGB32;
    if (!rgb) {
        // A YUV size of 1921 by -1081 becomes 1920 by 1080.
        width &= ~1;
        height = std::abs(height) & ~1;
    }
    picture.format = format;
    picture.width = width;
    picture.height = height;
    if (allocate) picture.AllocatePlanes();
}

VideoProcessor::~VideoProcessor() {
    picture.FreePlanes();
}

} // namespace yvf
