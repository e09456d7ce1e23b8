// The filter graph manager: construction, interfaces, the filter list,
// connections and intelligent connect. State, events and seeking are in
// GraphControl.cpp and GraphSeeking.cpp, the forwarded interfaces in
// GraphForward.cpp.

#include "platform/dshow/FilterGraphImpl.h"

#include "platform/com/ComRuntime.h"
#include "platform/dshow/CheckBytes.h"
#include "platform/dshow/DeviceMoniker.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

namespace vek::dshow {

namespace {

// Limits how many filters one branch may nest. TryMapperCandidates refuses at depth 10, and
// RenderPin refuses once its own increment has brought the depth to 11, which is the same limit.
constexpr int kMaxBuildDepth = 10;

// QueryPinInfo hands back the filter with a reference added; Attach takes that reference over
// without adding another. Null when the pin is null, the query fails or the pin reports no filter.
ComPtr<IBaseFilter> PinFilter(IPin* pin) {
    PIN_INFO info{};
    if (!pin || FAILED(pin->QueryPinInfo(&info))) return nullptr;
    ComPtr<IBaseFilter> filter;
    filter.Attach(info.pFilter);
    return filter;
}

bool PinDirection(IPin* pin, PIN_DIRECTION& dir) {
    return pin && SUCCEEDED(pin->QueryDirection(&dir));
}

std::wstring PinName(IPin* pin) {
    PIN_INFO info{};
    if (!pin || FAILED(pin->QueryPinInfo(&info))) return {};
    // Only the name is wanted, but the filter reference that came with it must still be released
    // or the filter would leak.
    if (info.pFilter) info.pFilter->Release();
    return info.achName;
}

bool PinIsConnected(IPin* pin) {
    ComPtr<IPin> peer;
    return SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer;
}

// Returns the pins with a reference on each, so the list stays usable while connections change.
// Empty when the filter is null or cannot enumerate.
std::vector<ComPtr<IPin>> FilterPins(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> pinEnum;
    if (!filter || FAILED(filter->EnumPins(pinEnum.ReleaseAndGetAddressOf())) || !pinEnum) return pins;
    // A filter may change its pins while they are being listed. The enumerator then reports out of
    // sync and the pass starts over with an empty list, so no pin appears twice. After three such
    // passes the pins found by the last one are returned.
    for (int attempt = 0; attempt < 3; ++attempt) {
        pins.clear();
        HRESULT hr;
        for (;;) {
            IPin* pin = nullptr;
            ULONG fetched = 0;
            hr = pinEnum->Next(1, &pin, &fetched);
            if (hr != S_OK || fetched != 1 || !pin) break;
            ComPtr<IPin> holder;
            holder.Attach(pin);
            pins.push_back(holder);
        }
        if (hr != VFW_E_ENUM_OUT_OF_SYNC) break;
        pinEnum->Reset();
    }
    return pins;
}

// Collects the distinct major type and subtype pairs in the order the pin offers them. Types that
// differ only in their format block count as one.
std::vector<std::pair<GUID, GUID>> PinTypes(IPin* pin) {
    std::vector<std::pair<GUID, GUID>> types;
    ComPtr<IEnumMediaTypes> typeEnum;
    if (FAILED(pin->EnumMediaTypes(typeEnum.ReleaseAndGetAddressOf())) || !typeEnum) return types;
    // The bound stops an enumerator that never reports its end; it counts the types fetched,
    // duplicates included.
    for (int guard = 0; guard < 1000; ++guard) {
        AM_MEDIA_TYPE* type = nullptr;
        ULONG fetched = 0;
        if (typeEnum->Next(1, &type, &fetched) != S_OK || fetched != 1 || !type) break;
        const std::pair<GUID, GUID> pair{type->majortype, type->subtype};
        if (std::find(types.begin(), types.end(), pair) == types.end()) types.push_back(pair);
        // The pin allocated both the structure and its format block, so both are freed here.
        // PinMajorType's structure is on the stack and needs only FreeMediaType.
        DeleteMediaType(type);
    }
    return types;
}

// For a connected pin this is the agreed type; otherwise the first type the pin offers stands in,
// or GUID_NULL if it offers none.
GUID PinMajorType(IPin* pin) {
    AM_MEDIA_TYPE type{};
    if (SUCCEEDED(pin->ConnectionMediaType(&type))) {
        const GUID major = type.majortype;
        FreeMediaType(type);
        return major;
    }
    const auto types = PinTypes(pin);
    return types.empty() ? GUID_NULL : types.front().first;
}

// Accepts only unconnected outputs. A pin name that starts with '~' is the DirectShow convention
// for a pin that must not be rendered automatically, so such pins are left alone.
bool IsRenderable(IPin* pin) {
    PIN_DIRECTION dir;
    if (!PinDirection(pin, dir) || dir != PINDIR_OUTPUT) return false;
    if (PinIsConnected(pin)) return false;
    const std::wstring name = PinName(pin);
    return name.empty() || name[0] != L'~';
}

// Enumerator over a snapshot of filters, out of sync once the graph changed.
class FilterEnumerator final : public IEnumFilters {
public:
    // The reference on the graph keeps it alive as long as the enumerator, which also keeps valid
    // the raw graph pointer captured by m_refresh. The enumerator itself starts with a count of
    // one that belongs to its creator.
    FilterEnumerator(FilterGraph* graph, std::vector<ComPtr<IBaseFilter>> filters, LONG version, size_t position,
                     bool followGraph)
        : m_graph(graph), m_filters(std::move(filters)), m_version(version), m_position(position),
          m_followGraph(followGraph) {
        if (m_graph) m_graph->AddRef();
    }
    virtual ~FilterEnumerator() {
        if (m_graph) m_graph->Release();
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IEnumFilters) {
            *ppv = static_cast<IEnumFilters*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_ref); }
    STDMETHODIMP_(ULONG) Release() override {
        LONG ref = --m_ref;
        if (ref == 0) delete this;
        return static_cast<ULONG>(ref);
    }
    STDMETHODIMP Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override {
        if (!ppFilter) return E_POINTER;
        // Without pcFetched a caller asking for several filters could not tell how many it
        // received, so null is allowed only for a request of at most one.
        if (cFilters > 1 && !pcFetched) return E_INVALIDARG;
        if (pcFetched) *pcFetched = 0;
        if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
        ULONG fetched = 0;
        while (fetched < cFilters && m_position < m_filters.size()) {
            // Each pointer handed out carries its own reference, which the caller must release.
            m_filters[m_position].CopyTo(&ppFilter[fetched]);
            ++m_position;
            ++fetched;
        }
        if (pcFetched) *pcFetched = fetched;
        return fetched == cFilters ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG cFilters) override {
        if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
        // Compares with what remains instead of adding to the position, so a huge count cannot
        // overflow. With 5 filters and position 3, skipping 4 moves to the end and returns
        // S_FALSE.
        if (cFilters > m_filters.size() - m_position) {
            m_position = m_filters.size();
            return S_FALSE;
        }
        m_position += cFilters;
        return S_OK;
    }
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumFilters** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        *ppEnum = new (std::nothrow) FilterEnumerator(m_graph, m_filters, m_version, m_position, m_followGraph);
        return *ppEnum ? S_OK : E_OUTOFMEMORY;
    }

