#pragma once
// The two timed-line text formats: MicroDVD ("{start}{end}text"), whose frame
// numbers are read at 23.976 frames per second unless a "{1}{1}rate" line says
// otherwise, and MPL2 ("[start][end]text"), which counts tenths of a second.

#include "platform/core/WinTypes.h"
#include "subtitle/CueStore.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vek::subtitle {

// The code page a byte-order mark at the start names: 65001, 1201, 12000,
// 1200, 12001, or 0 without one.
UINT DetectByteOrderMark(const uint8_t* bytes, size_t size);
// Decodes text that starts with a byte-order mark of page `bom` (the mark is
// skipped); the text ends at its first NUL.
std::wstring DecodeMarkedText(UINT bom, const uint8_t* bytes, size_t size);
// Converts bytes of `codePage`; the text ends at its first NUL.
std::wstring DecodeCodePageText(UINT codePage, const uint8_t* bytes, size_t size);

// The characters up to the next line feed (without a carriage return right
// before it), or up to the end of the text for a last line without one;
// `position` moves past the line feed. False at the end of the text.
bool NextLine(std::wstring_view text, size_t& position, std::wstring& line);

class CTextSubFile {
public:
    virtual ~CTextSubFile() = default;

    std::vector<SSubText> cues; // in the order read, not sorted
    std::wstring text;
    int defaultCodePage = 949;
    int forcedCodePage = -1;
    int codePageUsed = 0;
    // MicroDVD frames per second until a "{1}{1}rate" line says otherwise.
    double frameRate = 23.976;

    // Format codes: 1 MicroDVD, 2 SubRip, 3 SSA/ASS, 13 MPL2, -1 detect from the
    // text; any other code answers false.
    bool Open(const std::wstring& path, uint32_t defaultColour, int format);
    // The same on bytes already read.
    bool OpenBytes(const uint8_t* bytes, size_t size, uint32_t defaultColour, int format);

    bool ReadMicroDvd(uint32_t defaultColour);
    bool ReadMpl2(uint32_t defaultColour);
    // "h:mm:ss,mmm --> h:mm:ss,mmm" blocks; HTML-style tags become markup.
    bool ReadSubRip(uint32_t defaultColour);
    // "Dialogue:" event lines of the [Events] section, in the order of the
    // section's "Format:" line; override blocks become markup.
    bool ReadSsa(uint32_t defaultColour);

private:
    // `tenths`: MPL2, whose numbers are tenths of a second and whose display
    // lines may start with "/" (italic) or "\" (bold).
    bool ReadFrames(uint32_t defaultColour, wchar_t open, wchar_t close, bool tenths);
};

} // namespace vek::subtitle
