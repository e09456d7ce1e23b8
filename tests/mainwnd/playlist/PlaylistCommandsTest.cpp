// The playlist commands on files made in a scratch folder, with the opens
// recorded instead of played: adding files, folders (a symbolic link loop
// ends) and patterns; shuffle and repeat cycles; deleting (also to the trash,
// with the question answered by a script); the menus; saving as ASX; and the
// open requests made from plain and descriptor entries.

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/PathFunctions.h"
#include "common/MessageDlg.h"
#include "lang/ResourceIds.h"
#include "mainwnd/BaseWnd.h"
#include "mainwnd/OpenMediaSrc.h"
#include "mainwnd/OsdTexts.h"
#include "online/KezInfo.h"
#include "online/PlayListMain.h"
#include "platform/core/Trash.h"
#include "platform/text/Format.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"
#include "platform/user/UserLayer.h"
#include "skin/YXConListBox.h"
#include "tests/mainwnd/MainWndTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace playlist_commands_test {

namespace fs = std::filesystem;

// A real main window whose last steps are swapped for records: the playlist commands run the
// window's own code for picking, deleting and sorting, and what they would open, show or close
// lands in the fields below. Tests read those fields and clear them between steps, since the
// vectors keep growing for the life of the window.
class ListWnd : public CBaseWnd {
public:
    // Modal dialogs are not run in tests: each answers Cancel at once.
    INT_PTR RunModalDialog(CDialog&) override { return IDCANCEL; }
    INT_PTR RunModalSheet(CPropertySheet&) override { return IDCANCEL; }
    std::vector<std::wstring> opened; // paths of the requests made from entries
    std::vector<std::wstring> openedTitles;
    std::vector<std::wstring> byPath; // "title|path" of OpenMediaItem
    std::vector<std::wstring> osd;
    std::wstring mediaPath;
    // What the window is told when it asks for the playback state. Nothing here updates it, so
    // opening an entry leaves it as it was; a test that needs a state sets it by hand before the
    // command.
    int playbackState = 0;
    int closeAll = 0;

    // Builds the request with the window's own MakeOpenRequestFromEntry and then notes its path
    // and title instead of loading it. Returns 0 when no request can be made and 1 otherwise, and
    // the play commands hand that result on to the test.
    int OpenPlaylistEntry(CMediaInfo* entry, int index) override {
        // Mini-app entries take the window's own road: they are shown, not opened.
        if (entry && entry->m_nItemKind == 1) return CBaseWnd::OpenPlaylistEntry(entry, index);
        COpenMediaSrc request;
        if (!MakeOpenRequestFromEntry(&request, entry, index)) return 0;
        opened.push_back(request.m_strPath);
        openedTitles.push_back(request.m_strTitle);
        mediaPath = request.m_strPath;
        return 1;
    }
    // Takes the opens that go by path and title rather than by entry, such as a choice in the
    // playlist menu. They are kept apart from the opened list, so a test can tell which of the two
    // roads a command took.
    int OpenMediaItem(const std::wstring& title, const std::wstring& path, int, const std::wstring&) override {
        byPath.push_back(title + L"|" + path);
        mediaPath = path;
        return 1;
    }
    // Follows the last recorded open, so the window believes that file is loaded. A test may also
    // set mediaPath directly, as the menu test does to have an entry checked.
    std::wstring GetCurrentMediaPath() override { return mediaPath; }
    int GraphPlaybackState() override { return playbackState; }
    void OnCloseAll() override { ++closeAll; }
    std::vector<std::wstring> osdTexts; // the messages as shown, arguments in place
    // Keeps the message twice: the bare format in osd, which can be compared with a string table
    // entry even when that entry takes arguments, and the finished text in osdTexts, for tests
    // that care about the name put into it.
    void ShowOsdMessageArgs(int, std::wstring_view format, std::span<const vek::text::FormatArg> args) override {
        osd.emplace_back(format);
        osdTexts.push_back(vek::text::FormatPrintf(std::wstring(format),
                                                   std::vector<vek::text::FormatArg>(args.begin(), args.end())));
    }
    CPlayListMain* List() { return m_pPlayList; }
    YXCustomListBox* Box() { return m_pPlaylistBox; }
};

// Gives each test a new headless window with an empty list, known settings and no scripted answers
// left from the test before. The scratch folder is declared ahead of the window, so the files are
// still there while the window goes.
class PlaylistCommands : public ::testing::Test {
protected:
    void SetUp() override {
        mainwndtest::UseEnglishTexts();
        // The backend is chosen before the window is created, because the window is made on
        // whichever backend is selected at that moment.
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        // The settings are one global object shared by all tests of the program, so a switch
        // flipped by an earlier test would otherwise still be on here. The lines after this set
        // the switches that would change the order, the repeat or the starting content of the
        // list.
        g_setting.Reset(false);
        g_setting.bNoticeNoSoundCard = 0;
        g_setting.bRecentPlayList = 0;
        g_setting.bSkinRandom = 0;
        g_setting.bLogoRandom = 0;
        g_setting.bRepeat = 0;
        g_setting.bShuffle = 0;
        g_setting.bAutoSort = 0;
        ClearMessageDlgScript();
        vek::ui::testing::ClearScript();
        // Dialogs and menus are answered from the queue a test fills. The folder dialog test turns
        // this off to get a real Qt dialog and turns it on again at its end.
        vek::ui::testing::SetScriptedOnly(true);
        wnd = std::make_unique<ListWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
        ASSERT_NE(wnd->List(), nullptr);
        wnd->ClearPlaylist();
    }
    void TearDown() override {
        // Some tests destroy the window or drop the object themselves, so both the object and its
        // handle are checked before destroying.
        if (wnd && wnd->m_hWnd) wnd->DestroyWindow();
        wnd.reset();
        ClearMessageDlgScript();
        vek::ui::testing::ClearScript();
    }
    // The content is just the word "media" and could not be decoded; that is enough because opens
    // are recorded and the list goes by the file's name.
    std::wstring Media(const std::wstring& name) { return scratch.File(name, "media"); }
    // Entries named a.mp3, b.mp3, ... in the list.
    std::vector<std::wstring> AddEntries(int count) {
        std::vector<std::wstring> files;
        // The name is the letter at offset i from 'a', so a count of 3 gives a.mp3, b.mp3 and
        // c.mp3. With automatic sorting off and the list empty before, the returned paths stand at
        // the same indexes as the list's entries, which the tests rely on when they write files[1]
        // for row 1. A count of 0 adds nothing.
        for (int i = 0; i < count; ++i) files.push_back(Media(std::wstring(1, static_cast<wchar_t>(L'a' + i)) + L".mp3"));
        wnd->AddFileToPlaylist(std::list<std::wstring>(files.begin(), files.end()));
        return files;
    }
    // A copy of the list's paths in list order, so one comparison checks the content, the order
    // and the count together.
    std::vector<std::wstring> Paths() {
        std::vector<std::wstring> paths;
        for (int i = 0; i < wnd->GetPlaylistCount(); ++i) paths.push_back(wnd->PlaylistPathAt(i));
        return paths;
    }

