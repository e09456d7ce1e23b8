// The asynchronous reader: request queue, output pin and filter.

#include "engine/AsyncReader.h"

#include <chrono>
#include <cstring>
#include <system_error>

using vek::ComPtr;

#ifndef OLE_S_FIRST
// A success code different from S_OK. The stream's Read returns it to report data that does not
// continue what came before; Complete turns it into a flag on the sample.
#define OLE_S_FIRST static_cast<HRESULT>(0x00040000)
#endif

// ---------------------------------------------------------------- queue

AsyncRequestQueue::AsyncRequestQueue(CAsyncStream* stream) : m_stream(stream) {}

// The order matters. BeginFlush empties the work list, waits for the read in progress and leaves
// m_flushing set, so Request refuses new work. Then the worker is told to stop and is joined
// before the members it uses go away.
AsyncRequestQueue::~AsyncRequestQueue() {
    BeginFlush();
    {
        // m_stop is set under the lock so that the worker cannot miss it between testing its
        // condition and going to sleep. The lock must be free again before join, because the
        // worker needs it to wake up.
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_workChanged.notify_all();
    // Without any Request there was no thread, and joining would throw.
    if (m_worker.joinable()) m_worker.join();
    m_done.clear();
    m_work.clear();
}

// Never returns 0, since callers divide by the result. 1 means no restriction.
DWORD AsyncRequestQueue::Alignment() const {
    const DWORD a = m_stream ? m_stream->Alignment() : 1;
    return a ? a : 1;
}

// With an alignment of 512, 1024 passes and 1000 does not.
bool AsyncRequestQueue::IsAligned(LONGLONG value) const {
    return value % static_cast<LONGLONG>(Alignment()) == 0;
}

// S_OK means queued, not read; the outcome comes out of WaitForNext. The queue keeps bare
// pointers, so buffer and context must stay valid until then. context must be null or an
// IMediaSample, because Complete casts it to one.
HRESULT AsyncRequestQueue::Request(LONGLONG position, LONG length, BOOL aligned, BYTE* buffer, void* context,
                                   DWORD_PTR user) {
    if (!IsAligned(position) || !IsAligned(length) ||
        !IsAligned(static_cast<LONGLONG>(reinterpret_cast<uintptr_t>(buffer))))
        return VFW_E_BADALIGN;
    std::lock_guard lock(m_lock);
    // Tested under the same lock BeginFlush holds while it drains the list, so no request can slip
    // in behind a flush.
    if (m_flushing) return VFW_E_WRONG_STATE;
    // The worker is started by the first request. Holding m_lock here prevents two callers from
    // starting one each.
    if (!m_worker.joinable()) {
        try {
            m_worker = std::thread([this] { WorkerLoop(); });
        } catch (const std::system_error& e) {
            return HRESULT_FROM_WIN32(e.code().value() == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY
                                                                 : ERROR_GEN_FAILURE);
        }
    }
    ReadRequest request;
    request.position = position;
    request.length = length;
    request.aligned = aligned;
    request.buffer = buffer;
    request.context = context;
    request.user = user;
    m_work.push_back(request);
    m_workChanged.notify_one();
    return S_OK;
}

// One thread serves the requests in the order they arrived. The lock is released during the read,
// so Request and WaitForNext are not held up by a slow stream.
void AsyncRequestQueue::WorkerLoop() {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_workChanged.wait(lock, [&] { return m_stop || !m_work.empty(); });
        // Stop takes precedence over remaining work.
        if (m_stop) return;
        ReadRequest request = m_work.front();
        m_work.pop_front();
        // Raised before the lock is released: during the read the request is in neither list, and
        // this count is how BeginFlush knows about it.
        ++m_processing;
        lock.unlock();
        Complete(request);
        lock.lock();
        --m_processing;
        // The count falls and the request appears in m_done within one locked section, so a flush
        // that sees 0 also finds the request there.
        m_done.push_back(request);
        m_doneChanged.notify_all();
        if (m_processing == 0 && m_waiting) m_allDone.notify_all();
    }
}

