// Exact arithmetic of the chain's fixed stages on small planes.

#include "TestPictures.h"

#include "filters/yvf/Copy.h"
#include "filters/yvf/FilterStages.h"
#include "filters/yvf/Flip.h"
#include "filters/yvf/NoiseOffset.h"
#include "filters/yvf/PlaneOps.h"
#include "filters/yvf/ProcAmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace yvf;
using yvf::test::Sample;
using yvf::test::Yv12;

// Runs the fixed stages on planes of a few samples and compares them with integer arithmetic
// worked out by hand, so that a change in rounding, truncation or clamping shows as a wrong
// number. The usual path is to fill a Yv12 source, pass views of source and destination from Pic()
// to Process, and read the result back through At. Process returns true when it has written the
// destination; stages with nothing to do return false and leave it alone, which tests prove by
// filling it with a marker value first. Copy, ProcAmp, the offset and the noise stage take their
// settings through setters, which must be called before Process.
TEST(PlaneOps, RoundShiftEvenRoundsTiesToEvenForBothSigns) {
    // Ties go to the even neighbour: 4 / 8 = 0.5 gives 0, 12 / 8 = 1.5 gives 2, 20 / 8 = 2.5 gives
    // 2, and the negative values mirror this. 5 / 8 is past the tie and gives 1. A plain shift
    // would always round down, and adding a half first would turn 20 into 3.
    struct Case {
        int x, n, expected;
    } cases[] = {{4, 3, 0},   {12, 3, 2}, {5, 3, 1},   {20, 3, 2}, {-4, 3, 0},   {-12, 3, -2},
                 {-5, 3, -1}, {64, 7, 0}, {192, 7, 2}, {65, 7, 1}, {-20, 3, -2}, {100, 3, 12}};
    for (const Case& c : cases)
        EXPECT_EQ(RoundShiftEven(c.x, c.n), c.expected) << c.x << " >> " << c.n;
}

TEST(Deinterlacer, AlternatingRowsBecomeMidGreyExceptFirstAndLast) {
    Yv12 src(8, 8), dst(8, 8);
    for (int p = 0; p < 3; ++p)
        src.Fill(p, [](int, int y) { return y % 2 ? 255 : 0; });
    Deinterlacer stage(8, 8, false);
    Picture in = src.Pic(), out = dst.Pic();
    ASSERT_TRUE(stage.Process(in, out, 0));
    for (int p = 0; p < 3; ++p) {
        // Chroma is filtered as well, over its own height of 4 rows.
        int h = src.PlaneH(p);
        for (int x = 0; x < src.PlaneW(p); ++x) {
            // The first and last rows lack a neighbour on one side and are copied. In between, an
            // odd row gives (2 * 255 + 0 + 0) / 4 and an even one (0 + 255 + 255) / 4, both 127.5
            // cut to 127.
            EXPECT_EQ(dst.At(p, x, 0), 0);
            EXPECT_EQ(dst.At(p, x, h - 1), src.At(p, x, h - 1));
            for (int y = 1; y < h - 1; ++y)
                EXPECT_EQ(dst.At(p, x, y), 127) << p << " " << x << "," << y;
        }
    }
}

TEST(Deinterlacer, WeightsCentreTwiceTheNeighboursAndTruncates) {
    Yv12 src(4, 4), dst(4, 4);
    // The rows are 10, 21, 30, 30, chosen so that both results have a fraction: 20.5 and 27.75.
    // Rounding to nearest would give 28 for the second, truncation gives 27.
    src.Fill(0, [](int, int y) { return y == 0 ? 10 : (y == 1 ? 21 : 30); });
    Deinterlacer stage(4, 4, false);
    Picture in = src.Pic(), out = dst.Pic();
    stage.Process(in, out, 0);
    EXPECT_EQ(dst.At(0, 0, 1), (2 * 21 + 10 + 30) / 4); // 82 / 4 = 20
    EXPECT_EQ(dst.At(0, 0, 2), (2 * 30 + 21 + 30) / 4); // 111 / 4 = 27
}

