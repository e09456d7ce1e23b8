/*
 * Checks CUnrar against archives that fixture::BuildRar assembles from a member list and that are
 * written to a scratch folder. The tests open such a file and compare the listed entries with the
 * members they came from; where contents matter, they extract to a buffer or to disk and read the
 * result back. CUnrar keeps a selection between calls: ExtractToFile writes the entry chosen
 * earlier by FindEntry, while ExtractToMemory looks up the name it is given. After failed
 * extractions the folders are listed too, to see what was left behind.
 */
#include "common/Unrar.h"

#include "ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <sstream>

namespace {

using fixture::Bytes;
using fixture::RarMember;

// Gives an empty set both for an empty folder and for one that cannot be opened, so only a
// non-empty expectation proves the folder exists. Subfolders appear by name but are not entered.
std::set<std::string> FolderListingRar(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// The tests refer to these members by index, so a new one belongs at the end, and the expected
// name lists must follow.
std::vector<RarMember> SkinMembersRar() {
    std::vector<RarMember> m(6);
    m[0].name = "cursor";
    m[0].flags = 0xE0; // folder
    m[0].attributes = 0x10;
    // Stored with a backslash; the listing is expected to show it as cursor/cursor.cur.
    m[1].name = "cursor\\cursor.cur";
    m[1].data = fixture::NoiseBytes(5000, 1);
    m[2].name = "skin.xml";
    m[2].data = fixture::TextBytes("<skin/>");
    // The narrow name is only a placeholder. The entry must be listed under unicodeName.
    m[3].name = "?.txt";
    m[3].unicodeName = L"\uD55C.txt";
    m[3].data = fixture::TextBytes("unicode");
    m[4].name = "readme";
    m[4].data = fixture::TextBytes("read me");
    m[5].name = "b.BMP";
    m[5].data = fixture::NoiseBytes(300, 2);
    return m;
}

// Returns the single byte '!' on failure, which no expected content here equals. Pass the member's
// exact size: a larger buffer would keep zero bytes at its end and compare unequal.
Bytes Extract(CUnrar& rar, const std::wstring& name, size_t capacity) {
    Bytes buffer(capacity);
    if (!rar.ExtractToMemory(name, buffer.data(), static_cast<DWORD>(capacity))) return Bytes{'!'};
    return buffer;
}

std::vector<std::wstring> Names(const CUnrar& rar) {
    std::vector<std::wstring> names;
    for (const auto& e : rar.GetEntries())
        names.push_back(e->name);
    return names;
}

TEST(Unrar, ListsStoredHeaderFields) {
    fixture::ScratchDir dir;
    const auto members = SkinMembersRar();
    ASSERT_TRUE(fixture::WriteBytes(dir / "skin.rar", fixture::BuildRar(members)));
    CUnrar rar;
    ASSERT_TRUE(rar.Open(fixture::Wide(dir / "skin.rar"), 0));
    EXPECT_TRUE(rar.IsOpen());
    // The Unicode name survives whatever the process locale is.
    EXPECT_EQ(Names(rar), (std::vector<std::wstring>{L"cursor", L"cursor/cursor.cur", L"skin.xml",
                                                     L"\uD55C.txt", L"readme", L"b.BMP"}));
    // The list hands out the base entry type, so RAR header fields need this downcast. Index 1 is
    // cursor.cur, whose data is members[1].
    const auto& cur = static_cast<const RarEntry&>(*rar.GetEntries()[1]);
    EXPECT_EQ(cur.unpSize, 5000u);
    EXPECT_EQ(cur.packSize, 5000u);
    EXPECT_EQ(cur.fileCRC, fixture::Crc32(members[1].data));
    EXPECT_EQ(cur.hostOS, 2u);
    EXPECT_EQ(cur.method, 0x30u);
    EXPECT_EQ(cur.unpVer, 29u);
    EXPECT_EQ(cur.fileTime, 0x5A8C6000u);
    EXPECT_EQ(cur.archiveName, fixture::Wide(dir / "skin.rar"));
    EXPECT_TRUE(static_cast<const RarEntry&>(*rar.GetEntries()[0]).isFolder);
    // Flag 0x200 goes with a separate Unicode name; NarrowNamesUseTheAnsiCodePage checks that it
    // is clear without one.
    EXPECT_TRUE(static_cast<const RarEntry&>(*rar.GetEntries()[3]).flags & 0x200);

    // A second reader confirms that the built archive is real RAR and not merely something CUnrar
    // accepts. Without bsdtar the step is passed over and the test still counts.
    if (fixture::ToolAvailable("bsdtar")) {
        std::string listing;
        ASSERT_EQ(fixture::RunTool({"bsdtar", "-tf", dir / "skin.rar"}, &listing), 0);
        EXPECT_NE(listing.find("cursor/cursor.cur"), std::string::npos);
        EXPECT_NE(listing.find("skin.xml"), std::string::npos);
    }
    // Close empties the entry list, so cur must not be used from here on.
    rar.Close();
    EXPECT_FALSE(rar.IsOpen());
    EXPECT_TRUE(rar.GetEntries().empty());
}

TEST(Unrar, ExtractsToMemoryAndFiles) {
    fixture::ScratchDir dir;
    const auto members = SkinMembersRar();
    ASSERT_TRUE(fixture::WriteBytes(dir / "skin.rar", fixture::BuildRar(members)));
    CUnrar rar;
    ASSERT_TRUE(rar.Open(fixture::Wide(dir / "skin.rar"), 0));

    // Lookup ignores case and takes either separator: this finds cursor/cursor.cur.
    EXPECT_EQ(Extract(rar, L"CURSOR\\cursor.cur", 5000), members[1].data);
    // Extracting by name also moves the selection, hence the size of cursor.cur here.
    EXPECT_EQ(rar.GetSelectedSize(), 5000u);
    EXPECT_EQ(Extract(rar, L"cursor/cursor.cur", 4999), Bytes{'!'});
    EXPECT_EQ(Extract(rar, L"\uD55C.txt", 7), members[3].data);
    // A null buffer with size 0 asks for no output, yet the data is still checked: badcrc.bin
    // fails the same call further down.
    EXPECT_TRUE(rar.ExtractToMemory(L"readme", nullptr, 0));
    EXPECT_FALSE(rar.ExtractToMemory(L"missing", nullptr, 0));
    EXPECT_FALSE(rar.ExtractToMemory(L"cursor", nullptr, 0)); // a folder has no content

    // The selection decides what is written; the name given to ExtractToFile is only the output
    // name. Folder "one" does not exist yet and is given without a trailing separator.
    ASSERT_TRUE(rar.FindEntry(L"skin.xml"));
    ASSERT_TRUE(rar.ExtractToFile(L"renamed.xml", fixture::Wide(dir / "one")));
    EXPECT_EQ(FolderListingRar(dir / "one"), (std::set<std::string>{"renamed.xml"}));
    EXPECT_EQ(fixture::ReadBytes(dir / "one/renamed.xml"), members[2].data);
    EXPECT_FALSE(rar.ExtractToFile(L"", fixture::Wide(dir / "one/")));

    const std::string all = dir / "all/";
    ASSERT_TRUE(rar.ExtractAll(fixture::Wide(all)));
    EXPECT_EQ(fixture::ReadBytes(all + "cursor/cursor.cur"), members[1].data);
    EXPECT_EQ(fixture::ReadBytes(all + "\xED\x95\x9C.txt"), members[3].data);

    const std::string some = dir / "some/";
    // Extensions are matched without regard to case, so .bmp drops b.BMP and .xml drops skin.xml.
    // The file "readme" has no extension and stays.
    ASSERT_TRUE(rar.ExtractAllExcept(fixture::Wide(some), L".bmp;.xml;.ini"));
    EXPECT_EQ(FolderListingRar(some), (std::set<std::string>{"cursor", "readme", "\xED\x95\x9C.txt"}));
    EXPECT_EQ(FolderListingRar(some + "cursor"), (std::set<std::string>{"cursor.cur"}));
}

TEST(Unrar, NarrowNamesUseTheAnsiCodePage) {
    fixture::ScratchDir dir;
    std::vector<RarMember> members(1);
    members[0].name = "plain-name.txt";
    members[0].data = fixture::TextBytes("x");
    ASSERT_TRUE(fixture::WriteBytes(dir / "n.rar", fixture::BuildRar(members)));
    CUnrar rar;
    ASSERT_TRUE(rar.Open(fixture::Wide(dir / "n.rar"), 949));
    EXPECT_EQ(Names(rar), (std::vector<std::wstring>{L"plain-name.txt"}));
    EXPECT_FALSE(static_cast<const RarEntry&>(*rar.GetEntries()[0]).flags & 0x200);
}

TEST(Unrar, DamagedHostileAndForeignArchives) {
    fixture::ScratchDir dir;
    std::vector<RarMember> members(5);
    members[0].name = "good.txt";
    members[0].data = fixture::TextBytes("good");
    members[1].name = "badcrc.bin";
    members[1].data = fixture::NoiseBytes(3000, 3);
    members[1].badCrc = true;
    members[2].name = "..\\evil.txt";
    members[2].data = fixture::TextBytes("evil");
    members[3].name = "/tmp/vek-rar-evil.txt";
    // With hostOS 3 the attributes are a Unix mode: 0100644 is a regular file, while 0120777 on
    // the last member is a symbolic link.
    members[3].hostOS = 3;
    members[3].attributes = 0100644;
    members[3].data = fixture::TextBytes("evil");
    members[4].name = "link";
    members[4].hostOS = 3;
    members[4].attributes = 0120777;
    members[4].data = fixture::TextBytes("/etc/passwd");
    ASSERT_TRUE(fixture::WriteBytes(dir / "d.rar", fixture::BuildRar(members)));
    CUnrar rar;
    ASSERT_TRUE(rar.Open(fixture::Wide(dir / "d.rar"), 0));
    ASSERT_EQ(rar.GetEntries().size(), 5u);
    EXPECT_TRUE(static_cast<const RarEntry&>(*rar.GetEntries()[4]).isLink);

    const std::string out = dir / "out/";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    EXPECT_FALSE(rar.ExtractToMemory(L"badcrc.bin", nullptr, 0));
    // Starts at 1 to leave out good.txt; the other four must all be refused.
    for (size_t i = 1; i < members.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(rar.FindEntry(rar.GetEntries()[i]->name));
        EXPECT_FALSE(rar.ExtractToFile(rar.GetEntries()[i]->name, fixture::Wide(out)));
    }
    ASSERT_TRUE(fixture::WriteText(out + "badcrc.bin", "previous"));
    ASSERT_TRUE(rar.FindEntry(L"badcrc.bin"));
    EXPECT_FALSE(rar.ExtractToFile(L"badcrc.bin", fixture::Wide(out)));
    EXPECT_EQ(fixture::ReadBytes(out + "badcrc.bin"), fixture::TextBytes("previous"));
    // Only the file written by the test itself remains, so the failed attempts left no partial or
    // temporary files.
    EXPECT_EQ(FolderListingRar(out), (std::set<std::string>{"badcrc.bin"}));
    // A name starting with ".." would have landed here, beside "out". The check must come before
    // "all" and further archives are created.
    EXPECT_EQ(FolderListingRar(dir.path()), (std::set<std::string>{"d.rar", "out"}));
    EXPECT_FALSE(fixture::Exists("/tmp/vek-rar-evil.txt"));
    // One bad member makes the whole call fail, but good.txt, extracted before it, is kept.
    EXPECT_FALSE(rar.ExtractAll(fixture::Wide(dir / "all/")));
    EXPECT_EQ(FolderListingRar(dir / "all"), (std::set<std::string>{"good.txt"}));

    // Not a RAR archive, or none at all.
    std::vector<fixture::ZipMember> zipMembers(1);
    zipMembers[0].name = "a";
    ASSERT_TRUE(fixture::WriteBytes(dir / "z.rar", fixture::BuildZip(zipMembers)));
    CUnrar other;
    EXPECT_FALSE(other.Open(fixture::Wide(dir / "z.rar"), 0));
    EXPECT_FALSE(other.IsOpen());
    EXPECT_FALSE(other.Open(fixture::Wide(dir / "missing.rar"), 0));
    // A header cut short keeps what was listed before it.
    Bytes cut = fixture::BuildRar(SkinMembersRar());
    // The last member has only 300 data bytes, so cutting 400 also reaches the headers before
    // them. The bounds below leave the exact number of surviving entries open.
    cut.resize(cut.size() - 400);
    ASSERT_TRUE(fixture::WriteBytes(dir / "cut.rar", cut));
    ASSERT_TRUE(other.Open(fixture::Wide(dir / "cut.rar"), 0));
    EXPECT_GE(other.GetEntries().size(), 2u);
    EXPECT_LT(other.GetEntries().size(), 6u);
}

} // namespace
