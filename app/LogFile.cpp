/*
 * Keeps at most one text log open at a time in the global g_log. StartLog picks an unused name,
 * opens the file and writes the banner; WriteLogLineArgs appends formatted lines; CloseLog, or the
 * record's destructor, writes the banner again and closes. The record's mutex guards path and
 * handle together: the functions that touch the record take it, and the helpers ending in Locked
 * expect it to be held already. DeleteOldLogs clears the folder around the open file.
 */
#include "app/LogFile.h"

#include "common/PathFunctions.h"
#include "common/TextConversions.h"
#include "platform/core/Files.h"
#include "platform/core/Handles.h"
#include "platform/core/Time.h"
#include "platform/text/Compare.h"
#include "platform/text/TextConv.h"

CLogRecord g_log;

namespace {

// The caller holds log.lock; std::mutex is not recursive, so this must not lock again. The text is
// cut before CR LF is added: 5,000 characters become 4,097 plus the line end. A partial write
// counts as a failure.
bool WriteLineLocked(CLogRecord& log, std::wstring line) {
    if (!log.hFile) return false;
    if (line.size() > kMaxLogLineLength) line.resize(kMaxLogLineLength);
    line += L"\r\n";
    const std::string bytes = vek::text::WideToCodePage(CP_ACP, line);
    DWORD written = 0;
    return WriteFile(log.hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

void CloseLocked(CLogRecord& log) {
    if (!log.hFile) return;
    // Needs the handle, so it comes before the close. Path and handle are both reset because
    // StartLog refuses to open a log while either is set.
    WriteLineLocked(log, kLogBanner);
    log.strPath.clear();
    CloseHandle(log.hFile);
    log.hFile = nullptr;
}

} // namespace

CLogRecord::~CLogRecord() {
    std::lock_guard<std::mutex> guard(lock);
    CloseLocked(*this);
}

std::wstring GetLogFolder() {
    return Yul::GetMakerAppDataFolder(L"VekPlayer") + L"Log";
}

std::wstring MakeLogFileName(const std::wstring& folder, const SYSTEMTIME& t, int attempt) {
    const std::wstring suffix = attempt <= 1 ? std::wstring() : Yul::FormatText(L" (%d)", attempt);
    // Zero-padded fields, largest unit first, make the names sort by start time. Attempt 1 ends in
    // "07;02.txt", attempt 2 in "07;02 (2).txt".
    return Yul::FormatText(L"%s/%04d-%02d-%02d_%02d;%02d;%02d%s.%s", folder, static_cast<int>(t.wYear),
                           static_cast<int>(t.wMonth), static_cast<int>(t.wDay), static_cast<int>(t.wHour),
                           static_cast<int>(t.wMinute), static_cast<int>(t.wSecond), suffix, L"txt");
}

std::wstring StartLog() {
    std::lock_guard<std::mutex> guard(g_log.lock);
    if (g_log.hFile || !g_log.strPath.empty()) return std::wstring();
    const std::wstring folder = GetLogFolder();
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        Yul::EnsureFolderExists(folder);

    SYSTEMTIME now{};
    GetLocalTime(&now);
    std::wstring path;
    // CREATE_ALWAYS below would empty an existing file, so the loop goes on until a name is not
    // taken by one.
    for (int attempt = 1;; ++attempt) {
        path = MakeLogFileName(folder, now, attempt);
        const DWORD a = GetFileAttributesW(path.c_str());
        // A folder of that name makes the creation below fail: no log this run.
        if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) break;
    }
    g_log.strPath = path;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        g_log.strPath.clear();
        g_log.hFile = nullptr;
        return std::wstring();
    }
    g_log.hFile = file;
    WriteLineLocked(g_log, kLogBanner);
    return path;
}

int CloseLog() {
    std::lock_guard<std::mutex> guard(g_log.lock);
    CloseLocked(g_log);
    return 1;
}

void DeleteOldLogs() {
    const std::wstring folder = GetLogFolder();
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    std::wstring open;
    {
        std::lock_guard<std::mutex> guard(g_log.lock);
        // Only the copy is made under the lock, so log writers do not wait for the folder scan.
        open = g_log.strPath;
    }
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"/*.txt").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::wstring path = folder + L"/" + data.cFileName;
        if (vek::text::CompareNoCase(path, open) == 0) continue;
        DeleteFileW(path.c_str());
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

bool WriteLogLineArgs(CLogRecord& log, const wchar_t* format,
                      std::initializer_list<vek::text::FormatArg> args) {
    std::lock_guard<std::mutex> guard(log.lock);
    if (!log.hFile) return false;
    // A null format writes an empty line.
    const std::wstring line = format ? vek::text::FormatPrintf(format, args) : std::wstring();
    return WriteLineLocked(log, line);
}
