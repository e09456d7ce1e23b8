// The marquee, the toggle switch, the rating and the popup-menu button: their
// tables, the toggle's animation (also cut off by unloading the skin), and a
// popup menu whose owner unloads the skin while the menu runs.

#include "tests/skin/SkinTestSupport.h"

#include "skin/YXConMarquee.h"
#include "skin/YXConPopupMenuButton.h"
#include "skin/YXConRating.h"
#include "skin/YXConToggleSwitch.h"
#include "skin/YXManTimer.h"
#include "skin/YXSubBitmap.h"

#include "app/RegisteredMessages.h"
#include "common/YDrawText.h"
#include "platform/core/Time.h"
#include "platform/ui/UiLayer.h"
#include "platform/ui/WinMenus.h"
#include "platform/ui/WinResources.h"

namespace interactive_controls_test {

using namespace skintest;

// Colours are 0xAARRGGBB with full alpha, so a value given to SolidPng can be compared directly
// with what PixelAt returns.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;

// Timers are looked up by id, so this tries ids 1 to 399 and matches on control and key. It
// returns null when nothing in that range matches; a timer with a higher id would not be found.
const STimer* TimerOf(YXWindowMain& window, const YXConBase* control, int key) {
    for (UINT_PTR id = 1; id < 400; ++id)
        if (const STimer* t = window.Timers()->Find(id); t && t->control == control && t->key == key)
            return t;
    return nullptr;
}

class InteractiveFixture : public SkinHarness {
protected:
    // Loads a skin holding a single control under the fixed id 10 and checks that loading succeeds
    // or fails as `loads` says. That check does not stop the test, and the result may be null, so
    // callers test the pointer themselves. Each call loads a new skin: use the pointer it returns,
    // not one from an earlier call.
    template <class T>
    T* BuildOne(const std::string& element, const std::string& attributes,
                const std::string& predefine = std::string(), bool loads = true) {
        const std::string xml =
            Description("<" + element + " ID=\"C\" Align=\"lefttop\" " + attributes + "/>",
                        "<DefineControlID ID=\"C\" Value=\"10\"/>"
                        "<DefineControlID ID=\"RC\" Value=\"11\"/>" +
                            predefine);
        EXPECT_EQ(Build(xml), loads) << ErrorText();
        return Control<T>(10);
    }
    // A mouse message at client coordinates with the cursor there too (the
    // window reads the cursor for a captured release).
    void MouseAt(UINT msg, int x, int y) {
        // The cursor needs screen coordinates while the message keeps client ones, so a copy of
        // the point is converted.
        POINT screen{x, y};
        ::ClientToScreen(window->m_hWnd, &screen);
        ::SetCursorPos(screen.x, screen.y);
        Mouse(window->m_hWnd, msg, x, y);
    }
    // Presents before reading, so that the pixel shows the control's present state and not an
    // earlier paint.
    uint32_t Pixel(int x, int y) {
        window->PresentBuffer(nullptr, nullptr);
        return window->BackBuffer()->PixelAt(x, y);
    }
};

// ---- marquee ----

TEST_F(InteractiveFixture, MarqueeStepsTable) {
    // The control is 100 wide and each moving step shifts the offset by 1. Scrolling left reaches
    // 40, the text width, on step 40 and restarts at -100, minus the control's width, on step 41;
    // scrolling right runs the same range backwards. Alternating text of width 40 travels to 40 -
    // 100 = -60: it first moves on step 63, arrives on step 122 and leaves again on step 154. Text
    // of width 140 overflows by 40, so its first move, on step 32, goes the other way, to 1.
    struct Case {
        const char* name;
        const char* attributes;
        int textWidth;
        int steps;
        std::vector<int> offsets; // offset x after each of the last steps
    } cases[] = {
        // Scroll left: up to the text width, then in again from the right.
        {"scroll", "", 40, 41, {39, 40, -100}},
        {"scroll right", "Direction=\"right\"", 40, 101, {-99, -100, 40}},
        // Alternate: rests 30 steps, then moves away from 0 towards -60.
        {"alternate first move", "Behavior=\"alternate\"", 40, 63, {0, 0, -1}},
        {"alternate at the far end", "Behavior=\"alternate\"", 40, 123, {-59, -60, -60}},
        {"alternate rests at the far end", "Behavior=\"alternate\"", 40, 154, {-60, -60, -59}},
        {"alternate when large, text fits",
         "Behavior=\"alternate\" AlternateWhenLargeText=\"1\"",
         40,
         50,
         {0, 0, 0}},
        {"alternate when large, text long",
         "Behavior=\"alternate\" AlternateWhenLargeText=\"1\"",
         140,
         32,
         {0, 0, 1}},
    };
    for (const Case& c : cases) {
        auto* m = BuildOne<YXConMarquee>("MarqueeControl",
                                         std::string("Width=\"100\" Height=\"16\" ") + c.attributes);
        ASSERT_NE(m, nullptr) << c.name;
        // The text size is set by hand, so the expected offsets depend on no font.
        m->textWidth = c.textWidth;
        m->textHeight = 12;
        std::vector<int> seen;
        for (int i = 0; i < c.steps; ++i) {
            // Steps are made by direct calls, without waiting for the window's timer.
            m->OnTimer(YXConMarquee::kTimerKey);
            // Keeps only the last steps: with 41 steps and three expected offsets, i runs from 38
            // to 40, which are steps 39, 40 and 41.
            if (i >= c.steps - static_cast<int>(c.offsets.size())) seen.push_back(m->offsetX);
        }
        EXPECT_EQ(seen, c.offsets) << c.name;
    }
}

TEST_F(InteractiveFixture, MarqueeTimerAndLoadErrors) {
    // Without the attribute the period is 100. Zero and negative delays are raised to 10, and 35
    // is taken as it is.
    struct Case {
        const char* attributes;
        UINT period;
    } cases[] = {
        {"", 100}, {"ScrollDelay=\"0\"", 10}, {"ScrollDelay=\"-5\"", 10}, {"ScrollDelay=\"35\"", 35}};
    for (const Case& c : cases) {
        auto* m = BuildOne<YXConMarquee>("MarqueeControl",
                                         std::string("Width=\"100\" Height=\"16\" ") + c.attributes);
        ASSERT_NE(m, nullptr);
        const STimer* t = TimerOf(*window, m, YXConMarquee::kTimerKey);
        ASSERT_NE(t, nullptr) << c.attributes;
        EXPECT_EQ(t->period, c.period) << c.attributes;
    }
    // An unknown word fails the whole load instead of falling back to a default.
    for (const char* bad : {"Behavior=\"bounce\"", "Direction=\"sideways\""}) {
        EXPECT_FALSE(Build(Description(std::string("<MarqueeControl Align=\"lefttop\" ") + bad + "/>")))
            << bad;
        // The part before the equals sign is the attribute's name, so for the first case the error
        // must mention "Behavior".
        EXPECT_NE(ErrorText().find(std::string(bad).substr(0, std::string(bad).find('='))), std::string::npos)
            << ErrorText();
    }
}

TEST_F(InteractiveFixture, MarqueeMeasuresAndDrawsItsText) {
    // The long ScrollDelay keeps the window's own timer from adding steps, so one direct OnTimer
    // call leaves the offset at exactly 1.
    const std::string xml = Description("<MarqueeControl ID=\"C\" Align=\"lefttop\" Width=\"150\" "
                                        "Height=\"20\" FontName=\"f\" FontColor=\"#ffffff\" "
                                        "Text=\"Marquee\" ScrollDelay=\"1000\"/>",
                                        "<DefineControlID ID=\"C\" Value=\"10\"/><Font FontName=\"f\" "
                                        "FaceName=\"DejaVu Sans\" Size=\"12\"/>");
    ASSERT_TRUE(Build(xml)) << ErrorText();
    auto* m = Control<YXConMarquee>(10);
    ASSERT_NE(m, nullptr);
    m->OnTimer(YXConMarquee::kTimerKey);
    ASSERT_NE(m->textSurface, nullptr);
    EXPECT_GT(m->textWidth, 20);
    EXPECT_LT(m->textWidth, 150);
    EXPECT_EQ(m->offsetX, 1);
    // Counts pixels whose blue byte is above 128. The text is white, so its solid parts pass and
    // its faint smoothed edges do not.
    int lit = 0;
    window->PresentBuffer(nullptr, nullptr);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 150; ++x)
            lit += (window->BackBuffer()->PixelAt(x, y) & 0xFF) > 128;
    EXPECT_GT(lit, 20);
    // The old text's surface is checked after one more timer step, which has to drop it when the
    // text is empty.
    m->SetText(L"", 0);
    m->OnTimer(YXConMarquee::kTimerKey);
    EXPECT_EQ(m->textSurface, nullptr);
}

