// The playlist model: adding (duplicates, trimming, shortcuts, playlist
// expansion), removing, replacing, the current entry, the list box it keeps in
// step, and sorting under the user's collation.

#include "online/PlayListMain.h"

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "skin/YXConListBox.h"
#include "tests/common/FixtureTools.h"
#include "tests/online/OnlineTestSupport.h"
#include "platform/user/WinUser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using onlinetest::W;

// Only the title and path are filled in; every other field keeps its default, so a test that needs
// a subtitle, a start time or probing sets it on the returned request.
PlaylistAddRequest PlainAdd(const std::wstring& title, const std::wstring& path) {
    PlaylistAddRequest request;
    request.strTitle = title;
    request.strPath = path;
    return request;
}

using onlinetest::Paths;
using onlinetest::Titles;

// Reads the first column of each row for comparison with the list's titles. A row without columns
// gives an empty string instead of being skipped, so a blank row still shows up as a difference in
// the result.
std::vector<std::wstring> Rows(const YXConListBox& box) {
    std::vector<std::wstring> rows;
    for (const auto& item : box.items) rows.push_back(item.columns.empty() ? L"" : item.columns[0].text);
    return rows;
}

// Each test gets a fresh list and box, but the seams and g_setting are globals shared with other
// tests, so SetUp puts both into a known state first. Tests reach into public members such as
// m_arrItems and m_nUnplayed to check bookkeeping that return values don't show.
class PlaylistModel : public ::testing::Test {
protected:
    void SetUp() override {
        vek::app::ResetSeams();
        // Sort reads this setting to choose between title and path. The sorting test switches it
        // to 1, so each test starts again from titles.
        g_setting.bSortWithFolder = 0;
        g_setting.dCurPlayRate = 1.0;
    }
    void TearDown() override { vek::app::ResetSeams(); }

    // Adds entries titled and named by the letters given.
    void AddNamed(std::initializer_list<const wchar_t*> names) {
        // The name "a" becomes title "a" with path "/m/a". A failed ASSERT_EQ only leaves this
        // helper; the calling test goes on with the entries added so far.
        for (const wchar_t* name : names) ASSERT_EQ(list.AddPlaylistFile(PlainAdd(name, std::wstring(L"/m/") + name)), 1);
    }

    fixture::ScratchDir dir;
    // Made before the list and gone after it, as the skin's list box outlives
    // the playlist that fills it.
    YXCustomListBox box{nullptr};
    CPlayListMain list;
};

// The path alone identifies an entry: a second add is refused even under a new title, while a path
// differing only in case is a separate entry.
TEST_F(PlaylistModel, APathIsListedOnceWithItsExactCase) {
    EXPECT_EQ(list.AddPlaylistFile(PlainAdd(L"one", L"/films/One.avi")), 1);
    EXPECT_EQ(list.AddPlaylistFile(PlainAdd(L"again", L"/films/One.avi")), 0);
    EXPECT_EQ(list.AddPlaylistFile(PlainAdd(L"other case", L"/films/one.avi")), 1);
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{L"/films/One.avi", L"/films/one.avi"}));
    // The refused add must leave the counter alone: three calls were made, two were accepted, so
    // two are unplayed.
    EXPECT_EQ(list.m_nUnplayed, 2);
    // Removing the entry makes its path free again.
    list.RemoveAt(0);
    // The removed path must vanish from the lookup as well as from the entries, or the add that
    // follows would be refused as a duplicate.
    EXPECT_EQ(list.FindByPath(L"/films/One.avi"), -1);
    EXPECT_EQ(list.AddPlaylistFile(PlainAdd(L"back", L"/films/One.avi")), 1);
}

