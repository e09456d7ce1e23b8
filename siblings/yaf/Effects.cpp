/*
 * Shapes interleaved float frames in place, except in the delay adjuster, which appends to a
 * vector because it changes the frame count. Equaliser, normaliser, voice filter, widener and
 * reverb share a pattern: setters move targets, Process approaches them gradually, and Configure
 * jumps to them, so settings go in before Configure. The channel gains need Configure first, then
 * Set. Filter memory, gains and fade positions persist between Process calls, so a stream may be
 * cut into blocks of any length. ChannelMap tells the stages which channel indices are left, right
 * and centre.
 */
#include "siblings/yaf/Effects.h"

#include <algorithm>
#include <cstring>

namespace vek::yaf {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Most users pass a third of this as the time constant, so that about 95% of a change is done
// after 20 ms.
constexpr double kRampMs = 20.0; // switches and parameter glides

// Amplitude ratio, not power: 6 dB gives about 2, and -12 dB about 0.25.
double DbToGain(double db) {
    return std::pow(10.0, db / 20.0);
}

} // namespace

// ------------------------------------------------------------------ ChannelMap

ChannelMap ChannelMap::From(int channels, uint64_t mask) {
    ChannelMap map;
    map.channels = channels;
    map.side.assign(static_cast<size_t>(std::max(channels, 0)), 0);
    if (channels <= 0) return map;
    // The mask counts only when it names exactly as many speakers as there are channels; otherwise
    // the plain channel order below applies.
    if (mask && __builtin_popcountll(mask) == channels) {
        // Bits of the mask in ascending order give the channels in order.
        constexpr uint64_t kLeft = 0x1 | 0x10 | 0x40 | 0x200 | 0x1000 | 0x8000;
        // For mask 0x3F the indices come out as left 0, right 1 and centre 2; index 3 has side 0,
        // and indices 4 and 5 have sides -1 and 1. Speakers in neither set belong to no side.
        constexpr uint64_t kRight = 0x2 | 0x20 | 0x80 | 0x400 | 0x4000 | 0x20000;
        int index = 0;
        for (int bit = 0; bit < 64 && index < channels; ++bit) {
            const uint64_t speaker = uint64_t{1} << bit;
            if (!(mask & speaker)) continue;
            if (speaker == 0x1) map.left = index;
            if (speaker == 0x2) map.right = index;
            if (speaker == 0x4) map.centre = index;
            map.side[static_cast<size_t>(index)] = (kLeft & speaker) ? -1 : (kRight & speaker) ? 1 : 0;
            ++index;
        }
        return map;
    }
    // A single channel is the centre; left and right stay unset, which lets the stereo stages
    // recognise mono.
    if (channels == 1) {
        map.centre = 0;
        return map;
    }
    // With two or more channels and no usable mask, the first two are taken as the front pair and
    // the rest keep side 0.
    map.left = 0;
    map.right = 1;
    map.side[0] = -1;
    map.side[1] = 1;
    return map;
}

// Per-sample share of the remaining distance, so that 1/e of it (37%) is left after the given
// time. At 48000 Hz and 20/3 ms that is 320 samples and a coefficient of about 0.0031. The floor
// of one sample avoids a division by zero.
double GlideCoefficient(int sampleRate, double milliseconds) {
    const double samples = std::max(1.0, sampleRate * milliseconds / 1000.0);
    return 1.0 - std::exp(-1.0 / samples);
}

// ------------------------------------------------------------------ Biquad

Biquad Biquad::Peaking(double rate, double frequency, double q, double gainDb) {
    // Dividing by 40 makes this the square root of the amplitude gain, since the response at the
    // centre frequency is a times a. For 12 dB, a is about 2 and the peak gain about 4. At 0 dB
    // the b and a coefficients match and the filter passes sound unchanged.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w = 2 * kPi * frequency / rate;
    const double alpha = std::sin(w) / (2 * q);
    const double c = std::cos(w);
    const double a0 = 1 + alpha / a;
    Biquad f;
    f.b0 = (1 + alpha * a) / a0;
    f.b1 = -2 * c / a0;
    f.b2 = (1 - alpha * a) / a0;
    f.a1 = -2 * c / a0;
    f.a2 = (1 - alpha / a) / a0;
    return f;
}

Biquad Biquad::LowPass(double rate, double frequency, double q) {
    const double w = 2 * kPi * frequency / rate;
    const double alpha = std::sin(w) / (2 * q);
    const double c = std::cos(w);
    // Every coefficient is divided by a0, so the running filter needs no division. The gain is 1
    // at zero frequency and 0 at half the sample rate.
    const double a0 = 1 + alpha;
    Biquad f;
    f.b0 = (1 - c) / 2 / a0;
    f.b1 = (1 - c) / a0;
    f.b2 = (1 - c) / 2 / a0;
    f.a1 = -2 * c / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
}

