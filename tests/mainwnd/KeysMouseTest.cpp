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

#include "platform/core/Time.h"
#include "platform/user/QtBackend.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace keysmouse_test {

using namespace mainwndtest;

// Records the commands that reach the window.
class CommandWnd : public TestMainWnd {
public:
    // The low word of each WM_COMMAND parameter, in order of arrival. The high word is dropped, so
    // a command from a menu and the same one from a key look alike here.
    std::vector<UINT> commands;
    // Records first and then passes the command on, so the base class still runs it and its effect
    // shows in the call log as well. A command sent from inside a handler therefore lands after
    // the one that caused it.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.push_back(LOWORD(wParam));
        return TestMainWnd::OnCommand(wParam, lParam);
    }
};

class KeysMouse : public MainWndFixture {
protected:
    // The order matters: the base SetUp resets the settings and builds a plain TestMainWnd, which
    // is replaced here before any window exists. The key file must be gone before Create().
    void SetUp() override {
        MainWndFixture::SetUp();
        // The window loads the user's keys at creation: a binding left on disk
        // by an earlier run that was cut short would take the map's keys over.
        std::remove(vek::text::WideToUtf8(CCustomKeySet::FilePath()).c_str());
        wnd = std::make_unique<CommandWnd>();
        Create();
        Pump();
        // Creating the window and the first pump may leave entries in both logs. They are emptied
        // so that a test can compare a whole log with what it caused itself.
        cmd().commands.clear();
        wnd->calls.clear();
    }
    // The cast holds because SetUp put a CommandWnd into the pointer of the base fixture. A test
    // that puts another type there must not call this.
    CommandWnd& cmd() { return static_cast<CommandWnd&>(*wnd); }
    // A key as the message loop hands it to pre-translation; TRUE when it was consumed.
    BOOL Key(UINT vk, std::initializer_list<UINT> held = {}) {
        // The modifiers go in as real key events and are pumped through before the key itself, so
        // that they count as held when the keyboard map looks. The key under test is never sent
        // this way; it exists only in the message built below.
        for (UINT m : held) vek::user::SendKey(m, true);
        Pump();
        MSG msg{wnd->m_hWnd, WM_KEYDOWN, vk, 1};
        const BOOL consumed = wnd->PreTranslateMessage(&msg);
        // Let go of before returning, or the next key would be read with them still held. The pump
        // that follows also runs a command the key has posted; it stays in the log until
        // Commands() takes it.
        for (UINT m : held) vek::user::SendKey(m, false);
        Pump();
        return consumed;
    }
    // Nothing is pumped here, so a posted command runs only when Commands() is called.
    BOOL Char(wchar_t ch) {
        MSG msg{wnd->m_hWnd, WM_CHAR, static_cast<WPARAM>(ch), 1};
        return wnd->PreTranslateMessage(&msg);
    }
    // Pumps first, so posted commands count as well as sent ones, then hands over the log and
    // empties it. Each call gives only what came since the one before, which is why a test calls
    // it once per step.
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
    // The same key appears with different modifiers on purpose: Right is ID_BIGFF with Ctrl and
    // ID_MOREBIGFF with Shift, and Tab is 32884 alone and 1299 with Ctrl and Shift. The map has to
    // match the whole combination, not just the key.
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
        // An initializer_list cannot be made from a vector at run time, so the lengths are spelled
        // out. A case with three held keys would need a branch of its own, as the last one passes
        // on two.
        if (held.empty())
            consumed = Key(c.vk);
        else if (held.size() == 1)
            consumed = Key(c.vk, {held[0]});
        else
            consumed = Key(c.vk, {held[0], held[1]});
        EXPECT_TRUE(consumed);
        // The whole list is compared, so a key that sent its command twice, or a second one beside
        // it, fails too. Swallowed keys also send a command; it is the command's row that does
        // nothing.
        EXPECT_EQ(Commands(), (std::vector<UINT>{c.command}));
    }
    // These two are matched by character, in WM_CHAR, and not by virtual key.
    EXPECT_TRUE(Char(L'['));
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_SECTIONRPT_SET_S}));
    EXPECT_TRUE(Char(L'\\'));
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_SECTIONRPT_UNSET_ALL}));
    // A key without an entry must come back as not consumed, so that the message loop goes on to
    // dispatch it.
    EXPECT_FALSE(Key(VK_F13));
    EXPECT_TRUE(Commands().empty());
    // Every swallowed command has a row that does nothing.
    for (UINT id : {1204u, 1206u, 1278u, 1300u, 32770u, 32842u, 32893u, 32965u, 33385u}) {
        // The row is asserted before it is read, since a missing id gives a null pointer.
        const mainwnd::CommandRow* row = mainwnd::FindCommandRow(id);
        ASSERT_NE(row, nullptr) << id;
        EXPECT_EQ(row->single, &CBaseWnd::OnSwallowedCommand) << id;
    }
}

