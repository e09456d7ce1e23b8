// The mobile-TV graph base and the "dvico" receiver graph.

#include "engine/RenderErrorDialog.h"
#include "engine/GraphDMB.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/DebugTrace.h"
#include "common/PathFunctions.h"
#include "engine/BroadcastInterfaces.h"
#include "engine/DmbReceivers.h"
#include "engine/GraphBuilder.h"
#include "engine/HelperFilters.h"
#include "common/UILanguage.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/PropertyBag.h"
#include "platform/dshow/MediaType.h"
#include "platform/text/Format.h"
#include "platform/text/TextConv.h"
#include "platform/user/WinUser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>

using vek::ComPtr;

namespace graphdmb {

// Returns an empty pointer when the object is null or does not offer the interface, so callers
// test the result and see no HRESULT. The iid must belong to I, because the pointer is stored
// through a cast that nothing checks.
template <class I> ComPtr<I> QueryDmb(IUnknown* object, REFIID iid) {
    ComPtr<I> result;
    if (object) object->QueryInterface(iid, reinterpret_cast<void**>(result.GetAddressOf()));
    return result;
}

// Converts to the system ANSI code page for the vendor interfaces that take narrow strings. The
// code page varies between machines, so the result suits calls on this machine and not stored
// data.
std::string AnsiText(const std::wstring& text) {
    return vek::text::WideToCodePage(CP_ACP, text);
}

// The error_code overload keeps a malformed or unreachable path from throwing out of the status
// query; it simply counts as no file. Directories give false too.
bool IsExistingFile(const wchar_t* path) {
    std::error_code error;
    const std::filesystem::path p(vek::text::WideToUtf8(path));
    return std::filesystem::is_regular_file(p, error);
}

std::string LowerAscii(std::string text) {
    // The step through unsigned char is required: tolower is undefined for negative values, which
    // bytes above 0x7F are where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The text travels as an argument to a fixed format, so a percent sign inside it is not taken as a
// format item.
void DebugText(const wchar_t* text) {
    Yul::TraceToReceiver(L"%s", std::wstring(text));
}

} // namespace graphdmb

// ---------------------------------------------------------------- shared helpers

namespace vek::engine {

// Tries the free output pins of the upstream filter against the free input pins of the downstream
// one and stops at the first pair the graph accepts. Both filters must already be in the graph.
// E_FAIL means that no pair could be joined; a pin that cannot report its direction ends the
// search with that error.
HRESULT ConnectBroadcastFilters(IGraphBuilder* graph, IBaseFilter* upstream, IBaseFilter* downstream) {
    if (!graph || !upstream || !downstream) return E_POINTER;
    ComPtr<IEnumPins> outs;
    HRESULT hr = upstream->EnumPins(outs.GetAddressOf());
    if (FAILED(hr) || !outs) return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IPin> out;
    while (outs->Next(1, out.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (FAILED(hr = out->QueryDirection(&direction))) return hr;
        if (direction != PINDIR_OUTPUT) continue;
        ComPtr<IPin> peer;
        // VFW_E_NOT_CONNECTED is the answer of a free pin. Any other answer, success included,
        // rules the pin out, so existing connections are left alone.
        if (out->ConnectedTo(peer.GetAddressOf()) != VFW_E_NOT_CONNECTED) continue;
        ComPtr<IEnumPins> ins;
        // A fresh enumerator is needed for each output, since the previous pass has run the old
        // one to its end.
        if (FAILED(hr = downstream->EnumPins(ins.GetAddressOf())) || !ins) return FAILED(hr) ? hr : E_FAIL;
        ComPtr<IPin> in;
        while (ins->Next(1, in.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
            if (FAILED(hr = in->QueryDirection(&direction))) return hr;
            if (direction != PINDIR_INPUT) continue;
            ComPtr<IPin> inPeer;
            if (in->ConnectedTo(inPeer.GetAddressOf()) != VFW_E_NOT_CONNECTED) continue;
            // IGraphBuilder::Connect may insert intermediate filters, so success does not prove
            // that the two pins are joined directly. A refusal just moves on to the next input.
            if (SUCCEEDED(graph->Connect(out.Get(), in.Get()))) return S_OK;
        }
    }
    return E_FAIL;
}

// Hands out a moniker enumerator for one device category and keeps the system device enumerator in
// the caller's cache. The caller must not hold the lock, since it is taken here and std::mutex is
// not recursive.
HRESULT EnumerateBroadcastDevices(std::mutex& lock, ComPtr<ICreateDevEnum>& cache, const CLSID& category,
                                  ComPtr<IEnumMoniker>& monikers) {
    ComPtr<ICreateDevEnum> devices;
    {
        std::lock_guard guard(lock);
        // The lock covers just the copy, and creation runs without it. Two threads that both find
        // the cache empty may each create an enumerator; the later one stays cached.
        devices = cache;
    }
    if (!devices) {
        HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                      reinterpret_cast<void**>(devices.GetAddressOf()));
        if (FAILED(hr) || !devices) return FAILED(hr) ? hr : E_FAIL;
        std::lock_guard guard(lock);
        cache = devices;
    }
    HRESULT hr = devices->CreateClassEnumerator(category, monikers.ReleaseAndGetAddressOf(), 0);
    if (FAILED(hr)) return hr;
    // An empty category is reported by CreateClassEnumerator as S_FALSE with a null enumerator.
    // That passes a FAILED test, so it is turned into an error here and callers can use monikers
    // without a further check.
    if (hr != S_OK || !monikers) return E_UNEXPECTED;
    return S_OK;
}

// Returns true just when the property was read and is a string; otherwise out keeps its former
// value. A null BSTR, which is a valid empty string in COM, becomes an empty text.
bool ReadDeviceText(IPropertyBag* bag, const wchar_t* name, std::wstring& out) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    const bool ok = SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR;
    if (ok) out = value.bstrVal ? value.bstrVal : L"";
    // Runs on success and failure alike, because the bag may have stored an allocated string in
    // the variant. The text has been copied into out by then.
    VariantClear(&value);
    return ok;
}

// Has three outcomes the caller must tell apart: S_OK when the filter is in the graph, S_FALSE
// when the device could not be bound and the next one may be tried, and a failure when the graph
// refused it. SUCCEEDED alone would mistake S_FALSE for an added device.
HRESULT AddBroadcastDevice(IGraphBuilder* graph, IMoniker* moniker, const std::wstring& name,
                           ComPtr<IBaseFilter>& device) {
    device.Reset();
    if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                     reinterpret_cast<void**>(device.GetAddressOf()))) ||
        !device) {
        device.Reset();
        return S_FALSE;
    }
    const HRESULT hr = graph->AddFilter(device.Get(), name.c_str());
    if (SUCCEEDED(hr)) return S_OK; // a renamed duplicate is taken as well
    graphdmb::DebugText(L"Cannot add filter\n");
    return hr;
}

