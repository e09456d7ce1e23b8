// After a seek the position the graph object answers is that of the picture
// the video renderer holds: with key frames ten seconds apart, a key-frame
// seek shows the key frame before the target and an exact seek the target's
// own frame, paused and playing.

#include "engine/GraphStandard.h"

#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace seekpositiontest {

using vek::ComPtr;
constexpr LONGLONG kSecond = 10'000'000;
constexpr LONGLONG kFrame = kSecond / 25;

// 30 s at 25 frames a second, a key frame every 250 frames (at 0, 10 and 20 s),
// and a tone. The picture tells its own time: the left half is a grey whose
// level counts the seconds (16 + 7 a second), the right half one that counts
// the frames within the second (16 + 8 a frame).
std::string MakeSparseKeyFrames(const char* name, const std::vector<std::string>& codec) {
    const std::string picture = "color=c=black:size=160x120:rate=25:duration=30,"
                                "geq=lum='if(lt(X,W/2),16+7*floor(T),16+8*mod(N,25))':cb=128:cr=128";
    const std::string tone = "sine=frequency=440:sample_rate=44100:duration=30";
    std::vector<std::string> args = {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", tone};
    args.insert(args.end(), codec.begin(), codec.end());
    const std::string path = mediatest::MakeMedia(name, args);
    if (!path.empty())
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1));
    return path;
}

ComPtr<IBasicVideo> FindBasicVideo(IGraphBuilder* graph) {
    ComPtr<IEnumFilters> e;
    ComPtr<IBasicVideo> video;
    if (!graph || FAILED(graph->EnumFilters(&e))) return video;
    ComPtr<IBaseFilter> f;
    while (e->Next(1, &f, nullptr) == S_OK)
        if (SUCCEEDED(
                f->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(video.ReleaseAndGetAddressOf()))))
            break;
    return video;
}

// The time of the picture the renderer holds; -1 when it has none.
LONGLONG ShownTime(CGraphMain& graph) {
    ComPtr<IBasicVideo> video = FindBasicVideo(graph.GetGraph().Get());
    if (!video) return -1;
    LONG size = 0;
    if (FAILED(video->GetCurrentImage(&size, nullptr)) || size <= 0) return -1;
    std::vector<uint8_t> dib(static_cast<size_t>(size));
    if (FAILED(video->GetCurrentImage(&size, reinterpret_cast<LONG*>(dib.data())))) return -1;
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
    const uint8_t* bits = dib.data() + header->biSize;
    // The green of a pixel in the middle of either half, as limited-range luma.
    auto luma = [&](LONG x) {
        const size_t at = (static_cast<size_t>(header->biHeight / 2) * header->biWidth + x) * 4;
        return 16.0 + bits[at + 1] * 219.0 / 255.0;
    };
    const long seconds = std::lround((luma(header->biWidth / 4) - 16.0) / 7.0);
    const long frames = std::lround((luma(header->biWidth * 3 / 4) - 16.0) / 8.0);
    return seconds * kSecond + frames * kFrame;
}

struct Case {
    const char* name;
    const char* container; // "mp4", "mkv", "ts" or "avi"
    int code;              // the format code the file graph opens it with
    LONGLONG target;
    bool keyFrame;       // the seek asks for a key frame
    int sourceKeyFrames; // the source's own key-frame setting
    bool playing;
    int mode = 0; // 1: a seek from the seek bar
};

std::string MakeCaseMedia(const std::string& container) {
    const std::vector<std::string> h264 = {"-c:v", "libx264",       "-g", "250",      "-keyint_min",
                                           "250",  "-sc_threshold", "0",  "-pix_fmt", "yuv420p"};
    auto with = [&](std::vector<std::string> video, std::vector<std::string> audio) {
        video.insert(video.end(), audio.begin(), audio.end());
        return video;
    };
    if (container == "mkv") return MakeSparseKeyFrames("sparse.mkv", with(h264, {"-c:a", "libvorbis"}));
    if (container == "ts")
        return MakeSparseKeyFrames("sparse.ts", with(h264, {"-c:a", "mp2", "-f", "mpegts"}));
    if (container == "avi")
        return MakeSparseKeyFrames("sparse.avi", {"-c:v", "mpeg4", "-g", "250", "-sc_threshold", "1000000000",
                                                  "-q:v", "4", "-c:a", "mp2"});
    return MakeSparseKeyFrames("sparse.mp4", with(h264, {"-c:a", "aac"}));
}

