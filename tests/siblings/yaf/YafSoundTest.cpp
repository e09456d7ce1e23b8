// What each setting does to real sound going through the filter in a graph.

#include "tests/siblings/yaf/YafTestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace yaftest {
namespace {

// Expected frame counts and window positions are derived from this: two seconds are 96000 frames.
constexpr int kRate = 48000;

PcmOptions StereoTone(double frequency, double amplitude, double seconds = 2.0) {
    PcmOptions o;
    o.seconds = seconds;
    // The second argument is the channel, ignored here, so both sides carry the same tone. The
    // values are captured by copy because the function is called after StereoTone has returned.
    o.signal = [=](int64_t f, int) { return Sine(f, kRate, frequency, amplitude); };
    return o;
}

// Skips the first 100 ms, where the ramps of a setting may still run.
constexpr int64_t kSettled = kRate / 10;

TEST(YafSound, PassesSoundUnchangedByDefault) {
    const Sound s = PlayPcm(StereoTone(1000, 0.25));
    ASSERT_EQ(s.channels, 2);
    EXPECT_EQ(s.rate, kRate);
    // All 96000 frames have to arrive: the filter may neither swallow the end of the stream nor
    // pad it.
    EXPECT_EQ(s.Frames(), 2 * kRate);
    EXPECT_NEAR(s.Tone(0, 1000), 0.25, 0.005);
    EXPECT_NEAR(s.Tone(1, 1000), 0.25, 0.005);
    EXPECT_EQ(s.firstStart, 0);
    // Stream times count units of 100 ns, so two seconds end at 20,000,000; one unit is left for
    // rounding.
    EXPECT_NEAR(static_cast<double>(s.lastStop), 2.0 * UNITS, 1.0);
}

TEST(YafSound, ActiveChannelSilencesTheOtherSide) {
    struct Case {
        int channel;
        bool left, right;
    } cases[] = {{0, true, true}, {1, true, false}, {2, false, true}};
    for (const Case& c : cases) {
        const Sound s = PlayPcm(StereoTone(1000, 0.25),
                                [&](IYaf* y) { ASSERT_EQ(y->SetActiveAudioChannel(c.channel), S_OK); });
        ASSERT_EQ(s.channels, 2);
        // The RMS of a sine is its amplitude over the square root of 2, here about 0.177. Unlike
        // Tone, RMS would also show leakage at other frequencies on the silenced side.
        EXPECT_NEAR(s.Rms(0), c.left ? 0.25 / std::sqrt(2.0) : 0.0, 0.003) << c.channel;
        EXPECT_NEAR(s.Rms(1), c.right ? 0.25 / std::sqrt(2.0) : 0.0, 0.003) << c.channel;
    }
}

TEST(YafSound, GainAndAmplificationScaleTheLevel) {
    // The two settings multiply, with the amplification in percent: gain 0.5 at 200 gives 0.5 *
    // 2.00 = 1.0. The input of 0.1 reaches at most 0.251, far from full scale, so clipping cannot
    // falsify the factor.
    struct Case {
        double gain;
        int amplification;
        double factor;
    } cases[] = {{0.5, 100, 0.5}, {1.0, 251, 2.51}, {0.5, 200, 1.0}, {1.995, 100, 1.995}, {1.0, 0, 0.0}};
    for (const Case& c : cases) {
        const Sound s = PlayPcm(StereoTone(440, 0.1), [&](IYaf* y) {
            y->SetAudioFilterMode(YafOutputFloat);
            ASSERT_EQ(y->SetAudioGain(c.gain), S_OK);
            ASSERT_EQ(y->SetAmplification(c.amplification), S_OK);
        });
        EXPECT_NEAR(s.Tone(0, 440), 0.1 * c.factor, 0.002) << c.gain << " " << c.amplification;
    }
}

TEST(YafSound, LevelsAboveFullScaleAreClippedNotWrapped) {
    // 0.5 amplified by 6.30 would peak at 3.15, so the larger part of each wave lies beyond full
    // scale.
    const Sound s = PlayPcm(StereoTone(440, 0.5), [](IYaf* y) {
        y->SetAudioFilterMode(YafOutputInteger);
        y->SetAmplification(630);
    });
    float peak = 0;
    for (float v : s.samples)
        peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.99f);
    EXPECT_LE(peak, 1.0f);
    // A wrapped sample would flip sign next to a full-scale one.
    EXPECT_LT(s.MaxStep(0), 1.0);
}

