// The ring buffers of the download threads and the packet queue of the pins.

#include "filters/ynf/PacketQueue.h"
#include "filters/ynf/YStreamBuffer.h"
#include "platform/dshow/MediaType.h"
#include "tests/filters/ynf/YnfTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <dirent.h>
#include <memory>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>
#include <vector>

namespace {

using vek::ynf::YFStreamBuffer;
using vek::ynf::YMStreamBuffer;
using vek::ynf::YStreamBuffer;

// The step of 7 is odd, so the pattern repeats after 256 bytes and not before: seed 3 gives 3, 10,
// 17 and so on. A read shifted by less than 256 bytes therefore comes back as different data.
std::vector<uint8_t> BufferBytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

std::string BufferTempFolder() { return ynftest::TempDir(); }

// Counts files and subfolders alike, hidden ones included, and leaves out the two dot entries. A
// folder that can't be opened gives 0, just like an empty one, so a check for 1 says more than a
// check for 0.
size_t EntriesIn(const std::string& folder) {
    size_t n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
        closedir(d);
    }
    return n;
}

// Both kinds of storage must behave alike.
class StreamBufferKinds : public ::testing::TestWithParam<bool> {
protected:
    // The test parameter picks the storage: false keeps the ring in memory, true puts it in a file
    // under a temporary folder. Returning the base class lets one test body run against both.
    std::unique_ptr<YStreamBuffer> Make(uint32_t capacity) {
        if (!GetParam()) return std::make_unique<YMStreamBuffer>(capacity);
        folder_ = BufferTempFolder();
        return std::make_unique<YFStreamBuffer>(capacity, folder_);
    }
    std::string folder_;
};

TEST_P(StreamBufferKinds, WriteUpToCapacityThenRefuses) {
    auto b = Make(100);
    ASSERT_EQ(b->Capacity(), 100u);
    // Positions are stream offsets, not indexes into the ring: after Reset(1000) the first byte
    // written is at 1000, and the first 60 bytes move End to 1060.
    b->Reset(1000);
    const auto data = BufferBytes(101, 3);
    EXPECT_FALSE(b->Write(data.data(), 0)) << "an empty write";
    EXPECT_TRUE(b->Write(data.data(), 60));
    // 60 of the 100 bytes are taken, so 40 fit and 41 are refused as a whole.
    EXPECT_FALSE(b->Write(data.data() + 60, 41)) << "one byte more than the free space";
    EXPECT_EQ(b->End(), 1060u) << "a refused write writes nothing";
    EXPECT_TRUE(b->Write(data.data() + 60, 40)) << "exactly the free space";
    EXPECT_EQ(b->FreeSpace(), 0u);
    std::vector<uint8_t> out(100);
    EXPECT_EQ(b->Read(out.data(), 1000, 100), 100u) << "the whole window from its start";
    EXPECT_EQ(out, std::vector<uint8_t>(data.begin(), data.begin() + 100));
    EXPECT_EQ(b->Read(out.data(), 1000, 101), 0u) << "one byte past the end";
    EXPECT_EQ(b->Read(out.data(), 999, 1), 0u) << "before the start";
    EXPECT_EQ(b->Read(out.data(), 1100, 1), 0u) << "at the end";
}

// Taken modulo 64, the write positions run 0, 24, 48, 8, 32, 56, 16, 40 and then 0 again. Those at
// 48 and 56 cross a multiple of 64, by 8 and 16 bytes, and the one at 40 ends exactly on one. 400
// is 16 × 24 + 16, so the last transfer is a short one.
TEST_P(StreamBufferKinds, TransfersAcrossTheRingEnd) {
    auto b = Make(64);
    b->Reset(0);
    const auto data = BufferBytes(400, 9);
    uint32_t written = 0, read = 0;
    // Writes of 24 and reads of 24 wrap the ring at every offset; a write that
    // ends exactly at the ring's end leaves the next write at offset 0.
    while (written < 400) {
        const uint32_t n = std::min<uint32_t>(24, 400 - written);
        ASSERT_TRUE(b->Write(data.data() + written, n)) << written;
        written += n;
        std::vector<uint8_t> out(n);
        ASSERT_EQ(b->Read(out.data(), read, n), n);
        ASSERT_EQ(out, std::vector<uint8_t>(data.begin() + read, data.begin() + read + n)) << read;
        // The limit has to move first, since Release stops at it. Without this pair the ring would
        // hold 48 of its 64 bytes after two rounds, and the third write of 24 would be refused.
        b->AllowRelease(read + n);
        b->Release(read + n);
        read += n;
        EXPECT_EQ(b->Start(), read);
    }
}

