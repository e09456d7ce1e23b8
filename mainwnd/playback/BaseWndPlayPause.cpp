// Play/pause, play, pause and stop of the open media.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/MessageDlg.h"
#include "engine/GraphMain.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OpenMediaSrc.h"
#include "mainwnd/OsdTexts.h"
#include "online/PlayListMain.h"
#include "subtitle/ISubtitle.h"

namespace mainwnd::playpause {
inline constexpr int kIdPlay2 = 33111;
} // namespace mainwnd::playpause

bool CBaseWnd::GraphTogglePlayPause() {
    CGraphMain* graph = m_pGraph.load();
    return graph && SUCCEEDED(graph->TogglePlayPause());
}

void CBaseWnd::OnPlayPause() {
    if (!HasCurrentPlaylistItem()) {
        if (GetPlaylistCount() > 0) PlayFirstPlaylistItem(FALSE);
        else SendMessage(WM_COMMAND, ID_OPEN, 0);
        return;
    }
    const bool miniAppShown = m_bMiniAppItem == 1 && m_spMiniAppPlayer && MiniAppPageState() != 0;
    if (!miniAppShown) {
        // The media before still being closed on the graph thread, play
        // starts as with nothing open: the entry's open follows the close.
        const bool closing = MediaClosingOnGraphThread();
        if (!closing && !HasGraphObject()) return;
        if (closing || !GraphHasGraph()) {
            if (GetPlaylistCount() > 0) PlayPlaylistItemAt(CurrentPlaylistIndex());
            else SendMessage(WM_COMMAND, ID_OPEN, 0);
        } else {
            if (g_setting.bBorderlessMode && m_pOpenMediaSrc && m_pOpenMediaSrc->m_nMediaFormat != 22 &&
                m_pOpenMediaSrc->m_nMediaFormat != 23 && m_pOpenMediaSrc->m_nMediaFormat != 42 && !m_bAudioOnly)
                SetHideSkinWhilePlaying(TRUE);
            else if (!g_setting.bBorderlessMode && m_bBorderless)
                SetHideSkinWhilePlaying(FALSE);
            // A service link's client may have gone meanwhile: the helper starts it again.
            if (m_pOpenMediaSrc) RestartStreamerClient(m_pOpenMediaSrc->m_strPath);
            GraphTogglePlayPause();
            // A live entry played again after its end starts a new report cycle.
            if (m_pOpenMediaSrc && m_pOpenMediaSrc->m_bLiveCommand == 1 && !m_pOpenMediaSrc->m_strLiveInfo.empty())
                ConnectLiveClient(m_pOpenMediaSrc->m_strLiveHost, m_pOpenMediaSrc->m_strLiveInfo);
        }
    }
    PlayPauseMiniAppPage();
    if (m_bLogoScreen) ShowLogoScreen(FALSE);
}

BOOL CBaseWnd::StartPlayback() {
    if (HasCurrentPlaylistItem()) {
        // As in OnPlayPause: a close still running leaves nothing to play but the entry.
        const bool closing = MediaClosingOnGraphThread();
        if (!closing && !HasGraphObject()) return FALSE;
        if (!closing && GraphHasGraph()) return GraphPlay(true) ? TRUE : FALSE;
        if (GetPlaylistCount() > 0) return PlayPlaylistItemAt(CurrentPlaylistIndex()) ? TRUE : FALSE;
    } else if (GetPlaylistCount() > 0) {
        return PlayFirstPlaylistItem(FALSE) ? TRUE : FALSE;
    }
    SendMessage(WM_COMMAND, ID_OPEN, 0);
    return FALSE;
}

void CBaseWnd::OnPlay2() {
    StartPlayback();
}

void CBaseWnd::Pause() {
    if (HasGraphObject() && GraphHasGraph()) GraphPlay(false);
}

void CBaseWnd::OnStop() {
    // Stop also ends the playlists still coming over the network.
    m_bPlayWhenListArrives = false;
    if (m_pPlayList) m_pPlayList->CancelFetches();
    if (m_playlistStartCheck) {
        m_playlistStartCheck->Cancel();
        m_playlistStartCheck.reset();
    }
    DropEntryStreamerRun();
    if (m_pOpenMediaSrc) {
        const double position = GetPositionSeconds();
        if (position > static_cast<double>(m_pOpenMediaSrc->m_nMaxPosition))
            m_pOpenMediaSrc->m_nMaxPosition = static_cast<int>(position);
    }
    StopPlayback();
    if (m_spMiniAppPlayer) {
        FireMiniAppPageEvent(0);
        SetMiniAppPageState(0);
    }
}

BOOL CBaseWnd::StopPlayback() {
    if (!HasGraphObject()) return FALSE;
    CloseMiniAppPage();
    if (CurrentGraphKind() == 2) {
        RequestCloseMedia(TRUE);
        return TRUE;
    }
    const int format = GraphFormatCode();
    if (format == 0 || format == 1 || format == 2 || format == 7 || format == 26 || format == 27 || format == 46)
        OnCloseAll();
    // Still opening - the graph's own state, or the window's while the open
    // waits for its source before there is a graph: the open is given up.
    if (GraphPlaybackState() == 1 || m_iMediaLoadState == MLS_OPENING || g_setting.bCloseWhenStop) {
        RequestCloseMedia(TRUE);
        return TRUE;
    }
    const bool stopped = GraphStopAt(m_nPlayRangeStart > 0 ? static_cast<LONGLONG>(m_nPlayRangeStart) * 10000000 : 0);
    if (g_setting.bLogoInReady2) ShowLogoScreen(TRUE);
    AskToSaveSubtitleSync(format);
    return stopped ? TRUE : FALSE;
}

void CBaseWnd::AskToSaveSubtitleSync(int format) {
    ISubtitle* subtitle = GetSubtitle();
    if (!subtitle || m_bEmbeddedSubtitle || !g_setting.bSubSyncSave || format == 0 || format == 1 || format == 2 ||
        subtitle->GetSyncOffset() == 0)
        return;
    int32_t check = -1;
    const int answer = MessageDlg(m_hWnd, mainwnd::StringTable(L"Lang_Subtitle_Save"), GetProductDisplayName(), 4,
                                  MESSAGEDLG_CHECKBOX, MessageDlgExtra(mainwnd::StringTable(L"Lang_Donot_Ask_Again")),
                                  nullptr, &check);
    if (answer == IDYES) SendMessage(WM_COMMAND, ID_SUB_SYNC_SAVE, 0);
    if (check == 0) g_setting.bSubSyncSave = 1;
    else if (check == 1) g_setting.bSubSyncSave = 0;
}

namespace mainwnd {

std::span<const CommandRow> PlayPauseCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {ID_PLAYPAUSE, ID_PLAYPAUSE, &Self::OnPlayPause, nullptr},
        {ID_PLAYPAUSE2, ID_PLAYPAUSE2, &Self::OnPlayPause, nullptr},
        {playpause::kIdPlay2, playpause::kIdPlay2, &Self::OnPlay2, nullptr},
        {ID_STOP, ID_STOP, &Self::OnStop, nullptr},
    };
    return rows;
}

} // namespace mainwnd
