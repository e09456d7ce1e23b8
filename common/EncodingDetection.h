#pragma once
// Code pages of 8-bit text that declares none (SAMI files the subtitle browser
// reads and rewrites): byte-order marks, then the language detector.

#include "platform/core/WinTypes.h"

#include <cstddef>

namespace Yul {

// The page a mark names (65001, 1201, 12000, 1200, 12001). Without a mark the
// detector is asked (and `usedDetection` set to 1) whether the text is UTF-8:
// 65001 when it says so, else 0. A text starting with 00, EF, FE or FF that
// is no mark gives 0 without detection; fewer than 4 bytes give 0 and leave
// the flag untouched.
UINT DetectBomCodePage(const BYTE* bytes, size_t length, BOOL* usedDetection);
// The detector's answer for a sample of at most 10,240 bytes taken after a
// SAMI header ("<SYNC ", "<BODY>", "</HEADE>", "</STYLE>") or from a fifth of
// the text: 932, 936, 949, 950 or 65001; 949 for any other page and when the
// detector is not sure; 0 when it cannot run.
UINT DetectTextCodePage(const BYTE* bytes, size_t length);

namespace detail {
// The stretch DetectTextCodePage examines.
void SelectDetectionSample(const BYTE* bytes, size_t length, size_t* start, size_t* sampleLength);
} // namespace detail

} // namespace Yul