TEST(YafSound, EqualizerRaisesAndLowersItsBand) {
    PcmOptions two = StereoTone(1000, 0.05);
    // The low amplitudes leave headroom: at a gain of 4.5 the 1 kHz tone reaches 0.225. The 4 kHz
    // tone in the same signal shows what the band does to its surroundings.
    two.signal = [](int64_t f, int) { return Sine(f, kRate, 1000, 0.05) + Sine(f, kRate, 4000, 0.05); };
    // The ranges lie around 4 and 1/4, about 12 dB up and down. The third row sets a full boost
    // with the equaliser switched off, so stored bands alone must not act.
    struct Case {
        bool active;
        int band5;        // 1 kHz
        double low, high; // expected range of the 1 kHz gain
    } cases[] = {
        {true, 100, 3.5, 4.5}, {true, -100, 0.2, 0.3}, {false, 100, 0.97, 1.03}, {true, 0, 0.97, 1.03}};
    for (const Case& c : cases) {
        const Sound s = PlayPcm(two, [&](IYaf* y) {
            int32_t bands[10] = {};
            bands[5] = c.band5;
            ASSERT_EQ(y->SetEqualizerValues(bands), S_OK);
            ASSERT_EQ(y->SetEqualizerActive(c.active), S_OK);
        });
        // Divided by the input amplitude, the measured tone becomes the gain of the filter at that
        // frequency.
        const double gain1k = s.Tone(0, 1000, kSettled) / 0.05;
        const double gain4k = s.Tone(0, 4000, kSettled) / 0.05;
        EXPECT_GT(gain1k, c.low) << c.band5;
        EXPECT_LT(gain1k, c.high) << c.band5;
        // Two octaves away the band hardly acts.
        EXPECT_NEAR(gain4k, 1.0, 0.15) << c.band5;
    }
}

TEST(YafSound, NormalizerBringsLevelsTowardsItsTarget) {
    auto level = [](double amplitude, int volume, bool boost, bool active) {
        const Sound s = PlayPcm(StereoTone(440, amplitude, 5.0), [&](IYaf* y) {
            y->SetAudioFilterMode(YafOutputFloat);
            ASSERT_EQ(y->SetNormalizerVolume(volume), S_OK);
            ASSERT_EQ(y->SetNormalizerBoost(boost), S_OK);
            ASSERT_EQ(y->SetNormalizerActive(active), S_OK);
        });
        return s.Rms(0, 4 * kRate); // the last second, once settled
    };
    const double quietIn = 0.01 / std::sqrt(2.0);
    // This input is so quiet that the limit on the gain, not the target, decides the result. With
    // the normaliser off it must pass at its own level.
    const double quiet = level(0.01, 70, false, true);
    const double boosted = level(0.01, 70, true, true);
    EXPECT_NEAR(level(0.01, 70, false, false), quietIn, 0.0005);
    EXPECT_NEAR(quiet / quietIn, 3.98, 0.4);     // at most 12 dB up
    // If both runs reached their limits the ratio would be 15.8 / 3.98, about 4. The bound of 2.5
    // lets the boosted sound stop short of its limit.
    EXPECT_GT(boosted / quiet, 2.5);             // boost allows 24 dB
    // The input has an RMS of about 0.64, so this asks for a cut of more than a third.
    EXPECT_LT(level(0.9, 70, false, true), 0.4); // loud sound comes down
    EXPECT_GT(level(0.9, 100, false, true), level(0.9, 40, false, true) * 2);
}

