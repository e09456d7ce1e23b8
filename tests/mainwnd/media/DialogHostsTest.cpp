// The dialogs that drive the main window through their hosts, over the real
// window and a playing file: what each dialog asks of the window is done by
// the window itself (the dialogs' own tests answer for the window).

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include "common/PathFunctions.h"
#include "dialogs/DlgBookmarkEdit.h"
#include "dialogs/DlgCapAudio.h"
#include "dialogs/DlgFavorite.h"
#include "dialogs/DlgGalleryAndSnapshot.h"
#include "dialogs/DlgGrabBitmap.h"
#include "dialogs/DlgPanScanPreset.h"
#include "dialogs/DlgPlayInfo.h"
#include "dialogs/DlgWiDi.h"
#include "dialogs/SmallDialogs.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "platform/ui/UiLayer.h"
#include "online/SubBrowserWnd.h"
#include "subtitle/ISubtitle.h"

#include <fstream>
#include <sstream>

#include <filesystem>

namespace dialog_hosts_test {

using openpathtest::OpenPathFixture;
namespace fs = std::filesystem;

void Press(HWND dialog, int id) {
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

std::string Narrow(const std::wstring& text) {
    return vek::text::WideToUtf8(text);
}

// The names of the files in a folder (none when it does not exist).
std::vector<std::string> FilesIn(const std::wstring& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Narrow(folder), ec))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    return names;
}

class DialogHosts : public OpenPathFixture {
protected:
    void SetUp() override {
        OpenPathFixture::SetUp();
        ResetGrabBitmapHost();
        ResetCapAudioHost();
        ResetFavoriteHost();
        ResetPanScanHost();
        ResetSectionSkipHost();
        ResetGalleryDialogHost();
        ResetPlayInfoHost();
        ResetWiDiHost();
        ResetBookmarkEditHost();
    }
};

// The capture dialog records an animated GIF: it points the window's capture
// at a folder of its own and starts the window's burst; the encoder turns the
// frames the burst writes into the GIF, and the end of the recording stops
// the burst.
TEST_F(DialogHosts, TheGrabDialogRecordsAGifFromTheWindowsBurst) {
    const std::string media = mainwndtest::MakeBarsAndTone("hosts-gif.mp4", 20, "160x120");
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    mainwndtest::ScratchFolder scratch;
    const std::wstring captures = scratch.Path() + L"/cap/";
    fs::create_directories(Narrow(captures));
    g_setting.sVCapFolder = captures;
    g_setting.iVCapFormat = 2;
    g_setting.iVCapFileNameRule = 0;
    g_setting.bCaptureUsingExactRatio = 0;
    g_setting.bCreateCapFolder = 1;
    OpenAndWait(media);
    ASSERT_TRUE(WaitPlaying());

    wnd->SendMessage(WM_COMMAND, ID_VCAP_EXPERT, 0);
    CDlgGrabBitmap* dialog = wnd->m_pGrabBitmapDlg;
    ASSERT_NE(dialog, nullptr);
    Press(dialog->m_hWnd, IDC_BTN_GRAB);
    ASSERT_TRUE(dialog->recording);
    ASSERT_NE(dialog->encoderModule, nullptr) << "the encoder module beside the program";
    const std::wstring frames = dialog->frameFolder;
    const std::string gif = Narrow(dialog->gifPath);
    EXPECT_EQ(gif.rfind(Narrow(captures), 0), 0u) << gif;
    EXPECT_EQ(g_setting.sVCapFolder, captures) << "the user's folder is put back at once";

    // The burst's frames come and the encoder takes them into the GIF.
    std::error_code ec;
    EXPECT_TRUE(mainwndtest::PumpUntilTrue([&] { return fs::file_size(gif, ec) > 2000 && !ec; }, 30000))
        << "no GIF grew from the window's frames; the frame folder holds " << FilesIn(frames).size();
    Press(dialog->m_hWnd, IDC_BTN_GRAB);
    EXPECT_FALSE(dialog->recording);
    EXPECT_FALSE(fs::exists(Narrow(frames)));
    // The burst has ended: nothing more is written, neither into the frame
    // folder nor into the user's capture folder.
    mainwndtest::PumpUntilTrue([] { return false; }, 1000);
    EXPECT_FALSE(fs::exists(Narrow(frames))) << "the burst went on after the recording ended";
    for (const std::string& name : FilesIn(captures))
        EXPECT_EQ(name.substr(name.size() - 4), ".gif") << name << " in the capture folder";
    const auto probe =
        mediatest::Run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,nb_read_frames", "-of", "csv=p=0", gif});
    EXPECT_EQ(probe.out.substr(0, 4), "gif,") << probe.out;
    EXPECT_GE(std::atoi(probe.out.c_str() + 4), 2) << probe.out;

    Press(dialog->m_hWnd, IDCANCEL);
    EXPECT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->m_pGrabBitmapDlg == nullptr; }, 5000));
}

