// Memory for large pixel buffers (see UserLayer.h).

#include "platform/user/UserLayer.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace vek::user {
namespace {

constexpr size_t kPage = 4096;
constexpr size_t kLargePage = size_t(2) << 20;

size_t RoundUp(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

} // namespace

void* AllocatePixels(size_t bytes) {
    if (bytes < kLargePage) return ::operator new(bytes ? bytes : 1);
    const size_t length = RoundUp(bytes, kPage);
    // Mapped on a large-page boundary, so that every whole large page of it
    // can be one; the rest of the mapping goes back at once.
    const size_t mapped = length + kLargePage;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = RoundUp(start, kLargePage);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = aligned + length;
    if (start + mapped > end) munmap(reinterpret_cast<void*>(end), start + mapped - end);
    AdviseLargePages(reinterpret_cast<void*>(aligned), length);
    return reinterpret_cast<void*>(aligned);
}

void FreePixels(void* pixels, size_t bytes) {
    if (!pixels) return;
    if (bytes < kLargePage) {
        ::operator delete(pixels);
        return;
    }
    munmap(pixels, RoundUp(bytes, kPage));
}

void AdviseLargePages(void* pixels, size_t bytes) {
#ifdef MADV_HUGEPAGE
    if (!pixels || bytes < kLargePage) return;
    const uintptr_t first = RoundUp(reinterpret_cast<uintptr_t>(pixels), kPage);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(pixels) + bytes) / kPage * kPage;
    // Only a request: where the system gives no large pages it changes nothing.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)pixels;
    (void)bytes;
#endif
}

} // namespace vek::user
