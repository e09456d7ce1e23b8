#pragma once
// Two small filters the engine builds itself, without a class factory:
//
// CNullTextRenderer takes text, script-command and subtitle streams and drops
// their samples, so that such outputs of splitters have somewhere to connect.
// It grows a new input pin whenever all its pins are connected.
//
// CDumpRenderer writes every sample's bytes, as they are, to a file named
// through IFileSinkFilter (the mobile-TV recording graph puts it behind an
// infinite pin tee as "File Writer").

#include "engine/GraphMain.h"
#include "platform/dshow/Streams.h"

#include <memory>
#include <string>
#include <vector>

class CNullTextRenderer : public CBaseFilter {
public:
    class CTextInputPin : public CBaseInputPin {
    public:
        CTextInputPin(CNullTextRenderer* filter, CCritSec* lock, HRESULT* phr);
        HRESULT CheckMediaType(const CMediaType* pmt) override;
        HRESULT CompleteConnect(IPin* pReceivePin) override;
        HRESULT BreakConnect() override;
        STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;

    private:
        CNullTextRenderer* m_owner;
    };

    explicit CNullTextRenderer(HRESULT* phr);
    ~CNullTextRenderer() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

private:
    friend class CTextInputPin;
    HRESULT OnPinConnected();

    CCritSec m_lock;
    std::vector<std::unique_ptr<CTextInputPin>> m_pins;
};

class CDumpRenderer;

class CDumpFilter : public CBaseFilter {
public:
    CDumpFilter(CDumpRenderer* dump, LPUNKNOWN pUnk, CCritSec* lock, HRESULT* phr);
    CBasePin* GetPin(int n) override;
    int GetPinCount() override { return 1; }
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;

private:
    CDumpRenderer* const m_dump;
};

class CDumpInputPin : public CRenderedInputPin {
public:
    CDumpInputPin(CDumpRenderer* dump, LPUNKNOWN pUnk, CBaseFilter* filter, CCritSec* lock,
                  CCritSec* receiveLock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    REFERENCE_TIME LastTime() const { return m_lastTime; }

private:
    CDumpRenderer* const m_dump;
    CCritSec* const m_receiveLock;
    REFERENCE_TIME m_lastTime = 0;
};

class CDumpRenderer : public CUnknown, public IFileSinkFilter {
public:
    CDumpRenderer(LPUNKNOWN pUnk, HRESULT* phr);
    ~CDumpRenderer() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFileSinkFilter. A name longer than 260 characters gives 206 (the
    // system error "file name too long" as it is, not as an HRESULT); an empty
    // name is kept and gives S_FALSE.
    STDMETHODIMP SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    HRESULT OpenFile();
    HRESULT CloseFile();
    HRESULT Write(const BYTE* data, LONG length);
    bool HasWriteError() const { return m_writeError; }
    bool IsFileOpen() const;

    // The warning about a full disk, shown by the graph object on the UI
    // thread when the writer's abort event (carrying ERROR_DISK_FULL) arrives.
    static void ShowDiskFullWarning(HWND owner);

private:
    friend class CDumpFilter;
    friend class CDumpInputPin;
    // A full disk: the file is closed, the flag set and the graph told
    // (EC_ERRORABORT with the disk-full HRESULT), whose handler shows the
    // warning. The streaming thread neither stops the filter (its state lock
    // is taken before the receive lock everywhere else) nor waits for the user.
    HRESULT HandleWriteFailure(DWORD error);

    CCritSec m_filterLock;
    CCritSec m_receiveLock;
    std::unique_ptr<CDumpFilter> m_filter;
    std::unique_ptr<CDumpInputPin> m_pin;
    vek::ComPtr<IUnknown> m_position;
    std::wstring m_fileName;
    bool m_hasName = false;
    HANDLE m_file = INVALID_HANDLE_VALUE; // guarded by the receive lock
    std::atomic<bool> m_writeError{false};
};

// The MD5 of the UTF-16 bytes of the text as 32 lower-case hexadecimal digits.
std::wstring Md5HexString(const std::wstring& text);