namespace {
// A 5 x 5 luma plane of 100 with one sample of v in the middle.
Yv12 Spot(int v) {
    // The plane is really 6 x 6, since chroma needs even sizes. The spot at (2, 2) keeps its whole
    // 3 x 3 neighbourhood off the outer ring, which the filters don't touch.
    Yv12 p(6, 6);
    p.Fill(0, [v](int x, int y) { return x == 2 && y == 2 ? v : 100; });
    p.Fill(1, [](int x, int y) { return 40 + x + y; });
    return p;
}
} // namespace

TEST(Blur, MeansTheNeighbourhoodWithTheFixedPointFactor) {
    Yv12 src = Spot(190), dst(6, 6);
    // The 7 appears nowhere in the source, so the ring and the chroma checked below must have been
    // copied and not just left alone.
    dst.FillAll(7, 7, 7);
    Blur stage(6, 6, false);
    Picture in = src.Pic(), out = dst.Pic();
    ASSERT_TRUE(stage.Process(in, out, 0));
    // 455 / 4096 stands for one ninth and the 5 rounds the sum: 995 * 455 = 452725, and shifted by
    // 12 that is 110, the true mean of 990 / 9.
    EXPECT_EQ(dst.At(0, 2, 2), ((8 * 100 + 190 + 5) * 455) >> 12); // 995 x 455 / 4096 = 110
    EXPECT_EQ(dst.At(0, 3, 3), ((8 * 100 + 190 + 5) * 455) >> 12);
    EXPECT_EQ(dst.At(0, 4, 4), ((900 + 5) * 455) >> 12); // 100 stays 100
    // The outer ring is not filtered; chroma passes unchanged.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(dst.At(0, i, 0), src.At(0, i, 0));
        EXPECT_EQ(dst.At(0, 0, i), src.At(0, 0, i));
        EXPECT_EQ(dst.At(0, 5, i), src.At(0, 5, i));
    }
    EXPECT_EQ(dst.data[1][0], src.data[1][0]);
    EXPECT_EQ(dst.At(1, 2, 1), src.At(1, 2, 1));
}

TEST(Sharpen, SubtractsNeighboursRoundsTiesToEvenAndClamps) {
    // A result is (16 * centre - sum of the 8 neighbours) / 8. A flat 100 gives (1600 - 800) / 8 =
    // 100, so only differences are amplified. For a centre of 250 the value is (4000 - 800) / 8 =
    // 400, which has to be clamped before it is stored as a byte.
    struct Case {
        int centre, expectCentre, expectNeighbour;
    } cases[] = {
        {140, 180, 95},  // (2240 - 800) / 8; (1600 - 840) / 8
        {104, 108, 100}, // (1664 - 800) / 8 = 108; (1600 - 804) / 8 = 99.5 -> 100
        {112, 124, 98},  // neighbour (1600 - 812) / 8 = 98.5 -> 98
        {250, 255, 81},  // clamped at 255; (1600 - 950) / 8 = 81.25
    };
    for (const Case& c : cases) {
        Yv12 src = Spot(c.centre), dst(6, 6);
        Sharpen stage(6, 6, false);
        Picture in = src.Pic(), out = dst.Pic();
        stage.Process(in, out, 0);
        EXPECT_EQ(dst.At(0, 2, 2), c.expectCentre) << c.centre;
        EXPECT_EQ(dst.At(0, 1, 2), c.expectNeighbour) << c.centre;
        // Column 0 belongs to the outer ring, which is copied unfiltered.
        EXPECT_EQ(dst.At(0, 0, 2), 100);
    }
}

