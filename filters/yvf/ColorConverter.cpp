#include "filters/yvf/ColorConverter.h"

#include "filters/yvf/PlaneOps.h"

#include "common/TaskHandOver.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define YVF_AVX2_RGB32 1
#endif

// The clones are chosen by an ifunc resolver that the loader runs before a
// sanitizer's run-time is set up: sanitizer builds take the plain loops.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define YVF_HOT __attribute__((target_clones("avx2", "default")))
#else
#define YVF_HOT
#endif

namespace yvf {

namespace {

using namespace bt601;

// Runs fn(y0, y1) over bands of whole row pairs.
template <class Fn> void ForRowBands(int height, Fn fn) {
    int pairs = (height + 1) / 2;
    if (pairs <= 0) return;
    vek::tasks::ParallelFor(tbb::blocked_range<int>(0, pairs, 16), [&](const tbb::blocked_range<int>& r) {
        fn(r.begin() * 2, std::min(height, r.end() * 2));
    });
}

// ---- RGB -> YV12 -------------------------------------------------------------

inline void Expand555(uint16_t v, int& r, int& g, int& b) {
    r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    r = (r << 3) | (r >> 2), g = (g << 3) | (g >> 2), b = (b << 3) | (b >> 2);
}
inline void Expand565(uint16_t v, int& r, int& g, int& b) {
    r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    r = (r << 3) | (r >> 2), g = (g << 2) | (g >> 4), b = (b << 3) | (b >> 2);
}

template <int Format> inline void ReadRgb(const uint8_t* row, int x, int& r, int& g, int& b) {
    if constexpr (Format == PF_RGB555) {
        uint16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        Expand555(v, r, g, b);
    } else if constexpr (Format == PF_RGB565) {
        uint16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        Expand565(v, r, g, b);
    } else if constexpr (Format == PF_RGB24) {
        b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
    } else {
        b = row[4 * x], g = row[4 * x + 1], r = row[4 * x + 2];
    }
}

inline uint8_t LumaOf(int r, int g, int b) {
    return static_cast<uint8_t>((yR * r + yG * g + yB * b + (16 << 16) + 32768) >> 16);
}

template <int Format>
void RgbToYV12Band(const uint8_t* src, int ss, uint8_t* const* dp, const int* ds, int w, int y0, int y1) {
    for (int y = y0; y < y1; y += 2) {
        const uint8_t* r0 = src + ptrdiff_t(y) * ss;
        const uint8_t* r1 = r0 + ss;
        uint8_t* l0 = dp[0] + ptrdiff_t(y) * ds[0];
        uint8_t* l1 = l0 + ds[0];
        uint8_t* cb = dp[1] + ptrdiff_t(y / 2) * ds[1];
        uint8_t* cr = dp[2] + ptrdiff_t(y / 2) * ds[2];
        for (int x = 0; x < w; x += 2) {
            int r[4], g[4], b[4];
            ReadRgb<Format>(r0, x, r[0], g[0], b[0]);
            ReadRgb<Format>(r0, x + 1, r[1], g[1], b[1]);
            ReadRgb<Format>(r1, x, r[2], g[2], b[2]);
            ReadRgb<Format>(r1, x + 1, r[3], g[3], b[3]);
            l0[x] = LumaOf(r[0], g[0], b[0]);
            l0[x + 1] = LumaOf(r[1], g[1], b[1]);
            l1[x] = LumaOf(r[2], g[2], b[2]);
            l1[x + 1] = LumaOf(r[3], g[3], b[3]);
            int sr = r[0] + r[1] + r[2] + r[3], sg = g[0] + g[1] + g[2] + g[3],
                sb = b[0] + b[1] + b[2] + b[3];
            cb[x / 2] = Sat8((cbR * sr + cbG * sg + cbB * sb + (128 << 18) + (1 << 17)) >> 18);
            cr[x / 2] = Sat8((crR * sr + crG * sg + crB * sb + (128 << 18) + (1 << 17)) >> 18);
        }
    }
}

template <int Format>
int RgbToYV12(uint8_t* const* sp, const int* ss, uint8_t* const* dp, const int* ds, int w, int h) {
    w &= ~1, h &= ~1;
    ForRowBands(h, [&](int y0, int y1) { RgbToYV12Band<Format>(sp[0], ss[0], dp, ds, w, y0, y1); });
    return 0;
}

// ---- packed 4:2:2 and NV12 -> YV12 ---------------------------------------------

// Byte offsets of Y0, U, Y1, V inside a 4-byte group.
template <int Format> struct Packed422 {};
template <> struct Packed422<PF_YUY2> { static constexpr int y0 = 0, u = 1, y1 = 2, v = 3; };
template <> struct Packed422<PF_YVYU> { static constexpr int y0 = 0, v = 1, y1 = 2, u = 3; };
template <> struct Packed422<PF_UYVY> { static constexpr int u = 0, y0 = 1, v = 2, y1 = 3; };

template <int Format>
int Packed422ToYV12(uint8_t* const* sp, const int* ss, uint8_t* const* dp, const int* ds, int w, int h) {
    using L = Packed422<Format>;
    w &= ~1, h &= ~1;
    ForRowBands(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = sp[0] + ptrdiff_t(y) * ss[0];
            uint8_t* l = dp[0] + ptrdiff_t(y) * ds[0];
            for (int x = 0; x < w / 2; ++x) {
                l[2 * x] = s[4 * x + L::y0];
                l[2 * x + 1] = s[4 * x + L::y1];
            }
            if (y & 1) continue; // chroma from the first row of each pair
            uint8_t* cb = dp[1] + ptrdiff_t(y / 2) * ds[1];
            uint8_t* cr = dp[2] + ptrdiff_t(y / 2) * ds[2];
            for (int x = 0; x < w / 2; ++x) {
                cb[x] = s[4 * x + L::u];
                cr[x] = s[4 * x + L::v];
            }
        }
    });
    return 0;
}

