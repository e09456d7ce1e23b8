// YouTube page links: a playlist entry holding a page link is turned into the
// URL of one of the page's streams when it opens (on the thread of the open),
// and a link opened directly replaces the playlist with the video and its
// related videos. What an open off the UI thread changes in windows (the
// quality button, the playlist) is posted to the UI thread.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "engine/GraphMain.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OpenMediaCalls.h"
#include "mainwnd/SkinMenuNotify.h"
#include "online/MediaInfo.h"
#include "online/PlayListMain.h"
#include "online/YoutubeMovieParser.h"
#include "platform/text/TextConv.h"
#include "platform/ui/AfxCmn.h"
#include "platform/user/UserLayer.h"
#include "skin/YXConButton.h"

#include <cwctype>

namespace youtube_links {

constexpr size_t kMaxRecentUrl = 2084;
// The commands of the quality menu: the first stream's, up to 100 more.
constexpr UINT kFirstStreamChoice = 55000;
constexpr size_t kLastStreamChoice = 100;

// The parser keeps its fields as UTF-8 and the formatters take wide text. The button's label and
// the rows of the stream menu both pass through this one conversion, so they show the same values.
mainwnd::SYoutubeStreamText StreamTextOf(const YoutubeStreamInfo& s) {
    mainwnd::SYoutubeStreamText text;
    text.kind = vek::text::Utf8ToWide(s.kind);
    text.bitRate = vek::text::Utf8ToWide(s.bitrate);
    text.frameSize = vek::text::Utf8ToWide(s.resolution);
    text.format = vek::text::Utf8ToWide(s.container);
    text.codec = vek::text::Utf8ToWide(s.codecs);
    text.quality = vek::text::Utf8ToWide(s.quality);
    text.adaptive = s.adaptive;
    return text;
}

std::wstring QualityLabelOf(const YoutubeStreamInfo& s) {
    return mainwnd::FormatYoutubeQualityLabel(StreamTextOf(s));
}

// A parser's failure: no stream, and a reason given.
bool ParserFailed(const YoutubeMovieParser& parser) {
    // A parser with neither streams nor a reason does not count as failed: ResolveYouTubeRequest
    // then returns true with the request unchanged, and OpenYouTubeLink adds the link as it was
    // given.
    return parser.streams.empty() && !parser.reason.empty();
}

// Has to hold before streams is indexed with defaultStream: with 3 streams the values 0 to 2 pass
// and 3 does not.
bool HasChosenStream(const YoutubeMovieParser& parser) {
    return !parser.streams.empty() && parser.defaultStream < parser.streams.size();
}

} // namespace youtube_links

// What an open has to change in windows, held as copies and not as pointers into the parser, so it
// stays valid on its way to the UI thread even if the parser is replaced meanwhile.
struct CBaseWnd::YouTubeUiWork {
    std::wstring qualityLabel;
    std::wstring title; // the current playlist entry's new title
    std::vector<std::pair<std::wstring, std::wstring>> related; // title, link
};

void CBaseWnd::OwnedPartDeleter::operator()(YoutubeMovieParser* p) const {
    delete p;
}

bool CBaseWnd::IsYouTubeUrl(const std::wstring& url) {
    std::wstring lower = url;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    const std::wstring web = L"www." + vek::text::Utf8ToWide(vek::online::youtube::kWebHost);
    const std::wstring shortHost = vek::text::Utf8ToWide(vek::online::youtube::kShortHost);
    return lower.find(web) != std::wstring::npos || lower.find(shortHost) != std::wstring::npos;
}

std::unique_ptr<YoutubeMovieParser> CBaseWnd::MakeYoutubeParser() {
    return std::make_unique<YoutubeMovieParserInfoAPI>();
}

// Touches a skin control, so it belongs on the UI thread. A skin without the quality button is
// left alone.
void CBaseWnd::ShowYoutubeQualityLabel(const std::wstring& label) {
    auto* button = SkinControlAs<YXConButton>(ID_BTN_YOUTUBE_QUALITY);
    if (!button) return;
    button->texts[0] = label;
    InvalidateSkinControl(button);
}

