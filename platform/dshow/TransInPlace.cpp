/*
 * Lets a filter change media samples in the buffers they arrive in, copying them only when it
 * must. While connecting, each pin answers questions about types by asking the peer on the
 * filter's other side, and allocators are offered across in the same way, so that both connections
 * can settle on one type and one set of buffers. While streaming, Receive compares the two pins'
 * allocators, takes an output buffer through Copy where needed, then runs the one-sample Transform
 * and delivers the result.
 */
#include "platform/dshow/TransInPlace.h"

#include <cstring>
#include <new>

// ------------------------------------------------------------------ CTransInPlaceInputPin

CTransInPlaceInputPin::CTransInPlaceInputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                                             LPCWSTR pName)
    : CTransformInputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter) {}

STDMETHODIMP CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    CTransInPlaceOutputPin* output = m_pTIPFilter->OutputPin();
    if (!output || !output->IsConnected()) {
        *ppEnum = nullptr;
        return VFW_E_NOT_CONNECTED;
    }
    return output->GetConnected()->EnumMediaTypes(ppEnum);
}

STDMETHODIMP CTransInPlaceInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    CheckPointer(ppAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    CTransInPlaceOutputPin* output = m_pTIPFilter->OutputPin();
    if (output && output->IsConnected() && output->ConnectedIMemInputPin()) {
        HRESULT hr = output->ConnectedIMemInputPin()->GetAllocator(ppAllocator);
        // A refusal downstream is not passed on: the base class then supplies an allocator for
        // this pin alone.
        if (SUCCEEDED(hr)) return hr;
    }
    return CTransformInputPin::GetAllocator(ppAllocator);
}

STDMETHODIMP CTransInPlaceInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    CheckPointer(pAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    // The base class records the allocator and the read-only flag, which Receive and
    // DecideAllocator later read through PeekAllocator and IsReadOnly.
    HRESULT hr = CTransformInputPin::NotifyAllocator(pAllocator, bReadOnly);
    if (FAILED(hr)) return hr;
    // Offer the new allocator downstream too; when it is refused the filter copies.
    CTransInPlaceOutputPin* output = m_pTIPFilter->OutputPin();
    if (output && output->IsConnected() && output->ConnectedIMemInputPin() && output->PeekAllocator() != pAllocator &&
        !(bReadOnly && m_pTIPFilter->m_bModifiesData))
        output->ConnectedIMemInputPin()->NotifyAllocator(pAllocator, bReadOnly);
    return S_OK;
}

HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* pmt) {
    HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
    // Any answer but S_OK ends the check, S_FALSE included. Past this point the downstream peer
    // must accept the type too, because one type runs through both connections.
    if (hr != S_OK) return hr;
    CTransInPlaceOutputPin* output = m_pTIPFilter->OutputPin();
    if (output && output->IsConnected()) return output->GetConnected()->QueryAccept(pmt);
    return S_OK;
}

STDMETHODIMP CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
    CheckPointer(pProps, E_POINTER);
    CTransInPlaceOutputPin* output = m_pTIPFilter->OutputPin();
    if (output && output->IsConnected() && output->ConnectedIMemInputPin())
        return output->ConnectedIMemInputPin()->GetAllocatorRequirements(pProps);
    // E_NOTIMPL is the usual way for a pin to say that it has no requirements of its own.
    return E_NOTIMPL;
}

// ------------------------------------------------------------------ CTransInPlaceOutputPin

CTransInPlaceOutputPin::CTransInPlaceOutputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                                               LPCWSTR pName)
    : CTransformOutputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter) {}

