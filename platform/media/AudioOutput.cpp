/*
 * Chooses between a PulseAudio output and a null one, depending on whether a shared server
 * connection can be had, and converts volume and balance between hundredths of a decibel and
 * linear factors.
 */
#include "platform/media/AudioOutput.h"

#include "platform/media/NullAudioOutput.h"
#include "platform/media/PulseAudioOutput.h"

#include <algorithm>
#include <cmath>

namespace vek::media {

std::unique_ptr<AudioOutput> AudioOutput::Create(const AudioOutputOptions& options) {
    if (!options.forceNull)
        if (std::shared_ptr<PulseConnection> connection = PulseConnection::Shared(options))
            return std::make_unique<PulseAudioOutput>(std::move(connection), options);
    return std::make_unique<NullAudioOutput>(options);
}

bool AudioOutput::Connect(const AudioOutputOptions& options) {
    return !options.forceNull && PulseConnection::Shared(options) != nullptr;
}

std::vector<SinkInfo> AudioOutput::ListSinks(const AudioOutputOptions& options) {
    if (options.forceNull) return {};
    const std::shared_ptr<PulseConnection> connection = PulseConnection::Shared(options);
    return connection ? connection->Sinks() : std::vector<SinkInfo>{};
}

double LinearFromHundredthsDb(int32_t volume) {
    if (volume <= -10000) return 0.0;
    if (volume >= 0) return 1.0;
    // 2000 hundredths are 20 dB, a factor of ten in amplitude: -2000 gives 0.1.
    return std::pow(10.0, volume / 2000.0);
}

int32_t HundredthsDbFromLinear(double linear) {
    // Written as a negation so that NaN also ends up as silence.
    if (!(linear > 0.0)) return -10000;
    if (linear >= 1.0) return 0;
    const double value = std::round(2000.0 * std::log10(linear));
    // Very small factors are clamped: 0.000001 computes to -12000 and returns -10000.
    return static_cast<int32_t>(std::clamp(value, -10000.0, 0.0));
}

void BalanceFactors(int32_t balance, double& left, double& right) {
    balance = std::clamp<int32_t>(balance, -10000, 10000);
    // A positive balance attenuates the left side: 2000 gives left 0.1 and right 1.0.
    left = balance > 0 ? LinearFromHundredthsDb(-balance) : 1.0;
    right = balance < 0 ? LinearFromHundredthsDb(balance) : 1.0;
}

void AudioOutput::SetVolumeHundredthsDb(int32_t volume) {
    SetVolume(LinearFromHundredthsDb(volume));
}

int32_t AudioOutput::VolumeHundredthsDb() const {
    return HundredthsDbFromLinear(Volume());
}

} // namespace vek::media
