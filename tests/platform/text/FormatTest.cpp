/*
 * Checks a printf-style formatter whose arguments carry their own type, so a format that does not
 * fit them gives readable text and a false flag instead of a misread argument. Wide formats go
 * mainly through RunTable, which compares text and flag for each row; cut widths, narrow output
 * and the comparison of two formats have tests of their own. One test changes VEK_ACP, which
 * belongs to the whole process, and has to put it back before later tests run. The last test draws
 * formats and arguments from a fixed seed, so a failure repeats on the next run.
 */
#include "platform/text/Format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace vek::text;

namespace {

// One call and its result. A row with ok false still states the exact text, because a misused
// format must produce output as well as the report.
struct Case {
    const wchar_t* format;
    std::vector<FormatArg> args;
    std::wstring expected;
    bool ok;
};

void RunTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Starts as the opposite of the expected flag, so a formatter that leaves it untouched
        // fails whether the row expects true or false.
        bool ok = !c.ok;
        EXPECT_EQ(FormatPrintf(c.format, std::span<const FormatArg>(c.args), &ok), c.expected) << c.format;
        EXPECT_EQ(ok, c.ok) << c.format;
    }
}

} // namespace

TEST(FormatPrintf, Integers) {
    // Without a size in the format the argument's own width counts: int -1 under %u gives 2^32 -
    // 1, and -1LL gives 2^64 - 1. A size cuts or extends: %hd keeps the low 16 bits of 65535,
    // which read as -1, and %I64x sign-extends int -1 to sixteen f digits. A negative star width
    // left-justifies, so -5 with 42 gives 42 and three spaces.
    RunTable({
        {L"%d", {42}, L"42", true},
        {L"%i", {-7}, L"-7", true},
        {L"[%5d|%-5d|%05d|%+d|% d]", {42, 42, 42, 42, 42}, L"[   42|42   |00042|+42| 42]", true},
        {L"%.3d|%6.3d", {7, -7}, L"007|  -007", true},
        {L"%u", {-1}, L"4294967295", true}, // a 32-bit argument stays 32-bit
        {L"%u", {-1LL}, L"18446744073709551615", true},
        {L"%d", {0xFFFFFFFFu}, L"-1", true},
        {L"%x %X %#x %#o %o", {255, 255, 255, 8, 8}, L"ff FF 0xff 010 10", true},
        {L"0x%08X", {static_cast<int>(0x8000FFFF)}, L"0x8000FFFF", true},
        {L"%hd %hu %hhd %hhu", {65535, -1, 255, 257}, L"-1 65535 -1 1", true},
        {L"%I64d", {LLONG_MAX}, L"9223372036854775807", true},
        {L"%I64x|%llx|%x", {-1, -1, -1}, L"ffffffffffffffff|ffffffffffffffff|ffffffff", true},
        {L"%I32d", {(1LL << 32) | 5}, L"5", true},
        {L"%ld %lu %zu %Id", {-3L, 3UL, static_cast<size_t>(12), 9}, L"-3 3 12 9", true},
        {L"%d%c", {'A', 'A'}, L"65A", true},
        {L"%d", {true}, L"1", true},
        {L"%*d|%-*d|%*d|", {5, 42, 5, 42, -5, 42}, L"   42|42   |42   |", true},
        {L"%.*d", {4, 3}, L"0003", true},
    });
}

