// The Advanced Settings page of the filter group: plain DirectShow rendering
// or rendering with the user's own ordered filter list. The page works on
// copies of the list and writes them back whole in Apply (also when its
// window goes away).

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/FilterList.h"
#include "app/GlobalSetting.h"
#include "common/UILanguage.h"
#include "engine/DlgFilterChooser.h"
#include "engine/FilterMapper2.h"
#include "engine/GraphBuilder.h"
#include "engine/SuiteFilters.h"
#include "lang/ResourceIds.h"
#include "platform/com/ComPtr.h"
#include "platform/core/Files.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/Interfaces.h"
#include "platform/ui/WinShell.h"
#include "skin/controls/YOlePropertySheet.h"

#include <sys/stat.h>

namespace page_filter_advance {

// The load-type radio buttons in dialog order: their group value is the index.
constexpr int kLoadTypeButtons[3] = {IDC_RD_HOW_DONOTUSE, IDC_RD_HOW_PREFERRED, IDC_RD_HOW_MERIT};

// Builds a row's text from where the filter comes from. Source type 0 is looked up by display name
// among the registered filters, and type 1 is a module file on disk. Either is marked when it
// can't be found, with the record's own name kept in front; other types stay <unknown>.
std::wstring RowText(const SFilter& record) {
    std::wstring text = L"<unknown>";
    if (record.iSourceType == 0) {
        CGraphRegFilter registered(record.dispname, 0x200000);
        text = registered.GetName();
        // An empty name is taken to mean that the system no longer has the filter, so the name
        // saved in the record is shown instead.
        if (text.empty()) text = record.name + L" <not registered>";
    } else if (record.iSourceType == 1) {
        text = record.name;
        struct stat st {};
        // A directory at that path counts as missing too. st is looked at only when stat has
        // succeeded, since it holds nothing useful otherwise.
        if (stat(vek::PathToNative(record.path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) text += L" <not found!>";
    }
    return text;
}

} // namespace page_filter_advance

IMPLEMENT_DYNCREATE(CPageSetFilterAdvance, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetFilterAdvance, YPropertyPage)
ON_BN_CLICKED(IDC_BTN_ADDFILTER, OnAddFilter)
ON_BN_CLICKED(IDC_BTN_DELADDFILTER, OnDeleteFilter)
ON_BN_CLICKED(IDC_BTN_DN, OnDown)
ON_BN_CLICKED(IDC_BTN_UP, OnUp)
ON_CONTROL_RANGE(BN_CLICKED, IDC_RD_HOW_PREFERRED, IDC_RD_HOW_MERIT, OnLoadType)
ON_CONTROL_RANGE(BN_CLICKED, IDC_RD_RENDER_DEF, IDC_RD_RENDER_ADV, OnRender)
ON_LBN_SELCHANGE(IDC_LB_FILTERS, OnSelChange)
ON_LBN_DBLCLK(IDC_LB_FILTERS, OnDoubleClick)
ON_EN_CHANGE(IDC_ED_MERIT, OnMeritChanged)
ON_WM_DROPFILES()
ON_WM_DESTROY()
END_MESSAGE_MAP()

void CPageSetFilterAdvance::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_FILTERADVANCE, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_283);
    b.Group(IDC_STATIC_284, 7, 22, 316, 38);
    b.Radio(IDC_RD_RENDER_DEF, 14, 33, 300, true);
    b.Radio(IDC_RD_RENDER_ADV, 14, 45, 300, false);
    b.Group(IDC_STATIC_285, 7, 63, 316, 161);
    b.Label(IDC_STATIC_286, 14, 73, 300);
    b.Add(WC_LISTBOXW, IDC_LB_FILTERS,
          LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER |
              WS_TABSTOP,
          14, 85, 190, 134)
        .exStyle = WS_EX_CLIENTEDGE;
    b.Push(IDC_BTN_ADDFILTER, 210, 85, 106);
    b.Push(IDC_BTN_DELADDFILTER, 210, 101, 106);
    b.Group(IDC_STATIC_287, 210, 116, 106, 70);
    b.Radio(IDC_RD_HOW_DONOTUSE, 215, 127, 98, true);
    b.Radio(IDC_RD_HOW_PREFERRED, 215, 139, 98, false);
    b.Radio(IDC_RD_HOW_MERIT, 215, 151, 98, false);
    b.Edit(IDC_ED_MERIT, 222, 166, 70);
    b.Push(IDC_BTN_UP, 210, 190, 106);
    b.Push(IDC_BTN_DN, 210, 206, 106);
    b.Register();
}

CPageSetFilterAdvance::CPageSetFilterAdvance() : YPropertyPage(static_cast<UINT>(IDD_PAGE_FILTERADVANCE)) {}

// Defaulted here, where SFilter is a complete type, as destroying the unique_ptr records requires.
CPageSetFilterAdvance::~CPageSetFilterAdvance() = default;

int CPageSetFilterAdvance::GetDialogId() {
    return IDD_PAGE_FILTERADVANCE;
}

BOOL CPageSetFilterAdvance::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_FILTERADVANCE);
    // Without this the window gets no WM_DROPFILES and OnDropFiles would not run.
    DragAcceptFiles(TRUE);
    m_list.SubclassDlgItem(IDC_LB_FILTERS, this);
    m_merit.SubclassDlgItem(IDC_ED_MERIT, this);
    m_renderChoice = g_setting.iFilterRenderer;

    m_records.clear();
    // Cleared along with the records, because it points at one of them.
    m_current = nullptr;
    for (const SFilter& stored : g_setting.filterList.Filters()) {
        auto copy = std::make_unique<SFilter>(stored);
        const int row = m_list.AddString(page_filter_advance::RowText(*copy).c_str());
        m_list.SetCheck(row, copy->bEnabled ? 1 : 0);
        // Each row carries the index of its record in m_records, not its own position, so the link
        // survives reordering. The size before push_back is the index the new record is about to
        // take.
        m_list.SetItemData(row, m_records.size());
        m_records.push_back(std::move(copy));
    }
    // The radios must be written before RefreshEnabled, which starts by reading them back into the
    // members; in the other order the stored render choice would be overwritten by the dialog's
    // initial state.
    WriteRadios();
    RefreshEnabled();
    return TRUE;
}

// Goes from row to record through the index kept in the row's item data. Returns null for no
// selection (-1), for a row past the end, and for an index outside m_records. The page keeps
// ownership of the record.
SFilter* CPageSetFilterAdvance::RecordOfRow(int row) const {
    if (row < 0 || row >= m_list.GetCount()) return nullptr;
    const DWORD_PTR index = m_list.GetItemData(row);
    return index < m_records.size() ? m_records[index].get() : nullptr;
}

// Copies the buttons into the two choice members. A group with no checked button gives -1, which
// WriteRadios turns back into no checked button.
void CPageSetFilterAdvance::ReadRadios() {
    m_renderChoice = ::IsDlgButtonChecked(m_hWnd, IDC_RD_RENDER_ADV) == BST_CHECKED ? 1
                     : ::IsDlgButtonChecked(m_hWnd, IDC_RD_RENDER_DEF) == BST_CHECKED ? 0
                                                                                       : -1;
    m_loadTypeChoice = -1;
    for (int i = 0; i < 3; ++i)
        if (::IsDlgButtonChecked(m_hWnd, page_filter_advance::kLoadTypeButtons[i]) == BST_CHECKED) m_loadTypeChoice = i;
}

void CPageSetFilterAdvance::WriteRadios() {
    ::CheckDlgButton(m_hWnd, IDC_RD_RENDER_DEF, m_renderChoice == 0 ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, IDC_RD_RENDER_ADV, m_renderChoice == 1 ? BST_CHECKED : BST_UNCHECKED);
    for (int i = 0; i < 3; ++i)
        ::CheckDlgButton(m_hWnd, page_filter_advance::kLoadTypeButtons[i],
                         m_loadTypeChoice == i ? BST_CHECKED : BST_UNCHECKED);
}

// Works out again what can be used from the radios and the selection, so it must run after a
// change to either. The merit field also needs load type 2. On the first of three rows Up is
// disabled and Down enabled; on the last it is the reverse.
void CPageSetFilterAdvance::RefreshEnabled() {
    ReadRadios();
    const bool advanced = m_renderChoice != 0;
    const int row = m_list.GetCurSel();
    const bool record = advanced && RecordOfRow(row) != nullptr;
    prefs_page::Enable(this, IDC_LB_FILTERS, advanced);
    prefs_page::Enable(this, IDC_BTN_ADDFILTER, advanced);
    prefs_page::Enable(this, IDC_ED_MERIT, record && m_loadTypeChoice == 2);
    prefs_page::Enable(this, IDC_BTN_UP, record && row > 0);
    prefs_page::Enable(this, IDC_BTN_DN, record && row < m_list.GetCount() - 1);
    prefs_page::Enable(this, IDC_BTN_DELADDFILTER, record);
    for (int id : page_filter_advance::kLoadTypeButtons)
        prefs_page::Enable(this, id, record);
}

void CPageSetFilterAdvance::OnSelChange() {
    SFilter* record = RecordOfRow(m_list.GetCurSel());
    if (record) {
        // Selecting the same record again changes nothing. m_current must therefore never keep the
        // address of a deleted record: a new one allocated at that address would be taken for the
        // one already shown.
        if (record == m_current) return;
        m_current = record;
        m_loadTypeChoice = record->iLoadType;
        WriteRadios();
        // Setting the text may raise EN_CHANGE and so call OnMeritChanged. This record is already
        // the selected one, so it just gets its own value back.
        m_merit.SetHexValue(record->dwMerit);
    } else {
        m_current = nullptr;
        // With nothing selected the panel falls back to button 1, preferred, and a merit of 0. No
        // record is there to receive either value.
        m_loadTypeChoice = 1;
        WriteRadios();
        m_merit.SetHexValue(0);
    }
    RefreshEnabled();
}

