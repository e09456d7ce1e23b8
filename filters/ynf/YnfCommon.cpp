// Narrow-text helpers and small readers shared by the module's filters.

#include "filters/ynf/YnfCommon.h"

#include "platform/com/ComRuntime.h"
#include "platform/text/TextConv.h"

#include <cwchar>
#include <vector>

namespace vek::ynf {

// Converts text between wide characters and the ANSI code page, moves it in and out of fixed-size
// fields, and decodes small binary values. Both conversions call the system function twice, first
// to measure and then to fill. A failed measurement gives an empty string, just as empty input
// does.
std::string WideToAnsi(const wchar_t* text) {
    if (!text || !*text) return {};
    const int length = static_cast<int>(std::wcslen(text));
    // Twice the wide length plus 2 bytes, as the filters size their conversion
    // buffers; a longer result (UTF-8 of wide characters) is measured first.
    int needed = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string out(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, length, out.data(), needed, nullptr, nullptr);
    return out;
}

std::wstring AnsiToWide(const char* text) {
    if (!text || !*text) return {};
    // The length leaves out the terminator, so the result carries no extra NUL.
    const int length = static_cast<int>(std::strlen(text));
    int needed = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    if (needed <= 0) return {};
    std::wstring out(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, length, out.data(), needed);
    return out;
}

HRESULT CopyToTaskMemory(const std::wstring& text, LPWSTR* out) {
    // The extra character is the terminator. The caller frees the copy with CoTaskMemFree; on
    // failure *out is left untouched.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, text.c_str(), bytes);
    *out = copy;
    return S_OK;
}

std::string FieldText(const char* field, size_t size) {
    size_t n = 0;
    while (n < size && field[n]) ++n;
    return std::string(field, n);
}

bool CopyField(char* field, size_t size, const char* text) {
    // Clears the whole field first, so no old bytes remain behind a shorter text.
    std::memset(field, 0, size);
    if (!text) return true;
    const size_t n = std::strlen(text);
    // A 64-byte field takes at most 63 characters.
    if (n + 1 > size) return false;
    std::memcpy(field, text, n);
    return true;
}

uint32_t ReadDescriptorLength(const uint8_t*& p, uint32_t& remaining) {
    uint32_t value = 0;
    for (int i = 0; i < 4 && remaining > 0; ++i) {
        const uint8_t b = *p++;
        --remaining;
        // Bytes 0x81 0x05 give (1 << 7) | 5 = 133. Input that runs out early yields the bits
        // gathered so far.
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80)) break;
    }
    return value;
}

std::string FourccText(uint32_t fourcc) {
    std::string text(4, ' ');
    // The lowest byte comes first: 0x34363248 gives "H264".
    for (int i = 0; i < 4; ++i) text[size_t(i)] = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    return text;
}

} // namespace vek::ynf
