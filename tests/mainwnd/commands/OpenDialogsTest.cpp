// The open dialogs: the file dialog's title, filters and start folder, several
// files replacing the playlist, the folder chooser, URL lines, the subtitle
// dialog, close and exit.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "lang/ResourceIds.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"

#include <cstdlib>

namespace commandstest {
namespace {

class OpenDialogsTest : public CommandsFixture {
protected:
    void Command(int id) { wnd->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }
    // Lists the dialogs shown so far in the test, oldest first; it is not emptied between
    // commands, so the expected size grows.
    static std::vector<vek::ui::testing::FileDialogShown> Shown() { return vek::ui::testing::FileDialogsShown(); }
};

TEST_F(OpenDialogsTest, FileDialogTitleFiltersAndResult) {
    mainwndtest::ScratchFolder scratch;
    // Puts the media folder on disk, because a missing start folder gives way to one above it.
    scratch.File(L"media/keep");
    HandlerWnd& w = Create();
    g_setting.sRecentFolder = scratch.Path() + L"/media";
    // Makes ID_OPEN bring up the file dialog; with 3 the same command brings up the folder
    // chooser.
    g_setting.nDefaultOpen = 1;
    const std::wstring a = scratch.File(L"picked/a.mkv"), b = scratch.File(L"picked/b.mkv");
    // Queued before the command, since the dialog opens and is answered while SendMessage is still
    // running.
    vek::ui::testing::QueueFileDialogAnswer({true, {a, b}});
    Command(ID_OPEN);
    auto shown = Shown();
    // ASSERT rather than EXPECT, because the lines below index into the list.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, L"Open File");
    EXPECT_EQ(shown[0].initialDir, scratch.Path() + L"/media");
    ASSERT_EQ(shown[0].filters.size(), 5u);
    EXPECT_EQ(shown[0].filters[0].first, L"Media files (all types)");
    const std::wstring& all = shown[0].filters[0].second;
    // Position 0 means the combined filter begins with the video types; the audio and playlist
    // groups may stand anywhere after them.
    EXPECT_EQ(all.find(L"*.vek;*.mpeg;"), 0u);
    EXPECT_NE(all.find(L"*.dmb;*.dat;*.mp3;"), std::wstring::npos);
    EXPECT_NE(all.find(L"*.cda;*.asx;*.wmx;*.wvx;*.m3u;*.pls;"), std::wstring::npos);
    EXPECT_EQ(shown[0].filters[4].second, L"*.*");
    EXPECT_TRUE(shown[0].flags & OFN_ALLOWMULTISELECT);
    // Both files go into a single add call after one clear, so the second does not wipe out the
    // first.
    EXPECT_EQ(w.calls, (std::vector<std::wstring>{L"ClearPlaylist", L"AddFileToPlaylist " + a + L" " + b,
                                                  L"PlayFirstPlaylistItem"}));
    // The folder of the picked files replaces the old start folder and is stored with a trailing
    // slash.
    EXPECT_EQ(g_setting.sRecentFolder, scratch.Path() + L"/picked/");

    // With a media open its name is in the title; a cancel changes nothing.
    w.mediaPath = L"/films/holiday.mkv";
    w.calls.clear();
    vek::ui::testing::QueueFileDialogAnswer({false, {}});
    Command(ID_OPEN_FILE);
    shown = Shown();
    // Two, because the first dialog is still in the list.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].title, L"Open Media File(s) (Current: holiday.mkv)");
    EXPECT_TRUE(w.calls.empty());
    EXPECT_EQ(g_setting.sRecentFolder, scratch.Path() + L"/picked/");

    // While an open runs the dialog does not come up.
    w.hasGraph = true;
    // A graph together with state 1 is an open in progress. The count below staying at 2 shows
    // that no third dialog appeared.
    w.playbackState = 1;
    Command(ID_OPEN_FILE);
    EXPECT_EQ(Shown().size(), 2u);
}

TEST_F(OpenDialogsTest, PlaylistModeAndDeletedStartFolders) {
    mainwndtest::ScratchFolder scratch;
    scratch.File(L"keep");
    HandlerWnd& w = Create();
    std::list<std::wstring> files;
    // Three missing levels give way to the existing folder above them; four do not.
    g_setting.sRecentPLFolder = scratch.Path() + L"/x/y/z";
    // No answer is queued, and the call returns false as for a cancel. The third argument, 1,
    // selects playlist mode, which has its own recent folder and filters.
    EXPECT_FALSE(w.ShowOpenFileDialog(files, &w, 1, L""));
    g_setting.sRecentPLFolder = scratch.Path() + L"/w/x/y/z";
    const std::wstring list = scratch.File(L"lists/one.m3u");
    vek::ui::testing::QueueFileDialogAnswer({true, {list}});
    EXPECT_TRUE(w.ShowOpenFileDialog(files, &w, 1, L""));
    const auto shown = Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].initialDir, scratch.Path() + L"/");
    // The climb stops after three levels. From w/x/y/z it drops z, y and x and ends at w, which
    // does not exist either, but it goes no higher. From x/y/z the same three levels reach the
    // scratch folder.
    EXPECT_EQ(shown[1].initialDir, scratch.Path() + L"/w/");
    ASSERT_EQ(shown[1].filters.size(), 2u);
    EXPECT_EQ(shown[1].filters[0].second, L"*.asx;*.wmx;*.wvx;*.m3u;*.pls;");
    EXPECT_EQ(files, std::list<std::wstring>{list});
    // The playlist folder is remembered in its own setting, apart from sRecentFolder.
    EXPECT_EQ(g_setting.sRecentPLFolder, scratch.Path() + L"/lists/");
}