Biquad Biquad::HighPass(double rate, double frequency, double q) {
    const double w = 2 * kPi * frequency / rate;
    const double alpha = std::sin(w) / (2 * q);
    const double c = std::cos(w);
    // The mirror of the low pass: gain 0 at zero frequency and 1 at half the sample rate.
    const double a0 = 1 + alpha;
    Biquad f;
    f.b0 = (1 + c) / 2 / a0;
    f.b1 = -(1 + c) / a0;
    f.b2 = (1 + c) / 2 / a0;
    f.a1 = -2 * c / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
}

// ------------------------------------------------------------------ Equalizer

const std::array<double, Equalizer::kBands> Equalizer::kFrequencies = {31.25, 62.5, 125,  250,  500,
                                                                       1000,  2000, 4000, 8000, 16000};

namespace {
constexpr int kEqUpdateBlock = 32;
constexpr double kEqQ = 1.41; // one octave
} // namespace

void Equalizer::Configure(int sampleRate, int channels) {
    m_rate = sampleRate;
    m_channels = channels;
    // One state per band and channel, stored at band * channels + channel; RunBands and Process
    // rely on this order.
    m_state.assign(static_cast<size_t>(kBands * channels), BiquadState{});
    m_currentDb = m_targetDb;
    m_mix.Reset(m_active ? 1.0 : 0.0);
    // Glide of the band gains per update block, about 30 ms.
    m_dbCoefficient = 1.0 - std::exp(-static_cast<double>(kEqUpdateBlock) / (sampleRate * 0.03));
    m_untilUpdate = 0;
    // Bands too near half the sample rate are left out: at 32000 Hz the limit is 14400, so the
    // 16000 Hz band is not used.
    for (int b = 0; b < kBands; ++b)
        m_usable[static_cast<size_t>(b)] = kFrequencies[static_cast<size_t>(b)] < 0.45 * sampleRate;
    UpdateFilters();
}

void Equalizer::SetActive(bool active) {
    m_active = active;
    m_mix.SetTarget(active ? 1.0 : 0.0);
}

// Values from -100 to 100 become -12 to 12 dB, so 50 means 6 dB. Only the targets change; Process
// moves the filters.
void Equalizer::SetValues(const std::array<int, kBands>& values) {
    for (int b = 0; b < kBands; ++b)
        m_targetDb[static_cast<size_t>(b)] = std::clamp(values[static_cast<size_t>(b)], -100, 100) * 0.12;
}

void Equalizer::UpdateFilters() {
    for (int b = 0; b < kBands; ++b) {
        const auto i = static_cast<size_t>(b);
        if (m_usable[i]) m_filters[i] = Biquad::Peaking(m_rate, kFrequencies[i], kEqQ, m_currentDb[i]);
    }
}

// Runs the listed bands in series, each taking the previous one's output. Processing is in place,
// and the states are kept for the next call.
void Equalizer::RunBands(float* data, int64_t count, const int* bands, int bandCount) {
    if (bandCount == 0) return;
    const int ch = m_channels;
    if (ch == 2) {
        // Both channels side by side in one vector: the same coefficients, two states.
        typedef double Pair __attribute__((vector_size(16)));
        Pair b0[kBands], b1[kBands], b2[kBands], a1[kBands], a2[kBands], z1[kBands], z2[kBands];
        for (int k = 0; k < bandCount; ++k) {
            const auto band = static_cast<size_t>(bands[k]);
            const Biquad& f = m_filters[band];
            b0[k] = Pair{f.b0, f.b0};
            b1[k] = Pair{f.b1, f.b1};
            b2[k] = Pair{f.b2, f.b2};
            a1[k] = Pair{f.a1, f.a1};
            a2[k] = Pair{f.a2, f.a2};
            const BiquadState* state = &m_state[band * 2];
            z1[k] = Pair{state[0].z1, state[1].z1};
            z2[k] = Pair{state[0].z2, state[1].z2};
        }
        for (int64_t n = 0; n < count; ++n) {
            Pair x = {data[2 * n], data[2 * n + 1]};
            for (int k = 0; k < bandCount; ++k) {
                const Pair y = b0[k] * x + z1[k];
                // The order matters: z1 needs the old z2, so z2 is updated last, and both need the
                // new y.
                z1[k] = b1[k] * x - a1[k] * y + z2[k];
                z2[k] = b2[k] * x - a2[k] * y;
                x = y;
            }
            data[2 * n] = static_cast<float>(x[0]);
            data[2 * n + 1] = static_cast<float>(x[1]);
        }
        // The local states go back to m_state; otherwise the next block would resume from stale
        // memory and click.
        for (int k = 0; k < bandCount; ++k) {
            BiquadState* state = &m_state[static_cast<size_t>(bands[k]) * 2];
            state[0] = BiquadState{z1[k][0], z2[k][0]};
            state[1] = BiquadState{z1[k][1], z2[k][1]};
        }
        return;
    }
    for (int64_t n = 0; n < count; ++n)
        for (int c = 0; c < ch; ++c) {
            double x = data[n * ch + c];
            for (int k = 0; k < bandCount; ++k) {
                const auto band = static_cast<size_t>(bands[k]);
                x = m_state[band * static_cast<size_t>(ch) + static_cast<size_t>(c)].Run(m_filters[band], x);
            }
            data[n * ch + c] = static_cast<float>(x);
        }
}

