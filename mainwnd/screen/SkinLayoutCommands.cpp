// The command rows of the skin, layout, side-panel, equaliser, theme and
// mobile-TV handlers.

#include "mainwnd/BaseWnd.h"

#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"

namespace mainwnd {

namespace {

using Self = CBaseWnd;

// Maps command ids to window methods as plain data. A row gives the first and last id of a range,
// equal for a single command, and then two handler slots of which exactly one is filled. The first
// slot takes a method without arguments; the second takes one that receives the id, so that a
// single method can tell the commands of its range apart. A range may also use the first slot when
// its ids all do the same, as from ID_DMB_HIDE to ID_TV_SHOW. SkinLayoutCommandRows hands the
// table out.
const CommandRow kSkinLayoutRows[] = {
    // Colour themes and skins.
    {ID_SKIN_NEXTCOLORTHEME, ID_SKIN_NEXTCOLORTHEME, &Self::OnNextColorTheme, nullptr},
    {ID_SKIN_PREVCOLORTHEME, ID_SKIN_PREVCOLORTHEME, &Self::OnPrevColorTheme, nullptr},
    {ID_REOPENSKIN, ID_REOPENSKIN, &Self::OnReopenSkin, nullptr},
    {ID_OPENSKINFOLDER, ID_OPENSKINFOLDER, &Self::OnOpenSkinFolder, nullptr},
    {ID_OPENSKINPAGE, ID_OPENSKINPAGE, &Self::OnOpenSkinPage, nullptr},
    {ID_CHANGE_DEFAULT_SKIN, ID_CHANGE_DEFAULT_SKIN, &Self::OnChangeDefaultSkin, nullptr},
    // Layout.
    {ID_CONTROLPANEL_TOGGLESHOW, ID_CONTROLPANEL_TOGGLESHOW, &Self::OnToggleControlPanel, nullptr},
    // Playlist and channel areas.
    {ID_PLAYLIST_TOGGLESHOW, ID_PLAYLIST_TOGGLESHOW, &Self::OnPlaylistToggleShow, nullptr},
    {ID_PLAYLIST_SHOW, ID_PLAYLIST_SHOW, &Self::OnPlaylistShow, nullptr},
    {ID_PLAYLIST_HIDE, ID_PLAYLIST_HIDE, &Self::OnPlaylistHide, nullptr},
    {ID_CHANNEL_SHOW, ID_CHANNEL_SHOW, &Self::OnChannelShow, nullptr},
    {ID_CHANNEL_HIDE, ID_CHANNEL_HIDE, &Self::OnChannelHide, nullptr},
    {ID_CHANNEL_TOGGLESHOW, ID_CHANNEL_TOGGLESHOW, nullptr, &Self::OnChannelToggleShow},
    {ID_CHANNEL_TOGGLESHOWBAR, ID_CHANNEL_TOGGLESHOWVK, nullptr, &Self::OnChannelToggleShow},
    {ID_CHANNEL_REFRESH, ID_CHANNEL_REFRESH, &Self::OnChannelRefresh, nullptr},
    {ID_OFFLINEREFRESH, ID_OFFLINEREFRESH, &Self::OnOfflineRefresh, nullptr},
    // Equaliser and pop-up windows.
    {ID_EQ_TOGGLEUSE, ID_EQ_TOGGLEUSE, &Self::OnEqToggleUse, nullptr},
    {ID_EQPRESET_SAVE, ID_EQPRESET_SAVE, &Self::OnEqPresetSave, nullptr},
    {ID_EQPRESET_DELETE, ID_EQPRESET_DELETE, &Self::OnEqPresetDelete, nullptr},
    {ID_EQPRESET_EQRESET, ID_EQPRESET_EQRESET, &Self::OnEqPresetReset, nullptr},
    {ID_SEARCHBOX_POPUP_TOGGLESHOW, ID_SCREENSHARE_POPUP_TOGGLESHOW, nullptr, &Self::OnTogglePopupWindow},
    {33491, 33491, nullptr, &Self::OnTogglePopupWindow},
    // Value buttons and their pop-up menus.
    {4534, 4538, nullptr, &Self::OnSeekStepCommand},
    {4609, 4613, nullptr, &Self::OnSeekStepCommand},
    {4541, 4547, nullptr, &Self::OnSubtitleSizeCommand},
    {4603, 4607, nullptr, &Self::OnSubtitleFontCommand},
    {ID_SUB_RESET_SIZE, ID_SUB_RESET_YPOS, nullptr, &Self::OnSubtitleResetCommand},
    {4558, 4569, nullptr, &Self::OnTouchGestureCommand},
    {4580, 4594, nullptr, &Self::OnTouchGestureCommand},
    {4602, 4602, &Self::OnPopupPanelToggle, nullptr},
    {4600, 4600, &Self::OnPopupPanelOverlay, nullptr},
    // Mobile TV.
    {ID_DMB_RESCAN, ID_DMB_RESCAN, &Self::OnDmbRescan, nullptr},
    {ID_DMB_ASK_RESCAN, ID_DMB_ASK_RESCAN, &Self::OnDmbAskRescan, nullptr},
    {1140, 1170, nullptr, &Self::OnDmbTvList},
    {1173, 1203, nullptr, &Self::OnDmbTvPlay},
    {1211, 1241, nullptr, &Self::OnDmbRadioList},
    {1242, 1272, nullptr, &Self::OnDmbRadioPlay},
    {1137, 1137, &Self::OnDmbRecordStart, nullptr},
    {1138, 1138, &Self::OnDmbRecordStop, nullptr},
    {ID_DMBCAP_BROWSE, ID_DMBCAP_BROWSE, &Self::OnDmbCaptureFolder, nullptr},
    {ID_DMB_RECNOW, ID_DMB_RECNOW, &Self::OnDmbRecordNow, nullptr},
    {ID_DMB_RECTIMER, ID_DMB_RECTIMER, &Self::OnDmbRecordTimer, nullptr},
    {ID_DMB_TIMER_RECORD, ID_DMB_TIMER_RECORD, &Self::OnDmbTimerRecordMenu, nullptr},
    {ID_DMB_SHOW, ID_DMB_SHOW, &Self::SetChannelPanelMobileTv, nullptr},
    {ID_TV_HIDE, ID_TV_HIDE, &Self::SetChannelPanelMobileTv, nullptr},
    {ID_DMB_HIDE, ID_TV_SHOW, &Self::RequestOfflineRefresh, nullptr},
    {ID_DMB_TOGGLESHOW, ID_DMB_TOGGLESHOW, &Self::OnDmbToggleShow, nullptr},
    {33394, 33394, &Self::PlayLastDmbChannel, nullptr},
    {ID_DMB_BTN_U1, ID_DMB_BTN_U1, &Self::OnDmbButtonU1, nullptr},
    {ID_DMB_BTN_1TO1, ID_DMB_BTN_1TO1, &Self::OnDmbButton1To1, nullptr},
};

} // namespace

// The span only points at the table and takes its length from the array, so a new row needs no
// count changed elsewhere. The table has static storage and is const, which keeps the span valid
// for as long as the program runs. Both ends of a range belong to it: 1140 to 1170 is 31 ids, and
// 1211 to 1241 ends right before the range that starts at 1242. A row added here has to keep clear
// of such neighbours.
std::span<const CommandRow> SkinLayoutCommandRows() {
    return kSkinLayoutRows;
}

} // namespace mainwnd
