/*
 * Implements the DirectShow base classes for filters, pins, their enumerators and the default
 * memory allocator. A filter drives its connected pins through Active, Run and Inactive as its
 * state changes, and pin references are forwarded to the filter, so both live and die together.
 * Connecting runs from Connect through AgreeMediaType and TryMediaTypes to AttemptConnection,
 * which calls the peer's ReceiveConnection and then CompleteConnect, where an output pin settles
 * the allocator. Samples then flow from Deliver to the peer's Receive. Enumerators compare version
 * counters to notice that the pin or type list has changed beneath them.
 */
#include "platform/dshow/BaseFilter.h"

#include "platform/com/ComRuntime.h"
#include "platform/dshow/Setup.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <optional>

namespace vek::dshow {

// Returns a copy made with CoTaskMemAlloc, so the caller frees it with CoTaskMemFree. A null
// source is not an error: the result is S_OK with a null string.
HRESULT AMGetWideString(LPCWSTR psz, LPWSTR* ppszReturn) {
    CheckPointer(ppszReturn, E_POINTER);
    *ppszReturn = nullptr;
    if (!psz) return S_OK;
    // The count includes the terminator: "abc" needs (3 + 1) * 2 = 8 bytes with the two-byte
    // Windows WCHAR.
    const size_t bytes = (std::wcslen(psz) + 1) * sizeof(WCHAR);
    *ppszReturn = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*ppszReturn) return E_OUTOFMEMORY;
    std::memcpy(*ppszReturn, psz, bytes);
    return S_OK;
}

} // namespace vek::dshow

HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator) {
    CheckPointer(ppAllocator, E_POINTER);
    *ppAllocator = nullptr;
    HRESULT hr = S_OK;
    auto* allocator = new (std::nothrow) CMemAllocator(NAME("CMemAllocator"), nullptr, &hr);
    if (!allocator) return E_OUTOFMEMORY;
    // The constructor reports failure through hr, not through a null pointer, so a half-built
    // object has to be deleted here.
    if (FAILED(hr)) {
        delete allocator;
        return hr;
    }
    // The temporary reference keeps the allocator alive across the query. Releasing it leaves just
    // the reference handed to the caller, or destroys the object if the query failed.
    allocator->NonDelegatingAddRef();
    hr = allocator->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(ppAllocator));
    allocator->NonDelegatingRelease();
    return hr;
}

namespace {

// The copy is made with new[], so its owner frees it with delete[]. Null comes back both for a
// null name and for a failed allocation; a caller that must tell them apart tests the name first,
// as JoinFilterGraph does.
WCHAR* CopyName(LPCWSTR name) {
    if (!name) return nullptr;
    const size_t length = std::wcslen(name) + 1;
    auto* copy = new (std::nothrow) WCHAR[length];
    if (copy) std::memcpy(copy, name, length * sizeof(WCHAR));
    return copy;
}

// Truncates instead of failing, and terminates the result. The capacity counts the terminator and
// must be at least 1: with capacity 4, "abcdef" becomes "abc" plus the zero. A null source gives
// an empty string.
void CopyLimited(WCHAR* target, size_t capacity, LPCWSTR source) {
    size_t i = 0;
    if (source)
        for (; i + 1 < capacity && source[i]; ++i) target[i] = source[i];
    target[i] = 0;
}

} // namespace

// ------------------------------------------------------------------ CBaseFilter

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_clsid(clsid), m_pLock(pLock) {}

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* /*phr*/)
    : CUnknown(pName, pUnk), m_clsid(clsid), m_pLock(pLock) {}

// The name and the clock are the two things released here. The graph and the event sink are held
// without a reference, so they are left alone.
CBaseFilter::~CBaseFilter() {
    delete[] m_pName;
    if (IReferenceClock* clock = m_pClock) clock->Release();
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
    if (riid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
    CheckPointer(pClsID, E_POINTER);
    *pClsID = m_clsid;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetState(DWORD /*dwMSecs*/, FILTER_STATE* State) {
    CheckPointer(State, E_POINTER);
    *State = m_State;
    return S_OK;
}

// The new clock is referenced before the old one is released, so setting the same clock twice
// can't drop its last reference in between.
STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock lock(m_pLock);
    if (pClock) pClock->AddRef();
    IReferenceClock* old = m_pClock;
    m_pClock = pClock;
    if (old) old->Release();
    return S_OK;
}

// The lock keeps SetSyncSource from releasing the clock between the read and the AddRef. The
// caller releases the returned clock; having no clock is reported as S_OK with null.
STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
    CheckPointer(pClock, E_POINTER);
    CAutoLock lock(m_pLock);
    *pClock = m_pClock;
    if (*pClock) (*pClock)->AddRef();
    return S_OK;
}

