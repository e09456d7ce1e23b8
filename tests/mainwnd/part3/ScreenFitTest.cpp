// Window fitting and screen modes on the headless window layer: rectangles
// fitted to the video's ratio with the skin's minimum size, sizing to the
// video within the work area, the pan-and-scan window record, the display
// resolution the layer cannot change, full screen and back, the on-top modes.

#include "app/GlobalSetting.h"
#include "app/Presets.h"
#include "dialogs/SmallDialogs.h"
#include "engine/VideoLayout.h"
#include "engine/VideoWnd.h"
#include "lang/ResourceIds.h"
#include "mainwnd/BaseWnd.h"
#include "mainwnd/OsdTexts.h"
#include "platform/user/UserLayer.h"
#include "tests/mainwnd/MainWndTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace screen_fit_test {

// The window with a video of a known size: its ratio comes from the video
// layout's own bar computation, as with an attached graph.
class FitWnd : public mainwndtest::TestMainWnd {
public:
    SIZE video{0, 0};
    bool videoKnown = true;
    std::vector<RECT> fitRequests;
    std::vector<std::wstring> osd;

    SIZE CurrentVideoSize() override { return video; }
    bool CalcVideoBarsForFit(int width, int height, int* surplusWidth, int* surplusHeight) override {
        if (!videoKnown) return false;
        VideoLayoutInput in;
        in.attached = true;
        in.video = video;
        in.userRatio = g_setting.sizeRatio;
        return CalcVideoBars(in, width, height, false, surplusWidth, surplusHeight, nullptr);
    }
    int FitWindowRectToVideo(RECT* rect, BOOL retried, BOOL raw) override {
        if (rect && !retried) fitRequests.push_back(*rect);
        return CBaseWnd::FitWindowRectToVideo(rect, retried, raw);
    }
    void ShowOsdText(int, const std::wstring& text) override { osd.push_back(text); }
    // The empty dialog of the full-screen switch runs for real; it ends itself.
    std::vector<INT_PTR> dummyResults;
    INT_PTR RunModalDialog(CDialog& dialog) override {
        if (!dynamic_cast<CDummyDlg*>(&dialog)) return TestMainWnd::RunModalDialog(dialog);
        dummyResults.push_back(CBaseWnd::RunModalDialog(dialog));
        return dummyResults.back();
    }
};

