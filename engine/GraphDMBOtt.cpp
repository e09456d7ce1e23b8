// The "ott" receiver's mobile-TV graph: one source filter that tunes,
// time-shifts and records by itself, with its pins rendered.

#include "engine/GraphDMB.h"

#include "app/GlobalSetting.h"
#include "common/PathFunctions.h"
#include "engine/DmbReceivers.h"
#include "engine/GraphBuilder.h"
#include "platform/com/ComRuntime.h"
#include "platform/text/TextConv.h"

using vek::ComPtr;

namespace graphdmbott {

// Failure codes of the receiver's tune call.
constexpr HRESULT kTuneTimedOut = static_cast<HRESULT>(0x80100007);
// Both codes have the top bit set, so FAILED() is true for them as well. OpenMedia therefore
// compares against them before its general failure check, or the caller would get kDmbOpenFailed
// instead of the particular reason.
constexpr HRESULT kTuneChannelRefused = static_cast<HRESULT>(0x80100005);

// Walks the enumerator to the zero-based index. A null filter, a failed enumeration or an index
// past the last pin gives an empty pointer, which BuildSource turns into E_FAIL.
ComPtr<IPin> PinAt(IBaseFilter* filter, int index) {
    ComPtr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(pins.GetAddressOf())) || !pins) return {};
    ComPtr<IPin> pin;
    for (int i = 0; pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK; ++i)
        if (i == index) return pin;
    return {};
}

} // namespace graphdmbott

CGraphDMB_Ott::CGraphDMB_Ott(IGraphHost* mainWnd, CGlobalSetting* setting) : CGraphDMB(mainWnd, setting) {
    m_nGraphKind = GraphKindDmbNet;
    m_nReceiver = DmbReceiverOtt;
}

CGraphDMB_Ott::~CGraphDMB_Ott() {
    std::lock_guard lock(m_dmbLock);
    m_pSource.Reset();
}

// Hands out a counted copy made under the lock, so the filter stays alive for the caller even if
// CloseGraph empties m_pSource in the meantime.
ComPtr<IBaseFilter> CGraphDMB_Ott::GetSource() const {
    std::lock_guard lock(m_dmbLock);
    return m_pSource;
}

// The interface is queried anew on each call and not kept. The result is empty while m_pSource is
// empty, so callers test it before use.
ComPtr<IOttDmbControl> CGraphDMB_Ott::QueryControl() const {
    ComPtr<IBaseFilter> source = GetSource();
    ComPtr<IOttDmbControl> control;
    if (source) source->QueryInterface(IID_IOttDmbControl, reinterpret_cast<void**>(control.GetAddressOf()));
    return control;
}

bool CGraphDMB_Ott::CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) {
    const bool created = CGraphDMB::CreateGraph(formatCode, videoWnd, msgWnd);
    m_bTimeShiftOn = 0;
    return created;
}

void CGraphDMB_Ott::CloseGraph() {
    ComPtr<IBaseFilter> source;
    {
        std::lock_guard lock(m_dmbLock);
        // Emptying the field first makes QueryControl come back empty for other threads during the
        // shutdown, and the calls on the filter then run outside the lock.
        source = std::move(m_pSource);
    }
    if (source) {
        ComPtr<IOttDmbControl> control;
        source->QueryInterface(IID_IOttDmbControl, reinterpret_cast<void**>(control.GetAddressOf()));
        if (control) {
            // Playback stops before the device is closed, and both local references are dropped
            // before the base class closes the graph.
            control->StopPlayback();
            control->CloseDevice();
        }
        control.Reset();
        source.Reset();
    }
    CGraphDMB::CloseGraph();
}

HRESULT CGraphDMB_Ott::BuildSource(CGraphBuilder& builder) {
    {
        ComPtr<IBaseFilter> old;
        std::lock_guard lock(m_dmbLock);
        // `old` is declared before the lock guard and so is destroyed after it: an earlier source
        // is released with the lock already free.
        old = std::move(m_pSource);
    }
    ComPtr<IBaseFilter> source;
    if (FAILED(CoCreateInstance(CLSID_OttDmbSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(source.GetAddressOf()))) ||
        !source)
        return E_FAIL;
    {
        std::lock_guard lock(m_dmbLock);
        // Stored before the filter joins the graph or a pin is rendered, so that CloseGraph finds
        // the source and closes its device after a failed build too.
        m_pSource = source;
    }
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return E_FAIL;
    HRESULT hr = graph->AddFilter(source.Get(), L"DMBO source");
    if (FAILED(hr)) return hr;
    // Pin 0 is left unrendered for an audio service; pin 1 is needed for every service.
    if (GetChannel().nServiceType != kDmbServiceAudio) {
        ComPtr<IPin> first = graphdmbott::PinAt(source.Get(), 0);
        hr = first ? builder.RenderPin(first.Get()) : E_FAIL;
        if (FAILED(hr)) return hr;
    }
    ComPtr<IPin> second = graphdmbott::PinAt(source.Get(), 1);
    if (!second) return E_FAIL;
    return builder.RenderPin(second.Get());
}

