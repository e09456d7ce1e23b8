// Bookmark commands: adding (comment numbers, position text, thumbnails, the
// add dialog), stepping and choosing, erasing, the submenu, the seek-bar
// marks, the editor, and the per-media bookmark file around an open.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/DibImage.h"
#include "common/MessageDlg.h"
#include "dialogs/BookMarkList.h"
#include "dialogs/DlgBookmarkEdit.h"
#include "lang/ResourceIds.h"
#include "mainwnd/Bookmarks.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/WinMenus.h"
#include "skin/YXConSlider.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace pagestest {
namespace {

using commandstest::HandlerWnd;

// Runs the bookmark commands of a real main window and checks what they leave in the bookmark
// store, the seek calls, the on-screen messages, the menu, the seek bar and the files on disk. The
// window class replaces the store, the thumbnail grab and the name dialog with ones the test
// controls, so no video has to play. The fixture builds such a window with a film "open" and sends
// it commands at a chosen playback position. Settings are global, so they are put back each time a
// window is made; a test changes them only after that.
class BookmarkWnd : public HandlerWnd {
public:
    explicit BookmarkWnd(const std::wstring& folder) : store(folder) {}
    CBookMarkList store;
    CBookMarkList& BookmarkStore() override { return store; }
    std::wstring thumbnail = L"ABCD";
    // Hands over the thumbnail text at once instead of taking a frame from the graph. The call is
    // recorded so that tests can count how often a picture was requested.
    void BeginBookmarkThumbnail(CGraphMain*) override {
        Record(L"BeginBookmarkThumbnail");
        m_bookmarkThumbnail = thumbnail;
    }
    bool confirmAdd = true;
    std::wstring typedComment;
    std::vector<std::pair<std::wstring, std::wstring>> asked; // time text, default comment
    // The comment goes in as the suggested name and comes out as the typed one. The question is
    // noted before the answer is chosen, so declined dialogs count in the list too, and a decline
    // leaves the comment untouched.
    bool AskBookmarkComment(const std::wstring& timeText, std::wstring& comment) override {
        asked.emplace_back(timeText, comment);
        if (!confirmAdd) return false;
        comment = typedComment;
        return true;
    }
    // Gives the positions in seconds in the store's own page order, without sorting, so a test
    // that compares the list also checks the order. A media without a bookmark set gives an empty
    // list.
    std::vector<double> Positions() {
        std::vector<double> out;
        if (CBookMark* set = store.FindMedia(mediaPath))
            for (const auto& page : set->GetPages()) out.push_back(page->position);
        return out;
    }
    std::vector<std::wstring> Comments() {
        std::vector<std::wstring> out;
        if (CBookMark* set = store.FindMedia(mediaPath))
            for (const auto& page : set->GetPages()) out.push_back(page->comment);
        return out;
    }
};

class BookmarkCommandsTest : public commandstest::CommandsFixture {
protected:
    // An earlier window is destroyed before its object is replaced. The calls recorded while the
    // window was being created are dropped, so counts start with the test's own commands.
    BookmarkWnd& Create() {
        if (wnd && wnd->m_hWnd) wnd->DestroyWindow();
        wnd = std::make_unique<BookmarkWnd>(scratch_.Path() + L"/");
        auto& w = static_cast<BookmarkWnd&>(*wnd);
        EXPECT_TRUE(w.CreateMainWindow());
        w.calls.clear();
        w.hasGraph = true;
        w.playbackState = 3;
        // Positions and durations count ten million units to the second, so this is 7200 seconds,
        // a film of two hours.
        w.duration = 7200LL * 10000000;
        w.mediaPath = L"/media/film.mkv";
        // No bookmark has been chosen yet; stepping starts from this id, and a value left by
        // another test would change where it lands.
        g_setting.nLastBookmarkId = -1;
        g_setting.bAutoBookmarkName = 1;
        g_setting.bAddBookmarkThumbnail = 1;
        g_setting.bShowBM2Slider = 1;
        return w;
    }
    void At(BookmarkWnd& w, double seconds, UINT command) {
        // Adding a half before the cast rounds to the nearest unit. Without it a product that
        // falls just below a whole number, as 3723.4567 seconds might, would lose one unit and
        // miss the exact position the tests compare.
        w.position = static_cast<LONGLONG>(seconds * 10000000.0 + 0.5);
        w.SendMessage(WM_COMMAND, command, 0);
    }
    // The window's list holds plain pointers, so each picture is released and deleted here, and
    // the list is emptied so that no dead pointer stays in it. Look at the pictures before calling
    // this.
    static void FreeMenuPictures(BookmarkWnd& w) {
        for (CDibImage* image : w.m_menuBitmaps) {
            image->Destroy();
            delete image;
        }
        w.m_menuBitmaps.clear();
    }
    mainwndtest::ScratchFolder scratch_;
    // Built from the scratch folder above, so it must stay declared after it: members are
    // initialised in the order of declaration.
    std::wstring folder_ = scratch_.Path() + L"/";
};

TEST_F(BookmarkCommandsTest, AddNamesEachBookmarkAndKeepsOnePerPosition) {
    BookmarkWnd& w = Create();
    At(w, 3723.4567, ID_BM_ADD);
    At(w, 10, ID_BM_ADD);
    // A second add at exactly an existing position changes nothing but is still told.
    At(w, 10, ID_BM_ADD);
    EXPECT_EQ(w.Positions(), (std::vector<double>{10, 3723.4567}));
    // The number in a name is the count of bookmarks at the time of adding, while the list is
    // ordered by position. The one at 3723.4567 came first and is number 0, yet it stands second.
    EXPECT_EQ(w.Comments(), (std::vector<std::wstring>{L"Bookmark 1", L"Bookmark 0"}));
    // 3723.4567 seconds are 1 hour, 2 minutes and 3.4567 seconds; the text rounds to milliseconds,
    // hence .457.
    EXPECT_EQ(w.osd, (std::vector<std::wstring>{L"Add Bookmark 01:02:03.457", L"Add Bookmark 00:00:10.000",
                                                 L"Add Bookmark 00:00:10.000"}));
    CBookMark* set = w.store.FindMedia(w.mediaPath);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetPages()[1]->timeText, L"01:02:03.457");
    EXPECT_EQ(set->GetPages()[0]->thumbnail, L"ABCD");
    // The picture is requested on the repeated add as well, so three adds give three requests for
    // only two bookmarks.
    EXPECT_EQ(w.Count(L"BeginBookmarkThumbnail"), 3u);
}

