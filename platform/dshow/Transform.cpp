/*
 * Forms the base of a filter with one input and one output, whose pins refer their decisions to
 * the filter through overridable hooks. A sample enters at the input pin's Receive, and the
 * filter's Receive then fetches an output buffer, copies the sample's properties to it, calls
 * Transform and delivers the result. Two locks are shared: the filter lock covers state changes
 * and flushes, the receive lock covers samples and end of stream. Where both are needed, the
 * filter lock is taken first. StartStreaming and StopStreaming bracket the time in which samples
 * flow.
 */
#include "platform/dshow/Transform.h"

#include <cwchar>
#include <new>

// ------------------------------------------------------------------ CTransformInputPin

CTransformInputPin::CTransformInputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                       LPCWSTR pName)
    : CBaseInputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

STDMETHODIMP CTransformInputPin::QueryId(LPWSTR* Id) {
    // Must stay equal to the string that FindPin compares; the pin's display name is a different
    // one. The caller frees the returned copy.
    return AMGetWideString(L"In", Id);
}

HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
    // The filter can veto the peer before the base class runs its own checks.
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CheckConnect(pPin);
}

HRESULT CTransformInputPin::BreakConnect() {
    // The hook's result is ignored, so it cannot hold up a disconnection.
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* pmt) {
    HRESULT hr = m_pTransformFilter->CheckInputType(pmt);
    if (hr != S_OK) return hr;
    CTransformOutputPin* output = m_pTransformFilter->m_pOutput;
    // Once the output is connected, a new input type must also be convertible to the type already
    // agreed there.
    if (output && output->IsConnected()) return m_pTransformFilter->CheckTransform(pmt, &output->CurrentMediaType());
    return hr;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* mtIn) {
    // The pin stores the type first, so the filter's hook already finds it in CurrentMediaType.
    HRESULT hr = CBasePin::SetMediaType(mtIn);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mtIn);
}

