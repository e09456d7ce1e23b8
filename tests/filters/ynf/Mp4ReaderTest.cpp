// The MP4 reader against ffprobe on files made by ffmpeg (locally and over
// HTTP), the fixed prefixes, the compressed movie header, and hand-made
// hostile movies that must fail cleanly or read only what is sound.

#include "filters/ynf/Mp4Filter.h"
#include "filters/ynf/Mp4Reader.h"
#include "filters/ynf/YHttpCacheFile.h"
#include "filters/ynf/YMemoryFile.h"

#include "platform/core/BitmapTypes.h"
#include "platform/dshow/DShowTypes.h"

#include "tests/filters/ynf/Mp4TestSupport.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <map>

namespace mp4readertest {

using vek::ynf::Fourcc;
using vek::ynf::Mp4Track;
using vek::ynf::YMemoryFile;
using vek::ynf::YMp4ReadHandler;
using namespace mp4test;

// Checks the MP4 reader by walking its tracks sample by sample and comparing the walk with an
// independent answer. For files made by ffmpeg that answer comes from ffprobe, from raw PCM output
// or from a second reader over the plain file; for hand-built movies it is written in a table of
// cases. A walk records time, size, offset and sync flag from the reader's cursor, and its offsets
// can then be fed back to fetch the bytes. The cursor belongs to the track, so a walk starts
// wherever the last call left it.
struct WalkedSample {
    // In units of 100 ns: 4800000 is 0.48 s.
    int64_t time = 0;
    uint32_t size = 0;
    uint64_t offset = 0;
    bool sync = false;
};

// Records the current sample before trying to advance, so the result has at least one element and
// the caller must make sure the track stands on a sample. A freshly opened reader stands on the
// first; after a walk, SelectTrackAt has to rewind it.
std::vector<WalkedSample> WalkTrack(YMp4ReadHandler& reader, Mp4Track& track) {
    std::vector<WalkedSample> out;
    for (;;) {
        WalkedSample s;
        s.time = reader.SampleTime(track, &s.sync);
        s.size = reader.SampleSize(track);
        s.offset = reader.SampleOffset(track);
        out.push_back(s);
        if (!reader.NextSample(track)) break;
    }
    return out;
}

// The sample bytes of a walk, read through PrepareRead as the demultiplexer does.
std::string ReadWalk(YMp4ReadHandler& reader, const std::vector<WalkedSample>& walk) {
    std::string bytes;
    for (const WalkedSample& s : walk) {
        int64_t at;
        // -1 means the bytes are not there yet, so the call is repeated until it gives another
        // answer. Over HTTP this is the wait for the download.
        while ((at = reader.PrepareRead(s.offset, s.size)) == -1) {
        }
        // Success is the requested offset itself. Anything else is a refusal, and the marker added
        // to the bytes makes the result differ from a complete read.
        if (at != int64_t(s.offset)) return bytes + "<unreadable>";
        std::string data(s.size, '\0');
        if (reader.ReadSample(reinterpret_cast<uint8_t*>(data.data()), s.size) != s.size) return bytes + "<short>";
        bytes += data;
    }
    return bytes;
}

// Makes the media files once for the suite. A null directory records that the tools are missing,
// and each test then skips itself in SetUp.
class Mp4Media : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!HaveTool("/usr/bin/ffmpeg") || !HaveTool("/usr/bin/ffprobe")) return;
        dir_ = new std::string(ynftest::TempDir());
        const std::string av = "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 ";
        const std::string make = "ffmpeg -v error -y ";
        const std::string d = *dir_ + "/";
        // With faststart the movie header is moved ahead of the media data; the next file is the
        // same but for its header staying at the end. B-frames make decoding order differ from
        // display order, which is why times are compared by dts.
        RunOutput(make + av + "-c:v libx264 -g 12 -bf 2 -c:a aac -movflags +faststart '" + d + "fast.mp4'");
        RunOutput(make + av + "-c:v libx264 -g 12 -bf 2 -c:a aac '" + d + "last.mp4'");
        RunOutput(make + av + "-c:v mpeg4 -g 10 -c:a aac '" + d + "part2.mp4'");
        // Big-endian and little-endian samples give the "twos" and "sowt" entries that the reader
        // has to tell apart.
        RunOutput(make + "-f lavfi -i sine=sample_rate=8000 -t 1 -c:a pcm_s16be '" + d + "twos.mov'");
        RunOutput(make + "-f lavfi -i sine=sample_rate=8000 -t 1 -c:a pcm_s16le '" + d + "sowt.mov'");
        RunOutput(make + "-f lavfi -i testsrc=size=64x48:rate=10 -t 1 -c:v rawvideo -pix_fmt rgb24 '" + d + "raw.mov'");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!dir_) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    }
    static std::string Path(const std::string& name) { return *dir_ + "/" + name; }

    // Static because the suite-wide setup runs without a fixture object, while each test gets a
    // new one.
    static std::string* dir_;
};
std::string* Mp4Media::dir_ = nullptr;