void CPageSetFilterAdvance::OnLoadType(UINT id) {
    // The message map passes a whole range of ids, so anything but the three load-type buttons is
    // dropped.
    if (id != static_cast<UINT>(IDC_RD_HOW_DONOTUSE) && id != static_cast<UINT>(IDC_RD_HOW_PREFERRED) &&
        id != static_cast<UINT>(IDC_RD_HOW_MERIT))
        return;
    ReadRadios();
    // The change goes into the page's copy; the stored list does not see it until Apply.
    if (SFilter* record = RecordOfRow(m_list.GetCurSel())) record->iLoadType = m_loadTypeChoice;
    RefreshEnabled();
}

void CPageSetFilterAdvance::OnRender(UINT) {
    RefreshEnabled();
}

void CPageSetFilterAdvance::OnMeritChanged() {
    SFilter* record = RecordOfRow(m_list.GetCurSel());
    if (!record) return;
    DWORD value = 0;
    // Text that does not parse as hex leaves the merit as it was, so a half-typed value does no
    // harm.
    if (m_merit.GetHexValue(value)) record->dwMerit = value;
}

// A list box has no move operation, so the row is deleted and inserted again with its text, record
// index and tick. The target counts rows after the deletion: moving row 2 to 3 first lets old row
// 3 slide up to 2, and the insertion then lands behind it.
void CPageSetFilterAdvance::MoveRow(int from, int to) {
    const std::wstring text = [&] {
        const int length = m_list.GetTextLen(from);
        // One extra character leaves room for the terminator that GetText writes, and the resize
        // drops it again. A negative length, the list's error value, is treated as 0.
        std::wstring t(static_cast<size_t>(std::max(length, 0)) + 1, L'\0');
        m_list.GetText(from, t.data());
        t.resize(static_cast<size_t>(std::max(length, 0)));
        return t;
    }();
    const DWORD_PTR data = m_list.GetItemData(from);
    const int check = m_list.GetCheck(from);
    m_list.DeleteString(from);
    const int row = m_list.InsertString(to, text.c_str());
    m_list.SetItemData(row, data);
    m_list.SetCheck(row, check);
    // The selection follows the moved row. The record is still the same one, so m_current and the
    // panel remain correct.
    m_list.SetCurSel(row);
}

void CPageSetFilterAdvance::OnUp() {
    const int row = m_list.GetCurSel();
    if (row > 0) MoveRow(row, row - 1);
    // The row's position has changed even though its record has not, and the Up and Down buttons
    // depend on the position.
    RefreshEnabled();
}

void CPageSetFilterAdvance::OnDown() {
    const int row = m_list.GetCurSel();
    if (row >= 0 && row < m_list.GetCount() - 1) MoveRow(row, row + 1);
    RefreshEnabled();
}

void CPageSetFilterAdvance::OnDeleteFilter() {
    const int row = m_list.GetCurSel();
    if (row < 0) return;
    const DWORD_PTR index = m_list.GetItemData(row);
    if (index < m_records.size()) {
        // Must happen before the record is freed, or OnSelChange would compare against a dead
        // address.
        if (m_current == m_records[index].get()) m_current = nullptr;
        // The slot stays (rows carry positions in the working list); the record goes.
        m_records[index].reset();
    }
    m_list.DeleteString(row);
    const int count = m_list.GetCount();
    // Selects the row that moved into the gap, or the new last one. Deleting row 0 of 3 selects
    // row 0; deleting row 2 selects row 1. An emptied list has no selection.
    if (count > 0) m_list.SetCurSel(row < count ? row : count - 1);
    // Called by hand because SetCurSel sends no LBN_SELCHANGE, and the panel still shows the
    // deleted filter.
    OnSelChange();
}

// Takes over the record and appends a ticked row for it. As in OnInitDialog, the index is taken
// before push_back. Existing indexes stay valid, since slots are neither moved nor removed.
void CPageSetFilterAdvance::AddOwnedRecord(std::unique_ptr<SFilter> record) {
    const int row = m_list.AddString(record->name.c_str());
    m_list.SetItemData(row, m_records.size());
    m_list.SetCheck(row, 1);
    m_records.push_back(std::move(record));
}

