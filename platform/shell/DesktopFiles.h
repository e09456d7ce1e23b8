#pragma once
// Pieces of the freedesktop.org desktop that make file types and link schemes
// open with the player: ".desktop" entries,
// the mimeapps.list files that name the default application of a MIME type
// (MIME Applications Associations), and the shared-mime-info globs that give a
// file extension its types. Paths and texts here are native (UTF-8) strings.

#include <string>
#include <vector>

namespace vek::shell {

// True when `text` is well-formed UTF-8 (a desktop entry can only hold such).
bool IsValidUtf8(const std::string& text);

// One argument of a desktop entry's Exec key: quoted when it holds a reserved
// character, with '"', '`', '$' and '\' escaped inside the quotes and '%'
// doubled so that it is never read as a field code.
std::string QuoteExecArgument(const std::string& argument);
// A desktop entry value with the string escapes (\\, \n, \t, \r), so that a
// line break in a text cannot start a key of its own.
std::string EscapeDesktopValue(const std::string& value);

// The whole file, or an empty text when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Writes `text` to `path` unless the file already holds exactly it; the
// replacement is atomic (temporary file in the same folder, fsync, rename).
bool WriteFileIfChanged(const std::string& path, const std::string& text);
// Removes a file; true when it is gone afterwards.
bool RemoveFileIfPresent(const std::string& path);
// Creates a folder with its missing parents; true when it exists afterwards.
bool MakeFolders(const std::string& folder);
// Runs a helper program found in PATH with an argument vector (never a
// shell); true when it ran and exited with 0 within a minute.
bool RunHelper(const std::wstring& program, const std::vector<std::wstring>& arguments);
// Starts such a helper and does not wait for it (the process layer reaps it
// when it ends, and it may outlive this process); true when it started.
bool StartHelper(const std::wstring& program, const std::vector<std::wstring>& arguments);

// $XDG_DATA_HOME/applications and $XDG_CONFIG_HOME/mimeapps.list.
std::string UserApplicationsFolder();
std::string UserMimeAppsList();

// `existing` (the text of a mimeapps.list, possibly empty) with `desktopId` as
// the default application of every type; every other line is kept byte for
// byte.
std::string SetDefaultApplications(const std::string& existing, const std::string& desktopId,
                                   const std::vector<std::string>& mimeTypes);
// `existing` with `desktopId` taken out of the [Default Applications] lines of
// the types (a line naming nothing else goes); other lines are kept.
std::string RemoveDefaultApplication(const std::string& existing, const std::string& desktopId,
                                     const std::vector<std::string>& mimeTypes);

// The desktop file of an id in the applications folders of the XDG data
// dirs ("vendor-app.desktop" may also be "vendor/app.desktop"); empty when
// none exists.
std::string FindDesktopFile(const std::string& desktopId);
// The default application of a MIME type as the desktop reads it: the first
// installed entry named in the [Default Applications] groups of the
// mimeapps.list files in their lookup order (the desktop's own file first);
// empty when none is.
std::string DefaultApplication(const std::string& mimeType);

// The MIME types that shared-mime-info gives the extension (without its dot,
// matched without case), in database order, without the generic ones
// ("application/octet-stream" and the text types), which a media player
// must never claim.
std::vector<std::string> MimeTypesOfExtension(const std::string& extension);
bool IsGenericMimeType(const std::string& mimeType);

} // namespace vek::shell
