// The layer queues and their workers: a real SubRip file through the subtitle
// module, pictures the module might hand over at the edges of its contract,
// expiry, re-rendering after a reset, and the message queue.

#include <algorithm>
#include "YrfTestSupport.h"

#include "filters/yrf/VMR9Texture.h"
#include "filters/yrf/VMRTextureQueue.h"

#include <atomic>
#include <cmath>
#include <memory>

#include <sys/mman.h>
#include <unistd.h>

namespace queue_test {

using yrftest::ComPtr;

constexpr int64_t kSecond = 10000000;

using yrftest::ScriptedSubtitle;
using yrftest::SubtitleModule;
using yrftest::WriteSrt;

class LayerQueues : public ::testing::Test {
protected:
    void SetUp() override {
        yrftest::EnsureApp();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        window = std::make_unique<yrftest::Window>(64, 64);
        d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 64;
        p.BackBufferHeight = 64;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.hDeviceWindow = window->hwnd();
        p.Windowed = TRUE;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window->hwnd(),
                                    D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
                  S_OK);
        allocator = std::make_unique<CVMR9TextureAllocator>(device, 640, 360);
    }

    // The texture the queue shows at the time, as the presenter asks for it.
    static bool Shows(CVMRTextureQueue& queue, int64_t time, int64_t* start = nullptr, int64_t* stop = nullptr) {
        CAutoLock lock(&queue);
        CVMRTexture* t = nullptr;
        if (!queue.GetTexture(time, &t)) return false;
        if (start) *start = t->Start();
        if (stop) *stop = t->Stop();
        return true;
    }
    // Pixel (x, texture row) of the work texture, which holds the last picture rendered.
    uint32_t WorkPixel(int x, int row) {
        CVMRTexture* work = nullptr;
        EXPECT_EQ(allocator->GetWorkTexture(&work), S_OK);
        D3DLOCKED_RECT lr{};
        auto* surface = static_cast<CVMR9Texture*>(work)->Surface();
        EXPECT_EQ(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY), S_OK);
        const uint32_t v = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + static_cast<ptrdiff_t>(row) * lr.Pitch)[x];
        surface->UnlockRect();
        return v;
    }

    std::unique_ptr<yrftest::Window> window;
    ComPtr<IDirect3D9> d3d;
    ComPtr<IDirect3DDevice9> device;
    std::unique_ptr<CVMR9TextureAllocator> allocator;
};

TEST_F(LayerQueues, SubRipCuesThroughTheSubtitleModule) {
    SubtitleModule module;
    ASSERT_TRUE(module.create) << "subtitle.so";
    const auto file = WriteSrt("cues.srt",
                               "1\n00:00:01,000 --> 00:00:03,000\nHello there\n\n"
                               "2\n00:00:06,000 --> 00:00:08,000\nSecond line\n\n");
    ISubtitle* sub = module.Load(file);
    ASSERT_NE(sub, nullptr);
    {
        CVMRSubTextureQueue queue;
        queue.SetAllocator(allocator.get());
        queue.SetSubtitle(sub);
        queue.SetVideoSize(640, 360);
        queue.SetTime(2 * kSecond);
        int64_t start = 0, stop = 0;
        ASSERT_TRUE(yrftest::WaitFor([&] { return Shows(queue, 2 * kSecond, &start, &stop); }));
        EXPECT_EQ(start, 1 * kSecond);
        EXPECT_EQ(stop, 3 * kSecond);
        CVMRTexture* t = nullptr;
        {
            CAutoLock lock(&queue);
            ASSERT_TRUE(queue.GetTexture(2 * kSecond, &t));
            ASSERT_EQ(t->Lines().size(), 1u);
            EXPECT_GT(t->Lines()[0].right, 50); // the text's width
            EXPECT_LE(t->Lines()[0].right, 640);
        }
        // Past the cue (the module may hand a blank picture for the gap) the
        // first cue's picture goes, and the second cue's comes at its time.
        queue.SetTime(3 * kSecond + 2500000);
        ASSERT_TRUE(yrftest::WaitFor([&] {
            int64_t s = 0;
            return !Shows(queue, 3 * kSecond + 2500000, &s) || s >= 3 * kSecond;
        }));
        queue.SetTime(7 * kSecond);
        ASSERT_TRUE(yrftest::WaitFor([&] { return Shows(queue, 7 * kSecond, &start) && start == 6 * kSecond; }));
        {
            CAutoLock lock(&queue);
            ASSERT_TRUE(queue.GetTexture(7 * kSecond, &t));
            EXPECT_EQ(t->Stop(), 8 * kSecond);
        }
        // Before the host destroys the object it hands the queue null.
        queue.SetSubtitle(nullptr);
        EXPECT_EQ(queue.QueuedCount(), 0u);
    }
    module.destroy(sub);
}

