// Damaged and hostile files through the whole source-type check: each gives
// a code, without a crash or an endless walk.

#include "engine/CheckMediaFormat.h"

#include "engine/FileWrapper.h"
#include "engine/FormatRecognisers.h"
#include "platform/core/Files.h"
#include "tests/engine/sources/SourcesTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace hostile_probe_test {

using sourcestest::PutLe32;
using sourcestest::PutLe64;

// The recogniser tells ASF objects apart by the 16 GUID bytes at their start; the helpers below
// put one in front of each object.
const std::string kAsfHeaderGuid =
    sourcestest::GuidBytes(0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
const std::string kAsfDataGuid =
    sourcestest::GuidBytes(0x75B22636, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
const std::string kSimpleIndexGuid =
    sourcestest::GuidBytes(0x33000890, 0xE5B1, 0x11CF, {0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB});

// The claimed size and the bytes really written are separate, so an object can lie about its
// length. An honest one has size = 16 GUID bytes + 8 size bytes + body: 30 goes with a body of 6.
std::string AsfObject(const std::string& guid, uint64_t size, size_t bodyBytes) {
    std::string out = guid;
    PutLe64(out, size);
    return out + std::string(bodyBytes, '\0');
}

// A RIFF size counts what follows the size field, so the smallest sensible value is 4, for the
// form type alone.
std::string AviHead(uint32_t riffSize) {
    std::string out = "RIFF";
    PutLe32(out, riffSize);
    return out + "AVI ";
}

// As with the ASF helper, size is only a claim. The chunk header takes 8 bytes: four characters
// and the size.
std::string Chunk(const char* fourcc, uint32_t size, size_t bodyBytes) {
    std::string out = fourcc;
    PutLe32(out, size);
    return out + std::string(bodyBytes, 'c');
}

// The segment count lands at offset 26, after the capture pattern and 22 zero bytes, and the
// lacing table follows it.
std::string OggPage(uint8_t segments, uint8_t lacing, size_t payloadBytes) {
    std::string out = "OggS";
    out += std::string(22, '\0');
    out += static_cast<char>(segments);
    // At most 40 lacing bytes are written. A page of 255 segments with a payload of 10 is thus 27
    // + 40 + 10 = 77 bytes long, and its table alone runs past the end.
    out += std::string(std::min<size_t>(segments, 40), static_cast<char>(lacing));
    return out + std::string(payloadBytes, 'p');
}

} // namespace hostile_probe_test

TEST(HostileProbeTest, DamagedStructuresGiveACode) {
    using namespace hostile_probe_test;
    // Each row pairs damaged bytes with the code they must give. Damage does not always mean
    // rejection: a file whose leading structure is recognised keeps its format, often in the
    // unindexed form. In the second Ogg row four lacing values of 255 claim 1020 payload bytes
    // where 100 are present, yet the result is still Ogg.
    struct Case {
        const char* name;
        std::string bytes;
        int expected;
    } cases[] = {
        {"ASF data object shorter than its fixed part",
         AsfObject(kAsfHeaderGuid, 30, 6) + AsfObject(kAsfDataGuid, 30, 40), MediaFormat::AsfUnindexed},
        {"ASF object of size zero", AsfObject(kAsfHeaderGuid, 0, 100), MediaFormat::NotRecognised},
        {"ASF header of a huge size", AsfObject(kAsfHeaderGuid, 0xFFFFFFFFFFFFFFFFull, 100), MediaFormat::AsfUnindexed},
        {"ASF index object past the end",
         AsfObject(kAsfHeaderGuid, 30, 6) + AsfObject(kSimpleIndexGuid, 1 << 30, 40), MediaFormat::AsfUnindexed},
        {"AVI chunk past the end", AviHead(1000) + Chunk("LIST", 0x7FFFFFF0, 4) + Chunk("JUNK", 8, 8),
         MediaFormat::AviUnindexed},
        {"AVI RIFF size below 4", AviHead(2) + Chunk("idx1", 0, 0), MediaFormat::AviIndexed},
        {"AVI of zero-sized chunks", AviHead(0xFFFFFFFF) + std::string(4000, '\0'), MediaFormat::AviUnindexed},
        {"AVI idx1 leading back to its own RIFF", [] {
             // Both RIFFs hold a complete idx1; the second one's leads back to
             // the end of the first, which is where the second begins.
             std::string part = "RIFF";
             // 12 is the 4 bytes of "AVIX" plus the 8 of an empty idx1 chunk. The first RIFF is
             // built to the same measure, so it fills bytes 0 to 19 and this one starts at 20.
             PutLe32(part, 12);
             part += "AVIX" + Chunk("idx1", 0, 0);
             return AviHead(12) + Chunk("idx1", 0, 0) + part;
         }(),
         MediaFormat::AviIndexed},
        {"Ogg lacing past the buffer", OggPage(255, 255, 10), MediaFormat::Ogg},
        {"Ogg payload past the buffer", OggPage(4, 255, 100) + OggPage(1, 10, 10), MediaFormat::Ogg},
        {"JPEG with zero segment lengths", std::string("\xFF\xD8\xFF\xE2\x00\x00xxxx", 10),
         MediaFormat::NotRecognised},
        {"MP3 tag of the largest size", std::string("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10) + std::string(50, 'x'),
         MediaFormat::NotRecognised},
        {"PE offset past the end", std::string("MZ") + std::string(58, '\0') + std::string("\xFF\xFF\xFF\x7F", 4),
         MediaFormat::NotRecognised},
    };
    for (const Case& c : cases) {
        // The same file name serves every row, so the rows must run one after another.
        const std::wstring path = sourcestest::WriteTempFile("hostile.bin", c.bytes);
        bool network = true;
        EXPECT_EQ(CheckMediaFormat(path, &network), c.expected) << c.name;
    }
}

TEST(HostileProbeTest, RandomBytesOfManyLengths) {
    // Deterministic noise of lengths around the tests' read sizes: no crash, some code.
    uint32_t state = 12345;
    std::string noise(3000, '\0');
    for (char& ch : noise) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on
        // every run and platform.
        state = state * 1103515245u + 12345u;
        // Takes the top byte, as the low bits of such a generator repeat with short periods.
        ch = static_cast<char>(state >> 24);
    }
    // Each length is a prefix of the same noise, so the cases differ in where the file ends and
    // not in content.
    for (size_t length : {1u, 3u, 12u, 27u, 188u, 577u, 1025u, 3000u}) {
        const std::wstring path = sourcestest::WriteTempFile("noise.bin", noise.substr(0, length));
        bool network = false;
        const int code = CheckMediaFormat(path, &network);
        // Only the range is checked; which code the noise earns is of no interest here.
        EXPECT_GE(code, 0);
        EXPECT_LE(code, MediaFormat::Http503);
    }
}

TEST(HostileProbeTest, FileTruncatedWhileProbed) {
    using namespace hostile_probe_test;
    // An MP3 scan far into a file that shrinks under the open probe: the
    // window past the new end faults, the chain reruns over plain reads and
    // gives a code.
    std::string file(9000, '\0');
    // These four bytes sit at offset 9000, behind the zeros, so a scan has to travel to find them.
    file += std::string("\xFF\xFB\x90\x00", 4);
    file += std::string(70000, 'm');
    const std::wstring path = sourcestest::WriteTempFile("shrinking.mp3", file);
    FileWrapperMemoryMap mapped;
    // Far smaller than the 79004-byte file, so the probe cannot look at all of it through one
    // window.
    mapped.SetWindow(1024);
    // Must come before the truncation, so that the wrapper is opened on the full length.
    ASSERT_TRUE(mapped.Open(path, 1));
    // Cutting at 5000 removes the bytes at offset 9000 and everything after them, which leaves
    // zeros alone.
    ASSERT_EQ(::truncate(vek::PathToNative(path).c_str(), 5000), 0);
    int code = MediaFormat::NotRecognised;
    // Called directly because the wrapper has to be open already; CheckMediaFormat takes just a
    // path.
    ProbeSourceType(&mapped, path, false, &code);
    EXPECT_EQ(code, MediaFormat::NotRecognised) << "only zeros are left";
}
