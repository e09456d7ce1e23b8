/*
 * Converts GUIDs to and from text and generates new ones, either random or based on time and
 * adapter address. Parsing runs in two stages: ParseBraced or ParseBare first proves the exact
 * length, then ParseBody reads at fixed offsets. The public parsers fill a local GUID and copy it
 * out only on success, and differ in what they leave behind on failure. Text output goes through
 * Format. The time-based generator keeps state for the whole process under its own mutex.
 */
#include "platform/core/Guid.h"

#include "platform/core/WinError.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <string>
#include <sys/random.h>
#include <time.h>
#include <vector>

namespace {

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Reads `digits` hex digits at p.
bool ReadHex(const wchar_t* p, int digits, uint64_t& value) {
    // Each digit shifts the earlier ones up by four bits: "1aF" gives 0x1, 0x1A, 0x1AF. The
    // longest field read here has 12 digits, or 48 bits, so the 64-bit value cannot overflow.
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int v = HexValue(p[i]);
        if (v < 0) return false;
        value = value << 4 | static_cast<uint64_t>(v);
    }
    return true;
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX": exactly 36 characters at p.
bool ParseBody(const wchar_t* p, GUID& out) {
    // The caller must already have checked that 36 characters are present, as the hyphens are
    // tested by position. out is written only after all five fields have parsed.
    if (p[8] != L'-' || p[13] != L'-' || p[18] != L'-' || p[23] != L'-') return false;
    uint64_t d1, d2, d3, d4, d5;
    if (!ReadHex(p, 8, d1) || !ReadHex(p + 9, 4, d2) || !ReadHex(p + 14, 4, d3) || !ReadHex(p + 19, 4, d4) ||
        !ReadHex(p + 24, 12, d5)) {
        return false;
    }
    out.Data1 = static_cast<DWORD>(d1);
    out.Data2 = static_cast<WORD>(d2);
    out.Data3 = static_cast<WORD>(d3);
    // The last two text groups are byte sequences, so their bytes are stored in the order they are
    // written, whatever the machine's byte order.
    out.Data4[0] = static_cast<BYTE>(d4 >> 8);
    out.Data4[1] = static_cast<BYTE>(d4);
    for (int i = 0; i < 6; ++i)
        out.Data4[2 + i] = static_cast<BYTE>(d5 >> (40 - 8 * i));
    return true;
}

bool ParseBraced(const wchar_t* text, GUID& out) {
    if (!text || text[0] != L'{') return false;
    // Once positions 1 to 37 are known to be non-zero, position 38 can at worst be the terminator,
    // so reading it below stays inside the string.
    for (int i = 1; i <= 37; ++i) {
        if (!text[i]) return false; // too short: never read past the terminator
    }
    return text[37] == L'}' && text[38] == 0 && ParseBody(text + 1, out);
}

bool ParseBare(const wchar_t* text, GUID& out) {
    if (!text) return false;
    for (int i = 0; i < 36; ++i) {
        if (!text[i]) return false;
    }
    return text[36] == 0 && ParseBody(text, out);
}

std::wstring Format(const GUID& g, bool braces, bool upper) {
    // The text takes 36 characters and a terminator; the braces are added afterwards, outside this
    // buffer.
    wchar_t buffer[40];
    const wchar_t* format = upper ? L"%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"
                                  : L"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x";
    swprintf(buffer, 40, format, static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2),
             static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
             g.Data4[5], g.Data4[6], g.Data4[7]);
    return braces ? L"{" + std::wstring(buffer) + L"}" : std::wstring(buffer);
}

bool RandomBytes(void* buffer, size_t size) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // carries on from where it stopped until the buffer is full.
        const ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The hardware address of the first network adapter (by name) that has one.
