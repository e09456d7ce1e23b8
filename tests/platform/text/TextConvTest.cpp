/*
 * Checks conversions between wide strings and the bytes of Windows code pages, including the
 * return values, flags and last-error codes of the Windows-style calls. Mb and Wc wrap the usual
 * pair of calls, a size query followed by the conversion, and the code page tables compare their
 * results with exact text. AcpOverride changes which page CP_ACP stands for through an environment
 * variable, so it acts on the whole process until its scope ends. The round-trip, thread and
 * random tests check rules instead of fixed text, such as a size query that agrees with the
 * conversion.
 */
#include "platform/text/TextConv.h"

#include "platform/core/WinError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace vek::text;

namespace {

// Sets VEK_ACP for the life of the object and puts the old value back.
class AcpOverride {
public:
    // A null value removes the variable, which lets a test see the locale's own page. The old
    // value is copied first, because the pointer from getenv may not survive the change.
    explicit AcpOverride(const char* value) {
        if (const char* old = std::getenv("VEK_ACP")) old_ = old;
        if (value)
            setenv("VEK_ACP", value, 1);
        else
            unsetenv("VEK_ACP");
    }
    // Restores in the destructor so that a test left early by a failed ASSERT still leaves the
    // environment as it found it.
    ~AcpOverride() {
        if (old_)
            setenv("VEK_ACP", old_->c_str(), 1);
        else
            unsetenv("VEK_ACP");
    }

private:
    // Empty optional means the variable was not set, which differs from being set to an empty
    // string; the destructor unsets it in that case.
    std::optional<std::string> old_;
};

// A failed size query returns 0 and gives an empty string, so a refused conversion shows up as a
// mismatch in the caller's comparison. Empty input ends the same way, since a length of 0 is an
// error.
std::wstring Mb(UINT cp, const std::string& bytes, DWORD flags = 0) {
    // The length is passed explicitly, so null bytes inside the input are converted like any
    // others and no terminator is added to the result.
    const int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (n > 0) MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

// Same two steps in the other direction. Both calls get the same default character, because a
// two-byte default changes the size that the first call has to report.
std::string Wc(UINT cp, const std::wstring& wide, BOOL* usedDefault = nullptr,
               const char* defaultChar = nullptr, DWORD flags = 0) {
    const int n = WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      defaultChar, usedDefault);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0)
        WideCharToMultiByte(cp, flags, wide.data(), static_cast<int>(wide.size()), out.data(), n, defaultChar,
                            usedDefault);
    return out;
}

} // namespace

