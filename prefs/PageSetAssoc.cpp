// The File Types page: a check box per extension of the association table,
// written back (every row, checked or not) when the page window goes away
// after the user changed something; the start-up check switch and the
// recent-items switch are stored as soon as they are clicked.

#include "prefs/SettingPages.h"

#include "prefs/FileAssociation.h"
#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "app/ShellUtilities.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/Folders.h"
#include "platform/core/SystemInfo.h"

using prefs_page::GetCheck;
using prefs_page::SetCheck;

namespace page_assoc {

// Fills a checkable list from the association table and writes the checks back when the page is
// destroyed. The row number ties the two together: row i of the list stands for entry i of
// BuildAssociationTable, both when filling and when writing. In between, OnItemChanged only raises
// m_bChanged, and without that flag OnDestroy writes nothing. The two switches at the bottom
// bypass this and go straight into g_setting. The Windows version code decides which controls are
// visible and which function writes the associations.
VEK_GUID(CLSID_ApplicationAssociationRegistrationUI, 0x1968106D, 0xF3B5, 0x44CF, 0x89, 0x0E, 0x11, 0x6F, 0xCB, 0x9E,
         0xCE, 0xF1);

// The button message that gives a button the administrator shield mark.
constexpr UINT kSetShield = 0x160C;

void ShowItem(CWnd* page, int id, bool show) {
    if (HWND item = ::GetDlgItem(page->m_hWnd, id)) ::ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

} // namespace page_assoc

IMPLEMENT_DYNCREATE(CPageSetAssoc, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetAssoc, YPropertyPage)
ON_WM_DESTROY()
ON_NOTIFY(LVN_ITEMCHANGED, IDC_LIST_TYPE, OnItemChanged)
ON_BN_CLICKED(IDC_SEL_ALL, OnSelectAll)
ON_BN_CLICKED(IDC_SEL_NONE, OnSelectNone)
ON_BN_CLICKED(IDC_CK_ASSOCUPDATE, OnAssocUpdate)
ON_BN_CLICKED(IDC_CK_NOTUSEJUMPINGLIST, OnNotUseJumpingList)
ON_BN_CLICKED(IDC_BT_DELJUNGPINGLIST, OnDeleteJumpingList)
ON_BN_CLICKED(IDC_BTN_ASSOCUI, OnAssocUi)
END_MESSAGE_MAP()

void CPageSetAssoc::RegisterTemplate() {
    // The list and the description label share the same place at 7, 35; OnInitDialog shows one and
    // hides the other.
    prefs_layout::Builder b(IDD_PAGE_ASSOC, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_340);
    b.Label(IDC_STATIC_341, 7, 24, 200);
    b.Add(WC_LISTVIEWW, IDC_LIST_TYPE, LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP | WS_VSCROLL, 7, 35,
          248, 150)
        .exStyle = WS_EX_CLIENTEDGE;
    b.Push(IDC_SEL_ALL, 262, 35, 61);
    b.Push(IDC_SEL_NONE, 262, 53, 61);
    // Shown instead of the list where the system keeps the associations itself.
    b.Label(IDC_STATIC_WINCTRLPANELDESC, 7, 35, 248, 80);
    b.Push(IDC_BTN_ASSOCUI, 7, 120, 90);
    b.Check(IDC_CK_ASSOCUPDATE, 7, 190, 316);
    b.Check(IDC_CK_NOTUSEJUMPINGLIST, 7, 204, 240);
    b.Push(IDC_BT_DELJUNGPINGLIST, 252, 201, 71);
    b.Register();
}

CPageSetAssoc::CPageSetAssoc() : YPropertyPage(static_cast<UINT>(IDD_PAGE_ASSOC)) {}

int CPageSetAssoc::GetDialogId() {
    return IDD_PAGE_ASSOC;
}

BOOL CPageSetAssoc::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_ASSOC);
    // Attaches m_list to the control created from the template. The m_list calls below need this,
    // and OnDestroy undoes it.
    m_list.SubclassDlgItem(IDC_LIST_TYPE, this);

    CRect rect;
    m_list.GetWindowRect(&rect);
    // The check boxes must be switched on before the rows are filled, since SetCheck works through
    // the state images this style adds.
    m_list.SetExtendedStyle(LVS_EX_CHECKBOXES);
    m_list.DeleteAllItems();
    m_list.InsertColumn(0, prefs_page::Text(L"lang_Ext").c_str(), LVCFMT_LEFT, 100);
    // The description column takes what is left after the scroll bar, the first column's 100 and 5
    // more: a list 400 wide with a 17 wide bar gives 278.
    m_list.InsertColumn(1, prefs_page::Text(L"lang_Desc").c_str(), LVCFMT_LEFT,
                        rect.Width() - GetSystemMetrics(SM_CXHSCROLL) - 105);
    const std::vector<AssociationEntry>& table = BuildAssociationTable();
    for (size_t i = 0; i < table.size(); ++i) {
        const int item = m_list.InsertItem(static_cast<int>(i), table[i].extension.c_str());
        m_list.SetItemText(item, 1, table[i].description.c_str());
        m_list.SetCheck(item, IsExtensionAssociated(table[i].extension) ? TRUE : FALSE);
    }

    m_programPath = file_assoc::ProgramPath();
    SetCheck(this, IDC_CK_ASSOCUPDATE, g_setting.bFileAssocCheck);

    const int version = GetWindowsVersionCode();
    // The calls after this block settle what is visible. With code 13 the button gets its shield
    // but is hidden again and the list shows; with 15 the button and the description show, and the
    // list and both selection buttons are hidden.
    if (version > 12)
        ::SendMessageW(::GetDlgItem(m_hWnd, IDC_BTN_ASSOCUI), page_assoc::kSetShield, 0, TRUE);
    else
        page_assoc::ShowItem(this, IDC_BTN_ASSOCUI, false);
    const bool systemWindow = version >= 15;
    page_assoc::ShowItem(this, IDC_STATIC_WINCTRLPANELDESC, systemWindow);
    page_assoc::ShowItem(this, IDC_BTN_ASSOCUI, systemWindow);
    page_assoc::ShowItem(this, IDC_LIST_TYPE, !systemWindow);
    page_assoc::ShowItem(this, IDC_SEL_ALL, !systemWindow);
    page_assoc::ShowItem(this, IDC_SEL_NONE, !systemWindow);

    SetCheck(this, IDC_CK_NOTUSEJUMPINGLIST, g_setting.bNotUseJumpingList);
    return TRUE;
}

