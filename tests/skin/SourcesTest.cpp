// Skin sources (folders and packages) under hostile input: names that leave
// the skin, escaping and link entries, huge declared sizes and dimensions,
// catalogues with a huge COUNT; and the skin lists, the extraction folder and
// packaged cursors.

#include "tests/skin/SkinTestSupport.h"

#include "skin/SkinFiles.h"
#include "skin/SkinList.h"
#include "skin/YXConBrowser.h"
#include "skin/YXSubBitmap.h"

#include "platform/core/Folders.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"

#include <filesystem>
#include <map>
#include <set>

namespace sources_test {

using namespace skintest;
namespace fs = std::filesystem;

using Tree = std::map<std::string, uintmax_t>;

// Every file, folder and link below a root with its size.
Tree Snapshot(const std::string& root) {
    Tree tree;
    std::error_code ec;
    if (!fs::exists(root, ec)) return tree;
    // Links to folders are listed but not entered, which is the iterator's default. An error ends
    // the walk and leaves the entries found so far.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        uintmax_t size = 0;
        // Links are tested first because is_regular_file follows them. The marker size,
        // 1073741824, makes a small file that was replaced by a link show up as a difference;
        // folders keep 0.
        if (it->is_symlink(ec))
            size = 1u << 30;
        else if (it->is_regular_file(ec))
            size = it->file_size(ec);
        // Two trees are equal when paths and sizes match; contents and times are not compared.
        tree[p.string()] = size;
    }
    return tree;
}

std::string TempRoot() {
    return vek::text::WideToUtf8(vek::PrivateTempFolder());
}

// The pieces of a small valid skin.
const char* const kSkinXml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<YXSkin><SkinInfo SkinName=\"Packed\" "
                             "SkinFileName=\"SKIN.XML\"/><SkinWindow Width=\"100\" Height=\"60\" BkgndColor=\"#202020\">"
                             "<ControlDefine/></SkinWindow></YXSkin>";

fixture::ZipMember Member(const std::string& name, const fixture::Bytes& data) {
    // The external attributes keep their default here; a test that wants a link entry sets them on
    // the returned member.
    fixture::ZipMember m;
    m.name = name;
    m.data = data;
    return m;
}

fixture::ZipMember Member(const std::string& name, const std::string& text) {
    return Member(name, fixture::TextBytes(text));
}

