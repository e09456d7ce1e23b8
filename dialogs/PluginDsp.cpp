/*
 * Loads one DSP plug-in library and keeps at most one of its modules running. The constructor
 * turns the given path into a file directly inside the plug-in folder, loads it and asks its
 * exported function for the header; SelectModule then takes modules from that header, quitting the
 * old before initialising the new. The header and modules belong to the library, so they are
 * usable only until Free.
 */
#include "dialogs/PluginDsp.h"

#include "host/BaseWndControl.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/core/Module.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace plugin_dsp {

// The real path, or empty when it does not exist.
std::string RealPath(const std::string& path) {
    // PATH_MAX is the buffer size realpath requires from a caller that supplies its own buffer.
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

} // namespace plugin_dsp

LibraryLoader::~LibraryLoader() { Free(); }

bool LibraryLoader::Load(const std::wstring& path) {
    Free();
    m_module = path.empty() ? nullptr : LoadLibraryW(path.c_str());
    m_loaded = m_module != nullptr;
    return m_loaded;
}

void LibraryLoader::Free() {
    if (m_module) FreeLibrary(m_module);
    m_module = nullptr;
    m_loaded = false;
}

std::wstring CPlugin_dsp::PluginFolder() { return vek::ProgramFolder() + L"Plugins/"; }

std::wstring CPlugin_dsp::ResolvePluginPath(const std::wstring& path) {
    const std::string folder = plugin_dsp::RealPath(vek::PathToNative(PluginFolder()));
    if (folder.empty() || path.empty()) return std::wstring();
    const size_t slash = path.find_last_of(L'/');
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == L"." || name == L"..") return std::wstring();
    // The file of that name in the folder, whatever folder the caller named.
    const std::string file = plugin_dsp::RealPath(folder + "/" + vek::PathToNative(name));
    // The slash in the comparison matters: with the folder /p/Plugins, /p/PluginsOld/a.so fails on
    // it, and /p/Plugins/sub/a.so fails on the second slash.
    if (file.empty() || file.compare(0, folder.size() + 1, folder + "/") != 0 ||
        file.find('/', folder.size() + 1) != std::string::npos)
        return std::wstring();
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::wstring();
    return vek::PathFromNative(file);
}

CPlugin_dsp::CPlugin_dsp(const std::wstring& path) {
    const std::wstring file = ResolvePluginPath(path);
    if (!Load(file)) return;
    using GetHeader = winampDSPHeader* (*)();
    auto getHeader = reinterpret_cast<GetHeader>(GetProcAddress(m_module, "winampDSPGetHeader2"));
    if (!getHeader) {
        // The handle stays set, so the base destructor still frees the library.
        m_loaded = false;
        return;
    }
    m_header = getHeader();
    if (m_header) m_path = path;
}

CPlugin_dsp::~CPlugin_dsp() {
    // Quit is code inside the library, so it must run here, before the base destructor unloads it.
    if (m_active) {
        if (m_active->Quit) m_active->Quit(m_active);
        m_active->hwndParent = nullptr;
        m_active->hDllInstance = nullptr;
        m_active = nullptr;
    }
}

winampDSPModule* CPlugin_dsp::SelectModule(int index) {
    if (!m_header || !m_header->getModule) return nullptr;
    // Choosing the running module again neither quits nor initialises it.
    if (m_active && m_header->getModule(index) == m_active) return m_active;
    if (m_active) {
        if (m_active->Quit) m_active->Quit(m_active);
        m_active = nullptr;
    }
    winampDSPModule* module = m_header->getModule(index);
    if (module) {
        module->hwndParent = g_pBaseWnd ? static_cast<void*>(g_pBaseWnd->GetSafeHwnd()) : nullptr;
        module->hDllInstance = m_module;
        if (module->Init) module->Init(module);
        m_active = module;
    }
    return m_active;
}
