// The VMR-9 allocator-presenter and the third Direct3D 9 presenter on the
// software device, driven by the stock VMR-9: directly through its surface
// allocator and image presenter, and by a graph playing a clip made by the
// ffmpeg tool through the layer's splitter and decoder. Frames, bars, the
// 2-pixel crop, both layers placed in the picture, device loss and setters
// called while frames are shown.

#include "YrfTestSupport.h"

#include "filters/yrf/VMR9AllocatorPresenter.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/Streams.h"
#include "platform/user/QtBackend.h"

#include <QImage>
#include <QWidget>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <memory>
#include <thread>

namespace vmr9_presenter_test {

using yrftest::ComPtr;
constexpr DWORD_PTR kUserId = 0xAB028A;
constexpr int64_t kSecond = 10000000;

// The presenter with its stock renderer, fed as the renderer feeds it.
struct Rig {
    ComPtr<IVMRAllocatorPresenter> presenter;
    ComPtr<IBaseFilter> renderer;
    ComPtr<IVMRSurfaceAllocator9> surfaces;
    ComPtr<IVMRImagePresenter9> images;

    HRESULT Make(HWND window, bool third = false) {
        IVMRAllocatorPresenter* p = nullptr;
        HRESULT hr = third ? MakeYtrPresenter(&p, window) : MakeVmr9Presenter(&p, window);
        presenter.Attach(p);
        if (FAILED(hr)) return hr;
        hr = presenter->createRenderer(&renderer);
        if (FAILED(hr)) return hr;
        presenter->QueryInterface(IID_IVMRSurfaceAllocator9, reinterpret_cast<void**>(&surfaces));
        presenter->QueryInterface(IID_IVMRImagePresenter9, reinterpret_cast<void**>(&images));
        return S_OK;
    }
    CVMR9AllocatorPresenter* Object() const { return static_cast<CVMR9AllocatorPresenter*>(presenter.Get()); }
    HRESULT Init(int width, int height, DWORD count = 1, int signedHeight = 0) {
        VMR9AllocationInfo info{};
        info.dwFlags = VMR9AllocFlag_OffscreenSurface;
        info.dwWidth = static_cast<DWORD>(width);
        info.dwHeight = static_cast<DWORD>(signedHeight ? signedHeight : height);
        info.Format = D3DFMT_X8R8G8B8;
        info.Pool = D3DPOOL_DEFAULT;
        info.MinBuffers = 1;
        info.szAspectRatio = SIZE{width, height};
        info.szNativeSize = SIZE{width, height};
        return surfaces->InitializeDevice(kUserId, &info, &count);
    }
    // A frame whose pixel (x, y) is pattern(x, y), presented with its start time.
    HRESULT Frame(const std::function<uint32_t(int, int)>& pattern, LONGLONG start) {
        ComPtr<IDirect3DSurface9> surface;
        HRESULT hr = surfaces->GetSurface(kUserId, 0, 0, &surface);
        if (FAILED(hr)) return hr;
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        D3DLOCKED_RECT lr{};
        hr = surface->LockRect(&lr, nullptr, 0);
        if (FAILED(hr)) return hr;
        for (UINT y = 0; y < desc.Height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + static_cast<size_t>(y) * lr.Pitch);
            for (UINT x = 0; x < desc.Width; ++x) row[x] = pattern(static_cast<int>(x), static_cast<int>(y));
        }
        surface->UnlockRect();
        VMR9PresentationInfo info{};
        info.dwFlags = VMR9Sample_TimeValid;
        info.lpSurf = surface;
        info.rtStart = start;
        info.rtEnd = start + 400000;
        return images->PresentImage(kUserId, &info);
    }
};

uint32_t Coordinates(int x, int y) {
    return 0xFF000000u | (static_cast<uint32_t>(x & 255) << 16) | (static_cast<uint32_t>(y & 255) << 8) |
           static_cast<uint32_t>(((x >> 8) << 4) | (y >> 8));
}