// Deactivates the connected pins and moves to stopped even if one of them fails; the first failure
// is what the caller gets. The state changes last, so a pin's Inactive still sees the old state.
// Stopping a stopped filter touches no pin.
STDMETHODIMP CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT hr = S_OK;
    if (m_State != State_Stopped) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (!pin) break;
            // Every pin is deactivated whatever the others answer.
            if (pin->IsConnected()) {
                HRESULT hrPin = pin->Inactive();
                if (FAILED(hrPin) && SUCCEEDED(hr)) hr = hrPin;
            }
        }
    }
    m_State = State_Stopped;
    return hr;
}

// Activates connected pins only when coming from stopped; from running, just the state changes.
// The state is set last, so pins are activated while the filter still reports stopped, and a pin's
// failure leaves it so.
STDMETHODIMP CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (!pin) break;
            if (pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

// A stopped filter passes through Pause first, so pins are active before their Run is called. On a
// filter already running, only the stored start time changes and the pins are not called again.
STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(m_pLock);
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        // Pause takes m_pLock a second time on this thread, so the lock has to be recursive.
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    if (m_State != State_Running) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (!pin) break;
            if (pin->IsConnected()) {
                HRESULT hr = pin->Run(tStart);
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

// Stream time is the clock's time less the start time given to Run. In units of 100 ns, a clock at
// 50,000,000 and a start of 30,000,000 give 20,000,000, which is two seconds into the stream.
HRESULT CBaseFilter::StreamTime(CRefTime& rtStream) {
    IReferenceClock* clock = m_pClock;
    if (!clock) return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    HRESULT hr = clock->GetTime(&now);
    if (FAILED(hr)) return hr;
    rtStream = now - static_cast<REFERENCE_TIME>(m_tStart);
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = new (std::nothrow) CEnumPins(this, nullptr);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// Looks a pin up by its name, the same string CBasePin::QueryId returns as the id. Pins without a
// name are passed over, the first match wins, and the caller releases the pin it gets.
STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    CheckPointer(ppPin, E_POINTER);
    CheckPointer(Id, E_POINTER);
    CAutoLock lock(m_pLock);
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* pin = GetPin(i);
        if (!pin) break;
        if (pin->Name() && std::wcscmp(pin->Name(), Id) == 0) {
            *ppPin = pin;
            pin->AddRef();
            return S_OK;
        }
    }
    *ppPin = nullptr;
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    CheckPointer(pInfo, E_POINTER);
    CAutoLock lock(m_pLock);
    CopyLimited(pInfo->achName, MAX_FILTER_NAME, m_pName);
    pInfo->pGraph = m_pGraph;
    // The caller owns this reference and has to release pGraph when it is not null.
    if (pInfo->pGraph) pInfo->pGraph->AddRef();
    return S_OK;
}

// Called with a graph on joining and with null on leaving. The graph pointer is stored without a
// reference, because the graph holds its filters and a reference back would form a cycle that
// keeps both alive.
STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    CAutoLock lock(m_pLock);
    m_pGraph = pGraph;
    IMediaEventSink* sink = nullptr;
    if (pGraph && SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))))
        sink->Release(); // the graph outlives its filters' membership: no reference kept
    m_pSink = pGraph ? sink : nullptr;
    delete[] m_pName;
    m_pName = nullptr;
    if (pName) {
        m_pName = CopyName(pName);
        if (!m_pName) return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo) {
    if (pVendorInfo) *pVendorInfo = nullptr;
    return E_NOTIMPL;
}

// Sends an event to the graph's sink, or answers E_NOTIMPL while the filter is in no graph or the
// graph has no sink.
HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    IMediaEventSink* sink = m_pSink;
    if (!sink) return E_NOTIMPL;
    // The graph expects the completing filter in the second parameter of EC_COMPLETE, so whatever
    // the caller passed is replaced. That is why DoCompleteHandling can pass 0.
    if (EventCode == EC_COMPLETE) EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return sink->Notify(EventCode, EventParam1, EventParam2);
}

// Prefers ReconnectEx, which takes the proposed media type. The plain Reconnect used as a fallback
// has no such parameter, so there pmt is dropped.
HRESULT CBaseFilter::ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt) {
    IFilterGraph* graph = m_pGraph;
    if (!graph) return E_NOINTERFACE;
    IFilterGraph2* graph2 = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&graph2)))) {
        HRESULT hr = graph2->ReconnectEx(pPin, pmt);
        graph2->Release();
        return hr;
    }
    return graph->Reconnect(pPin);
}

LONG CBaseFilter::GetPinVersion() {
    return m_PinVersion;
}

// Must be called whenever the set of pins changes: pin enumerators made earlier then answer
// VFW_E_ENUM_OUT_OF_SYNC until they are reset.
void CBaseFilter::IncrementPinVersion() {
    ++m_PinVersion;
}

