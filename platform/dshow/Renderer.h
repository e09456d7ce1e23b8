#pragma once
// CBaseRenderer: a filter with one input pin that presents samples at their
// time on the reference clock (at once without a clock), cues the first
// sample while paused (the graph sees VFW_S_STATE_INTERMEDIATE until one
// arrived or the stream ended), holds its last sample, and reports the end of
// the stream with EC_COMPLETE when the last sample's stop time is reached
// while running. Flushing and stopping release a streaming thread that waits
// inside Receive. Seeking is passed upstream; the current position is that
// of the sample presented last.
//
// Frame stepping (IVideoFrameStep) is offered by renderers that say so
// (SupportsFrameStep): after the asked number of samples the renderer holds
// the stream and sends EC_STEP_COMPLETE, and the graph pauses.
//
// Locks: m_InterfaceLock is the filter lock (state changes, flushing);
// m_RendererLock guards the sample and end-of-stream state.

#include "platform/core/TimerQueue.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/PosPassThru.h"

#include <atomic>
#include <mutex>

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
public:
    CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR Name);

    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    STDMETHODIMP QueryId(LPWSTR* Id) override;
    // The pin's own allocator maps a buffer of 2 MB or more (a picture, which
    // the upstream filter writes whole) on its own, asking for 2 MB pages.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    // A failure while running (not stopping or flushing) is reported once
    // with EC_ERRORABORT and ends the stream.
    STDMETHODIMP Receive(IMediaSample* pMediaSample) override;

    IMemAllocator* Allocator() const { return m_pAllocator; }

protected:
    CBaseRenderer* m_pRenderer;
};

class CBaseRenderer : public CBaseFilter, public IVideoFrameStep {
    friend class CRendererInputPin;

public:
    CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseRenderer() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    virtual HRESULT GetMediaPositionInterface(REFIID riid, void** ppv);

    virtual HRESULT SourceThreadCanWait(BOOL bCanWait);
    virtual HRESULT CompleteStateChange(FILTER_STATE OldState);
    void Ready() { m_evComplete.Set(); }
    void NotReady() { m_evComplete.Reset(); }
    BOOL CheckReady() { return m_evComplete.Check(); }

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    FILTER_STATE GetRealState() const { return m_State; }
    void SetRepaintStatus(BOOL bRepaint) { m_bRepaintStatus = bRepaint; }

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME StartTime) override;
    // Waits up to dwMSecs for a paused renderer to cue; VFW_S_STATE_INTERMEDIATE meanwhile.
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;

    // IVideoFrameStep (E_NOTIMPL unless SupportsFrameStep).
    STDMETHODIMP Step(DWORD dwFrames, IUnknown* pStepObject) override;
    STDMETHODIMP CanStep(LONG bMultiple, IUnknown* pStepObject) override;
    STDMETHODIMP CancelStep() override;

    virtual void OnReceiveFirstSample(IMediaSample* /*pMediaSample*/) {}
    virtual void OnRenderStart(IMediaSample* pMediaSample);
    virtual void OnRenderEnd(IMediaSample* pMediaSample);
    // Notes a video frame just shown by a running renderer for the benchmarks' frame trace.
    void TracePresentedFrame(IMediaSample* pMediaSample);
    virtual HRESULT OnStartStreaming() { return S_OK; }
    virtual HRESULT OnStopStreaming() { return S_OK; }
    virtual void OnWaitStart() {}
    virtual void OnWaitEnd() {}
    virtual void PrepareRender() {}

    // FALSE drops the sample (its times cannot be scheduled).
    virtual BOOL ScheduleSample(IMediaSample* pMediaSample);
    // S_OK: render now (no clock or no time); S_FALSE: schedule; an error drops it.
    virtual HRESULT GetSampleTimes(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime,
                                   REFERENCE_TIME* pEndTime);
    virtual HRESULT ShouldDrawSampleNow(IMediaSample* pMediaSample, REFERENCE_TIME* ptrStart,
                                        REFERENCE_TIME* ptrEnd);

    void TimerCallback();
    void ResetEndOfStreamTimer();
    HRESULT NotifyEndOfStream();
    virtual HRESULT SendEndOfStream();
    virtual HRESULT ResetEndOfStream();
    virtual HRESULT EndOfStream();

    void SignalTimerFired() { m_dwAdvise = 0; }
    virtual HRESULT CancelNotification();
    virtual HRESULT ClearPendingSample();

    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT StartStreaming();
    virtual HRESULT StopStreaming();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();

    virtual HRESULT BreakConnect();
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    virtual HRESULT CompleteConnect(IPin* pReceivePin);

    virtual HRESULT PrepareReceive(IMediaSample* pMediaSample);
    virtual HRESULT Receive(IMediaSample* pMediaSample);
    virtual BOOL HaveCurrentSample();
    virtual IMediaSample* GetCurrentSample(); // with a reference
    virtual HRESULT Render(IMediaSample* pMediaSample);

    // S_FALSE: nothing new was shown (a frame step does not count the sample).
    virtual HRESULT DoRenderSample(IMediaSample* pMediaSample) = 0;
    virtual HRESULT CheckMediaType(const CMediaType*) = 0;
    // Renderers that can step frame by frame answer TRUE.
    virtual BOOL SupportsFrameStep() { return FALSE; }

    void WaitForReceiveToComplete();
    BOOL IsEndOfStream() const { return m_bEOS; }
    BOOL IsEndOfStreamDelivered() const { return m_bEOSDelivered; }
    BOOL IsStreaming() const { return m_bStreaming; }

protected:
    HRESULT WaitForRenderTime();

    CCritSec m_InterfaceLock;
    CCritSec m_RendererLock;
    IQualityControl* m_pQSink = nullptr;
    std::atomic<BOOL> m_bRepaintStatus{TRUE};
    std::atomic<BOOL> m_bInReceive{FALSE};
    REFERENCE_TIME m_SignalTime = 0;
    HANDLE m_EndOfStreamTimer = nullptr;
    CCritSec m_ObjectCreationLock;

    CRendererPosPassThru* m_pPosition = nullptr;
    IUnknown* m_pPositionUnknown = nullptr; // the pass-through's own unknown
    CAMEvent m_RenderEvent;
    CAMEvent m_ThreadSignal{TRUE};
    CAMEvent m_evComplete{TRUE};
    std::atomic<BOOL> m_bAbort{FALSE};
    std::atomic<BOOL> m_bStreaming{FALSE};
    std::atomic<DWORD_PTR> m_dwAdvise{0};
    IMediaSample* m_pMediaSample = nullptr;
    std::atomic<BOOL> m_bEOS{FALSE};
    std::atomic<BOOL> m_bEOSDelivered{FALSE};
    CRendererInputPin* m_pInputPin = nullptr;

    // Frame stepping: frames still to render (-1: not stepping), and the hold
    // after the last one until the graph pauses. The count, the hold and its
    // event change together under m_stepLock; each Step call has its serial,
    // so a frame on its way to the screen when a new step is asked counts for
    // the step it was rendered for, not for the new one.
    void ReleaseStepHold(bool endStep);
    std::mutex m_stepLock;
    uint64_t m_stepSerial = 0;
    std::atomic<LONG> m_lFramesToStep{-1};
    std::atomic<bool> m_bStepHold{false};
    CAMEvent m_evStepRelease{TRUE};
    // A sample of the stream has been shown since the last stop or flush.
    std::atomic<bool> m_bSampleShown{false};
};