TEST_F(LayerQueues, PicturesAtTheEdgesOfTheModulesContract) {
    ScriptedSubtitle sub;
    CVMRSubTextureQueue queue;
    allocator->SetCurrentSize(200, 100);
    queue.SetMarginX(10); // 20 pixels each side: 160 wide inside
    queue.SetMarginY(10); // 10 rows each side: 80 rows inside
    queue.SetAllocator(allocator.get());
    queue.SetSubtitle(&sub);

    // Before the video size is known, wakes are used up without rendering.
    queue.SetTime(kSecond);
    queue.SetTime(kSecond);
    EXPECT_FALSE(yrftest::WaitFor([&] { return sub.renders.load() > 0 || queue.QueuedCount() > 0; }, 100));
    queue.SetVideoSize(320, 180);

    // Larger than the inner frame: cut to 160 x 80; top-down rows land upside down.
    sub.Push({RenderNewPicture, 300, -150, 32, false, kSecond, 2 * kSecond});
    queue.SetTime(kSecond);
    ASSERT_TRUE(yrftest::WaitFor([&] { return Shows(queue, kSecond); }));
    EXPECT_EQ(sub.frameWidth.load(), 160);
    EXPECT_EQ(sub.frameHeight.load(), 80);
    {
        CAutoLock lock(&queue);
        CVMRTexture* t = nullptr;
        ASSERT_TRUE(queue.GetTexture(kSecond, &t));
        ASSERT_EQ(t->Lines().size(), 1u);
        const RECT expected{0, 0, 160, 80};
        EXPECT_TRUE(EqualRect(&t->Lines()[0], &expected));
    }
    EXPECT_EQ(WorkPixel(0, 79) & 0xFF, 10u);      // image row 0 in the last texture row
    EXPECT_EQ(WorkPixel(159, 0) & 0xFF, 10u + 79); // image row 79 in the first
    EXPECT_EQ(WorkPixel(160, 0), 0u);             // cut at the inner width

    // Bottom-up rows (a positive height) come out the right way up too.
    sub.Push({RenderNewPicture, 8, 4, 32, false, 3 * kSecond, 4 * kSecond});
    queue.SetTime(3 * kSecond);
    ASSERT_TRUE(yrftest::WaitFor([&] { int64_t s = 0; return Shows(queue, 3 * kSecond, &s) && s == 3 * kSecond; }));
    EXPECT_EQ(WorkPixel(0, 0) & 0xFF, 10u);     // memory row 0 is the picture's bottom row
    EXPECT_EQ(WorkPixel(0, 3) & 0xFF, 10u + 3);

    // A cue whose stop equals its start (or is not set) is shown for 2 seconds.
    struct SpanCase {
        int64_t start, stop, expectedStop;
    } spans[] = {{5 * kSecond, 5 * kSecond, 7 * kSecond}, {9 * kSecond, 0, 11 * kSecond},
                 {13 * kSecond, -4, 15 * kSecond}};
    for (const SpanCase& c : spans) {
        sub.Push({RenderNewPicture, 8, -4, 32, false, c.start, c.stop});
        queue.SetTime(c.start);
        int64_t start = 0, stop = 0;
        ASSERT_TRUE(yrftest::WaitFor([&] { return Shows(queue, c.start, &start, &stop) && start == c.start; }));
        EXPECT_EQ(stop, c.expectedStop) << c.start;
    }

    // Pictures that are not what the contract promises are not copied.
    const ScriptedSubtitle::Answer refused[] = {
        {RenderNewPicture, 8, -4, 24, false, 20 * kSecond, 21 * kSecond},
        {RenderNewPicture, 0, -4, 32, false, 20 * kSecond, 21 * kSecond},
        {RenderNewPicture, -8, -4, 32, false, 20 * kSecond, 21 * kSecond},
        {RenderNewPicture, 8, 0, 32, false, 20 * kSecond, 21 * kSecond},
        {RenderNewPicture, 8, -4, 32, true, 20 * kSecond, 21 * kSecond},
    };
    for (const auto& a : refused) {
        const int before = sub.renders.load();
        sub.Push(a);
        queue.SetTime(20 * kSecond);
        ASSERT_TRUE(yrftest::WaitFor([&] { return sub.renders.load() > before; }));
        EXPECT_TRUE(yrftest::WaitFor([&] { return queue.PendingTime() < 0; }));
        int64_t start = 0;
        EXPECT_FALSE(Shows(queue, 20 * kSecond, &start) && start == 20 * kSecond) << (&a - refused);
    }
    queue.SetSubtitle(nullptr);
}

