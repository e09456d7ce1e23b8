/*
 * Decodes generated samples and checks the times, sizes and formats of the pictures, then converts
 * a known picture into each output layout and checks its bytes. Data runs from a sample file
 * through a Demuxer to packets, through a VideoDecoder to VideoFrames, and in the layout tests on
 * through a FrameConverter into a plain buffer. The decoder is driven in a fixed order: open, send
 * a packet, receive until nothing more comes, signal the end of the stream, and drain the rest. A
 * flush is needed before packets follow a seek or a finished drain. Tests that need a sample skip
 * themselves when it could not be made.
 */
#include "platform/media/Demuxer.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/VideoDecoder.h"

#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

using namespace vek::media;
using mediatest::Sample;

namespace {

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body, not
// in a helper. It expands to a declaration and an if, so it cannot be the sole statement of an
// unbraced branch.
#define REQUIRE_SAMPLE(var, kind)                                                                            \
    const std::string var = Sample(kind);                                                                    \
    if (var.empty()) GTEST_SKIP() << "ffmpeg could not make the " << kind << " sample"

std::shared_ptr<ByteSource> OpenFileVd(const std::string& path) {
    return std::shared_ptr<ByteSource>(FileByteSource::Open(path));
}

// Passes over attached pictures, which are stills such as cover art and would not give a run of
// timed frames. Returns -1 if no stream fits; callers check that before using it as an index into
// Streams().
int VideoStream(const Demuxer& d) {
    for (const StreamInfo& s : d.Streams())
        if (s.kind == MediaKind::Video && !s.isAttachedPicture) return s.index;
    return -1;
}

// Feeds every packet of the video stream and drains the decoder.
std::vector<VideoFrame> DecodeAll(Demuxer& d, VideoDecoder& dec, int stream) {
    std::vector<VideoFrame> frames;
    // Stops at the first result other than Ok, whatever it is; only the last drain below tells the
    // end of the stream from an error.
    auto take = [&] {
        for (;;) {
            VideoFrame f;
            if (dec.ReceiveFrame(f) != MediaResult::Ok) break;
            frames.push_back(std::move(f));
        }
    };
    Packet p;
    while (d.ReadPacket(p) == MediaResult::Ok) {
        if (p.stream != stream) continue;
        MediaResult r;
        // Again leaves the packet unsent, so pictures are taken out and the same packet is offered
        // again.
        while ((r = dec.SendPacket(p)) == MediaResult::Again)
            take();
        EXPECT_EQ(r, MediaResult::Ok) << dec.LastError();
        take();
    }
    EXPECT_EQ(dec.SendEndOfStream(), MediaResult::Ok);
    // The drain has to finish with EndOfStream. Any other result is recorded as a failure and also
    // leaves the loop, so an error that repeats cannot hang the test.
    for (;;) {
        VideoFrame f;
        const MediaResult r = dec.ReceiveFrame(f);
        if (r == MediaResult::EndOfStream) break;
        EXPECT_EQ(r, MediaResult::Ok);
        if (r != MediaResult::Ok) break;
        frames.push_back(std::move(f));
    }
    return frames;
}

// A kind of sample and the thread count to decode it with.
struct DecodeCase {
    const char* sample;
    int threads;
};

class VideoDecoderFormat : public ::testing::TestWithParam<DecodeCase> {};

// Gives names such as "mp4_threads4". The suffix keeps the two mp4 cases apart, since gtest needs
// unique names.
std::string CaseNameVd(const ::testing::TestParamInfo<DecodeCase>& info) {
    return std::string(info.param.sample) + "_threads" + std::to_string(info.param.threads);
}

} // namespace