TEST_F(KeysMouse, UserKeysWinOverTheKeyboardMap) {
    ScratchFolder folder;
    // A binding holds its command by name only. The catalogue is what ties that name to the number
    // 32904, which is the command expected below.
    const std::wstring catalogue = folder.File(
        L"ControlID.XML", "<VekControlId><CONTROL_ID><ID_RECENTPLAYPOS ID=\"32904\" DESC=\"resume\"/></CONTROL_ID></VekControlId>");
    ASSERT_TRUE(wnd->m_pCustomKeySet->LoadCatalogue(catalogue));
    SCustomKey binding;
    binding.wVirtualKey = VK_SPACE;
    // Zero stands for no modifier at all, not for any modifier, as the Ctrl+Space step further
    // down shows.
    binding.wModifiers = 0;
    binding.sCommandName = L"ID_RECENTPLAYPOS";
    ASSERT_TRUE(wnd->m_pCustomKeySet->AddBinding(binding));
    EXPECT_TRUE(Key(VK_SPACE));
    // The user's command is posted (it runs after the key), the map's is not sent.
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_RECENTPLAYPOS}));
    // The same key with a modifier is another binding: the map takes it.
    EXPECT_TRUE(Key(VK_SPACE, {VK_CONTROL}));
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_STOP}));
    // The window saves its keys when it goes: the binding must not outlive
    // the test into the next run's keyboard map.
    while (wnd->m_pCustomKeySet->RemoveByCommand(L"ID_RECENTPLAYPOS")) {
    }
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
        // The action is only posted, so the caller's mouse handler finishes before the command
        // runs. Action 6, for example, leaves the log empty until Commands() pumps, and then gives
        // one ID_PLAYPAUSE.
        wnd->DoMouseAction(c.action);
        // Posted: nothing has run yet.
        EXPECT_TRUE(cmd().commands.empty()) << c.action;
        EXPECT_EQ(Commands(), (std::vector<UINT>{c.command})) << c.action;
    }
    // Zero and the numbers outside the list must be ignored without a command. 15 is missing
    // because it is a real action, tried last.
    for (int nothing : {0, 14, 16, -1}) {
        wnd->DoMouseAction(nothing);
        EXPECT_TRUE(Commands().empty()) << nothing;
    }
    wnd->DoMouseAction(1);
    // Action 1 is not posted: its call is in the log without a pump.
    EXPECT_TRUE(wnd->Has(L"OnSizeToFit"));
    wnd->DoMouseAction(15);
    MSG msg;
    // Taking the message out proves that it was posted and also keeps it from being dispatched, so
    // the window is still there for TearDown to destroy.
    EXPECT_TRUE(PeekMessageW(&msg, wnd->m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
}

TEST_F(KeysMouse, ButtonsAndWheelWithoutBindings) {
    // The handlers are called directly with the settings as Reset left them, so this and the next
    // steps show what each button does when the user has chosen no action.
    wnd->OnMButtonDown(0, CPoint(5, 5));
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_PLAYLIST_TOGGLESHOW}));
    wnd->OnLButtonDblClk(0, CPoint(5, 5));
    EXPECT_TRUE(wnd->Has(L"OnSizeToFit"));
    // The built-in double click depends on the screen mode: 0 fits the window to the picture, 1
    // plays or pauses.
    g_setting.nScreenMode = 1;
    wnd->OnLButtonDblClk(0, CPoint(5, 5));
    EXPECT_TRUE(wnd->Has(L"OnPlayPause"));
    g_setting.nScreenMode = 0;
    // The high word carries the number of the side button, 1 or 2.
    wnd->OnXButtonUp(MAKEWPARAM(0, 1));
    wnd->OnXButtonUp(MAKEWPARAM(0, 2));
    EXPECT_TRUE(wnd->Has(L"OnRew"));
    EXPECT_TRUE(wnd->Has(L"OnFF"));
    // The log is compared as a whole after the wheel steps, so the button calls above have to go
    // first.
    wnd->calls.clear();
    // 120 is one notch of the wheel, and the sign gives the direction. Alone it steps the volume,
    // with Ctrl it moves the wave volume by 5, and with Shift the master volume, here by -5 for a
    // notch down.
    wnd->OnMouseWheel(0, 120, CPoint(5, 5));
    wnd->OnMouseWheel(0, -120, CPoint(5, 5));
    wnd->OnMouseWheel(MK_CONTROL, 120, CPoint(5, 5));
    wnd->OnMouseWheel(MK_SHIFT, -120, CPoint(5, 5));
    EXPECT_EQ(wnd->calls, (std::vector<std::wstring>{L"OnVolumeUp", L"OnVolumeDown", L"AdjustWaveVolume 5",
                                                     L"AdjustMasterVolume -5"}));
    // With an action set, the posted command replaces the built-in behaviour: 9 gives ID_FF, 12
    // gives ID_PLAY_RATE_UP and 3 gives ID_CONTROLPANEL_TOGGLESHOW. The last is the single click
    // action of the middle button, yet a double click runs it, so a fast second click is not lost.
    g_setting.nMCWheelUp = 9;
    g_setting.nMCBtnX1 = 12;
    g_setting.nMCMClk = 3;
    wnd->OnMouseWheel(0, 120, CPoint(5, 5));
    wnd->OnXButtonUp(MAKEWPARAM(0, 1));
    wnd->OnMButtonDblClk(0, CPoint(5, 5));
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_FF, ID_PLAY_RATE_UP, ID_CONTROLPANEL_TOGGLESHOW}));
}