void Equalizer::Process(float* frames, int64_t count) {
    if (count <= 0) return;
    if (!m_active && m_mix.Settled() && m_mix.Value() == 0.0) {
        // Off: forget the filters' memory so that switching on starts clean.
        std::fill(m_state.begin(), m_state.end(), BiquadState{});
        // While off, the band gains jump to their targets, so switching on fades in the final
        // curve without a second glide.
        m_currentDb = m_targetDb;
        UpdateFilters();
        return;
    }
    const double mixCoefficient = GlideCoefficient(m_rate, kRampMs / 3);
    const int ch = m_channels;
    int64_t done = 0;
    // Each pass handles one block with fixed coefficients: at most 32 frames while a band gain
    // moves, or all the remaining frames once none does.
    while (done < count) {
        bool gliding = false;
        for (int b = 0; b < kBands; ++b)
            if (m_currentDb[static_cast<size_t>(b)] != m_targetDb[static_cast<size_t>(b)]) gliding = true;
        // While the band gains glide, the filters are made anew every few frames.
        const int64_t block = gliding ? std::min<int64_t>(kEqUpdateBlock, count - done) : count - done;
        float* data = frames + done * ch;
        if (gliding) {
            for (int b = 0; b < kBands; ++b) {
                const auto i = static_cast<size_t>(b);
                if (m_currentDb[i] == m_targetDb[i]) continue;
                // At 48000 Hz a block covers about 2.2% of the remaining distance, so a move from
                // 0 to 12 dB starts with a step of about 0.26 dB.
                m_currentDb[i] += (m_targetDb[i] - m_currentDb[i]) * m_dbCoefficient;
                // The last 0.005 dB is skipped by copying the target. The exact comparisons, here
                // and with 0.0 below, depend on it; without it the filters would go on being
                // rebuilt.
                if (std::abs(m_targetDb[i] - m_currentDb[i]) < 0.005) m_currentDb[i] = m_targetDb[i];
            }
            UpdateFilters();
        }
        int bands[kBands];
        int bandCount = 0;
        for (int b = 0; b < kBands; ++b) {
            const auto i = static_cast<size_t>(b);
            if (!m_usable[i]) continue;
            if (m_currentDb[i] == 0.0) {
                // A flat band passes the sound unchanged once its memory has died away.
                bool quiet = true;
                for (int c = 0; c < ch; ++c) {
                    const BiquadState& st = m_state[i * static_cast<size_t>(ch) + static_cast<size_t>(c)];
                    if (std::abs(st.z1) + std::abs(st.z2) > 1e-9) quiet = false;
                }
                if (quiet) continue;
            }
            bands[bandCount++] = b;
        }
        // The dry copy is needed whenever the mix is not resting at 1, which includes fading out
        // after being switched off.
        const bool crossfade = !(m_mix.Settled() && m_mix.Value() == 1.0);
        if (crossfade) m_dry.assign(data, data + block * ch);
        RunBands(data, block, bands, bandCount);
        if (crossfade) {
            for (int64_t n = 0; n < block; ++n) {
                // Stepped once per frame, not per sample, so all channels share the same mix.
                const double mix = m_mix.Step(mixCoefficient);
                for (int c = 0; c < ch; ++c) {
                    const size_t k = static_cast<size_t>(n * ch + c);
                    data[k] = static_cast<float>(m_dry[k] + mix * (data[k] - m_dry[k]));
                }
            }
        }
        done += block;
    }
}

// ------------------------------------------------------------------ Normalizer

namespace {
constexpr double kNormalizerMinGainDb = -12.0;
constexpr double kNormalizerAttackMs = 50.0;
constexpr double kNormalizerReleaseMs = 1000.0;
constexpr double kSilenceDb = -60.0;
constexpr double kPeakCeiling = 0.98;
} // namespace

