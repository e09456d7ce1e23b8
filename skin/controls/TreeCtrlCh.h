#pragma once
// A tree whose items show tool tips: the item's own tip text when it carries
// item data, its label otherwise. The tree owns one item-data object per item.

#include "platform/ui/AfxCmn.h"

#include <string>

class ItemDataABSTRACT {
public:
    virtual const std::wstring& GetTipText() const = 0;
    virtual const std::wstring& GetSecondText() const = 0;
    virtual ~ItemDataABSTRACT() = default;
};

class TTipItemData : public ItemDataABSTRACT {
public:
    const std::wstring& GetTipText() const override { return m_tip; }
    const std::wstring& GetSecondText() const override { return m_second; }
    std::wstring m_tip;
    std::wstring m_second;
};

class CTreeCtrlCh : public CTreeCtrl {
public:
    // The tool under a point: the item whose label holds it (id and text
    // rectangle out), or -1.
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const;
    // Answers a tip's text request for an item (at most 79 characters); false
    // for a request about the tree window itself.
    bool OnToolTipText(NMHDR* header);
    // The item data of an item, or null.
    ItemDataABSTRACT* ItemDataOf(HTREEITEM item) const;
    // Deletes every item's data (also done when the window goes).
    void DeleteAllItemData();

protected:
    void PreSubclassWindow() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void DeleteItemData(HTREEITEM item);
    CToolTipCtrl m_tips;
    INT_PTR m_lastTool = -1;
};
