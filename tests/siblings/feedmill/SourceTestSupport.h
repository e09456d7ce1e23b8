#pragma once
// Helpers for the tests of the source modules: objects made from a module
// file of the program folder the way the player makes them (LoadLibrary by
// name, DllGetClassObject, the class factory), and a graph that plays a
// loaded source into recording sinks as fast as it goes.

#include "platform/com/ComPtr.h"
#include "platform/dshow/Streams.h"
#include "platform/dshow/testing/Harness.h"

#include <string>
#include <vector>

namespace sourcetest {

using vek::ComPtr;
using vek::dshow::testing::RecordingSink;

// A module of the program folder ($VEK_BIN_DIR) by its Windows name ("Feedmill.ax").
std::wstring ModulePath(const std::string& file);

// Creates the class from the module named as the player names it; the
// result of the factory (or of loading) in *hr. Null on failure.
ComPtr<IBaseFilter> CreateFromModule(const std::string& file, const CLSID& clsid, HRESULT* hr = nullptr);

// Calls method `slot` of an interface through its table, as a caller that
// knows only positions does.
template <typename... Args> HRESULT CallSlot(IUnknown* object, int slot, Args... args) {
    using Method = HRESULT (*)(IUnknown*, Args...);
    Method* table = *reinterpret_cast<Method**>(object);
    return table[slot](object, args...);
}

// A source's output pins, in order.
std::vector<ComPtr<IPin>> OutputPins(IBaseFilter* filter);
// The first media type a pin offers.
CMediaType FirstType(IPin* pin);

struct SinkReport {
    std::wstring pinName; // the source pin the chain started at
    GUID majorType = GUID_NULL;
    std::vector<vek::dshow::testing::RecordedSample> samples;
    std::vector<vek::dshow::testing::StreamCall> calls;
    bool endOfStream = false;
};

struct PlayReport {
    HRESULT renderResult = E_FAIL;
    LONG endEvent = 0; // EC_COMPLETE, EC_ERRORABORT, EC_USERABORT; 0 on time-out
    LONG_PTR endParam1 = 0;
    LONGLONG duration = 0;
    std::vector<SinkReport> sinks;
};

// A graph holding the source (added as "Quindle Source Filter"), each output
// pin rendered with the registered filters, every renderer then replaced by
// a recording sink. `decode` false connects each pin straight to a sink instead.
class SourceGraph {
public:
    SourceGraph(IBaseFilter* source, bool decode);
    ~SourceGraph();

    HRESULT RenderResult() const { return m_render; }
    IGraphBuilder* Graph() const { return m_graph.Get(); }
    IMediaSeeking* Seeking() const { return m_seeking.Get(); }
    IMediaControl* Control() const { return m_control.Get(); }

    // Runs without a clock until the end (or the time-out) and reports.
    PlayReport Run(DWORD timeoutMs = 30000);
    // Waits for the end event of a running graph.
    LONG WaitForEnd(DWORD timeoutMs, LONG_PTR* param1 = nullptr);
    PlayReport Report();
    const std::vector<RecordingSink*>& Sinks() const { return m_sinks; }

private:
    ComPtr<IGraphBuilder> m_graph;
    ComPtr<IMediaControl> m_control;
    ComPtr<IMediaSeeking> m_seeking;
    ComPtr<IMediaEvent> m_events;
    HRESULT m_render = E_FAIL;
    std::vector<RecordingSink*> m_sinks;
    std::vector<ComPtr<IBaseFilter>> m_sinkFilters;
    std::vector<std::wstring> m_pinNames;
    std::vector<GUID> m_majors;
};

} // namespace sourcetest
