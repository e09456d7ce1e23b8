// The Update and Touch pages of the General category.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"
#include "prefs/SettingDlgMain.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "app/UpdateCheck.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"
#include "platform/core/Module.h"

using prefs_page::Enable;
using prefs_page::GetCheck;
using prefs_page::SetCheck;

namespace {

// In these three lists the row index is the stored value, so new entries in the middle would shift
// saved choices. The disabling row is last in each, which makes its value 4 here, 6 for the
// horizontal list and 2 for the tap list.
const std::vector<const wchar_t*> kTouchVertical = {L"lang_TouchVolumControl", L"lang_TouchVolumControlInverse",
                                                   L"lang_TouchPlayRate", L"lang_TouchPlayRateInverse",
                                                   L"lang_TouchDisable"};
const std::vector<const wchar_t*> kTouchHorizontal = {
    L"lang_TouchFFRew",    L"lang_TouchFFRewInverse",    L"lang_TouchBigFFRew", L"lang_TouchBigFFRewInverse",
    L"lang_TouchNextPrev", L"lang_TouchNextPrevInverse", L"lang_TouchDisable"};
const std::vector<const wchar_t*> kTouchTap = {L"lang_TouchFullScreen", L"lang_TouchCapture", L"lang_TouchDisable"};

// Describes one gesture: its label, its list, the choices and where the choice is kept. With this,
// layout, filling, enabling and storing are each a loop over the same table.
struct TouchRow {
    int label, list;
    const std::vector<const wchar_t*>* rows;
    // A pointer to a member, not to a value: it is combined with g_setting at each use, as in
    // g_setting.*row.value.
    int CGlobalSetting::*value;
};
// The order here is the order on the page from top to bottom. The one and two finger rows of a
// direction share a list of choices but keep separate settings.
const TouchRow kTouchRows[5] = {
    {IDC_ST_ONE_VERT, IDC_COMBO_ONE_VERT, &kTouchVertical, &CGlobalSetting::nTGOneVert},
    {IDC_ST_ONE_HORZ, IDC_COMBO_ONE_HORZ, &kTouchHorizontal, &CGlobalSetting::nTGOneHorz},
    {IDC_ST_TWO_VERT, IDC_COMBO_TWO_VERT, &kTouchVertical, &CGlobalSetting::nTGTwoVert},
    {IDC_ST_TWO_HORZ, IDC_COMBO_TWO_HORZ, &kTouchHorizontal, &CGlobalSetting::nTGTwoHorz},
    {IDC_ST_TWO_TAB, IDC_COMBO_TWO_TAB, &kTouchTap, &CGlobalSetting::nTGTwoTab},
};

} // namespace

// ---------------------------------------------------------------------------
// Update

IMPLEMENT_DYNCREATE(CPageSetUpdate, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetUpdate, YPropertyPage)
ON_BN_CLICKED(IDC_CK_CHECKUPDATE, OnBoxClicked)
ON_BN_CLICKED(IDC_CK_NOTIFYUPDATE, OnBoxClicked)
ON_BN_CLICKED(IDC_CK_NOTIFYMINORUPDATE, OnBoxClicked)
ON_BN_CLICKED(IDC_BUTTON_UPDATE, OnUpdateNow)
ON_WM_DESTROY()
END_MESSAGE_MAP()

void CPageSetUpdate::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_UPDATE, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_176);
    b.Group(IDC_STATIC_178, 5, 22, 320, 84);
    b.Check(IDC_CK_CHECKUPDATE, 12, 36, 306);
    // Set in by 12 from the box above, because these two depend on it; UpdateEnabling greys them
    // accordingly.
    b.Check(IDC_CK_NOTIFYUPDATE, 24, 50, 294);
    b.Check(IDC_CK_NOTIFYMINORUPDATE, 24, 64, 294);
    b.Label(IDC_STATIC_177, 12, 86, 220);
    b.Push(IDC_BUTTON_UPDATE, 240, 84, 78, 15);
    b.Register();
}

CPageSetUpdate::CPageSetUpdate() : YPropertyPage(static_cast<UINT>(IDD_PAGE_UPDATE)) {}

int CPageSetUpdate::GetDialogId() {
    return IDD_PAGE_UPDATE;
}

BOOL CPageSetUpdate::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_UPDATE);
    SetCheck(this, IDC_CK_CHECKUPDATE, g_setting.bCheckUpdate);
    SetCheck(this, IDC_CK_NOTIFYUPDATE, g_setting.bNotifyUpdate);
    SetCheck(this, IDC_CK_NOTIFYMINORUPDATE, g_setting.bNotifyMinorUpdate);
    UpdateEnabling();
    return TRUE;
}

// The boxes form a chain: the second needs the first, and the third needs both. Greyed boxes keep
// their ticks, so with checking off and notifying on, both lower boxes are disabled but their
// settings survive.
void CPageSetUpdate::UpdateEnabling() {
    Enable(this, IDC_CK_NOTIFYUPDATE, g_setting.bCheckUpdate != 0);
    Enable(this, IDC_CK_NOTIFYMINORUPDATE, (g_setting.bCheckUpdate & g_setting.bNotifyUpdate) != 0);
}

// Reads all three boxes, including disabled ones. It is called on every click as well as at the
// end of the page.
void CPageSetUpdate::Apply() {
    if (!m_hWnd) return;
    g_setting.bCheckUpdate = GetCheck(this, IDC_CK_CHECKUPDATE);
    g_setting.bNotifyUpdate = GetCheck(this, IDC_CK_NOTIFYUPDATE);
    g_setting.bNotifyMinorUpdate = GetCheck(this, IDC_CK_NOTIFYMINORUPDATE);
}

