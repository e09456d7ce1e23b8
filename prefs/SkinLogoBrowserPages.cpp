// Where the skin, logo and easy-browser pages stand in the General category:
// each takes the place of the placeholder with its dialog number.

#include "prefs/SettingPages.h"

#include "lang/ResourceIds.h"

namespace skin_logo_browser_pages {

CPropertyPage* MakePage(int dialogId) {
    switch (dialogId) {
    case IDD_PAGE_NAVIGATOR:
        return new CPageSetNavigator;
    default:
        return nullptr;
    }
}

} // namespace skin_logo_browser_pages

void ReplaceSkinLogoBrowserPages(std::vector<CPropertyPage*>& pages) {
    for (CPropertyPage*& page : pages) {
        auto* pending = dynamic_cast<CPageSetPending*>(page);
        if (!pending) continue;
        CPropertyPage* made = skin_logo_browser_pages::MakePage(pending->GetDialogId());
        if (!made) continue;
        delete page;
        page = made;
    }
}

void RegisterSkinLogoBrowserTemplates() {
    CPageSetNavigator::RegisterTemplate();
}
