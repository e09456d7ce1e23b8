#pragma once
// The rules of the open path that need no window: which open results may hide
// the skin, the watermark of a user-numbered stream, the texts of the server
// and file errors, the resume position kept at close, the bookmark file beside
// a media.

#include "mainwnd/OpenMediaSrc.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mainwnd {

// Whether the skin may be hidden for an open that answered `result` for a
// source of `formatCode`.
bool IsBorderlessCandidate(int result, int formatCode);

// The user number of a stream path: the decimal digits after "uno=", or after
// "uno%3d" found at position 2 or later when there is no "uno="; none when
// neither is there or no digit follows. Digits beyond what a signed 64-bit
// number holds end the number where it would overflow.
std::optional<int64_t> ParseUserNumber(const std::wstring& path);

// The watermark of a stream with user number n at time `now` (seconds since
// 1970); none when the last digit is 0.
std::optional<SWaterMarkInfo> MakeUserNumberWatermark(int64_t n, int64_t now);

// The language key and built-in text of a server or file error (formats 59 to
// 66); null for any other format.
struct ServerErrorText {
    const wchar_t* key;
    const wchar_t* text;
};
const ServerErrorText* FindServerError(int formatCode);

// The position kept for resuming: p, or 0 when fewer than 30 seconds were left.
int ResumePosition(int durationSeconds, int positionSeconds);

// The per-media bookmark file: the path without its extension, plus ".vbm".
std::wstring BookmarkFileFor(const std::wstring& mediaPath);

// The path handed to the graph: the text before "QUINDLECK" when that stands
// at a position greater than 0.
std::wstring GraphPathOf(const std::wstring& path);

} // namespace mainwnd