// S_FALSE means the filter supplies no setup data, so there is nothing to register; it is a
// success code, not an error.
STDMETHODIMP CBaseFilter::Register() {
    AMOVIESETUP_FILTER* setup = GetSetupData();
    if (!setup) return S_FALSE;
    return vek::dshow::RegisterSetupFilter(setup, TRUE);
}

STDMETHODIMP CBaseFilter::Unregister() {
    AMOVIESETUP_FILTER* setup = GetSetupData();
    if (!setup) return S_FALSE;
    return vek::dshow::RegisterSetupFilter(setup, FALSE);
}

// ------------------------------------------------------------------ CEnumPins

CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins) : m_pFilter(pFilter) {
    // The reference keeps the filter, and with it the pins, alive for as long as the enumerator
    // exists.
    m_pFilter->AddRef();
    if (pEnumPins) {
        // A clone continues from the same place, and takes the version its source had seen instead
        // of the current one, so a change of pins makes both stale alike.
        m_Position = pEnumPins->m_Position;
        m_Version = pEnumPins->m_Version;
    } else {
        m_Version = m_pFilter->GetPinVersion();
    }
}

CEnumPins::~CEnumPins() {
    m_pFilter->Release();
}

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IEnumPins || riid == IID_IUnknown) {
        *ppv = static_cast<IEnumPins*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() {
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CEnumPins::Release() {
    // The count is kept in a local because m_cRef can't be read once the object has deleted
    // itself.
    LONG ref = --m_cRef;
    if (ref == 0) delete this;
    return static_cast<ULONG>(ref);
}

bool CEnumPins::OutOfSync() const {
    return m_Version != m_pFilter->GetPinVersion();
}

// Hands out up to cPins pins, each with a reference the caller must release. With 3 pins and the
// position at 2, asking for 2 returns one pin, a count of 1 and S_FALSE.
STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    CheckPointer(ppPins, E_POINTER);
    // When asking for several pins the count is the only way to learn how many slots were filled,
    // so it is mandatory then. For one pin, S_OK or S_FALSE says enough.
    if (cPins > 1 && !pcFetched) return E_INVALIDARG;
    if (pcFetched) *pcFetched = 0;
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    while (fetched < cPins) {
        const int count = m_pFilter->GetPinCount();
        if (m_Position >= count) break;
        CBasePin* pin = m_pFilter->GetPin(m_Position++);
        if (!pin) break;
        ppPins[fetched] = pin;
        pin->AddRef();
        ++fetched;
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cPins ? S_OK : S_FALSE;
}

// A skip past the end stops at the end and returns S_FALSE. With 3 pins and the position at 1,
// skipping 2 moves to 3 with S_OK; skipping 3 also ends at 3, but with S_FALSE.
STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    const int count = m_pFilter->GetPinCount();
    if (static_cast<ULONG>(count - m_Position) < cPins) {
        m_Position = count;
        return S_FALSE;
    }
    m_Position += static_cast<int>(cPins);
    return S_OK;
}

// Adopting the filter's current version is what brings an out-of-sync enumerator back into use,
// and it starts over because old positions mean nothing in a changed list.
STDMETHODIMP CEnumPins::Reset() {
    m_Version = m_pFilter->GetPinVersion();
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    if (OutOfSync()) {
        *ppEnum = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *ppEnum = new (std::nothrow) CEnumPins(m_pFilter, this);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// ------------------------------------------------------------------ CEnumMediaTypes

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes) : m_pPin(pPin) {
    // Through CBasePin's forwarding, this reference also holds the pin's filter.
    m_pPin->AddRef();
    if (pEnumMediaTypes) {
        m_Position = pEnumMediaTypes->m_Position;
        m_Version = pEnumMediaTypes->m_Version;
    } else {
        m_Version = m_pPin->GetMediaTypeVersion();
    }
}

CEnumMediaTypes::~CEnumMediaTypes() {
    m_pPin->Release();
}

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown) {
        *ppv = static_cast<IEnumMediaTypes*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() {
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
    LONG ref = --m_cRef;
    if (ref == 0) delete this;
    return static_cast<ULONG>(ref);
}

// Works like CEnumPins::Next, but returns freshly allocated media types, which the caller frees
// with DeleteMediaType. There is no type count to consult, so the list ends where GetMediaType
// stops answering S_OK.
STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) {
    CheckPointer(ppMediaTypes, E_POINTER);
    if (cMediaTypes > 1 && !pcFetched) return E_INVALIDARG;
    if (pcFetched) *pcFetched = 0;
    if (m_Version != m_pPin->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    while (fetched < cMediaTypes) {
        CMediaType type;
        // Compared with S_OK and not tested with FAILED, since the usual end-of-list answer,
        // VFW_S_NO_MORE_ITEMS, is a success code.
        if (m_pPin->GetMediaType(m_Position, &type) != S_OK) break;
        ++m_Position;
        AM_MEDIA_TYPE* copy = CreateMediaType(&type);
        if (!copy) {
            // The caller sees a failure and a count of 0, so it would not free the types already
            // stored; they are deleted here.
            for (ULONG i = 0; i < fetched; ++i) DeleteMediaType(ppMediaTypes[i]);
            return E_OUTOFMEMORY;
        }
        ppMediaTypes[fetched++] = copy;
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

// The number of types is unknown, so each skipped one is really fetched to prove it exists. On
// reaching the end the position stays there and the answer is S_FALSE.
STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
    if (m_Version != m_pPin->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    while (cMediaTypes > 0) {
        CMediaType type;
        if (m_pPin->GetMediaType(m_Position, &type) != S_OK) return S_FALSE;
        ++m_Position;
        --cMediaTypes;
    }
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
    m_Position = 0;
    m_Version = m_pPin->GetMediaTypeVersion();
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    if (m_Version != m_pPin->GetMediaTypeVersion()) {
        *ppEnum = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *ppEnum = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// ------------------------------------------------------------------ CBasePin

CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* /*phr*/, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr), m_dir(dir), m_pLock(pLock), m_pFilter(pFilter) {
    m_pName = CopyName(pName);
}

CBasePin::~CBasePin() {
    delete[] m_pName;
    if (m_Connected) m_Connected->Release();
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A pin has no lifetime of its own: references go to the filter, so holding a pin keeps its filter
// alive. m_cRef merely counts along, and the value returned is the filter's count.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() {
    ++m_cRef;
    return m_pFilter->AddRef();
}

// Does not delete the pin when m_cRef reaches zero, but the forwarded release may destroy the
// filter. No member may be touched after that call.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() {
    --m_cRef;
    return m_pFilter->Release();
}

// Starts a connection from this side. A fully specified pmt is tried alone, a partial one filters
// the enumerated types, and a null one allows any type both pins accept.
STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pReceivePin, E_POINTER);
    // The filter lock guards the state checks only. The negotiation calls into
    // the peer, whose filter takes its own lock and may ask this filter (or
    // one upstream of it) back: holding this lock across it orders the two
    // filters' locks against their streaming threads' order. The graph makes
    // one connection at a time, and a stopped filter has no streaming thread;
    // a pin that reconnects while active keeps the lock throughout.
    std::optional<CAutoLock> lock(std::in_place, m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    if (IsStopped()) lock.reset();
    // A pin of the same direction is refused before its types are asked for.
    PIN_DIRECTION peerDir;
    if (SUCCEEDED(pReceivePin->QueryDirection(&peerDir)) && peerDir == m_dir) return VFW_E_INVALID_DIRECTION;
    HRESULT hr;
    if (pmt) {
        CMediaType type(*pmt);
        hr = AgreeMediaType(pReceivePin, &type);
    } else {
        hr = AgreeMediaType(pReceivePin, nullptr);
    }
    if (FAILED(hr)) {
        // After a failed attempt AttemptConnection has already called BreakConnect, so overrides
        // must cope with a second call that finds nothing left to undo.
        BreakConnect();
        return hr;
    }
    return S_OK;
}

// Picks the candidate types and returns at the first success. If both lists fail, the result is
// the latest failure that says more than a plain refusal of a type, or VFW_E_NO_ACCEPTABLE_TYPES
// if there was none.
HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
    if (pmt && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int i = 0; i < 2; ++i) {
        IEnumMediaTypes* types = nullptr;
        // The flag converts to 0 or 1 and names the pass that uses the peer's types. When false,
        // pass 0 asks the peer and pass 1 this pin; when true, pass 0 gives 0 == 1, so this pin's
        // own types go first.
        HRESULT hr = (i == static_cast<int>(m_bTryMyTypesFirst)) ? pReceivePin->EnumMediaTypes(&types)
                                                                  : EnumMediaTypes(&types);
        if (SUCCEEDED(hr) && types) {
            hr = TryMediaTypes(pReceivePin, pmt, types);
            types->Release();
            if (SUCCEEDED(hr)) return S_OK;
            if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED) failure = hr;
        }
    }
    return failure;
}

// Tries the enumerator's types in order until one connects. It keeps the first telling failure,
// such as VFW_E_NO_TRANSPORT, so that later routine refusals don't hide the real reason.
HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
    HRESULT hr = pEnum->Reset();
    if (FAILED(hr)) return hr;
    HRESULT failure = S_OK;
    for (;;) {
        AM_MEDIA_TYPE* next = nullptr;
        ULONG fetched = 0;
        hr = pEnum->Next(1, &next, &fetched);
        if (hr != S_OK || fetched != 1 || !next) {
            if (next) DeleteMediaType(next);
            return failure == S_OK ? VFW_E_NO_ACCEPTABLE_TYPES : failure;
        }
        // The type is copied and the enumerator's allocation freed at once, so none of the exits
        // below has to free it.
        CMediaType type(*next);
        DeleteMediaType(next);
        if (!pmt || type.MatchesPartial(pmt)) {
            hr = AttemptConnection(pReceivePin, &type);
            if (FAILED(hr) && SUCCEEDED(failure) && hr != E_FAIL && hr != E_INVALIDARG &&
                hr != VFW_E_TYPE_NOT_ACCEPTED)
                failure = hr;
        } else {
            // A type that doesn't match the partial request is not attempted; this code just keeps
            // the loop going and is not recorded as the failure.
            hr = VFW_E_NO_ACCEPTABLE_TYPES;
        }
        if (hr == S_OK) return S_OK;
    }
}

