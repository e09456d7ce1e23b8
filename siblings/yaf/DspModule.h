#pragma once
// The record of a Winamp DSP plug-in module, which the audio filter calls.

// A Winamp DSP plug-in module as its DLL lays it out. The filter calls
// ModifySamples with interleaved 16-bit samples in a buffer with room for twice
// as many frames; the plug-in answers how many frames it left there.
struct winampDSPModule {
    char* description;
    void* hwndParent;
    void* hDllInstance;
    void (*Config)(winampDSPModule* this_mod);
    int (*Init)(winampDSPModule* this_mod);
    int (*ModifySamples)(winampDSPModule* this_mod, short* samples, int numsamples, int bps, int nch,
                         int srate);
    void (*Quit)(winampDSPModule* this_mod);
    void* userData;
};
