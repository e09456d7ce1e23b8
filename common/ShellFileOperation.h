#pragma once
// A small file operation of the shell: move, copy, delete or rename a list of
// paths; deleting with FOF_ALLOWUNDO moves the items to the trash.

#include "platform/user/WinUser.h"

#include <list>
#include <string>

#define FO_MOVE 0x0001
#define FO_COPY 0x0002
#define FO_DELETE 0x0003
#define FO_RENAME 0x0004
#define FOF_MULTIDESTFILES 0x0001
#define FOF_SILENT 0x0004
#define FOF_NOCONFIRMATION 0x0010
#define FOF_ALLOWUNDO 0x0040
#define FOF_NOCONFIRMMKDIR 0x0200

struct SHFILEOPSTRUCTW {
    HWND hwnd;
    UINT wFunc;
    LPCWSTR pFrom; // double-NUL-terminated lists
    LPCWSTR pTo;
    WORD fFlags;
    BOOL fAnyOperationsAborted;
    LPVOID hNameMappings;
    LPCWSTR lpszProgressTitle;
};

namespace Yul {

// Carries out the operation on the double-NUL-terminated lists; 0 on success,
// else a Win32 error code. No dialog is ever shown here.
int SHFileOperationW(SHFILEOPSTRUCTW* operation);

class ShellFileOperation {
public:
    // 1 when the operation ran and succeeded.
    int Execute();

    BOOL m_bReady = FALSE;
    std::list<std::wstring> m_sources;
    std::list<std::wstring> m_destinations;
    SHFILEOPSTRUCTW m_op{};
    BOOL m_bDone = FALSE;
    std::wstring m_title;
};

// Deletes the path to the trash; 1 when it went there.
int MoveToRecycleBin(HWND owner, const std::wstring& path);

} // namespace Yul
