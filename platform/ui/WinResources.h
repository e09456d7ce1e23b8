#pragma once
// The program's resources: a registry that the program fills in code at start
// (dialog templates, menus, accelerator tables, strings, icons, bitmaps,
// cursors and raw data, each by id or name), read through the Windows
// functions that load resources. The module handle is not used to tell
// resources apart: the program has one set. Icons and cursors are the
// drawing layer's objects; this registry supplies their pictures.

#include "platform/gdi/Cursors.h"
#include "platform/ui/WinMenus.h"

#include <cstdint>
#include <string>
#include <vector>

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_HTML MAKEINTRESOURCEW(23)

using HRSRC = struct HRSRC__*;

namespace vek::ui {

// ---- filling the registry ----
// A later registration of the same type and id replaces the earlier one.
// Names compare without case; an id is MAKEINTRESOURCE(n).
void RegisterDialogResource(LPCWSTR name, const DialogTemplate& tmpl);
void RegisterMenuResource(LPCWSTR name, const MenuTemplate& tmpl);
void RegisterAcceleratorResource(LPCWSTR name, const std::vector<ACCEL>& entries);
void RegisterStringResource(UINT id, const std::wstring& text);
// Pictures are image file data (BMP, PNG, ICO, ...) that Qt can read; an .ico
// file with several sizes gives the size nearest to the one asked for.
void RegisterIconResource(LPCWSTR name, std::vector<uint8_t> imageData);
void RegisterBitmapResource(LPCWSTR name, std::vector<uint8_t> imageData);
void RegisterCursorResource(LPCWSTR name, std::vector<uint8_t> imageData, POINT hotspot);
void RegisterDataResource(LPCWSTR type, LPCWSTR name, std::vector<uint8_t> data);
// Removes every registration (for tests).
void ClearResources();

// Icons and cursors are the drawing layer's objects.
using vek::gdi::CreateIconFromPixels;
using vek::gdi::IconPixels;

} // namespace vek::ui

// ---- loading ----
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int maxCount);
inline int LoadString(HINSTANCE i, UINT id, LPWSTR b, int m) {
    return LoadStringW(i, id, b, m);
}
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
// Icons, cursors and LoadImage: the drawing layer's (platform/gdi/Cursors.h),
// reading the program's pictures from this registry.
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
inline HMENU LoadMenu(HINSTANCE i, LPCWSTR n) {
    return LoadMenuW(i, n);
}
inline HACCEL LoadAccelerators(HINSTANCE i, LPCWSTR n) {
    return LoadAcceleratorsW(i, n);
}
inline HBITMAP LoadBitmap(HINSTANCE i, LPCWSTR n) {
    return LoadBitmapW(i, n);
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
inline HRSRC FindResource(HMODULE m, LPCWSTR n, LPCWSTR t) {
    return FindResourceW(m, n, t);
}

#ifndef ERROR_RESOURCE_DATA_NOT_FOUND
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif
