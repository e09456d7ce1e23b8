/*
 * Tests the bookmark store: order and duplicates in memory, the XML file, the import of the older
 * INI file, the .vbm file of a single media, and what remains on disk after damage, a failed write
 * or a kill. Tests work in a fresh temporary folder and mostly read results back through a second
 * CBookMarkList, so that nothing comes from memory. Save writes to the XML file until
 * LoadBookmarkFile points the store at a .vbm file; Load returns it to the XML. In the kill tests
 * a forked child saves in a loop and reports finished saves through a pipe, while the parent kills
 * it and inspects the files.
 */
#include "dialogs/BookMarkList.h"

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "common/RegistryFunctions.h"
#include "platform/core/AtomicFiles.h"
#include "platform/core/Files.h"
#include "platform/registry/RegistryControl.h"
#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <random>
#include <thread>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class BookMarkListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vek-bookmarks-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        folder_ = vek::PathFromNative(dir_.string()) + L"/";
    }
    void TearDown() override {
        // Removing entries needs write and search rights on the folder, so these are restored
        // first. Errors go to `ignored` because some tests leave little or nothing to remove.
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::owner_all, ignored);
        fs::remove_all(dir_, ignored);
    }
    // A missing file gives an empty string, just like an empty one; tests that care about the
    // difference use fs::exists.
    std::string ReadBytes(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void WriteBytes(const fs::path& path, const std::string& bytes) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // Expects the UTF-16 little-endian mark and decodes what follows it. A file shorter than the
    // mark gives an empty text.
    std::wstring XmlText() const {
        const std::string bytes = ReadBytes(dir_ / "bookmark.xml");
        if (bytes.size() < 2) return std::wstring();
        EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
        return vek::text::Utf16LeToWide(bytes.data() + 2, bytes.size() - 2);
    }
    // Gives an empty list for an unknown media, so a missing media fails a comparison instead of
    // dereferencing null.
    std::vector<double> Positions(const CBookMarkList& list, const std::wstring& media) const {
        std::vector<double> out;
        if (const CBookMark* m = list.FindMedia(media))
            for (const auto& p : m->GetPages()) out.push_back(p->position);
        return out;
    }
    std::wstring W(const fs::path& p) const { return vek::PathFromNative(p.string()); }

    fs::path dir_;
    std::wstring folder_;
};

// Sets VEK_ACP for one scope and puts back the former value. Nested objects unwind in reverse
// order, so an inner one returns to the value of the outer.
struct ScopedAcp {
    explicit ScopedAcp(const char* value) {
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        if (const char* old = std::getenv("VEK_ACP")) old_ = old, hadOld_ = true;
        setenv("VEK_ACP", value, 1);
    }
    ~ScopedAcp() {
        if (hadOld_) setenv("VEK_ACP", old_.c_str(), 1);
        else unsetenv("VEK_ACP");
    }
    std::string old_;
    // Tells a variable that was set but empty from one that was not set, which has to be removed
    // again.
    bool hadOld_ = false;
};

// Formatting rounds to milliseconds and lets the hours grow beyond two digits: 123 hours and
// 61.0005 seconds become 123:01:01.001, while 59.9994 stays below the full minute. Parsing counts
// fields from the hours, so "12:3" is 12 * 3600 + 3 * 60 = 43380, and an unreadable field counts
// as zero, so "xx:02:03" is 123.
TEST(BookMarkTimeText, FormatsAndParses) {
    const struct {
        double position;
        const wchar_t* text;
    } formats[] = {{83.25, L"00:01:23.250"}, {0, L"00:00:00.000"}, {3600 * 123 + 61.0005, L"123:01:01.001"},
                   {59.9994, L"00:00:59.999"}};
    for (const auto& c : formats) EXPECT_EQ(CBookMark::FormatTimeText(c.position), c.text) << c.position;
    const struct {
        const wchar_t* text;
        double position;
    } parses[] = {{L"00:01:05", 65}, {L"01:00:00", 3600}, {L"xx:02:03", 123}, {L"12:3", 43380}, {L"", 0}};
    for (const auto& c : parses) EXPECT_EQ(CBookMark::ParseTimeText(c.text), c.position) << c.text;
}

