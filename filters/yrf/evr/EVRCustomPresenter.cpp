/*
 * Presents the frames of the Enhanced Video Renderer's mixer. ApplyOutputType fills a pool with
 * samples made by the Direct3D engine; PullMixerFrame takes one, lets the mixer draw into it and
 * hands it to the scheduler, and OnSampleReleased puts it back and pulls again. Frame stepping
 * diverts samples into a queue of their own until a step wants them. InitServicePointers must
 * supply the mixer first and ReleaseServicePointers ends the work; m_lock guards the shared state
 * between them, and a generation number keeps samples of a former media type out of the pool.
 */
#include "filters/yrf/evr/EVRCustomPresenter.h"

#include "filters/yrf/YRF.h"
#include "filters/yrf/evr/MfObjects.h"
#include "platform/user/WinUser.h"

#include "platform/core/Geometry.h"

#include <cfloat>
#include <cmath>
#include <new>

using vek::ComPtr;

namespace {

// Counts the presenters alive for LiveObjects, including one whose construction failed, since its
// destructor runs as well.
std::atomic<LONG> g_liveObjects{0};

constexpr UINT32 kNoGeneration = static_cast<UINT32>(-1);

} // namespace

// ---------------------------------------------------------------- life

EVRCustomPresenter::EVRCustomPresenter(HRESULT* phr) {
    ++g_liveObjects;
    HRESULT hr = S_OK;
    m_engine.reset(new (std::nothrow) D3DPresentEngine(&hr));
    if (!m_engine) hr = E_OUTOFMEMORY;
    // Whether the allocation or the engine's own start failed, no half-made engine is kept. Later
    // methods therefore test m_engine for null.
    if (FAILED(hr)) m_engine.reset();
    else m_scheduler.SetCallback(m_engine.get());
    if (phr) *phr = hr;
}

EVRCustomPresenter::~EVRCustomPresenter() {
    // The scheduler holds a bare pointer to the engine as its callback, so it must stop before the
    // engine goes. The samples are let go before the engine too.
    m_scheduler.Stop();
    m_stepSamples.Clear();
    m_clock = nullptr;
    m_mixer = nullptr;
    m_eventSink = nullptr;
    m_mediaType = nullptr;
    m_pool.Reset();
    m_engine.reset();
    --g_liveObjects;
}

HRESULT EVRCustomPresenter::Create(IMFVideoPresenter** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    auto* presenter = new (std::nothrow) EVRCustomPresenter(&hr);
    if (!presenter) return E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) hr = presenter->QueryInterface(IID_IMFVideoPresenter, reinterpret_cast<void**>(out));
    // The query took a reference for the caller, so this gives up the creating one. If
    // construction or the query failed, it deletes the object.
    presenter->Release();
    return hr;
}

HRESULT CreateEvrCustomPresenter(IMFVideoPresenter** out) {
    return EVRCustomPresenter::Create(out);
}

LONG EVRCustomPresenter::LiveObjects() {
    return g_liveObjects.load();
}

STDMETHODIMP EVRCustomPresenter::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // The class inherits IUnknown along several paths. The same one must answer every IUnknown
    // query, because COM compares these pointers to tell whether two interfaces belong to one
    // object.
    if (riid == IID_IUnknown || riid == IID_IMFVideoDeviceID)
        *ppv = static_cast<IMFVideoDeviceID*>(this);
    else if (riid == IID_IMFVideoPresenter)
        *ppv = static_cast<IMFVideoPresenter*>(this);
    else if (riid == IID_IMFClockStateSink)
        *ppv = static_cast<IMFClockStateSink*>(static_cast<IMFVideoPresenter*>(this));
    else if (riid == IID_IMFRateSupport)
        *ppv = static_cast<IMFRateSupport*>(this);
    else if (riid == IID_IMFGetService)
        *ppv = static_cast<IMFGetService*>(this);
    else if (riid == IID_IMFTopologyServiceLookupClient)
        *ppv = static_cast<IMFTopologyServiceLookupClient*>(this);
    else if (riid == IID_IMFVideoDisplayControl)
        *ppv = static_cast<IMFVideoDisplayControl*>(this);
    else if (riid == IID_ITextureDisplayControl)
        *ppv = static_cast<ITextureDisplayControl*>(this);
    else if (riid == IID_IYRSample)
        *ppv = static_cast<IYRSample*>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) EVRCustomPresenter::AddRef() {
    return static_cast<ULONG>(++m_ref);
}

STDMETHODIMP_(ULONG) EVRCustomPresenter::Release() {
    // The count is kept in a local because the members are gone after the delete.
    const LONG n = --m_ref;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

STDMETHODIMP EVRCustomPresenter::SampleCallback::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMFAsyncCallback) {
        *ppv = static_cast<IMFAsyncCallback*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

int EVRCustomPresenter::State() {
    return m_state.load();
}

int EVRCustomPresenter::GetStepState() {
    CAutoLock lock(&m_lock);
    return m_stepState;
}

UINT32 EVRCustomPresenter::Generation() {
    CAutoLock lock(&m_lock);
    return m_generation;
}

bool EVRCustomPresenter::DefaultRate() {
    CAutoLock lock(&m_lock);
    return m_defaultRate;
}

bool EVRCustomPresenter::Prerolled() {
    CAutoLock lock(&m_lock);
    return m_prerolled != FALSE;
}

size_t EVRCustomPresenter::HeldStepSamples() {
    CAutoLock lock(&m_lock);
    return m_stepSamples.GetCount();
}

void EVRCustomPresenter::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
    // The sink is missing before InitServicePointers and after ReleaseServicePointers; events
    // raised then are dropped.
    if (m_eventSink) m_eventSink->Notify(code, param1, param2);
}