HRESULT AsyncRequestQueue::Complete(ReadRequest& request) {
    // Held across SetPointer and Read, because the worker and synchronous callers share one stream
    // position.
    m_stream->Lock();
    HRESULT hr = m_stream->SetPointer(request.position);
    if (hr == S_OK) {
        DWORD actual = 0;
        hr = m_stream->Read(request.buffer, static_cast<DWORD>(request.length), request.aligned, &actual);
        if (hr == OLE_S_FIRST) {
            if (request.context) static_cast<IMediaSample*>(request.context)->SetDiscontinuity(TRUE);
            hr = S_OK;
        }
        // Asked for 4096 and given 1000, the request ends with length 1000 and S_FALSE. Whether
        // that is acceptable is left to the caller.
        if (SUCCEEDED(hr) && static_cast<LONG>(actual) != request.length) {
            request.length = static_cast<LONG>(actual);
            hr = S_FALSE;
        } else if (SUCCEEDED(hr)) {
            hr = S_OK;
        }
    } else {
        // A refused position delivers nothing.
        request.length = 0;
        hr = S_FALSE;
    }
    m_stream->Unlock();
    request.result = hr;
    return hr;
}

// Hands out the oldest finished request and turns its stored result into the caller's. The outputs
// are cleared first, so a timeout or an empty flush returns a null context.
HRESULT AsyncRequestQueue::WaitForNext(DWORD timeoutMs, void** context, DWORD_PTR* user, LONG* actual) {
    if (context) *context = nullptr;
    if (user) *user = 0;
    if (actual) *actual = 0;
    ReadRequest request;
    {
        std::unique_lock lock(m_lock);
        // While BeginFlush waits for the read in progress, m_waiting keeps callers here, so that
        // this last request can still be delivered. Afterwards a flush with an empty list releases
        // them.
        auto ready = [&] { return !m_done.empty() || (m_flushing && !m_waiting); };
        // INFINITE is handled separately because as a number of milliseconds it would run out
        // after about 49 days.
        if (timeoutMs == INFINITE) {
            m_doneChanged.wait(lock, ready);
        } else if (!m_doneChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
            return VFW_E_TIMEOUT;
        }
        // Reached only through a flush that has nothing left to return.
        if (m_done.empty()) return VFW_E_WRONG_STATE;
        request = m_done.front();
        m_done.pop_front();
    }
    HRESULT hr = request.result;
    // A short read is fine only at the end of the stream. With 10000 bytes in all, a read at 8192
    // that got 1808 ends exactly at 10000 and becomes S_OK; one that stops earlier becomes E_FAIL.
    if (hr == S_FALSE) {
        LONGLONG total = 0;
        m_stream->Size(&total);
        hr = request.position + request.length == m_stream->Size() ? S_OK : E_FAIL;
    }
    // Filled in for failed requests as well, so the caller gets its context back.
    if (context) *context = request.context;
    if (user) *user = request.user;
    if (actual) *actual = request.length;
    return hr;
}

// Runs on the caller's thread and bypasses the lists, so a flush neither blocks nor cancels it;
// only the stream's lock puts it in line with the worker. A short read is returned as S_FALSE.
HRESULT AsyncRequestQueue::SyncReadAligned(LONGLONG position, LONG length, BYTE* buffer, LONG* actual,
                                           void* context) {
    if (!IsAligned(position) || !IsAligned(length) ||
        !IsAligned(static_cast<LONGLONG>(reinterpret_cast<uintptr_t>(buffer))))
        return VFW_E_BADALIGN;
    ReadRequest request;
    request.position = position;
    request.length = length;
    request.aligned = TRUE;
    request.buffer = buffer;
    request.context = context;
    HRESULT hr = Complete(request);
    if (actual) *actual = request.length;
    return hr;
}

HRESULT AsyncRequestQueue::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
    ReadRequest request;
    request.position = position;
    request.length = length;
    // Unaligned reads are not refused here; the flag tells the stream which kind it is.
    request.aligned = IsAligned(position) && IsAligned(length) &&
                      IsAligned(static_cast<LONGLONG>(reinterpret_cast<uintptr_t>(buffer)));
    request.buffer = buffer;
    return Complete(request);
}

