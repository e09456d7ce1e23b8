/*
 * Holds the built-in equaliser and pan-and-scan presets and moves both preset lists between memory
 * and numbered registry values. Each value is one text, a name line followed by decimal numbers,
 * made and read by the Format and Parse functions here. Loading reads from number 000 up to the
 * first missing or empty value and falls back to the built-in presets when nothing usable was
 * found. Saving therefore has to number the values without gaps and mark the end. Equaliser
 * presets are kept sorted by name, pan-and-scan presets in stored order.
 */
#include "app/Presets.h"

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "app/ScanInts.h"
#include "common/RegistryFunctions.h"
#include "platform/registry/Registry.h"
#include "common/TextConversions.h"
#include "platform/core/SystemInfo.h"
#include "platform/text/Compare.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

struct BuiltInEq {
    const wchar_t* english;
    const wchar_t* korean;
    const wchar_t* japanese;
    int band[10];
};

// The order here is not the order shown: AddBuiltInEqPresets sorts each entry in by the name of
// the chosen language.
const BuiltInEq kBuiltInEq[18] = {
    {L"(Default)", L"(기본값)", L"(デフォルト)", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {L"Classical", L"클래식", L"クラシック", {0, 0, 0, 0, 0, 0, -38, -38, -38, -53}},
    {L"Club", L"클럽", L"クラブ", {0, 0, 15, 32, 35, 32, 18, 0, 0, 0}},
    {L"Dance", L"댄스", L"ダンス", {53, 41, 21, 0, 0, -41, -44, -44, 0, 0}},
    {L"Full Bass", L"저음 강조", L"低域強調", {62, 62, 47, 29, 0, -24, -47, -56, -56, -56}},
    {L"Full Bass & Treble", L"저음 & 고음", L"中域減衰", {50, 47, 0, -50, -29, 0, 24, 50, 59, 59}},
    {L"Full Treble", L"고음 강조", L"高域強調", {-53, -53, -53, -26, 9, 38, 69, 73, 74, 74}},
    {L"Laptop speakers", L"소형 스피커", L"小型スピーカー", {0, 38, 12, -41, -21, 0, 26, 50, 62, 68}},
    {L"Large hall", L"넓은 홀", L"大ホール", {56, 53, 26, 24, 0, -38, -38, -38, 0, 0}},
    {L"Live", L"라이브", L"ライブ", {-21, 0, 24, 35, 38, 38, 24, 12, 9, 6}},
    {L"Party", L"파티", L"パーティー", {35, 35, 0, 0, 0, 0, 0, 0, 32, 32}},
    {L"Pop", L"팝", L"ポップ", {-15, 18, 32, 32, 24, -3, -26, -24, -15, -9}},
    {L"Reggae", L"레게", L"レゲエ", {0, 0, -15, -44, 0, 32, 32, 0, 0, 0}},
    {L"Rock", L"록", L"ロック", {47, 24, -26, -44, -24, 15, 42, 55, 55, 55}},
    {L"Ska", L"스카", L"スカ", {-9, -29, -21, -6, 15, 35, 47, 50, 50, 50}},
    {L"Soft", L"소프트", L"ソフト", {18, 6, -12, -26, -21, 3, 26, 44, 53, 59}},
    {L"Soft Rock", L"소프트 록", L"ソフトロック", {24, 24, 9, -9, -21, -35, -24, 0, 24, 41}},
    {L"Techno", L"테크노", L"テクノ", {47, 41, 6, -35, -21, 0, 29, 53, 53, 56}},
};

struct BuiltInPs {
    const wchar_t* key;
    int x, y, cx, cy;
};

const BuiltInPs kBuiltInPs[7] = {
    {L"IDS_PSPRESET_RESIZE_DEFAULT", 100, 100, 100, 100},
    {L"IDS_PSPRESET_RESIZE_EXPAND1", 100, 100, 100, 114},
    {L"IDS_PSPRESET_RESIZE_EXPAND2", 100, 100, 100, 134},
    {L"IDS_PSPRESET_RESIZE_EXPAND3", 100, 100, 100, 174},
    {L"IDS_PSPRESET_RESIZE_ZOOMIN1", 100, 100, 114, 114},
    {L"IDS_PSPRESET_RESIZE_ZOOMIN2", 100, 100, 134, 134},
    {L"IDS_PSPRESET_RESIZE_ZOOMIN3", 100, 100, 174, 174},
};

// With three-digit numbers the equaliser values run from _EQPRESET000 to _EQPRESET999. Load and
// save share each limit, so nothing is written that a load would not reach.
constexpr int kMaxEqPresets = 1000;
constexpr int kMaxPsPresets = 500;

// Detects the placeholder text that stands in for a name when no language is loaded, so that it is
// neither stored nor shown as a preset name.
bool HoldsLanguageError(const std::wstring& text) {
    return text.find(vek::app::kNoLanguageText) != std::wstring::npos;
}

} // namespace

