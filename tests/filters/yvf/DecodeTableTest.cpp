// Files of many codecs and containers, made with the ffmpeg tool, played
// through File Source -> FFmpeg Splitter -> YVF -> sink. The YV12 output is
// compared with ffmpeg's own yuv420p decoding: byte for byte where nothing is
// scaled, by mean error where libswscale converts (4:2:2, 10 bits, RGB, full
// range, odd sizes).

#include "YvfTestSupport.h"

#include "tests/platform/media/MediaTestSupport.h"

#include "platform/dshow/MediaTypeBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace decodetable {

using namespace yvftest;

struct Case {
    const char* name;    // file name made in the temporary folder
    const char* encoder; // ffmpeg arguments after the test picture
    // Appended after the input that Picture describes, so ffmpeg reads them as options of the
    // output file.
    std::vector<std::string> args;
    int width, height;   // of the source
    int outWidth, outHeight;
    double tolerance;    // mean absolute difference allowed; 0 = identical
    bool uncompressed;   // served by the uncompressed source
};

// Describes a generated input of the wanted length: 10 frames at 25 per second make a duration of
// 0.4. One frame lasts 40 ms, which is the step of 400000 units of 100 ns that the table test
// expects between samples.
std::vector<std::string> Picture(int w, int h, int frames) {
    return {"-f", "lavfi", "-i",
            "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25:duration=" +
                std::to_string(frames / 25.0)};
}

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Pictures of different size, or empty ones, give a value above every tolerance in the table,
    // so missing output fails instead of passing as identical.
    if (a.size() != b.size() || a.empty()) return 1e9;
    // The mean runs over all bytes alike: {10, 20} against {12, 20} gives 1.0. In an I420 picture
    // two thirds of the bytes are luma, so an error confined to chroma is diluted.
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

class DecodeTable : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so a machine without ffmpeg reports
        // skips, not failures.
        if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    }
};