uint32_t Grey(int, int) {
    return 0xFF404040u;
}

class Vmr9Presenter : public ::testing::Test {
protected:
    void SetUp() override {
        yrftest::EnsureApp();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
    }
    void TearDown() override {
        vek::user::SetHeadlessMonitors({});
        vek::d3d9::SetCapsOverride(nullptr);
    }
    static bool ShowsSubtitle(CVMR9AllocatorPresenter* p, int64_t time) {
        CVMRSubTextureQueue* q = p->SubQueue();
        CAutoLock lock(q);
        CVMRTexture* t = nullptr;
        return q->GetTexture(time, &t);
    }
    static bool ShowsMessage(CVMR9AllocatorPresenter* p) {
        CVMRMsgTextureQueue* q = p->MsgQueue();
        CAutoLock lock(q);
        CVMRTexture* t = nullptr;
        return q->GetTexture(0, &t);
    }
};

TEST_F(Vmr9Presenter, ConstructionAndTheLargestDisplay) {
    // Not a window: E_INVALIDARG, and the object comes back for the caller to release.
    HWND gone = nullptr;
    {
        yrftest::Window w(100, 100);
        gone = w.hwnd();
    }
    IVMRAllocatorPresenter* p = nullptr;
    EXPECT_EQ(MakeVmr9Presenter(&p, gone), E_INVALIDARG);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Release(), 0u);
    EXPECT_EQ(MakeVmr9Presenter(nullptr, gone), E_POINTER);

    // Two monitors: the back buffer and the layer textures take the larger width and height.
    vek::user::SetHeadlessMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true},
                                    {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, false}});
    yrftest::Window window(640, 360);
    Rig rig;
    ASSERT_EQ(rig.Make(window.hwnd()), S_OK);
    EXPECT_EQ(rig.Object()->MaxDisplayWidth(), 1920u);
    EXPECT_EQ(rig.Object()->MaxDisplayHeight(), 1080u);
    EXPECT_EQ(rig.Object()->SubAllocator()->MaxWidth(), 1920);
    EXPECT_EQ(rig.Object()->StretchFilter(), D3DTEXF_LINEAR);
    // Before the first frame the host paints the window itself.
    EXPECT_EQ(rig.presenter->present(TRUE), S_FALSE);
    EXPECT_EQ(rig.surfaces->AdviseNotify(nullptr), E_POINTER);

    // Without linear StretchRect filtering the frames are stretched with none.
    vek::d3d9::SetCapsOverride([](D3DCAPS9& caps) { caps.StretchRectFilterCaps &= ~D3DPTFILTERCAPS_MINFLINEAR; });
    Rig plain;
    ASSERT_EQ(plain.Make(window.hwnd()), S_OK);
    EXPECT_EQ(plain.Object()->StretchFilter(), D3DTEXF_NONE);
}

TEST_F(Vmr9Presenter, SurfacesForTheRenderer) {
    yrftest::Window window(320, 240);
    Rig rig;
    ASSERT_EQ(rig.Make(window.hwnd()), S_OK);
    DWORD count = 1;
    EXPECT_EQ(rig.surfaces->InitializeDevice(kUserId, nullptr, &count), E_POINTER);
    // A buffer count of 0, or beyond reason, is refused.
    EXPECT_EQ(rig.Init(64, 48, 0), E_INVALIDARG);
    EXPECT_EQ(rig.Init(64, 48, 100000), E_INVALIDARG);
    // The renderer's helper makes no surfaces of a negative height; its failure is returned.
    EXPECT_EQ(rig.Init(64, 48, 2, -48), D3DERR_INVALIDCALL);
    ASSERT_EQ(rig.Init(64, 48, 2), S_OK);
    LONG w = 0, h = 0, ax = 0, ay = 0;
    auto* windowless = static_cast<IVMRWindowlessControl9*>(rig.Object());
    EXPECT_EQ(windowless->GetNativeVideoSize(&w, &h, &ax, &ay), S_OK);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(windowless->GetMinIdealVideoSize(&w, &h), E_NOTIMPL);

    ComPtr<IDirect3DSurface9> s;
    EXPECT_EQ(rig.surfaces->GetSurface(kUserId, 1, 0, &s), S_OK);
    EXPECT_EQ(rig.surfaces->GetSurface(kUserId, 2, 0, &s), E_FAIL);
    EXPECT_EQ(rig.surfaces->GetSurface(kUserId, 0, 0, nullptr), E_POINTER);
    // After TerminateDevice there is no surface to hand out.
    EXPECT_EQ(rig.surfaces->TerminateDevice(kUserId), S_OK);
    IDirect3DSurface9* none = nullptr;
    EXPECT_EQ(rig.surfaces->GetSurface(kUserId, 0, 0, &none), E_FAIL);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(rig.images->StartPresenting(kUserId), S_OK);
    VMR9PresentationInfo empty{};
    EXPECT_EQ(rig.images->PresentImage(kUserId, &empty), E_POINTER);
}

