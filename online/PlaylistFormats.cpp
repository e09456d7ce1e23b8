// The playlist file formats: ASX, reference lists, M3U and text lists and PLS
// read into the playlist, and the list written as ASX.

#include "online/PlayListMain.h"

#include "common/DebugTrace.h"
#include "common/PathFunctions.h"
#include "common/YXmp.h"
#include "online/browser/OnlineText.h"
#include "platform/core/Files.h"
#include "platform/profile/IniDocument.h"
#include "platform/text/TextConv.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>

namespace {

namespace playlistformats {

using vek::online::LowerExtension;

constexpr size_t kMaxHref = 2084;
// INI playlists are read whole; larger ones are not playlists anyone wrote.
constexpr LONGLONG kMaxIniPlaylist = 16 << 20;

PlaylistAddRequest Entry(const std::wstring& title, const std::wstring& path, const std::wstring& subtitle,
                         int probe, LONGLONG start = 0, LONGLONG duration = 0) {
    PlaylistAddRequest request;
    request.strTitle = title;
    request.strPath = path;
    request.strSubtitle = subtitle;
    request.nStart = start;
    request.nDuration = duration;
    request.bProbe = probe;
    return request;
}

// One section of an INI playlist, read once: values by name without case, the
// first of a name winning, blanks trimmed and one pair of quotes removed, as
// the profile functions answer them.
class IniSection {
public:
    bool Load(const std::wstring& file, const wchar_t* section) {
        if (Yul::GetFileSize64(file) > kMaxIniPlaylist) return false;
        FILE* in = std::fopen(vek::PathToNative(file).c_str(), "rb");
        if (!in) return false;
        std::string bytes;
        char buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, got);
        std::fclose(in);
        const auto document = vek::profile::IniDocument::Decode(bytes, GetACP());
        for (const std::wstring& line : document.SectionEntries(section)) {
            const size_t equals = line.find(L'=');
            if (equals == std::wstring::npos) continue;
            std::wstring name = vek::profile::FoldIniName(vek::profile::TrimIni(std::wstring_view(line).substr(0, equals)));
            std::wstring value(vek::profile::TrimIni(std::wstring_view(line).substr(equals + 1)));
            if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            if (value.size() > 9999) value.resize(9999);
            values_.emplace(std::move(name), std::move(value));
        }
        return true;
    }
    // The value, or nothing when the key is missing.
    const std::wstring* Find(const std::wstring& key) const {
        auto it = values_.find(vek::profile::FoldIniName(key));
        return it == values_.end() ? nullptr : &it->second;
    }
    // The numbers n of the keys named prefix + n (n written without leading zeros).
    std::set<long long> NumberedKeys(const std::wstring& prefix) const {
        const std::wstring folded = vek::profile::FoldIniName(prefix);
        std::set<long long> numbers;
        for (const auto& [name, value] : values_) {
            if (name.size() <= folded.size() || name.compare(0, folded.size(), folded) != 0) continue;
            const std::wstring digits = name.substr(folded.size());
            if (digits.size() > 18 || digits[0] < L'1' || digits[0] > L'9') continue;
            bool allDigits = true;
            for (const wchar_t c : digits) allDigits = allDigits && c >= L'0' && c <= L'9';
            if (allDigits) numbers.insert(std::stoll(digits));
        }
        return numbers;
    }

private:
    std::unordered_map<std::wstring, std::wstring> values_;
};

// A list line names a path relative to the list unless it is absolute or carries a scheme.
bool IsRelativeEntry(const std::wstring& path) {
    if (path.empty() || path[0] == L'/') return false;
    size_t i = 0;
    const auto isAlpha = [](wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); };
    if (!isAlpha(path[0])) return true;
    while (i < path.size() && (isAlpha(path[i]) || (path[i] >= L'0' && path[i] <= L'9') || path[i] == L'+' ||
                               path[i] == L'-' || path[i] == L'.'))
        ++i;
    return !(i < path.size() && path[i] == L':');
}

