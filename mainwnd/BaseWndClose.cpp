// The two ends of a media's life in the window: the open completion on the UI
// thread, and the close request with the close itself.
//
// The close request waits a short while for an open that still runs on the
// graph thread. It serves messages sent to the UI thread meanwhile (the open
// switches graph objects and hands descriptors over by sending) and takes a
// finished open's completion out of the queue. An open that does not stop on
// its cancel is not waited for longer: it finds itself given up at its next
// check, the close is queued behind it on the graph thread and finished on
// that thread's notice. One that hangs past the stall limit loses its graph
// thread: that thread is left to end on its own (a thread is never killed),
// a new one takes its place and the close is finished here.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "platform/core/TraceMarks.h"
#include "engine/CheckMediaFormat.h"
#include "engine/GraphDVD.h"
#include "engine/GraphMain.h"
#include "engine/VideoWnd.h"
#include "mainwnd/GraphThread.h"
#include "mainwnd/OpenMediaCalls.h"
#include "mainwnd/OpenPath.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/core/Files.h"
#include "platform/core/Thread.h"
#include "platform/text/Format.h"
#include "platform/ui/WinDialogs.h"
#include "platform/user/UserLayer.h"
#include "skin/layered/DlgLayeredFullWnd.h"
#include "skin/layered/DlgLayeredWnd.h"
#include "subtitle/ISubtitle.h"

#include <chrono>
#include <cstdio>
#include <cwctype>
#include <mutex>