void CPageSetFilterAdvance::OnAddFilter() {
    CDlgFilterChooser chooser(this);
    if (chooser.DoModal() != IDOK) return;
    bool added = false;
    while (!chooser.m_chosenFilters.empty()) {
        // Ownership leaves the chooser here, so the emptied entry can be popped and the record
        // outlives the dialog.
        std::unique_ptr<SFilter> record = std::move(chooser.m_chosenFilters.front());
        chooser.m_chosenFilters.pop_front();
        if (!record) continue;
        AddOwnedRecord(std::move(record));
        added = true;
    }
    if (added) {
        // The last filter added becomes the selected one, and OnSelChange loads it into the panel.
        m_list.SetCurSel(m_list.GetCount() - 1);
        OnSelChange();
    }
}

void CPageSetFilterAdvance::OnDropFiles(HDROP drop) {
    SetActiveWindow();
    // The index 0xFFFFFFFF asks for the number of dropped files instead of a path.
    const UINT files = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < files; ++i) {
        // Paths are used whole, however long.
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        // The reported length leaves out the terminator, so both the buffer and the size passed
        // below are one larger.
        std::wstring path(static_cast<size_t>(length) + 1, L'\0');
        DragQueryFileW(drop, i, path.data(), length + 1);
        path.resize(length);
        // Each file gets a new mapper, so the captured records belong to that file alone. A module
        // may yield several filters or none.
        auto* mapper = new CFilterMapper2();
        mapper->NonDelegatingAddRef();
        RegisterModuleCaptured(mapper, path);
        bool added = false;
        auto& captured = mapper->CapturedFilters();
        while (!captured.empty()) {
            std::unique_ptr<SFilter> record = std::move(captured.front());
            captured.pop_front();
            if (!record) continue;
            AddOwnedRecord(std::move(record));
            added = true;
        }
        if (added) {
            m_list.SetCurSel(m_list.GetCount() - 1);
            OnSelChange();
        }
        delete mapper;
    }
    // Frees the drop data, so it has to come after the last path has been read.
    DragFinish(drop);
}

// Creates a temporary instance of the selected filter and shows its own property pages. Registered
// filters are created by display name, module files by path and class id. It ends quietly if
// creation fails or the filter offers no pages.
void CPageSetFilterAdvance::OnDoubleClick() {
    SFilter* record = RecordOfRow(m_list.GetCurSel());
    if (!record) return;
    std::wstring title;
    vek::ComPtr<IBaseFilter> filter;
    if (record->iSourceType == 0) {
        std::wstring name;
        if (CreateFilterFromDisplayName(record->dispname, filter.GetAddressOf(), &name)) title = name;
    } else if (record->iSourceType == 1) {
        if (SUCCEEDED(CreateObjectFromModule(record->path, record->clsid, IID_IBaseFilter,
                                             reinterpret_cast<void**>(filter.GetAddressOf()))))
            title = record->name;
    }
    if (!filter) return;
    vek::ComPtr<ISpecifyPropertyPages> pages;
    if (FAILED(filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(pages.GetAddressOf()))))
        return;
    YOlePropertySheet sheet(title.c_str(), this);
    // The sheet takes this reference over and releases it.
    if (sheet.AddObjectPages(pages.Detach()) <= 0) return;
    // The filter is placed in a graph while its pages are open. The graph is a local that lasts
    // until DoModal has returned. If it can't be created, the pages are shown without it.
    vek::ComPtr<IGraphBuilder> graph;
    if (SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(graph.GetAddressOf()))))
        graph->AddFilter(filter.Get(), L"");
    sheet.DoModal();
}

void CPageSetFilterAdvance::Apply() {
    // The list's handle is tested too, because the order and the ticks exist only in the control.
    // Without it the stored list would be emptied and nothing put back.
    if (!m_hWnd || !m_list.m_hWnd) return;
    ReadRadios();
    g_setting.iFilterRenderer = m_renderChoice;
    g_setting.filterList.DeleteAll();
    const int count = m_list.GetCount();
    // Walks the rows, not m_records, so the stored order is the one on screen. With records A, B
    // and C, deleting B and moving C up leaves the row indexes 2, 0, and the list is saved as C,
    // A.
    for (int row = 0; row < count; ++row) {
        if (SFilter* record = RecordOfRow(row)) {
            // A copy is stored and the page keeps its own record, so Apply can run more than once.
            // bEnabled is taken from the box, as ticks are not written to the record before this.
            SFilter copy = *record;
            copy.bEnabled = m_list.GetCheck(row) ? 1 : 0;
            g_setting.filterList.Filters().push_back(std::move(copy));
        }
    }
}

void CPageSetFilterAdvance::OnDestroy() {
    // Has to come before the unsubclassing, which clears m_list.m_hWnd; Apply would then return
    // without saving.
    Apply();
    if (m_list.m_hWnd) m_list.UnsubclassWindow();
    if (m_merit.m_hWnd) m_merit.UnsubclassWindow();
    YPropertyPage::OnDestroy();
}