    mainwndtest::ScratchFolder scratch;
    std::unique_ptr<ListWnd> wnd;
};

// ---------------------------------------------------------------- adding

TEST_F(PlaylistCommands, FolderCollectionIsBreadthFirstSortedAndSurvivesALinkLoop) {
    const std::wstring root = scratch.Path() + L"/music";
    scratch.File(L"music/B.mp3");
    scratch.File(L"music/a.mkv");
    scratch.File(L"music/notes.txt");
    scratch.File(L"music/sub/c.mp4");
    scratch.File(L"music/sub/deeper/d.wav");
    fs::create_directory_symlink(vek::text::WideToUtf8(root), vek::text::WideToUtf8(root + L"/sub/loop"));
    // The list goes in with an entry already in it: the result must replace what was there, not be
    // appended to it.
    std::list<std::wstring> files{L"left over"};
    ASSERT_EQ(wnd->CollectFolderMediaFiles(root, files, TRUE), 1);
    const std::vector<std::wstring> got(files.begin(), files.end());
    // The two files of the folder itself come first, then sub, then sub/deeper, so depth counts
    // before name. Within a folder case is ignored: by plain character codes "B.mp3" would come
    // before "a.mkv". The text file is left out, and the link back to the root adds nothing a
    // second time.
    EXPECT_EQ(got, (std::vector<std::wstring>{root + L"/a.mkv", root + L"/B.mp3", root + L"/sub/c.mp4",
                                               root + L"/sub/deeper/d.wav"}));
    // Without subfolders only the folder itself.
    ASSERT_EQ(wnd->CollectFolderMediaFiles(root, files, FALSE), 1);
    // These are a.mkv and B.mp3; the four paths of the call before are gone from the list.
    EXPECT_EQ(files.size(), 2u);
    // A folder with no media finds nothing.
    scratch.File(L"empty/readme.txt");
    EXPECT_EQ(wnd->CollectFolderMediaFiles(scratch.Path() + L"/empty", files, TRUE), 0);
    EXPECT_TRUE(files.empty());
}

// Open folder through the folder dialog a person sees (Qt, offscreen): the
// include-subfolders box is in that dialog, and what it says decides whether
// the subfolders' files join the list.
TEST_F(PlaylistCommands, OpenFolderTakesSubfoldersWhenTheDialogsBoxIsTicked) {
    const std::wstring root = scratch.Path() + L"/album";
    scratch.File(L"album/a.mp3");
    scratch.File(L"album/disc2/b.mp3");
    // The fixture's headless window has to go first, because the backend is about to change and
    // the window belongs to the old one. The Qt application object is then made before the Qt
    // backend is selected.
    wnd->DestroyWindow();
    wnd.reset();
    uitest::EnsureApp();
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
    vek::ui::testing::SetScriptedOnly(false);
    wnd = std::make_unique<ListWnd>();
    ASSERT_TRUE(wnd->CreateMainWindow());
    g_setting.bHideRecentFolder = 0;
    g_setting.sRecentFolder = scratch.Path();
    for (const bool tick : {true, false}) {
        SCOPED_TRACE(tick ? "ticked" : "not ticked");
        // The setting starts as the opposite of what is wanted, so the click has to change it. For
        // the ticked case it starts at 0, the box comes up empty, and one click must leave the box
        // ticked and the setting at 1.
        g_setting.bRecursiveFolder = tick ? 0 : 1; // the box starts from the setting; the user changes it
        wnd->ClearPlaylist();
        bool boxSeen = false;
        QPointer<QCheckBox> box;
        int waits = 0;
        // The command sent below does not return while the modal dialog is up, so the dialog is
        // answered from timers that fire inside its event loop. The function asks to be run again
        // after 20 ms until a file dialog is the active modal widget. It captures locals by
        // reference, which holds because the dialog is closed before this pass of the loop ends.
        std::function<void()> answer = [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                QTimer::singleShot(20, answer);
                return;
            }
            if (!box) {
                const auto boxes = dialog->findChildren<QCheckBox*>();
                // Exactly one visible check box is expected. If there is none or more than one,
                // box stays null, the dialog is still accepted below, and the test fails on
                // boxSeen instead of hanging in the dialog.
                if (boxes.size() == 1 && boxes[0]->isVisible()) {
                    boxSeen = true;
                    box = boxes[0];
                    // The click goes 4 pixels from the left edge at half height, on the box's
                    // indicator; the middle of a wide widget could be empty space that does not
                    // take the click.
                    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
                }
            }
            // The click reaches the box through the window's messages: the user sees it change.
            if (box && box->isChecked() != tick && ++waits < 250) {
                // At most 249 tries of 20 ms, about 5 seconds. After that the dialog is accepted
                // with the box as it is, and the check of the setting reports the failure.
                QTimer::singleShot(20, answer);
                return;
            }
            dialog->selectFile(QString::fromStdWString(root));
            // QFileDialog declares accept as protected while QDialog has it public. The call is
            // virtual, so the file dialog's own accept still runs.
            static_cast<QDialog*>(dialog)->accept(); // as the Open button does
        };
        // The first try is queued before the command is sent; after it the code would be stuck in
        // the dialog with nobody to answer.
        QTimer::singleShot(0, answer);
        SendMessageW(wnd->m_hWnd, WM_COMMAND, ID_OPEN_FOLDER, 0);
        EXPECT_TRUE(boxSeen) << "the include-subfolders box is shown in the dialog";
        EXPECT_EQ(g_setting.bRecursiveFolder, tick ? 1 : 0);
        const std::vector<std::wstring> withSub{root + L"/a.mp3", root + L"/disc2/b.mp3"};
        const std::vector<std::wstring> without{root + L"/a.mp3"};
        EXPECT_EQ(Paths(), tick ? withSub : without);
    }
    // The Qt window is destroyed before the backend is switched back, in the same order as at the
    // start of the test. TearDown then finds no window and has nothing left to destroy.
    wnd->DestroyWindow();
    wnd.reset();
    vek::ui::testing::SetScriptedOnly(true);
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
}

