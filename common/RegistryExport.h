#pragma once
// A registry key with its values and subkeys written as a registry-editor
// script (version 5.00): UTF-16LE with a byte-order mark, LF line breaks, one
// block per key, depth first; and such a script merged back.

#include "platform/core/WinTypes.h"

#include <string>

namespace Yul {

// Writes the script of `rootName\subkey` (rootName exactly one of the
// HKEY_... names) into the file. True only when the whole tree was read and
// written; a key that cannot be opened or enumerated leaves an "Error" line
// in the file and makes the result false.
bool ExportRegistryKey(const std::wstring& rootName, const std::wstring& subkey,
                       const std::wstring& filePath);

// The data part of one value line ("dword:0000000a", "\"text\"", "hex:..").
// String types are written as their UTF-16LE bytes in the hex forms.
std::wstring FormatRegistryValue(DWORD type, const BYTE* data, DWORD size);

// Merges a script of the form ExportRegistryKey writes (any line break, the
// hex forms continued over lines with a backslash) into the registry, the way
// the registry editor does: keys are created, the values given are set, other
// values stay. Only keys at or below `rootName\subkey` are taken: a script that
// names any other key, deletes anything, or does not parse changes nothing and
// gives false with `error` (1-based line number in `errorLine`, 0 when the file
// could not be read).
bool ImportRegistryScript(const std::wstring& filePath, const std::wstring& rootName, const std::wstring& subkey,
                          int& errorLine);

} // namespace Yul
