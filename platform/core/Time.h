#pragma once
// Clocks and calendar time with Windows results. The tick count, timeGetTime
// and the performance counter all read the monotonic clock (time since boot,
// not counting suspend), the same clock the waits and timers of this layer use,
// so an interval measured with one matches a time-out given to the other.

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <ctime>

using MMRESULT = UINT;
#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u
#define TIMERR_STRUCT 129u

DWORD GetTickCount(); // milliseconds, wraps after 49.7 days
ULONGLONG GetTickCount64();
DWORD timeGetTime();
// Accepted and counted per period: timers and sleeps here already resolve to
// well below a millisecond. TIMERR_NOCANDO for a period of 0 or an unmatched end.
MMRESULT timeBeginPeriod(UINT periodMs);
MMRESULT timeEndPeriod(UINT periodMs);
BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);     // 100 ns units
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency); // 10,000,000
void Sleep(DWORD milliseconds);                           // 0 yields; INFINITE never returns

void GetSystemTime(SYSTEMTIME* time); // UTC
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTimeAsFileTime(FILETIME* time);
// FALSE with ERROR_INVALID_PARAMETER for a field out of range (wDayOfWeek is ignored).
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
// FALSE with ERROR_INVALID_PARAMETER for values of 0x8000000000000000 and above.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
// As on Windows these apply the time zone's current offset from UTC (including
// daylight saving time as it is now), not the offset at the converted instant.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* fileTime);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b); // -1, 0, 1

namespace vek {

// FILETIME counts 100 ns intervals since 1601-01-01 UTC.
constexpr ULONGLONG kFileTimeUnixEpoch = 116444736000000000ull; // 1970-01-01
constexpr ULONGLONG kFileTimeTicksPerSecond = 10000000ull;

constexpr ULONGLONG FileTimeToUInt64(const FILETIME& ft) {
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
constexpr FILETIME FileTimeFromUInt64(ULONGLONG value) {
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}
// Times before 1601 become 0; the sub-100 ns part is dropped.
FILETIME FileTimeFromTimespec(const timespec& ts);
FILETIME FileTimeFromUnixTime(int64_t seconds);
timespec TimespecFromFileTime(const FILETIME& ft);
int64_t UnixTimeFromFileTime(const FILETIME& ft); // whole seconds, rounded down

} // namespace vek
