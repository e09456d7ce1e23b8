// Real files through the file graph, headless, from open to the end of the
// stream: the frames rendered, the duration, the messages and the states.

#include "engine/GraphStandard.h"

#include "app/RegisteredMessages.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>

namespace fileplaybacktest {

using enginetest::MessageWindow;
using vek::ComPtr;

// Each row of the table at the end becomes one run of PlaysToTheEnd. The name picks the recipe in
// MakeCaseFile, MakeCase backdates the result, and the code goes to CreateGraph. The test then
// opens, plays and closes one CGraphStandard, and compares it with values probed from the same
// file. The two flags only change what is expected: whether frames are counted and which states
// are posted. Messages are read once, after playback and before the close, so the expected states
// run from opening to the final stop.
struct MediaCase {
    const char* name;
    int code; // the media-format code the source-type check gives
    bool video;
    bool rebuilt = false; // the first build fails and the graph is made again for the graph builder
};

std::string MakeCaseFile(const std::string& name) {
    const std::vector<std::string> av = {
        "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2",
        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2"};
    // Works on a copy of the two inputs, so each recipe gets both of them followed by its own
    // output options. ffmpeg applies options by position, so the tail has to come after the
    // inputs.
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> args = av;
        args.insert(args.end(), tail.begin(), tail.end());
        return args;
    };
    if (name == "webm")
        return enginetest::MakeMediaFile("p.webm", with({"-c:v", "libvpx", "-g", "12", "-c:a", "libvorbis"}));
    if (name == "ps")
        return enginetest::MakeMediaFile(
            "p.mpg", with({"-c:v", "mpeg2video", "-g", "12", "-c:a", "mp2", "-f", "vob"}));
    if (name == "rm")
        return enginetest::MakeMediaFile("p.rm",
                                         with({"-c:v", "rv20", "-g", "12", "-c:a", "ac3", "-f", "rm"}));
    if (name == "wmv")
        return enginetest::MakeMediaFile("p.wmv",
                                         with({"-c:v", "wmv2", "-g", "12", "-c:a", "wmav2", "-f", "asf"}));
    // Uses the sine input alone, so the file has no video stream, which matches the false video
    // flag of this case.
    if (name == "flac")
        return enginetest::MakeMediaFile(
            "p.flac",
            {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:a", "flac"});
    return mediatest::Sample(name);
}

// The media of a case, finished a while ago: a file written moments before
// counts as still growing for the built-in source.
std::string MakeCase(const std::string& name) {
    const std::string path = MakeCaseFile(name);
    // An empty path means the file could not be made. This overload of last_write_time throws on a
    // missing file, so without the check the test would fail here instead of reaching its skip.
    if (!path.empty())
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1));
    return path;
}

class FilePlayback : public ::testing::TestWithParam<MediaCase> {};

TEST_P(FilePlayback, PlaysToTheEnd) {
    const MediaCase& c = GetParam();
    const std::string path = MakeCase(c.name);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make " << c.name;
    auto settings = enginetest::MakeSettings();
    enginetest::TestHost host;
    MessageWindow messages;
    // Declared after the settings, host and message window, so it is destroyed before the objects
    // whose pointers it was given.
    CGraphStandard graph(&host, settings.get());
    ASSERT_TRUE(graph.CreateGraph(c.code, nullptr, messages.Wnd()));
    ASSERT_EQ(graph.OpenMedia(enginetest::Wide(path).c_str(), 0), 0) << c.name;
    EXPECT_EQ(graph.GetPlaybackState(), PlaybackStopped);
    EXPECT_TRUE(graph.IsOpen());
    const double expected = mediatest::ProbeDuration(path);
    // Durations are in units of 100 ns, so a two-second file gives about 20,000,000, or 2.0 after
    // the division.
    EXPECT_NEAR(graph.GetDuration() / 1e7, expected, 0.15) << c.name;
    ASSERT_TRUE(enginetest::PlayToEnd(graph)) << c.name;
    if (c.video) {
        EXPECT_EQ(enginetest::RenderedVideoFrames(graph), enginetest::ProbeVideoFrames(path)) << c.name;
    }
    const std::vector<MSG> posted = messages.Drain();
    // With rebuilt set, the insertion after the first entry gives opening, closed, opening,
    // stopped, playing, stopped.
    std::vector<std::pair<int, int>> states = {
        {PlaybackOpening, 0}, {PlaybackStopped, 0}, {PlaybackPlaying, 0}, {PlaybackStopped, 0}};
    // A graph made again closes the first one on the way.
    if (c.rebuilt) states.insert(states.begin() + 1, {{PlaybackClosed, 0}, {PlaybackOpening, 0}});
    EXPECT_EQ(MessageWindow::States(posted), states) << c.name;
    EXPECT_EQ(MessageWindow::Count(posted, WM_VEK_PBEOF), 1) << c.name;
    // Comes after the drain, so the closed state of this call is not part of the list compared
    // above.
    graph.CloseGraph();
    EXPECT_EQ(graph.GetPlaybackState(), PlaybackClosed);
    EXPECT_FALSE(graph.HasGraph());
    EXPECT_EQ(graph.GetFormatCode(), kFormatCodeUnknown);
    EXPECT_TRUE(graph.GetMediaPath().empty());
}

// The case name becomes the test name suffix, so names must be unique and use only characters
// gtest accepts.
INSTANTIATE_TEST_SUITE_P(
    Formats, FilePlayback,
    ::testing::Values(MediaCase{"mp4", 19, true}, MediaCase{"mkv", 32, true}, MediaCase{"avi", 5, true},
                      MediaCase{"noindex", 6, true}, MediaCase{"ogg", 28, true}, MediaCase{"webm", 32, true},
                      MediaCase{"flv", 37, true}, MediaCase{"ps", 15, true}, MediaCase{"ts", 16, true},
                      MediaCase{"rm", 31, true}, MediaCase{"wmv", 10, true, true},
                      MediaCase{"wav", 58, false}, MediaCase{"mp3", 22, false}, MediaCase{"flac", 42, false}),
    [](const ::testing::TestParamInfo<MediaCase>& info) { return std::string(info.param.name); });

} // namespace fileplaybacktest