// Every packet gives a picture of the stream's size and format, in
// presentation order, with the time of its packet.
TEST_P(VideoDecoderFormat, DecodesEveryFrameWithItsTime) {
    REQUIRE_SAMPLE(path, GetParam().sample);
    Demuxer d;
    ASSERT_EQ(d.Open(OpenFileVd(path)), MediaResult::Ok);
    const int stream = VideoStream(d);
    ASSERT_GE(stream, 0);
    VideoDecoder dec;
    VideoDecoderOptions options;
    options.threadCount = GetParam().threads;
    ASSERT_EQ(dec.Open(d.Streams()[stream], options), MediaResult::Ok) << dec.LastError();
    EXPECT_TRUE(dec.IsOpen());

    // Collected with a second demuxer, so that the first is still at the start of the file for
    // decoding. Packets come in decoding order, which differs from presentation order when there
    // are B-frames, so the set serves only to look times up; the order is checked separately
    // below.
    std::set<MediaTime> packetTimes;
    {
        Demuxer scan;
        ASSERT_EQ(scan.Open(OpenFileVd(path)), MediaResult::Ok);
        Packet p;
        while (scan.ReadPacket(p) == MediaResult::Ok)
            if (p.stream == stream) packetTimes.insert(p.pts != kNoTime ? p.pts : p.dts);
    }

    const std::vector<VideoFrame> frames = DecodeAll(d, dec, stream);
    ASSERT_EQ(frames.size(), 50u);
    MediaTime previous = kNoTime;
    for (const VideoFrame& f : frames) {
        EXPECT_EQ(f.Width(), 160);
        EXPECT_EQ(f.Height(), 120);
        EXPECT_EQ(f.PixelFormatName(), "yuv420p");
        // A row may carry padding, so only the lower bound is fixed: 160 bytes for luma and 80 for
        // the half-width chroma.
        EXPECT_GE(f.Stride(0), 160);
        EXPECT_GE(f.Stride(1), 80);
        EXPECT_NE(f.Plane(2), nullptr);
        // yuv420p has three planes; asking for a fourth must give null.
        EXPECT_EQ(f.Plane(3), nullptr);
        ASSERT_NE(f.pts, kNoTime);
        EXPECT_TRUE(packetTimes.count(f.pts)) << f.pts;
        // The first picture has nothing to compare with. From then on a strict greater-than
        // rejects both a step back and a repeated picture.
        if (previous != kNoTime) {
            EXPECT_GT(f.pts, previous); // presentation order, each packet's picture once
        }
        previous = f.pts;
        EXPECT_EQ(f.duration, 400000);
    }
    EXPECT_TRUE(frames.front().keyFrame);
}

// The containers vary along with the thread counts, so reordering is tried with and without
// several threads.
INSTANTIATE_TEST_SUITE_P(Formats, VideoDecoderFormat,
                         ::testing::Values(DecodeCase{"mp4", 1}, DecodeCase{"mp4", 4}, DecodeCase{"mkv", 0},
                                           DecodeCase{"avi", 2}, DecodeCase{"ogg", 1}, DecodeCase{"flv", 1},
                                           DecodeCase{"ts", 3}),
                         CaseNameVd);

