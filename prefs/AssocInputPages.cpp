// Where the association, input and filter pages stand in the categories:
// each takes the place of the placeholder with its dialog number.

#include "prefs/SettingPages.h"

#include "lang/ResourceIds.h"

namespace assoc_input_pages {

CPropertyPage* MakePage(int dialogId) {
    switch (dialogId) {
    case IDD_PAGE_ASSOC:
        return new CPageSetAssoc;
    case IDD_PAGE_MOUSECUSTOM:
        return new CPageSetMouseCustom;
    case IDD_PAGE_KEYBOARDCUSTOM:
        return new CPageSetKeyboardCustom;
    case IDD_PAGE_FILTER:
        return new CPageSetFilter;
    case IDD_PAGE_FILTERADVANCE:
        return new CPageSetFilterAdvance;
    case IDD_PAGE_FILTERBLACKLIST:
        return new CPageSetFilterBlacklist;
    default:
        return nullptr;
    }
}

} // namespace assoc_input_pages

void ReplaceAssociationInputFilterPages(std::vector<CPropertyPage*>& pages) {
    for (CPropertyPage*& page : pages) {
        auto* pending = dynamic_cast<CPageSetPending*>(page);
        if (!pending) continue;
        CPropertyPage* made = assoc_input_pages::MakePage(pending->GetDialogId());
        if (!made) continue;
        delete page;
        page = made;
    }
}

void RegisterAssociationInputFilterTemplates() {
    CPageSetAssoc::RegisterTemplate();
    CPageSetMouseCustom::RegisterTemplate();
    CPageSetKeyboardCustom::RegisterTemplate();
    CDlgCustomAdd::RegisterTemplate();
    CPageSetFilterBlacklist::RegisterTemplate();
    CPageSetFilter::RegisterTemplate();
    CPageSetFilterAdvance::RegisterTemplate();
}

void MoveCheckTextToLabel(CWnd* page, int boxId, int labelId) {
    HWND box = ::GetDlgItem(page->m_hWnd, boxId);
    HWND label = ::GetDlgItem(page->m_hWnd, labelId);
    if (!box || !label) return;
    const int length = ::GetWindowTextLengthW(box);
    if (length <= 0) return;
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::GetWindowTextW(box, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    ::SetWindowTextW(label, text.c_str());
    ::SetWindowTextW(box, L"");
}
