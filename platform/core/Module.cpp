/*
 * Serves the Win32 module calls from the dynamic loader. Load resolves a name to a file or a
 * system pseudo-module, does the loader work and records the handle in one process-wide table.
 * GetProcAddress, FreeLibrary and the file name calls start from that table, so a handle it does
 * not hold is refused. A single mutex guards the table. It is not recursive and module
 * constructors can call back in, so dlopen calls that may run constructors, and dlclose calls that
 * may run destructors, happen with it released.
 */
#include "platform/core/Module.h"

#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/core/WinError.h"

#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

namespace vek {

bool IsSystemModuleName(const std::wstring& lowerName);          // ModuleNames.cpp
const char* SystemModuleProvider(const std::wstring& lowerName); // ModuleNames.cpp

namespace {

// The exports registered for one system DLL. The address of this object, inside the table's map,
// is the HMODULE the program sees.
struct SystemModule {
    std::wstring name;
    std::unordered_map<std::string, FARPROC> exports;
};

// What the table knows about one handle. File modules and the main program carry dl; system
// modules carry system instead, and GetProcAddress picks its lookup by that.
struct LoadedModule {
    void* dl = nullptr; // null for system modules
    SystemModule* system = nullptr;
    size_t references = 0; // LoadLibrary calls not yet freed; 0: known but not ours to unload
    bool main = false;
};

struct ModuleTable {
    std::mutex lock;
    std::map<HMODULE, LoadedModule> modules;
    std::map<std::wstring, SystemModule> systemModules; // node addresses stay put: they are the handles
};

// Created on first use and never destroyed, so constructors that register exports and destructors
// that free modules find a live table at any point of start-up or exit.
ModuleTable& Table() {
    static auto* table = new ModuleTable;
    return *table;
}

HMODULE HandleOf(void* p) {
    return reinterpret_cast<HMODULE>(p);
}

// With the table lock held.
HMODULE SystemHandle(ModuleTable& t, const std::wstring& lowerName) {
    // operator[] creates the module at the first request and finds it again later, so one
    // lower-case name always yields one address and so one handle. A new entry starts with no
    // references.
    SystemModule& m = t.systemModules[lowerName];
    m.name = lowerName;
    HMODULE h = HandleOf(&m);
    LoadedModule& entry = t.modules[h];
    entry.system = &m;
    return h;
}

// Takes the table lock itself, so callers must not hold it. dlopen(nullptr) runs once; the entry
// is written on each call, which makes the main program known to the table before its handle is
// used.
HMODULE MainHandle() {
    static void* const main = dlopen(nullptr, RTLD_NOW);
    ModuleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    LoadedModule& entry = t.modules[HandleOf(main)];
    entry.dl = main;
    entry.main = true;
    return HandleOf(main);
}

// Turns the loader's message into a Win32 error. Call it straight after the failed dlopen: dlerror
// reports the latest failure and clears it. A path to a text file, for example, exists, gives
// "invalid ELF header" and so ERROR_BAD_EXE_FORMAT.
DWORD LoadError(const std::string& path) {
    const char* text = dlerror();
    const std::string message = text ? text : "";
    // Only a path with a slash can be checked on disk; a bare soname is searched for by the
    // loader, so a failed stat would prove nothing.
    if (path.find('/') != std::string::npos) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return ERROR_MOD_NOT_FOUND;
        if (message.find("invalid ELF header") != std::string::npos ||
            message.find("file too short") != std::string::npos ||
            message.find("wrong ELF class") != std::string::npos ||
            message.find("ELF file") != std::string::npos ||
            message.find("not an ELF") != std::string::npos) {
            return ERROR_BAD_EXE_FORMAT;
        }
    }
    if (message.find("undefined symbol") != std::string::npos) return ERROR_PROC_NOT_FOUND;
    return ERROR_MOD_NOT_FOUND;
}

// Loads the layer that registers a system module's exports (once; it stays):
// from the folder of this library, where the layers lie, else by its name.
void LoadProvider(const std::wstring& lowerName) {
    const char* library = SystemModuleProvider(lowerName);
    if (!library) return;
    Dl_info info;
    std::string path = library;
    // The address of a function in this library leads to the library's own file:
    // "/opt/app/libx.so" gives "/opt/app/" plus the provider's name.
    if (dladdr(reinterpret_cast<void*>(&LoadLibraryW), &info) && info.dli_fname) {
        const std::string self = info.dli_fname;
        const size_t slash = self.rfind('/');
        if (slash != std::string::npos) path = self.substr(0, slash + 1) + library;
    }
    // The bare name is tried only when it differs from the path that just failed. The dlopen
    // handle is dropped without dlclose, which keeps the layer loaded; a repeated call runs no
    // constructors again.
    if (!dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) && path != library)
        dlopen(library, RTLD_NOW | RTLD_LOCAL);
}

