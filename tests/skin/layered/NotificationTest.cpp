/*
 * Drives the notification window through description files, window messages and direct calls, then
 * checks its state, the pixels it shows and the messages its owner receives. The fixture writes
 * pictures of known colours into a fresh folder and creates an owner that records commands. Show
 * then loads a description, sizes the window, turns the layer on and draws it. Messages to the
 * window are sent and take effect at once, but its replies to the owner are posted, so a test
 * pumps before it reads them. The placement table and the snap preview test need no fixture.
 */
#include "LayeredTestSupport.h"

#include "skin/layered/DlgLayeredFullWnd.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "platform/text/TextConv.h"
#include "tests/common/ArchiveFixtures.h"

#include <filesystem>
#include <memory>

namespace notification_test {

using layered_test::Picture;
using layered_test::ShownBy;

// The size of the owner and of the notification over it. The expected positions in the tests are
// worked out from these numbers.
constexpr int kWidth = 600, kHeight = 400;

class Notification : public uitest::QtFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, since the windows made in between
        // depend on it.
        uitest::QtFixture::SetUp();
        layered_test::ResetLayerSettings();
        folder = layered_test::FreshFolder(L"notify");
        // Each picture is opaque and has a colour of its own, so one sampled pixel tells which
        // picture was drawn there.
        ASSERT_TRUE(layered_test::WritePng(folder + L"bg.png", 10, 10, 0xFF202020));
        ASSERT_TRUE(layered_test::WritePng(folder + L"set.png", 300, 200, 0xFF3060A0));
        ASSERT_TRUE(layered_test::WritePng(folder + L"small.png", 100, 80, 0xFF30A060));
        ASSERT_TRUE(layered_test::WritePng(folder + L"play.png", 60, 40, 0xFFFF0000));
        ASSERT_TRUE(layered_test::WritePng(folder + L"play_over.png", 60, 40, 0xFF00FF00));
        ASSERT_TRUE(layered_test::WritePng(folder + L"play_down.png", 60, 40, 0xFF0000FF));
        owner =
            std::make_unique<uitest::Host>(WS_POPUP | WS_VISIBLE, RECT{40, 40, 40 + kWidth, 40 + kHeight});
        // Keeps a record of what the notification sends to its owner. Only WM_NCLBUTTONDOWN is
        // answered here; for the other messages the empty result says that the handler did not
        // take them.
        owner->handler = [this](UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (msg == WM_COMMAND) commands.push_back(static_cast<int>(LOWORD(wParam)));
            if (msg == WM_BRIDGE_INSTALL || msg == WM_BRIDGE_SHOW) registered.push_back(msg);
            if (msg == WM_NCLBUTTONDOWN) return 0; // no modal move loop in a test
            return std::nullopt;
        };
        window = std::make_unique<CDlgLayeredFullWnd>(CWnd::FromHandle(owner->hwnd));
        ASSERT_TRUE(window->Create(CWnd::FromHandle(owner->hwnd)));
    }
    void TearDown() override {
        // The notification goes before the owner it was created on.
        window.reset();
        owner.reset();
        uitest::QtFixture::TearDown();
    }
    // Loads a description and shows it over the owner, as the main window does.
    void Show(const std::string& xml) {
        layered_test::WriteText(folder + L"note.xml", xml);
        // A failed assertion in a helper leaves only the helper, so a test goes on after a failed
        // load here, with the failure recorded.
        ASSERT_TRUE(window->LoadNotifyFile((folder + L"note.xml").c_str()));
        ::SetWindowPos(window->m_hWnd, nullptr, 40, 40, kWidth, kHeight, SWP_NOZORDER | SWP_NOACTIVATE);
        // Turning the layer on also chooses the set that fits the current size, so the window must
        // have its size by now.
        window->ShowLayer(true);
        window->RedrawLayer();
        window->ShowWindow(SW_SHOWNOACTIVATE);
    }
    // Delivers the messages already posted, without waiting for more.
    void Pump() { uitest::PumpFor(0); }

    std::wstring folder;
    std::unique_ptr<uitest::Host> owner;
    std::unique_ptr<CDlgLayeredFullWnd> window;
    // Command identifiers in order of arrival, so back() is the latest one.
    std::vector<int> commands;
    // The bridge messages, which are registered window messages and do not arrive as WM_COMMAND.
    std::vector<UINT> registered;
};

