/*
 * Keeps recent media, subtitle folders and favourites in lists and moves them to and from numbered
 * registry values. A closed media is filed at the front of its list under a hash of its file name,
 * and later lookups build the same key from the path they are given. m_recentLock guards the
 * recent list and changes to the subtitle folders, while favourites rely on the owner check alone.
 * The two text lists share one load and save pair, which marks the end of a family with an empty
 * value.
 */
#include "app/RecentMedia.h"

#include "app/GlobalSetting.h"
#include "app/MediaFiles.h"
#include "common/Md5.h"
#include "common/PathFunctions.h"
#include "common/RegistryFunctions.h"
#include "platform/registry/Registry.h"
#include "common/TextConversions.h"
#include "platform/core/Files.h"
#include "platform/text/Case.h"

#include <iterator>

namespace {

std::wstring Indexed(const wchar_t* format, int index) {
    return Yul::FormatText(format, index);
}

// Replaces the list's contents. Reading stops at the first missing or empty value, so texts stored
// after a gap are not seen.
void LoadTextFamily(StringList& list, const wchar_t* format) {
    list.clear();
    for (int i = 0; i < static_cast<int>(kMaxTextListEntries); ++i) {
        std::wstring value;
        if (!Yul::RegReadString(HKEY_CURRENT_USER, kOptionKey, Indexed(format, i), value) || value.empty())
            break;
        list.push_back(value);
    }
}

void SaveTextFamily(const StringList& list, const wchar_t* format) {
    int i = 0;
    for (const std::wstring& entry : list) {
        if (i >= static_cast<int>(kMaxTextListEntries)) break;
        Yul::RegWriteString(HKEY_CURRENT_USER, kOptionKey, Indexed(format, i), entry);
        ++i;
    }
    // Ends the family for the next load. After 3 entries are saved over 5, index 3 is blank and
    // the old text at index 4 remains but is not reached. A full list puts the blank at index
    // 1000, beyond what a load reads.
    Yul::RegWriteString(HKEY_CURRENT_USER, kOptionKey, Indexed(format, i), L"");
}

} // namespace

// Only the file name counts, so a file moved to another folder keeps its record, and files of the
// same name in different folders share one. Both "/films/Tumo.A.avi" and "/old/a.avi" get the key
// of "a.avi".
bool MakeRecentMediaKey(std::wstring_view path, std::wstring& key) {
    // Lower-casing comes first so that the removal below also catches "TUMO.".
    std::wstring name = vek::text::ToLower(Yul::GetFileNameFromPath(path));
    name = Yul::ReplaceAll(name, L"tumo.", L"");
    if (name.empty()) {
        key.clear();
        return false;
    }
    Yul::Md5HexOfText(name, key);
    return true;
}

bool StringListAddUnique(StringList& list, const std::wstring& text) {
    if (list.size() >= kMaxTextListEntries || text.empty()) return false;
    for (const std::wstring& entry : list)
        if (entry == text) return false;
    list.push_back(text);
    return true;
}

bool StringListRemove(StringList& list, const std::wstring& text) {
    // Bounds the search to the entries that a save would write.
    size_t seen = 0;
    for (auto it = list.begin(); it != list.end() && seen < kMaxTextListEntries; ++it, ++seen) {
        if (*it == text) {
            list.erase(it);
            return true;
        }
    }
    return false;
}

std::wstring FavoriteNameOfPath(const std::wstring& path) {
    const size_t slash = path.rfind(L'/');
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    // A path ending in a slash, such as "/media/films/", leaves no name and is used whole;
    // "/media/a.avi" gives "a.avi".
    return name.empty() ? path : name;
}

std::wstring MakeFavoriteEntry(const std::wstring& name, const std::wstring& path, bool withPrefix) {
    std::wstring entry;
    if (withPrefix) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path
        // would pass for a folder. A missing path gets "[F] ", as in "[F] a.avi||/media/a.avi".
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        entry = folder ? L"[D] " : L"[F] ";
    }
    return entry + name + L"||" + path;
}

// ------------------------------------------------------------ recent media

