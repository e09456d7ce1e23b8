#pragma once
// The text forms of the INI bookmark file ("bookmark.ini"): one section per
// media path, with "[" and "]" written as "%91" and "%93", and one key per
// bookmark whose name is the position as "hh:mm:ss". Shared by the player
// control's store and the main program's reader of the legacy file.

#include <string>
#include <string_view>

namespace Yul {

// "[" becomes "%91", then "]" becomes "%93".
std::string EscapeBookmarkSection(std::string_view path);
// "%91" becomes "[", then "%93" becomes "]".
std::string UnescapeBookmarkSection(std::string_view section);
// "%02d:%02d:%02d" of hours, minutes and seconds; hours may take more digits.
std::string FormatBookmarkTime(int seconds);
// Seconds of a key: hours from characters 1-2, minutes from 4-5, seconds from
// 7-8, each read as far as the key reaches (a missing field counts 0).
int ParseBookmarkTime(std::string_view text);

} // namespace Yul
