/*
 * Runs the demuxer against small media files and checks its streams, times, packets, seeks and
 * failure results, partly against fixed numbers and partly against what ffprobe reports. A typical
 * test gets a sample path, wraps it in a ByteSource, calls Open, then drains ReadPacket through
 * ReadAll or a loop of its own until a result ends the reading. Sources defined here replace the
 * plain file where a test needs in-order reads, a failure part-way, or a count of the bytes read.
 * The growing-file and interrupt tests add a second thread, which has to be joined before a fatal
 * assertion may return. The open-ahead tests use state held outside any single Demuxer, so the
 * order of OpenAhead, Open and DropOpenedAhead decides what they see.
 */
#include "platform/media/Demuxer.h"

#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

using namespace vek::media;
using mediatest::Sample;

namespace {

// Times are in units of 100 ns: the tests divide by 1e7 to get seconds, and one frame at 25 fps
// lasts 400000 units.
constexpr MediaTime kSecond = kUnitsPerSecond;
// One millisecond is 10,000 units, so a tolerance of 300 * kMsDemux is 3,000,000 units or 0.3 s.
constexpr MediaTime kMsDemux = kUnitsPerSecond / 1000;

// Turns the opened file into the shared ownership that Demuxer::Open takes. A null result passes
// through as an empty pointer, which Open answers with InvalidArgument.
std::shared_ptr<ByteSource> OpenFileDemux(const std::string& path, bool mayGrow = false) {
    return std::shared_ptr<ByteSource>(FileByteSource::Open(path, mayGrow));
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so a helper function could
// not end the test. It expands to a declaration and an if, so it needs a scope of its own for each
// variable name. Used inside a nested block it still leaves the whole test, including the blocks
// after it.
#define REQUIRE_SAMPLE(var, kind)                                                                            \
    const std::string var = Sample(kind);                                                                    \
    if (var.empty()) GTEST_SKIP() << "ffmpeg could not make the " << kind << " sample"

// Reads until the first result that is not Ok, so a single InvalidData ends it as surely as
// EndOfStream; loops that must read past damage are written out in their tests. The ending result
// goes to last, and is Ok there when the limit stopped the reading first. The limit also keeps a
// demuxer that never reports an end from hanging the test.
std::vector<Packet> ReadAll(Demuxer& demuxer, MediaResult* last = nullptr, int limit = 100000) {
    std::vector<Packet> packets;
    MediaResult r = MediaResult::Ok;
    for (int i = 0; i < limit; ++i) {
        Packet p;
        r = demuxer.ReadPacket(p);
        if (r != MediaResult::Ok) break;
        packets.push_back(std::move(p));
    }
    if (last) *last = r;
    return packets;
}

// Gives the first stream of the kind, or -1. Attached pictures are passed over because they
// deliver no packets, and a test waiting for one would read to the end in vain.
int FindStream(const Demuxer& d, MediaKind kind) {
    for (const StreamInfo& s : d.Streams())
        if (s.kind == kind && !s.isAttachedPicture) return s.index;
    return -1;
}

// One row of expectations. The position in streams is the stream index the demuxer must give, so
// the order matters as much as the contents.
struct FormatCase {
    const char* sample;
    const char* formatName; // FFmpeg demuxer name starts with this
    std::vector<std::pair<MediaKind, const char*>> streams;
    // The value GetSeekInfo().exact must have. Even where it is false, the seek test still demands
    // the right key frame for these short samples.
    bool exact;
};

// The format names are prefixes because FFmpeg gives some demuxers a list of names: the one for
// MP4 begins with "mov,mp4". In the FLV row audio comes first, so there the video is stream 1.
const FormatCase kFormats[] = {
    {"mp4", "mov", {{MediaKind::Video, "h264"}, {MediaKind::Audio, "aac"}}, true},
    {"mkv",
     "matroska",
     {{MediaKind::Video, "h264"}, {MediaKind::Audio, "vorbis"}, {MediaKind::Subtitle, "ass"}},
     true},
    {"avi", "avi", {{MediaKind::Video, "mpeg4"}, {MediaKind::Audio, "mp3"}}, true},
    {"ogg", "ogg", {{MediaKind::Video, "theora"}, {MediaKind::Audio, "vorbis"}}, false},
    {"mp3", "mp3", {{MediaKind::Audio, "mp3"}}, true},
    {"wav", "wav", {{MediaKind::Audio, "pcm_s16le"}}, true},
    {"flv", "flv", {{MediaKind::Audio, "mp3"}, {MediaKind::Video, "flv1"}}, true},
    {"ts", "mpegts", {{MediaKind::Video, "h264"}, {MediaKind::Audio, "aac"}}, false},
};

// Carries no state beyond the parameter; each test body opens its own Demuxer, so cases cannot
// influence each other.
class DemuxerFormat : public ::testing::TestWithParam<FormatCase> {};

// GoogleTest needs these suffixes to be unique and made of letters, digits and underscores, which
// limits what a sample may be called in the table.
std::string CaseName(const ::testing::TestParamInfo<FormatCase>& info) {
    return info.param.sample;
}

} // namespace

// Streams, durations and packet counts as ffprobe sees them; times are
// relative to the container's start and every stream starts discontinuous.
TEST_P(DemuxerFormat, StreamsAndPacketsMatchFfprobe) {
    const FormatCase& c = GetParam();
    REQUIRE_SAMPLE(path, c.sample);
    Demuxer d;
    ASSERT_EQ(d.Open(OpenFileDemux(path)), MediaResult::Ok) << d.LastError();
    // Searching backwards from position 0 can match only at position 0, so a result of 0 means
    // "starts with" and anything else is npos.
    EXPECT_EQ(d.Container().formatName.rfind(c.formatName, 0), 0u) << d.Container().formatName;

    // Fatal on purpose: the loop below indexes Streams() by the table's size and would run past
    // the end if the demuxer found fewer.
    ASSERT_EQ(d.Streams().size(), c.streams.size());
    for (size_t i = 0; i < c.streams.size(); ++i) {
        const StreamInfo& s = d.Streams()[i];
        EXPECT_EQ(s.index, static_cast<int>(i));
        EXPECT_EQ(s.kind, c.streams[i].first) << i;
        EXPECT_EQ(s.codecName, c.streams[i].second) << i;
        EXPECT_EQ(CodecNameFromId(s.codecId), s.codecName);
        if (s.kind == MediaKind::Video) {
            EXPECT_EQ(s.width, 160);
            EXPECT_EQ(s.height, 120);
            EXPECT_EQ(s.pixelFormatName, "yuv420p");
            EXPECT_EQ(s.frameRate, (Rational{25, 1}));
            // 10,000,000 units divided by 25 frames per second.
            EXPECT_EQ(s.frameDuration, 400000);
            EXPECT_NE(s.fourcc, 0u);
        }
        if (s.kind == MediaKind::Audio) {
            EXPECT_EQ(s.sampleRate, 44100);
            EXPECT_EQ(s.channels, 1);
            EXPECT_NE(s.fourcc, 0u);
        }
    }

    const double probed = mediatest::ProbeDuration(path);
    // Fatal, because without a usable duration from ffprobe the comparison below would mean
    // nothing.
    ASSERT_GT(probed, 0);
    EXPECT_NEAR(d.Container().duration / 1e7, probed, 0.002);

    const std::map<int, int64_t> expected = mediatest::ProbePacketCounts(path);
    MediaResult last;
    std::vector<Packet> packets = ReadAll(d, &last);
    EXPECT_EQ(last, MediaResult::EndOfStream);
    std::map<int, int64_t> counts;
    std::map<int, MediaTime> total, firstPts, lastDts;
    // Stays true for a stream only while each of its packets has a positive duration; one without
    // makes the sum in total useless for that stream.
    std::map<int, bool> allTimed; // FLV gives video packets no duration
    for (const Packet& p : packets) {
        ASSERT_GE(p.stream, 0);
        ASSERT_GT(p.Size(), 0u);
        // Reading a missing key gives 0, so the first packet of each stream must be flagged and
        // later ones must not be. This has to come before the count goes up, as does noting
        // firstPts.
        EXPECT_EQ(p.discontinuity, counts[p.stream] == 0) << "stream " << p.stream;
        if (counts[p.stream] == 0) firstPts[p.stream] = p.pts;
        ++counts[p.stream];
        total[p.stream] += p.duration;
        // Inserts true for a stream's first packet and leaves an existing entry alone, so a false
        // set by an earlier packet is kept.
        allTimed.try_emplace(p.stream, true);
        if (p.duration <= 0) allTimed[p.stream] = false;
        // Decoding times must not go backwards within a stream. Presentation times are not held to
        // this, since frames that are decoded out of display order make them jump back and forth.
        if (p.dts != kNoTime) {
            if (lastDts.count(p.stream)) {
                EXPECT_GE(p.dts, lastDts[p.stream]) << "stream " << p.stream;
            }
            lastDts[p.stream] = p.dts;
        }
    }
    // Comparing the whole maps also catches a stream that has packets on one side and none on the
    // other.
    EXPECT_EQ(counts, expected);
    for (const auto& [stream, sum] : total) {
        const StreamInfo& s = d.Streams()[stream];
        // Subtitles cover just stretches of the file, so their durations need not add up to 2 s.
        // The first one in the mkv sample also starts at 0.5 s, beyond the 0.3 s allowed below.
        if (s.kind == MediaKind::Subtitle) continue;
        // The packets cover the 2 s of the file (MP3 frames round up a little).
        if (allTimed[stream]) {
            EXPECT_NEAR(sum / 1e7, 2.0, 0.1) << "stream " << stream;
        }
        // Times count from the container's start, whatever the format's first time stamp.
        EXPECT_LT(std::llabs(firstPts[stream]), 300 * kMsDemux) << "stream " << stream;
    }
    // Decoding can begin only at a key frame, so the first video packet of the file has to be one.
    const int video = FindStream(d, MediaKind::Video);
    if (video >= 0) {
        auto first =
            std::find_if(packets.begin(), packets.end(), [&](const Packet& p) { return p.stream == video; });
        ASSERT_NE(first, packets.end());
        EXPECT_TRUE(first->keyFrame);
    }
}

// A seek starts every stream anew on the last key frame at or before the target.
TEST_P(DemuxerFormat, SeekLandsOnLastKeyFrameAtOrBeforeTarget) {
    const FormatCase& c = GetParam();
    REQUIRE_SAMPLE(path, c.sample);
    Demuxer d;
    ASSERT_EQ(d.Open(OpenFileDemux(path)), MediaResult::Ok) << d.LastError();
    const SeekInfo info = d.GetSeekInfo();
    EXPECT_TRUE(info.canSeek);
    EXPECT_EQ(info.exact, c.exact);

    const int video = FindStream(d, MediaKind::Video);
    // The stream the landing point is judged by: video where there is any, otherwise audio, for
    // which the time alone is checked.
    const int main = video >= 0 ? video : FindStream(d, MediaKind::Audio);
    std::vector<MediaTime> keys;
    // Collects the key frame times the seeks are compared with. It also leaves the demuxer at the
    // end of the file, so the first seek below has to work from there. In files without video no
    // packet matches -1 and the list stays empty.
    for (const Packet& p : ReadAll(d))
        if (p.stream == video && p.keyFrame) keys.push_back(p.pts);
    if (video >= 0) {
        // With fewer key frames, different targets could all land on the same one and the test
        // would tell little.
        ASSERT_GE(keys.size(), 3u);
    }

    // The targets are 1.3, 0.3, 1.7 and 0 s, so the seeks go backwards as well as forwards, each
    // from wherever the last one stopped reading.
    for (const MediaTime target : {13 * kSecond / 10, 3 * kSecond / 10, 17 * kSecond / 10, MediaTime{0}}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(d.Seek(target), MediaResult::Ok) << d.LastError();
        std::map<int, bool> seen;
        bool checkedMain = false;
        // Reads just far enough to meet the first packet of the main stream. The bound ends the
        // loop if that stream never shows up, and checkedMain then fails the test.
        for (int i = 0; i < 400 && !checkedMain; ++i) {
            Packet p;
            ASSERT_EQ(d.ReadPacket(p), MediaResult::Ok);
            // The map starts empty after each seek, so every stream must flag its first packet
            // anew, including streams whose packets come before the main one.
            EXPECT_EQ(p.discontinuity, !seen[p.stream]) << "stream " << p.stream;
            seen[p.stream] = true;
            if (p.stream != main) continue;
            checkedMain = true;
            if (video >= 0) {
                EXPECT_TRUE(p.keyFrame);
                // Finds the latest key frame not after the target; this relies on kNoTime being
                // smaller than any real time. With key frames at 0, 0.48 and 0.96 s, for instance,
                // a target of 0.3 s expects 0 and a target of 1.3 s expects 0.96 s.
                MediaTime best = kNoTime;
                for (MediaTime k : keys)
                    if (k <= target) best = std::max(best, k);
                if (best == kNoTime) best = keys.front(); // the file's first key frame comes later
                EXPECT_EQ(p.pts, best);
            } else {
                // Audio may land up to 30 ms late or 300 ms early. An MP3 frame of 1152 samples at
                // 44100 Hz lasts about 26 ms, so landing one frame past the target still passes.
                EXPECT_LE(p.pts, target + 30 * kMsDemux);
                EXPECT_GT(p.pts, target - 300 * kMsDemux);
            }
        }
        EXPECT_TRUE(checkedMain);
    }
}

// Runs both parameterised tests above for each of the eight rows, named after the sample.
INSTANTIATE_TEST_SUITE_P(Formats, DemuxerFormat, ::testing::ValuesIn(kFormats), CaseName);

TEST(Demuxer, Mp4CodecFieldsForMediaTypes) {
    REQUIRE_SAMPLE(path, "mp4");
    Demuxer d;
    ASSERT_EQ(d.Open(OpenFileDemux(path)), MediaResult::Ok);
    const StreamInfo& v = d.Streams()[0];
    EXPECT_EQ(v.codecTag, MakeFourcc('a', 'v', 'c', '1'));
    EXPECT_EQ(v.fourcc, MakeFourcc('a', 'v', 'c', '1'));
    // An avcC record starts with its version, 1, followed by profile, level and parameter sets.
    // Extradata with start codes would begin with 0 instead, so the first byte tells the two forms
    // apart.
    ASSERT_GT(v.extradata.size(), 7u);
    EXPECT_EQ(v.extradata[0], 1); // avcC
    EXPECT_GT(v.profile, 0);
    EXPECT_EQ(v.rotation, 0.0);
    // 2 s at 25 frames per second.
    EXPECT_EQ(v.frameCount, 50);
    const StreamInfo& a = d.Streams()[1];
    EXPECT_EQ(a.fourcc, 0x00FFu);      // the WAVE format tag of AAC, not the MP4 'mp4a'
    EXPECT_GE(a.extradata.size(), 2u); // AudioSpecificConfig
    EXPECT_EQ(a.language, "eng");
    EXPECT_EQ(a.channelMask, 0x4u); // mono: front centre
    EXPECT_EQ(a.channelLayoutName, "mono");
    // FFmpeg numbers its sample formats from 0 and uses -1 for none.
    EXPECT_EQ(a.sampleFormat >= 0, true);
    EXPECT_EQ(a.bitsPerSample, 32); // AAC decodes to float
    EXPECT_GT(a.bitRate, 0);
    EXPECT_EQ(d.BestStream(MediaKind::Video), 0);
    EXPECT_EQ(d.BestStream(MediaKind::Audio), 1);
    // A kind the file does not have gives -1, not an error.
    EXPECT_EQ(d.BestStream(MediaKind::Subtitle), -1);
}

// Each block has its own scope, so path and d can be reused and one file is closed before the next
// is opened.
TEST(Demuxer, OtherContainersCodecFields) {
    {
        REQUIRE_SAMPLE(path, "avi");
        Demuxer d;
        ASSERT_EQ(d.Open(OpenFileDemux(path)), MediaResult::Ok);
        // The tag FFmpeg writes by default for its MPEG-4 video in AVI files.
        EXPECT_EQ(d.Streams()[0].codecTag, MakeFourcc('F', 'M', 'P', '4'));
        // 0x55 is the WAVE format tag of MP3. In AVI the container stores that very tag, so fourcc
        // and codecTag agree, unlike in the MP4 test above.
        EXPECT_EQ(d.Streams()[1].fourcc, 0x0055u);
        EXPECT_EQ(d.Streams()[1].codecTag, 0x0055u);
    }
    {
        REQUIRE_SAMPLE(path, "wav");
        Demuxer d;
        ASSERT_EQ(d.Open(OpenFileDemux(path)), MediaResult::Ok);
        const StreamInfo& a = d.Streams()[0];
        // WAVE format tag 1 is plain PCM.
        EXPECT_EQ(a.fourcc, 1u);
        // One channel of 16 bits makes 2 bytes per sample frame, and 44100 of them per second make
        // the 705600 bits per second checked below.
        EXPECT_EQ(a.blockAlign, 2);
        EXPECT_EQ(a.bitsPerSample, 16);
        EXPECT_EQ(a.bitRate, 44100 * 16);
    }
    {
        REQUIRE_SAMPLE(path, "ts");
        Demuxer d;
        ASSERT_EQ(d.Open(OpenFileDemux(path)), MediaResult::Ok);
        // MPEG-TS stream types are no FOURCCs: the subtype tag comes from the codec.
        EXPECT_EQ(d.Streams()[0].codecTag, 0x1Bu);
        EXPECT_EQ(d.Streams()[0].fourcc, MakeFourcc('H', '2', '6', '4'));
        EXPECT_EQ(d.Streams()[1].fourcc, 0x00FFu);
        EXPECT_GT(d.Streams()[0].id, 0); // the PID
        // Packet times have the container's start taken off, so startTime is where the original
        // offset must survive. Should ffprobe print no number, stod throws and the test fails.
        const double probedStart = std::stod(mediatest::Run({"ffprobe", "-v", "error", "-show_entries",
                                                             "format=start_time", "-of", "csv=p=0", path})
                                                 .out);
        EXPECT_NEAR(d.Container().startTime / 1e7, probedStart, 0.001);
    }
    {
        REQUIRE_SAMPLE(path, "mkv");
        Demuxer d;
        ASSERT_EQ(d.Open(OpenFileDemux(path)), MediaResult::Ok);
        const StreamInfo& s = d.Streams()[2];
        EXPECT_TRUE(s.textSubtitle);
        EXPECT_EQ(s.language, "kor");
        EXPECT_EQ(d.Streams()[0].title, "Main video");
        // For ASS the extradata is the script's header as text, which a renderer needs for the
        // styles the events refer to.
        const std::string header(s.extradata.begin(), s.extradata.end());
        EXPECT_NE(header.find("[Script Info]"), std::string::npos);
        EXPECT_NE(header.find("[V4+ Styles]"), std::string::npos);
        EXPECT_EQ(d.Streams()[1].extradata.empty(), false); // Vorbis headers
        std::vector<Packet> subs;
        // The vector ReadAll returns lives as long as the loop, so its packets can be moved out
        // safely.
        for (Packet& p : ReadAll(d))
            if (p.stream == 2) subs.push_back(std::move(p));
        ASSERT_EQ(subs.size(), 2u);
        // 0.5 s, give or take 5 ms, since Matroska time stamps are usually kept in whole
        // milliseconds.
        EXPECT_NEAR(subs[0].pts, 5 * kSecond / 10, 5 * kMsDemux);
        EXPECT_EQ(subs[0].duration, kSecond);
        // The payload has no terminating zero, so the string is built from its size.
        const std::string line(reinterpret_cast<const char*>(subs[0].Data()), subs[0].Size());
        EXPECT_NE(line.find("Hello"), std::string::npos);
    }
}

TEST(Demuxer, DisplayMatrixRotation) {
    REQUIRE_SAMPLE(path, "rotated");
    Demuxer d;
    ASSERT_EQ(d.Open(OpenFileDemux(path)), MediaResult::Ok);
    // FFmpeg 5.1 writes "rotate=90" as a matrix that turns the picture a quarter
    // counter-clockwise (its own player shows it so): three quarters clockwise.
    EXPECT_DOUBLE_EQ(d.Streams()[0].rotation, 270.0);
}

TEST(Demuxer, AlbumArtIsDescribedNotStreamed) {
    REQUIRE_SAMPLE(path, "cover");
    Demuxer d;
    ASSERT_EQ(d.Open(OpenFileDemux(path)), MediaResult::Ok);
    ASSERT_EQ(d.Streams().size(), 2u);
    const StreamInfo& pic = d.Streams()[1];
    EXPECT_TRUE(pic.isAttachedPicture);
    EXPECT_EQ(pic.codecName, "png");
    // Longer than the 8-byte PNG signature, so there is image data after it; the next line
    // compares the first four bytes of that signature.
    ASSERT_GT(pic.attachedPicture.size(), 8u);
    EXPECT_EQ(std::memcmp(pic.attachedPicture.data(), "\x89PNG", 4), 0);
    // The cover is listed as a stream but does not count as video: it is not offered as the best
    // stream, cannot be enabled and sends no packets. Its image is taken from attachedPicture.
    EXPECT_EQ(d.BestStream(MediaKind::Video), -1);
    EXPECT_EQ(d.SetStreamEnabled(1, true), MediaResult::NotSupported);
    for (const Packet& p : ReadAll(d))
        ASSERT_EQ(p.stream, 0);
}

TEST(Demuxer, DisabledStreamDeliversNothing) {
    REQUIRE_SAMPLE(path, "mkv");
    Demuxer d;
    ASSERT_EQ(d.Open(OpenFileDemux(path)), MediaResult::Ok);
    EXPECT_EQ(d.SetStreamEnabled(1, false), MediaResult::Ok);
    // The sample has three streams, so index 7 does not exist and must be refused rather than
    // ignored.
    EXPECT_EQ(d.SetStreamEnabled(7, false), MediaResult::InvalidArgument);
    int video = 0;
    for (const Packet& p : ReadAll(d)) {
        ASSERT_NE(p.stream, 1);
        video += p.stream == 0;
    }
    // The full 50 frames show that switching off stream 1 costs the others nothing.
    EXPECT_EQ(video, 50);
}

// Data that is no media, or media cut before its headers end: an error, never a crash.
TEST(Demuxer, GarbageAndCutHeadersFailToOpen) {
    const std::string dir = mediatest::TempDir();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    cases.push_back({"empty", {}});
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    std::vector<uint8_t> noise(64 * 1024);
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>(rng());
    cases.push_back({"noise", noise});
    const std::string text = "This is a plain text file, not a movie.\n";
    std::vector<uint8_t> lines;
    for (int i = 0; i < 200; ++i)
        lines.insert(lines.end(), text.begin(), text.end());
    cases.push_back({"text", lines});
    // A valid start of an AVI file whose size field, stored low byte first, reads 0x7FFFFFFF,
    // while only 4112 bytes follow in all: these 16 and 4096 of noise. It takes the data past a
    // simple signature check and then gives it a false length.
    std::vector<uint8_t> riff = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0x7F,
                                 'A', 'V', 'I', ' ', 'L',  'I',  'S',  'T'};
    riff.insert(riff.end(), noise.begin(), noise.begin() + 4096);
    cases.push_back({"riff-noise", riff});
    const std::string mp4 = Sample("mp4"); // its index (moov) is at the end
    // Without the sample this one case is left out and the others still run.
    if (!mp4.empty()) {
        std::vector<uint8_t> data = mediatest::ReadFile(mp4);
        data.resize(data.size() / 2);
        cases.push_back({"mp4-first-half", data});
    }
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/garbage-" + name;
        mediatest::WriteFile(path, bytes.data(), bytes.size());
        Demuxer d;
        const MediaResult r = d.Open(OpenFileDemux(path));
        EXPECT_TRUE(r == MediaResult::InvalidData || r == MediaResult::NotSupported) << MediaResultName(r);
        // A failed Open has to leave an explanation behind and the object closed, so that later
        // calls report NotOpen instead of working on a half-opened file.
        EXPECT_FALSE(d.LastError().empty());
        EXPECT_FALSE(d.IsOpen());
        Packet p;
        EXPECT_EQ(d.ReadPacket(p), MediaResult::NotOpen);
        EXPECT_EQ(d.Seek(0), MediaResult::NotOpen);
    }
    Demuxer d;
    EXPECT_EQ(d.Open(nullptr), MediaResult::InvalidArgument);
    DemuxerOptions unknown;
    unknown.formatName = "no-such-format";
    // The unknown format name is what must be refused, whatever the source holds, so /dev/null
    // will do when there is no mp4.
    EXPECT_EQ(d.Open(OpenFileDemux(mp4.empty() ? "/dev/null" : mp4), unknown), MediaResult::NotSupported);
}

