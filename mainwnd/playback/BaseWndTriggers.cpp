// Online content in the window: trigger addresses requested at moments of
// playback, a request's banners handed to the video decoder filter as
// overlays (and the stream's banners taken away again), whether a banner is
// active, and the SAMI form of the request's subtitle.

#include "mainwnd/BaseWnd.h"

#include "app/MediaFiles.h"
#include "common/DebugTrace.h"
#include "common/HttpGetFile.h"
#include "common/ShellHelpers.h"
#include "common/UrlFunctions.h"
#include "engine/GraphMain.h"
#include "engine/VideoWnd.h"
#include "filters/yvf/IYvf.h"
#include "mainwnd/BannerShare.h"
#include "mainwnd/SkinControlIds.h"
#include "online/KezBanner.h"
#include "platform/core/Files.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

constexpr int kTriggerShareButtonGroup = 32548;
constexpr int kTriggerSharePanelGroup = 32549;

// Yields null for a type outside 0 to 6, and a null format must not reach FormatPrintf. The
// callers keep to this by testing the type first: DispatchTrigger formats types 1 to 6 and
// DispatchTriggerAlways types 1 to 5.
const wchar_t* TriggerTraceFormat(int type) {
    static constexpr const wchar_t* kFormats[] = {L"TRIGGER_NONE - %s",       L"TRIGGER_FLASH_MAIN - %s",
                                                  L"TRIGGER_FLASH_INFO - %s", L"TRIGGER_KEZ_FILE - %s",
                                                  L"TRIGGER_KEZ_ENTRY - %s",  L"TRIGGER_KEZ_BANNER - %s",
                                                  L"TRIGGER_KEZ_ITEM CLICK - %s"};
    return type >= 0 && type <= 6 ? kFormats[type] : nullptr;
}

void TriggerTrace(const std::wstring& line) {
    Yul::TraceToReceiver(L"--------------------------------");
    // The finished line goes through %s and not as the format itself, because a web address often
    // holds percent signs such as %20 that would be read as format fields.
    Yul::TraceToReceiver(L"%s", line);
    Yul::TraceToReceiver(L"--------------------------------\n");
}

// Fills a fixed-size field of an overlay record. Text longer than N - 1 characters is cut, so the
// terminator still fits: with N = 4, "banner" becomes "ban" plus the zero.
template <size_t N> void TriggerCopyText(wchar_t (&target)[N], const std::wstring& text) {
    const size_t n = std::min(text.size(), N - 1);
    std::wmemcpy(target, text.data(), n);
    target[n] = L'\0';
}

