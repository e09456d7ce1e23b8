// Media keys, files handed over for opening and adding, dropped text, the
// sleep notice and the speech settings.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "lang/ResourceIds.h"

#include <list>

namespace pagestest {
namespace {

class InputWnd : public commandstest::HandlerWnd {
public:
    // The window's own volume handlers are recorded here (the step rules have their own tests).
    void OnVolumeUp() override { Record(L"OnVolumeUp"); }
    void OnVolumeDown() override { Record(L"OnVolumeDown"); }
    void AdjustWaveVolume(int step) override { Record(L"AdjustWaveVolume " + std::to_wstring(step)); }
    void AdjustMasterVolume(int step) override { Record(L"AdjustMasterVolume " + std::to_wstring(step)); }
    bool playlistUnderPoint = false;
    bool PointOnPlaylistList(POINT) override { return playlistUnderPoint; }
};

class AppInputTest : public commandstest::CommandsFixture {
protected:
    InputWnd& Create() {
        wnd = std::make_unique<InputWnd>();
        auto& w = static_cast<InputWnd&>(*wnd);
        EXPECT_TRUE(w.CreateMainWindow());
        Pump();
        w.calls.clear();
        return w;
    }
    // The commands posted to the window, in order (the queue is emptied).
    std::vector<UINT> PostedCommands(InputWnd& w) {
        std::vector<UINT> out;
        MSG msg;
        while (PeekMessageW(&msg, w.m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE)) out.push_back(LOWORD(msg.wParam));
        return out;
    }
    static LPARAM AppCommand(int command, UINT keys = 0) { return static_cast<LPARAM>((command << 16) | keys); }
    mainwndtest::ScratchFolder scratch_;
};

TEST_F(AppInputTest, MediaKeysBecomeCommands) {
    InputWnd& w = Create();
    struct Row {
        int command;
        UINT keys;
        int keyboard, volumeKeys;
        LRESULT result;
        std::vector<UINT> posted;
        std::vector<std::wstring> calls;
    };
    const Row rows[] = {
        {APPCOMMAND_MEDIA_PLAY_PAUSE, 0, 1, 0, 1, {ID_PLAYPAUSE}, {}},
        {APPCOMMAND_MEDIA_NEXTTRACK, 0, 1, 0, 1, {ID_FF}, {}},
        {APPCOMMAND_BROWSER_BACKWARD, 0, 1, 0, 1, {ID_REW}, {}},
        {APPCOMMAND_MEDIA_STOP, 0, 1, 0, 1, {ID_STOP}, {}},
        {APPCOMMAND_MEDIA_PLAY, 0, 1, 0, 1, {ID_PLAY}, {}},
        {APPCOMMAND_MEDIA_PAUSE, 0, 1, 0, 1, {ID_PAUSE}, {}},
        {APPCOMMAND_MEDIA_CHANNEL_DOWN, 0, 1, 0, 1, {ID_PLAYLISTNEXT}, {}},
        {APPCOMMAND_MEDIA_REWIND, 0, 1, 0, 1, {ID_PLAY_RATE_DN}, {}},
        {APPCOMMAND_CLOSE, 0, 1, 0, 1, {ID_CLOSE_ALL}, {}},
        // Without the keyboard switch nothing is taken.
        {APPCOMMAND_MEDIA_PLAY_PAUSE, 0, 0, 1, 0, {}, {}},
        // Volume keys only with their own switch.
        {APPCOMMAND_VOLUME_UP, 0, 1, 0, 0, {}, {}},
        {APPCOMMAND_VOLUME_MUTE, 0, 1, 0, 0, {}, {}},
        {APPCOMMAND_VOLUME_MUTE, 0, 1, 1, 1, {ID_MUTE}, {}},
        {APPCOMMAND_VOLUME_UP, 0, 1, 1, 1, {}, {L"OnVolumeUp"}},
        {APPCOMMAND_VOLUME_DOWN, MK_CONTROL, 1, 1, 1, {}, {L"AdjustWaveVolume -5"}},
        {APPCOMMAND_VOLUME_UP, MK_SHIFT, 1, 1, 1, {}, {L"AdjustMasterVolume 5"}},
        // Commands without a use here are left to the system.
        {APPCOMMAND_BROWSER_HOME, 0, 1, 1, 0, {}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.command << " keys " << r.keys << " kb " << r.keyboard);
        g_setting.bSupportMMKeyboard = r.keyboard;
        g_setting.bSupportMMKeyboardVolume = r.volumeKeys;
        w.calls.clear();
        EXPECT_EQ(w.SendMessage(WM_APPCOMMAND, 0, AppCommand(r.command, r.keys)), r.result);
        EXPECT_EQ(PostedCommands(w), r.posted);
        EXPECT_EQ(w.calls, r.calls);
    }
}

TEST_F(AppInputTest, FilesHandedOverForOpeningAndAdding) {
    InputWnd& w = Create();
    const std::wstring a = scratch_.File(L"a.mkv");
    const std::wstring b = scratch_.File(L"b.mp3");
    const std::wstring sub = scratch_.File(L"films/Night.srt");
    const std::wstring night = scratch_.File(L"films/night.MKV");
    scratch_.File(L"films/other.mkv");
    const std::wstring folder = scratch_.Path() + L"/films";
    w.folderFiles = {night};
    auto list = [](std::initializer_list<std::wstring> paths) { return new std::list<std::wstring>(paths); };
    auto open = [&](std::list<std::wstring>* paths) {
        w.calls.clear();
        return w.SendMessage(WM_DROPFILE_OPEN, paths ? paths->size() : 0, reinterpret_cast<LPARAM>(paths));
    };
    EXPECT_EQ(open(nullptr), -1);

    // Two files and a missing one: the playlist is cleared once, sorted, played.
    g_setting.bAutoSort = 1;
    EXPECT_EQ(open(list({a, scratch_.Path() + L"/gone.mkv", b})), 0);
    EXPECT_EQ(w.calls, (std::vector<std::wstring>{L"ClearPlaylist", L"AddUrlToPlaylist " + a + L" | ",
                                                  L"AddUrlToPlaylist " + b + L" | ", L"PlayFirstPlaylistItem"}));
    g_setting.bAutoSort = 0;

    // A folder and a subtitle with nothing open: the folder's files, the video of the subtitle's title.
    w.mediaPath.clear();
    EXPECT_EQ(open(list({folder, sub})), 0);
    EXPECT_EQ(w.calls, (std::vector<std::wstring>{L"CollectFolderMediaFiles " + folder + L" 1", L"ClearPlaylist",
                                                  L"AddFileToPlaylist " + night,
                                                  L"AddUrlToPlaylist " + night + L" | " + sub,
                                                  L"PlayFirstPlaylistItem"}));
    // With media open the subtitle among other files is skipped; nothing added, nothing played.
    w.mediaPath = a;
    w.folderFiles.clear();
    EXPECT_EQ(open(list({sub, scratch_.Path() + L"/gone.mkv"})), 0);
    EXPECT_EQ(w.calls, (std::vector<std::wstring>{}));

    // While the gallery and snapshot dialog runs nothing is opened (the list
    // is still taken); the advanced capture dialog does not stop an open.
    w.mediaPath.clear();
    w.m_bSnapshotDialogModal = 1;
    EXPECT_EQ(open(list({a, b})), 0);
    EXPECT_EQ(w.calls, (std::vector<std::wstring>{}));
    w.m_bSnapshotDialogModal = 0;
    w.SendMessage(WM_COMMAND, ID_VCAP_EXPERT, 0);
    ASSERT_NE(w.m_pGrabBitmapDlg, nullptr);
    EXPECT_EQ(open(list({a, b})), 0);
    EXPECT_EQ(w.calls,
              (std::vector<std::wstring>{L"ClearPlaylist", L"AddUrlToPlaylist " + a + L" | ",
                                         L"AddUrlToPlaylist " + b + L" | ", L"PlayFirstPlaylistItem"}));
    w.DestroyGrabBitmapDialog();

    // Adding: never cleared, sorted or played; the list-refresh timer starts even without a list.
    EXPECT_EQ(w.SendMessage(WM_DROPFILE_ADD, 0, 0), -1);
    w.calls.clear();
    w.SendMessage(WM_DROPFILE_ADD, 2, reinterpret_cast<LPARAM>(list({a, sub, b})));
    EXPECT_EQ(w.calls, (std::vector<std::wstring>{L"AddUrlToPlaylist " + a + L" | ", L"AddUrlToPlaylist " + b + L" | "}));
}

TEST_F(AppInputTest, DroppedTextAppendsOnThePlaylistElseReplacesAndPlays) {
    InputWnd& w = Create();
    const std::list<std::wstring> lines{L"http://example.org/a.mp4", L"http://example.org/b.mp4"};
    w.playlistUnderPoint = true;
    w.DropTextLines(lines, 10, 10);
    EXPECT_EQ(w.calls, (std::vector<std::wstring>{L"AddFileToPlaylist http://example.org/a.mp4 http://example.org/b.mp4"}));
    w.calls.clear();
    w.playlistUnderPoint = false;
    w.DropTextLines(lines, 10, 10);
    EXPECT_EQ(w.calls,
              (std::vector<std::wstring>{L"ClearPlaylist", L"AddFileToPlaylist http://example.org/a.mp4 http://example.org/b.mp4",
                                         L"PlayFirstPlaylistItem"}));
}

TEST_F(AppInputTest, SleepNoticeAndFocusRequestsAreAnswered) {
    InputWnd& w = Create();
    EXPECT_EQ(w.SendMessage(WM_POWERBROADCAST, 10, 0), 1);
    EXPECT_EQ(w.SendMessage(WM_POWERBROADCAST, 4, 0), 1);
    ::ShowWindow(w.m_hWnd, SW_MINIMIZE);
    EXPECT_EQ(w.SendMessage(WM_WUZOX_SETFOCUS, 0, 0), 0);
    EXPECT_FALSE(::IsIconic(w.m_hWnd));
}

} // namespace
} // namespace pagestest
