// The filter graph manager's state machine, clock, worker thread and events.

#include "platform/dshow/FilterGraphImpl.h"

#include "platform/com/ComRuntime.h"
#include "platform/core/Time.h"
#include "platform/dshow/WxUtil.h"

#include <algorithm>
#include <chrono>

#if defined(VEK_DSHOW_WITH_USER)
#include "platform/user/WinUser.h"
#endif

namespace vek::dshow {

namespace {

constexpr REFERENCE_TIME kStartDelay = 10 * MILLISECONDS;
constexpr DWORD kStopWhenReadyWaitMs = 10000;
// How often a state change that waits for the renderers to cue looks whether
// it was overtaken by another one.
constexpr DWORD kCuePollMs = 20;
// A run waits this long at most for the renderers to cue before the clock
// starts anyway (a renderer that never gets a sample must not hold playback).
constexpr DWORD kRunCueWaitMs = 2000;

std::mutex g_posterMutex;
GraphNotifyPoster& Poster() {
    static GraphNotifyPoster poster;
    return poster;
}

BOOL PostNotify(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    GraphNotifyPoster poster;
    {
        std::lock_guard<std::mutex> lock(g_posterMutex);
        poster = Poster();
    }
    if (poster) return poster(hwnd, message, wParam, lParam);
#if defined(VEK_DSHOW_WITH_USER)
    return PostMessageW(hwnd, message, wParam, lParam);
#else
    return FALSE;
#endif
}

// Whether no filter is still on its way to the state asked (a renderer cueing).
bool FiltersCued(const std::vector<ComPtr<IBaseFilter>>& filters, DWORD waitMs) {
    bool cued = true;
    for (const ComPtr<IBaseFilter>& filter : filters) {
        FILTER_STATE state;
        if (filter->GetState(waitMs, &state) == VFW_S_STATE_INTERMEDIATE) cued = false;
    }
    return cued;
}

bool PinsOf(IBaseFilter* filter, bool& hasConnectedInput, bool& hasOutput) {
    hasConnectedInput = hasOutput = false;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf())) || !pins) return false;
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        if (pins->Next(1, pin.ReleaseAndGetAddressOf(), &fetched) != S_OK || !pin) break;
        PIN_DIRECTION dir;
        if (FAILED(pin->QueryDirection(&dir))) continue;
        if (dir == PINDIR_OUTPUT) {
            hasOutput = true;
        } else {
            ComPtr<IPin> peer;
            if (SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) hasConnectedInput = true;
        }
    }
    return true;
}

} // namespace

void SetGraphNotifyPoster(GraphNotifyPoster poster) {
    std::lock_guard<std::mutex> lock(g_posterMutex);
    Poster() = std::move(poster);
}

// ------------------------------------------------------------------ worker thread

void FilterGraph::WorkerLoop() {
    vek::dshow::SetFilterThread(false);
    std::unique_lock<std::mutex> lock(m_workerMutex);
    for (;;) {
        m_workerWake.wait(lock, [&] { return m_workerStop || !m_workerTasks.empty(); });
        if (m_workerTasks.empty() && m_workerStop) break;
        auto task = std::move(m_workerTasks.front());
        m_workerTasks.pop_front();
        m_workerBusy = true;
        lock.unlock();
        task();
        lock.lock();
        m_workerBusy = false;
        m_workerIdle.notify_all();
    }
}

void FilterGraph::PostToWorker(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_workerMutex);
        if (m_workerStop) return;
        m_workerTasks.push_back(std::move(task));
    }
    m_workerWake.notify_all();
}

bool FilterGraph::DeferIfFilterThread(std::function<void()> change) {
    if (!IsFilterThread()) return false;
    // A filter's own thread must not wait for the filters it drives; the
    // change is made by the worker unless the application changes the state
    // again first.
    const uint64_t generation = m_generation.load();
    ++m_deferredPending;
    PostToWorker([this, generation, change = std::move(change)] {
        {
            CAutoLock lock(&m_lock);
            if (m_generation.load() == generation) change();
        }
        --m_deferredPending;
        std::lock_guard<std::mutex> wake(m_workerMutex);
        m_workerIdle.notify_all();
    });
    return true;
}

