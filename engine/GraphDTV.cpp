// The ATSC digital-TV graph.

#include "engine/GraphDTV.h"

#include "common/DebugTrace.h"
#include "engine/BroadcastInterfaces.h"
#include "engine/GraphBuilder.h"
#include "engine/GraphDMB.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/PropertyBag.h"

#include <memory>
#include <vector>

using vek::ComPtr;

namespace graphdtv {

// Opens an ATSC channel by building a broadcast filter graph step by step. OpenMedia parses the
// URL into the channel, makes the network provider from a system tuning space, gives it a tune
// request and then connects tuner, receiver and demultiplexer, each found by trying the devices of
// a category. BuildDemuxChain hangs the transport-information and IP chains on the demultiplexer
// and has the graph render the outputs left over. The steps depend on their order, because each
// connects to the filter the step before stored. The filter references and the channel are shared
// between threads under m_dtvLock, and Slot and SetSlot copy and replace them there.
template <class I> ComPtr<I> QueryDtv(IUnknown* object, REFIID iid) {
    ComPtr<I> result;
    if (object) object->QueryInterface(iid, reinterpret_cast<void**>(result.GetAddressOf()));
    return result;
}

void DtvDebugText(const wchar_t* text) {
    Yul::TraceToReceiver(L"%s", std::wstring(text));
}

} // namespace graphdtv

CGraphDTV::CGraphDTV(IGraphHost* mainWnd, CGlobalSetting* setting) : CGraphMain(mainWnd, setting) {
    m_nGraphKind = GraphKindDtv;
}

CGraphDTV::~CGraphDTV() {
    std::lock_guard lock(m_dtvLock);
    m_pIpSink.Reset();
    m_pIpReceiver.Reset();
    m_pTransportInfo.Reset();
    m_pDemux.Reset();
    m_pReceiverComponent.Reset();
    m_pTuner.Reset();
    m_pNetworkProvider.Reset();
    m_pTunerControl.Reset();
    m_pTuningSpace.Reset();
    m_pDevEnum.Reset();
}

// Takes the member by reference so that the copy is made under the lock; copying it at the call
// site would read the pointer unguarded.
ComPtr<IBaseFilter> CGraphDTV::Slot(const ComPtr<IBaseFilter>& field) const {
    std::lock_guard lock(m_dtvLock);
    return field;
}

void CGraphDTV::SetSlot(ComPtr<IBaseFilter>& field, ComPtr<IBaseFilter> value) {
    // Declared before the lock guard, so the replaced filter is released after the mutex is free
    // again. Releasing a filter can run much foreign code, which should not happen under
    // m_dtvLock.
    ComPtr<IBaseFilter> old;
    std::lock_guard lock(m_dtvLock);
    old = std::move(field);
    field = std::move(value);
}

DtvChannelInfo CGraphDTV::GetChannel() const {
    std::lock_guard lock(m_dtvLock);
    return m_channel;
}

bool CGraphDTV::HasNetworkProvider() const {
    std::lock_guard lock(m_dtvLock);
    return m_pNetworkProvider.Get() != nullptr;
}

bool CGraphDTV::CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) {
    if (!CGraphMain::CreateGraph(formatCode, videoWnd, msgWnd)) return false;
    // DTV graphs are built without the own video decoder filter (its
    // reference stays with the graph core).
    ComPtr<IGraphBuilder> graph = GetGraph();
    ComPtr<IBaseFilter> videoFilter = GetVideoFilter();
    // Removing the filter drops only the graph's reference; the local one keeps it alive through
    // the call.
    if (graph && videoFilter) graph->RemoveFilter(videoFilter.Get());
    return true;
}

void CGraphDTV::CloseGraph() {
    // Taken out under the lock, released outside it.
    ComPtr<ITuningSpace> space;
    std::vector<ComPtr<IBaseFilter>> released;
    {
        std::lock_guard lock(m_dtvLock);
        if (m_pIpSink) {
            space = std::move(m_pTuningSpace);
            released.push_back(std::move(m_pIpSink));
        }
        for (ComPtr<IBaseFilter>* field :
             {std::addressof(m_pIpReceiver), std::addressof(m_pTransportInfo), std::addressof(m_pDemux),
              std::addressof(m_pNetworkProvider), std::addressof(m_pTuner), std::addressof(m_pReceiverComponent)})
            released.push_back(std::move(*field));
        m_channel = DtvChannelInfo{};
    }
    // The filters are let go before the base class closes the graph, so no reference taken from
    // these members outlives the close.
    released.clear();
    space.Reset();
    CGraphMain::CloseGraph();
}

