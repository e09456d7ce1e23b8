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

} // namespace mainwnd
