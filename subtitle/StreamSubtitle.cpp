#include "subtitle/StreamSubtitle.h"

#include "platform/com/ComRuntime.h"
#include "platform/core/WinError.h"
#include "subtitle/CodePages.h"
#include "subtitle/TagTranslate.h"
#include "subtitle/TextUtil.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace vek::subtitle {

namespace {
// The track name a stream answers, if it answers.
bool StreamName(ISubtitleStream* stream, std::wstring& name) {
    wchar_t* text = nullptr;
    if (stream->GetTrackName(&text) != S_OK) return false;
    name = text ? text : L"";
    if (text) CoTaskMemFree(text);
    return true;
}

// A stream time in whole milliseconds (toward zero), within an int.
int MsOf(int64_t time) {
    return static_cast<int>(std::clamp<int64_t>(time / kUnitsPerMs, INT_MIN, INT_MAX));
}

// The text field of an ASS event as a stream brings it, for the text queries
// (libass gets the whole sample). A sample is a whole dialogue line (after
// "Dialogue:" ten fields: Layer, Start, End, Style, Name, MarginL, MarginR,
// MarginV, Effect, Text) or an event block as Matroska stores it (ReadOrder,
// Layer, Style, Name, MarginL, MarginR, MarginV, Effect, Text). The text is the
// last field and may hold commas of its own; without all the fields before it
// the event is one libass drops too, and there is no text.
std::wstring AssEventText(std::wstring_view text) {
    const std::wstring trimmed = TrimWhite(text);
    std::wstring_view sample = trimmed;
    size_t before = 8;
    if (sample.size() > 8 && sample.substr(0, 8) == L"Dialogue") {
        const size_t colon = sample.find(L':');
        if (colon == std::wstring_view::npos) return {};
        sample.remove_prefix(colon + 1);
        before = 9;
    }
    for (size_t i = 0; i < before; ++i) {
        const size_t comma = sample.find(L',');
        if (comma == std::wstring_view::npos) return {};
        sample.remove_prefix(comma + 1);
    }
    return std::wstring(sample);
}

bool StyleIsZero(const SubtitleRenderStyle& s) {
    const auto* p = reinterpret_cast<const uint8_t*>(&s);
    for (size_t i = 0; i < sizeof s; ++i)
        if (p[i]) return false;
    return true;
}
} // namespace

StreamSubtitle::~StreamSubtitle() {
    for (auto& [id, stream] : streams)
        if (stream) stream->Release();
    streams.clear();
}

void StreamSubtitle::AddStreams(ISubtitleStream** list, int count) {
    if (!list) return;
    for (int i = 0; i < count; ++i) {
        ISubtitleStream* s = list[i];
        if (s) s->AddRef();
        streams[static_cast<int>(streams.size()) + 1] = s;
    }
}

bool StreamSubtitle::GetTracks(int* count, SubtitleTrackEntry* entries) {
    if (!count) return false;
    std::lock_guard<std::mutex> guard(lock);
    if (!entries) {
        *count = static_cast<int>(streams.size());
        return true;
    }
    int i = 0;
    for (auto it = streams.begin(); it != streams.end() && i < *count; ++it, ++i) {
        entries[i].id = it->first;
        std::wstring name;
        if (it->second && StreamName(it->second, name)) {
            CopyName(entries[i].name, name);
            CopyName(entries[i].language, name);
        }
    }
    return true;
}

bool StreamSubtitle::GetLanguages(int* count, SubtitleLanguageEntry* entries) {
    if (!count) return false;
    std::lock_guard<std::mutex> guard(lock);
    if (!entries) {
        *count = static_cast<int>(streams.size());
        return true;
    }
    int i = 0;
    for (auto it = streams.begin(); it != streams.end() && i < *count; ++it, ++i) {
        entries[i].id = it->first;
        std::wstring name;
        if (it->second && StreamName(it->second, name)) CopyName(entries[i].name, name);
    }
    return true;
}

bool StreamSubtitle::SelectLanguage(int id) {
    std::lock_guard<std::mutex> guard(lock);
    if (id == 0) id = 1;
    auto it = streams.find(id);
    if (it == streams.end() || !it->second) return false;
    currentId = id;
    int format = 0;
    if (it->second->GetFormat(&format) == S_OK) kind = format == 1 ? SubtitleKindAss : SubtitleKindText;
    return true;
}

