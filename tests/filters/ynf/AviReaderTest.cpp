// The AVI reader against ffprobe on ffmpeg-made files, with idx1 and with the
// index built by scanning, its read-ahead cache and seeking, and hand-made
// hostile headers.

#include "filters/ynf/AviReader.h"
#include "filters/ynf/YMemoryFile.h"

#include "platform/dshow/DShowTypes.h"
#include "tests/filters/ynf/Mp4TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace avireadertest {

using vek::ynf::Fourcc;
using vek::ynf::YAviReadHandler;
using vek::ynf::YAviReadStream;
using namespace mp4test;

// The braces build the string from a list of characters, so zero bytes are kept and the length is
// 4 for any value.
std::string LE32(uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// The file without its idx1 chunk (the RIFF size follows).
std::string WithoutIdx1(std::string file) {
    // Everything from the last idx1 onward is dropped, so this suits files in which the index is
    // the final chunk. Offsets before it do not move.
    const size_t at = file.rfind("idx1");
    if (at == std::string::npos) return file;
    file.resize(at);
    // The size field at offset 4 leaves out the first 8 bytes, the id and the field itself.
    file.replace(4, 4, LE32(uint32_t(file.size() - 8)));
    return file;
}

class AviMedia : public ::testing::Test {
protected:
    // Runs once for the suite. Without the tools dir_ stays null, and SetUp turns that into a
    // skip. The clip has 50 video frames with a key frame at least every 10, so a seek to the
    // middle has key frames on both sides.
    static void SetUpTestSuite() {
        if (!HaveTool("/usr/bin/ffmpeg") || !HaveTool("/usr/bin/ffprobe")) return;
        dir_ = new std::string(ynftest::TempDir());
        RunOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=44100 -t 2 "
                  "-c:v mpeg4 -vtag XVID -g 10 -c:a libmp3lame '" + *dir_ + "/av.avi'");
        // The temporary stream is closed at the end of the statement, so the copy is complete on
        // disk before a test opens it.
        std::ofstream(*dir_ + "/noidx.avi", std::ios::binary) << WithoutIdx1(ReadAll(*dir_ + "/av.avi"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        // Skipping here keeps the test body from running, so Path does not dereference a null
        // dir_.
        if (!dir_) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    }
    static std::string Path(const std::string& name) { return *dir_ + "/" + name; }
    static std::string* dir_;
};
std::string* AviMedia::dir_ = nullptr;

// The chunk sizes of a stream's index entries, read from the chunk headers.
std::vector<uint32_t> IndexSizes(YAviReadStream& stream, const std::string& bytes) {
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < stream.EntryCount(); ++i) {
        // An entry packs the offset of the chunk header with the key flag in bit 0. Chunks start
        // at even offsets, which leaves that bit free, and it must be masked off before the entry
        // is used as a position.
        const uint32_t at = stream.Entry(i) & ~1u;
        // The size field is four bytes into the header. Each byte goes through uint8_t first,
        // since a negative char would otherwise spread its sign over the higher bits. A header
        // that does not fit in the data yields 0, the same as an empty chunk.
        sizes.push_back(at + 8 <= bytes.size() ? uint32_t(uint8_t(bytes[at + 4])) | uint32_t(uint8_t(bytes[at + 5])) << 8 |
                                                     uint32_t(uint8_t(bytes[at + 6])) << 16 |
                                                     uint32_t(uint8_t(bytes[at + 7])) << 24
                                               : 0);
    }
    return sizes;
}

TEST_F(AviMedia, IndexFromIdx1AndFromScanningMatchFfprobe) {
    // The bytes and the ffprobe packets of the indexed file serve both passes, because cutting the
    // index off the end leaves the chunk offsets unchanged.
    const std::string bytes = ReadAll(Path("av.avi"));
    for (const char* name : {"av.avi", "noidx.avi"}) {
        SCOPED_TRACE(name);
        vek::ynf::YFile file;
        ASSERT_TRUE(file.Open(Path(name).c_str()));
        YAviReadHandler reader;
        ASSERT_TRUE(reader.Open(&file));
        EXPECT_EQ(reader.IndexedFromIdx1(), std::string(name) == "av.avi");
        // The index may still be growing on a thread after Open, so entry counts are only compared
        // once this returns.
        reader.WaitForIndex();
        ASSERT_EQ(reader.StreamCount(), 2);
        EXPECT_EQ(reader.Stream(0)->ChunkId(), Fourcc("00dc"));
        EXPECT_EQ(reader.Stream(1)->ChunkId(), Fourcc("01wb"));
        for (int s = 0; s < 2; ++s) {
            SCOPED_TRACE(s);
            const auto probe = ProbePackets(Path("av.avi"), s);
            const auto all = IndexSizes(*reader.Stream(s), bytes);
            // Empty chunks (frames the writer dropped) are index entries but not packets.
            std::vector<uint32_t> sizes;
            std::vector<bool> keys;
            for (size_t i = 0; i < all.size(); ++i) {
                if (all[i] == 0) continue;
                sizes.push_back(all[i]);
                // Keys are pushed together with sizes, after the empty chunks are skipped, so the
                // same position in both vectors means the same packet.
                keys.push_back((reader.Stream(s)->Entry(uint32_t(i)) & 1) != 0);
            }
            ASSERT_EQ(sizes.size(), probe.size());
            for (size_t i = 0; i < sizes.size(); ++i) {
                EXPECT_EQ(sizes[i], probe[i].size) << i;
                if (s == 0) {
                    EXPECT_EQ(keys[i], probe[i].key) << i;
                }
            }
        }
        reader.Close();
    }
}

// A file without idx1 that is still being written: the scan waits where the
// data end and goes on when the rest comes, so the index covers the whole file.
TEST_F(AviMedia, TheIndexScanWaitsForTheRestOfAFileStillBeingWritten) {
    const std::string bytes = ReadAll(Path("noidx.avi"));
    // The cut may fall inside a chunk, which is one of the places where the scan must be able to
    // pause.
    const size_t cut = bytes.size() / 2;
    const std::string path = Path("growing.avi");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, cut);
    // The chunks whose headers lie in the first half, from the whole file's index.
    uint32_t inFirstHalf = 0, total = 0;
    {
        vek::ynf::YFile whole;
        ASSERT_TRUE(whole.Open(Path("noidx.avi").c_str()));
        YAviReadHandler reader;
        ASSERT_TRUE(reader.Open(&whole));
        reader.WaitForIndex();
        for (int s = 0; s < reader.StreamCount(); ++s)
            for (uint32_t i = 0; i < reader.Stream(s)->EntryCount(); ++i) {
                ++total;
                // Only the 8 header bytes have to lie before the cut. A chunk whose payload is cut
                // off still counts, because the scan is expected to index it from its header.
                if ((reader.Stream(s)->Entry(i) & ~1u) + 8 <= cut) ++inFirstHalf;
            }
        reader.Close();
    }
    // If no chunk were left for the second half, the final count could not show that the scan had
    // resumed.
    ASSERT_LT(inFirstHalf, total);
    vek::ynf::YFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    YAviReadHandler reader;
    ASSERT_TRUE(reader.Open(&file));
    // Adds up the entries of the streams afresh at each call, so it can be polled while the scan
    // thread is adding to them.
    auto entries = [&] {
        uint32_t n = 0;
        for (int s = 0; s < reader.StreamCount(); ++s) n += reader.Stream(s)->EntryCount();
        return n;
    };
    // The second condition ends the loop if the scan thread quits early; the assertion below then
    // fails instead of the test hanging.
    while (entries() < inFirstHalf && reader.IndexThreadRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(entries(), inFirstHalf);
    // Several of its waits later the scan still waits at the end of the data.
    for (int i = 0; i < 50 && reader.IndexThreadRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above lasts up to 50 × 10 ms, about half a second, and leaves early if the thread
    // ends, which this check then reports.
    EXPECT_TRUE(reader.IndexThreadRunning()) << "the scan gave up where the data ended";
    // Append mode keeps the first half in place, so entries already indexed stay valid while the
    // reader has the file open.
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes.substr(cut);
    reader.WaitForIndex();
    EXPECT_EQ(entries(), total);
    reader.Close();
}

TEST_F(AviMedia, CacheDeliversEveryChunkAndSeeksToTheKeyFrameBefore) {
    vek::ynf::YFile file;
    ASSERT_TRUE(file.Open(Path("av.avi").c_str()));
    YAviReadHandler reader;
    ASSERT_TRUE(reader.Open(&file));
    // MP3 at 44100 Hz: one chunk per frame of 1152 samples.
    EXPECT_NEAR(reader.Stream(1)->Rate(), 44100.0 / 1152, 1e-9);
    // Both streams are given their cache before the shared cache is started.
    for (int s = 0; s < 2; ++s) ASSERT_TRUE(reader.Stream(s)->EnableCache(true));
    reader.Cache()->Start();
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const auto probe = ProbePackets(Path("av.avi"), s);
        // ReadSample is not told the buffer's capacity, so the buffer must hold the stream's
        // largest sample.
        std::vector<uint8_t> buffer(reader.Stream(s)->MaxSampleSize());
        size_t delivered = 0;
        // The loop counts against ffprobe's packets because result 3 alone cannot end it: it is
        // returned while the cache has nothing ready as well as past the end. Only result 1
        // delivers a sample.
        while (delivered < probe.size()) {
            uint32_t size = 0;
            const int result = reader.Stream(s)->ReadSample(buffer.data(), &size);
            if (result == 3) continue;
            ASSERT_EQ(result, 1);
            EXPECT_EQ(size, probe[delivered].size) << delivered;
            ++delivered;
        }
        uint32_t size = 0;
        EXPECT_EQ(reader.Stream(s)->ReadSample(buffer.data(), &size), 3) << "past the end";
    }
    // 1.0 s is entry 25 at 25 fps; the seek lands on the last key entry before it.
    uint32_t key = reader.Stream(0)->IndexForTime(1.0);
    EXPECT_EQ(key, 25u);
    // The index is lowered before the test, so the search begins at entry 24 and stops at a key
    // entry or at 0.
    while (key > 0 && !(reader.Stream(0)->Entry(--key) & 1)) {
    }
    // Landing on entry 0 would not tell a real seek from a plain rewind.
    ASSERT_GT(key, 0u);
    reader.Seek(1.0, nullptr);
    EXPECT_EQ(reader.Stream(0)->CurrentIndex(), key);
    std::vector<uint8_t> buffer(reader.Stream(0)->MaxSampleSize());
    uint32_t size = 0;
    // Both 3, nothing ready yet, and 2, a stale chunk, mean read again. Another value ends the
    // loop, and the assertion after it accepts only a delivered sample.
    int result;
    // Chunks read before the key frame's are stale and dropped.
    while ((result = reader.Stream(0)->ReadSample(buffer.data(), &size)) == 3 || result == 2) {
    }
    ASSERT_EQ(result, 1);
    // Here key numbers index entries, empty chunks included, so the size comes from the unfiltered
    // list and not from ffprobe's packets.
    EXPECT_EQ(size, IndexSizes(*reader.Stream(0), ReadAll(Path("av.avi")))[key]);
    reader.Cache()->Stop();
    EXPECT_NEAR(reader.Stream(0)->TimeOfIndex(key), key / 25.0, 1e-9);
    // The extra millisecond is 0.025 of a frame: enough to keep rounding from placing the time
    // just before the entry, too little to reach the next one.
    EXPECT_EQ(reader.Stream(0)->IndexForTime(key / 25.0 + 0.001), key);
}

std::string Chunk(const std::string& id, const std::string& payload) {
    std::string c = id + LE32(uint32_t(payload.size())) + payload;
    if (payload.size() & 1) c += '\0';
    return c;
}
// The list size includes its four-byte type. No pad is needed, since the chunks passed in already
// have even lengths.
std::string List(const std::string& type, const std::string& payload) {
    return "LIST" + LE32(uint32_t(payload.size() + 4)) + type + payload;
}

// One video stream of two key frames with idx1; each piece can be replaced.
std::string HandAvi(const std::string& strh, const std::string& strf, const std::string& idx1Override = "") {
    const std::string hdrl = List("hdrl", Chunk("avih", std::string(56, '\0')) +
                                              List("strl", Chunk("strh", strh) + Chunk("strf", strf)));
    // The first chunk takes 8 + 10 = 18 bytes and the second 8 + 12 = 20. Changing a payload here
    // means changing the default index below as well.
    const std::string movi = List("movi", Chunk("00dc", std::string(10, 'a')) + Chunk("00dc", std::string(12, 'b')));
    std::string idx1 = idx1Override;
    // Index offsets count from the movi type, so the first chunk is at 4 and the second at 4 + 18
    // = 22. Flag 0x10 marks a key frame. An override is inserted as it stands, so it can carry a
    // false size or offset.
    if (idx1.empty())
        idx1 = Chunk("idx1", "00dc" + LE32(0x10) + LE32(4) + LE32(10) + "00dc" + LE32(0x10) + LE32(22) + LE32(12));
    const std::string body = "AVI " + hdrl + movi + idx1;
    return "RIFF" + LE32(uint32_t(body.size())) + body;
}

// Builds the 56-byte stream header. The frame rate is rate divided by scale, so 25 over 1 gives 25
// fps, and a scale of 0 would make a plain division fail.
std::string VideoStrh(uint32_t scale, uint32_t rate, uint32_t suggested) {
    return "vids" + std::string("XVID") + LE32(0) + std::string(4, '\0') + LE32(0) + LE32(scale) + LE32(rate) +
           LE32(0) + LE32(2) + LE32(suggested) + LE32(0) + LE32(0) + std::string(8, '\0');
}

// The explicit length of 4 is needed because the literal contains zero bytes. Casting to unsigned
// keeps the bit pattern of negative sizes, so the reader sees them as negative again.
std::string Bih(int32_t w, int32_t h) {
    return LE32(40) + LE32(uint32_t(w)) + LE32(uint32_t(h)) + std::string("\x01\x00\x18\x00", 4) + "XVID" +
           std::string(20, '\0');
}

TEST(AviHostile, HeadersFromTheFileAreBounded) {
    struct Case {
        const char* name;
        std::string file;
        bool opens;
        uint32_t entries;
    };
    const std::string strh = VideoStrh(1, 25, 0);
    // A bad index does not stop the file from opening. It only leaves no entries, even though movi
    // still holds two chunks. Open fails when the stream format does not fit in the file, when the
    // RIFF id is wrong or when there are no streams.
    const Case cases[] = {
        {"two key frames", HandAvi(strh, Bih(16, 16)), true, 2},
        {"rate 0", HandAvi(VideoStrh(0, 0, 0), Bih(16, 16)), true, 2},
        {"picture size overflowing", HandAvi(strh, Bih(-0x7FFFFFFF, 0x7FFFFFFF)), true, 2},
        {"strf larger than the file", "RIFF" + LE32(200) + "AVI " + List("hdrl", List("strl", Chunk("strh", strh) + "strf" + LE32(0x7FFFFFF0))), false, 0},
        {"idx1 larger than the file", HandAvi(strh, Bih(16, 16), "idx1" + LE32(0x7FFFFFF0) + "00dc"), true, 0},
        {"idx1 offsets past the file", HandAvi(strh, Bih(16, 16), Chunk("idx1", "00dc" + LE32(0x10) + LE32(0x7FFFFFF0) + LE32(10))), true, 0},
        {"not RIFF", "RIFX" + std::string(40, '\0'), false, 0},
        {"no streams", "RIFF" + LE32(4) + "AVI ", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vek::ynf::YMemoryFile file(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size());
        YAviReadHandler reader;
        const BOOL opened = reader.Open(&file);
        ASSERT_EQ(opened != FALSE, c.opens);
        if (!opened) continue;
        reader.WaitForIndex();
        YAviReadStream& stream = *reader.Stream(0);
        EXPECT_EQ(stream.EntryCount(), c.entries);
        // Holds for the zero rate and scale too, so code that divides by the rate does not meet a
        // zero.
        EXPECT_GT(stream.Rate(), 0);
        EXPECT_GT(stream.MaxSampleSize(), 0u);
        // The upper bound keeps a size computed from the file, such as the overflowing picture,
        // from becoming the size of a caller's buffer.
        EXPECT_LE(stream.MaxSampleSize(), 4u * YAviReadStream::kDefaultMaxSample);
        reader.Seek(0.5, nullptr);
        // The results are not checked; these calls only have to return. Entry 5 lies beyond the
        // stream's entries, 1e300 is far outside the range of a 32-bit index, and -5 is before the
        // start.
        stream.TimeOfIndex(5);
        stream.IndexForTime(1e300);
        stream.IndexForTime(-5);
    }
}

TEST(AviHostile, WaveFormatSizeStaysInsideItsChunk) {
    const std::string strh = "auds" + LE32(0) + LE32(0) + std::string(4, '\0') + LE32(0) + LE32(1) + LE32(8000) +
                             LE32(0) + LE32(2) + LE32(0) + LE32(0) + LE32(2) + std::string(8, '\0');
    // cbSize 200 in a format of 18 bytes.
    const std::string wfx = std::string("\x01\x00\x01\x00", 4) + LE32(8000) + LE32(16000) +
                            std::string("\x02\x00\x10\x00\xC8\x00", 6);
    // The index chunk has no entries, since this test looks only at the headers.
    const std::string file = HandAvi(strh, wfx, Chunk("idx1", ""));
    vek::ynf::YMemoryFile memory(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    YAviReadHandler reader;
    ASSERT_TRUE(reader.Open(&memory));
    WAVEFORMATEX format;
    ASSERT_GE(reader.Stream(0)->Format().size(), sizeof format);
    // The format is held as raw bytes, so it is copied into the structure instead of being read
    // through a cast pointer.
    std::memcpy(&format, reader.Stream(0)->Format().data(), sizeof format);
    // With cbSize left at 200 a consumer would expect 218 bytes where the chunk supplied 18.
    EXPECT_LE(size_t(format.cbSize) + sizeof format, reader.Stream(0)->Format().size());
    // The id is built from the stream's number and type; the chunks in movi are named 00dc.
    EXPECT_EQ(reader.Stream(0)->ChunkId(), Fourcc("00wb"));
    // The stream header alone would give 8000 / 1. The expected value matches the format's 16000
    // bytes per second, which is 8000 samples of 2 bytes.
    EXPECT_DOUBLE_EQ(reader.Stream(0)->Rate(), 16000.0);
}

TEST(AviHostile, Mp3WithAFrameRateOfOneIsCorrected) {
    // The stream header claims 32000 units per second at scale 1, which cannot be the frame rate
    // of 44100 Hz MP3.
    const std::string strh = "auds" + LE32(0) + LE32(0) + std::string(4, '\0') + LE32(0) + LE32(1) + LE32(32000) +
                             LE32(0) + LE32(2) + LE32(0) + LE32(0) + LE32(0) + std::string(8, '\0');
    const std::string wfx = std::string("\x55\x00\x02\x00", 4) + LE32(44100) + LE32(16000) +
                            std::string("\x80\x04\x00\x00\x00\x00", 6);
    const std::string file = HandAvi(strh, wfx, Chunk("idx1", ""));
    vek::ynf::YMemoryFile memory(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    YAviReadHandler reader;
    ASSERT_TRUE(reader.Open(&memory));
    // An MP3 frame has 1152 samples here, so the corrected pair gives 44100 / 1152, about 38.28
    // chunks per second, in place of 32000.
    EXPECT_EQ(reader.Stream(0)->Header().dwScale, 1152u);
    EXPECT_EQ(reader.Stream(0)->Header().dwRate, 44100u);
}

} // namespace avireadertest
