/*
 * Builds the control records of code-written dialog templates: Button and Group go through Item,
 * which adds WS_CHILD and WS_VISIBLE to their styles, so callers pass only what is particular to a
 * control.
 */
#include "dialogs/DialogItems.h"

namespace vek::dialogs {

DialogItemTemplate Item(const wchar_t* cls, const wchar_t* text, int id, DWORD style, short x, short y, short cx,
                        short cy) {
    return DialogItemTemplate{cls, text, id, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | style), 0, x, y, cx, cy, 0};
}

DialogItemTemplate Button(const wchar_t* text, int id, short x, short y, short cx, DWORD extra) {
    return Item(WC_BUTTONW, text, id, WS_TABSTOP | extra, x, y, cx, 14);
}

DialogItemTemplate Group(const wchar_t* text, int id, short x, short y, short cx, short cy) {
    return Item(WC_BUTTONW, text, id, BS_GROUPBOX, x, y, cx, cy);
}

} // namespace vek::dialogs
