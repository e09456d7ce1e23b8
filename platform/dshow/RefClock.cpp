#include "platform/dshow/RefClock.h"

#include "platform/core/Time.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace {

REFERENCE_TIME CounterNow() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter); // 100 ns units
    return counter.QuadPart;
}

void Signal(HANDLE handle, bool periodic) {
    if (periodic)
        ReleaseSemaphore(handle, 1, nullptr);
    else
        SetEvent(handle);
}

} // namespace

CBaseReferenceClock::CBaseReferenceClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* /*phr*/)
    : CUnknown(pName, pUnk), m_rtPrevCounter(CounterNow()) {
    // Start at a positive time so that advise times are valid from the start.
    m_rtPrivateTime = m_rtPrevCounter;
}

CBaseReferenceClock::~CBaseReferenceClock() {
    ShutdownAdvise();
}

STDMETHODIMP CBaseReferenceClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CBaseReferenceClock::NonDelegatingRelease() {
    LONG ref = --m_cRef;
    if (ref == 0) {
        ++m_cRef;
        // The advise thread calls GetPrivateTime: stop it while the whole object lives.
        ShutdownAdvise();
        delete this;
        return 0;
    }
    return ref > 1 ? static_cast<ULONG>(ref) : 1u;
}

void CBaseReferenceClock::ShutdownAdvise() {
    {
        std::lock_guard<std::mutex> lock(m_adviseMutex);
        m_stopThread = true;
    }
    m_adviseChanged.notify_all();
    if (m_adviseThread.joinable() && m_adviseThread.get_id() != std::this_thread::get_id()) m_adviseThread.join();
}

REFERENCE_TIME CBaseReferenceClock::GetPrivateTime() {
    CAutoLock lock(this);
    const REFERENCE_TIME now = CounterNow();
    m_rtPrivateTime += now - m_rtPrevCounter;
    m_rtPrevCounter = now;
    return m_rtPrivateTime;
}

HRESULT CBaseReferenceClock::SetTimeDelta(const REFERENCE_TIME& TimeDelta) {
    {
        CAutoLock lock(this);
        m_rtPrivateTime += TimeDelta;
        // A clock that jumps back must still never be seen going back.
        if (TimeDelta < 0 && m_rtLastGotTime > m_rtPrivateTime) m_rtLastGotTime = m_rtPrivateTime;
    }
    TriggerThread();
    return S_OK;
}

STDMETHODIMP CBaseReferenceClock::GetTime(REFERENCE_TIME* pTime) {
    CheckPointer(pTime, E_POINTER);
    CAutoLock lock(this);
    const REFERENCE_TIME now = GetPrivateTime();
    HRESULT hr = S_FALSE;
    if (now > m_rtLastGotTime) {
        m_rtLastGotTime = now;
        hr = S_OK;
    }
    *pTime = m_rtLastGotTime;
    return hr;
}

DWORD_PTR CBaseReferenceClock::AddAdvise(REFERENCE_TIME due, REFERENCE_TIME period, HANDLE handle) {
    DWORD_PTR cookie = 0;
    {
        std::lock_guard<std::mutex> lock(m_adviseMutex);
        if (m_stopThread) return 0;
        cookie = m_nextCookie++;
        m_advises.push_back(Advise{cookie, due, period, handle});
        if (!m_adviseThread.joinable()) m_adviseThread = std::thread([this] { AdviseThreadProc(); });
    }
    m_adviseChanged.notify_all();
    return cookie;
}

STDMETHODIMP CBaseReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                                             DWORD_PTR* pdwAdviseCookie) {
    CheckPointer(pdwAdviseCookie, E_POINTER);
    *pdwAdviseCookie = 0;
    const REFERENCE_TIME due = baseTime + streamTime;
    if (due <= 0 || due == MAX_TIME || !hEvent) return E_INVALIDARG;
    *pdwAdviseCookie = AddAdvise(due, 0, reinterpret_cast<HANDLE>(hEvent));
    return *pdwAdviseCookie ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                                 HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) {
    CheckPointer(pdwAdviseCookie, E_POINTER);
    *pdwAdviseCookie = 0;
    if (startTime <= 0 || periodTime <= 0 || startTime == MAX_TIME || !hSemaphore) return E_INVALIDARG;
    *pdwAdviseCookie = AddAdvise(startTime, periodTime, reinterpret_cast<HANDLE>(hSemaphore));
    return *pdwAdviseCookie ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseReferenceClock::Unadvise(DWORD_PTR dwAdviseCookie) {
    std::lock_guard<std::mutex> lock(m_adviseMutex);
    auto it = std::find_if(m_advises.begin(), m_advises.end(),
                           [&](const Advise& a) { return a.cookie == dwAdviseCookie; });
    if (it == m_advises.end()) return S_FALSE;
    m_advises.erase(it);
    return S_OK;
}

void CBaseReferenceClock::TriggerThread() {
    m_adviseChanged.notify_all();
}

void CBaseReferenceClock::AdviseThreadProc() {
    std::unique_lock<std::mutex> lock(m_adviseMutex);
    while (!m_stopThread) {
        if (m_advises.empty()) {
            m_adviseChanged.wait(lock);
            continue;
        }
        lock.unlock();
        const REFERENCE_TIME now = GetPrivateTime();
        lock.lock();
        REFERENCE_TIME next = MAX_TIME;
        for (size_t i = 0; i < m_advises.size();) {
            Advise& advise = m_advises[i];
            if (advise.due <= now) {
                Signal(advise.handle, advise.period != 0);
                if (advise.period != 0) {
                    // One release per period that passed, without bursts after a stall.
                    advise.due += advise.period;
                    if (advise.due <= now) advise.due = now + advise.period;
                } else {
                    m_advises.erase(m_advises.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
            }
            next = std::min(next, advise.due);
            ++i;
        }
        if (next == MAX_TIME) continue;
        // Wait by the system clock for the clock's distance to the next due
        // time, and look again then: a derived clock (the sound played) keeps
        // the system's pace within a small drift, so that the wait ends about
        // when the time is due, or a little before; one that stands still is
        // looked at again after the same distance. Looking every few
        // milliseconds instead woke this thread a hundred times a second
        // while a picture waited for its time. A new advise or a jump of the
        // clock (SetTimeDelta) wakes the thread at once; a long wait is cut
        // into pieces of at most 100 ms.
        REFERENCE_TIME wait = next - now;
        if (wait > 100 * MILLISECONDS) wait = 100 * MILLISECONDS;
        m_adviseChanged.wait_for(lock, std::chrono::microseconds(wait / 10));
    }
}

CSystemClock::CSystemClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CBaseReferenceClock(pName, pUnk, phr) {}

STDMETHODIMP CSystemClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
    return CBaseReferenceClock::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSystemClock::GetClassID(CLSID* pClsID) {
    CheckPointer(pClsID, E_POINTER);
    *pClsID = CLSID_SystemClock;
    return S_OK;
}

CUnknown* CALLBACK CSystemClock::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* clock = new (std::nothrow) CSystemClock(NAME("System reference clock"), pUnk, phr);
    if (!clock && phr) *phr = E_OUTOFMEMORY;
    return clock;
}
