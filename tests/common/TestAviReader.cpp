/*
 * Assembles AVI files in memory from nested RIFF chunks and checks what CAviReader reports about
 * their headers, streams, key frames and index. Chunk and List are the building blocks,
 * StandardParts describes a valid clip, BuildAvi joins the parts and AviFile writes the result to
 * a scratch folder. Most tests change one or two parts of the standard clip and compare the fields
 * of the reader after Open. The last test takes real files from ffmpeg and uses ffprobe as the
 * reference.
 */
#include "common/AviReader.h"

#include "FixtureTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fixture::Bytes;

// The size field counts the data alone, without the 8-byte header or the pad byte that keeps
// chunks on even offsets. For example, 13 bytes of data give a size of 13 but take up 8 + 13 + 1 =
// 22 bytes.
Bytes Chunk(const std::string& fourcc, const Bytes& data) {
    Bytes out;
    fixture::Append(out, fourcc);
    fixture::AppendU32(out, static_cast<uint32_t>(data.size()));
    fixture::Append(out, data);
    if (data.size() & 1) out.push_back(0);
    return out;
}

// The four-character type is part of the data, so it counts in the size: a list holding one chunk
// of 50 bytes has the size 4 + 8 + 50 = 62. Passing "RIFF" as fourcc makes the outermost chunk of
// a file.
Bytes List(const std::string& type, const std::vector<Bytes>& children, const std::string& fourcc = "LIST") {
    Bytes data;
    fixture::Append(data, type);
    for (const auto& c : children)
        fixture::Append(data, c);
    return Chunk(fourcc, data);
}

// Offsets follow the AVI main header: frame duration at 0, frame total at 16, stream count at 24,
// width at 32 and height at 36. The stream count stays 2 even when a test adds another stream
// list.
Bytes MainHeader(uint32_t microSecPerFrame, uint32_t totalFrames, uint32_t width, uint32_t height) {
    Bytes d(56, 0);
    fixture::PutU32(d, 0, microSecPerFrame);
    fixture::PutU32(d, 16, totalFrames);
    fixture::PutU32(d, 24, 2);
    fixture::PutU32(d, 32, width);
    fixture::PutU32(d, 36, height);
    return Chunk("avih", d);
}

// The type must have at least four characters, as exactly four are copied. Frames or samples per
// second are rate divided by scale, and length is counted in those units.
Bytes StreamHeader(const std::string& type, uint32_t scale, uint32_t rate, uint32_t length) {
    Bytes d(56, 0);
    for (int i = 0; i < 4; ++i)
        d[i] = static_cast<uint8_t>(type[i]);
    fixture::PutU32(d, 20, scale);
    fixture::PutU32(d, 24, rate);
    fixture::PutU32(d, 32, length);
    return Chunk("strh", d);
}

// Bytes that aren't set keep the filler 0xAB, so a test can tell which of them the reader took.
// The size stored at offset 0 stays 40 even for a longer chunk, and size must be at least 12 to
// hold the three values.
Bytes VideoFormat(size_t size, uint32_t width, uint32_t height) {
    Bytes d(size, 0xAB);
    fixture::PutU32(d, 0, 40);
    fixture::PutU32(d, 4, width);
    fixture::PutU32(d, 8, height);
    return Chunk("strf", d);
}

// An 18-byte wave format with tag 1 (PCM) and two channels; the fields not set here stay zero.
Bytes AudioFormat(uint32_t samplesPerSec) {
    Bytes d(18, 0);
    fixture::PutU16(d, 0, 1);
    fixture::PutU16(d, 2, 2);
    fixture::PutU32(d, 4, samplesPerSec);
    return Chunk("strf", d);
}

