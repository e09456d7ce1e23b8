#pragma once
// The bases of the preference and about pages and their sheets: a page that
// owns its font object, and a sheet that leaves every page its own template
// and font.

#include "platform/ui/AfxDlgs.h"
#include "platform/ui/AfxGdi.h"

#include <memory>

class YPropertyPage : public CPropertyPage {
public:
    using CPropertyPage::CPropertyPage;
    ~YPropertyPage() override;
    // The page's font object, made on first use and deleted with the page.
    CFont* PageFont();
    // The preference pages' two operations: the dialog number that captions
    // the page's tab, and the copy of the page's controls into the settings.
    virtual int GetDialogId();
    virtual void Apply();

    DECLARE_DYNAMIC(YPropertyPage)

private:
    std::unique_ptr<CFont> m_font;
};

class YPropertySheet : public CPropertySheet {
public:
    using CPropertySheet::CPropertySheet;
    void BuildPropPageArray() override;
};