class ScreenFit : public ::testing::Test {
protected:
    void SetUp() override {
        mainwndtest::UseEnglishTexts();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        // The cases are measured on one 1920 x 1080 monitor with a 40-pixel
        // taskbar; a test run before under Qt leaves Qt's screens behind.
        vek::user::SetHeadlessMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true}});
        g_setting.Reset(false);
        g_setting.bNoticeNoSoundCard = 0;
        g_setting.bRecentPlayList = 0;
        g_setting.bSkinRandom = 0;
        g_setting.bLogoRandom = 0;
        wnd = std::make_unique<FitWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
        // A plain frame of known sizes, whatever skin the program folder has.
        wnd->m_skinGeometry = CBaseWnd::SSkinGeometry{};
        wnd->m_skinGeometry.minSize = SIZE{200, 200};
        wnd->m_nFrameTop = wnd->m_nFrameBottom = wnd->m_nFrameLeft = wnd->m_nFrameRight = 0;
        wnd->m_bBorderless = 0;
        wnd->m_skinControls.clear();
        wnd->m_skinStatics.clear();
        wnd->hasGraph = true;
        wnd->ShowWindow(SW_SHOWNORMAL);
        Place(RECT{100, 100, 740, 580});
    }
    void TearDown() override {
        if (wnd && wnd->m_hWnd) wnd->DestroyWindow();
        wnd.reset();
    }
    void Place(const RECT& r) {
        wnd->SetWindowPos(nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT WindowRect() {
        RECT r{};
        ::GetWindowRect(wnd->m_hWnd, &r);
        return r;
    }
    // Whether the timer runs (it is stopped by asking).
    bool TimerWasSet(UINT_PTR id) { return ::KillTimer(wnd->m_hWnd, id) != FALSE; }
    std::unique_ptr<FitWnd> wnd;
};

::testing::AssertionResult SameRect(const RECT& a, const RECT& b) {
    if (EqualRect(&a, &b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.left << "," << a.top << "," << a.right << "," << a.bottom
                                         << ") != (" << b.left << "," << b.top << "," << b.right << "," << b.bottom
                                         << ")";
}

TEST_F(ScreenFit, FitsRectanglesToTheVideoRatio) {
    struct Case {
        const char* what;
        SIZE video;
        RECT in;
        int result;
        RECT out;
    };
    const Case cases[] = {
        {"wide video: the surplus height comes off the bottom", {640, 360}, {100, 100, 900, 700}, 1, {100, 100, 900, 550}},
        {"tall area: the surplus width comes off the right", {640, 480}, {100, 100, 1100, 400}, 1, {100, 100, 500, 400}},
        // Only the right side on the work area's right edge: the left side moves.
        {"right edge kept on the work area", {640, 480}, {920, 100, 1920, 400}, 1, {1520, 100, 1920, 400}},
        // Only the bottom on the work area's bottom: the top moves.
        {"bottom edge kept on the work area", {640, 360}, {100, 240, 900, 1040}, 1, {100, 590, 900, 1040}},
        // Narrower than the minimum: the retry with more width still ends at exactly the minimum.
        {"portrait video narrower than the minimum", {360, 640}, {100, 100, 200, 400}, 1, {100, 100, 300, 300}},
    };
    for (const Case& c : cases) {
        wnd->video = c.video;
        RECT r = c.in;
        EXPECT_EQ(wnd->FitWindowRectToVideo(&r, FALSE, FALSE), c.result) << c.what;
        EXPECT_TRUE(SameRect(r, c.out)) << c.what;
    }
    // No ratio to fit to: the rectangle stays as it was.
    wnd->videoKnown = false;
    RECT r{10, 20, 30, 40};
    EXPECT_EQ(wnd->FitWindowRectToVideo(&r, FALSE, FALSE), 0);
    EXPECT_TRUE(SameRect(r, RECT{10, 20, 30, 40}));
}

TEST_F(ScreenFit, FitSubtractsTheFrameUnlessRawOrBorderless) {
    wnd->video = SIZE{640, 480};
    wnd->m_nFrameTop = 20;
    wnd->m_nFrameBottom = 60;
    // Video area 400 x 320 of a 400 x 400 window: 4:3 needs 300 high, 20 too many.
    RECT framed{100, 100, 500, 500};
    EXPECT_EQ(wnd->FitWindowRectToVideo(&framed, FALSE, FALSE), 1);
    EXPECT_TRUE(SameRect(framed, RECT{100, 100, 500, 480}));
    RECT raw{100, 100, 500, 500};
    EXPECT_EQ(wnd->FitWindowRectToVideo(&raw, FALSE, TRUE), 1);
    EXPECT_TRUE(SameRect(raw, RECT{100, 100, 500, 400}));
    wnd->m_bBorderless = 1;
    RECT borderless{100, 100, 500, 500};
    EXPECT_EQ(wnd->FitWindowRectToVideo(&borderless, FALSE, FALSE), 1);
    EXPECT_TRUE(SameRect(borderless, RECT{100, 100, 500, 400}));
}

TEST_F(ScreenFit, SizesTheWindowToTheVideo) {
    // The user's 4:3 ratio on a 640 x 360 video: 480 x 360 at 100 %.
    g_setting.sizeRatio = SIZE{4, 3};
    wnd->video = SIZE{640, 360};
    wnd->m_nFrameTop = 10;
    wnd->m_nFrameBottom = 30;
    wnd->m_nFrameLeft = wnd->m_nFrameRight = 5;
    wnd->ResizeWindowToVideo(100);
    ASSERT_FALSE(wnd->fitRequests.empty());
    const SIZE frame = wnd->GetWindowFrameSize();
    EXPECT_EQ(wnd->fitRequests.front().right, frame.cx + 480);
    EXPECT_EQ(wnd->fitRequests.front().bottom, frame.cy + 360);
    RECT r = WindowRect();
    EXPECT_EQ(r.right - r.left, frame.cx + 480);
    EXPECT_EQ(r.bottom - r.top, frame.cy + 360);
    EXPECT_EQ(r.left, 100) << "the left and top edges stay";
    EXPECT_EQ(r.top, 100);

    // 200 % of a large video stays inside the work area (1920 x 1040).
    g_setting.sizeRatio = SIZE{0, 0};
    wnd->video = SIZE{1280, 720};
    wnd->ResizeWindowToVideo(200);
    r = WindowRect();
    EXPECT_LE(r.right - r.left, 1920);
    EXPECT_LE(r.bottom - r.top, 1040);
    EXPECT_GE(r.left, 0);
    EXPECT_LE(r.bottom, 1040);

    // The whole work area, less the surplus of the ratio off the right side.
    wnd->m_nFrameTop = wnd->m_nFrameBottom = wnd->m_nFrameLeft = wnd->m_nFrameRight = 0;
    wnd->video = SIZE{640, 480};
    wnd->ResizeWindowToVideo(-1);
    EXPECT_TRUE(SameRect(WindowRect(), RECT{0, 0, 1387, 1040}));

    // The smallest window.
    wnd->ResizeWindowToVideo(-3);
    r = WindowRect();
    EXPECT_EQ(r.bottom - r.top, 200);
    EXPECT_GE(r.right - r.left, 200);

    // Without a graph object nothing changes.
    Place(RECT{100, 100, 740, 580});
    wnd->hasGraph = false;
    wnd->ResizeWindowToVideo(100);
    EXPECT_TRUE(SameRect(WindowRect(), RECT{100, 100, 740, 580}));
}

TEST_F(ScreenFit, GeometryRecordMovesAroundTheCentre) {
    SWindowGeometry g;
    ASSERT_EQ(wnd->GetWindowGeometry(&g), 1);
    EXPECT_EQ(g.x, 100);
    EXPECT_EQ(g.y, 100);
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);
    EXPECT_EQ(g.workRight, 1920);
    EXPECT_EQ(g.workBottom, 1040);
    EXPECT_EQ(g.minWidth, 20);
    EXPECT_EQ(g.maxHeight, 1040);
    EXPECT_EQ(g.moveStep, 24) << "the steps are left as they were";
    EXPECT_EQ(wnd->GetWindowGeometry(nullptr), 0);

    // 100 narrower and 51 lower: the centre stays (the half rounds toward zero).
    g.width = 540;
    g.height = 429;
    EXPECT_EQ(wnd->MoveWindowByGeometry(&g), 1);
    EXPECT_TRUE(SameRect(WindowRect(), RECT{150, 125, 690, 554}));
    // Pushed past the work area: moved back inside.
    g.x = 1800;
    g.y = 100;
    g.width = 540;
    g.height = 429;
    Place(RECT{1800, 100, 2340, 529});
    EXPECT_EQ(wnd->MoveWindowByGeometry(&g), 1);
    EXPECT_EQ(WindowRect().right, 1920);

    // A maximised window or full screen: nothing moves.
    wnd->ShowWindow(SW_MAXIMIZE);
    const RECT maximised = WindowRect();
    EXPECT_EQ(wnd->MoveWindowByGeometry(&g), 0);
    EXPECT_TRUE(SameRect(WindowRect(), maximised));
    wnd->ShowWindow(SW_RESTORE);
    g_setting.nScreenMode = 1;
    EXPECT_EQ(wnd->MoveWindowByGeometry(&g), 0);
    g_setting.nScreenMode = 0;
}

TEST_F(ScreenFit, DisplayModeChangesOnlyToWhatTheDisplayHas) {
    DEVMODEW now{};
    now.dmSize = sizeof now;
    ASSERT_TRUE(::EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &now));
    EXPECT_EQ(wnd->ChangeDisplayMode(FALSE), nullptr) << "nothing saved, nothing to restore";

    g_setting.dwFullWidth = 1024;
    g_setting.dwFullHeight = 768;
    g_setting.dwFullBpp = 0;
    g_setting.dwFullFrequency = 60;
    EXPECT_EQ(wnd->ChangeDisplayMode(TRUE), nullptr) << "a mode with a zero field is not set";

    // The layer changes no resolution: another mode fails and saves nothing.
    g_setting.dwFullBpp = 32;
    EXPECT_EQ(wnd->ChangeDisplayMode(TRUE), nullptr);
    EXPECT_EQ(wnd->m_pSavedDisplayMode, nullptr);

    // The mode in force is "set" and restored.
    g_setting.dwFullWidth = static_cast<int>(now.dmPelsWidth);
    g_setting.dwFullHeight = static_cast<int>(now.dmPelsHeight);
    g_setting.dwFullBpp = static_cast<int>(now.dmBitsPerPel);
    g_setting.dwFullFrequency = static_cast<int>(now.dmDisplayFrequency);
    if (now.dmDisplayFrequency == 0 || now.dmBitsPerPel == 0) GTEST_SKIP() << "the display reports no depth or rate";
    DEVMODEW* saved = wnd->ChangeDisplayMode(TRUE);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->dmPelsWidth, now.dmPelsWidth);
    EXPECT_EQ(wnd->ChangeDisplayMode(TRUE), saved) << "a second set keeps the first saved mode";
    EXPECT_EQ(wnd->ChangeDisplayMode(FALSE), nullptr);
}

