// Blits: BitBlt, StretchBlt with raster operations and stretch modes,
// AlphaBlend, TransparentBlt, GradientFill, PatBlt, the DIB-to-device
// functions and single pixels.

#include "platform/gdi/GdiInternal.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vek::gdi {
namespace {

// The source pixel a stretch takes for a destination pixel: the one under the
// destination pixel's centre (offset counted from the destination's start).
inline int CentreSample(int offset, int sourceLength, int destLength) {
    // Twice the offset plus one is the pixel centre in half-pixel units, so integer division is
    // enough. Stretching 2 source pixels over 4 gives 0, 0, 1, 1; equal lengths give the offset
    // back. Offsets within 0 to destLength - 1 stay within the source length, destLength must not
    // be zero, and the 64-bit product keeps large sizes from overflowing.
    return static_cast<int>((static_cast<int64_t>(offset) * 2 + 1) * sourceLength /
                            (2 * static_cast<int64_t>(destLength)));
}

// A ternary raster operation on 32-bit words, from its truth-table byte.
inline uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
    // These cases are shortcuts for common codes; the loop below would give the same words for
    // them.
    switch (code) {
    case 0xCC:
        return s;
    case 0xF0:
        return p;
    case 0x00:
        return 0;
    case 0xFF:
        return 0xFFFFFFFFu;
    case 0x55:
        return ~d;
    case 0x5A:
        return p ^ d;
    case 0x66:
        return s ^ d;
    case 0x88:
        return s & d;
    case 0xEE:
        return s | d;
    case 0x33:
        return ~s;
    default:
        break;
    }
    uint32_t r = 0;
    // Bit i of the code is the result for the inputs p = bit 2 of i, s = bit 1 and d = bit 0. Each
    // set bit ORs in the mask of positions where the three words have that combination. For 0x88,
    // bits 3 and 7 are set, giving (~p & s & d) | (p & s & d), which is s & d.
    for (int i = 0; i < 8; ++i)
        if ((code >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r;
}
// Compares the truth-table entries that differ only in s. 0xCC ^ (0xCC >> 2) leaves 0x33 under the
// mask, so the source matters; 0x5A leaves 0, so callers may pass no source at all.
inline bool RopUsesSource(uint8_t code) {
    return (((code >> 2) ^ code) & 0x33) != 0;
}
// The same test for p, whose entries lie four bits apart: 0xF0 leaves 0x0F under the mask and
// needs the brush, 0xCC leaves 0 and does not.
inline bool RopUsesPattern(uint8_t code) {
    return (((code >> 4) ^ code) & 0x0F) != 0;
}

// x * y / 255, rounded.
inline uint32_t Mul255(uint32_t x, uint32_t y) {
    // Replaces the division by 255 with shifts, for x and y up to 255. For 128 * 128, t is 16512,
    // t >> 8 is 64, and (16512 + 64) >> 8 is 64. 255 * 255 gives exactly 255, so full coverage
    // loses nothing.
    uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

// What a blit reads from. The surface is borrowed and must outlive the call.
struct Source {
    const Surface* s = nullptr;
    bool monoDdb = false; // a monochrome device bitmap: 0 bits take the text colour
    // Used by ReadSource when the destination is a monochrome device bitmap and the source is not.
    COLORREF bkColor = 0; // the source DC's background colour (colour -> monochrome)
};

// Where a blit writes. The DC supplies the clip, the brush and the two colours for expanding
// monochrome sources, so it must be set even when no pattern is used.
struct Dest {
    DcObj* dc = nullptr;
    Surface* s = nullptr;
    bool monoDdb = false;
};

// The pattern colour at a surface pixel for the DC's brush.
struct Pattern {
    // Both pointers are borrowed from the DC, so a Pattern must not outlive the brush selected
    // there.
    const DcObj* dc = nullptr;
    const BrushObj* brush = nullptr;
    uint32_t At(int x, int y) const {
        if (!brush) return 0;
        bool skip = false;
        uint32_t v = BrushPixel(*dc, *brush, x, y, skip);
        // A raster operation needs some value for p, so a pixel the brush leaves out counts as 0,
        // as does a missing brush.
        return skip ? 0 : v;
    }
};

Pattern MakePattern(const DcObj& dc) {
    return Pattern{&dc, dc.st.brush.get()};
}

// Reads one source pixel and converts it between monochrome and colour where exactly one side is a
// monochrome device bitmap. The caller must have checked x against the source width.
inline uint32_t ReadSource(const Source& src, const uint8_t* row, int x, const Dest& dst) {
    uint32_t v = ReadPixel(*src.s, row, x);
    if (src.monoDdb && !dst.monoDdb) {
        // monochrome to colour: 0 bits take the text colour, 1 bits the background colour
        bool one = (v & 0xFFFFFF) != 0;
        // The colours come from the destination DC, not from the DC the bitmap is selected into.
        return ColorRefToArgb(one ? dst.dc->st.bkColor : dst.dc->st.textColor);
    }
    if (dst.monoDdb && !src.monoDdb) {
        // colour to monochrome: the source background colour becomes white
        return (v & 0xFFFFFF) == ColorRefToArgb(src.bkColor) ? 0xFFFFFF : 0;
    }
    // Both sides are of the same kind, so the value passes through with its top byte.
    return v;
}

// Box-filtered average of a source area, for HALFTONE shrinking.
uint32_t AverageArea(const Source& src, const Dest& dst, double x0, double y0, double x1, double y1) {
    // Widens the area to whole pixels and cuts it to the source, so the loops below never index
    // outside the bitmap.
    int ix0 = std::max(0, static_cast<int>(std::floor(x0))),
        iy0 = std::max(0, static_cast<int>(std::floor(y0)));
    int ix1 = std::min(src.s->width, static_cast<int>(std::ceil(x1))),
        iy1 = std::min(src.s->height, static_cast<int>(std::ceil(y1)));
    double a = 0, r = 0, g = 0, b = 0, wsum = 0;
    for (int y = iy0; y < iy1; ++y) {
        // The weight is the covered part of the pixel. Shrinking 3 columns to 2 makes the first
        // area 0 to 1.5: column 0 counts 1, column 1 counts 0.5, and the sum is divided by 1.5.
        double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        const uint8_t* row = src.s->Row(y);
        for (int x = ix0; x < ix1; ++x) {
            double w = wy * (std::min<double>(x + 1, x1) - std::max<double>(x, x0));
            if (w <= 0) continue;
            uint32_t v = ReadSource(src, row, x, dst);
            a += w * (v >> 24);
            r += w * ((v >> 16) & 0xFF);
            g += w * ((v >> 8) & 0xFF);
            b += w * (v & 0xFF);
            wsum += w;
        }
    }
    // An area wholly outside the source has no weight; returning here avoids dividing by zero.
    if (wsum <= 0) return 0;
    // Dividing by the weight actually gathered, not by the full area, keeps edge pixels from
    // darkening where part of the area was cut off. Adding 0.5 rounds to nearest.
    auto c = [&](double v) { return static_cast<uint32_t>(std::min(255.0, v / wsum + 0.5)); };
    return (c(a) << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
}

// The general blit: destination rectangle in surface pixels, source rectangle
// in source pixels; negative sizes mirror.
bool Blit(Dest& dst, const QRect& dstIn, const Source* src, const QRect& srcIn, DWORD rop, int stretchMode) {
    // Only bits 16 to 23 of the raster operation select the function: SRCCOPY, 0x00CC0020, gives
    // 0xCC. The rest is ignored here.
    uint8_t code = static_cast<uint8_t>((rop >> 16) & 0xFF);
    bool useSrc = RopUsesSource(code);
    // After this test, src may be dereferenced wherever useSrc is true, and code 0xCC implies
    // useSrc.
    if (useSrc && (!src || !src->s || !src->s->Valid())) return false;
    int dx = dstIn.x(), dy = dstIn.y(), dw = dstIn.width(), dh = dstIn.height();
    int sx = srcIn.x(), sy = srcIn.y(), sw = srcIn.width(), sh = srcIn.height();
    bool mirrorX = false, mirrorY = false;
    if (dw < 0) {
        // With dx = 10 and dw = -4 the rectangle becomes dx = 7, dw = 4, covering pixels 7 to 10.
        dx += dw + 1; // a negative extent ends at its start pixel
        dw = -dw;
        mirrorX = !mirrorX;
    }
    if (dh < 0) {
        dy += dh + 1;
        dh = -dh;
        mirrorY = !mirrorY;
    }
    if (useSrc) {
        if (sw < 0) {
            sx += sw + 1;
            sw = -sw;
            // Toggled rather than set: when both the source and destination widths are negative,
            // the two mirrorings cancel and the picture is drawn the right way round.
            mirrorX = !mirrorX;
        }
        if (sh < 0) {
            sy += sh + 1;
            sh = -sh;
            mirrorY = !mirrorY;
        }
        if (sw == 0 || sh == 0) return true;
    }
    // An empty destination counts as success. It must be caught before sampling, which divides by
    // dw and dh.
    if (dw == 0 || dh == 0) return true;
    // The loops below do not check destination coordinates against the surface; they rely on this
    // region for that. dx and dy stay the unclipped origin, so clipping never shifts the picture.
    QRegion area = EffectiveClip(*dst.dc).intersected(QRect(dx, dy, dw, dh));
    if (area.isEmpty()) return true;
    Surface& d = *dst.s;
    Pattern pat = MakePattern(*dst.dc);
    bool stretch = useSrc && (sw != dw || sh != dh);

    // plain copies between identical layouts
    if (code == 0xCC && !stretch && !mirrorX && !mirrorY && src->s->bpp == d.bpp && src->s->bpp >= 8 &&
        src->s->rMask == d.rMask && src->s->gMask == d.gMask && src->s->bMask == d.bMask &&
        (d.bpp > 8 || src->s->palette.size() == d.palette.size()) && !src->monoDdb && !dst.monoDdb) {
        // Only 8-bit surfaces need the palette test, since equal indices mean equal colours only
        // with equal palettes. The sizes were compared above, so std::equal cannot run past the
        // shorter one.
        bool samePal = d.bpp > 8 || std::equal(d.palette.begin(), d.palette.end(), src->s->palette.begin(),
                                               [](const RGBQUAD& a, const RGBQUAD& b) {
                                                   // Compares blue, green and red only; the fourth byte
                                                   // of an RGBQUAD is not a colour.
                                                   return std::memcmp(&a, &b, 3) == 0;
                                               });
        if (samePal) {
            int bytes = d.bpp / 8;
            QRect srcBounds(0, 0, src->s->width, src->s->height);
            for (const QRect& rc : area) {
                // Moves the clipped rectangle into source space, cuts it to the bitmap and moves
                // it back. Destination pixels with no source pixel are left as they were.
                QRect want = rc.translated(sx - dx, sy - dy).intersected(srcBounds);
                if (want.isEmpty()) continue;
                QRect out = want.translated(dx - sx, dy - sy);
                bool overlap = src->s->bits == d.bits;
                std::vector<uint8_t> tmp;
                for (int i = 0; i < out.height(); ++i) {
                    // Within a rectangle, a picture moving down is copied from its last row.
                    // Moving rows 0-2 to 1-3 copies 2 to 3, 1 to 2, then 0 to 1, so each row is
                    // read before it is overwritten; memmove takes care of sideways overlap inside
                    // a row.
                    int row = (overlap && dy > sy) ? out.height() - 1 - i
                                                   : i; // overlapping copies keep their source
                    const uint8_t* s = src->s->Row(want.top() + row) + want.left() * bytes;
                    uint8_t* t = d.Row(out.top() + row) + out.left() * bytes;
                    std::memmove(t, s, static_cast<size_t>(out.width()) * bytes);
                }
            }
            return true;
        }
    }

    // Averaging is used only for a plain copy that shrinks in at least one direction. Enlargements
    // and other raster operations take the centre sample even in HALFTONE mode.
    bool halftone = stretch && stretchMode == HALFTONE && code == 0xCC && (sw > dw || sh > dh);

    // Stretched copies between plain 32-bit surfaces (skin pictures drawn to
    // a size): the same pixels as below, the source columns worked out once
    // for all rows instead of a pixel at a time.
    if (code == 0xCC && stretch && !halftone && d.Is32Plain() && src->s->Is32Plain() && !src->monoDdb &&
        !dst.monoDdb) {
        std::vector<int> columns;
        for (const QRect& rc : area) {
            columns.resize(static_cast<size_t>(rc.width()));
            // The columns depend on the clip rectangle, so they are worked out again for each one;
            // entry 0 belongs to rc.left().
            for (int x = rc.left(); x <= rc.right(); ++x) {
                int ox = CentreSample(x - dx, sw, dw);
                // Mirroring flips the index within the source extent: with sw = 4, column 0
                // becomes 3.
                if (mirrorX) ox = sw - 1 - ox;
                columns[static_cast<size_t>(x - rc.left())] = sx + ox;
            }
            for (int y = rc.top(); y <= rc.bottom(); ++y) {
                int oy = CentreSample(y - dy, sh, dh);
                if (mirrorY) oy = sh - 1 - oy;
                const int srcY = sy + oy;
                // Rows and columns that fall outside the source bitmap leave the destination
                // untouched, as in the general loop.
                if (srcY < 0 || srcY >= src->s->height) continue;
                const auto* from = reinterpret_cast<const uint32_t*>(src->s->Row(srcY));
                auto* to = reinterpret_cast<uint32_t*>(d.Row(y)) + rc.left();
                for (size_t i = 0; i < columns.size(); ++i) {
                    const int c = columns[i];
                    if (c >= 0 && c < src->s->width) to[i] = from[c];
                }
            }
        }
        return true;
    }

    std::vector<uint32_t> rowBuf;
    for (const QRect& rc : area) {
        for (int y = rc.top(); y <= rc.bottom(); ++y) {
            uint8_t* drow = d.Row(y);
            int ry = y - dy;
            const uint8_t* srow = nullptr;
            int srcY = 0;
            if (useSrc) {
                int oy = CentreSample(ry, sh, dh);
                if (mirrorY) oy = sh - 1 - oy;
                srcY = sy + oy;
                // Checked before Row is called, so no pointer is formed for a row that does not
                // exist.
                if (srcY < 0 || srcY >= src->s->height) continue;
                srow = src->s->Row(srcY);
            }
            for (int x = rc.left(); x <= rc.right(); ++x) {
                uint32_t S = 0;
                if (useSrc) {
                    int rx = x - dx;
                    if (halftone) {
                        // The stretch of source that this destination pixel covers, in fractions
                        // of a pixel. With sw = 8 and dw = 4, rx = 1 covers 2 to 4.
                        double fx0 = static_cast<double>(rx) * sw / dw,
                               fx1 = static_cast<double>(rx + 1) * sw / dw;
                        double fy0 = static_cast<double>(ry) * sh / dh,
                               fy1 = static_cast<double>(ry + 1) * sh / dh;
                        if (mirrorX) {
                            // Mirrors the interval and swaps its ends so that fx0 stays the
                            // smaller one: with sw = 8, 2 to 4 becomes 4 to 6. AverageArea would
                            // see no weight in a reversed interval.
                            double t = sw - fx1;
                            fx1 = sw - fx0;
                            fx0 = t;
                        }
                        if (mirrorY) {
                            double t = sh - fy1;
                            fy1 = sh - fy0;
                            fy0 = t;
                        }
                        S = AverageArea(*src, dst, sx + fx0, sy + fy0, sx + fx1, sy + fy1);
                    } else {
                        int ox = CentreSample(rx, sw, dw);
                        if (mirrorX) ox = sw - 1 - ox;
                        int srcX = sx + ox;
                        if (srcX < 0 || srcX >= src->s->width) continue;
                        S = ReadSource(*src, srow, srcX, dst);
                    }
                }
                // A plain copy needs neither the brush nor the old destination pixel, so both
                // reads are skipped.
                if (code == 0xCC) {
                    WritePixel(d, drow, x, S);
                    continue;
                }
                // The brush is looked up by surface position, and only when the operation depends
                // on it.
                uint32_t P = RopUsesPattern(code) ? pat.At(x, y) : 0;
                uint32_t D = ReadPixel(d, drow, x);
                uint32_t R = Rop3(code, P, S, D);
                // Operations such as ~d also set the top byte; it is cleared before writing to
                // anything but a 32-bit surface.
                if (d.bpp != 32) R &= 0xFFFFFF;
                WritePixel(d, drow, x, R);
            }
        }
    }
    return true;
}

// Source-over of premultiplied pixels: d = s + d * (255 - sa) / 255 per
// channel, rounded, saturating; branch-free so that it vectorises.
// d = s + d * (255 - alpha of s) / 255, rounded, each channel saturated at 255
// (premultiplied colour above its alpha must not spill into the next channel).
inline uint32_t BlendPixelPremultiplied(uint32_t sv, uint32_t dv) {
    // Works on two channels at once, each in its own 16-bit half of a word: blue and red in rb,
    // green and alpha in ag. The largest product plus rounding is 255 * 255 + 128 = 65153, so no
    // half carries into its neighbour.
    uint32_t ia = 255 - (sv >> 24);
    uint32_t rb = (dv & 0x00FF00FFu) * ia + 0x00800080u;
    // The rounding of Mul255, done in both halves. A destination value of 200 under source alpha
    // 128 gives 200 * 127 / 255, rounded to 100.
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ag = ((dv >> 8) & 0x00FF00FFu) * ia + 0x00800080u;
    ag = ((ag + ((ag >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    rb += sv & 0x00FF00FFu;
    ag += (sv >> 8) & 0x00FF00FFu;
    // A sum is at most 510, so bit 8 marks an overflow. A sum of 300 has it set: 0x100 - 1 = 0xFF
    // is ORed in and the final mask leaves 255. A sum of 200 only gains bit 8, which the mask
    // removes.
    rb |= 0x01000100u - ((rb >> 8) & 0x00010001u);
    ag |= 0x01000100u - ((ag >> 8) & 0x00010001u);
    return (rb & 0x00FF00FFu) | ((ag & 0x00FF00FFu) << 8);
}

// The same pixels several at a time in 16-bit lanes: the products fit 16 bits,
// the rounding is the scalar one, and the unsigned pack saturates as the
// scalar code does - the results are identical. SSE2 is always there on
// x86-64; AVX2 (eight pixels a step) is taken when the processor has it.
#if defined(__SSE2__)
__attribute__((target("avx2"))) int BlendRowPremultipliedAvx2(uint32_t* __restrict d,
                                                              const uint32_t* __restrict s, int n) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i half = _mm256_set1_epi16(0x80);
    // A lambda is a function of its own, so it needs the target attribute too before it may use
    // AVX2 intrinsics.
    auto blendHalf = [&](__m256i src, __m256i dst) __attribute__((target("avx2"))) {
        // Each pixel fills four 16-bit lanes with alpha in the last; the two shuffles copy that
        // lane over the other three.
        const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(src, 0xFF), 0xFF);
        __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(dst, _mm256_sub_epi16(full, alpha)), half);
        // The products use the full unsigned 16 bits, so the shifts must be logical ones; an
        // arithmetic shift would treat large values as negative.
        t = _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
        // The sum may reach 510 and is left unclamped here; the pack at the end of the step cuts
        // it to 255.
        return _mm256_add_epi16(t, src);
    };
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        // Unpacking works within each 128-bit half, so lo holds pixels 0, 1, 4, 5 and hi holds 2,
        // 3, 6, 7. The pack works by halves as well and restores the order, so no permute is
        // needed.
        const __m256i lo = blendHalf(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero));
        const __m256i hi = blendHalf(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_packus_epi16(lo, hi));
    }
    // Returns how many pixels were done, a multiple of eight; the caller finishes the rest.
    return i;
}

// The same steps on 128-bit registers, four pixels at a time. Any change to the arithmetic has to
// be made here, in the AVX2 version and in the scalar function, or the result would depend on the
// processor and on a pixel's place in the row.
int BlendRowPremultipliedSse2(uint32_t* __restrict d, const uint32_t* __restrict s, int n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(0x80);
    auto blendHalf = [&](__m128i src, __m128i dst) {
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xFF), 0xFF);
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(dst, _mm_sub_epi16(full, alpha)), half);
        t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
        return _mm_add_epi16(t, src);
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i lo = blendHalf(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
        const __m128i hi = blendHalf(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
    }
    return i;
}
#endif

// Blends n premultiplied source pixels onto d. The two rows must not overlap, as __restrict
// promises; AlphaBlend refuses intersecting rectangles on one surface before it gets here.
void BlendRowPremultiplied(uint32_t* __restrict d, const uint32_t* __restrict s, int n) {
    int i = 0;
#if defined(__SSE2__)
    // Decided once, on the first call. Setting VEK_NO_AVX2 to anything, even an empty value,
    // selects SSE2; changing it later has no effect.
    static const bool avx2 = __builtin_cpu_supports("avx2") && !std::getenv("VEK_NO_AVX2");
    i = avx2 ? BlendRowPremultipliedAvx2(d, s, n) : BlendRowPremultipliedSse2(d, s, n);
#endif
    // Takes the pixels left over from the vector loop: of 13, AVX2 does 8 and this does 5. Without
    // SSE2 it does the whole row.
    for (; i < n; ++i)
        d[i] = BlendPixelPremultiplied(s[i], d[i]);
}

// Monochrome DIBs are excluded, so they are read and written without the text and background
// colour conversion. A null bitmap gives false.
bool IsMonoDdb(const BitmapObj* b) {
    return b && b->s.bpp == 1 && !b->dib;
}

} // namespace
} // namespace vek::gdi

