// Buttons and statics: the frame table, input, commands and string commands,
// autosize, animation by timer, click modes.

#include "tests/skin/SkinTestSupport.h"

#include "skin/YXConButton.h"
#include "skin/YXConStatic.h"
#include "skin/YXManAlign.h"
#include "skin/YXManTimer.h"
#include "skin/YXSubBitmap.h"

#include "app/RegisteredMessages.h"
#include "platform/user/UserLayer.h"

namespace button_static_test {

using namespace skintest;

// A strip of n frames of 10 x 8; frame f is opaque with red = 40 * (f + 1).
fixture::Bytes Strip(int n) {
    // The integer division x / 10 picks the frame: x = 25 lies in frame 2 and gets red 120. Six
    // frames reach red 240; a seventh would need 280, which no longer fits the red byte.
    return PatternPng(10 * n, 8, [](int x, int) { return 0xFF000000u | (static_cast<uint32_t>(40 * (x / 10 + 1)) << 16); });
}

// Reads the frame back from the pixels by undoing the arithmetic of Strip: it samples the middle
// of a 10 x 8 control, and red 120 gives 120 / 40 - 1 = 2. A red below 40 gives -1, so an undrawn
// black area is not mistaken for frame 0.
int FrameShown(YXSubBitmap* buffer, const YXConBase* c) {
    return static_cast<int>(((buffer->PixelAt(c->rect.left + 5, c->rect.top + 4) >> 16) & 0xFF) / 40) - 1;
}

class ButtonFixture : public SkinHarness {
protected:
    // Writes a strip of the given number of frames, then loads a skin whose one button shows it.
    // Each call builds the skin again, so the callers go on with the pointer from the latest call.
    YXConButton* BuildButton(const std::string& split, int frames, const std::string& extra = std::string()) {
        folder.Write("strip.png", Strip(frames));
        // An empty split leaves the attribute out altogether, which is a different input from
        // Split="". GO and MENU are defined as bare ids without a control, so that CMD and RCMD
        // have values to send.
        const std::string xml = Description(
            "<ButtonControl ID=\"B\" Align=\"lefttop\" Width=\"10\" Height=\"8\" ButtonControlType=\"bitmap\" "
            "Image=\"strip.png\" " + (split.empty() ? std::string() : "Split=\"" + split + "\" ") + extra + "/>",
            "<DefineControlID ID=\"B\" Value=\"10\"/><DefineControlID ID=\"GO\" Value=\"11\"/>"
            "<DefineControlID ID=\"MENU\" Value=\"12\"/>");
        // A fatal ASSERT cannot be used in a function that returns a value, so a failed build is
        // recorded here and the function still goes on to the lookup.
        EXPECT_TRUE(Build(xml)) << ErrorText();
        return Control<YXConButton>(10);
    }
};

// Checks the choice of frame twice per row: as the number CurrentFrame computes and as the pixels
// drawn. With Split 4, for example, state 1 gives frame 1, checked gives 2, and disabled gives 3
// even though state is 1.
TEST_F(ButtonFixture, FrameTable) {
    struct Case {
        // An empty string stands for a button without a Split attribute; the last row expects it
        // to behave like a split of 4 on a four-frame strip.
        const char* split;
        int frames;
        // These are written straight into the button's fields, so a row can set up combinations
        // without playing the input that leads to them.
        int enabled, checked, state;
        int frame;
    } cases[] = {
        {"1", 1, 1, 0, 2, 0},  {"2", 2, 1, 0, 1, 0},  {"2", 2, 1, 0, 2, 1},  {"2", 2, 1, 1, 0, 1},
        {"3", 3, 1, 0, 3, 2},  {"3", 3, 0, 1, 2, 0},  {"4", 4, 1, 0, 1, 1},  {"4", 4, 0, 0, 1, 3},
        {"4", 4, 1, 1, 0, 2},  {"4", 4, 1, 0, 4, 3},  {"5", 5, 0, 1, 0, 4},  {"5", 5, 0, 0, 0, 3},
        {"5", 5, 1, 0, 4, 4},  {"5", 5, 1, 0, 5, 4},  {"-3", 3, 0, 1, 0, 2}, {"-3", 3, 1, 0, 3, 0},
        {"-3", 3, 1, 0, 4, 2}, {"", 4, 1, 0, 1, 1},
    };
    for (const Case& c : cases) {
        YXConButton* b = BuildButton(c.split, c.frames);
        ASSERT_NE(b, nullptr) << c.split;
        b->enabled = c.enabled;
        b->checked = c.checked;
        b->state = c.state;
        EXPECT_EQ(b->CurrentFrame(), c.frame) << "split " << c.split << " state " << c.state;
        // The fields above were changed behind the button's back, so the skin is reset before the
        // buffer is read. The button pointer has to stay valid across this call, as the next line
        // uses its rectangle.
        window->ResetSkin();
        EXPECT_EQ(FrameShown(window->BackBuffer(), b), c.frame) << "split " << c.split << " state " << c.state;
    }
}

// A two-frame button has no separate hover picture, so a move over it changes nothing and asks for
// no leave tracking. The four-frame button does both, and the leave brings frame 0 back.
TEST_F(ButtonFixture, HoverFramesAndLeaveTracking) {
    YXConButton* two = BuildButton("2", 2);
    int track = 0;
    EXPECT_EQ(two->OnMouseMove(3, 3, 0, &track), 0);
    EXPECT_EQ(track, 0);
    YXConButton* four = BuildButton("4", 4);
    EXPECT_EQ(four->OnMouseMove(3, 3, 0, &track), 1);
    // The variable was still 0 after the two-frame button, so the 1 must come from this button's
    // move.
    EXPECT_EQ(track, 1);
    EXPECT_EQ(four->CurrentFrame(), 1);
    EXPECT_EQ(four->OnMouseLeave(), 1);
    EXPECT_EQ(four->CurrentFrame(), 0);
    EXPECT_EQ(four->OnMouseMove(30, 3, 0, &track), 0); // outside
}

// The first argument of the button calls is the mouse button: 1 left, 2 right, 3 middle. The
// command goes out on release, and only if the release point lies inside the control.
TEST_F(ButtonFixture, ClicksSendCommandsStringCommandsAndNothingOutside) {
    YXConButton* b = BuildButton("4", 4, "CMD=\"GO\" RCMD=\"MENU\"");
    int capture = 0, out = 0;
    ASSERT_EQ(b->OnButtonDown(1, 2, 2, &capture), 1);
    EXPECT_EQ(capture, 1);
    EXPECT_EQ(b->OnButtonUp(1, 2, 2, 1, &out), 1);
    ASSERT_TRUE(b->OnButtonDown(2, 2, 2, &capture));
    b->OnButtonUp(2, 2, 2, 1, &out);
    // The left click sent CMD (GO, 11) and the right click RCMD (MENU, 12), in the order of the
    // clicks.
    EXPECT_EQ(Commands(), (std::vector<int>{11, 12}));
    // Released outside: nothing is sent, the button is back in its normal state.
    owner->notes.clear();
    ASSERT_TRUE(b->OnButtonDown(1, 2, 2, &capture));
    // The point 40,40 is outside the 10 x 8 button. The release still counts as handled and
    // returns 1, because the press had been taken.
    EXPECT_EQ(b->OnButtonUp(1, 40, 40, 1, &out), 1);
    EXPECT_EQ(b->state, 0);
    EXPECT_TRUE(Commands().empty());
    // A middle click is never taken; a right click without RCMD and ID2 is not either.
    EXPECT_EQ(b->OnButtonDown(3, 2, 2, &capture), 0);
    YXConButton* plain = BuildButton("4", 4);
    EXPECT_EQ(plain->OnButtonDown(2, 2, 2, &capture), 0);
    // Without CMD the control's own id goes.
    ASSERT_TRUE(plain->OnButtonDown(1, 2, 2, &capture));
    plain->OnButtonUp(1, 2, 2, 1, &out);
    // The notes were last cleared before the release outside, so this exact list also shows that
    // the refused middle and right clicks sent nothing.
    EXPECT_EQ(Commands(), (std::vector<int>{10}));
}

TEST_F(ButtonFixture, OnEventRunsTheScriptForTheLeftButtonOnly) {
    std::string xml = Description(
        "<ButtonControl ID=\"B\" Align=\"lefttop\" Width=\"10\" Height=\"8\" ButtonControlType=\"transparent\" "
        "OnEvent=\"Clicked('left');\" RCMD=\"MENU\"/><StaticControl ID=\"T\" Align=\"client\"/>",
        "<DefineControlID ID=\"B\" Value=\"10\"/><DefineControlID ID=\"MENU\" Value=\"12\"/>"
        "<DefineControlID ID=\"T\" Value=\"13\"/>");
    // The script block has to go in ahead of the PreDefine element. If Description stopped writing
    // that tag, find would return npos and insert would throw.
    xml.insert(xml.find("<PreDefine>"), "<?Script\nvoid Clicked(string side) { SetControlText(\"T\", side); }\n?>");
    ASSERT_TRUE(Build(xml)) << ErrorText();
    auto* b = Control<YXConButton>(10);
    int capture = 0, out = 0;
    ASSERT_TRUE(b->OnButtonDown(1, 2, 2, &capture));
    b->OnButtonUp(1, 2, 2, 1, &out);
    EXPECT_EQ(window->GetControl(13)->texts[0], L"left"); // the apostrophes became quotes
    ASSERT_TRUE(b->OnButtonDown(2, 2, 2, &capture));
    b->OnButtonUp(2, 2, 2, 1, &out);
    // The list holds the right click's command alone: the left click ran the script and sent no
    // command of its own.
    EXPECT_EQ(Commands(), (std::vector<int>{12}));
    // A command the script cannot run is reported to the owner as notice 1.
    b->command = L"Missing();";
    ASSERT_TRUE(b->OnButtonDown(1, 2, 2, &capture));
    b->OnButtonUp(1, 2, 2, 1, &out);
    const OwnerNote* notice = owner->Last(WM_YXSKIN_NOTIFY);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->wParam, 1u);
    // Besides the notice to the owner, the failed script call leaves its error number in the
    // window.
    EXPECT_EQ(window->loadError, 37);
}

