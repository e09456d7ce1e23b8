/*
 * Compares wide strings behind the Windows comparison calls, either by a locale's collation or by
 * code value with optional simple case mapping. The locale calls resolve a locale name and meet in
 * CompareWith, which checks the flags, tries a shortcut for plain ASCII and otherwise runs an ICU
 * collator over prepared copies of the strings. Collators are cached for each thread. The
 * CompareString calls return the CSTR_ values, with 0 and a last error on failure, while the
 * C-style functions return a negative, zero or positive number.
 */
#include "platform/text/Compare.h"

#include "platform/core/WinError.h"
#include "platform/text/TextConv.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <memory>
#include <tuple>

namespace vek::text {
namespace {

// Each pair joins the NORM_ and LINGUISTIC_ spelling of one wish; either bit turns it on.
constexpr DWORD kIgnoreCase = NORM_IGNORECASE | LINGUISTIC_IGNORECASE;
constexpr DWORD kIgnoreNonspace = NORM_IGNORENONSPACE | LINGUISTIC_IGNOREDIACRITIC;
constexpr DWORD kKnownFlags = kIgnoreCase | kIgnoreNonspace | NORM_IGNORESYMBOLS | SORT_DIGITSASNUMBERS |
                              SORT_STRINGSORT | NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH |
                              NORM_LINGUISTIC_CASING;

struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

// Only the flags that change the collator's settings; the others are applied
// to the strings before collation.
DWORD CollatorFlags(DWORD flags) {
    // The result is also part of the cache key, so calls that differ only in SORT_STRINGSORT or
    // NORM_IGNOREKANATYPE share a collator.
    return flags &
           (kIgnoreCase | kIgnoreNonspace | NORM_IGNORESYMBOLS | SORT_DIGITSASNUMBERS | NORM_IGNOREWIDTH);
}

// Collators are costly to open and sorting calls this in a loop, so each thread
// keeps the ones it used (a collator that is being configured is not shareable).
UCollator* CollatorFor(const std::string& locale, DWORD flags) {
    // The cache owns the collators. The returned pointer is for use on this thread only and must
    // not be closed by the caller.
    thread_local std::map<std::pair<std::string, DWORD>, CollatorPtr> cache;
    const auto key = std::make_pair(locale, CollatorFlags(flags));
    auto it = cache.find(key);
    if (it != cache.end()) return it->second.get();
    UErrorCode err = U_ZERO_ERROR;
    CollatorPtr coll(ucol_open(locale.c_str(), &err));
    // A failed open is cached as null as well, so the same locale and flags are not tried again on
    // this thread.
    if (U_FAILURE(err)) coll.reset();
    if (coll) {
        UCollator* c = coll.get();
        err = U_ZERO_ERROR;
        if (flags & kIgnoreNonspace) {
            // Primary strength looks at base letters only, which drops accents but would drop case
            // with them.
            ucol_setStrength(c, UCOL_PRIMARY);
            // Case still counts unless it is ignored too.
            ucol_setAttribute(c, UCOL_CASE_LEVEL, (flags & kIgnoreCase) ? UCOL_OFF : UCOL_ON, &err);
        } else {
            // Tertiary strength counts accents and case. When only case is to be ignored, Prepare
            // has already folded it out of the strings.
            ucol_setStrength(c, UCOL_TERTIARY);
        }
        if (flags & NORM_IGNORESYMBOLS) {
            // Shifted handling makes the variable characters ignorable at this strength, and the
            // next call widens that group from spaces and punctuation to general symbols.
            ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, &err);
            ucol_setMaxVariable(c, UCOL_REORDER_CODE_SYMBOL, &err);
        }
        if (flags & SORT_DIGITSASNUMBERS) ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, UCOL_ON, &err);
        if (flags & NORM_IGNOREWIDTH) ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &err);
    }
    return cache.emplace(key, std::move(coll)).first->second.get();
}

bool IsWordSortMark(wchar_t c) {
    return c == L'-' || c == L'\'';
}

