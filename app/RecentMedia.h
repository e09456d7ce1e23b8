#pragma once
// Recent media, subtitle folders and favourites: the record of a closed media
// and the text-list operations shared by the subtitle-folder and favourites
// lists. The lists themselves are members of CGlobalSetting.

#include <list>
#include <string>
#include <string_view>

// One closed media: where playback stopped and which audio streams were chosen.
struct SFile {
    std::wstring path; // never stored; empty in records read back
    std::wstring key;  // recent-media key of the path, set when added
    int nPosition = 0; // whole seconds, 0 = from the start
    int nAudioIndex = 0;
    int nDvdAudioIndex = 0;

    SFile() = default;
    SFile(std::wstring mediaPath, int position, int audioIndex, int dvdAudioIndex)
        : path(std::move(mediaPath)), nPosition(position), nAudioIndex(audioIndex),
          nDvdAudioIndex(dvdAudioIndex) {}
};

using StringList = std::list<std::wstring>;

// Lists that add entries refuse to grow beyond this.
inline constexpr size_t kMaxTextListEntries = 1000;
// Only the most recent records are saved.
inline constexpr int kMaxSavedRecentMedia = 50;

// The key under which a path's record is filed: MD5 (32 lower-case hex digits)
// of the UTF-16LE units of its lower-cased file name with every "tumo."
// removed; false when nothing of the name is left.
bool MakeRecentMediaKey(std::wstring_view path, std::wstring& key);

// Appends a non-empty text that is not in the list yet (exact comparison),
// while the list holds fewer than 1000 entries.
bool StringListAddUnique(StringList& list, const std::wstring& text);
// Removes the first entry equal to the text among the first 1000.
bool StringListRemove(StringList& list, const std::wstring& text);
// "[D] " or "[F] " (with the prefix: the path is an existing folder or not),
// then the name, "||" and the path.
std::wstring MakeFavoriteEntry(const std::wstring& name, const std::wstring& path, bool withPrefix);
// The favourite's name part of a path: the text after its last '/', or the
// whole path when nothing follows it.
std::wstring FavoriteNameOfPath(const std::wstring& path);