TEST(FilterStages, FlatPictureIsUnchanged) {
    Yv12 src(16, 8), dst(16, 8);
    // The weights of each kernel sum to one, so a flat picture must come out as it went in, even
    // through the fixed-point factor of the blur: (9 * 77 + 5) * 455 >> 12 = 77.
    src.FillAll(77, 90, 150);
    Deinterlacer d(16, 8, false);
    Blur b(16, 8, false);
    Sharpen s(16, 8, false);
    for (VideoProcessor* stage : std::initializer_list<VideoProcessor*>{&d, &b, &s}) {
        // Cleared before each stage, so the output of the previous one can't pass for the result
        // of the next.
        dst.FillAll(0, 0, 0);
        Picture in = src.Pic(), out = dst.Pic();
        stage->Process(in, out, 0);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(dst.data[p][size_t(dst.steps[p]) + 1], src.data[p][0]);
    }
}

TEST(Flip, AxesAndInvalidFlags) {
    Yv12 src(4, 2);
    // The value tells where a sample came from: 13 is column 3 of row 1.
    src.Fill(0, [](int x, int y) { return 10 * y + x; });
    struct Case {
        bool mirror, flip;
        int expect00, expect30;
    } cases[] = {{true, false, 3, 0}, {false, true, 10, 13}, {true, true, 13, 10}};
    for (const Case& c : cases) {
        Yv12 dst(4, 2);
        Flip f(4, 2, c.mirror, c.flip, 7, false);
        Picture in = src.Pic(), out = dst.Pic();
        EXPECT_TRUE(f.Process(in, out, 0));
        EXPECT_EQ(dst.At(0, 0, 0), c.expect00);
        EXPECT_EQ(dst.At(0, 3, 0), c.expect30);
    }
    // Without mirror or flip there is no axis to turn about, and the constructor throws an int.
    EXPECT_THROW(Flip(4, 2, false, false, 7, false), int);
}

TEST(Flip, InPlaceTurnsUpsideDownAndMatchesHalfTurn) {
    Yv12 a(6, 4), b(6, 4), c(6, 4);
    a.Fill(0, [](int x, int y) { return 10 * y + x; });
    a.Fill(1, [](int x, int y) { return 50 + 10 * y + x; });
    // Keeps the unflipped picture for the second half of the test, because the next call
    // overwrites a.
    b = a;
    Flip flip(6, 4, false, true, 13, false);
    Picture pa = a.Pic();
    // Source and destination are the same picture, so rows have to be exchanged in pairs; a plain
    // copy from top to bottom would read rows it had already replaced.
    flip.Process(pa, pa, 0);
    EXPECT_EQ(a.At(0, 2, 0), 32);
    EXPECT_EQ(a.At(0, 2, 3), 2);
    // Chroma is 3 x 2 here, so its row 0 now holds old row 1: 50 + 10 + 1 = 61.
    EXPECT_EQ(a.At(1, 1, 0), 61);

    Flip both(6, 4, true, true, 7, false);
    Rotate half(6, 4, 180, false);
    Yv12 d(6, 4);
    Picture pb = b.Pic(), pc = c.Pic(), pd = d.Pic();
    // Mirroring both axes and turning by 180 degrees are the same mapping, so the two independent
    // stages must agree.
    both.Process(pb, pc, 0);
    half.Process(pb, pd, 0);
    EXPECT_EQ(c.data[0], d.data[0]);
    EXPECT_EQ(c.data[1], d.data[1]);
}

