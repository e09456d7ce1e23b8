#pragma once
// The URL-protocol registrar: registers the player's five link schemes under
// HKEY_CLASSES_ROOT of the emulated registry, and makes them work on the Linux
// desktop: a desktop entry for the player that handles x-scheme-handler/<scheme>,
// made the user's default handler of each scheme.

#include "platform/registry/Registry.h"

#include <string>
#include <vector>

namespace protoreg {

struct UrlProtocol {
    const wchar_t* scheme;        // the key under HKEY_CLASSES_ROOT
    const wchar_t* description;   // the key's default value
    const wchar_t* commandFormat; // "%s" is the player path, "%%" a percent sign
};

// In registration order.
extern const UrlProtocol kUrlProtocols[5];
extern const wchar_t kIconFormat[];

// The desktop entry's file name (its id).
extern const char kDesktopEntryName[];

// `format` with its one "%s" replaced by `path` and "%%" by "%".
std::wstring FillFormat(const wchar_t* format, const std::wstring& path);

// The program folder (with its trailing '/') + "VEK.exe", as the registry names the player.
std::wstring PlayerPath(const std::wstring& ownFolder);

// Stores `text` as REG_SZ under root\subKey (opened with all access, else
// created); an empty value name is the default value. False when the key
// cannot be opened or created, or the value not stored.
bool RegSetStringValue(HKEY root, const std::wstring& subKey, const std::wstring& valueName,
                       const std::wstring& text);

// The four writes of each scheme, in table order. Failures are passed over.
void RegisterProtocols(const std::wstring& playerPath);

// One argument of a desktop entry's Exec line: quoted when it holds a
// reserved character, with '%' doubled.
std::string QuoteExecArgument(const std::string& argument);
// A desktop entry value with the string escapes (\\, \n, \t, \r).
std::string EscapeDesktopValue(const std::string& value);

// The desktop entry that starts `program` (a Linux path, UTF-8) with the link
// as its one argument.
std::string DesktopEntryText(const std::string& program);

// The x-scheme-handler MIME types of the five schemes.
std::vector<std::string> SchemeMimeTypes();

// `existing` (the text of a mimeapps.list, possibly empty) with `desktopId` as
// the default application of every type; other lines are kept as they are.
std::string SetDefaultApplications(const std::string& existing, const std::string& desktopId,
                                   const std::vector<std::string>& mimeTypes);

// Writes `text` to `path` unless the file already holds exactly it; the
// replacement is atomic. False when it could not be written.
bool WriteFileIfChanged(const std::string& path, const std::string& text);

// The desktop part for the player `program`: the entry in
// $XDG_DATA_HOME/applications, then the defaults through xdg-mime, or written
// into $XDG_CONFIG_HOME/mimeapps.list when xdg-mime is absent or fails.
// False when any step failed.
bool RegisterDesktopHandlers(const std::string& program);

// The program: registry, then desktop. Always 0.
int ProtocolRegistrarMain();

} // namespace protoreg
