// The Audio, Filter and Others categories over the running player: each
// page's change reaches the audio filter or the video decoder filter of what
// plays, the next graph, the main window's speech, or the settings that the
// opener saved.

#ifdef VEK_MAINWND_TEST_ENGINE

#include "tests/platform/shell/ShellTestSupport.h"
#include "tests/prefs/player/PlayerPrefsSupport.h"

#include "common/MessageDlg.h"
#include "dialogs/PluginDsp.h"
#include "dialogs/TextToSpeech.h"
#include "filters/yvf/IYvf.h"
#include "platform/text/TextConv.h"
#include "lang/ResourceIds.h"
#include "prefs/FileAssociation.h"
#include "siblings/yaf/IYaf.h"

#include <optional>
#include <vector>

namespace audio_filter_other_pages_test {

using namespace player_prefs;
using namespace prefs_test;

// The fixtures add nothing to PlayerPrefs and only group the tests by category. The first argument
// of UsePreferences follows the same split: 4 for audio, 5 for filters, 6 for the others.
class AudioPages : public PlayerPrefs {};
class FilterPages : public PlayerPrefs {};
class OtherPages : public PlayerPrefs {};

// The callback changes controls while the page is open. The filter and the stored settings are
// read only after UsePreferences returns, so the checks cover what remains once the window is
// done.
TEST_F(AudioPages, AudioPageEqualiserAndChannelsReachTheAudioFilter) {
    const std::string media = BarsAndTone();
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    OpenAndWait(media);
    vek::ComPtr<IYaf> yaf = Yaf();
    // The filter belongs to the playing graph, so it is fetched after OpenAndWait. The ComPtr
    // holds it across the preferences window, and the getters below ask the same object that was
    // playing before the change.
    ASSERT_TRUE(yaf);
    UsePreferences(4, 0, [&](CSettingDlgMain&, HWND page) {
        ClickCheck(page, IDC_CK_EQACTIVE, true);
        DragSlider(page, IDC_SD_EQ01, -40, WM_VSCROLL); // the slider shows the band negated
        ChooseRow(page, IDC_CB_CH, 1);                  // "2.0 Stereo", posted to the window
    });
    // The channel choice travels as a posted message, so it takes effect only when the queue is
    // run. Without this the getter could still see the old channel count.
    Pump();
    // Starts at a value neither state uses, so a getter that returns S_OK without writing still
    // fails the check.
    int value = -1;
    ASSERT_EQ(yaf->GetEqualizerActive(&value), S_OK);
    EXPECT_EQ(value, 1);
    int32_t bands[10] = {};
    ASSERT_EQ(yaf->GetEqualizerValues(bands), S_OK);
    // The slider was dragged to -40 and the page negates it, so the first band arrives as 40.
    EXPECT_EQ(bands[0], 40);
    ASSERT_EQ(yaf->GetAudioOutputChannels(&value), S_OK);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(StoredDword(L"nAudioOutCh"), 2u);
}

TEST_F(AudioPages, PluginPageLoadsThePluginIntoTheAudioPath) {
    const std::string media = BarsAndTone();
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    // Built from the same folder the setting below receives, so the path the page stores can be
    // compared as a whole.
    const std::wstring plugin = CPlugin_dsp::PluginFolder() + L"dsp_vekprefs_ok.so";
    g_setting.sDSPFolder = CPlugin_dsp::PluginFolder();
    OpenAndWait(media);
    vek::ComPtr<IYaf> yaf = Yaf();
    ASSERT_TRUE(yaf);
    UsePreferences(4, 1, [&](CSettingDlgMain&, HWND page) {
        HWND list = GetDlgItem(page, IDC_LB_DSPS);
        const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
        // Stays -1 when no row matches, and the loop ends at the first match. Only the end of the
        // row's text is compared, because the file name stands there in brackets.
        int row = -1;
        for (int i = 0; i < count && row < 0; ++i) {
            wchar_t text[512] = {};
            SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            if (std::wstring(text).ends_with(L"[dsp_vekprefs_ok.so]")) row = i;
        }
        // Row 0 is refused as well as -1: the plug-in has to be listed below the first row.
        ASSERT_GT(row, 0) << "the plug-in is listed";
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
        // LB_SETCURSEL moves the selection without notifying the parent, so the notification a
        // user's click would cause is sent by hand. Without it the page would not learn of the
        // choice.
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_LB_DSPS, LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
    });
    EXPECT_EQ(g_setting.sCurDSPPath, plugin);
    EXPECT_EQ(StoredString(L"sCurDSPPath"), plugin);
    winampDSPModule* module = nullptr;
    ASSERT_EQ(yaf->GetDspPlugin(&module), S_OK);
    EXPECT_NE(module, nullptr) << "the plug-in's module is in the audio path";
}

TEST_F(AudioPages, AudioEffectPageReverbReachesTheAudioFilter) {
    const std::string media = BarsAndTone();
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    OpenAndWait(media);
    vek::ComPtr<IYaf> yaf = Yaf();
    ASSERT_TRUE(yaf);
    UsePreferences(4, 2, [&](CSettingDlgMain&, HWND page) {
        ClickCheck(page, IDC_CK_REVERB_ACTIVE, true);
        // Unlike the equaliser bands this slider is not negated: 30 here is 30 in the filter and
        // in the stored setting.
        DragSlider(page, IDC_SD_REVERB_LEVEL, 30);
    });
    int value = -1;
    ASSERT_EQ(yaf->GetReverbActive(&value), S_OK);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(yaf->GetReverbLevel(&value), S_OK);
    EXPECT_EQ(value, 30);
    EXPECT_EQ(StoredDword(L"nRBLevel"), 30u);
}

TEST_F(FilterPages, CodecPageFrameSkipRebuildsTheVideoFilter) {
    const std::string media = BarsAndTone();
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    // Frame skip must start switched on, otherwise clearing the box would change nothing and the
    // test would prove nothing.
    ASSERT_EQ(g_setting.bUseFrameSkip, 1);
    OpenAndWait(media);
    UsePreferences(5, 1,
                   [&](CSettingDlgMain&, HWND page) { ClickCheck(page, IDC_CK_USE_FRAME_SKIP, false); });
    // Playback has to be running again before the filter is fetched. A pointer taken before the
    // change could belong to the filter that was replaced.
    EXPECT_TRUE(WaitPlaying());
    vek::ComPtr<IYvf> yvf = Yvf();
    ASSERT_TRUE(yvf);
    int on = -1;
    ASSERT_EQ(yvf->getFrameSkip(&on), S_OK);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(StoredDword(L"bUseFrameSkip"), 0u);
}

TEST_F(FilterPages, BlacklistPageKeepsTheVideoFilterOutOfTheNextGraph) {
    const std::string media = BarsAndTone();
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    OpenAndWait(media);
    // The filter has to be in the first graph, or its absence from the second would not show that
    // the block works.
    ASSERT_TRUE(Yvf());
    UsePreferences(5, 2, [&](CSettingDlgMain&, HWND page) { ClickCheck(page, IDC_CK_BLOCK_YVF, true); });
    EXPECT_EQ(g_setting.bNotUseYVF, 1);
    EXPECT_EQ(StoredDword(L"bNotUseYVF"), 1u);
    EXPECT_TRUE(Yvf()) << "what plays keeps its filter";
    // Closing ends the graph that still holds the filter, and the pump lets the close finish
    // before the item is opened again.
    wnd->RequestCloseMedia(TRUE);
    Pump();
    // The next open warns that the built-in filters are off, a modal box the
    // open waits on; it is answered without ticking its box.
    ClearMessageDlgScript();
    // Queued before the open because the box is modal and needs its answer ready. The 0 leaves the
    // check box clear, which is why bNotifyFastPlayMode is still 1 at the end.
    QueueMessageDlgAnswer(IDOK, 0);
    wnd->PlayFirstPlaylistItem(FALSE);
    // Either state counts as opened, and the wait gives up after 60 seconds.
    ASSERT_TRUE(
        mainwndtest::PumpUntilTrue([&] { return wnd->State() == MLS_OPEN || wnd->State() == 3; }, 60000));
    EXPECT_FALSE(Yvf()) << "the next graph is built without the video decoder filter";
    const std::vector<MessageDlgShown> shown = MessageDlgsShown();
    ASSERT_EQ(shown.size(), 1u) << "the open warned once";
    EXPECT_EQ(shown[0].caption, L"Alert");
    EXPECT_EQ(g_setting.bNotifyFastPlayMode, 1) << "the box was not ticked: the next open warns again";
}

// No media is opened here, so only the stored settings are checked.
TEST_F(FilterPages, SourceAndAdvancedPagesAreSavedForTheNextGraph) {
    g_setting.bUseBuiltInFilter_MP4 = 1;
    UsePreferences(5, 0, [&](CSettingDlgMain&, HWND page) {
        LVITEMW item{};
        // The mask limits the change to the check box image, leaving selection and focus alone. In
        // a list view with check boxes image 1 is clear and image 2 is ticked, so this clears row
        // 3, the MP4 row.
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.state = INDEXTOSTATEIMAGEMASK(1);
        SendDlgItemMessageW(page, IDC_LT_SOURCE_FILTER, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&item));
    });
    EXPECT_EQ(StoredDword(L"bUseBuiltInFilter_MP4"), 0u);
    UsePreferences(5, 3, [&](CSettingDlgMain&, HWND page) {
        // CheckRadioButton only moves the mark and sends no command. The click after it is what
        // lets the page react to the choice.
        CheckRadioButton(page, IDC_RD_RENDER_DEF, IDC_RD_RENDER_ADV, IDC_RD_RENDER_ADV);
        Click(page, IDC_RD_RENDER_ADV);
    });
    EXPECT_EQ(StoredDword(L"iFilterRenderer"), 1u);
}