// A picture the size of the frame (a styled or bitmap track's) is copied and
// drawn only in the bands that hold anything; the line that places it stays
// the whole picture, so each part keeps its place.
TEST_F(LayerQueues, AFramePictureIsCopiedAndDrawnOnlyWhereItHoldsAnything) {
    ScriptedSubtitle sub;
    CVMRSubTextureQueue queue;
    allocator->SetCurrentSize(200, 100);
    queue.SetAllocator(allocator.get());
    queue.SetSubtitle(&sub);
    queue.SetVideoSize(320, 180);
    auto picture = [](std::initializer_list<std::pair<RECT, uint32_t>> parts) {
        std::vector<uint8_t> pixels(200 * 100 * 4, 0);
        for (const auto& [r, value] : parts)
            for (LONG y = r.top; y < r.bottom; ++y)
                for (LONG x = r.left; x < r.right; ++x)
                    std::memcpy(pixels.data() + (static_cast<size_t>(y) * 200 + x) * 4, &value, 4);
        return pixels;
    };
    // Top-down rows: a caption at rows 5-14 and a line at rows 80-89.
    sub.Push({RenderNewPicture, 200, -100, 32, false, kSecond, 2 * kSecond,
              picture({{RECT{60, 5, 140, 15}, 0xFF808080u}, {RECT{20, 80, 180, 90}, 0x80404040u}})});
    queue.SetTime(kSecond);
    ASSERT_TRUE(yrftest::WaitFor([&] { return Shows(queue, kSecond); }));
    {
        CAutoLock lock(&queue);
        CVMRTexture* t = nullptr;
        ASSERT_TRUE(queue.GetTexture(kSecond, &t));
        ASSERT_EQ(t->Lines().size(), 1u);
        const RECT whole{0, 0, 200, 100};
        EXPECT_TRUE(EqualRect(&t->Lines()[0], &whole));
        // Texture rows are bottom-up: picture rows 5-14 are rows 85-94.
        ASSERT_EQ(t->Regions().size(), 2u);
        const RECT caption{60, 85, 140, 95}, line{20, 10, 180, 20};
        EXPECT_TRUE(EqualRect(&t->Regions()[0], &caption));
        EXPECT_TRUE(EqualRect(&t->Regions()[1], &line));
    }
    EXPECT_EQ(WorkPixel(60, 94), 0xFF808080u);
    EXPECT_EQ(WorkPixel(59, 94), 0u);
    EXPECT_EQ(WorkPixel(179, 10), 0x80404040u);
    EXPECT_EQ(WorkPixel(100, 50), 0u);

    // The next picture leaves nothing of the last one behind, in the work
    // texture or in the display texture it reuses.
    sub.Push({RenderNewPicture, 200, -100, 32, false, 3 * kSecond, 4 * kSecond,
              picture({{RECT{0, 50, 10, 60}, 0xFFFFFFFFu}})});
    queue.SetTime(3 * kSecond);
    ASSERT_TRUE(yrftest::WaitFor([&] {
        int64_t s = 0;
        return Shows(queue, 3 * kSecond, &s) && s == 3 * kSecond;
    }));
    EXPECT_EQ(WorkPixel(60, 94), 0u);
    EXPECT_EQ(WorkPixel(179, 10), 0u);
    EXPECT_EQ(WorkPixel(0, 49), 0xFFFFFFFFu);
    sub.Push({RenderNewPicture, 200, -100, 32, false, 5 * kSecond, 6 * kSecond,
              picture({{RECT{190, 0, 200, 2}, 0xFF010203u}})});
    queue.SetTime(5 * kSecond);
    ASSERT_TRUE(yrftest::WaitFor([&] {
        int64_t s = 0;
        return Shows(queue, 5 * kSecond, &s) && s == 5 * kSecond;
    }));
    {
        CAutoLock lock(&queue);
        CVMRTexture* t = nullptr;
        ASSERT_TRUE(queue.GetTexture(5 * kSecond, &t));
        // The display texture (the first picture's, drawn over) holds the work texture's pixels.
        auto* shown = static_cast<CVMR9Texture*>(t)->Surface();
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(shown->GetDesc(&desc), S_OK);
        ComPtr<IDirect3DSurface9> target;
        ASSERT_EQ(device->CreateRenderTarget(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                             TRUE, &target, nullptr),
                  S_OK);
        ASSERT_EQ(device->StretchRect(shown, nullptr, target.Get(), nullptr, D3DTEXF_NONE), S_OK);
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(target->LockRect(&lr, nullptr, D3DLOCK_READONLY), S_OK);
        int differing = 0;
        for (int row = 0; row < 100; ++row)
            for (int x = 0; x < 200; ++x) {
                const uint32_t v = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.pBits) +
                                                                     row * lr.Pitch)[x];
                const bool inPicture = x >= 190 && row >= 98;
                differing += v != (inPicture ? 0xFF010203u : 0u);
            }
        target->UnlockRect();
        EXPECT_EQ(differing, 0);
    }
    queue.SetSubtitle(nullptr);
}

