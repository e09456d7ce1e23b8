// Infinite Pin Tee Filter (see StockFilters.h).

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/OutputQueue.h"
#include "platform/dshow/PosPassThru.h"
#include "platform/dshow/StockFilters.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace vek::dshow {

namespace {

class TeeFilter;

// Fans each upstream call out to a snapshot of the outputs. Samples, end of stream and new
// segments run under the receive lock, while flushes take the filter lock instead, so that a flush
// can overtake a delivery that is blocked downstream.
class TeeInputPin final : public CBaseInputPin {
public:
    TeeInputPin(TeeFilter* filter, CCritSec* lock, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // A borrowed pointer without AddRef. It can be null, which the output pins test for before
    // negotiating their own allocators.
    IMemAllocator* PeekAllocator() const { return m_pAllocator; }
    const CMediaType& Type() const { return m_mt; }

private:
    // Not reference counted: the filter owns this pin and deletes it in its destructor.
    TeeFilter* m_tee;
};

// One branch of the tee. DecideAllocator picks how it delivers: by reference when the downstream
// pin takes the input's allocator, or by copying into buffers of its own. Either way the sample
// leaves through Send.
class TeeOutputPin final : public CBaseOutputPin {
public:
    TeeOutputPin(TeeFilter* filter, CCritSec* lock, HRESULT* phr, const std::wstring& name, bool first);
    ~TeeOutputPin() override {
        delete m_queue;
        if (m_position) m_position->Release();
    }

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Through the output's queue, which has a thread of its own when the
    // downstream pin may block (a paused renderer holding its sample).
    HRESULT DeliverSample(IMediaSample* sample);
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

private:
    HRESULT Send(IMediaSample* sample); // takes over a reference

    TeeFilter* m_tee;
    // Set once at construction: true for the pin made while the output list was empty, which alone
    // answers seeking requests.
    bool m_first;
    // Decided anew by each DecideAllocator: true passes samples on by reference, false copies
    // them.
    bool m_shared = false;
    IUnknown* m_position = nullptr;
    CCritSec m_positionLock; // m_position only, never the filter lock (asked for from end of stream downstream)
    // Active sets it under the filter lock, and Inactive clears it holding both the receive and
    // the filter lock, so a caller holding either one won't have the queue freed beneath it.
    COutputQueue* m_queue = nullptr; // while active
};

// Owns one input and a growing list of outputs. A sample enters through TeeInputPin::Receive, goes
// to DeliverSample on each connected output, and reaches the downstream pin through that output's
// queue. Outputs are added as connections complete and stay until the filter is destroyed, which
// is why copied lists of raw pin pointers remain usable.
class TeeFilter final : public CBaseFilter {
public:
    explicit TeeFilter(LPUNKNOWN pUnk) : CBaseFilter(NAME("Infinite Pin Tee"), pUnk, &m_lock, CLSID_InfTee) {
        HRESULT hr = S_OK;
        m_input = new (std::nothrow) TeeInputPin(this, &m_lock, &hr);
        AddOutput();
    }
    ~TeeFilter() override {
        delete m_input;
        for (TeeOutputPin* pin : m_outputs) delete pin;
    }

    // The pin list has a lock of its own (a leaf): the streaming thread
    // walks it while the filter lock may be held by a state change waiting
    // for that thread.
    int GetPinCount() override {
        std::lock_guard<std::mutex> lock(m_pinsMutex);
        return static_cast<int>(m_outputs.size()) + 1;
    }
    CBasePin* GetPin(int n) override {
        std::lock_guard<std::mutex> lock(m_pinsMutex);
        // Pin 0 is the input and pin n is m_outputs[n - 1]. With two outputs, GetPin(2) gives
        // m_outputs[1] and GetPin(3) gives null.
        if (n == 0) return m_input;
        if (n > 0 && static_cast<size_t>(n) <= m_outputs.size()) return m_outputs[static_cast<size_t>(n) - 1];
        return nullptr;
    }

    // A free output is always offered.
    void AddOutputIfAllConnected() {
        std::lock_guard<std::mutex> lock(m_pinsMutex);
        // With Output1 connected and Output2 free nothing is added; once Output2 connects too,
        // Output3 appears. Disconnecting removes no pin, so several can be free at once.
        for (TeeOutputPin* pin : m_outputs)
            if (!pin->IsConnected()) return;
        AddOutput();
    }