// The control's build (the text drawer in GDI mode) lays the marquee's text
// out with its markup: "@@r" turns the rest red, where plain drawing shows the
// marks themselves in the marquee's own colour.
TEST_F(InteractiveFixture, MarqueeOfTheControlsBuildDrawsItsMarkup) {
    // The GDI mode belongs to the module, not to one control, so it has to be switched back even
    // when a failed ASSERT leaves the test early; the destructor does that. The guard is declared
    // before the control is built and lives until the last pixel is read, so measuring and drawing
    // use the same mode.
    struct GdiMode {
        GdiMode() { Yul::YDrawText::SetModuleGdiMode(TRUE); }
        ~GdiMode() { Yul::YDrawText::SetModuleGdiMode(FALSE); }
    } gdiMode;
    auto* m =
        BuildOne<YXConMarquee>("MarqueeControl",
                               "Width=\"150\" Height=\"24\" FontName=\"f\" FontColor=\"#ffffff\" "
                               "Text=\"Wh@@rRED\" ScrollDelay=\"1000\"",
                               "<Font FontName=\"f\" FaceName=\"DejaVu Sans\" Size=\"12\" Bold=\"true\"/>");
    ASSERT_NE(m, nullptr);
    m->OnTimer(YXConMarquee::kTimerKey);
    ASSERT_NE(m->textSurface, nullptr);
    EXPECT_EQ(m->textWidth, m->textSurface->width);
    EXPECT_EQ(m->textHeight, m->textSurface->height);
    // Red is matched with some slack because smoothed glyph edges are blended. White is matched
    // exactly, apart from alpha, so only fully covered pixels count.
    const auto isRed = [](uint32_t p) {
        return ((p >> 16) & 0xFF) > 160 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80;
    };
    const auto isWhite = [](uint32_t p) { return (p & 0xFFFFFF) == 0xFFFFFF; };
    // In the scrolled bitmap: "Wh" in the marquee's white, "RED" in red, and
    // the marks take no room.
    int red = 0, white = 0, firstRed = m->textWidth;
    for (int y = 0; y < m->textHeight; ++y)
        for (int x = 0; x < m->textWidth; ++x) {
            const uint32_t p = m->textSurface->PixelAt(x, y);
            if (isRed(p)) {
                ++red;
                // Keeps the leftmost red column over all rows. It starts at textWidth, so finding
                // no red at all also fails the limit of 40 when the text is wider than that.
                firstRed = std::min(firstRed, x);
            }
            white += isWhite(p);
        }
    EXPECT_GT(red, 20);
    EXPECT_GT(white, 10);
    EXPECT_LT(firstRed, 40); // right after "Wh", not after "Wh@@r"
    // And in the window, scrolled by one step.
    EXPECT_EQ(m->offsetX, 1);
    window->PresentBuffer(nullptr, nullptr);
    int shownRed = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 150; ++x)
            shownRed += isRed(window->BackBuffer()->PixelAt(x, y));
    EXPECT_GT(shownRed, 20);
}

