// The launcher's commands.

#include "vektvstrm/StreamerLauncher.h"

#include "vektvstrm/StreamerClient.h"
#include "vektvstrm/StreamerRuntime.h"

#include "common/IniFunctions.h"
#include "common/ShellHelpers.h"
#include "common/YXmp.h"
#include "platform/core/Files.h"
#include "platform/core/Handles.h"
#include "platform/core/Process.h"
#include "platform/core/Sync.h"
#include "platform/text/Format.h"
#include "platform/user/WinUser.h"

#include <algorithm>

namespace vektvstrm {

namespace streamer_launcher {

// Runs a launcher program for a check or an install and turns the way it ended into a result and a
// code. Both commands first copy the launcher and its settings into the client data folder, then
// start that copy with one XML element as its argument, wait for it and read its exit code. The
// check waits for a limited time and can answer without starting the launcher, while the install
// waits until the process ends. Whoever calls StartLauncher owns the process handle and closes it.
void CopyLauncherFiles() {
    const std::wstring from = GetModuleFolder();
    const std::wstring to = GetClientDataFolder();
    // A failed copy is no failure: an older copy may still serve.
    CopyFileW((from + kLauncherFileName).c_str(), (to + kLauncherFileName).c_str(), FALSE);
    // The settings file gets another name in the copy, and the command element points the launcher
    // to that name.
    CopyFileW((from + kLauncherSettingsSource).c_str(), (to + kLauncherSettingsName).c_str(), FALSE);
}

HANDLE StartLauncher(const std::wstring& element) {
    return vek::SpawnProcess(GetClientDataFolder() + kLauncherFileName, {element});
}

// A record without the entry reads as 0, which is far outside the recent span on a present-day
// clock.
long long LastUpdateTime() {
    return Yul::AppIniReadInt(L"GENERAL", L"LASTUPDATETIME", 0, GetVersionRecordPath());
}

// Both ends of the span count as near: with now = 100000, a last of 78400 is near, since 78400 +
// 21600 is not below now, and 78399 is not. A time in the future is held to the same distance, so
// a record dated far ahead does not pass as recent.
bool IsNear(long long last, long long now) {
    return !(last + kRecentUpdateSeconds < now || last - kRecentUpdateSeconds > now);
}

// Waits for the process at most `limitMs` on the seams' clock.
bool WaitForLauncher(HANDLE process, unsigned limitMs) {
    StreamerSeams& seams = Seams();
    const ULONGLONG started = seams.tickMs();
    for (;;) {
        const ULONGLONG elapsed = seams.tickMs() - started;
        // When the time is up the process is asked once more without waiting, so an end during the
        // last slice still counts.
        if (elapsed >= limitMs) return seams.waitProcess(process, 0);
        // A slice lasts at most 100 ms and the last one is cut to what remains: at 19950 of 20000
        // ms it is 50 ms.
        const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(limitMs - elapsed, 100));
        if (seams.waitProcess(process, slice)) return true;
    }
}

} // namespace streamer_launcher

// The id fills both AgentName and ProgramID. The force install element has no ForceCheck
// attribute, so forceCheck has no effect there.
std::wstring FormatLauncherElement(LauncherCommand command, const std::wstring& id, int forceCheck,
                                   const std::wstring& settingsPath, const std::wstring& versionRecordPath) {
    const std::wstring idText = Yul::XmlEscape(id, 1);
    const std::wstring settings = Yul::XmlEscape(settingsPath, 1);
    const std::wstring record = Yul::XmlEscape(versionRecordPath, 1);
    switch (command) {
    case LauncherCommand::Check:
        return vek::text::FormatPrintf(L" <YRLAUNCHER_PARAM Command='checkversion'  AgentName='%s' ProgramID='%s' "
                                       L"ForceCheck='%d' CheckMinorVersion='1' IniFileName='%s' "
                                       L"LocalVersionFilePath='%s' />",
                                       {idText, idText, forceCheck, settings, record});
    case LauncherCommand::Install:
        return vek::text::FormatPrintf(L"<YRLAUNCHER_PARAM Command='install'  AgentName='%s' ProgramID='%s' "
                                       L"ForceCheck='%d' SilentMessage='1' AutoInstall='0' CheckMinorVersion='1' "
                                       L"IniFileName='%s' LocalVersionFilePath='%s' />",
                                       {idText, idText, forceCheck, settings, record});
    case LauncherCommand::ForceInstall:
        break;
    }
    return vek::text::FormatPrintf(L"<YRLAUNCHER_PARAM Command='forceinstall'  AgentName='%s' ProgramID='%s' "
                                   L"SilentMessage='1' AutoInstall='0' CheckMinorVersion='1' IniFileName='%s' "
                                   L"LocalVersionFilePath='%s' />",
                                   {idText, idText, settings, record});
}

