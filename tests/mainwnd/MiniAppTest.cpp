// The mini-app pages' script calls as the window answers them, and the
// separate bridge program: when its notice is due, and starting it from the
// path the registry names (a real program in a scratch folder).

#include "tests/mainwnd/MainWndTestSupport.h"

#include "mainwnd/MiniAppPages.h"
#include "mainwnd/MiniAppPlayerCallback.h"
#include "platform/registry/Registry.h"
#include "platform/text/TextConv.h"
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