// Callers pass temporaries that are destroyed before the reader is used, so this relies on
// YMemoryFile keeping its own copy of the bytes.
std::unique_ptr<vek::ynf::YFileBase> MemoryOf(const std::string& bytes) {
    return std::make_unique<YMemoryFile>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Every track's samples in order against ffprobe's packets: sizes, decoding
// times (relative to the first) and sync flags; PCM tracks by their bytes.
void ExpectTracksMatchProbe(YMp4ReadHandler& reader, const std::string& file) {
    // A failed ASSERT returns from this helper alone; the calling test goes on with its next file.
    ASSERT_FALSE(reader.Tracks().empty());
    for (auto& trackPtr : reader.Tracks()) {
        Mp4Track& track = *trackPtr;
        // In these files track ids count from 1 and ffprobe's streams from 0.
        const int stream = int(track.trackId) - 1;
        SCOPED_TRACE("stream " + std::to_string(stream));
        ASSERT_TRUE(reader.SelectTrackAt(track, 0));
        const std::vector<WalkedSample> walk = WalkTrack(reader, track);
        const std::vector<ProbePacket> probe = ProbePackets(file, stream);
        ASSERT_FALSE(probe.empty());
        // One step of the walk over constant-size PCM may cover many samples and need not match an
        // ffprobe packet, so the joined bytes are compared instead of the sizes.
        if (track.category == 1 && track.constSampleSize != 0) {
            const char* raw = track.entryType == Fourcc("sowt") ? "s16le" : "s16be";
            const std::string expected = RunOutput("ffmpeg -v error -i '" + file + "' -map 0:" + std::to_string(stream) +
                                                   " -c copy -f " + raw + " -");
            // Compared inside EXPECT_TRUE so that a failure does not print the binary data.
            EXPECT_TRUE(ReadWalk(reader, walk) == expected) << "PCM bytes differ";
            continue;
        }
        ASSERT_EQ(walk.size(), probe.size());
        const auto [num, den] = ProbeTimeBase(file, stream);
        for (size_t i = 0; i < walk.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(walk[i].size, probe[i].size);
            EXPECT_EQ(walk[i].sync, probe[i].key);
            // Ticks of num/den seconds become 100 ns units. With a time base of 1/12800, 512 ticks
            // give 512 * 10000000 / 12800 = 400000, which is 40 ms. The tolerance of 1 below
            // allows for rounding on either side.
            const int64_t probeTime = (probe[i].dts - probe[0].dts) * num * 10000000 / den;
            EXPECT_LE(std::llabs((walk[i].time - walk[0].time) - probeTime), 1);
        }
    }
}

// Covers the movie header before and after the media data, two video codecs, both PCM byte orders
// and raw video through the same comparison.
TEST_F(Mp4Media, LocalFilesMatchFfprobe) {
    for (const char* name : {"fast.mp4", "last.mp4", "part2.mp4", "twos.mov", "sowt.mov", "raw.mov"}) {
        SCOPED_TRACE(name);
        YMp4ReadHandler reader;
        ASSERT_TRUE(reader.OpenMp4File(MemoryOf(ReadAll(Path(name)))));
        ExpectTracksMatchProbe(reader, Path(name));
    }
}

TEST_F(Mp4Media, CodecsAndFormatBlocks) {
    struct Case {
        const char* file;
        uint32_t trackId;
        uint8_t codec;
        // Whether the samples need their 16-bit words swapped, as big-endian "twos" does, or their
        // raw picture rows and pixels turned round.
        bool swap16, flipRaw;
    };
    const Case cases[] = {
        {"fast.mp4", 1, 0xF4, false, false}, {"fast.mp4", 2, 0x40, false, false},
        {"part2.mp4", 1, 0xAB, false, false}, {"twos.mov", 1, 0xF1, true, false},
        {"sowt.mov", 1, 0xF2, false, false},  {"raw.mov", 1, 0xB1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " track " + std::to_string(c.trackId));
        YMp4ReadHandler reader;
        ASSERT_TRUE(reader.OpenMp4File(MemoryOf(ReadAll(Path(c.file)))));
        // Looked up by track id, so the table does not depend on the order of the reader's list.
        Mp4Track* track = nullptr;
        for (auto& t : reader.Tracks())
            if (t->trackId == c.trackId) track = t.get();
        ASSERT_TRUE(track);
        EXPECT_EQ(track->codec, c.codec);
        EXPECT_EQ(track->swap16, c.swap16);
        EXPECT_EQ(track->flipRaw, c.flipRaw);
        // Category 0 is video, whose format block starts with a BITMAPINFOHEADER; the other tracks
        // here are sound and start with a WAVEFORMATEX. The blocks are plain bytes, so the
        // structure is copied out instead of being cast in place.
        if (track->category == 0) {
            BITMAPINFOHEADER bih;
            ASSERT_GE(track->format.size(), sizeof bih);
            std::memcpy(&bih, track->format.data(), sizeof bih);
            // biSize counts the header together with the data after it, whereas cbSize in the
            // sound branch counts just the bytes after the structure.
            EXPECT_EQ(bih.biSize, track->format.size());
            EXPECT_GT(bih.biWidth, 0);
            EXPECT_GT(bih.biHeight, 0);
        } else {
            WAVEFORMATEX wfx;
            ASSERT_GE(track->format.size(), sizeof wfx);
            std::memcpy(&wfx, track->format.data(), sizeof wfx);
            EXPECT_EQ(size_t(wfx.cbSize) + sizeof wfx, track->format.size());
            EXPECT_GT(wfx.nSamplesPerSec, 0u);
        }
    }
    // The tracks carry the codec configuration ffprobe finds (avcC, AudioSpecificConfig).
    YMp4ReadHandler reader;
    ASSERT_TRUE(reader.OpenMp4File(MemoryOf(ReadAll(Path("fast.mp4")))));
    // ffprobe prints one size a line in stream order, and the loop takes one for each track, so
    // both lists must run in the same order.
    std::istringstream sizes(
        RunOutput("ffprobe -v error -show_entries stream=extradata_size -of csv=p=0 '" + Path("fast.mp4") + "'"));
    for (auto& track : reader.Tracks()) {
        size_t expected = 0;
        sizes >> expected;
        EXPECT_EQ(track->extraLength, expected);
    }
    // The files are made 2 s long: 2 * 10000000.
    EXPECT_EQ(reader.MovieDuration100ns(), 20000000u);
}

// A seek must land on a sample where decoding can start, hence on the last sync sample not later
// than the requested time.
TEST_F(Mp4Media, SeekLandsOnTheSyncSampleAtOrBefore) {
    YMp4ReadHandler reader;
    ASSERT_TRUE(reader.OpenMp4File(MemoryOf(ReadAll(Path("fast.mp4")))));
    Mp4Track& video = *reader.Tracks()[0];
    const std::vector<ProbePacket> probe = ProbePackets(Path("fast.mp4"), 0);
    // Key frames every 12 frames at 25 fps: 0.48 s apart.
    struct Case {
        int64_t time;
        int64_t expected;
    };
    // Frames are 400000 units apart, so key frames stand at 0, 4800000, 9600000, 14400000 and
    // 19200000. A seek to 5000000 falls back to 4800000, and one to 19500000 falls back to
    // 19200000.
    for (const Case& c : {Case{0, 0}, Case{3000000, 0}, Case{5000000, 4800000}, Case{9700000, 9600000},
                          Case{19500000, 19200000}}) {
        SCOPED_TRACE(c.time);
        ASSERT_TRUE(reader.SelectTrackAt(video, c.time));
        bool sync = false;
        EXPECT_EQ(reader.SampleTime(video, &sync), c.expected);
        EXPECT_TRUE(sync);
        // curSample counts from 0, as the probed packets do, so it can index them directly.
        EXPECT_EQ(reader.SampleSize(video), probe[video.curSample].size);
    }
    EXPECT_FALSE(reader.SelectTrackAt(video, 50000000)) << "past the end";
}

TEST_F(Mp4Media, FixedPrefixRaisesEveryChunkOffset) {
    // "M1.5": the box tree starts at 188 and offsets are stored 120 bytes short.
    const std::string file = ReadAll(Path("last.mp4"));
    // Four zero bytes, the four of the mark and 180 of filling make 188 before the real file.
    std::string prefixed = std::string(4, '\0') + "M1.5" + std::string(188 - 8, 'x') + file;
    // Shift the stored offsets so that offset + 120 addresses the same bytes 188 further on.
    YMp4ReadHandler plain;
    ASSERT_TRUE(plain.OpenMp4File(MemoryOf(file)));
    for (const char* tag : {"stco"}) {
        size_t at = 0;
        while ((at = prefixed.find(tag, at)) != std::string::npos) {
            // From the tag, four bytes of type and four of version and flags lead to the count at
            // +8, and the entries follow from +12, four bytes each.
            const size_t count = ReadBE32(prefixed, at + 8);
            for (size_t i = 0; i < count; ++i) {
                const size_t p = at + 12 + 4 * i;
                // A chunk once at 1000 now lies at 1188. The reader adds 120, so the table must
                // hold 1068, which is 1000 + 188 - 120.
                prefixed.replace(p, 4, BE32(ReadBE32(prefixed, p) + 188 - 120));
            }
            // Steps past the tag, or the next search would find the same one again.
            at += 4;
        }
    }
    YMp4ReadHandler reader;
    ASSERT_TRUE(reader.OpenMp4File(MemoryOf(prefixed)));
    EXPECT_EQ(reader.TreeStart(), 188u);
    EXPECT_EQ(reader.OffsetAdjustment(), 120u);
    ASSERT_EQ(reader.Tracks().size(), plain.Tracks().size());
    for (size_t t = 0; t < reader.Tracks().size(); ++t) {
        const auto a = WalkTrack(plain, *plain.Tracks()[t]);
        const auto b = WalkTrack(reader, *reader.Tracks()[t]);
        ASSERT_EQ(a.size(), b.size());
        // The same media lies 188 bytes further on in the prefixed file, so the bytes are compared
        // and not the offsets.
        EXPECT_TRUE(ReadWalk(plain, a) == ReadWalk(reader, b));
    }
}

TEST_F(Mp4Media, CompressedMovieHeaderIsInflated) {
    // A zlib "cmov" made from the real movie header at the end of the file.
    const std::string file = ReadAll(Path("last.mp4"));
    // The type follows the four-byte box size, so the box starts 4 before it. The search runs
    // backwards because the header is the last box, and for that reason everything from there to
    // the end belongs to it.
    const size_t moovAt = file.rfind("moov") - 4;
    const std::string moov = file.substr(moovAt);
    // Goes in as the worst-case room for the output and comes back as the length really used, to
    // which the buffer is then cut.
    uLongf length = compressBound(uLong(moov.size()));
    std::string packed(length, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
                        reinterpret_cast<const Bytef*>(moov.data()), uLong(moov.size()), 9),
              Z_OK);
    packed.resize(length);
    // The cmvd box holds the unpacked size in four big-endian bytes, then the zlib stream.
    const std::string cmov = Box("cmov", Box("dcom", "zlib") + Box("cmvd", BE32(uint32_t(moov.size())) + packed));
    // The reader must find the compressed header in a "free" box as well as in a "moov" box.
    for (const char* container : {"moov", "free"}) {
        SCOPED_TRACE(container);
        // The media data in front keeps its place, so the chunk offsets inside the compressed
        // header still hold.
        const std::string compressed = file.substr(0, moovAt) + Box(container, cmov);
        YMp4ReadHandler reader, plain;
        ASSERT_TRUE(reader.OpenMp4File(MemoryOf(compressed)));
        ASSERT_TRUE(plain.OpenMp4File(MemoryOf(file)));
        ASSERT_EQ(reader.Tracks().size(), 2u);
        for (size_t t = 0; t < 2; ++t) {
            const auto a = WalkTrack(plain, *plain.Tracks()[t]);
            const auto b = WalkTrack(reader, *reader.Tracks()[t]);
            ASSERT_EQ(a.size(), b.size());
            EXPECT_TRUE(ReadWalk(plain, a) == ReadWalk(reader, b));
        }
    }
}

