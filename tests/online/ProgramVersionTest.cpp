// The installed-program version query over the real registry files and INI
// files in a scratch folder: every row kind, the second registry path, the
// folder's trailing separator, empty and missing values, and names that are
// not in the table.

#include "online/browser/ProgramVersion.h"

#include "common/RegistryFunctions.h"
#include "platform/registry/Registry.h"
#include "tests/common/FixtureTools.h"
#include "tests/online/OnlineTestSupport.h"

#include <gtest/gtest.h>

namespace {

using onlinetest::W;

const wchar_t* kPlayerUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VekPlayer";
const wchar_t* kStreamer = L"SOFTWARE\\QUINDLE\\VekTVStreamer";
const wchar_t* kLauncher = L"SOFTWARE\\QUINDLE\\YrLauncher";

class ProgramVersion : public ::testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean() {
        for (const wchar_t* key : {kPlayerUninstall, kStreamer, kLauncher}) {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
            RegDeleteTreeW(HKEY_CURRENT_USER, key);
        }
    }
    fixture::ScratchDir dir;
};

TEST_F(ProgramVersion, RegistryRowsAnswerTheStoredText) {
    EXPECT_EQ(GetInstalledProgramVersion(L"VEKPLAYER"), L"Not Installed");
    ASSERT_TRUE(Yul::RegWriteString(HKEY_LOCAL_MACHINE, kPlayerUninstall, L"DisplayVersion", L"2.2.72.5234"));
    EXPECT_EQ(GetInstalledProgramVersion(L"VEKPLAYER"), L"2.2.72.5234");
    // An empty value is a version text too.
    ASSERT_TRUE(Yul::RegWriteString(HKEY_LOCAL_MACHINE, kStreamer, L"Version", L""));
    EXPECT_EQ(GetInstalledProgramVersion(L"VEKTVSTREAMER"), L"");
    // Only the value named by the row counts.
    ASSERT_TRUE(Yul::RegWriteString(HKEY_CURRENT_USER, kStreamer, L"Version", L"9"));
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kStreamer);
    EXPECT_EQ(GetInstalledProgramVersion(L"VEKTVSTREAMER"), L"Not Installed");
}

TEST_F(ProgramVersion, NamesCompareExactly) {
    ASSERT_TRUE(Yul::RegWriteString(HKEY_LOCAL_MACHINE, kPlayerUninstall, L"DisplayVersion", L"1"));
    for (const wchar_t* name : {L"vekplayer", L"VekPlayer", L"", L"VEKPLAYER ", L"UNKNOWN"})
        EXPECT_EQ(GetInstalledProgramVersion(name), L"Wrong Program Name") << onlinetest::U8(name);
    size_t count = 0;
    const auto* rows = vek::online::InstalledProgramTable(count);
    for (size_t i = 0; i < count; ++i)
        EXPECT_NE(GetInstalledProgramVersion(rows[i].name), L"Wrong Program Name") << onlinetest::U8(rows[i].name);
}

TEST_F(ProgramVersion, IniRowsReadTheFileInTheProgramsFolder) {
    const std::string folder = dir.path();
    fixture::WriteText(dir / "YrLauncher.ini", "[GENERAL]\r\nVERSION=3.1.4\r\n");
    EXPECT_EQ(GetInstalledProgramVersion(L"YRLAUNCHER"), L"Not Installed");

    // The folder from the machine's key, with or without a trailing separator.
    for (const std::string& value : {folder, folder + "/"}) {
        ASSERT_TRUE(Yul::RegWriteString(HKEY_LOCAL_MACHINE, kLauncher, L"ProgramFolder", W(value)));
        EXPECT_EQ(GetInstalledProgramVersion(L"YRLAUNCHER"), L"3.1.4") << value;
    }
    // Only the user's key: the second path.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kLauncher);
    ASSERT_TRUE(Yul::RegWriteString(HKEY_CURRENT_USER, kLauncher, L"ProgramFolder", W(folder)));
    EXPECT_EQ(GetInstalledProgramVersion(L"YRLAUNCHER"), L"3.1.4");

    // The folder exists, the key or the file does not.
    fixture::WriteText(dir / "YrLauncher.ini", "[GENERAL]\r\nOTHER=1\r\n");
    EXPECT_EQ(GetInstalledProgramVersion(L"YRLAUNCHER"), L"Not Installed");
    std::remove((dir / "YrLauncher.ini").c_str());
    EXPECT_EQ(GetInstalledProgramVersion(L"YRLAUNCHER"), L"Not Installed");
    // A folder value that names no folder of this machine.
    ASSERT_TRUE(Yul::RegWriteString(HKEY_CURRENT_USER, kLauncher, L"ProgramFolder", L""));
    EXPECT_EQ(GetInstalledProgramVersion(L"YRLAUNCHER"), L"Not Installed");
}

} // namespace