// A wrapper that has only the sample bytes and their times, as a filter
// receives them, decodes the same pictures; a flush after a seek starts clean.
TEST(VideoDecoder, RawSamplesAndFlushAfterSeek) {
    REQUIRE_SAMPLE(path, "mkv");
    Demuxer d;
    ASSERT_EQ(d.Open(OpenFileVd(path)), MediaResult::Ok);
    StreamInfo type = d.Streams()[0];
    // What a media type carries: no FFmpeg id, just the subtype tag, sizes and the avcC.
    StreamInfo fromType;
    fromType.kind = MediaKind::Video;
    fromType.fourcc = MakeFourcc('A', 'V', 'C', '1');
    fromType.width = type.width;
    fromType.height = type.height;
    fromType.extradata = type.extradata;
    VideoDecoder dec;
    ASSERT_EQ(dec.Open(fromType), MediaResult::Ok) << dec.LastError();
    EXPECT_EQ(dec.CodecName(), "h264");

    int decoded = 0;
    Packet p;
    // The counter moves only for packets of stream 0, so 30 video packets are sent however many
    // others lie between them. The loop also ends if the file runs out.
    for (int i = 0; i < 30 && d.ReadPacket(p) == MediaResult::Ok;) {
        if (p.stream != 0) continue;
        ++i;
        // Here Again counts as a failure: each send is followed by a full drain, so there should
        // be room for the next packet.
        ASSERT_EQ(dec.SendPacket(p.Data(), p.Size(), p.pts, p.dts, p.duration, p.keyFrame), MediaResult::Ok);
        VideoFrame f;
        while (dec.ReceiveFrame(f) == MediaResult::Ok)
            ++decoded;
    }
    EXPECT_GT(decoded, 10); // the decoder holds a few back for reordering and threads

    // Both halves must be reset before the next packet: the seek moves the demuxer, and the flush
    // drops pictures the decoder still holds from the old position.
    ASSERT_EQ(d.Seek(kUnitsPerSecond), MediaResult::Ok);
    dec.Flush();
    std::vector<MediaTime> times;
    // Five pictures are enough to stop reading, but the drain after the end of the stream may add
    // more.
    while (times.size() < 5 && d.ReadPacket(p) == MediaResult::Ok) {
        if (p.stream != 0) continue;
        ASSERT_EQ(dec.SendPacket(p), MediaResult::Ok);
        VideoFrame f;
        while (dec.ReceiveFrame(f) == MediaResult::Ok)
            times.push_back(f.pts);
    }
    dec.SendEndOfStream();
    VideoFrame f;
    while (dec.ReceiveFrame(f) == MediaResult::Ok)
        times.push_back(f.pts);
    // Also guards the next check, since min_element on an empty vector would give an iterator that
    // cannot be read. That check allows times down to a tenth of a second before the seek target.
    ASSERT_FALSE(times.empty());
    // Nothing from before the seek comes out after the flush.
    EXPECT_GE(*std::min_element(times.begin(), times.end()), 9 * kUnitsPerSecond / 10);
    // After draining, a flush makes the decoder take input again.
    dec.Flush();
    ASSERT_EQ(d.Seek(0), MediaResult::Ok);
    // The empty body skips packets of other streams; p then holds the first packet of stream 0,
    // which is sent below.
    while (d.ReadPacket(p) == MediaResult::Ok && p.stream != 0) {
    }
    EXPECT_EQ(dec.SendPacket(p), MediaResult::Ok);
}

TEST(VideoDecoder, BadInputGivesErrors) {
    // The same decoder goes through every stage of this test: unopened, refused opens, a good
    // open, junk and then real data. So it also checks that a failed Open does not block a later
    // one.
    VideoDecoder dec;
    EXPECT_EQ(dec.SendPacket(Packet::FromData("x", 1)), MediaResult::NotOpen);
    VideoFrame f;
    EXPECT_EQ(dec.ReceiveFrame(f), MediaResult::NotOpen);

    StreamInfo audio;
    audio.kind = MediaKind::Audio;
    audio.codecName = "aac";
    EXPECT_EQ(dec.Open(audio), MediaResult::InvalidArgument);
    // A video stream is the right kind of input, so an unknown tag gives NotSupported, where the
    // audio stream above gives InvalidArgument.
    StreamInfo unknown;
    unknown.kind = MediaKind::Video;
    unknown.fourcc = MakeFourcc('Z', 'Z', 'Z', 'Z');
    EXPECT_EQ(dec.Open(unknown), MediaResult::NotSupported);

    // Garbage in place of H.264 pictures: errors or nothing, never a crash; good data decodes afterwards.
    REQUIRE_SAMPLE(path, "mp4");
    Demuxer d;
    ASSERT_EQ(d.Open(OpenFileVd(path)), MediaResult::Ok);
    ASSERT_EQ(dec.Open(d.Streams()[0], {1}), MediaResult::Ok);
    std::vector<uint8_t> junk(5000);
    // A fixed pattern, so every run feeds the same bytes. The product is formed before the shift
    // and cut to its low byte: i = 1 gives 7919 >> 3 = 989, stored as 221, and i = 2 gives 1979,
    // stored as 187.
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<uint8_t>(i * 7919 >> 3);
    for (int i = 0; i < 5; ++i) {
        const MediaResult r = dec.SendPacket(junk.data(), junk.size(), i * 400000);
        // Both answers are allowed, because junk may be refused at once or accepted and yield no
        // picture.
        EXPECT_TRUE(r == MediaResult::Ok || r == MediaResult::InvalidData) << MediaResultName(r);
        while (dec.ReceiveFrame(f) == MediaResult::Ok) {
        }
    }
    // Empty input is an error and not a hidden end-of-stream signal; that has its own call,
    // SendEndOfStream.
    EXPECT_EQ(dec.SendPacket(nullptr, 0, 0), MediaResult::InvalidArgument);
    // Clears whatever the junk left behind, so the real packets start from a clean state.
    dec.Flush();
    int good = 0;
    Packet p;
    // The demuxer has not been read yet, so the whole sample of 50 pictures is sent. No end of
    // stream follows, and the pictures still held back are not counted, hence the bound of 40.
    while (d.ReadPacket(p) == MediaResult::Ok)
        if (p.stream == 0 && dec.SendPacket(p) == MediaResult::Ok)
            while (dec.ReceiveFrame(f) == MediaResult::Ok)
                ++good;
    EXPECT_GT(good, 40);
}

