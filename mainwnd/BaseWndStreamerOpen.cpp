// The streaming-service helper's part in opening a playlist entry: a service
// link is checked by the helper (installing or updating the service's client
// as its policy says) before the request reaches the open path; when the
// helper hands back a URL of its own, that URL is played instead. Then the
// helper starts its client for what is played.

#include "mainwnd/BaseWnd.h"

#include "mainwnd/OpenMediaSrc.h"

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
