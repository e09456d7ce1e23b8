// OpenCV's bilinear scale of 32-bit pixels, in a module of its own: the device
// opens it at its first bilinear scale (PixelOps.cpp), so that a process that
// never scales that way does not map OpenCV and the libraries it needs.

#include "platform/d3d9/bilinear/BilinearModule.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

int vek_bilinear_scale32(const uint8_t* src, int srcWidth, int srcHeight, size_t srcPitch, uint8_t* dst,
                         int dstWidth, int dstHeight, size_t dstPitch) {
    try {
        const cv::Mat from(srcHeight, srcWidth, CV_8UC4, const_cast<uint8_t*>(src), srcPitch);
        cv::Mat to(dstHeight, dstWidth, CV_8UC4, dst, dstPitch);
        cv::resize(from, to, to.size(), 0, 0, cv::INTER_LINEAR);
        return 1;
    } catch (const cv::Exception&) {
        return 0;
    }
}
