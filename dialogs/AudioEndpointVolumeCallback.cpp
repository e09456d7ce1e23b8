/*
 * Follows the default sink of a PulseAudio server and turns its changes into window messages.
 * PulseVolumeWatch holds the connection: a server or sink event starts a chain of two queries, the
 * default sink's name and then its state, and the last step compares that state with the stored
 * one and calls the owner. The owner, CAudioEndpointVolumeCallback, recognises the program's own
 * change by its event context and drops it. Calls to the owner come on the PulseAudio thread, so
 * m_hWnd has to be set before Register.
 */
#include "dialogs/AudioEndpointVolumeCallback.h"

#include "app/RegisteredMessages.h"
#include "platform/core/Time.h"
#include "platform/core/WinError.h"
#include "platform/user/WinUser.h"

#include <algorithm>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>

namespace vek::dialogs {

// A PulseAudio connection on the library's own thread that reports the
// default sink's volume and mute whenever either changes, to its owner once
// it has one (a watch made ahead gets its owner later).
class PulseVolumeWatch {
public:
    // Returns early at the first step that fails, leaving m_ready false; the destructor copes with
    // whatever had been made by then.
    PulseVolumeWatch(CAudioEndpointVolumeCallback* owner, const std::string& server) : m_owner(owner) {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop) return;
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "vek volume");
        if (!m_context) return;
        pa_context_set_state_callback(m_context, &PulseVolumeWatch::OnState, this);
        // With PA_CONTEXT_NOAUTOSPAWN a missing sound server makes the connection fail instead of
        // being started.
        if (pa_context_connect(m_context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0)
            return;
        if (pa_threaded_mainloop_start(m_loop) < 0) return;
        m_started = true;
        // From here on the loop's thread is running, so the context is touched under the lock.
        pa_threaded_mainloop_lock(m_loop);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) break;
            if (std::chrono::steady_clock::now() > deadline) break;
            // Waiting gives up the lock, which lets the loop's thread change the state and OnState
            // wake this one.
            pa_threaded_mainloop_wait(m_loop);
        }
        if (pa_context_get_state(m_context) == PA_CONTEXT_READY) {
            // Subscribed before the first query, so a change made while that query is under way
            // still brings an event. The server mask covers a switch to another default sink.
            pa_context_set_subscribe_callback(m_context, &PulseVolumeWatch::OnEvent, this);
            if (pa_operation* op = pa_context_subscribe(
                    m_context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
                    nullptr, nullptr))
                pa_operation_unref(op);
            m_ready = true;
            QueryDefaultSink();
        }
        pa_threaded_mainloop_unlock(m_loop);
    }

    ~PulseVolumeWatch() {
        // Stopped first and without the lock held: stopping joins the loop's thread, after which
        // no callback can run and the context can be taken down from here.
        if (m_started) pa_threaded_mainloop_stop(m_loop);
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop) pa_threaded_mainloop_free(m_loop);
    }

    bool Ready() const { return m_ready; }
    void SetOwner(CAudioEndpointVolumeCallback* owner) { m_owner = owner; }

private:
    static void OnState(pa_context*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseVolumeWatch*>(self)->m_loop, 0);
    }

    static void OnEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
        // The event's own details are not looked at; the comparison in OnSink filters out events
        // that changed nothing of interest.
        static_cast<PulseVolumeWatch*>(self)->QueryDefaultSink();
    }

    // On the mainloop thread (or under its lock).
    void QueryDefaultSink() {
        if (pa_operation* op = pa_context_get_server_info(m_context, &PulseVolumeWatch::OnServerInfo, this))
            pa_operation_unref(op);
    }

    static void OnServerInfo(pa_context* context, const pa_server_info* info, void* self) {
        if (!info || !info->default_sink_name) return;
        if (pa_operation* op =
                pa_context_get_sink_info_by_name(context, info->default_sink_name, &PulseVolumeWatch::OnSink, self))
            pa_operation_unref(op);
    }

    static void OnSink(pa_context*, const pa_sink_info* info, int eol, void* selfPointer) {
        // The list's end is reported by one more call with eol set and no record.
        if (eol || !info) return;
        auto* self = static_cast<PulseVolumeWatch*>(selfPointer);
        // An endpoint's scalar runs from 0 to 1; the sound server may amplify
        // beyond 100 %, which the player shows as its top.
        const float volume =
            std::min(1.0f, static_cast<float>(pa_cvolume_avg(&info->volume)) / static_cast<float>(PA_VOLUME_NORM));
        const bool muted = info->mute != 0;
        const bool first = !self->m_known;
        // The index counts too: a switch to another default sink is reported even when volume and
        // mute are the same.
        const bool changed = first || muted != self->m_muted || volume != self->m_volume ||
                             info->index != self->m_sinkIndex;
        self->m_known = true;
        self->m_muted = muted;
        self->m_volume = volume;
        self->m_sinkIndex = info->index;
        // The state at registration is where changes are measured from.
        if (first || !changed) return;
        // A watch made ahead has no owner at first; until it gets one, changes update the stored
        // state and are not reported.
        CAudioEndpointVolumeCallback* owner = self->m_owner.load();
        if (!owner) return;
        AUDIO_VOLUME_NOTIFICATION_DATA data{};
        data.guidEventContext = owner->EventContextOf(volume);
        data.bMuted = muted ? TRUE : FALSE;
        data.fMasterVolume = volume;
        data.nChannels = 1;
        data.afChannelVolumes[0] = volume;
        owner->OnNotify(&data);
    }

    // Atomic because Register sets it on its own thread while OnSink reads it on the loop's.
    std::atomic<CAudioEndpointVolumeCallback*> m_owner;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_started = false;
    bool m_ready = false;
    // The four values from here on are what the last sink answer said; the other three mean
    // nothing while m_known is false.
    bool m_known = false;
    bool m_muted = false;
    float m_volume = 0;
    uint32_t m_sinkIndex = PA_INVALID_INDEX;
};

