// The keys of a DVD menu through the main window and the real engine: the
// arrow keys (the volume and seek commands) move the menu's selection while a
// menu stands still, and Enter presses the selected button instead of
// switching the screen mode. Built when the playback engine is in the tree.

#ifdef VEK_MAINWND_TEST_ENGINE

#include "app/GlobalSetting.h"
#include "engine/GraphDVD.h"
#include "engine/SuiteFilters.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OpenMediaSrc.h"
#include "platform/dshow/Interfaces.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"
#include "platform/user/UserLayer.h"
#include "tests/mainwnd/EngineMainWnd.h"
#include "tests/mainwnd/MainWndTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace dvd_menu_keys_test {

namespace fs = std::filesystem;
using mainwndtest::PlayerMainWnd;
using mainwndtest::PumpUntilTrue;

bool Multiplex(const std::string& xml, const std::string& in, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args = {const_cast<char*>("spumux"), const_cast<char*>("-s"), const_cast<char*>("0"),
                               const_cast<char*>(xml.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "spumux", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A disc whose first-play goes to a still menu with two buttons, one above
// the other, each of which plays the one title; empty when the tools are missing.
const std::string& MenuDiscIfo() {
    static const std::string made = [] {
        if (!mediatest::HaveProgram("ffmpeg") || !mediatest::HaveProgram("dvdauthor") ||
            !mediatest::HaveProgram("spumux"))
            return std::string();
        const std::string dir = mediatest::TempDir() + "/mainwnd-dvd-menu";
        fs::create_directories(dir);
        auto ff = [](std::vector<std::string> args) {
            std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
            argv.insert(argv.end(), args.begin(), args.end());
            return mediatest::Run(argv).exitCode == 0;
        };
        auto image = [&](const char* colour, const std::string& file) {
            return ff({"-f", "lavfi", "-i", "color=c=black@0.0:s=720x576,format=rgba", "-f", "lavfi", "-i",
                       std::string("color=c=") + colour + ":s=160x64,format=rgba", "-filter_complex",
                       "[0][1]overlay=100:100:format=auto[a];[a][1]overlay=100:300:format=auto,format=rgba",
                       "-frames:v", "1", "-update", "1", dir + "/" + file});
        };
        auto clip = [&](const std::string& file) {
            return ff({"-f", "lavfi", "-i", "color=c=black:s=720x576:r=25", "-f", "lavfi", "-i",
                       "anullsrc=r=48000:cl=stereo", "-t", "1", "-target", "pal-dvd", "-aspect", "4:3", "-b:v",
                       "1000k", dir + "/" + file});
        };
        if (!clip("menu.mpg") || !clip("t.mpg") || !image("gray", "normal.png") ||
            !image("white", "highlight.png") || !image("white", "select.png"))
            return std::string();
        const std::string buttons = "<subpictures><stream><spu force=\"yes\" start=\"00:00:00.00\" image=\"" + dir +
                                    "/normal.png\" highlight=\"" + dir + "/highlight.png\" select=\"" + dir +
                                    "/select.png\">"
                                    "<button name=\"b1\" x0=\"100\" y0=\"100\" x1=\"260\" y1=\"164\" down=\"b2\"/>"
                                    "<button name=\"b2\" x0=\"100\" y0=\"300\" x1=\"260\" y1=\"364\" up=\"b1\"/>"
                                    "</spu></stream></subpictures>";
        mediatest::WriteFile(dir + "/buttons.xml", buttons.data(), buttons.size());
        if (!Multiplex(dir + "/buttons.xml", dir + "/menu.mpg", dir + "/menus.mpg")) return std::string();
        const std::string xml = "<dvdauthor dest=\"" + dir +
                                "/disc\"><vmgm><fpc>jump vmgm menu 1;</fpc><menus><pgc>"
                                "<button name=\"b1\">jump title 1;</button><button name=\"b2\">jump title 1;</button>"
                                "<vob file=\"" + dir + "/menus.mpg\" pause=\"inf\"/></pgc></menus></vmgm>"
                                "<titleset><titles><pgc><vob file=\"" + dir +
                                "/t.mpg\"/></pgc></titles></titleset></dvdauthor>";
        mediatest::WriteFile(dir + "/dvd.xml", xml.data(), xml.size());
        if (mediatest::Run({"dvdauthor", "-x", dir + "/dvd.xml"}, {"VIDEO_FORMAT=PAL"}).exitCode != 0)
            return std::string();
        const std::string ifo = dir + "/disc/VIDEO_TS/VIDEO_TS.IFO";
        return fs::exists(ifo) ? ifo : std::string();
    }();
    return made;
}

// Opens the disc folder in the DVD graph, as the DVD open command does with a drive.
class DvdMainWnd : public PlayerMainWnd {
public:
    void OpenMedia(COpenMediaSrc* request) override {
        std::unique_ptr<COpenMediaSrc> owned(request);
        SelectGraph(3);
        m_iMediaLoadState = 1;
        int result = -1;
        if (m_graphDvd->CreateGraph(60, m_wndVideo, this)) {
            result = m_graphDvd->OpenMedia(request->m_strPath.c_str(), 0);
            if (result == 0 && FAILED(m_graphDvd->Play(true))) result = -2;
        }
        m_iMediaLoadState = result == 0 ? 2 : 3;
        openResult = result;
    }
    int openResult = -100;
};

class DvdMenuKeys : public ::testing::Test {
protected:
    void SetUp() override {
        ifo = MenuDiscIfo();
        if (ifo.empty()) GTEST_SKIP() << "no ffmpeg/dvdauthor/spumux";
        mainwndtest::UseEnglishTexts();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        vek::ui::testing::SetScriptedOnly(true);
        vek::ui::testing::ClearScript();
        g_setting.Reset(false);
        g_setting.bNoticeNoSoundCard = 0;
        g_setting.bRecentPlayList = 0;
        g_setting.bSkinRandom = 0;
        g_setting.bLogoRandom = 0;
        g_setting.bSeekbarThumbnailImg = 0;
        g_setting.bEnableThreadForOpening = 0;
        g_setting.bUseRecentFilePosition = 0;
        g_setting.bChangeWindowSize2 = 0;
        wnd = std::make_unique<DvdMainWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
        wnd->SetWindowPos(nullptr, 0, 0, 480, 360, SWP_NOZORDER | SWP_NOACTIVATE);
        wnd->ShowWindow(SW_SHOW);
        if (!wnd->GetVideoWnd()->m_hWnd)
            ASSERT_TRUE(wnd->GetVideoWnd()->CreateVideoWindow(wnd.get(), RECT{0, 0, 480, 360}));
    }
    void TearDown() override {
        if (wnd && wnd->m_hWnd) {
            wnd->RequestCloseMedia(TRUE);
            wnd->DestroyWindow();
        }
        wnd.reset();
        vek::ui::testing::SetScriptedOnly(false);
        vek::ui::testing::ClearScript();
        FreeFilterModules();
    }
    vek::ComPtr<IDvdInfo2> Info() {
        auto* dvd = dynamic_cast<CGraphDVD*>(wnd->Graph());
        vek::ComPtr<IDvdInfo2> info;
        if (vek::ComPtr<IBaseFilter> navigator = dvd ? dvd->GetNavigator() : nullptr)
            navigator->QueryInterface(IID_IDvdInfo2, reinterpret_cast<void**>(info.GetAddressOf()));
        return info;
    }
    ULONG SelectedButton() {
        ULONG available = 0, current = 0;
        auto info = Info();
        return info && SUCCEEDED(info->GetCurrentButton(&available, &current)) ? current : 0;
    }
    DVD_DOMAIN Domain() {
        DVD_DOMAIN domain{};
        auto info = Info();
        if (!info || FAILED(info->GetCurrentDomain(&domain))) return DVD_DOMAIN{};
        return domain;
    }
    void Command(int id) { wnd->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }
    // Opens the disc folder and waits for its menu with the first button selected.
    void OpenMenuDisc() {
        auto* request = new COpenMediaSrc;
        request->m_strPath = vek::text::Utf8ToWide(fs::path(ifo).parent_path().parent_path().string());
        wnd->OpenMedia(request);
        ASSERT_EQ(wnd->openResult, 0);
        ASSERT_TRUE(PumpUntilTrue(
            [&] {
                return wnd->Graph() && wnd->Graph()->GetGraphKind() == 3 &&
                       Domain() == DVD_DOMAIN_VideoManagerMenu && SelectedButton() == 1;
            },
            60000))
            << "the disc's menu did not show: kind " << (wnd->Graph() ? wnd->Graph()->GetGraphKind() : -1)
            << ", domain " << Domain() << ", button " << SelectedButton() << ", "
            << vek::text::WideToUtf8(wnd->errorBoxes.empty() ? std::wstring() : wnd->errorBoxes.front());
    }

    std::string ifo;
    std::unique_ptr<DvdMainWnd> wnd;
};

TEST_F(DvdMenuKeys, ArrowKeysMoveTheSelectionAndEnterPressesTheButton) {
    ASSERT_NO_FATAL_FAILURE(OpenMenuDisc());
    const int volume = g_setting.nVolume;
    Command(ID_VOLDN); // down: the second button
    EXPECT_TRUE(PumpUntilTrue([&] { return SelectedButton() == 2; }, 10000));
    EXPECT_EQ(g_setting.nVolume, volume) << "the key changed the volume instead";
    Command(ID_VOLUP); // up: the first again
    EXPECT_TRUE(PumpUntilTrue([&] { return SelectedButton() == 1; }, 10000));
    EXPECT_EQ(g_setting.nVolume, volume);
    const int screenMode = g_setting.nScreenMode;
    Command(ID_KEY_ENTER); // the button plays the title
    EXPECT_TRUE(PumpUntilTrue([&] { return Domain() == DVD_DOMAIN_Title; }, 20000));
    EXPECT_EQ(g_setting.nScreenMode, screenMode) << "Enter switched the screen mode instead";
}

// The mouse on a DVD menu through the main window: moving over a button
// selects it and a click presses it, at any window size (4:3, then wide with
// bars beside the picture), whatever renderer draws the picture. With the
// default renderer (the presenter) the point is taken where the picture is
// drawn and goes to the navigator on the picture's own 720 x 576 grid; a
// renderer with a window of its own hands the navigator its window's point,
// which the navigator carries onto the picture.
void MouseSelectsAndPressesButtons(DvdMainWnd& wnd, const std::function<ULONG()>& selectedButton,
                                   const std::function<DVD_DOMAIN()>& domain) {
    CVideoWnd* video = wnd.GetVideoWnd();
    // The main window's point over (px, py) of the disc's picture.
    auto over = [&](int px, int py) {
        const RECT area = video->GetVideoRect();
        POINT p{area.left + px * (area.right - area.left) / 720,
                area.top + py * (area.bottom - area.top) / 576};
        ::ClientToScreen(video->m_hWnd, &p);
        ::ScreenToClient(wnd.m_hWnd, &p);
        return MAKELPARAM(p.x, p.y);
    };
    for (const SIZE size : {SIZE{480, 360}, SIZE{1000, 420}}) {
        SCOPED_TRACE(size.cx);
        wnd.SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        // Without a skin nothing lays the video window out: it takes the client area here.
        ::SetWindowPos(video->m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(PumpUntilTrue(
            [&] {
                RECT client{};
                ::GetClientRect(video->m_hWnd, &client);
                const RECT area = video->GetVideoRect();
                return client.right == size.cx && area.bottom - area.top > 0 &&
                       std::abs((area.right - area.left) * 3 - (area.bottom - area.top) * 4) <= 4;
            },
            10000))
            << "the picture was not laid out in the video window";
        // Near the far corners of the lower button, then of the upper one.
        wnd.SendMessage(WM_MOUSEMOVE, 0, over(250, 355));
        EXPECT_TRUE(PumpUntilTrue([&] { return selectedButton() == 2; }, 10000)) << "button " << selectedButton();
        wnd.SendMessage(WM_MOUSEMOVE, 0, over(110, 105));
        EXPECT_TRUE(PumpUntilTrue([&] { return selectedButton() == 1; }, 10000)) << "button " << selectedButton();
        // Between the buttons nothing changes.
        wnd.SendMessage(WM_MOUSEMOVE, 0, over(180, 230));
        EXPECT_EQ(selectedButton(), 1u);
    }
    const int screenMode = g_setting.nScreenMode;
    wnd.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, over(180, 330)); // the lower button plays the title
    EXPECT_TRUE(PumpUntilTrue([&] { return domain() == DVD_DOMAIN_Title; }, 20000));
    EXPECT_EQ(g_setting.nScreenMode, screenMode);
}

TEST_F(DvdMenuKeys, TheMouseSelectsAndPressesTheButtonItIsOverAtEveryWindowSize) {
    ASSERT_NO_FATAL_FAILURE(OpenMenuDisc());
    ASSERT_TRUE(wnd->Graph()->HasPresenter()) << "the default renderer is the presenter";
    MouseSelectsAndPressesButtons(*wnd, [&] { return SelectedButton(); }, [&] { return Domain(); });
}

TEST_F(DvdMenuKeys, TheMouseWorksTheMenuWithTheWindowedRenderersToo) {
    const struct {
        int renderer;
        const char* name;
    } renderers[] = {{4, "VMR9 windowed"}, {2, "plain video renderer"}};
    for (const auto& r : renderers) {
        SCOPED_TRACE(r.name);
        if (wnd->Graph()) wnd->RequestCloseMedia(TRUE);
        g_setting.iVideoRenderer = r.renderer;
        ASSERT_NO_FATAL_FAILURE(OpenMenuDisc());
        ASSERT_FALSE(wnd->Graph()->HasPresenter());
        MouseSelectsAndPressesButtons(*wnd, [&] { return SelectedButton(); }, [&] { return Domain(); });
    }
}

// A disc of one title in the folder `name` of the test's folder, made from
// ffmpeg's inputs and output options, with the titleset's stream
// declarations; its VIDEO_TS.IFO, or empty when the tools are missing or fail.
std::string OneTitleDisc(const std::string& name, const std::vector<std::string>& inputs,
                         const std::vector<std::string>& options, const std::string& streams) {
    if (!mediatest::HaveProgram("ffmpeg") || !mediatest::HaveProgram("dvdauthor")) return std::string();
    const std::string dir = mediatest::TempDir() + "/" + name;
    fs::create_directories(dir);
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    argv.insert(argv.end(), {"-target", "pal-dvd", "-aspect", "4:3"});
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir + "/t.mpg");
    if (mediatest::Run(argv).exitCode != 0) return std::string();
    const std::string xml = "<dvdauthor dest=\"" + dir + "/disc\"><vmgm/><titleset><titles>" + streams +
                            "<pgc><vob file=\"" + dir + "/t.mpg\"/></pgc></titles></titleset></dvdauthor>";
    mediatest::WriteFile(dir + "/dvd.xml", xml.data(), xml.size());
    if (mediatest::Run({"dvdauthor", "-x", dir + "/dvd.xml"}, {"VIDEO_FORMAT=PAL"}).exitCode != 0)
        return std::string();
    const std::string ifo = dir + "/disc/VIDEO_TS/VIDEO_TS.IFO";
    return fs::exists(ifo) ? ifo : std::string();
}

// A disc of one title whose two audio streams and two subpicture streams are
// marked for a purpose: director's comments and the visually impaired, forced
// and big closed captions. Empty when the tools are missing.
const std::string& PurposeDiscIfo() {
    static const std::string made = OneTitleDisc(
        "mainwnd-dvd-purpose",
        {"-f", "lavfi", "-i", "color=c=black:s=720x576:r=25", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-f",
         "lavfi", "-i", "anullsrc=r=48000:cl=stereo"},
        {"-map", "0", "-map", "1", "-map", "2", "-t", "3", "-b:v", "1000k"},
        "<audio lang=\"en\" content=\"comments1\"/><audio lang=\"fr\" content=\"impaired\"/>"
        "<subpicture lang=\"en\" content=\"forced\"/><subpicture lang=\"de\" content=\"large_cc\"/>");
    return made;
}

// A disc of one six-second title with its tone, as a DVD is muxed: the sound
// trails the picture in the stream. Empty when the tools are missing.
const std::string& TitleDiscIfo() {
    static const std::string made =
        OneTitleDisc("mainwnd-dvd-title",
                     {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f", "lavfi", "-i", "sine=f=440:r=48000"},
                     {"-t", "6", "-b:v", "1500k"}, "");
    return made;
}

// The main window over the real engine, shown, before a disc is opened
// through "Open DVD files".
void MakeDiscPlayer(std::unique_ptr<PlayerMainWnd>& wnd) {
    mainwndtest::UseEnglishTexts();
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
    vek::ui::testing::SetScriptedOnly(true);
    vek::ui::testing::ClearScript();
    g_setting.Reset(false);
    g_setting.bNoticeNoSoundCard = 0;
    g_setting.bRecentPlayList = 0;
    g_setting.bSkinRandom = 0;
    g_setting.bLogoRandom = 0;
    g_setting.bSeekbarThumbnailImg = 0;
    g_setting.bEnableThreadForOpening = 0;
    g_setting.bUseRecentFilePosition = 0;
    g_setting.bChangeWindowSize2 = 0;
    // the disc starts from its beginning: the place an earlier run stopped at
    // (kept in the user's bookmarks) is not offered in a question
    g_setting.dwOpenDVD = 0;
    wnd = std::make_unique<PlayerMainWnd>();
    ASSERT_TRUE(wnd->CreateMainWindow());
    wnd->SetWindowPos(nullptr, 0, 0, 480, 360, SWP_NOZORDER | SWP_NOACTIVATE);
    wnd->ShowWindow(SW_SHOW);
    if (!wnd->GetVideoWnd()->m_hWnd)
        ASSERT_TRUE(wnd->GetVideoWnd()->CreateVideoWindow(wnd.get(), RECT{0, 0, 480, 360}));
}

// "Open DVD files" with the IFO chosen in the file dialog, on that window.
void OpenChosenIfo(std::unique_ptr<PlayerMainWnd>& wnd, const std::string& ifo) {
    ASSERT_NO_FATAL_FAILURE(MakeDiscPlayer(wnd));
    vek::ui::testing::QueueFileDialogAnswer({true, {vek::text::Utf8ToWide(ifo)}, 0});
    wnd->SendMessage(WM_COMMAND, ID_OPEN_DVDIFO, 0);
}

void CloseDiscPlayer(std::unique_ptr<PlayerMainWnd>& wnd) {
    wnd->RequestCloseMedia(TRUE);
    wnd->DestroyWindow();
    wnd.reset();
    vek::ui::testing::SetScriptedOnly(false);
    vek::ui::testing::ClearScript();
    FreeFilterModules();
}

// "Open DVD files" with the disc's IFO chosen in the file dialog plays the
// disc through the window's open path, its time running with the picture. The
// reader could not run ahead of the picture far enough to reach the sound
// that goes with it: the sound ran dry, the clock that follows it stood still,
// and so did the picture (with a sound server; without one the clock is the
// system's).
TEST(DvdOpenFiles, TheChosenIfoPlaysOnThroughTheOpenPath) {
    const std::string ifo = TitleDiscIfo();
    if (ifo.empty()) GTEST_SKIP() << "no ffmpeg/dvdauthor";
    std::unique_ptr<PlayerMainWnd> wnd;
    ASSERT_NO_FATAL_FAILURE(OpenChosenIfo(wnd, ifo));
    EXPECT_EQ(vek::ui::testing::FileDialogsShown().size(), 1u);
    LONGLONG reached = 0;
    const bool played = PumpUntilTrue(
        [&] {
            CGraphMain* graph = wnd->Graph();
            if (!graph || graph->GetGraphKind() != 3) return false;
            reached = std::max(reached, graph->GetCurrentPosition());
            return reached >= 4 * 10'000'000LL;
        },
        60000);
    EXPECT_TRUE(played) << "the disc's time stopped at " << reached / 10'000 << " ms; "
                        << vek::text::WideToUtf8(wnd->errorBoxes.empty() ? std::wstring()
                                                                         : wnd->errorBoxes.front());
    CloseDiscPlayer(wnd);
}

// The context menu of a playing disc names each audio and subpicture stream
// by its language and the purpose the disc gives it.
TEST(DvdStreamMenus, TheStreamItemsNameTheLanguageAndThePurpose) {
    const std::string disc = PurposeDiscIfo();
    if (disc.empty()) GTEST_SKIP() << "no ffmpeg/dvdauthor";
    std::unique_ptr<PlayerMainWnd> wnd;
    ASSERT_NO_FATAL_FAILURE(OpenChosenIfo(wnd, disc));
    ASSERT_TRUE(PumpUntilTrue(
        [&] {
            return wnd->Graph() && wnd->Graph()->GetGraphKind() == 3 &&
                   wnd->Graph()->GetCurrentPosition() > 0;
        },
        60000));
    std::map<UINT, std::wstring> texts;
    vek::ui::testing::SetMenuChooser([&](HMENU menu) {
        std::function<void(HMENU)> walk = [&](HMENU m) {
            for (int i = 0, n = ::GetMenuItemCount(m); i < n; ++i) {
                if (HMENU sub = ::GetSubMenu(m, i)) {
                    walk(sub);
                    continue;
                }
                wchar_t text[300] = {};
                ::GetMenuStringW(m, static_cast<UINT>(i), text, 300, MF_BYPOSITION);
                texts[::GetMenuItemID(m, i)] = text;
            }
        };
        walk(menu);
        return 0u;
    });
    wnd->ShowContextMenu(-1, -1, -1, -1, 0);
    vek::ui::testing::SetMenuChooser(nullptr);
    EXPECT_EQ(texts[50900], L"English \t Director Comments 1");
    EXPECT_EQ(texts[50901], L"French \t Visually Impaired");
    EXPECT_EQ(texts[51000], L"English \t Forced");
    EXPECT_EQ(texts[51001], L"German \t CC Big");
    CloseDiscPlayer(wnd);
}

} // namespace dvd_menu_keys_test

#endif // VEK_MAINWND_TEST_ENGINE