// Files cut after their headers, and damaged in the middle, read as far as
// they go and end; seeking in them still works.
TEST(Demuxer, CutAndDamagedFilesEndCleanly) {
    // An mp4 would not open once cut, because its index is at the end. A sample that could not be
    // made is passed over, so the remaining kinds are still tested.
    for (const char* kind : {"mkv", "avi", "ts", "ogg", "flv", "mp3"}) {
        SCOPED_TRACE(kind);
        const std::string source = Sample(kind);
        if (source.empty()) continue;
        std::vector<uint8_t> data = mediatest::ReadFile(source);
        const std::map<int, int64_t> full = mediatest::ProbePacketCounts(source);
        int64_t fullCount = 0;
        for (auto [s, n] : full)
            fullCount += n;

        // Keeps the first six tenths: of 100,000 bytes, the first 60,000.
        std::vector<uint8_t> cut(data.begin(), data.begin() + static_cast<long>(data.size() * 6 / 10));
        std::vector<uint8_t> damaged = data;
        std::mt19937 rng(7);
        // Overwrites up to 3000 bytes from one third of the way in, after the headers and before
        // the end. The second condition stops at the end of a small file.
        for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 3000 && i < damaged.size(); ++i)
            damaged[i] = static_cast<uint8_t>(rng());
        for (const auto& [name, bytes] : {std::pair{"cut", cut}, std::pair{"damaged", damaged}}) {
            SCOPED_TRACE(name);
            const std::string path = mediatest::TempDir() + "/" + name + "-" + kind;
            mediatest::WriteFile(path, bytes.data(), bytes.size());
            Demuxer d;
            const MediaResult open = d.Open(OpenFileDemux(path));
            // Refusing the file is accepted, but only as InvalidData; there is nothing to read
            // then, so the next variant follows.
            if (open != MediaResult::Ok) {
                EXPECT_TRUE(open == MediaResult::InvalidData) << MediaResultName(open);
                continue;
            }
            int count = 0, errors = 0;
            MediaResult r = MediaResult::Ok;
            for (int i = 0; i < 5000; ++i) {
                Packet p;
                r = d.ReadPacket(p);
                if (r == MediaResult::Ok)
                    ++count;
                else if (r == MediaResult::InvalidData && ++errors < 100)
                    continue;
                else
                    break;
            }
            EXPECT_TRUE(r == MediaResult::EndOfStream || r == MediaResult::InvalidData) << MediaResultName(r);
            // A cut file must give some packets but fewer than the whole one. No such bounds are
            // set for the damaged one.
            if (std::string(name) == "cut") {
                EXPECT_GT(count, 0);
                EXPECT_LT(count, fullCount);
            }
            // The seek starts from the end of the file or from an error, and must recover from
            // either. The target of 0.5 s lies well inside the part kept from a 2 s file.
            if (d.GetSeekInfo().canSeek) {
                EXPECT_EQ(d.Seek(kSecond / 2), MediaResult::Ok);
                Packet p;
                const MediaResult after = d.ReadPacket(p);
                EXPECT_TRUE(after == MediaResult::Ok || after == MediaResult::InvalidData)
                    << MediaResultName(after);
            }
        }
    }
}

