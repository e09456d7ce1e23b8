#include "platform/dshow/Renderer.h"

#include "platform/core/LargePages.h"
#include "platform/core/Time.h"
#include "platform/core/TraceMarks.h"

#include <cstdint>
#include <cwchar>
#include <new>
#include <vector>

namespace {

constexpr LONG kDeliveryWaitMs = 50; // an EC_COMPLETE due sooner is sent at once

// Buffers from this size up hold pictures (a 1080p one is 3 MB); a smaller
// mapping cannot take a 2 MB page.
constexpr int64_t kPictureBufferFrom = vek::core::kLargePageBytes;

// The memory allocator of a renderer's input pin. A picture buffer is written
// whole by the filter upstream, and its first write took one page fault per
// 4 KB (about 17 ms for a 1080p picture on a machine where faults are slow):
// each picture buffer gets zero pages of its own, starting on a 2 MB boundary
// and asking for 2 MB pages. A buffer of its own takes no more memory than its
// part of one block did, and one never used takes none. Smaller buffers (sound,
// small pictures) come from one block as in the plain allocator.
class CPictureAllocator final : public CMemAllocator {
public:
    explicit CPictureAllocator(HRESULT* phr) : CMemAllocator(NAME("Renderer allocator"), nullptr, phr) {}
    ~CPictureAllocator() override {
        Decommit();
        ReleasePictures();
    }

protected:
    HRESULT Alloc() override {
        CAutoLock lock(this);
        const int64_t bytes = static_cast<int64_t>(m_lSize) + m_lPrefix;
        if (bytes < kPictureBufferFrom || m_lAlignment > static_cast<LONG>(vek::core::kLargePageBytes)) {
            if (!m_pictures.empty()) ReleasePictures();
            return CMemAllocator::Alloc();
        }
        HRESULT hr = CBaseAllocator::Alloc();
        if (FAILED(hr)) return hr;
        if (hr == S_FALSE && !m_pictures.empty()) return S_OK;
        if (m_pBuffer || m_lAllocated) ReallyFree();
        ReleasePictures();
        const size_t mapped = vek::core::MappedPageBytes(static_cast<size_t>(bytes));
        for (; m_lAllocated < m_lCount; ++m_lAllocated) {
            auto* bits = static_cast<LPBYTE>(vek::core::MapLargePages(mapped));
            if (!bits) {
                ReleasePictures();
                return E_OUTOFMEMORY;
            }
            m_pictures.push_back(bits);
            m_mappedBytes = mapped;
            auto* sample = new (std::nothrow)
                CMediaSample(NAME("Picture media sample"), this, &hr, bits + m_lPrefix, m_lSize);
            if (!sample) {
                ReleasePictures();
                return E_OUTOFMEMORY;
            }
            m_lFree.Add(sample);
        }
        m_bChanged = FALSE;
        return S_OK;
    }

private:
    // The samples go with their buffers; called with none of them out.
    void ReleasePictures() {
        CAutoLock lock(this);
        if (m_pictures.empty()) return;
        while (CMediaSample* sample = m_lFree.RemoveHead())
            delete sample;
        m_lAllocated = 0;
        for (LPBYTE bits : m_pictures)
            vek::core::UnmapLargePages(bits, m_mappedBytes);
        m_pictures.clear();
    }

    std::vector<LPBYTE> m_pictures;
    size_t m_mappedBytes = 0;
};

void CALLBACK EndOfStreamTimer(PVOID parameter, BOOLEAN /*fired*/) {
    static_cast<CBaseRenderer*>(parameter)->TimerCallback();
}

} // namespace

// ------------------------------------------------------------------ CRendererInputPin

CRendererInputPin::CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR pPinName)
    : CBaseInputPin(NAME("Renderer pin"), pRenderer, &pRenderer->m_InterfaceLock, phr, pPinName),
      m_pRenderer(pRenderer) {}

