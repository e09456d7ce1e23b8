/*
 * Reads and sets the volume of the sound server's default sink through a client library loaded at
 * run time. Each Connection owns a main loop whose own thread runs the callbacks; callers lock
 * that loop, start an operation and sleep until a callback signals or the time is up. ConnectAhead
 * prepares connections in the background, and OpenDefaultSink takes the oldest of these or makes
 * one itself. Volume calls fetch the sink afresh under the lock, while changes of the sink are
 * posted to the notify window.
 */
#include "common/SpeakerMixer.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <future>
#include <optional>
#include <mutex>
#include <string>
#include <thread>

#include <sys/time.h>

namespace {

// The sound server's client library is bound when a mixer first opens, so
// that a system without it simply has no mixer.
struct PulseApi {
// The list is expanded twice, here into typed pointers and in Pulse() into symbol lookups, so a
// further library function needs adding only in this one place.
#define VEK_PULSE_FUNCTIONS(X)                                                                               \
    X(pa_threaded_mainloop_new)                                                                              \
    X(pa_threaded_mainloop_free)                                                                             \
    X(pa_threaded_mainloop_start)                                                                            \
    X(pa_threaded_mainloop_stop)                                                                             \
    X(pa_threaded_mainloop_lock)                                                                             \
    X(pa_threaded_mainloop_unlock)                                                                           \
    X(pa_threaded_mainloop_get_api)                                                                          \
    X(pa_threaded_mainloop_wait)                                                                             \
    X(pa_threaded_mainloop_signal)                                                                           \
    X(pa_context_set_state_callback)                                                                         \
    X(pa_operation_set_state_callback)                                                                       \
    X(pa_context_new)                                                                                        \
    X(pa_context_connect)                                                                                    \
    X(pa_context_disconnect)                                                                                 \
    X(pa_context_unref)                                                                                      \
    X(pa_context_get_state)                                                                                  \
    X(pa_context_set_subscribe_callback)                                                                     \
    X(pa_context_subscribe)                                                                                  \
    X(pa_context_get_server_info)                                                                            \
    X(pa_context_get_sink_info_by_name)                                                                      \
    X(pa_context_get_sink_info_by_index)                                                                     \
    X(pa_context_set_sink_volume_by_index)                                                                   \
    X(pa_operation_get_state)                                                                                \
    X(pa_operation_unref)                                                                                    \
    X(pa_cvolume_set)                                                                                        \
    X(pa_cvolume_avg)
#define VEK_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
    VEK_PULSE_FUNCTIONS(VEK_PULSE_MEMBER)
#undef VEK_PULSE_MEMBER
    bool ok = false;
};

// The static is initialized once, even when several ConnectAhead threads arrive together. A
// failure lasts as long as the process, and the pointers may be called only when ok is true.
const PulseApi& Pulse() {
    static const PulseApi api = [] {
        PulseApi a;
        void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) return a;
        bool all = true;
// A single missing symbol leaves ok false, so a library with only part of the functions counts as
// no library.
#define VEK_PULSE_BIND(name)                                                                                 \
    a.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                     \
    all = all && a.name != nullptr;
        VEK_PULSE_FUNCTIONS(VEK_PULSE_BIND)
#undef VEK_PULSE_BIND
        a.ok = all;
        return a;
    }();
    return api;
}

// The limit holds for one wait, not for opening as a whole: Connect waits up to four times, so a
// slow server can take nearly 12 seconds.
constexpr auto kServerWait = std::chrono::seconds(3);

} // namespace