// ---------------------------------------------------------------- device and services

STDMETHODIMP EVRCustomPresenter::GetDeviceID(IID* deviceId) {
    if (!deviceId) return E_POINTER;
    *deviceId = IID_IDirect3DDevice9;
    return S_OK;
}

STDMETHODIMP EVRCustomPresenter::InitServicePointers(IMFTopologyServiceLookup* lookup) {
    if (!lookup) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (IsActive()) return MF_E_INVALIDREQUEST;
    m_clock = nullptr;
    m_mixer = nullptr;
    m_eventSink = nullptr;
    DWORD count = 1;
    // The clock is optional: without one every frame is shown at once.
    lookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, MR_VIDEO_RENDER_SERVICE, IID_IMFClock,
                          reinterpret_cast<void**>(&m_clock), &count);
    // LookupService reads the count as the room available and writes back the number found, so it
    // is set anew before each call.
    count = 1;
    HRESULT hr = lookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, MR_VIDEO_MIXER_SERVICE, IID_IMFTransform,
                                       reinterpret_cast<void**>(&m_mixer), &count);
    if (FAILED(hr)) return hr;
    hr = ConfigureMixer(m_mixer);
    if (FAILED(hr)) return hr;
    count = 1;
    hr = lookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, MR_VIDEO_RENDER_SERVICE, IID_IMediaEventSink,
                               reinterpret_cast<void**>(&m_eventSink), &count);
    if (FAILED(hr)) return hr;
    // The state leaves its former value only after the mixer and the event sink are in place, so a
    // failed call does not open the presenter for messages.
    m_state = Stopped;
    return S_OK;
}

STDMETHODIMP EVRCustomPresenter::ReleaseServicePointers() {
    {
        CAutoLock lock(&m_lock);
        // Shutdown is set first, so that messages and clock calls arriving while the lock is free
        // between the steps are refused. The samples and the media type then go before the
        // pointers.
        m_state = Shutdown;
    }
    ClearPending();
    {
        CAutoLock lock(&m_lock);
        ApplyOutputType(nullptr);
        m_clock = nullptr;
        m_mixer = nullptr;
        m_eventSink = nullptr;
    }
    return S_OK;
}

HRESULT EVRCustomPresenter::ConfigureMixer(IMFTransform* mixer) {
    ComPtr<IMFVideoDeviceID> deviceId;
    IID id{};
    if (FAILED(mixer->QueryInterface(IID_IMFVideoDeviceID, reinterpret_cast<void**>(&deviceId))) ||
        FAILED(deviceId->GetDeviceID(&id)) || id != IID_IDirect3DDevice9)
        return MF_E_INVALIDREQUEST;
    ComPtr<IMFAttributes> attributes;
    HRESULT hr = mixer->GetAttributes(&attributes);
    if (FAILED(hr)) return hr;
    // The source rectangle may have been set while there was no mixer, so it is handed over here,
    // whatever its value.
    return attributes->SetBlob(VIDEO_ZOOM_RECT, reinterpret_cast<const UINT8*>(&m_sourceRect), sizeof(m_sourceRect));
}

STDMETHODIMP EVRCustomPresenter::GetService(REFGUID service, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (service != MR_VIDEO_RENDER_SERVICE && service != MR_VIDEO_ACCELERATION_SERVICE)
        return MF_E_UNSUPPORTED_SERVICE;
    // The engine is asked first, so its device services win; what it does not offer is looked up
    // among the presenter's own interfaces.
    if (m_engine && SUCCEEDED(m_engine->GetDeviceService(service, riid, ppv))) return S_OK;
    return QueryInterface(riid, ppv);
}

// ---------------------------------------------------------------- messages and clock

STDMETHODIMP EVRCustomPresenter::ProcessMessage(MFVP_MESSAGE_TYPE message, ULONG_PTR param) {
    // The lock is held through the whole message, and ClearPending takes it again on the same
    // thread, so it has to be re-entrant.
    CAutoLock lock(&m_lock);
    if (m_state == Shutdown) return MF_E_SHUTDOWN;
    switch (message) {
    case MFVP_MESSAGE_FLUSH:
        ClearPending();
        return S_OK;
    case MFVP_MESSAGE_INVALIDATEMEDIATYPE:
        return NegotiateMixerOutput();
    case MFVP_MESSAGE_PROCESSINPUTNOTIFY:
        // The flag is set before the type is checked, so the news of waiting input is kept even
        // when this message fails for want of a type.
        m_sampleNotify = TRUE;
        if (!m_mediaType) return MF_E_TRANSFORM_TYPE_NOT_SET;
        DrainMixer();
        return S_OK;
    case MFVP_MESSAGE_BEGINSTREAMING:
        return m_scheduler.Start(m_clock);
    case MFVP_MESSAGE_ENDSTREAMING:
        return m_scheduler.Stop();
    case MFVP_MESSAGE_ENDOFSTREAM:
        // Frames may still be queued or on screen, so the end is only noted here. CheckStreamEnd
        // reports it once they have come back.
        m_endStreaming = TRUE;
        CheckStreamEnd();
        return S_OK;
    case MFVP_MESSAGE_STEP:
        // Requests add up: steps of 2 and 3 before a frame arrives make 5. If the clock is not
        // running, the step waits for OnClockStart or OnClockRestart to call StepStart.
        m_steps += static_cast<DWORD>(param & 0xFFFFFFFFu);
        m_stepState = StepWaitingStart;
        return m_state == Started ? StepStart() : S_OK;
    case MFVP_MESSAGE_CANCELSTEP:
        return StepAbort();
    default:
        return E_INVALIDARG;
    }
}

