/*
 * Runs the external launcher to check for a new version or to install one, and turns its exit code
 * into messages and further steps. A check is started on the window's thread, waited for on a
 * background thread and answered through a callback, which passes the code to HandleUpdateResult.
 * Depending on the code and the user's reply, that starts the installer run or opens the
 * preferences. Launcher requests travel as one XML element passed as an argument. WaitedCheck
 * holds the check in progress, and while it is set no second waiting check begins.
 */
#include "app/UpdateCheck.h"

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/BackgroundWork.h"
#include "common/IniFunctions.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/YXmp.h"
#include "platform/core/Cancel.h"
#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "platform/core/Sync.h"
#include "platform/core/Time.h"
#include "platform/text/Format.h"
#include "platform/ui/WinDialogs.h"
#include "platform/user/WinUser.h"

#include <ctime>
#include <sys/stat.h>

namespace updatecheck {

constexpr const wchar_t* kLauncherName = L"yrlauncher"; // "YrLauncher.exe" of the program folder
constexpr const wchar_t* kLauncherIniName = L"YrLauncher.ini";
constexpr const wchar_t* kVersionRecordName = L"YrVersion.ini";
constexpr const wchar_t* kProgramId = L"VEKPLAYER2";
constexpr DWORD kLauncherWaitMs = 10000;
// How often the wait for the launcher looks whether it was cancelled.
constexpr DWORD kLauncherWaitSliceMs = 50;

// Attribute values that come from outside the element builders pass through here, because a raw
// quote or angle bracket in a path would break the element.
std::wstring Attr(const std::wstring& value) {
    return Yul::XmlEscape(value, 1);
}

// Any non-zero value counts as set, so 5 also gives "1".
std::wstring Flag(int value) {
    return value ? L"1" : L"0";
}

// File names are appended to this text directly, so it has to end in a separator.
std::wstring DataFolder() {
    return Yul::GetMakerAppDataFolder(L"VekPlayer");
}

int ShowStringTableBox(HWND parent, const std::wstring& text, UINT type = 0) {
    return MessageDlg(parent, text, GetProductDisplayName(), type, 0);
}

std::wstring TableText(const wchar_t* key) {
    return vek::app::StringTableText(key);
}

// Starts the launcher with the element as its one argument; null with the last error set.
HANDLE StartLauncher(const std::wstring& launcher, const std::wstring& element) {
    vek::SpawnOptions options;
    options.workingDirectory = Yul::GetParentFolder(launcher);
    return vek::SpawnProcess(launcher, {element}, options);
}

// How the launcher's run ended, as its waiting thread saw it.
struct LauncherEnd {
    // Stays false both when the time runs out and when the wait is cancelled. exitCode means
    // something only if exitCodeRead is true.
    bool ended = false;
    bool exitCodeRead = false;
    DWORD exitCode = 0;
};

// Waits for the launcher on the calling thread (not the window's): at most
// kLauncherWaitMs, less when the thread's work is cancelled. Closes the handle.
LauncherEnd WaitForLauncher(HANDLE process) {
    LauncherEnd end;
    // The wait is cut into at most 200 slices of 50 ms. Cancellation is looked at between slices,
    // so one long wait of 10 seconds would hold up a cancelled thread far longer.
    for (DWORD waited = 0; waited < kLauncherWaitMs && !vek::core::CurrentThreadCancelled();
         waited += kLauncherWaitSliceMs) {
        if (WaitForSingleObject(process, kLauncherWaitSliceMs) == WAIT_OBJECT_0) {
            end.ended = true;
            break;
        }
    }
    // The exit code has to be read before the handle is closed.
    if (end.ended) end.exitCodeRead = GetExitCodeProcess(process, &end.exitCode) != 0;
    CloseHandle(process);
    return end;
}

// The version check whose launcher is being waited for (the window's thread
// only). Never freed: a check still waited for at exit is simply dropped.
std::shared_ptr<Yul::BackgroundWork>& WaitedCheck() {
    static auto* work = new std::shared_ptr<Yul::BackgroundWork>();
    return *work;
}

} // namespace updatecheck