// ---- toggle switch ----

class ToggleFixture : public InteractiveFixture {
protected:
    // The cover gives the control its autosize of 40 by 20, and the 10-pixel thumb leaves 30
    // pixels of travel. ThumbX is therefore 30 when off and 0 when on. Each picture has its own
    // colour, so one pixel tells which of them is showing there.
    YXConToggleSwitch* BuildToggle(const std::string& extra = std::string()) {
        // A skin folder's pictures are opaque; the key colour is what shows through.
        folder.Write("cover.png", SolidPng(40, 20, 0xFFFF00FFu));
        folder.Write("thumb.png", SolidPng(10, 20, kRed));
        folder.Write("on.png", SolidPng(40, 20, kGreen));
        folder.Write("off.png", SolidPng(40, 20, kBlue));
        return BuildOne<YXConToggleSwitch>("ToggleControl",
                                           "Width=\"autosize\" Height=\"autosize\" Cover=\"cover.png\" "
                                           "Thumb=\"thumb.png\" BackgroundOn=\"on.png\" "
                                           "BackgroundOff=\"off.png\" " +
                                               extra);
    }
};

TEST_F(ToggleFixture, StatesPaintAndAnimation) {
    YXConToggleSwitch* t = BuildToggle();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Width(), 40);
    EXPECT_EQ(t->Height(), 20);
    // No animation attributes are given, so these are the control's defaults.
    EXPECT_EQ(t->transition.Duration(), 500u);
    EXPECT_EQ(t->transition.Step(), 10u);
    EXPECT_EQ(t->transition.Easing(), 38);
    // Off: the thumb at the right, the off background to its left.
    EXPECT_EQ(t->ThumbX(), 30);
    EXPECT_EQ(Pixel(35, 10), kRed);
    EXPECT_EQ(Pixel(5, 10), kBlue);
    // A click toggles; the animation's steps move the thumb.
    MouseAt(WM_LBUTTONDOWN, 20, 10);
    MouseAt(WM_LBUTTONUP, 20, 10);
    // The state flips as soon as the button is released; the thumb only catches up during the
    // animation.
    EXPECT_EQ(t->on, 1);
    // From here the test drives the transition by hand instead of waiting on real time. A tick of
    // 0.5 puts the thumb halfway, 30 - 15 = 15, and the end puts it at 0. Messages are pumped
    // before each check so that the steps have reached the control.
    t->transition.Shutdown();
    t->transition.TickForTest(0.5);
    PumpAll();
    EXPECT_EQ(t->ThumbX(), 15);
    t->transition.EndForTest();
    PumpAll();
    EXPECT_EQ(t->ThumbX(), 0);
    EXPECT_EQ(Pixel(5, 10), kRed);
    EXPECT_EQ(Pixel(35, 10), kGreen);
    // Released outside, or the right button without a right-click command: no change.
    MouseAt(WM_LBUTTONDOWN, 20, 10);
    // The point (120, 60) lies outside the 40 by 20 control, so the press that began inside must
    // be given up.
    MouseAt(WM_LBUTTONUP, 120, 60);
    EXPECT_EQ(t->on, 1);
    MouseAt(WM_RBUTTONDOWN, 20, 10);
    MouseAt(WM_RBUTTONUP, 20, 10);
    EXPECT_EQ(t->on, 1);
    // A toggle that is loaded as on starts with its thumb at the end position, with no slide.
    t = BuildToggle("On=\"1\"");
    EXPECT_EQ(t->ThumbX(), 0);
}

