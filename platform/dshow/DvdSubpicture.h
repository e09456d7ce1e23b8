#pragma once
// DVD subpictures: the decoder of one subpicture unit (the run-length coded
// 2-bit image with its display control sequences) and the blend of a decoded
// unit into an uncompressed picture, with the disc's colour table and a menu
// button's highlight.
//
// A unit is outside input: every offset and command is checked against the
// unit's own length, and a unit that does not hold together is refused whole.
// A run longer than the rest of its line is cut at the line's end.

#include "platform/media/MediaTypesInfo.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::dshow {

// One decoded subpicture unit.
struct DvdSpuImage {
    int x = 0, y = 0;          // the display area's top left, in picture pixels
    int width = 0, height = 0; // 0 when the unit sets no area (nothing to draw)
    std::vector<uint8_t> pixels; // width * height values 0..3, row by row
    uint8_t color[4] = {};       // colour-table entry per pixel value
    uint8_t alpha[4] = {};       // contrast 0 (clear) .. 15 (opaque) per pixel value
    int64_t startDelay90k = -1;  // from the unit's time stamp; -1: never shown
    int64_t stopDelay90k = -1;   // -1: shown until the next unit
    bool forced = false;         // shown even while subpictures are off
};

// Refuses a unit that is shorter than its stated length, whose control or
// image offsets point past it, whose image data ends before its area is
// filled, whose commands are unknown or cut short, or whose control chain
// does not end.
bool DecodeDvdSpu(const uint8_t* data, size_t size, DvdSpuImage& out);

// The total length a unit states in its first two bytes (0 when fewer).
size_t DvdSpuStatedSize(const uint8_t* data, size_t size);

// A menu button's highlight: inside the rectangle (inclusive corners) the
// image's pixel values take these colours and contrasts.
struct DvdSpuHighlight {
    bool on = false;
    int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    uint8_t color[4] = {};
    uint8_t alpha[4] = {};
};

// The 16 colour-table entries as a disc gives them: 0x00YYCrCb.
struct DvdSpuPalette {
    uint32_t ycrcb[16] = {};
};

// A picture in memory, as the decoders deliver it: the first plane's rows of
// `stride` bytes; planar 4:2:0 chroma follows as the layer's layouts have it.
struct DvdPictureView {
    vek::media::PictureFormat format = vek::media::PictureFormat::YV12;
    uint8_t* data = nullptr;
    size_t size = 0;
    int width = 0, height = 0;
    int stride = 0;
    bool bottomUp = false; // RGB rows stored bottom row first
};

// Draws the image into the picture; pixels outside the picture are dropped.
// False when the view does not fit its own size (nothing is drawn then).
bool BlendDvdSpu(const DvdSpuImage& image, const DvdSpuPalette& palette, const DvdSpuHighlight* highlight,
                 const DvdPictureView& picture);

} // namespace vek::dshow
