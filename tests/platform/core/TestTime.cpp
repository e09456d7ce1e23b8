/*
 * Checks time conversions, clocks, sleeping and timer periods. Calendar times, Unix times and
 * timespecs are turned into FILETIME, a count of 100 ns ticks since the start of 1601, and mostly
 * back again, so both directions are tested against fixed numbers. Tests reading live clocks allow
 * a small tolerance, because the clock moves between two reads. The time zone is process-wide
 * state, which the TimeZone fixture sets and restores.
 */
#include "platform/core/Time.h"
#include "platform/core/WinError.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

namespace {

// Leaves wDayOfWeek at 0, even where that is the wrong day; the conversion to FILETIME is expected
// to work from the date alone.
SYSTEMTIME St(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
    SYSTEMTIME st{};
    st.wYear = y;
    st.wMonth = mo;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    st.wSecond = s;
    st.wMilliseconds = ms;
    return st;
}

TEST(Time, SystemTimeToFileTimeKnownValues) {
    struct Case {
        SYSTEMTIME st;
        ULONGLONG ticks;
        // Counted from Sunday as 0, and compared with the day computed on the way back.
        WORD dayOfWeek;
    };
    // The 1970 entry shows the scale: 134774 days after 1601 are 11644473600 seconds, times
    // 10000000 ticks.
    const Case cases[] = {
        {St(1601, 1, 1), 0, 1},                     // a Monday
        {St(1970, 1, 1), 116444736000000000ull, 4}, // a Thursday
        {St(2000, 2, 29, 12, 34, 56, 789), 125963012967890000ull, 2},
        {St(2038, 1, 19, 3, 14, 8), 137919572480000000ull, 2}, // past the 32-bit time_t limit
        {St(1900, 3, 1), 94405824000000000ull, 4},             // 1900 was not a leap year
        {St(30827, 12, 31, 23, 59, 59, 999), 0x7FFF35F4F06C58F0ull, 5},
    };
    for (const auto& c : cases) {
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft)) << c.st.wYear;
        EXPECT_EQ(vek::FileTimeToUInt64(ft), c.ticks) << c.st.wYear;
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, c.st.wYear);
        EXPECT_EQ(back.wMonth, c.st.wMonth);
        EXPECT_EQ(back.wDay, c.st.wDay);
        EXPECT_EQ(back.wHour, c.st.wHour);
        EXPECT_EQ(back.wMinute, c.st.wMinute);
        EXPECT_EQ(back.wSecond, c.st.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << c.st.wYear;
    }
}

TEST(Time, SystemTimeOutOfRangeIsRefused) {
    // Each entry has one field just outside its range, including February 29 in a common year and
    // February 30 in a leap year.
    const SYSTEMTIME bad[] = {
        St(1600, 12, 31),   St(30828, 1, 1),       St(2001, 2, 29),          St(2000, 2, 30),
        St(2000, 0, 1),     St(2000, 13, 1),       St(2000, 4, 31),          St(2000, 1, 0),
        St(2000, 1, 1, 24), St(2000, 1, 1, 0, 60), St(2000, 1, 1, 0, 0, 60), St(2000, 1, 1, 0, 0, 0, 1000),
    };
    for (const auto& st : bad) {
        FILETIME ft{1, 1};
        // Cleared each time, or the error left by the previous entry would satisfy the check.
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The smallest value with the top bit set, one past what a signed 64-bit count can hold.
    const FILETIME tooLarge = vek::FileTimeFromUInt64(0x8000000000000000ull);
    SYSTEMTIME st;
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Time, UnixConversions) {
    EXPECT_EQ(vek::FileTimeToUInt64(vek::FileTimeFromUnixTime(0)), 116444736000000000ull);
    EXPECT_EQ(vek::UnixTimeFromFileTime(vek::FileTimeFromUnixTime(1700000000)), 1700000000);
    const timespec ts{1234567890, 123456789};
    const FILETIME ft = vek::FileTimeFromTimespec(ts);
    // 1234567890 seconds give 12345678900000000 ticks and 123456789 ns give 1234567 more; the last
    // 89 ns are dropped.
    EXPECT_EQ(vek::FileTimeToUInt64(ft), 116444736000000000ull + 12345678901234567ull);
    const timespec back = vek::TimespecFromFileTime(ft);
    EXPECT_EQ(back.tv_sec, 1234567890);
    EXPECT_EQ(back.tv_nsec, 123456700); // 100 ns resolution
    // Exactly the start of 1601, hence tick 0. The earlier time below can't be expressed as an
    // unsigned count and is held at 0 instead of wrapping.
    EXPECT_EQ(vek::FileTimeToUInt64(vek::FileTimeFromTimespec(timespec{-11644473600LL, 0})), 0u);
    EXPECT_EQ(vek::FileTimeToUInt64(vek::FileTimeFromTimespec(timespec{-20000000000LL, 0})),
              0u); // before 1601
    EXPECT_EQ(vek::TimespecFromFileTime(FILETIME{0, 0}).tv_sec, -11644473600LL);
    // Before 1970 the seconds are rounded down, not toward zero.
    EXPECT_EQ(vek::UnixTimeFromFileTime(vek::FileTimeFromUInt64(116444736000000000ull - 1)), -1);
}

TEST(Time, CompareFileTime) {
    // a has high part 1 and low part 0, b has high part 0 and a full low part, so comparing the
    // low parts first would reverse the result.
    const FILETIME a = vek::FileTimeFromUInt64(0x100000000ull), b = vek::FileTimeFromUInt64(0xFFFFFFFFull);
    EXPECT_EQ(CompareFileTime(&a, &b), 1); // the high part decides
    EXPECT_EQ(CompareFileTime(&b, &a), -1);
    EXPECT_EQ(CompareFileTime(&a, &a), 0);
}

TEST(Time, CurrentTimeAgreesWithTheSystemClock) {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const int64_t now = time(nullptr);
    EXPECT_LE(std::llabs(vek::UnixTimeFromFileTime(ft) - now), 2);

    SYSTEMTIME st;
    GetSystemTime(&st);
    FILETIME fromSt;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &fromSt));
    EXPECT_LE(std::llabs(vek::UnixTimeFromFileTime(fromSt) - now), 2);
    EXPECT_LT(st.wMilliseconds, 1000);
}

