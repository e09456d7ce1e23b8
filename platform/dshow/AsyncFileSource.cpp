// File Source (Async): a pull-mode file reader (see StockFilters.h).

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/CheckBytes.h"
#include "platform/dshow/StockFilters.h"
#include "platform/text/TextConv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

namespace vek::dshow {

namespace {

// Serves a file's bytes to a downstream parser that pulls them through IAsyncReader. Load opens
// the file and settles the media type, and the single output pin offers that type and turns sample
// times into byte ranges. Asynchronous reads pass from Request through a queue to one worker
// thread and are collected with WaitForNext, while the synchronous calls read on the caller's
// thread. Both routes share one descriptor and the size taken when the file was opened. A flush
// hands queued requests back unread, and Queue refuses new ones until EndFlush.
constexpr LONG kAlignment = 1;

HRESULT HResultFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case ENOTDIR:
    case ENAMETOOLONG:
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EISDIR:
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case ENOMEM:
        return E_OUTOFMEMORY;
    default:
        return E_FAIL;
    }
}

// The open file: reads at a position, safe from several threads.
class FileStream {
public:
    ~FileStream() { Close(); }

    HRESULT Open(const std::wstring& path) {
        Close();
        const std::string narrow = vek::text::WideToUtf8(path);
        const int fd = ::open(narrow.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // Kept before the folder check, whose stat call may overwrite errno.
            const int error = errno;
            if (error == ENOENT) {
                // As on Windows: a missing folder is ERROR_PATH_NOT_FOUND.
                const size_t slash = narrow.find_last_of('/');
                struct stat folder {};
                // "/media/gone/a.avi" is cut to "/media/gone", and if that can't be stat'ed the
                // folder is what is missing. A bare name or a file directly under "/" has no
                // folder worth checking.
                if (slash != std::string::npos && slash > 0 &&
                    ::stat(narrow.substr(0, slash).c_str(), &folder) != 0)
                    return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
            }
            return HResultFromErrno(error);
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            const int error = errno;
            ::close(fd);
            return HResultFromErrno(error);
        }
        // POSIX lets a directory be opened read-only, so open alone doesn't reject one. The result
        // is the same as for EISDIR.
        if (S_ISDIR(info.st_mode)) {
            ::close(fd);
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        }
        // Stored only once every check has passed: after a failed Open the stream is closed with
        // size 0, and Open may be tried again.
        m_fd = fd;
        m_size = info.st_size;
        return S_OK;
    }
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        m_size = 0;
    }
    LONGLONG Size() const { return m_size; }
    // S_OK for all bytes, S_FALSE for a short read (the end), E_FAIL on error.
    HRESULT Read(LONGLONG position, LONG length, BYTE* buffer, LONG* actual) const {
        *actual = 0;
        if (m_fd < 0) return E_UNEXPECTED;
        if (position < 0 || length < 0) return E_INVALIDARG;
        LONG done = 0;
        // pread may deliver less than asked, so it is repeated until the range is full, the file
        // ends or an error occurs. A length of 0 skips the loop and gives S_OK without touching
        // the buffer.
        while (done < length) {
            // pread takes its own offset and leaves the descriptor's file position alone, which is
            // why the worker and synchronous callers can read at once without a lock.
            const ssize_t n = ::pread(m_fd, buffer + done, static_cast<size_t>(length - done),
                                      static_cast<off_t>(position + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                *actual = done;
                return E_FAIL;
            }
            if (n == 0) break;
            done += static_cast<LONG>(n);
        }
        *actual = done;
        return done == length ? S_OK : S_FALSE;
    }

private:
    int m_fd = -1;
    LONGLONG m_size = 0;
};

struct ReadRequest {
    LONGLONG position = 0;
    LONG length = 0;
    LONG actual = 0;
    BYTE* buffer = nullptr;
    IMediaSample* sample = nullptr; // the context; one reference
    DWORD_PTR user = 0;
    // The value a request keeps if a flush takes it off the queue before it is read; Complete
    // overwrites it.
    HRESULT result = VFW_E_TIMEOUT;
};

