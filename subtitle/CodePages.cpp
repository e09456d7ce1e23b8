/*
 * Guesses the code page of subtitle bytes, checks and converts text, and finds names or ids for
 * languages. DetectCodePage asks ChooseDetectWindow for a slice of the input, passes only that
 * slice to the platform detector, then narrows the answer to a few pages unless told to take any.
 * Two-letter codes are looked up in a fixed table here, while ICU answers for Windows language ids
 * and tags. Nothing is kept between calls, so the functions can be used in any order.
 */
#include "subtitle/CodePages.h"

#include "platform/core/WinError.h"
#include "platform/text/Detect.h"
#include "platform/text/TextConv.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <cstring>

namespace vek::subtitle {

namespace {

constexpr size_t kDetectWindow = 10240;

// Position of `marker` in the NUL-terminated prefix of data[0, length), as
// written or else in lower case.
std::optional<size_t> FindMarker(const uint8_t* data, size_t length, std::string_view marker) {
    // The search ends at the first zero byte, so a marker after one is not found. The string_view
    // carries its own length, so the data needs no terminator.
    const size_t extent = std::find(data, data + length, uint8_t{0}) - data;
    const std::string_view text(reinterpret_cast<const char*>(data), extent);
    // The spelling as written is tried over the whole text first: "<SYNC " at 900 wins over "<sync
    // " at 100. Mixed case such as "<Sync " matches neither try.
    size_t p = text.find(marker);
    if (p != std::string_view::npos) return p;
    std::string lower(marker);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    p = text.find(lower);
    if (p != std::string_view::npos) return p;
    return std::nullopt;
}

struct CodeName {
    char a, b;
    const char* name;
};

// Two-letter language codes of VobSub indexes.
constexpr CodeName LanguageCodeNames[] = {
    {'-', '-', "(Not detected)"},
    {'c', 'c', "Closed Caption"},
    {'a', 'a', "Afar"},
    {'a', 'b', "Abkhazian"},
    {'a', 'f', "Afrikaans"},
    {'a', 'm', "Amharic"},
    {'a', 'r', "Arabic"},
    {'a', 's', "Assamese"},
    {'a', 'y', "Aymara"},
    {'a', 'z', "Azerbaijani"},
    {'b', 'a', "Bashkir"},
    {'b', 'e', "Byelorussian"},
    {'b', 'g', "Bulgarian"},
    {'b', 'h', "Bihari"},
    {'b', 'i', "Bislama"},
    {'b', 'n', "Bengali; Bangla"},
    {'b', 'o', "Tibetan"},
    {'b', 'r', "Breton"},
    {'c', 'a', "Catalan"},
    {'c', 'o', "Corsican"},
    {'c', 's', "Czech"},
    {'c', 'y', "Welsh"},
    {'d', 'a', "Dansk"},
    {'d', 'e', "Deutsch"},
    {'d', 'z', "Bhutani"},
    {'e', 'l', "Greek"},
    {'e', 'n', "English"},
    {'e', 'o', "Esperanto"},
    {'e', 's', "Espanol"},
    {'e', 't', "Estonian"},
    {'e', 'u', "Basque"},
    {'f', 'a', "Persian"},
    {'f', 'i', "Finnish"},
    {'f', 'j', "Fiji"},
    {'f', 'o', "Faroese"},
    {'f', 'r', "Francais"},
    {'f', 'y', "Frisian"},
    {'g', 'a', "Irish"},
    {'g', 'd', "Scots Gaelic"},
    {'g', 'l', "Galician"},
    {'g', 'n', "Guarani"},
    {'g', 'u', "Gujarati"},
    {'h', 'a', "Hausa"},
    {'h', 'e', "Hebrew"},
    {'h', 'i', "Hindi"},
    {'h', 'r', "Hrvatski"},
    {'h', 'u', "Hungarian"},
    {'h', 'y', "Armenian"},
    {'i', 'a', "Interlingua"},
    {'i', 'd', "Indonesian"},
    {'i', 'e', "Interlingue"},
    {'i', 'k', "Inupiak"},
    {'i', 'n', "Indonesian"},
    {'i', 's', "Islenska"},
    {'i', 't', "Italiano"},
    {'i', 'u', "Inuktitut"},
    {'i', 'w', "Hebrew"},
    {'j', 'a', "Japanese"},
    {'j', 'i', "Yiddish"},
    {'j', 'w', "Javanese"},
    {'k', 'a', "Georgian"},
    {'k', 'k', "Kazakh"},
    {'k', 'l', "Greenlandic"},
    {'k', 'm', "Cambodian"},
    {'k', 'n', "Kannada"},
    {'k', 'o', "Korean"},
    {'k', 's', "Kashmiri"},
    {'k', 'u', "Kurdish"},
    {'k', 'y', "Kirghiz"},
    {'l', 'a', "Latin"},
    {'l', 'n', "Lingala"},
    {'l', 'o', "Laothian"},
    {'l', 't', "Lithuanian"},
    {'l', 'v', "Latvian, Lettish"},
    {'m', 'g', "Malagasy"},
    {'m', 'i', "Maori"},
    {'m', 'k', "Macedonian"},
    {'m', 'l', "Malayalam"},
    {'m', 'n', "Mongolian"},
    {'m', 'o', "Moldavian"},
    {'m', 'r', "Marathi"},
    {'m', 's', "Malay"},
    {'m', 't', "Maltese"},
    {'m', 'y', "Burmese"},
    {'n', 'a', "Nauru"},
    {'n', 'e', "Nepali"},
    {'n', 'l', "Nederlands"},
    {'n', 'o', "Norsk"},
    {'o', 'c', "Occitan"},
    {'o', 'm', "(Afan) Oromo"},
    {'o', 'r', "Oriya"},
    {'p', 'a', "Punjabi"},
    {'p', 'l', "Polish"},
    {'p', 's', "Pashto, Pushto"},
    {'p', 't', "Portugues"},
    {'q', 'u', "Quechua"},
    {'r', 'm', "Rhaeto-Romance"},
    {'r', 'n', "Kirundi"},
    {'r', 'o', "Romanian"},
    {'r', 'u', "Russian"},
    {'r', 'w', "Kinyarwanda"},
    {'s', 'a', "Sanskrit"},
    {'s', 'd', "Sindhi"},
    {'s', 'g', "Sangho"},
    {'s', 'h', "Serbo-Croatian"},
    {'s', 'i', "Sinhalese"},
    {'s', 'k', "Slovak"},
    {'s', 'l', "Slovenian"},
    {'s', 'm', "Samoan"},
    {'s', 'n', "Shona"},
    {'s', 'o', "Somali"},
    {'s', 'q', "Albanian"},
    {'s', 'r', "Serbian"},
    {'s', 's', "Siswati"},
    {'s', 't', "Sesotho"},
    {'s', 'u', "Sundanese"},
    {'s', 'v', "Svenska"},
    {'s', 'w', "Swahili"},
    {'t', 'a', "Tamil"},
    {'t', 'e', "Telugu"},
    {'t', 'g', "Tajik"},
    {'t', 'h', "Thai"},
    {'t', 'i', "Tigrinya"},
    {'t', 'k', "Turkmen"},
    {'t', 'l', "Tagalog"},
    {'t', 'n', "Setswana"},
    {'t', 'o', "Tonga"},
    {'t', 'r', "Turkish"},
    {'t', 's', "Tsonga"},
    {'t', 't', "Tatar"},
    {'t', 'w', "Twi"},
    {'u', 'g', "Uighur"},
    {'u', 'k', "Ukrainian"},
    {'u', 'r', "Urdu"},
    {'u', 'z', "Uzbek"},
    {'v', 'i', "Vietnamese"},
    {'v', 'o', "Volapuk"},
    {'w', 'o', "Wolof"},
    {'x', 'h', "Xhosa"},
    {'y', 'i', "Yiddish"},
    {'y', 'o', "Yoruba"},
    {'z', 'a', "Zhuang"},
    {'z', 'h', "Chinese"},
    {'z', 'u', "Zulu"},
};
// A row added or removed must change this number too, or the build stops.
static_assert(std::size(LanguageCodeNames) == 144);

// Each char goes through uint8_t first, so a negative char cannot spread its sign bits over the
// other half. 'e', 'n' gives 0x656E.
uint16_t PackCode(char a, char b) {
    return static_cast<uint16_t>((static_cast<uint8_t>(a) << 8) | static_cast<uint8_t>(b));
}

} // namespace

// Starts from the first kDetectWindow bytes and moves the start to a marker, so that the detector
// sees dialogue rather than header markup. With no marker, or with `anyCodePage`, the window is
// taken from a fifth of the way in.
DetectWindow ChooseDetectWindow(const uint8_t* data, size_t length, bool anyCodePage) {
    DetectWindow w{0, std::min(length, kDetectWindow)};
    bool foundInside = false;
    if (!anyCodePage) {
        struct Marker {
            std::string_view text;
            bool after; // the window starts after the marker
        };
        constexpr Marker markers[] = {
            {"<SYNC ", false}, {"<BODY>", false}, {"</HEADE>", true}, {"</STYLE>", true}};
        // The order of the list decides, not the position in the text: the first marker that falls
        // inside the window ends the search.
        for (const Marker& m : markers) {
            const auto found = FindMarker(data, length, m.text);
            if (!found) continue;
            const size_t p = *found + (m.after ? m.text.size() : 0);
            if (p < w.size) {
                w.offset = p;
                // The end of the window stays where it was: with 10240 bytes and a marker at 300,
                // the window is 300 to 10240, 9940 bytes long.
                w.size -= p;
                foundInside = true;
                break;
            }
            // The loop goes on, since a later marker may still lie inside the first window and
            // replace this one. Otherwise the last candidate found is kept.
            w.offset = p; // a candidate beyond the first window
        }
    }
    // Offset 0 means no marker, or one at the very start. For 100000 bytes the window starts at
    // 20000. For 12000 bytes, 2400 + 10240 would pass the end, so it slides back to 1760. Input no
    // longer than the window is taken whole from 0.
    if (w.offset == 0) {
        w.offset = length / 5;
        if (w.offset + w.size > length) w.offset = length - w.size;
    } else if (!foundInside) {
        // A window that starts beyond the first one still ends inside the data.
        w.offset = std::min(w.offset, length);
        w.size = std::min(w.size, length - w.offset);
    }
    return w;
}

// Three outcomes besides a sure answer must be told apart by the caller: a failing detector gives
// 0, an unsure one gives `defaultCodePage`, and both set `ok` to false. A sure answer outside the
// accepted pages also gives the default, but with `ok` true.
UINT DetectCodePage(const void* data, size_t length, UINT defaultCodePage, bool* ok, bool anyCodePage) {
    if (ok) *ok = true;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A null pointer counts as empty input, whatever length came with it.
    if (!bytes) length = 0;
    const DetectWindow w = ChooseDetectWindow(bytes, length, anyCodePage);
    vek::text::DetectEncodingInfo info{};
    INT scores = 1;
    // The detector takes a signed 32-bit size, so the value is capped before the cast.
    INT size = static_cast<INT>(std::min<size_t>(w.size, 0x7FFFFFFF));
    const HRESULT hr = vek::text::DetectInputCodepage(
        MLDETECTCP_HTML, defaultCodePage, reinterpret_cast<const char*>(bytes ? bytes + w.offset : nullptr),
        &size, &info, &scores);
    if (ok) *ok = hr == S_OK;
    if (FAILED(hr)) return 0;
    if (hr != S_OK) return defaultCodePage;
    if (anyCodePage) return info.nCodePage;
    // Japanese, Simplified Chinese, Korean, Traditional Chinese and UTF-8, in this order. A
    // detected single-byte page such as 1252 yields to the caller's default.
    switch (info.nCodePage) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 65001:
        return info.nCodePage;
    default:
        return defaultCodePage;
    }
}

