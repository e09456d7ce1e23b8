/*
 * Loads a filter class out of a module file, and plays a source filter into recording sinks so
 * that tests can read back what its output pins delivered. The graph constructor does all the
 * wiring: it connects the source, stores an entry per recorded chain in parallel vectors, and
 * takes the clock away. Run then starts the graph, waits for an end event, stops it and copies the
 * recordings out through Report. The outcome of the wiring is kept in m_render, and when it is a
 * failure Run reports without starting anything.
 */
#include "tests/siblings/feedmill/SourceTestSupport.h"

#include "platform/com/ComRuntime.h"
#include "platform/core/Module.h"
#include "platform/text/TextConv.h"

#include <chrono>
#include <cstdlib>

namespace sourcetest {

// Without VEK_BIN_DIR the path is relative to the current directory: "Feedmill.ax" becomes
// "./Feedmill.ax".
std::wstring ModulePath(const std::string& file) {
    const char* bin = std::getenv("VEK_BIN_DIR");
    return vek::text::Utf8ToWide(std::string(bin ? bin : ".") + "/" + file);
}

ComPtr<IBaseFilter> CreateFromModule(const std::string& file, const CLSID& clsid, HRESULT* hr) {
    HRESULT local = E_FAIL;
    // One name for the caller's variable or the local stand-by, so hr may be null. It starts as
    // E_FAIL, which is what the caller sees when the module does not load or lacks the entry
    // point.
    HRESULT& result = hr ? *hr : local;
    result = E_FAIL;
    // As the player does: the module's Windows name in the program folder,
    // the wanted interface asked of DllGetClassObject first, then the factory.
    std::wstring path = ModulePath(file);
    // Nothing here unloads the module again, since the code of the returned filter lives in it.
    HINSTANCE module = CoLoadLibrary(path.data(), TRUE);
    if (!module) return {};
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
    auto entry = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
    if (!entry) return {};
    ComPtr<IBaseFilter> filter;
    result = entry(clsid, IID_IBaseFilter, reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
    // A module that hands out the filter directly is done here; one that only knows class
    // factories fails this request and is asked again below.
    if (SUCCEEDED(result)) return filter;
    ComPtr<IClassFactory> factory;
    result = entry(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()));
    if (FAILED(result)) return {};
    result = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
    return filter;
}

std::vector<ComPtr<IPin>> OutputPins(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> list;
    if (FAILED(filter->EnumPins(list.ReleaseAndGetAddressOf()))) return pins;
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        // Next answers S_FALSE, a success code, once the pins run out, so the test is for S_OK and
        // not SUCCEEDED.
        if (list->Next(1, pin.ReleaseAndGetAddressOf(), &fetched) != S_OK) break;
        PIN_DIRECTION dir;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT) pins.push_back(pin);
    }
    return pins;
}

CMediaType FirstType(IPin* pin) {
    CMediaType type;
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(types.ReleaseAndGetAddressOf()))) return type;
    AM_MEDIA_TYPE* first = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &first, &fetched) == S_OK && first) {
        // The assignment copies the format block as well, which is why the enumerator's structure
        // can be deleted straight after. A pin without types yields a default CMediaType.
        type = *first;
        DeleteMediaType(first);
    }
    return type;
}

namespace {

std::wstring PinName(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return {};
    // QueryPinInfo hands out a counted reference to the owning filter. Without this release each
    // name lookup would keep that filter alive.
    if (info.pFilter) info.pFilter->Release();
    return info.achName;
}

// Takes a snapshot. The constructor removes and adds filters while it walks the result, which
// would put a live enumerator out of step with the graph.
std::vector<ComPtr<IBaseFilter>> Filters(IGraphBuilder* graph) {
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

// The connected input pin of a filter without output pins, else null.
ComPtr<IPin> RendererInput(IBaseFilter* filter) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return {};
    ComPtr<IPin> input;
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        if (pins->Next(1, pin.ReleaseAndGetAddressOf(), &fetched) != S_OK) break;
        PIN_DIRECTION dir;
        pin->QueryDirection(&dir);
        // A single output pin marks a filter in the middle of a chain, so an input found earlier
        // is given up too.
        if (dir == PINDIR_OUTPUT) return {};
        ComPtr<IPin> peer;
        if (!input && SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) input = pin;
    }
    return input;
}

