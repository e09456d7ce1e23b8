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

private:
    std::unique_ptr<CFont> m_font;
};

class YPropertySheet : public CPropertySheet {
public:
    using CPropertySheet::CPropertySheet;
    void BuildPropPageArray() override;
};
