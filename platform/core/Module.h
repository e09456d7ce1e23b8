#pragma once
// Loading modules: LoadLibrary over dlopen, with Windows module names mapped to
// the Linux files of the program folder (see ModuleNames.cpp).
//
// A module handle is stable for a loaded file: loading it again, by any name
// that maps to it, gives the same handle and one more reference. System DLLs
// are pseudo-modules whose exports are the functions the layers register.

#include "platform/core/WinTypes.h"

#include <string>

using FARPROC = void (*)();

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001u
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002u
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u
#define LOAD_IGNORE_CODE_AUTHZ_LEVEL 0x00000010u
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020u
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040u
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100u
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200u
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800u
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000u

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

// Errors: ERROR_MOD_NOT_FOUND for a missing file or facility (and a missing
// library it needs), ERROR_BAD_EXE_FORMAT for a file that is no shared object,
// ERROR_PROC_NOT_FOUND for a symbol it needs that nothing provides.
HMODULE LoadLibraryW(LPCWSTR fileName);
// Resource-only loads (LOAD_LIBRARY_AS_DATAFILE, AS_IMAGE_RESOURCE) fail with
// ERROR_NOT_SUPPORTED: shared objects carry no Windows resources.
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags);
HMODULE LoadLibraryA(LPCSTR fileName);
inline HMODULE LoadLibrary(LPCWSTR fileName) {
    return LoadLibraryW(fileName);
}
// Only the module's own exports count, as on Windows (not those of the
// libraries it uses). Ordinals do not exist here: ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
HMODULE GetModuleHandleW(LPCWSTR moduleName); // null: the main program
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);
// Null: the executable. A system pseudo-module names the layer library that serves it.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

namespace vek {

enum class ModuleKind {
    File,   // a shared object or program file on disk
    System, // a Windows system DLL served by the layers
    Absent, // a facility that does not exist here
};

struct ModuleTarget {
    ModuleKind kind = ModuleKind::Absent;
    std::wstring path; // File: the Linux file (or a soname); System: the lower-case DLL name
};

ModuleTarget ResolveModuleName(const std::wstring& windowsName);

// The Linux file a Windows module name stands for ("YVF.ax" -> "<program folder>/yvf.so"),
// or an empty string for facilities that do not exist here. A system DLL gives its
// lower-case name ("user32.dll"), which LoadLibrary serves from the layers.
std::wstring MapModuleName(const std::wstring& windowsName);

// Makes `function` the export `name` of a system DLL ("user32.dll", any case);
// false when the name is not a system DLL. A later registration replaces an
// earlier one.
bool RegisterSystemExport(const std::wstring& module, const char* name, FARPROC function);

} // namespace vek
