/*
 * Translates between written key names and accelerator entries, and uses this to correct the key
 * hints in menus. ParseKeyName turns a name into a virtual key, modifiers and the character typed,
 * and EntryAnswersKey compares that with an entry of either kind, virtual key or character.
 * MatchMenuKeyHints walks a menu tree and hands each item's text to MatchKeyHint, which looks up
 * every hinted key through CommandsOfKey and falls back on KeyName when no hint is left. The
 * character tables assume a US keyboard, and both directions share them, so a change to a table
 * affects reading and writing alike.
 */
#include "mainwnd/KeyNames.h"

#include <algorithm>
#include <cwctype>

namespace mainwnd {

namespace {

struct NamedVk {
    const wchar_t* name;
    UINT vk;
};

// Names as the menu texts and the shortcut list write them; the first name
// of a key is the one KeyName gives.
constexpr NamedVk kNamedKeys[] = {
    {L"Left", VK_LEFT},         {L"Right", VK_RIGHT},     {L"Up", VK_UP},
    {L"Down", VK_DOWN},         {L"Home", VK_HOME},       {L"End", VK_END},
    {L"PageUp", VK_PRIOR},      {L"PgUp", VK_PRIOR},      {L"PageDown", VK_NEXT},
    {L"PageDn", VK_NEXT},       {L"PgDn", VK_NEXT},       {L"Del", VK_DELETE},
    {L"Delete", VK_DELETE},     {L"Ins", VK_INSERT},      {L"Insert", VK_INSERT},
    {L"Enter", VK_RETURN},      {L"Space", VK_SPACE},     {L"BackSpace", VK_BACK},
    {L"Tab", VK_TAB},           {L"Esc", VK_ESCAPE},      {L"Escape", VK_ESCAPE},
    {L"Pause", VK_PAUSE},       {L"Numpad +", VK_ADD},    {L"Numpad -", VK_SUBTRACT},
    {L"Numpad *", VK_MULTIPLY}, {L"Numpad /", VK_DIVIDE}, {L"Numpad .", VK_DECIMAL},
};

// The punctuation keys of a US keyboard: the key, its character and its
// character with Shift.
struct Punctuation {
    UINT vk;
    wchar_t plain, shifted;
};
constexpr Punctuation kPunctuation[] = {
    {VK_OEM_1, L';', L':'},     {VK_OEM_PLUS, L'=', L'+'},   {VK_OEM_COMMA, L',', L'<'},
    {VK_OEM_MINUS, L'-', L'_'}, {VK_OEM_PERIOD, L'.', L'>'}, {VK_OEM_2, L'/', L'?'},
    {VK_OEM_3, L'`', L'~'},     {VK_OEM_4, L'[', L'{'},      {VK_OEM_5, L'\\', L'|'},
    {VK_OEM_6, L']', L'}'},     {VK_OEM_7, L'\'', L'"'},
};
// Indexed by the digit: position 0 is Shift+0 and position 1 is Shift+1, so the order must stay 0
// to 9.
constexpr wchar_t kShiftedDigits[] = L")!@#$%^&*(";

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

bool StripPrefix(std::wstring_view& name, std::wstring_view prefix) {
    // The name must be longer than the prefix, so something always remains to be the key: "Ctrl++"
    // leaves "+", while a bare "Ctrl+" is not stripped and ends up as no key.
    if (name.size() <= prefix.size() || !EqualNoCase(name.substr(0, prefix.size()), prefix)) return false;
    name.remove_prefix(prefix.size());
    return true;
}

// The character the key types with the modifiers, on a US keyboard.
wchar_t TypedCharacter(const NamedKey& k, wchar_t plain, wchar_t shifted) {
    if (k.alt) return 0;
    if (k.ctrl) {
        // Ctrl with a letter types its control character: c is the third letter, so Ctrl+C gives
        // 3. Shift makes no difference here.
        if (plain >= L'a' && plain <= L'z') return static_cast<wchar_t>(plain - L'a' + 1);
        if (plain == L'[') return 27;
        if (plain == L'\\') return 28;
        if (plain == L']') return 29;
        return 0;
    }
    return k.shift ? shifted : plain;
}

std::wstring Trimmed(std::wstring_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::iswspace(text[begin]))
        ++begin;
    while (end > begin && std::iswspace(text[end - 1]))
        --end;
    return std::wstring(text.substr(begin, end - begin));
}

// The alternatives of a hint: "Ctrl+., F" holds two keys.
std::vector<std::wstring> HintKeys(const std::wstring& hint) {
    std::vector<std::wstring> keys;
    size_t start = 0;
    for (;;) {
        // A comma splits only when a space follows it, so the comma key itself survives: "Ctrl+,,
        // F" gives "Ctrl+," and "F". An empty hint gives one empty string.
        const size_t comma = hint.find(L", ", start);
        // The pieces are copies, not views, because MatchKeyHint passes a temporary string that is
        // gone before it has used them.
        keys.push_back(Trimmed(std::wstring_view(hint).substr(
            start, comma == std::wstring::npos ? std::wstring::npos : comma - start)));
        if (comma == std::wstring::npos) break;
        start = comma + 2;
    }
    return keys;
}

} // namespace