HRESULT AsyncRequestQueue::Length(LONGLONG* total, LONGLONG* available) {
    LONGLONG a = 0;
    const LONGLONG t = m_stream->Size(&a);
    if (total) *total = t;
    if (available) *available = a;
    return S_OK;
}

// Stays in force until EndFlush; meanwhile Request fails and WaitForNext does not block once the
// finished list is empty.
HRESULT AsyncRequestQueue::BeginFlush() {
    std::unique_lock lock(m_lock);
    m_flushing = true;
    // Pending requests move to the finished list unread, so their owners can collect their
    // contexts through WaitForNext.
    while (!m_work.empty()) {
        m_done.push_back(m_work.front());
        m_work.pop_front();
    }
    m_doneChanged.notify_all();
    if (m_processing > 0) {
        m_waiting = true;
        // The wait releases m_lock, which the worker needs to record its result.
        m_allDone.wait(lock, [&] { return m_processing == 0; });
        m_waiting = false;
    }
    // Second wake-up, for callers that stayed asleep because m_waiting was still set at the first
    // one.
    m_doneChanged.notify_all();
    return S_OK;
}

HRESULT AsyncRequestQueue::EndFlush() {
    std::lock_guard lock(m_lock);
    m_flushing = false;
    m_doneChanged.notify_all();
    return S_OK;
}

// ---------------------------------------------------------------- pin

CAsyncOutputPin::CAsyncOutputPin(HRESULT* phr, CAsyncReader* reader, AsyncRequestQueue* queue, CCritSec* lock)
    : CBasePin(NAME("Async output pin"), reader, lock, phr, L"Output", PINDIR_OUTPUT), m_reader(reader),
      m_queue(queue) {}

// Remembers that IAsyncReader was asked for. CompleteConnect relies on this to tell whether the
// other pin can pull data.
STDMETHODIMP CAsyncOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IAsyncReader) {
        m_queriedForReader = true;
        return GetInterface(static_cast<IAsyncReader*>(this), ppv);
    }
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CAsyncOutputPin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    return m_reader->ConnectPin(pReceivePin, pmt);
}

// Offers exactly one type, at position 0.
HRESULT CAsyncOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    if (!pMediaType) return E_POINTER;
    *pMediaType = *m_reader->MediaType();
    return S_OK;
}

// S_FALSE means refused, so callers must compare with S_OK rather than use SUCCEEDED. An own
// subtype of GUID_NULL accepts whatever subtype is proposed.
HRESULT CAsyncOutputPin::CheckMediaType(const CMediaType* pType) {
    CAutoLock lock(m_pLock);
    if (!pType) return E_POINTER;
    const CMediaType* own = m_reader->MediaType();
    if (pType->majortype != own->majortype) return S_FALSE;
    if (own->subtype != GUID_NULL && pType->subtype != own->subtype) return S_FALSE;
    return S_OK;
}

HRESULT CAsyncOutputPin::CheckConnect(IPin* pPin) {
    // Forgets the query of an earlier attempt, so that only the pin now being connected can set
    // it.
    m_queriedForReader = false;
    return CBasePin::CheckConnect(pPin);
}

HRESULT CAsyncOutputPin::CompleteConnect(IPin* pReceivePin) {
    // A peer that never asked for IAsyncReader has no way to fetch data from this pin, so the
    // connection is refused.
    if (!m_queriedForReader) return VFW_E_NO_TRANSPORT;
    return CBasePin::CompleteConnect(pReceivePin);
}

HRESULT CAsyncOutputPin::BreakConnect() {
    m_queriedForReader = false;
    return CBasePin::BreakConnect();
}

STDMETHODIMP CAsyncOutputPin::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}

STDMETHODIMP CAsyncOutputPin::BeginFlush() {
    return m_queue->BeginFlush();
}