namespace {

// The first picture of the red-over-blue sample.
VideoFrame RedBlueFrame() {
    // Returned on each failure. An empty frame tells the callers to skip, because a GTEST_SKIP in
    // here would not end the calling test.
    VideoFrame none;
    const std::string path = Sample("redblue");
    if (path.empty()) return none;
    Demuxer d;
    if (d.Open(OpenFileVd(path)) != MediaResult::Ok) return none;
    VideoDecoder dec;
    if (dec.Open(d.Streams()[0], {1}) != MediaResult::Ok) return none;
    Packet p;
    // Returns as soon as a picture comes out. The frame is handed back after the local decoder and
    // demuxer are destroyed, so it must stay valid without them.
    while (d.ReadPacket(p) == MediaResult::Ok) {
        dec.SendPacket(p);
        VideoFrame f;
        if (dec.ReceiveFrame(f) == MediaResult::Ok) return f;
    }
    // For a sample so short that the decoder holds its first picture until the input ends.
    dec.SendEndOfStream();
    VideoFrame f;
    if (dec.ReceiveFrame(f) == MediaResult::Ok) return f;
    return none;
}

// BT.601 limited range: red and blue.
constexpr int kRedY = 81, kRedU = 90, kRedV = 240;
// U and V lie far apart in both colours, 90 against 240 and 240 against 110, so swapped chroma
// planes cannot pass within the tolerance of ExpectNear.
constexpr int kBlueY = 41, kBlueU = 240, kBlueV = 110;

// Lossy coding and rounding move the values a little: an expected 81 accepts 78 to 84.
void ExpectNear(int actual, int expected, const char* what) {
    EXPECT_LE(std::abs(actual - expected), 3) << what;
}

// An output format together with the padding to add to each row.
struct LayoutCase {
    PictureFormat format;
    int extraStride; // bytes beyond the default stride
};

class FrameConverterLayout : public ::testing::TestWithParam<LayoutCase> {};

} // namespace

