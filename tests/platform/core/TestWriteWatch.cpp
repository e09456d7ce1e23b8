// The watch on one file's writes: a writer's close, a removal and a rename
// away are seen, other files of the folder and an open for reading are not,
// and each look reports only what happened since the one before.

#include "platform/core/WriteWatch.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using vek::WriteWatch;
using vek::test::ScratchFolder;

namespace {

TEST(WriteWatch, SeesTheEndOfAWriteAndTheFileGoing) {
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.Ok());
    const std::string file = scratch.NativeJoin("picture.jpg");
    std::ofstream(file) << "";
    WriteWatch watch(scratch.Join(L"picture.jpg"));
    ASSERT_TRUE(watch.Valid());
    EXPECT_EQ(watch.Poll(), WriteWatch::Event::None) << "made before the watch";

    std::FILE* writer = std::fopen(file.c_str(), "wb");
    ASSERT_NE(writer, nullptr);
    std::fputs("half", writer);
    std::fflush(writer);
    EXPECT_EQ(watch.Poll(), WriteWatch::Event::None) << "still open for writing";
    std::fclose(writer);
    EXPECT_EQ(watch.Poll(), WriteWatch::Event::Written);
    EXPECT_EQ(watch.Poll(), WriteWatch::Event::None);

    std::ifstream(file).get();
    std::ofstream(scratch.NativeJoin("other.jpg")) << "x";
    EXPECT_EQ(watch.Poll(), WriteWatch::Event::None) << "a read and another file";

    // A writer that fails removes what it wrote after closing it.
    std::ofstream(file) << "partial";
    std::remove(file.c_str());
    EXPECT_EQ(watch.Poll(), WriteWatch::Event::Removed);

    std::ofstream(file) << "again";
    std::rename(file.c_str(), scratch.NativeJoin("moved.jpg").c_str());
    EXPECT_EQ(watch.Poll(), WriteWatch::Event::Removed);
}

TEST(WriteWatch, AFolderThatIsNotThereCannotBeWatched) {
    EXPECT_FALSE(WriteWatch(L"/nonexistent-folder-of-the-test/picture.jpg").Valid());
    EXPECT_FALSE(WriteWatch(L"picture.jpg").Valid());
}

} // namespace
