// Keys and mouse of the main window: the keyboard map, the user's own keys
// first, swallowed commands, the fifteen mouse actions and the built-in
// behaviour of each button and the wheel, and the single click that waits for
// a double click.

#include "tests/mainwnd/MainWndTestSupport.h"

#include "app/CustomKeySet.h"
#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/MouseInput.h"
#include "mainwnd/OsdTexts.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"
#include "platform/user/UserLayer.h"

namespace keysmouse_test {

using namespace mainwndtest;

// Records the commands that reach the window.
class CommandWnd : public TestMainWnd {
public:
    std::vector<UINT> commands;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.push_back(LOWORD(wParam));
        return TestMainWnd::OnCommand(wParam, lParam);
    }
};

class KeysMouse : public MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        wnd = std::make_unique<CommandWnd>();
        Create();
        Pump();
        cmd().commands.clear();
        wnd->calls.clear();
    }
    CommandWnd& cmd() { return static_cast<CommandWnd&>(*wnd); }
    // A key as the message loop hands it to pre-translation; TRUE when it was consumed.
    BOOL Key(UINT vk, std::initializer_list<UINT> held = {}) {
        for (UINT m : held) vek::user::SendKey(m, true);
        Pump();
        MSG msg{wnd->m_hWnd, WM_KEYDOWN, vk, 1};
        const BOOL consumed = wnd->PreTranslateMessage(&msg);
        for (UINT m : held) vek::user::SendKey(m, false);
        Pump();
        return consumed;
    }
    BOOL Char(wchar_t ch) {
        MSG msg{wnd->m_hWnd, WM_CHAR, static_cast<WPARAM>(ch), 1};
        return wnd->PreTranslateMessage(&msg);
    }
    std::vector<UINT> Commands() {
        Pump();
        auto c = cmd().commands;
        cmd().commands.clear();
        return c;
    }
};

TEST_F(KeysMouse, KeyboardMapReachesTheCommands) {
    struct Case {
        const char* name;
        UINT vk;
        std::vector<UINT> held;
        UINT command;
    };
    const Case cases[] = {
        {"space plays or pauses", VK_SPACE, {}, ID_PLAYPAUSE},
        {"ctrl+right", VK_RIGHT, {VK_CONTROL}, ID_BIGFF},
        {"shift+right", VK_RIGHT, {VK_SHIFT}, ID_MOREBIGFF},
        {"tab", VK_TAB, {}, 32884},
        {"ctrl+shift+tab", VK_TAB, {VK_CONTROL, VK_SHIFT}, 1299},
        {"f6 is swallowed", VK_F6, {}, ID_RUNVEKMANAGER},
        {"ctrl+alt+o is swallowed", 'O', {VK_CONTROL, VK_MENU}, ID_OPEN_EASY_TV},
        {"key left of 1", VK_OEM_3, {}, ID_SIZE_MINSIZE},
        {"numpad 5", VK_NUMPAD5, {}, ID_PS_DEFAULT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BOOL consumed = FALSE;
        std::vector<UINT> held = c.held;
        if (held.empty())
            consumed = Key(c.vk);
        else if (held.size() == 1)
            consumed = Key(c.vk, {held[0]});
        else
            consumed = Key(c.vk, {held[0], held[1]});
        EXPECT_TRUE(consumed);
        EXPECT_EQ(Commands(), (std::vector<UINT>{c.command}));
    }
    EXPECT_TRUE(Char(L'['));
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_SECTIONRPT_SET_S}));
    EXPECT_TRUE(Char(L'\\'));
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_SECTIONRPT_UNSET_ALL}));
    EXPECT_FALSE(Key(VK_F13));
    EXPECT_TRUE(Commands().empty());
    // Every swallowed command has a row that does nothing.
    for (UINT id : {1204u, 1206u, 1278u, 1300u, 32770u, 32842u, 32893u, 32965u, 33385u}) {
        const mainwnd::CommandRow* row = mainwnd::FindCommandRow(id);
        ASSERT_NE(row, nullptr) << id;
        EXPECT_EQ(row->single, &CBaseWnd::OnSwallowedCommand) << id;
    }
}

