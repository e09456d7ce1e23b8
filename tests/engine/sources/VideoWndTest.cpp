// The video window, headless: composition (bars, colour key, logo modes,
// nine-slice frames, text and bitmap cues), the subtitle timer with a real
// SubRip subtitle, input routing and the owner thread.

#include "engine/VideoWnd.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "engine/DrawOverlayText.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/core/ThreadOwner.h"
#include "platform/gdi/WinGdi.h"
#include "platform/ui/Afx.h"
#include "subtitle/ISubPicProvider.h"
#include "subtitle/ISubtitle.h"
#include "tests/engine/sources/SourcesTestSupport.h"
#include "tests/engine/sources/VideoWndTestAccess.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <thread>

namespace video_wnd_test {

// A graph object as the window sees it, with every answer set by the test.
class FakeGraph : public CVideoWnd::GraphSource {
public:
    bool attached = true;
    int state = 4;
    LONGLONG position = 0;
    bool presenter = false;
    bool presenterShows = true;
    std::vector<LONGLONG> subtitleClock;
    bool overlayMixer = true;
    RECT videoScreen{0, 0, 0, 0};
    bool haveVideoRect = true;
    bool haveKey = true;
    COLORREF key = RGB(16, 0, 16);
    std::vector<RECT> placed;
    std::vector<bool> shown;
    int events = 0;
    bool buffering = true;
    int bufferingTicks = 0;
    bool decoderKnown = false;
    SIZE decoderSource{0, 0}, decoderDelivered{0, 0};
    SIZE stored{640, 480};

    bool Attached() override { return attached; }
    int PlaybackState() override { return state; }
    LONGLONG CurrentPosition() override { return position; }
    bool HasPresenter() override { return presenter; }
    bool PresenterPaint() override { return presenterShows; }
    void PresenterSubtitleClock(LONGLONG time) override { subtitleClock.push_back(time); }
    bool IsOverlayMixerRenderer() override { return overlayMixer; }
    bool GetVideoWindowPosition(RECT* screen) override {
        *screen = videoScreen;
        return haveVideoRect;
    }
    void RepaintEvr() override {}
    bool GetOverlayColorKey(COLORREF* k) override {
        *k = key;
        return haveKey;
    }
    bool SetVideoWindowPosition(int x, int y, int w, int h) override {
        placed.push_back(RECT{x, y, x + w, y + h});
        return true;
    }
    void ShowVideoWindow(bool show) override { shown.push_back(show); }
    void ProcessGraphEvents() override { ++events; }
    bool OnBufferingTimer() override {
        ++bufferingTicks;
        return buffering;
    }
    bool DecoderSizes(SIZE* source, SIZE* delivered) override {
        *source = decoderSource;
        *delivered = decoderDelivered;
        return decoderKnown;
    }
    SIZE StoredVideoSize() override { return stored; }
    void StoreVideoSize(SIZE size) override { stored = size; }
};

// A subtitle object that records what the window asks of it.
class RecordingSubtitle : public ISubtitle {
public:
    int kind = SubtitleKindBitmap;
    SIZE frame{0, 0};
    int renderResult = RenderNewPicture;
    int64_t start = 0, stop = 0;
    std::vector<uint32_t> pixels;
    BITMAPINFOHEADER header{};
    int renders = 0;

    bool SetSyncOffset(int64_t) override { return true; }
    int64_t GetSyncOffset() override { return 0; }
    bool GetLanguages(int*, SubtitleLanguageEntry*) override { return false; }
    bool GetTracks(int*, SubtitleTrackEntry*) override { return false; }
    bool SelectLanguage(int) override { return false; }
    SubtitleLanguageEntry* GetCurrentLanguage(SubtitleLanguageEntry*) override { return nullptr; }
    int GetKind() override { return kind; }
    bool GetText(int64_t, wchar_t**, int64_t*, int64_t*) override { return false; }
    int Render(int64_t, BITMAPINFOHEADER* h, void** bits, int64_t* s, int64_t* e, float) override {
        ++renders;
        *h = header;
        *bits = pixels.data();
        *s = start;
        *e = stop;
        return renderResult;
    }
    bool SetFrameSize(int width, int height) override {
        frame = SIZE{width, height};
        return true;
    }
    bool SetStyle(const SubtitleRenderStyle*) override { return true; }
    bool SetCentered(const int*) override { return true; }
    int64_t GetAdjacentCueTime(int, int64_t, int) override { return INT64_MAX; }
    ISubtitle* DeletingDestructor(unsigned) override { return nullptr; }
};

// An in-process provider of the player control: entries 1..n start at the
// given times and run until the next; a null text is a blank entry.
class ListProvider : public ISubPicProvider {
public:
    struct Entry {
        int64_t start;
        const wchar_t* text;
    };
    std::vector<Entry> entries;
    bool pictures = false;
    int textReads = 0;
    std::vector<SUBPOSITION> hints;

