// The playlist over the real engine: a file named on the command line is
// added and played; previous, next and play-by-index move through a list of
// generated files and open each one.

#include "app/GlobalSetting.h"
#include "engine/GraphMain.h"
#include "engine/SuiteFilters.h"
#include "lang/ResourceIds.h"
#include "mainwnd/BaseWnd.h"
#include "mainwnd/OpenMediaSrc.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "skin/YXConBase.h"
#include "online/PlayListMain.h"
#include "online/SubBrowserWnd.h"
#include "platform/text/TextConv.h"
#include "platform/ui/WinShell.h"
#include "platform/user/UserLayer.h"
#include "tests/mainwnd/EngineMainWnd.h"
#include "tests/mainwnd/MainWndTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace playlist_play_test {

class PlayWnd : public CBaseWnd {
public:
    // Modal dialogs are not run in tests: each answers Cancel at once.
    INT_PTR RunModalDialog(CDialog&) override { return IDCANCEL; }
    INT_PTR RunModalSheet(CPropertySheet&) override { return IDCANCEL; }
    std::wstring commandLine;
    std::vector<std::wstring> errorBoxes;
    std::vector<std::wstring> osdTexts;

    std::wstring StartupCommandLine() override { return commandLine; }
    void ShowErrorBox(const std::wstring& text) override { errorBoxes.push_back(text); }
    void ShowModelessErrorBox(const std::wstring& text) override { errorBoxes.push_back(text); }
    void ShowOsdMessageArgs(int flags, std::wstring_view format,
                            std::span<const vek::text::FormatArg> args) override {
        osdTexts.emplace_back(format);
        CBaseWnd::ShowOsdMessageArgs(flags, format, args);
    }
    CGraphMain* Graph() { return m_pGraph.load(); }
    int State() const { return m_iMediaLoadState.load(); }
    CPlayListMain* List() { return m_pPlayList; }
    CSubBrowserWnd* SubBrowser() { return m_pSubBrowserWnd; }
    std::wstring RequestTitle() { return m_pOpenMediaSrc ? m_pOpenMediaSrc->m_strTitle : std::wstring(); }
};

// A media file dated an hour back (a file written just now counts as still growing).
std::wstring AgedSample(const std::string& kind) {
    const std::string path = mediatest::Sample(kind);
    if (path.empty()) return {};
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    return vek::text::Utf8ToWide(path);
}

class PlaylistPlay : public ::testing::Test {
protected:
    void SetUp() override {
        mainwndtest::UseEnglishTexts();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        g_setting.Reset(false);
        g_setting.bNoticeNoSoundCard = 0;
        g_setting.bRecentPlayList = 0;
        g_setting.bSkinRandom = 0;
        g_setting.bLogoRandom = 0;
        g_setting.bSeekbarThumbnailImg = 0;
        g_setting.bEnableThreadForOpening = 0;
        g_setting.bUseRecentFilePosition = 0;
        g_setting.bChangeWindowSize2 = 0;
        g_setting.bRepeat = 0;
        g_setting.bShuffle = 0;
        wnd = std::make_unique<PlayWnd>();
    }
    void TearDown() override {
        if (wnd && wnd->m_hWnd) {
            wnd->RequestCloseMedia(TRUE);
            wnd->DestroyWindow();
        }
        wnd.reset();
        FreeFilterModules();
    }
    bool WaitOpen() {
        return mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_OPEN; }, 60000);
    }
    bool WaitPlaying() {
        return mainwndtest::PumpUntilTrue(
            [&] { return wnd->Graph() && wnd->Graph()->GetPlaybackState() == PlaybackPlaying; }, 30000);
    }

    std::unique_ptr<PlayWnd> wnd;
};

TEST_F(PlaylistPlay, AFileOnTheCommandLineIsListedOnceAndPlays) {
    const std::wstring path = AgedSample("mkv");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    wnd->commandLine = path;
    ASSERT_TRUE(wnd->CreateMainWindow());
    ASSERT_TRUE(WaitOpen()) << "state " << wnd->State();
    EXPECT_EQ(wnd->GetPlaylistCount(), 1);
    EXPECT_EQ(wnd->HasCurrentPlaylistItem(), 1);
    EXPECT_EQ(wnd->CurrentPlaylistIndex(), 0);
    EXPECT_EQ(wnd->GetCurrentMediaPath(), path);
    ASSERT_NE(wnd->Graph(), nullptr);
    EXPECT_TRUE(WaitPlaying());
    // The picture has a window to go to, shown above the skin that shares its parent.
    HWND video = wnd->VideoWindowHandle();
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(::IsWindowVisible(video));
    EXPECT_EQ(::GetTopWindow(::GetParent(video)), video);
    // One entry: the file's name, no position text after it.
    EXPECT_EQ(wnd->RequestTitle().rfind(std::filesystem::path(path).filename().wstring(), 0), 0u)
        << wnd->RequestTitle();
    EXPECT_EQ(wnd->RequestTitle().find(L"  ["), std::wstring::npos);
    EXPECT_TRUE(wnd->errorBoxes.empty());
}