// The description most tests use. The gaps are read as left, top, right and bottom, and autohide
// is in seconds. The first button has a picture for each state and a fixed position in the set,
// while the second has only a normal picture and is anchored to the top right.
const char* const kPlayPause =
    R"(<NotifyImages image="bg.png" gaps="10,20,10,20" autohide="3" click="ID_CLOSE">
  <NotifyImage image="set.png">
    <Button ImageNormal="play.png" ImageOver="play_over.png" ImageClick="play_down.png" click="ID_PLAY" position="20,30"/>
    <Button ImageNormal="play.png" click="ID_BRIDGE_INSTALL" Align="RightTop" gaps="0,10,10,0"/>
  </NotifyImage>
</NotifyImages>)";

struct DescriptionCase {
    const char* name;
    std::string bytes;
    // Says whether the load succeeds, which is not the same as finding sets: a well-formed file
    // with an unknown root loads and gives none.
    bool loads;
    size_t sets;
    // In milliseconds, whereas the attribute in the file is in seconds.
    int autoHide;
    bool background;
};

// Combines the window fixture with the parameter interface, so every row gets a freshly created
// window with nothing loaded before.
class DescriptionTable : public Notification, public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(DescriptionTable, Reads) {
    const DescriptionCase& c = GetParam();
    layered_test::WriteText(folder + L"d.xml", c.bytes);
    EXPECT_EQ(window->LoadNotifyFile((folder + L"d.xml").c_str()), c.loads);
    // These values are checked after a failed load too: a refused file must leave no sets, no hide
    // time and no background behind.
    EXPECT_EQ(window->Sets().size(), c.sets);
    EXPECT_EQ(window->m_nAutoHide, c.autoHide);
    EXPECT_EQ(window->Background() != nullptr, c.background);
}

// With several roots the sets add up while the last autohide wins, hence 2 sets and 4000. The
// markup in JustFits takes 41 + 15 = 56 bytes, so the padding of 4096 - 56 brings the file to
// exactly 4096, the largest size accepted. A background name that leads out of the folder does not
// fail the load; the description just has no background.
INSTANTIATE_TEST_SUITE_P(
    Files, DescriptionTable,
    ::testing::Values(
        DescriptionCase{
            "Plain",
            R"(<NotifyImages image="bg.png" autohide="5"><NotifyImage image="set.png"/></NotifyImages>)",
            true, 1, 5000, true},
        DescriptionCase{"ByteOrderMark",
                        "\xEF\xBB\xBF<NotifyImages image=\"bg.png\" autohide=\"5\"><NotifyImage "
                        "image=\"set.png\"/></NotifyImages>",
                        true, 1, 5000, true},
        DescriptionCase{
            "AttributeNamesInAnyCase",
            R"(<NotifyImages IMAGE="bg.png" AutoHide="2"><NotifyImage Image="set.png"/><NotifyImage/></NotifyImages>)",
            true, 2, 2000, true},
        DescriptionCase{
            "ElementNamesExactly",
            R"(<notifyimages image="bg.png" autohide="5"><NotifyImage image="set.png"/></notifyimages>)",
            true, 0, 0, false},
        DescriptionCase{
            "SeveralRoots",
            R"(<NotifyImages autohide="1"><NotifyImage/></NotifyImages><NotifyImages autohide="4"><NotifyImage/></NotifyImages>)",
            true, 2, 4000, false},
        DescriptionCase{"Malformed", R"(<NotifyImages autohide="5"><NotifyImage></NotifyImages>)", false, 0,
                        0, false},
        DescriptionCase{"Empty", "", false, 0, 0, false},
        // Over 4096 bytes: refused, not read cut.
        DescriptionCase{"Oversize",
                        std::string(R"(<NotifyImages autohide="5"><NotifyImage/>)") + std::string(4200, ' ') +
                            "</NotifyImages>",
                        false, 0, 0, false},
        DescriptionCase{"JustFits",
                        std::string(R"(<NotifyImages autohide="5"><NotifyImage/>)") +
                            std::string(4096 - 56, ' ') + "</NotifyImages>",
                        true, 1, 5000, false},
        // Pictures outside the description's folder are not read.
        DescriptionCase{"ClimbingName",
                        R"(<NotifyImages image="../notify/bg.png"><NotifyImage/></NotifyImages>)", true, 1, 0,
                        false},
        DescriptionCase{"AbsoluteName", R"(<NotifyImages image="/etc/passwd"><NotifyImage/></NotifyImages>)",
                        true, 1, 0, false},
        DescriptionCase{"BackslashClimb",
                        R"(<NotifyImages image="..\notify\bg.png"><NotifyImage/></NotifyImages>)", true, 1, 0,
                        false}),
    [](const ::testing::TestParamInfo<DescriptionCase>& info) { return info.param.name; });

