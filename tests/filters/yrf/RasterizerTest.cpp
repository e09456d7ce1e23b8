// The outline rasteriser: outlines drawn into a GDI path (1/64 pixel), spans,
// widening, coverage for a 1/8-pixel phase and the blends into a texture.

#include "YrfTestSupport.h"

#include "filters/yrf/Rasterizer.h"

#include <vector>

namespace rasterizer_test {

// A path made by GDI drawing, in path units (1/64 pixel).
class PathDc {
public:
    PathDc() : m_dc(GetDC(nullptr)) {}
    ~PathDc() { ReleaseDC(nullptr, m_dc); }
    HDC dc() const { return m_dc; }

private:
    HDC m_dc;
};

// A square of `side` pixels at (x, y) pixels, clockwise on screen (or not).
void AddSquare(HDC dc, int x, int y, int side, bool clockwise = true) {
    POINT p[4] = {{x * 64, y * 64}, {(x + side) * 64, y * 64}, {(x + side) * 64, (y + side) * 64}, {x * 64, (y + side) * 64}};
    if (!clockwise) std::swap(p[1], p[3]);
    Polygon(dc, p, 4);
}

// A 32-bit texture in memory, bottom-up as the layer textures are.
struct TextureMemory {
    TextureMemory(int w, int h, uint32_t fill) : pixels(static_cast<size_t>(w) * h, fill) {
        desc.width = w;
        desc.height = h;
        desc.pitch = w * 4;
        desc.bitsPerPixel = 32;
        desc.bits = pixels.data();
    }
    // Pixel of image row r (from the top).
    uint32_t At(int x, int r) const { return pixels[static_cast<size_t>(desc.height - 1 - r) * desc.width + x]; }
    std::vector<uint32_t> pixels;
    STextureDesc desc;
};

class OutlineRasterizer : public ::testing::Test {
protected:
    void SetUp() override { yrftest::EnsureApp(); }
    PathDc path;
};

TEST_F(OutlineRasterizer, SquareCoversItsPixelsAndGetsARing) {
    Rasterizer r;
    ASSERT_TRUE(r.BeginCapture(path.dc()));
    AddSquare(path.dc(), 0, 0, 8);
    ASSERT_TRUE(r.EndCapture(path.dc()));
    ASSERT_TRUE(r.BuildSpans());
    // One span of 8 pixels (64 span units) on each of 64 sub-rows.
    ASSERT_EQ(r.BodySpans().size(), 64u);
    for (const Rasterizer::Span& s : r.BodySpans()) {
        EXPECT_EQ(Rasterizer::SpanX1(s), 0);
        EXPECT_EQ(Rasterizer::SpanX2(s), 64);
    }
    ASSERT_TRUE(r.RenderCoverage(0, 0, false, false));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(r.CoverageAt(x, y, 0), 64) << x << "," << y;
    EXPECT_EQ(r.CoverageAt(8, 0, 0), 0);
    EXPECT_EQ(r.CoverageAt(0, 8, 0), 0);

    // An outline of 2 pixels (16 span units): a ring of that width around the body.
    ASSERT_TRUE(r.WidenSpans(16));
    ASSERT_TRUE(r.RenderCoverage(0, 0, true, false));
    // The buffer now starts 2 pixels up and left of the square.
    EXPECT_EQ(r.CoverageAt(2, 2, 0), 64);
    EXPECT_EQ(r.CoverageAt(1, 1, 0), 0);
    for (int p : {0, 1}) {
        EXPECT_EQ(r.CoverageAt(p, 5, 1), 64) << p; // left of the square, in the ring
        EXPECT_EQ(r.CoverageAt(5, p, 1), 64) << p; // above it
    }
    EXPECT_EQ(r.CoverageAt(5, 5, 1), 64);  // the body is inside the border
    EXPECT_LT(r.CoverageAt(0, 0, 1), 64);  // the disc rounds the corner
    EXPECT_EQ(r.CoverageAt(12, 5, 1), 0);  // beyond 2 pixels
}

TEST_F(OutlineRasterizer, NonZeroWindingFillsOverlapsOnceAndKeepsHoles) {
    Rasterizer overlap;
    ASSERT_TRUE(overlap.BeginCapture(path.dc()));
    AddSquare(path.dc(), 0, 0, 6);
    AddSquare(path.dc(), 3, 3, 6);
    ASSERT_TRUE(overlap.EndCapture(path.dc()));
    ASSERT_TRUE(overlap.BuildSpans());
    ASSERT_TRUE(overlap.RenderCoverage(0, 0, false, false));
    EXPECT_EQ(overlap.CoverageAt(4, 4, 0), 64); // in both squares: still one coverage
    EXPECT_EQ(overlap.CoverageAt(1, 1, 0), 64);
    EXPECT_EQ(overlap.CoverageAt(7, 1, 0), 0);

    Rasterizer holed;
    ASSERT_TRUE(holed.BeginCapture(path.dc()));
    AddSquare(path.dc(), 0, 0, 9);
    AddSquare(path.dc(), 3, 3, 3, false); // the other way round: a hole
    ASSERT_TRUE(holed.EndCapture(path.dc()));
    ASSERT_TRUE(holed.BuildSpans());
    ASSERT_TRUE(holed.RenderCoverage(0, 0, false, false));
    EXPECT_EQ(holed.CoverageAt(4, 4, 0), 0);
    EXPECT_EQ(holed.CoverageAt(1, 4, 0), 64);
    EXPECT_EQ(holed.CoverageAt(7, 4, 0), 64);
}

TEST_F(OutlineRasterizer, EdgesThatCrossNoSubRowCentreAddNothing) {
    struct Case {
        const char* name;
        std::vector<POINT> points;
    } cases[] = {
        {"horizontal only", {{0, 0}, {512, 0}, {0, 0}}},
        {"thinner than a sub-row centre", {{0, 0}, {512, 0}, {512, 3}, {0, 3}}},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> types(c.points.size(), PT_LINETO);
        types[0] = PT_MOVETO;
        Rasterizer r;
        r.AdoptPath(types.data(), c.points.data(), static_cast<int>(c.points.size()));
        EXPECT_TRUE(r.BuildSpans()) << c.name;
        EXPECT_TRUE(r.BodySpans().empty()) << c.name;
    }
    Rasterizer empty;
    EXPECT_FALSE(empty.BuildSpans()); // nothing captured (a run of spaces)
}

TEST_F(OutlineRasterizer, AnEighthOfAPixelMovesTheCoverageNotTheSpans) {
    Rasterizer r;
    ASSERT_TRUE(r.BeginCapture(path.dc()));
    AddSquare(path.dc(), 0, 0, 8);
    ASSERT_TRUE(r.EndCapture(path.dc()));
    ASSERT_TRUE(r.BuildSpans());
    const std::vector<Rasterizer::Span> spans = r.BodySpans();
    ASSERT_TRUE(r.RenderCoverage(1, 0, false, false));
    EXPECT_EQ(r.BodySpans(), spans);
    EXPECT_EQ(r.CoverageAt(0, 3, 0), 56); // 7 of 8 columns on each sub-row
    EXPECT_EQ(r.CoverageAt(4, 3, 0), 64);
    EXPECT_EQ(r.CoverageAt(8, 3, 0), 8);
    ASSERT_TRUE(r.RenderCoverage(0, 3, false, false));
    EXPECT_EQ(r.CoverageAt(3, 0, 0), 40); // 5 of 8 sub-rows
    EXPECT_EQ(r.CoverageAt(3, 8, 0), 24);
}

TEST_F(OutlineRasterizer, RadiusZeroBorderIsTheBody) {
    Rasterizer r;
    ASSERT_TRUE(r.BeginCapture(path.dc()));
    AddSquare(path.dc(), 1, 1, 5);
    ASSERT_TRUE(r.EndCapture(path.dc()));
    ASSERT_TRUE(r.BuildSpans());
    ASSERT_TRUE(r.WidenSpans(-3)); // negative counts as 0
    EXPECT_EQ(r.WideSpans(), r.BodySpans());
    ASSERT_TRUE(r.RenderCoverage(3, 5, true, false));
    for (int y = 0; y < r.CoverageHeight(); ++y)
        for (int x = 0; x < r.CoverageWidth(); ++x) ASSERT_EQ(r.CoverageAt(x, y, 1), r.CoverageAt(x, y, 0));
}

TEST_F(OutlineRasterizer, BlendsAndTheirWeights) {
    Rasterizer r;
    ASSERT_TRUE(r.BeginCapture(path.dc()));
    AddSquare(path.dc(), 0, 0, 4);
    ASSERT_TRUE(r.EndCapture(path.dc()));
    ASSERT_TRUE(r.BuildSpans());
    ASSERT_TRUE(r.RenderCoverage(0, 0, false, false));
    const RECT clip{0, 0, 100, 100};

    // Opacity 0 changes nothing but reports the area.
    TextureMemory t1(16, 16, 0xFF000000u);
    const RECT touched = r.BlendInto(t1.desc, clip, 16, 8, 0x00FFFFFFu, true, false);
    EXPECT_EQ(touched.left, 2);
    EXPECT_EQ(touched.top, 1);
    for (uint32_t p : t1.pixels) ASSERT_EQ(p, 0xFF000000u);

    // The body pass blends twice: weight 128 of 255 over 0 gives 127, then 191.
    TextureMemory t2(16, 16, 0xFF000000u);
    r.BlendInto(t2.desc, clip, 0, 0, 0x80FFFFFFu, true, false);
    EXPECT_EQ(yrftest::Red(t2.At(1, 1)), 127);
    EXPECT_EQ(t2.At(1, 1) >> 24, 127u); // the remaining transparency
    TextureMemory t3(16, 16, 0xFF000000u);
    r.BlendBodyInto(t3.desc, clip, 0, 0, 0x80FFFFFFu);
    EXPECT_EQ(yrftest::Red(t3.At(1, 1)), 191);
    EXPECT_EQ(yrftest::Green(t3.At(2, 3)), 191);
    EXPECT_EQ(t3.At(5, 1), 0xFF000000u); // outside the square
    // Rows are written bottom-up: image row 0 is the texture's last row.
    EXPECT_EQ(t3.pixels[static_cast<size_t>(15) * 16 + 1], t3.At(1, 0));

    // Outside the clip or the target nothing is touched and the rectangle is empty.
    TextureMemory t4(16, 16, 0xFF000000u);
    const RECT far = r.BlendBodyInto(t4.desc, clip, 8 * 40, 0, 0xFFFFFFFFu);
    EXPECT_TRUE(IsRectEmpty(&far));
    const RECT clipped{0, 0, 2, 2};
    const RECT part = r.BlendBodyInto(t4.desc, clipped, 0, 0, 0xFFFFFFFFu);
    EXPECT_EQ(part.right, 2);
    EXPECT_EQ(t4.At(3, 3), 0xFF000000u);
}

// Blur softens only the border; where that leaves it below the body the ring
// (border without body) weighs nothing instead of an arbitrary amount.
TEST_F(OutlineRasterizer, RingWeighsNothingWhereBlurLeftTheBorderBelowTheBody) {
    Rasterizer r;
    ASSERT_TRUE(r.BeginCapture(path.dc()));
    AddSquare(path.dc(), 0, 0, 6);
    ASSERT_TRUE(r.EndCapture(path.dc()));
    ASSERT_TRUE(r.BuildSpans());
    ASSERT_TRUE(r.WidenSpans(0));
    ASSERT_TRUE(r.RenderCoverage(0, 0, true, true));
    bool below = false;
    for (int y = 0; y < r.CoverageHeight(); ++y)
        for (int x = 0; x < r.CoverageWidth(); ++x) below |= r.CoverageAt(x, y, 1) < r.CoverageAt(x, y, 0);
    ASSERT_TRUE(below);
    TextureMemory t(16, 16, 0xFF000000u);
    const RECT clip{0, 0, 16, 16};
    r.BlendInto(t.desc, clip, 0, 0, 0xFFFF0000u, false, true);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Only where the blurred border spills past the body may the ring show.
            const int ring = r.CoverageAt(x, y, 1) - r.CoverageAt(x, y, 0);
            if (ring <= 0) {
                EXPECT_EQ(t.At(x, y), 0xFF000000u) << x << "," << y;
            }
        }
    }
}

