#pragma once
// Icons and cursors: the standard IDC_* and IDI_* sets, .cur, .ico and .ani
// files, icons made from bitmaps, drawing them, and showing cursors over the
// process's windows (the window layer's SetCursor hands them to us; under Qt
// they become the widget's cursor). Handles live in the GDI table: a stale
// handle fails, never crashes. The program's own icons, cursors and bitmaps
// (by id or name) come from a resource source that the control layer
// installs; without one, or for a name it does not know, loading fails with
// ERROR_RESOURCE_NAME_NOT_FOUND.

#include "platform/gdi/WinGdi.h"

#include <cstdint>
#include <vector>

class QImage;

#ifndef MAKEINTRESOURCEW
#define MAKEINTRESOURCEW(i) reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i)))
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEW(i)
#endif

#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZE MAKEINTRESOURCEW(32640)
#define IDC_ICON MAKEINTRESOURCEW(32641)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
#define IDC_HELP MAKEINTRESOURCEW(32651)

#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_WINLOGO MAKEINTRESOURCEW(32517)
#define IDI_SHIELD MAKEINTRESOURCEW(32518)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x00000000
#define LR_MONOCHROME 0x00000001
#define LR_LOADFROMFILE 0x00000010
#define LR_LOADTRANSPARENT 0x00000020
#define LR_DEFAULTSIZE 0x00000040
#define LR_VGACOLOR 0x00000080
#define LR_LOADMAP3DCOLORS 0x00001000
#define LR_CREATEDIBSECTION 0x00002000
#define LR_SHARED 0x00008000

#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003
#define DI_COMPAT 0x0004
#define DI_DEFAULTSIZE 0x0008

#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif

struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};
using PICONINFO = ICONINFO*;

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
inline HCURSOR LoadCursor(HINSTANCE i, LPCWSTR n) {
    return LoadCursorW(i, n);
}
// .cur, .ico and animated .ani files.
HCURSOR LoadCursorFromFileW(LPCWSTR path);
inline HCURSOR LoadCursorFromFile(LPCWSTR p) {
    return LoadCursorFromFileW(p);
}
// With a null instance and an IDI_/IDC_ id, the system's; otherwise the
// program's own by id or name. Both are shared: DestroyIcon leaves them alone.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
inline HICON LoadIcon(HINSTANCE i, LPCWSTR n) {
    return LoadIconW(i, n);
}
// From files (LR_LOADFROMFILE): BMP as bitmaps, .ico/.cur/.ani as icons and
// cursors. Otherwise the standard icons and cursors by number (null
// instance), then the program's resources: icons and cursors of the size
// asked for (the picture's own with 0, the system size with LR_DEFAULTSIZE),
// made once per resource and size with LR_SHARED.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
inline HANDLE LoadImage(HINSTANCE i, LPCWSTR n, UINT t, int cx, int cy, UINT f) {
    return LoadImageW(i, n, t, cx, cy, f);
}
HICON CreateIconIndirect(PICONINFO info);
BOOL GetIconInfo(HICON icon, PICONINFO info);
HICON CopyIcon(HICON icon);
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH background, UINT flags);
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);

namespace vek::gdi {

// A picture resource of the program: image file data (ICO/CUR/ANI, BMP, PNG
// or any format Qt reads), the hot spot registered with a cursor, and a serial
// that tells registrations apart (a shared load belongs to one).
struct ResourceImage {
    std::vector<uint8_t> data;
    POINT hotspot{};
    uint64_t serial = 0;
};
// type is IMAGE_BITMAP, IMAGE_ICON or IMAGE_CURSOR; false when there is none.
using ResourceImageSource = bool (*)(UINT type, LPCWSTR name, ResourceImage& out);
void SetResourceImageSource(ResourceImageSource source);

// The picture of an icon or cursor (its first frame) as straight-alpha ARGB
// rows, top-down; false for an unknown handle.
bool IconPixels(HICON icon, int& width, int& height, std::vector<uint32_t>& argb);
// An icon (or cursor with its hot spot) made from straight-alpha ARGB rows.
HICON CreateIconFromPixels(int width, int height, const uint32_t* argb, bool cursor = false, POINT hotspot = {});
// The same with Qt images (ARGB32, straight alpha), for the layers on Qt.
bool IconPicture(HICON icon, QImage& out);
HICON IconFromPicture(const QImage& image, bool cursor, POINT hotspot);

} // namespace vek::gdi