int Nv12ToYV12(uint8_t* const* sp, const int* ss, uint8_t* const* dp, const int* ds, int w, int h) {
    w &= ~1, h &= ~1;
    CopyPlane(sp[0], ss[0], dp[0], ds[0], w, h);
    for (int y = 0; y < h / 2; ++y) {
        const uint8_t* s = sp[1] + ptrdiff_t(y) * ss[1];
        uint8_t* cb = dp[1] + ptrdiff_t(y) * ds[1];
        uint8_t* cr = dp[2] + ptrdiff_t(y) * ds[2];
        for (int x = 0; x < w / 2; ++x)
            cb[x] = s[2 * x], cr[x] = s[2 * x + 1];
    }
    return 0;
}

// Luma at full size and both chroma planes at half size, as two parallel tasks.
int PlaneCopy(uint8_t* const* sp, const int* ss, uint8_t* const* dp, const int* ds, int w, int h) {
    RunPlaneTasks([&] { CopyPlane(sp[0], ss[0], dp[0], ds[0], w, h); },
                  [&] {
                      CopyPlane(sp[1], ss[1], dp[1], ds[1], w / 2, h / 2);
                      CopyPlane(sp[2], ss[2], dp[2], ds[2], w / 2, h / 2);
                  });
    return 0;
}

// ---- YV12 -> RGB ----------------------------------------------------------------

// The BT.601 inverse in 16-bit lanes (Q5: 1/32 steps), so that a vector holds
// sixteen samples: each factor is applied as the high half of a 16 x 16 product.
inline int16_t MulHi(int16_t a, int16_t b) {
    return int16_t((int32_t(a) * b) >> 16);
}
constexpr int16_t kYq = 19071;   // 1.164 x 32 x 512
constexpr int16_t kRCrq = 26149; // 1.596 x 32 x 512
constexpr int16_t kGCbq = 6423;  // 0.392 x 32 x 512
constexpr int16_t kGCrq = 13320; // 0.813 x 32 x 512
constexpr int16_t kBCbq = 279;   // (2.017 - 2) x 32 x 512, the rest as a shift

// Red, green and blue terms of one chroma row, each repeated for the two pixels
// of its sample (odd widths repeat the last; no chroma reads neutral), in Q5
// with the final rounding half included.
YVF_HOT void ChromaTerms(const uint8_t* u, const uint8_t* v, int cw, int w, int16_t* rt, int16_t* gt,
                         int16_t* bt) {
    if (cw <= 0 || !u || !v) {
        for (int x = 0; x < w; ++x)
            rt[x] = gt[x] = bt[x] = 16;
        return;
    }
    for (int i = 0; i < cw; ++i) {
        int16_t cu = int16_t((u[i] - 128) * 128), cv = int16_t((v[i] - 128) * 128);
        int16_t r = int16_t(MulHi(cv, kRCrq) + 16);
        int16_t g = int16_t(16 - MulHi(cu, kGCbq) - MulHi(cv, kGCrq));
        int16_t b = int16_t((u[i] - 128) * 64 + MulHi(cu, kBCbq) + 16);
        rt[2 * i] = rt[2 * i + 1] = r;
        gt[2 * i] = gt[2 * i + 1] = g;
        bt[2 * i] = bt[2 * i + 1] = b;
    }
    for (int x = 2 * cw; x < w; ++x)
        rt[x] = rt[2 * cw - 1], gt[x] = gt[2 * cw - 1], bt[x] = bt[2 * cw - 1];
}

inline int16_t Clamp8(int16_t v) {
    return v < 0 ? int16_t(0) : (v > 255 ? int16_t(255) : v);
}

template <int Format>
YVF_HOT void RgbRow(const uint8_t* yrow, const int16_t* rt, const int16_t* gt, const int16_t* bt,
                    uint8_t* dst, int w) {
    for (int x = 0; x < w; ++x) {
        int16_t yy = MulHi(int16_t((yrow[x] - 16) * 128), kYq);
        int16_t r = Clamp8(int16_t(yy + rt[x]) >> 5);
        int16_t g = Clamp8(int16_t(yy + gt[x]) >> 5);
        int16_t b = Clamp8(int16_t(yy + bt[x]) >> 5);
        if constexpr (Format == PF_RGB32) {
            // Paired in 16-bit lanes first: fewer widenings to 32 bits.
            uint16_t lo = uint16_t(b | (g << 8)), hi = uint16_t(r | 0xFF00);
            uint32_t px = uint32_t(lo) | (uint32_t(hi) << 16);
            std::memcpy(dst + 4 * x, &px, 4);
        } else if constexpr (Format == PF_RGB24) {
            dst[3 * x] = uint8_t(b), dst[3 * x + 1] = uint8_t(g), dst[3 * x + 2] = uint8_t(r);
        } else if constexpr (Format == PF_RGB565) {
            uint16_t px = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
            std::memcpy(dst + 2 * x, &px, 2);
        } else {
            uint16_t px = uint16_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
            std::memcpy(dst + 2 * x, &px, 2);
        }
    }
}

#ifdef YVF_AVX2_RGB32
#define YVF_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Sixteen pixels of terms t (Q5, rounding half included) and luma yy: clamped by
// the saturating packs, written as B, G, R, 255.
YVF_AVX2 void StoreRgb32x16(__m256i yy, __m256i rt, __m256i gt, __m256i bt, __m256i& lo, __m256i& hi) {
    __m256i b = _mm256_srai_epi16(_mm256_add_epi16(yy, bt), 5);
    __m256i g = _mm256_srai_epi16(_mm256_add_epi16(yy, gt), 5);
    __m256i r = _mm256_srai_epi16(_mm256_add_epi16(yy, rt), 5);
    __m256i br = _mm256_packus_epi16(b, r);                      // B0-7 R0-7 per lane
    __m256i ga = _mm256_packus_epi16(g, _mm256_set1_epi16(255)); // G0-7 FF x 8
    __m256i bg = _mm256_unpacklo_epi8(br, ga), ra = _mm256_unpackhi_epi8(br, ga);
    lo = _mm256_unpacklo_epi16(bg, ra); // the first four pixels of each lane
    hi = _mm256_unpackhi_epi16(bg, ra); // the last four
}

YVF_AVX2 __m256i LumaTerm(__m256i y16) {
    return _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(y16, _mm256_set1_epi16(16)), 7),
                              _mm256_set1_epi16(kYq));
}

// One or two RGB32 rows that share a chroma row, 32 pixels a step, with exactly
// the lane arithmetic of ChromaTerms and RgbRow: the default output path of the
// chain. The chroma terms stay in registers and serve both rows. n is a multiple
// of 32 and covers no pixel past the last chroma sample.
__attribute__((target("avx2"))) void Rgb32RowsAvx2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                                   const uint8_t* v, uint8_t* d0, uint8_t* d1, int n) {
    const __m256i c128 = _mm256_set1_epi16(128), c16 = _mm256_set1_epi16(16), zero = _mm256_setzero_si256();
    const __m256i rCr = _mm256_set1_epi16(kRCrq), gCb = _mm256_set1_epi16(kGCbq),
                  gCr = _mm256_set1_epi16(kGCrq), bCb = _mm256_set1_epi16(kBCbq);
    const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    for (int x = 0; x < n; x += 32) {
        // Luma and chroma go in groups of four pixels ordered 0 2 4 6 | 1 3 5 7, so
        // that the lanes come out of the packs as whole runs of eight pixels.
        __m256i du = _mm256_permutevar8x32_epi32(
            _mm256_sub_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2))), c128),
            order);
        __m256i dv = _mm256_permutevar8x32_epi32(
            _mm256_sub_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2))), c128),
            order);
        __m256i cu = _mm256_slli_epi16(du, 7), cv = _mm256_slli_epi16(dv, 7);
        __m256i r = _mm256_add_epi16(_mm256_mulhi_epi16(cv, rCr), c16);
        __m256i g =
            _mm256_sub_epi16(_mm256_sub_epi16(c16, _mm256_mulhi_epi16(cu, gCb)), _mm256_mulhi_epi16(cv, gCr));
        __m256i b =
            _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(du, 6), _mm256_mulhi_epi16(cu, bCb)), c16);
        __m256i rA = _mm256_unpacklo_epi16(r, r), rB = _mm256_unpackhi_epi16(r, r);
        __m256i gA = _mm256_unpacklo_epi16(g, g), gB = _mm256_unpackhi_epi16(g, g);
        __m256i bA = _mm256_unpacklo_epi16(b, b), bB = _mm256_unpackhi_epi16(b, b);
        for (int row = 0; row < 2; ++row) {
            const uint8_t* yrow = row ? y1 : y0;
            if (!yrow) break;
            uint8_t* dst = (row ? d1 : d0) + 4 * ptrdiff_t(x);
            __m256i yv = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(yrow + x)), order);
            __m256i px[4];
            // Pixels 0-3 8-11 | 4-7 12-15 first, 16-31 alike after.
            StoreRgb32x16(LumaTerm(_mm256_unpacklo_epi8(yv, zero)), rA, gA, bA, px[0], px[1]);
            StoreRgb32x16(LumaTerm(_mm256_unpackhi_epi8(yv, zero)), rB, gB, bB, px[2], px[3]);
            auto* out = reinterpret_cast<__m256i*>(dst);
            for (int k = 0; k < 4; ++k)
                _mm256_storeu_si256(out + k, px[k]);
        }
    }
}
#undef YVF_AVX2

#define YVF_AVX512 __attribute__((target("avx512bw"), always_inline)) inline

YVF_AVX512 void StoreRgb32x32(__m512i yy, __m512i rt, __m512i gt, __m512i bt, __m512i& lo, __m512i& hi) {
    __m512i b = _mm512_srai_epi16(_mm512_add_epi16(yy, bt), 5);
    __m512i g = _mm512_srai_epi16(_mm512_add_epi16(yy, gt), 5);
    __m512i r = _mm512_srai_epi16(_mm512_add_epi16(yy, rt), 5);
    __m512i br = _mm512_packus_epi16(b, r);
    __m512i ga = _mm512_packus_epi16(g, _mm512_set1_epi16(255));
    __m512i bg = _mm512_unpacklo_epi8(br, ga), ra = _mm512_unpackhi_epi8(br, ga);
    lo = _mm512_unpacklo_epi16(bg, ra);
    hi = _mm512_unpackhi_epi16(bg, ra);
}

YVF_AVX512 __m512i LumaTerm512(__m512i y16) {
    return _mm512_mulhi_epi16(_mm512_slli_epi16(_mm512_sub_epi16(y16, _mm512_set1_epi16(16)), 7),
                              _mm512_set1_epi16(kYq));
}

// The same rows 64 pixels a step; n is a multiple of 64.
__attribute__((target("avx512bw"))) void Rgb32RowsAvx512(const uint8_t* y0, const uint8_t* y1,
                                                         const uint8_t* u, const uint8_t* v, uint8_t* d0,
                                                         uint8_t* d1, int n) {
    const __m512i c128 = _mm512_set1_epi16(128), c16 = _mm512_set1_epi16(16), zero = _mm512_setzero_si512();
    const __m512i rCr = _mm512_set1_epi16(kRCrq), gCb = _mm512_set1_epi16(kGCbq),
                  gCr = _mm512_set1_epi16(kGCrq), bCb = _mm512_set1_epi16(kBCbq);
    // Groups of four pixels k, 4+k, 8+k, 12+k in lane k: each lane's packs give
    // four pixels of every quarter of the 64.
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    for (int x = 0; x < n; x += 64) {
        __m512i du = _mm512_permutexvar_epi32(
            order,
            _mm512_sub_epi16(
                _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + x / 2))), c128));
        __m512i dv = _mm512_permutexvar_epi32(
            order,
            _mm512_sub_epi16(
                _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + x / 2))), c128));
        __m512i cu = _mm512_slli_epi16(du, 7), cv = _mm512_slli_epi16(dv, 7);
        __m512i r = _mm512_add_epi16(_mm512_mulhi_epi16(cv, rCr), c16);
        __m512i g =
            _mm512_sub_epi16(_mm512_sub_epi16(c16, _mm512_mulhi_epi16(cu, gCb)), _mm512_mulhi_epi16(cv, gCr));
        __m512i b =
            _mm512_add_epi16(_mm512_add_epi16(_mm512_slli_epi16(du, 6), _mm512_mulhi_epi16(cu, bCb)), c16);
        __m512i rA = _mm512_unpacklo_epi16(r, r), rB = _mm512_unpackhi_epi16(r, r);
        __m512i gA = _mm512_unpacklo_epi16(g, g), gB = _mm512_unpackhi_epi16(g, g);
        __m512i bA = _mm512_unpacklo_epi16(b, b), bB = _mm512_unpackhi_epi16(b, b);
        for (int row = 0; row < 2; ++row) {
            const uint8_t* yrow = row ? y1 : y0;
            if (!yrow) break;
            __m512i yv = _mm512_permutexvar_epi32(order, _mm512_loadu_si512(yrow + x));
            __m512i px[4];
            StoreRgb32x32(LumaTerm512(_mm512_unpacklo_epi8(yv, zero)), rA, gA, bA, px[0], px[1]);
            StoreRgb32x32(LumaTerm512(_mm512_unpackhi_epi8(yv, zero)), rB, gB, bB, px[2], px[3]);
            uint8_t* dst = (row ? d1 : d0) + 4 * ptrdiff_t(x);
            for (int k = 0; k < 4; ++k)
                _mm512_storeu_si512(dst + 64 * k, px[k]);
        }
    }
}
#undef YVF_AVX512

