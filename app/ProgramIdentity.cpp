/*
 * Turns the language setting, the reported system version and the launch mode into short texts,
 * and builds the paths of program files. Language ids go through one table lookup that falls back
 * to English, so codes and file names treat an unknown id alike. System codes are made in two
 * steps: GetSystemCodes reduces the machine to one listed version, and SystemCodesFor maps those
 * plain numbers to letters and digits without asking the system. Settings and launch mode are read
 * from globals at call time, so a result reflects their values at that moment.
 */
#include "app/ProgramIdentity.h"

#include "app/AppFiles.h"
#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "app/StartupSwitches.h"
#include "common/PathFunctions.h"
#include "common/TextConversions.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/core/SystemInfo.h"
#include "platform/text/Case.h"

#include <set>

namespace {

struct LanguageRow {
    const wchar_t* file;
    const wchar_t* code;
};
// Ids 0-7; index 6 is Spanish and 7 Thai.
constexpr LanguageRow kLanguages[] = {
    {L"korean.ini", L"KOR"}, {L"english.ini", L"ENG"}, {L"japan.ini", L"JPN"},   {L"chs.ini", L"CHS"},
    {L"cht.ini", L"CHT"},    {L"russian.ini", L"RUS"}, {L"spanish.ini", L"ESP"}, {L"thai.ini", L"THA"},
};

// Ids are positions in kLanguages, so the row order is fixed and the bound 8 must follow the
// table's length. A negative id, or one such as 8, gets row 1.
const LanguageRow& LanguageOf(int id) {
    return id >= 0 && id < 8 ? kLanguages[id] : kLanguages[1];
}

// The version the system reports, as the version-or-greater test sees it.
bool VersionAtLeast(const OSVERSIONINFOEXW& os, int major, int minor, int servicePack) {
    // The first part that differs decides: 10.0 against 6.3 passes on the major number alone. The
    // service pack counts only when major and minor both match.
    if (static_cast<int>(os.dwMajorVersion) != major) return static_cast<int>(os.dwMajorVersion) > major;
    if (static_cast<int>(os.dwMinorVersion) != minor) return static_cast<int>(os.dwMinorVersion) > minor;
    return os.wServicePackMajor >= servicePack;
}

} // namespace

const wchar_t* GetProductDisplayName() {
    return g_setting.nSettingLanguage == 0 ? L"벡플레이어" : L"VEK Player";
}

std::wstring GetVersionText() {
    return std::wstring(L"VekPlayer 2, 2, 72, 5234 (") + LanguageCodeOf(g_setting.nSettingLanguage) + L")";
}

// The pointer leads to a literal in the static table, so it stays valid and must not be freed.
const wchar_t* LanguageCodeOf(int languageId) {
    return LanguageOf(languageId).code;
}

const wchar_t* LanguageFileNameOf(int languageId) {
    return LanguageOf(languageId).file;
}

// Modes 5, 6 and 7 are not in the list and come out as "X", just like 0 or 11.
std::wstring LaunchModeCode(int launchMode) {
    switch (launchMode) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 8:
    case 9:
    case 10:
        return std::to_wstring(launchMode);
    default:
        return L"X";
    }
}

void SystemCodesFor(int major, int minor, int servicePack, bool is64Bit, int launchMode,
                    std::wstring& systemLetter, std::wstring& servicePackDigit, std::wstring& launchCode) {
    struct Row {
        int major, minor;
        const wchar_t *wide, *narrow;
    };
    // Newest first, because the scan stops at the first row that is not above the given version:
    // 6.2 skips the 6.3 row, and 10.0 stops at it. In another order a newer system would match an
    // older row.
    static const Row kRows[] = {
        {6, 3, L"N", L"M"}, {6, 2, L"L", L"K"}, {6, 1, L"J", L"I"}, {6, 0, L"H", L"G"}, {5, 1, L"F", L"E"}};
    systemLetter.clear();
    servicePackDigit = L"0";
    const Row* found = nullptr;
    for (const Row& row : kRows) {
        if (major > row.major || (major == row.major && minor >= row.minor)) {
            found = &row;
            break;
        }
    }
    if (!found) {
        // Reached below 5.1, and with 0, 0 after a failed version query; the letter stays empty.
        servicePackDigit = L"X";
    } else {
        systemLetter = is64Bit ? found->wide : found->narrow;
        // Only the exact version has its own service packs worth telling apart.
        const bool same = major == found->major && minor == found->minor;
        // Version 5.2 with pack 2 takes the 5.1 row, but its pack counts as 0 and the digit stays
        // "0".
        const int sp = same ? servicePack : 0;
        // Packs are capped by version: 6.1 at 1, 6.0 at 2 and 5.1 at 3. The rows 6.3 and 6.2 have
        // no branch and keep "0".
        if (found->major == 6 && found->minor == 1) {
            if (sp >= 1) servicePackDigit = L"1";
        } else if (found->major == 6 && found->minor == 0) {
            if (sp >= 2)
                servicePackDigit = L"2";
            else if (sp >= 1)
                servicePackDigit = L"1";
        } else if (found->major == 5) {
            if (sp >= 3)
                servicePackDigit = L"3";
            else if (sp >= 2)
                servicePackDigit = L"2";
            else if (sp >= 1)
                servicePackDigit = L"1";
        }
    }
    launchCode = LaunchModeCode(launchMode);
}