bool IsLastUpdateRecent() {
    if (GetFileAttributesW(GetVersionRecordPath().c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    return streamer_launcher::IsNear(streamer_launcher::LastUpdateTime(), Seams().unixNow());
}

// The result tells whether the check reached an answer, not whether an update is due; that is in
// updateKind. Either pointer may be null.
bool RunLauncherCheck(const std::wstring& id, const std::wstring& windowClass, int* updateKind, int* code) {
    streamer_launcher::CopyLauncherFiles();
    const auto report = [updateKind, code](int kind, int value, bool result) {
        if (updateKind) *updateKind = kind;
        if (code) *code = value;
        return result;
    };
    if (!Yul::IsInternetConnected()) return report(kUpdateNone, kCheckOffline, false);
    const std::wstring record = GetVersionRecordPath();
    int forceCheck = 0;
    const DWORD attributes = GetFileAttributesW(record.c_str());
    // Without a record file the installed test below is skipped, since it reads that record, and
    // the launcher is told to check in any case.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        forceCheck = 1;
    } else {
        int clientCode = 0;
        // With checkOnly set nothing is started here. A client that cannot be located is answered
        // as an install, with the code of the step that failed, and the launcher is not run.
        if (!StartStreamerClient(id, windowClass, L"", true, &clientCode))
            return report(kUpdateInstall, clientCode, true);
        forceCheck = streamer_launcher::IsNear(streamer_launcher::LastUpdateTime(), Seams().unixNow()) ? 0 : 1;
    }
    const std::wstring element = FormatLauncherElement(LauncherCommand::Check, id, forceCheck,
                                                       GetClientDataFolder() + kLauncherSettingsName, record);
    HANDLE process = streamer_launcher::StartLauncher(element);
    if (!process) return report(kUpdateNone, kCheckStartFailed, false);
    int value = 0;
    bool result = false;
    if (!streamer_launcher::WaitForLauncher(process, kLauncherCheckWaitMs)) {
        value = kCheckTimedOut; // the launcher is left running
    } else {
        DWORD exitCode = 0;
        if (!GetExitCodeProcess(process, &exitCode)) {
            value = kCheckNoExitCode;
        } else {
            value = static_cast<int>(exitCode);
            result = true;
        }
    }
    CloseHandle(process);
    int kind = kUpdateNone;
    // The value holds either the launcher's exit code or one of the kCheck codes. Exit code 41
    // gives a major update with a true result, an unreadable exit code gives an install with a
    // false one, and a timeout leaves the kind at none.
    if (value == kLauncherNeedsInstall || value == kCheckNoExitCode)
        kind = kUpdateInstall;
    else if (value == kLauncherMajorUpdate)
        kind = kUpdateMajor;
    else if (value == kLauncherMinorUpdate)
        kind = kUpdateMinor;
    return report(kind, value, result);
}

// Any nonzero exit code of the launcher comes back as kInstallFailed, so the number itself is not
// passed on. On success the code stays 0.
bool RunLauncherInstall(const std::wstring& id, int force, int forceCheck, int* code) {
    if (code) *code = 0;
    streamer_launcher::CopyLauncherFiles();
    const std::wstring element =
        FormatLauncherElement(force ? LauncherCommand::ForceInstall : LauncherCommand::Install, id, forceCheck,
                              GetClientDataFolder() + kLauncherSettingsName, GetVersionRecordPath());
    HANDLE process = streamer_launcher::StartLauncher(element);
    if (!process) {
        if (code) *code = kInstallStartFailed;
        return false;
    }
    // No limit: the install may ask the user. Windows keep repainting meanwhile.
    while (!Seams().waitProcess(process, 100)) {
        // Only paint messages are taken off the queue; posted input stays there while the install
        // runs.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&msg);
    }
    DWORD exitCode = 0;
    const BOOL read = GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    if (!read) {
        if (code) *code = kInstallNoExitCode;
        return false;
    }
    if (exitCode == 0) return true;
    if (code) *code = kInstallFailed;
    return false;
}

} // namespace vektvstrm
