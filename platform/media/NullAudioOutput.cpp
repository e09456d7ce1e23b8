/*
 * Imitates a playing device by counting frames; the samples themselves are not kept. Write adds to
 * the queued count, Advance moves frames from queued to played according to the time since
 * m_anchor, and PlayedTime turns the played count into a clock. One mutex guards all of the state,
 * and methods that depend on the time call Advance under it before they read or change the counts.
 * Blocked Write and Drain calls end early when m_wakeGeneration changes.
 */
#include "platform/media/NullAudioOutput.h"

#include <algorithm>
#include <cmath>

namespace vek::media {

NullAudioOutput::NullAudioOutput(const AudioOutputOptions& options) : m_options(options) {}
NullAudioOutput::~NullAudioOutput() {
    Close();
}

MediaResult NullAudioOutput::Open(const AudioFormat& format, const std::string& sinkName) {
    // The sink name has no effect here; the output starts paused, so the clock stands at 0 until
    // Resume or Drain.
    return OpenAt(format, 0, true);
}

MediaResult NullAudioOutput::OpenAt(const AudioFormat& format, MediaTime clockStart, bool paused) {
    if (!format.Valid()) return MediaResult::InvalidArgument;
    std::lock_guard<std::mutex> guard(m_lock);
    m_format = format;
    m_open = true;
    m_paused = paused;
    m_playedFrames = 0;
    m_queuedFrames = 0;
    // Negative starts, kNoTime among them, become 0.
    m_clockStart = std::max<MediaTime>(0, clockStart);
    m_anchor = Clock::now();
    // Opening again also ends waits begun under the previous format, whose frame size and rate no
    // longer apply.
    ++m_wakeGeneration;
    m_wake.notify_all();
    return MediaResult::Ok;
}

void NullAudioOutput::Close() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_open = false;
    m_queuedFrames = 0;
    ++m_wakeGeneration;
    m_wake.notify_all();
}

bool NullAudioOutput::IsOpen() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_open;
}

AudioFormat NullAudioOutput::Format() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_format;
}

// The caller must hold m_lock. At 44100 Hz, 10 ms plays 441 frames, or just 300 if no more are
// queued. The counts are doubles so that frequent calls do not lose fractions of a frame.
void NullAudioOutput::Advance() {
    const Clock::time_point now = Clock::now();
    if (m_open && !m_paused && m_queuedFrames > 0) {
        const double seconds = std::chrono::duration<double>(now - m_anchor).count();
        const double frames = std::min(m_queuedFrames, seconds * m_format.sampleRate);
        m_playedFrames += frames;
        m_queuedFrames -= frames;
        // Clears rounding residue, so that Drain sees an empty queue.
        if (m_queuedFrames < 1e-6) m_queuedFrames = 0;
    }
    // While paused or starved no time is owed: playing restarts from now.
    m_anchor = now;
}

double NullAudioOutput::CapacityFrames() const {
    // With bufferMs at 100 and 44100 Hz this is 4410 frames. The lower bounds of 10 ms and one
    // frame let a write make progress under tiny settings.
    return std::max(1.0, std::floor(static_cast<double>(m_format.sampleRate) *
                                    std::max(m_options.bufferMs, 10) / 1000.0));
}

