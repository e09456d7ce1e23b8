/*
 * Converts between encoded bytes and wide strings in which one wchar_t holds a whole code point,
 * and builds the Win32 code page calls on top. A symbolic code page is resolved to a number, then
 * looked up in a static table whose entry sends the data either to the hand-written UTF-8, UTF-16
 * and UTF-32 routines or to an ICU converter. The ICU path goes through UTF-16 in both directions
 * and uses per-thread cached converters that are reset before reuse. Ill-formed input is replaced
 * and flagged, and the Win32 entry points turn those flags into error codes or the used-default
 * result.
 */
#include "platform/text/TextConv.h"

#include "platform/core/WinError.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vek::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Refuses the surrogate range and values above 0x10FFFF. The encoders test with this first, so a
// character needs at most four UTF-8 bytes or one surrogate pair.
bool IsScalarValue(uint32_t c) {
    return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

// ---------------------------------------------------------------------------
// Unicode encodings, done here rather than through ICU: they are on every path
// (file names, registry, settings) and their error rules must be exact.

// Decodes UTF-8; an ill-formed sequence becomes one U+FFFD per maximal subpart
// (the Unicode recommendation, which Windows follows too).
void DecodeUtf8(const unsigned char* s, size_t n, std::wstring& out, bool& invalid) {
    // Each loop pass consumes at least one byte and writes one wide character, so n is enough room
    // for the worst case.
    out.reserve(out.size() + n);
    size_t i = 0;
    while (i < n) {
        const unsigned char b0 = s[i];
        if (b0 < 0x80) {
            out.push_back(static_cast<wchar_t>(b0));
            ++i;
            continue;
        }
        int need;
        uint32_t cp;
        // Bounds for the next continuation byte. Some lead bytes narrow them for the second byte,
        // which rejects overlong forms, surrogates and values above U+10FFFF before they are
        // assembled.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            cp = b0 & 0x0F;
            // E0 followed by 80..9F would spell a value below U+0800 in three bytes.
            if (b0 == 0xE0) lo = 0xA0;
            // ED followed by A0..BF would encode a surrogate. ED A0 80 therefore gives three
            // U+FFFD: one for ED and one for each stray continuation byte.
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            cp = b0 & 0x07;
            // F0 80..8F would be an overlong form of a value below U+10000, and F4 90 or higher
            // would exceed U+10FFFF.
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            // Reached for stray continuation bytes 80..BF, for C0 and C1, which could start only
            // overlong forms, and for F5..FF.
            out.push_back(static_cast<wchar_t>(kReplacement));
            invalid = true;
            ++i;
            continue;
        }
        size_t j = i + 1;
        int got = 0;
        while (got < need && j < n && s[j] >= lo && s[j] <= hi) {
            cp = (cp << 6) | (s[j] & 0x3F);
            // The narrowed range applies to the second byte alone; later ones may use the full
            // 80..BF.
            lo = 0x80;
            hi = 0xBF;
            ++j;
            ++got;
        }
        if (got == need) {
            out.push_back(static_cast<wchar_t>(cp));
        } else {
            out.push_back(static_cast<wchar_t>(kReplacement));
            invalid = true;
        }
        // j stands on the first byte that did not fit, which is then examined as a new lead. In E2
        // 82 41 the first two bytes give one U+FFFD and 41 still decodes as A.
        i = j;
    }
}

// Does no checking of its own, so the caller must pass a scalar value. U+20AC takes the three-byte
// branch: E0|2, 80|02, 80|2C, which is E2 82 AC.
void AppendUtf8(uint32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Treats each element as a complete code point. Surrogates are not joined, so a pair stored as two
// wide characters comes out as two U+FFFD.
void EncodeUtf8(const wchar_t* s, size_t n, std::string& out, bool& invalid) {
    out.reserve(out.size() + n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = static_cast<uint32_t>(s[i]);
        if (!IsScalarValue(c)) {
            c = kReplacement;
            invalid = true;
        }
        AppendUtf8(c, out);
    }
}

// UTF-16 units (already in host order) to wide text; pairs are joined, a lone
// surrogate becomes U+FFFD.
template <typename Next> void DecodeUtf16Units(size_t count, Next next, std::wstring& out, bool& invalid) {
    out.reserve(out.size() + count);
    size_t i = 0;
    while (i < count) {
        const char16_t u = next(i++);
        if (u < 0xD800 || u > 0xDFFF) {
            out.push_back(static_cast<wchar_t>(u));
        } else if (u <= 0xDBFF && i < count) {
            // Only peeks at the following unit. If it is not a low surrogate it stays unread and
            // is decoded by itself in the next pass, so next must give the same answer when asked
            // twice for an index.
            const char16_t v = next(i);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                ++i;
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00)));
            } else {
                out.push_back(static_cast<wchar_t>(kReplacement));
                invalid = true;
            }
        } else {
            // A low surrogate with no high one before it, or a high surrogate that is the last
            // unit.
            out.push_back(static_cast<wchar_t>(kReplacement));
            invalid = true;
        }
    }
}

