// The playlist model: entries, the current entry, the add path with its
// playlist expansion, and the list box it keeps in step.

#include "online/PlayListMain.h"

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "app/MediaFiles.h"
#include "common/DebugTrace.h"
#include "common/PathFunctions.h"
#include "engine/CheckMediaFormat.h"
#include "online/PlaylistFetcher.h"
#include "online/PlaylistLinks.h"
#include "online/browser/OnlineText.h"
#include "platform/core/Files.h"
#include "platform/core/NulPaths.h"
#include "platform/text/TextConv.h"
#include "skin/YXConListBox.h"

#include <chrono>
#include <stdexcept>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>

namespace {

namespace playlistmain {

constexpr size_t kMaxText = 2079;

void CutText(std::wstring& text) {
    if (text.size() > kMaxText) text.resize(kMaxText);
}

bool IsDownloadUrl(const std::wstring& path) {
    return vek::online::StartsWithNoCase(path, L"http://") || vek::online::StartsWithNoCase(path, L"www.");
}

// What identifies a playlist within one add: the URL as written, or the file
// itself (another name for the same file is the same playlist).
std::wstring PlaylistIdentity(const std::wstring& path) {
    if (IsDownloadUrl(path)) return L"url:" + path;
    struct stat st {};
    const std::string native = vek::PathToNative(path);
    if (::stat(native.c_str(), &st) == 0)
        return L"file:" + std::to_wstring(st.st_dev) + L":" + std::to_wstring(st.st_ino);
    return L"path:" + path;
}

// A name that says the file is media of a kind that is never a playlist: its
// content is not probed. A long list of media files then costs no file
// access per entry; names that playlists and their redirector files carry
// (".asx", ".wax", ".asf", ".wma", ".m3u", a ".tmp" copy, no extension ...)
// are still probed.
bool IsPlainMediaName(const std::wstring& path) {
    const int kind = GetMediaFileKind(path);
    if (kind != MEDIA_KIND_VIDEO && kind != MEDIA_KIND_AUDIO) return false;
    const std::wstring extension = vek::online::LowerExtension(path);
    for (const wchar_t* listLike :
         {L".asx", L".wmx", L".wvx", L".wax", L".asf", L".wma", L".wmv", L".m3u", L".pls"})
        if (extension == listLike) return false;
    return true;
}

// What the URL probe answers for a list it will not read (named again inside
// itself, nested too deep, or larger than the player reads): nothing is added.
constexpr int kRefusedList = -1;

// A path the add probes as a playlist: a playlist URL, or a local file whose
// name does not say it is media. Other URLs are entries as they are.
bool MayNameAList(const std::wstring& path) {
    if (IsPlaylistUrl(path)) return true;
    if (!vek::online::UrlScheme(path).empty() || IsDownloadUrl(path)) return false;
    return !IsPlainMediaName(path);
}

bool IsListFormat(int format) {
    return format == MediaFormat::PlaylistAsx || format == MediaFormat::PlaylistReference ||
           format == MediaFormat::PlaylistM3u || format == MediaFormat::PlaylistPls;
}

} // namespace playlistmain

} // namespace

// The state of one add from the caller's point of view: the playlists read so
// far (each is read once), how deep the reading is nested and the address of
// the list being read when it came over the network. The list box is refilled
// once, when the add returns.
struct CPlayListMain::AddSession {
    int depth = 0;
    std::unordered_set<std::wstring> opened;
    bool refreshPending = false;
    std::wstring listUrl;
    int tracing = -1; // whether a trace viewer was there when the add began (-1: not looked for yet)
    std::wstring firstList; // the first playlist the add read (or refused)
    int added = 0;          // entries the add found
};

// The list box's view of the model: rows dragged in the list move their entries.
class CPlayListMain::ListModelLink : public YXListModel {
public:
    explicit ListModelLink(CPlayListMain& owner) : owner_(owner) {}
    void SwapEntries(int a, int b) override { owner_.SwapEntries(a, b); }

private:
    CPlayListMain& owner_;
};

CPlayListMain::CPlayListMain(CGlobalSetting* settings)
    : m_settings(settings), m_listLink(std::make_unique<ListModelLink>(*this)) {}