TEST_F(BookmarkCommandsTest, AddFollowsTheThumbnailAndNameSettings) {
    BookmarkWnd& w = Create();
    g_setting.bAddBookmarkThumbnail = 0;
    At(w, 5, ID_BM_ADD);
    EXPECT_EQ(w.Count(L"BeginBookmarkThumbnail"), 0u);
    EXPECT_EQ(w.store.FindMedia(w.mediaPath)->GetPages()[0]->thumbnail, L"");

    // Asking for the name: a declined dialog adds nothing and tells nothing.
    g_setting.bAutoBookmarkName = 0;
    w.osd.clear();
    w.confirmAdd = false;
    At(w, 65.25, ID_BM_ADD);
    ASSERT_EQ(w.asked.size(), 1u);
    // One bookmark exists already, so the suggested name has the number 1; 65.25 seconds read as
    // one minute and 5.250 seconds.
    EXPECT_EQ(w.asked[0], std::make_pair(std::wstring(L"00:01:05.250"), std::wstring(L"Bookmark 1")));
    EXPECT_EQ(w.Positions(), (std::vector<double>{5}));
    EXPECT_TRUE(w.osd.empty());

    w.confirmAdd = true;
    w.typedComment = L"the duel";
    At(w, 65.25, ID_BM_ADD);
    EXPECT_EQ(w.Comments(), (std::vector<std::wstring>{L"Bookmark 0", L"the duel"}));

    // Without an open file nothing happens.
    w.mediaPath.clear();
    w.osd.clear();
    At(w, 70, ID_BM_ADD);
    EXPECT_TRUE(w.osd.empty());
    // Still the declined and the accepted question from before: with no media path the add ends
    // before it asks.
    EXPECT_EQ(w.asked.size(), 2u);
}

