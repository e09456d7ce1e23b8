// The null text renderer, the file writer and the MD5 text helper.

#include "engine/HelperFilters.h"

#include "common/Md5.h"
#include "platform/ui/WinDialogs.h"
#include "platform/core/Files.h"

using vek::ComPtr;

// ---------------------------------------------------------------- CNullTextRenderer

CNullTextRenderer::CTextInputPin::CTextInputPin(CNullTextRenderer* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(NAME("Null text input"), filter, lock, phr, L"In"), m_owner(filter) {}

// Only the major type is compared, so every subtype and format block of these three kinds is
// accepted.
HRESULT CNullTextRenderer::CTextInputPin::CheckMediaType(const CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    if (pmt->majortype == MEDIATYPE_Text || pmt->majortype == MEDIATYPE_ScriptCommand ||
        pmt->majortype == MEDIATYPE_Subtitle)
        return S_OK;
    return E_FAIL;
}

// The base class must finish first, because OnPinConnected counts this pin as connected. If the
// next spare pin can't be made, that failure becomes the result of this connection.
HRESULT CNullTextRenderer::CTextInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr)) return hr;
    return m_owner->OnPinConnected();
}

// Decommit comes before Release. If it fails, the allocator stays in place and the error is
// returned; after a success the null pointer makes a second call do nothing.
HRESULT CNullTextRenderer::CTextInputPin::BreakConnect() {
    if (m_pAllocator) {
        HRESULT hr = m_pAllocator->Decommit();
        if (FAILED(hr)) return hr;
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

STDMETHODIMP CNullTextRenderer::CTextInputPin::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}

CNullTextRenderer::CNullTextRenderer(HRESULT* phr)
    : CBaseFilter(NAME("Null text renderer"), nullptr, &m_lock, CLSID_NullTextRenderer) {
    HRESULT hr = S_OK;
    m_pins.push_back(std::make_unique<CTextInputPin>(this, &m_lock, &hr));
    if (phr) *phr = hr;
}

CNullTextRenderer::~CNullTextRenderer() {
    // The pins hold raw pointers to this filter and to m_lock, so they are destroyed while both
    // still exist.
    m_pins.clear();
}

int CNullTextRenderer::GetPinCount() {
    CAutoLock lock(&m_lock);
    return static_cast<int>(m_pins.size());
}

// The pointer is borrowed: the filter keeps ownership and adds no reference. An index outside the
// list gives nullptr.
CBasePin* CNullTextRenderer::GetPin(int n) {
    CAutoLock lock(&m_lock);
    if (n < 0 || n >= static_cast<int>(m_pins.size())) return nullptr;
    return m_pins[static_cast<size_t>(n)].get();
}

// Keeps at least one pin free for the next stream. With one pin, connecting it adds a second; if
// pin 0 is later freed while pin 1 is in use, nothing is added. Pins are not removed again before
// the destructor.
HRESULT CNullTextRenderer::OnPinConnected() {
    CAutoLock lock(&m_lock);
    for (auto& pin : m_pins)
        if (!pin->IsConnected()) return S_OK;
    HRESULT hr = S_OK;
    // Running out of memory must leave as an HRESULT, since the caller is in the middle of a pin
    // connection.
    try {
        auto pin = std::make_unique<CTextInputPin>(this, &m_lock, &hr);
        if (FAILED(hr)) return E_FAIL;
        m_pins.push_back(std::move(pin));
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
    // The new version number tells existing pin enumerators that their view of the pin list is out
    // of date.
    IncrementPinVersion();
    return S_OK;
}

// ---------------------------------------------------------------- CDumpRenderer

CDumpFilter::CDumpFilter(CDumpRenderer* dump, LPUNKNOWN pUnk, CCritSec* lock, HRESULT* phr)
    : CBaseFilter(NAME("Dump filter"), pUnk, lock, CLSID_NULL, phr), m_dump(dump) {}

// The single pin belongs to the CDumpRenderer, not to this filter, and is returned without a
// reference.
CBasePin* CDumpFilter::GetPin(int n) {
    return n == 0 ? m_dump->m_pin.get() : nullptr;
}

// The state lock is taken first and the receive lock second, inside CloseFile. Keep that order, or
// a state change and a streaming thread could deadlock.
STDMETHODIMP CDumpFilter::Stop() {
    CAutoLock lock(m_pLock);
    m_dump->CloseFile();
    return CBaseFilter::Stop();
}

STDMETHODIMP CDumpFilter::Pause() {
    CAutoLock lock(m_pLock);
    // After a full disk the flag keeps Pause from recreating the file. Run or a new file name
    // clears it.
    if (!m_dump->m_writeError) m_dump->OpenFile();
    return CBaseFilter::Pause();
}

STDMETHODIMP CDumpFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(m_pLock);
    // Run is a fresh attempt, so the flag is cleared before opening. If Pause has already opened
    // the file, OpenFile leaves it as it is.
    m_dump->m_writeError = false;
    m_dump->OpenFile();
    return CBaseFilter::Run(tStart);
}

CDumpInputPin::CDumpInputPin(CDumpRenderer* dump, LPUNKNOWN, CBaseFilter* filter, CCritSec* lock,
                             CCritSec* receiveLock, HRESULT* phr)
    : CRenderedInputPin(NAME("Dump input"), filter, lock, phr, L"Input"), m_dump(dump),
      m_receiveLock(receiveLock) {}

// The receive lock is held from the open test to the end of the write, so the file can't be closed
// in between. Write takes the same lock again, which a critical section allows on one thread.
STDMETHODIMP CDumpInputPin::Receive(IMediaSample* pSample) {
    CAutoLock lock(m_receiveLock);
    if (!pSample) return E_POINTER;
    // With no file open the sample is dropped but reported as accepted, so the upstream filter
    // keeps delivering.
    if (!m_dump->IsFileOpen()) return S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    // A sample without a time stamp leaves the previous start time standing.
    if (SUCCEEDED(pSample->GetTime(&start, &stop))) m_lastTime = start;
    BYTE* data = nullptr;
    HRESULT hr = pSample->GetPointer(&data);
    if (FAILED(hr)) return hr;
    return m_dump->Write(data, pSample->GetActualDataLength());
}

STDMETHODIMP CDumpInputPin::EndOfStream() {
    // Waits for a sample still being written before the end of the stream is passed on.
    CAutoLock lock(m_receiveLock);
    return CRenderedInputPin::EndOfStream();
}

STDMETHODIMP CDumpInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_lastTime = 0;
    return CRenderedInputPin::NewSegment(tStart, tStop, dRate);
}

