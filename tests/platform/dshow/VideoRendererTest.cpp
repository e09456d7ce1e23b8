// Video Renderer: the picture conversion of each layout, the memory mode's
// current image and frame count, and the window mode's "ActiveMovie Window"
// (IVideoWindow: caption, styles, owner, position, visibility, message
// drain, closing) with the frames drawn into the window's pixels.

#include "tests/platform/dshow/TestFilters.h"
#include "tests/platform/media/MediaTestSupport.h"

#include "platform/dshow/MediaFilters.h"
#include "platform/dshow/MediaTypeBuilder.h"
#include "platform/dshow/VideoRenderer.h"

#if VEK_TEST_WITH_USER
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

namespace {

using namespace dshowtest;
using namespace std::chrono_literals;

std::wstring WideVr(const std::string& s) {
    return vek::text::Utf8ToWide(s);
}

struct Rgb {
    int r, g, b;
};
// The pixel is 0x00RRGGBB as a number, which is blue, green, red, unused in memory. The top byte
// is ignored, so its value does not matter to the tests.
Rgb Unpack(uint32_t p) {
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}
// The limits are wide on purpose: range conversion, rounding and video coding move a pure colour
// by some steps, and red only has to be told from blue.
bool IsRed(Rgb c) {
    return c.r > 200 && c.g < 60 && c.b < 60;
}
bool IsBlue(Rgb c) {
    return c.b > 200 && c.r < 60 && c.g < 60;
}

// A 2x2 picture: white, black / red, blue, in each layout.
struct PictureCase {
    const char* name;
    GUID subtype;
    // Bytes from one line to the next in the first plane; the sizes of the chroma planes follow
    // from it.
    int stride;
    // When set, the first bytes belong to the bottom line of the picture.
    bool bottomUp;
    std::vector<BYTE> bytes;
};

std::vector<PictureCase> PictureCases() {
    // BT.601 studio range: white (235,128,128), black (16,128,128), red (81,90,240), blue (41,240,110).
    // 4:2:0 layouts share one chroma sample per 2x2: those use a grey picture with two lumas.
    std::vector<PictureCase> cases;
    // Pixels are blue, green, red, unused: {0, 0, 255, 0} is red. The bottom row comes first in
    // memory, so a converter that ignored bottomUp would put red in the top left corner and fail.
    cases.push_back({"RGB32 bottom-up", MEDIASUBTYPE_RGB32, 8, true,
                     {0, 0, 255, 0, 255, 0, 0, 0, /* bottom row: red, blue */ 255, 255, 255, 0, 0, 0, 0, 0}});
    // Two pixels take 6 bytes, padded to a stride of 8. The last two zeros of each line are
    // padding; reading on without skipping them would shift the second line's colours.
    cases.push_back({"RGB24", MEDIASUBTYPE_RGB24, 8, false, {255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0}});
    // Bytes go Y, U, Y, V, so two neighbours share U and V. Both pixels of the second row carry
    // red's values (81, 90, 240), which is why the test expects red twice and no blue.
    cases.push_back({"YUY2", MEDIASUBTYPE_YUY2, 4, false, {235, 128, 16, 128, 81, 90, 81, 240}});
    // Four lumas, one V and one U make 6 bytes. Chroma of 128 is neutral, so the picture is grey
    // and its two rows are alike: white, black.
    cases.push_back({"YV12", MEDIASUBTYPE_YV12, 2, false, {235, 16, 235, 16, /* V */ 128, /* U */ 128}});
    cases.push_back({"I420", MEDIASUBTYPE_I420, 2, false, {235, 16, 235, 16, /* U */ 128, /* V */ 128}});
    cases.push_back({"NV12", MEDIASUBTYPE_NV12, 2, false, {235, 16, 235, 16, /* UV */ 128, 128}});
    return cases;
}

TEST(VideoRendererConversion, EveryLayoutToRgb32) {
    for (const PictureCase& c : PictureCases()) {
        SCOPED_TRACE(c.name);
        uint32_t out[4] = {};
        // The output is top-down whatever the order of the source, so out[0] is the top left pixel
        // in each case and the same checks serve them all.
        ASSERT_TRUE(vek::dshow::ConvertToRgb32(c.subtype, c.bytes.data(), c.bytes.size(), 2, 2, c.stride, c.bottomUp, out));
        const Rgb topLeft = Unpack(out[0]), topRight = Unpack(out[1]);
        // Studio white must be stretched to full range: (235 - 16) * 255 / 219 = 255. Copying the
        // luma unchanged would give 235 and fail, just as black left at 16 would fail the sum
        // below 10.
        EXPECT_GT(topLeft.r, 250);
        EXPECT_GT(topLeft.g, 250);
        EXPECT_GT(topLeft.b, 250);
        EXPECT_LT(topRight.r + topRight.g + topRight.b, 10);
        const bool yuv420 = c.subtype == MEDIASUBTYPE_YV12 || c.subtype == MEDIASUBTYPE_I420 || c.subtype == MEDIASUBTYPE_NV12;
        if (yuv420) {
            EXPECT_EQ(out[2], out[0]);
            EXPECT_EQ(out[3], out[1]);
        } else {
            EXPECT_TRUE(IsRed(Unpack(out[2])));
            if (c.subtype == MEDIASUBTYPE_YUY2)
                EXPECT_TRUE(IsRed(Unpack(out[3]))); // the pair shares its colour
            else
                EXPECT_TRUE(IsBlue(Unpack(out[3])));
        }
        // Too little data, too small a stride.
        EXPECT_FALSE(vek::dshow::ConvertToRgb32(c.subtype, c.bytes.data(), c.bytes.size() - 1, 2, 2, c.stride, c.bottomUp, out));
        // Width 4 with the stride of a 2-pixel line: RGB32 would need 16 bytes a line and has 8.
        // The buffer length still fits stride times height, so it is the stride check that has to
        // refuse this.
        EXPECT_FALSE(vek::dshow::ConvertToRgb32(c.subtype, c.bytes.data(), c.bytes.size(), 4, 2, c.stride, c.bottomUp, out));
    }
    uint32_t out[4];
    const BYTE any[16] = {};
    // MJPG is compressed and has no fixed pixel layout, so there is nothing to convert, however
    // large the buffer.
    EXPECT_FALSE(vek::dshow::ConvertToRgb32(MEDIASUBTYPE_MJPG, any, sizeof any, 2, 2, 4, false, out));
}

// An odd width: the last column's chroma lies past a stride as narrow as the
// picture, so only a stride rounded up to even is taken (buffers sized exactly).
TEST(VideoRendererConversion, OddWidthsNeedAnEvenStride) {
    for (const GUID& subtype : {MEDIASUBTYPE_YV12, MEDIASUBTYPE_I420, MEDIASUBTYPE_NV12}) {
        SCOPED_TRACE(GetSubtypeName(&subtype));
        vek::media::PictureFormat format;
        ASSERT_TRUE(vek::dshow::PictureFormatFromSubtype(subtype, format));
        uint32_t out[6] = {};
        for (const int stride : {3, 4}) {
            // The buffer is sized for the stride under test, with no slack, so a converter that
            // read the extra chroma column at stride 3 would run off a line or the buffer.
            const std::vector<BYTE> bytes(vek::media::PictureSize(format, stride, 2), 128);
            // Three columns need (3 + 1) / 2 = 2 chroma samples a line. A stride of 3 leaves room
            // for 3 / 2 = 1, a stride of 4 for 2, hence success only at 4.
            EXPECT_EQ(vek::dshow::ConvertToRgb32(subtype, bytes.data(), bytes.size(), 3, 2, stride, false, out), stride == 4);
        }
    }
}

// Tests of the renderer without a window. The mode has to be chosen before a test calls
// RenderFile, because that is when the graph creates its renderer.
class VideoRendererMemory : public ::testing::Test {
protected:
    void SetUp() override {
        // The clips are made with ffmpeg. A skip in SetUp also keeps the test body from running.
        if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        vek::dshow::SetVideoRendererMemoryMode(true);
    }
};

// Returns the first filter of the class in the graph's order, or an empty pointer if there is
// none, so callers assert on the result before using it.
ComPtr<IBaseFilter> FindByClass(IGraphBuilder* graph, const CLSID& clsid) {
    for (const auto& filter : GraphFilters(graph))
        if (ClassOf(filter.Get()) == clsid) return filter;
    return {};
}

// Runs the graph to the end of the stream. The graph is not stopped afterwards, so the last frame
// and the counters can still be read by the caller.
void PlayWithoutClock(IGraphBuilder* graph) {
    ComPtr<IMediaFilter> mediaFilter;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.ReleaseAndGetAddressOf()));
    // Without a reference clock samples are drawn as soon as they arrive. The clip then plays
    // faster than real time and no frame is dropped for being late, which the exact frame counts
    // rely on. It must happen before Run.
    mediaFilter->SetSyncSource(nullptr);
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
    control->Run();
    // Waits 20 seconds at most. A timeout marks the test as failed but does not end it, as this is
    // an EXPECT in a helper.
    EXPECT_TRUE(WaitForGraphEvent(graph, EC_COMPLETE, 20000));
}

