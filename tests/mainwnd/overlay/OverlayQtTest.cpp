// The layer over the video as a person sees it, through the Qt back end with
// the program's default skin: a subtitle dragged over a playing video shows
// the two choices (the cell under the cursor bright, the other dark) and the
// hint goes when the drag leaves. Pictures go to $VEK_SCREENSHOT_DIR (else the
// temporary folder); only under Xvfb with QT_QPA_PLATFORM=xcb is the X screen
// captured and looked at.

#include "tests/mainwnd/commands/CommandsTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

#include "app/GlobalSetting.h"
#include "skin/layered/DlgLayeredWnd.h"

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace overlayqttest {
namespace {

std::string ShotPath(const std::string& name) {
    const char* folder = std::getenv("VEK_SCREENSHOT_DIR");
    const std::string dir = folder && *folder ? std::string(folder) : std::filesystem::temp_directory_path().string();
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

bool CapturesXScreen() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return std::getenv("DISPLAY") && platform && std::string(platform) == "xcb" &&
           std::system("command -v import >/dev/null 2>&1") == 0;
}

QImage Shot(const RECT& r, const std::string& name) {
    const std::string path = ShotPath(name);
    const std::string command = "import -window root -crop " + std::to_string(r.right - r.left) + "x" +
                                std::to_string(r.bottom - r.top) + "+" + std::to_string(r.left) + "+" +
                                std::to_string(r.top) + " " + path;
    if (std::system(command.c_str()) != 0) return {};
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

// Mean brightness of a band of rows (fractions of the height).
double Brightness(const QImage& image, double from, double to) {
    double sum = 0;
    int n = 0;
    for (int y = static_cast<int>(image.height() * from); y < static_cast<int>(image.height() * to); y += 3)
        for (int x = 0; x < image.width(); x += 3) {
            const QRgb p = image.pixel(x, y);
            sum += (qRed(p) + qGreen(p) + qBlue(p)) / 3.0;
            ++n;
        }
    return n ? sum / n : 0;
}

class OverlayQt : public uitest::QtFixture {
protected:
    void SetUp() override {
        uitest::QtFixture::SetUp();
        mainwndtest::UseEnglishTexts();
        g_setting.Reset(false);
        g_setting.bNoticeNoSoundCard = 0;
        g_setting.bRecentPlayList = 0;
        g_setting.bSkinRandom = 0;
        g_setting.bLogoRandom = 0;
        g_setting.bShowTrayIcon = 0;
        wnd = std::make_unique<commandstest::HandlerWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
        wnd->SetWindowPos(nullptr, 60, 40, 720, 520, SWP_NOZORDER | SWP_NOACTIVATE);
        wnd->ShowWindow(SW_SHOW);
        wnd->PositionLayeredPanels();
        uitest::PumpFor(200);
    }
    void TearDown() override {
        if (wnd) {
            wnd->m_pSubtitle = nullptr;
            if (wnd->m_hWnd) wnd->DestroyWindow();
        }
        wnd.reset();
        uitest::QtFixture::TearDown();
    }
    std::unique_ptr<commandstest::HandlerWnd> wnd;
};

TEST_F(OverlayQt, SubtitleDragShowsTheTwoChoicesOverTheVideo) {
    ASSERT_NE(wnd->m_pLayeredWnd, nullptr);
    RECT video{};
    wnd->GetVideoRect(&video);
    ASSERT_GT(video.bottom - video.top, 100);
    const bool look = CapturesXScreen();
    const QImage before = look ? Shot(video, "overlay-video-area.png") : QImage();

    // A video plays with a subtitle; a subtitle file is dragged into the upper half.
    wnd->hasGraph = true;
    wnd->currentItem = 1;
    wnd->m_bEmbeddedSubtitle = 1;
    POINT upper{(video.left + video.right) / 2, video.top + (video.bottom - video.top) / 4};
    ::ScreenToClient(wnd->m_hWnd, &upper);
    wnd->ShowDropHint({L"/media/film.srt"}, upper.x, upper.y);
    uitest::PumpFor(200);
    EXPECT_EQ(wnd->m_pLayeredWnd->DropColumns(), 1);
    EXPECT_EQ(wnd->m_pLayeredWnd->DropRows(), 2);
    EXPECT_EQ(wnd->LayeredAreaTest(1, upper.x, upper.y), 1);
    if (look) {
        const QImage during = Shot(video, "overlay-drop-hint.png");
        ASSERT_FALSE(before.isNull());
        ASSERT_FALSE(during.isNull());
        // Both choices are drawn over what the video area showed.
        EXPECT_GT(std::abs(Brightness(during, 0.1, 0.45) - Brightness(before, 0.1, 0.45)), 2.0);
        EXPECT_GT(std::abs(Brightness(during, 0.55, 0.9) - Brightness(before, 0.55, 0.9)), 2.0);
        RECT window{};
        wnd->GetWindowRect(&window);
        EXPECT_FALSE(Shot(window, "overlay-drop-hint-window.png").isNull());
    }

    wnd->HideDropHint();
    uitest::PumpFor(200);
    EXPECT_EQ(wnd->m_pLayeredWnd->DropColumns(), 0);
    if (look) {
        const QImage after = Shot(video, "overlay-drop-hint-gone.png");
        ASSERT_FALSE(after.isNull());
        EXPECT_NEAR(Brightness(after, 0.1, 0.45), Brightness(before, 0.1, 0.45), 1.0);
        EXPECT_NEAR(Brightness(after, 0.55, 0.9), Brightness(before, 0.55, 0.9), 1.0);
    }
}

TEST_F(OverlayQt, LayeredMessageShowsOverTheVideo) {
    ASSERT_NE(wnd->m_pLayeredWnd, nullptr);
    g_setting.msgDrawType = 2;
    g_setting.bActiveMsg = 1;
    wnd->SetLayeredMessageText(L"Layered message over the video");
    uitest::PumpFor(200);
    EXPECT_EQ(wnd->m_pLayeredWnd->MessageText(), L"[ Layered message over the video ]");
    if (CapturesXScreen()) {
        RECT video{};
        wnd->GetVideoRect(&video);
        EXPECT_FALSE(Shot(video, "overlay-layered-message.png").isNull());
    }
    g_setting.msgDrawType = 0;
}

} // namespace
} // namespace overlayqttest