// The skin goes away in the middle of a slide, and a late animation step must not reach the
// destroyed control. Three rounds give the timing more than one chance to go wrong.
TEST_F(ToggleFixture, UnloadingWhileTheThumbSlides) {
    for (int round = 0; round < 3; ++round) {
        YXConToggleSwitch* t = BuildToggle();
        ASSERT_NE(t, nullptr);
        MouseAt(WM_LBUTTONDOWN, 20, 10);
        MouseAt(WM_LBUTTONUP, 20, 10);
        // Waits for real ticks, so the unload surely falls after the slide has begun and, in
        // normal running, well before its 500 ms are over.
        ASSERT_TRUE(PumpUntil([&] { return t->transition.Ticks() > 2; }));
        // The control dies here, so `t` must not be used after this line.
        window->UnloadSkin();
        // This is longer than the 10 ms animation step, so a tick still under way has time to post
        // its message before the queue is pumped.
        Sleep(15);
        PumpAll();
        EXPECT_TRUE(window->Controls().empty());
    }
}

// Leaving the cover out and naming a file that does not exist both fail the load. The error names
// the attribute in the first case and the file in the second.
TEST_F(ToggleFixture, CoverIsNeeded) {
    folder.Write("thumb.png", SolidPng(10, 20, kRed));
    EXPECT_FALSE(Build(Description("<ToggleControl Align=\"lefttop\" Thumb=\"thumb.png\"/>")));
    EXPECT_NE(ErrorText().find("Cover"), std::string::npos) << ErrorText();
    EXPECT_FALSE(Build(Description("<ToggleControl Align=\"lefttop\" Cover=\"missing.png\"/>")));
    EXPECT_NE(ErrorText().find("missing.png"), std::string::npos) << ErrorText();
}