bool FilterGraph::WaitForDeferred(DWORD timeoutMs) {
    if (m_deferredPending.load() == 0) return true;
    if (IsFilterThread()) return false;
    std::unique_lock<std::mutex> lock(m_workerMutex);
    auto done = [&] { return m_deferredPending.load() == 0; };
    if (timeoutMs == INFINITE) {
        m_workerIdle.wait(lock, done);
        return true;
    }
    return m_workerIdle.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

// ------------------------------------------------------------------ clock

REFERENCE_TIME FilterGraph::ClockNow() const {
    REFERENCE_TIME now = 0;
    if (m_clock) m_clock->GetTime(&now);
    return now;
}

HRESULT FilterGraph::SetSyncSourceInternal(IReferenceClock* clock) {
    HRESULT result = S_OK;
    for (const FilterEntry& entry : m_filters) {
        HRESULT hr = entry.filter->SetSyncSource(clock);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    m_clock = clock;
    m_clockChosen = true;
    return result;
}

void FilterGraph::ChooseDefaultClock() {
    ComPtr<IReferenceClock> clock;
    for (const ComPtr<IBaseFilter>& filter : StateOrder()) {
        if (SUCCEEDED(filter->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(clock.ReleaseAndGetAddressOf()))) &&
            clock)
            break;
        clock = nullptr;
    }
    if (!clock)
        CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                         reinterpret_cast<void**>(clock.ReleaseAndGetAddressOf()));
    SetSyncSourceInternal(clock.Get());
}

STDMETHODIMP FilterGraph::SetSyncSource(IReferenceClock* pClock) {
    // A filter's own thread (a source choosing its renderer's clock as its
    // worker starts) does not wait for the graph: the application's thread
    // may hold it while it waits for that very filter. A graph held by
    // another thread is in the middle of a change, not stopped.
    if (IsFilterThread()) {
        if (!m_lock.TryLock()) return VFW_E_NOT_STOPPED;
    } else {
        m_lock.Lock();
    }
    struct Held {
        CCritSec& lock;
        ~Held() { lock.Unlock(); }
    } held{m_lock};
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    HRESULT hr = SetSyncSourceInternal(pClock);
    m_clockExplicit = true;
    QueueEvent(EC_CLOCK_CHANGED, 0, 0);
    return hr;
}

STDMETHODIMP FilterGraph::GetSyncSource(IReferenceClock** pClock) {
    CheckPointer(pClock, E_POINTER);
    CAutoLock lock(&m_lock);
    return m_clock.CopyTo(pClock);
}

STDMETHODIMP FilterGraph::SetDefaultSyncSource() {
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    m_clockExplicit = false;
    ChooseDefaultClock();
    return S_OK;
}

// ------------------------------------------------------------------ state

bool FilterGraph::IsCountedRenderer(IBaseFilter* filter) const {
    bool hasInput = false, hasOutput = false;
    if (!PinsOf(filter, hasInput, hasOutput) || !hasInput) return false;
    ComPtr<IAMFilterMiscFlags> misc;
    if (SUCCEEDED(filter->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(misc.ReleaseAndGetAddressOf()))) &&
        misc)
        return (misc->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
    if (hasOutput) return false;
    ComPtr<IUnknown> seeking;
    return SUCCEEDED(filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.ReleaseAndGetAddressOf()))) ||
           SUCCEEDED(filter->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(seeking.ReleaseAndGetAddressOf())));
}

void FilterGraph::ResetCompletion() {
    std::set<IBaseFilter*> renderers;
    for (const FilterEntry& entry : m_filters)
        if (IsCountedRenderer(entry.filter.Get())) renderers.insert(entry.filter.Get());
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_renderers = std::move(renderers);
    m_completed.clear();
    m_completionStatus = S_OK;
    m_completeSent = false;
}