    // Set by EnumFilters to fetch the current list again on Reset. It stays empty for cache
    // enumerators, whose Reset only rewinds.
    std::function<std::vector<ComPtr<IBaseFilter>>()> m_refresh;

private:
    // A cache enumerator has no graph and does not follow one, so this is false for it whatever
    // happens to the graph.
    bool OutOfSync() const { return m_followGraph && m_graph && m_graph->Version() != m_version; }

    std::atomic<LONG> m_ref{1};
    FilterGraph* m_graph;
    std::vector<ComPtr<IBaseFilter>> m_filters;
    LONG m_version;
    size_t m_position;
    bool m_followGraph;
};

STDMETHODIMP FilterEnumerator::Reset() {
    if (m_refresh) {
        // Takes the new list together with the graph's current version, which brings an
        // out-of-sync enumerator back into use.
        m_filters = m_refresh();
        if (m_graph) m_version = m_graph->Version();
    }
    m_position = 0;
    return S_OK;
}

} // namespace

// Standard COM creation: an aggregating outer object may ask only for IUnknown, since it needs the
// inner non-delegating one.
HRESULT CreateFilterGraph(IUnknown* outer, REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    if (outer && riid != IID_IUnknown) return E_NOINTERFACE;
    auto* graph = new (std::nothrow) FilterGraph(outer);
    if (!graph) return E_OUTOFMEMORY;
    // The temporary reference keeps the object alive during the query. Releasing it leaves just
    // the caller's reference, or destroys the graph if the interface was refused.
    graph->NonDelegatingAddRef();
    HRESULT hr = graph->NonDelegatingQueryInterface(riid, ppv);
    graph->NonDelegatingRelease();
    return hr;
}

// ------------------------------------------------------------------ life

FilterGraph::FilterGraph(LPUNKNOWN pUnk) : CUnknown(NAME("Filter graph manager"), pUnk) {
    // A manual-reset event, initially not signalled. It stays signalled until code resets it, so
    // one waiting thread does not consume it for the others.
    m_eventHandle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Started in the constructor body, after all members have been initialised, because the worker
    // uses this object from its first instruction.
    m_worker = std::thread([this] { WorkerLoop(); });
}

FilterGraph::~FilterGraph() {
    // A stop still waiting for the renderers to cue gives up at once.
    NewGeneration();
    {
        // The flag is set under the mutex so that the worker cannot test it, miss the change and
        // then sleep through the notification.
        std::lock_guard<std::mutex> lock(m_workerMutex);
        m_workerStop = true;
    }
    m_workerWake.notify_all();
    // Joined before m_lock is taken; a worker that needed that lock to finish would otherwise
    // never end. After this line only the destroying thread touches the graph.
    if (m_worker.joinable()) m_worker.join();
    {
        CAutoLock lock(&m_lock);
        StopInternal();
        // Disconnect everything before the filters leave, so that no filter
        // holds a pin of another filter.
        while (!m_filters.empty()) RemoveFilterInternal(m_filters.back().filter.Get(), true);
        m_cache.clear();
        m_clock = nullptr;
    }
    m_site = nullptr;
    if (m_eventHandle) CloseHandle(m_eventHandle);
    // Events nobody collected may still own parameters, such as strings or references, which are
    // freed according to the event code.
    for (const Event& event : m_events) FreeEventParams(event.code, event.param1, event.param2);
}

