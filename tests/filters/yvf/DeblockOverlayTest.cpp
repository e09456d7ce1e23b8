// The deblocking filter and the overlay blend.

#include "TestPictures.h"

#include "filters/yvf/ImageOverlay.h"
#include "filters/yvf/YVimgFilterPostproc.h"

#include <gtest/gtest.h>

using namespace yvf;
using yvf::test::Yv12;

namespace {

// Runs the deblocking stage in place on a copy and returns it.
Yv12 Deblock(const Yv12& src, int quant) {
    Yv12 pic = src;
    YVimgFilterPostproc stage(pic.w, pic.h, false);
    stage.SetQuant(quant);
    Picture p = pic.Pic();
    EXPECT_TRUE(stage.Process(p, p, 0));
    EXPECT_EQ(stage.Mode(), 0x33);
    return pic;
}

} // namespace

TEST(Deblock, FlatPictureIsUnchanged) {
    Yv12 src(64, 32);
    src.FillAll(90, 100, 110);
    Yv12 out = Deblock(src, 10);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(out.data[p], src.data[p]);
}

TEST(Deblock, SmallStepAtABlockEdgeIsSmoothedOnlyWithALargeQuantiser) {
    // Columns 0..7 at 100, 8.. at 108: a vertical edge at x = 8 in flat surroundings.
    Yv12 src(32, 16);
    src.Fill(0, [](int x, int) { return x < 8 ? 100 : 108; });
    Yv12 smooth = Deblock(src, 10);
    // The 9-tap low-pass over v1..v8 = 100 x 4, 108 x 4 (p0 = v0, p9 = v9):
    // v4 (x = 7) = (100 + 100 + 200 + 200 + 400 + 216 + 216 + 108 + 108 + 8) >> 4 = 103.
    EXPECT_EQ(smooth.At(0, 7, 0), 103);
    // v5 (x = 8) = (100 + 100 + 200 + 200 + 432 + 216 + 216 + 108 + 108 + 8) >> 4 = 105.
    EXPECT_EQ(smooth.At(0, 8, 0), 105);
    EXPECT_EQ(smooth.At(0, 3, 0), 100); // v0 is not rewritten
    Yv12 sharp = Deblock(src, 3);       // 8 is not below 2 x 3
    EXPECT_EQ(sharp.data[0], src.data[0]);
}

TEST(Deblock, DefaultModeMovesEdgeSamplesTowardsEachOther) {
    // Row 0 steps from 60 to 40 at the edge x = 8; the strip's other rows are busy,
    // so the strip is not flat and the default mode applies:
    // q = 10, a0 = 2 x 20 - 5 x 20 = -60, a1 = a2 = 0, e = 60, d = (300 + 32) >> 6 = 5, t = 5.
    Yv12 src(32, 16);
    src.Fill(0, [](int x, int y) { return y == 0 ? (x < 8 ? 60 : 40) : ((x + y) % 2 ? 200 : 20); });
    Yv12 out = Deblock(src, 10);
    EXPECT_EQ(out.At(0, 7, 0), 55);
    EXPECT_EQ(out.At(0, 8, 0), 45);
    EXPECT_EQ(out.At(0, 6, 0), 60);
    EXPECT_EQ(out.At(0, 9, 0), 40);
    // With QP 7, |a0| = 60 is not below 8 x QP = 56: untouched.
    EXPECT_EQ(Deblock(src, 7).At(0, 7, 0), 60);
}

TEST(Deblock, HorizontalEdgesStartBetweenRowsSevenAndEight) {
    // A horizontal step between rows 7 and 8 (and 15 and 16) of a 32 x 24 picture.
    Yv12 src(32, 24);
    src.Fill(0, [](int, int y) { return y < 8 ? 100 : (y < 16 ? 106 : 112); });
    Yv12 out = Deblock(src, 10);
    EXPECT_NE(out.At(0, 4, 7), 100);
    EXPECT_NE(out.At(0, 4, 8), 106);
    EXPECT_NE(out.At(0, 4, 15), 106) << "edge 16 is filtered since 16 + 4 < 24";
    EXPECT_EQ(out.At(0, 4, 2), 100);
    // With height 16, the edge at row 16 does not exist and the edge at 8 needs row 12.
    Yv12 small(32, 16);
    small.Fill(0, [](int, int y) { return y < 8 ? 100 : 106; });
    Yv12 out2 = Deblock(small, 10);
    EXPECT_NE(out2.At(0, 4, 8), 106);
}

TEST(Deblock, LargePicturesAreFilteredWithoutReadingOutsideTheirPlanes) {
    Yv12 src(4128, 16, 0);
    src.Fill(0, [](int x, int) { return (x / 8) % 2 ? 110 : 100; });
    Yv12 out = Deblock(src, 10);
    EXPECT_NE(out.At(0, 4127 - 8, 0), 0);
}

