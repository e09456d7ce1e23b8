#pragma once
// Playlists read away from the thread that adds them (the GUI thread). An add
// that may name a playlist goes to a thread of the fetcher, where a playlist
// model of its own runs the add as the window's model would: it probes the
// path, downloads a list named by URL, reads the list and the lists it names.
// The entries it finds are handed back in batches as they come; the window's
// thread takes them (Take) when the fetcher's message arrives and appends
// them to its list. Adds are run one after another, so that their entries
// keep the order in which they were asked for. Cancel drops the adds waiting,
// ends the one under way at once (a download's connection is closed) and
// drops the batches not yet taken.

#include "online/PlayListMain.h"
#include "platform/core/WinTypes.h"

#include <memory>
#include <string>
#include <vector>

// Entries an add found, handed to the window's thread.
struct PlaylistBatch {
    unsigned generation = 0; // the model's generation when the add was asked for
    unsigned job = 0;        // which add
    std::vector<std::unique_ptr<CMediaInfo>> items;
    bool last = false; // the add has ended; `result` is its result
    int result = 0;
    std::vector<std::wstring> listsGivingNothing; // with the last batch: the add's lists that gave nothing
};

class PlaylistFetcher {
public:
    // `window` is sent `message` (wParam and lParam 0) when batches wait to be taken.
    PlaylistFetcher(HWND window, UINT message);
    // Cancels, and gives the thread a moment to end; a thread still in a call
    // that a cancel cannot end (a name lookup) is left to end on its own.
    ~PlaylistFetcher();
    PlaylistFetcher(const PlaylistFetcher&) = delete;
    PlaylistFetcher& operator=(const PlaylistFetcher&) = delete;

    // Queues an add; its number (for the batches).
    unsigned Start(PlaylistAddRequest request, unsigned generation);
    // Waits up to `ms` until every add asked for has ended.
    bool WaitIdle(int ms);
    // The batches handed back so far, in order.
    std::vector<std::unique_ptr<PlaylistBatch>> Take();
    void Cancel();

    // Asks for another turn of the window (another message).
    void Nudge();

    // The download of one list into `file` (at most `limit` bytes) on the
    // caller's thread. The HTTP status of the answer goes to `status` (0 when
    // none came, -1 for a list over the limit). A null session downloads
    // without a way to end it early.
    using Session = PlaylistFetcherSession;
    static bool Download(Session* session, const std::wstring& url, const std::wstring& file, DWORD limit,
                         int& status);

private:
    struct State;
    class Sink;
    static void Run(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};
