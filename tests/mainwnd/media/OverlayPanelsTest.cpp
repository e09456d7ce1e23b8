// The overlay panels over an open video: the subtitle and message margins
// that keep text clear of a shown panel (per cent of the window's bottom edge
// on the screen), the panels' shown flags, the side panel that stays while
// the channel window shows in a borderless window, and the repeated request
// that changes nothing.

#include "skin/YXConStatic.h"
#include "tests/mainwnd/media/OpenPathTestSupport.h"

namespace overlay_panels_test {

class OverlayPanels : public openpathtest::OpenPathFixture {
protected:
    void SetUp() override {
        openpathtest::OpenPathFixture::SetUp();
        if (HasFatalFailure()) return;
        // Panels of our own under the ids the window drives, whatever the skin binds.
        for (UINT id : {505u, 522u, 502u, 521u, 523u}) {
            auto panel = std::make_unique<YXConStatic>(nullptr);
            panel->visible = 0;
            panel->rect = RECT{0, 0, 400, 50};
            wnd->m_skinControls[id] = panel.get();
            panels[id] = std::move(panel);
        }
        wnd->m_skinStatics.erase(1002);
        wnd->m_skinControls.erase(1002);
    }
    void TearDown() override {
        if (wnd) {
            for (auto& [id, panel] : panels) wnd->m_skinControls.erase(id);
        }
        openpathtest::OpenPathFixture::TearDown();
    }
    int SubMargin() {
        int value = -1;
        wnd->Graph()->GetSubMarginY(&value);
        return value;
    }
    int Shown(UINT id) { return panels[id]->visible; }
    std::map<UINT, std::unique_ptr<YXConStatic>> panels;
};

TEST_F(OverlayPanels, MarginsFollowTheBottomPanel) {
    const std::string path = mainwndtest::MakeBarsAndTone("media-overlay.mp4", 4);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    OpenAndWait(path);
    int before = -1;
    if (wnd->Graph()->GetSubMarginY(&before) != S_OK) GTEST_SKIP() << "the video filter takes no margins";

    // The window's bottom edge at 1080 on the screen, a frame of 108 below the video.
    wnd->SetWindowPos(nullptr, 0, 580, 480, 500, SWP_NOZORDER | SWP_NOACTIVATE);
    wnd->m_nFrameBottom = 108;
    wnd->m_bBorderless = 0;
    struct Case {
        int subMarginY;
        int expected;
    };
    for (const Case c : {Case{4, 10}, Case{15, 15}}) {
        g_setting.subMarginY = c.subMarginY;
        wnd->CBaseWnd::ShowOverlayPanels(1, 0, 0, 0, 1, 1);
        EXPECT_EQ(SubMargin(), c.expected) << "setting " << c.subMarginY;
        EXPECT_EQ(Shown(505), 1);
        EXPECT_EQ(Shown(522), 1);
    }
    // The same request again changes nothing; with force the margin is set again.
    g_setting.subMarginY = 4;
    wnd->Graph()->SetSubMarginY(20);
    wnd->CBaseWnd::ShowOverlayPanels(1, 0, 0, 0, 1, 0);
    EXPECT_EQ(SubMargin(), 20);
    wnd->CBaseWnd::ShowOverlayPanels(1, 0, 0, 0, 1, 1);
    EXPECT_EQ(SubMargin(), 10);
    // Hidden: the setting's own margin.
    wnd->CBaseWnd::ShowOverlayPanels(0, 1, 0, 0, 1, 0);
    EXPECT_EQ(SubMargin(), 4);
    EXPECT_EQ(Shown(505), 0);
    EXPECT_EQ(Shown(502), 1);
    EXPECT_EQ(wnd->m_overlayPanels[0], 1) << "top";
    EXPECT_EQ(wnd->m_overlayPanels[1], 0) << "bottom";
}

TEST_F(OverlayPanels, RightPanelStaysWithTheChannelDockInABorderlessWindow) {
    auto dock = std::make_unique<YXConStatic>(nullptr);
    dock->visible = 1;
    wnd->m_skinStatics[1002] = dock.get();
    wnd->m_bBorderless = 1;
    g_setting.nScreenMode = 0;
    wnd->CBaseWnd::ShowOverlayPanels(0, 0, 0, 0, 0, 1);
    EXPECT_EQ(wnd->m_overlayPanels[3], 1) << "a request to hide the right panel shows it";
    EXPECT_EQ(Shown(521), 1);
    EXPECT_EQ(Shown(523), 0) << "the full-screen side panel is another control";
    wnd->m_bBorderless = 0;
    dock->visible = 0;
    wnd->CBaseWnd::ShowOverlayPanels(0, 0, 0, 0, 0, 1);
    EXPECT_EQ(Shown(521), 0);
    wnd->m_skinStatics.erase(1002);
}

} // namespace overlay_panels_test