// The request queue with its worker thread.
class RequestQueue {
public:
    explicit RequestQueue(const FileStream& stream) : m_stream(stream) {}
    ~RequestQueue() {
        // Empties m_work and waits out the read in progress. m_flushing stays set afterwards, so
        // nothing can be queued between here and the join.
        BeginFlush();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_worker.joinable()) m_worker.join();
        // Requests nobody collected still hold their sample reference.
        for (ReadRequest& request : m_done)
            if (request.sample) request.sample->Release();
    }

    HRESULT Queue(ReadRequest request) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_flushing) return VFW_E_WRONG_STATE;
        // The worker starts with the first queued request; a client that reads synchronously never
        // creates it. If the thread can't start, nothing is queued and no reference is taken.
        if (!m_worker.joinable()) {
            try {
                m_worker = std::thread([this] { WorkerLoop(); });
            } catch (...) {
                return E_OUTOFMEMORY;
            }
        }
        // This reference travels with the request from m_work to m_done and then to the caller of
        // WaitForNext, keeping the buffer alive while the worker fills it.
        if (request.sample) request.sample->AddRef();
        m_work.push_back(request);
        m_changed.notify_all();
        return S_OK;
    }

    HRESULT WaitForNext(DWORD timeout, ReadRequest& out) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Finished requests are handed out even during a flush. Once a flush has left nothing
        // queued, being read or finished, the wait ends empty-handed with VFW_E_WRONG_STATE
        // instead of running to its timeout.
        auto ready = [&] { return !m_done.empty() || (m_flushing && m_work.empty() && m_busy == 0); };
        if (timeout == INFINITE)
            m_changed.wait(lock, ready);
        else if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeout), ready))
            return VFW_E_TIMEOUT;
        if (m_done.empty()) return VFW_E_WRONG_STATE;
        out = m_done.front();
        m_done.pop_front();
        return S_OK;
    }

    // Moves waiting requests to m_done unread, so that their samples can still be collected. With
    // A being read and B and C queued, m_done receives B, C and then A: completion order isn't
    // request order here.
    void BeginFlush() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_flushing = true;
        while (!m_work.empty()) {
            m_done.push_back(m_work.front()); // result stays VFW_E_TIMEOUT
            m_work.pop_front();
        }
        m_changed.notify_all();
        // The wait releases the mutex so that the worker can finish. When this returns, the worker
        // is no longer writing into any sample's buffer.
        m_changed.wait(lock, [&] { return m_busy == 0; });
        m_changed.notify_all();
    }

    void EndFlush() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_flushing = false;
        m_changed.notify_all();
    }

    // Touches just the request and the stream, so it needs no lock. The worker calls it with the
    // mutex released, SyncReadAligned on its caller's thread.
    void Complete(ReadRequest& request) const {
        HRESULT hr = m_stream.Read(request.position, request.length, request.buffer, &request.actual);
        request.result = hr;
    }

private:
    void WorkerLoop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_stop || !m_work.empty(); });
            if (m_stop) return;
            ReadRequest request = m_work.front();
            m_work.pop_front();
            // Counted under the same lock as the removal from m_work; otherwise a flush could find
            // the queue empty and miss the read about to start.
            ++m_busy;
            // Released for the read, so that a slow disk doesn't block Queue or WaitForNext.
            lock.unlock();
            Complete(request);
            lock.lock();
            // The count drops and the request enters m_done under one lock, so a waiter never sees
            // m_busy at 0 with the request in neither place.
            --m_busy;
            m_done.push_back(request);
            m_changed.notify_all();
        }
    }

    const FileStream& m_stream;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ReadRequest> m_work;
    std::deque<ReadRequest> m_done;
    int m_busy = 0;
    bool m_flushing = false;
    bool m_stop = false;
    std::thread m_worker;
};

class FileSourceAsync;

