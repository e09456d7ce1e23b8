// Streams, formats and files: decoding real coded audio, the codec mask, the
// output layout and format, the play rate, several streams, S/PDIF
// pass-through and capture to files.

#include "tests/siblings/yaf/YafTestSupport.h"

#include "platform/media/MediaTypesInfo.h"
#include "platform/dshow/MediaTypeBuilder.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace yaftest {
namespace {

// Frame rate the signals are computed at. The checks also use it to turn seconds into frame
// counts, for example 3 * kRateStream = 144000 frames for three seconds.
constexpr int kRateStream = 48000;

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in
// the test body; inside a helper it would leave only the helper and the test would go on. The
// do-while makes it a single statement.
#define REQUIRE_FFMPEG()                                                                                     \
    do {                                                                                                     \
        if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";          \
    } while (0)

// The lambda outlives this call inside the options, so it copies frequency and amplitude. It
// ignores the channel argument, which puts the same tone in every channel. The tone is computed
// for kRateStream while o.rate keeps its default, so both must agree for the pitch to come out
// right.
PcmOptions StereoToneStream(double frequency, double amplitude, double seconds = 2.0) {
    PcmOptions o;
    o.seconds = seconds;
    o.signal = [=](int64_t f, int) { return Sine(f, kRateStream, frequency, amplitude); };
    return o;
}

FileSourceOptions FileOf(const fs::path& file) {
    FileSourceOptions options;
    options.file = file;
    return options;
}

// Gives an all-zero structure when the type has no format block or one that is too short, so a bad
// type fails the value checks instead of being read out of bounds. For an extensible format only
// the leading common part is copied.
WAVEFORMATEX FormatOf(const CMediaType& type) {
    WAVEFORMATEX wfx{};
    if (type.Format() && type.FormatLength() >= sizeof(wfx)) std::memcpy(&wfx, type.Format(), sizeof(wfx));
    return wfx;
}

// One row of the codec table. The name serves as file stem and as label in failure messages, the
// extension selects the container ffmpeg writes, and the arguments select the encoder.
struct Coded {
    const char* name;
    const char* extension;
    std::vector<std::string> args;
    int32_t maskBit; // the codec mask bit that governs it, 0 none
};

// Tests pick rows by position, [2] for AC-3 and [5] for Opus, so new rows belong at the end. Names
// must stay distinct because they become file names in a shared folder; mulaw and adpcm already
// share an extension.
const Coded kCodecs[] = {
    {"mp3", ".mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 0},
    {"aac", ".m4a", {"-c:a", "aac", "-b:a", "128k"}, 0},
    {"ac3", ".ac3", {"-c:a", "ac3"}, 0},
    {"vorbis", ".ogg", {"-c:a", "libvorbis"}, 2},
    {"flac", ".flac", {"-c:a", "flac"}, 32},
    {"opus", ".opus", {"-c:a", "libopus"}, 0},
    {"mulaw", ".wav", {"-c:a", "pcm_mulaw"}, 256},
    {"adpcm", ".wav", {"-c:a", "adpcm_ms"}, 64},
};

// Returns an empty path when ffmpeg fails, which callers must check. The file name depends on the
// codec alone, so a second call with the same folder and codec overwrites the first file.
fs::path MakeCoded(const TempDir& dir, const Coded& codec, double seconds = 2.0, int channels = 2) {
    const fs::path file = dir.Path() / (std::string(codec.name) + codec.extension);
    // The same sine in every channel, an eighth of full scale.
    std::string expression;
    // The aevalsrc filter takes one expression per channel separated by a bar, so two channels
    // give the sine twice with one bar between, and six channels give five bars.
    for (int c = 0; c < channels; ++c)
        expression += std::string(c ? "|" : "") + "0.125*sin(2*PI*1000*t)";
    const std::string source = "aevalsrc=" + expression + ":s=48000:d=" + std::to_string(seconds);
    return MakeAudioFile(file, source, codec.args) ? file : fs::path();
}

TEST(YafStreams, DecodesCodedAudioOfEveryKind) {
    REQUIRE_FFMPEG();
    TempDir dir;
    for (const Coded& codec : kCodecs) {
        const fs::path file = MakeCoded(dir, codec);
        ASSERT_FALSE(file.empty()) << codec.name;
        Graph g = Graph::Make(CreateFileSource(FileOf(file)));
        EXPECT_EQ(g.Connect(), S_OK) << codec.name;
        // Playing makes sense only after a successful connection. HasFailure looks at the whole
        // test, so once a check has failed, the codecs after it are connected but not played.
        if (HasFailure()) continue;
        ASSERT_TRUE(g.RunToEnd()) << codec.name;
        const Sound s = Collect(g.recorder);
        g.Stop();
        EXPECT_EQ(s.channels, 2) << codec.name;
        // Encoders add a little at either end.
        EXPECT_NEAR(s.Seconds(), 2.0, 0.12) << codec.name;
        // Only the middle half is measured, about frames 24000 to 72000 of a two-second file,
        // which keeps the encoder's padding and the codec's run-in out of the amplitude.
        EXPECT_NEAR(s.Tone(0, 1000, s.Frames() / 4, s.Frames() * 3 / 4), 0.125, 0.02) << codec.name;
        // 3000 Hz is the third harmonic of the test tone, so a clipped or badly scaled decode
        // would show up here even if the level at 1000 Hz were right.
        EXPECT_LT(s.Tone(0, 3000, s.Frames() / 4, s.Frames() * 3 / 4), 0.01) << codec.name;
    }
}

// Streams typed by the DirectShow layer's splitters: a codec without a wave
// format tag carries its FFmpeg codec id in the subtype.
TEST(YafStreams, TakesTheLayersSubtypesForCodecsWithoutATag) {
    REQUIRE_FFMPEG();
    TempDir dir;
    const fs::path file = MakeCoded(dir, kCodecs[5]); // Opus
    ASSERT_FALSE(file.empty());
    FileSourceOptions options = FileOf(file);
    // The source uses this subtype only for a stream that has no wave format tag. It replaces the
    // Opus FOURCC the source would otherwise set, so the filter must find the codec from the id in
    // the subtype.
    options.untaggedSubtype = vek::dshow::FfmpegCodecSubtype(vek::media::CodecIdFromName("opus"));
    Graph g = Graph::Make(CreateFileSource(options));
    ASSERT_EQ(g.Connect(), S_OK);
    ASSERT_TRUE(g.RunToEnd());
    const Sound s = Collect(g.recorder);
    g.Stop();
    EXPECT_NEAR(s.Tone(0, 1000, s.Frames() / 4, s.Frames() * 3 / 4), 0.125, 0.02);
}

TEST(YafStreams, CodecMaskDecidesWhichCodecsAreTaken) {
    REQUIRE_FFMPEG();
    TempDir dir;
    for (const Coded& codec : kCodecs) {
        // Half a second is enough because the graphs here are connected and never run.
        const fs::path file = MakeCoded(dir, codec, 0.5);
        ASSERT_FALSE(file.empty()) << codec.name;
        // For flac, bit 32, the masks are -1, 0 and 32, and the expected results are taken,
        // refused and taken. A codec with bit 0 must connect under all of them, as no mask bit
        // governs it.
        for (int32_t mask : {-1, 0, codec.maskBit}) {
            Graph g = Graph::Make(CreateFileSource(FileOf(file)));
            ASSERT_EQ(g.control->SetAudioSupportedCodecs(mask), S_OK);
            const bool expected = codec.maskBit == 0 || (mask & codec.maskBit);
            EXPECT_EQ(SUCCEEDED(g.Connect()), expected) << codec.name << " mask " << mask;
        }
    }
}

// Garbling replaces the packet contents with random bytes but leaves packet sizes, times and the
// connection format alone. The filter therefore connects normally and meets the damage only while
// decoding. Passing means that the end of the stream still arrives within 30 seconds; the sound
// itself is not judged.
TEST(YafStreams, DamagedDataNeverStopsThePlayback) {
    REQUIRE_FFMPEG();
    TempDir dir;
    for (const Coded& codec : kCodecs) {
        const fs::path file = MakeCoded(dir, codec, 1.0);
        ASSERT_FALSE(file.empty());
        FileSourceOptions options = FileOf(file);
        options.garble = true;
        Graph g = Graph::Make(CreateFileSource(options));
        ASSERT_EQ(g.Connect(), S_OK) << codec.name;
        EXPECT_TRUE(g.RunToEnd(30000)) << codec.name;
        g.Stop();
    }
}

// A separate tone in each speaker lets the test tell from the output spectrum which input channels
// reached which output channel. Mask 0x3F sets the six lowest speaker bits, and channels follow
// the bit order, so index 2 is the centre. Setting 0 keeps the source's six channels; the other
// settings give that many channels.
TEST(YafStreams, OutputChannelsMixTheLayout) {
    // 5.1 with a tone per speaker: FL 500, FR 700, FC 1000, LFE 60, BL 1300, BR 1700.
    const double tones[6] = {500, 700, 1000, 60, 1300, 1700};
    PcmOptions o;
    o.channels = 6;
    o.mask = 0x3F;
    o.seconds = 1.0;
    o.signal = [&](int64_t f, int c) { return Sine(f, kRateStream, tones[c], 0.1); };
    struct Case {
        int setting;
        int channels;
    } cases[] = {{0, 6}, {2, 2}, {1, 1}, {8, 8}};
    for (const Case& c : cases) {
        // An ASSERT inside a lambda leaves only the lambda. PlayPcm would still connect and play,
        // with the failure recorded.
        const Sound s = PlayPcm(o, [&](IYaf* y) { ASSERT_EQ(y->SetAudioOutputChannels(c.setting), S_OK); });
        ASSERT_EQ(s.channels, c.channels) << c.setting;
        if (c.channels == 2) {
            // The centre goes to both sides, the left surround to the left only.
            EXPECT_GT(s.Tone(0, 1000), 0.02);
            EXPECT_GT(s.Tone(1, 1000), 0.02);
            EXPECT_GT(s.Tone(0, 1300), 0.02);
            EXPECT_LT(s.Tone(1, 1300), 0.002);
        }
        if (c.channels == 6) {
            EXPECT_NEAR(s.Tone(2, 1000), 0.1, 0.003);
        }
    }
    // Down-mix scaled so that it cannot clip, or with the standard coefficients.
    auto level = [&](int unscaled) {
        // Float output keeps the measured level free of integer rounding and of clipping at full
        // scale, so the two calls differ only in the down-mix coefficients.
        const Sound s = PlayPcm(o, [&](IYaf* y) {
            y->SetAudioFilterMode(YafOutputFloat);
            y->SetAudioOutputChannels(2);
            ASSERT_EQ(y->SetAudioOption21(unscaled), S_OK);
        });
        return s.Tone(0, 500);
    };
    // With the unscaled level near 0.1, the scaled one has to lie below about 0.067. The front
    // left tone keeps its full amplitude of 0.1 when unscaled.
    EXPECT_GT(level(1), level(0) * 1.5);
    EXPECT_NEAR(level(1), 0.1, 0.005);
}

// The callback runs on the source's thread once the graph plays, so control can be filled in after
// the graph is made. It is captured by reference and declared before the graph, so it also
// outlives it. Collect drops the sound before a type change, which is why just the second half of
// the two seconds is left.
TEST(YafStreams, OutputChannelsChangeWhilePlaying) {
    ComPtr<IYaf> control;
    PcmOptions o = StereoToneStream(440, 0.2);
    o.onChunk = [&](int64_t chunk) {
        if (chunk == 50) control->SetAudioOutputChannels(1);
    };
    Graph g = Graph::Make(CreatePcmSource({o}));
    control = g.control;
    ASSERT_EQ(g.Connect(), S_OK);
    ASSERT_TRUE(g.RunToEnd());
    const Sound s = Collect(g.recorder);
    g.Stop();
    EXPECT_EQ(s.typeChanges, 1u);
    EXPECT_EQ(s.channels, 1);
    EXPECT_NEAR(s.Seconds(), 1.0, 0.05); // the part after the change
    EXPECT_NEAR(s.Tone(0, 440), 0.2, 0.01);
}

// Each row sets mode, bit depth and rate before connecting, then checks both the agreed type and
// the sound. The float rows ask for 16 bits and still expect 32, so the bit depth counts for
// integer output only. Rate 0 keeps the source's rate; the last row resamples two seconds to 44100
// Hz, 88200 frames.
TEST(YafStreams, ModeAndOptionsChooseTheOutputFormat) {
    struct Case {
        int mode, bits, rate;
        GUID subtype;
        int expectBits, expectRate;
    } cases[] = {
        {YafOutputFloatPreferred, 16, 0, MEDIASUBTYPE_IEEE_FLOAT, 32, kRateStream},
        {YafOutputFloat, 16, 0, MEDIASUBTYPE_IEEE_FLOAT, 32, kRateStream},
        {YafOutputInteger, 16, 0, MEDIASUBTYPE_PCM, 16, kRateStream},
        {YafOutputInteger, 24, 0, MEDIASUBTYPE_PCM, 24, kRateStream},
        {YafOutputInteger, 32, 44100, MEDIASUBTYPE_PCM, 32, 44100},
    };
    for (const Case& c : cases) {
        Graph g = Graph::Make(CreatePcmSource({StereoToneStream(1000, 0.25)}));
        ASSERT_EQ(g.control->SetAudioFilterMode(c.mode), S_OK);
        ASSERT_EQ(g.control->SetAudioOption9(c.bits), S_OK);
        ASSERT_EQ(g.control->SetAudioOption19(c.rate), S_OK);
        ASSERT_EQ(g.Connect(), S_OK);
        const CMediaType type = g.recorder->ConnectedType();
        EXPECT_EQ(*type.Subtype(), c.subtype) << c.mode << "/" << c.bits;
        const WAVEFORMATEX wfx = FormatOf(type);
        EXPECT_EQ(wfx.wBitsPerSample, c.expectBits);
        EXPECT_EQ(static_cast<int>(wfx.nSamplesPerSec), c.expectRate);
        ASSERT_TRUE(g.RunToEnd());
        const Sound s = Collect(g.recorder);
        g.Stop();
        EXPECT_NEAR(s.Seconds(), 2.0, 0.01);
        EXPECT_NEAR(s.Tone(0, 1000, s.Frames() / 4), 0.25, 0.01);
    }
    // A renderer that takes only 16-bit PCM still connects in float-preferring mode.
    Graph g = Graph::Make(CreatePcmSource({StereoToneStream(1000, 0.25)}), [](const CMediaType& t) {
        // Refusing float makes the filter's first choice fail, so the connection succeeds only if
        // it goes on to offer 16-bit PCM.
        return *t.Subtype() == MEDIASUBTYPE_PCM && FormatOf(t).wBitsPerSample == 16;
    });
    ASSERT_EQ(g.Connect(), S_OK);
    EXPECT_EQ(FormatOf(g.recorder->ConnectedType()).wBitsPerSample, 16);
}

// The rate goes to the graph, whose source then sends the stream faster;
// the filter fits the sound to the stream's times.
Sound PlayAtRate(double rate, bool keepPitch) {
    Graph g = Graph::Make(CreatePcmSource({StereoToneStream(1000, 0.25)}));
    g.control->SetAudioFilterMode(YafOutputFloat);
    // ASSERT macros need a function returning void, so this helper uses EXPECT and carries on
    // after a failure; the caller then sees it in the returned sound.
    EXPECT_EQ(g.control->SetPlayRatePitch(keepPitch), S_OK);
    EXPECT_EQ(g.Connect(), S_OK);
    EXPECT_EQ(g.control->SetAudioFilterRate(rate), S_OK);
    double read = 0;
    g.control->GetAudioFilterRate(&read);
    EXPECT_DOUBLE_EQ(read, rate);
    EXPECT_TRUE(g.RunToEnd());
    Sound s = Collect(g.recorder);
    g.Stop();
    return s;
}

TEST(YafStreams, RateChangesTheDurationWithOrWithoutThePitch) {
    struct Case {
        double rate;
        bool keepPitch;
        double seconds, frequency;
    } cases[] = {{2.0, true, 1.0, 1000}, {2.0, false, 1.0, 2000}, {0.5, true, 4.0, 1000},
                 {0.5, false, 4.0, 500}, {0.2, true, 10.0, 1000}, {1.0, true, 2.0, 1000}};
    for (const Case& c : cases) {
        const Sound s = PlayAtRate(c.rate, c.keepPitch);
        EXPECT_NEAR(s.Seconds(), c.seconds, c.seconds * 0.03) << c.rate << " " << c.keepPitch;
        const int64_t from = s.Frames() / 4, to = s.Frames() * 3 / 4;
        EXPECT_GT(s.Tone(0, c.frequency, from, to), 0.15) << c.rate << " " << c.keepPitch;
        // The tone that must be absent: 1000 Hz, the unshifted pitch, where a shift is expected,
        // and 2000 Hz where the pitch must stay.
        const double other = c.frequency == 1000 ? 2000 : 1000;
        EXPECT_LT(s.Tone(0, other, from, to), 0.03) << c.rate << " " << c.keepPitch;
        // The output's times cover its sound.
        EXPECT_NEAR(static_cast<double>(s.lastStop - s.firstStart), s.Seconds() * UNITS, 0.01 * UNITS);
    }
}

TEST(YafStreams, SeveralStreamsOneSelected) {
    PcmOptions a = StereoToneStream(440, 0.2), b = StereoToneStream(880, 0.2);
    a.pinName = L"Audio A";
    b.pinName = L"Audio B";
    for (int selected : {0, 1}) {
        Graph g = Graph::Make(CreatePcmSource({a, b}));
        ASSERT_EQ(g.Connect(0), S_OK);
        ASSERT_EQ(g.Connect(1), S_OK);
        // A free input is always left for one more stream.
        EXPECT_TRUE(PinOf(g.yaf.Get(), PINDIR_INPUT, 2));
        int count = 0;
        ASSERT_EQ(g.control->GetAudioStreamCount(&count), S_OK);
        EXPECT_EQ(count, 2);
        // The length goes in as the buffer size in characters and comes back as the name's length
        // without the terminator, 7 for "Audio B". A size of 4 leaves room for three characters
        // and the terminator, hence "Aud".
        wchar_t name[260];
        int length = 260;
        ASSERT_EQ(g.control->GetAudioStreamName(1, name, &length), S_OK);
        EXPECT_EQ(std::wstring(name), L"Audio B");
        EXPECT_EQ(length, 7);
        length = 4;
        ASSERT_EQ(g.control->GetAudioStreamName(0, name, &length), S_OK);
        EXPECT_EQ(std::wstring(name), L"Aud");
        // Two streams have the indices 0 and 1. Index 2 is the free input, which is not a
        // selectable stream.
        EXPECT_EQ(g.control->SetCurrentAudioStream(2), E_INVALIDARG);
        ASSERT_EQ(g.control->SetCurrentAudioStream(selected), S_OK);
        int current = -1;
        ASSERT_EQ(g.control->GetCurrentAudioStream(&current), S_OK);
        EXPECT_EQ(current, selected);
        ASSERT_TRUE(g.RunToEnd());
        const Sound s = Collect(g.recorder);
        g.Stop();
        EXPECT_NEAR(s.Seconds(), 2.0, 0.05);
        EXPECT_GT(s.Tone(0, selected ? 880 : 440), 0.15);
        EXPECT_LT(s.Tone(0, selected ? 440 : 880), 0.01);
    }
}

// Each pin has its own thread, so progressA is atomic. The expected times assume chunks of 20 ms:
// two seconds are chunks 0 to 99, and the switch at chunk 50 falls at 1.0 second. Measuring the
// first and last 0.8 seconds leaves 0.2 seconds on either side for sound still in transit.
TEST(YafStreams, StreamSwitchWhilePlaying) {
    ComPtr<IYaf> control;
    PcmOptions a = StereoToneStream(440, 0.2), b = StereoToneStream(880, 0.2);
    // The streams come interleaved, as a splitter delivers them: B waits for A.
    std::atomic<int64_t> progressA{0};
    a.onChunk = [&](int64_t chunk) {
        if (chunk == 50) control->SetCurrentAudioStream(1);
        progressA = chunk;
    };
    b.onChunk = [&](int64_t chunk) {
        // Chunk 99 is A's last, so B stops waiting once A has reached it. The count of 5000 bounds
        // the wait to roughly five seconds per chunk, so a stalled A cannot hang the test for
        // good.
        for (int i = 0; i < 5000 && progressA < chunk && progressA < 99; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    Graph g = Graph::Make(CreatePcmSource({a, b}));
    control = g.control;
    ASSERT_EQ(g.Connect(0), S_OK);
    ASSERT_EQ(g.Connect(1), S_OK);
    ASSERT_TRUE(g.RunToEnd());
    const Sound s = Collect(g.recorder);
    g.Stop();
    EXPECT_GT(s.Tone(0, 440, 0, kRateStream * 8 / 10), 0.15);
    EXPECT_GT(s.Tone(0, 880, s.Frames() - kRateStream * 8 / 10), 0.15);
    EXPECT_LT(s.Tone(0, 440, s.Frames() - kRateStream * 8 / 10), 0.01);
}

TEST(YafStreams, TheGraphRoutesEveryAudioPinIntoTheFilter) {
    PcmOptions a = StereoToneStream(440, 0.2), b = StereoToneStream(880, 0.2);
    Graph g = Graph::Make(CreatePcmSource({a, b}));
    // Render leaves the choice of filter to the graph, unlike Connect, which joins chosen pins
    // directly. A count of two shows that both pins ended at this filter.
    ASSERT_TRUE(SUCCEEDED(g.graph->Render(PinOf(g.source.Get(), PINDIR_OUTPUT, 0).Get())));
    ASSERT_TRUE(SUCCEEDED(g.graph->Render(PinOf(g.source.Get(), PINDIR_OUTPUT, 1).Get())));
    int count = 0;
    g.control->GetAudioStreamCount(&count);
    EXPECT_EQ(count, 2);
    // Seeking reaches the source through the filter.
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(g.graph->QueryInterface(IID_IMediaSeeking,
                                      reinterpret_cast<void**>(seeking.ReleaseAndGetAddressOf())),
              S_OK);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 2 * UNITS);
}

// Pass-through needs both the setting and a renderer that accepts the S/PDIF type. If either is
// missing, the filter must decode to six channels.
TEST(YafStreams, SpdifPassThroughWhenTheRendererTakesIt) {
    REQUIRE_FFMPEG();
    TempDir dir;
    const fs::path file = MakeCoded(dir, kCodecs[2], 2.0, 6); // AC-3 5.1
    ASSERT_FALSE(file.empty());
    struct Case {
        bool flag, rendererTakes, expectSpdif;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        Graph g = Graph::Make(CreateFileSource(FileOf(file)), PcmSink(c.rendererTakes));
        ASSERT_EQ(g.control->SetSpdifPassthrough(c.flag), S_OK);
        ASSERT_EQ(g.Connect(), S_OK);
        ASSERT_TRUE(g.RunToEnd());
        const Sound s = Collect(g.recorder);
        g.Stop();
        EXPECT_EQ(s.spdif, c.expectSpdif);
        if (!c.expectSpdif) {
            EXPECT_EQ(s.channels, 6);
            EXPECT_NEAR(s.Seconds(), 2.0, 0.1);
            continue;
        }
        // IEC 61937 bursts: Pa 0xF872, Pb 0x4E1F (little-endian words), data type 1 (AC-3),
        // one per 1536-sample frame, each padded to 6144 bytes.
        int bursts = 0;
        // Steps by two because the preamble is made of 16-bit words. The bound keeps s.raw[i + 4],
        // the low byte of the word after the preamble, in range.
        for (size_t i = 0; i + 5 < s.raw.size(); i += 2)
            if (s.raw[i] == 0x72 && s.raw[i + 1] == 0xF8 && s.raw[i + 2] == 0x1F && s.raw[i + 3] == 0x4E) {
                ++bursts;
                EXPECT_EQ(s.raw[i + 4] & 0x1F, 1);
            }
        // Two seconds hold 96000 / 1536 = 62.5 frames, so 61 to 64 bursts pass.
        EXPECT_NEAR(bursts, 2.0 * kRateStream / 1536, 2);
        EXPECT_NEAR(static_cast<double>(s.raw.size()), bursts * 6144.0, 6144.0);
        // No capture of sound that is not decoded here.
        EXPECT_EQ(g.control->PrepareAudioCapture((dir.Path() / "x.wav").wstring().c_str()),
                  VFW_E_UNSUPPORTED_AUDIO);
    }
}

// Captures once to WAV and once to Ogg, reading the capture state during play, after the end and
// after stopping. The callback asks at chunk 100, which must fall inside the three seconds, so
// that the frame count lies strictly between 0 and 144000. The end of the stream does not close
// the capture: the name and the full count remain until StopAudioCapture.
TEST(YafStreams, CaptureWritesPlayableFilesOfTheOutput) {
    REQUIRE_FFMPEG();
    TempDir dir;
    struct Case {
        bool vorbis;
        const char* name;
        const char* codec;
    } cases[] = {{false, "out.wav", "pcm_s16le"}, {true, "out.ogg", "vorbis"}};
    for (const Case& c : cases) {
        const fs::path path = dir.Path() / c.name;
        YafCaptureInfo during{};
        ComPtr<IYaf> control;
        PcmOptions o = StereoToneStream(1000, 0.25, 3.0);
        o.onChunk = [&](int64_t chunk) {
            if (chunk == 100) control->GetAudioCaptureInfo(&during);
        };
        Graph g = Graph::Make(CreatePcmSource({o}));
        control = g.control;
        ASSERT_EQ(g.Connect(), S_OK);
        const HRESULT started = c.vorbis ? control->StartAudioCapture(path.wstring().c_str(), 128)
                                         : control->PrepareAudioCapture(path.wstring().c_str());
        ASSERT_EQ(started, S_OK) << c.name;
        ASSERT_TRUE(g.RunToEnd());
        YafCaptureInfo after{};
        ASSERT_EQ(control->GetAudioCaptureInfo(&after), S_OK);
        EXPECT_EQ(std::wstring(after.fileName), path.wstring());
        EXPECT_EQ(after.sampleRate, kRateStream);
        EXPECT_EQ(after.channels, 2);
        EXPECT_EQ(after.frames, 3 * kRateStream);
        EXPECT_EQ(std::wstring(during.fileName), path.wstring());
        EXPECT_GT(during.frames, 0);
        EXPECT_LT(during.frames, 3 * kRateStream);
        EXPECT_EQ(control->StopAudioCapture(), S_OK);
        // With no capture running, stopping again is not an error but returns S_FALSE, and the
        // info then has an empty file name.
        EXPECT_EQ(control->StopAudioCapture(), S_FALSE);
        ASSERT_EQ(control->GetAudioCaptureInfo(&after), S_OK);
        EXPECT_EQ(after.fileName[0], L'\0');
        g.Stop();
        // ProbeFile has to come after StopAudioCapture, as until then the file is still being
        // captured to.
        const Probe probe = ProbeFile(path);
        ASSERT_TRUE(probe.ok) << c.name;
        EXPECT_EQ(probe.codec, c.codec);
        EXPECT_EQ(probe.channels, 2);
        EXPECT_EQ(probe.rate, kRateStream);
        EXPECT_NEAR(probe.duration, 3.0, 0.05) << c.name;
    }
    // A folder that does not exist.
    Graph g = Graph::Make(CreatePcmSource({StereoToneStream(1000, 0.25)}));
    ASSERT_EQ(g.Connect(), S_OK);
    // The error must come from the call itself, before any sound has been played.
    EXPECT_EQ(g.control->PrepareAudioCapture((dir.Path() / "missing" / "x.wav").wstring().c_str()),
              HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

} // namespace
} // namespace yaftest
