/*
 * Checks the ALZ reader on archives built from known members, comparing listed fields and
 * extracted bytes with the data they were built from. Archives are written to a scratch folder,
 * whole or split into volumes named .alz, .a00, .a01, and then opened through the first name.
 * Entries are expected in the order of the members, so the tests use one index for both. Further
 * tests feed it malformed records, damaged or encrypted members and names that lead out of the
 * target folder, and the last one compares its output with the unalz tool where that is installed.
 */
#include "common/Unalz.h"

#include "ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace {

using fixture::AlzMember;
using fixture::Bytes;

// Lists one level only and includes folders. A folder that cannot be opened gives an empty set,
// just like an empty folder, so an expected empty result says nothing about whether the folder
// exists. The set makes the order of readdir irrelevant.
std::set<std::string> FolderListing(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// Tests rely on these positions: loops start at 1 to pass over the folder, and the comparison with
// unalz removes indexes 2 and 0. The upper-case extensions of b.BMP and list.XML are there for the
// exclusion list, which is written in lower case.
std::vector<AlzMember> AlzSkinMembers() {
    std::vector<AlzMember> m(7);
    m[0] = AlzMember{"image", {}, 0, 0, 0x10};                          // a folder, no size fields
    m[1] = AlzMember{"image\\a.png", fixture::NoiseBytes(20000, 1), 0}; // stored
    m[2] = AlzMember{"readme", fixture::TextBytes(std::string(7000, 'r') + "!"), 1}; // bzip2
    m[3] = AlzMember{"b.BMP", fixture::NoiseBytes(3000, 2), 2};                      // deflate
    m[4] = AlzMember{"list.XML", fixture::TextBytes("<list/>"), 2, 8};               // 8-byte sizes
    m[5] = AlzMember{"empty.txt", {}, 0, 1};
    m[6] = AlzMember{"zero.txt", {}, 0, 0}; // no size fields at all
    return m;
}

// Failure comes back as the single byte '!', which works as a marker because no member consists of
// just that byte. On success the whole buffer is returned, so the capacity has to equal the
// member's size for a comparison to hold.
Bytes Extract(UNALZ::CUnalz& alz, const std::wstring& name, size_t capacity) {
    Bytes buffer(capacity);
    if (!alz.ExtractToMemory(name, buffer.data(), static_cast<DWORD>(capacity))) return Bytes{'!'};
    return buffer;
}

TEST(Unalz, ListsAndExtractsEveryMethod) {
    fixture::ScratchDir dir;
    const auto members = AlzSkinMembers();
    ASSERT_TRUE(fixture::WriteBytes(dir / "skin.alz", fixture::BuildAlz(members)));
    UNALZ::CUnalz alz;
    ASSERT_TRUE(alz.Open(fixture::Wide(dir / "skin.alz"), 0));
    EXPECT_TRUE(alz.IsOpen());
    ASSERT_EQ(alz.Volumes().size(), 1u); // skin.a00 does not exist
    EXPECT_EQ(alz.Volumes()[0].tailSize, 0u);
    ASSERT_EQ(alz.GetEntries().size(), members.size());
    EXPECT_EQ(alz.GetEntries()[1]->name, L"image/a.png");
    const auto& folder = static_cast<const UNALZ::AlzEntry&>(*alz.GetEntries()[0]);
    EXPECT_EQ(folder.method, 0);
    EXPECT_EQ(folder.crc32, 0u);
    EXPECT_EQ(folder.compressedSize, 0u);
    // The upper four bits of the flags give the width of the size fields, here 8 bytes, although
    // the value stored in them is only 7, the length of <list/>.
    const auto& wide = static_cast<const UNALZ::AlzEntry&>(*alz.GetEntries()[4]);
    EXPECT_EQ(wide.flags >> 4, 8);
    EXPECT_EQ(wide.uncompressedSize, 7u);

    for (size_t i = 1; i < members.size(); ++i) {
        SCOPED_TRACE(i);
        const std::wstring name = alz.GetEntries()[i]->name;
        ASSERT_TRUE(alz.FindEntry(name));
        EXPECT_EQ(alz.GetSelectedSize(), members[i].data.size());
        EXPECT_EQ(Extract(alz, name, members[i].data.size()), members[i].data);
        // An empty member has no smaller buffer to try, and its size minus 1 would wrap to a huge
        // capacity.
        if (!members[i].data.empty()) {
            EXPECT_EQ(Extract(alz, name, members[i].data.size() - 1), Bytes{'!'});
        }
        // A null buffer of size 0 is accepted even for a member with data, unlike a real buffer
        // that is one byte too small.
        EXPECT_TRUE(alz.ExtractToMemory(name, nullptr, 0));
    }
    // The search ignores case and takes a backslash for the slash in the listed name image/a.png.
    EXPECT_TRUE(alz.FindEntry(L"IMAGE\\A.PNG"));
    EXPECT_FALSE(alz.FindEntry(L"missing"));
    EXPECT_EQ(alz.GetSelectedSize(), 0u); // a failed search clears the selection
    EXPECT_FALSE(alz.ExtractToFile(L"x", fixture::Wide(dir / "out/")));

    const std::string out = dir / "out/";
    ASSERT_TRUE(alz.ExtractAll(fixture::Wide(out)));
    EXPECT_EQ(fixture::ReadBytes(out + "image/a.png"), members[1].data);
    EXPECT_EQ(fixture::ReadBytes(out + "readme"), members[2].data);
    EXPECT_TRUE(fixture::Exists(out + "empty.txt"));
    EXPECT_TRUE(fixture::ReadBytes(out + "empty.txt").empty());
    EXPECT_TRUE(fixture::Exists(out + "zero.txt"));
    EXPECT_TRUE(fixture::ReadBytes(out + "zero.txt").empty());

    const std::string some = dir / "some/";
    ASSERT_TRUE(alz.ExtractAllExcept(fixture::Wide(some), L".bmp;.xml;.ini"));
    // b.BMP and list.XML are gone, so the exclusion list also matches extensions in another case.
    EXPECT_EQ(FolderListing(some), (std::set<std::string>{"empty.txt", "image", "readme", "zero.txt"}));

    alz.Close();
    EXPECT_FALSE(alz.IsOpen());
    EXPECT_TRUE(alz.GetEntries().empty());
}

TEST(Unalz, VolumesFormOneStream) {
    fixture::ScratchDir dir;
    const auto members = AlzSkinMembers();
    const Bytes stream = fixture::BuildAlz(members);
    // Cut inside the stored member, then inside the bzip2 member's data.
    const std::string magic = "BZh9";
    const auto bzip = std::search(stream.begin(), stream.end(), magic.begin(), magic.end());
    ASSERT_NE(bzip, stream.end());
    // Ten bytes past the start of the bzip2 data. The 20000-byte stored member comes before it, so
    // second is well above 9000 and the subtraction below cannot wrap.
    const size_t second = static_cast<size_t>(bzip - stream.begin()) + 10;
    const auto volumes = fixture::SplitAlz(stream, {9000, second - 9000});
    ASSERT_EQ(volumes.size(), 3u);
    ASSERT_TRUE(fixture::WriteBytes(dir / "x.alz", volumes[0]));
    ASSERT_TRUE(fixture::WriteBytes(dir / "x.a00", volumes[1]));
    ASSERT_TRUE(fixture::WriteBytes(dir / "x.a01", volumes[2]));
    UNALZ::CUnalz alz;
    ASSERT_TRUE(alz.Open(fixture::Wide(dir / "x.alz"), 0));
    ASSERT_EQ(alz.Volumes().size(), 3u);
    EXPECT_EQ(alz.Volumes()[0].headerSize, 0u);
    // A later volume starts with 8 bytes of its own and a volume that is followed by another ends
    // with 16; neither belongs to the joined stream, so they must be left out when a member
    // crosses a cut.
    EXPECT_EQ(alz.Volumes()[1].headerSize, 8u);
    EXPECT_EQ(alz.Volumes()[1].tailSize, 16u);
    EXPECT_EQ(alz.Volumes()[2].tailSize, 0u);
    ASSERT_EQ(alz.GetEntries().size(), members.size());
    for (size_t i = 1; i < members.size(); ++i)
        EXPECT_EQ(Extract(alz, alz.GetEntries()[i]->name, members[i].data.size()), members[i].data) << i;

    // Without its last volume the archive cannot be listed to its end.
    ASSERT_EQ(unlink((dir / "x.a01").c_str()), 0);
    EXPECT_FALSE(alz.Open(fixture::Wide(dir / "x.alz"), 0));
}

TEST(Unalz, ANameWithoutTheLowerCaseExtensionIsOneVolume) {
    fixture::ScratchDir dir;
    ASSERT_TRUE(fixture::WriteBytes(dir / "SKIN.ALZ", fixture::BuildAlz(AlzSkinMembers())));
    UNALZ::CUnalz alz;
    ASSERT_TRUE(alz.Open(fixture::Wide(dir / "SKIN.ALZ"), 0));
    EXPECT_EQ(alz.Volumes().size(), 1u); // the same file is not opened again
    EXPECT_EQ(alz.GetEntries().size(), 7u);
}

TEST(Unalz, BrokenAndRefusedArchives) {
    fixture::ScratchDir dir;
    struct Case {
        const char* what;
        Bytes bytes;
        bool opens;
    };
    std::vector<AlzMember> wide = {AlzMember{"x", fixture::TextBytes("x"), 0, 9}};
    std::vector<AlzMember> huge = {AlzMember{"x", fixture::TextBytes("x"), 0, 8}};
    Bytes hugeBytes = fixture::BuildAlz(huge);
    // The archive header takes 8 bytes and the fixed fields of the record 19, so the 8-byte
    // compressed size starts at index 27. Index 34 is its highest byte, as the field is
    // little-endian.
    hugeBytes[8 + 19 + 7] = 0x7F; // compressed size far past the end
    Bytes cut = fixture::BuildAlz(AlzSkinMembers());
    // Keeps the archive header and 22 bytes of records, far less than the members need.
    cut.resize(30);
    const Case cases[] = {
        {"sizes wider than 8 bytes", fixture::BuildAlz(wide), false},
        {"member past the end", hugeBytes, false},
        {"header cut short", cut, false},
        {"unknown record", Bytes{'A', 'L', 'Z', 1, 10, 0, 0, 0, 'X', 'L', 'Z', 1}, false},
        {"zero signature", Bytes(8, 0), false},
        {"empty", Bytes(), true},
        {"one as signature", Bytes{1, 0, 0, 0, 9, 9}, true},
    };
    // A new reader for each case keeps one result from affecting the next, and IsOpen must agree
    // with what Open returned.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fixture::WriteBytes(dir / "b.alz", c.bytes));
        UNALZ::CUnalz alz;
        EXPECT_EQ(alz.Open(fixture::Wide(dir / "b.alz"), 0), c.opens);
        EXPECT_EQ(alz.IsOpen(), c.opens);
    }
    UNALZ::CUnalz alz;
    EXPECT_FALSE(alz.Open(fixture::Wide(dir / "missing.alz"), 0));
}