// Tries one type in a fixed order: CheckConnect, CheckMediaType, SetMediaType, the peer's
// ReceiveConnection, then CompleteConnect. CBaseOutputPin depends on it, as its CheckConnect
// obtains the input interface that CompleteConnect uses to settle the allocator.
HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    if (hr == S_OK) {
        // Look connected, so that the peer may complete the connection from
        // inside ReceiveConnection.
        m_Connected = pReceivePin;
        m_Connected->AddRef();
        hr = SetMediaType(pmt);
        if (SUCCEEDED(hr)) {
            hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(pReceivePin);
                if (SUCCEEDED(hr)) return hr;
                // The peer has already accepted and regards itself as connected, so it must be
                // told to let go when this side can't finish.
                pReceivePin->Disconnect();
            }
        }
    } else if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) {
        // CheckMediaType may refuse with a success code such as S_FALSE. It is turned into a real
        // failure here, or callers would take the refusal for a connection.
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    BreakConnect();
    // Still null if the type was refused, since m_Connected is set after that check.
    if (m_Connected) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
    return hr;
}

// The receiving half of AttemptConnection, called by the connecting pin. It makes its own checks
// of direction and type, and either ends connected or undoes what it did.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pConnector, E_POINTER);
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType type(*pmt);
    hr = CheckMediaType(&type);
    if (hr != S_OK) {
        BreakConnect();
        if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) hr = VFW_E_TYPE_NOT_ACCEPTED;
        return hr;
    }
    // Set before SetMediaType and CompleteConnect so that overrides of these can already reach the
    // peer.
    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(&type);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr)) return S_OK;
    }
    // Here the peer is released before BreakConnect, while AttemptConnection and
    // DisconnectInternal do it after. An override of BreakConnect therefore can't count on
    // m_Connected being set.
    m_Connected->Release();
    m_Connected = nullptr;
    BreakConnect();
    return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