TEST_F(VideoRendererMemory, KeepsTheLastFrameAsTheCurrentImage) {
    // 64x48: red above, blue below; 10 frames.
    const std::string path = mediatest::Sample("redblue");
    ASSERT_FALSE(path.empty());
    ComPtr<IGraphBuilder> graph = NewGraph();
    ASSERT_EQ(graph->RenderFile(WideVr(path).c_str(), nullptr), S_OK);
    ComPtr<IBaseFilter> renderer = FindByClass(graph.Get(), CLSID_VideoRenderer);
    ASSERT_TRUE(renderer);
    ComPtr<IVideoWindow> window;
    // In memory mode there is no window, and the renderer says so by not offering the interface at
    // all, instead of failing its methods.
    EXPECT_EQ(renderer->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(window.ReleaseAndGetAddressOf())),
              E_NOINTERFACE);
    ComPtr<IBasicVideo> basic;
    ASSERT_EQ(graph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(basic.ReleaseAndGetAddressOf())), S_OK);
    LONG width = 0, height = 0;
    // The size comes from the connection's media type, so it is known before a frame has been
    // played.
    EXPECT_EQ(basic->GetVideoSize(&width, &height), S_OK);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    LONG size = 0;
    // A null buffer asks only for the size needed: 40 bytes of header and 64 * 48 * 4 = 12288 of
    // pixels, 12328 together.
    ASSERT_EQ(basic->GetCurrentImage(&size, nullptr), S_OK);
    EXPECT_EQ(size, static_cast<LONG>(sizeof(BITMAPINFOHEADER) + 64 * 48 * 4));
    // A vector of LONG keeps the header and the pixels aligned for the casts below. 12328 / 4 =
    // 3082 elements hold the image; the extra one covers a size that is not a multiple of 4.
    std::vector<LONG> image(static_cast<size_t>(size) / sizeof(LONG) + 1);
    EXPECT_EQ(basic->GetCurrentImage(&size, image.data()), E_UNEXPECTED); // nothing shown yet

    PlayWithoutClock(graph.Get());
    ComPtr<IQualProp> quality;
    ASSERT_EQ(renderer->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(quality.ReleaseAndGetAddressOf())), S_OK);
    int drawn = 0;
    quality->get_FramesDrawn(&drawn);
    // The clip has 10 frames, so each was drawn once and none was skipped.
    EXPECT_EQ(drawn, 10);

    ASSERT_EQ(basic->GetCurrentImage(&size, image.data()), S_OK);
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
    EXPECT_EQ(header->biWidth, 64);
    EXPECT_EQ(header->biHeight, 48); // bottom-up
    EXPECT_EQ(header->biBitCount, 32);
    const auto* pixels = reinterpret_cast<const uint32_t*>(reinterpret_cast<const BYTE*>(image.data()) + sizeof(BITMAPINFOHEADER));
    // A positive height means that row 0 is the bottom line. Row 5 therefore lies in the blue
    // lower half, and row 42 is 5 lines below the top (47 - 42), in the red half.
    EXPECT_TRUE(IsBlue(Unpack(pixels[5 * 64 + 32])));  // near the bottom
    EXPECT_TRUE(IsRed(Unpack(pixels[42 * 64 + 32]))); // near the top
    // The size argument goes in as the capacity of the buffer. One byte short, 12327, must fail as
    // a whole instead of giving a cut image.
    LONG tooSmall = size - 1;
    EXPECT_EQ(basic->GetCurrentImage(&tooSmall, image.data()), E_OUTOFMEMORY);
}

