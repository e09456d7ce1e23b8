/*
 * Loads ASS/SSA subtitles into a libass track and renders them as pictures or lists them as cues.
 * A whole script is brought to UTF-8, has its event times swapped for marks, is parsed by libass,
 * gets its times back and is thinned to the limit of simultaneous events; then the fonts of its
 * styles are registered. A stream instead creates the track from its codec header and feeds
 * samples, which skip the time marks and the thinning. Both ways share one library, renderer and
 * track, and a new track replaces the old one. RenderFrame also depends on the compositor's memory
 * of the last buffer.
 */
#include "subtitle/AssTrackRenderer.h"

#include "platform/text/TextConv.h"
#include "subtitle/CodePages.h"
#include "subtitle/FileBytes.h"
#include "subtitle/FontData.h"
#include "subtitle/TagTranslate.h"

extern "C" {
#include <ass/ass.h>
}

#include <oneapi/tbb/parallel_invoke.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <cstring>
#include <map>
#include <queue>
#include <vector>

namespace vek::subtitle {

namespace {

constexpr uint64_t kMaxScriptSize = 50000000;
const wchar_t* const kStandardFaces[] = {L"\uAD74\uB9BC", L"SimSun", L"MinLiU",
                                         L"MS Gothic",    L"Tahoma", L"Arial"};

// Replaces the default libass handler, which would print its messages to stderr.
void IgnoreMessage(int, const char*, va_list, void*) {}

// Multiplies with saturation: on overflow the signs of the factors choose the limit, so INT64_MAX
// times 2 stays INT64_MAX instead of wrapping to a negative time.
int64_t MulSat(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    return r;
}

std::string CodePageToUtf8(UINT codePage, std::string_view bytes) {
    return WideToUtf8(MultiByteToWide(codePage, bytes));
}

// Returns the lines between the two offsets without their line feeds. Empty lines are dropped, so
// "a\n\nb" gives two entries, while a carriage return stays at the end of its line.
std::vector<std::string> SplitRange(const std::string& text, size_t from, size_t to) {
    std::vector<std::string> lines;
    size_t i = from;
    while (i < to) {
        const size_t lf = text.find('\n', i);
        const size_t end = (lf == std::string::npos || lf > to) ? to : lf;
        if (end > i) lines.emplace_back(text, i, end - i);
        i = end + 1;
    }
    return lines;
}

bool IsLineBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsLineBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsLineBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts are needed because tolower is undefined for negative values, which a plain char
    // can hold for bytes above 127.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// An ASS/SSA time as written: an optional sign, hours, minutes, seconds and a
// decimal fraction of a second ("0:00:03.76" and "0:00:03.766" alike).
bool ParseEventTime(std::string_view text, int64_t& ms) {
    std::string_view s = TrimBlanks(text);
    const bool negative = !s.empty() && s.front() == '-';
    if (negative) s.remove_prefix(1);
    int64_t parts[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        size_t digits = 0;
        // At most nine digits per part keeps the sum in milliseconds well inside 64 bits; a tenth
        // digit fails the check for the colon or the end that follows.
        while (digits < s.size() && digits < 9 && s[digits] >= '0' && s[digits] <= '9')
            parts[k] = parts[k] * 10 + (s[digits++] - '0');
        if (digits == 0) return false;
        s.remove_prefix(digits);
        if (k < 2) {
            if (s.empty() || s.front() != ':') return false;
            s.remove_prefix(1);
        }
    }
    int64_t fraction = 0;
    if (!s.empty() && (s.front() == '.' || s.front() == ',')) {
        s.remove_prefix(1);
        // The first three digits count 100, 10 and 1, so ".76" gives 760 and ".766" gives 766.
        // After that the scale is 0, and further digits are accepted without effect.
        int scale = 100;
        while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
            fraction += (s.front() - '0') * scale;
            scale /= 10;
            s.remove_prefix(1);
        }
    }
    // Anything left over makes the time invalid, and ms is left untouched. MarkEventTimes then
    // keeps the line as it was, with the times libass reads from it.
    if (!s.empty()) return false;
    ms = ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000 + fraction;
    if (negative) ms = -ms;
    return true;
}

// libass reads event times as centiseconds and drops their sign. Each dialogue
// line's times are therefore read here and replaced by a mark that names the
// line (its ordinal, far beyond any real time); once libass has made the events
// the marks are turned back into the times as written.
constexpr int64_t kTimeMarkHours = 500000;
// The start libass computes for mark 0, in milliseconds. The ordinal stands in the place of the
// centiseconds, so each step adds 10 ms.
constexpr int64_t kTimeMarkBase = kTimeMarkHours * 3600 * 1000;

// Milliseconds exactly as parsed: they may be negative, and the end may lie before the start.
// ApplyEventTimes sorts that out.
struct WrittenTimes {
    int64_t start;
    int64_t end;
};

// Copies the script and replaces the start and end of the dialogue lines in the [Events] section,
// appending the real times to `times`, whose index is the number in the mark. The first line
// replaced gets "500000:00:00.0" in both fields. Lines whose fields or times can't be read are
// copied unchanged, and so are the line breaks.
std::string MarkEventTimes(const std::string& text, std::vector<WrittenTimes>& times) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    bool inEvents = false;
    size_t startField = 1, endField = 2, fieldCount = 10; // the format libass assumes without a Format line
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + pos, end - pos);
        std::string_view body = line;
        while (!body.empty() && IsLineBlank(body.front()))
            body.remove_prefix(1);
        bool replaced = false;
        if (!body.empty() && body.front() == '[') {
            inEvents = EqualsNoCase(TrimBlanks(body), "[Events]");
        } else if (inEvents && body.rfind("Format:", 0) == 0) {
            std::vector<std::string_view> names;
            std::string_view rest = body.substr(7);
            for (;;) {
                const size_t comma = rest.find(',');
                names.push_back(TrimBlanks(rest.substr(0, comma)));
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
            fieldCount = names.size();
            for (size_t i = 0; i < names.size(); ++i) {
                if (EqualsNoCase(names[i], "Start")) startField = i;
                if (EqualsNoCase(names[i], "End")) endField = i;
            }
        } else if (inEvents && body.rfind("Dialogue:", 0) == 0 && startField + 1 < fieldCount &&
                   endField + 1 < fieldCount) {
            // The fields before Text; Text itself may hold commas.
            std::vector<std::string_view> fields;
            std::string_view rest = body.substr(9);
            // Cuts off one field fewer than the format has: with ten fields, nine are split and
            // `rest` keeps the text.
            while (fields.size() + 1 < fieldCount) {
                const size_t comma = rest.find(',');
                if (comma == std::string_view::npos) break;
                fields.push_back(rest.substr(0, comma));
                rest.remove_prefix(comma + 1);
            }
            WrittenTimes written{};
            if (fields.size() + 1 == fieldCount && ParseEventTime(fields[startField], written.start) &&
                ParseEventTime(fields[endField], written.end)) {
                // Taken before the push, so the number is the index this line's times are about to
                // get.
                const std::string mark =
                    std::to_string(kTimeMarkHours) + ":00:00." + std::to_string(times.size());
                times.push_back(written);
                out.append(line.data(), body.data() - line.data());
                out += "Dialogue:";
                for (size_t i = 0; i < fields.size(); ++i) {
                    if (i == startField || i == endField)
                        out += mark;
                    else
                        out.append(fields[i]);
                    out += ',';
                }
                out.append(rest);
                replaced = true;
            }
        }
        if (!replaced) out.append(line);
        pos = end;
        while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n'))
            out += text[pos++];
    }
    return out;
}