TEST_F(PlaylistCommands, PatternsPathsAndDuplicates) {
    scratch.File(L"p/one.mp3");
    scratch.File(L"p/two.mp3");
    scratch.File(L"p/three.mkv");
    scratch.File(L"p/cover.jpg");
    scratch.File(L"p/inner.mp3/x.ogg"); // a folder that matches the pattern: its media join
    struct Case {
        std::wstring pattern;
        std::vector<std::wstring> added; // file names, in any order
    };
    const std::wstring p = scratch.Path() + L"/p/";
    // The third pattern matches cover.jpg, which is no media file, so nothing is added. The last
    // one has a name part of 301 characters, longer than file names usually may be, and must
    // simply match nothing.
    const Case cases[] = {
        {p + L"*.mp3", {L"one.mp3", L"two.mp3", L"x.ogg"}},
        {p + L"t*", {L"two.mp3", L"three.mkv"}},
        {p + L"*.jpg", {}},
        {p + std::wstring(300, L'q') + L"*", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vek::text::WideToUtf8(c.pattern.substr(0, 80)));
        wnd->ClearPlaylist();
        // With FALSE as the fourth argument the path is read as a pattern and expanded; the TRUE
        // used further down takes the same text literally.
        wnd->AddToPlaylist(L"", c.pattern, L"", FALSE, L"", L"", L"", FALSE, 2);
        std::vector<std::wstring> names;
        for (const auto& path : Paths()) names.push_back(fs::path(path).filename().wstring());
        // Both sides are sorted because the order in which a pattern's matches are added is not
        // part of what is checked here.
        std::sort(names.begin(), names.end());
        std::vector<std::wstring> expected = c.added;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
    // A literal path is added as it is, with the title the window derives.
    wnd->ClearPlaylist();
    // No file of that name exists in the folder: a literal path joins the list without being
    // looked up on disk.
    wnd->AddToPlaylist(L"", p + L"*.mp3", L"", TRUE, L"", L"", L"", FALSE, 2);
    EXPECT_EQ(Paths(), std::vector<std::wstring>{p + L"*.mp3"});
    // The same path twice gives one entry; an added URL keeps the URL as its path.
    wnd->ClearPlaylist();
    wnd->AddUrlToPlaylist(p + L"one.mp3", L"");
    wnd->AddUrlToPlaylist(p + L"one.mp3", L"");
    wnd->AddUrlToPlaylist(L"http://127.0.0.1:9/live", L"");
    EXPECT_EQ(Paths(), (std::vector<std::wstring>{p + L"one.mp3", L"http://127.0.0.1:9/live"}));
    // An empty title was passed, so the window made one from the file name.
    EXPECT_EQ(wnd->List()->m_arrItems[0]->m_strTitle, L"one.mp3");
}

TEST_F(PlaylistCommands, ManyFilesFillTheListControlRowForRow) {
    YXCustomListBox* box = wnd->Box();
    if (!box) GTEST_SKIP() << "the skin has no playlist list";
    // None of these 300 files is created, as adding by path does not need them to exist. The names
    // run from f0.mp3 to f299.mp3, so the last row must show f299.mp3.
    std::list<std::wstring> files;
    for (int i = 0; i < 300; ++i) files.push_back(scratch.Path() + L"/f" + std::to_wstring(i) + L".mp3");
    wnd->AddFileToPlaylist(files);
    ASSERT_EQ(wnd->GetPlaylistCount(), 300);
    ASSERT_EQ(box->ItemCount(), 300);
    EXPECT_EQ(box->items[299].columns.at(0).text, L"f299.mp3");
    // Redrawing on change must be on once the add is over, or later single changes would not be
    // seen in the list.
    EXPECT_EQ(box->redrawOnChange, 1);
}

// ---------------------------------------------------------------- choosing what plays

TEST_F(PlaylistCommands, ShuffleVisitsEveryEntryOncePerCycle) {
    const auto files = AddEntries(5);
    g_setting.bShuffle = 1;
    wnd->SendMessage(WM_COMMAND, ID_PL_SHUFFLE, 0); // off
    wnd->SendMessage(WM_COMMAND, ID_PL_SHUFFLE, 0); // on again: a fresh cycle
    ASSERT_EQ(g_setting.bShuffle, 1);
    EXPECT_EQ(wnd->List()->m_nUnplayed, 5);
    // The choice comes from the window's random generator, so fixed seeds make the order
    // repeatable, and three of them try different orders.
    for (int seed : {1, 2, 3}) {
        SCOPED_TRACE(seed);
        wnd->m_playlistRandom.seed(seed);
        wnd->opened.clear();
        g_setting.bRepeat = 0;
        // The played flags and the count of unplayed entries describe the same thing and are reset
        // together; a count that disagrees with the flags would end the cycle early or late.
        for (auto& item : wnd->List()->m_arrItems) item->m_bPlayed = 0;
        wnd->List()->m_nUnplayed = 5;
        ASSERT_EQ(wnd->PlayFirstPlaylistItem(FALSE), 1);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(wnd->PlayNextPlaylistItem(), 1);
        // Five opens giving five different paths means that no entry was played twice in the
        // cycle.
        EXPECT_EQ(std::set<std::wstring>(wnd->opened.begin(), wnd->opened.end()).size(), 5u);
        // The cycle is over: without repeat playback ends.
        EXPECT_EQ(wnd->PlayNextPlaylistItem(), 0);
        // With repeat a new cycle starts with an entry other than the last one.
        g_setting.bRepeat = 1;
        const std::wstring last = wnd->opened.back();
        ASSERT_EQ(wnd->PlayNextPlaylistItem(), 1);
        EXPECT_NE(wnd->opened.back(), last);
        // The new cycle starts with all five entries unplayed, and the one just opened leaves 4.
        EXPECT_EQ(wnd->List()->m_nUnplayed, 4);
    }
    // With the shuffle-once flag cleared the list is walked in order.
    wnd->List()->m_bShuffleOnce = 0;
    wnd->opened.clear();
    // The shuffle setting is still 1 here, yet index 1 is followed by index 2, and the previous
    // command goes back to 1.
    wnd->PlayPlaylistItemAt(1);
    wnd->PlayNextPlaylistItem();
    wnd->SendMessage(WM_COMMAND, ID_PLAYLISTPREV, 0);
    EXPECT_EQ(wnd->opened, (std::vector<std::wstring>{files[1], files[2], files[1]}));
}

// The command line's shuffle-once switches and a command document that does
// not say whether to play.
TEST_F(PlaylistCommands, CommandLineShuffleOnceSwitchesAndADocumentThatPlaysByDefault) {
    AddEntries(3);
    wnd->OpenCmdLine(L"/shuffleonceoff");
    EXPECT_EQ(wnd->List()->m_bShuffleOnce, 0);
    wnd->OpenCmdLine(L"/shuffleonceon");
    EXPECT_EQ(wnd->List()->m_bShuffleOnce, 1);

    const std::wstring first = Media(L"first.mp3");
    const std::wstring second = Media(L"second.mp3");
    wnd->opened.clear();
    // The command line may be an XML document instead of a switch or a path. ClearFirst empties
    // the list before adding, so the three entries from the start of the test are gone from the
    // paths checked next.
    wnd->OpenCmdLine(L"<AddFiles ClearFirst='1'><File FilePath='" + first + L"'/><File FilePath='" + second +
                     L"'/></AddFiles>");
    EXPECT_EQ(Paths(), (std::vector<std::wstring>{first, second}));
    EXPECT_EQ(wnd->opened, std::vector<std::wstring>{first}) << "the document's files were not played";
    // "Run" 0 only adds.
    wnd->opened.clear();
    wnd->OpenCmdLine(L"<AddFiles ClearFirst='1' Run='0'><File FilePath='" + second + L"'/></AddFiles>");
    EXPECT_EQ(Paths(), std::vector<std::wstring>{second});
    EXPECT_TRUE(wnd->opened.empty());
}

TEST_F(PlaylistCommands, PreviousAndNextTexts) {
    struct Case {
        int entries;
        int current;
        int repeat;
        UINT command;
        const wchar_t* text;
        int opensIndex; // -1: nothing opened
    };
    // Repeat wraps in one direction only: from the last of three entries, next opens index 0, but
    // previous on the first opens nothing even with repeat on. A single entry is not opened again
    // by either command. Every row must show its own message, also where nothing is opened.
    const Case cases[] = {
        {0, -1, 0, ID_PLAYLISTPREV, L"lang_PLPrevNoFile", -1},
        {0, -1, 0, ID_PLAYLISTNEXT, L"lang_PLNextNoFile", -1},
        {1, 0, 1, ID_PLAYLISTPREV, L"lang_PLPrevOneFile", -1},
        {1, 0, 1, ID_PLAYLISTNEXT_1, L"lang_PLNextOneFile", -1},
        {3, 1, 0, ID_PLAYLISTPREV_2, L"lang_PLPrev", 0},
        {3, 1, 0, ID_PLAYLISTNEXT, L"lang_PLNext", 2},
        {3, 0, 1, ID_PLAYLISTPREV, L"lang_PLPrevFirstFile", -1},
        {3, 2, 1, ID_PLAYLISTNEXT, L"lang_PLNextFirstFile", 0},
        {3, 2, 0, ID_PLAYLISTNEXT_2, L"lang_PLNextLastFile", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vek::text::WideToUtf8(c.text));
        wnd->ClearPlaylist();
        const auto files = AddEntries(c.entries);
        // This makes the entry current without opening it, so the record of opens holds just what
        // the command did.
        if (c.current >= 0) wnd->SelectPlaylistEntry(c.current);
        g_setting.bRepeat = c.repeat;
        wnd->osd.clear();
        wnd->opened.clear();
        wnd->SendMessage(WM_COMMAND, c.command, 0);
        EXPECT_EQ(wnd->osd, std::vector<std::wstring>{mainwnd::StringTable(c.text)});
        if (c.opensIndex < 0) {
            EXPECT_TRUE(wnd->opened.empty());
        } else {
            EXPECT_EQ(wnd->opened, std::vector<std::wstring>{files[static_cast<size_t>(c.opensIndex)]});
            EXPECT_EQ(wnd->CurrentPlaylistIndex(), c.opensIndex);
        }
    }
}

TEST_F(PlaylistCommands, EntriesOpenWithPositionTextAndSections) {
    const auto files = AddEntries(3);
    // A pointer borrowed from the list. It stays valid because the entry is changed in place and
    // neither replaced nor removed before its last use.
    CMediaInfo* second = wnd->List()->m_arrItems[1].get();
    struct Case {
        LONGLONG start, duration;
        int section, from, to;
    };
    // A section needs both a start and a duration above zero, and it ends at their sum: 10 and 20
    // give 10 to 30. Adding 10 to LLONG_MAX - 5 would overflow 64 bits, so the sum has to be
    // limited before it is narrowed. 3000000000 fits in 64 bits but is above INT_MAX, 2147483647,
    // and is held there too.
    const Case cases[] = {
        {10, 20, 1, 10, 30},
        {0, 20, 0, 0, 0},
        {10, 0, 0, 0, 0},
        // Times a list saturated at the 64-bit limit: held to the int range.
        {LLONG_MAX, LLONG_MAX, 1, INT_MAX, INT_MAX},
        {10, LLONG_MAX, 1, 10, INT_MAX},
        {LLONG_MAX - 5, 10, 1, INT_MAX, INT_MAX},
        {3000000000LL, 20, 1, INT_MAX, INT_MAX},
    };
    for (const Case& c : cases) {
        second->m_nStart = c.start;
        second->m_nDuration = c.duration;
        wnd->SelectPlaylistEntry(1);
        COpenMediaSrc request;
        ASSERT_EQ(wnd->MakeOpenRequestFromEntry(&request, second, -1), 1);
        // The position is counted from 1, so index 1 of three entries reads [2/3], set off from
        // the title by two spaces.
        EXPECT_EQ(request.m_strTitle, L"b.mp3  [2/3]");
        EXPECT_EQ(request.m_strPath, files[1]);
        EXPECT_EQ(request.m_bSection, c.section);
        EXPECT_EQ(request.m_nSectionStart, c.from);
        EXPECT_EQ(request.m_nSectionEnd, c.to);
    }
    COpenMediaSrc none;
    EXPECT_EQ(wnd->MakeOpenRequestFromEntry(&none, nullptr, 0), 0);
    // The snapshot dialog refuses playing by index.
    wnd->m_bSnapshotDialogModal = 1;
    EXPECT_EQ(wnd->PlayPlaylistItemAt(0), 0);
    wnd->m_bSnapshotDialogModal = 0;
    // By path: the entry becomes current and opens with the position text.
    EXPECT_EQ(wnd->PlayPlaylistItemByPath(files[2]), 1);
    // Playing by path goes through OpenMediaItem, with the position already part of the title. A
    // path that is not in the list, as on the next line, gives 0.
    EXPECT_EQ(wnd->byPath, std::vector<std::wstring>{L"c.mp3  [3/3]|" + files[2]});
    EXPECT_EQ(wnd->PlayPlaylistItemByPath(files[2] + L"x"), 0);
    // A mini-app entry is shown, never opened.
    wnd->AddMiniAppItemToPlaylist(L"page", L"http://127.0.0.1:9/page");
    wnd->opened.clear();
    // The three files hold indexes 0 to 2, so the page is index 3. The result is 1 although no
    // open is recorded, since showing the page counts as playing it.
    EXPECT_EQ(wnd->PlayPlaylistItemAt(3), 1);
    EXPECT_TRUE(wnd->opened.empty());
    EXPECT_EQ(wnd->m_bMiniAppItem, 1);
    // The same from a real ASX list whose times are far past anything a file lasts.
    const std::wstring show = Media(L"show.mp4");
    // More digits than the 19 of the largest 64-bit number, so reading it must stop at LLONG_MAX
    // instead of wrapping to some small or negative time.
    const std::string huge = "99999999999999999999999";
    const std::wstring asx = scratch.File(
        L"huge.asx", "<asx version=\"3.0\"><entry><ref href=\"" + vek::text::WideToUtf8(show) +
                         "\"/><StartTime value=\"" + huge + "\"/><Duration value=\"" + huge + ":" + huge +
                         "\"/></entry></asx>");
    PlaylistAddRequest add;
    add.strTitle = L"huge";
    add.strPath = asx;
    add.bProbe = 1;
    ASSERT_EQ(wnd->List()->AddPlaylistFile(add), 1);
    // The list's entry is the last one, as it was appended after the three files and the page. It
    // is there as soon as AddPlaylistFile has returned, without any messages being handled.
    CMediaInfo* fromList = wnd->List()->m_arrItems.back().get();
    ASSERT_EQ(fromList->m_strPath, show);
    ASSERT_EQ(fromList->m_nStart, LLONG_MAX);
    COpenMediaSrc sectioned;
    ASSERT_EQ(wnd->MakeOpenRequestFromEntry(&sectioned, fromList, -1), 1);
    EXPECT_EQ(sectioned.m_bSection, 1);
    EXPECT_EQ(sectioned.m_nSectionStart, INT_MAX);
    EXPECT_EQ(sectioned.m_nSectionEnd, INT_MAX);
}

// ---------------------------------------------------------------- deleting

TEST_F(PlaylistCommands, DeletingTheSelectionAndThePlayingEntry) {
    YXCustomListBox* box = wnd->Box();
    if (!box) GTEST_SKIP() << "the skin has no playlist list";
    auto files = AddEntries(5);
    // Delete the rows that are not selected: 1 and 3 stay.
    box->SetItemSelected(1, true, false);
    box->SetItemSelected(3, true, false);
    // Rows 0, 2 and 4 go, and the two selected rows close up to become rows 0 and 1.
    wnd->SendMessage(WM_COMMAND, ID_PL_DELSELREV, 0);
    EXPECT_EQ(Paths(), (std::vector<std::wstring>{files[1], files[3]}));
    EXPECT_EQ(box->ItemCount(), 2);

    // The playing entry deleted while playing: the entry that takes its index plays.
    wnd->ClearPlaylist();
    files = AddEntries(3);
    wnd->PlayPlaylistItemAt(1);
    wnd->playbackState = 4;
    wnd->opened.clear();
    box->ClearSelection(false);
    box->SetItemSelected(1, true, false);
    wnd->SendMessage(WM_COMMAND, ID_PL_DELSEL, 0);
    EXPECT_EQ(Paths(), (std::vector<std::wstring>{files[0], files[2]}));
    // With row 1 gone, files[2] moves from index 2 to index 1 and is opened in its place. The
    // player goes from one entry to the next, so the media is not closed in between.
    EXPECT_EQ(wnd->opened, std::vector<std::wstring>{files[2]});
    EXPECT_EQ(wnd->closeAll, 0);
    // Paused: the media closes.
    wnd->playbackState = 2;
    // The playing entry is now files[2] at index 1. Its row is looked up again rather than
    // assumed, as the deletion before moved it.
    box->ClearSelection(false);
    box->SetItemSelected(wnd->CurrentPlaylistIndex(), true, false);
    wnd->SendMessage(WM_COMMAND, ID_PL_DELSEL, 0);
    EXPECT_EQ(Paths(), std::vector<std::wstring>{files[0]});
    EXPECT_EQ(wnd->closeAll, 1);
    // Only the current entry.
    wnd->PlayPlaylistItemAt(0);
    // The third argument set to 1 deletes the current entry whatever is selected in the list
    // control, and neither of the first two asks for the trash.
    wnd->DeletePlaylistEntries(0, 0, 1, nullptr);
    EXPECT_EQ(wnd->GetPlaylistCount(), 0);
}

TEST_F(PlaylistCommands, SendingToTheTrashAsksOnceAndStopsWhenDeclined) {
    YXCustomListBox* box = wnd->Box();
    if (!box) GTEST_SKIP() << "the skin has no playlist list";
    auto files = AddEntries(4);
    const std::wstring subtitle = scratch.File(L"d.smi", "<SAMI>");
    // The subtitle belongs to the entry and not to the selection, so it must follow d.mp3 into the
    // trash when that row goes.
    wnd->List()->m_arrItems[3]->m_strSubtitle = subtitle;
    for (int row : {0, 2, 3}) box->SetItemSelected(row, true, false);
    // Declined at once: nothing goes.
    QueueMessageDlgAnswer(IDNO);
    wnd->SendMessage(WM_COMMAND, ID_PL_REALDELSEL, 0);
    EXPECT_EQ(wnd->GetPlaylistCount(), 4);
    // Three rows are selected but there is one question for all of them, and the No given to it
    // stops the whole command.
    ASSERT_EQ(MessageDlgsShown().size(), 1u);
    EXPECT_EQ(MessageDlgsShown()[0].text, mainwnd::StringTable(L"IDS_ASK_DEL_TO_TRASH"));
    for (const auto& f : files) EXPECT_TRUE(fs::exists(vek::text::WideToUtf8(f)));
    // Accepted: one question, the files and the entry's subtitle go to the trash.
    ClearMessageDlgScript();
    QueueMessageDlgAnswer(IDYES);
    // The text passed here takes the place of the standard question that the menu command showed
    // above.
    wnd->DeletePlaylistEntries(1, 1, 0, L"Really?");
    ASSERT_EQ(MessageDlgsShown().size(), 1u);
    EXPECT_EQ(MessageDlgsShown()[0].text, L"Really?");
    EXPECT_EQ(Paths(), std::vector<std::wstring>{files[1]});
    for (int i : {0, 2, 3}) EXPECT_FALSE(fs::exists(vek::text::WideToUtf8(files[static_cast<size_t>(i)])));
    EXPECT_FALSE(fs::exists(vek::text::WideToUtf8(subtitle)));
    // The subtitle is moved, not erased: it keeps its name in the trash folder's "files"
    // directory, where it can be brought back from.
    EXPECT_TRUE(fs::exists(vek::text::WideToUtf8(vek::HomeTrashFolder() + L"/files/d.smi")));
    // A row whose path is not a file is removed without a question.
    ClearMessageDlgScript();
    // The address lands at row 1, behind the one file left. There is no file behind it to lose, so
    // even a call that asks for the trash just takes the row out.
    wnd->AddUrlToPlaylist(L"http://127.0.0.1:9/x.mp3", L"");
    box->ClearSelection(false);
    box->SetItemSelected(1, true, false);
    wnd->DeletePlaylistEntries(1, 1, 0, nullptr);
    EXPECT_TRUE(MessageDlgsShown().empty());
    EXPECT_EQ(Paths(), std::vector<std::wstring>{files[1]});
}

// ---------------------------------------------------------------- menus, toggles and saving

TEST_F(PlaylistCommands, RepeatAndShuffleToggles) {
    wnd->SendMessage(WM_COMMAND, ID_PL_REPEAT, 0);
    EXPECT_EQ(g_setting.bRepeat, 1);
    wnd->SendMessage(WM_COMMAND, ID_PL_REPEAT, 0);
    EXPECT_EQ(g_setting.bRepeat, 0);
    wnd->SendMessage(WM_COMMAND, ID_PL_SHUFFLE, 0);
    EXPECT_EQ(g_setting.bShuffle, 1);
    // The three commands leave exactly one message each, in the order they were sent. The
    // comparison is made before the two commands below, so whatever those may show does not
    // matter.
    EXPECT_EQ(wnd->osd, (std::vector<std::wstring>{mainwnd::StringTable(L"lang_PLRepeatOn"),
                                                   mainwnd::StringTable(L"lang_PLRepeatOff"),
                                                   mainwnd::StringTable(L"lang_PLShuffleOn")}));
    wnd->SendMessage(WM_COMMAND, ID_PL_SAVELIST, 0);
    EXPECT_EQ(g_setting.bRecentPlayList, 1);
    wnd->SendMessage(WM_COMMAND, ID_PLAYLIST_FOLDER_SORT, 0);
    EXPECT_EQ(g_setting.bSortWithFolder, 1);
}

// Titles a, b, c in folders z, y, x: sorting by title and by path give
// opposite orders. The folder switch picks the key of the sort commands; the
// command line's "/sortlist" sorts by title whatever the switch says.
TEST_F(PlaylistCommands, SortCommandsFollowTheFolderSwitchAndTheCommandLineSortsByName) {
    const std::wstring a = scratch.File(L"z/a.mp3", "media");
    const std::wstring b = scratch.File(L"y/b.mp3", "media");
    const std::wstring c = scratch.File(L"x/c.mp3", "media");
    // The files are added as b, a, c, which is neither of the two sorted orders, so the first sort
    // has to move entries. By path the ascending order is x/c.mp3, y/b.mp3, z/a.mp3, the exact
    // reverse of the order by title.
    wnd->AddFileToPlaylist({b, a, c});
    // Entry b is at index 0 when it is made current and at index 1 after the first sort. A current
    // entry remembered by its index alone would turn into a there, which the check at the end
    // would show.
    wnd->List()->SelectByPath(b);
    wnd->SendMessage(WM_COMMAND, ID_PLAYLIST_SORT, 0);
    EXPECT_EQ(Paths(), (std::vector<std::wstring>{a, b, c}));
    wnd->SendMessage(WM_COMMAND, ID_PLAYLIST_FOLDER_SORT, 0);
    ASSERT_EQ(g_setting.bSortWithFolder, 1);
    wnd->SendMessage(WM_COMMAND, ID_PLAYLIST_SORT, 0);
    EXPECT_EQ(Paths(), (std::vector<std::wstring>{c, b, a}));
    wnd->OpenCmdLine(L"/sortlist");
    EXPECT_EQ(Paths(), (std::vector<std::wstring>{a, b, c}));
    wnd->SendMessage(WM_COMMAND, ID_PLAYLIST_REVSORT, 0);
    EXPECT_EQ(Paths(), (std::vector<std::wstring>{a, b, c})); // paths z, y, x
    wnd->SendMessage(WM_COMMAND, ID_PLAYLIST_FOLDER_SORT, 0);
    wnd->SendMessage(WM_COMMAND, ID_PLAYLIST_REVSORT, 0);
    EXPECT_EQ(Paths(), (std::vector<std::wstring>{c, b, a})); // titles c, b, a
    // The same entry stayed current through every sort.
    std::wstring current;
    ASSERT_EQ(wnd->List()->GetCurrentPath(current), 1);
    EXPECT_EQ(current, b);
}

// With the "keep the playlist" switch on, the list and its current entry are
// kept when the window goes and come back at the next start; with it off the
// kept list is removed.
TEST_F(PlaylistCommands, TheRecentPlaylistIsKeptAtTheEndAndComesBackAtTheNextStart) {
    const auto files = AddEntries(3);
    wnd->List()->SelectByPath(files[1]);
    wnd->SendMessage(WM_COMMAND, ID_PL_SAVELIST, 0);
    ASSERT_EQ(g_setting.bRecentPlayList, 1);
    // Emptied so that the value checked below can only have been written while the window was
    // being destroyed.
    g_setting.sRecentFile.clear();
    wnd->DestroyWindow();
    wnd.reset();
    // The kept list lies in the user's application data folder and not in the scratch folder, so
    // it outlasts the window object and the next window can find it.
    const std::string recent =
        vek::text::WideToUtf8(Yul::GetMakerAppDataFolder(L"VekPlayer") + L"recent.asx");
    ASSERT_TRUE(fs::exists(recent));
    EXPECT_EQ(g_setting.sRecentFile, files[1]);
    // What the user played is the user's alone.
    EXPECT_EQ(fs::status(recent).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A second window in the same process stands for the next start. The global settings still
    // hold the switch, and the new window fills its list while it is being created.
    wnd = std::make_unique<ListWnd>();
    ASSERT_TRUE(wnd->CreateMainWindow());
    EXPECT_EQ(Paths(), files);
    std::wstring current;
    ASSERT_EQ(wnd->List()->GetCurrentPath(current), 1);
    EXPECT_EQ(current, files[1]);

    // The same command turns the switch off again. The file is still there at this point and is
    // removed when the window is destroyed.
    wnd->SendMessage(WM_COMMAND, ID_PL_SAVELIST, 0);
    ASSERT_EQ(g_setting.bRecentPlayList, 0);
    wnd->DestroyWindow();
    EXPECT_FALSE(fs::exists(recent));
}

TEST_F(PlaylistCommands, ThePlaylistMenuListsTheEntriesAndPlaysTheChosenOne) {
    const auto files = AddEntries(3);
    wnd->mediaPath = files[1];
    g_setting.bRepeat = 1;
    // The entries' menu ids start at 50300 and follow the list's indexes, so 50302 is the third
    // entry, c.mp3. The choice is queued before the command, because the menu is shown and
    // answered inside it.
    vek::ui::testing::QueueMenuChoice(50302);
    wnd->SendMessage(WM_COMMAND, ID_PLAYLISTPOPUPMENU, 0);
    const auto menus = vek::ui::testing::MenusShown();
    ASSERT_EQ(menus.size(), 1u);
    const auto& items = menus[0].items;
    // A recorded menu line reads text, id and state with bars between them; the state holds C for
    // a checked item. Entry b is checked because mediaPath names its file.
    auto has = [&](const std::wstring& line) { return std::find(items.begin(), items.end(), line) != items.end(); };
    EXPECT_TRUE(has(L"a.mp3|50300|")) << vek::text::WideToUtf8(items.back());
    EXPECT_TRUE(has(L"b.mp3|50301|C"));
    EXPECT_TRUE(has(L"c.mp3|50302|"));
    EXPECT_EQ(std::count_if(items.begin(), items.end(),
                            [](const std::wstring& l) { return l.find(L"|32943|C") != std::wstring::npos; }),
              1);
    EXPECT_EQ(wnd->byPath, std::vector<std::wstring>{L"c.mp3  [3/3]|" + files[2]});
    // An id outside those the playlist menu handles gives 0, which tells the caller that the
    // command is still to be dealt with.
    EXPECT_EQ(wnd->HandlePlaylistMenuCommand(1234), 0);
}

TEST_F(PlaylistCommands, TheContextMenuGreysWhatNeedsASelection) {
    YXCustomListBox* box = wnd->Box();
    if (!box) GTEST_SKIP() << "the skin has no playlist list";
    AddEntries(3);
    struct Case {
        std::vector<int> selected;
        bool playGreyed, folderGreyed;
    };
    // With nothing selected both commands are greyed. Playing works with one row or several, while
    // opening the folder needs exactly one, so rows 0 and 2 together grey the folder command
    // alone.
    const Case cases[] = {{{}, true, true}, {{1}, false, false}, {{0, 2}, false, true}};
    for (const Case& c : cases) {
        box->ClearSelection(false);
        for (int row : c.selected) box->SetItemSelected(row, true, false);
        // This also forgets the menus shown in earlier passes, which is why exactly one is
        // expected each time. The queued 0 closes the menu with nothing chosen, so no command
        // changes the list between the cases.
        vek::ui::testing::ClearScript();
        vek::ui::testing::QueueMenuChoice(0);
        wnd->ShowPlaylistContextMenu(10, 10);
        const auto menus = vek::ui::testing::MenusShown();
        ASSERT_EQ(menus.size(), 1u);
        // Finds the item by its id and returns what follows the last bar of its line, where a G
        // marks it as greyed.
        auto state = [&](UINT id) {
            const std::wstring tag = L"|" + std::to_wstring(id) + L"|";
            for (const auto& line : menus[0].items)
                if (line.find(tag) != std::wstring::npos) return line.substr(line.rfind(L'|') + 1);
            return std::wstring(L"missing");
        };
        EXPECT_EQ(state(ID_PL_PLAY).find(L'G') != std::wstring::npos, c.playGreyed);
        EXPECT_EQ(state(ID_PL_OPENFOLDERSEL).find(L'G') != std::wstring::npos, c.folderGreyed);
    }
}

TEST_F(PlaylistCommands, SavingWritesAnAsxBesideTheChosenName) {
    const auto files = AddEntries(2);
    const std::wstring lists = scratch.Path() + L"/Lists/";
    fs::create_directories(vek::text::WideToUtf8(lists));
    // Neither of the last two folders exists, so the dialog has to start in the nearest parent
    // that does, which is Lists.
    g_setting.sRecentPLFolder = lists + L"gone/deeper";
    vek::ui::testing::QueueFileDialogAnswer({true, {lists + L"mine.m3u"}, 1});
    wnd->SendMessage(WM_COMMAND, ID_PL_SAVE, 0);
    const auto shown = vek::ui::testing::FileDialogsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].save);
    EXPECT_EQ(fs::path(shown[0].initialDir).lexically_normal(), fs::path(lists).lexically_normal());
    ASSERT_TRUE(fs::exists(vek::text::WideToUtf8(lists + L"mine.asx")));
    EXPECT_FALSE(fs::exists(vek::text::WideToUtf8(lists + L"mine.m3u")));
    // The folder of the chosen name is remembered in place of the missing one, with its trailing
    // slash.
    EXPECT_EQ(g_setting.sRecentPLFolder, lists);
    // Read back: the same entries.
    wnd->ClearPlaylist();
    wnd->AddUrlToPlaylist(lists + L"mine.asx", L"");
    EXPECT_EQ(Paths(), files);
}

