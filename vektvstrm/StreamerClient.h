#pragma once
// The streaming client: where the launcher's version record says it is
// installed, whether its window is open, and its start.

#include <string>

namespace vektvstrm {

// Result codes of the client start.
inline constexpr int kClientNoPathEntry = 10300;
inline constexpr int kClientNoFolder = 10301;
inline constexpr int kClientNoExeName = 10302;
inline constexpr int kClientFileMissing = 10303;
inline constexpr int kClientStartFailed = 10304;
inline constexpr int kClientNoWindow = 10305;

// Limit of the wait for the client's window after its start.
inline constexpr unsigned kClientWindowWaitMs = 10000;

// The client data folder ($XDG_CONFIG_HOME/QUINDLE/VekTVStreamer/), made when
// missing; ends with '/'.
std::wstring GetClientDataFolder();
// The launcher's version record "YrVersion.ini" in that folder.
std::wstring GetVersionRecordPath();

// A window of that class exists among the user's windows.
bool IsWindowClassPresent(const std::wstring& windowClass);

// True when the client is running, or (with checkOnly) installed, or was
// started and showed its window. The parameter goes to the client as one
// argument, whatever it holds.
bool StartStreamerClient(const std::wstring& id, const std::wstring& windowClass, const std::wstring& param,
                         bool checkOnly, int* code);

} // namespace vektvstrm