// Opens a file whose header comes last. The reader has to ask for the bytes from the header
// onwards instead of waiting for the whole download, and the media read afterwards must equal that
// of the local file.
TEST_F(Mp4Media, OverHttpTheTrailingMovieHeaderComesOverASecondConnection) {
    if (!HaveTool("/usr/sbin/nginx")) GTEST_SKIP() << "nginx (nginx-light) is not installed";
    RangeLoggingSite site(*dir_);
    if (!site.started()) GTEST_SKIP() << "nginx did not start";
    const std::string file = ReadAll(Path("last.mp4"));
    const size_t moovAt = file.rfind("moov") - 4;
    YMp4ReadHandler reader;
    // Opened by URL, unlike the other tests, so the reader makes the connections itself.
    ASSERT_TRUE(reader.OpenMp4Movie(site.Url("/last.mp4").c_str()));
    ASSERT_EQ(reader.Tracks().size(), 2u);
    // The header reaches to the file's end: that request has been answered in
    // full, and the server logs it as it finishes.
    EXPECT_TRUE(site.WaitForLogged("bytes=" + std::to_string(moovAt) + "-", 20000))
        << "no ranged request for the movie header";
    YMp4ReadHandler local;
    ASSERT_TRUE(local.OpenMp4File(MemoryOf(file)));
    for (size_t t = 0; t < 2; ++t) {
        const auto a = WalkTrack(local, *local.Tracks()[t]);
        const auto b = WalkTrack(reader, *reader.Tracks()[t]);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_TRUE(ReadWalk(local, a) == ReadWalk(reader, b)) << "track " << t;
    }
}