TEST_F(VideoRendererMemory, SourceAndDestinationRectangles) {
    ComPtr<IGraphBuilder> graph = NewGraph();
    ASSERT_EQ(graph->RenderFile(WideVr(mediatest::Sample("redblue")).c_str(), nullptr), S_OK);
    ComPtr<IBasicVideo> basic;
    ASSERT_EQ(graph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(basic.ReleaseAndGetAddressOf())), S_OK);
    EXPECT_EQ(basic->IsUsingDefaultSource(), S_OK);
    // The source rectangle must lie inside the 64x48 picture and must not be empty: 65 is one
    // column too wide, -1 starts outside it, and a width of 0 selects nothing.
    EXPECT_EQ(basic->SetSourcePosition(0, 0, 65, 48), E_INVALIDARG);
    EXPECT_EQ(basic->SetSourcePosition(-1, 0, 10, 10), E_INVALIDARG);
    EXPECT_EQ(basic->SetSourcePosition(0, 0, 0, 10), E_INVALIDARG);
    // Edges past the largest LONG.
    EXPECT_EQ(basic->SetSourcePosition(1, 0, std::numeric_limits<LONG>::max(), 10), E_INVALIDARG);
    // The destination is not bound to the picture's size (320x240 is accepted below), so here the
    // overflow alone is the reason to refuse: 2 + 2147483647 does not fit a LONG and would wrap to
    // a negative edge.
    EXPECT_EQ(basic->SetDestinationPosition(0, 2, 10, std::numeric_limits<LONG>::max()), E_INVALIDARG);
    // Fits: 8 + 32 = 40 of 64 columns and 4 + 24 = 28 of 48 lines. From here on the default no
    // longer applies, which IsUsingDefaultSource reports with S_FALSE, a success code.
    ASSERT_EQ(basic->SetSourcePosition(8, 4, 32, 24), S_OK);
    EXPECT_EQ(basic->IsUsingDefaultSource(), S_FALSE);
    LONG l, t, w, h;
    ASSERT_EQ(basic->GetSourcePosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ(l, 8);
    EXPECT_EQ(t, 4);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
    // Changes the width alone. The left edge stays at 8, and 8 + 40 = 48 is still inside the 64
    // columns.
    ASSERT_EQ(basic->put_SourceWidth(40), S_OK);
    basic->get_SourceWidth(&w);
    EXPECT_EQ(w, 40);
    ASSERT_EQ(basic->SetDefaultSourcePosition(), S_OK);
    EXPECT_EQ(basic->IsUsingDefaultSource(), S_OK);

    EXPECT_EQ(basic->SetDestinationPosition(0, 0, 0, 10), E_INVALIDARG);
    ASSERT_EQ(basic->SetDestinationPosition(10, 20, 320, 240), S_OK);
    EXPECT_EQ(basic->IsUsingDefaultDestination(), S_FALSE);
    basic->GetDestinationPosition(&l, &t, &w, &h);
    EXPECT_EQ(l, 10);
    EXPECT_EQ(h, 240);
    ASSERT_EQ(basic->SetDefaultDestinationPosition(), S_OK);
    EXPECT_EQ(basic->IsUsingDefaultDestination(), S_OK);
    REFTIME frame = 0;
    // REFTIME counts seconds as a double, not units of 100 ns, so 25 frames a second give 0.04.
    basic->get_AvgTimePerFrame(&frame);
    EXPECT_NEAR(frame, 0.04, 0.0001);
}

