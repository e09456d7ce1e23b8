// The General page: on-top modes, subtitle and message display, playlist and
// start-up switches, and the (hidden) language list.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"
#include "prefs/SettingDlgMain.h"

#include "app/GlobalSetting.h"
#include "app/GlobalTexts.h"
#include "app/ProgramIdentity.h"
#include "app/RegisteredMessages.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"
#include "skin/YXSubTooltipWindow.h"

using prefs_page::GetCheck;
using prefs_page::MainWnd;
using prefs_page::SetCheck;

namespace {

// The language rows, in the order of the language numbers.
const std::vector<const wchar_t*> kGenLanguageKeys = {
    L"IDS_SELECTLANG_KOREAN", L"IDS_SELECTLANG_ENGLISH", L"IDS_SELECTLANG_JAPAN",  L"IDS_SELECTLANG_CHS",
    L"IDS_SELECTLANG_CHT",    L"IDS_SELECTLANG_RUSSIAN", L"IDS_SELECTLANG_SPANISH"};

// The check boxes that show one setting each, and their settings.
struct GenBox {
    int id;
    // A pointer to member lets one loop read and write different settings, but each of them has to
    // be an int.
    int CGlobalSetting::*value;
};
// FillFromSettings and Apply both walk this table, so a new plain switch needs a row here and a
// box in RegisterTemplate. The on-top, subtitle, message and tray boxes stay out because changing
// them also calls the main window.
const GenBox kGenBoxes[] = {
    {IDC_CK_AUTOBRTAG, &CGlobalSetting::bSmiAutoBR},
    {IDC_CK_AUTO_SORT, &CGlobalSetting::bAutoSort},
    {IDC_CK_OPEN_SIMILAR_FILE, &CGlobalSetting::bOpenSimilarFile},
    {IDC_CK_HIDE_RECENTFOLDER, &CGlobalSetting::bHideRecentFolder},
    {IDC_CK_RECENTPLAYPOS, &CGlobalSetting::bUseRecentFilePosition},
    {IDC_CK_RECENTPLAYLIST, &CGlobalSetting::bRecentPlayList},
    {IDC_CK_OPEN_NEIGHBOR_FILE, &CGlobalSetting::bOpenNeighborFile},
    {IDC_CK_ENABLE_TOOLTIP_HELP, &CGlobalSetting::bEnableTooltipHelp},
    {IDC_CK_ENABLE_MULTIPLE_INSTANCE, &CGlobalSetting::bEnableMultipleInstance},
    {IDC_CK_ENABLE_MINIMIZE_PAUSE, &CGlobalSetting::bEnableMinimizePause},
    {IDC_CK_RECENTAUDIOTRACK, &CGlobalSetting::bEnableSaveAudioIndex},
    {IDC_CK_SEEKBAR_THUMBNAIL, &CGlobalSetting::bSeekbarThumbnailImg},
};

} // namespace

// The macro lets MFC create the page by its runtime class, with the constructor that takes no
// arguments.
IMPLEMENT_DYNCREATE(CPageSetGen, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetGen, YPropertyPage)
ON_BN_CLICKED(IDC_CK_ONTOP, OnOnTop)
ON_BN_CLICKED(IDC_CK_ONTOP_INPLAY, OnOnTopInPlay)
ON_BN_CLICKED(IDC_CK_SEEKBAR_THUMBNAIL, OnSeekbarThumbnail)
ON_BN_CLICKED(IDC_CK_HIDE_RECENTFOLDER, OnHideRecentFolder)
ON_CBN_SELCHANGE(IDC_COMBO_SELLANG, OnLanguageSelected)
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