void SetPresetName(WCHAR (&field)[kPresetNameSize], std::wstring_view name) {
    // One place is kept for the terminating zero; a longer name is cut, not refused. The zero
    // matters because the Format functions read the field as a C string.
    const size_t n = name.size() < kPresetNameSize - 1 ? name.size() : kPresetNameSize - 1;
    std::wmemcpy(field, name.data(), n);
    field[n] = 0;
}

void AddBuiltInEqPresets(EqPresetList& list) {
    const WORD primary = PRIMARYLANGID(GetUserDefaultLangID());
    for (const BuiltInEq& b : kBuiltInEq) {
        SEQPreset p;
        SetPresetName(p.name, primary == LANG_JAPANESE ? b.japanese
                              : primary == LANG_KOREAN ? b.korean
                                                       : b.english);
        for (int i = 0; i < 10; ++i)
            p.band[i] = b.band[i];
        InsertEqPresetSorted(list, p);
    }
}

SEQPreset* InsertEqPresetSorted(EqPresetList& list, const SEQPreset& preset) {
    auto it = list.begin();
    for (; it != list.end(); ++it) {
        // Stops at the first name that sorts strictly after the new one, so presets with equal
        // names, ignoring case, stay in the order they were added.
        if (vek::text::CompareLocale(it->name, preset.name, NORM_IGNORECASE) == CSTR_GREATER_THAN) break;
    }
    return &*list.insert(it, preset);
}

// Text without a newline is taken as numbers alone and gives an empty name. Both length checks
// come before `out` is touched, so a refused text leaves it unchanged.
bool ParseEqPresetText(const std::wstring& text, SEQPreset& out) {
    const size_t newline = text.find(L'\n');
    if (newline != std::wstring::npos && newline > 20) return false;
    const std::wstring name = newline == std::wstring::npos ? std::wstring() : text.substr(0, newline);
    const std::wstring numbers = newline == std::wstring::npos ? text : text.substr(newline + 1);
    // Ten one-digit numbers with nine spaces make 19 characters, the shortest valid form; ten
    // four-character values such as "-100" make 49.
    if (numbers.size() < 19 || numbers.size() > 50) return false;
    SetPresetName(out.name, name);
    vek::app::ScanDecimalInts(numbers.c_str(), out.band, 10);
    return true;
}

std::wstring FormatEqPresetText(const SEQPreset& p) {
    return Yul::FormatText(L"%s\n%d %d %d %d %d %d %d %d %d %d", std::wstring(p.name), p.band[0], p.band[1],
                           p.band[2], p.band[3], p.band[4], p.band[5], p.band[6], p.band[7], p.band[8],
                           p.band[9]);
}

// All ten bands must match exactly, and the first match wins when several presets hold the same
// values. The result points into the list, so changing it changes the stored preset.
SEQPreset* FindEqPresetByValues(EqPresetList& list, const int values[10]) {
    for (SEQPreset& p : list) {
        bool equal = true;
        for (int i = 0; i < 10 && equal; ++i)
            equal = p.band[i] == values[i];
        if (equal) return &p;
    }
    return nullptr;
}

void ParsePsPresetText(const std::wstring& text, SPSPreset& out) {
    const size_t newline = text.find(L'\n');
    SetPresetName(out.name, newline == std::wstring::npos ? std::wstring() : text.substr(0, newline));
    const std::wstring numbers = newline == std::wstring::npos ? text : text.substr(newline + 1);
    // Starts from zeros so that no indeterminate value can reach `out`. Unlike the equaliser
    // parser, this one refuses nothing.
    int values[4] = {0, 0, 0, 0};
    vek::app::ScanDecimalInts(numbers.c_str(), values, 4);
    out.x = values[0];
    out.y = values[1];
    out.cx = values[2];
    out.cy = values[3];
}