// The audio-capture dialog's Start and Stop run the window's capture of the
// playing sound into the capture folder, and the dialog shows the file.
TEST_F(DialogHosts, TheAudioCaptureDialogStartsAndStopsTheWindowsCapture) {
    const std::string media = mainwndtest::MakeBarsAndTone("hosts-sound.mp4", 20);
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    mainwndtest::ScratchFolder scratch;
    const std::wstring captures = scratch.Path() + L"/sound/";
    g_setting.sACapFolder = captures;
    g_setting.iACapFormat = 0;
    OpenAndWait(media);
    ASSERT_TRUE(WaitPlaying());

    wnd->SendMessage(WM_COMMAND, ID_ACAP_EXPERT, 0);
    CDlgCapAudio* dialog = wnd->m_pCapAudioDlg;
    ASSERT_NE(dialog, nullptr);
    Press(dialog->m_hWnd, IDC_BTN_START);
    wchar_t file[260] = {};
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->GetAudioCaptureFile(file) && file[0]; }, 10000))
        << "Start did not reach the window's capture";
    EXPECT_EQ(std::wstring(file).rfind(captures, 0), 0u) << Narrow(file);
    // The dialog's refresh finds the running capture.
    EXPECT_TRUE(mainwndtest::PumpUntilTrue(
        [&] { return ::IsWindowEnabled(::GetDlgItem(dialog->m_hWnd, IDC_BTN_STOP)) != FALSE; }, 5000));
    std::wstring shown(260, L'\0');
    shown.resize(::GetDlgItemTextW(dialog->m_hWnd, IDC_ED_FILENAME, shown.data(), 260));
    EXPECT_EQ(shown, Yul::GetFileNameFromPath(file));

    // Some sound plays into the capture before it is stopped (on a busy
    // machine none may have come yet right after the start).
    mainwndtest::PumpUntilTrue([] { return false; }, 1500);
    Press(dialog->m_hWnd, IDC_BTN_STOP);
    EXPECT_TRUE(mainwndtest::PumpUntilTrue(
        [&] { return ::IsWindowEnabled(::GetDlgItem(dialog->m_hWnd, IDC_BTN_START)) != FALSE; }, 5000))
        << "Stop did not end the window's capture";
    std::error_code ec;
    EXPECT_GT(fs::file_size(Narrow(file), ec), 44u) << "a WAV file with sound in it";

    Press(dialog->m_hWnd, IDCANCEL);
    EXPECT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->m_pCapAudioDlg == nullptr; }, 5000));
}

