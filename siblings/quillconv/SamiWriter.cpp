/*
 * Turns subtitle bytes into text and timed cues into a SAMI file. On the way in, a file is read
 * whole, its encoding is settled by byte-order mark, forced page, UTF-8 check or detection, and
 * line ends and entities are made plain. CueMarkup then collects one cue's text and tags, holding
 * line breaks back until something follows them, and Finish must come last because it closes the
 * open tags. On the way out, a sweep over the cues' start and end times writes one SYNC for each
 * change of the shown text, and the result goes to disk in one call.
 */
#include "siblings/quillconv/SamiWriter.h"

#include "platform/text/Detect.h"
#include "platform/text/TextConv.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vek::subconv {

namespace {

// Decides only whether a cue shows anything: hard and ideographic spaces are kept in the markup
// but do not count as text.
bool IsSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == 0xA0 || c == 0x3000 || c == 0xFEFF;
}

bool ValidUtf8(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        int follow = 0;
        unsigned min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            follow = 1;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            follow = 2;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            follow = 3;
            min = 0x10000;
        } else {
            return false;
        }
        // The lead byte's mask shrinks with the length: 0x1F, 0x0F, 0x07. E2 82 AC starts as 2,
        // becomes 0x82 and ends as 0x20AC.
        unsigned value = c & (0x3Fu >> follow);
        for (int k = 1; k <= follow; ++k) {
            if (i + static_cast<size_t>(k) >= n) return false;
            const unsigned b = p[i + static_cast<size_t>(k)];
            if ((b & 0xC0) != 0x80) return false;
            value = value << 6 | (b & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past Unicode's end. C0 AF gives 0x2F,
        // below the minimum of 0x80 for two bytes, so such input goes on to code-page detection.
        if (value < min || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return false;
        i += static_cast<size_t>(follow) + 1;
    }
    return true;
}

std::wstring Utf32ToWide(const unsigned char* p, size_t size, bool bigEndian) {
    std::wstring out;
    // One to three bytes left over at the end are dropped, as they make no whole character.
    for (size_t i = 0; i + 3 < size; i += 4) {
        const uint32_t v =
            bigEndian
                ? (uint32_t{p[i]} << 24 | uint32_t{p[i + 1]} << 16 | uint32_t{p[i + 2]} << 8 | p[i + 3])
                : (uint32_t{p[i + 3]} << 24 | uint32_t{p[i + 2]} << 16 | uint32_t{p[i + 1]} << 8 | p[i]);
        out += (v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) ? wchar_t{0xFFFD} : static_cast<wchar_t>(v);
    }
    return out;
}

void AppendUtf8(std::string& out, std::wstring_view text) {
    out += vek::text::WideToUtf8(text);
}

// The class the cues go into, by the script of their text: the SAMI reader
// takes the language from the class name.
struct LanguageClass {
    const char* cls;
    const char* name;
    const char* lang;
};

// Counts Hangul and kana over all cues, and a tie goes to Korean. Han characters are not counted,
// so text with neither script gets the English class.
LanguageClass ClassForText(const std::vector<SamiCue>& cues) {
    size_t hangul = 0, kana = 0;
    for (const SamiCue& cue : cues)
        for (wchar_t c : cue.markup) {
            if ((c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F))
                ++hangul;
            else if (c >= 0x3040 && c <= 0x30FF)
                ++kana;
        }
    if (hangul > 0 && hangul >= kana) return {"KRCC", "Korean", "ko-KR"};
    if (kana > 0) return {"JPCC", "Japanese", "ja-JP"};
    return {"ENCC", "English", "en-US"};
}

} // namespace

