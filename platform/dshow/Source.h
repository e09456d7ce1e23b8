#pragma once
// Push sources: CSource holds any number of CSourceStream output pins; each
// pin runs its own streaming thread that fills buffers (FillBuffer) and
// delivers them. The thread obeys commands sent with CallWorker:
// CMD_INIT (OnThreadCreate), CMD_PAUSE and CMD_RUN (start or continue
// delivering), CMD_STOP (stop delivering), CMD_EXIT (end the thread).
// Activating a connected pin (the filter's Pause out of Stop) starts its
// thread and sends CMD_INIT and CMD_PAUSE; deactivating it decommits the
// allocator, which releases a blocked GetDeliveryBuffer, then sends CMD_STOP
// and CMD_EXIT and waits for the thread.

#include "platform/dshow/BaseFilter.h"

#include <vector>

class CSourceStream;

class CSource : public CBaseFilter {
public:
    CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr);
    CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid);
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    // The index of a pin of this filter, -1 when it is none.
    int FindPinNumber(IPin* iPin);

    CCritSec* pStateLock() { return &m_cStateLock; }

    // Called by the pins' constructors and destructors.
    HRESULT AddPin(CSourceStream* pStream);
    HRESULT RemovePin(CSourceStream* pStream);

protected:
    int m_iPins = 0;
    CSourceStream** m_paStreams = nullptr; // owned by the pins: a pin removes itself when deleted
    CCritSec m_cStateLock;
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
public:
    CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName);
    ~CSourceStream() override;

    STDMETHODIMP QueryId(LPWSTR* Id) override;

protected:
    CSource* m_pFilter;

    // Fill the sample: S_OK deliver it, S_FALSE end of stream, an error
    // ends the stream with EC_ERRORABORT.
    virtual HRESULT FillBuffer(IMediaSample* pSample) = 0;
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }

    HRESULT Active() override;
    HRESULT Inactive() override;

public:
    enum Command { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
    HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
    HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
    HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
    HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
    HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }

protected:
    Command GetRequest() { return static_cast<Command>(CAMThread::GetRequest()); }
    BOOL CheckRequest(Command* pCom) {
        DWORD command = 0;
        if (!CAMThread::CheckRequest(&command)) return FALSE;
        if (pCom) *pCom = static_cast<Command>(command);
        return TRUE;
    }

    DWORD ThreadProc() override;
    // Delivers until a command arrives (S_FALSE after CMD_STOP) or the stream ends.
    virtual HRESULT DoBufferProcessingLoop();

    // One type by default: GetMediaType(CMediaType*) at position 0.
    HRESULT CheckMediaType(const CMediaType* pMediaType) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    virtual HRESULT GetMediaType(CMediaType* /*pMediaType*/) { return E_UNEXPECTED; }

public:
    using CBaseOutputPin::Run;
};