STDMETHODIMP EVRCustomPresenter::GetCurrentMediaType(IMFVideoMediaType** type) {
    if (!type) return E_POINTER;
    *type = nullptr;
    CAutoLock lock(&m_lock);
    if (m_state == Shutdown) return MF_E_SHUTDOWN;
    if (!m_mediaType) return MF_E_NOT_INITIALIZED;
    return m_mediaType->QueryInterface(IID_IMFVideoMediaType, reinterpret_cast<void**>(type));
}

STDMETHODIMP EVRCustomPresenter::OnClockStart(MFTIME, LONGLONG startOffset) {
    CAutoLock lock(&m_lock);
    if (m_state == Shutdown) return MF_E_SHUTDOWN;
    if (IsActive()) {
        m_state = Started;
        // A start at a given position while already active is a seek, so the frames queued for the
        // old position are dropped. PRESENTATION_CURRENT_POSITION means going on from the same
        // place, and they stay.
        if (startOffset != PRESENTATION_CURRENT_POSITION) ClearPending();
    } else {
        m_state = Started;
        HRESULT hr = StepStart();
        if (FAILED(hr)) return hr;
    }
    DrainMixer();
    return S_OK;
}

STDMETHODIMP EVRCustomPresenter::OnClockRestart(MFTIME) {
    CAutoLock lock(&m_lock);
    if (m_state == Shutdown) return MF_E_SHUTDOWN;
    m_state = Started;
    HRESULT hr = StepStart();
    if (SUCCEEDED(hr)) DrainMixer();
    return hr;
}

STDMETHODIMP EVRCustomPresenter::OnClockStop(MFTIME) {
    CAutoLock lock(&m_lock);
    if (m_state == Shutdown) return MF_E_SHUTDOWN;
    // A second stop changes nothing, so a step is not cancelled twice.
    if (m_state != Stopped) {
        m_state = Stopped;
        ClearPending();
        if (m_stepState != StepNone) StepAbort();
    }
    return S_OK;
}

STDMETHODIMP EVRCustomPresenter::OnClockPause(MFTIME) {
    CAutoLock lock(&m_lock);
    if (m_state == Shutdown) return MF_E_SHUTDOWN;
    m_state = Paused;
    return S_OK;
}

STDMETHODIMP EVRCustomPresenter::OnClockSetRate(MFTIME, float rate) {
    CAutoLock lock(&m_lock);
    if (m_state == Shutdown) return MF_E_SHUTDOWN;
    // Rate 0 is scrubbing. Leaving it ends the step in progress and drops the frames held for it,
    // which belong to the scrubbed positions.
    if (m_rate == 0.0f && rate != 0.0f) {
        StepAbort();
        m_stepSamples.Clear();
    }
    m_rate = rate;
    m_scheduler.SetClockRate(rate);
    return S_OK;
}

// ---------------------------------------------------------------- rates

float EVRCustomPresenter::MaxRate(BOOL thin) {
    // The limit is the rate at which one frame falls on each screen refresh: 60 Hz with 30000/1001
    // frames per second gives 60 * 1001 / 30000, rounded to 2. Thinned playback, or a missing
    // frame rate or refresh rate, leaves it unbounded.
    float max = FLT_MAX;
    if (!thin && m_mediaType && m_engine) {
        UINT64 packed = 0;
        if (SUCCEEDED(m_mediaType->GetUINT64(MF_MT_FRAME_RATE, &packed))) {
            const UINT32 num = static_cast<UINT32>(packed >> 32), den = static_cast<UINT32>(packed);
            const UINT refresh = m_engine->RefreshRate();
            if (num && den && refresh)
                max = static_cast<float>(MulDiv(static_cast<int>(refresh), static_cast<int>(den), static_cast<int>(num)));
        }
    }
    return max;
}

STDMETHODIMP EVRCustomPresenter::GetSlowestRate(MFRATE_DIRECTION, BOOL, float* rate) {
    CAutoLock lock(&m_lock);
    if (m_state == Shutdown) return MF_E_SHUTDOWN;
    if (!rate) return E_POINTER;
    *rate = 0.0f;
    return S_OK;
}

STDMETHODIMP EVRCustomPresenter::GetFastestRate(MFRATE_DIRECTION direction, BOOL thin, float* rate) {
    CAutoLock lock(&m_lock);
    if (m_state == Shutdown) return MF_E_SHUTDOWN;
    if (!rate) return E_POINTER;
    const float max = MaxRate(thin);
    *rate = direction == MFRATE_REVERSE ? -max : max;
    return S_OK;
}