TEST(Rotate, QuarterTurnsPlaceTheRightCorners) {
    Yv12 src(4, 2);
    src.Fill(0, [](int x, int y) { return 10 * y + x + 1; }); // 1 2 3 4 / 11 12 13 14
    Yv12 dst90(2, 4, 0), dst270(2, 4, 0);
    dst90.data[0].assign(dst90.data[0].size(), 0);
    Rotate r90(4, 2, 90, false), r270(4, 2, 270, false);
    Picture in = src.Pic(), o90 = dst90.Pic(), o270 = dst270.Pic();
    r90.Process(in, o90, 0);
    r270.Process(in, o270, 0);
    // 90, a quarter turn clockwise: the source's left edge becomes the top,
    // bottom-left sample first.
    EXPECT_EQ(dst90.At(0, 0, 0), 11);
    // For 90 degrees, output (x, y) comes from source (y, 1 - x): (1, 0) reads (0, 0) = 1, and (0,
    // 3) reads (3, 1) = 14.
    EXPECT_EQ(dst90.At(0, 1, 0), 1);
    EXPECT_EQ(dst90.At(0, 0, 3), 14);
    // 270: the source's right edge becomes the top edge.
    EXPECT_EQ(dst270.At(0, 0, 0), 4);
    // For 270 degrees, output (x, y) comes from source (3 - y, x): (1, 0) reads (3, 1) = 14, and
    // (0, 3) reads (0, 0) = 1.
    EXPECT_EQ(dst270.At(0, 1, 0), 14);
    EXPECT_EQ(dst270.At(0, 0, 3), 1);
    EXPECT_EQ(src.At(0, 0, 0), 1) << "the source is left as it was";
    EXPECT_THROW(Rotate(4, 2, 45, false), int);
}

TEST(Rotate, NonSquareQuarterTurnWritesOnlyInsideItsArea) {
    Yv12 src(8, 4);
    src.Fill(0, [](int x, int y) { return x + y; });
    Yv12 dst(8, 8);
    // Turning 8 x 4 gives 4 x 8, so columns 4 to 7 of this wider destination must keep the marker.
    // A stage that used the source width for its output rows would overwrite them.
    dst.FillAll(222, 222, 222);
    Rotate r(8, 4, 90, false);
    Picture in = src.Pic(), out = dst.Pic();
    r.Process(in, out, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x)
            EXPECT_EQ(dst.At(0, x, y), 222);
}

TEST(Copy, DeclinesWithoutGeometryOrWithTheIdentity) {
    Yv12 src(16, 8), dst(16, 8);
    Copy fresh(16, 8, false);
    Picture in = src.Pic(), out = dst.Pic();
    // No geometry has been set yet, so there is nothing to copy and the stage declines.
    EXPECT_FALSE(fresh.Process(in, out, 0));
    // The whole picture copied onto itself leaves no area for the fill colour, so the stage
    // declines here too.
    fresh.SetGeometry(0, 0, 0, 0, 16, 8, 0x101010);
    dst.FillAll(5, 5, 5);
    EXPECT_FALSE(fresh.Process(in, out, 0));
    EXPECT_EQ(dst.At(0, 0, 0), 5) << "the colour is not applied";
}

TEST(Copy, EvenGeometryFillColourAndPlacement) {
    Copy c(200, 120, false);
    // Positions and sizes are rounded down to even, so that they fall on whole chroma samples. The
    // colour holds Y in its lowest byte, then Cb, then Cr: 0x10 = 16, 0x7F = 127, 0x80 = 128.
    c.SetGeometry(101, 51, 3, 11, 31, 21, 0x00807F10);
    EXPECT_EQ(c.srcX, 100);
    EXPECT_EQ(c.srcY, 50);
    EXPECT_EQ(c.dstX, 2);
    EXPECT_EQ(c.dstY, 10);
    EXPECT_EQ(c.copyWidth, 30);
    EXPECT_EQ(c.copyHeight, 20);
    Yv12 src(200, 120), dst(200, 120);
    src.Fill(0, [](int x, int y) { return (x + 2 * y) & 255; });
    src.Fill(1, [](int x, int y) { return (3 * x + y) & 255; });
    Picture in = src.Pic(), out = dst.Pic();
    ASSERT_TRUE(c.Process(in, out, 0));
    EXPECT_EQ(dst.At(0, 0, 0), 16);
    EXPECT_EQ(dst.At(1, 0, 0), 127);
    EXPECT_EQ(dst.At(2, 99, 59), 128);
    EXPECT_EQ(dst.At(0, 2, 10), src.At(0, 100, 50));
    // The last copied sample: 2 + 30 - 1 = 31 and 10 + 20 - 1 = 29, read from (100 + 29, 50 + 19).
    // The next column is fill colour again.
    EXPECT_EQ(dst.At(0, 31, 29), src.At(0, 129, 69));
    EXPECT_EQ(dst.At(0, 32, 29), 16);
    // Chroma uses halved positions: luma (2, 10) is chroma (1, 5), and source (100, 50) is (50,
    // 25).
    EXPECT_EQ(dst.At(1, 1, 5), src.At(1, 50, 25));
}