HRESULT FilterGraph::PauseInternal() {
    // A run still waiting for the renderers to cue is called off: the filters are paused.
    m_runPending = false;
    if (m_state == State_Paused) return S_OK;
    if (!m_clockChosen && !m_clockExplicit) ChooseDefaultClock();
    const FILTER_STATE previous = m_state;
    if (previous == State_Running) {
        m_pausedStreamTime = m_clock ? ClockNow() - m_tStart : 0;
        if (m_pausedStreamTime < 0) m_pausedStreamTime = 0;
    } else {
        ResetCompletion();
        m_pausedStreamTime = 0;
    }
    HRESULT result = S_OK;
    for (const ComPtr<IBaseFilter>& filter : StateOrder()) {
        HRESULT hr = filter->Pause();
        if (FAILED(hr)) {
            // Back to where the graph was.
            if (previous == State_Stopped) {
                for (const ComPtr<IBaseFilter>& f : StateOrder()) f->Stop();
                m_state = State_Stopped;
            }
            return hr;
        }
        if (hr == S_FALSE) result = S_FALSE;
    }
    m_state = State_Paused;
    return result;
}

bool FilterGraph::WaitForCue(uint64_t generation, DWORD limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (m_generation.load() == generation && std::chrono::steady_clock::now() < deadline) {
        std::vector<ComPtr<IBaseFilter>> filters;
        {
            CAutoLock lock(&m_lock);
            filters = StateOrder();
        }
        if (FiltersCued(filters, kCuePollMs)) return true;
    }
    return false;
}

HRESULT FilterGraph::RunInternal(bool explicitStart, REFERENCE_TIME tStart) {
    if (m_state == State_Running) return S_OK;
    if (m_state == State_Stopped) {
        HRESULT hr = PauseInternal();
        if (FAILED(hr)) return hr;
    }
    // A run asked again while an earlier one waits for the cue waits anew:
    // the earlier waiter belongs to an older generation and gives up.
    m_runPending = false;
    // The clock starts once every renderer holds its first sample, as the
    // Windows graph runs a graph that is still cueing: after a seek the
    // picture at the new position and its sound then start together, instead
    // of the sound running ahead while the video is still being decoded up to
    // it (and the frames it reaches late being passed over). The worker
    // starts the filters; the caller does not wait. Without a clock nothing
    // runs in time, and the filters start at once.
    if (!explicitStart && m_clock && !FiltersCued(StateOrder(), 0)) {
        m_runPending = true;
        const uint64_t generation = m_generation.load();
        PostToWorker([this, generation] {
            WaitForCue(generation, kRunCueWaitMs);
            CAutoLock lock(&m_lock);
            if (m_generation.load() != generation || !m_runPending) return;
            m_runPending = false;
            StartFilters(false, 0);
        });
        return S_FALSE;
    }
    return StartFilters(explicitStart, tStart);
}

