// The main window's timers: one handler for every timer of the window. The
// main tick (every 500 ms) moves the seek bar and the time texts, shows
// scheduled online content, watches the play range and the buffer of a
// progressive download and speaks subtitles; timer 8 keeps an A-B repeat.
// A tick writes a skin text or slider only when its value changed.

#include "mainwnd/BaseWnd.h"

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "app/ShellUtilities.h"
#include "engine/GraphDownStream.h"
#include "engine/GraphMain.h"
#include "mainwnd/OsdTexts.h"
#include "platform/user/ScreenSaverInhibitor.h"
#include "mainwnd/SkinControlIds.h"
#include "subtitle/ISubtitle.h"

#include <cmath>
#include <ctime>

namespace mainwnd {

std::wstring ClockText(int hour, int minute) {
    const wchar_t* half = hour < 12 ? L"AM" : L"PM";
    const int shown = hour > 12 ? hour - 12 : hour;
    return vek::text::FormatPrintf(L"%s %02d:%02d", {half, shown, minute});
}

bool IsBufferingFormat(int formatCode) {
    return formatCode == 6 || formatCode == 7 || formatCode == 13;
}

} // namespace mainwnd

void CBaseWnd::OnTimer(UINT_PTR id) {
    using namespace mainwnd;
    switch (id) {
    case kTimerMain:
        OnMainTick();
        PublishMediaKeysState();
        break;
    case kTimerCursorHide:
        OnCursorHideTimer();
        break;
    case kTimerClearMessageLine:
        KillTimer(id);
        ShowOsdText(OSD_NO_VIDEO, L"");
        break;
    case kTimerClearVideoMessage:
        KillTimer(id);
        ShowOsdText(OSD_NO_MESSAGE_LINE, L"");
        break;
    case kTimerKeepAwake:
        OnKeepAwakeTick();
        break;
    case kTimerDelayedMessage:
        OnDelayedOsdTimer();
        break;
    case kTimerSingleClick:
        OnSingleClickTimer();
        break;
    case kTimerRepeatWatch:
        OnRepeatWatchTick();
        break;
    case kTimerIntroLink:
        KillTimer(id);
        if (IsInternetConnectedNow() && m_iMediaLoadState == MLS_CLOSED)
            NavigateControlPage(MakerPageAddress(L"rd?link_id=200"), 1);
        break;
    case kTimerJumpList:
        KillTimer(id);
        // The desktops here keep no jump list; the clear reports that.
        if (g_setting.bNotUseJumpingList == 1) ClearJumpList();
        break;
    case kTimerVolumeHold:
        KillTimer(id);
        m_bVolumeHold100 = 0;
        break;
    case kTimerShowMiniBrowser:
        KillTimer(id);
        ShowMiniBrowserOnce();
        break;
    case kTimerTaskbarButtons:
        // No taskbar: its thumbnail toolbar is never built.
        KillTimer(id);
        break;
    case kTimerHidePanels:
        KillTimer(id);
        ShowOverlayPanels(0, 0, 0, 0, 1, 0);
        break;
    case kTimerWatermarkShow:
        KillTimer(id);
        if (m_pOpenMediaSrc && m_pOpenMediaSrc->m_pWaterMark) {
            const SWaterMarkInfo& mark = *m_pOpenMediaSrc->m_pWaterMark;
            ShowWatermark(mark.m_strText, 0, mark.m_nPosX, mark.m_nPosY);
            SetTimer(kTimerWatermarkShow, static_cast<UINT>(std::max(0, mark.m_nRepeat)) * 1000);
            SetTimer(kTimerWatermarkOff, static_cast<UINT>(std::max(0, mark.m_nShowTime)) * 1000);
        }
        break;
    case kTimerWatermarkOff:
        KillTimer(id);
        ShowWatermark(L"", 0, 0, 0);
        break;
    case kTimerNoticeShow:
        KillTimer(id);
        if (m_pOpenMediaSrc && m_pOpenMediaSrc->m_pWaterMark)
            ShowWatermark(m_pOpenMediaSrc->m_pWaterMark->m_strNotice, 1, 50, 90);
        SetTimer(kTimerNoticeOff, 30000);
        break;
    case kTimerNoticeOff:
        KillTimer(id);
        ShowWatermark(L"", 0, 0, 0);
        if (m_pOpenMediaSrc && m_pOpenMediaSrc->m_pWaterMark)
            SetTimer(kTimerWatermarkShow, static_cast<UINT>(std::max(0, m_pOpenMediaSrc->m_pWaterMark->m_nFirstDelay)) * 1000);
        break;
    case kTimerPanelHide:
        KillTimer(id);
        OnPanelHideTimer();
        break;
    case kTimerLogoScreen:
        KillTimer(id);
        UpdateLogoScreen(1);
        break;
    case kTimerFullScreenReturn:
        KillTimer(id);
        if (SkinControl(kSkinVideoHost) && g_setting.nScreenMode > 0) {
            SetScreenMode(g_setting.nScreenMode, 1, 0);
            PostSkinRefreshAll(kSkinVideoHost);
        }
        m_bFullScreenReturn = 0;
        break;
    case kTimerPanelLeave:
        if (!IsCursorOverWindow()) ShowOverlayPanels(0, 0, 0, 0, 1, 1);
        break;
    case kTimerDmb:
        OnDmbTimer();
        break;
    case kTimerTimeText:
        KillTimer(id);
        StepTimeTexts();
        break;
    case kTimerHandOffs:
        RunPendingHandOffs();
        break;
    case kTimerBookmarkPicture:
        OnBookmarkPictureTimer();
        break;
    case kTimerSnapshotPicture:
        OnSnapshotTimer();
        break;
    case kTimerHeldOpenStall:
        OnHeldOpenStallTimer();
        break;
    default:
        break; // timers 10 and 55, and any other, do nothing
    }
}