TEST(Copy, BarsAboveAndBelowKeepTheColour) {
    Copy c(640, 600, false);
    c.SetGeometry(0, 0, 0, 60, 640, 480, 0x808010);
    Yv12 src(640, 600), dst(640, 600);
    src.FillAll(200, 100, 100);
    Picture in = src.Pic(), out = dst.Pic();
    c.Process(in, out, 0);
    // The copy covers rows 60 to 60 + 480 - 1 = 539, so these are the outermost and innermost rows
    // of both bars.
    for (int y : {0, 59, 540, 599})
        EXPECT_EQ(dst.At(0, 10, y), 16) << y;
    for (int y : {60, 539})
        EXPECT_EQ(dst.At(0, 10, y), 200) << y;
}

TEST(Copy, GeometryOutsideEitherPictureIsClipped) {
    // Sanitizer builds catch any read or write past the planes.
    Copy c(64, 32, false);
    Yv12 src(64, 32, 0), dst(64, 32, 0);
    src.FillAll(90, 91, 92);
    struct Geometry {
        // In turn: a source reaching past the right and bottom edges, a destination doing so, a
        // negative source position, a negative destination position, and a size far larger than
        // what is left in either picture.
        int sx, sy, dx, dy, w, h;
    } cases[] = {{40, 20, 0, 0, 64, 32},
                 {0, 0, 40, 20, 64, 32},
                 {-10, -4, 0, 0, 64, 32},
                 {0, 0, -20, -8, 64, 32},
                 {60, 30, 60, 30, 1000, 1000}};
    for (const Geometry& g : cases) {
        c.SetGeometry(g.sx, g.sy, g.dx, g.dy, g.w, g.h, 0x808000);
        Picture in = src.Pic(), out = dst.Pic();
        EXPECT_TRUE(c.Process(in, out, 0));
    }
    c.SetGeometry(40, 20, 0, 0, 64, 32, 0x808000);
    Picture in = src.Pic(), out = dst.Pic();
    c.Process(in, out, 0);
    // From (40, 20) only 24 columns and 12 rows of the 64 x 32 source remain, so (23, 11) is the
    // last copied sample and its neighbours to the right and below show the fill colour, luma 0.
    EXPECT_EQ(dst.At(0, 23, 11), 90);
    EXPECT_EQ(dst.At(0, 24, 11), 0);
    EXPECT_EQ(dst.At(0, 23, 12), 0);
}

TEST(ProcAmp, SetValueMapsLevelsOntoTheRanges) {
    ProcAmp amp(8, 8, false);
    // Levels run from -100 to 100. Brightness (0) is scaled by 1.27, so 50 gives 63.5; contrast
    // (1) has 1 as its neutral factor and 2 at the top; saturation (2) reaches 0 at the bottom;
    // hue (3) is in degrees, 1.8 per level.
    struct Case {
        int index, level;
        float expected;
    } cases[] = {{0, -100, -127.0f}, {0, 100, 127.0f}, {0, 0, 0.0f},     {0, 50, 63.5f},  {1, 100, 2.0f},
                 {1, 0, 1.0f},       {2, -100, 0.0f},  {3, 100, 180.0f}, {3, -40, -72.0f}};
    for (const Case& c : cases) {
        EXPECT_TRUE(amp.SetValue(c.index, c.level));
        EXPECT_FLOAT_EQ(amp.Value(c.index), c.expected) << c.index << " " << c.level;
    }
    EXPECT_FALSE(amp.SetValue(0, 101));
    // 101 is out of range and refused, so index 0 keeps the 63.5 of its last accepted case.
    // Reordering the cases would change this number.
    EXPECT_FLOAT_EQ(amp.Value(0), 63.5f);
}