// Assembles each unit from two single bytes, so the input needs no alignment and the result does
// not depend on the host's byte order.
void DecodeUtf16Bytes(const unsigned char* p, size_t n, bool bigEndian, std::wstring& out, bool& invalid) {
    auto unit = [p, bigEndian](size_t i) -> char16_t {
        const unsigned char a = p[2 * i], b = p[2 * i + 1];
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    DecodeUtf16Units(n / 2, unit, out, invalid);
    if (n % 2) { // a cut-off last unit
        out.push_back(static_cast<wchar_t>(kReplacement));
        invalid = true;
    }
}

// Every complete group of four bytes gives one wide character, with surrogates and values above
// 0x10FFFF replaced. A tail of one to three bytes gives a single U+FFFD, so 6 bytes produce two
// characters.
void DecodeUtf32Bytes(const unsigned char* p, size_t n, bool bigEndian, std::wstring& out, bool& invalid) {
    out.reserve(out.size() + n / 4);
    for (size_t i = 0; i + 4 <= n; i += 4) {
        const uint32_t c =
            bigEndian
                ? (uint32_t(p[i]) << 24) | (uint32_t(p[i + 1]) << 16) | (uint32_t(p[i + 2]) << 8) | p[i + 3]
                : (uint32_t(p[i + 3]) << 24) | (uint32_t(p[i + 2]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i];
        if (IsScalarValue(c)) {
            out.push_back(static_cast<wchar_t>(c));
        } else {
            out.push_back(static_cast<wchar_t>(kReplacement));
            invalid = true;
        }
    }
    if (n % 4) {
        out.push_back(static_cast<wchar_t>(kReplacement));
        invalid = true;
    }
}

// Expects a scalar value. For 0x1F600 the remainder is 0xF600, whose top bits 0x3D give D83D and
// whose low ten bits 0x200 give DE00.
void AppendUtf16(uint32_t c, std::u16string& out) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// The result may be longer than n, since a character above U+FFFF takes two units. invalid is set
// when something was replaced and is otherwise left as the caller had it.
std::u16string EncodeUtf16(const wchar_t* s, size_t n, bool& invalid) {
    std::u16string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = static_cast<uint32_t>(s[i]);
        if (!IsScalarValue(c)) {
            c = kReplacement;
            invalid = true;
        }
        AppendUtf16(c, out);
    }
    return out;
}

// Splits units by shifting rather than copying memory, which makes the output order independent of
// the host.
void PutUnitBytes(const std::u16string& units, bool bigEndian, std::string& out) {
    out.reserve(out.size() + units.size() * 2);
    for (char16_t u : units) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    }
}

void EncodeUtf32(const wchar_t* s, size_t n, bool bigEndian, std::string& out, bool& invalid) {
    out.reserve(out.size() + n * 4);
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = static_cast<uint32_t>(s[i]);
        if (!IsScalarValue(c)) {
            c = kReplacement;
            invalid = true;
        }
        // b[0] is the most significant byte whatever the host order, so big-endian output appends
        // the array as it is and little-endian output walks it backwards.
        const char b[4] = {static_cast<char>(c >> 24), static_cast<char>(c >> 16), static_cast<char>(c >> 8),
                           static_cast<char>(c)};
        if (bigEndian) {
            out.append(b, 4);
        } else {
            out.push_back(b[3]);
            out.push_back(b[2]);
            out.push_back(b[1]);
            out.push_back(b[0]);
        }
    }
}

// ---------------------------------------------------------------------------
// Code pages.

enum class PageKind { Utf8, Utf16Le, Utf16Be, Utf32Le, Utf32Be, Icu };

// One supported code page. kind picks the routine, icuName is null for the pages handled without
// ICU, and flagsClass decides which conversion flags the Win32 calls accept.
struct PageInfo {
    UINT codePage;
    PageKind kind;
    const char* icuName; // canonical ICU converter whose table matches Windows
    UINT flagsClass;     // 0 ordinary, 1 Unicode-like (only the error flag), 2 no flags at all
};

