/*
 * Guesses a subtitle file's format from its first bytes and runs the outside converters.
 * DetectSubtitleFormat decodes a sample by its byte-order mark, a UTF-8 test or the caller's page,
 * and DetectFormatInText then tries hand-written pattern matchers in a fixed order. RunConverter
 * stands apart: it gives a program the input and a fresh temporary path, waits under a time limit
 * and a cancel watch, and returns the path only on success. The caller then owns that file and has
 * to delete it.
 */
#include "subtitle/FormatDetect.h"

#include "platform/core/Cancel.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/core/Process.h"
#include "platform/core/Sync.h"
#include "platform/text/TextConv.h"
#include "subtitle/CodePages.h"
#include "subtitle/FileBytes.h"
#include "subtitle/TextUtil.h"

#include <algorithm>
#include <vector>

namespace vek::subtitle {

namespace {

constexpr uint64_t kDetectLimit = 50000000;
constexpr size_t kDetectSample = 40960;
constexpr DWORD kConverterTimeoutMs = 10000;

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// open digits+ close open digits(* or +) close, starting at i.
bool BracketPairAt(std::wstring_view t, size_t i, wchar_t open, wchar_t close, bool secondMayBeEmpty) {
    // Reads t[i] unchecked, so i must lie inside the text; the caller passes positions that find
    // returned.
    if (t[i] != open) return false;
    size_t k = i + 1, d = k;
    while (k < t.size() && IsDigit(t[k]))
        ++k;
    if (k == d || k >= t.size() || t[k] != close) return false;
    ++k;
    if (k >= t.size() || t[k] != open) return false;
    d = ++k;
    while (k < t.size() && IsDigit(t[k]))
        ++k;
    // With secondMayBeEmpty "{10}{}" matches; without it "[10][]" does not.
    if (!secondMayBeEmpty && k == d) return false;
    return k < t.size() && t[k] == close;
}

bool AnyBracketPair(std::wstring_view t, wchar_t open, wchar_t close, bool secondMayBeEmpty) {
    // The search resumes one character after a failed bracket, so "{{1}{2}" still matches at its
    // second brace.
    for (size_t i = t.find(open); i != std::wstring_view::npos; i = t.find(open, i + 1))
        if (BracketPairAt(t, i, open, close, secondMayBeEmpty)) return true;
    return false;
}

bool IsTimeSeparator(wchar_t c) {
    return c == L',' || c == L'.' || c == L':';
}

// \d+:\d+:\d+[,.:]\d+ starting at i.
bool TimeForward(std::wstring_view t, size_t i) {
    // In "00:01:02,500" groups 0 and 1 must be followed by a colon, group 2 by any of the three
    // separators, and group 3 ends the match, whatever comes after it.
    for (int group = 0; group < 4; ++group) {
        const size_t d = i;
        while (i < t.size() && IsDigit(t[i]))
            ++i;
        if (i == d) return false;
        if (group == 3) return true;
        if (i >= t.size()) return false;
        if (group < 2 ? t[i] != L':' : !IsTimeSeparator(t[i])) return false;
        ++i;
    }
    return true;
}

// The same pattern ending right before `end`.
bool TimeBackward(std::wstring_view t, size_t end) {
    // Walks left from `end`, which is itself not read, so the groups come in reverse: in
    // "00:01:02,500" the 500 is group 3 and the first 00 is group 0. Text before that, such as a
    // cue number on the line above, does not matter.
    size_t i = end;
    for (int group = 3; group >= 0; --group) {
        const size_t d = i;
        while (i > 0 && IsDigit(t[i - 1]))
            --i;
        if (i == d) return false;
        if (group == 0) return true;
        if (i == 0) return false;
        const wchar_t sep = t[i - 1];
        if (group == 3 ? !IsTimeSeparator(sep) : sep != L':') return false;
        --i;
    }
    return true;
}

bool AnySubRipTime(std::wstring_view t) {
    constexpr std::wstring_view arrow = L" --> ";
    // An arrow in ordinary dialogue has no times around it and only moves the search on.
    for (size_t p = t.find(arrow); p != std::wstring_view::npos; p = t.find(arrow, p + 1))
        if (TimeBackward(t, p) && TimeForward(t, p + arrow.size())) return true;
    return false;
}

// An ASS/SSA script opens with its "[Script Info]" section, whatever comes
// before its events: embedded fonts and hundreds of styles can push the first
// "Dialogue: " far past the sample.
bool StartsWithScriptHeader(std::wstring_view t) {
    size_t i = 0;
    while (i < t.size() &&
           (t[i] == 0xFEFF || t[i] == L' ' || t[i] == L'\t' || t[i] == L'\r' || t[i] == L'\n'))
        ++i;
    constexpr std::wstring_view header = L"[script info]";
    // i never passes t.size(), so the subtraction cannot wrap around.
    if (t.size() - i < header.size()) return false;
    for (size_t k = 0; k < header.size(); ++k) {
        const wchar_t c = t[i + k];
        // Folds only A to Z, which is why the header above is written in lower case.
        if ((c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c) != header[k]) return false;
    }
    return true;
}

} // namespace

int DetectFormatInText(std::wstring_view text) {
    // The order decides mixed cases. A script header wins over a "{1}{2}" further down, and square
    // brackets come last, so "[10][20]" inside SubRip dialogue does not make the file MPL2. Apart
    // from the header the literals match case exactly.
    if (StartsWithScriptHeader(text)) return FormatAss;
    if (text.find(L"<SAMI>") != std::wstring_view::npos) return FormatSami;
    if (AnyBracketPair(text, L'{', L'}', true)) return FormatMicroDvd;
    if (text.find(L"Dialogue: ") != std::wstring_view::npos) return FormatAss;
    if (AnySubRipTime(text)) return FormatSubRip;
    if (AnyBracketPair(text, L'[', L']', false)) return FormatMpl2;
    return FormatUnknown;
}

int DetectSubtitleFormat(const std::wstring& path, UINT codePage) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FormatUnknown;
    LARGE_INTEGER size{};
    std::vector<uint8_t> block(kDetectSample);
    DWORD got = 0;
    // A file of 50,000,000 bytes or more is not sampled and ends up as unknown.
    const bool ok = GetFileSizeEx(file, &size) && static_cast<uint64_t>(size.QuadPart) < kDetectLimit &&
                    ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr);
    CloseHandle(file);
    // The mark tests below read up to block[2], so at least three bytes are needed.
    if (!ok || got < 3) return FormatUnknown;
    // Without this the unused zero bytes of the buffer would be decoded as text.
    block.resize(got);
    const std::string_view bytes(reinterpret_cast<const char*>(block.data()), block.size());
    std::wstring text;
    // The mask drops a trailing odd byte, as UTF-16 units take two: 101 bytes leave 99 after the
    // mark, of which 98 are decoded.
    if (block[0] == 0xFF && block[1] == 0xFE)
        text = vek::text::Utf16LeToWide(block.data() + 2, (block.size() - 2) & ~size_t{1});
    else if (block[0] == 0xFE && block[1] == 0xFF)
        text = vek::text::Utf16BeToWide(block.data() + 2, (block.size() - 2) & ~size_t{1});
    else if (block[0] == 0xEF && block[1] == 0xBB && block[2] == 0xBF)
        text = vek::text::Utf8ToWide(bytes);
    // Text that reads as UTF-8 is UTF-8, whatever page the caller expects (the
    // sample may end inside a character).
    else if (IsUtf8Text(block.data(), block.size(), true))
        text = vek::text::Utf8ToWide(bytes);
    else
        text = MultiByteToWide(codePage, bytes);
    return DetectFormatInText(text);
}