TEST_F(KeysMouse, SingleClickWaitsForADoubleClick) {
    // Time stands still from here on and moves only through AdvanceClock, so the wait can be
    // checked to the millisecond.
    vek::user::UseManualClock(true, 50000);
    g_setting.nLCMClk = 6;
    wnd->OnLButtonDown(0, CPoint(10, 10));
    // The click waits for the double click time plus 20 ms. With a double click time of 500,
    // nothing has run at 519 and the command comes at 520.
    vek::user::AdvanceClock(GetDoubleClickTime() + 19);
    EXPECT_TRUE(Commands().empty());
    vek::user::AdvanceClock(1);
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_PLAYPAUSE}));
    // A double click in time drops the single click and runs its own action.
    g_setting.nMCLDblClk = 4;
    wnd->OnLButtonDown(0, CPoint(10, 10));
    wnd->OnLButtonDblClk(0, CPoint(10, 10));
    // Goes past the full wait again. Had the pending click survived, ID_PLAYPAUSE would stand in
    // the list beside ID_SIZE_FULLSCREEN.
    vek::user::AdvanceClock(GetDoubleClickTime() + 20);
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_SIZE_FULLSCREEN}));
    // Without double clicks a click acts at once, and a double click once more.
    g_setting.bLBtnNoDblClk = 1;
    wnd->OnLButtonDown(0, CPoint(10, 10));
    wnd->OnLButtonDblClk(0, CPoint(10, 10));
    // No clock step is needed here, as nothing waits. The double click action is still 4, but the
    // second press runs action 6 like the first one.
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_PLAYPAUSE, ID_PLAYPAUSE}));
    // The clock is shared by the whole process, so it has to run by itself again for the tests
    // that follow.
    vek::user::UseManualClock(false);
}

