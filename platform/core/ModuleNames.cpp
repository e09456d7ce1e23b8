// The one table from Windows module names to what loads here.

#include "platform/core/Folders.h"
#include "platform/core/Module.h"

#include <algorithm>
#include <cstring>

namespace vek {
namespace {

// Windows system DLLs the program may load by name; the layers register the
// functions they provide (RegisterSystemExport), the rest are missing exports.
const wchar_t* const kSystemModules[] = {
    L"kernel32.dll", L"user32.dll",  L"gdi32.dll",    L"advapi32.dll", L"shell32.dll",
    L"shlwapi.dll",  L"ole32.dll",   L"oleaut32.dll", L"comctl32.dll", L"comdlg32.dll",
    L"dwmapi.dll",   L"uxtheme.dll", L"wininet.dll",  L"sensapi.dll",  L"ws2_32.dll",
    L"winmm.dll",    L"version.dll", L"imm32.dll",    L"psapi.dll",    L"powrprof.dll",
    L"urlmon.dll",   L"gdiplus.dll", L"d3d9.dll",     L"dxva2.dll",    L"ntdll.dll",
};

// The layer library that registers the exports of a system DLL: loading the DLL
// by name loads it, as Windows loads the DLL itself. A module that loads
// "d3d9.dll" then finds its functions even in a process whose other code never
// linked the layer (the linker drops a library nothing refers to by symbol).
struct Provider {
    const wchar_t* windows;
    const char* library;
};
// (The user and network layers that serve "user32.dll" and "wininet.dll" are
// linked by the code that looks their functions up.)
const Provider kProviders[] = {
    {L"d3d9.dll", "libvek_d3d9.so"},
    {L"dxva2.dll", "libvek_d3d9.so"},
};

// Outside libraries under their Debian sonames.
struct Soname {
    const wchar_t* windows;
    const wchar_t* linux;
};
const Soname kSonames[] = {
    {L"mediainfo.dll", L"libmediainfo.so.0"},
    {L"nvcuda.dll", L"libcuda.so.1"},
    {L"nvcuvid.dll", L"libnvcuvid.so.1"},
};

// Facilities that do not exist on this system: loading them fails so that the
// caller's fallback runs.
const wchar_t* const kAbsentModules[] = {
    L"mf.dll",    L"mfplat.dll",         L"mfreadwrite.dll",          L"evr.dll",
    L"ddraw.dll", L"sandollfontapi.dll", L"mfxplugin32_hevcd_sw.dll", L"swflash.ocx",
};

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
    }
    return text;
}

bool IsLinuxLibraryName(const std::wstring& name) {
    size_t so = name.find(L".so");
    return so != std::wstring::npos && (so + 3 == name.size() || name[so + 3] == L'.');
}

template <class T, size_t N> bool Contains(const T (&table)[N], const std::wstring& name) {
    return std::any_of(std::begin(table), std::end(table),
                       [&](const wchar_t* entry) { return name == entry; });
}

} // namespace

bool IsSystemModuleName(const std::wstring& lowerName) {
    return Contains(kSystemModules, lowerName);
}

const char* SystemModuleProvider(const std::wstring& lowerName) {
    for (const Provider& p : kProviders)
        if (lowerName == p.windows) return p.library;
    return nullptr;
}

ModuleTarget ResolveModuleName(const std::wstring& windowsName) {
    ModuleTarget target;
    size_t slash = windowsName.rfind(L'/');
    const std::wstring folder =
        slash == std::wstring::npos ? std::wstring() : windowsName.substr(0, slash + 1);
    std::wstring file = slash == std::wstring::npos ? windowsName : windowsName.substr(slash + 1);
    if (file.empty()) return target;
    if (IsLinuxLibraryName(file)) {
        // already a Linux name: a folder keeps it, a bare name is a soname
        target.kind = ModuleKind::File;
        target.path = windowsName;
        return target;
    }
    std::wstring lower = Lower(file);
    // As LoadLibrary: no extension means ".dll"; a trailing dot means none.
    size_t dot = lower.rfind(L'.');
    if (dot == std::wstring::npos) {
        lower += L".dll";
        dot = lower.rfind(L'.');
    } else if (dot + 1 == lower.size()) {
        lower.pop_back();
        dot = std::wstring::npos;
    }
    if (Contains(kAbsentModules, lower) ||
        (lower.compare(0, 5, L"flash") == 0 && dot != std::wstring::npos && lower.substr(dot) == L".ocx")) {
        return target;
    }
    if (IsSystemModuleName(lower)) {
        target.kind = ModuleKind::System;
        target.path = lower;
        return target;
    }
    for (const Soname& s : kSonames) {
        if (lower == s.windows) {
            target.kind = ModuleKind::File;
            target.path = s.linux;
            return target;
        }
    }
    std::wstring mapped;
    const std::wstring extension = dot == std::wstring::npos ? std::wstring() : lower.substr(dot);
    const std::wstring stem = dot == std::wstring::npos ? lower : lower.substr(0, dot);
    if (extension == L".dll" || extension == L".ax" || extension == L".ocx") {
        mapped = stem + L".so";
    } else if (extension == L".exe") {
        mapped = stem;
    } else {
        mapped = lower;
    }
    target.kind = ModuleKind::File;
    target.path = (folder.empty() ? ProgramFolder() : folder) + mapped;
    return target;
}

std::wstring MapModuleName(const std::wstring& windowsName) {
    ModuleTarget target = ResolveModuleName(windowsName);
    return target.kind == ModuleKind::Absent ? std::wstring() : target.path;
}

} // namespace vek