// Gives the events their times as written. An event that ends before it starts,
// or before the start of the film, is dropped rather than kept to hide the events
// still on screen; one that starts before the film starts at 0.
void ApplyEventTimes(ass_track* track, const std::vector<WrittenTimes>& times) {
    int kept = 0;
    for (int i = 0; i < track->n_events; ++i) {
        ASS_Event& event = track->events[i];
        int64_t start = event.Start, end = event.Start + event.Duration;
        const int64_t offset = event.Start - kTimeMarkBase;
        // Recognises a mark: a start of 1800000000020 has offset 20 and takes times[2]. Events
        // without a mark keep the times libass gave them.
        if (offset >= 0 && offset % 10 == 0 && static_cast<uint64_t>(offset / 10) < times.size()) {
            const WrittenTimes& written = times[static_cast<size_t>(offset / 10)];
            start = std::max<int64_t>(written.start, 0);
            end = written.end;
        }
        if (end <= 0 || end <= start) {
            // Frees the strings of the dropped event. The later events move down as plain struct
            // copies that carry their pointers along, so n_events must shrink to `kept` at the
            // end, or the stale slots beyond it would be used and freed a second time.
            ass_free_event(track, i);
            continue;
        }
        event.Start = start;
        event.Duration = end - start;
        if (kept != i) track->events[kept] = event;
        ++kept;
    }
    track->n_events = kept;
}

} // namespace

