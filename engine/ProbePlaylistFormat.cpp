// The playlist-form probe of the playlist import: which reader a playlist
// file or URL needs.

#include "engine/CheckMediaFormat.h"

#include "common/HttpGetFile.h"
#include "common/IniFunctions.h"
#include "common/PathFunctions.h"
#include "common/PercentEncoding.h"
#include "common/UrlFunctions.h"
#include "engine/FileWrapper.h"
#include "engine/FormatRecognisers.h"
#include "platform/core/Files.h"
#include "platform/text/Case.h"

#include <cstring>

namespace {

int LowerAscii(BYTE c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

bool EqualsNoCaseAscii(const BYTE* bytes, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (LowerAscii(bytes[i]) != LowerAscii(static_cast<BYTE>(text[i]))) return false;
    return true;
}

// "<asx" within the first 20 byte offsets, as UTF-16LE after FF FE or as bytes.
bool HasAsxTag(const std::wstring& path) {
    FileWrapperGeneral file;
    if (!file.Open(path, IFileWrapper::kModeRead)) return false;
    BYTE bom[2];
    const bool utf16 = ProbeReadAt(&file, 0, bom, 2) && bom[0] == 0xFF && bom[1] == 0xFE;
    for (int offset = 0; offset < 20; ++offset) {
        BYTE bytes[8];
        if (utf16) {
            if (!ProbeReadAt(&file, offset, bytes, 8)) return false;
            bool match = true;
            for (int i = 0; i < 4 && match; ++i)
                match = bytes[2 * i + 1] == 0 && EqualsNoCaseAscii(bytes + 2 * i, "<asx" + i, 1);
            if (match) return true;
        } else {
            if (!ProbeReadAt(&file, offset, bytes, 4)) return false;
            if (EqualsNoCaseAscii(bytes, "<asx", 4)) return true;
        }
    }
    return false;
}

bool HasReferenceHeader(const std::wstring& path) {
    FileWrapperGeneral file;
    if (!file.Open(path, IFileWrapper::kModeRead)) return false;
    for (int offset = 0; offset < 20; ++offset) {
        BYTE bytes[11];
        if (!ProbeReadAt(&file, offset, bytes, 11)) return false;
        if (EqualsNoCaseAscii(bytes, "[Reference]", 11)) return true;
    }
    return false;
}

bool LooksLikeM3u(const std::wstring& path) {
    FileWrapperGeneral file;
    if (!file.Open(path, IFileWrapper::kModeRead)) return false;
    BYTE bytes[1024];
    const uint32_t n = ProbeReadUpTo(&file, 0, bytes, sizeof(bytes));
    if (std::memchr(bytes, 0, n)) return false;
    if (vek::text::ToLower(Yul::GetFileExtension(path)) == L".m3u") return true;
    for (const char* prefix : {"http://", "mms://", "mmst://"}) {
        const size_t length = std::strlen(prefix);
        if (n >= length && EqualsNoCaseAscii(bytes, prefix, length)) return true;
    }
    return false;
}

bool LooksLikePls(const std::wstring& path) {
    const std::wstring extension = vek::text::ToLower(Yul::GetFileExtension(path));
    if (extension != L".pls" && extension != L".tmp") return false;
    if (!Yul::FileExistsAtPath(path)) return false;
    return Yul::AppIniReadInt(L"playlist", L"NumberOfEntries", -1, path) != -1;
}

} // namespace

int ProbePlaylistUrl(const std::wstring& path) {
    const std::wstring escaped = vek::text::ToLower(Yul::UrlEscapeAnsi(path));
    const std::wstring extension = vek::text::ToLower(Yul::GetUrlFileExtension(escaped));
    bool playlistExtension = false;
    for (const wchar_t* known : {L".asx", L".wmx", L".wvx", L".m3u", L".pls"})
        playlistExtension = playlistExtension || extension == known;
    if (!playlistExtension) return MediaFormat::PlaylistNone;
    if (escaped.rfind(L"http://", 0) != 0 && escaped.rfind(L"www.", 0) != 0) return MediaFormat::PlaylistNone;

    const std::wstring copy = Yul::MakeTempFileName();
    if (copy.empty()) return MediaFormat::PlaylistNone;
    int result = MediaFormat::PlaylistNone;
    if (Yul::HttpGetFile(path.c_str(), copy.c_str(), nullptr, nullptr, TRUE, L"CheckFormat", 128, TRUE, nullptr,
                         nullptr, nullptr)) {
        result = ProbePlaylistFormat(copy);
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
    if (HasAsxTag(path)) return MediaFormat::PlaylistAsx;
    if (HasReferenceHeader(path)) return MediaFormat::PlaylistReference;
    if (LooksLikeM3u(path)) return MediaFormat::PlaylistM3u;
    if (LooksLikePls(path)) return MediaFormat::PlaylistPls;
    return MediaFormat::PlaylistNone;
}
