// Transport commands: the relative seeks with their message, restart, the
// remote-control seek, and the play-rate, pitch, skip-ad and keyframe switches.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "engine/GraphMain.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OpenMediaSrc.h"
#include "mainwnd/OsdTexts.h"

#include <algorithm>
#include <climits>
#include <cmath>

// Does nothing unless the popup setting is on and the screen mode is 1 to 3. Setting the same
// timer again restarts its 3 seconds, so during a run of seeks the countdown runs from the last
// one.
void CBaseWnd::FullScreenControlPopup() {
    if (g_setting.bPopupControlBarWhenControlAtFullScreen && g_setting.nScreenMode >= 1 &&
        g_setting.nScreenMode <= 3) {
        ShowOverlayPanels(1, 1, 0, 0, 1, 0);
        SetTimer(mainwnd::kTimerHidePanels, 3000, nullptr);
    }
}

// Hands the value to the graph only; the setting is kept by the caller, OnPlayRatePitch.
void CBaseWnd::GraphSetPitch(int keep) {
    if (CGraphMain* graph = m_pGraph.load()) graph->SetPlayRatePitch(keep);
}

// Shared by the six step commands. The amount is in seconds and comes in positive; the direction
// gives it its sign, so from 90 a step of 5 goes to 95 or 85.
void CBaseWnd::RelativeSeek(int amount, bool forward, bool menuStep) {
    FullScreenControlPopup();
    if (!HasGraphObject()) return;
    // Only the small steps pass menuStep. When a DVD button could be selected the command is used
    // up and no seek follows.
    if (menuStep && CurrentGraphKind() == 3 && DvdSelectRelativeButton(forward ? 4 : 3)) return;
    const double target = GetPositionSeconds() + (forward ? amount : -amount);
    // With type 2 SeekTo drops the keyframe flag if the graph can't seek by keyframes; type 3
    // leaves the setting as it is. A refused seek shows no step message.
    if (!SeekTo(target, forward ? 3 : 2)) return;
    // Read back after the seek, so the message tells where playback landed, which may differ from
    // the target with keyframes or a play range. 3725 is shown as 1, 2 and 5: hours, minutes,
    // seconds.
    const int p = static_cast<int>(GetPositionSeconds());
    const wchar_t* key = g_setting.bSeekKeyframe ? (forward ? L"lang_FFKeyframe" : L"lang_RewKeyframe")
                                                 : (forward ? L"lang_FF" : L"lang_Rew");
    ShowOsdMessage(0, mainwnd::StringTable(key), amount, p / 3600, p % 3600 / 60, p % 60,
                   GetPositionPercentText(-1));
}

// The page event goes out before the seek and even when no graph is there. The bigger steps send
// none.
void CBaseWnd::OnRew() {
    FireMiniAppPageEvent(4);
    RelativeSeek(g_setting.dwSeekValue1, false, true);
}
void CBaseWnd::OnFF() {
    FireMiniAppPageEvent(3);
    RelativeSeek(g_setting.dwSeekValue1, true, true);
}
void CBaseWnd::OnBigRew() {
    RelativeSeek(g_setting.dwSeekValue2, false, false);
}
void CBaseWnd::OnBigFF() {
    RelativeSeek(g_setting.dwSeekValue2, true, false);
}
void CBaseWnd::OnMoreBigRew() {
    RelativeSeek(g_setting.dwSeekValue3, false, false);
}
void CBaseWnd::OnMoreBigFF() {
    RelativeSeek(g_setting.dwSeekValue3, true, false);
}

// Seeks to an absolute second, unlike RelativeSeek. Type 1 leaves the keyframe setting in force.
// FALSE means there was no graph or SeekTo refused.
BOOL CBaseWnd::SeekWithOsd(int seconds) {
    FullScreenControlPopup();
    if (!HasGraphObject()) return FALSE;
    if (!SeekTo(seconds, 1)) return FALSE;
    const int p = static_cast<int>(GetPositionSeconds());
    ShowOsdMessage(0, mainwnd::StringTable(g_setting.bSeekKeyframe ? L"lang_SeekKeyframe" : L"lang_Seek"), p / 3600,
                   p % 3600 / 60, p % 60, GetPositionPercentText(-1));
    return TRUE;
}

// Restart goes to point A if one is set, LLONG_MAX meaning none, and otherwise to 0. SeekTo still
// raises that to the start of a play range. Type 0 turns keyframe seeking off for this seek, so it
// aims at the exact spot.
void CBaseWnd::OnStartPos() {
    FullScreenControlPopup();
    if (!HasGraphObject()) return;
    const double start =
        g_setting.llRepeatStart != LLONG_MAX ? static_cast<double>(g_setting.llRepeatStart) / 10000000.0 : 0.0;
    SeekTo(start, 0);
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_StartPos"));
}