TEST_F(BookMarkListTest, EntriesSortByPositionAndKeepTheFirstAtAnEqualPosition) {
    CBookMarkList list(folder_);
    EXPECT_EQ(list.AddBookMark(L"/m/a.mkv", L"first", L"", 83.25), 1);
    ASSERT_NE(list.FindMedia(L"/m/a.mkv"), nullptr);
    EXPECT_EQ(list.FindMedia(L"/m/a.mkv")->GetPages()[0]->timeText, L"00:01:23.250");
    // Same position as the first bookmark: the new one is dropped whole, its comment and thumbnail
    // included.
    list.AddBookMark(L"/m/a.mkv", L"second", L"AB", 83.25);
    ASSERT_EQ(list.FindMedia(L"/m/a.mkv")->GetCount(), 1u);
    EXPECT_EQ(list.FindMedia(L"/m/a.mkv")->GetPages()[0]->comment, L"first");

    for (double p : {30.0, 10.0, 20.0}) list.AddBookMark(L"/m/b.mkv", L"", L"", p);
    // Added as 30, 10, 20: pages are kept sorted by position, not by time of adding.
    EXPECT_EQ(Positions(list, L"/m/b.mkv"), (std::vector<double>{10, 20, 30}));
    // Letter case makes another media; media stay in order of first bookmark.
    list.AddBookMark(L"/m/A.mkv", L"", L"", 1);
    ASSERT_EQ(list.GetMedia().size(), 3u);
    EXPECT_EQ(list.GetMedia()[2]->GetPath(), L"/m/A.mkv");
    EXPECT_EQ(list.FindMedia(L"/m/a.mkv")->GetCount(), 1u);

    // Save clears the modified flag. Removing an unknown media leaves it clear, and removing a
    // real one sets it.
    list.SaveXml();
    EXPECT_FALSE(list.IsModified());
    list.RemoveMedia(L"/m/none");
    EXPECT_FALSE(list.IsModified());
    list.RemoveMedia(L"/m/b.mkv");
    EXPECT_TRUE(list.IsModified());
    EXPECT_EQ(list.FindMedia(L"/m/b.mkv"), nullptr);
}

TEST_F(BookMarkListTest, XmlLayoutAndHostileTextsRoundTrip) {
    // Holds every character with a meaning in XML, besides a tab and non-Latin letters, so a gap
    // in the escaping breaks either the layout or the round trip.
    const std::wstring hostilePath = L"/media/a&b <c> \"d\" 'e' 日本語\tx.mkv";
    const std::wstring hostileComment = L"say \"hi\" & <bye> 'now' 한국어\tend";
    {
        CBookMarkList list(folder_);
        list.AddBookMark(hostilePath, hostileComment, L"", 5.5);
        list.AddBookMark(hostilePath, L"", L"FFD8FFE0", 7);
        list.AddBookMark(L"http://host/v?a=1&b=2", L"%34 stays", L"", 1);
        list.Save();
        EXPECT_FALSE(list.IsModified());
    }
    const std::wstring xml = XmlText();
    EXPECT_EQ(xml.rfind(L"<?xml version=\"1.0\" encoding=\"UNICODE\" ?>\r\n\r\n<BookMark>\r\n\t<Target path=\"", 0), 0u);
    // Positions are written with three decimals. An element with a thumbnail spans several lines,
    // while one without is closed at once, as checked further down.
    EXPECT_NE(xml.find(L"\t\t<Element pos=\"7.000\" comment=\"\">\r\n\t\t\t<Thumb>FFD8FFE0</Thumb>\r\n\t\t</Element>\r\n"),
              std::wstring::npos);
    // A double quote is written as %34 instead of an XML entity; the other special characters use
    // entities. This is why a comment that itself contains %34 comes back with a quote.
    EXPECT_NE(xml.find(L"comment=\"say %34hi%34 &amp; &lt;bye&gt; &apos;now&apos;"), std::wstring::npos);
    EXPECT_NE(xml.find(L"<Element pos=\"5.500\""), std::wstring::npos);
    EXPECT_NE(xml.find(L"\"/>\r\n\t</Target>\r\n"), std::wstring::npos);
    // The closing tag has 11 characters and the line end 2, so the last 13 characters must be
    // exactly these.
    EXPECT_EQ(xml.substr(xml.size() - 13), L"</BookMark>\r\n");

    CBookMarkList again(folder_);
    again.Load();
    // Reading a whole file does not count as a change.
    EXPECT_FALSE(again.IsModified());
    ASSERT_EQ(again.GetMedia().size(), 2u);
    const CBookMark* media = again.FindMedia(hostilePath);
    ASSERT_NE(media, nullptr);
    ASSERT_EQ(media->GetCount(), 2u);
    EXPECT_EQ(media->GetPages()[0]->comment, hostileComment);
    EXPECT_EQ(media->GetPages()[0]->thumbnail, L"");
    EXPECT_EQ(media->GetPages()[1]->thumbnail, L"FFD8FFE0");
    ASSERT_NE(again.FindMedia(L"http://host/v?a=1&b=2"), nullptr);
    // A comment's own "%34" reads back as a quote: the file's quoting rule.
    EXPECT_EQ(again.FindMedia(L"http://host/v?a=1&b=2")->GetPages()[0]->comment, L"\" stays");
}