// A start with a file that has a subtitle beside it loads the subtitle module
// on a thread of its own while the window is made: the open still completes
// with the file's subtitle and plays.
TEST_F(PlaylistPlay, AFileWithASubtitleBesideItOpensWithTheSubtitle) {
    const std::wstring sample = AgedSample("mkv");
    if (sample.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    mainwndtest::ScratchFolder folder;
    const std::filesystem::path media = std::filesystem::path(vek::text::WideToUtf8(folder.Path())) / "film.mkv";
    std::filesystem::copy_file(vek::text::WideToUtf8(sample), media);
    std::filesystem::last_write_time(media, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    std::ofstream(std::filesystem::path(media).replace_extension("srt"), std::ios::binary)
        << "1\n00:00:00,000 --> 00:00:05,000\nThe first line\n\n";
    wnd->commandLine = media.wstring();
    ASSERT_TRUE(wnd->CreateMainWindow());
    ASSERT_TRUE(WaitOpen()) << "state " << wnd->State();
    // The SubRip file is converted on a thread of its own and set when that ends.
    EXPECT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->GetSubtitle() != nullptr; }, 30000));
    // The open's completion names the audio stream and the subtitle's language
    // on the skin's buttons (at skin load there was neither).
    if (YXConBase* audio = wnd->SkinControl(CID_SELECT_AUDIO_LIST)) {
        EXPECT_FALSE(audio->GetTextRef().empty());
        EXPECT_NE(audio->GetTextRef(), mainwnd::StringTable(L"lang_NoAudio"));
    }
    YXConBase* language = wnd->SkinControl(CID_SELECT_SUB_LIST);
    ASSERT_NE(language, nullptr);
    EXPECT_NE(language->GetTextRef(), mainwnd::StringTable(L"lang_SubLangNoSub"));
    EXPECT_TRUE(WaitPlaying());
    EXPECT_TRUE(wnd->errorBoxes.empty());
    wnd->RequestCloseMedia(TRUE);
    wnd->DestroyWindow();
}

// A list entry naming the user's video followed by a NUL and more text is
// never listed, opened or taken for a bookmark file: after the list plays
// and closes, the video is still there, whole. The entry after it plays.
TEST_F(PlaylistPlay, ListEntriesHoldingANulNeverReachTheVideo) {
    const std::wstring sample = AgedSample("mkv");
    if (sample.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    mainwndtest::ScratchFolder folder;
    namespace fs = std::filesystem;
    const fs::path dir = vek::text::WideToUtf8(folder.Path());
    for (const char* name : {"movie.mkv", "kept.mkv"}) {
        fs::copy_file(vek::text::WideToUtf8(sample), dir / name);
        fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    const auto videoSize = fs::file_size(dir / "movie.mkv");
    const std::string nul("\0", 1);
    const std::string movie = (dir / "movie.mkv").string(), kept = (dir / "kept.mkv").string();
    // A list with a zero in its first 1,024 bytes is no text: the entry comes later.
    const std::pair<const char*, std::string> lists[] = {
        {"list.m3u", "#" + std::string(1100, 'c') + "\n" + movie + nul + ".x\n" + kept + "\n"},
        {"list.pls", "[playlist]\nNumberOfEntries=2\nFile1=" + movie + nul + ".x\nFile2=" + kept + "\n"}};
    for (const auto& [name, bytes] : lists) {
        SCOPED_TRACE(name);
        std::ofstream(dir / name, std::ios::binary) << bytes;
        wnd = std::make_unique<PlayWnd>();
        wnd->commandLine = L"\"" + (dir / name).wstring() + L"\"";
        ASSERT_TRUE(wnd->CreateMainWindow());
        ASSERT_TRUE(WaitOpen()) << "state " << wnd->State();
        EXPECT_EQ(wnd->GetPlaylistCount(), 1);
        EXPECT_EQ(wnd->GetCurrentMediaPath(), vek::text::Utf8ToWide(kept));
        wnd->SendMessage(WM_COMMAND, ID_CLOSE_ALL, 0);
        EXPECT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_CLOSED; }, 30000));
        ASSERT_TRUE(fs::exists(dir / "movie.mkv")) << "the close deleted the video";
        EXPECT_EQ(fs::file_size(dir / "movie.mkv"), videoSize);
        wnd->DestroyWindow();
        ASSERT_TRUE(fs::exists(dir / "movie.mkv"));
    }
}