// A stream whose picture grows mid-way (a transport stream of 64x48 red, then
// 96x64 blue): the decoder hands the renderer the new size with the sample,
// and the renderer shows every frame at its own size.
TEST_F(VideoRendererMemory, FollowsASizeChangeMidStream) {
    // A key frame at least every 5 frames and no B-frames, so frames leave the decoder in the
    // order they are stored, also across the join of the two clips.
    const std::vector<std::string> x264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "5", "-bf", "0"};
    auto part = [&](const char* name, const char* source, std::vector<std::string> extra) {
        std::vector<std::string> args = {"-f", "lavfi", "-i", source};
        // Options placed after the input apply to the output file, so the codec settings and the
        // extra ones have to follow the "-i" pair.
        args.insert(args.end(), x264.begin(), x264.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return mediatest::MakeMedia(name, args);
    };
    const std::string first = part("size1.ts", "color=c=red:size=64x48:rate=25:duration=1", {});
    // The offset of 1 second starts the blue part where the red one, 1 second long, ends. Without
    // it the joined stream's timestamps would jump back to the beginning.
    const std::string second =
        part("size2.ts", "color=c=blue:size=96x64:rate=25:duration=1", {"-output_ts_offset", "1"});
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // The concat protocol joins the two files byte by byte, and copying without re-encoding keeps
    // both picture sizes; an encoder would bring them to a single one.
    const std::string path = mediatest::MakeMedia("sizes.ts", {"-i", "concat:" + first + "|" + second, "-c", "copy"});
    ASSERT_FALSE(path.empty());

    ComPtr<IGraphBuilder> graph = NewGraph();
    ASSERT_EQ(graph->RenderFile(WideVr(path).c_str(), nullptr), S_OK);
    ComPtr<IBaseFilter> renderer = FindByClass(graph.Get(), CLSID_VideoRenderer);
    ASSERT_TRUE(renderer);
    ComPtr<IBasicVideo> basic;
    ASSERT_EQ(graph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(basic.ReleaseAndGetAddressOf())), S_OK);
    LONG width = 0, height = 0;
    ASSERT_EQ(basic->GetVideoSize(&width, &height), S_OK);
    // Before playback the connection still has the type of the first part.
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);

    PlayWithoutClock(graph.Get());
    ComPtr<IQualProp> quality;
    ASSERT_EQ(renderer->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(quality.ReleaseAndGetAddressOf())), S_OK);
    int drawn = 0, dropped = 0;
    quality->get_FramesDrawn(&drawn);
    quality->get_FramesDroppedInRenderer(&dropped);
    // Two parts of 1 second at 25 frames a second make 50; one frame more or less is tolerated.
    EXPECT_NEAR(drawn, 50, 1);
    EXPECT_EQ(dropped, 0);
    ASSERT_EQ(basic->GetVideoSize(&width, &height), S_OK);
    EXPECT_EQ(width, 96);
    EXPECT_EQ(height, 64);
    LONG size = 0;
    ASSERT_EQ(basic->GetCurrentImage(&size, nullptr), S_OK);
    std::vector<LONG> image(static_cast<size_t>(size) / sizeof(LONG) + 1);
    ASSERT_EQ(basic->GetCurrentImage(&size, image.data()), S_OK);
    const auto* pixels = reinterpret_cast<const uint32_t*>(reinterpret_cast<const BYTE*>(image.data()) + sizeof(BITMAPINFOHEADER));
    // Column 90 exists only in the wide picture. The index 32 * 96 + 90 = 3162 even lies past the
    // 64 * 48 = 3072 pixels of the first size, so the image must really have grown.
    EXPECT_TRUE(IsBlue(Unpack(pixels[32 * 96 + 90])));
    // The renderer's pin now has the new type.
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(FindPin(renderer.Get(), PINDIR_INPUT)->ConnectionMediaType(&type), S_OK);
    // The header points into the format block of type, so type may be freed only after the last
    // use of bmi.
    const BITMAPINFOHEADER* bmi = vek::dshow::BitmapHeaderOf(type);
    ASSERT_TRUE(bmi);
    EXPECT_EQ(bmi->biWidth, 96);
    FreeMediaType(type);
}

