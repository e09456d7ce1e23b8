// A DSP plug-in for the loader's tests: two modules that halve or double
// the samples, counting their initialisations and quits.

#include "siblings/yaf/DspModule.h"

namespace {

struct Header {
    int version;
    char* description;
    winampDSPModule* (*getModule)(int index);
};

int g_inits[2];
int g_quits[2];

int Index(winampDSPModule* module);

int Init(winampDSPModule* module) {
    ++g_inits[Index(module)];
    return 0;
}
void Quit(winampDSPModule* module) { ++g_quits[Index(module)]; }
void Config(winampDSPModule*) {}
int Modify(winampDSPModule* module, short* samples, int frames, int, int channels, int) {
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