TEST_F(PlaylistModel, AnEntryTakesTheRequestTrimmedAndCut) {
    // The title is longer than the limit, and the path has spaces, a tab and a line end around it,
    // so one add exercises both the cutting and the trimming.
    PlaylistAddRequest request = PlainAdd(std::wstring(3000, L't'), L"  \t/films/a.avi \r\n");
    request.strSubtitle = L" /films/a.smi ";
    request.nStart = 30;
    request.nDuration = 90;
    request.nItemKind = 1;
    request.nValueA = 7;
    request.nLinkKind = 1;
    ASSERT_EQ(list.AddPlaylistFile(request), 1);
    const CMediaInfo& entry = *list.m_arrItems[0];
    // 3000 characters went in and 2079 are kept; the path is subject to the same limit further
    // down.
    EXPECT_EQ(entry.m_strTitle.size(), 2079u);
    EXPECT_EQ(entry.m_strPath, L"/films/a.avi");
    EXPECT_EQ(entry.m_strSubtitle, L"/films/a.smi");
    EXPECT_EQ(entry.m_nStart, 30);
    EXPECT_EQ(entry.m_nDuration, 90);
    EXPECT_EQ(entry.m_nItemKind, 1);
    EXPECT_EQ(entry.m_nValueA, 7);
    EXPECT_EQ(entry.m_nLinkKind, 1);
    // The request says nothing about having been played; a new entry starts as unplayed.
    EXPECT_EQ(entry.m_bPlayed, 0);
    // A path longer than the limit is cut before it is compared.
    const std::wstring longPath = L"/" + std::wstring(2100, L'p');
    ASSERT_EQ(list.AddPlaylistFile(PlainAdd(L"long", longPath)), 1);
    // Both paths share their first 2079 characters and differ only after them. Once cut they are
    // equal, so this add is a duplicate and returns 0. Comparing the uncut texts would have let it
    // in.
    EXPECT_EQ(list.AddPlaylistFile(PlainAdd(L"long again", longPath.substr(0, 2079) + L"different tail")), 0);
}

TEST_F(PlaylistModel, AShortcutAddsItsTargetTitledByItsFileName) {
    // Stands in for the shell's shortcut lookup, so no real .lnk file is needed. It resolves this
    // one path and returns false for others, which means a list entry with the target path can
    // only have come through here.
    vek::app::Seams().resolveShellShortcut = [](const std::wstring& path, std::wstring& target) {
        if (path != L"/desk/Film.lnk") return false;
        target = L"/films/Real Film.mkv";
        return true;
    };
    ASSERT_EQ(list.AddPlaylistFile(PlainAdd(L"Film", L"/desk/Film.lnk")), 1);
    EXPECT_EQ(list.m_arrItems[0]->m_strPath, L"/films/Real Film.mkv");
    // The requested title "Film" is dropped in favour of the target's file name, extension
    // included.
    EXPECT_EQ(list.m_arrItems[0]->m_strTitle, L"Real Film.mkv");
}

// With bProbe set, a playlist file is opened and its lines become entries; without it, the file
// itself is listed like any other path.
TEST_F(PlaylistModel, ProbingAddsThePlaylistsEntriesInsteadOfTheFile) {
    const std::string m3u = dir / "list.m3u";
    fixture::WriteText(m3u, "first.avi\n/films/second.avi\n");
    PlaylistAddRequest request = PlainAdd(L"list", W(m3u));
    request.strSubtitle = L"/subs/all.smi";
    request.bProbe = 1;
    // The result is 1 although two entries are added, so it reports success and not a count.
    EXPECT_EQ(list.AddPlaylistFile(request), 1);
    // "first.avi" is relative and gets the folder of the m3u file put before it;
    // "/films/second.avi" is absolute and stays as written.
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{W(dir / "first.avi"), L"/films/second.avi"}));
    // The subtitle given for the playlist is handed on to the entries read from it.
    EXPECT_EQ(list.m_arrItems[1]->m_strSubtitle, L"/subs/all.smi");

    // A second, empty list, so that the entries from the probing add can't influence the result.
    CPlayListMain plain;
    EXPECT_EQ(plain.AddPlaylistFile(PlainAdd(L"list", W(m3u))), 1);
    EXPECT_EQ(Paths(plain), (std::vector<std::wstring>{W(m3u)}));
}

