/*
 * Loads modules in list order on a background thread, joined before their handles are released,
 * and extracts a lone absolute path from a command line.
 */
#include "mainwnd/ModulePreload.h"

#include <utility>

namespace mainwnd {

ModulePreload::ModulePreload(std::vector<std::wstring> paths)
    : m_paths(std::move(paths)), m_modules(m_paths.size(), nullptr) {
    // Both vectors already have their final size here, so the thread fills slots without
    // reallocating.
    m_thread = std::thread([this] {
        for (size_t i = 0; i < m_paths.size(); ++i)
            m_modules[i] = LoadLibraryW(m_paths[i].c_str());
    });
}

ModulePreload::~ModulePreload() {
    Wait();
    for (HMODULE module : m_modules)
        if (module) FreeLibrary(module);
}

void ModulePreload::Wait() {
    // After one join this is false, so the destructor can repeat an earlier call.
    if (m_thread.joinable()) m_thread.join();
}

std::wstring SingleLocalFileOf(const std::wstring& commandLine) {
    std::wstring path = commandLine;
    if (!path.empty() && path.front() == L'"') {
        if (path.size() < 2 || path.back() != L'"') return {};
        path = path.substr(1, path.size() - 2);
    }
    // An inner quote means several names: "/a" "/b" is stripped to /a" "/b and gives empty.
    if (path.empty() || path.front() != L'/' || path.find(L'"') != std::wstring::npos) return {};
    return path;
}

} // namespace mainwnd
