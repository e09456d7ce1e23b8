// Sorting the playlist: by title or path, with or without extensions, under
// the user's collation.

#include "online/PlayListMain.h"

#include "app/GlobalSetting.h"
#include "common/PathFunctions.h"
#include "common/RegistryFunctions.h"
#include "platform/core/SystemInfo.h"
#include "platform/registry/Registry.h"
#include "platform/text/Compare.h"

#include <vector>

namespace {

namespace playlistsort {

// One sort order as data. The constants below fill it by position, so the order of these fields
// matters.
struct Spec {
    bool byPath;
    bool stem; // extensions left out
    bool descending;
};

// A key made ready for comparing: the text with every "vare." removed, and
// the extension-less form with the text it was cut from.
struct Key {
    std::wstring full;
    std::wstring stem;
    std::wstring rawStem;
};

// The match is case-sensitive, and each search resumes at the cut. Text joined across a cut isn't
// matched again: "vavare.re." becomes "vare." and stays so.
std::wstring WithoutVare(std::wstring text) {
    static const std::wstring kVare = L"vare.";
    for (size_t at = text.find(kVare); at != std::wstring::npos; at = text.find(kVare, at)) text.erase(at, kVare.size());
    return text;
}

// Uses only the length of what GetFileExtension returns, so it depends on that being the tail of
// `text`.
std::wstring CutExtension(const std::wstring& text) {
    const std::wstring extension = Yul::GetFileExtension(text);
    return text.substr(0, text.size() - extension.size());
}

// Without `stem` the two stem fields stay empty, so a key must be compared under a Spec with the
// same `stem` it was made with.
Key MakeKey(const std::wstring& text, bool stem) {
    Key key;
    key.full = WithoutVare(text);
    if (stem) {
        key.rawStem = CutExtension(text);
        // The extension is cut from the untouched text first, and "vare." removed afterwards, so
        // rawStem still shows what the name really was.
        key.stem = WithoutVare(key.rawStem);
    }
    return key;
}

int Collate(const std::wstring& a, const std::wstring& b, bool byPath) {
    // String sort gives hyphens and apostrophes in paths the weight of other symbols; the default
    // word sort used for titles nearly ignores them, keeping "co-op" beside "coop".
    const DWORD flags = NORM_IGNORECASE | (byPath ? SORT_STRINGSORT : 0);
    // Taking 2 away expects the answers of Win32's CompareString, where 1, 2 and 3 mean less,
    // equal and greater; they become -1, 0 and 1.
    return vek::text::CompareLocale(a, b, flags, LOCALE_USER_DEFAULT) - 2;
}

// Stems that are exactly equal fall back to the full keys, so that names that
// differ only in their extensions still come in a fixed order.
int CompareKeys(const Key& a, const Key& b, const Spec& spec) {
    // Descending order swaps the operands, so ties still answer 0.
    const Key& first = spec.descending ? b : a;
    const Key& second = spec.descending ? a : b;
    // This test is exact while Collate ignores case. "a.avi" and "a.mp3" share a stem and are
    // ordered by their full names, but "A.mp3" ties with both, since its stem differs only in
    // case.
    if (spec.stem && first.rawStem != second.rawStem) return Collate(first.stem, second.stem, spec.byPath);
    return Collate(first.full, second.full, spec.byPath);
}

// Makes both keys anew on every call, which is why SortWith prepares its keys once and compares
// those.
int CompareEntries(const CMediaInfo* a, const CMediaInfo* b, const Spec& spec) {
    const Key ka = MakeKey(spec.byPath ? a->m_strPath : a->m_strTitle, spec.stem);
    const Key kb = MakeKey(spec.byPath ? b->m_strPath : b->m_strTitle, spec.stem);
    return CompareKeys(ka, kb, spec);
}

constexpr Spec kTitle{false, false, false};
constexpr Spec kTitleDescending{false, false, true};
constexpr Spec kPath{true, false, false};
constexpr Spec kPathDescending{true, false, true};
constexpr Spec kTitleStem{false, true, false};
constexpr Spec kTitleStemDescending{false, true, true};
constexpr Spec kPathStem{true, true, false};
constexpr Spec kPathStemDescending{true, true, true};

// A merge sort over indexes: it stays within its bounds whatever the
// comparator answers (the extension rule is not a strict ordering for every
// set of names), where a quicksort's unguarded scans need a consistent one.
void MergeSort(std::vector<size_t>& order, const std::vector<Key>& keys, const Spec& spec) {
    std::vector<size_t> scratch(order.size());
    for (size_t width = 1; width < order.size(); width *= 2) {
        for (size_t low = 0; low < order.size(); low += 2 * width) {
            // Both ends are clamped to the size. With five entries at width 1, the last run starts
            // at 4 and has mid and high at 5, so its right half is empty and it is copied over.
            const size_t mid = std::min(low + width, order.size());
            const size_t high = std::min(low + 2 * width, order.size());
            size_t i = low, j = mid, out = low;
            while (i < mid && j < high)
                scratch[out++] = CompareKeys(keys[order[j]], keys[order[i]], spec) < 0 ? order[j++] : order[i++];
            while (i < mid) scratch[out++] = order[i++];
            while (j < high) scratch[out++] = order[j++];
        }
        // A pass writes every slot of scratch, so swapping is enough and no copy back is needed.
        order.swap(scratch);
    }
}

struct NamedComparator {
    PlaylistComparator function;
    Spec spec;
};

const Spec* SpecOf(PlaylistComparator comparator);

} // namespace playlistsort

} // namespace