TEST_F(ScreenFit, PanScanPresetsByName) {
    ASSERT_NE(wnd->GetVideoWnd(), nullptr);
    g_setting.psPresets.DeleteAllRecords();
    SPSPreset wide;
    std::wcsncpy(wide.name, L"Wide", kPresetNameSize - 1);
    wide.x = 100;
    wide.y = 90;
    wide.cx = 133;
    wide.cy = 100;
    g_setting.psPresets.Add(wide);
    g_setting.sCurPsPreset = L"before";

    EXPECT_FALSE(wnd->ApplyPanScanPreset(L"wide")) << "names compare exactly";
    EXPECT_EQ(g_setting.sCurPsPreset, L"before");
    EXPECT_FALSE(wnd->IsPanScanPresetActive(L"Wide"));

    wnd->GetVideoWnd()->PanScan().rotation = 1;
    ASSERT_TRUE(wnd->ApplyPanScanPreset(L"Wide"));
    EXPECT_EQ(g_setting.sCurPsPreset, L"Wide");
    const PanScanParams& p = wnd->GetVideoWnd()->PanScan();
    EXPECT_EQ(p.posY, 90);
    EXPECT_EQ(p.sizeX, 133);
    EXPECT_EQ(p.rotation, 0) << "a preset starts from the defaults";
    EXPECT_TRUE(wnd->IsPanScanPresetActive(L"Wide"));
    wnd->GetVideoWnd()->PanScan().sizeY = 120;
    EXPECT_FALSE(wnd->IsPanScanPresetActive(L"Wide"));
}

