// Skin control binding over the default skin (every looked-up control is
// bound exactly when the skin has it under the kind the player drives) and
// over a skin whose controls carry the right ids under the wrong kinds.

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "lang/ResourceIds.h"
#include "mainwnd/SkinControlIds.h"
#include "online/MiniAppPlayer.h"
#include "online/browser/FlashWnd.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "skin/YXConBrowser.h"
#include "skin/YXConEdit.h"
#include "skin/YXConListBox.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"
#include "platform/ui/UiLayer.h"
#include "skin/YXWindowMain.h"
#include "tests/mainwnd/skinning/SkinTestSupport.h"
#include "tests/online/FakeFlashPlayers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace skin_bind_test {

class SkinBind : public mainwndtest::MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        skintest::ResetSettingsForSkinTests();
        wnd = std::make_unique<skintest::BoxWnd>();
    }
};

TEST_F(SkinBind, TheDefaultSkinsControlsAreBoundAndTheOthersAreNot) {
    Create();
    ASSERT_EQ(wnd->m_bSkinShown, 1);
    struct Row {
        UINT id;
        bool bound;
    } rows[] = {
        {mainwnd::kSkinVideoHost, true},       {mainwnd::kSkinSeekSlider, true},
        {mainwnd::kSkinVolumeSlider1, true},   {mainwnd::kSkinMessageLine, true},
        {mainwnd::kSkinClock, true},           {mainwnd::kSkinTitle1, true},
        {mainwnd::kSkinActiveImage, true},     {ID_PLAYPAUSE, true},
        {ID_PLAYPAUSE2, true},                 {ID_MUTE, true},
        {ID_SYS_MAXIMIZE, true},               {ID_BTN_ONTOPMODE, true},
        {mainwnd::kSkinPlaylistWindow, true},  {mainwnd::kSkinPopupPanel, true},
        // In the control panel's window.
        {mainwnd::kSkinVolumeSlider210, true}, {mainwnd::kSkinTransparencySlider, true},
        {mainwnd::kSkinControlPanel, true},    {ID_MUTE2, true},
        // Not in the default skin (the seek row shows the times, the title bar one title).
        {mainwnd::kSkinTimeFirst, false},      {mainwnd::kSkinTitle2, false},
        {mainwnd::kSkinDmb, false},            {mainwnd::kSkinMiniBrowser, false},
        {ID_AD_HTML, false},                   {mainwnd::kSkinChannelWindow, false},
        {mainwnd::kSkinFloatingWindow, false}, {mainwnd::kSkinMiniAppWindow, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(wnd->SkinControl(row.id) != nullptr, row.bound);
        if (row.bound) { EXPECT_EQ(wnd->SkinControl(row.id), wnd->m_pSkinWnd->GetControl(static_cast<int>(row.id))); }
    }
    // The side windows are child skin windows; the playlist's list control
    // inside its window is the playlist's.
    EXPECT_NE(wnd->SkinChildWindow(mainwnd::kSkinPlaylistWindow), nullptr);
    ASSERT_NE(wnd->m_pPlaylistBox, nullptr);
    EXPECT_EQ(wnd->m_pPlaylistBox->notifyWindow, wnd->m_hWnd);
    // The video window's host control knows the video window.
    if (HWND video = wnd->VideoWindowHandle())
        EXPECT_EQ(wnd->SkinControl(mainwnd::kSkinVideoHost)->nativeWindow, video);
}

TEST_F(SkinBind, ControlsOfTheWrongKindStayUnbound) {
    Create();
    // The seek bar's id on a static, a time text's id on a slider, the list's
    // id on a button: none of them is driven as what it is not.
    skintest::UserSkin skin(L"kinds.vps", skintest::SmallSkinXml(R"(Version="1.0")", R"(Style="popup")", R"(
      <StaticControl ID="SKIN_VOLUME_REVERSE" Align="top" Height="4"/>
      <SliderControl ID="SKIN_TOTAL" Align="top" Height="4"/>
      <ButtonControl ID="SKIN_LIST" Align="top" Height="4" ButtonControlType="transparent"/>
      <SliderControl ID="SKIN_OPACITY" Align="top" Height="4"/>
)"));
    for (int i = 0; i < 4; ++i) QueueMessageDlgAnswer(IDOK);
    const bool loaded = wnd->OpenSkin(L"kinds.vps", L"SKIN.XML");
    for (const auto& shown : MessageDlgsShown()) ADD_FAILURE() << vek::text::WideToUtf8(shown.text);
    ASSERT_TRUE(loaded);
    EXPECT_NE(wnd->m_pSkinWnd->GetControl(210), nullptr);
    EXPECT_EQ(wnd->SkinControl(210), nullptr);
    EXPECT_NE(wnd->m_pSkinWnd->GetControl(306), nullptr);
    EXPECT_EQ(wnd->SkinControl(306), nullptr);
    EXPECT_EQ(wnd->SkinControl(400), nullptr);
    EXPECT_EQ(wnd->m_pPlaylistBox, nullptr);
    // Of the right kind: bound, and the old skin's controls are gone.
    EXPECT_NE(wnd->SkinControl(321), nullptr);
    EXPECT_NE(wnd->SkinControl(mainwnd::kSkinSeekSlider), nullptr);
    EXPECT_EQ(wnd->SkinControl(ID_PLAYPAUSE), nullptr);
    EXPECT_EQ(wnd->SkinChildWindow(mainwnd::kSkinPlaylistWindow), nullptr);
}

// A skin with the web mini-app's two browsers: the host is attached to them at
// start-up, and at the end the skin's browsers go before the host and its
// bridges, which must not reach back into them (the address sanitizer
// reports any use of the freed browsers).
TEST_F(SkinBind, TheMiniAppBrowsersAndTheirHostEndInOrder) {
    std::string xml = skintest::SmallSkinXml(R"(Version="1.0")", R"(Style="popup")", R"(
      <BrowserControl ID="SKIN_WEB_MOVIE" Align="right" Width="40" URL="about:blank"/>
      <BrowserControl ID="SKIN_MINI_BROWSER" Align="left" Width="40" URL="about:blank"/>
)");
    const std::string predefine = "<PreDefine>\n";
    xml.insert(xml.find(predefine) + predefine.size(),
               "      <DefineControlID ID=\"SKIN_WEB_MOVIE\" Value=\"33430\"/>\n"
               "      <DefineControlID ID=\"SKIN_MINI_BROWSER\" Value=\"203\"/>\n");
    skintest::UserSkin skin(L"miniapp.vps", xml);
    g_setting.sSkinFileName = L"miniapp.vps";
    g_setting.sSkinXmlFileName = L"SKIN.XML";
    Create();
    for (const auto& shown : MessageDlgsShown()) ADD_FAILURE() << vek::text::WideToUtf8(shown.text);
    auto* view = dynamic_cast<YXConBrowser*>(wnd->SkinControl(mainwnd::kSkinWebMovie));
    auto* list = dynamic_cast<YXConBrowser*>(wnd->SkinControl(mainwnd::kSkinMiniBrowser));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(wnd->m_spMiniAppPlayer, nullptr);
    EXPECT_EQ(wnd->m_spMiniAppPlayer->m_view.Host(), view);
    EXPECT_EQ(wnd->m_spMiniAppPlayer->m_list.Host(), list);
    // The end as the program ends: the window, then the object.
    wnd->DestroyWindow();
    wnd.reset();
}

// A skin's menu buttons open the menus their resource ids name, with the
// items of those menus, and the command chosen reaches the player.
TEST_F(SkinBind, TheSkinsMenuButtonsOpenTheirMenus) {
    std::string xml = skintest::SmallSkinXml(R"(Version="1.0")", R"(Style="popup")", R"(
      <StaticControl ID="SKIN_MENUS" Align="top" Height="20" StaticControlType="color" ControlColor="#101010">
        <PopupMenuButtonControl ID="SEEK_STEP" Align="left" Width="60" ButtonControlType="transparent" MenuID="SEEK_MENU"/>
        <PopupMenuButtonControl ID="EQ_PRESETS" Align="left" Width="60" ButtonControlType="transparent" MenuID="EQ_MENU"/>
        <PopupMenuButtonControl ID="SIZE_STEP" Align="left" Width="60" ButtonControlType="transparent" MenuID="SIZE_MENU"/>
        <PopupMenuButtonControl ID="TWO_TAB" Align="left" Width="60" ButtonControlType="transparent" MenuID="TAB_MENU"/>
      </StaticControl>
)");
    const std::string predefine = "<PreDefine>\n";
    xml.insert(xml.find(predefine) + predefine.size(), R"(      <DefineControlID ID="SKIN_MENUS" Value="9000"/>
      <DefineControlID ID="SEEK_STEP" Value="4532"/>
      <DefineControlID ID="SEEK_MENU" Value="4533"/>
      <DefineControlID ID="EQ_PRESETS" Value="33202"/>
      <DefineControlID ID="EQ_MENU" Value="297"/>
      <DefineControlID ID="SIZE_STEP" Value="4540"/>
      <DefineControlID ID="SIZE_MENU" Value="4539"/>
      <DefineControlID ID="TWO_TAB" Value="4554"/>
      <DefineControlID ID="TAB_MENU" Value="4557"/>
)");
    skintest::UserSkin skin(L"menus.vps", xml);
    g_setting.sSkinFileName = L"menus.vps";
    g_setting.sSkinXmlFileName = L"SKIN.XML";
    SEQPreset rock{}, flat{};
    std::wcsncpy(rock.name, L"Rock", kPresetNameSize - 1);
    std::wcsncpy(flat.name, L"Flat", kPresetNameSize - 1);
    for (int band = 0; band < 10; ++band) rock.band[band] = 10 + band;
    g_setting.lstEQPresets = {rock, flat};
    g_setting.dwSeekValue1 = 5;
    Create();
    ASSERT_EQ(wnd->m_bSkinShown, 1);
    for (const auto& shown : MessageDlgsShown()) ADD_FAILURE() << vek::text::WideToUtf8(shown.text);
    wnd->ShowWindow(SW_SHOW);
    Pump();
    struct Case {
        UINT button;
        std::vector<std::wstring> items; // "text|id|flags"
        UINT choice;
    };
    const Case cases[] = {
        {CID_PLAY_SEEK_TIME,
         {L"5 Sec.|4534|", L"10 Sec.|4535|", L"20 Sec.|4536|", L"30 Sec.|4537|", L"60 Sec.|4538|"},
         ID_PLAY_SEEK_TIME_20SEC},
        {CID_EQ_PRESET_LIST, {L"Rock|1|", L"Flat|2|C"}, 1},
        {4540,
         {L"50%|4541|", L"75%|4542|", L"100%|4543|", L"125%|4544|", L"150%|4545|", L"175%|4546|", L"200%|4547|"},
         0},
        {CID_TWO_TAB, {L"Full Screen/ Downsizing|4592|", L"Screen Capture|4593|", L"Not Use|4594|"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        YXConBase* button = wnd->SkinControl(c.button);
        ASSERT_NE(button, nullptr);
        RECT r{};
        button->GetScreenRect(&r);
        const POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        vek::ui::testing::ClearScript();
        vek::ui::testing::QueueMenuChoice(c.choice);
        vek::user::SendMouseMove(at);
        vek::user::SendMouseButton(at, 1, true);
        vek::user::SendMouseButton(at, 1, false);
        Pump();
        const auto menus = vek::ui::testing::MenusShown();
        ASSERT_EQ(menus.size(), 1u);
        EXPECT_EQ(menus[0].items, c.items);
    }
    EXPECT_EQ(g_setting.dwSeekValue1, 20u) << "the chosen seek step";
    EXPECT_EQ(g_setting.sEQValues[0], 10) << "the chosen preset";
    EXPECT_EQ(g_setting.sEQValues[9], 19);
}

TEST_F(SkinBind, TheSignedInAccountsCookiesAreSetWhileTheSkinLoads) {
    auto& seams = vek::app::Seams();
    const vek::app::AppSeams previous = seams;
    std::vector<std::wstring> calls;
    seams.setCookie = [&](const std::wstring& url, const std::wstring& name, const std::wstring& value) {
        calls.push_back(url + L" " + name + L"=" + value);
        return true;
    };
    const std::string folder = vek::PathToNative(vek::UserMirrorFolder());
    const std::string ini = folder + "setting.ini";
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    {
        std::ofstream out(ini, std::ios::trunc);
        out << "[URLENG]\nLOGIN_COOKIE_URL2=https://account.example\n";
    }
    g_setting.sID = L"me";
    g_setting.sMD5PW = L"0123456789abcdef0123456789abcdef";
    g_setting.bAuthorized = 1;
    Create();
    ASSERT_EQ(wnd->m_bSkinShown, 1);
    const std::vector<std::wstring> expected = {
        L"https://account.example id=me", L"https://account.example md5pw=0123456789abcdef0123456789abcdef"};
    EXPECT_EQ(calls, expected);
    ::unlink(ini.c_str());
    seams = previous;
}

TEST_F(SkinBind, EnterInTheSearchBoxOpensTheVideoSearchInTheMiniBrowser) {
    std::string xml = skintest::SmallSkinXml(R"(Version="1.0")", R"(Style="popup")", R"(
      <EditControl ID="SKIN_SEARCHBOX" Align="top" Height="18" OnEvent="SendCommand('SKIN_SEARCHBOX');"/>
      <BrowserControl ID="SKIN_MINI_BROWSER" Align="left" Width="40" URL="about:blank"/>
)");
    const std::string predefine = "<PreDefine>\n";
    xml.insert(xml.find(predefine) + predefine.size(),
               "      <DefineControlID ID=\"SKIN_SEARCHBOX\" Value=\"33468\"/>\n"
               "      <DefineControlID ID=\"SKIN_MINI_BROWSER\" Value=\"203\"/>\n");
    skintest::UserSkin skin(L"search.vps", xml);
    g_setting.sSkinFileName = L"search.vps";
    g_setting.sSkinXmlFileName = L"SKIN.XML";
    const std::string folder = vek::PathToNative(vek::UserMirrorFolder());
    const std::string ini = folder + "setting.ini";
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    {
        std::ofstream out(ini, std::ios::trunc);
        out << "[URLENG]\nMINIAPP_HOST=127.0.0.1:9\n";
    }
    Create();
    for (const auto& shown : MessageDlgsShown())
        ADD_FAILURE() << vek::text::WideToUtf8(shown.text);
    auto* box = dynamic_cast<YXConEdit*>(wnd->SkinControl(ID_SEARCHBOX));
    auto* browser = dynamic_cast<YXConBrowser*>(wnd->SkinControl(mainwnd::kSkinMiniBrowser));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(box->editWindow, nullptr);
    Pump();
    const std::wstring before = browser->GetURL();
    // The placeholder alone, or nothing, asks for nothing.
    for (const wchar_t* text : {L"Buscarlos en YouTube", L""}) {
        box->SetText(text);
        SendMessageW(box->editWindow, WM_CHAR, 13, 1);
        Pump(); // the skin window posts the command to the main window
        EXPECT_EQ(browser->GetURL(), before);
    }
    box->SetText(L"cats & dogs");
    SendMessageW(box->editWindow, WM_CHAR, 13, 1);
    Pump();
    EXPECT_EQ(browser->GetURL(), L"https://127.0.0.1:9/es/search/?from=main&q=cats%20%26%20dogs");
    EXPECT_EQ(box->GetText(), L"Buscarlos en YouTube");
    ::unlink(ini.c_str());
}

// With a Flash player registered, the advertisement movie of a skin is bound
// under its built-in name and is handed its start variables while the skin
// loads (the kids lock decides whether its kids function is called), then the
// play state; an empty notice tells it the state again only when it changed.
TEST_F(SkinBind, TheAdvertisementMovieGetsItsStartVariablesAndThePlayState) {
    const std::string xml = skintest::SmallSkinXml(R"(Version="1.0")", R"(Style="popup")", R"(
      <StaticControl ID="SKIN_MESSAGE_LINE" Align="top" Height="14"/>
      <FlashControl ID="ID_AD_FLASH" Align="right" Width="40"/>
)");
    std::string withIds = xml;
    const std::string predefine = "<PreDefine>\n";
    withIds.insert(withIds.find(predefine) + predefine.size(),
                   "      <DefineControlID ID=\"SKIN_MESSAGE_LINE\" Value=\"303\"/>\n");
    skintest::UserSkin skin(L"admovie.vps", withIds);
    struct Case {
        const wchar_t* kidsLock;
        bool kidsCall;
    };
    for (const Case& c : {Case{L"1", true}, Case{L"0", false}}) {
        SCOPED_TRACE(vek::text::WideToUtf8(c.kidsLock));
        flashtest::VariableRecordingFlash player;
        DWORD cookie = 0;
        ASSERT_EQ(vek::com::RegisterClass(
                      CLSID_ShockwaveFlash,
                      [&](IUnknown*, REFIID riid, void** ppv) { return player.QueryInterface(riid, ppv); },
                      &cookie),
                  S_OK);
        g_setting.sSkinFileName = L"admovie.vps";
        g_setting.sSkinXmlFileName = L"SKIN.XML";
        g_setting.sKidsLock = c.kidsLock;
        wnd = std::make_unique<skintest::BoxWnd>();
        Create();
        for (const auto& shown : MessageDlgsShown())
            ADD_FAILURE() << vek::text::WideToUtf8(shown.text);
        EXPECT_EQ(wnd->m_bFlashInstalled, 1);
        EXPECT_NE(dynamic_cast<CFlashWnd*>(wnd->SkinControl(mainwnd::kSkinAdFlash)), nullptr);
        std::vector<std::wstring> names;
        for (const std::wstring& v : player.variables)
            names.push_back(v.substr(0, v.find(L'=')));
        std::vector<std::wstring> expectedNames = {L"VEK_NETCONNECTION", L"VEK_KIDSLOCK", L"VEK_VERSTR",
                                                   L"VEK_DEVNUM",        L"VEK_CLIENTIP", L"callFunc",
                                                   L"VEK_PLAYSTATE"};
        if (c.kidsCall) expectedNames.insert(expectedNames.begin() + 1, L"callFunc");
        EXPECT_EQ(names, expectedNames);
        const auto has = [&](const std::wstring& v) {
            return std::find(player.variables.begin(), player.variables.end(), v) != player.variables.end();
        };
        EXPECT_EQ(has(L"callFunc=OnKids"), c.kidsCall);
        EXPECT_TRUE(has(c.kidsCall ? L"VEK_KIDSLOCK=yes" : L"VEK_KIDSLOCK=no"));
        EXPECT_TRUE(has(L"VEK_VERSTR=2, 2, 72, 5234"));
        EXPECT_TRUE(has(L"VEK_DEVNUM=5234"));
        // Nothing is open: the movie shows its stopped state, told once.
        EXPECT_EQ(player.values[L"callFunc"], L"OnStop");
        EXPECT_EQ(player.values[L"VEK_PLAYSTATE"], L"OnStop");
        const size_t told = player.variables.size();
        wnd->ShowOsdText(0, L"");
        EXPECT_EQ(player.variables.size(), told);
        wnd->DestroyWindow();
        wnd.reset();
        EXPECT_EQ(vek::com::RevokeClass(cookie), S_OK);
    }
    // Without a player the skin loads without its movie: the built-in name is
    // not defined and nothing is bound under it.
    wnd = std::make_unique<skintest::BoxWnd>();
    Create();
    EXPECT_EQ(wnd->m_bSkinShown, 1);
    EXPECT_EQ(wnd->m_bFlashInstalled, 0);
    EXPECT_EQ(wnd->SkinControl(mainwnd::kSkinAdFlash), nullptr);
}

// A skin without a Flash control loads without asking whether a Flash player
// is there (the question reads the class registry): a registered one is
// never made.
TEST_F(SkinBind, ASkinWithoutAFlashControlDoesNotAskForAFlashPlayer) {
    std::string xml = skintest::SmallSkinXml(R"(Version="1.0")", R"(Style="popup")", R"(
      <StaticControl ID="SKIN_MESSAGE_LINE" Align="top" Height="14"/>
)");
    const std::string predefine = "<PreDefine>\n";
    xml.insert(xml.find(predefine) + predefine.size(),
               "      <DefineControlID ID=\"SKIN_MESSAGE_LINE\" Value=\"303\"/>\n");
    skintest::UserSkin skin(L"noflash.vps", xml);
    flashtest::VariableRecordingFlash player;
    int made = 0;
    DWORD cookie = 0;
    ASSERT_EQ(vek::com::RegisterClass(
                  CLSID_ShockwaveFlash,
                  [&](IUnknown*, REFIID riid, void** ppv) {
                      ++made;
                      return player.QueryInterface(riid, ppv);
                  },
                  &cookie),
              S_OK);
    g_setting.sSkinFileName = L"noflash.vps";
    g_setting.sSkinXmlFileName = L"SKIN.XML";
    wnd = std::make_unique<skintest::BoxWnd>();
    Create();
    EXPECT_EQ(wnd->m_bSkinShown, 1);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(wnd->m_bFlashInstalled, 0);
    wnd->DestroyWindow();
    wnd.reset();
    EXPECT_EQ(vek::com::RevokeClass(cookie), S_OK);
}

// A skin with the mobile-TV control and the mini browser beside the channel
// page: until the mobile-TV window is made (it is made only for the mobile-TV
// view of a shown channel area), binding the skin leaves both as the skin
// shows them, whichever view the settings name.
TEST_F(SkinBind, TheChannelAreaIsLeftAsTheSkinShowsItUntilTheMobileTvWindowIsMade) {
    std::string xml = skintest::SmallSkinXml(R"(Version="1.0")", R"(Style="popup")", R"(
      <DMBControl ID="SKIN_DMB" Align="right" Width="40"/>
      <BrowserControl ID="SKIN_MINI_BROWSER" Align="left" Width="40" URL="about:blank"/>
)");
    const std::string predefine = "<PreDefine>\n";
    xml.insert(xml.find(predefine) + predefine.size(), "      <DefineControlID ID=\"SKIN_MINI_BROWSER\" Value=\"203\"/>\n");
    skintest::UserSkin skin(L"channel.vps", xml);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        skintest::ResetSettingsForSkinTests();
        g_setting.sSkinFileName = L"channel.vps";
        g_setting.sSkinXmlFileName = L"SKIN.XML";
        g_setting.nChannelShowMode = mode;
        g_setting.bShowChannelWnd = 0;
        wnd = std::make_unique<skintest::BoxWnd>();
        Create();
        YXConBase* dmb = wnd->SkinControl(mainwnd::kSkinDmb);
        YXConBase* browser = wnd->SkinControl(mainwnd::kSkinMiniBrowser);
        ASSERT_NE(dmb, nullptr);
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(wnd->m_bDmbWindowCreated, 0);
        EXPECT_EQ(dmb->visible, 1);
        EXPECT_EQ(browser->visible, 1);
        wnd->DestroyWindow();
    }
}

// A skin without a playlist answers the playlist toggle with a notice that
// ends by itself.
TEST_F(SkinBind, ASkinWithoutAPlaylistSaysSoInANoticeThatEndsByItself) {
    Create();
    skintest::UserSkin skin(L"nolist.vps", skintest::SmallSkinXml(R"(Version="1.0")", R"(Style="popup")"));
    ASSERT_TRUE(wnd->OpenSkin(L"nolist.vps", L"SKIN.XML"));
    ClearMessageDlgScript();
    QueueMessageDlgAnswer(IDOK);
    wnd->SendMessage(WM_COMMAND, ID_PLAYLIST_TOGGLESHOW, 0);
    const auto shown = MessageDlgsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, L"This skin does not support the Playlist window.");
    EXPECT_EQ(shown[0].flags, MESSAGEDLG_TIMEOUT | MESSAGEDLG_NOTICE);
    EXPECT_EQ(shown[0].buttonSet, 0);
}

} // namespace skin_bind_test