STDMETHODIMP EVRCustomPresenter::IsRateSupported(BOOL thin, float rate, float* nearest) {
    CAutoLock lock(&m_lock);
    if (m_state == Shutdown) return MF_E_SHUTDOWN;
    const float max = MaxRate(thin);
    HRESULT hr = S_OK;
    float answer = rate;
    // The magnitude is compared, so reverse has the same limit: with a maximum of 2, a rate of -3
    // is refused and -2 is offered. For a supported rate, nearest gets the rate itself.
    if (std::fabs(rate) > max) {
        hr = MF_E_UNSUPPORTED_RATE;
        answer = rate < 0 ? -max : max;
    }
    if (nearest) *nearest = answer;
    return hr;
}

// ---------------------------------------------------------------- display control

STDMETHODIMP EVRCustomPresenter::GetNativeVideoSize(SIZE* video, SIZE* aspect) {
    if (video) *video = SIZE{static_cast<LONG>(m_nativeWidth.load()), static_cast<LONG>(m_nativeHeight.load())};
    if (aspect) *aspect = SIZE{m_aspectX, m_aspectY};
    return S_OK;
}

STDMETHODIMP EVRCustomPresenter::SetVideoPosition(const MFVideoNormalizedRect* source, const LPRECT dest) {
    CAutoLock lock(&m_lock);
    // Either rectangle may be null and is then left as it is, but not both. The source is in
    // fractions of the frame from 0 to 1, the destination in pixels.
    if (!source && !dest) return E_POINTER;
    if (source && (source->right < source->left || source->bottom < source->top || source->left < 0 ||
                   source->top < 0 || source->right > 1 || source->bottom > 1))
        return E_INVALIDARG;
    if (dest && (dest->right < dest->left || dest->bottom < dest->top)) return E_INVALIDARG;
    if (source) {
        m_sourceRect = *source;
        if (m_mixer) {
            ComPtr<IMFAttributes> attributes;
            HRESULT hr = m_mixer->GetAttributes(&attributes);
            if (SUCCEEDED(hr))
                hr = attributes->SetBlob(VIDEO_ZOOM_RECT, reinterpret_cast<const UINT8*>(&m_sourceRect),
                                         sizeof(m_sourceRect));
            if (FAILED(hr)) return hr;
        }
    }
    const RECT currentDest = m_engine ? m_engine->GetDestRect() : RECT{};
    // An unchanged destination costs nothing; a new one makes the mixer's output type be
    // negotiated again.
    if (dest && m_engine && !::EqualRect(dest, &currentDest)) {
        HRESULT hr = m_engine->SetDestRect(*dest);
        if (SUCCEEDED(hr) && m_mixer) {
            hr = NegotiateMixerOutput();
            // The mixer has no input type yet, so there is nothing to negotiate. The engine
            // already has the new rectangle, and the call counts as done.
            if (hr == MF_E_TRANSFORM_TYPE_NOT_SET) {
                hr = S_OK;
            } else if (SUCCEEDED(hr)) {
                // The repaint flag lets PullMixerFrame through even when playback is paused, so
                // the new position shows at once.
                m_repaint = TRUE;
                PullMixerFrame();
            }
        }
        return hr;
    }
    return S_OK;
}

STDMETHODIMP EVRCustomPresenter::GetVideoPosition(MFVideoNormalizedRect* source, LPRECT dest) {
    if (!source || !dest) return E_POINTER;
    CAutoLock lock(&m_lock);
    *source = m_sourceRect;
    *dest = m_engine ? m_engine->GetDestRect() : RECT{};
    return S_OK;
}

STDMETHODIMP EVRCustomPresenter::SetAspectRatioMode(DWORD) {
    CAutoLock lock(&m_lock);
    return S_OK;
}

STDMETHODIMP EVRCustomPresenter::GetAspectRatioMode(DWORD* mode) {
    if (!mode) return E_POINTER;
    return S_OK;
}

STDMETHODIMP EVRCustomPresenter::SetVideoWindow(HWND window) {
    if (!IsWindow(window)) return E_INVALIDARG;
    CAutoLock lock(&m_lock);
    // Setting the window already in use returns early, without touching the device or telling the
    // graph of a display change.
    if (!m_engine || window == m_engine->GetWindow()) return S_OK;
    HRESULT hr = m_engine->SetWindow(window);
    Notify(EC_DISPLAY_CHANGED, 0, 0);
    return hr;
}

STDMETHODIMP EVRCustomPresenter::GetVideoWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = m_engine ? m_engine->GetWindow() : nullptr;
    return S_OK;
}

STDMETHODIMP EVRCustomPresenter::RepaintVideo() {
    CAutoLock lock(&m_lock);
    if (m_state == Shutdown) return MF_E_SHUTDOWN;
    // Until a first frame has been handed over there is nothing to repaint.
    if (m_prerolled) {
        m_repaint = TRUE;
        PullMixerFrame();
    }
    return S_OK;
}

STDMETHODIMP EVRCustomPresenter::SetTextureDisplayer(ITextureDisplayer* displayer) {
    if (m_engine) m_engine->SetTextureDisplayer(displayer);
    return S_OK;
}

STDMETHODIMP EVRCustomPresenter::SetVideoRect(LONG left, LONG top, LONG right, LONG bottom) {
    if (m_engine) m_engine->SetVideoRect(RECT{left, top, right, bottom});
    return S_OK;
}

STDMETHODIMP_(LONGLONG) EVRCustomPresenter::GetPresentedTime() {
    return m_engine ? m_engine->PresentedTime() : 0;
}

// ---------------------------------------------------------------- the output step