namespace vek::app {

std::wstring LauncherPath() {
    const AppSeams& s = Seams();
    std::wstring folder = s.launcherFolder ? s.launcherFolder() : Yul::GetProgramFolder();
    // The separator is added only when missing. An empty folder stays empty, which leaves the bare
    // launcher name instead of a path in the root folder.
    if (!folder.empty() && folder.back() != L'/') folder += L'/';
    return folder + updatecheck::kLauncherName;
}

std::wstring InstalledLauncherPath() {
    return updatecheck::DataFolder() + updatecheck::kLauncherName;
}

std::wstring VersionRecordPath() {
    return updatecheck::DataFolder() + updatecheck::kVersionRecordName;
}

// Both times are in seconds, and 21600 is six hours. With a record modified at 100000, a check is
// due after 121600 or before 78400; exactly on either limit it is not. The second test covers a
// record dated well ahead of the clock, which would otherwise hold off checks until the clock
// caught up.
bool IsUpdateCheckDueAt(long long modified, long long now) {
    return now > modified + 21600 || now < modified - 21600;
}

std::wstring MakeVersionCheckElement(const std::wstring& agent, int force, int compareMinor, int compareBuild,
                                     DWORD answerWindow, const std::wstring& versionRecord) {
    std::wstring e = L"<YRLAUNCHER_PARAM Command='checkversion'  AgentName='" + updatecheck::Attr(agent) +
                     L"' ProgramID='" + updatecheck::kProgramId + L"' ForceCheck='" +
                     updatecheck::Flag(force) + L"' CheckMinorVersion='" + updatecheck::Flag(compareMinor) +
                     L"' CheckBuildVersion='" + updatecheck::Flag(compareBuild) + L"' ";
    // A window value of 0 means no window is to be answered, and the attribute is left out
    // entirely.
    if (answerWindow) e += L"RetWindowHandle='" + std::to_wstring(answerWindow) + L"' ";
    e += L"LocalVersionFilePath='" + updatecheck::Attr(versionRecord) + L"' />";
    return e;
}

std::wstring MakeUpdateInstallElement(const std::wstring& command, const std::wstring& agent,
                                      int compareMinor, int compareBuild, const std::wstring& versionRecord,
                                      const std::wstring& moviePath) {
    std::wstring e = L"<YRLAUNCHER_PARAM Command='" + updatecheck::Attr(command) + L"'  AgentName='" +
                     updatecheck::Attr(agent) + L"' ProgramID='" + updatecheck::kProgramId +
                     L"' SilentMessage='1' AutoInstall='0' CheckMinorVersion='" +
                     updatecheck::Flag(compareMinor) + L"' CheckBuildVersion='" +
                     updatecheck::Flag(compareBuild) + L"' LocalVersionFilePath='" +
                     updatecheck::Attr(versionRecord) + L"'";
    // The movie attribute appears only when there is a path; both branches close the element.
    if (moviePath.empty())
        e += L" />";
    else
        e += L" CurrentMoviePath='" + updatecheck::Attr(moviePath) + L"'/>";
    return e;
}

std::wstring MakeBridgeInstallElement(const std::wstring& agent, const std::wstring& iniPath) {
    return L"<YRLAUNCHER_PARAM Command='forceinstall'  AgentName='" + updatecheck::Attr(agent) +
           L"' ProgramID='VEKBRIDGE' SilentMessage='1' AutoInstall='0' ForceCheck='1' IniFileName='" +
           updatecheck::Attr(iniPath) + L"' />";
}

} // namespace vek::app

bool IsUpdateCheckDue() {
    long long modified = 0;
    struct stat st {};
    // If the record can't be read, `modified` stays 0, which lies so far back that the check is
    // due.
    if (::stat(vek::PathToNative(vek::app::VersionRecordPath()).c_str(), &st) == 0) modified = st.st_mtime;
    return vek::app::IsUpdateCheckDueAt(modified, static_cast<long long>(std::time(nullptr)));
}