// Neither locks nor checks the state; Disconnect does both first. S_FALSE means there was no
// connection. If BreakConnect fails, the pin stays connected and keeps its reference to the peer.
STDMETHODIMP CBasePin::DisconnectInternal() {
    if (!m_Connected) return S_FALSE;
    HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    m_Connected->Release();
    m_Connected = nullptr;
    return S_OK;
}

// The caller releases the returned peer. When unconnected, the output is set to null along with
// the error.
STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
    CheckPointer(pPin, E_POINTER);
    IPin* connected = m_Connected;
    *pPin = connected;
    if (!connected) return VFW_E_NOT_CONNECTED;
    connected->AddRef();
    return S_OK;
}

// The copy may carry its own format block, which the caller frees. When unconnected, the caller
// still gets a well-formed empty type, with fixed samples of size 1, beside the error.
STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);
    if (IsConnected()) return CopyMediaType(pmt, &m_mt);
    std::memset(pmt, 0, sizeof(*pmt));
    pmt->lSampleSize = 1;
    pmt->bFixedSizeSamples = TRUE;
    return VFW_E_NOT_CONNECTED;
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
    CheckPointer(pInfo, E_POINTER);
    pInfo->pFilter = m_pFilter;
    // This reference belongs to the caller, who has to release pFilter after use.
    if (m_pFilter) m_pFilter->AddRef();
    CopyLimited(pInfo->achName, MAX_PIN_NAME, m_pName);
    pInfo->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    CheckPointer(pPinDir, E_POINTER);
    *pPinDir = m_dir;
    return S_OK;
}

