#pragma once
// What kind of subtitle a file holds, and the outside converters that turn
// SubRip and RealText into SAMI.

#include "platform/core/WinTypes.h"

#include <optional>
#include <string>
#include <string_view>

namespace vek::subtitle {

enum SubtitleFormat : int {
    FormatUnknown = -1,
    FormatSami = 0,
    FormatMicroDvd = 1,
    FormatSubRip = 2,
    FormatAss = 3,
    FormatMpl2 = 13,
};

int DetectSubtitleFormat(const std::wstring& path, UINT codePage);
// The patterns, searched in this order in decoded text.
int DetectFormatInText(std::wstring_view text);

// The folder of the running program, with a trailing '/'.
std::wstring GetHostFolder();
// Runs `programName` (a Windows name such as "Quillconv.exe", found as its Linux
// program in the host folder) on `input`, writing into a new private temporary
// file. The converted file's path, or empty when the program could not start,
// ran past 10 s (it is then killed) or exited with a code other than 0.
std::wstring RunConverter(const std::wstring& input, const std::wstring& programName,
                          std::optional<int> codePage);

} // namespace vek::subtitle
