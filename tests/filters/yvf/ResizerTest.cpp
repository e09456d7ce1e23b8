// The resizer's sizes, borders and kernels (against OpenCV and libswscale).

#include "TestPictures.h"

#include "filters/yvf/Resizer.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>
#include <vector>

using namespace yvf;
using yvf::test::Sample;
using yvf::test::Yv12;

namespace {

// Scales small grey planes and compares the samples with OpenCV, libswscale and a slow
// floating-point reference. Smooth makes the input, Scale runs the code under test through two
// ResampleAxis objects and ResamplePlane, and the other scalers are wrapped to take and return the
// same tightly packed rows, so that Compare can walk two results byte by byte. The remaining tests
// use Resizer itself and check its plane sizes, when it declines, and where it writes. Agreement
// is judged by the worst and the mean error, since the scalers round differently.
std::vector<uint8_t> Smooth(int w, int h) {
    // The formula stays between 38 and 228 for the widths used here (x up to 95), so the cast to a
    // byte never wraps.
    std::vector<uint8_t> p(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(y) * w + x] =
                uint8_t(std::lround(128 + 90 * std::sin(x / 9.0) * std::cos(y / 7.0) + 0.1 * x));
    return p;
}

std::vector<uint8_t> Scale(int method, const std::vector<uint8_t>& src, int sw, int sh, int dw, int dh) {
    ResampleAxis h, v;
    // Both axes must be built before use: the size of the work buffer is taken from the finished
    // horizontal axis.
    h.Build(method, sw, dw);
    v.Build(method, sh, dh);
    std::vector<uint8_t> out(size_t(dw) * dh);
    std::vector<int16_t> work(ResampleWorkSize(h, sw, dh));
    ResamplePlane(src.data(), sw, sw, out.data(), dw, dw, dh, h, v, work.data());
    return out;
}

// Absolute differences in grey levels. The worst value catches a single bad sample, for instance
// at an edge; the mean catches a small error spread over the picture.
struct Diff {
    int worst = 0;
    double mean = 0;
};
Diff Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Diff d;
    double sum = 0;
    // Both planes must have the same size, as the loop counts over a and indexes b with it.
    for (size_t i = 0; i < a.size(); ++i) {
        int e = std::abs(int(a[i]) - int(b[i]));
        d.worst = std::max(d.worst, e);
        sum += e;
    }
    d.mean = sum / double(a.size());
    return d;
}

std::vector<uint8_t> OpenCv(const std::vector<uint8_t>& src, int sw, int sh, int dw, int dh,
                            int interpolation) {
    // The Mat only wraps the caller's samples without copying them, and its constructor wants a
    // non-const pointer; resize just reads the input, so the cast does no harm. The output is
    // allocated by resize as one continuous block, which is why it can be copied in one run.
    cv::Mat in(sh, sw, CV_8UC1, const_cast<uint8_t*>(src.data())), out;
    cv::resize(in, out, cv::Size(dw, dh), 0, 0, interpolation);
    return std::vector<uint8_t>(out.data, out.data + size_t(dw) * dh);
}

std::vector<uint8_t> Swscale(const std::vector<uint8_t>& src, int sw, int sh, int dw, int dh, int flags,
                             double p0 = SWS_PARAM_DEFAULT, double p1 = SWS_PARAM_DEFAULT) {
    // The meaning depends on the method: for Lanczos the first value is the number of lobes, for
    // bicubic the two are B and C. The default marker leaves the choice to swscale.
    double params[2] = {p0, p1};
    // Accurate rounding and bit-exact mode keep the result from depending on the processor's fast
    // paths, so the limits below hold on different machines.
    SwsContext* ctx = sws_getContext(sw, sh, AV_PIX_FMT_GRAY8, dw, dh, AV_PIX_FMT_GRAY8,
                                     flags | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, params);
    std::vector<uint8_t> out(size_t(dw) * dh);
    const uint8_t* s[1] = {src.data()};
    int ss[1] = {sw};
    uint8_t* d[1] = {out.data()};
    int ds[1] = {dw};
    sws_scale(ctx, s, ss, 0, sh, d, ds);
    sws_freeContext(ctx);
    return out;
}