// The string as the collator sees it: case, width and kana differences that the
// flags ignore are removed first, since the collator's levels cannot drop one of
// them without the others.
std::u16string Prepare(std::wstring_view s, DWORD flags, bool dropWordMarks) {
    std::u16string out;
    out.reserve(s.size());
    const UNormalizer2* nfkc = nullptr;
    if (flags & NORM_IGNOREWIDTH) {
        UErrorCode err = U_ZERO_ERROR;
        nfkc = unorm2_getNFKCInstance(&err);
        // Without the normalizer the comparison goes on, with width differences left in.
        if (U_FAILURE(err)) nfkc = nullptr;
    }
    // Appends one code point as UTF-16. Surrogate values and values past U+10FFFF become U+FFFD.
    // U+1F600, for example, leaves 0xF600 after the subtraction and is written as D83D DE00.
    auto put = [&out](uint32_t c) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    };
    for (wchar_t wc : s) {
        if (dropWordMarks && IsWordSortMark(wc)) continue;
        uint32_t c = static_cast<uint32_t>(wc);
        if ((flags & kIgnoreCase) && c <= 0x10FFFF)
            c = static_cast<uint32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
        // Hiragana and katakana lie 0x60 apart, so U+3042 becomes U+30A2; the two iteration marks
        // shift the same way.
        if ((flags & NORM_IGNOREKANATYPE) && ((c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E))
            c += 0x60;
        // The ideographic space and the full-width and half-width forms are replaced by their
        // ordinary characters. With case ignored, U+FF21 is first folded to U+FF41 and then
        // decomposed to "a". A character without a decomposition falls through to put.
        if (nfkc && (c == 0x3000 || (c >= 0xFF01 && c <= 0xFFEE))) {
            UChar buf[8];
            UErrorCode err = U_ZERO_ERROR;
            const int32_t n = unorm2_getRawDecomposition(nfkc, static_cast<UChar32>(c), buf, 8, &err);
            if (U_SUCCESS(err) && n > 0) {
                for (int32_t i = 0; i < n; ++i) {
                    char16_t u = buf[i];
                    if ((flags & kIgnoreCase)) u = static_cast<char16_t>(u_foldCase(u, U_FOLD_CASE_DEFAULT));
                    if ((flags & NORM_IGNOREKANATYPE) && u >= 0x3041 && u <= 0x3096)
                        u = static_cast<char16_t>(u + 0x60);
                    out.push_back(u);
                }
                continue;
            }
        }
        put(c);
    }
    return out;
}

