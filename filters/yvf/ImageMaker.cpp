/*
 * Turns pictures into planar overlays and saves device-independent bitmaps as BMP, JPEG or PNG
 * files. For an overlay, a DIB or a decoded file becomes a top-down block of blue, green, red and
 * alpha bytes, which is cut and scaled to the part of the destination that lies on the canvas,
 * then split into one full-size and two half-size colour planes with matching weight planes. The
 * colour planes come out already multiplied by their coverage, and the weights come out inverted,
 * as the share left for the background. Saving takes a separate path: the bitmap layout is checked
 * once, then a writer for the chosen format streams the rows and reports failure from any write or
 * from the final close.
 */
#include "filters/yvf/ImageMaker.h"

#include "filters/yvf/ColorConverter.h"
#include "filters/yvf/Resizer.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace yvf {

// Encodes the path as UTF-8, treating each wchar_t as a whole code point. Surrogate values and
// anything above 0x10FFFF become U+FFFD, so the result is well-formed UTF-8 whatever the input
// holds.
std::string NarrowPath(const std::wstring& path) {
    std::string out;
    out.reserve(path.size());
    for (wchar_t wc : path) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three-byte form: U+20AC gives E2 82 AC, with the top four bits in the lead byte and
            // six bits in each of the two that follow.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// An unknown format gives an empty string rather than null, so callers can test the first
// character directly. SaveDibToFile relies on this as its test for a supported format.
const char* MimeTypeForFormat(int format) {
    switch (format) {
    case ImageFileBmp:
        return "image/bmp";
    case ImageFileJpeg:
        return "image/jpeg";
    case ImageFilePng:
        return "image/png";
    default:
        return "";
    }
}

// ---- planes ----------------------------------------------------------------------

bool ToOverlayPlanes(float opacity, const uint8_t* pixels, int width, int height, PlaneVector& planes,
                     PlaneVector& weights) {
    // Both sides must be even because each chroma sample covers a 2x2 group of pixels. Every path
    // that returns false does so before weights or planes is modified.
    if (!pixels || width < 2 || height < 2 || (width & 1) || (height & 1)) return false;
    int cw = width / 2, ch = height / 2;
    size_t full = size_t(width) * height, half = size_t(cw) * ch;
    PlaneVector colour(3);
    try {
        ConverterToYV12 converter(PF_BGRA, width, -height);
        Picture src = DescribeBuffer(PF_BGRA, const_cast<uint8_t*>(pixels), width, height, width * 4);
        Picture dst;
        if (!converter.Process(src, dst, 0)) return false;
        for (int p = 0; p < 3; ++p) {
            int pw = p ? cw : width, ph = p ? ch : height;
            colour[p].resize(size_t(pw) * ph);
            // Rows are copied one at a time because the converter's planes have their own step,
            // which may differ from the packed width used in the result.
            for (int y = 0; y < ph; ++y)
                std::memcpy(colour[p].data() + size_t(y) * pw, dst.planes[p] + ptrdiff_t(y) * dst.steps[p],
                            pw);
        }
    } catch (int) {
        return false;
    }

    PlaneVector alpha(3);
    alpha[0].resize(full);
    // Alpha is the fourth byte of each pixel. It is gathered separately because the YV12
    // conversion yields only the three colour planes.
    for (size_t i = 0; i < full; ++i)
        alpha[0][i] = pixels[4 * i + 3];
    alpha[1].resize(half);
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            // Chroma coverage is the rounded mean of the 2x2 luma coverages, so 255, 255, 0, 0
            // gives (510 + 2) >> 2 = 128.
            const uint8_t* a = alpha[0].data() + size_t(2 * y) * width + 2 * x;
            alpha[1][size_t(y) * cw + x] =
                static_cast<uint8_t>((a[0] + a[1] + a[width] + a[width + 1] + 2) >> 2);
        }
    alpha[2] = alpha[1];

    // On entry weights may hold a mask, such as the one MaskWeightPlanes makes. If all three plane
    // sizes match, it is multiplied with the alpha; otherwise it is discarded and alpha alone is
    // used. The shift by 8 makes 255 times 255 come out as 254, not 255.
    if (weights.size() == 3 && weights[0].size() == full && weights[1].size() == half &&
        weights[2].size() == half) {
        for (int p = 0; p < 3; ++p)
            for (size_t i = 0; i < weights[p].size(); ++i)
                weights[p][i] = static_cast<uint8_t>((weights[p][i] * alpha[p][i] + 128) >> 8);
    } else {
        weights = std::move(alpha);
    }
    if (opacity < 1.0f) {
        // An opacity of 0.5 becomes 127, and a weight of 200 then drops to (200 * 127 + 127) / 255
        // = 100. Negative opacity is treated as 0, while 1 or more skips this step and leaves the
        // weights exact.
        int a = static_cast<int>(opacity * 255);
        if (a < 0) a = 0;
        for (auto& plane : weights)
            for (auto& w : plane)
                w = static_cast<uint8_t>((w * a + 127) / 255);
    }
    for (int p = 0; p < 3; ++p) {
        for (size_t i = 0; i < colour[p].size(); ++i) {
            // The colour must be multiplied before its weight is inverted on the next line, since
            // both steps use the same element. Full coverage of 255 leaves a weight of 0, and no
            // coverage leaves colour 0 and weight 255.
            colour[p][i] = static_cast<uint8_t>((colour[p][i] * weights[p][i] + 128) >> 8);
            weights[p][i] = static_cast<uint8_t>(255 - weights[p][i]);
        }
    }
    planes = std::move(colour);
    return true;
}