// Ampersands that look like escapes come back as they were written, through
// any number of saves and loads.
TEST_F(BookMarkListTest, AmpersandsInPathsAndCommentsSurviveSaveAndLoad) {
    // Some texts already look like entities. Written without escaping their ampersand, "&amp;"
    // would come back as "&".
    const struct {
        const wchar_t* path;
        const wchar_t* comment;
    } cases[] = {{L"/media/Rock && Roll.mkv", L"a && b"},
                 {L"/media/Q&amp;A.mp4", L"&amp; &lt;x&gt; &quot;"},
                 {L"/media/&&&.avi", L"&&&&"},
                 {L"/media/&apos;&&amp;.mkv", L"&"}};
    {
        CBookMarkList list(folder_);
        for (const auto& c : cases) list.AddBookMark(c.path, c.comment, L"", 3);
        list.Save();
    }
    EXPECT_NE(XmlText().find(L"<Target path=\"/media/Rock &amp;&amp; Roll.mkv\">"), std::wstring::npos);
    // The second round reads what the first one wrote, so text that gained or lost one level of
    // escaping per save would be caught there.
    for (int round = 0; round < 2; ++round) {
        CBookMarkList again(folder_);
        again.Load();
        ASSERT_EQ(again.GetMedia().size(), std::size(cases));
        for (const auto& c : cases) {
            const CBookMark* media = again.FindMedia(c.path);
            ASSERT_NE(media, nullptr) << vek::text::WideToUtf8(c.path) << " round " << round;
            ASSERT_EQ(media->GetCount(), 1u);
            EXPECT_EQ(media->GetPages()[0]->comment, c.comment) << vek::text::WideToUtf8(c.path);
        }
        // What was read is written again (a change elsewhere makes the save).
        again.AddBookMark(L"/media/other.mkv", L"", L"", 1);
        // The pair leaves the content as it was read but sets the modified flag, without which
        // Save would not write the XML.
        again.RemoveMedia(L"/media/other.mkv");
        again.Save();
    }
}

TEST_F(BookMarkListTest, ReaderSkipsStrangersAndDropsEqualPositions) {
    // Mixes unknown elements, a repeated position, a missing and an unreadable position, and a
    // target without a path. The reader takes what it can instead of refusing the whole file.
    const std::wstring doc =
        L"<?xml version=\"1.0\" encoding=\"UNICODE\" ?>\r\n<BookMark>\r\n<Other/>\r\n"
        L"<Target path=\"/x.avi\"><Element pos=\"9.5\" comment=\"b\"/><Junk pos=\"1\"/>"
        L"<Element pos=\"2\" comment=\"a\"><Thumb>0A0B</Thumb></Element>"
        L"<Element pos=\"9.5\" comment=\"dup\"/><Element comment=\"nopos\"/><Element pos=\"zz\"/></Target>"
        L"<Target><Element pos=\"1\"/></Target></BookMark>\r\n";
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    const auto body = vek::text::WideToUtf16Le(doc);
    bytes.insert(bytes.end(), body.begin(), body.end());
    WriteBytes(dir_ / "bookmark.xml", std::string(bytes.begin(), bytes.end()));

    CBookMarkList list(folder_);
    // Bookmarks already in memory are replaced when an XML file is loaded, unlike with the INI
    // import, which adds to them.
    list.AddBookMark(L"/stale", L"", L"", 1);
    list.Load();
    EXPECT_FALSE(list.IsModified());
    EXPECT_EQ(list.FindMedia(L"/stale"), nullptr);
    // Five elements leave three entries. The missing position and "zz" both count as 0 and the
    // first, "nopos", stays; of the two at 9.5 the first, "b", stays.
    EXPECT_EQ(Positions(list, L"/x.avi"), (std::vector<double>{0, 2, 9.5}));
    EXPECT_EQ(list.FindMedia(L"/x.avi")->GetPages()[1]->thumbnail, L"0A0B");
    EXPECT_EQ(list.FindMedia(L"/x.avi")->GetPages()[2]->comment, L"b");
    EXPECT_EQ(list.FindMedia(L"/x.avi")->GetPages()[0]->comment, L"nopos");
    // The target without a path is kept under an empty path.
    EXPECT_EQ(Positions(list, L""), (std::vector<double>{1}));
}

TEST_F(BookMarkListTest, DamagedXmlIsSetAsideBeforeTheNextSave) {
    const std::string damaged = "\xFF\xFE<\0B\0o\0o\0k\0";
    // The second content is readable markup, but its root is not the bookmark element; it is
    // treated as damaged as well.
    for (const std::string& content : {damaged, std::string("<Other></Other>")}) {
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
        WriteBytes(dir_ / "bookmark.xml", content);
        CBookMarkList list(folder_);
        list.Load();
        EXPECT_TRUE(list.GetMedia().empty());
        EXPECT_FALSE(list.IsModified());
        list.Save(); // nothing changed: the file stays as it is
        EXPECT_EQ(ReadBytes(dir_ / "bookmark.xml"), content);
        list.AddBookMark(L"/new.mkv", L"n", L"", 3);
        list.Save();
        // Setting aside happens in the save that replaces the file, not in Load: up to here the
        // content was untouched. The copy has to match the old file byte for byte, so nothing the
        // user had is lost.
        int asideCount = 0;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("bookmark.xml.damaged-", 0) == 0) {
                ++asideCount;
                EXPECT_EQ(ReadBytes(e.path()), content);
            }
        }
        EXPECT_EQ(asideCount, 1);
        // Shows that the file written in place of the damaged one is whole and holds only the new
        // bookmark.
        CBookMarkList again(folder_);
        again.Load();
        EXPECT_EQ(Positions(again, L"/new.mkv"), (std::vector<double>{3}));
    }
}

