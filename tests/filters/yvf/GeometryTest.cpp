// The crop and resize steps of the settings record.

#include "filters/yvf/VideoFilterSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace geometrytest {

using yvf::VideoFilterSettings;

// One row holds the settings, the incoming size w x h, the expected outgoing size and the expected
// rectangle. The last six fields follow the order of cropGeometry[0] to [5]: source corner,
// destination corner, size of the copied area.
struct CropCase {
    const char* name;
    int method, subMethod;
    double ratio;
    // Negative margins cut and positive ones pad: -10, -10, 5, 5 turn 720 x 480 into 700 x 490,
    // with the copy starting at source column 10 and destination row 5.
    int left, right, top, bottom;
    int displayX, displayY, newW, newH;
    int w, h;
    int outW, outH;
    int srcX, srcY, dstX, dstY, srcW, srcH;
};

TEST(CropStep, Table) {
    // For 1920 x 1080 and 4:3, cutting gives 1080 * 4 / 3 = 1440 columns, starting at (1920 -
    // 1440) / 2 = 240. Padding gives 1920 * 3 / 4 = 1440 rows with the picture starting at 180.
    // Half and half takes the middle width, (1920 + 1440) / 2 = 1680, and so 1260 rows. The
    // display ratio row pads 720 to 720 * (16 / 9) / (4 / 3) = 960 columns, 120 on each side.
    const CropCase cases[] = {
        {"cut to 4:3", 2, 0, 4.0 / 3, 0, 0, 0, 0, 0, 0, 640, 480, 1920, 1080, 1440, 1080, 240, 0, 0, 0, 1440, 1080},
        {"pad to 4:3", 1, 0, 4.0 / 3, 0, 0, 0, 0, 0, 0, 640, 480, 1920, 1080, 1920, 1440, 0, 0, 0, 180, 1920, 1080},
        {"half and half", 4, 0, 4.0 / 3, 0, 0, 0, 0, 0, 0, 640, 480, 1920, 1080, 1680, 1260, 120, 0, 0, 90, 1680, 1080},
        {"pixel margins", 3, 0, 4.0 / 3, -10, -10, 5, 5, 0, 0, 640, 480, 720, 480, 700, 490, 10, 0, 0, 5, 700, 480},
        {"cut first", 0, 3, 4.0 / 3, -16, 0, 0, 0, 0, 0, 640, 480, 720, 480, 704, 480, 16, 0, 0, 0, 704, 480},
        {"display ratio", 0, 0, 4.0 / 3, 0, 0, 0, 0, 4, 3, 1920, 1080, 720, 480, 960, 480, 0, 0, 120, 0, 720, 480},
        {"nothing", 0, 0, 4.0 / 3, 0, 0, 0, 0, 0, 0, 640, 480, 720, 480, 720, 480, 0, 0, 0, 0, 720, 480},
        // Values the steps cannot divide by leave the picture as it is.
        {"ratio 0", 2, 0, 0.0, 0, 0, 0, 0, 0, 0, 640, 480, 720, 480, 720, 480, 0, 0, 0, 0, 720, 480},
        {"negative ratio", 1, 0, -2.0, 0, 0, 0, 0, 0, 0, 640, 480, 720, 480, 720, 480, 0, 0, 0, 0, 720, 480},
        {"ratio NaN", 4, 0, std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 0, 0, 0, 640, 480, 720, 480, 720, 480,
         0, 0, 0, 0, 720, 480},
        {"ratio infinite", 2, 0, std::numeric_limits<double>::infinity(), 0, 0, 0, 0, 0, 0, 640, 480, 720, 480, 720,
         480, 0, 0, 0, 0, 720, 480},
        {"height 0", 1, 0, 4.0 / 3, 0, 0, 0, 0, 0, 0, 640, 480, 720, 0, 720, 0, 0, 0, 0, 0, 720, 0},
        {"display ratio, new height 0", 0, 0, 4.0 / 3, 0, 0, 0, 0, 4, 3, 640, 0, 720, 480, 720, 480, 0, 0, 0, 0, 720,
         480},
    };
    for (const CropCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each row keeps the rectangle and flag of one case out of the next.
        VideoFilterSettings s;
        s.cropMethod = c.method;
        s.cropSubMethod = c.subMethod;
        s.cropRatio = c.ratio;
        s.cropLeft = c.left, s.cropRight = c.right, s.cropTop = c.top, s.cropBottom = c.bottom;
        s.displayRatioX = c.displayX, s.displayRatioY = c.displayY;
        s.resizeNewWidth = c.newW, s.resizeNewHeight = c.newH;
        int w = c.w, h = c.h;
        // The width and height are read and overwritten in place; true also stores the rectangle
        // in cropGeometry.
        s.ComputeCropRect(&w, &h, true);
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
        EXPECT_EQ(s.cropGeometry[0], c.srcX);
        EXPECT_EQ(s.cropGeometry[1], c.srcY);
        EXPECT_EQ(s.cropGeometry[2], c.dstX);
        EXPECT_EQ(s.cropGeometry[3], c.dstY);
        EXPECT_EQ(s.cropGeometry[4], c.srcW);
        EXPECT_EQ(s.cropGeometry[5], c.srcH);
        // The crop counts as needed when a corner moves or the size changes. Rows whose ratio or
        // height cannot be used must therefore leave the flag at 0.
        const bool changes = c.srcX || c.srcY || c.dstX || c.dstY || c.outW != c.w || c.outH != c.h;
        EXPECT_EQ(s.cropNeeded.load(), changes ? 1 : 0);
    }
}

