#pragma once
// The PulseAudio output: a playback stream whose timing info gives the
// clock, on the process's one link to the server (a threaded main loop and a
// context shared by every output and sink listing). On the loss of the
// server or of the stream it hands over to a NullAudioOutput.

#include "platform/media/AudioOutput.h"
#include "platform/media/NullAudioOutput.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;
struct pa_mainloop_api;
struct pa_time_event;
struct timeval;

namespace vek::media {

// A context connected to a server, with its main loop running.
class PulseConnection {
public:
    PulseConnection() = default;
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // The process's link to the server the options name (and under their
    // application name): the one made before while its context is still
    // good, else a new one, kept for the next caller. Null when no server
    // answers within the options' time-out.
    static std::shared_ptr<PulseConnection> Shared(const AudioOutputOptions& options);

    // False when no server answers within the options' time-out.
    bool Connect(const AudioOutputOptions& options);
    void Disconnect();
    std::vector<SinkInfo> Sinks();

    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;

    // Waits (main loop locked) until the operation ends or the context fails; unrefs it.
    void Wait(pa_operation* op);
    bool ContextGood() const;

    // Called on the loop's thread at each change of the context's state
    // (after the waiters are woken). Added and removed with the loop locked.
    using StateListener = void (*)(pa_context* context, void* self);
    void AddStateListener(StateListener listener, void* self);
    void RemoveStateListener(void* self);

private:
    static void OnContextState(pa_context* context, void* self);
    static void OnDeadline(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);

    std::string m_key; // server and application name
    std::vector<std::pair<StateListener, void*>> m_listeners;
    bool m_timedOut = false; // the connect wait passed (loop locked)
};

class PulseAudioOutput : public AudioOutput {
public:
    PulseAudioOutput(std::shared_ptr<PulseConnection> connection, const AudioOutputOptions& options);
    ~PulseAudioOutput() override;

    bool IsNull() const override { return false; }
    bool ServerLost() const override;
    MediaResult Open(const AudioFormat& format, const std::string& sinkName = {}) override;
    void Close() override;
    bool IsOpen() const override;
    AudioFormat Format() const override;
    std::string CurrentSink() const override;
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
    struct Lock;
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnStreamWrite(pa_stream* stream, size_t bytes, void* self);
    static void OnStreamMoved(pa_stream* stream, void* self);
    static void OnStreamUnderflow(pa_stream* stream, void* self);
    static void OnTimingUpdated(pa_stream* stream, int success, void* self);
    static void OnContextState(pa_context* context, void* self);

    // All below run with the main loop locked.
    bool StreamGood() const;
    // After a loss: the null output that carries on (null while all is well).
    std::shared_ptr<NullAudioOutput> Fallback();
    void ReleaseStream();
    MediaTime ClockLocked();
    void UpdateTiming();
    void RequestTiming();
    void ApplyVolumeLocked();
    void Cork(bool cork);

    std::shared_ptr<PulseConnection> m_connection;
    AudioOutputOptions m_options;
    pa_stream* m_stream = nullptr;
    AudioFormat m_format;
    bool m_open = false;
    bool m_paused = true;
    bool m_lost = false;       // the server or the stream went away while open
    bool m_underflow = false;  // ran dry: waits for the pre-buffer until triggered
    bool m_serverLost = false; // reported by ServerLost (sticky)
    std::shared_ptr<NullAudioOutput> m_fallback;
    uint64_t m_wakeGeneration = 0;
    // clock: played = raw stream time - m_rawOffset, capped and monotonic
    MediaTime m_rawOffset = 0;
    std::chrono::steady_clock::time_point m_timingAt;
    pa_operation* m_timingRequest = nullptr; // fresh timing asked for, not yet here
    MediaTime m_lastPlayed = 0;
    MediaTime m_playedAtFlush = 0;
    int64_t m_bytesSinceFlush = 0;
    double m_volume = 1.0;
    int32_t m_balance = 0;
};

} // namespace vek::media