// The order of the tests decides which answer wins. While flushing, S_FALSE tells upstream to stop
// sending without signalling an error; the other refusals are errors. EndOfStream calls this
// directly, and Receive reaches it through the base class.
HRESULT CTransformInputPin::CheckStreaming() {
    CTransformOutputPin* output = m_pTransformFilter->m_pOutput;
    if (!output || !output->IsConnected()) return VFW_E_NOT_CONNECTED;
    if (m_bFlushing) return S_FALSE;
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

STDMETHODIMP CTransformInputPin::EndOfStream() {
    // Waits for a Receive in progress, so the end of stream cannot overtake the last sample.
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CheckStreaming();
    if (hr == S_OK) hr = m_pTransformFilter->EndOfStream();
    return hr;
}

STDMETHODIMP CTransformInputPin::BeginFlush() {
    // The receive lock is deliberately not taken: a Receive blocked downstream may be holding it,
    // and this flush is what sets it free.
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    CTransformOutputPin* output = m_pTransformFilter->m_pOutput;
    if (!IsConnected() || !output || !output->IsConnected()) return VFW_E_NOT_CONNECTED;
    // This pin starts to refuse samples before downstream is told to discard its own, so none can
    // slip in between.
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->BeginFlush();
}

STDMETHODIMP CTransformInputPin::EndFlush() {
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    CTransformOutputPin* output = m_pTransformFilter->m_pOutput;
    if (!IsConnected() || !output || !output->IsConnected()) return VFW_E_NOT_CONNECTED;
    // The reverse of BeginFlush: downstream finishes first, and only then does this pin accept
    // samples again. Otherwise a sample could reach a peer that is still flushing.
    HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    // The pin keeps the segment values for itself; the result returned is that of passing them
    // downstream.
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

STDMETHODIMP CTransformInputPin::Receive(IMediaSample* pSample) {
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    // The base class checks the streaming state and fills SampleProps, which the filter's Receive
    // reads, so it has to run first. Any answer but S_OK, such as S_FALSE during a flush, goes
    // back without reaching the filter.
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr == S_OK) hr = m_pTransformFilter->Receive(pSample);
    return hr;
}

// ------------------------------------------------------------------ CTransformOutputPin

CTransformOutputPin::CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                         LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

CTransformOutputPin::~CTransformOutputPin() {
    if (m_pPosition) m_pPosition->Release();
}

STDMETHODIMP CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    // Position and seeking requests are answered by a helper that relays them upstream through the
    // input pin. It is created on the first request and kept until the pin is destroyed.
    if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) {
        {
            // Two first requests at the same time must not create two helpers. Once set, the
            // pointer stays unchanged until the destructor, so it is used below without the lock.
            CAutoLock lock(&m_PositionLock);
            if (!m_pPosition) {
                HRESULT hr = CreatePosPassThru(GetOwner(), FALSE, static_cast<IPin*>(m_pTransformFilter->m_pInput),
                                               &m_pPosition);
                if (FAILED(hr)) {
                    *ppv = nullptr;
                    return hr;
                }
            }
        }
        return m_pPosition->QueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CTransformOutputPin::QueryId(LPWSTR* Id) {
    return AMGetWideString(L"Out", Id);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
    CTransformInputPin* input = m_pTransformFilter->m_pInput;
    // The input has to be connected first, because output types are judged against the input's
    // type.
    if (!input || !input->IsConnected()) return E_UNEXPECTED;
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* mtOut) {
    CTransformInputPin* input = m_pTransformFilter->m_pInput;
    if (!input || !input->IsConnected()) return E_INVALIDARG;
    // The input's current type is the source and the proposed type the target.
    return m_pTransformFilter->CheckTransform(&input->CurrentMediaType(), mtOut);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmtOut) {
    HRESULT hr = CBasePin::SetMediaType(pmtOut);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmtOut);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) {
    return m_pTransformFilter->DecideBufferSize(pAllocator, pProp);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CTransformInputPin* input = m_pTransformFilter->m_pInput;
    if (input && input->IsConnected()) return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
    // Without an input type there is nothing to offer, so the list ends at once and no error is
    // raised.
    return VFW_S_NO_MORE_ITEMS;
}

STDMETHODIMP CTransformOutputPin::Notify(IBaseFilter* /*pSender*/, Quality q) {
    HRESULT hr = m_pTransformFilter->AlterQuality(q);
    // S_FALSE means that the filter did not deal with the message, which then travels upstream
    // through the input pin. The default AlterQuality answers this way. Any other result, errors
    // included, ends the matter here.
    if (hr != S_FALSE) return hr;
    if (!m_pTransformFilter->m_pInput) return VFW_E_NOT_FOUND;
    return m_pTransformFilter->m_pInput->PassNotify(q);
}

// ------------------------------------------------------------------ CTransformFilter

CTransformFilter::CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid) {}

CTransformFilter::~CTransformFilter() {
    // The filter owns its pins, and references taken on a pin are counted on the filter, so they
    // can be deleted directly. Both pointers are null if no pin was ever asked for.
    delete m_pInput;
    delete m_pOutput;
}

int CTransformFilter::GetPinCount() {
    return 2;
}

CBasePin* CTransformFilter::GetPin(int n) {
    HRESULT hr = S_OK;
    // Both pins are created together and a half-made pair is undone, so a non-null input implies a
    // non-null output. Stop and Pause rely on this when they use m_pOutput after testing only
    // m_pInput.
    if (!m_pInput) {
        m_pInput = new (std::nothrow) CTransformInputPin(NAME("Transform input pin"), this, &hr, L"XForm In");
        if (!m_pInput) return nullptr;
        m_pOutput = new (std::nothrow) CTransformOutputPin(NAME("Transform output pin"), this, &hr, L"XForm Out");
        if (!m_pOutput) {
            delete m_pInput;
            m_pInput = nullptr;
        }
    }
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

STDMETHODIMP CTransformFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    CheckPointer(ppPin, E_POINTER);
    CheckPointer(Id, E_POINTER);
    if (std::wcscmp(Id, L"In") == 0) {
        *ppPin = GetPin(0);
    } else if (std::wcscmp(Id, L"Out") == 0) {
        *ppPin = GetPin(1);
    } else {
        *ppPin = nullptr;
        return VFW_E_NOT_FOUND;
    }
    // GetPin creates the pins on demand, so null for these two indexes means that memory ran out.
    if (!*ppPin) return E_OUTOFMEMORY;
    (*ppPin)->AddRef();
    return S_OK;
}

