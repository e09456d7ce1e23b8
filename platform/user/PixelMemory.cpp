// Memory for large pixel buffers (see UserLayer.h).

#include "platform/core/LargePages.h"
#include "platform/user/UserLayer.h"

#include <new>

namespace vek::user {
namespace {

// What a large buffer is mapped as. Its last large page is mostly only partly
// used; in small pages that tail takes a fault for every 4 KB at the first
// write (for a full-screen surface some 280 faults, which on a virtual
// machine cost several times what the whole large pages before it do). Mapped
// whole, the tail is one large page too; its unused part is memory the buffer
// holds for nothing, so the tail is rounded up only where that adds at most a
// quarter to the buffer.
size_t MappedBytes(size_t bytes) {
    const size_t whole = (bytes + core::kLargePageBytes - 1) / core::kLargePageBytes * core::kLargePageBytes;
    return whole - bytes <= bytes / 4 ? whole : bytes;
}

} // namespace

void* AllocatePixels(size_t bytes) {
    if (bytes < core::kLargePageBytes) return ::operator new(bytes ? bytes : 1);
    void* pixels = core::MapLargePages(MappedBytes(bytes));
    if (!pixels) throw std::bad_alloc();
    return pixels;
}

void FreePixels(void* pixels, size_t bytes) {
    if (!pixels) return;
    if (bytes < core::kLargePageBytes) {
        ::operator delete(pixels);
        return;
    }
    core::UnmapLargePages(pixels, MappedBytes(bytes));
}

void AdviseLargePages(void* pixels, size_t bytes) {
    core::AdviseLargePages(pixels, bytes);
}

} // namespace vek::user
