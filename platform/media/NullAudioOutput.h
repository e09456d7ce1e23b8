#pragma once
// The output used when no sound server answers: it keeps a buffer of the
// size a device would and plays it out by the system's monotonic clock.

#include "platform/media/AudioOutput.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vek::media {

class NullAudioOutput : public AudioOutput {
public:
    explicit NullAudioOutput(const AudioOutputOptions& options);
    ~NullAudioOutput() override;

    // Opens with the clock starting at `clockStart` (a PulseAudio output that
    // lost its server goes on from where its clock was).
    MediaResult OpenAt(const AudioFormat& format, MediaTime clockStart, bool paused);

    bool IsNull() const override { return true; }
    bool ServerLost() const override { return false; }
    MediaResult Open(const AudioFormat& format, const std::string& sinkName = {}) override;
    void Close() override;
    bool IsOpen() const override;
    AudioFormat Format() const override;
    std::string CurrentSink() const override { return {}; }
    size_t Write(const void* data, size_t bytes, bool blocking) override;
    size_t WritableBytes() override;
    size_t QueuedBytes() override;
    void Pause() override;
    void Resume() override;
    bool IsPaused() const override;
    void Flush() override;
    MediaResult Drain() override;
    void Interrupt() override;
    MediaTime PlayedTime() override;
    void SetVolume(double linear) override;
    double Volume() const override;
    void SetBalance(int32_t balance) override;
    int32_t Balance() const override;

private:
    using Clock = std::chrono::steady_clock;
    void Advance(); // plays out what the time since the last call allows
    double CapacityFrames() const;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    AudioOutputOptions m_options;
    AudioFormat m_format;
    bool m_open = false;
    bool m_paused = true;
    double m_playedFrames = 0; // since Open, counting from the clock start
    double m_queuedFrames = 0;
    MediaTime m_clockStart = 0;
    Clock::time_point m_anchor;
    uint64_t m_wakeGeneration = 0; // bumped by Flush/Close/Interrupt to end waits
    double m_volume = 1.0;
    int32_t m_balance = 0;
};

} // namespace vek::media
