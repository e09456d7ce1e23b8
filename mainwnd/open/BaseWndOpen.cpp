// The open request and the open path: every way of opening ends in
// RequestOpen, which decides the thread (the graph thread for network sources
// and, when the user asks for it, for every source), and OpenMediaRequest,
// which classifies the source, picks the graph object, builds and opens the
// graph and hands the result to the completion on the UI thread.
//
// What an open off the UI thread does to windows (message boxes, the close of
// a refused executable, the mini-app page, the play-information dialog, the
// subtitle hand-over) is posted to the UI thread. The close request may give a
// hung open up; the open then finds its request marked at its next check
// and leaves the window's state to whoever owns it now.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/LogFile.h"
#include "app/RegisteredMessages.h"
#include "dialogs/PluginDsp.h"
#include "engine/CheckMediaFormat.h"
#include "engine/DmbReceivers.h"
#include "engine/GraphDownStream.h"
#include "engine/GraphMain.h"
#include "lang/ResourceIds.h"
#include "mainwnd/GraphThread.h"
#include "mainwnd/OpenMediaCalls.h"
#include "mainwnd/OpenPath.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/PlaybackTexts.h"
#include "platform/core/Files.h"
#include "platform/core/NulPaths.h"
#include "platform/core/Thread.h"
#include "platform/core/Time.h"
#include "platform/media/Demuxer.h"
#include "platform/text/Format.h"
#include "platform/user/UserLayer.h"
#include "skin/YXConButton.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <sys/stat.h>

namespace {

bool OpenPathIsExistingFile(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A FIFO, a socket or a character device: no media file. Its open would wait
// for the other end (a FIFO's for good, on whichever thread opens it), and
// what the probes read from it would be gone for the source.
bool OpenPathIsStreamFile(const std::wstring& path) {
    if (path.empty() || path[0] != L'/') return false;
    struct stat st {};
    return ::stat(vek::PathToNative(path).c_str(), &st) == 0 &&
           (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode));
}

} // namespace

int CBaseWnd::OpenMediaItem(const std::wstring& title, const std::wstring& path, int autoPlay,
                            const std::wstring& subtitlePath) {
    if (!m_hWnd) return 0;
    auto* request = new COpenMediaSrc;
    request->m_strTitle = title;
    request->m_strPath = path;
    request->m_bAutoPlay = autoPlay;
    request->m_strSubtitle = subtitlePath;
    request->m_nMediaFormat = 58;
    return RequestOpen(request);
}

