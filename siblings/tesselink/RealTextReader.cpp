/*
 * Reads RealText in a single scan that gathers characters into a run and handles each tag as it
 * comes. Text goes into an Item, created only when visible text arrives, with the times then in
 * force and the styles still open replayed into it. A readable or unreadable time tag ends the
 * current item, and a clear tag also sets when earlier items go off. Once the scan is over, each
 * item's end is worked out from its block, the clears and the window's duration, and items with
 * text and a positive length become cues.
 */
#include "siblings/tesselink/RealTextReader.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <optional>
#include <string>

namespace vek::subconv {

namespace {

struct Tag {
    std::wstring name; // lower case, without the slash
    bool closing = false;
    std::map<std::wstring, std::wstring> attributes; // names in lower case
};

std::wstring Lower(std::wstring_view s) {
    std::wstring out(s);
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

bool IsSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r';
}

// Takes what stands between the angle brackets. An attribute without a value is stored with an
// empty one, and when a name is repeated the last value wins.
Tag ParseTag(std::wstring_view inside) {
    Tag tag;
    size_t i = 0;
    while (i < inside.size() && IsSpace(inside[i]))
        ++i;
    if (i < inside.size() && inside[i] == L'/') {
        tag.closing = true;
        ++i;
    }
    const size_t nameStart = i;
    while (i < inside.size() && !IsSpace(inside[i]) && inside[i] != L'/')
        ++i;
    tag.name = Lower(inside.substr(nameStart, i - nameStart));
    while (i < inside.size()) {
        while (i < inside.size() && (IsSpace(inside[i]) || inside[i] == L'/'))
            ++i;
        const size_t keyStart = i;
        while (i < inside.size() && !IsSpace(inside[i]) && inside[i] != L'=' && inside[i] != L'/')
            ++i;
        // An empty name, as before a stray equals sign, moves i no further; without this exit the
        // loop would never end.
        if (i == keyStart) break;
        const std::wstring key = Lower(inside.substr(keyStart, i - keyStart));
        while (i < inside.size() && IsSpace(inside[i]))
            ++i;
        std::wstring value;
        if (i < inside.size() && inside[i] == L'=') {
            ++i;
            while (i < inside.size() && IsSpace(inside[i]))
                ++i;
            if (i < inside.size() && (inside[i] == L'"' || inside[i] == L'\'')) {
                const wchar_t quote = inside[i++];
                const size_t end = inside.find(quote, i);
                // A quote that is never closed takes the rest of the tag as its value.
                value = inside.substr(i, end == std::wstring_view::npos ? std::wstring_view::npos : end - i);
                i = end == std::wstring_view::npos ? inside.size() : end + 1;
            } else {
                const size_t valueStart = i;
                while (i < inside.size() && !IsSpace(inside[i]))
                    ++i;
                value = inside.substr(valueStart, i - valueStart);
                // "begin=1/" in a self-closed tag
                if (!value.empty() && value.back() == L'/') value.pop_back();
            }
        }
        tag.attributes[key] = value;
    }
    return tag;
}

// An open style; colour has a use only for Font.
struct Style {
    enum Kind { Bold, Italic, Underline, Font } kind;
    std::wstring colour;
};

// Shared by tags met inside a running item and by the replay of open styles into a new one, so
// both produce the same markup.
void Open(CueMarkup& markup, const Style& style) {
    switch (style.kind) {
    case Style::Bold:
        markup.Bold(true);
        break;
    case Style::Italic:
        markup.Italic(true);
        break;
    case Style::Underline:
        markup.Underline(true);
        break;
    case Style::Font:
        markup.FontOpen(style.colour);
        break;
    }
}

// A stretch of text shown from one time on. Both end and cleared stay at kOpenEnd until something
// limits them, and the earlier one counts.
struct Item {
    int64_t begin = 0;
    int64_t end = kOpenEnd;
    int64_t cleared = kOpenEnd;
    CueMarkup markup;
    bool newLine = false; // starts on a line of its own after the text before it
};

} // namespace

// ms is written only on success. A sign is refused like any other non-digit, so the result is
// never negative.
bool ParseRealTextTime(std::wstring_view value, int64_t& ms) {
    std::wstring_view v = value;
    while (!v.empty() && IsSpace(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && IsSpace(v.back()))
        v.remove_suffix(1);
    if (v.empty()) return false;
    std::wstring_view fraction;
    const size_t dot = v.find(L'.');
    if (dot != std::wstring_view::npos) {
        fraction = v.substr(dot + 1);
        v = v.substr(0, dot);
        // A dot needs digits on both sides: "5." fails here, and ".5" fails below on its empty
        // seconds field.
        if (fraction.empty()) return false;
    }
    int64_t parts[4] = {};
    int count = 0;
    size_t pos = 0;
    while (true) {
        const size_t colon = v.find(L':', pos);
        const std::wstring_view part =
            v.substr(pos, colon == std::wstring_view::npos ? std::wstring_view::npos : colon - pos);
        // The count is tested before the store, so a fifth field cannot run past parts. Nine
        // digits a field keep even a days value within 64 bits.
        if (part.empty() || part.size() > 9 || count == 4) return false;
        int64_t n = 0;
        for (wchar_t c : part) {
            if (c < L'0' || c > L'9') return false;
            n = n * 10 + (c - L'0');
        }
        parts[count++] = n;
        if (colon == std::wstring_view::npos) break;
        pos = colon + 1;
    }
    // Fields before the seconds: minutes, hours, days.
    static constexpr int64_t kUnits[4] = {1000, 60'000, 3'600'000, 86'400'000};
    int64_t total = 0;
    // Walks from the seconds leftwards, so that kUnits matches however many fields there are.
    // "1:02:03.25" adds 3000, 120000 and 3600000, and the fraction then adds 250: 3723250.
    for (int i = 0; i < count; ++i) {
        const int64_t field = parts[count - 1 - i];
        // The leftmost field has no upper limit: "90" is 90 seconds and "90:00" is 90 minutes, but
        // "1:90" is refused.
        if (i < count - 1 && ((i == 0 || i == 1) && field > 59)) return false;
        if (i == 2 && i < count - 1 && field > 23) return false;
        total += field * kUnits[i];
    }
    int64_t frac = 0, scale = 100;
    for (size_t i = 0; i < fraction.size(); ++i) {
        const wchar_t c = fraction[i];
        if (c < L'0' || c > L'9') return false;
        // Digits after the third must still be digits but add nothing, as scale has dropped to 0:
        // "1.2345" gives 1234.
        if (scale > 0) frac += (c - L'0') * scale;
        scale /= 10;
    }
    ms = total + frac;
    return true;
}

RealTextResult ReadRealText(std::wstring_view text) {
    RealTextResult result;
    std::vector<Item> items;
    std::vector<Style> styles;
    // An index and not a pointer, because items may move in memory when the vector grows.
    std::optional<size_t> current; // the item text goes into
    int64_t begin = 0, end = kOpenEnd;
    bool hidden = false; // after a time tag that could not be read
    std::optional<int64_t> duration;
    bool newLine = false; // a break is pending for the next time block's text

    // Carries a break at the end of the old item over to the next one, whose joiner then puts it
    // on a new line.
    auto endItem = [&]() {
        if (current && items[*current].markup.EndsWithBreak()) newLine = true;
        current.reset();
    };
    // Returns the running item or starts one. The reference holds only until the next item is
    // added.
    auto item = [&]() -> Item& {
        if (!current) {
            items.push_back(Item{begin, end, kOpenEnd, CueMarkup{}, newLine});
            newLine = false;
            current = items.size() - 1;
            for (const Style& style : styles)
                Open(items.back().markup, style);
        }
        return items[*current];
    };
    auto close = [&](Style::Kind kind) {
        // Removes the innermost style of this kind, which need not be the last opened: after
        // <b><i></b> the italic stays open and is replayed into later items.
        for (size_t k = styles.size(); k-- > 0;)
            if (styles[k].kind == kind) {
                styles.erase(styles.begin() + static_cast<std::ptrdiff_t>(k));
                break;
            }
        if (!current) return;
        CueMarkup& m = items[*current].markup;
        switch (kind) {
        case Style::Bold:
            m.Bold(false);
            break;
        case Style::Italic:
            m.Italic(false);
            break;
        case Style::Underline:
            m.Underline(false);
            break;
        case Style::Font:
            m.FontClose();
            break;
        }
    };
    // With no running item the style is only remembered; item() applies it when text arrives.
    auto open = [&](Style style) {
        styles.push_back(style);
        if (current) Open(items[*current].markup, style);
    };

    size_t i = 0;
    std::wstring run;
    // Must run before a tag takes effect, so that the text in front of it still gets the old times
    // and styles. Text gathered while hidden is thrown away.
    auto flushText = [&]() {
        if (run.empty()) return;
        if (!hidden) {
            bool visible = false;
            for (wchar_t c : run)
                if (!IsSpace(c)) visible = true;
            // Blanks between tags belong to the text only once it has begun.
            if (visible || current) item().markup.Text(DecodeEntities(run));
        }
        run.clear();
    };
    bool ended = false;
    while (i < text.size() && !ended) {
        if (text[i] != L'<') {
            run += text[i++];
            continue;
        }
        if (text.compare(i, 4, L"<!--") == 0) {
            const size_t close = text.find(L"-->", i + 4);
            flushText();
            // A comment that is never closed swallows the rest of the text.
            i = close == std::wstring_view::npos ? text.size() : close + 3;
            continue;
        }
        const size_t closeAt = text.find(L'>', i + 1);
        if (closeAt == std::wstring_view::npos) {
            // A bracket that is never closed is plain text; the flush after the loop picks it up.
            run += text.substr(i);
            break;
        }
        flushText();
        const Tag tag = ParseTag(text.substr(i + 1, closeAt - i - 1));
        i = closeAt + 1;
        const std::wstring& name = tag.name;
        if (name == L"window") {
            if (tag.closing) {
                ended = true;
                break;
            }
            result.window = true;
            if (auto it = tag.attributes.find(L"duration"); it != tag.attributes.end()) {
                int64_t ms = 0;
                // An unreadable duration is ignored and sets no limit.
                if (ParseRealTextTime(it->second, ms)) duration = ms;
            }
        } else if (name == L"time" && !tag.closing) {
            const auto b = tag.attributes.find(L"begin");
            const auto e = tag.attributes.find(L"end");
            // Without a begin the block keeps the one in force, but the end is never inherited:
            // after begin 5, end 8, a tag with only begin 7 runs open-ended. Parsing into copies
            // leaves the old times alone if either value fails.
            int64_t newBegin = begin, newEnd = kOpenEnd;
            bool ok = true;
            if (b != tag.attributes.end()) ok = ParseRealTextTime(b->second, newBegin);
            if (ok && e != tag.attributes.end()) ok = ParseRealTextTime(e->second, newEnd);
            endItem();
            if (!ok) {
                ++result.brokenTimes;
                hidden = true;
                continue;
            }
            hidden = false;
            begin = newBegin;
            end = newEnd;
        } else if (name == L"clear" && !hidden) {
            // Everything shown so far goes off at the time in force.
            for (Item& it : items)
                it.cleared = std::min(it.cleared, begin);
            // Text after the clear needs a new item, or it would go off together with what was
            // just cleared.
            current.reset();
            newLine = false; // the window is empty again
        } else if (name == L"br" || name == L"hr" || name == L"p" || name == L"li") {
            // Inside an item that has text the break goes into its markup; between items it waits
            // in newLine. Closing tags such as </p> come through here as well.
            if (current && items[*current].markup.HasText())
                items[*current].markup.LineBreak();
            else if (!current)
                newLine = true;
        } else if (name == L"b") {
            tag.closing ? close(Style::Bold) : open({Style::Bold, {}});
        } else if (name == L"i") {
            tag.closing ? close(Style::Italic) : open({Style::Italic, {}});
        } else if (name == L"u") {
            tag.closing ? close(Style::Underline) : open({Style::Underline, {}});
        } else if (name == L"font") {
            if (tag.closing) {
                close(Style::Font);
            } else {
                const auto c = tag.attributes.find(L"color");
                open({Style::Font, c == tag.attributes.end() ? std::wstring() : c->second});
            }
        }
        // Other tags (center, pos, tu, tl, required, a, ol, ul, s ...) only shape the layout.
    }
    flushText();

    for (Item& it : items) {
        // With begin 2000, no end, a clear at 9000 and a duration of 7000, the cue runs from 2000
        // to 7000. With none of the three it keeps kOpenEnd.
        int64_t stop = std::min(it.end, it.cleared);
        if (duration) stop = std::min(stop, *duration);
        bool hasText = false;
        SamiCue cue;
        cue.start = std::max<int64_t>(it.begin, 0);
        cue.end = stop;
        cue.markup = it.markup.Finish(&hasText);
        cue.joiner = it.newLine ? L"<br>" : L" ";
        if (hasText && cue.end > cue.start) result.cues.push_back(std::move(cue));
    }
    return result;
}

} // namespace vek::subconv
