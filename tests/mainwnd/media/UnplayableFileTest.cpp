// Files that cannot be played, opened through the window's open path: a file
// that is no media, or whose container is damaged, is told so (and probed
// once); a file whose stream has no decoder gets the codec dialog.

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <random>

extern "C" {
#include <libavutil/log.h>
}

namespace unplayable_file_test {

using openpathtest::OpenPathFixture;
namespace fs = std::filesystem;

// FFmpeg's error when it gives up on a file's container: one a probe of the
// files below ("moov atom not found" for the MP4 family, "EBML header parsing
// failed" for Matroska).
std::atomic<int> g_containerFailures{0};

void CountContainerFailures(void* object, int level, const char* format, va_list args) {
    if (level <= AV_LOG_ERROR) {
        char line[512];
        va_list copy;
        va_copy(copy, args);
        std::vsnprintf(line, sizeof line, format, copy);
        va_end(copy);
        const std::string text(line);
        if (text.find("moov atom not found") != std::string::npos ||
            text.find("EBML header parsing failed") != std::string::npos)
            ++g_containerFailures;
    }
    av_log_default_callback(object, level, format, args);
}

class UnplayableFile : public OpenPathFixture {
protected:
    void SetUp() override {
        OpenPathFixture::SetUp();
        av_log_set_callback(CountContainerFailures);
    }
    void TearDown() override {
        av_log_set_callback(av_log_default_callback);
        OpenPathFixture::TearDown();
    }
    // A file of its own folder (no similar files beside it), aged an hour.
    static std::string Place(const std::string& name, const std::string& bytes) {
        const std::string dir = mediatest::TempDir() + "/unplayable-" + name;
        fs::create_directories(dir);
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
        return path;
    }
};

TEST_F(UnplayableFile, NoMediaOrADamagedContainerIsToldSoAndProbedOnce) {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "This is a plain text file, not a movie.\n";
    std::mt19937 random(7);
    std::string noise(200000, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    // An MP4 whose index (moov) is at its end, cut to its first 300 KB.
    const std::string whole = mediatest::MakeMedia(
        "unplayable-whole.mp4", {"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25:duration=20", "-c:v",
                                 "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (whole.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    std::string cut;
    {
        std::ifstream in(whole, std::ios::binary);
        cut.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(cut.size(), 300000u);
    cut.resize(300000);

    const struct {
        const char* name;
        const std::string& bytes;
    } cases[] = {{"text.mp4", text}, {"random.mkv", noise}, {"cut.mp4", cut}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Place(c.name, c.bytes);
        wnd->errorBoxes.clear();
        wnd->dialogs.clear();
        g_containerFailures = 0;
        EXPECT_EQ(wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(path), 1, L""), 0);
        // The message comes posted from the failed open.
        mainwndtest::PumpUntilTrue([&] { return !wnd->errorBoxes.empty() || !wnd->dialogs.empty(); }, 30000);
        mainwndtest::PumpUntilTrue([] { return false; }, 200);
        EXPECT_EQ(wnd->State(), MLS_CLOSED);
        EXPECT_TRUE(wnd->dialogs.empty()) << "a media error dialog was shown: " << wnd->dialogs.front();
        EXPECT_EQ(wnd->errorBoxes.size(), 1u);
        if (!wnd->errorBoxes.empty()) {
            EXPECT_NE(wnd->errorBoxes[0].find(
                          L"This media file is possible to be not supportable or to be damaged."),
                      std::wstring::npos)
                << vek::text::WideToUtf8(wnd->errorBoxes[0]);
        }
        EXPECT_EQ(g_containerFailures.load(), 1) << "times the container was probed";
    }
    // A file named relative to the working folder, as one given on the command
    // line, is probed once too.
    {
        const std::string path = Place("relative.mkv", noise);
        const fs::path before = fs::current_path();
        fs::current_path(fs::path(path).parent_path());
        wnd->errorBoxes.clear();
        wnd->dialogs.clear();
        g_containerFailures = 0;
        wnd->OpenMediaItem(L"", L"relative.mkv", 1, L"");
        mainwndtest::PumpUntilTrue([&] { return !wnd->errorBoxes.empty() || !wnd->dialogs.empty(); }, 30000);
        mainwndtest::PumpUntilTrue([] { return false; }, 200);
        fs::current_path(before);
        EXPECT_TRUE(wnd->dialogs.empty());
        EXPECT_EQ(wnd->errorBoxes.size(), 1u);
        EXPECT_EQ(g_containerFailures.load(), 1) << "times the relative file was probed";
    }
    // The cut file written whole again, at the same path: it plays.
    std::string bytes;
    {
        std::ifstream in(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string mended = Place("cut.mp4", bytes);
    wnd->errorBoxes.clear();
    OpenAndWait(mended);
    EXPECT_TRUE(WaitPlaying());
    EXPECT_TRUE(wnd->errorBoxes.empty());
}

// Noise that a demuxer takes for something with nothing to play in it (a
// lyrics file, from its first byte) is told so as well, instead of playing
// a black picture with a clock counting.
TEST_F(UnplayableFile, NoiseThatReadsAsSubtitlesAloneIsToldSo) {
    std::mt19937 random(7);
    std::string noise(200000, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    noise[0] = '[';
    const std::string path = Place("lyrics-noise.mkv", noise);
    EXPECT_EQ(wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(path), 1, L""), 0);
    mainwndtest::PumpUntilTrue([&] { return !wnd->errorBoxes.empty() || !wnd->dialogs.empty(); }, 30000);
    mainwndtest::PumpUntilTrue([] { return false; }, 200);
    EXPECT_EQ(wnd->State(), MLS_CLOSED);
    EXPECT_TRUE(wnd->dialogs.empty()) << "a media error dialog was shown: " << wnd->dialogs.front();
    ASSERT_EQ(wnd->errorBoxes.size(), 1u);
    EXPECT_NE(wnd->errorBoxes[0].find(L"This media file is possible to be not supportable or to be damaged."),
              std::wstring::npos)
        << vek::text::WideToUtf8(wnd->errorBoxes[0]);
}

TEST_F(UnplayableFile, AStreamWithoutADecoderGetsTheCodecDialog) {
    const std::string made = mediatest::MakeMedia(
        "unplayable-fmp4.avi", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=3", "-f", "lavfi",
                                "-i", "sine=duration=3", "-c:v", "mpeg4", "-vtag", "FMP4", "-c:a", "mp2"});
    if (made.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    std::string bytes;
    {
        std::ifstream in(made, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The video's code, in its stream header and its bitmap header, becomes one
    // that nothing decodes.
    for (size_t at = bytes.find("FMP4"); at != std::string::npos; at = bytes.find("FMP4", at))
        bytes.replace(at, 4, "QZXV");
    const std::string path = Place("unknown-video.avi", bytes);
    wnd->OpenMediaItem(L"", vek::text::Utf8ToWide(path), 1, L"");
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return !wnd->dialogs.empty(); }, 30000));
    EXPECT_EQ(wnd->dialogs, std::vector<std::string>{"codec"});
    EXPECT_TRUE(wnd->errorBoxes.empty());
}

} // namespace unplayable_file_test