// Follows m_nCurrent and m_nUnplayed through three removals, starting from four entries with "c"
// current at index 2.
TEST_F(PlaylistModel, RemovingKeepsTheCurrentEntryWherePossible) {
    AddNamed({L"a", L"b", L"c", L"d"});
    list.m_arrItems[0]->m_bPlayed = 1;
    // The test sets the flag by hand, so it must lower the counter too: four entries with one
    // played leave three unplayed. RemoveAt relies on the two agreeing.
    list.m_nUnplayed = 3;
    ASSERT_EQ(list.SelectByPath(L"/m/c"), 1);

    list.RemoveAt(0); // before the current entry, and played
    // The removed entry was already played, so the counter stays at 3. The index has to drop from
    // 2 to 1 for "c" to remain current.
    EXPECT_EQ(list.m_nUnplayed, 3);
    ASSERT_NE(list.GetCurrentItem(), nullptr);
    EXPECT_EQ(list.GetCurrentItem()->m_strPath, L"/m/c");

    list.RemoveAt(list.m_nCurrent); // the current entry: the next one takes its place
    // "c" was unplayed, so the counter falls to 2. The index stays at 1, where "d" now sits.
    EXPECT_EQ(list.m_nUnplayed, 2);
    EXPECT_EQ(list.GetCurrentItem()->m_strPath, L"/m/d");

    list.RemoveAt(list.m_nCurrent); // the last one: the next read clamps to the new last
    std::wstring path;
    // Only "b" is left, so index 1 lies past the end until this read corrects it to 0.
    ASSERT_EQ(list.GetCurrentPath(path), 1);
    EXPECT_EQ(path, L"/m/b");
    EXPECT_EQ(list.m_nCurrent, 0);

    // With one entry left, 1 is the first index out of range. Bad indexes throw instead of being
    // ignored, below zero as well as past the end.
    EXPECT_THROW(list.RemoveAt(1), std::invalid_argument);
    EXPECT_THROW(list.RemoveAt(-1), std::invalid_argument);
    EXPECT_THROW(list.GetPathAt(5), std::invalid_argument);
}

// Clearing has effects beyond the entries: the rate returns to 1.0, the current index to -1, the
// unplayed count to 0 and m_bShuffleOnce to 1. The first call runs on an empty list, so an early
// return for that case would leave the rate at 1.5.
TEST_F(PlaylistModel, RemoveAllResetsThePlaybackRateEvenWhenEmpty) {
    g_setting.dCurPlayRate = 1.5;
    list.m_bShuffleOnce = 0;
    list.RemoveAll();
    EXPECT_EQ(g_setting.dCurPlayRate, 1.0);
    AddNamed({L"a", L"b"});
    list.SelectFirst();
    g_setting.dCurPlayRate = 2.0;
    // Set to 0 first, so that the 1 checked below must come from RemoveAll.
    list.m_bShuffleOnce = 0;
    list.RemoveAll();
    EXPECT_EQ(g_setting.dCurPlayRate, 1.0);
    EXPECT_EQ(list.m_nCurrent, -1);
    EXPECT_EQ(list.m_nUnplayed, 0);
    EXPECT_EQ(list.m_bShuffleOnce, 1);
    EXPECT_EQ(list.GetCurrentItem(), nullptr);
    // The same path was listed before the clearing; accepting it again shows that the duplicate
    // check was emptied too.
    EXPECT_EQ(list.AddPlaylistFile(PlainAdd(L"a", L"/m/a")), 1);
}

// The return value decides who owns the pointer: on 1 the list has taken it, on 0 it stays with
// the caller.
TEST_F(PlaylistModel, ReplaceItemTakesTheEntryWithTheSamePath) {
    list.SetListControl(&box);
    AddNamed({L"a", L"b"});
    auto replacement = std::make_unique<CMediaInfo>();
    replacement->m_strPath = L"/m/b";
    replacement->m_strTitle = L"B from a descriptor";
    EXPECT_EQ(list.ReplaceItem(replacement.get()), 1);
    // The list owns the object after a return of 1, so the unique_ptr has to let go of it;
    // otherwise both would delete it.
    CMediaInfo* taken = replacement.release();
    EXPECT_EQ(list.m_arrItems[1].get(), taken);
    // The row text changes without a call to RefreshListControl.
    EXPECT_EQ(Rows(box), (std::vector<std::wstring>{L"a", L"B from a descriptor"}));
    EXPECT_EQ(list.m_nUnplayed, 2);

    // This object lives on the stack, so a list that kept it after returning 0 would later delete
    // memory that it can't own.
    CMediaInfo stranger;
    stranger.m_strPath = L"/m/none";
    EXPECT_EQ(list.ReplaceItem(&stranger), 0); // the caller keeps it
    EXPECT_EQ(list.GetCount(), 2);
}

