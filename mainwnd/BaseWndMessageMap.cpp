// The main window's message map. Window messages go through the class
// library's map below; commands (WM_COMMAND with a menu, accelerator or button
// identifier) go through one table of rows, each a single identifier or a
// range, gathered from the handler files. An identifier without a row is
// ignored, as the class library ignores a command nobody maps.

#include "mainwnd/BaseWnd.h"

#include "app/RegisteredMessages.h"
#include "common/SpeakerMixer.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OpenMediaCalls.h"

#include <algorithm>
#include <span>

// The window's own messages share one range: a message mapped twice reaches
// only the first handler (two of them once had one number).
static_assert(WM_VEK_RUN_HANDOFFS != mainwnd::WM_VEK_PLAYLIST_FETCHED &&
              WM_VEK_RUN_HANDOFFS != mainwnd::WM_VEK_OPENPATH_CALL &&
              mainwnd::WM_VEK_PLAYLIST_FETCHED != mainwnd::WM_VEK_OPENPATH_CALL);
static_assert(WM_VEK_SETTINGS_UNSAVED != WM_VEK_RUN_HANDOFFS &&
              WM_VEK_SETTINGS_UNSAVED != mainwnd::WM_VEK_PLAYLIST_FETCHED &&
              WM_VEK_SETTINGS_UNSAVED != mainwnd::WM_VEK_OPENPATH_CALL);