TEST_F(BookmarkCommandsTest, StepsAndChoicesSeekExactly) {
    BookmarkWnd& w = Create();
    // The bookmarks go straight into the store, so no command has run yet. The fraction in 20.7
    // tells a seek to the exact position from one to the whole second.
    for (double p : {10.0, 20.7, 30.0}) w.store.AddBookMark(w.mediaPath, L"b", L"", p);
    struct Step {
        // The seek target is in seconds. The last id is 53000 plus the bookmark's index in the
        // list, so 53002 is the third.
        UINT command;
        double seek;
        int lastId;
    };
    struct Row {
        const char* name;
        int startId;
        std::vector<Step> steps;
    };
    // Stepping seeks to whole seconds (20 for the bookmark at 20.7), while choosing an entry by
    // its id seeks to 20.7 itself. From -1 both next and previous land on the first bookmark; only
    // the following previous wraps to the last.
    const Row rows[] = {
        {"next from a fresh start wraps to the first",
         -1,
         {{ID_BM_NEXT, 10, 53000}, {ID_BM_NEXT, 20, 53001}, {ID_BM_NEXT, 30, 53002}, {ID_BM_NEXT, 10, 53000}}},
        {"previous from the first wraps to the last", -1, {{ID_BM_PREV, 10, 53000}, {ID_BM_PREV, 30, 53002}}},
        {"a chosen entry seeks to its exact position, next goes on from it",
         -1,
         {{53001, 20.7, 53001}, {ID_BM_NEXT, 30, 53002}}},
        {"a last id beyond this file's bookmarks starts over", 53007, {{ID_BM_NEXT, 10, 53000}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Set once for each row, not for each step, because every step goes on from the id the one
        // before it left.
        g_setting.nLastBookmarkId = r.startId;
        for (const Step& s : r.steps) {
            w.seeks.clear();
            At(w, 0, s.command);
            ASSERT_EQ(w.seeks.size(), 1u);
            EXPECT_DOUBLE_EQ(w.seeks[0].first, s.seek);
            EXPECT_EQ(w.seeks[0].second, 0);
            EXPECT_EQ(g_setting.nLastBookmarkId, s.lastId);
        }
    }
    // An entry past the list, and a file without bookmarks, seek nowhere.
    w.seeks.clear();
    // Three bookmarks take the ids 53000 to 53002, so this is the first id without an entry.
    At(w, 0, 53003);
    w.mediaPath = L"/media/other.mkv";
    At(w, 0, ID_BM_NEXT);
    At(w, 0, ID_BM_PREV);
    EXPECT_TRUE(w.seeks.empty());
    EXPECT_EQ(w.GetBookmarkSeconds(53000), 0);
    w.mediaPath = L"/media/film.mkv";
    // The fraction is cut off, not rounded: 20.7 gives 20. Ids below the range and media without
    // bookmarks give 0.
    EXPECT_EQ(w.GetBookmarkSeconds(53001), 20);
    EXPECT_EQ(w.GetBookmarkSeconds(52999), 0);
}

TEST_F(BookmarkCommandsTest, EraseAsksFirstAndMarksFollow) {
    BookmarkWnd& w = Create();
    auto* bar = w.SkinControlAs<YXConSlider>(200);
    ASSERT_NE(bar, nullptr) << "the default skin has a seek bar";
    At(w, 12.9, ID_BM_ADD);
    At(w, 40, ID_BM_ADD);
    // The seek bar's marks are whole seconds with the fraction cut off, so 12.9 becomes 12.
    EXPECT_EQ(bar->tags, (std::vector<int>{12, 40}));

    // The answer has to be queued before the command is sent, because the question is asked and
    // answered while the command runs.
    QueueMessageDlgAnswer(IDNO);
    At(w, 0, ID_BM_DEL);
    ASSERT_EQ(MessageDlgsShown().size(), 1u);
    EXPECT_EQ(MessageDlgsShown()[0].text, L"Erase all bookmarks for this file?");
    EXPECT_EQ(MessageDlgsShown()[0].buttonSet, 4);
    EXPECT_EQ(w.Positions().size(), 2u);
    EXPECT_EQ(bar->tags, (std::vector<int>{12, 40}));

    QueueMessageDlgAnswer(IDYES);
    At(w, 0, ID_BM_DEL);
    EXPECT_TRUE(w.Positions().empty());
    EXPECT_TRUE(bar->tags.empty());

    // Marks switched off: none after any change.
    g_setting.bShowBM2Slider = 0;
    At(w, 50, ID_BM_ADD);
    EXPECT_TRUE(bar->tags.empty());
    g_setting.bShowBM2Slider = 1;
    // The bookmark at 50 was stored although no mark was drawn, so a refresh alone brings its mark
    // back.
    w.RefreshBookmarks();
    EXPECT_EQ(bar->tags, (std::vector<int>{50}));
}

// A bookmark added or erased is on disk at once, not only at the close or the
// exit: a player killed afterwards keeps it.
TEST_F(BookmarkCommandsTest, AddAndEraseAreSavedAtOnce) {
    BookmarkWnd& w = Create();
    // Reads the folder with a new list each time, so the result comes from the files and not from
    // the window's store in memory.
    auto onDisk = [&] {
        CBookMarkList fresh(folder_);
        fresh.Load();
        std::vector<double> out;
        if (CBookMark* set = fresh.FindMedia(w.mediaPath))
            for (const auto& page : set->GetPages())
                out.push_back(page->position);
        return out;
    };
    At(w, 12.5, ID_BM_ADD);
    EXPECT_EQ(onDisk(), (std::vector<double>{12.5}));
    EXPECT_FALSE(w.store.IsModified());
    At(w, 30, ID_BM_ADD);
    EXPECT_EQ(onDisk(), (std::vector<double>{12.5, 30}));
    QueueMessageDlgAnswer(IDYES);
    At(w, 0, ID_BM_DEL);
    EXPECT_TRUE(onDisk().empty());
}

// A picture of noise, which compresses badly, in a size of the test's choosing.
void FillNoise(CDibImage& image, int width, int height, unsigned seed) {
    ASSERT_TRUE(image.Create24(width, height));
    // A fixed seed makes the noise repeatable from run to run.
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.SetPixel(x, y, RGB(random() & 255, random() & 255, random() & 255));
}

TEST(BookmarkThumbnailTest, FramesBecomeCentredSmallPictures) {
    struct Row {
        const char* name;
        int width, height;
        bool noise;
        POINT inside, bar; // a picture pixel, and one of the black bars (-1: none)
    };
    // The target is 80 by 60 with the shape kept. 1000 by 100 shrinks to 80 by 8, about rows 26 to
    // 33, so row 30 is picture and row 3 is bar. 90 by 600 shrinks to 9 by 60 around column 40, so
    // column 3 is bar.
    const Row rows[] = {
        {"4:3 fills the picture", 320, 240, false, {40, 30}, {-1, -1}},
        {"wide gets bars above and below", 1000, 100, false, {40, 30}, {40, 3}},
        {"tall gets bars left and right", 90, 600, false, {40, 30}, {3, 30}},
        {"noise decodes whole", 80, 60, true, {-1, -1}, {-1, -1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CDibImage frame;
        if (r.noise) {
            FillNoise(frame, r.width, r.height, 7);
        } else {
            ASSERT_TRUE(frame.Create24(r.width, r.height));
            // Nearly white, so the loose limits of 200 and 40 below still tell picture from bar
            // after the losses of JPEG.
            frame.Fill24(RGB(250, 250, 250));
        }
        const std::wstring text = mainwnd::bookmarks::ThumbnailTextOf(frame);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos);
        std::vector<BYTE> bytes = mainwnd::bookmarks::HexToBytes(text);
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_FALSE(bytes[bytes.size() - 2] == 0xFF && bytes.back() == 0xD9) << "the marker is left out";
        // The stored text lacks the two bytes that end a JPEG, so whoever decodes it has to put
        // them back first.
        bytes.push_back(0xFF);
        bytes.push_back(0xD9);
        CDibImage decoded;
        ASSERT_TRUE(decoded.LoadJpeg(bytes.data(), static_cast<DWORD>(bytes.size())));
        EXPECT_EQ(decoded.width, 80u);
        EXPECT_EQ(decoded.height, 60u);
        if (r.inside.x >= 0) { EXPECT_GT(GetRValue(decoded.GetPixel(r.inside.x, r.inside.y)), 200); }
        if (r.bar.x >= 0) { EXPECT_LT(GetRValue(decoded.GetPixel(r.bar.x, r.bar.y)), 40); }
    }
    // One character that is no hex digit makes the whole text give nothing, not just the bytes
    // before it.
    EXPECT_TRUE(mainwnd::bookmarks::HexToBytes(L"0G").empty());
    const BYTE raw[] = {0x00, 0xAB, 0xFF};
    EXPECT_EQ(mainwnd::bookmarks::HexText(raw, 3), L"00ABFF");
}

TEST_F(BookmarkCommandsTest, SubmenuListsEntriesWithPictures) {
    BookmarkWnd& w = Create();
    CDibImage frame;
    ASSERT_TRUE(frame.Create24(160, 120));
    frame.Fill24(RGB(0, 200, 0));
    w.store.AddBookMark(w.mediaPath, L"start", mainwnd::bookmarks::ThumbnailTextOf(frame), 10);
    w.store.AddBookMark(w.mediaPath, L"no picture", L"", 3723.4567);
    for (int showThumbnails : {1, 0}) {
        SCOPED_TRACE(showThumbnails);
        g_setting.bShowBookmarkThumbnail = showThumbnails;
        CMenu menu;
        ASSERT_TRUE(menu.CreatePopupMenu());
        for (UINT id : {ID_BM_ADD, ID_BM_EDIT, ID_BM_PREV, ID_BM_NEXT, ID_BM_DEL}) menu.AppendMenu(MF_STRING, id, L"x");
        menu.AppendMenu(MF_SEPARATOR);
        menu.AppendMenu(MF_STRING, ID_BM_SHOWTHUMBNAIL, L"x");
        // Empties the list of the round before, so the picture count below belongs to this menu
        // alone.
        FreeMenuPictures(w);
        w.BuildBookmarkMenu(&menu);
        // Five commands, a separator and the switch make seven. Two bookmarks go in at 6 and 7 and
        // a second separator at 8, which moves the switch to 9.
        ASSERT_EQ(GetMenuItemCount(menu.m_hMenu), 10);
        EXPECT_EQ(GetMenuItemID(menu.m_hMenu, 6), 53000u);
        EXPECT_EQ(GetMenuItemID(menu.m_hMenu, 7), 53001u);
        EXPECT_EQ(GetMenuItemID(menu.m_hMenu, 9), static_cast<UINT>(ID_BM_SHOWTHUMBNAIL));
        wchar_t text[64] = {};
        GetMenuStringW(menu.m_hMenu, 53001, text, 64, MF_BYCOMMAND);
        EXPECT_STREQ(text, L"01:02:03.457 no picture");
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_BITMAP | MIIM_FTYPE;
        ASSERT_TRUE(GetMenuItemInfoW(menu.m_hMenu, 8, TRUE, &item));
        EXPECT_TRUE(item.fType & MFT_SEPARATOR);
        ASSERT_TRUE(GetMenuItemInfoW(menu.m_hMenu, 53000, FALSE, &item));
        EXPECT_EQ(item.hbmpItem != nullptr, showThumbnails == 1);
        // Only the first bookmark has a thumbnail, so two entries make one picture, and none when
        // the setting is off.
        EXPECT_EQ(w.m_menuBitmaps.size(), showThumbnails ? 1u : 0u);
        if (showThumbnails) {
            EXPECT_EQ(w.m_menuBitmaps[0]->width, 64u);
            EXPECT_GT(GetGValue(w.m_menuBitmaps[0]->GetPixel(32, 24)), 150);
        }
        FreeMenuPictures(w);
    }
    // The key shows the playback submenu at the window's centre; the switch flips.
    At(w, 0, ID_SELECT_BOOKMARK);
    EXPECT_TRUE(w.Has(L"ShowContextMenu -1 -1 8 0 0"));
    g_setting.bShowBookmarkThumbnail = 1;
    At(w, 0, ID_BM_SHOWTHUMBNAIL);
    EXPECT_EQ(g_setting.bShowBookmarkThumbnail, 0);
}

TEST_F(BookmarkCommandsTest, EditorOpensOnceFollowsChangesAndCloses) {
    BookmarkWnd& w = Create();
    At(w, 15, ID_BM_ADD);
    At(w, 0, ID_BM_EDIT);
    CDlgBookmarkEdit* editor = w.m_pBmEditDlg;
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(::IsWindowVisible(editor->m_hWnd));
    At(w, 0, ID_BM_EDIT);
    EXPECT_EQ(w.m_pBmEditDlg, editor);
    // Media are the roots of the tree and bookmarks their children, so only the second level is
    // counted.
    auto items = [&] {
        int count = 0;
        for (HTREEITEM media = editor->m_tree.GetRootItem(); media; media = editor->m_tree.GetNextSiblingItem(media))
            for (HTREEITEM page = editor->m_tree.GetChildItem(media); page;
                 page = editor->m_tree.GetNextSiblingItem(page))
                ++count;
        return count;
    };
    EXPECT_EQ(items(), 1);
    // The editor stays open through the add and the erase, and its tree has to follow without
    // being opened again.
    At(w, 25, ID_BM_ADD);
    EXPECT_EQ(items(), 2);
    QueueMessageDlgAnswer(IDYES);
    At(w, 0, ID_BM_DEL);
    EXPECT_EQ(items(), 0);
    w.SendMessage(WM_BMEDIT_CLOSE, 0, 0);
    EXPECT_EQ(w.m_pBmEditDlg, nullptr);
}

TEST_F(BookmarkCommandsTest, MediaBookmarkFileIsUsedWhileTheMediaIsOpen) {
    BookmarkWnd& w = Create();
    // The user's own list, written.
    w.store.AddBookMark(L"/media/mine.mkv", L"mine", L"", 1);
    // Saved first, so the user's list is on disk before the media's own file takes its place in
    // the store.
    w.store.Save();
    // A media with a bookmark file beside it.
    mainwndtest::ScratchFolder media;
    const std::wstring film = media.File(L"film.mkv");
    {
        // A list with a folder of its own prepares the file, so the window's store and its folder
        // stay untouched.
        CBookMarkList other(folder_ + L"other/");
        other.AddBookMark(film, L"from the file", L"", 42);
        // The bookmark file has the film's name with another ending and lies beside it; the load
        // below is given only the film's path and finds it from that.
        ASSERT_TRUE(other.ExportBookmarkFile(film, media.Path() + L"/film.vbm"));
    }
    w.mediaPath = film;
    w.LoadMediaBookmarkFile(film);
    EXPECT_TRUE(w.store.IsPerFileMode());
    EXPECT_EQ(w.Comments(), (std::vector<std::wstring>{L"from the file"}));
    At(w, 50, ID_BM_ADD);
    // Writes the film's bookmarks back to its own file and puts the user's list back in the store,
    // so the checks that follow look at both places.
    w.SaveBookmarksAfterClose();
    EXPECT_FALSE(w.store.IsPerFileMode());
    EXPECT_EQ(w.store.FindMedia(film), nullptr) << "the file's bookmarks stay out of the user's list";
    ASSERT_NE(w.store.FindMedia(L"/media/mine.mkv"), nullptr);
    // The file got the new bookmark.
    CBookMarkList reread(folder_ + L"reread/");
    reread.LoadBookmarkFile(film, media.Path() + L"/film.vbm");
    ASSERT_NE(reread.FindMedia(film), nullptr);
    // The bookmark at 42 that was in the file and the one added at 50.
    EXPECT_EQ(reread.FindMedia(film)->GetCount(), 2u);
    // A media without one keeps the user's list.
    w.LoadMediaBookmarkFile(media.Path() + L"/none.mkv");
    EXPECT_FALSE(w.store.IsPerFileMode());
}

} // namespace
} // namespace pagestest