// A direct double-precision reference of the non-widened kernels.
std::vector<uint8_t> Reference(double (*kernel)(double), double support, const std::vector<uint8_t>& src,
                               int sw, int sh, int dw, int dh) {
    // Collects the source samples and weights for output position d when n samples become m. Pixel
    // centres are aligned: for 96 to 40 and d = 0 the centre is 0.5 * 2.4 - 0.5 = 0.7, and a
    // kernel of support 1 then uses samples 0 and 1, at distances 0.7 and 0.3.
    auto axis = [&](int n, int m, int d, std::vector<std::pair<int, double>>& taps) {
        double c = (d + 0.5) * n / m - 0.5, sum = 0;
        for (int i = int(std::floor(c - support)); i <= int(std::ceil(c + support)); ++i) {
            double w = kernel(i - c);
            if (w == 0) continue;
            // Positions outside the plane repeat the edge sample. Several taps may then name the
            // same index, which is harmless because their weights add up.
            taps.push_back({std::clamp(i, 0, n - 1), w});
            sum += w;
        }
        // Makes the weights sum to 1; without it the brightness would ripple with the position of
        // the centre between samples.
        for (auto& t : taps)
            t.second /= sum;
    };
    std::vector<uint8_t> out(size_t(dw) * dh);
    for (int y = 0; y < dh; ++y) {
        std::vector<std::pair<int, double>> vt;
        axis(sh, dh, y, vt);
        for (int x = 0; x < dw; ++x) {
            std::vector<std::pair<int, double>> ht;
            axis(sw, dw, x, ht);
            double acc = 0;
            for (auto& [iy, wy] : vt)
                for (auto& [ix, wx] : ht)
                    acc += wy * wx * src[size_t(iy) * sw + ix];
            // Lanczos has negative lobes, so the sum can fall below 0 or rise above 255 near
            // strong edges.
            out[size_t(y) * dw + x] = uint8_t(std::clamp(std::lround(acc), 0L, 255L));
        }
    }
    return out;
}

double Lanczos3(double x) {
    // The guard avoids 0 / 0 at the centre, where the limit is 1.
    auto sinc = [](double t) { return std::fabs(t) < 1e-12 ? 1.0 : std::sin(M_PI * t) / (M_PI * t); };
    return std::fabs(x) < 3 ? sinc(x) * sinc(x / 3) : 0.0;
}
// With B = C = 0 the outer piece of the cubic, from 1 to 2, vanishes, so a support of 1 is enough.
// At 0.5 the value is 0.25 - 0.75 + 1 = 0.5, equal weight for both neighbours.
double Cubic00(double x) {
    x = std::fabs(x);
    return x < 1 ? 2 * x * x * x - 3 * x * x + 1 : 0.0;
}

} // namespace

TEST(Resizer, EqualSizesDeclineAndTouchNothing) {
    Resizer r(ResizeLanczos, 64, 32, 64, 32, true);
    Yv12 src(64, 32), dst(64, 32);
    dst.FillAll(3, 3, 3);
    Picture in = src.Pic(), out = dst.Pic();
    // Process reports false when there is nothing to scale, and the fill of 3 shows that the
    // destination wasn't written.
    EXPECT_FALSE(r.Process(in, out, 0));
    EXPECT_EQ(dst.At(0, 10, 10), 3);
}

