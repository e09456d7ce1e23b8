#pragma once
// Layout arithmetic for device-independent bitmaps.

#include "platform/core/BitmapTypes.h"

#include <cstddef>
#include <cstdint>

namespace yvf {

// Bytes per row of an uncompressed DIB: rows are padded to whole 32-bit words.
inline size_t DibRowBytes(int64_t width, int bitCount) {
    return static_cast<size_t>(((width * bitCount + 31) / 32) * 4);
}

// The layout of a packed DIB computed from its width, height and bit count, never
// from biSizeImage, which callers may fill in wrongly.
struct DibLayout {
    size_t headerBytes = 0; // biSize
    size_t colourBytes = 0; // colour table (and bit-field masks)
    size_t rowBytes = 0;
    size_t imageBytes = 0; // rowBytes x |height|
    size_t TotalBytes() const { return headerBytes + colourBytes + imageBytes; }
    size_t PixelOffset() const { return headerBytes + colourBytes; }
};

// False for headers that describe no sensible uncompressed picture (bad size
// field, non-positive width, zero height, unknown bit count, pictures above
// 2^28 pixels).
bool GetDibLayout(const BITMAPINFOHEADER* header, DibLayout& layout);

} // namespace yvf