// The ICU names are the canonical ones, so that an ambiguous alias can never
// pick a table that differs from Windows (ibm-1363 maps 0x5C to the won sign).
constexpr PageInfo kPages[] = {
    {437, PageKind::Icu, "ibm-437_P100-1995", 0},
    {720, PageKind::Icu, "ibm-720_P100-1997", 0},
    {737, PageKind::Icu, "ibm-737_P100-1997", 0},
    {775, PageKind::Icu, "ibm-775_P100-1996", 0},
    {850, PageKind::Icu, "ibm-850_P100-1995", 0},
    {852, PageKind::Icu, "ibm-852_P100-1995", 0},
    {855, PageKind::Icu, "ibm-855_P100-1995", 0},
    {857, PageKind::Icu, "ibm-857_P100-1995", 0},
    {858, PageKind::Icu, "ibm-858_P100-1997", 0},
    {860, PageKind::Icu, "ibm-860_P100-1995", 0},
    {861, PageKind::Icu, "ibm-861_P100-1995", 0},
    {862, PageKind::Icu, "ibm-862_P100-1995", 0},
    {863, PageKind::Icu, "ibm-863_P100-1995", 0},
    {864, PageKind::Icu, "ibm-864_X110-1999", 0},
    {865, PageKind::Icu, "ibm-865_P100-1995", 0},
    {866, PageKind::Icu, "ibm-866_P100-1995", 0},
    {869, PageKind::Icu, "ibm-869_P100-1995", 0},
    {874, PageKind::Icu, "windows-874-2000", 0},
    {932, PageKind::Icu, "ibm-943_P15A-2003", 0},
    {936, PageKind::Icu, "windows-936-2000", 0},
    {949, PageKind::Icu, "windows-949-2000", 0},
    {950, PageKind::Icu, "windows-950-2000", 0},
    {1200, PageKind::Utf16Le, nullptr, 1},
    {1201, PageKind::Utf16Be, nullptr, 1},
    {1250, PageKind::Icu, "ibm-5346_P100-1998", 0},
    {1251, PageKind::Icu, "ibm-5347_P100-1998", 0},
    {1252, PageKind::Icu, "ibm-5348_P100-1997", 0},
    {1253, PageKind::Icu, "ibm-5349_P100-1998", 0},
    {1254, PageKind::Icu, "ibm-5350_P100-1998", 0},
    {1255, PageKind::Icu, "ibm-9447_P100-2002", 0},
    {1256, PageKind::Icu, "ibm-9448_X100-2005", 0},
    {1257, PageKind::Icu, "ibm-9449_P100-2002", 0},
    {1258, PageKind::Icu, "ibm-5354_P100-1998", 0},
    {10000, PageKind::Icu, "macos-0_2-10.2", 0},
    {12000, PageKind::Utf32Le, nullptr, 1},
    {12001, PageKind::Utf32Be, nullptr, 1},
    {20127, PageKind::Icu, "US-ASCII", 0},
    {20866, PageKind::Icu, "ibm-878_P100-1996", 0},
    {21866, PageKind::Icu, "ibm-1168_P100-2002", 0},
    {28591, PageKind::Icu, "ISO-8859-1", 0},
    {28592, PageKind::Icu, "ibm-912_P100-1995", 0},
    {28593, PageKind::Icu, "ibm-913_P100-2000", 0},
    {28594, PageKind::Icu, "ibm-914_P100-1995", 0},
    {28595, PageKind::Icu, "ibm-915_P100-1995", 0},
    {28596, PageKind::Icu, "ibm-1089_P100-1995", 0},
    {28597, PageKind::Icu, "ibm-9005_X110-2007", 0},
    {28598, PageKind::Icu, "ibm-5012_P100-1999", 0},
    {28599, PageKind::Icu, "ibm-920_P100-1995", 0},
    {28603, PageKind::Icu, "ibm-921_P100-1995", 0},
    {28605, PageKind::Icu, "ibm-923_P100-1998", 0},
    {50220, PageKind::Icu, "ISO_2022,locale=ja,version=0", 2},
    {50225, PageKind::Icu, "ISO_2022,locale=ko,version=0", 2},
    {50227, PageKind::Icu, "ISO_2022,locale=zh,version=0", 2},
    {51932, PageKind::Icu, "euc-jp-2007", 0},
    {51949, PageKind::Icu, "ibm-970_P110_P110-2006_U2", 0},
    {52936, PageKind::Icu, "HZ", 2},
    {54936, PageKind::Icu, "gb18030", 1},
    {65000, PageKind::Icu, "UTF-7", 2},
    {65001, PageKind::Utf8, nullptr, 1},
};

// Linear search by exact number. Symbolic values such as CP_ACP have no entry, so they must go
// through ResolveCodePage first. The pointer refers to the static table and stays valid; null
// means the page is not supported.
const PageInfo* FindPage(UINT codePage) {
    for (const PageInfo& p : kPages)
        if (p.codePage == codePage) return &p;
    return nullptr;
}

// UTF-7 is converted by ICU yet counts as a Unicode page, hence the extra test. 54936 does not
// count, so WideCharToMultiByte accepts a default character for it.
bool IsUnicodePage(const PageInfo& p) {
    return p.kind != PageKind::Icu || p.codePage == 65000;
}

