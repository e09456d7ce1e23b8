// Registered window messages: one table per user, shared by all processes
// through a file of the runtime folder that is read and extended under an
// exclusive lock. Registration runs in static initialisers, so everything here
// lives in function-local objects made on first use.

#include "platform/core/WinError.h"
#include "platform/text/TextConv.h"
#include "platform/user/RuntimeDir.h"
#include "platform/user/UserInternal.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace vek::user::detail {
namespace {

constexpr UINT kFirst = 0xC000;
constexpr UINT kLast = 0xFFFF;

struct Cache {
    std::mutex lock;
    std::unordered_map<std::wstring, UINT> byName; // folded name -> number
    UINT nextLocal = kFirst;                       // used only without a runtime folder
};

Cache& TheCache() {
    static Cache* cache = new Cache; // never destroyed: other static destructors may still register
    return *cache;
}

// The table file stores UTF-8; encoded here so that no other layer's static
// state is needed during static initialisation.
std::string EncodeName(std::wstring_view name) {
    std::string out;
    auto put = [&out](uint32_t c) {
        if (c < 0x80) {
            if (c < 0x20 || c == '%' || c == 0x7F) {
                char buf[4];
                std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned>(c));
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (wchar_t ch : name) {
        uint32_t c = static_cast<uint32_t>(ch);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        put(c);
    }
    return out;
}

// Lenient decoder: a malformed sequence becomes U+FFFD (such a line can only
// come from a damaged file and will simply never match).
std::wstring DecodeName(std::string_view s) {
    std::wstring out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '%' && i + 2 < s.size()) {
            unsigned v = 0;
            if (std::sscanf(std::string(s.substr(i + 1, 2)).c_str(), "%2x", &v) == 1) {
                out += static_cast<wchar_t>(v);
                i += 3;
                continue;
            }
        }
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            out += L'\xFFFD';
            ++i;
            continue;
        }
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool bad = false;
        for (int k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) bad = true;
            cp = (cp << 6) | (cc & 0x3F);
        }
        out += bad ? L'\xFFFD' : static_cast<wchar_t>(cp);
        i += bad ? 1 : len;
    }
    return out;
}

// Looks the name up in the shared table, adding it when absent. 0 when the
// table is full or unusable.
UINT LookUpShared(const std::string& path, std::wstring_view name, const std::wstring& folded,
                  std::unordered_map<std::wstring, UINT>& learned) {
    UINT result = 0;
    bool opened = WithLockedFile(path, [&](int fd) {
        std::string content;
        if (!ReadAll(fd, content)) return;
        std::unordered_map<UINT, bool> used;
        UINT highest = kFirst - 1;
        size_t pos = 0;
        while (pos < content.size()) {
            size_t end = content.find('\n', pos);
            if (end == std::string::npos) break; // a line cut short by a crash is ignored
            std::string_view line(content.data() + pos, end - pos);
            pos = end + 1;
            size_t tab = line.find('\t');
            if (tab == std::string_view::npos || tab == 0 || tab > 4) continue;
            unsigned number = 0;
            if (std::sscanf(std::string(line.substr(0, tab)).c_str(), "%x", &number) != 1) continue;
            if (number < kFirst || number > kLast || used.count(number)) continue;
            std::wstring key = FoldCase(DecodeName(line.substr(tab + 1)));
            if (key.empty()) continue;
            used[number] = true;
            if (number > highest) highest = number;
            learned.emplace(key, number); // a name listed twice keeps its first number
        }
        auto it = learned.find(folded);
        if (it != learned.end()) {
            result = it->second;
            return;
        }
        UINT next = highest + 1;
        if (next > kLast) return;
        char num[8];
        std::snprintf(num, sizeof num, "%04X", next);
        std::string line = std::string(num) + "\t" + EncodeName(name) + "\n";
        if (::lseek(fd, 0, SEEK_END) < 0) return;
        size_t done = 0;
        while (done < line.size()) {
            ssize_t n = ::write(fd, line.data() + done, line.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
        learned[folded] = next;
        result = next;
    });
    return opened ? result : 0;
}

UINT Register(std::wstring_view name) {
    if (name.empty() || name.size() > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring folded = FoldCase(name);
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    auto it = cache.byName.find(folded);
    if (it != cache.byName.end()) return it->second;

    std::string dir = RuntimeDir();
    UINT number = 0;
    if (!dir.empty()) number = LookUpShared(dir + "/window-messages", name, folded, cache.byName);
    if (number == 0 && dir.empty()) {
        // No shared folder: numbers still hold within this process.
        if (cache.nextLocal > kLast) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        number = cache.nextLocal++;
        cache.byName[folded] = number;
    }
    if (number == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return number;
}

} // namespace

// The name a number was registered under in this process (case folded), or empty.
std::wstring RegisteredMessageName(UINT msg) {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    for (const auto& [name, number] : cache.byName)
        if (number == msg) return name;
    return {};
}

} // namespace vek::user::detail

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return vek::user::detail::Register(name);
}

UINT RegisterWindowMessageA(LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string_view narrow(name);
    bool ascii = true;
    for (char c : narrow)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // ASCII names (all the program's) need no code-page conversion, which keeps
    // static-initialisation registrations independent of the text layer.
    std::wstring wide =
        ascii ? std::wstring(narrow.begin(), narrow.end()) : vek::text::CodePageToWide(CP_ACP, narrow);
    return vek::user::detail::Register(wide);
}

BOOL ChangeWindowMessageFilter(UINT, DWORD flag) {
    if (flag != MSGFLT_ADD && flag != MSGFLT_REMOVE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
