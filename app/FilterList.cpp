/*
 * Moves the user's filter list between memory and numbered registry subkeys, one subkey per
 * filter. Load rebuilds the list from row 000 upwards and stops at the first row that is missing,
 * incomplete or marked as the end. Save writes the rows in list order and puts the end mark after
 * the last one. Older, higher rows are not deleted, so that mark is what keeps a shortened list
 * from growing back.
 */
#include "app/FilterList.h"

#include "app/GlobalSetting.h"
#include "common/RegistryFunctions.h"
#include "common/TextConversions.h"
#include "platform/registry/Registry.h"

namespace {

constexpr int kMaxFilters = 1000;
constexpr int kMaxMediaTypes = 1000;

} // namespace

// Three digits are a minimum width: index 7 gives _FILTER007, and the end mark after a full list
// of 1000 goes to _FILTER1000.
std::wstring FilterSubkey(int index) {
    return Yul::FormatText(L"%s\\_FILTER%03d", kOptionKey, index);
}

void CFilterList::Load() {
    DeleteAll();
    for (int i = 0; i < kMaxFilters; ++i) {
        const std::wstring key = FilterSubkey(i);
        SFilter f;
        if (!Yul::RegReadDword(HKEY_CURRENT_USER, key, L"bEnabled", &f.bEnabled, 0) ||
            f.bEnabled == static_cast<int>(0xFFFFFFFF))
            break;
        std::wstring clsid;
        // A row that fails partway is dropped whole and ends the load, since f joins the list only
        // after its last value is read.
        if (!Yul::RegReadDword(HKEY_CURRENT_USER, key, L"iSourceType", &f.iSourceType, 0) ||
            !Yul::RegReadString(HKEY_CURRENT_USER, key, L"dispname", f.dispname) ||
            !Yul::RegReadString(HKEY_CURRENT_USER, key, L"path", f.path) ||
            !Yul::RegReadString(HKEY_CURRENT_USER, key, L"name", f.name) ||
            !Yul::RegReadString(HKEY_CURRENT_USER, key, L"clsid", clsid))
            break;
        f.clsid = GuidFromText(clsid);
        for (int j = 0; j < kMaxMediaTypes; ++j) {
            std::wstring text;
            // The empty text is the terminator Save puts after the last type.
            if (!Yul::RegReadString(HKEY_CURRENT_USER, key, Yul::FormatText(L"_GUID%03d", j), text) ||
                text.empty())
                break;
            f.mediaTypes.push_back(GuidFromText(text));
        }
        int merit = 0;
        if (!Yul::RegReadDword(HKEY_CURRENT_USER, key, L"iLoadType", &f.iLoadType, 0) ||
            !Yul::RegReadDword(HKEY_CURRENT_USER, key, L"dwMerit", &merit, 0))
            break;
        f.dwMerit = static_cast<DWORD>(merit);
        filters_.push_back(std::move(f));
    }
}

void CFilterList::Save() const {
    int i = 0;
    for (const SFilter& f : filters_) {
        if (i >= kMaxFilters) break;
        const std::wstring key = FilterSubkey(i);
        Yul::RegWriteDword(HKEY_CURRENT_USER, key, L"bEnabled", static_cast<DWORD>(f.bEnabled));
        Yul::RegWriteDword(HKEY_CURRENT_USER, key, L"iSourceType", static_cast<DWORD>(f.iSourceType));
        Yul::RegWriteString(HKEY_CURRENT_USER, key, L"dispname", f.dispname);
        Yul::RegWriteString(HKEY_CURRENT_USER, key, L"path", f.path);
        Yul::RegWriteString(HKEY_CURRENT_USER, key, L"name", f.name);
        Yul::RegWriteString(HKEY_CURRENT_USER, key, L"clsid", GuidToText(f.clsid));
        int j = 0;
        for (const GUID& type : f.mediaTypes) {
            // One slot is held back for the terminator: at most 999 types go to _GUID000 to
            // _GUID998, leaving _GUID999 for the empty text.
            if (j >= kMaxMediaTypes - 1) break;
            Yul::RegWriteString(HKEY_CURRENT_USER, key, Yul::FormatText(L"_GUID%03d", j++), GuidToText(type));
        }
        Yul::RegWriteString(HKEY_CURRENT_USER, key, Yul::FormatText(L"_GUID%03d", j), L"");
        Yul::RegWriteDword(HKEY_CURRENT_USER, key, L"iLoadType", static_cast<DWORD>(f.iLoadType));
        Yul::RegWriteDword(HKEY_CURRENT_USER, key, L"dwMerit", f.dwMerit);
        ++i;
    }
    Yul::RegWriteDword(HKEY_CURRENT_USER, FilterSubkey(i), L"bEnabled", 0xFFFFFFFFu);
}