TEST_F(KeysMouse, RightButtonOpensTheContextMenuAtTheCursor) {
    // The answer is queued beforehand, because the menu is opened and answered inside OnRButtonUp.
    vek::ui::testing::QueueMenuChoice(0);
    // The cursor is put at 120, 90 while the handler is given 3, 3, so the check can tell which of
    // the two places the menu.
    vek::user::SendMouseMove(POINT{120, 90});
    Pump();
    wnd->OnRButtonUp(0, CPoint(3, 3));
    const auto shown = vek::ui::testing::MenusShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].pt.x, 120);
    EXPECT_EQ(shown[0].pt.y, 90);
    g_setting.nMCRClk = 6;
    wnd->OnRButtonUp(0, CPoint(3, 3));
    // The list of menus still holds the first one only: with an action set, the right button runs
    // it instead of opening the menu.
    EXPECT_EQ(vek::ui::testing::MenusShown().size(), 1u);
    EXPECT_EQ(Commands(), (std::vector<UINT>{ID_PLAYPAUSE}));
}

// The zones are plain arithmetic on the client and panel sizes, so no window or fixture is needed.
// The eighth argument is the playing state and the last one a channel width, with -1 for none.
TEST(PanelZones, ZonesOfTheOverlayPanels) {
    // 800 x 600 client, panels: bottom 60, top 30, left 50, right 40.
    auto playing = mainwnd::ComputePanelZones(800, 600, 60, 30, 50, 40, false, true, -1);
    // While playing, the bottom panel shows from one and a half times its height: 60 gives 90, so
    // from row 510.
    EXPECT_EQ(playing.bottomShow.top, 600 - 90);
    auto idle = mainwnd::ComputePanelZones(800, 600, 60, 30, 50, 40, false, false, -1);
    // When idle it takes the cursor within half the height, 30, to show the panel, but the keep
    // zone is still 90 high. A panel that is up therefore does not vanish as soon as the cursor
    // leaves the smaller zone.
    EXPECT_EQ(idle.bottomShow.top, 600 - 30);
    EXPECT_EQ(idle.bottomKeep.top, 600 - 90);
    // The top zone is one and a half times its panel, 30 to 45, and the side zones are twice
    // theirs, 50 to 100 and 40 to 80. The right one covers only the middle third of the height,
    // 200 to 400 of 600.
    EXPECT_EQ(idle.top.bottom, 45);
    EXPECT_EQ(idle.left.right, 100);
    EXPECT_EQ(idle.right.left, 800 - 80);
    EXPECT_EQ(idle.right.top, 200);
    EXPECT_EQ(idle.right.bottom, 400);
    auto borderless = mainwnd::ComputePanelZones(800, 600, 60, 30, 50, 40, true, true, -1);
    // In the borderless case the zones are as large as the panels themselves, and the right one
    // starts below the top panel at 30.
    EXPECT_EQ(borderless.bottomShow.top, 540);
    EXPECT_EQ(borderless.top.bottom, 30);
    EXPECT_EQ(borderless.right.top, 30);
    auto channel = mainwnd::ComputePanelZones(800, 600, 60, 30, 50, 40, false, true, 120);
    // A channel width of 120 takes the place of the right panel's 40 and is doubled in the same
    // way, to 240.
    EXPECT_EQ(channel.right.left, 800 - 240);
}

