/*
 * Builds the dialog template that hosts the controls, and feeds keys to whichever window has the
 * focus. The constructor only fills the template; the windows exist once Open has succeeded. Key
 * helpers pump messages before returning, so a test can read the result at once.
 */
#include "ControlsTestSupport.h"

#include "platform/user/UserLayer.h"

namespace controls_test {

HostDialog::HostDialog() {
    template_.style = WS_POPUP | WS_VISIBLE | DS_SETFONT;
    template_.cx = 300;
    template_.cy = 200;
    auto add = [&](const wchar_t* cls, int id, DWORD style, short x, short y, short cx, short cy,
                   const wchar_t* text = L"") {
        DialogItemTemplate item;
        item.className = cls;
        item.text = text;
        item.id = id;
        item.style = WS_CHILD | WS_VISIBLE | style;
        item.x = x;
        item.y = y;
        item.cx = cx;
        item.cy = cy;
        template_.items.push_back(item);
    };
    add(WC_EDIT, kEdit, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 5, 5, 60, 12);
    add(UPDOWN_CLASS, kSpin, 0, 66, 5, 10, 12);
    add(WC_EDIT, kHex, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 80, 5, 60, 12);
    add(WC_TABCONTROL, kTab, WS_TABSTOP, 5, 25, 200, 120);
    add(WC_COMBOBOX, kCombo, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL, 150, 5, 100,
        80);
    add(WC_STATIC, kLink, SS_LEFT, 210, 30, 80, 10, L"Home page");
    add(WC_TREEVIEW, kTree, TVS_HASLINES | TVS_SHOWSELALWAYS, 210, 45, 85, 100);
    add(WC_BUTTON, kButton, BS_OWNERDRAW, 5, 150, 40, 20);
}

bool HostDialog::Open() {
    return CreateIndirect(&template_, nullptr) != FALSE;
}

// `handler` sees each message first: true ends it with the result it wrote, or 0, while false
// passes it on to CDialog.
LRESULT HostDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (handler && handler(message, wParam, lParam, &result)) return result;
    return CDialog::WindowProc(message, wParam, lParam);
}

void TypeText(const std::wstring& text) {
    for (wchar_t c : text) {
        // Key codes of letters are those of the capitals, so 'a' is sent as 0x41; the case
        // survives in the text sent with the press.
        UINT vk = (c >= L'a' && c <= L'z') ? static_cast<UINT>(c - L'a' + 'A') : static_cast<UINT>(c);
        // Punctuation has keys of its own (the character codes are other keys).
        if (c == L'-') vk = VK_OEM_MINUS;
        if (c == L'.') vk = VK_OEM_PERIOD;
        if (c == L'+') vk = VK_OEM_PLUS;
        vek::user::SendKeyText(vk, true, std::wstring(1, c));
        vek::user::SendKeyText(vk, false, L"");
        // Pumped after each character, so that a control accepts or undoes it before the next
        // arrives.
        uitest::PumpFor(0);
    }
}

void PressKey(UINT vk) {
    vek::user::SendKey(vk, true);
    vek::user::SendKey(vk, false);
    uitest::PumpFor(0);
}

} // namespace controls_test
