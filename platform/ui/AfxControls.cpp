// The class library's control classes (owner drawing through reflection),
// image lists and menus with their temporary handle map.

#include "platform/ui/Afx.h"
#include "platform/ui/UiInternal.h"

#include <algorithm>
#include <map>
#include <memory>

// Turns method calls on control objects into window messages, and routes owner-draw messages back
// to the object of the control they concern. The list and tree methods mostly pack their arguments
// into an item structure whose mask names the valid fields, then send it. Images and menus wrap
// system handles instead. Menus also keep two per-thread maps from handle to object, so a handle
// coming from the system can be turned back into a CMenu; Attach and Detach keep the permanent map
// in step with m_hMenu.
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CHotKeyCtrl, CWnd)
IMPLEMENT_DYNAMIC(CDateTimeCtrl, CWnd)
IMPLEMENT_DYNAMIC(CCheckListBox, CListBox)
IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)

// ---- owner drawing ----
void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

// WM_DRAWITEM ends here: the result is set to TRUE and TRUE is returned to report it as handled,
// even when DrawItem is the empty default. Other messages go on to CWnd.
BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (pResult) *pResult = TRUE;
    return TRUE;
}

void CStatic::DrawItem(LPDRAWITEMSTRUCT) {}

// Same contract as the button: a draw request counts as handled whatever DrawItem did.
BOOL CStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (pResult) *pResult = TRUE;
    return TRUE;
}

namespace {
// Shared by list and combo boxes, whose four owner-draw hooks have the same names. Draw, measure
// and delete answer TRUE; compare answers with the hook's own value.
template <class T> BOOL ListChildNotify(T* self, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
    case WM_DRAWITEM:
        self->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        break;
    case WM_MEASUREITEM:
        self->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
        break;
    case WM_COMPAREITEM:
        // The comparison result is the answer itself, so this case returns at once; falling
        // through to the end would overwrite it with TRUE. Without a pResult there is nowhere to
        // put the order and the hook is not called.
        if (pResult) *pResult = self->CompareItem(reinterpret_cast<LPCOMPAREITEMSTRUCT>(lParam));
        return TRUE;
    case WM_DELETEITEM:
        self->DeleteItem(reinterpret_cast<LPDELETEITEMSTRUCT>(lParam));
        break;
    default:
        // The base class is named explicitly because an unqualified call would come back to T's
        // own OnChildNotify and recurse without end.
        return self->CWnd::OnChildNotify(message, wParam, lParam, pResult);
    }
    if (pResult) *pResult = TRUE;
    return TRUE;
}
} // namespace

void CListBox::DrawItem(LPDRAWITEMSTRUCT) {}
void CListBox::MeasureItem(LPMEASUREITEMSTRUCT) {}
// Zero means equal, so the default puts no item before another.
int CListBox::CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
void CListBox::DeleteItem(LPDELETEITEMSTRUCT) {}
BOOL CListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    return ListChildNotify(this, message, wParam, lParam, pResult);
}

BOOL CCheckListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // Check boxes need owner drawing, so the fixed-height kind is added if the caller chose
    // neither; a caller's variable-height style is left alone.
    if (!(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE))) style |= LBS_OWNERDRAWFIXED;
    // The list has to store the strings itself, because DrawItem fetches each row's text with
    // GetText.
    style |= LBS_HASSTRINGS;
    if (!CWnd::Create(WC_LISTBOX, nullptr, style, rect, parent, id)) return FALSE;
    vek::ui::detail::SetListBoxCheckStyle(m_hWnd, m_nStyle);
    return TRUE;
}

// Covers a list box that already exists and is being taken over, where Create of this class does
// not run.
void CCheckListBox::PreSubclassWindow() {
    CListBox::PreSubclassWindow();
    vek::ui::detail::SetListBoxCheckStyle(m_hWnd, m_nStyle);
}

// Styles other than the four check box kinds are ignored. Without a window the style is only
// remembered, and Create or PreSubclassWindow hands it over later.
void CCheckListBox::SetCheckStyle(UINT style) {
    if (style != BS_CHECKBOX && style != BS_AUTOCHECKBOX && style != BS_AUTO3STATE && style != BS_3STATE) return;
    m_nStyle = style;
    if (m_hWnd) vek::ui::detail::SetListBoxCheckStyle(m_hWnd, style);
}