void CBaseWnd::OnMainTick() {
    using namespace mainwnd;
    const bool graph = HasGraphObject();
    if (graph && SkinControl(kSkinSeekSlider)) {
        int P = static_cast<int>(GetPositionSeconds());
        const int D = static_cast<int>(GetDurationSeconds());
        const int L = static_cast<int>(GraphPlayableDuration() / 10000000);
        // Scheduled online content: at most one descriptor a tick.
        if (!m_listLiveKez.empty()) {
            const LiveKezInfo entry = m_listLiveKez.front();
            if (entry.position <= GraphPosition()) {
                m_listLiveKez.pop_front();
                ShowScheduledDescriptor(entry.path, entry.position, entry.rewriteImages, entry.timeText);
            }
        }
        TickBannerImpressions();
        // The play range ends like the file.
        if (HasPlayRange() && P >= m_nPlayRangeEnd) {
            GraphStopAt(static_cast<LONGLONG>(m_nPlayRangeStart) * 10000000);
            PostMessage(WM_VEK_PBEOF, 0, 0);
        }
        int previousTotal = 0;
        if (GraphIsOpen()) previousTotal = UpdateSeekBarRange(D, L);
        // A progressive download that plays into its end. The download graph
        // plays on by itself once enough more is there.
        CGraphDownStream* download = CurrentGraphKind() == GraphKindDownStream ? m_graphDownStream : nullptr;
        if (D > L && P >= 1 && (IsBufferingFormat(GraphFormatCode()) || download) && GraphPlaybackState() >= 4 &&
            GetPlaylistCount() == 1) {
            const int m = L - P;
            if (m <= 5) ShowOsdMessage(0, StringTable(L"lang_BufLeft"), m);
            if (m < CGraphDownStream::kPauseWithin) {
                if (download)
                    download->PauseForData();
                else
                    GraphPlay(false);
            }
        }
        if (download) download->CheckDownload();
        if (SetSkinSliderPos(kSkinSeekSlider, P)) FirePagePositionEvent();
        if (m_bOsdPlayInfoLine) {
            SetOsdPrefix(0, BuildPlayInfoText(false));
            ShowOsdText(0, L"__msg_refresh__");
        }
        if (GraphDuration() == 0 && CurrentGraphKind() == 8) P = 0;
        int T = previousTotal > 0 ? previousTotal : L;
        if (HasPlayRange()) T = L;
        int ph, pm, ps, th, tm, ts;
        SplitSeconds(P, ph, pm, ps);
        SplitSeconds(T, th, tm, ts);
        UpdateTimeTexts(ph, pm, ps, th, tm, ts);
        m_nTimeTextTotal = T;
        if (SkinControl(kSkinClock)) {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            SetSkinText(kSkinClock, ClockText(local.tm_hour, local.tm_min));
        }
        StepTaskbarProgress(P, L);
        m_nLastTickSeconds = P;
        ScheduleTimeTextStep();
    }
    StepLiveCommand();
    CheckSubtitleDatabaseAfterOpen();
    if (graph) {
        SetSkinSliderPos(kSkinVolumeSlider1, g_setting.nVolume);
        SetSkinSliderPos(kSkinVolumeSlider2, g_setting.nVolume);
        SetSkinSliderPos(kSkinVolumeSlider210, 200 - g_setting.nVolume);
    }
    const LONGLONG position = static_cast<LONGLONG>(GetPositionSeconds() * 10000000.0);
    SetLayeredMediaTime(position);
    SpeakSubtitleAt(position);
    CheckTimedRecordings();
}

void CBaseWnd::SpeakSubtitleAt(LONGLONG position) {
    if (!m_pSubtitle || !g_setting.bTTSActive || m_pSubtitle->GetKind() != SubtitleKindText) return;
    if (position <= 0) {
        m_llSpokenCueStart = m_llSpokenCueEnd = 0;
        return;
    }
    if (position >= m_llSpokenCueStart && position <= m_llSpokenCueEnd) return;
    wchar_t* text = nullptr;
    int64_t start = 0, stop = 0;
    if (!m_pSubtitle->GetText(position, &text, &start, &stop)) return;
    if (position > start) {
        m_llSpokenCueStart = start;
        m_llSpokenCueEnd = stop;
        if (text) SpeakText(text);
    }
}