STDMETHODIMP FilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    // The pointer given out for IFilterGraph is the one reached through IFilterGraph2, the same
    // one AddFilterInternal passes to JoinFilterGraph.
    if (riid == IID_IFilterGraph) return GetInterface(static_cast<IFilterGraph*>(static_cast<IFilterGraph2*>(this)), ppv);
    if (riid == IID_IGraphBuilder) return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
    if (riid == IID_IFilterGraph2) return GetInterface(static_cast<IFilterGraph2*>(this), ppv);
    if (riid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), ppv);
    if (riid == IID_IMediaEvent) return GetInterface(static_cast<IMediaEvent*>(this), ppv);
    if (riid == IID_IMediaEventEx) return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
    if (riid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
    if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    if (riid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    if (riid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), ppv);
    if (riid == IID_IBasicVideo) return GetInterface(static_cast<IBasicVideo*>(this), ppv);
    if (riid == IID_IBasicVideo2) return GetInterface(static_cast<IBasicVideo2*>(this), ppv);
    if (riid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
    if (riid == IID_IVideoFrameStep) return GetInterface(static_cast<IVideoFrameStep*>(this), ppv);
    if (riid == IID_IObjectWithSite) return GetInterface(static_cast<IObjectWithSite*>(this), ppv);
    if (riid == IID_IGraphConfig) return GetInterface(static_cast<IGraphConfig*>(this), ppv);
    if (riid == IID_IGraphVersion) return GetInterface(static_cast<IGraphVersion*>(this), ppv);
    // IUnknown and any interface not listed above are left to the base class.
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// ------------------------------------------------------------------ filter list

int FilterGraph::IndexOf(IBaseFilter* filter) const {
    if (!filter) return -1;
    for (size_t i = 0; i < m_filters.size(); ++i)
        if (m_filters[i].filter.Get() == filter || m_filters[i].filter.IsEqualObject(filter))
            return static_cast<int>(i);
    return -1;
}

// Called after each change to the filter list or the connections made here. Enumerators compare
// the number with the one they started from, and QueryVersion hands it to callers.
void FilterGraph::BumpVersion() {
    ++m_version;
}

// Tries the wanted name and then numbered variants: if "Decoder" is taken, "Decoder 0001" comes
// next. An empty result means that all 9999 variants are taken as well.
std::wstring FilterGraph::UniqueName(const std::wstring& wanted) const {
    auto taken = [&](const std::wstring& name) {
        for (const FilterEntry& entry : m_filters)
            if (entry.name == name) return true;
        return false;
    };
    if (!taken(wanted)) return wanted;
    for (int n = 1; n < 10000; ++n) {
        wchar_t suffix[8];
        std::swprintf(suffix, 8, L" %04d", n);
        std::wstring candidate = wanted;
        // The suffix adds five characters, and the result must stay below MAX_FILTER_NAME (128) to
        // leave room for the terminator. A name of 127 characters is cut to 122, and 122 + 5 = 127
        // fits.
        if (candidate.size() + 5 >= MAX_FILTER_NAME) candidate.resize(MAX_FILTER_NAME - 6);
        candidate += suffix;
        if (!taken(candidate)) return candidate;
    }
    return {};
}

// The caller must hold m_lock. A filter that is already in the graph is refused with the
// duplicate-name error, before anything is changed.
HRESULT FilterGraph::AddFilterInternal(IBaseFilter* filter, LPCWSTR pName) {
    if (!filter) return E_POINTER;
    if (Contains(filter)) return VFW_E_DUPLICATE_NAME;
    std::wstring wanted;
    if (pName && *pName) {
        wanted = pName;
        if (wanted.size() >= MAX_FILTER_NAME) wanted.resize(MAX_FILTER_NAME - 1);
    } else {
        wchar_t generated[8];
        // Unnamed filters get a four-digit name from a running counter, so a count of 12 gives
        // "0012". UniqueName still checks it, since a caller may have used that name.
        std::swprintf(generated, 8, L"%04d", static_cast<int>(++m_nameCounter % 10000));
        wanted = generated;
    }
    const std::wstring name = UniqueName(wanted);
    if (name.empty()) return VFW_E_DUPLICATE_NAME;
    // The filter joins before it is listed, so a refusal leaves the list as it was.
    HRESULT hr = filter->JoinFilterGraph(static_cast<IFilterGraph*>(static_cast<IFilterGraph2*>(this)), name.c_str());
    if (FAILED(hr)) return hr;
    // A filter that arrives after the graph has chosen its clock must be given it here to run in
    // step with the others.
    if (m_clock) filter->SetSyncSource(m_clock.Get());
    FilterEntry entry;
    entry.filter = filter;
    entry.name = name;
    {
        // Changes to the list are made under both m_lock and m_listMutex. Code holding m_lock can
        // therefore read it without the second mutex, while EnumFilters gets by with m_listMutex
        // alone.
        std::lock_guard<std::mutex> listed(m_listMutex);
        m_filters.push_back(std::move(entry));
    }
    BumpVersion();
    // A changed name is still a success, but the caller learns of it from VFW_S_DUPLICATE_NAME.
    return name == wanted ? S_OK : VFW_S_DUPLICATE_NAME;
}

STDMETHODIMP FilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    CAutoLock lock(&m_lock);
    return AddFilterInternal(pFilter, pName);
}

HRESULT FilterGraph::RemoveFilterInternal(IBaseFilter* filter, bool disconnect) {
    const int index = IndexOf(filter);
    if (index < 0) return VFW_E_NOT_FOUND;
    // The list may own the last reference, and the filter is still needed after its entry has been
    // erased.
    ComPtr<IBaseFilter> held = m_filters[static_cast<size_t>(index)].filter;
    FILTER_STATE state = State_Stopped;
    // Stopped first, because pins normally refuse to disconnect while their filter is running or
    // paused.
    if (SUCCEEDED(held->GetState(0, &state)) && state != State_Stopped) held->Stop();
    if (disconnect) {
        // One connection at a time, outputs first, holding no other pin: a
        // filter may delete its outputs when its input is disconnected (a
        // splitter), so the pins are looked up again after each one.
        for (int guard = 0; guard < 1024; ++guard) {
            ComPtr<IPin> chosen;
            {
                const std::vector<ComPtr<IPin>> pins = FilterPins(held.Get());
                // The first pass accepts only outputs and the second only inputs. The first
                // connected pin found ends the search, and the list of pins is dropped before
                // anything is disconnected.
                for (int pass = 0; pass < 2 && !chosen; ++pass) {
                    for (const ComPtr<IPin>& pin : pins) {
                        PIN_DIRECTION dir;
                        if (!PinDirection(pin.Get(), dir) || (dir == PINDIR_OUTPUT) != (pass == 0)) continue;
                        if (!PinIsConnected(pin.Get())) continue;
                        chosen = pin;
                        break;
                    }
                }
            }
            if (!chosen) break;
            ComPtr<IPin> peer;
            // Disconnect breaks only the side it is called on, so both ends must be told. The peer
            // is fetched first, because the pin forgets it once disconnected.
            if (SUCCEEDED(chosen->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) peer->Disconnect();
            chosen->Disconnect();
            if (PinIsConnected(chosen.Get())) break; // refused: leave it
        }
    }
    {
        std::lock_guard<std::mutex> listed(m_listMutex);
        m_filters.erase(m_filters.begin() + index);
    }
    // The filter gives up the clock and then its link to the graph; a null graph in
    // JoinFilterGraph means leaving. The link is not a counted reference, so it must not outlast
    // the membership.
    held->SetSyncSource(nullptr);
    held->JoinFilterGraph(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> events(m_eventMutex);
        // These are keyed by the filter's address. Entries left behind would count a departed
        // filter, or a new one that later gets the same address.
        m_renderers.erase(held.Get());
        m_completed.erase(held.Get());
    }
    BumpVersion();
    return S_OK;
}

STDMETHODIMP FilterGraph::RemoveFilter(IBaseFilter* pFilter) {
    CheckPointer(pFilter, E_POINTER);
    CAutoLock lock(&m_lock);
    return RemoveFilterInternal(pFilter, true);
}

// Each entry holds a reference, so a filter removed later keeps its address and cannot be confused
// with a new one in RemoveAddedSince.
std::vector<ComPtr<IBaseFilter>> FilterGraph::Snapshot() const {
    std::vector<ComPtr<IBaseFilter>> filters;
    for (const FilterEntry& entry : m_filters) filters.push_back(entry.filter);
    return filters;
}

// The undo step of graph building: whatever is in the graph but not in the snapshot is
// disconnected and removed. Filters that were there before stay, though a connection between two
// of them is not undone here.
void FilterGraph::RemoveAddedSince(const std::vector<ComPtr<IBaseFilter>>& snapshot) {
    std::vector<ComPtr<IBaseFilter>> added;
    for (const FilterEntry& entry : m_filters) {
        const bool old = std::any_of(snapshot.begin(), snapshot.end(),
                                     [&](const ComPtr<IBaseFilter>& f) { return f.Get() == entry.filter.Get(); });
        if (!old) added.push_back(entry.filter);
    }
    // The candidates were collected beforehand because each removal changes m_filters. They go in
    // reverse order of arrival, which takes a branch apart from its newest filter.
    for (size_t i = added.size(); i-- > 0;) RemoveFilterInternal(added[i].Get(), true);
}

STDMETHODIMP FilterGraph::EnumFilters(IEnumFilters** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    // Takes only m_listMutex, so filters can be listed while another thread holds m_lock for a
    // long build. The same function serves as the enumerator's refresh.
    auto list = [this] {
        std::lock_guard<std::mutex> listed(m_listMutex);
        std::vector<ComPtr<IBaseFilter>> filters;
        for (size_t i = m_filters.size(); i-- > 0;) filters.push_back(m_filters[i].filter); // newest first
        return filters;
    };
    auto* enumerator = new (std::nothrow) FilterEnumerator(this, list(), Version(), 0, true);
    if (!enumerator) return E_OUTOFMEMORY;
    enumerator->m_refresh = list;
    *ppEnum = enumerator;
    return S_OK;
}

// The name must match exactly, including case, and is the one the graph gave the filter, which can
// differ from the one requested in AddFilter.
STDMETHODIMP FilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    CheckPointer(ppFilter, E_POINTER);
    *ppFilter = nullptr;
    CheckPointer(pName, E_POINTER);
    CAutoLock lock(&m_lock);
    for (const FilterEntry& entry : m_filters) {
        if (entry.name == pName) return entry.filter.CopyTo(ppFilter);
    }
    return VFW_E_NOT_FOUND;
}

std::vector<ComPtr<IBaseFilter>> FilterGraph::StateOrder() const {
    // Downstream first: a filter comes before every filter upstream of it.
    std::vector<ComPtr<IBaseFilter>> order;
    std::vector<int> mark(m_filters.size(), 0);
    // Depth first, adding a filter only after everything it feeds. For source, decoder and
    // renderer in a row, visiting the source reaches the renderer first, so the order is renderer,
    // decoder, source.
    std::function<void(size_t)> visit = [&](size_t i) {
        if (mark[i]) return;
        // Marked before the outputs are followed, so a filter reached over two paths is listed
        // once and a loop could not recurse forever.
        mark[i] = 1;
        for (const ComPtr<IPin>& pin : FilterPins(m_filters[i].filter.Get())) {
            PIN_DIRECTION dir;
            if (!PinDirection(pin.Get(), dir) || dir != PINDIR_OUTPUT) continue;
            ComPtr<IPin> peer;
            if (FAILED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) || !peer) continue;
            const int downstream = IndexOf(PinFilter(peer.Get()).Get());
            if (downstream >= 0) visit(static_cast<size_t>(downstream));
        }
        order.push_back(m_filters[i].filter);
    };
    for (size_t i = 0; i < m_filters.size(); ++i) visit(i);
    return order;
}