void Normalizer::Configure(int sampleRate, int channels) {
    m_rate = sampleRate;
    m_channels = channels;
    m_mix.Reset(m_active ? 1.0 : 0.0);
    m_gainDb = 0;
    m_applied = 1;
}

void Normalizer::SetActive(bool active) {
    m_active = active;
    m_mix.SetTarget(active ? 1.0 : 0.0);
}

// Maps 0 to 100 onto a target level of -30 to -5 dB; 70 gives -12.5 dB.
void Normalizer::SetVolume(int volume) {
    m_targetDb = -30.0 + 0.25 * std::clamp(volume, 0, 100);
}

// Boost raises only the upper limit of the gain, from about 4 times to about 16 times; the target
// level stays.
void Normalizer::SetBoost(bool boost) {
    m_maxGainDb = boost ? 24.0 : 12.0;
}

// Measures the level in blocks of about 10 ms, glides a decibel gain towards what would bring it
// to the target, and ramps the applied gain across the block. All channels share one gain, so
// their balance is kept.
void Normalizer::Process(float* frames, int64_t count) {
    if (count <= 0) return;
    if (!m_active && m_mix.Settled() && m_mix.Value() == 0.0) {
        m_gainDb = 0;
        m_applied = 1;
        return;
    }
    const int ch = m_channels;
    const int64_t blockFrames = std::max(1, m_rate / 100);
    const double mixCoefficient = GlideCoefficient(m_rate, kRampMs / 3);
    int64_t done = 0;
    while (done < count) {
        const int64_t block = std::min(blockFrames, count - done);
        float* data = frames + done * ch;
        double sum = 0, peak = 0;
        for (int64_t k = 0; k < block * ch; ++k) {
            const double v = data[k];
            sum += v * v;
            peak = std::max(peak, std::abs(v));
        }
        // RMS level over all channels; the fixed -200 avoids the logarithm of zero for digital
        // silence.
        const double levelDb = sum > 0 ? 10.0 * std::log10(sum / static_cast<double>(block * ch)) : -200.0;
        // A partial block weighs less in the glide.
        const double share = static_cast<double>(block) / static_cast<double>(blockFrames);
        // In near silence the gain is held, so pauses do not pull the background noise up.
        if (levelDb > kSilenceDb) {
            // With a target of -12.5 dB and a level of -30 dB, 17.5 dB is wanted; without boost
            // that is cut to 12 dB.
            const double desired = std::clamp(m_targetDb - levelDb, kNormalizerMinGainDb, m_maxGainDb);
            const double ms = desired < m_gainDb ? kNormalizerAttackMs : kNormalizerReleaseMs;
            // The 10 is the length of a full block in milliseconds. A full block covers about 18%
            // of the distance when the gain falls and about 1% when it rises, so loud passages are
            // tamed quickly and quiet ones lifted slowly.
            const double coefficient = 1.0 - std::exp(-10.0 * share / ms);
            m_gainDb += (desired - m_gainDb) * coefficient;
        }
        double gain = DbToGain(m_gainDb);
        // A peak of 0.5 at a gain of 4 would reach 2.0, so the gain becomes 0.98 / 0.5 = 1.96.
        // Storing it in m_gainDb makes later blocks rise again from the reduced value.
        if (peak * gain > kPeakCeiling) {
            gain = kPeakCeiling / peak;
            m_gainDb = 20.0 * std::log10(gain);
        }
        // The ramp starts at the gain the last block ended on and reaches the new one on this
        // block's last frame, so there is no jump between blocks.
        const double step = (gain - m_applied) / static_cast<double>(block);
        double g = m_applied;
        for (int64_t n = 0; n < block; ++n) {
            g += step;
            const double mix = m_mix.Step(mixCoefficient);
            const double factor = 1.0 + mix * (g - 1.0);
            for (int c = 0; c < ch; ++c)
                data[n * ch + c] = static_cast<float>(data[n * ch + c] * factor);
        }
        m_applied = gain;
        done += block;
    }
}

// ------------------------------------------------------------------ VoiceFilter

namespace {
constexpr double kVoiceLow = 120.0;
constexpr double kVoiceHigh = 7000.0;
constexpr double kVoiceRest = 0.25; // what emphasis leaves of everything else
} // namespace