TEST_F(ButtonFixture, AutosizeAndTheFifthColourPair) {
    // With Split 3 the 90-pixel picture gives frames 30 wide, and the autosize checks below start
    // from that number.
    folder.Write("wide.png", PatternPng(90, 20, [](int, int) { return 0xFF808080u; }));
    folder.Write("alt.png", Strip(5));
    ASSERT_TRUE(Build(Description("<ButtonControl ID=\"B\" Align=\"none\" Width=\"autosize\" Height=\"autosize\" "
                                  "Gaps=\"2,0,3,0\" ButtonControlType=\"bitmap\" Image=\"wide.png\" Image2=\"alt.png\" "
                                  "Split=\"3\" FontColor5=\"#FF0000\" MinSize=\"0,0\"/>",
                                  "<DefineControlID ID=\"B\" Value=\"10\"/>")));
    YXManAlign* node = window->LayoutRoot()->Children().front().get();
    EXPECT_EQ(node->info.width, 35); // 90 / 3 plus the gaps
    EXPECT_EQ(node->info.right, 35);
    auto* b = Control<YXConButton>(10);
    // The minimum is the frame width without the gaps, 30 and not 35, although the skin asks for
    // MinSize 0,0.
    EXPECT_EQ(b->minWidth, 30);
    // Showing image 2 while only the fifth colour pair is set: state 5, drawn with the state-4 frame.
    ASSERT_TRUE(b->SetImageNum(1, 0));
    EXPECT_EQ(b->state, 5);
    EXPECT_EQ(b->CurrentFrame(), 2);
    // The numbers count from 0, so 1 chose Image2 above and 2 asks for a third picture, which this
    // button does not have.
    EXPECT_FALSE(b->SetImageNum(2, 0));
}