// Walks one sequence at a time: the lead byte sets the length and the range of the second byte,
// and later bytes need only be 0x80 to 0xBF. Empty input is valid.
bool IsValidUtf8(const uint8_t* s, size_t n, bool allowCutEnd) {
    size_t i = 0;
    while (i < n) {
        const uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        // Narrowing the second byte is enough to refuse bad values without decoding: E0 80 80 is
        // overlong, ED A0 80 would be U+D800 and F4 90 80 80 would be U+110000.
        uint8_t low = 0x80, high = 0xBF; // the allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;  // overlong
            if (c == 0xED) high = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;  // overlong
            if (c == 0xF4) high = 0x8F; // past U+10FFFF
        } else {
            // Stray continuation bytes, C0 and C1 (which could only start overlong forms) and F5
            // upwards end here.
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            // Bytes that are present are checked before the cut is reached, so E2 82 passes with
            // `allowCutEnd` but E0 80 still fails on its second byte.
            if (i + k >= n) return allowCutEnd;
            const uint8_t b = s[i + k];
            if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return false;
        }
        i += length;
    }
    return true;
}

bool IsUtf8Text(const uint8_t* data, size_t size, bool allowCutEnd) {
    return std::any_of(data, data + size, [](uint8_t b) { return b >= 0x80; }) &&
           IsValidUtf8(data, size, allowCutEnd);
}