// Builds mask weights from the brightness of each pixel times its alpha, replacing whatever
// weights held. The planes fit the combining step in ToOverlayPlanes only if the mask has the same
// size as the block passed there.
void MaskWeightPlanes(const PixelBlock& mask, PlaneVector& weights) {
    int w = mask.width, h = mask.height, cw = w / 2, ch = h / 2;
    weights.assign(3, {});
    weights[0].resize(size_t(w) * h);
    for (size_t i = 0; i < weights[0].size(); ++i) {
        const uint8_t* px = mask.pixels.data() + 4 * i;
        // The three factors add up to 65536, so white gives exactly 255 and the result covers the
        // full 0 to 255 range. With alpha 255, white then ends as (255 * 255 + 128) >> 8 = 254.
        int y = (19595 * px[2] + 38470 * px[1] + 7471 * px[0] + 32768) >> 16;
        weights[0][i] = static_cast<uint8_t>((y * px[3] + 128) >> 8);
    }
    weights[1].resize(size_t(cw) * ch);
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            // With an odd width or height the last column or row has no chroma sample, which also
            // keeps the reads at a[1] and a[w] inside the luma plane. The mean is truncated here,
            // so 255, 255, 0, 0 gives 127.
            const uint8_t* a = weights[0].data() + size_t(2 * y) * w + 2 * x;
            weights[1][size_t(y) * cw + x] = static_cast<uint8_t>((a[0] + a[1] + a[w] + a[w + 1]) >> 2);
        }
    weights[2] = weights[1];
}

bool DibToPixelBlock(const BITMAPINFOHEADER* dib, bool useAlpha, PixelBlock& block) {
    DibLayout layout;
    // Only 24 and 32 bits per pixel are accepted, because the copy below takes blue, green and red
    // as whole bytes. On failure block is left untouched.
    if (!GetDibLayout(dib, layout) || (dib->biBitCount != 24 && dib->biBitCount != 32)) return false;
    int w = dib->biWidth, h = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
    bool bottomUp = dib->biHeight > 0;
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(dib) + layout.PixelOffset();
    block.width = w;
    block.height = h;
    // Filling with 255 makes each pixel opaque from the start, so 24-bit sources and callers that
    // pass useAlpha as false need no further alpha handling.
    block.pixels.assign(size_t(w) * h * 4, 255);
    int bpp = dib->biBitCount / 8;
    for (int y = 0; y < h; ++y) {
        // A positive biHeight means the bottom row is stored first. Reading from h - 1 - y puts
        // the top row first in the block for either orientation.
        const uint8_t* s = bits + layout.rowBytes * size_t(bottomUp ? h - 1 - y : y);
        uint8_t* d = block.pixels.data() + size_t(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            d[4 * x] = s[bpp * x];
            d[4 * x + 1] = s[bpp * x + 1];
            d[4 * x + 2] = s[bpp * x + 2];
            if (bpp == 4 && useAlpha) d[4 * x + 3] = s[4 * x + 3];
        }
    }
    return true;
}

