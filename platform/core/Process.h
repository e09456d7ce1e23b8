#pragma once
// Processes: starting programs with an argument vector (posix_spawn, never a
// shell), waiting for them, their exit codes, ending them by process id, the
// process list, and the Windows command-line rules.
//
// A process handle is waitable and becomes signaled when the process ends.
// Exit codes: the code the process exited with; the code given to
// TerminateProcess when it was ended that way; 128 + the signal number for a
// process ended by another signal (as shells report it).
//
// Program names: a path whose file does not exist but ends in ".exe" (any case)
// is looked up as the Linux program of the same folder, lower case and without
// the extension ("VEK.exe" -> "vek"). A name without '/' is looked up in PATH.

#include "platform/core/Handles.h"
#include "platform/core/Thread.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000u
#endif
#define PROCESS_TERMINATE 0x0001u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define PROCESS_ALL_ACCESS 0x001FFFFFu

#define DEBUG_PROCESS 0x00000001u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_NEW_CONSOLE 0x00000010u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define CREATE_NEW_PROCESS_GROUP 0x00000200u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u
#define CREATE_NO_WINDOW 0x08000000u

#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESTDHANDLES 0x00000100u

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread; // another handle to the process: its main thread ends with it
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// With no application name the program is the command line's first word: the
// quoted text when it starts with a quote, otherwise the shortest run of words
// that names an existing program (the Windows rule for unquoted paths with
// blanks). The rest is split into arguments with the CommandLineToArgvW rules.
// Not supported here (ERROR_NOT_SUPPORTED): CREATE_SUSPENDED, STARTF_USESTDHANDLES.
// Handles are never inherited; the window settings are ignored.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
// The command line is in the ANSI code page (here the locale's, UTF-8). Above
// 31 on success, else ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND or ERROR_BAD_FORMAT.
UINT WinExec(LPCSTR commandLine, UINT show);

// STILL_ACTIVE while it runs. FALSE with ERROR_NOT_SUPPORTED when the code is
// unknowable: a process that is not our child, or a child reaped by someone else.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Kills the process (SIGKILL) through its handle, never a recycled id; its exit
// code becomes `exitCode`. FALSE with ERROR_ACCESS_DENIED when it has ended or
// belongs to another user. On GetCurrentProcess() the program exits.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
// ERROR_INVALID_PARAMETER for an id with no process, ERROR_ACCESS_DENIED when
// termination is asked for a process of another user.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
DWORD GetProcessId(HANDLE process);

// ------------------------------------------------------------ shell execution

#ifndef SW_HIDE
#define SW_HIDE 0
#endif
#ifndef SW_SHOWNORMAL
#define SW_SHOWNORMAL 1
#endif
#ifndef SW_SHOW
#define SW_SHOW 5
#endif

#define SEE_MASK_DEFAULT 0x00000000u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_FLAG_NO_UI 0x00000400u
#define SEE_MASK_NOASYNC 0x00000100u

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

struct SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;

// Verb null or "open" (others: SE_ERR_NOASSOC). An executable file is started with the
// parameters split by the CommandLineToArgvW rules (hProcess with
// SEE_MASK_NOCLOSEPROCESS); any other existing file, folder or URL is handed to
// the desktop's opener (xdg-open, with that one argument; the parameters are not
// passed). hInstApp is above 32 on success, else an SE_ERR_* code.
BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info);
HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT show);

// ------------------------------------------------------------ command lines

// Splits with the Windows rules; the array and its texts are one block to free
// with LocalFree. An empty command line gives the program's own path.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* numArgs);
// This program's command line, its arguments quoted the Windows way.
LPWSTR GetCommandLineW();

// ------------------------------------------------------------ process list

#define TH32CS_SNAPHEAPLIST 0x00000001u
#define TH32CS_SNAPPROCESS 0x00000002u
#define TH32CS_SNAPTHREAD 0x00000004u
#define TH32CS_SNAPMODULE 0x00000008u

struct PROCESSENTRY32W {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
};
struct PROCESSENTRY32 {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    CHAR szExeFile[MAX_PATH]; // the file system's bytes
};

// Only the process list is taken (TH32CS_SNAPPROCESS); szExeFile is the file
// name of the process's executable, or its kernel name when that cannot be
// read. INVALID_HANDLE_VALUE on failure. Close with CloseHandle.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
// FALSE with ERROR_BAD_LENGTH for a short dwSize, ERROR_NO_MORE_FILES at the end.
BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry);
BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry);
BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry);
BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry);

namespace vek {

struct SpawnOptions {
    std::wstring workingDirectory;                        // empty: this process's
    std::optional<std::vector<std::wstring>> environment; // "NAME=value"; none: this process's
    std::wstring argv0;                                   // empty: the program as given
};

// Starts `program` with `arguments` (not including argv[0]). Returns a process
// handle, or null with the last error (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT, ERROR_DIRECTORY for a bad working
// folder). No handle or file descriptor of this process is inherited besides
// standard input, output and error.
HANDLE SpawnProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                    const SpawnOptions& options = {}, DWORD* processId = nullptr);

// The CommandLineToArgvW rules: the first word ends at the next quote (when it
// starts with one) or blank, without escapes; then blanks separate arguments,
// quotes group, 2n backslashes before a quote give n backslashes, 2n+1 give n
// and a literal quote, and a doubled quote inside quotes gives a quote.
std::vector<std::wstring> SplitCommandLine(std::wstring_view commandLine);
// The same rules for a text of arguments alone (no program word first).
std::vector<std::wstring> SplitArguments(std::wstring_view arguments);
// Quotes one argument so that SplitArguments gives it back.
std::wstring QuoteArgument(std::wstring_view argument);
// argv[0] quoted when it has blanks, then the quoted arguments.
std::wstring BuildCommandLine(const std::vector<std::wstring>& argv);
// This program's argument vector, argv[0] included.
const std::vector<std::wstring>& ProgramArguments();

// Asks the process to end (SIGTERM, which it may handle: save and close)
// through its handle, never a recycled id. FALSE with ERROR_ACCESS_DENIED when
// it has ended or belongs to another user.
BOOL AskProcessToEnd(HANDLE process);

} // namespace vek
