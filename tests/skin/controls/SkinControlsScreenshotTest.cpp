// The effect and input controls of a skin drawn together into the window's
// picture, saved for a person to look at: a marquee mid-scroll, a rating at
// two and a half stars, a toggle switch half-way through its slide and an
// image frame with its reflection.

#include "tests/skin/SkinTestSupport.h"

#include "skin/YXConMarquee.h"
#include "skin/YXConRating.h"
#include "skin/YXConStaticFade.h"
#include "skin/YXConToggleSwitch.h"
#include "skin/YXSubBitmap.h"

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <string>

namespace skin_controls_screenshot_test {

using namespace skintest;

// A round mark: filled, or a ring only.
uint32_t DiscPixel(int x, int y, int size, bool filled, uint32_t argb) {
    // Centre and radius are worked out on pixel centres. For size 20 the centre is 9.5, between
    // pixels 9 and 10, and the radius is 9, which leaves a transparent margin around the mark.
    const double c = (size - 1) / 2.0;
    const double d = std::hypot(x - c, y - c);
    const double r = size / 2.0 - 1;
    if (d > r) return 0;
    // The ring is the outermost 2 pixels: for size 20, distances above 7 and up to 9. Everything
    // nearer the centre stays transparent unless the disc is filled.
    if (filled || d > r - 2) return argb;
    return 0;
}

class SkinControlsScreenshot : public SkinHarness {};

TEST_F(SkinControlsScreenshot, EffectAndInputControlsForReview) {
    folder.Write("full.png", PatternPng(20, 20, [](int x, int y) { return DiscPixel(x, y, 20, true, 0xFFFFC000u); }));
    folder.Write("empty.png",
                 PatternPng(20, 20, [](int x, int y) { return DiscPixel(x, y, 20, false, 0xFF909090u); }));
    // Only the one-pixel border of the cover is opaque, so the thumb and backgrounds can be seen
    // through its middle.
    folder.Write("cover.png", PatternPng(60, 24, [](int x, int y) {
                     const bool edge = x == 0 || y == 0 || x == 59 || y == 23;
                     return edge ? 0xFFE0E0E0u : 0u;
                 }));
    folder.Write("thumb.png", SolidPng(24, 24, 0xFFF0F0F0u));
    folder.Write("on.png", SolidPng(60, 24, 0xFF30A050u));
    folder.Write("off.png", SolidPng(60, 24, 0xFF606060u));
    folder.Write("picture.png", PatternPng(80, 60, [](int x, int y) {
                     // Red runs from 0 at the left column to 255 at column 79, and blue from 0 at
                     // the top row to 255 at row 59. Red therefore depends on x alone, which the
                     // reflection check further down relies on.
                     const uint32_t r = static_cast<uint32_t>(x * 255 / 79), b = static_cast<uint32_t>(y * 255 / 59);
                     return 0xFF000000u | (r << 16) | (0x40u << 8) | b;
                 }));
    const std::string xml = Description(
        "<MarqueeControl ID=\"M\" Align=\"none\" Left=\"10\" Top=\"10\" Width=\"200\" Height=\"20\" "
        "FontName=\"f\" FontColor=\"#ffffff\" Text=\"Now playing: a long title that scrolls\" "
        "ScrollDelay=\"1000\"/>"
        "<RatingControl ID=\"R\" Align=\"none\" Left=\"10\" Top=\"40\" Width=\"100\" Height=\"20\" "
        "NormalEmpty=\"empty.png\" NormalFull=\"full.png\" FocusEmpty=\"empty.png\" FocusFull=\"full.png\" "
        "Rating=\"2.5\"/>"
        "<ToggleControl ID=\"T\" Align=\"none\" Left=\"130\" Top=\"38\" Width=\"autosize\" Height=\"autosize\" "
        "Cover=\"cover.png\" Thumb=\"thumb.png\" BackgroundOn=\"on.png\" BackgroundOff=\"off.png\"/>"
        "<ImageFrameControl ID=\"F\" Align=\"none\" Left=\"10\" Top=\"75\" Width=\"80\" Height=\"60\" "
        "StaticFadeControlType=\"color\" Image=\"picture.png\" ImageType=\"stretch\" ReflectEffect=\"1\" "
        "ReflectDistance=\"2\"/>",
        "<DefineControlID ID=\"M\" Value=\"10\"/><DefineControlID ID=\"R\" Value=\"11\"/>"
        "<DefineControlID ID=\"T\" Value=\"12\"/><DefineControlID ID=\"F\" Value=\"13\"/>"
        "<Font FontName=\"f\" FaceName=\"DejaVu Sans\" Size=\"11\"/>");
    ASSERT_TRUE(Build(xml, 240, 180)) << ErrorText();
    auto* marquee = Control<YXConMarquee>(10);
    auto* rating = Control<YXConRating>(11);
    auto* toggle = Control<YXConToggleSwitch>(12);
    auto* frame = Control<YXConImageFrame>(13);
    // A missing control ends the test here, before the pointers are used.
    ASSERT_TRUE(marquee && rating && toggle && frame);
    // The timer handler is called directly, so the scroll position does not depend on real time.
    // Thirty calls move the text 30 pixels, one each.
    for (int i = 0; i < 30; ++i)
        marquee->OnTimer(YXConMarquee::kTimerKey);
    EXPECT_EQ(marquee->offsetX, 30);
    // Half-way through the slide from off to on.
    POINT at{150, 50};
    ::ClientToScreen(window->m_hWnd, &at);
    ::SetCursorPos(at.x, at.y);
    // The point (150, 50) lies on the toggle, which starts at (130, 38) and whose pictures are 60
    // by 24.
    Mouse(window->m_hWnd, WM_LBUTTONDOWN, 150, 50);
    Mouse(window->m_hWnd, WM_LBUTTONUP, 150, 50);
    ASSERT_EQ(toggle->on, 1);
    // The transition is shut down before it is ticked by hand, so that the tick to 0.5 alone
    // decides how far the slide has come.
    toggle->transition.Shutdown();
    toggle->transition.TickForTest(0.5);
    PumpAll();
    // The 24-pixel thumb has 60 - 24 = 36 pixels to travel, and half of that is 18.
    EXPECT_EQ(toggle->ThumbX(), 18);
    EXPECT_EQ(rating->Width(), 100);
    window->PresentBuffer(nullptr, nullptr);

    YXSubBitmap* buffer = window->BackBuffer();
    const int w = 240, h = 180;
    QImage shot(w, h, QImage::Format_ARGB32_Premultiplied);
    // Alpha is forced to opaque while copying, so the saved picture shows the colours without any
    // see-through areas.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            shot.setPixel(x, y, buffer->PixelAt(x, y) | 0xFF000000u);
    // The reflection lies below the frame, dimmer than the picture above it.
    // Two and a half stars: the third star's left half is full.
    EXPECT_EQ(shot.pixel(55, 50) & 0xFFFFFFu, 0xFFC000u);
    EXPECT_NE(shot.pixel(65, 50) & 0xFFFFFFu, 0xFFC000u);
    // The frame covers y 75 to 134, so row 130 is in the picture and row 140 lies past the
    // distance of 2 below it. Both points share column 70, where the source red is the same in
    // every row, so a lower red can only come from the dimming.
    const QColor inPicture = shot.pixelColor(70, 130), inReflection = shot.pixelColor(70, 140);
    EXPECT_GT(inPicture.red(), inReflection.red());
    const char* dir = std::getenv("VEK_SCREENSHOT_DIR");
    const char* home = std::getenv("HOME");
    const std::string path = std::string(dir ? dir : (home ? home : "/tmp")) + "/skin_controls.png";
    EXPECT_TRUE(shot.save(QString::fromStdString(path), "PNG"));
}

} // namespace skin_controls_screenshot_test
