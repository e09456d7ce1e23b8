/*
 * Gives each control a typed C++ face over its window. A method packs its arguments into one
 * message, sends it through CWnd and casts the result back, so items, selection and text live in
 * the window and calls need one that exists. Notifications travel the other way: OnChildNotify is
 * the entry point, and the virtual DrawItem, MeasureItem, CompareItem and DeleteItem are what
 * derived classes override. CImageList and CMenu are not windows; they hold a handle in a public
 * member and pass it to the matching API functions.
 */
#pragma once
// The class library's control, menu and image-list classes: thin wrappers
// that send the controls' messages. Owner-drawn buttons, list boxes and combo
// boxes get their DrawItem/MeasureItem/CompareItem/DeleteItem calls through
// message reflection.

#include "platform/ui/AfxWin.h"
#include "platform/ui/WinMenus.h"

#include <string>
#include <vector>

// Declared here because only pointers to these types appear before or without their definitions.
class CImageList;
class CBitmap;

class CButton : public CWnd {
public:
    BOOL Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(WC_BUTTON, caption, style, rect, parent, id);
    }
    // Returns BST_UNCHECKED (0), BST_CHECKED (1) or, for three-state buttons, BST_INDETERMINATE
    // (2), so a plain truth test also accepts the indeterminate state.
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
    UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    void SetState(BOOL highlight) { SendMessage(BM_SETSTATE, static_cast<WPARAM>(highlight)); }
    // The low 16 bits of a window style belong to the control class, here the BS_ values; the high
    // 16 bits are the general WS_ flags and are masked off.
    UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
    // Returns the image that was set before. The message does not pass ownership, so the caller
    // still has to destroy both the old and the new icon when they are no longer used.
    HICON SetIcon(HICON icon) { return reinterpret_cast<HICON>(SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon))); }
    HICON GetIcon() const { return reinterpret_cast<HICON>(SendMessage(BM_GETIMAGE, IMAGE_ICON)); }
    HBITMAP SetBitmap(HBITMAP bmp) { return reinterpret_cast<HBITMAP>(SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp))); }
    HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(BM_GETIMAGE, IMAGE_BITMAP)); }
    // Owner-drawn buttons draw here.
    virtual void DrawItem(LPDRAWITEMSTRUCT dis);
    // Receives the notifications that the parent reflects back to this button. An override should
    // pass on the messages it does not handle, or DrawItem is no longer reached.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    DECLARE_DYNAMIC(CButton)
};

class CStatic : public CWnd {
public:
    // The default id 0xFFFF suits labels that are not looked up later. Give a real id to a static
    // control that must be found through its parent.
    BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF) {
        return CWnd::Create(WC_STATIC, text, style, rect, parent, id);
    }
    // Icons use STM_SETICON with the handle in wParam, while bitmaps go through STM_SETIMAGE,
    // which takes the image type in wParam and the handle in lParam.
    HICON SetIcon(HICON icon) { return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon))); }
    HICON GetIcon() const { return reinterpret_cast<HICON>(SendMessage(STM_GETICON)); }
    HBITMAP SetBitmap(HBITMAP bmp) { return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp))); }
    HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP)); }
    virtual void DrawItem(LPDRAWITEMSTRUCT dis);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    DECLARE_DYNAMIC(CStatic)
};

class CEdit : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(WC_EDIT, nullptr, style, rect, parent, id); }
    // Positions are character indexes with the end exclusive. SetSel(0, -1) selects all the text
    // and a start of -1 drops the selection. The scroll is a second message because EM_SETSEL
    // alone does not bring the caret into view.
    void SetSel(int start, int end, BOOL noScroll = FALSE) {
        SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
        if (!noScroll) SendMessage(EM_SCROLLCARET);
    }
    // Unpacks start from the low word and end from the high word. The casts to short keep the
    // special value: 0xFFFF0000 becomes start 0 and end -1, which selects everything.
    void SetSel(DWORD sel, BOOL noScroll = FALSE) { SetSel(static_cast<short>(LOWORD(sel)), static_cast<short>(HIWORD(sel)), noScroll); }
    // Uses the pointer form of EM_GETSEL, which delivers full 32-bit positions.
    void GetSel(int& start, int& end) const {
        DWORD s = 0, e = 0;
        SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
        start = static_cast<int>(s);
        end = static_cast<int>(e);
    }
    // Packs start and end into 16 bits each, so positions above 65535 do not fit. Use the overload
    // with two references for long texts.
    DWORD GetSel() const { return static_cast<DWORD>(SendMessage(EM_GETSEL)); }
    // With an empty selection this inserts at the caret. Unless canUndo is set, the user cannot
    // undo the replacement.
    void ReplaceSel(LPCWSTR text, BOOL canUndo = FALSE) { SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text)); }
    // Limits what the user can type or paste, not text set by the program. By the message's
    // contract 0 means the control's largest limit rather than no input at all.
    void LimitText(int n = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(n)); }
    void SetLimitText(UINT n) { SendMessage(EM_SETLIMITTEXT, n); }
    UINT GetLimitText() const { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }
    BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly)); }
    BOOL GetModify() const { return static_cast<BOOL>(SendMessage(EM_GETMODIFY)); }
    void SetModify(BOOL modified = TRUE) { SendMessage(EM_SETMODIFY, modified); }
    int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
    // Returns the character index at which a line starts; -1 stands for the line holding the
    // caret. The result is the kind of index that LineLength expects.
    int LineIndex(int line = -1) const { return static_cast<int>(SendMessage(EM_LINEINDEX, static_cast<WPARAM>(line))); }
    int LineLength(int index = -1) const { return static_cast<int>(SendMessage(EM_LINELENGTH, static_cast<WPARAM>(index))); }
    int LineFromChar(int index = -1) const { return static_cast<int>(SendMessage(EM_LINEFROMCHAR, static_cast<WPARAM>(index))); }
    int GetLine(int line, LPWSTR buffer, int max) const {
        if (max <= 0) return 0;
        // EM_GETLINE has no parameter for the buffer size, so the size travels in the buffer's
        // first element, capped at what 16 bits hold. The text then overwrites it. The early
        // return for max of 0 or less keeps this write inside the buffer.
        buffer[0] = static_cast<wchar_t>(std::min(max, 0xFFFF));
        return static_cast<int>(SendMessage(EM_GETLINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(buffer)));
    }
    // A character of 0 turns masking off and shows the text as typed.
    void SetPasswordChar(wchar_t ch) { SendMessage(EM_SETPASSWORDCHAR, ch); }
    wchar_t GetPasswordChar() const { return static_cast<wchar_t>(SendMessage(EM_GETPASSWORDCHAR)); }
    BOOL CanUndo() const { return static_cast<BOOL>(SendMessage(EM_CANUNDO)); }
    BOOL Undo() { return static_cast<BOOL>(SendMessage(EM_UNDO)); }
    // Forgets the recorded change, after which CanUndo reports FALSE until the next edit.
    void EmptyUndoBuffer() { SendMessage(EM_EMPTYUNDOBUFFER); }
    void Clear() { SendMessage(WM_CLEAR); }
    void Copy() { SendMessage(WM_COPY); }
    void Cut() { SendMessage(WM_CUT); }
    void Paste() { SendMessage(WM_PASTE); }
    // The 0 in wParam asks for the hint to disappear as soon as the edit box gets the focus, even
    // while it is still empty.
    BOOL SetCueBanner(LPCWSTR text) { return static_cast<BOOL>(SendMessage(EM_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(text))); }
    DECLARE_DYNAMIC(CEdit)
};

