#pragma once
// The sound effects of the audio filter, each working in place on interleaved
// float frames of a fixed layout. Every parameter change and every switch on
// or off is ramped over a few tens of milliseconds, so that a change during
// playback never clicks: a switched-off effect fades its share out and only
// then stops working (and forgets its state).

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vek::yaf {

// Speaker positions of a channel, from the WAVEFORMATEXTENSIBLE mask.
struct ChannelMap {
    int channels = 2;
    int left = -1;         // front left (the left of a stereo pair)
    int right = -1;        // front right
    int centre = -1;       // front centre
    std::vector<int> side; // per channel: -1 left side, 1 right side, 0 middle

    static ChannelMap From(int channels, uint64_t mask);
};

// A value that follows its target with a one-pole glide.
class Glide {
public:
    void Reset(double value) { m_value = m_target = value; }
    void SetTarget(double target) { m_target = target; }
    double Target() const { return m_target; }
    double Value() const { return m_value; }
    bool Settled() const { return m_value == m_target; }
    // One step per sample; `coefficient` from GlideCoefficient.
    double Step(double coefficient) {
        if (m_value != m_target) {
            m_value += (m_target - m_value) * coefficient;
            if (std::abs(m_target - m_value) < 1e-6) m_value = m_target;
        }
        return m_value;
    }
    // `steps` steps at once.
    double Step(double coefficient, int64_t steps) {
        if (m_value != m_target) {
            m_value += (m_target - m_value) * (1.0 - std::pow(1.0 - coefficient, static_cast<double>(steps)));
            if (std::abs(m_target - m_value) < 1e-6) m_value = m_target;
        }
        return m_value;
    }

private:
    double m_value = 0;
    double m_target = 0;
};

// Per-sample coefficient of a glide with the time constant (ms) at the rate.
double GlideCoefficient(int sampleRate, double milliseconds);

// Second-order section (transposed direct form II), double precision state.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    static Biquad Peaking(double rate, double frequency, double q, double gainDb);
    static Biquad LowPass(double rate, double frequency, double q);
    static Biquad HighPass(double rate, double frequency, double q);
};
struct BiquadState {
    double z1 = 0, z2 = 0;
    double Run(const Biquad& f, double x) {
        const double y = f.b0 * x + z1;
        z1 = f.b1 * x - f.a1 * y + z2;
        z2 = f.b2 * x - f.a2 * y;
        return y;
    }
};

// Ten peaking bands one octave apart, -12 to +12 dB.
class Equalizer {
public:
    static constexpr int kBands = 10;
    static const std::array<double, kBands> kFrequencies;

    void Configure(int sampleRate, int channels);
    void SetActive(bool active);
    void SetValues(const std::array<int, kBands>& values);
    void Process(float* frames, int64_t count);

private:
    void UpdateFilters();
    // The bands in `bands` over the frames, one frame through every band at a time.
    void RunBands(float* data, int64_t count, const int* bands, int bandCount);

    int m_rate = 48000;
    int m_channels = 2;
    bool m_active = false;
    Glide m_mix;
    std::array<double, kBands> m_targetDb{};
    std::array<double, kBands> m_currentDb{};
    std::array<Biquad, kBands> m_filters{};
    std::array<bool, kBands> m_usable{};
    std::vector<BiquadState> m_state; // band-major: band * channels + channel
    double m_dbCoefficient = 0;       // glide of the band gains, per update block
    int m_untilUpdate = 0;
    std::vector<float> m_dry;
};

// Automatic gain towards a target loudness, measured over 10 ms blocks; quiet
// passages are raised slowly (at most 12 dB, or 24 with boost), loud ones
// lowered quickly. Silence is left alone.
class Normalizer {
public:
    void Configure(int sampleRate, int channels);
    void SetActive(bool active);
    void SetVolume(int volume); // 0..100
    void SetBoost(bool boost);
    void Process(float* frames, int64_t count);

private:
    int m_rate = 48000;
    int m_channels = 2;
    bool m_active = false;
    Glide m_mix;
    double m_targetDb = -12.5;
    double m_maxGainDb = 12;
    double m_gainDb = 0;  // the gain the detector settled on
    double m_applied = 1; // the linear gain reached at the end of the last block
};

// Removes (mode 1) or emphasises (mode 2) the speech band of the centre: the
// front centre channel when there is one, else the middle of the front pair.
class VoiceFilter {
public:
    void Configure(int sampleRate, const ChannelMap& map);
    void SetMode(int mode);
    void Process(float* frames, int64_t count);

private:
    int m_rate = 48000;
    ChannelMap m_map;
    int m_mode = 0;
    Glide m_remove;
    Glide m_emphasis;
    Biquad m_highPass, m_lowPass;
    BiquadState m_hp, m_lp;
};

// Widens the front pair: the side signal is scaled by 1 to 3 (level 100..500).
class Widener {
public:
    void Configure(int sampleRate, const ChannelMap& map);
    void SetActive(bool active);
    void SetLevel(int level);
    void Process(float* frames, int64_t count);

private:
    int m_rate = 48000;
    ChannelMap m_map;
    bool m_active = false;
    int m_level = 300;
    Glide m_width;
};

// A room reverberation (eight damped combs into four all-passes per side),
// fed with the sum of the channels and added to the front pair.
class Reverb {
public:
    void Configure(int sampleRate, const ChannelMap& map);
    void SetActive(bool active);
    void SetParameters(int level, int frequency, int decayMs);
    void Process(float* frames, int64_t count);

private:
    struct Comb {
        std::vector<float> buffer;
        size_t pos = 0;
        float filtered = 0;
    };
    struct AllPass {
        std::vector<float> buffer;
        size_t pos = 0;
    };
    void Clear();
    void UpdateTargets();

    int m_rate = 48000;
    ChannelMap m_map;
    bool m_active = false;
    int m_level = 24, m_frequency = 6000, m_decayMs = 500;
    Glide m_wet;
    Glide m_damping;
    std::array<Glide, 8> m_feedback;
    std::array<std::array<Comb, 8>, 2> m_combs;
    std::array<std::array<AllPass, 4>, 2> m_allPasses;
    std::array<std::array<float, 64>, 2> m_sideOut{}; // one control block per side
    bool m_running = false;                           // state is live (cleared when it fades out)
};

// Per-channel gains: the overall level and the active side (0 both, 1 left
// only, 2 right only).
class ChannelGain {
public:
    void Configure(int sampleRate, const ChannelMap& map);
    void Set(double level, int activeChannel);
    void Process(float* frames, int64_t count);

private:
    int m_rate = 48000;
    ChannelMap m_map;
    std::vector<Glide> m_gains;
    bool m_first = true;
};

// Moves the sound later (silence in) or earlier (sound dropped) when the
// delay changes while playing, with short fades around the cut.
class DelayAdjuster {
public:
    void Configure(int sampleRate, int channels);
    // A change of the delay by `deltaMs` from now on.
    void Shift(int deltaMs);
    // Appends the adjusted frames to `out`.
    void Process(const float* frames, int64_t count, std::vector<float>& out);
    bool Idle() const { return m_phase == Phase::Idle; }

private:
    enum class Phase { Idle, FadeOut, Gap, FadeIn };
    int m_rate = 48000;
    int m_channels = 2;
    Phase m_phase = Phase::Idle;
    int64_t m_fadeLength = 240;
    int64_t m_fadePos = 0;
    int64_t m_pending = 0; // frames: > 0 silence to insert, < 0 frames to drop
};

} // namespace vek::yaf
