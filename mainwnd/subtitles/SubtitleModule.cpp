/*
 * Loads the subtitle DLL on first need and keeps one handle to it, through which subtitle objects
 * are probed and given back. The module makes the objects, so they are released by its own
 * DestroyInstance export and not by delete. The probe creates an object, asks it for a cue time
 * and destroys it before answering.
 */
#include "mainwnd/SubtitleModule.h"

#include "platform/core/Module.h"
#include "subtitle/ISubtitle.h"

#include <atomic>
#include <mutex>

HMODULE g_hSubtitleModule = nullptr;

namespace mainwnd {

HMODULE SubtitleModule() {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    // A failed load leaves the handle null, so the next call tries again; the lock keeps two
    // threads from loading at once.
    if (!g_hSubtitleModule) g_hSubtitleModule = LoadLibraryW(kSubtitleModuleName);
    return g_hSubtitleModule;
}

void DestroySubtitleInstance(ISubtitle* subtitle) {
    if (!subtitle) return;
    HMODULE module = SubtitleModule();
    if (!module) return;
    auto destroy = reinterpret_cast<DestroyInstanceFn>(GetProcAddress(module, "DestroyInstance"));
    if (destroy) destroy(subtitle);
}

bool ReadsAsSubtitle(const std::wstring& path, const int codePages[2]) {
    HMODULE module = SubtitleModule();
    auto create = module ? reinterpret_cast<CreateFromFileFn>(GetProcAddress(module, "CreateFromFile")) : nullptr;
    ISubtitle* subtitle = nullptr;
    if (!create || !create(path.c_str(), codePages, -1, &subtitle) || !subtitle) return false;
    constexpr int64_t kNoCue = 0x7FFFFFFFFFFFFFFFLL;
    const int64_t first =
        subtitle->GetAdjacentCueTime(0, static_cast<int64_t>(0xC000000000000000ULL), subtitle->GetKind());
    DestroySubtitleInstance(subtitle);
    // The largest int64_t stands for "no cue", so a file the module can open but finds no cue in
    // is still refused.
    return first != kNoCue;
}

} // namespace mainwnd