// A file truncated by another process while it is read ends the reading; it never hangs.
TEST(Demuxer, FileTruncatedWhileReading) {
    REQUIRE_SAMPLE(source, "mkv");
    const std::string path = mediatest::TempDir() + "/shrinking.mkv";
    // Works on a copy, since the sample itself is used by other tests. A copy left by an earlier
    // run is replaced.
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    Demuxer d;
    ASSERT_EQ(d.Open(OpenFileDemux(path)), MediaResult::Ok);
    // Gets the reading well under way first, so that the file shrinks under an open demuxer and
    // not before its headers are read.
    for (int i = 0; i < 20; ++i) {
        Packet p;
        ASSERT_EQ(d.ReadPacket(p), MediaResult::Ok);
    }
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(std::filesystem::file_size(source) / 3)), 0);
    MediaResult r = MediaResult::Ok;
    int reads = 0;
    // Errors are allowed on the way, but the reading must finish with EndOfStream. The loop's
    // limit turns an endless run of results into a failure.
    while (reads < 2000 && (r == MediaResult::Ok || r == MediaResult::InvalidData)) {
        Packet p;
        r = d.ReadPacket(p);
        ++reads;
    }
    EXPECT_LT(reads, 2000);
    EXPECT_EQ(r, MediaResult::EndOfStream);
    // Counts the calls made after the file shrank, including the errors and the final EndOfStream.
    // It is a much tighter bound than the loop's, so a demuxer that lingers at the lost part fails
    // too.
    EXPECT_LT(reads, 140);
}

