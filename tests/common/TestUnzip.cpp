/*
 * Checks UNZIP::CUnzip against archives made by the Info-ZIP tool and against ones assembled by
 * fixture::BuildZip, which can also produce damaged or contradictory members. Tests needing the
 * tool are skipped when it is not installed. An archive is opened with a code page for its narrow
 * names, then entries are found by name and extracted to a caller's buffer, a new buffer or a
 * file. FindEntry sets a selection that the size query, ExtractSelectedToNewBuffer and
 * ExtractToFile rely on, so its order relative to them matters. Refused members are judged by the
 * return value and by what is on disk afterwards.
 */
#include "common/Unzip.h"

#include "ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

namespace {

using fixture::Bytes;

// Takes the IArchive interface because only the common entry name is needed. The order is that of
// the listing.
std::vector<std::wstring> Names(const Yul::IArchive& archive) {
    std::vector<std::wstring> names;
    for (const auto& e : archive.GetEntries())
        names.push_back(e->name);
    return names;
}

// A folder that cannot be opened gives an empty set, the same as an empty one. Using a set makes
// the result independent of readdir's order.
std::set<std::string> FolderListingZip(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// Failure comes back as the single byte '!', so one comparison covers both the return value and
// the content. The capacity is also the buffer length, so give the exact size; spare bytes would
// stay zero and spoil the comparison.
Bytes Extract(UNZIP::CUnzip& zip, const std::wstring& name, size_t capacity) {
    Bytes buffer(capacity);
    if (!zip.ExtractToMemory(name, buffer.data(), static_cast<DWORD>(capacity))) return Bytes{'!'};
    return buffer;
}

// A small skin-like tree zipped by Info-ZIP: folders, stored and deflated
// members, names in several cases.
class ZipToolArchive : public ::testing::Test {
protected:
    // A skip or a fatal failure here keeps the test body from running, so the tests can rely on a
    // complete archive_.
    void SetUp() override {
        if (!fixture::ToolAvailable("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
        const std::string tree = dir_ / "tree";
        ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0755), 0);
        png_ = fixture::NoiseBytes(10000, 1);
        // The long run of one letter compresses well, so zip really deflates this member, as the
        // check for method 8 needs. Its size is 3000 + 13 = 3013 bytes.
        readme_ = fixture::TextBytes(std::string(3000, 'r') + "end of readme");
        ASSERT_TRUE(fixture::WriteBytes(tree + "/a.png", png_));
        ASSERT_TRUE(fixture::WriteBytes(tree + "/readme", readme_));
        ASSERT_TRUE(fixture::WriteText(tree + "/b.BMP", "bitmap"));
        ASSERT_TRUE(fixture::WriteText(tree + "/list.XML", "<list/>"));
        ASSERT_TRUE(fixture::WriteText(tree + "/sub/file.txt", "inside"));
        // Lies outside the tree being zipped, so the archive cannot pick up itself. zip runs
        // inside the tree, which makes member names relative to it.
        archive_ = dir_ / "skin.zip";
        // PNG members stored, the rest deflated.
        ASSERT_EQ(fixture::RunTool({"zip", "-q", "-r", "-n", ".png", archive_, "."}, nullptr, tree), 0);
    }

    // GoogleTest builds a new fixture object for each test, so every test gets its own folder and
    // archive.
    fixture::ScratchDir dir_;
    std::string archive_;
    // The source bytes, kept for comparison with what is extracted.
    Bytes png_, readme_;
};

TEST_F(ZipToolArchive, ListsFindsAndExtractsToMemory) {
    UNZIP::CUnzip zip;
    ASSERT_TRUE(zip.Open(fixture::Wide(archive_), 0));
    EXPECT_TRUE(zip.IsOpen());
    std::vector<std::wstring> names = Names(zip);
    // zip walks the folder in whatever order the file system gives, so the names are sorted before
    // comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a.png", L"b.BMP", L"list.XML", L"readme", L"sub/",
                                                L"sub/file.txt"}));

    ASSERT_TRUE(zip.FindEntry(L"A.PNG"));
    EXPECT_EQ(zip.GetSelectedSize(), 10000u);
    // The position of an entry is not fixed, so entries are recognised by name. Method 0 is stored
    // and 8 is deflated; bit 0x10 of the external attributes marks a folder.
    for (const auto& item : zip.GetEntries()) {
        const auto& e = static_cast<const UNZIP::ZipEntry&>(*item);
        if (e.name == L"a.png") {
            EXPECT_EQ(e.method, 0);
        } else if (e.name == L"readme") {
            EXPECT_EQ(e.method, 8);
        } else if (e.name == L"sub/") {
            EXPECT_TRUE(e.externalAttributes & 0x10);
        }
    }
    EXPECT_TRUE(zip.FindEntry(L"LIST.xml"));      // stored as list.XML
    EXPECT_TRUE(zip.FindEntry(L"sub\\FILE.txt")); // either separator
    EXPECT_FALSE(zip.FindEntry(L"missing"));
    // The last successful search was sub/file.txt, whose content "inside" has 6 bytes.
    EXPECT_EQ(zip.GetSelectedSize(), 6u); // a failed search keeps the selection

    EXPECT_EQ(Extract(zip, L"a.png", 10000), png_);
    EXPECT_EQ(Extract(zip, L"readme", readme_.size()), readme_);
    EXPECT_EQ(Extract(zip, L"readme", readme_.size() - 1), Bytes{'!'}); // one byte short
    EXPECT_TRUE(zip.ExtractToMemory(L"a.png", nullptr, 0));             // decoded and checked only
    EXPECT_FALSE(zip.ExtractToMemory(L"nothing", nullptr, 0));

    ASSERT_TRUE(zip.FindEntry(L"readme"));
    BYTE* buffer = nullptr;
    DWORD size = 0;
    // The archive allocates the buffer and reports its length; the caller must hand it back
    // through FreeBuffer.
    ASSERT_TRUE(zip.ExtractSelectedToNewBuffer(&buffer, &size));
    EXPECT_EQ(Bytes(buffer, buffer + size), readme_);
    zip.FreeBuffer(buffer);
    // A folder entry has no content, so the call fails instead of returning an empty buffer.
    ASSERT_TRUE(zip.FindEntry(L"sub/"));
    EXPECT_FALSE(zip.ExtractSelectedToNewBuffer(&buffer, &size)); // nothing to hold

    zip.Close();
    EXPECT_FALSE(zip.IsOpen());
    EXPECT_TRUE(zip.GetEntries().empty());
    EXPECT_EQ(zip.GetSelectedSize(), 0u);
}

