// Colour themes and a second skin through the Qt back end (pictures for
// looking at), and the window group's snapping to the work area's left and
// top edges while it moves.

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "common/MonitorFunctions.h"
#include "skin/YXWindowMain.h"
#include "tests/mainwnd/skinning/SkinTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace theme_layout_test {

// Shows a real window through Qt, so the tests can compare captured pixels as well as state.
class ThemesOnScreen : public uitest::QtFixture {
protected:
    void SetUp() override {
        uitest::QtFixture::SetUp();
        skintest::ResetSettingsForSkinTests();
        // Queued answers and the list of shown messages outlive a single test, so they are cleared
        // on both sides; otherwise the message counts below would include leftovers.
        ClearMessageDlgScript();
        wnd = std::make_unique<skintest::BoxWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
        // A fixed place and size keeps the captures comparable pixel by pixel.
        wnd->SetWindowPos(nullptr, 40, 40, 640, 420, SWP_NOZORDER | SWP_NOACTIVATE);
        wnd->ShowWindow(SW_SHOW);
        // Painting needs the event loop to run, so events are pumped before anything is captured.
        uitest::PumpFor(100);
    }
    void TearDown() override {
        // The window has to go before the base fixture takes down the Qt side it was created on.
        if (wnd && wnd->m_hWnd) wnd->DestroyWindow();
        wnd.reset();
        ClearMessageDlgScript();
        uitest::QtFixture::TearDown();
    }
    std::unique_ptr<mainwndtest::TestMainWnd> wnd;
};

TEST_F(ThemesOnScreen, EachThemeRepaintsTheSkinAndIsRemembered) {
    // An ASSERT, since the wrap-around steps below hold only with exactly two themes: from index
    // 1, next gives 0, and from 0, previous gives 1.
    ASSERT_EQ(wnd->m_pSkinWnd->ThemeCount(), 2) << "the default skin has two colour themes";
    EXPECT_EQ(wnd->m_pSkinWnd->ThemeIndex(), 0);
    const QImage slate = skintest::CaptureWindow(wnd->m_hWnd, "mainwnd-theme-0.png");
    ASSERT_FALSE(slate.isNull());

    wnd->OnNextColorTheme();
    uitest::PumpFor(100);
    EXPECT_EQ(wnd->m_pSkinWnd->ThemeIndex(), 1);
    EXPECT_EQ(g_setting.nSkinColorThemeIndex, 1);
    const QImage warm = skintest::CaptureWindow(wnd->m_hWnd, "mainwnd-theme-1.png");
    ASSERT_FALSE(warm.isNull());
    // The warm theme shifts the colours of the skin's pictures (the logo,
    // the buttons).
    EXPECT_GT(skintest::DifferingPixels(slate, warm), slate.width() * slate.height() / 100);

    // Next wraps to the first theme; previous from the first to the last.
    wnd->OnNextColorTheme();
    EXPECT_EQ(wnd->m_pSkinWnd->ThemeIndex(), 0);
    wnd->OnPrevColorTheme();
    EXPECT_EQ(wnd->m_pSkinWnd->ThemeIndex(), 1);
    // A theme the skin lacks is refused with the message and changes nothing.
    QueueMessageDlgAnswer(IDOK);
    // Valid indexes are 0 and 1, so 7 is refused. The answer queued just before closes the
    // message, and the count of one also proves that the earlier switches showed none.
    wnd->SetColorTheme(7);
    EXPECT_EQ(wnd->m_pSkinWnd->ThemeIndex(), 1);
    EXPECT_EQ(MessageDlgsShown().size(), 1u);
    wnd->SetColorTheme(0);
    uitest::PumpFor(100);
    const QImage back = skintest::CaptureWindow(wnd->m_hWnd, "mainwnd-theme-0-again.png");
    // Allows up to 2 percent of the pixels to differ, which is 5376 in a 640 by 420 picture, so
    // small drawing differences do not fail the return to the first theme.
    EXPECT_LT(skintest::DifferingPixels(slate, back), slate.width() * slate.height() / 50);
}

TEST_F(ThemesOnScreen, ASecondSkinReplacesTheFirst) {
    skintest::UserSkin skin(L"second.vps", skintest::SmallSkinXml(R"(Version="1.0")", R"(Style="popup")"));
    // No message is expected. The spare answers let an unexpected one be dismissed, so that the
    // check after the skin change can report it.
    for (int i = 0; i < 4; ++i) QueueMessageDlgAnswer(IDOK);
    ASSERT_TRUE(wnd->ChangeSkin(L"second.vps", L"SKIN.XML"));
    EXPECT_TRUE(MessageDlgsShown().empty());
    // Sets the size again after the skin change, so the sample points below do not depend on a
    // size the new skin may have chosen.
    wnd->SetWindowPos(nullptr, 40, 40, 640, 420, SWP_NOZORDER | SWP_NOACTIVATE);
    uitest::PumpFor(100);
    const QImage shot = skintest::CaptureWindow(wnd->m_hWnd, "mainwnd-second-skin.png");
    ASSERT_FALSE(shot.isNull());
    // Its red title strip, green bottom strip and blue side frames.
    const QRgb top = shot.pixel(shot.width() / 2, 10);
    EXPECT_GT(qRed(top), 150);
    EXPECT_LT(qGreen(top), 90);
    // Two pixels in from the left at half height lies on the side frame, away from the top and
    // bottom strips. The loose colour limits leave room for shading.
    const QRgb left = shot.pixel(2, shot.height() / 2);
    EXPECT_GT(qBlue(left), 150);
    EXPECT_LT(qRed(left), 90);
    EXPECT_EQ(g_setting.sSkinFileName, L"second.vps");
}

// SetUp only builds the object; the window itself comes into being when the test calls Create().
class Snapping : public mainwndtest::MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        skintest::ResetSettingsForSkinTests();
        wnd = std::make_unique<skintest::BoxWnd>();
    }
};

TEST_F(Snapping, TheLeftAndTopEdgesSnapWithinElevenPixels) {
    Create();
    RECT r{}, work{};
    wnd->GetWindowRect(&r);
    // Edges are measured from the work area, whose left and top need not be 0, for example beside
    // a docked taskbar.
    Yul::GetMonitorWorkArea(r, &work, nullptr);
    // The rows straddle the limit on both sides of the edge: 11 and -11 land on the edge itself,
    // while 12 and -12 stay where they were put.
    struct Case {
        int offset;
        bool snaps;
    } cases[] = {{0, true}, {5, true}, {11, true}, {-11, true}, {12, false}, {-12, false}, {40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // Starts each case from a spot well clear of both edges, so a snapped position from the
        // previous case cannot affect the result.
        wnd->SetWindowPos(nullptr, work.left + 200, work.top + 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Tests one edge at a time: the other coordinate is 100 pixels in, far beyond the snapping
        // distance.
        wnd->SetWindowPos(nullptr, work.left + c.offset, work.top + 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        wnd->GetWindowRect(&r);
        EXPECT_EQ(r.left, c.snaps ? work.left : work.left + c.offset);
        wnd->SetWindowPos(nullptr, work.left + 100, work.top + c.offset, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        wnd->GetWindowRect(&r);
        EXPECT_EQ(r.top, c.snaps ? work.top : work.top + c.offset);
    }
}

} // namespace theme_layout_test
