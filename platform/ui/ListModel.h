#pragma once
// The item list shared by list boxes and combo boxes: texts (or, for owner
// data without strings, values), item data, sorted insertion and the
// prefix and exact searches of LB_FINDSTRING and CB_FINDSTRING.

#include "platform/ui/UiInternal.h"

#include <string>
#include <vector>

namespace vek::ui::detail {

struct ListItem {
    std::wstring text;
    ULONG_PTR data = 0;
    bool selected = false;
    int check = 0;        // check list boxes: 0, 1 or 2 (indeterminate)
    bool enabled = true;  // check list boxes: whether the user may change the check
};

class ListModel {
public:
    std::vector<ListItem> items;
    bool sorted = false;
    bool hasStrings = true;

    int Count() const { return static_cast<int>(items.size()); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }

    // LB_ADDSTRING / CB_ADDSTRING: at the sorted place or the end; the index.
    int Add(const ListItem& item);
    // LB_INSERTSTRING: at index (-1 the end); LB_ERR for a bad index.
    int Insert(int index, const ListItem& item);
    // Searches after start (wrapping round), without case; exact or by prefix.
    int Find(int start, const std::wstring& text, bool exact) const;
    // The item from a message's lParam (a text, or a value without strings).
    ListItem FromParam(LPARAM lParam) const;
    // LB_GETTEXT: copies the text (or the value) into the buffer; its length.
    LRESULT GetText(int index, LPARAM buffer) const;
    LRESULT TextLength(int index) const;
};

// Draws one owner-drawn item into a picture (WM_DRAWITEM to the parent with a
// memory DC of the item's size); a null image without the drawing layer.
QImage DrawItemImage(HWND control, UINT ctlType, UINT itemId, UINT action, UINT state, ULONG_PTR data,
                     int width, int height, HFONT font);
// What a list box shows where it has no rows: the parent's WM_CTLCOLORLISTBOX
// brush (the window colour when it gives none), then whatever the control's
// own WM_ERASEBKGND paints; a null image without the drawing layer.
QImage ListBoxEraseImage(HWND control, int width, int height);
// Asks the parent for an owner-drawn item's height (WM_MEASUREITEM); the default when it does not say.
UINT MeasureItem(HWND control, UINT ctlType, UINT itemId, ULONG_PTR data, UINT defaultHeight);

} // namespace vek::ui::detail