TEST(Unalz, DamagedEncryptedAndHostileMembers) {
    fixture::ScratchDir dir;
    std::vector<AlzMember> members(8);
    members[0] = AlzMember{"good.txt", fixture::TextBytes("good"), 2};
    members[1] = AlzMember{"badcrc.bin", fixture::NoiseBytes(4000, 4), 1};
    members[1].badCrc = true;
    members[2] = AlzMember{"cut.bin", fixture::NoiseBytes(4000, 5), 2};
    members[2].cutCompressed = 50;
    members[3] = AlzMember{"secret.txt", fixture::TextBytes("secret"), 0};
    members[3].encrypted = true;
    members[4] = AlzMember{"..\\evil.txt", fixture::TextBytes("evil"), 0};
    members[5] = AlzMember{"/tmp/vek-alz-evil.txt", fixture::TextBytes("evil"), 0};
    members[6] = AlzMember{"a\\..\\..\\evil.txt", fixture::TextBytes("evil"), 0};
    members[7] = AlzMember{"bz-cut.bin", fixture::NoiseBytes(4000, 6), 1};
    members[7].cutCompressed = 200;
    ASSERT_TRUE(fixture::WriteBytes(dir / "d.alz", fixture::BuildAlz(members)));
    UNALZ::CUnalz alz;
    // Open is expected to succeed, since the damage below concerns single members and shows only
    // when they are extracted.
    ASSERT_TRUE(alz.Open(fixture::Wide(dir / "d.alz"), 0));
    const std::string out = dir / "out/";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    for (size_t i = 1; i < members.size(); ++i) {
        SCOPED_TRACE(members[i].name);
        const std::wstring name = alz.GetEntries()[i]->name;
        ASSERT_TRUE(alz.FindEntry(name));
        EXPECT_FALSE(alz.ExtractToFile(name, fixture::Wide(out)));
        // With a null buffer nothing is delivered, yet a wrong checksum, cut data or encryption
        // must still be reported.
        if (i == 1 || i == 2 || i == 3) {
            EXPECT_FALSE(alz.ExtractToMemory(name, nullptr, 0));
        }
    }
    EXPECT_TRUE(FolderListing(out).empty());
    // From out/, both ..\evil.txt and a\..\..\evil.txt would resolve to evil.txt beside d.alz,
    // where this listing would show it.
    EXPECT_EQ(FolderListing(dir.path()), (std::set<std::string>{"d.alz", "out"}));
    EXPECT_FALSE(fixture::Exists("/tmp/vek-alz-evil.txt"));
    EXPECT_FALSE(alz.ExtractAll(fixture::Wide(out)));
    // ExtractAll reports the failures as false but keeps the good member, and the failed ones
    // leave no partial files behind.
    EXPECT_EQ(FolderListing(out), (std::set<std::string>{"good.txt"}));
}

