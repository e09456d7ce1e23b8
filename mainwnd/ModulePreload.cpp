#include "mainwnd/ModulePreload.h"

#include <utility>

namespace mainwnd {

ModulePreload::ModulePreload(std::vector<std::wstring> paths)
    : m_paths(std::move(paths)), m_modules(m_paths.size(), nullptr) {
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
    if (m_thread.joinable()) m_thread.join();
}

} // namespace mainwnd