TEST_F(ScreenFit, CursorShownCountStaysBalanced) {
    // ShowCursor answers the count after its change.
    const int count = ::ShowCursor(TRUE) - 1;
    ::ShowCursor(FALSE);
    ASSERT_EQ(wnd->m_bCursorShown, 1);
    wnd->SetCursorShown(0);
    wnd->SetCursorShown(0);
    EXPECT_EQ(::ShowCursor(FALSE), count - 2) << "two hides took the count down once";
    ::ShowCursor(TRUE);
    wnd->SetCursorShown(1);
    wnd->SetCursorShown(1);
    EXPECT_EQ(::ShowCursor(FALSE), count - 1);
    ::ShowCursor(TRUE);
}

// ---- screen modes ----

TEST_F(ScreenFit, FullScreenModesRestoreTheWindowRectangle) {
    const RECT before = WindowRect();
    wnd->SetScreenMode(1, 0, 1);
    EXPECT_EQ(g_setting.nScreenMode, 1);
    EXPECT_TRUE(SameRect(WindowRect(), RECT{0, 0, 1920, 1080})) << "the whole monitor, not its work area";
    EXPECT_TRUE(SameRect(g_setting.rcWindowMode, before));
    EXPECT_EQ(g_setting.sizeMainWnd.cx, 640);
    EXPECT_EQ(g_setting.nAspectOverride, 1) << "the video window keeps the ratio";

    wnd->SetScreenMode(2, 0, 1);
    EXPECT_EQ(g_setting.nAspectOverride, 2) << "the video window stretches";
    EXPECT_EQ(g_setting.nScreenMode, 2);
    EXPECT_TRUE(SameRect(g_setting.rcWindowMode, before)) << "changes among full-screen modes keep it";
    EXPECT_EQ(g_setting.posMainWnd2.x, 100) << "the saved window position is the window mode's";
    EXPECT_EQ(g_setting.sizeMainWnd.cx, 640);

    wnd->SetScreenMode(0, 0, 1);
    EXPECT_EQ(g_setting.nScreenMode, 0);
    EXPECT_EQ(g_setting.nAspectOverride, 0);
    EXPECT_TRUE(SameRect(WindowRect(), before));

    // Asking for the mode in force changes nothing.
    Place(RECT{120, 130, 600, 500});
    wnd->SetScreenMode(0, 0, 1);
    EXPECT_TRUE(SameRect(WindowRect(), RECT{120, 130, 600, 500}));
}

