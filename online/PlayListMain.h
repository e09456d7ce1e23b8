#pragma once
// The player's playlist: the ordered entries, the current one and the mirror
// of the list in the skin's playlist list box. Every add goes through
// AddPlaylistFile, which, when asked to probe, expands playlist files (ASX,
// reference lists, M3U and text lists, PLS; local or downloaded) into their
// entries instead of adding the file itself. The model never opens media.

#include "online/MediaInfo.h"
#include "platform/core/ThreadOwner.h"
#include "platform/core/WinTypes.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CGlobalSetting;
class PlaylistFetcher;
struct PlaylistFetcherSession;
class YXCustomListBox;
class YXListModel;

// The record of one add.
struct PlaylistAddRequest {
    std::wstring strTitle;
    std::wstring strPath;     // path or URL of the entry, or of a playlist file
    std::wstring strSubtitle; // handed on to every entry of a playlist read from the path
    LONGLONG nStart = 0;      // seconds
    LONGLONG nDuration = 0;   // seconds
    int bProbe = 0;           // first examine the path as a playlist
    int nItemKind = 0;
    int nValueA = 1;
    int nLinkKind = 2;
    int bRefresh = 1; // refill the list box after adding
};
// The main window's name for the same record.
using SPlaylistAddItem = PlaylistAddRequest;

class CPlayListMain {
public:
    // Playlists nested deeper than this are not read (a list naming itself
    // through other lists or URLs would otherwise never end).
    static constexpr int kMaxNesting = 8;
    // Playlists larger than this are not downloaded.
    static constexpr DWORD kMaxPlaylistDownload = 8u << 20;

    explicit CPlayListMain(CGlobalSetting* settings = nullptr); // null: the program's settings
    ~CPlayListMain();
    CPlayListMain(const CPlayListMain&) = delete;
    CPlayListMain& operator=(const CPlayListMain&) = delete;

    // 1 when an entry was added directly, the reader's result for a playlist,
    // 0 when nothing was added (a path already listed, a playlist that cannot
    // be downloaded or read, one already being read in this add, or one nested
    // too deep) or when a playlist URL went to be fetched (see SetFetchWindow).
    int AddPlaylistFile(PlaylistAddRequest request);

    // With a window to tell, adds that may read a playlist (a path whose name
    // does not say it is media, or a playlist URL) run on a thread of their
    // own, and so does every add while earlier ones are still there. A list on
    // disk that is read within a moment is in the list when the add returns
    // (with the reader's result); the entries of a longer one, or of one
    // behind the network, come afterwards: `window` is sent `message` and
    // calls DrainFetched, which adds them a slice at a time. Such an add
    // returns 0. Without a window (null) every add runs inside the call.
    void SetFetchWindow(HWND window, UINT message);
    // Appends the entries that adds on the fetcher's thread found, for a
    // moment at most, and asks for another turn when more wait; how many.
    int DrainFetched();
    // Drops the adds under way: none of them adds anything afterwards.
    // RemoveAll cancels them too.
    void CancelFetches();
    // Adds asked for whose entries are not all in the list yet.
    bool FetchesPending() const;
    // The playlists that adds read (or refused: nested too deep, too large,
    // not readable) and that gave no entry, since the last call; in order.
    std::vector<std::wstring> TakeListsGivingNothing();

    // Deletes the entry; an index before the current one moves the current
    // index down. The list box is left to the caller. Throws
    // std::invalid_argument for an index outside the list.
    int RemoveAt(int index);
    // Deletes every entry and list-box row; the playback rate back to 1.0.
    void RemoveAll();
    // Takes `item` in place of the entry with the same path (1), or leaves it
    // to the caller when no entry has that path (0).
    int ReplaceItem(CMediaInfo* item);
    int FindByPath(const std::wstring& path) const;
    // Throws std::invalid_argument for an index outside the list.
    std::wstring GetPathAt(int index) const;
    // The current entry (a current index past the end is first set to the
    // last); null when there is none.
    CMediaInfo* GetCurrentItem();
    int GetCurrentInfo(std::wstring& title, std::wstring& path, std::wstring& subtitle);
    int GetCurrentPath(std::wstring& path);
    int GetCurrentPathAndText(std::wstring& path, std::wstring& subtitle);
    CMediaInfo* SelectFirst();
    int SelectByPath(const std::wstring& path);
    int SelectItem(const CMediaInfo* item);
    void RefreshListControl();
    // Sorts by the "sort with folder" setting (by path when set, else by
    // title); the current entry stays current.
    void Sort(int descending);
    void SortByPath();
    // Ascending by the plain title comparison, whatever the settings say.
    void SortByName();
    // Sort's steps with a given comparator (one of the eight below).
    void SortWith(int (*comparator)(const CMediaInfo*, const CMediaInfo*));
    // Writes the list as a UTF-16 ASX file, replacing the file whole (a kill
    // or a full disk leaves the old file, never a cut one); 0 when it cannot
    // be written. A private file gets mode 0600 whatever it had.
    int SaveAsx(const std::wstring& path, bool privateFile = false) const;