HRESULT RemoveBroadcastDevice(IGraphBuilder* graph, IBaseFilter* device) {
    const HRESULT hr = graph->RemoveFilter(device);
    if (FAILED(hr)) graphdmb::DebugText(L"Failed unloading Filter\n");
    return hr;
}

// Makes the audio renderer the graph's reference clock. It recognises the renderer by its pins: no
// output, and a first input connected with an audio type. It must therefore run after rendering,
// when the connections exist. If nothing matches, the graph's clock stays as it was.
void UseAudioRendererClock(IGraphBuilder* graph) {
    if (!graph) return;
    auto mediaFilter = graphdmb::QueryDmb<IMediaFilter>(graph, IID_IMediaFilter);
    ComPtr<IEnumFilters> filters;
    if (!mediaFilter || FAILED(graph->EnumFilters(filters.GetAddressOf())) || !filters) return;
    ComPtr<IBaseFilter> filter;
    while (filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        ComPtr<IEnumPins> pins;
        if (FAILED(filter->EnumPins(pins.GetAddressOf())) || !pins) continue;
        ComPtr<IPin> pin, firstInput;
        bool hasOutput = false;
        while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
            PIN_DIRECTION direction;
            if (FAILED(pin->QueryDirection(&direction))) continue;
            if (direction == PINDIR_OUTPUT) hasOutput = true;
            else if (!firstInput) firstInput = pin;
        }
        if (hasOutput || !firstInput) continue;
        AM_MEDIA_TYPE type{};
        // Fails on an unconnected pin, which skips sinks that are in the graph but take no data.
        if (FAILED(firstInput->ConnectionMediaType(&type))) continue;
        const bool audio = type.majortype == MEDIATYPE_Audio;
        // The connection type carries a format block allocated for the caller, so it is freed
        // before any of the exits below. The comparison result is saved first.
        FreeMediaType(type);
        if (!audio) continue;
        auto clock = graphdmb::QueryDmb<IReferenceClock>(filter.Get(), IID_IReferenceClock);
        if (clock) mediaFilter->SetSyncSource(clock.Get());
        // The search ends at the first audio renderer even if it offers no clock.
        return;
    }
}

} // namespace vek::engine

// ---------------------------------------------------------------- CGraphDMB

CGraphDMB::CGraphDMB(IGraphHost* mainWnd, CGlobalSetting* setting) : CGraphMain(mainWnd, setting) {
    m_nGraphKind = GraphKindDmb;
}

std::wstring CGraphDMB::GetDisplayTitle(const wchar_t* path) {
    {
        // The lock sits in its own scope so that the base class is called without it.
        std::lock_guard lock(m_dmbLock);
        if (!m_channel.sTitle.empty()) return m_channel.sTitle;
    }
    return CGraphMain::GetDisplayTitle(path);
}

// The time-shift state is reset even when the base call fails, and the base result is returned
// unchanged. The window length is read from the settings here, so a later change of the setting
// has no effect until the next call. Without settings it is 1800 seconds.
bool CGraphDMB::CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) {
    const bool created = CGraphMain::CreateGraph(formatCode, videoWnd, msgWnd);
    m_nTimeShiftOffset = 0;
    m_nTimeShiftSeconds = m_pSetting ? m_pSetting->dwDmbTSDuration : 1800;
    m_bTimeShiftPaused = 0;
    return created;
}

// Channel and recording path are cleared under the lock before the base closes the graph, so a
// title query during the close no longer finds the old channel.
void CGraphDMB::CloseGraph() {
    {
        std::lock_guard lock(m_dmbLock);
        m_channel = SDMB_ChannelInfo{};
        m_strRecordPath.clear();
    }
    CGraphMain::CloseGraph();
}

std::wstring CGraphDMB::GetRecordFilePath() const {
    std::lock_guard lock(m_dmbLock);
    return m_strRecordPath;
}