// ---- rating ----

class RatingFixture : public InteractiveFixture {
protected:
    // The colours show which picture a pixel came from: yellow for normal full stars, red for
    // focused full ones. The two-coloured empty star also shows where inside the picture drawing
    // began. The empty picture serves both states, so it cannot tell them apart.
    YXConRating* BuildRating(const std::string& extra) {
        folder.Write("full.png", SolidPng(20, 10, kRed));
        folder.Write("nfull.png", SolidPng(20, 10, 0xFFFFFF00u));
        // Empty stars: the left half blue, the right half green.
        folder.Write("empty.png", PatternPng(20, 10, [](int x, int) { return x < 10 ? kBlue : kGreen; }));
        return BuildOne<YXConRating>(
            "RatingControl", "Width=\"autosize\" Height=\"autosize\" NormalEmpty=\"empty.png\" "
                             "NormalFull=\"nfull.png\" FocusEmpty=\"empty.png\" FocusFull=\"full.png\" " +
                                 extra);
    }
};

// The expected ratings are the pointer's share of the width times the star count, rounded up to a
// whole star. At x = 41 of 100 with five stars that is 2.05, so 3; with three stars it is 1.23, so
// 2. Exactly 20 gives 1, while 21 gives 1.05 and so 2. A release outside keeps the loaded 2.5,
// which is not rounded.
TEST_F(RatingFixture, PointerTable) {
    struct Case {
        int maxRating;
        int releaseX;
        bool inside;
        double rating;
    } cases[] = {
        {5, 41, true, 3.0}, {5, 0, true, 0.0},  {5, 99, true, 5.0},  {5, 20, true, 1.0},
        {5, 21, true, 2.0}, {3, 41, true, 2.0}, {5, 41, false, 2.5},
    };
    for (const Case& c : cases) {
        YXConRating* r = BuildRating("Rating=\"2.5\" MaxRating=\"" + std::to_string(c.maxRating) + "\"");
        ASSERT_NE(r, nullptr);
        // The natural width of five 20-pixel stars, scaled to 100 for a tidy fraction.
        r->SetRect(0, 0, 100, 10, 0);
        int capture = 0;
        ASSERT_EQ(r->OnButtonDown(1, c.releaseX, 5, &capture), 1);
        EXPECT_EQ(r->state, YXConRating::kPressed);
        int out = 0;
        // The control ends at x = 100, so 150 counts as released outside.
        r->OnButtonUp(1, c.inside ? c.releaseX : 150, 5, 1, &out);
        EXPECT_DOUBLE_EQ(r->rating, c.rating) << c.maxRating << " " << c.releaseX;
        EXPECT_EQ(r->state, c.inside ? YXConRating::kHover : YXConRating::kNormal);
    }
}