TEST_F(ScreenFit, AWindowAlreadyCoveringTheMonitorGrowsOnePixel) {
    Place(RECT{0, 0, 1920, 1080});
    wnd->SetScreenMode(1, 0, 1);
    EXPECT_TRUE(SameRect(WindowRect(), RECT{0, 0, 1920, 1081}));
    wnd->SetScreenMode(0, 0, 1);
    EXPECT_TRUE(SameRect(WindowRect(), RECT{0, 0, 1920, 1080}));
}

TEST_F(ScreenFit, AspectSettingsInFullScreen) {
    const RECT before = WindowRect();
    struct Case {
        int fit;
        int mode;
    };
    // A keep-ratio setting in full screen picks the full-screen mode of that fit.
    for (const Case c : {Case{0, 2}, Case{2, 3}, Case{1, 1}}) {
        wnd->SetScreenMode(1, 0, 1);
        wnd->SetAspectRatioType(c.fit);
        EXPECT_EQ(g_setting.nKeepRatio, c.fit);
        EXPECT_EQ(g_setting.nScreenMode, c.mode) << "fit " << c.fit;
    }
    // The user ratio and the output type redo the layout in mode 1 and leave
    // the window-mode rectangle as it was.
    wnd->SetScreenMode(3, 0, 1);
    wnd->SetCustomAspectRatio(16, 9);
    EXPECT_EQ(g_setting.sizeRatio.cx, 16);
    EXPECT_EQ(g_setting.nScreenMode, 1);
    wnd->SetScreenMode(2, 0, 1);
    wnd->SetAspectRatioMode(2);
    EXPECT_EQ(g_setting.nRatioOutputType, 2);
    EXPECT_EQ(g_setting.nScreenMode, 1);
    wnd->SetScreenMode(0, 0, 1);
    EXPECT_TRUE(SameRect(WindowRect(), before));

    // In window mode they only store the value.
    wnd->SetAspectRatioType(2);
    EXPECT_EQ(g_setting.nScreenMode, 0);
    EXPECT_EQ(g_setting.nKeepRatio, 2);
}

