// Playlist entries on their way to the open path, and the banners of
// online-content descriptors that ride along: the open request made from an
// entry (with copies of the descriptor entry's banners), the hit test that
// finds the banner under the cursor and the switch of a banner group.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "common/DebugTrace.h"
#include "engine/GraphMain.h"
#include "engine/VideoWnd.h"
#include "mainwnd/BaseWndBanners.h"
#include "online/KezInfo.h"
#include "online/MediaInfo.h"
#include "mainwnd/OpenMediaSrc.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace mainwnd::banners {

// The copy an open request keeps of a descriptor banner. Text and group
// banners leave the user's closing state, the share-icon data and (text) the
// outline and shadow sizes at their defaults; image banners copy everything.
CKezBanner* CopyBannerForRequest(const CKezBanner* banner) {
    if (auto* image = dynamic_cast<const CKezImageBanner*>(banner)) return new CKezImageBanner(*image);
    auto copyBase = [](CKezBanner& to, const CKezBanner& from, bool keepHref) {
        to.m_llStart = from.m_llStart;
        to.m_llStop = from.m_llStop;
        to.m_nStartPercent = from.m_nStartPercent;
        to.m_llDuration = from.m_llDuration;
        to.m_nPosX = from.m_nPosX;
        to.m_nPosY = from.m_nPosY;
        to.m_nScreenWidth = from.m_nScreenWidth;
        to.m_nScreenHeight = from.m_nScreenHeight;
        to.m_nMargin = from.m_nMargin;
        to.m_nId = from.m_nId;
        to.m_bSeen = from.m_bSeen;
        if (keepHref) to.m_strHref = from.m_strHref;
        to.m_strTarget = from.m_strTarget;
        to.m_strImpression = from.m_strImpression;
        to.m_strTrackingParam = from.m_strTrackingParam;
        to.m_strCommand = from.m_strCommand;
        to.m_strClickTrigger = from.m_strClickTrigger;
    };
    if (auto* text = dynamic_cast<const CKezTextBanner*>(banner)) {
        auto* copy = new CKezTextBanner;
        copyBase(*copy, *text, false);
        copy->m_strText = text->m_strText;
        copy->m_nFade = text->m_nFade;
        copy->m_nAlpha = text->m_nAlpha;
        copy->m_nWidth = text->m_nWidth;
        copy->m_nHeight = text->m_nHeight;
        copy->m_nSpaceChar = text->m_nSpaceChar;
        copy->m_nSpaceLine = text->m_nSpaceLine;
        copy->m_strFontFace = text->m_strFontFace;
        copy->m_nFontSize = text->m_nFontSize;
        copy->m_bBold = text->m_bBold;
        copy->m_bItalic = text->m_bItalic;
        copy->m_nAlign = text->m_nAlign;
        copy->m_clrText = text->m_clrText;
        copy->m_clrShadow = text->m_clrShadow;
        copy->m_clrOutline = text->m_clrOutline;
        copy->m_strLink = text->m_strLink;
        copy->m_bInWindow = text->m_bInWindow;
        return copy;
    }
    if (auto* group = dynamic_cast<const CKezGroupBanner*>(banner)) {
        auto* copy = new CKezGroupBanner;
        copyBase(*copy, *group, true);
        copy->m_nWidth = group->m_nWidth;
        copy->m_nHeight = group->m_nHeight;
        copy->m_bInWindow = group->m_bInWindow;
        return copy;
    }
    return nullptr;
}