std::wstring FirstNonEmptyAttribute(const Yul::YXmpData* element, std::initializer_list<const wchar_t*> names) {
    if (!element) return std::wstring();
    for (const wchar_t* name : names) {
        std::wstring value = element->GetAttributeOr(name, L"");
        if (!value.empty()) return value;
    }
    return std::wstring();
}

} // namespace playlistformats

} // namespace

LONGLONG ParseClockTime(const std::wstring& text) {
    const std::wstring trimmed = vek::online::TrimWhite(text);
    LONGLONG parts[3] = {0, 0, 0};
    int count = 0;
    size_t at = 0;
    while (at <= trimmed.size()) {
        const size_t colon = std::min(trimmed.find(L':', at), trimmed.size());
        if (count == 3 || colon == at) return 0;
        LONGLONG value = 0;
        for (size_t i = at; i < colon; ++i) {
            const wchar_t c = trimmed[i];
            if (c < L'0' || c > L'9') return 0;
            value = value > (LLONG_MAX - 9) / 10 ? LLONG_MAX : value * 10 + (c - L'0');
        }
        parts[count++] = value;
        at = colon + 1;
    }
    const LONGLONG total = vek::online::SaturatingMultiply(parts[0], 3600);
    const LONGLONG minutes = vek::online::SaturatingMultiply(parts[1], 60);
    LONGLONG sum = 0;
    if (__builtin_add_overflow(total, minutes, &sum) || __builtin_add_overflow(sum, parts[2], &sum)) return LLONG_MAX;
    return sum;
}

int CPlayListMain::ReadAsxPlaylist(const std::wstring& title, const std::wstring& file, const std::wstring& subtitle) {
    using namespace playlistformats;
    const std::wstring extension = LowerExtension(file);
    if ((extension != L".asx" && extension != L".wmx" && extension != L".wvx" && extension != L".asf" &&
         extension != L".tmp") ||
        !vek::online::IsExistingFile(file))
        return 0;
    Yul::YXmp xmp;
    xmp.dropBareAttributes = TRUE;
    if (!xmp.LoadFile(file) || !xmp.root) return 0;

    std::wstring playlistTitle;
    const Yul::YXmpData* level = xmp.root.get();
    for (size_t i = 0; i < level->children.size(); ++i) {
        const Yul::YXmpData* child = level->children[i].get();
        if (child->kind != Yul::XmpElement) continue;
        if (child->name == L"title") {
            const Yul::YXmpData* text = child->GetTextChild();
            if (text && !text->GetText().empty()) playlistTitle = text->GetText();
        } else if (child->name == L"repeat") {
            // The walk goes on inside the repeat and ends with it.
            level = child;
            i = static_cast<size_t>(-1);
        } else if (child->name == L"entry") {
            const Yul::YXmpData* ref = child->FindChild(L"ref");
            if (!ref) continue;
            std::wstring href = FirstNonEmptyAttribute(ref, {L"href", L"HREF", L"Href"});
            if (href.size() > kMaxHref) href.resize(kMaxHref);
            const LONGLONG start = ParseClockTime(
                FirstNonEmptyAttribute(child->FindChild(L"StartTime"), {L"value", L"VALUE", L"Value"}));
            const LONGLONG duration = ParseClockTime(
                FirstNonEmptyAttribute(child->FindChild(L"Duration"), {L"value", L"VALUE", L"Value"}));
            std::wstring entryTitle;
            if (const Yul::YXmpData* titleElement = child->FindChild(L"title")) {
                if (!titleElement->children.empty()) entryTitle = titleElement->children.front()->GetText();
            } else {
                entryTitle = playlistTitle.empty() ? href : playlistTitle;
            }
            if (entryTitle.empty()) entryTitle = playlistTitle.empty() ? href : playlistTitle;
            Yul::TraceToReceiver(L"ASX entry [%s] [%s] %lld %lld", entryTitle, href, start, duration);
            if (href.empty()) continue;
            const bool nested = href.size() >= 4 && href.compare(href.size() - 4, 4, L".asx") == 0;
            if (nested)
                AddPlaylistFile(Entry(entryTitle, href, subtitle, 1));
            else
                AddPlaylistFile(Entry(entryTitle, href, subtitle, 0, start, duration));
        }
    }
    return 1;
}