    // Returns a copy so that callers deliver without holding m_pinsMutex, which is not recursive
    // and is also needed by GetPin and by a connection being completed.
    std::vector<TeeOutputPin*> Outputs() {
        std::lock_guard<std::mutex> lock(m_pinsMutex);
        return m_outputs;
    }
    TeeInputPin* Input() const { return m_input; }
    // Held across deliveries. A state change may hold the filter lock while Inactive waits for
    // this one, so code on the streaming thread must not ask for the filter lock while it holds
    // this.
    CCritSec* ReceiveLock() { return &m_receiveLock; }

private:
    // The caller holds m_pinsMutex, except in the constructor, where no other thread can know the
    // filter yet.
    void AddOutput() {
        HRESULT hr = S_OK;
        // The number is raised before use, so names start at Output1, and it is independent of the
        // list size.
        const std::wstring name = L"Output" + std::to_wstring(++m_outputNumber);
        auto* pin = new (std::nothrow) TeeOutputPin(this, &m_lock, &hr, name, m_outputs.empty());
        if (!pin) return;
        m_outputs.push_back(pin);
        // Lets pin enumerators already handed out notice that the list has changed.
        IncrementPinVersion();
    }

    CCritSec m_lock;
    CCritSec m_receiveLock;
    std::mutex m_pinsMutex;
    TeeInputPin* m_input = nullptr;
    std::vector<TeeOutputPin*> m_outputs;
    int m_outputNumber = 0;
};

// ------------------------------------------------------------------ input

TeeInputPin::TeeInputPin(TeeFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(NAME("Tee input"), filter, lock, phr, L"Input"), m_tee(filter) {}

// With no output connected any type passes. Otherwise every connected peer must answer exactly
// S_OK, since the outputs forward the input's type unchanged; S_FALSE from QueryAccept is a
// refusal.
HRESULT TeeInputPin::CheckMediaType(const CMediaType* pmt) {
    for (TeeOutputPin* out : m_tee->Outputs()) {
        IPin* peer = out->GetConnected();
        if (peer && peer->QueryAccept(pmt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

STDMETHODIMP TeeInputPin::Receive(IMediaSample* pSample) {
    CAutoLock lock(m_tee->ReceiveLock());
    // The base class checks first whether the pin is streaming. S_FALSE, as during a flush, goes
    // back upstream and nothing is delivered.
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    int connected = 0, delivered = 0;
    // Keeps the first error, and an error replaces an earlier S_FALSE. Results S_FALSE then E_FAIL
    // return E_FAIL, but S_FALSE, E_FAIL and S_OK return S_OK because one output still took the
    // sample.
    HRESULT failure = S_OK;
    for (TeeOutputPin* out : m_tee->Outputs()) {
        if (!out->IsConnected()) continue;
        ++connected;
        HRESULT hrOut = out->DeliverSample(pSample);
        if (hrOut == S_OK)
            ++delivered;
        else if (SUCCEEDED(failure))
            failure = hrOut;
    }
    // Upstream keeps sending while any output takes data.
    return connected == 0 || delivered > 0 ? S_OK : failure;
}

STDMETHODIMP TeeInputPin::EndOfStream() {
    // Taking the receive lock places end of stream after any sample still being handed to the
    // outputs.
    CAutoLock lock(m_tee->ReceiveLock());
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    for (TeeOutputPin* out : m_tee->Outputs())
        if (out->IsConnected()) out->DeliverEndOfStream();
    return S_OK;
}

STDMETHODIMP TeeInputPin::BeginFlush() {
    // The filter lock, not the receive lock: Receive may be blocked downstream while holding the
    // latter, and this flush is what releases it.
    CAutoLock lock(m_pLock);
    // The input is marked as flushing before the outputs are told, so that no new sample slips
    // into a branch already flushed.
    HRESULT hr = CBaseInputPin::BeginFlush();
    for (TeeOutputPin* out : m_tee->Outputs())
        if (out->IsConnected()) out->DeliverBeginFlush();
    return hr;
}

STDMETHODIMP TeeInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    // The reverse order of BeginFlush: the outputs leave the flush first, and only then does the
    // input accept samples again.
    for (TeeOutputPin* out : m_tee->Outputs())
        if (out->IsConnected()) out->DeliverEndFlush();
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP TeeInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    // Under the receive lock, as samples are: an output going inactive frees
    // its queue under it.
    CAutoLock lock(m_tee->ReceiveLock());
    CBasePin::NewSegment(tStart, tStop, dRate);
    for (TeeOutputPin* out : m_tee->Outputs())
        if (out->IsConnected()) out->DeliverNewSegment(tStart, tStop, dRate);
    return S_OK;
}

// ------------------------------------------------------------------ outputs

TeeOutputPin::TeeOutputPin(TeeFilter* filter, CCritSec* lock, HRESULT* phr, const std::wstring& name, bool first)
    : CBaseOutputPin(NAME("Tee output"), filter, lock, phr, name.c_str()), m_tee(filter), m_first(first) {}

STDMETHODIMP TeeOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
        // Seeking goes upstream through the first output only, so that a
        // seek asked of every branch reaches the source once.
        if (!m_first) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        {
            // Guards creation only. Once set, m_position stays unchanged until the destructor, so
            // the call after this block needs no lock.
            CAutoLock lock(&m_positionLock);
            if (!m_position) {
                // Bound to the tee's input pin, so that requests travel on to whatever feeds it. A
                // failure leaves m_position null and the next query tries again.
                HRESULT hr = CreatePosPassThru(GetOwner(), FALSE, static_cast<IPin*>(m_tee->Input()), &m_position);
                if (FAILED(hr)) {
                    *ppv = nullptr;
                    return hr;
                }
            }
        }
        return m_position->QueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT TeeOutputPin::CheckConnect(IPin* pPin) {
    // An output has no type of its own to offer until the input is connected.
    if (!m_tee->Input() || !m_tee->Input()->IsConnected()) return VFW_E_NOT_CONNECTED;
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT TeeOutputPin::CheckMediaType(const CMediaType* pmt) {
    TeeInputPin* input = m_tee->Input();
    if (!input || !input->IsConnected()) return VFW_E_NOT_CONNECTED;
    // Exact equality, because data is passed on or copied without conversion.
    return *pmt == input->Type() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TeeOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    TeeInputPin* input = m_tee->Input();
    // Exactly one type is listed, at position 0; the list is empty while the input is unconnected.
    if (iPosition > 0 || !input || !input->IsConnected()) return VFW_S_NO_MORE_ITEMS;
    *pMediaType = input->Type();
    return S_OK;
}

HRESULT TeeOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    CheckPointer(pPin, E_POINTER);
    *ppAlloc = nullptr;
    IMemAllocator* shared = m_tee->Input() ? m_tee->Input()->PeekAllocator() : nullptr;
    // TRUE announces the buffers as read only, since the same sample may go to several branches. A
    // downstream pin that refuses gets copies through the base class negotiation.
    if (shared && SUCCEEDED(pPin->NotifyAllocator(shared, TRUE))) {
        // This reference belongs to the caller, in addition to the one the input pin holds.
        shared->AddRef();
        *ppAlloc = shared;
        m_shared = true;
        return S_OK;
    }
    // Reset because an earlier connection of this pin may have been shared.
    m_shared = false;
    return CBaseOutputPin::DecideAllocator(pPin, ppAlloc);
}

HRESULT TeeOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    ALLOCATOR_PROPERTIES request = *pProps;
    IMemAllocator* inputAllocator = m_tee->Input() ? m_tee->Input()->PeekAllocator() : nullptr;
    ALLOCATOR_PROPERTIES inputProps{};
    if (inputAllocator && SUCCEEDED(inputAllocator->GetProperties(&inputProps))) {
        // Takes the larger of both wishes, so that a copy can hold any sample the input's
        // allocator yields. A request of 1 buffer of 0 bytes against an input of 4 buffers of
        // 65536 becomes 4 of 65536.
        if (inputProps.cbBuffer > request.cbBuffer) request.cbBuffer = inputProps.cbBuffer;
        if (inputProps.cBuffers > request.cBuffers) request.cBuffers = inputProps.cBuffers;
    }
    if (request.cBuffers < 1) request.cBuffers = 1;
    if (request.cbBuffer < 1) request.cbBuffer = 1;
    if (request.cbAlign < 1) request.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed with less than was asked. Smaller buffers are refused here, as
    // DeliverSample could not fit a full sample.
    return actual.cbBuffer < request.cbBuffer ? E_FAIL : S_OK;
}

HRESULT TeeOutputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
    if (SUCCEEDED(hr)) m_tee->AddOutputIfAllConnected();
    return hr;
}

HRESULT TeeOutputPin::Active() {
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr) || !IsConnected()) return hr;
    CAutoLock lock(m_pLock);
    if (!m_queue) {
        HRESULT hrQueue = S_OK;
        // TRUE lets the queue find out from the downstream pin whether it needs a thread; FALSE
        // means a thread is not forced.
        m_queue = new (std::nothrow) COutputQueue(GetConnected(), &hrQueue, TRUE, FALSE);
        if (!m_queue) return E_OUTOFMEMORY;
        // A queue whose constructor failed must not stay in m_queue, since Send uses any non-null
        // one.
        if (FAILED(hrQueue)) {
            delete m_queue;
            m_queue = nullptr;
            return hrQueue;
        }
    }
    return hr;
}

HRESULT TeeOutputPin::Inactive() {
    // Decommitting first wakes a copy waiting for a buffer; the receive lock
    // then waits for a delivery in progress.
    HRESULT hr = CBaseOutputPin::Inactive();
    COutputQueue* queue;
    {
        CAutoLock receive(m_tee->ReceiveLock());
        CAutoLock lock(m_pLock);
        queue = m_queue;
        m_queue = nullptr;
    }
    // Deleted after the block above has released its locks, so shutting the queue down does not
    // extend the time they are held. Nobody can reach it any more, as m_queue is already null.
    delete queue;
    return hr;
}

HRESULT TeeOutputPin::Send(IMediaSample* sample) {
    // The queue takes over the reference, whereas Deliver does not and needs the Release below.
    if (m_queue) return m_queue->Receive(sample);
    HRESULT hr = Deliver(sample);
    sample->Release();
    return hr;
}

HRESULT TeeOutputPin::DeliverEndOfStream() {
    if (m_queue) {
        // Sent through the queue so that it arrives behind the samples still waiting there. The
        // queue reports no result, hence S_OK.
        m_queue->EOS();
        return S_OK;
    }
    return CBaseOutputPin::DeliverEndOfStream();
}

HRESULT TeeOutputPin::DeliverBeginFlush() {
    if (m_queue) {
        m_queue->BeginFlush();
        return S_OK;
    }
    return CBaseOutputPin::DeliverBeginFlush();
}

HRESULT TeeOutputPin::DeliverEndFlush() {
    if (m_queue) {
        m_queue->EndFlush();
        return S_OK;
    }
    return CBaseOutputPin::DeliverEndFlush();
}

HRESULT TeeOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    if (m_queue) {
        m_queue->NewSegment(tStart, tStop, dRate);
        return S_OK;
    }
    return CBaseOutputPin::DeliverNewSegment(tStart, tStop, dRate);
}

HRESULT TeeOutputPin::DeliverSample(IMediaSample* sample) {
    if (m_shared) {
        // Send consumes one reference, and the caller's own must survive for the other outputs.
        sample->AddRef();
        return Send(sample);
    }
    IMediaSample* copy = nullptr;
    // May wait for a free buffer with the receive lock held. Decommitting in Inactive makes it
    // fail, which lets that method go on to take the lock.
    HRESULT hr = GetDeliveryBuffer(&copy, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    const LONG length = sample->GetActualDataLength();
    if (FAILED(sample->GetPointer(&from)) || FAILED(copy->GetPointer(&to)) || length > copy->GetSize()) {
        copy->Release();
        return E_FAIL;
    }
    if (length > 0) std::memcpy(to, from, static_cast<size_t>(length));
    copy->SetActualDataLength(length);
    REFERENCE_TIME start = 0, stop = 0;
    // S_OK carries both times, VFW_S_NO_STOP_TIME only the start; with any other result the copy's
    // times are left alone.
    HRESULT hrTime = sample->GetTime(&start, &stop);
    if (hrTime == S_OK)
        copy->SetTime(&start, &stop);
    else if (hrTime == VFW_S_NO_STOP_TIME)
        copy->SetTime(&start, nullptr);
    LONGLONG mediaStart = 0, mediaEnd = 0;
    if (sample->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) copy->SetMediaTime(&mediaStart, &mediaEnd);
    // These queries answer no with S_FALSE, which SUCCEEDED would take for yes, so they are
    // compared with S_OK.
    copy->SetSyncPoint(sample->IsSyncPoint() == S_OK);
    copy->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
    copy->SetPreroll(sample->IsPreroll() == S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    // S_OK means the type changes with this sample. The type returned is the caller's to free, so
    // it is deleted once set on the copy.
    if (sample->GetMediaType(&type) == S_OK && type) {
        copy->SetMediaType(type);
        DeleteMediaType(type);
    }
    return Send(copy);
}

} // namespace

// Returns null when memory runs out, and reports it through phr if the caller gave one.
CUnknown* CALLBACK CreateInfTee(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* tee = new (std::nothrow) TeeFilter(pUnk);
    if (!tee && phr) *phr = E_OUTOFMEMORY;
    return tee;
}

} // namespace vek::dshow
