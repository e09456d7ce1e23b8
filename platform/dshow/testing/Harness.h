#pragma once
// Test harness for filters and graphs (a separate library, linked by tests):
//
// - RecordingSink: a renderer whose input pin records, in order, every
//   sample (data, times, media times, flags, type changes) and every stream
//   call (NewSegment, BeginFlush, EndFlush, EndOfStream). It behaves as a
//   renderer in a graph: it cues while paused, presents on the clock, holds
//   its sample while paused (so a source may block in GetBuffer) and sends
//   EC_COMPLETE; it accepts the types a predicate allows.
// - FakeEventSink: a stand-in graph for filters tested alone: it records the
//   events filters send and answers a reconnection request by recording it.
// - GraphRunner: renders a file with the registered filters, puts a
//   recording null renderer in place of every renderer, runs the graph
//   without a clock (as fast as it goes) and reports how it ended.

#include "platform/com/ComPtr.h"
#include "platform/dshow/Streams.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vek::dshow::testing {

// {A7D2F9C1-0B4E-4C57-9E3A-5B7D1C2E8F40}
VEK_GUID(CLSID_RecordingSink, 0xA7D2F9C1, 0x0B4E, 0x4C57, 0x9E, 0x3A, 0x5B, 0x7D, 0x1C, 0x2E, 0x8F, 0x40);

struct RecordedSample {
    std::vector<BYTE> data;
    LONG length = 0;
    bool hasTime = false;
    bool hasStop = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool hasMediaTime = false;
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    bool syncPoint = false;
    bool discontinuity = false;
    bool preroll = false;
    bool typeChanged = false;
    CMediaType type;
};

struct StreamCall {
    enum Kind { Sample, NewSegment, BeginFlush, EndFlush, EndOfStream } kind;
    size_t sampleIndex = 0; // Sample: index into Samples()
    REFERENCE_TIME start = 0, stop = 0;
    double rate = 1.0; // NewSegment
};

class RecordingSink : public CBaseRenderer {
public:
    using Accept = std::function<bool(const CMediaType&)>;

    // accept null: every type. recordData false: only times and flags.
    static ComPtr<IBaseFilter> Create(Accept accept = nullptr, bool recordData = true, RecordingSink** object = nullptr);

    RecordingSink(Accept accept, bool recordData, HRESULT* phr);

    std::vector<RecordedSample> Samples() const;
    std::vector<StreamCall> Calls() const;
    size_t SampleCount() const;
    size_t RenderedCount() const;
    void ClearRecords();
    // Waits (up to timeoutMs) for the number of received samples or for an end of stream.
    bool WaitForSamples(size_t count, DWORD timeoutMs) const;
    bool WaitForEndOfStream(DWORD timeoutMs) const;
    bool WaitForCall(StreamCall::Kind kind, size_t count, DWORD timeoutMs) const;
    CMediaType ConnectedType() const;
    IPin* InputPin() { return GetPin(0); }
    // The class it reports (GetClassID); CLSID_RecordingSink by default.
    void SetClassID(const CLSID& clsid) { m_clsid = clsid; }
    // Lets the graph step it frame by frame.
    void EnableFrameStep(bool enable) { m_frameStep = enable; }
    // The start times of the samples shown, in order.
    std::vector<REFERENCE_TIME> RenderedTimes() const;
    // Called on the streaming thread as a sample is shown (after it is
    // counted), and as a sample's wait ends, before the renderer takes its
    // locks to show it. Set before the graph runs.
    void SetRenderHook(std::function<void(REFERENCE_TIME)> hook) { m_renderHook = std::move(hook); }
    void SetPrepareRenderHook(std::function<void()> hook) { m_prepareHook = std::move(hook); }
    void PrepareRender() override;

    // CBaseRenderer
    CBasePin* GetPin(int n) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
    BOOL SupportsFrameStep() override { return m_frameStep; }

    void Record(IMediaSample* sample);
    void RecordCall(StreamCall call);

private:
    Accept m_accept;
    bool m_recordData;
    std::atomic<bool> m_frameStep{false};
    mutable std::mutex m_recordMutex;
    mutable std::condition_variable m_recorded;
    std::vector<RecordedSample> m_samples;
    std::vector<StreamCall> m_calls;
    size_t m_rendered = 0;
    std::vector<REFERENCE_TIME> m_renderedTimes;
    std::function<void(REFERENCE_TIME)> m_renderHook;
    std::function<void()> m_prepareHook;
};

struct RecordedEvent {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

class FakeEventSink final : public IFilterGraph, public IMediaEventSink {
public:
    static ComPtr<FakeEventSink> Create();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // IFilterGraph: only Reconnect does anything (it is recorded).
    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }

    std::vector<RecordedEvent> Events() const;
    bool WaitForEvent(LONG code, DWORD timeoutMs) const;
    size_t ReconnectRequests() const;

private:
    FakeEventSink() = default;
    std::atomic<LONG> m_ref{1};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<RecordedEvent> m_events;
    size_t m_reconnects = 0;
};

struct RendererReport {
    std::wstring name;       // the renderer's name in the graph
    GUID majorType = GUID_NULL;
    size_t samples = 0;
    REFERENCE_TIME firstStart = 0; // stream times of the samples
    REFERENCE_TIME lastStop = 0;
    bool endOfStream = false;
};

struct RunReport {
    HRESULT renderResult = E_FAIL;
    HRESULT runResult = E_FAIL;
    // EC_COMPLETE, EC_ERRORABORT, EC_USERABORT, or 0 on time-out; an abort
    // reported within 200 ms after EC_COMPLETE replaces it.
    LONG endEvent = 0;
    LONG_PTR endParam1 = 0;
    LONGLONG duration = 0;     // the graph's IMediaSeeking::GetDuration, 0 when unknown
    double elapsedSeconds = 0; // from Run to the end event
    std::vector<RendererReport> renderers;
};

struct RunOptions {
    DWORD timeoutMs = 60000;
    bool useClock = false;
};

class GraphRunner {
public:
    static RunReport RunFile(const std::wstring& path, const RunOptions& options = {});
};

} // namespace vek::dshow::testing