// The subtitle browser follows the main window: a subtitle dropped on the
// playing file fills its list, and a sync step rewrites its sync column.
TEST_F(PlaylistPlay, TheSubtitleBrowserListsADroppedSubtitleAndFollowsItsSync) {
    const std::wstring path = AgedSample("mkv");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    wnd->commandLine = path;
    ASSERT_TRUE(wnd->CreateMainWindow());
    ASSERT_TRUE(WaitOpen()) << "state " << wnd->State();
    wnd->SendMessage(WM_COMMAND, ID_SUB_BROWSER, 0);
    CSubBrowserWnd* browser = wnd->SubBrowser();
    ASSERT_NE(browser, nullptr);
    CSubBrowserView& rows = browser->m_wndView;

    const std::filesystem::path smi =
        std::filesystem::path(vek::text::WideToUtf8(path)).replace_extension("dropped.smi");
    std::ofstream(smi, std::ios::binary) << "<SAMI><BODY>\n<SYNC Start=1000><P Class=KRCC>first\n"
                                            "<SYNC Start=3000><P Class=KRCC>second\n</BODY></SAMI>\n";
    HDROP drop = MakeDropFiles({smi.wstring()}, POINT{20, 20}, false);
    wnd->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    ASSERT_NE(wnd->GetSubtitle(), nullptr);
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return rows.GetItemCount() == 2; }, 10000))
        << rows.GetItemCount() << " rows";
    EXPECT_EQ(rows.GetItemText(1, 2), L"3000 ms");

    g_setting.nSubSyncBaseTime = 5;
    wnd->SendMessage(WM_COMMAND, ID_SUB_SYNC_05F, 0);
    const std::wstring shifted = rows.GetItemText(1, 2);
    EXPECT_TRUE(shifted == L"3500 ms" || shifted == L"2500 ms") << vek::text::WideToUtf8(shifted);
    wnd->SendMessage(WM_COMMAND, ID_SUB_SYNC_DEF, 0);
    EXPECT_EQ(rows.GetItemText(1, 2), L"3000 ms");

    wnd->SendMessage(WM_COMMAND, ID_SUB_BROWSER, 0);
    EXPECT_EQ(wnd->SubBrowser(), nullptr);
    std::filesystem::remove(smi);
}

