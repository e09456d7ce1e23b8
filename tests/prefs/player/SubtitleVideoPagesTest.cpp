// The Subtitles and Video categories over the running player: each page's
// change reaches the video decoder filter of what plays, the main window's
// subtitle or its video window, as the page hands it on.

#ifdef VEK_MAINWND_TEST_ENGINE

#include "tests/prefs/player/PlayerPrefsSupport.h"

#include "engine/VideoWnd.h"
#include "filters/yvf/IYvf.h"
#include "lang/ResourceIds.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"
#include "prefs/ThemeFontManager.h"
#include "subtitle/ISubtitle.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <atomic>
#include <filesystem>
#include <fstream>

namespace subtitle_video_pages_test {

using namespace player_prefs;
using namespace prefs_test;
namespace fs = std::filesystem;

constexpr const char* kSubtitleText = "1\n00:00:00,500 --> 00:00:15,000\nHello there\n\n";

// A folder of the test's own for media and subtitle files.
fs::path Scratch(const std::string& name) {
    const fs::path folder = fs::path(mediatest::TempDir()) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The outside font library as the theme fonts see it: it knows no font.
std::atomic<int> g_faceNameQuestions{0};
const char* NoFaceName(const char*) {
    ++g_faceNameQuestions;
    return "";
}

class SubtitlePages : public PlayerPrefs {
protected:
    void TearDown() override {
        theme_font_testing::UseLibrary(nullptr);
        PlayerPrefs::TearDown();
    }
    // The media with a subtitle beside it, opened and playing.
    bool OpenWithSubtitle() {
        const std::string media = BarsAndTone();
        if (media.empty()) return false;
        const fs::path folder = Scratch("prefs-subtitled");
        fs::copy_file(media, folder / "movie.mp4");
        WriteText(folder / "movie.srt", kSubtitleText);
        OpenAndWait((folder / "movie.mp4").string());
        return wnd->Subtitle() != nullptr;
    }
};
class VideoPages : public PlayerPrefs {};

TEST_F(SubtitlePages, SubtitlePagePositionReachesTheFilterAndEveryStyleChangeRegistersThemeFonts) {
    static const theme_font_testing::Library kLibrary{&NoFaceName, nullptr, nullptr, nullptr};
    theme_font_testing::UseLibrary(&kLibrary);
    // A list made before (by an earlier test of this run) is made again with
    // the test's library; otherwise the first conversion makes it.
    const bool madeBefore = CurrentThemeFontList() != nullptr;
    if (madeBefore) BuildThemeFontList();
    if (!OpenWithSubtitle()) GTEST_SKIP() << "ffmpeg cannot make the media, or the subtitle did not load";
    ASSERT_NE(CurrentThemeFontList(), nullptr)
        << "the first subtitle-style conversion makes the theme-font list";
    EXPECT_EQ(CurrentThemeFontList()->Entries().size(), 31u);
    vek::ComPtr<IYvf> yvf = Yvf();
    ASSERT_TRUE(yvf);
    const int questionsBefore = g_faceNameQuestions;
    UsePreferences(2, 0, [&](CSettingDlgMain&, HWND page) {
        ClickCheck(page, IDC_CK_SUBBOLD, true);
        EXPECT_EQ(g_setting.subFontStyle.Weight, 700) << "at once";
        SetDlgItemTextW(page, IDC_ED_POS_Y, L"70");
    });
    EXPECT_GT(g_faceNameQuestions.load(), questionsBefore)
        << "the style was converted with the theme fonts registered";
    int y = -1;
    ASSERT_EQ(yvf->getSubPosY(&y), S_OK);
    EXPECT_EQ(y, 70);
    EXPECT_EQ(StoredDword(L"subPosY"), 70u);
    EXPECT_EQ(StoredDword(L"subFontStyle.Weight"), 700u);
}

TEST_F(SubtitlePages, MessagePageMarginsReachTheFilterAndTheDisplayTimeIsStored) {
    const std::string media = BarsAndTone();
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    OpenAndWait(media);
    vek::ComPtr<IYvf> yvf = Yvf();
    ASSERT_TRUE(yvf);
    UsePreferences(2, 1, [&](CSettingDlgMain&, HWND page) {
        SetDlgItemTextW(page, IDC_ED_MARGIN_X, L"12");
        SetDlgItemTextW(page, IDC_ED_MSGTIME, L"3.5");
    });
    int margin = -1;
    ASSERT_EQ(yvf->getMsgMarginX(&margin), S_OK);
    EXPECT_EQ(margin, 12);
    EXPECT_EQ(g_setting.msgMarginX, 12);
    EXPECT_EQ(g_setting.msgKeepTime, 3500);
    EXPECT_EQ(StoredDword(L"msgKeepTime"), 3500u);
}

TEST_F(SubtitlePages, SubtitleFolderIsSearchedWhenMediaOpens) {
    const std::string media = BarsAndTone();
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const fs::path movies = Scratch("prefs-movies");
    const fs::path subs = Scratch("prefs-subs");
    fs::copy_file(media, movies / "film.mp4");
    WriteText(subs / "film.srt", kSubtitleText);
    vek::ui::testing::QueueFolderAnswer(vek::text::Utf8ToWide(subs.string()));
    UsePreferences(2, 2, [&](CSettingDlgMain&, HWND page) { Click(page, IDC_ADD); });
    const std::wstring folder = vek::text::Utf8ToWide(subs.string()) + L"/";
    ASSERT_EQ(g_setting.lstSubFolders.size(), 1u);
    EXPECT_EQ(g_setting.lstSubFolders.front(), folder);
    EXPECT_EQ(StoredString(L"_SUBFOLDER000"), folder);
    OpenAndWait((movies / "film.mp4").string());
    // The SubRip file is converted on a thread of its own and set when that ends.
    EXPECT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->Subtitle() != nullptr; }, 30000))
        << "the subtitle of the folder was loaded with the film";
}

