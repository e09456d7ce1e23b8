#pragma once
// Key names as a person reads them ("Ctrl+Left", "Alt+Numpad 6", "["), read
// and written against the entries of the keyboard map: the key hints of the
// context menu and the shortcut list in the program folder name keys this way.

#include "platform/ui/WinMenus.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mainwnd {

// A key with its modifiers, and the character it types on a US keyboard
// (0 when it types none), which the map's character entries answer to.
struct NamedKey {
    UINT vk = 0;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    wchar_t ch = 0;
};

// "Ctrl+Alt+Numpad 1", "Shift+]", "PgDn", "F5"...; nothing for a name that
// is not a key.
std::optional<NamedKey> ParseKeyName(std::wstring_view name);
// The name of a map entry's key ("Ctrl+Left", "Ctrl+]" for character 29, "["
// for the character); empty for keys nobody names (the input method's key).
std::wstring KeyName(const ACCEL& entry);
// Whether pressing the key runs the entry.
bool EntryAnswersKey(const ACCEL& entry, const NamedKey& key);
// The commands the map gives the key (in the map's order, without repeats).
std::vector<UINT> CommandsOfKey(std::span<const ACCEL> map, const NamedKey& key);

// A menu item's key hint (the text after its tab: one key or several, split
// by ", ") names only keys that run the item's command: a key the map gives
// another command goes, and where none is left the item shows its command's
// own key from the map, or none. Keys the map does not hold stay (other
// parts of the window answer to them). Every item of the menu and of its
// submenus.
void MatchMenuKeyHints(HMENU menu, std::span<const ACCEL> map);
// The same for one item's text; the text itself when nothing changes.
std::wstring MatchKeyHint(const std::wstring& text, UINT command, std::span<const ACCEL> map);

} // namespace mainwnd