// Each layout puts the planes where a renderer looks for them, at the stride
// it gives, and writes nothing past the picture or into the padding.
TEST_P(FrameConverterLayout, PlanesAtTheirPlaces) {
    const VideoFrame frame = RedBlueFrame();
    if (frame.Empty()) GTEST_SKIP() << "no red/blue sample";
    // The sample positions below are fixed numbers that hold only for a 64x48 picture.
    ASSERT_EQ(frame.Width(), 64);
    ASSERT_EQ(frame.Height(), 48);
    const LayoutCase c = GetParam();
    const int w = 64, h = 48;
    const int stride = DefaultStride(c.format, w) + c.extraStride;
    const size_t size = PictureSize(c.format, stride, h);
    // The 64 bytes past the picture catch writes beyond its end. The fill value 0xCD is 205, which
    // matches none of the expected colours, so samples that were never written fail as well.
    std::vector<uint8_t> buffer(size + 64, 0xCD);
    FrameConverter converter;
    ASSERT_EQ(converter.Convert(frame, c.format, buffer.data(), size, stride), MediaResult::Ok);
    for (size_t i = size; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xCD) << "written past the picture";

    const uint8_t* b = buffer.data();
    // Rows 4 and 44 stay well clear of the colour edge. In the chroma planes of half height they
    // become rows 2 and 22.
    const int topRow = 4, bottomRow = h - 4; // inside the red and the blue half
    switch (c.format) {
    case PictureFormat::YV12:
    case PictureFormat::I420: {
        // Chroma rows are half the luma stride, padding included. With a stride of 96 they are 48
        // bytes apart, and the second plane starts 48 * 24 = 1152 bytes after the first.
        const int cs = stride / 2;
        const uint8_t* first = b + stride * h; // V for YV12, U for I420
        const uint8_t* second = first + cs * h / 2;
        const bool yv12 = c.format == PictureFormat::YV12;
        const uint8_t* u = yv12 ? second : first;
        const uint8_t* v = yv12 ? first : second;
        ExpectNear(b[topRow * stride + 10], kRedY, "Y red");
        ExpectNear(b[bottomRow * stride + 10], kBlueY, "Y blue");
        ExpectNear(u[topRow / 2 * cs + 5], kRedU, "U red");
        ExpectNear(v[topRow / 2 * cs + 5], kRedV, "V red");
        ExpectNear(u[bottomRow / 2 * cs + 5], kBlueU, "U blue");
        ExpectNear(v[bottomRow / 2 * cs + 5], kBlueV, "V blue");
        // Looks at the first byte after the visible part of a row. Without extra stride that byte
        // already belongs to the next row, so the check would be wrong there.
        if (c.extraStride) {
            EXPECT_EQ(b[topRow * stride + w], 0xCD) << "luma padding";
            EXPECT_EQ(u[topRow / 2 * cs + w / 2], 0xCD) << "chroma padding";
        }
        break;
    }
    case PictureFormat::NV12: {
        // A single plane of U and V pairs at the full luma stride. Bytes 10 and 11 are the U and V
        // of the sixth pair, which covers luma columns 10 and 11.
        const uint8_t* uv = b + stride * h;
        ExpectNear(b[topRow * stride + 10], kRedY, "Y red");
        ExpectNear(uv[topRow / 2 * stride + 10], kRedU, "U red");
        ExpectNear(uv[topRow / 2 * stride + 11], kRedV, "V red");
        ExpectNear(uv[bottomRow / 2 * stride + 10], kBlueU, "U blue");
        ExpectNear(uv[bottomRow / 2 * stride + 11], kBlueV, "V blue");
        if (c.extraStride) {
            EXPECT_EQ(uv[topRow / 2 * stride + w], 0xCD) << "chroma padding";
        }
        break;
    }
    case PictureFormat::YUY2: {
        // Four bytes hold two pixels in the order Y, U, Y, V. Offset 8 is therefore pixel 4, the
        // start of a group; an offset that is no multiple of four would mix up the components.
        const uint8_t* red = b + topRow * stride + 8;
        ExpectNear(red[0], kRedY, "Y red");
        ExpectNear(red[1], kRedU, "U red");
        ExpectNear(red[2], kRedY, "Y red");
        ExpectNear(red[3], kRedV, "V red");
        const uint8_t* blue = b + bottomRow * stride + 8;
        ExpectNear(blue[1], kBlueU, "U blue");
        ExpectNear(blue[3], kBlueV, "V blue");
        if (c.extraStride) {
            EXPECT_EQ(b[topRow * stride + 2 * w], 0xCD) << "padding";
        }
        break;
    }
    case PictureFormat::RGB32:
    case PictureFormat::RGB24: {
        const int bpp = c.format == PictureFormat::RGB32 ? 4 : 3;
        for (const bool bottomUp : {false, true}) {
            SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
            // Refilled for each direction, otherwise the output of the top-down pass could hide
            // bytes the bottom-up pass failed to write or should have left alone.
            std::fill(buffer.begin(), buffer.end(), 0xCD);
            ASSERT_EQ(converter.Convert(frame, c.format, buffer.data(), size, stride, bottomUp),
                      MediaResult::Ok);
            // The first row in memory is the picture's top (red) or, bottom-up, its bottom (blue).
            const uint8_t* firstRow = b + 2 * stride + 10 * bpp;
            // Row h - 3 = 45 mirrors row 2, so both directions look at the same two picture rows
            // and only swap the colours.
            const uint8_t* lastRow = b + (h - 3) * stride + 10 * bpp;
            const uint8_t* red = bottomUp ? lastRow : firstRow;
            const uint8_t* blue = bottomUp ? firstRow : lastRow;
            // DIB byte order: blue, green, red (, alpha).
            EXPECT_LE(red[0], 6);
            EXPECT_LE(red[1], 6);
            EXPECT_GE(red[2], 248);
            EXPECT_GE(blue[0], 248);
            EXPECT_LE(blue[1], 6);
            EXPECT_LE(blue[2], 6);
            // Only the four-byte format has an alpha byte, and it must be opaque.
            if (bpp == 4) {
                EXPECT_EQ(red[3], 255);
            }
            if (c.extraStride) {
                EXPECT_EQ(b[stride * 5 + w * bpp], 0xCD) << "padding";
            }
            for (size_t i = size; i < buffer.size(); ++i)
                ASSERT_EQ(buffer[i], 0xCD);
        }
        break;
    }
    }
}