HRESULT CGraphDMB_Ott::OpenMedia(const wchar_t* path, int option) {
    ComPtr<IGraphBuilder> graph = GetGraph();
    if (!graph) return EndOpen(kDmbOpenFailed);
    CGraphBuilder builder(graph.Get());
    // Zero means go on; any other value is the code the open ends with.
    if (const int code = PrepareOpen(builder, path)) return EndOpen(code);
    const HRESULT built = BuildSource(builder);
    // A failed build has been announced by the report.
    ReportRenderResult(builder, built);
    if (FAILED(built)) return kDmbOpenFailed;
    ComPtr<IOttDmbControl> control = QueryControl();
    if (!control) return EndOpen(kDmbOpenFailed);
    int32_t present = 0;
    // A call that succeeds is not enough: `present` must be nonzero as well.
    if (FAILED(control->GetDevicePresence(&present)) || present == 0) return EndOpen(kDmbNoDevice);
    if (FAILED(control->OpenDevice())) return EndOpen(kDmbOpenFailed);
    const SDMB_ChannelInfo channel = GetChannel();
    if (static_cast<uint16_t>(channel.nServiceType) == kDmbServiceFile) {
        // When this succeeds it clears m_bTimeShiftOn, so a played file gets its position, seeking
        // and pausing from CGraphMain.
        SetupTimeShift(0, L"", 0, 0);
        const std::string narrow = vek::text::WideToCodePage(CP_ACP, channel.sExtra);
        if (FAILED(control->OpenFile(narrow.c_str()))) return EndOpen(81);
    } else if (m_pSetting) {
        const tDMB_ServiceInfo* service = nullptr;
        const tDMB_EnsembleInfo* ensemble =
            m_pSetting->dmbEnsembles.FindEnsemble(channel.nEnsembleKey, channel.nServiceId, &service);
        // A channel that is not saved plays without tuning.
        if (ensemble && service) {
            SetupTimeShift(m_pSetting->bDmbTSActvie, Yul::GetTempFolder(), m_nTimeShiftSeconds, m_nBytesPerSecond);
            // The stored number is read as unsigned and divided by a million: 205280000 reaches
            // Tune as 205.28.
            const double mhz = static_cast<double>(static_cast<uint32_t>(ensemble->nBaseNumber)) / 1'000'000.0;
            const HRESULT tuned = control->Tune(channel.nServiceType != kDmbServiceAudio ? 1 : 0, mhz,
                                                service->nSubChannel, channel.nEnsembleKey, channel.nServiceId);
            if (tuned == graphdmbott::kTuneTimedOut) return EndOpen(kDmbTuneTimeout);
            if (tuned == graphdmbott::kTuneChannelRefused) return EndOpen(kDmbChannelRefused);
            if (FAILED(tuned)) return EndOpen(kDmbOpenFailed);
        }
    }
    return CGraphMain::OpenMedia(path, option);
}

HRESULT CGraphDMB_Ott::TogglePlayPause() {
    if (!IsTimeShiftOn()) return CGraphMain::TogglePlayPause();
    if (m_nState.load() <= PlaybackOpening) return 0;
    // The paused flag doubles as the wanted run state: paused (1) calls Play(true), playing (0)
    // calls Play(false).
    return Play(m_bTimeShiftPaused != 0);
}

HRESULT CGraphDMB_Ott::Play(bool run) {
    if (!IsTimeShiftOn()) return CGraphMain::Play(run);
    // With time shift on, the graph itself keeps running even for a pause; it is the receiver's
    // time-shift playback that is halted below.
    CGraphMain::Play(true);
    const int paused = run ? 0 : 1;
    if (paused == m_bTimeShiftPaused) return 0;
    ComPtr<IOttDmbControl> control = QueryControl();
    if (!control) return 0;
    if (FAILED(control->PauseTimeShift(paused))) return E_FAIL;
    // Flag and shown state change only after the receiver has accepted the call, so a failed pause
    // leaves both as they were and can be tried again.
    m_bTimeShiftPaused = paused;
    SetPlaybackState(paused ? PlaybackPaused : PlaybackPlaying, 0);
    return 0;
}