int CBaseWnd::RequestOpen(COpenMediaSrc* request) {
    if (!request) return 0;
    // The pending start position belongs to this request, whether it opens
    // or is refused below: it never carries over to a later, unrelated open.
    const LONGLONG startTime = g_setting.llCmdLineStartTime;
    g_setting.llCmdLineStartTime = -1;
    // A playlist entry still waiting for the streaming helper gives way.
    DropEntryStreamerRun();
    // The request is ours from here on; one that is refused goes at once.
    if (!m_hWnd || request->m_strPath == L"vekfile:blank") {
        delete request;
        return 0;
    }
    RequestCloseMedia(FALSE);
    if (m_graphCloseDone) {
        // The media before is still being closed on the graph thread: this
        // open follows once that close is done (a newer one replaces it).
        if (startTime >= 0) request->m_llStartPos = startTime;
        m_openAfterClose.reset(request);
        return 1;
    }
    if (m_iMediaLoadState != MLS_CLOSED) {
        // A close is still under way.
        delete request;
        return 0;
    }
    // Media handed over by another start replaces the old media: the error box
    // about the old one would stay over the new one, and the keys that the
    // window brought to the front takes would not reach it.
    if (m_bRunningHandOffs) CloseModelessErrorBox();
    if (OpenPathIsStreamFile(request->m_strPath)) {
        ShowModelessErrorBox(mainwnd::StringTable(L"IDS_RENDER_ERROR_HEAD2") + L"\n\n" +
                             mainwnd::ShortenedPath(request->m_strPath));
        delete request;
        return 0;
    }
    // A path holding a NUL names no file: every file call would read the
    // name before the NUL, which is another file. It is shown with the NUL
    // marked.
    if (vek::PathHoldsNul(request->m_strPath) || vek::PathHoldsNul(request->m_strSubtitle)) {
        std::wstring shown = vek::PathHoldsNul(request->m_strPath) ? request->m_strPath : request->m_strSubtitle;
        std::replace(shown.begin(), shown.end(), L'\0', L'\uFFFD');
        ShowModelessErrorBox(mainwnd::StringTable(L"IDS_RENDER_ERROR_HEAD2") + L"\n\n" +
                             mainwnd::ShortenedPath(shown));
        delete request;
        return 0;
    }
    // The web area goes back to its main tab for the new media.
    if (auto* mainTab = SkinControlAs<YXConButton>(TABID_MAIN)) mainTab->SendStringCommand();
    if (startTime >= 0) request->m_llStartPos = startTime;
    m_pOpenMediaSrc = request;
    if (HasGraphThread() && (g_setting.bEnableThreadForOpening || IsNetworkPath(request->m_strPath))) {
        // The idle screen shows the opening state only for a source that is
        // no local file (it reads the load state).
        if (OpenPathIsExistingFile(request->m_strPath)) {
            ShowLogoScreen(FALSE);
            m_iMediaLoadState = MLS_OPENING;
        } else {
            m_iMediaLoadState = MLS_OPENING;
            ShowLogoScreen(FALSE);
        }
        m_bOpenOnGraphThread = 1;
        // The window keeps the request (m_pOpenMediaSrc): the message does not own it.
        if (PostThreadMessageW(m_dwGraphThreadId, WM_GRAPHTHREAD_OPEN, reinterpret_cast<WPARAM>(request), 0))
            return 1;
        m_bOpenOnGraphThread = 0;
    }
    m_iMediaLoadState = MLS_OPENING;
    m_bOpenOnGraphThread = 0;
    return OpenMediaRequest(request);
}

void CBaseWnd::OpenMedia(COpenMediaSrc* request) {
    OpenMediaRequest(request);
}

void CBaseWnd::SelectGraph(int kind) {
    CGraphMain* graph = m_pGraph;
    if (graph && graph->GetGraphKind() == kind) return;
    // A kind without a graph object leaves the current one: the current graph
    // is null only while the window goes.
    if (kind < 0 || kind >= static_cast<int>(std::size(m_pGraphs)) || !m_pGraphs[kind]) return;
    if (GetCurrentThreadId() == m_dwUiThreadId || !m_hWnd) {
        m_pGraph = m_pGraphs[kind];
        return;
    }
    // The switch is the UI thread's; a waiting close request serves the send.
    SendMessage(WM_CHANGE_FILTER, static_cast<WPARAM>(kind), 0);
}

LRESULT CBaseWnd::OnChangeFilter(WPARAM wParam, LPARAM) {
    const int kind = static_cast<int>(wParam);
    if (kind >= 0 && kind < static_cast<int>(std::size(m_pGraphs)) && m_pGraphs[kind])
        m_pGraph = m_pGraphs[kind];
    return 0;
}

LRESULT CBaseWnd::OnOpenMediaFromThread(WPARAM wParam, LPARAM) {
    return OpenMediaRequest(reinterpret_cast<COpenMediaSrc*>(wParam));
}

LRESULT CBaseWnd::OnOpenRedirect(WPARAM wParam, LPARAM) {
    m_bOpenOnGraphThread = 0;
    OpenMediaRequest(reinterpret_cast<COpenMediaSrc*>(wParam));
    return 0;
}

void CBaseWnd::ShowOpenErrorBox(const std::wstring& text) {
    if (GetCurrentThreadId() == m_dwUiThreadId) {
        ShowErrorBox(text);
        return;
    }
    auto* copy = new std::wstring(text);
    if (!m_hWnd || !vek::user::PostMessageOwned(m_hWnd, mainwnd::WM_VEK_OPENPATH_CALL, mainwnd::kOpenCallErrorBox,
                                               reinterpret_cast<LPARAM>(copy), [copy] { delete copy; }))
        return;
}

void CBaseWnd::PostCloseAllCommand() {
    if (m_hWnd) PostMessage(WM_COMMAND, ID_CLOSE_ALL, 0);
}