// Walks through the ways to choose an entry: the first, by path and by pointer. On an empty list
// there is nothing to select, so the result is null and the query returns 0.
TEST_F(PlaylistModel, SelectionMakesAnEntryCurrentAndHighlightsItsRow) {
    list.SetListControl(&box);
    std::wstring title, path, subtitle;
    EXPECT_EQ(list.SelectFirst(), nullptr);
    EXPECT_EQ(list.GetCurrentInfo(title, path, subtitle), 0);

    PlaylistAddRequest withSubtitle = PlainAdd(L"a", L"/m/a");
    withSubtitle.strSubtitle = L"/m/a.smi";
    list.AddPlaylistFile(withSubtitle);
    AddNamed({L"b", L"c"});
    EXPECT_EQ(list.SelectFirst(), list.m_arrItems[0].get());
    EXPECT_EQ(box.playingRow, 0);
    ASSERT_EQ(list.GetCurrentPathAndText(path, subtitle), 1);
    EXPECT_EQ(path, L"/m/a");
    EXPECT_EQ(subtitle, L"/m/a.smi");

    EXPECT_EQ(list.SelectByPath(L"/m/c"), 1);
    EXPECT_EQ(box.playingRow, 2);
    // Paths are matched with exact case here as well, so "/m/C" doesn't find "/m/c".
    EXPECT_EQ(list.SelectByPath(L"/m/C"), 0);
    EXPECT_EQ(list.SelectItem(list.m_arrItems[1].get()), 1);
    EXPECT_EQ(list.m_nCurrent, 1);
    CMediaInfo copy(*list.m_arrItems[2]);
    EXPECT_EQ(list.SelectItem(&copy), 0); // by identity, not by content
    // The refused selection just before must not disturb the current entry, which is still "b" at
    // index 1.
    ASSERT_EQ(list.GetCurrentInfo(title, path, subtitle), 1);
    EXPECT_EQ(title, L"b");
}

TEST_F(PlaylistModel, TheListBoxFollowsTheEntriesAndMovesThemWhenDragged) {
    list.SetListControl(&box);
    // The link runs both ways: the list fills the box, and the box keeps a pointer back for
    // passing on drags.
    EXPECT_NE(box.playlist, nullptr);
    AddNamed({L"a", L"b", L"c"});
    EXPECT_EQ(Rows(box), Titles(list));
    list.SelectByPath(L"/m/a");

    box.SwapItems(0, 2); // a row dragged in the list
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{L"/m/c", L"/m/b", L"/m/a"}));
    // "a" was current at index 0 and moved to 2; the index follows the entry and doesn't stay with
    // the position.
    EXPECT_EQ(list.m_nCurrent, 2);
    EXPECT_EQ(Rows(box), Titles(list));

    list.RemoveAt(1); // the caller refreshes
    list.RefreshListControl();
    EXPECT_EQ(Rows(box), (std::vector<std::wstring>{L"c", L"a"}));
    // Removing "b" moves "a" from row 2 to row 1, and the refresh moves the highlight along with
    // it.
    EXPECT_EQ(box.playingRow, 1);

    list.RemoveAll();
    // Unlike RemoveAt, RemoveAll empties the box without a separate refresh.
    EXPECT_TRUE(box.items.empty());
    list.SetListControl(nullptr);
    EXPECT_EQ(box.playlist, nullptr);
}

// The list box's host window, which a refill asks to repaint the list at once.
std::vector<std::pair<UINT, WPARAM>>* g_hostMessages = nullptr;

