#pragma once
// The interface of the bilinear scale module: one C function that scales a
// rectangle of 32-bit pixels into another of the given size, with Direct3D's
// pixel centres and clamped edges; 1 when it scaled, 0 when it could not.

#include <cstddef>
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int vek_bilinear_scale32(const uint8_t* src, int srcWidth,
                                                                            int srcHeight, size_t srcPitch,
                                                                            uint8_t* dst, int dstWidth,
                                                                            int dstHeight, size_t dstPitch);

namespace vek::d3d9 {

using BilinearScale32 = decltype(&vek_bilinear_scale32);
// The module's file, in the program folder, and the function's name in it.
inline constexpr const char* kBilinearModule = "vek_bilinear.so";
inline constexpr const char* kBilinearScale32 = "vek_bilinear_scale32";

} // namespace vek::d3d9