LRESULT CBaseWnd::OnOpenErrorBoxMessage(WPARAM wParam, LPARAM lParam) {
    switch (wParam) {
    case mainwnd::kOpenCallErrorBox: {
        std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lParam));
        if (text) ShowErrorBox(*text);
        break;
    }
    case mainwnd::kOpenCallCloseFinal:
        RequestCloseMedia(TRUE);
        break;
    case mainwnd::kOpenCallCloseMiniApp:
        CloseMiniAppPage();
        break;
    case mainwnd::kOpenCallRefreshPlayInfo:
        RefreshPlayInfoDialog();
        break;
    case mainwnd::kOpenCallHideSkin:
        SetHideSkinWhilePlaying(static_cast<BOOL>(lParam));
        break;
    case mainwnd::kOpenCallYouTubeResolved:
        ApplyPostedYouTubeWork(lParam);
        break;
    case mainwnd::kOpenCallGraphCloseDone:
        OnGraphCloseDone();
        break;
    case mainwnd::kOpenCallLiveConnect: {
        std::unique_ptr<std::pair<std::wstring, std::wstring>> live(
            reinterpret_cast<std::pair<std::wstring, std::wstring>*>(lParam));
        if (live) ConnectLiveClient(live->first, live->second);
        break;
    }
    default:
        break;
    }
    return 0;
}

namespace {

// The idle-update message of the class library, posted so that command states follow.
constexpr UINT kOpenPathIdleUpdate = 0x036A;

} // namespace

