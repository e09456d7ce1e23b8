#pragma once
// Pages of their own for large pixel buffers (window surfaces, video surfaces,
// picture samples), mapped on a 2 MB boundary and asking the system for 2 MB
// pages: a first write all over a 1080p buffer then takes a few faults instead
// of two thousand. The pages are zero as the system hands them out and take
// memory only where something is written.

#include <cstddef>
#include <memory>

namespace vek::core {

constexpr size_t kLargePageBytes = size_t(2) << 20;

// `bytes` rounded up to whole 4 KB pages: what MapLargePages maps.
size_t MappedPageBytes(size_t bytes);

// Null when the system has no memory for it.
void* MapLargePages(size_t bytes);
void UnmapLargePages(void* pages, size_t bytes);

// Asks for 2 MB pages over the whole 4 KB pages of [pixels, pixels + bytes).
// Only a request: where the system gives no large pages it changes nothing.
void AdviseLargePages(void* pixels, size_t bytes);

// Gives the memory of the whole 4 KB pages inside [begin, begin + bytes) of
// private memory back to the system: they read as zero afterwards and take
// memory again only where something touches them.
void ReleasePages(void* begin, size_t bytes);
// Keeps [begin, begin + bytes) in 4 KB pages, so that the system does not
// fill pages given back inside it to make up a large page again.
void KeepSmallPages(void* begin, size_t bytes);

// Memory in a file of its own (a memfd named `name`), which another process
// such as the display server can map: `bytes` of it mapped shared, its
// descriptor in `*file` (closed by the caller after munmap). Null when it
// cannot be made.
void* MapFileMemory(const char* name, size_t bytes, int* file);

// Faults the whole 4 KB pages inside [begin, begin + bytes) in on a thread of
// its own, without changing what they hold, so that whoever writes them first
// (a video picture scaled into a new buffer) takes no faults there: on this
// kind of memory (a file's, without large pages) two thousand faults a frame
// cost tens of milliseconds. `hold` keeps the memory mapped until it is done.
void FaultInAhead(std::shared_ptr<const void> hold, const void* begin, size_t bytes);

} // namespace vek::core