    STDMETHODIMP QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP_(SUBPOSITION) GetFirstEntry() override { return entries.empty() ? 0 : 1; }
    STDMETHODIMP_(SUBPOSITION) GetLastEntry() override { return static_cast<SUBPOSITION>(entries.size()); }
    STDMETHODIMP_(SUBPOSITION) GetNextEntry(SUBPOSITION pos) override {
        return pos < entries.size() ? pos + 1 : 0;
    }
    STDMETHODIMP_(SUBPOSITION) GetPrevEntry(SUBPOSITION pos) override { return pos > 1 ? pos - 1 : 0; }
    STDMETHODIMP_(SUBPOSITION) FindEntryAt(SUBPOSITION hint, int64_t time) override {
        hints.push_back(hint);
        SUBPOSITION found = 0;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].start <= time) found = static_cast<SUBPOSITION>(i + 1);
        return found;
    }
    STDMETHODIMP_(int) GetKind() override { return pictures ? 2 : 0; }
    STDMETHODIMP GetEntryText(SUBPOSITION pos, wchar_t** text) override {
        ++textReads;
        *text = nullptr;
        if (pictures) return E_NOTIMPL;
        if (pos == 0 || pos > entries.size()) return E_INVALIDARG;
        *text = const_cast<wchar_t*>(entries[pos - 1].text);
        return S_OK;
    }
    STDMETHODIMP RenderEntry(SUBPOSITION, SubPicDesc*, RECT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetEntryStart(SUBPOSITION pos, int64_t* start) override {
        *start = pos && pos <= entries.size() ? entries[pos - 1].start : 0;
        return S_OK;
    }
    STDMETHODIMP GetEntryDuration(SUBPOSITION, int64_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDelay(int64_t) override { return S_OK; }
    STDMETHODIMP_(int64_t) GetDelay() override { return 0; }
};

// A premultiplied 32-bit picture, top-down, of one colour.
void FillCue(RecordingSubtitle& sub, int width, int height, uint32_t bgra) {
    sub.pixels.assign(static_cast<size_t>(width) * height, bgra);
    sub.header = BITMAPINFOHEADER{};
    sub.header.biSize = sizeof(BITMAPINFOHEADER);
    sub.header.biWidth = width;
    sub.header.biHeight = -height;
    sub.header.biPlanes = 1;
    sub.header.biBitCount = 32;
    sub.header.biSizeImage = static_cast<DWORD>(sub.pixels.size() * 4);
}

// The window surface pixel as 0x00RRGGBB.
uint32_t Pixel(HWND hwnd, int x, int y) {
    auto lock = vek::user::LockSurfaces();
    auto s = vek::user::GetWindowSurface(hwnd);
    if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return 0xFFFFFFFF;
    return s->pixels[static_cast<size_t>(y) * s->width + x] & 0xFFFFFF;
}

// The bitmap of a simple 24-bit BMP file: w x h of one colour, with the four
// corner pixels and the centre in colours of their own.
std::string LogoBmp(int w, int h, COLORREF fill, COLORREF corner, COLORREF centre) {
    CDibImage image;
    image.Create24(w, h);
    image.Fill24(fill);
    image.SetPixel(0, 0, corner);
    image.SetPixel(w - 1, 0, corner);
    image.SetPixel(0, h - 1, corner);
    image.SetPixel(w - 1, h - 1, corner);
    image.SetPixel(w / 2, h / 2, centre);
    const std::wstring path = sourcestest::TempPath(L"logo.bmp");
    image.SaveBmp(path.c_str());
    const std::vector<uint8_t> bytes = sourcestest::ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

class VideoWndTest : public uitest::HeadlessFixture {
protected:
    void SetUp() override {
        uitest::HeadlessFixture::SetUp();
        settings = std::make_unique<CGlobalSetting>();
        settings->Reset(false);
        host = std::make_unique<uitest::Host>(WS_POPUP | WS_VISIBLE, RECT{0, 0, 320, 240});
        window = std::make_unique<CVideoWnd>(settings.get());
        ASSERT_TRUE(window->CreateVideoWindow(CWnd::FromHandle(host->hwnd), RECT{0, 0, 320, 240}));
        hwnd = window->GetSafeHwnd();
    }
    void TearDown() override {
        window.reset();
        host.reset();
        uitest::HeadlessFixture::TearDown();
    }
    FakeGraph& UseFakeGraph() {
        auto graph = std::make_unique<FakeGraph>();
        FakeGraph& ref = *graph;
        window->SetGraphSource(std::move(graph));
        window->SetLogoMode(FALSE);
        return ref;
    }
    void Paint() {
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
    }
    RECT ScreenRect(RECT client) {
        POINT a{client.left, client.top}, b{client.right, client.bottom};
        ClientToScreen(hwnd, &a);
        ClientToScreen(hwnd, &b);
        return RECT{a.x, a.y, b.x, b.y};
    }

    std::unique_ptr<CGlobalSetting> settings;
    std::unique_ptr<uitest::Host> host;
    std::unique_ptr<CVideoWnd> window;
    HWND hwnd = nullptr;
};

} // namespace video_wnd_test

using video_wnd_test::FakeGraph;
using video_wnd_test::RecordingSubtitle;
using video_wnd_test::VideoWndTest;

TEST_F(VideoWndTest, WindowShapeAndTheBackgroundWithoutAGraph) {
    using namespace video_wnd_test;
    wchar_t name[32] = {};
    GetClassNameW(hwnd, name, 32);
    EXPECT_STREQ(name, L"VekVideo");
    EXPECT_EQ(GetDlgCtrlID(hwnd), 500);
    EXPECT_NE(GetWindowLongW(hwnd, GWL_STYLE) & WS_DISABLED, 0);
    EXPECT_TRUE(window->IsLogoShown());
    window->m_crBackground = RGB(10, 20, 30);
    window->PaintBackground(FALSE);
    Paint();
    EXPECT_EQ(Pixel(hwnd, 5, 5), 0x0A141Eu);
    EXPECT_EQ(Pixel(hwnd, 319, 239), 0x0A141Eu);
    // Without a graph the layout is the whole area and the video size a default.
    window->LayoutVideo(300, 200, 1);
    EXPECT_EQ(window->GetVideoRect().right, 300);
    EXPECT_EQ(window->GetVideoSize().cx, 720);
    settings->sSkinFileName = L"Basic";
    settings->sSkinXmlFileName = L"SKIN.xml";
    EXPECT_EQ(window->GetVideoSize().cx, 708);
    EXPECT_EQ(window->GetVideoSize().cy, 531);
    EXPECT_FALSE(window->CalcVideoRect(320, 240, nullptr, nullptr, nullptr, false));
}

TEST_F(VideoWndTest, LogoModes) {
    using namespace video_wnd_test;
    const COLORREF fill = RGB(200, 0, 0), corner = RGB(0, 200, 0), centre = RGB(0, 0, 200), back = RGB(9, 9, 9);
    const std::string bmp = LogoBmp(40, 20, fill, corner, centre);
    window->m_crBackground = back;
    settings->bLogoAutoBkColor = 0;
    const CDibImage& image = window->BackImage();
    struct Case {
        int mode;
        std::vector<std::pair<POINT, COLORREF>> expected;
    } cases[] = {
        // centred at ((320 - 40) / 2, (240 - 20) / 2)
        {2, {{{140, 110}, corner}, {{160, 120}, centre}, {{139, 110}, back}, {{0, 0}, back}}},
        // tiled from the corner
        {4, {{{0, 0}, corner}, {{40, 0}, corner}, {{20, 10}, centre}, {{300, 230}, centre}, {{319, 239}, corner}}},
        // stretched over the window
        {6, {{{0, 0}, corner}, {{319, 239}, corner}, {{100, 100}, fill}}},
        {7, {{{160, 60}, fill}}},
        // fitted: 320 x 160 centred, bars of 40 above and below
        {8, {{{160, 10}, back}, {{160, 230}, back}, {{0, 40}, corner}, {{160, 100}, fill}}},
        {9, {{{160, 10}, back}, {{160, 230}, back}, {{160, 100}, fill}}},
    };
    for (const Case& c : cases) {
        window->m_nBackgroundMode = c.mode;
        ASSERT_TRUE(window->ShowImageData(reinterpret_cast<const BYTE*>(bmp.data()), static_cast<DWORD>(bmp.size())));
        for (const auto& [point, colour] : c.expected)
            EXPECT_EQ(image.GetPixel(point.x, point.y), colour)
                << "mode " << c.mode << " at " << point.x << "," << point.y;
    }
    // Mode 0 fills with the colour only; with the logo colour option the logo's corner wins.
    window->m_nBackgroundMode = 0;
    settings->bLogoAutoBkColor = 1;
    window->PaintBackground(TRUE);
    EXPECT_EQ(image.GetPixel(160, 120), corner);
    // A picture that does not load leaves the colour.
    settings->bLogoAutoBkColor = 0;
    EXPECT_FALSE(window->ShowImageData(reinterpret_cast<const BYTE*>("not a picture"), 13));
    EXPECT_FALSE(window->LogoImage().bitmap);
    EXPECT_EQ(image.GetPixel(160, 120), back);
    EXPECT_FALSE(window->ShowImageFile(L"/no/such/logo.png"));
}

TEST_F(VideoWndTest, NineSliceFrames) {
    using namespace video_wnd_test;
    // A 30 x 30 logo of 3 x 3 blocks, the centre block in the transparent colour.
    CDibImage logo;
    logo.Create24(30, 30);
    const COLORREF blocks[3][3] = {{RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3)},
                                   {RGB(4, 4, 4), RGB(255, 0, 255), RGB(6, 6, 6)},
                                   {RGB(7, 7, 7), RGB(8, 8, 8), RGB(9, 9, 9)}};
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            logo.SetPixel(x, y, blocks[y / 10][x / 10]);
    const std::wstring path = sourcestest::TempPath(L"frame.bmp");
    logo.SaveBmp(path.c_str());
    window->m_crBackground = RGB(100, 100, 100);
    settings->bLogoAutoBkColor = 0;
    const CDibImage& image = window->BackImage();
    for (int mode : {10, 12}) {
        window->m_nBackgroundMode = mode;
        ASSERT_TRUE(window->ShowImageFile(path));
        const std::pair<POINT, COLORREF> expected[] = {
            {{0, 0}, blocks[0][0]},        {{319, 0}, blocks[0][2]},   {{0, 239}, blocks[2][0]},
            {{319, 239}, blocks[2][2]},    {{15, 5}, blocks[0][1]},    {{160, 5}, blocks[0][1]},
            {{160, 235}, blocks[2][1]},    {{5, 120}, blocks[1][0]},   {{315, 120}, blocks[1][2]},
            {{160, 120}, RGB(100, 100, 100)}, // the centre piece is all transparent
        };
        for (const auto& [point, colour] : expected)
            EXPECT_EQ(image.GetPixel(point.x, point.y), colour) << "mode " << mode << " at " << point.x << ","
                                                                 << point.y;
    }
}

