/*
 * Checks the bookmark list in memory, its trip through the bookmark file, and the settings object
 * that owns such a list. The tests fill a list, save or load it, and compare the whole content as
 * one string built by ListText, so order, time text, seconds and comments are checked together.
 * The file path comes from the list class itself and is shared by the tests, so those that save or
 * load hold a BookmarkFileGuard to start and end without the file. The last test kills a saving
 * process to check that the file is never left half written.
 */
#include "vekx/BookMarkList.h"
#include "vekx/VekXSetting.h"

#include "VekxTestSupport.h"

#include "common/BookmarkIniFormat.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace {

using vek::vekx::CBookMarkList;
namespace fs = std::filesystem;

fs::path BookmarkFile() {
    return fs::path(vekx_test::Utf8(CBookMarkList::FilePath()));
}

// The temporary stream is closed at the end of the statement, so the text is completely written
// before a test goes on to load it.
void WriteBookmarkFile(const std::string& text) {
    std::ofstream(BookmarkFile(), std::ios::binary) << text;
}

// The list as "path|time=comment;..." lines, for comparing whole lists.
std::string ListText(const CBookMarkList& list) {
    std::string out;
    for (const auto& item : list.Items()) {
        out += item.path + "|";
        // Both the time text and the seconds are printed because a loaded key keeps its own
        // spelling: "5" stays "5" while its seconds are 18000.
        for (const auto& page : item.pages)
            out += page.timeText + "(" + std::to_string(page.seconds) + ")=" + page.comment + ";";
        out += "\n";
    }
    return out;
}

// Removes the file on entry, so leftovers of an aborted run can't leak in, and on exit, also when
// an ASSERT returns early. Removing a file that does not exist is no error.
struct BookmarkFileGuard {
    BookmarkFileGuard() { fs::remove(BookmarkFile()); }
    ~BookmarkFileGuard() { fs::remove(BookmarkFile()); }
};

} // namespace

TEST(BookmarkFormat, TextForms) {
    // The brackets would clash with the section header's own, so they are written as a percent
    // sign and their decimal character code, 91 or 93.
    EXPECT_EQ(Yul::EscapeBookmarkSection("/v/[a]b].avi"), "/v/%91a%93b%93.avi");
    EXPECT_EQ(Yul::UnescapeBookmarkSection("/v/%91a%93b%93.avi"), "/v/[a]b].avi");
    struct Time {
        const char* text;
        int seconds;
    };
    // Fields count from the left as hours, minutes and seconds, and missing ones are zero: "1" is
    // 3600 and "02:03" is 2*3600 + 3*60 = 7380. A field that is not a number counts as zero, so
    // "xx:01:00" is 60.
    const Time times[] = {{"00:01:05", 65}, {"01:00:00", 3600}, {"1", 3600},     {"", 0},
                          {"00:0", 0},      {"02:03", 7380},    {"xx:01:00", 60}};
    for (const Time& t : times)
        EXPECT_EQ(Yul::ParseBookmarkTime(t.text), t.seconds) << t.text;
    EXPECT_EQ(Yul::FormatBookmarkTime(65), "00:01:05");
    // Hours are not wrapped at a day or cut to two digits: 360000 / 3600 = 100.
    EXPECT_EQ(Yul::FormatBookmarkTime(360000), "100:00:00");
}

TEST(BookmarkStore, OrderDuplicatesAndRemoval) {
    CBookMarkList list;
    list.AddBookMark("/m/a.avi", 300, "five");
    list.AddBookMark("/m/a.avi", 60, "one");
    list.AddBookMark("/m/A.avi", 60, "other case");
    // The same path and second as the first call: the earlier comment "five" stays. Paths are
    // compared with case, so "/m/A.avi" is an entry of its own, and pages are sorted by time
    // whatever order they were added in.
    list.AddBookMark("/m/a.avi", 300, "again");
    list.AddBookMarkByText("/m/a.avi", "00:03:00", "three");
    EXPECT_EQ(ListText(list), "/m/a.avi|00:01:00(60)=one;00:03:00(180)=three;00:05:00(300)=five;\n"
                              "/m/A.avi|00:01:00(60)=other case;\n");
    ASSERT_NE(list.FindMedia("/m/A.avi"), nullptr);
    EXPECT_EQ(list.FindMedia("/m/b.avi"), nullptr);
    // Removing a path that is not in the list changes nothing.
    list.RemoveMedia("/m/b.avi");
    list.RemoveMedia("/m/a.avi");
    EXPECT_EQ(ListText(list), "/m/A.avi|00:01:00(60)=other case;\n");
    list.RemoveAll();
    EXPECT_TRUE(list.Items().empty());
}