namespace {

// Scales the premultiplied source region to dw x dh and keeps the window
// [ox, ox + ow) x [oy, oy + oh) of it, un-premultiplied, in out (ow x oh).
void ScaleWindow(const PixelBlock& src, int sx, int sy, int sw, int sh, int dw, int dh, int ox, int oy,
                 int ow, int oh, uint8_t* out, int outStride) {
    if (sw == dw && sh == dh) { // unscaled: a plain copy keeps the pixels exact
        for (int y = oy; y < oy + oh; ++y)
            std::memcpy(out + size_t(y - oy) * outStride,
                        src.pixels.data() + (size_t(sy + y) * src.width + sx + ox) * 4, size_t(ow) * 4);
        return;
    }
    // Colour is multiplied by alpha before filtering so that the colour of transparent pixels does
    // not bleed into their neighbours. For example, 200 at alpha 128 is stored as (25600 + 127) /
    // 255 = 100.
    std::vector<int> pre(size_t(sw) * sh * 4);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            const uint8_t* p = src.pixels.data() + (size_t(sy + y) * src.width + sx + x) * 4;
            int* q = pre.data() + (size_t(y) * sw + x) * 4;
            q[0] = (p[0] * p[3] + 127) / 255;
            q[1] = (p[1] * p[3] + 127) / 255;
            q[2] = (p[2] * p[3] + 127) / 255;
            q[3] = p[3];
        }
    ResampleAxis ha, va;
    // Each axis picks its filter separately: ResizeSuper when it shrinks, ResizeCubic when it
    // grows or keeps its size. The tables span the full scaled size, not just the window, so
    // clipping does not shift the sampling positions.
    ha.Build(dw < sw ? ResizeSuper : ResizeCubic, sw, dw);
    va.Build(dh < sh ? ResizeSuper : ResizeCubic, sh, dh);
    std::vector<int> line(size_t(sw) * 4);
    // The vertical pass runs first and only for rows inside the window. It covers the full source
    // width because the horizontal pass may pick any source column through ha.index.
    for (int y = oy; y < oy + oh; ++y) {
        std::fill(line.begin(), line.end(), 0);
        for (int k = 0; k < va.taps; ++k) {
            int w = va.weight[size_t(y) * va.taps + k];
            const int* row = pre.data() + size_t(va.index[size_t(y) * va.taps + k]) * sw * 4;
            for (size_t i = 0; i < line.size(); ++i)
                line[i] += w * row[i];
        }
        uint8_t* d = out + size_t(y - oy) * outStride;
        for (int x = ox; x < ox + ow; ++x) {
            // After both passes a value carries a scale of 2 to the 28th, so 255 no longer fits in
            // 32 bits and the sums need 64. Neither pass rounds before the final shift.
            int64_t acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < ha.taps; ++k) {
                int w = ha.weight[size_t(x) * ha.taps + k];
                const int* px = line.data() + size_t(ha.index[size_t(x) * ha.taps + k]) * 4;
                for (int c = 0; c < 4; ++c)
                    acc[c] += int64_t(w) * px[c];
            }
            int v[4];
            for (int c = 0; c < 4; ++c) {
                // Half a unit is added before the shift to round to nearest. The clamp catches
                // filter results that fall outside 0 to 255.
                int64_t r = (acc[c] + (int64_t(1) << 27)) >> 28;
                v[c] = int(std::clamp<int64_t>(r, 0, 255));
            }
            uint8_t* q = d + size_t(x - ox) * 4;
            int a = v[3];
            // Undoes the multiplication by alpha: a value of 64 at alpha 128 gives (64 * 255 + 64)
            // / 128 = 128. Alpha 0 would divide by zero, so such pixels become black, and the cap
            // at 255 covers a filtered colour that exceeds its alpha.
            for (int c = 0; c < 3; ++c)
                q[c] = a ? static_cast<uint8_t>(std::min(255, (v[c] * 255 + a / 2) / a)) : 0;
            q[3] = static_cast<uint8_t>(a);
        }
    }
}

} // namespace