HRESULT EVRCustomPresenter::PullMixerFrame() {
    // Moves one frame from the mixer to the scheduler or the step queue. S_OK means that
    // DrainMixer may try again, and S_FALSE that no frame can be taken now; the mixer's own errors
    // are passed on after the sample is back in the pool.
    const BOOL repaint = m_repaint;
    if (m_state != Started && !repaint && m_prerolled) return S_FALSE; // only the first frame while not running
    if (!m_mixer) return MF_E_INVALIDREQUEST;

    ComPtr<IMFSample> sample;
    HRESULT hr = m_pool.Take(&sample);
    if (hr == MF_E_SAMPLEALLOCATOR_EMPTY) return S_FALSE; // a released sample starts the next step
    if (FAILED(hr)) return hr;

    LONGLONG before = 0, after = 0;
    MFTIME system = 0;
    ComPtr<IMFDesiredSample> desired;
    sample->QueryInterface(IID_IMFDesiredSample, reinterpret_cast<void**>(&desired));
    // Clearing the desired time drops every attribute: keep the two of our own.
    auto clearDesired = [&] {
        // The generation and the swap chain are read out before Clear and written back after it.
        // Without its generation a released sample would be turned away by OnSampleReleased and be
        // lost to the pool.
        UINT32 generation = kNoGeneration;
        ComPtr<IUnknown> chain;
        sample->GetUINT32(SampleGenerationAttribute, &generation);
        sample->GetUnknown(SampleSwapChainAttribute, IID_IUnknown, reinterpret_cast<void**>(&chain));
        if (desired) desired->Clear();
        sample->SetUINT32(SampleGenerationAttribute, generation);
        if (chain) sample->SetUnknown(SampleSwapChainAttribute, chain);
    };
    if (repaint) {
        // The desired time asks the mixer for the last frame shown once more, instead of the next
        // one.
        if ((m_state == Paused || m_defaultRate) && desired)
            desired->SetDesiredSampleTimeAndDuration(m_scheduler.LastSampleTime(), m_scheduler.FrameDuration());
        else
            clearDesired(); // a pooled sample may still carry the time of an earlier repaint
        m_repaint = FALSE;
    } else {
        clearDesired();
        // The clock is read before and after ProcessOutput; the difference is the mixer's latency
        // reported below.
        if (m_clock) m_clock->GetCorrelatedTime(0, &before, &system);
    }

    MFT_OUTPUT_DATA_BUFFER buffer{};
    buffer.dwStreamID = 0;
    buffer.pSample = sample;
    DWORD status = 0;
    hr = m_mixer->ProcessOutput(0, 1, &buffer, &status);
    if (FAILED(hr)) {
        // The sample goes back before the cause is handled. Negotiation and a stream change both
        // reset the pool, and a sample returned after that would mix an old one with the new.
        HRESULT given = m_pool.Give(sample);
        if (FAILED(given)) return given;
        if (hr == MF_E_TRANSFORM_TYPE_NOT_SET) return NegotiateMixerOutput();
        if (hr == MF_E_TRANSFORM_STREAM_CHANGE) {
            ApplyOutputType(nullptr);
            return hr;
        }
        // The mixer has run dry: clearing the flag ends DrainMixer's loop until the next
        // PROCESSINPUTNOTIFY message sets it again.
        if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) m_sampleNotify = FALSE;
        return hr;
    }

    if (m_clock && !repaint) {
        m_clock->GetCorrelatedTime(0, &after, &system);
        LONGLONG latency = after - before;
        Notify(EC_PROCESSING_LATENCY, reinterpret_cast<LONG_PTR>(&latency), 0);
    }
    ComPtr<IMFTrackedSample> tracked;
    hr = sample->QueryInterface(IID_IMFTrackedSample, reinterpret_cast<void**>(&tracked));
    // From here on the sample is not given back by hand: when its last holder releases it, this
    // callback leads to its return to the pool.
    if (SUCCEEDED(hr)) hr = tracked->SetAllocator(&m_sampleCallback, nullptr);
    // A repaint shows a frame again and must not count as a step, so it goes straight to the
    // scheduler.
    if (SUCCEEDED(hr)) hr = (m_stepState == StepNone || repaint) ? HandOverSample(sample) : HandOverStepSample(sample);
    if (SUCCEEDED(hr)) m_prerolled = TRUE;
    return hr;
}

HRESULT EVRCustomPresenter::DrainMixer() {
    while (m_sampleNotify) {
        HRESULT hr = PullMixerFrame();
        // Running out of input is the normal end and leads on to the end-of-stream check. An empty
        // pool gives S_FALSE and returns at once; the next released sample calls this again.
        if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) break;
        if (hr != S_OK) return hr;
    }
    CheckStreamEnd();
    return S_OK;
}

void EVRCustomPresenter::CheckStreamEnd() {
    // The stream is over when the end was announced, the mixer has no more input and no sample is
    // still out. Clearing the flag makes EC_COMPLETE go out once for each end.
    if (m_endStreaming && !m_sampleNotify && !m_pool.HasOutstanding()) {
        Notify(EC_COMPLETE, static_cast<LONG_PTR>(S_OK), 0);
        m_endStreaming = FALSE;
    }
}