// The output pin of `source` a chain ending at `input` starts from.
std::wstring SourcePinOf(IPin* input, IBaseFilter* source) {
    ComPtr<IPin> current(input);
    // Each turn crosses one connection against the data flow: from an input to the output feeding
    // it, then to the first input of that filter. The bound of 16 makes the walk end with an empty
    // name if the source is never met.
    for (int depth = 0; depth < 16 && current; ++depth) {
        ComPtr<IPin> upstream;
        if (FAILED(current->ConnectedTo(upstream.ReleaseAndGetAddressOf())) || !upstream) return {};
        PIN_INFO info{};
        if (FAILED(upstream->QueryPinInfo(&info)) || !info.pFilter) return {};
        ComPtr<IBaseFilter> filter;
        // Attach takes over the reference from QueryPinInfo without adding one, so it is released
        // at the end of the turn.
        filter.Attach(info.pFilter);
        if (filter.Get() == source) return info.achName;
        ComPtr<IEnumPins> pins;
        filter->EnumPins(pins.ReleaseAndGetAddressOf());
        // Cleared first, so that a filter without an input pin ends the walk instead of repeating
        // the same connection.
        current.Reset();
        for (;;) {
            ComPtr<IPin> pin;
            ULONG fetched = 0;
            if (!pins || pins->Next(1, pin.ReleaseAndGetAddressOf(), &fetched) != S_OK) break;
            PIN_DIRECTION dir;
            pin->QueryDirection(&dir);
            if (dir == PINDIR_INPUT) {
                current = pin;
                break;
            }
        }
    }
    return {};
}

} // namespace

// Each early return leaves m_render at E_FAIL, which keeps Run from starting a half-built graph.
SourceGraph::SourceGraph(IBaseFilter* source, bool decode) {
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(m_graph.ReleaseAndGetAddressOf()))))
        return;
    m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(m_control.ReleaseAndGetAddressOf()));
    m_graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(m_seeking.ReleaseAndGetAddressOf()));
    m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(m_events.ReleaseAndGetAddressOf()));
    if (FAILED(m_graph->AddFilter(source, L"Quindle Source Filter"))) return;

    if (!decode) {
        m_render = S_OK;
        for (const ComPtr<IPin>& pin : OutputPins(source)) {
            RecordingSink* sink = nullptr;
            ComPtr<IBaseFilter> filter = RecordingSink::Create(nullptr, true, &sink);
            const std::wstring name = PinName(pin.Get());
            m_graph->AddFilter(filter.Get(), (name + L" sink").c_str());
            // ConnectDirect puts no filter in between, so the sink records exactly what the source
            // pin sends.
            const HRESULT hr = m_graph->ConnectDirect(pin.Get(), sink->InputPin(), nullptr);
            if (FAILED(hr)) {
                m_render = hr;
                continue;
            }
            // The vectors grow together, so index i means the same chain in each of them, and
            // Report relies on that. The raw pointers in m_sinks stay valid through the references
            // held in m_sinkFilters.
            m_sinks.push_back(sink);
            m_sinkFilters.push_back(filter);
            m_pinNames.push_back(name);
            m_majors.push_back(*sink->ConnectedType().Type());
        }
    } else {
        int rendered = 0, failed = 0;
        for (const ComPtr<IPin>& pin : OutputPins(source)) {
            if (SUCCEEDED(m_graph->Render(pin.Get())))
                ++rendered;
            else
                ++failed;
        }
        // Two pins rendered and one failed give VFW_S_PARTIAL_RENDER, a success code, so Run still
        // plays. No pin rendered, as with a source without outputs, is a failure.
        m_render = rendered == 0 ? VFW_E_CANNOT_RENDER : (failed ? VFW_S_PARTIAL_RENDER : S_OK);
        for (const ComPtr<IBaseFilter>& filter : Filters(m_graph.Get())) {
            if (filter.Get() == source) continue;
            ComPtr<IPin> input = RendererInput(filter.Get());
            if (!input) continue;
            ComPtr<IPin> upstream;
            input->ConnectedTo(upstream.ReleaseAndGetAddressOf());
            // The type and the source pin's name are read before the renderer is removed, because
            // removal breaks the connection they are found through.
            AM_MEDIA_TYPE type{};
            GUID major = GUID_NULL;
            if (SUCCEEDED(upstream->ConnectionMediaType(&type))) {
                major = type.majortype;
                // Frees only the format block; the structure itself is on the stack.
                FreeMediaType(type);
            }
            const std::wstring name = SourcePinOf(input.Get(), source);
            m_graph->RemoveFilter(filter.Get());
            RecordingSink* sink = nullptr;
            ComPtr<IBaseFilter> replacement = RecordingSink::Create(nullptr, false, &sink);
            m_graph->AddFilter(replacement.Get(), (name + L" sink").c_str());
            if (FAILED(m_graph->ConnectDirect(upstream.Get(), sink->InputPin(), nullptr))) {
                m_render = VFW_E_CANNOT_CONNECT;
                continue;
            }
            m_sinks.push_back(sink);
            m_sinkFilters.push_back(replacement);
            m_pinNames.push_back(name);
            m_majors.push_back(major);
        }
    }
    ComPtr<IMediaFilter> mediaFilter;
    m_graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.ReleaseAndGetAddressOf()));
    // Left alone, the graph would choose a clock of its own when run, and playing would take real
    // time.
    if (mediaFilter) mediaFilter->SetSyncSource(nullptr);
}