bool TriggerFileExists(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A directory of that name does not count as a file, and neither does a path whose attributes
    // can't be read.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

bool CBaseWnd::IsOnlineForTriggers() {
    return Yul::IsInternetConnected() != 0;
}

// Does no checking of its own: both dispatch methods test the address before they come here.
void CBaseWnd::RequestTriggerUrl(const std::wstring& url) {
    // A background job without a completion message; the answer is dropped.
    Yul::HttpGetFile(url.c_str(), nullptr, nullptr, nullptr, FALSE, L"HttpGetFile", -1, FALSE, nullptr, nullptr,
                     nullptr);
}

void CBaseWnd::DispatchTrigger(const std::wstring& trigger, int type) {
    // Addresses come from descriptors and servers: only web addresses are requested.
    if (!IsOnlineForTriggers() || !Yul::IsValidUrl(trigger) || !mainwnd::IsTriggerScheme(trigger)) return;
    // Stays false unless the case below finds the trigger's condition met. Types 0 and unknown
    // ones leave the method inside the switch with just a trace.
    bool request = false;
    switch (type) {
    case 0:
        Yul::TraceToReceiver(L"--------------------------------");
        Yul::TraceToReceiver(L"TRIGGER_NONE - %s", trigger);
        Yul::TraceToReceiver(L"%s", std::wstring(L" \uC9C0\uC815\uB418\uC9C0 \uC54A\uC740 \uD2B8\uB9AC\uAC70\uC774"
                                                 L"\uBBC0\uB85C \uBB34\uC2DC\uB428."));
        Yul::TraceToReceiver(L"--------------------------------\n");
        return;
    case 1:
        // The idle screen's Flash is what the trigger counts, not a picture
        // the video window shows in its place.
        request = m_bLogoScreen && SkinControl(mainwnd::kSkinFlash1) && VideoWindowHandle() &&
                  !m_wndVideo->HasLogoPicture();
        break;
    case 2:
        // The trigger counts only while the current skin has the ad Flash control; without it the
        // address is dropped without a trace.
        request = SkinControl(mainwnd::kSkinAdFlash) != nullptr;
        break;
    case 3:
    case 4:
    case 5:
    case 6:
        request = true;
        break;
    default:
        Yul::TraceToReceiver(L"--------------------------------");
        Yul::TraceToReceiver(L"Not Defined Trigger (%d) - %s", type, trigger);
        Yul::TraceToReceiver(L"%s", std::wstring(L" \uC815\uC758\uB418\uC9C0 \uC54A\uC740 \uD2B8\uB9AC\uAC70\uC774"
                                                 L"\uBBC0\uB85C \uBB34\uC2DC\uB428."));
        Yul::TraceToReceiver(L"--------------------------------\n");
        return;
    }
    if (!request) return;
    TriggerTrace(vek::text::FormatPrintf(TriggerTraceFormat(type), {trigger}));
    RequestTriggerUrl(trigger);
}

// Differs from DispatchTrigger in two ways: it does not ask whether the machine is online, and it
// does not look at what the window shows. Types 1 to 5 are requested, while 0 and other values, 6
// among them, are just traced.
void CBaseWnd::DispatchTriggerAlways(const std::wstring& trigger, int type) {
    if (!Yul::IsValidUrl(trigger) || !mainwnd::IsTriggerScheme(trigger)) return;
    if (type >= 1 && type <= 5) {
        TriggerTrace(vek::text::FormatPrintf(TriggerTraceFormat(type), {trigger}));
        RequestTriggerUrl(trigger);
        return;
    }
    if (type == 0)
        TriggerTrace(vek::text::FormatPrintf(L"TRIGGER_NONE - %s", {trigger}));
    else
        TriggerTrace(vek::text::FormatPrintf(L"Not Defined Trigger (%d) - %s", {type, trigger}));
}

// The stream's own request goes before that of the opened medium. The pointer is borrowed:
// RemoveStreamBanners deletes the stream's request, so don't keep the result across that call.
COpenMediaSrc* CBaseWnd::BannerRequest() {
    return m_pKezOpenSrc ? m_pKezOpenSrc : m_pOpenMediaSrc;
}

// Turns a request's banners into overlay records. A banner's index in m_arrBanners is its overlay
// id, and RemoveStreamBanners counts on the same numbering, so the array must not be reordered
// between the two calls. Returns 0 without a graph or request, otherwise 1, even for an empty
// list.
int CBaseWnd::SetupBannerOverlays(COpenMediaSrc* r) {
    // Both requests number their overlays from 0, so the stream's must go before another request
    // takes the same ids. This comes before the graph check, so the stream's request is freed even
    // when no overlay can be set.
    if (r != m_pKezOpenSrc) RemoveStreamBanners();
    CGraphMain* graph = m_pGraph;
    if (!graph || !r) return 0;
    const LONGLONG duration = graph->GetDuration();
    Yul::TraceToReceiver(L"Duration %I64d", duration);
    // Works out a time window for a banner given by percentage and length; one that already has a
    // stop time keeps it. With a duration of 10000, a start percentage of 25 and a length of 500
    // the window is 2500 to 3000. The result is written into the banner itself, where
    // HasActiveBanner reads it. Dividing before multiplying keeps the product small, at the cost
    // of the remainder below 100.
    auto deriveTimes = [&](CKezBanner& banner) {
        if (banner.m_llStop <= 0 && banner.m_llDuration > 0) {
            banner.m_llStart = duration / 100 * banner.m_nStartPercent;
            banner.m_llStop = banner.m_llStart + banner.m_llDuration;
        }
    };
    for (size_t i = 0; i < r->m_arrBanners.size(); ++i) {
        // A null entry fails all three casts below and is passed over, but it still uses up its
        // index, so the ids of later banners don't shift.
        CKezBanner* banner = r->m_arrBanners[i];
        const int id = static_cast<int>(i);
        if (auto* image = dynamic_cast<CKezImageBanner*>(banner)) {
            if (!TriggerFileExists(image->m_strImage)) {
                // Without its picture file the banner gets no overlay. The slot is cleared with
                // the same call that RemoveStreamBanners uses, so a picture from an earlier setup
                // does not stay there.
                graph->SetImgOverlayInfo(id);
                continue;
            }
            deriveTimes(*image);
            IMGOVERLAYINFO2 info{};
            info.id = id;
            TriggerCopyText(info.picturePath, image->m_strImage);
            TriggerCopyText(info.mask, image->m_strMask);
            info.posX = image->m_nPosX;
            info.posY = image->m_nPosY;
            info.marginX = info.marginY = image->m_nMargin;
            // Turns transparency in per cent into opacity on a scale of 65535: 0 gives 65535, 25
            // gives 49151 and 100 gives 0.
            info.opacity = (100 - image->m_nAlpha) * 65535 / 100;
            info.fade = image->m_nFade;
            info.sizeMode = image->m_nFit;
            info.sourceRect = image->m_rcSource;
            info.width = image->m_nDestX;
            info.height = image->m_nDestY;
            info.refWidth = image->m_nScreenWidth;
            info.refHeight = image->m_nScreenHeight;
            info.start = image->m_llStart;
            info.end = image->m_llStop;
            // Images and texts put m_nId into groupId, while the id stays the array index. A group
            // banner gives its own m_nId as the record's id, so the two numbers must not be mixed
            // up.
            info.groupId = image->m_nId;
            graph->SetImgOverlayInfo2(id, &info);
        } else if (auto* text = dynamic_cast<CKezTextBanner*>(banner)) {
            deriveTimes(*text);
            // The record is freed at the end of this branch, after SetTxtOverlayInfo has returned.
            auto info = std::make_unique<TXTOVERLAYINFO>();
            info->font.SetFaceName(text->m_strFontFace.substr(0, 255).c_str());
            info->font.Charset = 129;
            info->font.Size = text->m_nFontSize;
            info->font.Weight = text->m_bBold ? 700 : 400;
            info->font.Italic = text->m_bItalic;
            info->font.Blur = 0;
            info->font.Color[0] = text->m_clrText;
            info->font.Color[1] = text->m_clrOutline;
            info->font.Color[2] = text->m_clrShadow;
            // The text's alpha goes to all three colours unchanged, cut to a byte, unlike the
            // image's, which is inverted and scaled above.
            info->font.Alpha[0] = info->font.Alpha[1] = info->font.Alpha[2] = static_cast<BYTE>(text->m_nAlpha);
            info->font.OutlineWidth = text->m_dOutlineWidth;
            info->font.ShadowDepth = text->m_dShadowDepth;
            TriggerCopyText(info->text, text->m_strText);
            info->leftAlign = text->m_nAlign;
            info->posX = text->m_nPosX;
            info->posY = text->m_nPosY;
            info->marginX = info->marginY = text->m_nMargin;
            info->boxWidth = text->m_nWidth;
            info->boxHeight = text->m_nHeight;
            info->refWidth = text->m_nScreenWidth;
            info->refHeight = text->m_nScreenHeight;
            info->carried1[0] = text->m_nSpaceChar;
            info->carried1[1] = text->m_nSpaceLine;
            info->start = text->m_llStart;
            info->end = text->m_llStop;
            info->carried2 = text->m_nFade;
            info->groupId = text->m_nId;
            info->id = id;
            graph->SetTxtOverlayInfo(id, info.get());
        } else if (auto* group = dynamic_cast<CKezGroupBanner*>(banner)) {
            deriveTimes(*group);
            GROUPOVERLAYINFO info{};
            // Here the record's id is the group's own number, while the call below still addresses
            // the slot by array index.
            info.id = group->m_nId;
            info.active = 1;
            info.posX = group->m_nPosX;
            info.posY = group->m_nPosY;
            info.marginX = info.marginY = group->m_nMargin;
            info.width = group->m_nWidth;
            info.height = group->m_nHeight;
            info.refWidth = group->m_nScreenWidth;
            info.refHeight = group->m_nScreenHeight;
            // The group's time window follows its sizes, as two 64-bit values.
            static_assert(sizeof info.carried >= 2 * sizeof(LONGLONG));
            std::memcpy(&info.carried[0], &group->m_llStart, sizeof(LONGLONG));
            std::memcpy(&info.carried[2], &group->m_llStop, sizeof(LONGLONG));
            graph->SetGroupOverlayInfo(id, &info);
        }
    }
    // Keeps one rectangle per banner under the same index. Entries added here start as zeros; the
    // loop then sets those of existing banners to -1, so no rectangle from an earlier setup
    // survives.
    r->m_arrBannerRects.resize(r->m_arrBanners.size(), RECT{0, 0, 0, 0});
    for (size_t i = 0; i < r->m_arrBanners.size(); ++i) {
        if (!r->m_arrBanners[i]) continue;
        r->m_arrBannerRects[i] = RECT{-1, -1, -1, -1};
        const bool isGroup = dynamic_cast<CKezGroupBanner*>(r->m_arrBanners[i]) != nullptr;
        Yul::TraceToReceiver(L"Click Area ...  %d , Rect(%d, %d, %d, %d)",
                             isGroup ? r->m_arrBanners[i]->m_nId : static_cast<int>(i), -1, -1, -1, -1);
        Yul::TraceToReceiver(L"%I64d - %I64d", r->m_arrBanners[i]->m_llStart, r->m_arrBanners[i]->m_llStop);
    }
    // The panel group starts switched off. The loop after it clears m_bShown on the banners with
    // that number, so the request's own state agrees with the filter's.
    graph->SetGroupOverlayActive(kTriggerSharePanelGroup, 0);
    for (CKezBanner* banner : r->m_arrBanners)
        if (banner && banner->m_nId == kTriggerSharePanelGroup) banner->m_bShown = 0;
    return 1;
}

void CBaseWnd::RemoveStreamBanners() {
    if (!m_pKezOpenSrc) return;
    // Clearing needs the graph, but freeing the request does not: without a graph the loop is
    // skipped and the request is still deleted.
    if (CGraphMain* graph = m_pGraph) {
        for (size_t i = 0; i < m_pKezOpenSrc->m_arrBanners.size(); ++i) {
            CKezBanner* banner = m_pKezOpenSrc->m_arrBanners[i];
            const int id = static_cast<int>(i);
            // The banner's kind decides which call clears the slot, so the loop has to run before
            // the request is deleted.
            if (dynamic_cast<CKezGroupBanner*>(banner)) {
                graph->SetGroupOverlayInfo(id, nullptr);
                Yul::TraceToReceiver(L"Delete Banner group id %d", id);
            } else if (dynamic_cast<CKezImageBanner*>(banner)) {
                graph->SetImgOverlayInfo(id);
                Yul::TraceToReceiver(L"Delete Banner image id %d", id);
            } else if (dynamic_cast<CKezTextBanner*>(banner)) {
                graph->SetTxtOverlayInfo(id, nullptr);
                Yul::TraceToReceiver(L"Delete Banner text id %d", id);
            }
        }
    }
    delete m_pKezOpenSrc;
    // With the pointer null, BannerRequest falls back to the opened medium's request and a second
    // call here does nothing.
    m_pKezOpenSrc = nullptr;
}

// Flag 0 asks whether the request has a banner at all, and flag 1 whether one is due at the
// current position. Other values test the time windows against position 0.
int CBaseWnd::HasActiveBanner(int flag) {
    // An opened medium is required even when the stream's request is the one searched; it also
    // ensures that BannerRequest gives no null below.
    if (!m_pOpenMediaSrc) return 0;
    COpenMediaSrc* r = BannerRequest();
    CGraphMain* graph = m_pGraph;
    if (flag == 1 && !graph) return 0;
    const LONGLONG position = flag == 1 ? graph->GetCurrentPosition() : 0;
    for (CKezBanner* banner : r->m_arrBanners) {
        if (!banner) continue;
        if (flag == 0) return 1;
        // Both ends belong to the window: one from 2500 to 3000 is active at 2500 and still at
        // 3000. A negative position matches nothing.
        if (position >= 0 && banner->m_llStart <= position && position <= banner->m_llStop) return 1;
    }
    return 0;
}

std::wstring CBaseWnd::GetSubtitlePathForMedia(int mode) {
    if (!m_pOpenMediaSrc) return {};
    return SamiFileForSubtitle(m_pOpenMediaSrc->m_strSubtitle, mode, g_setting.nForceSubCodePage);
}

std::shared_ptr<Yul::BackgroundWork>
CBaseWnd::GetSubtitlePathForMediaLater(int mode, std::function<void(const std::wstring&)> answer) {
    // The name is copied before the work starts, so the work does not depend on the opened request
    // staying alive. With no medium an empty name is passed on instead of returning early.
    const std::wstring subtitle = m_pOpenMediaSrc ? m_pOpenMediaSrc->m_strSubtitle : std::wstring();
    return StartSamiFileForSubtitle(subtitle, mode, g_setting.nForceSubCodePage, std::move(answer));
}