#if VEK_TEST_WITH_USER

// Leaves each message to the default handling. The drain test does not look here for its input: it
// takes the posted messages off the queue itself.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The caller owns the window and has to destroy it. The window class is registered on the first
// call only, because registering the same name again would fail.
HWND MakeTestWindow(bool visible) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = L"VekDshowTestWindow";
        RegisterClassW(&wc);
        registered = true;
    }
    return CreateWindowExW(0, L"VekDshowTestWindow", L"Owner", WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), 0, 0,
                           640, 480, nullptr, nullptr, nullptr, nullptr);
}

// Renders the clip with a real window and leaves the graph stopped, so each test decides for
// itself whether to show the window or to play.
class VideoRendererWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        // The backend and the mode are set before RenderFile, as the renderer and its window come
        // into being during that call.
        vek::user::SelectBackend(vek::user::Backend::Headless);
        vek::dshow::SetVideoRendererMemoryMode(false);
        graph = NewGraph();
        ASSERT_EQ(graph->RenderFile(WideVr(mediatest::Sample("redblue")).c_str(), nullptr), S_OK);
        renderer = FindByClass(graph.Get(), CLSID_VideoRenderer);
        ASSERT_TRUE(renderer);
        ASSERT_EQ(graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(window.ReleaseAndGetAddressOf())), S_OK);
        // The window exists as soon as the graph is built, though still hidden. It is found by its
        // class and its default caption, so this has to come before a test changes the caption.
        hwnd = FindWindowW(L"VideoRenderer", L"ActiveMovie Window");
        ASSERT_TRUE(hwnd);
    }
    void TearDown() override {
        // Global state, so it is put back for the tests that follow. This stands outside the check
        // of graph, since TearDown also runs after a skip, when there is no graph.
        vek::dshow::SetVideoRendererMemoryMode(true);
        if (graph) {
            ComPtr<IMediaControl> control;
            graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
            control->Stop();
        }
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> renderer;
    ComPtr<IVideoWindow> window;
    // The renderer's window, not owned by the fixture: tests may look at it and send it messages
    // but do not destroy it.
    HWND hwnd = nullptr;
};

