/*
 * Looks up the subtitle module's exports by name on each call and forwards one stream to them. A
 * module that does not load and a missing export both give false, so callers cannot tell them
 * apart.
 */
#include "common/SubtitleStreamBinding.h"

#include <mutex>

namespace {
std::mutex g_lock;
HMODULE g_module = nullptr;
} // namespace

namespace Yul {

HMODULE GetSubtitleModule() {
    std::lock_guard guard(g_lock);
    // Test and load stay under one lock, so two threads making the first call cannot both load.
    if (!g_module) g_module = LoadLibraryW(L"Subtitle.dll");
    return g_module;
}

bool CreateStreamSubtitle(ISubtitleStream** streams, ISubtitle** out) {
    HMODULE module = GetSubtitleModule();
    if (!module) return false;
    auto create = reinterpret_cast<CreateFromStreamFn>(GetProcAddress(module, "CreateFromStream"));
    if (!create) return false;
    return create(streams, 1, out) != 0;
}

bool AddSubtitleStream(ISubtitleStream** streams, ISubtitle* subtitle) {
    HMODULE module = GetSubtitleModule();
    if (!module) return false;
    auto add = reinterpret_cast<AddStreamFn>(GetProcAddress(module, "AddStream"));
    if (!add) return false;
    return add(streams, 1, subtitle) != 0;
}

} // namespace Yul
