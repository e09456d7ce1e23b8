/*
 * Drives FrameEncoder from Open through EncodeFrame to Close and judges it by the file it leaves.
 * Picture builds two-coloured input frames, and the palette functions give each frame index its
 * own pair of colours, so order can be checked after decoding. The finished GIF is read back by
 * the block walker ReadGif and, in some tests, by ffprobe, ffmpeg and gifsicle. Reading comes
 * after Close, because ReadGif rejects a file without a trailer. The remaining tests cover refused
 * starts, a second Open and writes that fail part way.
 */
#include "animencoder/FrameEncoder.h"
#include "tests/animencoder/GifTestSupport.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace animencoder;
using giftest::Rgb;

namespace {

// A picture of `format` (BGR24 or BGRA) with a left and a right colour.
struct Picture {
    // Allocated before the constructor body runs, so the body can fill in the fields straight
    // away. The destructor frees the frame together with its buffer.
    AVFrame* frame = av_frame_alloc();
    Picture(int width, int height, AVPixelFormat format, Rgb left, Rgb right) {
        frame->width = width;
        frame->height = height;
        frame->format = format;
        // Size and format must be set before this call, which works out the buffer from them. The
        // alignment of 32 can make linesize larger than width times bytes.
        if (av_frame_get_buffer(frame, 32) < 0) throw std::runtime_error("no frame buffer");
        const int bytes = format == AV_PIX_FMT_BGR24 ? 3 : 4;
        for (int y = 0; y < height; ++y) {
            // Rows are found through linesize, not width: a 13 pixel BGR24 row holds 39 bytes of
            // picture but takes up more in the buffer.
            uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
            for (int x = 0; x < width; ++x) {
                // The division rounds down, so with an odd width the right half is wider: 13
                // columns give 6 left and 7 right.
                const Rgb& c = x < width / 2 ? left : right;
                row[x * bytes] = static_cast<uint8_t>(c.b);
                row[x * bytes + 1] = static_cast<uint8_t>(c.g);
                row[x * bytes + 2] = static_cast<uint8_t>(c.r);
                // Full alpha, so that a BGRA picture is opaque.
                if (bytes == 4) row[x * bytes + 3] = 255;
            }
        }
    }
    ~Picture() { av_frame_free(&frame); }
};

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0};
// The order matters: the two functions below step through it by frame index.
const Rgb kPalette[] = {kRed, kGreen, kBlue, kWhite, kBlack};

// Neighbouring frames get different colours, so a lost, repeated or swapped frame shows up. The
// sequence starts again after five frames.
Rgb LeftOfInFrames(int i) {
    return kPalette[i % 5];
}
// Two entries ahead of the left colour, so the halves of a frame differ. Frame 3 has white on the
// left and kPalette[5 % 5], red, on the right.
Rgb RightOfInFrames(int i) {
    return kPalette[(i + 2) % 5];
}

// GoogleTest builds a new fixture for each test, so each has its own folder, removed with its
// content afterwards. The folder must stay declared before gif, whose initialiser uses it.
class FrameEncoderTest : public ::testing::Test {
protected:
    giftest::TempFolder folder;
    std::string gif = folder / "out.gif";
};

} // namespace