TEST_F(BookMarkListTest, SaveFailureKeepsTheModifiedFlag) {
    fs::create_directory(dir_ / "sub");
    // Built while the folder still exists; the list keeps the path and finds out at Save that the
    // folder has gone.
    CBookMarkList list(W(dir_ / "sub") + L"/");
    fs::remove(dir_ / "sub"); // the folder is gone: nothing can be written
    list.AddBookMark(L"/a", L"", L"", 1);
    // The flag that stays set is what lets a later Save try again; cleared here, the bookmark
    // would be lost without notice.
    list.Save();
    EXPECT_TRUE(list.IsModified());
    fs::create_directory(dir_ / "sub");
    list.Save();
    EXPECT_FALSE(list.IsModified());
    EXPECT_TRUE(fs::exists(dir_ / "sub" / "bookmark.xml"));
}

TEST_F(BookMarkListTest, LegacyIniIsCarriedOverInUtf16AndCodePages) {
    // The section name is the media path with its brackets written as %91 and %93, since plain
    // ones would end the section. Blanks around a line are trimmed, the comment starts after the
    // first "=", so "a=b" stays whole, and a line without "=" is skipped.
    const std::wstring ini = L"[C:%91x%93/movie 한글.avi]\r\n  \t00:01:05=opening scene  \r\n"
                             L"junk line\r\n00:00:10=ten\r\n[/b.avi]\r\n00:00:01=a=b\r\nnot-closed=1";
    // UTF-16 is recognised by its mark. The other two files have none and are read in the active
    // code page, once Korean and once UTF-8.
    struct Case {
        const char* acp;
        bool utf16;
    } cases[] = {{"65001", true}, {"949", false}, {"65001", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.acp) + (c.utf16 ? " utf16" : " ansi"));
        ScopedAcp acp(c.acp);
        // The previous round left its bookmark.xml here, and each round has to start from the INI
        // file alone.
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
        std::string bytes;
        if (c.utf16) {
            const auto body = vek::text::WideToUtf16Le(ini);
            bytes = "\xFF\xFE" + std::string(body.begin(), body.end());
        } else {
            // CP_ACP follows VEK_ACP, so the text is encoded in the same code page the import will
            // use.
            bytes = vek::text::WideToCodePage(CP_ACP, ini);
        }
        WriteBytes(dir_ / "bookmark.ini", bytes);
        CBookMarkList list(folder_);
        list.AddBookMark(L"/kept", L"", L"", 4); // import adds to what is there
        list.Load();
        EXPECT_FALSE(list.IsModified());
        const CBookMark* media = list.FindMedia(L"C:[x]/movie 한글.avi");
        ASSERT_NE(media, nullptr);
        ASSERT_EQ(media->GetCount(), 2u);
        EXPECT_EQ(media->GetPages()[1]->position, 65);
        // The time text stays as the INI file had it; a bookmark added by position would have
        // "00:01:05.000".
        EXPECT_EQ(media->GetPages()[1]->timeText, L"00:01:05");
        EXPECT_EQ(media->GetPages()[1]->comment, L"opening scene");
        EXPECT_EQ(media->GetPages()[0]->comment, L"ten");
        ASSERT_NE(list.FindMedia(L"/b.avi"), nullptr);
        EXPECT_EQ(list.FindMedia(L"/b.avi")->GetPages()[0]->comment, L"a=b");
        EXPECT_NE(list.FindMedia(L"/kept"), nullptr);
        // The carried-over store is written at once; the old file stays.
        ASSERT_TRUE(fs::exists(dir_ / "bookmark.xml"));
        EXPECT_TRUE(fs::exists(dir_ / "bookmark.ini"));
        CBookMarkList again(folder_);
        again.Load();
        EXPECT_EQ(Positions(again, L"C:[x]/movie 한글.avi"), (std::vector<double>{10, 65}));
    }
}

