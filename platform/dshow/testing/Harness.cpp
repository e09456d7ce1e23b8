/*
 * Runs filters and whole graphs for tests and keeps what they did for later reading. The recording
 * renderer's pin notes samples and stream calls on the streaming thread before passing them on,
 * while a test thread reads copies or waits. The fake graph keeps events and reconnection requests
 * the same way. In both, one mutex guards the records, and each change a test can wait for is
 * followed by a notification. The graph runner builds a graph for a file, swaps its renderers for
 * recording ones, runs it to an end event or time-out, stops it and sums up the records.
 */
#include "platform/dshow/testing/Harness.h"

#include "platform/core/Time.h"

#include <chrono>
#include <cstring>
#include <new>

namespace vek::dshow::testing {

namespace {

// Notes each call in the sink first and then hands it to the base pin, whose result is returned
// unchanged.
class RecordingPin final : public CRendererInputPin {
public:
    RecordingPin(RecordingSink* sink, HRESULT* phr) : CRendererInputPin(sink, phr, L"In"), m_sink(sink) {}

    STDMETHODIMP Receive(IMediaSample* pSample) override {
        // A sample is recorded only while the pin is streaming, so one that arrives during a flush
        // leaves no trace. Recording comes before the base call because the renderer holds a
        // sample while paused: recorded afterwards, a cued sample would stay unseen until the
        // graph ran.
        if (pSample && CheckStreaming() == S_OK) m_sink->Record(pSample);
        return CRendererInputPin::Receive(pSample);
    }
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override {
        m_sink->RecordCall({StreamCall::NewSegment, 0, tStart, tStop, dRate});
        return CRendererInputPin::NewSegment(tStart, tStop, dRate);
    }
    STDMETHODIMP BeginFlush() override {
        m_sink->RecordCall({StreamCall::BeginFlush});
        return CRendererInputPin::BeginFlush();
    }
    STDMETHODIMP EndFlush() override {
        m_sink->RecordCall({StreamCall::EndFlush});
        return CRendererInputPin::EndFlush();
    }
    STDMETHODIMP EndOfStream() override {
        m_sink->RecordCall({StreamCall::EndOfStream});
        return CRendererInputPin::EndOfStream();
    }

private:
    // A plain pointer without a reference: the sink creates this pin itself, in GetPin.
    RecordingSink* m_sink;
};

// The predicate runs with the mutex held, once at the start and again after each wake-up, and its
// last value is the result; with a time-out of 0 it is simply a test of the present state. It has
// to read the members directly: calling a getter such as SampleCount from it would lock the same
// non-recursive mutex twice.
bool WaitUntil(std::mutex& mutex, std::condition_variable& cv, DWORD timeoutMs, const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

} // namespace

// ------------------------------------------------------------------ RecordingSink

RecordingSink::RecordingSink(Accept accept, bool recordData, HRESULT* phr)
    : CBaseRenderer(CLSID_RecordingSink, NAME("Recording sink"), nullptr, phr), m_accept(std::move(accept)),
      m_recordData(recordData) {}

// Returns null when memory runs out, and leaves *object untouched then. The raw pointer given
// through object carries no reference, so it is good only as long as the returned filter is held.
ComPtr<IBaseFilter> RecordingSink::Create(Accept accept, bool recordData, RecordingSink** object) {
    HRESULT hr = S_OK;
    auto* sink = new (std::nothrow) RecordingSink(std::move(accept), recordData, &hr);
    if (!sink) return nullptr;
    ComPtr<IBaseFilter> filter;
    // Takes the reference that the returned pointer owns.
    sink->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
    if (object) *object = sink;
    return filter;
}

// The pin is made on the first request, under the creation lock so that two threads can't each
// make one. Creating a RecordingPin here is what puts the recording in the path of the samples.
// Indexes other than 0 give null.
CBasePin* RecordingSink::GetPin(int n) {
    CAutoLock lock(&m_ObjectCreationLock);
    if (n != 0) return nullptr;
    if (!m_pInputPin) {
        HRESULT hr = S_OK;
        m_pInputPin = new (std::nothrow) RecordingPin(this, &hr);
    }
    return m_pInputPin;
}

HRESULT RecordingSink::CheckMediaType(const CMediaType* pmt) {
    // The empty predicate is tested first because calling an empty std::function throws.
    return !m_accept || m_accept(*pmt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT RecordingSink::DoRenderSample(IMediaSample* pMediaSample) {
    REFERENCE_TIME start = 0, stop = 0;
    // -1 marks a sample without a time, in RenderedTimes as well as for the hook.
    if (FAILED(pMediaSample->GetTime(&start, &stop))) start = -1;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        ++m_rendered;
        m_renderedTimes.push_back(start);
    }
    m_recorded.notify_all();
    // Called after the mutex is released, so a hook may use the getters, and it finds this sample
    // already counted.
    if (m_renderHook) m_renderHook(start);
    return S_OK;
}

void RecordingSink::PrepareRender() {
    if (m_prepareHook) m_prepareHook();
}

std::vector<REFERENCE_TIME> RecordingSink::RenderedTimes() const {
    std::lock_guard<std::mutex> lock(m_recordMutex);
    return m_renderedTimes;
}

// Copies all that is wanted out of the sample, since the sample's buffer may be reused once it is
// released. The queries run without the mutex; it is taken only to append the finished record.
void RecordingSink::Record(IMediaSample* sample) {
    RecordedSample record;
    record.length = sample->GetActualDataLength();
    BYTE* data = nullptr;
    // The length is recorded even when the bytes are not wanted or can't be had; data is then
    // empty.
    if (m_recordData && SUCCEEDED(sample->GetPointer(&data)) && data && record.length > 0)
        record.data.assign(data, data + record.length);
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT hrTime = sample->GetTime(&start, &stop);
    record.hasTime = SUCCEEDED(hrTime);
    // GetTime succeeds with VFW_S_NO_STOP_TIME when only the start is set: hasTime is then true
    // and hasStop false. Only S_OK means that both are there.
    record.hasStop = hrTime == S_OK;
    record.start = start;
    record.stop = stop;
    LONGLONG mediaStart = 0, mediaStop = 0;
    record.hasMediaTime = sample->GetMediaTime(&mediaStart, &mediaStop) == S_OK;
    record.mediaStart = mediaStart;
    record.mediaStop = mediaStop;
    // These queries answer no with S_FALSE, which is a success code, so the test has to be for
    // S_OK and not SUCCEEDED.
    record.syncPoint = sample->IsSyncPoint() == S_OK;
    record.discontinuity = sample->IsDiscontinuity() == S_OK;
    record.preroll = sample->IsPreroll() == S_OK;
    AM_MEDIA_TYPE* type = nullptr;
    // S_OK comes only with a type attached to this sample, that is, a format change. The caller
    // owns the returned structure, so it is copied into the record and then deleted.
    if (sample->GetMediaType(&type) == S_OK && type) {
        record.typeChanged = true;
        record.type = *type;
        DeleteMediaType(type);
    }
    {
        // The sample and its call entry go in under one lock, so no reader sees one without the
        // other. The index is taken after the push: the first sample makes the size 1 and gets
        // index 0.
        std::lock_guard<std::mutex> lock(m_recordMutex);
        m_samples.push_back(std::move(record));
        m_calls.push_back({StreamCall::Sample, m_samples.size() - 1});
    }
    m_recorded.notify_all();
}

void RecordingSink::RecordCall(StreamCall call) {
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        m_calls.push_back(call);
    }
    m_recorded.notify_all();
}

std::vector<RecordedSample> RecordingSink::Samples() const {
    std::lock_guard<std::mutex> lock(m_recordMutex);
    return m_samples;
}

std::vector<StreamCall> RecordingSink::Calls() const {
    std::lock_guard<std::mutex> lock(m_recordMutex);
    return m_calls;
}

size_t RecordingSink::SampleCount() const {
    std::lock_guard<std::mutex> lock(m_recordMutex);
    return m_samples.size();
}

size_t RecordingSink::RenderedCount() const {
    std::lock_guard<std::mutex> lock(m_recordMutex);
    return m_rendered;
}

// Samples and calls must be cleared together, because the Sample entries in m_calls are indexes
// into m_samples.
void RecordingSink::ClearRecords() {
    std::lock_guard<std::mutex> lock(m_recordMutex);
    m_samples.clear();
    m_calls.clear();
    m_rendered = 0;
    m_renderedTimes.clear();
}

// Counts from the last ClearRecords, so samples that came before the wait began also satisfy it.
bool RecordingSink::WaitForSamples(size_t count, DWORD timeoutMs) const {
    return WaitUntil(m_recordMutex, m_recorded, timeoutMs, [&] { return m_samples.size() >= count; });
}

bool RecordingSink::WaitForEndOfStream(DWORD timeoutMs) const {
    return WaitForCall(StreamCall::EndOfStream, 1, timeoutMs);
}

bool RecordingSink::WaitForCall(StreamCall::Kind kind, size_t count, DWORD timeoutMs) const {
    // Counts all recorded calls of the kind, not just new ones. To wait for a second flush, pass 2
    // or clear the records before it.
    return WaitUntil(m_recordMutex, m_recorded, timeoutMs, [&] {
        size_t n = 0;
        for (const StreamCall& call : m_calls)
            if (call.kind == kind) ++n;
        return n >= count;
    });
}

// Gives a default-constructed type while no pin has been created.
CMediaType RecordingSink::ConnectedType() const {
    CMediaType type;
    if (m_pInputPin) m_pInputPin->ConnectionMediaType(&type);
    return type;
}

// ------------------------------------------------------------------ FakeEventSink

ComPtr<FakeEventSink> FakeEventSink::Create() {
    ComPtr<FakeEventSink> sink;
    // The count starts at 1, so Attach takes over that reference; a plain assignment would add a
    // second one that nobody releases.
    sink.Attach(new (std::nothrow) FakeEventSink());
    return sink;
}

STDMETHODIMP FakeEventSink::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // Both bases derive from IUnknown, so one of them has to stand for the object's identity:
    // IUnknown is answered with the IFilterGraph pointer each time, as COM asks for.
    if (riid == IID_IUnknown || riid == IID_IFilterGraph) {
        *ppv = static_cast<IFilterGraph*>(this);
    } else if (riid == IID_IMediaEventSink) {
        *ppv = static_cast<IMediaEventSink*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) FakeEventSink::AddRef() {
    return static_cast<ULONG>(++m_ref);
}

STDMETHODIMP_(ULONG) FakeEventSink::Release() {
    // The new count is kept in a local, as m_ref is gone after the delete.
    LONG ref = --m_ref;
    if (ref == 0) delete this;
    return static_cast<ULONG>(ref);
}

STDMETHODIMP FakeEventSink::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The parameters are kept as bare values; what they may point to is neither copied nor
        // freed.
        m_events.push_back({EventCode, EventParam1, EventParam2});
    }
    m_changed.notify_all();
    return S_OK;
}