void CGlobalSetting::LoadRecentMedia() {
    std::lock_guard<vek::OwnerMutex> guard(m_recentLock);
    lstRecentMedia.clear();
    for (int i = 0; i < kMaxSavedRecentMedia; ++i) {
        SFile file;
        // A record counts only when all four reads succeed. The first failure ends the load and
        // drops the half-filled record.
        if (!Yul::RegReadDword(HKEY_CURRENT_USER, kOptionKey, Indexed(L"_RECENTMEDIAPOS%03d", i),
                               &file.nPosition, 0) ||
            !Yul::RegReadString(HKEY_CURRENT_USER, kOptionKey, Indexed(L"_RECENTMEDIANAME%03d", i),
                                file.key) ||
            !Yul::RegReadDword(HKEY_CURRENT_USER, kOptionKey, Indexed(L"_RECENTMEDIAAUDIOINDEXDVD%03d", i),
                               &file.nDvdAudioIndex, 0) ||
            !Yul::RegReadDword(HKEY_CURRENT_USER, kOptionKey, Indexed(L"_RECENTMEDIAAUDIOINDEX%03d", i),
                               &file.nAudioIndex, 0))
            break;
        lstRecentMedia.push_back(file);
    }
}

void CGlobalSetting::SaveRecentMedia() const {
    std::lock_guard<vek::OwnerMutex> guard(m_recentLock);
    int i = 0;
    for (const SFile& file : lstRecentMedia) {
        // AddRecentMedia puts new records at the front, so this cut leaves out those added longest
        // ago. The list in memory may be longer.
        if (i >= kMaxSavedRecentMedia) break;
        Yul::RegWriteDword(HKEY_CURRENT_USER, kOptionKey, Indexed(L"_RECENTMEDIAPOS%03d", i),
                           static_cast<DWORD>(file.nPosition));
        Yul::RegWriteString(HKEY_CURRENT_USER, kOptionKey, Indexed(L"_RECENTMEDIANAME%03d", i), file.key);
        Yul::RegWriteDword(HKEY_CURRENT_USER, kOptionKey, Indexed(L"_RECENTMEDIAAUDIOINDEXDVD%03d", i),
                           static_cast<DWORD>(file.nDvdAudioIndex));
        Yul::RegWriteDword(HKEY_CURRENT_USER, kOptionKey, Indexed(L"_RECENTMEDIAAUDIOINDEX%03d", i),
                           static_cast<DWORD>(file.nAudioIndex));
        ++i;
    }
}

void CGlobalSetting::AddRecentMedia(const SFile& file) {
    std::wstring key;
    // The key is made before the lock is taken, which keeps the hashing out of the locked section.
    if (!MakeRecentMediaKey(file.path, key)) return;
    // A close on the graph thread adds here while the window's thread may be
    // saving the list.
    std::lock_guard<vek::OwnerMutex> guard(m_recentLock);
    // Search, removal and insertion happen under one guard, so another holder of the lock cannot
    // find the media missing or listed twice.
    const int earlier = FindRecentMediaByKeyHeld(key);
    if (earlier >= 0) lstRecentMedia.erase(std::next(lstRecentMedia.begin(), earlier));
    SFile copy = file;
    copy.key = key;
    lstRecentMedia.push_front(std::move(copy));
}

// The position is a snapshot: once the guard is released, another add can shift it.
int CGlobalSetting::FindRecentMediaByKey(const std::wstring& key) const {
    std::lock_guard<vek::OwnerMutex> guard(m_recentLock);
    return FindRecentMediaByKeyHeld(key);
}

// Takes no lock itself, so the caller must hold m_recentLock for as long as it uses the position.
// Positions count from the front, starting at 0; -1 means absent.
int CGlobalSetting::FindRecentMediaByKeyHeld(const std::wstring& key) const {
    m_owner.CheckOrHeld("lstRecentMedia", m_recentLock);
    int position = 0;
    for (const SFile& file : lstRecentMedia) {
        if (file.key == key) return position;
        ++position;
    }
    return -1;
}

