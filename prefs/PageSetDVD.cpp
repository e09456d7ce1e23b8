// The DVD page: where a DVD starts and the preferred menu, audio and subtitle
// languages, stored when the page goes.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "platform/text/TextConv.h"

#include <unicode/uloc.h>

#include <mutex>

using prefs_page::GetCheck;
using prefs_page::SetCheck;

namespace {

// Windows language ids with their English names; row 0 is "no preference".
constexpr std::array<CPageSetDVD::SLanguage, 140> kDvdLanguages = {{
    {0, L"(Default)"},
    {1078, L"Afrikaans"},
    {1052, L"Albanian"},
    {1025, L"Arabic (Saudi Arabia)"},
    {2049, L"Arabic (Iraq)"},
    {3073, L"Arabic (Egypt)"},
    {4097, L"Arabic (Libya)"},
    {5121, L"Arabic (Algeria)"},
    {6145, L"Arabic (Morocco)"},
    {7169, L"Arabic (Tunisia)"},
    {8193, L"Arabic (Oman)"},
    {9217, L"Arabic (Yemen)"},
    {10241, L"Arabic (Syria)"},
    {11265, L"Arabic (Jordan)"},
    {12289, L"Arabic (Lebanon)"},
    {13313, L"Arabic (Kuwait)"},
    {14337, L"Arabic (U.A.E.)"},
    {15361, L"Arabic (Bahrain)"},
    {16385, L"Arabic (Qatar)"},
    {1067, L"Armenian"},
    {1068, L"Azeri (Latin)"},
    {2092, L"Azeri (Cyrillic)"},
    {1069, L"Basque"},
    {1059, L"Belarusian"},
    {1026, L"Bulgarian"},
    {1109, L"Burmese"},
    {1027, L"Catalan"},
    {1028, L"Chinese (Taiwan)"},
    {2052, L"Chinese (PRC)"},
    {3076, L"Chinese (Hong Kong SAR, PRC)"},
    {4100, L"Chinese (Singapore)"},
    {5124, L"Chinese (Macau SAR)"},
    {1050, L"Croatian"},
    {1029, L"Czech"},
    {1030, L"Danish"},
    {1125, L"Divehi"},
    {1043, L"Dutch (Netherlands)"},
    {2067, L"Dutch (Belgium)"},
    {1033, L"English (United States)"},
    {2057, L"English (United Kingdom)"},
    {3081, L"English (Australian)"},
    {4105, L"English (Canadian)"},
    {5129, L"English (New Zealand)"},
    {6153, L"English (Ireland)"},
    {7177, L"English (South Africa)"},
    {8201, L"English (Jamaica)"},
    {9225, L"English (Caribbean)"},
    {10249, L"English (Belize)"},
    {11273, L"English (Trinidad)"},
    {12297, L"English (Zimbabwe)"},
    {13321, L"English (Philippines)"},
    {1061, L"Estonian"},
    {1080, L"Faeroese"},
    {1065, L"Farsi"},
    {1035, L"Finnish"},
    {1036, L"French (Standard)"},
    {2060, L"French (Belgian)"},
    {3084, L"French (Canadian)"},
    {4108, L"French (Switzerland)"},
    {5132, L"French (Luxembourg)"},
    {6156, L"French (Monaco)"},
    {1110, L"Galician"},
    {1079, L"Georgian"},
    {1031, L"German (Standard)"},
    {2055, L"German (Switzerland)"},
    {3079, L"German (Austria)"},
    {4103, L"German (Luxembourg)"},
    {5127, L"German (Liechtenstein)"},
    {1032, L"Greek"},
    {1095, L"Gujarati"},
    {1037, L"Hebrew"},
    {1081, L"Hindi"},
    {1038, L"Hungarian"},
    {1039, L"Icelandic"},
    {1057, L"Indonesian"},
    {1040, L"Italian (Standard)"},
    {2064, L"Italian (Switzerland)"},
    {1041, L"Japanese"},
    {1099, L"Kannada"},
    {1111, L"Konkani"},
    {1042, L"Korean"},
    {2066, L"Korean (Johab)"},
    {1088, L"Kyrgyz"},
    {1062, L"Latvian"},
    {1063, L"Lithuanian"},
    {2087, L"Lithuanian (Classic)"},
    {1071, L"FYRO Macedonian"},
    {1086, L"Malay (Malaysian)"},
    {2110, L"Malay (Brunei Darussalam)"},
    {1102, L"Marathi"},
    {1104, L"Mongolian"},
    {1044, L"Norwegian (Bokmal)"},
    {2068, L"Norwegian (Nynorsk)"},
    {1045, L"Polish"},
    {1046, L"Portuguese (Brazil)"},
    {2070, L"Portuguese (Portugal)"},
    {1094, L"Punjabi"},
    {1048, L"Romanian"},
    {1049, L"Russian"},
    {1103, L"Sanskrit"},
    {3098, L"Serbian (Cyrillic)"},
    {2074, L"Serbian (Latin)"},
    {1051, L"Slovak"},
    {1060, L"Slovenian"},
    {1034, L"Spanish (Spain, Traditional Sort)"},
    {2058, L"Spanish (Mexican)"},
    {3082, L"Spanish (Spain, International Sort)"},
    {4106, L"Spanish (Guatemala)"},
    {5130, L"Spanish (Costa Rica)"},
    {6154, L"Spanish (Panama)"},
    {7178, L"Spanish (Dominican Republic)"},
    {8202, L"Spanish (Venezuela)"},
    {9226, L"Spanish (Colombia)"},
    {10250, L"Spanish (Peru)"},
    {11274, L"Spanish (Argentina)"},
    {12298, L"Spanish (Ecuador)"},
    {13322, L"Spanish (Chile)"},
    {14346, L"Spanish (Uruguay)"},
    {15370, L"Spanish (Paraguay)"},
    {16394, L"Spanish (Bolivia)"},
    {17418, L"Spanish (El Salvador)"},
    {18442, L"Spanish (Honduras)"},
    {19466, L"Spanish (Nicaragua)"},
    {20490, L"Spanish (Puerto Rico)"},
    {1072, L"Sutu"},
    {1089, L"Swahili (Kenya)"},
    {1053, L"Swedish"},
    {2077, L"Swedish (Finland)"},
    {1114, L"Syriac"},
    {1097, L"Tamil"},
    {1092, L"Tatar (Tatarstan)"},
    {1098, L"Telugu"},
    {1054, L"Thai"},
    {1055, L"Turkish"},
    {1058, L"Ukrainian"},
    {1056, L"Urdu (Pakistan)"},
    {2080, L"Urdu (India)"},
    {1091, L"Uzbek (Latin)"},
    {2115, L"Uzbek (Cyrillic)"},
    {1066, L"Vietnamese"},
}};

// The position in this array is the value kept in dwOpenDVD, so 0, 1 and 2 stand for start,
// continue and ask. Reordering it would change the meaning of stored settings.
constexpr int kDvdStartRadios[3] = {IDC_RD_START, IDC_RD_CONTINUE, IDC_RD_QUESTION};
// Menu, audio, subtitles: FillLists and Apply index their own arrays of settings in this same
// order, and the three must stay in step.
constexpr int kDvdLists[3] = {IDC_CB_LANGMENU, IDC_CB_LANGAUDIO, IDC_CB_LANGSUBPIC};

// The Korean display name of a Windows language id, or empty when the system
// does not know the language.
std::wstring DvdKoreanName(uint32_t languageId) {
    char locale[ULOC_FULLNAME_CAPACITY] = {};
    // ICU reports through this status and returns at once when it already holds a failure, so it
    // must start at U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    // Turns the numeric id into an ICU locale name, for example 1042 into ko_KR, which the
    // display-name call below takes as its input.
    const int32_t length = uloc_getLocaleForLCID(languageId, locale, sizeof(locale), &status);
    if (U_FAILURE(status) || length <= 0) return {};
    UChar name[128] = {};
    // Set back so that a warning left by the first call is not mistaken for a result of the
    // second.
    status = U_ZERO_ERROR;
    const int32_t nameLength = uloc_getDisplayName(locale, "ko", name, 128, &status);
    // A name that exactly fills the buffer is only a warning to ICU, not a failure, so the length
    // is tested as well. Names of up to 127 units pass; longer ones count as unknown, and the
    // caller falls back to English.
    if (U_FAILURE(status) || nameLength <= 0 || nameLength >= 128) return {};
    // The length is passed along, so the conversion covers just the units ICU wrote and not the
    // rest of the buffer.
    return vek::text::Utf16ToWide(std::u16string_view(reinterpret_cast<const char16_t*>(name), nameLength));
}

// Builds the Korean names on the first call and hands out the same array from then on. The array
// is static, so the reference stays valid after the call. call_once keeps two threads from filling
// it together and makes later callers wait until it is complete.
const std::array<std::wstring, 140>& DvdKoreanNames() {
    static std::array<std::wstring, 140> names;
    static std::once_flag once;
    std::call_once(once, [] {
        // Row 0 means no preference and its id 0 names no language, so its text is fixed here and
        // the ICU loop starts at 1.
        names[0] = L"(기본값)";
        for (size_t i = 1; i < names.size(); ++i) {
            names[i] = DvdKoreanName(static_cast<uint32_t>(kDvdLanguages[i].id));
            // The English name stands in where ICU has none, so a language never appears as a
            // blank row.
            if (names[i].empty()) names[i] = kDvdLanguages[i].name;
        }
    });
    return names;
}

} // namespace

IMPLEMENT_DYNCREATE(CPageSetDVD, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetDVD, YPropertyPage)
ON_WM_DESTROY()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

void CPageSetDVD::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_DVD, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_297);
    b.Group(IDC_STATIC_298, 5, 22, 320, 54);
    // The three buttons sit 13 units apart, at 34, 47 and 60. The last argument is true for the
    // first of them alone.
    for (int i = 0; i < 3; ++i) b.Radio(kDvdStartRadios[i], 14, static_cast<short>(34 + i * 13), 300, i == 0);
    b.Group(IDC_STATIC_299, 5, 80, 320, 66);
    const int labels[3] = {IDC_STATIC_300, IDC_STATIC_301, IDC_STATIC_302};
    for (int i = 0; i < 3; ++i) {
        // Rows are 17 units apart, at 93, 110 and 127. The label goes 2 units lower than its list,
        // to line up with the text inside it.
        const short y = static_cast<short>(93 + i * 17);
        b.Label(labels[i], 14, y + 2, 60);
        b.DropList(kDvdLists[i], 76, y, 200, 140);
    }
    b.Register();
}

CPageSetDVD::CPageSetDVD() : YPropertyPage(static_cast<UINT>(IDD_PAGE_DVD)) {}

int CPageSetDVD::GetDialogId() {
    return IDD_PAGE_DVD;
}

const std::array<CPageSetDVD::SLanguage, 140>& CPageSetDVD::Languages() {
    return kDvdLanguages;
}

// Both name tables have 140 rows, so a single range check covers either language. An index past
// the end gives an empty name. The Korean table is not built until a Korean name is first asked
// for.
std::wstring CPageSetDVD::LanguageName(size_t index, bool korean) {
    if (index >= kDvdLanguages.size()) return {};
    return korean ? DvdKoreanNames()[index] : std::wstring(kDvdLanguages[index].name);
}

void CPageSetDVD::FillLists() {
    // Setting language 0 selects the Korean names; any other value gets the English ones.
    const bool korean = g_setting.nSettingLanguage == 0;
    const int stored[3] = {g_setting.idMenuLang, g_setting.idAudioLang, g_setting.idSubtitlesLang};
    for (int l = 0; l < 3; ++l) {
        HWND list = ::GetDlgItem(m_hWnd, kDvdLists[l]);
        ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
        // Stays at -1 when the stored id is not in the table. CB_SETCURSEL then clears the
        // selection, and Apply sees an empty list and leaves that setting alone.
        int selection = -1;
        for (size_t i = 0; i < kDvdLanguages.size(); ++i) {
            const std::wstring name = LanguageName(i, korean);
            // The id is attached to the row the control reports, not to the loop index, so the
            // pairing does not depend on where the list places the string. Apply later reads the
            // id back from the row and needs no table lookup.
            const auto row = ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
            ::SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(row), kDvdLanguages[i].id);
            // The first match wins. A stored 1078 selects Afrikaans, the row after the default.
            if (selection < 0 && kDvdLanguages[i].id == stored[l]) selection = static_cast<int>(row);
        }
        ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
    }
}

BOOL CPageSetDVD::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_DVD);
    FillLists();
    // A stored value outside 0 to 2 leaves all three buttons unchecked.
    for (int i = 0; i < 3; ++i) SetCheck(this, kDvdStartRadios[i], g_setting.dwOpenDVD == i);
    return TRUE;
}

void CPageSetDVD::Apply() {
    // There are no controls to read before the window is created or after it is gone, so the
    // stored values are left as they are.
    if (!m_hWnd) return;
    for (int i = 0; i < 3; ++i)
        if (GetCheck(this, kDvdStartRadios[i])) g_setting.dwOpenDVD = i;
    // Pointers in the order of kDvdLists, so one loop can write the three separate settings.
    int* values[3] = {&g_setting.idMenuLang, &g_setting.idAudioLang, &g_setting.idSubtitlesLang};
    for (int l = 0; l < 3; ++l) {
        HWND list = ::GetDlgItem(m_hWnd, kDvdLists[l]);
        const auto row = ::SendMessageW(list, CB_GETCURSEL, 0, 0);
        // A stored language the table does not have stays as it is rather
        // than becoming the list's error value.
        if (row < 0) continue;
        *values[l] = static_cast<int>(::SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(row), 0));
    }
}

void CPageSetDVD::OnDestroy() {
    // Has to come before the base call. While WM_DESTROY is handled the child controls still
    // exist, so the radios and lists can still be read.
    Apply();
    YPropertyPage::OnDestroy();
}

LRESULT CPageSetDVD::OnLanguageChanged(WPARAM, LPARAM) {
    FillLists();
    return 0;
}