// Turns a page link into a stream address inside the request. False means that the link is no page
// link or that parsing failed; true with an unchanged request means that the parser gave neither a
// usable stream nor an error. Parsing runs on the calling thread and before the lock is taken, so
// the stream menu does not wait for it.
bool CBaseWnd::ResolveYouTubeRequest(COpenMediaSrc* request) {
    if (!request || !IsYouTubeUrl(request->m_strPath)) return false;
    std::unique_ptr<YoutubeMovieParser> made = MakeYoutubeParser();
    if (!made) return false;
    made->Parse(request->m_strPath);
    // OnYoutubeStreamChosen stores a position here when the quality changes; a newly parsed video
    // must not inherit it.
    m_llYouTubeResumePos = 0;
    const bool failed = youtube_links::ParserFailed(*made);
    // Copied now because the parser is handed to the member below, where another open may replace
    // it before the text is shown.
    const std::wstring reason = made->reason;
    auto work = std::make_unique<YouTubeUiWork>();
    bool haveWork = false;
    int chosenStream = -1;
    if (!failed && youtube_links::HasChosenStream(*made)) {
        const YoutubeStreamInfo& stream = made->streams[made->defaultStream];
        chosenStream = static_cast<int>(made->defaultStream);
        request->m_strTitle = made->title;
        request->m_nLinkKind = 0;
        request->m_strPath = vek::text::Utf8ToWide(stream.url);
        work->qualityLabel = youtube_links::QualityLabelOf(stream);
        work->title = made->title;
        // A list of one item adds nothing to the playlist; from two on, every item is taken.
        if (made->listItems.size() > 1)
            for (const YoutubeListItem& item : made->listItems)
                work->related.emplace_back(item.title, vek::text::Utf8ToWide(item.url));
        haveWork = true;
    }
    {
        // This may run on the graph thread: the stream menu reads the parser
        // and the chosen stream on the UI thread, under the same lock.
        std::lock_guard lock(m_youtubeParserLock);
        // The former parser is deleted here, under the lock, so the menu cannot be reading its
        // streams at that moment. A failed parser is stored as well.
        m_youtubeParserOwner.reset(made.release());
        m_pYoutubeParser = m_youtubeParserOwner.get();
        if (chosenStream >= 0) m_nYouTubeStream = chosenStream;
    }
    if (failed) {
        // The parser's own text; from the graph thread the box is posted.
        ShowOpenErrorBox(reason);
        return false;
    }
    if (!haveWork) return true;
    // On the UI thread the changes are made directly; from another thread they travel as a
    // message.
    if (GetCurrentThreadId() == m_dwUiThreadId) {
        ApplyYouTubeUiWork(*work);
        return true;
    }
    // Ownership leaves with the pointer: ApplyPostedYouTubeWork puts the LPARAM back into a
    // unique_ptr, which deletes it after use.
    YouTubeUiWork* posted = work.release();
    if (!m_hWnd || !vek::user::PostMessageOwned(m_hWnd, mainwnd::WM_VEK_OPENPATH_CALL, mainwnd::kOpenCallYouTubeResolved,
                                               reinterpret_cast<LPARAM>(posted), [posted] { delete posted; }))
        return true;
    return true;
}

// Runs on the UI thread, either straight from the open or through the posted message. The title
// goes to the entry that is current when this runs.
void CBaseWnd::ApplyYouTubeUiWork(YouTubeUiWork& work) {
    ShowYoutubeQualityLabel(work.qualityLabel);
    if (m_pPlayList) {
        if (CMediaInfo* entry = m_pPlayList->GetCurrentItem()) {
            entry->m_strTitle = work.title;
            m_pPlayList->RefreshListControl();
        }
    }
    for (const auto& [title, link] : work.related) AddToPlaylist(title, link, L"", TRUE, L"", L"", L"", FALSE, 1);
}

