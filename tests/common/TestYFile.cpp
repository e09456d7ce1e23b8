/*
 * Checks that YFile reads, seeks and reports its state on real files, each test working in its own
 * scratch directory. Every test writes its data first, opens it through YFile and compares the
 * results with the known bytes. A closed file shows itself by a Tell() of -1, size 0 and an empty
 * name.
 */
#include "common/YFile.h"

#include "UtilityTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(YFile, ReadsSeeksAndReportsItsName) {
    utiltest::Scratch scratch;
    ASSERT_TRUE(scratch.Ok());
    ASSERT_TRUE(utiltest::WriteBytes(scratch.Native("data.bin"), "0123456789"));
    YFile file;
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_EQ(file.Read(nullptr, 0), 0u);
    EXPECT_EQ(file.Close(), 1); // nothing open
    ASSERT_EQ(file.Open(scratch.Path(L"data.bin")), 1);
    EXPECT_EQ(file.name, scratch.Path(L"data.bin"));
    EXPECT_EQ(file.GetSize(), 10);
    EXPECT_EQ(file.IsSeekable(), 1);
    // RequestPosition returns 0 and moves nothing: the read below still starts at byte 0.
    EXPECT_EQ(file.RequestPosition(5), 0);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file.Tell(), 4);
    EXPECT_EQ(file.Seek(8), 8);
    EXPECT_EQ(file.Read(buffer, 8), 2u);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(file.Read(buffer, 8), 0u); // end of file
    // A refused seek leaves the position alone, so Tell still gives 10.
    EXPECT_EQ(file.Seek(-1), -1);
    EXPECT_EQ(file.Tell(), 10);
    EXPECT_EQ(file.Close(), 1);
    EXPECT_TRUE(file.name.empty());
    EXPECT_EQ(file.Tell(), -1);
}

TEST(YFile, OpenFailsForMissingFilesAndReplacesAnOpenOne) {
    utiltest::Scratch scratch;
    ASSERT_TRUE(scratch.Ok());
    ASSERT_TRUE(utiltest::WriteBytes(scratch.Native("a"), "aaaa"));
    ASSERT_TRUE(utiltest::WriteBytes(scratch.Native("b"), "bb"));
    YFile file;
    ASSERT_EQ(file.Open(scratch.Path(L"a")), 1);
    ASSERT_EQ(file.Open(scratch.Path(L"b")), 1);
    EXPECT_EQ(file.GetSize(), 2);
    // The failed open has already let go of "b", so name and size are those of a closed file.
    EXPECT_EQ(file.Open(scratch.Path(L"missing")), 0);
    EXPECT_TRUE(file.name.empty());
    EXPECT_EQ(file.GetSize(), 0);
    const std::unique_ptr<YFileBase> clone = file.Clone();
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->Tell(), -1);
    EXPECT_EQ(clone->Open(scratch.Path(L"a")), 1);
    EXPECT_EQ(clone->GetSize(), 4);
}

TEST(YFile, OthersMayWriteAndDeleteWhileItIsOpen) {
    utiltest::Scratch scratch;
    ASSERT_TRUE(scratch.Ok());
    ASSERT_TRUE(utiltest::WriteBytes(scratch.Native("grow.bin"), "12"));
    YFile file;
    ASSERT_EQ(file.Open(scratch.Path(L"grow.bin")), 1);
    ASSERT_TRUE(utiltest::WriteBytes(scratch.Native("grow.bin"), "1234"));
    // The size is not remembered from Open: it was 2 bytes then and is 4 after the rewrite.
    EXPECT_EQ(file.GetSize(), 4);
    EXPECT_EQ(::remove(scratch.Native("grow.bin").c_str()), 0);
    char buffer[4];
    EXPECT_EQ(file.Read(buffer, 4), 4u);
}

} // namespace