// Shared by the LoadLibrary calls; mode is RTLD_NOW or RTLD_LAZY. On failure it returns null with
// the last error set, and the table gains no entry.
HMODULE Load(const std::wstring& name, int mode) {
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ModuleTarget target = ResolveModuleName(name);
    if (target.kind == ModuleKind::Absent) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ModuleTable& t = Table();
    if (target.kind == ModuleKind::System) {
        // Outside the table lock: the layer's constructors register its exports.
        LoadProvider(target.path);
        std::lock_guard<std::mutex> guard(t.lock);
        // The handle is given even when no layer could be loaded; the module then simply lacks
        // exports and GetProcAddress reports ERROR_PROC_NOT_FOUND.
        HMODULE h = SystemHandle(t, target.path);
        ++t.modules[h].references;
        return h;
    }
    const std::string path = PathToNative(target.path);
    // Outside the table lock: the module's constructors may load modules too.
    void* dl = dlopen(path.c_str(), mode | RTLD_LOCAL);
    if (!dl) {
        SetLastError(LoadError(path));
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(t.lock);
    // For a file that is already loaded dlopen returns the same handle, so this finds the existing
    // entry and counts one more reference, matching the one the loader just added.
    LoadedModule& entry = t.modules[HandleOf(dl)];
    entry.dl = dl;
    if (!entry.main) ++entry.references;
    return HandleOf(dl);
}

// The link map of a loaded module, for telling its own symbols from others.
const void* LinkMapOf(void* dl) {
    // The result is only compared with the owner dladdr1 reports for a symbol; null means the
    // handle could not be queried.
    struct link_map* map = nullptr;
    if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
    return map;
}

// The file of a module handle; false for an unknown handle.
bool ModulePath(HMODULE module, std::wstring& path) {
    if (!module) {
        path = ProgramFilePath();
        return true;
    }
    void* dl = nullptr;
    bool system = false, main = false;
    {
        // The needed fields are copied out under the lock, since the entry may be erased by
        // FreeLibrary once it is released.
        ModuleTable& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.modules.find(module);
        if (it == t.modules.end()) return false;
        dl = it->second.dl;
        system = it->second.system != nullptr;
        main = it->second.main;
    }
    if (main) {
        path = ProgramFilePath();
        return true;
    }
    if (system) {
        // the library that serves the system modules
        Dl_info info;
        if (dladdr(reinterpret_cast<void*>(&LoadLibraryW), &info) && info.dli_fname) {
            path = PathFromNative(info.dli_fname);
            return true;
        }
        return false;
    }
    struct link_map* map = nullptr;
    if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return false;
    path = PathFromNative(map->l_name);
    // The loader keeps the name as it was given, so a relative one is made absolute against the
    // current folder. If that fails or needs 4096 characters or more, the relative path is
    // returned.
    if (!path.empty() && path[0] != L'/') {
        wchar_t full[4096];
        DWORD n = GetFullPathNameW(path.c_str(), 4096, full, nullptr);
        if (n > 0 && n < 4096) path.assign(full, n);
    }
    return true;
}

// Sizes count characters of type Char, terminator included. "abc" with size 4 is copied whole and
// returns 3; with size 3 the buffer gets "ab" and a terminator, and the result is 3 with
// ERROR_INSUFFICIENT_BUFFER, so the error tells a cut name from a complete one.
template <class Char> DWORD CopyName(const std::basic_string<Char>& text, Char* buffer, DWORD size) {
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (text.size() < size) {
        std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(Char));
        return static_cast<DWORD>(text.size());
    }
    std::memcpy(buffer, text.data(), (size - 1) * sizeof(Char)); // truncated, still terminated
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

} // namespace