// Centre (1 kHz, the same in both channels) and side (1.5 kHz, opposite).
PcmOptions CentreAndSide(double centre, double side) {
    PcmOptions o;
    o.seconds = 2.0;
    // Left is centre plus side and right is centre minus side. As the two parts have different
    // frequencies, Tone can measure each of them within the left channel alone.
    o.signal = [=](int64_t f, int c) {
        const float s = Sine(f, kRate, 1500, side);
        return Sine(f, kRate, 1000, centre) + (c == 0 ? s : -s);
    };
    return o;
}

TEST(YafSound, VoiceFilterRemovesOrEmphasisesTheCentre) {
    // Mode 1 takes out what both channels share and leaves the side as it was; mode 2 keeps the
    // centre and lowers the side to a quarter, from 0.2 to 0.05.
    struct Case {
        int mode;
        double centre, side; // expected amplitudes in the left channel
        double tolerance;
    } cases[] = {{0, 0.2, 0.2, 0.005}, {1, 0.0, 0.2, 0.02}, {2, 0.2, 0.05, 0.02}};
    for (const Case& c : cases) {
        const Sound s = PlayPcm(CentreAndSide(0.2, 0.2), [&](IYaf* y) {
            y->SetAudioFilterMode(YafOutputFloat);
            ASSERT_EQ(y->SetVoiceFilter(c.mode), S_OK);
        });
        EXPECT_NEAR(s.Tone(0, 1000, kSettled), c.centre, c.tolerance) << c.mode;
        EXPECT_NEAR(s.Tone(0, 1500, kSettled), c.side, c.tolerance) << c.mode;
    }
}

TEST(YafSound, WideningScalesTheSideSignal) {
    // The side's factor is 1 at level 100 and grows by one for each further 200: level 300 turns
    // 0.1 into 0.2, level 500 into 0.3. The first row sets level 500 without switching it on, so
    // nothing may change.
    struct Case {
        bool active;
        int level;
        double side;
    } cases[] = {{false, 500, 0.1}, {true, 100, 0.1}, {true, 300, 0.2}, {true, 500, 0.3}};
    for (const Case& c : cases) {
        const Sound s = PlayPcm(CentreAndSide(0.1, 0.1), [&](IYaf* y) {
            y->SetAudioFilterMode(YafOutputFloat);
            ASSERT_EQ(y->Set3DSoundLevel(c.level), S_OK);
            ASSERT_EQ(y->Set3DSoundActive(c.active), S_OK);
        });
        EXPECT_NEAR(s.Tone(0, 1500, kSettled), c.side, 0.005) << c.level;
        EXPECT_NEAR(s.Tone(0, 1000, kSettled), 0.1, 0.005) << c.level; // the centre stays
    }
}

TEST(YafSound, ReverbLeavesATailShapedByItsSettings) {
    // A tone burst of half a second, then silence.
    auto tail = [](double frequency, bool active, int level, int hertz, int decay) {
        PcmOptions o;
        o.seconds = 2.0;
        // The burst covers frames 0 to 23999; the stream itself runs on with zeros, which gives
        // the tail room to sound.
        o.signal = [=](int64_t f, int) { return f < kRate / 2 ? Sine(f, kRate, frequency, 0.3) : 0.0f; };
        const Sound s = PlayPcm(o, [&](IYaf* y) {
            y->SetAudioFilterMode(YafOutputFloat);
            ASSERT_EQ(y->SetReverbLevel(level), S_OK);
            ASSERT_EQ(y->SetReverbFrequency(hertz), S_OK);
            ASSERT_EQ(y->SetReverbDelay(decay), S_OK);
            ASSERT_EQ(y->SetReverbActive(active), S_OK);
        });
        // The window covers frames 28800 to 48000, so it holds none of the burst itself, only what
        // the reverb added.
        return s.Rms(0, kRate * 6 / 10, kRate); // 100 to 500 ms after the burst
    };
    const double off = tail(1000, false, 32, 6000, 1500);
    // The reference for the comparisons below, each of which changes a single argument of it.
    const double full = tail(1000, true, 32, 6000, 1500);
    EXPECT_LT(off, 1e-4);
    EXPECT_GT(full, 0.003);
    EXPECT_LT(tail(1000, true, 8, 6000, 1500), full * 0.5); // less amount
    EXPECT_LT(tail(1000, true, 32, 6000, 200), full * 0.2); // shorter decay
    // Brightness: a high tone's tail survives a high cut-off better than a low one.
    EXPECT_GT(tail(6000, true, 32, 11600, 1500), tail(6000, true, 32, 2000, 1500) * 1.5);
}