TEST(FormatPrintf, CharactersAndStrings) {
    const std::wstring wide = L"wide \uAC00";
    const std::string narrow = "narrow \xEA\xB0\x80";
    // String precision counts characters, so %.*s with 3 keeps three of the four emoji. The 0 flag
    // pads strings too: %05s of "ab" gives 000ab. A null string pointer prints as (null), while
    // 0xD800 or a bad UTF-8 byte becomes U+FFFD.
    RunTable({
        {L"%c%c%c%c", {L'A', 'b', 0xAC00, 0x1F600}, L"Ab\uAC00\U0001F600", true},
        {L"%C|%lc|%hc|%3c|%-3c|", {'x', L'\uAC00', 'y', L'z', L'w'}, L"x|\uAC00|y|  z|w  |", true},
        {L"%c", {0xD800}, L"\uFFFD", true},
        {L"%s|%S|%hs|%ls|%ws", {L"a", "b", "c", L"d", L"e"}, L"a|b|c|d|e", true},
        {L"%s / %S", {narrow, wide}, L"narrow \uAC00 / wide \uAC00", true}, // either kind for either form
        {L"%s", {std::wstring_view(L"view")}, L"view", true},
        {L"[%8s|%-8s|%.2s|%05s]", {L"abc", L"abc", L"abcdef", L"ab"}, L"[     abc|abc     |ab|000ab]", true},
        {L"%.*s", {3, L"\U0001F600\U0001F601\U0001F602\U0001F603"}, L"\U0001F600\U0001F601\U0001F602", true},
        {L"%s|%S",
         {static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)},
         L"(null)|(null)",
         true},
        {L"%s", {"bad \xFF utf8"}, L"bad \uFFFD utf8", true},
    });
}

TEST(FormatPrintf, FloatsPointersAndPercent) {
    int local = 0;
    const auto address = reinterpret_cast<uintptr_t>(&local);
    wchar_t pointerText[32];
    // The address differs between runs, so the expected text is built here: sixteen uppercase hex
    // digits, with leading zeros and no 0x.
    std::swprintf(pointerText, 32, L"%016llX", static_cast<unsigned long long>(address));
    // 2.75 is exact in binary and lies midway between 2.7 and 2.8; the tie goes to the even digit,
    // 2.8. -0.04 rounds to zero at one decimal but keeps its sign. A star precision of -1 counts
    // as none given, so 1.5 gets the default six decimals.
    RunTable({
        {L"%f %e %E %g %G",
         {1.5, 12345.678, 0.000123, 0.0001, 1e20},
         L"1.500000 1.234568e+04 1.230000E-04 0.0001 1E+20",
         true},
        {L"%.1f|%+.1f|%8.3f|%-9.2e|%F",
         {2.75, -0.04, 3.14159, 1234.5, 0.5},
         L"2.8|-0.0|   3.142|1.23e+03 |0.500000",
         true},
        {L"%.*f|%.*f", {2, 3.14159, -1, 1.5}, L"3.14|1.500000", true},
        {L"%#.0f|%a", {3.0, 1.0}, L"3.|0x1p+0", true},
        {L"%f", {1.5f}, L"1.500000", true},
        {L"%p", {static_cast<const void*>(&local)}, pointerText, true},
        {L"%p|%20p|", {nullptr, nullptr}, L"0000000000000000|    0000000000000000|", true},
        {L"100%%", {}, L"100%", true},
        {L"Volume: %3d %%", {7}, L"Volume:   7 %", true},
        {L"no conversions", {1, 2}, L"no conversions", true}, // extra arguments are ignored
        {L"%d", {1, L"extra"}, L"1", true},
    });
}

TEST(FormatPrintf, MismatchesAreReportedAndNeverReadWrongly) {
    // A mismatched argument is printed by its own type with the width kept: [%5d] with "abc" gives
    // two spaces and abc. An unknown conversion takes no argument, so in %y%d the 3 still reaches
    // %d. A star uses up its argument even if that is a string: in %*d with "w" and 5, the 5 is
    // what gets printed.
    RunTable({
        {L"%d and %d", {1}, L"1 and %d", false}, // too few arguments
        {L"%s", {}, L"%s", false},
        {L"%d", {L"text"}, L"text", false}, // a string for a number
        {L"[%5d]", {"abc"}, L"[  abc]", false},
        {L"%s", {42}, L"42", false}, // a number for a string
        {L"%s", {2.5}, L"2.5", false},
        {L"%.1f", {3}, L"3.0", false}, // an integer for a float: shown by value
        {L"%c", {L"str"}, L"str", false},
        {L"%p", {L"s"}, L"s", false},
        {L"%x", {1.5}, L"1.5", false},
        {L"%*d", {L"w", 5}, L"5", false}, // a star that is not a number
        {L"%n", {0}, L"%n", false},       // refused, never writes
        {L"%y%d", {3}, L"%y3", false},    // unknown conversion stays as written
        {L"abc%", {}, L"abc%", false},
        {L"%5", {1}, L"%5", false},
        {L"%1$d", {1}, L"%1$d", false},
        {L"%lls", {L"x"}, L"x", true}, // ll is a size for %s too, harmlessly
    });
}