// A rating of 2.5 fills 2.5 * 20 = 50 pixels. Pixel 50 falls in the middle of the third star, so
// it must be green, the empty picture's right half; an empty picture started afresh there would
// show blue. The next star begins at 60 with blue.
TEST_F(RatingFixture, StarsLineUpWithTheGrid) {
    YXConRating* r = BuildRating("Rating=\"2.5\"");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Width(), 100);
    EXPECT_EQ(r->Height(), 10);
    // 50 pixels of full stars, then the empty picture from its middle.
    EXPECT_EQ(Pixel(49, 5), 0xFFFFFF00u);
    EXPECT_EQ(Pixel(50, 5), kGreen);
    EXPECT_EQ(Pixel(59, 5), kGreen);
    EXPECT_EQ(Pixel(60, 5), kBlue);
    // Hovering at the first star shows the pointer's star in focus pictures and
    // the stored rating beyond it in normal full stars.
    Mouse(window->m_hWnd, WM_MOUSEMOVE, 10, 5);
    EXPECT_EQ(r->state, YXConRating::kHover);
    // The pointer at x = 10 stands for one star, so 0 to 19 is red. The stored rating shows in
    // yellow from 20 to 49, and the empty stars still begin at 50.
    EXPECT_EQ(Pixel(10, 5), kRed);
    EXPECT_EQ(Pixel(30, 5), 0xFFFFFF00u);
    EXPECT_EQ(Pixel(50, 5), kGreen);
    // The leave message is sent by hand, so the test need not wait for the system to notice the
    // cursor leaving.
    SendMessageW(window->m_hWnd, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(r->state, YXConRating::kNormal);
}

TEST_F(RatingFixture, NoStarsAndDisabled) {
    YXConRating* r = BuildRating("MaxRating=\"0\" Rating=\"2\"");
    ASSERT_NE(r, nullptr);
    r->SetRect(0, 0, 50, 10, 1); // paints without dividing by the star count
    // Any share of zero stars is zero. A click then has nothing to choose either, and the rating
    // ends at 0 although the skin asked for 2.
    EXPECT_EQ(r->RatingAt(0.7), 0u);
    int capture = 0, out = 0;
    r->OnButtonDown(1, 30, 5, &capture);
    r->OnButtonUp(1, 30, 5, 1, &out);
    EXPECT_EQ(r->rating, 0.0);
    r = BuildRating("");
    // The state is set directly on the loaded control. Presses of either button and moves must
    // then all return 0, where a press on an enabled control returns 1.
    r->state = YXConRating::kDisabled;
    EXPECT_EQ(r->OnButtonDown(1, 30, 5, &capture), 0);
    EXPECT_EQ(r->OnMouseMove(30, 5, 0, &capture), 0);
    EXPECT_EQ(r->OnButtonDown(3, 30, 5, &capture), 0);
}

// ---- popup-menu button ----