void CPageSetGen::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_GEN, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_281);
    b.Group(IDC_STATIC_282, 5, 22, 320, 202);
    // The left column ends at 10 + 150 = 160 and the right one starts at 166. A full row ends at
    // 322, just inside the group's edge at 325.
    const short left = 10, right = 166, half = 150, full = 312;
    short y = 34;
    b.Check(IDC_CK_ONTOP, left, y, half);
    b.Check(IDC_CK_ONTOP_INPLAY, right, y, half);
    y += 12;
    b.Check(IDC_CK_SUBTITLE, left, y, half);
    b.Check(IDC_CK_MESSAGE, right, y, half);
    y += 12;
    b.Check(IDC_CK_AUTO_SORT, left, y, half);
    b.Check(IDC_CK_ENABLE_TOOLTIP_HELP, right, y, half);
    y += 12;
    b.Check(IDC_CK_RECENTPLAYPOS, left, y, half);
    b.Check(IDC_CK_ENABLE_MINIMIZE_PAUSE, right, y, half);
    y += 12;
    // These rows start at y = 34 + 4 * 12 = 82. The ninth stands at 178, which leaves room above
    // the group's lower edge at 224.
    for (int id : {IDC_CK_RECENTPLAYLIST, IDC_CK_RECENTAUDIOTRACK, IDC_CK_OPEN_NEIGHBOR_FILE,
                   IDC_CK_OPEN_SIMILAR_FILE, IDC_CK_HIDE_RECENTFOLDER, IDC_CK_ENABLE_MULTIPLE_INSTANCE,
                   IDC_CK_AUTOBRTAG, IDC_CK_SEEKBAR_THUMBNAIL, IDC_CK_SHOWTRAYICON}) {
        b.Check(id, left, y, full);
        y += 12;
    }
    // The language list is kept in the page but not shown.
    b.Label(IDC_ST_SELLANG, 14, 206, 60).style &= ~WS_VISIBLE;
    // The hidden list still has to exist, since FillLanguageList fills it and OnLanguageSelected
    // reads it.
    b.DropList(IDC_COMBO_SELLANG, 80, 204, 100).style &= ~WS_VISIBLE;
    b.Register();
}

CPageSetGen::CPageSetGen() : YPropertyPage(static_cast<UINT>(IDD_PAGE_GEN)) {}

int CPageSetGen::GetDialogId() {
    return IDD_PAGE_GEN;
}

BOOL CPageSetGen::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_GEN);
    FillFromSettings();
    FillLanguageList();
    return TRUE;
}

void CPageSetGen::FillFromSettings() {
    // One mode number is shown as two boxes that exclude each other: 1 checks the first, 2 the
    // second, and any other value neither.
    m_bOnTop = g_setting.nOnTopMode == 1 ? 1 : 0;
    m_bOnTopInPlay = g_setting.nOnTopMode == 2 ? 1 : 0;
    SetCheck(this, IDC_CK_ONTOP, m_bOnTop);
    SetCheck(this, IDC_CK_ONTOP_INPLAY, m_bOnTopInPlay);
    for (const GenBox& box : kGenBoxes) SetCheck(this, box.id, g_setting.*box.value);
    SetCheck(this, IDC_CK_SUBTITLE, g_setting.bActiveSub);
    SetCheck(this, IDC_CK_MESSAGE, g_setting.bActiveMsg);
    SetCheck(this, IDC_CK_SHOWTRAYICON, g_setting.bShowTrayIcon);
}

void CPageSetGen::FillLanguageList() {
    // The row number is the language number, so the setting serves directly as the selection.
    // Reordering kGenLanguageKeys would change what a stored number means.
    prefs_page::FillList(this, IDC_COMBO_SELLANG, kGenLanguageKeys, g_setting.nSettingLanguage);
}

