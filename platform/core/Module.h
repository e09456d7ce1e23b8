#pragma once
// Loading modules: LoadLibrary over dlopen, with Windows module names mapped to
// the Linux files of the program folder (see ModuleNames.cpp).

#include "platform/core/WinTypes.h"

#include <string>

using FARPROC = void (*)();

HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags);
HMODULE LoadLibraryA(LPCSTR fileName);
inline HMODULE LoadLibrary(LPCWSTR fileName) { return LoadLibraryW(fileName); }
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
HMODULE GetModuleHandleW(LPCWSTR moduleName);   // null: the main program
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

namespace vek {
// The Linux file a Windows module name stands for ("YVF.ax" -> "<program folder>/yvf.so"),
// or an empty string for facilities that do not exist here.
std::wstring MapModuleName(const std::wstring& windowsName);
}  // namespace vek