bool HasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512bw");
    return has;
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The vector rows, the last pixels of each row through the row code; false
// where the picture has no chroma to read.
bool YV12ToRgb32Fast(uint8_t* const* sp, const int* ss, uint8_t* const* dp, const int* ds, int w, int h) {
    int cw = w / 2, ch = h / 2;
    if (!HasAvx2() || cw <= 0 || ch <= 0) return false;
    int n = std::min(w, 2 * cw) & ~31;
    ForRowBands(h, [&](int y0, int y1) {
        int16_t rt[64], gt[64], bt[64];
        for (int y = y0; y < y1; y += 2) {
            int rows = std::min(2, y1 - y);
            int cy = std::min(y >> 1, ch - 1);
            const uint8_t* u = sp[1] + ptrdiff_t(cy) * ss[1];
            const uint8_t* v = sp[2] + ptrdiff_t(cy) * ss[2];
            const uint8_t* l0 = sp[0] + ptrdiff_t(y) * ss[0];
            const uint8_t* l1 = rows > 1 ? l0 + ss[0] : nullptr;
            uint8_t* d0 = dp[0] + ptrdiff_t(y) * ds[0];
            uint8_t* d1 = rows > 1 ? d0 + ds[0] : nullptr;
            int wide = HasAvx512() ? n & ~63 : 0;
            if (wide > 0) Rgb32RowsAvx512(l0, l1, u, v, d0, d1, wide);
            if (n > wide)
                Rgb32RowsAvx2(l0 + wide, l1 ? l1 + wide : nullptr, u + wide / 2, v + wide / 2,
                              d0 + 4 * ptrdiff_t(wide), d1 ? d1 + 4 * ptrdiff_t(wide) : nullptr, n - wide);
            if (n < w) {
                // Past the last chroma sample every pixel repeats it.
                int c0 = std::min(n / 2, cw - 1);
                ChromaTerms(u + c0, v + c0, cw - c0, w - n, rt, gt, bt);
                RgbRow<PF_RGB32>(l0 + n, rt, gt, bt, d0 + 4 * ptrdiff_t(n), w - n);
                if (l1) RgbRow<PF_RGB32>(l1 + n, rt, gt, bt, d1 + 4 * ptrdiff_t(n), w - n);
            }
        }
    });
    return true;
}
#endif

// Source planes listed Y, U (Cb), V (Cr) after the exchange.
template <int Format>
int YV12ToRgb(uint8_t* const* sp, const int* ss, uint8_t* const* dp, const int* ds, int w, int h) {
#ifdef YVF_AVX2_RGB32
    if constexpr (Format == PF_RGB32)
        if (YV12ToRgb32Fast(sp, ss, dp, ds, w, h)) return 0;
#endif
    int cw = w / 2, ch = h / 2;
    ForRowBands(h, [&](int y0, int y1) {
        constexpr int kStack = 4096;
        int16_t stack[3 * kStack];
        std::unique_ptr<int16_t[]> heap;
        int16_t* terms = stack;
        if (w > kStack) {
            heap.reset(new int16_t[3 * size_t(w)]);
            terms = heap.get();
        }
        int16_t *rt = terms, *gt = terms + w, *bt = terms + 2 * w;
        for (int y = y0; y < y1; ++y) {
            if (y == y0 || !(y & 1)) {
                int cy = ch > 0 ? std::min(y >> 1, ch - 1) : 0;
                ChromaTerms(ch > 0 ? sp[1] + ptrdiff_t(cy) * ss[1] : nullptr,
                            ch > 0 ? sp[2] + ptrdiff_t(cy) * ss[2] : nullptr, cw, w, rt, gt, bt);
            }
            RgbRow<Format>(sp[0] + ptrdiff_t(y) * ss[0], rt, gt, bt, dp[0] + ptrdiff_t(y) * ds[0], w);
        }
    });
    return 0;
}

// ---- YV12 -> packed 4:2:2 and NV12 ----------------------------------------------

