// The Source Filter page: per file family, whether the system's own source
// filters open it, and the switch for damaged MKV files. Every click is
// stored at once.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"

using prefs_page::GetCheck;
using prefs_page::SetCheck;

namespace page_filter {

// The column format bit that keeps a column's width fixed.
constexpr int kFixedWidth = 0x100;

// Id of the label that shows the rebuild option's text. It has to be the same in RegisterTemplate,
// which creates the label, and in the calls that move the text into it.
constexpr int kIndexRebuildLabel = 0x7F03;

// Ties a row's two language keys to the setting it controls. The pointer to member lets one table
// serve both directions: FillList reads the setting through it and OnItemChanged writes it.
struct SourceRow {
    const wchar_t* formatKey;
    const wchar_t* nameKey;
    int CGlobalSetting::*value;
};
const SourceRow kSourceRows[9] = {
    {L"IDS_SETTING_FILTER_BUILTIN_OGG_EXT", L"IDS_SETTING_FILTER_BUILTIN_OGG_DESC", &CGlobalSetting::bUseBuiltInFilter_OGG},
    {L"IDS_SETTING_FILTER_BUILTIN_MKV_EXT", L"IDS_SETTING_FILTER_BUILTIN_MKV_DESC", &CGlobalSetting::bUseBuiltInFilter_MKV},
    {L"IDS_SETTING_FILTER_BUILTIN_FLV_EXT", L"IDS_SETTING_FILTER_BUILTIN_FLV_DESC", &CGlobalSetting::bUseBuiltInFilter_FLV},
    {L"IDS_SETTING_FILTER_BUILTIN_MP4_EXT", L"IDS_SETTING_FILTER_BUILTIN_MP4_DESC", &CGlobalSetting::bUseBuiltInFilter_MP4},
    {L"IDS_SETTING_FILTER_BUILTIN_MOV_EXT", L"IDS_SETTING_FILTER_BUILTIN_MOV_DESC", &CGlobalSetting::bUseBuiltInFilter_MOV},
    {L"IDS_SETTING_FILTER_BUILTIN_ASF_EXT", L"IDS_SETTING_FILTER_BUILTIN_ASF_DESC", &CGlobalSetting::bUseBuiltInFilter_ASF},
    {L"IDS_SETTING_FILTER_BUILTIN_TS_EXT", L"IDS_SETTING_FILTER_BUILTIN_TS_DESC", &CGlobalSetting::bUseBuiltInFilter_MPEG},
    {L"IDS_SETTING_FILTER_BUILTIN_AVI_EXT", L"IDS_SETTING_FILTER_BUILTIN_AVI_DESC", &CGlobalSetting::bUseBuiltInFilter_AVI},
    {L"IDS_SETTING_FILTER_BUILTIN_ETC_EXT", L"IDS_SETTING_FILTER_BUILTIN_ETC_DESC", &CGlobalSetting::bUseBuiltInFilter_ETC},
};

} // namespace page_filter

IMPLEMENT_DYNCREATE(CPageSetFilter, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetFilter, YPropertyPage)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_LT_SOURCE_FILTER, OnItemChanged)
ON_BN_CLICKED(IDC_CH_MKV_INDEXREBUILD, OnIndexRebuild)
ON_WM_DESTROY()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

void CPageSetFilter::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_FILTER, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_288);
    b.Group(IDC_STATIC_295, 7, 20, 316, 150);
    b.Label(IDC_STATIC_296, 15, 32, 300, 26);
    b.Add(WC_LISTVIEWW, IDC_LT_SOURCE_FILTER, LVS_REPORT | LVS_SINGLESEL | WS_BORDER | WS_TABSTOP, 15, 60, 300,
          104)
        .exStyle = WS_EX_CLIENTEDGE;
    b.Group(IDC_GB_SOURCEFILTER_BEHAVIOR, 7, 176, 316, 42);
    // The box is 12 units wide and has no room for text; the label next to it is 22 high, enough
    // for wrapped wording.
    b.Check(IDC_CH_MKV_INDEXREBUILD, 14, 189, 12);
    b.Label(page_filter::kIndexRebuildLabel, 27, 190, 290, 22);
    b.Register();
}

