#pragma once
// CSourceSeeking: IMediaSeeking of a source pin in media time. SetPositions
// and SetRate store the new values under the seeking lock and tell the derived
// class through ChangeStop, ChangeStart and ChangeRate (called without the
// lock), which typically flush downstream and restart the streaming thread at
// the new start with a new segment.
//
// The seeking lock is the source's own critical section, never the filter's
// state lock: Stop and Pause hold the state lock while they wait for the
// streaming thread, and that thread reads the positions (m_rtStart, m_rtStop,
// m_dwStartFlags) under the seeking lock on its way to the end of the stream
// or to the next sample. The seeking lock is only ever held for those reads
// and writes, never while waiting for the thread.

#include "platform/com/CUnknown.h"
#include "platform/dshow/Interfaces.h"
#include "platform/dshow/RefTime.h"
#include "platform/dshow/WxUtil.h"

#include <atomic>

class CSourceSeeking : public IMediaSeeking, public CUnknown {
public:
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    // Sources do not know where playback is: E_NOTIMPL.
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    // Start: absolute or relative; stop: absolute, relative or incremental.
    // AM_SEEKING_SeekToKeyFrame and AM_SEEKING_ReturnTime may accompany the
    // start; the stop takes positioning bits only (E_INVALIDARG otherwise).
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

protected:
    // pLock: the seeking lock (see above); it must outlive this object.
    CSourceSeeking(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock);

    virtual HRESULT ChangeStart() = 0;
    virtual HRESULT ChangeStop() = 0;
    virtual HRESULT ChangeRate() = 0;

    CRefTime m_rtDuration;
    CRefTime m_rtStart;
    CRefTime m_rtStop;
    std::atomic<double> m_dRateSeeking{1.0};
    DWORD m_dwSeekingCaps;
    CCritSec* m_pLock;
    // The flags of the last SetPositions start (key-frame seeking is the source's choice).
    DWORD m_dwStartFlags = 0;
};