size_t NullAudioOutput::Write(const void* data, size_t bytes, bool blocking) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_open || !data) return 0;
    const size_t frameBytes = static_cast<size_t>(m_format.BytesPerFrame());
    // Bytes beyond the last whole frame are not taken, and the returned count leaves them out.
    size_t remaining = bytes / frameBytes;
    size_t taken = 0;
    // Taken before the first wait, so a Flush, Close, reopen or Interrupt during any wait shows as
    // a difference. The call then returns what it had accepted so far.
    const uint64_t generation = m_wakeGeneration;
    for (;;) {
        Advance();
        const double room = std::floor(CapacityFrames() - m_queuedFrames);
        const size_t n = room > 0 ? std::min(remaining, static_cast<size_t>(room)) : 0;
        m_queuedFrames += static_cast<double>(n);
        taken += n;
        remaining -= n;
        if (!remaining || !blocking) break;
        // Room comes back as the buffer plays; sleep about until one more piece fits.
        const auto wait = m_paused ? std::chrono::milliseconds(50)
                                   : std::chrono::milliseconds(std::clamp(m_options.bufferMs / 8, 2, 20));
        // Waiting releases the lock, which lets Resume or Flush in. While paused a full buffer
        // frees no room, so a blocking call stays in this loop until it is resumed or interrupted.
        m_wake.wait_for(lock, wait);
        if (m_wakeGeneration != generation || !m_open) break;
    }
    return taken * frameBytes;
}

size_t NullAudioOutput::WritableBytes() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_open) return 0;
    Advance();
    const double room = std::floor(CapacityFrames() - m_queuedFrames);
    return room > 0 ? static_cast<size_t>(room) * m_format.BytesPerFrame() : 0;
}

size_t NullAudioOutput::QueuedBytes() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_open) return 0;
    Advance();
    // Rounded up so that a partly played frame still counts as queued.
    return static_cast<size_t>(std::ceil(m_queuedFrames)) * m_format.BytesPerFrame();
}

void NullAudioOutput::Pause() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Credits the time played up to now; with the flag set first, that stretch would be lost.
    Advance();
    m_paused = true;
}

void NullAudioOutput::Resume() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Still paused at this point, so this just moves the anchor and the pause does not count as
    // playing time.
    Advance();
    m_paused = false;
    m_wake.notify_all();
}

bool NullAudioOutput::IsPaused() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_paused;
}

void NullAudioOutput::Flush() {
    std::lock_guard<std::mutex> guard(m_lock);
    Advance();
    // The played count stays, so the clock does not jump back when queued audio is discarded.
    m_queuedFrames = 0;
    ++m_wakeGeneration;
    m_wake.notify_all();
}

MediaResult NullAudioOutput::Drain() {
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_open) return MediaResult::NotOpen;
    Advance();
    // A paused output would never empty, so draining resumes it and leaves it running.
    m_paused = false;
    const uint64_t generation = m_wakeGeneration;
    for (;;) {
        Advance();
        if (m_queuedFrames <= 0) return MediaResult::Ok;
        const double seconds = m_queuedFrames / m_format.sampleRate;
        // Waits for the remaining play time, at most 50 ms a round, plus a little so that the last
        // frames are due on waking.
        m_wake.wait_for(lock, std::chrono::duration<double>(std::min(seconds, 0.05)) +
                                  std::chrono::microseconds(100));
        if (m_wakeGeneration != generation || !m_open) return MediaResult::Interrupted;
    }
}

void NullAudioOutput::Interrupt() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Affects calls already waiting; a later Write or Drain takes the new value as its starting
    // point.
    ++m_wakeGeneration;
    m_wake.notify_all();
}

MediaTime NullAudioOutput::PlayedTime() {
    std::lock_guard<std::mutex> guard(m_lock);
    Advance();
    if (m_format.sampleRate <= 0) return m_clockStart;
    // 22050 frames at 44100 Hz add 5,000,000 units to the start.
    return m_clockStart + static_cast<MediaTime>(m_playedFrames * kUnitsPerSecond / m_format.sampleRate);
}

void NullAudioOutput::SetVolume(double linear) {
    std::lock_guard<std::mutex> guard(m_lock);
    // NaN and infinities become full volume, since clamping would let NaN through.
    m_volume = std::isfinite(linear) ? std::clamp(linear, 0.0, 1.0) : 1.0;
}

double NullAudioOutput::Volume() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_volume;
}

void NullAudioOutput::SetBalance(int32_t balance) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_balance = std::clamp<int32_t>(balance, -10000, 10000);
}

int32_t NullAudioOutput::Balance() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_balance;
}

} // namespace vek::media