void GetSystemCodes(std::wstring& systemLetter, std::wstring& servicePack, std::wstring& launchCode) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    OSVERSIONINFOEXW os{};
    // GetVersionExW tells the extended structure from the short one by this size, so it must be
    // set before the call.
    os.dwOSVersionInfoSize = sizeof os;
    int major = 0, minor = 0, sp = 0;
    if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&os))) {
        // Step down the listed versions as the version test would.
        static const int kVersions[][2] = {{6, 3}, {6, 2}, {6, 1}, {6, 0}, {5, 1}};
        for (const auto& v : kVersions) {
            if (VersionAtLeast(os, v[0], v[1], 0)) {
                major = v[0];
                minor = v[1];
                // Counting down makes the highest pack win, and a pack above 3 is taken as 3. A
                // system newer than v matches none, so 10.0 is passed on as 6, 3 with pack 0.
                for (int pack = 3; pack >= 1; --pack) {
                    if (static_cast<int>(os.dwMajorVersion) == v[0] &&
                        static_cast<int>(os.dwMinorVersion) == v[1] && VersionAtLeast(os, v[0], v[1], pack)) {
                        sp = pack;
                        break;
                    }
                }
                break;
            }
        }
    }
    SystemCodesFor(major, minor, sp, info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64,
                   g_nLaunchMode, systemLetter, servicePack, launchCode);
}

// Version 6.1 with pack 1 on AMD64 in mode 2 gives ".J21"; a system below the listed ones gives
// ".2X".
std::wstring GetOsInfoText() {
    std::wstring letter, sp, launch;
    GetSystemCodes(letter, sp, launch);
    return L"." + letter + launch + sp;
}

std::wstring GetLanguageFilePath(int languageId) {
    return vek::app::FindProgramFile(std::wstring(L"lang/") + LanguageFileNameOf(languageId));
}

// Takes the language from nBuiltLanguage, not from the nSettingLanguage behind the display name.
// Id 1 with a version code of 13 or more gives "lang/ControlIDENG2.XML".
std::wstring GetControlIdFilePath() {
    std::wstring name = std::wstring(L"lang/ControlID") + LanguageCodeOf(g_setting.nBuiltLanguage) +
                        (GetWindowsVersionCode() >= 13 ? L"2.XML" : L".XML");
    return vek::app::FindProgramFile(name);
}

std::wstring FindAssociationIconDll() {
    const std::wstring folder = Yul::GetProgramFolder();
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"icon*.dll").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                // This early return has to close the search itself; the close after the loop
                // serves a search that ran out.
                FindClose(find);
                return folder + data.cFileName;
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    return folder + L"icon_5311CB.dll";
}

std::wstring GetDocumentsVekFolder() {
    std::wstring base;
    // Success with an empty path counts as failure too, so base.back() below has a character to
    // look at.
    if (!vek::SpecialFolderPath(CSIDL_PERSONAL, base) || base.empty()) {
        if (!vek::SpecialFolderPath(CSIDL_APPDATA, base) || base.empty()) {
            base = Yul::GetTempFolder();
            if (base.empty()) return std::wstring();
        }
    }
    if (base.back() != L'/') base += L'/';
    std::wstring folder = base + L"VekPlayer/";
    Yul::EnsureFolderExists(folder);
    return folder;
}

bool GetLogoList(std::list<std::wstring>& list) {
    // Added before any folder is searched, so the list has this entry even when the result is
    // false.
    list.push_back(vek::app::StringTableText(L"lang_DefaultLogo"));
    bool listed = false;
    // A file name found in several candidate folders is listed once. The comparison is exact, so
    // "a.bmp" and "A.bmp" both appear.
    std::set<std::wstring> seen;
    for (const std::wstring& folder : vek::app::ProgramFolderCandidates(L"LOGOS")) {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((folder + L"/*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) continue;
        // Set once a folder can be listed, even if it turns out to hold no pictures.
        listed = true;
        do {
            // In a do loop, continue goes to the condition, so a skipped entry still advances the
            // search.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            const std::wstring ext = vek::text::ToLower(Yul::GetFileExtension(data.cFileName));
            if (ext != L".bmp" && ext != L".jpg" && ext != L".jpeg") continue;
            if (seen.insert(data.cFileName).second) list.push_back(data.cFileName);
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    return listed;
}