bool ImageMaker::DrawToCanvas(const PixelBlock& picture, const RECT& source, RECT& destination,
                              PixelBlock& out) const {
    // The edges are widened to 64 bits because the difference of two LONG coordinates can overflow
    // 32 bits.
    int64_t dx = destination.left, dy = destination.top;
    int64_t dw = int64_t(destination.right) - destination.left,
            dh = int64_t(destination.bottom) - destination.top;
    int64_t l = std::max<int64_t>(dx, 0), t = std::max<int64_t>(dy, 0);
    int64_t r = std::min<int64_t>(dx + dw, canvasWidth), b = std::min<int64_t>(dy + dh, canvasHeight);
    // At least 2 pixels must remain on the canvas each way; otherwise rounding down to even would
    // leave an empty block.
    if (r - l < 2 || b - t < 2) return false;
    // Position and size are rounded down to even to line up with the chroma grid. On a 720x480
    // canvas, {-10, 5, 101, 50} becomes {0, 4, 100, 48}, and the window into the scaled picture
    // starts at column 10.
    int ix = int(l) & ~1, iy = int(t) & ~1, iw = int(r - l) & ~1, ih = int(b - t) & ~1;
    out.width = iw;
    out.height = ih;
    // Starts fully transparent, so areas that ScaleWindow does not write leave the background
    // unchanged.
    out.pixels.assign(size_t(iw) * ih * 4, 0);
    // The picture lands at the block's origin, or left of / above it when the
    // destination starts outside the canvas.
    int64_t px = dx < 0 ? dx : 0, py = dy < 0 ? dy : 0;
    // The source is clipped to the picture, and what remains is stretched over the whole
    // destination. If nothing remains or the picture is empty, drawing is skipped but the call
    // still succeeds with a transparent block.
    int64_t sx = std::max<LONG>(source.left, 0), sy = std::max<LONG>(source.top, 0);
    int64_t sr = std::min<int64_t>(source.right, picture.width),
            sb = std::min<int64_t>(source.bottom, picture.height);
    if (sr > sx && sb > sy && !picture.pixels.empty()) {
        int64_t ox = -px, oy = -py;
        int64_t ow = std::min<int64_t>(iw, dw - ox), oh = std::min<int64_t>(ih, dh - oy);
        if (ow > 0 && oh > 0)
            ScaleWindow(picture, int(sx), int(sy), int(sr - sx), int(sb - sy), int(dw), int(dh), int(ox),
                        int(oy), int(ow), int(oh), out.pixels.data(), iw * 4);
    }
    destination = {ix, iy, ix + iw, iy + ih};
    return true;
}

bool ImageMaker::LoadDibToCanvas(const BITMAPINFOHEADER* dib, bool useAlpha, PixelBlock& picture) {
    return DibToPixelBlock(dib, useAlpha, picture);
}

bool ImageMaker::LoadFileToCanvas(IPictureFileDecoder* decoder, const std::wstring& path, PixelBlock& picture) {
    return decoder && decoder->Decode(path, picture);
}

