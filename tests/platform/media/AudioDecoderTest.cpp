/*
 * Runs real sample files through demuxer and decoder and checks the sound that comes out. Control
 * follows one path: a byte source is opened from a file, the demuxer splits it into packets, the
 * decoder takes those of the audio stream, and the frames are counted and measured for format,
 * timing and peak level. Decoding is push and pull: after a packet is sent, frames are received
 * until none is left, and at the end of the data the decoder is told so and drained once more.
 * Cases whose sample file is not available are skipped.
 */
#include "platform/media/AudioDecoder.h"
#include "platform/media/Demuxer.h"

#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace vek::media;
using mediatest::Sample;

namespace {

std::shared_ptr<ByteSource> OpenFile(const std::string& path) {
    return std::shared_ptr<ByteSource>(FileByteSource::Open(path));
}

// Gives the first audio stream's index, or -1 when there is none. Callers use the result both to
// subscript Streams() and to match Packet::stream, so it has to be valid for both.
int AudioStream(const Demuxer& d) {
    for (const StreamInfo& s : d.Streams())
        if (s.kind == MediaKind::Audio) return s.index;
    return -1;
}

struct Decoded {
    std::vector<AudioFrame> frames;
    int64_t samples = 0;
};

// Decodes from the demuxer's current position to its end, leaving both objects at end of stream.
// Packets of other streams are read and dropped.
Decoded DecodeAll(Demuxer& d, AudioDecoder& dec, int stream) {
    Decoded out;
    auto take = [&] {
        AudioFrame f;
        while (dec.ReceiveFrame(f) == MediaResult::Ok) {
            out.samples += f.frames;
            out.frames.push_back(f);
        }
    };
    Packet p;
    while (d.ReadPacket(p) == MediaResult::Ok) {
        if (p.stream != stream) continue;
        MediaResult r;
        // Again means the packet was not accepted, so finished frames are taken out to make room
        // and the same packet is offered again. Moving on instead would lose its samples.
        while ((r = dec.SendPacket(p)) == MediaResult::Again)
            take();
        EXPECT_EQ(r, MediaResult::Ok) << dec.LastError();
        take();
    }
    // Frames the decoder still holds come out only after this call. Without the drain that
    // follows, the total would fall short, and the EndOfStream check below could not hold.
    EXPECT_EQ(dec.SendEndOfStream(), MediaResult::Ok);
    take();
    AudioFrame f;
    EXPECT_EQ(dec.ReceiveFrame(f), MediaResult::EndOfStream);
    return out;
}

// Reads channel ch of frame i from interleaved 16-bit data, scaled to -1..1. With 2 channels, i =
// 3 and ch = 1 the offset is (3 * 2 + 1) * 2 = 14 bytes. The copy avoids reading an int16_t
// through a byte pointer.
double Sample16(const AudioFrame& f, int64_t i, int ch) {
    int16_t v;
    std::memcpy(&v, f.data.data() + (i * f.format.channels + ch) * 2, 2);
    return v / 32768.0;
}

double SampleF(const AudioFrame& f, int64_t i, int ch) {
    float v;
    std::memcpy(&v, f.data.data() + (i * f.format.channels + ch) * 4, 4);
    return v;
}

struct AudioCase {
    const char* sample;
    int64_t tolerance; // samples: encoder padding the container does not trim
};

class AudioDecoderFormat : public ::testing::TestWithParam<AudioCase> {};

} // namespace

