#pragma once
// The user's own DirectShow filters (advanced filter page), each stored in the
// subkey "_FILTER%03d" of the settings key.

#include "platform/core/Guid.h"

#include <list>
#include <string>
#include <vector>

struct SFilter {
    int bEnabled = 0;    // ticked on the page; 0xFFFFFFFF ends the stored list
    int iSourceType = 0; // 0 a registered filter, 1 a module file
    std::wstring name;
    std::wstring dispname; // moniker display name
    std::wstring path;     // module file
    GUID clsid = GUID_NULL;
    std::vector<GUID> mediaTypes;
    int iLoadType = 0; // 0 do not use, 1 highest priority, 2 by merit
    DWORD dwMerit = 0;
};

class CFilterList {
public:
    std::list<SFilter>& Filters() { return filters_; }
    const std::list<SFilter>& Filters() const { return filters_; }

    void Load();
    void Save() const;
    void DeleteAll() { filters_.clear(); }

private:
    std::list<SFilter> filters_;
};

// "%s\_FILTER%03d" of the settings key.
std::wstring FilterSubkey(int index);
