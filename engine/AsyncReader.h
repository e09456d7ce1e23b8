#pragma once
// The engine's own pull-mode source: a filter with one output pin that
// offers IAsyncReader to a downstream splitter and serves its reads from a
// CAsyncStream through a request queue with one worker thread.

#include "engine/AsyncStreams.h"
#include "platform/dshow/Streams.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class AsyncRequestQueue {
public:
    explicit AsyncRequestQueue(CAsyncStream* stream);
    ~AsyncRequestQueue();
    AsyncRequestQueue(const AsyncRequestQueue&) = delete;
    AsyncRequestQueue& operator=(const AsyncRequestQueue&) = delete;

    // VFW_E_BADALIGN for a misaligned position, length or buffer;
    // VFW_E_WRONG_STATE while flushing.
    HRESULT Request(LONGLONG position, LONG length, BOOL aligned, BYTE* buffer, void* context,
                    DWORD_PTR user);
    // VFW_E_TIMEOUT when nothing completed in time; VFW_E_WRONG_STATE during a
    // flush once every request was handed back.
    HRESULT WaitForNext(DWORD timeoutMs, void** context, DWORD_PTR* user, LONG* actual);
    HRESULT SyncReadAligned(LONGLONG position, LONG length, BYTE* buffer, LONG* actual, void* context);
    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer);
    HRESULT Length(LONGLONG* total, LONGLONG* available);
    HRESULT BeginFlush();
    HRESULT EndFlush();
    DWORD Alignment() const;

private:
    struct ReadRequest {
        LONGLONG position = 0;
        LONG length = 0;
        BOOL aligned = FALSE;
        BYTE* buffer = nullptr;
        void* context = nullptr;
        DWORD_PTR user = 0;
        HRESULT result = VFW_E_TIMEOUT;
    };
    HRESULT Complete(ReadRequest& request);
    bool IsAligned(LONGLONG value) const;
    void WorkerLoop();

    CAsyncStream* const m_stream;
    std::mutex m_lock;
    std::condition_variable m_workChanged;
    std::condition_variable m_doneChanged;
    std::condition_variable m_allDone;
    std::deque<ReadRequest> m_work;
    std::deque<ReadRequest> m_done;
    bool m_flushing = false;
    bool m_waiting = false;
    bool m_stop = false;
    int m_processing = 0;
    std::thread m_worker;
};

class CAsyncReader;

class CAsyncOutputPin : public CBasePin, public IAsyncReader {
public:
    CAsyncOutputPin(HRESULT* phr, CAsyncReader* reader, AsyncRequestQueue* queue, CCritSec* lock);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;

    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CheckMediaType(const CMediaType* pType) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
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
    HRESULT PrepareSample(IMediaSample* sample, LONGLONG& position, LONG& length, BYTE*& buffer);

    std::atomic<bool> m_queriedForReader{false};
    CAsyncReader* const m_reader;
    AsyncRequestQueue* const m_queue;
};

class CAsyncReader : public CBaseFilter {
public:
    // The stream belongs to the caller and must outlive the reader.
    CAsyncReader(LPCTSTR name, LPUNKNOWN pUnk, CAsyncStream* stream, HRESULT* phr,
                 const CMediaType* type = nullptr);
    ~CAsyncReader() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    const CMediaType* MediaType() const { return &m_type; }
    CAsyncStream* Stream() const { return m_stream; }
    // The pin's connection goes through the base pin's negotiation.
    HRESULT ConnectPin(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt);

protected:
    CCritSec m_lock;
    CAsyncStream* m_stream;
    CMediaType m_type;
    AsyncRequestQueue m_queue;
    std::unique_ptr<CAsyncOutputPin> m_pin;

    friend class CAsyncOutputPin;
};

// The stream readers of the file graph: an asynchronous reader over one
// stream with a fixed media type (MEDIATYPE_Stream and a subtype) that also
// answers IFileSourceFilter with the file name the graph object gives it.
class CStreamReaderBase : public CAsyncReader, public IFileSourceFilter {
public:
    CStreamReaderBase(LPCTSTR name, CAsyncStream* stream, const GUID& subtype, HRESULT* phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The stream was opened by the graph object: nothing to do.
    STDMETHODIMP Load(LPCOLESTR, const AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Register() override { return S_OK; }
    STDMETHODIMP Unregister() override { return S_OK; }

    void SetFileName(const std::wstring& name) { m_fileName = name; }
    const std::wstring& FileName() const { return m_fileName; }

private:
    std::wstring m_fileName;
};

class CFileStreamReader : public CStreamReaderBase {
public:
    CFileStreamReader(CAsyncStream* stream, const GUID& subtype, HRESULT* phr)
        : CStreamReaderBase(NAME("Quindle File Stream"), stream, subtype, phr) {}
};

class CCDDAStreamReader : public CStreamReaderBase {
public:
    CCDDAStreamReader(CAsyncStream* stream, HRESULT* phr)
        : CStreamReaderBase(NAME("Quindle CDDA Stream"), stream, MEDIASUBTYPE_WAVE, phr) {}
};