TEST_F(Notification, ALaterDescriptionKeepsTheRootSettingsItDoesNotSet) {
    layered_test::WriteText(
        folder + L"a.xml",
        R"(<NotifyImages image="bg.png" gaps="1,2,3,4" click="ID_CLOSE" clickdelay="2" autohide="3">
                               <NotifyImage image="set.png"/><NotifyImage image="small.png"/></NotifyImages>)");
    layered_test::WriteText(folder + L"b.xml",
                            R"(<NotifyImages><NotifyImage image="small.png"/></NotifyImages>)");
    ASSERT_TRUE(window->LoadNotifyFile((folder + L"a.xml").c_str()));
    EXPECT_EQ(window->Sets().size(), 2u);
    EXPECT_EQ(window->m_nClickDelay, 2000);
    // With a click delay in the description, clicks are still off right after loading.
    EXPECT_EQ(window->m_bClicksEnabled, 0);
    ASSERT_TRUE(window->LoadNotifyFile((folder + L"b.xml").c_str()));
    // Loading treats the two kinds of data differently: sets are replaced as a whole, while root
    // settings change only where the new file names them.
    EXPECT_EQ(window->Sets().size(), 1u) << "the sets are replaced";
    EXPECT_EQ(window->m_nAutoHide, 3000);
    EXPECT_EQ(window->m_nClickDelay, 2000);
    EXPECT_EQ(window->m_strClickCommand, L"ID_CLOSE");
    EXPECT_EQ(window->m_nGaps[0], 1);
    EXPECT_EQ(window->m_nGaps[3], 4);
    EXPECT_NE(window->Background(), nullptr);
    // The path follows the latest file even though most settings still come from the first.
    EXPECT_EQ(window->m_strDescriptionPath, folder + L"b.xml");
    // Numbers that do not scan leave what was there.
    ASSERT_TRUE(window->ParseNotifyImages(R"(<NotifyImages gaps="7,x,9" autohide="soon"/>)", folder));
    // Reading the gaps stops at the first value that is not a number. The 7 replaces the 1, but
    // the 9 after the x is not reached, so the third gap remains 3.
    EXPECT_EQ(window->m_nGaps[0], 7);
    EXPECT_EQ(window->m_nGaps[1], 2);
    EXPECT_EQ(window->m_nGaps[2], 3);
    EXPECT_EQ(window->m_nAutoHide, 3000);
    EXPECT_FALSE(window->LoadNotifyFile(nullptr));
    EXPECT_FALSE(window->LoadNotifyFile((folder + L"missing.xml").c_str()));
}

struct PlaceCase {
    // Picture size and keypad anchor, as in the layer text.
    int w, h, anchor;
    RECT want;
};

TEST(NotificationPlacement, PlaceInBoxTable) {
    // Box (10, 20, 310, 220), gaps (5, 6, 7, 8), picture 40 x 30.
    const PlaceCase cases[] = {
        {40, 30, 7, {15, 26, 55, 56}},   {40, 30, 8, {140, 26, 180, 56}},   {40, 30, 9, {263, 26, 303, 56}},
        {40, 30, 4, {15, 105, 55, 135}}, {40, 30, 5, {140, 105, 180, 135}}, {40, 30, 6, {263, 105, 303, 135}},
        {40, 30, 1, {15, 182, 55, 212}}, {40, 30, 2, {140, 182, 180, 212}}, {40, 30, 3, {263, 182, 303, 212}},
        {40, 30, 0, {0, 0, 0, 0}},       {40, 30, 10, {0, 0, 0, 0}},
    };
    // Edge anchors keep their gap: for anchor 9 the right side is 310 - 7 = 303 and the left 303 -
    // 40 = 263. Centred axes ignore the gaps: for anchor 8 the middle is (10 + 310) / 2 = 160, so
    // the left is 140. Anchors outside 1 to 9 give an empty rectangle.
    for (const PlaceCase& c : cases) {
        const RECT r = PlaceInBox(c.w, c.h, c.anchor, 10, 20, 310, 220, 5, 6, 7, 8);
        EXPECT_EQ(r.left, c.want.left) << c.anchor;
        EXPECT_EQ(r.top, c.want.top) << c.anchor;
        EXPECT_EQ(r.right, c.want.right) << c.anchor;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.anchor;
    }
    // RightTop with gaps 0,10,10,0: 10 below the top, 10 left of the right.
    const RECT r = PlaceInBox(60, 40, 9, 0, 0, 500, 300, 0, 10, 10, 0);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right, 490);
}

