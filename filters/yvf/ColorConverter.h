#pragma once
// Conversions between the chain's YV12 pictures and the other pixel formats of
// the video decoder filter.

#include "filters/yvf/VideoProcessor.h"

#include <functional>

namespace yvf {

// Coefficient sets (fixed point, 1/65536). Every RGB conversion in both directions
// uses the BT.601 studio-range matrix, so that a picture that enters and leaves the
// chain keeps its colours.
namespace bt601 {
constexpr int yR = 16843, yG = 33030, yB = 6423;                        // 0.257, 0.504, 0.098
constexpr int cbR = -9699, cbG = -19071, cbB = 28770;                   // -0.148, -0.291, 0.439
constexpr int crR = 28770, crG = -24117, crB = -4653;                   // 0.439, -0.368, -0.071
constexpr int kY = 76284;                                               // 1.164
constexpr int kRCr = 104595, kGCb = 25690, kGCr = 53281, kBCb = 132186; // 1.596, 0.392, 0.813, 2.017

// A 0x00BBGGRR colour as the word the crop stage fills with: byte 0 Y, byte 1 U
// (Cb), byte 2 V (Cr). Black gives 16, 128, 128.
constexpr uint32_t YuvWordFromColorref(uint32_t colour) {
    const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    auto level = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    const uint32_t y = level((yR * r + yG * g + yB * b + (16 << 16) + 32768) >> 16);
    const uint32_t u = level((cbR * r + cbG * g + cbB * b + (128 << 16) + 32768) >> 16);
    const uint32_t v = level((crR * r + crG * g + crB * b + (128 << 16) + 32768) >> 16);
    return y | (u << 8) | (v << 16);
}
} // namespace bt601

// (source planes, source steps, destination planes, destination steps, width, height) -> status (0 = success)
using ConversionCall = std::function<int(uint8_t* const*, const int*, uint8_t* const*, const int*, int, int)>;

class ColorConverter : public VideoProcessor {
public:
    // One of the two formats must be YV12; otherwise throws the integer -1.
    ColorConverter(int otherFormat, int ownFormat, int width, int height);

    Picture other; // the other side: format, width and absolute height, no planes

protected:
    ConversionCall call;
    bool needsExchange = false; // swap planes 1 and 2 of the YV12 side before the call
    bool bottomUp = false;      // the RGB side is a bottom-up DIB
};

// Any supported format into the converter's own YV12 picture. After Process the
// destination record lists its planes as Y, U (Cb), V (Cr).
class ConverterToYV12 : public ColorConverter {
public:
    ConverterToYV12(int sourceFormat, int width, int height);
    bool Process(Picture& in, Picture& out, int64_t frameTime) override;
};

// YV12 into the converter's own format. The source lists its planes in YV12
// memory order (Y, V, U). A bottom-up RGB destination is written from its last
// row up, so the source picture is never changed.
class ConverterFromYV12 : public ColorConverter {
public:
    ConverterFromYV12(int destinationFormat, int width, int height);
    bool Process(Picture& in, Picture& out, int64_t frameTime) override;
};

} // namespace yvf
