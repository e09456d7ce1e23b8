#pragma once
// The filter and pin base classes: CBaseFilter, CBasePin with the connection
// negotiation, the pin and media-type enumerators, CBaseOutputPin with the
// allocator decision and delivery, CBaseInputPin with the receive checks and
// flushing, and CRenderedInputPin, which reports EC_COMPLETE.
//
// Negotiation (CBasePin::Connect): a fully specified type is tried alone;
// otherwise the receiving pin's types are tried first, then this pin's own,
// each filtered by the partial type. Each attempt runs CheckConnect,
// CheckMediaType, SetMediaType, the peer's ReceiveConnection and
// CompleteConnect; a failure anywhere undoes it with BreakConnect.

#include "platform/com/CUnknown.h"
#include "platform/dshow/Allocator.h"
#include "platform/dshow/Interfaces.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/RefTime.h"
#include "platform/dshow/WxUtil.h"

#include <atomic>
#include <vector>

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
    friend class CBasePin;

public:
    CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
    CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist
    STDMETHODIMP GetClassID(CLSID* pClsID) override;

    // IMediaFilter
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;
    // Stop deactivates, Pause activates the connected pins; Run pauses first
    // when stopped, then tells the connected pins the start time.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;

    // The clock's time minus the start time; VFW_E_NO_CLOCK without a clock.
    // Takes no lock, so streaming threads may call it.
    virtual HRESULT StreamTime(CRefTime& rtStream);
    BOOL IsActive() const { return m_State != State_Stopped; }
    BOOL IsStopped() const { return m_State == State_Stopped; }

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    // By the pin's name (its id).
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    // Keeps the graph and its event sink without references.
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // Sends an event to the graph (EC_COMPLETE carries the filter as second
    // parameter); E_NOTIMPL outside a graph.
    HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);
    IFilterGraph* GetFilterGraph() const { return m_pGraph; }
    // Through the graph's IFilterGraph2::ReconnectEx, else IFilterGraph::Reconnect.
    HRESULT ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt);

    virtual LONG GetPinVersion();
    void IncrementPinVersion();
    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

    // IAMovieSetup: registers or removes the filter of GetSetupData.
    STDMETHODIMP Register() override;
    STDMETHODIMP Unregister() override;
    virtual AMOVIESETUP_FILTER* GetSetupData() { return nullptr; }

protected:
    std::atomic<FILTER_STATE> m_State{State_Stopped};
    vek::dshow::AtomicPtr<IReferenceClock> m_pClock; // one reference
    CRefTime m_tStart;
    CLSID m_clsid;
    CCritSec* m_pLock;
    WCHAR* m_pName = nullptr;
    vek::dshow::AtomicPtr<IFilterGraph> m_pGraph;     // no reference
    vek::dshow::AtomicPtr<IMediaEventSink> m_pSink;   // no reference
    std::atomic<LONG> m_PinVersion{1};
};

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
             PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // A pin lives as long as its filter: its references are the filter's.
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;

    // IPin
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
    STDMETHODIMP SetSink(IQualityControl* piqc) override;

    BOOL IsConnected() const { return m_Connected != nullptr; }
    IPin* GetConnected() const { return m_Connected; }
    BOOL IsStopped() const { return m_pFilter->m_State == State_Stopped; }

    virtual LONG GetMediaTypeVersion();
    void IncrementTypeVersion();

    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME tStart);

    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    virtual HRESULT CheckConnect(IPin* pPin);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    // The types the pin offers, position 0 first: VFW_S_NO_MORE_ITEMS past
    // the last; the base offers none (E_UNEXPECTED).
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);

    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    double CurrentRate() const { return m_dRate; }
    LPWSTR Name() const { return m_pName; }
    void SetReconnectWhenActive(bool bCanReconnect) { m_bCanReconnectWhenActive = bCanReconnect; }
    bool CanReconnectWhenActive() const { return m_bCanReconnectWhenActive; }

