// The seek-bar thumbnail graph over playing graphs of the built-in source:
// picture sizes, the picture against ffmpeg's frame, orientation, key-frame
// seeking, a size change in the stream, and graphs it cannot serve.

#include "engine/GraphThumbnailMaker.h"

#include "app/GlobalSetting.h"
#include "common/DibImage.h"
#include "engine/SuiteFilters.h"
#include "filters/yvf/IYvf.h"
#include "platform/core/Files.h"
#include "platform/dshow/Streams.h"
#include "platform/dshow/VideoRenderer.h"
#include "siblings/feedmill/FeedmillInterfaces.h"
#include "tests/engine/sources/SourcesTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The tests pause a DirectShow graph over a clip made by ffmpeg, start a GraphThumbnailMaker on
// that graph and judge what it grabs by size, border colour or PSNR against ffmpeg's own frame.
// Settings live in the fixture and are changed before a maker is started. Grab times count 100 ns
// units, so 10000000 is 1 s, while ReferenceFrame takes seconds. Within a test the playing graph
// is declared before its maker and therefore outlives it. The access class hands out the maker's
// decoder, from which the orientation test reads the flips back.
class GraphThumbnailMakerTestAccess {
public:
    static IYvf* Decoder(GraphThumbnailMaker& m) { return m.m_thumbVideoFilter.Get(); }
};

namespace thumbnail_test {

using vek::ComPtr;

// A playing graph as the file graph builds it: the built-in source with the
// video decoder filter (or, without it, whatever the graph finds) and a Null
// Renderer, paused.
struct PlayingGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> source;
    ComPtr<IMediaControl> control;
    bool ok = false;

    // Every early return leaves ok false, so a test has to check ok before it uses the graph.
    PlayingGraph(const std::wstring& path, bool withOwnDecoder) {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(&graph));
        if (!graph || !CreateSuiteFilter(&source, SuiteFeedmill) || !source) return;
        ComPtr<IFileSourceFilter> file;
        source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
        // The file is loaded before the output pin is looked up further down, since a source
        // filter generally knows its streams only once it has a file.
        if (!file || FAILED(file->Load(path.c_str(), nullptr))) return;
        graph->AddFilter(source.Get(), L"Quindle Source Filter");
        ComPtr<IBaseFilter> decoder;
        if (withOwnDecoder) {
            if (!CreateSuiteFilter(&decoder, SuiteVideoFilter) || !decoder) return;
            graph->AddFilter(decoder.Get(), L"Quindle Video Filter");
        }
        ComPtr<IBaseFilter> sink;
        CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                         reinterpret_cast<void**>(&sink));
        // Added before any pin is rendered: Render tries the filters already in the graph first,
        // so the picture ends here and not in a video window.
        graph->AddFilter(sink.Get(), L"Null Renderer");
        ComPtr<IPin> video;
        if (FAILED(FindFilterPin(source.Get(), PINDIR_OUTPUT, 0, &video)) || !video) return;
        ComPtr<IFilterGraph2> graph2;
        graph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&graph2));
        if (withOwnDecoder) {
            ComPtr<IPin> in, out, sinkIn;
            FindFilterPin(decoder.Get(), PINDIR_INPUT, 0, &in);
            FindFilterPin(decoder.Get(), PINDIR_OUTPUT, 0, &out);
            FindFilterPin(sink.Get(), PINDIR_INPUT, 0, &sinkIn);
            // ConnectDirect puts nothing between source and decoder, so this decoder is sure to
            // get the compressed stream. Connect on the output side may add a converter if the
            // sink needs one.
            if (FAILED(graph->ConnectDirect(video.Get(), in.Get(), nullptr)) ||
                FAILED(graph->Connect(out.Get(), sinkIn.Get())))
                return;
        } else if (FAILED(graph->Render(video.Get()))) {
            return;
        }
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        // Pause may return S_FALSE while the graph is still on its way to the paused state;
        // SUCCEEDED accepts that too.
        ok = control && SUCCEEDED(control->Pause());
    }
    // The body runs before the ComPtr members are released, so the filters are stopped before the
    // graph lets go of them. The control pointer is null when the constructor gave up early.
    ~PlayingGraph() {
        if (control) control->Stop();
    }
};

// 1.2 s at 25 frames a second, a key frame every 0.4 s, softened so that a
// scaled-down picture does not depend on the scaler.
sourcestest::MediaSpec ClipSpec(const std::string& name, const std::string& size) {
    // With -g 10 the key frames are frames 0, 10 and 20, at 0, 0.4 and 0.8 s. The key-frame test
    // depends on the last of these.
    return {name,
            {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-t", "1.2", "-vf", "gblur=sigma=12", "-c:v",
             "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p"},
            "mp4"};
}

