#pragma once
// What the two subtitle converters share: reading a subtitle file's bytes
// into text, HTML-like entities and tags, and writing cues as a SAMI file
// that the player's SAMI reader takes (UTF-8 with a byte-order mark, CR LF
// line ends, one class, a SYNC per change of what is on screen).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek::subconv {

// Exit codes of the converters.
enum ExitCode : int {
    ExitOk = 0,
    ExitUsage = 1,       // wrong arguments
    ExitUnreadable = 2,  // the input cannot be read (missing, too large, read error)
    ExitNotSubtitle = 3, // nothing in the input is a cue of the format
    ExitUnwritable = 4,  // the output cannot be written
    ExitTooLarge = 5,    // the SAMI file would be larger than kSamiSizeLimit
    ExitInternal = 70,
};

// The optional code-page argument: a decimal number; 0, -1 and 4294967295
// mean none. Nullopt also for text that is no number.
std::optional<unsigned> ParseCodePageArgument(std::string_view text, bool* valid);

// Reads a whole file of at most `limit` bytes; false when it cannot.
bool ReadFileBytes(const std::string& path, size_t limit, std::string& bytes);

// Bytes to text: a byte-order mark decides (UTF-8, UTF-16 LE/BE, UTF-32
// LE/BE); else the forced code page when it is a valid one; else UTF-8 when
// the bytes are valid UTF-8; else the code page the detector is sure of.
// When it is not (short texts), Korean (949) and then Japanese (932) are
// taken when the bytes read cleanly as mostly Hangul or kana; else the
// detector's best guess, Windows-1252 without one. `markup` leaves tags out
// of the detection. The mark is not part of the text.
std::wstring DecodeSubtitleBytes(const std::string& bytes, std::optional<unsigned> forcedCodePage,
                                 bool markup = false);

// Every line end (CR LF, LF, lone CR) as LF.
std::wstring NormalizeLineEnds(std::wstring_view text);

// Decodes the usual named entities and decimal and hexadecimal character
// references; anything else stays as written.
std::wstring DecodeEntities(std::wstring_view text);

// Builds the SAMI markup of one cue: text is escaped so that the reader gives
// it back unchanged; bold, italic, underline and font colour go out as the
// reader's tags and are closed again at the end of the cue.
class CueMarkup {
public:
    void Text(std::wstring_view text);
    void LineBreak();
    void Bold(bool open);
    void Italic(bool open);
    void Underline(bool open);
    // A colour as written (#rrggbb, rrggbb or a name); empty opens a tag
    // without colour, which keeps the nesting.
    void FontOpen(std::wstring_view colour);
    void FontClose();
    // The markup with every open tag closed; true when it shows any text.
    std::wstring Finish(bool* hasText);
    bool HasText() const { return m_hasText; }
    // A line break was asked for after the last text.
    bool EndsWithBreak() const { return !m_pendingSpace.empty(); }

private:
    void Close(const wchar_t* name, int& depth);
    std::wstring m_out;
    std::wstring m_pendingSpace;
    bool m_hasText = false;
    bool m_lineHasText = false;
    int m_bold = 0, m_italic = 0, m_underline = 0, m_font = 0;
};

constexpr int64_t kOpenEnd = INT64_MAX;

struct SamiCue {
    int64_t start = 0;      // milliseconds, >= 0
    int64_t end = kOpenEnd; // milliseconds; kOpenEnd: shown until the end
    std::wstring markup;    // from CueMarkup
    // Put before this cue's text when another cue is on screen before it;
    // none: the options' joiner.
    std::optional<std::wstring> joiner;
};

struct SamiOptions {
    std::wstring title;
    // Put between the texts of cues shown at the same time ("<br>" for
    // separate subtitles, "" for text that runs on).
    std::wstring joiner = L"<br>";
};

// At most this many cues are shown together (the first ones in file order):
// a screen holds no more, and joining every overlapping cue at every change
// made the file grow with the square of their number.
constexpr size_t kSamiShownLimit = 8;
// The largest SAMI file written: the player's SAMI reader takes no larger one.
constexpr size_t kSamiSizeLimit = 9999999;

// The SAMI file: what is on screen changes at every cue start and end; cues
// shown together are joined in their order. Empty when no cue shows text, or
// (with *tooLarge set) when the file would pass kSamiSizeLimit.
std::string WriteSami(const std::vector<SamiCue>& cues, const SamiOptions& options, bool* tooLarge = nullptr);

// Writes the bytes to the path; on failure nothing is left behind.
bool WriteFileBytes(const std::string& path, const std::string& bytes);

} // namespace vek::subconv
