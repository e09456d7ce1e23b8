#pragma once
// Checks on a worker thread that the filter and subtitle modules beside the
// program carry exactly the file versions this build expects, and reports the
// outcome to a callback.
//
// A module's file version is the note "vek" of type 1 in its ELF file (four
// 16-bit numbers, see VEK_MODULE_FILE_VERSION), the counterpart of the
// version resource of a Windows module. A missing file or one without the note
// reads as "null".

#include "common/ThreadModule.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace modverifier {

struct VersionNote {
    uint32_t nameSize;
    uint32_t descSize;
    uint32_t type;
    char name[4];
    uint16_t version[4];
};

// Gives the module that expands it the file version a.b.c.d.
#define VEK_MODULE_FILE_VERSION(a, b, c, d)                                                                  \
    extern "C" __attribute__((used, section(".note.vek.version"), aligned(4)))                               \
    const ::modverifier::VersionNote vek_module_file_version = {4, 8, 1, {'v', 'e', 'k', 0}, {a, b, c, d}}

struct ModuleEntry {
    std::wstring file;
    std::wstring expected;
    std::wstring found;
    bool matches = false;
};

class ModuleVerifierCallback {
public:
    virtual ~ModuleVerifierCallback() = default;
    // Called on the worker thread; may destroy the verifier.
    virtual void OnVerified(bool allMatch, const std::vector<ModuleEntry>* entries) = 0;
};

class ModuleVerifier : public Yul::IProcessAble {
public:
    explicit ModuleVerifier(ModuleVerifierCallback* callback = nullptr);
    ~ModuleVerifier() override;
    ModuleVerifier(const ModuleVerifier&) = delete;
    ModuleVerifier& operator=(const ModuleVerifier&) = delete;

    void SetCallback(ModuleVerifierCallback* callback) { m_callback = callback; }
    // A bare module name ("YVF.ax") is looked for in the program folder.
    void AddModule(const std::wstring& file, const std::wstring& expected);
    void Start();
    void Process() override;
    const std::vector<ModuleEntry>& Entries() const { return m_entries; }

    // "a.b.c.d", or "null" when the file has no version.
    static std::wstring ReadFileVersion(const std::wstring& file);
    // The list the main window registers.
    void AddMainWindowModules();

private:
    std::vector<ModuleEntry> m_entries;
    ModuleVerifierCallback* m_callback;
    // Held while the worker is being started: a callback that destroys the
    // verifier must not run before Start has finished with it.
    std::mutex m_starting;
    Yul::ThreadModule m_thread;
};

} // namespace modverifier