// Returns 1 only when noWait is set and the launcher started. A waiting check returns 0 at once
// and delivers its result through `answered`; that callback is not called when another check is
// being waited for or when the launcher or the waiting thread can't be started. Call it on the
// window's thread, as WaitedCheck has no lock.
int CheckForUpdate(HWND parent, int automatic, int noWait, int answerToWindow, int force, int compareMinor,
                   int compareBuild, std::function<void(int result)> answered) {
    // One launcher waited for at a time; a second request meanwhile is the same check.
    if (!noWait && updatecheck::WaitedCheck()) return 0;
    const DWORD answerWindow = answerToWindow ? static_cast<DWORD>(reinterpret_cast<uintptr_t>(parent)) : 0;
    const std::wstring element =
        vek::app::MakeVersionCheckElement(GetVersionText() + GetOsInfoText(), force, compareMinor,
                                          compareBuild, answerWindow, vek::app::VersionRecordPath());
    const std::wstring launcher = vek::app::LauncherPath();
    HANDLE process = updatecheck::StartLauncher(launcher, element);
    if (!process) {
        const DWORD error = GetLastError();
        if (!automatic)
            updatecheck::ShowStringTableBox(
                parent, vek::text::FormatPrintf(updatecheck::TableText(L"lang_FailToCheck_ErrorCode"),
                                                {error, L"\"" + launcher + L"\"", element}));
        return 0;
    }
    if (noWait) {
        // Closing the handle only gives up our reference; the launcher keeps running.
        CloseHandle(process);
        return 1;
    }
    // The launcher may take long (it asks the maker's server): its answer is
    // waited for on a thread of its own and handled here when it comes.
    std::shared_ptr<Yul::BackgroundWork>& waited = updatecheck::WaitedCheck();
    // The process handle passes to the background work, where WaitForLauncher closes it. `parent`
    // is captured as a plain handle and may be gone by the time the answer comes.
    waited = Yul::BackgroundWork::Start<updatecheck::LauncherEnd>(
        [process] { return updatecheck::WaitForLauncher(process); },
        [parent, automatic, answered = std::move(answered)](updatecheck::LauncherEnd& end) {
            // Cleared before any box or callback, so that a new check can start from there, and
            // also when the window has gone and the function returns early.
            updatecheck::WaitedCheck().reset();
            // The window that asked has gone: nobody to answer.
            if (parent && !IsWindow(parent)) return;
            int result = 0;
            // Unlike a failed start, a timeout or an unreadable exit code is reported even for an
            // automatic check.
            if (!end.ended) {
                // The launcher is left running.
                updatecheck::ShowStringTableBox(parent, updatecheck::TableText(L"lang_VersionCheckFailed_TimeOut"));
            } else if (!end.exitCodeRead) {
                updatecheck::ShowStringTableBox(parent, L"GetExitCodeProcess fail");
            } else {
                result = HandleUpdateResult(parent, end.exitCode, automatic);
            }
            if (answered) answered(result);
        });
    // Without a thread nobody else closes the handle, so it is done here.
    if (!waited) {
        // No thread to wait on: the launcher runs unanswered.
        CloseHandle(process);
    }
    return 0;
}