TEST_F(VideoWndTest, BarsAndTheColourKeyOfTheOverlayMixer) {
    using namespace video_wnd_test;
    FakeGraph& graph = UseFakeGraph();
    graph.videoScreen = ScreenRect(RECT{40, 30, 280, 210});
    Paint();
    EXPECT_EQ(Pixel(hwnd, 10, 10), 0u) << "bars are black";
    EXPECT_EQ(Pixel(hwnd, 300, 220), 0u);
    EXPECT_EQ(Pixel(hwnd, 40, 30), 0x100010u) << "the video rectangle carries the key";
    EXPECT_EQ(Pixel(hwnd, 279, 209), 0x100010u);
    EXPECT_EQ(Pixel(hwnd, 280, 209), 0u);
    // While opening the whole area is black.
    graph.state = 1;
    Paint();
    EXPECT_EQ(Pixel(hwnd, 100, 100), 0u);
    // A presenter with nothing to show: black; the logo shown: the back image.
    graph.state = 4;
    graph.overlayMixer = false;
    graph.presenter = true;
    graph.presenterShows = false;
    Paint();
    EXPECT_EQ(Pixel(hwnd, 100, 100), 0u);
    window->m_crBackground = RGB(1, 2, 3);
    window->SetLogoMode(TRUE);
    EXPECT_EQ(graph.shown.back(), false) << "the renderer's window is hidden for the logo";
    window->PaintBackground(FALSE);
    Paint();
    EXPECT_EQ(Pixel(hwnd, 100, 100), 0x010203u);
}