TEST(Unalz, AgreesWithUnalz) {
    if (!fixture::ToolAvailable("unalz")) GTEST_SKIP() << "unalz is not installed";
    fixture::ScratchDir dir;
    // unalz reads a bzip2 variant of its own and rejects standard bzip2
    // streams, so the comparison keeps to stored and deflated members.
    std::vector<AlzMember> members = AlzSkinMembers();
    // The higher index goes first; removing the folder first would shift the members and make
    // index 2 hit b.BMP.
    members.erase(members.begin() + 2);
    members.erase(members.begin()); // unalz makes folders from the member names itself
    // The test builds file paths from the member names, so the backslash has to become a slash.
    members[0].name = "image/a.png";
    const Bytes stream = fixture::BuildAlz(members);
    // The cut at 12000 falls inside the 20000-byte stored member, which is now the first, so both
    // programs have to join two volumes.
    const auto volumes = fixture::SplitAlz(stream, {12000});
    ASSERT_TRUE(fixture::WriteBytes(dir / "t.alz", volumes[0]));
    ASSERT_TRUE(fixture::WriteBytes(dir / "t.a00", volumes[1]));
    const std::string theirs = dir / "theirs";
    ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(fixture::RunTool({"unalz", "-d", theirs, dir / "t.alz"}), 0);
    UNALZ::CUnalz alz;
    ASSERT_TRUE(alz.Open(fixture::Wide(dir / "t.alz"), 0));
    const std::string ours = dir / "ours/";
    ASSERT_TRUE(alz.ExtractAll(fixture::Wide(ours)));
    for (const auto& m : members) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(fixture::ReadBytes(theirs + "/" + m.name), m.data);
        EXPECT_EQ(fixture::ReadBytes(ours + m.name), m.data);
    }
}

} // namespace