HRESULT EVRCustomPresenter::HandOverSample(IMFSample* sample) {
    D3DPresentEngine::DeviceState state = D3DPresentEngine::DeviceOK;
    // The device is checked before queueing, so a lost one ends playback with EC_ERRORABORT
    // instead of filling the queue. A device that was reset still takes the frame, and the graph
    // is told of the display change.
    HRESULT hr = m_engine ? m_engine->CheckDevice(&state) : E_UNEXPECTED;
    if (SUCCEEDED(hr)) hr = m_scheduler.QueueSample(sample);
    if (FAILED(hr)) {
        Notify(EC_ERRORABORT, static_cast<LONG_PTR>(hr), 0);
        return hr;
    }
    if (state == D3DPresentEngine::DeviceReset) Notify(EC_DISPLAY_CHANGED, 0, 0);
    return hr;
}

HRESULT EVRCustomPresenter::HandOverStepSample(IMFSample* sample) {
    if (m_rate == 0.0f && m_clock) {
        LONGLONG start = 0, duration = 0, now = 0;
        MFTIME system = 0;
        // The frame has already passed if its end lies before the clock: start 100 and duration 40
        // are dropped at 150. It returns before the counter below and so does not use up a step.
        if (SUCCEEDED(sample->GetSampleTime(&start)) && SUCCEEDED(sample->GetSampleDuration(&duration)) &&
            SUCCEEDED(m_clock->GetCorrelatedTime(0, &now, &system)) && start + duration < now)
            return S_OK; // scrubbing past it: dropped
    }
    // The frame of this step is already on its way, so later ones are held for the next step.
    if (m_stepState >= StepScheduled) return m_stepSamples.InsertBack(sample);
    // With 3 steps the first two frames bring the count to 2 and 1 and are passed over; the third
    // brings it to 0 and is shown. A frame that comes back from the queue finds 0 already and is
    // not counted again.
    if (m_steps > 0) --m_steps;
    if (m_steps > 0) return S_OK; // stepped over
    if (m_stepState == StepWaitingStart) return m_stepSamples.InsertBack(sample);
    HRESULT hr = HandOverSample(sample);
    if (FAILED(hr)) return hr;
    ComPtr<IUnknown> identity;
    sample->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    // The pointer is kept without a reference and is used for comparison alone. Holding a
    // reference would keep the sample from being released, and that release is what completes the
    // step.
    m_steppedSample = identity.Get();
    m_stepState = StepScheduled;
    return S_OK;
}

HRESULT EVRCustomPresenter::StepStart() {
    HRESULT hr = S_OK;
    if (m_stepState == StepWaitingStart) {
        m_stepState = StepPending;
        // HandOverStepSample changes the state to StepScheduled once it has found the frame to
        // show, which ends the loop and leaves the rest for later steps.
        while (m_stepState == StepPending && !m_stepSamples.IsEmpty()) {
            ComPtr<IMFSample> sample;
            m_stepSamples.RemoveFront(&sample);
            hr = HandOverStepSample(sample);
            if (FAILED(hr)) break;
        }
    } else if (m_stepState == StepNone) {
        // With no step asked for, frames left from earlier stepping are played in their order.
        while (!m_stepSamples.IsEmpty()) {
            ComPtr<IMFSample> sample;
            m_stepSamples.RemoveFront(&sample);
            hr = HandOverSample(sample);
            if (FAILED(hr)) break;
        }
    }
    return hr;
}

HRESULT EVRCustomPresenter::StepFinish(IMFSample* sample) {
    m_stepState = StepComplete;
    m_steppedSample = nullptr;
    Notify(EC_STEP_COMPLETE, 0, 0);
    if (m_rate == 0.0f) {
        LONGLONG time = 0;
        MFTIME system = 0;
        // A frame without a time stamp is reported with the clock's present time instead.
        if (FAILED(sample->GetSampleTime(&time)) && m_clock) m_clock->GetCorrelatedTime(0, &time, &system);
        // The 64-bit time travels as two halves, low part first: 0x100000005 is sent as 5 and 1.
        Notify(EC_SCRUB_TIME, static_cast<LONG_PTR>(static_cast<DWORD>(time & 0xFFFFFFFF)),
               static_cast<LONG_PTR>(static_cast<DWORD>(static_cast<uint64_t>(time) >> 32)));
    }
    return S_OK;
}

HRESULT EVRCustomPresenter::StepAbort() {
    const int old = m_stepState;
    m_stepState = StepNone;
    m_steps = 0;
    m_steppedSample = nullptr;
    // The 1 marks the step as cancelled. With no step, or one already complete, there is nobody
    // left to tell.
    if (old == StepWaitingStart || old == StepPending || old == StepScheduled) Notify(EC_STEP_COMPLETE, 1, 0);
    return S_OK;
}

HRESULT EVRCustomPresenter::OnSampleReleased(IMFAsyncResult* result) {
    ComPtr<IUnknown> object;
    ComPtr<IMFSample> sample;
    HRESULT hr = result ? result->GetObject(&object) : E_POINTER;
    if (SUCCEEDED(hr)) hr = object->QueryInterface(IID_IMFSample, reinterpret_cast<void**>(&sample));
    CAutoLock lock(&m_lock);
    if (SUCCEEDED(hr)) {
        // The step state and the stepped sample's identity are read under the lock.
        if (m_stepState == StepScheduled) {
            // COM promises equal pointers only for IUnknown, so both sides are compared through
            // that interface.
            ComPtr<IUnknown> identity;
            sample->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
            if (identity.Get() == m_steppedSample) StepFinish(sample);
        }
        UINT32 generation = kNoGeneration;
        if (FAILED(sample->GetUINT32(SampleGenerationAttribute, &generation))) generation = kNoGeneration;
        // A matching number means that the sample still fits the current media type. Giving it
        // back may end a wait for a free sample, so the mixer is drained again.
        if (generation == m_generation) {
            hr = m_pool.Give(sample);
            if (SUCCEEDED(hr)) DrainMixer();
        }
        // A sample of an older generation is simply let go.
    }
    if (FAILED(hr)) Notify(EC_ERRORABORT, static_cast<LONG_PTR>(hr), 0);
    return hr;
}