TEST(ProcAmp, NeutralDeclinesAndWritesNothing) {
    ProcAmp amp(8, 8, false);
    Yv12 src(8, 8), dst(8, 8);
    dst.FillAll(9, 9, 9);
    Picture in = src.Pic(), out = dst.Pic();
    // A new ProcAmp starts with neutral settings, so no level needs to be set for it to decline.
    EXPECT_FALSE(amp.Process(in, out, 0));
    EXPECT_EQ(dst.At(0, 3, 3), 9);
}

TEST(ProcAmp, LumaAndChromaArithmetic) {
    struct Case {
        const char* name;
        // In index order: brightness, contrast, saturation, hue. A chain value of 75% becomes 2 *
        // 75 - 100 = 50.
        int levels[4]; // chain percentages mapped to 2p - 100
        int y, u, v;   // input sample
        int ey, eu, ev;
    } cases[] = {
        // contrast 100%: k = 255, Y' = round(Y x 255 / 128), clamped.
        {"contrast max", {0, 100, 0, 0}, 100, 100, 160, 199, 100, 160},
        {"contrast max clamps", {0, 100, 0, 0}, 200, 128, 128, 255, 128, 128},
        // brightness 0% -> -127; 75% -> 63.5 applied as +63.
        {"brightness min", {-100, 0, 0, 0}, 100, 90, 90, 0, 90, 90},
        {"brightness 75%", {50, 0, 0, 0}, 100, 90, 90, 163, 90, 90},
        // hue 180 degrees: c = -128, s = 0, chroma mirrored around 128.
        {"hue half turn", {0, 0, 0, 100}, 50, 100, 170, 50, 156, 86},
        // saturation 0 turns chroma to 128 whatever the contrast.
        {"saturation zero", {0, 60, -100, 0}, 50, 30, 220, 80, 128, 128},
        // contrast alone leaves chroma unscaled.
        {"contrast only", {0, -50, 0, 0}, 100, 30, 220, 50, 30, 220},
        // saturation 2x: U' = 128 + round(round((U-128) x 128/128) x 256/128).
        {"saturation max", {0, 0, 100, 0}, 100, 100, 140, 100, 72, 152},
    };
    for (const Case& c : cases) {
        // A fresh stage per case, since levels stay set until they are changed.
        ProcAmp amp(4, 4, false);
        for (int i = 0; i < 4; ++i)
            amp.SetValue(i, c.levels[i]);
        Yv12 src(4, 4), dst(4, 4);
        src.FillAll(uint8_t(c.y), uint8_t(c.u), uint8_t(c.v));
        Picture in = src.Pic(), out = dst.Pic();
        ASSERT_TRUE(amp.Process(in, out, 0)) << c.name;
        EXPECT_EQ(dst.At(0, 1, 1), c.ey) << c.name;
        EXPECT_EQ(dst.At(1, 1, 1), c.eu) << c.name;
        EXPECT_EQ(dst.At(2, 1, 1), c.ev) << c.name;
    }
}

TEST(ProcAmp, HueQuarterTurnRotatesTheChromaVector) {
    ProcAmp amp(4, 4, false);
    amp.SetValue(3, 50); // 90 degrees
    Yv12 src(4, 4), dst(4, 4);
    // Only Cb is away from the neutral 128, so whatever appears in Cr has come from the rotation
    // alone.
    src.FillAll(100, 128 + 40, 128);
    Picture in = src.Pic(), out = dst.Pic();
    amp.Process(in, out, 0);
    // c = trunc(cos x 128) = 0 (cos of the float angle is just below 0), s = 128.
    // U' = 128 + round(40 x 0 / 128) + round(0 x s / 128) = 128; V' = 128 + 0 - round(40 x s / 128) = 88.
    EXPECT_EQ(dst.At(1, 0, 0), 128);
    EXPECT_EQ(dst.At(2, 0, 0), 88);
}