void CPageSetGen::Apply() {
    // Without a window there are no boxes to read, and the settings must stay as they are.
    if (!m_hWnd) return;
    for (const GenBox& box : kGenBoxes) g_setting.*box.value = GetCheck(this, box.id);
    // These three are only read here. They are compared with the settings further down, so that
    // the main window is called just for a real change.
    const int subtitles = GetCheck(this, IDC_CK_SUBTITLE);
    const int messages = GetCheck(this, IDC_CK_MESSAGE);
    const int tray = GetCheck(this, IDC_CK_SHOWTRAYICON);
    // The tooltip switch is also kept in a global of its own, which has to follow the setting.
    g_nYXTooltipEnabled = g_setting.bEnableTooltipHelp;
    IBaseWndControl* main = MainWnd();
    // The main window stores the display switches itself when it toggles them.
    if (messages != (g_setting.bActiveMsg ? 1 : 0) && main) main->ToggleMessages();
    // The call flips the state, so it may be made only when box and setting differ. With
    // bActiveSub at 1 and the box cleared, 0 against 1 gives one toggle; a second Apply then finds
    // them equal once the setting has followed. The setting is first reduced to 0 or 1, since any
    // nonzero value counts as on.
    if (subtitles != (g_setting.bActiveSub ? 1 : 0) && main) main->ToggleSubtitles();
    if (tray != (g_setting.bShowTrayIcon ? 1 : 0)) {
        g_setting.bShowTrayIcon = tray;
        if (main) main->ShowTrayIcon(TRUE);
    }
}

BOOL CPageSetGen::DestroyWindow() {
    // The boxes go away with the window, so their states have to be collected before the base
    // class destroys it.
    Apply();
    return YPropertyPage::DestroyWindow();
}

void CPageSetGen::OnTopClicked(bool alwaysOnTop) {
    // The clicked box is read first, because FillFromSettings at the end sets both on-top boxes
    // again.
    const int state = GetCheck(this, alwaysOnTop ? IDC_CK_ONTOP : IDC_CK_ONTOP_INPLAY);
    // The refill below reloads every box from the settings. Without this step, changes made on the
    // page but not yet stored would be lost.
    Apply();
    if (alwaysOnTop) {
        m_bOnTop = state;
        if (state) m_bOnTopInPlay = 0;
    } else {
        m_bOnTopInPlay = state;
        if (state) m_bOnTop = 0;
    }
    // Checking the in-play box while the other is on clears m_bOnTop, and the mode becomes 2.
    // Clearing it again leaves both at 0, and the mode is 0.
    const int mode = m_bOnTop ? 1 : m_bOnTopInPlay ? 2 : 0;
    if (IBaseWndControl* main = MainWnd()) main->SetOnTopMode(mode, FALSE);
    ::SetFocus(m_hWnd);
    // The boxes are drawn from the stored mode and not from the click, so they show the mode the
    // settings hold after the call.
    FillFromSettings();
}

void CPageSetGen::OnOnTop() {
    OnTopClicked(true);
}

void CPageSetGen::OnOnTopInPlay() {
    OnTopClicked(false);
}

void CPageSetGen::OnSeekbarThumbnail() {
    // This box takes effect at the click, without waiting for Apply, so that the main window's
    // seek preview changes while the page is open.
    g_setting.bSeekbarThumbnailImg = GetCheck(this, IDC_CK_SEEKBAR_THUMBNAIL);
    if (IBaseWndControl* main = MainWnd()) main->SetSeekPreview(g_setting.bSeekbarThumbnailImg != 0);
}

// The click needs no action of its own: Apply stores this box with the others in kGenBoxes.
void CPageSetGen::OnHideRecentFolder() {}

void CPageSetGen::OnLanguageSelected() {
    const int row = prefs_page::GetSelection(this, IDC_COMBO_SELLANG);
    // A negative row means that nothing is selected.
    if (row < 0) return;
    g_setting.nSettingLanguage = row;
    CUILanguage& language = CUILanguage::GetInstance();
    // The other windows are told only after the texts have loaded, because their handlers look up
    // the new texts at once.
    if (language.LoadWithIdHeader(GetLanguageFilePath(row), GetLanguageFilePath(1),
                                  g_strProgramFolder + kControlIdDataPath))
        BroadcastLanguageChange();
}

LRESULT CPageSetGen::OnLanguageChanged(WPARAM, LPARAM) {
    // The language names are translated texts themselves, so the list is built anew with the
    // current language selected.
    FillLanguageList();
    // The skin names are the ones already set; the call has the main window go through its skin
    // change again under the new language.
    if (IBaseWndControl* main = MainWnd()) main->ChangeSkin(g_setting.sSkinFileName, g_setting.sSkinXmlFileName);
    return 0;
}
