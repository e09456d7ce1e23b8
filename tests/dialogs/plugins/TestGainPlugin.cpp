// A DSP plug-in for the loader's tests: two modules that halve or double
// the samples, counting their initialisations and quits.

#include "siblings/yaf/DspModule.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct Header {
    int version;
    char* description;
    winampDSPModule* (*getModule)(int index);
};

int g_inits[2];
int g_quits[2];

int Index(winampDSPModule* module);

// A hold keeps the next call of ModifySamples inside the plug-in for a while
// (or until its module quits), so that a test can act while the audio thread
// is in there; a module that quits meanwhile is counted.
std::atomic<bool> g_holdNext{false};
std::atomic<winampDSPModule*> g_inside{nullptr};
std::atomic<int> g_quitsWhileInside{0};
std::atomic<bool> g_released{false};

int Init(winampDSPModule* module) {
    ++g_inits[Index(module)];
    return 0;
}
void Quit(winampDSPModule* module) {
    if (g_inside.load() == module) {
        ++g_quitsWhileInside;
        g_released = true;
    }
    ++g_quits[Index(module)];
}
void Config(winampDSPModule*) {}
int Modify(winampDSPModule* module, short* samples, int frames, int, int channels, int) {
    if (g_holdNext.exchange(false)) {
        g_released = false;
        g_inside = module;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!g_released.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g_inside = nullptr;
    }
    for (int i = 0; i < frames * channels; ++i)
        samples[i] = static_cast<short>(Index(module) == 0 ? samples[i] / 2 : samples[i] * 2);
    return frames;
}

char g_halfName[] = "Half";
char g_doubleName[] = "Double";
char g_headerName[] = "Test gain";
winampDSPModule g_modules[2] = {{g_halfName, nullptr, nullptr, Config, Init, Modify, Quit, nullptr},
                                {g_doubleName, nullptr, nullptr, Config, Init, Modify, Quit, nullptr}};

int Index(winampDSPModule* module) { return module == &g_modules[0] ? 0 : 1; }

winampDSPModule* GetModule(int index) { return index >= 0 && index < 2 ? &g_modules[index] : nullptr; }

Header g_header = {0x20, g_headerName, GetModule};

} // namespace

extern "C" __attribute__((visibility("default"))) Header* winampDSPGetHeader2() { return &g_header; }
// What the tests read back.
extern "C" __attribute__((visibility("default"))) int TestGainCount(int quits, int index) {
    return quits ? g_quits[index] : g_inits[index];
}
// Holds the next call of ModifySamples; true while one is held.
extern "C" __attribute__((visibility("default"))) void TestGainHoldNext() {
    g_holdNext = true;
}
extern "C" __attribute__((visibility("default"))) int TestGainHeld() {
    return g_inside.load() != nullptr;
}
extern "C" __attribute__((visibility("default"))) int TestGainQuitsWhileInside() {
    return g_quitsWhileInside.load();
}
