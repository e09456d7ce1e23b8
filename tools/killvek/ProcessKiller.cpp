/*
 * Takes the joined command-line text as one file name, walks a snapshot of the process list and
 * ends the processes that match it and belong to the same real user. The list and the handles come
 * through Win32-style calls, while ownership is read straight from /proc. A candidate is checked
 * on its snapshot entry first and again once its handle is open. An empty text leads only to the
 * usage callback.
 */
#include "tools/killvek/ProcessKiller.h"

#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "platform/core/Thread.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace killvek {

const char kUsageCaption[] = "kILLvEK";
const char kUsageText[] = "kILLvEK v1.0 \n"
                          "\n"
                          "\n"
                          "Usage : kILLvEK.exe [PROCESS NAME TO KILL]\n"
                          "\n"
                          "     eg) kILLvEK.exe VEK.EXE \n";

namespace {

// The real user id of a running process, from /proc; false once it is gone.
bool RealUserOf(DWORD pid, uid_t& uid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 4, "Uid:") == 0) {
            // The real id comes first after "Uid:", and the extraction skips the tab before it:
            // "Uid:\t1000\t1001" gives 1000, not the effective 1001.
            std::istringstream fields(line.substr(4));
            unsigned long real = 0;
            if (!(fields >> real)) return false;
            uid = static_cast<uid_t>(real);
            return true;
        }
    }
    return false;
}

// An owner that cannot be read counts as foreign, so a process that has just ended is passed over.
bool IsOwnProcess(DWORD pid) {
    uid_t uid = 0;
    return RealUserOf(pid, uid) && uid == getuid();
}

// The executable's file name as the process list gives it, for one process.
bool NameMatches(DWORD pid, const std::wstring& imageName) {
    // Takes a fresh snapshot, because the caller's list dates from before its handle was opened.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    bool matches = false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == pid) {
            matches = vek::CompareFileNamesNoCase(entry.szExeFile, imageName) == 0;
            break;
        }
    }
    CloseHandle(snapshot);
    return matches;
}

} // namespace

std::string CommandLineText(int argc, const char* const* argv) {
    std::string text;
    // Starts at 1 to leave out the program's name. The arguments My and App.exe give "My App.exe",
    // so a name with single blanks needs no quotes.
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    return text;
}

int KillProcessesByName(const std::wstring& imageName) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    // Kept so that the walk can pass over this process even when its own name matches.
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        const DWORD pid = entry.th32ProcessID;
        if (pid == self || vek::CompareFileNamesNoCase(entry.szExeFile, imageName) != 0) continue;
        if (!IsOwnProcess(pid)) continue;
        HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
        if (!process) continue;
        // The handle holds the process itself: when the id was reused since
        // the list was taken, the look again shows another program or user.
        if (IsOwnProcess(pid) && NameMatches(pid, imageName)) TerminateProcess(process, 0);
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return 1;
}

int ProcessKillerMain(const std::string& commandLine, void (*showUsage)()) {
    if (commandLine.empty()) {
        if (showUsage) showUsage();
        return 0;
    }
    KillProcessesByName(vek::PathFromNative(commandLine));
    return 0;
}

} // namespace killvek