// --- Hand-made movies -------------------------------------------------------------------

TEST(Mp4Hostile, TablesAndSizesFromTheFileAreBounded) {
    // Each case puts damaged boxes into a sound movie of one track with three samples. Damage to a
    // table the track depends on drops that track, while damage to the movie header makes the open
    // fail.
    struct Case {
        const char* name;
        // The key is the type of the box to replace, and the value is the complete new box with
        // its own header.
        std::map<std::string, std::string> replace;
        bool opens;
        int tracks;
        int samples; // walked samples of the track, -1 when no track
    };
    // Claims are limited by what is present: an stsz count of 1000000 followed by a single size
    // gives one sample, and 0xFFFFFFFF samples per chunk still gives the three that stsz lists. A
    // time table too short for the samples does not shorten the walk.
    const Case cases[] = {
        {"whole movie", {}, true, 1, 3},
        {"stts count far past its bytes", {{"stts", FullBox("stts", 0, BE32(0xFFFFFFF0) + BE32(3) + BE32(512))}}, true, 1, 3},
        {"stts shorter than the samples", {{"stts", FullBox("stts", 0, BE32(1) + BE32(1) + BE32(512))}}, true, 1, 3},
        {"stsz count past its entries", {{"stsz", FullBox("stsz", 0, BE32(0) + BE32(1000000) + BE32(100))}}, true, 1, 1},
        {"stsz count at the bound", {{"stsz", FullBox("stsz", 0, BE32(0) + BE32(0x20000000) + BE32(100))}}, true, 0, -1},
        {"stsc first chunk 0", {{"stsc", FullBox("stsc", 0, BE32(1) + BE32(0) + BE32(3) + BE32(1))}}, true, 0, -1},
        {"stsc out of order", {{"stsc", FullBox("stsc", 0, BE32(2) + BE32(1) + BE32(3) + BE32(1) + BE32(5) + BE32(7) + BE32(1))}}, true, 1, 3},
        {"stsc without entries", {{"stsc", FullBox("stsc", 0, BE32(0))}}, true, 0, -1},
        {"stsc samples per chunk huge", {{"stsc", FullBox("stsc", 0, BE32(1) + BE32(1) + BE32(0xFFFFFFFF) + BE32(1))}}, true, 1, 3},
        {"stco without entries", {{"stco", FullBox("stco", 0, BE32(5))}}, true, 0, -1},
        {"stss past the samples", {{"stss", FullBox("stss", 0, BE32(2) + BE32(1) + BE32(9))}}, true, 1, 3},
        {"mdhd timescale 0", {{"mdhd", FullBox("mdhd", 0, std::string(8, '\0') + BE32(0) + BE32(1536) + BE32(0))}}, true, 0, -1},
        {"mvhd timescale 0", {{"mvhd", FullBox("mvhd", 0, std::string(8, '\0') + BE32(0) + BE32(120) + std::string(80, '\0'))}}, false, 0, -1},
        {"mvhd too short", {{"mvhd", FullBox("mvhd", 0, std::string(4, '\0'))}}, false, 0, -1},
        {"sample description index 9", {{"stsc", FullBox("stsc", 0, BE32(1) + BE32(1) + BE32(3) + BE32(9))}}, true, 0, -1},
        {"box size below its header", {{"stts", BE32(4) + "stts"}}, true, 0, -1},
        {"box past its parent", {{"stss", BE32(0x7FFFFFFF) + "stss" + BE32(0) + BE32(1) + BE32(1)}}, true, 1, 3},
        {"avcC empty", {{"avcC", Box("avcC", "")}}, true, 1, 3},
        {"64-bit size past the file", {{"stts", BE32(1) + "stts" + std::string("\x7f\xff\xff\xff\xff\xff\xff\xff", 8)}}, true, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YMp4ReadHandler reader;
        const BOOL opened = reader.OpenMp4File(MemoryOf(HandMovie(c.replace)));
        ASSERT_EQ(opened != FALSE, c.opens);
        if (!opened) continue;
        ASSERT_EQ(int(reader.Tracks().size()), c.tracks);
        if (c.tracks == 0) continue;
        Mp4Track& track = *reader.Tracks()[0];
        const auto walk = WalkTrack(reader, track);
        EXPECT_EQ(int(walk.size()), c.samples);
        // The three samples of 100 bytes come to 300, so a larger size would have come from
        // misread data.
        for (const WalkedSample& s : walk) EXPECT_LE(s.size, 300u);
        // The results are left unchecked, since landing or refusing are both acceptable. A time
        // past the end, the largest possible one and a negative one must simply not upset the
        // conversion or the search.
        reader.SelectTrackAt(track, 1000000);
        reader.SelectTrackAt(track, INT64_MAX);
        reader.SelectTrackAt(track, -5);
    }
}

// A download that stopped inside the movie header that follows the media data:
// the header claims more bytes than the file holds, but its children that
// arrived whole describe the track.
TEST(Mp4Hostile, MovieHeaderCutAtTheFileEndKeepsItsWholeChildren) {
    const std::string movie = HandMovie();
    // A box starts with its own length, so the first one's length is also the position of the
    // next. The movie is cut into its three parts and put together again with the header last.
    const size_t ftypLen = ReadBE32(movie, 0);
    const size_t moovLen = ReadBE32(movie, ftypLen);
    std::string ftyp = movie.substr(0, ftypLen), moov = movie.substr(ftypLen, moovLen),
                mdat = movie.substr(ftypLen + moovLen);
    const size_t stcoAt = moov.find("stco");
    ASSERT_NE(stcoAt, std::string::npos);
    // The single chunk offset sits 12 bytes after the start of the tag. With the media box now
    // straight after ftyp, its data begins after its own 8-byte header.
    moov.replace(stcoAt + 12, 4, BE32(uint32_t(ftypLen + 8)));
    // The header now claims 64 bytes that the file does not have, as a broken-off download would.
    moov.replace(0, 4, BE32(uint32_t(moovLen + 64)));
    YMp4ReadHandler reader;
    ASSERT_TRUE(reader.OpenMp4File(MemoryOf(ftyp + mdat + moov)));
    ASSERT_EQ(reader.Tracks().size(), 1u);
    const auto walk = WalkTrack(reader, *reader.Tracks()[0]);
    ASSERT_EQ(walk.size(), 3u);
    for (const WalkedSample& s : walk)
        EXPECT_EQ(s.size, 100u);
}

// A sound entry of the given type and version with its children.
std::string SoundEntry(const std::string& type, uint16_t version, uint32_t samplesPerPacket,
                       const std::string& children = "") {
    // Six reserved bytes and the data reference index come first, then version, revision, vendor,
    // 2 channels, 16 bits, two zero fields and the rate. The rate is 16.16 fixed point, so 8000 is
    // shifted up by 16.
    std::string e = std::string(6, '\0') + BE16(1) + BE16(version) + BE16(0) + BE32(0) + BE16(2) + BE16(16) +
                    BE16(0) + BE16(0) + BE32(8000u << 16);
    // Version 1 adds four 32-bit fields: samples per packet, bytes per packet, bytes per frame and
    // bytes per sample. Child boxes come after them, so the version decides where the reader must
    // look for children.
    if (version == 1) e += BE32(samplesPerPacket) + BE32(2) + BE32(4) + BE32(2);
    return Box(type, e + children);
}

// Turns the hand-made video track into a sound track. The keys name the boxes being replaced, so
// the sound header goes in under "vmhd", and the empty string takes out the sync table, without
// which every sample counts as a sync sample.
std::map<std::string, std::string> SoundTrack(const std::string& entry, const std::string& stsz) {
    return {{"hdlr", FullBox("hdlr", 0, BE32(0) + "soun" + std::string(12, '\0') + "Sound")},
            {"vmhd", FullBox("smhd", 0, std::string(4, '\0'))},
            {"stsd", FullBox("stsd", 0, BE32(1) + entry)},
            {"stsz", stsz},
            {"stss", ""}};
}

TEST(Mp4Hostile, SoundEntriesFromTheFileAreBounded) {
    // A first field of 0 means that the sizes are listed one by one. In the next table it is 2,
    // the common size of 150 samples, which is 300 bytes in all.
    const std::string threeSizes = FullBox("stsz", 0, BE32(0) + BE32(3) + BE32(100) + BE32(100) + BE32(100));
    const std::string constant2 = FullBox("stsz", 0, BE32(2) + BE32(150));
    // An esds whose decoder specific info claims more bytes than the box holds.
    const std::string longEsds = FullBox("esds", 0, std::string("\x03\x19\x00\x01\x00\x04\x11\x40\x15", 9) +
                                                        std::string(11, '\0') + std::string("\x05\x7F\x12\x10", 4));
    struct Case {
        const char* name;
        std::map<std::string, std::string> replace;
        uint8_t codec;
        // Bytes of codec configuration kept for the track. Both damaged esds cases expect 0:
        // nothing is kept, not the part that happened to be there.
        size_t extra;
        int samples;
    };
    // In the first case the 150 samples of 2 bytes are walked as one step, so a packet of 0
    // samples must not be divided by. In the others each of the three listed sizes is a step.
    const Case cases[] = {
        {"version 1 with no samples per packet", SoundTrack(SoundEntry("twos", 1, 0), constant2), 0xF1, 0, 1},
        {"version 1 with samples per packet", SoundTrack(SoundEntry(".mp3", 1, 1152), threeSizes), 0x69, 0, 3},
        {"esds specific info past its box", SoundTrack(SoundEntry("mp4a", 0, 0, longEsds), threeSizes), 0x40, 0, 3},
        {"esds cut after its tag", SoundTrack(SoundEntry("mp4a", 0, 0, FullBox("esds", 0, "\x03")), threeSizes), 0x40, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YMp4ReadHandler reader;
        ASSERT_TRUE(reader.OpenMp4File(MemoryOf(HandMovie(c.replace))));
        ASSERT_EQ(reader.Tracks().size(), 1u);
        Mp4Track& track = *reader.Tracks()[0];
        EXPECT_EQ(track.category, 1);
        EXPECT_EQ(track.codec, c.codec);
        EXPECT_EQ(track.extraLength, c.extra);
        const auto walk = WalkTrack(reader, track);
        EXPECT_EQ(int(walk.size()), c.samples);
        for (const WalkedSample& s : walk) EXPECT_LE(s.size, 300u);
    }
}

// PCM entries whose channels or bits make a constant sample size of 0: the
// sound track is left out, the video beside it stays whole.
TEST(Mp4Hostile, PcmEntriesOfNoSampleSizeLeaveTheirTrackOut) {
    struct Case {
        const char* type;
        uint16_t channels, bits;
        uint32_t sampleSize; // 0: no sound track
    };
    // A-law and u-law are 8 bits whatever the entry says.
    const Case cases[] = {
        {"twos", 0, 16, 0}, {"twos", 2, 0, 0},  {"sowt", 0, 16, 0}, {"sowt", 2, 0, 0},
        {"raw ", 0, 8, 0},  {"raw ", 1, 0, 0},  {"ulaw", 0, 8, 0},  {"alaw", 0, 8, 0},
        {"alaw", 2, 0, 2},  {"twos", 2, 16, 4}, {"sowt", 1, 16, 2}, {"ulaw", 1, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.channels) + "x" + std::to_string(c.bits));
        YMp4ReadHandler reader;
        ASSERT_TRUE(reader.OpenMp4File(MemoryOf(VideoAndSoundMovie(PcmEntry(c.type, c.channels, c.bits)))));
        ASSERT_EQ(reader.Tracks().size(), c.sampleSize ? 2u : 1u);
        for (auto& track : reader.Tracks()) {
            ASSERT_TRUE(reader.SelectTrackAt(*track, 0));
            const auto walk = WalkTrack(reader, *track);
            if (track->category == 0) {
                EXPECT_EQ(walk.size(), 3u);
                continue;
            }
            EXPECT_EQ(track->constSampleSize, c.sampleSize);
            // The sound track has 300 samples that one step may group together, so the total is
            // checked: 4 bytes each must add up to 1200.
            uint64_t bytes = 0;
            for (const WalkedSample& s : walk)
                bytes += s.size;
            EXPECT_EQ(bytes, 300u * c.sampleSize);
        }
    }
}

TEST(Mp4Hostile, SamplesLargerThanTheResourceAreNotRead) {
    YMp4ReadHandler reader;
    ASSERT_TRUE(reader.OpenMp4File(MemoryOf(
        HandMovie({{"stsz", FullBox("stsz", 0, BE32(0) + BE32(3) + BE32(0xFFFFFFF0) + BE32(100) + BE32(100))}}))));
    ASSERT_EQ(reader.Tracks().size(), 1u);
    Mp4Track& track = *reader.Tracks()[0];
    // The size is reported as the file states it; the refusal comes when the read is prepared.
    EXPECT_EQ(reader.SampleSize(track), 0xFFFFFFF0u);
    // The answer must be 0 and not -1, because a caller that waits on -1 would wait forever for
    // bytes that cannot come.
    EXPECT_EQ(reader.PrepareRead(reader.SampleOffset(track), reader.SampleSize(track)), 0);
    // Raw video without a constant sample size has no depth and so no media type.
    YMp4ReadHandler raw;
    ASSERT_TRUE(raw.OpenMp4File(MemoryOf(HandMovie({{"stsd", FullBox("stsd", 0, BE32(1) + SoundEntry("raw ", 0, 0))}}))));
    ASSERT_EQ(raw.Tracks().size(), 1u);
    CMediaType type;
    EXPECT_FALSE(vek::ynf::MakeMp4MediaType(raw, *raw.Tracks()[0], type));
}

TEST(Mp4Hostile, NestingDepthAndTruncationEndCleanly) {
    std::string deep = Box("mdat", "");
    // Each pass wraps the box in another, 2000 levels deep, so a parser that recursed without a
    // limit could run out of stack.
    for (int i = 0; i < 2000; ++i) deep = Box("moov", deep);
    YMp4ReadHandler reader;
    EXPECT_FALSE(reader.OpenMp4File(MemoryOf(Box("ftyp", "isom" + BE32(0)) + deep)));
    const std::string movie = HandMovie();
    // The cuts fall inside the first boxes, in the middle, and near the end: 301 is one byte more
    // than the three samples hold, and 1 cuts into the last of the data.
    for (size_t cut : {size_t(8), size_t(40), movie.size() / 2, movie.size() - 301, movie.size() - 1}) {
        SCOPED_TRACE(cut);
        YMp4ReadHandler truncated;
        // Opening may succeed or fail for a cut movie. If it succeeds, the walk must end and no
        // sample may be reported as still to come, since memory has nothing more to deliver.
        if (truncated.OpenMp4File(MemoryOf(movie.substr(0, cut))) && !truncated.Tracks().empty()) {
            Mp4Track& track = *truncated.Tracks()[0];
            const auto walk = WalkTrack(truncated, track);
            for (const WalkedSample& s : walk) EXPECT_NE(truncated.PrepareRead(s.offset, s.size), -1);
        }
    }
    // A well-formed 8-byte box of unknown type in front of a sound movie is enough to refuse the
    // file. The reader is the one whose first open failed.
    EXPECT_FALSE(reader.OpenMp4File(MemoryOf(std::string("\0\0\0\x08junk", 8) + movie)));
}

TEST(Mp4Hostile, CompressedHeaderSizeIsCapped) {
    // Not a zlib stream: the low four bits of 'z' (0x7A) are 10, where zlib needs 8. The case of
    // size 100 has a believable size and so must fail in the unpacking.
    const std::string packed(64, 'z');
    struct Case {
        uint32_t size;
        std::string data;
    };
    for (const Case& c : {Case{0xFFFFFFFF, packed}, Case{0, packed}, Case{100, packed}}) {
        const std::string movie = Box("ftyp", "isom" + BE32(0)) +
                                  Box("moov", Box("cmov", Box("dcom", "zlib") + Box("cmvd", BE32(c.size) + c.data)));
        YMp4ReadHandler reader;
        EXPECT_FALSE(reader.OpenMp4File(MemoryOf(movie)));
    }
}

TEST(Mp4Helpers, FlipRawFrameAndSwapStayInsideTheBuffer) {
    // 2×3 pixels of 24 bits; rows swap top for bottom and each pixel's bytes reverse.
    std::vector<uint8_t> frame = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    // A row is 6 bytes. The last row, 13 to 18, comes first with its pixels as 15, 14, 13 and 18,
    // 17, 16; the middle row stays in place but its pixels are still reversed.
    vek::ynf::mp4::FlipRawVideoFrame(frame.data(), frame.size(), 2, 3, 24);
    EXPECT_EQ(frame, (std::vector<uint8_t>{15, 14, 13, 18, 17, 16, 9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}));
    std::vector<uint8_t> shortFrame = {1, 2, 3, 4, 5, 6, 7};
    // The height claims 1000 rows, but 7 bytes hold a single whole row. That row has its two
    // pixels reversed and the seventh byte is left alone.
    vek::ynf::mp4::FlipRawVideoFrame(shortFrame.data(), shortFrame.size(), 2, 1000, 24);
    EXPECT_EQ(shortFrame, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 7}));
    std::vector<uint8_t> words = {1, 2, 3, 4, 5};
    // Two pairs are swapped, and the odd fifth byte has no partner and stays.
    vek::ynf::mp4::SwapBytes16(words.data(), words.size());
    EXPECT_EQ(words, (std::vector<uint8_t>{2, 1, 4, 3, 5}));
    // A product too large for the result is held at the largest value instead of wrapping round,
    // and a divisor of 0 gives 0.
    EXPECT_EQ(vek::ynf::mp4::MulDiv(~uint64_t{0}, 10000000, 1), ~uint64_t{0});
    EXPECT_EQ(vek::ynf::mp4::MulDiv(3, 10000000, 0), 0u);
}

