// The main window through the Qt back end, saved as pictures for looking at:
// idle, playing colour bars, an on-screen message over the picture, a
// watermark in it, and the context menu. Run under Xvfb with
// QT_QPA_PLATFORM=xcb to see the real window (the screen itself is captured
// then); the files go to $VEK_SCREENSHOT_DIR, else the media test folder.
// Built when the playback engine is in the tree.

#ifdef VEK_MAINWND_TEST_ENGINE

#include "app/GlobalSetting.h"
#include "engine/SuiteFilters.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"
#include "tests/mainwnd/EngineMainWnd.h"
#include "tests/mainwnd/MainWndTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace screens_test {

std::string ScreenFile(const std::string& name) {
    const char* folder = std::getenv("VEK_SCREENSHOT_DIR");
    const std::string dir = folder && *folder ? std::string(folder) : mediatest::TempDir();
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

bool OnXDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return std::getenv("DISPLAY") && platform && std::string(platform) == "xcb" && mediatest::HaveProgram("import");
}

// What a person sees of the rectangle (screen coordinates): the X screen when
// there is one, else the window's own picture.
QImage Capture(HWND hwnd, const RECT& r, const std::string& path) {
    if (OnXDisplay()) {
        const std::string crop = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                                 std::to_string(r.left) + "+" + std::to_string(r.top);
        if (mediatest::Run({"import", "-window", "root", "-crop", crop, path}).exitCode != 0) return {};
    } else if (!uitest::SaveScreenshot(hwnd, path)) {
        return {};
    }
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

// Bars of the test picture found in a region: yellow, cyan and blue ones.
struct BarsFound {
    bool yellow = false, cyan = false, blue = false;
};

BarsFound FindBars(const QImage& image, QRect region) {
    BarsFound found;
    region = region.intersected(image.rect());
    for (int y = region.top(); y <= region.bottom(); y += 2)
        for (int x = region.left(); x <= region.right(); x += 2) {
            const QRgb p = image.pixel(x, y);
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            if (r > 140 && g > 140 && b < 90) found.yellow = true;
            if (r < 90 && g > 140 && b > 140) found.cyan = true;
            if (r < 90 && g < 90 && b > 140) found.blue = true;
        }
    return found;
}

int DifferingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 60)
                ++n;
        }
    return n;
}

class MainWindowScreens : public uitest::QtFixture {
protected:
    void SetUp() override {
        uitest::QtFixture::SetUp();
        mainwndtest::UseEnglishTexts();
        g_setting.Reset(false);
        g_setting.bNoticeNoSoundCard = 0;
        g_setting.bRecentPlayList = 0;
        g_setting.bSkinRandom = 0;
        g_setting.bLogoRandom = 0;
        g_setting.bSeekbarThumbnailImg = 0;
        path = mainwndtest::MakeBarsAndTone("mainwnd-screens.mp4", 20, "640x360");
        if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
        wnd = std::make_unique<mainwndtest::EngineMainWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
        // The default skin's bars above and below leave the 640 by 360 picture its own size.
        wnd->SetWindowPos(nullptr, 100, 100, 642, 471, SWP_NOZORDER | SWP_NOACTIVATE);
        // The skin makes the video window when it loads; without a skin the test does.
        if (!wnd->GetVideoWnd()->m_hWnd) {
            ASSERT_TRUE(wnd->GetVideoWnd()->CreateVideoWindow(wnd.get(), RECT{0, 0, 640, 360}));
        }
        wnd->ShowWindow(SW_SHOW);
        wnd->GetVideoWnd()->ShowWindow(SW_SHOW);
        uitest::PumpFor(100);
    }
    void TearDown() override {
        if (wnd && wnd->m_hWnd) wnd->DestroyWindow();
        wnd.reset();
        FreeFilterModules();
        uitest::QtFixture::TearDown();
    }
    QImage Shot(const std::string& name) {
        RECT r{};
        wnd->GetWindowRect(&r);
        return Capture(wnd->m_hWnd, r, ScreenFile(name));
    }

    std::string path;
    std::unique_ptr<mainwndtest::EngineMainWnd> wnd;
};