// A playlist that gives nothing (refused as nested too deep or unreadable,
// or read and empty) is told of, by its name; one that gives entries is not.
TEST_F(PlaylistCommands, AListThatGivesNothingIsToldOf) {
    const std::wstring folder = scratch.Path() + L"/lists/";
    fs::create_directories(vek::text::WideToUtf8(folder));
    // A chain of lists each naming the next, deeper than lists are read.
    const int depth = CPlayListMain::kMaxNesting + 12;
    for (int i = 0; i < depth; ++i)
        scratch.File(L"lists/deep" + std::to_wstring(i) + L".m3u",
                     "deep" + std::to_string(i + 1) + ".m3u\n");
    scratch.File(L"lists/empty.pls", "[playlist]\nNumberOfEntries=0\n");
    // A negative count must be taken as no entries, even though a File1 line follows it.
    scratch.File(L"lists/negative.pls", "[playlist]\nNumberOfEntries=-3\nFile1=/m/a.mp3\n");
    // The attribute is never closed and runs on for 10 MiB, so the reader reaches the end of the
    // file without one complete entry.
    scratch.File(L"lists/unclosed.asx", "<asx><entry><ref href=\"" + std::string(10 << 20, 'a'));
    const std::wstring media = Media(L"song.mp3");
    scratch.File(L"lists/good.m3u", vek::text::WideToUtf8(media) + "\n");
    // A list may be read off the window's thread, and its entries and message come in through the
    // message queue. The queue is therefore emptied until no fetch is pending, for at most 60
    // seconds. The old messages are cleared first, so what is left belongs to this one add.
    const auto addAndWait = [&](const std::wstring& path) {
        wnd->osdTexts.clear();
        wnd->AddFileToPlaylist({path});
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (wnd->List()->FetchesPending() && std::chrono::steady_clock::now() < end) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            // With no handles to wait for, this sleeps until a message arrives or 10 ms have
            // passed, which keeps the loop from spinning while the pending state is still looked
            // at often.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        EXPECT_FALSE(wnd->List()->FetchesPending());
    };
    for (const wchar_t* name : {L"deep0.m3u", L"empty.pls", L"negative.pls", L"unclosed.asx"}) {
        SCOPED_TRACE(vek::text::WideToUtf8(name));
        addAndWait(folder + name);
        EXPECT_EQ(wnd->GetPlaylistCount(), 0);
        EXPECT_EQ(wnd->osdTexts, std::vector<std::wstring>{std::wstring(L"Nothing to play from the playlist ") + name +
                                                            L": it could not be read, or it lists no entries."});
    }
    addAndWait(folder + L"good.m3u");
    EXPECT_EQ(Paths(), std::vector<std::wstring>{media});
    EXPECT_TRUE(wnd->osdTexts.empty());
}