// For a chain A to B to C, A is upstream of C but C is not upstream of A. A filter does not count
// as upstream of itself, so callers test for equality separately.
bool FilterGraph::IsUpstreamOf(IBaseFilter* candidate, IBaseFilter* filter) const {
    // Walks the input connections of filter upstream.
    std::vector<IBaseFilter*> seen;
    std::function<bool(IBaseFilter*)> walk = [&](IBaseFilter* current) {
        // A filter already visited cannot lead to a new result; skipping it also ends the walk if
        // the connections form a loop.
        if (std::find(seen.begin(), seen.end(), current) != seen.end()) return false;
        seen.push_back(current);
        for (const ComPtr<IPin>& pin : FilterPins(current)) {
            PIN_DIRECTION dir;
            if (!PinDirection(pin.Get(), dir) || dir != PINDIR_INPUT) continue;
            ComPtr<IPin> peer;
            if (FAILED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) || !peer) continue;
            ComPtr<IBaseFilter> up = PinFilter(peer.Get());
            if (!up) continue;
            if (up.Get() == candidate || up.IsEqualObject(candidate)) return true;
            if (walk(up.Get())) return true;
        }
        return false;
    };
    return walk(filter);
}

// ------------------------------------------------------------------ connections

void FilterGraph::BeginOperation() {
    ++m_operationDepth;
}

void FilterGraph::EndOperation() {
    if (--m_operationDepth > 0) return;
    // Reconnections asked for by filters during the operation run now.
    while (!m_pendingReconnects.empty()) {
        auto pending = std::move(m_pendingReconnects.front());
        // Removed from the queue before it runs, because the reconnection may itself add entries.
        // The raised depth makes such requests queue again, and this loop picks them up.
        m_pendingReconnects.erase(m_pendingReconnects.begin());
        ++m_operationDepth;
        ReconnectNow(pending.first.Get(), pending.second.get());
        --m_operationDepth;
    }
}

// The caller must hold m_lock. A null media type leaves the choice of type to the two pins.
HRESULT FilterGraph::ConnectDirectInternal(IPin* out, IPin* in, const AM_MEDIA_TYPE* pmt) {
    if (!out || !in) return E_POINTER;
    PIN_DIRECTION outDir, inDir;
    if (!PinDirection(out, outDir) || !PinDirection(in, inDir)) return E_FAIL;
    if (outDir != PINDIR_OUTPUT || inDir != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    ComPtr<IBaseFilter> outFilter = PinFilter(out), inFilter = PinFilter(in);
    if (!Contains(outFilter.Get()) || !Contains(inFilter.Get())) return VFW_E_NOT_IN_GRAPH;
    // If the input's filter already feeds the output's filter, this connection would close a loop.
    // With A feeding B, an output of B may not go to an input of A.
    if (outFilter.Get() == inFilter.Get() || IsUpstreamOf(inFilter.Get(), outFilter.Get())) return VFW_E_CIRCULAR_GRAPH;
    HRESULT hr = out->Connect(in, pmt);
    if (SUCCEEDED(hr)) BumpVersion();
    return hr;
}

STDMETHODIMP FilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    CAutoLock lock(&m_lock);
    BeginOperation();
    HRESULT hr = ConnectDirectInternal(ppinOut, ppinIn, pmt);
    EndOperation();
    return hr;
}

STDMETHODIMP FilterGraph::Disconnect(IPin* ppin) {
    CheckPointer(ppin, E_POINTER);
    CAutoLock lock(&m_lock);
    HRESULT hr = ppin->Disconnect();
    if (SUCCEEDED(hr)) BumpVersion();
    return hr;
}

STDMETHODIMP FilterGraph::Reconnect(IPin* ppin) {
    return ReconnectEx(ppin, nullptr);
}

STDMETHODIMP FilterGraph::ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(ppin, E_POINTER);
    CAutoLock lock(&m_lock);
    // These checks come before the queueing below, so a caller learns at once that the pin is
    // unconnected or the graph not stopped. S_OK from the queued path says only that the request
    // was accepted.
    if (!PinIsConnected(ppin)) return VFW_E_NOT_CONNECTED;
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    if (m_operationDepth > 0) {
        // Asked from inside a connection (a filter completing one): done
        // once the current operation has finished.
        std::unique_ptr<CMediaType> type;
        // Copied because the caller's type is only sure to be valid during this call, while the
        // queued reconnection runs later.
        if (pmt) type = std::make_unique<CMediaType>(*pmt);
        m_pendingReconnects.emplace_back(ComPtr<IPin>(ppin), std::move(type));
        return S_OK;
    }
    BeginOperation();
    HRESULT hr = ReconnectNow(ppin, pmt);
    EndOperation();
    return hr;
}

HRESULT FilterGraph::ReconnectNow(IPin* pin, const AM_MEDIA_TYPE* pmt) {
    ComPtr<IPin> peer;
    if (FAILED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) || !peer) return VFW_E_NOT_CONNECTED;
    PIN_DIRECTION dir;
    if (!PinDirection(pin, dir)) return E_FAIL;
    // The request may name either end, so the pair is sorted into output and input before both are
    // disconnected. The two pointers also keep the pins alive meanwhile.
    ComPtr<IPin> out = dir == PINDIR_OUTPUT ? ComPtr<IPin>(pin) : peer;
    ComPtr<IPin> in = dir == PINDIR_OUTPUT ? peer : ComPtr<IPin>(pin);
    out->Disconnect();
    in->Disconnect();
    BumpVersion();
    // If the new connection fails, the pins remain disconnected; the old connection is not
    // restored.
    return ConnectDirectInternal(out.Get(), in.Get(), pmt);
}

// The site is asked each time, so a site set later is noticed. Null when there is no site or it
// does not offer the callback.
ComPtr<IAMGraphBuilderCallback> FilterGraph::Callback() const {
    ComPtr<IAMGraphBuilderCallback> callback;
    if (m_site)
        m_site->QueryInterface(IID_IAMGraphBuilderCallback, reinterpret_cast<void**>(callback.ReleaseAndGetAddressOf()));
    return callback;
}