// A file graph with the media opened.
struct Rig {
    explicit Rig(const std::string& path, int code)
        : settings(enginetest::MakeSettings()), graph(&host, settings.get()) {
        if (path.empty() || !graph.CreateGraph(code, nullptr, messages.Wnd()) ||
            graph.OpenMedia(enginetest::Wide(path).c_str(), 0) != 0)
            return;
        graph.GetGraph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
    }
    ~Rig() {
        control.Reset();
        graph.CloseGraph();
    }
    // Waits (bounded) until every renderer holds a picture of the current segment.
    bool Settled() {
        OAFilterState state = State_Stopped;
        return control && control->GetState(vektest::ScaledWaitMs(20000), &state) == S_OK;
    }
    std::unique_ptr<CGlobalSetting> settings;
    enginetest::TestHost host;
    enginetest::MessageWindow messages;
    CGraphStandard graph;
    ComPtr<IMediaControl> control;
};

class SeekPosition : public ::testing::TestWithParam<Case> {};

TEST_P(SeekPosition, PositionIsThatOfThePictureShown) {
    const Case& c = GetParam();
    const std::string path = MakeCaseMedia(c.container);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    Rig rig(path, c.code);
    ASSERT_TRUE(rig.control);
    rig.graph.SetSeekKeyframe(c.sourceKeyFrames);
    ASSERT_EQ(rig.graph.Play(c.playing), 0);
    ASSERT_TRUE(rig.Settled());
    // Playing, the run after the seek may still be waiting for the renderers
    // to cue (S_FALSE).
    const HRESULT sought = rig.graph.SetPosition(c.target, c.keyFrame, c.mode);
    if (c.playing)
        ASSERT_TRUE(SUCCEEDED(sought)) << sought;
    else
        ASSERT_EQ(sought, S_OK);
    // A running graph is paused to compare the picture it stopped on; the
    // picture may lag the clock by the frames late there.
    if (c.playing) {
        ASSERT_EQ(rig.graph.Play(false), 0);
    }
    ASSERT_TRUE(rig.Settled());
    const LONGLONG shown = ShownTime(rig.graph);
    ASSERT_GE(shown, 0);
    // Paused, the picture is the first at or after the position.
    EXPECT_NEAR(rig.graph.GetCurrentPosition(), shown, c.playing ? kSecond / 2 : kFrame) << shown;
    // Paused after a seek the source was left to land: the first frame at or
    // after the target, or the key frame before it.
    if (!c.playing && c.sourceKeyFrames == 0)
        EXPECT_EQ(shown, c.keyFrame ? 10 * kSecond : (c.target + kFrame - 1) / kFrame * kFrame);
}

constexpr LONGLONG kMid = 15 * kSecond + kSecond / 2;

