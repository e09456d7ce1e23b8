// The fading static, the image frame and the mouse-over static: image types,
// pictures and clicks, the reflection, the fades driven tick by tick, and a
// skin unloaded while a fade runs.

#include "tests/skin/SkinTestSupport.h"

#include "skin/YXConStaticFade.h"
#include "skin/YXManAlign.h"
#include "skin/YXManTimer.h"
#include "skin/YXSubBitmap.h"

#include "app/RegisteredMessages.h"
#include "platform/core/Time.h"
#include "platform/user/UserLayer.h"

namespace fade_controls_test {

using namespace skintest;

constexpr uint32_t kRed = 0xFFFF0000u;

// The key's timer of a control in the window's table, or null.
const STimer* FindTimer(YXWindowMain& window, const YXConBase* control, int key) {
    for (UINT_PTR id = 1; id < 400; ++id)
        if (const STimer* t = window.Timers()->Find(id); t && t->control == control && t->key == key)
            return t;
    return nullptr;
}

class FadeFixture : public SkinHarness {
protected:
    YXConStaticFade* BuildFade(const std::string& attributes,
                               const std::string& element = "StaticFadeControl") {
        const std::string xml = Description(
            "<" + element + " ID=\"F\" Align=\"lefttop\" Width=\"30\" Height=\"20\" " + attributes + "/>",
            "<DefineControlID ID=\"F\" Value=\"10\"/>");
        EXPECT_TRUE(Build(xml)) << ErrorText();
        return Control<YXConStaticFade>(10);
    }
    uint32_t Pixel(int x, int y) {
        window->PresentBuffer(nullptr, nullptr);
        return window->BackBuffer()->PixelAt(x, y);
    }
    // A mouse message at client coordinates with the cursor there too (the
    // window reads the cursor for a captured release).
    void MouseAt(UINT msg, int x, int y) {
        POINT screen{x, y};
        ::ClientToScreen(window->m_hWnd, &screen);
        ::SetCursorPos(screen.x, screen.y);
        Mouse(window->m_hWnd, msg, x, y);
    }
};

TEST_F(FadeFixture, ImageTypeWordsAndTheirDrawing) {
    struct Case {
        const char* word;
        int type;
    } cases[] = {
        {"tile", 0},          {"stretch", 1},  {"frame", 2},        {"fillframe", 3},
        {"hframe", 4},        {"vframe", 5},   {"animation", 6},    {"stretchanimation", 7},
        {"tileanimation", 8}, {"ratio", 9},    {"rationofill", 10}, {"none", 11},
        {"stretchframe", 11}, {"STRETCH", 11},
    };
    folder.Write("p.png", SolidPng(10, 8, kRed));
    for (const Case& c : cases) {
        YXConStaticFade* f = BuildFade(
            std::string("StaticFadeControlType=\"bitmap\" Image=\"p.png\" ImageType=\"") + c.word + "\"");
        ASSERT_NE(f, nullptr) << c.word;
        EXPECT_EQ(f->imageType, c.type) << c.word;
    }
    // "stretchframe" is the picture at its own size here: nothing right of it.
    BuildFade("StaticFadeControlType=\"bitmap\" Image=\"p.png\" ImageType=\"stretchframe\"");
    EXPECT_EQ(Pixel(5, 4), kRed);
    EXPECT_EQ(Pixel(20, 4) & 0xFFFFFF, 0u);
    BuildFade("StaticFadeControlType=\"bitmap\" Image=\"p.png\" ImageType=\"stretch\"");
    EXPECT_EQ(Pixel(20, 15), kRed);
}

TEST_F(FadeFixture, KindsPicturesAndLoadErrors) {
    folder.Write("a.png", SolidPng(10, 8, kRed));
    folder.Write("b.png", SolidPng(10, 8, 0xFF00FF00u));
    // A missing third picture leaves the first one displayed.
    YXConStaticFade* f =
        BuildFade("StaticFadeControlType=\"bitmap\" Image=\"a.png\" Image2=\"b.png\" DefaultImageNum=\"3\"");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->imageIndex, 0);
    EXPECT_EQ(f->displayed, f->images[0]);
    f = BuildFade("StaticFadeControlType=\"bitmap\" Image=\"a.png\" Image2=\"b.png\" DefaultImageNum=\"1\"");
    EXPECT_EQ(f->displayed, f->images[1]);
    EXPECT_EQ(Pixel(3, 3), 0xFF00FF00u);