namespace {

constexpr DWORD kCloseWaitPollMs = 50;
// How long the close request waits for a close on the graph thread before it
// leaves the rest to the graph thread's notice.
constexpr DWORD kGraphCloseWaitMs = 500;
constexpr UINT_PTR kCloseTimerCursorHide = 2;
constexpr UINT_PTR kCloseTimerRepeat = 8;
constexpr UINT_PTR kCloseTimer24 = 24;
constexpr UINT_PTR kCloseTimer10 = 10;
// The service's own stream formats: the advertisement movie knows them, and
// they never go through the built-in filters.
bool IsServiceStreamFormat(int format) {
    switch (format) {
    case 0:
    case 1:
    case 2:
    case 7:
    case 26:
    case 27:
    case 46:
        return true;
    default:
        return false;
    }
}

constexpr UINT_PTR kCloseTimerWatermarkFirst = 56;
constexpr UINT_PTR kCloseTimerWatermark57 = 57;
constexpr UINT_PTR kCloseTimerWatermarkNotice = 58;
constexpr UINT_PTR kCloseTimer59 = 59;
constexpr UINT_PTR kCloseTimerBorderless = 66;

// Requests a hung open was using when its graph thread was given up: the
// thread may still read them when its call returns, so they are kept.
std::vector<COpenMediaSrc*>& CloseAbandonedRequests() {
    static auto* list = new std::vector<COpenMediaSrc*>;
    return *list;
}

void CloseClearRepeatRange() {
    g_setting.llRepeatStart = LLONG_MAX;
    g_setting.llRepeatEnd = LLONG_MIN;
}

bool CloseIsExistingFile(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

void CBaseWnd::RequestCloseMedia(BOOL final) {
    // A burst on the capture thread uses the graph the close takes apart.
    if (GetCurrentThreadId() == m_dwUiThreadId) StopCaptureThread();
    std::unique_lock lock(m_csClose);
    if (m_iMediaLoadState == MLS_CLOSING || m_graphCloseDone) return;
    // A bookmark still waiting for its picture is the closing media's: it is
    // added now, before that media's bookmarks are written.
    if (GetCurrentThreadId() == m_dwUiThreadId) {
        FinishPendingBookmark();
        EndPendingSnapshot();
    }
    if (m_iMediaLoadState == MLS_OPENING) {
        // What the open waits for on the network ends at once: an open on the
        // graph thread then finds the close pending at its next check.
        if (m_bOpenOnGraphThread) m_bClosePending = 1;
        CancelRunningOpen();
    }
    const bool onUiThread = GetCurrentThreadId() == m_dwUiThreadId;
    // The open on the graph thread did not end within the window's short wait.
    bool openHeld = false;
    if (m_iMediaLoadState == MLS_OPENING && m_bOpenOnGraphThread) {
        // Only an open on the graph thread can be waited for: one on this
        // thread is below us on the stack.
        const auto start = std::chrono::steady_clock::now();
        while (HasGraphThread()) {
            m_bClosePending = 1;
            MSG msg;
            if (m_hWnd && PeekMessageW(&msg, m_hWnd, WM_POST_OPENMEDIA, WM_POST_OPENMEDIA, PM_REMOVE)) break;
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
            if (waited > static_cast<long long>(m_dwOpenStallLimitMs)) {
                GiveUpHungOpenThread(waited);
                break;
            }
            // The UI thread stops waiting for an open that does not stop on
            // its cancel; the close follows it on the graph thread.
            if (onUiThread && m_hWnd && waited >= static_cast<long long>(kGraphCloseWaitMs)) {
                openHeld = true;
                m_heldOpenCloseSince = start;
                break;
            }
            // Messages sent to this thread (the open's graph switch) are served.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, kCloseWaitPollMs, 0);
            if (m_iMediaLoadState != MLS_OPENING) break;
        }
    }
    if (openHeld && m_pOpenMediaSrc) {
        // The held open leaves the window's state, graph and queue alone from
        // its next check on: the close queued behind it owns them now (the
        // completion it may still post is never taken, as for an open the
        // stall limit gives up).
        m_pOpenMediaSrc->m_bGivenUp = true;
    }
    m_bClosePending = 0;
    m_iMediaLoadState = MLS_CLOSING;
    if (CGraphMain* graph = m_pGraph) graph->SetSubtitleInstance(nullptr);
    if (m_bOpenOnGraphThread && onUiThread) {
        // The subtitle goes here, before the close is handed over: no command
        // finds it while the graph thread closes.
        CancelSubtitleConversion();
        if (m_pSubtitle) SetSubtitle(nullptr);
    }

    if (m_bOpenOnGraphThread) {
        // The graph thread may be held up (a filter that does not stop, work
        // handed to it before, an open that ignores its cancel): the UI thread
        // waits a short while only, and finishes the close when the graph
        // thread says it is done. Another thread has no such notice to wait for.
        const DWORD waitMs = !onUiThread ? INFINITE : openHeld ? 0 : kGraphCloseWaitMs;
        if (auto done = RunOnGraphThread(WM_GRAPHTHREAD_CLOSE, static_cast<WPARAM>(final), waitMs)) {
            if (onUiThread && m_hWnd && HasGraphThread() &&
                done->NotifyWhenSet(m_hWnd, mainwnd::WM_VEK_OPENPATH_CALL, mainwnd::kOpenCallGraphCloseDone)) {
                m_graphCloseDone = std::move(done);
                m_bGraphCloseFinal = final;
                if (m_heldOpenCloseSince) {
                    // The stall limit still gives the open up, counted from the close's start.
                    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - *m_heldOpenCloseSince)
                                            .count();
                    const long long left = static_cast<long long>(m_dwOpenStallLimitMs) - waited;
                    SetTimer(mainwnd::kTimerHeldOpenStall, static_cast<UINT>(std::max(1LL, left + 1)),
                             nullptr);
                }
                return;
            }
            m_heldOpenCloseSince.reset();
            FinishCloseRequest(final, true);
            return;
        }
    }
    m_heldOpenCloseSince.reset();
    CloseMedia(final);
    FinishCloseRequest(final, false);
}

void CBaseWnd::GiveUpHungOpenThread(long long waitedMs) {
    MessageBeep(MB_ICONWARNING);
    std::fprintf(stderr, "vek: an open hung on the graph thread for %lld ms; that thread is left to end\n",
                 waitedMs);
    // The hung open is given up; its thread reads the request's flag, so the
    // request stays.
    if (m_pOpenMediaSrc) {
        m_pOpenMediaSrc->m_bGivenUp = true;
        CloseAbandonedRequests().push_back(m_pOpenMediaSrc);
        m_pOpenMediaSrc = nullptr;
    }
    if (m_graphThread) {
        const DWORD oldThread = m_dwGraphThreadId;
        m_graphThread->owner = nullptr;
        // It ends once its call returns.
        PostThreadMessageW(oldThread, WM_GRAPHTHREAD_QUIT, 0, 0);
        m_graphThread.reset();
    }
    m_pGraphThread = nullptr;
    m_dwGraphThreadId = 0;
    ++m_nAbandonedGraphThreads;
    StartGraphThread();
    m_bOpenOnGraphThread = 0;
}

void CBaseWnd::EndHeldOpenWatch() {
    if (!m_heldOpenCloseSince) return;
    m_heldOpenCloseSince.reset();
    if (m_hWnd) KillTimer(mainwnd::kTimerHeldOpenStall);
}

void CBaseWnd::OnHeldOpenStallTimer() {
    KillTimer(mainwnd::kTimerHeldOpenStall);
    if (!m_heldOpenCloseSince || !m_graphCloseDone) return;
    // Done meanwhile: its notice is on the way.
    if (m_graphCloseDone->IsSet()) return;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - *m_heldOpenCloseSince)
                            .count();
    if (waited <= static_cast<long long>(m_dwOpenStallLimitMs)) {
        SetTimer(mainwnd::kTimerHeldOpenStall,
                 static_cast<UINT>(static_cast<long long>(m_dwOpenStallLimitMs) - waited + 1), nullptr);
        return;
    }
    // The open has returned and the close runs: its notice finishes it.
    if (!m_graphCloseDone->Claim()) return;
    {
        std::unique_lock lock(m_csClose);
        m_graphCloseDone.reset();
        m_heldOpenCloseSince.reset();
        GiveUpHungOpenThread(waited);
        // The close the given-up thread will never run is done here.
        CloseMedia(m_bGraphCloseFinal);
        FinishCloseRequest(m_bGraphCloseFinal, false);
    }
    if (std::unique_ptr<COpenMediaSrc> next = std::move(m_openAfterClose)) RequestOpen(next.release());
}