TEST_F(SubtitlePages, SubtitleExtrasSyncStepIsTheSyncCommandsStep) {
    const std::string media = BarsAndTone();
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const fs::path folder = Scratch("prefs-sync");
    fs::copy_file(media, folder / "clip.mp4");
    WriteText(folder / "clip.srt", kSubtitleText);
    // Not asked whether to keep the changed sync when the media closes.
    g_setting.bSubSyncSave = 0;
    OpenAndWait((folder / "clip.mp4").string());
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->Subtitle() != nullptr; }, 30000));
    UsePreferences(
        2, 3, [&](CSettingDlgMain&, HWND page) { SetDlgItemTextW(page, IDC_ED_SUB_SYNC_BASE_TIME, L"0.3"); });
    EXPECT_EQ(g_setting.nSubSyncBaseTime, 3);
    EXPECT_EQ(StoredDword(L"nSubSyncBaseTime"), 3u);
    const int64_t before = wnd->Subtitle()->GetSyncOffset();
    wnd->SendMessage(WM_COMMAND, ID_SUB_SYNC_05F, 0);
    EXPECT_EQ(wnd->Subtitle()->GetSyncOffset() - before, 3000000) << "three tenths of a second";
}

TEST_F(VideoPages, VideoPageBrightnessReachesTheFilter) {
    const std::string media = BarsAndTone();
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    OpenAndWait(media);
    vek::ComPtr<IYvf> yvf = Yvf();
    ASSERT_TRUE(yvf);
    UsePreferences(3, 0, [&](CSettingDlgMain&, HWND page) { DragSlider(page, IDC_SD_BRIGHT, 70); });
    int bright = -1;
    ASSERT_EQ(yvf->getBright(&bright), S_OK);
    EXPECT_EQ(bright, 70);
    EXPECT_EQ(StoredDword(L"adjustBright"), 70u);
}

TEST_F(VideoPages, AspectRatioPageUserRatioIsTheOneTheWindowsUserRatioCommandApplies) {
    UsePreferences(3, 1, [&](CSettingDlgMain&, HWND page) {
        ChooseRow(page, IDC_CB_RATIO, 5);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, IDC_SD_USERRATIO)));
        DragSlider(page, IDC_SD_USERRATIO, 150);
    });
    EXPECT_EQ(g_setting.sizeRatio.cx, 200);
    EXPECT_EQ(g_setting.sizeRatio.cy, 100);
    // The window's own ratio commands: another preset, then the user's ratio
    // the page set.
    wnd->SendMessage(WM_COMMAND, ID_RATIO_4X3, 0);
    EXPECT_EQ(g_setting.sizeRatio.cx, 4);
    EXPECT_EQ(g_setting.sizeRatio.cy, 3);
    wnd->SendMessage(WM_COMMAND, ID_RATE_USER, 0);
    EXPECT_EQ(g_setting.sizeRatio.cx, 200);
    EXPECT_EQ(g_setting.sizeRatio.cy, 100);
    // The page lists the user's ratio as the window holds it.
    UsePreferences(3, 1, [&](CSettingDlgMain&, HWND page) { EXPECT_EQ(Selection(page, IDC_CB_RATIO), 5); });
}

TEST_F(VideoPages, VideoEffectOutputAndResizePagesReachTheFilter) {
    const std::string media = BarsAndTone();
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    OpenAndWait(media);
    UsePreferences(3, 2, [&](CSettingDlgMain&, HWND page) { ClickCheck(page, IDC_CK_SOFTEN, true); });
    vek::ComPtr<IYvf> yvf = Yvf();
    ASSERT_TRUE(yvf);
    int on = -1;
    ASSERT_EQ(yvf->getSoftenActive(&on), S_OK);
    EXPECT_EQ(on, 1);

    UsePreferences(3, 3, [&](CSettingDlgMain&, HWND page) {
        ClickCheck(page, IDC_CK_OUTOFFSET, true);
        DragSlider(page, IDC_SD_LUMA_X, 40);
    });
    int offset = 0;
    ASSERT_EQ(yvf->getOffsetY_X(&offset), S_OK);
    EXPECT_EQ(offset, 8);
    EXPECT_EQ(StoredDword(L"offsetY_X"), 8u);

    // The resize rules reach the filter through "Apply Now", which rebuilds it.
    UsePreferences(3, 4, [&](CSettingDlgMain&, HWND page) {
        ClickCheck(page, IDC_CK_RESIZE, true);
        Click(page, IDC_BTN_APPLYNOW);
    });
    EXPECT_TRUE(WaitPlaying());
    yvf = Yvf();
    ASSERT_TRUE(yvf);
    ASSERT_EQ(yvf->getResizeActive(&on), S_OK);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(StoredDword(L"bActiveResize"), 1u);
}

} // namespace subtitle_video_pages_test

#endif // VEK_MAINWND_TEST_ENGINE