HRESULT CGraphDMB_Ott::SetPosition(LONGLONG position, bool keyFrame, int mode) {
    if (!IsTimeShiftOn()) return CGraphMain::SetPosition(position, keyFrame, mode);
    ComPtr<IOttDmbControl> control = QueryControl();
    if (!control) return E_POINTER;
    // Positions are in 100 ns units and the receiver seeks in whole seconds, so the fraction is
    // dropped: 125,000,000 becomes 12.
    return control->Seek(static_cast<int32_t>(position / 10'000'000));
}

LONGLONG CGraphDMB_Ott::GetCurrentPosition() {
    if (!IsTimeShiftOn()) return CGraphMain::GetCurrentPosition();
    ComPtr<IOttDmbControl> control = QueryControl();
    int32_t buffered = 0, current = 0;
    if (!control || FAILED(control->GetPositions(&buffered, &current))) return 0;
    return static_cast<LONGLONG>(current) * 10'000'000;
}

LONGLONG CGraphDMB_Ott::GetDuration() {
    // This is the configured length of the time-shift window, however little of it is filled;
    // GetAvailableDuration gives the filled part. With a 600-second window and 90 seconds buffered
    // they return 6,000,000,000 and 900,000,000.
    if (IsTimeShiftOn()) return static_cast<LONGLONG>(m_nTimeShiftSeconds) * 10'000'000;
    return CGraphMain::GetDuration();
}

LONGLONG CGraphDMB_Ott::GetAvailableDuration() {
    if (!IsTimeShiftOn()) return GetDuration();
    ComPtr<IOttDmbControl> control = QueryControl();
    int32_t buffered = 0, current = 0;
    if (!control || FAILED(control->GetPositions(&buffered, &current))) return 0;
    return static_cast<LONGLONG>(buffered) * 10'000'000;
}

int CGraphDMB_Ott::GetSignalStrength() {
    ComPtr<IOttDmbControl> control = QueryControl();
    int32_t level = 0;
    if (!control || FAILED(control->GetSignalLevel(&level))) return 0;
    // Scales the receiver's level by 20, so level 3 is reported as 60. A missing control or a
    // failed call reads as 0.
    return level * 20;
}

double CGraphDMB_Ott::GetSignalQuality() {
    return 0.0;
}

HRESULT CGraphDMB_Ott::StartRecording(const std::wstring& path) {
    ComPtr<IOttDmbControl> control = QueryControl();
    if (!control) return S_OK;
    // A running recording is ended first. Its result is not looked at, so having nothing to stop
    // does not prevent the new recording.
    StopRecording();
    const std::string narrow = vek::text::WideToCodePage(CP_ACP, path);
    const HRESULT hr = control->StartRecording(narrow.c_str());
    if (SUCCEEDED(hr)) SetRecordPath(path);
    return hr;
}

HRESULT CGraphDMB_Ott::StopRecording() {
    ComPtr<IOttDmbControl> control = QueryControl();
    if (!control) return E_POINTER;
    const HRESULT hr = control->StopRecording();
    // The path is cleared only after a successful stop; after a failed one the recording still
    // counts as under way.
    if (SUCCEEDED(hr)) SetRecordPath(L"");
    return hr;
}

HRESULT CGraphDMB_Ott::SetupTimeShift(int on, const std::wstring& folder, int seconds, int bytesPerSecond) {
    ComPtr<IOttDmbControl> control = QueryControl();
    if (!control) return E_POINTER;
    HRESULT hr;
    if (on) {
        // The file name is appended directly, so `folder` has to end with a separator.
        const std::string file = vek::text::WideToCodePage(CP_ACP, folder + L"ott_ts00.cache");
        // The second argument is the buffer size in bytes: 300 seconds at 200,000 bytes per second
        // ask for 60,000,000. The last one is 1 up to and including 300 seconds and 0 from 301 on.
        hr = control->TimeShiftOn(file.c_str(), seconds * bytesPerSecond, seconds, seconds <= 300 ? 1 : 0);
    } else {
        hr = control->TimeShiftOff();
    }
    // The flag follows the receiver, not the request. If the call fails it keeps its old value,
    // and with it the choice between receiver and CGraphMain in the playback methods above.
    if (SUCCEEDED(hr)) m_bTimeShiftOn = on;
    return hr;
}

int CGraphDMB_Ott::IsTimeShiftOn() {
    return m_bTimeShiftOn;
}