// clang-format off
BEGIN_MESSAGE_MAP(CBaseWnd, IBaseWndControl)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MBUTTONDOWN()
    ON_WM_MBUTTONDBLCLK()
    ON_WM_RBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSEWHEEL()
    ON_WM_SETCURSOR()
    ON_WM_CONTEXTMENU()
    ON_WM_NCRBUTTONDOWN()
    ON_WM_TIMER()
    ON_WM_DROPFILES()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_ACTIVATEAPP()
    ON_WM_GETMINMAXINFO()
    ON_WM_QUERYENDSESSION()
    ON_WM_CLOSE()
    ON_WM_COPYDATA()
    ON_MESSAGE(WM_VEK_RUN_HANDOFFS, OnRunHandOffs)
    ON_MESSAGE(WM_VEK_SETTINGS_UNSAVED, OnSettingsUnsaved)
    ON_MESSAGE(WM_STREAM_META_PACKET, OnStreamMetaPacketMessage)
    ON_MESSAGE(WM_USER + 1, OnLiveSocket)
    ON_MESSAGE(WM_CTLCOLOREDIT, OnCtlColorEdit)
    // Swallowed: the handler does nothing.
    AFX_WM(WM_LBUTTONUP, return TRUE;)
    AFX_WM(WM_NCLBUTTONUP, return TRUE;)
    AFX_WM(WM_NCRBUTTONUP, return TRUE;)
    AFX_WM(WM_KEYUP, *r_ = 0; return TRUE;)
    AFX_WM(WM_IME_COMPOSITION, *r_ = 0; return TRUE;)
    // Playback messages of the graph objects.
    ON_REGISTERED_MESSAGE(WM_VEK_PBSTATE, OnPlaybackState)
    ON_REGISTERED_MESSAGE(WM_VEK_PBEOF, OnPlaybackEnd)
    ON_REGISTERED_MESSAGE(WM_VEK_PBERROR, OnPlaybackError)
    ON_REGISTERED_MESSAGE(WM_VEK_ERRORMSG, OnErrorMessage)
    ON_REGISTERED_MESSAGE(WM_YSF_INDEXBUILT, OnIndexBuilt)
    ON_REGISTERED_MESSAGE(WM_YNF_ERROR, OnNetError)
    ON_REGISTERED_MESSAGE(WM_YNF_ERROR_SOCKET, OnNetSocketError)
    ON_REGISTERED_MESSAGE(WM_YNF_ERROR_RESPONSE, OnNetResponseError)
    // Filter refreshes handed over by the graph thread.
    ON_REGISTERED_MESSAGE(WM_POST_REFRESHYVF, OnPostRefreshYvf)
    ON_REGISTERED_MESSAGE(WM_POST_REFRESHYAF, OnPostRefreshYaf)
    // The open path: graph switches, redirects and completions of the graph thread.
    ON_REGISTERED_MESSAGE(WM_CHANGE_FILTER, OnChangeFilter)
    ON_REGISTERED_MESSAGE(WM_OPEN_REDIRECT, OnOpenRedirect)
    ON_REGISTERED_MESSAGE(WM_OPENMEDIAFROMTHREAD, OnOpenMediaFromThread)
    ON_REGISTERED_MESSAGE(WM_UPDATE_OPENMEDIASRC, OnUpdateOpenMediaSrc)
    ON_REGISTERED_MESSAGE(WM_POST_OPENMEDIA, OnPostOpenMediaMessage)
    ON_MESSAGE(mainwnd::WM_VEK_OPENPATH_CALL, OnOpenErrorBoxMessage)
    ON_MESSAGE(mainwnd::WM_VEK_PLAYLIST_FETCHED, OnPlaylistFetched)
    ON_REGISTERED_MESSAGE(WM_POST_AUDIOSETTING, OnPostAudioSetting)
    ON_REGISTERED_MESSAGE(WM_POST_DOSETTING, OnPostDoSetting)
    // Bridge notices and the wireless-display dialog.
    ON_REGISTERED_MESSAGE(WM_BRIDGE_INSTALL, OnBridgeInstall)
    ON_REGISTERED_MESSAGE(WM_BRIDGE_SHOW, OnBridgeShowMessage)
    ON_REGISTERED_MESSAGE(WM_NOTIFY_LAYEREDWND_SETTING, OnLayeredSettingMessage)
    ON_REGISTERED_MESSAGE(WM_WIDI_CLOSE, OnWiDiClose)
    // The update launcher and the closing notices of the modeless dialogs.
    ON_REGISTERED_MESSAGE(WM_YRLAUNCHER_RESULT, OnLauncherResult)
    ON_REGISTERED_MESSAGE(WM_PLAYINFO_CLOSE, OnPlayInfoClose)
    ON_REGISTERED_MESSAGE(WM_GRABBITMAP_CLOSE, OnGrabBitmapClose)
    ON_REGISTERED_MESSAGE(WM_NOTIFY_GIF_PAUSE, OnGifPause)
    ON_REGISTERED_MESSAGE(WM_CAPAUDIO_CLOSE, OnCapAudioClose)
    ON_REGISTERED_MESSAGE(WM_BMEDIT_CLOSE, OnBmEditClose)
    ON_REGISTERED_MESSAGE(WM_USER_ONREPEAT, OnRepeatOn)
    ON_REGISTERED_MESSAGE(WM_USER_ONREPEATOFF, OnRepeatOff)
    // Outside changes of the system volumes.
    ON_MESSAGE(MM_MIXM_CONTROL_CHANGE, OnMixerControlChange)
    ON_REGISTERED_MESSAGE(WM_MASTERVOLUME, OnMasterVolumeMessage)
    // Media keys, the sleep notice, focus hand-over and files handed over.
    ON_MESSAGE(WM_APPCOMMAND, OnAppCommandMessage)
    ON_MESSAGE(WM_POWERBROADCAST, OnPowerBroadcast)
    // Touch gestures, the system's minimise command, pages the browsers send back to.
    ON_MESSAGE(WM_GESTURENOTIFY, OnGestureNotify)
    ON_MESSAGE(WM_GESTURE, OnGesture)
    ON_WM_SYSCOMMAND()
    ON_REGISTERED_MESSAGE(WM_POST_NAVIBROWSER, OnPostNaviBrowser)
    ON_REGISTERED_MESSAGE(WM_POST_NAVIVEKTV, OnPostNaviVekTv)
    ON_REGISTERED_MESSAGE(WM_WUZOX_SETFOCUS, OnExternalSetFocus)
    ON_REGISTERED_MESSAGE(WM_VEKTVX_SETFOCUS, OnExternalSetFocus)
    ON_REGISTERED_MESSAGE(WM_DROPFILE_OPEN, OnDropFileOpen)
    ON_REGISTERED_MESSAGE(WM_DROPFILE_ADD, OnDropFileAdd)
    // Downloads that report back.
    ON_REGISTERED_MESSAGE(WM_HTTPGETFILE_COMPLETE, OnHttpGetFileComplete)
    // Swallowed registered messages.
    ON_REGISTERED_MESSAGE(WM_POST_CLOSEMEDIA, OnSwallowedMessage)
    ON_REGISTERED_MESSAGE(WM_QHTM_TRAYNOTIFY, OnSwallowedMessage)
    // Skin loading and layout, sliders, skin notices, tray and playlist.
    ON_WM_SIZE()
    ON_WM_MOVE()
    ON_WM_NCLBUTTONDOWN()
    ON_WM_WINDOWPOSCHANGED()
    ON_WM_WINDOWPOSCHANGING()
    ON_REGISTERED_MESSAGE(WM_YXCONSLIDER_POSCHANGE, OnSliderPosChange)
    ON_REGISTERED_MESSAGE(WM_YXCONSLIDER_POSCHANGE_END, OnSliderPosChangeEnd)
    ON_REGISTERED_MESSAGE(WM_YXCONSLIDER_POSSCANNING, OnSliderPosScanning)
    ON_REGISTERED_MESSAGE(WM_ENABLEBORDERLESSMODE, OnEnableBorderlessMode)
    ON_REGISTERED_MESSAGE(WM_YXSKIN_NOTIFY, OnSkinNotify)
    ON_REGISTERED_MESSAGE(WM_SETALPHA, OnSetAlpha)
    ON_REGISTERED_MESSAGE(WM_TRAY_NOTIFY, OnTrayNotify)
    ON_REGISTERED_MESSAGE(TaskbarCreated, OnTaskbarCreated)
    // The playlist's list control and replaced entries.
    ON_REGISTERED_MESSAGE(WM_PLAYLISTCTL_CHANGE_NOTIFY, OnPlaylistControlChange)
    ON_REGISTERED_MESSAGE(WM_PLAYLISTCTL_RCLICK_NOTIFY, OnPlaylistControlRightClick)
    ON_REGISTERED_MESSAGE(WM_UPDATE_PLAYLIST, OnUpdatePlaylist)
