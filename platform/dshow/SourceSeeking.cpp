/*
 * Implements seeking for a source whose only time format is media time, so the format methods
 * compare against that one GUID and conversion is a plain copy. The positions, duration and rate
 * live in members guarded by a lock that the derived class supplies. SetPositions checks both flag
 * sets before it changes anything, updates the members under the lock, and then calls the derived
 * class's hooks with the lock released.
 */
#include "platform/dshow/SourceSeeking.h"

// Until the derived class sets real values, duration and stop are half of MAX_TIME, which leaves
// room to add offsets without overflow. The capabilities omit the current position, in line with
// GetCurrentPosition.
CSourceSeeking::CSourceSeeking(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* /*phr*/, CCritSec* pLock)
    : CUnknown(pName, pUnk), m_rtDuration(MAX_TIME / 2), m_rtStart(static_cast<REFERENCE_TIME>(0)),
      m_rtStop(MAX_TIME / 2),
      m_dwSeekingCaps(AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanSeekAbsolute |
                      AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration),
      m_pLock(pLock) {}

STDMETHODIMP CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSourceSeeking::IsFormatSupported(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::QueryPreferredFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::SetTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CSourceSeeking::IsUsingTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::GetTimeFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetDuration(LONGLONG* pDuration) {
    CheckPointer(pDuration, E_POINTER);
    CAutoLock lock(m_pLock);
    *pDuration = m_rtDuration;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetStopPosition(LONGLONG* pStop) {
    CheckPointer(pStop, E_POINTER);
    CAutoLock lock(m_pLock);
    *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetCurrentPosition(LONGLONG* /*pCurrent*/) {
    return E_NOTIMPL;
}

STDMETHODIMP CSourceSeeking::GetCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    *pCapabilities = m_dwSeekingCaps;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::CheckCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    // One requested bit that is not offered is enough for S_FALSE: asking for absolute seeking and
    // the current position fails on the latter.
    return (~m_dwSeekingCaps & *pCapabilities) ? S_FALSE : S_OK;
}

STDMETHODIMP CSourceSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                               const GUID* pSourceFormat) {
    CheckPointer(pTarget, E_POINTER);
    // A null format stands for the current one, which is media time here.
    if ((!pTargetFormat || *pTargetFormat == TIME_FORMAT_MEDIA_TIME) &&
        (!pSourceFormat || *pSourceFormat == TIME_FORMAT_MEDIA_TIME)) {
        *pTarget = Source;
        return S_OK;
    }
    return E_INVALIDARG;
}

STDMETHODIMP CSourceSeeking::SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop, DWORD StopFlags) {
    const DWORD stopBits = StopFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD startBits = CurrentFlags & AM_SEEKING_PositioningBitsMask;
    if (StopFlags) {
        CheckPointer(pStop, E_POINTER);
        // Apart from the positioning bits only AM_SEEKING_ReturnTime may be set, so a key-frame
        // flag on the stop is refused.
        if (stopBits != (StopFlags & ~static_cast<DWORD>(AM_SEEKING_ReturnTime))) return E_INVALIDARG;
    }
    if (CurrentFlags) {
        CheckPointer(pCurrent, E_POINTER);
        // Incremental positioning has no meaning for a start. Flags without a positioning mode,
        // such as AM_SEEKING_ReturnTime alone, are refused too.
        if (startBits != AM_SEEKING_AbsolutePositioning && startBits != AM_SEEKING_RelativePositioning)
            return E_INVALIDARG;
    }
    {
        CAutoLock lock(m_pLock);
        // The start is updated before the stop because an incremental stop counts from the new
        // start. With a stop of 100 and a new start of 50, an incremental 20 gives 70, while a
        // relative 20 gives 120.
        if (startBits == AM_SEEKING_AbsolutePositioning)
            m_rtStart = *pCurrent;
        else if (startBits == AM_SEEKING_RelativePositioning)
            m_rtStart += *pCurrent;
        if (startBits) m_dwStartFlags = CurrentFlags;

        if (stopBits == AM_SEEKING_AbsolutePositioning)
            m_rtStop = *pStop;
        else if (stopBits == AM_SEEKING_IncrementalPositioning)
            m_rtStop = static_cast<REFERENCE_TIME>(m_rtStart) + *pStop;
        else if (stopBits == AM_SEEKING_RelativePositioning)
            m_rtStop = static_cast<REFERENCE_TIME>(m_rtStop) + *pStop;

        // The results overwrite the caller's inputs, so this must follow the updates above: a
        // relative 30 on a start of 50 comes back as 80.
        if ((CurrentFlags & AM_SEEKING_ReturnTime) && pCurrent) *pCurrent = m_rtStart;
        if ((StopFlags & AM_SEEKING_ReturnTime) && pStop) *pStop = m_rtStop;
    }
    HRESULT hr = S_OK;
    // Both new positions are already stored, so each hook sees the complete pair. Without
    // positioning bits neither hook is called.
    if (stopBits) hr = ChangeStop();
    if (startBits) hr = ChangeStart();
    return hr;
}

STDMETHODIMP CSourceSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    // One lock covers both reads, so the pair cannot mix values from before and after a
    // SetPositions.
    CAutoLock lock(m_pLock);
    if (pCurrent) *pCurrent = m_rtStart;
    if (pStop) *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    if (pEarliest) *pEarliest = 0;
    if (pLatest) {
        CAutoLock lock(m_pLock);
        *pLatest = m_rtDuration;
    }
    return S_OK;
}

STDMETHODIMP CSourceSeeking::SetRate(double dRate) {
    {
        // The inner scope ends the lock before ChangeRate runs.
        CAutoLock lock(m_pLock);
        m_dRateSeeking = dRate;
    }
    return ChangeRate();
}

STDMETHODIMP CSourceSeeking::GetRate(double* pdRate) {
    CheckPointer(pdRate, E_POINTER);
    CAutoLock lock(m_pLock);
    *pdRate = m_dRateSeeking;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetPreroll(LONGLONG* pllPreroll) {
    CheckPointer(pllPreroll, E_POINTER);
    *pllPreroll = 0;
    return S_OK;
}