// Offers the pin to each free input in turn and stops at the first that accepts it, so an output
// is connected to one input at most.
HRESULT FilterGraph::ConnectToFilter(IPin* out, IBaseFilter* filter) {
    for (const ComPtr<IPin>& in : FilterPins(filter)) {
        PIN_DIRECTION dir;
        if (!PinDirection(in.Get(), dir) || dir != PINDIR_INPUT || PinIsConnected(in.Get())) continue;
        if (SUCCEEDED(ConnectDirectInternal(out, in.Get(), nullptr))) return S_OK;
    }
    return VFW_E_CANNOT_CONNECT;
}

// Tries the mapper's filters for the pin: with connectTo, until the chain
// reaches that input pin; without, until the candidate's outputs render.
HRESULT FilterGraph::TryMapperCandidates(IPin* out, BuildContext& context, IPin* connectTo) {
    // The caller may have limited rendering to filters that are already present, and the depth
    // limit ends chains that never reach a renderer.
    if (context.renderToExistingOnly || context.depth >= kMaxBuildDepth) return VFW_E_CANNOT_RENDER;
    const auto types = PinTypes(out);
    if (types.empty()) return VFW_E_CANNOT_RENDER;
    std::vector<GUID> pairs;
    for (const auto& [major, minor] : types) {
        // The mapper takes a flat array of major type and subtype in turn, but its count is in
        // pairs: three types give six GUIDs and a count of 3.
        pairs.push_back(major);
        pairs.push_back(minor);
    }
    ComPtr<IFilterMapper2> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(mapper.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return VFW_E_CANNOT_RENDER;
    ComPtr<IEnumMoniker> monikers;
    // Starting one above MERIT_DO_NOT_USE leaves out filters registered as not for automatic use.
    // Inexact matching also admits filters registered with wildcard types, so a candidate may
    // still refuse the connection.
    hr = mapper->EnumMatchingFilters(monikers.ReleaseAndGetAddressOf(), 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE,
                                     static_cast<DWORD>(types.size()), pairs.data(), nullptr, nullptr, FALSE, FALSE, 0,
                                     nullptr, nullptr, nullptr);
    if (FAILED(hr) || !monikers) return VFW_E_CANNOT_RENDER;

    const ComPtr<IAMGraphBuilderCallback> callback = Callback();
    HRESULT result = VFW_E_CANNOT_RENDER;
    for (;;) {
        // Checked before each candidate; earlier failed candidates have been removed by then, so
        // nothing of this level is left in the graph.
        if (m_abort) return E_ABORT;
        ComPtr<IMoniker> moniker;
        ULONG fetched = 0;
        if (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), &fetched) != S_OK || !moniker) break;

        ComPtr<IPropertyBag> bag;
        std::wstring name;
        CLSID clsid = GUID_NULL;
        // Both properties are optional. Without a name the filter gets a generated one, and
        // without a class identifier it counts as GUID_NULL in the chain.
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                             reinterpret_cast<void**>(bag.ReleaseAndGetAddressOf())))) {
            VARIANT value;
            VariantInit(&value);
            // The variant's type tells the property bag which type is wanted, and VariantClear
            // resets it, so it is set again before the second read.
            value.vt = VT_BSTR;
            if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.bstrVal) name = value.bstrVal;
            VariantClear(&value);
            value.vt = VT_BSTR;
            if (SUCCEEDED(bag->Read(L"CLSID", &value, nullptr)) && value.bstrVal) GuidFromString(value.bstrVal, clsid);
            VariantClear(&value);
        }
        // The chain holds the classes on the current path. Skipping them prevents, for instance, a
        // converter from being connected to another copy of itself again and again.
        if (std::find(context.chain.begin(), context.chain.end(), clsid) != context.chain.end()) continue;
        // The application can turn down a candidate twice: here before it is created, and below
        // once it exists but has not yet joined the graph.
        if (callback && FAILED(callback->SelectedFilter(moniker.Get()))) continue;

        ComPtr<IBaseFilter> filter;
        if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                         reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()))) ||
            !filter)
            continue;
        if (callback && FAILED(callback->CreatedFilter(filter.Get()))) continue;

        // Both marks are taken before the filter joins, so that undoing removes it along with
        // everything its branch adds.
        const auto snapshot = Snapshot();
        const size_t failureMark = context.failedMajors.size();
        if (FAILED(AddFilterInternal(filter.Get(), name.empty() ? nullptr : name.c_str()))) continue;
        if (FAILED(ConnectToFilter(out, filter.Get()))) {
            RemoveAddedSince(snapshot);
            continue;
        }

        context.chain.push_back(clsid);
        ++context.depth;
        HRESULT hrBranch;
        if (connectTo) {
            // Starts as a failure, because a filter without a free output cannot lead on to the
            // requested pin. When rendering, the same filter would be a success, as it ends the
            // stream.
            hrBranch = VFW_E_CANNOT_CONNECT;
            for (const ComPtr<IPin>& next : FilterPins(filter.Get())) {
                if (!IsRenderable(next.Get())) continue;
                hrBranch = ConnectIntelligent(next.Get(), connectTo, context);
                if (SUCCEEDED(hrBranch)) break;
            }
        } else {
            hrBranch = RenderOutputs(filter.Get(), context, false);
        }
        // Depth and chain are restored before the result is looked at, so every return below
        // leaves the context balanced.
        --context.depth;
        context.chain.pop_back();

        // A partial render also counts as success here, so the first candidate that renders at
        // least one of its outputs is kept and later ones are not tried.
        if (SUCCEEDED(hrBranch)) return hrBranch;
        if (hrBranch == E_ABORT) {
            RemoveAddedSince(snapshot);
            return E_ABORT;
        }
        // Undo the branch completely.
        out->Disconnect();
        RemoveAddedSince(snapshot);
        // Forgets the failures recorded inside the discarded branch; otherwise FinishBuild would
        // report streams that no longer exist in the graph.
        context.failedMajors.resize(failureMark);
        result = hrBranch;
    }
    return connectTo ? VFW_E_CANNOT_CONNECT : (result == E_ABORT ? E_ABORT : VFW_E_CANNOT_RENDER);
}

// Tries a direct connection, then one through cached filters, then one through the mapper's
// candidates. The last two call this method again for each new filter's outputs, so a path may
// contain several filters in between.
HRESULT FilterGraph::ConnectIntelligent(IPin* out, IPin* in, BuildContext& context) {
    if (SUCCEEDED(ConnectDirectInternal(out, in, nullptr))) return S_OK;
    // Cached filters first.
    for (size_t i = 0; i < m_cache.size(); ++i) {
        ComPtr<IBaseFilter> cached = m_cache[i];
        const auto snapshot = Snapshot();
        // Taken out of the cache while it is tried, so that the recursion cannot pick it again. On
        // failure it returns to the same index and the loop goes on with the next one; on success
        // it stays in the graph and has left the cache.
        m_cache.erase(m_cache.begin() + static_cast<std::ptrdiff_t>(i));
        if (SUCCEEDED(AddFilterInternal(cached.Get(), nullptr)) && SUCCEEDED(ConnectToFilter(out, cached.Get()))) {
            for (const ComPtr<IPin>& next : FilterPins(cached.Get())) {
                if (!IsRenderable(next.Get())) continue;
                if (SUCCEEDED(ConnectIntelligent(next.Get(), in, context))) return S_OK;
            }
            out->Disconnect();
        }
        RemoveAddedSince(snapshot);
        m_cache.insert(m_cache.begin() + static_cast<std::ptrdiff_t>(i), cached);
    }
    return TryMapperCandidates(out, context, in);
}