// Records the repaint request while a test has set g_hostMessages and ignores it otherwise. Each
// message still goes on to DefWindowProcW, so the window can be created and destroyed normally.
LRESULT CALLBACK ListHostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (g_hostMessages && msg == WM_YXSKINCONTROL_INVALIDCONTROL) g_hostMessages->emplace_back(msg, wParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(PlaylistModel, ARefillRepaintsTheListAtOnce) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ListHostProc;
    wc.lpszClassName = L"PlaylistTestHost";
    RegisterClassW(&wc);
    // HWND_MESSAGE makes a message-only window: it can receive messages but is never shown.
    HWND host = CreateWindowExW(0, L"PlaylistTestHost", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    std::vector<std::pair<UINT, WPARAM>> messages;
    g_hostMessages = &messages;
    box.host = host;
    list.SetListControl(&box);
    AddNamed({L"a"});
    list.RefreshListControl();
    // The vector is a local of this test, so the global pointer to it is cleared before it goes
    // out of scope.
    g_hostMessages = nullptr;
    DestroyWindow(host);
    // The test runs no message loop, so a posted message would never reach ListHostProc. An entry
    // here means the host was called directly during the refill.
    ASSERT_FALSE(messages.empty());
    // wParam carries the address of the control to repaint, which lets a host tell its controls
    // apart.
    EXPECT_EQ(messages.back().second, reinterpret_cast<WPARAM>(&box));
    list.SetListControl(nullptr);
}

// ---- sorting ----

struct ComparatorCase {
    PlaylistComparator comparator;
    const char* name;
    const wchar_t* first;
    const wchar_t* second;
    // The expected sign of comparator(first, second): -1 when first sorts earlier, 0 when they are
    // equal, 1 when it sorts later.
    int sign;
};

class PlaylistComparators : public ::testing::TestWithParam<ComparatorCase> {};

TEST_P(PlaylistComparators, OrderTwoEntries) {
    const ComparatorCase& c = GetParam();
    CMediaInfo a, b;
    // Title and path get the same text, so comparators of either kind can share one table.
    a.m_strTitle = a.m_strPath = c.first;
    b.m_strTitle = b.m_strPath = c.second;
    const int result = c.comparator(&a, &b);
    // Only the sign is part of the contract. A result of 5 gives 1 - 0 = 1, and a result of -3
    // gives 0 - 1 = -1.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.name << " " << onlinetest::U8(c.first) << " | "
                                                   << onlinetest::U8(c.second);
}

// Some rows need working out. "vare.alpha" is compared as "alpha" and so comes before "beta";
// "alvare.pha" also shrinks to "alpha", so the word is removed in mid-text too. "song.mp3" and
// "song.avi" have identical stems, so the full names decide and mp3 comes later. "Song" and "song"
// are equal only without case, which doesn't trigger that fallback, so the result is 0.
INSTANTIATE_TEST_SUITE_P(
    Table, PlaylistComparators,
    ::testing::Values(
        // Without regard to case, under the user's collation (accents after the base letter).
        ComparatorCase{CompareByTitle, "title", L"apple.avi", L"Banana.avi", -1},
        ComparatorCase{CompareByTitle, "title", L"APPLE.avi", L"apple.avi", 0},
        ComparatorCase{CompareByTitle, "title", L"\u00e9clair.avi", L"ezra.avi", -1},
        ComparatorCase{CompareByTitleDescending, "title descending", L"apple.avi", L"Banana.avi", 1},
        ComparatorCase{CompareByPath, "path", L"/b/a.avi", L"/a/z.avi", 1},
        ComparatorCase{CompareByPathDescending, "path descending", L"/b/a.avi", L"/a/z.avi", -1},
        // "vare." counts as absent.
        ComparatorCase{CompareByTitle, "title", L"vare.alpha", L"beta", -1},
        ComparatorCase{CompareByTitle, "title", L"alvare.pha", L"alpha", 0},
        // Full keys: the extension decides between equal names.
        ComparatorCase{CompareByTitle, "title", L"song.mp3", L"song.avi", 1},
        // Stems: the extension is left out, unless the stems are exactly equal.
        ComparatorCase{CompareByTitleStem, "title stem", L"song.mp3", L"song.avi", 1},
        ComparatorCase{CompareByTitleStem, "title stem", L"Song.mp3", L"song.avi", 0},
        ComparatorCase{CompareByTitleStem, "title stem", L"a.zzz", L"b.aaa", -1},
        ComparatorCase{CompareByTitle, "title", L"a.zzz", L"a0.aaa", -1},
        ComparatorCase{CompareByTitleStemDescending, "title stem descending", L"a.zzz", L"b.aaa", 1},
        ComparatorCase{CompareByPathStem, "path stem", L"/x/a.zzz", L"/x/b.aaa", -1},
        ComparatorCase{CompareByPathStemDescending, "path stem descending", L"/x/a.zzz", L"/x/b.aaa", 1}));

struct ChoiceCase {
    bool byPath;
    bool descending;
    int version;
    bool hideExtensions;
    PlaylistComparator expected;
};

// The table shows three groups. Versions 10, 14 and 15 compare full names even where extensions
// are hidden, version 13 compares stems even where they are shown, and version 11 follows the
// hideExtensions argument. The path and direction flags then pick the variant within the group.
TEST(PlaylistSortChoice, FollowsTheSystemAndExplorerSetting) {
    const ChoiceCase cases[] = {
        {false, false, 14, true, CompareByTitle},        {false, true, 14, false, CompareByTitleDescending},
        {true, false, 15, true, CompareByPath},          {true, true, 10, true, CompareByPathDescending},
        {false, false, 13, false, CompareByTitleStem},   {true, true, 13, false, CompareByPathStemDescending},
        {false, false, 11, true, CompareByTitleStem},    {false, false, 11, false, CompareByTitle},
        {true, false, 11, true, CompareByPathStem},      {false, true, 11, true, CompareByTitleStemDescending},
    };
    for (const ChoiceCase& c : cases)
        EXPECT_EQ(ChoosePlaylistComparator(c.byPath, c.descending, c.version, c.hideExtensions), c.expected)
            << c.byPath << c.descending << " " << c.version << " " << c.hideExtensions;
}

// Titles and paths are chosen to sort differently: by title the order is Alpha, bravo, charlie, by
// path it is bravo, Alpha, charlie. A sort by the wrong key therefore can't pass.
TEST_F(PlaylistModel, SortingKeepsTheSameEntryCurrentAndRefillsTheList) {
    list.SetListControl(&box);
    list.AddPlaylistFile(PlainAdd(L"charlie", L"/z/1"));
    list.AddPlaylistFile(PlainAdd(L"Alpha", L"/y/2"));
    list.AddPlaylistFile(PlainAdd(L"bravo", L"/x/3"));
    list.SelectByPath(L"/z/1");

    list.Sort(0);
    EXPECT_EQ(Titles(list), (std::vector<std::wstring>{L"Alpha", L"bravo", L"charlie"}));
    // "charlie" was selected at index 0 and sorts last, so the index has to become 2 for the same
    // entry to stay current.
    EXPECT_EQ(list.m_nCurrent, 2);
    EXPECT_EQ(Rows(box), Titles(list));
    EXPECT_EQ(box.playingRow, 2);

    // The argument is the direction: 0 sorts ascending, 1 descending.
    list.Sort(1);
    EXPECT_EQ(Titles(list), (std::vector<std::wstring>{L"charlie", L"bravo", L"Alpha"}));
    EXPECT_EQ(list.m_nCurrent, 0);

    g_setting.bSortWithFolder = 1; // by path
    list.Sort(0);
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{L"/x/3", L"/y/2", L"/z/1"}));
    EXPECT_EQ(list.GetCurrentItem()->m_strTitle, L"charlie");

    // By name whatever the setting says.
    list.SortByName();
    EXPECT_EQ(Titles(list), (std::vector<std::wstring>{L"Alpha", L"bravo", L"charlie"}));
    EXPECT_EQ(list.GetCurrentItem()->m_strTitle, L"charlie");
    list.SortByPath();
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{L"/x/3", L"/y/2", L"/z/1"}));
    // TearDown resets the seams but not this global, so it is put back here for tests outside this
    // fixture.
    g_setting.bSortWithFolder = 0;
    list.SetListControl(nullptr);
}