// Items are addressed by zero-based position, and positions shift when items are inserted or
// deleted. Methods that return an int hand back the message result unchanged, so LB_ERR (-1)
// reports failure and must be checked before the value is used as an index.
class CListBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(WC_LISTBOX, nullptr, style, rect, parent, id); }
    int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
    // Meant for single-selection boxes, where -1 means nothing is selected. Multiple-selection
    // boxes use GetSel, GetSelCount and GetSelItems instead.
    int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
    // Passing -1 clears the selection; the message then returns LB_ERR although it succeeded. The
    // parent gets no LBN_SELCHANGE for a change made this way.
    int SetCurSel(int i) { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(i))); }
    int GetSel(int i) const { return static_cast<int>(SendMessage(LB_GETSEL, static_cast<WPARAM>(i))); }
    // For multiple-selection boxes only. The index goes in lParam here, unlike most other calls,
    // and -1 applies the change to every item.
    int SetSel(int i, BOOL select = TRUE) { return static_cast<int>(SendMessage(LB_SETSEL, select, i)); }
    int GetSelCount() const { return static_cast<int>(SendMessage(LB_GETSELCOUNT)); }
    // Writes at most max indexes into items, which must have room for that many. GetSelCount gives
    // the number needed.
    int GetSelItems(int max, int* items) const { return static_cast<int>(SendMessage(LB_GETSELITEMS, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(items))); }
    // Both ends share one 32-bit value, 16 bits each, so the range can only address items up to
    // 65535.
    int SelItemRange(BOOL select, int first, int last) { return static_cast<int>(SendMessage(LB_SELITEMRANGE, select, MAKELPARAM(first, last))); }
    // Returns the position the item received. In a sorted box that need not be the last one, so
    // pass this result to SetItemData rather than the count minus one.
    int AddString(LPCWSTR s) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
    // Inserts at the given place even in a sorted box, without sorting; -1 appends.
    int InsertString(int i, LPCWSTR s) { return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s))); }
    int DeleteString(UINT i) { return static_cast<int>(SendMessage(LB_DELETESTRING, i)); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    // The message carries no buffer size. The buffer must hold GetTextLen(i) + 1 characters, the
    // extra one for the terminator.
    int GetText(int i, LPWSTR buffer) const { return static_cast<int>(SendMessage(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer))); }
    void GetText(int i, std::wstring& text) const;
    int GetTextLen(int i) const { return static_cast<int>(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(i))); }
    // A bad index yields LB_ERR, which looks the same as a stored value of -1, so check the index
    // first if -1 is valid data.
    DWORD_PTR GetItemData(int i) const { return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(i))); }
    int SetItemData(int i, DWORD_PTR data) { return static_cast<int>(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(data))); }
    void* GetItemDataPtr(int i) const { return reinterpret_cast<void*>(GetItemData(i)); }
    // Stores only the pointer value. The object it points to stays with the caller, who has to
    // free it before or when the item goes away.
    int SetItemDataPtr(int i, void* p) { return SetItemData(i, reinterpret_cast<DWORD_PTR>(p)); }
    // Matches items that begin with the text, ignoring case. The search begins after start and
    // wraps round to the top, so -1 searches the list from its first item.
    int FindString(int start, LPCWSTR s) const { return static_cast<int>(SendMessage(LB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s))); }
    int FindStringExact(int start, LPCWSTR s) const { return static_cast<int>(SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s))); }
    int SelectString(int start, LPCWSTR s) { return static_cast<int>(SendMessage(LB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s))); }
    int GetTopIndex() const { return static_cast<int>(SendMessage(LB_GETTOPINDEX)); }
    int SetTopIndex(int i) { return static_cast<int>(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(i))); }
    int GetCaretIndex() const { return static_cast<int>(SendMessage(LB_GETCARETINDEX)); }
    int SetCaretIndex(int i, BOOL scroll = TRUE) { return static_cast<int>(SendMessage(LB_SETCARETINDEX, static_cast<WPARAM>(i), scroll)); }
    int GetItemRect(int i, LPRECT r) const { return static_cast<int>(SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(r))); }
    int GetItemHeight(int i) const { return static_cast<int>(SendMessage(LB_GETITEMHEIGHT, static_cast<WPARAM>(i))); }
    // Without LBS_OWNERDRAWVARIABLE all items share one height and the index should be 0.
    int SetItemHeight(int i, UINT h) { return static_cast<int>(SendMessage(LB_SETITEMHEIGHT, static_cast<WPARAM>(i), MAKELPARAM(h, 0))); }
    // The point is in client coordinates, packed as two 16-bit halves. The reply holds the nearest
    // item in its low word and a flag in its high word: 0x00010004 means item 4 is nearest but the
    // point lies outside the client area.
    UINT ItemFromPoint(CPoint pt, BOOL& outside) const {
        LRESULT r = SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(pt.x, pt.y));
        outside = HIWORD(r) != 0;
        return LOWORD(r);
    }
    // The width in pixels by which the list can scroll sideways. The control does not measure its
    // strings, so the caller has to work out the widest one, and the box needs WS_HSCROLL to show
    // a bar.
    void SetHorizontalExtent(int cx) { SendMessage(LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(cx)); }
    virtual void DrawItem(LPDRAWITEMSTRUCT dis);
    virtual void MeasureItem(LPMEASUREITEMSTRUCT mis);
    // Returns a negative value, 0 or a positive value as the first item sorts before, with or
    // after the second.
    virtual int CompareItem(LPCOMPAREITEMSTRUCT cis);
    // The place to release data that was attached to an item with SetItemDataPtr.
    virtual void DeleteItem(LPDELETEITEMSTRUCT dis);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    DECLARE_DYNAMIC(CListBox)
};

