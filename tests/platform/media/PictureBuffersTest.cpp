// The decoder's own picture buffers against FFmpeg's: the same pixels as the
// ffmpeg tool decodes, through a change of picture size, with frame threads,
// and pictures that stay readable after their decoder is gone.

#include "platform/media/Demuxer.h"
#include "platform/media/VideoDecoder.h"

#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace vek::media;

namespace {

// One second of video at this size. The sizes used are even in both directions, so halving them
// for the chroma planes is exact.
struct SizePart {
    int width;
    int height;
};

// H.264 in MPEG-TS, a second of each size in turn (the sizes are no multiple
// of a macroblock, so the rows carry padding).
std::string MakeSizes(const std::string& name, const std::vector<SizePart>& parts) {
    // MPEG-TS files can be joined by appending their bytes, so the parts become one stream whose
    // picture size changes midway. The part files stay on disk because ReferencePictures decodes
    // them one by one.
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string size = std::to_string(parts[i].width) + "x" + std::to_string(parts[i].height);
        // Part i starts at second i, so the times keep rising across the joins. The B-frames make
        // the decoder reorder pictures, so some may still be held back when the size changes.
        const std::string part = mediatest::MakeMedia(
            name + "-" + std::to_string(i) + ".ts",
            {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=1", "-c:v", "libx264", "-bf",
             "2", "-g", "10", "-pix_fmt", "yuv420p", "-output_ts_offset", std::to_string(i)});
        // An empty path tells the test to skip instead of failing.
        if (part.empty()) return {};
        const std::vector<uint8_t> bytes = mediatest::ReadFile(part);
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    const std::string path = mediatest::TempDir() + "/" + name + ".ts";
    mediatest::WriteFile(path, joined.data(), joined.size());
    return path;
}

// Every picture the ffmpeg tool decodes from `path`, as packed planar 4:2:0.
std::vector<std::vector<uint8_t>> ReferencePictures(const std::string& path,
                                                    const std::vector<SizePart>& parts) {
    std::vector<std::vector<uint8_t>> pictures;
    // One scratch file serves all the parts; the -y option lets each run overwrite the last, and
    // it is read back before the next run.
    const std::string raw = mediatest::TempDir() + "/reference.yuv";
    // Each size on its own: the tool would scale every picture to the first size.
    for (size_t i = 0; i < parts.size(); ++i) {
        // Dropping the three characters of ".ts" rebuilds the name given by MakeSizes:
        // ".../sizes.ts" becomes ".../sizes-0.ts". The two functions must keep the same naming.
        const std::string part = path.substr(0, path.size() - 3) + "-" + std::to_string(i) + ".ts";
        if (mediatest::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", part, "-f", "rawvideo",
                            "-pix_fmt", "yuv420p", raw})
                .exitCode != 0)
            return {};
        const std::vector<uint8_t> bytes = mediatest::ReadFile(raw);
        // Luma plus two quarter-size chroma planes: 174x102 gives 17748 * 3 / 2 = 26622 bytes.
        const size_t frameSize = size_t(parts[i].width) * parts[i].height * 3 / 2;
        // The bound admits whole pictures only, so a cut-off tail is dropped and shows up as a
        // wrong count in the test.
        for (size_t at = 0; at + frameSize <= bytes.size(); at += frameSize)
            pictures.emplace_back(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + frameSize));
    }
    return pictures;
}

// Copies row by row, taking only the visible width, because the stride may be larger. The result
// has the byte order of ffmpeg's rawvideo output, so the two can be compared directly.
std::vector<uint8_t> Packed(const VideoFrame& frame) {
    std::vector<uint8_t> out;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? frame.Width() / 2 : frame.Width();
        const int h = plane ? frame.Height() / 2 : frame.Height();
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = frame.Plane(plane) + ptrdiff_t(y) * frame.Stride(plane);
            out.insert(out.end(), row, row + w);
        }
    }
    return out;
}

// The parameter is the decoder's thread count.
class PictureBuffers : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(PictureBuffers, SamePicturesAsFfmpegThroughSizeChanges) {
    // The size first grows and then shrinks, so buffers made for one size fit neither change.
    const std::vector<SizePart> parts = {{174, 102}, {322, 182}, {94, 66}};
    const std::string path = MakeSizes("sizes", parts);
    if (path.empty()) GTEST_SKIP() << "ffmpeg could not make the sample";
    const std::vector<std::vector<uint8_t>> reference = ReferencePictures(path, parts);
    // Three parts of 25 pictures each.
    ASSERT_EQ(reference.size(), 75u);

    // Declared outside the block below, so that the pictures are still held when the demuxer and
    // decoder have gone.
    std::vector<VideoFrame> frames;
    {
        Demuxer demuxer;
        ASSERT_EQ(demuxer.Open(std::shared_ptr<ByteSource>(FileByteSource::Open(path))), MediaResult::Ok);
        ASSERT_FALSE(demuxer.Streams().empty());
        auto decoder = std::make_unique<VideoDecoder>();
        VideoDecoderOptions options;
        options.threadCount = GetParam();
        ASSERT_EQ(decoder->Open(demuxer.Streams()[0], options), MediaResult::Ok) << decoder->LastError();
        auto take = [&] {
            VideoFrame frame;
            while (decoder->ReceiveFrame(frame) == MediaResult::Ok)
                frames.push_back(std::move(frame));
        };
        Packet packet;
        // Again means the packet was not taken: pictures must be received first and the same
        // packet sent once more. Reading the next packet instead would lose one.
        while (demuxer.ReadPacket(packet) == MediaResult::Ok) {
            while (decoder->SendPacket(packet) == MediaResult::Again)
                take();
            take();
        }
        // Releases the pictures still held for reordering or by frame threads; without it the
        // count would fall short of 75.
        decoder->SendEndOfStream();
        take();
        // The pictures outlive their decoder.
        decoder.reset();
    }
    ASSERT_EQ(frames.size(), reference.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        // Each part has 25 pictures, so picture 30 is checked against parts[1], which is 322x182.
        const SizePart& size = parts[i / 25];
        ASSERT_EQ(frames[i].Width(), size.width) << "picture " << i;
        ASSERT_EQ(frames[i].Height(), size.height) << "picture " << i;
        EXPECT_EQ(frames[i].PixelFormatName(), "yuv420p");
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole pictures of bytes.
        EXPECT_TRUE(Packed(frames[i]) == reference[i]) << "picture " << i << " differs from ffmpeg's";
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, PictureBuffers, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "threads" + std::to_string(info.param);
                         });