std::wstring MultiByteToWide(UINT codePage, std::string_view bytes) {
    if (bytes.empty()) return std::wstring();
    return vek::text::CodePageToWide(codePage, bytes);
}

std::string WideToUtf8(std::wstring_view wide) {
    if (wide.empty()) return std::string();
    return vek::text::WideToUtf8(wide);
}

const char* LanguageNameByCode(uint16_t code) {
    for (const CodeName& row : LanguageCodeNames)
        if (PackCode(row.a, row.b) == code) return row.name;
    return LanguageCodeNames[0].name; // the smallest key, "--"
}

// Goes from the id to an ICU locale and from there to a name in the language of ICU's default
// locale. The result is assigned only at the end, which keeps `name` unchanged on each failing
// path.
bool LanguageNameByLcid(LCID lcid, std::wstring& name) {
    if (lcid == 0) return false;
    char locale[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLocaleForLCID(lcid, locale, sizeof locale, &status);
    if (U_FAILURE(status) || locale[0] == '\0') return false;
    UChar display[256] = {};
    // ICU calls do nothing when handed a failed status, so it is reset before reuse.
    status = U_ZERO_ERROR;
    const int32_t n = uloc_getDisplayName(locale, uloc_getDefault(), display, 255, &status);
    if (U_FAILURE(status) || n <= 0) return false;
    std::wstring out;
    for (int32_t i = 0; i < n && i < 255; ++i) {
        const UChar c = display[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
            // ICU gives UTF-16, and a surrogate pair becomes one wchar_t here, which needs a
            // wchar_t wider than 16 bits. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            out.push_back(static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (display[i + 1] - 0xDC00)));
            ++i;
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    name = out;
    return true;
}

// Only ASCII letters, '-' and '_' are accepted, so a tag with digits such as "es-419" gives no id.
// The low ten bits of an id are the language: "en" comes back as 0x0009 and leaves as 0x0409,
// while an id that already has a region is kept.
std::optional<LCID> LcidFromRfc1766(std::string_view tag) {
    if (tag.empty()) return std::nullopt;
    for (char c : tag)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_')) return std::nullopt;
    const std::string text(tag);
    LCID lcid = uloc_getLCID(text.c_str());
    if (lcid == 0) return std::nullopt;
    // A bare language names its default region, as the Windows tables do.
    if ((lcid & 0x3FF) == lcid) lcid |= 0x400;
    return lcid;
}

} // namespace vek::subtitle
