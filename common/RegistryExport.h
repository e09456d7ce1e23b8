#pragma once
// A registry key with its values and subkeys written as a registry-editor
// script (version 5.00): UTF-16LE with a byte-order mark, LF line breaks, one
// block per key, depth first.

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

} // namespace Yul