// Runs with a fixed time zone, restoring the previous one.
class TimeZone : public testing::Test {
protected:
    // Call it once per test: a second call would save the zone set by the first as the one to
    // restore. The old value is copied before setenv, which may invalidate the pointer from
    // getenv.
    void Use(const char* zone) {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the changed variable; TearDown needs the same after
        // restoring it.
        tzset();
    }
    void TearDown() override {
        // An unset TZ and an empty one mean different things, so the variable is removed if it
        // wasn't there before.
        if (hadOld_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

TEST_F(TimeZone, LocalFileTimesShiftByTheZoneOffset) {
    // POSIX zone strings count hours west of UTC as positive, hence the minus sign for an eastern
    // zone.
    Use("KST-9"); // nine hours east of UTC, no daylight saving time
    const FILETIME utc = vek::FileTimeFromUnixTime(1000000000);
    FILETIME local, back;
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(vek::UnixTimeFromFileTime(local), 1000000000 + 9 * 3600);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(CompareFileTime(&back, &utc), 0);

    SYSTEMTIME st, lt;
    GetSystemTime(&st);
    GetLocalTime(&lt);
    FILETIME a, b;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &a));
    ASSERT_TRUE(SystemTimeToFileTime(&lt, &b));
    const int64_t diff = vek::UnixTimeFromFileTime(b) - vek::UnixTimeFromFileTime(a);
    EXPECT_NEAR(static_cast<double>(diff), 9 * 3600.0, 2.0);
}

TEST(Time, TickCountsAndCounters) {
    const ULONGLONG t64 = GetTickCount64();
    const DWORD t32 = GetTickCount();
    // The subtraction wraps at 32 bits, so it holds even if the counter overflows between the
    // reads: 5 minus 0xFFFFFFFE gives 7.
    EXPECT_LE(static_cast<DWORD>(t32 - static_cast<DWORD>(t64)), 1000u); // the low 32 bits of the same clock
    EXPECT_LE(static_cast<DWORD>(timeGetTime() - t32), 1000u);

    LARGE_INTEGER frequency, c1, c2;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    // Ten million counts a second, so one count is 100 ns.
    EXPECT_EQ(frequency.QuadPart, 10000000);
    ASSERT_TRUE(QueryPerformanceCounter(&c1));
    Sleep(20);
    ASSERT_TRUE(QueryPerformanceCounter(&c2));
    // 20 ms at this frequency are 20 * 10000000 / 1000 = 200000 counts.
    EXPECT_GE(c2.QuadPart - c1.QuadPart, 20 * frequency.QuadPart / 1000); // slept at least the time asked
    EXPECT_GE(GetTickCount64() - t64, 20u);
    Sleep(0); // yields and returns
}

TEST(Time, TimerPeriodsArePaired) {
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    // Ending a period that was never begun is refused.
    EXPECT_EQ(timeEndPeriod(7), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    // Requests are counted: two begins allow two ends, and the third finds nothing left to end.
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO);
}

} // namespace