class StaticFixture : public SkinHarness {};

TEST_F(StaticFixture, StaticsLetClicksThroughUnlessTheyAskForThem) {
    // Three columns 50 wide and a fourth that takes the rest. HitTest and the button calls take
    // points relative to the control, so 5,5 lies inside each of them, while ControlFromPoint
    // takes a point in the window, where 5,5 falls on the first column.
    ASSERT_TRUE(Build(Description("<StaticControl ID=\"S\" Align=\"left\" Width=\"50\"/>"
                                  "<StaticControl ID=\"T\" Align=\"left\" Width=\"50\" Tooltip=\"tip\"/>"
                                  "<StaticControl ID=\"C\" Align=\"left\" Width=\"50\" NotifyClick=\"1\" CMD=\"GO\"/>"
                                  "<StaticControl ID=\"D\" Align=\"client\" NotifyClick=\"2\"/>",
                                  "<DefineControlID ID=\"S\" Value=\"20\"/><DefineControlID ID=\"T\" Value=\"21\"/>"
                                  "<DefineControlID ID=\"C\" Value=\"22\"/><DefineControlID ID=\"D\" Value=\"23\"/>"
                                  "<DefineControlID ID=\"GO\" Value=\"30\"/>")));
    EXPECT_FALSE(window->GetControl(20)->HitTest(5, 5));
    EXPECT_TRUE(window->GetControl(21)->HitTest(5, 5));
    EXPECT_EQ(window->ControlFromPoint(5, 5), nullptr);
    auto* click = Control<YXConStatic>(22);
    int capture = 0, out = 0;
    EXPECT_EQ(click->OnButtonDown(1, 5, 5, &capture), 1);
    click->OnButtonUp(1, 5, 5, 1, &out);
    auto* dbl = Control<YXConStatic>(23);
    // Button code 4 is the double click that NotifyClick 2 waits for. The command goes out on this
    // call, without a release, and carries the control's own id 23 because there is no CMD.
    dbl->OnButtonDown(4, 5, 5, &capture);
    EXPECT_EQ(Commands(), (std::vector<int>{30, 23}));
    click->enabled = 0;
    EXPECT_FALSE(click->HitTest(5, 5));
}