TEST(BookmarkStore, SaveAndLoadThroughTheFile) {
    BookmarkFileGuard guard;
    CBookMarkList list;
    list.AddBookMark("/video/[disc 1]/movie.avi", 3600, "hour");
    // Blanks around a comment and quotes enclosing it do not survive the file, as the comparison
    // after loading shows.
    list.AddBookMark("/video/[disc 1]/movie.avi", 65, "  padded  ");
    list.AddBookMark("http://example.com/a b.wmv", 1, "\"quoted\"");
    list.AddBookMark("http://example.com/a b.wmv", 2, "two\nlines"); // cannot keep its line break
    list.SaveIni();
    const std::string written = vekx_test::ReadAll(BookmarkFile());
    EXPECT_NE(written.find("[/video/%91disc 1%93/movie.avi]"), std::string::npos) << written;
    // The later time was added first, so this shows that the file is written in time order.
    EXPECT_LT(written.find("00:01:05="), written.find("01:00:00=")) << written;

    CBookMarkList loaded;
    loaded.LoadIni();
    EXPECT_EQ(ListText(loaded), "/video/[disc 1]/movie.avi|00:01:05(65)=padded;01:00:00(3600)=hour;\n"
                                "http://example.com/a b.wmv|00:00:01(1)=quoted;00:00:02(2)=two lines;\n");
    // Loading again adds nothing.
    const std::string once = ListText(loaded);
    loaded.LoadIni();
    EXPECT_EQ(ListText(loaded), once);

    // Paths that differ in case share one section in the file.
    CBookMarkList cases;
    cases.AddBookMark("/m/a.avi", 1, "lower");
    cases.AddBookMark("/m/A.avi", 2, "upper");
    cases.SaveIni();
    CBookMarkList back;
    back.LoadIni();
    // Stops the test here if the list is empty, since front() below needs an element.
    ASSERT_EQ(back.Items().size(), 1u);
    EXPECT_EQ(back.Items().front().pages.size(), 2u);

    // An empty list leaves no file.
    CBookMarkList empty;
    // The previous save left a file, so this save has to delete it, not merely skip writing.
    empty.SaveIni();
    EXPECT_FALSE(fs::exists(BookmarkFile()));
    // Nothing is left beside it either.
    for (const auto& e : fs::directory_iterator(BookmarkFile().parent_path()))
        EXPECT_EQ(e.path().filename().string().find("bookmark.ini."), std::string::npos) << e.path();
}

// The control's settings object holds the store: its save writes the file,
// its load (alone or in a reset with loading) reads it, a reset without
// loading empties the list.
TEST(BookmarkStore, TheControlsSettingsLoadSaveAndResetIt) {
    BookmarkFileGuard guard;
    const std::string expected = "/video/[disc 1]/movie.avi|00:01:05(65)=start;01:00:00(3600)=hour;\n";
    {
        vek::vekx::CVekXSetting settings;
        // Begins with an empty list without reading the file.
        settings.Reset(false);
        settings.bookmarks.AddBookMark("/video/[disc 1]/movie.avi", 3600, "hour");
        settings.bookmarks.AddBookMark("/video/[disc 1]/movie.avi", 65, "start");
        settings.Save();
    }
    const std::string written = vekx_test::ReadAll(BookmarkFile());
    EXPECT_NE(written.find("[/video/%91disc 1%93/movie.avi]"), std::string::npos) << written;

    vek::vekx::CVekXSetting settings;
    settings.Reset(true);
    EXPECT_EQ(ListText(settings.bookmarks), expected);
    settings.Load(); // adds nothing that is there already
    EXPECT_EQ(ListText(settings.bookmarks), expected);
    settings.Reset(false);
    EXPECT_TRUE(settings.bookmarks.Items().empty());
    settings.Load();
    EXPECT_EQ(ListText(settings.bookmarks), expected);

    // Saving what is left replaces the file.
    settings.bookmarks.RemoveMedia("/video/[disc 1]/movie.avi");
    settings.bookmarks.AddBookMark("/m/b.avi", 2, "two");
    settings.Save();
    vek::vekx::CVekXSetting again;
    again.Load();
    EXPECT_EQ(ListText(again.bookmarks), "/m/b.avi|00:00:02(2)=two;\n");
}