// Returns a copy, so the caller can read the fields without holding the lock while another thread
// opens or closes a channel.
SDMB_ChannelInfo CGraphDMB::GetChannel() const {
    std::lock_guard lock(m_dmbLock);
    return m_channel;
}

void CGraphDMB::SetRecordPath(const std::wstring& path) {
    std::lock_guard lock(m_dmbLock);
    m_strRecordPath = path;
}

// Configures the builder and filters, then turns the path into the channel that the build methods
// read back through GetChannel. Returns 0 on success or an error code for EndOpen; it posts no
// message itself.
int CGraphDMB::PrepareOpen(CGraphBuilder& builder, const wchar_t* path) {
    PrepareGraphBuilder(builder);
    ApplyVideoFilterSettings();
    ApplyPresenterSettings();
    ApplyAudioFilterSettings();
    SDMB_ChannelInfo channel;
    // The file test comes first, so a path that names an existing file is never handed to the URL
    // parser. The path is kept in sExtra, where BuildFileGraph picks it up.
    if (path && graphdmb::IsExistingFile(path)) {
        channel.nServiceType = static_cast<int16_t>(kDmbServiceFile);
        channel.sExtra = path;
    } else if (!path || !vek::engine::ParseYdmbUrl(path, channel)) {
        std::lock_guard lock(m_dmbLock);
        // A failed parse may leave the previous channel in place, so it is cleared to keep the
        // title and later reads from showing a channel that is not open.
        m_channel = SDMB_ChannelInfo{};
        return kDmbOpenFailed;
    }
    std::lock_guard lock(m_dmbLock);
    m_channel = channel;
    return 0;
}

// Maps the render result to a code and tells the main window once, either through the dead-end
// dialog or through a plain code message. A clean success gives 0 and posts nothing.
int CGraphDMB::ReportRenderResult(CGraphBuilder& builder, HRESULT result) {
    const bool deadEnds = !builder.DeadEnds().empty();
    // Streams that ended nowhere make a success partial: S_OK with one dead end is reported as
    // kDmbPartial. A failure keeps its own, more serious code.
    if (deadEnds && SUCCEEDED(result)) result = VFW_S_PARTIAL_RENDER;
    int code = 0;
    const wchar_t* key = nullptr;
    if (result == VFW_S_PARTIAL_RENDER) {
        code = kDmbPartial;
        key = L"IDS_RENDER_STD_PARTIAL";
    } else if (result == VFW_S_VIDEO_NOT_RENDERED) {
        code = kDmbNoVideo;
        key = L"IDS_RENDER_STD_NOVIDEO";
    } else if (result == VFW_S_AUDIO_NOT_RENDERED) {
        code = kDmbNoAudio;
        key = L"IDS_RENDER_STD_NOAUDIO";
    } else if (FAILED(result)) {
        code = kDmbOpenFailed;
        key = L"IDS_RENDER_STD";
    }
    const HWND msgWnd = GetMessageWindow();
    if (deadEnds) {
        // The open may run on the graph thread: the dialog is handed to the
        // main window, which runs it and closes all when it ends with 10.
        CWnd* owner = nullptr;
        {
            std::lock_guard lock(m_slotLock);
            // The lock is held just long enough to copy the pointer; loading text and building the
            // dialog happen outside it.
            owner = m_pMsgWnd;
        }
        const std::wstring format = key ? CUILanguage::GetInstance().GetText(key, L"STRINGTABLE") : std::wstring();
        std::unique_ptr<CWnd> dialog(
            MakeRenderErrorDialog(builder.DeadEnds(), owner, vek::text::FormatPrintf(format, {code})));
        if (dialog) {
            // Without a window to receive it, the dialog is still owned by the unique_ptr and is
            // deleted on return.
            if (!msgWnd) return code;
            CWnd* raw = dialog.release();
            // Ownership leaves the unique_ptr with release, so the post carries a deleter for the
            // dialog. Returning right after it keeps the plain message below from announcing the
            // same problem twice.
            vek::user::PostMessageOwned(msgWnd, WM_VEK_ERRORMSG, kErrorMsgRenderDialog, reinterpret_cast<LPARAM>(raw),
                                        [raw] { delete raw; });
            return code;
        }
    }
    if (msgWnd && code != 0)
        PostMessageW(msgWnd, WM_VEK_ERRORMSG, static_cast<WPARAM>(code), static_cast<LPARAM>(m_nFormatCode.load()));
    return code;
}

// Posts a nonzero code and returns it, so an error path can end with a single return statement.
// Use it just for failures that ReportRenderResult has not announced, or the user is told twice.
HRESULT CGraphDMB::EndOpen(int code) {
    const HWND msgWnd = GetMessageWindow();
    // Posted: the open may run on the graph thread while the main window's
    // thread waits for it.
    if (msgWnd && code != 0)
        PostMessageW(msgWnd, WM_VEK_ERRORMSG, static_cast<WPARAM>(code), static_cast<LPARAM>(m_nFormatCode.load()));
    return code;
}

// ---------------------------------------------------------------- CGraphDMB_Dvico

CGraphDMB_Dvico::CGraphDMB_Dvico(IGraphHost* mainWnd, CGlobalSetting* setting) : CGraphDMB(mainWnd, setting) {
    m_nGraphKind = GraphKindDmbUsb;
    m_nReceiver = DmbReceiverDvico;
}

