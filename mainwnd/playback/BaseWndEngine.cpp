// The main window's side of the playback engine: making and destroying the
// graph objects and the video window, and the few graph reads and calls the
// handlers share.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/MediaFiles.h"
#include "engine/GraphMain.h"
#include "engine/CheckMediaFormat.h"
#include "engine/GraphDMB.h"
#include "engine/GraphDTV.h"
#include "engine/GraphDVD.h"
#include "engine/GraphDownStream.h"
#include "engine/GraphFlash.h"
#include "engine/GraphStandard.h"
#include "engine/GraphStream.h"
#include "engine/GraphVekTv.h"
#include "engine/SuiteFilters.h"
#include "engine/VideoWnd.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SubtitleModule.h"
#include "platform/media/Demuxer.h"
#include "platform/text/TextConv.h"
#include "platform/text/Format.h"
#include "platform/ui/AfxCmn.h"

#include <cstdlib>

// One graph object of each kind, made with the window in this order and
// destroyed with it in the reverse one; the open path only switches between
// them.
void CBaseWnd::ConstructGraphObjects() {
    m_wndVideo = new CVideoWnd(&g_setting);
    m_graphFile = new CGraphStandard(this, &g_setting);
    m_graphStream = new CGraphStream(this, &g_setting);
    m_graphDownStream = new CGraphDownStream(this, &g_setting);
    m_graphDvd = new CGraphDVD(this, &g_setting);
    m_graphFlash = new CGraphFlash(this, &g_setting);
    m_graphDmbUsb = new CGraphDMB_Dvico(this, &g_setting);
    m_graphDmbNet = new CGraphDMB_Ott(this, &g_setting);
    m_graphDtv = new CGraphDTV(this, &g_setting);
    m_graphVekTv = new GraphVekTv(this, &g_setting);
    // The table borrows the pointers held by the members above, one slot per graph kind. Deletion
    // goes through the members, so DestroyGraphObjects only clears the slots.
    m_pGraphs[GraphKindFile] = m_graphFile;
    m_pGraphs[GraphKindFlash] = m_graphFlash;
    m_pGraphs[GraphKindDvd] = m_graphDvd;
    m_pGraphs[GraphKindDmbUsb] = m_graphDmbUsb;
    m_pGraphs[GraphKindDmbNet] = m_graphDmbNet;
    m_pGraphs[GraphKindStream] = m_graphStream;
    m_pGraphs[GraphKindDownStream] = m_graphDownStream;
    m_pGraphs[GraphKindDtv] = m_graphDtv;
    m_pGraphs[GraphKindStreamingService] = m_graphVekTv;
    // The file graph is current until something switches m_pGraph, so between this call and
    // DestroyGraphObjects the helpers below start out with an object to ask.
    m_pGraph = m_graphFile;
}

void CBaseWnd::StartFilterModulePreload() {
    // The preload object doubles as the mark that this has run: a second call returns here and
    // starts neither the modules nor the container and subtitle work further down.
    if (m_modulePreload) return;
    // The modules a file graph loads when it is built: the renderer module,
    // the decoders the settings use and the built-in source.
    std::vector<std::wstring> paths;
    for (int type : {SuiteRendererModule, SuiteVideoFilter, SuiteAudioFilter, SuiteFeedmill}) {
        // A decoder the settings switch off is not loaded. The renderer and the source match
        // neither test, so they stay in the list whatever the settings say.
        if (type == SuiteVideoFilter && g_setting.bNotUseYVF) continue;
        if (type == SuiteAudioFilter && g_setting.bNotUseYAF) continue;
        // A type with no entry gives a null info and is left out of the list.
        if (const SuiteFilterInfo* info = GetSuiteFilterInfo(type))
            paths.push_back(SuiteModulePath(info->moduleFile));
    }
    m_modulePreload = std::make_unique<mainwnd::ModulePreload>(std::move(paths));
    // And the file's container, when the command line names one file: the
    // built-in source takes it over instead of reading the headers again.
    const std::wstring file = mainwnd::SingleLocalFileOf(StartupCommandLine());
    // Without a single local file on the command line there is no container or subtitle to read
    // ahead, and only the modules are preloaded.
    if (file.empty()) return;
    vek::media::Demuxer::OpenAhead(vek::text::WideToUtf8(file));
    // A subtitle the open will find for it is read through the subtitle
    // module: that loads meanwhile as well, on a thread of its own so that the
    // graph's build does not wait for it.
    if (!FindSubtitleForMedia(file).empty() || !g_setting.FindSubtitleInSubFolders(file).empty())
        m_subtitlePreload =
            std::make_unique<mainwnd::ModulePreload>(std::vector<std::wstring>{mainwnd::kSubtitleModuleName});
}