TEST_F(ZipToolArchive, ExtractsTreesAndLeavesOutExtensions) {
    UNZIP::CUnzip zip;
    ASSERT_TRUE(zip.Open(fixture::Wide(archive_), 0));
    // Neither "out" nor "all" exists yet, so two levels have to be created.
    const std::string all = dir_ / "out/all/";
    ASSERT_TRUE(zip.ExtractAll(fixture::Wide(all))); // the folder and its parents are made
    EXPECT_EQ(fixture::ReadBytes(all + "a.png"), png_);
    EXPECT_EQ(fixture::ReadBytes(all + "sub/file.txt"), fixture::TextBytes("inside"));
    EXPECT_TRUE(fixture::IsFolder(all + "sub"));

    const std::string some = dir_ / "some/";
    // Matching ignores case: .bmp leaves out b.BMP and .xml leaves out list.XML. Nothing matches
    // .ini, which does no harm.
    ASSERT_TRUE(zip.ExtractAllExcept(fixture::Wide(some), L".bmp;.xml;.ini"));
    EXPECT_EQ(FolderListingZip(some), (std::set<std::string>{"a.png", "readme", "sub"}));

    // One member under another name; the folder is given without a separator.
    ASSERT_TRUE(zip.FindEntry(L"readme"));
    ASSERT_TRUE(zip.ExtractToFile(L"copy.txt", fixture::Wide(dir_ / "some")));
    EXPECT_EQ(fixture::ReadBytes(some + "copy.txt"), readme_);
    // An empty output name is refused even though readme is still selected.
    EXPECT_FALSE(zip.ExtractToFile(L"", fixture::Wide(some)));
    // An existing file is replaced.
    ASSERT_TRUE(fixture::WriteText(some + "copy.txt", "old"));
    // There is no new FindEntry: the selection of readme outlives both the earlier extraction and
    // the refused one.
    ASSERT_TRUE(zip.ExtractToFile(L"copy.txt", fixture::Wide(some)));
    EXPECT_EQ(fixture::ReadBytes(some + "copy.txt"), readme_);
}

