/*
 * Scales each plane in two passes with weights prepared in the constructor. ResampleAxis::Build
 * turns a method and two sizes into fixed-point taps; ResamplePlane then combines source rows into
 * one work row of 16-bit samples and filters that row horizontally into the output. The vertical
 * pass uses the clamped index and weight tables, the horizontal one the first and window tables
 * over a padded row. Output rows are spread over tasks, each row with its own part of the work
 * buffer, which belongs to the Resizer and is reused by every scaling call of Process.
 */
#include "filters/yvf/Resizer.h"

#include "common/TaskHandOver.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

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

constexpr double kPi = 3.14159265358979323846;

double Sinc(double x) {
    // sin(pi x) / (pi x) is 0 / 0 at x = 0, where its limit is 1.
    if (std::fabs(x) < 1e-9) return 1.0;
    return std::sin(kPi * x) / (kPi * x);
}

double Lanczos3(double x) {
    x = std::fabs(x);
    return x < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
}

// Hermite-like cubic of the B = 0, C = 0 family.
double CubicBC00(double x) {
    x = std::fabs(x);
    return x < 1.0 ? (2.0 * x - 3.0) * x * x + 1.0 : 0.0;
}

double Triangle(double x) {
    x = std::fabs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

} // namespace

// First collects unclamped (source position, weight) pairs for each output sample, then finds one
// tap count that fits all of them, and last writes the normalised integer tables. Both sizes must
// be positive.
void ResampleAxis::Build(int method, int srcSize, int dstSize) {
    double scale = double(srcSize) / double(dstSize); // source samples per output sample
    std::vector<std::vector<std::pair<int, double>>> all(dstSize);
    int maxTaps = 1;
    for (int d = 0; d < dstSize; ++d) {
        auto& list = all[d];
        // Sample centres lie at half positions: halving a row gives scale 2, so output 0 is
        // centred at 0.5, midway between sources 0 and 1.
        double centre = (d + 0.5) * scale - 0.5;
        if (method == ResizeNearest) {
            // Integer form of floor((d + 0.5) * scale), free of float rounding: 4 to 2 samples
            // picks sources 1 and 3.
            long long i = (static_cast<long long>(2 * d + 1) * srcSize) / (2LL * dstSize);
            list.push_back({int(std::min<long long>(i, srcSize - 1)), 1.0});
        } else if (method == ResizeSuper) {
            // Each output sample covers the source interval [a, b), and a source sample weighs as
            // much as it overlaps it. From 3 to 2 samples, output 0 covers [0, 1.5) and takes
            // sources 0 and 1 with 1 and 0.5.
            double a = d * scale, b = (d + 1) * scale;
            for (int i = int(std::floor(a)); i < int(std::ceil(b)); ++i) {
                double overlap = std::min(b, double(i + 1)) - std::max(a, double(i));
                if (overlap > 0) list.push_back({i, overlap});
            }
        } else {
            double support;
            double stretch = 1.0; // kernel widening for anti-aliased reduction
            double (*kernel)(double);
            switch (method) {
            case ResizeLinear:
                kernel = Triangle, support = 1.0;
                break;
            case ResizeLanczos:
                kernel = Lanczos3, support = 3.0;
                break;
            case ResizeLanczosAA:
                kernel = Lanczos3, support = 3.0;
                // Widening the kernel by the reduction factor lets all source samples contribute:
                // at half size the reach grows from 3 to 6 samples on each side.
                if (scale > 1.0) stretch = scale;
                break;
            default:
                kernel = CubicBC00, support = 2.0;
                break;
            }
            double reach = support * stretch;
            // Only positions strictly inside the reach count: centre 0.5 with reach 1 gives 0 and
            // 1. Positions may lie outside the source here; the clamping comes later.
            int first = int(std::floor(centre - reach)) + 1, last = int(std::ceil(centre + reach)) - 1;
            for (int i = first; i <= last; ++i) {
                double w = kernel((i - centre) / stretch);
                if (w != 0.0) list.push_back({i, w});
            }
            // The steps below use list.front() and divide by the sum of the weights, so a list
            // must never stay empty.
            if (list.empty()) list.push_back({int(std::floor(centre + 0.5)), 1.0});
        }
        maxTaps = std::max<int>(maxTaps, int(list.size()));
    }
    // Windows of consecutive samples span each list (lists are in ascending
    // source order).
    int span = 1;
    for (auto& list : all)
        span = std::max(span, list.back().first - list.front().first + 1);
    // Dropped zero weights can leave gaps, so the span of a list may exceed its length; the tables
    // have to hold the wider of the two.
    taps = std::max(maxTaps, span);
    index.assign(size_t(dstSize) * taps, 0);
    weight.assign(size_t(dstSize) * taps, 0);
    first.assign(size_t(dstSize), 0);
    window.assign(size_t(dstSize) * taps, 0);
    padding = 0;
    for (int d = 0; d < dstSize; ++d) {
        auto& list = all[d];
        double sum = 0;
        for (auto& [i, w] : list)
            sum += w;
        int total = 0, biggest = 0;
        for (size_t k = 0; k < list.size(); ++k) {
            int i = std::clamp(list[k].first, 0, srcSize - 1);
            // 16384 stands for 1.0, which leaves an int16_t room for kernels whose single weights
            // rise above 1 or fall below 0.
            int w = int(std::lround(list[k].second / sum * 16384.0));
            index[size_t(d) * taps + k] = i;
            weight[size_t(d) * taps + k] = static_cast<int16_t>(w);
            total += w;
            if (std::abs(w) > std::abs(weight[size_t(d) * taps + biggest])) biggest = int(k);
        }
        // Rounding can miss the total, and a flat area would then change its value. The difference
        // goes to the heaviest tap, where it matters least: three equal weights round to 5461
        // each, 16383 in all, so the first becomes 5462.
        weight[size_t(d) * taps + biggest] =
            static_cast<int16_t>(weight[size_t(d) * taps + biggest] + 16384 - total);
        // Spare taps keep weight 0 but still need a valid index, because ResamplePlane forms a row
        // pointer for each of them.
        for (size_t k = list.size(); k < size_t(taps); ++k)
            index[size_t(d) * taps + k] = index[size_t(d) * taps];
        int start = list.front().first;
        first[d] = start;
        // Weights are placed by distance from the first position, so gaps stay 0 and the
        // horizontal loop can read consecutive samples.
        for (size_t k = 0; k < list.size(); ++k)
            window[size_t(d) * taps + size_t(list[k].first - start)] = weight[size_t(d) * taps + k];
        // Uses taps rather than the list's own length because HorizontalRow reads all taps for
        // each sample. Doubling a row linearly, output 0 is centred at -0.25 and starts at -1, so
        // at least one sample of padding is needed.
        padding = std::max({padding, -start, start + taps - srcSize});
    }
}

