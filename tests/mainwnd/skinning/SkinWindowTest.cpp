// The main window as a person sees it at start-up: the program's default skin
// from the program folder, bound and laid out, its frame sizes taken from the
// skin, through the Qt back end. Pictures of the window go to
// $VEK_SCREENSHOT_DIR for looking at (run under Xvfb with QT_QPA_PLATFORM=xcb
// to capture the real screen).

#include "app/GlobalSetting.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/SkinControlIds.h"
#include "skin/YXConButton.h"
#include "skin/YXConSlider.h"
#include "skin/YXWindowMain.h"
#include "tests/mainwnd/skinning/SkinTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace skin_window_test {

class SkinnedWindow : public uitest::QtFixture {
protected:
    void SetUp() override {
        uitest::QtFixture::SetUp();
        skintest::ResetSettingsForSkinTests();
        wnd = std::make_unique<skintest::BoxWnd>();
    }
    void TearDown() override {
        if (wnd && wnd->m_hWnd) wnd->DestroyWindow();
        wnd.reset();
        uitest::QtFixture::TearDown();
    }
    std::unique_ptr<mainwndtest::TestMainWnd> wnd;
};

TEST_F(SkinnedWindow, StartsOnTheDefaultSkinAndShowsIt) {
    ASSERT_TRUE(wnd->CreateMainWindow());
    ASSERT_NE(wnd->m_pSkinWnd, nullptr);
    ASSERT_NE(wnd->m_pSkinWnd->m_hWnd, nullptr) << "no skin window";
    EXPECT_EQ(wnd->m_bSkinShown, 1);
    EXPECT_EQ(wnd->m_bPopupStyle, 1) << "the default skin is a popup-style skin";
    EXPECT_EQ(g_setting.sSkinFileName, L"default.vps");
    // The default skin's frame: one-pixel lines round the video, two below it.
    EXPECT_EQ(wnd->m_nFrameTop, 1);
    EXPECT_EQ(wnd->m_nFrameBottom, 2);
    EXPECT_EQ(wnd->m_nFrameLeft, 1);
    EXPECT_EQ(wnd->m_nFrameRight, 1);
    // "MinSize" 480 by 320 holds the window at least that large.
    RECT r{};
    wnd->GetWindowRect(&r);
    EXPECT_GE(r.right - r.left, 480);
    EXPECT_GE(r.bottom - r.top, 320);

    wnd->SetWindowPos(nullptr, 60, 60, 800, 500, SWP_NOZORDER | SWP_NOACTIVATE);
    wnd->ShowWindow(SW_SHOW);
    uitest::PumpFor(150);
    // The skin window covers the main window's client area.
    RECT client{}, skin{};
    wnd->GetClientRect(&client);
    ::GetClientRect(wnd->m_pSkinWnd->m_hWnd, &skin);
    EXPECT_EQ(skin.right - skin.left, client.right - client.left);
    EXPECT_EQ(skin.bottom - skin.top, client.bottom - client.top);
    EXPECT_TRUE(::IsWindowVisible(wnd->m_pSkinWnd->m_hWnd));

    // The video area the window works out from the skin's gaps and frames
    // (what sizing to the video and the on-screen panels go by) is where the
    // skin lays out its video host, between the title bar and the control bar.
    // A skin that leaves the gaps out gets windows sized to the video with
    // the video squeezed in below its own size.
    YXConBase* host = wnd->SkinControl(mainwnd::kSkinVideoHost);
    ASSERT_NE(host, nullptr);
    RECT hostRect = host->Rect();
    ::MapWindowPoints(wnd->m_pSkinWnd->m_hWnd, nullptr, reinterpret_cast<POINT*>(&hostRect), 2);
    RECT video{};
    wnd->GetVideoRect(&video);
    EXPECT_EQ(video.top, hostRect.top);
    EXPECT_EQ(video.bottom, hostRect.bottom);
    EXPECT_EQ(video.left, hostRect.left);
    EXPECT_EQ(video.right, hostRect.right);

    const QImage shot = skintest::CaptureWindow(wnd->m_hWnd, "mainwnd-default-skin.png");
    ASSERT_FALSE(shot.isNull());
    // A drawn skin: title bar, control bar, buttons and the idle screen, not
    // a plain surface.
    EXPECT_GT(skintest::CoarseColourCount(shot), 12);
    // The control bar (#1B1F24) at the bottom, the title bar (#16191D) at the top.
    const QRgb bar = shot.pixel(shot.width() / 2, shot.height() - 4);
    EXPECT_LT(std::abs(qRed(bar) - 0x1B) + std::abs(qGreen(bar) - 0x1F) + std::abs(qBlue(bar) - 0x24), 24);
}

// Every button of the default skin sends a command the main window carries
// out: a button whose command nobody takes looks alive and does nothing (the
// title bar's menu button once sent an identifier no handler knew).
TEST_F(SkinnedWindow, EveryButtonOfTheDefaultSkinSendsAHandledCommand) {
    ASSERT_TRUE(wnd->CreateMainWindow());
    ASSERT_NE(wnd->m_pSkinWnd, nullptr);
    int buttons = 0;
    for (YXConBase* control : wnd->m_pSkinWnd->Controls()) {
        auto* button = dynamic_cast<YXConButton*>(control);
        if (!button || !button->command.empty()) continue;
        const int command = button->commandId ? button->commandId : button->id;
        if (command <= 0) continue;
        ++buttons;
        EXPECT_NE(mainwnd::FindCommandRow(static_cast<UINT>(command)), nullptr)
            << "button " << button->id << " sends " << command << ", which no handler takes";
    }
    EXPECT_GT(buttons, 10);
}

} // namespace skin_window_test