HRESULT CGraphDTV::CreateNetworkProvider() {
    ComPtr<ITuningSpace> space;
    {
        std::lock_guard lock(m_dtvLock);
        space = m_pTuningSpace;
    }
    // The tuning space is looked up once and reused by later calls while m_pTuningSpace holds it.
    if (!space) {
        ComPtr<ITuningSpaceContainer> container;
        HRESULT hr = CoCreateInstance(CLSID_SystemTuningSpaceContainer, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_ITuningSpaceContainer, reinterpret_cast<void**>(container.GetAddressOf()));
        // A call that reports success but hands back no object becomes E_FAIL; otherwise the
        // caller would take that success code for a finished step. The same test follows the other
        // creations below.
        if (FAILED(hr) || !container) return FAILED(hr) ? hr : E_FAIL;
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        // The container is indexed by a VARIANT holding a 32-bit integer; m_nTuningSpaceIndex
        // starts as 3.
        index.lVal = m_nTuningSpaceIndex;
        hr = container->get_Item(index, space.GetAddressOf());
        if (FAILED(hr) || !space) return FAILED(hr) ? hr : E_FAIL;
        std::lock_guard lock(m_dtvLock);
        m_pTuningSpace = space;
    }
    BSTR type = nullptr;
    // The network type is a class id in text form and names the network provider to create. The
    // string belongs to the caller, so it is freed right after the conversion, before the result
    // is tested.
    HRESULT hr = space->get_NetworkType(&type);
    if (FAILED(hr) || !type) return FAILED(hr) ? hr : E_FAIL;
    CLSID provider = GUID_NULL;
    hr = CLSIDFromString(type, &provider);
    SysFreeString(type);
    if (FAILED(hr)) return hr;
    ComPtr<IBaseFilter> filter;
    hr = CoCreateInstance(provider, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void**>(filter.GetAddressOf()));
    if (FAILED(hr) || !filter) return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return E_FAIL;
    if (FAILED(hr = graph->AddFilter(filter.Get(), L"Network Provider"))) return hr;
    // Stored only once the graph has accepted it, so a set member means a filter that was added to
    // the graph.
    SetSlot(m_pNetworkProvider, filter);
    return S_OK;
}

HRESULT CGraphDTV::CreateTuneRequest(ComPtr<ITuneRequest>& request) {
    ComPtr<ITuningSpace> space;
    {
        std::lock_guard lock(m_dtvLock);
        space = m_pTuningSpace;
    }
    // The queried interface is used purely as a test: a tuning space that is not ATSC could not
    // give the channel request needed below.
    if (!space || !graphdtv::QueryDtv<IUnknown>(space.Get(), IID_IATSCTuningSpace)) return E_FAIL;
    ComPtr<ITuneRequest> made;
    HRESULT hr = space->CreateTuneRequest(made.GetAddressOf());
    if (FAILED(hr) || !made) return FAILED(hr) ? hr : E_FAIL;
    auto channelRequest = graphdtv::QueryDtv<IATSCChannelTuneRequest>(made.Get(), IID_IATSCChannelTuneRequest);
    if (!channelRequest) return E_NOINTERFACE;
    if (FAILED(hr = channelRequest->put_Channel(m_nMajorChannel))) return hr;
    if (FAILED(hr = channelRequest->put_MinorChannel(m_nMinorChannel))) return hr;
    ComPtr<IATSCLocator> locator;
    hr = CoCreateInstance(CLSID_ATSCLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IATSCLocator,
                          reinterpret_cast<void**>(locator.GetAddressOf()));
    if (FAILED(hr) || !locator) return FAILED(hr) ? hr : E_FAIL;
    // The physical channel comes from the parsed URL and travels in the locator, while the major
    // and minor numbers are set on the request itself.
    if (FAILED(hr = locator->put_PhysicalChannel(GetChannel().channel))) return hr;
    if (FAILED(hr = channelRequest->put_Locator(locator.Get()))) return hr;
    // Handed out only when complete; after any failure the caller's pointer is untouched.
    request = made;
    return S_OK;
}

HRESULT CGraphDTV::OpenMedia(const wchar_t* path, int option) {
    // 81 is a positive value, so FAILED() is false for it. Callers have to compare with the code
    // itself.
    constexpr HRESULT kFailed = 81;
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return kFailed;
    CGraphBuilder builder(graph.Get());
    PrepareGraphBuilder(builder);
    ApplyVideoFilterSettings();
    ApplyPresenterSettings();
    ApplyAudioFilterSettings();
    DtvChannelInfo channel = GetChannel();
    const bool parsed = path && vek::engine::ParseYdtvUrl(path, channel);
    {
        std::lock_guard lock(m_dtvLock);
        // Stored before the parse result is tested, so the member is written on a failed parse
        // too.
        m_channel = channel;
    }
    if (!parsed) return kFailed;
    if (FAILED(CreateNetworkProvider())) return kFailed;
    ComPtr<ITuner> tuner = graphdtv::QueryDtv<ITuner>(Slot(m_pNetworkProvider).Get(), IID_ITuner);
    if (!tuner) return kFailed;
    {
        std::lock_guard lock(m_dtvLock);
        m_pTunerControl = tuner;
    }
    ComPtr<ITuneRequest> request;
    if (FAILED(CreateTuneRequest(request))) return kFailed;
    // The request is in place before the tuner devices are tried, so the network provider already
    // holds it when LoadFilter connects them.
    if (FAILED(tuner->put_TuneRequest(request.Get()))) return kFailed;
    ComPtr<IBaseFilter> found;
    if (FAILED(LoadFilter(KSCATEGORY_BDA_NETWORK_TUNER, found, Slot(m_pNetworkProvider).Get()))) return kFailed;
    SetSlot(m_pTuner, found);
    // LoadFilter leaves its out parameter alone when it keeps no device. Without this reset the
    // tuner would then be stored as the receiver component too.
    found.Reset();
    if (FAILED(LoadFilter(KSCATEGORY_BDA_RECEIVER_COMPONENT, found, Slot(m_pTuner).Get()))) return kFailed;
    SetSlot(m_pReceiverComponent, found);
    ComPtr<IBaseFilter> demux;
    if (FAILED(CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(demux.GetAddressOf()))) ||
        !demux || FAILED(graph->AddFilter(demux.Get(), L"Demux")))
        return kFailed;
    SetSlot(m_pDemux, demux);
    const HRESULT built = BuildDemuxChain();
    CGraphMain::ReportRenderResult(builder, built);
    if (FAILED(built)) return kFailed;
    return CGraphMain::OpenMedia(path, option);
}

