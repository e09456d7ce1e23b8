// The subtitle browser's SAMI rewriter and text export.

#include "online/SubBrowserText.h"

#include "common/EncodingDetection.h"
#include "platform/core/Files.h"
#include "platform/text/TextConv.h"
#include "subtitle/ISubtitle.h"

#include <boost/format.hpp>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool SamiIsFolder(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool SamiExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring SamiExtension(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'/');
    const size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return std::wstring();
    return path.substr(dot);
}

bool SamiIsBlank(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n' || c == U'\v' || c == U'\f';
}

char32_t SamiUpperAscii(char32_t c) {
    return c >= U'a' && c <= U'z' ? c - 32 : c;
}

// The file's text as code units, read in place: bytes for ANSI and UTF-8
// (every character of the markup is a single byte below 0x80 there, and no
// byte of a multi-byte character is), 16-bit units after the mark for UTF-16.
// Nothing is decoded, so whatever the rewrite does not touch is written back
// byte for byte.
struct SamiUnits {
    const std::string& bytes;
    size_t begin = 0; // first byte of unit 0
    size_t width = 1; // bytes per unit
    bool bigEndian = false;

    size_t Count() const { return (bytes.size() - begin) / width; }
    char32_t At(size_t i) const {
        const size_t at = begin + i * width;
        const auto b0 = static_cast<unsigned char>(bytes[at]);
        if (width == 1) return b0;
        const auto b1 = static_cast<unsigned char>(bytes[at + 1]);
        return bigEndian ? (char32_t(b0) << 8 | b1) : (char32_t(b1) << 8 | b0);
    }
    void Append(std::string& out, char c) const {
        if (width == 1) {
            out += c;
        } else if (bigEndian) {
            out += '\0';
            out += c;
        } else {
            out += c;
            out += '\0';
        }
    }
};

// Where a time value lies in the file (units [first, end)) and what it
// becomes, before it is kept within 0 and 2^31 - 1.
struct SamiTimeValue {
    size_t first = 0, end = 0;
    long long shifted = 0;
};

// One SYNC tag: where it opens (its '<') and its Start and End values.
struct SamiSyncTag {
    size_t open = 0;
    SamiTimeValue start;
    std::optional<SamiTimeValue> end;
};

bool SamiMatchWord(const SamiUnits& u, size_t at, size_t end, const char* word) {
    for (; *word; ++word, ++at)
        if (at >= end || SamiUpperAscii(u.At(at)) != static_cast<char32_t>(*word)) return false;
    return true;
}

// The inside of one tag, units [begin, end): when it is a SYNC tag with a
// Start attribute whose value begins with digits, those digits, and the
// digits of its End attribute when it has one. The tag name is SYNC in any
// case; attributes are "name", "name=value" or "name='value'"/"name=\"value\"",
// separated by blanks.
bool SamiFindTimes(const SamiUnits& u, size_t begin, size_t end, int offsetMs, SamiSyncTag& found) {
    size_t i = begin;
    while (i < end && SamiIsBlank(u.At(i)))
        ++i;
    if (!SamiMatchWord(u, i, end, "SYNC")) return false;
    i += 4;
    // "SYNCSTART=" (no blank) is what the reader also takes.
    if (i < end && !SamiIsBlank(u.At(i)) && !SamiMatchWord(u, i, end, "START")) return false;
    bool haveStart = false;
    while (i < end) {
        while (i < end && (SamiIsBlank(u.At(i)) || u.At(i) == U'/'))
            ++i;
        const size_t nameBegin = i;
        while (i < end && !SamiIsBlank(u.At(i)) && u.At(i) != U'=' && u.At(i) != U'/')
            ++i;
        const bool isStart = !haveStart && i - nameBegin == 5 && SamiMatchWord(u, nameBegin, end, "START");
        const bool isEnd = !found.end && i - nameBegin == 3 && SamiMatchWord(u, nameBegin, end, "END");
        size_t j = i;
        while (j < end && SamiIsBlank(u.At(j)))
            ++j;
        if (j >= end || u.At(j) != U'=') {
            if (i == nameBegin) ++i; // a stray character: step over it
            continue;
        }
        ++j;
        while (j < end && SamiIsBlank(u.At(j)))
            ++j;
        char32_t quote = 0;
        if (j < end && (u.At(j) == U'"' || u.At(j) == U'\'')) quote = u.At(j++);
        if (isStart || isEnd) {
            SamiTimeValue value;
            value.first = j;
            long long number = 0;
            while (j < end && u.At(j) >= U'0' && u.At(j) <= U'9') {
                number = std::min(number * 10 + static_cast<long long>(u.At(j) - U'0'), 0x7FFFFFFFLL);
                ++j;
            }
            // A Start without digits makes no cue the reader would show.
            if (j == value.first && isStart) return false;
            value.end = j;
            value.shifted = number + offsetMs;
            if (isStart) {
                found.start = value;
                haveStart = true;
            } else if (j > value.first) {
                found.end = value;
            }
        }
        // Past the rest of the value.
        if (quote) {
            while (j < end && u.At(j) != quote)
                ++j;
            if (j < end) ++j;
        } else {
            while (j < end && !SamiIsBlank(u.At(j)))
                ++j;
        }
        i = j;
    }
    return haveStart;
}