protected:
    STDMETHODIMP DisconnectInternal();
    HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
    HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);

    WCHAR* m_pName = nullptr;
    IPin* m_Connected = nullptr; // one reference
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;
    std::atomic<bool> m_bRunTimeError{false};
    bool m_bCanReconnectWhenActive = false;
    bool m_bTryMyTypesFirst = false;
    CBaseFilter* m_pFilter;
    IQualityControl* m_pQSink = nullptr; // no reference
    std::atomic<LONG> m_TypeVersion{1};
    CMediaType m_mt;
    CRefTime m_tStart;
    CRefTime m_tStop{MAX_TIME};
    std::atomic<double> m_dRate{1.0};
};

class CEnumPins final : public IEnumPins {
public:
    CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins);
    virtual ~CEnumPins();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // VFW_E_ENUM_OUT_OF_SYNC once the filter's pins changed (Reset resyncs).
    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) override;

private:
    bool OutOfSync() const;

    std::atomic<LONG> m_cRef{1};
    int m_Position = 0;
    LONG m_Version;
    CBaseFilter* m_pFilter; // one reference
};

class CEnumMediaTypes final : public IEnumMediaTypes {
public:
    CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes);
    virtual ~CEnumMediaTypes();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // Each type is a task-memory copy the caller frees with DeleteMediaType.
    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

private:
    std::atomic<LONG> m_cRef{1};
    int m_Position = 0;
    LONG m_Version;
    CBasePin* m_pPin; // one reference
};

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CBaseOutputPin() override;

    // Decides the allocator.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // The input pin's allocator first (sized by DecideBufferSize, accepted by
    // NotifyAllocator), else this pin's own from InitAllocator.
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc);
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime, DWORD dwFlags);
    virtual HRESULT Deliver(IMediaSample* pSample);
    // A new CMemAllocator.
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;   // commits the allocator
    HRESULT Inactive() override; // decommits it, which wakes a blocked GetDeliveryBuffer

    // Output pins are not sent these.
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

protected:
    IMemAllocator* m_pAllocator = nullptr; // one reference
    IMemInputPin* m_pInputPin = nullptr;   // one reference, the connected pin's
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    // Checks the state and reads the sample's properties into SampleProps();
    // a sample carrying a type the pin refuses is a run-time error
    // (end of stream, EC_ERRORABORT, VFW_E_INVALIDMEDIATYPE).
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
    STDMETHODIMP ReceiveCanBlock() override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;

    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    HRESULT BreakConnect() override;
    BOOL IsReadOnly() const { return m_bReadOnly; }
    BOOL IsFlushing() const { return m_bFlushing; }
    // S_OK, S_FALSE while flushing, VFW_E_WRONG_STATE when stopped,
    // VFW_E_RUNTIME_ERROR after a run-time error.
    virtual HRESULT CheckStreaming();
    HRESULT PassNotify(Quality& q);
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
    HRESULT Inactive() override;
    AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }

protected:
    IMemAllocator* m_pAllocator = nullptr; // one reference
    BYTE m_bReadOnly = FALSE;
    std::atomic<BYTE> m_bFlushing{FALSE};
    AM_SAMPLE2_PROPERTIES m_SampleProps{};
    CMediaType m_sampleType; // a type change read from a sample without IMediaSample2
};

class CRenderedInputPin : public CBaseInputPin {
public:
    CRenderedInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);

    // EC_COMPLETE once, when the filter runs (now or when it is next run).
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP EndFlush() override;
    HRESULT Active() override;
    HRESULT Run(REFERENCE_TIME tStart) override;

protected:
    std::atomic<BOOL> m_bAtEndOfStream{FALSE};
    std::atomic<BOOL> m_bCompleteNotified{FALSE};

private:
    void DoCompleteHandling();
};

namespace vek::dshow {
// A task-memory copy of a wide string (null for null), as QueryId hands out.
HRESULT AMGetWideString(LPCWSTR psz, LPWSTR* ppszReturn);
} // namespace vek::dshow
using vek::dshow::AMGetWideString;

HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator);