// idx1 entries: one per video frame ("00dc", key frames flagged 0x10), and an
// audio entry after every fourth frame.
Bytes Index(uint32_t frames, const std::vector<uint32_t>& keyFrames, bool audio = true) {
    // Each entry takes 16 bytes: chunk id, flags, offset and size. Frames count from 1, and the
    // offsets are made up, for instance 4 + 26 * 100 = 2604 for frame 26, so they don't point at
    // data in the small movi list. Audio entries carry the flag 0x10 as well, so a reader that
    // went by the flag alone would count too many key frames.
    Bytes d;
    for (uint32_t f = 1; f <= frames; ++f) {
        const bool key = std::find(keyFrames.begin(), keyFrames.end(), f) != keyFrames.end();
        fixture::Append(d, "00dc");
        fixture::AppendU32(d, key ? 0x10 : 0);
        fixture::AppendU32(d, 4 + f * 100);
        fixture::AppendU32(d, 50);
        if (audio && f % 4 == 0) {
            fixture::Append(d, "01wb");
            fixture::AppendU32(d, 0x10);
            fixture::AppendU32(d, 4 + f * 100 + 60);
            fixture::AppendU32(d, 20);
        }
    }
    return Chunk("idx1", d);
}

// What varies between test files. videoList holds the chunks of the first stream list, extraLists
// whole lists placed after it in hdrl, and info and index complete chunks with their own headers.
struct AviParts {
    uint32_t microSecPerFrame = 40000;
    uint32_t totalFrames = 60;
    std::vector<Bytes> videoList;
    std::vector<Bytes> extraLists;
    Bytes info;
    Bytes index;
};

Bytes Riff(const std::vector<Bytes>& top, const std::string& form = "AVI ") {
    return List(form, top, "RIFF");
}

Bytes BuildAvi(const AviParts& p) {
    std::vector<Bytes> hdrl = {MainHeader(p.microSecPerFrame, p.totalFrames, 320, 240),
                               List("strl", p.videoList)};
    for (const auto& l : p.extraLists)
        hdrl.push_back(l);
    std::vector<Bytes> top = {List("hdrl", hdrl)};
    // An empty info means no INFO list at all, not an empty one.
    if (!p.info.empty()) top.push_back(p.info);
    // The odd length forces a pad byte, so a reader that ignores padding would miss the movi list
    // behind it.
    top.push_back(Chunk("JUNK", Bytes(13, 0)));
    top.push_back(List("movi", {Chunk("00dc", Bytes(50, 1))}));
    top.push_back(p.index);
    return Riff(top);
}

// The values agree with each other: 40000 microseconds per frame is 25 frames per second, and the
// header total, the stream length and the index all say 60 frames. A test that changes one has to
// consider the others.
AviParts StandardParts() {
    AviParts p;
    p.videoList = {StreamHeader("vids", 1, 25, 60), VideoFormat(40, 320, 240)};
    p.extraLists = {List("strl", {StreamHeader("auds", 1, 44100, 1000), AudioFormat(44100)})};
    p.index = Index(60, {1, 26, 51});
    return p;
}

// Keeps the file on disk as long as the object lives. path_ is built from dir_, so dir_ has to be
// declared first. The constructor uses EXPECT because the ASSERT macros return from the function,
// which a constructor doesn't allow.
class AviFile {
public:
    explicit AviFile(const Bytes& bytes) { EXPECT_TRUE(fixture::WriteBytes(path_, bytes)); }
    std::wstring Path() const { return fixture::Wide(path_); }

private:
    fixture::ScratchDir dir_;
    std::string path_ = dir_ / "clip.avi";
};