// Follows a .vbm file through its whole life: loaded over the XML store, rewritten by Save, left
// again by Load, reloaded, deleted when its last bookmark goes, and exported in another code page.
TEST_F(BookMarkListTest, BookmarkFileRoundTripAndPerFileMode) {
    ScopedAcp acp("65001");
    const std::wstring vbm = W(dir_ / "movie.vbm");
    {
        CBookMarkList store(folder_);
        // Belongs to the XML store, so it has to vanish while the .vbm file is open and be back
        // after Load.
        store.AddBookMark(L"/other.mkv", L"kept in xml", L"", 1);
        store.Save();
    }
    // Fields after "=" are position, comment and thumbnail, separated by tabs. A missing field is
    // empty, a fourth is ignored, and "bad" counts as position 0. The section name matches in any
    // letter case, and entry 4 adds nothing.
    WriteBytes(dir_ / "movie.vbm", "[bookmark]\r\n0=12.500000\t\tFFD8\r\n1=3\tthree\r\n2=bad\tzero\t\tignored\r\n4=skipped\r\n");
    CBookMarkList list(folder_);
    list.Load();
    EXPECT_EQ(list.LoadBookmarkFile(L"/m/movie.mkv", vbm), 0);
    EXPECT_TRUE(list.IsPerFileMode());
    // Set by the loading itself, so that Save rewrites the file even if nothing is changed
    // afterwards.
    EXPECT_TRUE(list.IsModified());
    EXPECT_EQ(list.FindMedia(L"/other.mkv"), nullptr);
    EXPECT_EQ(Positions(list, L"/m/movie.mkv"), (std::vector<double>{0, 3, 12.5}));
    const auto& pages = list.FindMedia(L"/m/movie.mkv")->GetPages();
    EXPECT_EQ(pages[2]->comment, L"");
    EXPECT_EQ(pages[2]->thumbnail, L"FFD8");
    EXPECT_EQ(pages[0]->comment, L"zero");
    EXPECT_EQ(pages[1]->thumbnail, L"");

    // Tabs and line breaks in a comment would make new fields or keys.
    list.AddBookMark(L"/m/movie.mkv", L"a\tb\r\n9=evil", L"", 20);
    list.Save(); // the close: rewritten, even the unchanged entries
    // Entries are numbered anew in order of position, with six decimals. The tab, the carriage
    // return and the line feed of the comment each became one space, which gives "a b  9=evil".
    EXPECT_EQ(ReadBytes(dir_ / "movie.vbm"),
              "[Bookmark]\r\n0=0.000000\tzero\t\r\n1=3.000000\tthree\t\r\n2=12.500000\t\tFFD8\r\n"
              "3=20.000000\ta b  9=evil\t\r\n");
    // Leaves per-file mode: the XML bookmarks return, and those of the movie now live only in its
    // .vbm file.
    list.Load();
    EXPECT_FALSE(list.IsPerFileMode());
    EXPECT_NE(list.FindMedia(L"/other.mkv"), nullptr);
    EXPECT_EQ(list.FindMedia(L"/m/movie.mkv"), nullptr);

    // Reading it back gives the same entries.
    list.LoadBookmarkFile(L"/m/movie.mkv", vbm);
    EXPECT_EQ(Positions(list, L"/m/movie.mkv"), (std::vector<double>{0, 3, 12.5, 20}));
    EXPECT_EQ(list.FindMedia(L"/m/movie.mkv")->GetPages()[3]->comment, L"a b  9=evil");

    // No bookmarks left: the file goes.
    list.RemoveMedia(L"/m/movie.mkv");
    list.Save();
    EXPECT_FALSE(fs::exists(dir_ / "movie.vbm"));
    // With no bookmarks an export means deleting the file, and a file that is already gone counts
    // as success.
    EXPECT_TRUE(list.ExportBookmarkFile(L"/m/movie.mkv", vbm)); // nothing to delete

    // Code page 949 files carry Korean comments.
    ScopedAcp korean("949");
    // The inner code page holds until the end of the test, so both the export and the reading back
    // below use 949.
    list.AddBookMark(L"/m/movie.mkv", L"장면", L"", 2);
    ASSERT_TRUE(list.ExportBookmarkFile(L"/m/movie.mkv", vbm));
    EXPECT_EQ(ReadBytes(dir_ / "movie.vbm"), "[Bookmark]\r\n0=2.000000\t" + vek::text::WideToCodePage(949, L"장면") + "\t\r\n");
    CBookMarkList reread(folder_);
    reread.LoadBookmarkFile(L"/m/movie.mkv", vbm);
    EXPECT_EQ(reread.FindMedia(L"/m/movie.mkv")->GetPages()[0]->comment, L"장면");
}

// The store writes and deletes only files named as bookmark files, whatever
// it was pointed at: never the media itself or another file of the user's.
TEST_F(BookMarkListTest, OnlyBookmarkFilesAreReplacedOrDeleted) {
    ScopedAcp acp("65001");
    const std::wstring media = W(dir_ / "movie.mp4");
    // A wide string may contain a zero character, but a system call stops there: "movie.mp4",
    // zero, ".vbm" ends like a bookmark file and yet would open the movie itself.
    const std::wstring nul(1, L'\0');
    WriteBytes(dir_ / "movie.mp4", "video");
    WriteBytes(dir_ / "notes.vbm.txt", "mine");
    // The media itself, the media hidden before a zero character, a name with .vbm in the middle,
    // and a name that consists of the extension alone.
    const std::wstring others[] = {media, media + nul + L".vbm", W(dir_ / "notes.vbm.txt"), W(dir_ / ".vbm")};
    for (const std::wstring& other : others) {
        SCOPED_TRACE(vek::text::WideToUtf8(other));
        CBookMarkList list(folder_);
        list.LoadBookmarkFile(media, other);
        list.Save(); // no bookmarks: a bookmark file would be deleted
        list.AddBookMark(media, L"b", L"", 2);
        // The refusal is reported, so a caller can tell it from the successful export that has
        // nothing to write.
        EXPECT_FALSE(list.ExportBookmarkFile(media, other));
        list.Save();
        list.Load();
    }
    // Checked after all four rounds, so a single write or deletion in any of them shows here.
    EXPECT_EQ(ReadBytes(dir_ / "movie.mp4"), "video");
    EXPECT_EQ(ReadBytes(dir_ / "notes.vbm.txt"), "mine");
    EXPECT_FALSE(fs::exists(dir_ / ".vbm"));
    // A bookmark file is one in any letter case.
    WriteBytes(dir_ / "MOVIE.VBM", "[Bookmark]\r\n0=1.000000\tx\t\r\n");
    // The store is emptied and saved to show that an upper-case name is accepted, since only an
    // accepted file is deleted.
    CBookMarkList list(folder_);
    list.LoadBookmarkFile(media, W(dir_ / "MOVIE.VBM"));
    list.RemoveMedia(media);
    list.Save();
    EXPECT_FALSE(fs::exists(dir_ / "MOVIE.VBM"));
}

