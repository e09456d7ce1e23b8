// Files dropped onto the main window (real files in a scratch folder, handed
// over as the desktop's drop message) and the text drop target's lines.

#include "tests/mainwnd/MainWndTestSupport.h"

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "mainwnd/BaseDropTarget.h"
#include "platform/text/TextConv.h"
#include "platform/ui/WinShell.h"
#include "platform/user/UserLayer.h"

namespace drop_test {

using namespace mainwndtest;

// Checks what the main window does with dropped files by reading back the calls it records. The
// fixture creates the window and empties that log; each windowed test then puts real files in a
// scratch folder, sets the options and the folder listing the window is to see, and compares the
// log after the drop. Order matters: settings, listing and message box answers must be in place
// before the drop, which runs to its end inside one call. The last test feeds text straight to the
// line splitter and needs no window.
class Drops : public MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        Create();
        // Handles what creation left in the queue, so those calls land in the log before it is
        // cleared and not in a test's expectations.
        Pump();
        wnd->calls.clear();
    }
    void Drop(const std::vector<std::wstring>& paths) {
        wnd->calls.clear();
        HDROP drop = MakeDropFiles(paths, POINT{20, 20}, false);
        // Sent, not posted: the handler has finished when this returns, so the log can be read at
        // once.
        wnd->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    }
    std::vector<std::wstring> Calls() const { return wnd->calls; }
    ScratchFolder folder;
};

TEST_F(Drops, ASingleVideoBringsItsSimilarFilesAfterAsking) {
    const std::wstring a = folder.File(L"show-01.mkv"), b = folder.File(L"show-02.mkv");
    folder.File(L"other.mkv");
    // The listing is what the window gets for the folder, whatever is on disk; other.mkv stays out
    // of it until the last step.
    wnd->folderFiles = {a, b};
    const std::wstring dir = folder.Path() + L"/";
    // Answered "No" with the box left ticked: the file plays alone and the question stops.
    QueueMessageDlgAnswer(IDNO, 1);
    Drop({a});
    // A recorded entry reads path, " | ", subtitle; nothing after the bar means no subtitle was
    // attached.
    EXPECT_EQ(Calls(), (std::vector<std::wstring>{L"ClearPlaylist", L"CollectFolderMediaFiles " + dir + L" 0",
                                                  L"AddUrlToPlaylist " + a + L" | ", L"PlayFirstPlaylistItem"}));
    ASSERT_EQ(MessageDlgsShown().size(), 1u);
    EXPECT_EQ(MessageDlgsShown()[0].text, L"Similar file(s) already exists.\nAdd similar files to Playlist?");
    EXPECT_EQ(g_setting.bOpenSimilarFile, 0);
    EXPECT_EQ(g_setting.bNotifySimilarFile, 0);
    // No answer is queued for this drop: with both settings now 0 the folder is not even listed,
    // so CollectFolderMediaFiles is missing from the log.
    Drop({b});
    EXPECT_EQ(Calls(), (std::vector<std::wstring>{L"ClearPlaylist", L"AddUrlToPlaylist " + b + L" | ", L"PlayFirstPlaylistItem"}));

    // "Yes" puts the similar files in, the dropped one first, and plays it.
    g_setting.bOpenSimilarFile = 1;
    // The first answer switched both settings off, so both go back on before the question can come
    // again.
    g_setting.bNotifySimilarFile = 1;
    ClearMessageDlgScript();
    QueueMessageDlgAnswer(IDYES, 0);
    Drop({b});
    // Either order in the list passes. Playback goes by path, so the dropped file starts wherever
    // it stands.
    EXPECT_TRUE(wnd->Has(L"AddFileToPlaylist " + b + L" " + a) || wnd->Has(L"AddFileToPlaylist " + a + L" " + b));
    EXPECT_TRUE(wnd->Has(L"PlayPlaylistItemByPath " + b));
    EXPECT_EQ(g_setting.bNotifySimilarFile, 1);

    // With every neighbour wanted nothing is asked.
    g_setting.bOpenNeighborFile = 1;
    ClearMessageDlgScript();
    wnd->folderFiles = {a, b, dir + L"other.mkv"};
    Drop({a});
    EXPECT_TRUE(MessageDlgsShown().empty());
    EXPECT_TRUE(wnd->Has(L"AddFileToPlaylist " + a + L" " + b + L" " + dir + L"other.mkv"));
}