STDMETHODIMP CTransInPlaceOutputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    CTransInPlaceInputPin* input = m_pTIPFilter->InputPin();
    if (!input || !input->IsConnected()) {
        *ppEnum = nullptr;
        return VFW_E_NOT_CONNECTED;
    }
    return input->GetConnected()->EnumMediaTypes(ppEnum);
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* pmt) {
    // Buffers copied between allocators cannot grow while streaming.
    if (m_pTIPFilter->UsingDifferentAllocators() && !m_pFilter->IsStopped())
        return *pmt == m_mt ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    // The same two-step test as on the input pin, with the upstream peer as the second judge.
    HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
    if (hr != S_OK) return hr;
    CTransInPlaceInputPin* input = m_pTIPFilter->InputPin();
    if (input && input->IsConnected()) return input->GetConnected()->QueryAccept(pmt);
    return S_OK;
}

// Tries the input's allocator first, because sharing it lets Receive pass on the very sample it
// was given. Read-only buffers rule this out when the filter writes to samples. If there is no
// input allocator, or downstream refuses it, the base class negotiates another one and has it
// sized through DecideBufferSize.
HRESULT CTransInPlaceOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    CheckPointer(pPin, E_POINTER);
    *ppAlloc = nullptr;
    CTransInPlaceInputPin* input = m_pTIPFilter->InputPin();
    IMemAllocator* shared = input ? input->PeekAllocator() : nullptr;
    const bool readOnly = input && input->IsReadOnly();
    if (shared && !(readOnly && m_pTIPFilter->m_bModifiesData)) {
        if (SUCCEEDED(pPin->NotifyAllocator(shared, readOnly))) {
            // The caller gets a reference of its own, since PeekAllocator returns the input pin's
            // pointer without adding one.
            shared->AddRef();
            *ppAlloc = shared;
            return S_OK;
        }
    }
    return CTransformOutputPin::DecideAllocator(pPin, ppAlloc);
}

// ------------------------------------------------------------------ CTransInPlaceFilter

CTransInPlaceFilter::CTransInPlaceFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* /*phr*/,
                                         bool bModifiesData)
    : CTransformFilter(pName, pUnk, clsid), m_bModifiesData(bModifiesData) {}

// Creates both pins on the first request, whichever index is asked for, so that either both exist
// or neither does. If the output cannot be allocated, the input is deleted again and a later call
// starts over. The pins must be of the in-place classes, because InputPin and OutputPin cast to
// them unchecked.
CBasePin* CTransInPlaceFilter::GetPin(int n) {
    HRESULT hr = S_OK;
    if (!m_pInput) {
        m_pInput = new (std::nothrow) CTransInPlaceInputPin(NAME("TransInPlace input pin"), this, &hr, L"Input");
        if (!m_pInput) return nullptr;
        m_pOutput = new (std::nothrow) CTransInPlaceOutputPin(NAME("TransInPlace output pin"), this, &hr, L"Output");
        if (!m_pOutput) {
            delete m_pInput;
            m_pInput = nullptr;
        }
    }
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
    CheckPointer(pAlloc, E_POINTER);
    ALLOCATOR_PROPERTIES request = *pProperties;
    IMemAllocator* inputAllocator = InputPin() ? InputPin()->PeekAllocator() : nullptr;
    // Each field is raised to the input allocator's value if that is larger, because Copy has to
    // fit a whole input sample into one output buffer. A request for 1 buffer of 0 bytes against
    // an input with 3 buffers of 4096 becomes 3 buffers of 4096.
    if (inputAllocator) {
        ALLOCATOR_PROPERTIES inputProps{};
        if (SUCCEEDED(inputAllocator->GetProperties(&inputProps))) {
            if (inputProps.cBuffers > request.cBuffers) request.cBuffers = inputProps.cBuffers;
            if (inputProps.cbBuffer > request.cbBuffer) request.cbBuffer = inputProps.cbBuffer;
            if (inputProps.cbAlign > request.cbAlign) request.cbAlign = inputProps.cbAlign;
        }
    }
    // Floors for fields that both sides left at zero.
    if (request.cBuffers < 1) request.cBuffers = 1;
    if (request.cbBuffer < 1) request.cbBuffer = 1;
    if (request.cbAlign < 1) request.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may report success and still grant less than was asked, so the granted figures
    // are compared as well.
    if (actual.cbBuffer < request.cbBuffer || actual.cBuffers < request.cBuffers) return E_FAIL;
    return S_OK;
}