// A picture shows from the first time at or after its start and is gone from
// the first time at or after its stop, whatever the worker does; the worker
// lets its memory go 0.2 s later.
TEST_F(LayerQueues, APictureShowsFromItsStartUntilItsStop) {
    ScriptedSubtitle sub;
    CVMRSubTextureQueue queue;
    queue.SetAllocator(allocator.get());
    queue.SetSubtitle(&sub);
    queue.SetVideoSize(320, 180);
    sub.Push({RenderNewPicture, 16, -8, 32, false, kSecond, 4 * kSecond});
    queue.SetTime(kSecond);
    ASSERT_TRUE(yrftest::WaitFor([&] { return Shows(queue, kSecond); }));
    EXPECT_FALSE(Shows(queue, kSecond - 1));
    EXPECT_TRUE(Shows(queue, 4 * kSecond - 333333)); // the last frame of 30 a second before the stop
    EXPECT_FALSE(Shows(queue, 4 * kSecond));
    // Past its stop time, with nothing to replace it, the picture is not shown ...
    int before = sub.renders.load();
    queue.SetTime(4 * kSecond + 1000000);
    ASSERT_TRUE(yrftest::WaitFor([&] { return sub.renders.load() > before; })); // the module had nothing
    EXPECT_FALSE(Shows(queue, 4 * kSecond + 1000000));
    EXPECT_EQ(queue.QueuedCount(), 1u);
    // ... and the worker lets it go once it wakes 0.2 s or more after it.
    before = sub.renders.load();
    queue.SetTime(4 * kSecond + 2000000);
    ASSERT_TRUE(yrftest::WaitFor([&] { return sub.renders.load() > before; }));
    EXPECT_FALSE(Shows(queue, 4 * kSecond + 2000000));
    EXPECT_EQ(queue.QueuedCount(), 0u);
    queue.SetSubtitle(nullptr);
}

// Frames of 30 a second tell the queue their times, as the presenter does
// when it shows them. Each frame finds the cue of its own time, and a cue's
// picture is queued before the first frame that shows it: the worker makes
// the next frame's picture while this one is shown. A SubRip cue and an ASS
// event from 1 s to 4 s: the frames from 1.000 to 3.967 have them; 0.967 and
// 4.000 have not.
TEST_F(LayerQueues, EachFrameFindsTheCueOfItsOwnTimeAhead) {
    SubtitleModule module;
    ASSERT_TRUE(module.create) << "subtitle.so";
    const auto srt = WriteSrt("frames.srt", "1\n00:00:01,000 --> 00:00:04,000\nOn screen\n\n");
    const auto ass = WriteSrt(
        "frames.ass",
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
        "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
        "Alignment, "
        "MarginL, MarginR, MarginV, Encoding\n"
        "Style: Default,DejaVu Sans,28,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,"
        "2,20,20,20,1\n\n[Events]\n"
        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
        "Dialogue: 0,0:00:01.00,0:00:04.00,Default,,0,0,0,,On screen\n");
    auto frameTime = [](int n) { return static_cast<int64_t>(std::llround(n * 1e7 / 30)); };
    for (const auto& file : {srt, ass}) {
        SCOPED_TRACE(file.string());
        ISubtitle* sub = module.Load(file);
        ASSERT_NE(sub, nullptr);
        {
            CVMRSubTextureQueue queue;
            queue.SetAllocator(allocator.get());
            queue.SetSubtitle(sub);
            queue.SetVideoSize(640, 360);
            for (const int first : {26, 116}) {
                for (int n = first; n < first + 7; ++n) {
                    queue.SetFrameTimes(frameTime(n), frameTime(n + 1));
                    // The next frame's picture is made before that frame comes.
                    const bool nextShows = n + 1 >= 30 && n + 1 < 120;
                    if (nextShows)
                        ASSERT_TRUE(yrftest::WaitFor([&] { return Shows(queue, frameTime(n + 1)); }))
                            << n + 1;
                    else
                        ASSERT_TRUE(yrftest::WaitFor([&] { return !Shows(queue, frameTime(n + 1)); }))
                            << n + 1;
                    EXPECT_EQ(Shows(queue, frameTime(n)), n >= 30 && n < 120) << n;
                }
            }
            queue.SetSubtitle(nullptr);
        }
        module.destroy(sub);
    }
}

