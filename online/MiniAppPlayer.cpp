// The web mini-app host.

#include "online/MiniAppPlayer.h"

#include "app/GlobalSetting.h"
#include "app/GlobalTexts.h"
#include "app/ProgramIdentity.h"
#include "common/PathFunctions.h"
#include "platform/core/AtomicFiles.h"
#include "platform/core/Files.h"

namespace vek::online {

// Connects the two web bridges, list and view, with the main window and a local database. Page
// calls arrive as callback methods; most go straight to m_pMainWnd and do nothing while it is
// null, so Initialize has to run first. Items a page plays or queues wait in m_pending under their
// playurl until AddWatchHistory moves them into the database, provided the watch-history switch is
// on. m_current holds the item that the favourite button refers to.
MediaItemRecord ToRecord(const MiniAppMediaItem& i) {
    return MediaItemRecord(i.detaillink, i.type, i.title, i.thumbnail, i.playurl, i.id, i.duration);
}

// The value order differs from ToRecord: type comes first here, while MediaItemRecord's
// constructor starts with detaillink. Keep each order matched to its own type.
MiniAppMediaItem FromRecord(const MediaItemRecord& r) {
    return MiniAppMediaItem{r.type, r.title, r.thumbnail, r.detaillink, r.playurl, r.id, r.duration};
}

} // namespace vek::online

namespace {
constexpr size_t kMiniAppHistoryLimit = 100;
} // namespace

// Keeps the pointer to the switch, not its value, so the int must outlive the player; a null
// pointer counts as off. The bridges are linked to each other here, before Initialize attaches
// either to a host.
MiniAppPlayer::MiniAppPlayer(int* watchHistorySwitch)
    : m_view(this), m_list(this), m_pWatchHistorySwitch(watchHistorySwitch) {
    m_view.m_pOther = &m_list;
    m_list.m_pOther = &m_view;
    CWebBrowserWnd::SetUserAgentSuffix(UserAgentSuffix(LanguageCodeOf(g_setting.nSettingLanguage)));
}

MiniAppPlayer::~MiniAppPlayer() = default;

std::wstring MiniAppPlayer::UserAgentSuffix(const std::wstring& languageCode) {
    // The version text "2, 2, 72, 5234" as dotted numbers.
    std::wstring version = L"2, 2, 72, 5234";
    // Ends because the replacement holds no ", " itself: "2, 2, 72, 5234" becomes "2.2, 72, 5234",
    // then "2.2.72, 5234", then "2.2.72.5234".
    for (size_t at; (at = version.find(L", ")) != std::wstring::npos;) version.replace(at, 2, L".");
    return L"VEKPLAYER_" + languageCode + L"/" + vek::online::TrimWhite(version);
}

void MiniAppPlayer::Initialize(CWebBrowserWnd* viewHost, CWebBrowserWnd* listHost,
                               IMiniAppPlayerCallback* mainWindow, int) {
    m_pMainWnd = mainWindow;
    m_list.Attach(listHost, std::wstring());
    m_view.Attach(viewHost, std::wstring());
    OpenDatabase();
}

void MiniAppPlayer::OpenDatabase() {
    std::wstring path = m_databasePath;
    if (path.empty()) {
        const std::wstring folder = Yul::GetMakerCommonAppDataFolder();
        path = folder + kMiniAppDatabaseName;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // Decided before the database is opened, since opening may create the file and a new one would
    // then look old.
    const bool isNew = attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY);
    // The watch history and the user's bookmarks: private (the database's
    // journal files take the database's mode).
    if (!(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)))
        vek::MakeFilePrivate(path);
    m_spDatabase = std::make_shared<LocalDBMS>(path);
    // Defaults go into a new database only, so a default bookmark the user deleted does not come
    // back at the next start.
    if (!isNew) return;
    for (const DefaultMediaRecord& d : DefaultMiniAppRecords())
        m_spDatabase->Bookmarks().Upsert(
            MediaItemRecord(d.detailLink, d.type, d.title, d.thumbnail, d.playAddress, d.id, d.duration));
}

// Uses up the pending item: a second call with the same playurl records nothing until a page plays
// or queues it again.
void MiniAppPlayer::AddWatchHistory(const std::wstring& playurl) {
    if (!SwitchOn()) return;
    const auto it = m_pending.find(playurl);
    if (it == m_pending.end()) return;
    // With 99 rows stored the item is still written; from 100 on nothing is, yet the item leaves
    // m_pending all the same.
    if (m_spDatabase && m_spDatabase->WatchHistory().rows().size() < kMiniAppHistoryLimit)
        m_spDatabase->WatchHistory().Upsert(vek::online::ToRecord(it->second));
    m_pending.erase(it);
}