namespace {

// The TS sample split at a packet boundary near the middle.
struct GrowingTs {
    std::vector<uint8_t> data;
    size_t head = 0;
    int64_t total = 0;
    // Returns false when there is no sample or ffprobe counted no packets. The counts are added to
    // total, so call it once per object.
    bool Load() {
        const std::string ts = Sample("ts");
        if (ts.empty()) return false;
        data = mediatest::ReadFile(ts);
        // MPEG-TS packets are 188 bytes, and the divisions round down to a whole number of them:
        // 100,000 bytes give 50,000, which holds 265 packets, so head is 49,820. A video frame
        // spans many TS packets and may still lie across the split.
        head = data.size() / 2 / 188 * 188;
        for (auto [s, n] : mediatest::ProbePacketCounts(ts))
            total += n;
        return total > 0;
    }
};

} // namespace

// Reading stops at the end of what was written and goes on once more is appended.
TEST(Demuxer, GrowingFileReadsOnAfterAppend) {
    GrowingTs ts;
    if (!ts.Load()) GTEST_SKIP() << "no TS sample";
    const std::string path = mediatest::TempDir() + "/growing-append.ts";
    mediatest::WriteFile(path, ts.data.data(), ts.head);
    // Kept as a FileByteSource, not through the helper, because SetMayGrow is called on it later.
    auto source = std::shared_ptr<FileByteSource>(FileByteSource::Open(path, true));
    Demuxer d;
    ASSERT_EQ(d.Open(source), MediaResult::Ok) << d.LastError();
    MediaResult last;
    const size_t first = ReadAll(d, &last).size();
    EXPECT_EQ(last, MediaResult::EndOfStream);
    EXPECT_GT(first, 10u);
    EXPECT_LT(static_cast<int64_t>(first), ts.total);
    // Still at the end: nothing new.
    Packet p;
    // For a source that may grow, the end is a state and not a final verdict: asking again must
    // give the same answer and must not spoil the reading after the append.
    EXPECT_EQ(d.ReadPacket(p), MediaResult::EndOfStream);

    mediatest::WriteFile(path, ts.data.data() + ts.head, ts.data.size() - ts.head, true);
    // Comes after the append. Declared the other way round, the file would count as complete while
    // half of it was still missing.
    source->SetMayGrow(false);
    const size_t second = ReadAll(d, &last).size();
    EXPECT_EQ(last, MediaResult::EndOfStream);
    EXPECT_GT(second, 10u);
    // Nothing cut short at the split, nothing lost, nothing twice.
    EXPECT_EQ(static_cast<int64_t>(first + second), ts.total);
}