// 2 s of a 440 Hz tone at 44.1 kHz: 88200 samples, contiguous in time, near
// the tone's level (lavfi's sine has an amplitude of 1/8).
TEST_P(AudioDecoderFormat, SineDecodesToItsLength) {
    const AudioCase c = GetParam();
    const std::string path = Sample(c.sample);
    if (path.empty()) GTEST_SKIP() << "no sample";
    Demuxer d;
    ASSERT_EQ(d.Open(OpenFile(path)), MediaResult::Ok);
    const int stream = AudioStream(d);
    ASSERT_GE(stream, 0);
    AudioDecoder dec;
    ASSERT_EQ(dec.Open(d.Streams()[stream]), MediaResult::Ok) << dec.LastError();
    const Decoded out = DecodeAll(d, dec, stream);
    EXPECT_NEAR(static_cast<double>(out.samples), 88200.0, static_cast<double>(c.tolerance));
    ASSERT_FALSE(out.frames.empty());
    double peak = 0;
    for (size_t i = 0; i < out.frames.size(); ++i) {
        const AudioFrame& f = out.frames[i];
        EXPECT_EQ(f.format.sampleType, SampleType::S16);
        EXPECT_EQ(f.format.channels, 1);
        EXPECT_EQ(f.format.sampleRate, 44100);
        EXPECT_EQ(f.data.size(), static_cast<size_t>(f.frames) * 2);
        // A block of 1152 samples lasts 1152 * 10000000 / 44100 = 261224 units; the margin of 1
        // allows for rounding.
        EXPECT_NEAR(f.duration, f.frames * kUnitsPerSecond / 44100, 1);
        ASSERT_NE(f.pts, kNoTime);
        // The first frame has no predecessor to join on to. The margin of 10000 units is 1 ms.
        if (i > 0) {
            // Matroska keeps times in milliseconds.
            EXPECT_NEAR(f.pts, out.frames[i - 1].pts + out.frames[i - 1].duration, 10000) << i;
        }
        for (int64_t s = 0; s < f.frames; ++s)
            peak = std::max(peak, std::fabs(Sample16(f, s, 0)));
    }
    EXPECT_GT(peak, 0.11); // lossy coders overshoot a little (AAC at 64 kb/s by half)
    EXPECT_LT(peak, 0.2);
    EXPECT_LT(std::llabs(out.frames.front().pts), kUnitsPerSecond / 20);
}

// The tolerance works in both directions: mp3 with 1152 passes from 87048 to 89352 samples, while
// wav must give exactly 88200. The sample name also becomes the test's name suffix.
INSTANTIATE_TEST_SUITE_P(Formats, AudioDecoderFormat,
                         ::testing::Values(AudioCase{"wav", 0}, AudioCase{"mp3", 1152},
                                           AudioCase{"mp4", 1024}, AudioCase{"ogg", 1024},
                                           AudioCase{"mkv", 1024}, AudioCase{"avi", 2400}),
                         [](const ::testing::TestParamInfo<AudioCase>& info) { return info.param.sample; });

// Converted on the way: float, stereo, 48 kHz; the tone stays in both channels
// and the length scales with the rate.
TEST(AudioDecoder, ResamplesToRequestedFormat) {
    const std::string path = Sample("wav");
    if (path.empty()) GTEST_SKIP() << "no sample";
    Demuxer d;
    ASSERT_EQ(d.Open(OpenFile(path)), MediaResult::Ok);
    AudioDecoder dec;
    AudioDecoderOptions options;
    options.sampleType = SampleType::F32;
    options.channels = 2;
    options.sampleRate = 48000;
    ASSERT_EQ(dec.Open(d.Streams()[0], options), MediaResult::Ok);
    const AudioFormat format = dec.OutputFormat();
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.sampleRate, 48000);
    EXPECT_EQ(format.channelMask, 0x3u);
    EXPECT_EQ(format.BytesPerFrame(), 8);
    const Decoded out = DecodeAll(d, dec, 0);
    // 88200 * 48000 / 44100 = 96000; the margin of 64 samples is for the rate conversion.
    EXPECT_NEAR(static_cast<double>(out.samples), 96000.0, 64.0);
    double peakL = 0, peakR = 0;
    for (const AudioFrame& f : out.frames) {
        ASSERT_EQ(f.format.sampleType, SampleType::F32);
        ASSERT_EQ(f.data.size(), static_cast<size_t>(f.frames) * 8);
        for (int64_t s = 0; s < f.frames; ++s) {
            peakL = std::max(peakL, std::fabs(SampleF(f, s, 0)));
            peakR = std::max(peakR, std::fabs(SampleF(f, s, 1)));
        }
    }
    EXPECT_GT(peakL, 0.05);
    EXPECT_NEAR(peakL, peakR, 1e-6);
    // Times of the last block end at the 2 s of the file.
    const AudioFrame& last = out.frames.back();
    EXPECT_NEAR((last.pts + last.duration) / 1e7, 2.0, 0.005);
}

