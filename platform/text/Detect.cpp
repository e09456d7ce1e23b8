/*
 * Turns raw bytes into a ranked list of Windows code pages. DetectCodePages returns early for a
 * byte-order mark or pure 7-bit text. Otherwise it pools ICU's answers and a separate Korean test
 * through AddGuess, which keeps one entry per page, then sorts the pool and may lift the preferred
 * page to the front. DetectInputCodepage wraps this in MLang's calling convention and leans harder
 * on the preferred page when the result is unsure. No state is kept between calls, and the helpers
 * put the last error back after their trial conversions.
 */
#include "platform/text/Detect.h"

#include "platform/core/WinError.h"
#include "platform/text/TextConv.h"

#include <unicode/ucsdet.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

namespace vek::text {
namespace {

// Both constants are on ICU's confidence scale of 0 to 100, which the fixed 90 of the Korean test
// shares.
constexpr int kSureConfidence = 50;
constexpr int kPreferredMargin = 10;

// Lets unique_ptr close the detector on every way out. unique_ptr skips the deleter for a null
// pointer, so a failed ucsdet_open needs no extra branch.
struct DetectorCloser {
    void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};

// The detector names a bare language ("ko"); Windows ids name a country too.
LANGID LanguageFromName(const char* name) {
    // AddGuess takes 0 as "no language" and then keeps the one it already has.
    if (!name || !*name) return 0;
    char full[ULOC_FULLNAME_CAPACITY], language[ULOC_LANG_CAPACITY], country[ULOC_COUNTRY_CAPACITY];
    UErrorCode err = U_ZERO_ERROR;
    // ICU calls do nothing once err holds a failure, so one check after the three covers them all.
    // "ko" expands to ko_Kore_KR, is split into ko and KR, and is looked up as ko_KR.
    uloc_addLikelySubtags(name, full, sizeof full, &err);
    uloc_getLanguage(full, language, sizeof language, &err);
    uloc_getCountry(full, country, sizeof country, &err);
    if (U_FAILURE(err)) return static_cast<LANGID>(uloc_getLCID(name) & 0xFFFF);
    const std::string locale = std::string(language) + "_" + country; // the script would spoil the lookup
    return static_cast<LANGID>(uloc_getLCID(locale.c_str()) & 0xFFFF);
}

bool IsUtf8(const unsigned char* p, size_t n) {
    const DWORD savedError = GetLastError();
    // With no output buffer the call only counts, and MB_ERR_INVALID_CHARS makes it return 0 for
    // malformed bytes. The length test must come first because the count is passed as an int.
    const bool valid = n <= static_cast<size_t>(INT_MAX) &&
                       MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(p),
                                           static_cast<int>(n), nullptr, 0) > 0;
    SetLastError(savedError);
    return valid;
}

// ICU's detector reads double-byte Korean as EUC-KR and so misses text that is
// rich in the extended syllables of Windows' 949 (it then names Shift_JIS or
// GB18030). Text that is valid 949, uses those syllables and is almost all
// Hangul is Korean - unless it is valid UTF-8: accented Latin letters in UTF-8
// read as Hangul syllables in 949 too.
bool LooksLikeExtendedKorean(const unsigned char* p, size_t n) {
    size_t extended = 0;
    for (size_t i = 0; i < n;) {
        // Steps through the bytes as 949 pairs them: below 0x81 stands alone, anything else leads
        // two bytes. A pair with either byte under 0xA1 lies outside the EUC-KR block, so B0 41
        // counts as extended and B0 A1 does not.
        if (p[i] < 0x81) {
            ++i;
            continue;
        }
        if (i + 1 < n && (p[i] < 0xA1 || p[i + 1] < 0xA1)) ++extended;
        i += 2;
    }
    // Rules out the cheap cases before the full UTF-8 scan. The size test also guards the int
    // casts below.
    if (extended == 0 || n > static_cast<size_t>(INT_MAX) || IsUtf8(p, n)) return false;
    const DWORD savedError = GetLastError();
    const char* src = reinterpret_cast<const char*>(p);
    const int count = MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, src, static_cast<int>(n), nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(count, 0)), L'\0');
    if (count > 0)
        MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, src, static_cast<int>(n), wide.data(), count);
    SetLastError(savedError);
    if (count <= 0) return false;
    size_t nonAscii = 0, hangul = 0;
    for (wchar_t c : wide) {
        if (c < 0x80) continue;
        ++nonAscii;
        // Hangul syllables, then the compatibility jamo (single letters).
        if ((c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x3131 && c <= 0x318E)) ++hangul;
    }
    // Under 20 non-ASCII characters is too little evidence. At 20, 18 Hangul pass (180 against
    // 180) and 17 fail (170 against 180).
    if (nonAscii < 20 || hangul * 10 < nonAscii * 9) return false;
    // Shift-JIS bytes are valid extended Hangul too. Japanese text is full of
    // kana, which Korean read as Shift-JIS hardly ever yields.
    const int sjisCount = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, src, static_cast<int>(n), nullptr, 0);
    if (sjisCount > 0) {
        std::wstring sjis(static_cast<size_t>(sjisCount), L'\0');
        MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, src, static_cast<int>(n), sjis.data(), sjisCount);
        size_t wideChars = 0, kana = 0;
        for (wchar_t c : sjis) {
            if (c < 0x80) continue;
            ++wideChars;
            if (c >= 0x3041 && c <= 0x30FF) ++kana;
        }
        SetLastError(savedError);
        // A fifth or more of kana means Japanese: among 50 non-ASCII characters 10 reject the
        // Korean reading and 9 do not. Bytes that are not valid 932 skip this test.
        if (kana * 5 >= wideChars) return false;
    }
    SetLastError(savedError);
    return true;
}

