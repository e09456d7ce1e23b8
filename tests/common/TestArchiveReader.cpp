/*
 * Builds one set of members as a ZIP, an ALZ, a RAR and a YASX archive and expects the same
 * behaviour from each. The first test drives each reader directly through Yul::IArchive. The
 * others go through CArchiveReader, which chooses a reader by file extension, falls back to other
 * kinds and owns the one it holds. The table kKinds ties each builder to its reader, and archives
 * are written into a scratch folder that belongs to the test.
 */
#include "common/ArchiveReader.h"

#include "common/Unalz.h"
#include "common/Unrar.h"
#include "common/UnYasx.h"
#include "common/Unzip.h"

#include "ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <functional>
#include <set>

namespace {

using fixture::Bytes;

// Lists the top level only, so a subfolder shows up as one name. A folder that can't be opened
// gives an empty set, and the set makes the order of readdir irrelevant.
std::set<std::string> FolderListing(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// The same four members in each kind of archive.
struct Member {
    std::string name;
    Bytes data;
};
const std::vector<Member>& Members() {
    // Tests refer to members by position: 0 is the 900-byte a.png and 4 is sub/file.txt, so new
    // members belong at the end. The mixed-case extensions and the name without one are there for
    // the lookup and exclusion checks.
    static const std::vector<Member> members = {{"a.png", fixture::NoiseBytes(900, 1)},
                                                {"readme", fixture::TextBytes("no extension")},
                                                {"b.BMP", fixture::TextBytes("bitmap")},
                                                {"list.XML", fixture::TextBytes("<list/>")},
                                                {"sub/file.txt", fixture::TextBytes("inside")}};
    return members;
}

Bytes ZipOf(const std::vector<Member>& members) {
    std::vector<fixture::ZipMember> z;
    for (const auto& m : members) {
        fixture::ZipMember e;
        e.name = m.name;
        e.data = m.data;
        z.push_back(e);
    }
    return fixture::BuildZip(z);
}
Bytes AlzOf(const std::vector<Member>& members) {
    std::vector<fixture::AlzMember> a;
    for (const auto& m : members)
        a.push_back(fixture::AlzMember{m.name, m.data, 2});
    return fixture::BuildAlz(a);
}
Bytes RarOf(const std::vector<Member>& members) {
    std::vector<fixture::RarMember> r;
    for (const auto& m : members) {
        fixture::RarMember e;
        e.name = m.name;
        e.data = m.data;
        r.push_back(e);
    }
    return fixture::BuildRar(r);
}
Bytes YasxOf(const std::vector<Member>& members) {
    // The payload is an ordinary ZIP passed through Encipher, so the expected members are the same
    // as for the plain ZIP.
    return fixture::Encipher(ZipOf(members), Bytes(40, 0x33));
}

// One row of the table: a builder for the archive bytes and a factory for the matching reader. The
// pointer from make is owned by the caller, who has to delete it.
struct Kind {
    const char* name;
    int kind;
    std::function<Bytes(const std::vector<Member>&)> build;
    std::function<Yul::IArchive*()> make;
};
// ChoosesByExtensionAndFallsBack picks rows by index (0 zip, 1 alz, 2 rar, 3 yasx), so reordering
// this table changes what that test builds.
const Kind kKinds[] = {
    {"zip", CArchiveReader::kZip, ZipOf, [] { return new UNZIP::CUnzip(); }},
    {"alz", CArchiveReader::kAlz, AlzOf, [] { return new UNALZ::CUnalz(); }},
    {"rar", CArchiveReader::kRar, RarOf, [] { return new CUnrar(); }},
    {"yasx", CArchiveReader::kYasx, YasxOf, [] { return new UNYASX::CUnYasx(); }},
};

TEST(ArchiveInterface, EveryKindFindsLeavesOutAndExtracts) {
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        fixture::ScratchDir dir;
        const std::string path = dir / (std::string("skin.") + kind.name);
        ASSERT_TRUE(fixture::WriteBytes(path, kind.build(Members())));
        std::unique_ptr<Yul::IArchive> archive(kind.make());
        ASSERT_TRUE(archive->Open(fixture::Wide(path), 0));
        EXPECT_TRUE(archive->Reserved(5));
        EXPECT_EQ(archive->GetEntries().size(), Members().size());

        // Found without regard to case.
        ASSERT_TRUE(archive->FindEntry(L"LIST.xml"));
        // The selected entry is list.XML, whose text "<list/>" is 7 bytes long.
        EXPECT_EQ(archive->GetSelectedSize(), 7u);
        Bytes buffer(900);
        // The buffer is exactly as large as the member, the smallest size that is accepted. One
        // byte less, 899, must be refused below.
        ASSERT_TRUE(archive->ExtractToMemory(L"A.PNG", buffer.data(), 900));
        EXPECT_EQ(buffer, Members()[0].data);
        EXPECT_FALSE(archive->ExtractToMemory(L"a.png", buffer.data(), 899));

        const std::string out = dir / "out/";
        // The exclusion list is matched without regard to case: b.BMP and list.XML stay out
        // although the list is in lower case. The member readme has no extension to match and is
        // extracted, and ".ini" matches nothing here.
        ASSERT_TRUE(archive->ExtractAllExcept(fixture::Wide(out), L".bmp;.xml;.ini"));
        EXPECT_EQ(FolderListing(out), (std::set<std::string>{"a.png", "readme", "sub"}));
        EXPECT_EQ(fixture::ReadBytes(out + "sub/file.txt"), Members()[4].data);

        // Closing also has to drop the entry list, so a lookup that worked before now fails.
        archive->Close();
        EXPECT_FALSE(archive->IsOpen());
        EXPECT_TRUE(archive->GetEntries().empty());
        EXPECT_FALSE(archive->FindEntry(L"readme"));
    }
}

// The file name and the contents are chosen separately. Where they disagree, as with RAR contents
// in skin.zip, the reader that fits the extension fails first and kind must name the one that
// opened the file.
TEST(ArchiveReader, ChoosesByExtensionAndFallsBack) {
    fixture::ScratchDir dir;
    struct Case {
        const char* file;
        int builtAs; // index into kKinds
        int expectedKind;
    } cases[] = {
        {"skin.ALZ", 1, CArchiveReader::kAlz},
        {"skin.alz", 0, CArchiveReader::kZip}, // a ZIP named .alz opens after the ALZ reader fails
        {"skin.zip", 2, CArchiveReader::kRar},
        {"skin.Rar", 2, CArchiveReader::kRar},
        {"skin.yasx", 3, CArchiveReader::kYasx},
        {"skin", 0, CArchiveReader::kZip}, // no extension: ZIP first
        {"skin.rar", 3, CArchiveReader::kYasx},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir / c.file;
        ASSERT_TRUE(fixture::WriteBytes(path, kKinds[c.builtAs].build(Members())));
        CArchiveReader reader;
        ASSERT_TRUE(reader.Open(fixture::Wide(path).c_str()));
        EXPECT_EQ(reader.kind, c.expectedKind);
        ASSERT_TRUE(reader.reader);
        EXPECT_TRUE(reader.reader->IsOpen());
        EXPECT_TRUE(reader.reader->FindEntry(L"readme"));
        // POSIX lets the name be removed while the reader is still open.
        unlink(path.c_str());
    }
}

TEST(ArchiveReader, NothingOpensTheFile) {
    fixture::ScratchDir dir;
    // The kept kind shows the order of the attempts. YASX comes last for the first three names,
    // but for .yasx it is tried earlier and RAR ends up last.
    struct Case {
        const char* file;
        int keptKind;
    } cases[] = {{"junk.zip", CArchiveReader::kYasx},
                 {"junk.alz", CArchiveReader::kYasx},
                 {"junk.rar", CArchiveReader::kYasx},
                 {"junk.yasx", CArchiveReader::kRar}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(fixture::WriteText(dir / c.file, "this is no archive of any kind"));
        CArchiveReader reader;
        EXPECT_FALSE(reader.Open(fixture::Wide(dir / c.file).c_str()));
        EXPECT_EQ(reader.kind, c.keptKind); // the last kind tried stays held, not open
        ASSERT_TRUE(reader.reader);
        EXPECT_FALSE(reader.reader->IsOpen());
    }
    // A null or empty path is turned down before a reader is made, so kind stays kNone, unlike the
    // junk files above, which leave one held.
    CArchiveReader reader;
    EXPECT_FALSE(reader.Open(nullptr));
    EXPECT_FALSE(reader.Open(L""));
    EXPECT_EQ(reader.kind, CArchiveReader::kNone);
}

TEST(ArchiveReader, ExtractToCreatesTheFolderFirst) {
    fixture::ScratchDir dir;
    ASSERT_TRUE(fixture::WriteBytes(dir / "skin.alz", AlzOf(Members())));
    CArchiveReader reader;
    ASSERT_TRUE(reader.Open(fixture::Wide(dir / "skin.alz").c_str()));
    // The member is stored as sub/file.txt, so a backslash in the request has to match a forward
    // slash in the archive.
    ASSERT_TRUE(reader.reader->FindEntry(L"sub\\file.txt"));
    const std::string work = dir / "work/";
    ASSERT_TRUE(reader.ExtractTo(L"sub\\file.txt", fixture::Wide(work)));
    EXPECT_TRUE(fixture::IsFolder(work + "sub"));
    EXPECT_EQ(fixture::ReadBytes(work + "sub/file.txt"), Members()[4].data);

    // A name that climbs out creates nothing and writes nothing.
    EXPECT_FALSE(reader.ExtractTo(L"../../escape/file.txt", fixture::Wide(work + "a/b/")));
    EXPECT_FALSE(fixture::Exists(dir / "escape"));
    // The folder "a" is absent too, so the name is refused before the target folders are made.
    EXPECT_FALSE(fixture::Exists(work + "a"));

    reader.Close();
    EXPECT_EQ(reader.kind, CArchiveReader::kNone);
    EXPECT_FALSE(reader.reader);
    // With no reader held, ExtractTo has to report failure instead of using the null pointer.
    EXPECT_FALSE(reader.ExtractTo(L"x", fixture::Wide(work)));
}

// The calls build on one another: each expectation about kind or reader depends on what the
// previous CreateReader left in the holder.
TEST(ArchiveReader, CreateAndDeleteThroughTheOwnersPointer) {
    CArchiveReader* holder = nullptr;
    NewArchiveReader(&holder);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->kind, CArchiveReader::kNone);
    ASSERT_TRUE(holder->CreateReader(CArchiveReader::kRar));
    EXPECT_EQ(holder->kind, CArchiveReader::kRar);
    EXPECT_TRUE(holder->CreateReader(CArchiveReader::kNone)); // keeps the held reader
    EXPECT_EQ(holder->kind, CArchiveReader::kRar);
    EXPECT_FALSE(holder->CreateReader(9)); // drops it and makes none
    EXPECT_FALSE(holder->reader);
    // Gives the holder a reader again, so the delete below runs on an object that still owns one.
    ASSERT_TRUE(holder->CreateReader(CArchiveReader::kZip));
    DeleteArchiveReader(&holder);
    EXPECT_EQ(holder, nullptr);
    // The first delete set the pointer to null, and a second one through it must be harmless.
    DeleteArchiveReader(&holder);
}

} // namespace