void VoiceFilter::Configure(int sampleRate, const ChannelMap& map) {
    m_rate = sampleRate;
    m_map = map;
    m_highPass = Biquad::HighPass(sampleRate, kVoiceLow, 0.7071);
    // The upper corner must stay under half the sample rate: at 8000 Hz it drops from 7000 to
    // 3600.
    m_lowPass = Biquad::LowPass(sampleRate, std::min(kVoiceHigh, 0.45 * sampleRate), 0.7071);
    m_hp = m_lp = BiquadState{};
    m_remove.Reset(m_mode == 1 ? 1.0 : 0.0);
    m_emphasis.Reset(m_mode == 2 ? 1.0 : 0.0);
}

// Mode 1 removes the voice, mode 2 emphasises it, and other values switch both off. The two
// amounts glide separately, so a change between the modes crosses over.
void VoiceFilter::SetMode(int mode) {
    m_mode = mode;
    m_remove.SetTarget(mode == 1 ? 1.0 : 0.0);
    m_emphasis.SetTarget(mode == 2 ? 1.0 : 0.0);
}

void VoiceFilter::Process(float* frames, int64_t count) {
    const bool idle =
        m_remove.Settled() && m_remove.Value() == 0.0 && m_emphasis.Settled() && m_emphasis.Value() == 0.0;
    if (idle) {
        // Cleared while idle so that old sound does not leak in when a mode is switched on.
        m_hp = m_lp = BiquadState{};
        return;
    }
    // With more than two channels and a centre, the voice is taken from the centre; otherwise from
    // the average of left and right.
    const bool useCentre = m_map.centre >= 0 && m_map.channels > 2;
    if (!useCentre && (m_map.left < 0 || m_map.right < 0)) return; // mono: nothing to tell apart
    const int ch = m_map.channels;
    const double coefficient = GlideCoefficient(m_rate, kRampMs / 3);
    for (int64_t n = 0; n < count; ++n) {
        float* frame = frames + n * ch;
        const double source = useCentre ? frame[m_map.centre]
                                        : 0.5 * (static_cast<double>(frame[m_map.left]) + frame[m_map.right]);
        // A single band-passed voice signal serves all channels, so one pair of filter states is
        // enough.
        const double voice = m_lp.Run(m_lowPass, m_hp.Run(m_highPass, source));
        const double remove = m_remove.Step(coefficient);
        const double emphasis = m_emphasis.Step(coefficient);
        for (int c = 0; c < ch; ++c) {
            // At full removal a carrying channel becomes x - voice: left 0.8 and right 0.2 with a
            // voice of 0.5 give 0.3 and -0.3. At full emphasis it becomes 0.25 x + 0.75 voice,
            // while the other channels drop to a quarter.
            const bool carries = useCentre ? c == m_map.centre : (c == m_map.left || c == m_map.right);
            double x = frame[c];
            if (carries)
                x += -remove * voice + emphasis * (1.0 - kVoiceRest) * (voice - x);
            else
                x -= emphasis * (1.0 - kVoiceRest) * x;
            frame[c] = static_cast<float>(x);
        }
    }
}

// ------------------------------------------------------------------ Widener

void Widener::Configure(int sampleRate, const ChannelMap& map) {
    m_rate = sampleRate;
    m_map = map;
    // A level of 100 gives a width of 1 (unchanged), 300 gives 2 and 500 gives 3.
    m_width.Reset(m_active ? 1.0 + (m_level - 100) / 200.0 : 1.0);
}

void Widener::SetActive(bool active) {
    m_active = active;
    m_width.SetTarget(active ? 1.0 + (m_level - 100) / 200.0 : 1.0);
}

void Widener::SetLevel(int level) {
    m_level = std::clamp(level, 100, 500);
    // Calling SetActive with the same state recomputes the width target from the new level.
    SetActive(m_active);
}

void Widener::Process(float* frames, int64_t count) {
    if (m_map.left < 0 || m_map.right < 0) return;
    if (m_width.Settled() && m_width.Value() == 1.0) return;
    const int ch = m_map.channels;
    const double coefficient = GlideCoefficient(m_rate, kRampMs / 3);
    for (int64_t n = 0; n < count; ++n) {
        float* frame = frames + n * ch;
        const double width = m_width.Step(coefficient);
        const double l = frame[m_map.left], r = frame[m_map.right];
        // Only the difference between the channels is scaled. At width 2, left 0.6 and right 0.2
        // have mid 0.4 and side 0.4, giving 0.8 and 0.0; their sum stays the same.
        const double mid = 0.5 * (l + r), side = 0.5 * (l - r) * width;
        frame[m_map.left] = static_cast<float>(mid + side);
        frame[m_map.right] = static_cast<float>(mid - side);
    }
}

// ------------------------------------------------------------------ Reverb