// With a wait at the end, a reader that keeps pace with a writer reads everything exactly once.
TEST(Demuxer, GrowingFileFollowedWhileWritten) {
    GrowingTs ts;
    if (!ts.Load()) GTEST_SKIP() << "no TS sample";
    const std::string path = mediatest::TempDir() + "/growing-live.ts";
    mediatest::WriteFile(path, ts.data.data(), ts.head);
    auto source = std::shared_ptr<FileByteSource>(FileByteSource::Open(path, true));
    std::thread writer([&] {
        // Pieces of 3000 bytes hold 15 whole TS packets and 180 bytes of the next, so the reader
        // keeps meeting an end in the middle of a packet. The last piece is whatever is left.
        for (size_t pos = ts.head; pos < ts.data.size(); pos += 3000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            mediatest::WriteFile(path, ts.data.data() + pos, std::min<size_t>(3000, ts.data.size() - pos),
                                 true);
        }
        // Set after the last append, so the reader learns that the end is final instead of waiting
        // out the full growWaitMs.
        source->SetMayGrow(false);
    });
    DemuxerOptions options;
    // Far longer than the writer's pauses of 5 ms, so that a slow machine does not turn a pause
    // into an end of stream.
    options.growWaitMs = 5000;
    Demuxer d;
    const MediaResult open = d.Open(source, options);
    MediaResult last = MediaResult::Ok;
    const size_t count = open == MediaResult::Ok ? ReadAll(d, &last).size() : 0;
    // Join before any fatal assertion: ASSERT returns from the test, and destroying a thread that
    // is still joinable terminates the program. The result of Open is therefore kept and checked
    // afterwards.
    writer.join();
    ASSERT_EQ(open, MediaResult::Ok);
    EXPECT_EQ(last, MediaResult::EndOfStream);
    EXPECT_EQ(static_cast<int64_t>(count), ts.total);
}