// CloseGraph keeps the decoders, tee, file writer and device enumerator for the next channel;
// their references end here.
CGraphDMB_Dvico::~CGraphDMB_Dvico() {
    std::lock_guard lock(m_dmbLock);
    m_pTuner.Reset();
    m_pReceiverFilter.Reset();
    m_pTimeShift.Reset();
    m_pParser.Reset();
    m_pPump.Reset();
    m_pVideoDecoder.Reset();
    m_pAudioDecoder.Reset();
    m_pTee.Reset();
    m_pFileWriter.Reset();
    m_pRadioCapture.Reset();
    m_pMusicamDecoder.Reset();
    m_pDevEnum.Reset();
}

// The filter is copied out under the lock and queried after it, so the lock is not held during a
// call into a filter. The result is empty when the slot is empty or the interface is not offered.
template <class I> ComPtr<I> CGraphDMB_Dvico::Query(const ComPtr<IBaseFilter>& field, REFIID iid) const {
    ComPtr<IBaseFilter> filter = Slot(field);
    return graphdmb::QueryDmb<I>(filter.Get(), iid);
}

// Takes the field by reference so that it is read under the lock, and returns a counted copy that
// stays valid if CloseGraph empties the slot meanwhile. Never call it while holding m_dmbLock,
// which would be locked twice.
ComPtr<IBaseFilter> CGraphDMB_Dvico::Slot(const ComPtr<IBaseFilter>& field) const {
    std::lock_guard lock(m_dmbLock);
    return field;
}

// Stores the device path for one component kind. An existing entry is replaced before a free one
// is looked for, so a kind does not occupy two entries. Kind 0 marks a free entry. Returns false
// for a path over 1024 bytes or when the table is full.
bool CGraphDMB_Dvico::SetComponentPath(int kind, const std::string& devicePath) {
    if (devicePath.size() > 1024) return false;
    std::lock_guard lock(m_dmbLock);
    for (Component& c : m_components)
        if (c.kind == kind) {
            c.path = devicePath;
            return true;
        }
    for (Component& c : m_components)
        if (c.kind == 0) {
            c.kind = kind;
            c.path = devicePath;
            return true;
        }
    return false;
}

std::string CGraphDMB_Dvico::GetComponentPath(int kind) const {
    std::lock_guard lock(m_dmbLock);
    for (const Component& c : m_components)
        if (c.kind == kind) return c.path;
    return {};
}

bool CGraphDMB_Dvico::CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) {
    return CGraphDMB::CreateGraph(formatCode, videoWnd, msgWnd);
}

void CGraphDMB_Dvico::CloseGraph() {
    // The references are moved out under the lock and dropped after it, because a final release
    // runs filter code that should not execute with the lock held.
    ComPtr<IBaseFilter> released[7];
    {
        std::lock_guard lock(m_dmbLock);
        released[0] = std::move(m_pTuner);
        released[1] = std::move(m_pReceiverFilter);
        released[2] = std::move(m_pTimeShift);
        released[3] = std::move(m_pParser);
        released[4] = std::move(m_pPump);
        released[5] = std::move(m_pRadioCapture);
        released[6] = std::move(m_pMusicamDecoder);
    }
    for (auto& filter : released) filter.Reset();
    CGraphDMB::CloseGraph();
}

// Creates the filter when the slot is empty, otherwise reuses the one there, and adds it to the
// current graph. To force a new instance, the caller resets the slot first. The slot must be a
// member guarded by m_dmbLock.
HRESULT CGraphDMB_Dvico::AddVendorFilter(ComPtr<IBaseFilter>& slot, const CLSID& clsid, const wchar_t* name) {
    ComPtr<IBaseFilter> filter = Slot(slot);
    if (!filter) {
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    reinterpret_cast<void**>(filter.GetAddressOf()))) ||
            !filter)
            return E_FAIL;
        std::lock_guard lock(m_dmbLock);
        slot = filter;
    }
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return E_FAIL;
    return graph->AddFilter(filter.Get(), name);
}

// Must run before RenderFilter, so that these decoders are in the graph when it looks for a way to
// connect the streams. The results are dropped: a decoder that could not be loaded shows up in the
// render result.
void CGraphDMB_Dvico::AddDecoders() {
    AddVendorFilter(m_pVideoDecoder, CLSID_ZuluDmbVideo, L"Zulu DMB Video");
    AddVendorFilter(m_pAudioDecoder, CLSID_ZuluDmbAudio, L"Zulu DMB Audio");
}

// Must follow LoadFilter, which creates the writer. If the slot is still empty, nothing happens.
void CGraphDMB_Dvico::ClearWriterName() {
    if (auto sink = Query<IFileSinkFilter>(m_pFileWriter, IID_IFileSinkFilter)) sink->SetFileName(L"", nullptr);
}