// The whole path with outside readers: frame count, size, per-frame delays,
// the loop extension and the pictures in order.
TEST_F(FrameEncoderTest, WritesAnAnimatedGifThatOutsideReadersDecode) {
    // One frame for each palette entry, so no colour pair occurs twice.
    constexpr int kFrames = 5;
    FrameEncoder encoder;
    // Input of 64x48 is halved to 32x24, so the size checks below tell the output size from the
    // input size.
    ASSERT_TRUE(encoder.Open(gif, 64, 48, 32, 24, 0.1));
    for (int i = 0; i < kFrames; ++i) {
        Picture picture(64, 48, AV_PIX_FMT_BGR24, LeftOfInFrames(i), RightOfInFrames(i));
        ASSERT_TRUE(encoder.EncodeFrame(*picture.frame));
    }
    EXPECT_EQ(encoder.FramesEncoded(), kFrames);
    ASSERT_TRUE(encoder.Close());

    const giftest::GifInfo info = giftest::ReadGif(gif);
    ASSERT_TRUE(info.valid) << info.error;
    EXPECT_EQ(info.width, 32);
    EXPECT_EQ(info.height, 24);
    EXPECT_EQ(info.images, kFrames);
    // GIF delays count hundredths of a second, so 0.1 s is 10. Comparing the whole vector also
    // checks the last frame.
    EXPECT_EQ(info.delays, std::vector<int>(kFrames, 10));
    EXPECT_EQ(info.loopCount, 0); // loops for ever

    const auto probe = giftest::Probe(gif);
    ASSERT_TRUE(probe.has_value()) << "ffprobe cannot read the GIF";
    EXPECT_EQ(probe->frames, kFrames);
    EXPECT_EQ(probe->width, 32);
    EXPECT_EQ(probe->height, 24);

    const auto frames = giftest::DecodeFrames(gif, 32, 24);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        // The colours meet at column 16. Columns 4 and 27 lie well away from it, where scaling
        // does not mix the two halves.
        const Rgb left = giftest::PixelOf(frames[i], 32, 4, 12),
                  right = giftest::PixelOf(frames[i], 32, 27, 12);
        EXPECT_TRUE(giftest::Near(left, LeftOfInFrames(i))) << "frame " << i << " left " << giftest::ToString(left);
        EXPECT_TRUE(giftest::Near(right, RightOfInFrames(i)))
            << "frame " << i << " right " << giftest::ToString(right);
    }

    // gifsicle is an optional extra reader: without it these checks are left out and the test can
    // still pass.
    if (giftest::HaveTool("gifsicle")) {
        const giftest::ToolResult r = giftest::RunTool({"gifsicle", "--info", gif});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.output.find(std::to_string(kFrames) + " images"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("loop forever"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("delay 0.10s"), std::string::npos) << r.output;
    }
}

// Each frame lasts the frame time in the GIF's hundredths, the last one and a
// lone frame included.
TEST_F(FrameEncoderTest, EveryFrameShowsForTheFrameTime) {
    // The delays are rounded to the nearest hundredth but never below 1: 1/24 s is 4.17 and gives
    // 4, 1/15 s is 6.67 and gives 7, and 0.001 s is 0.1 and gives 1.
    struct Case {
        double seconds;
        int frames;
        int delay;
    } cases[] = {{0.1, 3, 10}, {1.0 / 24, 4, 4}, {0.5, 2, 50}, {1.0 / 15, 1, 7}, {0.001, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        FrameEncoder encoder;
        // Each case writes to the same path, so Open has to replace the earlier GIF. Leftover
        // bytes would come after the trailer and make ReadGif report the file as invalid.
        ASSERT_TRUE(encoder.Open(gif, 16, 16, 16, 16, c.seconds));
        for (int i = 0; i < c.frames; ++i) {
            Picture picture(16, 16, AV_PIX_FMT_BGR24, LeftOfInFrames(i), RightOfInFrames(i));
            ASSERT_TRUE(encoder.EncodeFrame(*picture.frame));
        }
        ASSERT_TRUE(encoder.Close());
        const giftest::GifInfo info = giftest::ReadGif(gif);
        ASSERT_TRUE(info.valid) << info.error;
        EXPECT_EQ(info.delays, std::vector<int>(c.frames, c.delay));
    }
}

// Frames need not match the first one: another size, 32 bits, a padded
// stride; each is scaled to the GIF's size.
TEST_F(FrameEncoderTest, TakesFramesOfOtherSizesAndFormats) {
    FrameEncoder encoder;
    ASSERT_TRUE(encoder.Open(gif, 50, 30, 40, 20, 0.2));
    Picture first(50, 30, AV_PIX_FMT_BGR24, kRed, kBlue);
    // Differs from the opened 50x30 in shape as well as in depth, so it is stretched to 40x20 and
    // the colours still meet in the middle.
    Picture wide32(90, 10, AV_PIX_FMT_BGRA, kGreen, kWhite);
    Picture odd(13, 7, AV_PIX_FMT_BGR24, kBlue, kRed);
    for (Picture* p : {&first, &wide32, &odd})
        ASSERT_TRUE(encoder.EncodeFrame(*p->frame));
    ASSERT_TRUE(encoder.Close());

    const auto frames = giftest::DecodeFrames(gif, 40, 20);
    ASSERT_EQ(frames.size(), 3u);
    const std::pair<Rgb, Rgb> expected[] = {{kRed, kBlue}, {kGreen, kWhite}, {kBlue, kRed}};
    // The halves meet near column 20, for the 13 pixel picture at about 18 (6/13 of 40), so
    // columns 4 and 35 are clear of the edge in all three frames.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(giftest::Near(giftest::PixelOf(frames[i], 40, 4, 10), expected[i].first)) << i;
        EXPECT_TRUE(giftest::Near(giftest::PixelOf(frames[i], 40, 35, 10), expected[i].second)) << i;
    }
}