HRESULT FilterGraph::StartFilters(bool explicitStart, REFERENCE_TIME tStart) {
    if (explicitStart)
        m_tStart = tStart;
    else if (m_clock)
        m_tStart = ClockNow() + kStartDelay - m_pausedStreamTime;
    else
        m_tStart = 0;
    HRESULT result = S_OK;
    for (const ComPtr<IBaseFilter>& filter : StateOrder()) {
        HRESULT hr = filter->Run(m_tStart);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    if (FAILED(result)) {
        // A graph that cannot run is left paused.
        for (const ComPtr<IBaseFilter>& filter : StateOrder()) filter->Pause();
        m_state = State_Paused;
        return result;
    }
    m_state = State_Running;
    return S_OK;
}

HRESULT FilterGraph::StopInternal() {
    m_runPending = false;
    if (m_state == State_Stopped) return S_OK;
    const REFERENCE_TIME position = CurrentPosition();
    HRESULT result = S_OK;
    for (const ComPtr<IBaseFilter>& filter : StateOrder()) {
        HRESULT hr = filter->Stop();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    m_state = State_Stopped;
    m_pausedStreamTime = 0;
    // The next run continues from where the graph stopped.
    LONGLONG start = position;
    for (const ComPtr<IMediaSeeking>& target : SeekingTargets())
        target->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    m_segmentStart = position;
    ResetCompletion();
    return result;
}

STDMETHODIMP FilterGraph::Run() {
    if (DeferIfFilterThread([this] { RunInternal(false, 0); })) return S_FALSE;
    CAutoLock lock(&m_lock);
    NewGeneration();
    return RunInternal(false, 0);
}

STDMETHODIMP FilterGraph::Run(REFERENCE_TIME tStart) {
    if (DeferIfFilterThread([this, tStart] { RunInternal(true, tStart); })) return S_FALSE;
    CAutoLock lock(&m_lock);
    NewGeneration();
    return RunInternal(true, tStart);
}

STDMETHODIMP FilterGraph::Pause() {
    if (DeferIfFilterThread([this] { PauseInternal(); })) return S_FALSE;
    CAutoLock lock(&m_lock);
    NewGeneration();
    return PauseInternal();
}

STDMETHODIMP FilterGraph::Stop() {
    if (DeferIfFilterThread([this] { StopInternal(); })) return S_FALSE;
    CAutoLock lock(&m_lock);
    NewGeneration();
    return StopInternal();
}

STDMETHODIMP FilterGraph::StopWhenReady() {
    if (DeferIfFilterThread([this] { StopInternal(); })) return S_FALSE;
    uint64_t generation = 0;
    {
        CAutoLock lock(&m_lock);
        NewGeneration();
        if (m_state == State_Stopped) return S_OK;
        HRESULT hr = PauseInternal();
        if (FAILED(hr)) return hr;
        if (FiltersCued(StateOrder(), 0)) return StopInternal();
        generation = m_generation.load();
        m_stopWhenReady = generation;
    }
    // A renderer still cueing is waited for on the worker, not by the caller
    // (who may be closing the media or the program): the graph counts as
    // stopped at once and stops once the renderers have cued or the wait is
    // over, unless the application changes the state first.
    PostToWorker([this, generation] {
        WaitForCue(generation, kStopWhenReadyWaitMs);
        CAutoLock lock(&m_lock);
        if (m_generation.load() != generation) return;
        m_stopWhenReady = 0;
        StopInternal();
    });
    return S_FALSE;
}

STDMETHODIMP FilterGraph::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
    CheckPointer(State, E_POINTER);
    const ULONGLONG begin = GetTickCount64();
    auto remaining = [&]() -> DWORD {
        if (dwMilliSecsTimeout == INFINITE) return INFINITE;
        const ULONGLONG spent = GetTickCount64() - begin;
        return spent >= dwMilliSecsTimeout ? 0 : static_cast<DWORD>(dwMilliSecsTimeout - spent);
    };
    if (!WaitForDeferred(dwMilliSecsTimeout)) {
        CAutoLock lock(&m_lock);
        *State = m_state;
        return VFW_S_STATE_INTERMEDIATE;
    }
    std::vector<ComPtr<IBaseFilter>> filters;
    {
        CAutoLock lock(&m_lock);
        // A stop that waits for the renderers to cue has stopped the graph as
        // far as the application is concerned.
        if (m_stopWhenReady != 0 && m_stopWhenReady == m_generation.load()) {
            *State = State_Stopped;
            return S_OK;
        }
        // A run waiting for the renderers to cue is running as far as the
        // application is concerned, on its way there (the filters' answers say).
        *State = m_runPending ? State_Running : m_state;
        filters = StateOrder();
    }
    // Filters are asked without the graph lock: a renderer may need a while
    // to cue, and the streaming threads must be free to reach it.
    HRESULT result = S_OK;
    for (const ComPtr<IBaseFilter>& filter : filters) {
        FILTER_STATE filterState;
        HRESULT hr = filter->GetState(remaining(), &filterState);
        if (hr == VFW_S_STATE_INTERMEDIATE) {
            result = VFW_S_STATE_INTERMEDIATE;
        } else if (hr == VFW_S_CANT_CUE) {
            if (result == S_OK) result = VFW_S_CANT_CUE;
        } else if (FAILED(hr)) {
            return hr;
        }
    }
    return result;
}

STDMETHODIMP FilterGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
    CheckPointer(pfs, E_POINTER);
    FILTER_STATE state = State_Stopped;
    HRESULT hr = GetState(msTimeout < 0 ? INFINITE : static_cast<DWORD>(msTimeout), &state);
    *pfs = static_cast<OAFilterState>(state);
    return hr;
}

STDMETHODIMP FilterGraph::RenderFile(BSTR strFilename) {
    return RenderFile(static_cast<LPCWSTR>(strFilename), nullptr);
}