std::optional<NamedKey> ParseKeyName(std::wstring_view name) {
    NamedKey key;
    // Strips modifiers in whatever order they are written, one per pass, until a pass finds none.
    // They must be known before the key is read, since TypedCharacter depends on them.
    for (bool more = true; more;) {
        more = false;
        if (StripPrefix(name, L"Ctrl+"))
            more = key.ctrl = true;
        else if (StripPrefix(name, L"Alt+"))
            more = key.alt = true;
        else if (StripPrefix(name, L"Shift+"))
            more = key.shift = true;
    }
    if (name.empty()) return std::nullopt;
    if (name.size() == 1) {
        const wchar_t c = name[0];
        // Only ASCII letters have a virtual key equal to their upper-case code. The case of the
        // name does not imply Shift: "A" and "a" both type "a", and "Shift+A" types "A".
        if (std::iswalpha(c) && c < 0x80) {
            key.vk = static_cast<UINT>(std::towupper(c));
            const wchar_t lower = static_cast<wchar_t>(std::towlower(c));
            key.ch = TypedCharacter(key, lower, static_cast<wchar_t>(std::towupper(c)));
            return key;
        }
        if (c >= L'0' && c <= L'9') {
            key.vk = c;
            key.ch = TypedCharacter(key, c, kShiftedDigits[c - L'0']);
            return key;
        }
        for (const Punctuation& p : kPunctuation) {
            if (c == p.plain) {
                key.vk = p.vk;
                key.ch = TypedCharacter(key, p.plain, p.shifted);
                return key;
            }
            if (c == p.shifted) {
                // A shifted character names the key with Shift ("{" is Shift+[).
                key.vk = p.vk;
                key.shift = true;
                key.ch = TypedCharacter(key, p.plain, p.shifted);
                return key;
            }
        }
        // Ten steps, not the array's size, which would include the terminating null.
        for (int d = 0; d < 10; ++d) {
            if (c == kShiftedDigits[d]) {
                key.vk = static_cast<UINT>(L'0' + d);
                key.shift = true;
                key.ch = TypedCharacter(key, static_cast<wchar_t>(L'0' + d), c);
                return key;
            }
        }
        return std::nullopt;
    }
    // One or two digits after the F; a lone "F" was already taken as a letter above. Returning
    // early on a non-digit loses nothing, as no name in kNamedKeys is this short and starts with
    // F.
    if ((name[0] == L'F' || name[0] == L'f') && name.size() <= 3) {
        int n = 0;
        for (size_t i = 1; i < name.size(); ++i) {
            if (name[i] < L'0' || name[i] > L'9') return std::nullopt;
            n = n * 10 + (name[i] - L'0');
        }
        if (n < 1 || n > 24) return std::nullopt;
        // F12 reads as n = 12 and becomes VK_F1 + 11. The character stays 0, so only virtual-key
        // entries can answer a function key.
        key.vk = VK_F1 + static_cast<UINT>(n - 1);
        return key;
    }
    // Works on a copy, so that "Numpad +" and the like reach the table below with their prefix
    // intact.
    std::wstring_view rest = name;
    if (StripPrefix(rest, L"Numpad ") && rest.size() == 1 && rest[0] >= L'0' && rest[0] <= L'9') {
        key.vk = VK_NUMPAD0 + static_cast<UINT>(rest[0] - L'0');
        if (!key.ctrl && !key.alt) key.ch = rest[0];
        return key;
    }
    for (const NamedVk& n : kNamedKeys) {
        if (!EqualNoCase(name, n.name)) continue;
        key.vk = n.vk;
        if (!key.ctrl && !key.alt) {
            if (n.vk == VK_SPACE) key.ch = L' ';
            // The names in this range all start with "Numpad ", seven characters long, so index 7
            // is the sign itself. A new name for one of these keys must keep that form.
            if (n.vk >= VK_MULTIPLY && n.vk <= VK_DIVIDE) key.ch = n.name[7];
        }
        return key;
    }
    return std::nullopt;
}