TEST(Offset, ShiftsEachPlaneAndPadsBlack) {
    YVimgFilterOffset off(8, 8, false);
    Yv12 src(8, 8), dst(8, 8);
    // Luma starts at 1 so that no real sample can be taken for the black padding of 0.
    src.Fill(0, [](int x, int y) { return 1 + x + 10 * y; });
    src.Fill(1, [](int x, int y) { return 50 + x + 10 * y; });
    Picture in = src.Pic(), out = dst.Pic();
    EXPECT_FALSE(off.Process(in, out, 0)) << "all offsets 0: the stage declines";
    off.SetOffset(0, 2, 1); // right 2, up 1
    // Negative values move left and down, counted in chroma samples: (0, 2) now shows source (1,
    // 0), and rows 0 and 1 are vacated and become the neutral 128.
    off.SetOffset(1, -1, -2);
    ASSERT_TRUE(off.Process(in, out, 0));
    EXPECT_EQ(dst.At(0, 0, 0), 0);
    EXPECT_EQ(dst.At(0, 2, 0), src.At(0, 0, 1));
    // Output (x, y) reads source (x - 2, y + 1), so row 7 would need a row 8 that doesn't exist
    // and is padded instead.
    EXPECT_EQ(dst.At(0, 7, 6), src.At(0, 5, 7));
    EXPECT_EQ(dst.At(0, 4, 7), 0);
    EXPECT_EQ(dst.At(1, 0, 2), src.At(1, 1, 0));
    EXPECT_EQ(dst.At(1, 3, 1), 128);
    EXPECT_EQ(dst.At(1, 0, 0), 128);
    // This plane has no offset, but once the stage runs it still has to be copied to the
    // destination.
    EXPECT_EQ(dst.At(2, 2, 2), src.At(2, 2, 2));
}

TEST(Offset, WholePlaneMovedOutBecomesNeutral) {
    YVimgFilterOffset off(32, 32, false);
    // The shift equals the full height of the plane, the limit at which no source row is left to
    // copy.
    off.SetOffset(1, 0, 32 / 2); // OffsetU_Y = 32 halved on a 16-row Cb plane
    Yv12 src(32, 32), dst(32, 32);
    src.FillAll(60, 10, 20);
    Picture in = src.Pic(), out = dst.Pic();
    off.Process(in, out, 0);
    for (uint8_t b : dst.data[1])
        EXPECT_EQ(b, 128);
    EXPECT_EQ(dst.At(0, 5, 5), 60);
}

TEST(Noise, TablesFollowThePatternAndRepeat) {
    YVimgFilterNoise noise(16, 8, false, 1234);
    noise.SetStrength(0, 127);
    auto table = noise.LumaTable();
    ASSERT_TRUE(table);
    EXPECT_EQ(noise.LumaAmplitude(), 254);
    // The table holds one entry per luma sample and then the same entries again. A run of w x h
    // entries from any start below half therefore stays inside the table, without a wrap check for
    // each sample.
    ASSERT_EQ(table->half, 16u * 8u);
    std::set<int> bases;
    for (size_t k = 0; k < table->half; ++k) {
        int v = table->data[k];
        EXPECT_EQ(v, table->data[k + table->half]);
        // pattern base -42, 0 or 42 plus a random part of -127..126.
        EXPECT_GE(v, -42 - 127);
        EXPECT_LE(v, 42 + 126);
    }
    // Only the luma strength has been set so far, and chroma gets no table until it has a strength
    // of its own.
    EXPECT_EQ(noise.ChromaTable(0), nullptr);
    noise.SetStrength(1, 20);
    auto cb = noise.ChromaTable(0);
    ASSERT_TRUE(cb);
    EXPECT_EQ(cb->half, 8u * 4u);
    for (size_t k = 0; k < cb->half; ++k) {
        // A strength of 20 allows a random part of 10 either way on top of the pattern base of up
        // to 42.
        EXPECT_GE(cb->data[k], -42 - 10);
        EXPECT_LE(cb->data[k], 42 + 10);
    }
}

