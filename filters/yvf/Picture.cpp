/*
 * Allocates, describes and frees picture planes, alternates the two buffers of the filter chain,
 * and checks DIB headers before their sizes are used. A Picture is a plain record, so several
 * copies may point to the same planes and only one of them may free them. PictureBufferPair owns
 * its planes through a and b, while current is just a copy of one of the two.
 */
#include "filters/yvf/Picture.h"

#include "filters/yvf/DibTypes.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace yvf {

uint8_t* AlignedAlloc(size_t bytes) {
    // aligned_alloc expects a multiple of the alignment: 100 becomes 128. A request for 0 bytes
    // still gets one block of 64.
    size_t rounded = (bytes + 63) & ~size_t(63);
    if (rounded == 0) rounded = 64;
    return static_cast<uint8_t*>(std::aligned_alloc(64, rounded));
}

void AlignedFree(void* p) {
    std::free(p);
}

int PackedRowBytes(int format, int width) {
    switch (format) {
    case PF_RGB555:
    case PF_RGB565:
        return (2 * width + 3) & ~3;
    case PF_RGB24:
        // RGB rows fill up to 4 bytes, as in a DIB: 5 pixels of 24 bits take 15 bytes, padded to
        // 16.
        return (3 * width + 3) & ~3;
    case PF_RGB32:
    case PF_BGRA:
        return 4 * width;
    case PF_YUY2:
    case PF_YVYU:
    case PF_UYVY:
        return 2 * width;
    default:
        return width;
    }
}

namespace {
int RoundStep(int bytes) {
    return (bytes + 63) & ~63;
}
} // namespace

// Overwrites the plane pointers without freeing them, so the record must hold no planes of its
// own. An unknown format gets none.
void Picture::AllocatePlanes() {
    if (width <= 0 || height <= 0) return;
    int rowBytes[3] = {0, 0, 0};
    int rows[3] = {0, 0, 0};
    switch (format) {
    case PF_YV12:
    case PF_IYUV:
        rowBytes[0] = width, rows[0] = height;
        rowBytes[1] = rowBytes[2] = width / 2;
        rows[1] = rows[2] = height / 2;
        break;
    case PF_NV12:
        rowBytes[0] = width, rows[0] = height;
        rowBytes[1] = width, rows[1] = height / 2;
        break;
    case PF_RGB555:
    case PF_RGB565:
    case PF_YUY2:
    case PF_YVYU:
    case PF_UYVY:
        rowBytes[0] = 2 * width, rows[0] = height;
        break;
    case PF_RGB24:
        rowBytes[0] = 3 * width, rows[0] = height;
        break;
    case PF_RGB32:
    case PF_BGRA:
        rowBytes[0] = 4 * width, rows[0] = height;
        break;
    default:
        return;
    }
    for (int p = 0; p < 3; ++p) {
        if (rowBytes[p] <= 0 || rows[p] <= 0) continue;
        // A YV12 picture 720 wide gets steps of 768 for luma and 384 for chroma.
        steps[p] = RoundStep(rowBytes[p]);
        planes[p] = AlignedAlloc(size_t(steps[p]) * size_t(rows[p]));
        // Planes allocated before the failure stay in the record, so FreePlanes can still release
        // them.
        if (!planes[p]) throw std::bad_alloc();
    }
}

void Picture::AllocateAndClear() {
    AllocatePlanes();
    if (!planes[0]) return;
    // Whole steps are cleared, including the padding after each row.
    std::memset(planes[0], 0, size_t(steps[0]) * size_t(height));
    for (int p = 1; p < 3; ++p)
        if (planes[p]) std::memset(planes[p], 128, size_t(steps[p]) * size_t(height / 2));
}

// Meant only for planes from AllocatePlanes, not for a record that describes someone else's
// buffer. Null planes do no harm.
void Picture::FreePlanes() {
    for (int p = 0; p < 3; ++p) {
        AlignedFree(planes[p]);
        planes[p] = nullptr;
        steps[p] = 0;
    }
}