// Video on a presenter needs neither the back image nor the composition
// context; each is made, at the client's size, by the paint that first needs
// it, and that paint still shows the picture.
TEST_F(VideoWndTest, BackImageAndCompositionAreMadeByThePaintThatNeedsThem) {
    using namespace video_wnd_test;
    FakeGraph& graph = UseFakeGraph();
    graph.overlayMixer = false;
    graph.presenter = true;
    window->m_crBackground = RGB(7, 8, 9);
    Paint();
    EXPECT_FALSE(window->BackImage().bitmap) << "playing video";
    EXPECT_FALSE(CVideoWndTestAccess::HasCompositionContext(*window));
    SetWindowPos(hwnd, nullptr, 0, 0, 200, 150, SWP_NOZORDER | SWP_NOMOVE);
    Paint();
    EXPECT_FALSE(window->BackImage().bitmap) << "resized while playing";
    // The file closes: the first paint composes the background.
    graph.attached = false;
    Paint();
    ASSERT_TRUE(window->BackImage().bitmap);
    EXPECT_EQ(window->BackImage().width, 200u);
    EXPECT_EQ(window->BackImage().height, 150u);
    EXPECT_EQ(Pixel(hwnd, 5, 5), 0x070809u);
    EXPECT_EQ(Pixel(hwnd, 199, 149), 0x070809u);
    // The overlay mixer: the first composed paint makes the context and draws through it.
    graph.attached = true;
    graph.presenter = false;
    graph.overlayMixer = true;
    graph.videoScreen = ScreenRect(RECT{20, 10, 180, 140});
    window->SetMessageText(L"Volume 50%");
    EXPECT_FALSE(CVideoWndTestAccess::HasCompositionContext(*window)) << "measuring text needs no context";
    Paint();
    EXPECT_TRUE(CVideoWndTestAccess::HasCompositionContext(*window));
    EXPECT_EQ(Pixel(hwnd, 5, 5), 0u) << "bars";
    EXPECT_EQ(Pixel(hwnd, 100, 100), 0x100010u) << "the colour key";
    EXPECT_FALSE(window->BackImage().bitmap) << "video shown again";
}

