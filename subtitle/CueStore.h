#pragma once
// The cue store: one timeline of cues per language (or stream track), filled by
// the readers and queried by time.

#include "subtitle/ISubtitle.h"
#include "subtitle/SubtitleTypes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek::subtitle {

struct SubtitleCue {
    std::wstring text; // subtitle markup; may be empty
    int64_t start = 0;
    int64_t stop = kNoTime; // kNoTime while a file is read: the end is still open
};

// Keyed by start (file and plain stream cues), ascending.
using CueTable = std::map<int64_t, SubtitleCue>;
using LanguageTable = std::map<int, CueTable>;
using TrackTable = std::map<int, SubtitleTrackEntry>;

// One cue as the SAMI and text readers hand it over: start in milliseconds and
// a text, where no text means "skip" and an empty text closes the cue before it.
struct SSubText {
    int start = 0;
    std::optional<std::wstring> text;
};

void AppendCueText(SSubText& cue, std::wstring_view more);

// The most characters of one cue that the store keeps. A cue that long could
// not be read in the seconds it shows (the drawers have room for some hundreds
// of characters at most), so what lies beyond can only come from a damaged
// file or a stream that is not text: it is dropped rather than laid out.
inline constexpr size_t kMaxCueText = 4000;
// Cuts `text` to kMaxCueText characters.
void BoundCueText(std::wstring& text);

// A text shown over [start, stop) in milliseconds; `order` ranks texts shown at
// the same time (lower first).
struct TimedText {
    int start = 0;
    int stop = 0;
    int order = 0;
    std::wstring text;
};

// The start-and-blank list of what shows when: at every time where the set of
// shown texts changes, an entry with their texts joined by line feeds (at most
// `maxJoined` of them), or an empty text when none shows. Sorted by start.
std::vector<SSubText> FlattenTimedTexts(std::vector<TimedText> texts, size_t maxJoined = 16);

// Enters a reader's cue list into language `id`; a later cue with the same start
// replaces an earlier one.
void InsertReaderCues(LanguageTable& languages, int id, const std::vector<SSubText>& cues);
// Each cue ends where the next begins; the last lasts 2 s and is followed by an
// empty cue.
void CloseOpenCues(LanguageTable& languages, int id);

// What a lookup found. Times are reported minus the sync offset.
struct CueLookup {
    std::wstring text;
    bool haveTimes = false;
    int64_t start = kNoTime;
    int64_t stop = kNoTime;
};

// `t` already holds the sync offset.
void FindCue(const CueTable& table, int64_t t, int64_t syncOffset, CueLookup& out);
// id 0 searches every language and joins their texts with line feeds.
CueLookup CollectText(const LanguageTable& languages, int64_t time, int id, int64_t syncOffset);

// Copies `text` into a fixed-size record field, cut to size − 1 characters.
template <size_t N> void CopyName(wchar_t (&field)[N], std::wstring_view text) {
    const size_t n = std::min(text.size(), N - 1);
    for (size_t i = 0; i < n; ++i)
        field[i] = text[i];
    field[n] = L'\0';
}

} // namespace vek::subtitle
