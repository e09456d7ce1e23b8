// The Playback page: task priority, media keys, screensaver, opening and the
// playback window size.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"
#include "prefs/SettingDlgMain.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"
#include "platform/core/SystemInfo.h"
#include "skin/YXConButton.h"
#include "skin/YXWindowMain.h"

using prefs_page::Enable;
using prefs_page::GetCheck;
using prefs_page::MainWnd;
using prefs_page::SetCheck;

namespace {

// Edits the playback settings, some at once and some when the page closes. OnInitDialog loads the
// boxes from g_setting. The click handlers then change single settings straight away, because
// UpdateEnabling looks at the settings and not at the boxes, while the priority takes effect as
// soon as a row is chosen. Apply, called from OnDestroy, stores the state of the boxes and the
// window size, and redraws the skin's repeat and shuffle buttons if those two changed. The row
// number in either list is the value the settings work with.
const std::vector<const wchar_t*> kPlaybackPriorityKeys = {L"lang_PriorityLow", L"lang_PriorityNormal",
                                                           L"lang_PriorityAbove", L"lang_PriorityHigh",
                                                           L"lang_PriorityCritiacal"};
// Apply stores the row, not the number in the key: the fourth entry is lang_WindowSizeString8, yet
// choosing it stores 3. Moving an entry changes the meaning of sizes already stored.
const std::vector<const wchar_t*> kPlaybackWindowSizeKeys = {
    L"lang_WindowSizeString1", L"lang_WindowSizeString2", L"lang_WindowSizeString3", L"lang_WindowSizeString8",
    L"lang_WindowSizeString5", L"lang_WindowSizeString6", L"lang_WindowSizeString7"};

// Ties a check box to the setting it shows, so OnInitDialog and Apply can walk the same table.
// Boxes that need more than a plain copy are handled by name in those two methods.
struct PlaybackBox {
    int id;
    int CGlobalSetting::*value;
};
// The boxes Apply stores one to one.
const PlaybackBox kPlaybackBoxes[] = {
    {IDC_CK_SUPPORT_MULTIMEDIA_KEYBOARD, &CGlobalSetting::bSupportMMKeyboard},
    {IDC_CK_SUPPORT_MULTIMEDIA_KEYBOARD_VOLUME, &CGlobalSetting::bSupportMMKeyboardVolume},
    {IDC_CK_SUPPORT_BLUETOOTH, &CGlobalSetting::bSupportBluetooth},
    {IDC_CK_DISABLE_SCREEN_SAVER, &CGlobalSetting::bDisableScreenSaver},
    {IDC_CK_CLOSEWHENSTOP, &CGlobalSetting::bCloseWhenStop},
    {IDC_CK_THREADFOROPEN, &CGlobalSetting::bEnableThreadForOpening},
    {IDC_CK_BEGINFULLSCREEN, &CGlobalSetting::bBeginFullScreen},
    {IDC_CK_CHANGEWINDOWSIZE, &CGlobalSetting::bChangeWindowSize2},
    {IDC_CK_CHANGEWINDOWSIZE_OPT, &CGlobalSetting::bChangeWindowSize2Opt},
};

// Shows the given frame on a button of the main window's skin. It does nothing when there is no
// main window, no skin, no such control or a control that is not a YXConButton, as dynamic_cast
// gives null for the last two.
void PlaybackShowSkinButtonFrame(int controlId, int frame) {
    IBaseWndControl* main = MainWnd();
    if (!main || frame < 0) return;
    YXWindowMain* skin = main->GetSkinWindow();
    if (auto* button = skin ? dynamic_cast<YXConButton*>(skin->GetControl(controlId)) : nullptr)
        button->SetImageNum(frame, 1);
}

} // namespace

IMPLEMENT_DYNCREATE(CPageSetPlayback, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetPlayback, YPropertyPage)
ON_CBN_SELCHANGE(IDC_CB_PRIORITY, OnPriority)
ON_BN_CLICKED(IDC_CK_SUPPORT_MULTIMEDIA_KEYBOARD, OnMultimediaKeyboard)
ON_BN_CLICKED(IDC_CK_CHANGEWINDOWSIZE, OnChangeWindowSize)
ON_BN_CLICKED(IDC_CK_CHANGEWINDOWSIZE_OPT, OnChangeWindowSizeOpt)
ON_BN_CLICKED(IDC_CK_THREADFOROPEN, OnThreadForOpen)
ON_BN_CLICKED(IDC_CK_SUPPORT_BLUETOOTH, OnBluetooth)
ON_WM_DESTROY()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