TEST(Resizer, PlaneSizesOfOddPictures) {
    // Sizes are made even before chroma is halved: 101 x 75 becomes 100 x 74 with chroma 50 x 37,
    // and 202 x 151 becomes 202 x 150 with chroma 101 x 75.
    Resizer r(ResizeLinear, 101, 75, 202, 151, true);
    EXPECT_EQ(r.Plane(0).sw, 100);
    EXPECT_EQ(r.Plane(0).sh, 74);
    EXPECT_EQ(r.Plane(1).sw, 50);
    EXPECT_EQ(r.Plane(1).sh, 37);
    EXPECT_EQ(r.Plane(0).dw, 202);
    EXPECT_EQ(r.Plane(0).dh, 150);
    EXPECT_EQ(r.Plane(2).dh, 75);
    EXPECT_EQ(r.picture.width, 202);
    EXPECT_EQ(r.picture.height, 150);
    EXPECT_THROW(Resizer(ResizeLinear, 1, 1, 8, 8, false), int); // no chroma samples
}

TEST(Resizer, MethodCodesSelectTheirKernels) {
    auto src = Smooth(64, 48);
    auto cubic = Scale(2, src, 64, 48, 40, 30);
    // Codes without a kernel of their own, such as 6 and 99, give the same result as code 2 and
    // are not refused.
    EXPECT_EQ(Scale(6, src, 64, 48, 40, 30), cubic);
    EXPECT_EQ(Scale(99, src, 64, 48, 40, 30), cubic);
    EXPECT_NE(Scale(ResizeLanczos, src, 64, 48, 40, 30), cubic);
    // Anti-aliasing widens the Lanczos kernel only when reducing.
    EXPECT_NE(Scale(ResizeLanczosAA, src, 64, 48, 40, 30), Scale(ResizeLanczos, src, 64, 48, 40, 30));
    EXPECT_EQ(Scale(ResizeLanczosAA, src, 64, 48, 100, 90), Scale(ResizeLanczos, src, 64, 48, 100, 90));
}

TEST(Resizer, ConstantPicturesStayConstantToTheEdges) {
    std::vector<uint8_t> flat(size_t(50) * 30, 200);
    // Fixed-point weights must sum exactly to one for every output position, including those whose
    // taps run over the edge; a sum one unit short could turn 200 into 199. Enlarging and reducing
    // are both tried, as they build different taps.
    for (int method : {0, 1, 2, 3, 4, 5})
        for (auto [dw, dh] : {std::pair{120, 77}, std::pair{17, 9}}) {
            auto out = Scale(method, flat, 50, 30, dw, dh);
            for (uint8_t v : out)
                ASSERT_EQ(v, 200) << "method " << method << " to " << dw << "x" << dh;
        }
}

TEST(Resizer, AgreesWithOpenCv) {
    auto src = Smooth(96, 64);
    struct Case {
        // Nearest copies samples and must match exactly; the averaging methods may differ by one
        // level of rounding. The EXACT variant is used for OpenCV because its plain nearest mode
        // doesn't sample at pixel centres.
        int method, cv, dw, dh, worst;
    } cases[] = {
        {ResizeNearest, cv::INTER_NEAREST_EXACT, 192, 128, 0},
        {ResizeLinear, cv::INTER_LINEAR, 150, 100, 1},
        {ResizeLinear, cv::INTER_LINEAR, 40, 27, 1},
        {ResizeSuper, cv::INTER_AREA, 48, 32, 1},
        {ResizeSuper, cv::INTER_AREA, 40, 27, 1},
    };
    for (const Case& c : cases) {
        Diff d = Compare(Scale(c.method, src, 96, 64, c.dw, c.dh), OpenCv(src, 96, 64, c.dw, c.dh, c.cv));
        EXPECT_LE(d.worst, c.worst) << "method " << c.method << " to " << c.dw << "x" << c.dh;
    }
}

