/*
 * Keeps bookmarks in memory per media path and carries them to and from an ini file, where a
 * section is an escaped media path, a key the time text and a value the comment. Both ways of
 * adding a bookmark, and loading too, end in AddPage, which keeps the order and drops duplicates.
 * Loading merges into the list, while saving replaces the whole file, so entries that were not
 * loaded before a save are lost.
 */
#include "vekx/BookMarkList.h"

#include "common/BookmarkIniFormat.h"
#include "common/PathFunctions.h"
#include "platform/core/Files.h"
#include "platform/profile/Profile.h"
#include "platform/text/TextConv.h"

#include <vector>

namespace vek::vekx {

namespace {
// The narrow path of a file, in the code page the profile functions expect.
std::string BookmarkNarrow(const std::wstring& path) {
    return vek::text::WideToCodePage(GetACP(), path);
}

// A null-separated name list of the profile functions, read whole: the buffer
// grows until the list fits (up to a bound that no real file reaches).
std::vector<std::string> ReadProfileNames(const char* section, const std::string& file) {
    constexpr DWORD kFirstSize = 0x7C00;
    constexpr DWORD kMostSize = DWORD{64} << 20;
    std::vector<char> buffer;
    DWORD got = 0;
    for (DWORD size = kFirstSize;; size *= 2) {
        buffer.assign(size, '\0');
        got = GetPrivateProfileStringA(section, nullptr, "", buffer.data(), size, file.c_str());
        // The profile function returns the size less 2 when a name list was cut short: 31742 for
        // the first buffer of 31744, which then doubles to 63488. Any other count means the list
        // is whole.
        if (got + 2 != size || size >= kMostSize) break;
    }
    std::vector<std::string> names;
    for (size_t at = 0; at < got;) {
        const std::string name(buffer.data() + at);
        // Each name ends with a null and an empty name closes the list.
        if (name.empty()) break;
        names.push_back(name);
        at += name.size() + 1;
    }
    return names;
}
} // namespace

std::wstring CBookMarkList::FilePath() {
    return Yul::GetMakerAppDataFolder(L"VekPlayer") + L"bookmark.ini";
}

void CBookMarkList::LoadIni() {
    const std::string file = BookmarkNarrow(FilePath());
    // Holds a comment of up to 9998 bytes and its terminator; a longer one is cut on reading.
    std::vector<char> value(9999);
    for (const std::string& section : ReadProfileNames(nullptr, file)) {
        // Only the list uses the unescaped path; the lookups below need the section name exactly
        // as the file has it.
        const std::string media = Yul::UnescapeBookmarkSection(section);
        for (const std::string& key : ReadProfileNames(section.c_str(), file)) {
            std::fill(value.begin(), value.end(), '\0');
            GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value.data(),
                                     static_cast<DWORD>(value.size()), file.c_str());
            AddBookMarkByText(media, key, value.data());
        }
    }
}

void CBookMarkList::SaveIni() {
    const std::wstring target = FilePath();
    if (items_.empty()) {
        DeleteFileW(target.c_str());
        return;
    }
    std::vector<ProfileEntryA> entries;
    for (const CBookMark& item : items_) {
        const std::string section = Yul::EscapeBookmarkSection(item.path);
        for (const BMPage& page : item.pages)
            entries.push_back(ProfileEntryA{section, page.timeText, page.comment});
    }
    // One atomic replacement: a save that dies midway leaves the old file.
    ReplacePrivateProfileA(entries, BookmarkNarrow(target).c_str());
}

void CBookMarkList::AddPage(const std::string& path, BMPage page) {
    CBookMark* item = FindMedia(path);
    // The list's nodes do not move, so this pointer stays good while other media are added.
    if (!item) item = &items_.emplace_back(path);
    auto it = item->pages.begin();
    for (; it != item->pages.end(); ++it) {
        // With pages at 10 and 30 seconds, one at 20 goes in before 30, and a second one at 20 is
        // dropped together with its comment.
        if (it->seconds == page.seconds) return; // the page already there stays
        if (it->seconds > page.seconds) break;
    }
    item->pages.insert(it, std::move(page));
}

int CBookMarkList::AddBookMarkByText(const std::string& path, const std::string& timeText,
                                     const std::string& comment) {
    AddPage(path, BMPage{Yul::ParseBookmarkTime(timeText), timeText, comment});
    // The answer is 1 even when AddPage dropped the page as a duplicate.
    return 1;
}

int CBookMarkList::AddBookMark(const std::string& path, int seconds, const std::string& comment) {
    AddPage(path, BMPage{seconds, Yul::FormatBookmarkTime(seconds), comment});
    return 1;
}

// Returns a pointer into the list, valid until that item is removed, or null when the path has no
// bookmarks.
CBookMark* CBookMarkList::FindMedia(const std::string& path) {
    for (CBookMark& item : items_)
        if (item.path == path) return &item;
    return nullptr;
}

void CBookMarkList::RemoveMedia(const std::string& path) {
    items_.remove_if([&](const CBookMark& item) { return item.path == path; });
}

} // namespace vek::vekx