// Waits for the modules of the first list only. The subtitle module's preload is a separate object
// and is not waited for here; if no preload was started, this returns at once.
void CBaseWnd::WaitFilterModulePreload() {
    if (m_modulePreload) m_modulePreload->Wait();
}

void CBaseWnd::DestroyGraphObjects() {
    // The current pointer and the table are cleared before any delete, so a helper called from
    // then on finds null and gives its default answer instead of reaching a destroyed graph.
    m_pGraph = nullptr;
    for (CGraphMain*& graph : m_pGraphs) graph = nullptr;
    delete m_graphVekTv;
    m_graphVekTv = nullptr;
    delete m_graphDtv;
    m_graphDtv = nullptr;
    delete m_graphDmbNet;
    m_graphDmbNet = nullptr;
    delete m_graphDmbUsb;
    m_graphDmbUsb = nullptr;
    delete m_graphFlash;
    m_graphFlash = nullptr;
    delete m_graphDvd;
    m_graphDvd = nullptr;
    delete m_graphDownStream;
    m_graphDownStream = nullptr;
    delete m_graphStream;
    m_graphStream = nullptr;
    delete m_graphFile;
    m_graphFile = nullptr;
    // The video window was made before the graphs and goes after them, so it exists for as long as
    // any graph does.
    delete m_wndVideo;
    m_wndVideo = nullptr;
}

int CBaseWnd::GraphPlaybackState() {
    // A graph still being closed on the graph thread reads as closed.
    CGraphMain* graph = MediaClosingOnGraphThread() ? nullptr : m_pGraph.load();
    return graph ? graph->GetPlaybackState() : PlaybackClosed;
}

// Uses the same closing test as GraphPlaybackState, so kind and state agree: a graph on its way
// out has no kind and reads as closed. The short helpers that follow test only m_pGraph.
int CBaseWnd::CurrentGraphKind() {
    CGraphMain* graph = MediaClosingOnGraphThread() ? nullptr : m_pGraph.load();
    return graph ? graph->GetGraphKind() : GraphKindNone;
}

bool CBaseWnd::PauseGraph() {
    // The pointer is read once into a local, here and in the helpers below, so the null test and
    // the calls after it use the same object even if m_pGraph is switched in between.
    CGraphMain* graph = m_pGraph;
    // Play(false) is the pause. The result is false for no current object, for an object with no
    // graph built and for a failed call alike. GraphPlay(false) makes the same call without the
    // HasGraph test.
    return graph && graph->HasGraph() && SUCCEEDED(graph->Play(false));
}

bool CBaseWnd::GraphHasGraph() {
    CGraphMain* graph = m_pGraph;
    return graph && graph->HasGraph();
}

bool CBaseWnd::GraphIsOpen() {
    CGraphMain* graph = m_pGraph;
    return graph && graph->IsOpen();
}

LONGLONG CBaseWnd::GraphPosition() {
    CGraphMain* graph = m_pGraph;
    // Without a graph object the answer is 0, which a caller cannot tell from the very start of a
    // file. OnSubCueStep relies on this and stops at any position of 0 or less.
    return graph ? graph->GetCurrentPosition() : 0;
}

LONGLONG CBaseWnd::GraphDuration() {
    CGraphMain* graph = m_pGraph;
    return graph ? graph->GetDuration() : 0;
}

LONGLONG CBaseWnd::GraphPlayableDuration() {
    CGraphMain* graph = m_pGraph;
    return graph ? graph->GetAvailableDuration() : 0;
}

bool CBaseWnd::GraphSeekableRange(LONGLONG& first, LONGLONG& last) {
    CGraphMain* graph = m_pGraph;
    // With no current graph the call is skipped and first and last keep what the caller put in
    // them, so they may be used only when the result is true.
    return graph && graph->GetAvailableRange(&first, &last);
}

int CBaseWnd::GraphFormatCode() {
    CGraphMain* graph = m_pGraph;
    return graph ? graph->GetFormatCode() : kFormatCodeUnknown;
}

bool CBaseWnd::GraphFoundNoMedia() {
    CGraphMain* graph = m_pGraph;
    return graph && graph->RenderFoundNoMedia();
}

HRESULT CBaseWnd::GraphSourceLoadResult() {
    CGraphMain* graph = m_pGraph;
    // No graph object means no load was tried, which is reported as S_OK and not as a failed load.
    return graph ? graph->SourceLoadResult() : S_OK;
}

