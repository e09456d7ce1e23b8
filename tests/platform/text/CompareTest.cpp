/*
 * Checks the locale-aware and ordinal string comparisons against fixed tables, against a sort and
 * against ICU's own collator. The CompareTest fixture pins the user locale through environment
 * variables; tests that need another locale change LANG or LC_ALL themselves and rely on the
 * fixture to put them back. Cmp shortens the calls for null-terminated strings. The CSTR results
 * 1, 2 and 3 mean less, equal and greater, and 0 means failure, while the lstrcmp and _wcsicmp
 * styles answer around 0 instead.
 */
#include "platform/text/Compare.h"

#include "platform/core/WinError.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <random>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace vek::text;

namespace {

// Runs each test under a known user locale and restores the environment.
class CompareTest : public ::testing::Test {
protected:
    // LC_ALL outranks LC_COLLATE, which outranks LANG, so the first two must be cleared for LANG
    // to take effect. The values are copied into strings because the environment changes before
    // TearDown reads them.
    void SetUp() override {
        for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
            const char* v = std::getenv(var);
            saved_.emplace_back(var, v ? std::optional<std::string>(v) : std::nullopt);
            unsetenv(var);
        }
        setenv("LANG", "en_US.UTF-8", 1);
    }
    void TearDown() override {
        // googletest also runs this after a fatal assertion, so a test that changes LANG needs no
        // cleanup of its own. An empty optional means the variable was unset and has to be unset
        // again.
        for (auto& [var, value] : saved_) {
            if (value)
                setenv(var, value->c_str(), 1);
            else
                unsetenv(var);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

int Cmp(const wchar_t* a, const wchar_t* b, DWORD flags, LCID lcid = LOCALE_USER_DEFAULT) {
    return CompareStringW(lcid, flags, a, -1, b, -1);
}

} // namespace

// Several rows repeat a pair of strings with another flag, so the changed result comes from that
// flag. For co-op and coa, word sort passes over the hyphen and compares coop with coa, where o
// comes after a: greater. String sort weighs the hyphen itself, which sorts before letters, so co-
// against coa gives less.
TEST_F(CompareTest, FlagsChangeWhatCounts) {
    struct Case {
        const wchar_t *a, *b;
        DWORD flags;
        int result;
    } cases[] = {
        {L"abc", L"ABC", NORM_IGNORECASE, CSTR_EQUAL},
        {L"abc", L"ABC", 0, CSTR_LESS_THAN},                    // lower case first, as Windows
        {L"apple", L"Banana", NORM_IGNORECASE, CSTR_LESS_THAN}, // alphabetical, not code order
        {L"Zeta", L"alpha", 0, CSTR_GREATER_THAN},
        {L"\u00E9t\u00E9", L"ETE", NORM_IGNORECASE, CSTR_GREATER_THAN}, // accents still count
        {L"\u00E9t\u00E9", L"ETE", NORM_IGNORECASE | NORM_IGNORENONSPACE, CSTR_EQUAL},
        {L"\u00E9t\u00E9", L"ETE", NORM_IGNORENONSPACE, CSTR_LESS_THAN}, // case counts without the case flag
        {L"co-op", L"coa", 0, CSTR_GREATER_THAN}, // word sort: the hyphen only breaks ties
        {L"co-op", L"coa", SORT_STRINGSORT, CSTR_LESS_THAN},
        {L"co-op", L"coop", 0, CSTR_GREATER_THAN},
        {L"co-op", L"coop", SORT_STRINGSORT, CSTR_LESS_THAN},
        {L"don't", L"dont", NORM_IGNORECASE, CSTR_GREATER_THAN},
        {L"file10", L"file9", 0, CSTR_LESS_THAN},
        {L"file10", L"file9", SORT_DIGITSASNUMBERS, CSTR_GREATER_THAN},
        {L"a.b!c", L"abc", NORM_IGNORESYMBOLS, CSTR_EQUAL},
        {L"a.b!c", L"abc", 0, CSTR_LESS_THAN},
        {L"\uFF21\uFF22c", L"abc", NORM_IGNORECASE | NORM_IGNOREWIDTH, CSTR_EQUAL},
        {L"\uFF21\uFF22c", L"abc", NORM_IGNORECASE, CSTR_GREATER_THAN},
        {L"\uFF76\uFF9E", L"\u30AC", NORM_IGNOREWIDTH, CSTR_EQUAL}, // half-width ka with voicing mark
        {L"\u3072\u3089\u304C\u306A", L"\u30D2\u30E9\u30AC\u30CA", NORM_IGNOREKANATYPE, CSTR_EQUAL},
        {L"\u3072\u3089\u304C\u306A", L"\u30D2\u30E9\u30AC\u30CA", 0, CSTR_LESS_THAN},
        {L"\uAC00\uB098", L"\uAC00\uB2E4", NORM_IGNORECASE, CSTR_LESS_THAN},
        {L"", L"a", NORM_IGNORECASE, CSTR_LESS_THAN},
        {L"", L"", 0, CSTR_EQUAL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cmp(c.a, c.b, c.flags), c.result) << c.flags << " " << c.a << " " << c.b;
    for (const Case& c : cases) {
        // Swapping the arguments mirrors the result around 2: less (1) becomes 4 - 1 = 3, greater,
        // and equal stays 4 - 2 = 2.
        const int reversed = 4 - c.result;
        EXPECT_EQ(Cmp(c.b, c.a, c.flags), reversed) << c.flags;
    }
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, L"abcdef", 3, L"ABC", -1), CSTR_EQUAL);
    EXPECT_EQ(CompareLocale(L"Path\\A.avi", L"path\\a.AVI", NORM_IGNORECASE | SORT_STRINGSORT), CSTR_EQUAL);
}

TEST_F(CompareTest, TheLocaleDecidesTheOrder) {
    // Swedish sorts a-umlaut after z, German with a.
    EXPECT_EQ(Cmp(L"\u00E4", L"z", 0, 0x041D), CSTR_GREATER_THAN);
    EXPECT_EQ(Cmp(L"\u00E4", L"z", 0, 0x0407), CSTR_LESS_THAN);
    EXPECT_EQ(CompareStringEx(L"sv-SE", 0, L"\u00E4", -1, L"z", -1, nullptr, nullptr, 0), CSTR_GREATER_THAN);
    EXPECT_EQ(CompareStringEx(LOCALE_NAME_USER_DEFAULT, 0, L"\u00E4", -1, L"z", -1, nullptr, nullptr, 0),
              CSTR_LESS_THAN);
    EXPECT_EQ(CompareStringEx(LOCALE_NAME_INVARIANT, 0, L"\u00E4", -1, L"z", -1, nullptr, nullptr, 0),
              CSTR_LESS_THAN);
    EXPECT_EQ(Cmp(L"\u00E4", L"z", 0), CSTR_LESS_THAN);
    // LANG changes while the process runs and the next comparison must follow, so a locale cached
    // from the lines above would fail here.
    setenv("LANG", "sv_SE.UTF-8", 1);
    EXPECT_EQ(UserCollationLocale(), "sv_SE");
    EXPECT_EQ(Cmp(L"\u00E4", L"z", 0), CSTR_GREATER_THAN);
    EXPECT_EQ(Cmp(L"\u00E4", L"z", 0, LOCALE_SYSTEM_DEFAULT), CSTR_GREATER_THAN);
    // LC_ALL wins over LANG, which still names Swedish, so a-umlaut goes back before z.
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(UserCollationLocale(), "");
    EXPECT_EQ(Cmp(L"\u00E4", L"z", 0), CSTR_LESS_THAN);
}

TEST_F(CompareTest, BadArgumentsFailWithTheWindowsError) {
    struct Case {
        LCID lcid;
        DWORD flags;
        const wchar_t *a, *b;
        DWORD error;
    } cases[] = {
        {LOCALE_USER_DEFAULT, 0x40000000, L"a", L"b", ERROR_INVALID_FLAGS},
        {LOCALE_USER_DEFAULT, 0, nullptr, L"b", ERROR_INVALID_PARAMETER},
        {LOCALE_USER_DEFAULT, 0, L"a", nullptr, ERROR_INVALID_PARAMETER},
        {0x7FFF0, 0, L"a", L"b", ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Clearing the error first keeps a code left by an earlier row from passing for this one.
        SetLastError(0);
        EXPECT_EQ(CompareStringW(c.lcid, c.flags, c.a, -1, c.b, -1), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    EXPECT_EQ(CompareStringEx(L"not a locale!", 0, L"a", -1, L"b", -1, nullptr, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(CompareTest, SortingWithTheComparisonIsConsistent) {
    std::vector<std::wstring> names = {L"b.avi",  L"A.avi", L"\u00E4.avi", L"a.avi",  L"B-side.avi",
                                       L"10.avi", L"9.avi", L"\uAC00.avi", L"_x.avi", L"Bside.avi"};
    // std::stable_sort needs a strict weak order, so the predicate is true for less-than alone;
    // equal names must count as not less.
    std::stable_sort(names.begin(), names.end(), [](const std::wstring& x, const std::wstring& y) {
        return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, x.c_str(), -1, y.c_str(), -1) ==
               CSTR_LESS_THAN;
    });
    // A.avi and a.avi are equal without case, so they keep their input order. 10.avi precedes
    // 9.avi because digits compare as characters here, and the hyphen puts B-side just after Bside
    // as a tie-break.
    const std::vector<std::wstring> expected = {L"_x.avi",     L"10.avi",     L"9.avi", L"A.avi",
                                                L"a.avi",      L"\u00E4.avi", L"b.avi", L"Bside.avi",
                                                L"B-side.avi", L"\uAC00.avi"};
    EXPECT_EQ(names, expected);
}

// Case-insensitive comparisons of plain ASCII names under the root order skip
// the collator; they must answer as ICU's collator for the locale does. Every
// string of one and two printable characters, and random longer ones, are
// sorted with the comparison; ICU must agree on each neighbouring pair, which
// makes it agree on every pair.
TEST_F(CompareTest, PlainAsciiComparesAsTheLocalesCollator) {
    // The range 0x20 to 0x7E has 95 characters, which gives 95 + 95 * 95 = 9120 short strings
    // before the 3000 random ones.
    std::vector<std::wstring> strings;
    for (wchar_t x = 0x20; x < 0x7F; ++x) {
        strings.emplace_back(1, x);
        for (wchar_t y = 0x20; y < 0x7F; ++y) strings.push_back(std::wstring{x, y});
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(3, 12), character(0x20, 0x7E), choice(0, 5);
    for (int i = 0; i < 3000; ++i) {
        std::wstring s;
        // On average five draws in six take one of twelve characters, among them four letters in
        // both cases, so that long strings often share prefixes or differ just in case; the sixth
        // takes any printable character.
        for (int n = length(random); n > 0; --n)
            s.push_back(choice(random) ? static_cast<wchar_t>(L"aAbBsSeE01 ("[character(random) % 12])
                                       : static_cast<wchar_t>(character(random)));
        strings.push_back(s);
    }
    // Danish order treats aa as a-ring, after z, so even plain ASCII does not sort alike in all of
    // these locales.
    for (const char* lang : {"en_US.UTF-8", "C.UTF-8", "en_GB.UTF-8", "da_DK.UTF-8"}) {
        SCOPED_TRACE(lang);
        setenv("LANG", lang, 1);
        UErrorCode error = U_ZERO_ERROR;
        UCollator* reference = ucol_open(UserCollationLocale().c_str(), &error);
        ASSERT_TRUE(U_SUCCESS(error));
        ucol_setStrength(reference, UCOL_TERTIARY);
        // Case is removed by hand before the collator sees the text: A (65) becomes 65 + 32 = 97,
        // a. The collator can then stay at tertiary strength. One UTF-16 unit per character is
        // enough because the strings are ASCII.
        auto icu = [&](const std::wstring& x, const std::wstring& y) {
            std::u16string fx, fy;
            for (wchar_t c : x) fx.push_back(static_cast<char16_t>(c >= L'A' && c <= L'Z' ? c + 32 : c));
            for (wchar_t c : y) fy.push_back(static_cast<char16_t>(c >= L'A' && c <= L'Z' ? c + 32 : c));
            const UCollationResult r = ucol_strcoll(reference, reinterpret_cast<const UChar*>(fx.data()),
                                                    static_cast<int32_t>(fx.size()),
                                                    reinterpret_cast<const UChar*>(fy.data()),
                                                    static_cast<int32_t>(fy.size()));
            return r == UCOL_LESS ? CSTR_LESS_THAN : r == UCOL_EQUAL ? CSTR_EQUAL : CSTR_GREATER_THAN;
        };
        for (const DWORD flags : {DWORD{NORM_IGNORECASE}, DWORD{NORM_IGNORECASE | SORT_STRINGSORT}}) {
            std::vector<std::wstring> sorted = strings;
            std::stable_sort(sorted.begin(), sorted.end(), [&](const std::wstring& x, const std::wstring& y) {
                return Cmp(x.c_str(), y.c_str(), flags) == CSTR_LESS_THAN;
            });
            int disagreements = 0;
            // Stops after five mismatches for one locale and flag set, so that one wrong rule does
            // not flood the log.
            for (size_t i = 0; i + 1 < sorted.size() && disagreements < 5; ++i) {
                // The word-sort marks only break ties: the plain order sees them as the string sort does.
                const bool marks = sorted[i].find_first_of(L"-'") != std::wstring::npos ||
                                   sorted[i + 1].find_first_of(L"-'") != std::wstring::npos;
                if (marks && !(flags & SORT_STRINGSORT)) continue;
                const int ours = Cmp(sorted[i].c_str(), sorted[i + 1].c_str(), flags);
                if (ours != icu(sorted[i], sorted[i + 1])) {
                    ++disagreements;
                    ADD_FAILURE() << "\"" << std::string(sorted[i].begin(), sorted[i].end()) << "\" and \""
                                  << std::string(sorted[i + 1].begin(), sorted[i + 1].end()) << "\": " << ours;
                }
            }
        }
        ucol_close(reference);
    }
}

// These calls return -1, 0 or 1 instead of the CSTR values. Null sorts before a string and equals
// another null.
TEST_F(CompareTest, LstrcmpFamily) {
    EXPECT_EQ(lstrcmpiW(L"Hello", L"hELLO"), 0);
    EXPECT_EQ(lstrcmpiW(L"apple", L"Banana"), -1);
    EXPECT_EQ(lstrcmpiW(L"cherry", L"Banana"), 1);
    EXPECT_EQ(lstrcmpW(L"Hello", L"hello"), 1);
    EXPECT_EQ(lstrcmpW(L"same", L"same"), 0);
    EXPECT_EQ(lstrcmpW(nullptr, L"a"), -1);
    EXPECT_EQ(lstrcmpiW(L"a", nullptr), 1);
    EXPECT_EQ(lstrcmpW(nullptr, nullptr), 0);
}

// The two mappings differ for characters between Z and a. '_' is 0x5F: upper-casing turns a into
// 0x41, so '_' is greater, while lower-casing leaves a at 0x61, so '_' is less.
TEST(CompareNoCase, OrdinalAfterSimpleCaseMapping) {
    struct Case {
        std::wstring a, b;
        int noCase; // CompareNoCase: upper-cased
        int crt;    // _wcsicmp: lower-cased
    } cases[] = {
        {L"Settings", L"SETTINGS", 0, 0},
        {L"a", L"B", -1, -1},
        {L"_", L"a", 1, -1}, // '_' lies between the two cases
        {L"\u00C4\u00D6\u00DC", L"\u00E4\u00F6\u00FC", 0, 0},
        {L"\u03A9", L"\u03C9", 0, 0},
        {L"ab", L"ABC", -1, -1},
        {L"abd", L"ABC", 1, 1},
        {L"\uAC00", L"\uAC01", -1, -1},
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(CompareNoCase(c.a, c.b)), c.noCase) << c.a << " " << c.b;
        EXPECT_EQ(sign(CompareNoCase(c.b, c.a)), -c.noCase);
        EXPECT_EQ(sign(_wcsicmp(c.a.c_str(), c.b.c_str())), c.crt) << c.a << " " << c.b;
        // Subtracting 2 maps 1, 2 and 3 to -1, 0 and 1. The case-blind ordinal call must agree
        // with the upper-casing column, which the '_' row tells apart from the other.
        const int ordinal = CompareStringOrdinal(c.a.c_str(), -1, c.b.c_str(), -1, TRUE);
        EXPECT_EQ(ordinal - 2, c.noCase);
    }
    EXPECT_EQ(_wcsnicmp(L"ABCx", L"abcy", 3), 0);
    EXPECT_NE(_wcsnicmp(L"ABCx", L"abcy", 4), 0);
    EXPECT_EQ(_wcsnicmp(L"ab", L"AB", 10), 0);
    // By code, a (0x61) is greater than A (0x41), the reverse of the locale order above, where
    // lower case comes first.
    EXPECT_EQ(CompareStringOrdinal(L"a", -1, L"A", -1, FALSE), CSTR_GREATER_THAN);
    EXPECT_EQ(CompareStringOrdinal(L"abc", 2, L"ab", -1, FALSE), CSTR_EQUAL);
}