TEST_F(ScreenFit, EnterKeyAndControlInterfaceToggleFullScreen) {
    wnd->SendMessage(WM_COMMAND, ID_KEY_ENTER, 0);
    EXPECT_EQ(g_setting.nScreenMode, 1);
    // Entering full screen ran one modal loop of the empty dialog.
    EXPECT_EQ(wnd->dummyResults, std::vector<INT_PTR>{0});
    wnd->SendMessage(WM_COMMAND, ID_KEY_ENTER, 0);
    EXPECT_EQ(g_setting.nScreenMode, 0);
    EXPECT_EQ(wnd->dummyResults.size(), 1u);
    wnd->CBaseWnd::EnterFullScreen();
    EXPECT_EQ(g_setting.nScreenMode, 1);
    wnd->CBaseWnd::LeaveFullScreen();
    EXPECT_EQ(g_setting.nScreenMode, 0);
}

TEST_F(ScreenFit, CursorTimerFollowsTheModeWhilePlaying) {
    g_setting.bHideCursorAlways = 0;
    wnd->m_bCursorShown = 0;
    wnd->m_nPagePlayState = 1;
    wnd->SetScreenMode(1, 0, 1);
    EXPECT_TRUE(TimerWasSet(mainwnd::kTimerCursorHide)) << "full screen while playing hides the cursor";
    wnd->m_nPagePlayState = 3;
    wnd->SetTimer(mainwnd::kTimerCursorHide, 2000, nullptr);
    wnd->SetScreenMode(0, 0, 1);
    EXPECT_FALSE(TimerWasSet(mainwnd::kTimerCursorHide)) << "stopped: no hiding";
    wnd->m_nPagePlayState = 2;
    g_setting.bHideCursorAlways = 1;
    wnd->SetScreenMode(0, 1, 1);
    EXPECT_TRUE(TimerWasSet(mainwnd::kTimerCursorHide)) << "paused, hiding always on";
}

TEST_F(ScreenFit, OnTopModes) {
    g_setting.nOnTopMode = 0;
    // Only the setter's messages count here (not the video size of the window's start).
    wnd->osd.clear();
    // Mode 2 while paused: not topmost, the message once.
    wnd->playbackState = 3;
    wnd->CBaseWnd::SetOnTopMode(2, TRUE);
    EXPECT_TRUE(wnd->Has(L"SetTopMost 0"));
    ASSERT_EQ(wnd->osd.size(), 1u);
    EXPECT_EQ(wnd->osd[0], mainwnd::StringTable(L"lang_PlayOnTopBtn"));
    wnd->CBaseWnd::SetOnTopMode(2, TRUE);
    EXPECT_EQ(wnd->osd.size(), 1u) << "the mode in force shows nothing";
    EXPECT_EQ(g_setting.nOnTopMode, 2);

    wnd->calls.clear();
    wnd->playbackState = 4;
    g_setting.nOnTopMode = 0;
    wnd->CBaseWnd::SetOnTopMode(2, FALSE);
    EXPECT_TRUE(wnd->Has(L"SetTopMost 1")) << "playing: on top";
    wnd->CBaseWnd::SetOnTopMode(1, FALSE);
    EXPECT_TRUE(wnd->Has(L"SetTopMost 1"));
    wnd->CBaseWnd::SetOnTopMode(0, FALSE);
    EXPECT_TRUE(wnd->Has(L"SetTopMost 0"));
    EXPECT_EQ(wnd->osd.size(), 1u);

    // The layer's stay-on-top state.
    wnd->CBaseWnd::SetTopMost(true);
    EXPECT_NE(::GetWindowLongW(wnd->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    const RECT r = WindowRect();
    wnd->CBaseWnd::SetTopMost(false);
    EXPECT_EQ(::GetWindowLongW(wnd->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_TRUE(SameRect(WindowRect(), r)) << "neither moved nor sized";
}

} // namespace screen_fit_test