// The window starts as 100 to 150 in a ring of 64 bytes. Release moves the start no further than
// the limit: with the limit at 120, a release to 140 stops at 120. A limit of 400 lies more than
// 64 bytes past the end, so the window empties at 400 and the later release to 120 changes
// nothing.
struct ReleaseCase {
    const char* name;
    uint32_t allow;   // AllowRelease position (after 50 bytes written at 100)
    uint32_t release; // then Release position
    uint32_t start, end, limit;
};

TEST_P(StreamBufferKinds, ReleaseTable) {
    const ReleaseCase cases[] = {
        {"release is held back by the limit", 120, 140, 120, 150, 120},
        {"within the window", 140, 130, 130, 150, 140},
        {"limit below the start changes nothing", 90, 140, 100, 150, 100},
        {"release to the end empties at the end", 149, 149, 149, 150, 149},
        {"allow more than a window beyond empties there", 400, 120, 400, 400, 400},
        {"release exactly to the end resets", 150, 150, 150, 150, 150},
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = Make(64);
        b->Reset(100);
        const auto data = BufferBytes(50, 1);
        ASSERT_TRUE(b->Write(data.data(), 50));
        b->AllowRelease(c.allow);
        b->Release(c.release);
        EXPECT_EQ(b->Start(), c.start);
        EXPECT_EQ(b->End(), c.end);
        EXPECT_EQ(b->ReleaseLimit(), c.limit);
        // What is left reads back as written.
        if (b->End() > b->Start()) {
            std::vector<uint8_t> out(b->End() - b->Start());
            ASSERT_EQ(b->Read(out.data(), b->Start(), uint32_t(out.size())), out.size());
            // data[0] sits at position 100, so a start of 120 is compared with the 30 bytes from
            // index 20 on.
            EXPECT_EQ(out, std::vector<uint8_t>(data.begin() + (b->Start() - 100), data.end()));
        }
    }
}

// The count is relative to the start: 10 + 8 is 18, under the limit of 25, so the release goes
// through in full. Positions 18 to 30 are 12 bytes still held, which leaves 20 of 32 free.
TEST_P(StreamBufferKinds, ReleaseBytesCountsFromTheStart) {
    auto b = Make(32);
    b->Reset(10);
    const auto data = BufferBytes(20, 5);
    ASSERT_TRUE(b->Write(data.data(), 20));
    b->AllowRelease(25);
    b->ReleaseBytes(8);
    EXPECT_EQ(b->Start(), 18u);
    EXPECT_EQ(b->FreeSpace(), 32u - 12u);
}