TEST(Unzip, EncryptedMembersAreListedButNeverExtracted) {
    if (!fixture::ToolAvailable("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
    fixture::ScratchDir dir;
    ASSERT_TRUE(fixture::WriteText(dir / "secret.txt", std::string(500, 's')));
    ASSERT_TRUE(fixture::WriteText(dir / "plain.txt", "plain"));
    // Only this run uses a password. The next one adds plain.txt to the same archive unencrypted,
    // giving one member of each kind.
    ASSERT_EQ(
        fixture::RunTool({"zip", "-q", "-P", "password", "locked.zip", "secret.txt"}, nullptr, dir.path()),
        0);
    ASSERT_EQ(fixture::RunTool({"zip", "-q", "locked.zip", "plain.txt"}, nullptr, dir.path()), 0);
    UNZIP::CUnzip zip;
    ASSERT_TRUE(zip.Open(fixture::Wide(dir / "locked.zip"), 0));
    ASSERT_EQ(zip.GetEntries().size(), 2u);
    // An encrypted neighbour must not get in the way of a readable member.
    EXPECT_EQ(Extract(zip, L"plain.txt", 5), fixture::TextBytes("plain"));
    // Even with no output wanted, the call fails, because the content cannot be decoded and
    // checked.
    EXPECT_FALSE(zip.ExtractToMemory(L"secret.txt", nullptr, 0));
    ASSERT_TRUE(zip.FindEntry(L"secret.txt"));
    EXPECT_FALSE(zip.ExtractToFile(L"secret.txt", fixture::Wide(dir / "out/")));
    EXPECT_FALSE(fixture::Exists(dir / "out/secret.txt"));
    // A single member that cannot be extracted is enough to make ExtractAll report failure.
    EXPECT_FALSE(zip.ExtractAll(fixture::Wide(dir / "all/")));
}

TEST(Unzip, MembersWrittenAsAStream) {
    // Written to a pipe, Info-ZIP puts sizes and CRC behind each member's data.
    if (!fixture::ToolAvailable("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
    fixture::ScratchDir dir;
    const Bytes big = fixture::NoiseBytes(20000, 7);
    ASSERT_TRUE(fixture::WriteBytes(dir / "big.bin", big));
    ASSERT_TRUE(fixture::WriteText(dir / "small.txt", std::string(900, 'x')));
    std::string streamed;
    // "-" as the archive name sends the zip to standard output, which RunTool captures. The bytes
    // are then saved unchanged as streamed.zip.
    ASSERT_EQ(fixture::RunTool({"zip", "-q", "-", "big.bin", "small.txt"}, &streamed, dir.path()), 0);
    ASSERT_TRUE(fixture::WriteBytes(dir / "streamed.zip", Bytes(streamed.begin(), streamed.end())));

    UNZIP::CUnzip zip;
    ASSERT_TRUE(zip.Open(fixture::Wide(dir / "streamed.zip"), 0));
    ASSERT_EQ(Names(zip), (std::vector<std::wstring>{L"big.bin", L"small.txt"}));
    const auto& first = static_cast<const UNZIP::ZipEntry&>(*zip.GetEntries()[0]);
    // Bit 0x08 says that a data descriptor follows the member's data. The size checked next is the
    // one read from that descriptor.
    EXPECT_TRUE(first.flags & 0x08);
    EXPECT_EQ(first.descriptorUncompressedSize, 20000u);
    EXPECT_EQ(Extract(zip, L"big.bin", 20000), big);
    EXPECT_EQ(Extract(zip, L"small.txt", 900), fixture::TextBytes(std::string(900, 'x')));

    // The same without the descriptor's own signature.
    std::vector<fixture::ZipMember> members(2);
    members[0].name = "one";
    members[0].data = fixture::NoiseBytes(3000, 3);
    members[0].descriptor = true;
    members[0].descriptorSignature = false;
    members[1].name = "two";
    members[1].data = fixture::TextBytes("second");
    // Stored data has no end mark of its own, so unlike the deflated "one" its end cannot be found
    // by decoding. This member keeps the descriptor's signature.
    members[1].method = 0;
    members[1].descriptor = true;
    ASSERT_TRUE(fixture::WriteBytes(dir / "built.zip", fixture::BuildZip(members)));
    // Opened without a Close in between: the object must switch from streamed.zip to the new
    // archive by itself.
    ASSERT_TRUE(zip.Open(fixture::Wide(dir / "built.zip"), 0));
    EXPECT_EQ(Extract(zip, L"one", 3000), members[0].data);
    EXPECT_EQ(Extract(zip, L"two", 6), members[1].data);
}

TEST(Unzip, StartOfTheFileDecidesTheOpen) {
    fixture::ScratchDir dir;
    // Each case is the complete content of a file. The field "opens" is the expected result of
    // both Open and IsOpen; the listing must be empty either way. An empty file and one starting
    // with four 0xFF bytes count as archives without members, whereas a correct signature followed
    // by too little header does not.
    struct Case {
        const char* what;
        Bytes bytes;
        bool opens;
    } cases[] = {
        {"empty file", Bytes(), true},
        {"end-of-listing mark", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}, true},
        {"foreign signature", fixture::TextBytes("Rar!\x1a\x07"), false},
        {"a few bytes", Bytes{'P', 'K'}, false},
        {"local header cut short", Bytes{'P', 'K', 3, 4, 20, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fixture::WriteBytes(dir / "x.zip", c.bytes));
        UNZIP::CUnzip zip;
        EXPECT_EQ(zip.Open(fixture::Wide(dir / "x.zip"), 0), c.opens);
        EXPECT_TRUE(zip.GetEntries().empty());
        EXPECT_EQ(zip.IsOpen(), c.opens);
    }
    // A file that does not exist fails, unlike the empty file above.
    UNZIP::CUnzip zip;
    EXPECT_FALSE(zip.Open(fixture::Wide(dir / "missing.zip"), 0));
}

TEST(Unzip, NamesInCodePagesAndUtf8) {
    fixture::ScratchDir dir;
    std::vector<fixture::ZipMember> members(2);
    members[0].name = "\xC7\xD1\xB1\xDB.txt"; // Korean in code page 949
    members[0].data = fixture::TextBytes("949");
    members[1].name = "\xED\x95\x9C.txt"; // UTF-8, flagged as such
    // Flag 0x800 takes precedence over the code page given to Open, so 949 must not be applied to
    // this name.
    members[1].flags = 0x800;
    members[1].data = fixture::TextBytes("utf8");
    ASSERT_TRUE(fixture::WriteBytes(dir / "names.zip", fixture::BuildZip(members)));
    UNZIP::CUnzip zip;
    ASSERT_TRUE(zip.Open(fixture::Wide(dir / "names.zip"), 949));
    EXPECT_EQ(Names(zip), (std::vector<std::wstring>{L"\uD55C\uAE00.txt", L"\uD55C.txt"}));
    EXPECT_EQ(Extract(zip, L"\uD55C\uAE00.txt", 3), fixture::TextBytes("949"));
    ASSERT_TRUE(zip.FindEntry(L"\uD55C\uAE00.txt"));
    ASSERT_TRUE(zip.ExtractToFile(L"\uD55C\uAE00.txt", fixture::Wide(dir / "out/")));
    // The name on disk is converted, not copied: C7 D1 B1 DB in the archive becomes ED 95 9C EA B8
    // 80.
    EXPECT_TRUE(fixture::Exists(dir / "out/\xED\x95\x9C\xEA\xB8\x80.txt")); // UTF-8 on disk
}

TEST(Unzip, DamagedMembersLeaveNoFile) {
    fixture::ScratchDir dir;
    // One intact member and three kinds of damage: a wrong checksum on deflated data, shortened
    // compressed data, and a wrong checksum on stored data, which passes through no decoder that
    // could notice anything.
    std::vector<fixture::ZipMember> members(4);
    members[0].name = "good.txt";
    members[0].data = fixture::TextBytes("good");
    members[1].name = "badcrc.bin";
    members[1].data = fixture::NoiseBytes(5000, 9);
    members[1].badCrc = true;
    members[2].name = "cut.bin";
    members[2].data = fixture::NoiseBytes(5000, 10);
    members[2].cutCompressed = 100;
    members[3].name = "stored-badcrc.bin";
    members[3].method = 0;
    members[3].data = fixture::NoiseBytes(9000, 11);
    members[3].badCrc = true;
    ASSERT_TRUE(fixture::WriteBytes(dir / "damaged.zip", fixture::BuildZip(members)));
    UNZIP::CUnzip zip;
    ASSERT_TRUE(zip.Open(fixture::Wide(dir / "damaged.zip"), 0));
    const std::string out = dir / "out/";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    // Gives the final listing something to find. FolderListingZip returns an empty set for an
    // unreadable folder too, so an empty expectation would prove little.
    ASSERT_TRUE(fixture::WriteText(out + "keep", "x"));
    for (const char* name : {"badcrc.bin", "cut.bin", "stored-badcrc.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(zip.ExtractToMemory(fixture::Wide(name), nullptr, 0));
        ASSERT_TRUE(zip.FindEntry(fixture::Wide(name)));
        // An older file of that name survives a failed extraction.
        ASSERT_TRUE(fixture::WriteText(out + name, "previous"));
        EXPECT_FALSE(zip.ExtractToFile(fixture::Wide(name), fixture::Wide(out)));
        EXPECT_EQ(fixture::ReadBytes(out + name), fixture::TextBytes("previous"));
        // Removes the test's own file, so anything other than "keep" in the listing below must
        // come from the extraction.
        unlink((out + name).c_str());
    }
    EXPECT_EQ(FolderListingZip(out), (std::set<std::string>{"keep"})); // no temporary files left
    EXPECT_FALSE(zip.ExtractAll(fixture::Wide(dir / "all/")));
    EXPECT_EQ(FolderListingZip(dir / "all"), (std::set<std::string>{"good.txt"}));
}

// A member's declared size is checked against the data really there before
// memory is given for it; a FIFO is never opened as an archive.
TEST(Unzip, DeclaredSizesAndFifosAreNotTrusted) {
    fixture::ScratchDir dir;
    std::vector<fixture::ZipMember> members(3);
    members[0].name = "huge.txt";
    members[0].data = fixture::TextBytes("small");
    // Claims almost 2 GiB for five bytes of text. The stored member below claims 1000 bytes but
    // holds 11.
    members[0].claimedSize = 0x7FFFFFF0u;
    members[1].name = "stored.txt";
    members[1].method = 0;
    members[1].data = fixture::TextBytes("stored text");
    members[1].claimedSize = 1000;
    members[2].name = "fine.txt";
    members[2].data = fixture::TextBytes("fine fine fine fine");
    ASSERT_TRUE(fixture::WriteBytes(dir / "sizes.zip", fixture::BuildZip(members)));
    UNZIP::CUnzip zip;
    ASSERT_TRUE(zip.Open(fixture::Wide(dir / "sizes.zip"), 0));
    for (const char* name : {"huge.txt", "stored.txt"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(zip.FindEntry(fixture::Wide(name)));
        // Deliberately wrong starting values: they show that a failed call resets both outputs to
        // null and 0 rather than leaving them alone.
        BYTE* buffer = reinterpret_cast<BYTE*>(1);
        DWORD size = 7;
        EXPECT_FALSE(zip.ExtractSelectedToNewBuffer(&buffer, &size));
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(size, 0u);
    }
    // The same open archive still serves a proper member after two refusals.
    ASSERT_TRUE(zip.FindEntry(L"fine.txt"));
    BYTE* buffer = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(zip.ExtractSelectedToNewBuffer(&buffer, &size));
    EXPECT_EQ(Bytes(buffer, buffer + size), fixture::TextBytes("fine fine fine fine"));
    zip.FreeBuffer(buffer);

    const std::string fifo = dir / "pipe.zip";
    // Opening a FIFO for reading normally blocks until a writer appears. No writer exists here, so
    // an ordinary open would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    UNZIP::CUnzip piped;
    EXPECT_FALSE(piped.Open(fixture::Wide(fifo), 0)); // returns at once, no writer needed
    EXPECT_FALSE(piped.IsOpen());
}

TEST(Unzip, HostileNamesAndLinksAreRefused) {
    fixture::ScratchDir dir;
    const std::string dest = dir / "dest/";
    ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
    // Each name would leave the destination if followed literally: by climbing with either
    // separator, by climbing further than it descends, or by being absolute. The link and the
    // folder entry test the same rule for things other than files.
    struct Case {
        std::string name;
        uint32_t attributes;
    } cases[] = {{"../evil.txt", 0x20},
                 {"sub/../../evil.txt", 0x20},
                 {"..\\evil.txt", 0x20},
                 {"/tmp/vek-absolute-evil.txt", 0x20},
                 {"\\evil.txt", 0x20},
                 {"link", fixture::LinkAttributes()},
                 {"../evil-folder/", fixture::FolderAttributes()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The ordinary member comes first, so each round also shows that it is extracted despite
        // its neighbour.
        std::vector<fixture::ZipMember> members(2);
        members[0].name = "fine.txt";
        members[0].data = fixture::TextBytes("fine");
        members[1].name = c.name;
        // For a link member the content is the path it points to.
        members[1].data =
            fixture::TextBytes(c.attributes == fixture::LinkAttributes() ? "../../etc/passwd" : "evil");
        members[1].externalAttributes = c.attributes;
        ASSERT_TRUE(fixture::WriteBytes(dir / "hostile.zip", fixture::BuildZip(members)));
        UNZIP::CUnzip zip;
        ASSERT_TRUE(zip.Open(fixture::Wide(dir / "hostile.zip"), 0));
        EXPECT_FALSE(zip.ExtractAll(fixture::Wide(dest)));
        // The name is taken from the listing, since it may differ from the stored spelling, for
        // instance in its separators.
        ASSERT_TRUE(zip.FindEntry(zip.GetEntries()[1]->name));
        EXPECT_FALSE(zip.ExtractToFile(zip.GetEntries()[1]->name, fixture::Wide(dest)));
        EXPECT_EQ(FolderListingZip(dest), (std::set<std::string>{"fine.txt"}));
        // The parent of "dest" is where a single ".." would lead, so a stray file would show up
        // here.
        EXPECT_EQ(FolderListingZip(dir.path()), (std::set<std::string>{"dest", "hostile.zip"}));
        EXPECT_FALSE(fixture::Exists("/tmp/vek-absolute-evil.txt"));
        // Reading the content is harmless.
        EXPECT_TRUE(zip.ExtractToMemory(zip.GetEntries()[1]->name, nullptr, 0));
    }
}

TEST(Unzip, ALinkAtTheTargetIsReplacedNotFollowed) {
    fixture::ScratchDir dir;
    const std::string dest = dir / "dest/";
    ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
    ASSERT_TRUE(fixture::WriteText(dir / "outside.txt", "untouched"));
    // The name about to be extracted already exists as a link to a file outside the destination.
    ASSERT_EQ(symlink((dir / "outside.txt").c_str(), (dest + "a.txt").c_str()), 0);
    std::vector<fixture::ZipMember> members(1);
    members[0].name = "a.txt";
    members[0].data = fixture::TextBytes("new");
    ASSERT_TRUE(fixture::WriteBytes(dir / "a.zip", fixture::BuildZip(members)));
    UNZIP::CUnzip zip;
    ASSERT_TRUE(zip.Open(fixture::Wide(dir / "a.zip"), 0));
    ASSERT_TRUE(zip.ExtractAll(fixture::Wide(dest)));
    // Writing through the link would have put "new" here. Together with the next check, this shows
    // that a.txt has become a file of its own.
    EXPECT_EQ(fixture::ReadBytes(dir / "outside.txt"), fixture::TextBytes("untouched"));
    EXPECT_EQ(fixture::ReadBytes(dest + "a.txt"), fixture::TextBytes("new"));
}

TEST(Unzip, FolderEntriesAndMissingParents) {
    fixture::ScratchDir dir;
    std::vector<fixture::ZipMember> members(2);
    members[0].name = "sub/";
    members[0].method = 0;
    members[0].externalAttributes = fixture::FolderAttributes();
    members[1].name = "deep/er/file.txt"; // no folder entries before it
    members[1].data = fixture::TextBytes("deep");
    ASSERT_TRUE(fixture::WriteBytes(dir / "f.zip", fixture::BuildZip(members)));
    UNZIP::CUnzip zip;
    ASSERT_TRUE(zip.Open(fixture::Wide(dir / "f.zip"), 0));
    ASSERT_TRUE(zip.FindEntry(L"sub/"));
    // For a folder entry ExtractToFile creates a folder, along with the missing parent "one".
    ASSERT_TRUE(zip.ExtractToFile(L"sub/", fixture::Wide(dir / "one/")));
    EXPECT_TRUE(fixture::IsFolder(dir / "one/sub"));
    ASSERT_TRUE(zip.ExtractAll(fixture::Wide(dir / "all/")));
    // Both "deep" and "er" had to be created from the file's path alone.
    EXPECT_EQ(fixture::ReadBytes(dir / "all/deep/er/file.txt"), fixture::TextBytes("deep"));
    EXPECT_EQ(static_cast<const UNZIP::ZipEntry&>(*zip.GetEntries()[0]).externalAttributes,
              fixture::FolderAttributes());
}

} // namespace