TEST_F(Notification, DrawsTheSetCentredWithItsButtons) {
    Show(kPlayPause);
    const Picture p = ShownBy(window->m_hWnd);
    ASSERT_EQ(p.width, kWidth);
    // Box: gaps 10, 20, 10, 20 → 580 x 360; the 300 x 200 set centred in it.
    EXPECT_EQ(window->Origin().x, 580 / 2 - 150 + 10);
    EXPECT_EQ(window->Origin().y, 360 / 2 - 100 + 20);
    // The set starts at (150, 100). The sampled point is 150 pixels in from that corner both ways,
    // which is clear of the button covering 20 to 80 by 30 to 70.
    EXPECT_EQ(p.At(window->Origin().x + 150, window->Origin().y + 150) & 0xFFFFFF, 0x3060A0u);
    // The background fills the box, not the gaps.
    EXPECT_EQ(p.At(40, 60) & 0xFFFFFF, 0x202020u);
    // The point (5, 5) lies in the gaps, where the layer must stay fully transparent.
    EXPECT_EQ(p.Alpha(5, 5), 0);
    // The plain button at the origin + (20, 30); the anchored one at the
    // top right of the box.
    EXPECT_EQ(p.At(window->Origin().x + 25, window->Origin().y + 35) & 0xFFFFFF, 0xFF0000u);
    const RECT anchored = PlaceInBox(60, 40, 9, 10, 20, 580, 360, 0, 10, 10, 0);
    EXPECT_EQ(p.At(anchored.left + 5, anchored.top + 5) & 0xFFFFFF, 0xFF0000u);
    layered_test::SavePicture(p, "notification.png");
}

TEST_F(Notification, OpacityAndFadeMakeTheConstantAlpha) {
    Show(kPlayPause);
    g_setting.nWindowAlpha = 100;
    window->m_fFade = 0.5f;
    window->RedrawLayer();
    // Half of 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(window->LastAlpha(), 127);
    window->m_fFade = 1.0f;
    window->RedrawLayer();
    EXPECT_EQ(window->LastAlpha(), 255);
}

TEST_F(Notification, FadesOutByTimerStepsAfterTheAutoHideTime) {
    Show(kPlayPause);
    // The handle is kept because the timer messages are sent to it directly. The test thus runs
    // through hiding and fading without waiting the three seconds.
    HWND hwnd = window->m_hWnd;
    ASSERT_EQ(window->m_bShown, 1);
    ::SendMessageW(hwnd, WM_TIMER, CDlgLayeredFullWnd::kTimerAutoHide, 0);
    int steps = 0;
    BYTE last = 255;
    // The limit of 20 ends the loop if the fade never finishes, and the step count checked below
    // then fails.
    while (window->m_bShown && steps < 20) {
        ::SendMessageW(hwnd, WM_TIMER, CDlgLayeredFullWnd::kTimerFade, 0);
        ++steps;
        // The alpha is compared only while the window is shown, because the last step hides it.
        if (window->m_bShown) {
            EXPECT_LT(window->LastAlpha(), last) << "each step fades";
            last = window->LastAlpha();
        }
    }
    EXPECT_EQ(window->m_bShown, 0);
    // A range is accepted, so the test does not hang on the exact step at which the fade reaches
    // its end.
    EXPECT_GE(steps, 8);
    EXPECT_LE(steps, 10);
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    // The command that reports the hiding is posted to the owner and arrives only with the pump.
    Pump();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), CDlgLayeredFullWnd::kCommandHidden);
}