INSTANTIATE_TEST_SUITE_P(Storage, StreamBufferKinds, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(FileStreamBuffer, IsPrivateAndLeavesNothingBehind) {
    const std::string folder = BufferTempFolder();
    // A file already at the given path (another player's, or a planted one)
    // is neither truncated nor used.
    const std::string existing = folder + "/cache.bin";
    FILE* f = fopen(existing.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("someone else's bytes", f);
    fclose(f);
    {
        // The inner block ends the buffer's life before the last checks, so they see what its
        // destructor leaves. No Reset is called, and the first byte still reads back at position
        // 0.
        YFStreamBuffer b(4096, existing);
        ASSERT_EQ(b.Capacity(), 4096u);
        const auto data = BufferBytes(3000, 2);
        ASSERT_TRUE(b.Write(data.data(), 3000));
        EXPECT_EQ(EntriesIn(folder), 1u) << "the ring has no name in the folder";
        std::vector<uint8_t> out(3000);
        ASSERT_EQ(b.Read(out.data(), 0, 3000), 3000u);
        EXPECT_EQ(out, data);
    }
    struct stat info {};
    ASSERT_EQ(stat(existing.c_str(), &info), 0);
    // The text is 20 characters long and fputs writes no terminating zero, so an untouched file
    // has exactly 20 bytes.
    EXPECT_EQ(info.st_size, 20);
    EXPECT_EQ(EntriesIn(folder), 1u);
}

// A constructor has no return value, so a file that can't be made shows as capacity 0. Write and
// Read can still be called and refuse.
TEST(FileStreamBuffer, UnusableFolderGivesCapacityZero) {
    YFStreamBuffer b(4096, "/nonexistent-folder-of-ynf/x/cache.bin");
    EXPECT_EQ(b.Capacity(), 0u);
    const uint8_t one = 1;
    EXPECT_FALSE(b.Write(&one, 1));
    uint8_t out;
    EXPECT_EQ(b.Read(&out, 0, 1), 0u);
}

using vek::ynf::kNoPacketTime;
using vek::ynf::PacketQueue;
using vek::ynf::YPacket;

std::unique_ptr<YPacket> MakeQueuePacket(size_t size, REFERENCE_TIME start, bool mergeable, uint8_t fill) {
    auto p = std::make_unique<YPacket>();
    p->data.assign(size, fill);
    p->start = start;
    p->mergeable = mergeable;
    return p;
}

// The arriving packet's flag decides: the first packet is not mergeable itself, yet it takes in
// the other two. It keeps its time of 1000 and grows to 10 + 5 + 2000 bytes.
TEST(PacketQueue, MergesUntimedPacketsIntoTheLastTimedOne) {
    PacketQueue q;
    q.Push(MakeQueuePacket(10, 1000, false, 1));
    q.Push(MakeQueuePacket(5, kNoPacketTime, true, 2));
    q.Push(MakeQueuePacket(2000, kNoPacketTime, true, 3));
    EXPECT_EQ(q.GetCount(), 1);
    EXPECT_EQ(q.GetBytes(), 2015);
    auto p = q.Pop();
    ASSERT_TRUE(p);
    std::vector<uint8_t> expected(10, 1);
    expected.insert(expected.end(), 5, 2);
    expected.insert(expected.end(), 2000, 3);
    EXPECT_EQ(p->data, expected);
    EXPECT_EQ(p->start, 1000);
    EXPECT_EQ(q.GetBytes(), 0);
}

TEST(PacketQueue, WhatIsNeverMerged) {
    struct Case {
        const char* name;
        std::function<void(YPacket&)> change; // applied to the second, mergeable untimed packet
        bool firstTimed;
        bool markerBetween;
    };
    const Case cases[] = {
        {"a discontinuity", [](YPacket& p) { p.discontinuity = 1; }, true, false},
        {"a timed packet", [](YPacket& p) { p.start = 5; }, true, false},
        {"not mergeable", [](YPacket& p) { p.mergeable = 0; }, true, false},
        {"a media type", [](YPacket& p) {
             // CreateMediaType allocates a copy, so the packet does not point at the local
             // structure, which ends with the lambda.
             AM_MEDIA_TYPE type{};
             p.mediaType = CreateMediaType(&type);
         }, true, false},
        {"after an untimed packet", [](YPacket&) {}, false, false},
        {"after an end marker", [](YPacket&) {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketQueue q;
        // 0 is a real start time, distinct from kNoPacketTime, so this packet counts as timed.
        q.Push(MakeQueuePacket(10, c.firstTimed ? 0 : kNoPacketTime, false, 1));
        if (c.markerBetween) q.Push(nullptr);
        auto second = MakeQueuePacket(4, kNoPacketTime, true, 2);
        c.change(*second);
        q.Push(std::move(second));
        // An end marker takes a place in the count but adds no bytes.
        EXPECT_EQ(q.GetCount(), c.markerBetween ? 3 : 2);
        EXPECT_EQ(q.GetBytes(), 14);
        EXPECT_EQ(q.Pop()->data.size(), 10u);
        if (c.markerBetween) {
            // This has to be asked before Pop, which hands the marker out as a null pointer.
            EXPECT_TRUE(q.FrontIsEndMarker());
            EXPECT_EQ(q.Pop(), nullptr);
        }
        EXPECT_EQ(q.Pop()->data.size(), 4u);
        EXPECT_EQ(q.GetCount(), 0);
        EXPECT_EQ(q.GetBytes(), 0);
    }
}

TEST(PacketQueue, ClearFreesEverything) {
    PacketQueue q;
    // The packets are not mergeable, so five stay five, and the marker makes six.
    for (int i = 0; i < 5; ++i) q.Push(MakeQueuePacket(100, i, false, uint8_t(i)));
    q.Push(nullptr);
    EXPECT_EQ(q.GetCount(), 6);
    q.Clear();
    EXPECT_EQ(q.GetCount(), 0);
    EXPECT_EQ(q.GetBytes(), 0);
}

} // namespace