// Source planes listed Y, V (Cr), U (Cb): no exchange for these.
template <int Format>
int YV12ToPacked422(uint8_t* const* sp, const int* ss, uint8_t* const* dp, const int* ds, int w, int h) {
    using L = Packed422<Format == PF_UYVY ? PF_UYVY : PF_YUY2>;
    int cw = w / 2, ch = h / 2;
    ForRowBands(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* yrow = sp[0] + ptrdiff_t(y) * ss[0];
            int cy = ch > 0 ? std::min(y >> 1, ch - 1) : 0;
            const uint8_t* vrow = ch > 0 ? sp[1] + ptrdiff_t(cy) * ss[1] : nullptr;
            const uint8_t* urow = ch > 0 ? sp[2] + ptrdiff_t(cy) * ss[2] : nullptr;
            uint8_t* d = dp[0] + ptrdiff_t(y) * ds[0];
            for (int x = 0; x + 1 < w; x += 2) {
                int c = std::min(x >> 1, cw - 1);
                d[2 * x + L::y0] = yrow[x];
                d[2 * x + L::y1] = yrow[x + 1];
                d[2 * x + L::u] = urow && cw > 0 ? urow[c] : 128;
                d[2 * x + L::v] = vrow && cw > 0 ? vrow[c] : 128;
            }
            if (w & 1) { // a last lone pixel gets its luma and the Cb of its group
                int x = w - 1, c = cw > 0 ? std::min(x >> 1, cw - 1) : 0;
                if constexpr (Format == PF_UYVY) {
                    d[2 * x] = urow && cw > 0 ? urow[c] : 128;
                    d[2 * x + 1] = yrow[x];
                } else {
                    d[2 * x] = yrow[x];
                    d[2 * x + 1] = urow && cw > 0 ? urow[c] : 128;
                }
            }
        }
    });
    return 0;
}

// YUY2, then U and V of every 4-byte group exchanged over the whole row step.
int YV12ToYvyu(uint8_t* const* sp, const int* ss, uint8_t* const* dp, const int* ds, int w, int h) {
    int status = YV12ToPacked422<PF_YUY2>(sp, ss, dp, ds, w, h);
    if (status != 0) return status;
    int step = std::abs(ds[0]);
    for (int y = 0; y < h; ++y) {
        uint8_t* d = dp[0] + ptrdiff_t(y) * ds[0];
        for (int o = 1; o < step - 2; o += 4)
            std::swap(d[o], d[o + 2]);
    }
    return 0;
}

// Source planes listed Y, U, V after the exchange.
int YV12ToNv12(uint8_t* const* sp, const int* ss, uint8_t* const* dp, const int* ds, int w, int h) {
    int cw = w / 2, ch = h / 2;
    RunPlaneTasks([&] { CopyPlane(sp[0], ss[0], dp[0], ds[0], w, h); },
                  [&] {
                      for (int y = 0; y < ch; ++y) {
                          const uint8_t* u = sp[1] + ptrdiff_t(y) * ss[1];
                          const uint8_t* v = sp[2] + ptrdiff_t(y) * ss[2];
                          uint8_t* d = dp[1] + ptrdiff_t(y) * ds[1];
                          for (int x = 0; x < cw; ++x)
                              d[2 * x] = u[x], d[2 * x + 1] = v[x];
                      }
                  });
    return 0;
}

// ---- tables ---------------------------------------------------------------------

struct Entry {
    ConversionCall call;
    bool exchange;
};
using Table = std::map<std::pair<int, int>, Entry>;

const Table& Conversions() {
    static const Table table = [] {
        Table t;
        // Into YV12: the destination's chroma pointers are exchanged first, except
        // for the YV12 copy.
        t[{PF_RGB555, PF_YV12}] = {RgbToYV12<PF_RGB555>, true};
        t[{PF_RGB565, PF_YV12}] = {RgbToYV12<PF_RGB565>, true};
        t[{PF_RGB24, PF_YV12}] = {RgbToYV12<PF_RGB24>, true};
        t[{PF_RGB32, PF_YV12}] = {RgbToYV12<PF_RGB32>, true};
        t[{PF_BGRA, PF_YV12}] = {RgbToYV12<PF_BGRA>, true};
        t[{PF_YUY2, PF_YV12}] = {Packed422ToYV12<PF_YUY2>, true};
        t[{PF_YVYU, PF_YV12}] = {Packed422ToYV12<PF_YVYU>, true};
        t[{PF_UYVY, PF_YV12}] = {Packed422ToYV12<PF_UYVY>, true};
        t[{PF_NV12, PF_YV12}] = {Nv12ToYV12, true};
        t[{PF_IYUV, PF_YV12}] = {PlaneCopy, true};
        t[{PF_YV12, PF_YV12}] = {PlaneCopy, false};
        // Out of YV12: the source's chroma pointers are exchanged first where the
        // conversion reads Cb second.
        t[{PF_YV12, PF_RGB555}] = {YV12ToRgb<PF_RGB555>, true};
        t[{PF_YV12, PF_RGB565}] = {YV12ToRgb<PF_RGB565>, true};
        t[{PF_YV12, PF_RGB24}] = {YV12ToRgb<PF_RGB24>, true};
        t[{PF_YV12, PF_RGB32}] = {YV12ToRgb<PF_RGB32>, true};
        t[{PF_YV12, PF_YUY2}] = {YV12ToPacked422<PF_YUY2>, false};
        t[{PF_YV12, PF_YVYU}] = {YV12ToYvyu, false};
        t[{PF_YV12, PF_UYVY}] = {YV12ToPacked422<PF_UYVY>, false};
        t[{PF_YV12, PF_NV12}] = {YV12ToNv12, true};
        t[{PF_YV12, PF_IYUV}] = {PlaneCopy, true};
        return t;
    }();
    return table;
}

