// The playlist file formats: ASX, reference lists, M3U and text lists and PLS
// read into the playlist, and the list written as ASX.

#include "online/PlayListMain.h"

#include "common/DebugTrace.h"
#include "common/PathFunctions.h"
#include "common/YXmp.h"
#include "online/PlaylistLinks.h"
#include "online/browser/OnlineText.h"
#include "platform/core/AtomicFiles.h"
#include "platform/core/Files.h"
#include "platform/profile/IniDocument.h"
#include "platform/text/TextConv.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace playlistformats {

using vek::online::LowerExtension;

constexpr size_t kMaxHref = 2084;
// INI playlists are read whole; larger ones are not playlists anyone wrote.
constexpr LONGLONG kMaxIniPlaylist = 16 << 20;

// A list file opened for reading: a regular file only, and never with an open
// that waits (a FIFO named like a list would wait for a writer).
FILE* OpenListFile(const std::wstring& file) {
    const int fd = ::open(vek::PathToNative(file).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    FILE* in = ::fdopen(fd, "rb");
    if (!in) ::close(fd);
    return in;
}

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
        FILE* in = OpenListFile(file);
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

// A line of a list keeps at most this many characters (an entry's path is cut
// far shorter); the rest of a longer line is passed over, not read as lines
// of its own.
constexpr size_t kMaxListLine = 65536;

// The lines of a text list: ANSI text (in the thread's code page), UTF-8 after
// its byte order mark, or UTF-16 in either order after its mark. A line ends
// at LF; what a line holds beyond kMaxListLine characters is dropped.
class ListLines {
public:
    // False when the file cannot be read or is no text: a zero among its first
    // 1,024 bytes (a zero character, in UTF-16).
    bool Open(const std::wstring& file) {
        in_.reset(OpenListFile(file));
        if (!in_) return false;
        unsigned char head[1024];
        const size_t length = std::fread(head, 1, sizeof head, in_.get());
        size_t skip = 0;
        if (length >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
            encoding_ = Utf16Le;
            skip = 2;
        } else if (length >= 2 && head[0] == 0xFE && head[1] == 0xFF) {
            encoding_ = Utf16Be;
            skip = 2;
        } else if (length >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
            encoding_ = Utf8;
            skip = 3;
        }
        if (encoding_ == Utf16Le || encoding_ == Utf16Be) {
            for (size_t i = skip; i + 1 < length; i += 2)
                if (head[i] == 0 && head[i + 1] == 0) return false;
        } else if (std::memchr(head, 0, length)) {
            return false;
        }
        return std::fseek(in_.get(), static_cast<long>(skip), SEEK_SET) == 0;
    }

    bool Next(std::wstring& line) {
        bytes_.clear();
        const bool wide = encoding_ == Utf16Le || encoding_ == Utf16Be;
        const size_t unit = wide ? 2 : 1;
        bool any = false;
        for (;;) {
            int c = std::getc(in_.get());
            if (c == EOF) break;
            any = true;
            int second = 0;
            if (wide) {
                second = std::getc(in_.get());
                if (second == EOF) break;
            }
            const unsigned value = !wide                  ? static_cast<unsigned>(c)
                                   : encoding_ == Utf16Le ? static_cast<unsigned>(c | second << 8)
                                                          : static_cast<unsigned>(c << 8 | second);
            if (value == '\n') break;
            if (bytes_.size() < kMaxListLine * unit) {
                bytes_.push_back(static_cast<char>(c));
                if (wide) bytes_.push_back(static_cast<char>(second));
            }
        }
        if (!any) return false;
        switch (encoding_) {
        case Utf16Le:
            line = vek::text::Utf16LeToWide(bytes_.data(), bytes_.size());
            break;
        case Utf16Be:
            line = vek::text::Utf16BeToWide(bytes_.data(), bytes_.size());
            break;
        case Utf8:
            line = vek::text::Utf8ToWide(bytes_);
            break;
        default:
            line = vek::text::CodePageToWide(CP_ACP, bytes_);
            break;
        }
        return true;
    }

private:
    enum Encoding { Ansi, Utf8, Utf16Le, Utf16Be } encoding_ = Ansi;
    std::unique_ptr<FILE, int (*)(FILE*)> in_{nullptr, std::fclose};
    std::string bytes_;
};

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
    // The elements a repeat holds are read in its place, and the walk goes on
    // after it: the levels entered, each with the index of its next child.
    std::vector<std::pair<const Yul::YXmpData*, size_t>> levels{{xmp.root.get(), 0}};
    while (!levels.empty()) {
        auto& [level, next] = levels.back();
        if (next >= level->children.size()) {
            levels.pop_back();
            continue;
        }
        const Yul::YXmpData* child = level->children[next++].get();
        if (child->kind != Yul::XmpElement) continue;
        if (child->name == L"title") {
            const Yul::YXmpData* text = child->GetTextChild();
            if (text && !text->GetText().empty()) playlistTitle = text->GetText();
        } else if (child->name == L"repeat") {
            levels.emplace_back(child, 0);
        } else if (child->name == L"entry") {
            const Yul::YXmpData* ref = child->FindChild(L"ref");
            if (!ref) continue;
            std::wstring href = FirstNonEmptyAttribute(ref, {L"href", L"HREF", L"Href"});
            if (href.size() > kMaxHref) href.resize(kMaxHref);
            // An address the list may not name is passed over (a list from
            // the network names streams only, read against its own address).
            if (!href.empty() && !vek::online::ResolvePlaylistEntry(href, ReadingListUrl(), L"", href))
                continue;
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
            if (Tracing())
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
        ++read;
        std::wstring path;
        if (!vek::online::ResolvePlaylistEntry(*value, ReadingListUrl(), L"", path)) continue;
        AddPlaylistFile(playlistformats::Entry(path, path, std::wstring(), 1));
    }
    return read > 0 ? 1 : 0;
}

int CPlayListMain::ReadM3uPlaylist(const std::wstring& title, const std::wstring& file, const std::wstring& subtitle) {
    const std::wstring extension = vek::online::LowerExtension(file);
    if ((extension != L".m3u" && extension != L".asx" && extension != L".txt" && extension != L".tmp") ||
        !vek::online::IsExistingFile(file))
        return 0;
    const std::wstring base = Yul::GetParentFolder(file);
    const std::wstring listUrl = ReadingListUrl();
    playlistformats::ListLines lines;
    if (!lines.Open(file)) return 0;

    int added = 0;
    std::wstring text;
    while (lines.Next(text)) {
        if (!text.empty() && text[0] == L'#') continue;
        const std::wstring entryTitle = vek::online::TrimWhiteRight(text);
        std::wstring path = vek::online::TrimWhite(text);
        if (path.empty() || !vek::online::ResolvePlaylistEntry(path, listUrl, base, path)) continue;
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
        std::wstring path;
        if (!vek::online::ResolvePlaylistEntry(*fileValue, ReadingListUrl(), base, path)) continue;
        AddPlaylistFile(playlistformats::Entry(entryTitle, path, subtitle, 1));
    }
    return 1;
}

int CPlayListMain::SaveAsx(const std::wstring& path, bool privateFile) const {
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
    const bool written = privateFile ? vek::WritePrivateFileAtomically(path, bytes.data(), bytes.size())
                                     : vek::WriteFileAtomically(path, bytes.data(), bytes.size());
    return written ? 1 : 0;
}
