#pragma once
// The update check. The player never downloads updates itself: it starts the
// maker's launcher ("yrlauncher" in the program folder) with one XML element
// that says what to do, and reads the answer from the launcher's exit code or,
// when asked for, from WM_YRLAUNCHER_RESULT posted to the main window. The
// launcher keeps a version record ("YrVersion.ini" in the data folder) whose
// modification time tells when the last check was made.
//
// The launcher is started with an argument vector (its path, the element),
// never through a command string, and every attribute value of the element is
// XML-escaped: a media path with an apostrophe cannot add attributes.
//
// No launcher ships with this player: creating its process fails with
// ERROR_FILE_NOT_FOUND and the failure paths below run.

#include "platform/core/WinTypes.h"

#include <functional>
#include <string>

// The launcher's result codes (low 16 bits of the exit code or of the message parameter).
inline constexpr int kUpdateLatest = 0;
inline constexpr int kUpdateCheckFailed = 5;
inline constexpr int kUpdateMinor = 42;

// True when no check was made within six hours either way of now (the version
// record's modification time), or when there is no record.
bool IsUpdateCheckDue();
// Starts a version check; 0 when the launcher could not be started (said
// unless automatic). With noWait the launcher is not waited for: 1 when it
// runs. Otherwise the check returns 0 at once: the launcher is waited for on a
// thread of its own (at most 10 s) and its answer is handled on the calling
// thread, from its message loop, when it comes (HandleUpdateResult's messages
// and notice), then `answered` gets HandleUpdateResult's result (1: an
// installer runs, the caller closes the player). A parent window gone by then
// drops the answer; a request while a launcher is waited for does nothing.
int CheckForUpdate(HWND parent, int automatic, int noWait, int answerToWindow, int force, int compareMinor,
                   int compareBuild, std::function<void(int result)> answered = nullptr);
// Turns a launcher answer into messages and the update notice; 1 when an
// installer was started (the caller then closes the player).
int HandleUpdateResult(HWND parent, DWORD result, int automatic);
// Starts the launcher copied into the data folder to install the update;
// non-zero when its process was created.
int RunUpdateInstaller(HWND parent, int compareMinor, const std::wstring& command, int compareBuild);
// Starts the launcher to install the bridge program; non-zero when its process was created.
int InstallBridgeProgram(HWND parent, const std::wstring& iniPath);
// Focuses the open preferences, or opens them at the update settings.
void ShowUpdatePreferences();

namespace vek::app {

// The launcher in the folder the update check uses, and its copy in the data folder.
std::wstring LauncherPath();
std::wstring InstalledLauncherPath();
// The version record's path.
std::wstring VersionRecordPath();
// Whether a check is due at `now` for a record modified at `modified` (both
// seconds); a record that cannot be examined counts as 0.
bool IsUpdateCheckDueAt(long long modified, long long now);

// The elements handed to the launcher. `answerWindow` 0: no RetWindowHandle.
std::wstring MakeVersionCheckElement(const std::wstring& agent, int force, int compareMinor, int compareBuild,
                                     DWORD answerWindow, const std::wstring& versionRecord);
// `moviePath` empty: no CurrentMoviePath.
std::wstring MakeUpdateInstallElement(const std::wstring& command, const std::wstring& agent, int compareMinor,
                                      int compareBuild, const std::wstring& versionRecord,
                                      const std::wstring& moviePath);
std::wstring MakeBridgeInstallElement(const std::wstring& agent, const std::wstring& iniPath);

} // namespace vek::app