STDMETHODIMP CTransformFilter::Stop() {
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped) return S_OK;
    // Pause skips StartStreaming when either pin is unconnected, so StopStreaming is skipped here
    // as well.
    if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
        return S_OK;
    }
    // Decommit the input first: a Receive blocked on its allocator returns,
    // and only then can the receive lock be taken.
    m_pInput->Inactive();
    // Once this lock is held no sample is inside Transform, so the output can be shut down and
    // StopStreaming can release what Transform uses.
    CAutoLock receiveLock(&m_csReceive);
    m_pOutput->Inactive();
    HRESULT hr = StopStreaming();
    if (SUCCEEDED(hr)) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
    }
    return hr;
}

STDMETHODIMP CTransformFilter::Pause() {
    CAutoLock lock(&m_csFilter);
    HRESULT hr = S_OK;
    if (m_State == State_Paused) {
        // nothing to do
    } else if (!m_pInput || !m_pInput->IsConnected()) {
        // Without input nothing will ever come: tell downstream at once.
        if (m_pOutput && !m_bEOSDelivered) {
            m_pOutput->DeliverEndOfStream();
            m_bEOSDelivered = TRUE;
        }
        m_State = State_Paused;
    } else if (!m_pOutput->IsConnected()) {
        m_State = State_Paused;
    } else {
        // Coming from the running state, streaming is already set up. From stopped, StartStreaming
        // has to succeed before the base class activates the pins, so that a subclass is ready for
        // the first sample.
        if (m_State == State_Stopped) {
            CAutoLock receiveLock(&m_csReceive);
            hr = StartStreaming();
        }
        if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
    }
    // Starts afresh, so the next dropped sample raises the quality event again.
    m_bSampleSkipped = FALSE;
    m_bQualityChanged = FALSE;
    return hr;
}

HRESULT CTransformFilter::Transform(IMediaSample* /*pIn*/, IMediaSample* /*pOut*/) {
    // A subclass that keeps this filter's Receive has to override this, or each media sample
    // fails. The in-place filter overrides Receive and calls its one-sample Transform instead.
    return E_UNEXPECTED;
}

HRESULT CTransformFilter::StartStreaming() {
    return S_OK;
}

HRESULT CTransformFilter::StopStreaming() {
    return S_OK;
}

HRESULT CTransformFilter::AlterQuality(Quality /*q*/) {
    return S_FALSE;
}

HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION /*direction*/, const CMediaType* /*pmt*/) {
    return S_OK;
}

HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION /*dir*/, IPin* /*pPin*/) {
    return S_OK;
}

HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION /*dir*/) {
    return S_OK;
}

HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION /*direction*/, IPin* /*pReceivePin*/) {
    return S_OK;
}