TEST_F(PlaylistModel, SortingOneEntryOrAnInconsistentSetEndsSafely) {
    AddNamed({L"only"});
    list.Sort(0);
    EXPECT_EQ(Titles(list), (std::vector<std::wstring>{L"only"}));

    // Names whose stems compare equal without case but differ exactly fall back
    // to their full keys, which makes the order inconsistent across a set; the
    // sort must still keep every entry once.
    CPlayListMain mixed;
    std::vector<std::wstring> names;
    for (int i = 0; i < 300; ++i) {
        // Gives 100 names for each of the three stems. The numbers run from 1000 down to 701 and
        // never repeat, so no name is refused as a duplicate.
        const std::wstring stem = (i % 3 == 0) ? L"A" : (i % 3 == 1 ? L"a" : L"\u00c5");
        names.push_back(stem + L"." + std::to_wstring(1000 - i));
    }
    for (const auto& name : names) mixed.AddPlaylistFile(PlainAdd(name, L"/p/" + name));
    // "a.999" and "a.996" both equal "A.1000", whose stem differs only in case, yet they differ
    // from each other because their own stems match exactly. This breaks the strict weak ordering
    // that std::sort requires, so SortWith has to cope with a comparator that contradicts itself.
    mixed.SortWith(CompareByTitleStem);
    auto sorted = Titles(mixed);
    // Both sides are put into plain character order, so the comparison checks that no name was
    // lost or doubled and says nothing about the order SortWith produced.
    std::sort(sorted.begin(), sorted.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(sorted, names);
}

} // namespace
