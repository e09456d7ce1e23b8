#pragma once
// The audio filter's processing of decoded sound, in this order: channel mix
// and rate conversion to the output layout, play rate, voice filter,
// equaliser, widening, reverberation, normaliser, DSP plug-in, channel and
// level gains, delay changes. Interleaved float frames in and out. One thread
// drives a chain; settings arrive as snapshots and are glided into.

#include "siblings/yaf/Effects.h"
#include "siblings/yaf/Resampling.h"

#include <array>
#include <mutex>
#include <vector>

struct winampDSPModule;

namespace vek::yaf {

struct ChainSettings {
    bool downmixUnscaled = false;
    bool keepPitch = true;
    double level = 1.0;    // gain times amplification
    int activeChannel = 0; // 0 both, 1 left, 2 right
    bool eqActive = false;
    std::array<int, 10> eq{};
    bool nmActive = false;
    int nmVolume = 70;
    bool nmBoost = false;
    int voice = 0;
    bool wideActive = false;
    int wideLevel = 300;
    bool reverbActive = false;
    int reverbLevel = 24;
    int reverbFrequency = 6000;
    int reverbDelay = 500;
    int delayMs = 0;
};

// The DSP plug-in module in use; set from any thread, called on the streaming
// thread. Setting another module (or none) waits for a call in progress, so a
// caller may unload the old module once the setter returns.
class DspHost {
public:
    void Set(winampDSPModule* module);
    winampDSPModule* Get() const;
    // Runs the module over the frames (through 16-bit samples); the count may change.
    void Run(std::vector<float>& frames, int channels, int sampleRate);

private:
    mutable std::mutex m_lock;
    winampDSPModule* m_module = nullptr;
    std::vector<short> m_samples;
};

class AudioChain {
public:
    explicit AudioChain(DspHost* dsp = nullptr);

    // Sets both layouts and the settings, and starts from silence.
    bool Configure(const AudioLayout& in, const AudioLayout& out, const ChainSettings& settings, double rate);
    // Another input layout (a new stream or decoder format); the output stays.
    bool SetInput(const AudioLayout& in);
    const AudioLayout& Input() const { return m_in; }
    const AudioLayout& Output() const { return m_out; }

    // New settings, glided into from the current ones.
    void Apply(const ChainSettings& settings);
    // A new play rate; what the old rate stage held is appended to `out` first.
    bool SetRate(double rate, std::vector<float>& out);
    double Rate() const { return m_tempo.Rate(); }

    // Appends the processed frames to `out`.
    bool Process(const float* frames, int64_t count, std::vector<float>& out);
    // The end of the stream: everything still held inside.
    void Drain(std::vector<float>& out);
    // After a flush or a jump in time: forgets the sound, keeps formats and
    // settings; delay changes made so far count as applied.
    void Reset();
    // The delay that the output times already carry.
    int AppliedDelayMs() const { return m_appliedDelay; }

private:
    void ConfigureEffects();
    void RunEffects(std::vector<float>& frames, std::vector<float>& out);

    DspHost* m_dsp;
    AudioLayout m_in, m_out;
    ChannelMap m_map;
    ChainSettings m_settings;
    int m_appliedDelay = 0;
    Remixer m_remixer;
    TempoStage m_tempo;
    VoiceFilter m_voice;
    Equalizer m_equalizer;
    Widener m_widener;
    Reverb m_reverb;
    Normalizer m_normalizer;
    ChannelGain m_gain;
    DelayAdjuster m_delay;
    std::vector<float> m_mixed, m_timed;
    std::vector<float> m_carry; // processed sound waiting for the next output
};

} // namespace vek::yaf