TEST(YafSound, DelayMovesTheSoundInTime) {
    const Sound base = PlayPcm(StereoTone(440, 0.2));
    const Sound later =
        PlayPcm(StereoTone(440, 0.2), [](IYaf* y) { ASSERT_EQ(y->SetAudioDelay(500), S_OK); });
    const Sound earlier =
        PlayPcm(StereoTone(440, 0.2), [](IYaf* y) { ASSERT_EQ(y->SetAudioDelay(-250), S_OK); });
    // A millisecond is 10000 units of stream time, so 500 ms move the first sample by 5,000,000.
    EXPECT_EQ(later.firstStart - base.firstStart, 500 * 10000);
    EXPECT_EQ(earlier.firstStart - base.firstStart, -250 * 10000);
    // A delay that holds from the start only shifts the time stamps. No silence is put in front,
    // so the number of frames stays the same.
    EXPECT_EQ(later.Frames(), base.Frames());
}

TEST(YafSound, DelayChangedWhilePlayingInsertsOrDropsSound) {
    // 300 ms are 14400 frames, so the 96000 of the source become 110400 or 81600.
    struct Case {
        int delay;
        int64_t frames;
    } cases[] = {{300, 2 * kRate + 3 * kRate / 10}, {-300, 2 * kRate - 3 * kRate / 10}};
    for (const Case& c : cases) {
        // Captured by reference and filled in later: the source with its callback must exist
        // before the graph that provides the interface. It has to be set before the graph runs, as
        // chunk 50 uses it.
        ComPtr<IYaf> control;
        PcmOptions o = StereoTone(440, 0.2);
        o.onChunk = [&](int64_t chunk) {
            if (chunk == 50) control->SetAudioDelay(c.delay); // one second in
        };
        Graph g = Graph::Make(CreatePcmSource({o}));
        control = g.control;
        ASSERT_EQ(g.Connect(), S_OK);
        ASSERT_TRUE(g.RunToEnd());
        const Sound s = Collect(g.recorder);
        g.Stop();
        // The tolerance is 480 frames, or 10 ms, against a change of 14400. For the step checked
        // next, the tone alone moves at most 0.0115 per sample, so 0.03 leaves room for a fade but
        // not for a hard cut, which could jump by up to 0.4.
        EXPECT_NEAR(static_cast<double>(s.Frames()), static_cast<double>(c.frames), kRate / 100.0) << c.delay;
        // The cut is faded, not a click.
        EXPECT_LT(s.MaxStep(0), 0.03) << c.delay;
        // The time line runs on without a jump.
        EXPECT_NEAR(static_cast<double>(s.lastStop - s.firstStart), s.Seconds() * UNITS, 1000.0);
    }
}

