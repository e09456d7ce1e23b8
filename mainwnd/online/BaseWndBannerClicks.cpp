// The banners of online content as the user meets them: the hand cursor over
// a clickable banner, what a click on one does (its click trigger, its target
// and its command), the share icons, the impressions counted while banners
// come into view, and the banners a stream's descriptor places while playing.
// Also the download of the text-advertisement list and its completion.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/ClipboardFunctions.h"
#include "common/DebugTrace.h"
#include "common/HttpGetFile.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/UrlFunctions.h"
#include "engine/GraphMain.h"
#include "mainwnd/BannerShare.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "mainwnd/StreamPacket.h"
#include "online/KezBanner.h"
#include "online/KezInfo.h"

#include <limits>
#include <memory>

namespace banner_clicks {

constexpr int kShareButtonGroup = 32548;
constexpr int kSharePanelGroup = 32549;
// The skin frames around the video that keep the hand cursor away in full screen.
constexpr UINT kVideoFrameControls[] = {502, 504, 505};

bool IsKnownKind(const CKezBanner* banner) {
    return dynamic_cast<const CKezImageBanner*>(banner) || dynamic_cast<const CKezTextBanner*>(banner) ||
           dynamic_cast<const CKezGroupBanner*>(banner);
}

void TraceTrigger(const wchar_t* format, const std::wstring& url) {
    Yul::TraceToReceiver(L"--------------------------------");
    Yul::TraceToReceiver(format, url);
    Yul::TraceToReceiver(L"--------------------------------\n");
}

// A banner time moved by the schedule position; the open end stays open.
LONGLONG ShiftedTime(LONGLONG time, LONGLONG by) {
    if (by > 0 && time > std::numeric_limits<LONGLONG>::max() - by) return std::numeric_limits<LONGLONG>::max();
    if (by < 0 && time < std::numeric_limits<LONGLONG>::min() - by) return std::numeric_limits<LONGLONG>::min();
    return time + by;
}

std::wstring Trim(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return {};
    const size_t last = text.find_last_not_of(L" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A stream picture "ystm://NAME" is the file the stream saved as the time text
// and NAME in the private temporary folder; any other path stays as it is.
// A NAME that is not a plain file name names no picture.
std::wstring StreamImagePath(const std::wstring& raw, const std::wstring& timeText) {
    const std::wstring path = Trim(raw);
    if (path.find(L"ystm://") == std::wstring::npos) return path;
    const std::wstring plain = mainwnd::StreamFileName(path);
    const std::wstring folder = Yul::GetTempFolder();
    if (plain.empty() || folder.empty()) return {};
    return folder + timeText + plain;
}

} // namespace banner_clicks

// ---------------- cursor and clicks ----------------

CKezBanner* CBaseWnd::ClickableBannerAtCursor() {
    if (!HasActiveBanner(1)) return nullptr;
    return FindBannerAtCursor();
}

bool CBaseWnd::SetBannerHandCursor() {
    if (!m_hHandCursor || (m_nPagePlayState != 1 && m_nPagePlayState != 2)) return false;
    if (m_bBorderless || g_setting.nScreenMode != 0) {
        for (UINT id : banner_clicks::kVideoFrameControls)
            if (IsSkinControlShownFlag(id)) return false;
    }
    if (!ClickableBannerAtCursor()) return false;
    ::SetCursor(m_hHandCursor);
    return true;
}

BOOL CBaseWnd::OnSetCursor(CWnd* wnd, UINT hit, UINT message) {
    if (SetBannerHandCursor()) return TRUE;
    return CWnd::OnSetCursor(wnd, hit, message);
}

bool CBaseWnd::TakeBannerClick(CPoint) {
    return OnBannerClick() == 1;
}

void CBaseWnd::SetBannerGroupShown(int groupId, int shown) {
    if (CGraphMain* graph = m_pGraph) graph->SetGroupOverlayActive(groupId, shown);
    if (COpenMediaSrc* request = BannerRequest())
        for (CKezBanner* banner : request->m_arrBanners)
            if (banner && banner->m_nId == groupId) banner->m_bShown = shown;
}

int CBaseWnd::OnBannerClick() {
    if (m_nPagePlayState != 1 && m_nPagePlayState != 2) return 0;
    CKezBanner* banner = ClickableBannerAtCursor();
    if (!banner) return 0;
    // What the click does may end the request that owns the banner: work on copies.
    const std::wstring clickTrigger = banner->m_strClickTrigger;
    const std::wstring target = banner->m_strTarget;
    const std::wstring link = banner->m_strHref;
    const std::wstring command = banner->m_strCommand;
    const std::wstring program = banner->m_strProgram;
    const int group = banner->m_nId;

    if (!clickTrigger.empty() && IsOnlineForTriggers() && Yul::IsValidUrl(clickTrigger) &&
        mainwnd::IsTriggerScheme(clickTrigger)) {
        banner_clicks::TraceTrigger(L"TRIGGER_KEZ_ITEM CLICK - %s", clickTrigger);
        RequestTriggerUrl(clickTrigger);
    }
    // Links are tracking addresses from the descriptor: only web addresses are requested.
    auto requestLink = [this, &link] {
        if (!link.empty() && mainwnd::IsTriggerScheme(link)) RequestTriggerUrl(link);
    };
    auto hideGroup = [&] {
        if (group >= 0) ShowBannerGroup(group, 0);
        requestLink();
        if (group == banner_clicks::kSharePanelGroup) SetBannerGroupShown(banner_clicks::kShareButtonGroup, 1);
    };
    if (target == L"Vektv") {
        if (!link.empty()) {
            RequestOfflineRefresh();
            ShowChannelWindow(1);
            NavigateMiniWeb(link);
        }
    } else if (target == L"Hide") {
        hideGroup();
    } else if (target == L"Hide_Repeat") {
        if (CGraphMain* graph = m_pGraph) graph->SetGroupOverlayActive(group, 0);
        requestLink();
        if (COpenMediaSrc* request = BannerRequest())
            for (auto it = request->m_arrBanners.rbegin(); it != request->m_arrBanners.rend(); ++it)
                if (*it && (*it)->m_nId == group) (*it)->m_bActive = 0;
    } else if (target == L"PelmarShareShow") {
        SetBannerGroupShown(banner_clicks::kSharePanelGroup, 1);
        SetBannerGroupShown(banner_clicks::kShareButtonGroup, 0);
        requestLink();
    } else if (!link.empty()) {
        if (link != L"#") ShareBannerLink(banner);
        if (program == L"etc") hideGroup();
    }

    if (HasGraphObject()) {
        const int state = GraphPlaybackState();
        if (command == L"Play") {
            if (state < 4) OnPlayPause();
        } else if (command == L"Pause") {
            if (state >= 4) Pause();
        } else if (command == L"Stop") {
            if (state >= 4) OnStop();
        } else if (command == L"Skip") {
            if (state >= 2) OnPlaybackEnd(0, 0);
        }
    }
    return 1;
}

bool CBaseWnd::CopyLinkToClipboard(const std::wstring& link) {
    return Yul::SetClipboardText(link, m_hWnd);
}

void CBaseWnd::ShowShareNotice(const std::wstring& text) {
    MessageDlg(m_hWnd, text, GetProductDisplayName(), 0, 0);
}

void CBaseWnd::ShareBannerLink(CKezBanner* banner) {
    if (!banner) return;
    const std::wstring service = banner->m_strProgram;
    const std::wstring link = banner->m_strHref;
    if (service == L"etc") {
        if (CopyLinkToClipboard(link)) ShowShareNotice(mainwnd::StringTable(L"IDS_VAST_URLCOPY_OK"));
        return;
    }
    if (!service.empty()) {
        // The link and message go into the share page's query encoded, so
        // that "&" or "#" in them stays inside their value.
        const std::wstring address = mainwnd::MakeShareAddress(service, link, banner->m_strMessage);
        if (!address.empty()) OpenUrlExternally(address);
        return;
    }
    if (!link.empty()) OpenUrlExternally(link);
}

// ---------------- impressions ----------------

void CBaseWnd::TickBannerImpressions() {
    COpenMediaSrc* request = BannerRequest();
    if (!request || !HasGraphObject()) return;
    const LONGLONG position = GraphPosition();
    for (CKezBanner* banner : request->m_arrBanners) {
        if (!banner || banner->m_strImpression.empty() || !banner_clicks::IsKnownKind(banner)) continue;
        int* inWindow = nullptr;
        if (auto* image = dynamic_cast<CKezImageBanner*>(banner)) inWindow = &image->m_bInWindow;
        else if (auto* text = dynamic_cast<CKezTextBanner*>(banner)) inWindow = &text->m_bInWindow;
        else if (auto* group = dynamic_cast<CKezGroupBanner*>(banner)) inWindow = &group->m_bInWindow;
        const bool inside = banner->m_llStart < std::numeric_limits<LONGLONG>::max() &&
                            banner->m_llStart + 1 <= position && position <= banner->m_llStop;
        if (*inWindow == 0 && inside) {
            *inWindow = 1;
            banner->m_bSeen = 1;
            const std::wstring& url = banner->m_strImpression;
            if (IsOnlineForTriggers() && Yul::IsValidUrl(url) && mainwnd::IsTriggerScheme(url)) {
                banner_clicks::TraceTrigger(L"TRIGGER_KEZ_BANNER - %s", url);
                RequestTriggerUrl(url);
            }
        } else if (*inWindow == 1 && !inside) {
            *inWindow = 0;
        }
    }
}

// ---------------- descriptor banners while playing ----------------

void CBaseWnd::RemoveOpenBanners() {
    if (COpenMediaSrc* request = m_pOpenMediaSrc) {
        if (CGraphMain* graph = m_pGraph) {
            for (size_t i = 0; i < request->m_arrBanners.size(); ++i) {
                CKezBanner* banner = request->m_arrBanners[i];
                const int id = static_cast<int>(i);
                if (dynamic_cast<CKezGroupBanner*>(banner)) graph->SetGroupOverlayInfo(id, nullptr);
                else if (dynamic_cast<CKezImageBanner*>(banner)) graph->SetImgOverlayInfo(id);
                else if (dynamic_cast<CKezTextBanner*>(banner)) graph->SetTxtOverlayInfo(id, nullptr);
            }
        }
        // The request owns its banners.
        for (CKezBanner*& banner : request->m_arrBanners) {
            delete banner;
            banner = nullptr;
        }
        request->m_arrBanners.clear();
        request->m_arrBannerRects.clear();
    }
    RemoveStreamBanners();
}

HRESULT CBaseWnd::ShowDescriptorBanners(const std::wstring& path, LONGLONG position, int flag,
                                        const std::wstring& timeText) {
    HRESULT loaded = E_FAIL;
    // The UI thread never waits for a VAST document: it is fetched on a
    // thread of its own and the banners are shown when it is in.
    const bool onUiThread = GetCurrentThreadId() == m_dwUiThreadId;
    auto descriptor = std::make_shared<std::unique_ptr<CKezInfo>>(
        std::make_unique<CKezInfo>(path, &loaded, onUiThread ? KezAdFetch::Later : KezAdFetch::WhileReading));
    const std::wstring& trigger = (*descriptor)->m_strTrigger;
    if (!trigger.empty() && IsOnlineForTriggers() && Yul::IsValidUrl(trigger) && mainwnd::IsTriggerScheme(trigger)) {
        banner_clicks::TraceTrigger(L"TRIGGER_KEZ_FILE - %s", trigger);
        RequestTriggerUrl(trigger);
    }
    if (FAILED(loaded) || (*descriptor)->m_arrEntries.empty()) return E_FAIL;
    // A newer descriptor takes the place of one still being fetched.
    if (m_liveDescriptorAdFetch) m_liveDescriptorAdFetch->Cancel();
    m_liveDescriptorAdFetch.reset();
    if ((*descriptor)->HasPendingAds()) {
        const uint64_t serial = m_pOpenMediaSrc ? m_pOpenMediaSrc->m_nSerial : 0;
        m_liveDescriptorAdFetch = Yul::BackgroundWork::Start(
            [descriptor] { (*descriptor)->FetchPendingAds(); },
            [this, descriptor, serial, position, flag, timeText] {
                m_liveDescriptorAdFetch.reset();
                // Dropped when the media it was scheduled for has gone.
                COpenMediaSrc* const current = m_pOpenMediaSrc;
                if (!m_hWnd || !current || current->m_nSerial != serial || current->m_bGivenUp) return;
                if ((*descriptor)->m_arrEntries.empty()) return;
                ShowReadDescriptorBanners(descriptor->get(), position, flag, timeText);
            });
        if (m_liveDescriptorAdFetch) return S_OK;
        if (!(*descriptor)->FetchPendingAds()) return E_FAIL;
    }
    return ShowReadDescriptorBanners(descriptor->get(), position, flag, timeText);
}

HRESULT CBaseWnd::ShowReadDescriptorBanners(CKezInfo* descriptor, LONGLONG position, int flag,
                                            const std::wstring& timeText) {
    RemoveOpenBanners();
    m_pKezOpenSrc = new COpenMediaSrc;
    if (!MakeOpenRequestFromEntry(m_pKezOpenSrc, descriptor, 0)) {
        delete m_pKezOpenSrc;
        m_pKezOpenSrc = nullptr;
        return E_FAIL;
    }
    m_pKezOpenSrc->PrepareBannerImages();
    for (CKezBanner* banner : m_pKezOpenSrc->m_arrBanners) {
        if (!banner) continue;
        // The banner times count from the moment the descriptor was scheduled.
        banner->m_llStart = banner_clicks::ShiftedTime(banner->m_llStart, position);
        banner->m_llStop = banner_clicks::ShiftedTime(banner->m_llStop, position);
        if (!flag) continue;
        if (auto* image = dynamic_cast<CKezImageBanner*>(banner)) {
            image->m_strImage = banner_clicks::StreamImagePath(image->m_strImage, timeText);
            image->m_strMask = banner_clicks::StreamImagePath(image->m_strMask, timeText);
        }
    }
    SetupBannerOverlays(m_pKezOpenSrc);
    return S_OK;
}

// ---------------- the text-advertisement list ----------------

int CBaseWnd::StartFileDownload(const std::wstring& url, const std::wstring& file) {
    int job = -1;
    if (!Yul::HttpGetFile(url.c_str(), file.c_str(), m_hWnd, &job, FALSE, GetVersionText().c_str(), -1, TRUE,
                          nullptr, nullptr, nullptr, Yul::kIniDownloadLimit))
        return -1;
    return job;
}

void CBaseWnd::DownloadAdIni(const std::wstring& url, const std::wstring& targetFile) {
    // The list's address comes from a page: only web addresses are fetched.
    if (!mainwnd::IsTriggerScheme(url) || targetFile.empty()) return;
    m_nAdIniJobId = StartFileDownload(url, targetFile);
}

LRESULT CBaseWnd::OnHttpDownloadDone(WPARAM wParam, LPARAM lParam) {
    if (!lParam) return 0;
    const int job = static_cast<int>(wParam);
    if (job >= 0 && job == m_nAdIniJobId) LoadTextAd();
    return 0;
}
