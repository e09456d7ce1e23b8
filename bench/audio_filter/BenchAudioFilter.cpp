// The audio filter's processing cost: one minute of 48 kHz stereo music-like
// sound through the chain with the equaliser, the normaliser and the reverb on
// (in blocks of 20 ms, as a source delivers them), timed in CPU time and
// divided by the minute it lasts. The median of five runs is printed; a second
// figure gives the same with every effect on. Quick mode (VEK_BENCH_QUICK=1):
// two seconds, one run.

#include "siblings/yaf/AudioChain.h"

#include "bench/BenchQuick.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kRate = 48000;
const int kSeconds = bench::QuickOr(2, 60);
constexpr int kBlock = kRate / 50;

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

std::vector<float> MakeSound() {
    // A few tones with a slow swell and some noise, so that the normaliser works.
    std::vector<float> sound(static_cast<size_t>(kRate) * kSeconds * 2);
    uint32_t x = 2463534242u;
    for (int64_t f = 0; f < static_cast<int64_t>(kRate) * kSeconds; ++f) {
        const double t = static_cast<double>(f) / kRate;
        const double swell = 0.3 + 0.25 * std::sin(2 * M_PI * 0.1 * t);
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const double noise = (static_cast<double>(x) / 4294967296.0 - 0.5) * 0.02;
        const double left =
            swell * (0.5 * std::sin(2 * M_PI * 220 * t) + 0.3 * std::sin(2 * M_PI * 1320 * t)) + noise;
        const double right =
            swell * (0.5 * std::sin(2 * M_PI * 330 * t) + 0.3 * std::sin(2 * M_PI * 2640 * t)) - noise;
        sound[static_cast<size_t>(2 * f)] = static_cast<float>(left);
        sound[static_cast<size_t>(2 * f + 1)] = static_cast<float>(right);
    }
    return sound;
}

double CpuPerRealTime(const std::vector<float>& sound, const vek::yaf::ChainSettings& settings) {
    std::vector<double> runs;
    for (int run = 0, count = bench::QuickOr(1, 5); run < count; ++run) {
        vek::yaf::AudioChain chain;
        const vek::yaf::AudioLayout layout{2, kRate, 0x3};
        chain.Configure(layout, layout, settings, 1.0);
        std::vector<float> out;
        out.reserve(kBlock * 4);
        size_t produced = 0;
        const double start = CpuSeconds();
        for (size_t pos = 0; pos < sound.size(); pos += kBlock * 2) {
            const int64_t frames = std::min<int64_t>(kBlock, static_cast<int64_t>(sound.size() - pos) / 2);
            out.clear();
            chain.Process(sound.data() + pos, frames, out);
            produced += out.size();
        }
        const double cpu = CpuSeconds() - start;
        if (produced != sound.size())
            std::fprintf(stderr, "frames lost: %zu of %zu\n", produced, sound.size());
        runs.push_back(cpu / kSeconds);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

} // namespace

int main() {
    const std::vector<float> sound = MakeSound();
    vek::yaf::ChainSettings settings;
    settings.eqActive = true;
    settings.eq = {60, 40, 20, 0, -20, -10, 10, 30, 50, 70};
    settings.nmActive = true;
    settings.nmVolume = 70;
    settings.reverbActive = true;
    std::printf("BENCH audio_filter.cpu_per_realtime %.6f ratio\n", CpuPerRealTime(sound, settings));

    settings.voice = 1;
    settings.wideActive = true;
    settings.activeChannel = 0;
    settings.level = 1.5;
    std::printf("BENCH audio_filter.all_effects.cpu_per_realtime %.6f ratio\n",
                CpuPerRealTime(sound, settings));
    return 0;
}