HRESULT CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION dir, IPin* /*pReceivePin*/) {
    // This arises when the input is broken and connected again while the output stays up, since
    // the base output pin refuses to connect without a connected input. Both connections must
    // carry the same type.
    if (dir == PINDIR_INPUT && m_pOutput && m_pOutput->IsConnected() &&
        InputPin()->CurrentMediaType() != OutputPin()->CurrentMediaType())
        return ReconnectPin(m_pOutput, &InputPin()->CurrentMediaType());
    return S_OK;
}

BOOL CTransInPlaceFilter::UsingDifferentAllocators() const {
    // Compares pointers only: two allocators with equal properties still count as different. Both
    // pins must exist.
    return InputPin()->PeekAllocator() != OutputPin()->PeekAllocator();
}

IMediaSample* CTransInPlaceFilter::Copy(IMediaSample* pSource) {
    AM_SAMPLE2_PROPERTIES* const props = m_pInput->SampleProps();
    IMediaSample* dest = nullptr;
    // Times are passed only if the flags mark them as set. With no flags given, the call may block
    // until a buffer is free.
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&dest, (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &props->tStart : nullptr,
                                              (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &props->tStop : nullptr, 0);
    if (FAILED(hr) || !dest) return nullptr;
    BYTE* sourceBuffer = nullptr;
    BYTE* destBuffer = nullptr;
    const LONG length = pSource->GetActualDataLength();
    // What must fit is the length in use, not the source buffer's size: 6000 bytes of data for a
    // 4096-byte buffer end here, and the buffer is given back before null is returned.
    if (FAILED(pSource->GetPointer(&sourceBuffer)) || FAILED(dest->GetPointer(&destBuffer)) ||
        length > dest->GetSize()) {
        dest->Release();
        return nullptr;
    }
    if (length > 0) std::memcpy(destBuffer, sourceBuffer, static_cast<size_t>(length));
    dest->SetActualDataLength(length);
    if (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) dest->SetTime(&props->tStart, &props->tStop);
    dest->SetSyncPoint((props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) ? TRUE : FALSE);
    dest->SetDiscontinuity((props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) ? TRUE : FALSE);
    dest->SetPreroll((props->dwSampleFlags & AM_SAMPLE_PREROLL) ? TRUE : FALSE);
    if ((props->dwSampleFlags & AM_SAMPLE_TYPECHANGED) && props->pMediaType) dest->SetMediaType(props->pMediaType);
    LONGLONG mediaStart = 0, mediaEnd = 0;
    // Media times are not part of the sample properties, so they are read from the source itself,
    // and copied only if it has them.
    if (pSource->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) dest->SetMediaTime(&mediaStart, &mediaEnd);
    return dest;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* pSample) {
    AM_SAMPLE2_PROPERTIES* const props = m_pInput->SampleProps();
    // Samples of other streams, such as control data, go on untouched.
    if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);
    const bool copy = UsingDifferentAllocators() || (m_bModifiesData && InputPin()->IsReadOnly());
    if (copy) {
        // From here pSample names the copy. The original still belongs to the caller, so only the
        // copy is released at the end.
        pSample = Copy(pSample);
        if (!pSample) return E_UNEXPECTED;
    }
    HRESULT hr = Transform(pSample);
    if (SUCCEEDED(hr)) {
        if (hr == S_OK) {
            hr = m_pOutput->Deliver(pSample);
        } else if (hr == S_FALSE) {
            m_bSampleSkipped = TRUE;
            // Only the first drop raises the event; Pause clears the flag again.
            if (!m_bQualityChanged) {
                NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
                m_bQualityChanged = TRUE;
            }
            // Upstream would take S_FALSE as an order to stop sending, so a dropped sample is
            // reported as success.
            hr = S_OK;
        }
    }
    if (copy) pSample->Release();
    return hr;
}
