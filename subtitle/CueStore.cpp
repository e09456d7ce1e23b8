#include "subtitle/CueStore.h"

#include <algorithm>

namespace vek::subtitle {

void AppendCueText(SSubText& cue, std::wstring_view more) {
    if (!cue.text)
        cue.text = std::wstring(more);
    else
        cue.text->append(more);
}

void InsertReaderCues(LanguageTable& languages, int id, const std::vector<SSubText>& cues) {
    CueTable& table = languages[id];
    for (const SSubText& s : cues) {
        if (!s.text) continue;
        const int64_t start = static_cast<int64_t>(s.start) * kUnitsPerMs;
        table[start] = SubtitleCue{*s.text, start, kNoTime};
    }
}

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
    auto it = table.upper_bound(t);
    if (it != table.begin()) --it;
    const SubtitleCue& c = it->second;
    if (c.start <= t && t <= c.stop) out.text = c.text;
    out.start = SubTime(c.start, syncOffset);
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
    if (!result.text.empty()) result.text.pop_back();
    return result;
}

} // namespace vek::subtitle
