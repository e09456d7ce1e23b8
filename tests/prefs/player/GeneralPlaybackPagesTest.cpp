// The General and Playback categories over the running player: each page's
// change made as the user makes it, the frame closed with its Close button,
// and the change found where the page hands it on (the main window, what
// plays, or the settings the opener saved).

#ifdef VEK_MAINWND_TEST_ENGINE

#include "tests/prefs/player/PlayerPrefsSupport.h"

#include "app/CustomKeySet.h"
#include "app/UpdateCheck.h"
#include "common/MessageDlg.h"
#include "engine/VideoWnd.h"
#include "filters/yvf/IYvf.h"
#include "lang/ResourceIds.h"
#include "platform/core/Folders.h"
#include "platform/text/TextConv.h"
#include "skin/YXConButton.h"
#include "skin/YXWindowMain.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <filesystem>

namespace general_playback_pages_test {

using namespace player_prefs;
using namespace prefs_test;

class GeneralPages : public PlayerPrefs {};

// Ends a preferences frame opened over the one a test works in.
std::function<void()> g_closeOtherFrame;
// A timer callback carries no context of its own, so the test puts its work in g_closeOtherFrame.
// The empty check lets a tick that comes with nothing set pass without effect.
void CALLBACK CloseOtherFrame(HWND, UINT, UINT_PTR, DWORD) {
    if (g_closeOtherFrame) g_closeOtherFrame();
}
class PlaybackPages : public PlayerPrefs {};

TEST_F(GeneralPages, GeneralPageOnTopReachesTheWindowAtOnceAndMessagesWhenItCloses) {
    const std::string media = BarsAndTone();
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    g_setting.msgDrawType = 0; // messages drawn by the video filter
    OpenAndWait(media);
    vek::ComPtr<IYvf> yvf = Yvf();
    ASSERT_TRUE(yvf);
    int active = -1;
    ASSERT_EQ(yvf->getMsgActive(&active), S_OK);
    EXPECT_EQ(active, 1);
    // The body runs while the frame is still open, so checks inside it see what a page does at
    // once and checks after the call see what closing the frame applied.
    UsePreferences(0, 0, [&](CSettingDlgMain&, HWND page) {
        ClickCheck(page, IDC_CK_ONTOP, true);
        EXPECT_EQ(g_setting.nOnTopMode, 1);
        EXPECT_TRUE(GetWindowLongW(wnd->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST) << "at once";
        ClickCheck(page, IDC_CK_MESSAGE, false);
        EXPECT_EQ(g_setting.bActiveMsg, 1) << "the display switches go on apply";
    });
    EXPECT_EQ(g_setting.bActiveMsg, 0);
    // The same filter pointer is asked again, without reopening the media, so the switch must have
    // reached the filter that was already playing.
    ASSERT_EQ(yvf->getMsgActive(&active), S_OK);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(StoredDword(L"nOnTopMode"), 1u);
    // A value missing from the registry reads as StoredDword's fallback, 0xDEADBEEF, so an unsaved
    // switch cannot pass for a saved 0.
    EXPECT_EQ(StoredDword(L"bActiveMsg"), 0u);
}

TEST_F(GeneralPages, SkinPageThemeRecoloursTheWindowsSkin) {
    YXWindowMain* skin = wnd->GetSkinWindow();
    if (!skin || skin->ThemeCount() < 2) GTEST_SKIP() << "the window's skin has no second colour theme";
    const int before = skin->ThemeIndex();
    UsePreferences(0, 1, [&](CSettingDlgMain&, HWND page) {
        EXPECT_TRUE(Enabled(page, IDC_CB_COLORTHEME));
        // The chosen row must differ from the current theme or the check after closing would prove
        // nothing: theme 1 goes to 0, and 0 or 2 goes to 1.
        ChooseRow(page, IDC_CB_COLORTHEME, before == 1 ? 0 : 1);
    });
    EXPECT_EQ(wnd->GetSkinWindow()->ThemeIndex(), before == 1 ? 0 : 1);
}

TEST_F(GeneralPages, LogoPageShowsThePickedLogoWithItsLayout) {
    const std::string picture =
        mediatest::MakeMedia("prefs-logo.bmp", {"-f", "lavfi", "-i", "color=c=red:size=64x48", "-frames:v",
                                                "1", "-pix_fmt", "bgr24"});
    if (picture.empty()) GTEST_SKIP() << "ffmpeg cannot make the picture";
    // The picture has to be in the folder before the preferences open, because the test looks for
    // it in the page's list and does not refresh that list.
    const std::filesystem::path logos =
        std::filesystem::path(vek::text::WideToUtf8(vek::UserMirrorFolder())) / "LOGOS";
    std::filesystem::create_directories(logos);
    std::filesystem::copy_file(picture, logos / "red.bmp", std::filesystem::copy_options::overwrite_existing);
    UsePreferences(0, 2, [&](CSettingDlgMain&, HWND page) {
        HWND list = GetDlgItem(page, IDC_LST_LOGO);
        LVFINDINFOW find{};
        find.flags = LVFI_STRING;
        find.psz = L"red.bmp";
        // A start index of -1 searches from the first row, and the result is -1 when no row has
        // this text.
        const int row = static_cast<int>(
            SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
        // A failed assertion leaves only this lambda. The frame is still closed afterwards and the
        // LOGOS folder is still removed at the end of the test.
        ASSERT_GE(row, 0);
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        // Changing the item state makes the list view notify its parent, as a user's selection
        // would, and the page's reaction is checked right after.
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(g_setting.sLogoFileName, L"red.bmp");
        EXPECT_EQ(wnd->GetVideoWnd()->m_nBackgroundMode, 2) << "centred, at once";
        // CheckRadioButton only moves the mark within the group and sends the page no
        // notification. The click that follows is what tells the page.
        CheckRadioButton(page, IDC_RD_CENTER, IDC_RD_FIXEDSTRETCH, IDC_RD_TILE);
        Click(page, IDC_RD_TILE);
    });
    EXPECT_EQ(wnd->GetVideoWnd()->m_nBackgroundMode, 4);
    EXPECT_EQ(wnd->GetVideoWnd()->LogoImage().width, 64u) << "the picture is the window's logo";
    EXPECT_EQ(StoredString(L"sLogoFileName"), L"red.bmp");
    // The stored layout and the window's background mode are numbered differently: the tile choice
    // is 2 here but 4 in m_nBackgroundMode.
    EXPECT_EQ(StoredDword(L"iLogoType"), 2u);
    std::filesystem::remove_all(logos);
}

TEST_F(GeneralPages, MousePageActionIsWhatARightClickDoes) {
    const std::string media = BarsAndTone();
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    OpenAndWait(media);
    UsePreferences(0, 4, [&](CSettingDlgMain&, HWND page) {
        ChooseRow(page, IDC_COMBO_RCLK, 6); // "Play/Pause"
    });
    EXPECT_EQ(g_setting.nMCRClk, 6);
    EXPECT_EQ(StoredDword(L"nMCRClk"), 6u);
    // The message goes straight to the window with client coordinates (100, 100). The pause may
    // complete later, so the state is waited for and not read once.
    wnd->SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(100, 100));
    EXPECT_TRUE(WaitState(PlaybackPaused)) << "the right click paused what plays";
}

TEST_F(GeneralPages, KeyboardPageBindingIsAKeyOfTheWindow) {
    const std::string media = BarsAndTone();
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    OpenAndWait(media);
    CCustomKeySet* keys = wnd->GetCustomKeySet();
    ASSERT_NE(keys, nullptr);
    SCustomKey unused;
    // K without modifiers must be free at the start, or the lookup after the change could find an
    // older binding. SetUp deletes the saved key file before it makes the window for this reason.
    ASSERT_FALSE(keys->Lookup('K', 0, unused));
    UsePreferences(0, 6, [&](CSettingDlgMain&, HWND page) {
        // The Add button opens a second modal dialog inside the preferences frame. It is
        // recognised by its hotkey control, which is why that id is passed along.
        ClickWithDialog(page, IDC_BUTTON_ADD, IDC_HOTKEY_COMMAND, [](HWND editor) {
            HWND commands = GetDlgItem(editor, IDC_COMBO_COMMAND);
            const int count = static_cast<int>(SendMessageW(commands, CB_GETCOUNT, 0, 0));
            int row = -1;
            for (int i = 0; i < count && row < 0; ++i) {
                // The row is found by the command name at the end of its text, so the order of the
                // list and the wording before the slash do not matter. The loop ends at the first
                // match.
                if (ItemText(editor, IDC_COMBO_COMMAND, i).ends_with(L"/ ID_PLAYPAUSE")) row = i;
            }
            ASSERT_GE(row, 0) << "the command list offers play and pause";
            ChooseRow(editor, IDC_COMBO_COMMAND, row);
            // The low byte of the hotkey value is the virtual key and the high byte its modifiers,
            // so this is a plain K, the same pair that Lookup is given as 'K' and 0.
            SendDlgItemMessageW(editor, IDC_HOTKEY_COMMAND, HKM_SETHOTKEY, MAKEWORD('K', 0), 0);
            Click(editor, IDOK);
        });
    });
    SCustomKey binding;
    ASSERT_TRUE(keys->Lookup('K', 0, binding));
    EXPECT_EQ(binding.sCommandName, L"ID_PLAYPAUSE");
    // The key as the window's message loop meets it.
    MSG key{wnd->m_hWnd, WM_KEYDOWN, 'K', 0, 0, {}};
    EXPECT_TRUE(wnd->PreTranslateMessage(&key));
    EXPECT_TRUE(WaitState(PlaybackPaused)) << "the bound key paused what plays";
}

TEST_F(GeneralPages, PagesWhoseValuesTheWindowReadsLaterAreSaved) {
    // Easy Browser, Touch and Update only store: the file navigator, the
    // touch handling and the update check read them when they run.
    UsePreferences(0, 3, [&](CSettingDlgMain&, HWND page) { ChooseRow(page, IDC_CB_COLOR, 2); });
    EXPECT_EQ(g_setting.iNavColor, 2);
    EXPECT_EQ(StoredDword(L"iNavColor"), 2u);
    g_setting.nTGTwoTab = 0;
    UsePreferences(0, 5, [&](CSettingDlgMain&, HWND page) {
        // No touch-gesture function on this system: the switch is off and disabled.
        EXPECT_FALSE(Enabled(page, IDC_CHK_USE_TOUCH));
        ChooseRow(page, IDC_COMBO_TWO_TAB, 1);
    });
    EXPECT_EQ(g_setting.bUseTouchGesture, 0);
    EXPECT_EQ(StoredDword(L"nTGTwoTab"), 1u);
    // SetUp turned this off, so it is turned on first; otherwise clearing the box would change
    // nothing and the stored 0 would not show that the page did it.
    g_setting.bCheckUpdate = 1;
    UsePreferences(0, 7, [&](CSettingDlgMain&, HWND page) { ClickCheck(page, IDC_CK_CHECKUPDATE, false); });
    EXPECT_EQ(StoredDword(L"bCheckUpdate"), 0u);
}

TEST_F(GeneralPages, UpdateCodeOpensTheUpdatePageOrFocusesTheOpenFrame) {
    // Nothing open: the update code opens the Update page.
    g_setting.nLastPrefCategory = 3;
    // The remembered place, category 3 and page 1, differs from the expected category 0 and page
    // 7, so a frame that merely reopened where it was last would fail the checks below.
    g_setting.nLastPrefPage = 1;
    WithPreferencesFrame([] { ShowUpdatePreferences(); },
                         [&](CSettingDlgMain& frame) {
                             EXPECT_EQ(frame.CurrentCategory(), 0);
                             EXPECT_EQ(frame.Sheet(0)->GetActiveIndex(), 7);
                             // Open already: the update code only gives it the focus.
                             ::SetFocus(nullptr);
                             CSettingDlgMain* second = nullptr;
                             g_closeOtherFrame = [&] {
                                 // While the first frame is the current one, or there is none, a
                                 // tick has nothing to end.
                                 if (g_pSettingDlgMain == &frame || !g_pSettingDlgMain) return;
                                 second = g_pSettingDlgMain;
                                 if (second->m_hWnd && IsWindowVisible(second->m_hWnd))
                                     second->EndDialog(IDCANCEL);
                             };
                             // A second modal frame would keep ShowUpdatePreferences from
                             // returning. Its own message loop would serve this timer, which ends
                             // that frame so the test can report it instead of hanging.
                             const UINT_PTR guard = SetTimer(nullptr, 0, 50, CloseOtherFrame);
                             ShowUpdatePreferences();
                             // The timer stops before the function is cleared, and both happen
                             // before the locals it captures by reference go out of scope.
                             KillTimer(nullptr, guard);
                             g_closeOtherFrame = nullptr;
                             EXPECT_EQ(second, nullptr) << "no second frame";
                             EXPECT_EQ(g_pSettingDlgMain, &frame);
                             HWND focus = ::GetFocus();
                             EXPECT_TRUE(focus == frame.m_hWnd || ::IsChild(frame.m_hWnd, focus));
                         });
}

TEST_F(PlaybackPages, RepeatIsShownOnTheWindowsRepeatButton) {
    // A missing skin window, a missing control and a control of another type all give null here,
    // so one check covers the three cases.
    auto* repeat = dynamic_cast<YXConButton*>(
        wnd->GetSkinWindow() ? wnd->GetSkinWindow()->GetControl(ID_PL_REPEAT) : nullptr);
    if (!repeat) GTEST_SKIP() << "the window's skin has no repeat button";
    g_setting.bRepeat = 0;
    UsePreferences(1, 0, [&](CSettingDlgMain&, HWND page) { ClickCheck(page, IDC_CK_REPEAT, true); });
    EXPECT_EQ(g_setting.bRepeat, 1);
    EXPECT_EQ(repeat->imageIndex, 1);
    EXPECT_EQ(StoredDword(L"bRepeat"), 1u);
}

TEST_F(PlaybackPages, TimeJumpIsHowFarTheArrowKeyMoves) {
    const std::string media = BarsAndTone();
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    OpenAndWait(media);
    UsePreferences(1, 3, [&](CSettingDlgMain&, HWND page) {
        // The fraction is dropped, not rounded: 7.9 is kept as 7.
        SetDlgItemTextW(page, IDC_ED_SEEK_S, L"7.9");
        ClickCheck(page, IDC_CK_SEEK_KEYFRAME, false);
    });
    EXPECT_EQ(g_setting.dwSeekValue1, 7u);
    EXPECT_EQ(StoredDword(L"dwSeekValue1"), 7u);
    const double before = wnd->GetPositionSeconds();
    wnd->SendMessage(WM_COMMAND, ID_FF, 0); // what the Right key sends
    // Playback runs on while the test waits, so the position after the 7 second jump is compared
    // with a range, more than 5 and less than 10 seconds past the start, and not with an exact
    // value.
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->GetPositionSeconds() > before + 5; }, 15000))
        << "the position stayed at " << wnd->GetPositionSeconds();
    EXPECT_LT(wnd->GetPositionSeconds(), before + 10);
}

TEST_F(PlaybackPages, DvdAndMusicChoicesAreSavedForTheNextDisc) {
    UsePreferences(1, 1, [&](CSettingDlgMain&, HWND page) {
        HWND list = GetDlgItem(page, IDC_CB_LANGAUDIO);
        const int count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
        // The row is picked by its item data, because 1042 is the value expected in the registry
        // and the row number is not.
        for (int row = 0; row < count; ++row)
            if (SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(row), 0) == 1042)
                ChooseRow(page, IDC_CB_LANGAUDIO, row);
    });
    EXPECT_EQ(StoredDword(L"idAudioLang"), 1042u);
    UsePreferences(1, 2,
                   [&](CSettingDlgMain&, HWND page) { ClickCheck(page, IDC_CK_OPEN_ALL_AUDIO_FILE, true); });
    EXPECT_EQ(StoredDword(L"bOpenAllAudioFile"), 1u);
}

} // namespace general_playback_pages_test

#endif // VEK_MAINWND_TEST_ENGINE
