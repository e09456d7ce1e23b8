// The playlist-form probe of the playlist import: which reader a playlist
// file or URL needs. The content rules share one read of the file's head.

#include "engine/CheckMediaFormat.h"

#include "common/HttpGetFile.h"
#include "common/IniFunctions.h"
#include "common/PathFunctions.h"
#include "common/PercentEncoding.h"
#include "common/UrlFunctions.h"
#include "platform/core/Files.h"
#include "platform/text/Case.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int LowerAscii(BYTE c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

bool EqualsNoCaseAscii(const BYTE* bytes, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (LowerAscii(bytes[i]) != LowerAscii(static_cast<BYTE>(text[i]))) return false;
    return true;
}

// What every content rule looks at: the first 1,024 bytes of the file, read
// once. Only a regular file is read, and its open never waits: a FIFO or a
// device named like a playlist is none (its open would wait for a writer or
// its reads never end).
struct PlaylistHead {
    BYTE bytes[1024];
    uint32_t size = 0;
};

bool ReadPlaylistHead(const std::wstring& path, PlaylistHead& head) {
    const std::string native = vek::PathToNative(path);
    int fd;
    do {
        fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    while (regular && head.size < sizeof head.bytes) {
        const ssize_t got = ::read(fd, head.bytes + head.size, sizeof head.bytes - head.size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        head.size += static_cast<uint32_t>(got);
    }
    ::close(fd);
    return regular;
}

bool HeadHasUtf16Mark(const PlaylistHead& head) {
    return head.size >= 2 && head.bytes[0] == 0xFF && head.bytes[1] == 0xFE;
}

// "<asx" within the first 20 byte offsets, as UTF-16LE after FF FE or as bytes.
bool HasAsxTag(const PlaylistHead& head) {
    const bool utf16 = HeadHasUtf16Mark(head);
    for (uint32_t offset = 0; offset < 20; ++offset) {
        const BYTE* bytes = head.bytes + offset;
        if (utf16) {
            if (offset + 8 > head.size) return false;
            bool match = true;
            for (int i = 0; i < 4 && match; ++i)
                match = bytes[2 * i + 1] == 0 && EqualsNoCaseAscii(bytes + 2 * i, "<asx" + i, 1);
            if (match) return true;
        } else {
            if (offset + 4 > head.size) return false;
            if (EqualsNoCaseAscii(bytes, "<asx", 4)) return true;
        }
    }
    return false;
}

bool HasReferenceHeader(const PlaylistHead& head) {
    for (uint32_t offset = 0; offset < 20; ++offset) {
        if (offset + 11 > head.size) return false;
        if (EqualsNoCaseAscii(head.bytes + offset, "[Reference]", 11)) return true;
    }
    return false;
}

// Text without a zero among its first bytes; a UTF-16 list (with its byte
// order mark) is text too when no character of it is zero. The text from its
// first character on, as single bytes (UTF-16 units above 0xFF become '?').
bool HeadText(const PlaylistHead& head, std::string& text) {
    const BYTE* bytes = head.bytes;
    const uint32_t size = head.size;
    const bool little = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    const bool big = size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    if (little || big) {
        for (uint32_t i = 2; i + 1 < size; i += 2) {
            const unsigned unit = little ? bytes[i] | bytes[i + 1] << 8 : bytes[i] << 8 | bytes[i + 1];
            if (unit == 0) return false;
            text.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
        }
        return true;
    }
    if (std::memchr(bytes, 0, size)) return false;
    uint32_t from = 0;
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) from = 3;
    text.assign(reinterpret_cast<const char*>(bytes) + from, size - from);
    return true;
}

bool LooksLikeM3u(const std::wstring& path, const PlaylistHead& head) {
    std::string text;
    if (!HeadText(head, text)) return false;
    if (vek::text::ToLower(Yul::GetFileExtension(path)) == L".m3u") return true;
    for (const char* prefix : {"http://", "mms://", "mmst://"}) {
        const size_t length = std::strlen(prefix);
        if (text.size() >= length &&
            EqualsNoCaseAscii(reinterpret_cast<const BYTE*>(text.data()), prefix, length))
            return true;
    }
    return false;
}

bool LooksLikePls(const std::wstring& path) {
    const std::wstring extension = vek::text::ToLower(Yul::GetFileExtension(path));
    if (extension != L".pls" && extension != L".tmp") return false;
    return Yul::AppIniReadInt(L"playlist", L"NumberOfEntries", -1, path) != -1;
}

} // namespace