TEST_F(VideoWndTest, LayoutPlacesTheRendererUnlessTheLogoShows) {
    using namespace video_wnd_test;
    FakeGraph& graph = UseFakeGraph();
    settings->nKeepRatio = 1;
    graph.stored = SIZE{640, 480};
    window->UpdateVideoLayout();
    ASSERT_FALSE(graph.placed.empty());
    const RECT placed = graph.placed.back();
    EXPECT_EQ(placed.left, 0);
    EXPECT_EQ(placed.right, 320);
    EXPECT_EQ(placed.top, 0);
    EXPECT_EQ(placed.bottom, 240);
    graph.stored = SIZE{1280, 480};
    window->UpdateVideoLayout();
    EXPECT_EQ(graph.placed.back().top, 60);
    EXPECT_EQ(graph.placed.back().bottom, 180);
    // The decoder's delivered size wins when the picture is turned.
    window->PanScan().rotation = 1;
    graph.decoderKnown = true;
    graph.decoderSource = SIZE{640, 480};
    graph.decoderDelivered = SIZE{480, 640};
    EXPECT_EQ(window->GetVideoSize().cx, 480);
    EXPECT_EQ(graph.stored.cy, 640) << "stored as the graph's video size";
    const size_t before = graph.placed.size();
    window->SetLogoMode(TRUE);
    window->LayoutVideo(320, 240, 1);
    EXPECT_EQ(graph.placed.size(), before) << "no placement while the logo shows";
}

TEST_F(VideoWndTest, TextLayersAndBitmapCuesInTheComposition) {
    using namespace video_wnd_test;
    FakeGraph& graph = UseFakeGraph();
    graph.videoScreen = ScreenRect(RECT{0, 0, 320, 240});
    graph.key = RGB(0, 0, 0);
    SFontStyle style;
    style.Size = 40;
    style.OutlineWidth = 0;
    style.ShadowDepth = 0;
    style.Color[0] = RGB(255, 255, 0);
    window->SetTextStyle(&style, CVideoWnd::kLayerSubtitle);
    window->SetSubtitleActive(TRUE);
    window->SetSubtitleText(L"WWW");
    Paint();
    int yellow = 0;
    for (int y = 120; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            yellow += Pixel(hwnd, x, y) == 0xFFFF00u;
    EXPECT_GT(yellow, 20) << "the cue is drawn in the lower part";

    // A bitmap cue blended strictly between its start and stop.
    window->SetSubtitleText(nullptr);
    RecordingSubtitle cue;
    video_wnd_test::FillCue(cue, 320, 240, 0xFF0000FFu); // opaque blue
    window->ShowBitmapCue(&cue.header, cue.pixels.data());
    ASSERT_NE(window->CueImage(), nullptr);
    CVideoWndTestAccess::SetCue(*window, 1000, 2000);
    struct Case {
        LONGLONG position;
        bool drawn;
    } cases[] = {{999, false}, {1000, false}, {1001, true}, {1999, true}, {2000, false}};
    for (const Case& c : cases) {
        graph.position = c.position;
        Paint();
        EXPECT_EQ(Pixel(hwnd, 160, 40) == 0x0000FFu, c.drawn) << c.position;
    }
}

TEST_F(VideoWndTest, BitmapCuesFromTheSubtitleTimer) {
    using namespace video_wnd_test;
    FakeGraph& graph = UseFakeGraph();
    RecordingSubtitle sub;
    window->SetSubtitleActive(TRUE);
    window->SetSubtitle(&sub);
    EXPECT_EQ(sub.frame.cx, 320) << "the client size goes to the subtitle";
    EXPECT_EQ(sub.frame.cy, 240);
    // A top-down picture: its first row is red, the rest green.
    video_wnd_test::FillCue(sub, 8, 4, 0xFF00FF00u);
    for (int x = 0; x < 8; ++x)
        sub.pixels[x] = 0xFFFF0000u;
    sub.start = 500;
    sub.stop = 900;
    graph.position = 600;
    SendMessageW(hwnd, WM_TIMER, CVideoWnd::kTimerSubtitle, 0);
    ASSERT_NE(window->CueImage(), nullptr);
    EXPECT_EQ(window->CueImage()->width, 8u);
    EXPECT_EQ(CVideoWndTestAccess::CueStart(*window), 500);
    HDC dc = const_cast<CDibImage*>(window->CueImage())->GetDC();
    EXPECT_EQ(GetPixel(dc, 3, 0), RGB(255, 0, 0)) << "rows kept top to bottom";
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(0, 255, 0));
    const_cast<CDibImage*>(window->CueImage())->ReleaseDC();
    // The same cue again is not taken again.
    const CDibImage* first = window->CueImage();
    SendMessageW(hwnd, WM_TIMER, CVideoWnd::kTimerSubtitle, 0);
    EXPECT_EQ(window->CueImage(), first);
    // Pictures that do not fit their declared bits are refused.
    sub.start = 1000;
    sub.header.biSizeImage = 8 * 4 * 4 - 1;
    SendMessageW(hwnd, WM_TIMER, CVideoWnd::kTimerSubtitle, 0);
    EXPECT_EQ(window->CueImage(), first);
    sub.header.biSizeImage = 8 * 4 * 4;
    sub.header.biWidth = 0x40000000;
    sub.start = 1100;
    SendMessageW(hwnd, WM_TIMER, CVideoWnd::kTimerSubtitle, 0);
    EXPECT_EQ(window->CueImage(), first);
    // With a presenter the presenter's clock gets the time instead.
    graph.presenter = true;
    SendMessageW(hwnd, WM_TIMER, CVideoWnd::kTimerSubtitle, 0);
    ASSERT_FALSE(graph.subtitleClock.empty());
    EXPECT_EQ(graph.subtitleClock.back(), 600);
    window->SetSubtitle(nullptr);
}