TEST_F(StaticFixture, AnimationStepsOnItsTimer) {
    // The clock is switched to manual before the skin is built, so that the animation timer starts
    // from a known time and moves only with AdvanceClock.
    vek::user::UseManualClock(true, 1000);
    folder.Write("anim.png", Strip(4));
    // The two delay attributes differ on purpose of the check: AniDelay is the one that counts. A
    // step of 250 gives 0, 1, 2, 3, 0 below, whereas 500 would give 0, 0, 1, 1, 2.
    ASSERT_TRUE(Build(Description("<StaticControl ID=\"A\" Align=\"lefttop\" Width=\"10\" Height=\"8\" "
                                  "StaticControlType=\"bitmap\" Image=\"anim.png\" ImageType=\"animation\" "
                                  "AniSplit=\"4\" AnimDelay=\"500\" AniDelay=\"250\"/>"
                                  "<StaticControl ID=\"Z\" Align=\"bottom\" Height=\"10\" StaticControlType=\"bitmap\" "
                                  "Image=\"anim.png\" ImageType=\"tileanimation\" AniSplit=\"0\"/>",
                                  "<DefineControlID ID=\"A\" Value=\"40\"/><DefineControlID ID=\"Z\" Value=\"41\"/>")));
    auto* a = Control<YXConStatic>(40);
    std::vector<int> seen;
    for (int step = 0; step < 5; ++step) {
        // The frame is read before the clock moves, so the first entry is the picture as loaded
        // and the fifth shows the wrap from frame 3 to 0.
        seen.push_back(FrameShown(window->BackBuffer(), a));
        vek::user::AdvanceClock(250);
        PumpAll();
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 0}));
    // A strip that names no frames counts as one frame.
    EXPECT_EQ(Control<YXConStatic>(41)->aniFrame, 0);
    // The clock setting outlives the fixture, so real time is restored for the tests that follow.
    vek::user::UseManualClock(false);
}