TEST_F(BookMarkListTest, UnreadableBookmarkFileSurvivesTheClose) {
    // A folder in the file's place cannot be read even by root; a file
    // without read permission is unreadable for other users.
    fs::create_directory(dir_ / "folder.vbm");
    std::vector<fs::path> unreadable = {dir_ / "folder.vbm"};
    // Permission bits do not stop root from reading, so the locked file is tried only for other
    // users.
    if (::geteuid() != 0) {
        WriteBytes(dir_ / "locked.vbm", "[Bookmark]\r\n0=1.000000\tx\t\r\n");
        fs::permissions(dir_ / "locked.vbm", fs::perms::none);
        unreadable.push_back(dir_ / "locked.vbm");
    }
    for (const auto& path : unreadable) {
        CBookMarkList list(folder_);
        list.LoadBookmarkFile(L"/m/a.mkv", W(path));
        EXPECT_EQ(list.FindMedia(L"/m/a.mkv"), nullptr);
        // An empty store normally deletes its .vbm file at this point. Here it is empty only
        // because the file could not be read, so the file has to stay.
        list.Save();
        list.Load();
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    // A missing file is just an empty store; nothing is made by the close.
    CBookMarkList list(folder_);
    list.LoadBookmarkFile(L"/m/a.mkv", W(dir_ / "missing.vbm"));
    list.Save();
    EXPECT_FALSE(fs::exists(dir_ / "missing.vbm"));
}

// A child process saves bigger and bigger stores and is killed at a random
// point: the file on disk is always a whole store, one the child completed.
TEST_F(BookMarkListTest, KilledWhileSavingLeavesOldOrNewFile) {
    // Seeded differently on each run, so the kill falls at another point each time.
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 3; ++round) {
        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(acks[0]);
            // The child stays in the loop below until it is killed or can no longer report. It
            // leaves with _exit, so it never runs the rest of the test or the exit handlers it
            // shares with the parent.
            CBookMarkList list(folder_);
            list.Load();
            for (int i = 0;; ++i) {
                // Each save adds about 1500 characters, so the files grow. Positions start at 1000
                // * round: the fifth bookmark of round 2 is at 2004, which tells the rounds apart
                // in the shared file.
                list.AddBookMark(L"/m/a&b.mkv", std::wstring(500, L'c'), std::wstring(1000, L'F'),
                                 1000.0 * round + i);
                list.Save();
                char done = 1;
                // One byte per finished save, written only after Save returns, so the parent never
                // counts a save that was still under way.
                if (::write(acks[1], &done, 1) != 1) ::_exit(1);
            }
        }
        ::close(acks[1]);
        // The parent has closed its own writing end, so its reads end once the child is gone.
        // Otherwise the loop that drains the pipe after the kill would wait forever.
        const int wanted = 1 + static_cast<int>(random() % 20);
        int acked = 0;
        char c;
        while (acked < wanted && ::read(acks[0], &c, 1) == 1) ++acked;
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        while (::read(acks[0], &c, 1) == 1) ++acked; // saves finished before the kill
        ::close(acks[0]);

        CBookMarkList list(folder_);
        list.Load();
        const CBookMark* media = list.FindMedia(L"/m/a&b.mkv");
        ASSERT_NE(media, nullptr);
        size_t ofRound = 0;
        // Counts only this round's bookmarks, since the file still holds those of earlier rounds.
        for (const auto& p : media->GetPages()) ofRound += p->position >= 1000.0 * round;
        EXPECT_GE(static_cast<int>(ofRound), acked);
        // One more than reported is allowed: the child may be killed after the save reached the
        // disk but before it wrote its byte.
        EXPECT_LE(static_cast<int>(ofRound), acked + 1);
        // A file set aside would mean that a child of a later round had found a broken store when
        // it started.
        for (const auto& e : fs::directory_iterator(dir_))
            EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos);
    }
}

TEST_F(BookMarkListTest, SeamsDriveTheStore) {
    CBookMarkList list(folder_);
    InstallBookmarkSeams(list);
    list.AddBookMark(L"/a", L"", L"", 1);
    vek::app::Seams().saveBookmarks();
    EXPECT_TRUE(fs::exists(dir_ / "bookmark.xml"));
    // Clears the list in memory only. The file still holds the bookmark, so loading through the
    // seam brings it back.
    vek::app::Seams().removeAllBookmarks();
    EXPECT_TRUE(list.GetMedia().empty());
    vek::app::Seams().loadBookmarks();
    EXPECT_NE(list.FindMedia(L"/a"), nullptr);
    // The seams are global and act on this local list, so they are reset before it is destroyed.
    vek::app::ResetSeams();
}

