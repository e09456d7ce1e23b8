#pragma once
// Modules loaded ahead of their first use on a thread of their own: a start
// with a file to open loads the filter modules while the skin is read and the
// windows are made, instead of after. The module table and the loader are
// thread-safe; the owner waits for the thread before it uses what it loads.

#include "platform/core/Module.h"

#include <string>
#include <thread>
#include <vector>

namespace mainwnd {

class ModulePreload {
public:
    explicit ModulePreload(std::vector<std::wstring> paths);
    // Waits for the thread and drops its references: a module the program
    // loaded meanwhile stays loaded by its own.
    ~ModulePreload();
    ModulePreload(const ModulePreload&) = delete;
    ModulePreload& operator=(const ModulePreload&) = delete;
    // Returns once every module has been loaded (or failed to). Owner thread only.
    void Wait();

private:
    std::vector<std::wstring> m_paths;
    std::vector<HMODULE> m_modules; // written by the thread, read after the join
    std::thread m_thread;
};

// The local file a start-up command line names alone, by an absolute path
// (bare or in quotes); empty for anything else (URLs, several names, options).
std::wstring SingleLocalFileOf(const std::wstring& commandLine);

} // namespace mainwnd
