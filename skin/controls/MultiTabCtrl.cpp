/*
 * Keeps a list of page windows parallel to the tabs, so that a tab's index is also its page's
 * index. A selection change arrives as a reflected notification, which places the new page and
 * then hides the others. The pages are held as plain pointers and are not deleted here.
 */
#include "skin/controls/MultiTabCtrl.h"

#include "platform/ui/WinControls.h"

int CMultiTabCtrl::AddTab(CWnd* page, LPCWSTR title, int image) {
    if (page && page->m_hWnd) page->ShowWindow(m_pages.empty() ? SW_SHOW : SW_HIDE);
    m_pages.push_back(page);
    const int index = static_cast<int>(InsertItem(GetItemCount(), title, image));
    // Placing the first page has to wait until its tab exists, because the tab's height is part of
    // the calculation.
    if (index == 0) PlaceCurrentPage();
    return index;
}

CWnd* CMultiTabCtrl::Page(int index) const {
    return index >= 0 && index < static_cast<int>(m_pages.size()) ? m_pages[static_cast<size_t>(index)]
                                                                  : nullptr;
}

void CMultiTabCtrl::PlaceCurrentPage() {
    CWnd* page = Page(GetCurSel());
    if (!page || !page->m_hWnd) return;
    RECT area{};
    GetClientRect(&area);
    const int fx = ::GetSystemMetrics(SM_CXDLGFRAME), fy = ::GetSystemMetrics(SM_CYDLGFRAME);
    RECT tab{};
    GetItemRect(0, &tab);
    area.left += fx;
    area.right -= fx;
    area.bottom -= fy;
    // With a tab 20 high and a frame of 3, the page starts 23 below the control's top edge.
    area.top += (tab.bottom - tab.top) + fy;
    // MoveWindow works in the coordinates of the page's parent, so the area is converted on the
    // basis that pages are siblings of the tab control, not its children.
    if (CWnd* parent = GetParent()) MapWindowPoints(parent, &area);
    page->MoveWindow(&area, TRUE);
    page->Invalidate(TRUE);
}

void CMultiTabCtrl::ShowCurrentOnly() {
    const int current = GetCurSel();
    for (int i = 0; i < static_cast<int>(m_pages.size()); ++i)
        if (CWnd* page = m_pages[static_cast<size_t>(i)]; page && page->m_hWnd && i != current)
            page->ShowWindow(SW_HIDE);
    if (CWnd* page = Page(current); page && page->m_hWnd) page->ShowWindow(SW_SHOW);
}

BOOL CMultiTabCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->code == TCN_SELCHANGE) {
            PlaceCurrentPage();
            ShowCurrentOnly();
            if (pResult) *pResult = 0;
            return FALSE; // the parent may handle the change too
        }
    }
    return CTabCtrl::OnChildNotify(message, wParam, lParam, pResult);
}