using namespace vek::gdi;

// The common path of BitBlt, PatBlt and MaskBlt. Positions are converted to surface coordinates,
// while widths and heights are passed to Blit as given, signs included, so negative ones mirror.
BOOL StretchBlt(HDC hdest, int x, int y, int w, int h, HDC hsrc, int xSrc, int ySrc, int wSrc, int hSrc,
                DWORD rop) {
    auto lock = LockGdi();
    auto dst = FindDc(hdest);
    if (!dst) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    uint8_t code = static_cast<uint8_t>((rop >> 16) & 0xFF);
    std::shared_ptr<DcObj> src;
    // The source DC is looked up only when the operation reads it; otherwise hsrc may be null or
    // invalid, which PatBlt depends on.
    if (RopUsesSource(code)) {
        src = FindDc(hsrc);
        if (!src) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    // While a path is being recorded the call succeeds without drawing.
    if (PathActive(*dst)) return TRUE;
    BitmapObj* tb = dst->Target();
    if (!tb || !tb->s.Valid()) return TRUE; // the screen: nothing to draw on
    Dest d{dst.get(), &tb->s, IsMonoDdb(tb)};
    QPoint dp = LogicalToSurface(*dst, x, y);
    Source s;
    QRect sr;
    Surface black;
    std::vector<uint8_t> blackBits;
    if (src) {
        BitmapObj* sb = src->Target();
        if (!sb || !sb->s.Valid()) {
            // reading the screen gives black
            blackBits.assign(4, 0);
            // The surface only points at blackBits, so both are declared outside this block to
            // live until Blit has run.
            black.bits = blackBits.data();
            black.width = black.height = 1;
            black.stride = 4;
            s.s = &black;
            // A one-pixel source rectangle is stretched over the whole destination, so the
            // requested source position and size do not matter.
            sr = QRect(0, 0, 1, 1);
        } else {
            s.s = &sb->s;
            s.monoDdb = IsMonoDdb(sb);
            s.bkColor = src->st.bkColor;
            QPoint sp = LogicalToSurface(*src, xSrc, ySrc);
            sr = QRect(sp.x(), sp.y(), wSrc, hSrc);
        }
    }
    // The mask drops the top byte, where flags such as CAPTUREBLT and the background operation of
    // MaskBlt are kept.
    Blit(d, QRect(dp.x(), dp.y(), w, h), src ? &s : nullptr, sr, rop & 0x00FFFFFFu, dst->st.stretchMode);
    return TRUE;
}

BOOL BitBlt(HDC hdest, int x, int y, int w, int h, HDC hsrc, int xSrc, int ySrc, DWORD rop) {
    // Equal source and destination sizes mean that Blit does not stretch and can copy whole rows
    // where the layouts match.
    return StretchBlt(hdest, x, y, w, h, hsrc, xSrc, ySrc, w, h, rop);
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    uint8_t code = static_cast<uint8_t>((rop >> 16) & 0xFF);
    // There is no source DC to read, so operations that depend on one are refused instead of
    // failing later on the null handle.
    if (RopUsesSource(code)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return StretchBlt(hdc, x, y, w, h, nullptr, 0, 0, 0, 0, rop);
}

BOOL MaskBlt(HDC hdest, int x, int y, int w, int h, HDC hsrc, int xSrc, int ySrc, HBITMAP mask, int xMask,
             int yMask, DWORD rop) {
    // Without a mask only the foreground operation applies, over the whole rectangle.
    if (!mask) return BitBlt(hdest, x, y, w, h, hsrc, xSrc, ySrc, rop & 0x00FFFFFFu);
    auto lock = LockGdi();
    auto m = FindAs<BitmapObj>(mask, Kind::Bitmap);
    if (!m || m->s.bpp != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // foreground operation where the mask is 1, background where it is 0
    DWORD fore = rop & 0x00FFFFFFu;
    // The background code sits in the top byte and is moved to where Blit looks for it. For
    // 0xAACC0020, the foreground code is 0xCC and back becomes 0x00AAFFFF, code 0xAA, which keeps
    // the destination. The low word is only filler, as it is never read.
    DWORD back = ((rop >> 8) & 0x00FF0000u) | 0x0000FFFFu;
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            int mx = xMask + col, my = yMask + row;
            // Positions outside the mask bitmap count as 0 and take the background operation.
            bool on = mx >= 0 && my >= 0 && mx < m->s.width && my < m->s.height &&
                      (ReadPixel(m->s, m->s.Row(my), mx) & 0xFFFFFF);
            // Each pixel is a blit of its own, so clipping and colour conversion match StretchBlt.
            // That call takes the GDI lock again while it is held here, so the lock has to be
            // re-entrant.
            StretchBlt(hdest, x + col, y + row, 1, 1, hsrc, xSrc + col, ySrc + row, 1, 1, on ? fore : back);
        }
    }
    return TRUE;
}

BOOL AlphaBlend(HDC hdest, int x, int y, int w, int h, HDC hsrc, int xSrc, int ySrc, int wSrc, int hSrc,
                BLENDFUNCTION blend) {
    auto lock = LockGdi();
    auto dst = FindDc(hdest);
    auto src = FindDc(hsrc);
    if (!dst || !src) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Source-over is the only operation accepted, and negative sizes are errors here rather than a
    // request to mirror.
    if (blend.BlendOp != AC_SRC_OVER || blend.BlendFlags != 0 || (blend.AlphaFormat & ~AC_SRC_ALPHA) ||
        w < 0 || h < 0 || wSrc < 0 || hSrc < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BitmapObj* sb = src->Target();
    if (!sb || !sb->s.Valid()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Surface& ss = sb->s;
    bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
    // Per-pixel alpha needs a source with an alpha byte, so only 32-bit bitmaps qualify.
    if (perPixel && ss.bpp != 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    QPoint sp = LogicalToSurface(*src, xSrc, ySrc);
    // the source rectangle must lie inside the source bitmap
    if (sp.x() < 0 || sp.y() < 0 || sp.x() + wSrc > ss.width || sp.y() + hSrc > ss.height) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Tested after the parameters, so a bad call fails even when it would draw nothing; it also
    // keeps zero away from the divisions in CentreSample.
    if (w == 0 || h == 0 || wSrc == 0 || hSrc == 0) return TRUE;
    BitmapObj* tb = dst->Target();
    if (!tb || !tb->s.Valid()) return TRUE;
    Surface& ds = tb->s;
    // Blending within one bitmap is allowed only between separate rectangles; otherwise later
    // pixels would read source values that had already been blended.
    if (&ds == &ss) {
        QRect a(LogicalToSurface(*dst, x, y), QSize(w, h)), b(sp, QSize(wSrc, hSrc));
        if (a.intersects(b)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    QPoint dp = LogicalToSurface(*dst, x, y);
    QRegion area = EffectiveClip(*dst).intersected(QRect(dp.x(), dp.y(), w, h));
    const uint32_t sca = blend.SourceConstantAlpha;
    bool stretch = w != wSrc || h != hSrc;
    bool fast = ds.Is32Plain() && ss.Is32Plain();
    // Rows are blended in the destination's memory order (a bottom-up DIB
    // from its last picture row): walking memory backwards is about twice as
    // slow on a large picture. Each row is independent of the others.
    const bool upwards = ds.bottomUp;
    // Kept outside the loops so that its storage is reused from row to row.
    std::vector<uint32_t> gathered;
    for (const QRect& rc : area) {
        for (int step = 0; step < rc.height(); ++step) {
            const int yy = upwards ? rc.bottom() - step : rc.top() + step;
            int ry = yy - dp.y();
            // No bounds test is needed here or for srcX: the source rectangle was checked against
            // the bitmap, and CentreSample stays inside it.
            int srcY = sp.y() + (stretch ? CentreSample(ry, hSrc, h) : ry);
            const uint8_t* srow = ss.Row(srcY);
            uint8_t* drow = ds.Row(yy);
            int x0 = rc.left(), x1 = rc.right();
            // A picture stretched only upwards (a colour strip over an area)
            // blends its rows as they are, too.
            if (fast && w == wSrc && perPixel && sca == 255) {
                // Skips the source pixels that clipping cut off on the left. With the picture at
                // dp.x() = 10, the clip starting at 14 and sp.x() = 3, reading starts at column 7.
                const uint32_t* srcPx = reinterpret_cast<const uint32_t*>(srow) + sp.x() + (x0 - dp.x());
                BlendRowPremultiplied(reinterpret_cast<uint32_t*>(drow) + x0, srcPx, x1 - x0 + 1);
                continue;
            }
            // Stretched sideways too: the row's source pixels are gathered
            // first and blended as one row (the same sums as one at a time).
            if (fast && stretch && perPixel && sca == 255) {
                gathered.resize(static_cast<size_t>(x1 - x0 + 1));
                const auto* from = reinterpret_cast<const uint32_t*>(srow);
                for (int xx = x0; xx <= x1; ++xx) {
                    const int rx = xx - dp.x();
                    gathered[static_cast<size_t>(xx - x0)] = from[sp.x() + CentreSample(rx, wSrc, w)];
                }
                BlendRowPremultiplied(reinterpret_cast<uint32_t*>(drow) + x0, gathered.data(), x1 - x0 + 1);
                continue;
            }
            for (int xx = x0; xx <= x1; ++xx) {
                int rx = xx - dp.x();
                int srcX = sp.x() + (stretch ? CentreSample(rx, wSrc, w) : rx);
                uint32_t sv = ReadPixel(ss, srow, srcX);
                uint32_t dv = ReadPixel(ds, drow, xx);
                uint32_t out = 0;
                if (perPixel) {
                    // The constant alpha scales the pixel's own: 128 with a constant of 128 gives
                    // 64, leaving the destination a weight of 191.
                    uint32_t a = sca == 255 ? (sv >> 24) : Mul255(sv >> 24, sca);
                    for (int sh = 0; sh < 32; sh += 8) {
                        uint32_t sc = (sv >> sh) & 0xFF;
                        // Premultiplied colour has to shrink together with its alpha, or it would
                        // come out too bright.
                        if (sca != 255) sc = Mul255(sc, sca);
                        // The source is added without another multiplication because it already
                        // carries its alpha. The clamp below catches colours larger than their
                        // alpha.
                        uint32_t c = sc + Mul255((dv >> sh) & 0xFF, 255 - a);
                        out |= (c > 255 ? 255 : c) << sh;
                    }
                } else {
                    for (int sh = 0; sh < 32; sh += 8) {
                        // One weight for the whole picture, applied to the top byte as well. With
                        // a constant of 64, source 200 over destination 100 gives 50 + 75 = 125.
                        uint32_t c = Mul255((sv >> sh) & 0xFF, sca) + Mul255((dv >> sh) & 0xFF, 255 - sca);
                        out |= (c > 255 ? 255 : c) << sh;
                    }
                }
                WritePixel(ds, drow, xx, out);
            }
        }
    }
    return TRUE;
}

BOOL TransparentBlt(HDC hdest, int x, int y, int w, int h, HDC hsrc, int xSrc, int ySrc, int wSrc, int hSrc,
                    UINT transparent) {
    auto lock = LockGdi();
    auto dst = FindDc(hdest);
    auto src = FindDc(hsrc);
    if (!dst || !src) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Sizes must be positive: there is no mirroring here, and CentreSample divides by w and h.
    if (w <= 0 || h <= 0 || wSrc <= 0 || hSrc <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BitmapObj* sb = src->Target();
    BitmapObj* tb = dst->Target();
    if (!sb || !sb->s.Valid()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!tb || !tb->s.Valid()) return TRUE;
    QPoint sp = LogicalToSurface(*src, xSrc, ySrc);
    QPoint dp = LogicalToSurface(*dst, x, y);
    uint32_t key = ColorRefToArgb(transparent);
    QRegion area = EffectiveClip(*dst).intersected(QRect(dp.x(), dp.y(), w, h));
    for (const QRect& rc : area) {
        for (int yy = rc.top(); yy <= rc.bottom(); ++yy) {
            int srcY = sp.y() + CentreSample(yy - dp.y(), hSrc, h);
            // A source rectangle may reach beyond its bitmap; the destination pixels concerned are
            // left alone, whereas AlphaBlend rejects the whole call.
            if (srcY < 0 || srcY >= sb->s.height) continue;
            const uint8_t* srow = sb->s.Row(srcY);
            uint8_t* drow = tb->s.Row(yy);
            for (int xx = rc.left(); xx <= rc.right(); ++xx) {
                int srcX = sp.x() + CentreSample(xx - dp.x(), wSrc, w);
                if (srcX < 0 || srcX >= sb->s.width) continue;
                uint32_t v = ReadPixel(sb->s, srow, srcX);
                // The top byte is ignored, so a pixel matches the key whatever its alpha.
                // Stretching picks single pixels and never mixes colours, so the key is still
                // matched exactly after scaling.
                if ((v & 0xFFFFFF) == key) continue;
                WritePixel(tb->s, drow, xx, v);
            }
        }
    }
    return TRUE;
}

// Fills rectangles or triangles whose corners index into the vertex array. Indices are checked as
// each mesh entry is reached, so a bad one fails the call but leaves the earlier shapes drawn.
BOOL GradientFill(HDC hdc, TRIVERTEX* vertices, ULONG vertexCount, PVOID mesh, ULONG meshCount, ULONG mode) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!vertices || !mesh || mode > GRADIENT_FILL_TRIANGLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BitmapObj* tb = dc->Target();
    if (!tb || !tb->s.Valid()) return TRUE;
    Surface& s = tb->s;
    QRegion clip = EffectiveClip(*dc);
    QPoint off = LogicalOffset(*dc);
    auto pack = [](double a, double r, double g, double b) {
        // Vertex channels have 16 bits and the high byte is kept: 0x8000 becomes 128 and 0xFF00
        // becomes 255. Clamping first keeps rounding errors in the interpolation from wrapping.
        auto c = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 65535.0)) >> 8; };
        return (c(a) << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
    };
    if (mode != GRADIENT_FILL_TRIANGLE) {
        auto* rects = static_cast<const GRADIENT_RECT*>(mesh);
        for (ULONG i = 0; i < meshCount; ++i) {
            if (rects[i].UpperLeft >= vertexCount || rects[i].LowerRight >= vertexCount) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            TRIVERTEX a = vertices[rects[i].UpperLeft], b = vertices[rects[i].LowerRight];
            // Only these copies are sorted, to get a proper rectangle. The colours are read from
            // the untouched vertices, so the first vertex's colour is at the left or top even when
            // the corners are given in reverse.
            if (a.x > b.x) std::swap(a.x, b.x);
            if (a.y > b.y) std::swap(a.y, b.y);
            // The right and bottom edges are exclusive: x from 10 to 14 fills four columns, 10 to
            // 13.
            QRect r(a.x + off.x(), a.y + off.y(), b.x - a.x, b.y - a.y);
            QRegion area = clip.intersected(r);
            bool horizontal = mode == GRADIENT_FILL_RECT_H;
            int span = horizontal ? r.width() : r.height();
            const TRIVERTEX& c0 = vertices[rects[i].UpperLeft];
            const TRIVERTEX& c1 = vertices[rects[i].LowerRight];
            for (const QRect& rc : area) {
                for (int y = rc.top(); y <= rc.bottom(); ++y) {
                    uint8_t* row = s.Row(y);
                    for (int x = rc.left(); x <= rc.right(); ++x) {
                        // Counted from the full rectangle, not the clipped part, so partial
                        // repaints join without a seam. With a span of 4, t runs 0, 0.25, 0.5,
                        // 0.75 and never quite reaches the second colour.
                        int k = horizontal ? x - r.left() : y - r.top();
                        double t = span > 0 ? static_cast<double>(k) / span : 0;
                        uint32_t v =
                            pack(c0.Alpha + (c1.Alpha - c0.Alpha) * t, c0.Red + (c1.Red - c0.Red) * t,
                                 c0.Green + (c1.Green - c0.Green) * t, c0.Blue + (c1.Blue - c0.Blue) * t);
                        WritePixel(s, row, x, v);
                    }
                }
            }
        }
        return TRUE;
    }
    auto* tris = static_cast<const GRADIENT_TRIANGLE*>(mesh);
    for (ULONG i = 0; i < meshCount; ++i) {
        if (tris[i].Vertex1 >= vertexCount || tris[i].Vertex2 >= vertexCount ||
            tris[i].Vertex3 >= vertexCount) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const TRIVERTEX& A = vertices[tris[i].Vertex1];
        const TRIVERTEX& B = vertices[tris[i].Vertex2];
        const TRIVERTEX& C = vertices[tris[i].Vertex3];
        double ax = A.x + off.x(), ay = A.y + off.y(), bx = B.x + off.x(), by = B.y + off.y(),
               cx = C.x + off.x(), cy = C.y + off.y();
        // Twice the signed area of the triangle. Zero means the corners lie on one line, with
        // nothing to fill and a division by zero ahead. The sign cancels in the weights, so either
        // winding order works.
        double det = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy);
        if (det == 0) continue;
        int minX = static_cast<int>(std::floor(std::min({ax, bx, cx}))),
            maxX = static_cast<int>(std::ceil(std::max({ax, bx, cx})));
        int minY = static_cast<int>(std::floor(std::min({ay, by, cy}))),
            maxY = static_cast<int>(std::ceil(std::max({ay, by, cy})));
        QRegion area = clip.intersected(QRect(minX, minY, maxX - minX, maxY - minY));
        for (const QRect& rc : area) {
            for (int y = rc.top(); y <= rc.bottom(); ++y) {
                uint8_t* row = s.Row(y);
                for (int x = rc.left(); x <= rc.right(); ++x) {
                    // Pixels are tested at their centres.
                    double px = x + 0.5, py = y + 0.5;
                    // The weights of the three corners, which add up to 1. For corners (0,0),
                    // (4,0) and (0,4), det is 16 and pixel (0,0) gets 0.75, 0.125 and 0.125.
                    double l1 = ((by - cy) * (px - cx) + (cx - bx) * (py - cy)) / det;
                    double l2 = ((cy - ay) * (px - cx) + (ax - cx) * (py - cy)) / det;
                    double l3 = 1 - l1 - l2;
                    // A negative weight means the centre is outside. Zero counts as inside, so a
                    // centre on an edge shared by two triangles is written by both and the later
                    // one stays.
                    if (l1 < 0 || l2 < 0 || l3 < 0) continue;
                    uint32_t v = pack(
                        l1 * A.Alpha + l2 * B.Alpha + l3 * C.Alpha, l1 * A.Red + l2 * B.Red + l3 * C.Red,
                        l1 * A.Green + l2 * B.Green + l3 * C.Green, l1 * A.Blue + l2 * B.Blue + l3 * C.Blue);
                    WritePixel(s, row, x, v);
                }
            }
        }
    }
    return TRUE;
}

// Wraps the caller's DIB in a temporary surface and passes it to Blit, so mirroring, stretch modes
// and raster operations work as in StretchBlt. Returns the full DIB height on success, even
// without a target to draw on, and 0 on bad input.
int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc || !bits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DibDesc d = ReadDibInfo(info, usage, dc.get());
    if (!d.ok) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BitmapObj* tb = dc->Target();
    if (!tb || !tb->s.Valid()) return d.height;
    Surface src = DibSurface(d, bits);
    // A DIB is never treated as a monochrome device bitmap. There is no source DC either, so this
    // DC's background colour decides what turns white on a monochrome target.
    Source s{&src, false, dc->st.bkColor};
    Dest dd{dc.get(), &tb->s, IsMonoDdb(tb)};
    // a bottom-up DIB's source y counts from its bottom edge
    int top = d.bottomUp ? d.height - ySrc - srcHeight : ySrc;
    QPoint dp = LogicalToSurface(*dc, xDest, yDest);
    // Blit counts source rows from the top, hence the conversion above: in a bottom-up DIB of
    // height 100, ySrc = 10 with 20 rows gives top = 70.
    Blit(dd, QRect(dp.x(), dp.y(), destWidth, destHeight), &s, QRect(xSrc, top, srcWidth, srcHeight), rop,
         dc->st.stretchMode);
    return d.height;
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc || !bits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DibDesc d = ReadDibInfo(info, usage, dc.get());
    // This test also keeps the subtraction below from wrapping round.
    if (!d.ok || startScan >= static_cast<UINT>(d.height)) return 0;
    // Cuts the band to the DIB: with height 100 and startScan 90, 20 lines become 10. This is also
    // the return value.
    UINT n = std::min(lines, static_cast<UINT>(d.height) - startScan);
    BitmapObj* tb = dc->Target();
    if (!tb || !tb->s.Valid()) return static_cast<int>(n);
    // the band holds scan lines startScan .. startScan + n - 1
    DibDesc band = d;
    // bits holds only these lines, so the surface must have the height of the band; the full
    // height would reach past the caller's buffer.
    band.height = static_cast<int>(n);
    Surface src = DibSurface(band, bits);
    Source s{&src, false, dc->st.bkColor};
    Dest dd{dc.get(), &tb->s, IsMonoDdb(tb)};
    int top;
    if (d.bottomUp) {
        // source y counts from the bottom of the whole DIB
        int bottomScan = ySrc; // first scan line wanted
        // Turns scan lines into band rows counted from the top. With n = 10, startScan = 20, ySrc
        // = 22 and h = 5, top is 9 - 2 - 4 = 3, so rows 3 to 7 hold scans 26 down to 22.
        top =
            static_cast<int>(n) - 1 - (bottomScan - static_cast<int>(startScan)) - (static_cast<int>(h) - 1);
    } else {
        top = ySrc - static_cast<int>(startScan);
    }
    QPoint dp = LogicalToSurface(*dc, xDest, yDest);
    // top may be negative or reach past the band when the wanted lines are not all in it; Blit
    // skips those rows, so a picture can be sent band by band with the same destination.
    Blit(dd, QRect(dp.x(), dp.y(), static_cast<int>(w), static_cast<int>(h)), &s,
         QRect(xSrc, top, static_cast<int>(w), static_cast<int>(h)), SRCCOPY, COLORONCOLOR);
    return static_cast<int>(n);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc) return CLR_INVALID;
    BitmapObj* tb = dc->Target();
    if (!tb || !tb->s.Valid()) return CLR_INVALID;
    QPoint p = LogicalToSurface(*dc, x, y);
    // A point outside the clip is reported as a failure and nothing is written.
    if (!EffectiveClip(*dc).contains(p)) return CLR_INVALID;
    uint8_t* row = tb->s.Row(p.y());
    WritePixel(tb->s, row, p.x(), ColorRefToArgb(color));
    // Read back from the surface, so the caller gets the colour as stored, which can differ from
    // the one asked for when the format holds fewer colours.
    return ArgbToColorRef(ReadPixel(tb->s, row, p.x()));
}

BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color) {
    // Fails in the same cases as SetPixel: no DC, no bitmap to draw on, or a point outside the
    // clip.
    return SetPixel(hdc, x, y, color) != CLR_INVALID;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    auto lock = LockGdi();
    auto dc = FindDc(hdc);
    if (!dc) return CLR_INVALID;
    BitmapObj* tb = dc->Target();
    if (!tb || !tb->s.Valid()) return CLR_INVALID;
    QPoint p = LogicalToSurface(*dc, x, y);
    // Reading obeys the clip as well: a pixel that exists but is clipped away gives CLR_INVALID.
    // The test must come before Row, which is given the unchecked y.
    if (!EffectiveClip(*dc).contains(p)) return CLR_INVALID;
    return ArgbToColorRef(ReadPixel(tb->s, tb->s.Row(p.y()), p.x()));
}