// Sets the declared uncompressed size of every member with this name, in the
// local header and in the central directory.
void DeclareSize(fixture::Bytes& zip, const std::string& name, uint32_t size) {
    auto put = [&](size_t at) {
        // ZIP numbers are little-endian, so 0xFFFFFFF0 is stored as F0 FF FF FF.
        for (int i = 0; i < 4; ++i) zip[at + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    };
    // Looks for record signatures at every byte offset instead of following the directory. The
    // bound of 46, the fixed length of a central directory record, keeps the fixed fields read
    // below inside the buffer. The name that follows is trusted to fit, which holds for archives
    // from BuildZip.
    for (size_t i = 0; i + 46 < zip.size(); ++i) {
        // The top byte is widened to unsigned before the shift, since shifting it as an int could
        // reach the sign bit.
        const uint32_t sig = zip[i] | (zip[i + 1] << 8) | (zip[i + 2] << 16) | (static_cast<uint32_t>(zip[i + 3]) << 24);
        if (sig == 0x04034B50) {
            // In a local header the name length is at offset 26, the name starts at 30 and the
            // uncompressed size is at 22.
            const size_t nameLength = zip[i + 26] | (zip[i + 27] << 8);
            if (std::string(zip.begin() + static_cast<long>(i) + 30, zip.begin() + static_cast<long>(i + 30 + nameLength)) == name)
                put(i + 22);
        } else if (sig == 0x02014B50) {
            // A central directory record has the same fields further on: name length at 28, name
            // at 46, uncompressed size at 24. Both copies are changed so that a reader of either
            // one sees the new size.
            const size_t nameLength = zip[i + 28] | (zip[i + 29] << 8);
            if (std::string(zip.begin() + static_cast<long>(i) + 46, zip.begin() + static_cast<long>(i + 46 + nameLength)) == name)
                put(i + 24);
        }
    }
}

// A 16 x 16 cursor file with its hot spot at (3, 4).
fixture::Bytes CursorFile() {
    fixture::Bytes out;
    auto u16 = [&](uint32_t v) { fixture::AppendU16(out, v); };
    auto u32 = [&](uint32_t v) { fixture::AppendU32(out, v); };
    // A 40-byte bitmap header, 16 x 16 pixels of four bytes (1024) and a mask of 16 four-byte rows
    // (64) make 1128 bytes.
    const uint32_t imageBytes = 40 + 16 * 16 * 4 + 16 * 4;
    // The file header holds a reserved zero, type 2 for a cursor and a count of one picture.
    u16(0), u16(2), u16(1);
    out.push_back(16), out.push_back(16), out.push_back(0), out.push_back(0);
    // In a cursor's directory entry these two fields hold the hot spot. The picture starts at byte
    // 22, after the 6-byte file header and one 16-byte entry.
    u16(3), u16(4), u32(imageBytes), u32(22);
    // The bitmap height is given as 32, twice the real 16, because it counts the colour rows and
    // the mask rows together.
    u32(40), u32(16), u32(32), u16(1), u16(32), u32(0), u32(0), u32(0), u32(0), u32(0), u32(0);
    for (int i = 0; i < 16 * 16; ++i) u32(0xFF2050A0);
    // A mask row needs 16 bits but is padded to 32, so one zero word fills a row; zero bits let
    // the colour pixels show.
    for (int i = 0; i < 16; ++i) u32(0);
    return out;
}

class SourceFixture : public SkinHarness {
protected:
    // Loads the description from the folder or from a package made of the folder's files.
    bool LoadFrom(bool package, const std::vector<fixture::ZipMember>& members, const std::string& description = "SKIN.XML") {
        // The owner reads its (here empty) control-id file before every load.
        folder.Write("ids.ini", std::string("[CONTROL_ID]\n"));
        // The id file stays in the folder even for a package, so it is named by its full path and
        // not looked up in the skin source.
        const std::wstring ids = folder.Path() + L"ids.ini";
        if (!package) {
            // Each member becomes a real file under its own name, so a name with ".." would be
            // written outside the folder. Files from an earlier load in the same test stay there.
            for (const auto& m : members) folder.Write(m.name, m.data);
            return LoadSkin(*window, folder.Path(), vek::text::Utf8ToWide(description), ids);
        }
        const std::wstring path = folder.Path() + L"skin.vps";
        // Each package load replaces the same skin.vps, so a test can load several packages in
        // turn.
        folder.Write("skin.vps", fixture::BuildZip(members));
        return LoadSkin(*window, path, vek::text::Utf8ToWide(description), ids);
    }
};

TEST_F(SourceFixture, NamesThatLeaveTheSkinGetTheirReadersLoadError) {
    // A real picture and a real cursor sit next to the skin folder, so a reader
    // that followed the names would succeed.
    const fixture::Bytes png = SolidPng(4, 4, 0xFF336699);
    // Path() ends with a slash, so the first parent_path drops just that and the second climbs a
    // level: "/t/abc/" becomes "/t/abc", then "/t".
    const std::string outside = fs::path(vek::text::WideToUtf8(folder.Path())).parent_path().parent_path().string();
    const std::string besideFolder = outside + "/beside.png";
    // A failed ASSERT in here leaves the lambda, not the test; the failure is still recorded.
    auto writeOutside = [](const std::string& path, const fixture::Bytes& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    writeOutside(besideFolder, png);
    writeOutside(outside + "/beside.cur", CursorFile());
    // The code tells which reader refused the name: 5 for the button and background pictures, 41
    // for the cursor and 7 for the browser page.
    struct Case {
        const char* name;
        std::string controls, predefine, windowAttributes;
        int code;
    } cases[] = {
        {"climbing picture", "<ButtonControl Align=\"client\" ButtonControlType=\"bitmap\" Image=\"../beside.png\"/>", "",
         "", 5},
        {"absolute picture",
         "<ButtonControl Align=\"client\" ButtonControlType=\"bitmap\" Image=\"" + besideFolder + "\"/>", "", "", 5},
        {"climbing background", "<StaticControl Align=\"client\"/>", "",
         "BkgndImage=\"../beside.png\" BkgndType=\"tile\"", 5},
        {"climbing cursor", "<StaticControl Align=\"client\"/>", "<Cursor CursorName=\"c\" FileName=\"../beside.cur\"/>", "",
         41},
        {"climbing browser page", "<BrowserControl Align=\"client\" URL=\"./../page.html\"/>", "", "", 7},
        {"absolute browser page", "<BrowserControl Align=\"client\" URL=\"./" + outside + "/page.html\"/>", "", "", 7},
    };
    for (bool package : {false, true}) {
        for (const Case& c : cases) {
            const std::string xml =
                "<YXSkin><SkinWindow Width=\"100\" Height=\"60\" " + c.windowAttributes + "><PreDefine>" + c.predefine +
                "</PreDefine><ControlDefine>" + c.controls + "</ControlDefine></SkinWindow></YXSkin>";
            // In a package the escaping names exist as entries of their own.
            std::vector<fixture::ZipMember> members{Member("SKIN.XML", xml), Member("../beside.png", png),
                                                    Member("../beside.cur", CursorFile()),
                                                    Member(besideFolder.substr(1), png)};
            // In folder mode just the description is kept, because LoadFrom would otherwise write
            // the climbing entries to disk itself. The last entry drops the leading slash of the
            // absolute path, so a package reader that strips it would find a picture there.
            if (!package) members.resize(1);
            EXPECT_FALSE(LoadFrom(package, members)) << c.name << (package ? " (package)" : " (folder)");
            EXPECT_EQ(window->loadError, c.code)
                << c.name << (package ? " (package)" : " (folder)") << ": " << ErrorText();
        }
    }
    // The description's own name is checked the same way.
    folder.Write("SKIN.XML", std::string(kSkinXml));
    // Seen from sub/, the first name points at the valid description just written, the second is
    // absolute and the third is empty. All three have to end in the description error, 13.
    for (const char* name : {"../SKIN.XML", "/etc/hostname", ""}) {
        EXPECT_FALSE(LoadSkin(*window, folder.Path() + L"sub/", vek::text::Utf8ToWide(name))) << name;
        EXPECT_EQ(window->loadError, 13) << name;
    }
    // Both files lie beside the skin folder and not in it, so the test removes them itself.
    std::remove(besideFolder.c_str());
    std::remove((outside + "/beside.cur").c_str());
}

TEST_F(SourceFixture, DeclaredSizesFileSizesAndDimensionsAreCheckedBeforeReading) {
    // A description entry that claims almost 4 GiB.
    std::vector<fixture::ZipMember> members{Member("SKIN.XML", std::string(kSkinXml))};
    fixture::Bytes zip = fixture::BuildZip(members);
    // Just the declared size changes; the stored bytes stay small. The value is kept below
    // 0xFFFFFFFF, which in the ZIP format means that the real size is in a ZIP64 field.
    DeclareSize(zip, "SKIN.XML", 0xFFFFFFF0u);
    folder.Write("huge.vps", zip);
    EXPECT_FALSE(LoadSkin(*window, folder.Path() + L"huge.vps", L"SKIN.XML"));
    EXPECT_EQ(window->loadError, 13);
    // The same for a picture entry.
    const std::string xml = Description("<ButtonControl Align=\"client\" ButtonControlType=\"bitmap\" Image=\"big.png\"/>");
    zip = fixture::BuildZip({Member("SKIN.XML", xml), Member("big.png", SolidPng(4, 4, 0xFF000000))});
    // The description keeps its true size, so loading gets past it and the failure has to come
    // from the picture: code 5, not 13.
    DeclareSize(zip, "big.png", 0xFFFFFFF0u);
    folder.Write("bigpic.vps", zip);
    EXPECT_FALSE(LoadSkin(*window, folder.Path() + L"bigpic.vps", L"SKIN.XML"));
    EXPECT_EQ(window->loadError, 5);
    // A folder file over the limit (sparse: nothing is written).
    folder.Write("large.xml", std::string(kSkinXml));
    // One byte over the limit is the smallest size that has to be refused. The file still begins
    // with a valid description, and the added part reads as zeros.
    fs::resize_file(vek::text::WideToUtf8(folder.Path()) + "large.xml", vek::skin::kMaxSkinFileBytes + 1);
    EXPECT_FALSE(LoadSkin(*window, folder.Path(), L"large.xml"));
    EXPECT_EQ(window->loadError, 13);
    // A long strip on either side loads; a picture of more pixels than a
    // surface may hold is refused from its header, before any pixel is made.
    struct Size {
        int w, h;
        bool loads;
    } sizes[] = {{20000, 1, true}, {1, 20000, true}};
    // Both strips hold 20000 pixels, so neither a long row nor a tall column may be refused for
    // its length alone.
    for (const Size& s : sizes) {
        const fixture::Bytes png = SolidPng(s.w, s.h, 0xFF102030);
        YXSubBitmap picture;
        EXPECT_EQ(picture.LoadMemory(png.data(), png.size()), s.loads) << s.w << "x" << s.h;
        EXPECT_EQ(picture.width, s.loads ? s.w : 0);
    }
    // 10000 x 10000 is 100 million pixels, or 400 MB at four bytes each, while the buffer has 33
    // bytes: 8 of signature, 4 of length, 4 of type, 13 of data and 4 of checksum.
    const fixture::Bytes header = PngHeaderOnly(10000, 10000);
    YXSubBitmap huge;
    EXPECT_EQ(huge.LoadMemory(header.data(), header.size()), 0);
    EXPECT_FALSE(huge.HasSurface());
}

TEST_F(SourceFixture, ExtractionWritesOnlyInsideItsFolder) {
    const std::string scratch = vek::text::WideToUtf8(folder.Path());
    // This target lies in the scratch folder, so the comparison of that folder's snapshots would
    // catch it as well.
    const std::string absoluteTarget = scratch + "absolute.html";
    // A link entry's data is the path it points to. The second link, "pages", leads to /tmp, so a
    // later entry below "pages/" would land there if the link were created and followed.
    fixture::ZipMember link = Member("link.html", std::string("/etc/passwd"));
    link.externalAttributes = fixture::LinkAttributes();
    fixture::ZipMember linkedFolder = Member("pages", std::string("/tmp"));
    linkedFolder.externalAttributes = fixture::LinkAttributes();
    const std::vector<fixture::ZipMember> members{
        Member("SKIN.XML", std::string(kSkinXml)), Member("page.html", std::string("<p>inside</p>")),
        Member("sub/pic.png", SolidPng(2, 2, 0xFF00FF00)), Member("../../escape.html", std::string("out")),
        Member("../escape2.html", std::string("out")), Member(absoluteTarget, std::string("out")), link, linkedFolder,
        Member("pages/through-link.html", std::string("out"))};
    // The package is written before the scratch snapshot is taken, so it appears in both trees and
    // does not count as a change.
    folder.Write("skin.vps", fixture::BuildZip(members));
    const std::string tempRoot = TempRoot();
    // With an empty root the prefix test further down would accept any path, so the test stops
    // here instead.
    ASSERT_FALSE(tempRoot.empty());
    const Tree tempBefore = Snapshot(tempRoot);
    const Tree scratchBefore = Snapshot(scratch);
    // A file left there earlier would make the final check fail for the wrong reason.
    ASSERT_FALSE(fs::exists("/tmp/through-link.html"));

    ASSERT_TRUE(LoadSkin(*window, folder.Path() + L"skin.vps", L"SKIN.XML")) << ErrorText();
    std::wstring extractFolder;
    ASSERT_TRUE(window->GetExtractFolder(extractFolder));
    const std::string extracted = vek::text::WideToUtf8(extractFolder);
    EXPECT_EQ(extracted.rfind(tempRoot, 0), 0u) << extracted; // in the private temporary folder

    // The pages are there; descriptions and links are not.
    EXPECT_TRUE(fs::is_regular_file(extracted + "page.html"));
    EXPECT_TRUE(fs::is_regular_file(extracted + "sub/pic.png"));
    EXPECT_FALSE(fs::exists(extracted + "SKIN.XML"));
    // is_symlink looks at the entry itself, whereas exists would follow a link and miss one whose
    // target is absent.
    EXPECT_FALSE(fs::is_symlink(extracted + "link.html"));
    EXPECT_FALSE(fs::is_symlink(extracted + "pages"));
    // Nothing changed anywhere else: outside the extraction folder (and the
    // folders made to hold it) the temporary folder is as it was.
    const std::string holder = fs::path(extracted).parent_path().parent_path().string(); // .../YXSKINTEMP
    // The tree is taken by value, so entries are removed from a copy and the snapshots stay whole.
    auto outsideExtraction = [&](Tree tree) {
        for (auto it = tree.begin(); it != tree.end();) {
            // Three kinds of path are dropped: those below the extraction folder, the folder
            // itself, which the iterator lists without its final slash, and the folder that holds
            // it.
            const bool mine = it->first.rfind(extracted, 0) == 0 || it->first + "/" == extracted || it->first == holder;
            // erase returns the next position, which keeps the loop valid after a removal.
            it = mine ? tree.erase(it) : std::next(it);
        }
        return tree;
    };
    // The earlier tree is filtered too, because the holding folder may exist from a previous run.
    EXPECT_EQ(outsideExtraction(Snapshot(tempRoot)), outsideExtraction(tempBefore));
    EXPECT_EQ(Snapshot(scratch), scratchBefore);
    EXPECT_FALSE(fs::exists(absoluteTarget));
    EXPECT_FALSE(fs::exists("/tmp/through-link.html"));

    // A second window on the same package gets the same folder.
    Owner other(100, 60);
    auto second = MakeWindow(other, 100, 60);
    ASSERT_TRUE(LoadSkin(*second, folder.Path() + L"skin.vps", L"SKIN.XML")) << ErrorText();
    std::wstring secondFolder;
    ASSERT_TRUE(second->GetExtractFolder(secondFolder));
    EXPECT_EQ(secondFolder, extractFolder);
    // The second window goes before its owner leaves scope and before the folder it shares is
    // removed.
    second.reset();
    std::error_code ignored;
    // The extraction folder lies in the temporary folder and not in the scratch folder, so it is
    // removed here; a failure to do so does not fail the test.
    fs::remove_all(extracted, ignored);
}

TEST_F(SourceFixture, BrowserUrlsOfTheSkinInFoldersAndPackages) {
    const std::string xml = Description("<BrowserControl ID=\"W\" Align=\"client\"/>",
                                        "<DefineControlID ID=\"W\" Value=\"90\"/>");
    // Folder: a "./" name is made absolute in the folder.
    ASSERT_TRUE(LoadFrom(false, {Member("SKIN.XML", xml), Member("pages/start.html", std::string("<p>hi</p>"))}))
        << ErrorText();
    auto* browser = dynamic_cast<YXConBrowser*>(window->GetControl(90));
    ASSERT_NE(browser, nullptr);
    // Starts as true so that the next check passes only if the call clears it.
    bool refused = true;
    EXPECT_EQ(browser->ResolveSkinUrl(L"./pages/start.html", true, &refused), folder.Path() + L"pages/start.html");
    EXPECT_FALSE(refused);
    EXPECT_EQ(browser->ResolveSkinUrl(L"https://example.org/a", true, &refused), L"https://example.org/a");
    EXPECT_FALSE(refused);
    // The first name climbs straight out, the second goes one folder down and two up, and the
    // third leaves the absolute "/etc/passwd" once "./" is taken off.
    for (const wchar_t* bad : {L"./../x.html", L"./pages/../../x.html", L".//etc/passwd"}) {
        EXPECT_EQ(browser->ResolveSkinUrl(bad, true, &refused), L"") << vek::text::WideToUtf8(bad);
        EXPECT_TRUE(refused) << vek::text::WideToUtf8(bad);
    }
    // Package: the page is extracted and named in the extraction folder; without
    // packagesToo the URL is left as it is.
    ASSERT_TRUE(LoadFrom(true, {Member("SKIN.XML", xml), Member("pages/start.html", std::string("<p>hi</p>"))}))
        << ErrorText();
    // The second load builds the skin again, so the control is looked up anew instead of using the
    // pointer from the folder skin.
    browser = dynamic_cast<YXConBrowser*>(window->GetControl(90));
    ASSERT_NE(browser, nullptr);
    const std::wstring resolved = browser->ResolveSkinUrl(L"./pages/start.html", true, &refused);
    EXPECT_FALSE(refused);
    std::wstring extractFolder;
    ASSERT_TRUE(window->GetExtractFolder(extractFolder));
    EXPECT_EQ(resolved, extractFolder + L"pages/start.html");
    EXPECT_TRUE(fs::is_regular_file(vek::text::WideToUtf8(resolved)));
    EXPECT_EQ(browser->ResolveSkinUrl(L"./pages/start.html", false, &refused), L"./pages/start.html");
    // A name that leaves the skin is refused even when packages are not to be resolved.
    EXPECT_EQ(browser->ResolveSkinUrl(L"./../x.html", false, &refused), L"");
    EXPECT_TRUE(refused);
    std::error_code ignored;
    fs::remove_all(vek::text::WideToUtf8(extractFolder), ignored);
}

TEST_F(SourceFixture, APackagedCursorLeavesNoFileBehind) {
    const std::string xml = Description("<StaticControl ID=\"W\" Align=\"client\" CursorName=\"pointer\"/>",
                                        "<DefineControlID ID=\"W\" Value=\"90\"/>"
                                        "<Cursor CursorName=\"pointer\" FileName=\"cursors/pointer.cur\"/>");
    // Taken before the load, so that a file made while loading shows up as a difference.
    const Tree before = Snapshot(TempRoot());
    ASSERT_TRUE(LoadFrom(true, {Member("SKIN.XML", xml), Member("cursors/pointer.cur", CursorFile())})) << ErrorText();
    HCURSOR cursor = window->FindCursor(L"pointer");
    ASSERT_NE(cursor, nullptr);
    // The control has the same handle that the lookup by name returns.
    EXPECT_EQ(window->GetControl(90)->cursor, cursor);
    // Compared while the window still holds the cursor, so a file kept for the cursor's lifetime
    // would be noticed too.
    EXPECT_EQ(Snapshot(TempRoot()), before);
    // The same file in a folder skin is read in place.
    ASSERT_TRUE(LoadFrom(false, {Member("SKIN.XML", xml), Member("cursors/pointer.cur", CursorFile())})) << ErrorText();
    EXPECT_NE(window->FindCursor(L"pointer"), nullptr);
}

// ---- skin lists ----

class SkinListFixture : public ::testing::Test {
protected:
    // The cache is emptied on both sides of a test, so display names neither come in from an
    // earlier test nor stay for a later one.
    void SetUp() override { ClearSkinDisplayNameCache(); }
    void TearDown() override { ClearSkinDisplayNameCache(); }
    std::wstring Root() const { return folder.Path(); }
    void Package(const std::string& name, const std::vector<fixture::ZipMember>& members) {
        folder.Write(name, fixture::BuildZip(members));
    }
    static std::string Described(const std::string& skinName) {
        return "<YXSkin><SkinInfo SkinName=\"" + skinName + "\"/><SkinWindow><ControlDefine/></SkinWindow></YXSkin>";
    }
    std::vector<std::string> List(bool catalogueOnly = false) {
        std::list<SSkinListItem> items;
        // The fourth argument is added to the names of folder skins, and "ENG" selects attributes
        // such as NameENG where a catalogue has them.
        EXPECT_TRUE(EnumSkins(Root(), L"*.vps", L"SKIN.XML", L" (folder)", L"ENG", items, catalogueOnly));
        std::vector<std::string> out;
        // Each item becomes one "name|entry|description file" string, which lets the tests compare
        // whole items as plain text.
        for (const SSkinListItem& i : items)
            out.push_back(vek::text::WideToUtf8(i.displayName + L"|" + i.entryName + L"|" + i.descriptionFile));
        return out;
    }
    SkinFolder folder;
};

TEST_F(SkinListFixture, FoldersFirstThenPackagesFromCataloguesOrDescriptions) {
    // Two of the four entries survive: the one with an empty name and the one whose file climbs
    // out of the skin are dropped. "Blue Night" has no NameENG and falls back to Name.
    folder.Write("Blue/LIST.xml", std::string("<Skins><Skin Name=\"Blue Day\" NameENG=\"Blue Day (en)\" FileName=\"day.xml\"/>"
                                              "<Skin Name=\"Blue Night\" FileName=\"night.xml\"/>"
                                              "<Skin Name=\"\" FileName=\"empty.xml\"/>"
                                              "<Skin Name=\"Escape\" FileName=\"../../x.xml\"/></Skins>"));
    folder.Write("Plain/SKIN.XML", Described("Plain Skin"));
    // With both catalogues present, the XML one is used and the entry from the INI file does not
    // appear.
    Package("both.vps", {Member("LIST.xml", std::string("<L><S Name=\"From xml\" FileName=\"a.xml\"/></L>")),
                         Member("LIST.ini", std::string("[GENERAL]\nCOUNT=1\nSKIN1=b.xml\n[b.xml]\nNAME=From ini\n"))});
    // COUNT promises two skins but SKIN2 is empty, so one item is expected.
    Package("ini.vps", {Member("LIST.ini", std::string("[GENERAL]\nCOUNT=2\nSKIN1=one.xml\nSKIN2=\n[one.xml]\nNAME=One\n"))});
    Package("single.vps", {Member("SKIN.XML", Described("Single"))});
    std::vector<std::string> got = List();
    // Directory listing order is the file system's: compare the folder and package parts as sets.
    ASSERT_EQ(got.size(), 6u);
    // The size check above makes this split valid: the first three items come from folders, two
    // from Blue and one from Plain, and the rest from packages.
    std::set<std::string> folders(got.begin(), got.begin() + 3), packages(got.begin() + 3, got.end());
    EXPECT_EQ(folders, (std::set<std::string>{"Blue Day (en) (folder)|Blue|day.xml", "Blue Night (folder)|Blue|night.xml",
                                              "Plain Skin (folder)|Plain|SKIN.XML"}));
    EXPECT_EQ(packages, (std::set<std::string>{"From xml|both.vps|a.xml", "One|ini.vps|one.xml",
                                               "Single|single.vps|SKIN.XML"}));
    // Only catalogue entries with the flag.
    got = List(true);
    // "Plain Skin" and "Single" drop out because their names come from a description and not from
    // a catalogue.
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()),
              (std::set<std::string>{"Blue Day (en) (folder)|Blue|day.xml", "Blue Night (folder)|Blue|night.xml",
                                     "From xml|both.vps|a.xml", "One|ini.vps|one.xml"}));
    std::list<SSkinListItem> none;
    // A root that does not exist is reported as a failure and not as an empty list.
    EXPECT_FALSE(EnumSkins(Root() + L"missing/", L"*.vps", L"SKIN.XML", L"", L"", none, false));
}