void CBaseWnd::ScheduleTimeTextStep() {
    if (!m_hWnd || !HasGraphObject() || GraphPlaybackState() != PlaybackPlaying) return;
    double rate = GraphRate();
    if (!(rate > 0.0) || !std::isfinite(rate)) rate = 1.0;
    const double position = GetPositionSeconds();
    if (!(position >= 0.0)) return;
    // Just after the boundary: a tick that comes a little early finds the old
    // second and sets itself again.
    const double untilNext = (std::floor(position) + 1.0 - position) / rate;
    const auto delay = static_cast<UINT>(std::ceil(untilNext * 1000.0)) + 2;
    // The main tick comes first.
    if (delay >= 500) return;
    SetTimer(mainwnd::kTimerTimeText, delay);
}

void CBaseWnd::StepTimeTexts() {
    using namespace mainwnd;
    // The skin's controls are the UI thread's.
    if (GetCurrentThreadId() != m_dwUiThreadId) return;
    if (!HasGraphObject() || !SkinControl(kSkinSeekSlider)) return;
    int P = static_cast<int>(GetPositionSeconds());
    if (GraphDuration() == 0 && CurrentGraphKind() == 8) P = 0;
    if (SetSkinSliderPos(kSkinSeekSlider, P)) FirePagePositionEvent();
    // Without a total shown yet (the media has just opened) the main tick writes the texts.
    if (P != m_nLastTickSeconds && m_nTimeTextTotal > 0) {
        int ph, pm, ps, th, tm, ts;
        SplitSeconds(P, ph, pm, ps);
        SplitSeconds(m_nTimeTextTotal, th, tm, ts);
        UpdateTimeTexts(ph, pm, ps, th, tm, ts);
        m_nLastTickSeconds = P;
    }
    ScheduleTimeTextStep();
}

void CBaseWnd::OnRepeatWatchTick() {
    if (!HasGraphObject()) return;
    LONGLONG a = 0, b = 0;
    if (!GetRepeatRange(a, b)) {
        KillTimer(mainwnd::kTimerRepeatWatch);
        return;
    }
    const LONGLONG pos = GraphPosition();
    SetSkinSliderPos(mainwnd::kSkinSeekSlider, static_cast<int>(pos / 10000000));
    if (pos >= a && pos <= b) {
        m_bRepeatJumped = 0;
        return;
    }
    // After a jump to A the position can still read the old place past B
    // until the seek has taken effect, or lie before A (the pass starts at the
    // key frame before it). Jumping again
    // on such a reading would start the seek over every tick, before any of
    // the range had played. A reading behind the one that made the jump, yet
    // past B, is a range shorter than a tick that has played out.
    if (m_bRepeatJumped && (pos < a || pos >= m_llRepeatJumpPos)) return;
    if (pos != m_llRepeatJumpPos || m_bRepeatJumped)
        m_bRepeatJumped = SeekTo(static_cast<double>(a) / 10000000.0, 0) ? 1 : 0;
    m_llRepeatJumpPos = pos;
    int as = 0, bs = 0;
    GetRepeatRangeSeconds(as, bs);
    int ah, am, asec, bh, bm, bsec;
    mainwnd::SplitSeconds(as, ah, am, asec);
    mainwnd::SplitSeconds(bs, bh, bm, bsec);
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_SectionrptSet"), ah, am, asec, bh, bm, bsec);
}

void CBaseWnd::OnCursorHideTimer() {
    KillTimer(mainwnd::kTimerCursorHide);
    if (!m_bCursorShown) return;
    if (!(g_setting.nScreenMode > 0 || g_setting.bHideCursorAlways)) return;
    if (m_nPagePlayState != 1 && m_nPagePlayState != 2) return;
    if (::GetActiveWindow() != m_hWnd || m_bContextMenuOpen) return;
    POINT p{0, 0};
    GetCursorPos(&p);
    if (p.x != m_ptLastCursor.x || p.y != m_ptLastCursor.y) return;
    SetCursorShown(0);
}

void CBaseWnd::OnKeepAwakeTick() {
    // While the player plays with the screen saver switch on, the desktop is
    // asked not to blank the screen; the request is given back when the
    // playback stops.
    const bool playing = GraphPlaybackState() >= 4 && g_setting.bDisableScreenSaver == 1;
    if (playing)
        KeepAwakeInhibitor().Hold();
    else
        KeepAwakeInhibitor().Release();
}

bool CBaseWnd::IsInternetConnectedNow() {
    return vek::app::IsInternetConnected();
}

vek::user::ScreenSaverInhibitor& CBaseWnd::KeepAwakeInhibitor() {
    return vek::user::ScreenSaverInhibitor::Instance();
}