TEST(AviReader, HeadersStreamsAndKeyFrames) {
    AviFile file(BuildAvi(StandardParts()));
    CAviReader reader;
    ASSERT_EQ(reader.Open(file.Path(), 0, 0), 1);
    EXPECT_EQ(reader.error, 0u);
    EXPECT_EQ(reader.fileName, L"clip.avi");
    EXPECT_EQ(reader.mainHeader.width, 320u);
    EXPECT_EQ(reader.mainHeader.height, 240u);
    EXPECT_EQ(reader.videoHeader.rate, 25u);
    EXPECT_EQ(reader.videoHeader.length, 60u);
    EXPECT_EQ(reader.videoFormat.size, 40u);
    EXPECT_EQ(reader.videoFormat.width, 320);
    EXPECT_EQ(reader.videoFormat.extra, 0u); // a 40-byte format is read whole, nothing more
    EXPECT_EQ(reader.audioFormat.samplesPerSec, 44100u);
    EXPECT_EQ(reader.audioHeader.rate, 44100u);
    EXPECT_GT(reader.moviOffset, 0u);
    // List type, chunk header, 50 bytes of data and the list's own header: 70 bytes in all.
    EXPECT_EQ(reader.moviLength, 4u + 8 + 50 + 8);
    EXPECT_GT(reader.idx1Offset, reader.moviOffset);
    // 60 video entries and 15 audio entries, one after every fourth frame, make 75 * 16 + 8 = 1208
    // bytes.
    EXPECT_EQ(reader.idx1Length, 8u + 16 * (60 + 15));
    EXPECT_EQ(reader.riffSize + 8, reader.fileSize);

    // Key frames 1, 26 and 51 at 40000 microseconds per frame.
    ASSERT_EQ(reader.keyFrameCount, 3u);
    // Frame numbers start at 1, so a time is (frame - 1) * 0.04 s: frame 26 gives 25 * 0.04 = 1.0.
    EXPECT_DOUBLE_EQ(reader.keyFrameTimes[0], 0.0);
    EXPECT_DOUBLE_EQ(reader.keyFrameTimes[1], 1.0);
    EXPECT_DOUBLE_EQ(reader.keyFrameTimes[2], 2.0);
    // The array has 5000 places however few are used; keyFrameCount tells how many hold a time.
    EXPECT_EQ(reader.keyFrameTimes.size(), 5000u);
    ASSERT_EQ(reader.keyFrames.size(), 3u);
    EXPECT_EQ(std::next(reader.keyFrames.begin())->offset, 4u + 26 * 100);
    EXPECT_EQ(reader.indexComplete, 1u); // the index runs to the end of the file

    // The reader can be used again; a skipped index still records its place.
    ASSERT_EQ(reader.Open(file.Path(), 0xFFFFFFFF, 1), 1);
    // Zero also shows that the three key frames of the first run were cleared.
    EXPECT_EQ(reader.keyFrameCount, 0u);
    EXPECT_GT(reader.idx1Offset, 0u);
    EXPECT_EQ(reader.idx1Length, 8u + 16 * (60 + 15));
    EXPECT_EQ(reader.indexComplete, 0u);
}