// A filter that only has the media type and the sample bytes; a flush after a seek.
TEST(AudioDecoder, RawSamplesFlushAndErrors) {
    // One decoder serves the whole test, so the refused calls must leave it able to open a stream
    // later.
    AudioDecoder dec;
    EXPECT_EQ(dec.SendPacket(Packet::FromData("x", 1)), MediaResult::NotOpen);
    StreamInfo video;
    video.kind = MediaKind::Video;
    video.codecName = "h264";
    EXPECT_EQ(dec.Open(video), MediaResult::InvalidArgument);
    StreamInfo unknown;
    unknown.kind = MediaKind::Audio;
    unknown.fourcc = 0xBEEF;
    EXPECT_EQ(dec.Open(unknown), MediaResult::NotSupported);
    AudioDecoderOptions tooMany;
    tooMany.channels = 99;
    StreamInfo pcm;
    pcm.kind = MediaKind::Audio;
    pcm.fourcc = 1; // WAVE_FORMAT_PCM
    pcm.channels = 1;
    pcm.sampleRate = 44100;
    pcm.bitsPerSample = 16;
    pcm.blockAlign = 2;
    // The stream description is complete here, which leaves the channel count of 99 as the reason
    // for refusal.
    EXPECT_EQ(dec.Open(pcm, tooMany), MediaResult::InvalidArgument);

    const std::string path = Sample("mp3");
    if (path.empty()) GTEST_SKIP() << "no sample";
    Demuxer d;
    ASSERT_EQ(d.Open(OpenFile(path)), MediaResult::Ok);
    StreamInfo fromType;
    fromType.kind = MediaKind::Audio;
    fromType.fourcc = 0x0055;
    fromType.channels = 1;
    fromType.sampleRate = 44100;
    ASSERT_EQ(dec.Open(fromType), MediaResult::Ok) << dec.LastError();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(dec.CodecName().rfind("mp3", 0), 0u);

    Packet p;
    int64_t samples = 0;
    for (int i = 0; i < 10 && d.ReadPacket(p) == MediaResult::Ok; ++i) {
        // Frames are drained after each packet, so Again is not expected here.
        ASSERT_EQ(dec.SendPacket(p.Data(), p.Size(), p.pts, p.duration), MediaResult::Ok);
        AudioFrame f;
        while (dec.ReceiveFrame(f) == MediaResult::Ok)
            samples += f.frames;
    }
    // Ten packets of 1152 samples would give 11520; asking for more than 8064 leaves room for a
    // decoder that starts late.
    EXPECT_GT(samples, 1152 * 7);

    ASSERT_EQ(d.Seek(kUnitsPerSecond), MediaResult::Ok);
    // The flush belongs between the seek and the next packet: earlier frames would otherwise come
    // out first, with times from before the jump.
    dec.Flush();
    ASSERT_EQ(d.ReadPacket(p), MediaResult::Ok);
    ASSERT_EQ(dec.SendPacket(p), MediaResult::Ok);
    AudioFrame f;
    ASSERT_EQ(dec.ReceiveFrame(f), MediaResult::Ok);
    // The first block after the flush is the packet's own, not left over from before.
    EXPECT_NEAR(f.pts, p.pts, 1000);

    // Damaged data is an error the decoder goes on after.
    std::vector<uint8_t> junk(900, 0x5A);
    const MediaResult r = dec.SendPacket(junk.data(), junk.size(), 2 * kUnitsPerSecond);
    EXPECT_TRUE(r == MediaResult::Ok || r == MediaResult::InvalidData);
    // Empties the decoder of whatever the junk produced, so the next good packet is not held up by
    // waiting frames.
    while (dec.ReceiveFrame(f) == MediaResult::Ok) {
    }
    ASSERT_EQ(d.ReadPacket(p), MediaResult::Ok);
    EXPECT_EQ(dec.SendPacket(p), MediaResult::Ok);
}