CKezBanner* FindBannerAt(const std::vector<CKezBanner*>& banners, std::vector<RECT>& rects, const HitView& view) {
    rects.resize(banners.size(), RECT{0, 0, 0, 0});
    auto isKnownKind = [](const CKezBanner* b) {
        return dynamic_cast<const CKezImageBanner*>(b) || dynamic_cast<const CKezTextBanner*>(b) ||
               dynamic_cast<const CKezGroupBanner*>(b);
    };
    auto inside = [](const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
    std::vector<int> candidates;
    for (int i = static_cast<int>(banners.size()) - 1; i >= 0; --i) {
        CKezBanner* banner = banners[static_cast<size_t>(i)];
        RECT& stored = rects[static_cast<size_t>(i)];
        bool placed = true;
        if (banner && (stored.left < 0 || stored.top < 0 || stored.right < 0 || stored.bottom < 0) &&
            isKnownKind(banner)) {
            RECT asked{-1, -1, -1, -1};
            const int id = dynamic_cast<CKezGroupBanner*>(banner) ? banner->m_nId : i;
            placed = view.overlayRect && view.overlayRect(id, asked);
            stored = placed ? asked : RECT{-1, -1, -1, -1};
        }
        // A banner the engine has not placed (not drawn yet, or no video
        // filter) is nowhere yet: it is asked again next time, and never taken
        // for a banner over the whole window.
        if (!placed) continue;
        if (!banner || !isKnownKind(banner) || banner->m_strHref.empty()) continue;
        if (view.position < 0 || view.position < banner->m_llStart + 1 || view.position > banner->m_llStop) continue;
        if (banner->m_bShown != 1 || banner->m_bActive != 1) continue;
        RECT r = stored;
        if (r.right <= r.left || r.bottom <= r.top) {
            // A banner over the whole window.
            if (inside(view.window, view.cursor)) candidates.push_back(i);
            continue;
        }
        // The rectangle is in picture pixels: scale it to where the picture is shown.
        if (view.videoSize.cx <= 0 || view.videoSize.cy <= 0) continue;
        const double sx = static_cast<double>(view.videoArea.cx) / view.videoSize.cx;
        const double sy = static_cast<double>(view.videoArea.cy) / view.videoSize.cy;
        r.left = static_cast<LONG>(r.left * sx);
        r.right = static_cast<LONG>(r.right * sx);
        r.top = static_cast<LONG>(r.top * sy);
        r.bottom = static_cast<LONG>(r.bottom * sy);
        if (view.flipped) {
            const LONG top = std::max<LONG>(view.videoArea.cy - r.bottom, 0);
            const LONG bottom = std::max<LONG>(view.videoArea.cy - r.top, 0);
            r.top = top;
            r.bottom = bottom;
        }
        if (view.mirrored) {
            const LONG left = std::max<LONG>(view.videoArea.cx - r.right, 0);
            const LONG right = std::max<LONG>(view.videoArea.cx - r.left, 0);
            r.left = left;
            r.right = right;
        }
        r.left += view.videoOrigin.x;
        r.right += view.videoOrigin.x;
        r.top += view.videoOrigin.y;
        r.bottom += view.videoOrigin.y;
        if (inside(r, view.cursor)) return banner;
    }
    if (candidates.empty()) return nullptr;
    // Of the whole-window banners the one that began last; the first found of equal starts.
    int best = candidates.front();
    for (int i : candidates)
        if (banners[static_cast<size_t>(i)]->m_llStart > banners[static_cast<size_t>(best)]->m_llStart) best = i;
    return banners[static_cast<size_t>(best)];
}

} // namespace mainwnd::banners

CKezBanner* CBaseWnd::FindBannerAtCursor() {
    CGraphMain* graph = m_pGraph;
    if (!m_pOpenMediaSrc || !graph) return nullptr;
    COpenMediaSrc* request = BannerRequest();
    mainwnd::banners::HitView view;
    ::GetCursorPos(&view.cursor);
    if (m_hWnd) ::GetWindowRect(m_hWnd, &view.window);
    if (CVideoWnd* video = m_wndVideo) {
        const RECT& area = video->GetVideoRect();
        POINT origin{area.left, area.top};
        if (video->m_hWnd) ::ClientToScreen(video->m_hWnd, &origin);
        view.videoOrigin = origin;
        view.videoArea = SIZE{area.right - area.left, area.bottom - area.top};
    }
    SIZE size{};
    graph->GetVideoSize(&size, false, nullptr);
    view.videoSize = size;
    view.flipped = g_setting.bFlipDst != 0;
    view.mirrored = g_setting.bMirrorDst != 0;
    view.position = graph->GetCurrentPosition();
    view.overlayRect = [graph](int id, RECT& rect) { return SUCCEEDED(graph->GetOverlayRect(id, &rect)); };
    return mainwnd::banners::FindBannerAt(request->m_arrBanners, request->m_arrBannerRects, view);
}

int CBaseWnd::ShowBannerGroup(int groupId, int status) {
    if (status != 0 && status != 5) return status;
    const int shown = status == 5 ? 1 : 0;
    if (CGraphMain* graph = m_pGraph) graph->SetGroupOverlayActive(groupId, shown);
    if (COpenMediaSrc* request = BannerRequest()) {
        for (CKezBanner* banner : request->m_arrBanners)
            if (banner && banner->m_nId == groupId) banner->m_bShown = shown;
    }
    return -1;
}