namespace {
OverlayItem Item(int x, int y, int w, int h, uint8_t value, uint8_t weight, int64_t start = 0,
                 int64_t end = INT64_MAX) {
    OverlayItem it;
    it.x = x, it.y = y, it.width = w, it.height = h;
    it.start = start, it.end = end;
    for (int p = 0; p < 3; ++p) {
        size_t n = p ? size_t(w / 2) * (h / 2) : size_t(w) * h;
        it.planes.emplace_back(n, value);
        it.weights.emplace_back(n, weight);
    }
    return it;
}
} // namespace

TEST(ImageOverlay, BlendKeepsWeightedPictureAndAddsTheOverlay) {
    struct Case {
        uint8_t pic, value, weight;
        int expected;
    } cases[] = {
        {200, 0, 255, 199},   // 200 x 255 / 256 = 199.2: darkened by 1/256
        {128, 0, 255, 128},   // 127.5: a tie rounds to the even 128 (cutting off would give 127)
        {10, 0, 64, 2},       // 2.5: a tie rounds to the even 2 (rounding half up would give 3)
        {14, 0, 64, 4},       // 3.5: to the even 4
        {77, 90, 0, 90},      // weight 0 replaces
        {200, 100, 128, 200}, // 100 + 100
        {250, 200, 200, 255}, // saturates
    };
    for (const Case& c : cases) {
        ImageOverlay stage(8, 8, 11, nullptr, false);
        stage.SetItem(1, Item(0, 0, 8, 8, c.value, c.weight));
        Yv12 pic(8, 8);
        pic.FillAll(c.pic, c.pic, c.pic);
        Picture p = pic.Pic();
        ASSERT_TRUE(stage.Process(p, p, 0));
        EXPECT_EQ(pic.At(0, 3, 3), c.expected) << int(c.pic) << " " << int(c.weight);
        EXPECT_EQ(pic.At(1, 2, 2), c.expected);
    }
}

TEST(ImageOverlay, TimesOrderAndPrune) {
    ImageOverlay stage(8, 8, 10, nullptr, false);
    Yv12 pic(8, 8);
    Picture p = pic.Pic();
    EXPECT_FALSE(stage.Process(p, p, 0)) << "empty map declines";
    stage.SetItem(5, Item(0, 0, 8, 8, 40, 0, 1000, 2000));
    stage.SetItem(9, Item(4, 4, 4, 4, 70, 0, 0, 5000));
    EXPECT_TRUE(stage.Process(p, p, 500));
    EXPECT_EQ(pic.At(0, 0, 0), 0) << "the item of key 5 has not started";
    EXPECT_EQ(pic.At(0, 5, 5), 70);
    stage.Process(p, p, 1000);
    EXPECT_EQ(pic.At(0, 0, 0), 40);
    EXPECT_EQ(pic.At(0, 5, 5), 70) << "the larger key ends on top";
    EXPECT_TRUE(stage.Prune(1999));
    EXPECT_EQ(stage.Items().size(), 2u);
    EXPECT_TRUE(stage.Prune(2000));
    EXPECT_EQ(stage.Items().size(), 1u);
    EXPECT_FALSE(stage.Prune(5000));
    EXPECT_TRUE(stage.Items().empty());
    RECT r;
    EXPECT_FALSE(stage.GetItemRect(9, r));
}

TEST(ImageOverlay, ClipsAtTheEdgesAndReadsNegativePlacementsFromTheirOffset) {
    ImageOverlay stage(16, 8, 10, nullptr, false);
    OverlayItem it = Item(-4, -2, 8, 6, 0, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            it.planes[0][size_t(y) * 8 + x] = uint8_t(10 * y + x);
    stage.SetItem(1, it);
    stage.SetItem(2, Item(12, 6, 8, 8, 99, 0)); // reaches past the right and bottom edges
    Yv12 pic(16, 8);
    pic.FillAll(1, 1, 1);
    Picture p = pic.Pic();
    stage.Process(p, p, 0);
    EXPECT_EQ(pic.At(0, 0, 0), 24) << "item sample (4, 2) lands on the picture's corner";
    EXPECT_EQ(pic.At(0, 3, 3), 57);
    EXPECT_EQ(pic.At(0, 4, 0), 1);
    EXPECT_EQ(pic.At(0, 15, 7), 99);
    EXPECT_EQ(pic.At(0, 11, 7), 1);
    RECT r;
    ASSERT_TRUE(stage.GetItemRect(2, r));
    EXPECT_EQ(r.right, 20);
    EXPECT_EQ(r.bottom, 14);
}

TEST(ImageOverlay, RebuiltStageTakesOverTheItems) {
    ImageOverlay old(8, 8, 10, nullptr, false);
    old.SetItem(3, Item(0, 0, 4, 4, 1, 1));
    ImageOverlay fresh(16, 16, 10, &old, false);
    EXPECT_TRUE(old.Items().empty());
    EXPECT_EQ(fresh.Items().count(3), 1u);
    EXPECT_FALSE(fresh.SetItem(4, Item(0, 0, 0, 4, 1, 1))) << "an item without samples is refused";
}