// Every command the window answers, from the menus, the keys, the skin and
// the run-time menus, reaches a row of the command table.
TEST(CommandTable, EveryCommandOfTheWindowHasARow) {
    // Written out as numbers and not read from the table, so a row that gets lost is noticed. The
    // swallowed ids are left out here; the keyboard map test looks those up and also checks their
    // handler.
    static const UINT kCommands[] = {
        992u,   1008u,  1010u,  1013u,  1014u,  1015u,  1016u,  1017u,  1018u,  1019u,  1020u,  1021u,
        1022u,  1023u,  1031u,  1032u,  1033u,  1036u,  1037u,  1038u,  1039u,  1040u,  1043u,  1044u,
        1045u,  1046u,  1047u,  1048u,  1050u,  1051u,  1052u,  1053u,  1054u,  1055u,  1056u,  1057u,
        1058u,  1059u,  1060u,  1061u,  1062u,  1063u,  1064u,  1066u,  1068u,  1069u,  1070u,  1071u,
        1072u,  1083u,  1088u,  1089u,  1090u,  1091u,  1092u,  1093u,  1094u,  1095u,  1096u,  1097u,
        1098u,  1099u,  1108u,  1109u,  1110u,  1117u,  1119u,  1121u,  1124u,  1125u,  1137u,  1138u,
        1139u,  1171u,  1205u,  1207u,  1208u,  1209u,  1210u,  1273u,  1274u,  1275u,  1277u,  1279u,
        1280u,  1281u,  1282u,  1283u,  1288u,  1289u,  1290u,  1291u,  1292u,  1293u,  1294u,  1299u,
        1301u,  1303u,  1304u,  1305u,  1306u,  1310u,  1311u,  1312u,  1313u,  1314u,  1801u,  1802u,
        1803u,  1804u,  1805u,  1806u,  1807u,  1808u,  1809u,  1810u,  1835u,  4577u,  4600u,  4602u,
        4614u,  32444u, 32446u, 32449u, 32450u, 32474u, 32475u, 32476u, 32527u, 32599u, 32600u, 32622u,
        32716u, 32771u, 32774u, 32775u, 32776u, 32777u, 32778u, 32779u, 32780u, 32784u, 32785u, 32786u,
        32787u, 32788u, 32790u, 32791u, 32792u, 32796u, 32797u, 32798u, 32799u, 32800u, 32801u, 32802u,
        32807u, 32809u, 32810u, 32811u, 32812u, 32813u, 32814u, 32816u, 32817u, 32818u, 32823u, 32824u,
        32825u, 32826u, 32827u, 32828u, 32829u, 32830u, 32831u, 32832u, 32834u, 32836u, 32837u, 32838u,
        32839u, 32840u, 32841u, 32843u, 32844u, 32845u, 32846u, 32847u, 32848u, 32849u, 32850u, 32851u,
        32852u, 32853u, 32854u, 32855u, 32856u, 32857u, 32858u, 32859u, 32860u, 32864u, 32865u, 32866u,
        32877u, 32880u, 32884u, 32890u, 32891u, 32892u, 32894u, 32895u, 32896u, 32899u, 32900u, 32901u,
        32902u, 32904u, 32905u, 32906u, 32907u, 32908u, 32909u, 32910u, 32911u, 32912u, 32913u, 32921u,
        32922u, 32924u, 32925u, 32926u, 32927u, 32928u, 32929u, 32930u, 32931u, 32932u, 32935u, 32938u,
        32939u, 32940u, 32942u, 32943u, 32944u, 32945u, 32946u, 32949u, 32950u, 32951u, 32952u, 32953u,
        32955u, 32956u, 32959u, 32960u, 32961u, 32962u, 32963u, 32964u, 32966u, 32978u, 32979u, 33004u,
        33008u, 33013u, 33018u, 33041u, 33043u, 33044u, 33055u, 33060u, 33063u, 33064u, 33065u, 33066u,
        33068u, 33069u, 33070u, 33075u, 33076u, 33077u, 33078u, 33083u, 33084u, 33085u, 33088u, 33089u,
        33092u, 33093u, 33097u, 33098u, 33099u, 33100u, 33101u, 33102u, 33104u, 33107u, 33108u, 33110u,
        33111u, 33119u, 33120u, 33122u, 33123u, 33124u, 33127u, 33129u, 33130u, 33131u, 33132u, 33133u,
        33134u, 33178u, 33179u, 33180u, 33181u, 33201u, 33203u, 33207u, 33208u, 33209u, 33210u, 33215u,
        33237u, 33238u, 33239u, 33242u, 33386u, 33394u, 33396u, 33420u, 33421u, 33432u, 33433u, 33461u,
        33465u, 33466u, 33467u, 33468u, 33469u, 33470u, 33471u, 33472u, 33473u, 33474u, 33475u, 33476u,
        33477u, 33478u, 33479u, 33480u, 33481u, 33482u, 33484u, 33485u, 33488u, 33490u, 33491u, 33492u,
        33495u, 33496u, 33498u, 33500u, 33534u, 33535u, 33543u,
    };
    // Both ends belong to the range: 1307 to 1309 means three ids.
    static const std::pair<UINT, UINT> kRanges[] = {
        {53000u, 53999u}, {1126u, 1135u},   {1307u, 1309u},   {32451u, 32460u}, {51200u, 51299u},
        {50000u, 50099u}, {50100u, 50199u}, {50200u, 50289u}, {50290u, 50299u}, {50400u, 50499u},
        {50500u, 50599u}, {52000u, 52999u}, {50600u, 50699u}, {50700u, 50899u}, {50900u, 50999u},
        {51000u, 51099u}, {51100u, 51199u}, {54000u, 54499u}, {55000u, 55100u}, {4534u, 4538u},
        {4541u, 4547u},   {4558u, 4562u},   {4563u, 4569u},   {4580u, 4584u},   {4585u, 4591u},
        {4592u, 4594u},   {4603u, 4607u},   {4609u, 4613u},   {1140u, 1170u},   {1173u, 1203u},
        {1211u, 1241u},   {1242u, 1272u},
    };
    for (UINT id : kCommands)
        EXPECT_NE(mainwnd::FindCommandRow(id), nullptr) << id;
    // Each id in a range is looked up, not just its ends, so a gap in the middle shows. EXPECT
    // lets the loop go on and name each missing id in one run.
    for (const auto& [first, last] : kRanges)
        for (UINT id = first; id <= last; ++id)
            EXPECT_NE(mainwnd::FindCommandRow(id), nullptr) << id;
}

