/*
 * Shows a tool tip for the tree item under the mouse and frees the data objects attached to items.
 * A single tool, id 1, serves the whole tree: OnMouseMove moves its rectangle to the hovered label
 * and remembers the item in m_lastTool. When the tip then asks for text, OnNotify passes the
 * request to OnToolTipText, which uses that item to find the answer.
 */
#include "skin/controls/TreeCtrlCh.h"

#include "platform/text/TextConv.h"
#include "platform/ui/WinControls.h"

#include <cstring>

BEGIN_MESSAGE_MAP(CTreeCtrlCh, CTreeCtrl)
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

void CTreeCtrlCh::PreSubclassWindow() {
    CTreeCtrl::PreSubclassWindow();
    // Tool tips on: one tool whose place and text follow the item under the mouse.
    if (m_tips.Create(this, TTS_ALWAYSTIP)) {
        RECT none{0, 0, 0, 0};
        m_tips.AddTool(this, LPSTR_TEXTCALLBACKW, &none, 1);
        m_tips.Activate(TRUE);
    }
}

// The item's data value is taken as a pointer without a check, so it must be zero or an
// ItemDataABSTRACT allocated with new, since DeleteItemData deletes it.
ItemDataABSTRACT* CTreeCtrlCh::ItemDataOf(HTREEITEM item) const {
    return item ? reinterpret_cast<ItemDataABSTRACT*>(GetItemData(item)) : nullptr;
}

INT_PTR CTreeCtrlCh::OnToolHitTest(CPoint point, TOOLINFO* info) const {
    UINT flags = 0;
    HTREEITEM item = HitTest(point, &flags);
    // Only the label counts; a point on the icon, the button or the empty space beside it gives
    // -1.
    if (!item || !(flags & TVHT_ONITEMLABEL)) return -1;
    RECT text{};
    GetItemRect(item, &text, TRUE);
    if (info) {
        info->hwnd = m_hWnd;
        info->uId = reinterpret_cast<UINT_PTR>(item);
        info->rect = text;
        info->lpszText = LPSTR_TEXTCALLBACKW;
    }
    return reinterpret_cast<INT_PTR>(item);
}

bool CTreeCtrlCh::OnToolTipText(NMHDR* header) {
    if (!header || (header->code != TTN_NEEDTEXTW && header->code != TTN_NEEDTEXTA)) return false;
    // The tool's id names the item; a request about the tree itself is not ours.
    UINT_PTR id = header->idFrom;
    if (id == reinterpret_cast<UINT_PTR>(m_hWnd) || id == 0) return false;
    // Id 1 is the shared tool and stands for the last hovered item; another id is itself an item
    // handle, as OnToolHitTest hands out.
    HTREEITEM item = reinterpret_cast<HTREEITEM>(id == 1 ? static_cast<UINT_PTR>(m_lastTool) : id);
    if (!item || reinterpret_cast<INT_PTR>(item) == -1) return false;
    std::wstring text = GetItemText(item);
    if (ItemDataABSTRACT* data = ItemDataOf(item)) text = data->GetTipText();
    if (header->code == TTN_NEEDTEXTW) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
        // szText holds 80 characters, so a text of 100 is cut to 79 and leaves room for the
        // terminator.
        const size_t n = std::min<size_t>(text.size(), 79);
        std::wmemcpy(info->szText, text.data(), n);
        info->szText[n] = 0;
        info->lpszText = info->szText;
    } else {
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(header);
        std::string narrow = vek::text::WideToCodePage(CP_THREAD_ACP, text);
        if (narrow.size() > 79) narrow.resize(79);
        std::memcpy(info->szText, narrow.data(), narrow.size());
        info->szText[narrow.size()] = 0;
        info->lpszText = info->szText;
    }
    return true;
}

BOOL CTreeCtrlCh::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (OnToolTipText(reinterpret_cast<NMHDR*>(lParam))) {
        if (pResult) *pResult = 0;
        return TRUE;
    }
    return CTreeCtrl::OnNotify(wParam, lParam, pResult);
}

void CTreeCtrlCh::OnMouseMove(UINT flags, CPoint point) {
    TOOLINFO info{};
    const INT_PTR tool = OnToolHitTest(point, &info);
    // Acts only when the item changes. Popping the old tip makes the next one ask for its text
    // again; leaving all labels gives an empty rectangle, where no tip appears.
    if (tool != m_lastTool && m_tips.m_hWnd) {
        m_lastTool = tool;
        RECT r = tool == -1 ? RECT{0, 0, 0, 0} : info.rect;
        m_tips.SetToolRect(this, 1, &r);
        m_tips.Pop();
    }
    if (m_tips.m_hWnd) {
        MSG msg{m_hWnd, WM_MOUSEMOVE, flags, MAKELPARAM(point.x, point.y), 0, {}};
        m_tips.RelayEvent(&msg);
    }
    CTreeCtrl::OnMouseMove(flags, point);
}

void CTreeCtrlCh::OnLButtonDown(UINT flags, CPoint point) {
    CTreeCtrl::OnLButtonDown(flags, point);
}

void CTreeCtrlCh::DeleteItemData(HTREEITEM item) {
    // Walks the siblings in a loop and their children by recursion, so starting at the root item
    // covers the whole tree.
    for (; item; item = GetNextSiblingItem(item)) {
        if (ItemDataABSTRACT* data = ItemDataOf(item)) {
            // Cleared before the delete so that the item never points to a freed object.
            SetItemData(item, 0);
            delete data;
        }
        if (ItemHasChildren(item)) DeleteItemData(GetChildItem(item));
    }
}

void CTreeCtrlCh::DeleteAllItemData() {
    DeleteItemData(GetRootItem());
}

void CTreeCtrlCh::OnDestroy() {
    // Has to run while the window still exists, because the pointers are stored in its items.
    DeleteAllItemData();
    if (m_tips.m_hWnd) m_tips.DestroyWindow();
    CTreeCtrl::OnDestroy();
}