std::optional<unsigned> ParseCodePageArgument(std::string_view text, bool* valid) {
    *valid = false;
    // Twelve characters at most keep the sum below far inside a long long, so the range check sees
    // the true value.
    if (text.empty() || text.size() > 12) return std::nullopt;
    bool negative = false;
    size_t i = 0;
    if (text[0] == '-') {
        negative = true;
        i = 1;
    }
    if (i >= text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    if (negative) value = -value;
    if (value < -1 || value > 4294967295LL) return std::nullopt;
    *valid = true;
    // These values pass as valid but name no page, which is why callers must look at *valid and
    // not at the result alone.
    if (value == 0 || value == -1 || value == 4294967295LL) return std::nullopt;
    return static_cast<unsigned>(value);
}

bool ReadFileBytes(const std::string& path, size_t limit, std::string& bytes) {
    // Opened without waiting: a FIFO or device given as input would block the
    // read forever, and only a regular file is a subtitle file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              static_cast<uint64_t>(st.st_size) <= limit;
    if (ok) {
        bytes.assign(static_cast<size_t>(st.st_size), '\0');
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // A read of zero bytes before the size from fstat is reached means the file became
            // shorter, and that counts as a failure. An empty file never enters the loop and
            // succeeds with no bytes.
            if (n <= 0) ok = false;
            else done += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    return ok;
}

namespace {

// The bytes decode without errors in the page, and at least half of the
// characters outside ASCII are of the script.
template <class Script> bool ReadsAs(const std::string& bytes, UINT codePage, Script inScript) {
    // Passes only when there is something to judge by: pure ASCII text has no outside characters
    // and fails. With six characters outside ASCII, three of the script are enough and two are
    // not.
    if (!IsValidCodePage(codePage)) return false;
    const std::wstring text = vek::text::CodePageToWide(codePage, bytes);
    size_t outside = 0, script = 0;
    for (wchar_t c : text) {
        if (c == 0xFFFD) return false;
        if (c < 0x80) continue;
        ++outside;
        if (inScript(c)) ++script;
    }
    return outside > 0 && script * 2 >= outside;
}

} // namespace

std::wstring DecodeSubtitleBytes(const std::string& bytes, std::optional<unsigned> forcedCodePage,
                                 bool markup) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return vek::text::Utf8ToWide(std::string_view(bytes).substr(3));
    // Must stand before the UTF-16 test, because the UTF-32 little-endian mark begins with the
    // same FF FE.
    if (n >= 4 && p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0)
        return Utf32ToWide(p + 4, n - 4, false);
    if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF)
        return Utf32ToWide(p + 4, n - 4, true);
    // The mask drops an odd last byte, so that only whole 16-bit units are decoded.
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) return vek::text::Utf16LeToWide(p + 2, (n - 2) & ~size_t{1});
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) return vek::text::Utf16BeToWide(p + 2, (n - 2) & ~size_t{1});
    if (forcedCodePage && IsValidCodePage(*forcedCodePage))
        return vek::text::CodePageToWide(*forcedCodePage, bytes);
    if (ValidUtf8(bytes)) return vek::text::Utf8ToWide(bytes);
    UINT codePage = 0;
    const vek::text::Detection detection = vek::text::DetectCodePages(bytes.data(), bytes.size(), 0, markup);
    // Takes the first usable guess. UTF-8 (65001) is passed over because the bytes have just
    // failed the UTF-8 check.
    for (const vek::text::CodePageGuess& guess : detection.guesses)
        if (guess.codePage != 65001 && IsValidCodePage(guess.codePage)) {
            codePage = guess.codePage;
            break;
        }
    // An unsure guess is replaced only when one of the two probes succeeds; otherwise it stays in
    // codePage and is used below.
    if (detection.status != vek::text::DetectStatus::Sure || !codePage) {
        if (ReadsAs(bytes, 949, [](wchar_t c) { return c >= 0xAC00 && c <= 0xD7A3; }))
            codePage = 949;
        else if (ReadsAs(bytes, 932, [](wchar_t c) { return c >= 0x3040 && c <= 0x30FF; }))
            codePage = 932;
    }
    return vek::text::CodePageToWide(codePage ? codePage : 1252, bytes);
}

std::wstring NormalizeLineEnds(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // CR LF is consumed as a pair, so it gives one line end and "a\r\n\r\nb" keeps exactly one
        // blank line.
        if (text[i] == L'\r') {
            out += L'\n';
            if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Works in a single pass and never rescans what it has put out, so "&amp;lt;" becomes "&lt;" and
// not "<".
std::wstring DecodeEntities(std::wstring_view text) {
    static const std::map<std::wstring, wchar_t, std::less<>> kNamed = {
        {L"amp", L'&'}, {L"lt", L'<'}, {L"gt", L'>'}, {L"quot", L'"'}, {L"apos", L'\''}, {L"nbsp", 0xA0},
    };
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'&') {
            out += text[i];
            continue;
        }
        const size_t semi = text.find(L';', i + 1);
        // The semicolon must be within ten characters of the ampersand, which leaves room for
        // "&#x10FFFF;" while a bare ampersand in running text does not pair with a distant
        // semicolon.
        if (semi != std::wstring_view::npos && semi - i <= 10) {
            const std::wstring_view body = text.substr(i + 1, semi - i - 1);
            if (!body.empty() && body[0] == L'#') {
                const bool hex = body.size() > 1 && (body[1] == L'x' || body[1] == L'X');
                const std::wstring_view digits = body.substr(hex ? 2 : 1);
                uint32_t value = 0;
                bool ok = !digits.empty();
                for (wchar_t d : digits) {
                    int v = -1;
                    if (d >= L'0' && d <= L'9')
                        v = d - L'0';
                    else if (hex && d >= L'a' && d <= L'f')
                        v = d - L'a' + 10;
                    else if (hex && d >= L'A' && d <= L'F')
                        v = d - L'A' + 10;
                    // Checking the value before it is multiplied keeps it within 32 bits: at most
                    // 0x10FFFF times 16 plus 15.
                    if (v < 0 || value > 0x10FFFF) {
                        ok = false;
                        break;
                    }
                    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(v);
                }
                if (ok && value > 0 && value <= 0x10FFFF && !(value >= 0xD800 && value < 0xE000)) {
                    out += static_cast<wchar_t>(value);
                    i = semi;
                    continue;
                }
            } else if (auto it = kNamed.find(body); it != kNamed.end()) {
                out += it->second;
                i = semi;
                continue;
            }
        }
        // Reached when nothing was recognised. Only the ampersand is put out, and the loop goes on
        // with the character after it, so the rest stays as written.
        out += L'&';
    }
    return out;
}