TEST_F(StaticFixture, AMissingPictureIsRecordedButTheStaticLoads) {
    ASSERT_TRUE(Build(Description("<StaticControl ID=\"S\" Align=\"client\" StaticControlType=\"bitmap\" "
                                  "Image=\"gone.png\" FontName=\"nofont\"/>",
                                  "<DefineControlID ID=\"S\" Value=\"20\"/>")));
    YXConBase* s = window->GetControl(20);
    ASSERT_NE(s, nullptr);
    // A missing picture is noted on the control and the build succeeds; the bare gradient below
    // makes the build itself fail, and its number is found on the window.
    EXPECT_EQ(s->loadError, 6);
    EXPECT_FALSE(Build(Description("<StaticControl Align=\"client\" StaticControlType=\"gradient\"/>")));
    EXPECT_EQ(window->loadError, 7);
}

// A colour static fills its whole area with the colour, also after the
// window grew, from a picture one row tall (not one of the control's size).
TEST_F(StaticFixture, AColourStaticFillsItsAreaFromOneRow) {
    ASSERT_TRUE(Build(
        Description("<StaticControl ID=\"S\" Align=\"top\" Height=\"10\"/>"
                    "<StaticControl ID=\"C\" Align=\"client\" StaticControlType=\"color\" "
                    "ControlColor=\"#336699\"/>",
                    "<DefineControlID ID=\"S\" Value=\"20\"/><DefineControlID ID=\"C\" Value=\"21\"/>")));
    auto* colour = Control<YXConStatic>(21);
    ASSERT_NE(colour, nullptr);
    ::ShowWindow(owner->hwnd, SW_SHOWNA);
    PumpAll();
    for (const SIZE size : {SIZE{200, 100}, SIZE{317, 181}}) {
        SCOPED_TRACE(testing::Message() << size.cx << " x " << size.cy);
        ::SetWindowPos(window->m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOMOVE);
        ::InvalidateRect(window->m_hWnd, nullptr, FALSE);
        PumpAll();
        const RECT r = colour->rect;
        ASSERT_EQ(r.right - r.left, size.cx);
        ASSERT_EQ(r.bottom - r.top, size.cy - 10);
        ASSERT_NE(colour->colorSurface, nullptr);
        EXPECT_EQ(colour->colorSurface->height, 1);
        int wrong = 0;
        // Mismatches are summed into one number, since an expectation per pixel could report tens
        // of thousands of failures. The mask drops alpha from the comparison.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                wrong += (window->BackBuffer()->PixelAt(x, y) & 0xFFFFFFu) != 0x336699u;
        EXPECT_EQ(wrong, 0);
    }
}

// A window out of view is not drawn at each change of size; it is drawn whole,
// at its last size, when it comes into view.
TEST_F(StaticFixture, AWindowSizedOutOfViewIsDrawnWholeWhenShown) {
    ASSERT_TRUE(Build(Description("<StaticControl ID=\"C\" Align=\"client\" StaticControlType=\"color\" "
                                  "ControlColor=\"#336699\"/>",
                                  "<DefineControlID ID=\"C\" Value=\"21\"/>")));
    auto* colour = Control<YXConStatic>(21);
    ASSERT_NE(colour, nullptr);
    // Reads a fixed 317 x 181 area, so it is called only after the buffer has been found to have
    // that size.
    auto wrongPixels = [&] {
        int wrong = 0;
        for (int y = 0; y < 181; ++y)
            for (int x = 0; x < 317; ++x)
                wrong += (window->BackBuffer()->PixelAt(x, y) & 0xFFFFFFu) != 0x336699u;
        return wrong;
    };
    ::SetWindowPos(owner->hwnd, nullptr, 0, 0, 317, 181, SWP_NOZORDER | SWP_NOMOVE);
    for (const SIZE size : {SIZE{250, 120}, SIZE{317, 181}})
        ::SetWindowPos(window->m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOMOVE);
    PumpAll();
    // Counts matching pixels in the window's own surface, not in the skin's buffer. The surface
    // lock is held for the whole read, and a window without a surface counts as 0.
    auto onWindow = [&] {
        auto lock = vek::user::LockSurfaces();
        auto surface = vek::user::GetWindowSurface(window->m_hWnd);
        int shown = 0;
        for (size_t i = 0; surface && i < surface->pixels.size(); ++i) shown += (surface->pixels[i] & 0xFFFFFFu) == 0x336699u;
        return shown;
    };
    EXPECT_EQ(onWindow(), 0); // not drawn while out of view
    ::ShowWindow(owner->hwnd, SW_SHOWNA);
    PumpAll();
    ASSERT_EQ(window->BackBuffer()->width, 317);
    ASSERT_EQ(window->BackBuffer()->height, 181);
    EXPECT_EQ(wrongPixels(), 0);
    EXPECT_EQ(onWindow(), 317 * 181);
}

