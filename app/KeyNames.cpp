// Key names as the system's keyboard-layout functions give them for the US
// English layout: the virtual key is mapped to its scan code, and the scan code
// (with the extended-key flag) names the key. The window layer has no keyboard
// layouts, so the one table lives here.

#include "app/CustomKeySet.h"

#include "platform/user/WinUser.h"

namespace {

// Virtual key -> scan code (0: the key has no scan code on the layout).
UINT ScanCodeOf(UINT vk) {
    // Virtual keys of letters are their capital ASCII codes, while scan codes follow the position
    // on the keyboard, hence a table: 'A' gives 0x1E and 'Q' gives 0x10.
    if (vk >= 'A' && vk <= 'Z') {
        static const BYTE kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return kLetters[vk - 'A'];
    }
    // The digit row runs from 1 to 9 and then 0, so '5' gives 0x06 and '0' needs the line of its
    // own below.
    if (vk >= '1' && vk <= '9') return 0x02 + (vk - '1');
    if (vk == '0') return 0x0B;
    // The function keys lie in separate runs: F1 to F10 here, F13 to F23 on the next line, and
    // F11, F12 and F24 singly in the switch.
    if (vk >= VK_F1 && vk <= VK_F10) return 0x3B + (vk - VK_F1);
    if (vk >= VK_F13 && vk <= VK_F23) return 0x64 + (vk - VK_F13);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        // Indexed by digit, but the codes follow the pad's rows from the top: 7, 8, 9 are 0x47 to
        // 0x49, while 0 is 0x52.
        static const BYTE kPad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
        return kPad[vk - VK_NUMPAD0];
    }
    switch (vk) {
    case VK_BACK:
        return 0x0E;
    case VK_TAB:
        return 0x0F;
    case VK_CLEAR:
        // The same code as the pad's 5, so it is named "Num 5".
        return 0x4C;
    case VK_RETURN:
        return 0x1C;
    case VK_SHIFT:
    case VK_LSHIFT:
        return 0x2A;
    // Right Shift has a code of its own and needs no extended flag, unlike the right Ctrl and Alt
    // keys, which share theirs with the left ones.
    case VK_RSHIFT:
        return 0x36;
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
        return 0x1D;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
        return 0x38;
    case VK_PAUSE:
        // Shared with Num Lock: the plain code is named "Pause", the extended one "Num Lock".
        return 0x45;
    case VK_CAPITAL:
        return 0x3A;
    case VK_ESCAPE:
        return 0x01;
    case VK_SPACE:
        return 0x39;
    case VK_PRIOR:
        // The navigation keys share their codes with the number pad, so the caller's flag decides
        // the name: 0x49 is "Page Up" when extended and "Num 9" when not.
        return 0x49;
    case VK_NEXT:
        return 0x51;
    case VK_END:
        return 0x4F;
    case VK_HOME:
        return 0x47;
    case VK_LEFT:
        return 0x4B;
    case VK_UP:
        return 0x48;
    case VK_RIGHT:
        return 0x4D;
    case VK_DOWN:
        return 0x50;
    case VK_SNAPSHOT:
        // There is no extended name for this code, so it gives "Sys Req" with either flag.
        return 0x54;
    case VK_INSERT:
        return 0x52;
    case VK_DELETE:
        return 0x53;
    case VK_LWIN:
        // The two Windows keys and the application key have names only in the extended list;
        // without the flag GetKeyName returns an empty text for them.
        return 0x5B;
    case VK_RWIN:
        return 0x5C;
    case VK_APPS:
        return 0x5D;
    case VK_MULTIPLY:
        return 0x37;
    case VK_ADD:
        return 0x4E;
    case VK_SUBTRACT:
        return 0x4A;
    case VK_DECIMAL:
        return 0x53;
    case VK_DIVIDE:
        return 0x35;
    case VK_F11:
        return 0x57;
    case VK_F12:
        return 0x58;
    case VK_F24:
        return 0x76;
    case VK_NUMLOCK:
        return 0x45;
    case VK_SCROLL:
        return 0x46;
    case 0xBA:
        return 0x27; // VK_OEM_1 ";"
    case 0xBB:
        return 0x0D; // VK_OEM_PLUS "="
    case 0xBC:
        return 0x33; // VK_OEM_COMMA
    case 0xBD:
        return 0x0C; // VK_OEM_MINUS
    case 0xBE:
        return 0x34; // VK_OEM_PERIOD
    case 0xBF:
        return 0x35; // VK_OEM_2 "/"
    case 0xC0:
        return 0x29; // VK_OEM_3 "`"
    case 0xDB:
        return 0x1A; // VK_OEM_4 "["
    case 0xDC:
        return 0x2B; // VK_OEM_5 "\"
    case 0xDD:
        return 0x1B; // VK_OEM_6 "]"
    case 0xDE:
        return 0x28; // VK_OEM_7 "'"
    case 0xE2:
        // Named "\" like 0x2B, so these two keys cannot be told apart by name.
        return 0x56; // VK_OEM_102
    default:
        return 0;
    }
}

