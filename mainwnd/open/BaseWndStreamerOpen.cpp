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

namespace {

struct EntryStreamerAnswer {
    bool playable = false;
    std::wstring played; // the link, or the helper's own URL
};

// The request while the helper runs; one whose answer is dropped goes with it.
struct PendingEntryRequest {
    std::unique_ptr<COpenMediaSrc> request;
};

} // namespace

int CBaseWnd::PassEntryRequestThroughStreamer(std::unique_ptr<COpenMediaSrc> request) {
    if (!request) return 0;
    DropEntryStreamerRun();
    const std::wstring link = request->m_strPath;
    std::shared_ptr<mainwnd::StreamerBinding::Loaded> held = m_streamer.Hold(link);
    const HWND owner = m_hWnd;
    auto pending = std::make_shared<PendingEntryRequest>();
    pending->request = std::move(request);
    m_entryStreamerRun = Yul::BackgroundWork::Start<EntryStreamerAnswer>(
        [held, owner, link] {
            using mainwnd::StreamerBinding;
            EntryStreamerAnswer answer;
            int result = 0;
            StreamerBinding::RunByPolicy(held, owner, link, &result);
            const bool special = result == kStreamerSpecialResult;
            answer.playable = result == 0 || special;
            if (!answer.playable) return answer;
            answer.played = special ? StreamerBinding::UrlText(held, link) : link;
            // The client's start is the helper's own business: its answer changes nothing here.
            if (StreamerBinding::Recognises(held, answer.played))
                StreamerBinding::StartClient(held, owner, answer.played);
            return answer;
        },
        [this, pending](EntryStreamerAnswer& answer) {
            m_entryStreamerRun.reset();
            if (!m_hWnd) return;
            if (!answer.playable) {
                ShowErrorBox(streamer_open::kStreamerInstallFailedText);
                return;
            }
            pending->request->m_strPath = answer.played;
            RequestOpen(pending->request.release());
        });
    return m_entryStreamerRun ? 1 : 0;
}

void CBaseWnd::DropEntryStreamerRun() {
    if (!m_entryStreamerRun) return;
    m_entryStreamerRun->Cancel();
    m_entryStreamerRun.reset();
}

int CBaseWnd::PrepareDescriptorStreamerLinks(CKezInfo* descriptor) {
    const std::wstring link = FindStreamerEntryUrl(descriptor);
    if (link.empty()) return 1;
    int special = 0;
    int code = 0;
    if (!ConvertStreamerUrl(link, special, &code)) {
        EndOpenOnStreamerFailure(code);
        return 0;
    }
    if (special) ReplaceStreamerEntryUrls(descriptor);
    return 1;
}

void CBaseWnd::EndOpenOnStreamerFailure(int code) {
    ShowOpenErrorBox(mainwnd::StringTable(L"Lang_Streamer_Error") +
                     vek::text::FormatPrintf(L"(CODE: %X)", {static_cast<unsigned>(code)}));
    m_iMediaLoadState = MLS_CLOSED;
    PostCloseAllCommand();
}

void CBaseWnd::StartStreamerForRequest(COpenMediaSrc* request) {
    if (!request) return;
    ShowStreamerWarning(RunStreamerForUrl(request->m_strPath));
}

void CBaseWnd::ShowStreamerWarning(int code) {
    if (code == 0) return;
    // Only a warning: the open goes on.
    ShowOpenErrorBox(vek::text::FormatPrintf(mainwnd::StringTable(L"Lang_Streamer_Warning"), {code}));
}
