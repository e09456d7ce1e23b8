// The video window through the Qt back end, saved as pictures for looking at:
// a logo on its background, a nine-slice frame, and a composed frame with
// subtitle text, the on-screen message and a bitmap cue over the colour key.
// Run under Xvfb with QT_QPA_PLATFORM=xcb to see the real window; the files go
// to $VEK_SCREENSHOT_DIR (else the run's folder).

#include "engine/VideoWnd.h"

#include "app/GlobalSetting.h"
#include "platform/core/Files.h"
#include "platform/ui/Afx.h"
#include "tests/engine/sources/SourcesTestSupport.h"
#include "tests/engine/sources/VideoWndTestAccess.h"
#include "tests/platform/media/MediaTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace video_screens_test {

// A graph with fixed answers that lead the window to compose its own picture: attached, no
// presenter, an overlay mixer and a colour key. The test changes just the video rectangle.
class KeyedGraph : public CVideoWnd::GraphSource {
public:
    // In screen coordinates, as GetVideoWindowPosition hands it out. It starts empty, so it has to
    // be filled before the composed frame is painted.
    RECT videoScreen{0, 0, 0, 0};
    // Halfway between the start 10000000 and stop 20000000 given to the bitmap cue below, so the
    // cue is on show.
    LONGLONG position = 15000000;
    bool Attached() override { return true; }
    int PlaybackState() override { return 4; }
    LONGLONG CurrentPosition() override { return position; }
    bool HasPresenter() override { return false; }
    bool PresenterPaint() override { return true; }
    void PresenterSubtitleClock(LONGLONG) override {}
    bool IsOverlayMixerRenderer() override { return true; }
    bool GetVideoWindowPosition(RECT* screen) override {
        *screen = videoScreen;
        return true;
    }
    void RepaintEvr() override {}
    bool GetOverlayColorKey(COLORREF* key) override {
        *key = RGB(32, 48, 96); // stands in for the picture the overlay shows there
        return true;
    }
    bool SetVideoWindowPosition(int, int, int, int) override { return true; }
    void ShowVideoWindow(bool) override {}
    void ProcessGraphEvents() override {}
    bool OnBufferingTimer() override { return false; }
    bool DecoderSizes(SIZE*, SIZE*) override { return false; }
    SIZE StoredVideoSize() override { return SIZE{640, 360}; }
    // Dropped, so StoredVideoSize stays at 640 x 360 whatever the window works out.
    void StoreVideoSize(SIZE) override {}
};