// Goes through ClipSpec as the prefetch does, so both name the same job. A clip name must stay
// with one size, because the media cache looks at the name only.
std::wstring Clip(const std::string& name, const std::string& size) {
    const sourcestest::MediaSpec spec = ClipSpec(name, size);
    return sourcestest::MakeMedia(spec.name, spec.args, spec.formatName);
}

// ffmpeg's frame at `seconds` scaled to w x h, as bgr24 rows top-down.
std::vector<uint8_t> ReferenceFrame(const std::wstring& path, double seconds, int w, int h) {
    // One fixed file that each call overwrites, so the bytes are read back before returning.
    const std::string out = vek::PathToNative(sourcestest::TempPath(L"reference.bgr"));
    // With -ss ahead of -i ffmpeg seeks in the input, then decodes from the key frame before up to
    // the exact time.
    const auto run = mediatest::Run({"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(seconds), "-i",
                                     vek::PathToNative(path), "-frames:v", "1", "-s",
                                     std::to_string(w) + "x" + std::to_string(h), "-f", "rawvideo", "-pix_fmt",
                                     "bgr24", out});
    // The empty result makes Psnr return 0, so a failed ffmpeg run fails the quality checks.
    if (run.exitCode != 0) return {};
    return mediatest::ReadFile(out);
}

// PSNR of the picture's inside (the 2-pixel frame left out) against a reference.
double Psnr(CDibImage& picture, const std::vector<uint8_t>& reference) {
    const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
    // A reference of another size scores 0, the verdict for no likeness. For 200x160 it must hold
    // 200 * 160 * 3 = 96000 bytes.
    if (reference.size() != static_cast<size_t>(w) * h * 3) return 0;
    double sum = 0;
    size_t n = 0;
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            const COLORREF c = picture.GetPixel(x, y);
            const uint8_t* r = &reference[(static_cast<size_t>(y) * w + x) * 3];
            // The reference is bgr24, so byte 0 is compared with blue and byte 2 with red.
            const int d[3] = {GetBValue(c) - r[0], GetGValue(c) - r[1], GetRValue(c) - r[2]};
            for (int k : d)
                sum += double(k) * k;
            n += 3;
        }
    const double mse = sum / n;
    // Equal pictures would divide by zero and get 99 instead. A mean squared error of 100 gives 10
    // * log10(65025 / 100), about 28.1 dB.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A grab waits about half a second for its frame, by design; a decoder slowed
// down by the sanitizers on a busy machine may need another request.
// Each grab seeks again and waits about half a second for the frame; a 1080p
// seek on a loaded machine can take several of them.
bool GrabPatiently(GraphThumbnailMaker& maker, LONGLONG time, std::unique_ptr<CDibImage>& picture) {
    // Stops at the first success, so the 60 attempts, about 30 s in all, are used up only when no
    // frame ever comes.
    for (int attempt = 0; attempt < 60; ++attempt)
        if (maker.GrabFrame(time, picture)) return true;
    return false;
}

class ThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override {
        vek::dshow::SetVideoRendererMemoryMode(true);
        settings = std::make_unique<CGlobalSetting>();
        settings->Reset(false);
        // Off by default, so that a grab shows the frame at the requested time; the key-frame test
        // turns it on.
        settings->bSeekKeyframe = 0;
    }
    // Makers get this as a raw pointer. The fixture is destroyed after the test body, so the
    // settings outlive them.
    std::unique_ptr<CGlobalSetting> settings;
};

// The filter modules stay loaded until the program ends, as in the player.
class FreeModulesAtExit : public ::testing::Environment {
public:
    // Runs after the last test, when the graphs and makers local to the tests are gone. Unloading
    // a module while one of its filters still lived would leave calls into code that is no longer
    // there.
    void TearDown() override { FreeFilterModules(); }
};
// The initializer registers the environment before main runs its tests. GoogleTest owns the object
// and deletes it, so nothing here may.
const auto* const kFreeModules = ::testing::AddGlobalTestEnvironment(new FreeModulesAtExit);

} // namespace thumbnail_test

using thumbnail_test::ThumbnailTest;