// Returns 1 only if an installer run was started from here, otherwise 0. `automatic` silences the
// up-to-date, failed and unknown outcomes, but an available update is announced either way.
int HandleUpdateResult(HWND parent, DWORD result, int automatic) {
    // Only the low 16 bits count, read as a signed number: 0xFFFF becomes -1 and 0x0001002A
    // becomes 42.
    const int code = static_cast<int16_t>(result & 0xFFFF);
    if (code == kUpdateLatest) {
        if (!automatic)
            updatecheck::ShowStringTableBox(parent,
                                            updatecheck::TableText(L"lang_CurrentVersionIsLastVersion"));
        return 0;
    }
    if (code == kUpdateCheckFailed) {
        if (!automatic)
            updatecheck::ShowStringTableBox(parent, updatecheck::TableText(L"lang_VersionCheckFailed"));
        return 0;
    }
    if (code >= 40 && code <= 44) {
        // The page address is looked up in a section named after the language, "URL" followed by
        // the language code.
        const std::wstring section = std::wstring(L"URL") + LanguageCodeOf(g_setting.nSettingLanguage);
        const std::wstring page = Yul::AppIniReadString(section, L"UPDATEINFO_PAGE", L"setting.ini");
        const vek::app::AppSeams& s = vek::app::Seams();
        // Without a notice handler the answer is -1, which matches neither branch below, so
        // nothing is started and 0 is returned.
        const int answer = s.showUpdateNotice ? s.showUpdateNotice(parent, page, code == kUpdateMinor) : -1;
        if (answer == IDYES) {
            if (RunUpdateInstaller(parent, code == kUpdateMinor, L"run", 1)) return 1;
            updatecheck::ShowStringTableBox(parent, updatecheck::TableText(L"lang_LaunchUpdaterFailed"));
        } else if (answer == IDCANCEL) {
            ShowUpdatePreferences();
        }
        return 0;
    }
    // All remaining codes are unexpected ones, and an automatic check drops them silently.
    if (automatic) return 0;
    // A forced update is offered only if a version record exists; without one the user just gets a
    // message with the code.
    if (Yul::FileExistsAtPath(vek::app::VersionRecordPath())) {
        const std::wstring ask = vek::text::FormatPrintf(
            updatecheck::TableText(L"lang_CheckVersionFailed_AskForceUpdate"), {code});
        // Type 4 is the Yes/No box, hence the comparison with IDYES.
        if (updatecheck::ShowStringTableBox(parent, ask, 4) == IDYES) {
            // Both comparison flags are 0 here, whereas the run after an update notice sets the
            // build flag and, for kUpdateMinor, the minor flag too.
            if (RunUpdateInstaller(parent, 0, L"run", 0)) return 1;
            updatecheck::ShowStringTableBox(parent, updatecheck::TableText(L"lang_LaunchUpdaterFailed"));
        }
    } else {
        updatecheck::ShowStringTableBox(
            parent, vek::text::FormatPrintf(updatecheck::TableText(L"lang_CheckVersionFailed_Wait"), {code}));
    }
    return 0;
}

// Copies the launcher and its ini file to the data folder and starts that copy. A result of 1 says
// the process was started, not that an update was installed.
int RunUpdateInstaller(HWND parent, int compareMinor, const std::wstring& command, int compareBuild) {
    const std::wstring launcher = vek::app::LauncherPath();
    const std::wstring installed = vek::app::InstalledLauncherPath();
    // Failures are ignored: whatever launcher the data folder holds is used.
    CopyFileW(launcher.c_str(), installed.c_str(), FALSE);
    const std::wstring ini = Yul::GetParentFolder(launcher) + updatecheck::kLauncherIniName;
    const std::wstring installedIni = Yul::GetParentFolder(installed) + updatecheck::kLauncherIniName;
    CopyFileW(ini.c_str(), installedIni.c_str(), FALSE);

    const vek::app::AppSeams& s = vek::app::Seams();
    const int screenMode = s.mainWindowScreenMode ? s.mainWindowScreenMode() : 0;
    std::wstring moviePath;
    // The current media path is passed on only in screen modes 1 and 2; in other modes it stays
    // empty and the element carries no movie attribute.
    if (screenMode == 1 || screenMode == 2)
        moviePath = s.currentMediaPath ? s.currentMediaPath() : std::wstring();
    const std::wstring element = vek::app::MakeUpdateInstallElement(
        command, GetVersionText(), compareMinor, compareBuild, vek::app::VersionRecordPath(), moviePath);
    HANDLE process = updatecheck::StartLauncher(installed, element);
    if (!process) return 0;
    CloseHandle(process);
    return 1;
}

// Starts the launcher from its own folder, without the copy made for updates, and doesn't wait for
// it. 1 means it was started.
int InstallBridgeProgram(HWND parent, const std::wstring& iniPath) {
    HANDLE process = updatecheck::StartLauncher(
        vek::app::LauncherPath(), vek::app::MakeBridgeInstallElement(GetVersionText(), iniPath));
    if (!process) return 0;
    CloseHandle(process);
    return 1;
}

void ShowUpdatePreferences() {
    const vek::app::AppSeams& s = vek::app::Seams();
    // An open preferences sheet is brought forward rather than opening a second one; without
    // either handler nothing happens.
    if (s.focusPreferencesSheet && s.focusPreferencesSheet()) return;
    if (s.showPreferences) s.showPreferences(0, 7);
}