STDMETHODIMP FakeEventSink::Reconnect(IPin* /*ppin*/) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_reconnects;
    return S_OK;
}

std::vector<RecordedEvent> FakeEventSink::Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

// Looks through the whole list, so an event sent before the call ends the wait at once.
bool FakeEventSink::WaitForEvent(LONG code, DWORD timeoutMs) const {
    return WaitUntil(m_mutex, m_changed, timeoutMs, [&] {
        for (const RecordedEvent& event : m_events)
            if (event.code == code) return true;
        return false;
    });
}

size_t FakeEventSink::ReconnectRequests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reconnects;
}

// ------------------------------------------------------------------ GraphRunner

namespace {

// Collects the filters into a list before anything is changed: RunFile removes and adds filters as
// it goes, which would put a live enumerator out of step with the graph. Gives an empty list if
// the graph can't enumerate.
std::vector<ComPtr<IBaseFilter>> GraphFilters(IGraphBuilder* graph) {
    std::vector<ComPtr<IBaseFilter>> filters;
    ComPtr<IEnumFilters> list;
    if (FAILED(graph->EnumFilters(list.ReleaseAndGetAddressOf()))) return filters;
    for (;;) {
        ComPtr<IBaseFilter> filter;
        ULONG fetched = 0;
        if (list->Next(1, filter.ReleaseAndGetAddressOf(), &fetched) != S_OK) break;
        filters.push_back(filter);
    }
    return filters;
}

// A renderer: connected inputs and no output pins.
bool IsRenderer(IBaseFilter* filter, ComPtr<IPin>& input, ComPtr<IPin>& upstream) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return false;
    bool hasOutput = false;
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        if (pins->Next(1, pin.ReleaseAndGetAddressOf(), &fetched) != S_OK) break;
        PIN_DIRECTION dir;
        pin->QueryDirection(&dir);
        if (dir == PINDIR_OUTPUT) {
            // An output pin counts even when unconnected, so a splitter or transform with a loose
            // output isn't taken for a renderer.
            hasOutput = true;
        } else if (!input) {
            ComPtr<IPin> peer;
            // The first connected input and its peer are handed back; unconnected inputs are
            // passed over. Both pointers must be null on entry.
            if (SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) {
                input = pin;
                upstream = peer;
            }
        }
    }
    return !hasOutput && input;
}

} // namespace