// A list box whose items carry check boxes. The window is an owner-drawn list
// box with strings; the user's check changes reach the parent as
// CLBN_CHKCHANGE. Checks move with their items (inserting, deleting, sorting).
class CCheckListBox : public CListBox {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // BS_AUTOCHECKBOX (the default), BS_CHECKBOX, BS_AUTO3STATE or BS_3STATE.
    void SetCheckStyle(UINT style);
    UINT GetCheckStyle() const { return m_nStyle; }
    void SetCheck(int index, int check);
    int GetCheck(int index) const;
    // Acts on a single item, unlike EnableWindow, which disables the whole control.
    void Enable(int index, BOOL enabled = TRUE);
    BOOL IsEnabled(int index) const;
    void DrawItem(LPDRAWITEMSTRUCT dis) override;

protected:
    void PreSubclassWindow() override;

private:
    // One style for the whole list, not one for each item. GetCheckStyle returns this field
    // without asking the window.
    UINT m_nStyle = BS_AUTOCHECKBOX;
    DECLARE_DYNAMIC(CCheckListBox)
};

// Mirrors the list box calls with CB_ messages and the same position rules, with CB_ERR (-1) for
// failure. The calls on the edit selection apply only to styles that have an edit field.
class CComboBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(WC_COMBOBOX, nullptr, style, rect, parent, id); }
    int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    // Passing -1 clears the selection and the edit field. The parent gets no CBN_SELCHANGE, so
    // code that relies on that handler has to call it itself.
    int SetCurSel(int i) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(i))); }
    int AddString(LPCWSTR s) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
    int InsertString(int i, LPCWSTR s) { return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s))); }
    int DeleteString(UINT i) { return static_cast<int>(SendMessage(CB_DELETESTRING, i)); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    // As with the list box, the buffer must have room for GetLBTextLen(i) + 1 characters.
    int GetLBText(int i, LPWSTR buffer) const { return static_cast<int>(SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer))); }
    void GetLBText(int i, std::wstring& text) const;
    int GetLBTextLen(int i) const { return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(i))); }
    DWORD_PTR GetItemData(int i) const { return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(i))); }
    int SetItemData(int i, DWORD_PTR data) { return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(data))); }
    void* GetItemDataPtr(int i) const { return reinterpret_cast<void*>(GetItemData(i)); }
    int SetItemDataPtr(int i, void* p) { return SetItemData(i, reinterpret_cast<DWORD_PTR>(p)); }
    int FindString(int start, LPCWSTR s) const { return static_cast<int>(SendMessage(CB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s))); }
    int FindStringExact(int start, LPCWSTR s) const { return static_cast<int>(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s))); }
    int SelectString(int start, LPCWSTR s) { return static_cast<int>(SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s))); }
    void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show); }
    BOOL GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }
    BOOL LimitText(int n) { return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(n))); }
    DWORD GetEditSel() const { return static_cast<DWORD>(SendMessage(CB_GETEDITSEL)); }
    // CB_SETEDITSEL packs start into the low word and end into the high word, unlike EM_SETSEL
    // with its two parameters. An end of -1 becomes 0xFFFF and means the end of the text.
    BOOL SetEditSel(int start, int end) { return static_cast<BOOL>(SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(start, end))); }
    // An index of -1 sets the height of the selection field; 0 sets the height of the list items
    // unless the box is CBS_OWNERDRAWVARIABLE.
    int SetItemHeight(int i, UINT h) { return static_cast<int>(SendMessage(CB_SETITEMHEIGHT, static_cast<WPARAM>(i), h)); }
    int GetItemHeight(int i) const { return static_cast<int>(SendMessage(CB_GETITEMHEIGHT, static_cast<WPARAM>(i))); }
    int SetDroppedWidth(UINT w) { return static_cast<int>(SendMessage(CB_SETDROPPEDWIDTH, w)); }
    int GetDroppedWidth() const { return static_cast<int>(SendMessage(CB_GETDROPPEDWIDTH)); }
    // The rectangle is in screen coordinates and describes the dropped list.
    void GetDroppedControlRect(LPRECT r) const { SendMessage(CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(r)); }
    virtual void DrawItem(LPDRAWITEMSTRUCT dis);
    virtual void MeasureItem(LPMEASUREITEMSTRUCT mis);
    virtual int CompareItem(LPCOMPAREITEMSTRUCT cis);
    virtual void DeleteItem(LPDELETEITEMSTRUCT dis);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    DECLARE_DYNAMIC(CComboBox)
};

class CSliderCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(TRACKBAR_CLASS, nullptr, style, rect, parent, id); }
    int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
    // TRUE asks the control to redraw the thumb. The parent is not notified of a position set by
    // the program.
    void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
    int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
    int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
    void GetRange(int& lo, int& hi) const {
        lo = GetRangeMin();
        hi = GetRangeMax();
    }
    // Two messages with full-width values instead of TBM_SETRANGE, whose packed form holds only 16
    // bits for each end. The first never redraws, so at most one repaint happens, with both ends
    // in place.
    void SetRange(int lo, int hi, BOOL redraw = FALSE) {
        SendMessage(TBM_SETRANGEMIN, FALSE, lo);
        SendMessage(TBM_SETRANGEMAX, redraw, hi);
    }
    void SetRangeMin(int lo, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGEMIN, redraw, lo); }
    void SetRangeMax(int hi, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGEMAX, redraw, hi); }
    // Has an effect only with TBS_AUTOTICKS. A frequency of 10 over the range 0 to 100 puts a mark
    // at every tenth position; SetTic places single marks instead.
    void SetTicFreq(int freq) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(freq)); }
    BOOL SetTic(int pos) { return static_cast<BOOL>(SendMessage(TBM_SETTIC, 0, pos)); }
    void ClearTics(BOOL redraw = FALSE) { SendMessage(TBM_CLEARTICS, redraw); }
    // The step for Page Up, Page Down and clicks in the channel, while SetLineSize sets the one
    // for the arrow keys. Both return the previous size.
    int SetPageSize(int size) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size)); }
    int GetPageSize() const { return static_cast<int>(SendMessage(TBM_GETPAGESIZE)); }
    int SetLineSize(int size) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size)); }
    int GetLineSize() const { return static_cast<int>(SendMessage(TBM_GETLINESIZE)); }
    // Needs TBS_ENABLESELRANGE. Both ends are cut to 16 bits, and FALSE leaves the repaint to a
    // later one.
    void SetSelection(int start, int end) { SendMessage(TBM_SETSEL, FALSE, MAKELPARAM(start, end)); }
    void ClearSel(BOOL redraw = FALSE) { SendMessage(TBM_CLEARSEL, redraw); }
    void GetChannelRect(LPRECT r) const { SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(r)); }
    void GetThumbRect(LPRECT r) const { SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(r)); }
    DECLARE_DYNAMIC(CSliderCtrl)
};

class CSpinButtonCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(UPDOWN_CLASS, nullptr, style, rect, parent, id); }
    // UDM_SETRANGE wants the upper limit in the low word, so the arguments are swapped:
    // SetRange(0, 100) sends 0x00000064. An upper limit below the lower one is allowed and
    // reverses the arrows.
    void SetRange(short lower, short upper) { SendMessage(UDM_SETRANGE, 0, MAKELPARAM(upper, lower)); }
    void SetRange32(int lower, int upper) { SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    DWORD GetRange() const { return static_cast<DWORD>(SendMessage(UDM_GETRANGE)); }
    // Reads through UDM_GETRANGE32, so it also reports limits that do not fit into the packed
    // result of the other overload.
    void GetRange(int& lower, int& upper) const { SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper)); }
    void GetRange32(int& lower, int& upper) const { GetRange(lower, upper); }
    // Returns the previous position. The cast to short restores the sign of a 16-bit value: 0xFFFB
    // comes back as -5.
    int SetPos(int pos) { return static_cast<short>(SendMessage(UDM_SETPOS, 0, MAKELPARAM(pos, 0))); }
    int GetPos() const { return static_cast<int>(SendMessage(UDM_GETPOS)); }
    int SetPos32(int pos) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, pos)); }
    // The optional flag receives TRUE when the position could not be read, for example because the
    // buddy's text is not a number.
    int GetPos32(LPBOOL error = nullptr) const { return static_cast<int>(SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error))); }
    // A null buddy sends a null handle. The result is the wrapper for the previous buddy window.
    CWnd* SetBuddy(CWnd* buddy) { return FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr)))); }
    CWnd* GetBuddy() const { return FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY))); }
    // The array holds n steps and should be ordered by nSec: each entry gives the increment that
    // applies once the arrow has been held that many seconds.
    BOOL SetAccel(int n, UDACCEL* accel) { return static_cast<BOOL>(SendMessage(UDM_SETACCEL, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(accel))); }
    UINT GetAccel(int n, UDACCEL* accel) const { return static_cast<UINT>(SendMessage(UDM_GETACCEL, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(accel))); }
    // Accepts 10 or 16. It changes how the number is shown in the buddy and returns the previous
    // base, or 0 if the value was refused.
    int SetBase(int base) { return static_cast<int>(SendMessage(UDM_SETBASE, static_cast<WPARAM>(base))); }
    UINT GetBase() const { return static_cast<UINT>(SendMessage(UDM_GETBASE)); }
    DECLARE_DYNAMIC(CSpinButtonCtrl)
};

class CProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(PROGRESS_CLASS, nullptr, style, rect, parent, id); }
    // Here the lower limit goes in the low word, the reverse of the spin button: SetRange(0, 100)
    // sends 0x00640000.
    void SetRange(short lower, short upper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }
    void SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    void GetRange(int& lower, int& upper) const {
        PBRANGE r{};
        // The message's return value carries just one limit, chosen by wParam. The structure
        // receives both, so the result is ignored.
        SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r));
        lower = r.iLow;
        upper = r.iHigh;
    }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
    // Moves by a signed amount; a negative delta survives the cast to WPARAM because it is
    // sign-extended. Returns the position before the move.
    int OffsetPos(int delta) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta))); }
    int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }
    // Advances by the amount given to SetStep, 10 unless changed. On passing the maximum the bar
    // starts again from the minimum.
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
    // Needs the PBS_MARQUEE style. The interval is the time in milliseconds between animation
    // steps.
    BOOL SetMarquee(BOOL on, UINT interval) { return static_cast<BOOL>(SendMessage(PBM_SETMARQUEE, on, interval)); }
    COLORREF SetBarColor(COLORREF c) { return static_cast<COLORREF>(SendMessage(PBM_SETBARCOLOR, 0, c)); }
    COLORREF SetBkColor(COLORREF c) { return static_cast<COLORREF>(SendMessage(PBM_SETBKCOLOR, 0, c)); }
    DECLARE_DYNAMIC(CProgressCtrl)
};

class CHotKeyCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(HOTKEY_CLASS, nullptr, style, rect, parent, id); }
    // Packs the key into the low byte and the HOTKEYF_ flags into the high byte. Ctrl+S is key
    // 0x53 with flag 0x02, which sends 0x0253.
    void SetHotKey(WORD vk, WORD modifiers) { SendMessage(HKM_SETHOTKEY, MAKEWORD(vk, modifiers)); }
    DWORD GetHotKey() const { return static_cast<DWORD>(SendMessage(HKM_GETHOTKEY)); }
    void GetHotKey(WORD& vk, WORD& modifiers) const {
        DWORD d = GetHotKey();
        // Undoes the packing of SetHotKey: 0x0253 gives key 0x53 and modifiers 0x02. Both are 0
        // when no key is set.
        vk = LOBYTE(LOWORD(d));
        modifiers = HIBYTE(LOWORD(d));
    }
    // The first argument holds HKCOMB_ flags for combinations to refuse; the second holds the
    // HOTKEYF_ modifiers that are added when the user types one of them.
    void SetRules(WORD invalid, WORD modifiers) { SendMessage(HKM_SETRULES, invalid, MAKELPARAM(modifiers, 0)); }
    DECLARE_DYNAMIC(CHotKeyCtrl)
};

class CDateTimeCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(DATETIMEPICK_CLASS, nullptr, style, rect, parent, id);
    }
    // GDT_VALID with the time, GDT_NONE when unchecked (DTS_SHOWNONE).
    DWORD GetTime(SYSTEMTIME* time) const {
        return static_cast<DWORD>(SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(time)));
    }
    // A null time clears the control (DTS_SHOWNONE only).
    BOOL SetTime(const SYSTEMTIME* time = nullptr) {
        return static_cast<BOOL>(
            SendMessage(DTM_SETSYSTEMTIME, time ? GDT_VALID : GDT_NONE, reinterpret_cast<LPARAM>(time)));
    }
    DWORD GetRange(SYSTEMTIME* minTime, SYSTEMTIME* maxTime) const {
        // Starts as zeros, so a limit that the control does not fill in comes back as an all-zero
        // time. The GDTR_ bits in the result say which limits are set.
        SYSTEMTIME r[2]{};
        DWORD flags = static_cast<DWORD>(SendMessage(DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(r)));
        if (minTime) *minTime = r[0];
        if (maxTime) *maxTime = r[1];
        return flags;
    }
    // The flags tell the control which array entries count. With only minTime given they are
    // GDTR_MIN and the zeroed second entry is ignored; with both null they are 0, which removes
    // the limits.
    BOOL SetRange(const SYSTEMTIME* minTime, const SYSTEMTIME* maxTime) {
        SYSTEMTIME r[2]{};
        WPARAM flags = 0;
        if (minTime) {
            r[0] = *minTime;
            flags |= GDTR_MIN;
        }
        if (maxTime) {
            r[1] = *maxTime;
            flags |= GDTR_MAX;
        }
        return static_cast<BOOL>(SendMessage(DTM_SETRANGE, flags, reinterpret_cast<LPARAM>(r)));
    }
    // A null format returns to the default format of the control's style.
    BOOL SetFormat(LPCWSTR format) { return static_cast<BOOL>(SendMessage(DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(format))); }
    DECLARE_DYNAMIC(CDateTimeCtrl)
};

class CTabCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(WC_TABCONTROL, nullptr, style, rect, parent, id); }
    // The mask names the fields that count, here only the text. The cast drops const because one
    // structure serves both reading and writing; inserting only reads the string. Returns the new
    // tab's index, or -1 on failure.
    LONG InsertItem(int i, LPCWSTR text) {
        TCITEMW it{};
        it.mask = TCIF_TEXT;
        it.pszText = const_cast<LPWSTR>(text);
        return static_cast<LONG>(SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
    }
    LONG InsertItem(int i, LPCWSTR text, int image) {
        TCITEMW it{};
        it.mask = TCIF_TEXT | TCIF_IMAGE;
        it.pszText = const_cast<LPWSTR>(text);
        it.iImage = image;
        return static_cast<LONG>(SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
    }
    LONG InsertItem(int i, TCITEMW* it) { return static_cast<LONG>(SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(it))); }
    BOOL GetItem(int i, TCITEMW* it) const { return static_cast<BOOL>(SendMessage(TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(it))); }
    BOOL SetItem(int i, TCITEMW* it) { return static_cast<BOOL>(SendMessage(TCM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(it))); }
    BOOL DeleteItem(int i) { return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(i))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
    int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
    // Returns the previously selected tab or -1. The parent gets no TCN_SELCHANGE, so the caller
    // has to switch the visible page itself.
    int SetCurSel(int i) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(i))); }
    int GetCurFocus() const { return static_cast<int>(SendMessage(TCM_GETCURFOCUS)); }
    void SetCurFocus(int i) { SendMessage(TCM_SETCURFOCUS, static_cast<WPARAM>(i)); }
    BOOL GetItemRect(int i, LPRECT r) const { return static_cast<BOOL>(SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(r))); }
    // With larger TRUE, the rectangle is a display area and becomes the window size needed for it;
    // with FALSE, a window rectangle shrinks to the area left for the page below the tabs.
    void AdjustRect(BOOL larger, LPRECT r) { SendMessage(TCM_ADJUSTRECT, larger, reinterpret_cast<LPARAM>(r)); }
    int HitTest(TCHITTESTINFO* info) const { return static_cast<int>(SendMessage(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(info))); }
    CSize SetItemSize(CSize size) { return CSize(static_cast<int>(LOWORD(SendMessage(TCM_SETITEMSIZE, 0, MAKELPARAM(size.cx, size.cy)))), 0); }
    int GetRowCount() const { return static_cast<int>(SendMessage(TCM_GETROWCOUNT)); }
    // Takes the wrapper, not the handle. The control uses the list without owning it, so the list
    // must outlive its use by the tabs.
    CImageList* SetImageList(CImageList* list);
    DECLARE_DYNAMIC(CTabCtrl)
};

// A tool is identified by its window together with its id. The pair given to AddTool has to be
// repeated exactly in the calls that change or delete that tool.
class CToolTipCtrl : public CWnd {
public:
    // A tool tip owned by the window (style TTS_ flags).
    BOOL Create(CWnd* parent, DWORD style = 0);
    // The default text is a marker, not a string: it makes the tip ask for its text by
    // notification each time it is needed.
    BOOL AddTool(CWnd* wnd, LPCWSTR text = LPSTR_TEXTCALLBACKW, LPCRECT rect = nullptr, UINT_PTR id = 0);
    // Takes the text as a string resource id instead of a pointer.
    BOOL AddTool(CWnd* wnd, UINT idText, LPCRECT rect = nullptr, UINT_PTR id = 0);
    void DelTool(CWnd* wnd, UINT_PTR id = 0);
    void UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR id = 0);
    void SetToolRect(CWnd* wnd, UINT_PTR id, LPCRECT rect);
    // Hands mouse messages to the tip so that it can time its appearance. It is needed for tools
    // that the tip does not subclass itself, usually called from PreTranslateMessage.
    void RelayEvent(LPMSG msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
    void Activate(BOOL active) { SendMessage(TTM_ACTIVATE, active); }
    // TTDT_AUTOMATIC derives the initial, reshow and autopop times from this one value. The other
    // overload sets one of them alone; in both, only the low 16 bits of the delay are sent, so
    // 32767 ms is the largest sensible value.
    void SetDelayTime(UINT delay) { SendMessage(TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELPARAM(delay, 0)); }
    void SetDelayTime(DWORD which, int delay) { SendMessage(TTM_SETDELAYTIME, which, MAKELPARAM(delay, 0)); }
    // Setting a width also permits several lines: text then wraps and line breaks are honoured. A
    // width of -1 goes back to a single line.
    int SetMaxTipWidth(int width) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
    void SetTipBkColor(COLORREF c) { SendMessage(TTM_SETTIPBKCOLOR, c); }
    void SetTipTextColor(COLORREF c) { SendMessage(TTM_SETTIPTEXTCOLOR, c); }
    int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
    void Pop() { SendMessage(TTM_POP); }
    void Update() { SendMessage(TTM_UPDATE); }
    DECLARE_DYNAMIC(CToolTipCtrl)
};

// Owns its image list: the destructor destroys the handle. Call Detach first when something else
// is to keep using the list after this object ends.
class CImageList : public CObject {
public:
    CImageList() = default;
    ~CImageList() override { DeleteImageList(); }
    HIMAGELIST m_hImageList = nullptr;
    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow) {
        // Releases the old list first, so a second Create does not leak it. If creation then
        // fails, the object is left empty.
        DeleteImageList();
        m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
        return m_hImageList != nullptr;
    }
    BOOL Create(UINT bitmapId, int cx, int grow, COLORREF mask);
    // Refuses while a list is already held, since overwriting the handle would leak it. On success
    // this object becomes responsible for destroying the list.
    BOOL Attach(HIMAGELIST h) {
        if (m_hImageList) return FALSE;
        m_hImageList = h;
        return TRUE;
    }
    // Gives up ownership without destroying anything; the caller must now call ImageList_Destroy.
    HIMAGELIST Detach() {
        HIMAGELIST h = m_hImageList;
        m_hImageList = nullptr;
        return h;
    }
    BOOL DeleteImageList() {
        if (!m_hImageList) return FALSE;
        ImageList_Destroy(m_hImageList);
        m_hImageList = nullptr;
        return TRUE;
    }
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    int Add(CBitmap* bitmap, CBitmap* mask);
    int Add(CBitmap* bitmap, COLORREF mask);
    // The image is copied into the list, so the caller keeps the icon and may destroy it
    // afterwards. Returns the new index or -1.
    int Add(HICON icon) { return ImageList_AddIcon(m_hImageList, icon); }
    // Later images move down by one, which changes the indexes that items may have stored. An
    // index of -1 removes all images.
    BOOL Remove(int i) { return ImageList_Remove(m_hImageList, i); }
    BOOL Draw(CDC* dc, int i, POINT pt, UINT style);
    // Builds a new icon on each call, which the caller must release with DestroyIcon.
    HICON ExtractIcon(int i) { return ImageList_GetIcon(m_hImageList, i, ILD_NORMAL); }
    COLORREF SetBkColor(COLORREF c) { return ImageList_SetBkColor(m_hImageList, c); }
};

