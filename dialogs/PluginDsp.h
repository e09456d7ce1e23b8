#pragma once
// One audio DSP plug-in ("dsp_*.so" exporting winampDSPGetHeader2 with C
// linkage, its records in native layout) and its active module, which the
// playback graph hands to the audio filter.
//
// Plug-ins are program code: they load only from the program's plug-in
// folder ("Plugins/" beside the program), by their full resolved path. A
// path elsewhere is taken as a name in that folder; a file reached through a
// link or ".." leading out of the folder is refused, and the library search
// path and the per-user data folder are never searched.

#include "platform/core/WinTypes.h"
#include "siblings/yaf/DspModule.h"

#include <string>

struct winampDSPHeader {
    int version;
    char* description;
    winampDSPModule* (*getModule)(int index);
};

// A library held by one object: loaded flag and module handle.
class LibraryLoader {
public:
    LibraryLoader() = default;
    virtual ~LibraryLoader();
    LibraryLoader(const LibraryLoader&) = delete;
    LibraryLoader& operator=(const LibraryLoader&) = delete;

    bool Load(const std::wstring& path);
    void Free();
    bool IsLoaded() const { return m_loaded; }
    HMODULE Module() const { return m_module; }

protected:
    bool m_loaded = false;
    HMODULE m_module = nullptr;
};

class CPlugin_dsp : public LibraryLoader {
public:
    explicit CPlugin_dsp(const std::wstring& path);
    ~CPlugin_dsp() override;

    // Makes the index's module the active one (quitting the one before);
    // the active module, or null.
    winampDSPModule* SelectModule(int index);

    winampDSPHeader* GetHeader() const { return m_header; }
    winampDSPModule* GetActiveModule() const { return m_active; }
    const std::wstring& GetPath() const { return m_path; }

    // The plug-in folder's file for a path: the path itself when it lies in
    // the folder, else the file of its name there; empty when that file does
    // not resolve to a file inside the folder.
    static std::wstring ResolvePluginPath(const std::wstring& path);
    static std::wstring PluginFolder();

private:
    std::wstring m_path;
    winampDSPHeader* m_header = nullptr;
    winampDSPModule* m_active = nullptr;
};
