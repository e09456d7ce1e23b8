/*
 * Exercises the Windows-style global, local and process-heap allocators: sizes, lock counts,
 * handle identity, last-error codes and zeroing. A block is made, looked at through the query
 * calls, resized or freed, and then its stale handle is used again to see it refused. The tests
 * share the process heap but no blocks, so they don't depend on each other. Within a test the
 * order matters, because the lock counts and sizes checked later are left by the earlier calls.
 * The last test moves blocks between threads.
 */
#include "platform/core/Memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Follows one moveable block from allocation to a stale handle. GHND combines moveable with
// zeroed, hence the check for sixteen zero bytes.
TEST(GlobalMemory, MoveableBlocksCountLocks) {
    HGLOBAL h = GlobalAlloc(GHND, 16);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 16u);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);

    auto* p = static_cast<BYTE*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(static_cast<void*>(p), h); // a moveable handle is not the address
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p[i], 0) << i;
    EXPECT_EQ(GlobalLock(h), p);
    // GMEM_LOCKCOUNT masks the lock count out of the flags. Two GlobalLock calls have been made by
    // now, at the same address, so it reads 2.
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
    EXPECT_EQ(GlobalHandle(p), h);

    EXPECT_TRUE(GlobalUnlock(h)); // still locked once
    // The odd value is planted so that the NO_ERROR below has to be written by the call itself.
    // Unlocking goes from 2 to 1 (TRUE), from 1 to 0 (FALSE with NO_ERROR), then fails (FALSE with
    // ERROR_NOT_LOCKED). A caller has to read the last error to tell the last two apart.
    SetLastError(1234);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));

    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalFree(h), h); // a stale handle is refused
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

// For a fixed block the handle and the address are one value, so locking hands the handle back and
// leaves the count at 0.
TEST(GlobalMemory, FixedBlocksAreTheirAddress) {
    HGLOBAL h = GlobalAlloc(GPTR, 8);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalLock(h), h);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_EQ(GlobalHandle(h), h);
    // An address inside the block is not its handle: only the start is recognised.
    EXPECT_EQ(GlobalHandle(static_cast<char*>(h) + 1), nullptr);
    EXPECT_EQ(LocalFree(h), nullptr);

    HLOCAL l = LocalAlloc(LPTR, 0); // zero bytes fixed: a real, distinct block
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(LocalSize(l), 0u);
    EXPECT_EQ(LocalFree(l), nullptr);
}