TEST_F(PlaylistCommands, AReplacedEntryTakesThePlaceOfItsPath) {
    const auto files = AddEntries(2);
    // The entry travels as a raw pointer in the message and belongs to the window from then on, so
    // the test must not delete or use it afterwards. It is matched to a list entry by its path,
    // here files[1].
    auto* entry = new CMediaInfo;
    entry->m_strPath = files[1];
    entry->m_strTitle = L"renamed";
    wnd->SendMessage(WM_UPDATE_PLAYLIST, reinterpret_cast<WPARAM>(entry), 0);
    EXPECT_EQ(wnd->List()->m_arrItems[1]->m_strTitle, L"renamed");
    auto* stray = new CMediaInfo;
    stray->m_strPath = L"/nowhere";
    wnd->SendMessage(WM_UPDATE_PLAYLIST, reinterpret_cast<WPARAM>(stray), 0); // dropped, not leaked
    // A message without an entry must be ignored. The count of 2 after it also shows that the
    // stray entry was not appended.
    wnd->SendMessage(WM_UPDATE_PLAYLIST, 0, 0);
    EXPECT_EQ(wnd->GetPlaylistCount(), 2);
}

// ---------------------------------------------------------------- descriptor entries

TEST_F(PlaylistCommands, ADescriptorEntryFillsTheRequestWithCopiesOfItsBanners) {
    HRESULT hr = S_OK;
    // No such file exists, so the object starts without entries and the test fills it in by hand.
    // That allows the refusal of a descriptor with no entries to be checked first.
    CKezInfo kez(scratch.Path() + L"/none.kez", &hr);
    kez.m_strTrigger = L"http://127.0.0.1/open";
    COpenMediaSrc empty;
    EXPECT_EQ(wnd->MakeOpenRequestFromEntry(&empty, &kez, 0), 0); // no descriptor entries
    for (int i = 0; i < 2; ++i) {
        auto entry = std::make_unique<CKezEntry>();
        entry->m_strPath = L"/media/m" + std::to_wstring(i) + L".mp4";
        entry->m_strTitle = L"T" + std::to_wstring(i);
        kez.m_arrEntries.push_back(std::move(entry));
    }
    CKezEntry& second = *kez.m_arrEntries[1];
    second.m_bClientSkip = 0;
    second.m_nStartMs = 1500;
    second.m_strStartTrigger = L"start";
    second.m_strSubtitle = L"/media/m1.smi";
    second.m_bLiveCommand = 1;
    second.m_strLiveHost = L"127.0.0.1";
    second.m_arrBanners.push_back(std::make_unique<CKezImageBanner>());
    second.m_arrBanners.push_back(std::make_unique<CKezTextBanner>());
    second.m_pWaterMark = std::make_unique<KezWaterMark>();
    second.m_pWaterMark->m_strText = L"mark";
    COpenMediaSrc request;
    ASSERT_EQ(wnd->MakeOpenRequestFromEntry(&request, &kez, 1), 1);
    EXPECT_EQ(request.m_strPath, L"/media/m1.mp4");
    EXPECT_EQ(request.m_strTitle, L"T1");
    EXPECT_EQ(request.m_strSubtitle, L"/media/m1.smi");
    EXPECT_EQ(request.m_bUserControl, 0);
    EXPECT_EQ(request.m_nTriggerType, 4);
    EXPECT_EQ(request.m_strStartTrigger, L"start");
    EXPECT_EQ(request.m_strTrigger, L"http://127.0.0.1/open");
    EXPECT_EQ(request.m_bEndTriggerSent, 1); // no end trigger to send
    // The descriptor gives milliseconds and the request holds units of 100 nanoseconds: 1500 x
    // 10000 = 15000000.
    EXPECT_EQ(request.m_llStartPos, 15000000);
    EXPECT_EQ(request.m_bLiveCommand, 1);
    EXPECT_EQ(request.m_strLiveHost, L"127.0.0.1");
    ASSERT_EQ(request.m_arrBanners.size(), 2u);
    // Banners and rectangles are parallel arrays matched by index, so there has to be one
    // rectangle for each banner.
    EXPECT_EQ(request.m_arrBannerRects.size(), 2u);
    EXPECT_NE(request.m_arrBanners[0], second.m_arrBanners[0].get()); // copies, owned by the request
    EXPECT_NE(dynamic_cast<CKezTextBanner*>(request.m_arrBanners[1]), nullptr);
    ASSERT_NE(request.m_pWaterMark, nullptr);
    EXPECT_EQ(request.m_pWaterMark->m_strText, L"mark");
    // An index outside the entries takes the first; a negative start is no start.
    kez.m_arrEntries[0]->m_nStartMs = -5;
    COpenMediaSrc first;
    // The descriptor has two entries, so index 9 falls back to the first. A start of -5 becomes
    // -1, the value for no start position, and is not scaled like a real time. This entry has no
    // banners, and none of the second entry's may appear.
    ASSERT_EQ(wnd->MakeOpenRequestFromEntry(&first, &kez, 9), 1);
    EXPECT_EQ(first.m_strPath, L"/media/m0.mp4");
    EXPECT_EQ(first.m_llStartPos, -1);
    EXPECT_TRUE(first.m_arrBanners.empty());
}