// The next file's surfaces in a window made larger meanwhile: its first
// frame shows in black bars, nothing of the last file's picture around it.
TEST_F(Vmr9Presenter, NextFileInALargerWindowShowsNothingOfTheLast) {
    yrftest::Window window(480, 320);
    Rig rig;
    ASSERT_EQ(rig.Make(window.hwnd()), S_OK);
    ASSERT_EQ(rig.Init(400, 300), S_OK);
    ASSERT_EQ(rig.presenter->setVideoPosition(RECT{0, 0, 400, 300}, RECT{0, 0, 400, 300}), S_OK);
    ASSERT_EQ(rig.Frame(Grey, kSecond), S_OK);
    ASSERT_EQ(window.Pixel(200, 150) & 0xFFFFFFu, 0x404040u);

    ASSERT_EQ(rig.Init(66, 50), S_OK);
    ASSERT_EQ(rig.presenter->setVideoPosition(RECT{0, 0, 480, 320}, RECT{100, 100, 164, 148}), S_OK);
    ASSERT_EQ(rig.Frame(Coordinates, 2 * kSecond), S_OK);
    for (int y = 0; y < 320; y += 2)
        for (int x = 0; x < 480; x += 2) {
            const uint32_t expected = x >= 100 && x < 164 && y >= 100 && y < 148
                                          ? Coordinates(x - 100 + 2, y - 100 + 2) & 0xFFFFFFu
                                          : 0u;
            ASSERT_EQ(window.Pixel(x, y) & 0xFFFFFFu, expected) << x << "," << y;
        }
}

