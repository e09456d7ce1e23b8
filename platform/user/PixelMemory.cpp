// Memory for large pixel buffers (see UserLayer.h).

#include "platform/core/LargePages.h"
#include "platform/user/UserLayer.h"

#include <new>

namespace vek::user {

void* AllocatePixels(size_t bytes) {
    if (bytes < core::kLargePageBytes) return ::operator new(bytes ? bytes : 1);
    void* pixels = core::MapLargePages(bytes);
    if (!pixels) throw std::bad_alloc();
    return pixels;
}

void FreePixels(void* pixels, size_t bytes) {
    if (!pixels) return;
    if (bytes < core::kLargePageBytes) {
        ::operator delete(pixels);
        return;
    }
    core::UnmapLargePages(pixels, bytes);
}

void AdviseLargePages(void* pixels, size_t bytes) {
    core::AdviseLargePages(pixels, bytes);
}

} // namespace vek::user
