/*
 * Manages the pins of a push source and the worker thread that feeds each connected pin. Pins
 * enter the filter's array when constructed and leave it when destroyed, and their ids are their
 * places in it counted from one. Activation and deactivation drive the thread with commands that
 * block until it replies, and they hold the filter's state lock meanwhile. Code the thread runs
 * before a reply, such as OnThreadCreate or a last FillBuffer, could therefore deadlock if it
 * waited for that lock.
 */
#include "platform/dshow/Source.h"

#include "platform/com/ComRuntime.h"
#include "platform/core/Time.h"

#include <cwchar>
#include <new>
#include <string>

// ------------------------------------------------------------------ CSource

CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* /*phr*/)
    : CBaseFilter(pName, lpunk, &m_cStateLock, clsid) {}

// The base gets the lock's address before the member itself is constructed, so its constructor may
// keep the pointer but not lock it.
CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid) : CBaseFilter(pName, lpunk, &m_cStateLock, clsid) {}

CSource::~CSource() {
    // Deleting a pin removes it from the array.
    while (m_iPins != 0) delete m_paStreams[m_iPins - 1];
}

HRESULT CSource::AddPin(CSourceStream* pStream) {
    CAutoLock lock(&m_cStateLock);
    // The larger array is allocated before the old one is touched, so on E_OUTOFMEMORY the pins
    // and the count stay as they were.
    auto** streams = new (std::nothrow) CSourceStream*[m_iPins + 1];
    if (!streams) return E_OUTOFMEMORY;
    for (int i = 0; i < m_iPins; ++i) streams[i] = m_paStreams[i];
    streams[m_iPins] = pStream;
    delete[] m_paStreams;
    m_paStreams = streams;
    ++m_iPins;
    return S_OK;
}

// Later pins move down one place, so their ids change: when the first of three pins goes, "2" and
// "3" become "1" and "2". S_FALSE means the pin was not in the array.
HRESULT CSource::RemovePin(CSourceStream* pStream) {
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i) {
        if (m_paStreams[i] != pStream) continue;
        if (m_iPins == 1) {
            delete[] m_paStreams;
            m_paStreams = nullptr;
        } else {
            while (++i < m_iPins) m_paStreams[i - 1] = m_paStreams[i];
        }
        --m_iPins;
        return S_OK;
    }
    return S_FALSE;
}

STDMETHODIMP CSource::FindPin(LPCWSTR Id, IPin** ppPin) {
    CheckPointer(ppPin, E_POINTER);
    CheckPointer(Id, E_POINTER);
    // Pins are named "1", "2", ... by their ids; anything else finds no pin.
    wchar_t* end = nullptr;
    const long number = std::wcstol(Id, &end, 10);
    // The whole string must be a number: "2" gives index 1, while "2x" and "0" give no pin. The
    // upper bound keeps the cast to int exact where long has 64 bits.
    CBasePin* pin = (end != Id && *end == 0 && number >= 1 && number <= 0x7FFFFFFF)
                        ? GetPin(static_cast<int>(number - 1))
                        : nullptr;
    *ppPin = pin;
    if (!pin) return VFW_E_NOT_FOUND;
    pin->AddRef();
    return S_OK;
}

int CSource::FindPinNumber(IPin* iPin) {
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i)
        if (static_cast<IPin*>(m_paStreams[i]) == iPin) return i;
    return -1;
}

int CSource::GetPinCount() {
    CAutoLock lock(&m_cStateLock);
    return m_iPins;
}

CBasePin* CSource::GetPin(int n) {
    CAutoLock lock(&m_cStateLock);
    if (n >= 0 && n < m_iPins) return m_paStreams[n];
    return nullptr;
}

// ------------------------------------------------------------------ CSourceStream

CSourceStream::CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* ps, LPCWSTR pPinName)
    : CAMThread(phr), CBaseOutputPin(pObjectName, ps, ps->pStateLock(), phr, pPinName), m_pFilter(ps) {
    HRESULT hr = m_pFilter->AddPin(this);
    if (phr) *phr = hr;
}

CSourceStream::~CSourceStream() {
    m_pFilter->RemovePin(this);
}

