#pragma once
// Path texts, the program's folders, temporary file names, file sizes and disc
// detection. Paths are POSIX paths: '/' separates folders and there are no
// drive letters. Functions that look for a file-name boundary also accept '\'
// and, for GetFileNameFromPath, '|', so that names taken from URLs and from
// Windows-made lists split as they always did.

#include "platform/core/WinTypes.h"

#include <list>
#include <string>
#include <string_view>

namespace Yul {

// ---- path texts (no file-system access) ----

// The text after the last '/', '\' or '|'; the whole text when there is none.
std::wstring GetFileNameFromPath(std::wstring_view path);
// The file name without folder and extension.
std::wstring GetFileTitleFromPath(std::wstring_view path);
// The extension with its dot, empty when none.
std::wstring GetFileExtension(std::wstring_view path);
// The folder part, ending with its separator.
std::wstring GetFolderFromPath(std::wstring_view path);
// Always empty: POSIX paths have no drive.
std::wstring GetDriveFromPath(std::wstring_view path);
// The folder part (there is no drive to leave out), ending with its separator.
std::wstring GetDirectoryFromPath(std::wstring_view path);
// The name of the folder that holds the file ("/films/new/a.avi" gives "new").
std::wstring GetParentFolderName(std::wstring_view path);
// The text up to and including the last '/', after one trailing '/' has been
// dropped; empty when there is no '/'.
std::wstring GetParentFolder(std::wstring_view path);
// base + '/' + relative, the relative text losing one leading '/'. A null base
// gives the relative text, a null relative text the base.
std::wstring CombinePath(const wchar_t* base, const wchar_t* relative);
inline std::wstring CombinePath(const std::wstring& base, const std::wstring& relative) {
    return CombinePath(base.c_str(), relative.c_str());
}
// The text before the last '.', a '.', then the extension; empty when the path
// has no '.'.
std::wstring ReplaceFileExtension(std::wstring_view path, std::wstring_view extension);
// GetFileTitleFromPath(path) + ".asx".
std::wstring MakeAsxFileName(std::wstring_view path);

// ---- the program and its folders ----

// The running program file.
std::wstring GetModulePath();
// The program folder, with a trailing '/'.
std::wstring GetProgramFolder();
// The process's current folder; empty when it cannot be read.
std::wstring GetCurrentDirectoryText();
// The private temporary folder of the process, with a trailing '/'; empty
// when it cannot be made.
std::wstring GetTempFolder();
// Reads a value of "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell
// Folders" under the root (at most 511 characters). The folders Windows always
// lists there ("AppData", "Common AppData", "Local AppData", "Personal",
// "Desktop", "My Pictures", "My Music", "My Video", "Common Documents") come
// from the XDG folders when the registry holds no value of that name.
bool ReadShellFolderValue(HKEY root, const wchar_t* valueName, std::wstring& out);
// $XDG_CONFIG_HOME/QUINDLE[/subfolder]/ (created); the program folder when it
// cannot be made. Always ends with '/'.
std::wstring GetMakerAppDataFolder(const wchar_t* subfolder = nullptr);
// $XDG_CONFIG_HOME/QUINDLE/VekPlayer/ (created); the program folder when it
// cannot be made. Always ends with '/'.
std::wstring GetMakerCommonAppDataFolder();

// ---- files ----

// True when the path exists and is not a folder.
bool FileExistsAtPath(const std::wstring& path);
// True when the path is a folder or could be made (with its parents).
bool EnsureFolderExists(const std::wstring& path);
// The low 32 bits of the size; 0xFFFFFFFF when the file cannot be opened.
DWORD GetFileSize32(const std::wstring& path);
// The size; -1 when the file cannot be opened or measured.
LONGLONG GetFileSize64(const std::wstring& path);
// Appends every name the pattern matches (folders too, "." and ".." when the
// pattern matches them), each prefixed with the pattern's folder. The folder
// is looked up without regard to case.
void ListFilesByPattern(const std::wstring& pattern, std::list<std::wstring>& list);
// Creates a new, empty file "t<group><tick>.tmp" in `folder` (when it is an
// existing folder) or in the temporary folder, never replacing an existing
// file, and returns its path; empty when no file could be made.
std::wstring MakeTempFileName(const wchar_t* folder = nullptr);

// ---- volumes and discs ----
// A drive is named by the folder a volume is mounted at (or any folder on it)
// or by its device node ("/dev/sr0").

// The volume's label, which may be empty; "*empty*" when there is no such
// volume (a drive without a disc, a path that does not exist).
std::wstring GetVolumeLabelText(const std::wstring& drive);
// The media on an optical drive; the list is emptied and receives full paths:
// 0 not an optical drive, 2 Video CD (its track files), 3 DVD (its
// VIDEO_TS.IFO), 1 audio CD (one "<device>/trackNN.cda" per audio track,
// below the drive's device node, also on a disc whose data track is mounted),
// 4 nothing playable.
int FindVideoCdTracks(const std::wstring& drive, std::list<std::wstring>& list);

namespace detail {
// The Video CD and DVD search of FindVideoCdTracks on a mounted disc's folder:
// 2, 3 or 0 when neither is found.
int FindDiscFilesInFolder(const std::wstring& folder, std::list<std::wstring>& list);
} // namespace detail

} // namespace Yul
