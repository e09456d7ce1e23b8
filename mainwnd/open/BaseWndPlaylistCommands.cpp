// The playlist commands: adding paths, URLs, folders and wildcard patterns;
// choosing what plays (first, next at the end of playback, previous and next,
// by index, by path, at random); repeat and shuffle. Every way of playing an
// entry ends in OpenPlaylistEntry, which turns the entry into an open request.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/MediaFiles.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/TextFunctions.h"
#include "engine/CheckMediaFormat.h"
#include "engine/ServiceLinks.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/OpenMediaCalls.h"
#include "online/KezInfo.h"
#include "online/PlayListMain.h"
#include "platform/core/Files.h"
#include "platform/core/Time.h"
#include "platform/text/Format.h"
#include "skin/YXConListBox.h"

#include <deque>
#include <set>
#include <sys/stat.h>

namespace mainwnd::playlist_commands {

// Folder identity on disk, so that a symbolic link back up the tree does not
// make the folder walk endless.
bool FolderIdentity(const std::wstring& folder, std::pair<dev_t, ino_t>& id) {
    // stat follows symbolic links, so a link and the folder it points to give the same device and
    // inode pair. A path that cannot be read, or that is no folder, returns false and leaves id
    // untouched.
    struct stat st {};
    if (::stat(vek::PathToNative(folder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Names are joined to the result without a further separator, so the slash has to be there.
// "/music" becomes "/music/", "/music/" stays as it is, and an empty string becomes "/".
std::wstring WithSlash(std::wstring folder) {
    if (folder.empty() || folder.back() != L'/') folder += L'/';
    return folder;
}

// The folder walk and the wildcard search share this test. Other kinds GetMediaFileKind may report
// are passed over by both.
bool IsMediaKind(const std::wstring& path) {
    const int kind = GetMediaFileKind(path);
    return kind == MEDIA_KIND_VIDEO || kind == MEDIA_KIND_AUDIO;
}

} // namespace mainwnd::playlist_commands

void CBaseWnd::PlaylistDeleter::operator()(CPlayListMain* list) const {
    // The window goes after its skin: the list control may be gone already,
    // so the model lets go of it without touching it.
    if (list) list->m_pListBox = nullptr;
    delete list;
}

// May be called again: the menu registration runs once by itself, and an existing model is kept
// with its entries.
void CBaseWnd::CreatePlaylist() {
    RegisterPlaylistMenuResources();
    if (m_pPlayList) return;
    // m_playListOwned holds the ownership; m_pPlayList is a plain pointer to the same object,
    // which the rest of the code tests and uses.
    m_playListOwned.reset(new CPlayListMain());
    m_pPlayList = m_playListOwned.get();
    // Playlists named by URL come over the network off this thread.
    if (m_hWnd) m_pPlayList->SetFetchWindow(m_hWnd, mainwnd::WM_VEK_PLAYLIST_FETCHED);
    // Comes after m_pPlayList is set, because attaching gives up early without a model.
    AttachPlaylistListBox();
}

void CBaseWnd::TellListsGivingNothing() {
    if (!m_pPlayList) return;
    // Else a refused or empty list would leave the window as it was, unexplained.
    for (const std::wstring& list : m_pPlayList->TakeListsGivingNothing())
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_PlaylistGaveNothing"), Yul::GetFileNameFromPath(list));
}

// Answers the message named in CreatePlaylist. The fetched entries are taken in first, since both
// the report of lists without content and the decision to start playing depend on what arrived.
LRESULT CBaseWnd::OnPlaylistFetched(WPARAM, LPARAM) {
    if (!m_pPlayList) return 0;
    m_pPlayList->DrainFetched();
    TellListsGivingNothing();
    // PlayFirstPlaylistItem sets this mark when it finds the list empty but a fetch under way;
    // ClearPlaylist withdraws it. Without the mark an arriving list is merely added.
    if (!m_bPlayWhenListArrives) return 0;
    // Three outcomes: with entries the wait ends and playing may start; with none and no fetch
    // left the wait is given up; with none but another fetch pending the mark stays for the next
    // message.
    if (m_pPlayList->GetCount() > 0) {
        m_bPlayWhenListArrives = false;
        // Something chosen or opened during the wait is not interrupted: playing starts only
        // without a current entry and with the media closed.
        if (!HasCurrentPlaylistItem() && m_iMediaLoadState == MLS_CLOSED) PlayFirstPlaylistItem(FALSE);
    } else if (!m_pPlayList->FetchesPending()) {
        m_bPlayWhenListArrives = false;
    }
    return 0;
}

std::mt19937& CBaseWnd::PlaylistRandom() {
    return m_playlistRandom;
}

// ---------------------------------------------------------------- reading

int CBaseWnd::GetPlaylistCount() {
    return m_pPlayList ? m_pPlayList->GetCount() : 0;
}

// Returns -1 both without a model and when the model has no current entry, so callers need not
// tell the two apart.
int CBaseWnd::CurrentPlaylistIndex() {
    return m_pPlayList ? m_pPlayList->m_nCurrent : -1;
}

// A current index alone is not enough: the list must have entries and the model must really return
// an item for it.
int CBaseWnd::HasCurrentPlaylistItem() {
    if (!m_pPlayList || m_pPlayList->m_nCurrent == -1 || m_pPlayList->GetCount() == 0) return 0;
    return m_pPlayList->GetCurrentItem() ? 1 : 0;
}

// Addresses of the two online forms get the online heading in front of the title; other paths keep
// the title GraphDisplayTitle makes.
std::wstring CBaseWnd::GetPlaylistTitle(const std::wstring& path) {
    std::wstring title = GraphDisplayTitle(path);
    if (IsVeksUrl(path) || IsLengthPrefixedHexParam(path)) title = mainwnd::StringTable(L"lang_OnLineHead") + title;
    return title;
}

// The index counts from 0 and the text from 1: current entry 2 in a list of 5 gives "  [3/5]".
// Under two entries the text is empty, which also covers a missing model, as its count is 0.
std::wstring CBaseWnd::GetPlaylistPositionText() {
    const int count = GetPlaylistCount();
    if (count < 2) return {};
    return vek::text::FormatPrintf(L"  [%d/%d]", {m_pPlayList->m_nCurrent + 1, count});
}

// An index out of range gives an empty path, so callers may pass an unchecked index.
std::wstring CBaseWnd::PlaylistPathAt(int index) {
    if (!m_pPlayList || index < 0 || index >= m_pPlayList->GetCount()) return {};
    return m_pPlayList->GetPathAt(index);
}

int CBaseWnd::FindPlaylistEntryByPath(const std::wstring& path) {
    return m_pPlayList ? m_pPlayList->FindByPath(path) : -1;
}

void CBaseWnd::SelectPlaylistEntry(int index) {
    SetCurrentPlaylistEntry(index);
}

// Moves the model's current index and the control's selection together, without opening anything.
// An index out of range changes neither.
void CBaseWnd::SetCurrentPlaylistEntry(int index) {
    if (!m_pPlayList || index < 0 || index >= m_pPlayList->GetCount()) return;
    m_pPlayList->m_nCurrent = index;
    if (m_pPlayList->m_pListBox) m_pPlayList->m_pListBox->SetCurSel(index);
}

void CBaseWnd::SelectPlaylistEntryByPath(const std::wstring& path) {
    if (m_pPlayList) m_pPlayList->SelectByPath(path);
}

// ---------------------------------------------------------------- adding

void CBaseWnd::ClearPlaylist() {
    // A list still being fetched must not start by itself after the user has cleared the playlist.
    m_bPlayWhenListArrives = false;
    if (m_pPlayList) m_pPlayList->RemoveAll();
}

void CBaseWnd::RemoveAllPlaylistEntries() {
    ClearPlaylist();
}

void CBaseWnd::SortPlaylist(BOOL descending) {
    if (m_pPlayList) m_pPlayList->Sort(descending ? 1 : 0);
}

// Adds a batch while the list control's redrawing is held back, then repaints it once at the end.
void CBaseWnd::AddFileToPlaylist(const std::list<std::wstring>& paths) {
    // The advertisement of the previous list does not go with the new one.
    ClearAdPlay();
    if (!m_pPlayList) return;
    if (m_pPlaylistBox) m_pPlaylistBox->redrawOnChange = 0;
    // The list control is refilled at positions 0, 1, 2, 4, 8, ... and at the
    // last entry only, so that a long list costs a logarithmic number of refills.
    const size_t count = paths.size();
    // With six paths the refills come at positions 0, 1, 2 and 4, and at 5 because it is the last.
    size_t position = 0;
    size_t nextRefresh = 0;
    for (const std::wstring& path : paths) {
        PlaylistAddRequest request;
        request.strTitle = GetPlaylistTitle(path);
        // The title falls back to the path, so that a row is not left blank.
        if (request.strTitle.empty()) request.strTitle = path;
        request.strPath = path;
        request.bProbe = 1;
        request.bRefresh = 0;
        if (position == nextRefresh) {
            request.bRefresh = 1;
            // Doubling 0 would stay at 0, so the first step goes to 1 by hand.
            nextRefresh = nextRefresh == 0 ? 1 : nextRefresh * 2;
        }
        if (position + 1 == count) request.bRefresh = 1;
        m_pPlayList->AddPlaylistFile(request);
        ++position;
    }
    // Reported once after the batch, when all the paths have been handed to the model.
    TellListsGivingNothing();
    if (m_pPlaylistBox) {
        // Redrawing must be switched on again before the repaint; left at 0, later changes to the
        // list would not be redrawn on their own.
        m_pPlaylistBox->redrawOnChange = 1;
        m_pPlaylistBox->ResetAndRepaint();
        InvalidateSkinControl(m_pPlaylistBox);
    }
}

// The common way in for a single entry. An empty title is derived from the path, and with literal
// set a path holding wildcard characters is added as it stands instead of being searched for.
void CBaseWnd::AddToPlaylist(const std::wstring& title, const std::wstring& path, const std::wstring& subtitlePath,
                             BOOL literal, const std::wstring& text1, const std::wstring& text2,
                             const std::wstring& text3, BOOL keepAds, int linkKind) {
    if (!keepAds) ClearAdPlay();
    std::wstring entryTitle = title.empty() ? GetPlaylistTitle(path) : title;
    // A pattern is handed on whole: the title, subtitle and link kind given here do not reach the
    // entries it expands to, as each match gets its own.
    if (!literal && IsWildcardPath(path)) {
        AddWildcardToPlaylist(path);
        return;
    }
    if (!m_pPlayList) return;
    PlaylistAddRequest request;
    request.strTitle = entryTitle;
    request.strPath = path;
    request.strSubtitle = subtitlePath;
    // The three further texts of the record are not kept by the model.
    (void)text1;
    (void)text2;
    (void)text3;
    request.bProbe = 1;
    request.nItemKind = 0;
    request.nLinkKind = linkKind;
    // A single addition refills the list control at once, unlike the spaced refills of a batch.
    request.bRefresh = 1;
    m_pPlayList->AddPlaylistFile(request);
    TellListsGivingNothing();
    SendTvEndInfoToFlash();
    m_lastOpenSrc.m_strPath.clear();
}

// Expands a pattern into entries: matching media files are added one by one, and a matching folder
// is walked with its subfolders and added as a batch. A pattern without matches adds nothing.
void CBaseWnd::AddWildcardToPlaylist(std::wstring pattern) {
    using namespace mainwnd::playlist_commands;
    if (pattern.size() > 256) pattern.resize(255);
    const size_t slash = pattern.find_last_of(L'/');
    // The search returns bare names, so the folder part, slash included, is put back in front:
    // "/music/a*" with a match "abc.mp3" gives "/music/abc.mp3". A pattern without a slash leaves
    // the names relative.
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : pattern.substr(0, slash + 1);
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    // The matches are gathered and the search handle closed before anything is added, so no handle
    // stays open while folders are walked and lists are read.
    std::vector<std::pair<std::wstring, bool>> matches;
    do {
        const std::wstring name = data.cFileName;
        // In a do-while loop continue jumps to the condition, so the next name is still fetched.
        if (name == L"." || name == L"..") continue;
        matches.emplace_back(folder + name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    for (const auto& [path, isFolder] : matches) {
        if (isFolder) {
            std::list<std::wstring> files;
            // The walk returns 0 for a folder without media files, and the batch is then skipped.
            if (CollectFolderMediaFiles(path, files, TRUE)) AddFileToPlaylist(files);
        } else if (IsMediaKind(path)) {
            AddUrlToPlaylist(path, L"");
        }
    }
}

// Takes local paths as well as addresses; the wildcard search sends its files through here. A
// YouTube address serves as its own title and is entered with link kind 1 and no subtitle; the
// rest get a derived title and link kind 2.
void CBaseWnd::AddUrlToPlaylist(const std::wstring& url, const std::wstring& subtitlePath) {
    if (IsYouTubeUrl(url)) {
        AddToPlaylist(url, url, L"", FALSE, L"", L"", L"", FALSE, 1);
        return;
    }
    AddToPlaylist(GetPlaylistTitle(url), url, subtitlePath, FALSE, L"", L"", L"", FALSE, 2);
}

// Goes straight to the model: the title is used as given, no wildcard is expanded, and the current
// advertisement is left alone.
void CBaseWnd::AddMiniAppItemToPlaylist(const std::wstring& title, const std::wstring& url) {
    if (!m_pPlayList) return;
    PlaylistAddRequest request;
    request.strTitle = title;
    request.strPath = url;
    request.bProbe = 1;
    request.nItemKind = 1;
    request.nLinkKind = 2;
    request.bRefresh = 1;
    m_pPlayList->AddPlaylistFile(request);
}

// Walks the folder breadth first with a queue instead of recursion. The list passed in is emptied
// first, and the result is 1 when at least one media file was found, otherwise 0.
int CBaseWnd::CollectFolderMediaFiles(const std::wstring& folder, std::list<std::wstring>& files,
                                      BOOL includeSubfolders) {
    using namespace mainwnd::playlist_commands;
    files.clear();
    std::deque<std::wstring> work{folder};
    // Holds the identity of each folder already walked. A folder reached by two ways, say directly
    // and through a link, is read once, so its files are not listed twice.
    std::set<std::pair<dev_t, ino_t>> visited;
    const DWORD started = GetTickCount();
    HWND box = nullptr;
    int found = 0;
    const std::wstring searching = mainwnd::StringTable(L"IDS_BASEWND_FOLDER_SEARCHING");
    while (!work.empty()) {
        const std::wstring current = WithSlash(work.front());
        work.pop_front();
        std::pair<dev_t, ino_t> id;
        // insert reports false for an identity already in the set. Folders that are gone or cannot
        // be examined are skipped by the same line, and the walk goes on with the rest.
        if (!FolderIdentity(current, id) || !visited.insert(id).second) continue;
        // The progress box appears once the walk has lasted over a second, so short walks show
        // none. The time is looked at between folders, and the unsigned subtraction stays right
        // when the tick counter wraps.
        if (!box && GetTickCount() - started > 1000) {
            box = ::ShowModelessMessageDlg(m_hWnd, std::wstring(42, L'W') + L"\n\n", searching, 100, 0);
        }
        if (box) {
            if (HWND text = ::GetDlgItem(box, 27))
                ::SetWindowTextW(text, vek::text::FormatPrintf(L"%s\n\n%s", {searching, current}).c_str());
        }
        WIN32_FIND_DATAW data{};
        HANDLE find = FindFirstFileW((current + L"*.*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring path = current + name;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    // Subfolders are queued even when they are not wanted; the break after the
                    // first folder then leaves the queue unread.
                    work.push_back(path);
                } else if (IsMediaKind(path)) {
                    files.push_back(path);
                    found = 1;
                }
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        if (!includeSubfolders) break;
    }
    // The box, if one was opened, changes to the sorting text with the number of files, for
    // example 250, before the sort begins.
    if (box) {
        if (HWND text = ::GetDlgItem(box, 27))
            ::SetWindowTextW(text, vek::text::FormatPrintf(L"%s : %d", {mainwnd::StringTable(L"IDS_BASEWND_SORTING"),
                                                                         static_cast<int>(files.size())})
                                       .c_str());
    }
    // The files of all folders are sorted together, so the order of the walk does not show in the
    // result.
    Yul::SortStringListNoCase(files);
    // The walk has no early return, so a box once opened is closed here however the loop ended.
    if (box) ::CloseModelessMessageDlg(box);
    return found;
}

// ---------------------------------------------------------------- choosing what plays

CMediaInfo* CBaseWnd::PlainCopyOfDescriptorEntry(int index) {
    // A descriptor entry is replaced by a plain entry with its title, path and
    // subtitle; the open path reads the descriptor again from the path.
    CMediaInfo* entry = m_pPlayList->m_arrItems[static_cast<size_t>(index)].get();
    // The index must be valid, as it is not checked here. An entry that is no descriptor is
    // returned unchanged.
    if (!dynamic_cast<CKezInfo*>(entry)) return entry;
    auto* copy = new CMediaInfo;
    copy->m_strTitle = entry->m_strTitle;
    copy->m_strPath = entry->m_strPath;
    copy->m_strSubtitle = entry->m_strSubtitle;
    // The played mark stays with the entry, so that the shuffle's count of
    // unplayed entries keeps matching the list.
    copy->m_bPlayed = entry->m_bPlayed;
    // Once the model has accepted the copy it owns it, and the caller must go on with the returned
    // pointer instead of one fetched earlier. If the model refuses, the copy still belongs to this
    // method and is deleted, and the original entry is used.
    if (!m_pPlayList->ReplaceItem(copy)) {
        delete copy;
        return entry;
    }
    return copy;
}

// Returns 0 when there is nothing to play yet, and 1 when the first entry is already open or its
// check has been started. A start can therefore be reported as done while the media opens later,
// in OnPlaylistStartChecked.
int CBaseWnd::PlayFirstPlaylistItem(BOOL skipIfOpen) {
    if (!m_pPlayList) return 0;
    if (m_pPlayList->GetCount() == 0) {
        // A list still on its way plays when it comes.
        if (m_pPlayList->FetchesPending()) m_bPlayWhenListArrives = true;
        return 0;
    }
    CMediaInfo* first = m_pPlayList->SelectFirst();
    // A check from an earlier start is cancelled, so that its answer cannot start playback on top
    // of this one.
    if (m_playlistStartCheck) {
        m_playlistStartCheck->Cancel();
        m_playlistStartCheck.reset();
    }
    if (m_pPlayList->GetCount() > 1 && g_setting.bShuffle && m_pPlayList->m_bShuffleOnce) {
        // A first entry that is no network address is no stream: the shuffle plays.
        if (!IsNetworkUrl(first->m_strPath)) return PlayRandomPlaylistItem();
        // The server's answer can take the connection's time-outs: it is
        // awaited on a thread of its own, and the list starts when it is in.
        const std::wstring path = first->m_strPath;
        // The thread works on its own copy of the path, as the entry may be gone before the answer
        // is in. The second function receives the format and carries on with the start.
        m_playlistStartCheck = Yul::BackgroundWork::Start<int>(
            [path] { return CheckNetworkStreamFormat(path); },
            [this, path, skipIfOpen](int& format) { OnPlaylistStartChecked(path, format, skipIfOpen); });
        // If the background work could not be started, the shuffle plays without waiting for an
        // answer.
        if (m_playlistStartCheck) return 1;
        return PlayRandomPlaylistItem();
    }
    // With skipIfOpen, media already open is left running instead of being opened anew.
    if (skipIfOpen && first->m_strPath == GetCurrentMediaPath()) return 1;
    return OpenPlaylistEntry(PlainCopyOfDescriptorEntry(0), -1);
}

void CBaseWnd::OnPlaylistStartChecked(const std::wstring& firstPath, int format, BOOL skipIfOpen) {
    // The work is finished, so its handle is let go before anything below can start another check.
    m_playlistStartCheck.reset();
    // The list the check was for: the same first entry.
    if (!m_hWnd || !m_pPlayList || m_pPlayList->GetCount() == 0) return;
    // The list may have changed during the wait. The first entry is selected afresh and its path
    // compared with the one that was checked; an answer for another list is dropped.
    CMediaInfo* first = m_pPlayList->SelectFirst();
    if (!first || first->m_strPath != firstPath) return;
    // An online descriptor plays first even in a shuffled list.
    if (m_pPlayList->GetCount() > 1 && format != MediaFormat::OnlineDescriptor) {
        PlayRandomPlaylistItem();
        return;
    }
    if (skipIfOpen && first->m_strPath == GetCurrentMediaPath()) return;
    OpenPlaylistEntry(PlainCopyOfDescriptorEntry(0), -1);
}

// Plays by index and keeps the shuffle's bookkeeping. It refuses while the snapshot dialog is
// open, without entries and for a negative index.
int CBaseWnd::PlayPlaylistItemAt(int index) {
    if (m_bSnapshotDialogModal || !m_pPlayList || m_pPlayList->GetCount() == 0 || index < 0) return 0;
    // An index past the end means the last entry: 9 in a list of 4 plays entry 3.
    if (index >= m_pPlayList->GetCount()) index = m_pPlayList->GetCount() - 1;
    SetCurrentPlaylistEntry(index);
    CMediaInfo* entry = m_pPlayList->m_arrItems[static_cast<size_t>(index)].get();
    // The count goes down only when the mark changes, so replaying an entry does not count it
    // twice. The mark is set before PlainCopyOfDescriptorEntry runs, because the copy takes the
    // mark over.
    if (!entry->m_bPlayed) {
        entry->m_bPlayed = 1;
        if (m_pPlayList->m_nUnplayed > 0) --m_pPlayList->m_nUnplayed;
    }
    return OpenPlaylistEntry(PlainCopyOfDescriptorEntry(index), -1);
}

// Returns 0 when the path is not listed and 1 otherwise, whatever the opening gives. The entry is
// opened directly through OpenMediaItem, and its played mark is not changed.
int CBaseWnd::PlayPlaylistItemByPath(const std::wstring& path) {
    if (!m_pPlayList || !m_pPlayList->SelectByPath(path)) return 0;
    std::wstring title, entryPath, subtitle;
    m_pPlayList->GetCurrentInfo(title, entryPath, subtitle);
    // The position text reads the current index, which SelectByPath has just moved, so the title
    // shows the new position.
    OpenMediaItem(title + GetPlaylistPositionText(), entryPath, 1, subtitle);
    return 1;
}

// Draws among the entries not yet played in this cycle, so an entry does not come twice before the
// others have had their turn. Lists of fewer than two entries return 0.
int CBaseWnd::PlayRandomPlaylistItem() {
    if (!m_pPlayList) return 0;
    const int count = m_pPlayList->GetCount();
    if (count < 2) return 0;
    std::mt19937& random = PlaylistRandom();
    int chosen = 0;
    if (m_pPlayList->m_nUnplayed > 0) {
        // k picks the k-th unplayed entry, counted from 0. With four entries of which 1 and 3 are
        // unplayed, k = 1 passes over entry 1 and chooses 3. This relies on m_nUnplayed matching
        // the number of entries without a mark.
        const int k = static_cast<int>(random() % static_cast<unsigned>(m_pPlayList->m_nUnplayed));
        int seen = 0;
        for (int i = 0; i < count; ++i) {
            if (m_pPlayList->m_arrItems[static_cast<size_t>(i)]->m_bPlayed) continue;
            if (seen++ == k) {
                chosen = i;
                break;
            }
        }
    } else {
        // The whole list has been played: without repeat the shuffle ends here, with it the marks
        // are cleared and a new cycle begins.
        if (!g_setting.bRepeat) return 0;
        for (auto& item : m_pPlayList->m_arrItems) item->m_bPlayed = 0;
        m_pPlayList->m_nUnplayed = count;
        // Keeps the entry just played from opening the new cycle as well. The loop can end because
        // the list has at least two entries.
        do {
            chosen = static_cast<int>(random() % static_cast<unsigned>(count));
        } while (chosen == m_pPlayList->m_nCurrent);
    }
    // Marks the chosen entry and lowers the count, so a new cycle over 5 entries goes on with 4
    // unplayed.
    PlayPlaylistItemAt(chosen);
    return 1;
}

// Chooses what follows the current entry. It returns 1 when playback goes on and 0 when it stops,
// except that under shuffle the answer is that of PlayRandomPlaylistItem.
int CBaseWnd::PlayNextPlaylistItem() {
    if (!m_pPlayList || m_pPlayList->GetCount() == 0) return 0;
    const int count = m_pPlayList->GetCount();
    if (count > 1 && g_setting.bShuffle && m_pPlayList->m_bShuffleOnce) return PlayRandomPlaylistItem();
    const int next = m_pPlayList->m_nCurrent + 1;
    if (next >= 0 && next < count && m_pPlayList->m_arrItems[static_cast<size_t>(next)]) {
        SetCurrentPlaylistEntry(next);
        OpenPlaylistEntry(PlainCopyOfDescriptorEntry(next), -1);
        return 1;
    }
    // Past the last entry the list has no current entry. Without repeat it stays so, and the next
    // forward step starts again at entry 0, as -1 + 1 is 0.
    m_pPlayList->m_nCurrent = -1;
    if (!g_setting.bRepeat) return 0;
    // Media without a positive duration is not repeated.
    if (GraphDuration() <= 0) return 0;
    if (count == 1 && m_pPlayList->m_arrItems[0]->m_strPath == GraphMediaPath()) {
        // The one file restarts in place, without being opened again.
        if (m_pOpenMediaSrc && m_pOpenMediaSrc->m_bUserControl == 1 && m_pOpenMediaSrc->m_nMediaFormat != 48 &&
            g_setting.bMaintainPlayRate) {
            GraphSetRate(g_setting.dCurPlayRate);
        } else {
            // Unless the play rate is to be kept, the restart goes back to normal speed, and the
            // stored rate is reset along with the graph's so that the two agree.
            g_setting.dCurPlayRate = 1.0;
            GraphSetRate(1.0);
        }
        // The index was set to -1 above, so the entry has to be made current again.
        SetCurrentPlaylistEntry(0);
        SeekTo(0, 0);
        GraphPlay(true);
        return 1;
    }
    // FALSE makes the first entry open again even when its path equals that of the open media, as
    // in a list whose first and last entries are the same file.
    PlayFirstPlaylistItem(FALSE);
    return 1;
}

// ---------------------------------------------------------------- previous and next

void CBaseWnd::OnPlaylistPrevious() {
    StepPlaylist(false);
}

void CBaseWnd::OnPlaylistNext() {
    StepPlaylist(true);
}

// Serves both buttons. The page event is sent first, whether or not the step finds an entry to
// play.
void CBaseWnd::StepPlaylist(bool forward) {
    FireMiniAppPageEvent(forward ? 5 : 6);
    // A DVD steps through its chapters instead.
    if (CurrentGraphKind() == 3) {
        OnDvdNavigatorMenu(forward ? ID_CHAPTERNEXT : ID_CHAPTERPREV);
        return;
    }
    const int count = GetPlaylistCount();
    if (count == 0) {
        ShowOsdMessage(0, mainwnd::StringTable(forward ? L"lang_PLNextNoFile" : L"lang_PLPrevNoFile"));
        return;
    }
    if (count == 1) {
        ShowOsdMessage(0, mainwnd::StringTable(forward ? L"lang_PLNextOneFile" : L"lang_PLPrevOneFile"));
        return;
    }
    // Under shuffle both directions draw a new entry; previous does not return to the one played
    // before.
    if (g_setting.bShuffle && m_pPlayList->m_bShuffleOnce) {
        PlayRandomPlaylistItem();
        return;
    }
    const int current = m_pPlayList->m_nCurrent;
    const int target = forward ? current + 1 : current - 1;
    // With no current entry (-1), forward gives 0 and plays the first entry, while backward gives
    // -2 and ends in the first-file message.
    if (target >= 0 && target < count) {
        ShowOsdMessage(0, mainwnd::StringTable(forward ? L"lang_PLNext" : L"lang_PLPrev"));
        PlayPlaylistItemAt(target);
        return;
    }
    // Stepping back from the first entry does not wrap round, even with repeat on; stepping
    // forward from the last does.
    if (!forward) {
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_PLPrevFirstFile"));
        return;
    }
    if (g_setting.bRepeat) {
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_PLNextFirstFile"));
        PlayPlaylistItemAt(0);
    } else {
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_PLNextLastFile"));
    }
}