// Cuts the text at the first line feed from the middle on and splits both halves in parallel. That
// line feed belongs to neither half, and the second list is appended to the first, so the order is
// that of the text. Without a line feed in the second half the work is done in one go.
std::vector<std::string> SplitLines(const std::string& text) {
    const size_t a = text.find('\n', text.size() / 2);
    if (a == std::string::npos) return SplitRange(text, 0, text.size());
    std::vector<std::string> first, second;
    tbb::task_group_context context;
    tbb::parallel_invoke([&] { first = SplitRange(text, 0, a); },
                         [&] { second = SplitRange(text, a + 1, text.size()); }, context);
    first.insert(first.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));
    return first;
}

// Gathers a sample of text per style for the code page detection. Only what follows the last comma
// is taken, and a line counts for the first style in byte order whose name occurs anywhere in it.
// The names come from the same undecoded bytes as the lines, so they can be compared directly.
void CollectDialogueTextByStyle(std::map<std::string, std::string>& table,
                                const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (line.find("Dialogue:") == std::string::npos) continue;
        const size_t comma = line.rfind(',');
        if (comma == std::string::npos) continue;
        for (auto& [name, body] : table) {
            // A nameless style would occur in every line.
            if (!name.empty() && line.find(name) != std::string::npos) {
                body.append(line, comma + 1, std::string::npos);
                break;
            }
        }
    }
}

bool ConvertLineToUtf8(UINT codePage, std::string& line) {
    line = CodePageToUtf8(codePage, line);
    return true;
}

// Converts a script of unknown encoding, style by style, as one file may mix languages. libass
// parses the raw bytes only to get the style names; the text collected for a style then decides
// its code page. If parsing fails, no style is named or no page is found, the whole text is
// converted from the caller's page instead.
std::string NormaliseToUtf8(ass_library* library, const std::string& text, int codePage) {
    const UINT cp = static_cast<UINT>(codePage);
    std::map<std::string, std::string> collected; // style name -> its dialogue text, ordered byte-wise
    {
        // libass takes a writable buffer, so it gets a copy and the original stays intact for the
        // conversion.
        std::string copy = text;
        ass_track* parsed = ass_read_memory(library, copy.data(), copy.size(), nullptr);
        if (!parsed) return CodePageToUtf8(cp, text);
        for (int i = 0; i < parsed->n_styles; ++i)
            if (parsed->styles[i].Name) collected.emplace(parsed->styles[i].Name, std::string());
        ass_free_track(parsed);
    }
    if (collected.empty()) return CodePageToUtf8(cp, text);

    std::vector<std::string> lines = SplitLines(text);
    CollectDialogueTextByStyle(collected, lines);
    std::map<std::string, UINT> pages;
    for (const auto& [name, body] : collected) {
        bool ok = false;
        const UINT page = DetectCodePage(body.data(), body.size(), 949, &ok, true);
        // 65001 is UTF-8 itself; a style detected as that gets no entry, and its text needs no
        // conversion.
        if (ok && page != 0 && page != 65001) pages.emplace(name, page);
    }
    if (pages.empty()) return CodePageToUtf8(cp, text);

    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (std::string& line : lines) {
        if (line.find("Dialogue:") != std::string::npos) {
            for (const auto& [name, page] : pages) {
                if (!name.empty() && line.find(name) != std::string::npos) {
                    ConvertLineToUtf8(page, line);
                    break;
                }
            }
        }
        out += line;
        // SplitLines removed the line feeds, so one is put back after each line; empty lines are
        // gone from the result.
        out += '\n';
    }
    return out;
}

