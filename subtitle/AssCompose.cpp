/*
 * Draws the image list that libass makes for a moment into a 32-bit picture stored as blue, green,
 * red, alpha, with the colours already multiplied by alpha. Compose first clears what the previous
 * list left, then cuts the images to the picture and hands them row by row to BlendMaskRow, which
 * picks a vector loop and leaves the tail to the scalar one. The compositor remembers the buffer,
 * its size and one column span per row between calls, so a caller that reuses a buffer must not
 * draw into it elsewhere in between.
 */
#include "subtitle/AssTrackRenderer.h"
#include "subtitle/LayerOps.h"

extern "C" {
#include <ass/ass.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace vek::subtitle {

// Each pixel takes the image's colour at mask × alpha over what is there: the
// colour layer of the mask composed over the picture, in one step.
void BlendMaskRowScalar(uint8_t* dst, const uint8_t* mask, int n, uint32_t colour) {
    const unsigned a = colour >> 24, r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    for (int i = 0; i < n; ++i, dst += 4) {
        const unsigned m = mask[i];
        if (m == 0) continue;
        // The image's own opacity scales the mask: mask 128 with a = 255 gives alpha 128 and inv
        // 127, so full red over a cleared pixel stores red 128 and alpha 128.
        const unsigned alpha = Mul255(m, a);
        const unsigned inv = 255u - alpha;
        dst[0] = static_cast<uint8_t>(std::min(255u, Mul255(b, alpha) + static_cast<unsigned>(Mul255(dst[0], inv))));
        dst[1] = static_cast<uint8_t>(std::min(255u, Mul255(g, alpha) + static_cast<unsigned>(Mul255(dst[1], inv))));
        dst[2] = static_cast<uint8_t>(std::min(255u, Mul255(r, alpha) + static_cast<unsigned>(Mul255(dst[2], inv))));
        dst[3] = static_cast<uint8_t>(std::min(255u, alpha + static_cast<unsigned>(Mul255(dst[3], inv))));
    }
}

namespace {

// The same arithmetic in 16-bit lanes: every product fits 16 bits, the
// rounding is the scalar one and the unsigned pack saturates where the scalar
// code takes the minimum, so the results are identical. A run of zero mask
// bytes leaves the pixels as they are and is skipped. SSE2 is always there on
// x86-64; AVX2 (eight pixels a step) is taken when the processor has it.
#if defined(__SSE2__)
inline __m128i Mul255x8(__m128i x, __m128i y) {
    // Divides by 255 without a division, rounding down: 255 × 255 = 65025, plus 254 plus 1 is
    // 65280, and the shift gives 255. That is the largest sum possible, so the unsigned lanes
    // never wrap as long as both factors are at most 255.
    const __m128i t = _mm_mullo_epi16(x, y);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(1)), 8);
}

// Blends whole groups of four pixels and returns how many pixels it has passed, skipped ones
// included; the caller must finish the remaining zero to three.
int BlendMaskRowSse2(uint8_t* dst, const uint8_t* mask, int n, uint32_t colour) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i a = _mm_set1_epi16(static_cast<short>(colour >> 24));
    const short r = static_cast<short>((colour >> 16) & 0xFF), g = static_cast<short>((colour >> 8) & 0xFF),
                b = static_cast<short>(colour & 0xFF);
    // The alpha lane holds 255 because Mul255 of 255 and alpha is alpha itself, so one formula
    // serves the colours and the alpha channel alike.
    const __m128i rgb = _mm_set_epi16(255, r, g, b, 255, r, g, b);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t m4;
        std::memcpy(&m4, mask + i, 4);
        if (m4 == 0) continue;
        const __m128i alpha = Mul255x8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(m4)), zero), a);
        // Doubling twice copies one alpha over the four channels of its pixel: a0 a1 a2 a3 becomes
        // a0 a0 a1 a1 and so on, then a01 holds four times a0 and four times a1.
        const __m128i pairs = _mm_unpacklo_epi16(alpha, alpha);
        const __m128i a01 = _mm_unpacklo_epi32(pairs, pairs), a23 = _mm_unpackhi_epi32(pairs, pairs);
        uint8_t* p = dst + static_cast<size_t>(i) * 4;
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i lo = _mm_add_epi16(Mul255x8(rgb, a01), Mul255x8(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, a01)));
        const __m128i hi = _mm_add_epi16(Mul255x8(rgb, a23), Mul255x8(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, a23)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
    }
    return i;
}

__attribute__((target("avx2"))) inline __m256i Mul255x16(__m256i x, __m256i y) {
    const __m256i t = _mm256_mullo_epi16(x, y);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(1)),
                             8);
}