TEST(Resizer, NearestTakesTheSampleUnderEachOutputCentre) {
    // OpenCV's fixed point lands one sample early where a centre falls exactly
    // on a sample boundary, so reductions are checked against the rule itself.
    auto src = Smooth(96, 64);
    auto out = Scale(ResizeNearest, src, 96, 64, 40, 27);
    for (int y = 0; y < 27; ++y)
        for (int x = 0; x < 40; ++x) {
            // This is floor((x + 0.5) * 96 / 40) in whole numbers. For x = 2 it is 5 * 96 / 80 = 6
            // exactly, a centre on a sample boundary, and the sample to the right is taken.
            int sx = (2 * x + 1) * 96 / 80, sy = (2 * y + 1) * 64 / 54;
            ASSERT_EQ(out[size_t(y) * 40 + x], src[size_t(sy) * 96 + sx]) << x << "," << y;
        }
}

TEST(Resizer, AgreesWithSwscaleAndTheDirectFormula) {
    auto src = Smooth(96, 64);
    // Enlarging: swscale's Lanczos (3 lobes) and its bicubic with B = C = 0.
    Diff up =
        Compare(Scale(ResizeLanczos, src, 96, 64, 200, 150), Swscale(src, 96, 64, 200, 150, SWS_LANCZOS, 3));
    // The limit of 2 leaves room for different rounding, while the mean below half a level would
    // not survive a shifted centre or another kernel.
    EXPECT_LE(up.worst, 2);
    EXPECT_LT(up.mean, 0.5);
    Diff cubic =
        Compare(Scale(ResizeCubic, src, 96, 64, 200, 150), Swscale(src, 96, 64, 200, 150, SWS_BICUBIC, 0, 0));
    EXPECT_LE(cubic.worst, 2);
    EXPECT_LT(cubic.mean, 0.5);
    // Reducing with anti-aliasing: swscale widens its Lanczos kernel the same way.
    Diff aa =
        Compare(Scale(ResizeLanczosAA, src, 96, 64, 40, 30), Swscale(src, 96, 64, 40, 30, SWS_LANCZOS, 3));
    // At a reduction of 96 / 40 = 2.4 the widened kernel reaches 3 * 2.4 = 7.2 source samples to
    // either side, so more taps are rounded and the limits are looser than for enlarging.
    EXPECT_LE(aa.worst, 3);
    EXPECT_LT(aa.mean, 0.75);
    // Reducing without anti-aliasing keeps the kernel's own width.
    Diff lz = Compare(Scale(ResizeLanczos, src, 96, 64, 40, 30), Reference(Lanczos3, 3, src, 96, 64, 40, 30));
    // swscale can't serve as the model here, because it widens its kernel when reducing; the
    // direct formula keeps the support at 3.
    EXPECT_LE(lz.worst, 1);
    Diff cu = Compare(Scale(ResizeCubic, src, 96, 64, 40, 30), Reference(Cubic00, 1, src, 96, 64, 40, 30));
    EXPECT_LE(cu.worst, 1);
}

TEST(Resizer, ProcessScalesAllThreePlanes) {
    Resizer r(ResizeLinear, 32, 16, 64, 32, false);
    Yv12 src(32, 16), dst(64, 32);
    src.FillAll(50, 60, 70);
    Picture in = src.Pic(), out = dst.Pic();
    ASSERT_TRUE(r.Process(in, out, 0));
    // The far corners of luma and the first chroma plane, where a wrong row step or a plane scaled
    // to the wrong size would show first.
    EXPECT_EQ(dst.At(0, 63, 31), 50);
    EXPECT_EQ(dst.At(1, 31, 15), 60);
    EXPECT_EQ(dst.At(2, 0, 0), 70);
    // Without a destination the resizer writes its own picture.
    Resizer own(ResizeLinear, 32, 16, 64, 32, true);
    // A picture without planes makes Process point it at the resizer's own planes. The caller then
    // holds a view of that memory, valid only as long as the resizer lives.
    Picture empty;
    ASSERT_TRUE(own.Process(in, empty, 0));
    EXPECT_EQ(empty.planes[0], own.picture.planes[0]);
    EXPECT_EQ(Sample(empty, 0, 10, 10), 50);
}