// Once frames tell their times, a picture made for the frame shown after it
// was drawn (a paused frame, a step) has the frame drawn again.
TEST_F(LayerQueues, APictureLateForTheFrameShownHasItDrawnAgain) {
    ScriptedSubtitle sub;
    CVMRSubTextureQueue queue;
    std::atomic<int> redraws{0};
    queue.SetRedraw([&] { ++redraws; });
    queue.SetAllocator(allocator.get());
    queue.SetSubtitle(&sub);
    queue.SetVideoSize(320, 180);
    sub.Push({RenderNewPicture, 16, -8, 32, false, kSecond, 3 * kSecond});
    // The frame is drawn before its picture is made, as a step may be.
    EXPECT_FALSE(Shows(queue, 2 * kSecond));
    queue.SetFrameTimes(2 * kSecond, -1);
    ASSERT_TRUE(yrftest::WaitFor([&] { return redraws.load() == 1; }));
    EXPECT_TRUE(Shows(queue, 2 * kSecond)); // drawn again, with it
    // The same frame again (its picture is queued and drawn): nothing is made,
    // nothing drawn again.
    const int renders = sub.renders.load();
    queue.SetFrameTimes(2 * kSecond, -1);
    EXPECT_FALSE(yrftest::WaitFor([&] { return sub.renders.load() > renders || redraws.load() > 1; }, 200));
    queue.SetSubtitle(nullptr);
}

TEST_F(LayerQueues, APictureWithoutAnEndStaysShown) {
    ScriptedSubtitle sub;
    CVMRSubTextureQueue queue;
    queue.SetAllocator(allocator.get());
    queue.SetSubtitle(&sub);
    queue.SetVideoSize(320, 180);
    sub.Push({RenderNewPicture, 16, -8, 32, false, kSecond, INT64_MAX});
    queue.SetTime(kSecond);
    ASSERT_TRUE(yrftest::WaitFor([&] { return Shows(queue, kSecond); }));
    // The expiry check at a much later wake keeps it (the worker passes it
    // before it hands the frame size over).
    allocator->SetCurrentSize(600, 300);
    queue.SetTime(500 * kSecond);
    ASSERT_TRUE(yrftest::WaitFor([&] { return sub.frameWidth.load() == 600; }));
    EXPECT_TRUE(Shows(queue, 500 * kSecond));
    EXPECT_EQ(queue.QueuedCount(), 1u);
    queue.SetSubtitle(nullptr);
}