// Lets unique_ptr close the converters when a thread's cache is destroyed.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// ICU converters carry state and are not shareable between threads; each thread
// keeps its own, opened on first use.
UConverter* ConverterFor(const PageInfo& page) {
    thread_local std::unordered_map<UINT, ConverterPtr> cache;
    auto it = cache.find(page.codePage);
    if (it == cache.end()) {
        UErrorCode err = U_ZERO_ERROR;
        ConverterPtr conv(ucnv_open(page.icuName, &err));
        // A failed open is stored as a null entry, so the same thread does not try to open that
        // page again and callers get null each time.
        if (U_FAILURE(err)) conv.reset();
        it = cache.emplace(page.codePage, std::move(conv)).first;
    }
    // Drops shift state or a partial character left by an earlier conversion. Callbacks,
    // substitution characters and the fallback setting survive a reset, which is why the
    // conversion functions set what they need on each call.
    if (it->second) ucnv_reset(it->second.get());
    return it->second.get();
}

// What ToUnicodeCallback needs to know and report for one conversion. It lives on the stack of
// IcuToWide, while the cached converter keeps the pointer after that function has returned.
struct ToUContext {
    UINT codePage;
    bool strict;
    bool invalid = false;
};

// Single bytes that Windows' table for 932 maps although the standard table
// leaves them out.
bool Cp932ExtraByte(unsigned char b, UChar& u) {
    switch (b) {
    case 0x80:
        u = 0x0080;
        return true;
    case 0xA0:
        u = 0xF8F0;
        return true;
    case 0xFD:
        u = 0xF8F1;
        return true;
    case 0xFE:
        u = 0xF8F2;
        return true;
    case 0xFF:
        u = 0xF8F3;
        return true;
    default:
        // A false result must leave u untouched, because the callback goes on to write it as
        // U+FFFD.
        return false;
    }
}

void U_CALLCONV ToUnicodeCallback(const void* context, UConverterToUnicodeArgs* args, const char* codeUnits,
                                  int32_t length, UConverterCallbackReason reason, UErrorCode* err) {
    // ICU also invokes the callback when a converter is reset or closed, with reasons above
    // UCNV_IRREGULAR. The context pointer then belongs to a finished call, so this return must
    // come before the context is touched.
    if (reason > UCNV_IRREGULAR) return;
    auto* ctx = static_cast<ToUContext*>(const_cast<void*>(context));
    UChar sub = 0xFFFD;
    if (ctx->codePage == 932 && length == 1 &&
        Cp932ExtraByte(static_cast<unsigned char>(codeUnits[0]), sub)) {
        *err = U_ZERO_ERROR;
        ucnv_cbToUWriteUChars(args, &sub, 1, 0, err);
        return;
    }
    // The extra bytes of 932 have already returned above, so they are accepted in strict mode too
    // and do not count as invalid.
    ctx->invalid = true;
    if (ctx->strict) return; // the error stays set and ends the conversion
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &sub, 1, 0, err);
}

// Records whether the substitution character was needed during one IcuFromWide call.
struct FromUContext {
    bool usedDefault = false;
};

void U_CALLCONV FromUnicodeCallback(const void* context, UConverterFromUnicodeArgs* args,
                                    const UChar* codeUnits, int32_t length, UChar32 codePoint,
                                    UConverterCallbackReason reason, UErrorCode* err) {
    // The reason test keeps reset and close notifications away from a context that may no longer
    // exist.
    if (reason <= UCNV_IRREGULAR) static_cast<FromUContext*>(const_cast<void*>(context))->usedDefault = true;
    // The null context makes ICU's stock callback substitute for unassigned, illegal and irregular
    // input alike, using the characters set by ucnv_setSubstChars.
    UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, codePoint, reason, err);
}

// Returns false only when `strict` and the input holds an invalid sequence.
bool IcuToWide(const PageInfo& page, const char* src, size_t n, bool strict, std::wstring& out) {
    UConverter* conv = ConverterFor(page);
    // Without a converter the result is false as well, and out is unchanged. MultiByteToWideChar
    // checks for a converter beforehand, so there a false result means invalid input.
    if (!conv) return false;
    ToUContext ctx{page.codePage, strict};
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(conv, ToUnicodeCallback, &ctx, nullptr, nullptr, &err);
    std::u16string units;
    units.resize(n + 16);
    const char* in = src;
    const char* inEnd = src + n;
    size_t used = 0;
    for (;;) {
        // Both pointers are computed afresh in each pass because resize may have moved the buffer.
        UChar* target = reinterpret_cast<UChar*>(units.data()) + used;
        UChar* targetEnd = reinterpret_cast<UChar*>(units.data()) + units.size();
        err = U_ZERO_ERROR;
        // in advances across passes, so a retry continues where the last one stopped. The flush
        // argument is true because the whole input is present, which makes a sequence cut off at
        // the end reach the callback as an error.
        ucnv_toUnicode(conv, &target, targetEnd, &in, inEnd, nullptr, true, &err);
        used = static_cast<size_t>(target - reinterpret_cast<UChar*>(units.data()));
        // A full buffer is not a failure: ICU keeps the output that did not fit and delivers it in
        // the next pass. The initial 16 extra units ensure that doubling makes progress even for
        // empty input.
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            units.resize(units.size() * 2);
            continue;
        }
        break;
    }
    if (U_FAILURE(err) || (strict && ctx.invalid)) return false;
    units.resize(used);
    bool ignored = false;
    // Joins surrogate pairs into single wide characters. The flag is dropped because errors in the
    // source bytes were already recorded in ctx.
    DecodeUtf16Units(
        units.size(), [&units](size_t i) { return units[i]; }, out, ignored);
    return true;
}

