#pragma once
// Equaliser and pan & scan presets. Both records begin with a fixed 260-unit
// name; the lists own their records and keep stable addresses (std::list), so
// a found entry stays valid until it is removed.

#include "platform/core/WinTypes.h"

#include <cwchar>
#include <list>
#include <string>
#include <string_view>

inline constexpr size_t kPresetNameSize = 260;

// Copies a name into a preset's field; longer names are cut to 259 characters.
void SetPresetName(WCHAR (&field)[kPresetNameSize], std::wstring_view name);

struct SEQPreset {
    WCHAR name[kPresetNameSize] = {};
    int band[10] = {};
};

struct SPSPreset {
    WCHAR name[kPresetNameSize] = {};
    int x = 0; // position, per cent (100 = default)
    int y = 0;
    int cx = 0; // size, per cent of the normal picture
    int cy = 0;
};

using EqPresetList = std::list<SEQPreset>;

// The equaliser presets that ship with the player, named for the user's
// default language (Japanese, Korean, otherwise English).
void AddBuiltInEqPresets(EqPresetList& list);
// Inserts a copy before the first entry whose name compares greater in the
// user's locale without case; equal names keep insertion order.
SEQPreset* InsertEqPresetSorted(EqPresetList& list, const SEQPreset& preset);
// "name\nten numbers": rejects a name over 20 characters and a number text
// outside 19-50 characters.
bool ParseEqPresetText(const std::wstring& text, SEQPreset& out);
std::wstring FormatEqPresetText(const SEQPreset& preset);
SEQPreset* FindEqPresetByValues(EqPresetList& list, const int values[10]);

class CPSPresetManager {
public:
    std::list<SPSPreset>& Records() { return records_; }
    const std::list<SPSPreset>& Records() const { return records_; }
    size_t Count() const { return records_.size(); }

    void Load();
    void Save() const;
    // Appends the seven built-in presets, named in the UI language.
    void AddDefaults();
    SPSPreset* Add(const SPSPreset& preset);
    void DeleteAllRecords() { records_.clear(); }

private:
    std::list<SPSPreset> records_;
};

// "name\nx y cx cy"; always succeeds (missing numbers are 0).
void ParsePsPresetText(const std::wstring& text, SPSPreset& out);
std::wstring FormatPsPresetText(const SPSPreset& preset);

// Exact, case-sensitive name comparison.
template <class Preset> Preset* FindPresetByName(std::list<Preset>& list, std::wstring_view name) {
    for (Preset& p : list)
        if (std::wstring_view(p.name) == name) return &p;
    return nullptr;
}
template <class Preset> void RemovePresetByName(std::list<Preset>& list, std::wstring_view name) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (std::wstring_view(it->name) == name) {
            list.erase(it);
            return;
        }
    }
}
inline SPSPreset* FindPresetByName(CPSPresetManager& list, std::wstring_view name) {
    return FindPresetByName(list.Records(), name);
}
inline void RemovePresetByName(CPSPresetManager& list, std::wstring_view name) {
    RemovePresetByName(list.Records(), name);
}