// A picture with structure to look at: colour bands and a diagonal.
std::string LogoBmp(int w, int h) {
    CDibImage image;
    image.Create24(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Multiplying before dividing keeps the index within 0 to 5: at w = 160, x = 26 gives
            // 0, x = 27 gives 1 and x = 159 gives 5.
            const int band = x * 6 / w;
            static const COLORREF bands[6] = {RGB(230, 60, 40),  RGB(240, 170, 30), RGB(60, 180, 80),
                                              RGB(40, 140, 220), RGB(120, 70, 200), RGB(250, 250, 250)};
            // The line is three pixels tall: at 160 x 90, x = 80 gives 45, so rows 44 to 46 are
            // dark.
            image.SetPixel(x, y, std::abs(x * h / w - y) < 2 ? RGB(20, 20, 20) : bands[band]);
        }
    // ShowImageData takes the bytes of a whole image file, hence the trip through disk. The name
    // is fixed, so a second call overwrites the first file.
    const std::wstring path = sourcestest::TempPath(L"screens-logo.bmp");
    image.SaveBmp(path.c_str());
    const std::vector<uint8_t> bytes = sourcestest::ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

class VideoWndScreenshotTest : public uitest::QtFixture {
protected:
    void SetUp() override {
        uitest::QtFixture::SetUp();
        settings = std::make_unique<CGlobalSetting>();
        settings->Reset(false);
        // With this option on, the logo's corner colour would replace the m_crBackground the test
        // sets.
        settings->bLogoAutoBkColor = 0;
        // 480 x 270 without a frame, the same size as the video window made in it, so a capture of
        // the host holds just that window.
        host = std::make_unique<uitest::Host>(WS_POPUP | WS_VISIBLE, RECT{100, 100, 580, 370});
        // The window gets a bare pointer, so the settings must outlive it.
        window = std::make_unique<CVideoWnd>(settings.get());
        ASSERT_TRUE(window->CreateVideoWindow(CWnd::FromHandle(host->hwnd), RECT{0, 0, 480, 270}));
        uitest::PumpFor(50);
    }
    void TearDown() override {
        // The child goes before its host, and both before the base fixture ends.
        window.reset();
        host.reset();
        uitest::QtFixture::TearDown();
    }
    // On an X display the screen itself is captured, as a person sees it; the
    // widget's own picture otherwise.
    void Shot(const wchar_t* name) {
        // Paints at once; the pumping after it gives the display time to show the result before
        // the capture.
        RedrawWindow(window->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        uitest::PumpFor(100);
        const std::string path = vek::PathToNative(sourcestest::ScreenshotPath(name));
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        // The null check on platform must come before the std::string is built from it.
        if (std::getenv("DISPLAY") && platform && std::string(platform) == "xcb" && mediatest::HaveProgram("import")) {
            RECT r;
            GetWindowRect(host->hwnd, &r);
            // Geometry as width x height + left + top: a host at 100,100 to 580,370 gives
            // 480x270+100+100.
            const std::string crop = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                                     std::to_string(r.left) + "+" + std::to_string(r.top);
            EXPECT_EQ(mediatest::Run({"import", "-window", "root", "-crop", crop, path}).exitCode, 0) << path;
        } else {
            EXPECT_TRUE(uitest::SaveScreenshot(host->hwnd, path)) << path;
        }
    }
    // Declared first and so destroyed last, after the window that points to it, even if SetUp
    // stops early.
    std::unique_ptr<CGlobalSetting> settings;
    std::unique_ptr<uitest::Host> host;
    std::unique_ptr<CVideoWnd> window;
};

} // namespace video_screens_test

using video_screens_test::VideoWndScreenshotTest;

TEST_F(VideoWndScreenshotTest, LogoFrameAndComposition) {
    using namespace video_screens_test;
    const std::string logo = LogoBmp(160, 90);
    window->m_crBackground = RGB(24, 24, 28);
    window->m_nBackgroundMode = 2;
    // Centred, the 160 x 90 logo starts at (160, 90) in the 480 x 270 window.
    ASSERT_TRUE(window->ShowImageData(reinterpret_cast<const BYTE*>(logo.data()), static_cast<DWORD>(logo.size())));
    Shot(L"videownd-logo-centred.png");
    // The logo stays loaded, so a new mode needs just another PaintBackground. Fitting scales this
    // logo by exactly 3, which leaves no bars.
    window->m_nBackgroundMode = 9;
    window->PaintBackground(TRUE);
    Shot(L"videownd-logo-fitted.png");
    window->m_nBackgroundMode = 12;
    window->PaintBackground(TRUE);
    Shot(L"videownd-logo-nine-slice.png");

    auto graph = std::make_unique<KeyedGraph>();
    // Taken before the move below; the window then owns the graph, and the reference is good for
    // as long as it keeps it.
    KeyedGraph& keyed = *graph;
    // Client coordinates that leave a bar of 40 pixels on the left and right; they are turned into
    // screen coordinates for the graph.
    POINT a{40, 0}, b{440, 270};
    ClientToScreen(window->GetSafeHwnd(), &a);
    ClientToScreen(window->GetSafeHwnd(), &b);
    keyed.videoScreen = RECT{a.x, a.y, b.x, b.y};
    window->SetGraphSource(std::move(graph));
    // While the logo shows, the window paints its back image instead of the composition.
    window->SetLogoMode(FALSE);
    SFontStyle style;
    style.SetFaceName(L"Arial");
    style.Size = 28;
    style.Weight = 700;
    style.OutlineWidth = 2;
    style.ShadowDepth = 3;
    style.Color[0] = RGB(255, 255, 255);
    style.Color[1] = RGB(0, 0, 0);
    style.Color[2] = RGB(40, 40, 40);
    window->SetTextStyle(&style, CVideoWnd::kLayerSubtitle);
    // Copies the face, weight, outline and shadow, so the two layers differ in size and first
    // colour alone.
    SFontStyle message = style;
    message.Size = 18;
    message.Color[0] = RGB(255, 230, 120);
    window->SetTextStyle(&message, CVideoWnd::kLayerMessage);
    window->SetSubtitlePosition(50, 88);
    window->SetMessagePosition(2, 4);
    window->SetSubtitleActive(TRUE);
    window->SetSubtitleText(L"The @@^FFD040quick@@^FFFFFF fox @@/jumps@@\\\nover the @@<lazy@@> dog");
    window->SetMessageText(L"Volume 50%");
    // A half-transparent teal cue box in the upper right (premultiplied).
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = 480;
    // Negative for a top-down picture: row 0 of the buffer is the top row.
    header.biHeight = -270;
    header.biPlanes = 1;
    header.biBitCount = 32;
    std::vector<uint32_t> cue(480 * 270, 0);
    // The box is 120 x 40 and crosses the video's right edge at 440. Premultiplied colours may not
    // exceed alpha: under alpha 0x80, green 0x60 stands for three quarters and blue 0x80 for full
    // strength.
    for (int y = 20; y < 60; ++y)
        for (int x = 340; x < 460; ++x)
            cue[static_cast<size_t>(y) * 480 + x] = 0x80006080u;
    header.biSizeImage = static_cast<DWORD>(cue.size() * 4);
    window->ShowBitmapCue(&header, cue.data());
    ASSERT_NE(window->CueImage(), nullptr);
    // The cue is drawn strictly between these two times.
    CVideoWndTestAccess::SetCue(*window, 10000000, 20000000);
    Shot(L"videownd-composition.png");
    // Text, cue and position stay as they were, so the last two pictures differ by the 3D
    // settings.
    settings->n3DSubMode = 1;
    settings->b3DSubSideBySide = 1;
    window->SetTextStyle(&style, CVideoWnd::kLayerSubtitle);
    Shot(L"videownd-composition-3d.png");
}
