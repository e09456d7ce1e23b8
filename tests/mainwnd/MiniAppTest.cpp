// The mini-app pages' script calls as the window answers them, and the
// separate bridge program: when its notice is due, and starting it from the
// path the registry names (a real program in a scratch folder).

#include "tests/mainwnd/MainWndTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "mainwnd/MiniAppPages.h"
#include "host/MiniAppPlayerCallback.h"
#include "skin/layered/DlgLayeredFullWnd.h"
#include "platform/core/Folders.h"
#include "platform/gdi/LayeredWindows.h"
#include "platform/registry/Registry.h"
#include "platform/text/TextConv.h"
#include "tests/common/ArchiveFixtures.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace miniapp_test {

using namespace mainwndtest;

class MiniApp : public MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        Create();
        Pump();
        wnd->calls.clear();
    }
    IMiniAppPlayerCallback& Page() { return *wnd->MiniAppCallback(); }
};

TEST_F(MiniApp, ScriptCallsReachThePlayer) {
    struct Case {
        const char* name;
        std::function<void(IMiniAppPlayerCallback&)> call;
        std::vector<std::wstring> expected;
    };
    const Case cases[] = {
        {"Play", [](IMiniAppPlayerCallback& p) { p.Play(); }, {L"StartPlayback"}},
        {"Stop", [](IMiniAppPlayerCallback& p) { p.Stop(); }, {L"StopPlayback"}},
        {"Pause", [](IMiniAppPlayerCallback& p) { p.Pause(); }, {L"PauseGraph"}},
        {"Forward", [](IMiniAppPlayerCallback& p) { p.Forward(); }, {L"OnFF"}},
        {"Rewind", [](IMiniAppPlayerCallback& p) { p.Rewind(); }, {L"OnRew"}},
        {"PlayNext", [](IMiniAppPlayerCallback& p) { p.PlayNext(); }, {L"PlayNextPlaylistItem"}},
        {"ForwardFile", [](IMiniAppPlayerCallback& p) { p.ForwardFile(); }, {L"PlayNextPlaylistItem"}},
        {"PlayFirst", [](IMiniAppPlayerCallback& p) { p.PlayFirst(); }, {L"PlayFirstPlaylistItem"}},
        {"hidden web movie", [](IMiniAppPlayerCallback& p) { p.SetWebMovieVisible(0); }, {L"ShowLogoScreen 1"}},
        // The web-movie area takes the place of the media: closed first, logo off.
        {"shown web movie", [](IMiniAppPlayerCallback& p) { p.SetWebMovieVisible(1); },
         {L"CloseMedia 1", L"ShowLogoScreen 0"}},
        {"ShowWebMovie", [](IMiniAppPlayerCallback& p) { p.ShowWebMovie(7); }, {L"CloseMedia 1", L"ShowLogoScreen 0"}},
        // A page that ended moves the playlist on; with nothing further the
        // page (not started here) is left as it is.
        {"ended", [](IMiniAppPlayerCallback& p) { p.OnVideoEvent(1002); }, {L"PlayNextPlaylistItem"}},
        {"unknown event", [](IMiniAppPlayerCallback& p) { p.OnVideoEvent(1005); }, {}},
        {"paused while not started", [](IMiniAppPlayerCallback& p) { p.OnVideoEvent(1004); }, {}},
        {"unnamed slots", [](IMiniAppPlayerCallback& p) { p.Reserved1(); p.Reserved2(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wnd->calls.clear();
        c.call(Page());
        EXPECT_EQ(wnd->calls, c.expected);
    }
}

TEST_F(MiniApp, ItemFlagAndVolumeWithoutTheSkinsControls) {
    // A skin without the controls (the default skin has a volume slider).
    wnd->ClearSkinControls();
    EXPECT_EQ(Page().IsMiniAppItemShown(), 0);
    // The flag is set even when there is nothing to show the item in.
    wnd->ShowMiniAppItem(L"title", L"https://example.invalid/page", false);
    EXPECT_EQ(Page().IsMiniAppItemShown(), 1);
    EXPECT_TRUE(wnd->calls.empty());
    int volume = 77;
    Page().GetVolume(&volume);
    EXPECT_EQ(volume, -1);
    Page().GetVolume(nullptr);
}

#if VEK_MAINWND_TEST_SKIN
// The touch play/pause page of the built-in skin, read out of its package: a
// tap on the video with media open shows it for five seconds, a tap while it
// is on show hides it; the page's button plays or pauses and a tap beside it
// closes the page.
class TouchPage : public MiniApp {
protected:
    void SetUp() override {
        MiniApp::SetUp();
        g_setting.nLCMClk = 0;
        g_setting.nScreenMode = 0;
        page = wnd->m_pLayeredFullWnd;
        path = mainwnd::SkinPagePath(g_setting.sSkinFileName, L"/TOUCH/OnPlayPause.xml");
    }
    // A tap on the video: the press starts a window move, which its release ends.
    void Tap() {
        ::PostMessageW(wnd->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(60, 60));
        wnd->OnLButtonDown(MK_LBUTTON, CPoint(60, 60));
        Pump();
    }
    // A tap on the page itself, in its client coordinates. Beside the button
    // the press also moves the window (a move the release ends).
    void TapPage(POINT at) {
        ::SendMessageW(page->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        ::SendMessageW(page->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        ::PostMessageW(wnd->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        Pump();
    }
    bool OnShow() { return wnd->IsLayeredPageOnShow(path); }

    CDlgLayeredFullWnd* page = nullptr;
    std::wstring path;
};

TEST_F(TouchPage, ATapOnTheVideoTogglesIt) {
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(NotifyPageExists(path)) << "the built-in skin has the page";
    // Without a filter graph a tap only moves the window.
    Tap();
    EXPECT_FALSE(OnShow());

    wnd->hasGraph = true;
    Tap();
    ASSERT_TRUE(OnShow());
    EXPECT_EQ(page->m_nAutoHide, 5000);
    EXPECT_EQ(page->m_bPlayMode, 1);
    EXPECT_EQ(::GetWindowLongW(page->m_hWnd, GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0) << "the page takes taps";
    // A pause button while playing, a play button otherwise, each over its disc.
    ASSERT_EQ(page->Sets().size(), 2u);
    const wchar_t* const commands[] = {L"ID_PAUSE", L"ID_PLAY"};
    for (size_t i = 0; i < 2; ++i) {
        const auto& set = *page->Sets()[i];
        ASSERT_NE(set.picture, nullptr);
        ASSERT_EQ(set.buttons.size(), 1u);
        EXPECT_EQ(set.buttons[0]->command, commands[i]);
        EXPECT_NE(set.buttons[0]->normal, nullptr);
        EXPECT_NE(set.buttons[0]->hover, nullptr);
        EXPECT_NE(set.buttons[0]->pressed, nullptr);
    }
    EXPECT_EQ(page->m_strClickCommand, L"ID_CLOSE");
    // While it is on show its hide delay can start again.
    wnd->OnShowLayerWnd();
    EXPECT_EQ(page->m_nAutoHide, 3000);

    wnd->calls.clear();
    Tap();
    EXPECT_FALSE(OnShow());
    EXPECT_FALSE(wnd->IsLayeredNoticeVisible());
    EXPECT_TRUE(wnd->Has(L"ShowOverlayPanels 0,0,0,0,1,0"));
    // Hidden, the hide delay stays as it is.
    wnd->OnShowLayerWnd();
    EXPECT_EQ(page->m_nAutoHide, 3000);

    Tap();
    EXPECT_TRUE(OnShow());
    EXPECT_EQ(page->m_nAutoHide, 5000);
}

TEST_F(TouchPage, ItsButtonPlaysAndATapBesideItCloses) {
    wnd->hasGraph = true;
    Tap();
    ASSERT_TRUE(OnShow());
    // Not playing: the play button, over the middle of the page.
    ASSERT_EQ(page->CurrentSet(), page->Sets()[1].get());
    const RECT hit = page->CurrentSet()->buttons[0]->hit;
    const POINT origin = page->Origin();
    wnd->calls.clear();
    TapPage(POINT{origin.x + (hit.left + hit.right) / 2, origin.y + (hit.top + hit.bottom) / 2});
    EXPECT_TRUE(wnd->Has(L"StartPlayback"));
    EXPECT_TRUE(OnShow());
    TapPage(POINT{2, 2});
    EXPECT_FALSE(OnShow());
}

// In full screen the layers leave out the skin's right-hand frame part (with
// the channel flag on, as on a first start): the page is still drawn where its
// button takes the taps, in the middle of the picture.
TEST_F(TouchPage, InFullScreenItsButtonIsDrawnWhereItIsTapped) {
    g_setting.nScreenMode = 1;
    g_setting.bShowChannelWnd = 1;
    wnd->hasGraph = true;
    Tap();
    ASSERT_TRUE(OnShow());
    ASSERT_NE(page->CurrentSet(), nullptr);
    const RECT hit = page->CurrentSet()->buttons[0]->hit;
    const POINT origin = page->Origin();
    const POINT centre{origin.x + (hit.left + hit.right) / 2, origin.y + (hit.top + hit.bottom) / 2};
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = vek::gdi::testing::LayeredContent(page->m_hWnd, &width, &height);
    ASSERT_GT(centre.x, 0);
    ASSERT_LT(centre.x, width);
    ASSERT_GT(centre.y, 0);
    ASSERT_LT(centre.y, height);
    EXPECT_NE(pixels[static_cast<size_t>(centre.y) * width + centre.x] >> 24, 0u)
        << "the button is drawn at (" << centre.x << ", " << centre.y << ") of a " << width << " x " << height
        << " page";
}
#endif

TEST(BridgeNotice, DueOnlyForTheFlagTheSkinAndItsPage) {
    struct Case {
        DWORD flag;
        const wchar_t* skin;
        const wchar_t* file;
        bool page;
        bool due;
    } const cases[] = {
        {0, L"vek2014", L"skin.xml", true, true},
        {0, L"VEK2014", L"Skin.XML", true, true},
        {1, L"vek2014", L"skin.xml", true, false},
        {0, L"vek2014", L"skin.xml", false, false},
        {0, L"vek2015", L"skin.xml", true, false},
        {0, L"vek2014", L"skin2.xml", true, false},
        {0, L"vek2014 ", L"skin.xml", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vek::text::WideToUtf8(c.skin) + " " + vek::text::WideToUtf8(c.file) + " flag " +
                     std::to_string(c.flag) + (c.page ? " page" : " no page"));
        EXPECT_EQ(mainwnd::BridgeNoticeCondition(c.flag, c.skin, c.file, c.page), c.due);
    }
}

// A packaged "vek2014" skin (here the user's copy) holds its notify page in the
// package: the notice is due when the package has it, not otherwise.
TEST_F(MiniApp, BridgeNoticeLooksForItsPageInAPackagedSkin) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\QUINDLE\\VEKPLAYER\\OPTION", 0, KEY_WRITE, &key) ==
        ERROR_SUCCESS) {
        RegDeleteValueW(key, L"BridgeNotifyFlag");
        RegCloseKey(key);
    }
    const std::string skins = vek::text::WideToUtf8(vek::UserMirrorFolder()) + "SKINS";
    std::filesystem::create_directories(skins);
    const std::string package = skins + "/vek2014";
    g_setting.sSkinFileName = L"vek2014";
    g_setting.sSkinXmlFileName = L"skin.xml";
    const struct {
        const char* member;
        bool due;
    } cases[] = {{"BRIDGE/Bridge_Notify.xml", true}, {"BRIDGE/Bridge_Install.xml", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        ASSERT_TRUE(fixture::WriteBytes(
            package, fixture::BuildZip({{"skin.xml", fixture::TextBytes("<skin/>")},
                                        {c.member, fixture::TextBytes("<NotifyImages/>")}})));
        EXPECT_EQ(wnd->ShouldShowBridgeNotice(), c.due);
    }
    std::filesystem::remove(package);
}

class BridgeProgram : public MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
        MainWndFixture::TearDown();
    }
    void SetProgramPath(const std::wstring& path) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const DWORD bytes = static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t));
        EXPECT_EQ(RegSetValueExW(key, L"ProgramPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()), bytes),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static constexpr const wchar_t* kKey = L"SOFTWARE\\QUINDLE\\VEKBridge";
    ScratchFolder folder;
};

TEST_F(BridgeProgram, StartedWithItsSwitchOnlyWhenItCanRun) {
    // Nothing registered.
    EXPECT_FALSE(wnd->LaunchBridgeProgram());
    // A folder, a missing file and a file that cannot run are not started,
    // so the install page is offered.
    SetProgramPath(folder.Path());
    EXPECT_FALSE(wnd->LaunchBridgeProgram());
    SetProgramPath(folder.Path() + L"/missing");
    EXPECT_FALSE(wnd->LaunchBridgeProgram());
    const std::wstring plain = folder.File(L"plain.bin", "not a program");
    std::filesystem::permissions(vek::text::WideToUtf8(plain), std::filesystem::perms::owner_read |
                                                                   std::filesystem::perms::owner_write);
    SetProgramPath(plain);
    EXPECT_FALSE(wnd->LaunchBridgeProgram());

    // A program (in a folder with a blank in its name) gets "/vekplayer" as its one argument.
    const std::string out = vek::text::WideToUtf8(folder.Path()) + "/bridge-args.txt";
    const std::wstring program = folder.File(L"my bridge/bridge.sh",
                                             "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" + out +
                                                 ".tmp\"\nmv \"" + out + ".tmp\" \"" + out + "\"\n");
    std::filesystem::permissions(vek::text::WideToUtf8(program), std::filesystem::perms::owner_all);
    SetProgramPath(program);
    ASSERT_TRUE(wnd->LaunchBridgeProgram());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "[/vekplayer]\n");
}

} // namespace miniapp_test