CPlayListMain::~CPlayListMain() {
    m_fetcher.reset();
    SetListControl(nullptr);
}

void CPlayListMain::SetFetchWindow(HWND window, UINT message) {
    CancelFetches();
    m_fetcher.reset();
    if (window) m_fetcher = std::make_unique<PlaylistFetcher>(window, message);
}

void CPlayListMain::CancelFetches() {
    ++m_fetchGeneration;
    m_fetchesOutstanding = 0;
    m_incoming.clear();
    m_listsGivingNothing.clear();
    if (m_fetcher) m_fetcher->Cancel();
}

bool CPlayListMain::FetchesPending() const {
    return m_fetchesOutstanding > 0 || !m_incoming.empty();
}

int CPlayListMain::Enqueue(PlaylistAddRequest request) {
    const bool local =
        vek::online::UrlScheme(request.strPath).empty() && !playlistmain::IsDownloadUrl(request.strPath);
    const unsigned job = m_fetcher->Start(std::move(request), m_fetchGeneration);
    ++m_fetchesOutstanding;
    // A list on disk of the usual size is read by the time the add returns,
    // as if it were read here; a long one, one behind the network, or one
    // asked for while others are still being read comes in batches afterwards.
    if (!local || m_fetchesOutstanding > 1) return 0;
    m_fetcher->WaitIdle(kInlineReadMs);
    m_lastJobResult = {0, 0};
    DrainFetched();
    return m_lastJobResult.first == job ? m_lastJobResult.second : 0;
}

int CPlayListMain::DrainFetched() {
    m_owner.Check("DrainFetched");
    if (!m_fetcher) return 0;
    for (auto& batch : m_fetcher->Take()) {
        if (batch->generation != m_fetchGeneration) continue; // asked for before a cancel
        for (auto& item : batch->items)
            m_incoming.push_back(std::move(item));
        if (batch->last) {
            if (m_fetchesOutstanding > 0) --m_fetchesOutstanding;
            m_lastJobResult = {batch->job, batch->result};
            for (std::wstring& list : batch->listsGivingNothing)
                m_listsGivingNothing.push_back(std::move(list));
        }
    }
    // The entries go into the list a slice at a time: the thread answers its
    // window between slices however long the list is.
    const auto start = std::chrono::steady_clock::now();
    int added = 0;
    const int redraw = m_pListBox ? std::exchange(m_pListBox->redrawOnChange, 0) : 0;
    while (!m_incoming.empty()) {
        std::unique_ptr<CMediaInfo> item = std::move(m_incoming.front());
        m_incoming.pop_front();
        if (m_pathCount.count(item->m_strPath)) continue; // listed by an earlier add
        IndexAdd(item->m_strPath);
        ++m_nUnplayed;
        if (m_pListBox) m_pListBox->AddItem(item->m_strTitle);
        m_arrItems.push_back(std::move(item));
        ++added;
        if ((added & 63) == 0 && std::chrono::steady_clock::now() - start >= kSliceTime) break;
    }
    if (m_pListBox) {
        m_pListBox->redrawOnChange = redraw;
        // The rows were appended in step with the entries.
        if (added) {
            m_pListBox->ResetAndRepaint();
            Highlight();
        }
    }
    if (!m_incoming.empty()) m_fetcher->Nudge();
    return added;
}

std::vector<std::wstring> CPlayListMain::TakeListsGivingNothing() {
    return std::exchange(m_listsGivingNothing, {});
}

std::wstring CPlayListMain::ReadingListUrl() const {
    return m_session ? m_session->listUrl : std::wstring();
}

bool CPlayListMain::Tracing() const {
    if (!m_session) return Yul::TraceReceiverPresent();
    if (m_session->tracing < 0) m_session->tracing = Yul::TraceReceiverPresent() ? 1 : 0;
    return m_session->tracing != 0;
}

CGlobalSetting& CPlayListMain::Settings() const {
    return m_settings ? *m_settings : g_setting;
}

void CPlayListMain::SetListControl(YXCustomListBox* list) {
    m_owner.Check("SetListControl");
    if (m_pListBox && m_pListBox->playlist == m_listLink.get()) m_pListBox->playlist = nullptr;
    m_pListBox = list;
    if (m_pListBox) m_pListBox->playlist = m_listLink.get();
}