// Both one video entry too few and one too many leave the index incomplete. The key frames 1 and
// 30 lie within each of the three indexes, so their count stays 2 either way.
TEST(AviReader, IndexCompleteOnlyForTheWholeIndex) {
    struct Case {
        uint32_t frames;
        uint32_t totalFrames;
        uint32_t complete;
    } cases[] = {{60, 60, 1}, {59, 60, 0}, {61, 60, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        AviParts parts = StandardParts();
        parts.totalFrames = c.totalFrames;
        parts.index = Index(c.frames, {1, 30});
        AviFile file(BuildAvi(parts));
        CAviReader reader;
        ASSERT_EQ(reader.Open(file.Path(), 0, 0), 1);
        EXPECT_EQ(reader.indexComplete, c.complete);
        EXPECT_EQ(reader.keyFrameCount, 2u);
    }
}

// One reader serves all cases, so each failed Open has to replace the error left by the one
// before.
TEST(AviReader, Failures) {
    fixture::ScratchDir dir;
    CAviReader reader;
    EXPECT_EQ(reader.Open(fixture::Wide(dir / "missing.avi"), 0, 0), 0);
    EXPECT_EQ(reader.error, 2u);

    struct Case {
        const char* what;
        Bytes bytes;
        DWORD error;
    };
    AviParts noAvih = StandardParts();
    Bytes wave = Riff({Chunk("fmt ", Bytes(16, 0))}, "WAVE");
    // The hdrl list starts with a stream header where the main header is expected.
    Bytes badHdrl = Riff({List("hdrl", {Chunk("strh", Bytes(56, 0))})});
    // The stream list breaks off inside the header of its first chunk: after "strh" only one byte
    // of the size is left.
    Bytes shortStrl = Riff({List("hdrl", {MainHeader(40000, 1, 1, 1)}),
                            Chunk("LIST", Bytes{'s', 't', 'r', 'l', 's', 't', 'r', 'h', 0xFF})});
    const Case cases[] = {{"WAVE form", wave, 1},
                          {"not RIFF", Bytes(64, 'x'), 1},
                          {"no avih", badHdrl, 3},
                          {"cut stream list", shortStrl, 4},
                          {"empty", Bytes(), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AviFile file(c.bytes);
        EXPECT_EQ(reader.Open(file.Path(), 0, 0), 0);
        EXPECT_EQ(reader.error, c.error);
    }
}

TEST(AviReader, TimeLimitStopsAVeryLongIndex) {
    AviParts parts = StandardParts();
    parts.totalFrames = 400000;
    // 400000 entries of 16 bytes make an index of 6,400,000 bytes, long enough for the smallest
    // limit to run out while it is read.
    parts.index = Index(400000, {1}, false);
    AviFile file(BuildAvi(parts));
    CAviReader reader;
    EXPECT_EQ(reader.Open(file.Path(), 1, 0), 0);
    EXPECT_EQ(reader.error, 6u);
    ASSERT_EQ(reader.Open(file.Path(), 0, 0), 1); // no limit: read to the end
    EXPECT_EQ(reader.indexComplete, 1u);
}

TEST(AviReader, LongVideoFormatAndTextStreams) {
    AviParts parts = StandardParts();
    // A 1064-byte format (header and palette) keeps 44 bytes; the name behind it is passed over.
    parts.videoList = {StreamHeader("vids", 1, 30, 90), VideoFormat(1064, 640, 480),
                       Chunk("strn", Bytes(5, 'v'))};
    // The 3-byte format of the text stream is odd in length, so its pad byte has to be skipped as
    // well.
    parts.extraLists.push_back(List("strl", {StreamHeader("txts", 1, 1, 3), Chunk("strf", Bytes(3, 0))}));
    parts.info =
        List("INFO", {Chunk("INAM", Bytes{'T', 'i', 't', 'l', 'e', 0}), Chunk("ISFT", Bytes{'x', 0})});
    AviFile file(BuildAvi(parts));
    CAviReader reader;
    ASSERT_EQ(reader.Open(file.Path(), 0, 0), 1);
    EXPECT_EQ(reader.videoFormat.width, 640);
    // The filler of VideoFormat shows that extra comes from the four bytes right behind the
    // 40-byte header.
    EXPECT_EQ(reader.videoFormat.extra, 0xABABABABu);
    EXPECT_EQ(reader.videoHeader.rate, 30u);
    EXPECT_EQ(reader.audioFormat.samplesPerSec, 44100u); // the next stream list is read as usual
    EXPECT_EQ(reader.hasText, 1u);
    EXPECT_EQ(reader.textHeader.length, 3u);
    EXPECT_EQ(reader.infoName, L"Title");
    EXPECT_TRUE(reader.infoSoftware.empty()); // only the first INFO entry is read
    EXPECT_EQ(reader.keyFrameCount, 3u);
}

TEST(AviReader, OpenDmlListsAndAFollowingRiff) {
    AviParts parts = StandardParts();
    parts.videoList.push_back(Chunk("indx", Bytes(24, 0)));
    parts.extraLists.push_back(List("odml", {Chunk("dmlh", Bytes(248, 0))}));
    Bytes bytes = BuildAvi(parts);
    // The second RIFF follows the first one, so the first no longer ends where the file ends.
    fixture::Append(bytes, Riff({List("movi", {Chunk("00dc", Bytes(7, 0))})}, "AVIX"));
    AviFile file(bytes);
    CAviReader reader;
    ASSERT_EQ(reader.Open(file.Path(), 0, 0), 1);
    EXPECT_GT(reader.odmlOffset, 0u);
    // List header, list type, chunk header and the 248 bytes of dmlh.
    EXPECT_EQ(reader.odmlLength, 8u + 4 + 8 + 248);
    EXPECT_EQ(reader.keyFrameCount, 3u);
    EXPECT_EQ(reader.indexComplete, 1u);
}

// Key-frame times of files written by ffmpeg, checked against ffprobe.
std::vector<double> ProbeKeyFrameTimes(const std::string& path) {
    std::string out;
    std::vector<double> times;
    // Each output line is a key-frame flag and a time, such as "1,0.040000". A failed run returns
    // an empty list, which the caller treats as a test failure.
    if (fixture::RunTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "frame=key_frame,pts_time", "-of", "csv=p=0", path},
                         &out) != 0)
        return times;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        int key = 0;
        double time = 0;
        // Both values have to parse, so a line without a numeric time is dropped.
        if (std::sscanf(line.c_str(), "%d,%lf", &key, &time) == 2 && key == 1) times.push_back(time);
    }
    return times;
}

