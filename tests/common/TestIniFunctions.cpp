/*
 * Reads INI values and section keys back from a small file that the fixture writes into the
 * per-user mirror folder before each test and deletes afterwards. Bare file names resolve to that
 * folder, while full paths are opened as given. The tests also pin down what a missing key or
 * section gives.
 */
#include "common/IniFunctions.h"
#include "common/PathFunctions.h"

#include "UtilityTestSupport.h"

#include "platform/core/Folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace Yul;

// A file "in the program folder": the per-user mirror, which is searched first.
class IniFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        mirror_ = vek::PathToNative(vek::UserMirrorFolder());
        // Creates each parent in turn: for "/a/b" first "/a", then "/a/b". Results are ignored
        // because a folder may already exist, and a real failure shows up in the write below.
        for (size_t i = 1; i <= mirror_.size(); ++i)
            if (i == mirror_.size() || mirror_[i] == '/') mkdir(mirror_.substr(0, i).c_str(), 0700);
        ASSERT_TRUE(
            utiltest::WriteBytes(mirror_ + "/vektest-setting.ini",
                                 "[Service]\nHost = example.org \nPort=8080\nCount=12abc\n[Empty]\n"));
    }
    void TearDown() override { ::remove((mirror_ + "/vektest-setting.ini").c_str()); }
    std::string mirror_;
};

TEST_F(IniFunctions, BareNamesLiveInTheProgramFolder) {
    // The file has "Host = example.org " with blanks around the value, and they are trimmed.
    EXPECT_EQ(IniReadString(L"Service", L"Host", L"none", L"vektest-setting.ini"), L"example.org");
    EXPECT_EQ(IniReadString(L"Service", L"Missing", L"none", L"vektest-setting.ini"), L"none");
    EXPECT_EQ(AppIniReadString(L"Service", L"Host", L"vektest-setting.ini"), L"example.org");
    EXPECT_EQ(AppIniReadString(L"Service", L"Missing", L"vektest-setting.ini"), L"");
    EXPECT_EQ(AppIniReadInt(L"Service", L"Port", 1, L"vektest-setting.ini"), 8080);
    // The value is "12abc": the leading digits count and the rest is dropped, so the default of 1
    // is not used.
    EXPECT_EQ(AppIniReadInt(L"Service", L"Count", 1, L"vektest-setting.ini"), 12);
    EXPECT_EQ(AppIniReadInt(L"Service", L"Missing", 5, L"vektest-setting.ini"), 5);
}

TEST_F(IniFunctions, AbsolutePathsAreUsedAsTheyAre) {
    utiltest::Scratch scratch;
    ASSERT_TRUE(scratch.Ok());
    ASSERT_TRUE(utiltest::WriteBytes(scratch.Native("own.ini"), "[Service]\nHost=own\n"));
    EXPECT_EQ(IniReadString(L"Service", L"Host", L"", scratch.Path(L"own.ini")), L"own");
    EXPECT_EQ(AppIniReadString(L"Service", L"Host", scratch.Path(L"own.ini")), L"own");
    // The program-folder file of the same name is not read for a path.
    EXPECT_EQ(AppIniReadString(L"Service", L"Host", scratch.Path(L"vektest-setting.ini")), L"");
}

TEST_F(IniFunctions, SectionKeysInFileOrder) {
    // The stale entry shows that the list is replaced, not appended to.
    std::list<std::wstring> keys = {L"stale"};
    IniReadSectionKeys(L"vektest-setting.ini", keys, L"Service");
    EXPECT_EQ(keys, (std::list<std::wstring>{L"Host", L"Port", L"Count"}));
    EXPECT_EQ(IniReadSectionKeys(keys, L"Service", L"vektest-setting.ini"), 3);
    // A missing section also clears the list and returns 0, so the result does not tell it from an
    // empty one.
    EXPECT_EQ(IniReadSectionKeys(keys, L"Missing", L"vektest-setting.ini"), 0);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(IniReadSectionKeys(keys, L"Empty", L"vektest-setting.ini"), 0);
}

} // namespace