TEST(CropStep, WithoutApplyTheStoredRectangleStays) {
    VideoFilterSettings s;
    s.cropMethod = 2;
    int w = 1920, h = 1080;
    // With false the new size is still returned, 1080 * 4 / 3 = 1440 from the record's default
    // ratio, and cropNeeded still reads 1. Only the rectangle keeps its initial zeros.
    s.ComputeCropRect(&w, &h, false);
    EXPECT_EQ(w, 1440);
    EXPECT_EQ(s.cropGeometry[0], 0);
    EXPECT_EQ(s.cropGeometry[4], 0);
    EXPECT_EQ(s.cropNeeded.load(), 1);
}

// The `if` fields are the condition on the incoming size, the `new` fields choose the outgoing
// one, and `rate` is in percent.
struct ResizeCase {
    const char* name;
    int active, ifMethod, ifW, ifH, newMethod, rate, newW, newH, keep, rotSrc, rotDst;
    int w, h, outW, outH;
};

TEST(ResizeStep, Table) {
    // Condition 0 wants a picture that fits within ifW x ifH, 1 wants one at least that large, and
    // 2 sets no limit. New method 0 scales by the rate and 1 uses the new size. Keeping the rate
    // fits 1920 x 1080 into 640 x 480 by a factor of 1/3, giving 640 x 360. In the turned row 720
    // x 576 exceeds 384 x 288, so it is not resized, yet the sides are still swapped for the
    // rotation.
    const ResizeCase cases[] = {
        {"rate 200", 1, 2, 0, 0, 0, 200, 640, 480, 0, 0, 0, 720, 480, 1440, 960},
        {"new size keeping the rate", 1, 2, 0, 0, 1, 200, 640, 480, 1, 0, 0, 1920, 1080, 640, 360},
        {"new size", 1, 2, 0, 0, 1, 200, 640, 480, 0, 0, 0, 1920, 1080, 640, 480},
        {"condition fails, turned", 1, 0, 384, 288, 1, 200, 640, 480, 0, 1, 0, 720, 576, 576, 720},
        {"small enough", 1, 0, 384, 288, 0, 50, 640, 480, 0, 0, 0, 320, 240, 160, 120},
        {"large enough", 1, 1, 1280, 720, 0, 50, 640, 480, 0, 0, 0, 1920, 1080, 960, 540},
        {"off", 0, 2, 0, 0, 0, 200, 640, 480, 0, 0, 0, 720, 480, 720, 480},
        {"other method", 1, 2, 0, 0, 7, 200, 640, 480, 0, 0, 0, 720, 480, 720, 480},
        // No division by a zero height.
        {"keep rate, height 0", 1, 2, 0, 0, 1, 200, 640, 480, 1, 0, 0, 720, 0, 720, 0},
        {"keep rate, width 0", 1, 2, 0, 0, 1, 200, 640, 480, 1, 0, 0, 0, 480, 0, 480},
    };
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        VideoFilterSettings s;
        s.resizeActive = c.active;
        s.resizeIfMethod = c.ifMethod;
        s.resizeIfWidth = c.ifW, s.resizeIfHeight = c.ifH;
        s.resizeNewMethod = c.newMethod;
        s.resizeNewRate = c.rate;
        s.resizeNewWidth = c.newW, s.resizeNewHeight = c.newH;
        s.resizeKeepRate = c.keep;
        s.RotateSrc = c.rotSrc, s.RotateDst = c.rotDst;
        int w = c.w, h = c.h;
        s.ComputeResizedSize(&w, &h);
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
    }
}