// Builds receiver, time shift, parser and decoders, then renders from the parser. The time-shift
// filter has to be in the graph before LoadFilter, which connects the receiver to it.
HRESULT CGraphDMB_Dvico::BuildVideoGraph(CGraphBuilder& builder) {
    if (FAILED(AddVendorFilter(m_pParser, CLSID_ZuluParser, L"Zulu DMB System Parser"))) return E_FAIL;
    {
        std::lock_guard lock(m_dmbLock);
        // Emptying the slot makes AddVendorFilter create a new time-shift filter instead of
        // reusing the old one with its state.
        m_pTimeShift.Reset();
    }
    if (FAILED(AddVendorFilter(m_pTimeShift, CLSID_ZuluTimeShift, L"Zulu TimeShift Filter"))) return E_FAIL;
    ComPtr<IBaseFilter> receiver;
    LoadFilter(KSCATEGORY_BDA_RECEIVER_COMPONENT, ComponentReceiver, receiver, Slot(m_pTimeShift).Get());
    {
        std::lock_guard lock(m_dmbLock);
        // LoadFilter also returns S_OK when no device matched, so the pointer is what counts. Here
        // the build goes on without a receiver, unlike the audio build.
        if (receiver) m_pReceiverFilter = receiver;
    }
    ConnectFilters(Slot(m_pTimeShift).Get(), Slot(m_pParser).Get());
    ClearWriterName();
    AddDecoders();
    return builder.RenderFilter(Slot(m_pParser).Get());
}

// Radio counterpart of BuildVideoGraph: the Musicam decoder takes the place of parser and video
// decoders, and rendering starts from it.
HRESULT CGraphDMB_Dvico::BuildAudioGraph(CGraphBuilder& builder) {
    {
        std::lock_guard lock(m_dmbLock);
        m_pMusicamDecoder.Reset();
        m_pTimeShift.Reset();
    }
    if (FAILED(AddVendorFilter(m_pMusicamDecoder, CLSID_ZuluMusicam, L"Zulu Musicam Decoder Filter"))) return E_FAIL;
    if (FAILED(AddVendorFilter(m_pTimeShift, CLSID_ZuluTimeShift, L"Zulu TimeShift Filter"))) return E_FAIL;
    ComPtr<IBaseFilter> capture;
    LoadFilter(KSCATEGORY_CAPTURE, ComponentCapture, capture, Slot(m_pTimeShift).Get());
    // The device may be registered as a capture device or as a BDA receiver, each with its own
    // configured path. The second category is tried just when the first yields nothing, and a
    // build with neither fails.
    if (!capture) LoadFilter(KSCATEGORY_BDA_RECEIVER_COMPONENT, ComponentReceiver, capture, Slot(m_pTimeShift).Get());
    if (!capture) return E_FAIL;
    {
        std::lock_guard lock(m_dmbLock);
        m_pRadioCapture = capture;
    }
    ConnectFilters(Slot(m_pTimeShift).Get(), Slot(m_pMusicamDecoder).Get());
    ClearWriterName();
    return builder.RenderFilter(Slot(m_pMusicamDecoder).Get());
}

HRESULT CGraphDMB_Dvico::BuildFileGraph(CGraphBuilder& builder) {
    if (FAILED(AddVendorFilter(m_pPump, CLSID_ZuluPump, L"Zulu Pump Filter"))) return E_FAIL;
    // PrepareOpen stored the file path in sExtra.
    const std::wstring path = GetChannel().sExtra;
    // The pump's answer is not examined: the render decides.
    if (auto source = Query<IFileSourceFilter>(m_pPump, IID_IFileSourceFilter)) source->Load(path.c_str(), nullptr);
    if (FAILED(AddVendorFilter(m_pParser, CLSID_ZuluParser, L"Zulu DMB System Parser"))) return E_FAIL;
    ConnectFilters(Slot(m_pPump).Get(), Slot(m_pParser).Get());
    AddDecoders();
    return builder.RenderFilter(Slot(m_pParser).Get());
}

// Parses the path, builds the graph for the service type, and for live services also loads the
// tuner, sets up the time shift and tunes. Audio clock selection and the base open come last, once
// the connections exist.
HRESULT CGraphDMB_Dvico::OpenMedia(const wchar_t* path, int option) {
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return EndOpen(kDmbOpenFailed);
    CGraphBuilder builder(graph.Get());
    if (const int code = PrepareOpen(builder, path)) return EndOpen(code);
    const SDMB_ChannelInfo channel = GetChannel();
    HRESULT hr;
    // nServiceType is a signed 16-bit field. The cast keeps a constant above 0x7FFF comparable,
    // since it would otherwise be read as a negative number.
    switch (static_cast<uint16_t>(channel.nServiceType)) {
    case kDmbServiceAudio:
        hr = BuildAudioGraph(builder);
        m_nBytesPerSecond = 0x4000;
        break;
    case kDmbServiceVideo:
        hr = BuildVideoGraph(builder);
        m_nBytesPerSecond = 0x10000;
        break;
    case kDmbServiceFile:
        hr = BuildFileGraph(builder);
        break;
    default:
        return EndOpen(kDmbOpenFailed);
    }
    // A failed build has been announced by the report.
    ReportRenderResult(builder, hr);
    if (FAILED(hr)) return kDmbOpenFailed;
    if (static_cast<uint16_t>(channel.nServiceType) != kDmbServiceFile) {
        ComPtr<IBaseFilter> tuner;
        // With no next filter the tuner is added to the graph but not connected. If none is found
        // and the slot is empty, SetTunerFrequency below returns E_NOINTERFACE and the open fails
        // there.
        LoadFilter(KSCATEGORY_TVTUNER, ComponentTuner, tuner, nullptr);
        {
            std::lock_guard lock(m_dmbLock);
            if (tuner) m_pTuner = tuner;
        }
        SetupTimeShift(m_pSetting ? m_pSetting->bDmbTSActvie : 0, Yul::GetTempFolder(), m_nTimeShiftSeconds,
                       m_nBytesPerSecond);
        const int value =
            m_pSetting ? m_pSetting->dmbEnsembles.GetTuningNumber(channel.nEnsembleKey, channel.nServiceId) : 0;
        // The render report is already out by now and did not cover tuning, so this failure goes
        // through EndOpen.
        if (FAILED(SetTunerFrequency(value))) return EndOpen(kDmbOpenFailed);
    }
    vek::engine::UseAudioRendererClock(graph.Get());
    return CGraphMain::OpenMedia(path, option);
}