std::wstring KeyName(const ACCEL& entry) {
    if (!(entry.fVirt & FVIRTKEY)) {
        const wchar_t c = static_cast<wchar_t>(entry.key);
        // Reverses TypedCharacter: 3 becomes "Ctrl+C". Control characters with no name here give
        // an empty string.
        if (c >= 1 && c <= 26) return std::wstring(L"Ctrl+") + static_cast<wchar_t>(L'A' + c - 1);
        if (c == 27) return L"Ctrl+[";
        if (c == 28) return L"Ctrl+\\";
        if (c == 29) return L"Ctrl+]";
        if (c < 0x20) return L"";
        return std::wstring(1, c);
    }
    const UINT vk = entry.key;
    std::wstring key;
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        key = std::wstring(1, static_cast<wchar_t>(vk));
    else if (vk >= VK_F1 && vk <= VK_F24)
        key = L"F" + std::to_wstring(vk - VK_F1 + 1);
    else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        key = L"Numpad " + std::to_wstring(vk - VK_NUMPAD0);
    // The empty checks let the first match win, so VK_PRIOR becomes "PageUp" and not "PgUp".
    // Punctuation takes its unshifted character, which gives "Shift+[" rather than "{".
    for (const Punctuation& p : kPunctuation)
        if (key.empty() && vk == p.vk) key = std::wstring(1, p.plain);
    for (const NamedVk& n : kNamedKeys)
        if (key.empty() && vk == n.vk) key = n.name;
    // Leaves before the modifiers are added, so an unnamed key never yields a bare "Ctrl+".
    if (key.empty()) return L"";
    std::wstring name;
    if (entry.fVirt & FCONTROL) name += L"Ctrl+";
    if (entry.fVirt & FALT) name += L"Alt+";
    if (entry.fVirt & FSHIFT) name += L"Shift+";
    return name + key;
}

bool EntryAnswersKey(const ACCEL& entry, const NamedKey& key) {
    // A virtual-key entry needs exactly the same modifiers: an entry for Left does not answer
    // Ctrl+Left.
    if (entry.fVirt & FVIRTKEY)
        return entry.key == key.vk && ((entry.fVirt & FCONTROL) != 0) == key.ctrl &&
               ((entry.fVirt & FALT) != 0) == key.alt && ((entry.fVirt & FSHIFT) != 0) == key.shift;
    // The modifiers are already part of the character: Ctrl+] types 29 and so matches a character
    // entry of 29. The zero check keeps keys that type nothing from matching an entry whose key is
    // 0.
    return key.ch != 0 && entry.key == key.ch;
}

// One key can match both a virtual-key entry and a character entry, hence a list.
std::vector<UINT> CommandsOfKey(std::span<const ACCEL> map, const NamedKey& key) {
    std::vector<UINT> commands;
    for (const ACCEL& entry : map)
        if (EntryAnswersKey(entry, key) &&
            std::find(commands.begin(), commands.end(), entry.cmd) == commands.end())
            commands.push_back(entry.cmd);
    return commands;
}

// Suppose the map gives F to command 10 and G to command 20. For command 10, "Play\tF, G" becomes
// "Play\tF", and "Play\tG" loses G and then gets F from the map. If command 10 had no nameable
// entry, the result would be plain "Play".
std::wstring MatchKeyHint(const std::wstring& text, UINT command, std::span<const ACCEL> map) {
    const size_t tab = text.find(L'\t');
    if (tab == std::wstring::npos || command == 0) return text;
    bool changed = false;
    std::vector<std::wstring> kept;
    for (const std::wstring& name : HintKeys(text.substr(tab + 1))) {
        const std::optional<NamedKey> key = ParseKeyName(name);
        const std::vector<UINT> commands = key ? CommandsOfKey(map, *key) : std::vector<UINT>{};
        // A name that does not parse, or a key absent from the map, yields no commands and is
        // kept. A key shared by several commands stays if this one is among them.
        if (commands.empty() || std::find(commands.begin(), commands.end(), command) != commands.end()) {
            if (!name.empty()) kept.push_back(name);
        } else {
            changed = true; // another command's key
        }
    }
    // Returns the original rather than a rebuilt text, so the spacing of an untouched hint is
    // preserved.
    if (!changed) return text;
    if (kept.empty()) {
        // Takes the first entry with a name, as KeyName can return an empty string for some.
        for (const ACCEL& entry : map) {
            if (entry.cmd != command) continue;
            const std::wstring own = KeyName(entry);
            if (!own.empty()) {
                kept.push_back(own);
                break;
            }
        }
    }
    std::wstring result = text.substr(0, tab);
    for (size_t i = 0; i < kept.size(); ++i)
        result += (i == 0 ? L"\t" : L", ") + kept[i];
    return result;
}

void MatchMenuKeyHints(HMENU menu, std::span<const ACCEL> map) {
    // The count is -1 on failure, and the loop then does nothing.
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        if (HMENU submenu = GetSubMenu(menu, position)) {
            MatchMenuKeyHints(submenu, map);
            continue;
        }
        const UINT id = GetMenuItemID(menu, position);
        // Separators have id 0, and -1 means the position has no command of its own.
        if (id == 0 || id == static_cast<UINT>(-1)) continue;
        wchar_t buffer[1024] = {};
        if (GetMenuStringW(menu, static_cast<UINT>(position), buffer, 1024, MF_BYPOSITION) <= 0) continue;
        const std::wstring text = buffer;
        const std::wstring matched = MatchKeyHint(text, id, map);
        if (matched == text) continue;
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        // Only the text is replaced; the item's id, state and other data stay as they are.
        info.fMask = MIIM_STRING;
        info.dwTypeData = const_cast<wchar_t*>(matched.c_str());
        SetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info);
    }
}

} // namespace mainwnd