bool AdapterAddress(BYTE node[6]) {
    DIR* dir = opendir("/sys/class/net");
    if (!dir) return false;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.' && std::string(entry->d_name) != "lo") names.emplace_back(entry->d_name);
    }
    closedir(dir);
    // readdir returns names in no particular order; sorting makes the choice repeatable while the
    // set of adapters stays the same. The order is by character, so "eth10" comes before "eth2".
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        FILE* f = std::fopen(("/sys/class/net/" + name + "/address").c_str(), "r");
        if (!f) continue;
        unsigned b[6];
        const int n = std::fscanf(f, "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
        std::fclose(f);
        // An adapter with a shorter or all-zero address is passed over. node is written only when
        // an address is accepted.
        if (n != 6 || (b[0] | b[1] | b[2] | b[3] | b[4] | b[5]) == 0) continue;
        for (int i = 0; i < 6; ++i)
            node[i] = static_cast<BYTE>(b[i]);
        return true;
    }
    return false;
}

} // namespace

int StringFromGUID2(REFGUID guid, LPWSTR buffer, int cchMax) {
    // 38 characters with the braces plus the terminator make 39; a smaller buffer is left
    // untouched.
    if (!buffer || cchMax < 39) return 0;
    const std::wstring text = Format(guid, true, true);
    std::copy(text.begin(), text.end(), buffer);
    buffer[38] = 0;
    return 39;
}

HRESULT CLSIDFromString(LPCWSTR text, LPCLSID clsid) {
    if (!clsid) return E_INVALIDARG;
    if (!text) {
        *clsid = GUID_NULL;
        return S_OK;
    }
    GUID g;
    // Bad text also clears the output here, whereas IIDFromString leaves its output as it was.
    if (!ParseBraced(text, g)) {
        *clsid = GUID_NULL;
        return CO_E_CLASSSTRING;
    }
    *clsid = g;
    return S_OK;
}

HRESULT IIDFromString(LPCWSTR text, LPGUID iid) {
    if (!iid) return E_INVALIDARG;
    if (!text) {
        *iid = GUID_NULL;
        return S_OK;
    }
    GUID g;
    if (!ParseBraced(text, g)) return CO_E_IIDSTRING;
    *iid = g;
    return S_OK;
}

LONG UuidFromStringW(const wchar_t* text, UUID* uuid) {
    if (!uuid) return RPC_S_INVALID_STRING_UUID;
    // A null string is accepted and means the nil UUID; an empty string is an error, because
    // ParseBare rejects it.
    if (!text) {
        *uuid = GUID_NULL;
        return RPC_S_OK;
    }
    GUID g;
    if (!ParseBare(text, g)) return RPC_S_INVALID_STRING_UUID;
    *uuid = g;
    return RPC_S_OK;
}

RPC_STATUS UuidFromStringA(RPC_CSTR text, UUID* uuid) {
    if (!text) return UuidFromStringW(nullptr, uuid);
    std::wstring wide;
    // Stopping at 37 characters is enough: one more than the valid 36 already makes ParseBare
    // reject the text, however long the input is.
    for (const unsigned char* p = text; *p && wide.size() < 37; ++p)
        wide.push_back(static_cast<wchar_t>(*p));
    return UuidFromStringW(wide.c_str(), uuid);
}

RPC_STATUS UuidToStringW(const UUID* uuid, RPC_WSTR* text) {
    if (!uuid || !text) return ERROR_INVALID_PARAMETER;
    const std::wstring s = Format(*uuid, false, false);
    // Allocated with malloc because RpcStringFreeW releases it with free; the two must stay
    // matched. *text is set only on success.
    auto* out = static_cast<wchar_t*>(std::malloc((s.size() + 1) * sizeof(wchar_t)));
    if (!out) return ERROR_OUTOFMEMORY;
    std::copy(s.begin(), s.end(), out);
    out[s.size()] = 0;
    *text = out;
    return RPC_S_OK;
}

RPC_STATUS UuidToStringA(const UUID* uuid, RPC_CSTR* text) {
    if (!uuid || !text) return ERROR_INVALID_PARAMETER;
    const std::wstring s = Format(*uuid, false, false);
    auto* out = static_cast<unsigned char*>(std::malloc(s.size() + 1));
    if (!out) return ERROR_OUTOFMEMORY;
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = static_cast<unsigned char>(s[i]);
    out[s.size()] = 0;
    *text = out;
    return RPC_S_OK;
}