// Rows and columns are numbered from 0, and column 0 is the item itself while higher numbers are
// its subitems. Columns need to be added before text shows in report view.
class CListCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(WC_LISTVIEW, nullptr, style, rect, parent, id); }
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    int InsertColumn(int col, LPCWSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    int InsertColumn(int col, const LVCOLUMNW* column) { return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(column))); }
    BOOL DeleteColumn(int col) { return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(col))); }
    int GetColumnWidth(int col) const { return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(col))); }
    // Only the low 16 bits of the width are sent. LVSCW_AUTOSIZE (-1) therefore travels as 0xFFFF.
    BOOL SetColumnWidth(int col, int cx) { return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(col), MAKELPARAM(cx, 0))); }
    BOOL GetColumn(int col, LVCOLUMNW* c) const { return static_cast<BOOL>(SendMessage(LVM_GETCOLUMNW, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(c))); }
    BOOL SetColumn(int col, const LVCOLUMNW* c) { return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNW, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(c))); }
    int InsertItem(int i, LPCWSTR text);
    int InsertItem(int i, LPCWSTR text, int image);
    // Returns the row the item ended up in, which in a sorted list can differ from the requested
    // one. Use this result for the following SetItemText calls.
    int InsertItem(const LVITEMW* item) { return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item))); }
    int InsertItem(UINT mask, int i, LPCWSTR text, UINT state, UINT stateMask, int image, LPARAM param);
    // Rows below move up by one, so a loop that deletes several rows should run from the last to
    // the first.
    BOOL DeleteItem(int i) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(i))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    BOOL SetItemText(int i, int sub, LPCWSTR text);
    std::wstring GetItemText(int i, int sub) const;
    int GetItemText(int i, int sub, LPWSTR text, int max) const;
    BOOL GetItem(LVITEMW* item) const { return static_cast<BOOL>(SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item))); }
    BOOL SetItem(const LVITEMW* item) { return static_cast<BOOL>(SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item))); }
    BOOL SetItemData(int i, DWORD_PTR data);
    DWORD_PTR GetItemData(int i) const;
    UINT GetItemState(int i, UINT mask) const { return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(i), mask)); }
    BOOL SetItemState(int i, UINT state, UINT mask);
    // The search starts after the given row and does not include it. Pass -1 to include row 0; -1
    // comes back when nothing more matches.
    int GetNextItem(int start, int flags) const { return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), MAKELPARAM(flags, 0))); }
    int GetSelectedCount() const { return static_cast<int>(SendMessage(LVM_GETSELECTEDCOUNT)); }
    // POSITION-style iteration over the selected rows: 0 ends.
    using POSITION = intptr_t;
    // Stores the row index plus one, so that row 0 differs from the end marker: no selection gives
    // -1 + 1 = 0.
    POSITION GetFirstSelectedItemPosition() const { return static_cast<POSITION>(GetNextItem(-1, LVNI_SELECTED) + 1); }
    // Returns the current row and moves pos to the next one. With rows 2 and 5 selected, pos
    // starts at 3; the first call returns 2 and sets 6, the second returns 5 and sets 0. Call it
    // only while pos is not 0.
    int GetNextSelectedItem(POSITION& pos) const {
        int i = static_cast<int>(pos) - 1;
        pos = static_cast<POSITION>(GetNextItem(i, LVNI_SELECTED) + 1);
        return i;
    }
    int GetSelectionMark() const { return static_cast<int>(SendMessage(LVM_GETSELECTIONMARK)); }
    int SetSelectionMark(int i) { return static_cast<int>(SendMessage(LVM_SETSELECTIONMARK, 0, i)); }
    // The state image index sits in bits 12 to 15, where 1 is an empty box and 2 a ticked one.
    // 0x2000 shifts to 2, minus 1 gives 1, so TRUE. A row without a box has 0, which wraps to a
    // huge unsigned value and gives FALSE.
    BOOL GetCheck(int i) const { return ((GetItemState(i, LVIS_STATEIMAGEMASK) >> 12) - 1) == 1; }
    // Writes index 2 (0x2000) for ticked or 1 (0x1000) for empty. The mask confines the change to
    // the image bits, so selection and focus stay as they were.
    BOOL SetCheck(int i, BOOL check = TRUE) { return SetItemState(i, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK); }
    // A mask of 0 replaces all extended styles at once. To add one flag, pass GetExtendedStyle()
    // combined with it, or the others are cleared.
    DWORD SetExtendedStyle(DWORD ex) { return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(ex))); }
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
    BOOL EnsureVisible(int i, BOOL partialOk) { return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(i), partialOk)); }
    BOOL SetBkColor(COLORREF c) { return static_cast<BOOL>(SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(c))); }
    BOOL SetTextColor(COLORREF c) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(c))); }
    BOOL SetTextBkColor(COLORREF c) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(c))); }
    COLORREF GetBkColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETBKCOLOR)); }
    COLORREF GetTextColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETTEXTCOLOR)); }
    BOOL GetItemRect(int i, LPRECT r, UINT code) const {
        // The left field is an input as well: the message reads from it which part is wanted, such
        // as LVIR_BOUNDS or LVIR_LABEL, before it writes the result over it.
        r->left = static_cast<LONG>(code);
        return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(r)));
    }
    BOOL GetSubItemRect(int i, int sub, int code, RECT& r) const {
        // Both fields are inputs that the message overwrites: top carries the subitem number, left
        // the part of the cell that is wanted.
        r.top = sub;
        r.left = code;
        return static_cast<BOOL>(SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)));
    }
    int HitTest(LVHITTESTINFO* info) const { return static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info))); }
    // Wraps the structure form for callers that need only the row and, if wanted, the LVHT_ flags.
    // The point is in client coordinates and -1 means no row was hit.
    int HitTest(CPoint pt, UINT* flags = nullptr) const {
        LVHITTESTINFO h{};
        h.pt = pt;
        int i = HitTest(&h);
        if (flags) *flags = h.flags;
        return i;
    }
    // Also reports the column, in info->iSubItem; the plain HitTest finds only the row.
    int SubItemHitTest(LVHITTESTINFO* info) { return static_cast<int>(SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(info))); }
    int FindItem(LVFINDINFOW* info, int start = -1) const { return static_cast<int>(SendMessage(LVM_FINDITEMW, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(info))); }
    // The compare function receives the item data of the two rows, so each row needs distinct data
    // set beforehand. SortItemsEx passes the current row indexes instead.
    BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data) { return static_cast<BOOL>(SendMessage(LVM_SORTITEMS, data, reinterpret_cast<LPARAM>(compare))); }
    BOOL SortItemsEx(PFNLVCOMPARE compare, DWORD_PTR data) { return static_cast<BOOL>(SendMessage(LVM_SORTITEMSEX, data, reinterpret_cast<LPARAM>(compare))); }
    int GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
    int GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }
    BOOL RedrawItems(int first, int last) { return static_cast<BOOL>(SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(first), last)); }
    // For an LVS_OWNERDATA list this sets the number of rows; for other lists it only reserves
    // memory ahead of many insertions.
    void SetItemCount(int n) { SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(n)); }
    CImageList* SetImageList(CImageList* list, int which);
    DWORD SetView(int view) { return static_cast<DWORD>(SendMessage(LVM_SETVIEW, static_cast<WPARAM>(view))); }
    DECLARE_DYNAMIC(CListCtrl)
};