bool ImageMaker::MakePlanesFromDib(const BITMAPINFOHEADER* dib, bool useAlpha, const RECT& source,
                                   RECT& destination, float opacity, PlaneVector& planes,
                                   PlaneVector& weights) {
    PixelBlock picture, block;
    if (!LoadDibToCanvas(dib, useAlpha, picture)) return false;
    // The clipping works on a copy, so the caller's rectangle changes only if the whole chain
    // succeeds.
    RECT dest = destination;
    if (!DrawToCanvas(picture, source, dest, block)) return false;
    if (!ToOverlayPlanes(opacity, block.pixels.data(), block.width, block.height, planes, weights))
        return false;
    destination = dest;
    return true;
}

bool ImageMaker::MakePlanesFromFile(IPictureFileDecoder* decoder, const std::wstring& path,
                                    const RECT& source, RECT& destination, float opacity, PlaneVector& planes,
                                    PlaneVector& weights) {
    PixelBlock picture, block;
    // A file that cannot be decoded is not an error here, unlike a bad DIB in MakePlanesFromDib.
    // The picture is reset to empty, dropping anything a failed decode left in it, and the result
    // is an overlay that changes nothing.
    if (!LoadFileToCanvas(decoder, path, picture)) picture = PixelBlock{};
    RECT dest = destination;
    if (!DrawToCanvas(picture, source, dest, block)) return false;
    if (!ToOverlayPlanes(opacity, block.pixels.data(), block.width, block.height, planes, weights))
        return false;
    destination = dest;
    return true;
}

// Decodes the whole picture just to learn its size, so it costs as much as loading it. A missing
// decoder or a failed decode reports 0 by 0.
void GetImageFileSize(IPictureFileDecoder* decoder, const std::wstring& path, int& width, int& height) {
    width = height = 0;
    PixelBlock block;
    if (ImageMaker::LoadFileToCanvas(decoder, path, block)) width = block.width, height = block.height;
}

// ---- files -----------------------------------------------------------------------

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};

// Buffered data may reach the disk only during fclose, so a full disk can first show up here. The
// writers count a failed close as a failed save.
bool CloseChecked(FILE* f) {
    return std::fclose(f) == 0;
}

bool WriteBmp(const BITMAPINFOHEADER* dib, const DibLayout& layout, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    BITMAPFILEHEADER fh{};
    // Stored in little-endian order, this is the "BM" signature.
    fh.bfType = 0x4D42;
    fh.bfOffBits = static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + layout.PixelOffset());
    fh.bfSize = static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + layout.TotalBytes());
    // A copy is changed so that the caller's bitmap stays as it is. The size field is filled in
    // because a DIB may leave it at 0.
    BITMAPINFOHEADER header = *dib;
    header.biSizeImage = static_cast<DWORD>(layout.imageBytes);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(dib);
    bool ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 && std::fwrite(&header, sizeof header, 1, f) == 1;
    // Copies whatever lies between the basic header and the pixels, such as colour masks or a
    // palette, so that bfOffBits stays correct.
    if (ok && layout.PixelOffset() > sizeof header)
        ok = std::fwrite(base + sizeof header, layout.PixelOffset() - sizeof header, 1, f) == 1;
    if (ok) ok = std::fwrite(base + layout.PixelOffset(), layout.imageBytes, 1, f) == 1;
    // The close comes first in the condition so that the file is closed even after a failed write.
    return CloseChecked(f) && ok;
}

// Rows of the DIB as blue-green-red, top row first.
void DibRowBgr(const BITMAPINFOHEADER* dib, const DibLayout& layout, int y, uint8_t* out) {
    // Handles 24 and 32 bits per pixel, dropping the fourth byte of the latter, so saved JPEG and
    // PNG files carry no alpha. The output buffer must hold three bytes per pixel.
    int w = dib->biWidth, h = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(dib) + layout.PixelOffset();
    const uint8_t* s = bits + layout.rowBytes * size_t(dib->biHeight > 0 ? h - 1 - y : y);
    int bpp = dib->biBitCount / 8;
    for (int x = 0; x < w; ++x)
        std::memcpy(out + 3 * x, s + bpp * x, 3);
}