END_MESSAGE_MAP()
// clang-format on

LRESULT CBaseWnd::OnSwallowedMessage(WPARAM, LPARAM) {
    return 0;
}

void CBaseWnd::OnSwallowedCommand() {}

void CBaseWnd::OnSwallowedMouse(UINT, CPoint) {}

namespace mainwnd {

namespace {

using Self = CBaseWnd;

// Identifiers whose handler does nothing: the command, and any key or button
// that produces it, has no effect.
const CommandRow kSwallowedRows[] = {
    {ID_DMB_RECORD, ID_DMB_RECORD, &Self::OnSwallowedCommand, nullptr},
    {ID_DMB_REC_FOLDER, ID_DMB_REC_FOLDER, &Self::OnSwallowedCommand, nullptr},
    {ID_DMB_UPDATE, ID_DMB_UPDATE, &Self::OnSwallowedCommand, nullptr},
    {1300, 1300, &Self::OnSwallowedCommand, nullptr},
    {32770, 32770, &Self::OnSwallowedCommand, nullptr},
    {ID_SYS_ICON, ID_SYS_ICON, &Self::OnSwallowedCommand, nullptr},
    {ID_RUNVEKMANAGER, ID_RUNVEKMANAGER, &Self::OnSwallowedCommand, nullptr},
    {ID_TOGGLESHOW, ID_TOGGLESHOW, &Self::OnSwallowedCommand, nullptr},
    {ID_OPEN_EASY_TV, ID_OPEN_EASY_TV, &Self::OnSwallowedCommand, nullptr},
};

// Rows that reach operations of the control interface directly (virtual, so
// a derived window could replace them).
const CommandRow kInterfaceRows[] = {
    {ID_ACAP_BROWSE, ID_ACAP_BROWSE, &Self::OpenAudioCaptureFolder, nullptr},
    {ID_VCAP_CLIPBOARD, ID_VCAP_CLIPBOARD, &Self::CaptureFrameToClipboard, nullptr},
    {ID_STEP_FRAME_BACK, ID_STEP_FRAME_BACK, &Self::StepFrameBack, nullptr},
    {ID_STEP_FRAME, ID_STEP_FRAME, &Self::StepFrame, nullptr},
    {ID_PAUSE, ID_PAUSE, &Self::Pause, nullptr},
    {ID_VCAP_BITMAP, ID_VCAP_BITMAP, &Self::CaptureFrameToFile, nullptr},
    {ID_CAPTURE, ID_CAPTURE, &Self::CaptureFrameToFile, nullptr},
    {ID_VCAP_BROWSE, ID_VCAP_BROWSE, &Self::OpenCaptureFolder, nullptr},
    {ID_VCAP_WP_CENTER, ID_VCAP_WP_CENTER, &Self::SetWallpaperCenter, nullptr},
    {ID_VCAP_WP_TILE, ID_VCAP_WP_TILE, &Self::SetWallpaperTile, nullptr},
    {ID_VCAP_WP_STRETCH, ID_VCAP_WP_STRETCH, &Self::SetWallpaperStretch, nullptr},
    {ID_VCAP_WP_DELETE, ID_VCAP_WP_DELETE, &Self::RemoveWallpaper, nullptr},
    {ID_VCAP_SNAPSHOT, ID_VCAP_SNAPSHOT, &Self::ShowSnapshotDialog, nullptr},
    {ID_OPENSKINBROWSER, ID_OPENSKINBROWSER, &Self::OpenSkinBrowser, nullptr},
    {ID_SUB_SYNC_DEF, ID_SUB_SYNC_DEF, &Self::ResetSubtitleSync, nullptr},
    {ID_SUB_SYNC_05F, ID_SUB_SYNC_05F, &Self::SubtitleSyncForward, nullptr},
    {ID_SUB_SYNC_05B, ID_SUB_SYNC_05B, &Self::SubtitleSyncBackward, nullptr},
};

// Mini-app pages and bridge notices.
const CommandRow kMiniAppRows[] = {
    {ID_SHOW_LAYER_WND, ID_SHOW_LAYER_WND, &Self::OnShowLayerWnd, nullptr},
    {ID_WIDI_TOGGLESHOW, ID_WIDI_TOGGLESHOW, &Self::OnWiDiToggleShow, nullptr},
    {ID_WEB_FAVOR_ON, ID_WEB_FAVOR_ON, &Self::OnWebFavorOn, nullptr},
    {ID_WEB_FAVOR_OFF, ID_WEB_FAVOR_OFF, &Self::OnWebFavorOff, nullptr},
    {33500, 33500, &Self::OnBridgeShow, nullptr},
    {ID_SEARCHBOX, ID_SEARCHBOX, &Self::OnSearchBox, nullptr},
};

// Context menu, on-screen play information and the window's own commands.
const CommandRow kWindowRows[] = {
    {ID_POPUP_VID, ID_POPUP_VID, &Self::OnPopupVideo, nullptr},
    {ID_POPUP_SUB, ID_POPUP_SUB, &Self::OnPopupSubtitle, nullptr},
    {ID_POPUP_CON, ID_POPUP_CON, &Self::OnPopupControl, nullptr},
    {ID_POPUP_CONTEXT, ID_POPUP_CONTEXT, &Self::OnPopupContext, nullptr},
    {ID_POPUP_CONTEXT_BTN, ID_POPUP_CONTEXT_BTN, &Self::OnPopupContextButton, nullptr},
    {1299, 1299, &Self::OnOsdPlayInfoLine, nullptr},
    {32884, 32884, &Self::OnOsdPlayInfo, nullptr},
    {ID_SYS_CLOSE, ID_SYS_CLOSE, &Self::OnSysClose, nullptr},
    {ID_SYS_MAXIMIZE, ID_SYS_MAXIMIZE, &Self::OnSysMaximize, nullptr},
    {ID_SYS_MINIMIZE, ID_SYS_MINIMIZE, &Self::OnSysMinimize, nullptr},
    {ID_RECENTPLAYPOS, ID_RECENTPLAYPOS, &Self::OnRecentPlayPos, nullptr},
    {ID_BTN_ONTOPMODE, ID_BTN_ONTOPMODE, &Self::OnOnTopButton, nullptr},
};

} // namespace

const std::vector<CommandRow>& CommandRows() {
    static const std::vector<CommandRow> rows = [] {
        std::vector<CommandRow> all;
        auto add = [&](std::span<const CommandRow> part) { all.insert(all.end(), part.begin(), part.end()); };
        add(kSwallowedRows);
        add(kInterfaceRows);
        add(kMiniAppRows);
        add(kWindowRows);
        for (const auto& part : ExtraCommandRows()) add(part);
        return all;
    }();
    return rows;
}

const CommandRow* FindCommandRow(UINT id) {
    for (const CommandRow& row : CommandRows())
        if (id >= row.first && id <= row.last) return &row;
    return nullptr;
}

} // namespace mainwnd

BOOL CBaseWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Menus and accelerators (no control) and buttons (notification 0) carry
    // commands; other control notifications go the class library's way.
    const UINT code = HIWORD(wParam);
    if (lParam == 0 || code == 0) {
        const UINT id = LOWORD(wParam);
        if (const mainwnd::CommandRow* row = mainwnd::FindCommandRow(id)) {
            if (row->single)
                (this->*(row->single))();
            else if (row->range)
                (this->*(row->range))(id);
            return TRUE;
        }
    }
    return IBaseWndControl::OnCommand(wParam, lParam);
}
