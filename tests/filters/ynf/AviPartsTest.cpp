// Locating the parts of an AVI file: an ffmpeg-made file and hand-made hostile ones.

#include "filters/ynf/AviParts.h"
#include "filters/ynf/YnfCommon.h"

#include "tests/filters/ynf/YnfTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// A file in memory behind the readers' file interface.
class MemoryFile : public vek::ynf::YFileBase {
public:
    explicit MemoryFile(std::string bytes) : YFileBase(kLocal), m_bytes(std::move(bytes)) {}
    BOOL Open(const char*) override { return TRUE; }
    // Reads are short at the end of the data and return 0 beyond it. The position is compared with
    // the size first because Seek can leave it past the end, where the unsigned subtraction would
    // wrap to a huge count.
    DWORD Read(void* buffer, DWORD count) override {
        const size_t n = m_pos < m_bytes.size() ? std::min<size_t>(count, m_bytes.size() - m_pos) : 0;
        std::memcpy(buffer, m_bytes.data() + m_pos, n);
        m_pos += n;
        return DWORD(n);
    }
    // The position is stored unclamped and echoed back, so a seek past the end looks successful
    // and only the following Read shows that no data is there.
    uint64_t Seek(uint64_t position) override {
        m_pos = size_t(position);
        return position;
    }
    uint64_t Tell() override { return m_pos; }
    uint64_t GetSize() override { return m_bytes.size(); }
    BOOL Close() override { return TRUE; }

private:
    std::string m_bytes;
    size_t m_pos = 0;
};

std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    vek::ynf::WriteLE32(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}

// A non-negative claimed value goes into the size field in place of the real length, which is how
// the tests build chunks that lie about their size. The pad byte follows the real length and is
// not counted in the field.
std::string Chunk(const std::string& id, const std::string& data, int64_t claimed = -1) {
    std::string s = id + Le32(uint32_t(claimed < 0 ? data.size() : size_t(claimed))) + data;
    if (data.size() % 2) s += '\0';
    return s;
}

// The RIFF size counts the four bytes of the form type, hence the 4 added to the body.
std::string Riff(const std::string& body, int64_t claimed = -1) {
    return "RIFF" + Le32(uint32_t(claimed < 0 ? body.size() + 4 : size_t(claimed))) + "AVI " + body;
}

TEST(AviParts, FfmpegFile) {
    const std::string path = ynftest::TempDir() + "/clip.avi";
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10 "
                                "-t 1 -c:v mpeg4 " + path;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const size_t movi = bytes.find("movi");
    // Searching from the back finds the index chunk even if the compressed frames happen to
    // contain the same four bytes.
    const size_t idx1 = bytes.rfind("idx1");
    ASSERT_NE(movi, std::string::npos);
    ASSERT_NE(idx1, std::string::npos);
    MemoryFile file(bytes);
    vek::ynf::AviParts parts;
    ASSERT_TRUE(vek::ynf::LocateAviParts(file, parts));
    EXPECT_EQ(parts.headerStart, 0);
    EXPECT_EQ(parts.movieStart, int64_t(movi + 4));
    EXPECT_EQ(parts.headerLength, parts.movieStart);
    // The list's size field sits just before its type and counts that type, so 4 is taken off to
    // leave the chunks alone.
    EXPECT_EQ(parts.movieLength, int64_t(vek::ynf::ReadLE32(reinterpret_cast<const uint8_t*>(bytes.data() + movi - 4))) - 4);
    EXPECT_EQ(parts.tailStart, int64_t(idx1)) << "the index follows the movie data";
    EXPECT_EQ(parts.tailStart + parts.tailLength, int64_t(bytes.size()));
}

TEST(AviParts, HandMadeFiles) {
    const std::string hdrl = Chunk("LIST", "hdrl" + Chunk("avih", std::string(56, 'a')));
    const std::string movi = Chunk("LIST", "movi" + Chunk("00dc", "frame"));
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        int64_t movieStart, movieLength, tailLength;
    };
    // Twelve bytes of RIFF header, the 76-byte header list, then twelve bytes of list id, size and
    // type put the first movie chunk at 100.
    const int64_t movieStart = 12 + int64_t(hdrl.size()) + 12;
    // In the padded case JUNK takes 8 + 3 + 1 = 12 bytes, so a walk that ignored the pad would
    // miss the next chunk. In the short movi case the list claims two bytes, yet the bytes behind
    // it still spell the full type; accepting it would give a movie length of -2. A file without
    // movie data still succeeds, with zero positions.
    const Case cases[] = {
        {"header, movie and index", Riff(hdrl + movi + Chunk("idx1", std::string(16, 'i'))), true, movieStart,
         int64_t(movi.size()) - 12, 24},
        {"odd chunk padded", Riff(Chunk("JUNK", "odd") + hdrl + movi), true, movieStart + 12, int64_t(movi.size()) - 12, 0},
        {"empty RIFF", Riff("", 4), true, 0, 0, 0},
        {"no movi", Riff(hdrl), true, 0, 0, 0},
        {"not RIFF", "RIFX" + Riff(hdrl).substr(4), false, 0, 0, 0},
        {"not AVI", "RIFF" + Le32(100) + "WAVE" + hdrl, false, 0, 0, 0},
        {"movi shorter than its type", Riff(hdrl + Chunk("LIST", "mo", 2) + "vi"), false, 0, 0, 0},
        {"idx1 past the end", Riff(hdrl + movi + Chunk("idx1", std::string(16, 'i'), 1000)), false, 0, 0, 0},
        {"huge header", Riff(Chunk("JUNK", "", 40 << 20) + movi, 100 << 20), true, 0, 0, 0}, // the walk ends with the data
        {"truncated", Riff(hdrl + movi).substr(0, 10), false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile file(c.bytes);
        vek::ynf::AviParts parts;
        ASSERT_EQ(vek::ynf::LocateAviParts(file, parts), c.ok);
        // After a failure the contents of parts are not checked, so callers should not count on
        // them.
        if (!c.ok) continue;
        EXPECT_EQ(parts.movieStart, c.movieStart);
        EXPECT_EQ(parts.movieLength, c.movieLength);
        EXPECT_EQ(parts.tailLength, c.tailLength);
    }
}

} // namespace