TEST_F(LayerQueues, AnAnimatedTrackPictureStaysWhileTheTrackCallsItUnchanged) {
    // An ASS/SSA track hands a picture out once, with no end of its own, and
    // then answers "unchanged" while it is still right.
    ScriptedSubtitle sub;
    sub.kind = SubtitleKindAss;
    CVMRSubTextureQueue queue;
    queue.SetAllocator(allocator.get());
    queue.SetSubtitle(&sub);
    queue.SetVideoSize(320, 180);
    sub.Push({RenderNewPicture, 16, -8, 32, false, kSecond, kSecond});
    queue.SetTime(kSecond);
    ASSERT_TRUE(yrftest::WaitFor([&] { return Shows(queue, kSecond); }));
    const auto renderAt = [&](int64_t time, int result) {
        sub.Push({result, 0, 0, 32, false, 0, 0});
        const int before = sub.renders.load();
        queue.SetTime(time);
        ASSERT_TRUE(yrftest::WaitFor([&] { return sub.renders.load() > before; }));
    };
    // Well past the two seconds a picture without an end is given.
    for (int64_t time : {2 * kSecond, 3 * kSecond, 4 * kSecond, 5 * kSecond}) {
        renderAt(time, RenderUnchanged);
        EXPECT_TRUE(Shows(queue, time)) << time;
    }
    // When the track has nothing to show, the picture goes.
    renderAt(5 * kSecond + 5000000, RenderNothing);
    renderAt(6 * kSecond, RenderNothing);
    EXPECT_FALSE(Shows(queue, 6 * kSecond));
    EXPECT_EQ(queue.QueuedCount(), 0u);
    queue.SetSubtitle(nullptr);
}

TEST_F(LayerQueues, ResetHidesTheLayerUntilItIsRenderedAgain) {
    ScriptedSubtitle sub;
    CVMRSubTextureQueue queue;
    queue.SetAllocator(allocator.get());
    queue.SetSubtitle(&sub);
    queue.SetVideoSize(320, 180);
    sub.Push({RenderNewPicture, 16, -8, 32, false, 0, 10 * kSecond});
    queue.SetTime(kSecond);
    ASSERT_TRUE(yrftest::WaitFor([&] { return Shows(queue, kSecond); }));

    // A flush: nothing until the worker has rendered again.
    queue.SetActive(0);
    const int before = sub.renders.load();
    queue.Reset(2 * kSecond);
    EXPECT_FALSE(Shows(queue, 2 * kSecond));
    // The worker takes the pending time but renders nothing while the layer is off.
    ASSERT_TRUE(yrftest::WaitFor([&] { return queue.PendingTime() < 0; }));
    EXPECT_FALSE(yrftest::WaitFor([&] { return sub.renders.load() > before; }, 50));
    EXPECT_FALSE(Shows(queue, 2 * kSecond));
    CVMRTexture* untouched = reinterpret_cast<CVMRTexture*>(0x1);
    EXPECT_FALSE(queue.GetTexture(2 * kSecond, &untouched)); // inactive: out is not written
    EXPECT_EQ(untouched, reinterpret_cast<CVMRTexture*>(0x1));
    queue.SetActive(1);
    sub.Push({RenderNewPicture, 16, -8, 32, false, 0, 10 * kSecond});
    queue.Reset(2 * kSecond);
    ASSERT_TRUE(yrftest::WaitFor([&] { return Shows(queue, 2 * kSecond); }));
    queue.SetSubtitle(nullptr);
}

TEST_F(LayerQueues, MessageQueueShowsItsTextInBrackets) {
    CVMRMsgTextureQueue queue;
    queue.SetAllocator(allocator.get());
    queue.SetText(L"Volume 50%");
    EXPECT_STREQ(queue.GetText(), L"[ Volume 50% ]");
    // No video size yet: nothing is drawn.
    EXPECT_TRUE(yrftest::WaitFor([&] { return queue.QueuedCount() == 0; }, 50));
    EXPECT_FALSE(Shows(queue, 0));
    queue.SetVideoSize(640, 360);
    queue.SetText(L"Volume 50%");
    int64_t stop = 0;
    ASSERT_TRUE(yrftest::WaitFor([&] { return Shows(queue, 123456789, nullptr, &stop); }));
    EXPECT_EQ(stop, INT64_MAX); // shown at every time until replaced

    // An empty text (or null) clears it: a null texture hides the layer.
    for (const wchar_t* clear : {L"", static_cast<const wchar_t*>(nullptr)}) {
        queue.SetText(L"again");
        ASSERT_TRUE(yrftest::WaitFor([&] { return Shows(queue, 0); }));
        queue.SetText(clear);
        EXPECT_EQ(queue.GetText(), nullptr);
        ASSERT_TRUE(yrftest::WaitFor([&] { return !Shows(queue, 0) && queue.QueuedCount() == 1; }));
    }
    // With nothing to show the layer holds no work texture (read with the worker stopped).
    queue.SetAllocator(nullptr);
    EXPECT_FALSE(allocator->HoldsWorkTexture());
    queue.SetAllocator(allocator.get());
    // A new style renders afresh: the larger font makes a taller text. (The
    // worker may already have drawn it when SetStyle returns.)
    const auto textHeight = [&] {
        CAutoLock lock(&queue);
        CVMRTexture* t = nullptr;
        if (!queue.GetTexture(0, &t)) return 0L;
        return static_cast<long>(t->Dirty().bottom - t->Dirty().top);
    };
    queue.SetText(L"styled");
    ASSERT_TRUE(yrftest::WaitFor([&] { return textHeight() > 0; }));
    const long before = textHeight();
    SFontStyle style = queue.GetStyle();
    style.Size = std::max(50, style.Size * 2);
    queue.SetStyle(&style);
    EXPECT_TRUE(yrftest::WaitFor([&] { return textHeight() > before; })) << "height stays " << before;
    EXPECT_EQ(queue.GetStyle().Size, style.Size);
}

