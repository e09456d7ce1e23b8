// The streaming-service graph.

#include "engine/GraphVekTv.h"

#include "engine/SuiteFilters.h"
#include "platform/com/ComRuntime.h"

using vek::ComPtr;

namespace graphvektv {

// {6AC7C19E-8CA0-4E3D-9A9F-2881DE29E0AC}
VEK_GUID(CLSID_VekTvPreferred1, 0x6AC7C19E, 0x8CA0, 0x4E3D, 0x9A, 0x9F, 0x28, 0x81, 0xDE, 0x29, 0xE0, 0xAC);
// {6BC1CFFA-8FC1-4261-AC22-CFB4CC38DB50}
VEK_GUID(CLSID_VekTvPreferred3, 0x6BC1CFFA, 0x8FC1, 0x4261, 0xAC, 0x22, 0xCF, 0xB4, 0xCC, 0x38, 0xDB, 0x50);

} // namespace graphvektv

GraphVekTv::GraphVekTv(IGraphHost* mainWnd, CGlobalSetting* setting) : CGraphMain(mainWnd, setting) {
    // Set in the body, after the base constructor has run, so this value replaces whatever the
    // base left in the inherited field.
    m_nGraphKind = GraphKindStreamingService;
}

GraphVekTv::~GraphVekTv() {
    std::lock_guard lock(m_lock);
    m_preferred.clear();
    m_source.Reset();
}

// Hands out a copy taken under the lock, so a caller can walk it while CloseGraph empties the
// member. The entries are shared pointers and stay shared with the original list.
GraphFilterList GraphVekTv::PreferredFilters() const {
    std::lock_guard lock(m_lock);
    return m_preferred;
}

ComPtr<IBaseFilter> GraphVekTv::GetSource() const {
    std::lock_guard lock(m_lock);
    return m_source;
}

// The list is built in a local without the lock, because the COM device enumeration can take time,
// and is moved into the member at the end. MeritOf puts its second argument in the upper 32 bits:
// MeritOf(0x10000, 32) gives 0x2000010000, while MeritOf(0x800000, 0) stays 0x800000.
void GraphVekTv::FillPreferredFilters() {
    GraphFilterList list;
    list.push_back(std::make_shared<CGraphRegFilter>(graphvektv::CLSID_VekTvPreferred1, MeritOf(0, 128)));
    list.push_back(std::make_shared<CGraphRegFilter>(CLSID_DtvDvdAudioDecoder, MeritOf(0, 96)));
    list.push_back(std::make_shared<CGraphRegFilter>(graphvektv::CLSID_VekTvPreferred3, MeritOf(0, 96)));
    bool anyRenderer = false;
    ComPtr<ICreateDevEnum> devices;
    if (SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                   reinterpret_cast<void**>(devices.GetAddressOf()))) &&
        devices) {
        ComPtr<IEnumMoniker> monikers;
        // An empty category answers S_FALSE, which SUCCEEDED would accept although there is no
        // enumerator; hence the comparison with S_OK.
        if (devices->CreateClassEnumerator(CLSID_AudioRendererCategory, monikers.GetAddressOf(), 0) == S_OK &&
            monikers) {
            ComPtr<IMoniker> moniker;
            while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
                list.push_back(std::make_shared<CGraphRegFilter>(moniker.Get()));
                anyRenderer = true;
            }
        }
    }
    // The default audio renderer stands in only when no device was listed; the DirectSound
    // renderer below is appended in both cases.
    if (!anyRenderer) list.push_back(std::make_shared<CGraphRegFilter>(CLSID_AudioRender, MeritOf(0x10000, 32)));
    list.push_back(std::make_shared<CGraphRegFilter>(CLSID_DSoundRender, MeritOf(0x800000, 0)));
    std::lock_guard lock(m_lock);
    // Checked again under the lock: if another call filled the list in the meantime, that list
    // stays and this one is dropped.
    if (m_preferred.empty()) m_preferred = std::move(list);
}

bool GraphVekTv::CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) {
    // The base creation closes first (this class's close empties the list):
    // the list is filled once the graph stands, and only when it is empty.
    const bool created = CGraphMain::CreateGraph(formatCode, videoWnd, msgWnd);
    bool empty;
    {
        std::lock_guard lock(m_lock);
        empty = m_preferred.empty();
    }
    // Runs after the lock is released, since FillPreferredFilters takes the same non-recursive
    // mutex.
    if (empty) FillPreferredFilters();
    return created;
}

// Both members are moved out under the lock and released after it, so foreign code that runs in a
// filter's release never runs with m_lock held.
void GraphVekTv::CloseGraph() {
    ComPtr<IBaseFilter> source;
    GraphFilterList preferred;
    {
        std::lock_guard lock(m_lock);
        source = std::move(m_source);
        preferred = std::move(m_preferred);
        // A moved-from container has no guaranteed content; the clear makes it surely empty, which
        // CreateGraph tests for.
        m_preferred.clear();
    }
    source.Reset();
    preferred.clear();
    CGraphMain::CloseGraph();
}

HRESULT GraphVekTv::OpenMedia(const wchar_t* path, int option) {
    if (!path || std::wcslen(path) > kMaxMediaPath) return -1;
    ApplyPresenterSettings();
    ApplyAudioFilterSettings();
    ApplyVideoFilterSettings();
    const int all = -1;
    // The result is ignored, so opening goes on when the video filter has no IYvf and the call
    // gives E_FAIL.
    SetSupportedCodecs3(1, &all, 1);
    if (FAILED(SetUpSource(path))) return -1;
    return CGraphMain::OpenMedia(path, option);
}

HRESULT GraphVekTv::SetUpSource(const wchar_t* path) {
    SetPlaybackState(PlaybackOpening, 0);
    ComPtr<IGraphBuilder> graph = GetGraph();
    CGraphBuilder builder(graph.Get());
    builder.ClearDeadEnds();
    {
        // Declared before the guard and so destroyed after it: the old source is released once the
        // lock is free.
        ComPtr<IBaseFilter> old;
        std::lock_guard lock(m_lock);
        old = std::move(m_source);
    }
    HRESULT hr = 0;
    ComPtr<IBaseFilter> source;
    if (CreateSuiteFilter(source.GetAddressOf(), SuiteFeedmill) && source) {
        ComPtr<IFileSourceFilter> file;
        source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.GetAddressOf()));
        hr = file ? file->Load(path, nullptr) : E_NOINTERFACE;
        if (FAILED(hr)) {
            source.Reset();
            ReportRenderResult(builder, hr);
            return hr;
        }
        {
            std::lock_guard lock(m_lock);
            // Stored before rendering, so GetSource already returns the source while the graph is
            // being built.
            m_source = source;
        }
        if (graph && SUCCEEDED(hr = graph->AddFilter(source.Get(), L"Quindle Source Filter"))) {
            // A local copy keeps the list passed by pointer alive for the whole rendering.
            const GraphFilterList preferred = PreferredFilters();
            hr = builder.RenderFilter(source.Get(), &preferred);
        }
    }
    ReportRenderResult(builder, hr);
    return hr;
}

LONGLONG GraphVekTv::GetAvailableDuration() {
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (GetSource() && graph) {
        ComPtr<IMediaSeeking> seeking;
        graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.GetAddressOf()));
        LONGLONG stop = 0;
        // With a source present a failed query yields 0; GetDuration is used only when the source
        // or the graph is missing.
        if (!seeking || FAILED(seeking->GetStopPosition(&stop))) return 0;
        return stop;
    }
    return GetDuration();
}

bool GraphVekTv::CanSeekKeyframe() {
    return true;
}