// Walks the devices of a category, adds the one whose device path equals the configured path, and
// connects it to next. S_OK does not mean that a device was found: callers check out, which is set
// just when the device was added and, where asked, connected.
HRESULT CGraphDMB_Dvico::LoadFilter(const CLSID& category, int kind, ComPtr<IBaseFilter>& out, IBaseFilter* next) {
    // Both sides are lowered and compared as UTF-8, so a difference in ASCII case does not hide
    // the device.
    const std::string wanted = graphdmb::LowerAscii(GetComponentPath(kind));
    ComPtr<IEnumMoniker> monikers;
    HRESULT hr = vek::engine::EnumerateBroadcastDevices(m_dmbLock, m_pDevEnum, category, monikers);
    if (FAILED(hr)) return hr;
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return E_UNEXPECTED;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                          reinterpret_cast<void**>(bag.GetAddressOf()))) ||
            !bag) {
            graphdmb::DebugText(L"LoadFilter(): Cannot BindToStorage");
            continue;
        }
        std::wstring devicePath, friendlyName;
        if (!vek::engine::ReadDeviceText(bag.Get(), L"DevicePath", devicePath)) {
            graphdmb::DebugText(L"LoadFilter(): IPropertyBag->Read method failed");
            continue;
        }
        if (graphdmb::LowerAscii(vek::text::WideToUtf8(devicePath)) != wanted) continue;
        if (!vek::engine::ReadDeviceText(bag.Get(), L"FriendlyName", friendlyName)) {
            graphdmb::DebugText(L"LoadFilter(): IPropertyBag->Read method failed");
            continue;
        }
        ComPtr<IBaseFilter> device;
        hr = vek::engine::AddBroadcastDevice(graph.Get(), moniker.Get(), friendlyName, device);
        if (FAILED(hr)) return hr;
        if (hr == S_FALSE) continue;
        if (!next) {
            out = device;
            return S_OK;
        }
        ComPtr<IBaseFilter> tee = Slot(m_pTee), writer = Slot(m_pFileWriter);
        // Tee and writer are created on first use and kept in their slots, so later channels share
        // them. If either cannot be made, the device is connected straight to next and the stream
        // still plays, but without the file writer.
        if (!tee &&
            SUCCEEDED(CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                       reinterpret_cast<void**>(tee.GetAddressOf())))) {
            std::lock_guard lock(m_dmbLock);
            m_pTee = tee;
        }
        if (!writer) {
            HRESULT created = S_OK;
            auto* dump = new (std::nothrow) CDumpRenderer(nullptr, &created);
            if (dump) {
                // This reference keeps the object alive during the query and is given back below.
                // Afterwards the one held by writer remains, or none if creation or query failed,
                // and the object deletes itself.
                dump->NonDelegatingAddRef();
                if (SUCCEEDED(created))
                    dump->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(writer.GetAddressOf()));
                dump->NonDelegatingRelease();
            }
            if (writer) {
                std::lock_guard lock(m_dmbLock);
                m_pFileWriter = writer;
            }
        }
        HRESULT connected;
        if (tee && writer) {
            graph->AddFilter(tee.Get(), L"Infinite Pin Tee Filter");
            graph->AddFilter(writer.Get(), L"File Writer");
            // The order matters: the tee needs its input connected before its outputs can offer a
            // type. It then grows a new output for each connection, one for playback and one for
            // the writer.
            connected = ConnectFilters(device.Get(), tee.Get());
            if (SUCCEEDED(connected)) connected = ConnectFilters(tee.Get(), next);
            if (SUCCEEDED(connected)) connected = ConnectFilters(tee.Get(), writer.Get());
        } else {
            connected = ConnectFilters(device.Get(), next);
        }
        if (SUCCEEDED(connected)) {
            out = device;
            return S_OK;
        }
        // A device that could not be connected is taken out again, so the next candidate does not
        // meet an unused filter in the graph.
        if (FAILED(hr = vek::engine::RemoveBroadcastDevice(graph.Get(), device.Get()))) return hr;
    }
    return S_OK;
}

HRESULT CGraphDMB_Dvico::ConnectFilters(IBaseFilter* upstream, IBaseFilter* downstream) {
    ComPtr<IGraphBuilder> graph = GetGraph();
    return vek::engine::ConnectBroadcastFilters(graph.Get(), upstream, downstream);
}

// The block is a zeroed header followed by the 32-bit value. Set receives the part after the
// header as instance data and the whole block, header included, as property data, which is why the
// same buffer is passed twice with different offsets and sizes.
HRESULT CGraphDMB_Dvico::SetTunerFrequency(int value) {
    auto properties = Query<IKsPropertySet>(m_pTuner, IID_IKsPropertySet);
    if (!properties) return E_NOINTERFACE;
    BYTE block[kTunerFrequencyBlockSize] = {};
    const uint32_t frequency = static_cast<uint32_t>(value);
    std::memcpy(block + kTunerFrequencyHeaderSize, &frequency, sizeof frequency);
    return properties->Set(PROPSETID_TUNER, kTunerPropertyFrequency, block + kTunerFrequencyHeaderSize,
                           kTunerFrequencyBlockSize - kTunerFrequencyHeaderSize, block, kTunerFrequencyBlockSize);
}

