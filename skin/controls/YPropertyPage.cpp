#include "skin/controls/YPropertyPage.h"

IMPLEMENT_DYNAMIC(YPropertyPage, CPropertyPage)

YPropertyPage::~YPropertyPage() = default;

int YPropertyPage::GetDialogId() {
    const auto value = reinterpret_cast<uintptr_t>(m_psp.pszTemplate);
    return value <= 0xFFFF ? static_cast<int>(value) : 0;
}

void YPropertyPage::Apply() {}

CFont* YPropertyPage::PageFont() {
    if (!m_font) m_font = std::make_unique<CFont>();
    return m_font.get();
}

void YPropertySheet::BuildPropPageArray() {
    // Each page's description copied as it is: the templates are never
    // rewritten to the sheet's font.
    m_pageArray.clear();
    for (CPropertyPage* page : m_pages)
        m_pageArray.push_back(page->m_psp);
    m_psh.ppsp = m_pageArray.empty() ? nullptr : m_pageArray.data();
    m_psh.nPages = static_cast<UINT>(m_pageArray.size());
    m_psh.dwFlags |= PSH_PROPSHEETPAGE;
}