TEST_F(PlaylistCommands, PlayingADescriptorEntryLeavesAPlainCopyInItsPlace) {
    const auto files = AddEntries(2);
    HRESULT hr = S_OK;
    auto* kez = new CKezInfo(scratch.Path() + L"/none.kez", &hr);
    // ReplaceItem finds the entry to replace by this path. The list owns the descriptor
    // afterwards, and playing it puts another object in its place, so kez must not be used once
    // the entry has been played.
    kez->m_strPath = files[1];
    kez->m_strTitle = L"descriptor";
    kez->m_strSubtitle = L"/sub.smi";
    kez->m_bPlayed = 1;
    ASSERT_EQ(wnd->List()->ReplaceItem(kez), 1);
    wnd->PlayPlaylistItemAt(1);
    // Fetched from the list again, because the object at this index is no longer the one that was
    // put in.
    CMediaInfo* now = wnd->List()->m_arrItems[1].get();
    EXPECT_EQ(dynamic_cast<CKezInfo*>(now), nullptr);
    EXPECT_EQ(now->m_strTitle, L"descriptor");
    EXPECT_EQ(now->m_strPath, files[1]);
    EXPECT_EQ(now->m_strSubtitle, L"/sub.smi");
    EXPECT_EQ(now->m_bPlayed, 1);
    // The descriptor path is opened: the open path reads the descriptor again.
    EXPECT_EQ(wnd->opened, std::vector<std::wstring>{files[1]});
}