TEST(YafSound, SettingsChangedWhilePlayingDoNotClick) {
    ComPtr<IYaf> control;
    PcmOptions o = StereoTone(440, 0.1, 3.0);
    o.onChunk = [&](int64_t chunk) {
        // At 20 ms a chunk the changes fall between 0.4 s and 2.2 s of the three seconds. Gain,
        // amplification, normaliser and widening stay as set until the end, so later switches act
        // on sound that several stages are already shaping.
        switch (chunk) {
        case 20:
            control->SetAudioGain(0.5);
            break;
        case 30: {
            int32_t bands[10] = {0, 0, 0, 100, 100, 100, 0, 0, 0, 0};
            control->SetEqualizerValues(bands);
            control->SetEqualizerActive(1);
            break;
        }
        case 45:
            control->SetAmplification(150);
            break;
        case 60:
            control->SetActiveAudioChannel(1);
            break;
        case 75:
            control->SetActiveAudioChannel(0);
            control->SetNormalizerActive(1);
            break;
        // Takes three bands from full boost to full cut in one call while the equaliser is
        // running, the widest jump their range allows.
        case 85: {
            int32_t bands[10] = {0, 0, 0, -100, -100, -100, 0, 0, 0, 0};
            control->SetEqualizerValues(bands);
            break;
        }
        case 95:
            control->Set3DSoundActive(1);
            control->SetVoiceFilter(2);
            break;
        case 110:
            control->SetEqualizerActive(0);
            control->SetVoiceFilter(0);
            break;
        default:
            break;
        }
    };
    Graph g = Graph::Make(CreatePcmSource({o}));
    control = g.control;
    control->SetAudioFilterMode(YafOutputFloat);
    ASSERT_EQ(g.Connect(), S_OK);
    ASSERT_TRUE(g.RunToEnd());
    const Sound s = Collect(g.recorder);
    g.Stop();
    // No delay is touched in this test, so the count must be exact: 144000 frames.
    ASSERT_EQ(s.Frames(), 3 * kRate);
    // A 440 Hz sine moves at most 2*pi*440/48000 of its amplitude per sample;
    // a switch without a ramp would jump by a large part of the amplitude.
    double peak = 0;
    for (float v : s.samples)
        peak = std::max(peak, static_cast<double>(std::abs(v)));
    // The peak comes from the output, since the settings alter the level on the way. The steepest
    // step of the tone is about 0.058 of it; the factor 1.6 below allows for the slope the ramps
    // add.
    const double smooth = 2 * 3.14159265 * 440 / kRate * peak;
    EXPECT_LT(s.MaxStep(0), smooth * 1.6);
    EXPECT_LT(s.MaxStep(1), smooth * 1.6);
    // The changes did happen while playing: the right side was silent from
    // 1.2 s (chunk 60) to 1.5 s (chunk 75) and sounds before and after.
    EXPECT_LT(s.Rms(1, kRate * 13 / 10, kRate * 145 / 100), 0.002);
    // The windows keep at least 50 ms away from the switches, so the ramps do not count: 1.3 to
    // 1.45 s for the silence, 1.0 to 1.15 s before it and 1.7 to 2.0 s after it.
    EXPECT_GT(s.Rms(1, kRate, kRate * 115 / 100), 0.02);
    EXPECT_GT(s.Rms(1, kRate * 17 / 10, kRate * 2), 0.02);
}

TEST(YafSound, DspPluginIsCalledWithSixteenBitSamples) {
    struct Seen {
        int calls = 0, bps = 0, nch = 0, srate = 0;
    };
    // Static because the callback is a plain function pointer: only a lambda without captures
    // converts to one, and it can reach nothing but static data.
    static Seen seen;
    // Static data outlives the test body, so counts from an earlier pass in the same process are
    // cleared.
    seen = Seen{};
    static winampDSPModule module{};
    module.ModifySamples = [](winampDSPModule*, short* samples, int frames, int bps, int nch, int srate) {
        ++seen.calls;
        seen.bps = bps;
        seen.nch = nch;
        seen.srate = srate;
        // Halves the level and keeps every other frame.
        const int kept = frames / 2;
        // Works in place from front to back. Frame f is read from frame 2 * f, which is never
        // behind the write position, so no frame is overwritten before it is read: of four frames,
        // 0 and 2 remain.
        for (int f = 0; f < kept; ++f)
            for (int c = 0; c < nch; ++c)
                samples[f * nch + c] = static_cast<short>(samples[2 * f * nch + c] / 2);
        // The returned count is what the filter must go on with, instead of the number it passed
        // in.
        return kept;
    };
    const Sound s = PlayPcm(StereoTone(440, 0.4), [](IYaf* y) { ASSERT_EQ(y->SetDspPlugin(&module), S_OK); });
    EXPECT_GT(seen.calls, 0);
    EXPECT_EQ(seen.bps, 16);
    EXPECT_EQ(seen.nch, 2);
    EXPECT_EQ(seen.srate, kRate);
    EXPECT_NEAR(s.Rms(0), 0.2 / std::sqrt(2.0), 0.01);
    // Half of 96000 frames remain. A block with an odd number of frames loses one more, because
    // the division rounds down, and the 2 percent cover that.
    EXPECT_NEAR(static_cast<double>(s.Frames()), kRate, kRate / 50.0);

    // Without a plug-in the sound is the filter's own again.
    seen = Seen{};
    // The plug-in is set and taken out again, so a count above zero would mean that the filter
    // still held the old pointer.
    const Sound plain = PlayPcm(StereoTone(440, 0.4), [](IYaf* y) {
        y->SetDspPlugin(&module);
        y->SetDspPlugin(nullptr);
    });
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(plain.Frames(), 2 * kRate);
}