bool CBaseWnd::GraphStopAt(LONGLONG position) {
    CGraphMain* graph = m_pGraph;
    return graph && SUCCEEDED(graph->Stop(position));
}

bool CBaseWnd::GraphPlay(bool run) {
    CGraphMain* graph = m_pGraph;
    return graph && SUCCEEDED(graph->Play(run));
}

std::wstring CBaseWnd::GraphSourceErrorText() {
    CGraphMain* graph = m_pGraph;
    return graph ? graph->GetSourceErrorText() : std::wstring();
}

std::wstring CBaseWnd::GraphMediaPath() {
    CGraphMain* graph = m_pGraph;
    return graph ? graph->GetMediaPath() : std::wstring();
}

void CBaseWnd::SetVideoMessageText(const std::wstring& text) {
    // Whoever draws the picture draws the message: the video window's own
    // layer, the video decoder filter and the renderer's presenter.
    if (m_wndVideo && m_wndVideo->m_hWnd) m_wndVideo->SetMessageText(text.c_str());
    CGraphMain* graph = m_pGraph;
    if (!graph) return;
    graph->SetMsgText(text.c_str());
    // A graph may have no presenter; the message then stays with the window and the graph.
    if (PresenterPtr presenter = graph->GetPresenter()) presenter->setMsgText(text.c_str());
}

void CBaseWnd::GraphRefreshFilter(bool video) {
    CGraphMain* graph = m_pGraph;
    if (!graph) return;
    if (video)
        graph->RefreshVideoFilter();
    else
        graph->RefreshAudioFilter();
}

void CBaseWnd::UpdateVideoLayout() {
    if (m_wndVideo && m_wndVideo->m_hWnd) m_wndVideo->UpdateVideoLayout();
}

bool CBaseWnd::IsNetworkPath(const std::wstring& path) {
    return IsNetworkUrl(path);
}