TEST_F(DecodeTable, OutputMatchesFfmpegForEachCodec) {
    // The XVID, DIVX and DX50 rows use the same encoder and differ only in name and tag, so they
    // check that each tag is accepted. odd.mkv is the only row whose output size differs from the
    // source: 721 x 481 becomes 720 x 480.
    const Case cases[] = {
        {"h264.mp4", "", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "5"}, 320, 240, 320, 240, 0, false},
        {"h264.ts", "", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mpegts"}, 320, 240, 320, 240, 0, false},
        {"h264i.mkv", "", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-flags", "+ildct+ilme", "-x264opts", "tff=1"},
         320, 240, 320, 240, 0, false},
        {"h264hi10.mkv", "", {"-c:v", "libx264", "-pix_fmt", "yuv420p10le", "-profile:v", "high10"}, 320, 240, 320,
         240, 3.0, false},
        {"h264422.mkv", "", {"-c:v", "libx264", "-pix_fmt", "yuv422p", "-profile:v", "high422"}, 320, 240, 320, 240,
         3.0, false},
        {"hevc.mp4", "", {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-x265-params", "log-level=none"}, 320, 240, 320,
         240, 0, false},
        {"mpeg1.mpg", "", {"-c:v", "mpeg1video", "-f", "mpeg"}, 320, 240, 320, 240, 0, false},
        {"mpeg2.mpg", "", {"-c:v", "mpeg2video", "-f", "vob"}, 320, 240, 320, 240, 0, false},
        {"xvid.avi", "", {"-c:v", "mpeg4", "-vtag", "XVID"}, 320, 240, 320, 240, 0, false},
        {"divx.avi", "", {"-c:v", "mpeg4", "-vtag", "DIVX"}, 320, 240, 320, 240, 0, false},
        {"dx50.avi", "", {"-c:v", "mpeg4", "-vtag", "DX50"}, 320, 240, 320, 240, 0, false},
        {"theora.ogg", "", {"-c:v", "libtheora"}, 320, 240, 320, 240, 0, false},
        {"vp8.webm", "", {"-c:v", "libvpx"}, 320, 240, 320, 240, 0, false},
        {"vp9.webm", "", {"-c:v", "libvpx-vp9"}, 320, 240, 320, 240, 0, false},
        {"mjpeg.avi", "", {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"}, 320, 240, 320, 240, 1.5, false},
        {"prores.mov", "", {"-c:v", "prores"}, 320, 240, 320, 240, 3.0, false},
        {"dv.mov", "", {"-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-s", "720x576"}, 720, 576, 720, 576, 0, false},
        {"qtrle.mov", "", {"-c:v", "qtrle", "-pix_fmt", "rgb24"}, 320, 240, 320, 240, 3.0, false},
        {"png.mov", "", {"-c:v", "png", "-pix_fmt", "rgb24"}, 320, 240, 320, 240, 3.0, false},
        {"rawyuv.avi", "", {"-c:v", "rawvideo", "-pix_fmt", "yuv420p"}, 320, 240, 320, 240, 0, true},
        {"odd.mkv", "", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, 721, 481, 720, 480, 4.0, false},
    };
    for (const Case& c : cases) {
        // Adds the file name to each failure below. An ASSERT that fails ends the whole test, so
        // the remaining rows are then not tried.
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = Picture(c.width, c.height, 10);
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string path = mediatest::MakeMedia(c.name, args);
        ASSERT_FALSE(path.empty()) << "ffmpeg could not make " << c.name;

        // Interlaced pictures would be deinterlaced: compare the decoding alone.
        DecodeOptions options;
        options.configure = [](IYvf* yvf) { yvf->setDeinterlaceActive(0); };
        const DecodeResult result = DecodeFile(path, options);
        ASSERT_EQ(result.inputConnect, S_OK);
        ASSERT_EQ(result.outputConnect, S_OK);
        EXPECT_TRUE(result.completed);
        EXPECT_EQ(*result.outputType.Subtype(), MEDIASUBTYPE_YV12);
        // Matching pictures would not show which source served the file, so its name is checked as
        // well.
        EXPECT_STREQ(result.info.sourceName, c.uncompressed ? "RAW" : "YVC");
        const BITMAPINFOHEADER* bmi = vek::dshow::BitmapHeaderOf(result.outputType);
        ASSERT_TRUE(bmi);
        // The header's width is rounded up to a multiple of 4 and serves as the stride below; 720
        // stays 720. The height may be negative in a bitmap header, so only its magnitude is
        // compared.
        EXPECT_EQ(bmi->biWidth, (c.outWidth + 3) & ~3);
        EXPECT_EQ(std::abs(bmi->biHeight), c.outHeight);

        // The reference: ffmpeg's frames, scaled like the filter for odd sizes.
        std::vector<std::string> extra;
        if (c.outWidth != c.width || c.outHeight != c.height)
            extra = {"-vf", "scale=" + std::to_string(c.outWidth) + ":" + std::to_string(c.outHeight) +
                                ":flags=bicubic"};
        const auto reference = ReferenceFrames(path, c.outWidth, c.outHeight, extra);
        // Picture was asked for 10 frames. Without this check an empty reference and an empty
        // result would agree and the loop would compare nothing.
        ASSERT_EQ(reference.size(), 10u);
        ASSERT_EQ(result.samples.size(), reference.size());
        for (size_t i = 0; i < reference.size(); ++i) {
            // YV12 stores V before U and I420 stores U before V, so the sample is reordered before
            // it is compared.
            const auto picture = Yv12SampleToI420(result.samples[i].data, c.outWidth, c.outHeight, bmi->biWidth);
            if (c.tolerance == 0) {
                if (picture != reference[i]) {
                    // For 320 x 240, l is 76800, so U starts at 76800 and V at 96000, each 19200
                    // bytes long. ADD_FAILURE does not stop the test, so the differences per plane
                    // are reported before the ASSERT below ends it.
                    const size_t l = size_t(c.outWidth) * c.outHeight;
                    auto part = [&](size_t a, size_t n) {
                        return MeanDifference(std::vector<uint8_t>(picture.begin() + a, picture.begin() + a + n),
                                              std::vector<uint8_t>(reference[i].begin() + a, reference[i].begin() + a + n));
                    };
                    ADD_FAILURE() << "Y " << part(0, l) << " U " << part(l, l / 4) << " V " << part(l + l / 4, l / 4);
                }
                ASSERT_TRUE(picture == reference[i]) << "frame " << i;
            }
            else
                ASSERT_LE(MeanDifference(picture, reference[i]), c.tolerance) << "frame " << i;
        }
        // Times run forward in steps of one frame.
        for (size_t i = 1; i < result.samples.size(); ++i)
            EXPECT_NEAR(double(result.samples[i].start - result.samples[i - 1].start), 400000.0, 1.0) << i;
    }
}

TEST_F(DecodeTable, DirectDecodingIntoTheDeliveryBufferGivesTheSamePictures) {
    std::vector<std::string> args = Picture(320, 240, 10);
    for (const char* a : {"-c:v", "libx264", "-pix_fmt", "yuv420p"})
        args.push_back(a);
    const std::string path = mediatest::MakeMedia("direct.mkv", args);
    ASSERT_FALSE(path.empty());
    DecodeOptions options;
    options.singleThreadChain = false; // nothing to process: decoded straight into the samples
    const DecodeResult result = DecodeFile(path, options);
    const auto reference = ReferenceFrames(path, 320, 240);
    ASSERT_EQ(result.samples.size(), reference.size());
    // 320 is a multiple of 4, so the stride passed here equals the width. EXPECT goes on after a
    // mismatch, so each differing frame is listed.
    for (size_t i = 0; i < reference.size(); ++i)
        EXPECT_TRUE(Yv12SampleToI420(result.samples[i].data, 320, 240, 320) == reference[i]) << i;
}

TEST_F(DecodeTable, Ffv1IsRefused) {
    std::vector<std::string> args = Picture(320, 240, 5);
    for (const char* a : {"-c:v", "ffv1"})
        args.push_back(a);
    const std::string path = mediatest::MakeMedia("ffv1.mkv", args);
    // The file has to exist first, or a missing encoder could look like a refusal.
    ASSERT_FALSE(path.empty());
    const DecodeResult result = DecodeFile(path);
    // Any result but S_OK counts as a refusal; the exact code is left open.
    EXPECT_NE(result.inputConnect, S_OK);
}

} // namespace decodetable