TEST_F(ThumbnailTest, WithoutTheOwnDecoderNothingIsGrabbed) {
    using namespace thumbnail_test;
    GraphThumbnailMaker unstarted(settings.get());
    std::unique_ptr<CDibImage> picture;
    EXPECT_FALSE(unstarted.GrabFrame(10000000, picture)) << "never started";
    unstarted.Start(nullptr);
    EXPECT_FALSE(unstarted.IsThumbnailReady());

    // The checks above need no clip, so they run even where ffmpeg is absent.
    if (!sourcestest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::wstring clip = Clip("thumb-small.mp4", "320x240");
    ASSERT_FALSE(clip.empty());
    // Without the suite's decoder the graph itself plays, yet the maker must refuse it: not ready,
    // no grab, and the picture pointer still null.
    PlayingGraph playing(clip, false);
    ASSERT_TRUE(playing.ok);
    GraphThumbnailMaker maker(settings.get());
    maker.Start(playing.graph.Get());
    EXPECT_FALSE(maker.IsThumbnailReady());
    EXPECT_FALSE(maker.GrabFrame(10000000, picture));
    EXPECT_FALSE(picture);
}

TEST_F(ThumbnailTest, PicturesAreTwoHundredWideAndMatchFfmpeg) {
    using namespace thumbnail_test;
    if (!sourcestest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // Both encoders start now and run side by side; the Clip call in the loop then only waits for
    // its file.
    sourcestest::PrefetchMedia({ClipSpec("thumb-1080.mp4", "1920x1080"), ClipSpec("thumb-576.mp4", "720x576")});
    struct Case {
        const char* name;
        std::string size;
        // Follows from the width of 200 and the stored size: 200 * 1080 / 1920 = 112.5, cut to
        // 112, and 200 * 576 / 720 = 160.
        int height;
    } cases[] = {{"thumb-1080.mp4", "1920x1080", 112}, {"thumb-576.mp4", "720x576", 160}};
    for (const Case& c : cases) {
        const std::wstring clip = Clip(c.name, c.size);
        ASSERT_FALSE(clip.empty()) << c.name;
        PlayingGraph playing(clip, true);
        ASSERT_TRUE(playing.ok) << c.name << ": the decoder module is needed";
        GraphThumbnailMaker maker(settings.get());
        maker.Start(playing.graph.Get());
        ASSERT_TRUE(maker.IsThumbnailReady()) << c.name;
        std::unique_ptr<CDibImage> picture;
        // 0.6 s is frame 15, between the key frames 10 and 20, so the decoder has to run on past a
        // key frame to reach it.
        ASSERT_TRUE(GrabPatiently(maker, 6000000, picture)) << c.name;
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 200u) << c.name;
        EXPECT_EQ(static_cast<int>(picture->height), c.height) << c.name;
        // The points lie in the 2-pixel border that Psnr leaves out: the corner, one step further
        // in, the right edge and the bottom row. The border carries a fixed colour, not video.
        for (POINT p : {POINT{0, 0}, POINT{1, 1}, POINT{199, 50}, POINT{100, c.height - 1}})
            EXPECT_EQ(picture->GetPixel(p.x, p.y), RGB(73, 71, 69)) << c.name << " frame at " << p.x << "," << p.y;
        const double psnr = Psnr(*picture, ReferenceFrame(clip, 0.6, 200, c.height));
        // 28 dB is a mean squared error of about 103, or roughly 10 levels of 255 per channel,
        // which leaves room for two different scalers.
        EXPECT_GT(psnr, 28.0) << c.name;
        // A later position gives a later frame.
        ASSERT_TRUE(GrabPatiently(maker, 10000000, picture));
        EXPECT_GT(Psnr(*picture, ReferenceFrame(clip, 1.0, 200, c.height)), 28.0) << c.name;
        maker.Stop();
        // Stop must end the service even though the playing graph is still there.
        EXPECT_FALSE(maker.GrabFrame(10000000, picture));
    }
}

TEST_F(ThumbnailTest, KeyFrameSeekingLandsOnTheKeyFrameBefore) {
    using namespace thumbnail_test;
    if (!sourcestest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::wstring clip = Clip("thumb-576.mp4", "720x576");
    ASSERT_FALSE(clip.empty());
    PlayingGraph playing(clip, true);
    ASSERT_TRUE(playing.ok);
    settings->bSeekKeyframe = 1;
    GraphThumbnailMaker maker(settings.get());
    maker.Start(playing.graph.Get());
    std::unique_ptr<CDibImage> picture;
    // Key frames every 0.4 s: a seek to 1.0 s lands on the one at 0.8 s.
    ASSERT_TRUE(GrabPatiently(maker, 10000000, picture));
    const double atKey = Psnr(*picture, ReferenceFrame(clip, 0.8, 200, 160));
    const double atTime = Psnr(*picture, ReferenceFrame(clip, 1.0, 200, 160));
    // Comparing the two scores tells which frame was shown even if neighbours look alike; the
    // limit below rules out a picture that matches neither.
    EXPECT_GT(atKey, atTime);
    EXPECT_GT(atKey, 28.0);
}

TEST_F(ThumbnailTest, OrientationOfTheDecoderCopy) {
    using namespace thumbnail_test;
    if (!sourcestest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::wstring clip = Clip("thumb-small.mp4", "320x240");
    ASSERT_FALSE(clip.empty());
    PlayingGraph playing(clip, true);
    ASSERT_TRUE(playing.ok);
    // A half turn is expressed as flip plus mirror without rotation, and 270 degrees as the 90
    // degree rotation plus both. Each case gets a fresh maker on the one playing graph, started
    // after the settings are in place.
    struct Case {
        int rotate, angle;
        int flipSrc, mirrorSrc, flipDst, mirrorDst;
        int expectRotate, expectFlipSrc, expectMirrorSrc, expectFlipDst;
    } cases[] = {
        {1, 90, 1, 1, 1, 1, 1, 0, 0, 0},   // the user's flips do not count while turned
        {1, 180, 0, 0, 0, 0, 0, 1, 1, 0},
        {1, 270, 0, 0, 0, 0, 1, 1, 1, 0},
        {0, 90, 1, 0, 1, 0, 0, 1, 0, 1}, // rotation off: the flips go through
    };
    for (const Case& c : cases) {
        settings->bRotate = c.rotate;
        settings->nRotateAngle = c.angle;
        settings->bFlipSrc = c.flipSrc;
        settings->bMirrorSrc = c.mirrorSrc;
        settings->bFlipDst = c.flipDst;
        settings->bMirrorDst = c.mirrorDst;
        GraphThumbnailMaker maker(settings.get());
        maker.Start(playing.graph.Get());
        IYvf* decoder = GraphThumbnailMakerTestAccess::Decoder(maker);
        ASSERT_NE(decoder, nullptr);
        // Starting at -1 keeps a getter that wrote nothing apart from one that reported 0.
        int rotate = -1, flipSrc = -1, mirrorSrc = -1, flipDst = -1;
        decoder->getRotateSrc(&rotate);
        decoder->getFlipSrc(&flipSrc);
        decoder->getMirrorSrc(&mirrorSrc);
        decoder->getFlipDst(&flipDst);
        EXPECT_EQ(rotate, c.expectRotate) << c.angle;
        EXPECT_EQ(flipSrc, c.expectFlipSrc) << c.angle;
        EXPECT_EQ(mirrorSrc, c.expectMirrorSrc) << c.angle;
        EXPECT_EQ(flipDst, c.expectFlipDst) << c.angle;
        // The clip is 320x240, wider than tall, so an upright picture shows that the turn reached
        // the pixels and not just the decoder's settings.
        if (c.rotate && c.angle == 90) {
            std::unique_ptr<CDibImage> picture;
            ASSERT_TRUE(GrabPatiently(maker, 5000000, picture));
            EXPECT_GT(picture->height, picture->width) << "a turned picture stands upright";
            maker.RefreshVideoFilter();
            ASSERT_TRUE(GrabPatiently(maker, 5000000, picture)) << "grabs work after a refresh";
        }
    }
}

TEST_F(ThumbnailTest, PictureSizeChangesInTheStream) {
    using namespace thumbnail_test;
    if (!sourcestest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // One transport stream: a second of 320x240, then a second of 640x480.
    const std::wstring first = sourcestest::MakeMedia(
        "part1.ts", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "1", "-c:v", "libx264", "-g", "5",
                     "-bsf:v", "h264_mp4toannexb", "-f", "mpegts"});
    // The offset of 1 s makes the second part's times follow those of the first, so the joined
    // file runs from 0 to 2 s.
    const std::wstring second = sourcestest::MakeMedia(
        "part2.ts", {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25", "-t", "1", "-c:v", "libx264", "-g", "5",
                     "-output_ts_offset", "1", "-bsf:v", "h264_mp4toannexb", "-f", "mpegts"});
    ASSERT_FALSE(first.empty() || second.empty());
    // A transport stream is a row of self-contained packets, so two of them can be joined by
    // appending the bytes.
    std::vector<uint8_t> joined = sourcestest::ReadWholeFile(first);
    const std::vector<uint8_t> tail = sourcestest::ReadWholeFile(second);
    joined.insert(joined.end(), tail.begin(), tail.end());
    const std::wstring clip = sourcestest::WriteTempFile("sizes.ts", joined);
    PlayingGraph playing(clip, true);
    ASSERT_TRUE(playing.ok);
    GraphThumbnailMaker maker(settings.get());
    maker.Start(playing.graph.Get());
    ASSERT_TRUE(maker.IsThumbnailReady());
    std::unique_ptr<CDibImage> picture;
    // Whatever size the decoder delivers, the capture stays inside its buffer.
    EXPECT_TRUE(GrabPatiently(maker, 4000000, picture));
    // 1.5 s lies in the larger part. The outcome is left open, and the size is checked only if
    // there is a picture.
    GrabPatiently(maker, 15000000, picture);
    if (picture) {
        EXPECT_EQ(picture->width, 200u);
        // Both parts are 4:3, so the height is 150 whichever one the picture came from: 200 * 240
        // / 320 = 200 * 480 / 640.
        EXPECT_EQ(picture->height, 150u);
    }
}
