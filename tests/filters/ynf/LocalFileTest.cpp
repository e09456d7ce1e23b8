// Local files for the readers: the plain file and the one read through a
// read-ahead block, against the bytes written.

#include "filters/ynf/YFileBase.h"

#include "tests/filters/ynf/YnfTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The byte is the low 8 bits of i * 131 xor i >> 8. The second term changes every 256 bytes, so
// data from a wrong block show up: position 0 gives 0, while 256 gives 1.
std::string LocalPattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131) ^ (i >> 8));
    return s;
}

TEST(LocalFile, ReadsWhileAnotherWriterAppends) {
    const std::string path = ynftest::TempDir() + "/growing.bin";
    std::ofstream writer(path, std::ios::binary);
    const std::string data = LocalPattern(10000);
    writer.write(data.data(), 4000);
    // Without the flush the bytes could still sit in the stream's buffer and the reader would not
    // see 4000.
    writer.flush();
    vek::ynf::YFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    EXPECT_STREQ(file.Name(), path.c_str());
    EXPECT_EQ(file.GetSize(), 4000u);
    writer.write(data.data() + 4000, 6000);
    writer.flush();
    // The size follows the file as it grows, from 4000 to 10000, without a new open.
    EXPECT_EQ(file.GetSize(), 10000u);
    std::string got(10000, '\0');
    EXPECT_EQ(file.Seek(0), 0u);
    EXPECT_EQ(file.Read(got.data(), 10000), 10000u);
    EXPECT_TRUE(got == data);
    EXPECT_EQ(file.Tell(), 10000u);
    char name[8];
    EXPECT_EQ(file.GetFileName(name, sizeof name), 0u) << "too long for the buffer";
    EXPECT_TRUE(file.Close());
    EXPECT_STREQ(file.Name(), "");
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_FALSE(file.Open((path + ".missing").c_str()));
}

TEST(LocalFile, BlockCachedReadsMatchTheFile) {
    const std::string path = ynftest::TempDir() + "/blocks.bin";
    const std::string data = LocalPattern(50000);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is opened below.
    std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    vek::ynf::YCacheFile file(4096);
    ASSERT_TRUE(file.Open(path.c_str()));
    EXPECT_EQ(file.Kind(), vek::ynf::YFileBase::kBlockCached);
    // With blocks of 4096, the 20 bytes at 4090 end at 4110 and so need two blocks; 100 bytes at
    // 49990 stop at the file's end after 10.
    struct Step {
        uint64_t seek; // applied before the read
        DWORD count;
        DWORD expected;
    };
    // Reads inside a block, across blocks, of several whole blocks, at the end and past it.
    const Step steps[] = {{0, 10, 10},      {10, 100, 100},      {4090, 20, 20},       {5000, 20000, 20000},
                          {49990, 100, 10}, {60000, 10, 0},      {100, 4096, 4096},    {0, 50000, 50000}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.seek);
        const uint64_t at = file.Seek(s.seek);
        // A seek past the end stops at the end: 60000 becomes 50000, and the read there gives 0.
        EXPECT_EQ(at, std::min<uint64_t>(s.seek, data.size()));
        std::string got(s.count, '\0');
        ASSERT_EQ(file.Read(got.data(), s.count), s.expected);
        EXPECT_TRUE(got.substr(0, s.expected) == data.substr(size_t(at), s.expected));
        EXPECT_EQ(file.Tell(), at + s.expected);
    }
    // As an unsigned number -5 is close to 2^64, yet it must go to 0 and not to the end as 60000
    // does.
    EXPECT_EQ(file.Seek(uint64_t(-5)), 0u) << "a position that went negative clamps to the start";
    std::unique_ptr<vek::ynf::YFileBase> clone = file.Clone();
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->Kind(), vek::ynf::YFileBase::kBlockCached);
    EXPECT_STREQ(clone->Name(), "") << "a clone is unopened";
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.Read(&*std::string(4, '\0').begin(), 4), 0u);
}

} // namespace
