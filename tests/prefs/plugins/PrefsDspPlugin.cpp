// A DSP plug-in for the preferences tests: two modules that leave the sound
// alone and count how often their configuration was opened. Built twice: with
// a header version the page takes and with one above it.

#include "siblings/yaf/DspModule.h"

#ifndef PREFS_DSP_VERSION
#define PREFS_DSP_VERSION 0x20
#endif

namespace {

struct Header {
    int version;
    char* description;
    winampDSPModule* (*getModule)(int index);
};

int g_configs[2];
void* g_parents[2];

int Index(winampDSPModule* module);

void Config(winampDSPModule* module) {
    ++g_configs[Index(module)];
    g_parents[Index(module)] = module->hwndParent;
}
int Init(winampDSPModule*) { return 0; }
int Modify(winampDSPModule*, short*, int frames, int, int, int) { return frames; }
void Quit(winampDSPModule*) {}

char g_quietName[] = "Quiet module";
char g_loudName[] = "Loud module";
char g_headerName[] = "Prefs test DSP";
winampDSPModule g_modules[2] = {{g_quietName, nullptr, nullptr, Config, Init, Modify, Quit, nullptr},
                                {g_loudName, nullptr, nullptr, Config, Init, Modify, Quit, nullptr}};

int Index(winampDSPModule* module) { return module == &g_modules[0] ? 0 : 1; }
winampDSPModule* GetModule(int index) { return index >= 0 && index < 2 ? &g_modules[index] : nullptr; }

Header g_header = {PREFS_DSP_VERSION, g_headerName, GetModule};

} // namespace

extern "C" __attribute__((visibility("default"))) Header* winampDSPGetHeader2() { return &g_header; }
// How often module `index` was configured, and the parent window it had then.
extern "C" __attribute__((visibility("default"))) int PrefsDspConfigCount(int index) { return g_configs[index]; }
extern "C" __attribute__((visibility("default"))) void* PrefsDspConfigParent(int index) { return g_parents[index]; }
#undef PREFS_DSP_VERSION