// Writes the low byte first, to match the "II" byte order mark in the Exif header. The vector must
// already reach past the written bytes, as nothing is grown here.
void PutU16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = uint8_t(x), v[at + 1] = uint8_t(x >> 8);
}
void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + i] = uint8_t(x >> (8 * i));
}

// An APP1 "Exif" block: IFD0 with Make, Model, Software and the Exif IFD with
// DateTimeOriginal, all ASCII with their terminating zero.
std::vector<uint8_t> BuildExif(const ExifTexts& texts, const std::string& dateTime) {
    struct Tag {
        uint16_t id;
        std::string text;
    };
    std::vector<Tag> ifd0 = {{271, texts.make}, {272, texts.model}, {305, texts.model}};
    // The layout is fixed before anything is written. Four entries put the Exif IFD at 8 + 2 + 48
    // + 4 = 62 and the texts at 62 + 18 = 80. These offsets count from the TIFF header, not from
    // the "Exif" prefix added at the end.
    size_t ifd0At = 8, ifd0Count = ifd0.size() + 1;
    size_t exifAt = ifd0At + 2 + ifd0Count * 12 + 4;
    size_t dataAt = exifAt + 2 + 12 + 4;
    std::vector<uint8_t> t(dataAt, 0); // TIFF header, IFD0, the Exif IFD, then the texts
    t[0] = 'I', t[1] = 'I', t[2] = 42, t[3] = 0;
    PutU32(t, 4, 8);
    std::vector<uint8_t> data;
    auto entry = [&](size_t at, uint16_t id, uint16_t type, uint32_t count, const void* bytes, size_t n) {
        PutU16(t, at, id);
        PutU16(t, at + 2, type);
        PutU32(t, at + 4, count);
        // Values of up to 4 bytes sit inside the entry itself; longer ones go to the data area and
        // the entry holds their offset. A 5-byte text first in line lands at 80 and is padded to 6
        // bytes, so the next starts at 86. The count excludes the padding.
        if (n <= 4) {
            std::memcpy(t.data() + at + 8, bytes, n);
        } else {
            PutU32(t, at + 8, static_cast<uint32_t>(dataAt + data.size()));
            const uint8_t* b = static_cast<const uint8_t*>(bytes);
            data.insert(data.end(), b, b + n);
            if (data.size() & 1) data.push_back(0);
        }
    };
    PutU16(t, ifd0At, static_cast<uint16_t>(ifd0Count));
    size_t at = ifd0At + 2;
    // TIFF wants entries in ascending tag order, so a new tag must be inserted in its place, and
    // the pointer entry 34665 has to stay last.
    for (const Tag& tag : ifd0) {
        std::string z = tag.text;
        z.push_back('\0');
        entry(at, tag.id, 2, static_cast<uint32_t>(z.size()), z.data(), z.size());
        at += 12;
    }
    uint32_t exifOffset = static_cast<uint32_t>(exifAt);
    uint8_t off[4];
    // The bytes are laid out by hand because entry copies short values as they are, which would
    // otherwise depend on the byte order of the host.
    for (int i = 0; i < 4; ++i)
        off[i] = uint8_t(exifOffset >> (8 * i));
    entry(at, 34665, 4, 1, off, 4);
    PutU32(t, at + 12, 0);
    PutU16(t, exifAt, 1);
    std::string date = dateTime;
    date.push_back('\0');
    entry(exifAt + 2, 36867, 2, static_cast<uint32_t>(date.size()), date.data(), date.size());
    PutU32(t, exifAt + 2 + 12, 0);
    // The texts are appended only now, so t keeps its length of dataAt while the entries are
    // written and the offsets computed from it hold.
    t.insert(t.end(), data.begin(), data.end());
    std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), t.begin(), t.end());
    return app1;
}