TEST_F(Notification, ButtonPressesPostTheirCommands) {
    Show(kPlayPause);
    HWND hwnd = window->m_hWnd;
    // Ten pixels inside the first button, which sits at (20, 30) in the set.
    const POINT play{window->Origin().x + 30, window->Origin().y + 40};
    // Sends the whole sequence of a real click, with the move first so that the button under the
    // pointer is known before the press.
    auto click = [&](POINT p) {
        ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
        ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        ::SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
        Pump();
    };
    // Hover shows the hover picture, a press the pressed one.
    ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(play.x, play.y));
    ASSERT_NE(window->Highlight(), nullptr);
    // The highlight is compared by address: it has to be the very picture the button owns, not
    // just one that looks the same.
    EXPECT_EQ(window->Highlight(), window->Sets()[0]->buttons[0]->hover.get());
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(play.x, play.y));
    EXPECT_EQ(window->Highlight(), window->Sets()[0]->buttons[0]->pressed.get());
    EXPECT_EQ(window->m_bPressed, 1);
    ::SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(play.x, play.y));
    EXPECT_EQ(window->m_bPressed, 0);
    Pump();
    // Exactly one command after hover, press and release, so the first two post nothing.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], CDlgLayeredFullWnd::kCommandPlay);
    EXPECT_EQ(window->m_bShown, 1) << "play keeps the notification";

    // A press released away from the button does nothing, and does not stick.
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(play.x, play.y));
    ::SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    // The release at (5, 5) is in the transparent gap, off every button, yet it must still end the
    // press.
    EXPECT_EQ(window->m_bPressed, 0);
    Pump();
    EXPECT_EQ(commands.size(), 1u);

    // The bridge button posts its registered message and hides.
    const RECT anchored = PlaceInBox(60, 40, 9, 10, 20, 580, 360, 0, 10, 10, 0);
    // Hiding after this button is part of its action, so two messages are expected: the registered
    // one and the hidden command.
    click(POINT{anchored.left + 10, anchored.top + 10});
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0], WM_BRIDGE_INSTALL);
    EXPECT_EQ(window->m_bShown, 0);
    EXPECT_EQ(commands.back(), CDlgLayeredFullWnd::kCommandHidden);
}

TEST_F(Notification, TheHoverEndsWhenThePointerLeaves) {
    Show(kPlayPause);
    HWND hwnd = window->m_hWnd;
    const POINT play{window->Origin().x + 30, window->Origin().y + 40};
    ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(play.x, play.y));
    // The hover has to be in place first, or the check after the leave message would pass without
    // proving anything.
    ASSERT_EQ(window->Highlight(), window->Sets()[0]->buttons[0]->hover.get());
    ::SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(window->Highlight(), nullptr);
    // A press keeps its pressed look until its release.
    ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(play.x, play.y));
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(play.x, play.y));
    ::SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
    // Leaving with the button held must not clear the highlight, unlike leaving while only
    // hovering.
    EXPECT_EQ(window->Highlight(), window->Sets()[0]->buttons[0]->pressed.get());
    ::SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(play.x, play.y));
    Pump();
}

TEST_F(Notification, APressOutsideTheButtonsClosesWithIdClose) {
    Show(kPlayPause);
    int dragged = 0;
    // Replaces the fixture's handler for this test. It still records commands, but also counts the
    // caption presses by which the notification passes a drag on to the player.
    owner->handler = [&](UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_COMMAND) commands.push_back(static_cast<int>(LOWORD(wParam)));
        if (msg == WM_NCLBUTTONDOWN && wParam == HTCAPTION) {
            ++dragged;
            return 0; // the drag itself (a modal move loop) is not wanted here
        }
        return std::nullopt;
    };
    ::SendMessageW(window->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 380));
    Pump();
    // The pressed point (300, 380) is below the set, which ends at y 300, and away from both
    // buttons, so the root's click command applies.
    EXPECT_EQ(window->m_bShown, 0);
    EXPECT_EQ(dragged, 1) << "in windowed mode the press also drags the player";

    // Another click command only drags.
    std::string other = kPlayPause;
    // ID_CLOSE occurs once in the description, as the root's click command, and its 8 characters
    // are swapped out. The buttons keep their own commands.
    other.replace(other.find("ID_CLOSE"), 8, "ID_NONE");
    window->m_strClickCommand = L"ID_NONE";
    Show(other);
    ::SendMessageW(window->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 380));
    Pump();
    EXPECT_EQ(window->m_bShown, 1);
    // The count runs on from the first half of the test: one drag before and one now.
    EXPECT_EQ(dragged, 2);
}