STDMETHODIMP CRendererInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    CheckPointer(ppAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    if (!m_pAllocator) {
        HRESULT hr = S_OK;
        auto* allocator = new (std::nothrow) CPictureAllocator(&hr);
        if (!allocator) return E_OUTOFMEMORY;
        if (FAILED(hr)) {
            delete allocator;
            return hr;
        }
        allocator->NonDelegatingAddRef();
        hr = allocator->NonDelegatingQueryInterface(IID_IMemAllocator,
                                                    reinterpret_cast<void**>(&m_pAllocator));
        allocator->NonDelegatingRelease();
        if (FAILED(hr)) return hr;
    }
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

STDMETHODIMP CRendererInputPin::EndOfStream() {
    CAutoLock interfaceLock(&m_pRenderer->m_InterfaceLock);
    CAutoLock sampleLock(&m_pRenderer->m_RendererLock);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    hr = m_pRenderer->EndOfStream();
    if (SUCCEEDED(hr)) hr = CBaseInputPin::EndOfStream();
    return hr;
}

STDMETHODIMP CRendererInputPin::BeginFlush() {
    CAutoLock interfaceLock(&m_pRenderer->m_InterfaceLock);
    {
        CAutoLock sampleLock(&m_pRenderer->m_RendererLock);
        CBaseInputPin::BeginFlush();
        m_pRenderer->BeginFlush();
    }
    return m_pRenderer->ResetEndOfStream();
}

STDMETHODIMP CRendererInputPin::EndFlush() {
    CAutoLock interfaceLock(&m_pRenderer->m_InterfaceLock);
    CAutoLock sampleLock(&m_pRenderer->m_RendererLock);
    HRESULT hr = m_pRenderer->EndFlush();
    if (SUCCEEDED(hr)) hr = CBaseInputPin::EndFlush();
    return hr;
}

STDMETHODIMP CRendererInputPin::Receive(IMediaSample* pSample) {
    HRESULT hr = m_pRenderer->Receive(pSample);
    if (FAILED(hr)) {
        CAutoLock interfaceLock(&m_pRenderer->m_InterfaceLock);
        // Failures while stopping or flushing are expected and not reported.
        if (!IsStopped() && !IsFlushing() && !m_pRenderer->m_bAbort && !m_bRunTimeError) {
            m_pRenderer->NotifyEvent(EC_ERRORABORT, hr, 0);
            {
                CAutoLock sampleLock(&m_pRenderer->m_RendererLock);
                if (m_pRenderer->IsStreaming() && !m_pRenderer->IsEndOfStreamDelivered())
                    m_pRenderer->NotifyEndOfStream();
            }
            m_bRunTimeError = true;
        }
    }
    return hr;
}

HRESULT CRendererInputPin::BreakConnect() {
    HRESULT hr = m_pRenderer->BreakConnect();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pRenderer->CompleteConnect(pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

STDMETHODIMP CRendererInputPin::QueryId(LPWSTR* Id) {
    return AMGetWideString(L"In", Id);
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt) {
    return m_pRenderer->CheckMediaType(pmt);
}

HRESULT CRendererInputPin::Active() {
    return m_pRenderer->Active();
}

HRESULT CRendererInputPin::Inactive() {
    m_bRunTimeError = false;
    return m_pRenderer->Inactive();
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pRenderer->SetMediaType(pmt);
}

// ------------------------------------------------------------------ CBaseRenderer

CBaseRenderer::CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* /*phr*/)
    : CBaseFilter(pName, pUnk, &m_InterfaceLock, RenderClass) {
    Ready();
}

CBaseRenderer::~CBaseRenderer() {
    StopStreaming();
    ClearPendingSample();
    ResetEndOfStreamTimer();
    delete m_pInputPin;
    if (m_pPositionUnknown) m_pPositionUnknown->Release();
}

STDMETHODIMP CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) return GetMediaPositionInterface(riid, ppv);
    if (riid == IID_IVideoFrameStep && SupportsFrameStep())
        return GetInterface(static_cast<IVideoFrameStep*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseRenderer::GetMediaPositionInterface(REFIID riid, void** ppv) {
    CAutoLock lock(&m_ObjectCreationLock);
    if (!m_pPosition) {
        CBasePin* pin = GetPin(0);
        if (!pin) return E_OUTOFMEMORY;
        HRESULT hr = S_OK;
        auto* position = new (std::nothrow) CRendererPosPassThru(NAME("Renderer CPosPassThru"), GetOwner(), &hr,
                                                                 static_cast<IPin*>(pin));
        if (!position) return E_OUTOFMEMORY;
        if (FAILED(hr)) {
            delete position;
            return hr;
        }
        position->NonDelegatingAddRef();
        position->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_pPositionUnknown));
        position->NonDelegatingRelease();
        m_pPosition = position;
    }
    return m_pPositionUnknown->QueryInterface(riid, ppv);
}