void CBaseWnd::FinishCloseRequest(BOOL final, bool onGraphThread) {
    if (onGraphThread) {
        // The close's parts that belong to this thread's windows and client.
        if (m_bCloseLeftRequest.exchange(false)) {
            delete m_pOpenMediaSrc;
            m_pOpenMediaSrc = nullptr;
        }
        ClearVideoSubtitleText();
        ClearFilterMenuLists();
        CloseClearRepeatRange();
        LoadSubtitleFile(L"");
        LoadSecondSubtitle(L"");
        if (m_bLiveStopReportOwed) SendLiveStopReport();
        m_bLiveStopReportOwed = false;
        StopMediaTimers();
    }
    // A close that found no graph thread leaves the state to CloseMedia.
    if (m_iMediaLoadState == MLS_CLOSING) m_iMediaLoadState = MLS_CLOSED;

    RefreshPlayInfoDialog();
    UpdateWindowTitle(GetMediaTitle());
    UpdateSeekBarRange(0, 0);
    SetSkinSliderPos(mainwnd::kSkinSeekSlider, 0);
    m_nTimeTextTotal = 0;
    m_bAudioOnly = 0;
    if (final) ShowLogoScreen(TRUE);
    SaveBookmarksAfterClose();
    if (g_setting.bBorderlessMode && m_hWnd) KillTimer(kCloseTimerBorderless);
}

