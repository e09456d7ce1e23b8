#pragma once
// Dialog layouts of the preferences window and its pages, written in code in
// dialog units. Each item's text is the built-in English text of its control
// (the language object replaces it when the page is translated).

#include "platform/ui/WinControls.h"
#include "platform/ui/WinDialogs.h"

#include <string>

namespace prefs_layout {

// The size of every page (the sheet's page area of the frame).
inline constexpr short kPageWidth = 330;
inline constexpr short kPageHeight = 228;

class Builder {
public:
    // A page (child, control parent) or, with `popup`, a top-level dialog.
    Builder(int dialogId, short cx, short cy, bool popup = false);

    DialogItemTemplate& Add(const wchar_t* className, int id, DWORD style, short x, short y, short cx, short cy);
    DialogItemTemplate& Label(int id, short x, short y, short cx, short cy = 8, DWORD extra = SS_LEFT);
    DialogItemTemplate& Group(int id, short x, short y, short cx, short cy);
    DialogItemTemplate& Check(int id, short x, short y, short cx, short cy = 10);
    DialogItemTemplate& Radio(int id, short x, short y, short cx, bool firstOfGroup);
    DialogItemTemplate& Push(int id, short x, short y, short cx, short cy = 14);
    DialogItemTemplate& DropList(int id, short x, short y, short cx, short dropHeight = 120, DWORD extra = 0);
    DialogItemTemplate& Edit(int id, short x, short y, short cx, short cy = 12);
    DialogItemTemplate& Spin(int id, short x, short y, short cy = 12);
    DialogItemTemplate& Slider(int id, short x, short y, short cx, short cy, bool vertical = false);
    DialogItemTemplate& Swatch(int id, short x, short y, short cx, short cy);
    // The page's heading line and the rule under it.
    void Heading(int id, short cy = 14);
    void Register();

    DialogTemplate tmpl;

private:
    int dialogId_;
    std::wstring section_;
};

} // namespace prefs_layout