TEST(AviReader, FilesWrittenByFfmpeg) {
    if (!fixture::ToolAvailable("ffmpeg") || !fixture::ToolAvailable("ffprobe")) GTEST_SKIP() << "no ffmpeg";
    fixture::ScratchDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int width, height;
        bool audio;
        const wchar_t* title;
    } cases[] = {
        {"gop.avi",
         {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "4", "-c:v", "mpeg4", "-g", "25"},
         64,
         48,
         false,
         L""},
        {"odd.avi",
         {"-f", "lavfi", "-i", "testsrc=size=63x47:rate=30", "-f", "lavfi", "-i", "sine=sample_rate=11025",
          "-t", "2", "-c:v", "mjpeg", "-c:a", "pcm_u8", "-ac", "1", "-metadata", "title=Clip"},
         63,
         47,
         true,
         L"Clip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        // With -y ffmpeg overwrites an existing file instead of asking.
        std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(path);
        ASSERT_EQ(fixture::RunTool(args), 0);
        CAviReader reader;
        ASSERT_EQ(reader.Open(fixture::Wide(path), 0xFFFFFFFF, 0), 1);
        EXPECT_EQ(reader.mainHeader.width, static_cast<DWORD>(c.width));
        EXPECT_EQ(reader.mainHeader.height, static_cast<DWORD>(c.height));
        EXPECT_EQ(reader.audioFormat.samplesPerSec, c.audio ? 11025u : 0u);
        EXPECT_EQ(reader.infoName, c.title);
        // Without a title, the first INFO entry is the name of the writing library, which starts
        // with "Lavf"; rfind with position 0 tests just that prefix.
        if (!*c.title) {
            EXPECT_EQ(reader.infoSoftware.rfind(L"Lavf", 0), 0u);
        }
        EXPECT_EQ(reader.indexComplete, 1u);
        const std::vector<double> expected = ProbeKeyFrameTimes(path);
        ASSERT_FALSE(expected.empty());
        // Stops on a different count, so the loop compares entries that exist on both sides.
        ASSERT_EQ(reader.keyFrameCount, expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(reader.keyFrameTimes[i], expected[i], 1e-4) << i;
        // Play time as the subtitle client computes it.
        const double seconds = static_cast<double>(reader.videoHeader.length) * reader.videoHeader.scale /
                               reader.videoHeader.rate;
        EXPECT_NEAR(seconds, c.audio ? 2.0 : 4.0, 0.05);
    }
}

} // namespace