INSTANTIATE_TEST_SUITE_P(
    Seeks, SeekPosition,
    ::testing::Values(Case{"mp4_exact_paused", "mp4", 19, kMid, false, 0, false},
                      Case{"mp4_key_paused", "mp4", 19, kMid, true, 0, false},
                      Case{"mp4_exact_playing", "mp4", 19, kMid, false, 0, true},
                      Case{"mp4_exact_seekbar_paused", "mp4", 19, kMid, false, 0, false, 1},
                      Case{"mp4_key_seekbar_paused", "mp4", 19, kMid, true, 0, false, 1},
                      Case{"mp4_key_playing", "mp4", 19, kMid, true, 0, true},
                      Case{"mp4src_key_paused", "mp4", 24, kMid, true, 0, false},
                      Case{"mkv_exact_paused", "mkv", 33, kMid, false, 0, false},
                      Case{"mkv_key_paused", "mkv", 33, kMid, true, 0, false},
                      Case{"mkv_source_key_paused", "mkv", 33, kMid, false, 1, false},
                      Case{"mkv_key_playing", "mkv", 33, 25 * kSecond + kSecond / 2, true, 0, true},
                      Case{"avi_source_key_paused", "avi", 8, kMid, false, 1, false},
                      Case{"avi_exact_paused", "avi", 8, kMid, false, 0, false},
                      Case{"ts_exact_paused", "ts", 16, kMid, false, 0, false},
                      Case{"ts_key_paused", "ts", 16, kMid, true, 0, false},
                      Case{"ts_exact_playing", "ts", 16, kMid, false, 0, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A rate change starts the stream again where it is; a source that seeks to
// key frames starts it at the key frame before, and the position goes there
// with the picture.
TEST(SeekPosition, RateChangeOnAKeyFrameSourceKeepsThePositionWithThePicture) {
    const std::string path = MakeCaseMedia("mkv");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    Rig rig(path, 33);
    ASSERT_TRUE(rig.control);
    ASSERT_EQ(rig.graph.Play(false), 0);
    ASSERT_TRUE(rig.Settled());
    ASSERT_EQ(rig.graph.SetPosition(kMid, false, 0), S_OK);
    ASSERT_TRUE(rig.Settled());
    ASSERT_EQ(ShownTime(rig.graph) / kSecond, 15);
    rig.graph.SetSeekKeyframe(1);
    ASSERT_EQ(rig.graph.SetRate(2.0), S_OK);
    ASSERT_TRUE(rig.Settled());
    const LONGLONG shown = ShownTime(rig.graph);
    EXPECT_EQ(shown, 10 * kSecond);
    EXPECT_NEAR(rig.graph.GetCurrentPosition(), shown, kFrame);
}

// A seek made while stopped (as the stop button leaves the media) is where the
// next run starts: the picture and the position go on from the target, not
// from where the stop left the stream.
class SeekWhileStopped : public ::testing::TestWithParam<Case> {};

TEST_P(SeekWhileStopped, TheNextRunStartsAtTheTarget) {
    const Case& c = GetParam();
    const std::string path = MakeCaseMedia(c.container);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    Rig rig(path, c.code);
    ASSERT_TRUE(rig.control);
    rig.graph.SetSeekKeyframe(c.sourceKeyFrames);
    ASSERT_EQ(rig.graph.Play(true), 0);
    ASSERT_TRUE(rig.Settled());
    ASSERT_EQ(rig.graph.Stop(0), S_OK);
    ASSERT_EQ(rig.graph.SetPosition(c.target, c.keyFrame, c.mode), S_OK);
    const LONGLONG landed = c.keyFrame ? 10 * kSecond : c.target;
    EXPECT_NEAR(rig.graph.GetCurrentPosition(), landed, kFrame);
    ASSERT_EQ(rig.graph.Play(true), 0);
    ASSERT_TRUE(rig.Settled());
    ASSERT_EQ(rig.graph.Play(false), 0);
    ASSERT_TRUE(rig.Settled());
    const LONGLONG shown = ShownTime(rig.graph);
    EXPECT_GE(shown, landed) << shown;
    EXPECT_LT(shown, landed + 5 * kSecond) << shown;
    EXPECT_NEAR(rig.graph.GetCurrentPosition(), shown, kSecond / 2) << shown;
}

INSTANTIATE_TEST_SUITE_P(Seeks, SeekWhileStopped,
                         ::testing::Values(Case{"mp4_exact", "mp4", 19, kMid, false, 0, false, 1},
                                           Case{"mp4_key", "mp4", 19, kMid, true, 0, false, 1},
                                           Case{"mkv_exact", "mkv", 33, kMid, false, 0, false, 1}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace seekpositiontest
