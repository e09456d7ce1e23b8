/*
 * Exercises the run log: how its file is named, what is written between opening and closing, and
 * which old logs are removed. The open log is one global, g_log, and its folder is shared by the
 * tests, so the fixture closes the log and removes the folder before and after each test. A test
 * that compares the whole text calls CloseLog before reading, because closing writes the last
 * banner.
 */
#include "AppTestSupport.h"

#include "app/LogFile.h"
#include "common/PathFunctions.h"
#include "platform/core/Time.h"

#include <cstdlib>

using namespace apptest;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Closing comes first: StartLog gives an empty path while a log is open, so one left over
        // from an earlier test would spoil the next start.
        CloseLog();
        folder_ = Native(GetLogFolder());
        Scratch::RemoveTree(folder_);
    }
    void TearDown() override {
        CloseLog();
        Scratch::RemoveTree(folder_);
    }
    // The names the next few seconds would use, from now on.
    std::vector<std::string> UpcomingNames(int attempt) {
        std::vector<std::string> names;
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        // StartLog names its file by the second in which it runs. Names for the current second and
        // the five after it are made, so the clock may tick over before StartLog without missing
        // them.
        for (int s = 0; s < 6; ++s) {
            // Seconds are added to the UTC tick count before the change to local time, so a step
            // past a minute, an hour or midnight carries over correctly.
            FILETIME later =
                vek::FileTimeFromUInt64(vek::FileTimeToUInt64(now) + s * vek::kFileTimeTicksPerSecond);
            FILETIME local;
            FileTimeToLocalFileTime(&later, &local);
            SYSTEMTIME t;
            FileTimeToSystemTime(&local, &t);
            names.push_back(Native(MakeLogFileName(GetLogFolder(), t, attempt)));
        }
        return names;
    }
    std::string folder_;
};

} // namespace

TEST(LogNames, DateTimeAndSuffix) {
    SYSTEMTIME t{};
    t.wYear = 2014;
    t.wMonth = 5;
    t.wDay = 31;
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 7;
    EXPECT_EQ(MakeLogFileName(L"/logs", t, 1), L"/logs/2014-05-31_09;05;07.txt");
    EXPECT_EQ(MakeLogFileName(L"/logs", t, 2), L"/logs/2014-05-31_09;05;07 (2).txt");
}

TEST_F(LogTest, ALogHasItsBannerFirstAndLastInTheAnsiCodePage) {
    const std::wstring path = StartLog();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(StartLog(), L""); // one log per run
    EXPECT_TRUE(WriteLogLine(g_log, L"open %s (%d)", std::wstring(L"movie.avi"), 3));
    EXPECT_EQ(CloseLog(), 1);
    EXPECT_TRUE(g_log.strPath.empty());
    EXPECT_FALSE(WriteLogLine(g_log, L"after close"));
    EXPECT_EQ(ReadFile(Native(path)), "====== VekPlayer Log File ======\r\nopen movie.avi (3)\r\n"
                                      "====== VekPlayer Log File ======\r\n");
}

TEST_F(LogTest, LinesAreCutAndConverted) {
    ::setenv("VEK_ACP", "949", 1);
    const std::wstring path = StartLog();
    ASSERT_FALSE(path.empty());
    // Of the 5000 characters 4097 remain, and the line end is added after the cut, so even a
    // shortened line ends in CR LF.
    WriteLogLine(g_log, L"%s", std::wstring(5000, L'x'));
    // In code page 949, chosen through VEK_ACP, U+D55C becomes the two bytes C7 D1.
    WriteLogLine(g_log, L"\ud55c");
    CloseLog();
    ::unsetenv("VEK_ACP");
    const std::string text = ReadFile(Native(path));
    const std::string banner = "====== VekPlayer Log File ======\r\n";
    EXPECT_EQ(text, banner + std::string(4097, 'x') + "\r\n" + "\xC7\xD1\r\n" + banner);
}

TEST_F(LogTest, ASecondLogInTheSameSecondGetsASuffix) {
    MakeFolders(folder_);
    for (const std::string& name : UpcomingNames(1))
        ASSERT_TRUE(WriteFile(name, "old"));
    const std::wstring path = StartLog();
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.find(L" (2).txt"), std::wstring::npos);
}

TEST_F(LogTest, AFolderNamedLikeTheLogMeansNoLog) {
    MakeFolders(folder_);
    for (const std::string& name : UpcomingNames(1))
        ::mkdir(name.c_str(), 0700);
    // A file of that name leads to the (2) suffix, but a folder of that name ends the attempt: no
    // second name is tried and g_log stays empty.
    EXPECT_EQ(StartLog(), L"");
    EXPECT_EQ(g_log.hFile, nullptr);
    EXPECT_TRUE(g_log.strPath.empty());
}

TEST_F(LogTest, MissingLogFolderIsCreatedWithItsParents) {
    Scratch::RemoveTree(Native(Yul::GetMakerAppDataFolder()));
    const std::wstring path = StartLog();
    ASSERT_FALSE(path.empty());
    struct stat st;
    EXPECT_EQ(::stat(Native(path).c_str(), &st), 0);
}

TEST_F(LogTest, OldLogsAreDeletedButTheOpenOneStays) {
    MakeFolders(folder_);
    ASSERT_TRUE(WriteFile(folder_ + "/2001-01-01_00;00;00.txt", "old"));
    ASSERT_TRUE(WriteFile(folder_ + "/OTHER.TXT", "old"));
    ASSERT_TRUE(WriteFile(folder_ + "/keep.log", "other"));
    const std::wstring path = StartLog();
    ASSERT_FALSE(path.empty());
    // The extension alone decides, in either case: OTHER.TXT goes although its name holds no date,
    // and keep.log stays. The open log is spared only until CloseLog.
    DeleteOldLogs();
    struct stat st;
    EXPECT_EQ(::stat(Native(path).c_str(), &st), 0);
    EXPECT_NE(::stat((folder_ + "/2001-01-01_00;00;00.txt").c_str(), &st), 0);
    EXPECT_NE(::stat((folder_ + "/OTHER.TXT").c_str(), &st), 0);
    EXPECT_EQ(::stat((folder_ + "/keep.log").c_str(), &st), 0);
    CloseLog();
    DeleteOldLogs();
    EXPECT_NE(::stat(Native(path).c_str(), &st), 0);
}