// The name is brought to the form the table uses, ASCII lower case with ".dll" when it has no dot:
// "USER32" becomes "user32.dll". Registering creates the pseudo-module if nothing has asked for it
// yet.
bool RegisterSystemExport(const std::wstring& module, const char* name, FARPROC function) {
    std::wstring lower = module;
    for (wchar_t& c : lower) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
    }
    if (lower.find(L'.') == std::wstring::npos) lower += L".dll";
    if (!name || !IsSystemModuleName(lower)) return false;
    ModuleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    SystemModule* m = t.modules[SystemHandle(t, lower)].system;
    // A null function withdraws the export, so a later GetProcAddress fails instead of returning
    // null as a success.
    if (function) {
        m->exports[name] = function;
    } else {
        m->exports.erase(name);
    }
    return true;
}

} // namespace vek

// A null name becomes an empty one, which Load refuses with ERROR_INVALID_PARAMETER.
HMODULE LoadLibraryW(LPCWSTR fileName) {
    return vek::Load(fileName ? fileName : L"", RTLD_NOW);
}

HMODULE LoadLibraryA(LPCSTR fileName) {
    return vek::Load(vek::PathFromNative(fileName ? fileName : ""), RTLD_NOW);
}

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags) {
    if (reserved) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (flags &
        (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // RTLD_LAZY puts off binding functions until their first call, so unresolved functions do not
    // fail the load. Constructors still run, and the remaining flags have no effect.
    return vek::Load(fileName ? fileName : L"", (flags & DONT_RESOLVE_DLL_REFERENCES) ? RTLD_LAZY : RTLD_NOW);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    // Before the lock below, because MainHandle takes the same mutex.
    if (!module) module = vek::MainHandle();
    // Must come before any use of procName as text: an ordinal such as 5 is a small number in the
    // pointer, and reading it as a string would crash.
    if (reinterpret_cast<uintptr_t>(procName) < 0x10000) { // an ordinal, or null
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* dl = nullptr;
    {
        vek::ModuleTable& t = vek::Table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.modules.find(module);
        if (it == t.modules.end()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        if (it->second.system) {
            auto e = it->second.system->exports.find(procName);
            if (e == it->second.system->exports.end()) {
                SetLastError(ERROR_PROC_NOT_FOUND);
                return nullptr;
            }
            return e->second;
        }
        dl = it->second.dl;
    }
    dlerror();
    void* symbol = dlsym(dl, procName);
    if (symbol) {
        Dl_info info;
        void* owner = nullptr;
        // dlsym also searches the libraries a module depends on. Asking a plug-in for "strlen"
        // could find the C library's copy, whose link map differs from the plug-in's, so it counts
        // as not found.
        if (!dladdr1(symbol, &info, &owner, RTLD_DL_LINKMAP) || owner != vek::LinkMapOf(dl)) symbol = nullptr;
    }
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
    void* dl = nullptr;
    {
        vek::ModuleTable& t = vek::Table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.modules.find(module);
        if (it == t.modules.end()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        vek::LoadedModule& entry = it->second;
        if (entry.system || entry.main || entry.references == 0) {
            // The count of a system module is kept but never unloads it, and it stops at 0 however
            // often the module is freed.
            if (entry.system && entry.references) --entry.references;
            return TRUE; // system modules and modules the program did not load stay
        }
        // Copied first, because erasing the entry ends the reference to it. The handle leaves the
        // table with its last reference, while dlclose below gives back one loader reference on
        // each call.
        dl = entry.dl;
        if (--entry.references == 0) t.modules.erase(it);
    }
    dlclose(dl); // outside the lock: destructors may free modules too
    return TRUE;
}

namespace {

// The handle of a loaded module by name, or null (ERROR_MOD_NOT_FOUND).
HMODULE FindLoaded(const std::wstring& name) {
    vek::ModuleTarget target = vek::ResolveModuleName(name);
    vek::ModuleTable& t = vek::Table();
    if (target.kind == vek::ModuleKind::System) {
        std::lock_guard<std::mutex> guard(t.lock);
        return vek::SystemHandle(t, target.path); // always present on Windows
    }
    if (target.kind == vek::ModuleKind::File) {
        const std::string path = vek::PathToNative(target.path);
        // NOLOAD finds a module only if it is already in the process, so a lookup by name never
        // loads one.
        if (void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(dl); // NOLOAD counted one more reference
            std::lock_guard<std::mutex> guard(t.lock);
            // A module first seen here enters with 0 references: GetProcAddress accepts the
            // handle, but FreeLibrary will not unload what the program did not load. An existing
            // entry keeps its count.
            t.modules[vek::HandleOf(dl)].dl = dl;
            return vek::HandleOf(dl);
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

} // namespace

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (!moduleName) return vek::MainHandle();
    return FindLoaded(moduleName);
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
    // Pinning a module and leaving its count unchanged exclude each other, as on Windows.
    if (!module ||
        ((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) && (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))) {
        if (module) *module = nullptr;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    HMODULE found = nullptr;
    // Fetched before any lock is taken below, and used to keep the main program out of reference
    // counting.
    const HMODULE main = vek::MainHandle();
    // With this flag moduleName is not text but an address inside the wanted module.
    if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        Dl_info info;
        void* map = nullptr;
        if (!moduleName || !dladdr1(moduleName, &info, &map, RTLD_DL_LINKMAP) || !map) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        // In glibc a module's dlopen handle is its link map.
        found = vek::HandleOf(map);
        if (found != main) {
            vek::ModuleTable& t = vek::Table();
            std::lock_guard<std::mutex> guard(t.lock);
            t.modules[found].dl = map;
        }
    } else {
        found = moduleName ? FindLoaded(moduleName) : main;
        if (!found) return FALSE;
    }
    // Unless told otherwise the caller receives a reference of its own, to be given back with
    // FreeLibrary.
    if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && found != main) {
        vek::ModuleTable& t = vek::Table();
        std::lock_guard<std::mutex> guard(t.lock);
        vek::LoadedModule& entry = t.modules[found];
        if (entry.system) {
            if (!(flags & GET_MODULE_HANDLE_EX_FLAG_PIN)) ++entry.references;
        } else {
            // Another loader reference, given back by FreeLibrary; a pinned
            // module is never unloaded. NOLOAD runs no constructors, so the
            // lock may be held.
            struct link_map* map = nullptr;
            // An empty link map name offers nothing to reopen, so no reference is added.
            if (dlinfo(entry.dl, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) {
                if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) {
                    // NODELETE marks the module as permanent, so the extra reference can be
                    // returned at once.
                    if (void* again = dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
                        dlclose(again);
                } else if (dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD)) {
                    // The reference from dlopen is deliberately kept open; the count records it so
                    // that FreeLibrary closes it later.
                    ++entry.references;
                }
            }
        }
    }
    *module = found;
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    std::wstring path;
    if (!vek::ModulePath(module, path)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return vek::CopyName(path, fileName, size);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    std::wstring path;
    if (!vek::ModulePath(module, path)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    // The path is converted to native bytes first, so size and result count bytes here, not wide
    // characters.
    return vek::CopyName(vek::PathToNative(path), fileName, size);
}
