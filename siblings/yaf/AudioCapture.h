#pragma once
// Writing what the audio filter outputs to a file: 16-bit PCM WAV, or Ogg
// Vorbis at a bit rate. Safe to start, stop and query from any thread while
// the streaming thread writes.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vek::yaf {

class AudioCapture {
public:
    enum class Kind { Wav, Vorbis };

    struct Status {
        bool running = false;
        std::string path;
        int sampleRate = 0;
        int channels = 0;
        int64_t frames = 0;
    };

    AudioCapture();
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Ends a capture that runs, then creates the file. `quality` is the Vorbis
    // bit rate in kbit/s. On failure the errno value is in *error.
    bool Start(const std::string& path, Kind kind, int channels, int sampleRate, int quality, int* error);
    // Interleaved float frames in the layout given to Start. A write error
    // ends the capture (the file keeps what was written).
    void Write(const float* frames, int64_t count);
    // Finishes the file; false when none was being written.
    bool Stop();
    Status Current() const;

    struct Writer; // one file format's writer

private:
    void StopLocked();

    mutable std::mutex m_lock;
    std::unique_ptr<Writer> m_writer;
    Status m_status;
};

} // namespace vek::yaf
