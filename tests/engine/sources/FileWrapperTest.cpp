// Probe file access: the plain-read wrapper and the in-memory window.

#include "engine/FileWrapper.h"

#include "platform/core/Files.h"
#include "tests/engine/sources/SourcesTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace file_wrapper_test {

// A file of `size` bytes whose byte at offset i is (i * 7 + i / 251) & 0xFF.
std::wstring PatternFile(const std::string& name, size_t size) {
    std::vector<uint8_t> bytes(size);
    // i * 7 alone repeats every 256 bytes; the i / 251 term shifts later stretches so that a read
    // from the wrong offset shows up. Offset 0 holds 0, while offset 256 holds (1792 + 1) & 0xFF =
    // 1.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    return sourcestest::WriteTempFile(name, bytes);
}

// Computes the expected byte without touching the file, so it must stay the same formula as in
// PatternFile. Offset 511 gives (3577 + 2) & 0xFF = 251.
uint8_t PatternAt(uint64_t i) {
    return static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
}

} // namespace file_wrapper_test

TEST(FileWrapperTest, WindowRemapsOnlyWhenAReadLeavesIt) {
    // A large sparse file: the window arithmetic, not the bytes, is under test.
    const std::wstring path = sourcestest::TempPath(L"large.bin");
    const std::string native = vek::PathToNative(path);
    const int fd = ::open(native.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Sets the length to 100,000,000 bytes without writing them; the gaps read as zeros.
    ASSERT_EQ(::ftruncate(fd, 100 * 1000 * 1000), 0);
    ASSERT_EQ(::pwrite(fd, "RIFF", 4, 0), 4);
    // Offset 70000 lies past the first 65536-byte granule, so reaching it needs a view with a
    // different start.
    ASSERT_EQ(::pwrite(fd, "deep", 4, 70000), 4);
    ::close(fd);

    FileWrapperMemoryMap file;
    file.SetWindow(1024);
    ASSERT_TRUE(file.Open(path, 1));
    EXPECT_EQ(file.Granularity(), 65536u);
    const BYTE* data = nullptr;
    uint32_t count = 12;
    ASSERT_TRUE(file.Read(&data, &count));
    EXPECT_EQ(count, 12u);
    EXPECT_EQ(std::memcmp(data, "RIFF", 4), 0);
    EXPECT_EQ(file.ViewOffset(), 0);
    EXPECT_EQ(file.FillCount(), 1);

    ASSERT_TRUE(file.Seek(70000, 0));
    count = 8;
    ASSERT_TRUE(file.Read(&data, &count));
    EXPECT_EQ(std::memcmp(data, "deep", 4), 0);
    // A view starts at the read position rounded down to the granularity: 70000 becomes 65536.
    EXPECT_EQ(file.ViewOffset(), 65536);
    // The window is counted from the read position, not from the rounded start, so the view holds
    // 4464 bytes of lead-in plus 1024, 5488 in all.
    EXPECT_EQ(file.ViewLength(), 70000u + 1024u - 65536u);
    EXPECT_EQ(file.FillCount(), 2);
    int64_t position = 0;
    ASSERT_TRUE(file.Tell(&position));
    // Reading moves the position by the bytes delivered: 70000 + 8.
    EXPECT_EQ(position, 70008);

    // Back before the view: remapped again.
    ASSERT_TRUE(file.Seek(100, 0));
    count = 4;
    ASSERT_TRUE(file.Read(&data, &count));
    EXPECT_EQ(file.ViewOffset(), 0);
    EXPECT_EQ(file.FillCount(), 3);
}

TEST(FileWrapperTest, ReadsAreCutAtTheEndAndSeeksStayInside) {
    using namespace file_wrapper_test;
    const std::wstring path = PatternFile("hundred.bin", 100);
    FileWrapperMemoryMap mapped;
    mapped.SetWindow(1024);
    FileWrapperGeneral plain;
    // Both wrappers go through the same interface and the same expectations, so a caller may swap
    // one for the other.
    IFileWrapper* wrappers[] = {&mapped, &plain};
    ASSERT_TRUE(mapped.Open(path, 1));
    ASSERT_TRUE(plain.Open(path, 1));
    for (IFileWrapper* file : wrappers) {
        SCOPED_TRACE(file == &mapped ? "mapped" : "plain");
        int64_t size = 0;
        ASSERT_TRUE(file->GetSize(&size));
        EXPECT_EQ(size, 100);
        EXPECT_TRUE(file->Seek(100, 0)) << "to the size itself";
        EXPECT_FALSE(file->Seek(101, 0));
        EXPECT_FALSE(file->Seek(-1, 0));
        // The second argument picks the origin: 0 the start, 1 the current position, 2 the end.
        // Here 100 - 5 gives 95.
        ASSERT_TRUE(file->Seek(-5, 2));
        int64_t position = 0;
        ASSERT_TRUE(file->Tell(&position));
        EXPECT_EQ(position, 95);
        EXPECT_FALSE(file->Seek(1, 2));
        ASSERT_TRUE(file->Tell(&position));
        EXPECT_EQ(position, 95) << "a failed seek changes nothing";
        // From position 95 this sum does not fit in 64 bits; it has to be refused, not wrapped to
        // a negative offset.
        EXPECT_FALSE(file->Seek(INT64_MAX, 1)) << "no overflow past the size";

        ASSERT_TRUE(file->Seek(90, 0));
        const BYTE* data = nullptr;
        // count goes in as the wish and comes back as the amount delivered: 24 asked at offset 90
        // of 100 leaves 10.
        uint32_t count = 24;
        ASSERT_TRUE(file->Read(&data, &count));
        ASSERT_EQ(count, 10u);
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(data[i], PatternAt(90 + i));
    }
}

TEST(FileWrapperTest, PlainReadsStopAtTheBufferAndOpenKeepsThePath) {
    using namespace file_wrapper_test;
    const std::wstring path = PatternFile("big.bin", 4000);
    FileWrapperGeneral plain;
    ASSERT_TRUE(plain.Open(path, 1));
    const BYTE* data = nullptr;
    uint32_t count = 1024;
    ASSERT_TRUE(plain.Read(&data, &count));
    // The file has 4000 bytes, so the cut to 512 comes from the wrapper's buffer, not from the
    // end. Callers must use the returned count.
    EXPECT_EQ(count, 512u);
    EXPECT_EQ(data[511], PatternAt(511));

    FileWrapperMemoryMap mapped;
    // Mode 2 is refused, but the path is recorded even though the file is not open.
    EXPECT_FALSE(mapped.Open(path, 2));
    EXPECT_EQ(mapped.GetPath(), path);
    EXPECT_FALSE(mapped.IsOpen());
    // The wrapper still had big.bin open. A failed Open replaces the path and leaves no size to
    // report, hence the -1 below.
    EXPECT_FALSE(plain.Open(sourcestest::TempPath(L"missing.bin"), 1));
    EXPECT_EQ(plain.GetPath(), sourcestest::TempPath(L"missing.bin"));
    int64_t size = 0;
    EXPECT_FALSE(plain.GetSize(&size));
    EXPECT_EQ(size, -1);
    EXPECT_FALSE(plain.Open(sourcestest::TempPath(L""), 1)) << "a folder is not a file";
    // Close succeeds although the last Open failed, and it clears the remembered path.
    ASSERT_TRUE(plain.Close());
    EXPECT_EQ(plain.GetPath(), L"");
}

TEST(FileWrapperTest, EmptyFileOpensWithoutAWindow) {
    const std::wstring path = sourcestest::WriteTempFile("empty.bin", std::string());
    FileWrapperMemoryMap mapped;
    mapped.SetWindow(1024);
    // An empty file has no bytes for a window, so Open reports failure. The size is still known as
    // 0, unlike the missing file above, whose GetSize fails.
    EXPECT_FALSE(mapped.Open(path, 1));
    EXPECT_FALSE(mapped.IsOpen());
    int64_t size = -1;
    ASSERT_TRUE(mapped.GetSize(&size));
    EXPECT_EQ(size, 0);
    const BYTE* data = nullptr;
    uint32_t count = 4;
    EXPECT_FALSE(mapped.Read(&data, &count));
}

TEST(FileWrapperTest, StorageFailuresRaiseTheInPageError) {
    using namespace file_wrapper_test;
    const std::wstring path = PatternFile("failing.bin", 200000);
    {
        FileWrapperMemoryMap mapped;
        mapped.SetWindow(1024);
        ASSERT_TRUE(mapped.Open(path, 1));
        // Set after Open, for files matching this name: one more fill may succeed, then the next
        // fails with EIO.
        FileWrapperTesting::FailWindowFills(L"failing.bin", EIO, 1);
        const BYTE* data = nullptr;
        uint32_t count = 16;
        ASSERT_TRUE(mapped.Read(&data, &count)) << "the first fill succeeds";
        // 150000 is inside the file but outside the first view, so the next read must fill again
        // and meets the failure.
        ASSERT_TRUE(mapped.Seek(150000, 0));
        EXPECT_THROW(mapped.Read(&data, &count), ProbeInPageError);
        // The setting is not tied to the wrapper, so it is replaced before the next block opens
        // the same file.
        FileWrapperTesting::FailWindowFills(L"", 0);
    }
    {
        // The file shrinks under an open wrapper: a window past the new end
        // cannot be filled, as a mapped view would fault there.
        FileWrapperMemoryMap mapped;
        mapped.SetWindow(1024);
        ASSERT_TRUE(mapped.Open(path, 1));
        ASSERT_EQ(::truncate(vek::PathToNative(path).c_str(), 1000), 0);
        // The seek still succeeds beyond the new end of 1000 bytes, so the shrinking is noticed by
        // the read and not here.
        ASSERT_TRUE(mapped.Seek(100000, 0));
        const BYTE* data = nullptr;
        uint32_t count = 16;
        EXPECT_THROW(mapped.Read(&data, &count), ProbeInPageError);
    }
}
