#pragma once
// Sound output: PulseAudio when a server answers, otherwise a null output that
// consumes the data at the real-time rate by the system clock, so a graph
// without a sound server still plays at the right speed. Both have the same
// interface and the same clock.
//
// A stream opens paused: data written before Resume is buffered (pre-roll).
// The clock (PlayedTime) is the time of the audio actually played since Open:
// monotonic, it advances only while audio plays, stands still while paused or
// starved, and never counts data dropped by Flush. If the server goes away
// mid-stream, the output carries on as a null output from the same clock
// position (ServerLost() tells).
//
// Every method may be called from any thread. A blocking Write returns early
// when Flush, Close or Interrupt is called from another thread.

#include "platform/media/MediaTypesInfo.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vek::media {

struct SinkInfo {
    std::string name;        // PulseAudio sink name, what Open takes
    std::string description; // for people
    bool isDefault = false;
};

struct AudioOutputOptions {
    std::string server; // PulseAudio server string; empty: the usual lookup ($PULSE_SERVER, ...)
    std::string applicationName = "vek";
    std::string streamName = "Playback";
    int bufferMs = 250;          // the stream's target buffer
    int connectTimeoutMs = 3000; // how long to wait for the server to answer
    bool forceNull = false;      // use the null output without asking any server
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // PulseAudio when the server answers within the time-out, the null output otherwise.
    static std::unique_ptr<AudioOutput> Create(const AudioOutputOptions& options = {});
    // The sinks of the server (empty when none answers).
    static std::vector<SinkInfo> ListSinks(const AudioOutputOptions& options = {});
    // Makes the link to the server that Create with the same options takes
    // (the process keeps it, as after a Create), so that Create does not wait
    // for the server's handshake; whether a server answered. Blocks up to the
    // time-out: for a thread that has time to spare.
    static bool Connect(const AudioOutputOptions& options = {});

    virtual bool IsNull() const = 0;
    // True once a PulseAudio output lost its server and went on as a null output.
    virtual bool ServerLost() const = 0;

    // Opens a stream in `format` on `sinkName` (empty: the default sink), paused.
    // InvalidArgument for a bad format; DeviceError when the server refuses
    // (an unknown sink name among others).
    virtual MediaResult Open(const AudioFormat& format, const std::string& sinkName = {}) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual AudioFormat Format() const = 0;
    // The sink the stream plays on now (the server may move it); empty for the null output.
    virtual std::string CurrentSink() const = 0;

    // Writes interleaved samples; only whole sample frames are taken. Without
    // `blocking` it takes what fits now; blocking, it waits for room until all
    // is written or it is woken by Flush/Close/Interrupt. Returns bytes taken.
    virtual size_t Write(const void* data, size_t bytes, bool blocking) = 0;
    // Bytes a Write would take now without waiting.
    virtual size_t WritableBytes() = 0;
    // Bytes written and not yet played.
    virtual size_t QueuedBytes() = 0;

    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual bool IsPaused() const = 0;
    // Drops the buffered audio (a seek). The clock keeps its value.
    virtual void Flush() = 0;
    // Plays out what is buffered (resuming a paused stream) and returns when it
    // has been played; Interrupted when woken by Flush/Close/Interrupt.
    virtual MediaResult Drain() = 0;
    // Wakes a blocking Write or Drain; the next ones wait again.
    virtual void Interrupt() = 0;

    // Played time since Open, 100 ns units.
    virtual MediaTime PlayedTime() = 0;

    // Volume as a linear factor 0..1.
    virtual void SetVolume(double linear) = 0;
    virtual double Volume() const = 0;
    // Volume in hundredths of a decibel, -10000 (silence) .. 0 (full), and
    // balance -10000 (left only) .. 10000 (right only): the other side is
    // attenuated by that many hundredths of a decibel. Values out of range are clamped.
    void SetVolumeHundredthsDb(int32_t volume);
    int32_t VolumeHundredthsDb() const;
    virtual void SetBalance(int32_t balance) = 0;
    virtual int32_t Balance() const = 0;
};

// Attenuation helpers for the hundredths-of-a-decibel scale.
double LinearFromHundredthsDb(int32_t volume); // -10000 -> 0
int32_t HundredthsDbFromLinear(double linear); // 0 -> -10000
// Factors for the left and right channels for a balance value.
void BalanceFactors(int32_t balance, double& left, double& right);

} // namespace vek::media