void IcuFromWide(const PageInfo& page, const wchar_t* src, size_t n, const char* defaultChar, bool bestFit,
                 std::string& out, bool& usedDefault) {
    UConverter* conv = ConverterFor(page);
    if (!conv) return;
    bool invalid = false;
    // Values that are not scalar become U+FFFD here. The local flag goes no further, as Encode
    // checks for them itself.
    const std::u16string units = EncodeUtf16(src, n, invalid);
    FromUContext ctx;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(conv, FromUnicodeCallback, &ctx, nullptr, nullptr, &err);
    // With fallbacks on, ICU may choose a similar character for one the page lacks; with them off,
    // such a character goes to the callback and is substituted.
    ucnv_setFallback(conv, bestFit);
    char fallbackSub = '?';
    const char* sub = defaultChar ? defaultChar : &fallbackSub;
    int8_t subLen = 1;
    // Takes two bytes only when the first is a lead byte and a second is present. On page 949 the
    // default A1 E0 has length 2, while "?" has length 1. The second byte is not read for an
    // ordinary single-byte default.
    if (defaultChar && IsDbcsCodePage(page.codePage) &&
        IsDBCSLeadByteEx(page.codePage, BYTE(defaultChar[0])) && defaultChar[1] != 0)
        subLen = 2;
    err = U_ZERO_ERROR;
    ucnv_setSubstChars(conv, sub, subLen, &err);
    // ICU may refuse the given bytes, for instance when their length does not suit the converter.
    // A plain question mark then takes their place.
    if (U_FAILURE(err)) {
        err = U_ZERO_ERROR;
        ucnv_setSubstChars(conv, &fallbackSub, 1, &err);
    }
    std::string bytes;
    // Only a first estimate; the loop doubles the buffer when an encoding needs more, in the same
    // way as IcuToWide.
    bytes.resize(units.size() * 2 + 16);
    const UChar* in = reinterpret_cast<const UChar*>(units.data());
    const UChar* inEnd = in + units.size();
    size_t used = 0;
    for (;;) {
        char* target = bytes.data() + used;
        char* targetEnd = bytes.data() + bytes.size();
        err = U_ZERO_ERROR;
        ucnv_fromUnicode(conv, &target, targetEnd, &in, inEnd, nullptr, true, &err);
        used = static_cast<size_t>(target - bytes.data());
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            bytes.resize(bytes.size() * 2);
            continue;
        }
        break;
    }
    // Cuts off the unused part of the buffer before appending, so out receives just the bytes
    // written.
    bytes.resize(used);
    out += bytes;
    usedDefault = ctx.usedDefault;
}

// Decodes `n` bytes of a known page. False when `strict` and the input is not
// valid in it.
bool Decode(const PageInfo& page, const char* src, size_t n, bool strict, std::wstring& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(src);
    bool invalid = false;
    switch (page.kind) {
    case PageKind::Utf8:
        DecodeUtf8(p, n, out, invalid);
        break;
    case PageKind::Utf16Le:
        DecodeUtf16Bytes(p, n, false, out, invalid);
        break;
    case PageKind::Utf16Be:
        DecodeUtf16Bytes(p, n, true, out, invalid);
        break;
    case PageKind::Utf32Le:
        DecodeUtf32Bytes(p, n, false, out, invalid);
        break;
    case PageKind::Utf32Be:
        DecodeUtf32Bytes(p, n, true, out, invalid);
        break;
    case PageKind::Icu:
        return IcuToWide(page, src, n, strict, out);
    }
    // The hand-written decoders run to the end even in strict mode, so on false out already holds
    // the text with its replacements and callers should discard it.
    return !(strict && invalid);
}

// Encodes wide text. `invalid` reports code points that are not Unicode scalar
// values (they were written as U+FFFD or the default character).
void Encode(const PageInfo& page, const wchar_t* src, size_t n, const char* defaultChar, bool bestFit,
            std::string& out, bool& usedDefault, bool& invalid) {
    switch (page.kind) {
    case PageKind::Utf8:
        EncodeUtf8(src, n, out, invalid);
        break;
    case PageKind::Utf16Le:
    case PageKind::Utf16Be:
        // Both byte orders share the same units and differ only in how PutUnitBytes writes them.
        PutUnitBytes(EncodeUtf16(src, n, invalid), page.kind == PageKind::Utf16Be, out);
        break;
    case PageKind::Utf32Le:
        EncodeUtf32(src, n, false, out, invalid);
        break;
    case PageKind::Utf32Be:
        EncodeUtf32(src, n, true, out, invalid);
        break;
    case PageKind::Icu:
        // Scans separately because IcuFromWide does not report these values. They also reach the
        // converter as U+FFFD.
        for (size_t i = 0; i < n; ++i)
            if (!IsScalarValue(static_cast<uint32_t>(src[i]))) invalid = true;
        IcuFromWide(page, src, n, defaultChar, bestFit, out, usedDefault);
        break;
    }
}