// ---- keys through Qt, around a dialog of Qt's own ----

class KeysThroughQt : public uitest::QtFixture {
protected:
    void SetUp() override {
        uitest::QtFixture::SetUp();
        mainwndtest::UseEnglishTexts();
        g_setting.Reset(false);
        g_setting.bNoticeNoSoundCard = 0;
        g_setting.bRecentPlayList = 0;
        g_setting.bSkinRandom = 0;
        g_setting.bLogoRandom = 0;
        // The window loads this file when it is created, so a binding left there could take Space
        // or Ctrl+O away from the keyboard map.
        std::remove(vek::text::WideToUtf8(CCustomKeySet::FilePath()).c_str());
        // The file dialog is Qt's own, as the user meets it.
        vek::ui::testing::SetScriptedOnly(false);
        wnd = std::make_unique<CommandWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
        wnd->SetWindowPos(nullptr, 60, 60, 480, 360, SWP_NOZORDER);
        wnd->ShowWindow(SW_SHOW);
        ::SetForegroundWindow(wnd->m_hWnd);
        // Key() sends its events to this widget, so it can be looked up only once the window
        // exists.
        widget = vek::user::WidgetForWindow(wnd->m_hWnd);
        ASSERT_NE(widget, nullptr);
        // Gives showing and activating the window time to settle, so that what they cause is
        // cleared below and not counted as the test's.
        PumpAsTheProgram(100);
        wnd->calls.clear();
        wnd->commands.clear();
    }
    void TearDown() override {
        // TearDown runs even when an ASSERT ended SetUp early, so the window may never have been
        // made.
        if (wnd && wnd->m_hWnd) wnd->DestroyWindow();
        wnd.reset();
        uitest::QtFixture::TearDown();
    }
    // The program's loop: a key goes through the main window's pre-translation
    // (its keyboard map) before it is dispatched.
    void PumpAsTheProgram(DWORD ms) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 0x20, or 32 ms. The time is a minimum, since a modal dialog opened by a key keeps its
        // own loop running inside this one.
        const DWORD start = GetTickCount();
        do {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                // The window is checked for each message, because an earlier one may have
                // destroyed it. A consumed key is neither translated nor dispatched, so it makes
                // no WM_CHAR that could trigger a second command.
                if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST && wnd && wnd->m_hWnd &&
                    wnd->PreTranslateMessage(&m))
                    continue;
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
            // Lets timers and other Qt events run between the window messages, for 5 ms at most;
            // the wait after it keeps the loop from spinning.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        } while (GetTickCount() - start < ms);
    }
    // A key as the window system gives it: with the modifiers it reports held.
    void Key(Qt::Key key, bool down, Qt::KeyboardModifiers held, const QString& text = QString()) {
        QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, key, held, text);
        // sendEvent delivers before it returns, so the event can live on the stack. Resulting
        // window messages are handled later, by PumpAsTheProgram.
        QApplication::sendEvent(widget, &e);
    }
    std::unique_ptr<CommandWnd> wnd;
    // Not owned: it belongs to the window and must not be used once that is destroyed.
    QWidget* widget = nullptr;
};

