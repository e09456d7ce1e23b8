/*
 * Answers seeking and position calls by handing them to the filter connected upstream of the given
 * pin, so that a request made at the end of the graph climbs to a filter that can carry it out.
 * The IMediaPosition methods that deal in times convert between seconds and 100 ns units and go
 * through the IMediaSeeking methods of the same object. The renderer variant also remembers the
 * times of the sample registered last, and GetCurrentPosition prefers these to the upstream
 * answer. It relies on its owner to register samples, reset the times and announce the end of the
 * stream.
 */
#include "platform/dshow/PosPassThru.h"

#include "platform/dshow/BaseFilter.h"

#include <cmath>
#include <new>

namespace {

// Rounds to the nearest unit, so a product that lands just below a whole number isn't cut down by
// one; 1.5 seconds become 15,000,000 units.
LONGLONG SecondsToUnits(REFTIME seconds) {
    return static_cast<LONGLONG>(std::llround(seconds * static_cast<double>(UNITS)));
}

REFTIME UnitsToSeconds(LONGLONG units) {
    return static_cast<double>(units) / static_cast<double>(UNITS);
}

} // namespace

HRESULT CreatePosPassThru(LPUNKNOWN pAgg, BOOL bRenderer, IPin* pPin, IUnknown** ppPassThru) {
    CheckPointer(ppPassThru, E_POINTER);
    *ppPassThru = nullptr;
    // Starts as success because the constructors write to it just on an error.
    HRESULT hr = S_OK;
    CPosPassThru* object = bRenderer ? new (std::nothrow) CRendererPosPassThru(NAME("Render pass through"), pAgg, &hr, pPin)
                                     : new (std::nothrow) CPosPassThru(NAME("Pass through"), pAgg, &hr, pPin);
    if (!object) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        // No reference has been handed out yet, so the object is deleted directly.
        delete object;
        return hr;
    }
    // A temporary reference keeps the object alive through the query. If the query fails, the
    // release below destroys it; if not, the caller's reference remains. The non-delegating calls
    // act on this object's own count and its own IUnknown, which an aggregating outer object
    // needs.
    object->NonDelegatingAddRef();
    hr = object->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppPassThru));
    object->NonDelegatingRelease();
    return hr;
}

// ------------------------------------------------------------------ CPosPassThru

CPosPassThru::CPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CUnknown(pName, pUnk), m_pPin(pPin) {
    // The pin is stored without AddRef, so its owner has to keep it alive as long as this object.
    if (!pPin && phr) *phr = E_POINTER;
}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    // IMediaPosition derives from IDispatch, so the same pointer serves both interfaces.
    if (riid == IID_IMediaPosition || riid == IID_IDispatch)
        return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The plain variant knows no sample times; this failure is what sends GetCurrentPosition upstream.
// CRendererPosPassThru supplies real ones.
HRESULT CPosPassThru::GetMediaTime(LONGLONG* /*pStartTime*/, LONGLONG* /*pEndTime*/) {
    return E_FAIL;
}

// On success the caller owns one reference and must release it. An unconnected pin and a peer
// without IMediaSeeking both give E_NOTIMPL and a null pointer. The peer is looked up on each
// call, so a reconnection needs no update here.
HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** ppMS) {
    *ppMS = nullptr;
    IPin* connected = nullptr;
    if (FAILED(m_pPin->ConnectedTo(&connected)) || !connected) return E_NOTIMPL;
    HRESULT hr = connected->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(ppMS));
    connected->Release();
    if (FAILED(hr)) {
        *ppMS = nullptr;
        return E_NOTIMPL;
    }
    return S_OK;
}

// Declares locals and returns, so it has to be the last statement of a method, after the argument
// checks.
#define VEK_PASS_TO_PEER(call)                                                                               \
    IMediaSeeking* peer = nullptr;                                                                           \
    HRESULT hr = GetPeerSeeking(&peer);                                                                      \
    if (FAILED(hr)) return hr;                                                                               \
    hr = peer->call;                                                                                         \
    peer->Release();                                                                                         \
    return hr

