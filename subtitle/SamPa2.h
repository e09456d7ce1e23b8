#pragma once
// The SAMI reader: an HTML-like format with one CSS class per language. It cuts
// the file into tokens, reads the class rules of the style block, and builds
// timed cues in the subtitle markup, one list per class.
//
// Outside text meets the tag patterns only after a linear look: a tag token
// that is not closed, or that holds another "<", is text; so is a tag whose
// pattern runs out of its step budget. Source line breaks inside a text are
// spaces (only BR and P break a line), blank text does not open a cue, and
// each line of a cue is trimmed.

#include "subtitle/CueStore.h"
#include "subtitle/HtmlColorMap.h"
#include "subtitle/RegPattern.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek::subtitle {

enum class SamiTagKind {
    None,
    Sami,
    EndSami,
    Head,
    EndHead,
    Title,
    EndTitle,
    Style,
    EndStyle,
    Body,
    EndBody,
    Font,
    EndFont,
    Ruby,
    EndRuby,
    Rt,
    EndRt,
    Rb,
    EndRb,
    Rp,
    EndRp,
    B,
    EndB,
    I,
    EndI,
    U,
    EndU,
    Center,
    EndCenter,
    P,
    Br,
    Sync,
};

struct SamiTag {
    SamiTagKind kind = SamiTagKind::None;
    int start = 0;                     // SYNC: milliseconds
    std::optional<uint32_t> colour;    // FONT: 0x00BBGGRR, none when the tag gives none
    std::optional<std::wstring> klass; // P: the class name
    bool asText = false;               // not a tag after all: its characters are text
};

SamiTagKind TagKindFromName(std::wstring_view upperName);
int LanguageIdFromClass(std::wstring_view klass);
std::wstring DecodeHtmlEntities(std::wstring text);
void CollapseWhitespace(std::wstring& text);

class CSamPa2 {
public:
    struct SSubtitle {
        std::wstring className;
        std::wstring languageName; // upper case
        int languageId = 99999;
        std::vector<SSubText> cues;
    };

    CSamPa2() = default;
    CSamPa2(CSamPa2&&) = default;
    CSamPa2& operator=(CSamPa2&&) = default;
    virtual ~CSamPa2() = default;

    uint32_t defaultColour = 0xFFFFFF; // 0x00BBGGRR
    std::wstring text;
    int defaultCodePage = 949;
    int forcedCodePage = -1;
    int codePageUsed = 0;
    std::vector<std::wstring> tokens;
    std::vector<std::unique_ptr<SSubtitle>> tracks;
    // With two or more tracks, what all of them show at once, their texts
    // joined in track order; empty otherwise.
    std::vector<SSubText> mergedCues;

    void Clear();
    bool LoadText(const std::wstring& path);
    bool LoadBytes(const uint8_t* bytes, size_t size);
    bool Tokenize();
    void ReadStyleClasses();
    void CollectCues();
    void SortTracks();
    void DropEmptyTracks();
    bool HasCues() const;
    void BuildMergedTrack();

    // Null class or name: "missing".
    int AddTrack(const std::wstring* klass, const std::wstring* name);
    int FindTrack(const std::wstring* klass) const;
    bool AddCue(const std::wstring* klass, SSubText cue);
    bool ClassifyTag(const std::wstring& token, SamiTag& out);

    // Everything after LoadText, in the loader's order; true when cues remain.
    bool Parse();

    // Steps the tag and style patterns took so far (for tests of how the work
    // grows with hostile input).
    uint64_t PatternSteps();

private:
    struct Patterns;
    Patterns& GetPatterns();
    std::shared_ptr<Patterns> patterns_;
};

} // namespace vek::subtitle
