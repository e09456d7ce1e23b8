/*
 * Plays PCM through a PulseAudio server and derives a playback clock from the stream's timing.
 * libpulse runs callbacks on its own thread with the main loop locked; they set flags or signal,
 * and calls from other threads sleep on that loop and test their condition again after every wake.
 * Positions and volume live in the output object, so when the server or stream fails, a null
 * output opens at the last clock value and later calls are passed on to it. A wake generation,
 * raised by flush, close, interrupt and that handover, ends blocked writes and drains.
 */
#include "platform/media/PulseAudioOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include <sys/time.h>

namespace vek::media {

namespace {

// Wakes every thread waiting on the loop. The 0 means it does not wait for a waiter to accept, so
// a callback can signal when nobody is waiting.
void SignalLoop(pa_threaded_mainloop* loop) {
    pa_threaded_mainloop_signal(loop, 0);
}

void OnStreamSuccess(pa_stream*, int, void* loop) {
    SignalLoop(static_cast<pa_threaded_mainloop*>(loop));
}
void OnContextSuccess(pa_context*, int, void* loop) {
    SignalLoop(static_cast<pa_threaded_mainloop*>(loop));
}

// Lives on the stack of Sinks() and is filled from the loop's thread, so the two requests that
// point to it have to end before that call returns.
struct SinkQuery {
    pa_threaded_mainloop* loop;
    std::string defaultSink;
    std::vector<SinkInfo> sinks;
};

void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* query = static_cast<SinkQuery*>(userdata);
    // libpulse passes a null info when the request fails; the default name then stays empty.
    if (info && info->default_sink_name) query->defaultSink = info->default_sink_name;
    SignalLoop(query->loop);
}

// Runs once for each sink with eol 0, then once more with a non-zero eol for the end of the list
// or an error. Only that last call signals, as the waiter has no use for a partial list.
void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* query = static_cast<SinkQuery*>(userdata);
    if (eol == 0 && info) {
        SinkInfo sink;
        sink.name = info->name ? info->name : "";
        sink.description = info->description ? info->description : sink.name;
        query->sinks.push_back(std::move(sink));
    }
    if (eol != 0) SignalLoop(query->loop);
}

// WAVEFORMATEXTENSIBLE speaker bits in order, as PulseAudio positions.
constexpr pa_channel_position_t kSpeakerPositions[] = {
    PA_CHANNEL_POSITION_FRONT_LEFT,
    PA_CHANNEL_POSITION_FRONT_RIGHT,
    PA_CHANNEL_POSITION_FRONT_CENTER,
    PA_CHANNEL_POSITION_LFE,
    PA_CHANNEL_POSITION_REAR_LEFT,
    PA_CHANNEL_POSITION_REAR_RIGHT,
    PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER,
    PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
    PA_CHANNEL_POSITION_REAR_CENTER,
    PA_CHANNEL_POSITION_SIDE_LEFT,
    PA_CHANNEL_POSITION_SIDE_RIGHT,
    PA_CHANNEL_POSITION_TOP_CENTER,
    PA_CHANNEL_POSITION_TOP_FRONT_LEFT,
    PA_CHANNEL_POSITION_TOP_FRONT_CENTER,
    PA_CHANNEL_POSITION_TOP_FRONT_RIGHT,
    PA_CHANNEL_POSITION_TOP_REAR_LEFT,
    PA_CHANNEL_POSITION_TOP_REAR_CENTER,
    PA_CHANNEL_POSITION_TOP_REAR_RIGHT,
};

// Uses the format's speaker mask when it names exactly one speaker per channel, otherwise the
// default WAVEEX layout for that channel count. Mask 0x3F with 6 channels gives front left, front
// right, centre, LFE, rear left, rear right, in the order of the bits.
void MakeChannelMap(const AudioFormat& format, pa_channel_map& map) {
    if (format.channelMask && __builtin_popcountll(format.channelMask) == format.channels) {
        pa_channel_map_init(&map);
        map.channels = static_cast<uint8_t>(format.channels);
        int c = 0;
        // Only the 18 bits with an entry in the table are walked. A higher bit passes the popcount
        // test above but fills no channel, so c ends short of the channel count and the default
        // layout is used.
        for (int bit = 0; bit < 18 && c < format.channels; ++bit)
            if (format.channelMask & (1ull << bit)) map.map[c++] = kSpeakerPositions[bit];
        if (c == format.channels && pa_channel_map_valid(&map)) return;
    }
    pa_channel_map_init_extend(&map, static_cast<unsigned>(format.channels), PA_CHANNEL_MAP_WAVEEX);
}