// Looks among the extended names first and falls back to the plain ones, so an extended code
// without a name of its own, such as 0x1E, still gives "A". Null means that the code has no name.
const wchar_t* NameOfScanCode(UINT scan, bool extended) {
    if (extended) {
        switch (scan) {
        case 0x1C:
            return L"Num Enter";
        case 0x1D:
            return L"Right Ctrl";
        case 0x35:
            return L"Num /";
        case 0x37:
            return L"Prnt Scrn";
        case 0x38:
            return L"Right Alt";
        case 0x45:
            return L"Num Lock";
        case 0x46:
            return L"Break";
        case 0x47:
            return L"Home";
        case 0x48:
            return L"Up";
        case 0x49:
            return L"Page Up";
        case 0x4B:
            return L"Left";
        case 0x4D:
            return L"Right";
        case 0x4F:
            return L"End";
        case 0x50:
            return L"Down";
        case 0x51:
            return L"Page Down";
        case 0x52:
            return L"Insert";
        case 0x53:
            return L"Delete";
        case 0x5B:
            return L"Left Windows";
        case 0x5C:
            return L"Right Windows";
        case 0x5D:
            return L"Application";
        default:
            break;
        }
    }
    // Indexed directly by scan code, eight to a row, so the third row starts at 0x10 with "Q". An
    // entry added or dropped would shift every name after it; the null entries keep unused codes
    // in step.
    static const wchar_t* const kNames[0x59] = {
        nullptr,  L"Esc",   L"1",         L"2",       L"3",       L"4",     L"5",           L"6",
        L"7",     L"8",     L"9",         L"0",       L"-",       L"=",     L"Backspace",   L"Tab",
        L"Q",     L"W",     L"E",         L"R",       L"T",       L"Y",     L"U",           L"I",
        L"O",     L"P",     L"[",         L"]",       L"Enter",   L"Ctrl",  L"A",           L"S",
        L"D",     L"F",     L"G",         L"H",       L"J",       L"K",     L"L",           L";",
        L"'",     L"`",     L"Shift",     L"\\",      L"Z",       L"X",     L"C",           L"V",
        L"B",     L"N",     L"M",         L",",       L".",       L"/",     L"Right Shift", L"Num *",
        L"Alt",   L"Space", L"Caps Lock", L"F1",      L"F2",      L"F3",    L"F4",          L"F5",
        L"F6",    L"F7",    L"F8",        L"F9",      L"F10",     L"Pause", L"Scroll Lock", L"Num 7",
        L"Num 8", L"Num 9", L"Num -",     L"Num 4",   L"Num 5",   L"Num 6", L"Num +",       L"Num 1",
        L"Num 2", L"Num 3", L"Num 0",     L"Num Del", L"Sys Req", nullptr,  L"\\",          L"F11",
        L"F12",
    };
    // The bound equals the table's size, with F12 at 0x58 as the last entry. Codes from 0x59 to
    // 0x63 match none of the tests below and end as null.
    if (scan < 0x59) return kNames[scan];
    if (scan >= 0x64 && scan <= 0x6E) {
        static const wchar_t* const kHigh[] = {L"F13", L"F14", L"F15", L"F16", L"F17", L"F18",
                                               L"F19", L"F20", L"F21", L"F22", L"F23"};
        // Eleven names for the codes 0x64 to 0x6E, the same run that ScanCodeOf produces for F13
        // to F23.
        return kHigh[scan - 0x64];
    }
    if (scan == 0x76) return L"F24";
    return nullptr;
}

} // namespace

// Goes from virtual key to scan code to name: VK_RETURN gives 0x1C, which is "Num Enter" when
// extended and "Enter" when not. A key that nothing here names gives an empty text.
std::wstring GetKeyName(UINT virtualKey, bool extended) {
    const UINT scan = ScanCodeOf(virtualKey);
    const wchar_t* name = scan ? NameOfScanCode(scan, extended) : nullptr;
    // The null test must come before the conversion, as a std::wstring cannot be built from a null
    // pointer.
    if (name) return name;
    // The two browser keys get no scan code from ScanCodeOf, so they are named here by virtual
    // key.
    if (virtualKey == VK_BROWSER_BACK) return L"BrowserBack";
    if (virtualKey == VK_BROWSER_FORWARD) return L"BrowserForward";
    return std::wstring();
}
