/*
 * Builds small archives in memory, damages some of them byte by byte, and checks how CZipReader
 * opens, searches and unpacks them. Each archive goes through a TempDir file, since Open takes a
 * path. After Open, FindEntry selects an entry and the single-entry Extract calls work on that
 * selection, so their order matters. Failures are checked by the return value together with the
 * number left in lastError.
 */
#include "vekx/ZipReader.h"

#include "VekxTestSupport.h"
#include "tests/common/ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using vek::vekx::CZipReader;
using vekx_test::TempDir;
namespace fs = std::filesystem;

std::string ZipBytes(const fixture::Bytes& b) {
    return std::string(b.begin(), b.end());
}

fixture::Bytes ZipText(const std::string& s) {
    return fixture::TextBytes(s);
}

// Every file below `root`, as relative paths.
std::set<std::string> ZipTree(const fs::path& root) {
    std::set<std::string> names;
    std::error_code ec;
    // Folders are listed too. A root that does not exist gives the end iterator through ec, and so
    // an empty set.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
        names.insert(fs::relative(it->path(), root).string());
    return names;
}

} // namespace

TEST(ZipReader, LookupsAndMemoryExtraction) {
    TempDir dir;
    fixture::ZipMember skin{"Skin/Skin.xml", ZipText(std::string(3000, 'x') + "<skin/>")};
    fixture::ZipMember image{"Skin/Back.BMP", fixture::NoiseBytes(5000, 7), 0};
    fixture::ZipMember empty{"empty.txt", {}, 0};
    fixture::ZipMember badCrc{"bad.png", ZipText("payload"), 8};
    badCrc.badCrc = true;
    fixture::ZipMember method{"odd.bin", ZipText("abc"), 0};
    fixture::ZipMember encrypted{"secret.txt", ZipText("0123456789abcdef0123"), 0};
    encrypted.flags = 1;
    fixture::ZipMember streamed{"streamed.ini", ZipText("[a]\nb=c\n"), 8};
    streamed.descriptor = true;
    auto bytes = fixture::BuildZip({skin, image, empty, badCrc, method, encrypted, streamed});
    // The fifth member gets an unknown method (12: bzip2) after the fact.
    const std::string text = ZipBytes(bytes);
    // The first match is the name in the local header, as the central directory follows all
    // members. The fixed part of that header is 30 bytes and holds the method at offset 8. The
    // central record keeps its old method, so error 25 below comes from the local one.
    const size_t oddAt = text.find("odd.bin") - 30;
    bytes[oddAt + 8] = 12;
    dir.Write("skin.zip", ZipBytes(bytes));

    CZipReader zip;
    ASSERT_TRUE(zip.Open(dir.Path("skin.zip").c_str()));
    EXPECT_EQ(zip.lastError, 0);
    // Names with '\' in another case find entries stored with '/'.
    ASSERT_TRUE(zip.FindEntry("skin\\SKIN.xml"));
    BYTE* block = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(zip.ExtractToNewBuffer(&block, &size));
    // The block comes from new[] and belongs to the caller.
    std::unique_ptr<BYTE[]> owned(block);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), size), std::string(3000, 'x') + "<skin/>");

    struct Case {
        const char* name;
        size_t capacity; // 0: the entry's own size
        bool ok;
        int error;
    };
    // A buffer may be larger than the entry but not smaller: 4999 bytes for the 5000 of Back.BMP
    // gives 48. A wrong checksum gives 24, the unknown method 25, encryption 32. The empty entry
    // asks for 1 byte because 0 here means the entry's own size.
    const Case cases[] = {
        {"Skin/Back.BMP", 0, true, 0}, {"Skin/Back.BMP", 4999, false, 48}, {"bad.png", 100, false, 24},
        {"odd.bin", 100, false, 25},   {"secret.txt", 100, false, 32},     {"streamed.ini", 100, true, 0},
        {"empty.txt", 1, true, 0},
    };
    for (const Case& c : cases) {
        // Cleared by hand so that an error from the case before cannot be mistaken for this one's.
        zip.lastError = 0;
        ASSERT_TRUE(zip.FindEntry(c.name)) << c.name;
        const size_t capacity = c.capacity ? c.capacity : zip.Selected()->uncompressedSize;
        std::vector<BYTE> buffer(capacity);
        EXPECT_EQ(zip.ExtractToMemory(buffer.data(), static_cast<DWORD>(capacity)), c.ok) << c.name;
        EXPECT_EQ(zip.lastError, c.error) << c.name;
    }
    ASSERT_TRUE(zip.FindEntry("Skin/Back.BMP"));
    std::vector<BYTE> back(5000);
    ASSERT_TRUE(zip.ExtractToMemory(back.data(), 5000));
    EXPECT_EQ(fixture::Bytes(back.begin(), back.end()), fixture::NoiseBytes(5000, 7));
    // An empty entry extracts but is refused as a new buffer.
    ASSERT_TRUE(zip.FindEntry("EMPTY.TXT"));
    EXPECT_FALSE(zip.ExtractToNewBuffer(&block, &size));
    EXPECT_EQ(block, nullptr);
    // A failed lookup leaves nothing selected.
    EXPECT_FALSE(zip.FindEntry("missing"));
    EXPECT_FALSE(zip.ExtractToMemory(back.data(), 5000));
    EXPECT_FALSE(zip.ExtractToFile(dir.Path("x").c_str()));
    zip.Close();
    EXPECT_EQ(zip.lastError, 0);
    EXPECT_FALSE(zip.FindEntry("Skin/Skin.xml"));
}

