// The window's one seek, which every seek of the player goes through; the
// play range of section skip and of a playlist entry's play section; the A-B
// range; the play rate; the queries of the open media.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/LogFile.h"
#include "engine/GraphMain.h"
#include "engine/GraphStandard.h"
#include "dialogs/TextToSpeech.h"
#include "mainwnd/OpenMediaSrc.h"
#include "online/KezBanner.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"

#include <algorithm>
#include <climits>
#include <cmath>

bool CBaseWnd::SeekTo(double seconds, int seekType) {
    CGraphMain* graph = m_pGraph;
    if (!graph) return false;
    if (m_pOpenMediaSrc && m_pOpenMediaSrc->m_bUserControl == 0) {
        ShowOsdText(0, mainwnd::StringTable(L"lang_SEEK_NotAllow"));
        return false;
    }
    if (HasPlayRange()) {
        seconds = std::max(seconds, static_cast<double>(m_nPlayRangeStart));
        seconds = std::min(seconds, static_cast<double>(m_nPlayRangeEnd));
    }
    if (graph->GetDuration() == 0) return false;
    const bool canKeyframe = graph->CanSeekKeyframe();
    int keyframe = g_setting.bSeekKeyframe;
    if (seekType == 0)
        keyframe = 0;
    else if (seekType == 2 && !canKeyframe)
        keyframe = 0;
    graph->SetSeekKeyframe(keyframe);
    const bool keyframeSeek = canKeyframe && keyframe != 0;
    // A NaN or a value past what 64 bits hold seeks nowhere.
    const double target = seconds * 1000.0 * 10000.0;
    if (!std::isfinite(target) || std::fabs(target) >= 9.2e18) return false;
    const LONGLONG position = static_cast<LONGLONG>(target);
    // The banners' share panel closes; a group the user closed for now comes
    // back when the seek goes before its banners start.
    graph->SetGroupOverlayActive(32549, 0);
    if (COpenMediaSrc* request = BannerRequest()) {
        std::vector<CKezBanner*>& banners = request->m_arrBanners;
        for (CKezBanner* banner : banners)
            if (banner && banner->m_nId == 32549) banner->m_bShown = 0;
        for (size_t i = banners.size(); i-- > 0;) {
            CKezBanner* banner = banners[i];
            if (!banner || banner->m_bShown != 1 || banner->m_bActive != 0 || banner->m_llStart <= position) continue;
            graph->SetGroupOverlayActive(banner->m_nId, 1);
            for (size_t j = 0; j <= i; ++j)
                if (banners[j] && banners[j]->m_nId == banner->m_nId) banners[j]->m_bActive = 1;
        }
    }
    const bool moved = SUCCEEDED(graph->SetPosition(position, keyframeSeek, seekType == 4 ? 1 : 0));
    // The seek bar and the time texts say where the seek went, not where the
    // last tick saw playback.
    if (moved) StepTimeTexts();
    // What the voice had queued belongs to the old position.
    if (m_pTextToSpeech) m_pTextToSpeech->SkipCurrent();
    return moved;
}

double CBaseWnd::GetTotalLengthSeconds() {
    CGraphMain* graph = m_pGraph;
    return graph ? static_cast<double>(graph->GetDuration()) / 10000000.0 : 0.0;
}

void CBaseWnd::SetSectionSkipEnabled(BOOL on) {
    g_setting.bSectionSkip = on ? 1 : 0;
}

void CBaseWnd::SetSkipStart(BOOL on, int seconds) {
    g_setting.bIntroSkip = on ? 1 : 0;
    g_setting.nIntroSec = seconds;
}

void CBaseWnd::SetSkipEnd(BOOL on, int seconds) {
    g_setting.bOutroSkip = on ? 1 : 0;
    g_setting.nOutroSec = seconds;
}