bool IsRgb(int format) {
    return format >= PF_RGB555 && format <= PF_RGB32;
}

void ExchangeChroma(Picture& p) {
    std::swap(p.planes[1], p.planes[2]);
    std::swap(p.steps[1], p.steps[2]);
}

} // namespace

ColorConverter::ColorConverter(int otherFormat, int ownFormat, int width, int height)
    : VideoProcessor(width, std::abs(height), ownFormat, 17, false) {
    if (otherFormat != PF_YV12 && ownFormat != PF_YV12) throw -1;
    // Keyed (source, destination): the other side is always the source, YV12 for
    // a from-YV12 converter.
    auto it = Conversions().find({otherFormat, ownFormat});
    if (it == Conversions().end()) throw -1;
    call = it->second.call;
    needsExchange = it->second.exchange;
    other.format = otherFormat;
    other.width = width;
    other.height = std::abs(height);
    if (ownFormat != PF_YV12 && !(ownFormat >= PF_RGB555 && ownFormat <= PF_RGB32)) {
        // Packed and semi-planar outputs of odd size get whole chroma groups.
        picture.width = (width + 1) & ~1;
        picture.height = (std::abs(height) + 1) & ~1;
    }
    picture.AllocatePlanes();
}

ConverterToYV12::ConverterToYV12(int sourceFormat, int width, int height)
    : ColorConverter(sourceFormat, PF_YV12, width, height) {
    bottomUp = IsRgb(sourceFormat) && height > 0;
}

bool ConverterToYV12::Process(Picture& in, Picture& out, int64_t) {
    FillTarget(out);
    if (needsExchange) ExchangeChroma(out);
    int w = picture.width, h = picture.height;
    uint8_t* sp[3] = {in.planes[0], in.planes[1], in.planes[2]};
    int ss[3] = {in.steps[0], in.steps[1], in.steps[2]};
    if (bottomUp && h > 0) {
        // Rows are read from the bottom of the buffer up, so the result is upright.
        sp[0] += ptrdiff_t(h - 1) * ss[0];
        ss[0] = -ss[0];
    }
    return call(sp, ss, out.planes, out.steps, w, h) == 0;
}

ConverterFromYV12::ConverterFromYV12(int destinationFormat, int width, int height)
    : ColorConverter(PF_YV12, destinationFormat, width, height) {
    bottomUp = IsRgb(destinationFormat) && height > 0;
}

bool ConverterFromYV12::Process(Picture& in, Picture& out, int64_t) {
    FillTarget(out);
    if (needsExchange) ExchangeChroma(in);
    int w = other.width, h = other.height;
    uint8_t* dp[3] = {out.planes[0], out.planes[1], out.planes[2]};
    int ds[3] = {out.steps[0], out.steps[1], out.steps[2]};
    if (bottomUp && h > 0) {
        dp[0] += ptrdiff_t(h - 1) * ds[0];
        ds[0] = -ds[0];
    }
    return call(in.planes, in.steps, dp, ds, w, h) == 0;
}

} // namespace yvf