// The sign of direction picks a step of 0.1 down or up, and 0 goes back to 1.0. The steps stop at
// 0.2 and 16.0: from 0.25 down gives 0.2, not 0.15.
void CBaseWnd::ChangePlayRate(int direction) {
    if (!HasGraphObject()) return;
    const double current = GraphRate();
    if (current == 0.0) return;
    // Media that allows no user control keeps its rate unless OnEnableSkipAd has been called.
    if (m_pOpenMediaSrc && !m_pOpenMediaSrc->m_bUserControl && !g_setting.bSkipAd) return;
    double rate = 1.0;
    if (direction < 0) rate = std::max(current - 0.1, 0.2);
    if (direction > 0) rate = std::min(current + 0.1, 16.0);
    g_setting.dCurPlayRate = rate;
    GraphSetRate(rate);
    // The rate is read back from the graph, so the message shows what it runs at, not what was
    // asked for.
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_PlayRateMsg"), GraphRate());
    UpdatePlayRateText();
}

void CBaseWnd::OnPlayRateDefault() {
    ChangePlayRate(0);
}
void CBaseWnd::OnPlayRateDown() {
    ChangePlayRate(-1);
}
void CBaseWnd::OnPlayRateUp() {
    ChangePlayRate(1);
}

// Flips the setting only and leaves the current rate alone. Unlike the pitch switch it needs a
// graph with a nonzero rate.
void CBaseWnd::OnPlayRateMaintain() {
    if (!HasGraphObject() || GraphRate() == 0.0) return;
    g_setting.bMaintainPlayRate = g_setting.bMaintainPlayRate ? 0 : 1;
    ShowOsdMessage(0, mainwnd::StringTable(g_setting.bMaintainPlayRate ? L"lang_PlayRateMaintain"
                                                                       : L"lang_PlayRateNoMaintain"));
}

// Works without a graph too: the setting flips, and GraphSetPitch then has nothing to pass it to.
void CBaseWnd::OnPlayRatePitch() {
    g_setting.bPlayRatePitch = g_setting.bPlayRatePitch ? 0 : 1;
    GraphSetPitch(g_setting.bPlayRatePitch);
    ShowOsdMessage(0, mainwnd::StringTable(g_setting.bPlayRatePitch ? L"lang_PlayRatePitchMsg"
                                                                    : L"lang_PlayRateNoPitchMsg"));
}

// Sets the flag and never flips it back. It opens ChangePlayRate for media without user control,
// but SeekTo doesn't look at it and still refuses such media.
void CBaseWnd::OnEnableSkipAd() {
    g_setting.bSkipAd = 1;
}

// No graph call is needed: SeekTo reads the setting afresh at each seek.
void CBaseWnd::OnKeyframe() {
    g_setting.bSeekKeyframe = g_setting.bSeekKeyframe ? 0 : 1;
    ShowOsdMessage(0, mainwnd::StringTable(g_setting.bSeekKeyframe ? L"lang_SeekKeyframeOn" : L"lang_SeekKeyframeOff"));
}

namespace mainwnd {

std::span<const CommandRow> TransportCommandRows() {
    using Self = CBaseWnd;
    // Static because the returned span only points at the rows; a plain local array would be gone
    // once the function returns.
    static const CommandRow rows[] = {
        {ID_REW, ID_REW, &Self::OnRew, nullptr},
        {ID_FF, ID_FF, &Self::OnFF, nullptr},
        {ID_BIGREW, ID_BIGREW, &Self::OnBigRew, nullptr},
        {ID_BIGFF, ID_BIGFF, &Self::OnBigFF, nullptr},
        {ID_MOREBIGREW, ID_MOREBIGREW, &Self::OnMoreBigRew, nullptr},
        {ID_MOREBIGFF, ID_MOREBIGFF, &Self::OnMoreBigFF, nullptr},
        {ID_STARTPOS, ID_STARTPOS, &Self::OnStartPos, nullptr},
        {ID_PLAY_RATE_DEFAULT, ID_PLAY_RATE_DEFAULT, &Self::OnPlayRateDefault, nullptr},
        {ID_PLAY_RATE_DN, ID_PLAY_RATE_DN, &Self::OnPlayRateDown, nullptr},
        {ID_PLAY_RATE_UP, ID_PLAY_RATE_UP, &Self::OnPlayRateUp, nullptr},
        {ID_PLAY_RATE_MAINTAIN, ID_PLAY_RATE_MAINTAIN, &Self::OnPlayRateMaintain, nullptr},
        {ID_PLAY_RATE_PITCH, ID_PLAY_RATE_PITCH, &Self::OnPlayRatePitch, nullptr},
        {ID_ENABLE_SKIPAD, ID_ENABLE_SKIPAD, &Self::OnEnableSkipAd, nullptr},
        {ID_KEYFRAME, ID_KEYFRAME, &Self::OnKeyframe, nullptr},
    };
    return rows;
}

} // namespace mainwnd
