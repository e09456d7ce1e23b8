// Screen modes as a person sees them, through the Qt back end with the
// program's default skin and a 4:3 video playing: window mode, the three
// full-screen modes and window mode again. Pictures go to $VEK_SCREENSHOT_DIR
// (else the media test folder); under Xvfb with QT_QPA_PLATFORM=xcb the X
// screen itself is captured.

#include "tests/mainwnd/media/OpenPathTestSupport.h"
#include "platform/user/QtBackend.h"
#include "tests/platform/ui/UiTestSupport.h"

#include "common/MessageDlg.h"
#include "lang/ResourceIds.h"
#include "skin/YXConSlider.h"

#include <QImage>
#include <QWidget>

#include <cstdlib>

namespace screen_modes_qt_test {

// An unset or empty variable falls back to the media test folder. The folder is created if needed,
// so the caller can write to the path at once.
std::string ShotFile(const std::string& name) {
    const char* folder = std::getenv("VEK_SCREENSHOT_DIR");
    const std::string dir = folder && *folder ? std::string(folder) : mediatest::TempDir();
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

// The X screen is captured when a display is set, the platform is exactly "xcb" and the import
// program exists. Otherwise ShotOf has the window saved through uitest::SaveScreenshot.
bool CapturesXScreen() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return std::getenv("DISPLAY") && platform && std::string(platform) == "xcb" && mediatest::HaveProgram("import");
}

// Returns a null image when the capture fails or the file cannot be read back, so callers check
// isNull. The fixed 32-bit format lets DarkColumns read pixels the same way for both kinds of
// capture.
QImage ShotOf(HWND hwnd, const std::string& name) {
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    const std::string path = ShotFile(name);
    if (CapturesXScreen()) {
        // The crop is width x height + left + top in screen coordinates: a window of 800 by 560 at
        // 80, 60 gives "800x560+80+60".
        const std::string crop = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                                 std::to_string(r.left) + "+" + std::to_string(r.top);
        if (mediatest::Run({"import", "-window", "root", "-crop", crop, path}).exitCode != 0) return {};
    } else if (!uitest::SaveScreenshot(hwnd, path)) {
        return {};
    }
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

// Columns whose pixels are all nearly black: the bars beside a picture.
int DarkColumns(const QImage& image) {
    // Looks at every fourth column and counts each dark one as four pixels. On a 1280x720 screen a
    // 960 wide picture leaves bars of 160 on both sides: 80 dark samples, so 320.
    int dark = 0;
    for (int x = 0; x < image.width(); x += 4) {
        bool allDark = true;
        // Samples the middle half of the height, so what is drawn in the top and bottom quarters
        // does not matter. The first bright pixel ends the column.
        for (int y = image.height() / 4; y < image.height() * 3 / 4 && allDark; y += 8) {
            const QRgb p = image.pixel(x, y);
            allDark = qRed(p) < 24 && qGreen(p) < 24 && qBlue(p) < 24;
        }
        if (allDark) ++dark;
    }
    return dark * 4;
}

// The skin's messages are kept, never shown: a box would wait for a person.
class ScreenWnd : public openpathtest::OpenWnd {
public:
    std::vector<std::wstring> skinMessages;
    // Answers IDOK at once. SetUp reports each text kept up to the window's creation as a failure.
    int ShowSkinMessage(const std::wstring& text, UINT) override {
        skinMessages.push_back(text);
        return IDOK;
    }
};

// Builds its own window over the Qt fixture instead of using OpenPathFixture, and therefore
// repeats the settings that one makes.
class ScreenModesQt : public uitest::QtFixture {
protected:
    void SetUp() override {
        uitest::QtFixture::SetUp();
        mainwndtest::UseEnglishTexts();
        // The reset comes first, since it would undo the values set below it.
        g_setting.Reset(false);
        g_setting.bNoticeNoSoundCard = 0;
        g_setting.bRecentPlayList = 0;
        g_setting.bSkinRandom = 0;
        g_setting.bLogoRandom = 0;
        g_setting.bSeekbarThumbnailImg = 0;
        g_setting.bEnableThreadForOpening = 0;
        g_setting.bUseRecentFilePosition = 0;
        g_setting.bChangeWindowSize2 = 0;
        g_setting.bShowTrayIcon = 0;
        // The expected picture widths rest on the 4:3 size given here, and the bookmark test
        // expects the 20 again as the seek bar's range.
        path = mainwndtest::MakeBarsAndTone("media-screen-modes.mp4", 20, "640x480");
        if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
        wnd = std::make_unique<ScreenWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
        // These failures do not stop the setup, so every message is reported.
        for (const auto& m : wnd->skinMessages) ADD_FAILURE() << "skin message: " << vek::text::WideToUtf8(m);
        wnd->SetWindowPos(nullptr, 80, 60, 800, 560, SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(wnd->GetVideoWnd()->CreateVideoWindow(wnd.get(), RECT{0, 0, 800, 560}));
        wnd->ShowWindow(SW_SHOW);
        uitest::PumpFor(100);
    }
    // The media is closed while its window still exists, and the filter modules are freed after
    // the window object is gone. A skipped setup leaves no window, hence the check.
    void TearDown() override {
        if (wnd && wnd->m_hWnd) {
            wnd->RequestCloseMedia(TRUE);
            wnd->DestroyWindow();
        }
        wnd.reset();
        FreeFilterModules();
        uitest::QtFixture::TearDown();
    }
    // The video area's placement belongs to the skin layout; here the video
    // window takes the skin's video host in window mode and the whole client
    // area in full screen.
    void CoverClientWithVideo() {
        RECT client{};
        wnd->GetClientRect(&client);
        if (g_setting.nScreenMode == 0 && wnd->SkinControl(500)) {
            // The host's rectangle is in screen coordinates and is mapped to the main window's
            // client area, as the video window is placed there. An empty host is ignored and the
            // whole client area is used.
            RECT host = wnd->SkinControlScreenRect(500);
            ::MapWindowPoints(nullptr, wnd->m_hWnd, reinterpret_cast<POINT*>(&host), 2);
            if (host.right > host.left && host.bottom > host.top) client = host;
        }
        wnd->GetVideoWnd()->SetWindowPos(nullptr, client.left, client.top, client.right - client.left,
                                         client.bottom - client.top, SWP_NOZORDER | SWP_NOACTIVATE);
        wnd->GetVideoWnd()->UpdateVideoLayout();
        // Gives the windows time to repaint before a picture is taken.
        uitest::PumpFor(300);
    }
    RECT WindowRect() {
        RECT r{};
        wnd->GetWindowRect(&r);
        return r;
    }
    // Asks Qt for the window's state, because a window can have the monitor's size without being
    // full screen. A window without a widget counts as not full screen.
    bool QtFullScreen() {
        QWidget* w = vek::user::WidgetForWindow(wnd->m_hWnd);
        return w && w->isFullScreen();
    }

    std::string path;
    std::unique_ptr<ScreenWnd> wnd;
};

TEST_F(ScreenModesQt, FullScreenModesCoverTheMonitorAndWindowModeComesBack) {
    wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(path), 1, L"");
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_OPEN; }, 60000));
    // An open video may not be running yet, so the test waits until the position has advanced
    // before it takes pictures.
    ASSERT_TRUE(mainwndtest::PumpUntilTrue(
        [&] { return wnd->Graph() && wnd->Graph()->GetCurrentPosition() > 5000000; }, 30000));
    CoverClientWithVideo();
    // Kept to check at the end that window mode restores this exact rectangle.
    const RECT windowMode = WindowRect();
    ASSERT_FALSE(ShotOf(wnd->m_hWnd, "screen-mode-0-window.png").isNull());

    HMONITOR monitor = ::MonitorFromWindow(wnd->m_hWnd, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(::GetMonitorInfoW(monitor, &info));
    // The whole monitor, not its work area: full screen has to cover a taskbar too.
    const RECT full = info.rcMonitor;
    const int fullWidth = full.right - full.left, fullHeight = full.bottom - full.top;

    struct Step {
        int mode;
        const char* shot;
        // The picture's width on the monitor: 4:3 kept, stretched, filled.
        int videoWidth;
    };
    // On a 1280x720 monitor the widths are 960, 1280 and 1280. On one narrower than 4:3, such as
    // 800x1280, they are 800, 800 and 1706, the last running past both sides.
    const Step steps[] = {
        {1, "screen-mode-1-full.png", std::min(fullWidth, fullHeight * 4 / 3)},
        {2, "screen-mode-2-stretch.png", fullWidth},
        {3, "screen-mode-3-fill.png", std::max(fullWidth, fullHeight * 4 / 3)},
    };
    // The modes follow one another without window mode in between, so the final return must still
    // find the rectangle from before the first switch.
    for (const Step& s : steps) {
        wnd->SetScreenMode(s.mode, 0, 1);
        CoverClientWithVideo();
        EXPECT_EQ(g_setting.nScreenMode, s.mode);
        const RECT r = WindowRect();
        EXPECT_EQ(r.left, full.left);
        EXPECT_EQ(r.top, full.top);
        EXPECT_EQ(r.right, full.right);
        // The bottom edge may lie below the monitor's, while the other three must match exactly.
        EXPECT_GE(r.bottom, full.bottom);
        EXPECT_TRUE(QtFullScreen()) << "mode " << s.mode << ": the window manager is not told";
        // The test lays the video out for the monitor's size itself, passing 1, 0 and 2 for modes
        // 1, 2 and 3, and then reads the rectangle back. Two pixels of rounding are allowed below.
        wnd->GetVideoWnd()->LayoutVideo(fullWidth, fullHeight, s.mode == 2 ? 0 : s.mode == 3 ? 2 : 1);
        const RECT video = wnd->GetVideoWnd()->GetVideoRect();
        RECT videoClient{}, mainClient{};
        wnd->GetVideoWnd()->GetClientRect(&videoClient);
        wnd->GetClientRect(&mainClient);
        EXPECT_NEAR(video.right - video.left, s.videoWidth, 2)
            << "mode " << s.mode << ": video window client " << videoClient.right << "x" << videoClient.bottom
            << ", main window client " << mainClient.right << "x" << mainClient.bottom;
        const QImage shot = ShotOf(wnd->m_hWnd, s.shot);
        ASSERT_FALSE(shot.isNull());
        if (s.mode == 1) {
            // Half of the dark width expected is enough: 160 of 320 on a 1280x720 monitor. Where
            // the picture fills the width the bound is 0.
            EXPECT_GE(DarkColumns(shot), (fullWidth - s.videoWidth) / 2) << "no bars beside a 4:3 picture";
        }
    }

    wnd->SetScreenMode(0, 0, 1);
    CoverClientWithVideo();
    EXPECT_EQ(g_setting.nScreenMode, 0);
    const RECT back = WindowRect();
    EXPECT_TRUE(EqualRect(&back, &windowMode));
    EXPECT_FALSE(QtFullScreen());
    const QImage after = ShotOf(wnd->m_hWnd, "screen-mode-0-back.png");
    ASSERT_FALSE(after.isNull());
    // One unit of the window's width must be one pixel of the picture.
    EXPECT_EQ(after.width(), windowMode.right - windowMode.left);
}