AssTrackRenderer::AssTrackRenderer() {
    library_ = ass_library_init();
    if (!library_) throw -1;
    ass_set_message_cb(library_, IgnoreMessage, nullptr);
    renderer_ = ass_renderer_init(library_);
    if (!renderer_) {
        // The destructor does not run for an object whose constructor throws, so the library has
        // to be released here.
        ass_library_done(library_);
        library_ = nullptr;
        throw -1;
    }
    // Each standard face is made known and the renderer told to reload its fonts.
    for (const auto& face : kStandardFaces)
        AddFont(face, false, false, 1);
}

// The track and the renderer were made from the library and go before it.
AssTrackRenderer::~AssTrackRenderer() {
    if (track_) ass_free_track(track_);
    if (renderer_) ass_renderer_done(renderer_);
    if (library_) ass_library_done(library_);
}

int AssTrackRenderer::EventCount() const {
    return track_ ? track_->n_events : 0;
}

// Loads a face once and hands it to libass under its name. With updateMode 1 the renderer reloads
// its fonts even if nothing was added, with -1 only if a face was added by this call, and with 0
// not at all, which lets a caller add several faces first.
bool AssTrackRenderer::AddFont(const std::wstring& face, bool bold, bool italic, int updateMode) {
    bool result = true;
    if (registeredFaces_.find(face) == registeredFaces_.end()) {
        registeredFaces_.insert(face);
        std::vector<uint8_t> data = LoadFontData(face, bold, italic);
        if (data.empty() || data.size() > static_cast<size_t>(INT32_MAX)) {
            result = false;
        } else {
            const std::string name = WideToUtf8(face);
            // libass keeps its own copy of the data, so the vector may go; the size is passed as
            // an int, hence the limit above.
            ass_add_font(library_, name.c_str(), reinterpret_cast<const char*>(data.data()),
                         static_cast<int>(data.size()));
            if (updateMode == -1) updateMode = 1;
        }
    }
    if (updateMode == 1) ass_set_fonts(renderer_, nullptr, nullptr, ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
    return result;
}

void AssTrackRenderer::RegisterTrackStyles() {
    if (!track_) return;
    for (int i = 0; i < track_->n_styles; ++i) {
        const ASS_Style& s = track_->styles[i];
        const std::wstring face = s.FontName ? vek::text::Utf8ToWide(s.FontName) : std::wstring();
        // Only the last style asks for the reload, because rebuilding the font set is slow: three
        // styles pass 0, 0 and 1.
        AddFont(face, s.Bold != 0, s.Italic != 0, i + 1 == track_->n_styles ? 1 : 0);
    }
}

bool AssTrackRenderer::LoadFile(const std::wstring& path, int codePage) {
    auto bytes = ReadFileBytes(path, kMaxScriptSize);
    if (!bytes) return false;
    return LoadBytes(bytes->data(), bytes->size(), codePage);
}

// A byte order mark decides the encoding first, then a test for UTF-8, and only then the code page
// the caller expects. The UTF-16 lengths are rounded down to whole units, so a stray last byte is
// ignored.
bool AssTrackRenderer::LoadBytes(const uint8_t* b, size_t n, int codePage) {
    if (n >= 5) {
        std::string utf8;
        if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
            utf8.assign(reinterpret_cast<const char*>(b + 3), n - 3);
        else if (b[0] == 0xFF && b[1] == 0xFE)
            utf8 = WideToUtf8(vek::text::Utf16LeToWide(b + 2, (n - 2) & ~size_t{1}));
        else if (b[0] == 0xFE && b[1] == 0xFF)
            utf8 = WideToUtf8(vek::text::Utf16BeToWide(b + 2, (n - 2) & ~size_t{1}));
        else if (IsUtf8Text(b, n))
            utf8.assign(reinterpret_cast<const char*>(b), n); // UTF-8 whatever page the caller expects
        else
            utf8 = NormaliseToUtf8(library_, std::string(reinterpret_cast<const char*>(b), n), codePage);
        std::vector<WrittenTimes> times;
        // Done after the conversion, since the scan looks for plain ASCII words and commas in the
        // bytes.
        utf8 = MarkEventTimes(utf8, times);
        if (track_) ass_free_track(track_);
        track_ = ass_read_memory(library_, utf8.data(), utf8.size(), nullptr);
        if (track_) ApplyEventTimes(track_, times);
        // Must follow ApplyEventTimes: until then the events carry marks instead of real times,
        // and the sweep would compare those.
        LimitShownEvents();
    }
    if (track_ && track_->n_events > 0) {
        RegisterTrackStyles();
        return true;
    }
    return false;
}

// Drops events that would start while kMaxShownEvents others are still on screen. With a limit of
// 2, events at 0–10, 2–8, 5–7 and 8–9 lose the third; the fourth stays because the second has
// ended by then.
void AssTrackRenderer::LimitShownEvents() {
    if (!track_ || track_->n_events <= kMaxShownEvents) return;
    const int n = track_->n_events;
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[static_cast<size_t>(i)] = i;
    // Indices are sorted rather than events, so the track keeps its own order; the stable sort
    // lets the earlier entry win among equal starts.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return track_->events[a].Start < track_->events[b].Start; });
    // A sweep in start order with the ends of the events kept on screen.
    std::priority_queue<int64_t, std::vector<int64_t>, std::greater<int64_t>> ends;
    std::vector<char> keep(static_cast<size_t>(n), 0);
    for (int i : order) {
        const ASS_Event& e = track_->events[i];
        // An event that ends exactly when the next one starts no longer counts as shown.
        while (!ends.empty() && ends.top() <= e.Start)
            ends.pop();
        if (ends.size() >= static_cast<size_t>(kMaxShownEvents)) continue;
        ends.push(AddTime(e.Start, std::max<long long>(e.Duration, 0)));
        keep[static_cast<size_t>(i)] = 1;
    }
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (!keep[static_cast<size_t>(i)]) {
            ass_free_event(track_, i);
            continue;
        }
        if (kept != i) track_->events[kept] = track_->events[i];
        ++kept;
    }
    track_->n_events = kept;
}

