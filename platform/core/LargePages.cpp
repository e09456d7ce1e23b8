#include "platform/core/LargePages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

namespace vek::core {
namespace {

constexpr size_t kPage = 4096;

size_t RoundUp(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

} // namespace

size_t MappedPageBytes(size_t bytes) {
    return RoundUp(bytes ? bytes : 1, kPage);
}

void* MapLargePages(size_t bytes) {
    const size_t length = MappedPageBytes(bytes);
    // Mapped with a large page to spare, so that it can start on a large-page
    // boundary; the rest goes back at once.
    const size_t mapped = length + kLargePageBytes;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = RoundUp(start, kLargePageBytes);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = aligned + length;
    if (start + mapped > end) munmap(reinterpret_cast<void*>(end), start + mapped - end);
    AdviseLargePages(reinterpret_cast<void*>(aligned), length);
    return reinterpret_cast<void*>(aligned);
}

void UnmapLargePages(void* pages, size_t bytes) {
    if (pages) munmap(pages, MappedPageBytes(bytes));
}

void AdviseLargePages(void* pixels, size_t bytes) {
#ifdef MADV_HUGEPAGE
    if (!pixels || bytes < kLargePageBytes) return;
    const uintptr_t first = RoundUp(reinterpret_cast<uintptr_t>(pixels), kPage);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(pixels) + bytes) / kPage * kPage;
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)pixels;
    (void)bytes;
#endif
}

void ReleasePages(void* begin, size_t bytes) {
    if (!begin) return;
    const uintptr_t first = RoundUp(reinterpret_cast<uintptr_t>(begin), kPage);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(begin) + bytes) / kPage * kPage;
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

void* MapFileMemory(const char* name, size_t bytes, int* file) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        close(fd);
        return nullptr;
    }
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    *file = fd;
    return mapped;
}

void FaultInAhead(std::shared_ptr<const void> hold, const void* begin, size_t bytes) {
    if (!begin || bytes == 0) return;
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin) / kPage * kPage;
    const uintptr_t end = RoundUp(reinterpret_cast<uintptr_t>(begin) + bytes, kPage);
    std::thread([hold = std::move(hold), first, end] {
#ifdef MADV_POPULATE_WRITE
        // backs the pages and maps them writable in one call
        madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#endif
        // A first access from the process still costs a trip through the
        // system per page here: a read of a byte of each page takes it. Only
        // reads, so a picture written meanwhile stays as it is written.
        // Those reads race with the picture's writes on purpose: the race
        // detector's build leaves them out (the pages are backed above).
#if !defined(__SANITIZE_THREAD__)
        for (uintptr_t page = first; page < end; page += kPage)
            (void)*reinterpret_cast<const volatile uint8_t*>(page);
#endif
    }).detach();
}

void KeepSmallPages(void* begin, size_t bytes) {
#ifdef MADV_NOHUGEPAGE
    if (!begin) return;
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin) / kPage * kPage;
    const uintptr_t end = RoundUp(reinterpret_cast<uintptr_t>(begin) + bytes, kPage);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_NOHUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}

} // namespace vek::core
