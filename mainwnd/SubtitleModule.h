#pragma once
// The subtitle module as the main program holds it: loaded by the first user
// that needs it, its handle kept for the run. Objects it made are destroyed
// only through its DestroyInstance export.

#include "platform/core/WinTypes.h"

#include <string>

struct ISubtitle;

namespace mainwnd {

// The name the module is loaded by.
inline constexpr const wchar_t* kSubtitleModuleName = L"Subtitle.dll";
// The module's handle, loading "Subtitle.dll" when no handle is stored yet;
// null when it cannot be loaded.
HMODULE SubtitleModule();
// Destroys an object made by the module; with the module or its export
// missing the object is dropped without a call.
void DestroySubtitleInstance(ISubtitle* subtitle);
// Whether the module reads the file as a subtitle with at least one cue
// (code pages as for CreateFromFile). Any thread.
bool ReadsAsSubtitle(const std::wstring& path, const int codePages[2]);

} // namespace mainwnd