TEST(SettingsRecord, DefaultsAndCodecListEdits) {
    VideoFilterSettings s;
    EXPECT_EQ(s.jpegQuality.load(), 56);
    EXPECT_EQ(s.DeinterlaceActive.load(), 2);
    EXPECT_EQ(s.captureFileNameRule.load(), 1);
    EXPECT_EQ(s.CodecList(), std::vector<int>{0});
    struct Edit {
        bool remove;
        std::vector<int> values;
        std::vector<int> expected;
    };
    // Adding skips values already present, so 28, 28, 13 adds 28 once. A -1 among the added values
    // replaces the whole list, whatever stands beside it, and removing that -1 brings back the
    // default {0}.
    const Edit edits[] = {
        {false, {28, 28, 13}, {0, 28, 13}},
        {true, {28}, {0, 13}},
        {false, {-1}, {-1}},
        {true, {-1}, {0}},
        {false, {5, -1, 7}, {-1}},
    };
    for (const Edit& e : edits) {
        // The edits build on one another in a single record, so the order of the rows matters.
        s.EditCodecList(e.remove, e.values);
        EXPECT_EQ(s.CodecList(), e.expected);
    }
}

TEST(SettingsRecord, OverlaySurfaceIsOpaqueBlack32Bit) {
    VideoFilterSettings s;
    ASSERT_TRUE(s.CreateOverlaySurface(68, 52));
    EXPECT_TRUE(s.drawDC);
    EXPECT_EQ(s.drawBitmapInfo.bmWidth, 68);
    EXPECT_EQ(s.drawBitmapInfo.bmHeight, 52);
    EXPECT_EQ(s.drawBitmapInfo.bmBitsPixel, 32);
    ASSERT_TRUE(s.drawBitmapInfo.bmBits);
    const auto* pixels = static_cast<const uint32_t*>(s.drawBitmapInfo.bmBits);
    // 0xFF000000 is alpha 255 with all colours 0. The first pixel and the last, index 68 * 52 - 1
    // = 3535, are read to show that the fill reaches both ends; 32-bit rows need no padding, so a
    // flat index works.
    EXPECT_EQ(pixels[0], 0xFF000000u);
    EXPECT_EQ(pixels[68 * 52 - 1], 0xFF000000u);
    s.ReleaseOverlaySurface();
    EXPECT_FALSE(s.drawBitmap);
    EXPECT_FALSE(s.drawDC);
}

// The start of streaming only keeps the size: the surface is made when first
// asked for, at that size, and the end of streaming drops both.
TEST(SettingsRecord, OverlaySurfaceIsMadeWhenFirstAskedFor) {
    VideoFilterSettings s;
    s.SetOverlaySurfaceSize(68, 52);
    EXPECT_FALSE(s.drawBitmap);
    EXPECT_FALSE(s.drawDC);
    // The first request creates the bitmap and its DC at the stored size; the second must return
    // the same handle and not make another surface.
    const HBITMAP made = s.OverlaySurface();
    ASSERT_TRUE(made);
    EXPECT_EQ(s.OverlaySurface(), made);
    EXPECT_EQ(s.drawBitmapInfo.bmWidth, 68);
    EXPECT_EQ(s.drawBitmapInfo.bmHeight, 52);
    ASSERT_TRUE(s.drawBitmapInfo.bmBits);
    EXPECT_EQ(static_cast<const uint32_t*>(s.drawBitmapInfo.bmBits)[68 * 52 - 1], 0xFF000000u);
    // A size of 0 x 0 releases the surface and also clears the stored size, so a later request
    // gets null and creates nothing.
    s.SetOverlaySurfaceSize(0, 0);
    EXPECT_FALSE(s.drawBitmap);
    EXPECT_FALSE(s.drawDC);
    EXPECT_FALSE(s.OverlaySurface());
}

} // namespace geometrytest