class AsyncOutputPin final : public CBasePin, public IAsyncReader {
public:
    AsyncOutputPin(HRESULT* phr, FileSourceAsync* filter, CCritSec* lock);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IAsyncReader) {
            // Records that the peer asked for the reader interface. CheckConnect clears this at
            // the start of an attempt, and CompleteConnect refuses the connection if it is still
            // unset, as the pin has no other way to deliver data.
            m_queriedForReader = true;
            return GetInterface(static_cast<IAsyncReader*>(this), ppv);
        }
        return CBasePin::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CheckMediaType(const CMediaType* pType) override;
    HRESULT CheckConnect(IPin* pPin) override {
        m_queriedForReader = false;
        return CBasePin::CheckConnect(pPin);
    }
    HRESULT CompleteConnect(IPin* pReceivePin) override {
        return m_queriedForReader ? CBasePin::CompleteConnect(pReceivePin) : VFW_E_NO_TRANSPORT;
    }
    HRESULT BreakConnect() override {
        m_queriedForReader = false;
        return CBasePin::BreakConnect();
    }
    // IPin's and IAsyncReader's flush are one method: the reader's.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // IAsyncReader
    STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                  IMemAllocator** ppActual) override;
    STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
    STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
    STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;

private:
    HRESULT PrepareRequest(IMediaSample* pSample, ReadRequest& request);

    std::atomic<bool> m_queriedForReader{false};
    FileSourceAsync* m_source;
};

class FileSourceAsync final : public CBaseFilter, public IFileSourceFilter {
public:
    explicit FileSourceAsync(LPUNKNOWN pUnk)
        : CBaseFilter(NAME("File Source (Async)"), pUnk, &m_lock, CLSID_AsyncReader), m_queue(m_stream) {
        HRESULT hr = S_OK;
        // A failed allocation leaves m_pin null, which shows as a pin count of 0 and makes Load
        // return E_OUTOFMEMORY.
        m_pin = new (std::nothrow) AsyncOutputPin(&hr, this, &m_lock);
    }
    ~FileSourceAsync() override { delete m_pin; }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    int GetPinCount() override { return m_pin ? 1 : 0; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }

    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override {
        CheckPointer(pszFileName, E_POINTER);
        CAutoLock lock(&m_lock);
        // One file per filter: a second Load is refused after a success, but a failed one may be
        // repeated.
        if (m_loaded) return E_UNEXPECTED;
        if (!m_pin) return E_OUTOFMEMORY;
        HRESULT hr = m_stream.Open(pszFileName);
        if (FAILED(hr)) return hr;
        if (pmt) {
            m_type = *pmt;
        } else {
            m_type.InitMediaType();
            m_type.SetType(&MEDIATYPE_Stream);
            DetectedType detected;
            // Succeeds only for a complete read, so a probe that runs past the end of a short file
            // counts as no match.
            const ByteReader read = [this](int64_t offset, size_t length, BYTE* out) {
                LONG actual = 0;
                return m_stream.Read(offset, static_cast<LONG>(length), out, &actual) == S_OK;
            };
            // An unrecognised file still loads. Its null subtype makes CheckMediaType accept any
            // subtype of the stream type.
            if (DetectMediaType(m_stream.Size(), read, detected) && detected.major == MEDIATYPE_Stream)
                m_type.SetSubtype(&detected.subtype);
            else
                m_type.SetSubtype(&MEDIASUBTYPE_NULL);
        }
        m_fileName = pszFileName;
        m_loaded = true;
        return S_OK;
    }

    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override {
        CheckPointer(ppszFileName, E_POINTER);
        *ppszFileName = nullptr;
        CAutoLock lock(&m_lock);
        if (!m_loaded) return E_FAIL;
        HRESULT hr = AMGetWideString(m_fileName.c_str(), ppszFileName);
        if (FAILED(hr)) return hr;
        if (pmt) {
            hr = CopyMediaType(pmt, &m_type);
            if (FAILED(hr)) {
                // The caller gets both results or neither, so the string already allocated is
                // freed.
                CoTaskMemFree(*ppszFileName);
                *ppszFileName = nullptr;
                return hr;
            }
        }
        return S_OK;
    }