// ---- playback ----

HRESULT CGraphDMB_Dvico::TogglePlayPause() {
    if (!IsTimeShiftOn()) return CGraphMain::TogglePlayPause();
    // Nothing can be toggled before the open has finished; the call is answered with 0 and no
    // change.
    if (m_nState.load() <= PlaybackOpening) return 0;
    return Play(m_bTimeShiftPaused != 0);
}

HRESULT CGraphDMB_Dvico::Play(bool run) {
    if (!IsTimeShiftOn()) return CGraphMain::Play(run);
    // The graph keeps running: a pause holds the time-shift buffer only.
    CGraphMain::Play(true);
    const int paused = run ? 0 : 1;
    // TogglePause has no target state, it just flips. Calling it when the wanted state is already
    // reached would do the opposite, so this test must stay ahead of it.
    if (paused == m_bTimeShiftPaused) return 0;
    auto control = Query<IZuluTimeShiftControl>(m_pTimeShift, IID_IZuluTimeShiftControl);
    if (!control) return E_POINTER;
    if (FAILED(control->TogglePause())) return E_FAIL;
    // Recorded after the filter has accepted the toggle, so a failure leaves flag and buffer in
    // step.
    m_bTimeShiftPaused = paused;
    if (paused) {
        int32_t position = 0;
        // The offset is in milliseconds relative to the live edge, zero or negative. It is kept
        // after resuming, so GetCurrentPosition continues from the paused point.
        if (SUCCEEDED(control->GetPausedPosition(&position))) m_nTimeShiftOffset = position;
    }
    SetPlaybackState(paused ? PlaybackPaused : PlaybackPlaying, 0);
    return 0;
}

// Positions are in 100-nanosecond units. With time shift on they are converted to a millisecond
// offset from the live edge; for a file with a known data rate they become a byte position;
// otherwise the base class seeks.
HRESULT CGraphDMB_Dvico::SetPosition(LONGLONG position, bool keyFrame, int mode) {
    if (IsTimeShiftOn()) {
        auto control = Query<IZuluTimeShiftControl>(m_pTimeShift, IID_IZuluTimeShiftControl);
        if (!control) return E_POINTER;
        if (position < 0) position = 0;
        // With 120 s available, a seek to 5 s gives 5000 - 120000 = -115000 ms. A seek to 119.5 s
        // gives -500, which the next test turns into 0. Targets past the live edge come out
        // positive and become 0 as well.
        LONGLONG offset = position / 10000 - GetAvailableDuration() / 10000;
        // Less than a second behind the live edge is live.
        if (offset >= -999) offset = 0;
        const HRESULT hr = control->SeekFromLive(static_cast<int32_t>(offset));
        if (SUCCEEDED(hr)) m_nTimeShiftOffset = static_cast<int>(offset);
        return hr;
    }
    if (auto pump = Query<IZuluPumpControl>(m_pPump, IID_IZuluPumpControl)) {
        int32_t rate = 0;
        if (SUCCEEDED(pump->GetValue(kZuluPumpDataRate, &rate))) {
            // At a rate of 50000, a position of 3 s is 50000 * 30,000,000 / 10,000,000 = byte
            // 150000. The multiplication comes first, in 64 bits, so fractions of a second are not
            // lost.
            const int64_t bytes = static_cast<int64_t>(rate) * position / 10'000'000;
            return pump->SetValue(kZuluPumpPosition, &bytes);
        }
    }
    return CGraphMain::SetPosition(position, keyFrame, mode);
}

LONGLONG CGraphDMB_Dvico::GetCurrentPosition() {
    if (IsTimeShiftOn()) {
        auto control = Query<IZuluTimeShiftControl>(m_pTimeShift, IID_IZuluTimeShiftControl);
        if (!control) return 0;
        int32_t buffered = 0;
        if (FAILED(control->GetBufferedLength(&buffered))) return 0;
        if (m_bTimeShiftPaused) {
            int32_t paused = 0;
            if (FAILED(control->GetPausedPosition(&paused))) return 0;
            // The paused position is read afresh on each query, so that it and the buffered length
            // belong to the same moment.
            m_nTimeShiftOffset = paused;
        }
        // Inverse of the seek: an offset of -115000 with 120000 ms buffered gives 5000 ms, or
        // 50,000,000 units. While playing, the offset stays fixed and the growing buffer moves the
        // position forward. Sums below 1 are reported as 0.
        const int64_t ms = static_cast<int64_t>(m_nTimeShiftOffset) + buffered;
        return ms < 1 ? 0 : ms * 10000;
    }
    if (auto pump = Query<IZuluPumpControl>(m_pPump, IID_IZuluPumpControl)) {
        int32_t rate = 0;
        if (SUCCEEDED(pump->GetValue(kZuluPumpDataRate, &rate))) {
            int64_t bytes = 0;
            // A rate of 0 would divide by zero in the next line, so the position is reported as 0.
            if (FAILED(pump->GetValue(kZuluPumpPosition, &bytes)) || rate == 0) return 0;
            return bytes * 10'000'000 / rate;
        }
    }
    return CGraphMain::GetCurrentPosition();
}