TEST_F(PlaylistPlay, PreviousNextAndIndexOpenTheirEntries) {
    std::vector<std::wstring> files;
    for (const char* kind : {"mkv", "mp4", "mp3"}) files.push_back(AgedSample(kind));
    for (const auto& f : files)
        if (f.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    ASSERT_TRUE(wnd->CreateMainWindow());
    wnd->ClearPlaylist();
    for (const auto& f : files) wnd->AddUrlToPlaylist(f, L"");
    ASSERT_EQ(wnd->GetPlaylistCount(), 3);
    // Adding the same path again leaves one entry.
    wnd->AddUrlToPlaylist(files[1], L"");
    EXPECT_EQ(wnd->GetPlaylistCount(), 3);

    ASSERT_EQ(wnd->PlayFirstPlaylistItem(FALSE), 1);
    ASSERT_TRUE(WaitOpen());
    EXPECT_EQ(wnd->GetCurrentMediaPath(), files[0]);
    EXPECT_NE(wnd->RequestTitle().find(L"  [1/3]"), std::wstring::npos) << wnd->RequestTitle();
    // Skip-if-open leaves the open media alone.
    EXPECT_EQ(wnd->PlayFirstPlaylistItem(TRUE), 1);
    EXPECT_EQ(wnd->GetCurrentMediaPath(), files[0]);

    // Previous at the start never wraps.
    wnd->osdTexts.clear();
    wnd->SendMessage(WM_COMMAND, ID_PLAYLISTPREV, 0);
    EXPECT_EQ(wnd->CurrentPlaylistIndex(), 0);
    EXPECT_EQ(wnd->osdTexts, std::vector<std::wstring>{mainwnd::StringTable(L"lang_PLPrevFirstFile")});

    wnd->osdTexts.clear();
    wnd->SendMessage(WM_COMMAND, ID_PLAYLISTNEXT, 0);
    ASSERT_TRUE(WaitOpen());
    EXPECT_EQ(wnd->CurrentPlaylistIndex(), 1);
    EXPECT_EQ(wnd->GetCurrentMediaPath(), files[1]);
    ASSERT_FALSE(wnd->osdTexts.empty());
    EXPECT_EQ(wnd->osdTexts.front(), mainwnd::StringTable(L"lang_PLNext"));

    EXPECT_EQ(wnd->PlayPlaylistItemAt(7), 1); // past the end: the last entry
    ASSERT_TRUE(WaitOpen());
    EXPECT_EQ(wnd->CurrentPlaylistIndex(), 2);
    EXPECT_EQ(wnd->GetCurrentMediaPath(), files[2]);
    EXPECT_NE(wnd->RequestTitle().find(L"  [3/3]"), std::wstring::npos);
    EXPECT_EQ(wnd->PlayPlaylistItemAt(-1), 0);

    // Next on the last entry with repeat off: a notice, playback left alone.
    wnd->osdTexts.clear();
    wnd->SendMessage(WM_COMMAND, ID_PLAYLISTNEXT, 0);
    EXPECT_EQ(wnd->GetCurrentMediaPath(), files[2]);
    EXPECT_EQ(wnd->osdTexts, std::vector<std::wstring>{mainwnd::StringTable(L"lang_PLNextLastFile")});
    // With repeat on it goes round to the first entry.
    g_setting.bRepeat = 1;
    wnd->SendMessage(WM_COMMAND, ID_PLAYLISTNEXT, 0);
    ASSERT_TRUE(WaitOpen());
    EXPECT_EQ(wnd->GetCurrentMediaPath(), files[0]);

    wnd->SendMessage(WM_COMMAND, ID_PLAYLISTNEXT, 0);
    ASSERT_TRUE(WaitOpen());
    wnd->SendMessage(WM_COMMAND, ID_PLAYLISTPREV, 0);
    ASSERT_TRUE(WaitOpen());
    EXPECT_EQ(wnd->CurrentPlaylistIndex(), 0);
    EXPECT_EQ(wnd->GetCurrentMediaPath(), files[0]);
    EXPECT_TRUE(WaitPlaying());
    EXPECT_TRUE(wnd->errorBoxes.empty());
}

TEST_F(PlaylistPlay, AtTheEndOfASingleEntryWithRepeatTheFileRestartsInPlace) {
    const std::wstring path = AgedSample("mp4");
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    ASSERT_TRUE(wnd->CreateMainWindow());
    wnd->AddUrlToPlaylist(path, L"");
    ASSERT_EQ(wnd->PlayFirstPlaylistItem(FALSE), 1);
    ASSERT_TRUE(WaitOpen());
    ASSERT_TRUE(WaitPlaying());
    COpenMediaSrc* request = wnd->m_pOpenMediaSrc;
    g_setting.bRepeat = 1;
    g_setting.bMaintainPlayRate = 0;
    g_setting.dCurPlayRate = 1.5;
    EXPECT_EQ(wnd->PlayNextPlaylistItem(), 1);
    // Not opened again: the same request, the rate back to normal, from the start.
    EXPECT_EQ(wnd->m_pOpenMediaSrc, request);
    EXPECT_EQ(wnd->CurrentPlaylistIndex(), 0);
    EXPECT_DOUBLE_EQ(g_setting.dCurPlayRate, 1.0);
    EXPECT_TRUE(WaitPlaying());
    // With keep-rate on the chosen rate stays.
    g_setting.bMaintainPlayRate = 1;
    g_setting.dCurPlayRate = 1.5;
    EXPECT_EQ(wnd->PlayNextPlaylistItem(), 1);
    EXPECT_DOUBLE_EQ(g_setting.dCurPlayRate, 1.5);
    EXPECT_NEAR(wnd->Graph()->GetRate(), 1.5, 1e-6);
    // Repeat off: the list has ended and nothing is current.
    g_setting.bRepeat = 0;
    EXPECT_EQ(wnd->PlayNextPlaylistItem(), 0);
    EXPECT_EQ(wnd->HasCurrentPlaylistItem(), 0);
    EXPECT_EQ(wnd->m_pOpenMediaSrc, request);
}

} // namespace playlist_play_test
