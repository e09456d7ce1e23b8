// The filter chooser: installed filters by friendly name, or the filters a
// module file registers.

#include "engine/DlgFilterChooser.h"

#include "app/AppSeams.h"
#include "common/UILanguage.h"
#include "engine/FilterMapper2.h"
#include "engine/GraphBuilder.h"
#include "lang/ResourceIds.h"
#include "platform/com/PropertyBag.h"
#include "platform/dshow/Streams.h"
#include "platform/ui/AfxDlgs.h"
#include "platform/ui/WinResources.h"

#include <mutex>

using vek::ComPtr;

namespace {

// File dialog flags: OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING.
constexpr DWORD kBrowseFlags = 0x881004;

// The language's file-type filter, with the modules of this system (".so")
// offered in every pattern beside the Windows names it lists.
std::wstring ModuleFileFilter() {
    std::wstring text = CUILanguage::GetInstance().GetText(L"lang_OpenAxFilter", L"STRINGTABLE");
    // The table text may come wrapped in double quotes. They go before the split, or the first
    // description and the last field would each keep one.
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
    std::wstring out;
    size_t at = 0;
    int field = 0;
    // Descriptions and patterns alternate between the bars, so odd fields are the patterns:
    // "Filter|*.ax|" becomes "Filter|*.so;*.ax|". Each bar is written back where it stood, which
    // keeps the pairs in step.
    while (at <= text.size()) {
        size_t bar = text.find(L'|', at);
        if (bar == std::wstring::npos) bar = text.size();
        std::wstring part = text.substr(at, bar - at);
        if (field % 2 == 1 && !part.empty() && part.find(L"*.so") == std::wstring::npos) part = L"*.so;" + part;
        out += part;
        if (bar < text.size()) out += L'|';
        at = bar + 1;
        ++field;
    }
    // Covers an empty text and one without a bar, which has a description field but no pattern to
    // extend.
    if (out.empty() || out.find(L"*.so") == std::wstring::npos) out = L"DirectShow filter (*.so)|*.so|";
    return out;
}

} // namespace

BEGIN_MESSAGE_MAP(CDlgFilterChooser, CDialog)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_LT_FILTERLIST, OnItemChanged)
ON_NOTIFY(NM_DBLCLK, IDC_LT_FILTERLIST, OnDoubleClick)
ON_BN_CLICKED(IDC_BTN_BROWSE, OnBrowse)
END_MESSAGE_MAP()

void CDlgFilterChooser::RegisterTemplate() {
    // The constructor comes here for each dialog; only the first call builds and registers the
    // template.
    static std::once_flag once;
    std::call_once(once, [] {
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
        t.cx = 295;
        t.cy = 201;
        t.caption = L"필터 선택";
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 9;
        DialogItemTemplate list;
        list.className = WC_LISTVIEWW;
        list.id = IDC_LT_FILTERLIST;
        // The list sorts its rows itself, so a row's position says nothing about the order of
        // insertion. Single selection lets the handlers take the first selected row as the choice.
        list.style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_LIST | LVS_SINGLESEL | LVS_SORTASCENDING |
                     LVS_ALIGNLEFT;
        list.x = 6;
        list.y = 7;
        list.cx = 282;
        list.cy = 168;
        DialogItemTemplate browse{WC_BUTTONW, L"파일에서 찾기", IDC_BTN_BROWSE,
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 6, 180, 81, 14, 0};
        // OK starts disabled and is switched by OnItemChanged as a row gains or loses the
        // selection.
        DialogItemTemplate ok{WC_BUTTONW, L"확인", IDOK,
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_DEFPUSHBUTTON, 0, 186, 180, 50, 14, 0};
        DialogItemTemplate cancel{WC_BUTTONW, L"취소", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0,
                                  238, 180, 50, 14, 0};
        t.items = {list, browse, ok, cancel};
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD), t);
    });
}

CDlgFilterChooser::CDlgFilterChooser(CWnd* parent) : CDialog(IDD, parent) {
    RegisterTemplate();
}

CDlgFilterChooser::~CDlgFilterChooser() {
    m_chosenFilters.clear();
    m_monikers.clear();
}

BOOL CDlgFilterChooser::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    // FillList inserts through m_filterList, so the control has to be attached first.
    m_filterList.SubclassDlgItem(IDC_LT_FILTERLIST, this);
    FillList();
    return TRUE;
}