// The order matters: UpdateEnabling looks at g_setting, not at the boxes, so the click has to be
// stored first.
void CPageSetUpdate::OnBoxClicked() {
    Apply();
    UpdateEnabling();
}

void CPageSetUpdate::OnUpdateNow() {
    // The launcher's answer comes later; the page's end drops it.
    CheckForUpdate(m_hWnd, 0, 0, 0, 1, 1, 1, [this](int result) {
        // Any other result leaves the sheet, the preferences and the player open.
        if (result != 1) return;
        // An update is being installed: the sheet goes (applying its pages),
        // then the preferences and the player close.
        if (CPropertySheet* sheet = GetSheet()) sheet->EndDialog(IDOK);
        // The closes are posted, not sent, so the windows handle them after this callback has
        // returned. From the sheet's end on, only globals are used and no member of the page. Each
        // is checked, as either window may be absent.
        if (g_pSettingDlgMain && g_pSettingDlgMain->m_hWnd) ::PostMessageW(g_pSettingDlgMain->m_hWnd, WM_CLOSE, 0, 0);
        if (g_pBaseWnd && g_pBaseWnd->m_hWnd) ::PostMessageW(g_pBaseWnd->m_hWnd, WM_CLOSE, 0, 0);
    });
}

void CPageSetUpdate::OnDestroy() {
    Apply();
    YPropertyPage::OnDestroy();
}

// ---------------------------------------------------------------------------
// Touch

IMPLEMENT_DYNCREATE(CPageSetTouch, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetTouch, YPropertyPage)
ON_BN_CLICKED(IDC_CHK_USE_TOUCH, OnUseTouch)
ON_WM_DESTROY()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

void CPageSetTouch::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_TOUCH, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_ST_TOUCH);
    b.Check(IDC_CHK_USE_TOUCH, 8, 24, 312);
    // The functions are long sentences: each list has a line of its own
    // under its motion, so that every row shows whole.
    b.Group(IDC_USER_DEFINE, 5, 40, 320, 158);
    b.Label(IDC_ST_TOUCH_GESTURE, 12, 53, 150);
    // Aligned to the right, so its text ends at 168 + 150 = 318, where the lists below end too (24
    // + 294).
    b.Label(IDC_ST_TOUCH_SKILL, 168, 53, 150, 8, SS_RIGHT);
    for (int i = 0; i < 5; ++i) {
        // Each gesture takes 26 units, so the labels stand at 66, 92, 118, 144 and 170. The last
        // list starts at 180, inside the group that ends at 198.
        const short y = static_cast<short>(66 + i * 26);
        b.Label(kTouchRows[i].label, 12, y, 306);
        b.DropList(kTouchRows[i].list, 24, static_cast<short>(y + 10), 294, 100);
    }
    b.Register();
}

CPageSetTouch::CPageSetTouch() : YPropertyPage(static_cast<UINT>(IDD_PAGE_TOUCH)) {}

int CPageSetTouch::GetDialogId() {
    return IDD_PAGE_TOUCH;
}

// Asks for the function by name at run time, so the program does not need it in order to start.
// The module handle is not released, because GetModuleHandleW does not add a reference.
bool CPageSetTouch::SystemHasGestures() {
    HMODULE user = ::GetModuleHandleW(L"USER32.DLL");
    return user && ::GetProcAddress(user, "GetGestureInfo");
}

BOOL CPageSetTouch::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_TOUCH);
    for (const TouchRow& row : kTouchRows) prefs_page::FillList(this, row.list, *row.rows, g_setting.*row.value);
    // Comes before the box is set: without gesture support the setting itself is turned off, and
    // the box and the rows below then show that state.
    if (!SystemHasGestures()) {
        g_setting.bUseTouchGesture = 0;
        Enable(this, IDC_CHK_USE_TOUCH, false);
    }
    SetCheck(this, IDC_CHK_USE_TOUCH, g_setting.bUseTouchGesture);
    UpdateEnabling();
    return TRUE;
}

// Tests for exactly 1, so any other stored value leaves all the rows disabled.
void CPageSetTouch::UpdateEnabling() {
    for (const TouchRow& row : kTouchRows) {
        Enable(this, row.label, g_setting.bUseTouchGesture == 1);
        Enable(this, row.list, g_setting.bUseTouchGesture == 1);
    }
}

// Stores only the switch. Choices made in the lists reach g_setting in Apply.
void CPageSetTouch::OnUseTouch() {
    g_setting.bUseTouchGesture = GetCheck(this, IDC_CHK_USE_TOUCH);
    UpdateEnabling();
}

void CPageSetTouch::Apply() {
    if (!m_hWnd) return;
    g_setting.bUseTouchGesture = GetCheck(this, IDC_CHK_USE_TOUCH);
    for (const TouchRow& row : kTouchRows) {
        const int selection = prefs_page::GetSelection(this, row.list);
        // A list without a selection gives a negative row, and the former setting of that gesture
        // is kept.
        if (selection >= 0) g_setting.*row.value = selection;
    }
}

void CPageSetTouch::OnDestroy() {
    // The lists must be read before the base handler, while they still exist; this is also what
    // saves the choices when the page closes.
    Apply();
    YPropertyPage::OnDestroy();
}

LRESULT CPageSetTouch::OnLanguageChanged(WPARAM, LPARAM) {
    return 0;
}