TEST(ZipReader, DeclaredSizesCheckedBeforeAllocating) {
    TempDir dir;
    fixture::ZipMember member{"big.bin", ZipText("tiny"), 0};
    // The single local header starts at byte 0 and keeps its uncompressed size in bytes 22 to 25,
    // low byte first: 00 00 00 C0 reads as 0xC0000000, or 3221225472, against 4 real bytes.
    auto bytes = fixture::BuildZip({member});
    // Claim 3 GiB uncompressed in the local header.
    bytes[22] = 0x00, bytes[23] = 0x00, bytes[24] = 0x00, bytes[25] = 0xC0;
    dir.Write("big.zip", ZipBytes(bytes));
    CZipReader zip;
    ASSERT_TRUE(zip.Open(dir.Path("big.zip").c_str()));
    ASSERT_TRUE(zip.FindEntry("big.bin"));
    // Neither start value is a valid result, so the checks below show that a refusal clears both
    // outputs.
    BYTE* block = reinterpret_cast<BYTE*>(1);
    DWORD size = 7;
    EXPECT_FALSE(zip.ExtractToNewBuffer(&block, &size));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(zip.lastError, 3);
}

TEST(ZipReader, BrokenArchives) {
    TempDir dir;
    const auto good = fixture::BuildZip({fixture::ZipMember{"a.txt", ZipText("hello")}});
    const std::string g = ZipBytes(good);
    struct Case {
        const char* name;
        std::string bytes;
        int error;
    };
    // The end record is 22 bytes: losing 10 leaves it cut (18), losing 22 leaves no signature at
    // all (2). Twenty bytes stop inside the 30-byte local header (3), and 31 keep one letter of
    // the five in "a.txt" (5). The central record is cut at 20 of its 46 bytes (8). In the last
    // case its local header offset, at 42, becomes 0x1234, where no entry starts. Open can fail
    // with lastError 0, so the return value must be tested.
    const Case cases[] = {
        {"cut-end.zip", g.substr(0, g.size() - 10), 18},
        {"cut-signature.zip", g.substr(0, g.size() - 22), 2},
        {"cut-local.zip", g.substr(0, 20), 3},
        {"cut-name.zip", g.substr(0, 31), 5},
        {"junk.zip", std::string("PK\x05\x05junkjunk", 12), 0},
        {"half-signature.zip", g.substr(0, g.find("PK\x01\x02")) + "PK", 2},
        {"cut-central.zip", g.substr(0, g.find("PK\x01\x02") + 20), 8},
        // The walk ends at records the control's packages never hold.
        {"marker.zip", g.substr(0, g.find("PK\x01\x02")) + std::string(4, '\xFF'), 0},
        {"central-nowhere.zip",
         g.substr(0, g.find("PK\x01\x02") + 42) + std::string("\x34\x12\0\0", 4) +
             g.substr(g.find("PK\x01\x02") + 46),
         0},
    };
    for (const Case& c : cases) {
        dir.Write(c.name, c.bytes);
        CZipReader zip;
        EXPECT_FALSE(zip.Open(dir.Path(c.name).c_str())) << c.name;
        EXPECT_EQ(zip.lastError, c.error) << c.name;
    }
    CZipReader zip;
    EXPECT_FALSE(zip.Open(dir.Path("missing.zip").c_str()));
    EXPECT_EQ(zip.lastError, 1);
    EXPECT_FALSE(zip.Open(nullptr));
}

