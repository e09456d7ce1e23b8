#pragma once
// The run's log file: a header line, the playback records the open path writes
// after each opened media, and a closing line. One file per run in the "Log"
// folder of the maker's data folder, named by the start time.

#include "platform/core/WinTypes.h"
#include "platform/text/Format.h"

#include <initializer_list>
#include <mutex>
#include <string>

struct CLogRecord {
    std::wstring strPath;   // the open log file; empty when none is open
    HANDLE hFile = nullptr; // null when none is open

    CLogRecord() = default;
    ~CLogRecord();
    CLogRecord(const CLogRecord&) = delete;
    CLogRecord& operator=(const CLogRecord&) = delete;

    // Lines may come from the thread that opens media while the UI thread
    // starts or closes the log.
    std::mutex lock;
};

extern CLogRecord g_log;

inline constexpr const wchar_t* kLogBanner = L"====== VekPlayer Log File ======";
inline constexpr size_t kMaxLogLineLength = 4097;

// The path of the new log file, or empty when none was started (one is open
// already, or the file could not be made).
std::wstring StartLog();
// Writes the closing line and closes the log. Always 1.
int CloseLog();
// Deletes every "*.txt" file of the log folder except the open log.
void DeleteOldLogs();
// The folder that holds the logs (no trailing '/').
std::wstring GetLogFolder();
// The log file name for a start time and try number (1: no suffix, n: " (n)").
std::wstring MakeLogFileName(const std::wstring& folder, const SYSTEMTIME& time, int attempt);

// Formats one line (printf-style, at most 4,097 characters), appends CR LF and
// writes it in the ANSI code page. False when no log is open or the write failed.
bool WriteLogLineArgs(CLogRecord& log, const wchar_t* format,
                      std::initializer_list<vek::text::FormatArg> args);
template <class... Args> bool WriteLogLine(CLogRecord& log, const wchar_t* format, const Args&... args) {
    return WriteLogLineArgs(log, format, {vek::text::FormatArg(args)...});
}