void EVRCustomPresenter::ClearPending() {
    CAutoLock lock(&m_lock);
    // Clearing this lets one new first frame through while the clock is not running, so a seek in
    // pause still shows a picture.
    m_prerolled = FALSE;
    m_scheduler.Flush();
    m_stepSamples.Clear();
}

void EVRCustomPresenter::RetireSamples() {
    // The number goes up first, so that samples released by the steps below, or later by the
    // screen, no longer match and stay out of the pool.
    ++m_generation;
    ClearPending();
    m_pool.Reset();
    if (m_engine) m_engine->ReleaseChains();
}

// ---------------------------------------------------------------- media-type negotiation

HRESULT EVRCustomPresenter::NegotiateMixerOutput() {
    if (!m_mixer) return MF_E_INVALIDREQUEST;
    for (DWORD index = 0;; ++index) {
        ComPtr<IMFMediaType> proposed;
        // The end of the mixer's list, or a missing input type, shows up as a failure here. It is
        // the loop's exit when no type fits, and SetVideoPosition relies on seeing that code.
        HRESULT hr = m_mixer->GetOutputAvailableType(0, index, &proposed);
        if (FAILED(hr)) return hr;
        ComPtr<IMFMediaType> output;
        // The mixer is first asked with TEST_ONLY, since ApplyOutputType is costly: it throws away
        // the old samples and builds new ones. The type is set for real only once these exist.
        if (FAILED(CheckProposedType(proposed)) || FAILED(BuildOutputType(proposed, &output)) ||
            FAILED(m_mixer->SetOutputType(0, output, MFT_SET_TYPE_TEST_ONLY)) || FAILED(ApplyOutputType(output)))
            continue;
        if (SUCCEEDED(m_mixer->SetOutputType(0, output, 0))) return S_OK;
        ApplyOutputType(nullptr);
    }
}

HRESULT EVRCustomPresenter::CheckProposedType(IMFMediaType* proposed) {
    if (!proposed) return E_POINTER;
    BOOL compressed = FALSE;
    HRESULT hr = proposed->IsCompressedFormat(&compressed);
    if (FAILED(hr)) return hr;
    if (compressed) return MF_E_INVALIDMEDIATYPE;
    GUID subtype{};
    hr = proposed->GetGUID(MF_MT_SUBTYPE, &subtype);
    if (FAILED(hr)) return hr;
    if (!m_engine) return E_UNEXPECTED;
    // Media Foundation's uncompressed video subtypes carry the D3DFORMAT or FOURCC in the first
    // field of the GUID.
    hr = m_engine->CheckBackBufferFormat(static_cast<D3DFORMAT>(subtype.Data1));
    if (FAILED(hr)) return hr;
    UINT32 interlace = MFVideoInterlace_Unknown;
    // A type that does not state its interlace mode is refused like an interlaced one.
    if (FAILED(proposed->GetUINT32(MF_MT_INTERLACE_MODE, &interlace)) || interlace != MFVideoInterlace_Progressive)
        return MF_E_INVALIDMEDIATYPE;
    UINT64 size = 0;
    // The size itself is not used; the call fails a type that has none.
    return proposed->GetUINT64(MF_MT_FRAME_SIZE, &size);
}

HRESULT EVRCustomPresenter::GetDisplayArea(IMFMediaType* type, MFVideoArea* area) {
    UINT32 panScan = 0;
    UINT32 written = 0;
    HRESULT hr;
    // The apertures are tried from the most specific to the widest, pan-scan only if the type
    // enables it. Only a missing attribute moves on to the next; another error ends the search.
    // With none present, the area is the full frame at offset 0.
    if (SUCCEEDED(type->GetUINT32(MF_MT_PAN_SCAN_ENABLED, &panScan)) && panScan) {
        hr = type->GetBlob(MF_MT_PAN_SCAN_APERTURE, reinterpret_cast<UINT8*>(area), sizeof(*area), &written);
        if (hr != MF_E_ATTRIBUTENOTFOUND) return hr;
    }
    hr = type->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<UINT8*>(area), sizeof(*area), &written);
    if (hr != MF_E_ATTRIBUTENOTFOUND) return hr;
    hr = type->GetBlob(MF_MT_GEOMETRIC_APERTURE, reinterpret_cast<UINT8*>(area), sizeof(*area), &written);
    if (hr != MF_E_ATTRIBUTENOTFOUND) return hr;
    UINT64 size = 0;
    hr = type->GetUINT64(MF_MT_FRAME_SIZE, &size);
    if (FAILED(hr)) return hr;
    *area = MFVideoArea{};
    area->Area = SIZE{static_cast<LONG>(size >> 32), static_cast<LONG>(size & 0xFFFFFFFFu)};
    return S_OK;
}

