/*
 * Holds helpers for argument lists, hex text, sorting, narrow copies and time stamps, which share
 * no state. They report trouble through their results: -1 for an unclosed quote, null for a failed
 * conversion, an empty text for a failed time. Hex parsing gives no error and leaves zero bytes
 * instead.
 */
#include "common/TextFunctions.h"

#include "platform/text/Compare.h"
#include "platform/text/TextConv.h"

#include <cstring>
#include <ctime>
#include <cwchar>

namespace Yul {
namespace {

bool IsArgumentSeparator(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

} // namespace

// Returns the number of arguments. Pieces gather in a local list, so an unclosed quote returns -1
// with the output empty, not half filled. For example, "a b " gives "a", "b" and an empty third.
int SplitArguments(const std::wstring& text, std::vector<std::wstring>& arguments) {
    arguments.clear();
    if (text.empty()) return 0;
    std::vector<std::wstring> found;
    size_t at = 0;
    // The separators are skipped before the end is tested, so a text that
    // ends in separators (or holds nothing else) ends with an empty argument.
    for (;;) {
        while (at < text.size() && IsArgumentSeparator(text[at]))
            ++at;
        // A quote counts only at the start of an argument; inside an unquoted one it is an
        // ordinary character. The closing quote ends the argument even without a separator after
        // it.
        if (at < text.size() && text[at] == L'"') {
            const size_t close = text.find(L'"', at + 1);
            if (close == std::wstring::npos) return -1;
            found.push_back(text.substr(at + 1, close - at - 1));
            at = close + 1;
        } else {
            const size_t start = at;
            while (at < text.size() && !IsArgumentSeparator(text[at]))
                ++at;
            found.push_back(text.substr(start, at - start));
        }
        if (at >= text.size()) break;
    }
    arguments = std::move(found);
    return static_cast<int>(arguments.size());
}

void HexStringToBytes(const std::wstring& text, std::vector<BYTE>& bytes) {
    std::wstring digits;
    for (wchar_t c : text)
        if (c != L' ') digits += (c >= L'a' && c <= L'z') ? wchar_t(c - 32) : c;
    // The size is fixed before parsing: an odd last digit is dropped, and bytes from the first bad
    // pair on stay 0. "12G4" gives 0x12, 0x00.
    bytes.assign(digits.size() / 2, 0);
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        const int high = HexDigit(digits[i]);
        if (high < 0) break;
        const int low = HexDigit(digits[i + 1]);
        if (low < 0) break;
        bytes[i / 2] = BYTE(high << 4 | low);
    }
}

void SortStringListNoCase(std::list<std::wstring>& list) {
    list.sort([](const std::wstring& a, const std::wstring& b) {
        // A failed comparison returns 0, which counts as not less. Texts that differ only in case
        // keep their order, since list sort is stable.
        return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), int(a.size()), b.c_str(),
                              int(b.size())) == CSTR_LESS_THAN;
    });
}

std::unique_ptr<char[]> WideToAnsiAlloc(const std::wstring& text) {
    // Three bytes for each UTF-16 unit, plus room for the terminator: "abc" gets 12.
    const size_t capacity = 3 * vek::text::WideToUtf16(text).size() + 3;
    // The length plus one takes in the terminating null, so the result is terminated.
    const int needed =
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()) + 1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0 || size_t(needed) > capacity) return nullptr;
    std::unique_ptr<char[]> out(new char[capacity]());
    if (WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()) + 1, out.get(), int(capacity), nullptr,
                            nullptr) <= 0)
        return nullptr;
    return out;
}

std::wstring FormatCurrentTime(const std::wstring& format) {
    if (format.empty()) return {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return {};
    // wcsftime answers 0 both for an empty result and a short buffer: grow a
    // few times, then take the empty result as meant.
    for (size_t size = 256; size <= 65536; size *= 4) {
        // Five sizes are tried, from 256 to 65536 characters.
        std::wstring buffer(size, L'\0');
        const size_t n = std::wcsftime(buffer.data(), size, format.c_str(), &local);
        if (n > 0) return buffer.substr(0, n);
    }
    return {};
}

} // namespace Yul