// Returns early on failure with the report as far as it got, so look at renderResult, then
// runResult, before the rest.
RunReport GraphRunner::RunFile(const std::wstring& path, const RunOptions& options) {
    RunReport report;
    ComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(graph.ReleaseAndGetAddressOf()))))
        return report;
    report.renderResult = graph->RenderFile(path.c_str(), nullptr);
    // Success codes such as VFW_S_PARTIAL_RENDER pass, and the streams that did render are run.
    if (FAILED(report.renderResult)) return report;

    // Every renderer makes way for a recording null renderer on the same pin.
    std::vector<std::pair<RecordingSink*, ComPtr<IBaseFilter>>> sinks;
    for (const ComPtr<IBaseFilter>& filter : GraphFilters(graph.Get())) {
        ComPtr<IPin> input, upstream;
        if (!IsRenderer(filter.Get(), input, upstream)) continue;
        FILTER_INFO info{};
        filter->QueryFilterInfo(&info);
        // QueryFilterInfo adds a reference to the graph it returns; kept, it would hold the graph
        // alive.
        if (info.pGraph) info.pGraph->Release();
        RendererReport renderer;
        renderer.name = info.achName;
        AM_MEDIA_TYPE type{};
        // Has to be read before the renderer is removed, since removal breaks the connection and
        // its type with it.
        if (SUCCEEDED(upstream->ConnectionMediaType(&type))) {
            renderer.majorType = type.majortype;
            FreeMediaType(type);
        }
        graph->RemoveFilter(filter.Get());
        RecordingSink* sink = nullptr;
        ComPtr<IBaseFilter> replacement = RecordingSink::Create(nullptr, false, &sink);
        if (!replacement || FAILED(graph->AddFilter(replacement.Get(), (renderer.name + L" (null)").c_str())) ||
            FAILED(graph->ConnectDirect(upstream.Get(), sink->InputPin(), nullptr))) {
            report.renderResult = VFW_E_CANNOT_CONNECT;
            return report;
        }
        report.renderers.push_back(renderer);
        // Pushed in step with report.renderers, so that index i means the same renderer in both
        // lists when the results are gathered.
        sinks.emplace_back(sink, replacement);
    }

    ComPtr<IMediaFilter> mediaFilter;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.ReleaseAndGetAddressOf()));
    // Without a clock the renderers don't wait for a sample's time. This is set before Run, while
    // the graph is stopped.
    if (!options.useClock && mediaFilter) mediaFilter->SetSyncSource(nullptr);
    ComPtr<IMediaSeeking> seeking;
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.ReleaseAndGetAddressOf()));
    if (seeking) seeking->GetDuration(&report.duration);

    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.ReleaseAndGetAddressOf()));
    if (!control || !events) return report;

    const auto begin = std::chrono::steady_clock::now();
    report.runResult = control->Run();
    if (SUCCEEDED(report.runResult)) {
        const auto deadline = begin + std::chrono::milliseconds(options.timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            // Waits at most 100 ms at a time so that the deadline is checked even when no events
            // come. On a time-out endEvent stays 0.
            if (events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
            events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
                report.endEvent = code;
                report.endParam1 = p1;
                break;
            }
        }
        // A source that fails ends its streams before it reports the error,
        // so the renderers' completion may come first: an abort that follows
        // shortly still counts.
        if (report.endEvent == EC_COMPLETE) {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            // The 200 ms start anew for each event that arrives; the loop ends at the first such
            // gap or at an abort.
            while (events->GetEvent(&code, &p1, &p2, 200) == S_OK) {
                events->FreeEventParams(code, p1, p2);
                if (code == EC_ERRORABORT || code == EC_USERABORT) {
                    report.endEvent = code;
                    report.endParam1 = p1;
                    break;
                }
            }
        }
    }
    report.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Stopped before the records are read, so that they no longer grow.
    control->Stop();

    for (size_t i = 0; i < sinks.size(); ++i) {
        RendererReport& renderer = report.renderers[i];
        const std::vector<RecordedSample> samples = sinks[i].first->Samples();
        renderer.samples = samples.size();
        bool first = true;
        for (const RecordedSample& sample : samples) {
            if (!sample.hasTime) continue;
            if (first) renderer.firstStart = sample.start;
            first = false;
            // The largest stop time, not the last one, so samples out of time order don't shorten
            // the result.
            if (sample.stop > renderer.lastStop) renderer.lastStop = sample.stop;
        }
        for (const StreamCall& call : sinks[i].first->Calls())
            if (call.kind == StreamCall::EndOfStream) renderer.endOfStream = true;
    }
    return report;
}

} // namespace vek::dshow::testing