// Returns a copy made under the lock, so later changes to the list do not affect it. An empty key
// in the result marks a miss, as a found record carries the key searched for.
SFile CGlobalSetting::FindRecentMedia(const std::wstring& path) const {
    std::wstring key;
    if (!MakeRecentMediaKey(path, key)) return SFile();
    std::lock_guard<vek::OwnerMutex> guard(m_recentLock);
    const int position = FindRecentMediaByKeyHeld(key);
    return position < 0 ? SFile() : *std::next(lstRecentMedia.begin(), position);
}

// Writes position only on a hit; when the result is false the caller's value is unchanged.
bool CGlobalSetting::GetRecentMediaPosition(const std::wstring& path, int& position) const {
    std::wstring key;
    if (!MakeRecentMediaKey(path, key)) return false;
    std::lock_guard<vek::OwnerMutex> guard(m_recentLock);
    for (const SFile& file : lstRecentMedia) {
        if (file.key == key) {
            position = file.nPosition;
            return true;
        }
    }
    return false;
}

// ------------------------------------------------------------ subtitle folders and favourites

// The subtitle folders are the window thread's, which alone changes them (under
// the lists' lock); an open on the graph thread looks through a copy taken
// under it.
void CGlobalSetting::LoadSubFolders() {
    m_owner.Check("LoadSubFolders");
    std::lock_guard<vek::OwnerMutex> guard(m_recentLock);
    LoadTextFamily(lstSubFolders, L"_SUBFOLDER%03d");
}
// Reads without the lock, because the thread that passes this check is also the only one that
// changes the list.
void CGlobalSetting::SaveSubFolders() const {
    m_owner.Check("SaveSubFolders");
    SaveTextFamily(lstSubFolders, L"_SUBFOLDER%03d");
}
// The favourites functions take no lock; the owner check at their start keeps them to one thread.
void CGlobalSetting::LoadFavorites() {
    m_owner.Check("LoadFavorites");
    LoadTextFamily(lstFavorites, L"_FAVORITE%03d");
}
void CGlobalSetting::SaveFavorites() const {
    m_owner.Check("SaveFavorites");
    SaveTextFamily(lstFavorites, L"_FAVORITE%03d");
}

std::wstring CGlobalSetting::FindSubtitleInSubFolders(const std::wstring& mediaPath) const {
    StringList folders;
    {
        std::lock_guard<vek::OwnerMutex> guard(m_recentLock);
        // Working on a copy keeps the file search below outside the lock, so a slow folder does
        // not hold up other users of the lists.
        folders = lstSubFolders;
    }
    const std::wstring name = Yul::GetFileNameFromPath(mediaPath);
    size_t n = 0;
    for (const std::wstring& folder : folders) {
        if (n++ >= kMaxTextListEntries) break;
        // Folder and name are joined as they stand, so the folder has to end with a slash:
        // "/subs/" and "a.avi" give "/subs/a.avi". The first folder with a match wins.
        std::wstring found = FindSubtitleForMedia(folder + name);
        if (!found.empty()) return found;
    }
    return std::wstring();
}

bool CGlobalSetting::AddSubtitleFolder(const std::wstring& folder) {
    m_owner.Check("AddSubtitleFolder");
    std::lock_guard<vek::OwnerMutex> guard(m_recentLock);
    return StringListAddUnique(lstSubFolders, folder);
}

bool CGlobalSetting::RemoveSubtitleFolder(const std::wstring& folder) {
    m_owner.Check("RemoveSubtitleFolder");
    std::lock_guard<vek::OwnerMutex> guard(m_recentLock);
    return StringListRemove(lstSubFolders, folder);
}

bool CGlobalSetting::AddFavorite(const std::wstring& path) {
    m_owner.Check("AddFavorite");
    if (lstFavorites.size() >= kMaxTextListEntries || path.empty()) return false;
    const std::wstring entry = MakeFavoriteEntry(FavoriteNameOfPath(path), path, true);
    // Whole entries are compared, including the folder or file prefix.
    for (const std::wstring& e : lstFavorites)
        if (e == entry) return false;
    lstFavorites.push_back(entry);
    return true;
}