int CBaseWnd::OpenMediaRequest(COpenMediaSrc* request) {
    if (!request) return 0;
    const bool onUiThread = GetCurrentThreadId() == m_dwUiThreadId;
    COpenMediaSrc* const r = request;
    // An open the close gave up leaves the window alone: its state, its graph
    // and its queue belong to whatever came after.
    auto givenUp = [r] { return r->m_bGivenUp.load(); };
    auto giveUp = [&](int state) {
        if (!givenUp()) m_iMediaLoadState = state;
        return 0;
    };
    auto stopped = [&] { return givenUp() || m_bClosePending.load() != 0; };
    // Whatever ends this open before it is done cancels its token: the
    // network waits below (the check, the graph's source, the SAMI download)
    // end at once.
    vek::core::CancelScope cancelScope(r->m_cancel);

    if (r->m_nMediaFormat == 58 && !r->m_bFormatChecked) {
        // The UI thread never waits for a server: the check runs on a thread
        // of its own and the open goes on when it answers.
        if (onUiThread && IsNetworkUrl(r->m_strPath) && StartOpenCheck(r)) return 1;
        bool network = false;
        int serverAnswer = ServerAnswer::None;
        r->m_nMediaFormat = CheckMediaFormat(r->m_strPath, &network, &serverAnswer);
        r->m_bNetwork = network ? 1 : 0;
        r->m_nServerAnswer = serverAnswer;
        r->m_bFormatChecked = true;
    }
    if (givenUp()) return 0;
    // A YouTube page link opens as the URL of its chosen stream.
    if (r->m_nLinkKind == 1) ResolveYouTubeRequest(r);
    if (givenUp()) return 0;
    int format = r->m_nMediaFormat;

    if (format == MediaFormat::Executable) {
        giveUp(MLS_CLOSED);
        if (onUiThread)
            RequestCloseMedia(TRUE);
        else if (m_hWnd)
            PostMessage(mainwnd::WM_VEK_OPENPATH_CALL, mainwnd::kOpenCallCloseFinal, 0);
        return 0;
    }
    if (format == 50) {
        m_lastOpenSrc.m_strPath = r->m_strPath;
        m_lastOpenSrc.m_nMediaFormat = 50;
    }
    if (MiniAppPageState() != 0) {
        if (onUiThread)
            CloseMiniAppPage();
        else if (m_hWnd)
            PostMessage(mainwnd::WM_VEK_OPENPATH_CALL, mainwnd::kOpenCallCloseMiniApp, 0);
    }
    m_bMiniAppItem = 0;

    if (r->m_bTriggerOnly && format == 58) {
        DispatchTrigger(r->m_strTrigger, r->m_nTriggerType);
        giveUp(MLS_CLOSED);
        if (m_hWnd) PostMessage(WM_VEK_PBEOF, 0, 0);
        return 0;
    }
    if (stopped()) return giveUp(MLS_CLOSED);

    switch (format) {
    case 0:
        // A stream of the streaming service: the user number marks the picture.
        if (const auto number = mainwnd::ParseUserNumber(r->m_strPath); number && !r->m_pWaterMark) {
            if (auto mark = mainwnd::MakeUserNumberWatermark(*number, static_cast<int64_t>(std::time(nullptr)))) {
                r->m_ownWaterMark = std::make_unique<SWaterMarkInfo>(*mark);
                r->m_pWaterMark = r->m_ownWaterMark.get();
            }
        }
        break;
    case 1:
    case 2:
        // The product's own container plays while it downloads from a web
        // server; the file graph takes any other (and says so when it cannot
        // play it).
        SelectGraph(CGraphDownStream::IsDownloadUrl(r->m_strPath) ? GraphKindDownStream : GraphKindFile);
        break;
    case 7:
        // So does an AVI on a web server.
        if (m_lastOpenSrc.m_strPath.empty() && CGraphDownStream::IsDownloadUrl(r->m_strPath)) {
            SelectGraph(GraphKindDownStream);
            break;
        }
        [[fallthrough]];
    case 20:
    case 26:
    case 39:
    case 46:
    case 51:
    case 52:
        SelectGraph(m_lastOpenSrc.m_strPath.empty() ? GraphKindFile : GraphKindStreamingService);
        break;
    case 17: {
        // The receiver of the setting, or the one found now; without any the
        // source goes to the file graph as one of unknown format.
        if (!DmbReceiverPresent(g_setting.iCurDMB))
            g_setting.iCurDMB = DmbReceiverPresent(1) ? 1 : DmbReceiverPresent(2) ? 2 : 0;
        const int receiver = g_setting.iCurDMB;
        if (!DmbReceiverPresent(receiver)) {
            SelectGraph(GraphKindFile);
            format = r->m_nMediaFormat = 58;
        } else if (receiver == 2) {
            SelectGraph(GraphKindDmbUsb);
        } else if (receiver == 1) {
            SelectGraph(GraphKindDmbNet);
        }
        break;
    }
    case 27:
    case 45:
        SelectGraph(GraphKindStream);
        break;
    case 38:
        SelectGraph(GraphKindFlash);
        if (!onUiThread) {
            if (stopped()) return giveUp(MLS_CLOSED);
            std::unique_lock lock(m_csClose, std::defer_lock);
            while (!lock.try_lock()) {
                if (stopped()) return giveUp(MLS_CLOSED);
                Sleep(2);
            }
            if (m_hWnd && PostMessage(WM_OPEN_REDIRECT, reinterpret_cast<WPARAM>(r), 0)) return 1;
            return giveUp(MLS_CLOSED);
        }
        break;
    case 47:
        SelectGraph(GraphKindDvd);
        break;
    case 48: {
        // A channel address names its receiver; another address keeps the graph object.
        SDMB_ChannelInfo channel;
        if (vek::engine::ParseYdmbUrl(r->m_strPath, channel)) {
            if (channel.nReceiver == 2)
                SelectGraph(GraphKindDmbUsb);
            else if (channel.nReceiver == 1)
                SelectGraph(GraphKindDmbNet);
        }
        break;
    }
    case 49:
        SelectGraph(GraphKindDtv);
        break;
    case 50: {
        // A descriptor that cannot be used goes to the file graph.
        int opened = 0;
        if (OpenDescriptorRequest(r, opened)) return opened;
        SelectGraph(GraphKindFile);
        break;
    }
    default:
        if (const mainwnd::ServerErrorText* error = mainwnd::FindServerError(format)) {
            SelectGraph(GraphKindFile);
            std::wstring text = mainwnd::StringTable(error->key);
            if (text.empty()) text = error->text;
            ShowOpenErrorBox(text);
            giveUp(MLS_CLOSED);
            PostCloseAllCommand();
            return 0;
        }
        SelectGraph(GraphKindFile);
        break;
    }

    CGraphMain* graph = m_pGraph;
    if (!graph || stopped()) return giveUp(MLS_CLOSED);
    // The graph's audio filter takes the loaded DSP plug-in's module (or none).
    graph->SetDspPlugin(m_pDspPlugin ? m_pDspPlugin->GetActiveModule() : nullptr);
    WaitFilterModulePreload();
    if (!graph->CreateGraph(format, m_wndVideo, this)) {
        if (r->m_bTriggerOnly) {
            giveUp(MLS_CLOSED);
            if (m_hWnd) PostMessage(WM_VEK_PBEOF, 0, 0);
            return 0;
        }
        ShowOpenErrorBox(mainwnd::StringTable(L"lang_DirectShowFail"));
        return giveUp(MLS_CLOSED);
    }
    if (r->m_strTitle.empty()) r->m_strTitle = graph->GetDisplayTitle(r->m_strPath.c_str());

    const HRESULT result = graph->OpenMedia(mainwnd::GraphPathOf(r->m_strPath).c_str(), r->m_bNetwork);
    // A container opened ahead at start that this open did not take is not needed.
    vek::media::Demuxer::DropOpenedAhead();
    if (givenUp()) return 0;

    auto hideSkin = [&](BOOL hide) {
        if (onUiThread)
            SetHideSkinWhilePlaying(hide);
        else if (m_hWnd)
            PostMessage(mainwnd::WM_VEK_OPENPATH_CALL, mainwnd::kOpenCallHideSkin, hide);
    };
    if (g_setting.bBorderlessMode && result != 84 && mainwnd::IsBorderlessCandidate(result, format))
        hideSkin(TRUE);
    else if (m_bBorderless)
        hideSkin(FALSE);
    // The open's own request throughout: the window's current one changes
    // hands (on the UI thread) while a descriptor's entry is handed over.
    WriteOpenLogRecord(r->m_strTitle, graph);

    if (result != 0 || stopped()) {
        if (stopped()) return giveUp(MLS_CLOSING);
        graph->CloseGraph();
        giveUp(MLS_CLOSED);
        if (r->m_bTriggerOnly) {
            if (m_hWnd) PostMessage(WM_VEK_PBEOF, 0, 0);
        } else {
            PostCloseAllCommand();
        }
        return 0;
    }
    if (!m_pGraph) return 0;
    if (onUiThread)
        RefreshPlayInfoDialog();
    else if (m_hWnd)
        PostMessage(mainwnd::WM_VEK_OPENPATH_CALL, mainwnd::kOpenCallRefreshPlayInfo, 0);

    // A network AVI's SAMI file comes over the network on this thread.
    FetchCompanionSubtitle(r);
    // The subtitle goes to the video window, the graph and the subtitle
    // object of the UI thread: off it, the completion finds and loads it.
    WPARAM subtitleFlag = mainwnd::kPostOpenSubtitlesPending;
    if (onUiThread) subtitleFlag = LoadSubtitlesForOpen(r, format) ? 1 : 0;

    r->PrepareBannerImages();
    if (m_hWnd) PostMessage(kOpenPathIdleUpdate, 0, 0);

    if (stopped()) {
        if (!givenUp()) {
            graph->CloseGraph();
            r->m_strPath.clear();
        }
        return giveUp(MLS_CLOSED);
    }
    if (onUiThread) {
        OnPostOpenMedia(static_cast<int>(subtitleFlag), 0);
    } else {
        // Posted under the close lock, so that a close request either finds
        // the completion in the queue or comes after it; a close that holds
        // the lock meanwhile has set its flag, and this open gives up.
        std::unique_lock lock(m_csClose, std::defer_lock);
        while (!lock.try_lock()) {
            if (stopped()) return giveUp(MLS_CLOSED);
            Sleep(2);
        }
        if (stopped()) return giveUp(MLS_CLOSED);
        if (!m_hWnd || !PostMessage(WM_POST_OPENMEDIA, subtitleFlag, 0)) return giveUp(MLS_CLOSED);
    }
    if (m_hWnd) PostMessage(kOpenPathIdleUpdate, 0, 0);
    // The live-command server hears of the entry (its client lives on the UI thread).
    if (r->m_bLiveCommand == 1 && !r->m_strLiveInfo.empty()) {
        const std::wstring host = r->m_strLiveHost;
        if (onUiThread) {
            ConnectLiveClient(host, r->m_strLiveInfo);
        } else if (m_hWnd) {
            auto* live = new std::pair<std::wstring, std::wstring>(host, r->m_strLiveInfo);
            vek::user::PostMessageOwned(m_hWnd, mainwnd::WM_VEK_OPENPATH_CALL, mainwnd::kOpenCallLiveConnect,
                                        reinterpret_cast<LPARAM>(live), [live] { delete live; });
        }
    }
    return 1;
}

