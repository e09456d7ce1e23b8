#pragma once
// The maker's launcher, which installs and updates the streaming client: its
// files copied beside the version record, its command element, its exit codes.

#include <string>

namespace vektvstrm {

inline constexpr int kCheckOffline = 5;
inline constexpr int kInstallFailed = 6;
inline constexpr int kInstallStartFailed = 10100;
inline constexpr int kInstallNoExitCode = 10101;
inline constexpr int kCheckTimedOut = 10400;
inline constexpr int kCheckNoExitCode = 10401;
inline constexpr int kCheckStartFailed = 10402;

// Launcher exit codes of the check.
inline constexpr int kLauncherNeedsInstall = 40;
inline constexpr int kLauncherMajorUpdate = 41;
inline constexpr int kLauncherMinorUpdate = 42;

inline constexpr unsigned kLauncherCheckWaitMs = 20000;
// How far the last update may lie from now (either way) to count as recent.
inline constexpr long long kRecentUpdateSeconds = 21600;

// The launcher's file name beside the module and in the client data folder.
inline constexpr wchar_t kLauncherFileName[] = L"yrlauncher";
inline constexpr wchar_t kLauncherSettingsSource[] = L"VekTVStreamer_YrLauncher.ini";
inline constexpr wchar_t kLauncherSettingsName[] = L"YrLauncher.ini";

enum class LauncherCommand { Check, Install, ForceInstall };

// The command element, one argument of the launcher. Every inserted text is
// XML-escaped, so no value can add attributes.
std::wstring FormatLauncherElement(LauncherCommand command, const std::wstring& id, int forceCheck,
                                   const std::wstring& settingsPath, const std::wstring& versionRecordPath);

// LASTUPDATETIME of the version record lies within the recent span of now.
bool IsLastUpdateRecent();

bool RunLauncherCheck(const std::wstring& id, const std::wstring& windowClass, int* updateKind, int* code);
bool RunLauncherInstall(const std::wstring& id, int force, int forceCheck, int* code);

} // namespace vektvstrm