// The file with the digits of every SYNC Start and End value replaced by the
// shifted value; every other byte as it was. A tag runs from its last '<' to
// the next '>'; comments are skipped whole.
//
// A shift to earlier times can move cues before the start of the media. The
// one that would be showing when the media starts begins at 0; those before
// it would never show, and are left out with their text up to the next SYNC
// tag, as they are not seen with the shift on screen either: kept at 0 they
// would all show together until the next cue.
std::string SamiRewriteUnits(const SamiUnits& u, int offsetMs) {
    std::vector<SamiSyncTag> tags;
    const size_t count = u.Count();
    size_t open = std::string::npos; // the unit after the last '<'
    for (size_t i = 0; i < count; ++i) {
        const char32_t c = u.At(i);
        if (c == U'<') {
            if (SamiMatchWord(u, i + 1, count, "!--")) {
                size_t k = i + 4;
                while (k < count && !(u.At(k) == U'-' && SamiMatchWord(u, k, count, "-->")))
                    ++k;
                i = k + 2;
                open = std::string::npos;
                continue;
            }
            open = i + 1;
        } else if (c == U'>' && open != std::string::npos) {
            SamiSyncTag tag;
            tag.open = open - 1;
            if (SamiFindTimes(u, open, i, offsetMs, tag)) tags.push_back(tag);
            open = std::string::npos;
        }
    }
    // The latest start at or before 0: a cue that starts earlier is over by then.
    std::optional<long long> showingAtZero;
    for (const SamiSyncTag& tag : tags)
        if (tag.start.shifted <= 0 && (!showingAtZero || tag.start.shifted > *showingAtZero))
            showingAtZero = tag.start.shifted;

    std::string out;
    out.reserve(u.bytes.size() + tags.size() * 8);
    size_t copied = 0; // bytes
    const auto copyTo = [&](size_t unit) {
        const size_t to = u.begin + unit * u.width;
        out.append(u.bytes, copied, to - copied);
        copied = to;
    };
    const auto writeValue = [&](const SamiTimeValue& v) {
        copyTo(v.first);
        for (char digit : std::to_string(std::clamp(v.shifted, 0LL, 0x7FFFFFFFLL)))
            u.Append(out, digit);
        copied = u.begin + v.end * u.width;
    };
    for (size_t t = 0; t < tags.size(); ++t) {
        const SamiSyncTag& tag = tags[t];
        // The last tag has no next one to end what it holds: it stays.
        if (showingAtZero && tag.start.shifted < *showingAtZero && t + 1 < tags.size()) {
            copyTo(tag.open);
            copied = u.begin + tags[t + 1].open * u.width;
            continue;
        }
        if (tag.end && tag.end->first < tag.start.first) {
            writeValue(*tag.end);
            writeValue(tag.start);
        } else {
            writeValue(tag.start);
            if (tag.end) writeValue(*tag.end);
        }
    }
    out.append(u.bytes, copied, std::string::npos);
    return out;
}

} // namespace