// This comparator and the seven after it also serve as names for their orders: SortWith looks up
// the function's address and never calls it.
int CompareByTitle(const CMediaInfo* a, const CMediaInfo* b) {
    return playlistsort::CompareEntries(a, b, playlistsort::kTitle);
}
int CompareByTitleDescending(const CMediaInfo* a, const CMediaInfo* b) {
    return playlistsort::CompareEntries(a, b, playlistsort::kTitleDescending);
}
int CompareByPath(const CMediaInfo* a, const CMediaInfo* b) {
    return playlistsort::CompareEntries(a, b, playlistsort::kPath);
}
int CompareByPathDescending(const CMediaInfo* a, const CMediaInfo* b) {
    return playlistsort::CompareEntries(a, b, playlistsort::kPathDescending);
}
int CompareByTitleStem(const CMediaInfo* a, const CMediaInfo* b) {
    return playlistsort::CompareEntries(a, b, playlistsort::kTitleStem);
}
int CompareByTitleStemDescending(const CMediaInfo* a, const CMediaInfo* b) {
    return playlistsort::CompareEntries(a, b, playlistsort::kTitleStemDescending);
}
int CompareByPathStem(const CMediaInfo* a, const CMediaInfo* b) {
    return playlistsort::CompareEntries(a, b, playlistsort::kPathStem);
}
int CompareByPathStemDescending(const CMediaInfo* a, const CMediaInfo* b) {
    return playlistsort::CompareEntries(a, b, playlistsort::kPathStemDescending);
}

namespace {
namespace playlistsort {
// The pointer returned leads into a static table and stays valid. A comparator without a row gives
// null, and SortWith then leaves the list as it was, so a new one needs a row here.
const Spec* SpecOf(PlaylistComparator comparator) {
    static const NamedComparator kTable[] = {
        {CompareByTitle, kTitle},
        {CompareByTitleDescending, kTitleDescending},
        {CompareByPath, kPath},
        {CompareByPathDescending, kPathDescending},
        {CompareByTitleStem, kTitleStem},
        {CompareByTitleStemDescending, kTitleStemDescending},
        {CompareByPathStem, kPathStem},
        {CompareByPathStemDescending, kPathStemDescending},
    };
    for (const auto& row : kTable)
        if (row.function == comparator) return &row.spec;
    return nullptr;
}
} // namespace playlistsort
} // namespace

PlaylistComparator ChoosePlaylistComparator(bool byPath, bool descending, int windowsVersionCode,
                                            bool hideFileExtensions) {
    // Code 13 leaves extensions out whatever the setting, code 11 only when they are hidden, and
    // other codes keep them. By path, ascending, with code 11 and hidden extensions, the choice is
    // CompareByPathStem.
    const bool stem = windowsVersionCode == 13 || (windowsVersionCode == 11 && hideFileExtensions);
    if (byPath) {
        if (stem) return descending ? CompareByPathStemDescending : CompareByPathStem;
        return descending ? CompareByPathDescending : CompareByPath;
    }
    if (stem) return descending ? CompareByTitleStemDescending : CompareByTitleStem;
    return descending ? CompareByTitleDescending : CompareByTitle;
}

void CPlayListMain::SortWith(PlaylistComparator comparator) {
    if (m_arrItems.size() < 2) return;
    const playlistsort::Spec* spec = playlistsort::SpecOf(comparator);
    if (!spec) return;
    std::wstring currentPath;
    const bool hadCurrent = GetCurrentItem() != nullptr;
    // The current item is remembered by a copy of its path, because its index goes stale once the
    // entries move. Indexing here counts on GetCurrentItem being non-null only for a valid
    // m_nCurrent.
    if (hadCurrent) currentPath = m_arrItems[static_cast<size_t>(m_nCurrent)]->m_strPath;

    // Keys are stored by the entries' old positions, so they must all be made before anything
    // moves.
    std::vector<playlistsort::Key> keys;
    keys.reserve(m_arrItems.size());
    for (const auto& item : m_arrItems)
        keys.push_back(playlistsort::MakeKey(spec->byPath ? item->m_strPath : item->m_strTitle, spec->stem));
    std::vector<size_t> order(m_arrItems.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    playlistsort::MergeSort(order, keys, *spec);
    std::vector<std::unique_ptr<CMediaInfo>> sorted;
    sorted.reserve(order.size());
    // Moving empties the old slot. This works because `order` holds each index exactly once; a
    // repeated one would put a null entry in the list.
    for (const size_t i : order) sorted.push_back(std::move(m_arrItems[i]));
    m_arrItems.swap(sorted);

    // Must follow the swap, so that the index found belongs to the new order, and precede the
    // refresh, so that the control is redrawn with it.
    if (hadCurrent) m_nCurrent = FindByPath(currentPath);
    RefreshListControl();
}

void CPlayListMain::Sort(int descending) {
    if (m_arrItems.size() < 2) return;
    const int version = GetWindowsVersionCode();
    int hide = 0;
    // The Explorer setting matters only for code 11, so the registry is left unread otherwise and
    // `hide` stays 0.
    if (version == 11)
        Yul::RegReadDword(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced",
                          L"HideFileExt", &hide, 0);
    SortWith(ChoosePlaylistComparator(Settings().bSortWithFolder != 0, descending != 0, version, hide != 0));
}

// Ascending with extensions kept, whatever the folder setting or the Windows version that Sort
// takes into account; SortByName does the same for titles.
void CPlayListMain::SortByPath() {
    SortWith(CompareByPath);
}

void CPlayListMain::SortByName() {
    SortWith(CompareByTitle);
}
