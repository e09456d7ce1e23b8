// Dialog layouts in code: the item kinds the preference pages use.

#include "prefs/PrefsLayout.h"

#include "lang/BuiltInControlIdMap.h"
#include "lang/BuiltInTables.h"
#include "platform/ui/WinResources.h"

namespace prefs_layout {

namespace {

// The section is the dialog's id name and the key is the control's. An id without a name, or a
// text missing from the tables, gives an empty string rather than an error.
std::wstring PrefsLayoutEnglishText(const std::wstring& section, int id) {
    const std::wstring_view name = BuiltInControlIdName(id);
    if (name.empty() || section.empty()) return {};
    // The layouts stand in for dialog resources, whose texts stay English
    // whatever language is loaded later: never the index a language file empties.
    const std::wstring_view* text = FindShippedEnglishText(section, name);
    return text ? std::wstring(*text) : std::wstring();
}

} // namespace

// The section name must be set before the caption is looked up, as the caption is found under the
// dialog's own name within its own section. WS_EX_CONTROLPARENT lets Tab move from the surrounding
// window into a page's controls.
Builder::Builder(int dialogId, short cx, short cy, bool popup) : dialogId_(dialogId) {
    section_ = std::wstring(BuiltInControlIdName(dialogId));
    tmpl.style = popup ? (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT)
                       : (WS_CHILD | DS_CONTROL | DS_SETFONT);
    tmpl.exStyle = popup ? 0 : WS_EX_CONTROLPARENT;
    tmpl.cx = cx;
    tmpl.cy = cy;
    tmpl.caption = PrefsLayoutEnglishText(section_, dialogId);
}

// The other item methods end here. The returned reference points into tmpl.items, and the next Add
// may move the items, so finish changing one before adding another.
DialogItemTemplate& Builder::Add(const wchar_t* className, int id, DWORD style, short x, short y, short cx,
                                 short cy) {
    DialogItemTemplate item;
    item.className = className;
    item.text = PrefsLayoutEnglishText(section_, id);
    item.id = id;
    item.style = WS_CHILD | WS_VISIBLE | style;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    tmpl.items.push_back(std::move(item));
    return tmpl.items.back();
}

DialogItemTemplate& Builder::Label(int id, short x, short y, short cx, short cy, DWORD extra) {
    return Add(WC_STATICW, id, extra, x, y, cx, cy);
}

DialogItemTemplate& Builder::Group(int id, short x, short y, short cx, short cy) {
    return Add(WC_BUTTONW, id, BS_GROUPBOX, x, y, cx, cy);
}

DialogItemTemplate& Builder::Check(int id, short x, short y, short cx, short cy) {
    return Add(WC_BUTTONW, id, BS_AUTOCHECKBOX | WS_TABSTOP, x, y, cx, cy);
}

// Pass true for the first button of a set and false for the rest: WS_GROUP marks where a set
// begins, and automatic unchecking stops at that boundary.
DialogItemTemplate& Builder::Radio(int id, short x, short y, short cx, bool firstOfGroup) {
    return Add(WC_BUTTONW, id, BS_AUTORADIOBUTTON | WS_TABSTOP | (firstOfGroup ? WS_GROUP : 0), x, y, cx, 10);
}

DialogItemTemplate& Builder::Push(int id, short x, short y, short cx, short cy) {
    return Add(WC_BUTTONW, id, BS_PUSHBUTTON | WS_TABSTOP, x, y, cx, cy);
}

// The height covers the opened list as well as the closed box; too small a value leaves no room
// for the rows.
DialogItemTemplate& Builder::DropList(int id, short x, short y, short cx, short dropHeight, DWORD extra) {
    return Add(WC_COMBOBOXW, id, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | extra, x, y, cx, dropHeight);
}

DialogItemTemplate& Builder::Edit(int id, short x, short y, short cx, short cy) {
    DialogItemTemplate& item = Add(WC_EDITW, id, ES_AUTOHSCROLL | WS_TABSTOP, x, y, cx, cy);
    item.exStyle = WS_EX_CLIENTEDGE;
    // Text here would appear as the edit's contents, so whatever the tables hold for this id is
    // dropped.
    item.text.clear();
    return item;
}

// Neither UDS_AUTOBUDDY nor UDS_SETBUDDYINT is set, so linking the arrows to an edit is left to
// the page.
DialogItemTemplate& Builder::Spin(int id, short x, short y, short cy) {
    DialogItemTemplate& item = Add(UPDOWN_CLASSW, id, UDS_ARROWKEYS | UDS_ALIGNRIGHT, x, y, 10, cy);
    item.text.clear();
    return item;
}

DialogItemTemplate& Builder::Slider(int id, short x, short y, short cx, short cy, bool vertical) {
    DialogItemTemplate& item =
        Add(TRACKBAR_CLASSW, id, (vertical ? TBS_VERT | TBS_BOTH : TBS_BOTH) | TBS_NOTICKS | WS_TABSTOP, x, y, cx, cy);
    item.text.clear();
    return item;
}

// SS_NOTIFY makes the static control report clicks to its parent; without it a swatch could not be
// clicked.
DialogItemTemplate& Builder::Swatch(int id, short x, short y, short cx, short cy) {
    DialogItemTemplate& item = Add(WC_STATICW, id, SS_NOTIFY | SS_SUNKEN, x, y, cx, cy);
    item.text.clear();
    return item;
}

// Leaves 7 units free on both sides: 330 - 14 = 316 wide.
void Builder::Heading(int id, short cy) {
    Label(id, 7, 6, kPageWidth - 14, cy);
}

// Call last, when the items and their style changes are complete. The id must be the one the
// dialog is created with.
void Builder::Register() {
    vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(dialogId_), tmpl);
}

} // namespace prefs_layout