TEST(Mp4Helpers, BoxPaths) {
    YMp4ReadHandler reader;
    ASSERT_TRUE(reader.OpenMp4File(MemoryOf(HandMovie())));
    vek::ynf::Mp4Box* root = reader.Root();
    vek::ynf::Mp4Box* stbl = vek::ynf::BoxGet(root, "/moov/trak[0]/mdia/minf/stbl");
    ASSERT_TRUE(stbl);
    // Five steps up lead through minf, mdia, trak and moov to the root, and the empty part between
    // the two slashes is ignored.
    EXPECT_EQ(vek::ynf::BoxGet(stbl, "../../../../..//moov"), vek::ynf::BoxGet(root, "moov"));
    EXPECT_EQ(vek::ynf::BoxGet(stbl, "/"), root);
    // An index without a name counts children of any type from 0, so [1] is the box after stsd.
    EXPECT_EQ(vek::ynf::BoxGet(stbl, "[1]"), vek::ynf::BoxGet(stbl, "stts"));
    EXPECT_EQ(vek::ynf::BoxGet(stbl, "./stsd/[0]")->type, Fourcc("avc1"));
    // An index past the last match gives null, as does a name that is not four characters long.
    EXPECT_EQ(vek::ynf::BoxGet(root, "moov/trak[1]"), nullptr);
    EXPECT_EQ(vek::ynf::BoxGet(root, "moov/toolong"), nullptr);
    EXPECT_EQ(vek::ynf::BoxCount(root, "/moov/trak"), 1);
    EXPECT_EQ(vek::ynf::BoxCount(root, "/nope"), 0);
}

} // namespace mp4readertest