SourceGraph::~SourceGraph() {
    // Matters for a graph started through Control, which Run has not stopped.
    if (m_control) m_control->Stop();
}

LONG SourceGraph::WaitForEnd(DWORD timeoutMs, LONG_PTR* param1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    LONG end = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // Waiting in slices of 50 ms lets the deadline be checked even when no event comes.
        if (m_events->GetEvent(&code, &p1, &p2, 50) != S_OK) continue;
        m_events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
            end = code;
            if (param1) *param1 = p1;
            break;
        }
    }
    // An abort shortly after the completion (a source ends its streams before it reports) counts.
    if (end == EC_COMPLETE) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // The wait starts afresh with each event, so this may end somewhat after the caller's
        // time-out.
        while (m_events->GetEvent(&code, &p1, &p2, 200) == S_OK) {
            m_events->FreeEventParams(code, p1, p2);
            if (code == EC_ERRORABORT) {
                end = code;
                if (param1) *param1 = p1;
                break;
            }
        }
    }
    return end;
}

PlayReport SourceGraph::Report() {
    PlayReport report;
    report.renderResult = m_render;
    if (m_seeking) m_seeking->GetDuration(&report.duration);
    for (size_t i = 0; i < m_sinks.size(); ++i) {
        SinkReport sink;
        sink.pinName = m_pinNames[i];
        sink.majorType = m_majors[i];
        sink.samples = m_sinks[i]->Samples();
        sink.calls = m_sinks[i]->Calls();
        for (const auto& call : sink.calls)
            if (call.kind == vek::dshow::testing::StreamCall::EndOfStream) sink.endOfStream = true;
        report.sinks.push_back(std::move(sink));
    }
    return report;
}

PlayReport SourceGraph::Run(DWORD timeoutMs) {
    // endEvent stays 0 here just as on a time-out; renderResult tells the two apart.
    if (!m_control || FAILED(m_render)) {
        PlayReport report = Report();
        return report;
    }
    if (FAILED(m_control->Run())) return Report();
    LONG_PTR p1 = 0;
    const LONG end = WaitForEnd(timeoutMs, &p1);
    // Stopped before reporting, so that the sinks receive nothing more while their records are
    // copied.
    m_control->Stop();
    PlayReport report = Report();
    report.endEvent = end;
    report.endParam1 = p1;
    return report;
}

} // namespace sourcetest
