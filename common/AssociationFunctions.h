#pragma once
// The player's file-type keys under HKEY_CLASSES_ROOT: its ProgID for an
// extension ("VekPlayer" + ".avi"), the "Enqueue" verb, and pointing an
// extension at the ProgID with the earlier owner kept in "VekPlayer_bak".
// Results are 1 for success and 0 for failure; partial writes stay.

#include <string>

namespace Yul {

// "VekPlayer" followed by the extension as given (with its dot).
std::wstring MakeProgId(const std::wstring& extension);

// Writes the ProgID's description, "DefaultIcon", "shell" = "open" and
// "shell\open\command", stopping at the first write that fails.
int RegisterProgId(const std::wstring& extension, const std::wstring& description,
                   const std::wstring& iconLocation, const std::wstring& commandLine);
// Writes "shell\Enqueue" (the menu text) and "shell\Enqueue\Command".
int RegisterEnqueueVerb(const std::wstring& extension, const std::wstring& menuText,
                        const std::wstring& commandLine);
// Points the extension at the player's ProgID, keeping a foreign owner in "VekPlayer_bak".
int AssociateExtension(const std::wstring& extension);
// Gives the extension its kept owner back when it still points at the player;
// the backup value is removed either way.
int UnassociateExtension(const std::wstring& extension);

} // namespace Yul