void CBaseWnd::UpdateSectionSkipRange(LONGLONG position) {
    if (!m_pGraph) {
        m_nPlayRangeStart = m_nPlayRangeEnd = -1;
        if (position >= 0) SeekTo(static_cast<double>(position) / 10000000.0, 0);
        return;
    }
    // In 64 bits: a section from a list may reach the int limit, and the
    // skip lengths are added to and taken from it.
    LONGLONG start = 0;
    LONGLONG end = 0;
    const int length = static_cast<int>(GetDurationSeconds());
    if (m_bPlaySection) {
        start = m_nPlaySectionStart;
        end = std::min(m_nPlaySectionEnd, length);
        if (g_setting.bSectionSkip) {
            if (g_setting.bIntroSkip) start += g_setting.nIntroSec;
            if (g_setting.bOutroSkip) end -= g_setting.nOutroSec;
        }
    } else {
        if (!g_setting.bSectionSkip) return;
        start = g_setting.bIntroSkip ? g_setting.nIntroSec : 0;
        end = g_setting.bOutroSkip ? static_cast<LONGLONG>(length) - g_setting.nOutroSec : length;
    }
    if (start >= end) {
        m_nPlayRangeStart = m_nPlayRangeEnd = -1;
        return;
    }
    m_nPlayRangeStart = static_cast<int>(std::clamp<LONGLONG>(start, INT_MIN, INT_MAX));
    m_nPlayRangeEnd = static_cast<int>(std::clamp<LONGLONG>(end, INT_MIN, INT_MAX));
    SeekTo(position >= 0 ? static_cast<double>(position) / 10000000.0 : GetPositionSeconds(), 0);
}

bool CBaseWnd::GetRepeatRange(LONGLONG& start, LONGLONG& end) {
    start = 0;
    end = 0;
    CGraphMain* graph = m_pGraph;
    if (!graph) return false;
    const bool noStart = g_setting.llRepeatStart == LLONG_MAX;
    const bool noEnd = g_setting.llRepeatEnd == LLONG_MIN;
    if (noStart && noEnd) return false;
    start = noStart ? 0 : g_setting.llRepeatStart;
    end = g_setting.llRepeatEnd;
    // B on A (both set at one paused spot, or B just as the watch has jumped
    // back to A) is no stretch at all: as with B before A, the range runs to
    // the end, instead of the watch seeking back to A at every tick.
    if (noEnd || end <= start) end = graph->GetDuration();
    return true;
}

bool CBaseWnd::GetRepeatRangeSeconds(int& startSeconds, int& endSeconds) {
    LONGLONG start = 0;
    LONGLONG end = 0;
    const bool found = GetRepeatRange(start, end);
    startSeconds = static_cast<int>(start / 1000 / 10000);
    endSeconds = static_cast<int>(end / 1000 / 10000);
    return found;
}

void CBaseWnd::SetPlayRate(double rate) {
    CGraphMain* graph = m_pGraph;
    if (!graph) return;
    g_setting.dCurPlayRate = rate;
    graph->SetRate(rate);
}

void CBaseWnd::SetSeekPreview(BOOL on) {
    if (auto* file = dynamic_cast<CGraphStandard*>(m_pGraph.load())) file->EnableThumbnailGraph(on != FALSE);
}

void CBaseWnd::ResumeFromRecentPosition(const std::wstring& path) {
    int stored = 0;
    if (path.empty() || !g_setting.GetRecentMediaPosition(path, stored)) return;
    SeekTo(0, 0);
    const int target = std::max(0, stored - 5);
    SeekTo(target, 0);
    if (!IsSkinSliderDragging(mainwnd::kSkinSeekSlider)) SetSkinSliderPos(mainwnd::kSkinSeekSlider, target);
}

std::wstring CBaseWnd::GetMediaTitle() {
    bool logOpen = false;
    {
        std::lock_guard lock(g_log.lock);
        logOpen = g_log.hFile != nullptr;
    }
    if (!logOpen) return m_pOpenMediaSrc ? m_pOpenMediaSrc->m_strTitle : std::wstring();
    const std::wstring notice = mainwnd::StringTable(L"lang_Making_Log");
    return m_pOpenMediaSrc ? notice + L" - " + m_pOpenMediaSrc->m_strTitle : notice;
}
