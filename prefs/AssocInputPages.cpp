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
}