namespace {
constexpr int kCombLengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617}; // at 44.1 kHz
constexpr int kAllPassLengths[4] = {556, 441, 341, 225};
// Lengthens the second side's delays, 1116 to 1139 for the first comb, so that the two outputs
// differ and the reverberation sounds wide.
constexpr int kStereoSpread = 23;
constexpr float kReverbInput = 0.05f;
constexpr double kReverbWetMax = 0.6;
constexpr int kReverbControlBlock = 64;
} // namespace

void Reverb::Configure(int sampleRate, const ChannelMap& map) {
    m_rate = sampleRate;
    m_map = map;
    // Delays keep their duration at other rates: 1116 samples become 1214 at 48000 Hz. A buffer
    // has at least one sample, which the position wrap needs.
    const double scale = sampleRate / 44100.0;
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 8; ++i) {
            const auto length =
                static_cast<size_t>(std::max(1.0, (kCombLengths[i] + side * kStereoSpread) * scale));
            m_combs[static_cast<size_t>(side)][static_cast<size_t>(i)].buffer.assign(length, 0.0f);
        }
        for (int i = 0; i < 4; ++i) {
            const auto length =
                static_cast<size_t>(std::max(1.0, (kAllPassLengths[i] + side * kStereoSpread) * scale));
            m_allPasses[static_cast<size_t>(side)][static_cast<size_t>(i)].buffer.assign(length, 0.0f);
        }
    }
    // Positions must return to 0 here, as an old one could lie beyond the end of a shorter buffer.
    Clear();
    UpdateTargets();
    m_wet.Reset(m_wet.Target());
    m_damping.Reset(m_damping.Target());
    for (Glide& g : m_feedback)
        g.Reset(g.Target());
}

void Reverb::Clear() {
    for (auto& side : m_combs)
        for (Comb& comb : side) {
            std::fill(comb.buffer.begin(), comb.buffer.end(), 0.0f);
            comb.pos = 0;
            comb.filtered = 0;
        }
    for (auto& side : m_allPasses)
        for (AllPass& pass : side) {
            std::fill(pass.buffer.begin(), pass.buffer.end(), 0.0f);
            pass.pos = 0;
        }
    // Lets an idle Process skip clearing buffers that are already empty.
    m_running = false;
}

void Reverb::SetActive(bool active) {
    m_active = active;
    UpdateTargets();
}

void Reverb::SetParameters(int level, int frequency, int decayMs) {
    m_level = std::clamp(level, 0, 32);
    m_frequency = std::clamp(frequency, 2000, 11600);
    m_decayMs = std::clamp(decayMs, 0, 1500);
    UpdateTargets();
}

void Reverb::UpdateTargets() {
    // A level of 24 gives a wet share of 0.6 * 24 / 32 = 0.45.
    m_wet.SetTarget(m_active ? kReverbWetMax * m_level / 32.0 : 0.0);
    // Share of the old value kept by the low pass inside the combs: 6000 Hz at 48000 Hz gives
    // about 0.46, and a lower frequency gives a duller tail.
    m_damping.SetTarget(std::exp(-2 * kPi * std::min<double>(m_frequency, 0.45 * m_rate) / m_rate));
    // Each comb loses 60 dB over the decay time.
    const double decaySamples = std::max(50, m_decayMs) / 1000.0 * m_rate;
    const double scale = m_rate / 44100.0;
    // Longer combs go round less often and so need a smaller feedback for the same decay. At 44100
    // Hz and 500 ms, the 1116-sample comb gets about 0.71. The 50 ms floor above keeps the divisor
    // from zero, and the negative exponent keeps the feedback below 1.
    for (int i = 0; i < 8; ++i)
        m_feedback[static_cast<size_t>(i)].SetTarget(
            std::pow(10.0, -3.0 * kCombLengths[i] * scale / decaySamples));
}