// The number of U+FFFD shows where decoding resumes after an error. E2 82 is a correct start of a
// three-byte sequence, so both bytes share one replacement and the A after them survives. In E0 80
// 80 the second byte may not follow E0, so each of the three bytes is replaced separately.
TEST(Utf8, DecodesWellFormedAndReplacesEachMaximalSubpart) {
    struct Case {
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {"abc", L"abc"},
        {"\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
        {"\xEA\xB0\x80", L"\uAC00"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"\xC3", L"\uFFFD"}, // cut off
        {"\xE2\x82"
         "A",
         L"\uFFFD"
         L"A"},                                            // the truncated sequence is one replacement
        {"\xE0\x80\x80", L"\uFFFD\uFFFD\uFFFD"},           // overlong
        {"\xC0\xAF", L"\uFFFD\uFFFD"},                     // overlong slash
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
        {"\xFF\xFE", L"\uFFFD\uFFFD"},
        {"\x80"
         "x",
         L"\uFFFD"
         L"x"}, // stray continuation byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToWide(c.bytes), c.wide) << "input size " << c.bytes.size();
        // The general entry point must give the same result as the direct one, replacements
        // included.
        EXPECT_EQ(CodePageToWide(CP_UTF8, c.bytes), c.wide);
    }
}

TEST(Utf8, EncodesAndReplacesValuesThatAreNotCharacters) {
    EXPECT_EQ(WideToUtf8(L"\u00E9\uAC00\U0001F600"), "\xC3\xA9\xEA\xB0\x80\xF0\x9F\x98\x80");
    // Built from numbers because a literal cannot name a surrogate or a value above U+10FFFF. The
    // last value needs a wchar_t of 32 bits.
    const std::wstring bad{static_cast<wchar_t>(0xD800), L'a', static_cast<wchar_t>(0x110000)};
    // The literal is split because a hex escape takes every hex digit that follows, and the letter
    // a would be read as part of \xBD.
    EXPECT_EQ(WideToUtf8(bad), "\xEF\xBF\xBD"
                               "a\xEF\xBF\xBD");
}

// A pair gives 0x10000 plus ten bits from each half: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600. A half without its partner becomes U+FFFD and the unit after it is decoded afresh, so
// the letter behind a lone high surrogate is kept.
TEST(Utf16, JoinsPairsAndReplacesLoneSurrogates) {
    struct Case {
        std::vector<uint8_t> le;
        std::wstring wide;
    } cases[] = {
        {{0x41, 0x00, 0x00, 0xAC}, L"A\uAC00"},
        {{0x3D, 0xD8, 0x00, 0xDE}, L"\U0001F600"},
        {{0x3D, 0xD8}, L"\uFFFD"}, // high surrogate at the end
        {{0x3D, 0xD8, 0x41, 0x00},
         L"\uFFFD"
         L"A"},                                      // high surrogate before a letter
        {{0x00, 0xDE, 0x3D, 0xD8}, L"\uFFFD\uFFFD"}, // pair in the wrong order
        {{0x41, 0x00, 0x42}, L"A\uFFFD"},            // odd byte count
    };
    for (const Case& c : cases) {
        // The size is in bytes, not 16-bit units, which is what lets the three-byte row test a
        // leftover byte.
        EXPECT_EQ(Utf16LeToWide(c.le.data(), c.le.size()), c.wide);
        std::vector<uint8_t> be = c.le;
        // Swaps the bytes of each unit to get the big-endian form of the same row. The condition
        // leaves a last odd byte in place, so that row still ends in half a unit.
        for (size_t i = 0; i + 1 < be.size(); i += 2)
            std::swap(be[i], be[i + 1]);
        EXPECT_EQ(Utf16BeToWide(be.data(), be.size()), c.wide);
    }
    EXPECT_EQ(WideToUtf16Le(L"A\U0001F600"), (std::vector<uint8_t>{0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_EQ(WideToUtf16(L"\U0001F600x"), (std::u16string{0xD83D, 0xDE00, u'x'}));
    // The pair is joined first, then the extra low surrogate stands alone and is replaced.
    EXPECT_EQ(Utf16ToWide(std::u16string{0xD83D, 0xDE00, 0xDC00}), L"\U0001F600\uFFFD");
    EXPECT_EQ(WideToUtf16(std::wstring(1, static_cast<wchar_t>(0xDFFF))), u"\uFFFD");
    // A null pointer is accepted together with a size of zero.
    EXPECT_EQ(Utf16LeToWide(nullptr, 0), L"");
}

// Characters whose mapping is specific to the Windows tables of each page.
TEST(CodePages, MapKnownCharactersBothWays) {
    // Rows hold valid input that converts exactly both ways. Bytes that contain a null are built
    // with an explicit length, because a plain literal would end at the first one.
    struct Case {
        UINT cp;
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {1252, "\x80", L"\u20AC"}, // euro sign
        {1252, "\xE9\x9C", L"\u00E9\u0153"},
        {1252, "\x81", L"\u0081"},    // undefined positions keep their value
        {932, "\x5C\x7E", L"\\~"},    // ASCII, not yen sign and overline
        {932, "\x81\x60", L"\uFF5E"}, // fullwidth tilde, not wave dash
        {932, "\x81\x5F", L"\uFF3C"},
        {932, "\x82\xA0\xB1", L"\u3042\uFF71"},
        {932, "\x87\x40", L"\u2460"}, // NEC row 13
        {932, "\xFA\x40", L"\u2170"}, // IBM extension
        {949, "\xB0\xA1", L"\uAC00"},
        {949, "\x81\x41", L"\uAC02"}, // extended Hangul of the unified Hangul code
        {949, "\xC6\x52", L"\uD7A3"}, // last syllable
        {949, "\x5C", L"\\"},
        {936, "\x80", L"\u20AC"},
        {936, "\xC4\xE3\x81\x40", L"\u4F60\u4E02"},
        {950, "\xA4\x40", L"\u4E00"},
        {950, "\xF9\xF9", L"\u2550"}, // Windows' box drawing extension
        {874, "\xA1\x80", L"\u0E01\u20AC"},
        {1250, "\x8A\xB9", L"\u0160\u0105"},
        {1251, "\xC0\xFF", L"\u0410\u044F"},
        {1253, "\xC1", L"\u0391"},
        {1254, "\xD0", L"\u011E"},
        {1255, "\xE0", L"\u05D0"},
        {1256, "\xC7", L"\u0627"},
        {1257, "\xC0", L"\u0104"},
        {1258, "\xD0", L"\u0110"},
        {437, "\x82\xB0", L"\u00E9\u2591"},
        {866, "\x80", L"\u0410"},
        {28591, "\xE9", L"\u00E9"},
        {20127, "Az", L"Az"},
        {54936, "\x94\x39\xFC\x36", L"\U0001F600"},
        {1200, std::string("A\0\x00\xAC", 4), L"A\uAC00"},
        {1201, std::string("\0A\xAC\x00", 4), L"A\uAC00"},
        {12000, std::string("\x00\xF6\x01\x00", 4), L"\U0001F600"},
        {12001, std::string("\x00\x01\xF6\x00", 4), L"\U0001F600"},
        {65001, "\xEA\xB0\x80", L"\uAC00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cp);
        EXPECT_EQ(Mb(c.cp, c.bytes), c.wide);
        // The strict flag must change nothing here, which shows that these bytes count as valid
        // and are not replaced.
        EXPECT_EQ(Mb(c.cp, c.bytes, MB_ERR_INVALID_CHARS), c.wide);
        // Starts as TRUE so that the call itself has to write FALSE.
        BOOL used = TRUE;
        // The Unicode pages get no pointer for the used-default flag, because for CP_UTF8 that
        // argument is refused with ERROR_INVALID_PARAMETER.
        const bool unicode = c.cp == 1200 || c.cp == 1201 || c.cp == 12000 || c.cp == 12001 || c.cp == 65001;
        EXPECT_EQ(Wc(c.cp, c.wide, unicode ? nullptr : &used), c.bytes);
        if (!unicode) {
            EXPECT_FALSE(used);
        }
        EXPECT_EQ(CodePageToWide(c.cp, c.bytes), c.wide);
        EXPECT_EQ(WideToCodePage(c.cp, c.wide), c.bytes);
    }
}

// Every byte of a single-byte page that the page defines comes back unchanged.
TEST(CodePages, SingleBytePagesRoundTrip) {
    for (UINT cp : {437u, 850u, 866u, 874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u,
                    28591u, 28592u, 28605u, 20866u}) {
        SCOPED_TRACE(cp);
        for (int b = 1; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            const std::wstring wide = Mb(cp, byte);
            // ASSERT leaves the test at once, so wide[0] below is read from a string known to hold
            // one character.
            ASSERT_EQ(wide.size(), 1u) << b;
            // A byte the page leaves undefined decodes to U+FFFD, which has no way back to the
            // byte, so it is skipped.
            if (wide[0] == 0xFFFD) continue;
            BOOL used = FALSE;
            // Best-fit matches are turned off so that a merely similar character cannot stand in
            // for an exact one.
            EXPECT_EQ(Wc(cp, wide, &used, nullptr, WC_NO_BEST_FIT_CHARS), byte) << b;
            EXPECT_FALSE(used);
        }
    }
}

// Every double-byte pair that decodes to one character encodes back to itself.
TEST(CodePages, DoubleBytePagesRoundTrip) {
    for (UINT cp : {932u, 936u, 949u, 950u}) {
        SCOPED_TRACE(cp);
        int mapped = 0;
        // The widest lead range of the four pages is scanned and the lead-byte test narrows it for
        // each; for 932 that drops 0xA0 to 0xDF in the middle.
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            if (!IsDBCSLeadByteEx(cp, static_cast<BYTE>(lead))) continue;
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
                const std::wstring wide = CodePageToWide(cp, pair);
                // Skips pairs that decode to more than one character, as when the second byte is
                // no trail byte and is kept by itself, pairs that are unassigned, and those in the
                // private use area U+E000 to U+F8FF.
                if (wide.size() != 1 || wide[0] == 0xFFFD || (wide[0] >= 0xE000 && wide[0] <= 0xF8FF))
                    continue;
                ++mapped;
                // Windows keeps a few duplicate codes (932's NEC and IBM copies); they
                // come back as the code it prefers, which must decode to the same text.
                const std::string back = WideToCodePage(cp, wide);
                if (back != pair) {
                    EXPECT_EQ(CodePageToWide(cp, back), wide) << std::hex << lead << " " << trail;
                }
            }
        }
        // Guards against an empty success: if the lead-byte test or the decoder refused
        // everything, the loops above would check nothing and still pass.
        EXPECT_GT(mapped, 7000);
    }
}

// A lead byte with no usable trail byte is replaced alone, and the byte after it is read again: 81
// 20 61 in page 932 gives U+FFFD, a space and a. C8 41 in page 949 is a complete but unassigned
// pair, so it gives one U+FFFD and the 41 does not reappear as A.
TEST(CodePages, InvalidBytesBecomeReplacementCharacters) {
    struct Case {
        UINT cp;
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {932, "\x81", L"\uFFFD"}, // lead byte at the end
        {932,
         "\x81\x20"
         "a",
         L"\uFFFD a"}, // an ASCII byte after a lead byte is kept
        {949, "\xB0", L"\uFFFD"},
        {949, "a\xC8\x41", L"a\uFFFD"}, // an unassigned pair is one character
        {949,
         "\xB0\x20"
         "b",
         L"\uFFFD b"},
        {950, "\xA4", L"\uFFFD"},
        {1255, "\xDB", L"\uFFFD"}, // undefined in the Hebrew page
        {20127, "\xC0", L"\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cp);
        EXPECT_EQ(Mb(c.cp, c.bytes), c.wide);
        // Cleared so that the code checked below comes from this call and not from an earlier row.
        SetLastError(0);
        // No buffer is given, so the strict flag has to reject bad bytes during the size query
        // already.
        EXPECT_EQ(MultiByteToWideChar(c.cp, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                      static_cast<int>(c.bytes.size()), nullptr, 0),
                  0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }
    // Single bytes that Windows' 932 table maps.
    EXPECT_EQ(Mb(932, "\xA0\xFD", MB_ERR_INVALID_CHARS), L"\uF8F0\uF8F1");
}

// The flag is set before each checked call to the opposite of what is expected, so a call that
// forgets to write it is noticed.
TEST(CodePages, UnmappableCharactersUseTheDefaultCharacter) {
    BOOL used = FALSE;
    EXPECT_EQ(Wc(1252, L"a\uAC00b", &used), "a?b");
    EXPECT_TRUE(used);
    used = FALSE;
    EXPECT_EQ(Wc(1252, L"a\uAC00b", &used, "*"), "a*b");
    EXPECT_TRUE(used);
    used = FALSE;
    // The Thai letter is missing from page 949 and becomes one question mark, while the Hangul
    // syllable after it keeps its two bytes.
    EXPECT_EQ(Wc(949, L"\u0E01\uAC00", &used), "?\xB0\xA1");
    EXPECT_TRUE(used);
    used = FALSE;
    EXPECT_EQ(Wc(949, L"\u0E01", &used, "\xA1\xDA"), "\xA1\xDA"); // a double-byte default character
    EXPECT_TRUE(used);
    used = FALSE;
    EXPECT_EQ(Wc(932, std::wstring(1, static_cast<wchar_t>(0xD800)), &used), "?"); // lone surrogate
    EXPECT_TRUE(used);
    used = TRUE;
    EXPECT_EQ(Wc(932, L"abc", &used), "abc");
    EXPECT_FALSE(used);
    // U+00E9 is missing from the Cyrillic page and comes out as a question mark, not as a plain e.
    EXPECT_EQ(WideToCodePage(1251, L"\u00E9\u0416"), "?\xC6");
}

// These encodings switch modes inside the text, so the bytes of a character depend on what came
// before. The test compares the text after a round trip and leaves the exact bytes open.
TEST(CodePages, StatefulPagesConvert) {
    const std::wstring text = L"\u65E5\u672C abc";
    for (UINT cp : {50220u, 65000u, 52936u}) {
        SCOPED_TRACE(cp);
        const std::string bytes = WideToCodePage(cp, text);
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(CodePageToWide(cp, bytes), text);
    }
}

TEST(MultiByteToWideChar, FollowsWindowsBufferRules) {
    const char* text = "\xEA\xB0\x80z"; // two characters in UTF-8
    wchar_t buf[8];

    // -1: the terminator is converted and counted.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 3);
    // The filler makes leftover buffer content recognisable, so text already there cannot pass for
    // a result.
    std::fill(std::begin(buf), std::end(buf), L'#');
    // A buffer of exactly three characters is enough: U+AC00, z and the terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, buf, 3), 3);
    EXPECT_EQ(std::wstring(buf, 3), std::wstring(L"\uAC00z\0", 3));

    // An explicit length converts no terminator and writes nothing past the result.
    std::fill(std::begin(buf), std::end(buf), L'#');
    // Four bytes give two characters although eight would fit, so buf[2] must still hold the
    // filler.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 4, buf, 8), 2);
    EXPECT_EQ(buf[2], L'#');

    // One refused call per row with the error it must leave. The first row offers two characters
    // where three are needed, and the others pass a bad length, pointer, page, flag or byte
    // sequence.
    struct Failure {
        UINT cp;
        DWORD flags;
        const char* src;
        int cb;
        wchar_t* dst;
        int cch;
        DWORD error;
    } failures[] = {
        {CP_UTF8, 0, text, -1, buf, 2, ERROR_INSUFFICIENT_BUFFER},
        {CP_UTF8, 0, text, 0, buf, 8, ERROR_INVALID_PARAMETER},
        {CP_UTF8, 0, nullptr, 4, buf, 8, ERROR_INVALID_PARAMETER},
        {CP_UTF8, 0, text, -2, buf, 8, ERROR_INVALID_PARAMETER},
        {CP_UTF8, 0, text, 4, nullptr, 8, ERROR_INVALID_PARAMETER},
        {CP_UTF8, 0, text, 4, buf, -1, ERROR_INVALID_PARAMETER},
        {12345, 0, text, 4, buf, 8, ERROR_INVALID_PARAMETER},
        {CP_UTF8, MB_PRECOMPOSED, text, 4, buf, 8, ERROR_INVALID_FLAGS},
        {949, 0x100, text, 4, buf, 8, ERROR_INVALID_FLAGS},
        {50220, MB_ERR_INVALID_CHARS, "a", 1, buf, 8, ERROR_INVALID_FLAGS},
        {CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3", 2, buf, 8, ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const Failure& f : failures) {
        // Clears the code left by the previous row, since several rows in a sequence expect the
        // same one.
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(f.cp, f.flags, f.src, f.cb, f.dst, f.cch), 0);
        EXPECT_EQ(GetLastError(), f.error) << f.cp << " " << f.cb << " " << f.cch;
    }
    // The flag refused for CP_UTF8 above is accepted for page 949, and one character fills the
    // buffer exactly.
    EXPECT_EQ(MultiByteToWideChar(949, MB_PRECOMPOSED, "\xB0\xA1", 2, buf, 1), 1);
    EXPECT_EQ(buf[0], L'\uAC00');
}

TEST(WideCharToMultiByte, FollowsWindowsBufferRules) {
    const wchar_t* text = L"\uAC00z";
    char buf[8];

    // Page 949 needs two bytes for the syllable and UTF-8 needs three; z and the terminator add
    // one each, giving 4 and 5.
    EXPECT_EQ(WideCharToMultiByte(949, 0, text, -1, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr), 5);
    std::fill(std::begin(buf), std::end(buf), '#');
    EXPECT_EQ(WideCharToMultiByte(949, 0, text, -1, buf, 4, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(buf, 4), std::string("\xB0\xA1z\0", 4));
    std::fill(std::begin(buf), std::end(buf), '#');
    // An explicit length of 2 leaves out the terminator, so three bytes are written and the fourth
    // keeps its filler.
    EXPECT_EQ(WideCharToMultiByte(949, 0, text, 2, buf, 8, nullptr, nullptr), 3);
    EXPECT_EQ(buf[3], '#');

    BOOL used = FALSE;
    const wchar_t lone[] = {static_cast<wchar_t>(0xDC00), 0};
    // As in the other direction, with two more fields because the default character and the used
    // flag are themselves refused for CP_UTF8. The flag for best-fit matching is refused for
    // CP_UTF8, and the one for invalid characters is refused for 1252.
    struct Failure {
        UINT cp;
        DWORD flags;
        const wchar_t* src;
        int cch;
        char* dst;
        int cb;
        const char* defaultChar;
        BOOL* used;
        DWORD error;
    } failures[] = {
        {949, 0, text, -1, buf, 3, nullptr, nullptr, ERROR_INSUFFICIENT_BUFFER},
        {949, 0, text, 0, buf, 8, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {949, 0, nullptr, 2, buf, 8, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {949, 0, text, 2, nullptr, 8, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {4711, 0, text, 2, buf, 8, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {CP_UTF8, 0, text, 2, buf, 8, nullptr, &used, ERROR_INVALID_PARAMETER},
        {CP_UTF8, 0, text, 2, buf, 8, "?", nullptr, ERROR_INVALID_PARAMETER},
        {CP_UTF8, WC_NO_BEST_FIT_CHARS, text, 2, buf, 8, nullptr, nullptr, ERROR_INVALID_FLAGS},
        {1252, WC_ERR_INVALID_CHARS, text, 2, buf, 8, nullptr, nullptr, ERROR_INVALID_FLAGS},
        {CP_UTF8, WC_ERR_INVALID_CHARS, lone, 1, buf, 8, nullptr, nullptr, ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const Failure& f : failures) {
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(f.cp, f.flags, f.src, f.cch, f.dst, f.cb, f.defaultChar, f.used), 0);
        EXPECT_EQ(GetLastError(), f.error) << f.cp << " " << f.cch << " " << f.cb;
    }
    // Without the error flag a lone surrogate becomes U+FFFD.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 1, buf, 8, nullptr, nullptr), 3);
    EXPECT_EQ(std::string(buf, 3), "\xEF\xBF\xBD");
}

// Each block holds its own override, so the old value is back before the next begins. GetACP has
// to follow the variable on every change; a page remembered from the first call would break the
// later blocks.
TEST(Acp, OverrideSelectsThePageOfCpAcp) {
    {
        AcpOverride acp("949");
        EXPECT_EQ(GetACP(), 949u);
        EXPECT_EQ(GetOEMCP(), 949u);
        EXPECT_EQ(Mb(CP_ACP, "\xB0\xA1"), L"\uAC00");
        EXPECT_EQ(WideToCodePage(CP_ACP, L"\uAC00"), "\xB0\xA1");
        // These take no page argument and follow the active one, so 0xB0 is a lead byte because
        // the override selects 949.
        EXPECT_TRUE(IsDBCSLeadByte(0xB0));
        EXPECT_FALSE(IsDBCSLeadByte(0x41));
        EXPECT_TRUE(IsDbcsCodePage(CP_ACP));
    }
    {
        AcpOverride acp("65001");
        EXPECT_EQ(GetACP(), 65001u);
        EXPECT_EQ(Mb(CP_ACP, "\xEA\xB0\x80"), L"\uAC00");
        EXPECT_EQ(CodePageToWide(CP_THREAD_ACP, "\xEA\xB0\x80"), L"\uAC00");
        // 0xEA starts a three-byte sequence in UTF-8, but UTF-8 has no lead bytes in the
        // double-byte sense.
        EXPECT_FALSE(IsDBCSLeadByte(0xEA));
        EXPECT_FALSE(IsDbcsCodePage(CP_ACP));
    }
    {
        // Flags and arguments meant for an ANSI page stay valid through CP_ACP
        // when that page is UTF-8, but not with CP_UTF8 named.
        AcpOverride acp("65001");
        wchar_t wbuf[4];
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "\xEA\xB0\x80", 3, wbuf, 4), 1);
        EXPECT_EQ(wbuf[0], L'\uAC00');
        char buf[8];
        BOOL used = TRUE;
        // UTF-8 can encode the syllable, so the default character is accepted but not used and the
        // flag is written as FALSE.
        EXPECT_EQ(WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"\uAC00", 1, buf, 8, "?", &used), 3);
        EXPECT_FALSE(used);
        const wchar_t lone[] = {static_cast<wchar_t>(0xD800)};
        // The lone surrogate becomes U+FFFD, three bytes long, and through CP_ACP this counts as
        // using the default character.
        EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, 1, buf, 8, nullptr, &used), 3);
        EXPECT_TRUE(used);
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 1, buf, 8, nullptr, &used), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    {
        AcpOverride acp("1252");
        // The OEM page is a separate one here: byte 0x82 is U+00E9 in 437. Under 949 above, both
        // queries gave the same page.
        EXPECT_EQ(GetOEMCP(), 437u);
        EXPECT_EQ(Mb(CP_OEMCP, "\x82"), L"\u00E9");
    }
    // Values that are not an ANSI page fall back to the locale's.
    UINT localeAcp;
    {
        // The locale's page is read with the variable unset and inside a block, so this override
        // has ended before the bad values are tried.
        AcpOverride acp(nullptr);
        localeAcp = GetACP();
    }
    // 1200 is a valid code page but no ANSI page, and 949x starts with a valid number, so the
    // whole text has to be checked rather than its leading digits.
    for (const char* bad : {"", "abc", "949x", "1200", "12345", "-1"}) {
        AcpOverride acp(bad);
        EXPECT_EQ(GetACP(), localeAcp) << bad;
    }
}

TEST(Acp, CodesetNamesMapToWindowsPages) {
    // Spelling varies in case and hyphens, as UTF-8 and utf8 show. The names are not mapped
    // literally throughout: ISO-8859-1 gives 1252, and plain ASCII or an empty name gives UTF-8.
    struct Case {
        const char* codeset;
        UINT cp;
    } cases[] = {
        {"UTF-8", 65001},      {"utf8", 65001},   {"EUC-KR", 949},      {"CP949", 949},
        {"SHIFT_JIS", 932},    {"EUC-JP", 51932}, {"GB2312", 936},      {"GBK", 936},
        {"GB18030", 54936},    {"BIG5", 950},     {"ISO-8859-1", 1252}, {"ISO-8859-15", 28605},
        {"ISO-8859-2", 28592}, {"KOI8-R", 20866}, {"TIS-620", 874},     {"ANSI_X3.4-1968", 65001},
        {"", 65001},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodePageFromCodeset(c.codeset), c.cp) << c.codeset;
}

TEST(CodePages, ValidityAndLeadBytes) {
    for (UINT cp : {437u, 874u, 932u, 936u, 949u, 950u, 1200u, 1201u, 1250u, 1252u, 1258u, 10000u, 20127u,
                    28591u, 50220u, 54936u, 65000u, 65001u})
        EXPECT_TRUE(IsValidCodePage(cp)) << cp;
    // 0 and 1 are CP_ACP and CP_OEMCP, which select a page but are not valid page numbers
    // themselves.
    for (UINT cp : {0u, 1u, 42u, 1249u, 12345u, 70000u})
        EXPECT_FALSE(IsValidCodePage(cp)) << cp;

    // Inclusive ranges of lead bytes. Page 932 has two rows with a gap between them, while 1252
    // and 65001 have none, so false is expected there for all 256 values.
    struct Lead {
        UINT cp;
        BYTE first, last;
    } leads[] = {
        {932, 0x81, 0x9F}, {932, 0xE0, 0xFC}, {936, 0x81, 0xFE}, {949, 0x81, 0xFE}, {950, 0x81, 0xFE}};
    for (UINT cp : {932u, 936u, 949u, 950u, 1252u, 65001u}) {
        for (int b = 0; b < 256; ++b) {
            bool expected = false;
            for (const Lead& l : leads)
                if (l.cp == cp && b >= l.first && b <= l.last) expected = true;
            // The BOOL is compared with FALSE first, because a true result may be any nonzero
            // value.
            EXPECT_EQ(IsDBCSLeadByteEx(cp, static_cast<BYTE>(b)) != FALSE, expected) << cp << " " << b;
        }
    }
}

TEST(CodePages, ThreadsConvertIndependently) {
    std::vector<std::thread> threads;
    // Each thread writes its own element, so no lock is needed; the elements are read after the
    // joins.
    std::vector<int> failures(4, 0);
    const UINT pages[] = {949, 932, 1252, 936};
    const std::wstring texts[] = {L"\uAC00\uAC02 abc", L"\u3042\uFF5E abc", L"\u20AC\u00E9 abc",
                                  L"\u4F60\u4E02 abc"};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while threads are starting. A
        // reference could make two threads use the same page and counter.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                const std::string bytes = WideToCodePage(pages[t], texts[t]);
                // Mismatches are counted here and checked once on the main thread, which keeps the
                // test macros out of the workers.
                if (CodePageToWide(pages[t], bytes) != texts[t]) ++failures[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// Random bytes in every page: the size query and the conversion agree, and a
// buffer one short is refused without being overrun (the sanitizer build checks).
TEST(CodePages, RandomBytesConvertConsistently) {
    // The fixed seed repeats the same bytes on each run, so a failing page and round can be
    // reproduced.
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (UINT cp :
         {65001u, 932u, 936u, 949u, 950u, 1252u, 1255u, 874u, 1200u, 1201u, 12000u, 54936u, 50220u, 65000u}) {
        SCOPED_TRACE(cp);
        for (int round = 0; round < 200; ++round) {
            // 1 to 40 bytes; an empty input is left out because a length of 0 is refused as an
            // error.
            std::string bytes(1 + next() % 40, '\0');
            for (char& b : bytes)
                b = static_cast<char>(next() & 0xFF);
            const int n = static_cast<int>(bytes.size());
            const int needed = MultiByteToWideChar(cp, 0, bytes.data(), n, nullptr, 0);
            // Even meaningless bytes must give at least one character, since without the strict
            // flag they are replaced and not rejected.
            ASSERT_GT(needed, 0);
            // The buffer has exactly the size that was asked for, so a write of one character too
            // many lands outside the allocation where a sanitizer can see it.
            std::vector<wchar_t> exact(static_cast<size_t>(needed));
            ASSERT_EQ(MultiByteToWideChar(cp, 0, bytes.data(), n, exact.data(), needed), needed);
            // With needed equal to 1 the shorter size would be 0, which turns the call into a size
            // query that succeeds.
            if (needed > 1) {
                std::vector<wchar_t> shorter(static_cast<size_t>(needed - 1));
                SetLastError(0);
                EXPECT_EQ(MultiByteToWideChar(cp, 0, bytes.data(), n, shorter.data(), needed - 1), 0);
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
            }
            const std::wstring wide(exact.begin(), exact.end());
            // The decoded text may contain nulls, so its length is passed instead of -1. The bytes
            // may differ from the original ones because of replacements, so the check covers the
            // two sizes and not the content.
            const int back = WideCharToMultiByte(cp, 0, wide.data(), needed, nullptr, 0, nullptr, nullptr);
            ASSERT_GT(back, 0);
            std::vector<char> out(static_cast<size_t>(back));
            EXPECT_EQ(WideCharToMultiByte(cp, 0, wide.data(), needed, out.data(), back, nullptr, nullptr),
                      back);
        }
    }
}