// Walks three device categories into one list. A category that cannot be enumerated is skipped and
// the others are still listed.
void CDlgFilterChooser::FillList() {
    const GUID* categories[] = {&CLSID_LegacyAmFilterCategory, &DMOCATEGORY_VIDEO_EFFECT, &DMOCATEGORY_AUDIO_EFFECT};
    for (const GUID* category : categories) {
        ComPtr<ICreateDevEnum> devices;
        if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum,
                                    reinterpret_cast<void**>(&devices))) ||
            !devices)
            continue;
        ComPtr<IEnumMoniker> monikers;
        // An empty category answers S_FALSE, which is a success code without an enumerator, hence
        // the comparison with S_OK.
        if (devices->CreateClassEnumerator(*category, &monikers, 0) != S_OK || !monikers) continue;
        ComPtr<IMoniker> moniker;
        while (monikers->Next(1, &moniker, nullptr) == S_OK) {
            ComPtr<IPropertyBag> bag;
            VARIANT name;
            VariantInit(&name);
            // Devices without a friendly name in string form are left out, since the list would
            // have nothing to show for them.
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) &&
                bag && SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR && name.bstrVal) {
                // The moniker is stored before its row is inserted, so its index is size() - 1.
                // That index travels as item data and still finds the moniker after sorting; a
                // failed insertion merely leaves an entry no row refers to.
                m_monikers.push_back(moniker);
                const int item = m_filterList.InsertItem(m_filterList.GetItemCount(), name.bstrVal);
                if (item >= 0) m_filterList.SetItemData(item, static_cast<DWORD_PTR>(m_monikers.size() - 1));
            }
            VariantClear(&name);
            // Gives up this reference before Next writes the following moniker into the same
            // pointer.
            moniker = nullptr;
        }
    }
}

void CDlgFilterChooser::OnItemChanged(NMHDR* header, LRESULT* result) {
    // Moving the selection reports the row that lost it and the row that gained it separately. The
    // button state is therefore taken from the list as a whole, not from the row in the message.
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    if ((change->uChanged & LVIF_STATE) && ((change->uNewState ^ change->uOldState) & LVIS_SELECTED))
        if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(m_filterList.GetNextItem(-1, LVNI_SELECTED) >= 0);
    *result = 0;
}

void CDlgFilterChooser::OnDoubleClick(NMHDR*, LRESULT* result) {
    // A double click on empty space selects nothing and is ignored. The command is posted, so this
    // handler returns before the dialog closes.
    if (m_filterList.GetNextItem(-1, LVNI_SELECTED) >= 0) PostMessage(WM_COMMAND, IDOK);
    *result = 0;
}

void CDlgFilterChooser::OnOK() {
    // Builds a record from the selected moniker. Without a selection the dialog still closes with
    // IDOK, and m_chosenFilters stays as it was.
    const int item = m_filterList.GetNextItem(-1, LVNI_SELECTED);
    if (item >= 0) {
        const size_t index = static_cast<size_t>(m_filterList.GetItemData(item));
        if (index < m_monikers.size()) {
            CGraphRegFilter candidate(m_monikers[index].Get());
            auto record = std::make_unique<SFilter>();
            record->bEnabled = 1;
            record->iSourceType = 0;
            record->name = candidate.GetName();
            record->dispname = candidate.GetDisplayName();
            record->mediaTypes = candidate.GetTypes();
            record->iLoadType = 2;
            // Takes the 32 bits above the low 16 of the mapper's merit: 0x6000000000 becomes
            // 0x600000.
            record->dwMerit = static_cast<DWORD>((candidate.GetMerit() >> 16) & 0xFFFFFFFFu);
            m_chosenFilters.push_back(std::move(record));
        }
    }
    CDialog::OnOK();
}

void CDlgFilterChooser::OnBrowse() {
    const std::wstring filter = ModuleFileFilter();
    // The resizable Open dialog of the skin framework is the class library's
    // file dialog with sizing: the layer's dialog always sizes.
    CFileDialog dialog(TRUE, nullptr, nullptr, kBrowseFlags, filter.c_str(), this);
    // Cancelling the file dialog returns to the chooser, which stays open.
    if (dialog.DoModal() != IDOK) return;
    CFilterMapper2 mapper;
    // The module's registrations land in this local mapper, and the loop moves the records into
    // m_chosenFilters before the mapper goes away.
    RegisterModuleCaptured(&mapper, dialog.GetPathName());
    for (auto& record : mapper.CapturedFilters())
        m_chosenFilters.push_back(std::move(record));
    mapper.CapturedFilters().clear();
    // Calls the base class on purpose: the dialog's own OnOK would also add the row selected in
    // the list. A module that registered nothing closes the dialog with no record added.
    CDialog::OnOK();
}