TEST(BookmarkStore, HandWrittenFiles) {
    BookmarkFileGuard guard;
    // Keys of the same second: the first read wins; short and odd keys read what they hold.
    WriteBookmarkFile("[/m/a.avi]\n00:00:10=first\n00-00-10=second\n00:01=short\n5=tiny\n"
                      "[/m/%91x%93.avi]\n01:02:03=x\n");
    CBookMarkList list;
    list.LoadIni();
    // "00-00-10" also reads as 10 seconds and is dropped as a duplicate. "00:01" is one minute,
    // "5" is 5*3600 = 18000, and 01:02:03 is 3600 + 120 + 3 = 3723.
    EXPECT_EQ(ListText(list), "/m/a.avi|00:00:10(10)=first;00:01(60)=short;5(18000)=tiny;\n"
                              "/m/[x].avi|01:02:03(3723)=x;\n");
    // A missing file leaves the list as it was.
    fs::remove(BookmarkFile());
    list.LoadIni();
    EXPECT_EQ(list.Items().size(), 2u);
}

TEST(BookmarkStore, LongSectionListsAreReadWhole) {
    BookmarkFileGuard guard;
    // Section names well past the 31,744 bytes of a single read.
    std::string text;
    std::string expected;
    for (int i = 0; i < 400; ++i) {
        // Each path is 102 characters plus the digits of its number, so the 400 section names
        // alone come to 41,890 bytes.
        const std::string path = "/media/" + std::string(90, 'a' + i % 26) + "/" + std::to_string(i) + ".avi";
        text += "[" + path + "]\n00:00:01=c" + std::to_string(i) + "\n";
    }
    ASSERT_GT(text.size(), 40000u);
    WriteBookmarkFile(text);
    CBookMarkList list;
    list.LoadIni();
    ASSERT_EQ(list.Items().size(), 400u);
    // Sections load in file order, so the last comment proves that the tail of the name list was
    // read too.
    EXPECT_EQ(list.Items().back().pages.front().comment, "c399");
    // A save keeps all of them.
    list.SaveIni();
    CBookMarkList again;
    again.LoadIni();
    EXPECT_EQ(ListText(again), ListText(list));
}

TEST(BookmarkStore, SaveKilledMidwayLeavesOldOrNew) {
    BookmarkFileGuard guard;
    CBookMarkList old;
    old.AddBookMark("/old.avi", 5, "old");
    old.SaveIni();
    const std::string oldText = vekx_test::ReadAll(BookmarkFile());
    CBookMarkList big;
    for (int i = 0; i < 120; ++i)
        big.AddBookMark("/new/" + std::to_string(i) + ".avi", i, "new");
    // One kill comes as soon as the child reports ready, the other 5 ms later, to hit different
    // stages of the save.
    for (int delayUs : {0, 5000}) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            // The byte tells the parent that the save is about to begin, so the delay is not used
            // up by process start.
            if (write(ready[1], "x", 1) != 1) _exit(2);
            big.SaveIni();
            // Leaves at once, so the child never runs on into the parent's checks or the guard's
            // destructor, which would delete the file.
            _exit(0);
        }
        // With the parent's copy of the write end closed, the read below returns 0 if the child
        // dies before writing, instead of blocking forever.
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        usleep(static_cast<useconds_t>(delayUs));
        kill(child, SIGKILL);
        // Waits until the child is really gone, so the file can't change while it is read, and no
        // zombie remains.
        waitpid(child, nullptr, 0);
        const std::string now = vekx_test::ReadAll(BookmarkFile());
        CBookMarkList loaded;
        loaded.LoadIni();
        // The old state must match byte for byte; the new one is judged by its loaded content.
        const bool isOld = now == oldText;
        const bool isNew = ListText(loaded) == ListText(big);
        EXPECT_TRUE(isOld || isNew) << delayUs << "us: " << now.size() << " bytes";
        // Restore the old file for the next round.
        old.SaveIni();
    }
}
