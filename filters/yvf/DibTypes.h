#pragma once
// Device-independent bitmap records in their Windows layout. The module keeps its
// own copy until the drawing layer provides them.

#include "platform/core/WinTypes.h"

#include <cstddef>
#include <cstdint>

#ifndef BI_RGB
#define BI_RGB 0L
#define BI_BITFIELDS 3L
#endif

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPFILEHEADER) == 14 && sizeof(BITMAPINFOHEADER) == 40);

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
