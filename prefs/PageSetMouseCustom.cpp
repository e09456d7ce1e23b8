// The Mouse page: one of fifteen actions for each of eight mouse events, and
// the double-click and cursor-hiding switches.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"

using prefs_page::GetCheck;
using prefs_page::SetCheck;

namespace page_mouse {

// The position in this list is the value stored for an event: 0 stands for the first key and 2 for
// lang_MouseCustomMsg3. Inserting or reordering entries would change the meaning of stored
// settings; a new action belongs at the end.
const std::vector<const wchar_t*> kActionKeys = {
    L"lang_MouseCustomMsg1",  L"lang_MouseCustomMsg2",  L"lang_MouseCustomMsg3",  L"lang_MouseCustomMsg4",
    L"lang_MouseCustomMsg5",  L"lang_MouseCustomMsg6",  L"lang_MouseCustomMsg7",  L"lang_MouseCustomMsg8",
    L"lang_MouseCustomMsg9",  L"lang_MouseCustomMsg10", L"lang_MouseCustomMsg11", L"lang_MouseCustomMsg12",
    L"lang_MouseCustomMsg13", L"lang_MouseCustomMsg14", L"lang_MouseCustomMsg15"};

// Ties an event's drop list and label to the setting it edits. The member pointer lets FillBoxes
// and Apply run one loop over the table, reading and writing through g_setting.*value.
struct EventBox {
    int box;
    int label;
    int CGlobalSetting::*value;
};
// In the order Apply reads them.
const EventBox kEventBoxes[] = {
    {IDC_COMBO_LCLK, IDC_STATIC_TXT_LC, &CGlobalSetting::nLCMClk},
    {IDC_COMBO_MCLK, IDC_STATIC_TXT_MC, &CGlobalSetting::nMCMClk},
    {IDC_COMBO_RCLK, IDC_STATIC_TXT_RC, &CGlobalSetting::nMCRClk},
    {IDC_COMBO_LDBLCLK, IDC_STATIC_TXT_LDC, &CGlobalSetting::nMCLDblClk},
    {IDC_COMBO_WHEELUP, IDC_STATIC_TXT_WU, &CGlobalSetting::nMCWheelUp},
    {IDC_COMBO_WHEELDN, IDC_STATIC_TXT_WD, &CGlobalSetting::nMCWheelDn},
    {IDC_COMBO_XBTN1, IDC_STATIC_TXT_X1, &CGlobalSetting::nMCBtnX1},
    {IDC_COMBO_XBTN2, IDC_STATIC_TXT_X2, &CGlobalSetting::nMCBtnX2},
};

// The two switches' texts are longer than a line: each is shown by a
// wrapping label beside a box of its own width.
constexpr int kNoDoubleClickLabel = 0x7F01;
// Ids made up for this page's own labels, used both in the template and by MoveCheckTextToLabel.
// They must differ from every other control id on the page.
constexpr int kHideCursorLabel = 0x7F02;

// The box's state as a click leaves it: checked 1, unchecked 0, the third
// state keeps the setting.
void ReadNoDoubleClick(CWnd* page) {
    const LRESULT state = ::SendMessageW(::GetDlgItem(page->m_hWnd, IDC_CHK_LBTN_NODBLCLK), BM_GETCHECK, 0, 0);
    if (state == BST_CHECKED)
        g_setting.bLBtnNoDblClk = 1;
    else if (state == BST_UNCHECKED)
        g_setting.bLBtnNoDblClk = 0;
}

} // namespace page_mouse

// The drop lists have no handler in the map below: a chosen action reaches the settings only when
// Apply runs. The two switches are stored on each click.
IMPLEMENT_DYNCREATE(CPageSetMouseCustom, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetMouseCustom, YPropertyPage)
ON_BN_CLICKED(IDC_CHK_LBTN_NODBLCLK, OnNoDoubleClick)
ON_BN_CLICKED(IDC_CK_CURSOR_HIDE_ALWAYS, OnHideCursorAlways)
ON_WM_DESTROY()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

