#pragma once
// The controls of the dialogs' code-written templates: every control is a
// visible child window; the dialog units are the template's.

#include "platform/ui/WinDialogs.h"

namespace vek::dialogs {

// A control of class `cls` with `style` added to the child styles.
DialogItemTemplate Item(const wchar_t* cls, const wchar_t* text, int id, DWORD style, short x, short y, short cx,
                        short cy);
// A push button of the standard height (14), reached with the tab key;
// `extra` is its button style.
DialogItemTemplate Button(const wchar_t* text, int id, short x, short y, short cx, DWORD extra = BS_PUSHBUTTON);
// A group box.
DialogItemTemplate Group(const wchar_t* text, int id, short x, short y, short cx, short cy);

} // namespace vek::dialogs
