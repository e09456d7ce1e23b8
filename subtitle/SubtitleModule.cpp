// The module's exports: the only names it shows to its host.

#include "subtitle/FileSubtitle.h"
#include "subtitle/ISubtitle.h"
#include "subtitle/StreamSubtitle.h"
#include "subtitle/SubtitleRegistry.h"

// C linkage keeps each exported name unmangled so the host can look it up, and default visibility
// exports it even when the build hides symbols.
#define VEK_EXPORT extern "C" __attribute__((visibility("default")))

using namespace vek::subtitle;

// codePages may be null; CreateSubtitleFromFile then uses its own default pair.
VEK_EXPORT BOOL CreateFromFile(const wchar_t* path, const int codePages[2], int defaultColour,
                               ISubtitle** out) {
    return CreateSubtitleFromFile(path, codePages, defaultColour, out);
}

VEK_EXPORT BOOL CreateFromStream(ISubtitleStream** streams, int count, ISubtitle** out) {
    return CreateSubtitleFromStream(streams, count, out);
}

VEK_EXPORT BOOL AddStream(ISubtitleStream** streams, int count, ISubtitle* subtitle) {
    return AddSubtitleStream(streams, count, subtitle);
}

// A null or unregistered pointer is ignored.
VEK_EXPORT void DestroyInstance(ISubtitle* subtitle) {
    DestroySubtitle(subtitle);
}
