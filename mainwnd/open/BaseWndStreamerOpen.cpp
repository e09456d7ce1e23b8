// The streaming-service helper's part in opening a playlist entry: a service
// link is checked by the helper (installing or updating the service's client
// as its policy says) before the request reaches the open path; when the
// helper hands back a URL of its own, that URL is played instead. Then the
// helper starts its client for what is played. A descriptor's service
// entries are checked once for the whole descriptor.

#include "mainwnd/BaseWnd.h"

#include "mainwnd/OpenMediaSrc.h"
#include "mainwnd/OsdTexts.h"
#include "online/KezInfo.h"
#include "platform/text/Format.h"

namespace streamer_open {

// The message of a service link the helper could not make playable.
constexpr const wchar_t* kStreamerInstallFailedText = L"벡TV 스트리머를 설치할 수 없어, 재생할 수 없습니다.";

} // namespace streamer_open

int CBaseWnd::PassEntryRequestThroughStreamer(COpenMediaSrc* request) {
    if (!request) return 0;
    int special = 0;
    if (!ConvertStreamerUrl(request->m_strPath, special, nullptr)) {
        ShowErrorBox(streamer_open::kStreamerInstallFailedText);
        return 0;
    }
    if (special) request->m_strPath = GetStreamerUrlForRequest(request);
    // The client's start is the helper's own business: its answer changes nothing here.
    RunStreamerForUrl(request->m_strPath);
    return 1;
}

int CBaseWnd::PrepareDescriptorStreamerLinks(CKezInfo* descriptor) {
    const std::wstring link = FindStreamerEntryUrl(descriptor);
    if (link.empty()) return 1;
    int special = 0;
    int code = 0;
    if (!ConvertStreamerUrl(link, special, &code)) {
        ShowOpenErrorBox(mainwnd::StringTable(L"Lang_Streamer_Error") +
                         vek::text::FormatPrintf(L"(CODE: %X)", {static_cast<unsigned>(code)}));
        m_iMediaLoadState = MLS_CLOSED;
        PostCloseAllCommand();
        return 0;
    }
    if (special) ReplaceStreamerEntryUrls(descriptor);
    return 1;
}

void CBaseWnd::StartStreamerForRequest(COpenMediaSrc* request) {
    if (!request) return;
    const int code = RunStreamerForUrl(request->m_strPath);
    if (code == 0) return;
    // Only a warning: the open goes on.
    ShowOpenErrorBox(vek::text::FormatPrintf(mainwnd::StringTable(L"Lang_Streamer_Warning"), {code}));
}