TEST_F(VideoWndTest, ProviderTextsFromTheSubtitleTimer) {
    using namespace video_wnd_test;
    FakeGraph& graph = UseFakeGraph();
    ListProvider provider;
    provider.entries = {{10000000, L"One"}, {20000000, nullptr}, {30000000, L"Two"}};
    auto tick = [&] { SendMessageW(hwnd, WM_TIMER, CVideoWnd::kTimerSubtitle, 0); };
    // The timer starts with a provider while subtitles are shown and runs on its own.
    window->SetSubtitleActive(TRUE);
    window->SetSubPicProvider(&provider);
    EXPECT_EQ(window->GetSubPicProvider(), &provider);
    graph.position = 15000000;
    ASSERT_TRUE(uitest::PumpUntil([&] { return window->GetSubtitleText() == L"One"; }, 5000));
    // The entry on show is the hint of the next look-up and is not read again.
    const int reads = provider.textReads;
    tick();
    EXPECT_EQ(provider.hints.back(), 1u);
    EXPECT_EQ(provider.textReads, reads);
    // A blank entry empties the line; the next text shows.
    struct Step {
        LONGLONG position;
        const wchar_t* shown;
    } steps[] = {{25000000, L""}, {35000000, L"Two"}, {5000000, L""}, {-1, L""}, {15000000, L"One"}};
    for (const Step& step : steps) {
        graph.position = step.position;
        tick();
        EXPECT_EQ(window->GetSubtitleText(), step.shown) << step.position;
    }
    // A negative position leaves the line alone.
    graph.position = -5;
    tick();
    EXPECT_EQ(window->GetSubtitleText(), L"One");
    // With a presenter its subtitle clock follows the position as well.
    graph.presenter = true;
    graph.position = 35000000;
    tick();
    ASSERT_FALSE(graph.subtitleClock.empty());
    EXPECT_EQ(graph.subtitleClock.back(), 35000000);
    EXPECT_EQ(window->GetSubtitleText(), L"Two");
    // Taking the provider out takes its line with it and stops the timer.
    window->SetSubPicProvider(nullptr);
    EXPECT_EQ(window->GetSubtitleText(), L"");
    const size_t looked = provider.hints.size();
    tick();
    EXPECT_EQ(provider.hints.size(), looked);
    // Pictures have no text: the line stays empty.
    ListProvider pictures;
    pictures.pictures = true;
    pictures.entries = {{0, nullptr}};
    window->SetSubPicProvider(&pictures);
    tick();
    EXPECT_EQ(pictures.textReads, 1);
    EXPECT_EQ(window->GetSubtitleText(), L"");
    window->SetSubPicProvider(nullptr);
}

