/*
 * Builds the dialog templates that the layered windows are created from and files them with the
 * program's resources under their three ids. Two of them share one recipe, a bare popup without
 * controls that differs only in its size; the third is a captioned dialog filled control by
 * control. Registration is the way in and has to run before a window is created from one of these
 * ids. Nothing is kept here between calls, as each call builds the templates anew.
 */
#include "skin/layered/LayeredTemplates.h"

#include "platform/ui/WinDialogs.h"
#include "platform/ui/WinResources.h"
#include "platform/ui/WinControls.h"

namespace skin_layered {
namespace {

DialogTemplate LayeredTemplate(short cx, short cy) {
    DialogTemplate t;
    t.style = WS_POPUP | WS_SYSMENU | DS_SETFONT | DS_FIXEDSYS;
    // With both styles set, mouse input falls through to whatever lies below, so a window that
    // wants clicks has to drop WS_EX_TRANSPARENT. WS_VISIBLE is absent as well: a modeless window
    // made from this stays hidden until it is shown.
    t.exStyle = WS_EX_LAYERED | WS_EX_TRANSPARENT;
    t.cx = cx;
    t.cy = cy;
    return t;
}

DialogItemTemplate Item(const wchar_t* cls, const wchar_t* text, int id, DWORD style, short x, short y,
                        short cx, short cy) {
    DialogItemTemplate i;
    i.className = cls;
    i.text = text;
    i.id = id;
    // Callers pass only what is special to a control; without these two bits it would be neither
    // part of the dialog nor seen.
    i.style = style | WS_CHILD | WS_VISIBLE;
    i.x = x;
    i.y = y;
    i.cx = cx;
    i.cy = cy;
    return i;
}

DialogTemplate SettingTemplate() {
    DialogTemplate t;
    t.style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.cx = 309;
    t.cy = 176;
    t.caption = L"Dialog";
    t.fontFace = L"MS Shell Dlg";
    t.pointSize = 8;
    const DWORD check = BS_AUTOCHECKBOX | WS_TABSTOP;
    const DWORD radio = BS_AUTORADIOBUTTON;
    const DWORD number = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    // UDS_AUTOBUDDY ties a spin to the control created just before it, so each spin must directly
    // follow its edit in the list. An item put between the two would become the buddy instead.
    const DWORD spin = UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS;
    auto& items = t.items;
    items.push_back(Item(L"Button", L"\uD604\uC7AC \uC2DC\uAC04 \uD45C\uC2DC", 4445, check, 10, 10, 120, 10));
    // The height of 120 includes the opened list. Being owner-drawn, the box sends its parent
    // WM_DRAWITEM, while CBS_HASSTRINGS still lets it keep the item texts.
    items.push_back(Item(L"ComboBox", L"", 4453,
                         CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP, 20,
                         24, 150, 120));
    items.push_back(Item(L"Button", L"\uAD75\uAC8C", 4451, check, 180, 26, 60, 10));
    // WS_GROUP starts the radio group that 4459 below joins by lacking the style, so checking one
    // clears the other.
    items.push_back(Item(L"Button", L"\uAE00\uC790 \uD06C\uAE30 \uC9C1\uC811 \uC785\uB825", 4458,
                         radio | WS_GROUP | WS_TABSTOP, 20, 42, 120, 10));
    items.push_back(Item(L"Edit", L"", 4455, number, 150, 40, 40, 13));
    items.push_back(Item(L"msctls_updown32", L"", 4460, spin, 190, 40, 10, 13));
    items.push_back(Item(L"Button", L"\uD06C\uAE30 \uC790\uB3D9 \uC870\uC808 : \uD55C\uC904\uB2F9 ", 4459,
                         radio, 20, 58, 120, 10));
    items.push_back(Item(L"Edit", L"", 4457, number, 150, 56, 40, 13));
    items.push_back(Item(L"msctls_updown32", L"", 4461, spin, 190, 56, 10, 13));
    items.push_back(
        Item(L"Static", L"\uAE00\uC790 \uC815\uB3C4\uC758 \uD06C\uAE30", -1, SS_LEFT, 204, 58, 90, 10));
    items.push_back(Item(L"Button", L"\uC7AC\uC0DD \uC911\uC778 \uACBD\uC6B0\uC5D0\uB9CC \uBCF4\uC774\uAE30",
                         4446, check, 20, 74, 150, 10));
    items.push_back(Item(L"Edit", L"", 4465, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 20, 88, 274, 13));
    items.push_back(Item(L"Button", L"\uB85C\uACE0 \uD45C\uC2DC", 4444, check, 10, 108, 120, 10));
    items.push_back(Item(L"Edit", L"", 4447, ES_AUTOHSCROLL | ES_READONLY | WS_BORDER, 20, 122, 214, 13));
    items.push_back(Item(L"Button", L"\uC5F4\uAE30", 4449, BS_PUSHBUTTON | WS_TABSTOP, 240, 121, 54, 14));
    items.push_back(Item(L"Edit", L"", 4463, number, 20, 140, 40, 13));
    items.push_back(Item(L"msctls_updown32", L"", 4464, spin, 60, 140, 10, 13));
    items.push_back(Item(L"Button", L"\uC5D0\uB514\uD2B8 \uBAA8\uB4DC", 4462, check, 90, 142, 100, 10));
    items.push_back(Item(L"Button", L"\uD655\uC778", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 198, 156, 50, 14));
    items.push_back(Item(L"Button", L"\uCDE8\uC18C", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 252, 156, 50, 14));
    return t;
}

} // namespace

void RegisterLayeredTemplates() {
    // Registered again by every window made: a registration replaces the
    // earlier one, so this stays right even after the resources were cleared.
    vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(kTemplateLayered), LayeredTemplate(316, 182));
    vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(kTemplateShadow), LayeredTemplate(309, 175));
    vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(kTemplateSetting), SettingTemplate());
}

} // namespace skin_layered