// Parses first and touches the playlist only afterwards, so a link whose parsing fails shows its
// error and leaves the current list as it is. Parsing blocks the caller.
void CBaseWnd::OpenYouTubeLink(const std::wstring& url, const std::wstring& title) {
    std::unique_ptr<YoutubeMovieParser> parser;
    if (IsYouTubeUrl(url)) {
        parser = MakeYoutubeParser();
        if (parser) {
            parser->Parse(url);
            m_llYouTubeResumePos = 0;
            if (youtube_links::ParserFailed(*parser)) {
                // The reason is copied before release() gives the parser away.
                const std::wstring reason = parser->reason;
                {
                    std::lock_guard lock(m_youtubeParserLock);
                    m_youtubeParserOwner.reset(parser.release());
                    m_pYoutubeParser = m_youtubeParserOwner.get();
                }
                ShowErrorBox(reason);
                return;
            }
        }
    }
    // Holds the page link for now; a chosen stream's address replaces it below. The playlist entry
    // is made from this setting.
    g_setting.sRecentURL = url;
    std::wstring shownTitle = title;
    int linkKind = 2;
    std::vector<std::pair<std::wstring, std::wstring>> related;
    if (parser && !parser->streams.empty()) {
        linkKind = 0;
        if (youtube_links::HasChosenStream(*parser)) {
            const YoutubeStreamInfo& stream = parser->streams[parser->defaultStream];
            g_setting.sRecentURL = vek::text::Utf8ToWide(stream.url);
            std::lock_guard lock(m_youtubeParserLock);
            m_nYouTubeStream = static_cast<int>(parser->defaultStream);
            shownTitle = parser->title;
            ShowYoutubeQualityLabel(youtube_links::QualityLabelOf(stream));
        }
        if (parser->listItems.size() > 1)
            for (const YoutubeListItem& item : parser->listItems)
                related.emplace_back(item.title, vek::text::Utf8ToWide(item.url));
    } else {
        // With no parser stored, BuildYoutubeStreamMenu adds no rows, so the streams of an earlier
        // video are not offered for this link.
        parser.reset();
    }
    {
        std::lock_guard lock(m_youtubeParserLock);
        m_youtubeParserOwner.reset(parser.release());
        m_pYoutubeParser = m_youtubeParserOwner.get();
    }
    if (g_setting.sRecentURL.size() > youtube_links::kMaxRecentUrl)
        g_setting.sRecentURL.resize(youtube_links::kMaxRecentUrl);
    ClearPlaylist();
    // A stream address is a media address: it is not read as a playlist file.
    AddToPlaylist(shownTitle, g_setting.sRecentURL, L"", linkKind == 0 ? TRUE : FALSE, L"", L"", L"", FALSE, linkKind);
    // Started before the related videos are added, so the opened video is the first entry and they
    // queue up behind it.
    PlayFirstPlaylistItem(0);
    for (const auto& [relatedTitle, link] : related)
        AddToPlaylist(relatedTitle, link, L"", TRUE, L"", L"", L"", FALSE, 1);
    // Cleared only at the end, because AddToPlaylist above takes the address from this setting.
    if (g_setting.bNotUseJumpingList) g_setting.sRecentURL.clear();
}

void CBaseWnd::ApplyPostedYouTubeWork(LPARAM work) {
    std::unique_ptr<YouTubeUiWork> taken(reinterpret_cast<YouTubeUiWork*>(work));
    if (taken) ApplyYouTubeUiWork(*taken);
}

void CBaseWnd::BuildYoutubeStreamMenu(CMenu* menu) {
    if (!menu) return;
    std::lock_guard lock(m_youtubeParserLock);
    if (!m_pYoutubeParser) return;
    const std::vector<YoutubeStreamInfo>& streams = m_pYoutubeParser->streams;
    // Stream i gets the command 55000 + i, so stream 3 is 55003; OnYoutubeStreamChosen subtracts
    // the same base to find it again.
    for (size_t i = 0; i < streams.size() && i <= youtube_links::kLastStreamChoice; ++i) {
        const UINT checked = static_cast<int>(i) == m_nYouTubeStream ? MF_CHECKED : MF_UNCHECKED;
        const std::wstring text =
            mainwnd::FormatYoutubeStreamMenuText(youtube_links::StreamTextOf(streams[i]));
        menu->InsertMenu(0, MF_BYCOMMAND | MF_STRING | checked, youtube_links::kFirstStreamChoice + i,
                         text.c_str());
    }
}

void CBaseWnd::OnYoutubeStreamChosen(UINT id) {
    // Unsigned arithmetic: an id below the base wraps to a huge number, which the range check
    // below turns away.
    const size_t n = id - youtube_links::kFirstStreamChoice;
    std::string url;
    std::wstring label;
    {
        std::lock_guard lock(m_youtubeParserLock);
        if (!m_pYoutubeParser || n > 99 || n >= m_pYoutubeParser->streams.size()) return;
        // Address and label are copied under the lock; once it is released, an open on another
        // thread may delete this parser.
        url = m_pYoutubeParser->streams[n].url;
        label = youtube_links::QualityLabelOf(m_pYoutubeParser->streams[n]);
        m_nYouTubeStream = static_cast<int>(n);
    }
    CGraphMain* graph = m_pGraph;
    CMediaInfo* entry = m_pPlayList ? m_pPlayList->GetCurrentItem() : nullptr;
    if (!graph || !entry || !m_pOpenMediaSrc) return;
    // Index and position are both read before CloseMedia, which ends the playback they describe.
    // The same entry is then played again from its new stream address.
    const int index = m_pPlayList->m_nCurrent;
    entry->m_strPath = vek::text::Utf8ToWide(url);
    m_llYouTubeResumePos = graph->GetCurrentPosition();
    CloseMedia(0);
    PlayPlaylistItemAt(index);
    ShowYoutubeQualityLabel(label);
}

namespace mainwnd {

std::span<const CommandRow> YouTubeCommandRows() {
    static const CommandRow rows[] = {
        {youtube_links::kFirstStreamChoice, youtube_links::kFirstStreamChoice + 100, nullptr,
         &CBaseWnd::OnYoutubeStreamChosen},
    };
    // The rows are static, so the returned span stays valid after the call.
    return rows;
}

} // namespace mainwnd