SubtitleLanguageEntry* StreamSubtitle::GetCurrentLanguage(SubtitleLanguageEntry* out) {
    if (!out) return out;
    std::lock_guard<std::mutex> guard(lock);
    out->id = currentId;
    auto it = streams.find(currentId);
    std::wstring name;
    if (it != streams.end() && it->second && StreamName(it->second, name)) CopyName(out->name, name);
    return out;
}

void StreamSubtitle::PullSamples() {
    auto it = streams.find(currentId);
    if (it == streams.end() || !it->second) return;
    ISubtitleStream* stream = it->second;
    int format = 0;
    const bool ass = stream->GetFormat(&format) == S_OK && format == 1;
    wchar_t* text = nullptr;
    int64_t start = 0, stop = 0;
    if (!ass) {
        const uint32_t base = StyleIsZero(style) ? 0xFFFFFFu : style.colours[0];
        CueTable& table = languages[currentId];
        while (stream->GetNextSample(&text, &start, &stop) == S_OK) {
            // Tags shrink to marks, so a few times the kept length of a sample
            // is all that can be kept of it; the translation costs more per tag.
            std::wstring_view sample = text ? std::wstring_view(text) : std::wstring_view();
            sample = sample.substr(0, 4 * kMaxCueText);
            std::wstring markup = TranslateHtmlTags(sample, base);
            BoundCueText(markup);
            table[start] = SubtitleCue{std::move(markup), start, stop};
        }
        return;
    }
    auto& track = assTracks[currentId];
    if (!track) {
        try {
            track = std::make_unique<AssTrackRenderer>();
        } catch (int) {
            assTracks.erase(currentId);
            return;
        }
        const std::wstring face = StyleFace(style);
        track->AddFont(face, style.flags & 1, (style.flags & 2) != 0, 0);
        const void* data = nullptr;
        int size = 0;
        if (stream->GetCodecPrivate(&data, &size) == S_OK && data && size > 0)
            track->CreateTrackFromCodecPrivate(data, size);
    }
    auto& fed = fedEvents_[currentId];
    auto& texts = assTexts_[currentId];
    bool added = false;
    while (stream->GetNextSample(&text, &start, &stop) == S_OK) {
        std::wstring sample = text ? text : L"";
        auto key = std::make_tuple(start, stop, sample);
        if (fed.count(key)) continue;
        const std::string utf8 = WideToUtf8(sample);
        track->FeedSample(utf8.data(), static_cast<int>(std::min<size_t>(utf8.size(), INT32_MAX)),
                          start / kUnitsPerMs, SubTime(stop, start) / kUnitsPerMs);
        std::wstring shown = TranslateAssText(AssEventText(sample), 0xFFFFFF);
        BoundCueText(shown);
        texts.push_back(TimedText{MsOf(start), MsOf(stop), static_cast<int>(texts.size()), std::move(shown)});
        fed.insert(std::move(key));
        added = true;
    }
    if (!added) return;
    track->LimitShownEvents();
    // Events overlap and often start together: the text queries see every
    // event shown at a time, joined, rather than the last one to start.
    languages[currentId].clear();
    InsertReaderCues(languages, currentId, FlattenTimedTexts(texts));
    CloseOpenCues(languages, currentId);
}

bool StreamSubtitle::GetText(int64_t time, wchar_t** text, int64_t* start, int64_t* stop) {
    try {
        std::lock_guard<std::mutex> guard(lock);
        PullSamples();
        return GetTextUnlocked(time, text, start, stop);
    } catch (...) {
        return false;
    }
}

int StreamSubtitle::Render(int64_t time, BITMAPINFOHEADER* header, void** bits, int64_t* start, int64_t* stop,
                           float scale) {
    try {
        std::unique_lock<std::mutex> guard(lock);
        PullSamples();
        if (streams.find(currentId) == streams.end()) return RenderFinished;
        return RenderUnlocked(time, header, bits, start, stop, scale, guard);
    } catch (...) {
        return RenderNothing;
    }
}

int64_t StreamSubtitle::GetAdjacentCueTime(int direction, int64_t time, int k) {
    try {
        std::lock_guard<std::mutex> guard(lock);
        PullSamples();
        return GetAdjacentCueTimeUnlocked(direction, time, k);
    } catch (...) {
        return kNoTime;
    }
}

} // namespace vek::subtitle