// ------------------------------------------------------------------ CueMarkup

void CueMarkup::Text(std::wstring_view text) {
    for (wchar_t c : text) {
        if (c == 0xFEFF) continue; // a stray byte-order mark
        const bool plainSpace = c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
        // The first character that is not a plain space releases the held breaks, which puts them
        // between two lines and not after the last one.
        if (!plainSpace) {
            // Hard spaces are kept where they stand, like text.
            m_out += m_pendingSpace;
            m_pendingSpace.clear();
            m_lineHasText = true;
        }
        if (!IsSpace(c)) m_hasText = true;
        // The three markup characters go out as numeric references, so text such as "<i>" is shown
        // and not taken for a tag. Line ends inside the text become blanks; real breaks come
        // through LineBreak.
        switch (c) {
        case L'<':
            m_out += L"&#60;";
            break;
        case L'>':
            m_out += L"&#62;";
            break;
        case L'&':
            m_out += L"&#38;";
            break;
        case L'\r':
        case L'\n':
        case L'\t':
            if (m_lineHasText) m_out += L' ';
            break;
        default:
            if (c == L' ' && !m_lineHasText) break; // no blanks at a line's start
            m_out += c;
        }
    }
}

void CueMarkup::LineBreak() {
    // Breaks count only between lines with text: none at the start or the end.
    while (!m_out.empty() && m_out.back() == L' ')
        m_out.pop_back();
    // Breaks add up while they wait: two calls between "a" and "b" give "a<br><br>b". Before any
    // visible text they are dropped.
    if (m_hasText) m_pendingSpace += L"<br>";
    m_lineHasText = false;
}

// Opening writes the held breaks first and counts the depth, so nested tags of one kind are each
// closed. Italic and Underline work the same way.
void CueMarkup::Bold(bool open) {
    if (open) {
        m_out += m_pendingSpace;
        m_pendingSpace.clear();
        m_out += L"<b>";
        ++m_bold;
    } else {
        Close(L"</b>", m_bold);
    }
}

void CueMarkup::Italic(bool open) {
    if (open) {
        m_out += m_pendingSpace;
        m_pendingSpace.clear();
        m_out += L"<i>";
        ++m_italic;
    } else {
        Close(L"</i>", m_italic);
    }
}

void CueMarkup::Underline(bool open) {
    if (open) {
        m_out += m_pendingSpace;
        m_pendingSpace.clear();
        m_out += L"<u>";
        ++m_underline;
    } else {
        Close(L"</u>", m_underline);
    }
}