int RewriteSamiSync(int offsetMs, const std::wstring& source, const std::wstring& destination) {
    if (!SamiExists(source) || SamiIsFolder(source)) return E_FAIL;
    if (SamiExists(destination) && !SamiIsFolder(destination)) {
        const std::string native = vek::text::WideToUtf8(destination);
        if (access(native.c_str(), R_OK | W_OK) != 0) return E_FAIL;
    }
    const std::wstring extension = SamiExtension(source);
    if (extension != L".smi" && extension != L".smil") return E_FAIL;
    std::ifstream in(vek::text::WideToUtf8(source), std::ios::binary);
    if (!in) return E_FAIL;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 3 || size >= 10000000) return E_FAIL;
    in.seekg(0);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in.read(bytes.data(), size)) return E_FAIL;

    BOOL detected = FALSE;
    const UINT codePage =
        Yul::DetectBomCodePage(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), &detected);
    if (codePage != 0 && codePage != 65001 && codePage != 1200 && codePage != 1201)
        return E_FAIL; // UTF-32: not rewritten
    const bool utf16 = codePage == 1200 || codePage == 1201;
    const SamiUnits units{bytes, utf16 ? size_t(2) : size_t(0), utf16 ? size_t(2) : size_t(1),
                          codePage == 1201};
    const std::string out = SamiRewriteUnits(units, offsetMs);
    return vek::WriteFileAtomically(destination, out.data(), out.size()) ? 0 : kSamiSyncWriteFailed;
}

namespace vek::online {

std::vector<SubtitleCue> ReadSubtitleCues(ISubtitle* subtitle) {
    std::vector<SubtitleCue> cues;
    if (!subtitle || subtitle->GetKind() != 1) return cues;
    const int64_t none = 0x7FFFFFFFFFFFFFFFLL;
    int64_t time = subtitle->GetAdjacentCueTime(0, static_cast<int64_t>(0xC000000000000000ULL), 1);
    while (time != none) {
        wchar_t* text = nullptr;
        int64_t start = 0, stop = 0;
        if (subtitle->GetText(time, &text, &start, &stop)) cues.push_back(SubtitleCue{text ? text : L"", start});
        const int64_t next = subtitle->GetAdjacentCueTime(0, time, 1);
        if (next <= time) break; // a walk that does not advance would never end
        time = next;
    }
    return cues;
}

int CueStartMs(int64_t start) {
    return static_cast<int>(start / 10000);
}

std::wstring CueTimeText(int ms) {
    const int hours = ms / 3600000;
    const int minutes = (ms / 1000 - hours * 3600) / 60;
    const int seconds = ms / 1000 - (ms / 60000) * 60;
    return (boost::wformat(L"%02d:%02d:%02d") % hours % minutes % seconds).str();
}

std::wstring CueListText(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\n')
            out += L" | ";
        else
            out += c;
    }
    return out;
}

int FindRowByTime(const std::vector<int>& starts, int ms) {
    if (starts.empty()) return -1;
    for (size_t i = 0; i + 1 < starts.size(); ++i)
        if (starts[i] <= ms && ms < starts[i + 1]) return static_cast<int>(i);
    if (ms >= starts.back() && ms != 0x7FFFFFFF) return static_cast<int>(starts.size() - 1);
    return -1;
}

std::wstring SamiSaveAsName(const std::wstring& subtitlePath) {
    std::wstring proposed = subtitlePath.substr(0, 519);
    const size_t dot = proposed.find_last_of(L'.');
    const std::wstring ext = dot == std::wstring::npos ? L"" : proposed.substr(dot);
    if (ext != L".smi" && ext != L".smil") proposed = (proposed + L".smi").substr(0, 519);
    return proposed;
}

std::wstring SubtitleTextExport(const std::vector<SubtitleCue>& cues) {
    std::wstring all;
    for (const SubtitleCue& cue : cues) {
        std::wstring text;
        for (size_t i = 0; i < cue.text.size(); ++i) {
            if (cue.text.compare(i, 3, L"@@^") == 0) {
                i += 8; // the mark and its six digits
                continue;
            }
            if (cue.text[i] == L'\n')
                text += L"\r\n\t\t";
            else
                text += cue.text[i];
        }
        all += CueTimeText(CueStartMs(cue.start)) + L"\t" + text + L"\r\n";
    }
    return all;
}

bool WriteSubtitleText(ISubtitle* subtitle, const std::wstring& path) {
    if (!subtitle || subtitle->GetKind() != 1) return false;
    const std::string bytes = vek::text::WideToCodePage(::GetACP(), SubtitleTextExport(ReadSubtitleCues(subtitle)));
    std::ofstream out(vek::text::WideToUtf8(path), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

} // namespace vek::online