// Counts the display textures the queues ask for: each is frame-sized memory
// made fresh, which the queues draw over instead once they have one to spare.
class CountingAllocator final : public CVMRTextureAllocator {
public:
    CountingAllocator(IDirect3DDevice9* device, int width, int height)
        : CVMRTextureAllocator(width, height), m_inner(device, width, height) {}
    BOOL CreateTexture(BOOL systemMemory, CVMRTexture** out) override {
        if (!systemMemory) ++displays;
        return m_inner.CreateTexture(systemMemory, out);
    }
    std::atomic<int> displays{0};

private:
    CVMR9TextureAllocator m_inner;
};

// The texture object the queue shows at the time (identity only).
const CVMRTexture* ShownTexture(CVMRTextureQueue& queue, int64_t time) {
    CAutoLock lock(&queue);
    CVMRTexture* t = nullptr;
    return queue.GetTexture(time, &t) ? t : nullptr;
}

TEST_F(LayerQueues, TexturesTakenOffTheQueueAreDrawnOverByTheNextPicture) {
    CountingAllocator counting(device.Get(), 640, 360);
    {
        // Subtitle pictures replacing each other, and one that expired before the next came.
        ScriptedSubtitle sub;
        CVMRSubTextureQueue queue;
        queue.SetAllocator(&counting);
        queue.SetSubtitle(&sub);
        queue.SetVideoSize(320, 180);
        for (int i = 1; i <= 6; ++i) {
            sub.Push({RenderNewPicture, 16, -8, 32, false, i * kSecond, i * kSecond + kSecond / 2});
            queue.SetTime(i * kSecond);
            int64_t start = 0;
            ASSERT_TRUE(yrftest::WaitFor([&] {
                return Shows(queue, i * kSecond, &start) && start == i * kSecond;
            })) << i;
            if (i == 3) {
                // Nothing after it for a while: it goes.
                const int before = sub.renders.load();
                queue.SetTime(i * kSecond + kSecond / 2 + 3000000);
                ASSERT_TRUE(yrftest::WaitFor([&] { return sub.renders.load() > before; }));
                ASSERT_TRUE(yrftest::WaitFor([&] { return queue.QueuedCount() == 0; }));
            }
        }
        EXPECT_LE(counting.displays.load(), 2);
        queue.SetSubtitle(nullptr);
        queue.SetAllocator(nullptr);
    }
    counting.displays = 0;
    {
        // Messages shown and cleared in turn (a cleared message hides the
        // layer, so each text shows once its own picture is queued).
        CVMRMsgTextureQueue queue;
        queue.SetAllocator(&counting);
        queue.SetVideoSize(640, 360);
        for (const wchar_t* text :
             {L"Volume 10%", L"", L"Volume 20%", L"", L"Volume 30%", L"", L"Volume 40%"}) {
            queue.SetText(text);
            ASSERT_TRUE(yrftest::WaitFor([&] { return Shows(queue, 0) == (*text != 0); })) << text;
        }
        EXPECT_LE(counting.displays.load(), 2);
        // The same text again is on show already: the picture stays as it is.
        const CVMRTexture* before = ShownTexture(queue, 0);
        ASSERT_NE(before, nullptr);
        const int made = counting.displays.load();
        queue.SetText(L"Volume 40%");
        EXPECT_FALSE(yrftest::WaitFor([&] { return ShownTexture(queue, 0) != before; }, 500));
        EXPECT_EQ(counting.displays.load(), made);
        queue.SetAllocator(nullptr);
    }
}