// Each candidate is added to the graph first, since filters can be connected only inside one, and
// taken out again if the connection fails. Success alone does not prove a device was found; `out`
// has to be looked at for that.
HRESULT CGraphDTV::LoadFilter(const CLSID& category, ComPtr<IBaseFilter>& out, IBaseFilter* upstream) {
    ComPtr<IEnumMoniker> monikers;
    HRESULT hr = vek::engine::EnumerateBroadcastDevices(m_dtvLock, m_pDevEnum, category, monikers);
    if (FAILED(hr)) return hr;
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return E_UNEXPECTED;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        hr = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.GetAddressOf()));
        if (FAILED(hr) || !bag) {
            graphdtv::DtvDebugText(L"LoadFilter(): Cannot BindToStorage");
            // A device that cannot be opened ends the whole search, whereas one without a readable
            // name is merely passed over.
            return FAILED(hr) ? hr : E_FAIL;
        }
        std::wstring name;
        if (!vek::engine::ReadDeviceText(bag.Get(), L"FriendlyName", name)) continue;
        ComPtr<IBaseFilter> device;
        hr = vek::engine::AddBroadcastDevice(graph.Get(), moniker.Get(), name, device);
        if (FAILED(hr)) return hr;
        // S_FALSE is a success code, so it needs its own test: the device is passed over without a
        // connection attempt.
        if (hr == S_FALSE) continue;
        if (!upstream || SUCCEEDED(ConnectFilters(upstream, device.Get()))) {
            out = device;
            return S_OK;
        }
        // A rejected device must leave the graph before the next is tried, or it would remain
        // there unconnected and could be picked up when the outputs are rendered later.
        if (FAILED(hr = vek::engine::RemoveBroadcastDevice(graph.Get(), device.Get()))) return hr;
    }
    return S_OK;
}

HRESULT CGraphDTV::ConnectFilters(IBaseFilter* upstream, IBaseFilter* downstream) {
    ComPtr<IGraphBuilder> graph = GetGraph();
    return vek::engine::ConnectBroadcastFilters(graph.Get(), upstream, downstream);
}

HRESULT CGraphDTV::BuildDemuxChain() {
    ComPtr<IBaseFilter> demux = Slot(m_pDemux);
    if (!demux) return E_FAIL;
    HRESULT hr = ConnectFilters(Slot(m_pReceiverComponent).Get(), demux.Get());
    if (FAILED(hr)) return hr;
    ComPtr<IBaseFilter> found;
    // The transport-information filter and the second receiver component both connect from the
    // demultiplexer, but the IP sink connects from that receiver component, which therefore has to
    // be stored first.
    if (FAILED(hr = LoadFilter(KSCATEGORY_BDA_TRANSPORT_INFORMATION, found, demux.Get()))) return hr;
    SetSlot(m_pTransportInfo, found);
    found.Reset();
    if (FAILED(hr = LoadFilter(KSCATEGORY_BDA_RECEIVER_COMPONENT, found, demux.Get()))) return hr;
    SetSlot(m_pIpReceiver, found);
    found.Reset();
    if (FAILED(hr = LoadFilter(KSCATEGORY_IP_SINK, found, Slot(m_pIpReceiver).Get()))) return hr;
    SetSlot(m_pIpSink, found);
    ComPtr<IGraphBuilder> graph = GetGraph();
    ComPtr<IEnumPins> pins;
    if (!graph || FAILED(hr = demux->EnumPins(pins.GetAddressOf())) || !pins) return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IPin> pin;
    hr = S_OK;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (FAILED(hr = pin->QueryDirection(&direction))) continue;
        if (direction != PINDIR_OUTPUT) continue;
        ComPtr<IPin> peer;
        hr = pin->ConnectedTo(peer.GetAddressOf());
        // Outputs already taken by the chains above report a peer and are skipped; the rest are
        // offered to the graph.
        if (hr == VFW_E_NOT_CONNECTED) {
            graph->Render(pin.Get()); // a pin nothing takes is left alone
            hr = S_OK;
        }
    }
    return SUCCEEDED(hr) ? S_OK : hr;
}