    f = BuildFade("StaticFadeControlType=\"color\" ControlColor=\"#0000ff\"");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, YXConStaticFade::kKindColor);
    EXPECT_EQ(Pixel(29, 19), 0xFF0000FFu);
    f = BuildFade("");
    EXPECT_EQ(f->kind, YXConStaticFade::kKindTransparent);
    EXPECT_EQ(f->fadeAmount, 1);
    EXPECT_EQ(f->fadeDelay, 100);
    ASSERT_NE(f->transition, nullptr);
    EXPECT_EQ(f->transition->Duration(), 100u);
    EXPECT_EQ(f->transition->Step(), 100u);
    EXPECT_EQ(f->transition->Easing(), 22);
    f = BuildFade("FadeDelay=\"40\" FadeAmount=\"0\" VariableSize=\"TRUE\"");
    EXPECT_EQ(f->transition, nullptr);
    EXPECT_TRUE(f->variableSize);

    EXPECT_FALSE(
        Build(Description("<StaticFadeControl Align=\"lefttop\" StaticFadeControlType=\"picture\"/>")));
    EXPECT_NE(ErrorText().find("StaticFadeControlType=picture"), std::string::npos) << ErrorText();
}

TEST_F(FadeFixture, ClickModes) {
    const std::string xml =
        Description("<StaticFadeControl ID=\"F\" Align=\"lefttop\" Width=\"30\" Height=\"20\" "
                    "NotifyClick=\"1\" CMD=\"GO\"/>"
                    "<StaticFadeControl ID=\"G\" Align=\"none\" Left=\"40\" Width=\"30\" Height=\"20\" "
                    "NotifyClick=\"2\"/>",
                    "<DefineControlID ID=\"F\" Value=\"10\"/><DefineControlID ID=\"G\" Value=\"12\"/>"
                    "<DefineControlID ID=\"GO\" Value=\"11\"/>");
    ASSERT_TRUE(Build(xml)) << ErrorText();
    // Pressed inside, released outside: nothing.
    MouseAt(WM_LBUTTONDOWN, 5, 5);
    MouseAt(WM_MOUSEMOVE, 90, 60);
    MouseAt(WM_LBUTTONUP, 90, 60);
    EXPECT_TRUE(Commands().empty());
    MouseAt(WM_LBUTTONDOWN, 5, 5);
    MouseAt(WM_LBUTTONUP, 6, 6);
    EXPECT_EQ(Commands(), std::vector<int>{11});
    // Double-click mode: the double-click alone sends the control's own id.
    owner->notes.clear();
    MouseAt(WM_LBUTTONDOWN, 45, 5);
    MouseAt(WM_LBUTTONUP, 45, 5);
    EXPECT_TRUE(Commands().empty());
    MouseAt(WM_LBUTTONDBLCLK, 45, 5);
    EXPECT_EQ(Commands(), std::vector<int>{12});
}

TEST_F(FadeFixture, FrameStepsPauseAndGoOn) {
    folder.Write("strip.png",
                 PatternPng(30, 8, [](int x, int) { return 0xFF000000u | (40u * (x / 10 + 1) << 16); }));
    YXConStaticFade* f = BuildFade("StaticFadeControlType=\"bitmap\" Image=\"strip.png\" "
                                   "ImageType=\"animation\" AniSplit=\"3\" AnimDelay=\"70\" "
                                   "AniDelay=\"90\" FadeDelay=\"60\"");
    ASSERT_NE(f, nullptr);
    const STimer* frame = FindTimer(*window, f, YXConStaticFade::kFrameTimerKey);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->period, 90u);
    EXPECT_EQ((Pixel(5, 4) >> 16) & 0xFF, 40u);
    f->OnTimer(YXConStaticFade::kFrameTimerKey);
    EXPECT_EQ(f->aniFrame, 1);
    EXPECT_EQ((Pixel(5, 4) >> 16) & 0xFF, 80u);
    EXPECT_EQ((f->nextFrame->PixelAt(5, 4) >> 16) & 0xFF, 80u); // the next frame, ready for a cross-fade
    EXPECT_EQ(FindTimer(*window, f, YXConStaticFade::kFrameTimerKey), nullptr);
    const STimer* pause = FindTimer(*window, f, YXConStaticFade::kPauseTimerKey);
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->period, 60u);
    f->OnTimer(YXConStaticFade::kPauseTimerKey);
    EXPECT_EQ(FindTimer(*window, f, YXConStaticFade::kPauseTimerKey), nullptr);
    EXPECT_NE(FindTimer(*window, f, YXConStaticFade::kFrameTimerKey), nullptr);
    f->OnTimer(YXConStaticFade::kFrameTimerKey);
    f->OnTimer(YXConStaticFade::kFrameTimerKey);
    EXPECT_EQ(f->aniFrame, 0);
}