void CBaseWnd::OnGraphCloseDone() {
    if (!m_graphCloseDone || !m_graphCloseDone->IsSet()) return;
    {
        std::unique_lock lock(m_csClose);
        m_graphCloseDone.reset();
        EndHeldOpenWatch();
        FinishCloseRequest(m_bGraphCloseFinal, true);
    }
    // The open asked for while the close ran.
    if (std::unique_ptr<COpenMediaSrc> next = std::move(m_openAfterClose)) RequestOpen(next.release());
}

void CBaseWnd::SettleGraphCloseAtExit() {
    if (!m_graphCloseDone) return;
    // No open follows a close at the end.
    m_openAfterClose.reset();
    EndHeldOpenWatch();
    if (m_graphCloseDone->IsSet()) {
        OnGraphCloseDone();
        return;
    }
    // The thread was left running in its close: it may still read the
    // request, which is kept.
    m_graphCloseDone.reset();
    m_bCloseLeftRequest = false;
    if (m_pOpenMediaSrc) {
        CloseAbandonedRequests().push_back(m_pOpenMediaSrc);
        m_pOpenMediaSrc = nullptr;
    }
}

void CBaseWnd::CloseMedia(int final) {
    // Runs under the close request's lock, taken by the UI thread; on the
    // graph thread, while the close request waits for it or, once that stopped
    // waiting, with the window's close marked as running (a new open waits
    // for it, a hand-over of the request is refused): it takes no lock of its
    // own. The windows are the UI thread's: a close on the graph thread leaves
    // their part to the close request, which runs it once the close is done.
    const bool onUiThread = GetCurrentThreadId() == m_dwUiThreadId;
    // On the graph thread the close request has stopped the capture already.
    if (onUiThread) StopCaptureThread();
    if (COpenMediaSrc* r = m_pOpenMediaSrc; r && !r->m_bEndTriggerSent) {
        DispatchTrigger(r->m_strEndTrigger + vek::text::FormatPrintf(L"&pos=%d", {r->m_nMaxPosition}),
                        r->m_nTriggerType);
        r->m_bEndTriggerSent = 1;
    }
    CGraphMain* graph = m_pGraph;
    if (m_pSubtitle && graph && onUiThread) {
        const int format = graph->GetFormatCode();
        const bool ownFormat = format == 0 || format == 1 || format == 2 || format == 7 || format == 26 ||
                               format == 27 || format == 46;
        const int state = graph->GetPlaybackState();
        if (!ownFormat && state != PlaybackClosed && state != PlaybackStopped && !GraphHasOwnSubtitle() &&
            m_pSubtitle->GetSyncOffset() != 0) {
            std::fprintf(stderr, "Close On Stop\n");
            OnStop();
        }
    }
    if (onUiThread) ClearVideoSubtitleText();
    // The filter menus and the subtitle object are the UI thread's too: the
    // close request lets them go there.
    if (onUiThread) ClearFilterMenuLists();
    if (!graph) {
        m_iMediaLoadState = MLS_CLOSED;
        return;
    }
    // The media is remembered for resuming.
    RememberMediaForResume(graph);
    const int duration = static_cast<int>(graph->GetDuration() / 10000000);
    const int position = static_cast<int>(GetPositionSeconds());
    // The live-command client belongs to the UI thread: a close on the graph
    // thread leaves the report to the close request.
    if (duration >= 0 && position >= 0) {
        if (onUiThread)
            SendLiveStopReport();
        else
            m_bLiveStopReportOwed = true;
    }

    // The repeat range is the UI thread's (its timer and commands use it): a
    // close on the graph thread leaves it to the close request.
    if (onUiThread) CloseClearRepeatRange();
    if (final) SetMediaKeyCookie(GetCurrentMediaPath());

    graph->CloseGraph();
    if (onUiThread) {
        LoadSubtitleFile(L"");
        LoadSecondSubtitle(L"");
    }
    if (graph->GetGraphKind() == GraphKindStream) {
        const std::wstring caption = Yul::GetTempFolder() + L"__caption__";
        if (GetFileAttributesW(caption.c_str()) != INVALID_FILE_ATTRIBUTES) DeleteFileW(caption.c_str());
    }
    if (onUiThread) {
        delete m_pOpenMediaSrc;
        m_pOpenMediaSrc = nullptr;
    } else {
        // The UI thread may be reading the request while this runs: the close
        // request lets it go there.
        m_bCloseLeftRequest = true;
    }
    m_nPlayRangeStart = m_nPlayRangeEnd = -1;
    m_iMediaLoadState = MLS_CLOSED;
    m_bOpenOnGraphThread = 0;
    if (onUiThread) StopMediaTimers();
}