STDMETHODIMP CDumpInputPin::QueryInternalConnections(IPin**, ULONG*) {
    // By DirectShow convention this means that the pin has no special internal routing to report.
    return E_NOTIMPL;
}

CDumpRenderer::CDumpRenderer(LPUNKNOWN pUnk, HRESULT* phr) : CUnknown(NAME("Dump renderer"), pUnk) {
    HRESULT hr = S_OK;
    try {
        // The filter is made first because the pin's constructor takes its pointer. Both get this
        // object's owner, so the parts share one COM identity.
        m_filter = std::make_unique<CDumpFilter>(this, GetOwner(), &m_filterLock, &hr);
        m_pin = std::make_unique<CDumpInputPin>(this, GetOwner(), m_filter.get(), &m_filterLock,
                                                &m_receiveLock, &hr);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // Written only on failure, so an error already stored by the caller is not overwritten by
    // success.
    if (phr && FAILED(hr)) *phr = hr;
}

CDumpRenderer::~CDumpRenderer() {
    CloseFile();
    // Teardown runs against the order of creation: the position object was made for the pin, and
    // the pin points to the filter.
    m_position.Reset();
    m_pin.reset();
    m_filter.reset();
}

STDMETHODIMP CDumpRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
    // The non-delegating call is needed because the filter's ordinary QueryInterface goes to the
    // owner, which would lead back here.
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
        return m_filter->NonDelegatingQueryInterface(riid, ppv);
    if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) {
        CAutoLock lock(&m_filterLock);
        // The seeking helper is made on the first request and then reused. The filter lock keeps
        // two callers from each making one.
        if (!m_position) {
            HRESULT hr = CreatePosPassThru(GetOwner(), FALSE, m_pin.get(), m_position.GetAddressOf());
            if (FAILED(hr)) return hr;
        }
        return m_position->QueryInterface(riid, ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CDumpRenderer::SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
    CAutoLock lock(&m_filterLock);
    // The current file is closed before the new name is checked, so even a refused name ends
    // writing to it.
    CloseFile();
    if (!pszFileName) return E_POINTER;
    const size_t length = std::wcslen(pszFileName);
    if (length > MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    try {
        m_fileName = pszFileName;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Set for an empty name too, so GetCurFile then returns an empty string rather than a null
    // pointer.
    m_hasName = true;
    if (length == 0) return S_FALSE;
    // A new name clears an earlier disk-full state, and the file is created at once instead of at
    // the next Pause or Run.
    m_writeError = false;
    return OpenFile();
}

STDMETHODIMP CDumpRenderer::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    if (!ppszFileName) return E_POINTER;
    *ppszFileName = nullptr;
    CAutoLock lock(&m_filterLock);
    if (m_hasName) {
        // One extra character covers the terminator. The copy comes from CoTaskMemAlloc, so the
        // caller must release it with CoTaskMemFree.
        const size_t bytes = (m_fileName.size() + 1) * sizeof(wchar_t);
        auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!copy) return E_OUTOFMEMORY;
        std::memcpy(copy, m_fileName.c_str(), bytes);
        *ppszFileName = copy;
    }
    if (pmt) std::memset(pmt, 0, sizeof(AM_MEDIA_TYPE));
    return S_OK;
}

bool CDumpRenderer::IsFileOpen() const {
    return m_file != INVALID_HANDLE_VALUE;
}

HRESULT CDumpRenderer::OpenFile() {
    CAutoLock lock(&m_receiveLock);
    // An open file is kept, so going from Pause to Run doesn't lose what has been written.
    if (m_file != INVALID_HANDLE_VALUE) return S_OK;
    if (!m_hasName || m_fileName.empty()) return ERROR_INVALID_NAME;
    // CREATE_ALWAYS empties an existing file: stopping and running again under the same name
    // starts it from zero. Other programs may read the file while it grows.
    HANDLE file = CreateFileW(m_fileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    m_file = file;
    return S_OK;
}

HRESULT CDumpRenderer::CloseFile() {
    CAutoLock lock(&m_receiveLock);
    if (m_file != INVALID_HANDLE_VALUE) {
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
    return S_OK;
}

HRESULT CDumpRenderer::Write(const BYTE* data, LONG length) {
    CAutoLock lock(&m_receiveLock);
    if (m_file == INVALID_HANDLE_VALUE) return S_FALSE;
    if (length <= 0) return S_OK;
    DWORD written = 0;
    if (!WriteFile(m_file, data, static_cast<DWORD>(length), &written, nullptr))
        return HandleWriteFailure(GetLastError());
    return S_OK;
}

// Runs with the receive lock held by Write. Only a full disk closes the file and raises the event;
// other errors just go back to the caller with the file still open. ERROR_DISK_FULL, 112, becomes
// 0x80070070.
HRESULT CDumpRenderer::HandleWriteFailure(DWORD error) {
    const HRESULT hr = HRESULT_FROM_WIN32(error);
    if (error == ERROR_DISK_FULL) {
        CloseFile();
        m_writeError = true;
        m_filter->NotifyEvent(EC_ERRORABORT, hr, 0);
    }
    return hr;
}

void CDumpRenderer::ShowDiskFullWarning(HWND owner) {
    ::MessageBoxW(owner,
                  L"The disk containing dump file has run out of space, so the dump filter has been stopped.\r\n\r\n"
                  L"You must set a new dump file name or restart the graph to clear this filter error.",
                  L"Dump Filter failure", MB_OK | MB_ICONWARNING);
}

std::wstring Md5HexString(const std::wstring& text) {
    std::wstring out;
    Yul::Md5HexOfText(text, out);
    return out;
}
