// Where the video goes in the video window: bars, rectangles, half view,
// pan and scan, and the small helpers beside the window.

#include "engine/VideoLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace video_layout_test {

// Tables of numbers pin down where a picture lands in a window, with no window or graph involved.
// Input describes an attached video, and the tests then alter single fields such as pan and scan
// or the attached flag. CalcVideoBars yields the space left over in each direction, and
// CalcVideoDisplayRect the rectangle with that space split between two sides; where the picture
// overflows the window the bar is negative. In the rectangle table mode 0 stretches, 1 fits and 2
// fills.
VideoLayoutInput Input(SIZE video, int ratioOutputType = 0, SIZE screen = {1920, 1080}, SIZE userRatio = {0, 0}) {
    VideoLayoutInput in;
    in.attached = true;
    in.video = video;
    in.screen = screen;
    in.ratioOutputType = ratioOutputType;
    in.userRatio = userRatio;
    return in;
}

// RECT is a plain C struct without operator==, so the edges are compared one by one.
bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Text(const RECT& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "}";
}

} // namespace video_layout_test

TEST(VideoLayoutTest, RectanglesOfTheAspectModes) {
    using namespace video_layout_test;
    PanScanParams turned;
    turned.rotation = 1;
    PanScanParams halfLeft;
    halfLeft.halfView = 1;
    PanScanParams halfMirrored = halfLeft;
    halfMirrored.mirrorH = 1;
    PanScanParams halfTurned = halfLeft;
    halfTurned.rotation = 1;
    PanScanParams panned;
    // 100 is the neutral position: 90 shifts by a tenth of the picture's width, 1440 / 10 = 144
    // pixels.
    panned.posX = 90;
    PanScanParams zoomed;
    zoomed.sizeX = 120;
    zoomed.posY = 110;
    // The fit of 640x480 in 1920x1080 is the base of many rows: 1080 * 640 / 480 = 1440 wide,
    // leaving 240 on each side. On the 1280x1024 screen the 4:3 display gives 720 * (1280 / 1024)
    // / (4 / 3) = 675. The bar of 1325 is halved to 662 on both sides, so that rectangle is 676
    // wide.
    struct Case {
        const char* name;
        VideoLayoutInput in;
        PanScanParams pan;
        int width, height, mode;
        RECT expected;
    } cases[] = {
        {"4:3 in 1080p, fit", Input({640, 480}), {}, 1920, 1080, 1, {240, 0, 1680, 1080}},
        {"4:3 in 1080p, fill", Input({640, 480}), {}, 1920, 1080, 2, {0, -180, 1920, 1260}},
        {"4:3 in 1080p, stretch", Input({640, 480}), {}, 1920, 1080, 0, {0, 0, 1920, 1080}},
        {"16:9 in a tall window, fit", Input({1280, 720}), {}, 800, 800, 1, {0, 175, 800, 625}},
        {"16:9 display, 720x576 on 1280x1024 (506 wide)", Input({720, 576}, 2, {1280, 1024}), {}, 2000, 576, 1,
         {747, 0, 1253, 576}},
        {"4:3 display (675 wide)", Input({720, 576}, 1, {1280, 1024}), {}, 2000, 576, 1, {662, 0, 1338, 576}},
        {"other output type: 720 wide", Input({1000, 576}, 7), {}, 2000, 576, 1, {640, 0, 1360, 576}},
        {"user ratio 16:9", Input({640, 480}, 0, {1920, 1080}, {16, 9}), {}, 1000, 480, 1, {73, 0, 927, 480}},
        {"user ratio 16:9 turned uses 9:16", Input({640, 480}, 0, {1920, 1080}, {16, 9}), turned, 1000, 480, 1,
         {365, 0, 635, 480}},
        {"half view left doubles to the right", Input({640, 480}), halfLeft, 1920, 1080, 1, {240, 0, 3120, 1080}},
        {"half view mirrored doubles to the left", Input({640, 480}), halfMirrored, 1920, 1080, 1,
         {-1200, 0, 1680, 1080}},
        {"half view turned: bottom", Input({640, 480}), halfTurned, 1920, 1080, 1, {240, 0, 1680, 2160}},
        {"pan 90 moves 144 left", Input({640, 480}), panned, 1920, 1080, 1, {96, 0, 1536, 1080}},
        {"pan ignored when filling", Input({640, 480}), panned, 1920, 1080, 2, {0, -180, 1920, 1260}},
        {"pan ignored when stretching", Input({640, 480}), panned, 1920, 1080, 0, {0, 0, 1920, 1080}},
        {"size 120 widens by 144 each side, pos 110 moves down", Input({640, 480}), zoomed, 1920, 1080, 1,
         {96, 108, 1824, 1188}},
        {"no video height: stretched, no pan", Input({640, 0}), panned, 1920, 1080, 1, {0, 0, 1920, 1080}},
    };
    for (Case& c : cases) {
        c.in.panScan = c.pan;
        const RECT got = CalcVideoDisplayRect(c.in, c.width, c.height, c.mode);
        EXPECT_TRUE(Same(got, c.expected)) << c.name << ": " << Text(got) << " instead of " << Text(c.expected);
    }
}