void MiniAppPlayer::AddCurrentBookmark() {
    if (m_spDatabase) m_spDatabase->Bookmarks().Upsert(vek::online::ToRecord(m_current));
    if (m_pMainWnd) m_pMainWnd->SetFavoriteState(2);
}

void MiniAppPlayer::FireUIEvent(int eventId) {
    m_list.FireUIEvent(eventId);
    m_view.FireUIEvent(eventId);
}

// Navigation in either bridge registers this player again with the script objects of both; objects
// not derived from MiniAppBaseObject are skipped.
void MiniAppPlayer::OnNavigateComplete(const std::wstring&, WebBrowserBase* bridge) {
    for (WebBrowserBase* b : {static_cast<WebBrowserBase*>(&m_list), static_cast<WebBrowserBase*>(&m_view)})
        for (CJSObject* o : b->ScriptObjects())
            if (auto* base = dynamic_cast<MiniAppBaseObject*>(o)) base->Register(this);
    // Only the list page's navigation changes the favourite button; the view page's leaves it
    // alone.
    if (bridge == &m_list && m_pMainWnd) m_pMainWnd->SetFavoriteState(3);
}

// Target 1 is the list page and 2 the view page, as in Navigate; other values are ignored.
void MiniAppPlayer::Eval(int target, const std::wstring& script) {
    if (target == 1) {
        m_list.RunScript(script);
    } else if (target == 2) {
        m_view.RunScript(script);
        if (m_pMainWnd) m_pMainWnd->ShowWebMovie(0);
    }
}

int MiniAppPlayer::GetPlayerState() {
    return m_pMainWnd ? m_pMainWnd->IsMiniAppItemShown() : 0;
}

void MiniAppPlayer::SetMiniWebVisible(int visible) {
    if (m_pMainWnd) m_pMainWnd->SetWebMovieVisible(visible);
}

void MiniAppPlayer::EnqueueFile(const std::wstring& url, const std::wstring& title, bool flag) {
    if (m_pMainWnd) m_pMainWnd->EnqueueFile(url, title, flag);
}

void MiniAppPlayer::PlayFile(const std::wstring& url, const std::wstring& title, bool flag) {
    if (m_pMainWnd) m_pMainWnd->PlayFile(url, title, flag);
}

void MiniAppPlayer::ClearPlayList() {
    if (m_pMainWnd) m_pMainWnd->ClearPlaylist();
}
void MiniAppPlayer::PlayFirst() {
    if (m_pMainWnd) m_pMainWnd->PlayFirst();
}
void MiniAppPlayer::PlayNext() {
    if (m_pMainWnd) m_pMainWnd->PlayNext();
}
void MiniAppPlayer::PlayPrevious() {
    if (m_pMainWnd) m_pMainWnd->PlayPrevious();
}
void MiniAppPlayer::Play() {
    if (m_pMainWnd) m_pMainWnd->Play();
}
void MiniAppPlayer::Pause() {
    if (m_pMainWnd) m_pMainWnd->Pause();
}
void MiniAppPlayer::Stop() {
    if (m_pMainWnd) m_pMainWnd->Stop();
}
void MiniAppPlayer::SeekForward() {
    if (m_pMainWnd) m_pMainWnd->Forward();
}
void MiniAppPlayer::SeekBackward() {
    if (m_pMainWnd) m_pMainWnd->Rewind();
}
void MiniAppPlayer::SeekForwardEx() {
    if (m_pMainWnd) m_pMainWnd->ForwardEx();
}
void MiniAppPlayer::SeekBackwardEx() {
    if (m_pMainWnd) m_pMainWnd->RewindEx();
}
void MiniAppPlayer::NextFile() {
    if (m_pMainWnd) m_pMainWnd->ForwardFile();
}
void MiniAppPlayer::PreviousFile() {
    if (m_pMainWnd) m_pMainWnd->RewindFile();
}
void MiniAppPlayer::SetVolume(int volume) {
    if (m_pMainWnd) m_pMainWnd->SetVolume(volume);
}
// Without a main window *volume is left untouched, so the caller should set it beforehand.
void MiniAppPlayer::GetVolume(int* volume) {
    if (m_pMainWnd) m_pMainWnd->GetVolume(volume);
}
void MiniAppPlayer::VideoEnded() {
    if (m_pMainWnd) m_pMainWnd->OnVideoEvent(1002);
}