TEST_F(FrameEncoderTest, AnOutputThatCannotBeStartedLeavesNothing) {
    struct Case {
        std::string path;
        double seconds;
        int width;
    } cases[] = {
        {folder / "missing-folder/out.gif", 0.1, 16}, // the file cannot be made
        {folder / "out.xyz", 0.1, 16},                // written as MPEG, whose encoder refuses RGB 3:3:2
        {folder / "zero.gif", 0.0, 16},               // no frame time
        {folder / "empty.gif", 0.1, 0},               // no picture size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FrameEncoder encoder;
        // c.width is the output width; the input size stays valid in each case.
        EXPECT_FALSE(encoder.Open(c.path, 16, 16, c.width, 16, c.seconds));
        EXPECT_FALSE(encoder.IsOpen());
        // After a failed Open the other calls must refuse too, and must not create the file late.
        Picture picture(16, 16, AV_PIX_FMT_BGR24, kRed, kBlue);
        EXPECT_FALSE(encoder.EncodeFrame(*picture.frame));
        EXPECT_FALSE(encoder.Close());
        EXPECT_FALSE(giftest::FileExists(c.path));
    }
}

TEST_F(FrameEncoderTest, AnEncoderIsNeverReopened) {
    FrameEncoder encoder;
    ASSERT_TRUE(encoder.Open(gif, 16, 16, 16, 16, 0.1));
    // The refused call must leave the first recording open and must not touch the second path.
    EXPECT_FALSE(encoder.Open(folder / "second.gif", 16, 16, 16, 16, 0.1));
    EXPECT_TRUE(encoder.IsOpen());
    EXPECT_FALSE(giftest::FileExists(folder / "second.gif"));
}

// A disk that fills up during the recording (here a file-size limit): the
// encoder reports it and leaves a GIF of the frames that reached the disk
// whole, ending in a trailer, or no file when none did.
TEST_F(FrameEncoderTest, AFullDiskLeavesAGifOfTheWholeFramesOrNone) {
    struct sigaction ignore {
    }, previous{};
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, an error the encoder can report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);

    struct Case {
        rlim_t limit;
        // Whether a GIF is expected to remain: 24 KiB has room for at least one whole noise frame,
        // 300 bytes for none.
        bool gifLeft;
    } cases[] = {{24 * 1024, true}, {300, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        FrameEncoder encoder;
        ASSERT_TRUE(encoder.Open(gif, 96, 96, 96, 96, 0.1));
        rlimit limited = saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again afterwards.
        limited.rlim_cur = c.limit;
        setrlimit(RLIMIT_FSIZE, &limited);
        int encoded = 0;
        bool refused = false;
        // Stops at the first refusal; 60 frames are the upper bound for reaching the limit.
        for (int i = 0; i < 60 && !refused; ++i) {
            // Noise, so that frames do not compress to nothing.
            Picture picture(96, 96, AV_PIX_FMT_BGR24, kRed, kBlue);
            for (int y = 0; y < 96; ++y)
                for (int x = 0; x < 96 * 3; ++x)
                    picture.frame->data[0][y * picture.frame->linesize[0] + x] =
                        static_cast<uint8_t>((x * 7919 + y * 104729 + i * 13) % 251);
            if (encoder.EncodeFrame(*picture.frame))
                ++encoded;
            else
                refused = true;
        }
        // Close runs while the limit still holds, since the failure may first show when remaining
        // data is written. The limit is lifted before the results are read.
        const bool closed = encoder.Close();
        setrlimit(RLIMIT_FSIZE, &saved);

        EXPECT_TRUE(refused || !closed) << "the limit was never reached";
        // Close has to report the failure even when EncodeFrame already did.
        EXPECT_FALSE(closed);
        EXPECT_FALSE(encoder.EncodeFrame(*Picture(96, 96, AV_PIX_FMT_BGR24, kRed, kBlue).frame));
        if (!c.gifLeft) {
            EXPECT_FALSE(giftest::FileExists(gif));
            continue;
        }
        const giftest::GifInfo info = giftest::ReadGif(gif);
        ASSERT_TRUE(info.valid) << info.error;
        EXPECT_GE(info.images, 1);
        // Fewer images than accepted frames is allowed, because a frame can be accepted and still
        // not reach the disk whole.
        EXPECT_LE(info.images, encoded);
        const auto probe = giftest::Probe(gif);
        ASSERT_TRUE(probe.has_value());
        EXPECT_EQ(probe->frames, info.images);
    }
    sigaction(SIGXFSZ, &previous, nullptr);
}