namespace {

struct OpenCheckAnswer {
    int format = MediaFormat::NotRecognised;
    bool network = false;
    int serverAnswer = ServerAnswer::None;
};

} // namespace

bool CBaseWnd::StartOpenCheck(COpenMediaSrc* r) {
    // A check still running belongs to an open this one replaces.
    if (m_openCheck) m_openCheck->Cancel();
    const std::wstring path = r->m_strPath;
    const uint64_t serial = r->m_nSerial;
    m_openCheck = Yul::BackgroundWork::Start<OpenCheckAnswer>(
        [path] {
            OpenCheckAnswer answer;
            answer.format = CheckMediaFormat(path, &answer.network, &answer.serverAnswer);
            return answer;
        },
        [this, serial](OpenCheckAnswer& answer) {
            OnOpenCheckAnswered(serial, answer.format, answer.network, answer.serverAnswer);
        });
    return m_openCheck != nullptr;
}

void CBaseWnd::OnOpenCheckAnswered(uint64_t serial, int format, bool network, int serverAnswer) {
    m_openCheck.reset();
    // Only the open that asked goes on; a close or a newer open has taken its place otherwise.
    COpenMediaSrc* const r = m_pOpenMediaSrc;
    if (!m_hWnd || !r || r->m_nSerial != serial || r->m_bGivenUp || m_iMediaLoadState != MLS_OPENING) return;
    r->m_nMediaFormat = format;
    r->m_bNetwork = network ? 1 : 0;
    r->m_nServerAnswer = serverAnswer;
    r->m_bFormatChecked = true;
    // The rest of a network source's open goes where such an open runs: on
    // the graph thread when there is one (the open at start-up may come
    // before it), else here.
    if (HasGraphThread()) {
        m_bOpenOnGraphThread = 1;
        // The window keeps the request (m_pOpenMediaSrc): the message does not own it.
        if (PostThreadMessageW(m_dwGraphThreadId, WM_GRAPHTHREAD_OPEN, reinterpret_cast<WPARAM>(r), 0))
            return;
        m_bOpenOnGraphThread = 0;
    }
    OpenMediaRequest(r);
}