TEST_F(KeysMouse, UserKeysWinOverTheKeyboardMap) {
    ScratchFolder folder;
    const std::wstring catalogue = folder.File(
        L"ControlID.XML", "<VekControlId><CONTROL_ID><ID_RECENTPLAYPOS ID=\"32904\" DESC=\"resume\"/></CONTROL_ID></VekControlId>");
    ASSERT_TRUE(wnd->m_pCustomKeySet->LoadCatalogue(catalogue));
    SCustomKey binding;
    binding.wVirtualKey = VK_SPACE;
    binding.wModifiers = 0;
    binding.sCommandName = L"ID_RECENTPLAYPOS";
    ASSERT_TRUE(wnd->m_pCustomKeySet->AddBinding(binding));
    EXPECT_TRUE(Key(VK_SPACE));
    // The user's command is posted (it runs after the key), the map's is not sent.
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_RECENTPLAYPOS}));
    // The same key with a modifier is another binding: the map takes it.
    EXPECT_TRUE(Key(VK_SPACE, {VK_CONTROL}));
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_STOP}));
}

TEST_F(KeysMouse, MouseActionsPostTheirCommands) {
    const struct {
        int action;
        UINT command;
    } cases[] = {{2, ID_PLAYLIST_TOGGLESHOW}, {3, ID_CONTROLPANEL_TOGGLESHOW}, {4, ID_SIZE_FULLSCREEN},
                 {5, ID_SYS_MAXIMIZE},        {6, ID_PLAYPAUSE},               {7, ID_PLAYLISTNEXT},
                 {8, ID_PLAYLISTPREV},        {9, ID_FF},                      {10, ID_REW},
                 {11, ID_PLAY_RATE_DEFAULT},  {12, ID_PLAY_RATE_UP},           {13, ID_PLAY_RATE_DN}};
    for (const auto& c : cases) {
        wnd->DoMouseAction(c.action);
        // Posted: nothing has run yet.
        EXPECT_TRUE(cmd().commands.empty()) << c.action;
        EXPECT_EQ(Commands(), (std::vector<UINT>{c.command})) << c.action;
    }
    for (int nothing : {0, 14, 16, -1}) {
        wnd->DoMouseAction(nothing);
        EXPECT_TRUE(Commands().empty()) << nothing;
    }
    wnd->DoMouseAction(1);
    EXPECT_TRUE(wnd->Has(L"OnSizeToFit"));
    wnd->DoMouseAction(15);
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, wnd->m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
}

TEST_F(KeysMouse, ButtonsAndWheelWithoutBindings) {
    wnd->OnMButtonDown(0, CPoint(5, 5));
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_PLAYLIST_TOGGLESHOW}));
    wnd->OnLButtonDblClk(0, CPoint(5, 5));
    EXPECT_TRUE(wnd->Has(L"OnSizeToFit"));
    g_setting.nScreenMode = 1;
    wnd->OnLButtonDblClk(0, CPoint(5, 5));
    EXPECT_TRUE(wnd->Has(L"OnPlayPause"));
    g_setting.nScreenMode = 0;
    wnd->OnXButtonUp(MAKEWPARAM(0, 1));
    wnd->OnXButtonUp(MAKEWPARAM(0, 2));
    EXPECT_TRUE(wnd->Has(L"OnRew"));
    EXPECT_TRUE(wnd->Has(L"OnFF"));
    wnd->calls.clear();
    wnd->OnMouseWheel(0, 120, CPoint(5, 5));
    wnd->OnMouseWheel(0, -120, CPoint(5, 5));
    wnd->OnMouseWheel(MK_CONTROL, 120, CPoint(5, 5));
    wnd->OnMouseWheel(MK_SHIFT, -120, CPoint(5, 5));
    EXPECT_EQ(wnd->calls, (std::vector<std::wstring>{L"OnVolumeUp", L"OnVolumeDown", L"AdjustWaveVolume 5",
                                                     L"AdjustMasterVolume -5"}));
    g_setting.nMCWheelUp = 9;
    g_setting.nMCBtnX1 = 12;
    g_setting.nMCMClk = 3;
    wnd->OnMouseWheel(0, 120, CPoint(5, 5));
    wnd->OnXButtonUp(MAKEWPARAM(0, 1));
    wnd->OnMButtonDblClk(0, CPoint(5, 5));
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_FF, ID_PLAY_RATE_UP, ID_CONTROLPANEL_TOGGLESHOW}));
}