STDMETHODIMP FilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) {
    CheckPointer(ppinOut, E_POINTER);
    CheckPointer(ppinIn, E_POINTER);
    CAutoLock lock(&m_lock);
    PIN_DIRECTION outDir, inDir;
    if (!PinDirection(ppinOut, outDir) || !PinDirection(ppinIn, inDir)) return E_FAIL;
    if (outDir != PINDIR_OUTPUT || inDir != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    if (!Contains(PinFilter(ppinOut).Get()) || !Contains(PinFilter(ppinIn).Get())) return VFW_E_NOT_IN_GRAPH;
    // Existing connections are never broken to satisfy a request; the caller must disconnect the
    // pins first.
    if (PinIsConnected(ppinOut) || PinIsConnected(ppinIn)) return VFW_E_ALREADY_CONNECTED;
    // An earlier Abort must not stop this new build.
    m_abort = false;
    BeginOperation();
    BuildContext context;
    HRESULT hr = ConnectIntelligent(ppinOut, ppinIn, context);
    EndOperation();
    if (hr == E_ABORT) return E_ABORT;
    // The detailed error of the last attempt is replaced by the one general code, while an abort
    // is passed on as it is.
    return SUCCEEDED(hr) ? S_OK : VFW_E_CANNOT_CONNECT;
}

// Goes from the most specific way to the most general: the pin's own builder, cached filters,
// filters in the graph, and finally the mapper. Each failed attempt is undone before the next,
// since the pin must be unconnected again.
HRESULT FilterGraph::RenderPin(IPin* out, BuildContext& context) {
    if (m_abort) return E_ABORT;
    ComPtr<IBaseFilter> owner = PinFilter(out);

    // A stream builder renders the pin its own way.
    ComPtr<IStreamBuilder> builder;
    if (SUCCEEDED(out->QueryInterface(IID_IStreamBuilder, reinterpret_cast<void**>(builder.ReleaseAndGetAddressOf())))) {
        const auto snapshot = Snapshot();
        if (SUCCEEDED(builder->Render(out, static_cast<IGraphBuilder*>(this)))) return S_OK;
        // The builder first undoes what it did itself; filters it left in the graph are then
        // removed by comparison with the snapshot.
        builder->Backout(out, static_cast<IGraphBuilder*>(this));
        RemoveAddedSince(snapshot);
    }

    // Cached filters, then filters already in the graph with a free input.
    for (size_t i = 0; i < m_cache.size(); ++i) {
        ComPtr<IBaseFilter> cached = m_cache[i];
        const auto snapshot = Snapshot();
        const size_t failureMark = context.failedMajors.size();
        // As in ConnectIntelligent, the filter leaves the cache during the attempt and is put back
        // in its place if the branch fails.
        m_cache.erase(m_cache.begin() + static_cast<std::ptrdiff_t>(i));
        if (SUCCEEDED(AddFilterInternal(cached.Get(), nullptr)) && SUCCEEDED(ConnectToFilter(out, cached.Get()))) {
            ++context.depth;
            HRESULT hr = RenderOutputs(cached.Get(), context, false);
            --context.depth;
            if (SUCCEEDED(hr)) return hr;
            out->Disconnect();
        }
        RemoveAddedSince(snapshot);
        context.failedMajors.resize(failureMark);
        m_cache.insert(m_cache.begin() + static_cast<std::ptrdiff_t>(i), cached);
    }
    // The loop runs over a copy, because rendering a branch adds and removes filters. The Contains
    // check below skips any that have left in the meantime.
    const auto present = Snapshot();
    for (const ComPtr<IBaseFilter>& filter : present) {
        // The pin's own filter and everything that feeds it are left out, since connecting to them
        // would close a loop.
        if (filter.Get() == owner.Get() || IsUpstreamOf(filter.Get(), owner.Get())) continue;
        if (!Contains(filter.Get())) continue;
        const auto snapshot = Snapshot();
        const size_t failureMark = context.failedMajors.size();
        if (FAILED(ConnectToFilter(out, filter.Get()))) continue;
        ++context.depth;
        HRESULT hr = context.depth > kMaxBuildDepth ? VFW_E_CANNOT_RENDER : RenderOutputs(filter.Get(), context, false);
        --context.depth;
        if (SUCCEEDED(hr)) return hr;
        ComPtr<IPin> peer;
        if (SUCCEEDED(out->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) peer->Disconnect();
        out->Disconnect();
        RemoveAddedSince(snapshot);
        context.failedMajors.resize(failureMark);
        // An abort is passed on only after this branch has been undone.
        if (hr == E_ABORT) return hr;
    }

    HRESULT hr = TryMapperCandidates(out, context, nullptr);
    // Remembers the kind of stream that could not be rendered, so that FinishBuild can name it if
    // the build as a whole succeeds in part. An abort says nothing about the stream and is not
    // recorded.
    if (FAILED(hr) && hr != E_ABORT) context.failedMajors.push_back(PinMajorType(out));
    return hr;
}

// Each output is rendered on its own, and a failure on one does not undo another. Of three pins,
// three clean successes give S_OK, two give VFW_S_PARTIAL_RENDER and none gives
// VFW_E_CANNOT_RENDER.
HRESULT FilterGraph::RenderOutputs(IBaseFilter* filter, BuildContext& context, bool topLevel) {
    int tried = 0, rendered = 0;
    HRESULT worst = S_OK;
    for (const ComPtr<IPin>& pin : FilterPins(filter)) {
        // Tested again for each pin just before use, so one that was connected while an earlier
        // pin was being rendered is passed over.
        if (!IsRenderable(pin.Get())) continue;
        ++tried;
        HRESULT hr = RenderPin(pin.Get(), context);
        if (hr == E_ABORT) return E_ABORT;
        if (SUCCEEDED(hr)) {
            ++rendered;
            // All pins of this filter may succeed while a branch further down is incomplete; that
            // result must carry upwards.
            if (hr != S_OK) worst = VFW_S_PARTIAL_RENDER;
        }
    }
    // A filter with nothing left to render downstream ends its branch well,
    // except a source given to RenderFile that has no stream at all.
    if (tried == 0) return topLevel ? VFW_E_CANNOT_RENDER : S_OK;
    if (rendered == 0) return VFW_E_CANNOT_RENDER;
    if (rendered < tried) return VFW_S_PARTIAL_RENDER;
    return worst;
}

HRESULT FilterGraph::FinishBuild(HRESULT hr, const BuildContext& context) {
    if (hr != VFW_S_PARTIAL_RENDER) return hr;
    // all_of is true for an empty list, so without this check a partial render with no recorded
    // failure would be reported as missing audio.
    if (context.failedMajors.empty()) return hr;
    const bool allAudio = std::all_of(context.failedMajors.begin(), context.failedMajors.end(),
                                      [](const GUID& g) { return g == MEDIATYPE_Audio; });
    const bool allVideo = std::all_of(context.failedMajors.begin(), context.failedMajors.end(),
                                      [](const GUID& g) { return g == MEDIATYPE_Video; });
    // If only audio pins failed, as for a film whose sound has no decoder, the result names audio.
    // A mix of failed audio and video pins keeps the general partial code.
    if (allAudio) return VFW_S_AUDIO_NOT_RENDERED;
    if (allVideo) return VFW_S_VIDEO_NOT_RENDERED;
    return hr;
}

STDMETHODIMP FilterGraph::Render(IPin* ppinOut) {
    return RenderEx(ppinOut, 0, nullptr);
}

STDMETHODIMP FilterGraph::RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* /*pvContext*/) {
    CheckPointer(pPinOut, E_POINTER);
    // Unknown flags are refused rather than ignored, so a caller does not believe an option took
    // effect.
    if (dwFlags & ~static_cast<DWORD>(AM_RENDEREX_RENDERTOEXISTINGRENDERERS)) return E_INVALIDARG;
    CAutoLock lock(&m_lock);
    PIN_DIRECTION dir;
    if (!PinDirection(pPinOut, dir)) return E_FAIL;
    if (dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    if (!Contains(PinFilter(pPinOut).Get())) return VFW_E_NOT_IN_GRAPH;
    if (PinIsConnected(pPinOut)) return VFW_E_ALREADY_CONNECTED;
    m_abort = false;
    BeginOperation();
    BuildContext context;
    context.renderToExistingOnly = (dwFlags & AM_RENDEREX_RENDERTOEXISTINGRENDERERS) != 0;
    const auto snapshot = Snapshot();
    HRESULT hr = RenderPin(pPinOut, context);
    // Only a complete failure is undone; after a partial render the working branches stay. This
    // happens before EndOperation, so queued reconnections run on the final set of filters.
    if (FAILED(hr)) RemoveAddedSince(snapshot);
    EndOperation();
    if (hr == E_ABORT) return hr;
    if (FAILED(hr)) return VFW_E_CANNOT_RENDER;
    return FinishBuild(hr, context);
}

// Chooses the source by protocol, then by file extension, then by the file's content, and falls
// back to the plain file reader. Each step runs only while no class has been found.
HRESULT FilterGraph::CreateSourceFilter(const std::wstring& path, ComPtr<IBaseFilter>& filter) {
    CLSID clsid = GUID_NULL;
    // A protocol ("http://...") names its source filter; a drive-less path never has one.
    const size_t colon = path.find(L"://");
    if (colon != std::wstring::npos && colon > 1) {
        std::wstring protocol = path.substr(0, colon);
        bool plausible = std::iswalpha(static_cast<wint_t>(protocol[0])) != 0;
        for (wchar_t c : protocol)
            if (!std::iswalnum(static_cast<wint_t>(c)) && c != L'+' && c != L'-' && c != L'.') plausible = false;
        // "file" names a local file, so it goes on to the extension and content checks. Any other
        // plausible protocol without a registered source gets the general URL reader.
        if (plausible && protocol != L"file") {
            clsid = SourceFilterForProtocol(protocol);
            if (clsid == GUID_NULL) clsid = CLSID_URLReader;
        }
    }
    if (clsid == GUID_NULL) {
        const size_t slash = path.find_last_of(L'/');
        const size_t dot = path.find_last_of(L'.');
        // The dot must come after the last '/', so "dir.v2/movie" has no extension. The dot itself
        // is passed along, as in ".avi".
        if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash))
            clsid = SourceFilterForExtension(path.substr(dot));
    }
    if (clsid == GUID_NULL) {
        DetectedType detected;
        if (DetectFileMediaType(path, detected) && detected.sourceFilter != GUID_NULL) clsid = detected.sourceFilter;
    }
    if (clsid == GUID_NULL) clsid = CLSID_AsyncReader;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
    return FAILED(hr) ? VFW_E_CANNOT_LOAD_SOURCE_FILTER : S_OK;
}