HRESULT EVRCustomPresenter::ComputeOutputRect(IMFMediaType* proposed, RECT* out) {
    UINT64 size = 0;
    HRESULT hr = proposed->GetUINT64(MF_MT_FRAME_SIZE, &size);
    if (FAILED(hr)) return hr;
    const int64_t w = static_cast<int64_t>(size >> 32), h = static_cast<int64_t>(size & 0xFFFFFFFFu);
    MFVideoArea area{};
    hr = GetDisplayArea(proposed, &area);
    if (FAILED(hr)) return hr;
    // The offset is a fixed-point number with 16 bits of fraction, and the cast cuts it down:
    // value 8 and fract 32768 make 8.5 and give 8.
    const LONG x = static_cast<LONG>(area.OffsetX.value + area.OffsetX.fract / 65536.0f);
    const LONG y = static_cast<LONG>(area.OffsetY.value + area.OffsetY.fract / 65536.0f);
    // An empty aperture, or one reaching past the frame, is replaced by the whole frame: x = 16
    // with a width of 1920 does not fit 1920. The sums are made in 64 bits so that they cannot
    // overflow.
    if (area.Area.cx != 0 && area.Area.cy != 0 && x + int64_t(area.Area.cx) <= w && y + int64_t(area.Area.cy) <= h)
        *out = RECT{x, y, x + area.Area.cx, y + area.Area.cy};
    else
        *out = RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    return S_OK;
}

HRESULT EVRCustomPresenter::BuildOutputType(IMFMediaType* proposed, IMFMediaType** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IMFMediaType> type;
    HRESULT hr = MFCreateMediaType(&type);
    if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    // The copy brings over the mixer's proposal, so the presenter's own colour, size and pan-scan
    // values have to be set after it.
    if (SUCCEEDED(hr)) hr = proposed->CopyAllItems(type);
    RECT rect{};
    if (SUCCEEDED(hr)) hr = ComputeOutputRect(proposed, &rect);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_YUV_MATRIX, MFVideoTransferMatrix_BT709);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_TRANSFER_FUNCTION, MFVideoTransFunc_709);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_VIDEO_PRIMARIES, MFVideoPrimaries_BT709);
    if (SUCCEEDED(hr))
        hr = type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE,
                             yrf::LimitedRange() ? MFNominalRange_16_235 : MFNominalRange_0_255);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_VIDEO_LIGHTING, MFVideoLighting_dim);
    // The size runs to the rectangle's right and bottom edges, so it includes an offset: x = 8
    // with a width of 1904 gives 1912.
    if (SUCCEEDED(hr))
        hr = type->SetUINT64(MF_MT_FRAME_SIZE, (static_cast<UINT64>(static_cast<UINT32>(rect.right)) << 32) |
                                                   static_cast<UINT32>(rect.bottom));
    // The aperture is already worked into the frame size, so pan-scan is switched off.
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_PAN_SCAN_ENABLED, 0);
    if (SUCCEEDED(hr)) *out = type.Detach();
    return hr;
}

HRESULT EVRCustomPresenter::ApplyOutputType(IMFMediaType* type) {
    if (!type) {
        m_mediaType = nullptr;
        RetireSamples();
        return S_OK;
    }
    if (m_state == Shutdown) {
        RetireSamples();
        return MF_E_SHUTDOWN;
    }
    DWORD flags = 0;
    // An equal type keeps the samples and swap chains in use; IsEqual answers S_OK only for a full
    // match.
    if (m_mediaType && m_mediaType->IsEqual(type, &flags) == S_OK) return S_OK;
    m_mediaType = nullptr;
    RetireSamples();

    VideoSampleList samples;
    HRESULT hr = m_engine ? m_engine->CreateSampleChains(type, samples) : E_UNEXPECTED;
    if (SUCCEEDED(hr)) {
        for (auto& sample : samples) {
            // The stamp is the number RetireSamples has just raised, which makes these samples the
            // current ones.
            hr = sample->SetUINT32(SampleGenerationAttribute, m_generation);
            if (FAILED(hr)) break;
        }
    }
    if (SUCCEEDED(hr)) hr = m_pool.Fill(samples);
    if (FAILED(hr)) {
        RetireSamples();
        return hr;
    }
    UINT64 packed = 0;
    // Without a usable frame rate the scheduler runs at 30 frames per second, and m_defaultRate
    // notes that this is an assumption.
    MFRatio fps{30, 1};
    m_defaultRate = true;
    if (SUCCEEDED(type->GetUINT64(MF_MT_FRAME_RATE, &packed))) {
        const UINT32 num = static_cast<UINT32>(packed >> 32), den = static_cast<UINT32>(packed);
        if (num && den) {
            fps = MFRatio{num, den};
            m_defaultRate = false;
        }
    }
    m_scheduler.SetVideoFrameRate(fps);
    UINT64 size = 0;
    if (SUCCEEDED(type->GetUINT64(MF_MT_FRAME_SIZE, &size))) {
        m_nativeWidth = static_cast<UINT32>(size >> 32);
        m_nativeHeight = static_cast<UINT32>(size & 0xFFFFFFFFu);
    } else {
        m_nativeWidth = 0;
        m_nativeHeight = 0;
    }
    // The type is stored last, so that a type being set means the pool is filled and the scheduler
    // has its rate.
    m_mediaType = type;
    return S_OK;
}