LONGLONG CGraphDMB_Dvico::GetDuration() {
    // This is the length of the configured window, not what has been buffered; 1800 s gives
    // 18,000,000,000 units. The cast precedes the multiplication because that value does not fit
    // in 32 bits.
    if (IsTimeShiftOn()) return static_cast<LONGLONG>(m_nTimeShiftSeconds) * 10'000'000;
    return CGraphMain::GetDuration();
}

// The range that can be sought now: the buffered milliseconds in 100-nanosecond units, capped at
// the window length. SetPosition uses it as the live edge.
LONGLONG CGraphDMB_Dvico::GetAvailableDuration() {
    const LONGLONG duration = GetDuration();
    if (!IsTimeShiftOn()) return duration;
    auto control = Query<IZuluTimeShiftControl>(m_pTimeShift, IID_IZuluTimeShiftControl);
    int32_t buffered = 0;
    if (!control || FAILED(control->GetBufferedLength(&buffered))) return 0;
    return std::min<LONGLONG>(static_cast<LONGLONG>(buffered) * 10000, duration);
}

// ---- mobile-TV operations ----

int CGraphDMB_Dvico::GetSignalStrength() {
    auto tuner = Query<IAMTVTuner>(m_pTuner, IID_IAMTVTuner);
    long signal = 0;
    if (!tuner || FAILED(tuner->SignalPresent(&signal))) return 0;
    return static_cast<int>(static_cast<uint32_t>(signal) & 0xFFFF);
}

// Upper 16 bits of the same value, in hundredths: 0x0FA00050 has 0x0FA0 on top, which is 4000 and
// gives 40.0. The unsigned cast comes before the shift so that a negative long does not drag its
// sign bits along.
double CGraphDMB_Dvico::GetSignalQuality() {
    auto tuner = Query<IAMTVTuner>(m_pTuner, IID_IAMTVTuner);
    long signal = 0;
    if (!tuner || FAILED(tuner->SignalPresent(&signal))) return 0.0;
    return static_cast<double>((static_cast<uint32_t>(signal) >> 16) & 0xFFFF) / 100.0;
}

// Ends any running recording first, then picks the recorder by extension: .avi goes to the parser,
// anything else to the file writer behind the tee. The path is remembered just when the start
// succeeded.
HRESULT CGraphDMB_Dvico::StartRecording(const std::wstring& path) {
    StopRecording();
    HRESULT hr;
    if (Yul::GetFileExtension(path) == L".avi") {
        auto parser = Query<IZuluParserCommand>(m_pParser, IID_IZuluParserCommand);
        if (path.size() >= 1024) return E_FAIL;
        if (!parser) return E_POINTER;
        // The command receives a bare pointer to this string, so it has to live until the call
        // returns.
        const std::string narrow = graphdmb::AnsiText(path);
        hr = parser->Command(kZuluParserStartRecording, reinterpret_cast<intptr_t>(narrow.c_str()));
    } else {
        auto sink = Query<IFileSinkFilter>(m_pFileWriter, IID_IFileSinkFilter);
        if (!sink) return E_POINTER;
        hr = sink->SetFileName(path.c_str(), nullptr);
    }
    if (SUCCEEDED(hr)) SetRecordPath(path);
    return hr;
}

// Both recorders are told to stop, because nothing records which one was started. The parser's
// answer replaces the sink's when both exist, and E_FAIL is returned when neither does.
HRESULT CGraphDMB_Dvico::StopRecording() {
    HRESULT hr = E_FAIL;
    if (auto sink = Query<IFileSinkFilter>(m_pFileWriter, IID_IFileSinkFilter)) {
        hr = sink->SetFileName(L"", nullptr);
        if (SUCCEEDED(hr)) SetRecordPath(L"");
    }
    if (auto parser = Query<IZuluParserCommand>(m_pParser, IID_IZuluParserCommand)) {
        hr = parser->Command(kZuluParserStopRecording, 0);
        if (SUCCEEDED(hr)) SetRecordPath(L"");
    }
    return hr;
}

// Folder, rate and window are handed over before the switch is set, and the switch's answer alone
// is returned. E_POINTER means there is no time-shift filter to configure.
HRESULT CGraphDMB_Dvico::SetupTimeShift(int on, const std::wstring& folder, int seconds, int bytesPerSecond) {
    auto setup = Query<IZuluTimeShiftSetup>(m_pTimeShift, IID_IZuluTimeShiftSetup);
    if (!setup) return E_POINTER;
    const std::string narrow = graphdmb::AnsiText(folder);
    setup->SetBufferFolder(narrow.c_str());
    setup->SetBytesPerSecond(bytesPerSecond);
    setup->SetWindowSeconds(seconds);
    setup->SetBufferMode(3);
    return setup->SetTimeShift(on);
}

// Asks the filter itself instead of keeping a flag. An empty slot or a failed query counts as off,
// which sends the playback methods to the pump or the base class.
int CGraphDMB_Dvico::IsTimeShiftOn() {
    auto setup = Query<IZuluTimeShiftSetup>(m_pTimeShift, IID_IZuluTimeShiftSetup);
    int32_t on = 0;
    if (!setup || FAILED(setup->GetTimeShiftState(&on))) return 0;
    return on;
}