TEST_F(SkinListFixture, AHugeCountWalksOnlyTheKeysThatExistAndNothingIsWritten) {
    // The keys are out of order on purpose of the check: the result follows the numbers, so SKIN1
    // comes before SKIN5. SKIN3 is dropped because it climbs out, and SKIN9999999999999 because
    // its number is above COUNT.
    folder.Write("Many/LIST.ini", std::string("[GENERAL]\nCOUNT=2147483647\nSKIN5=five.xml\nSKIN1=one.xml\n"
                                              "SKIN3=../../three.xml\nSKIN9999999999999=far.xml\n"
                                              "[one.xml]\nNAME=One\n[five.xml]\nNAME=Five\n"));
    // This COUNT does not fit in 32 bits, and SKIN1 is missing; SKIN2 still has to be found.
    Package("many.vps", {Member("LIST.ini", std::string("[GENERAL]\nCOUNT=99999999999\nSKIN2=two.xml\n[two.xml]\nNAME=Two\n"))});
    const Tree before = Snapshot(TempRoot());
    std::list<std::wstring> files, names;
    ASSERT_TRUE(ReadSkinCatalogue(Root(), L"Many", L"", files, names));
    EXPECT_EQ(files, (std::list<std::wstring>{L"one.xml", L"five.xml"}));
    EXPECT_EQ(names, (std::list<std::wstring>{L"One", L"Five"}));
    // The lists still hold the folder's entries here, so the comparison below also shows that a
    // call replaces their contents.
    ASSERT_TRUE(ReadSkinCatalogue(Root(), L"many.vps", L"", files, names));
    EXPECT_EQ(files, (std::list<std::wstring>{L"two.xml"}));
    // The catalogue of a package is read in memory: no file appears anywhere.
    EXPECT_EQ(Snapshot(TempRoot()), before);
}