TEST(Demuxer, InterruptStopsWaitsAndReads) {
    GrowingTs ts;
    if (!ts.Load()) GTEST_SKIP() << "no TS sample";
    const std::string path = mediatest::TempDir() + "/growing-stalled.ts";
    mediatest::WriteFile(path, ts.data.data(), ts.head);
    DemuxerOptions options;
    options.growWaitMs = 600000; // a writer that never comes back
    Demuxer d;
    ASSERT_EQ(d.Open(OpenFileDemux(path, true), options), MediaResult::Ok);
    // Gives the reader 200 ms to use up what is there and settle into its wait, then interrupts it
    // from another thread.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        d.Interrupt();
    });
    MediaResult last;
    ReadAll(d, &last);
    stopper.join();
    EXPECT_EQ(last, MediaResult::Interrupted);
    Packet p;
    // The interrupt stays in force until it is cleared, so calls made after it fail as well, even
    // though there is data to read at the start of the file.
    EXPECT_EQ(d.ReadPacket(p), MediaResult::Interrupted);
    EXPECT_EQ(d.Seek(0), MediaResult::Interrupted);
    d.ClearInterrupt();
    // After clearing, the same object must work again without being reopened.
    EXPECT_EQ(d.Seek(0), MediaResult::Ok);
    EXPECT_EQ(d.ReadPacket(p), MediaResult::Ok);

    // The caller's own callback stops an open.
    DemuxerOptions give_up;
    // Gives up at the first question, so Open has to ask the callback at least once and pass its
    // answer on as Interrupted, not as a format error.
    give_up.interrupt = [] { return true; };
    Demuxer other;
    EXPECT_EQ(other.Open(OpenFileDemux(path), give_up), MediaResult::Interrupted);
}

TEST(Demuxer, RebuildIndexOfAviWithoutIndex) {
    REQUIRE_SAMPLE(path, "noindex");
    Demuxer d;
    ASSERT_EQ(d.Open(OpenFileDemux(path)), MediaResult::Ok) << d.LastError();
    SeekInfo before = d.GetSeekInfo();
    EXPECT_TRUE(before.canSeek);
    EXPECT_TRUE(before.canRebuildIndex);
    // Before the rebuild the index covers less than half of the 2 s file.
    EXPECT_LT(before.indexedUntil, kSecond);

    // A caller may give up midway.
    EXPECT_EQ(d.RebuildIndex([](int percent) { return percent < 30; }), MediaResult::Interrupted);

    std::vector<int> progress;
    ASSERT_EQ(d.RebuildIndex([&](int percent) {
        progress.push_back(percent);
        return true;
    }),
              MediaResult::Ok);
    ASSERT_FALSE(progress.empty());
    // Progress may repeat a value but not go back, and has to end at exactly 100.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    const SeekInfo after = d.GetSeekInfo();
    EXPECT_FALSE(after.canRebuildIndex);
    // The index must now reach at least 1.9 s of the 2 s.
    EXPECT_GE(after.indexedUntil, 19 * kSecond / 10);
    EXPECT_TRUE(after.exact);

    // Back at the start: the first packets again, flagged as a new start.
    Packet p;
    // No Seek comes before this read: the rebuild itself has to return to the start, although it
    // went through the file.
    ASSERT_EQ(d.ReadPacket(p), MediaResult::Ok);
    EXPECT_TRUE(p.discontinuity);
    EXPECT_LT(p.pts, kSecond / 10);

    // A missing mp4 marks the whole test as skipped here, after the AVI checks have run.
    REQUIRE_SAMPLE(mp4, "mp4");
    Demuxer indexed;
    ASSERT_EQ(indexed.Open(OpenFileDemux(mp4)), MediaResult::Ok);
    EXPECT_FALSE(indexed.GetSeekInfo().canRebuildIndex);
    EXPECT_EQ(indexed.RebuildIndex(), MediaResult::NotSupported);
}

namespace {

// Bytes that can only be read in order, as from a pipe or a live stream.
class StreamedSource : public ByteSource {
public:
    explicit StreamedSource(std::vector<uint8_t> data) : m_data(std::move(data)) {}
    // Any offset other than the next unread byte fails, so a demuxer that tries to jump or read
    // something twice gets an error at once. Since m_next never passes the end of the data, the
    // subtraction cannot wrap; at the end it gives 0, which is the end of the stream.
    int64_t ReadAt(int64_t offset, void* buffer, size_t size) override {
        if (offset != m_next) return -1;
        const size_t n = std::min(size, m_data.size() - static_cast<size_t>(offset));
        std::memcpy(buffer, m_data.data() + offset, n);
        m_next += static_cast<int64_t>(n);
        return static_cast<int64_t>(n);
    }
    // A length of -1 stands for unknown, as a pipe would have it.
    int64_t Length() override { return -1; }
    bool Seekable() override { return false; }

private:
    std::vector<uint8_t> m_data;
    int64_t m_next = 0;
};

} // namespace

namespace {

// Bytes whose reads fail from a point on, as from a connection lost half-way.
class FailingFromSource : public ByteSource {
public:
    FailingFromSource(std::vector<uint8_t> data, int64_t failFrom) : m_data(std::move(data)), m_failFrom(failFrom) {}
    // Reads are cut short so that they do not cross the failure point. With 1000 bytes and a
    // failure from 600, a read of 200 at 500 returns 100, one at 600 returns -1, and one at 1000
    // returns 0 because it lies past the end anyway.
    int64_t ReadAt(int64_t offset, void* buffer, size_t size) override {
        if (offset < 0) return -1;
        if (offset >= m_failFrom) return offset >= static_cast<int64_t>(m_data.size()) ? 0 : -1;
        const size_t n = std::min({size, m_data.size() - static_cast<size_t>(offset),
                                   static_cast<size_t>(m_failFrom - offset)});
        std::memcpy(buffer, m_data.data() + offset, n);
        return static_cast<int64_t>(n);
    }
    // Reports the full length although the tail cannot be read, so the demuxer can tell that data
    // is missing.
    int64_t Length() override { return static_cast<int64_t>(m_data.size()); }

private:
    std::vector<uint8_t> m_data;
    // Must not be greater than the size of m_data, since ReadAt subtracts offsets below it from
    // that size.
    int64_t m_failFrom;
};

} // namespace