// Only this function and its helper are built for AVX2, so it may be called only after the
// processor check in BlendMaskRow.
__attribute__((target("avx2"))) int BlendMaskRowAvx2(uint8_t* dst, const uint8_t* mask, int n, uint32_t colour) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    const __m128i a = _mm_set1_epi16(static_cast<short>(colour >> 24));
    const short r = static_cast<short>((colour >> 16) & 0xFF), g = static_cast<short>((colour >> 8) & 0xFF),
                b = static_cast<short>(colour & 0xFF);
    const __m256i rgb = _mm256_set_epi16(255, r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t m8;
        std::memcpy(&m8, mask + i, 8);
        if (m8 == 0) continue;
        // alpha of pixels 0-7 in 16-bit lanes, then spread to the four channels of
        // each pixel in the order the 256-bit unpacks put the pixels in
        const __m128i alpha =
            Mul255x8(_mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(m8)), _mm_setzero_si128()), a);
        const __m128i first = _mm_unpacklo_epi16(alpha, alpha), second = _mm_unpackhi_epi16(alpha, alpha);
        // The 256-bit unpacks work inside each 128-bit half, so the low result holds pixels 0, 1,
        // 4, 5 and the high one 2, 3, 6, 7. The alphas are laid out the same way, and the final
        // pack, also done by halves, restores the order 0 to 7.
        const __m256i aLo = _mm256_set_m128i(_mm_unpacklo_epi32(second, second), _mm_unpacklo_epi32(first, first));
        const __m256i aHi = _mm256_set_m128i(_mm_unpackhi_epi32(second, second), _mm_unpackhi_epi32(first, first));
        uint8_t* p = dst + static_cast<size_t>(i) * 4;
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i lo =
            _mm256_add_epi16(Mul255x16(rgb, aLo), Mul255x16(_mm256_unpacklo_epi8(d, zero), _mm256_sub_epi16(full, aLo)));
        const __m256i hi =
            _mm256_add_epi16(Mul255x16(rgb, aHi), Mul255x16(_mm256_unpackhi_epi8(d, zero), _mm256_sub_epi16(full, aHi)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_packus_epi16(lo, hi));
    }
    return i;
}
#endif

} // namespace

void BlendMaskRow(uint8_t* dst, const uint8_t* mask, int n, uint32_t colour) {
    int i = 0;
#if defined(__SSE2__)
    // Decided once, on the first call; setting VEK_NO_AVX2 later in the process changes nothing.
    static const bool avx2 = __builtin_cpu_supports("avx2") && !std::getenv("VEK_NO_AVX2");
    i = avx2 ? BlendMaskRowAvx2(dst, mask, n, colour) : BlendMaskRowSse2(dst, mask, n, colour);
#endif
    if (i < n) BlendMaskRowScalar(dst + static_cast<size_t>(i) * 4, mask + i, n - i, colour);
}

bool AssCompositor::Compose(const ass_image* first, FrameSize frame, uint8_t* picture) {
    if (!picture) return false;
    const int w = std::max(frame.width, 0), h = std::max(frame.height, 0);
    const size_t row = static_cast<size_t>(w) * 4;
    if (Drew(picture, FrameSize{w, h})) {
        // Only what the last list drew is not clear.
        for (int y = 0; y < h; ++y) {
            // One span covers all the images of a row: with images at columns 10–20 and 50–60 it
            // is 10–60, and the gap is cleared too.
            const Span s = spans_[y];
            if (s.begin < s.end)
                std::memset(picture + y * row + static_cast<size_t>(s.begin) * 4, 0,
                            static_cast<size_t>(s.end - s.begin) * 4);
        }
    } else {
        std::memset(picture, 0, row * static_cast<size_t>(h));
    }
    spans_.assign(static_cast<size_t>(h), Span{});
    last_ = picture;
    lastWidth_ = w;
    lastHeight_ = h;
    for (const ASS_Image* img = first; img; img = img->next) {
        if (!img->bitmap || img->w <= 0 || img->h <= 0) continue;
        // libass stores red, green, blue and then transparency, where 0 is opaque. 0xFF000080
        // gives a = 127 and argb = 0x7FFF0000.
        const uint32_t a = 255u - (img->color & 0xFF);
        if (a == 0) continue;
        const uint32_t argb = (a << 24) | (img->color >> 8);
        // the image cut at every edge of the picture
        const int x0 = std::max(img->dst_x, 0), y0 = std::max(img->dst_y, 0);
        // Added in 64 bits, since position plus width could overflow an int before the cut.
        const int x1 = std::min<long long>(static_cast<long long>(img->dst_x) + img->w, w);
        const int y1 = std::min<long long>(static_cast<long long>(img->dst_y) + img->h, h);
        if (x0 >= x1 || y0 >= y1) continue;
        for (int y = y0; y < y1; ++y) {
            // Starts at the first visible mask pixel: an image at dst_x = -3 is read from its
            // column 3.
            const uint8_t* m = img->bitmap + static_cast<ptrdiff_t>(y - img->dst_y) * img->stride + (x0 - img->dst_x);
            BlendMaskRow(picture + y * row + static_cast<size_t>(x0) * 4, m, x1 - x0, argb);
            // Widened for the next Compose, which relies on it to clear what this row received.
            Span& s = spans_[y];
            if (s.begin >= s.end) {
                s.begin = x0;
                s.end = x1;
            } else {
                s.begin = std::min(s.begin, x0);
                s.end = std::max(s.end, x1);
            }
        }
    }
    return true;
}

// One-off drawing with nothing carried over between calls. Here a null picture counts as success,
// whereas Compose reports it as failure.
bool ComposeAssImages(const ass_image* images, FrameSize frame, uint8_t* picture) {
    if (!picture) return true;
    AssCompositor compositor;
    return compositor.Compose(images, frame, picture);
}

} // namespace vek::subtitle