TEST(PopupMenuPosition, Table) {
    // Position 1 opens downwards and 0 upwards, and x is the control's left edge in each case.
    // When the menu does not fit it flips to the other side: 570 + 80 = 650 is past 600, so it
    // goes to 550 - 80 = 470; 50 - 80 = -30 is above the work area, so it goes to the bottom edge,
    // 70. Touching the edge still fits, as 80 - 80 = 0 shows.
    const RECT work{0, 0, 800, 600};
    struct Case {
        RECT control;
        int height;
        int position;
        POINT at;
    } cases[] = {
        {{100, 100, 150, 120}, 80, 1, {100, 120}}, // down, room below
        {{100, 550, 150, 570}, 80, 1, {100, 470}}, // down near the bottom: above the control
        {{100, 100, 150, 120}, 80, 0, {100, 20}},  // up, room above
        {{100, 50, 150, 70}, 80, 0, {100, 70}},    // up near the top: below the control
        {{100, 80, 150, 100}, 80, 0, {100, 0}},    // up, exactly fits
    };
    for (const Case& c : cases) {
        const POINT p = YXConPopupMenuButton::MenuPosition(c.control, c.height, work, c.position);
        EXPECT_EQ(p.x, c.at.x);
        EXPECT_EQ(p.y, c.at.y) << c.control.top << " " << c.position;
    }
}

// The owner's answers to the button's notifications, and what it does meanwhile.
struct PopupOwnerScript {
    YXWindowMain* window = nullptr;
    // Zero means no unloading, since the procedure below only compares it with 2 and 3.
    WPARAM unloadOn = 0; // 2: before the menu, 3: after it
    // A value other than zero tells the button that the owner has dealt with the choice, so the
    // menu's command is not sent.
    LRESULT answerClosed = 0;
    std::vector<WPARAM> notified;
    UINT chosen = 0;
    WNDPROC previous = nullptr;
};
// A window procedure takes no user data, so the running test's script is reached through this
// pointer. It is null outside PopupFixture tests.
PopupOwnerScript* g_popupScript = nullptr;

// Replaces the owner's procedure and takes only the button's two notifications. The rest, the
// commands included, goes on to the previous procedure, so the owner's notes are still filled.
LRESULT CALLBACK PopupOwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    PopupOwnerScript* s = g_popupScript;
    if (s && msg == WM_YXSKIN_NOTIFY && (wParam == 2 || wParam == 3)) {
        s->notified.push_back(wParam);
        // The command is copied before the possible unload below, because the record is only lent
        // for the length of this call.
        if (wParam == 3)
            s->chosen = reinterpret_cast<const YXConPopupMenuButton::ClosedRecord*>(lParam)->command;
        // The skin is unloaded while the button is still waiting for this answer, so the button
        // has to cope with being gone when the call returns.
        if (wParam == s->unloadOn) s->window->UnloadSkin();
        return wParam == 3 ? s->answerClosed : 0;
    }
    return CallWindowProcW(s->previous, hwnd, msg, wParam, lParam);
}

class PopupFixture : public InteractiveFixture {
protected:
    // The base set-up comes first because the window and the owner must exist. Menu 500 has one
    // popup, at index 0, holding commands 701 and 702; BuildPopup gives the name MENU the same
    // number.
    void SetUp() override {
        InteractiveFixture::SetUp();
        MenuTemplate menu;
        MenuTemplateItem first;
        first.text = L"First";
        MenuTemplateItem play, stop;
        play.text = L"Play";
        play.id = 701;
        stop.text = L"Stop";
        stop.id = 702;
        first.popup = {play, stop};
        menu.items.push_back(first);
        vek::ui::RegisterMenuResource(MAKEINTRESOURCEW(500), menu);
        script.window = window.get();
        script.previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(owner->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PopupOwnerProc)));
        g_popupScript = &script;
    }
    // The chooser goes first, as it may refer to a test's locals. The old procedure is put back
    // before the pointer is cleared, because PopupOwnerProc needs the script to pass messages on.
    void TearDown() override {
        vek::ui::testing::SetMenuChooser(nullptr);
        SetWindowLongPtrW(owner->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(script.previous));
        g_popupScript = nullptr;
        InteractiveFixture::TearDown();
    }
    YXConPopupMenuButton* BuildPopup(const std::string& extra = "MenuID=\"MENU\"", bool loads = true) {
        folder.Write("b.png", SolidPng(10, 8, kRed));
        return BuildOne<YXConPopupMenuButton>(
            "PopupMenuButtonControl",
            "Width=\"30\" Height=\"16\" ButtonControlType=\"bitmap\" Image=\"b.png\" " + extra,
            "<DefineControlID ID=\"MENU\" Value=\"500\"/>", loads);
    }
    void Click() {
        MouseAt(WM_LBUTTONDOWN, 5, 5);
        MouseAt(WM_LBUTTONUP, 5, 5);
    }
    PopupOwnerScript script;
};