// With IsRight this decides which channels the balance touches. Centre, LFE and other positions in
// neither list keep the plain volume.
bool IsLeft(pa_channel_position_t p) {
    switch (p) {
    case PA_CHANNEL_POSITION_FRONT_LEFT:
    case PA_CHANNEL_POSITION_REAR_LEFT:
    case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
    case PA_CHANNEL_POSITION_SIDE_LEFT:
    case PA_CHANNEL_POSITION_TOP_FRONT_LEFT:
    case PA_CHANNEL_POSITION_TOP_REAR_LEFT:
        return true;
    default:
        return false;
    }
}

bool IsRight(pa_channel_position_t p) {
    switch (p) {
    case PA_CHANNEL_POSITION_FRONT_RIGHT:
    case PA_CHANNEL_POSITION_REAR_RIGHT:
    case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
    case PA_CHANNEL_POSITION_SIDE_RIGHT:
    case PA_CHANNEL_POSITION_TOP_FRONT_RIGHT:
    case PA_CHANNEL_POSITION_TOP_REAR_RIGHT:
        return true;
    default:
        return false;
    }
}

// Fills one volume per channel of the map: the overall volume, times the left or right balance
// factor where the channel has a side.
void MakeVolume(const pa_channel_map& map, double volume, int32_t balance, pa_cvolume& cv) {
    double left = 1.0, right = 1.0;
    BalanceFactors(balance, left, right);
    pa_cvolume_init(&cv);
    cv.channels = map.channels;
    for (unsigned c = 0; c < map.channels; ++c) {
        double factor = volume;
        if (IsLeft(map.map[c]))
            factor *= left;
        else if (IsRight(map.map[c]))
            factor *= right;
        // PulseAudio volumes are cubic, so a linear factor has to be converted: 1.0 becomes
        // PA_VOLUME_NORM, while 0.125 becomes half of it, the cube root being 0.5.
        cv.values[c] = pa_sw_volume_from_linear(factor);
    }
}

} // namespace

// ------------------------------------------------------------------ connection
namespace {

std::mutex g_sharedLock;
// The link the last caller of PulseConnection::Shared got (guarded by g_sharedLock).
std::shared_ptr<PulseConnection>& SharedLink() {
    // This reference keeps the link alive between outputs, even while nobody else holds it.
    static std::shared_ptr<PulseConnection> link;
    return link;
}

// The newline keeps the two parts apart, so server "ab" with name "c" and server "a" with name
// "bc" give different keys.
std::string LinkKey(const AudioOutputOptions& options) {
    return options.server + '\n' + options.applicationName;
}

} // namespace

// g_sharedLock is held through the whole connect, so callers arriving together share one link
// instead of each making their own. The price is that they may wait for the first one's time-out.
std::shared_ptr<PulseConnection> PulseConnection::Shared(const AudioOutputOptions& options) {
    const std::string key = LinkKey(options);
    std::lock_guard<std::mutex> guard(g_sharedLock);
    std::shared_ptr<PulseConnection>& link = SharedLink();
    if (link && link->m_key == key) {
        // The context's state changes on the loop's thread, so even this short look needs the loop
        // locked.
        pa_threaded_mainloop_lock(link->loop);
        const bool good = link->ContextGood();
        pa_threaded_mainloop_unlock(link->loop);
        if (good) return link;
    }
    // Another server, or this one went away: the old link stays with those
    // who hold it and goes with the last of them.
    link.reset();
    auto connection = std::make_shared<PulseConnection>();
    if (!connection->Connect(options)) return nullptr;
    // Stored only after a successful connect, so a failed attempt leaves the slot empty and the
    // next caller tries again.
    link = connection;
    return connection;
}

PulseConnection::~PulseConnection() {
    Disconnect();
}

// The loop stays locked while this runs, so the threads it wakes go on only after the listeners
// have finished and see the flags they set. A listener must not add or remove listeners, as that
// would upset the walk over m_listeners.
void PulseConnection::OnContextState(pa_context* context, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    SignalLoop(connection->loop);
    for (const auto& [listener, listenerSelf] : connection->m_listeners)
        listener(context, listenerSelf);
}

// Sets a flag as well as signalling, because a wake alone does not tell the waiting Connect
// whether the time ran out or the state changed.
void PulseConnection::OnDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    connection->m_timedOut = true;
    SignalLoop(connection->loop);
}

void PulseConnection::AddStateListener(StateListener listener, void* self) {
    m_listeners.emplace_back(listener, self);
}

void PulseConnection::RemoveStateListener(void* self) {
    std::erase_if(m_listeners, [self](const auto& entry) { return entry.second == self; });
}

