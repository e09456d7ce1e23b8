// The subtitle browser's SAMI rewriter and text export.

#include "online/SubBrowserText.h"

#include "common/EncodingDetection.h"
#include "platform/core/Files.h"
#include "platform/text/TextConv.h"
#include "subtitle/ISubtitle.h"

#include <boost/format.hpp>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kSamiWriteFailed = 1011;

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

std::wstring SamiUpper(const std::wstring& s) {
    std::wstring out = s;
    for (wchar_t& c : out)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
    return out;
}

bool SamiIsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

// The inside of a tag, its SYNC value shifted.
void SamiShiftTag(std::wstring& pending, int offsetMs) {
    const std::wstring upper = SamiUpper(pending);
    if (upper.find(L"SYNC") == std::wstring::npos) return;
    const size_t digit = upper.find_first_of(L"0123456789");
    std::wstring number = digit == std::wstring::npos ? upper : upper.substr(digit);
    size_t b = 0, e = number.size();
    while (b < e && SamiIsBlank(number[b])) ++b;
    while (e > b && SamiIsBlank(number[e - 1])) --e;
    number = number.substr(b, e - b);
    if (number.empty()) return;
    long long value = 0;
    size_t i = 0;
    bool negative = false;
    if (i < number.size() && (number[i] == L'-' || number[i] == L'+')) negative = number[i++] == L'-';
    for (; i < number.size() && number[i] >= L'0' && number[i] <= L'9'; ++i) {
        value = value * 10 + (number[i] - L'0');
        if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
    }
    if (negative) value = -value;
    long long shifted = value + offsetMs;
    if (shifted < 0) shifted = 0;
    if (shifted > 0x7FFFFFFFLL) shifted = 0x7FFFFFFFLL;
    const std::wstring replacement = std::to_wstring(shifted);
    for (size_t at = pending.find(number); at != std::wstring::npos;
         at = pending.find(number, at + replacement.size()))
        pending.replace(at, number.size(), replacement);
}

std::wstring SamiRewriteText(const std::wstring& text, int offsetMs) {
    std::wstring output, pending;
    output.reserve(text.size() + 64);
    for (wchar_t c : text) {
        if (c == L'<') {
            pending += c;
            output += pending;
            pending.clear();
        } else if (c == L'>') {
            SamiShiftTag(pending, offsetMs);
            pending += c;
            output += pending;
            pending.clear();
        } else {
            pending += c;
        }
    }
    return output + pending;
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
    UINT codePage = Yul::DetectBomCodePage(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), &detected);
    std::wstring text;
    switch (codePage) {
    case 65001: {
        const size_t skip = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        text = vek::text::Utf8ToWide(std::string_view(bytes).substr(skip));
        break;
    }
    case 1200: text = vek::text::Utf16LeToWide(bytes.data() + 2, (bytes.size() - 2) & ~size_t(1)); break;
    case 1201: text = vek::text::Utf16BeToWide(bytes.data() + 2, (bytes.size() - 2) & ~size_t(1)); break;
    case 0: text = vek::text::CodePageToWide(::GetACP(), bytes); break;
    default: return E_FAIL; // UTF-32: not rewritten
    }
    const std::wstring output = SamiRewriteText(text, offsetMs);

    std::string out;
    if (codePage == 0) {
        out = vek::text::WideToCodePage(::GetACP(), output);
    } else {
        const bool big = codePage == 1201;
        out += big ? "\xFE\xFF" : "\xFF\xFE";
        for (wchar_t wc : output) {
            auto unit = [&](char16_t u) {
                if (big) {
                    out += static_cast<char>(u >> 8);
                    out += static_cast<char>(u & 0xFF);
                } else {
                    out += static_cast<char>(u & 0xFF);
                    out += static_cast<char>(u >> 8);
                }
            };
            const auto c = static_cast<char32_t>(wc);
            if (c >= 0x10000 && c <= 0x10FFFF) {
                unit(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                unit(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                unit(static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c));
            }
        }
    }
    return vek::WriteFileAtomically(destination, out.data(), out.size()) ? 0 : kSamiWriteFailed;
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