// Items are known by handle, not by position, and a handle stays valid until its item is deleted.
// Moving through the tree goes through GetNextItem with a TVGN_ code, and a null handle ends a
// walk.
class CTreeCtrl : public CWnd {
public:
    // Starts editing an item's label; the edit box, or null when refused.
    CEdit* EditLabel(HTREEITEM item) {
        // The checked cast yields null not only when editing was refused but also when the wrapper
        // found for the edit window is not a CEdit.
        return dynamic_cast<CEdit*>(CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(item)))));
    }
    CEdit* GetEditControl() const {
        return dynamic_cast<CEdit*>(CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(TVM_GETEDITCONTROL))));
    }
    // TRUE throws the typed text away, FALSE keeps it.
    BOOL EndEditLabelNow(BOOL cancel) { return static_cast<BOOL>(SendMessage(TVM_ENDEDITLABELNOW, cancel)); }
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(WC_TREEVIEW, nullptr, style, rect, parent, id); }
    HTREEITEM InsertItem(LPTVINSERTSTRUCTW ins) { return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(ins))); }
    HTREEITEM InsertItem(LPCWSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    HTREEITEM InsertItem(LPCWSTR text, int image, int selImage, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    HTREEITEM InsertItem(UINT mask, LPCWSTR text, int image, int selImage, UINT state, UINT stateMask, LPARAM param,
                         HTREEITEM parent, HTREEITEM after);
    BOOL DeleteItem(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item))); }
    // TVI_ROOT stands for the invisible parent of the top-level items, so deleting it removes the
    // whole tree.
    BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
    // The TVE_ code chooses between expanding, collapsing and toggling.
    BOOL Expand(HTREEITEM item, UINT code) { return static_cast<BOOL>(SendMessage(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item))); }
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const { return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item))); }
    // Returns the first top-level item. The others are reached from it with GetNextSiblingItem.
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    HTREEITEM GetNextVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXTVISIBLE); }
    HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
    // The item highlighted as a drop target, which is independent of the selected one.
    HTREEITEM GetDropHilightItem() const { return GetNextItem(nullptr, TVGN_DROPHILITE); }
    BOOL ItemHasChildren(HTREEITEM item) const;
    // Passing null clears the selection. Unlike the tab and list box calls, this does send the
    // parent the selection notifications, so a handler that selects items has to expect being
    // entered again.
    BOOL SelectItem(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item))); }
    // Changes only the highlight, not the selection. Pass null when a drag ends, or the highlight
    // stays.
    BOOL SelectDropTarget(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(item))); }
    BOOL GetItem(TVITEMW* item) const { return static_cast<BOOL>(SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item))); }
    BOOL SetItem(TVITEMW* item) { return static_cast<BOOL>(SendMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item))); }
    std::wstring GetItemText(HTREEITEM item) const;
    BOOL SetItemText(HTREEITEM item, LPCWSTR text);
    DWORD_PTR GetItemData(HTREEITEM item) const;
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
    UINT GetItemState(HTREEITEM item, UINT mask) const { return static_cast<UINT>(SendMessage(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask)); }
    BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
    BOOL GetItemImage(HTREEITEM item, int& image, int& selImage) const;
    BOOL SetItemImage(HTREEITEM item, int image, int selImage);
    // Uses the same state image scheme as the list view: index 2 means ticked, and an item without
    // a box gives FALSE.
    BOOL GetCheck(HTREEITEM item) const { return ((GetItemState(item, TVIS_STATEIMAGEMASK) >> 12) - 1) == 1; }
    BOOL SetCheck(HTREEITEM item, BOOL check = TRUE) { return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), TVIS_STATEIMAGEMASK); }
    UINT GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }
    UINT GetVisibleCount() const { return static_cast<UINT>(SendMessage(TVM_GETVISIBLECOUNT)); }
    BOOL EnsureVisible(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item))); }
    // The message reads the item handle from the start of the rectangle before it fills it in, so
    // r must not be null. The result is FALSE when the item is not visible, for example under a
    // collapsed parent.
    BOOL GetItemRect(HTREEITEM item, LPRECT r, BOOL textOnly) const {
        *reinterpret_cast<HTREEITEM*>(r) = item;
        return static_cast<BOOL>(SendMessage(TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(r)));
    }
    // Fills the structure and calls the overload below. The flags matter because a hit on the
    // expand button or to the right of the text can also return an item.
    HTREEITEM HitTest(CPoint pt, UINT* flags = nullptr) const {
        TVHITTESTINFO h{};
        h.pt = pt;
        HTREEITEM r = HitTest(&h);
        if (flags) *flags = h.flags;
        return r;
    }
    HTREEITEM HitTest(TVHITTESTINFO* info) const { return reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(info))); }
    // Sorts only the direct children of the item, by text; deeper levels keep their order.
    BOOL SortChildren(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(item))); }
    // The structure names the parent, the compare function and a value passed to it. The function
    // receives the items' data, not their handles.
    BOOL SortChildrenCB(LPTVSORTCB sort) { return static_cast<BOOL>(SendMessage(TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(sort))); }
    CToolTipCtrl* GetToolTips() const { return static_cast<CToolTipCtrl*>(FromHandle(reinterpret_cast<HWND>(SendMessage(TVM_GETTOOLTIPS)))); }
    CToolTipCtrl* SetToolTips(CToolTipCtrl* tips) {
        return static_cast<CToolTipCtrl*>(FromHandle(reinterpret_cast<HWND>(SendMessage(TVM_SETTOOLTIPS, reinterpret_cast<WPARAM>(tips ? tips->m_hWnd : nullptr)))));
    }
    CImageList* SetImageList(CImageList* list, int which);
    COLORREF SetBkColor(COLORREF c) { return static_cast<COLORREF>(SendMessage(TVM_SETBKCOLOR, 0, static_cast<LPARAM>(c))); }
    COLORREF SetTextColor(COLORREF c) { return static_cast<COLORREF>(SendMessage(TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(c))); }
    // Returns the previous height. A value of -1 restores the default.
    SHORT SetItemHeight(SHORT h) { return static_cast<SHORT>(SendMessage(TVM_SETITEMHEIGHT, static_cast<WPARAM>(h))); }
    SHORT GetItemHeight() const { return static_cast<SHORT>(SendMessage(TVM_GETITEMHEIGHT)); }
    UINT GetIndent() const { return static_cast<UINT>(SendMessage(TVM_GETINDENT)); }
    void SetIndent(UINT indent) { SendMessage(TVM_SETINDENT, indent); }
    DECLARE_DYNAMIC(CTreeCtrl)
};