    // Binds the skin's playlist list box (null unbinds); rows moved by
    // dragging in the list move their entries here.
    void SetListControl(YXCustomListBox* list);
    int GetCount() const { return static_cast<int>(m_arrItems.size()); }

    // The readers; each adds the file's entries through AddPlaylistFile.
    int ReadAsxPlaylist(const std::wstring& title, const std::wstring& file, const std::wstring& subtitle);
    int ReadReferencePlaylist(const std::wstring& title, const std::wstring& file, const std::wstring& subtitle);
    int ReadM3uPlaylist(const std::wstring& title, const std::wstring& file, const std::wstring& subtitle);
    int ReadPlsPlaylist(const std::wstring& title, const std::wstring& file, const std::wstring& subtitle);

    int m_nUnplayed = 0; // entries whose played flag is 0
    std::vector<std::unique_ptr<CMediaInfo>> m_arrItems;
    int m_nCurrent = -1;
    YXCustomListBox* m_pListBox = nullptr; // not owned
    int m_bShuffleOnce = 1;                 // random play is allowed once more

private:
    struct AddSession;
    class ListModelLink;

    CGlobalSetting& Settings() const;
    void Highlight();
    void SwapEntries(int a, int b);
    void IndexAdd(const std::wstring& path);
    void IndexRemove(const std::wstring& path);
    int ExpandPlaylist(const PlaylistAddRequest& request, int format);
    bool EnterPlaylist(const PlaylistAddRequest& request);
    // Downloads a playlist URL and reads the copy when it is a list; `format`
    // is the copy's form, a download error or kRefusedList, PlaylistNone when
    // the address is to be listed as it is.
    int FetchUrlList(const PlaylistAddRequest& request, int& format);
    int ReadList(const PlaylistAddRequest& request, int format, const std::wstring& file,
                 const std::wstring& listUrl);
    int Enqueue(PlaylistAddRequest request);
    // The address of the list being read when it came over the network.
    std::wstring ReadingListUrl() const;
    // Whether a trace viewer takes the lines of this add.
    bool Tracing() const;

    CGlobalSetting* m_settings;
    // How many entries hold each path, so that an add need not walk the list.
    std::unordered_map<std::wstring, int> m_pathCount;
    AddSession* m_session = nullptr; // the add being expanded, if any
    std::unique_ptr<ListModelLink> m_listLink;
    // How long an add waits for a list on disk to be read on the fetcher's
    // thread, and how long one turn of DrainFetched appends entries.
    static constexpr int kInlineReadMs = 250;
    static constexpr std::chrono::milliseconds kSliceTime{30};
    std::unique_ptr<PlaylistFetcher> m_fetcher;
    unsigned m_fetchGeneration = 0;                     // adds of an older generation were cancelled
    int m_fetchesOutstanding = 0;                       // adds on the fetcher's thread not ended yet
    std::deque<std::unique_ptr<CMediaInfo>> m_incoming; // found, not yet appended
    std::pair<unsigned, int> m_lastJobResult{0, 0};     // the last add that ended, and its result
    std::vector<std::wstring> m_listsGivingNothing;     // see TakeListsGivingNothing

    // Set when the model runs an add on the fetcher's thread.
    friend class PlaylistFetcher;
    PlaylistFetcherSession* m_downloadSession = nullptr;         // its downloads end when it is cancelled
    const std::atomic<bool>* m_cancelled = nullptr;              // the add ends early once set
    std::function<void(std::unique_ptr<CMediaInfo>)> m_itemSink; // takes the entries instead of the list
    // The entries and the current one belong to the thread that made the
    // model (the window's); the fetcher's thread gives its entries to the sink.
    vek::ThreadOwner m_owner{"CPlayListMain"};
};

// Seconds of "h:m:s" (up to three numbers of decimal digits, filled from the
// left); any other character gives 0.
LONGLONG ParseClockTime(const std::wstring& text);

// The entry comparators: negative, zero or positive.
int CompareByTitle(const CMediaInfo* a, const CMediaInfo* b);
int CompareByTitleDescending(const CMediaInfo* a, const CMediaInfo* b);
int CompareByPath(const CMediaInfo* a, const CMediaInfo* b);
int CompareByPathDescending(const CMediaInfo* a, const CMediaInfo* b);
int CompareByTitleStem(const CMediaInfo* a, const CMediaInfo* b);
int CompareByTitleStemDescending(const CMediaInfo* a, const CMediaInfo* b);
int CompareByPathStem(const CMediaInfo* a, const CMediaInfo* b);
int CompareByPathStemDescending(const CMediaInfo* a, const CMediaInfo* b);
// The comparator Sort uses for a key (path or title), a direction and the
// system: Windows XP (code 11) leaves extensions out when Explorer hides them,
// Vista (13) always, every other version compares full keys.
using PlaylistComparator = int (*)(const CMediaInfo*, const CMediaInfo*);
PlaylistComparator ChoosePlaylistComparator(bool byPath, bool descending, int windowsVersionCode,
                                            bool hideFileExtensions);