TEST_F(Drops, PairsSubtitlesFoldersAndKinds) {
    const std::wstring video = folder.File(L"film.mkv"), subtitle = folder.File(L"film.srt");
    const std::wstring audio = folder.File(L"song.mp3"), lone = folder.File(L"lonely.srt");
    const std::wstring skin = folder.File(L"blue.vps"), sub = folder.File(L"dir/a.mkv");
    // Three parts of 120 characters make over 360 in all, beyond the classic MAX_PATH of 260,
    // while each part stays within the usual 255 for one name.
    const std::wstring longName = folder.File(std::wstring(120, L'p') + L"/" + std::wstring(120, L'q') + L"/" +
                                              std::wstring(120, L'n') + L".mkv");
    // Keeps the single video cases free of the similar files question.
    g_setting.bOpenSimilarFile = 0;
    struct Case {
        const char* name;
        std::vector<std::wstring> dropped;
        std::vector<std::wstring> calls;
    };
    // Logs are compared whole and in order, so an empty list also proves that the playlist was not
    // cleared. film.mkv is never in the listing, so the subtitle case has to find it on disk.
    const Case cases[] = {
        {"video then subtitle", {video, subtitle},
         {L"ClearPlaylist", L"AddUrlToPlaylist " + video + L" | " + subtitle, L"PlayFirstPlaylistItem"}},
        {"subtitle then video", {subtitle, video},
         {L"ClearPlaylist", L"AddUrlToPlaylist " + video + L" | " + subtitle, L"PlayFirstPlaylistItem"}},
        {"video and audio", {video, audio},
         {L"ClearPlaylist", L"AddUrlToPlaylist " + video + L" | ", L"AddUrlToPlaylist " + audio + L" | ",
          L"PlayFirstPlaylistItem"}},
        {"subtitle finds its video", {subtitle},
         {L"ClearPlaylist", L"AddUrlToPlaylist " + video + L" | " + subtitle, L"PlayFirstPlaylistItem"}},
        {"subtitle without a video", {lone}, {}},
        {"skin package installs", {skin}, {L"OpenCmdLine \"" + skin + L"\""}},
        {"folder", {folder.Path() + L"/dir"},
         {L"CollectFolderMediaFiles " + folder.Path() + L"/dir 1", L"ClearPlaylist", L"AddFileToPlaylist " + sub,
          L"PlayFirstPlaylistItem"}},
        {"long path taken whole", {longName}, {L"ClearPlaylist", L"AddUrlToPlaylist " + longName + L" | ", L"PlayFirstPlaylistItem"}},
        {"missing file", {folder.Path() + L"/gone.mkv"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wnd->folderFiles = {sub};
        Drop(c.dropped);
        EXPECT_EQ(Calls(), c.calls);
    }
}

TEST_F(Drops, WithShiftFilesJoinThePlaylistAndNothingStarts) {
    const std::wstring video = folder.File(L"film.mkv");
    vek::user::SendKey(VK_LSHIFT, true);
    // The key press must be handled before the drop for Shift to count as held.
    Pump();
    Drop({video});
    // Released again so the held key cannot carry over into later tests.
    vek::user::SendKey(VK_LSHIFT, false);
    Pump();
    EXPECT_EQ(Calls(), (std::vector<std::wstring>{L"AddUrlToPlaylist " + video + L" | "}));
}

TEST_F(Drops, ASubtitleOnOpenMediaBecomesItsSubtitle) {
    const std::wstring subtitle = folder.File(L"other.srt");
    // A media path makes the window count as having media open; without one, a lone subtitle opens
    // nothing.
    wnd->mediaPath = folder.Path() + L"/playing.mkv";
    Drop({subtitle});
    EXPECT_TRUE(wnd->Has(L"LoadSubtitleFile " + subtitle));
    EXPECT_EQ(wnd->videoText, L"Open subtitles: other.srt");
}

// An address (or a folder that lists nothing) brings no neighbours: it is
// opened alone instead of nothing being opened.
TEST_F(Drops, APathWhoseFolderListsNothingIsOpenedAlone) {
    g_setting.bOpenSimilarFile = 1;
    g_setting.bOpenAllAudioFile = 1;
    wnd->folderFiles = {};
    // One address per option: the video for similar files, the song for all audio files.
    for (const std::wstring url : {L"http://127.0.0.1:1/clip.mp4", L"http://127.0.0.1:1/song.mp3"}) {
        wnd->calls.clear();
        EXPECT_EQ(wnd->OpenPathByKind(url, 0), 1);
        EXPECT_TRUE(wnd->Has(L"AddUrlToPlaylist " + url + L" | ")) << url;
        EXPECT_TRUE(wnd->Has(L"PlayFirstPlaylistItem")) << url;
    }
}

TEST_F(Drops, DvdInformationFileOpensAlone) {
    // The content is the signature that opens a DVD's main information file. Although neighbours
    // are wanted, the expected log holds no folder listing.
    const std::wstring ifo = folder.File(L"VIDEO_TS.IFO", "DVDVIDEO-VMG");
    g_setting.bOpenNeighborFile = 1;
    Drop({ifo});
    EXPECT_EQ(Calls(), (std::vector<std::wstring>{L"ClearPlaylist", L"AddUrlToPlaylist " + ifo + L" | ",
                                                  L"PlayFirstPlaylistItem"}));
}

TEST(DroppedText, LinesAreCutAtLineBreaksAndKeptWhole) {
    const std::string longLine(300, 'u');
    // Empty pieces are dropped, so "\r\n\r\n" yields no lines. The bytes ED 95 9C are UTF-8 for
    // U+D55C, and the 300 character line must come back uncut.
    const struct {
        std::string text;
        std::vector<std::wstring> lines;
    } cases[] = {
        {"http://a\r\n\r\nhttp://c\r\n", {L"http://a", L"http://c"}},
        {"one\ntwo\rthree", {L"one", L"two", L"three"}},
        {"\r\n\r\n", {}},
        {longLine, {std::wstring(300, L'u')}},
        {"\xED\x95\x9C.mp4", {L"\uD55C.mp4"}},
    };
    for (const auto& c : cases) {
        auto lines = CBaseDropTarget::SplitDroppedLines(c.text.data(), c.text.size());
        EXPECT_EQ(std::vector<std::wstring>(lines.begin(), lines.end()), c.lines);
    }
}

} // namespace drop_test
