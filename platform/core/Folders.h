#pragma once
// The program's folders: the program folder and its per-user mirror, the
// shell's special folders mapped to the XDG folders, the private temporary
// folder, the current directory.
//
// Special folders (without a trailing '/'):
//   APPDATA, COMMON_APPDATA            $XDG_CONFIG_HOME (default ~/.config)
//   LOCAL_APPDATA                      $XDG_DATA_HOME (default ~/.local/share)
//   PERSONAL, COMMON_DOCUMENTS         XDG documents folder (user-dirs.dirs; default ~/Documents)
//   MYPICTURES, MYMUSIC, MYVIDEO and their COMMON_ forms: the XDG pictures, music and videos folders
//   DESKTOP, DESKTOPDIRECTORY, COMMON_DESKTOPDIRECTORY: the XDG desktop folder
//   PROFILE                            $HOME
//   WINDOWS                            the per-user mirror (GetWindowsDirectoryW)
//   SYSTEM                             the program folder, where the layer's libraries live
//   PROGRAM_FILES, PROGRAM_FILESX86    the folder that holds the program folder

#include "platform/core/WinError.h"

#include <chrono>
#include <string>

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS 0x0005
#define CSIDL_MYMUSIC 0x000d
#define CSIDL_MYVIDEO 0x000e
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_COMMON_DESKTOPDIRECTORY 0x0019
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_PROFILE 0x0028
#define CSIDL_PROGRAM_FILESX86 0x002a
#define CSIDL_COMMON_DOCUMENTS 0x002e
#define CSIDL_COMMON_MUSIC 0x0035
#define CSIDL_COMMON_PICTURES 0x0036
#define CSIDL_COMMON_VIDEO 0x0037
#define CSIDL_FLAG_DONT_VERIFY 0x4000
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// S_OK; E_INVALIDARG for a folder not in the table above; for a folder that
// does not exist (and neither CSIDL_FLAG_CREATE nor CSIDL_FLAG_DONT_VERIFY)
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND); a path of MAX_PATH characters or
// more gives HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE). SHGFP_TYPE_DEFAULT
// ignores user-dirs.dirs.
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int folder, BOOL create);

// The private temporary folder of this process, with a trailing '/': made with
// mkdtemp (mode 0700) under $TMPDIR or /tmp on first use, removed with all it
// holds when the process exits.
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);
DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer);
// "<path>/<first 3 characters of prefix><hex number>.tmp". With unique 0 a free
// number is found and the file is created; otherwise only the name is made.
// 0 with ERROR_DIRECTORY when the path is not a folder, ERROR_BUFFER_OVERFLOW
// when the name would not fit in MAX_PATH, ERROR_FILE_EXISTS when every number is taken.
UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);
UINT GetTempFileNameA(LPCSTR pathName, LPCSTR prefix, UINT unique, LPSTR tempFileName);

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR pathName);
// What the program writes into the Windows folder stays with the user: this is the
// per-user mirror folder (created when missing), without a trailing '/'.
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);

namespace vek {

// The running executable and its folder (with a trailing '/').
std::wstring ProgramFilePath();
std::wstring ProgramFolder();

// $XDG_CONFIG_HOME and $XDG_DATA_HOME (absolute, else the defaults under
// $HOME), without a trailing '/'.
std::wstring UserConfigFolder();
std::wstring UserDataFolder();
// $XDG_DATA_HOME/vek/: stands in for the program folder for everything the
// program writes there.
std::wstring UserMirrorFolder();

// For a path inside the program folder (absolute, or relative to it): the
// mirrored file when it exists, else the file in the program folder. Other
// paths come back unchanged.
std::wstring ProgramFileForReading(const std::wstring& path);
// For a path inside the program folder: the path in the mirror, its folders
// created. Other paths come back unchanged.
std::wstring ProgramFileForWriting(const std::wstring& path);

// The special folder without the MAX_PATH limit; false for an unknown folder.
// Nothing is created or checked.
bool SpecialFolderPath(int folder, std::wstring& path, bool defaultLocation = false);

// The private temporary folder (see GetTempPathW); empty when it cannot be made.
// It is held (a lock on the folder) for as long as the process lives, and
// removed when the process exits normally or leaves at the session's end.
std::wstring PrivateTempFolder();
// Removes the private temporary folders of this user's processes that ended
// without removing theirs (killed, or cut short), when untouched for at least
// `minimumAge`; the number removed. Folders of running processes stay.
int RemoveAbandonedPrivateTempFolders(std::chrono::seconds minimumAge = std::chrono::seconds(10));

} // namespace vek