// The point is in the main window's client coordinates. The flag picks the area as well as the
// empty case: true tests the whole video window, false only the picture rectangle inside it. With
// no video window the flag itself is the answer.
bool CBaseWnd::PointInVideoArea(CPoint point, bool emptyCountsAsHit) {
    if (!m_wndVideo || !m_wndVideo->m_hWnd) return emptyCountsAsHit;
    RECT r{};
    if (emptyCountsAsHit) {
        ::GetWindowRect(m_wndVideo->m_hWnd, &r);
    } else {
        // This rectangle is relative to the video window, so it is mapped to the screen first.
        // Both branches then hold screen coordinates, which the shared call below turns into main
        // window coordinates.
        r = m_wndVideo->GetVideoRect();
        ::MapWindowPoints(m_wndVideo->m_hWnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    }
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    // PtInRect finds no point in an empty rectangle, so a video window of zero width or height has
    // to be answered here to count as a hit.
    if (emptyCountsAsHit && (r.right <= r.left || r.bottom <= r.top)) return true;
    // The right and bottom edges lie outside: for a rectangle from 0 to 640, x = 639 is a hit and
    // x = 640 is not.
    return PtInRect(&r, point) != FALSE;
}

HWND CBaseWnd::VideoWindowHandle() {
    return m_wndVideo ? m_wndVideo->m_hWnd : nullptr;
}

void CBaseWnd::SetGraphWatermark(const std::wstring& text, int style, int x, int y) {
    CGraphMain* graph = m_pGraph;
    if (!graph) return;
    // Clearing only empties the text. The active flag, place, margins and font stay as they were,
    // and a later call with text sets them all again.
    if (text.empty()) {
        graph->SetWaterMarkText(L"");
        return;
    }
    graph->SetWaterMarkActive(1);
    graph->SetWaterMarkPosX(x);
    graph->SetWaterMarkPosY(y);
    graph->SetWaterMarkMarginX(2);
    graph->SetWaterMarkMarginY(2);
    const SFontStyle font = mainwnd::WatermarkFontStyle(style);
    graph->SetWaterMarkFontStyle(&font);
    graph->SetWaterMarkText(text.c_str());
}

// Works on x and y in place. They are written only in the last two lines, so every early return
// leaves the caller's position as it was.
void CBaseWnd::AdjustWatermarkForCrop(int& x, int& y) {
    CGraphMain* graph = m_pGraph;
    if (!graph || graph->GetPlaybackState() < 2) return;
    VideoInfoSummary info;
    if (!graph->GetVideoInfoIfConnectedSummary(info)) return;
    mainwnd::CropGeometry crop;
    if (FAILED(graph->GetCropMethod(&crop.method))) return;
    // Each method has its own inputs: 1 is described by an image position and a ratio, 3 by pixel
    // amounts for the four sides. Any other method leaves the position alone.
    if (crop.method == 1) {
        graph->GetCropImgPos(&crop.imagePos);
        graph->GetCropRatio(&crop.ratio);
    } else if (crop.method == 3) {
        graph->GetCropPixelH(&crop.left, &crop.right);
        graph->GetCropPixelV(&crop.top, &crop.bottom);
    } else {
        return;
    }
    mainwnd::CropAxis ax, ay;
    // Windows bitmap formats may carry a negative height to mark the row order, so the sizes are
    // made positive before the crop is worked out.
    mainwnd::CropAxes(std::abs(info.inputWidth), std::abs(info.inputHeight), crop, ax, ay);
    // The two axes are converted independently, each from its own offset, visible length and whole
    // length.
    x = mainwnd::WatermarkAxisInCrop(x, ax.offset, ax.visible, ax.whole);
    y = mainwnd::WatermarkAxisInCrop(y, ay.offset, ay.visible, ay.whole);
}

void CBaseWnd::BuildFilterMenu(CMenu* menu) {
    std::vector<CGraphMain::SFilterInfo> infos;
    // While the graph thread is closing the media the graph is not asked for its filters. The list
    // stays empty, and FillFilterMenu still runs and decides what an empty list looks like.
    if (CGraphMain* graph = m_pGraph; graph && !MediaClosingOnGraphThread()) infos = graph->GetFilterInfo();
    std::vector<FilterMenuEntry> filters;
    filters.reserve(infos.size());
    for (const CGraphMain::SFilterInfo& info : infos)
        filters.push_back(FilterMenuEntry{info.name, info.description, info.filter.Get()});
    FillFilterMenu(menu, filters); // the copies hold the filters meanwhile
}

// The stream check further down goes by position from 0, so the menu has to be empty on entry;
// items already in it would shift the mark to the wrong stream.
void CBaseWnd::BuildAudioStreamMenu(CMenu* streams) {
    CGraphMain* graph = m_pGraph;
    if (!streams || !graph || MediaClosingOnGraphThread()) return;
    int count = 0;
    if (FAILED(graph->GetAudioStreamCount(&count)) || count <= 0) return;
    UINT id = 50200;
    // The ids 50200 to 50289 give room for 90 streams. The loop stops there because 50290 to 50292
    // belong to the channel items below.
    for (int index = 0; index < count && id <= 50289; ++index, ++id) {
        wchar_t name[261] = {};
        // The length passed is one less than the buffer, so the last element stays zero, and
        // wcsnlen does not read past 260 characters either.
        int length = 260;
        std::wstring text;
        if (SUCCEEDED(graph->GetAudioStreamName(index, name, &length)))
            text.assign(name, wcsnlen(name, 260));
        else
            text = vek::text::FormatPrintf(mainwnd::StringTable(L"lang_AudioDevice"), {index});
        streams->AppendMenu(MF_STRING, id, text.c_str());
    }
    int current = -1;
    // The current stream is an index, which equals the item's position, so the mark is set by
    // position. If the read fails, current stays -1 and nothing is marked.
    if (SUCCEEDED(graph->GetCurrentAudioStream(&current)) && current >= 0 && current < count)
        streams->CheckMenuRadioItem(0, static_cast<UINT>(count - 1), static_cast<UINT>(current), MF_BYPOSITION);
    WAVEFORMATEX format{};
    int channel = -1;
    // The channel choice is offered only for two-channel sound, and only when the graph reports a
    // channel from 0 to 2.
    if (graph->GetAudioWaveFormat(&format) && format.nChannels == 2 && SUCCEEDED(graph->GetActiveAudioChannel(&channel)) &&
        channel >= 0 && channel <= 2) {
        streams->AppendMenu(MF_SEPARATOR);
        streams->AppendMenu(MF_STRING, 50290, mainwnd::StringTable(L"lang_ActiveChannelAll").c_str());
        streams->AppendMenu(MF_STRING, 50291, mainwnd::StringTable(L"lang_ActiveChannelLeft").c_str());
        streams->AppendMenu(MF_STRING, 50292, mainwnd::StringTable(L"lang_ActiveChannelRight").c_str());
        // The channel number is the offset from the first id: 0 marks all (50290), 1 left (50291)
        // and 2 right (50292).
        streams->CheckMenuRadioItem(50290, 50292, 50290 + static_cast<UINT>(channel), MF_BYCOMMAND);
    }
}