// Lengths are passed explicitly, so a zero inside a string does not end the comparison.
int Collate(UCollator* coll, const std::u16string& a, const std::u16string& b) {
    const UCollationResult r =
        ucol_strcoll(coll, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                     reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
    return r == UCOL_LESS ? CSTR_LESS_THAN : r == UCOL_EQUAL ? CSTR_EQUAL : CSTR_GREATER_THAN;
}

// POSIX locale names ("ko_KR.UTF-8@euro") to ICU's; "" is the root collation.
std::string IcuLocaleFromPosix(const char* name) {
    std::string s = name ? name : "";
    // The cut comes before the test for "C", so "C.UTF-8" also ends up as the root collation.
    const size_t cut = s.find_first_of(".@");
    if (cut != std::string::npos) s.resize(cut);
    if (s == "C" || s == "POSIX") s.clear();
    return s;
}

bool LocaleForLcid(LCID lcid, std::string& locale) {
    switch (lcid) {
    case LOCALE_NEUTRAL:
    case LOCALE_USER_DEFAULT:
    case LOCALE_SYSTEM_DEFAULT:
    case LOCALE_CUSTOM_DEFAULT:
        locale = UserCollationLocale();
        return true;
    case LOCALE_INVARIANT:
        locale.clear();
        return true;
    default:
        break;
    }
    char buf[ULOC_FULLNAME_CAPACITY];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = uloc_getLocaleForLCID(lcid, buf, sizeof buf, &err);
    // On failure the caller's locale string is left untouched.
    if (U_FAILURE(err) || n <= 0) return false;
    locale.assign(buf, static_cast<size_t>(n));
    return true;
}

// Printable ASCII in the order of the root collation (case folded), without
// the word-sort marks: space, punctuation, symbols, digits, letters. No two
// of them weigh the same and none forms a contraction with another.
constexpr char kRootAsciiOrder[] = " _,;:!?.\"()[]{}@*/\\&#%`^+<=>|~$0123456789abcdefghijklmnopqrstuvwxyz";

struct AsciiRanks {
    unsigned char rank[128] = {}; // 0: not ranked
    constexpr AsciiRanks() {
        // Ranks start at 1, since 0 marks a character that is not ranked: the space gets 1 and the
        // underscore 2. Hyphen and apostrophe are absent from the order and so stay 0.
        for (unsigned char i = 0; kRootAsciiOrder[i]; ++i) {
            const auto c = static_cast<unsigned char>(kRootAsciiOrder[i]);
            rank[c] = static_cast<unsigned char>(i + 1);
            // A capital shares its small letter's rank, which makes the table case-insensitive.
            if (c >= 'a' && c <= 'z') rank[c - 'a' + 'A'] = static_cast<unsigned char>(i + 1);
        }
    }
};
constexpr AsciiRanks kAsciiRanks;

// Locales whose collation leaves printable ASCII as the root orders it:
// the root itself and English without a variant or keywords (en_US_POSIX
// is tailored to code order).
bool SortsAsciiAsRoot(const std::string& locale) {
    if (locale.empty() || locale == "en") return true;
    // Five characters is the shortest form with a region, as in "en_US".
    if (locale.size() < 5 || locale.compare(0, 3, "en_") != 0) return false;
    // The region must be two capitals or three digits, so "en_GB" and "en_001" pass. For
    // "en_US_POSIX" the rest is "US_POSIX", which fails both tests.
    const std::string region = locale.substr(3);
    const bool letters = region.size() == 2 && std::all_of(region.begin(), region.end(), [](char c) {
                             return c >= 'A' && c <= 'Z';
                         });
    const bool digits = region.size() == 3 && std::all_of(region.begin(), region.end(), [](char c) {
                            return c >= '0' && c <= '9';
                        });
    return letters || digits;
}

// The case-insensitive comparison of two strings of ranked ASCII characters,
// as the collator would answer it, without opening one: opening the first
// collator loads ICU's collation data (more than a megabyte, and a few
// milliseconds at start for the equaliser presets' names). 0 when a
// character is not ranked.
int CompareRankedAscii(std::wstring_view a, std::wstring_view b) {
    auto rankOf = [](wchar_t c) -> int { return c >= 0 && c < 128 ? kAsciiRanks.rank[c] : 0; };
    const size_t n = std::min(a.size(), b.size());
    int result = 0;
    for (size_t i = 0; i < n; ++i) {
        const int x = rankOf(a[i]), y = rankOf(b[i]);
        if (!x || !y) return 0;
        // Only the first difference decides, but the scan goes on, because an unranked character
        // further along must still hand the pair to the collator.
        if (!result && x != y) result = x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    // The longer string's tail is checked for the same reason. For "ab" and "b-" the first letters
    // already differ, yet the hyphen makes the answer 0.
    for (std::wstring_view rest : {a.substr(n), b.substr(n)})
        for (wchar_t c : rest)
            if (!rankOf(c)) return 0;
    if (result) return result;
    // With equal ranks all along, the shorter string comes first; two empty strings are equal.
    return a.size() == b.size() ? CSTR_EQUAL : a.size() < b.size() ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

int CompareWith(const std::string& locale, DWORD flags, std::wstring_view a, std::wstring_view b) {
    if (flags & ~kKnownFlags) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // Case-insensitive ASCII names under the root order need no collator.
    if ((flags & kIgnoreCase) && !(flags & ~(kIgnoreCase | SORT_STRINGSORT)) && SortsAsciiAsRoot(locale))
        if (const int r = CompareRankedAscii(a, b)) return r;
    // Also reached when the shortcut gave 0, which there means undecided rather than failed.
    UCollator* coll = CollatorFor(locale, flags);
    if (!coll) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Word sort (the default): hyphens and apostrophes only break ties, so that
    // "coop" and "co-op" sort together, the plain word first.
    if (!(flags & SORT_STRINGSORT)) {
        const int r = Collate(coll, Prepare(a, flags, true), Prepare(b, flags, true));
        if (r != CSTR_EQUAL) return r;
        // For "co-op" and "coop" both prepared strings are "coop", so the counts 1 and 0 put
        // "coop" first.
        const auto marksA = std::count_if(a.begin(), a.end(), IsWordSortMark);
        const auto marksB = std::count_if(b.begin(), b.end(), IsWordSortMark);
        if (marksA != marksB) return marksA < marksB ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    // Reached by string sort, or by word sort when letters and mark counts both tie. "co-op" and
    // "c-oop" have one mark each, so here the marks' positions decide.
    return Collate(coll, Prepare(a, flags, false), Prepare(b, flags, false));
}

std::wstring_view View(LPCWSTR s, int cch) {
    // A negative count means the string is zero-terminated. Any other count is taken as given, so
    // the text needs no terminator and may contain zeros.
    return cch < 0 ? std::wstring_view(s) : std::wstring_view(s, static_cast<size_t>(cch));
}

// Returns an unsigned value so that callers order characters by code point even where wchar_t is
// signed.
uint32_t SimpleUpper(wchar_t c) {
    const auto u = static_cast<uint32_t>(c);
    return u <= 0x10FFFF ? static_cast<uint32_t>(u_toupper(static_cast<UChar32>(u))) : u;
}

uint32_t SimpleLower(wchar_t c) {
    const auto u = static_cast<uint32_t>(c);
    return u <= 0x10FFFF ? static_cast<uint32_t>(u_tolower(static_cast<UChar32>(u))) : u;
}

} // namespace

// Orders by the code values of the capitals, without a locale. That places "_" (0x5F) after "a",
// which counts as 0x41 here; _wcsnicmp compares small letters and places it before.
int CompareNoCase(std::wstring_view a, std::wstring_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const uint32_t x = SimpleUpper(a[i]), y = SimpleUpper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareLocale(std::wstring_view a, std::wstring_view b, DWORD flags, LCID locale) {
    std::string name;
    if (!LocaleForLcid(locale, name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return CompareWith(name, flags, a, b);
}

std::string UserCollationLocale() {
    // The usual POSIX precedence, with an empty variable treated as unset. A value of "C" ends the
    // search and selects the root collation.
    for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(var);
        if (value && *value) return IcuLocaleFromPosix(value);
    }
    return std::string();
}

} // namespace vek::text

using namespace vek::text;

int CompareStringW(LCID locale, DWORD flags, LPCWSTR a, int cchA, LPCWSTR b, int cchB) {
    if (!a || !b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return CompareLocale(View(a, cchA), View(b, cchB), flags, locale);
}

int CompareStringEx(LPCWSTR localeName, DWORD flags, LPCWSTR a, int cchA, LPCWSTR b, int cchB,
                    void* versionInformation, void* reserved, LPARAM sortHandle) {
    // The reserved parameters must be null or zero; versionInformation is not looked at.
    if (!a || !b || reserved || sortHandle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Stays empty, meaning the root collation, when the name is an empty string. A null name takes
    // the user's locale.
    std::string locale;
    if (!localeName || std::wcscmp(localeName, LOCALE_NAME_SYSTEM_DEFAULT) == 0) {
        locale = UserCollationLocale();
    } else if (*localeName) {
        const std::string tag = WideToUtf8(localeName);
        char buf[ULOC_FULLNAME_CAPACITY];
        UErrorCode err = U_ZERO_ERROR;
        int32_t parsed = 0;
        const int32_t n = uloc_forLanguageTag(tag.c_str(), buf, sizeof buf, &parsed, &err);
        // The whole tag must have been consumed, so a name that is valid only at its beginning is
        // rejected rather than shortened.
        if (U_FAILURE(err) || n <= 0 || parsed != static_cast<int32_t>(tag.size())) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        locale.assign(buf, static_cast<size_t>(n));
    }
    return CompareWith(locale, flags, View(a, cchA), View(b, cchB));
}

int CompareStringOrdinal(LPCWSTR a, int cchA, LPCWSTR b, int cchB, BOOL ignoreCase) {
    if (!a || !b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::wstring_view x = View(a, cchA), y = View(b, cchB);
    const int r = ignoreCase ? CompareNoCase(x, y) : x.compare(y);
    return r < 0 ? CSTR_LESS_THAN : r == 0 ? CSTR_EQUAL : CSTR_GREATER_THAN;
}

int lstrcmpW(LPCWSTR a, LPCWSTR b) {
    // A null string sorts before any other, and two nulls are equal.
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    const int r = CompareStringW(LOCALE_USER_DEFAULT, 0, a, -1, b, -1);
    // The CSTR_ values 1, 2 and 3 become -1, 0 and 1. A failed comparison gives 0, which is passed
    // on as it is.
    return r ? r - 2 : 0;
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    // Ignoring case lets plain ASCII text take the shortcut in CompareWith when the user's locale
    // allows it.
    const int r = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, -1, b, -1);
    return r ? r - 2 : 0;
}

int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t x = SimpleLower(a[i]), y = SimpleLower(b[i]);
        if (x != y) return x < y ? -1 : 1;
        // Both characters are equal here, so a zero means that both strings end. If only one had
        // ended, the line above would have returned.
        if (x == 0) break;
    }
    return 0;
}

int _wcsicmp(const wchar_t* a, const wchar_t* b) {
    // The largest count leaves the terminators as the only stop, so both strings must have one
    // unless they differ earlier.
    return _wcsnicmp(a, b, static_cast<size_t>(-1));
}