int CBaseWnd::MakeOpenRequestFromEntry(COpenMediaSrc* request, CMediaInfo* entry, int descriptorIndex) {
    if (!entry || !request) return 0;
    auto* descriptor = dynamic_cast<CKezInfo*>(entry);
    if (!descriptor) {
        request->m_nLinkKind = entry->m_nLinkKind;
        request->m_strPath = entry->m_strPath;
        request->m_strSubtitle = entry->m_strSubtitle;
        request->m_strTitle = entry->m_strTitle + GetPlaylistPositionText();
        if (entry->m_nStart > 0 && entry->m_nDuration > 0) {
            request->m_bSection = 1;
            // A list's times may be anything up to the 64-bit limit: the end
            // saturates, and both are held to what the section fields hold.
            LONGLONG end = 0;
            if (__builtin_add_overflow(entry->m_nStart, entry->m_nDuration, &end)) end = LLONG_MAX;
            request->m_nSectionStart = static_cast<int>(std::min<LONGLONG>(entry->m_nStart, INT_MAX));
            request->m_nSectionEnd = static_cast<int>(std::min<LONGLONG>(end, INT_MAX));
        }
        return 1;
    }
    const int count = static_cast<int>(descriptor->m_arrEntries.size());
    if (count == 0) return 0;
    const int index = descriptorIndex >= 0 && descriptorIndex < count ? descriptorIndex : 0;
    CKezEntry* item = descriptor->m_arrEntries[static_cast<size_t>(index)].get();
    if (!item) return 0;
    request->m_bUserControl = item->m_bClientSkip;
    request->m_nTriggerType = 4;
    request->m_strStartTrigger = item->m_strStartTrigger;
    request->m_strEndTrigger = item->m_strEndTrigger;
    request->m_strTrigger = descriptor->m_strTrigger;
    request->m_bTriggerOnly = 0;
    request->m_bEndTriggerSent = item->m_strEndTrigger.empty() ? 1 : 0;
    request->m_llStartPos = item->m_nStartMs < 0 ? -1 : static_cast<LONGLONG>(item->m_nStartMs) * 10000;
    for (const auto& banner : item->m_arrBanners) {
        CKezBanner* copy = mainwnd::banners::CopyBannerForRequest(banner.get());
        if (!copy) continue;
        request->m_arrBanners.push_back(copy);
        request->m_arrBannerRects.push_back(RECT{0, 0, 0, 0});
    }
    request->m_strPath = item->m_strPath;
    Yul::TraceToReceiver(L"[%s]", request->m_strPath);
    request->m_strSubtitle = item->m_strSubtitle;
    request->m_strTitle = item->m_strTitle;
    request->m_strLiveInfo = item->m_strLiveInfo;
    request->m_bLiveCommand = item->m_bLiveCommand;
    request->m_strLiveHost = item->m_strLiveHost;
    if (item->m_pWaterMark) {
        // The descriptor's watermark record, in the request's own form.
        auto mark = std::make_unique<SWaterMarkInfo>();
        mark->m_strText = item->m_pWaterMark->m_strText;
        mark->m_nFirstDelay = item->m_pWaterMark->m_nFirstDelay;
        mark->m_nRepeat = item->m_pWaterMark->m_nRepeat;
        mark->m_nShowTime = item->m_pWaterMark->m_nShowTime;
        mark->m_nPosX = item->m_pWaterMark->m_nPosX;
        mark->m_nPosY = item->m_pWaterMark->m_nPosY;
        mark->m_strNotice = item->m_pWaterMark->m_strNotice;
        request->m_ownWaterMark = std::move(mark);
        request->m_pWaterMark = request->m_ownWaterMark.get();
    }
    return 1;
}

int CBaseWnd::OpenPlaylistEntry(CMediaInfo* entry, int entryIndex) {
    if (!entry) return 0;
    if (entry->m_nItemKind == 1) {
        ShowMiniAppItem(entry->m_strTitle, entry->m_strPath, true);
        return 1;
    }
    auto request = std::make_unique<COpenMediaSrc>();
    if (!MakeOpenRequestFromEntry(request.get(), entry, entryIndex)) return 0;
    // A service link reaches the open once the streaming helper has answered for it.
    if (m_streamer.Recognises(request->m_strPath)) return PassEntryRequestThroughStreamer(std::move(request));
    // The open request owns the request from here on, whatever it answers.
    RequestOpen(request.release());
    return 1;
}
