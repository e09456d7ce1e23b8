// A shared object in the plug-in folder that is no DSP plug-in.
extern "C" __attribute__((visibility("default"))) int NotAPlugin() { return 1; }