void CCheckListBox::SetCheck(int index, int check) {
    // 2 is the undetermined state, which exists only in the two three-state styles; elsewhere the
    // request is dropped and the old state stays.
    if (check == 2 && m_nStyle != BS_AUTO3STATE && m_nStyle != BS_3STATE) return;
    // The null stands for the enabled flag, which this call leaves out; Enable does the reverse
    // and passes null for the check state.
    vek::ui::detail::SetListBoxItemCheck(m_hWnd, index, &check, nullptr);
}

int CCheckListBox::GetCheck(int index) const {
    int c = vek::ui::detail::ListBoxItemCheck(m_hWnd, index);
    // A negative answer means there is no state to report, and callers see it as unchecked.
    return c < 0 ? 0 : c;
}

void CCheckListBox::Enable(int index, BOOL enabled) {
    bool e = enabled != FALSE;
    vek::ui::detail::SetListBoxItemCheck(m_hWnd, index, nullptr, &e);
}

BOOL CCheckListBox::IsEnabled(int index) const {
    bool e = false;
    // Both conditions are needed: an index the list cannot answer for counts as disabled, not
    // enabled.
    return vek::ui::detail::ListBoxItemCheck(m_hWnd, index, &e) >= 0 && e;
}

// Without a Qt view the rows are drawn here: the check box, then the text.
void CCheckListBox::DrawItem(LPDRAWITEMSTRUCT dis) {
    // An item number of -1 is sent for a list without items, where there is no row to draw.
    if (!dis || !dis->hDC || static_cast<int>(dis->itemID) < 0) return;
    RECT r = dis->rcItem;
    bool selected = (dis->itemState & ODS_SELECTED) != 0;
    FillRect(dis->hDC, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // The box is the row height less 4, held between 4 and 13. A row 20 high gives 16, cut to 13,
    // and the next line centres it 3 below the top; a row 12 high gives 8, placed 2 below the top.
    int side = std::max<LONG>(4, std::min<LONG>(r.bottom - r.top - 4, 13));
    RECT box{r.left + 2, r.top + (r.bottom - r.top - side) / 2, 0, 0};
    box.right = box.left + side;
    box.bottom = box.top + side;
    int check = GetCheck(static_cast<int>(dis->itemID));
    FillRect(dis->hDC, &box, GetSysColorBrush(IsEnabled(static_cast<int>(dis->itemID)) ? COLOR_WINDOW : COLOR_3DFACE));
    FrameRect(dis->hDC, &box, GetSysColorBrush(COLOR_WINDOWTEXT));
    if (check) {
        // The mark is a filled square 3 in from each edge, so 7 by 7 in a box of 13. Grey tells
        // the undetermined state from a plain check.
        RECT mark{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
        FillRect(dis->hDC, &mark, GetSysColorBrush(check == 2 ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    }
    std::wstring text;
    GetText(static_cast<int>(dis->itemID), text);
    RECT tr{box.right + 4, r.top, r.right, r.bottom};
    // The background is already painted, so the text goes on transparently. The old mode and
    // colour are put back below because the device context belongs to the sender of the message.
    int oldMode = SetBkMode(dis->hDC, TRANSPARENT);
    COLORREF oldColor = SetTextColor(dis->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    DrawTextW(dis->hDC, text.data(), static_cast<int>(text.size()), &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SetTextColor(dis->hDC, oldColor);
    SetBkMode(dis->hDC, oldMode);
}

void CComboBox::DrawItem(LPDRAWITEMSTRUCT) {}
void CComboBox::MeasureItem(LPMEASUREITEMSTRUCT) {}
int CComboBox::CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
void CComboBox::DeleteItem(LPDELETEITEMSTRUCT) {}
BOOL CComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    return ListChildNotify(this, message, wParam, lParam, pResult);
}

// Asks for the length first, then copies. A negative length, as for a bad index, gives an empty
// string.
void CListBox::GetText(int i, std::wstring& text) const {
    int n = GetTextLen(i);
    if (n < 0) {
        text.clear();
        return;
    }
    // The copy also writes a terminator, so three characters need room for four; the resize below
    // then drops the extra one.
    text.assign(static_cast<size_t>(n) + 1, L'\0');
    GetText(i, text.data());
    text.resize(static_cast<size_t>(n));
}

void CComboBox::GetLBText(int i, std::wstring& text) const {
    int n = GetLBTextLen(i);
    if (n < 0) {
        text.clear();
        return;
    }
    // One place more than the length, for the terminator that the copy writes; it is trimmed again
    // afterwards.
    text.assign(static_cast<size_t>(n) + 1, L'\0');
    GetLBText(i, text.data());
    text.resize(static_cast<size_t>(n));
}

// Only the raw handle goes to the control, or a null one for a null list. The return value is null
// whatever was set before, so it cannot be used to restore an earlier list.
CImageList* CTabCtrl::SetImageList(CImageList* list) {
    SendMessage(TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
    return nullptr;
}

// ---- tool tips ----
BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    return CWnd::CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP | style, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent ? parent->m_hWnd : nullptr, nullptr);
}

// Registers one of three kinds of tool: a given rectangle of the window, the whole window when
// there is neither rectangle nor id, or the client area as it is now under a nonzero id.
BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCWSTR text, LPCRECT rect, UINT_PTR id) {
    if (!wnd) return FALSE;
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = wnd->m_hWnd;
    ti.uId = id;
    ti.lpszText = const_cast<LPWSTR>(text);
    if (rect) {
        ti.rect = *rect;
    } else if (id == 0) {
        // the whole window as its own tool
        ti.uFlags = TTF_IDISHWND;
        // Here the window handle serves as the id and the parent as the owner, or the window
        // itself if it has no parent. DelTool and UpdateTipText build the same pair for id 0, so
        // the three must change together.
        ti.uId = reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
        ti.hwnd = ::GetParent(wnd->m_hWnd) ? ::GetParent(wnd->m_hWnd) : wnd->m_hWnd;
    } else {
        ::GetClientRect(wnd->m_hWnd, &ti.rect);
    }
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, UINT idText, LPCRECT rect, UINT_PTR id) {
    // The resource id travels inside the pointer value. This works because the other overload
    // passes the text on without reading it.
    return AddTool(wnd, MAKEINTRESOURCEW(idText), rect, id);
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR id) {
    if (!wnd) return;
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = wnd->m_hWnd;
    ti.uId = id;
    // An id of 0 stands for a tool added as a whole window, so its key is rebuilt the way AddTool
    // made it.
    if (id == 0) {
        ti.hwnd = ::GetParent(wnd->m_hWnd) ? ::GetParent(wnd->m_hWnd) : wnd->m_hWnd;
        ti.uId = reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
    }
    SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR id) {
    if (!wnd) return;
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = wnd->m_hWnd;
    ti.uId = id;
    // Same key as in AddTool for a whole-window tool; with a different one the control would not
    // find it.
    if (id == 0) {
        ti.hwnd = ::GetParent(wnd->m_hWnd) ? ::GetParent(wnd->m_hWnd) : wnd->m_hWnd;
        ti.uId = reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
    }
    ti.lpszText = const_cast<LPWSTR>(text);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

// Looks the tool up by the window and the id exactly as given, so it suits tools that were added
// with a rectangle.
void CToolTipCtrl::SetToolRect(CWnd* wnd, UINT_PTR id, LPCRECT rect) {
    if (!wnd || !rect) return;
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = wnd->m_hWnd;
    ti.uId = id;
    ti.rect = *rect;
    SendMessage(TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
}

// ---- image lists ----
BOOL CImageList::Create(UINT bitmapId, int cx, int grow, COLORREF mask) {
    HBITMAP bmp = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(bitmapId));
    if (!bmp) return FALSE;
    BITMAP bm{};
    ::GetObjectW(bmp, sizeof bm, &bm);
    // ILC_MASK is needed for the masked add that follows. The list copies the pixels, which is why
    // the bitmap can be deleted right after.
    BOOL ok = Create(cx, bm.bmHeight, ILC_COLOR32 | ILC_MASK, 4, grow);
    if (ok) ImageList_AddMasked(m_hImageList, bmp, mask);
    ::DeleteObject(bmp);
    return ok;
}

// Returns the index of the first image added, or -1 on failure. The bitmaps stay with the caller.
int CImageList::Add(CBitmap* bitmap, CBitmap* mask) {
    return ImageList_Add(m_hImageList, bitmap ? static_cast<HBITMAP>(bitmap->m_hObject) : nullptr,
                         mask ? static_cast<HBITMAP>(mask->m_hObject) : nullptr);
}

int CImageList::Add(CBitmap* bitmap, COLORREF mask) {
    return ImageList_AddMasked(m_hImageList, bitmap ? static_cast<HBITMAP>(bitmap->m_hObject) : nullptr, mask);
}

BOOL CImageList::Draw(CDC* dc, int i, POINT pt, UINT style) {
    return ImageList_Draw(m_hImageList, i, dc ? dc->m_hDC : nullptr, pt.x, pt.y, style);
}

// ---- list views ----
int CListCtrl::InsertColumn(int col, LPCWSTR heading, int format, int width, int subItem) {
    LVCOLUMNW c{};
    c.mask = LVCF_FMT | LVCF_TEXT;
    c.fmt = format;
    c.pszText = const_cast<LPWSTR>(heading);
    if (width != -1) {
        c.mask |= LVCF_WIDTH;
        c.cx = width;
    }
    if (subItem != -1) {
        c.mask |= LVCF_SUBITEM;
        c.iSubItem = subItem;
    }
    return InsertColumn(col, &c);
}

int CListCtrl::InsertItem(int i, LPCWSTR text) {
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    it.iItem = i;
    it.pszText = const_cast<LPWSTR>(text);
    return InsertItem(&it);
}

// Needs LVIF_IMAGE in the mask, or the control would disregard the image index.
int CListCtrl::InsertItem(int i, LPCWSTR text, int image) {
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.iItem = i;
    it.pszText = const_cast<LPWSTR>(text);
    it.iImage = image;
    return InsertItem(&it);
}

// The caller's mask decides which of the arguments count; the rest are filled in but ignored.
int CListCtrl::InsertItem(UINT mask, int i, LPCWSTR text, UINT state, UINT stateMask, int image, LPARAM param) {
    LVITEMW it{};
    it.mask = mask;
    it.iItem = i;
    it.pszText = const_cast<LPWSTR>(text);
    it.state = state;
    it.stateMask = stateMask;
    it.iImage = image;
    it.lParam = param;
    return InsertItem(&it);
}

// This message takes the row in wParam, so the structure carries only the column and the text,
// with no mask or item index.
BOOL CListCtrl::SetItemText(int i, int sub, LPCWSTR text) {
    LVITEMW it{};
    it.iSubItem = sub;
    it.pszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
}

int CListCtrl::GetItemText(int i, int sub, LPWSTR text, int max) const {
    LVITEMW it{};
    it.iSubItem = sub;
    it.pszText = text;
    it.cchTextMax = max;
    return static_cast<int>(SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
}

// Reads through a buffer of 4096, so a longer text comes back cut to fit. A negative count is
// treated as an empty text.
std::wstring CListCtrl::GetItemText(int i, int sub) const {
    std::vector<wchar_t> buf(4096, 0);
    int n = GetItemText(i, sub, buf.data(), static_cast<int>(buf.size()));
    return std::wstring(buf.data(), static_cast<size_t>(std::max(n, 0)));
}

BOOL CListCtrl::SetItemData(int i, DWORD_PTR data) {
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = i;
    it.lParam = static_cast<LPARAM>(data);
    return SetItem(&it);
}

// Zero means either a stored zero or a failed lookup; the caller cannot tell them apart.
DWORD_PTR CListCtrl::GetItemData(int i) const {
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = i;
    return GetItem(&it) ? static_cast<DWORD_PTR>(it.lParam) : 0;
}

// The mask names the bits to change and state gives their new values. State LVIS_SELECTED with
// mask LVIS_SELECTED | LVIS_FOCUSED selects the row and takes the focus away from it.
BOOL CListCtrl::SetItemState(int i, UINT state, UINT mask) {
    LVITEMW it{};
    it.state = state;
    it.stateMask = mask;
    return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
}

CImageList* CListCtrl::SetImageList(CImageList* list, int which) {
    SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
    return nullptr;
}

// ---- tree views ----
HTREEITEM CTreeCtrl::InsertItem(UINT mask, LPCWSTR text, int image, int selImage, UINT state, UINT stateMask,
                                LPARAM param, HTREEITEM parent, HTREEITEM after) {
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = mask;
    ins.item.pszText = const_cast<LPWSTR>(text);
    ins.item.iImage = image;
    ins.item.iSelectedImage = selImage;
    ins.item.state = state;
    ins.item.stateMask = stateMask;
    ins.item.lParam = param;
    return InsertItem(&ins);
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, HTREEITEM parent, HTREEITEM after) {
    // Only the text bit is set, so the zeros for images, state and data are placeholders the
    // control does not read.
    return InsertItem(TVIF_TEXT, text, 0, 0, 0, 0, 0, parent, after);
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, int image, int selImage, HTREEITEM parent, HTREEITEM after) {
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text, image, selImage, 0, 0, 0, parent, after);
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
    TVITEMW it{};
    // TVIF_HANDLE marks hItem as valid; the item getters and setters below set it for the same
    // reason.
    it.mask = TVIF_CHILDREN | TVIF_HANDLE;
    it.hItem = item;
    return GetItem(&it) && it.cChildren != 0;
}

std::wstring CTreeCtrl::GetItemText(HTREEITEM item) const {
    std::vector<wchar_t> buf(4096, 0);
    TVITEMW it{};
    it.mask = TVIF_TEXT | TVIF_HANDLE;
    it.hItem = item;
    it.pszText = buf.data();
    it.cchTextMax = static_cast<int>(buf.size());
    if (!GetItem(&it)) return {};
    // The length is searched for within the buffer only, since this query returns success and not
    // a character count.
    return std::wstring(buf.data(), wcsnlen(buf.data(), buf.size()));
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCWSTR text) {
    TVITEMW it{};
    it.mask = TVIF_TEXT | TVIF_HANDLE;
    it.hItem = item;
    it.pszText = const_cast<LPWSTR>(text);
    return SetItem(&it);
}

// As with list rows, zero can be the stored value or a failed lookup.
DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
    TVITEMW it{};
    it.mask = TVIF_PARAM | TVIF_HANDLE;
    it.hItem = item;
    return GetItem(&it) ? static_cast<DWORD_PTR>(it.lParam) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
    TVITEMW it{};
    it.mask = TVIF_PARAM | TVIF_HANDLE;
    it.hItem = item;
    it.lParam = static_cast<LPARAM>(data);
    return SetItem(&it);
}

BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
    TVITEMW it{};
    it.mask = TVIF_STATE | TVIF_HANDLE;
    it.hItem = item;
    it.state = state;
    it.stateMask = mask;
    return SetItem(&it);
}

// On failure both outputs keep the values the caller had in them.
BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selImage) const {
    TVITEMW it{};
    it.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    it.hItem = item;
    if (!GetItem(&it)) return FALSE;
    image = it.iImage;
    selImage = it.iSelectedImage;
    return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selImage) {
    TVITEMW it{};
    it.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    it.hItem = item;
    it.iImage = image;
    it.iSelectedImage = selImage;
    return SetItem(&it);
}

CImageList* CTreeCtrl::SetImageList(CImageList* list, int which) {
    SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
    return nullptr;
}

// ---- menus ----
namespace {
// The permanent map points at objects owned elsewhere, entered by Attach. The temporary map owns
// its CMenu wrappers, but not the menus behind them.
struct MenuMaps {
    std::map<HMENU, CMenu*> permanent;
    std::map<HMENU, std::unique_ptr<CMenu>> temporary;
};
MenuMaps& Maps() {
    // Each thread has its own maps, so a menu object should be detached or destroyed on the thread
    // that attached it; elsewhere its entry would not be found.
    thread_local MenuMaps m;
    return m;
}
} // namespace

CMenu::~CMenu() {
    if (m_hMenu) {
        // a menu still held is destroyed with its object, as the class library does
        HMENU h = Detach();
        ::DestroyMenu(h);
    }
}

CMenu* CMenu::FromHandlePermanent(HMENU menu) {
    auto& m = Maps().permanent;
    auto it = m.find(menu);
    return it == m.end() ? nullptr : it->second;
}

// Prefers the object attached to the handle, then a wrapper made earlier, and only then makes a
// new one. A temporary result lives until DeleteTempMap, so callers must not keep it.
CMenu* CMenu::FromHandle(HMENU menu) {
    if (!menu) return nullptr;
    if (CMenu* p = FromHandlePermanent(menu)) return p;
    auto& temp = Maps().temporary;
    auto it = temp.find(menu);
    if (it != temp.end()) return it->second.get();
    auto m = std::make_unique<CMenu>();
    // Set directly and not through Attach, which would enter the wrapper in the permanent map as
    // if it were the menu's real object.
    m->m_hMenu = menu;
    CMenu* raw = m.get();
    temp[menu] = std::move(m);
    return raw;
}

void CMenu::DeleteTempMap() {
    // Must come before the clear, because the destructor destroys any menu whose handle is still
    // set.
    for (auto& [h, m] : Maps().temporary) m->m_hMenu = nullptr; // temporaries own nothing
    Maps().temporary.clear();
}

BOOL CMenu::Attach(HMENU menu) {
    // An object holds one menu at a time. A null handle is refused too, so the create and load
    // methods below report a failed system call as FALSE without a check of their own.
    if (m_hMenu || !menu) return FALSE;
    m_hMenu = menu;
    Maps().permanent[menu] = this;
    return TRUE;
}

// Gives the handle back to the caller, who is now responsible for the menu; null if none was held.
HMENU CMenu::Detach() {
    HMENU h = m_hMenu;
    if (h) {
        auto& m = Maps().permanent;
        auto it = m.find(h);
        // The entry is removed only if it is this object's. A temporary wrapper may share its
        // handle with an attached object, whose entry has to survive.
        if (it != m.end() && it->second == this) m.erase(it);
    }
    m_hMenu = nullptr;
    return h;
}

// Call it on an object without a menu, since Attach takes no second handle; the same holds for the
// other create and load methods.
BOOL CMenu::CreateMenu() {
    return Attach(::CreateMenu());
}

BOOL CMenu::CreatePopupMenu() {
    return Attach(::CreatePopupMenu());
}

BOOL CMenu::LoadMenu(LPCWSTR name) {
    return Attach(::LoadMenuW(AfxGetResourceHandle(), name));
}

BOOL CMenu::LoadMenuIndirect(const MenuTemplate* tmpl) {
    return Attach(::LoadMenuIndirectW(tmpl));
}

BOOL CMenu::DestroyMenu() {
    if (!m_hMenu) return FALSE;
    // Detaching first clears m_hMenu and the map entry, so the destructor will not destroy the
    // menu again and no lookup finds the dead handle.
    return ::DestroyMenu(Detach());
}

int CMenu::GetMenuString(UINT id, std::wstring& text, UINT flags) const {
    // With no buffer the call only reports the length, which sizes the real read below; one more
    // place is added for the terminator.
    int n = ::GetMenuStringW(m_hMenu, id, nullptr, 0, flags);
    text.assign(static_cast<size_t>(n) + 1, L'\0');
    int got = ::GetMenuStringW(m_hMenu, id, text.data(), n + 1, flags);
    text.resize(static_cast<size_t>(std::max(got, 0)));
    return got;
}

CMenu* CWnd::GetMenu() const {
    // The result may be a temporary wrapper, to be used at once and not stored; a window without a
    // menu gives null.
    return CMenu::FromHandle(::GetMenu(m_hWnd));
}

// A null menu removes the window's current one. The CMenu keeps its handle and its map entry, so
// destroying the object still destroys the menu.
BOOL CWnd::SetMenu(CMenu* menu) {
    return ::SetMenu(m_hWnd, menu ? menu->m_hMenu : nullptr);
}
