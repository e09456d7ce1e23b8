/*
 * Sound passes through two halves here: the remixer and tempo stage fill the scratch vectors
 * m_mixed and m_timed, then RunEffects alters those frames in place and lets the delay stage
 * append them to the caller's vector. Configure has to come first, because later calls divide by
 * the output channel count it stores. Apply has no output vector, so sound it forces out of the
 * tempo stage waits in m_carry until the next Process or Drain. DspHost has its own lock, held for
 * the whole plug-in call.
 */
#include "siblings/yaf/AudioChain.h"

#include "siblings/yaf/DspModule.h"

#include <algorithm>
#include <cmath>

namespace vek::yaf {

// ------------------------------------------------------------------ DspHost

void DspHost::Set(winampDSPModule* module) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_module = module;
}

winampDSPModule* DspHost::Get() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_module;
}

// Without a usable module the frames stay as they are. Otherwise the vector is resized to what the
// module returned, so a result of 0 leaves it empty.
void DspHost::Run(std::vector<float>& frames, int channels, int sampleRate) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_module || !m_module->ModifySamples || channels <= 0 || frames.empty()) return;
    const size_t count = frames.size() / static_cast<size_t>(channels);
    // Plug-ins may return up to twice the frames they were given.
    m_samples.assign(count * 2 * static_cast<size_t>(channels), 0);
    for (size_t i = 0; i < count * static_cast<size_t>(channels); ++i) {
        // The clamp comes before the conversion because 1.5 would scale to about 49150, which a
        // short cannot hold.
        const float v = std::clamp(frames[i], -1.0f, 1.0f);
        m_samples[i] = static_cast<short>(std::lrint(v * 32767.0f));
    }
    int returned = m_module->ModifySamples(m_module, m_samples.data(), static_cast<int>(count), 16, channels,
                                           sampleRate);
    // Bounds the plug-in's answer by the buffer: for 480 frames given, 0 to 960 are accepted, so
    // the copy below stays inside m_samples.
    returned = std::clamp(returned, 0, static_cast<int>(count * 2));
    frames.resize(static_cast<size_t>(returned) * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<float>(m_samples[i]) / 32768.0f;
}

// ------------------------------------------------------------------ AudioChain

AudioChain::AudioChain(DspHost* dsp) : m_dsp(dsp) {}

// On failure the effects are left unconfigured although the layouts and settings are already
// replaced, so a false result calls for another Configure before Process.
bool AudioChain::Configure(const AudioLayout& in, const AudioLayout& out, const ChainSettings& settings,
                           double rate) {
    m_in = in;
    m_out = out;
    m_out.channelMask = ExplicitMask(out);
    m_settings = settings;
    m_carry.clear();
    // The starting delay counts as applied at once; only later differences add or drop frames.
    m_appliedDelay = settings.delayMs;
    m_map = ChannelMap::From(m_out.channels, m_out.channelMask);
    if (!m_remixer.Configure(m_in, m_out, settings.downmixUnscaled)) return false;
    if (!m_tempo.Configure(m_out, rate, settings.keepPitch)) return false;
    ConfigureEffects();
    return true;
}

bool AudioChain::SetInput(const AudioLayout& in) {
    if (in == m_in) return true;
    // The tempo stage and effects work in the output layout, so they keep their state across an
    // input change.
    m_in = in;
    return m_remixer.Configure(m_in, m_out, m_settings.downmixUnscaled);
}

void AudioChain::ConfigureEffects() {
    const int rate = m_out.sampleRate, ch = m_out.channels;
    // The effects take their settings before they size their state, so that
    // they start at the values in force rather than glide into them.
    m_voice.SetMode(m_settings.voice);
    m_voice.Configure(rate, m_map);
    m_equalizer.SetValues(m_settings.eq);
    m_equalizer.SetActive(m_settings.eqActive);
    m_equalizer.Configure(rate, ch);
    m_widener.SetLevel(m_settings.wideLevel);
    m_widener.SetActive(m_settings.wideActive);
    m_widener.Configure(rate, m_map);
    m_reverb.SetParameters(m_settings.reverbLevel, m_settings.reverbFrequency, m_settings.reverbDelay);
    m_reverb.SetActive(m_settings.reverbActive);
    m_reverb.Configure(rate, m_map);
    m_normalizer.SetVolume(m_settings.nmVolume);
    m_normalizer.SetBoost(m_settings.nmBoost);
    m_normalizer.SetActive(m_settings.nmActive);
    m_normalizer.Configure(rate, ch);
    // The gains go the other way round: Set loops over the channels Configure stores, and the
    // first Set after it jumps to its values.
    m_gain.Configure(rate, m_map);
    m_gain.Set(m_settings.level, m_settings.activeChannel);
    m_delay.Configure(rate, ch);
}

