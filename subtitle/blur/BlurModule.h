#pragma once
// The interface of the subtitle blur module: OpenCV's normalised box filter
// over premultiplied 32-bit pixels, in place, kernel k x k anchored at its
// centre, borders reflected without repeating the edge; 1 when it blurred,
// 0 when it could not.

#include <cstdint>

extern "C" __attribute__((visibility("default"))) int vek_subtitle_blur32(uint8_t* bits, int width, int height,
                                                                           int kernel);

namespace vek::subtitle {

using Blur32 = decltype(&vek_subtitle_blur32);
// The module's file, in the program folder, and the function's name in it.
inline constexpr const char* kBlurModule = "subtitle_blur.so";
inline constexpr const char* kBlur32 = "vek_subtitle_blur32";

} // namespace vek::subtitle