// A window out of view is not drawn at all: its buffer is drawn when its
// picture is asked for (or when the window comes into view).
TEST_F(StaticFixture, AWindowOutOfViewIsDrawnWhenItsPictureIsAskedFor) {
    ASSERT_TRUE(Build(Description("<StaticControl ID=\"C\" Align=\"client\" StaticControlType=\"color\" "
                                  "ControlColor=\"#336699\"/>",
                                  "<DefineControlID ID=\"C\" Value=\"21\"/>")));
    // The pointer is kept because asking the window for its buffer is what triggers a pending
    // redraw; reading through the kept pointer shows the pixels as they are.
    YXSubBitmap* buffer = window->BackBuffer();
    ASSERT_EQ(buffer->PixelAt(5, 5) & 0xFFFFFFu, 0x336699u);
    // One green pixel serves as a marker: it survives as long as nothing is drawn and disappears
    // with the next redraw.
    buffer->Fill(5, 5, 1, 1, 0xFF00FF00);
    window->GetControl(21)->Invalidate();
    EXPECT_EQ(buffer->PixelAt(5, 5), 0xFF00FF00u); // not drawn while out of view
    EXPECT_EQ(window->BackBuffer()->PixelAt(5, 5) & 0xFFFFFFu, 0x336699u);
}

// A control redrawn while its window is out of view changes the window's
// buffer, not the window: nothing is drawn to a window nobody sees, and the
// window shows the new picture once it comes into view.
TEST_F(StaticFixture, AControlRedrawnOutOfViewReachesTheWindowWhenShown) {
    ASSERT_TRUE(Build(Description("<StaticControl ID=\"C\" Align=\"client\" StaticControlType=\"color\" "
                                  "ControlColor=\"#336699\"/>",
                                  "<DefineControlID ID=\"C\" Value=\"21\"/>")));
    auto* colour = Control<YXConStatic>(21);
    ASSERT_NE(colour, nullptr);
    PumpAll();
    // RGB packs red into the lowest byte, giving 0x448811, while buffer pixels hold red above
    // green and blue. The count below therefore looks for 0x118844.
    colour->controlColor = RGB(0x11, 0x88, 0x44);
    colour->Update();
    colour->Invalidate();
    const RECT r = colour->rect;
    // With an empty rectangle the area and the counts would all be 0, and the test would pass
    // without checking anything.
    ASSERT_FALSE(IsRectEmpty(&r));
    // Takes the pixel reader as a parameter, so the buffer and the window surface are counted over
    // the same rectangle by the same rule.
    auto count = [&](auto pixelAt) {
        int shown = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) shown += (pixelAt(x, y) & 0xFFFFFFu) == 0x118844u;
        return shown;
    };
    const int area = (r.right - r.left) * (r.bottom - r.top);
    EXPECT_EQ(count([&](int x, int y) { return window->BackBuffer()->PixelAt(x, y); }), area);
    auto onWindow = [&] {
        auto lock = vek::user::LockSurfaces();
        auto surface = vek::user::GetWindowSurface(window->m_hWnd);
        // A missing surface gives -1 and not 0, so it cannot pass for a window that was simply not
        // drawn yet.
        if (!surface) return -1;
        return count([&](int x, int y) { return surface->pixels[static_cast<size_t>(y) * surface->width + x]; });
    };
    EXPECT_EQ(onWindow(), 0); // not drawn while out of view
    ::ShowWindow(owner->hwnd, SW_SHOWNA);
    PumpAll();
    EXPECT_EQ(onWindow(), area);
}

} // namespace button_static_test
