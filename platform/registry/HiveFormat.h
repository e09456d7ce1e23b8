#pragma once
// The text form of a hive file. UTF-8, one record per line:
//
//   VEK-REGISTRY-HIVE 1 <generation token>
//   ; comment lines start with ';', blank lines are ignored
//   [Software\QUINDLE\VekPlayer]          a key: its path from the root, "[]" for the root
//   "Volume"=dword:00000050               REG_DWORD, 8 hex digits
//   "Title"="Some \"text\""               REG_SZ
//   @="default value"                     the key's default value
//   "Path"=expand:"%HOME%\\x"             REG_EXPAND_SZ
//   "List"=multi:"a","b"                  REG_MULTI_SZ (multi: alone is the empty list)
//   "Big"=qword:000000000000002a          REG_QWORD, 16 hex digits
//   "Blob"=hex:00,ff,10                   REG_BINARY
//   "Other"=hex(5):00,00,00,2a            any type with its bytes as stored
//   END                                   the last record; a file without it is damaged
//
// Strings are as stored: wchar_t units without the terminator. A text form is
// written only when it gives back the stored bytes exactly (a string ending in
// one terminator and holding no other, a dword of 4 bytes ...); any other data
// is written as hex(type). Inside quotes, \\ \" \n \r \t and \u{HEX} (code
// points that are not printable or not Unicode scalar values) are escapes; in
// key paths '\' separates keys and %{HEX} escapes '%', '[', ']' and the same
// unprintable code points. So every name and value round-trips exactly.

#include "platform/registry/RegistryTree.h"

#include <string>
#include <string_view>

namespace vek::registry::detail {

std::string SerializeHive(const DiskKey& root, std::string_view token, std::string_view rootName);

// False with a reason for anything malformed. Either way root holds every
// record that reads right: a line that does not is skipped (with the values
// below a key line that does not), a file without END holds what came before
// the cut.
bool ParseHive(std::string_view text, DiskKey& root, std::string& token, std::string& error);

// The token of a file's first line, or an empty string when the line is not a
// hive header.
std::string ParseHiveToken(std::string_view firstLine);

// Limits of key names and depth, as Windows has them.
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxKeyDepth = 512;

} // namespace vek::registry::detail