TEST_F(PlaylistCommands, ABannerGroupIsShownOrHiddenByStatus) {
    auto* request = new COpenMediaSrc;
    for (int id : {7, 8, 7}) {
        auto* banner = new CKezImageBanner;
        banner->m_nId = id;
        request->m_arrBanners.push_back(banner);
    }
    // The window holds its request as a raw pointer, so the old one is freed before the new one
    // goes in. The test keeps its own pointer for reading the banners, which is good as long as
    // the window keeps this request.
    delete wnd->m_pOpenMediaSrc;
    wnd->m_pOpenMediaSrc = request; // the window owns it from here
    auto shown = [&] {
        std::vector<int> v;
        for (CKezBanner* b : request->m_arrBanners) v.push_back(b->m_bShown);
        return v;
    };
    // Status 3 returns 3 and leaves the banners shown. Status 0 hides the two banners with id 7
    // and status 5 shows them again, both returning -1. Banner 8, between them, must not change in
    // any of the calls.
    EXPECT_EQ(wnd->ShowBannerGroup(7, 3), 3);
    EXPECT_EQ(shown(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(wnd->ShowBannerGroup(7, 0), -1);
    EXPECT_EQ(shown(), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(wnd->ShowBannerGroup(7, 5), -1);
    EXPECT_EQ(shown(), (std::vector<int>{1, 1, 1}));
}

} // namespace playlist_commands_test
