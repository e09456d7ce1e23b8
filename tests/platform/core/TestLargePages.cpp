// Memory in a file that another process can map, faulted in ahead of its
// first writer.

#include "platform/core/LargePages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The file's pages are in memory after being faulted in ahead, what they held
// is unchanged, and a second mapping of the file (as the display server has)
// sees the same bytes. The memory is held until that is done, not longer.
TEST(FileMemory, FaultedInAheadItIsInMemoryAndKeepsWhatItHolds) {
    const size_t pageBytes = 4096, pages = 64;
    const size_t bytes = pages * pageBytes;
    int fd = -1;
    void* mapped = vek::core::MapFileMemory("vek-test-file-memory", bytes, &fd);
    ASSERT_NE(mapped, nullptr);
    ASSERT_GE(fd, 0);
    auto* first = static_cast<uint8_t*>(mapped);
    first[5] = 7;
    first[bytes - 1] = 9;
    void* other = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(other, MAP_FAILED);
    const auto* seen = static_cast<const uint8_t*>(other);
    auto inMemory = [&] {
        std::vector<unsigned char> resident(pages);
        if (mincore(other, bytes, resident.data()) != 0) return size_t{0};
        size_t n = 0;
        for (unsigned char r : resident)
            n += r & 1;
        return n;
    };
    EXPECT_LT(inMemory(), pages); // only what was written so far

    std::shared_ptr<void> memory(mapped, [bytes, fd](void* m) {
        munmap(m, bytes);
        close(fd);
    });
    std::weak_ptr<void> held = memory;
    vek::core::FaultInAhead(memory, mapped, bytes);
    memory.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!held.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(held.expired()) << "the memory is still held";
    EXPECT_EQ(inMemory(), pages);
    EXPECT_EQ(seen[5], 7);
    EXPECT_EQ(seen[bytes - 1], 9);
    size_t others = 0;
    for (size_t i = 0; i < bytes; ++i)
        others += seen[i] != 0;
    EXPECT_EQ(others, 2u);
    munmap(other, bytes);
}

} // namespace