void AddGuess(std::vector<CodePageGuess>& guesses, UINT codePage, LANGID language, int confidence) {
    for (CodePageGuess& g : guesses) {
        if (g.codePage == codePage) {
            // A weaker repeat of a page is dropped. A stronger one replaces the entry but keeps
            // the old language if it brings none.
            if (confidence > g.confidence) g = {codePage, language ? language : g.language, confidence};
            return;
        }
    }
    guesses.push_back({codePage, language, confidence});
}

} // namespace

UINT CodePageFromBom(const void* data, size_t size, size_t* markLength) {
    const auto* p = static_cast<const unsigned char*>(data);
    UINT cp = 0;
    size_t len = 0;
    // A null pointer counts as empty input, so no byte is read and markLength is still written.
    if (!p) size = 0;
    if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        cp = 65001, len = 3;
    } else if (size >= 4 && p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) {
        // Must be tested before the two-byte FF FE, which is also the start of this mark; the
        // other order would report such data as 1200 with a mark of 2.
        cp = 12000, len = 4;
    } else if (size >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        cp = 1200, len = 2;
    } else if (size >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        cp = 1201, len = 2;
    } else if (size >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) {
        cp = 12001, len = 4;
    }
    if (markLength) *markLength = len;
    return cp;
}

UINT CodePageFromCharsetName(std::string_view name) {
    struct Entry {
        const char* name;
        UINT codePage;
    };
    // Several names may share a page. ISO-8859-1 and ISO-8859-9 go to 1252 and 1254, which keep
    // their letters and add printable characters in 80 to 9F.
    static constexpr Entry kNames[] = {
        {"UTF-8", 65001},       {"UTF-16LE", 1200},      {"UTF-16BE", 1201},     {"UTF-32LE", 12000},
        {"UTF-32BE", 12001},    {"Shift_JIS", 932},      {"ISO-2022-JP", 50220}, {"ISO-2022-KR", 50225},
        {"ISO-2022-CN", 50227}, {"GB18030", 936},        {"GBK", 936},           {"GB2312", 936},
        {"EUC-JP", 51932},      {"EUC-KR", 949},         {"Big5", 950},          {"ISO-8859-1", 1252},
        {"ISO-8859-2", 28592},  {"ISO-8859-5", 28595},   {"ISO-8859-6", 28596},  {"ISO-8859-7", 28597},
        {"ISO-8859-8", 28598},  {"ISO-8859-8-I", 28598}, {"ISO-8859-9", 1254},   {"windows-1250", 1250},
        {"windows-1251", 1251}, {"windows-1252", 1252},  {"windows-1253", 1253}, {"windows-1254", 1254},
        {"windows-1255", 1255}, {"windows-1256", 1256},  {"windows-1257", 1257}, {"windows-1258", 1258},
        {"KOI8-R", 20866},      {"US-ASCII", 20127},
    };
    for (const Entry& e : kNames) {
        const size_t len = std::strlen(e.name);
        // Lengths are compared first: a string_view need not end in NUL, and "ISO-8859-8" must not
        // match "ISO-8859-8-I".
        if (len == name.size() && strncasecmp(e.name, name.data(), len) == 0) return e.codePage;
    }
    return 0;
}