namespace {

// The watch started by ConnectAhead. Never destroyed: its thread may still be
// connecting when the process ends.
struct WatchAhead {
    std::mutex lock;
    std::optional<std::future<std::unique_ptr<PulseVolumeWatch>>> pending;
};

WatchAhead& Ahead() {
    // On the heap so that no destructor runs at exit: that of a future from std::async would wait
    // for its thread.
    static auto* ahead = new WatchAhead;
    return *ahead;
}

} // namespace
} // namespace vek::dialogs

void CAudioEndpointVolumeCallback::ConnectAhead() {
    vek::dialogs::WatchAhead& ahead = vek::dialogs::Ahead();
    std::lock_guard<std::mutex> guard(ahead.lock);
    // A watch already waiting to be taken is kept; a second call starts nothing.
    if (ahead.pending) return;
    ahead.pending = std::async(std::launch::async, [] {
        return std::make_unique<vek::dialogs::PulseVolumeWatch>(nullptr, std::string());
    });
}

CAudioEndpointVolumeCallback::CAudioEndpointVolumeCallback() = default;

// Done here rather than left to the members' own destruction, which runs in reverse order and
// would destroy m_ownLock while the watch's thread could still use it.
CAudioEndpointVolumeCallback::~CAudioEndpointVolumeCallback() { Unregister(); }

STDMETHODIMP CAudioEndpointVolumeCallback::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IAudioEndpointVolumeCallback) {
        AddRef();
        *object = static_cast<IAudioEndpointVolumeCallback*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CAudioEndpointVolumeCallback::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) CAudioEndpointVolumeCallback::Release() {
    // The count is kept in a local because the object may be gone at the return.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP CAudioEndpointVolumeCallback::OnNotify(AUDIO_VOLUME_NOTIFICATION_DATA* data) {
    if (!data) return E_INVALIDARG;
    if (data->guidEventContext == m_guidEventContext) return S_OK;
    PostMessageW(m_hWnd, WM_MASTERVOLUME, 0, data->bMuted);
    // Rounded to the nearest percent: 0.456 becomes 46.
    PostMessageW(m_hWnd, WM_MASTERVOLUME, 1, static_cast<LPARAM>(data->fMasterVolume * 100 + 0.5f));
    return S_OK;
}

void CAudioEndpointVolumeCallback::ExpectOwnChange(int percent) {
    std::lock_guard<std::mutex> guard(m_ownLock);
    m_ownPercent = percent;
    // The expectation lapses after three seconds, so a change that did not come cannot hide a
    // later one made elsewhere.
    m_ownUntilMs = GetTickCount64() + 3000;
}

GUID CAudioEndpointVolumeCallback::EventContextOf(float volume) {
    const int percent = static_cast<int>(volume * 100 + 0.5f);
    std::lock_guard<std::mutex> guard(m_ownLock);
    if (m_ownPercent < 0) return GUID_NULL;
    if (GetTickCount64() > m_ownUntilMs) {
        m_ownPercent = -1;
        return GUID_NULL;
    }
    // The sink keeps levels of its own scale: a step may land one off.
    if (std::abs(percent - m_ownPercent) > 1) return GUID_NULL;
    // One expectation covers one change; the next to the same level is reported.
    m_ownPercent = -1;
    return m_guidEventContext;
}

bool CAudioEndpointVolumeCallback::Register() {
    // The old watch's thread reads m_guidEventContext, so it is stopped before a new one is made.
    Unregister();
    CoCreateGuid(&m_guidEventContext);
    std::unique_ptr<vek::dialogs::PulseVolumeWatch> watch;
    if (m_server.empty()) {
        // The watch made ahead for the usual server, if one was started.
        std::optional<std::future<std::unique_ptr<vek::dialogs::PulseVolumeWatch>>> ahead;
        {
            vek::dialogs::WatchAhead& pending = vek::dialogs::Ahead();
            std::lock_guard<std::mutex> guard(pending.lock);
            // Taken out under the lock but waited for outside it, so a slow connection does not
            // hold up ConnectAhead. The slot is left empty, and a later Register connects by
            // itself.
            ahead.swap(pending.pending);
        }
        if (ahead) watch = ahead->get();
    }
    if (!watch) watch = std::make_unique<vek::dialogs::PulseVolumeWatch>(this, m_server);
    if (!watch->Ready()) return false;
    // Needed for the watch made ahead, which was built without an owner.
    watch->SetOwner(this);
    m_watch = std::move(watch);
    return true;
}

void CAudioEndpointVolumeCallback::Unregister() { m_watch.reset(); }