void Reverb::Process(float* frames, int64_t count) {
    if (!m_active && m_wet.Settled() && m_wet.Value() == 0.0) {
        if (m_running) Clear();
        return;
    }
    m_running = true;
    const int ch = m_map.channels;
    // Without a right channel one side is computed, and it goes to the left channel, else the
    // centre, else channel 0.
    const int outLeft = m_map.left >= 0 ? m_map.left : (m_map.centre >= 0 ? m_map.centre : 0);
    const int outRight = m_map.right >= 0 ? m_map.right : -1;
    const int sides = outRight >= 0 ? 2 : 1;
    const double wetCoefficient = GlideCoefficient(m_rate, kRampMs / 3);
    // These controls step once per block, so the rate passed is blocks per second: 750 at 48000
    // Hz, which makes 20 ms 15 steps.
    const double controlCoefficient = GlideCoefficient(m_rate / kReverbControlBlock, kRampMs);
    const float inputScale = kReverbInput / static_cast<float>(ch);
    int64_t n = 0;
    while (n < count) {
        // Controls move once per block; the wet share glides across it.
        const int64_t block = std::min<int64_t>(kReverbControlBlock, count - n);
        const float damping = static_cast<float>(m_damping.Step(controlCoefficient));
        const float keep = 1.0f - damping;
        float feedback[8];
        for (size_t i = 0; i < 8; ++i)
            feedback[i] = static_cast<float>(m_feedback[i].Step(controlCoefficient));
        const float wetStart = static_cast<float>(m_wet.Value());
        const float wetEnd = static_cast<float>(m_wet.Step(wetCoefficient, block));
        const float wetStep = (wetEnd - wetStart) / static_cast<float>(block);
        float input[kReverbControlBlock];
        // The input is gathered from all channels before any output is added, since the frames are
        // changed in place and the wet sound must not feed the other side.
        for (int64_t k = 0; k < block; ++k) {
            const float* frame = frames + (n + k) * ch;
            float in = 0;
            for (int c = 0; c < ch; ++c)
                in += frame[c];
            input[k] = in * inputScale;
        }
        for (int side = 0; side < sides; ++side) {
            // The filters' state in locals for the block, so that the compiler
            // keeps it in registers rather than behind the buffers' stores.
            auto& combs = m_combs[static_cast<size_t>(side)];
            auto& passes = m_allPasses[static_cast<size_t>(side)];
            float* combBuffer[8];
            size_t combPos[8], combSize[8];
            float filtered[8];
            for (size_t i = 0; i < 8; ++i) {
                combBuffer[i] = combs[i].buffer.data();
                combPos[i] = combs[i].pos;
                combSize[i] = combs[i].buffer.size();
                filtered[i] = combs[i].filtered;
            }
            float* passBuffer[4];
            size_t passPos[4], passSize[4];
            for (size_t i = 0; i < 4; ++i) {
                passBuffer[i] = passes[i].buffer.data();
                passPos[i] = passes[i].pos;
                passSize[i] = passes[i].buffer.size();
            }
            float* out = m_sideOut[static_cast<size_t>(side)].data();
            for (int64_t k = 0; k < block; ++k) {
                const float in = input[k];
                float sum = 0;
                for (size_t i = 0; i < 8; ++i) {
                    const float delayed = combBuffer[i][combPos[i]];
                    // The low pass sits in the feedback path, so high frequencies fade faster with
                    // each round. The oldest sample is read before its slot is overwritten.
                    filtered[i] = delayed * keep + filtered[i] * damping;
                    combBuffer[i][combPos[i]] = in + filtered[i] * feedback[i];
                    combPos[i] = combPos[i] + 1 == combSize[i] ? 0 : combPos[i] + 1;
                    sum += delayed;
                }
                // The all-passes run in series and smear the combs' echoes into a denser tail;
                // each stores its input plus half the old sample and passes on the old sample
                // minus the input.
                for (size_t i = 0; i < 4; ++i) {
                    const float buffered = passBuffer[i][passPos[i]];
                    passBuffer[i][passPos[i]] = sum + buffered * 0.5f;
                    passPos[i] = passPos[i] + 1 == passSize[i] ? 0 : passPos[i] + 1;
                    sum = buffered - sum;
                }
                // Using k + 1 makes the last sample land on wetEnd, where the next block starts.
                out[k] = (wetStart + wetStep * static_cast<float>(k + 1)) * sum;
            }
            for (size_t i = 0; i < 8; ++i) {
                combs[i].pos = combPos[i];
                combs[i].filtered = filtered[i];
            }
            for (size_t i = 0; i < 4; ++i)
                passes[i].pos = passPos[i];
        }
        for (int side = 0; side < sides; ++side) {
            const int target = side == 0 ? outLeft : outRight;
            // The wet sound is added on top, so the dry sound keeps its level.
            for (int64_t k = 0; k < block; ++k)
                frames[(n + k) * ch + target] += m_sideOut[static_cast<size_t>(side)][static_cast<size_t>(k)];
        }
        n += block;
    }
}

// ------------------------------------------------------------------ ChannelGain

void ChannelGain::Configure(int sampleRate, const ChannelMap& map) {
    m_rate = sampleRate;
    m_map = map;
    m_gains.assign(static_cast<size_t>(map.channels), Glide{});
    // Makes the next Set jump to its gains; later ones glide.
    m_first = true;
}