void CueMarkup::FontOpen(std::wstring_view colour) {
    std::wstring value;
    // The value goes into the tag without quotes, so only letters, digits and "#" are kept; a
    // blank or ">" would end it early.
    for (wchar_t c : colour)
        if ((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'#')
            value += c;
    // An opening tag belongs to the line that follows a pending break.
    m_out += m_pendingSpace;
    m_pendingSpace.clear();
    if (value.empty())
        m_out += L"<font>";
    else
        m_out += L"<font color=" + value + L">";
    ++m_font;
}

void CueMarkup::FontClose() {
    Close(L"</font>", m_font);
}

// A closing tag without an open one is dropped. Held breaks are not released here, so bold "a", a
// break, the close and then "b" give "<b>a</b><br>b".
void CueMarkup::Close(const wchar_t* name, int& depth) {
    if (depth <= 0) return;
    m_out += name;
    --depth;
}

std::wstring CueMarkup::Finish(bool* hasText) {
    // Trailing blanks have to go before the closing tags are added, since afterwards they would no
    // longer be at the end. Breaks still held are discarded.
    while (!m_out.empty() && m_out.back() == L' ')
        m_out.pop_back();
    m_pendingSpace.clear();
    while (m_font > 0)
        FontClose();
    while (m_underline > 0)
        Underline(false);
    while (m_italic > 0)
        Italic(false);
    while (m_bold > 0)
        Bold(false);
    if (hasText) *hasText = m_hasText;
    return m_out;
}

// ------------------------------------------------------------------ WriteSami

std::string WriteSami(const std::vector<SamiCue>& cues, const SamiOptions& options, bool* tooLarge) {
    if (tooLarge) *tooLarge = false;
    // Sweep over the start and end times: at each, the cues on screen.
    struct Event {
        int64_t time;
        size_t cue;
        bool start;
    };
    std::vector<Event> events;
    events.reserve(cues.size() * 2);
    for (size_t i = 0; i < cues.size(); ++i) {
        const SamiCue& cue = cues[i];
        // Cues with a negative start, no duration or no markup make no events and so never reach
        // the screen.
        if (cue.start < 0 || cue.end <= cue.start || cue.markup.empty()) continue;
        events.push_back({cue.start, i, true});
        // A cue with an open end gets no end event and stays in the set until the sweep is over.
        if (cue.end != kOpenEnd) events.push_back({cue.end, i, false});
    }
    // Ends go first so that a cue ending at 2000 is gone when another starts at 2000. The order
    // among equal events does not matter, because all events of one time are applied before
    // anything is written.
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        if (a.time != b.time) return a.time < b.time;
        return a.start < b.start; // ends before starts at the same time
    });

    const LanguageClass language = ClassForText(cues);
    std::string body;
    std::set<size_t> shown; // cue indices, in file order
    std::wstring previous;
    bool any = false;
    for (size_t e = 0; e < events.size();) {
        const int64_t time = events[e].time;
        // Takes in every event of this time before the text is built. Cue A from 1000 to 3000 and
        // B from 2000 to 4000 give "A" at 1000, "A<br>B" at 2000, "B" at 3000 and a blank at 4000,
        // with the default joiner.
        for (; e < events.size() && events[e].time == time; ++e) {
            if (events[e].start)
                shown.insert(events[e].cue);
            else
                shown.erase(events[e].cue);
        }
        std::wstring text;
        size_t joined = 0;
        // Cues past the limit remain in the set, so a ninth one appears as soon as one of the
        // first eight ends.
        for (auto it = shown.begin(); it != shown.end() && joined < kSamiShownLimit; ++it, ++joined) {
            // The joiner belongs to the later cue of a pair; the first cue's own joiner is not
            // used.
            if (!text.empty()) text += cues[*it].joiner.value_or(options.joiner);
            text += cues[*it].markup;
        }
        // No SYNC is written when the picture stays the same, as when a ninth cue starts behind
        // eight others.
        if (text == previous) continue;
        if (text.empty() && !any) continue;
        previous = text;
        body += "<SYNC Start=" + std::to_string(time) + "><P Class=" + language.cls + ">";
        if (text.empty()) {
            // A SAMI text stays up until the next SYNC, so a gap between cues needs a blank one to
            // clear the screen.
            body += "&nbsp;";
        } else {
            AppendUtf8(body, text);
            any = true;
        }
        body += "\r\n";
        // Checked after each SYNC, so an oversized result stops the sweep early instead of being
        // built in full.
        if (body.size() > kSamiSizeLimit) {
            if (tooLarge) *tooLarge = true;
            return {};
        }
    }
    if (!any) return {};

    std::string out = "\xEF\xBB\xBF<SAMI>\r\n<HEAD>\r\n<TITLE>";
    CueMarkup title;
    // Goes through CueMarkup only for the escaping: a file named "a<b.srt" gives the title
    // "a&#60;b.srt".
    title.Text(options.title);
    AppendUtf8(out, title.Finish(nullptr));
    out += "</TITLE>\r\n<STYLE TYPE=\"text/css\">\r\n<!--\r\n";
    out += "P { margin-left:8pt; margin-right:8pt; margin-bottom:2pt; margin-top:2pt; text-align:center; "
           "font-size:20pt; font-family:Arial, sans-serif; font-weight:normal; color:white; }\r\n";
    out += std::string(".") + language.cls + " { Name:" + language.name + "; lang:" + language.lang +
           "; SAMIType:CC; }\r\n";
    out += "-->\r\n</STYLE>\r\n</HEAD>\r\n<BODY>\r\n";
    out += body;
    out += "</BODY>\r\n</SAMI>\r\n";
    return out;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    // A failed write removes the output only when this call made it: a path
    // that already existed (a device node, the caller's own file) stays.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // O_EXCL makes the first open succeed only for a new file, which is how the cleanup below
    // knows whose file it is. An existing path is opened again and emptied.
    const bool created = fd >= 0;
    if (!created && errno == EEXIST) fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is repeated from the same offset, and a short write moves the
        // offset on by what was taken.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    // The close stands first in the condition so that it runs even after a failed write. Its own
    // result counts too, because some file systems report a write error only then.
    ok = ::close(fd) == 0 && ok;
    if (!ok && created) ::unlink(path.c_str());
    return ok;
}

} // namespace vek::subconv