TEST(FormatPrintf, HugeWidthsAndPrecisionsAreCut) {
    bool ok = true;
    // Twenty nines do not fit in 64 bits, so the width must not wrap while its digits are read. It
    // ends at 4096: 4095 spaces and the 1.
    std::wstring s = FormatPrintf(L"%99999999999999999999d", {1}, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(s.size(), 4096u);
    EXPECT_EQ(s.back(), L'1');

    ok = true;
    s = FormatPrintf(L"%*s", {INT_MAX, L"x"}, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(s.size(), 4096u);

    ok = true;
    // Here the cut applies to the decimals alone: "1." makes two characters, then come 4096 zeros.
    s = FormatPrintf(L"%.*f", {INT_MAX, 1.0}, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(s.size(), 2u + 4096u);

    ok = true;
    // INT_MIN has no positive counterpart in int, so plain negation would overflow before the cut
    // is reached.
    s = FormatPrintf(L"%*d", {INT_MIN, 7}, &ok); // negative: left-justified, then cut
    EXPECT_FALSE(ok);
    EXPECT_EQ(s.size(), 4096u);
    EXPECT_EQ(s.front(), L'7');

    ok = false;
    // The limit is inclusive: a width of exactly 4096 is kept and reported as correct.
    s = FormatPrintf(L"%4096d", {1}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.size(), 4096u);

    ok = false;
    // One digit, the point, 400 decimals and the five characters of e+300 make 407.
    EXPECT_EQ(FormatPrintf(L"%.400e", {1e300}, &ok).size(), 407u); // longer than the small buffer
    EXPECT_TRUE(ok);
}

TEST(FormatPrintf, NarrowCharacterFollowsTheAnsiPage) {
    std::optional<std::string> old;
    // The text is copied because the pointer from getenv may become invalid once setenv changes
    // the variable.
    if (const char* v = std::getenv("VEK_ACP")) old = v;
    setenv("VEK_ACP", "1252", 1);
    // In a wide format %C and %hc take a number as a byte of the ANSI page, so 0x80 becomes the
    // euro sign under 1252, while %c takes 0xE9 as the character value itself.
    EXPECT_EQ(FormatPrintf(L"%C|%hc|%c", {0xE9, 0x80, 0xE9}), L"\u00E9|\u20AC|\u00E9");
    setenv("VEK_ACP", "949", 1);
    EXPECT_EQ(FormatPrintf(L"%C", {0xB0}), L"\uFFFD"); // half of a double-byte character
    // A variable that was not set before is removed, since an empty value is not the same as none.
    if (old)
        setenv("VEK_ACP", old->c_str(), 1);
    else
        unsetenv("VEK_ACP");
}

TEST(FormatPrintf, NarrowFormats) {
    bool ok = false;
    EXPECT_EQ(FormatPrintfUtf8("%s=%d", {"\xED\x82\xA4", 5}, &ok), "\xED\x82\xA4=5");
    EXPECT_TRUE(ok);
    EXPECT_EQ(FormatPrintfUtf8("%S|%ls|%hs", {L"\uC640", L"w", "n"}), "\xEC\x99\x80|w|n");
    EXPECT_EQ(FormatPrintfUtf8("%c%C", {65, L'\uAC00'}), "A\xEA\xB0\x80");
    // ok is still true from the first call, so the false checked below has to come from this one.
    EXPECT_EQ(FormatPrintfUtf8("%s %d", {"x"}, &ok), "x %d");
    EXPECT_FALSE(ok);
    const std::vector<FormatArg> args = {1, 2.5};
    EXPECT_EQ(FormatPrintfUtf8("%d/%.1f", std::span<const FormatArg>(args)), "1/2.5");
}

// Literal text, flags and fixed widths do not count, but star arguments do: %.*f and %*f match
// because both take an int and then a double. Sharing a C type is not enough, as %f and %e differ.
// A format with an unknown, refused or unfinished conversion fails to match, so %n fails even
// against itself.
TEST(FormatSpecsMatch, ComparesTheArgumentsTaken) {
    struct Pair {
        const wchar_t *a, *b;
        bool match;
    } pairs[] = {
        {L"Volume: %3d %%", L"\uC74C\uB7C9: %d%%", true},
        {L"%s: %d", L"%s - %d items", true},
        {L"%s: %d", L"%d: %s", false},
        {L"%d", L"%i", true},
        {L"%x", L"%08X", true},
        {L"%d", L"%u", false},
        {L"%s", L"%S", true},
        {L"%s", L"%ls", true},
        {L"%I64d", L"%lld", true},
        {L"%.1f", L"%+.1f", true},
        {L"%f", L"%e", false},
        {L"%d", L"%d %d", false},
        {L"plain", L"other", true},
        {L"%%", L"", true},
        {L"%*d", L"%d", false},
        {L"%.*f", L"%*f", true},
        {L"%d", L"%y", false},
        {L"%d%", L"%d", false},
        {L"%n", L"%n", false},
        {L"%c", L"%C", true},
        {L"%p", L"%x", false},
    };
    // The comparison has to be symmetric, so each pair is tried in both orders.
    for (const Pair& p : pairs) {
        EXPECT_EQ(FormatSpecsMatch(p.a, p.b), p.match) << p.a << " | " << p.b;
        EXPECT_EQ(FormatSpecsMatch(p.b, p.a), p.match) << p.b << " | " << p.a;
    }
}

// Random formats over random arguments: whatever the text, the formatter stays
// inside its arguments (the sanitizer build checks) and reports any misuse.
TEST(FormatPrintf, RandomFormatsAreSafe) {
    // The percent sign and the star are repeated to make them likelier, so more of the random text
    // forms conversions.
    const std::wstring alphabet = L"%%%%-+ #0123456789.**hlLIjztw6432diuoxXcCsSfFeEgGaApn$ab";
    const std::wstring text = L"text";
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of a generator modulo 2^32 repeat in short cycles, so they are dropped
        // before callers take remainders.
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        std::wstring format;
        const size_t length = next() % 16;
        for (size_t i = 0; i < length; ++i)
            format += alphabet[next() % alphabet.size()];
        // The drawn int can be anything below 2^24, so when a star takes it the cut at 4096 is
        // exercised as well.
        std::vector<FormatArg> pool = {next() % 2 ? FormatArg(static_cast<int>(next())) : FormatArg(-1LL),
                                       FormatArg(1.0 / 3.0),
                                       FormatArg(L'x'),
                                       FormatArg(text),
                                       FormatArg("narrow"),
                                       FormatArg(static_cast<const void*>(&seed)),
                                       FormatArg(static_cast<const wchar_t*>(nullptr)),
                                       FormatArg(7u)};
        std::vector<FormatArg> args;
        const size_t count = next() % 5;
        for (size_t i = 0; i < count; ++i)
            args.push_back(pool[next() % pool.size()]);
        bool ok = true;
        const std::wstring out = FormatPrintf(format, std::span<const FormatArg>(args), &ok);
        // 4 * 4200 = 16800 leaves room for four fields cut at 4096, each with some characters to
        // spare for a sign or point.
        EXPECT_LE(out.size(), 4 * 4200u) << format;
        // With no percent sign the text must come back unchanged, and arguments left over are not
        // an error.
        if (format.find(L'%') == std::wstring::npos) {
            EXPECT_EQ(out, format);
            EXPECT_TRUE(ok);
        }
    }
}
