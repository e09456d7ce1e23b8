// What keeps the control module loaded.

#include "vekx/VekXModuleState.h"

#include "platform/net/WinInet.h"
#include "platform/ui/WinResources.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace vekx {

namespace {
// Atomic because a logo fetch gives up its count on its own thread. DllCanUnloadNow agrees to
// unloading only at exactly zero.
std::atomic<long> g_moduleObjects{0};
} // namespace

// Each call needs exactly one ModuleObjectDestroyed. For background work, count before starting
// the thread, or the module could be unloaded before the thread has counted itself.
void ModuleObjectCreated() {
    ++g_moduleObjects;
}
void ModuleObjectDestroyed() {
    --g_moduleObjects;
}
long ModuleObjectCount() {
    return g_moduleObjects.load();
}

void ModuleStart() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The null handle makes these process-wide WinINet settings, so they also apply to the
        // host's other connections. The result is ignored: if a call fails, the previous limit
        // stays.
        for (DWORD option : {DWORD{INTERNET_OPTION_MAX_CONNS_PER_SERVER}, DWORD{INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER}}) {
            DWORD limit = 20;
            InternetSetOptionW(nullptr, option, &limit, sizeof limit);
        }
        RegisterModuleStrings();
    });
}

void RegisterModuleStrings() {
    // Has its own flag, so a direct call and the one from ModuleStart register the texts once
    // between them. Sharing ModuleStart's flag would deadlock, since this runs inside that
    // call_once.
    static std::once_flag once;
    std::call_once(once, [] {
        static const struct {
            unsigned id;
            const wchar_t* text;
        } kTexts[] = {
            {214, L"Remaining buffering time : %d Sec"},
            {215, L"Seeking / %02d:%02d:%02d %s"},
            {216, L"Volume : %3d %%"},
            {217, L"Mute On"},
            {218, L"Mute Off"},
            {60039, L"Copy the Current Frame"},
            {60040, L"Save the Current Frame"},
        };
        for (const auto& entry : kTexts) vek::ui::RegisterStringResource(entry.id, entry.text);
    });
}

namespace {
std::mutex g_textLock;
std::unordered_map<unsigned, std::wstring>& TextCache() {
    static auto* cache = new std::unordered_map<unsigned, std::wstring>; // lives with the process
    return *cache;
}
} // namespace

// Returns a copy, so the caller holds nothing that the lock protects. A failed load gives an empty
// string and is not cached: an id asked for before its text is available is looked up again next
// time. Text beyond 4095 characters is cut to fit the buffer.
std::wstring LoadText(unsigned id) {
    std::lock_guard<std::mutex> guard(g_textLock);
    auto& cache = TextCache();
    if (auto it = cache.find(id); it != cache.end()) return it->second;
    wchar_t buffer[4096] = {};
    const int length = LoadStringW(nullptr, id, buffer, 4096);
    if (length <= 0) return {};
    return cache.emplace(id, std::wstring(buffer, static_cast<size_t>(length))).first->second;
}

} // namespace vekx