TEST_F(OpenDialogsTest, FolderChooserAddsAndPlays) {
    HandlerWnd& w = Create();
    g_setting.nDefaultOpen = 3;
    // The canned result of CollectFolderMediaFiles, whichever folder is asked for.
    w.folderFiles = {L"/music/1.mp3", L"/music/2.mp3"};
    vek::ui::testing::QueueFolderAnswer(std::wstring(L"/music"));
    Command(ID_OPEN);
    // The folder is read before the playlist is cleared. This order lets a folder without media
    // leave the playlist as it was.
    EXPECT_EQ(w.calls,
              (std::vector<std::wstring>{L"CollectFolderMediaFiles /music 0", L"ClearPlaylist",
                                         L"AddFileToPlaylist /music/1.mp3 /music/2.mp3", L"PlayFirstPlaylistItem"}));
    // A cancel, and a folder without media, leave the playlist alone.
    w.calls.clear();
    vek::ui::testing::QueueFolderAnswer(std::nullopt);
    Command(ID_OPEN_FOLDER);
    w.folderFiles.clear();
    vek::ui::testing::QueueFolderAnswer(std::wstring(L"/empty"));
    Command(ID_OPEN_FOLDER);
    // The only call comes from the second choice: a cancel does not even read a folder, and an
    // empty result stops before ClearPlaylist.
    EXPECT_EQ(w.calls, std::vector<std::wstring>{L"CollectFolderMediaFiles /empty 0"});
}

// A new user has no recent folder: the file dialog and the folder chooser
// open in the home folder, not in the program folder the player works in.
TEST_F(OpenDialogsTest, NewUserDialogsStartInTheHomeFolder) {
    const char* homeVariable = std::getenv("HOME");
    // Stops the test here, as the conversion below needs a real string.
    ASSERT_NE(homeVariable, nullptr);
    std::wstring home = vek::text::Utf8ToWide(homeVariable);
    while (home.size() > 1 && home.back() == L'/') home.pop_back();
    Create();
    g_setting.sRecentFolder.clear();
    g_setting.bHideRecentFolder = 0;
    vek::ui::testing::QueueFileDialogAnswer({false, {}});
    Command(ID_OPEN_FILE);
    const auto shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    // The request carries no folder of its own; startFolder is where the dialog then really opens.
    EXPECT_EQ(shown[0].initialDir, L"");
    EXPECT_EQ(shown[0].startFolder, home);
    vek::ui::testing::QueueFolderAnswer(std::nullopt);
    Command(ID_OPEN_FOLDER);
    const auto folders = vek::ui::testing::FoldersShown();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].startFolder, home);
}

TEST_F(OpenDialogsTest, UrlLinesAreTrimmedAndCut) {
    HandlerWnd& w = Create();
    // 19 characters of address and 3000 letters make 3019, well over the 2084 that are kept.
    const std::wstring longUrl = L"http://example.com/" + std::wstring(3000, L'a');
    // Covers spaces at both ends, a carriage return, an empty line and a leading tab; the empty
    // line must not become an entry.
    const std::wstring text = L"  http://a.example/one \r\n\n\thttp://b.example/two\n" + longUrl;
    w.AddUrlLines(text);
    EXPECT_EQ(w.calls, (std::vector<std::wstring>{L"AddUrlToPlaylist http://a.example/one | ",
                                                  L"AddUrlToPlaylist http://b.example/two | ",
                                                  L"AddUrlToPlaylist " + longUrl.substr(0, 2084) + L" | "}));
    // The remembered text is the raw input, neither trimmed nor cut.
    EXPECT_EQ(g_setting.sRecentURL, text);
    // With this set the recent URL is emptied, not just left at its last value.
    g_setting.bNotUseJumpingList = 1;
    w.AddUrlLines(L"http://c.example/");
    EXPECT_EQ(g_setting.sRecentURL, L"");
}

TEST_F(OpenDialogsTest, SubtitleDialog) {
    mainwndtest::ScratchFolder scratch;
    const std::wstring notes = scratch.File(L"cover.jpg"), subtitle = scratch.File(L"holiday.srt");
    HandlerWnd& w = Create();
    w.mediaPath = L"/films/holiday.mkv";
    // The dialog does not hold the user to its filter, so the command must check the picked file
    // itself.
    vek::ui::testing::QueueFileDialogAnswer({true, {notes}});
    Command(ID_OPEN_SUB); // not a subtitle: ignored
    vek::ui::testing::QueueFileDialogAnswer({true, {subtitle}});
    Command(ID_OPEN_SUB);
    const auto shown = Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, L"Open Subtitles (Current: holiday.mkv)");
    EXPECT_EQ(shown[0].filters.front().second, L"*.smi;*.smil;*.rt;*.srt;*.sub;*.idx;*.ssa;*.ass");
    EXPECT_EQ(w.With(L"LoadSubtitleFile"), std::vector<std::wstring>{L"LoadSubtitleFile " + subtitle});
    // One message for two dialogs: the ignored picture was passed over silently.
    ASSERT_EQ(w.osd.size(), 1u);
    EXPECT_EQ(w.osd[0], L"Open subtitles: holiday.srt");
}

TEST_F(OpenDialogsTest, CloseAndExit) {
    HandlerWnd& w = Create();
    // Sent with nothing open; the request to close is made all the same.
    Command(ID_CLOSE_ALL);
    EXPECT_TRUE(w.Has(L"RequestCloseMedia"));
    Command(ID_EXIT);
    // The window is gone as soon as the command returns, without pumping messages. The object
    // outlives its window, so the exit flag can still be read.
    EXPECT_FALSE(::IsWindow(w.m_hWnd));
    EXPECT_EQ(w.m_bExiting.load(), 1);
}

} // namespace
} // namespace commandstest