TEST_F(KeysMouse, SingleClickWaitsForADoubleClick) {
    vek::user::UseManualClock(true, 50000);
    g_setting.nLCMClk = 6;
    wnd->OnLButtonDown(0, CPoint(10, 10));
    vek::user::AdvanceClock(GetDoubleClickTime() + 19);
    EXPECT_TRUE(Commands().empty());
    vek::user::AdvanceClock(1);
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_PLAYPAUSE}));
    // A double click in time drops the single click and runs its own action.
    g_setting.nMCLDblClk = 4;
    wnd->OnLButtonDown(0, CPoint(10, 10));
    wnd->OnLButtonDblClk(0, CPoint(10, 10));
    vek::user::AdvanceClock(GetDoubleClickTime() + 20);
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_SIZE_FULLSCREEN}));
    // Without double clicks a click acts at once, and a double click once more.
    g_setting.bLBtnNoDblClk = 1;
    wnd->OnLButtonDown(0, CPoint(10, 10));
    wnd->OnLButtonDblClk(0, CPoint(10, 10));
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_PLAYPAUSE, ID_PLAYPAUSE}));
    vek::user::UseManualClock(false);
}

TEST_F(KeysMouse, RightButtonOpensTheContextMenuAtTheCursor) {
    vek::ui::testing::QueueMenuChoice(0);
    vek::user::SendMouseMove(POINT{120, 90});
    Pump();
    wnd->OnRButtonUp(0, CPoint(3, 3));
    const auto shown = vek::ui::testing::MenusShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].pt.x, 120);
    EXPECT_EQ(shown[0].pt.y, 90);
    g_setting.nMCRClk = 6;
    wnd->OnRButtonUp(0, CPoint(3, 3));
    EXPECT_EQ(vek::ui::testing::MenusShown().size(), 1u);
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_PLAYPAUSE}));
}

TEST(PanelZones, ZonesOfTheOverlayPanels) {
    // 800 x 600 client, panels: bottom 60, top 30, left 50, right 40.
    auto playing = mainwnd::ComputePanelZones(800, 600, 60, 30, 50, 40, false, true, -1);
    EXPECT_EQ(playing.bottomShow.top, 600 - 90);
    auto idle = mainwnd::ComputePanelZones(800, 600, 60, 30, 50, 40, false, false, -1);
    EXPECT_EQ(idle.bottomShow.top, 600 - 30);
    EXPECT_EQ(idle.bottomKeep.top, 600 - 90);
    EXPECT_EQ(idle.top.bottom, 45);
    EXPECT_EQ(idle.left.right, 100);
    EXPECT_EQ(idle.right.left, 800 - 80);
    EXPECT_EQ(idle.right.top, 200);
    EXPECT_EQ(idle.right.bottom, 400);
    auto borderless = mainwnd::ComputePanelZones(800, 600, 60, 30, 50, 40, true, true, -1);
    EXPECT_EQ(borderless.bottomShow.top, 540);
    EXPECT_EQ(borderless.top.bottom, 30);
    EXPECT_EQ(borderless.right.top, 30);
    auto channel = mainwnd::ComputePanelZones(800, 600, 60, 30, 50, 40, false, true, 120);
    EXPECT_EQ(channel.right.left, 800 - 240);
}

} // namespace keysmouse_test