TEST_F(FadeFixture, CrossFadeStepsRunInTheWindowsRefresh) {
    folder.Write("a.png", SolidPng(10, 10, kRed));
    YXConStaticFade* f = BuildFade(
        "StaticFadeControlType=\"bitmap\" Image=\"a.png\" ImageType=\"stretch\" VariableSize=\"1\"");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->blend->HasSurface());
    EXPECT_EQ(f->blend->width, 30);
    // Previous picture green, next frame red: a step at 0.25 is mostly green.
    f->previous->Create(10, 10);
    f->previous->FillAll(0xFF00FF00u);
    f->transition->TickForTest(0.25);
    EXPECT_EQ(f->displayed, f->images[0]); // nothing changes off the window's thread
    PumpAll();
    ASSERT_EQ(f->displayed, f->blend.get());
    const DWORD mixed = f->blend->PixelAt(15, 10);
    EXPECT_GT((mixed >> 8) & 0xFF, (mixed >> 16) & 0xFF);
    EXPECT_GT((mixed >> 16) & 0xFF, 0u);
    f->transition->TickForTest(1.0);
    PumpAll();
    EXPECT_EQ(f->blend->PixelAt(15, 10), kRed);
}

TEST_F(FadeFixture, ImageFrameRectangleReflectionAndOverlaps) {
    // Top half red, bottom half blue, opaque.
    folder.Write("pic.png", PatternPng(20, 100, [](int, int y) { return y < 50 ? kRed : 0xFF0000FFu; }));
    // The key colour is what shows through a skin folder's opaque picture.
    folder.Write("over.png", PatternPng(20, 100, [](int x, int) { return x == 0 ? 0xFF00FF00u : 0xFFFF00FFu; }));
    const std::string xml = Description("<ImageFrameControl ID=\"F\" Align=\"lefttop\" Width=\"20\" "
                                        "Height=\"100\" StaticFadeControlType=\"color\" "
                                        "Image=\"pic.png\" ImageType=\"stretch\" OverlapImage=\"over.png\" "
                                        "ReflectEffect=\"1\" ReflectDistance=\"4\"/>",
                                        "<DefineControlID ID=\"F\" Value=\"10\"/>");
    ASSERT_TRUE(Build(xml, 200, 200)) << ErrorText();
    auto* frame = Control<YXConImageFrame>(10);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->kind, YXConStaticFade::kKindBitmap); // always a picture
    RECT r{};
    frame->GetRect(&r);
    EXPECT_EQ(r.bottom - r.top, 154);
    window->PresentBuffer(nullptr, nullptr);
    YXSubBitmap* buffer = window->BackBuffer();
    EXPECT_EQ(buffer->PixelAt(0, 10), 0xFF00FF00u); // the overlap over the picture
    EXPECT_EQ(buffer->PixelAt(5, 10), kRed);
    ASSERT_NE(frame->reflection, nullptr);
    EXPECT_EQ(frame->reflection->height, 50);
    EXPECT_EQ(frame->reflectionRect.top, 104);
    EXPECT_EQ(frame->reflectionRect.bottom, 154);
    // The reflection starts with the picture's bottom row at half its opacity.
    const DWORD first = frame->reflection->PixelAt(5, 0);
    EXPECT_EQ(first >> 24, 127u);
    EXPECT_EQ(first & 0xFF, 255u * 127u / 255u);
    EXPECT_EQ((first >> 16) & 0xFF, 0u);
    EXPECT_LT(frame->reflection->PixelAt(5, 49) >> 24, 5u);
    // Drawn at half opacity over the black background below the control.
    const DWORD below = buffer->PixelAt(5, 104);
    EXPECT_GT(below & 0xFF, 0u);
    EXPECT_EQ(buffer->PixelAt(5, 102) & 0xFFFFFF, 0u);
}

TEST(FadeReflection, RowFactorsFollowTheFormula) {
    YXSubBitmap picture;
    picture.Create(1, 4);
    // Rows from the top: the bottom two (0x80 grey, opaque white) are reflected.
    picture.Row(0)[0] = 0xFF000000u;
    picture.Row(1)[0] = 0xFF000000u;
    picture.Row(2)[0] = 0x80808080u;
    picture.Row(3)[0] = 0xFFFFFFFFu;
    YXSubBitmap reflection;
    reflection.Create(1, 2);
    YXConImageFrame::BuildReflection(&picture, &reflection);
    // Row 0: the bottom row with f = 0.5; row 1: the grey row with f = 0.25.
    const DWORD a0 = static_cast<DWORD>(0.5 * 255), a1 = static_cast<DWORD>(0.25 * 128);
    EXPECT_EQ(reflection.Row(0)[0], (a0 << 24) | ((255 * a0 / 255) * 0x010101u));
    EXPECT_EQ(reflection.Row(1)[0], (a1 << 24) | ((128 * a1 / 255) * 0x010101u));
}