// Lists the events as text cues under language 0, with the times scaled from milliseconds to
// player units and saturated on overflow. That entry is created before the track is checked, so it
// exists but is empty without one.
LanguageTable AssTrackRenderer::BuildCues() const {
    LanguageTable table;
    CueTable& cues = table[0];
    if (!track_) return table;
    for (int i = 0; i < track_->n_events; ++i) {
        const ASS_Event& e = track_->events[i];
        const int64_t start = MulSat(e.Start, kUnitsPerMs);
        const int64_t stop = AddTime(start, MulSat(e.Duration, kUnitsPerMs));
        std::wstring text;
        if (e.Text) text = TranslateAssText(vek::text::Utf8ToWide(e.Text), 0xFFFFFF);
        BoundCueText(text);
        cues[start] = SubtitleCue{std::move(text), start, stop};
    }
    return table;
}

bool AssTrackRenderer::CreateTrackFromCodecPrivate(const void* data, int size) {
    // Made before the old track is freed, so a failure leaves the current one in place.
    ass_track* track = ass_new_track(library_);
    if (!track) return false;
    if (track_) ass_free_track(track_);
    track_ = track;
    if (data && size > 0) {
        std::vector<char> copy(static_cast<const char*>(data), static_cast<const char*>(data) + size);
        ass_process_codec_private(track_, copy.data(), size);
    }
    RegisterTrackStyles();
    return true;
}

