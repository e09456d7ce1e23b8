#pragma once
// The filter blacklist: a fixed table of other makers' DirectShow filters that
// graphs leave out unless the user allows them. Only each entry's blocking flag
// is the user's; it is stored per row under the settings key's subkey
// "FILTER_BLACKLIST", rows numbered in the map's CLSID byte order.

#include "platform/core/Guid.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

struct SBlacklistFilter {
    GUID clsid{};
    std::wstring sFriendlyName;
    int bActive = 0; // listed on the page only when 1; refusal needs it nonzero
    int bUnused = 0; // nonzero: the filter is blocked
    int nOrder = 0;  // insertion counter when the entry was added
};

// Orders GUIDs by their 16 bytes as they lie in memory, like memcmp.
struct GuidByteLess {
    bool operator()(const GUID& a, const GUID& b) const { return a < b; }
};

class CFilterBlacklist {
public:
    using Map = std::map<GUID, std::unique_ptr<SBlacklistFilter>, GuidByteLess>;

    const Map& Entries() const { return entries_; }
    Map& Entries() { return entries_; }
    int Count() const { return static_cast<int>(entries_.size()); }
    int InsertionCounter() const { return insertionCounter_; }
    const SBlacklistFilter* Find(const GUID& clsid) const;
    SBlacklistFilter* Find(const GUID& clsid);

private:
    friend void ClearFilterBlacklist(CFilterBlacklist&);
    friend void AddToFilterBlacklist(CFilterBlacklist&, std::wstring_view, const GUID&, int);
    Map entries_;
    int insertionCounter_ = 0;
};

// Destroys every entry and sets the counters to 0.
void ClearFilterBlacklist(CFilterBlacklist& list);
// An entry with bActive 1, the given flag and nOrder = the insertion counter,
// which then goes up by one. An entry of the same CLSID is replaced.
void AddToFilterBlacklist(CFilterBlacklist& list, std::wstring_view name, const GUID& clsid, int bUnused);
// Clears the list and adds the default table in its order.
void DefaultFilterBlacklist(CFilterBlacklist& list);
// Applies the stored blocking flags row by row in map order; a missing value
// ends the load, a row naming another CLSID is skipped.
void LoadFilterBlacklist(CFilterBlacklist& list);
// Writes every entry as a row (at most 1000); higher rows stay in the key.
void SaveFilterBlacklist(const CFilterBlacklist& list);
// The graph builder's test: an entry exists with bActive and bUnused nonzero.
bool IsFilterBlacklisted(const CFilterBlacklist& list, const GUID& clsid);
// The language key of the page's description column for a CLSID:
// "IDS_SETTING_FILTER_BL_COMM_1", "_2" or "_3".
const wchar_t* FilterBlacklistCommentKey(const GUID& clsid);

// The subkey of the settings key that holds the rows.
inline constexpr const wchar_t* kFilterBlacklistKey =
    L"SOFTWARE\\QUINDLE\\VEKPLAYER\\OPTION\\FILTER_BLACKLIST";