// Builds the loop and context, starts the thread, then sleeps until the context is ready, has
// failed or the deadline passes. Every failure goes through Disconnect, so loop and context are
// both null after a false return.
bool PulseConnection::Connect(const AudioOutputOptions& options) {
    Disconnect();
    m_key = LinkKey(options);
    loop = pa_threaded_mainloop_new();
    if (!loop) return false;
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), options.applicationName.c_str());
    if (!context) {
        Disconnect();
        return false;
    }
    pa_context_set_state_callback(context, &OnContextState, this);
    // A null server lets libpulse choose its default one. PA_CONTEXT_NOAUTOSPAWN keeps it from
    // starting a daemon when none is running.
    const char* server = options.server.empty() ? nullptr : options.server.c_str();
    if (pa_context_connect(context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop) < 0) {
        Disconnect();
        return false;
    }
    // The state callback wakes the wait at each step of the handshake; a
    // timer wakes it once at the time-out.
    pa_threaded_mainloop_lock(loop);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    timeval when{};
    gettimeofday(&when, nullptr);
    // The timer takes an absolute wall-clock time. A time-out of zero or less counts as 1 ms.
    pa_timeval_add(&when, static_cast<pa_usec_t>(std::max(options.connectTimeoutMs, 1)) * PA_USEC_PER_MSEC);
    m_timedOut = false;
    pa_time_event* deadline = api->time_new(api, &when, &OnDeadline, this);
    bool ready = false;
    // Without a timer the wait could last for ever, so a failed time_new skips the loop and counts
    // as no connection. Readiness is tested before the time-out: a context that became ready just
    // as the timer fired is still accepted.
    while (deadline) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            ready = true;
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state) || m_timedOut) break;
        pa_threaded_mainloop_wait(loop);
    }
    if (deadline) api->time_free(deadline);
    pa_threaded_mainloop_unlock(loop);
    if (!ready) Disconnect();
    return ready;
}

// Can be called in any state, also twice. The context goes first, under the lock and with its
// callback removed, so that disconnecting does not call the listeners. The lock is then released,
// since pa_threaded_mainloop_stop must be called without it, and never from the loop's own thread.
void PulseConnection::Disconnect() {
    if (loop && context) {
        pa_threaded_mainloop_lock(loop);
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
        pa_threaded_mainloop_unlock(loop);
    }
    if (loop) {
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }
    if (context) {
        pa_context_unref(context);
        context = nullptr;
    }
}

bool PulseConnection::ContextGood() const {
    return context && PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
}

// Accepts a null operation, which libpulse returns when a request could not be made. The context
// test ends the wait when the server goes away and no answer can come.
void PulseConnection::Wait(pa_operation* op) {
    if (!op) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && ContextGood())
        pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
}

// Asks for the default sink's name and then for the list, one after the other on the same query,
// and marks the default once both are in. Without a connection the list is empty; if the context
// fails midway it holds what had arrived.
std::vector<SinkInfo> PulseConnection::Sinks() {
    SinkQuery query{loop, {}, {}};
    if (!loop || !context) return {};
    pa_threaded_mainloop_lock(loop);
    Wait(pa_context_get_server_info(context, &OnServerInfo, &query));
    Wait(pa_context_get_sink_info_list(context, &OnSinkInfo, &query));
    pa_threaded_mainloop_unlock(loop);
    for (SinkInfo& sink : query.sinks)
        sink.isDefault = sink.name == query.defaultSink;
    return query.sinks;
}

// ------------------------------------------------------------------ output
struct PulseAudioOutput::Lock {
    // Holds the main loop's lock for a scope. pa_threaded_mainloop_wait gives the lock up while it
    // sleeps, so any member, m_stream included, may have changed after a wait and has to be tested
    // again. Callbacks already run with the loop locked and must not make one of these.
    explicit Lock(const PulseAudioOutput* self) : loop(self->m_connection->loop) {
        pa_threaded_mainloop_lock(loop);
    }
    ~Lock() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
};

// Needs a connection whose loop exists, as the lock is taken through it at once. The listener
// holds a bare pointer to this object, which the destructor takes back.
PulseAudioOutput::PulseAudioOutput(std::shared_ptr<PulseConnection> connection,
                                   const AudioOutputOptions& options)
    : m_connection(std::move(connection)), m_options(options) {
    Lock lock(this);
    m_connection->AddStateListener(&OnContextState, this);
}

PulseAudioOutput::~PulseAudioOutput() {
    // Close takes the lock itself and so comes before it is taken here. The lock taken below is
    // released before m_connection is destroyed, which matters because dropping the last reference
    // stops and frees the loop.
    Close();
    Lock lock(this);
    m_connection->RemoveStateListener(this);
}

// The link wakes its waiters itself.
void PulseAudioOutput::OnContextState(pa_context* context, void* self) {
    // The m_open test leaves failures during Open to Open's own wait loop, which reports them as
    // an error instead of a loss.
    auto* out = static_cast<PulseAudioOutput*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && out->m_open) out->m_lost = true;
}