TEST_F(OutlineRasterizer, CurvesAreFlattenedAndBrokenPathsStop) {
    // A curve captured from GDI: the circle of an ellipse drawn by the layer.
    Rasterizer round;
    ASSERT_TRUE(round.BeginCapture(path.dc()));
    MoveToEx(path.dc(), 0, 256, nullptr);
    const POINT arc[] = {{0, 115}, {115, 0}, {256, 0}, {397, 0}, {512, 115}, {512, 256},
                         {512, 397}, {397, 512}, {256, 512}, {115, 512}, {0, 397}, {0, 256}};
    PolyBezierTo(path.dc(), arc, 12);
    ASSERT_TRUE(round.EndCapture(path.dc()));
    ASSERT_TRUE(round.BuildSpans());
    ASSERT_TRUE(round.RenderCoverage(0, 0, false, false));
    EXPECT_EQ(round.CoverageAt(4, 4, 0), 64); // the middle is full
    EXPECT_LT(round.CoverageAt(0, 0, 0), 32); // the corner mostly outside the circle

    // A curve without its three points, and a line with no start, end the conversion safely.
    const BYTE types[] = {PT_MOVETO, PT_LINETO, PT_LINETO, PT_BEZIERTO, PT_BEZIERTO};
    const POINT points[] = {{0, 0}, {512, 0}, {512, 512}, {0, 512}, {0, 0}};
    Rasterizer broken;
    broken.AdoptPath(types, points, 5);
    EXPECT_TRUE(broken.BuildSpans());
    EXPECT_FALSE(broken.BodySpans().empty()); // the lines before the break are kept
    const BYTE lineFirst[] = {PT_LINETO, PT_LINETO};
    Rasterizer noStart;
    noStart.AdoptPath(lineFirst, points, 2);
    EXPECT_TRUE(noStart.BuildSpans());
    EXPECT_TRUE(noStart.BodySpans().empty());

    // An outline larger than anything the layer can show is refused, not allocated.
    const POINT huge[] = {{0, 0}, {2000000000, 0}, {2000000000, 2000000000}};
    const BYTE hugeTypes[] = {PT_MOVETO, PT_LINETO, PT_LINETO};
    Rasterizer tooBig;
    tooBig.AdoptPath(hugeTypes, huge, 3);
    EXPECT_FALSE(tooBig.BuildSpans());
}

} // namespace rasterizer_test
