// Graph events and the playback messages.

#include "engine/GraphMain.h"

#include "app/RegisteredMessages.h"
#include "engine/HelperFilters.h"
#include "engine/SuiteFilters.h"
#include "engine/VideoWnd.h"

using vek::ComPtr;

// Drains the graph's event queue without waiting and turns the events it knows into messages for
// the owner, changes of the playback state, or both. Events put the state into PlaybackBuffering
// and take it out again; while it lasts, OnBufferingTimer refreshes the percentage from the source
// filter. The result is that of the last FreeEventParams, or 0 when there was no graph or no
// event.
HRESULT CGraphMain::ProcessGraphEvents() {
    ComPtr<IGraphBuilder> graph = GetGraph();
    ComPtr<IMediaEventEx> events;
    if (!graph ||
        FAILED(graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(events.GetAddressOf()))) ||
        !events)
        return 0;
    HRESULT result = 0;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (SUCCEEDED(events->GetEvent(&code, &p1, &p2, 0))) {
        switch (code) {
        case EC_COMPLETE:
            PostToMessageWindow(WM_VEK_PBEOF, 0, 0);
            Stop(-1);
            break;
        case EC_ERRORABORT:
            if (static_cast<HRESULT>(p1) == HRESULT_FROM_WIN32(ERROR_DISK_FULL))
                CDumpRenderer::ShowDiskFullWarning(GetMessageWindow());
            if (StopOnErrorAbort()) Stop(-1);
            break;
        case EC_BUFFERING_DATA:
            if (p1 == 1) {
                // A graph that is already stopped keeps its state, so a late buffering event
                // cannot bring it back to life. The timer is set on the window's own thread
                // because SetTimer fails for a window that belongs to another thread.
                if (m_nState.load() != PlaybackStopped) {
                    SetPlaybackStateFor(graph.Get(), PlaybackBuffering, 0);
                    if (CVideoWnd* window = GetVideoWnd())
                        RunOnWindowThread(window, [window] {
                            ::SetTimer(window->GetSafeHwnd(), kBufferingTimerId, kBufferingTimerPeriod,
                                       nullptr);
                        });
                }
            } else if (m_nState.load() == PlaybackBuffering) {
                // The end of a buffering period: back to playing without a message.
                std::lock_guard lock(m_stateLock);
                m_nState = PlaybackPlaying;
                m_nStateParam = 0;
            }
            break;
        case EC_YNF_OPENING:
            // Progress counts only while the state is still below PlaybackStopped, so a late
            // report cannot pull a graph that is past opening back into it.
            if (m_nState.load() < PlaybackStopped)
                SetPlaybackStateFor(graph.Get(), PlaybackOpening, static_cast<int>(p1));
            break;
        case EC_YNF_BUFFERING:
            // p1 is the fill level: 40 gives PlaybackBuffering with parameter 40, while 100 ends
            // the wait and starts the graph again.
            if (p1 == 100) {
                SetPlaybackStateFor(graph.Get(), PlaybackPlaying, 0);
                Play(true);
            } else {
                SetPlaybackStateFor(graph.Get(), PlaybackBuffering, static_cast<int>(p1));
            }
            break;
        case EC_YNF_ERROR:
            PostToMessageWindow(WM_YNF_ERROR, static_cast<WPARAM>(p1), 0);
            break;
        case EC_YNF_ERROR_SOCKET:
            PostToMessageWindow(WM_YNF_ERROR_SOCKET, static_cast<WPARAM>(p1), 0);
            break;
        case EC_YNF_ERROR_RESPONSE:
            PostToMessageWindow(WM_YNF_ERROR_RESPONSE, static_cast<WPARAM>(p1), 0);
            break;
        case EC_YSF_INDEXBUILT:
            PostToMessageWindow(WM_YSF_INDEXBUILT, 0, 0);
            break;
        case EC_YSF_OPENING:
            if (GetMessageWindow()) SetPlaybackStateFor(graph.Get(), PlaybackOpening, static_cast<int>(p1));
            break;
        default:
            break;
        }
        // Every event fetched must be freed, the ignored ones too, since its parameters can hold
        // strings or references. The cases above therefore use p1 only before this point.
        result = events->FreeEventParams(code, p1, p2);
    }
    return result;
}

// Returns true only when a new percentage was stored. Outside buffering, or when the source filter
// does not offer IAMNetworkStatus, the state stays as it is.
bool CGraphMain::OnBufferingTimer() {
    if (m_nState.load() != PlaybackBuffering) return false;
    ComPtr<IGraphBuilder> graph = GetGraph();
    ComPtr<IBaseFilter> source;
    if (FAILED(FindSourceFilter(graph.Get(), &source)) || !source) return false;
    ComPtr<IAMNetworkStatus> status;
    if (FAILED(
            source->QueryInterface(IID_IAMNetworkStatus, reinterpret_cast<void**>(status.GetAddressOf()))) ||
        !status)
        return false;
    LONG progress = 0;
    if (FAILED(status->get_BufferingProgress(&progress))) return false;
    SetPlaybackStateFor(graph.Get(), PlaybackBuffering, progress);
    return true;
}