int CPlayListMain::ReadReferencePlaylist(const std::wstring& title, const std::wstring& file,
                                         const std::wstring& subtitle) {
    playlistformats::IniSection section;
    if (!section.Load(file, L"Reference")) return 0;
    int read = 0;
    for (long long n = 1;; ++n) {
        const std::wstring* value = section.Find(L"Ref" + std::to_wstring(n));
        if (!value || value->empty()) break;
        AddPlaylistFile(playlistformats::Entry(*value, *value, std::wstring(), 1));
        ++read;
    }
    return read > 0 ? 1 : 0;
}

int CPlayListMain::ReadM3uPlaylist(const std::wstring& title, const std::wstring& file, const std::wstring& subtitle) {
    const std::wstring extension = vek::online::LowerExtension(file);
    if ((extension != L".m3u" && extension != L".asx" && extension != L".txt" && extension != L".tmp") ||
        !vek::online::IsExistingFile(file))
        return 0;
    const std::wstring base = Yul::GetParentFolder(file);
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(vek::PathToNative(file).c_str(), "rb"), std::fclose);
    if (!in) return 0;
    char head[1024];
    const size_t headLength = std::fread(head, 1, sizeof head, in.get());
    if (std::memchr(head, 0, headLength)) return 0; // not a text file
    std::rewind(in.get());

    int added = 0;
    char line[1024];
    while (std::fgets(line, sizeof line, in.get())) {
        if (line[0] == '#') continue;
        const std::wstring text = vek::text::CodePageToWide(CP_ACP, line);
        const std::wstring entryTitle = vek::online::TrimWhiteRight(text);
        std::wstring path = vek::online::TrimWhite(text);
        if (path.empty()) continue;
        if (playlistformats::IsRelativeEntry(path)) path = Yul::CombinePath(base, path);
        AddPlaylistFile(playlistformats::Entry(entryTitle, path, subtitle, 1));
        ++added;
    }
    return added > 0 ? 1 : 0;
}

int CPlayListMain::ReadPlsPlaylist(const std::wstring& title, const std::wstring& file, const std::wstring& subtitle) {
    const std::wstring extension = vek::online::LowerExtension(file);
    if ((extension != L".pls" && extension != L".tmp") || !vek::online::IsExistingFile(file)) return 0;
    const std::wstring base = Yul::GetParentFolder(file);
    playlistformats::IniSection section;
    if (!section.Load(file, L"playlist")) return 0;
    const std::wstring* count = section.Find(L"NumberOfEntries");
    if (!count) return 0;
    const long long entries = vek::online::LeadingInt(*count);
    if (entries == -1) return 0;
    // Only numbers that have a file can add anything, so a huge count costs nothing.
    for (const long long n : section.NumberedKeys(L"File")) {
        if (n > entries) break;
        const std::wstring* fileValue = section.Find(L"File" + std::to_wstring(n));
        if (!fileValue || fileValue->empty()) continue;
        const std::wstring* titleValue = section.Find(L"Title" + std::to_wstring(n));
        const std::wstring entryTitle = titleValue && !titleValue->empty() ? *titleValue : *fileValue;
        std::wstring path = *fileValue;
        if (playlistformats::IsRelativeEntry(path)) path = Yul::CombinePath(base, path);
        AddPlaylistFile(playlistformats::Entry(entryTitle, path, subtitle, 1));
    }
    return 1;
}

int CPlayListMain::SaveAsx(const std::wstring& path) const {
    std::wstring text = L"<asx version = \"3.0\" >\r\n";
    for (const auto& item : m_arrItems) {
        text += L"\t<entry>\r\n\t\t<title>";
        text += Yul::XmlEscape(item->m_strTitle, 1);
        text += L"</title>\r\n\t\t<ref href = \"";
        text += Yul::XmlEscape(item->m_strPath, 1);
        text += L"\" />\r\n\t</entry>\r\n";
    }
    text += L"</asx>\r\n";
    std::vector<uint8_t> bytes{0xFF, 0xFE};
    const std::vector<uint8_t> body = vek::text::WideToUtf16Le(text);
    bytes.insert(bytes.end(), body.begin(), body.end());
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size() ? 1 : 0;
}
