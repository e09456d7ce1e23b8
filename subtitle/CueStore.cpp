/*
 * Builds tables of cues keyed by start time and answers which text is shown at a given moment.
 * FlattenTimedTexts turns overlapping texts into a plain sequence of changes, a form
 * InsertReaderCues accepts. InsertReaderCues leaves each cue open, and CloseOpenCues must follow
 * once the cues are in, to give them their ends. CollectText then looks up one language or joins
 * them all through FindCue.
 */
#include "subtitle/CueStore.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace vek::subtitle {

// Even an empty `more` gives the cue a text, and InsertReaderCues skips only cues with none. The
// length is not limited here; BoundCueText does that.
void AppendCueText(SSubText& cue, std::wstring_view more) {
    if (!cue.text)
        cue.text = std::wstring(more);
    else
        cue.text->append(more);
}

void BoundCueText(std::wstring& text) {
    if (text.size() > kMaxCueText) {
        text.resize(kMaxCueText);
        text.shrink_to_fit();
    }
}

void InsertReaderCues(LanguageTable& languages, int id, const std::vector<SSubText>& cues) {
    CueTable& table = languages[id];
    for (const SSubText& s : cues) {
        if (!s.text) continue;
        const int64_t start = static_cast<int64_t>(s.start) * kUnitsPerMs;
        SubtitleCue cue{std::wstring(*s.text, 0, std::min(s.text->size(), kMaxCueText)), start, kNoTime};
        // A later cue with the same start replaces the earlier one.
        table[start] = std::move(cue);
    }
}

// Each cue ends where the next begins, replacing any stop it had. Cues at 1 s and 3 s become 1–3 s
// and 3–5 s, with an empty open cue at 5 s. That empty cue is then the last one, so another call
// would close it and add one more.
void CloseOpenCues(LanguageTable& languages, int id) {
    auto lang = languages.find(id);
    if (lang == languages.end() || lang->second.empty()) return;
    CueTable& table = lang->second;
    auto last = std::prev(table.end());
    int64_t nextStart = 0;
    if (last->second.stop == kNoTime) {
        constexpr int64_t kLastCueLength = 20000000; // 2 s
        const int64_t start = last->second.start;
        // A cue near the end of the time line keeps its open end rather than wrap.
        if (start <= kNoTime - kLastCueLength) {
            last->second.stop = start + kLastCueLength;
            // Inserting into a map leaves `last` valid and still on the real last cue, so the walk
            // below starts from it.
            table.emplace(start + kLastCueLength,
                          SubtitleCue{std::wstring(), start + kLastCueLength, kNoTime});
        }
    }
    nextStart = last->second.start;
    // Walk from the cue before the last down to the first.
    for (auto it = last; it != table.begin();) {
        --it;
        it->second.stop = nextStart;
        nextStart = it->second.start;
    }
}

void FindCue(const CueTable& table, int64_t t, int64_t syncOffset, CueLookup& out) {
    out.text.clear();
    if (table.empty()) return;
    // Finds the last cue starting at or before `t`. When `t` precedes them all, the first cue
    // supplies its times but no text.
    auto it = table.upper_bound(t);
    if (it != table.begin()) --it;
    const SubtitleCue& c = it->second;
    if (c.start <= t && t <= c.stop) out.text = c.text;
    out.start = SubTime(c.start, syncOffset);
    // kNoTime is a mark rather than a time, so the offset must not be taken from it.
    out.stop = c.stop == kNoTime ? kNoTime : SubTime(c.stop, syncOffset);
    out.haveTimes = true;
}

CueLookup CollectText(const LanguageTable& languages, int64_t time, int id, int64_t syncOffset) {
    CueLookup result;
    const int64_t t = AddTime(time, syncOffset);
    if (id != 0) {
        auto lang = languages.find(id);
        if (lang != languages.end()) FindCue(lang->second, t, syncOffset, result);
        return result;
    }
    result.haveTimes = true;
    for (const auto& [langId, table] : languages) {
        if (table.empty()) continue;
        CueLookup one;
        FindCue(table, t, syncOffset, one);
        if (!one.text.empty()) {
            result.text += one.text;
            result.text += L'\n';
        }
        result.start = std::min(result.start, one.start);
        result.stop = std::min(result.stop, one.stop);
    }
    // Drops the newline after the last text.
    if (!result.text.empty()) result.text.pop_back();
    BoundCueText(result.text); // the languages' cues together
    return result;
}

// Sweeps over each distinct start and stop, keeping the set of texts on screen. A at 0–100 and B
// at 50–150 give "A" at 0, both at 50, "B" at 100 and an empty text at 150, which clears the
// screen.
std::vector<SSubText> FlattenTimedTexts(std::vector<TimedText> texts, size_t maxJoined) {
    std::vector<SSubText> out;
    std::erase_if(texts, [](const TimedText& t) { return t.stop <= t.start; });
    if (texts.empty()) return out;
    std::vector<int> times;
    times.reserve(texts.size() * 2);
    for (const TimedText& t : texts) {
        times.push_back(t.start);
        times.push_back(t.stop);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    std::vector<size_t> byStart(texts.size());
    for (size_t i = 0; i < byStart.size(); ++i)
        byStart[i] = i;
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](size_t a, size_t b) { return texts[a].start < texts[b].start; });
    // Shown texts keyed by (order, index) so that the join keeps their rank.
    std::set<std::pair<int, size_t>> shown;
    std::multimap<int, std::pair<int, size_t>> ends;
    size_t next = 0;
    std::optional<std::wstring> previous;
    for (const int t : times) {
        // Ends go before starts, so a text stopping at `t` is never joined with one starting
        // there.
        while (!ends.empty() && ends.begin()->first <= t) {
            shown.erase(ends.begin()->second);
            ends.erase(ends.begin());
        }
        while (next < byStart.size() && texts[byStart[next]].start <= t) {
            const size_t i = byStart[next++];
            shown.insert({texts[i].order, i});
            ends.insert({texts[i].stop, {texts[i].order, i}});
        }
        std::wstring joined;
        size_t count = 0;
        for (const auto& key : shown) {
            // Texts beyond `maxJoined` stay in the set and can appear once those ranked before
            // them end.
            if (count++ == maxJoined) break;
            if (!joined.empty()) joined += L'\n';
            joined += texts[key.second].text;
        }
        // A change that leaves the joined text the same gives no entry, so the earlier one carries
        // on.
        if (previous && *previous == joined) continue;
        if (!previous && joined.empty()) continue;
        out.push_back(SSubText{t, joined});
        previous = std::move(joined);
    }
    return out;
}

} // namespace vek::subtitle