Picture DescribeBuffer(int format, uint8_t* buffer, int width, int height, int step) {
    Picture pic;
    pic.format = format;
    pic.width = width;
    pic.height = height;
    pic.planes[0] = buffer;
    pic.steps[0] = step;
    int h = height < 0 ? -height : height;
    if (format == PF_YV12 || format == PF_IYUV) {
        size_t lumaBytes = size_t(h) * size_t(step);
        pic.planes[1] = buffer + lumaBytes;
        // A chroma plane has half the step and half the rows, a quarter of the luma bytes. With
        // step 720 and 576 rows the chroma planes start at 414720 and 518400.
        pic.planes[2] = buffer + lumaBytes + lumaBytes / 4;
        pic.steps[1] = pic.steps[2] = step / 2;
    } else if (format == PF_NV12) {
        pic.planes[1] = buffer + size_t(h) * size_t(step);
        pic.steps[1] = step;
    }
    return pic;
}

void InitPicture(VideoPicture& picture) {
    // Drops the old plane pointers without freeing them.
    picture = VideoPicture{};
    picture.format = PF_YV12;
}

void AllocatePicture(VideoPicture& picture) {
    picture.AllocatePlanes();
}

void FreePicture(VideoPicture& picture) {
    picture.FreePlanes();
}

void DescribeVideoPicture(VideoPicture& picture, uint8_t* buffer, int width, int height, int rowLength,
                          int format) {
    const int h = height < 0 ? -height : height;
    // rowLength sets the pitch and width only the visible part: 720 pixels in YV12 rows of 736
    // give a pitch of 736.
    picture = DescribeBuffer(format, buffer, width, h, PackedRowBytes(format, rowLength));
    picture.start = picture.stop = 0;
}

void PictureBufferPair::Init(int width, int height) {
    // Must come before the records are reset, or the old planes would be lost. New planes are
    // allocated by Next.
    Free();
    a = Picture{};
    b = Picture{};
    current = Picture{};
    a.format = b.format = PF_YV12;
    a.width = b.width = width;
    a.height = b.height = height;
}

// Returns a, then b, then a again. The reference is to current, which the next call overwrites, so
// a caller that still needs the earlier picture must copy the record first.
Picture& PictureBufferPair::Next() {
    if (!a.planes[0]) {
        a.AllocateAndClear();
        current = a;
        return current;
    }
    if (!b.planes[0]) {
        b.AllocateAndClear();
        current = b;
        return current;
    }
    // The plane address tells which buffer is current, as current is a copy.
    current = (current.planes[0] == a.planes[0]) ? b : a;
    return current;
}

void PictureBufferPair::Free() {
    a.FreePlanes();
    b.FreePlanes();
    current = Picture{};
}

bool GetDibLayout(const BITMAPINFOHEADER* h, DibLayout& layout) {
    if (!h || h->biSize < sizeof(BITMAPINFOHEADER) || h->biSize > 4096) return false;
    // Negative heights mark top-down DIBs and are accepted, but INT32_MIN has no positive 32-bit
    // counterpart.
    if (h->biWidth <= 0 || h->biHeight == 0 || h->biHeight == INT32_MIN) return false;
    int bits = h->biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (h->biCompression != BI_RGB && h->biCompression != BI_BITFIELDS) return false;
    int64_t height = h->biHeight < 0 ? -int64_t(h->biHeight) : int64_t(h->biHeight);
    // At most 2^28 pixels, which at 32 bits is 1 GiB of image data.
    if (int64_t(h->biWidth) * height > (int64_t(1) << 28)) return false;
    size_t colours = 0;
    if (bits <= 8) {
        // A count of 0 means the full table: 256 entries, or 1024 bytes, at 8 bits.
        colours = h->biClrUsed ? h->biClrUsed : (size_t(1) << bits);
        if (colours > (size_t(1) << bits)) return false;
    } else {
        if (h->biClrUsed > 256) return false;
        colours = h->biClrUsed;
    }
    layout.headerBytes = h->biSize;
    // With a 40-byte header the three colour masks follow it as 12 extra bytes; larger headers
    // contain them.
    layout.colourBytes = colours * 4 + (h->biCompression == BI_BITFIELDS && h->biSize == 40 ? 12 : 0);
    layout.rowBytes = DibRowBytes(h->biWidth, bits);
    layout.imageBytes = layout.rowBytes * size_t(height);
    return true;
}

} // namespace yvf