void PulseAudioOutput::OnStreamState(pa_stream* stream, void* self) {
    auto* out = static_cast<PulseAudioOutput*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // A stream killed by the server (its sink gone with nowhere to move to) counts as lost too.
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && out->m_open) out->m_lost = true;
    SignalLoop(out->m_connection->loop);
}

// Wakes a blocking Write. The size offered is ignored, because Write asks for the writable size
// itself.
void PulseAudioOutput::OnStreamWrite(pa_stream*, size_t, void* self) {
    SignalLoop(static_cast<PulseAudioOutput*>(self)->m_connection->loop);
}

// Only noted here; the next Write that takes data restarts playback with a trigger.
void PulseAudioOutput::OnStreamUnderflow(pa_stream*, void* self) {
    static_cast<PulseAudioOutput*>(self)->m_underflow = true;
}

void PulseAudioOutput::OnStreamMoved(pa_stream*, void* self) {
    SignalLoop(static_cast<PulseAudioOutput*>(self)->m_connection->loop);
}

bool PulseAudioOutput::StreamGood() const {
    return m_stream && !m_lost && m_connection->ContextGood() &&
           pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

// The switch from a lost stream to the null output, made by whichever call first notices the loss.
// The new output opens at m_lastPlayed with the same pause state, volume and balance, so the clock
// neither jumps nor restarts. Later calls return the same object.
std::shared_ptr<NullAudioOutput> PulseAudioOutput::Fallback() {
    if (!m_open) return nullptr;
    if (!m_lost && !m_connection->ContextGood()) m_lost = true;
    if (!m_lost) return nullptr;
    if (!m_fallback) {
        m_serverLost = true;
        const MediaTime clock = m_lastPlayed;
        ReleaseStream();
        m_fallback = std::make_shared<NullAudioOutput>(m_options);
        m_fallback->OpenAt(m_format, clock, m_paused);
        m_fallback->SetVolume(m_volume);
        m_fallback->SetBalance(m_balance);
        // Another thread may still be blocked in Write on the old stream. The new generation makes
        // it return what it had placed, and its next call goes to the null output.
        ++m_wakeGeneration;
        SignalLoop(m_connection->loop);
    }
    return m_fallback;
}

// Safe to repeat, as the pointers are cleared. The timing request is cancelled because its
// callback would otherwise reach this object later, perhaps after its end.
void PulseAudioOutput::ReleaseStream() {
    if (m_timingRequest) {
        pa_operation_cancel(m_timingRequest);
        pa_operation_unref(m_timingRequest);
        m_timingRequest = nullptr;
    }
    if (!m_stream) return;
    // Callbacks go before the disconnect; otherwise the stream's own TERMINATED state, arriving
    // while m_open is still set, would be taken for a loss.
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
    // An underflow the server sent before the disconnect is still dispatched
    // afterwards, when this output may be gone.
    pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
    if (pa_stream_get_state(m_stream) == PA_STREAM_READY) pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

bool PulseAudioOutput::ServerLost() const {
    Lock lock(this);
    // m_serverLost is set when Fallback takes over; the second half reports a loss that no call
    // has acted on yet.
    return m_serverLost || (m_open && (m_lost || !m_connection->ContextGood()));
}

// Leaves the output open but corked, so nothing is heard until Resume or Drain. An earlier stream
// is closed first, even when the new format is then refused.
MediaResult PulseAudioOutput::Open(const AudioFormat& format, const std::string& sinkName) {
    Close();
    if (!format.Valid()) return MediaResult::InvalidArgument;
    Lock lock(this);
    m_format = format;
    m_paused = true;
    m_lost = false;
    m_rawOffset = m_lastPlayed = m_playedAtFlush = 0;
    // The clock's epoch makes the timing count as long out of date, so the first clock read waits
    // for a real answer from the server.
    m_timingAt = {};
    m_bytesSinceFlush = 0;
    if (!m_connection->ContextGood()) {
        // The server went away since this output was made: play on without it.
        m_open = true;
        m_lost = true;
        Fallback();
        return MediaResult::Ok;
    }

    pa_sample_spec spec{};
    spec.format = format.sampleType == SampleType::S16 ? PA_SAMPLE_S16LE : PA_SAMPLE_FLOAT32LE;
    spec.rate = static_cast<uint32_t>(format.sampleRate);
    spec.channels = static_cast<uint8_t>(format.channels);
    pa_channel_map map;
    MakeChannelMap(format, map);
    if (!pa_sample_spec_valid(&spec)) return MediaResult::InvalidArgument;
    m_stream = pa_stream_new(m_connection->context, m_options.streamName.c_str(), &spec, &map);
    if (!m_stream) return MediaResult::DeviceError;
    pa_stream_set_state_callback(m_stream, &OnStreamState, this);
    pa_stream_set_write_callback(m_stream, &OnStreamWrite, this);
    pa_stream_set_moved_callback(m_stream, &OnStreamMoved, this);
    pa_stream_set_underflow_callback(m_stream, &OnStreamUnderflow, this);

    pa_buffer_attr attr{};
    // Sizes are rounded down to whole frames. With 50 ms of 44.1 kHz stereo S16 the target is 8820
    // bytes; a quarter is 2205, cut to 2204 for the 4-byte frame. The quarter is never less than
    // one frame, and a bufferMs below 20 counts as 20.
    const uint32_t frame = static_cast<uint32_t>(format.BytesPerFrame());
    uint32_t target = static_cast<uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(std::max(m_options.bufferMs, 20)) * 1000, &spec));
    target -= target % frame;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = target;
    // Start playing once a quarter of the buffer is there, not only when it is full.
    const uint32_t quarter = std::max(frame, (target / 4) - (target / 4) % frame);
    attr.prebuf = quarter;
    // The server asks for more once a quarter of the buffer has played (its
    // own choice is every 20 ms: fifty requests a second, each waking the
    // main loop and the writer waiting for room).
    attr.minreq = quarter;
    attr.fragsize = static_cast<uint32_t>(-1);
    // Passed with the connect, so the stream starts at the volume and balance set earlier, even
    // those set while closed.
    pa_cvolume volume;
    MakeVolume(map, m_volume, m_balance, volume);
    // No PA_STREAM_INTERPOLATE_TIMING: libpulse's smoother runs on while a
    // stream starts corked and sticks after flushes; the clock interpolates itself.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(m_stream, sinkName.empty() ? nullptr : sinkName.c_str(), &attr, flags,
                                   &volume, nullptr) < 0) {
        ReleaseStream();
        return MediaResult::DeviceError;
    }
    // OnStreamState wakes this wait. It has no time-out of its own: it ends when the stream is
    // ready or when stream or context fails.
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state) || !m_connection->ContextGood()) {
            ReleaseStream();
            return MediaResult::DeviceError;
        }
        pa_threaded_mainloop_wait(m_connection->loop);
    }
    // Set only now: until here the state callbacks must not mark the stream as lost.
    m_open = true;
    return MediaResult::Ok;
}

