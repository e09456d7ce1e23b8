/*
 * Checks that a container made of a 40-byte header and an enciphered ZIP is listed, extracted or
 * refused as expected. The helpers build the ZIP from known members, encipher it and write it to a
 * scratch folder, and what comes back is compared with those members. One test goes through Open
 * and the extraction calls, another drives the deciphering stream directly, and the last covers
 * empty and truncated containers. Stream positions count deciphered bytes, so position 0 lies at
 * file offset 40.
 */
#include "common/UnYasx.h"

#include "ArchiveFixtures.h"

#include <gtest/gtest.h>

namespace {

using fixture::Bytes;

// Opens the deciphering stream to the tests.
class YasxStream : public UNYASX::CUnYasx {
public:
    using CUnYasx::OpenStream;
    using CUnYasx::ReadStream;
    using CUnYasx::SeekStream;
    using CUnYasx::SkipStream;
    using CUnYasx::StreamAtEnd;
    using CUnYasx::StreamPosition;
};

// The values wrap at 256 (i = 36 gives 255, i = 37 gives 6), and the odd step keeps all 40 bytes
// different from each other.
Bytes KeyHeader() {
    Bytes key(40);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i * 7 + 3);
    return key;
}

// The order matters: the listing test expects image/back.bmp at index 1 and compares the extracted
// readme with members[2].
std::vector<fixture::ZipMember> SkinMembers() {
    std::vector<fixture::ZipMember> m(3);
    m[0].name = "skin.xml";
    m[0].data = fixture::TextBytes("<skin>" + std::string(2000, 's') + "</skin>");
    m[1].name = "image/back.bmp";
    m[1].data = fixture::NoiseBytes(7777, 4);
    m[1].method = 0;
    m[2].name = "readme";
    m[2].data = fixture::TextBytes("read me");
    return m;
}

TEST(UnYasx, ListsAndExtractsTheDecipheredArchive) {
    fixture::ScratchDir dir;
    const auto members = SkinMembers();
    const Bytes container = fixture::Encipher(fixture::BuildZip(members), KeyHeader());
    ASSERT_TRUE(fixture::WriteBytes(dir / "skin.yasx", container));
    UNYASX::CUnYasx yasx;
    ASSERT_TRUE(yasx.Open(fixture::Wide(dir / "skin.yasx"), 0));
    EXPECT_TRUE(yasx.IsOpen());
    ASSERT_EQ(yasx.GetEntries().size(), 3u);
    EXPECT_EQ(yasx.GetEntries()[1]->name, L"image/back.bmp");
    for (const auto& m : members) {
        SCOPED_TRACE(m.name);
        Bytes buffer(m.data.size());
        ASSERT_TRUE(
            yasx.ExtractToMemory(fixture::Wide(m.name), buffer.data(), static_cast<DWORD>(buffer.size())));
        EXPECT_EQ(buffer, m.data);
    }
    // skin.xml and image/back.bmp carry listed extensions; readme has none, so it must still be
    // written.
    ASSERT_TRUE(yasx.ExtractAllExcept(fixture::Wide(dir / "out/"), L".bmp;.xml;.ini"));
    EXPECT_EQ(fixture::ReadBytes(dir / "out/readme"), members[2].data);
    EXPECT_FALSE(fixture::Exists(dir / "out/skin.xml"));
    yasx.Close();
    EXPECT_FALSE(yasx.IsOpen());
    EXPECT_TRUE(yasx.GetEntries().empty());

    // The plain archive is not a container.
    ASSERT_TRUE(fixture::WriteBytes(dir / "plain.yasx", fixture::BuildZip(members)));
    EXPECT_FALSE(yasx.Open(fixture::Wide(dir / "plain.yasx"), 0));
}

TEST(UnYasx, StreamDeliversBlocksFromAnyPosition) {
    fixture::ScratchDir dir;
    Bytes plain(64);
    // Each byte equals its position, so a value read back shows where it came from.
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(fixture::WriteBytes(dir / "s.yasx", fixture::Encipher(plain, KeyHeader())));
    YasxStream stream;
    ASSERT_TRUE(stream.OpenStream(fixture::Wide(dir / "s.yasx")));

    // Position 13: the block at file offset 48 is deciphered and its last 3 bytes come first.
    ASSERT_TRUE(stream.SeekStream(13));
    BYTE three[3];
    ASSERT_TRUE(stream.ReadStream(three, 3));
    EXPECT_EQ(Bytes(three, three + 3), Bytes({13, 14, 15}));
    // 13 + 3 lands exactly on a block boundary, with nothing of the deciphered block left over.
    EXPECT_EQ(stream.StreamPosition(), 16u);

    // 20 bytes from position 4: the rest of one block, a whole block, 8 of the next.
    ASSERT_TRUE(stream.SeekStream(4));
    // With 8-byte blocks this is 4 + 8 + 8 bytes, which leaves the position at 24 for the skip
    // below.
    BYTE twenty[20];
    DWORD got = 0;
    ASSERT_TRUE(stream.ReadStream(twenty, 20, &got));
    EXPECT_EQ(got, 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(twenty[i], 4 + i);

    ASSERT_TRUE(stream.SkipStream(30)); // to 54
    BYTE tail[16];
    // A short read returns false but still delivers and counts what there was: 64 - 54 = 10.
    EXPECT_FALSE(stream.ReadStream(tail, 16, &got)); // only 10 bytes are left
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(tail[9], 63);
    EXPECT_TRUE(stream.StreamAtEnd());
}

TEST(UnYasx, ShortAndEmptyContainers) {
    fixture::ScratchDir dir;
    // A declared length of 0 opens with no entries.
    ASSERT_TRUE(fixture::WriteBytes(dir / "empty.yasx", fixture::Encipher(Bytes(), KeyHeader())));
    UNYASX::CUnYasx yasx;
    ASSERT_TRUE(yasx.Open(fixture::Wide(dir / "empty.yasx"), 0));
    EXPECT_TRUE(yasx.GetEntries().empty());

    // Shorter than its header, or than its declared length: a failed read, not an end.
    Bytes container = fixture::Encipher(fixture::BuildZip(SkinMembers()), KeyHeader());
    ASSERT_TRUE(fixture::WriteBytes(dir / "header.yasx", Bytes(container.begin(), container.begin() + 39)));
    EXPECT_FALSE(yasx.Open(fixture::Wide(dir / "header.yasx"), 0));
    EXPECT_FALSE(yasx.IsOpen());
    // 100 bytes are twelve 8-byte blocks and a half, so the file now ends inside a block.
    Bytes cut(container.begin(), container.end() - 100);
    ASSERT_TRUE(fixture::WriteBytes(dir / "cut.yasx", cut));
    EXPECT_FALSE(yasx.Open(fixture::Wide(dir / "cut.yasx"), 0));
    EXPECT_FALSE(yasx.IsOpen());

    YasxStream stream;
    ASSERT_TRUE(stream.OpenStream(fixture::Wide(dir / "cut.yasx")));
    // The last whole block, then half a block.
    ASSERT_TRUE(stream.SeekStream(static_cast<DWORD>(cut.size() - 40 - 12)));
    BYTE bytes[64];
    DWORD got = 0;
    EXPECT_FALSE(stream.ReadStream(bytes, 64, &got));
    EXPECT_EQ(got, 8u);
    // The position is still below the declared length, so running out of file data must not look
    // like the end of the stream.
    EXPECT_FALSE(stream.StreamAtEnd());
    EXPECT_FALSE(stream.SeekStream(static_cast<DWORD>(cut.size()))); // the block there is missing
}

} // namespace