TEST_F(VideoRendererWindow, CaptionStylesAndPosition) {
    BSTR caption = nullptr;
    ASSERT_EQ(window->get_Caption(&caption), S_OK);
    EXPECT_EQ(std::wstring(caption), L"ActiveMovie Window");
    // The caption comes back as a string allocated for the caller, who has to free it.
    SysFreeString(caption);
    ASSERT_EQ(window->put_Caption(const_cast<BSTR>(L"Film")), S_OK);
    wchar_t text[32] = {};
    GetWindowTextW(hwnd, text, 32);
    EXPECT_EQ(std::wstring(text), L"Film");

    LONG style = 0;
    ASSERT_EQ(window->get_WindowStyle(&style), S_OK);
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, static_cast<LONG>(WS_OVERLAPPEDWINDOW));
    // A style with a disabled or scroll bar bit is refused as a whole; the valid bits passed with
    // it are not applied either.
    EXPECT_EQ(window->put_WindowStyle(WS_CHILD | WS_DISABLED), E_INVALIDARG);
    EXPECT_EQ(window->put_WindowStyle(WS_OVERLAPPED | WS_VSCROLL), E_INVALIDARG);
    ASSERT_EQ(window->put_WindowStyle(WS_POPUP | WS_CLIPSIBLINGS), S_OK);
    window->get_WindowStyle(&style);
    // Visibility has its own property, so that bit is masked out and only the styles just set are
    // compared.
    EXPECT_EQ(style & ~static_cast<LONG>(WS_VISIBLE), static_cast<LONG>(WS_POPUP | WS_CLIPSIBLINGS));

    ASSERT_EQ(window->SetWindowPosition(30, 40, 320, 240), S_OK);
    LONG l = 0, t = 0, w = 0, h = 0;
    ASSERT_EQ(window->GetWindowPosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ(l, 30);
    EXPECT_EQ(t, 40);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    // A single property moves one edge only: the width becomes 400 while the left edge stays at
    // 30.
    ASSERT_EQ(window->put_Width(400), S_OK);
    window->get_Width(&w);
    window->get_Left(&l);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(l, 30);

    // Starts with the opposite value, so that OAFALSE afterwards proves the call wrote its result.
    LONG visible = OATRUE;
    ASSERT_EQ(window->get_Visible(&visible), S_OK);
    EXPECT_EQ(visible, OAFALSE);
    // Only the two automation values are valid, OATRUE (-1) and OAFALSE (0). Another non-zero
    // number is not taken as true.
    EXPECT_EQ(window->put_Visible(5), E_INVALIDARG);
    ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    ASSERT_EQ(window->put_Visible(OAFALSE), S_OK);
    EXPECT_FALSE(IsWindowVisible(hwnd));
}