// CP_ACP and the like: the caller does not know which page it gets.
bool IsSymbolicPage(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_MACCP || codePage == CP_THREAD_ACP;
}

// Works out the user's code page once per process; later changes to the locale variables have no
// effect. The function-local static also makes concurrent first calls wait for one result.
UINT LocaleAcp() {
    static const UINT acp = [] {
        // An empty locale name selects the environment's settings in a separate object, leaving
        // the process locale alone.
        if (locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
            // The code set string belongs to loc, so it is turned into a number before the locale
            // is freed.
            const UINT cp = CodePageFromCodeset(nl_langinfo_l(CODESET, loc));
            freelocale(loc);
            return cp;
        }
        // A locale that is not installed still names the user's code set.
        for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(var);
            // Unset and empty variables are skipped, and the first one with a value decides, in
            // the precedence POSIX gives them.
            if (!value || !*value) continue;
            std::string_view name(value);
            const size_t dot = name.find('.');
            // A name without a code set, such as "ko_KR", ends the search and leads to UTF-8;
            // lower-ranked variables are not consulted.
            if (dot == std::string_view::npos) break;
            name = name.substr(dot + 1);
            // Removes a modifier after the code set: "de_DE.ISO-8859-15@euro" leaves
            // "ISO-8859-15", which maps to 28605. Without an @ the whole rest is used.
            return CodePageFromCodeset(name.substr(0, name.find('@')));
        }
        return static_cast<UINT>(CP_UTF8);
    }();
    return acp;
}

// Makes spellings comparable: "euc-kr", "EUC_KR" and "eucKR" all become "EUCKR".
std::string UpperAlnum(std::string_view s) {
    std::string r;
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c)))
            r.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return r;
}

} // namespace

// ---------------------------------------------------------------------------

std::wstring Utf8ToWide(std::string_view utf8) {
    std::wstring out;
    bool invalid = false;
    DecodeUtf8(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), out, invalid);
    return out;
}

std::string WideToUtf8(std::wstring_view wide) {
    std::string out;
    bool invalid = false;
    EncodeUtf8(wide.data(), wide.size(), out, invalid);
    return out;
}

// A null pointer gives an empty string. An odd byteCount adds a final U+FFFD for the incomplete
// unit.
std::wstring Utf16LeToWide(const void* bytes, size_t byteCount) {
    std::wstring out;
    bool invalid = false;
    if (bytes) DecodeUtf16Bytes(static_cast<const unsigned char*>(bytes), byteCount, false, out, invalid);
    return out;
}

std::wstring Utf16BeToWide(const void* bytes, size_t byteCount) {
    std::wstring out;
    bool invalid = false;
    if (bytes) DecodeUtf16Bytes(static_cast<const unsigned char*>(bytes), byteCount, true, out, invalid);
    return out;
}