void CPlayListMain::IndexAdd(const std::wstring& path) {
    ++m_pathCount[path];
}

void CPlayListMain::IndexRemove(const std::wstring& path) {
    auto it = m_pathCount.find(path);
    if (it != m_pathCount.end() && --it->second <= 0) m_pathCount.erase(it);
}

void CPlayListMain::Highlight() {
    if (m_pListBox) m_pListBox->SetCurSel(m_nCurrent);
}

void CPlayListMain::SwapEntries(int a, int b) {
    m_owner.Check("SwapEntries");
    const int count = GetCount();
    if (a < 0 || b < 0 || a >= count || b >= count || a == b) return;
    std::swap(m_arrItems[static_cast<size_t>(a)], m_arrItems[static_cast<size_t>(b)]);
    if (m_nCurrent == a)
        m_nCurrent = b;
    else if (m_nCurrent == b)
        m_nCurrent = a;
}

int CPlayListMain::AddPlaylistFile(PlaylistAddRequest request) {
    AddSession local;
    const bool outermost = m_session == nullptr;
    if (outermost) m_session = &local;
    struct Finish {
        CPlayListMain& self;
        bool outermost;
        ~Finish() {
            if (!outermost) return;
            const bool refresh = self.m_session->refreshPending;
            // A playlist that gave nothing (refused, unreadable or empty) is
            // told of; the lists it names are part of it.
            if (!self.m_session->firstList.empty() && self.m_session->added == 0)
                self.m_listsGivingNothing.push_back(self.m_session->firstList);
            self.m_session = nullptr;
            if (refresh) self.RefreshListControl();
        }
    } finish{*this, outermost};

    if (m_cancelled && m_cancelled->load()) return 0;
    // A path holding a NUL would reach the files as the name before the NUL,
    // another file than the entry shows: such an add is refused.
    if (vek::PathHoldsNul(request.strPath) || vek::PathHoldsNul(request.strSubtitle)) {
        Yul::TraceToReceiver(L"AddPlaylistFile: a path holding a NUL is refused");
        return 0;
    }
    // With a window to take them, adds that may read a list go to the
    // fetcher's thread; so does every add while earlier ones are still there,
    // so that the entries keep their order.
    if (outermost && m_fetcher &&
        (FetchesPending() || (request.bProbe && playlistmain::MayNameAList(request.strPath))))
        return Enqueue(std::move(request));

    std::wstring target;
    const auto& resolve = vek::app::Seams().resolveShellShortcut;
    if (resolve && resolve(request.strPath, target)) {
        request.strPath = target;
        request.strTitle = Yul::GetFileNameFromPath(target);
    }
    // The viewer is looked for once per add: each look asks every player process.
    if (Tracing()) Yul::TraceToReceiver(L"AddPlaylistFile [%s] [%s]", request.strTitle, request.strPath);
    request.strPath = vek::online::TrimWhite(request.strPath);
    request.strSubtitle = vek::online::TrimWhite(request.strSubtitle);
    playlistmain::CutText(request.strTitle);
    playlistmain::CutText(request.strPath);
    playlistmain::CutText(request.strSubtitle);

    if (request.bProbe && playlistmain::MayNameAList(request.strPath)) {
        if (IsPlaylistUrl(request.strPath)) {
            // Downloaded once, then probed and read as a copy.
            int format = MediaFormat::PlaylistNone;
            const int result = FetchUrlList(request, format);
            if (format != MediaFormat::PlaylistNone) return result;
        } else {
            const int format = ProbeLocalPlaylistFormat(request.strPath);
            if (format != MediaFormat::PlaylistNone) return ExpandPlaylist(request, format);
        }
    }
    if (m_pathCount.count(request.strPath)) {
        if (Tracing()) Yul::TraceToReceiver(L"AddPlaylistFile: already listed [%s]", request.strPath);
        return 0;
    }
    auto item = std::make_unique<CMediaInfo>();
    item->m_strTitle = request.strTitle;
    item->m_strPath = request.strPath;
    item->m_strSubtitle = request.strSubtitle;
    item->m_nStart = request.nStart;
    item->m_nDuration = request.nDuration;
    item->m_bPlayed = 0;
    item->m_nItemKind = request.nItemKind;
    item->m_nValueA = request.nValueA;
    item->m_nLinkKind = request.nLinkKind;
    IndexAdd(request.strPath);
    ++m_session->added;
    if (m_itemSink) {
        // Read for another model, which takes the entry.
        m_itemSink(std::move(item));
        return 1;
    }
    m_arrItems.push_back(std::move(item));
    ++m_nUnplayed;
    if (m_pListBox) {
        m_pListBox->AddItem(request.strTitle);
        if (request.bRefresh) m_session->refreshPending = true;
    }
    return 1;
}