// The id is simply the pin's name, which is what CBaseFilter::FindPin compares against. The caller
// frees it with CoTaskMemFree.
STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) {
    return vek::dshow::AMGetWideString(Name(), Id);
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);
    CMediaType type(*pmt);
    HRESULT hr = CheckMediaType(&type);
    // Failure codes are folded into S_FALSE, so the question is answered with a plain no instead
    // of an error.
    return FAILED(hr) ? S_FALSE : hr;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin** /*apPin*/, ULONG* /*nPin*/) {
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream() {
    return S_OK;
}

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter* /*pSender*/, Quality /*q*/) {
    return E_NOTIMPL;
}

// The sink is stored without a reference, so whoever sets it must keep it alive or set null before
// it goes away.
STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc) {
    CAutoLock lock(m_pLock);
    m_pQSink = piqc;
    return S_OK;
}

LONG CBasePin::GetMediaTypeVersion() {
    return m_TypeVersion;
}

// To be called when the list of offered types changes, so that existing type enumerators report
// out of sync.
void CBasePin::IncrementTypeVersion() {
    ++m_TypeVersion;
}

HRESULT CBasePin::Active() {
    return S_OK;
}

// Stopping clears the run-time error, so a pin that rejected a type in mid-stream can take samples
// after the next start.
HRESULT CBasePin::Inactive() {
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME /*tStart*/) {
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
    return m_mt.Set(*pmt);
}

// Allows only opposite directions to connect. Overrides that add checks should call this first, as
// CBaseOutputPin does.
HRESULT CBasePin::CheckConnect(IPin* pPin) {
    PIN_DIRECTION dir;
    HRESULT hr = pPin->QueryDirection(&dir);
    if (FAILED(hr)) return hr;
    return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() {
    return S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin* /*pReceivePin*/) {
    return S_OK;
}

// Any answer but S_OK ends an enumeration, so a pin that doesn't override this offers an empty
// list and relies on the peer's types.
HRESULT CBasePin::GetMediaType(int /*iPosition*/, CMediaType* /*pMediaType*/) {
    return E_UNEXPECTED;
}

// ------------------------------------------------------------------ CBaseOutputPin

CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                               LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
    if (m_pAllocator) m_pAllocator->Release();
    if (m_pInputPin) m_pInputPin->Release();
}

// m_pInputPin was obtained by CheckConnect earlier in the same attempt. The pin keeps the
// reference to the chosen allocator until BreakConnect.
HRESULT CBaseOutputPin::CompleteConnect(IPin* /*pReceivePin*/) {
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

// Offers the peer's allocator first and falls back to one made by InitAllocator. An allocator
// counts as agreed once DecideBufferSize has sized it and the peer has accepted it through
// NotifyAllocator. On success *ppAlloc carries one reference; a rejected allocator is released and
// the pointer cleared.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    CheckPointer(pPin, E_POINTER);
    *ppAlloc = nullptr;
    ALLOCATOR_PROPERTIES prop{};
    // Whatever it answers, the requirements are all zero or filled in.
    pPin->GetAllocatorRequirements(&prop);
    // CBaseInputPin answers E_NOTIMPL and leaves the structure zeroed, so an alignment of 0
    // becomes 1, meaning no constraint.
    if (prop.cbAlign == 0) prop.cbAlign = 1;

    HRESULT hr = pPin->GetAllocator(ppAlloc);
    if (SUCCEEDED(hr) && *ppAlloc) {
        hr = DecideBufferSize(*ppAlloc, &prop);
        if (SUCCEEDED(hr)) {
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
            if (SUCCEEDED(hr)) return S_OK;
        }
    }
    // The peer's allocator must be let go before InitAllocator writes its own into the same
    // pointer.
    if (*ppAlloc) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    hr = InitAllocator(ppAlloc);
    if (SUCCEEDED(hr) && *ppAlloc) {
        hr = DecideBufferSize(*ppAlloc, &prop);
        if (SUCCEEDED(hr)) {
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
            if (SUCCEEDED(hr)) return S_OK;
        }
    }
    if (*ppAlloc) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    return hr;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    if (!m_pAllocator) return E_NOINTERFACE;
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
    if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
    return CreateMemoryAllocator(ppAlloc);
}

// Besides the direction, the peer must offer IMemInputPin, the interface Deliver sends samples
// through. The reference obtained here is held until BreakConnect.
HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    // An interface left from an earlier check is released first, because the query below
    // overwrites the pointer.
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    if (FAILED(hr)) {
        m_pInputPin = nullptr;
        return VFW_E_NO_TRANSPORT;
    }
    return S_OK;
}

