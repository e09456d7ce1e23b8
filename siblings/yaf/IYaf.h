#pragma once
// The audio filter's face: its class, the control interface IYaf with every
// operation at its slot (slot n is vtable entry n; IUnknown takes 0 to 2), the
// capture status record and the DSP plug-in record it calls.
//
// Every operation returns an HRESULT and never throws. Setters check their
// argument (E_INVALIDARG out of range, E_POINTER for a null pointer) and take
// effect on the running stream at once, ramped so that nothing clicks, except
// the output sample format (mode and option 9) and the output rate (option
// 19), which the next output connection takes.

#include "platform/com/Unknown.h"
#include "siblings/yaf/DspModule.h"

#include <cstdint>

// {7CA92689-F7AA-4067-B7EE-8693FB265085}: the filter (module "yaf.so").
VEK_GUID(CLSID_YAF, 0x7CA92689, 0xF7AA, 0x4067, 0xB7, 0xEE, 0x86, 0x93, 0xFB, 0x26, 0x50, 0x85);
// {7CA92688-F7AA-4067-B7EE-8693FB265085}
VEK_GUID(IID_IYaf, 0x7CA92688, 0xF7AA, 0x4067, 0xB7, 0xEE, 0x86, 0x93, 0xFB, 0x26, 0x50, 0x85);

// Slot 66 fills it. The name is empty while no capture runs.
struct YafCaptureInfo {
    wchar_t fileName[260];
    int32_t sampleRate;
    int32_t channels;
    int32_t frames; // sample frames written so far
};

// Bits of the codec mask (slot 3): a cleared bit makes the filter refuse that
// codec so that another decoder can take it. Codecs without a bit are always
// taken.
enum YafCodecBits : int32_t {
    YafCodecVorbis = 2,
    YafCodecAmr = 8,
    YafCodecFlac = 32,
    YafCodecAdpcm = 64,
    YafCodecNellymoser = 128,
    YafCodecG711 = 256, // mu-law and A-law
};

// Output sample format (slots 5 and 6).
enum YafOutputMode : int {
    YafOutputInteger = 0,        // PCM of the width of option 9 (then 16-bit)
    YafOutputFloat = 1,          // 32-bit float only
    YafOutputFloatPreferred = 2, // float, else integer PCM (the default)
};