// The player calls the interface from its window thread while the sound
// streams: every setter, many times over, must leave the stream intact.
TEST(YafSound, ControlFromAnotherThreadWhileStreaming) {
    // Two streams, so that switching between them has a real effect. Chunks of 10 ms make 2000 per
    // stream, which gives the control thread many boundaries to meet.
    PcmOptions a = StereoTone(440, 0.2, 20.0), b = StereoTone(880, 0.2, 20.0);
    a.chunkMs = b.chunkMs = 10;
    Graph g = Graph::Make(CreatePcmSource({a, b}));
    ASSERT_EQ(g.Connect(0), S_OK);
    ASSERT_EQ(g.Connect(1), S_OK);
    TempDir dir;
    std::atomic<bool> done{false};
    // Static, so the address stays valid whichever turn of the loop is the last to set it.
    static winampDSPModule module{};
    module.ModifySamples = [](winampDSPModule*, short*, int frames, int, int, int) { return frames; };
    std::thread control([&] {
        IYaf* y = g.control.Get();
        // The settings repeat with different periods, among them 2, 3, 4, 5 and 7 turns, so their
        // combinations keep changing. Results of the calls are not checked, as only the survival
        // of the stream counts.
        for (int i = 0; !done; ++i) {
            y->SetAudioGain(0.5 + (i % 3) * 0.25);
            int32_t bands[10] = {i % 100, -(i % 50), 0, 0, 0, 0, 0, 0, 0, 0};
            y->SetEqualizerValues(bands);
            y->SetEqualizerActive(i % 2);
            y->SetNormalizerActive(i % 3 == 0);
            y->SetReverbActive(i % 4 == 0);
            y->SetVoiceFilter(i % 3);
            y->Set3DSoundActive(i % 2);
            y->SetActiveAudioChannel(i % 3);
            y->SetAudioDelay((i % 5) * 40);
            y->SetAudioOutputChannels(i % 7 == 0 ? 1 : 2);
            y->SetCurrentAudioStream(i % 2);
            y->SetDspPlugin(i % 2 ? &module : nullptr);
            // A capture is prepared on turns 0, 10, 20 and so on, and stopped five turns later.
            // The names c0, c10 and c20 come round again, so existing files are met as well.
            if (i % 10 == 0)
                y->PrepareAudioCapture(
                    (dir.Path() / ("c" + std::to_string(i % 30) + ".wav")).wstring().c_str());
            if (i % 10 == 5) y->StopAudioCapture();
            YafCaptureInfo info;
            y->GetAudioCaptureInfo(&info);
            int count = 0;
            y->GetAudioStreamCount(&count);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // Kept and checked only at the end. An ASSERT here would leave the function with the thread
    // still joinable, and the destructor of std::thread then ends the program.
    const bool ended = g.RunToEnd(120000);
    done = true;
    control.join();
    // Only after the join, since another turn of the loop could prepare a new capture. It must
    // also come before dir goes, which is destroyed ahead of the graph.
    g.control->StopAudioCapture();
    g.Stop();
    EXPECT_TRUE(ended);
    EXPECT_GT(g.recorder->SampleCount(), 0u);
}

} // namespace
} // namespace yaftest