bool CPlayListMain::EnterPlaylist(const PlaylistAddRequest& request) {
    if (m_session->firstList.empty()) m_session->firstList = request.strPath;
    if (m_session->depth >= kMaxNesting) {
        Yul::TraceToReceiver(L"AddPlaylistFile: nested too deep [%s]", request.strPath);
        return false;
    }
    if (!m_session->opened.insert(playlistmain::PlaylistIdentity(request.strPath)).second) {
        Yul::TraceToReceiver(L"AddPlaylistFile: already read in this add [%s]", request.strPath);
        return false;
    }
    return true;
}

int CPlayListMain::ExpandPlaylist(const PlaylistAddRequest& request, int format) {
    if (!playlistmain::IsListFormat(format)) return 0;
    if (!EnterPlaylist(request)) return 0;
    return ReadList(request, format, request.strPath, L"");
}

int CPlayListMain::FetchUrlList(const PlaylistAddRequest& request, int& format) {
    format = playlistmain::kRefusedList;
    if (!EnterPlaylist(request)) return 0;
    format = MediaFormat::PlaylistNone;
    const std::wstring copy = Yul::MakeTempFileName();
    if (copy.empty()) return 0;
    int status = 0;
    if (PlaylistFetcher::Download(m_downloadSession, request.strPath, copy, kMaxPlaylistDownload, status)) {
        format = ProbeDownloadedPlaylist(copy, request.strPath);
    } else if (status < 0) {
        format = playlistmain::kRefusedList; // larger than the player reads
    } else {
        switch (status) {
        case 401:
            format = MediaFormat::PlaylistHttp401;
            break;
        case 403:
            format = MediaFormat::PlaylistHttp403;
            break;
        case 404:
            format = MediaFormat::PlaylistHttp404;
            break;
        case 406:
            format = MediaFormat::PlaylistHttp406;
            break;
        case 503:
            format = MediaFormat::PlaylistHttp503;
            break;
        default:
            break; // no answer, or no list there: the address is an entry of its own
        }
    }
    int result = 0;
    if (playlistmain::IsListFormat(format)) result = ReadList(request, format, copy, request.strPath);
    DeleteFileW(copy.c_str());
    return result;
}

int CPlayListMain::ReadList(const PlaylistAddRequest& request, int format, const std::wstring& file,
                            const std::wstring& listUrl) {
    ++m_session->depth;
    const std::wstring outerUrl = std::exchange(m_session->listUrl, listUrl);
    int result = 0;
    switch (format) {
    case MediaFormat::PlaylistAsx:
        result = ReadAsxPlaylist(request.strTitle, file, request.strSubtitle);
        break;
    case MediaFormat::PlaylistReference:
        result = ReadReferencePlaylist(request.strTitle, file, request.strSubtitle);
        break;
    case MediaFormat::PlaylistM3u:
        result = ReadM3uPlaylist(request.strTitle, file, request.strSubtitle);
        break;
    default:
        result = ReadPlsPlaylist(request.strTitle, file, request.strSubtitle);
        break;
    }
    m_session->listUrl = outerUrl;
    --m_session->depth;
    return result;
}

int CPlayListMain::RemoveAt(int index) {
    m_owner.Check("RemoveAt");
    if (index < 0 || index >= GetCount()) throw std::invalid_argument("playlist index out of range");
    std::unique_ptr<CMediaInfo> removed = std::move(m_arrItems[static_cast<size_t>(index)]);
    m_arrItems.erase(m_arrItems.begin() + index);
    IndexRemove(removed->m_strPath);
    if (removed->m_bPlayed == 0 && m_nUnplayed > 0) --m_nUnplayed;
    if (index < m_nCurrent) --m_nCurrent;
    return 1;
}