std::wstring FormatPsPresetText(const SPSPreset& p) {
    return Yul::FormatText(L"%s\n%d %d %d %d", std::wstring(p.name), p.x, p.y, p.cx, p.cy);
}

// ------------------------------------------------------------ pan & scan

SPSPreset* CPSPresetManager::Add(const SPSPreset& preset) {
    records_.push_back(preset);
    return &records_.back();
}

void CPSPresetManager::AddDefaults() {
    for (const BuiltInPs& b : kBuiltInPs) {
        SPSPreset p;
        SetPresetName(p.name, vek::app::StringTableText(b.key));
        p.x = b.x;
        p.y = b.y;
        p.cx = b.cx;
        p.cy = b.cy;
        Add(p);
    }
}

// Replaces the current records. The defaults also come in when values were present but each one
// was dropped for its name.
void CPSPresetManager::Load() {
    DeleteAllRecords();
    for (int i = 0; i < kMaxPsPresets; ++i) {
        std::wstring text;
        if (!Yul::RegReadString(HKEY_CURRENT_USER, kOptionKey, Yul::FormatText(L"_PSPRESET%03d", i), text) ||
            text.empty())
            break;
        // A preset named while no language was loaded is dropped alone.
        if (HoldsLanguageError(text)) continue;
        SPSPreset p;
        ParsePsPresetText(text, p);
        Add(p);
    }
    if (records_.empty()) AddDefaults();
}

void CPSPresetManager::Save() const {
    int index = 0;
    for (const SPSPreset& p : records_) {
        if (index >= kMaxPsPresets) break;
        const std::wstring text = FormatPsPresetText(p);
        // Skipped alone: the presets after it are still written.
        if (HoldsLanguageError(text)) continue;
        Yul::RegWriteString(HKEY_CURRENT_USER, kOptionKey, Yul::FormatText(L"_PSPRESET%03d", index), text);
        // Counts only what was written. If the second of three presets is skipped, the others
        // become 000 and 001; a gap would make the next load stop there.
        ++index;
    }
    // Marks the end for Load. After a list shrinks from five to three, values 003 and 004 still
    // exist, but with 003 overwritten here, 004 is no longer reached.
    Yul::RegWriteString(HKEY_CURRENT_USER, kOptionKey, Yul::FormatText(L"_PSPRESET%03d", index), L"");
}

// ------------------------------------------------------------ equaliser (settings object)

void CGlobalSetting::ResetEqPresets() {
    m_owner.Check("ResetEqPresets");
    // Changes the list in memory only; the registry keeps its presets until SaveEqPresets runs.
    // Clearing first avoids doubled entries, as the insertion does not look for duplicates.
    lstEQPresets.clear();
    AddBuiltInEqPresets(lstEQPresets);
}

void CGlobalSetting::LoadEqPresets() {
    m_owner.Check("LoadEqPresets");
    lstEQPresets.clear();
    for (int i = 0; i < kMaxEqPresets; ++i) {
        std::wstring text;
        if (!Yul::RegReadString(HKEY_CURRENT_USER, kOptionKey, Yul::FormatText(L"_EQPRESET%03d", i), text) ||
            text.empty())
            break;
        SEQPreset p;
        // A text that does not parse is passed over and the loop goes on, whereas a missing or
        // empty value ends it. Sorting again here puts presets in order whatever order they were
        // stored in.
        if (ParseEqPresetText(text, p)) InsertEqPresetSorted(lstEQPresets, p);
    }
    if (lstEQPresets.empty()) AddBuiltInEqPresets(lstEQPresets);
}

void CGlobalSetting::SaveEqPresets() const {
    m_owner.Check("SaveEqPresets");
    int i = 0;
    for (const SEQPreset& p : lstEQPresets) {
        if (i >= kMaxEqPresets) break;
        Yul::RegWriteOptionMultiString(Yul::FormatText(L"_EQPRESET%03d", i), FormatEqPresetText(p));
        ++i;
    }
    // The same end mark as for pan-and-scan presets: it hides values left from a longer list.
    Yul::RegWriteOptionMultiString(Yul::FormatText(L"_EQPRESET%03d", i), L"");
}
