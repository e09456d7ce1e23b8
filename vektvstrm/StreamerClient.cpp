// The streaming client's location and start.

#include "vektvstrm/StreamerClient.h"

#include "vektvstrm/StreamerRuntime.h"
#include "vektvstrm/StrmTextFunctions.h"

#include "common/IniFunctions.h"
#include "common/PathFunctions.h"
#include "common/RegistryFunctions.h"
#include "platform/core/Files.h"
#include "platform/core/Handles.h"
#include "platform/core/Process.h"
#include "platform/user/WinUser.h"

#include <vector>

namespace vektvstrm {

// Finds through the version record and the registry where the client of an id is installed, and
// starts it unless a window of its class is already open. The record gives a registry path and a
// program name, the registry gives the folder, and the spawned program is then polled for its
// window. Each step that fails ends the start with a code of its own.
std::wstring GetClientDataFolder() {
    return Yul::GetMakerAppDataFolder(L"VekTVStreamer");
}

std::wstring GetVersionRecordPath() {
    return GetClientDataFolder() + L"YrVersion.ini";
}

bool IsWindowClassPresent(const std::wstring& windowClass) {
    // The null title lets a window of the class match whatever its title is.
    return FindWindowW(windowClass.c_str(), nullptr) != nullptr;
}

bool StartStreamerClient(const std::wstring& id, const std::wstring& windowClass, const std::wstring& param,
                         bool checkOnly, int* code) {
    const auto fail = [code](int value) {
        if (code) *code = value;
        return false;
    };
    if (code) *code = 0;
    // An open window settles a checkOnly call too, before the record or the registry is read.
    if (IsWindowClassPresent(windowClass)) return true;
    const std::wstring record = GetVersionRecordPath();
    const std::wstring pathEntry = Yul::IniReadString(id, L"PATH_REG", L"", record);
    if (pathEntry.empty()) return fail(kClientNoPathEntry);
    std::wstring folder;
    if (!Yul::RegReadStringByPath(pathEntry, folder) || folder.empty()) return fail(kClientNoFolder);
    const std::wstring exeName = Yul::IniReadString(id, L"EXE_NAME", L"", record);
    if (exeName.empty()) return fail(kClientNoExeName);
    const std::wstring program = JoinWithSeparator(folder, exeName, L"/");
    if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) return fail(kClientFileMissing);
    if (checkOnly) return true;

    std::vector<std::wstring> arguments;
    // An empty param is left out rather than passed as an empty argument.
    if (!param.empty()) arguments.push_back(param);
    HANDLE process = vek::SpawnProcess(program, arguments);
    if (!process) return fail(kClientStartFailed);
    StreamerSeams& seams = Seams();
    const ULONGLONG started = seams.tickMs();
    bool shown = false;
    for (;;) {
        // The window is looked for before the clock is read, so one that appears during the last
        // sleep still counts.
        if (IsWindowClassPresent(windowClass)) {
            shown = true;
            break;
        }
        if (seams.tickMs() - started > kClientWindowWaitMs) break;
        seams.sleepMs(50);
    }
    // A client slow to open its window is left running.
    CloseHandle(process);
    return shown ? true : fail(kClientNoWindow);
}

} // namespace vektvstrm