STDMETHODIMP CSourceStream::QueryId(LPWSTR* Id) {
    CheckPointer(Id, E_POINTER);
    const int number = 1 + m_pFilter->FindPinNumber(this);
    if (number < 1) return VFW_E_NOT_FOUND;
    return AMGetWideString(std::to_wstring(number).c_str(), Id);
}

HRESULT CSourceStream::Active() {
    CAutoLock lock(m_pFilter->pStateLock());
    if (m_pFilter->IsActive()) return S_FALSE; // already running
    if (!IsConnected()) return S_OK;           // unconnected pins of a source stay idle
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    // The allocator is committed by now, so the thread can get buffers. CMD_INIT must come first:
    // until it arrives, ThreadProc answers other commands with E_UNEXPECTED.
    if (!Create()) return E_FAIL;
    hr = Init();
    if (FAILED(hr)) return hr;
    return Pause();
}

HRESULT CSourceStream::Inactive() {
    CAutoLock lock(m_pFilter->pStateLock());
    if (!IsConnected()) return S_OK;
    // Decommit first: the thread may be waiting for a buffer of this allocator.
    HRESULT hr = CBaseOutputPin::Inactive();
    if (FAILED(hr)) return hr;
    if (ThreadExists()) {
        // CMD_STOP must precede CMD_EXIT, because the delivery loop answers CMD_EXIT with
        // E_UNEXPECTED and goes on.
        hr = Stop();
        if (FAILED(hr)) return hr;
        hr = Exit();
        if (FAILED(hr)) return hr;
        Close();
    }
    return S_OK;
}

DWORD CSourceStream::ThreadProc() {
    Command command;
    do {
        command = GetRequest();
        if (command != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
    } while (command != CMD_INIT);

    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        // OnThreadDestroy also runs after a failed OnThreadCreate, so it must cope with a partial
        // setup.
        OnThreadDestroy();
        Reply(static_cast<DWORD>(hr));
        return 1;
    }
    Reply(S_OK);

    do {
        command = GetRequest();
        switch (command) {
        case CMD_EXIT:
            Reply(S_OK);
            break;
        case CMD_RUN:
        case CMD_PAUSE:
            // The reply comes before the loop, since the caller is blocked until then and the loop
            // may run for the whole stream.
            Reply(S_OK);
            DoBufferProcessingLoop();
            break;
        case CMD_STOP:
            Reply(S_OK);
            break;
        default:
            Reply(static_cast<DWORD>(E_NOTIMPL));
            break;
        }
    } while (command != CMD_EXIT);

    OnThreadDestroy();
    return 0;
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
    Command command;
    OnThreadStartPlay();
    do {
        while (!CheckRequest(&command)) {
            IMediaSample* sample = nullptr;
            HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            if (FAILED(hr) || !sample) {
                // After a decommit no buffer comes; the short sleep avoids spinning until CMD_STOP
                // is seen.
                Sleep(1);
                continue;
            }
            // Any result other than S_OK and S_FALSE, even another success code, takes the error
            // branch and ends the stream.
            hr = FillBuffer(sample);
            if (hr == S_OK) {
                hr = Deliver(sample);
                sample->Release();
                // Downstream refused or is flushing: stop quietly.
                if (hr != S_OK) return S_OK;
            } else if (hr == S_FALSE) {
                sample->Release();
                DeliverEndOfStream();
                return S_OK;
            } else {
                sample->Release();
                DeliverEndOfStream();
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
        }
        // Every command is answered; CMD_STOP by ThreadProc, which sees it again.
        if (command == CMD_RUN || command == CMD_PAUSE)
            Reply(S_OK);
        else if (command != CMD_STOP)
            Reply(static_cast<DWORD>(E_UNEXPECTED));
    } while (command != CMD_STOP);
    return S_FALSE;
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* pMediaType) {
    CAutoLock lock(m_pFilter->pStateLock());
    CMediaType type;
    GetMediaType(&type);
    return type == *pMediaType ? S_OK : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CAutoLock lock(m_pFilter->pStateLock());
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    return GetMediaType(pMediaType);
}