// Opening a favourite replaces the window's playlist with it and plays it;
// adding one puts it behind the entries the list has.
TEST_F(DialogHosts, AFavouriteOpensInTheWindowOrJoinsItsPlaylist) {
    const std::string first = mainwndtest::MakeBarsAndTone("hosts-favourite-a.mp4", 20);
    const std::string second = mainwndtest::MakeBarsAndTone("hosts-favourite-b.mp4", 20);
    if (first.empty() || second.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const std::wstring a = vek::text::Utf8ToWide(first), b = vek::text::Utf8ToWide(second);
    wnd->AddFileToPlaylist({L"/no/such/entry.mkv"});
    g_setting.lstFavorites = {L"[F] a||" + a, L"[F] b||" + b};
    CDlgFavorite dialog(g_setting, wnd.get());
    ASSERT_TRUE(dialog.Create(CDlgFavorite::IDD, wnd.get()));
    dialog.m_list.SetCurSel(0);
    dialog.OnOpen();
    EXPECT_TRUE(mainwndtest::PumpUntilTrue(
        [&] { return wnd->State() == MLS_OPEN && wnd->GetCurrentMediaPath() == a; }, 60000))
        << "the favourite was not played; open " << Narrow(wnd->GetCurrentMediaPath());
    EXPECT_EQ(wnd->GetPlaylistCount(), 1);
    dialog.m_list.SetCurSel(1);
    dialog.OnAddToList();
    mainwndtest::PumpUntilTrue([] { return false; }, 200);
    EXPECT_EQ(wnd->GetPlaylistCount(), 2);
    EXPECT_EQ(wnd->GetCurrentMediaPath(), a) << "adding does not play";
    dialog.DestroyWindow();
}

// The favourites dialog the window opens chooses files with the window's own
// open dialog: the translated filter of media files, and the recent folder.
TEST_F(DialogHosts, TheFavouritesChooseFilesWithTheWindowsOpenDialog) {
    mainwndtest::ScratchFolder scratch;
    const std::wstring film = scratch.File(L"film.mkv", "x");
    const std::wstring recent = scratch.Path() + L"/";
    g_setting.sRecentFolder = recent;
    g_setting.bHideRecentFolder = 0;
    g_setting.lstFavorites.clear();
    vek::ui::testing::ClearScript();
    vek::ui::testing::QueueFileDialogAnswer({true, {film}, 0});
    int favourites = 0;
    wnd->runDialog = [&](CDialog& dialog) -> INT_PTR {
        auto* favourite = dynamic_cast<CDlgFavorite*>(&dialog);
        if (!favourite) return IDCANCEL;
        ++favourites;
        if (!favourite->Create(CDlgFavorite::IDD, wnd.get())) return IDCANCEL;
        favourite->SendMessage(WM_COMMAND, ID_FAVORITEDLG_ADDFILE, 0);
        favourite->DestroyWindow();
        return IDOK;
    };
    wnd->SendMessage(WM_COMMAND, ID_FAVORITE, 0);
    wnd->runDialog = nullptr;
    ASSERT_EQ(favourites, 1);
    const auto shown = vek::ui::testing::FileDialogsShown();
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_FALSE(shown[0].filters.empty());
    EXPECT_EQ(shown[0].filters.front().first, mainwnd::StringTable(L"IDS_FILEOPEN_ENABLE"));
    EXPECT_EQ(shown[0].filters.back().first, L"All files (*.*)");
    EXPECT_EQ(shown[0].title, mainwnd::StringTable(L"lang_OpenFileTitle"));
    EXPECT_EQ(shown[0].startFolder, recent);
    ASSERT_EQ(g_setting.lstFavorites.size(), 1u);
    EXPECT_NE(g_setting.lstFavorites.front().find(film), std::wstring::npos);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The subtitle browser saves a sync shift into the subtitle file and has the
// window load the file again; the window's new subtitle shows the file as it
// now is. A second save, with nothing shifted since, leaves the file as the
// first one wrote it; so does a save after the window loaded another file.
TEST_F(DialogHosts, TheSubtitleBrowserSavesAShiftOnceThoughTheWindowReloadsTheFile) {
    const std::string media = mainwndtest::MakeBarsAndTone("hosts-subtitle.mp4", 20);
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    mainwndtest::ScratchFolder scratch;
    const std::string sami = "<SAMI><BODY>\n<SYNC Start=1000><P Class=KRCC>first\n"
                             "<SYNC Start=3000><P Class=KRCC>second\n</BODY></SAMI>\n";
    const std::wstring subtitle = scratch.File(L"film.smi", sami);
    const std::wstring other = scratch.File(L"other.smi", sami);
    OpenAndWait(media, subtitle);
    ASSERT_NE(wnd->GetSubtitle(), nullptr);
    wnd->SendMessage(WM_COMMAND, ID_SUB_BROWSER, 0);
    CSubBrowserWnd* browser = wnd->m_pSubBrowserWnd;
    ASSERT_NE(browser, nullptr);
    auto pump = [] { mainwndtest::PumpUntilTrue([] { return false; }, 200); };
    auto starts = [&](const std::wstring& file) {
        const std::string text = ReadAll(Narrow(file));
        std::vector<int> found;
        for (size_t at = text.find("Start="); at != std::string::npos; at = text.find("Start=", at + 1))
            found.push_back(std::atoi(text.c_str() + at + 6));
        return found;
    };

    // Cues half a second later, saved into the file, which the window loads again.
    ASSERT_TRUE(wnd->ShiftSubtitleSync(-5000000));
    browser->SendMessage(WM_COMMAND, ID_SB_SAVE, 0);
    pump();
    EXPECT_EQ(starts(subtitle), (std::vector<int>{1500, 3500}));
    ASSERT_NE(wnd->GetSubtitle(), nullptr);
    EXPECT_EQ(wnd->GetSubtitle()->GetSyncOffset(), 0) << "the reloaded file holds the shift itself";
    browser->SendMessage(WM_COMMAND, ID_SB_SAVE, 0);
    pump();
    EXPECT_EQ(starts(subtitle), (std::vector<int>{1500, 3500})) << "a save without a shift changed the file";

    // Another file loaded by the window is saved as it is, too.
    ASSERT_EQ(wnd->LoadSubtitleFile(other), 1);
    pump();
    browser->SendMessage(WM_COMMAND, ID_SB_SAVE, 0);
    pump();
    EXPECT_EQ(starts(other), (std::vector<int>{1000, 3000}))
        << "the first file's shift went into another file";
    wnd->SendMessage(WM_COMMAND, ID_SUB_BROWSER, 0);
    EXPECT_EQ(wnd->m_pSubBrowserWnd, nullptr);
}

// The preset dialog's Apply shows the selected preset on the window's video:
// the video window takes the preset's position and size and lays the picture
// out again; Add starts a preset from what the video shows now.
TEST_F(DialogHosts, ThePanScanDialogShowsAPresetOnTheWindowsVideo) {
    const std::string media = mainwndtest::MakeBarsAndTone("hosts-panscan.mp4", 20, "160x120");
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    g_setting.psPresets.DeleteAllRecords();
    SPSPreset half;
    std::wcscpy(half.name, L"Half");
    half.x = 100;
    half.y = 100;
    half.cx = 50;
    half.cy = 50;
    g_setting.psPresets.Records().push_back(half);
    OpenAndWait(media);
    ASSERT_TRUE(WaitPlaying());
    CVideoWnd* video = wnd->GetVideoWnd();
    ASSERT_TRUE(mainwndtest::PumpUntilTrue(
        [&] { return video->GetVideoRect().right > video->GetVideoRect().left; }, 10000));
    const RECT before = video->GetVideoRect();

    CDlgPanScanPreset dialog(g_setting, wnd.get());
    ASSERT_TRUE(dialog.Create(CDlgPanScanPreset::IDD, wnd.get()));
    HWND list = ::GetDlgItem(dialog.m_hWnd, IDC_LB_PRESET);
    ::SendMessageW(list, LB_SETCURSEL, 0, 0);
    ::SendMessageW(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_LB_PRESET, LBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(list));
    Press(dialog.m_hWnd, IDC_BTN_APPLY);
    const PanScanParams& shown = video->PanScan();
    EXPECT_EQ((std::vector<int>{shown.posX, shown.posY, shown.sizeX, shown.sizeY}),
              (std::vector<int>{100, 100, 50, 50}));
    const RECT after = video->GetVideoRect();
    EXPECT_LT((after.right - after.left) * 4, (before.right - before.left) * 3)
        << "the picture was not laid out at half its size: " << before.right - before.left << " then "
        << after.right - after.left;

    // Add copies the video's record into a new preset.
    video->PanScan().posX = 60;
    video->PanScan().sizeY = 140;
    Press(dialog.m_hWnd, IDC_BTN_ADD);
    ASSERT_EQ(g_setting.psPresets.Records().size(), 2u);
    const SPSPreset& added = g_setting.psPresets.Records().back();
    EXPECT_EQ((std::vector<int>{added.x, added.y, added.cx, added.cy}), (std::vector<int>{60, 100, 50, 140}));
    dialog.DestroyWindow();
}

// The skip settings dialog, run by the window's command, writes the window's
// skip settings; the window then plays only the range between them.
TEST_F(DialogHosts, TheSkipDialogSetsTheRangeTheWindowPlays) {
    const std::string media = mainwndtest::MakeBarsAndTone("hosts-skip.mp4", 20);
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    g_setting.bSectionSkip = 0;
    g_setting.bIntroSkip = 0;
    g_setting.bOutroSkip = 0;
    g_setting.nIntroSec = 0;
    g_setting.nOutroSec = 0;
    OpenAndWait(media);
    ASSERT_TRUE(WaitPlaying());
    bool ran = false;
    wnd->runDialog = [&](CDialog& dialog) -> INT_PTR {
        auto* skip = dynamic_cast<CDlgSectionSkip*>(&dialog);
        if (!skip || !skip->Create(CDlgSectionSkip::IDD, wnd.get())) return IDCANCEL;
        ran = true;
        for (int id : {IDC_CK_SKIPACTIVE, IDC_CK_INTRO, IDC_CK_OUTRO}) {
            ::SendMessageW(::GetDlgItem(skip->m_hWnd, id), BM_SETCHECK, BST_CHECKED, 0);
            Press(skip->m_hWnd, id);
        }
        ::SetWindowTextW(::GetDlgItem(skip->m_hWnd, IDC_ED_INTRO), L"5");
        ::SetWindowTextW(::GetDlgItem(skip->m_hWnd, IDC_ED_OUTRO), L"4");
        Press(skip->m_hWnd, IDOK);
        skip->DestroyWindow();
        return IDOK;
    };
    wnd->SendMessage(WM_COMMAND, ID_SECTIONSKIPSET, 0);
    ASSERT_TRUE(ran);
    EXPECT_EQ((std::vector<int>{g_setting.bSectionSkip, g_setting.bIntroSkip, g_setting.nIntroSec,
                                g_setting.bOutroSkip, g_setting.nOutroSec}),
              (std::vector<int>{1, 1, 5, 1, 4}));
    EXPECT_EQ(wnd->m_nPlayRangeStart, 5);
    EXPECT_EQ(wnd->m_nPlayRangeEnd, 16);
    EXPECT_TRUE(
        mainwndtest::PumpUntilTrue([&] { return wnd->Graph()->GetCurrentPosition() >= 50000000; }, 5000))
        << "playback stayed in the skipped intro at " << wnd->Graph()->GetCurrentPosition();
}

// The snapshot command (Ctrl+Q) opens the image-output dialog on its
// thumbnail-sheet tab, with the sheet maker the one Start runs.
TEST_F(DialogHosts, TheSnapshotCommandOpensTheSheetTab) {
    const std::string media = mainwndtest::MakeBarsAndTone("hosts-sheet.mp4", 20, "160x120");
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    OpenAndWait(media);
    ASSERT_TRUE(WaitPlaying());
    int dialogs = 0, shownTab = -1;
    bool galleryShown = true;
    wnd->runDialog = [&](CDialog& dialog) -> INT_PTR {
        auto* output = dynamic_cast<DlgGalleryAndSnapshot*>(&dialog);
        if (!output) return IDCANCEL;
        ++dialogs;
        if (!output->Create(DlgGalleryAndSnapshot::IDD, wnd.get())) return IDCANCEL;
        shownTab = output->m_tab.GetCurSel();
        for (HWND child = ::GetWindow(output->m_tab.m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
            if (::GetDlgItem(child, IDC_RADIO_IMGCNT)) galleryShown = (::GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) != 0;
        output->DestroyWindow();
        return IDCANCEL;
    };
    wnd->SendMessage(WM_COMMAND, ID_VCAP_SNAPSHOT, 0);
    wnd->runDialog = nullptr;
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(shownTab, 1) << "the thumbnail-sheet tab first";
    EXPECT_FALSE(galleryShown) << "the single-frame page stays hidden";
}

// The thumbnail sheet of the window's media with its subtitle on: the sheet's
// worker reaches the window's graph, video window and settings through the
// window's thread, and the sheet is made while the player goes on.
TEST_F(DialogHosts, TheThumbnailSheetOfMediaWithASubtitleIsMadeFromTheWindowsGraph) {
    const std::string media = mainwndtest::MakeBarsAndTone("hosts-sheetsub.mp4", 20, "160x120");
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    mainwndtest::ScratchFolder scratch;
    const std::wstring subtitle = scratch.File(
        L"hosts-sheetsub.smi", "<SAMI><BODY>\n<SYNC Start=1000><P Class=KRCC>first\n</BODY></SAMI>\n");
    OpenAndWait(media, subtitle);
    ASSERT_TRUE(WaitPlaying());
    g_setting.bActiveSub = 1;
    const std::wstring out = scratch.File(L"sheets/keep", "");
    g_setting.sGallerySavePath = out.substr(0, out.size() - 4);
    g_setting.nSnapshotPerLineImg = 2;
    g_setting.nSnapshotPerPostImg = 2;
    g_setting.nSnapshotTotalImg = 4;
    const int volume = g_setting.nVolume;
    bool started = false, finished = false;
    std::wstring status;
    wnd->runDialog = [&](CDialog& dialog) -> INT_PTR {
        auto* output = dynamic_cast<DlgGalleryAndSnapshot*>(&dialog);
        if (!output) return IDCANCEL;
        if (!output->Create(DlgGalleryAndSnapshot::IDD, wnd.get())) return IDCANCEL;
        Press(output->m_hWnd, IDC_BT_START);
        started = output->Running();
        finished = mainwndtest::PumpUntilTrue([&] { return !output->Running(); }, 120000);
        // The finish report comes as a message.
        mainwndtest::PumpUntilTrue([] { return false; }, 200);
        wchar_t text[200] = {};
        ::GetDlgItemTextW(output->m_hWnd, IDC_ST_STATS, text, 200);
        status = text;
        output->DestroyWindow();
        return IDCANCEL;
    };
    wnd->SendMessage(WM_COMMAND, ID_VCAP_SNAPSHOT, 0);
    wnd->runDialog = nullptr;
    EXPECT_TRUE(started);
    ASSERT_TRUE(finished);
    EXPECT_EQ(status, L"Complete");
    bool sheet = false;
    for (const std::string& name : FilesIn(g_setting.sGallerySavePath))
        sheet = sheet || name.find("_Snapshot.") != std::string::npos;
    EXPECT_TRUE(sheet) << "no sheet in " << Narrow(g_setting.sGallerySavePath);
    // The player's state comes back: its subtitle, its volume, its playback.
    EXPECT_EQ(g_setting.bActiveSub, 1);
    EXPECT_EQ(g_setting.nVolume, volume);
    EXPECT_TRUE(WaitPlaying());
}

// What the gallery, playback-information, wireless-display and bookmark
// dialogs ask of the window is answered by the window playing a file.
TEST_F(DialogHosts, TheOtherDialogsHostsAnswerFromTheWindow) {
    const std::string media = mainwndtest::MakeBarsAndTone("hosts-answers.mp4", 20, "160x120");
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    mainwndtest::ScratchFolder scratch;
    const std::wstring subtitle =
        scratch.File(L"film.smi", "<SAMI><BODY>\n<SYNC Start=1000><P Class=KRCC>first\n</BODY></SAMI>\n");
    OpenAndWait(media, subtitle);
    ASSERT_TRUE(WaitPlaying());
    const std::wstring path = vek::text::Utf8ToWide(media);

    GalleryDialogHost& gallery = TheGalleryDialogHost();
    EXPECT_EQ(gallery.currentMediaPath(), path);
    // A SAMI subtitle needs no converter: answered at once.
    std::wstring answered = L"-";
    EXPECT_EQ(gallery.currentSubtitlePath([&](const std::wstring& sami) { answered = sami; }), nullptr);
    EXPECT_EQ(answered, subtitle);
    const SIZE size = gallery.videoSize();
    EXPECT_EQ((std::vector<long>{size.cx, size.cy}), (std::vector<long>{160, 120}));

    PlayInfoHost& info = ThePlayInfoHost();
    EXPECT_EQ(info.graph(), wnd->Graph());
    EXPECT_EQ(info.mediaPath(), path);
    EXPECT_EQ(info.mainWindow(), wnd->m_hWnd);

    BookmarkEditHost& bookmarks = TheBookmarkEditHost();
    EXPECT_EQ(bookmarks.mainWindow(), wnd->m_hWnd);
    EXPECT_EQ(bookmarks.currentMediaPath(), path);
    bookmarks.seekTo(8.0);
    EXPECT_TRUE(
        mainwndtest::PumpUntilTrue([&] { return wnd->Graph()->GetCurrentPosition() >= 80000000; }, 5000))
        << "the bookmark's seek did not reach the graph: " << wnd->Graph()->GetCurrentPosition();

    // Connecting a wireless display leaves full screen and comes back to it.
    WiDiHost& widi = TheWiDiHost();
    EXPECT_EQ(widi.mainWindow(), wnd->m_hWnd);
    widi.enterFullScreen();
    EXPECT_EQ(g_setting.nScreenMode, 1);
    widi.leaveFullScreen();
    EXPECT_EQ(g_setting.nScreenMode, 0);
    widi.restartMainTimer();
}

} // namespace dialog_hosts_test
