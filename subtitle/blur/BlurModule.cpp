// OpenCV's box filter in a module of its own: the text cue renderer opens it
// at its first blurred cue (TextCueRenderer.cpp), so that a player that never
// blurs a subtitle does not map OpenCV and the numeric libraries it needs.

#include "subtitle/blur/BlurModule.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

int vek_subtitle_blur32(uint8_t* bits, int width, int height, int kernel) {
    try {
        cv::Mat image(height, width, CV_8UC4, bits);
        cv::blur(image, image, cv::Size(kernel, kernel), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
        return 1;
    } catch (const cv::Exception&) {
        return 0;
    }
}