struct IYaf : public IUnknown {
    STDMETHOD(SetAudioSupportedCodecs)(int32_t mask) = 0;  // 3; -1 = every codec
    STDMETHOD(GetAudioSupportedCodecs)(int32_t* mask) = 0; // 4
    STDMETHOD(SetAudioFilterMode)(int mode) = 0;           // 5: YafOutputMode
    STDMETHOD(GetAudioFilterMode)(int* mode) = 0;          // 6
    // 0: the stream's own channels; 1 to 8: mixed to the usual layout of that count.
    STDMETHOD(SetAudioOutputChannels)(int channels) = 0;  // 7
    STDMETHOD(GetAudioOutputChannels)(int* channels) = 0; // 8
    // Width of integer output: 16, 24 or 32 bits.
    STDMETHOD(SetAudioOption9)(int bits) = 0;  // 9
    STDMETHOD(GetAudioOption9)(int* bits) = 0; // 10
    STDMETHOD(Reserved11)() = 0;               // 11 to 14: E_NOTIMPL
    STDMETHOD(Reserved12)() = 0;
    STDMETHOD(Reserved13)() = 0;
    STDMETHOD(Reserved14)() = 0;
    // The play rate (0.1 to 16): asked of the graph, whose source then sends
    // the stream at that rate; the filter fits the sound to it.
    STDMETHOD(SetAudioFilterRate)(double rate) = 0;  // 15
    STDMETHOD(GetAudioFilterRate)(double* rate) = 0; // 16
    // Non-zero: a rate other than 1 keeps the pitch (time stretch); zero: it
    // shifts the pitch with the speed.
    STDMETHOD(SetPlayRatePitch)(int keepPitch) = 0;  // 17
    STDMETHOD(GetPlayRatePitch)(int* keepPitch) = 0; // 18
    // Output sample rate: 0 the stream's own, else 8000 to 192000 Hz.
    STDMETHOD(SetAudioOption19)(int rate) = 0;  // 19
    STDMETHOD(GetAudioOption19)(int* rate) = 0; // 20
    // Down-mix: 0 scales the mix so that it cannot clip, 1 keeps the standard
    // coefficients (louder).
    STDMETHOD(SetAudioOption21)(int unscaled) = 0;  // 21
    STDMETHOD(GetAudioOption21)(int* unscaled) = 0; // 22
    STDMETHOD(SetAudioGain)(double factor) = 0;     // 23: linear, 0 to 16
    STDMETHOD(GetAudioGain)(double* factor) = 0;    // 24
    STDMETHOD(Reserved25)() = 0;                    // 25 to 30: E_NOTIMPL
    STDMETHOD(Reserved26)() = 0;
    STDMETHOD(Reserved27)() = 0;
    STDMETHOD(Reserved28)() = 0;
    STDMETHOD(Reserved29)() = 0;
    STDMETHOD(Reserved30)() = 0;
    // Audio streams: the connected inputs, in pin order.
    STDMETHOD(GetAudioStreamCount)(int* count) = 0; // 31
    // The upstream pin's name, cut to *length - 1 units; *length receives the
    // units written (without the terminator).
    STDMETHOD(GetAudioStreamName)(int index, wchar_t* name, int* length) = 0; // 32
    STDMETHOD(SetCurrentAudioStream)(int index) = 0;                          // 33
    STDMETHOD(GetCurrentAudioStream)(int* index) = 0;                         // 34
    // 0 both channels, 1 left only (the right side is silenced), 2 right only.
    STDMETHOD(SetActiveAudioChannel)(int channel) = 0;     // 35
    STDMETHOD(GetActiveAudioChannel)(int* channel) = 0;    // 36
    STDMETHOD(SetDspPlugin)(winampDSPModule* module) = 0;  // 37; null: none
    STDMETHOD(GetDspPlugin)(winampDSPModule** module) = 0; // 38
    STDMETHOD(SetEqualizerActive)(int active) = 0;         // 39
    STDMETHOD(GetEqualizerActive)(int* active) = 0;        // 40
    // Ten bands (31 Hz to 16 kHz, one octave apart), each -100 to 100 for
    // -12 to +12 dB; values outside are clamped.
    STDMETHOD(SetEqualizerValues)(const int32_t* values) = 0; // 41
    STDMETHOD(GetEqualizerValues)(int32_t* values) = 0;       // 42
    STDMETHOD(SetNormalizerActive)(int active) = 0;           // 43
    STDMETHOD(GetNormalizerActive)(int* active) = 0;          // 44
    // Target loudness 0 to 100 (-30 to -5 dB below full scale).
    STDMETHOD(SetNormalizerVolume)(int volume) = 0;  // 45
    STDMETHOD(GetNormalizerVolume)(int* volume) = 0; // 46
    // Non-zero: the normaliser may raise quiet passages by 24 dB instead of 12.
    STDMETHOD(SetNormalizerBoost)(int boost) = 0;  // 47
    STDMETHOD(GetNormalizerBoost)(int* boost) = 0; // 48
    // 0 off, 1 remove the voice (the centre's speech band), 2 emphasise it.
    STDMETHOD(SetVoiceFilter)(int mode) = 0;      // 49
    STDMETHOD(GetVoiceFilter)(int* mode) = 0;     // 50
    STDMETHOD(Set3DSoundActive)(int active) = 0;  // 51
    STDMETHOD(Get3DSoundActive)(int* active) = 0; // 52
    // Stereo width 100 to 500 (the side signal times 1 to 3).
    STDMETHOD(Set3DSoundLevel)(int level) = 0;   // 53
    STDMETHOD(Get3DSoundLevel)(int* level) = 0;  // 54
    STDMETHOD(SetReverbActive)(int active) = 0;  // 55
    STDMETHOD(GetReverbActive)(int* active) = 0; // 56
    // Amount 0 to 32 (the reverberation's share of the sound).
    STDMETHOD(SetReverbLevel)(int level) = 0;  // 57
    STDMETHOD(GetReverbLevel)(int* level) = 0; // 58
    // Brightness of the tail: its low-pass cut-off, 2000 to 11600 Hz.
    STDMETHOD(SetReverbFrequency)(int hertz) = 0;  // 59
    STDMETHOD(GetReverbFrequency)(int* hertz) = 0; // 60
    // Decay time in milliseconds, 0 to 1500.
    STDMETHOD(SetReverbDelay)(int milliseconds) = 0;  // 61
    STDMETHOD(GetReverbDelay)(int* milliseconds) = 0; // 62
    // Starts writing what the filter outputs to a 16-bit PCM WAV file.
    STDMETHOD(PrepareAudioCapture)(const wchar_t* path) = 0; // 63
    // The same to an Ogg Vorbis file; quality 1 to 255 is the bit rate in kbit/s.
    STDMETHOD(StartAudioCapture)(const wchar_t* path, int quality) = 0; // 64
    STDMETHOD(StopAudioCapture)() = 0;                                  // 65; S_FALSE when none ran
    STDMETHOD(GetAudioCaptureInfo)(YafCaptureInfo* info) = 0;           // 66
    // Positive: the sound comes later than the picture. -10000 to 10000 ms.
    STDMETHOD(SetAudioDelay)(int milliseconds) = 0;  // 67
    STDMETHOD(GetAudioDelay)(int* milliseconds) = 0; // 68
    STDMETHOD(Reserved69)() = 0;                     // 69, 70: E_NOTIMPL
    STDMETHOD(Reserved70)() = 0;
    // Volume above the renderer's maximum, in percent of the level (0 to 1000).
    STDMETHOD(SetAmplification)(int32_t percent) = 0;  // 71
    STDMETHOD(GetAmplification)(int32_t* percent) = 0; // 72
    // Non-zero: AC-3 and DTS go out undecoded (IEC 61937) when the renderer takes it.
    STDMETHOD(SetSpdifPassthrough)(int enable) = 0;  // 73
    STDMETHOD(GetSpdifPassthrough)(int* enable) = 0; // 74
};
VEK_COM_INTERFACE_IID(IYaf, IID_IYaf);