STDMETHODIMP CAsyncOutputPin::EndFlush() {
    return m_queue->EndFlush();
}

// Tries the caller's allocator first and falls back to one of its own. The alignment in pProps is
// corrected in place, so the caller sees the change.
STDMETHODIMP CAsyncOutputPin::RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                               IMemAllocator** ppActual) {
    if (!pProps || !ppActual) return E_POINTER;
    *ppActual = nullptr;
    const LONG alignment = static_cast<LONG>(m_queue->Alignment());
    // With a stream alignment of 512, a request for 0 or 100 becomes 512, while 1024 is a multiple
    // and stays.
    if (pProps->cbAlign == 0 || pProps->cbAlign % alignment != 0) pProps->cbAlign = alignment;
    auto tryAllocator = [&](IMemAllocator* allocator) -> HRESULT {
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = allocator->SetProperties(pProps, &actual);
        if (FAILED(hr)) return hr;
        // An allocator may settle on other values than those asked for, so the actual alignment is
        // what counts.
        if (actual.cbAlign % alignment != 0) return VFW_E_BADALIGN;
        allocator->AddRef();
        *ppActual = allocator;
        return S_OK;
    };
    if (pPreferred && SUCCEEDED(tryAllocator(pPreferred))) return S_OK;
    HRESULT hr = S_OK;
    auto* own = new (std::nothrow) CMemAllocator(NAME("Async reader allocator"), nullptr, &hr);
    if (!own) return E_OUTOFMEMORY;
    ComPtr<IMemAllocator> allocator;
    // The new allocator starts without a reference; this query takes the first one, held by the
    // ComPtr. tryAllocator adds the caller's, which survives when the ComPtr lets go.
    own->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(allocator.GetAddressOf()));
    if (!allocator) {
        delete own;
        return E_OUTOFMEMORY;
    }
    return tryAllocator(allocator);
}

// Sample times carry byte positions multiplied by UNITS: position 8192 arrives as 8192 * UNITS.
// Converts them back and limits the length to the stream and to the sample's buffer.
HRESULT CAsyncOutputPin::PrepareSample(IMediaSample* sample, LONGLONG& position, LONG& length,
                                       BYTE*& buffer) {
    if (!sample) return E_POINTER;
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = sample->GetTime(&start, &stop);
    if (FAILED(hr)) return hr;
    position = start / UNITS;
    LONGLONG want = (stop - start) / UNITS;
    LONGLONG total = 0, available = 0;
    m_queue->Length(&total, &available);
    if (position + want > total) {
        const LONGLONG alignment = m_queue->Alignment();
        // The limit is the size rounded up, not the size itself, because lengths must stay
        // aligned. With 10000 bytes and an alignment of 512 it is 10240, so a request for 4096 at
        // 8192 is cut to 2048 and the stop time is moved to match.
        const LONGLONG rounded = (total + alignment - 1) / alignment * alignment;
        if (position + want > rounded) {
            // A start beyond the rounded end gives length 0 instead of a negative one.
            want = std::max<LONGLONG>(0, rounded - position);
            stop = rounded * UNITS;
            sample->SetTime(&start, &stop);
        }
    }
    length = static_cast<LONG>(std::min<LONGLONG>(want, sample->GetSize()));
    return sample->GetPointer(&buffer);
}

STDMETHODIMP CAsyncOutputPin::Request(IMediaSample* pSample, DWORD_PTR dwUser) {
    LONGLONG position = 0;
    LONG length = 0;
    BYTE* buffer = nullptr;
    HRESULT hr = PrepareSample(pSample, position, length, buffer);
    if (FAILED(hr)) return hr;
    // The sample travels as the context, so Complete can flag it and WaitForNext can return it. No
    // reference is added; the caller keeps the sample alive.
    return m_queue->Request(position, length, TRUE, buffer, pSample, dwUser);
}