// mgr must stay the first member: libjpeg hands back a pointer to it, and JpegErrorExit casts that
// to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg requires that this handler does not return, and its default one ends the process.
// Jumping back to WriteJpegFile turns the error into a plain false.
void JpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// Plain C-style body: nothing with a destructor lives between setjmp and longjmp.
bool WriteJpegFile(FILE* f, const BITMAPINFOHEADER* dib, const DibLayout* layout, int quality,
                   const uint8_t* exif, size_t exifBytes, uint8_t* row) {
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    // The jump target must be set before any libjpeg call that can fail, including the create call
    // below. The row buffer comes from the caller, so a jump leaks nothing.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(dib->biWidth);
    cinfo.image_height = static_cast<JDIMENSION>(dib->biHeight < 0 ? -dib->biHeight : dib->biHeight);
    cinfo.input_components = 3;
    // This libjpeg-turbo colour space takes blue-green-red rows as DibRowBgr delivers them. It
    // must be set before jpeg_set_defaults, which derives the file's colour space from it.
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers have to be written after the compressor starts and before the first scanline.
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, static_cast<unsigned>(exifBytes));
    // The library advances next_scanline itself on each write, so it serves as the loop counter.
    while (cinfo.next_scanline < cinfo.image_height) {
        DibRowBgr(dib, *layout, static_cast<int>(cinfo.next_scanline), row);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

std::string LocalTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[64];
    // Exif dates use colons in the date part too and are 19 characters long. tm_year counts from
    // 1900 and tm_mon from 0, hence the two additions.
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

bool WriteJpeg(const BITMAPINFOHEADER* dib, const DibLayout& layout, int quality, const ExifTexts& texts,
               const std::string& path) {
    std::vector<uint8_t> exif = BuildExif(texts, LocalTimeText());
    // A JPEG marker's 16-bit length counts its own two bytes, leaving 65533 for the content. The
    // check comes before the file is opened, so overlong texts do not overwrite an existing file.
    if (exif.size() > 65533) return false;
    std::vector<uint8_t> row(size_t(dib->biWidth) * 3);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok =
        WriteJpegFile(f, dib, &layout, std::clamp(quality, 0, 100), exif.data(), exif.size(), row.data());
    ok = CloseChecked(f) && ok;
    // Removes a partial file after it has been closed, so a failed save leaves no broken image
    // behind.
    if (!ok) std::remove(path.c_str());
    return ok;
}

bool WritePngFile(FILE* f, const BITMAPINFOHEADER* dib, const DibLayout* layout, uint8_t* row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // The jump target is set only once info exists. Later libpng errors return here and release
    // both structures, while the row buffer belongs to WritePng and is freed there.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, f);
    int w = dib->biWidth, h = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Tells libpng to swap red and blue, since the rows arrive as blue-green-red while PNG stores
    // red first.
    png_set_bgr(png);
    for (int y = 0; y < h; ++y) {
        DibRowBgr(dib, *layout, y, row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool WritePng(const BITMAPINFOHEADER* dib, const DibLayout& layout, const std::string& path) {
    std::vector<uint8_t> row(size_t(dib->biWidth) * 3);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = WritePngFile(f, dib, &layout, row.data());
    ok = CloseChecked(f) && ok;
    if (!ok) std::remove(path.c_str());
    return ok;
}

} // namespace

bool SaveDibToFile(int format, int quality, const ExifTexts& texts, const BITMAPINFOHEADER* dib,
                   const std::wstring& path) {
    DibLayout layout;
    // The depth check protects the row readers, which copy three colour bytes per pixel. It
    // applies to BMP as well, so palette bitmaps are refused for every format.
    if (!GetDibLayout(dib, layout) || (dib->biBitCount != 24 && dib->biBitCount != 32)) return false;
    // Unknown formats are rejected before a file is created. The default branch below therefore
    // stands for PNG alone, and a format added to MimeTypeForFormat needs its own case here or it
    // would be written as PNG.
    if (MimeTypeForFormat(format)[0] == '\0') return false;
    std::string file = NarrowPath(path);
    switch (format) {
    case ImageFileBmp:
        return WriteBmp(dib, layout, file);
    case ImageFileJpeg:
        return WriteJpeg(dib, layout, quality, texts, file);
    default:
        return WritePng(dib, layout, file);
    }
}

} // namespace yvf