TEST_F(SkinListFixture, SkinInformationAndTheDescriptionFileNameOfAPackage) {
    Package("info.vps", {Member("SKIN.XML", std::string("<YXSkin><SkinInfo SkinName=\"Info\" SkinNameKOR=\"Info-k\" "
                                                        "SkinFileName=\"SKIN.XML\" SkinVersion=\"2\" Author=\"us\"/>"
                                                        "<SkinWindow><ControlDefine/></SkinWindow></YXSkin>"))});
    SSkinListItem record;
    // With "KOR" the name comes from SkinNameKOR and not from SkinName.
    ASSERT_TRUE(ReadSkinInfo(Root() + L"info.vps", L"SKIN.XML", L"KOR", record));
    EXPECT_EQ(record.displayName, L"Info-k");
    // ReadSkinInfo fills the record differently from EnumSkins: entryName takes SkinFileName,
    // descriptionFile takes SkinVersion and extra1 takes Author.
    EXPECT_EQ(record.entryName, L"SKIN.XML");
    EXPECT_EQ(record.descriptionFile, L"2");
    EXPECT_EQ(record.extra1, L"us");
    // A description name that climbs out is refused here as well, although the package itself is
    // valid.
    EXPECT_FALSE(ReadSkinInfo(Root() + L"info.vps", L"../SKIN.XML", L"", record));
    std::wstring name;
    int failed = 0;
    EXPECT_TRUE(ReadSkinFileName(Root() + L"info.vps", L"SKIN.XML", name, &failed));
    EXPECT_EQ(name, L"SKIN.XML");
    EXPECT_EQ(failed, 0);
    // A missing package gives false and also sets the flag to 1, whereas the successful call above
    // leaves it at 0.
    EXPECT_FALSE(ReadSkinFileName(Root() + L"gone.vps", L"SKIN.XML", name, &failed));
    EXPECT_EQ(failed, 1);
}

} // namespace sources_test