STDMETHODIMP CAsyncOutputPin::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) {
    if (!ppSample) return E_POINTER;
    void* context = nullptr;
    LONG actual = 0;
    HRESULT hr = m_queue->WaitForNext(dwTimeout, &context, pdwUser, &actual);
    auto* sample = static_cast<IMediaSample*>(context);
    *ppSample = sample;
    // The data length is set only on success, but the sample is handed back after a failed read
    // too.
    if (SUCCEEDED(hr) && sample) sample->SetActualDataLength(actual);
    return hr;
}

STDMETHODIMP CAsyncOutputPin::SyncReadAligned(IMediaSample* pSample) {
    LONGLONG position = 0;
    LONG length = 0;
    BYTE* buffer = nullptr;
    HRESULT hr = PrepareSample(pSample, position, length, buffer);
    if (FAILED(hr)) return hr;
    // Stays 0 when the queue refuses the alignment, since it then returns without writing the
    // count; the sample is marked empty.
    LONG actual = 0;
    hr = m_queue->SyncReadAligned(position, length, buffer, &actual, pSample);
    pSample->SetActualDataLength(actual);
    return hr;
}

STDMETHODIMP CAsyncOutputPin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
    // A null buffer is tolerated for a read of no bytes.
    if (!pBuffer && lLength > 0) return E_POINTER;
    return m_queue->SyncRead(llPosition, lLength, pBuffer);
}

STDMETHODIMP CAsyncOutputPin::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
    return m_queue->Length(pTotal, pAvailable);
}

// ---------------------------------------------------------------- filter

CAsyncReader::CAsyncReader(LPCTSTR name, LPUNKNOWN pUnk, CAsyncStream* stream, HRESULT* phr,
                           const CMediaType* type)
    : CBaseFilter(name, pUnk, &m_lock, CLSID_AsyncReader), m_stream(stream), m_queue(stream) {
    if (type) {
        m_type = *type;
    } else {
        // Without a given type the stream is described as fixed samples of one byte, so any byte
        // count is a whole number of samples.
        m_type.bFixedSizeSamples = TRUE;
        m_type.lSampleSize = 1;
    }
    HRESULT hr = S_OK;
    m_pin = std::make_unique<CAsyncOutputPin>(&hr, this, &m_queue, &m_lock);
    // Written only on failure, so an error already stored by the caller is not replaced by
    // success.
    if (phr && FAILED(hr)) *phr = hr;
}

CAsyncReader::~CAsyncReader() {
    // The pin holds pointers to this filter, its queue and its lock, so it goes first, while they
    // still exist.
    m_pin.reset();
}

CBasePin* CAsyncReader::GetPin(int n) {
    return n == 0 ? m_pin.get() : nullptr;
}

HRESULT CAsyncReader::ConnectPin(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    // The qualified call is essential: CAsyncOutputPin::Connect forwards to this method, and an
    // ordinary call would come straight back here without end.
    return m_pin->CBasePin::Connect(pReceivePin, pmt);
}

// Passes no type to the base class and then completes m_type here. The pin reads it through
// MediaType() at each use, so setting it after the pin was created is early enough.
CStreamReaderBase::CStreamReaderBase(LPCTSTR name, CAsyncStream* stream, const GUID& subtype, HRESULT* phr)
    : CAsyncReader(name, nullptr, stream, phr) {
    m_type.majortype = MEDIATYPE_Stream;
    m_type.subtype = subtype;
    m_type.bFixedSizeSamples = TRUE;
    m_type.lSampleSize = 1;
}

// Adds IFileSourceFilter, through which a graph can ask for the file name, to the interfaces of
// the base filter.
STDMETHODIMP CStreamReaderBase::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CAsyncReader::NonDelegatingQueryInterface(riid, ppv);
}

// The caller owns the returned copy and frees it with CoTaskMemFree. With no file name set it
// receives an empty string, not null. pmt is optional.
STDMETHODIMP CStreamReaderBase::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    if (!ppszFileName) return E_POINTER;
    // One character more than the name, so the copy takes the terminator of c_str() along.
    const size_t bytes = (m_fileName.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, m_fileName.c_str(), bytes);
    *ppszFileName = copy;
    if (pmt) return CopyMediaType(pmt, &m_type);
    return S_OK;
}