int CBaseRenderer::GetPinCount() {
    // Make the pin now: state changes need it.
    return GetPin(0) ? 1 : 0;
}

CBasePin* CBaseRenderer::GetPin(int n) {
    CAutoLock lock(&m_ObjectCreationLock);
    if (n != 0) return nullptr;
    if (!m_pInputPin) {
        HRESULT hr = S_OK;
        m_pInputPin = new (std::nothrow) CRendererInputPin(this, &hr, L"In");
        if (m_pInputPin && FAILED(hr)) {
            delete m_pInputPin;
            m_pInputPin = nullptr;
        }
    }
    return m_pInputPin;
}

STDMETHODIMP CBaseRenderer::FindPin(LPCWSTR Id, IPin** ppPin) {
    CheckPointer(ppPin, E_POINTER);
    CheckPointer(Id, E_POINTER);
    if (std::wcscmp(Id, L"In") == 0) {
        *ppPin = GetPin(0);
        if (!*ppPin) return E_OUTOFMEMORY;
        (*ppPin)->AddRef();
        return S_OK;
    }
    *ppPin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT CBaseRenderer::SourceThreadCanWait(BOOL bCanWait) {
    if (bCanWait)
        m_ThreadSignal.Reset();
    else
        m_ThreadSignal.Set();
    return S_OK;
}

HRESULT CBaseRenderer::CompleteStateChange(FILTER_STATE OldState) {
    if (!m_pInputPin || !m_pInputPin->IsConnected()) {
        Ready();
        return S_OK;
    }
    if (IsEndOfStream()) {
        Ready();
        return S_OK;
    }
    // After a stop, only fresh data counts.
    if (HaveCurrentSample() && OldState != State_Stopped) {
        Ready();
        return S_OK;
    }
    NotReady();
    return S_FALSE;
}

STDMETHODIMP CBaseRenderer::GetState(DWORD dwMSecs, FILTER_STATE* State) {
    CheckPointer(State, E_POINTER);
    if (vek::dshow::WaitDispatchingMessages(m_evComplete, dwMSecs) == WAIT_TIMEOUT) {
        *State = m_State;
        return VFW_S_STATE_INTERMEDIATE;
    }
    *State = m_State;
    return S_OK;
}

STDMETHODIMP CBaseRenderer::Stop() {
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Stopped) return S_OK;
    if (!m_pInputPin || !m_pInputPin->IsConnected()) {
        m_State = State_Stopped;
        return S_OK;
    }
    CBaseFilter::Stop();
    // A source waiting in GetBuffer for one of these samples must return.
    if (m_pInputPin->Allocator()) m_pInputPin->Allocator()->Decommit();
    SetRepaintStatus(TRUE);
    StopStreaming();
    SourceThreadCanWait(FALSE);
    ReleaseStepHold(true);
    m_bSampleShown = false;
    ResetEndOfStream();
    CancelNotification();
    Ready();
    WaitForReceiveToComplete();
    m_bAbort = FALSE;
    return S_OK;
}

STDMETHODIMP CBaseRenderer::Pause() {
    CAutoLock lock(&m_InterfaceLock);
    const FILTER_STATE oldState = m_State;
    // A frame step that completed ends here: the held stream goes on, paused.
    ReleaseStepHold(false);
    if (m_State == State_Paused) return CompleteStateChange(State_Paused);
    if (!m_pInputPin || !m_pInputPin->IsConnected()) {
        m_State = State_Paused;
        return CompleteStateChange(State_Paused);
    }
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) return hr;
    SetRepaintStatus(TRUE);
    StopStreaming();
    SourceThreadCanWait(TRUE);
    CancelNotification();
    ResetEndOfStreamTimer();
    if (m_pInputPin->Allocator()) m_pInputPin->Allocator()->Commit();
    if (oldState == State_Stopped) {
        m_bAbort = FALSE;
        ClearPendingSample();
    }
    return CompleteStateChange(oldState);
}