TEST_F(OtherPages, FileTypesPageTakesTheCheckedTypeOver) {
    // Made before the association services are installed and kept to the end of the test, so the
    // final check runs while the same home is in place.
    shelltest::ScratchHome home;
    InstallAssociationServices();
    // The type must start out unassociated, so that the final check can only pass through the
    // page's work.
    ASSERT_FALSE(IsExtensionAssociated(L".mkv"));
    UsePreferences(6, 0, [&](CSettingDlgMain&, HWND page) {
        const auto& table = BuildAssociationTable();
        // A table index is used directly as the list row, so the list must show the types in table
        // order. Image 2 ticks the box.
        for (size_t row = 0; row < table.size(); ++row) {
            if (table[row].extension != L".mkv") continue;
            LVITEMW item{};
            item.stateMask = LVIS_STATEIMAGEMASK;
            item.state = INDEXTOSTATEIMAGEMASK(2);
            SendDlgItemMessageW(page, IDC_LIST_TYPE, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
        }
    });
    EXPECT_TRUE(IsExtensionAssociated(L".mkv"));
}

TEST_F(OtherPages, VodAccessibilityAndLogPagesReachTheirReaders) {
    UsePreferences(6, 1, [&](CSettingDlgMain&, HWND page) {
        ChooseRow(page, IDC_CB_PROXYTYPE, 2);
        SetDlgItemTextW(page, IDC_ED_SERVER, L"socks.example");
        // Typed as text and stored as a number, hence the DWORD check below.
        SetDlgItemTextW(page, IDC_ED_PORT, L"1081");
    });
    EXPECT_EQ(StoredDword(L"nProxyType"), 2u);
    EXPECT_EQ(StoredString(L"sProxyHost"), L"socks.example");
    EXPECT_EQ(StoredDword(L"nProxyPort"), 1081u);

    // The window's own speech object, fetched once and watched through the raw pointer both while
    // the page is open and after it closes.
    CTextToSpeech* speech = wnd->Speech();
    ASSERT_NE(speech, nullptr);
    UsePreferences(6, 2, [&](CSettingDlgMain&, HWND page) {
        ClickCheck(page, IDC_CK_TTSACTIVE, true);
        // Checked inside the callback, while the preferences are still open. The rate and the
        // queue flag are checked only after the window is done.
        EXPECT_EQ(speech->m_enabled, 1) << "at once";
        DragSlider(page, IDC_SD_TTSSPEED, 5);
        ClickCheck(page, IDC_CK_TTSREADCONTINUE, true);
    });
    EXPECT_EQ(speech->m_rate, 5);
    // Follows the read-continue box, which was ticked after speech was switched on.
    EXPECT_EQ(speech->m_queue, 1);
    EXPECT_EQ(StoredDword(L"bTTSActive"), 1u);

    UsePreferences(6, 3, [&](CSettingDlgMain&, HWND page) { ClickCheck(page, IDC_CK_MAKE_LOG, true); });
    EXPECT_EQ(StoredDword(L"bMakeLog"), 1u);
}

} // namespace audio_filter_other_pages_test

#endif // VEK_MAINWND_TEST_ENGINE