STDMETHODIMP FilterGraph::AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) {
    CheckPointer(ppUnk, E_POINTER);
    *ppUnk = nullptr;
    ComPtr<IBaseFilter> filter;
    HRESULT hr = AddSourceFilter(static_cast<LPCWSTR>(strFilename), static_cast<LPCWSTR>(strFilename),
                                 filter.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    // Filters offer no IDispatch here; the filter itself is handed out.
    *ppUnk = reinterpret_cast<IDispatch*>(filter.Detach());
    return hr;
}

STDMETHODIMP FilterGraph::get_FilterCollection(IDispatch** ppUnk) {
    if (ppUnk) *ppUnk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::get_RegFilterCollection(IDispatch** ppUnk) {
    if (ppUnk) *ppUnk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::GetClassID(CLSID* pClassID) {
    CheckPointer(pClassID, E_POINTER);
    *pClassID = CLSID_FilterGraph;
    return S_OK;
}

// ------------------------------------------------------------------ events

bool FilterGraph::HasDefaultHandling(LONG code) {
    switch (code) {
    case EC_COMPLETE:
    case EC_STEP_COMPLETE:
    case EC_REPAINT:
    case EC_ACTIVATE:
    case EC_DISPLAY_CHANGED:
    case EC_NEED_RESTART:
    case EC_WINDOW_DESTROYED:
    case EC_CLOCK_UNSET:
        return true;
    default:
        return false;
    }
}

void FilterGraph::QueueEvent(LONG code, LONG_PTR p1, LONG_PTR p2) {
    HWND window = nullptr;
    UINT message = 0;
    LONG_PTR instance = 0;
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        if (m_notifyFlags & AM_MEDIAEVENT_NONOTIFY) return;
        m_events.push_back(Event{code, p1, p2});
        SetEvent(m_eventHandle);
        window = m_notifyWindow;
        message = m_notifyMessage;
        instance = m_notifyInstance;
    }
    m_eventAdded.notify_all();
    if (window) PostNotify(window, message, 0, static_cast<LPARAM>(instance));
}

STDMETHODIMP FilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    bool handle = false;
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        handle = HasDefaultHandling(EventCode) && !m_cancelledDefaults.count(EventCode);
    }
    if (!handle) {
        QueueEvent(EventCode, EventParam1, EventParam2);
        return S_OK;
    }
    switch (EventCode) {
    case EC_COMPLETE: {
        // One EC_COMPLETE once every renderer has ended; the first failure
        // a renderer reported is its status.
        bool send = false;
        HRESULT status = S_OK;
        {
            std::lock_guard<std::mutex> lock(m_eventMutex);
            auto* filter = reinterpret_cast<IBaseFilter*>(EventParam2);
            if (!m_renderers.count(filter) || m_completed.count(filter) || m_completeSent) return S_OK;
            m_completed.insert(filter);
            if (FAILED(static_cast<HRESULT>(EventParam1)) && SUCCEEDED(m_completionStatus))
                m_completionStatus = static_cast<HRESULT>(EventParam1);
            if (m_completed.size() == m_renderers.size()) {
                m_completeSent = true;
                send = true;
                status = m_completionStatus;
            }
        }
        if (send) QueueEvent(EC_COMPLETE, status, 0);
        return S_OK;
    }
    case EC_STEP_COMPLETE: {
        // The stepping renderer holds the stream; the graph pauses.
        const uint64_t generation = m_generation.load();
        PostToWorker([this, generation] {
            CAutoLock lock(&m_lock);
            if (m_generation.load() == generation && (m_state == State_Running || m_runPending))
                PauseInternal();
        });
        QueueEvent(EventCode, EventParam1, EventParam2);
        return S_OK;
    }
    case EC_NEED_RESTART: {
        const uint64_t generation = m_generation.load();
        PostToWorker([this, generation] {
            CAutoLock lock(&m_lock);
            if (m_generation.load() != generation || m_state != State_Running) return;
            PauseInternal();
            RunInternal(false, 0);
        });
        return S_OK;
    }
    case EC_CLOCK_UNSET:
        PostToWorker([this] {
            CAutoLock lock(&m_lock);
            if (!m_clockExplicit && m_state == State_Stopped) ChooseDefaultClock();
        });
        return S_OK;
    default:
        // Repaint, activation and display changes need nothing of this graph.
        return S_OK;
    }
}

