/*
 * Holds the small decisions made around opening a path: reading a user number out of it, building
 * the watermark for that number, finding a server error text, choosing the resume position and
 * deriving related paths. The functions are independent and keep no state; ParseUserNumber yields
 * the kind of number MakeUserNumberWatermark takes.
 */
#include "mainwnd/OpenPath.h"

#include "platform/text/Format.h"

#include <climits>

namespace mainwnd {

bool IsBorderlessCandidate(int result, int formatCode) {
    if (result == -1 || result == -2) return false;
    return formatCode != 22 && formatCode != 23 && formatCode != 42;
}

std::optional<int64_t> ParseUserNumber(const std::wstring& path) {
    size_t start = std::wstring::npos;
    // The plain form has priority: once "uno=" occurs, the encoded form is not tried, even if no
    // digit follows. "x?uno=523&a=1" gives 523.
    const size_t plain = path.find(L"uno=");
    if (plain != std::wstring::npos) {
        start = plain + 4;
    } else {
        // The encoded form counts only past the first two characters.
        const size_t encoded = path.find(L"uno%3d");
        if (encoded != std::wstring::npos && encoded >= 2) start = encoded + 6;
    }
    if (start == std::wstring::npos || start >= path.size() || path[start] < L'0' || path[start] > L'9')
        return std::nullopt;
    int64_t n = 0;
    for (size_t i = start; i < path.size() && path[i] >= L'0' && path[i] <= L'9'; ++i) {
        const int digit = path[i] - L'0';
        // A number too large for 64 bits reads as the largest one, as the C
        // library's reading does, instead of wrapping round.
        if (n > (INT64_MAX - digit) / 10) return INT64_MAX;
        n = n * 10 + digit;
    }
    return n;
}

// The number's last digit sets the show time, its tens digit the repeat, and the rest goes into
// the text. 523 gives a show time of 15, a repeat of 600 and the rest 5; 507 has tens digit 0,
// which counts as 10, so its repeat is 3000. A last digit of 0 means no watermark.
std::optional<SWaterMarkInfo> MakeUserNumberWatermark(int64_t n, int64_t now) {
    const int last = static_cast<int>(n % 10);
    if (last == 0) return std::nullopt;
    int tens = static_cast<int>((n % 100) / 10);
    if (tens == 0) tens = 10;
    uint32_t c = static_cast<uint32_t>(static_cast<uint64_t>(n / 100));
    if (!(c & 0x80000000u)) {
        // Every bit above the first position where nothing is left is set.
        int j = 0;
        while (j < 32 && (c >> j) != 0)
            ++j;
        // For c = 5 the loop stops at j = 3, and bits 4 to 31 are set, giving FFFFFFF5. Bit 3
        // stays 0 and marks where the number ends.
        if (j < 31) c |= ~((2u << j) - 1u);
    }
    const uint64_t t = static_cast<uint64_t>(now);
    const uint32_t low = static_cast<uint32_t>(t);
    // While the time fits in 32 bits, XORing the two halves gives c back. With c = FFFFFFF5 and a
    // time of 10 hexadecimal the text is FFFFFFE500000010.
    const uint32_t high = (c ^ low) | static_cast<uint32_t>(t >> 32);
    const uint64_t value = (static_cast<uint64_t>(high) << 32) | low;
    SWaterMarkInfo mark;
    mark.m_strText = vek::text::FormatPrintf(L"%I64X", {value});
    mark.m_nFirstDelay = 10;
    mark.m_nShowTime = last * 5;
    mark.m_nRepeat = tens * 300;
    mark.m_nPosX = -2;
    mark.m_nPosY = -2;
    return mark;
}

namespace {

constexpr ServerErrorText kOpenPathServerErrors[] = {
    {L"lang_NullFile", L"Cannot play because the File size is 0KB. \nConfirm that the file has been damaged."},
    {L"IDS_ERROR_NOTEXISTURL", L"Cannot connect to the streaming server. (404)\r\n\r\n- Failed to find a media file "
                               L"from the server. \r\n- Verify that the path to the file is correct."},
    {L"IDS_ERROR_FORBIDDENURL", L"Cannot connect to the streaming server. (403)\r\n\r\n- Verify that the path to the "
                                L"file is correct.\r\n- The server is not available. Try again later."},
    {L"IDS_ERROR_HTTP401", L"Failed to authorize the user to play the media file(401)"},
    {L"IDS_ERROR_HTTP403", L"Access to the requested address is denied."},
    {L"IDS_ERROR_HTTP404", L"Can not find the media for the specified address(404)"},
    {L"IDS_ERROR_HTTP406", L"Not allowed to play the media(406)"},
    {L"IDS_ERROR_HTTP503", L"Streaming server is stopped(503)"},
};

} // namespace

// The table is indexed by code minus 59, so its order and the range check must change together: 59
// is the first entry, 66 the last. The result points into static data and is not to be freed.
const ServerErrorText* FindServerError(int formatCode) {
    if (formatCode < 59 || formatCode > 66) return nullptr;
    return &kOpenPathServerErrors[formatCode - 59];
}

// With less than 30 seconds left, playback starts over: of 100 seconds, position 70 is kept and 71
// becomes 0. A position past the end also gives 0.
int ResumePosition(int durationSeconds, int positionSeconds) {
    return durationSeconds - positionSeconds < 30 ? 0 : positionSeconds;
}

std::wstring BookmarkFileFor(const std::wstring& mediaPath) {
    const size_t slash = mediaPath.find_last_of(L"/\\");
    const size_t dot = mediaPath.rfind(L'.');
    std::wstring base = mediaPath;
    // The dot must lie after the last slash, or it belongs to a folder: "/a.b/film" becomes
    // "/a.b/film.vbm", not "/a.vbm".
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) base.resize(dot);
    return base + L".vbm";
}

std::wstring GraphPathOf(const std::wstring& path) {
    const size_t at = path.find(L"QUINDLECK");
    // A marker at the very start leaves the path whole, as cutting there would leave nothing.
    if (at != std::wstring::npos && at > 0) return path.substr(0, at);
    return path;
}

} // namespace mainwnd