void CBaseWnd::RememberMediaForResume(CGraphMain* graph) {
    const int duration = static_cast<int>(graph->GetDuration() / 10000000);
    const int position = static_cast<int>(GetPositionSeconds());
    int audioStream = 0;
    if (FAILED(graph->GetCurrentAudioStream(&audioStream))) audioStream = 0;
    // A disc's own audio choice is kept apart, for the next open of the disc.
    int dvdAudioStream = 0;
    if (graph->GetGraphKind() == GraphKindDvd)
        if (auto* dvd = dynamic_cast<CGraphDVD*>(graph)) dvdAudioStream = dvd->GetCurrentAudioStream();
    const std::wstring path = GetCurrentMediaPath();
    if (!path.empty())
        g_setting.AddRecentMedia(
            SFile(path, mainwnd::ResumePosition(duration, position), audioStream, dvdAudioStream));
}

void CBaseWnd::ClearVideoSubtitleText() {
    if (!m_wndVideo || !m_wndVideo->m_hWnd) return;
    m_wndVideo->SetSubtitleText(nullptr);
    ::InvalidateRect(m_wndVideo->m_hWnd, nullptr, FALSE);
}

void CBaseWnd::StopMediaTimers() {
    if (!m_hWnd) return;
    for (UINT_PTR id : {kCloseTimerRepeat, kCloseTimerWatermarkFirst, kCloseTimerWatermark57, kCloseTimerWatermarkNotice,
                        kCloseTimer59})
        KillTimer(id);
}