Detection DetectCodePages(const void* data, size_t size, UINT preferredCodePage, bool markup) {
    Detection result;
    const auto* p = static_cast<const unsigned char*>(data);
    // The only way to a Failed status, which is the default of Detection.
    if (!p || size == 0) return result;

    size_t markLength = 0;
    if (UINT bom = CodePageFromBom(p, size, &markLength)) {
        result.status = DetectStatus::Sure;
        result.guesses.push_back({bom, 0, 100});
        return result;
    }
    if (std::all_of(p, p + size, [](unsigned char b) { return b < 0x80; })) {
        result.status = DetectStatus::Sure;
        result.guesses.push_back({20127, 0, 100});
        return result;
    }

    // The detector takes a 32-bit length; a prefix of that size is plenty.
    const int32_t length = static_cast<int32_t>(std::min<size_t>(size, INT32_MAX));
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorCloser> det(ucsdet_open(&err));
    if (U_SUCCESS(err)) {
        ucsdet_enableInputFilter(det.get(), markup);
        // ICU keeps a pointer to the text rather than a copy, and the matches belong to the
        // detector, so both must stay alive through the loop.
        ucsdet_setText(det.get(), reinterpret_cast<const char*>(p), length, &err);
        int32_t count = 0;
        const UCharsetMatch** matches = U_SUCCESS(err) ? ucsdet_detectAll(det.get(), &count, &err) : nullptr;
        for (int32_t i = 0; U_SUCCESS(err) && matches && i < count; ++i) {
            UErrorCode e = U_ZERO_ERROR;
            const char* name = ucsdet_getName(matches[i], &e);
            const int confidence = ucsdet_getConfidence(matches[i], &e);
            const char* language = ucsdet_getLanguage(matches[i], &e);
            // Each match has its own error code, so one unreadable match is skipped without losing
            // the rest.
            if (U_FAILURE(e) || !name) continue;
            if (UINT cp = CodePageFromCharsetName(name))
                AddGuess(result.guesses, cp, LanguageFromName(language), confidence);
        }
    }
    if (LooksLikeExtendedKorean(p, static_cast<size_t>(length))) AddGuess(result.guesses, 949, 0x0412, 90);

    // Stable, so guesses of equal confidence keep ICU's order, and the Korean guess, if newly
    // added, comes after its equals.
    std::stable_sort(
        result.guesses.begin(), result.guesses.end(),
        [](const CodePageGuess& a, const CodePageGuess& b) { return a.confidence > b.confidence; });
    if (preferredCodePage && !result.guesses.empty()) {
        auto it = std::find_if(
            result.guesses.begin(), result.guesses.end(),
            [preferredCodePage](const CodePageGuess& g) { return g.codePage == preferredCodePage; });
        // With a best guess of 60, a preferred page at 50 moves to the front and one at 49 stays.
        // rotate shifts the guesses before it down by one and keeps their order.
        if (it != result.guesses.end() &&
            it->confidence + kPreferredMargin >= result.guesses.front().confidence)
            std::rotate(result.guesses.begin(), it, it + 1);
    }
    result.status = !result.guesses.empty() && result.guesses.front().confidence >= kSureConfidence
                        ? DetectStatus::Sure
                        : DetectStatus::NotSure;
    return result;
}

HRESULT DetectInputCodepage(DWORD flags, DWORD preferredCodePage, const char* src, INT* srcSize,
                            DetectEncodingInfo* info, INT* scores) {
    if (!src || !srcSize || !info || !scores || *scores <= 0) return E_INVALIDARG;
    if (*srcSize <= 0) return E_FAIL;
    const Detection d = DetectCodePages(src, static_cast<size_t>(*srcSize), preferredCodePage,
                                        (flags & MLDETECTCP_HTML) != 0);
    if (d.status == DetectStatus::Failed) return E_FAIL;
    std::vector<CodePageGuess> answers = d.guesses;
    // When unsure, the preferred page leads whatever its distance from the best guess. If it was
    // not guessed at all, it is inserted with confidence 0.
    if (d.status == DetectStatus::NotSure && preferredCodePage) {
        auto it = std::find_if(answers.begin(), answers.end(), [preferredCodePage](const CodePageGuess& g) {
            return g.codePage == preferredCodePage;
        });
        if (it != answers.end())
            std::rotate(answers.begin(), it, it + 1);
        else
            answers.insert(answers.begin(), CodePageGuess{preferredCodePage, 0, 0});
    }
    if (answers.empty()) return E_FAIL;
    // *scores is the capacity on entry and the count on return. With room for one answer and an
    // unsure result, only the preferred page, if given, is returned.
    const size_t n = std::min(answers.size(), static_cast<size_t>(*scores));
    for (size_t i = 0; i < n; ++i)
        info[i] = {answers[i].language, answers[i].codePage, 100, answers[i].confidence};
    *scores = static_cast<INT>(n);
    return d.status == DetectStatus::Sure ? S_OK : S_FALSE;
}

} // namespace vek::text
