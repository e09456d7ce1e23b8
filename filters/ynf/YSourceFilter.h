#pragma once
// The base of the packet-fed source filters (SHOUTcast, Ogg): the filter's
// worker reads the source and routes YPackets by stream id to the queues of
// its pins; every pin's thread turns its packets into media samples (times
// divided by the playback rate) and delivers them. A seek flushes every pin,
// restarts the worker's pass at the new position and restarts the pins.

#include "filters/ynf/PacketQueue.h"

#include "platform/dshow/Source.h"
#include "platform/dshow/SourceSeeking.h"
#include "platform/dshow/Streams.h"

#include <atomic>
#include <string>
#include <vector>

namespace vek::ynf {

struct SourcePinInfo {
    std::wstring name;
    int32_t streamId = 0;
    int32_t maxPackets = 10000;
    int32_t maxBytes = 0xA00000;
    std::vector<CMediaType> mediaTypes;
};

// FillSample's answers besides S_OK.
inline constexpr HRESULT kFillEndOfStream = 1;
inline constexpr HRESULT kFillNoPacket = 0x100;

class YSourcePin;

class YSourceFilter : public CSource, public CAMThread {
public:
    enum WorkerCommand : DWORD { kCmdExit = 0, kCmdSeek = 1 };

    YSourceFilter(LPCTSTR name, LPUNKNOWN owner, const CLSID& clsid, HRESULT* phr);
    ~YSourceFilter() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Takes the packet: routes it to the pin of its stream (S_FALSE, dropped,
    // without a connected one) with its times made relative to the pass.
    HRESULT DeliverPacket(YPacket* packet);
    void ChangeStartPosition(YSourcePin* pin, REFERENCE_TIME start);
    void BeginFlushAllPins(REFERENCE_TIME start);
    void EndFlushAllPins();
    YSourcePin* FindPinByStreamId(int32_t streamId);
    YSourcePin* SourcePin(int i);
    // Whether the worker has a command waiting (a seek or the exit), or one is
    // on its way: a worker woken by OnWorkerRequest sees it before it is sent.
    bool WorkerRequestPending();
    // Returns once no worker is preparing the pins (OnStartStreaming). A seek
    // or a pin's restart that flushed the pins while the new worker restarts
    // them could find a pin thread it had stopped running again and held in a
    // paused renderer by the worker's first samples: its CMD_RUN would never
    // be answered.
    void WaitForPreparedPins();
    REFERENCE_TIME Duration() const { return m_duration; }

    // State changes shared by the subclasses.
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP Stop() override;

protected:
    virtual HRESULT OnStartStreaming() = 0;
    virtual void SeekSource(REFERENCE_TIME start) = 0;
    virtual void DeliverSource() = 0;
    // Runs before the worker is sent a command (a seek or the exit), once
    // WorkerRequestPending answers true, so that a worker blocked on its
    // source can be woken and will not wait again.
    virtual void OnWorkerRequest(DWORD /*command*/) {}
    // Wakes the worker (OnWorkerRequest) and sends it the command.
    DWORD SendWorkerCommand(DWORD command);

    DWORD ThreadProc() override;

    REFERENCE_TIME m_duration = 0;
    // Written before the worker is sent a seek (or started), read by the worker after.
    REFERENCE_TIME m_segmentStart = 0;
    // Set by a seek; the worker's first pass may read it while a seek that
    // waited for the pins to be prepared sets it.
    std::atomic<REFERENCE_TIME> m_pendingStart{-1};
    // The worker's packets move it while a seek compares and sets it.
    std::atomic<REFERENCE_TIME> m_position{-1};

private:
    // The commands being sent; counted from before the worker is woken until it has answered.
    std::atomic<int> m_commandsComing{0};
    CAMEvent m_startEvent; // auto-reset
    // Manual-reset: cleared while a new worker runs OnStartStreaming.
    CAMEvent m_pinsPrepared{TRUE};
};

class YSourcePin : public CSourceStream, public CSourceSeeking {
public:
    YSourcePin(HRESULT* phr, YSourceFilter* filter, const SourcePinInfo& info);
    ~YSourcePin() override;

    // Two CUnknown bases (the pin's and the seeking part's): the pin's one owns.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return CSourceStream::GetOwner()->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CSourceStream::GetOwner()->Release(); }
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override { return CSourceStream::NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override { return CSourceStream::NonDelegatingRelease(); }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Takes the packet (null: the end marker); waits while the queue is full.
    HRESULT QueuePacket(YPacket* packet);
    virtual HRESULT BeginFlushAt(REFERENCE_TIME start);
    HRESULT DeliverEndFlush() override;
    virtual HRESULT FillSample(IMediaSample** sample);

    int32_t StreamId() const { return m_streamId; }
    // The first of the types the pin offers; null when it offers none.
    const CMediaType* FirstMediaType() const { return m_types.empty() ? nullptr : &m_types.front(); }
    PacketQueue& Queue() { return m_queue; }
    double Rate() const { return m_dRateSeeking.load(); }
    REFERENCE_TIME SeekingStart() const;
    REFERENCE_TIME SeekingStop() const;
    DWORD SeekingCaps() const { return m_dwSeekingCaps; }

protected:
    HRESULT FillBuffer(IMediaSample*) override { return E_NOTIMPL; }
    HRESULT OnThreadStartPlay() override;
    HRESULT DoBufferProcessingLoop() override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int index, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    // Before each sample: true when it took a request (in *command) while it held the stream.
    virtual bool HoldWhileBuffering(Command* /*command*/) { return false; }

    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override;
    HRESULT ChangeRate() override;

    YSourceFilter* m_source;
    std::vector<CMediaType> m_types;
    int32_t m_streamId;
    PacketQueue m_queue;
    bool m_discontinuityPending = false;
    int32_t m_maxPackets;
    int32_t m_maxBytes;

private:
    void Restart();

    // The seeking lock: the pin's thread reads the positions under it while
    // the filter's Stop may hold the state lock and wait for that thread.
    CCritSec m_seekLock;
};

} // namespace vek::ynf