// If Decommit fails, both pointers are kept and the error returned, so DisconnectInternal leaves
// the connection whole and it can be tried again.
HRESULT CBaseOutputPin::BreakConnect() {
    if (m_pAllocator) {
        HRESULT hr = m_pAllocator->Decommit();
        if (FAILED(hr)) return hr;
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

// Commits the allocator, without which GetDeliveryBuffer can't obtain samples. Pause calls this
// before the filter counts as paused.
HRESULT CBaseOutputPin::Active() {
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

// Decommitting also makes a thread waiting in GetBuffer return with an error, so a streaming
// thread doesn't stay blocked there while the filter stops.
HRESULT CBaseOutputPin::Inactive() {
    m_bRunTimeError = false;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

// End of stream and flushes travel downstream into input pins, so receiving one on an output pin
// is an error. To send them on, a filter uses the Deliver methods below.
STDMETHODIMP CBaseOutputPin::EndOfStream() {
    return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::BeginFlush() {
    return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::EndFlush() {
    return E_UNEXPECTED;
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    IPin* connected = m_Connected;
    if (!connected) return VFW_E_NOT_CONNECTED;
    return connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    IPin* connected = m_Connected;
    if (!connected) return VFW_E_NOT_CONNECTED;
    return connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    IPin* connected = m_Connected;
    if (!connected) return VFW_E_NOT_CONNECTED;
    return connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    IPin* connected = m_Connected;
    if (!connected) return VFW_E_NOT_CONNECTED;
    return connected->NewSegment(tStart, tStop, dRate);
}

// ------------------------------------------------------------------ CBaseInputPin

CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                             LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
    if (m_pAllocator) m_pAllocator->Release();
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

// Creates a default allocator on first request and keeps it. The pin holds one reference and the
// caller gets another, which it has to release.
STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    CheckPointer(ppAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    if (!m_pAllocator) {
        HRESULT hr = CreateMemoryAllocator(&m_pAllocator);
        if (FAILED(hr)) return hr;
    }
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    CheckPointer(pAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    IMemAllocator* old = m_pAllocator;
    // The reference is taken before the old one is dropped because both may be the same object:
    // DecideAllocator first offers back the allocator it got from this pin's GetAllocator.
    pAllocator->AddRef();
    m_pAllocator = pAllocator;
    if (old) old->Release();
    m_bReadOnly = static_cast<BYTE>(bReadOnly);
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator) {
        HRESULT hr = m_pAllocator->Decommit();
        if (FAILED(hr)) return hr;
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

// Decides whether a sample may be taken now. Stopped comes before flushing and flushing before the
// run-time error, so a flush is answered with S_FALSE, a success code that is not S_OK; callers
// must compare with S_OK.
HRESULT CBaseInputPin::CheckStreaming() {
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bFlushing) return S_FALSE;
    if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

// Does the checks common to all input pins and leaves the sample's properties in m_SampleProps. It
// doesn't process the data; that is left to a derived class, which should go on only after S_OK.
STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;

    IMediaSample2* sample2 = nullptr;
    if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
        // One call fills the whole structure. Samples without IMediaSample2 have it assembled from
        // the individual IMediaSample methods below.
        hr = sample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
        sample2->Release();
        if (FAILED(hr)) return hr;
    } else {
        // Cleared first, so that flags, times or a type pointer from the previous sample don't
        // carry over.
        m_SampleProps = AM_SAMPLE2_PROPERTIES{};
        m_SampleProps.cbData = sizeof(m_SampleProps);
        m_SampleProps.dwStreamId = AM_STREAM_MEDIA;
        if (pSample->IsDiscontinuity() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
        if (pSample->IsPreroll() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
        if (pSample->IsSyncPoint() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
        if (SUCCEEDED(pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop)))
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
        AM_MEDIA_TYPE* type = nullptr;
        if (pSample->GetMediaType(&type) == S_OK && type) {
            m_sampleType = *type;
            DeleteMediaType(type);
            // The pointer goes to the member copy, as the allocated structure has just been freed
            // and m_SampleProps outlives this block.
            m_SampleProps.pMediaType = &m_sampleType;
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
        }
        pSample->GetPointer(&m_SampleProps.pbBuffer);
        m_SampleProps.lActual = pSample->GetActualDataLength();
        m_SampleProps.cbBuffer = pSample->GetSize();
    }

    // Without a change of type the format agreed on at connection still holds, and nothing more
    // needs checking.
    if (!(m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) || !m_SampleProps.pMediaType) return S_OK;
    CMediaType changed(*m_SampleProps.pMediaType);
    if (CheckMediaType(&changed) == S_OK) return S_OK;
    // From here on CheckStreaming answers VFW_E_RUNTIME_ERROR, so later samples are refused until
    // Inactive or EndFlush clears the flag. CRenderedInputPin::EndOfStream makes the same check,
    // so it sends no EC_COMPLETE beside the abort event.
    m_bRunTimeError = true;
    EndOfStream();
    m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
    return VFW_E_INVALIDMEDIATYPE;
}

// Stops at the first sample not answered with S_OK, including S_FALSE during a flush. If the third
// of three is refused, the count is 2 and that answer is returned. A count of zero or less gives
// S_OK with nothing processed.
STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
    CheckPointer(pSamples, E_POINTER);
    CheckPointer(nSamplesProcessed, E_POINTER);
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    while (nSamples-- > 0) {
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK) break;
        ++*nSamplesProcessed;
    }
    return hr;
}

// S_FALSE promises that Receive won't block, and is given only if at least one output is connected
// and every connected output leads to an input that answers S_FALSE. With no connected output the
// samples end here, so the answer is S_OK, meaning it may block.
STDMETHODIMP CBaseInputPin::ReceiveCanBlock() {
    const int count = m_pFilter->GetPinCount();
    int outputs = 0;
    for (int i = 0; i < count; ++i) {
        CBasePin* pin = m_pFilter->GetPin(i);
        if (!pin) break;
        PIN_DIRECTION dir;
        HRESULT hr = pin->QueryDirection(&dir);
        if (FAILED(hr)) return hr;
        if (dir != PINDIR_OUTPUT) continue;
        IPin* connected = nullptr;
        if (FAILED(pin->ConnectedTo(&connected)) || !connected) continue;
        ++outputs;
        IMemInputPin* input = nullptr;
        hr = connected->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
        // The reference from ConnectedTo is no longer needed once the query is done, whatever its
        // result.
        connected->Release();
        if (FAILED(hr)) return S_OK; // a transport this pin cannot ask
        hr = input->ReceiveCanBlock();
        input->Release();
        if (hr != S_FALSE) return S_OK;
    }
    return outputs == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* /*pProps*/) {
    return E_NOTIMPL;
}

// While the flag is set, CheckStreaming returns S_FALSE and samples are turned away. Derived
// classes that queue data have to discard it themselves.
STDMETHODIMP CBaseInputPin::BeginFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = FALSE;
    m_bRunTimeError = false;
    return S_OK;
}

// Sends a quality message to the sink set by SetSink or, without one, to the connected upstream
// pin. VFW_E_NOT_FOUND means there is nobody to receive it.
HRESULT CBaseInputPin::PassNotify(Quality& q) {
    if (m_pQSink) return m_pQSink->Notify(m_pFilter, q);
    IPin* connected = m_Connected;
    if (!connected) return VFW_E_NOT_FOUND;
    IQualityControl* control = nullptr;
    HRESULT hr = connected->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&control));
    if (FAILED(hr)) return VFW_E_NOT_FOUND;
    hr = control->Notify(m_pFilter, q);
    control->Release();
    return hr;
}

STDMETHODIMP CBaseInputPin::Notify(IBaseFilter* /*pSender*/, Quality /*q*/) {
    // Quality messages come from downstream, never to an input pin.
    return E_NOTIMPL;
}

HRESULT CBaseInputPin::Inactive() {
    m_bRunTimeError = false;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    // A stop during a flush would otherwise leave the pin refusing samples after the next start.
    m_bFlushing = FALSE;
    return m_pAllocator->Decommit();
}

// ------------------------------------------------------------------ CRenderedInputPin

CRenderedInputPin::CRenderedInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                                     LPCWSTR pName)
    : CBaseInputPin(pObjectName, pFilter, pLock, phr, pName) {}

// Completion is reported at once only while running. If the stream ends while paused,
// m_bAtEndOfStream remembers it and Run sends the event later. A repeated end of stream is
// ignored.
STDMETHODIMP CRenderedInputPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr == S_OK && !m_bAtEndOfStream) {
        m_bAtEndOfStream = TRUE;
        FILTER_STATE state = State_Stopped;
        m_pFilter->GetState(0, &state);
        if (state == State_Running) DoCompleteHandling();
    }
    return hr;
}

// After a flush new data may follow, so the earlier end of stream no longer counts and completion
// can be reported again. The base method takes the same lock once more, which needs a recursive
// lock.
STDMETHODIMP CRenderedInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    m_bAtEndOfStream = FALSE;
    m_bCompleteNotified = FALSE;
    return CBaseInputPin::EndFlush();
}

HRESULT CRenderedInputPin::Active() {
    m_bAtEndOfStream = FALSE;
    m_bCompleteNotified = FALSE;
    return CBaseInputPin::Active();
}

// Clearing the notified flag lets each run report completion anew: a filter paused and run again
// at the end of its stream sends EC_COMPLETE again.
HRESULT CRenderedInputPin::Run(REFERENCE_TIME /*tStart*/) {
    m_bCompleteNotified = FALSE;
    if (m_bAtEndOfStream) DoCompleteHandling();
    return S_OK;
}

void CRenderedInputPin::DoCompleteHandling() {
    // The exchange sets the flag and returns its old value in one step, so if EndOfStream and Run
    // arrive here on different threads, just one of them sends the event.
    if (!m_bCompleteNotified.exchange(TRUE)) m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
}