// Every format runs with its default stride and with a padded one. The extra bytes for the planar
// formats are even, so that the halved chroma stride stays whole.
INSTANTIATE_TEST_SUITE_P(
    Layouts, FrameConverterLayout,
    ::testing::Values(LayoutCase{PictureFormat::YV12, 0}, LayoutCase{PictureFormat::YV12, 32},
                      LayoutCase{PictureFormat::I420, 0}, LayoutCase{PictureFormat::I420, 16},
                      LayoutCase{PictureFormat::NV12, 0}, LayoutCase{PictureFormat::NV12, 16},
                      LayoutCase{PictureFormat::YUY2, 0}, LayoutCase{PictureFormat::YUY2, 24},
                      LayoutCase{PictureFormat::RGB32, 0}, LayoutCase{PictureFormat::RGB32, 64},
                      LayoutCase{PictureFormat::RGB24, 0}, LayoutCase{PictureFormat::RGB24, 12}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) {
        return std::string(PictureFormatName(info.param.format)) + "_pad" +
               std::to_string(info.param.extraStride);
    });

TEST(FrameConverter, SizesAndStridesChecked) {
    // A DIB row of RGB24 is padded to four bytes; planar chroma rows are half the stride.
    EXPECT_EQ(DefaultStride(PictureFormat::RGB24, 161), 484);
    EXPECT_EQ(DefaultStride(PictureFormat::RGB32, 161), 644);
    // Two pixels share one U and V, so 161 pixels take the room of 162: 324 bytes.
    EXPECT_EQ(DefaultStride(PictureFormat::YUY2, 161), 324);
    // Rounded up to an even number, so that a chroma row of half the stride is a whole 81 bytes.
    EXPECT_EQ(DefaultStride(PictureFormat::YV12, 161), 162);
    // An odd height rounds the chroma rows up: 121 luma rows need 61. That makes 19602 + 2 * 4941
    // = 29484 bytes.
    EXPECT_EQ(PictureSize(PictureFormat::YV12, 162, 121), 162u * 121 + 2 * 81 * 61);
    EXPECT_EQ(PictureSize(PictureFormat::NV12, 160, 120), 160u * 120 * 3 / 2);
    // The second argument is a stride in bytes, not a width in pixels, so nothing is multiplied by
    // four again.
    EXPECT_EQ(PictureSize(PictureFormat::RGB32, 640, 120), 640u * 120);

    const VideoFrame frame = RedBlueFrame();
    if (frame.Empty()) GTEST_SKIP() << "no red/blue sample";
    FrameConverter converter;
    // Exactly one RGB32 picture, 12288 bytes, so a size smaller by one must be refused.
    std::vector<uint8_t> buffer(64 * 48 * 4);
    EXPECT_EQ(converter.Convert(frame, PictureFormat::RGB32, buffer.data(), buffer.size() - 1),
              MediaResult::InvalidArgument);
    // A stride of 252 bytes cannot hold a row of 64 * 4 = 256.
    EXPECT_EQ(converter.Convert(frame, PictureFormat::RGB32, buffer.data(), buffer.size(), 64 * 4 - 4),
              MediaResult::InvalidArgument);
    // Wide enough for 64 luma bytes, but an odd stride has no whole half for the chroma rows.
    EXPECT_EQ(converter.Convert(frame, PictureFormat::YV12, buffer.data(), buffer.size(), 65),
              MediaResult::InvalidArgument);
    EXPECT_EQ(converter.Convert(VideoFrame(), PictureFormat::RGB32, buffer.data(), buffer.size()),
              MediaResult::InvalidArgument);
    // An exact fit is accepted, and the same converter still works after the refused calls.
    EXPECT_EQ(converter.Convert(frame, PictureFormat::RGB32, buffer.data(), buffer.size()), MediaResult::Ok);
}