void AudioChain::Apply(const ChainSettings& s) {
    // Comparisons with the old settings must happen before m_settings is overwritten below.
    if (s.downmixUnscaled != m_settings.downmixUnscaled) m_remixer.Configure(m_in, m_out, s.downmixUnscaled);
    m_voice.SetMode(s.voice);
    m_equalizer.SetValues(s.eq);
    m_equalizer.SetActive(s.eqActive);
    m_widener.SetLevel(s.wideLevel);
    m_widener.SetActive(s.wideActive);
    m_reverb.SetParameters(s.reverbLevel, s.reverbFrequency, s.reverbDelay);
    m_reverb.SetActive(s.reverbActive);
    m_normalizer.SetVolume(s.nmVolume);
    m_normalizer.SetBoost(s.nmBoost);
    m_normalizer.SetActive(s.nmActive);
    m_gain.Set(s.level, s.activeChannel);
    if (s.delayMs != m_appliedDelay) {
        // The delay stage takes differences: going from 100 to 250 ms shifts by 150.
        m_delay.Shift(s.delayMs - m_appliedDelay);
        m_appliedDelay = s.delayMs;
    }
    const bool pitchChanged = s.keepPitch != m_settings.keepPitch;
    m_settings = s;
    // At a rate of 1 the stage is left alone; the new flag is in m_settings, where the next
    // SetRate finds it.
    if (pitchChanged && std::abs(m_tempo.Rate() - 1.0) > 1e-9) {
        // What the old rate stage held comes out before the new stage's sound.
        std::vector<float> held;
        m_tempo.Drain(held);
        m_tempo.Configure(m_out, m_tempo.Rate(), s.keepPitch);
        RunEffects(held, m_carry);
    }
}

bool AudioChain::SetRate(double rate, std::vector<float>& out) {
    if (std::abs(rate - m_tempo.Rate()) < 1e-9) return true;
    std::vector<float> held;
    // Drained before Configure, so the old rate's sound precedes the new.
    m_tempo.Drain(held);
    if (!m_tempo.Configure(m_out, rate, m_settings.keepPitch)) return false;
    if (!held.empty()) RunEffects(held, out);
    return true;
}

void AudioChain::RunEffects(std::vector<float>& frames, std::vector<float>& out) {
    const int ch = m_out.channels;
    int64_t count = static_cast<int64_t>(frames.size()) / ch;
    if (count <= 0) return;
    m_voice.Process(frames.data(), count);
    m_equalizer.Process(frames.data(), count);
    m_widener.Process(frames.data(), count);
    m_reverb.Process(frames.data(), count);
    m_normalizer.Process(frames.data(), count);
    if (m_dsp) {
        m_dsp->Run(frames, ch, m_out.sampleRate);
        // The plug-in may have changed the number of frames, so the later stages need a fresh
        // count.
        count = static_cast<int64_t>(frames.size()) / ch;
    }
    m_gain.Process(frames.data(), count);
    m_delay.Process(frames.data(), count, out);
}

bool AudioChain::Process(const float* frames, int64_t count, std::vector<float>& out) {
    // Carried sound is older than these frames and goes out first, even when count is 0.
    if (!m_carry.empty()) {
        out.insert(out.end(), m_carry.begin(), m_carry.end());
        m_carry.clear();
    }
    if (count <= 0) return true;
    m_mixed.clear();
    if (!m_remixer.Process(frames, count, m_mixed)) return false;
    m_timed.clear();
    if (!m_tempo.Process(m_mixed.data(), static_cast<int64_t>(m_mixed.size()) / m_out.channels, m_timed))
        return false;
    RunEffects(m_timed, out);
    return true;
}

void AudioChain::Drain(std::vector<float>& out) {
    out.insert(out.end(), m_carry.begin(), m_carry.end());
    m_carry.clear();
    m_mixed.clear();
    // The remixer's tail has to pass through the tempo stage before that stage is drained, or it
    // would remain inside.
    m_remixer.Drain(m_mixed);
    m_timed.clear();
    if (!m_mixed.empty())
        m_tempo.Process(m_mixed.data(), static_cast<int64_t>(m_mixed.size()) / m_out.channels, m_timed);
    m_tempo.Drain(m_timed);
    RunEffects(m_timed, out);
}

void AudioChain::Reset() {
    m_carry.clear();
    m_remixer.Reset();
    m_tempo.Reset();
    // Restarting the effects also discards an unfinished delay shift, which is why the full delay
    // is marked as applied next.
    ConfigureEffects();
    m_appliedDelay = m_settings.delayMs;
}

} // namespace vek::yaf