void CBaseWnd::CancelRunningOpen() {
    DropEntryStreamerRun();
    if (m_openCheck) {
        m_openCheck->Cancel();
        m_openCheck.reset();
    }
    if (m_playlistStartCheck) {
        m_playlistStartCheck->Cancel();
        m_playlistStartCheck.reset();
    }
    if (m_descriptorAdFetch) {
        m_descriptorAdFetch->Cancel();
        m_descriptorAdFetch.reset();
    }
    if (m_descriptorStreamerRun) {
        m_descriptorStreamerRun->Cancel();
        m_descriptorStreamerRun.reset();
    }
    if (m_pOpenMediaSrc && m_iMediaLoadState == MLS_OPENING) m_pOpenMediaSrc->m_cancel->Cancel();
}

LRESULT CBaseWnd::OnPostOpenMediaMessage(WPARAM wParam, LPARAM lParam) {
    int embedded = static_cast<int>(wParam);
    if (wParam == mainwnd::kPostOpenSubtitlesPending) {
        embedded = 0;
        if (m_pOpenMediaSrc && HasGraphObject())
            embedded = LoadSubtitlesForOpen(m_pOpenMediaSrc, m_pOpenMediaSrc->m_nMediaFormat) ? 1 : 0;
    }
    OnPostOpenMedia(embedded, static_cast<int>(lParam));
    return 0;
}