TEST_F(VideoRendererWindow, TheOwnerMakesItAChildWindow) {
    HWND owner = MakeTestWindow(true);
    ASSERT_TRUE(owner);
    // Window handles travel through this interface as integers of type OAHWND, hence the casts in
    // both directions.
    ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
    EXPECT_EQ(GetParent(hwnd), owner);
    EXPECT_TRUE(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD);
    OAHWND got = 0;
    window->get_Owner(&got);
    EXPECT_EQ(reinterpret_cast<HWND>(got), owner);
    // Positions are then in the owner's client coordinates.
    ASSERT_EQ(window->SetWindowPosition(10, 20, 200, 100), S_OK);
    LONG l = 0, t = 0, w = 0, h = 0;
    window->GetWindowPosition(&l, &t, &w, &h);
    EXPECT_EQ(l, 10);
    EXPECT_EQ(t, 20);
    // An owner of 0 undoes the change: the window is top-level again and loses the child style.
    ASSERT_EQ(window->put_Owner(0), S_OK);
    EXPECT_EQ(GetParent(hwnd), nullptr);
    EXPECT_FALSE(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD);
    // A value that is no window handle must be refused instead of being handed on as a parent.
    EXPECT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(reinterpret_cast<HWND>(0x7FFFFFF0))), E_INVALIDARG);
    // Destroyed only after the owner was taken away above; destroying a parent destroys its child
    // windows too, and the renderer's window would go with it.
    DestroyWindow(owner);
}