class MouseOverFixture : public SkinHarness {
protected:
    void SetUp() override {
        SkinHarness::SetUp();
        // Shown, so that the mouse is over the window (leave tracking checks it).
        ::ShowWindow(owner->hwnd, SW_SHOW);
    }
    YXConStaticMouseOver* BuildMouseOver(const std::string& attributes,
                                         const std::string& extraControls = "") {
        const std::string xml = Description(
            "<StaticMouseOverControl ID=\"M\" Align=\"none\" Left=\"10\" Top=\"10\" Width=\"100\" "
            "Height=\"60\" " +
                attributes +
                ">"
                "<StaticControl ID=\"A\" Align=\"lefttop\" Width=\"20\" Height=\"20\" "
                "StaticControlType=\"color\" "
                "ControlColor=\"#ff0000\"><StaticControl ID=\"B\" Align=\"client\"/></StaticControl>"
                "</StaticMouseOverControl>" +
                extraControls,
            "<DefineControlID ID=\"M\" Value=\"10\"/><DefineControlID ID=\"A\" Value=\"11\"/>"
            "<DefineControlID ID=\"B\" Value=\"12\"/><DefineControlID ID=\"W\" Value=\"13\"/>");
        EXPECT_TRUE(Build(xml)) << ErrorText();
        return Control<YXConStaticMouseOver>(10);
    }
    // The mouse moved there, routed as the display would route it (else the
    // window's leave tracking finds the mouse elsewhere).
    void MoveTo(int x, int y) {
        POINT screen{x, y};
        ::ClientToScreen(window->m_hWnd, &screen);
        vek::user::SendMouseMove(screen);
        PumpAll();
    }
    // One tick of the fade as the timer thread gives it, served by the window.
    void Tick(YXConStaticMouseOver* m, double p) {
        m->transition.TickForTest(p);
        PumpAll();
    }
    void End(YXConStaticMouseOver* m) {
        m->transition.EndForTest();
        PumpAll();
    }
};

TEST_F(MouseOverFixture, AttachesHidesItsChildrenAndTakesItsDefaults) {
    YXConStaticMouseOver* m = BuildMouseOver("FadeDelay=\"0\"");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->transition.Step(), 50u);
    EXPECT_EQ(m->transition.Duration(), 1000u);
    EXPECT_EQ(m->transition.Easing(), 11);
    ASSERT_EQ(window->MouseOverControls().size(), 1u);
    EXPECT_EQ(window->MouseOverControls()[0], m);
    EXPECT_EQ(window->GetControl(11)->visible, 0);
    EXPECT_EQ(window->GetControl(11)->opacity, 0.0);
    EXPECT_EQ(window->GetControl(12)->opacity, 0.0);
    EXPECT_EQ(window->GetControl(12)->visible, 1); // only the direct children are hidden
    m = BuildMouseOver("FadeDelay=\"30\" FadeAmount=\"4\"");
    EXPECT_EQ(m->transition.Step(), 30u);
    EXPECT_EQ(m->transition.Duration(), 120u);
}

