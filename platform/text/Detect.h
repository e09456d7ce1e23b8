#pragma once
// Guessing the code page of outside text (subtitle files, playlists) from its
// bytes: byte-order marks first, then ICU's charset detector, with the answers
// mapped to Windows code page numbers. Shaped after MLang's DetectInputCodepage.

#include "platform/core/WinTypes.h"

#include <string_view>
#include <vector>

#ifndef MLDETECTCP_NONE
#define MLDETECTCP_NONE 0
#endif
#ifndef MLDETECTCP_7BIT
#define MLDETECTCP_7BIT 1
#endif
#ifndef MLDETECTCP_8BIT
#define MLDETECTCP_8BIT 2
#endif
#ifndef MLDETECTCP_DBCS
#define MLDETECTCP_DBCS 4
#endif
#ifndef MLDETECTCP_HTML
#define MLDETECTCP_HTML 8
#endif
#ifndef MLDETECTCP_NUMBER
#define MLDETECTCP_NUMBER 16
#endif

namespace vek::text {

// The page a byte-order mark names: 65001 (EF BB BF), 12000 (FF FE 00 00),
// 1200 (FF FE), 1201 (FE FF), 12001 (00 00 FE FF); 0 without a mark.
// `markLength` receives the mark's size (0 without one).
UINT CodePageFromBom(const void* data, size_t size, size_t* markLength = nullptr);

struct CodePageGuess {
    UINT codePage;
    LANGID language; // 0 when the detector names none
    int confidence;  // 0 to 100
};

enum class DetectStatus {
    Sure,    // the best guess is reliable
    NotSure, // guesses are weak (or none); the caller's default is the better choice
    Failed,  // nothing to examine
};

struct Detection {
    DetectStatus status = DetectStatus::Failed;
    std::vector<CodePageGuess> guesses; // best first
};

// Examines all `size` bytes. A mark gives its page at once (Sure, 100); text
// of 7-bit bytes only is 20127 (Sure). Otherwise the detector's answers, mapped
// to Windows pages (ISO-8859-1 → 1252, EUC-KR → 949, GB18030 → 936, Big5 → 950,
// Shift_JIS → 932, ...); answers without a Windows page are left out. A guess
// for `preferredCodePage` within 10 points of the best one is moved first.
// `markup` skips HTML/XML tags (SAMI files) before detection. Sure means a best
// confidence of at least 50.
Detection DetectCodePages(const void* data, size_t size, UINT preferredCodePage = 0, bool markup = false);

// A detector or IANA charset name ("EUC-KR", "windows-1251") to its Windows
// page; 0 when there is none.
UINT CodePageFromCharsetName(std::string_view name);

// MLang's DetectEncodingInfo.
struct DetectEncodingInfo {
    UINT nLangID;
    UINT nCodePage;
    INT nDocPercent;
    INT nConfidence;
};

// MLang's IMultiLanguage2::DetectInputCodepage: `*scores` holds the room in
// `info` and receives the number of answers. S_OK when sure, S_FALSE when not
// (the preferred page, when given, is then the first answer), E_FAIL for empty
// input, E_INVALIDARG for missing pointers. MLDETECTCP_HTML skips markup.
HRESULT DetectInputCodepage(DWORD flags, DWORD preferredCodePage, const char* src, INT* srcSize,
                            DetectEncodingInfo* info, INT* scores);

} // namespace vek::text
