#pragma once
// The two layer primitives the text and ASS renderers compose pictures with.
// Layers are 32-bit pixels B, G, R, A, premultiplied, rows of width × 4 bytes.

#include <cstdint>
#include <memory>

namespace vek::subtitle {

// a × b / 255 in integers: exact for b = 0 and 255, never off by more than 1.
inline uint8_t Mul255(unsigned a, unsigned b) {
    const unsigned t = a * b;
    return static_cast<uint8_t>((t + (t >> 8) + 1) >> 8);
}

// A new w × h layer of `colour` (0xAARRGGBB) whose alpha is mask × A, the mask
// moved `offset` pixels right and down and cut at the edges. `out` is replaced.
void MakeColourLayer(const uint8_t* mask, int maskStride, uint32_t colour, std::unique_ptr<uint8_t[]>& out,
                     int w, int h, int offset);

// Porter-Duff over of `src` onto `dst` at (x, y), cut at every edge of `dst`.
// False when either buffer is null.
bool ComposeOver(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth, int dstHeight,
                 int x, int y);

// One row of n pixels: `colour` (0xAARRGGBB) at mask × A over each pixel, as a
// colour layer of the mask composed over the row would give. BlendMaskRow takes
// the widest vector instructions the processor has; the results are the
// scalar ones bit for bit.
void BlendMaskRow(uint8_t* dst, const uint8_t* mask, int n, uint32_t colour);
void BlendMaskRowScalar(uint8_t* dst, const uint8_t* mask, int n, uint32_t colour);

} // namespace vek::subtitle
