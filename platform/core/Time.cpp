/*
 * Windows clock, sleep and calendar calls are built here on POSIX ones. Tick counts and the
 * performance counter scale one CLOCK_MONOTONIC reading, so they suit intervals, while the
 * calendar calls read CLOCK_REALTIME and can jump when the clock is set. Conversions between
 * SYSTEMTIME and FILETIME meet at a day number counted from 1601 plus the ticks within that day.
 * The table of requested timer periods is the only state the calls share and change, and it is
 * used under its own lock.
 */
#include "platform/core/Time.h"

#include "platform/core/WinError.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <sched.h>
#include <unistd.h>

namespace {

ULONGLONG MonotonicNanoseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000000000ull + static_cast<ULONGLONG>(ts.tv_nsec);
}

bool IsLeapYear(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must already be 1 to 12, since it indexes the table unchecked.
int DaysInMonth(int64_t year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last; January and February therefore
    // belong to the year before. Traced for 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to get the floor; yoe
    // then stays within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil, using the same 400-year eras of 146097 days and years that begin in
// March.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters only on the final day
    // of an era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Must agree with kFileTimeUnixEpoch: 134774 * 86400 s = 11644473600 s, which is that constant
// divided by the ticks per second.
constexpr int64_t kDaysFrom1601To1970 = 134774;
constexpr ULONGLONG kTicksPerDay = 86400ull * vek::kFileTimeTicksPerSecond;

// The local zone's offset from UTC right now, in seconds east of UTC.
int64_t CurrentUtcOffsetSeconds() {
    time_t now = time(nullptr);
    struct tm local;
    // Without zone data local time is treated as UTC.
    if (!localtime_r(&now, &local)) return 0;
    return local.tm_gmtoff;
}

void FillSystemTime(const struct tm& t, long nanoseconds, SYSTEMTIME* out) {
    out->wYear = static_cast<WORD>(t.tm_year + 1900);
    out->wMonth = static_cast<WORD>(t.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(t.tm_wday);
    out->wDay = static_cast<WORD>(t.tm_mday);
    out->wHour = static_cast<WORD>(t.tm_hour);
    out->wMinute = static_cast<WORD>(t.tm_min);
    out->wSecond = static_cast<WORD>(t.tm_sec > 59 ? 59 : t.tm_sec); // no leap seconds in SYSTEMTIME
    out->wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

std::mutex g_periodLock;
// Allocated once and not freed, so calls made during static destruction still find a live map.
// Callers hold g_periodLock.
std::map<UINT, unsigned>& Periods() {
    static auto* periods = new std::map<UINT, unsigned>;
    return *periods;
}

} // namespace

ULONGLONG GetTickCount64() {
    return MonotonicNanoseconds() / 1000000ull;
}
DWORD GetTickCount() {
    return static_cast<DWORD>(GetTickCount64());
}
DWORD timeGetTime() {
    return static_cast<DWORD>(GetTickCount64());
}

MMRESULT timeBeginPeriod(UINT periodMs) {
    if (periodMs == 0) return TIMERR_NOCANDO;
    std::lock_guard<std::mutex> guard(g_periodLock);
    ++Periods()[periodMs];
    return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT periodMs) {
    std::lock_guard<std::mutex> guard(g_periodLock);
    auto it = Periods().find(periodMs);
    if (it == Periods().end()) return TIMERR_NOCANDO;
    // An entry goes when its count reaches zero, so one end too many finds nothing and returns
    // TIMERR_NOCANDO.
    if (--it->second == 0) Periods().erase(it);
    return TIMERR_NOERROR;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
    if (!counter) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    counter->QuadPart = static_cast<LONGLONG>(MonotonicNanoseconds() / 100);
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // Tied to the division by 100 in QueryPerformanceCounter: 1000000000 ns / 100 = 10000000
    // counts per second.
    frequency->QuadPart = 10000000;
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        // pause returns after a signal handler has run, hence the loop.
        for (;;)
            pause();
    }
    // nanosleep rejects a nanosecond part of a full second or more, so 1500 ms becomes 1 s and
    // 500000000 ns.
    timespec request{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
    timespec remaining;
    // A signal cuts the sleep short; it resumes with the time left rather than starting over. Any
    // other error ends it.
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}

void GetSystemTimeAsFileTime(FILETIME* time) {
    if (!time) return;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    *time = vek::FileTimeFromTimespec(ts);
}

void GetSystemTime(SYSTEMTIME* time) {
    if (!time) return;
    timespec ts;
    // One reading supplies both the seconds and the milliseconds, so they belong to the same
    // instant.
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm utc;
    gmtime_r(&ts.tv_sec, &utc);
    FillSystemTime(utc, ts.tv_nsec, time);
}

void GetLocalTime(SYSTEMTIME* time) {
    if (!time) return;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm local;
    localtime_r(&ts.tv_sec, &local);
    FillSystemTime(local, ts.tv_nsec, time);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
    // The month is tested before the day because DaysInMonth would index outside its table for
    // month 0 or 13.
    if (!st || !ft || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
        st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
        st->wSecond > 59 || st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Not negative, as years before 1601 were refused above. 1970-01-01 gives 0 + 134774 days,
    // which ends up as kFileTimeUnixEpoch.
    const int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kDaysFrom1601To1970;
    const ULONGLONG seconds =
        static_cast<ULONGLONG>(days) * 86400ull + st->wHour * 3600ull + st->wMinute * 60ull + st->wSecond;
    *ft = vek::FileTimeFromUInt64(seconds * vek::kFileTimeTicksPerSecond + st->wMilliseconds * 10000ull);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
    if (!ft || !st) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const ULONGLONG value = vek::FileTimeToUInt64(*ft);
    if (value >= 0x8000000000000000ull) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t days = static_cast<int64_t>(value / kTicksPerDay);
    ULONGLONG rest = value % kTicksPerDay;
    int64_t year;
    unsigned month, day;
    CivilFromDays(days - kDaysFrom1601To1970, year, month, day);
    st->wYear = static_cast<WORD>(year);
    st->wMonth = static_cast<WORD>(month);
    st->wDay = static_cast<WORD>(day);
    // Sunday is 0. For 1970-01-01, (134774 + 1) % 7 = 4, a Thursday.
    st->wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    st->wHour = static_cast<WORD>(rest / (3600ull * vek::kFileTimeTicksPerSecond));
    rest %= 3600ull * vek::kFileTimeTicksPerSecond;
    st->wMinute = static_cast<WORD>(rest / (60ull * vek::kFileTimeTicksPerSecond));
    rest %= 60ull * vek::kFileTimeTicksPerSecond;
    st->wSecond = static_cast<WORD>(rest / vek::kFileTimeTicksPerSecond);
    // Ticks below a millisecond are dropped, so converting back may give a slightly smaller value.
    st->wMilliseconds = static_cast<WORD>(rest % vek::kFileTimeTicksPerSecond / 10000ull);
    return TRUE;
}

// The input is read in full before the output is written, so both pointers may name the same
// FILETIME.
static BOOL ShiftFileTime(const FILETIME* in, FILETIME* out, int64_t offsetSeconds) {
    if (!in || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const ULONGLONG value = vek::FileTimeToUInt64(*in);
    const int64_t delta = offsetSeconds * static_cast<int64_t>(vek::kFileTimeTicksPerSecond);
    // Unsigned wrap-around, like the 64-bit addition of the original.
    *out = vek::FileTimeFromUInt64(value + static_cast<ULONGLONG>(delta));
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
    return ShiftFileTime(fileTime, localFileTime, CurrentUtcOffsetSeconds());
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* fileTime) {
    // Undoes FileTimeToLocalFileTime only if the zone's offset has not changed between the two
    // calls.
    return ShiftFileTime(localFileTime, fileTime, -CurrentUtcOffsetSeconds());
}

// Both pointers must be valid. The halves are joined first, so the high part decides before the
// low one.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    const ULONGLONG x = vek::FileTimeToUInt64(*a), y = vek::FileTimeToUInt64(*b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

namespace vek {

FILETIME FileTimeFromTimespec(const timespec& ts) {
    // Seconds from 1601 to 1970.
    constexpr int64_t kEpochSeconds = static_cast<int64_t>(kFileTimeUnixEpoch / kFileTimeTicksPerSecond);
    if (ts.tv_sec < -kEpochSeconds) return FILETIME{0, 0};
    const ULONGLONG seconds = static_cast<ULONGLONG>(ts.tv_sec + kEpochSeconds);
    // Dividing the limit instead of multiplying the seconds keeps the test itself from
    // overflowing; times too late for 64 bits become the largest value.
    if (seconds > (~0ull - static_cast<ULONGLONG>(ts.tv_nsec / 100)) / kFileTimeTicksPerSecond) {
        return FileTimeFromUInt64(~0ull);
    }
    return FileTimeFromUInt64(seconds * kFileTimeTicksPerSecond + static_cast<ULONGLONG>(ts.tv_nsec / 100));
}

FILETIME FileTimeFromUnixTime(int64_t seconds) {
    return FileTimeFromTimespec(timespec{static_cast<time_t>(seconds), 0});
}

timespec TimespecFromFileTime(const FILETIME& ft) {
    const ULONGLONG value = FileTimeToUInt64(ft);
    // The unsigned value is divided before the epoch is subtracted, so the nanoseconds stay
    // non-negative before 1970 too: one tick before the epoch gives -1 s and 999999900 ns.
    const int64_t seconds = static_cast<int64_t>(value / kFileTimeTicksPerSecond) -
                            static_cast<int64_t>(kFileTimeUnixEpoch / kFileTimeTicksPerSecond);
    return timespec{static_cast<time_t>(seconds), static_cast<long>(value % kFileTimeTicksPerSecond) * 100L};
}

int64_t UnixTimeFromFileTime(const FILETIME& ft) {
    return TimespecFromFileTime(ft).tv_sec;
}

} // namespace vek