STDMETHODIMP CBaseRenderer::Run(REFERENCE_TIME StartTime) {
    CAutoLock lock(&m_InterfaceLock);
    const FILTER_STATE oldState = m_State;
    if (m_State == State_Running) return S_OK;
    if (!m_pInputPin || !m_pInputPin->IsConnected()) {
        NotifyEvent(EC_COMPLETE, S_OK, 0);
        m_State = State_Running;
        return S_OK;
    }
    Ready();
    vek::core::TraceMark("renderer_run");
    HRESULT hr = CBaseFilter::Run(StartTime);
    if (FAILED(hr)) return hr;
    SourceThreadCanWait(TRUE);
    SetRepaintStatus(FALSE);
    if (m_pInputPin->Allocator()) m_pInputPin->Allocator()->Commit();
    if (oldState == State_Stopped) {
        m_bAbort = FALSE;
        ClearPendingSample();
    }
    return StartStreaming();
}

STDMETHODIMP CBaseRenderer::Step(DWORD dwFrames, IUnknown* /*pStepObject*/) {
    if (!SupportsFrameStep()) return E_NOTIMPL;
    if (dwFrames == 0 || dwFrames > 0x7FFFFFFF) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_stepLock);
    ++m_stepSerial;
    m_lFramesToStep = static_cast<LONG>(dwFrames);
    m_bStepHold = false;
    m_evStepRelease.Set();
    return S_OK;
}