TEST_F(Vmr9Presenter, ClippingAndCropOfTheSource) {
    struct Case {
        RECT s, v;
        LONG bw, bh;
        RECT expectS, expectV;
    } cases[] = {
        // A 1920 x 1080 frame letterboxed in 1920 x 1080: the source loses 2 pixels on the top and left.
        {{0, 0, 1920, 1080}, {0, 140, 1920, 940}, 1920, 1080, {2, 2, 1920, 1080}, {0, 140, 1920, 940}},
        // Past the right and bottom of a 1680 x 1050 buffer: the source is cut in proportion.
        {{0, 0, 960, 540}, {0, 0, 2000, 1200}, 1680, 1050, {2, 2, 806, 472}, {0, 0, 1680, 1050}},
        // Left of and above the buffer.
        {{0, 0, 400, 300}, {-200, -150, 600, 450}, 1680, 1050, {102, 76, 400, 300}, {0, 0, 600, 450}},
        // Wholly outside: both empty.
        {{0, 0, 400, 300}, {1700, 0, 1800, 100}, 1680, 1050, {2, 2, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        RECT s = c.s, v = c.v;
        CVMR9AllocatorPresenter::ClipToBackBuffer(s, v, c.bw, c.bh);
        CVMR9AllocatorPresenter::AlignSource(s);
        EXPECT_TRUE(EqualRect(&s, &c.expectS)) << &c - cases << ": " << s.left << "," << s.top << "," << s.right
                                                << "," << s.bottom;
        EXPECT_TRUE(EqualRect(&v, &c.expectV)) << &c - cases;
    }
}

// Frames in the window: 1:1 after the 2-pixel crop, black bars outside the video rectangle.
TEST_F(Vmr9Presenter, FramesWithBarsAndCrop) {
    yrftest::Window window(400, 300);
    Rig rig;
    ASSERT_EQ(rig.Make(window.hwnd()), S_OK);
    ASSERT_EQ(rig.Init(322, 242), S_OK);
    ASSERT_EQ(rig.presenter->setVideoPosition(RECT{0, 0, 400, 300}, RECT{40, 30, 360, 270}), S_OK);
    ASSERT_EQ(rig.Frame(Coordinates, 5 * kSecond), S_OK);
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 320; x += 5)
            ASSERT_EQ(window.Pixel(40 + x, 30 + y) & 0xFFFFFFu, Coordinates(x + 2, y + 2) & 0xFFFFFFu) << x << "," << y;
    for (POINT bar : {POINT{5, 5}, POINT{39, 150}, POINT{360, 150}, POINT{200, 29}, POINT{200, 270}, POINT{399, 299}})
        EXPECT_EQ(window.Pixel(bar.x, bar.y) & 0xFFFFFFu, 0u) << bar.x << "," << bar.y;
    LONGLONG time = 0;
    EXPECT_EQ(rig.presenter->getPresentationTime(&time), S_OK);
    EXPECT_EQ(time, 5 * kSecond);

    RECT source{}, destination{};
    auto* windowless = static_cast<IVMRWindowlessControl9*>(rig.Object());
    EXPECT_EQ(windowless->GetVideoPosition(&source, &destination), S_OK);
    EXPECT_EQ(source.right, 322);
    EXPECT_EQ(destination.right, 320);
    DWORD mode = 0;
    windowless->GetAspectRatioMode(&mode);
    EXPECT_EQ(mode, 1u); // the video rectangle does not start at 0, 0

    // The third presenter shows the same and keeps no frame time.
    Rig third;
    yrftest::Window other(400, 300);
    ASSERT_EQ(third.Make(other.hwnd(), true), S_OK);
    ASSERT_EQ(third.Init(322, 242), S_OK);
    ASSERT_EQ(third.presenter->setVideoPosition(RECT{0, 0, 400, 300}, RECT{40, 30, 360, 270}), S_OK);
    ASSERT_EQ(third.Frame(Coordinates, 5 * kSecond), S_OK);
    EXPECT_EQ(other.Pixel(100, 100), window.Pixel(100, 100));
    EXPECT_EQ(third.presenter->getPresentationTime(&time), S_OK);
    EXPECT_EQ(time, 0);
}

// Both layers composed on a frame: a SubRip cue through the subtitle module
// (premultiplied, alpha is opacity) and a message (alpha is transparency).
TEST_F(Vmr9Presenter, LayersOnTheFrame) {
    yrftest::SubtitleModule module;
    ASSERT_TRUE(module.create);
    ISubtitle* sub = module.Load(yrftest::WriteSrt("layers.srt", "1\n00:00:01,000 --> 00:00:04,000\nThe quick brown fox\n\n"));
    ASSERT_NE(sub, nullptr);
    yrftest::Window window(640, 360);
    Rig rig;
    ASSERT_EQ(rig.Make(window.hwnd()), S_OK);
    ASSERT_EQ(rig.Init(640, 360), S_OK);
    ASSERT_EQ(rig.presenter->setVideoPosition(RECT{0, 0, 640, 360}, RECT{0, 0, 640, 360}), S_OK);
    ASSERT_EQ(rig.presenter->setSubtitle(sub), S_OK);
    ASSERT_EQ(rig.presenter->setMsgText(L"Play"), S_OK);
    rig.presenter->updateSubtitleTime(2 * kSecond);
    ASSERT_EQ(rig.Frame(Grey, 2 * kSecond), S_OK); // the first frame tells the layers the video size
    ASSERT_TRUE(yrftest::WaitFor([&] { return ShowsSubtitle(rig.Object(), 2 * kSecond) && ShowsMessage(rig.Object()); }));
    ASSERT_EQ(rig.Frame(Grey, 2 * kSecond + 400000), S_OK);

    int subtitleInk = 0, subtitleDark = 0, messageInk = 0, changedElsewhere = 0;
    int top = 360;
    for (int y = 0; y < 360; ++y) {
        for (int x = 0; x < 640; ++x) {
            const uint32_t p = window.Pixel(x, y) & 0xFFFFFFu;
            const bool bright = yrftest::Red(p) > 200 && yrftest::Green(p) > 200;
            const bool dark = yrftest::Red(p) < 0x30;
            if (y > 250 && (bright || dark)) {
                subtitleInk += bright;
                subtitleDark += dark;
                if (bright) top = std::min(top, y);
            } else if (y < 80 && x < 320 && bright) {
                ++messageInk;
            } else if (y > 100 && y < 250 && p != 0x404040u) {
                ++changedElsewhere;
            }
        }
    }
    EXPECT_GT(subtitleInk, 200);  // white text
    EXPECT_GT(subtitleDark, 200); // its outline and shadow
    EXPECT_GT(messageInk, 100);
    EXPECT_EQ(changedElsewhere, 0); // transparent parts leave the frame as it was
    EXPECT_GT(top, 270);            // near the bottom (position 90 %)

    // Off: neither layer is drawn.
    rig.presenter->setSubActive(FALSE);
    rig.presenter->setMsgActive(FALSE);
    ASSERT_EQ(rig.presenter->present(TRUE), S_OK);
    for (int y = 0; y < 360; y += 3)
        for (int x = 0; x < 640; x += 3) ASSERT_EQ(window.Pixel(x, y) & 0xFFFFFFu, 0x404040u) << x << "," << y;
    rig.presenter->setSubtitle(nullptr);
    module.destroy(sub);
}

// The placement read from the picture: a subtitle picture of 80 rows in a
// 1280 x 720 window sits with its top at 608 (position 90) or 640 (position 100).
TEST_F(Vmr9Presenter, PlacementReadFromThePicture) {
    yrftest::ScriptedSubtitle sub;
    yrftest::Window window(1280, 720);
    Rig rig;
    ASSERT_EQ(rig.Make(window.hwnd()), S_OK);
    ASSERT_EQ(rig.Init(1280, 720), S_OK);
    ASSERT_EQ(rig.presenter->setVideoPosition(RECT{0, 0, 1280, 720}, RECT{0, 0, 1280, 720}), S_OK);
    rig.presenter->setSubtitle(&sub);
    rig.presenter->updateSubtitleTime(kSecond);
    ASSERT_EQ(rig.Frame(Grey, kSecond), S_OK);

    struct Case {
        int posY;
        BOOL on3d, sideBySide;
        int top;
        std::vector<int> lefts;
    } cases[] = {{90, FALSE, TRUE, 608, {540}},
                 {100, FALSE, TRUE, 640, {540}},
                 {90, TRUE, TRUE, 608, {270, 910}},
                 {90, TRUE, FALSE, 304, {540}}};
    for (const Case& c : cases) {
        rig.presenter->setSubPosY(c.posY);
        rig.presenter->set3DSubtitleMode(c.on3d, c.sideBySide);
        sub.Push({RenderNewPicture, 200, -80, 32, false, 0, 100 * kSecond});
        rig.presenter->setSubtitleTime(kSecond);
        ASSERT_TRUE(yrftest::WaitFor([&] { return ShowsSubtitle(rig.Object(), kSecond); }));
        ASSERT_EQ(rig.presenter->present(TRUE), S_OK);
        // The scripted picture's pixels are bytes 10 + row: find the rows and columns it covers.
        int top = -1, bottom = -1;
        std::vector<int> lefts;
        for (int y = 0; y < 720; ++y)
            if (window.Pixel(c.lefts[0] + 10, y) != window.Pixel(5, 5)) {
                if (top < 0) top = y;
                bottom = y;
            }
        for (int x = 1; x < 1280; ++x)
            if (window.Pixel(x, c.top + 10) != window.Pixel(5, 5) && window.Pixel(x - 1, c.top + 10) == window.Pixel(5, 5))
                lefts.push_back(x);
        EXPECT_EQ(top, c.top) << c.posY << " 3d " << c.on3d;
        if (c.on3d && !c.sideBySide) {
            // Top and bottom: half height, once in each half of the window.
            EXPECT_EQ(bottom, 360 + c.top + 39) << c.posY;
        } else {
            EXPECT_EQ(bottom, c.top + 79) << c.posY;
        }
        EXPECT_EQ(lefts, c.lefts) << c.posY << " 3d " << c.on3d;
    }
    rig.presenter->setSubtitle(nullptr);
}

// A clip made by the ffmpeg tool, rendered by a graph through the layer's
// splitter and decoder into the renderless VMR-9: the window shows the last
// frame as libswscale converts it, cropped by 2 pixels, with nothing scaled.
struct DecodedFrame {
    int width = 0, height = 0;
    std::vector<uint32_t> bgra; // the 320 x 240 reference, top-down
};

DecodedFrame LastFrameCropped(const std::string& file) {
    DecodedFrame out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[index]->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVFrame* last = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            av_frame_unref(last);
            av_frame_move_ref(last, frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(decoder, packet);
            drain();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    drain();
    if (last->width >= 322 && last->height >= 242) {
        // The source rectangle starts 2 pixels in (chroma 1 in) and is 320 x 240.
        const uint8_t* planes[4] = {last->data[0] + 2 * last->linesize[0] + 2,
                                    last->data[1] + 1 * last->linesize[1] + 1,
                                    last->data[2] + 1 * last->linesize[2] + 1, nullptr};
        SwsContext* sws = sws_getContext(320, 240, static_cast<AVPixelFormat>(last->format), 320, 240, AV_PIX_FMT_BGRA,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
        const int* table = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(sws, table, 0, table, 1, 0, 1 << 16, 1 << 16);
        out.width = 320;
        out.height = 240;
        out.bgra.resize(320 * 240);
        uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out.bgra.data()), nullptr, nullptr, nullptr};
        int dstStride[4] = {320 * 4, 0, 0, 0};
        sws_scale(sws, planes, last->linesize, 0, 240, dst, dstStride);
        sws_freeContext(sws);
    }
    av_frame_free(&frame);
    av_frame_free(&last);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return out;
}

class Vmr9Playback : public Vmr9Presenter {
protected:
    ComPtr<IGraphBuilder> MakeGraph() {
        ComPtr<IGraphBuilder> graph;
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)),
                  S_OK);
        return graph;
    }
    static LONG Play(IGraphBuilder* graph, const std::function<void()>& during = nullptr) {
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
        EXPECT_TRUE(SUCCEEDED(control->Run()));
        if (during) during();
        LONG code = 0;
        events->WaitForCompletion(vektest::ScaledWaitMs(20000), &code);
        control->Stop();
        return code;
    }
};