TEST_F(MouseOverFixture, FadesInOnEnteringAndOutOnLeaving) {
    YXConStaticMouseOver* m = BuildMouseOver("");
    ASSERT_NE(m, nullptr);
    YXConBase* a = window->GetControl(11);
    YXConBase* b = window->GetControl(12);
    MoveTo(80, 50); // over the mouse-over static, not its child
    EXPECT_EQ(m->state, YXConStaticMouseOver::kFadingIn);
    EXPECT_EQ(a->visible, 1);
    m->transition.Shutdown(); // the test drives the ticks
    Tick(m, 0.4);
    EXPECT_DOUBLE_EQ(a->opacity, 0.4);
    EXPECT_DOUBLE_EQ(b->opacity, 0.4);
    // The child is painted at its opacity: red at 40% over black.
    window->PresentBuffer(nullptr, nullptr);
    const DWORD painted = window->BackBuffer()->PixelAt(15, 15);
    EXPECT_NEAR(static_cast<int>((painted >> 16) & 0xFF), 102, 2);
    Tick(m, 1.0);
    End(m);
    EXPECT_EQ(m->state, YXConStaticMouseOver::kShown);
    EXPECT_DOUBLE_EQ(a->opacity, 1.0);

    SendMessageW(window->m_hWnd, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(m->state, YXConStaticMouseOver::kFadingOut);
    m->transition.Shutdown();
    Tick(m, 0.25);
    EXPECT_DOUBLE_EQ(a->opacity, 0.75);
    // Entering again while the fade-out runs turns the remaining steps around.
    MoveTo(81, 50);
    EXPECT_EQ(m->state, YXConStaticMouseOver::kFadingIn);
    Tick(m, 0.5);
    EXPECT_DOUBLE_EQ(a->opacity, 0.5);
    SendMessageW(window->m_hWnd, WM_MOUSELEAVE, 0, 0);
    m->transition.Shutdown();
    Tick(m, 0.9);
    EXPECT_NEAR(a->opacity, 0.1, 1e-9);
    End(m);
    EXPECT_EQ(m->state, YXConStaticMouseOver::kHidden);
    EXPECT_EQ(a->visible, 0);
}

TEST_F(MouseOverFixture, RealTicksReachTheChildren) {
    YXConStaticMouseOver* m = BuildMouseOver("FadeDelay=\"10\" FadeAmount=\"3\"");
    ASSERT_NE(m, nullptr);
    MoveTo(80, 50);
    ASSERT_TRUE(PumpUntil([&] { return m->state == YXConStaticMouseOver::kShown; }));
    EXPECT_DOUBLE_EQ(window->GetControl(11)->opacity, 1.0);
}

TEST_F(MouseOverFixture, UnloadingWhileAFadeRunsStopsItsTicks) {
    for (int round = 0; round < 3; ++round) {
        YXConStaticMouseOver* m = BuildMouseOver("FadeDelay=\"1\" FadeAmount=\"100000\"");
        ASSERT_NE(m, nullptr);
        MoveTo(80, 50);
        ASSERT_TRUE(PumpUntil([&] { return m->transition.Ticks() > 2; }));
        window->UnloadSkin(); // ticks are posting refreshes right now
        Sleep(5);
        PumpAll();
        EXPECT_TRUE(window->Controls().empty());
    }
}

TEST_F(MouseOverFixture, TargetWindowStaysShownWhileTheCursorIsNearIt) {
    const std::string child = "<SkinWindow ID=\"W\" Align=\"none\" Left=\"120\" Top=\"0\" Width=\"40\" "
                              "Height=\"30\" BkgndColor=\"#00ff00\">"
                              "<ControlDefine/></SkinWindow>";
    YXConStaticMouseOver* m = BuildMouseOver("targetID=\"W\"", child);
    ASSERT_NE(m, nullptr) << ErrorText();
    auto* target = dynamic_cast<YXWindowMain*>(window->GetControl(13));
    ASSERT_NE(target, nullptr);
    POINT origin{0, 0};
    ::ClientToScreen(window->m_hWnd, &origin);
    MoveTo(50, 40);
    m->transition.Shutdown();
    Tick(m, 0.5);
    ASSERT_TRUE(::IsWindowVisible(target->m_hWnd));
    // Moved so that its bottom-left corner is at the control's top-left corner.
    RECT placed{};
    ::GetWindowRect(target->m_hWnd, &placed);
    EXPECT_EQ(placed.left, origin.x + 10);
    EXPECT_EQ(placed.bottom, origin.y + 10);
    EXPECT_NE(FindTimer(*window, m, YXConStaticMouseOver::kCursorCheckKey), nullptr);
    Tick(m, 1.0);
    End(m);
    ASSERT_EQ(m->state, YXConStaticMouseOver::kShown);
    // Leaving the control onto the target window: the leave alone does nothing,
    // and the cursor check keeps the window while the cursor is near it.
    ::SetCursorPos(placed.left + 5, placed.top + 5);
    SendMessageW(window->m_hWnd, WM_MOUSELEAVE, 0, 0);
    m->OnTimer(YXConStaticMouseOver::kCursorCheckKey);
    EXPECT_EQ(m->state, YXConStaticMouseOver::kShown);
    // Far away: it fades out, and at the end the window hides.
    ::SetCursorPos(origin.x + 500, origin.y + 500);
    m->OnTimer(YXConStaticMouseOver::kCursorCheckKey);
    EXPECT_EQ(m->state, YXConStaticMouseOver::kFadingOut);
    m->transition.Shutdown();
    Tick(m, 1.0);
    EXPECT_FALSE(::IsWindowVisible(target->m_hWnd));
    End(m);
    EXPECT_EQ(m->state, YXConStaticMouseOver::kHidden);
    m->OnTimer(YXConStaticMouseOver::kCursorCheckKey);
    EXPECT_EQ(FindTimer(*window, m, YXConStaticMouseOver::kCursorCheckKey), nullptr);
}

} // namespace fade_controls_test
