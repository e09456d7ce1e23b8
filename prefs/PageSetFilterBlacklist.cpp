// The Disable Filters page: a check box per filter name of the blacklist,
// and the two switches that keep the player's own video and audio filters
// out of new graphs.

#include "prefs/SettingPages.h"

#include "app/FilterBlacklist.h"
#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"

#include <algorithm>

using prefs_page::GetCheck;
using prefs_page::SetCheck;

// MFC creates the page from its runtime class through this macro, so the class must keep a
// constructor that takes no arguments.
IMPLEMENT_DYNCREATE(CPageSetFilterBlacklist, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetFilterBlacklist, YPropertyPage)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_LIST_FILTER, OnItemChanged)
ON_BN_CLICKED(IDC_CK_BLOCK_YVF, OnBlockYvf)
ON_BN_CLICKED(IDC_CK_BLOCK_YAF, OnBlockYaf)
ON_WM_DESTROY()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

void CPageSetFilterBlacklist::RegisterTemplate() {
    // The template is registered under the same ID that the constructor and GetDialogId give, so
    // the three must change together.
    prefs_layout::Builder b(IDD_PAGE_FILTERBLACKLIST, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_386);
    b.Group(IDC_STATIC_384, 7, 20, 316, 118);
    b.Label(IDC_STATIC_385, 14, 33, 300);
    b.Add(WC_LISTVIEWW, IDC_LIST_FILTER,
          LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP | WS_VSCROLL,
          14, 44, 302, 88)
        .exStyle = WS_EX_CLIENTEDGE;
    // The group runs from 142 to 226. The two boxes below end at 210 and 223, so a third one needs
    // a taller group.
    b.Group(IDC_STATIC_387, 7, 142, 316, 84);
    b.Label(IDC_STATIC_388, 14, 153, 302, 42);
    b.Check(IDC_CK_BLOCK_YVF, 14, 198, 302, 12);
    b.Check(IDC_CK_BLOCK_YAF, 14, 211, 302, 12);
    b.Register();
}

CPageSetFilterBlacklist::CPageSetFilterBlacklist()
    : YPropertyPage(static_cast<UINT>(IDD_PAGE_FILTERBLACKLIST)) {}

int CPageSetFilterBlacklist::GetDialogId() {
    return IDD_PAGE_FILTERBLACKLIST;
}

BOOL CPageSetFilterBlacklist::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_FILTERBLACKLIST);
    // The list control exists only once the base class has set up the dialog, and FillList works
    // through m_list, so the subclassing stands between the two.
    m_list.SubclassDlgItem(IDC_LIST_FILTER, this);
    FillList();
    SetCheck(this, IDC_CK_BLOCK_YVF, g_setting.bNotUseYVF);
    SetCheck(this, IDC_CK_BLOCK_YAF, g_setting.bNotUseYAF);
    return TRUE;
}

void CPageSetFilterBlacklist::FillList() {
    // The check box style has to be on before rows go in, because SetCheck needs the state images
    // that come with it.
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    m_list.DeleteAllItems();
    // The old columns go first, so that a refill after a language change
    // shows two columns, not four.
    while (m_list.DeleteColumn(0)) {
    }
    CRect outer;
    m_list.GetWindowRect(&outer);
    m_list.InsertColumn(0, prefs_page::Text(L"IDS_SETTING_FILTER_BL_NAME").c_str(), LVCFMT_LEFT, 200);
    // The comment column takes what the name column leaves. With a list 500 wide and a metric of
    // 17 it gets 500 - 17 - 205 = 278.
    m_list.InsertColumn(1, prefs_page::Text(L"IDS_SETTING_FILTER_BL_COMMENT").c_str(), LVCFMT_LEFT,
                        outer.Width() - GetSystemMetrics(SM_CXHSCROLL) - 205);

    std::vector<const SBlacklistFilter*> entries;
    // These pointers are borrowed from the blacklist and are good only while its entries stay in
    // place, which holds for the length of this method.
    for (const auto& [clsid, entry] : g_setting.filterBlacklist.Entries())
        if (entry) entries.push_back(entry.get());
    // Entries with the same nOrder keep the order in which the blacklist gave them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SBlacklistFilter* a, const SBlacklistFilter* b) { return a->nOrder < b->nOrder; });
    std::vector<std::wstring> shown;
    for (const SBlacklistFilter* entry : entries) {
        // Entries that share a friendly name get one row, taken from the first active one. A name
        // is noted only when its row is added, so an inactive entry does not hide an active one of
        // the same name further on.
        if (std::find(shown.begin(), shown.end(), entry->sFriendlyName) != shown.end()) continue;
        if (entry->bActive != 1) continue;
        const int row = m_list.InsertItem(m_list.GetItemCount(), entry->sFriendlyName.c_str());
        m_list.SetCheck(row, entry->bUnused != 0);
        m_list.SetItemText(row, 1, prefs_page::Text(FilterBlacklistCommentKey(entry->clsid)).c_str());
        shown.push_back(entry->sFriendlyName);
    }
}

void CPageSetFilterBlacklist::OnItemChanged(NMHDR* header, LRESULT* result) {
    if (result) *result = 0;
    // The fill itself writes nothing back.
    if (!IsWindowVisible() || !header) return;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    const int row = change->iItem;
    if (row < 0) return;
    // Selection and focus changes raise this notification too, so the check state is read from the
    // list itself.
    const int state = m_list.GetCheck(row) ? 1 : 0;
    // A row carries no class ID, so the name is the key. The state goes to every entry of that
    // name, including those FillList gave no row.
    const std::wstring name = m_list.GetItemText(row, 0);
    for (auto& [clsid, entry] : g_setting.filterBlacklist.Entries())
        if (entry && entry->sFriendlyName == name) entry->bUnused = state;
}

void CPageSetFilterBlacklist::OnBlockYvf() {
    g_setting.bNotUseYVF = GetCheck(this, IDC_CK_BLOCK_YVF);
    // Only switching the block on raises this flag; switching it off leaves the flag as it was.
    if (g_setting.bNotUseYVF) g_setting.bNotifyFastPlayMode = 1;
}

void CPageSetFilterBlacklist::OnBlockYaf() {
    g_setting.bNotUseYAF = GetCheck(this, IDC_CK_BLOCK_YAF);
    if (g_setting.bNotUseYAF) g_setting.bNotifyFastPlayMode = 1;
}

void CPageSetFilterBlacklist::OnDestroy() {
    // The list is released while its window still exists. The test covers a page whose list was
    // never subclassed.
    if (m_list.m_hWnd) m_list.UnsubclassWindow();
    YPropertyPage::OnDestroy();
}

LRESULT CPageSetFilterBlacklist::OnLanguageChanged(WPARAM, LPARAM) {
    FillList();
    return 0;
}