// Bookmarks as a person sees them: three bookmarks of the playing video
// become marks of the seek bar, whose range follows the video.
TEST_F(ScreenModesQt, BookmarksBecomeSeekBarMarks) {
    wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(path), 1, L"");
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_OPEN; }, 60000));
    CoverClientWithVideo();
    g_setting.bAddBookmarkThumbnail = 0;
    g_setting.bAutoBookmarkName = 1;
    for (double at : {4.0, 9.0, 15.0}) {
        ASSERT_TRUE(wnd->SeekTo(at, 0));
        // SendMessage returns after the command is handled, so each bookmark is added before the
        // next seek moves the position.
        wnd->SendMessage(WM_COMMAND, ID_BM_ADD, 0);
    }
    // The range is 20, so the mark at 4 lies a fifth of the way along the bar.
    auto* bar = wnd->SkinControlAs<YXConSlider>(200);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->tags, (std::vector<int>{4, 9, 15}));
    EXPECT_EQ(bar->maximum, 20);
    uitest::PumpFor(1500);
    EXPECT_FALSE(ShotOf(wnd->m_hWnd, "bookmarks-seekbar.png").isNull());
    // The marks go with the bookmarks.
    QueueMessageDlgAnswer(IDYES);
    // The answer has to be queued beforehand, because this call does not return until the
    // deletion, with its question, has been handled.
    wnd->SendMessage(WM_COMMAND, ID_BM_DEL, 0);
    EXPECT_TRUE(bar->tags.empty());
    // Drops any answer left over, so that it cannot reach a later test's dialog.
    ClearMessageDlgScript();
}

} // namespace screen_modes_qt_test