// Display textures that the test can lock, to see which of their pages were
// ever written: dynamic ones of the default pool; the work texture as the
// presenter's allocator makes it.
class LockableAllocator final : public CVMRTextureAllocator {
public:
    LockableAllocator(IDirect3DDevice9* device, int width, int height)
        : CVMRTextureAllocator(width, height), m_device(device), m_inner(device, width, height) {}
    BOOL CreateTexture(BOOL systemMemory, CVMRTexture** out) override {
        if (systemMemory) return m_inner.CreateTexture(TRUE, out);
        *out = nullptr;
        ComPtr<IDirect3DTexture9> texture;
        ComPtr<IDirect3DSurface9> surface;
        if (FAILED(m_device->CreateTexture(static_cast<UINT>(MaxWidth()), static_cast<UINT>(MaxHeight()), 1,
                                           D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr)) ||
            FAILED(texture->GetSurfaceLevel(0, &surface)))
            return FALSE;
        *out = new CVMR9Texture(surface);
        return TRUE;
    }

private:
    IDirect3DDevice9* m_device;
    CVMR9TextureAllocator m_inner;
};

// How many of a texture's memory rows [top, bottom) have a page in memory:
// a row never written has none.
int RowsInMemory(const CVMRTexture& texture, LONG top, LONG bottom) {
    IDirect3DSurface9* surface = static_cast<const CVMR9Texture&>(texture).Surface();
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE), S_OK);
    surface->UnlockRect();
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    int rows = 0;
    for (LONG row = top; row < bottom; ++row) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(lr.pBits) + static_cast<uintptr_t>(row) * lr.Pitch;
        const uintptr_t first = start & ~(page - 1);
        const uintptr_t end = start + static_cast<uintptr_t>(lr.Pitch);
        std::vector<unsigned char> resident((end - first + page - 1) / page);
        EXPECT_EQ(mincore(reinterpret_cast<void*>(first), end - first, resident.data()), 0);
        rows += std::any_of(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
    }
    return rows;
}

RECT RowsOfLines(const std::vector<RECT>& lines) {
    RECT all{};
    for (const RECT& line : lines)
        UnionRect(&all, &all, &line);
    return all;
}

// A message drawn before the window's size is known is drawn at the largest
// size, and again when the size comes. Its rows count from the picture's
// bottom, so a smaller layer puts it in other rows of the texture: the new
// picture clears the old one's rows and its own, and leaves the rows between
// them, never written, out of memory - in the work texture and in the
// display texture it is copied to.
TEST_F(LayerQueues, AMessageDrawnAgainSmallerWritesOnlyItsOwnRowsAndTheOldOnes) {
    LockableAllocator lockable(device.Get(), 1280, 720);
    CVMRMsgTextureQueue queue;
    queue.SetAllocator(&lockable);
    queue.SetVideoSize(1280, 720);
    queue.SetText(L"open01-clip.mp4");
    ASSERT_TRUE(yrftest::WaitFor([&] { return Shows(queue, 0); }));
    CVMRTexture* work = nullptr;
    ASSERT_EQ(lockable.GetWorkTexture(&work), S_OK);
    const RECT before = RowsOfLines(work->Lines());
    ASSERT_FALSE(IsRectEmpty(&before));

    lockable.SetCurrentSize(640, 360); // as the presenter does when the window's size changes
    queue.Reset(0);
    ASSERT_TRUE(yrftest::WaitFor([&] { return Shows(queue, 0); }));
    ASSERT_EQ(lockable.GetWorkTexture(&work), S_OK);
    const RECT after = RowsOfLines(work->Lines());
    ASSERT_FALSE(IsRectEmpty(&after));
    ASSERT_LT(after.bottom + 100, before.top) << "the message moved down the texture's rows";

    const CVMRTexture* shown = ShownTexture(queue, 0);
    ASSERT_NE(shown, nullptr);
    // A row's pages reach into its neighbours: two rows of margin.
    const LONG gapTop = after.bottom + 2, gapBottom = before.top - 2;
    EXPECT_EQ(RowsInMemory(*work, gapTop, gapBottom), 0) << "work texture, rows " << gapTop << "-" << gapBottom;
    EXPECT_EQ(RowsInMemory(*shown, gapTop, gapBottom), 0) << "display texture, rows " << gapTop << "-" << gapBottom;
    // The message's own rows were written.
    EXPECT_GT(RowsInMemory(*shown, after.top, after.bottom), 0);
    queue.SetAllocator(nullptr);
}

} // namespace queue_test