TEST_F(PopupFixture, TheChosenCommandReachesTheOwner) {
    YXConPopupMenuButton* b = BuildPopup();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->menuId, 500);
    // The choice is queued before the click, because the menu opens and closes within the click
    // itself.
    vek::ui::testing::QueueMenuChoice(702);
    Click();
    EXPECT_EQ(script.notified, (std::vector<WPARAM>{2, 3}));
    EXPECT_EQ(script.chosen, 702u);
    // The button's own click, then the menu's command.
    EXPECT_EQ(Commands(), (std::vector<int>{10, 702}));
    // An answered close notification keeps the menu's command.
    script.answerClosed = 1;
    // Forgets the first round's commands, so that the list below holds only the second click's.
    owner->notes.clear();
    vek::ui::testing::QueueMenuChoice(701);
    Click();
    EXPECT_EQ(Commands(), std::vector<int>{10});
}

TEST_F(PopupFixture, LoadErrors) {
    EXPECT_EQ(BuildPopup("MenuID=\"NOPE\"", false), nullptr);
    EXPECT_NE(ErrorText().find("NOPE"), std::string::npos) << ErrorText();
    EXPECT_EQ(BuildPopup("MenuID=\"MENU\" MenuPosition=\"left\"", false), nullptr);
    // The menu has only one entry, at index 0, so submenu 3 does not exist. This still loads,
    // unlike a wrong name or position.
    YXConPopupMenuButton* b = BuildPopup("MenuID=\"MENU\" MenuPosition=\"up\" SubMenu=\"3\"");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->menuPosition, 0);
    // A submenu index past the end opens an empty popup.
    vek::ui::testing::QueueMenuChoice(0);
    Click();
    EXPECT_EQ(script.chosen, 0u);
}

// The owner may unload the skin at three points of one click, and each destroys the button while
// its click handler is still running. The click's own command, 10, has already gone out in all
// three.
TEST_F(PopupFixture, TheSkinUnloadedAroundTheMenu) {
    struct Case {
        const char* name;
        WPARAM unloadOn;
        bool inMenu;
    } cases[] = {{"before the menu", 2, false}, {"inside the menu", 0, true}, {"after the menu", 3, false}};
    for (const Case& c : cases) {
        // Each round ends with an empty window, so the next one has to load the skin again.
        ASSERT_NE(BuildPopup(), nullptr) << c.name;
        script.notified.clear();
        script.unloadOn = c.unloadOn;
        if (c.inMenu) {
            // The chooser stands in for the user while the menu is open. It unloads the skin and
            // still returns a valid command, which shows that the command is dropped because the
            // button is gone, not because nothing was chosen.
            vek::ui::testing::SetMenuChooser([&](HMENU) {
                window->UnloadSkin();
                return 701u;
            });
        } else {
            vek::ui::testing::SetMenuChooser(nullptr);
            vek::ui::testing::QueueMenuChoice(701);
        }
        owner->notes.clear();
        Click();
        EXPECT_TRUE(window->Controls().empty()) << c.name;
        EXPECT_EQ(Commands(), std::vector<int>{10}) << c.name; // the menu's command is dropped
        // Lets messages still queued for the destroyed control come through before the next skin
        // is loaded.
        PumpAll();
    }
    vek::ui::testing::SetMenuChooser(nullptr);
}

} // namespace interactive_controls_test