void ChannelGain::Set(double level, int activeChannel) {
    for (int c = 0; c < m_map.channels; ++c) {
        const int side = m_map.side[static_cast<size_t>(c)];
        // Channel 1 mutes the right side and 2 the left. Channels with side 0, such as the centre,
        // are heard in either case.
        const bool muted = (activeChannel == 1 && side > 0) || (activeChannel == 2 && side < 0);
        const double target = muted ? 0.0 : level;
        if (m_first)
            m_gains[static_cast<size_t>(c)].Reset(target);
        else
            m_gains[static_cast<size_t>(c)].SetTarget(target);
    }
    m_first = false;
}

void ChannelGain::Process(float* frames, int64_t count) {
    const int ch = m_map.channels;
    bool settled = true;
    for (const Glide& g : m_gains)
        if (!g.Settled()) settled = false;
    if (settled) {
        bool unity = true;
        for (const Glide& g : m_gains)
            if (g.Value() != 1.0) unity = false;
        // At a settled gain of 1 the samples are not touched at all.
        if (unity) return;
        for (int64_t n = 0; n < count; ++n)
            for (int c = 0; c < ch; ++c)
                frames[n * ch + c] =
                    static_cast<float>(frames[n * ch + c] * m_gains[static_cast<size_t>(c)].Value());
        return;
    }
    const double coefficient = GlideCoefficient(m_rate, kRampMs / 3);
    for (int64_t n = 0; n < count; ++n)
        for (int c = 0; c < ch; ++c)
            frames[n * ch + c] =
                static_cast<float>(frames[n * ch + c] * m_gains[static_cast<size_t>(c)].Step(coefficient));
}

// ------------------------------------------------------------------ DelayAdjuster

void DelayAdjuster::Configure(int sampleRate, int channels) {
    m_rate = sampleRate;
    m_channels = channels;
    m_phase = Phase::Idle;
    m_pending = 0;
    m_fadePos = 0;
    // 240 frames at 48000 Hz; at least 1, as the fades divide by it.
    m_fadeLength = std::max(1, sampleRate / 200); // 5 ms
}

void DelayAdjuster::Shift(int deltaMs) {
    if (deltaMs == 0) return;
    // Positive shifts insert silence and negative ones drop input: 150 ms at 48000 Hz is 7200
    // frames. Shifts add up, so one that arrives during a move joins what is still pending.
    m_pending += static_cast<int64_t>(deltaMs) * m_rate / 1000;
    if (m_phase == Phase::Idle) {
        m_phase = Phase::FadeOut;
        m_fadePos = 0;
    }
}

// Works through fade out, gap and fade in, possibly over several calls; a pass of the loop handles
// the current phase and leaves the rest of the frames to the next.
void DelayAdjuster::Process(const float* frames, int64_t count, std::vector<float>& out) {
    const int ch = m_channels;
    int64_t n = 0;
    while (n < count) {
        switch (m_phase) {
        case Phase::Idle:
            out.insert(out.end(), frames + n * ch, frames + count * ch);
            n = count;
            break;
        case Phase::FadeOut:
            for (; n < count && m_fadePos < m_fadeLength; ++n, ++m_fadePos) {
                // Falls from 239/240 on the first frame to exactly 0 on the last, so the gap
                // begins without a click.
                const float g = 1.0f - static_cast<float>(m_fadePos + 1) / static_cast<float>(m_fadeLength);
                for (int c = 0; c < ch; ++c)
                    out.push_back(frames[n * ch + c] * g);
            }
            if (m_fadePos == m_fadeLength) m_phase = Phase::Gap;
            break;
        case Phase::Gap:
            if (m_pending > 0) {
                // The silence goes out in one piece and consumes no input, so n stays where it is.
                out.insert(out.end(), static_cast<size_t>(m_pending * ch), 0.0f);
                m_pending = 0;
            } else if (m_pending < 0) {
                // With 7200 frames to drop and 1000 at hand, all 1000 go and -6200 stays pending;
                // the phase remains Gap for the next call.
                const int64_t drop = std::min(-m_pending, count - n);
                n += drop;
                m_pending += drop;
                if (m_pending < 0) break; // more to drop from the next frames
            }
            m_phase = Phase::FadeIn;
            m_fadePos = 0;
            break;
        case Phase::FadeIn:
            for (; n < count && m_fadePos < m_fadeLength; ++n, ++m_fadePos) {
                const float g = static_cast<float>(m_fadePos + 1) / static_cast<float>(m_fadeLength);
                for (int c = 0; c < ch; ++c)
                    out.push_back(frames[n * ch + c] * g);
            }
            if (m_fadePos == m_fadeLength) {
                // A shift that arrived during the fade in was only added to m_pending, so another
                // round starts for it here.
                m_phase = m_pending != 0 ? Phase::FadeOut : Phase::Idle;
                m_fadePos = 0;
            }
            break;
        }
    }
}

} // namespace vek::yaf