void CPageSetPlayback::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_PLAYBACK, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_216);
    b.Group(IDC_STATIC_217, 7, 22, 316, 140);
    // The priority rows are long sentences: the list takes the group's whole
    // width on a line of its own, under its label and the hint.
    b.Label(IDC_STATIC_218, 14, 35, 70);
    b.Label(IDC_STATIC_219, 86, 35, 230);
    b.DropList(IDC_CB_PRIORITY, 14, 46, 302, 90);
    // the last row ends clear of the group's bottom line
    short y = 60;
    b.Check(IDC_CK_SUPPORT_MULTIMEDIA_KEYBOARD, 14, y, 304);
    y += 11;
    // Indented under the box above, whose setting decides in UpdateEnabling whether this one can
    // be used.
    b.Check(IDC_CK_SUPPORT_MULTIMEDIA_KEYBOARD_VOLUME, 26, y, 292);
    y += 11;
    for (int id : {IDC_CK_SUPPORT_BLUETOOTH, IDC_CK_DISABLE_SCREEN_SAVER, IDC_CK_CLOSEWHENSTOP,
                   IDC_CK_TASKBARPROGRESS, IDC_CK_BEGINFULLSCREEN, IDC_CK_THREADFOROPEN}) {
        b.Check(id, 14, y, 304);
        y += 11;
    }
    // Eight rows of 11 units have been placed since 60, so y is 148 here, and the group ends at 22
    // + 140 = 162.
    b.Check(IDC_CK_REPEAT, 14, y, 130);
    b.Check(IDC_CK_SHUFFLE, 166, y, 150);
    b.Group(IDC_STATIC_221, 7, 166, 316, 58);
    b.Check(IDC_CK_CHANGEWINDOWSIZE, 14, 179, 160);
    b.DropList(IDC_CB_WINDOWSIZE, 176, 177, 140, 100);
    b.Check(IDC_CK_CHANGEWINDOWSIZE_OPT, 26, 193, 292);
    b.Check(IDC_CK_USEAEROSNAP, 14, 207, 304);
    b.Register();
}

CPageSetPlayback::CPageSetPlayback() : YPropertyPage(static_cast<UINT>(IDD_PAGE_PLAYBACK)) {}

int CPageSetPlayback::GetDialogId() {
    return IDD_PAGE_PLAYBACK;
}

// Asked by OnInitDialog to decide whether the taskbar progress box can be used.
bool CPageSetPlayback::SystemHasTaskbarProgress() {
    return GetWindowsVersionCode() >= 14;
}

// Fills both lists and selects rows from the running process and the settings, not from what the
// user has chosen on the page; OnLanguageChanged therefore saves the selections around this call.
void CPageSetPlayback::FillLists() {
    // The priority the process runs at, which is not the stored one when the
    // system refused that at start-up.
    prefs_page::FillList(this, IDC_CB_PRIORITY, kPlaybackPriorityKeys, CGlobalSetting::ProcessPriorityInEffect());
    prefs_page::FillList(this, IDC_CB_WINDOWSIZE, kPlaybackWindowSizeKeys, g_setting.nOpenWindowSize2);
    ::SendDlgItemMessageW(m_hWnd, IDC_CB_PRIORITY, CB_SETDROPPEDWIDTH, 430, 0);
}

BOOL CPageSetPlayback::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_PLAYBACK);
    FillLists();
    for (const PlaybackBox& box : kPlaybackBoxes) SetCheck(this, box.id, g_setting.*box.value);
    SetCheck(this, IDC_CK_REPEAT, g_setting.bRepeat);
    SetCheck(this, IDC_CK_SHUFFLE, g_setting.bShuffle);
    SetCheck(this, IDC_CK_USEAEROSNAP, g_setting.bUseAeroSnap);
    if (SystemHasTaskbarProgress()) {
        SetCheck(this, IDC_CK_TASKBARPROGRESS, g_setting.bShowTaskbarProgress);
    } else {
        // The box is cleared as well as disabled, and Apply still reads it, so the setting becomes
        // 0 on such a system.
        SetCheck(this, IDC_CK_TASKBARPROGRESS, 0);
        Enable(this, IDC_CK_TASKBARPROGRESS, false);
    }
    UpdateEnabling();
    return TRUE;
}

// Looks at g_setting rather than at the boxes, so a handler has to change the setting before it
// calls this.
void CPageSetPlayback::UpdateEnabling() {
    Enable(this, IDC_CK_SUPPORT_MULTIMEDIA_KEYBOARD_VOLUME, g_setting.bSupportMMKeyboard != 0);
    Enable(this, IDC_CB_WINDOWSIZE, g_setting.bChangeWindowSize2 != 0);
    Enable(this, IDC_CK_CHANGEWINDOWSIZE_OPT, g_setting.bChangeWindowSize2 != 0);
}