void CPlayListMain::RemoveAll() {
    m_owner.Check("RemoveAll");
    // Lists still being read would fill the emptied list.
    CancelFetches();
    m_nCurrent = -1;
    m_arrItems.clear();
    m_arrItems.shrink_to_fit();
    m_pathCount.clear();
    if (m_pListBox) m_pListBox->DeleteAll();
    Settings().dCurPlayRate = 1.0;
    m_nUnplayed = 0;
    m_bShuffleOnce = 1;
}

int CPlayListMain::ReplaceItem(CMediaInfo* item) {
    m_owner.Check("ReplaceItem");
    if (!item) return 0;
    const int index = FindByPath(item->m_strPath);
    if (index < 0) return 0;
    m_arrItems[static_cast<size_t>(index)].reset(item);
    if (m_pListBox) {
        m_pListBox->SetItemText(index, item->m_strTitle);
        m_pListBox->ResetAndRepaint();
    }
    return 1;
}

int CPlayListMain::FindByPath(const std::wstring& path) const {
    if (!m_pathCount.count(path)) return -1;
    for (size_t i = 0; i < m_arrItems.size(); ++i)
        if (m_arrItems[i]->m_strPath == path) return static_cast<int>(i);
    return -1;
}

std::wstring CPlayListMain::GetPathAt(int index) const {
    if (index < 0 || index >= GetCount()) throw std::invalid_argument("playlist index out of range");
    return m_arrItems[static_cast<size_t>(index)]->m_strPath;
}

CMediaInfo* CPlayListMain::GetCurrentItem() {
    m_owner.Check("GetCurrentItem");
    if (m_nCurrent < 0 || m_arrItems.empty()) return nullptr;
    if (m_nCurrent >= GetCount()) m_nCurrent = GetCount() - 1;
    return m_arrItems[static_cast<size_t>(m_nCurrent)].get();
}

int CPlayListMain::GetCurrentInfo(std::wstring& title, std::wstring& path, std::wstring& subtitle) {
    const CMediaInfo* item = GetCurrentItem();
    if (!item) return 0;
    title = item->m_strTitle;
    path = item->m_strPath;
    subtitle = item->m_strSubtitle;
    return 1;
}

int CPlayListMain::GetCurrentPath(std::wstring& path) {
    std::wstring title, subtitle;
    return GetCurrentInfo(title, path, subtitle);
}

int CPlayListMain::GetCurrentPathAndText(std::wstring& path, std::wstring& subtitle) {
    std::wstring title;
    return GetCurrentInfo(title, path, subtitle);
}

CMediaInfo* CPlayListMain::SelectFirst() {
    m_owner.Check("SelectFirst");
    if (m_arrItems.empty()) return nullptr;
    m_nCurrent = 0;
    Highlight();
    return m_arrItems.front().get();
}

int CPlayListMain::SelectByPath(const std::wstring& path) {
    m_owner.Check("SelectByPath");
    const int index = FindByPath(path);
    if (index < 0) return 0;
    m_nCurrent = index;
    Highlight();
    return 1;
}

int CPlayListMain::SelectItem(const CMediaInfo* item) {
    m_owner.Check("SelectItem");
    for (size_t i = 0; i < m_arrItems.size(); ++i) {
        if (m_arrItems[i].get() != item) continue;
        m_nCurrent = static_cast<int>(i);
        Highlight();
        return 1;
    }
    return 0;
}

void CPlayListMain::RefreshListControl() {
    m_owner.Check("RefreshListControl");
    if (!m_pListBox) return;
    m_pListBox->redrawOnChange = 0;
    m_pListBox->DeleteAll();
    for (const auto& item : m_arrItems) {
        const int row = m_pListBox->InsertItem(m_pListBox->ItemCount(), item->m_strTitle, 0);
        if (row >= 0) m_pListBox->items[static_cast<size_t>(row)].flags = 0;
    }
    m_pListBox->redrawOnChange = 1;
    m_pListBox->ResetAndRepaint();
    Highlight();
}