// The callbacks hold this object's address, so it must stay in place until its loop has stopped;
// it is therefore passed around by unique_ptr.
struct CSpeakerMixer::Connection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // Atomic because SetNotifyWindow stores it without the loop's lock while OnEvent reads it on
    // the loop's thread.
    std::atomic<HWND> window{nullptr};
    std::atomic<uint32_t> sinkIndex{PA_INVALID_INDEX};
    // Filled by the callbacks, read with the main loop locked.
    std::string defaultSink;
    // Tells a finished query that delivered a sink from one that finished with none.
    bool sinkFound = false;
    pa_cvolume volume{};
    std::string description;
    bool timedOut = false; // the server wait passed (loop locked)

    // Stopping comes first: it ends the loop's thread, so no callback can run while the rest is
    // taken down. It must be called without the loop's lock, which that thread needs in order to
    // finish. The context goes before the loop it was built on. Null members are skipped, so a
    // connection that failed halfway is cleaned up here too.
    ~Connection() {
        const PulseApi& pa = Pulse();
        if (loop) pa.pa_threaded_mainloop_stop(loop);
        if (context) {
            pa.pa_context_set_state_callback(context, nullptr, nullptr);
            pa.pa_context_disconnect(context);
            pa.pa_context_unref(context);
        }
        if (loop) pa.pa_threaded_mainloop_free(loop);
    }

    // With the main loop locked: waits (bounded) for the operation to end.
    bool Wait(pa_operation* operation) {
        const PulseApi& pa = Pulse();
        // The library returns null when the request could not even be sent.
        if (!operation) return false;
        // The callbacks that deliver data do not signal; the waiting thread is woken by this one
        // when the operation's state changes.
        pa.pa_operation_set_state_callback(operation, &OnOperationState, this);
        WaitUntil([&] { return pa.pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        pa.pa_operation_set_state_callback(operation, nullptr, nullptr);
        // After a timeout the operation is still running, which gives false here just as a
        // cancelled one does.
        const bool done = pa.pa_operation_get_state(operation) == PA_OPERATION_DONE;
        pa.pa_operation_unref(operation);
        return done;
    }

    // With the main loop locked: sleeps until `settled` holds or the server
    // wait has passed. The loop's thread wakes it at every change of the
    // context's or an operation's state, and once at the deadline.
    template <typename Settled> void WaitUntil(Settled settled) {
        const PulseApi& pa = Pulse();
        // Checked before any timer is made, because the state may already have been reached.
        if (settled()) return;
        pa_mainloop_api* api = pa.pa_threaded_mainloop_get_api(loop);
        timeval when{};
        gettimeofday(&when, nullptr);
        when.tv_sec += std::chrono::duration_cast<std::chrono::seconds>(kServerWait).count();
        timedOut = false;
        pa_time_event* deadline = api->time_new(api, &when, &OnDeadline, this);
        // The wait gives up the lock while sleeping and holds it again on return. A wake-up may
        // concern something else, so the condition is tested each time. It must not run on the
        // loop's own thread, which has to deliver the signal.
        while (!settled() && !timedOut)
            pa.pa_threaded_mainloop_wait(loop);
        if (deadline) api->time_free(deadline);
    }

    // Runs on the loop's thread. The 0 means that the signal does not wait for the woken thread to
    // accept it.
    static void OnContextState(pa_context*, void* self) {
        Pulse().pa_threaded_mainloop_signal(static_cast<Connection*>(self)->loop, 0);
    }
    static void OnOperationState(pa_operation*, void* self) {
        Pulse().pa_threaded_mainloop_signal(static_cast<Connection*>(self)->loop, 0);
    }
    static void OnDeadline(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        auto* c = static_cast<Connection*>(self);
        c->timedOut = true;
        Pulse().pa_threaded_mainloop_signal(c->loop, 0);
    }

    static void OnServerInfo(pa_context*, const pa_server_info* info, void* self) {
        auto* c = static_cast<Connection*>(self);
        // The string belongs to the library and lasts only for the callback, so it is copied.
        // Without a default sink the name stays empty and Connect fails.
        if (info && info->default_sink_name) c->defaultSink = info->default_sink_name;
    }
    static void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
        auto* c = static_cast<Connection*>(self);
        // The library calls once for the sink and once more to mark the end or an error; that last
        // call carries no data.
        if (eol || !info) return;
        c->sinkFound = true;
        c->sinkIndex = info->index;
        c->volume = info->volume;
        c->description = info->description ? info->description : info->name ? info->name : "";
    }
    // Changes of other sinks and other kinds of event are dropped. The message is posted, not
    // sent: sending would block the loop's thread until the window answers, and the window's
    // thread may itself be waiting for this loop. The two parameters match the m_mixer and
    // m_controlId set when opening.
    static void OnEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* self) {
        auto* c = static_cast<Connection*>(self);
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK) return;
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE) return;
        if (index != c->sinkIndex.load()) return;
        if (HWND window = c->window.load())
            PostMessageW(window, MM_MIXM_CONTROL_CHANGE, reinterpret_cast<WPARAM>(c),
                         static_cast<LPARAM>(index));
    }

    // With the main loop locked: the sink's current state.
    bool Refresh() {
        // Cleared first, so that an earlier answer cannot pass for this one when the sink has
        // gone.
        sinkFound = false;
        return Wait(
                   Pulse().pa_context_get_sink_info_by_index(context, sinkIndex.load(), &OnSinkInfo, this)) &&
               sinkFound;
    }

    // Any failed step returns false and leaves what was made so far to the destructor. Until the
    // loop starts no other thread exists, so the setup before that needs no lock.
    bool Connect() {
        const PulseApi& pa = Pulse();
        loop = pa.pa_threaded_mainloop_new();
        if (!loop) return false;
        context = pa.pa_context_new(pa.pa_threaded_mainloop_get_api(loop), "vek mixer");
        if (!context) return false;
        pa.pa_context_set_state_callback(context, &OnContextState, this);
        // The flag keeps the library from starting a server of its own when none is running.
        if (pa.pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        if (pa.pa_threaded_mainloop_start(loop) < 0) return false;
        pa.pa_threaded_mainloop_lock(loop);
        pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
        WaitUntil([&] {
            state = pa.pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        state = pa.pa_context_get_state(context);
        // The order matters: the server's answer supplies the default sink's name, which the next
        // query needs. Each step waits for its answer before the next begins, and the first
        // failure skips the rest.
        bool ok =
            state == PA_CONTEXT_READY && Wait(pa.pa_context_get_server_info(context, &OnServerInfo, this)) &&
            !defaultSink.empty() &&
            Wait(pa.pa_context_get_sink_info_by_name(context, defaultSink.c_str(), &OnSinkInfo, this)) &&
            sinkFound;
        if (ok) {
            // Set only now that sinkIndex is known, since OnEvent compares against it.
            pa.pa_context_set_subscribe_callback(context, &OnEvent, this);
            ok = Wait(pa.pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
        }
        pa.pa_threaded_mainloop_unlock(loop);
        return ok;
    }
};

namespace {

using ConnectionPtr = std::unique_ptr<CSpeakerMixer::Connection>;

// Connections started by ConnectAhead, oldest first. Never destroyed: a
// thread may still be making one when the process ends.
struct ConnectionsAhead {
    std::mutex lock;
    std::deque<std::future<ConnectionPtr>> pending;
};

ConnectionsAhead& Ahead() {
    // The future of an async task waits for that task when destroyed, so destroying the queue
    // could hold up the end of the process.
    static auto* ahead = new ConnectionsAhead;
    return *ahead;
}

// The oldest connection made ahead (null when it failed); nothing when none was started.
std::optional<ConnectionPtr> TakeConnectionAhead() {
    std::future<ConnectionPtr> next;
    {
        // The inner block frees the queue before get() below, which may wait seconds for a
        // connection still being made; other threads can add or take meanwhile.
        ConnectionsAhead& ahead = Ahead();
        std::lock_guard<std::mutex> guard(ahead.lock);
        // Tells "none was started" from a null pointer, which means that one was started and
        // failed.
        if (ahead.pending.empty()) return std::nullopt;
        next = std::move(ahead.pending.front());
        ahead.pending.pop_front();
    }
    return next.get();
}

} // namespace

// Queues count attempts and returns without waiting for them. The async policy starts each at
// once; a deferred one would run only when taken. Failures show up as null pointers in
// TakeConnectionAhead.
void CSpeakerMixer::ConnectAhead(int count) {
    ConnectionsAhead& ahead = Ahead();
    std::lock_guard<std::mutex> guard(ahead.lock);
    for (int i = 0; i < count; ++i)
        ahead.pending.push_back(std::async(std::launch::async, []() -> ConnectionPtr {
            if (!Pulse().ok) return nullptr;
            auto connection = std::make_unique<Connection>();
            if (!connection->Connect()) return nullptr;
            return connection;
        }));
}

CSpeakerMixer::CSpeakerMixer(HWND notifyWindow) : m_window(notifyWindow) {}

CSpeakerMixer::~CSpeakerMixer() {
    Close();
}

int CSpeakerMixer::OpenDefaultSink(bool withCaps) {
    // Close forgets the window, so it is kept here and put back for the new connection.
    const HWND window = m_window;
    Close();
    m_window = window;
    if (!Pulse().ok) return 0;
    ConnectionPtr connection;
    if (std::optional<ConnectionPtr> ahead = TakeConnectionAhead()) {
        // The server did not answer the connection made ahead either.
        if (!*ahead) return 0;
        connection = std::move(*ahead);
    } else {
        connection = std::make_unique<Connection>();
        if (!connection->Connect()) return 0;
    }
    // Until this line the connection has no window, so changes seen while it waited in the queue
    // post nothing.
    connection->window = m_window;
    if (withCaps) {
        m_caps = MIXERCAPSW{};
        const std::wstring name(connection->description.begin(), connection->description.end());
        const size_t n = std::min<size_t>(name.size(), MAXPNAMELEN - 1);
        // The description is UTF-8; only its ASCII part is kept in the short name.
        for (size_t i = 0; i < n; ++i)
            m_caps.szPname[i] = (name[i] & 0x80) ? L'?' : name[i];
        m_caps.cDestinations = 1;
    }
    m_controlId = connection->sinkIndex.load();
    // The address serves only as an identity to compare with the message's parameter. Moving the
    // unique_ptr afterwards does not change it.
    m_mixer = reinterpret_cast<HMIXER>(connection.get());
    m_connection = std::move(connection);
    return 1;
}

int CSpeakerMixer::Open() {
    return OpenDefaultSink(false);
}

int CSpeakerMixer::OpenSpeakers() {
    return OpenDefaultSink(true);
}

int CSpeakerMixer::SetVolume(int percent) {
    if (!m_bOpen) return 0;
    if (!m_connection) return 1;
    // One percent is 655 steps of a 0 to 65535 scale, so 50 gives 32750 and 100 gives 65500.
    const int value = std::clamp(percent, 0, 100) * 655;
    const PulseApi& pa = Pulse();
    Connection& c = *m_connection;
    pa.pa_threaded_mainloop_lock(c.loop);
    if (c.Refresh()) {
        // Rescales to the library's range, where PA_VOLUME_NORM (65536) is full volume: 65500
        // becomes 65501.
        const auto level =
            static_cast<pa_volume_t>(std::llround(value * static_cast<double>(PA_VOLUME_NORM) / 65535.0));
        pa_cvolume volume = c.volume;
        // All channels get the same level, so a balance between left and right is lost. At least
        // one channel is asked for, as the library accepts no empty volume.
        pa.pa_cvolume_set(&volume, std::max<unsigned>(1, c.volume.channels), level);
        c.Wait(
            pa.pa_context_set_sink_volume_by_index(c.context, c.sinkIndex.load(), &volume, nullptr, nullptr));
    }
    pa.pa_threaded_mainloop_unlock(c.loop);
    return 1;
}

// Gives -1 when not open, and 0 when there is no connection or the sink cannot be read.
int CSpeakerMixer::GetVolume() {
    if (!m_bOpen) return -1;
    if (!m_connection) return 0;
    const PulseApi& pa = Pulse();
    Connection& c = *m_connection;
    pa.pa_threaded_mainloop_lock(c.loop);
    long long value = 0;
    if (c.Refresh()) {
        // The way back from SetVolume: the channels' average 65501 becomes 65500, and the division
        // by 655 gives 100 again.
        value = std::llround(pa.pa_cvolume_avg(&c.volume) * 65535.0 / static_cast<double>(PA_VOLUME_NORM));
        // A sink can be amplified beyond full volume; the upper bound makes that read as 100.
        value = std::clamp<long long>(value, 0, 65535);
    }
    pa.pa_threaded_mainloop_unlock(c.loop);
    return static_cast<int>(value / 655);
}

// Dropping the connection stops its thread, so nothing more is posted afterwards, though messages
// already in the window's queue may still arrive. A repeated call finds nothing left to release.
bool CSpeakerMixer::Close(MMRESULT* result) {
    m_connection.reset();
    m_mixer = nullptr;
    m_controlId = 0;
    m_window = nullptr;
    m_bOpen = FALSE;
    if (result) *result = MMSYSERR_NOERROR;
    return true;
}

bool CSpeakerMixer::Close() {
    return Close(nullptr);
}

void CSpeakerMixer::SetNotifyWindow(HWND window) {
    m_window = window;
    // Takes effect for the running connection at once; null ends the notifications.
    if (m_connection) m_connection->window = window;
}