TEST_F(Vmr9Playback, ClipThroughSplitterAndDecoderMatchesTheReference) {
    if (!yrftest::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg tool";
    const auto clip = yrftest::MakeClip("bars.mkv", "-f lavfi -i testsrc2=size=322x242:rate=25 -frames:v 10 "
                                                    "-pix_fmt yuv420p -c:v mpeg4 -q:v 2");
    ASSERT_FALSE(clip.empty());
    yrftest::Window window(320, 240);
    for (bool third : {false, true}) {
        Rig rig;
        ASSERT_EQ(rig.Make(window.hwnd(), third), S_OK);
        rig.presenter->setVideoPosition(RECT{0, 0, 320, 240}, RECT{0, 0, 320, 240});
        auto graph = MakeGraph();
        ASSERT_EQ(graph->AddFilter(rig.renderer, L"VMR9 - Renderless mode"), S_OK);
        HRESULT hr = graph->RenderFile(clip.wstring().c_str(), nullptr);
        if (FAILED(hr)) GTEST_SKIP() << "no splitter and decoder for the clip";
        EXPECT_EQ(Play(graph), EC_COMPLETE);
        LONGLONG time = -1;
        rig.presenter->getPresentationTime(&time);
        EXPECT_EQ(time, third ? 0 : 9 * 400000); // slot 57: the last frame's start (none on the third)
        const DecodedFrame reference = LastFrameCropped(clip.string());
        ASSERT_EQ(reference.width, 320);
        int worst = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const uint32_t a = window.Pixel(x, y), b = reference.bgra[static_cast<size_t>(y) * 320 + x];
                worst = std::max({worst, std::abs(yrftest::Red(a) - yrftest::Red(b)),
                                  std::abs(yrftest::Green(a) - yrftest::Green(b)),
                                  std::abs(yrftest::Blue(a) - yrftest::Blue(b))});
            }
        EXPECT_LE(worst, 2) << (third ? "third" : "vmr9");
        graph = nullptr;
    }
    std::filesystem::remove(clip);
}

