// The control interface reached through g_pBaseWnd before the window handle
// exists: operations that need the window answer 0 (or nothing) and leave the
// settings as they were; the object results are null while nothing is open.

#include "app/GlobalSetting.h"
#include "mainwnd/BaseWnd.h"
#include "platform/user/UserLayer.h"
#include "tests/mainwnd/MainWndTestSupport.h"

#include <gtest/gtest.h>

namespace control_interface_test {

TEST(ControlInterface, ReachableBeforeTheWindowExists) {
    mainwndtest::UseEnglishTexts();
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
    g_setting.Reset(false);
    auto wnd = std::make_unique<CBaseWnd>();
    IBaseWndControl* control = g_pBaseWnd;
    ASSERT_EQ(control, static_cast<IBaseWndControl*>(wnd.get()));
    ASSERT_EQ(wnd->m_hWnd, nullptr);

    EXPECT_EQ(control->OpenMediaItem(L"", L"/nonexistent.mkv", 1, L""), 0);
    EXPECT_EQ(control->GetSubtitle(), nullptr);
    SWindowGeometry g;
    EXPECT_EQ(control->GetWindowGeometry(&g), 0);
    EXPECT_EQ(g.x, 100) << "the record is left as it was";
    EXPECT_EQ(control->MoveWindowByGeometry(&g), 0);
    RECT r{0, 0, 300, 200};
    EXPECT_EQ(control->FitWindowRectToVideo(&r, FALSE, FALSE), 0) << "no video to fit to";
    control->EnterFullScreen();
    EXPECT_EQ(g_setting.nScreenMode, 0);
    control->SetTopMost(true);
    control->RestartMainTimer();
    control->SetAspectRatioType(2);
    EXPECT_EQ(g_setting.nKeepRatio, 2);
    control->SetOnTopMode(1, FALSE);
    EXPECT_EQ(g_setting.nOnTopMode, 1);
    // Subtitle settings without a subtitle object: stored, nothing shifted.
    EXPECT_FALSE(control->ShiftSubtitleSync(10000000));
    control->SetSubtitleExPosY(30, FALSE);
    EXPECT_EQ(g_setting.subExPosY, 30);
    wnd->ApplySubtitleStyle(&g_setting);
}

} // namespace control_interface_test