STDMETHODIMP FilterGraph::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                          IBaseFilter** ppFilter) {
    CheckPointer(lpcwstrFileName, E_POINTER);
    CheckPointer(ppFilter, E_POINTER);
    *ppFilter = nullptr;
    // RenderFile calls this method with m_lock already held, which works because the lock may be
    // taken again by the same thread.
    CAutoLock lock(&m_lock);
    ComPtr<IBaseFilter> filter;
    HRESULT hr = CreateSourceFilter(lpcwstrFileName, filter);
    if (FAILED(hr)) return hr;
    ComPtr<IFileSourceFilter> source;
    // Checked before the filter joins the graph, so there is nothing to undo if it cannot load
    // files.
    if (FAILED(filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(source.ReleaseAndGetAddressOf()))))
        return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    hr = AddFilterInternal(filter.Get(), lpcwstrFilterName ? lpcwstrFilterName : lpcwstrFileName);
    if (FAILED(hr)) return hr;
    // Load overwrites hr, but the caller should still learn from VFW_S_DUPLICATE_NAME that the
    // filter was renamed.
    const HRESULT added = hr;
    hr = source->Load(lpcwstrFileName, nullptr);
    if (FAILED(hr)) {
        // A source that could not open its file would be useless in the graph, so it is taken out
        // again and the filter's own error is returned.
        RemoveFilterInternal(filter.Get(), true);
        return hr;
    }
    filter.CopyTo(ppFilter);
    return added;
}