TEST_F(Notification, PlayModeChoosesTheSetByThePlayState) {
    int state = 2;
    // The callback reads the variable by reference, so changing state below is enough for the
    // window to see a new play state at its next check.
    window->m_playState = [&] { return state; };
    // Play mode has to be on before Show, because the set is chosen when the layer is shown.
    window->m_bPlayMode = 1;
    Show(R"(<NotifyImages><NotifyImage image="set.png"/><NotifyImage image="small.png"/></NotifyImages>)");
    EXPECT_EQ(window->CurrentSet(), window->Sets()[1].get()) << "paused: the second set";
    state = 1;
    ::SendMessageW(window->m_hWnd, WM_TIMER, CDlgLayeredFullWnd::kTimerPlayState, 0);
    EXPECT_EQ(window->CurrentSet(), window->Sets()[0].get()) << "playing: the first";
    // The window remembers the play state it last drew, and this has to follow the change.
    EXPECT_EQ(window->m_nDrawnPlayState, 1);
}

TEST_F(Notification, WithoutPlayModeTheLargestFittingSetIsShown) {
    // The larger set comes second here, so picking simply the first one would fail the test.
    Show(R"(<NotifyImages><NotifyImage image="small.png"/><NotifyImage image="set.png"/></NotifyImages>)");
    EXPECT_EQ(window->CurrentSet(), window->Sets()[1].get());
    // Too small for the big set: the small one.
    window->ShowLayer(false);
    ::SetWindowPos(window->m_hWnd, nullptr, 40, 40, 200, 150, SWP_NOZORDER | SWP_NOACTIVATE);
    window->ShowLayer(true);
    // At 200 by 150 the 300 by 200 set does not fit, while the 100 by 80 one does. The layer was
    // hidden and shown again so that the choice is made anew.
    EXPECT_EQ(window->CurrentSet(), window->Sets()[0].get());
}