RPC_STATUS RpcStringFreeW(RPC_WSTR* text) {
    if (text) {
        // Resetting the pointer makes a second call on the same variable harmless, as free accepts
        // null.
        std::free(*text);
        *text = nullptr;
    }
    return RPC_S_OK;
}

RPC_STATUS RpcStringFreeA(RPC_CSTR* text) {
    if (text) {
        std::free(*text);
        *text = nullptr;
    }
    return RPC_S_OK;
}

LONG UuidCreate(UUID* uuid) {
    if (!uuid) return ERROR_INVALID_PARAMETER;
    GUID g;
    if (!RandomBytes(&g, sizeof g)) return ERROR_NOT_ENOUGH_MEMORY;
    // Puts the version, 4, in the top four bits and the variant, binary 10, in the top two bits of
    // the next byte. Data3 of 0xABCD becomes 0x4BCD and a Data4[0] of 0xFF becomes 0xBF; the other
    // 122 bits stay random.
    g.Data3 = static_cast<WORD>((g.Data3 & 0x0FFF) | 0x4000);
    g.Data4[0] = static_cast<BYTE>((g.Data4[0] & 0x3F) | 0x80);
    *uuid = g;
    return RPC_S_OK;
}

RPC_STATUS UuidCreateSequential(UUID* uuid) {
    if (!uuid) return ERROR_INVALID_PARAMETER;
    static std::mutex lock;
    static uint64_t lastTime = 0;
    static uint16_t clockSequence = 0;
    static bool initialised = false;
    static BYTE node[6];
    static bool localOnly = false;

    std::lock_guard<std::mutex> guard(lock);
    // The flag is set only after the clock sequence and node are both filled, so a failed attempt
    // is repeated by the next call.
    if (!initialised) {
        if (!RandomBytes(&clockSequence, sizeof clockSequence)) return ERROR_NOT_ENOUGH_MEMORY;
        if (!AdapterAddress(node)) {
            if (!RandomBytes(node, sizeof node)) return ERROR_NOT_ENOUGH_MEMORY;
            node[0] |= 0x01; // multicast bit: not a real adapter address
            localOnly = true;
        }
        initialised = true;
    }
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // 100 ns intervals since 1582-10-15, the start of the Gregorian calendar.
    uint64_t now = static_cast<uint64_t>(ts.tv_sec) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec) / 100 +
                   0x01B21DD213814000ull;
    // Keeps the time strictly rising within the process when two calls fall in one 100 ns interval
    // or the clock is set back: with lastTime 1000 and a reading of 990, 1001 is used.
    if (now <= lastTime) now = lastTime + 1;
    lastTime = now;
    // The 60-bit time is split with its low 32 bits first, then the middle 16, then the top 12
    // beside version 1. UUIDs made in sequence therefore do not sort by time when compared from
    // Data1 on.
    uuid->Data1 = static_cast<DWORD>(now);
    uuid->Data2 = static_cast<WORD>(now >> 32);
    uuid->Data3 = static_cast<WORD>(((now >> 48) & 0x0FFF) | 0x1000);
    uuid->Data4[0] = static_cast<BYTE>(((clockSequence >> 8) & 0x3F) | 0x80);
    uuid->Data4[1] = static_cast<BYTE>(clockSequence);
    std::copy(node, node + 6, uuid->Data4 + 2);
    return localOnly ? RPC_S_UUID_LOCAL_ONLY : RPC_S_OK;
}

HRESULT CoCreateGuid(GUID* guid) {
    if (!guid) return E_INVALIDARG;
    const LONG status = UuidCreate(guid);
    return status == RPC_S_OK ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

std::wstring GuidToString(REFGUID guid) {
    return Format(guid, true, true);
}

bool GuidFromString(const std::wstring& text, GUID& out) {
    GUID g;
    // The length picks the form. Zero characters embedded in the string are still rejected by the
    // parsers, and out keeps its value on failure.
    const bool ok = text.size() == 38   ? ParseBraced(text.c_str(), g)
                    : text.size() == 36 ? ParseBare(text.c_str(), g)
                                        : false;
    if (ok) out = g;
    return ok;
}
