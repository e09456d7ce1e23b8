#pragma once
// Reference clocks. CBaseReferenceClock keeps a monotonic time from
// GetPrivateTime (the performance counter by default; an audio renderer
// overrides it with the time of the sound played) and serves advise
// requests on a thread of its own: a one-shot advise sets an event when the
// clock reaches a time, a periodic one releases a semaphore every period.
//
// A clock derived from this class must be deleted through Release (the last
// Release stops the advise thread while the object is whole), or call
// ShutdownAdvise itself before it goes.

#include "platform/com/CUnknown.h"
#include "platform/dshow/Interfaces.h"
#include "platform/dshow/WxUtil.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class CBaseReferenceClock : public CUnknown, public IReferenceClock, public CCritSec {
public:
    CBaseReferenceClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseReferenceClock() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // Never goes back: S_FALSE when the time has not advanced since the last call.
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    // E_INVALIDARG for a time at or below zero or MAX_TIME; a time already
    // past is signaled at once.
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                DWORD_PTR* pdwAdviseCookie) override;
    // S_FALSE for a cookie that is not (any more) advised.
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;

    // The clock's own time in 100 ns units.
    virtual REFERENCE_TIME GetPrivateTime();
    // Shifts the clock's time (the private time of the base class).
    HRESULT SetTimeDelta(const REFERENCE_TIME& TimeDelta);
    // Wakes the advise thread so that it looks at the time again (a derived
    // clock whose time jumped calls it).
    void TriggerThread();

protected:
    void ShutdownAdvise();

private:
    struct Advise {
        DWORD_PTR cookie;
        REFERENCE_TIME due;
        REFERENCE_TIME period; // 0: one-shot (event), else periodic (semaphore)
        HANDLE handle;
    };
    void AdviseThreadProc();
    DWORD_PTR AddAdvise(REFERENCE_TIME due, REFERENCE_TIME period, HANDLE handle);

    REFERENCE_TIME m_rtLastGotTime = 0;
    REFERENCE_TIME m_rtPrivateTime = 0;
    REFERENCE_TIME m_rtPrevCounter = 0;

    std::mutex m_adviseMutex;
    std::condition_variable m_adviseChanged;
    std::vector<Advise> m_advises; // guarded by m_adviseMutex
    DWORD_PTR m_nextCookie = 1;
    bool m_stopThread = false;
    std::thread m_adviseThread;
};

// The system clock (CLSID_SystemClock), over the performance counter; its
// IPersist names the class.
class CSystemClock final : public CBaseReferenceClock, public IPersist {
public:
    CSystemClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP GetClassID(CLSID* pClsID) override;
};