STDMETHODIMP FilterGraph::GetEventHandle(OAEVENT* hEvent) {
    CheckPointer(hEvent, E_POINTER);
    *hEvent = reinterpret_cast<OAEVENT>(m_eventHandle);
    return S_OK;
}

STDMETHODIMP FilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) {
    CheckPointer(lEventCode, E_POINTER);
    CheckPointer(lParam1, E_POINTER);
    CheckPointer(lParam2, E_POINTER);
    std::unique_lock<std::mutex> lock(m_eventMutex);
    auto ready = [&] { return !m_events.empty(); };
    if (msTimeout < 0)
        m_eventAdded.wait(lock, ready);
    else if (!m_eventAdded.wait_for(lock, std::chrono::milliseconds(msTimeout), ready))
        return E_ABORT;
    const Event event = m_events.front();
    m_events.pop_front();
    if (m_events.empty()) ResetEvent(m_eventHandle);
    *lEventCode = event.code;
    *lParam1 = event.param1;
    *lParam2 = event.param2;
    return S_OK;
}

STDMETHODIMP FilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
    CheckPointer(pEvCode, E_POINTER);
    *pEvCode = 0;
    {
        CAutoLock lock(&m_lock);
        // A run still waiting for the renderers to cue counts as running.
        if (m_state != State_Running && !m_runPending) return VFW_E_WRONG_STATE;
    }
    std::unique_lock<std::mutex> lock(m_eventMutex);
    auto find = [&] {
        return std::find_if(m_events.begin(), m_events.end(), [](const Event& e) {
            return e.code == EC_COMPLETE || e.code == EC_ERRORABORT || e.code == EC_USERABORT;
        });
    };
    auto ready = [&] { return find() != m_events.end(); };
    if (msTimeout < 0)
        m_eventAdded.wait(lock, ready);
    else if (!m_eventAdded.wait_for(lock, std::chrono::milliseconds(msTimeout), ready))
        return E_ABORT;
    auto it = find();
    *pEvCode = it->code;
    m_events.erase(it);
    if (m_events.empty()) ResetEvent(m_eventHandle);
    return S_OK;
}

STDMETHODIMP FilterGraph::CancelDefaultHandling(LONG lEvCode) {
    if (!HasDefaultHandling(lEvCode)) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_cancelledDefaults.insert(lEvCode);
    return S_OK;
}

STDMETHODIMP FilterGraph::RestoreDefaultHandling(LONG lEvCode) {
    if (!HasDefaultHandling(lEvCode)) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_cancelledDefaults.erase(lEvCode);
    return S_OK;
}

STDMETHODIMP FilterGraph::FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) {
    // Only EC_OLE_EVENT carries allocated parameters (two strings).
    if (lEvCode == EC_OLE_EVENT) {
        SysFreeString(reinterpret_cast<BSTR>(lParam1));
        SysFreeString(reinterpret_cast<BSTR>(lParam2));
    }
    return S_OK;
}

STDMETHODIMP FilterGraph::SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) {
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_notifyWindow = reinterpret_cast<HWND>(hwnd);
    m_notifyMessage = static_cast<UINT>(lMsg);
    m_notifyInstance = lInstanceData;
    return S_OK;
}

STDMETHODIMP FilterGraph::SetNotifyFlags(LONG lNoNotifyFlags) {
    if (lNoNotifyFlags & ~static_cast<LONG>(AM_MEDIAEVENT_NONOTIFY)) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_notifyFlags = lNoNotifyFlags;
    if (lNoNotifyFlags & AM_MEDIAEVENT_NONOTIFY) {
        for (const Event& event : m_events)
            if (event.code == EC_OLE_EVENT) {
                SysFreeString(reinterpret_cast<BSTR>(event.param1));
                SysFreeString(reinterpret_cast<BSTR>(event.param2));
            }
        m_events.clear();
        ResetEvent(m_eventHandle);
    }
    return S_OK;
}

STDMETHODIMP FilterGraph::GetNotifyFlags(LONG* lplNoNotifyFlags) {
    CheckPointer(lplNoNotifyFlags, E_POINTER);
    std::lock_guard<std::mutex> lock(m_eventMutex);
    *lplNoNotifyFlags = m_notifyFlags;
    return S_OK;
}

} // namespace vek::dshow