TEST(VideoLayoutTest, BarsAndTheirFailures) {
    using namespace video_layout_test;
    // Odd starting values show whether a call really writes its outputs.
    int hbar = -5, vbar = -5, narrower = -5;
    ASSERT_TRUE(CalcVideoBars(Input({640, 480}), 1920, 1080, false, &hbar, &vbar, &narrower));
    // The bar is the sum of both sides: 1920 - 1440 = 480, twice the 240 seen in the rectangle.
    EXPECT_EQ(hbar, 480);
    EXPECT_EQ(vbar, 0);
    EXPECT_EQ(narrower, 0);
    ASSERT_TRUE(CalcVideoBars(Input({640, 480}), 1920, 1080, true, &hbar, &vbar, &narrower));
    EXPECT_EQ(hbar, 0);
    // Filling makes the picture 1920 * 480 / 640 = 1440 high, so 1080 - 1440 = -360 is cut off,
    // half at the top and half at the bottom.
    EXPECT_EQ(vbar, -360);
    ASSERT_TRUE(CalcVideoBars(Input({640, 480}), 400, 600, false, &hbar, &vbar, &narrower));
    // A 400x600 window is narrower than 4:3, so the width decides: the picture is 300 high and 300
    // is left over.
    EXPECT_EQ(narrower, 1);
    EXPECT_EQ(vbar, 300);

    VideoLayoutInput detached = Input({640, 480});
    detached.attached = false;
    EXPECT_FALSE(CalcVideoBars(detached, 1920, 1080, false, &hbar, &vbar, &narrower));
    // Failure also clears the bar, which still held a value from before.
    EXPECT_EQ(hbar, 0);
    const RECT none = CalcVideoDisplayRect(detached, 1920, 1080, 1);
    EXPECT_TRUE(Same(none, RECT{-1, -1, -1, -1}));
    // A window without width is no failure: the call succeeds with no bars, unlike a video without
    // width below.
    EXPECT_TRUE(CalcVideoBars(Input({640, 480}), 0, 1080, false, &hbar, &vbar, &narrower));
    EXPECT_EQ(hbar, 0);
    EXPECT_EQ(vbar, 0);
    EXPECT_FALSE(CalcVideoBars(Input({0, 480}), 1920, 1080, false, &hbar, &vbar, nullptr)) << "no display width";
}

TEST(VideoLayoutTest, SmallHelpers) {
    // Overrides 1, 2 and 3 select modes 1, 0 and 2; other values, here 0 and 7, fall back to
    // keepRatio.
    struct Mode {
        int aspectOverride, keepRatio, expected;
    } modes[] = {{1, 0, 1}, {2, 1, 0}, {3, 0, 2}, {0, 2, 2}, {7, 1, 1}};
    for (const Mode& m : modes)
        EXPECT_EQ(EffectiveAspectMode(m.aspectOverride, m.keepRatio), m.expected);

    // The result is twice the index, plus 1 for a nonzero flag at index 3 or 4; index 2 ignores
    // the flag. Indexes outside 0 to 4 give 0.
    struct Option {
        int index, flag, expected;
    } options[] = {{0, 0, 0}, {1, 0, 2}, {2, 1, 4}, {3, 0, 6}, {3, 1, 7}, {4, 0, 8}, {4, 2, 9}, {5, 0, 0}, {-1, 0, 0}};
    for (const Option& o : options)
        EXPECT_EQ(MapVideoRendererOption(o.index, o.flag), o.expected) << o.index << "," << o.flag;

    PanScanParams p;
    p.posX = 3;
    p.rotation = 2;
    p.Reset();
    const int32_t defaults[] = {100, 100, 0, 200, 1, 100, 100, 20, 300, 2, 0, 0, 0, 0};
    // The bytes are compared as a whole, so the table must follow the order of the fields. A field
    // added to the struct stops the build here until the table has its default.
    static_assert(sizeof(PanScanParams) == sizeof(defaults));
    EXPECT_EQ(std::memcmp(&p, defaults, sizeof defaults), 0);

    int hbar = 0, vbar = 0;
    ASSERT_TRUE(CalcLogoFitBars(200, 100, 800, 200, &hbar, &vbar));
    // The height decides: 200 * 200 / 100 = 400 wide, leaving 400 of 800. In the 300x600 window
    // the width decides: 150 high, leaving 450.
    EXPECT_EQ(hbar, 400);
    EXPECT_EQ(vbar, 0);
    ASSERT_TRUE(CalcLogoFitBars(200, 100, 300, 600, &hbar, &vbar));
    EXPECT_EQ(vbar, 450);
    EXPECT_FALSE(CalcLogoFitBars(0, 100, 300, 600, &hbar, &vbar));

    CDibImage* image = new CDibImage;
    ASSERT_TRUE(image->Create24(4, 4));
    // Deletes the image and clears the caller's pointer, so the second call below gets null and
    // must accept it.
    DeleteDibPtr(image);
    EXPECT_EQ(image, nullptr);
    DeleteDibPtr(image);
}