TEST(Noise, MidGreyLumaIsKeptAndChromaIsLeftWithoutChromaNoise) {
    YVimgFilterNoise noise(16, 8, false, 99);
    noise.SetStrength(0, 20);
    noise.SetStrength(1, 0);
    Yv12 src(16, 8), dst(16, 8);
    // Luma noise is scaled by the distance from 128, so the left half must stay exact whatever the
    // table holds, while 200 moves by (n * 72) >> 8.
    src.Fill(0, [](int x, int) { return x < 8 ? 128 : 200; });
    src.Fill(1, [](int x, int y) { return 30 + x + y; });
    src.Fill(2, [](int x, int y) { return 90 - x; });
    Picture in = src.Pic(), out = dst.Pic();
    ASSERT_TRUE(noise.Process(in, out, 0));
    // Collected over the whole plane, because a single sample can meet a table entry too small to
    // change it.
    bool changed = false;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            if (x < 8) {
                EXPECT_EQ(dst.At(0, x, y), 128);
            }
            changed = changed || dst.At(0, x, y) != src.At(0, x, y);
        }
    EXPECT_TRUE(changed);
    // With a chroma strength of 0 both chroma planes must be passed on exactly.
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(dst.At(p, x, y), src.At(p, x, y));
}

TEST(Noise, SamplesFollowTheTableFromOneStart) {
    YVimgFilterNoise noise(8, 4, false, 7);
    noise.SetStrength(0, 60);
    noise.SetStrength(1, 60);
    Yv12 src(8, 4), dst(8, 4);
    src.Fill(0, [](int x, int y) { return 20 + 25 * ((x + y) % 9); });
    src.FillAll(0, 200, 128);
    // FillAll has just overwritten luma as well, so the pattern must be written again after it.
    // Its values run from 20 to 220, on both sides of 128.
    src.Fill(0, [](int x, int y) { return 20 + 25 * ((x + y) % 9); });
    Picture in = src.Pic(), out = dst.Pic();
    noise.Process(in, out, 0);
    auto table = noise.LumaTable();
    // Find the start that explains the whole plane: one run of w x h entries.
    int matches = 0;
    // The start Process picked isn't visible, so every possible one is tried. The largest index is
    // 31 + 31 = 62, inside the doubled table of 64 entries.
    for (size_t s = 0; s < table->half; ++s) {
        bool ok = true;
        for (int y = 0; y < 4 && ok; ++y)
            for (int x = 0; x < 8 && ok; ++x) {
                int in = src.At(0, x, y), n = table->data[s + size_t(y) * 8 + x];
                // For a sample of 220 and n = 50 this is 50 * 92 = 4600, shifted to 17, giving
                // 237. The shift rounds down, so n = -50 gives -18 and 202, not 203.
                int expect = std::clamp(in + ((n * (in - 128)) >> 8), 0, 255);
                ok = dst.At(0, x, y) == expect;
            }
        matches += ok;
    }
    // At least one, not exactly one, since another start may happen to explain the same plane.
    EXPECT_GE(matches, 1);
    auto cb = noise.ChromaTable(0);
    int cbMatches = 0;
    for (size_t s = 0; s < cb->half; ++s) {
        bool ok = true;
        for (int y = 0; y < 2 && ok; ++y)
            for (int x = 0; x < 4 && ok; ++x) {
                int n = cb->data[s + size_t(y) * 4 + x];
                // Chroma noise is scaled by the sample itself and not by its distance from 128: n
                // = 42 gives 8400 >> 8 = 32 and a result of 232. Large entries reach the clamp,
                // since 200 + (72 * 200 >> 8) is 256.
                ok = dst.At(1, x, y) == std::clamp(200 + ((n * 200) >> 8), 0, 255);
            }
        cbMatches += ok;
    }
    EXPECT_GE(cbMatches, 1);
}