std::wstring GetHostFolder() {
    return vek::ProgramFolder();
}

std::wstring RunConverter(const std::wstring& input, const std::wstring& programName,
                          std::optional<int> codePage) {
    // Windows program names map to the Linux programs beside the host: lower case, no ".exe".
    std::wstring name = AsciiLower(programName);
    // "Quillconv.exe" becomes "quillconv"; a name that is nothing but ".exe" is kept.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, L".exe") == 0) name.resize(name.size() - 4);
    const std::wstring program = GetHostFolder() + name;

    wchar_t tempFolder[MAX_PATH] = {};
    wchar_t output[MAX_PATH] = {};
    // With a unique number of 0 this call creates the file, so the failure path below has to
    // delete it.
    if (!GetTempPathW(MAX_PATH, tempFolder) || !GetTempFileNameW(tempFolder, L"jt", 0, output))
        return std::wstring();
    const std::wstring outputPath = output;

    std::vector<std::wstring> arguments{input, outputPath};
    // No page and page 0 leave the argument off; −1 is passed as 4294967295.
    if (codePage && *codePage != 0) arguments.push_back(std::to_wstring(static_cast<uint32_t>(*codePage)));
    // Work that is already cancelled starts no process and takes the failure path.
    HANDLE process = vek::core::CurrentThreadCancelled() ? nullptr : vek::SpawnProcess(program, arguments);
    bool success = false;
    if (process) {
        // A cancel of the calling thread's work ends the converter at once.
        vek::core::CancelWatch cancel;
        cancel.OnCancel([process] { TerminateProcess(process, 1); });
        const DWORD wait = WaitForSingleObject(process, kConverterTimeoutMs);
        // A converter that finished just as the cancel came counts as failed too.
        if (wait == WAIT_OBJECT_0 && !cancel.Cancelled()) {
            DWORD code = 1;
            success = GetExitCodeProcess(process, &code) && code == 0;
        } else {
            // A converter that hangs is ended rather than left running.
            TerminateProcess(process, 1);
            // Termination is not immediate, so this waits again, for up to another 10 s, before
            // the output is deleted below.
            WaitForSingleObject(process, kConverterTimeoutMs);
        }
        // The callback captured the raw handle, so this has to come before CloseHandle.
        cancel.Unwake();
        CloseHandle(process);
    }
    if (!success) {
        DeleteFileW(outputPath.c_str());
        return std::wstring();
    }
    return outputPath;
}

} // namespace vek::subtitle