// A bookmark file cut short (a full disk, a crash of the machine) keeps the
// bookmarks that can still be read; the file itself is set aside at the next
// save, which writes what was kept with what was added.
TEST_F(BookMarkListTest, ACutFileKeepsItsReadableBookmarks) {
    {
        CBookMarkList store(folder_);
        for (int media = 0; media < 3; ++media)
            for (int i = 0; i < 4; ++i)
                store.AddBookMark(L"/m/film" + std::to_wstring(media) + L".mkv", L"c" + std::to_wstring(i),
                                  i % 2 ? std::wstring(300, L'A') : std::wstring(), 10.0 * i + media);
        store.Save();
    }
    // Kept in memory as the source of all three cuts, since each round clears the folder.
    const std::string whole = ReadBytes(dir_ / "bookmark.xml");
    ASSERT_GT(whole.size(), 1000u);
    // Cut inside the last media's third bookmark (its thumbnail), then inside
    // the second media, then at an odd byte.
    const std::wstring text = vek::text::Utf16LeToWide(whole.data() + 2, whole.size() - 2);
    const size_t lastMedia = text.find(L"film2.mkv");
    // The thumbnail belongs to the bookmark with the comment c3, the fourth of its media, so three
    // whole bookmarks come before the cut.
    const size_t thirdOfLast = text.find(L"<Thumb>", text.find(L"c3", lastMedia));
    // Comment c2 of the second media: c0 and c1 stay whole, and the third media is gone entirely.
    const size_t inSecond = text.find(L"c2", text.find(L"film1.mkv"));
    struct Case {
        const char* what;
        // The text offsets count characters after the mark, so a byte offset is 2 + 2 *
        // characters: a cut at character 110 falls at byte 222. One byte more leaves half a
        // character at the end, which must not change the result.
        size_t cut;                 // in bytes
        std::vector<size_t> counts; // bookmarks kept per media, in order
    } cases[] = {
        {"in a thumbnail", 2 + 2 * (thirdOfLast + 10), {4, 4, 3}},
        {"in a comment", 2 + 2 * (inSecond + 1), {4, 2}},
        {"at an odd byte", 2 + 2 * (inSecond + 1) + 1, {4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir_))
            fs::remove(e.path());
        WriteBytes(dir_ / "bookmark.xml", whole.substr(0, c.cut));
        CBookMarkList list(folder_);
        list.Load();
        // Rescuing part of a file is not a change, so the cut file stays in place until the user's
        // next edit is saved.
        EXPECT_FALSE(list.IsModified());
        ASSERT_EQ(list.GetMedia().size(), c.counts.size());
        for (size_t m = 0; m < c.counts.size(); ++m) {
            EXPECT_EQ(list.GetMedia()[m]->GetCount(), c.counts[m]) << m;
            // What was kept is whole: comments and thumbnails as written.
            for (const auto& page : list.GetMedia()[m]->GetPages()) {
                // Positions were 10 * i + media with media below 3, so the whole-number part of a
                // tenth gives i back: 21 / 10 is 2.
                const int i = static_cast<int>(page->position / 10);
                EXPECT_EQ(page->comment, L"c" + std::to_wstring(i));
                EXPECT_EQ(page->thumbnail, i % 2 ? std::wstring(300, L'A') : std::wstring());
            }
        }
        list.AddBookMark(L"/m/new.mkv", L"", L"", 1);
        list.Save();
        int aside = 0;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("bookmark.xml.damaged-", 0) == 0) {
                ++aside;
                // The copy has to hold the cut file as it was found, including whatever the reader
                // could not use.
                EXPECT_EQ(ReadBytes(e.path()), whole.substr(0, c.cut));
            }
        EXPECT_EQ(aside, 1);
        CBookMarkList again(folder_);
        again.Load();
        // What was rescued and the one new media are now in a whole file together.
        EXPECT_EQ(again.GetMedia().size(), c.counts.size() + 1);
    }
}

// The settings and the bookmarks are written in one step: a player killed at
// any moment of a save leaves the two from the same save. A child saves the
// settings again and again, each time with the volume and the one bookmark
// at the same number, and is killed at a random moment; the next start reads
// the same number from both.
class SettingsAndBookmarksTest : public BookMarkListTest {
protected:
    // The base class comes first because it makes dir_. The registry backend is chosen after
    // XDG_CONFIG_HOME points there, so the settings land in the temporary folder and not in the
    // user's own.
    void SetUp() override {
        BookMarkListTest::SetUp();
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        vek::registry::UseMemoryBackend(false);
    }
    void TearDown() override {
        // An empty old value is treated like an unset variable; both end with the variable
        // removed.
        if (oldConfig_.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        // Comes after the environment is back, and before the base class deletes the folder the
        // registry files were in.
        vek::registry::UseMemoryBackend(false);
        vek::app::ResetSeams();
        BookMarkListTest::TearDown();
    }
    std::string oldConfig_;
};

TEST_F(SettingsAndBookmarksTest, AKillDuringTheSaveLeavesBothFromOneSave) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the saving child is forked from a program with threads and starts threads of its own, "
                    "which the race detector cannot follow";
#endif
    std::mt19937 random(std::random_device{}());
    int last = -1;
    int mixed = 0;
    for (int round = 0; round < 16; ++round) {
        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(acks[0]);
            CBookMarkList list(folder_);
            InstallBookmarkSeams(list);
            list.Load();
            // Rounds start at 1000, 2000 and so on up to 16000, so a value below the round's start
            // can only come from an earlier round.
            for (int n = 1000 * (round + 1);; ++n) {
                // Changes only the child's copy of the global settings. The parent has to read the
                // number from disk, as a new start of the player would.
                g_setting.nVolume = n;
                list.RemoveAll();
                list.AddBookMark(L"/m/film.mkv", L"", L"", n);
                // The list is not saved here directly: its bookmarks reach the disk through the
                // installed seams, as part of the settings' save.
                g_setting.Save();
                const char done = 1;
                if (::write(acks[1], &done, 1) != 1) ::_exit(1);
            }
        }
        ::close(acks[1]);
        char c = 0;
        // Waits for one finished save, so both stores hold a value of this round before the kill.
        ASSERT_EQ(::read(acks[0], &c, 1), 1) << "the child saved nothing";
        // Up to 40 milliseconds, so that the kill can fall anywhere within one of the saves that
        // follow.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(acks[0]);

