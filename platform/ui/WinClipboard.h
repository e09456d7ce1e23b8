#pragma once
// The clipboard over Qt's clipboard (the system clipboard) on the GUI thread of
// a Qt application, otherwise a clipboard of this process. Data are handed
// over in global memory (platform/core/Memory.h) in the Windows layouts:
// CF_UNICODETEXT as zero-terminated wchar_t text, CF_TEXT in the ANSI code
// page, CF_DIB as a packed device-independent bitmap, CF_HDROP as a DROPFILES
// block. Text and DIBs written here are offered to other programs as text
// and as an image; what other programs offer is read as text, image and file
// lists. Registered formats travel between processes of this program.

#include "platform/core/Memory.h"
#include "platform/ui/WinDialogs.h"

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_METAFILEPICT 3
#define CF_SYLK 4
#define CF_DIF 5
#define CF_TIFF 6
#define CF_OEMTEXT 7
#define CF_DIB 8
#define CF_PALETTE 9
#define CF_PENDATA 10
#define CF_RIFF 11
#define CF_WAVE 12
#define CF_UNICODETEXT 13
#define CF_ENHMETAFILE 14
#define CF_HDROP 15
#define CF_LOCALE 16
#define CF_DIBV5 17

using CLIPFORMAT = WORD;

// One thread at a time holds the clipboard open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// The clipboard takes the memory when it accepts it; a null handle (delayed
// rendering) is refused.
HANDLE SetClipboardData(UINT format, HANDLE memory);
// The memory belongs to the clipboard; valid until the clipboard is closed.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
UINT EnumClipboardFormats(UINT format);
int CountClipboardFormats();
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();
UINT RegisterClipboardFormatW(LPCWSTR name);
int GetClipboardFormatNameW(UINT format, LPWSTR name, int maxCount);
inline UINT RegisterClipboardFormat(LPCWSTR n) {
    return RegisterClipboardFormatW(n);
}