TEST(ZipReader, FilesFoldersAndHostileNames) {
    TempDir dir;
    fixture::ZipMember folder{"res/", {}, 0};
    folder.externalAttributes = fixture::FolderAttributes();
    const std::vector<fixture::ZipMember> members = {
        folder,
        {"res/Back.BMP", ZipText("bmp"), 0},
        {"res/skin.xml", ZipText("<xml/>")},
        {"res/Sub/pic.png", ZipText("png data")},
        {"README", ZipText("no dot")},
        {"cursor.cur", ZipText("cur"), 0},
        {"zero.dat", {}, 0},
    };
    dir.Write("pack.zip", ZipBytes(fixture::BuildZip(members)));
    CZipReader zip;
    ASSERT_TRUE(zip.Open(dir.Path("pack.zip").c_str()));
    const fs::path out = dir.path() / "out";
    ASSERT_TRUE(zip.ExtractAllExcept(out.string().c_str(), ".bmp;.xml;.ini"));
    // Suffixes match in any case, so Back.BMP falls under ".bmp"; README has no suffix and is
    // kept. "res" appears although both files directly in it are left out.
    EXPECT_EQ(ZipTree(out), (std::set<std::string>{"res", "res/Sub", "res/Sub/pic.png", "README",
                                                   "cursor.cur", "zero.dat"}));
    EXPECT_EQ(fs::file_size(out / "zero.dat"), 0u);
    EXPECT_EQ(vekx_test::ReadAll(out / "res/Sub/pic.png"), "png data");

    // One entry to a chosen file (its folders made on the way), and to a folder under another name.
    ASSERT_TRUE(zip.FindEntry("cursor.cur"));
    const fs::path cursor = dir.path() / "tmp" / "deep" / "arrow.cur";
    ASSERT_TRUE(zip.ExtractToFile(cursor.string().c_str()));
    EXPECT_EQ(vekx_test::ReadAll(cursor), "cur");
    // Extracting keeps the selection, so cursor.cur needs no second FindEntry.
    ASSERT_TRUE(zip.ExtractToFolder((dir.path() / "named").string().c_str(), "copy.cur"));
    EXPECT_EQ(vekx_test::ReadAll(dir.path() / "named" / "copy.cur"), "cur");
    // A folder entry has no data to write; extracting it "to a file" makes a folder of that name.
    ASSERT_TRUE(zip.FindEntry("res\\"));
    EXPECT_TRUE(zip.ExtractToFile((dir.path() / "made" / "folder").string().c_str()));
    EXPECT_TRUE(fs::is_directory(dir.path() / "made" / "folder"));

    // Hostile names and links: refused before anything is written, outside the folder unchanged.
    fixture::ZipMember link{"link", ZipText("/etc/passwd"), 0};
    link.externalAttributes = fixture::LinkAttributes();
    fixture::ZipMember secret{"secret.bin", ZipText("0123456789abcdefXYZ"), 0};
    secret.flags = 1;
    const std::vector<fixture::ZipMember> hostile = {
        {"../escape.txt", ZipText("out")},
        {"/abs.txt", ZipText("abs")},
        {"a/../../up.txt", ZipText("up")},
        link,
        secret,
    };
    struct Expect {
        int error;
    };
    const int errors[] = {50, 50, 50, 50, 32};
    // The target lies two levels down, so "../escape.txt" and "a/../../up.txt" would both land in
    // victim, where the tree comparison sees them.
    const fs::path victim = dir.path() / "victim";
    fs::create_directories(victim / "inside");
    for (size_t i = 0; i < hostile.size(); ++i) {
        dir.Write("hostile.zip", ZipBytes(fixture::BuildZip({hostile[i]})));
        CZipReader bad;
        ASSERT_TRUE(bad.Open(dir.Path("hostile.zip").c_str())) << hostile[i].name;
        // Taken after hostile.zip is written, so the archive itself does not count as a change.
        const auto before = ZipTree(dir.path());
        EXPECT_FALSE(bad.ExtractAllExcept((victim / "inside").string().c_str(), ".bmp")) << hostile[i].name;
        EXPECT_EQ(bad.lastError, errors[i]) << hostile[i].name;
        EXPECT_EQ(ZipTree(dir.path()), before) << hostile[i].name;
    }

    // A failed extraction leaves no partial file behind.
    fixture::ZipMember broken{"broken.txt", fixture::NoiseBytes(20000, 3), 0};
    broken.badCrc = true;
    dir.Write("broken.zip", ZipBytes(fixture::BuildZip({broken})));
    CZipReader b;
    ASSERT_TRUE(b.Open(dir.Path("broken.zip").c_str()));
    ASSERT_TRUE(b.FindEntry("broken.txt"));
    // With a null name the file takes the entry's own name.
    EXPECT_FALSE(b.ExtractToFolder((dir.path() / "partial").string().c_str(), nullptr));
    EXPECT_EQ(b.lastError, 24);
    EXPECT_FALSE(fs::exists(dir.path() / "partial" / "broken.txt"));
}

TEST(ZipReader, MakeFolders) {
    TempDir dir;
    const std::string base = dir.path().string();
    // The part after the last separator counts as a file name and is not made. False here does not
    // mean failure: a/b exists afterwards, while a path ending in a separator returns true.
    EXPECT_FALSE(CZipReader::MakeFolders((base + "/a/b/file.png").c_str()));
    EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b"));
    EXPECT_TRUE(CZipReader::MakeFolders((base + "\\c\\d\\").c_str()));
    EXPECT_TRUE(fs::is_directory(dir.path() / "c" / "d"));
    EXPECT_FALSE(CZipReader::MakeFolders(nullptr));
}