STDMETHODIMP FilterGraph::RenderFile(LPCWSTR lpcwstrFile, LPCWSTR /*lpcwstrPlayList*/) {
    CheckPointer(lpcwstrFile, E_POINTER);
    CAutoLock lock(&m_lock);
    m_abort = false;
    // Taken before the source is added, so a failed render removes the source as well.
    const auto snapshot = Snapshot();
    ComPtr<IBaseFilter> source;
    HRESULT hr = AddSourceFilter(lpcwstrFile, lpcwstrFile, source.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    BeginOperation();
    BuildContext context;
    hr = RenderOutputs(source.Get(), context, true);
    bool unknownType = false;
    if (FAILED(hr)) {
        // A file whose type nothing recognised (a byte stream of no subtype)
        // is an unsupported stream rather than a stream that cannot be rendered.
        for (const ComPtr<IPin>& pin : FilterPins(source.Get())) {
            PIN_DIRECTION dir;
            if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
            const auto types = PinTypes(pin.Get());
            // Judges by the first output pin alone. A single offered type of MEDIATYPE_Stream with
            // a null subtype leads to VFW_E_UNSUPPORTED_STREAM; anything else gives
            // VFW_E_CANNOT_RENDER.
            unknownType = types.size() == 1 && types[0].first == MEDIATYPE_Stream && types[0].second == GUID_NULL;
            break;
        }
        RemoveAddedSince(snapshot);
    }
    EndOperation();
    if (hr == E_ABORT) return hr;
    if (FAILED(hr)) return unknownType ? VFW_E_UNSUPPORTED_STREAM : VFW_E_CANNOT_RENDER;
    return FinishBuild(hr, context);
}

STDMETHODIMP FilterGraph::AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName,
                                                    IBaseFilter** ppFilter) {
    CheckPointer(pMoniker, E_POINTER);
    CheckPointer(ppFilter, E_POINTER);
    *ppFilter = nullptr;
    ComPtr<IBaseFilter> filter;
    // Creating the filter can take long, for a device for example, so it is done before m_lock is
    // taken.
    HRESULT hr = pMoniker->BindToObject(pCtx, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    CAutoLock lock(&m_lock);
    hr = AddFilterInternal(filter.Get(), lpcwstrFilterName);
    if (FAILED(hr)) return hr;
    filter.CopyTo(ppFilter);
    return hr;
}

STDMETHODIMP FilterGraph::SetLogFile(DWORD_PTR /*hFile*/) {
    return S_OK;
}

// Takes no lock on purpose of function: a build holds m_lock throughout, so waiting for it would
// mean the abort arrives only after the build has ended. RenderPin and TryMapperCandidates look at
// the flag between attempts.
STDMETHODIMP FilterGraph::Abort() {
    m_abort = true;
    return S_OK;
}

STDMETHODIMP FilterGraph::ShouldOperationContinue() {
    // S_FALSE is a success code, so callers must compare with S_OK and not use SUCCEEDED.
    return m_abort ? S_FALSE : S_OK;
}

// ------------------------------------------------------------------ IObjectWithSite, IGraphConfig, IGraphVersion

STDMETHODIMP FilterGraph::SetSite(IUnknown* pUnkSite) {
    CAutoLock lock(&m_lock);
    // A null site clears the old one, after which Callback finds nothing and builds run without
    // consulting the application.
    m_site = pUnkSite;
    return S_OK;
}

STDMETHODIMP FilterGraph::GetSite(REFIID riid, void** ppvSite) {
    CheckPointer(ppvSite, E_POINTER);
    *ppvSite = nullptr;
    CAutoLock lock(&m_lock);
    if (!m_site) return E_FAIL;
    return m_site->QueryInterface(riid, ppvSite);
}

STDMETHODIMP FilterGraph::Reconnect(IPin* /*pOutputPin*/, IPin* /*pInputPin*/, const AM_MEDIA_TYPE* /*pmt*/,
                                    IBaseFilter* /*pUsingFilter*/, HANDLE /*hAbortEvent*/, DWORD /*dwFlags*/) {
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::Reconfigure(IGraphConfigCallback* pCallback, PVOID pvContext, DWORD dwFlags,
                                      HANDLE /*hAbortEvent*/) {
    CheckPointer(pCallback, E_POINTER);
    CAutoLock lock(&m_lock);
    // The callback runs with m_lock held, so other threads cannot change the graph through its
    // locked methods until it returns. Calls back into the graph must come from this same thread.
    return pCallback->Reconfigure(pvContext, dwFlags);
}

STDMETHODIMP FilterGraph::AddFilterToCache(IBaseFilter* pFilter) {
    CheckPointer(pFilter, E_POINTER);
    CAutoLock lock(&m_lock);
    for (const auto& cached : m_cache)
        if (cached.Get() == pFilter) return S_FALSE;
    // The graph may own the last reference, which RemoveFilterInternal gives up, so one is held
    // until the cache has its own.
    ComPtr<IBaseFilter> held(pFilter);
    // A filter is either in the graph or in the cache; one moved from the graph is first
    // disconnected from its neighbours.
    if (Contains(pFilter)) RemoveFilterInternal(pFilter, true);
    m_cache.push_back(held);
    return S_OK;
}

// Lists a copy of the cache as it is now. With no graph to follow, the enumerator does not go out
// of sync, and later changes to the cache do not show in it.
STDMETHODIMP FilterGraph::EnumCacheFilter(IEnumFilters** pEnum) {
    CheckPointer(pEnum, E_POINTER);
    CAutoLock lock(&m_lock);
    *pEnum = new (std::nothrow) FilterEnumerator(nullptr, m_cache, 0, 0, false);
    return *pEnum ? S_OK : E_OUTOFMEMORY;
}

// Only drops the cache's reference. S_FALSE tells the caller that the filter was not cached.
STDMETHODIMP FilterGraph::RemoveFilterFromCache(IBaseFilter* pFilter) {
    CheckPointer(pFilter, E_POINTER);
    CAutoLock lock(&m_lock);
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->Get() == pFilter) {
            m_cache.erase(it);
            return S_OK;
        }
    }
    return S_FALSE;
}

STDMETHODIMP FilterGraph::GetStartTime(REFERENCE_TIME* prtStart) {
    CheckPointer(prtStart, E_POINTER);
    CAutoLock lock(&m_lock);
    // The start time has a meaning only while the graph is running, so a paused or stopped graph
    // gives an error instead of an old value.
    if (m_state != State_Running) return VFW_E_WRONG_STATE;
    *prtStart = m_tStart;
    return S_OK;
}

STDMETHODIMP FilterGraph::PushThroughData(IPin* /*pOutputPin*/, IPinConnection* /*pConnection*/,
                                          HANDLE /*hEventAbort*/) {
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::SetFilterFlags(IBaseFilter* pFilter, DWORD dwFlags) {
    CheckPointer(pFilter, E_POINTER);
    if (dwFlags & ~static_cast<DWORD>(AM_FILTER_FLAGS_REMOVABLE)) return E_INVALIDARG;
    CAutoLock lock(&m_lock);
    const int index = IndexOf(pFilter);
    if (index < 0) return VFW_E_NOT_FOUND;
    // The flags belong to the list entry, so they are lost when the filter is removed and start
    // afresh if it is added again.
    m_filters[static_cast<size_t>(index)].flags = dwFlags;
    return S_OK;
}

STDMETHODIMP FilterGraph::GetFilterFlags(IBaseFilter* pFilter, DWORD* pdwFlags) {
    CheckPointer(pFilter, E_POINTER);
    CheckPointer(pdwFlags, E_POINTER);
    CAutoLock lock(&m_lock);
    const int index = IndexOf(pFilter);
    if (index < 0) return VFW_E_NOT_FOUND;
    *pdwFlags = m_filters[static_cast<size_t>(index)].flags;
    return S_OK;
}

STDMETHODIMP FilterGraph::RemoveFilterEx(IBaseFilter* pFilter, DWORD Flags) {
    CheckPointer(pFilter, E_POINTER);
    CAutoLock lock(&m_lock);
    // With REMFILTERF_LEAVECONNECTED the filter leaves the graph but its pins stay connected.
    // Without the flag this does the same as RemoveFilter.
    return RemoveFilterInternal(pFilter, (Flags & REMFILTERF_LEAVECONNECTED) == 0);
}

// Only a comparison of two values is useful: if a later call returns a different number, filters
// or connections have changed in between.
STDMETHODIMP FilterGraph::QueryVersion(LONG* pVersion) {
    CheckPointer(pVersion, E_POINTER);
    *pVersion = m_version;
    return S_OK;
}

} // namespace vek::dshow