// A source that fails under the demuxer is an error, not the end of the
// media: reading ends with IoError after the packets before the failure.
TEST(Demuxer, SourceFailingMidwayIsAnErrorNotTheEnd) {
    for (const char* kind : {"mkv", "ts", "flv", "mp3"}) {
        SCOPED_TRACE(kind);
        const std::string path = Sample(kind);
        if (path.empty()) continue;
        std::vector<uint8_t> data = mediatest::ReadFile(path);
        // Worked out before the data is moved into the source below, after which its size can no
        // longer be relied on.
        const int64_t failFrom = static_cast<int64_t>(data.size()) * 6 / 10;
        Demuxer d;
        ASSERT_EQ(d.Open(std::make_shared<FailingFromSource>(std::move(data), failFrom)), MediaResult::Ok)
            << d.LastError();
        MediaResult last = MediaResult::Ok;
        int count = 0;
        for (int i = 0; i < 5000; ++i) {
            Packet p;
            last = d.ReadPacket(p);
            // InvalidData is passed over, as a broken last packet may be reported before the
            // failure itself. Any other result ends the loop and has to be IoError.
            if (last == MediaResult::Ok)
                ++count;
            else if (last != MediaResult::InvalidData)
                break;
        }
        EXPECT_GT(count, 0);
        EXPECT_EQ(last, MediaResult::IoError) << MediaResultName(last);
    }
}

TEST(Demuxer, StreamedSourceReadsInOrderAndCannotSeek) {
    REQUIRE_SAMPLE(path, "ts");
    Demuxer d;
    ASSERT_EQ(d.Open(std::make_shared<StreamedSource>(mediatest::ReadFile(path))), MediaResult::Ok)
        << d.LastError();
    EXPECT_FALSE(d.GetSeekInfo().canSeek);
    // The refused seek must not disturb the position: the count below still expects every packet
    // from the start.
    EXPECT_EQ(d.Seek(kSecond), MediaResult::NotSupported);
    int64_t total = 0;
    for (auto [s, n] : mediatest::ProbePacketCounts(path))
        total += n;
    MediaResult last;
    EXPECT_EQ(static_cast<int64_t>(ReadAll(d, &last).size()), total);
    EXPECT_EQ(last, MediaResult::EndOfStream);
}

// A local playlist or concat list may name local files beside it, never a
// network address: the nested opens inherit a local-only protocol list.
TEST(DemuxerProtocols, ALocalListReachesLocalFilesButNeverTheNetwork) {
    const std::string segment =
        mediatest::MakeMedia("hls-seg.ts", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v",
                                            "mpeg2video", "-f", "mpegts"});
    if (segment.empty()) GTEST_SKIP() << "ffmpeg could not make the segment";
    // A listener that counts the connections made to it and drops each at once.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the system picks a free one. getsockname then fetches it for the
    // URL, which avoids clashes with other programs.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::atomic<int> connections{0};
    std::atomic<bool> stop{false};
    std::thread server([&] {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            // Waiting at most 20 ms at a time lets the thread notice stop soon; a plain accept
            // could block for good when nobody connects, which is the expected case.
            if (poll(&p, 1, 20) <= 0) continue;
            const int peer = accept(listener, nullptr, nullptr);
            if (peer >= 0) {
                ++connections;
                close(peer);
            }
        }
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/seg.ts";
    const std::string hls = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n";
    // The local list is the counterpart to the two remote ones: it proves that a list of this
    // shape opens, so their failure comes from the address they name.
    struct Case {
        const char* name;
        std::string text;
        bool opens;
    } cases[] = {
        {"local.m3u8", hls + "#EXTINF:1.0,\nhls-seg.ts\n#EXT-X-ENDLIST\n", true},
        {"remote.m3u8", hls + "#EXTINF:1.0,\n" + url + "\n#EXT-X-ENDLIST\n", false},
        {"remote.ffconcat", "ffconcat version 1.0\nfile '" + url + "'\n", false},
    };
    // The lists are written beside the segment because the local one names it by a relative path.
    const std::string folder = std::filesystem::path(segment).parent_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.name;
        mediatest::WriteFile(path, c.text.data(), c.text.size());
        Demuxer d;
        const MediaResult r = d.Open(OpenFileDemux(path));
        // Not fatal, so the loop always reaches the join below; returning here would destroy a
        // running thread.
        EXPECT_EQ(r == MediaResult::Ok, c.opens) << MediaResultName(r) << " " << d.LastError();
    }
    // Stop, join, then close: the thread polls the listener until it ends, and a number closed
    // earlier could be reused by another file.
    stop = true;
    server.join();
    close(listener);
    EXPECT_EQ(connections, 0) << "a local list reached the network";
}

namespace {

// Passes reads on to a file and counts the bytes read through it.
class CountingSource : public ByteSource {
public:
    explicit CountingSource(const std::string& path) : m_file(FileByteSource::Open(path)) {}
    bool Valid() const { return m_file != nullptr; }
    int64_t ReadAt(int64_t offset, void* buffer, size_t size) override {
        const int64_t n = m_file->ReadAt(offset, buffer, size);
        // Errors and ends are not counted, so a total of 0 means that no data at all came through
        // this source.
        if (n > 0) bytes += n;
        return n;
    }
    int64_t Length() override { return m_file->Length(); }
    bool LengthMayGrow() override { return m_file->LengthMayGrow(); }
    std::string NameHint() override { return m_file->NameHint(); }
    std::atomic<int64_t> bytes{0};

private:
    std::unique_ptr<FileByteSource> m_file;
};

// Gives a private copy under a name of its own, which a test may replace without harm to the
// shared sample; empty when there is no sample.
std::string CopyOfSample(const std::string& kind, const std::string& name) {
    const std::string sample = Sample(kind);
    if (sample.empty()) return {};
    const std::string path = mediatest::TempDir() + "/" + name;
    std::filesystem::copy_file(sample, path, std::filesystem::copy_options::overwrite_existing);
    return path;
}

// What two readings of one file are compared by. Neither the payload nor the duration is included,
// so equal notes mean the same packets in the same order, not proven equal bytes.
struct PacketNote {
    int stream;
    MediaTime pts, dts;
    size_t size;
    bool keyFrame;
    bool operator==(const PacketNote&) const = default;
};

std::vector<PacketNote> Notes(const std::vector<Packet>& packets) {
    std::vector<PacketNote> notes;
    for (const Packet& p : packets)
        notes.push_back({p.stream, p.pts, p.dts, p.Size(), p.keyFrame});
    return notes;
}

} // namespace