std::vector<uint8_t> WideToUtf16Le(std::wstring_view wide) {
    bool invalid = false;
    std::string bytes;
    PutUnitBytes(EncodeUtf16(wide.data(), wide.size(), invalid), false, bytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::u16string WideToUtf16(std::wstring_view wide) {
    bool invalid = false;
    return EncodeUtf16(wide.data(), wide.size(), invalid);
}

// Lone surrogates become U+FFFD, so the text may not convert back to the same units.
std::wstring Utf16ToWide(std::u16string_view utf16) {
    std::wstring out;
    bool invalid = false;
    DecodeUtf16Units(
        utf16.size(), [utf16](size_t i) { return utf16[i]; }, out, invalid);
    return out;
}

// An unsupported page gives an empty string, which looks the same as empty input, and no last
// error is set. Invalid bytes are replaced rather than refused.
std::wstring CodePageToWide(UINT codePage, std::string_view bytes) {
    std::wstring out;
    if (const PageInfo* page = FindPage(ResolveCodePage(codePage)))
        Decode(*page, bytes.data(), bytes.size(), false, out);
    return out;
}

// Uses best-fit mappings and "?" for characters an ICU page lacks. An unsupported page gives an
// empty string.
std::string WideToCodePage(UINT codePage, std::wstring_view wide) {
    std::string out;
    if (const PageInfo* page = FindPage(ResolveCodePage(codePage))) {
        bool usedDefault = false, invalid = false;
        Encode(*page, wide.data(), wide.size(), nullptr, true, out, usedDefault, invalid);
    }
    return out;
}

// Replaces the symbolic values with real page numbers and passes everything else through
// unchecked, so the result still has to be looked up. The thread page is treated as the ANSI page.
UINT ResolveCodePage(UINT codePage) {
    switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
        return GetACP();
    case CP_OEMCP:
        return GetOEMCP();
    case CP_MACCP:
        return 10000;
    default:
        return codePage;
    }
}

// Matches the whole normalised name, so "ISO-8859-1" (ISO88591) cannot be mistaken for
// "ISO-8859-15" (ISO885915).
UINT CodePageFromCodeset(std::string_view codeset) {
    const std::string name = UpperAlnum(codeset);
    struct Alias {
        const char* name; // upper case, letters and digits only
        UINT codePage;
    };
    // The page that reads the code set's bytes correctly: the Windows ANSI page
    // where it is a superset (EUC-KR in 949, ISO-8859-1 in 1252), else the
    // code set's own page.
    static constexpr Alias kAliases[] = {
        {"UTF8", 65001},     {"EUCKR", 949},       {"CP949", 949},       {"UHC", 949},
        {"SHIFTJIS", 932},   {"SJIS", 932},        {"CP932", 932},       {"EUCJP", 51932},
        {"GB2312", 936},     {"EUCCN", 936},       {"GBK", 936},         {"CP936", 936},
        {"GB18030", 54936},  {"BIG5", 950},        {"BIG5HKSCS", 950},   {"CP950", 950},
        {"TIS620", 874},     {"ISO885911", 874},   {"CP874", 874},       {"ISO88591", 1252},
        {"CP1252", 1252},    {"ISO88599", 1254},   {"CP1250", 1250},     {"CP1251", 1251},
        {"CP1253", 1253},    {"CP1254", 1254},     {"CP1255", 1255},     {"CP1256", 1256},
        {"CP1257", 1257},    {"CP1258", 1258},     {"ISO88592", 28592},  {"ISO88593", 28593},
        {"ISO88594", 28594}, {"ISO88595", 28595},  {"ISO88596", 28596},  {"ISO88597", 28597},
        {"ISO88598", 28598}, {"ISO885913", 28603}, {"ISO885915", 28605}, {"KOI8R", 20866},
        {"KOI8U", 21866},
    };
    for (const Alias& a : kAliases)
        if (name == a.name) return a.codePage;
    // "C"/POSIX (ANSI_X3.4-1968) and anything unknown: UTF-8, which is what file
    // names and terminals use on current systems.
    return 65001;
}

// True for the four pages with lead-byte ranges in IsDBCSLeadByteEx. Other multi-byte pages such
// as 51932 and 54936 are not included.
bool IsDbcsCodePage(UINT codePage) {
    codePage = ResolveCodePage(codePage);
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

} // namespace vek::text

using namespace vek::text;

UINT GetACP() {
    // Read each time so that the override can be switched (tests run the
    // encoding cases under several pages).
    if (const char* env = std::getenv("VEK_ACP"); env && *env) {
        char* end = nullptr;
        const unsigned long cp = std::strtoul(env, &end, 10);
        // The whole value must be a decimal number. The range test comes before the cast, since
        // 4294968245 would otherwise be cut down to 949 where unsigned long has 64 bits.
        const PageInfo* page = end && *end == 0 && cp <= 0xFFFF ? FindPage(static_cast<UINT>(cp)) : nullptr;
        // UTF-8 is the one Unicode page accepted as an ANSI page. An override of 1200, like an
        // unknown number, is ignored and the locale decides.
        if (page && (!IsUnicodePage(*page) || page->codePage == CP_UTF8)) return page->codePage;
    }
    return LocaleAcp();
}

// Follows GetACP, so an override of the ANSI page changes the OEM page too: 1251 gives 866, while
// 949 stays 949.
UINT GetOEMCP() {
    switch (GetACP()) {
    case 1250:
        return 852;
    case 1251:
        return 866;
    case 1252:
        return 437;
    case 1253:
        return 737;
    case 1254:
        return 857;
    case 1255:
        return 862;
    case 1256:
        return 720;
    case 1257:
        return 775;
    default:
        return GetACP(); // the East Asian pages, 874, 1258 and UTF-8 are their own OEM page
    }
}

// Takes the number literally, so symbolic values such as CP_ACP yield FALSE. A page handled by ICU
// counts as valid only if its converter can be opened on this thread.
BOOL IsValidCodePage(UINT codePage) {
    const PageInfo* page = FindPage(codePage);
    return page && (page->kind != PageKind::Icu || ConverterFor(*page)) ? TRUE : FALSE;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbSrc, LPWSTR dst, int cchDst) {
    if (!src || cbSrc == 0 || cbSrc < -1 || cchDst < 0 || (cchDst > 0 && !dst) ||
        (dst && static_cast<const void*>(src) == static_cast<const void*>(dst))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const PageInfo* page = FindPage(ResolveCodePage(codePage));
    // Opening the converter here separates an unavailable page, reported as a bad parameter, from
    // bad text, reported by Decode. The conversion then reuses the cached converter.
    if (!page || (page->kind == PageKind::Icu && !ConverterFor(*page))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Glyph characters and composite output are not supported; refusing them
    // is better than ignoring them.
    // Code written for an ANSI page passes MB_PRECOMPOSED with CP_ACP; it stays
    // valid when the ANSI page here is UTF-8.
    const bool lenient = IsSymbolicPage(codePage) && page->flagsClass != 0;
    const DWORD allowed = page->flagsClass == 0 || lenient ? (MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)
                          : page->flagsClass == 1          ? MB_ERR_INVALID_CHARS
                                                           : 0;
    // MB_PRECOMPOSED with an explicit 65001 fails here, but passes with CP_ACP when that resolves
    // to UTF-8. Pages of class 2 refuse every flag.
    if (flags & ~allowed) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // With -1 the terminator is converted and counted, so "ab" gives 3. With an explicit length no
    // terminator is added.
    const size_t n = cbSrc == -1 ? std::strlen(src) + 1 : static_cast<size_t>(cbSrc);
    std::wstring out;
    if (!Decode(*page, src, n, (flags & MB_ERR_INVALID_CHARS) != 0, out)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // The result is returned as an int, so a longer text cannot be reported.
    if (out.size() > static_cast<size_t>(INT32_MAX)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const int needed = static_cast<int>(out.size());
    // A size query still decodes the whole text, so invalid input under MB_ERR_INVALID_CHARS fails
    // here just as in the real call.
    if (cchDst == 0) return needed;
    // The size is checked before copying, so dst stays untouched when it is too small.
    if (needed > cchDst) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(out.begin(), out.end(), dst);
    return needed;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchSrc, LPSTR dst, int cbDst,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    if (!src || cchSrc == 0 || cchSrc < -1 || cbDst < 0 || (cbDst > 0 && !dst) ||
        (dst && static_cast<const void*>(src) == static_cast<const void*>(dst))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const PageInfo* page = FindPage(ResolveCodePage(codePage));
    if (!page || (page->kind == PageKind::Icu && !ConverterFor(*page))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Code written for an ANSI page passes its flags and default character
    // with CP_ACP; when the ANSI page here is UTF-8 they are accepted, and
    // U+FFFD takes the default character's place.
    const bool lenient = IsSymbolicPage(codePage) && page->flagsClass != 0;
    // Unicode pages have no use for a default character, so passing either argument is an error
    // unless the page was named symbolically.
    if (IsUnicodePage(*page) && !lenient && (defaultChar || usedDefaultChar)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD allowed = lenient                 ? (WC_NO_BEST_FIT_CHARS | WC_ERR_INVALID_CHARS)
                          : page->flagsClass == 0 ? WC_NO_BEST_FIT_CHARS
                          : page->flagsClass == 1 ? WC_ERR_INVALID_CHARS
                                                  : 0;
    if (flags & ~allowed) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // As in MultiByteToWideChar, -1 includes the terminator in the conversion and in the returned
    // count.
    const size_t n = cchSrc == -1 ? std::wcslen(src) + 1 : static_cast<size_t>(cchSrc);
    std::string out;
    bool usedDefault = false, invalid = false;
    Encode(*page, src, n, defaultChar, (flags & WC_NO_BEST_FIT_CHARS) == 0, out, usedDefault, invalid);
    // The encoders for Unicode pages do not report a default character, so a replaced invalid
    // value stands in for it. A lenient 54936 keeps the flag that ICU reported.
    if (lenient && IsUnicodePage(*page)) usedDefault = invalid;
    if (invalid && (flags & WC_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (out.size() > static_cast<size_t>(INT32_MAX)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const int needed = static_cast<int>(out.size());
    // With cbDst 0 nothing is copied and the needed byte count is returned.
    if (cbDst > 0) {
        if (needed > cbDst) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(dst, out.data(), out.size());
    }
    // Also written on a size query, but left alone when the call fails.
    if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
    return needed;
}

// Only an unsupported page sets the last error. A supported page without lead bytes returns FALSE
// and leaves the last error as it was.
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
    const UINT cp = ResolveCodePage(codePage);
    if (!FindPage(cp)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (cp) {
    case 932:
        // The gap A0..DF holds single bytes, among them the half-width katakana, and 80 and FD..FF
        // are the single bytes handled by Cp932ExtraByte.
        return (testChar >= 0x81 && testChar <= 0x9F) || (testChar >= 0xE0 && testChar <= 0xFC);
    case 936:
    case 949:
    case 950:
        return testChar >= 0x81 && testChar <= 0xFE;
    default:
        return FALSE;
    }
}

// The answer depends on the current ANSI page and can change with the VEK_ACP override.
BOOL IsDBCSLeadByte(BYTE testChar) {
    return IsDBCSLeadByteEx(CP_ACP, testChar);
}