void CPageSetPlayback::OnPriority() {
    const int row = prefs_page::GetSelection(this, IDC_CB_PRIORITY);
    // The list has rows 0 to 4; a higher number is replaced by 1, the normal priority. When the
    // change is accepted nothing more is needed.
    if (g_setting.ApplyProcessPriority(row >= 5 ? 1 : row)) return;
    // Refused: the list and the setting show the priority still in effect,
    // and the user hears why once in the run.
    const int inEffect = CGlobalSetting::ProcessPriorityInEffect();
    g_setting.dwMainPriority = inEffect;
    ::SendDlgItemMessageW(m_hWnd, IDC_CB_PRIORITY, CB_SETCURSEL, static_cast<WPARAM>(inEffect), 0);
    if (g_setting.bPriorityRefusalTold) return;
    // Set before the message opens, so that another refusal finds it set and stays silent.
    g_setting.bPriorityRefusalTold = 1;
    MessageDlg(m_hWnd, CUILanguage::GetInstance().GetText(L"lang_PriorityRefused", L"STRINGTABLE"),
               SettingMessageCaption(), MB_OK | MB_ICONWARNING, 0);
}

void CPageSetPlayback::OnMultimediaKeyboard() {
    // Flips the setting instead of reading the box. The two started out equal in OnInitDialog, so
    // they move together, and Apply later stores the box's own state. A nonzero value of another
    // size also becomes 0.
    g_setting.bSupportMMKeyboard = g_setting.bSupportMMKeyboard ? 0 : 1;
    UpdateEnabling();
}

void CPageSetPlayback::OnChangeWindowSize() {
    // The size list and the option below it depend on this setting, so it is flipped before
    // UpdateEnabling runs.
    g_setting.bChangeWindowSize2 = g_setting.bChangeWindowSize2 ? 0 : 1;
    UpdateEnabling();
}

void CPageSetPlayback::OnChangeWindowSizeOpt() {
    g_setting.bChangeWindowSize2Opt = g_setting.bChangeWindowSize2Opt ? 0 : 1;
    UpdateEnabling();
}

void CPageSetPlayback::OnThreadForOpen() {
    g_setting.bEnableThreadForOpening = g_setting.bEnableThreadForOpening ? 0 : 1;
}

void CPageSetPlayback::OnBluetooth() {
    // Asks the main window for the opposite of the current setting. The setting is not written in
    // this handler; without a main window the choice waits for Apply to store the box.
    if (IBaseWndControl* main = MainWnd()) main->EnableBluetoothKeys(g_setting.bSupportBluetooth ? FALSE : TRUE, TRUE);
}

// The priority is left out, because OnPriority has already dealt with it.
void CPageSetPlayback::Apply() {
    if (!m_hWnd) return;
    for (const PlaybackBox& box : kPlaybackBoxes) g_setting.*box.value = GetCheck(this, box.id);
    const int repeat = GetCheck(this, IDC_CK_REPEAT);
    const int shuffle = GetCheck(this, IDC_CK_SHUFFLE);
    // The comparison must come before the assignments below, or a change could no longer be
    // noticed and the skin buttons would keep their old frame.
    const bool repeatChanged = repeat != g_setting.bRepeat;
    const bool shuffleChanged = shuffle != g_setting.bShuffle;
    if (repeatChanged) g_setting.bRepeat = repeat;
    if (shuffleChanged) g_setting.bShuffle = shuffle;
    const int size = prefs_page::GetSelection(this, IDC_CB_WINDOWSIZE);
    // A negative row means nothing is selected, and the stored size stays.
    if (size >= 0) g_setting.nOpenWindowSize2 = size;
    g_setting.bUseAeroSnap = GetCheck(this, IDC_CK_USEAEROSNAP);
    g_setting.bShowTaskbarProgress = GetCheck(this, IDC_CK_TASKBARPROGRESS);
    // The new setting serves as the frame number, so this follows the assignments above.
    if (repeatChanged) PlaybackShowSkinButtonFrame(ID_PL_REPEAT, g_setting.bRepeat);
    if (shuffleChanged) PlaybackShowSkinButtonFrame(ID_PL_SHUFFLE, g_setting.bShuffle);
}

void CPageSetPlayback::OnDestroy() {
    // The boxes are read while they still exist, before the base class handles the message.
    Apply();
    YPropertyPage::OnDestroy();
}

LRESULT CPageSetPlayback::OnLanguageChanged(WPARAM, LPARAM) {
    // Both selections are read before FillLists empties the lists. A window size chosen but not
    // yet stored by Apply would otherwise fall back to the one in g_setting.
    const int priority = prefs_page::GetSelection(this, IDC_CB_PRIORITY);
    const int size = prefs_page::GetSelection(this, IDC_CB_WINDOWSIZE);
    FillLists();
    prefs_page::SetSelection(this, IDC_CB_PRIORITY, priority);
    prefs_page::SetSelection(this, IDC_CB_WINDOWSIZE, size);
    return 0;
}