// The generation is raised and signalled before the stream goes, so a blocked Write or Drain
// wakes, sees the change and leaves without touching it.
void PulseAudioOutput::Close() {
    std::shared_ptr<NullAudioOutput> fallback;
    {
        Lock lock(this);
        ++m_wakeGeneration;
        SignalLoop(m_connection->loop);
        ReleaseStream();
        m_open = false;
        m_lost = false;
        fallback = std::move(m_fallback);
    }
    // Closed outside the lock, like the other calls into the null output in this class, so the
    // shared main loop is not held up meanwhile.
    if (fallback) fallback->Close();
}

bool PulseAudioOutput::IsOpen() const {
    Lock lock(this);
    // Stays true after a loss, as the null output carries on for the same open.
    return m_open;
}

AudioFormat PulseAudioOutput::Format() const {
    Lock lock(this);
    return m_format;
}

std::string PulseAudioOutput::CurrentSink() const {
    Lock lock(this);
    if (!StreamGood()) return {};
    // The string belongs to the stream and may change when it moves, so it is copied while the
    // lock is held.
    const char* name = pa_stream_get_device_name(m_stream);
    return name ? name : "";
}

// Returns the bytes taken, which can be fewer than given: when not blocking and the buffer is
// full, when the generation changes, or on an error. A blocking write to a paused stream can wait
// until Resume, Flush, Interrupt or Close.
size_t PulseAudioOutput::Write(const void* data, size_t bytes, bool blocking) {
    if (!data) return 0;
    const auto* p = static_cast<const uint8_t*>(data);
    size_t taken = 0;
    // The shared pointer keeps the null output alive after the lock is released, even if Close
    // drops m_fallback meanwhile.
    std::shared_ptr<NullAudioOutput> fallback;
    {
        Lock lock(this);
        fallback = Fallback();
        if (!fallback) {
            if (!m_open || !StreamGood()) return 0;
            const size_t frame = static_cast<size_t>(m_format.BytesPerFrame());
            // Only whole frames are written: of 1003 bytes with an 8-byte frame, 1000 are offered
            // and the last 3 are not counted as taken.
            size_t remaining = bytes - bytes % frame;
            // Taken once at the start, so an Interrupt or Flush from before this call does not end
            // it.
            const uint64_t generation = m_wakeGeneration;
            while (remaining) {
                const size_t writable = pa_stream_writable_size(m_stream);
                if (writable == static_cast<size_t>(-1)) break;
                const size_t n = std::min(remaining, writable - writable % frame);
                if (n) {
                    // With no free callback libpulse copies the data, so the caller may reuse its
                    // buffer as soon as this returns.
                    if (pa_stream_write(m_stream, p + taken, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
                    taken += n;
                    remaining -= n;
                    m_bytesSinceFlush += static_cast<int64_t>(n);
                    continue;
                }
                if (!blocking) break;
                pa_threaded_mainloop_wait(m_connection->loop);
                if (m_wakeGeneration != generation || !m_open || !StreamGood()) break;
            }
            // After running dry the server waits for a full pre-buffer again: a
            // source that sends little while the picture holds it back (a DVD's
            // audio behind its video) would leave a few milliseconds queued and
            // never played, and a clock that follows them stands still. What is
            // written plays at once, as on resume.
            if (taken && m_underflow && !m_paused && StreamGood()) {
                m_underflow = false;
                if (pa_operation* op = pa_stream_trigger(m_stream, nullptr, nullptr)) pa_operation_unref(op);
            }
            // Lost midway: the rest goes where the clock goes on.
            if (!remaining || !blocking || m_wakeGeneration != generation || !m_open) return taken;
            fallback = Fallback();
            if (!fallback) return taken;
            // Leaves out the odd tail bytes here too. If 400 of those 1003 bytes were taken, bytes
            // becomes 1000 and the null output gets the remaining 600 from offset 400.
            bytes = taken + remaining;
        }
    }
    return taken + fallback->Write(p + taken, bytes - taken, blocking);
}

size_t PulseAudioOutput::WritableBytes() {
    std::shared_ptr<NullAudioOutput> fallback;
    {
        Lock lock(this);
        fallback = Fallback();
        if (!fallback) {
            if (!StreamGood()) return 0;
            const size_t writable = pa_stream_writable_size(m_stream);
            if (writable == static_cast<size_t>(-1)) return 0;
            return writable - writable % static_cast<size_t>(m_format.BytesPerFrame());
        }
    }
    return fallback->WritableBytes();
}

size_t PulseAudioOutput::QueuedBytes() {
    std::shared_ptr<NullAudioOutput> fallback;
    {
        Lock lock(this);
        fallback = Fallback();
        if (!fallback) {
            if (!m_open) return 0;
            // The end of the written data on the clock's scale. With a flush at 2 s, 1 s written
            // since and the clock at 2.4 s, 0.6 s is still queued. Reading the clock may wait for
            // the server.
            const MediaTime written = m_playedAtFlush + BytesToTime(m_format, m_bytesSinceFlush);
            return static_cast<size_t>(
                TimeToBytes(m_format, std::max<MediaTime>(0, written - ClockLocked())));
        }
    }
    return fallback->QueuedBytes();
}

// Sends the request and waits for the answer, so the stream has changed state on return unless it
// failed. The callback gets only the loop, not this object. On a bad stream nothing happens, while
// the caller has already stored m_paused.
void PulseAudioOutput::Cork(bool cork) {
    if (!StreamGood()) return;
    pa_threaded_mainloop* loop = m_connection->loop;
    pa_operation* op = pa_stream_cork(m_stream, cork ? 1 : 0, &OnStreamSuccess, loop);
    while (op && pa_operation_get_state(op) == PA_OPERATION_RUNNING && StreamGood())
        pa_threaded_mainloop_wait(loop);
    if (op) pa_operation_unref(op);
    if (!cork && StreamGood()) {
        // Start at once even with less than the pre-buffer queued.
        op = pa_stream_trigger(m_stream, &OnStreamSuccess, loop);
        while (op && pa_operation_get_state(op) == PA_OPERATION_RUNNING && StreamGood())
            pa_threaded_mainloop_wait(loop);
        if (op) pa_operation_unref(op);
    }
}

void PulseAudioOutput::Pause() {
    std::shared_ptr<NullAudioOutput> fallback;
    {
        Lock lock(this);
        // Set before Fallback, so a null output made by this very call opens paused.
        m_paused = true;
        fallback = Fallback();
        if (!fallback) {
            // Brings m_lastPlayed up to date before the cork. As m_paused is already set, the time
            // passed since the last timing is not added.
            ClockLocked();
            Cork(true);
            return;
        }
    }
    fallback->Pause();
}

void PulseAudioOutput::Resume() {
    std::shared_ptr<NullAudioOutput> fallback;
    {
        Lock lock(this);
        m_paused = false;
        fallback = Fallback();
        if (!fallback) {
            Cork(false);
            return;
        }
    }
    fallback->Resume();
}

bool PulseAudioOutput::IsPaused() const {
    Lock lock(this);
    return m_paused;
}

// Drops what is queued but keeps the clock where it was; it moves on only as new data is written
// and played.
void PulseAudioOutput::Flush() {
    std::shared_ptr<NullAudioOutput> fallback;
    {
        Lock lock(this);
        ++m_wakeGeneration;
        SignalLoop(m_connection->loop);
        fallback = Fallback();
        if (!fallback) {
            if (!StreamGood()) return;
            // Read before the flush, while the offset and byte count still describe the old data.
            const MediaTime played = ClockLocked();
            pa_threaded_mainloop* loop = m_connection->loop;
            pa_operation* op = pa_stream_flush(m_stream, &OnStreamSuccess, loop);
            while (op && pa_operation_get_state(op) == PA_OPERATION_RUNNING && StreamGood())
                pa_threaded_mainloop_wait(loop);
            if (op) pa_operation_unref(op);
            // The stream's time line moves on past the dropped data: measure from where it is now.
            if (StreamGood()) UpdateTiming();
            // Chooses the offset so that the current stream time maps to the old position. With
            // the stream at 5 s and 3 s played the offset is 2 s, and a later 5.5 s reads as 3.5
            // s. Times ten turns microseconds into MediaTime units.
            pa_usec_t usec = 0;
            if (StreamGood() && pa_stream_get_time(m_stream, &usec) >= 0)
                m_rawOffset = static_cast<MediaTime>(usec) * 10 - played;
            m_playedAtFlush = played;
            m_lastPlayed = played;
            m_bytesSinceFlush = 0;
            return;
        }
    }
    fallback->Flush();
}

// Waits until all that was written has played. A new generation ends it with Interrupted, and a
// loss on the way passes the drain on to the null output.
MediaResult PulseAudioOutput::Drain() {
    std::shared_ptr<NullAudioOutput> fallback;
    {
        Lock lock(this);
        if (!m_open) return MediaResult::NotOpen;
        fallback = Fallback();
        if (!fallback) {
            if (!StreamGood()) return MediaResult::DeviceError;
            // A corked stream would never run empty, so a paused output is resumed first and stays
            // that way afterwards.
            if (m_paused) {
                m_paused = false;
                Cork(false);
            }
            const uint64_t generation = m_wakeGeneration;
            pa_threaded_mainloop* loop = m_connection->loop;
            pa_operation* op = pa_stream_drain(m_stream, &OnStreamSuccess, loop);
            if (!op) return MediaResult::DeviceError;
            while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && StreamGood() &&
                   generation == m_wakeGeneration)
                pa_threaded_mainloop_wait(loop);
            const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
            // Cancelling drops the callback only; the data already queued is not discarded.
            if (!done && pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
            pa_operation_unref(op);
            if (done) {
                // Drained means played: whatever latency the sink still reports.
                m_lastPlayed =
                    std::max(m_lastPlayed, m_playedAtFlush + BytesToTime(m_format, m_bytesSinceFlush));
                return MediaResult::Ok;
            }
            if (generation != m_wakeGeneration) return MediaResult::Interrupted;
            fallback = Fallback();
            if (!fallback) return MediaResult::DeviceError;
        }
    }
    return fallback->Drain();
}

// Ends a Write or Drain that is waiting now and has no effect on later ones. It reads m_fallback
// directly, so an interrupt never causes the switch to a null output.
void PulseAudioOutput::Interrupt() {
    std::shared_ptr<NullAudioOutput> fallback;
    {
        Lock lock(this);
        ++m_wakeGeneration;
        SignalLoop(m_connection->loop);
        fallback = m_fallback;
    }
    if (fallback) fallback->Interrupt();
}

// Waits for a round trip to the server. The lock is given up meanwhile, so callers test StreamGood
// again before using m_stream.
void PulseAudioOutput::UpdateTiming() {
    pa_threaded_mainloop* loop = m_connection->loop;
    pa_operation* op = pa_stream_update_timing_info(m_stream, &OnStreamSuccess, loop);
    while (op && pa_operation_get_state(op) == PA_OPERATION_RUNNING && StreamGood())
        pa_threaded_mainloop_wait(loop);
    if (op) pa_operation_unref(op);
    m_timingAt = std::chrono::steady_clock::now();
}

// Returns at once, with OnTimingUpdated taking the answer. If no request could be made the pointer
// stays null and a later clock read asks again.
void PulseAudioOutput::RequestTiming() {
    m_timingRequest = pa_stream_update_timing_info(m_stream, &OnTimingUpdated, this);
}

void PulseAudioOutput::OnTimingUpdated(pa_stream*, int success, void* self) {
    // On the main loop's thread, which holds its lock.
    auto* out = static_cast<PulseAudioOutput*>(self);
    if (out->m_timingRequest) {
        pa_operation_unref(out->m_timingRequest);
        out->m_timingRequest = nullptr;
    }
    if (success) out->m_timingAt = std::chrono::steady_clock::now();
}

// Returns the position played and stores it in m_lastPlayed, which is also the answer whenever the
// stream cannot be asked.
MediaTime PulseAudioOutput::ClockLocked() {
    if (!StreamGood()) return m_lastPlayed;
    // Between looks at the server the clock runs on by the system's for at
    // most kCarryOn. Timing older than that (none yet, or after a quiet spell)
    // is waited for; younger than that but older than kRefresh, it
    // is asked for and the answer serves the next call: a clock read often (a
    // renderer's, every few milliseconds) does not wait for a round trip to
    // the server each time.
    constexpr auto kRefresh = std::chrono::milliseconds(30);
    constexpr auto kCarryOn = std::chrono::milliseconds(50);
    const auto age = std::chrono::steady_clock::now() - m_timingAt;
    // Timing 10 ms old is used as it is, at 40 ms a new one is requested without waiting, and at
    // 60 ms the call waits for it.
    if (age > kCarryOn)
        UpdateTiming();
    else if (age > kRefresh && !m_timingRequest)
        RequestTiming();
    if (!StreamGood()) return m_lastPlayed;
    const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
    pa_usec_t usec = 0;
    // Without interpolation this is the read index less the sink's latency (the read index alone when
    // corked).
    if (!timing || pa_stream_get_time(m_stream, &usec) < 0) return m_lastPlayed;
    // For example, a stream time of 5 s less an offset of 2 s gives 3 s; timing 12 ms old makes
    // that 3.012 s while playing, and if only 3.005 s has been written the result is 3.005 s.
    MediaTime played = static_cast<MediaTime>(usec) * 10 - m_rawOffset;
    if (timing->playing && !m_paused) {
        // Playing on since the timing was taken.
        const auto since = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - m_timingAt);
        played += std::min<MediaTime>(since.count(), std::chrono::microseconds(kCarryOn).count()) * 10;
    }
    // Never ahead of what was written since the last flush.
    const MediaTime ceiling = m_playedAtFlush + BytesToTime(m_format, m_bytesSinceFlush);
    played = std::min(played, ceiling);
    // Fresh timing can come in behind the position estimated earlier; the clock then stands still
    // until it catches up instead of going back.
    m_lastPlayed = std::max(played, m_lastPlayed);
    return m_lastPlayed;
}

MediaTime PulseAudioOutput::PlayedTime() {
    std::shared_ptr<NullAudioOutput> fallback;
    {
        Lock lock(this);
        fallback = Fallback();
        if (!fallback) return ClockLocked();
    }
    return fallback->PlayedTime();
}

// Sends the stored volume and balance to the server's entry for this stream and waits for the
// answer. Without a good stream it does nothing, and the next Open applies the stored values.
void PulseAudioOutput::ApplyVolumeLocked() {
    if (!StreamGood()) return;
    const pa_channel_map* map = pa_stream_get_channel_map(m_stream);
    if (!map) return;
    pa_cvolume volume;
    MakeVolume(*map, m_volume, m_balance, volume);
    pa_operation* op = pa_context_set_sink_input_volume(m_connection->context, pa_stream_get_index(m_stream),
                                                        &volume, &OnContextSuccess, m_connection->loop);
    while (op && pa_operation_get_state(op) == PA_OPERATION_RUNNING && StreamGood())
        pa_threaded_mainloop_wait(m_connection->loop);
    if (op) pa_operation_unref(op);
}

void PulseAudioOutput::SetVolume(double linear) {
    std::shared_ptr<NullAudioOutput> fallback;
    {
        Lock lock(this);
        // NaN and infinities count as full volume, since clamp cannot bring a NaN into range; 2.5
        // becomes 1.0 and -1 becomes 0.
        m_volume = std::isfinite(linear) ? std::clamp(linear, 0.0, 1.0) : 1.0;
        fallback = Fallback();
        if (!fallback) ApplyVolumeLocked();
    }
    if (fallback) fallback->SetVolume(linear);
}

double PulseAudioOutput::Volume() const {
    Lock lock(this);
    return m_volume;
}

void PulseAudioOutput::SetBalance(int32_t balance) {
    std::shared_ptr<NullAudioOutput> fallback;
    {
        Lock lock(this);
        // Kept within -10000 to 10000 before it reaches BalanceFactors. The value is stored even
        // while closed.
        m_balance = std::clamp<int32_t>(balance, -10000, 10000);
        fallback = Fallback();
        if (!fallback) ApplyVolumeLocked();
    }
    if (fallback) fallback->SetBalance(balance);
}

int32_t PulseAudioOutput::Balance() const {
    Lock lock(this);
    return m_balance;
}

} // namespace vek::media
