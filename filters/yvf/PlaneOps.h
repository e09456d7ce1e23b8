#pragma once
// Plane primitives of the image processors: plain loops that the compiler
// vectorises. Scaled operations ("Sfs") divide by 2^n, round to nearest with
// ties to even and saturate.

#include <cstddef>
#include <cstdint>

namespace yvf {

// x / 2^n rounded to nearest, ties to even (n >= 1; arithmetic shift for negatives).
inline int RoundShiftEven(int x, int n) {
    return (x + (1 << (n - 1)) - 1 + ((x >> n) & 1)) >> n;
}
inline uint8_t Sat8(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
inline int16_t Sat16(int v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

void CopyPlane(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);
void SetPlane(uint8_t* dst, int dstStep, int width, int height, uint8_t value);

// Two-plane 4:2:0 (luma, interleaved Cb Cr) into three planes listed Y, Cb, Cr.
// The size is cut to even values; false for a missing plane or an empty size.
bool Nv12ToPlanar420(const uint8_t* y, int yStep, const uint8_t* uv, int uvStep, uint8_t* const dst[3],
                     const int dstStep[3], int width, int height);

// Whether the processor reports itself as Intel's ("GenuineIntel").
bool IsGenuineIntel();

// Axis codes of MirrorPlane.
enum MirrorAxis : int { AxisHorizontal = 0, AxisVertical = 1, AxisBoth = 2 };
// Horizontal: upside down; vertical: left-right; both: half turn. src may equal dst.
void MirrorPlane(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height, int axis);
// dst (height x width) = transpose of src (width x height); src must not equal dst.
void TransposePlane(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);

// Overlay blend of one region: pic = min(255, overlay + round(weight x pic / 256)).
void BlendRegion(uint8_t* pic, int picStep, const uint8_t* overlay, const uint8_t* weight, int itemStep,
                 int width, int height);

} // namespace yvf