// Space, Space, Ctrl+O, the file dialog closed with Esc (Ctrl let go of
// while the dialog had the keyboard), then Space plays or pauses - it
// stopped, read as Ctrl+Space - and Enter switches full screen as Enter does,
// not as Ctrl+Enter: the main window has the keyboard back without a click,
// and Ctrl is up.
TEST_F(KeysThroughQt, CtrlLetGoOfInTheFileDialogIsUpForTheKeysAfterIt) {
    Key(Qt::Key_Space, true, Qt::NoModifier, QStringLiteral(" "));
    Key(Qt::Key_Space, false, Qt::NoModifier, QStringLiteral(" "));
    PumpAsTheProgram(50);
    // The starting point: if Space did not play or pause before the dialog, the same check after
    // it would say nothing.
    ASSERT_EQ(wnd->commands, (std::vector<UINT>{ID_PLAYPAUSE}));
    wnd->commands.clear();

    bool dialogSeen = false;
    QTimer closer;
    // The dialog holds the program in its own loop, so only a timer can reach it from here. It
    // fires again and again until the dialog is up.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        // The native window may come later than the widget, and the key events below are sent to
        // it.
        if (!dialog || !dialog->windowHandle()) return;
        dialogSeen = true;
        // Stopped before the keys are sent, since handling them could let the timer fire a second
        // time.
        closer.stop();
        // Both releases go to the dialog, so the main window gets no key-up for Ctrl. That is the
        // state the rest of the test depends on.
        QTest::keyRelease(dialog->windowHandle(), Qt::Key_O, Qt::ControlModifier);
        QTest::keyRelease(dialog->windowHandle(), Qt::Key_Control);
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
        // If Esc did not close it, this does; otherwise the dialog's loop would never hand control
        // back to the test.
        if (QApplication::activeModalWidget() == dialog) dialog->close();
    });
    closer.start(20);
    // The press of Ctrl itself reports no modifier, because the event carries the state before the
    // key. The O after it reports Ctrl, with the control character 15 as its text, O being the
    // fifteenth letter.
    Key(Qt::Key_Control, true, Qt::NoModifier);
    Key(Qt::Key_O, true, Qt::ControlModifier, QStringLiteral("\x0f"));
    PumpAsTheProgram(300);
    ASSERT_TRUE(dialogSeen) << "Ctrl+O opened no file dialog";
    // Exactly one, so a key handled both before and after translation would be caught.
    EXPECT_EQ(std::count(wnd->commands.begin(), wnd->commands.end(), UINT(ID_OPEN_FILE)), 1);
    wnd->commands.clear();
    wnd->calls.clear();

    Key(Qt::Key_Space, true, Qt::NoModifier, QStringLiteral(" "));
    Key(Qt::Key_Space, false, Qt::NoModifier, QStringLiteral(" "));
    PumpAsTheProgram(50);
    EXPECT_EQ(wnd->commands, (std::vector<UINT>{ID_PLAYPAUSE})) << "Space after the dialog";
    // Ctrl+Space is the stop command, so a Ctrl still taken as held would show up here.
    EXPECT_FALSE(wnd->Has(L"OnStop"));
    wnd->commands.clear();
    Key(Qt::Key_Return, true, Qt::NoModifier, QStringLiteral("\r"));
    Key(Qt::Key_Return, false, Qt::NoModifier, QStringLiteral("\r"));
    PumpAsTheProgram(50);
    EXPECT_EQ(std::count(wnd->commands.begin(), wnd->commands.end(), UINT(ID_SIZE_FULLSTRETCH)), 0)
        << "Enter read as Ctrl+Enter";
    EXPECT_EQ(std::count(wnd->commands.begin(), wnd->commands.end(), 33108u), 1);
    // The sign bit of the returned SHORT is set while a key is down, so zero or more means that it
    // is up. The two calls keep separate states, one following the messages read and one the
    // keyboard, and both have to agree.
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    EXPECT_GE(GetAsyncKeyState(VK_CONTROL), 0);
}

} // namespace keysmouse_test