bool IsPlaylistUrl(const std::wstring& path) {
    // The prefix first, as escaping leaves it: most paths have none.
    auto startsWith = [&](const char* prefix) {
        size_t i = 0;
        for (; prefix[i]; ++i)
            if (i >= path.size() || LowerAscii(static_cast<BYTE>(path[i] < 0x80 ? path[i] : 0)) != prefix[i])
                return false;
        return true;
    };
    if (!startsWith("http://") && !startsWith("www.")) return false;
    const std::wstring escaped = vek::text::ToLower(Yul::UrlEscapeAnsi(path));
    if (escaped.rfind(L"http://", 0) != 0 && escaped.rfind(L"www.", 0) != 0) return false;
    const std::wstring extension = vek::text::ToLower(Yul::GetUrlFileExtension(escaped));
    for (const wchar_t* known : {L".asx", L".wmx", L".wvx", L".m3u", L".pls"})
        if (extension == known) return true;
    return false;
}

int ProbePlaylistUrl(const std::wstring& path) {
    if (!IsPlaylistUrl(path)) return MediaFormat::PlaylistNone;

    const std::wstring copy = Yul::MakeTempFileName();
    if (copy.empty()) return MediaFormat::PlaylistNone;
    int result = MediaFormat::PlaylistNone;
    if (Yul::HttpGetFile(path.c_str(), copy.c_str(), nullptr, nullptr, TRUE, L"CheckFormat", 128, TRUE, nullptr,
                         nullptr, nullptr)) {
        result = ProbeDownloadedPlaylist(copy, path);
    } else if (!Yul::HttpGetFileOpenFailed.load()) {
        switch (Yul::HttpGetStatusCode(path.c_str())) {
        case 401:
            result = MediaFormat::PlaylistHttp401;
            break;
        case 403:
            result = MediaFormat::PlaylistHttp403;
            break;
        case 404:
            result = MediaFormat::PlaylistHttp404;
            break;
        case 406:
            result = MediaFormat::PlaylistHttp406;
            break;
        case 503:
            result = MediaFormat::PlaylistHttp503;
            break;
        default:
            break;
        }
    }
    DeleteFileW(copy.c_str());
    return result;
}

int ProbePlaylistFormat(const std::wstring& path) {
    const int byUrl = ProbePlaylistUrl(path);
    if (byUrl != MediaFormat::PlaylistNone) return byUrl;
    return ProbeLocalPlaylistFormat(path);
}

int ProbeDownloadedPlaylist(const std::wstring& copy, const std::wstring& url) {
    PlaylistHead head;
    const int format = ProbeLocalPlaylistFormat(copy);
    if (format != MediaFormat::PlaylistNone) return format;
    // The copy has lost the list's name: an ".m3u" address that brings text is
    // a list whatever its first line ("#EXTM3U", a relative entry).
    std::string text;
    if (vek::text::ToLower(Yul::GetUrlFileExtension(vek::text::ToLower(Yul::UrlEscapeAnsi(url)))) ==
            L".m3u" &&
        ReadPlaylistHead(copy, head) && HeadText(head, text))
        return MediaFormat::PlaylistM3u;
    return MediaFormat::PlaylistNone;
}

int ProbeLocalPlaylistFormat(const std::wstring& path) {
    PlaylistHead head;
    if (!ReadPlaylistHead(path, head)) return MediaFormat::PlaylistNone;
    if (HasAsxTag(head)) return MediaFormat::PlaylistAsx;
    if (HasReferenceHeader(head)) return MediaFormat::PlaylistReference;
    if (LooksLikeM3u(path, head)) return MediaFormat::PlaylistM3u;
    if (LooksLikePls(path)) return MediaFormat::PlaylistPls;
    return MediaFormat::PlaylistNone;
}