void CPageSetMouseCustom::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_MOUSECUSTOM, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_242);
    b.Group(IDC_STATIC_243, 7, 22, 316, 140);
    b.Label(IDC_STATIC_244, 16, 34, 120);
    b.Label(IDC_STATIC_245, 150, 34, 120);
    // The rows in the order a person reads the buttons.
    const int rows[] = {IDC_COMBO_LCLK, IDC_COMBO_LDBLCLK, IDC_COMBO_MCLK, IDC_COMBO_RCLK,
                        IDC_COMBO_WHEELUP, IDC_COMBO_WHEELDN, IDC_COMBO_XBTN1, IDC_COMBO_XBTN2};
    // Eight rows, 14 apart, run from 46 to 144, which keeps them inside the group that ends at 22
    // + 140 = 162.
    short y = 46;
    for (int id : rows) {
        // The label is looked up by its box id because the display order differs from the table's:
        // the left double-click is second here but fourth in kEventBoxes.
        for (const page_mouse::EventBox& box : page_mouse::kEventBoxes)
            if (box.box == id) b.Label(box.label, 16, static_cast<short>(y + 2), 130);
        b.DropList(id, 150, y, 165);
        y += 14;
    }
    // Only 12 wide, enough for the box alone; its text goes to the label that starts at 20.
    b.Check(IDC_CHK_LBTN_NODBLCLK, 7, 168, 12);
    b.Label(page_mouse::kNoDoubleClickLabel, 20, 169, 300, 18);
    b.Check(IDC_CK_CURSOR_HIDE_ALWAYS, 7, 192, 12);
    b.Label(page_mouse::kHideCursorLabel, 20, 193, 300, 18);
    b.Register();
}

CPageSetMouseCustom::CPageSetMouseCustom() : YPropertyPage(static_cast<UINT>(IDD_PAGE_MOUSECUSTOM)) {}

int CPageSetMouseCustom::GetDialogId() {
    return IDD_PAGE_MOUSECUSTOM;
}

// Fills each list with the action texts and passes the stored value as the one to select, which
// works because that value is a list position.
void CPageSetMouseCustom::FillBoxes() {
    for (const page_mouse::EventBox& box : page_mouse::kEventBoxes)
        prefs_page::FillList(this, box.box, page_mouse::kActionKeys, g_setting.*box.value);
}

BOOL CPageSetMouseCustom::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_MOUSECUSTOM);
    // Has to follow TranslateDialog, so that the text moved to the label is the translated one.
    MoveCheckTextToLabel(this, IDC_CHK_LBTN_NODBLCLK, page_mouse::kNoDoubleClickLabel);
    MoveCheckTextToLabel(this, IDC_CK_CURSOR_HIDE_ALWAYS, page_mouse::kHideCursorLabel);
    FillBoxes();
    SetCheck(this, IDC_CHK_LBTN_NODBLCLK, g_setting.bLBtnNoDblClk != 0 ? 1 : 0);
    SetCheck(this, IDC_CK_CURSOR_HIDE_ALWAYS, g_setting.bHideCursorAlways);
    // With double-clicks switched off, an action for them has no use, so its list is greyed.
    // OnNoDoubleClick repeats this after each click on the switch.
    prefs_page::Enable(this, IDC_COMBO_LDBLCLK, g_setting.bLBtnNoDblClk == 0);
    return TRUE;
}

void CPageSetMouseCustom::OnNoDoubleClick() {
    page_mouse::ReadNoDoubleClick(this);
    prefs_page::Enable(this, IDC_COMBO_LDBLCLK, g_setting.bLBtnNoDblClk == 0);
}

void CPageSetMouseCustom::OnHideCursorAlways() {
    g_setting.bHideCursorAlways = GetCheck(this, IDC_CK_CURSOR_HIDE_ALWAYS);
}

// Collects the whole page into the settings. The double-click list is read even when greyed, so
// its chosen action survives while the switch is on.
void CPageSetMouseCustom::Apply() {
    if (!m_hWnd) return;
    // CB_GETCURSEL gives the zero-based position of the chosen line, the same numbering FillBoxes
    // selects by.
    for (const page_mouse::EventBox& box : page_mouse::kEventBoxes)
        g_setting.*box.value = static_cast<int>(::SendMessageW(::GetDlgItem(m_hWnd, box.box), CB_GETCURSEL, 0, 0));
    page_mouse::ReadNoDoubleClick(this);
    g_setting.bHideCursorAlways = GetCheck(this, IDC_CK_CURSOR_HIDE_ALWAYS);
}

void CPageSetMouseCustom::OnDestroy() {
    // Must run before the base class handles the message, while the lists can still be asked for
    // their selection.
    Apply();
    YPropertyPage::OnDestroy();
}

// The labels hold copies of the switches' texts and the lists hold translated lines, so both have
// to be set again for the new language.
LRESULT CPageSetMouseCustom::OnLanguageChanged(WPARAM, LPARAM) {
    MoveCheckTextToLabel(this, IDC_CHK_LBTN_NODBLCLK, page_mouse::kNoDoubleClickLabel);
    MoveCheckTextToLabel(this, IDC_CK_CURSOR_HIDE_ALWAYS, page_mouse::kHideCursorLabel);
    FillBoxes();
    return 0;
}