TEST_F(VideoRendererWindow, InputGoesToTheMessageDrain) {
    HWND drain = MakeTestWindow(false);
    ASSERT_EQ(window->put_MessageDrain(reinterpret_cast<OAHWND>(drain)), S_OK);
    // The window needs a known place on the screen and must be visible, or the click below would
    // not land on it.
    ASSERT_EQ(window->SetWindowPosition(100, 100, 200, 150), S_OK);
    ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
    RECT client{};
    GetClientRect(hwnd, &client);
    // The middle of the client area, so that the click misses the frame and the title bar.
    // SendMouseButton is given screen coordinates, hence the conversion.
    POINT inside{client.right / 2, client.bottom / 2};
    ClientToScreen(hwnd, &inside);
    vek::user::SendMouseButton(inside, 1, true);
    vek::user::SendMouseButton(inside, 1, false);
    bool down = false;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    // The forwarded message may arrive late, so the queue is polled for up to 3 seconds. The
    // filter on drain makes sure that only messages addressed to that window count.
    while (!down && std::chrono::steady_clock::now() < deadline) {
        MSG msg;
        while (PeekMessageW(&msg, drain, 0, 0, PM_REMOVE))
            if (msg.message == WM_LBUTTONDOWN) down = true;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(down);
    DestroyWindow(drain);
}

#if VEK_TEST_WITH_GDI
TEST_F(VideoRendererWindow, FramesAreDrawnIntoTheWindow) {
    ASSERT_EQ(window->SetWindowPosition(0, 0, 300, 260), S_OK);
    PlayWithoutClock(graph.Get());
    // AutoShow: the window came up when the graph started.
    EXPECT_TRUE(IsWindowVisible(hwnd));
    RECT client{};
    GetClientRect(hwnd, &client);
    // Guards the pixel checks below: an empty client area has no middle to look at.
    ASSERT_GT(client.right, 10);
    bool drawn = false;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!drawn && std::chrono::steady_clock::now() < deadline) {
        auto surface = vek::user::GetWindowSurface(hwnd);
        // The surface can be missing or still have an older size for a moment. Its pixels are read
        // only once it matches the client area, so the indexes below stay in range.
        if (surface && surface->width == client.right && surface->height == client.bottom) {
            const int x = surface->width / 2;
            // A quarter of the way down lies in the red upper half and three quarters in the blue
            // lower half, both well away from the border between them, where scaling may blend the
            // colours.
            const Rgb top = Unpack(surface->pixels[static_cast<size_t>(surface->height / 4) * surface->width + x]);
            const Rgb bottom = Unpack(surface->pixels[static_cast<size_t>(surface->height * 3 / 4) * surface->width + x]);
            // Both colours have to be right in the same pass, which also shows that the picture is
            // not upside down.
            drawn = IsRed(top) && IsBlue(bottom);
        }
        if (!drawn) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(drawn);
}
#endif

TEST_F(VideoRendererWindow, ClosingTheWindowAbortsPlayback) {
    ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    // The graph was never run here: closing the window must report the abort in the stopped state
    // too.
    EXPECT_TRUE(WaitForGraphEvent(graph.Get(), EC_USERABORT, 3000));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    // Closing only hides the window. It has to stay alive, as the renderer is still connected and
    // may be asked to show it again.
    EXPECT_TRUE(IsWindow(hwnd));
}

// No clip is rendered, so this test needs neither ffmpeg nor the fixture and sets the backend and
// the mode itself.
TEST(VideoRendererUnconnected, WindowCallsWantAConnection) {
    vek::user::SelectBackend(vek::user::Backend::Headless);
    vek::dshow::SetVideoRendererMemoryMode(false);
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(renderer.ReleaseAndGetAddressOf())),
              S_OK);
    // The mode counts when the renderer is created, so it can be put back at once; this renderer
    // still offers IVideoWindow below. Doing it here also restores it if a later ASSERT ends the
    // test.
    vek::dshow::SetVideoRendererMemoryMode(true);
    ComPtr<IVideoWindow> window;
    ASSERT_EQ(renderer->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(window.ReleaseAndGetAddressOf())), S_OK);
    BSTR caption = nullptr;
    // The interface is there without a connection, but its calls fail with a code of their own, so
    // a caller can tell "not yet connected" from "no window at all" in memory mode.
    EXPECT_EQ(window->get_Caption(&caption), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(window->put_Visible(OATRUE), VFW_E_NOT_CONNECTED);
    ComPtr<IBasicVideo> basic;
    ASSERT_EQ(renderer->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(basic.ReleaseAndGetAddressOf())), S_OK);
    LONG w = 0, h = 0;
    // The picture size comes from the connection's media type, so there is none to report yet.
    EXPECT_EQ(basic->GetVideoSize(&w, &h), VFW_E_NOT_CONNECTED);
}

#endif

} // namespace