TEST_F(VideoWndTest, SubRipSubtitleThroughTheTimer) {
    using namespace video_wnd_test;
    const char* bin = std::getenv("VEK_BIN_DIR");
    void* module = dlopen((std::string(bin ? bin : ".") + "/subtitle.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) GTEST_SKIP() << "the subtitle module is not built";
    auto create = reinterpret_cast<CreateFromFileFn>(dlsym(module, "CreateFromFile"));
    auto destroy = reinterpret_cast<DestroyInstanceFn>(dlsym(module, "DestroyInstance"));
    ASSERT_TRUE(create && destroy);
    const std::wstring srt = sourcestest::WriteTempFile(
        "cues.srt", std::string("1\n00:00:01,000 --> 00:00:02,000\nFirst line\n\n"
                                "2\n00:00:03,000 --> 00:00:04,000\n<b>Second</b> line\n\n"));
    ISubtitle* subtitle = nullptr;
    const int codePages[2] = {65001, 65001};
    ASSERT_TRUE(create(srt.c_str(), codePages, 0xFFFFFF, &subtitle));
    ASSERT_EQ(subtitle->GetKind(), SubtitleKindText);

    FakeGraph& graph = UseFakeGraph();
    window->SetSubtitle(subtitle);
    window->SetSubtitleActive(TRUE);
    // The timer runs on its own once both are set.
    graph.position = 15000000;
    EXPECT_TRUE(uitest::PumpUntil([&] { return !window->GetSubtitleText().empty(); }, 5000));
    EXPECT_NE(window->GetSubtitleText().find(L"First line"), std::wstring::npos);
    auto blank = [&] {
        for (wchar_t c : window->GetSubtitleText())
            if (std::iswalnum(c)) return false;
        return true;
    };
    struct Step {
        LONGLONG position;
        const wchar_t* expected; // null: nothing to read
    } steps[] = {{25000000, nullptr}, {35000000, L"Second"}, {15000000, L"First line"}, {45000000, nullptr}};
    for (const Step& s : steps) {
        graph.position = s.position;
        SendMessageW(hwnd, WM_TIMER, CVideoWnd::kTimerSubtitle, 0);
        if (s.expected)
            EXPECT_NE(window->GetSubtitleText().find(s.expected), std::wstring::npos) << s.position;
        else
            EXPECT_TRUE(blank()) << s.position;
    }
    // Turning subtitles off empties the text.
    window->SetSubtitleActive(FALSE);
    EXPECT_TRUE(window->GetSubtitleText().empty());
    window->SetSubtitle(nullptr);
    destroy(subtitle);
    dlclose(module);
}

TEST_F(VideoWndTest, SeekingBackIntoACueThatEndedShowsItAgain) {
    using namespace video_wnd_test;
    // A text subtitle with one cue from 1 s to 2 s and nothing elsewhere.
    class OneCue : public RecordingSubtitle {
    public:
        wchar_t text[8] = L"cue";
        bool GetText(int64_t time, wchar_t** out, int64_t* start, int64_t*) override {
            if (time < 10000000 || time >= 20000000) return false;
            *out = text;
            *start = 10000000;
            return true;
        }
    } sub;
    sub.kind = SubtitleKindText;
    FakeGraph& graph = UseFakeGraph();
    window->SetSubtitleActive(TRUE);
    window->SetSubtitle(&sub);
    const LONGLONG positions[] = {15000000, 25000000, 15000000};
    const wchar_t* expected[] = {L"cue", L"", L"cue"};
    for (int i = 0; i < 3; ++i) {
        graph.position = positions[i];
        SendMessageW(hwnd, WM_TIMER, CVideoWnd::kTimerSubtitle, 0);
        EXPECT_EQ(window->GetSubtitleText(), expected[i]) << i;
    }
    window->SetSubtitle(nullptr);
}

TEST_F(VideoWndTest, TimersAndGraphEvents) {
    using namespace video_wnd_test;
    FakeGraph& graph = UseFakeGraph();
    SendMessageW(hwnd, WM_GRAPHNOTIFY, 0, 0);
    EXPECT_EQ(graph.events, 1);
    // The buffering tick asks the graph.
    graph.buffering = false;
    SendMessageW(hwnd, WM_TIMER, CVideoWnd::kTimerBuffering, 0);
    EXPECT_EQ(graph.bufferingTicks, 1);
    // Timer 43 repaints the background once.
    window->m_crBackground = RGB(5, 6, 7);
    window->SetLogoMode(TRUE);
    SendMessageW(hwnd, WM_TIMER, CVideoWnd::kTimerBackground, 0);
    EXPECT_EQ(window->BackImage().GetPixel(10, 10), RGB(5, 6, 7));
    // Activating subtitles without an object hands nothing over; the object
    // set afterwards gets the client size.
    RecordingSubtitle sub;
    window->SetSubtitleActive(TRUE);
    EXPECT_EQ(sub.frame.cx, 0);
    window->SetSubtitle(&sub);
    EXPECT_EQ(sub.frame.cx, 320);
    EXPECT_TRUE(uitest::PumpUntil([&] { return sub.renders > 0; }, 5000)) << "timer 41 polls the object";
    window->SetSubtitle(nullptr);
}

TEST_F(VideoWndTest, MessagesMarginsAndTheDeveloperOverride) {
    using namespace video_wnd_test;
    window->SetMessageText(L"Volume 50%");
    EXPECT_EQ(window->GetMessageText(), L"[ Volume 50% ]");
    window->SetMessageText(L"");
    EXPECT_EQ(window->GetMessageText(), L"");
    window->SetMessageText(nullptr);
    EXPECT_EQ(window->GetMessageText(), L"");

    FakeGraph& graph = UseFakeGraph();
    graph.videoScreen = ScreenRect(RECT{0, 0, 320, 240});
    window->SetSubtitleActive(TRUE);
    window->SetSubtitleText(L"text");
    // An empty override file: 3D mode 0, side by side, size 50, width ratio 0.287.
    const std::wstring path = vek::UserMirrorFolder() + L"VekTest.ini";
    std::filesystem::create_directories(vek::PathToNative(vek::UserMirrorFolder()));
    std::ofstream(vek::PathToNative(path)).close();
    settings->n3DSubMode = 5;
    Paint();
    EXPECT_EQ(settings->n3DSubMode, 0);
    EXPECT_EQ(settings->b3DSubSideBySide, 1);
    EXPECT_DOUBLE_EQ(settings->d3DSubWidthRatio, 0.287);
    EXPECT_EQ(CVideoWndTestAccess::SubtitleLayer(*window).FontSizePercent(), 50);
    std::filesystem::remove(vek::PathToNative(path));
    // A video of no width gives the text no scaling rather than a division by zero.
    graph.stored = SIZE{0, 0};
    SFontStyle style;
    style.Size = 30;
    window->SetTextStyle(&style, CVideoWnd::kLayerSubtitle);
    Paint();
    EXPECT_EQ(CVideoWndTestAccess::SubtitleLayer(*window).FontHeight(), 30);
    EXPECT_EQ(CVideoWndTestAccess::SubtitleLayer(*window).FontSizePercent(), 0);
}

// An auto-sized message is sized for the media the window shows, whatever
// size the main window handed over last: the first message after another
// media came in (a file handed over by a second instance) was drawn with the
// size of the media before, huge when that was a far wider video.
TEST_F(VideoWndTest, AnAutoSizedMessageFollowsTheMediaShown) {
    using namespace video_wnd_test;
    FakeGraph& graph = UseFakeGraph();
    graph.videoScreen = ScreenRect(RECT{0, 0, 320, 240});
    settings->bMsgAutoSize = 1;
    settings->nCharsInMsgLine = 20;
    struct Case {
        SIZE video;
        int handedOver; // the size the main window worked out last
    } cases[] = {{{320, 240}, 100}, {{960, 540}, 32}, {{640, 360}, 96}};
    for (const Case& c : cases) {
        graph.stored = c.video;
        SFontStyle style;
        style.Size = c.handedOver;
        window->SetTextStyle(&style, CVideoWnd::kLayerMessage);
        window->SetMessageActive(TRUE);
        window->SetMessageText(L"second.mp4");
        Paint();
        // twice the window's width over the characters a line holds (the
        // size in video pixels is whole, so the height may round down by one)
        EXPECT_NEAR(CVideoWndTestAccess::MessageLayer(*window).FontHeight(), 320 * 2 / 20, 1) << c.video.cx;
    }
}

TEST_F(VideoWndTest, MouseMessagesReachTheParent) {
    std::vector<UINT> seen;
    host->handler = [&](UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) seen.push_back(msg);
        return std::nullopt;
    };
    struct Case {
        UINT message;
        BOOL swallowed;
    } cases[] = {{WM_MOUSEMOVE, FALSE},   {WM_LBUTTONDOWN, FALSE}, {WM_LBUTTONUP, FALSE}, {WM_MBUTTONDOWN, FALSE},
                 {WM_MBUTTONUP, FALSE},   {WM_RBUTTONDOWN, TRUE},  {WM_RBUTTONUP, TRUE},  {WM_LBUTTONDBLCLK, FALSE}};
    for (const Case& c : cases) {
        MSG msg{};
        msg.hwnd = hwnd;
        msg.message = c.message;
        msg.lParam = MAKELPARAM(10, 20);
        seen.clear();
        EXPECT_EQ(window->PreTranslateMessage(&msg), c.swallowed) << c.message;
        const bool forwarded = c.message != WM_LBUTTONDBLCLK;
        EXPECT_EQ(seen.size(), forwarded ? 1u : 0u) << c.message;
    }
}

TEST_F(VideoWndTest, OtherThreadsGoThroughTheOwner) {
    using namespace video_wnd_test;
    // The graph thread attaches through a send that the owner serves while it waits.
    UseFakeGraph();
    std::atomic<bool> done{false};
    CGraphMain* const marker = reinterpret_cast<CGraphMain*>(0x1000);
    std::thread graphThread([&] {
        window->SendAttachGraph(marker);
        done = true;
    });
    EXPECT_TRUE(uitest::PumpUntil([&] { return done.load(); }, 5000));
    graphThread.join();
    EXPECT_EQ(window->GetGraph(), marker);
    window->AttachGraph(nullptr);
    EXPECT_EQ(window->GetGraph(), nullptr);
}

// In a player in use the same fault is reported once with its stack, and the
// player goes on.
TEST_F(VideoWndTest, InUseADirectCallFromAnotherThreadIsReportedOnceAndThePlayerGoesOn) {
    const vek::ThreadFaultMode before = vek::SetThreadFaultMode(vek::ThreadFaultMode::Report);
    const unsigned long faults = vek::ThreadFaultCount();
    testing::internal::CaptureStderr();
    std::thread other([&] {
        window->SetMessageText(L"x");
        window->SetMessageText(L"y");
    });
    other.join();
    const std::string printed = testing::internal::GetCapturedStderr();
    vek::SetThreadFaultMode(before);
    // Each call is counted (with the members it reaches in turn).
    EXPECT_GE(vek::ThreadFaultCount(), faults + 2);
    const std::string head = "CVideoWnd::SetMessageText called outside the window's thread";
    ASSERT_NE(printed.find(head), std::string::npos) << printed;
    EXPECT_EQ(printed.find(head, printed.find(head) + 1), std::string::npos) << printed;
    EXPECT_NE(printed.find("stack of the calling thread"), std::string::npos) << printed;
    window->SetMessageText(L"z");
}

TEST_F(VideoWndTest, DirectCallsFromAnotherThreadAreRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread other([&] { window->SetMessageText(L"x"); });
            other.join();
        },
        "outside the window's thread");
}
