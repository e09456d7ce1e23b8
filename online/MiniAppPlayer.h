#pragma once
// The player's side of the web mini-app: owns the list and view bridges,
// carries the pages' calls to the main window, keeps the mini-app's bookmark
// and watch-history database, the current item and the items waiting to be
// recorded in the watch history, and names the player in the browsers' user
// agent.
//
// Main-window entry points: construct it with the watch-history setting,
// Initialize with the skin's two browser controls, AddWatchHistory when a
// mini-app item is shown, AddCurrentBookmark for the favourite button,
// FireUIEvent for the player's events (list bridge first), and the database,
// current item and page video state for the rest.

#include "online/LocalDBMS.h"
#include "host/MiniAppPlayerCallback.h"
#include "online/WebBrowserBridge.h"

#include <map>
#include <memory>
#include <string>

class MiniAppPlayer : public IJSObjectCallback, public IWebBrowserCallback {
public:
    explicit MiniAppPlayer(int* watchHistorySwitch);
    ~MiniAppPlayer() override;
    MiniAppPlayer(const MiniAppPlayer&) = delete;
    MiniAppPlayer& operator=(const MiniAppPlayer&) = delete;

    // Attaches the bridges to the hosts (a null host leaves that bridge
    // detached) and opens the database afresh; a new database gets the default
    // bookmarks. An empty database path means the maker's common data folder.
    void Initialize(CWebBrowserWnd* viewHost, CWebBrowserWnd* listHost, IMiniAppPlayerCallback* mainWindow,
                    int unused = 0);
    // Records the pending item of that playurl in the watch history.
    void AddWatchHistory(const std::wstring& playurl);
    // Stores the current item as a bookmark and shows it as one.
    void AddCurrentBookmark();
    // The player's event to the list page, then to the view page.
    void FireUIEvent(int eventId);

    // The database file: the maker's common data folder + "vekplayer.db"
    // unless set before Initialize (tests).
    void SetDatabasePath(const std::wstring& path) { m_databasePath = path; }
    // The user agent suffix "VEKPLAYER_<language>/<version>".
    static std::wstring UserAgentSuffix(const std::wstring& languageCode);

    // IWebBrowserCallback
    void OnBeforeNavigate(const std::wstring&) override {}
    void OnNavigateComplete(const std::wstring& url, WebBrowserBase* bridge) override;

    // IJSObjectCallback
    void Eval(int target, const std::wstring& script) override;
    int GetPlayerState() override;
    void SetMiniWebVisible(int visible) override;
    void EnqueueFile(const std::wstring& url, const std::wstring& title, bool flag) override;
    void PlayFile(const std::wstring& url, const std::wstring& title, bool flag) override;
    void ClearPlayList() override;
    void PlayFirst() override;
    void PlayNext() override;
    void PlayPrevious() override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    void SeekForward() override;
    void SeekBackward() override;
    void SeekForwardEx() override;
    void SeekBackwardEx() override;
    void NextFile() override;
    void PreviousFile() override;
    void SetVolume(int volume) override;
    void GetVolume(int* volume) override;
    void VideoEnded() override;
    bool AddEventListener(const std::wstring&, const std::wstring&) override { return false; }
    void Navigate(const std::wstring& url, int target) override;
    void ShowMiniWebWnd(bool show) override;
    int WhoAmI() override { return 0; }
    void SetPosition(const LONGLONG* position) override;
    void SetRange(const LONGLONG* range) override;
    void RaiseEvent(int eventId) override;
    void APIPlayFile(const MiniAppMediaItem& item) override;
    void APIAddPlayList(const MiniAppMediaItem& item) override;
    void APISetBookmarkInfo(const MiniAppMediaItem& item) override;
    void APIDelBookmark(const std::wstring& detaillink) override;
    void APIAddBookmark(const MiniAppMediaItem& item) override;
    void APIGetBookmarkList(std::vector<MiniAppMediaItem>& list) override;
    void APIGetWatchHistoryList(std::vector<MiniAppMediaItem>& list) override;
    void APISetGnbBackgroundColor(int colour) override;
    void APISetWatchHistoryState(int state) override;
    int APIGetWatchHistoryState(int* state) override;
    void APIDelWatchHistory(const std::wstring& detaillink) override;

    IMiniAppPlayerCallback* m_pMainWnd = nullptr;
    WebBrowserView m_view;
    WebBrowserList m_list;
    int m_nPageVideoState = 0;
    std::map<std::wstring, MiniAppMediaItem> m_pending;
    std::shared_ptr<LocalDBMS> m_spDatabase;
    MiniAppMediaItem m_current;
    int* m_pWatchHistorySwitch = nullptr;

private:
    void OpenDatabase();
    bool SwitchOn() const { return m_pWatchHistorySwitch && *m_pWatchHistorySwitch != 0; }
    std::wstring m_databasePath;
};

namespace vek::online {
MediaItemRecord ToRecord(const MiniAppMediaItem& item);
MiniAppMediaItem FromRecord(const MediaItemRecord& record);
} // namespace vek::online