// A sample that begins with "Dialogue" is a full script line and brings its own times, so startMs
// and durationMs are not used for it. Other samples hold only the event's fields and need the
// times from the container. An empty sample is accepted and ignored, but without a track the call
// fails.
bool AssTrackRenderer::FeedSample(const char* data, int size, int64_t startMs, int64_t durationMs) {
    if (!track_) return false;
    if (!data || size <= 0) return true;
    std::vector<char> copy(data, data + size);
    if (size > 8 && std::memcmp(data, "Dialogue", 8) == 0)
        ass_process_data(track_, copy.data(), size);
    else
        ass_process_chunk(track_, copy.data(), size, startMs, durationMs);
    return true;
}

// Returns 0 when a new picture is in `bits`, 1 when nothing is shown at this time, 2 when the
// images equal those of the previous call, and 3 when there is no track or no event left. `bits`
// is written only for 0, so after 2 the caller goes on showing the picture it has. Passing
// 0xFFFFFFFF in `stop` asks for a duration; otherwise it comes back as 0.
int AssTrackRenderer::RenderFrame(int64_t time, FrameSize frame, std::unique_ptr<uint8_t[]>& bits,
                                  int64_t& stop) {
    const bool stopRequested = stop == 0xFFFFFFFFLL;
    stop = 0;
    if (!track_ || track_->n_events <= 0) return 3;
    const int64_t ms = time / kUnitsPerMs;
    bool anyLeft = false;
    for (int i = 0; i < track_->n_events && !anyLeft; ++i) {
        const ASS_Event& e = track_->events[i];
        // An event that ends exactly at this time still counts as left.
        if (!(AddTime(e.Start, e.Duration) < ms)) anyLeft = true;
    }
    if (!anyLeft) return 3;
    const int width = std::max(frame.width, 0), height = std::max(frame.height, 0);
    ass_set_frame_size(renderer_, width, height);
    int change = 0;
    ASS_Image* images = ass_render_frame(renderer_, track_, ms, &change);
    if (!images) return 1;
    if (stopRequested) {
        const double seconds = static_cast<double>(time) / 10000.0;
        const uint32_t count = seconds <= 0              ? 0u
                               : seconds >= 4294967295.0 ? 0xFFFFFFFFu
                                                         : static_cast<uint32_t>(seconds);
        uint32_t best = 0xFFFFFFFFu;
        int64_t duration = 0;
        bool found = false;
        for (int i = 0; i < track_->n_events; ++i) {
            const ASS_Event& e = track_->events[i];
            // The difference wraps in 32 bits and is then made positive. With count 3000, a start
            // of 2900 gives distance 100 and a start of 3200 gives 200, so the first event's
            // duration is returned. On a tie the earlier event in the track wins.
            const uint32_t distance = static_cast<uint32_t>(e.Start - static_cast<int64_t>(count));
            const uint32_t d = static_cast<int32_t>(distance) < 0 ? 0u - distance : distance;
            if (!found || d < best) {
                best = d;
                duration = e.Duration;
                found = true;
            }
        }
        stop = duration;
    }
    if (change == 0) return 2;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (!compositor_.Drew(bits.get(), FrameSize{width, height})) {
        // a new buffer may come at the address of the old one: cleared whole
        bits.reset(new uint8_t[bytes]);
        // Has to come before Compose: the new memory is uninitialised, and clearing only the old
        // spans would leave garbage in the rest.
        compositor_.Forget();
    }
    compositor_.Compose(images, FrameSize{width, height}, bits.get());
    return 0;
}

} // namespace vek::subtitle