        // The next start.
        vek::registry::UseMemoryBackend(false);
        CBookMarkList list(folder_);
        list.Load();
        int volume = -1;
        // The default of -1 makes a missing value fail the range check below instead of passing as
        // a number.
        Yul::RegReadDword(HKEY_CURRENT_USER, kOptionKey, L"nVolume", &volume, -1);
        const CBookMark* media = list.FindMedia(L"/m/film.mkv");
        ASSERT_NE(media, nullptr);
        ASSERT_EQ(media->GetCount(), 1u);
        const int bookmark = static_cast<int>(media->GetPages()[0]->position);
        EXPECT_GE(volume, 1000 * (round + 1)) << "round " << round;
        if (bookmark != volume) ++mixed;
        EXPECT_EQ(bookmark, volume) << "round " << round;
        last = volume;
        // Nothing the killed save left stays once it is old.
        for (const fs::path& folder : {dir_, dir_ / "config" / "vek" / "registry"})
            for (const auto& e : fs::directory_iterator(folder)) {
                // Unfinished saves leave temporary files with this mark in their names. They are
                // dated back an hour because only old ones may be removed; a fresh one could
                // belong to a save in progress.
                if (e.path().filename().string().find(".vektmp-") == std::string::npos) continue;
                const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
                fs::last_write_time(e.path(), old);
            }
        // Loading clears the bookmark folder. The registry folder needs access through the
        // registry, which is why a value is written below.
        list.Load();
        vek::registry::UseMemoryBackend(false);
        HKEY probe = nullptr;
        RegOpenKeyExW(HKEY_CURRENT_USER, kOptionKey, 0, KEY_ALL_ACCESS, &probe);
        if (probe) {
            const DWORD one = 1;
            RegSetValueExW(probe, L"after", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
            RegCloseKey(probe);
        }
        for (const fs::path& folder : {dir_, dir_ / "config" / "vek" / "registry"})
            for (const auto& e : fs::directory_iterator(folder))
                EXPECT_EQ(e.path().filename().string().find(".vektmp-"), std::string::npos) << e.path();
    }
    // Counts the rounds in which the two disagreed, which gives the failure rate at a glance
    // besides the single messages.
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(last, 0);
}

// The bookmarks hold paths and pictures of what the user watched: the file is
// the user's alone, in a folder that is the user's alone.
TEST_F(SettingsAndBookmarksTest, TheBookmarkFileAndItsFolderArePrivate) {
    // With this mask new files would be readable by everyone, so private modes can only come from
    // the store itself. The old mask is put back at the end because it applies to the whole
    // process.
    const mode_t mask = ::umask(022);
    // An earlier run left them open.
    fs::create_directories(dir_ / "config" / "QUINDLE" / "VekPlayer");
    fs::permissions(dir_ / "config" / "QUINDLE", fs::perms(0755));
    fs::permissions(dir_ / "config" / "QUINDLE" / "VekPlayer", fs::perms(0755));
    WriteBytes(dir_ / "config" / "QUINDLE" / "VekPlayer" / "bookmark.xml", "");
    fs::permissions(dir_ / "config" / "QUINDLE" / "VekPlayer" / "bookmark.xml", fs::perms(0644));
    // Keeps only the permission bits. A missing file gives a value that no real mode can have, so
    // it fails the comparison instead of passing by chance.
    auto mode = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFFFFFu;
    };
    // Built without a folder, so it uses its default place under XDG_CONFIG_HOME, which the
    // fixture has moved into dir_.
    CBookMarkList store;
    store.Load();
    // Narrowed as soon as it is read, not only when a change is saved.
    EXPECT_EQ(mode(dir_ / "config" / "QUINDLE" / "VekPlayer" / "bookmark.xml"), 0600u);
    store.AddBookMark(L"/m/film.mkv", L"", L"FFD8", 1);
    store.Save();
    EXPECT_EQ(vek::PathToNative(store.GetDefaultFilePath()),
              (dir_ / "config" / "QUINDLE" / "VekPlayer" / "bookmark.xml").string());
    // Checked again after saving, since the save writes the file anew and could bring back the
    // wider mode.
    EXPECT_EQ(mode(dir_ / "config" / "QUINDLE" / "VekPlayer" / "bookmark.xml"), 0600u);
    EXPECT_EQ(mode(dir_ / "config" / "QUINDLE" / "VekPlayer"), 0700u);
    EXPECT_EQ(mode(dir_ / "config" / "QUINDLE"), 0700u);
    ::umask(mask);
}

} // namespace