STDMETHODIMP CBaseRenderer::CanStep(LONG /*bMultiple*/, IUnknown* /*pStepObject*/) {
    return SupportsFrameStep() ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseRenderer::CancelStep() {
    if (!SupportsFrameStep()) return E_NOTIMPL;
    ReleaseStepHold(true);
    return S_OK;
}

void CBaseRenderer::ReleaseStepHold(bool endStep) {
    std::lock_guard<std::mutex> lock(m_stepLock);
    if (endStep) {
        ++m_stepSerial;
        m_lFramesToStep = -1;
    }
    m_bStepHold = false;
    m_evStepRelease.Set();
}

void CBaseRenderer::OnRenderStart(IMediaSample* /*pMediaSample*/) {}

void CBaseRenderer::OnRenderEnd(IMediaSample* /*pMediaSample*/) {}

void CBaseRenderer::TracePresentedFrame(IMediaSample* pMediaSample) {
    if (!vek::core::TraceFramesOn() || !pMediaSample || m_State != State_Running) return;
    REFERENCE_TIME start = 0, stop = 0;
    CRefTime now;
    if (FAILED(pMediaSample->GetTime(&start, &stop)) || FAILED(StreamTime(now))) return;
    vek::core::TraceFrame(start, now);
}

HRESULT CBaseRenderer::ShouldDrawSampleNow(IMediaSample* /*pMediaSample*/, REFERENCE_TIME* /*ptrStart*/,
                                           REFERENCE_TIME* /*ptrEnd*/) {
    return S_FALSE;
}

HRESULT CBaseRenderer::GetSampleTimes(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime) {
    if (SUCCEEDED(pMediaSample->GetTime(pStartTime, pEndTime))) {
        if (*pEndTime < *pStartTime) return VFW_E_START_TIME_AFTER_END;
    } else {
        return S_OK; // no time: now
    }
    if (!m_pClock) return S_OK; // no clock: as fast as possible
    return ShouldDrawSampleNow(pMediaSample, pStartTime, pEndTime);
}

BOOL CBaseRenderer::ScheduleSample(IMediaSample* pMediaSample) {
    if (!pMediaSample) return FALSE;
    REFERENCE_TIME start = 0, end = 0;
    HRESULT hr = GetSampleTimes(pMediaSample, &start, &end);
    if (FAILED(hr)) return FALSE;
    if (hr == S_OK) {
        m_RenderEvent.Set();
        return TRUE;
    }
    IReferenceClock* clock = m_pClock;
    if (!clock) {
        m_RenderEvent.Set();
        return TRUE;
    }
    DWORD_PTR cookie = 0;
    hr = clock->AdviseTime(static_cast<REFERENCE_TIME>(m_tStart), start,
                           reinterpret_cast<HEVENT>(static_cast<HANDLE>(m_RenderEvent)), &cookie);
    if (SUCCEEDED(hr)) {
        m_dwAdvise = cookie;
        return TRUE;
    }
    return FALSE;
}

HRESULT CBaseRenderer::WaitForRenderTime() {
    HANDLE objects[] = {m_ThreadSignal, m_RenderEvent};
    OnWaitStart();
    DWORD result = WaitForMultipleObjects(2, objects, FALSE, INFINITE);
    OnWaitEnd();
    if (result == WAIT_OBJECT_0) return VFW_E_STATE_CHANGED;
    SignalTimerFired();
    return S_OK;
}

void CBaseRenderer::TimerCallback() {
    CAutoLock lock(&m_RendererLock);
    if (m_EndOfStreamTimer && !m_bEOSDelivered) NotifyEndOfStream();
}

void CBaseRenderer::ResetEndOfStreamTimer() {
    HANDLE timer = nullptr;
    {
        CAutoLock lock(&m_RendererLock);
        timer = m_EndOfStreamTimer;
        m_EndOfStreamTimer = nullptr;
    }
    // Waits for a callback that is running; the callback takes the renderer
    // lock, so it must not be held here.
    if (timer) DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
}

HRESULT CBaseRenderer::NotifyEndOfStream() {
    CAutoLock lock(&m_RendererLock);
    if (!m_bStreaming) return S_OK;
    if (m_bEOSDelivered) return S_OK;
    if (m_pPosition) m_pPosition->EOS();
    m_bEOSDelivered = TRUE;
    return NotifyEvent(EC_COMPLETE, S_OK, 0);
}

HRESULT CBaseRenderer::SendEndOfStream() {
    CAutoLock lock(&m_RendererLock);
    if (!m_bEOS || m_bEOSDelivered || m_EndOfStreamTimer) return S_OK;
    IReferenceClock* clock = m_pClock;
    if (!clock) return NotifyEndOfStream();
    // Report the end when the last sample's stop time is reached.
    REFERENCE_TIME signal = static_cast<REFERENCE_TIME>(m_tStart) + m_SignalTime;
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    const REFERENCE_TIME delayUnits = signal - now;
    const LONG delay = delayUnits <= 0 ? 0 : static_cast<LONG>(delayUnits / MILLISECONDS);
    if (delay < kDeliveryWaitMs) return NotifyEndOfStream();
    HANDLE timer = nullptr;
    if (!CreateTimerQueueTimer(&timer, nullptr, &EndOfStreamTimer, this, static_cast<DWORD>(delay), 0,
                               WT_EXECUTEONLYONCE))
        return NotifyEndOfStream();
    m_EndOfStreamTimer = timer;
    return S_OK;
}

HRESULT CBaseRenderer::ResetEndOfStream() {
    ResetEndOfStreamTimer();
    CAutoLock lock(&m_RendererLock);
    m_bEOS = FALSE;
    m_bEOSDelivered = FALSE;
    m_SignalTime = 0;
    return S_OK;
}

HRESULT CBaseRenderer::EndOfStream() {
    if (m_State == State_Stopped) return S_OK;
    m_bEOS = TRUE;
    if (m_pMediaSample) return S_OK; // sent once it has been rendered
    Ready();
    // While paused (a seek pauses) the end is kept until the graph runs.
    if (m_bStreaming) SendEndOfStream();
    return S_OK;
}

HRESULT CBaseRenderer::CancelNotification() {
    const DWORD_PTR advise = m_dwAdvise.exchange(0);
    if (advise) {
        if (IReferenceClock* clock = m_pClock) clock->Unadvise(advise);
    }
    m_RenderEvent.Reset();
    return advise ? S_OK : S_FALSE;
}

HRESULT CBaseRenderer::ClearPendingSample() {
    CAutoLock lock(&m_RendererLock);
    if (m_pMediaSample) {
        m_pMediaSample->Release();
        m_pMediaSample = nullptr;
    }
    return S_OK;
}

HRESULT CBaseRenderer::Active() {
    return S_OK;
}

HRESULT CBaseRenderer::Inactive() {
    if (m_pPosition) m_pPosition->ResetMediaTime();
    ClearPendingSample();
    return S_OK;
}

HRESULT CBaseRenderer::StartStreaming() {
    CAutoLock lock(&m_RendererLock);
    if (m_bStreaming) return S_OK;
    m_bStreaming = TRUE;
    timeBeginPeriod(1);
    OnStartStreaming();
    if (!m_pMediaSample) return SendEndOfStream();
    if (!ScheduleSample(m_pMediaSample)) m_RenderEvent.Set();
    return S_OK;
}

HRESULT CBaseRenderer::StopStreaming() {
    CAutoLock lock(&m_RendererLock);
    m_bEOSDelivered = FALSE;
    if (m_bStreaming) {
        m_bStreaming = FALSE;
        OnStopStreaming();
        timeEndPeriod(1);
    }
    return S_OK;
}

HRESULT CBaseRenderer::BeginFlush() {
    if (m_State == State_Paused) NotReady();
    SourceThreadCanWait(FALSE);
    CancelNotification();
    ClearPendingSample();
    ReleaseStepHold(false);
    WaitForReceiveToComplete();
    m_bSampleShown = false;
    return S_OK;
}

HRESULT CBaseRenderer::EndFlush() {
    if (m_pPosition) m_pPosition->ResetMediaTime();
    SourceThreadCanWait(TRUE);
    return S_OK;
}

HRESULT CBaseRenderer::BreakConnect() {
    if (m_pQSink) m_pQSink = nullptr;
    if (m_pInputPin && !m_pInputPin->IsConnected()) return S_FALSE;
    if (m_State != State_Stopped && !m_pInputPin->CanReconnectWhenActive()) return VFW_E_NOT_STOPPED;
    SetRepaintStatus(FALSE);
    ResetEndOfStream();
    ClearPendingSample();
    m_bAbort = FALSE;
    if (m_State == State_Running) StopStreaming();
    return S_OK;
}

HRESULT CBaseRenderer::SetMediaType(const CMediaType* /*pmt*/) {
    return S_OK;
}

HRESULT CBaseRenderer::CompleteConnect(IPin* /*pReceivePin*/) {
    m_bAbort = FALSE;
    if (m_State == State_Running) {
        HRESULT hr = StartStreaming();
        if (FAILED(hr)) return hr;
        SetRepaintStatus(FALSE);
    } else {
        SetRepaintStatus(TRUE);
    }
    return S_OK;
}

HRESULT CBaseRenderer::PrepareReceive(IMediaSample* pMediaSample) {
    CAutoLock interfaceLock(&m_InterfaceLock);
    m_bInReceive = TRUE;
    HRESULT hr = m_pInputPin->CBaseInputPin::Receive(pMediaSample);
    if (hr != S_OK) {
        m_bInReceive = FALSE;
        return E_FAIL;
    }
    AM_SAMPLE2_PROPERTIES* props = m_pInputPin->SampleProps();
    if ((props->dwSampleFlags & AM_SAMPLE_TYPECHANGED) && props->pMediaType) {
        CMediaType changed(*props->pMediaType);
        hr = m_pInputPin->SetMediaType(&changed);
        if (FAILED(hr)) {
            m_bInReceive = FALSE;
            return hr;
        }
    }
    CAutoLock sampleLock(&m_RendererLock);
    // Sources serialise Receive; data after end of stream is refused.
    if (m_pMediaSample || m_bEOS || m_bAbort) {
        Ready();
        m_bInReceive = FALSE;
        return E_UNEXPECTED;
    }
    if (m_bStreaming && !ScheduleSample(pMediaSample)) {
        m_bInReceive = FALSE;
        return VFW_E_SAMPLE_REJECTED;
    }
    m_SignalTime = (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? props->tStop
                   : (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? props->tStart
                                                                  : 0;
    // The sample is kept (a stopped renderer keeps it to repaint): hold a reference.
    m_pMediaSample = pMediaSample;
    m_pMediaSample->AddRef();
    if (!m_bStreaming) SetRepaintStatus(TRUE);
    return S_OK;
}

HRESULT CBaseRenderer::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    vek::core::TraceMark("renderer_sample_received");
    // A completed frame step holds the stream until the graph pauses (or
    // stops or flushes).
    if (m_bStepHold) {
        HANDLE objects[] = {m_ThreadSignal, m_evStepRelease};
        while (m_bStepHold) {
            if (WaitForMultipleObjects(2, objects, FALSE, INFINITE) == WAIT_OBJECT_0) return S_OK;
        }
    }

    HRESULT hr = PrepareReceive(pSample);
    if (FAILED(hr)) return hr == VFW_E_SAMPLE_REJECTED ? S_OK : hr;

    if (m_State == State_Paused) {
        PrepareRender();
        m_bInReceive = FALSE;
        {
            CAutoLock interfaceLock(&m_InterfaceLock);
            if (m_State == State_Stopped) return S_OK;
            m_bInReceive = TRUE;
            CAutoLock sampleLock(&m_RendererLock);
            // Only the first sample since a stop or a flush (the cue of a
            // start or a seek) is shown at once. Any later one is the next
            // picture of a stream that was shown running: it waits for the
            // run or the frame step that shows it in its turn. Shown now, a
            // pause would move the picture on by a frame, and the step after
            // it by two.
            if (m_pMediaSample && !m_bSampleShown) {
                if (m_pPosition) m_pPosition->RegisterMediaTime(m_pMediaSample);
                OnReceiveFirstSample(m_pMediaSample);
                m_bSampleShown = true;
            }
        }
        Ready();
    }

    for (;;) {
        hr = WaitForRenderTime();
        if (FAILED(hr)) {
            m_bInReceive = FALSE;
            return S_OK;
        }
        PrepareRender();
        m_bInReceive = FALSE;
        CAutoLock interfaceLock(&m_InterfaceLock);
        if (m_State == State_Stopped) return S_OK;
        CAutoLock sampleLock(&m_RendererLock);
        // Paused between the sample's time and here: the sample stays the
        // pending one, for the run or the frame step that shows it. Dropped,
        // the paused picture would skip it and the next step show the one
        // after.
        if (!m_bStreaming && m_State == State_Paused && m_pMediaSample) {
            m_bInReceive = TRUE;
            continue;
        }
        uint64_t serial = 0;
        {
            std::lock_guard<std::mutex> lock(m_stepLock);
            serial = m_stepSerial;
        }
        // The position is the media time of the picture on show: a sample
        // that waits for its time is not counted until it is shown.
        if (m_pPosition && m_bStreaming && m_pMediaSample) m_pPosition->RegisterMediaTime(m_pMediaSample);
        const bool rendered = Render(m_pMediaSample) == S_OK;
        if (rendered) m_bSampleShown = true;
        ClearPendingSample();
        SendEndOfStream();
        CancelNotification();
        // A step counts the frames it shows: not a cued one that was on show
        // already, nor one that was shown while a later step was asked (once
        // on the screen it may be what the asker waited for before asking).
        bool stepped = false;
        {
            std::lock_guard<std::mutex> lock(m_stepLock);
            if (rendered && serial == m_stepSerial && m_lFramesToStep > 0 && --m_lFramesToStep == 0) {
                m_lFramesToStep = -1;
                m_evStepRelease.Reset();
                m_bStepHold = true;
                stepped = true;
            }
        }
        if (stepped) NotifyEvent(EC_STEP_COMPLETE, FALSE, 0);
        return S_OK;
    }
}

BOOL CBaseRenderer::HaveCurrentSample() {
    CAutoLock lock(&m_RendererLock);
    return m_pMediaSample != nullptr;
}

IMediaSample* CBaseRenderer::GetCurrentSample() {
    CAutoLock lock(&m_RendererLock);
    if (m_pMediaSample) m_pMediaSample->AddRef();
    return m_pMediaSample;
}

HRESULT CBaseRenderer::Render(IMediaSample* pMediaSample) {
    if (!pMediaSample) return S_FALSE;
    if (!m_bStreaming) return S_FALSE;
    OnRenderStart(pMediaSample);
    const HRESULT hr = DoRenderSample(pMediaSample);
    OnRenderEnd(pMediaSample);
    // S_FALSE: the sample showed nothing new (it was on show already).
    return hr == S_FALSE ? S_FALSE : S_OK;
}

void CBaseRenderer::WaitForReceiveToComplete() {
    while (m_bInReceive) Sleep(1);
}