// Adds no calls of its own to CWnd, only a runtime class by which such a window can be told apart.
class CScrollBar : public CWnd {
public:
    DECLARE_DYNAMIC(CScrollBar)
};

// Wraps a menu handle. The editing calls pass m_hMenu on unchanged, so the object needs a menu
// created, loaded or attached first. The leading :: in their bodies reaches the API function
// instead of calling the method of the same name again.
class CMenu : public CObject {
public:
    CMenu() = default;
    ~CMenu() override;
    HMENU m_hMenu = nullptr;
    operator HMENU() const { return m_hMenu; }
    HMENU GetSafeHmenu() const { return m_hMenu; }
    // By the class library's convention this may return a temporary wrapper, so the pointer should
    // not be stored; FromHandlePermanent returns null when no lasting object exists for the
    // handle.
    static CMenu* FromHandle(HMENU menu);
    static CMenu* FromHandlePermanent(HMENU menu);
    static void DeleteTempMap();
    BOOL Attach(HMENU menu);
    // Separates the handle from the object, so the menu can outlive it. The caller is then
    // responsible for the menu.
    HMENU Detach();
    BOOL CreateMenu();
    BOOL CreatePopupMenu();
    // Resource names and numbers share one parameter type; the macro disguises the number as a
    // pointer for the other overload.
    BOOL LoadMenu(UINT id) { return LoadMenu(MAKEINTRESOURCEW(id)); }
    BOOL LoadMenu(LPCWSTR name);
    BOOL LoadMenuIndirect(const MenuTemplate* tmpl);
    BOOL DestroyMenu();
    // With MF_POPUP in flags, id is not a command number but the handle of the submenu to attach.
    // That submenu then belongs to this menu and is destroyed along with it.
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCWSTR text = nullptr) { return ::AppendMenuW(m_hMenu, flags, id, text); }
    // The flags decide what pos means: a command id with MF_BYCOMMAND, which is the default, or a
    // zero-based place with MF_BYPOSITION.
    BOOL InsertMenu(UINT pos, UINT flags, UINT_PTR id = 0, LPCWSTR text = nullptr) { return ::InsertMenuW(m_hMenu, pos, flags, id, text); }
    BOOL ModifyMenu(UINT pos, UINT flags, UINT_PTR id = 0, LPCWSTR text = nullptr) { return ::ModifyMenuW(m_hMenu, pos, flags, id, text); }
    // The API function takes byPos before the structure, so the last two arguments change places.
    BOOL InsertMenuItem(UINT item, LPMENUITEMINFOW info, BOOL byPos = FALSE) { return ::InsertMenuItemW(m_hMenu, item, byPos, info); }
    BOOL GetMenuItemInfo(UINT item, LPMENUITEMINFOW info, BOOL byPos = FALSE) { return ::GetMenuItemInfoW(m_hMenu, item, byPos, info); }
    BOOL SetMenuItemInfo(UINT item, LPMENUITEMINFOW info, BOOL byPos = FALSE) { return ::SetMenuItemInfoW(m_hMenu, item, byPos, info); }
    // Takes an item out but leaves its submenu alive for reuse, so the submenu's handle has to be
    // kept. DeleteMenu destroys the submenu too.
    BOOL RemoveMenu(UINT pos, UINT flags) { return ::RemoveMenu(m_hMenu, pos, flags); }
    BOOL DeleteMenu(UINT pos, UINT flags) { return ::DeleteMenu(m_hMenu, pos, flags); }
    // Returns the previous check state, or (UINT)-1 when the item does not exist.
    UINT CheckMenuItem(UINT id, UINT check) { return ::CheckMenuItem(m_hMenu, id, check); }
    // Ticks one item and clears the others from first to last, so the group must have adjoining
    // ids or positions.
    BOOL CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags) { return ::CheckMenuRadioItem(m_hMenu, first, last, item, flags); }
    UINT EnableMenuItem(UINT id, UINT enable) { return static_cast<UINT>(::EnableMenuItem(m_hMenu, id, enable)); }
    BOOL SetDefaultItem(UINT item, BOOL byPos = FALSE) { return ::SetMenuDefaultItem(m_hMenu, item, byPos); }
    // Here, too, the API function expects the arguments in the other order: byPos first, then
    // flags.
    UINT GetDefaultItem(UINT flags, BOOL byPos = FALSE) { return ::GetMenuDefaultItem(m_hMenu, byPos, flags); }
    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    // Returns (UINT)-1 for an item that opens a submenu, since it has no command id.
    UINT GetMenuItemID(int pos) const { return ::GetMenuItemID(m_hMenu, pos); }
    // Returns (UINT)-1 if there is no such item. Test for that first, because a value with all
    // bits set looks like every state flag at once.
    UINT GetMenuState(UINT id, UINT flags) const { return ::GetMenuState(m_hMenu, id, flags); }
    int GetMenuString(UINT id, LPWSTR text, int max, UINT flags) const { return ::GetMenuStringW(m_hMenu, id, text, max, flags); }
    int GetMenuString(UINT id, std::wstring& text, UINT flags) const;
    // The submenu still belongs to this menu, so it must not be destroyed through the returned
    // pointer.
    CMenu* GetSubMenu(int pos) const { return FromHandle(::GetSubMenu(m_hMenu, pos)); }
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr) {
        // The 0 is the function's reserved parameter. With TPM_RETURNCMD in flags the result is
        // the chosen command id, or 0 if none was chosen, rather than a success flag.
        return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
    }
    BOOL TrackPopupMenuEx(UINT flags, int x, int y, CWnd* owner, LPTPMPARAMS params) {
        return ::TrackPopupMenuEx(m_hMenu, flags, x, y, owner ? owner->m_hWnd : nullptr, params);
    }
};