// The device is lost while the clip plays: the presenter makes a new one,
// the renderer new surfaces, and the following frames appear again.
TEST_F(Vmr9Playback, DeviceLostMidPlaybackRecovers) {
    if (!yrftest::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg tool";
    const auto clip = yrftest::MakeClip("lost.mkv", "-f lavfi -i testsrc2=size=322x242:rate=25 -frames:v 25 "
                                                    "-pix_fmt yuv420p -c:v mpeg4 -q:v 2");
    ASSERT_FALSE(clip.empty());
    yrftest::Window window(320, 240);
    Rig rig;
    ASSERT_EQ(rig.Make(window.hwnd()), S_OK);
    rig.presenter->setVideoPosition(RECT{0, 0, 320, 240}, RECT{0, 0, 320, 240});
    auto graph = MakeGraph();
    ASSERT_EQ(graph->AddFilter(rig.renderer, L"VMR9 - Renderless mode"), S_OK);
    if (FAILED(graph->RenderFile(clip.wstring().c_str(), nullptr))) GTEST_SKIP() << "no splitter and decoder";
    IDirect3DDevice9* before = rig.Object()->Device();
    const LONG code = Play(graph, [&] {
        ASSERT_TRUE(yrftest::WaitFor([&] {
            LONGLONG t = 0;
            rig.presenter->getPresentationTime(&t);
            return t >= 5 * 400000;
        }));
        vek::d3d9::LoseAllDevices(); // as a display change does
    });
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_NE(rig.Object()->Device(), before);
    LONGLONG time = 0;
    rig.presenter->getPresentationTime(&time);
    EXPECT_EQ(time, 24 * 400000);
    const DecodedFrame reference = LastFrameCropped(clip.string());
    ASSERT_EQ(reference.width, 320);
    EXPECT_NEAR(yrftest::Green(window.Pixel(160, 120)), yrftest::Green(reference.bgra[120 * 320 + 160]), 2);
    graph = nullptr;
    std::filesystem::remove(clip);
}

// Setters called on the host's thread while frames are shown on another (the
// sanitizer build finds what is not guarded).
TEST_F(Vmr9Presenter, SettersWhileFramesArePresented) {
    yrftest::ScriptedSubtitle sub;
    yrftest::Window window(320, 240);
    Rig rig;
    ASSERT_EQ(rig.Make(window.hwnd()), S_OK);
    ASSERT_EQ(rig.Init(160, 120), S_OK);
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread streaming([&] {
        for (LONGLONG t = 0; !stop.load(); t += 400000) {
            rig.Frame(Grey, t);
            ++frames;
        }
    });
    SFontStyle style;
    for (int i = 0; i < 300; ++i) {
        auto* p = rig.presenter.Get();
        p->setSubPosX(i % 120);
        p->setSubPosY(i % 100);
        p->setMsgPosX(i % 50);
        p->setSubMarginX(i % 40);
        p->setSubSpaceLine(i % 60 - 30);
        p->setSubLeftAlign(i & 1);
        p->set3DSubtitleMode(i & 2, i & 4);
        p->updateSubtitleTime(i * 100000LL);
        p->setVideoPosition(RECT{0, 0, 320 - (i % 3), 240}, RECT{i % 7, 0, 300, 240});
        if (i % 10 == 0) {
            style.Size = 20 + i % 17;
            p->setMsgFontStyle(&style);
            p->setMsgText(i % 20 ? L"message" : nullptr);
            p->setSubtitle(i % 20 ? &sub : nullptr);
            sub.Push({RenderNewPicture, 40, -10, 32, false, 0, 1000 * kSecond});
        }
        if (i % 25 == 0) p->setSubtitleTime(i * 100000LL);
        p->present(i & 1);
    }
    stop = true;
    streaming.join();
    EXPECT_GT(frames.load(), 0);
    rig.presenter->setSubtitle(nullptr);
}

// The picture under the Qt back end: a frame, a subtitle cue and a message as
// a person sees them, saved for looking at.
TEST_F(Vmr9Presenter, ScreenshotUnderQt) {
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
    yrftest::SubtitleModule module;
    ISubtitle* sub = module.Load(yrftest::WriteSrt("shot.srt", "1\n00:00:01,000 --> 00:00:09,000\nSubtitles over the video\nsecond line\n\n"));
    ASSERT_NE(sub, nullptr);
    {
        // Within the screen: the back buffer has the size of the largest display.
        yrftest::Window window(768, 432);
        Rig rig;
        ASSERT_EQ(rig.Make(window.hwnd()), S_OK);
        ASSERT_EQ(rig.Init(960, 540), S_OK);
        rig.presenter->setVideoPosition(RECT{0, 0, 768, 432}, RECT{0, 0, 768, 432});
        rig.presenter->setSubtitle(sub);
        rig.presenter->setMsgText(L"Paused - 00:01:23");
        rig.presenter->updateSubtitleTime(2 * kSecond);
        auto gradient = [](int x, int y) {
            return 0xFF000000u | (static_cast<uint32_t>(x * 255 / 960) << 16) | (static_cast<uint32_t>(y * 255 / 540) << 8) | 0x60u;
        };
        ASSERT_EQ(rig.Frame(gradient, 2 * kSecond), S_OK);
        ASSERT_TRUE(yrftest::WaitFor([&] { return ShowsSubtitle(rig.Object(), 2 * kSecond) && ShowsMessage(rig.Object()); }));
        ASSERT_EQ(rig.Frame(gradient, 2 * kSecond), S_OK);
        QWidget* widget = vek::user::WidgetForWindow(window.hwnd());
        ASSERT_NE(widget, nullptr);
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const QImage shot = widget->grab().toImage();
        const char* dir = std::getenv("VEK_SCREENSHOT_DIR");
        if (!dir) dir = std::getenv("HOME");
        ASSERT_TRUE(shot.save(QString::fromStdString(std::string(dir) + "/yrf-vmr9-layers.png"), "PNG"));
        // What is shown is what the presenter composed.
        EXPECT_EQ(shot.width(), 768);
        EXPECT_EQ(shot.pixel(380, 100) & 0xFFFFFFu, window.Pixel(380, 100) & 0xFFFFFFu);
        rig.presenter->setSubtitle(nullptr);
    }
    module.destroy(sub);
    vek::user::SelectBackend(vek::user::Backend::Headless);
}

} // namespace vmr9_presenter_test