// A file opened ahead is taken over by the next open of the same file: no
// header is read again, and it reads, seeks and describes itself as a fresh
// open does, through the source it was given. It is taken only once.
TEST(DemuxerOpenAhead, TheNextOpenOfTheSameFileTakesItOver) {
    // Files of some MB: more than the probing reads, so that reads come after the open.
    const std::string mp4 = mediatest::MakeMedia(
        "ahead.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=4", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=44100:duration=4", "-c:v", "libx264", "-g", "12",
                      "-b:v", "4M", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    if (mp4.empty()) GTEST_SKIP() << "ffmpeg could not make the file";
    for (const char* kind : {"mp4", "mkv", "ts"}) {
        SCOPED_TRACE(kind);
        const std::string path =
            kind == std::string("mp4")
                ? mp4
                : mediatest::MakeMedia(std::string("ahead.") + kind, {"-i", mp4, "-c", "copy"});
        ASSERT_FALSE(path.empty());
        // The baseline has to be opened before OpenAhead, or it would take over the prepared open
        // itself.
        Demuxer fresh;
        ASSERT_EQ(fresh.Open(OpenFileDemux(path)), MediaResult::Ok) << fresh.LastError();
        const std::vector<PacketNote> expected = Notes(ReadAll(fresh));
        ASSERT_EQ(fresh.Seek(kSecond), MediaResult::Ok);
        const std::vector<PacketNote> expectedAfterSeek = Notes(ReadAll(fresh, nullptr, 20));

        Demuxer::OpenAhead(path);
        auto source = std::make_shared<CountingSource>(path);
        ASSERT_TRUE(source->Valid());
        Demuxer d;
        ASSERT_EQ(d.Open(source), MediaResult::Ok) << d.LastError();
        // Open succeeded without a byte passing through the new source, so the headers came from
        // the earlier open.
        EXPECT_EQ(source->bytes.load(), 0);
        ASSERT_EQ(d.Streams().size(), fresh.Streams().size());
        for (size_t i = 0; i < d.Streams().size(); ++i) {
            EXPECT_EQ(d.Streams()[i].kind, fresh.Streams()[i].kind);
            EXPECT_EQ(d.Streams()[i].codecId, fresh.Streams()[i].codecId);
            EXPECT_EQ(d.Streams()[i].duration, fresh.Streams()[i].duration);
        }
        EXPECT_EQ(d.Container().duration, fresh.Container().duration);
        EXPECT_EQ(d.GetSeekInfo().canSeek, fresh.GetSeekInfo().canSeek);
        MediaResult last = MediaResult::Ok;
        EXPECT_EQ(Notes(ReadAll(d, &last)), expected);
        EXPECT_EQ(last, MediaResult::EndOfStream);
        // From here on the packets must come through the source that was handed in, not through
        // the one OpenAhead used.
        EXPECT_GT(source->bytes.load(), 0);
        ASSERT_EQ(d.Seek(kSecond), MediaResult::Ok);
        EXPECT_EQ(Notes(ReadAll(d, nullptr, 20)), expectedAfterSeek);

        auto again = std::make_shared<CountingSource>(path);
        Demuxer second;
        ASSERT_EQ(second.Open(again), MediaResult::Ok);
        // The prepared open was used up by d, so this one has to read the headers itself.
        EXPECT_GT(again->bytes.load(), 0);
    }
}

// What was opened ahead is not taken by an open of another file (it waits
// for its own), of a file replaced meanwhile, or with probing of its own; a
// dropped one is gone. Each of those opens reads what is there now.
TEST(DemuxerOpenAhead, AnotherFileAChangedFileOrOwnProbingOpensAnew) {
    const std::string path = CopyOfSample("mp4", "ahead-change.mp4");
    const std::string other = CopyOfSample("mkv", "ahead-other.mkv");
    if (path.empty() || other.empty()) GTEST_SKIP() << "ffmpeg could not make the samples";
    // Returns the bytes read by the open alone, before any packet is asked for: 0 means taken
    // over, more means opened anew. The caller supplies the Demuxer so that it can inspect it
    // afterwards. EXPECT is used because the fatal form cannot stand in a function that returns a
    // value.
    auto openCounting = [](const std::string& name, const DemuxerOptions& options, Demuxer& d) {
        auto source = std::make_shared<CountingSource>(name);
        EXPECT_EQ(d.Open(source, options), MediaResult::Ok) << d.LastError();
        return source->bytes.load();
    };

    // Another file first: the one opened ahead stays for its own open.
    Demuxer::OpenAhead(path);
    {
        Demuxer d;
        EXPECT_GT(openCounting(other, {}, d), 0);
        Demuxer own;
        EXPECT_EQ(openCounting(path, {}, own), 0);
    }

    // Replaced by another file under the same name (a Matroska file now).
    Demuxer::OpenAhead(path);
    const std::string replacement = mediatest::TempDir() + "/ahead-replacement";
    std::filesystem::copy_file(other, replacement, std::filesystem::copy_options::overwrite_existing);
    // The new file is written under another name and then moved over the old one, so path changes
    // to a different file in one step while the old file's contents stay untouched.
    std::filesystem::rename(replacement, path);
    {
        Demuxer d;
        EXPECT_GT(openCounting(path, {}, d), 0);
        // The bytes read show a new open, and the format name shows that it read the new file and
        // not the old mp4.
        EXPECT_EQ(d.Container().formatName.rfind("matroska", 0), 0u) << d.Container().formatName;
    }

    // Probing of its own, a dropped open, a name that is no regular file.
    DemuxerOptions forced;
    // This matches what path holds by now, so the open succeeds. What keeps it from using the
    // prepared open is that a format is asked for at all.
    forced.formatName = "matroska";
    Demuxer::OpenAhead(path);
    {
        Demuxer d;
        EXPECT_GT(openCounting(path, forced, d), 0);
    }
    Demuxer::OpenAhead(path);
    // Dropping happens before any open could take the prepared one, so the next open finds
    // nothing.
    Demuxer::DropOpenedAhead();
    {
        Demuxer d;
        EXPECT_GT(openCounting(path, {}, d), 0);
    }
    // A directory cannot be opened as media. The call must put up with it, and the open of path
    // that follows must work as usual.
    Demuxer::OpenAhead(mediatest::TempDir());
    {
        Demuxer d;
        EXPECT_GT(openCounting(path, {}, d), 0);
    }
}