TEST(GlobalMemory, ReallocationMovesOnlyWhereAllowed) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    // This lock stays held through the next steps. The second GlobalLock further down raises the
    // count to 2, which is why two unlocks follow each other there.
    std::memcpy(GlobalLock(h), "abcd", 4);

    // Locked and without GMEM_MOVEABLE: may shrink, may not move to grow.
    EXPECT_EQ(GlobalReAlloc(h, 2, 0), h);
    EXPECT_EQ(GlobalSize(h), 2u);
    // The block was allocated with 4 bytes and shrunk to 2, so growing to 4 needs no move even
    // while it is locked.
    EXPECT_EQ(GlobalReAlloc(h, 4, 0), h); // back within its allocation
    EXPECT_EQ(GlobalReAlloc(h, 1 << 20, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    // GMEM_MOVEABLE lets it move; the handle stays, the growth is zeroed.
    EXPECT_EQ(GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
    // The last byte of the 1 MiB block, to show that the zeroing reaches the end of the growth.
    EXPECT_EQ(p[(1 << 20) - 1], 0);
    EXPECT_EQ(GlobalHandle(p), h);
    GlobalUnlock(h);
    GlobalUnlock(h);

    // Unlocked: discarding to zero bytes keeps the handle; locking it fails.
    EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MOVEABLE), h);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_TRUE(GlobalFlags(h) & GMEM_DISCARDED);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISCARDED));
    // Reallocating a discarded block to a real size brings it back under the same handle.
    EXPECT_EQ(GlobalReAlloc(h, 3, GMEM_ZEROINIT), h);
    EXPECT_EQ(GlobalSize(h), 3u);
    EXPECT_EQ(GlobalFree(h), nullptr);

    // A fixed block moves only with GMEM_MOVEABLE, and its handle moves with it.
    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 4);
    EXPECT_EQ(GlobalReAlloc(fixed, 1 << 20, 0), nullptr);
    HGLOBAL moved = GlobalReAlloc(fixed, 1 << 20, GMEM_MOVEABLE);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(GlobalLock(moved), moved);
    EXPECT_EQ(GlobalSize(moved), 1u << 20);
    // The allocator may manage to grow the block where it is. The old handle is stale only if the
    // address changed.
    if (moved != fixed) {
        EXPECT_EQ(GlobalSize(fixed), 0u);
    }

    // GMEM_MODIFY turns it into a moveable block with a handle of its own.
    HGLOBAL modified = GlobalReAlloc(moved, 0, GMEM_MODIFY | GMEM_MOVEABLE);
    ASSERT_NE(modified, nullptr);
    EXPECT_NE(modified, moved);
    // The data stays at its address, and only the handle is new: locking the new handle gives the
    // old one, and GlobalHandle leads back.
    EXPECT_EQ(GlobalLock(modified), moved);
    EXPECT_EQ(GlobalHandle(moved), modified);
    GlobalUnlock(modified);
    EXPECT_EQ(GlobalFree(modified), nullptr);
    EXPECT_EQ(GlobalReAlloc(modified, 1, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(ProcessHeap, AllocatesZeroesAndValidates) {
    HANDLE heap = GetProcessHeap();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(GetProcessHeap(), heap);

    auto* p = static_cast<BYTE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY | HEAP_NO_SERIALIZE, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(HeapSize(heap, 0, p), 64u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(p[i], 0) << i;
    // Dirties the whole block, so that zeros seen after the growth can't be left over from the
    // first allocation.
    std::memset(p, 0xFF, 64);

    // In place only: 1 MiB doesn't fit in a block of 64 bytes and is refused, leaving p valid,
    // while 32 does fit.
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 1 << 20), nullptr);
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 32), p);
    EXPECT_EQ(HeapSize(heap, 0, p), 32u);
    p = static_cast<BYTE*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 4096));
    ASSERT_NE(p, nullptr);
    // The block was cut to 32 bytes, so byte 31 is the last one to survive. Bytes 32 to 63 held
    // 0xFF before the cut, so they have to be cleared although they lay in the old allocation.
    EXPECT_EQ(p[31], 0xFF);
    EXPECT_EQ(p[32], 0); // growth beyond the size is zeroed
    EXPECT_EQ(p[4095], 0);

    int notFromTheHeap = 0;
    EXPECT_FALSE(HeapFree(heap, 0, &notFromTheHeap));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(HeapSize(heap, 0, &notFromTheHeap), static_cast<SIZE_T>(-1));
    EXPECT_EQ(HeapAlloc(reinterpret_cast<HANDLE>(&notFromTheHeap), 0, 1), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(HeapFree(heap, 0, nullptr));

    EXPECT_TRUE(HeapFree(heap, 0, p));
    // Freeing the same block twice is reported as a failure.
    EXPECT_FALSE(HeapFree(heap, 0, p));
}

TEST(ProcessHeap, BlocksPassBetweenThreads) {
    // Blocks made on one thread are freed on another, as the posted heap
    // blocks of the modules are.
    std::vector<void*> blocks(2000);
    std::thread producer([&] {
        for (size_t i = 0; i < blocks.size(); ++i)
            blocks[i] = HeapAlloc(GetProcessHeap(), 0, 16 + i % 64);
    });
    producer.join();
    // The worker threads only count failures, and the main thread asserts once after joining them.
    std::atomic<int> failures{0};
    std::vector<std::thread> consumers;
    for (int t = 0; t < 4; ++t) {
        consumers.emplace_back([&, t] {
            // Thread t takes blocks t, t + 4, t + 8 and so on, so the four threads free each block
            // exactly once. The size has to match the producer's formula: block 70 has 16 + 70 %
            // 64 = 22 bytes.
            for (size_t i = t; i < blocks.size(); i += 4) {
                if (HeapSize(GetProcessHeap(), 0, blocks[i]) != 16 + i % 64) ++failures;
                if (!HeapFree(GetProcessHeap(), 0, blocks[i])) ++failures;
                HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 8);
                // The block is freed while still locked once, and GlobalFree is expected to
                // succeed all the same.
                if (!GlobalLock(g) || GlobalFree(g) != nullptr) ++failures;
            }
        });
    }
    for (auto& thread : consumers)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