size_t ResampleWorkSize(const ResampleAxis& h, int srcWidth, int dstHeight) {
    return size_t(dstHeight) * size_t(srcWidth + 2 * h.padding);
}

namespace {

// Vertical pass of one output row into a work row (value x 16), one tap at a
// time over a row of sums, so that every loop is a plain vector loop.
YVF_HOT void VerticalRow(const uint8_t* const* rows, const int16_t* w, int taps, int16_t* __restrict out,
                         int width, int* __restrict acc) {
    {
        const uint8_t* __restrict row = rows[0];
        // The first tap sets the sums instead of adding to them, clearing what the previous row
        // left, and brings in the rounding half for the shift by 10.
        const int wk = w[0];
        for (int i = 0; i < width; ++i)
            acc[i] = (1 << 9) + wk * row[i];
    }
    for (int k = 1; k < taps; ++k) {
        const uint8_t* __restrict row = rows[k];
        const int wk = w[k];
        for (int i = 0; i < width; ++i)
            acc[i] += wk * row[i];
    }
    // Of the 14 fraction bits 4 are kept: 255 becomes 4080, which leaves headroom in int16_t for
    // overshoot of the negative-lobed kernels.
    for (int i = 0; i < width; ++i)
        out[i] = static_cast<int16_t>(acc[i] >> 10);
}

template <int Taps>
YVF_HOT void HorizontalRow(const int16_t* line, const int* first, const int16_t* window, int taps,
                           uint8_t* out, int width) {
    // A tap count known at compile time lets the inner loop be unrolled; Taps = 0 takes the count
    // from the argument.
    const int n = Taps > 0 ? Taps : taps;
    for (int x = 0; x < width; ++x) {
        const int16_t* p = line + first[x];
        const int16_t* w = window + size_t(x) * n;
        // Half of 1 << 18; the shift by 18 removes the 14 bits of the weight and the 4 kept by the
        // vertical pass.
        int acc = 1 << 17;
        for (int k = 0; k < n; ++k)
            acc += w[k] * p[k];
        int v = acc >> 18;
        out[x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

} // namespace

void ResamplePlane(const uint8_t* src, int srcStep, int srcWidth, uint8_t* dst, int dstStep, int dstWidth,
                   int dstHeight, const ResampleAxis& h, const ResampleAxis& v, int16_t* work) {
    const int pad = h.padding, stride = srcWidth + 2 * pad;
    auto horizontal = h.taps == 1   ? HorizontalRow<1>
                      : h.taps == 2 ? HorizontalRow<2>
                      : h.taps == 4 ? HorizontalRow<4>
                      : h.taps == 6 ? HorizontalRow<6>
                      : h.taps == 7 ? HorizontalRow<7>
                                    : HorizontalRow<0>;
    // Tasks take ranges of output rows. Row y writes only its own line of work and of dst, so
    // tasks never meet, but two simultaneous calls must not share one work buffer.
    vek::tasks::ParallelFor(tbb::blocked_range<int>(0, dstHeight, 32), [&](const tbb::blocked_range<int>& r) {
        const uint8_t* stackRows[128];
        std::vector<const uint8_t*> heapRows;
        const uint8_t** rows = stackRows;
        int taps = v.taps;
        // A strong reduction needs many taps; only then does the row table move from the stack to
        // the heap.
        if (taps > 128) {
            heapRows.resize(taps);
            rows = heapRows.data();
        }
        int stackSums[4096];
        std::unique_ptr<int[]> heapSums;
        int* sums = stackSums;
        if (srcWidth > 4096) {
            heapSums.reset(new int[size_t(srcWidth)]);
            sums = heapSums.get();
        }
        for (int y = r.begin(); y < r.end(); ++y) {
            // The vertical index table is clamped, so rows beyond the top or bottom repeat the
            // edge row without any padding.
            for (int k = 0; k < taps; ++k)
                rows[k] = src + ptrdiff_t(v.index[size_t(y) * v.taps + k]) * srcStep;
            // Points past the left padding, so that line[-pad] is still inside this row's part of
            // the buffer.
            int16_t* line = work + size_t(y) * stride + pad;
            VerticalRow(rows, v.weight.data() + size_t(y) * v.taps, taps, line, srcWidth, sums);
            // Edge samples repeated into the padding, so windows never read outside.
            for (int i = 1; i <= pad; ++i)
                line[-i] = line[0], line[srcWidth - 1 + i] = line[srcWidth - 1];
            horizontal(line, h.first.data(), h.window.data(), h.taps, dst + ptrdiff_t(y) * dstStep, dstWidth);
        }
    });
}

namespace {
// Equal luma sizes: Process passes every picture over.
bool ResizerPassesOver(int srcWidth, int srcHeight, int dstWidth, int dstHeight) {
    // Sizes are compared as Process uses them, cut to even and without the sign of the height:
    // 1921 to 1920 columns counts as equal.
    return (srcWidth & ~1) == (dstWidth & ~1) && (std::abs(srcHeight) & ~1) == (std::abs(dstHeight) & ~1);
}
} // namespace

// A resizer between equal sizes (the usual case: the renderer scales) never
// writes: it gets neither its own picture nor work rows (together some 9 MB
// at 1080p).
Resizer::Resizer(int method, int srcWidth, int srcHeight, int dstWidth, int dstHeight, bool allocate)
    : VideoProcessor(dstWidth, dstHeight, PF_YV12, 8,
                     allocate && !ResizerPassesOver(srcWidth, srcHeight, dstWidth, dstHeight)),
      method(method) {
    const bool passesOver = ResizerPassesOver(srcWidth, srcHeight, dstWidth, dstHeight);
    srcHeight = std::abs(srcHeight);
    dstHeight = std::abs(dstHeight);
    for (int p = 0; p < 3; ++p) {
        PlaneSpec& s = planes[p];
        if (p == 0) {
            s.sw = srcWidth & ~1, s.sh = srcHeight & ~1, s.dw = dstWidth & ~1, s.dh = dstHeight & ~1;
        } else {
            s.sw = srcWidth / 2, s.sh = srcHeight / 2, s.dw = dstWidth / 2, s.dh = dstHeight / 2;
        }
        // Checked before the pass-over exit, so an unusable size throws even when nothing would be
        // scaled; a width of 1 gives sw = 0.
        if (s.sw <= 0 || s.sh <= 0 || s.dw <= 0 || s.dh <= 0) throw -1;
        // The sizes are already stored, which is all Process needs to recognise the equal case and
        // never touch the missing tables.
        if (passesOver) continue;
        s.horizontal.Build(method, s.sw, s.dw);
        s.vertical.Build(method, s.sh, s.dh);
        s.work = MakeAlignedArray<int16_t>(ResampleWorkSize(s.horizontal, s.sw, s.dh));
    }
}

bool Resizer::Process(Picture& in, Picture& out, int64_t) {
    const PlaneSpec& luma = planes[0];
    if (luma.sw == luma.dw && luma.sh == luma.dh) return false;
    FillTarget(out);
    auto plane = [&](int p) {
        PlaneSpec& s = planes[p];
        if (!in.planes[p] || !out.planes[p]) return;
        ResamplePlane(in.planes[p], in.steps[p], s.sw, out.planes[p], out.steps[p], s.dw, s.dh, s.horizontal,
                      s.vertical, s.work.get());
    };
    RunPlaneTasks([&] { plane(0); },
                  [&] {
                      plane(1);
                      plane(2);
                  });
    return true;
}

} // namespace yvf