CPageSetFilter::CPageSetFilter() : YPropertyPage(static_cast<UINT>(IDD_PAGE_FILTER)) {}

int CPageSetFilter::GetDialogId() {
    return IDD_PAGE_FILTER;
}

BOOL CPageSetFilter::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_FILTER);
    // Comes after the translation, so that the label takes over the translated text.
    MoveCheckTextToLabel(this, IDC_CH_MKV_INDEXREBUILD, page_filter::kIndexRebuildLabel);
    // FillList works through m_list, so the control has to be attached first.
    m_list.SubclassDlgItem(IDC_LT_SOURCE_FILTER, this);
    FillList();
    SetCheck(this, IDC_CH_MKV_INDEXREBUILD, g_setting.bEnableCachedIndexRebuilding);
    return TRUE;
}

void CPageSetFilter::FillList() {
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    m_list.DeleteAllItems();
    // The old columns go first, so that a refill shows two columns, not four.
    while (m_list.DeleteColumn(0)) {
    }
    m_list.InsertColumn(0, prefs_page::Text(L"IDS_SETTING_FILTER_BUILTIN_EXT").c_str(), LVCFMT_LEFT | page_filter::kFixedWidth,
                        220);
    m_list.InsertColumn(1, prefs_page::Text(L"IDS_SETTING_FILTER_BUILTIN_DESC").c_str(),
                        LVCFMT_LEFT | page_filter::kFixedWidth, 800);
    // The bound must match the number of entries in kSourceRows; a family added there needs this 9
    // raised as well.
    for (int i = 0; i < 9; ++i) {
        const page_filter::SourceRow& row = page_filter::kSourceRows[i];
        const int item = m_list.InsertItem(i, prefs_page::Text(row.formatKey).c_str());
        m_list.SetItemText(item, 1, prefs_page::Text(row.nameKey).c_str());
        // Any nonzero setting shows as a tick, while OnItemChanged stores exactly 1 or 0.
        m_list.SetCheck(item, g_setting.*row.value != 0);
    }
}

void CPageSetFilter::OnItemChanged(NMHDR* header, LRESULT* result) {
    if (result) *result = 0;
    // The fill itself writes nothing back.
    if (!IsWindowVisible() || !header) return;
    const int row = reinterpret_cast<const NMLISTVIEW*>(header)->iItem;
    // A list view reports -1 when a change concerns all items at once; there is no single row to
    // look up then.
    if (row < 0) return;
    // The row is identified by its displayed text, not its position, so column 0 must hold exactly
    // what Text returns for formatKey.
    const std::wstring text = m_list.GetItemText(row, 0);
    const int state = m_list.GetCheck(row) ? 1 : 0;
    for (const page_filter::SourceRow& source : page_filter::kSourceRows) {
        // For example, a tick on the row showing the MKV text writes bUseBuiltInFilter_MKV. The
        // first match ends the search, so the format texts have to differ from one another. If
        // none matches, nothing is stored.
        if (prefs_page::Text(source.formatKey) == text) {
            g_setting.*source.value = state;
            return;
        }
    }
}

void CPageSetFilter::OnIndexRebuild() {
    g_setting.bEnableCachedIndexRebuilding = GetCheck(this, IDC_CH_MKV_INDEXREBUILD);
}

void CPageSetFilter::OnDestroy() {
    // The wrapper lets go of the control before the window is destroyed. The handle test covers a
    // page whose list was never attached. There is nothing to save here, as the clicks have
    // already been stored.
    if (m_list.m_hWnd) m_list.UnsubclassWindow();
    YPropertyPage::OnDestroy();
}

LRESULT CPageSetFilter::OnLanguageChanged(WPARAM, LPARAM) {
    MoveCheckTextToLabel(this, IDC_CH_MKV_INDEXREBUILD, page_filter::kIndexRebuildLabel);
    FillList();
    return 0;
}