STDMETHODIMP CPosPassThru::GetCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    VEK_PASS_TO_PEER(GetCapabilities(pCapabilities));
}
STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    VEK_PASS_TO_PEER(CheckCapabilities(pCapabilities));
}
STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    VEK_PASS_TO_PEER(IsFormatSupported(pFormat));
}
STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    VEK_PASS_TO_PEER(QueryPreferredFormat(pFormat));
}
STDMETHODIMP CPosPassThru::GetTimeFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    VEK_PASS_TO_PEER(GetTimeFormat(pFormat));
}
STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    VEK_PASS_TO_PEER(IsUsingTimeFormat(pFormat));
}
STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    VEK_PASS_TO_PEER(SetTimeFormat(pFormat));
}
STDMETHODIMP CPosPassThru::GetDuration(LONGLONG* pDuration) {
    CheckPointer(pDuration, E_POINTER);
    VEK_PASS_TO_PEER(GetDuration(pDuration));
}
STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG* pStop) {
    CheckPointer(pStop, E_POINTER);
    VEK_PASS_TO_PEER(GetStopPosition(pStop));
}
STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* pCurrent) {
    CheckPointer(pCurrent, E_POINTER);
    // The start time of the registered sample is the position; upstream is asked when there is
    // none, since a source usually reads ahead of what is being rendered.
    if (SUCCEEDED(GetMediaTime(pCurrent, nullptr))) return S_OK;
    VEK_PASS_TO_PEER(GetCurrentPosition(pCurrent));
}
STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                             const GUID* pSourceFormat) {
    CheckPointer(pTarget, E_POINTER);
    VEK_PASS_TO_PEER(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                        DWORD dwStopFlags) {
    // The pointers aren't checked, because null is legitimate here: put_CurrentPosition passes no
    // stop and put_StopTime no current position.
    VEK_PASS_TO_PEER(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}
STDMETHODIMP CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    VEK_PASS_TO_PEER(GetPositions(pCurrent, pStop));
}
STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    VEK_PASS_TO_PEER(GetAvailable(pEarliest, pLatest));
}
STDMETHODIMP CPosPassThru::SetRate(double dRate) {
    // A zero rate is refused before the peer is looked up; negative rates are left to the peer to
    // judge.
    if (dRate == 0.0) return E_INVALIDARG;
    VEK_PASS_TO_PEER(SetRate(dRate));
}
STDMETHODIMP CPosPassThru::GetRate(double* pdRate) {
    CheckPointer(pdRate, E_POINTER);
    VEK_PASS_TO_PEER(GetRate(pdRate));
}
STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG* pllPreroll) {
    CheckPointer(pllPreroll, E_POINTER);
    VEK_PASS_TO_PEER(GetPreroll(pllPreroll));
}

STDMETHODIMP CPosPassThru::get_Duration(REFTIME* plength) {
    CheckPointer(plength, E_POINTER);
    LONGLONG duration = 0;
    HRESULT hr = GetDuration(&duration);
    // The caller's value is written on success alone; the other getters in seconds keep to this
    // too.
    if (SUCCEEDED(hr)) *plength = UnitsToSeconds(duration);
    return hr;
}
STDMETHODIMP CPosPassThru::put_CurrentPosition(REFTIME llTime) {
    LONGLONG position = SecondsToUnits(llTime);
    // Moves the position and leaves the stop time as it is; put_StopTime does the reverse.
    return SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}
STDMETHODIMP CPosPassThru::get_CurrentPosition(REFTIME* pllTime) {
    CheckPointer(pllTime, E_POINTER);
    LONGLONG position = 0;
    HRESULT hr = GetCurrentPosition(&position);
    if (SUCCEEDED(hr)) *pllTime = UnitsToSeconds(position);
    return hr;
}
STDMETHODIMP CPosPassThru::get_StopTime(REFTIME* pllTime) {
    CheckPointer(pllTime, E_POINTER);
    LONGLONG stop = 0;
    HRESULT hr = GetStopPosition(&stop);
    if (SUCCEEDED(hr)) *pllTime = UnitsToSeconds(stop);
    return hr;
}
STDMETHODIMP CPosPassThru::put_StopTime(REFTIME llTime) {
    LONGLONG stop = SecondsToUnits(llTime);
    return SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning);
}
STDMETHODIMP CPosPassThru::get_PrerollTime(REFTIME* pllTime) {
    CheckPointer(pllTime, E_POINTER);
    LONGLONG preroll = 0;
    HRESULT hr = GetPreroll(&preroll);
    if (SUCCEEDED(hr)) *pllTime = UnitsToSeconds(preroll);
    return hr;
}
STDMETHODIMP CPosPassThru::put_PrerollTime(REFTIME /*llTime*/) {
    return E_NOTIMPL;
}
STDMETHODIMP CPosPassThru::put_Rate(double dRate) {
    return SetRate(dRate);
}
STDMETHODIMP CPosPassThru::get_Rate(double* pdRate) {
    return GetRate(pdRate);
}
STDMETHODIMP CPosPassThru::CanSeekForward(LONG* pCanSeekForward) {
    CheckPointer(pCanSeekForward, E_POINTER);
    DWORD caps = AM_SEEKING_CanSeekForwards;
    HRESULT hr = CheckCapabilities(&caps);
    *pCanSeekForward = hr == S_OK ? OATRUE : OAFALSE;
    return FAILED(hr) ? hr : S_OK;
}
STDMETHODIMP CPosPassThru::CanSeekBackward(LONG* pCanSeekBackward) {
    CheckPointer(pCanSeekBackward, E_POINTER);
    DWORD caps = AM_SEEKING_CanSeekBackwards;
    HRESULT hr = CheckCapabilities(&caps);
    *pCanSeekBackward = hr == S_OK ? OATRUE : OAFALSE;
    return FAILED(hr) ? hr : S_OK;
}