// Fetches an output buffer and gives it the input sample's flags and times, leaving the data and
// its length to Transform. The out pointer is set before the result is tested, so the caller must
// release a non-null sample even on failure.
HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample) {
    AM_SAMPLE2_PROPERTIES* const props = m_pInput->SampleProps();
    // These flags tell the allocator about the frame: one that is no sync point and follows a
    // dropped one is requested with both set.
    DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (!(props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) flags |= AM_GBF_NOTASYNCPOINT;
    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &props->tStart : nullptr,
                                              (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &props->tStop : nullptr,
                                              flags);
    *ppOutSample = out;
    if (FAILED(hr)) return hr;
    if (!out) return E_UNEXPECTED;

    IMediaSample2* out2 = nullptr;
    if (SUCCEEDED(out->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&out2)))) {
        AM_SAMPLE2_PROPERTIES outProps{};
        // Reads only the fields in front of tStart. That keeps the output's own data length, which
        // would otherwise be overwritten with zero when the block is written back.
        out2->GetProperties(offsetof(AM_SAMPLE2_PROPERTIES, tStart), reinterpret_cast<BYTE*>(&outProps));
        outProps.dwTypeSpecificFlags = props->dwTypeSpecificFlags;
        // The type-change flag stays as the output buffer has it, since it speaks of the output's
        // type; the other flags come from the input. An input with splice point and type change,
        // and an output with neither, give splice point alone.
        outProps.dwSampleFlags =
            (outProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) | (props->dwSampleFlags & ~AM_SAMPLE_TYPECHANGED);
        outProps.tStart = props->tStart;
        outProps.tStop = props->tStop;
        outProps.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
        // The size ends before dwStreamId, so the output's stream, media type and buffer fields
        // are not touched.
        hr = out2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), reinterpret_cast<BYTE*>(&outProps));
        if (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) m_bSampleSkipped = FALSE;
        out2->Release();
    } else {
        // For samples without IMediaSample2 the properties are set one call at a time.
        if (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) out->SetTime(&props->tStart, &props->tStop);
        if (props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) out->SetSyncPoint(TRUE);
        if (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) {
            out->SetDiscontinuity(TRUE);
            m_bSampleSkipped = FALSE;
        }
        LONGLONG mediaStart = 0, mediaEnd = 0;
        if (pSample->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) out->SetMediaTime(&mediaStart, &mediaEnd);
    }
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
    AM_SAMPLE2_PROPERTIES* const props = m_pInput->SampleProps();
    if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);

    IMediaSample* out = nullptr;
    HRESULT hr = InitializeOutputSample(pSample, &out);
    if (FAILED(hr)) {
        // A buffer may have been handed out even though the call failed.
        if (out) out->Release();
        return hr;
    }
    hr = Transform(pSample, out);
    if (SUCCEEDED(hr)) {
        if (hr == S_OK) {
            hr = m_pOutput->Deliver(out);
            // The gap has now been followed by a delivered sample, so the next buffer request no
            // longer reports a skipped frame.
            m_bSampleSkipped = FALSE;
        } else if (hr == S_FALSE) {
            // A private agreement: the sample is dropped, and Receive must not
            // answer S_FALSE (which would mean "stop sending").
            out->Release();
            // InitializeOutputSample passes this on with the next buffer request.
            m_bSampleSkipped = TRUE;
            if (!m_bQualityChanged) {
                NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
                m_bQualityChanged = TRUE;
            }
            // Returns here because the sample has already been released; falling through would
            // release it twice.
            return S_OK;
        }
    }
    // Drops this method's reference after delivery or a failed Transform. A downstream pin that
    // keeps the sample holds its own.
    out->Release();
    return hr;
}

HRESULT CTransformFilter::EndOfStream() {
    // The input pin calls this with the receive lock held, so an override runs after any sample in
    // progress. With no output there is nobody to tell, which counts as success.
    return m_pOutput ? m_pOutput->DeliverEndOfStream() : S_OK;
}

HRESULT CTransformFilter::BeginFlush() {
    // Runs under the filter lock but not the receive lock, so an override can meet a Transform
    // still in progress on the streaming thread.
    return m_pOutput ? m_pOutput->DeliverBeginFlush() : S_OK;
}

HRESULT CTransformFilter::EndFlush() {
    return m_pOutput ? m_pOutput->DeliverEndFlush() : S_OK;
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    return m_pOutput ? m_pOutput->DeliverNewSegment(tStart, tStop, dRate) : S_OK;
}
