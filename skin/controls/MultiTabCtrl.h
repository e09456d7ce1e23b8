#pragma once
// A tab control that switches child dialogs: one page window per tab.

#include "platform/ui/AfxCmn.h"

#include <vector>

class CMultiTabCtrl : public CTabCtrl {
public:
    // Appends a page: shown when it is the first, hidden otherwise. Returns
    // the tab's index.
    int AddTab(CWnd* page, LPCWSTR title, int image = -1);
    // Moves the current page into the display area below the tab row.
    void PlaceCurrentPage();
    CWnd* Page(int index) const;
    int PageCount() const { return static_cast<int>(m_pages.size()); }

protected:
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

private:
    void ShowCurrentOnly();
    std::vector<CWnd*> m_pages;
};