// The page's picture (a window-sized one) exists only while a page is on
// show: a window made and sized but never shown holds none, a hidden one
// gives it back and leaves a clear layer. What shows is the same for a first
// show, a show again after a hide, and a show after resizes while hidden.
TEST_F(Notification, ThePictureIsMadeWhenShownAndGivenBackWhenHidden) {
    // Resizes before showing, so after a hide the new size reaches the window while it still holds
    // no picture. It returns a copy of what is shown, for comparing later.
    auto showAt = [&](int w, int h) {
        ::SetWindowPos(window->m_hWnd, nullptr, 40, 40, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
        window->ShowLayer(true);
        window->RedrawLayer();
        window->ShowWindow(SW_SHOWNOACTIVATE);
        return ShownBy(window->m_hWnd);
    };
    auto hide = [&] {
        window->ShowLayer(false);
        EXPECT_FALSE(window->HoldsLayerPicture()) << "hidden: no picture held";
        const Picture p = ShownBy(window->m_hWnd);
        EXPECT_EQ(p.Ink().right - p.Ink().left, 0) << "hidden: the layer is left clear";
    };
    layered_test::WriteText(folder + L"note.xml", kPlayPause);
    ASSERT_TRUE(window->LoadNotifyFile((folder + L"note.xml").c_str()));
    ::SetWindowPos(window->m_hWnd, nullptr, 40, 40, kWidth, kHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    // Drawing is asked for on purpose while the layer is off: even that must not create the
    // picture.
    window->RedrawLayer();
    EXPECT_FALSE(window->HoldsLayerPicture()) << "sized but never shown";

    // Kept as the yardstick for the later shows at the same size.
    const Picture first = showAt(kWidth, kHeight);
    EXPECT_TRUE(window->HoldsLayerPicture());
    ASSERT_EQ(first.width, kWidth);
    ASSERT_EQ(first.height, kHeight);
    EXPECT_EQ(first.At(window->Origin().x + 150, window->Origin().y + 150) & 0xFFFFFF, 0x3060A0u);
    EXPECT_EQ(first.At(40, 60) & 0xFFFFFF, 0x202020u);

    hide();
    // All the pixels are compared, so anything left over from before the hide or missing after it
    // would show.
    EXPECT_EQ(showAt(kWidth, kHeight).pixels, first.pixels) << "shown again after a hide";

    hide();
    ::SetWindowPos(window->m_hWnd, nullptr, 40, 40, 320, 240, SWP_NOZORDER | SWP_NOACTIVATE);
    // The resize comes between hide and show, at a size that is not used for showing, so a picture
    // made for it would be of no use.
    EXPECT_FALSE(window->HoldsLayerPicture()) << "resized while hidden";
    EXPECT_EQ(showAt(kWidth, kHeight).pixels, first.pixels) << "shown after resizes while hidden";

    // Shown at a new size: the picture of that size, the set centred in it.
    hide();
    const Picture smaller = showAt(500, 300);
    ASSERT_EQ(smaller.width, 500);
    ASSERT_EQ(smaller.height, 300);
    // With the same gaps a 500 by 300 window leaves a box of 480 by 260, so the set starts at
    // (100, 50).
    EXPECT_EQ(window->Origin().x, 480 / 2 - 150 + 10);
    EXPECT_EQ(window->Origin().y, 260 / 2 - 100 + 20);
    EXPECT_EQ(smaller.At(window->Origin().x + 150, window->Origin().y + 150) & 0xFFFFFF, 0x3060A0u);
    EXPECT_EQ(smaller.At(40, 60) & 0xFFFFFF, 0x202020u);

    // A resize while shown makes the picture of the new size at once.
    ::SetWindowPos(window->m_hWnd, nullptr, 40, 40, kWidth, kHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    // No redraw is requested here: the resize alone must bring the picture up to date.
    EXPECT_EQ(ShownBy(window->m_hWnd).pixels, first.pixels);
}

// A packaged skin's page is a path into the package: the description and its
// pictures come out of the package, never from beside it.
TEST_F(Notification, APageOfAPackagedSkinIsReadFromThePackage) {
    auto bytesOf = [](const std::wstring& path) { return fixture::ReadBytes(vek::text::WideToUtf8(path)); };
    // The second button's picture climbs out of the page's folder. A bg.png does exist at the
    // package root, so a null picture proves that the name was refused and not that the file was
    // absent.
    const std::string page = R"(<NotifyImages autohide="4"><NotifyImage image="set.png">
    <Button ImageNormal="art/play.png" click="ID_PLAY" position="5,5"/>
    <Button ImageNormal="../bg.png" click="ID_CLOSE"/></NotifyImage></NotifyImages>)";
    // The page in BRIDGE is padded with 4100 spaces, which puts it over the 4096 bytes a
    // description may have.
    const fixture::Bytes packed = fixture::BuildZip({
        {"SKIN.XML", fixture::TextBytes("<skin/>")},
        {"TOUCH/OnPlayPause.xml", fixture::TextBytes(page)},
        {"TOUCH/set.png", bytesOf(folder + L"set.png")},
        {"TOUCH/art/play.png", bytesOf(folder + L"play.png"), 0},
        {"bg.png", bytesOf(folder + L"bg.png")},
        {"BRIDGE/Big.xml", fixture::TextBytes("<NotifyImages>" + std::string(4100, ' ') + "</NotifyImages>")},
    });
    const std::wstring package = folder + L"pack.vps";
    fixture::WriteBytes(vek::text::WideToUtf8(package), packed);
    // A picture of the same name beside the package is not what is read.
    std::filesystem::create_directories(vek::text::WideToUtf8(folder + L"TOUCH"));
    // The decoy is 7 by 7 and the packaged picture 300 by 200, so the size checked below tells
    // which one was read.
    ASSERT_TRUE(layered_test::WritePng(folder + L"TOUCH/set.png", 7, 7, 0xFF000000));

    // The package file is used like a folder, with the member's name following it.
    const std::wstring path = package + L"/TOUCH/OnPlayPause.xml";
    ASSERT_TRUE(window->LoadNotifyFile(path.c_str()));
    EXPECT_EQ(window->m_strDescriptionPath, path);
    EXPECT_EQ(window->m_nAutoHide, 4000);
    ASSERT_EQ(window->Sets().size(), 1u);
    const auto& set = *window->Sets()[0];
    ASSERT_NE(set.picture, nullptr);
    EXPECT_EQ(set.picture->GetWidth(), 300u);
    EXPECT_EQ(set.picture->GetHeight(), 200u);
    // A button whose picture is refused stays in the set, only without the picture.
    ASSERT_EQ(set.buttons.size(), 2u);
    ASSERT_NE(set.buttons[0]->normal, nullptr) << "a picture in a folder below the page's";
    EXPECT_EQ(set.buttons[0]->normal->GetWidth(), 60u);
    EXPECT_EQ(set.buttons[1]->normal, nullptr) << "a picture outside the page's folder";

    // Members are found whatever their letter case.
    EXPECT_TRUE(window->LoadNotifyFile((package + L"/touch/onplaypause.XML").c_str()));
    // Existence does not look at the size: the oversize page counts as existing here, though
    // loading it is refused below.
    const struct {
        std::wstring path;
        bool exists;
    } pages[] = {
        {path, true},
        {package + L"/touch/onplaypause.XML", true},
        {package + L"/BRIDGE/Big.xml", true},
        {package + L"/TOUCH/Missing.xml", false},
        {package + L"/../TOUCH/OnPlayPause.xml", false},
        {folder + L"TOUCH/OnPlayPause.xml", false}, // below a real folder: no package
        {folder + L"TOUCH", false},
    };
    for (const auto& c : pages) {
        // Names the path in the message when a row fails.
        SCOPED_TRACE(vek::text::WideToUtf8(c.path));
        EXPECT_EQ(NotifyPageExists(c.path), c.exists);
    }
    // A missing or oversize member is no page: the window then holds none.
    for (const std::wstring& bad : {package + L"/TOUCH/Missing.xml", package + L"/BRIDGE/Big.xml",
                                    package + L"/../TOUCH/OnPlayPause.xml"}) {
        SCOPED_TRACE(vek::text::WideToUtf8(bad));
        // A good page is loaded before each bad one, so an empty path afterwards shows that the
        // failed load cleared it.
        ASSERT_TRUE(window->LoadNotifyFile(path.c_str()));
        EXPECT_FALSE(window->LoadNotifyFile(bad.c_str()));
        EXPECT_TRUE(window->m_strDescriptionPath.empty());
    }
    // A plain file is still a page.
    layered_test::WriteText(folder + L"note.xml", "<NotifyImages/>");
    EXPECT_TRUE(NotifyPageExists(folder + L"note.xml"));
}

TEST(SnapPreview, ShowsATranslucentRectangle) {
    uitest::EnsureApp();
    // This test has no fixture, so it selects the Qt backend itself and puts the headless one back
    // at the end.
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
    {
        // The inner block destroys both windows before the backend is switched back.
        uitest::Host owner(WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 300});
        CDlgShadowWnd shadow(CWnd::FromHandle(owner.hwnd));
        ASSERT_TRUE(shadow.Create(CWnd::FromHandle(owner.hwnd)));
        ::SetWindowPos(shadow.m_hWnd, nullptr, 10, 10, 120, 80, SWP_NOZORDER | SWP_NOACTIVATE);
        // Setting the size is enough for the preview to draw itself, as no redraw is called for.
        const Picture p = ShownBy(shadow.m_hWnd);
        ASSERT_EQ(p.width, 120);
        ASSERT_EQ(p.height, 80);
        // Alpha 64 everywhere; the middle violet, the edge grey.
        EXPECT_EQ(p.Alpha(60, 40), 64);
        // One sample from the centre and one next to the left edge. The pixels are premultiplied,
        // but that scales red and green alike, so comparing the two channels still tells the hue.
        const uint32_t middle = p.At(60, 40), edge = p.At(1, 40);
        EXPECT_GT((middle >> 16) & 0xFF, (middle >> 8) & 0xFF) << "more red than green (blue violet)";
        EXPECT_NEAR(static_cast<int>((edge >> 16) & 0xFF), static_cast<int>((edge >> 8) & 0xFF), 2) << "grey";
    }
    vek::user::SelectBackend(vek::user::Backend::Headless);
}

} // namespace notification_test