#undef VEK_PASS_TO_PEER

// ------------------------------------------------------------------ CRendererPosPassThru

CRendererPosPassThru::CRendererPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CPosPassThru(pName, pUnk, phr, pPin) {}

// Media times stamped on the sample come first, then times worked out from its stream time, and
// without either the position is marked unknown, which still returns S_OK.
HRESULT CRendererPosPassThru::RegisterMediaTime(IMediaSample* pMediaSample) {
    CheckPointer(pMediaSample, E_POINTER);
    LONGLONG start = 0, end = 0;
    if (SUCCEEDED(pMediaSample->GetMediaTime(&start, &end))) return RegisterMediaTime(start, end);
    // Sources rarely stamp media times: place the sample by its stream time
    // in the segment that the input pin received last.
    REFERENCE_TIME tStart = 0, tStop = 0;
    // Segment start and rate are available from CBasePin alone; for another kind of pin the cast
    // gives null and the stream time goes unused.
    auto* pin = dynamic_cast<CBasePin*>(m_pPin);
    if (pin && SUCCEEDED(pMediaSample->GetTime(&tStart, &tStop))) {
        // Stream time counts from the segment start and runs at the playback rate. With a start of
        // 50,000,000, a rate of 2.0 and a sample at 10,000,000, the position is 70,000,000. A rate
        // of zero is taken as 1.0, or every sample would land on the segment start.
        const double rate = pin->CurrentRate() != 0.0 ? pin->CurrentRate() : 1.0;
        const REFERENCE_TIME base = pin->CurrentStartTime();
        return RegisterMediaTime(base + static_cast<LONGLONG>(tStart * rate),
                                 base + static_cast<LONGLONG>(tStop * rate));
    }
    CAutoLock lock(&m_PositionLock);
    m_bReset = TRUE;
    return S_OK;
}

HRESULT CRendererPosPassThru::RegisterMediaTime(LONGLONG StartTime, LONGLONG EndTime) {
    // Both times and the flag change under one lock, so GetMediaTime can't pair the start of one
    // sample with the end of another.
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = StartTime;
    m_EndMedia = EndTime;
    m_bReset = FALSE;
    return S_OK;
}

HRESULT CRendererPosPassThru::GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime) {
    CheckPointer(pStartTime, E_POINTER);
    CAutoLock lock(&m_PositionLock);
    // The stored times count for nothing while m_bReset is set, so the zeros left by
    // ResetMediaTime aren't mistaken for a position.
    if (m_bReset) return E_FAIL;
    *pStartTime = m_StartMedia;
    if (pEndTime) *pEndTime = m_EndMedia;
    return S_OK;
}

// From here until the next RegisterMediaTime, GetCurrentPosition takes its answer from upstream.
HRESULT CRendererPosPassThru::ResetMediaTime() {
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = 0;
    m_EndMedia = 0;
    m_bReset = TRUE;
    return S_OK;
}

HRESULT CRendererPosPassThru::EOS() {
    {
        CAutoLock lock(&m_PositionLock);
        // Without a registered sample there is no position to move to the end.
        if (m_bReset) return E_FAIL;
    }
    LONGLONG stop = 0;
    // Called with the lock released, because it runs into another filter, which may take locks of
    // its own.
    HRESULT hr = GetStopPosition(&stop);
    if (SUCCEEDED(hr)) {
        CAutoLock lock(&m_PositionLock);
        // The last sample may end short of the stop position; setting both times makes the
        // position read exactly the stop. m_bReset isn't touched, so a reset that came in during
        // the query stays in force.
        m_StartMedia = m_EndMedia = stop;
    }
    return hr;
}