    const CMediaType& Type() const { return m_type; }
    bool Loaded() const { return m_loaded; }
    FileStream& Stream() { return m_stream; }
    RequestQueue& Queue() { return m_queue; }

private:
    CCritSec m_lock;
    FileStream m_stream;
    // Must stay declared after m_stream: members are destroyed in reverse order, so the worker is
    // joined before the descriptor it reads from is closed.
    RequestQueue m_queue;
    AsyncOutputPin* m_pin = nullptr;
    CMediaType m_type;
    std::wstring m_fileName;
    bool m_loaded = false;
};

AsyncOutputPin::AsyncOutputPin(HRESULT* phr, FileSourceAsync* filter, CCritSec* lock)
    : CBasePin(NAME("Async output pin"), filter, lock, phr, L"Output", PINDIR_OUTPUT), m_source(filter) {}

HRESULT AsyncOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0 || !m_source->Loaded()) return VFW_S_NO_MORE_ITEMS;
    *pMediaType = m_source->Type();
    return S_OK;
}

HRESULT AsyncOutputPin::CheckMediaType(const CMediaType* pType) {
    CAutoLock lock(m_pLock);
    if (!m_source->Loaded()) return S_FALSE;
    const CMediaType& own = m_source->Type();
    if (*pType->Type() != *own.Type()) return S_FALSE;
    // The wildcard works one way: a null subtype on the file's side matches anything, while one
    // proposed by the peer matches only if the file's is null too.
    if (*own.Subtype() == GUID_NULL || *pType->Subtype() == *own.Subtype()) return S_OK;
    return S_FALSE;
}

STDMETHODIMP AsyncOutputPin::RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                              IMemAllocator** ppActual) {
    CheckPointer(pProps, E_POINTER);
    CheckPointer(ppActual, E_POINTER);
    *ppActual = nullptr;
    if (pProps->cbAlign == 0 || pProps->cbAlign % kAlignment != 0) pProps->cbAlign = kAlignment;
    // Tries one allocator and checks the alignment it really granted. On success the AddRef gives
    // the caller its own reference, which also keeps the fallback allocator alive after the local
    // ComPtr lets go.
    auto tryAllocator = [&](IMemAllocator* allocator) -> HRESULT {
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = allocator->SetProperties(pProps, &actual);
        if (SUCCEEDED(hr) && actual.cbAlign % kAlignment == 0) {
            allocator->AddRef();
            *ppActual = allocator;
            return S_OK;
        }
        return FAILED(hr) ? hr : VFW_E_BADALIGN;
    };
    // A preferred allocator that fails is not an error; a new memory allocator is tried instead.
    if (pPreferred && SUCCEEDED(tryAllocator(pPreferred))) return S_OK;
    ComPtr<IMemAllocator> allocator;
    HRESULT hr = CreateMemoryAllocator(allocator.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    return tryAllocator(allocator.Get());
}

// Sample times carry byte offsets multiplied by UNITS (10,000,000). Start 40,960,000,000 and stop
// 81,920,000,000 mean 4096 bytes at offset 4096. In a file of 5000 bytes the length is cut to 904
// and the stop time is rewritten to 50,000,000,000.
HRESULT AsyncOutputPin::PrepareRequest(IMediaSample* pSample, ReadRequest& request) {
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = pSample->GetTime(&start, &stop);
    if (FAILED(hr)) return hr;
    LONGLONG position = start / UNITS;
    LONGLONG length = (stop - start) / UNITS;
    if (position < 0 || length < 0) return E_INVALIDARG;
    const LONGLONG total = m_source->Stream().Size();
    if (position + length > total) {
        // Cut the request at the end (rounded up to the alignment).
        const LONGLONG end = (total + kAlignment - 1) / kAlignment * kAlignment;
        if (position + length > end) {
            length = end - position;
            // A request starting beyond the end becomes an empty read, not an error.
            if (length < 0) length = 0;
            stop = (position + length) * UNITS;
            pSample->SetTime(&start, &stop);
        }
    }
    // Keeps the read inside the sample's buffer. GetSize returns a LONG, so this also guarantees
    // that the length survives the cast below.
    if (length > pSample->GetSize()) return E_INVALIDARG;
    BYTE* buffer = nullptr;
    hr = pSample->GetPointer(&buffer);
    if (FAILED(hr)) return hr;
    request.position = position;
    request.length = static_cast<LONG>(length);
    request.buffer = buffer;
    // No reference is taken here: Queue adds one for asynchronous requests, and a synchronous read
    // relies on the caller's.
    request.sample = pSample;
    return S_OK;
}

STDMETHODIMP AsyncOutputPin::Request(IMediaSample* pSample, DWORD_PTR dwUser) {
    CheckPointer(pSample, E_POINTER);
    ReadRequest request;
    HRESULT hr = PrepareRequest(pSample, request);
    if (FAILED(hr)) return hr;
    request.user = dwUser;
    return m_source->Queue().Queue(request);
}

STDMETHODIMP AsyncOutputPin::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) {
    CheckPointer(ppSample, E_POINTER);
    *ppSample = nullptr;
    if (pdwUser) *pdwUser = 0;
    ReadRequest request;
    HRESULT hr = m_source->Queue().WaitForNext(dwTimeout, request);
    // Here no request was obtained and *ppSample stays null. Past this point the sample is handed
    // over even if its read failed, so VFW_E_TIMEOUT with a sample means a flushed request, and
    // without one a real timeout.
    if (FAILED(hr)) return hr;
    // The caller gets the queue's reference on the sample.
    *ppSample = request.sample;
    if (pdwUser) *pdwUser = request.user;
    hr = request.result;
    if (hr == S_FALSE) {
        // A short read is fine only when it reached the end.
        hr = request.position + request.actual == m_source->Stream().Size() ? S_OK : E_FAIL;
    }
    if (request.sample && SUCCEEDED(request.result)) request.sample->SetActualDataLength(request.actual);
    return hr;
}