void CBaseWnd::OnPostOpenMedia(int embeddedSubtitle, int) {
    vek::core::TraceMark("open_completed");
    COpenMediaSrc* r = m_pOpenMediaSrc;
    CGraphMain* graph = m_pGraph;
    m_bEmbeddedSubtitle = embeddedSubtitle;

    const std::wstring title = GetMediaTitle();
    if (m_pSubtitle && embeddedSubtitle) {
        ShowOsdMessageDelayed(1000, 0, mainwnd::StringTable(L"lang_BuiltInSubTitle"), title);
        if (r) {
            r->m_strPlainTitle = r->m_strTitle;
            r->m_strTitle += mainwnd::StringTable(L"lang_BuiltInSubTail");
        }
    } else if (m_pSubtitle) {
        ShowOsdMessageDelayed(1000, 0, mainwnd::StringTable(L"lang_SubExistTitle"), title);
        if (r) {
            r->m_strPlainTitle = r->m_strTitle;
            r->m_strTitle += mainwnd::StringTable(L"lang_SubExistTail");
        }
    } else {
        ShowOsdMessageDelayed(1000, 0, L"%s", title);
    }
    if (graph && graph->HasVideo() && g_setting.iVideoRenderer == 1 && !graph->IsOverlayMixerRenderer())
        ShowOsdMessageDelayed(3000, 0, mainwnd::StringTable(L"lang_ErrorOverayMixer"));
    UpdateWindowTitle(GetMediaTitle());

    // The window's first medium with video leaves the idle screen before the
    // window is sized and the video laid out: the renderer's first picture then
    // finds the video window at its final size. The graph's state message, which
    // hides it otherwise, comes after the first frame, and that frame waited for
    // the video window, sized to nothing under the idle screen. Later opens keep
    // to the state message: a presenter that showed a medium before can keep
    // the last medium's picture on the screen when the next one's position
    // reaches it before that medium's first frame (seen with a still).
    if (m_bFirstOpen && m_bLogoScreen && r && graph && graph->HasVideo()) HideLogoScreenBeforeFirstPicture();

    // Window size and video layout.
    bool layout = true;
    if (g_setting.nScreenMode == 0 && SkinControl(mainwnd::kSkinVideoHost) && m_hWnd && !::IsIconic(m_hWnd) &&
        !::IsZoomed(m_hWnd) && g_setting.bChangeWindowSize2) {
        if (g_setting.bBridgeNotice) {
            // The bridge notice keeps the window as it is, layout and all.
            layout = false;
        } else if (g_setting.bChangeWindowSize2Opt == 1 && !m_bFirstOpen) {
            // Only the layout is redone.
        } else if (g_setting.nOpenWindowSize2 > 6) {
            layout = false;
        } else {
            static constexpr UINT kSizeCommands[] = {ID_SIZE_10, ID_SIZE_20, ID_SIZE_WIDTH, 0,
                                                     ID_SIZE_FULLSCREEN, ID_SIZE_FULLSTRETCH, ID_SIZE_FULLRATIO};
            const int choice = std::max(0, g_setting.nOpenWindowSize2);
            if (choice == 3)
                OnSysMaximize();
            else
                SendMessage(WM_COMMAND, kSizeCommands[choice], 0);
        }
    }
    if (layout) UpdateVideoLayout();

    // Seek bar.
    const int duration = graph && graph->IsOpen() ? static_cast<int>(graph->GetDuration() / 10000000) : 0;
    UpdateSeekBarRange(duration, duration);
    SetSkinSliderPos(mainwnd::kSkinSeekSlider, 0);
    if (r) LoadMediaBookmarkFile(r->m_strPath);
    RefreshBookmarks();

    SetSubtitleRenderMode(g_setting.subDrawType);
    SetMessageRenderMode(g_setting.msgDrawType);

    if (r) {
        m_bPlaySection = r->m_bSection;
        if (m_bPlaySection) {
            m_nPlaySectionStart = r->m_nSectionStart;
            m_nPlaySectionEnd = r->m_nSectionEnd;
        }
        UpdateSectionSkipRange(r->m_llStartPos);
        if (r->m_llStartPos > 0) {
            UpdateSectionSkipRange(r->m_llStartPos);
            SeekTo(static_cast<double>(r->m_llStartPos) / 10000000.0, 0);
        } else if (g_setting.bUseRecentFilePosition) {
            ResumeFromRecentPosition(r->m_strPath);
        }
        if (r->m_nMediaFormat == 48) g_setting.dmbLastURL = r->m_strPath;
    }
    if (graph) {
        const bool keepRate = r && r->m_bUserControl == 1 && r->m_nMediaFormat != 48 && g_setting.bMaintainPlayRate;
        graph->SetRate(keepRate ? g_setting.dCurPlayRate : 1.0);
        if (r && r->m_bAutoPlay) graph->Play(true);
        // The bridge notice is read before anything plays.
        if (g_setting.bBridgeNotice) graph->Play(false);
    }
    AskDvdResume();

    if (r) {
        m_bAudioOnly = graph && !graph->HasVideo() ? 1 : 0;
        if (m_bAudioOnly && m_bBorderless) SetHideSkinWhilePlaying(FALSE);
        // The advertisement movie hears which source plays, for the sources it knows.
        if (r->m_bUserControl != 0) SendTvInfoToFlash(IsServiceStreamFormat(r->m_nMediaFormat) ? r->m_strPath : L"");
        UpdateRepeatRangeText();
        if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
        StartAudioCaptureOnOpen();
        // The last folder of a local file.
        const std::wstring& path = r->m_strPath;
        const size_t dot = path.rfind(L'.');
        std::wstring extension = dot == std::wstring::npos ? std::wstring() : path.substr(dot);
        for (wchar_t& ch : extension)
            ch = static_cast<wchar_t>(std::towlower(ch));
        if (CloseIsExistingFile(path) && extension != L".vek" && !IsNetworkUrl(path)) {
            const size_t slash = path.find_last_of(L"/\\");
            if (slash != std::wstring::npos) g_setting.sRecentFolder = path.substr(0, slash + 1);
        }
        if (m_hWnd) {
            if (m_bCursorShown && (g_setting.nScreenMode != 0 || g_setting.bHideCursorAlways) &&
                m_nPagePlayState != 0 && m_nPagePlayState != 3)
                SetTimer(kCloseTimerCursorHide, 2000, nullptr);
            SetTimer(kCloseTimer24, 100, nullptr);
            SetTimer(kCloseTimer10, 5000, nullptr);
        }
        NotifySkinOnPlay(path);
        m_nPagePlayState = 1;
        SetupBannerOverlays(r);
        DispatchTrigger(r->m_strStartTrigger, r->m_nTriggerType);
        if (CloseIsExistingFile(path)) m_strControlPageUrl.clear();
        m_iMediaLoadState = MLS_OPEN;
        // Each completed open gets its database check at the next main tick:
        // an open over another one may close, open and complete within one
        // message, so the tick never sees a state other than open between them.
        m_bLumoCheckArmed = true;
        // With the built-in filters turned off, features that rely on them
        // (capture, rotation, audio stream choice) may not work: say so until
        // the user ticks the box. The service streams never use them.
        if (!IsServiceStreamFormat(r->m_nMediaFormat) && (g_setting.bNotUseYVF || g_setting.bNotUseYAF) &&
            g_setting.bNotifyFastPlayMode == 1) {
            int32_t check = 0;
            MessageDlg(m_hWnd, mainwnd::StringTable(L"IDS_YVF_WARNING_MSG_TITLE"),
                       mainwnd::StringTable(L"IDS_YVF_WARNING_MSG_MAIN"), 0, MESSAGEDLG_CHECKBOX,
                       MessageDlgExtra(mainwnd::StringTable(L"IDS_YVF_WARNING_MSG_CHECK")), nullptr, &check);
            g_setting.bNotifyFastPlayMode = check ? 0 : 1;
        }
        if (r->m_pWaterMark && m_hWnd) {
            if (r->m_pWaterMark->m_strNotice.empty())
                SetTimer(kCloseTimerWatermarkFirst, static_cast<UINT>(std::max(0, r->m_pWaterMark->m_nFirstDelay)) * 1000,
                         nullptr);
            else
                SetTimer(kCloseTimerWatermarkNotice, 60000, nullptr);
        }
        OpenLocalContentPage(path);
        m_bFirstOpen = 0;
    }
    // The layered windows stay over the main window.
    const HWND above = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    for (CWnd* layered : {static_cast<CWnd*>(m_pLayeredWnd), static_cast<CWnd*>(m_pLayeredFullWnd)})
        if (layered && layered->m_hWnd)
            ::SetWindowPos(layered->m_hWnd, above ? above : HWND_TOP, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (m_hWnd && !::GetFocus()) ::SetFocus(m_hWnd);
    const bool youTube = r && (r->m_nLinkKind == 0 || r->m_nLinkKind == 1);
    ShowYoutubeButtons(youTube ? 1 : 0);
    // A YouTube stream reopened in another quality goes on where the last one
    // was; a position of 0 leaves the start position of the request alone.
    if (youTube && graph) {
        if (m_llYouTubeResumePos > 0) graph->SetPosition(m_llYouTubeResumePos, false, 0);
    } else {
        m_llYouTubeResumePos = 0;
    }
    // The skin's audio-stream, subtitle-language and audio-sync texts follow the media now open.
    UpdateAudioStreamText();
    UpdateSubtitleLanguageText();
    UpdateAudioSyncText();
}