// A bridge that was given no host in Initialize is skipped.
void MiniAppPlayer::Navigate(const std::wstring& url, int target) {
    if (url.empty()) return;
    if (target == 1 && m_list.Host())
        m_list.Host()->Navigate(url, true);
    else if (target == 2 && m_view.Host())
        m_view.Host()->Navigate(url, true);
}

void MiniAppPlayer::ShowMiniWebWnd(bool show) {
    if (m_pMainWnd) m_pMainWnd->ShowChannelWindow(show ? 1 : 0);
}
void MiniAppPlayer::SetPosition(const LONGLONG* position) {
    if (m_pMainWnd) m_pMainWnd->SetPosition(position);
}
void MiniAppPlayer::SetRange(const LONGLONG* range) {
    if (m_pMainWnd) m_pMainWnd->SetRange(range);
}
void MiniAppPlayer::RaiseEvent(int eventId) {
    if (m_pMainWnd) m_pMainWnd->OnVideoEvent(eventId);
}

void MiniAppPlayer::APIPlayFile(const MiniAppMediaItem& item) {
    if (SwitchOn()) {
        // Playing replaces what was waiting: with A and B pending, playing C leaves only C. This
        // comes before PlayFile so that the item is already there if the main window calls
        // AddWatchHistory during that call.
        m_pending.clear();
        m_pending[item.playurl] = item;
    }
    if (m_pMainWnd) m_pMainWnd->PlayFile(item.playurl, item.title, false);
}

void MiniAppPlayer::APIAddPlayList(const MiniAppMediaItem& item) {
    if (m_pMainWnd) m_pMainWnd->EnqueueFile(item.playurl, item.title, false);
    // emplace keeps the item already waiting under the same playurl, whereas APIPlayFile
    // overwrites.
    if (SwitchOn()) m_pending.emplace(item.playurl, item);
}

// Makes the item current and looks it up by detaillink: state 2 when a bookmark is found, 1 when
// not or when there is no database.
void MiniAppPlayer::APISetBookmarkInfo(const MiniAppMediaItem& item) {
    m_current = item;
    int state = 1;
    MediaItemRecord found;
    if (m_spDatabase && m_spDatabase->FindBookmark(item.detaillink, found) == 1) state = 2;
    if (m_pMainWnd) m_pMainWnd->SetFavoriteState(state);
}

void MiniAppPlayer::APIDelBookmark(const std::wstring& detaillink) {
    if (m_spDatabase) m_spDatabase->DeleteBookmark(detaillink);
    // A copy, because APISetBookmarkInfo assigns its argument to m_current. Running it again
    // refreshes the button: deleting the current item's bookmark takes the state from 2 to 1.
    const MiniAppMediaItem current = m_current;
    APISetBookmarkInfo(current);
}

// Unlike AddCurrentBookmark, this changes neither m_current nor the button.
void MiniAppPlayer::APIAddBookmark(const MiniAppMediaItem& item) {
    if (m_spDatabase) m_spDatabase->Bookmarks().Upsert(vek::online::ToRecord(item));
}

// Reloads the rows first, then appends to the list without clearing it; with no database the list
// stays as passed.
void MiniAppPlayer::APIGetBookmarkList(std::vector<MiniAppMediaItem>& list) {
    if (!m_spDatabase) return;
    m_spDatabase->Bookmarks().Load();
    for (const MediaItemRecord& r : m_spDatabase->Bookmarks().rows()) list.push_back(vek::online::FromRecord(r));
}

void MiniAppPlayer::APIGetWatchHistoryList(std::vector<MiniAppMediaItem>& list) {
    if (!m_spDatabase) return;
    m_spDatabase->WatchHistory().Load();
    for (const MediaItemRecord& r : m_spDatabase->WatchHistory().rows()) list.push_back(vek::online::FromRecord(r));
}

void MiniAppPlayer::APISetGnbBackgroundColor(int colour) {
    if (m_pMainWnd) m_pMainWnd->SetWebBackgroundColor(colour);
}

// Writes through to the int given to the constructor, so the next SwitchOn call sees it. Turning
// it off leaves m_pending as it is.
void MiniAppPlayer::APISetWatchHistoryState(int state) {
    if (m_pWatchHistorySwitch) *m_pWatchHistorySwitch = state;
}

// Returns 1 even when state is null; a missing switch reads as 0.
int MiniAppPlayer::APIGetWatchHistoryState(int* state) {
    if (state) *state = m_pWatchHistorySwitch ? *m_pWatchHistorySwitch : 0;
    return 1;
}

void MiniAppPlayer::APIDelWatchHistory(const std::wstring& detaillink) {
    if (m_spDatabase) m_spDatabase->DeleteWatchHistory(detaillink);
}