STDMETHODIMP AsyncOutputPin::SyncReadAligned(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    ReadRequest request;
    HRESULT hr = PrepareRequest(pSample, request);
    if (FAILED(hr)) return hr;
    // Bypasses the queue, so it neither waits behind pending requests nor is refused during a
    // flush.
    m_source->Queue().Complete(request);
    pSample->SetActualDataLength(request.actual);
    hr = request.result;
    if (hr == S_FALSE) hr = request.position + request.actual == m_source->Stream().Size() ? S_OK : E_FAIL;
    return hr;
}

STDMETHODIMP AsyncOutputPin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
    CheckPointer(pBuffer, E_POINTER);
    if (llPosition < 0 || lLength < 0) return E_INVALIDARG;
    LONG actual = 0;
    // Unlike the sample-based reads, the range isn't cut to the file: running past the end gives
    // S_FALSE, without telling how many bytes arrived.
    return m_source->Stream().Read(llPosition, lLength, pBuffer, &actual);
}

STDMETHODIMP AsyncOutputPin::BeginFlush() {
    m_source->Queue().BeginFlush();
    return S_OK;
}

STDMETHODIMP AsyncOutputPin::EndFlush() {
    m_source->Queue().EndFlush();
    return S_OK;
}

STDMETHODIMP AsyncOutputPin::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
    // The whole file counts as available at once, so both values are the size taken at Open, or 0
    // before a file is loaded. Either pointer may be null.
    const LONGLONG size = m_source->Stream().Size();
    if (pTotal) *pTotal = size;
    if (pAvailable) *pAvailable = size;
    return S_OK;
}

} // namespace

CUnknown* CALLBACK CreateFileSourceAsync(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* filter = new (std::nothrow) FileSourceAsync(pUnk);
    if (!filter) {
        if (phr) *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    // The filter is returned even without its pin; the failure is reported through phr alone.
    if (filter->GetPinCount() == 0 && phr) *phr = E_OUTOFMEMORY;
    return filter;
}

} // namespace vek::dshow