// List views send this for any change of a row's state, selection included, so the flag means that
// a check may have changed, not that one did.
void CPageSetAssoc::OnItemChanged(NMHDR* /*header*/, LRESULT* result) {
    if (result) *result = 0;
    // The checks set while the page is being filled do not count.
    if (IsWindowVisible()) m_bChanged = true;
}

// Does not set m_bChanged itself: each check that changes sends LVN_ITEMCHANGED, and OnItemChanged
// raises the flag.
void CPageSetAssoc::CheckAll(bool on) {
    const int count = m_list.GetItemCount();
    for (int i = 0; i < count; ++i)
        m_list.SetCheck(i, on ? TRUE : FALSE);
}

void CPageSetAssoc::OnSelectAll() {
    CheckAll(true);
}

void CPageSetAssoc::OnSelectNone() {
    CheckAll(false);
}

void CPageSetAssoc::OnAssocUpdate() {
    g_setting.bFileAssocCheck = GetCheck(this, IDC_CK_ASSOCUPDATE);
}

void CPageSetAssoc::OnNotUseJumpingList() {
    g_setting.bNotUseJumpingList = GetCheck(this, IDC_CK_NOTUSEJUMPINGLIST);
    // Switching the option on also clears the existing items at once; switching it off brings
    // nothing back.
    if (g_setting.bNotUseJumpingList) OnDeleteJumpingList();
}

void CPageSetAssoc::OnDeleteJumpingList() {
    // The jump list is cleared only from version code 13 on, but the last opened address is
    // forgotten on every version.
    if (GetWindowsVersionCode() >= 13) ClearJumpList();
    g_setting.sLastOpenedURL.clear();
}

void CPageSetAssoc::OnAssocUi() {
    // The system's own association window; where it does not exist, nothing
    // happens (the button is only shown on systems that have it).
    IUnknown* object = nullptr;
    if (FAILED(CoCreateInstance(page_assoc::CLSID_ApplicationAssociationRegistrationUI, nullptr,
                                CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IUnknown,
                                reinterpret_cast<void**>(&object))) ||
        !object)
        return;
    object->Release();
}

// A parent gets WM_DESTROY while its child windows still exist, so the checks can still be read
// here. They must be read before UnsubclassWindow, which detaches m_list from the control.
void CPageSetAssoc::OnDestroy() {
    if (m_bChanged && m_list.m_hWnd) {
        const std::vector<AssociationEntry>& table = BuildAssociationTable();
        // The smaller of the two counts keeps i valid for both the list and the table.
        const int count = std::min(m_list.GetItemCount(), static_cast<int>(table.size()));
        if (GetWindowsVersionCode() < 13) {
            IRegistryService* service = GetRegistryService();
            // One reference to the registry service is held across the whole loop and released
            // after it; a null service is passed on as it is.
            if (service) service->AddRef();
            for (int i = 0; i < count; ++i)
                SetExtensionOwnerXP(table[i].extension, file_assoc::IconTextOf(table[i]), m_programPath, service,
                                    m_list.GetCheck(i) ? 1 : 0);
            if (service) service->Release();
        } else {
            for (int i = 0; i < count; ++i)
                SetExtensionOwnerVista(table[i].extension, file_assoc::IconTextOf(table[i]), m_programPath,
                                       m_list.GetCheck(i) ? 1 : 0);
        }
        // Runs once after all rows are written, not once per extension.
        SyncDesktopAssociations();
    }
    if (m_list.m_hWnd) m_list.UnsubclassWindow();
    YPropertyPage::OnDestroy();
}