TEST_F(MainWindowScreens, IdlePlayingAMessageAWatermarkAndTheContextMenu) {
    const QImage idle = Shot("mainwnd-idle.png");
    ASSERT_FALSE(idle.isNull());
    const BarsFound none = FindBars(idle, idle.rect());
    EXPECT_FALSE(none.yellow && none.cyan && none.blue) << "bars before anything plays";

    auto* request = new COpenMediaSrc;
    request->m_strPath = vek::text::Utf8ToWide(path);
    wnd->OpenMedia(request);
    ASSERT_EQ(wnd->openResult.load(), 0);
    CGraphMain* graph = wnd->GetGraph();
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return graph->GetCurrentPosition() > 10000000; }, 30000));
    // The picture fills the video area: its bars show in the upper two thirds.
    // A slow run draws it later: shots are taken until it shows (bounded).
    QImage playing;
    BarsFound bars;
    mainwndtest::PumpUntilTrue(
        [&] {
            playing = Shot("mainwnd-playing.png");
            if (playing.isNull()) return false;
            bars = FindBars(playing, QRect(0, 0, playing.width(), playing.height() * 2 / 3));
            return bars.yellow && bars.cyan && bars.blue;
        },
        10000);
    ASSERT_FALSE(playing.isNull());
    EXPECT_TRUE(bars.yellow && bars.cyan && bars.blue) << "no colour bars in the window";

    // The bars stand still, so what changes is the message.
    // The renderer shows it with its next frame: shots are taken until it does.
    wnd->ShowOsdMessage(0, L"%s %d%%", std::wstring(L"Volume"), 50);
    QImage message;
    mainwndtest::PumpUntilTrue(
        [&] {
            message = Shot("mainwnd-message.png");
            return !message.isNull() && DifferingPixels(playing, message) > 50;
        },
        10000);
    ASSERT_FALSE(message.isNull());
    EXPECT_GT(DifferingPixels(playing, message), 50) << "the message did not show over the picture";

    // The watermark is drawn into the picture by the video decoder filter.
    wnd->ShowOsdMessage(0, L"%s", std::wstring());
    wnd->ShowWatermark(L"VEK WATERMARK", 0, 50, 50);
    const QRect middle(playing.width() / 4, playing.height() / 4, playing.width() / 2, playing.height() / 2);
    QImage watermark;
    mainwndtest::PumpUntilTrue(
        [&] {
            watermark = Shot("mainwnd-watermark.png");
            return !watermark.isNull() && DifferingPixels(playing.copy(middle), watermark.copy(middle)) > 50;
        },
        10000);
    ASSERT_FALSE(watermark.isNull());
    EXPECT_GT(DifferingPixels(playing.copy(middle), watermark.copy(middle)), 50)
        << "no watermark in the middle of the picture";

    // The context menu, as the window shows it at the cursor; taken while it is open.
    vek::ui::testing::SetScriptedOnly(false);
    bool menuSeen = false;
    QImage menuShot;
    QTimer::singleShot(400, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        menuSeen = popup != nullptr;
        if (popup) {
            const QRect g = popup->frameGeometry();
            RECT r{};
            wnd->GetWindowRect(&r);
            RECT both{std::min<LONG>(r.left, g.left()), std::min<LONG>(r.top, g.top()),
                      std::max<LONG>(r.right, g.right() + 1), std::max<LONG>(r.bottom, g.bottom() + 1)};
            const std::string file = ScreenFile("mainwnd-context-menu.png");
            if (OnXDisplay())
                menuShot = Capture(wnd->m_hWnd, both, file);
            else if (popup->grab().save(QString::fromStdString(file), "PNG"))
                menuShot = QImage(QString::fromStdString(file));
            popup->close();
        }
    });
    wnd->ShowContextMenu(300, 250, -1, -1, 0);
    vek::ui::testing::SetScriptedOnly(true);
    EXPECT_TRUE(menuSeen) << "no menu open";
    EXPECT_FALSE(menuShot.isNull());
    EXPECT_EQ(wnd->m_bContextMenuOpen, 0);
}

} // namespace screens_test

#endif // VEK_MAINWND_TEST_ENGINE
