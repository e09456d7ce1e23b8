// The source-type check: URL schemes, HTTP answers, extensions and the first
// bytes of the file, in a fixed order.

#include "engine/CheckMediaFormat.h"

#include "common/DebugTrace.h"
#include "common/HttpGetFile.h"
#include "common/PathFunctions.h"
#include "common/PercentEncoding.h"
#include "common/YHttpAsyncFile.h"
#include "engine/FileWrapper.h"
#include "engine/FormatRecognisers.h"
#include "engine/ServiceLinks.h"
#include "platform/core/Files.h"
#include "platform/text/Case.h"

#include <algorithm>
#include <sys/stat.h>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// CheckMediaFormatOf cuts longer paths to this many characters before any test, so the network
// request, the probe and the extension check all see the shortened text.
constexpr size_t kMaxPathLength = 2084;
constexpr uint32_t kProbeWindow = 1024;

// Only the text is lowered, so the prefix must be given in lower case or it can never match. A
// text shorter than the prefix gives false.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    const size_t n = std::wcslen(prefix);
    return text.size() >= n && vek::text::ToLower(text.substr(0, n)) == prefix;
}

// A temporary file of this process, removed when the holder goes.
class TempFileHolder {
public:
    TempFileHolder() = default;
    ~TempFileHolder() { Remove(); }
    // Two holders of one path would both delete the file, so copying is ruled out.
    TempFileHolder(const TempFileHolder&) = delete;
    TempFileHolder& operator=(const TempFileHolder&) = delete;
    // The file held so far is deleted before the new path is stored, so the holder owns one file
    // at a time.
    void Take(std::wstring path) {
        Remove();
        path_ = std::move(path);
    }
    // Clearing the path makes a second call, or the destructor after an explicit call, do nothing.
    void Remove() {
        if (!path_.empty()) DeleteFileW(path_.c_str());
        path_.clear();
    }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

// Five statuses have a code of their own. Everything else, success and 0 included, gives
// NotRecognised, which callers take as "no verdict from the status, go on".
int ErrorCodeForStatus(int status) {
    switch (status) {
    case 401:
        return MediaFormat::Http401;
    case 403:
        return MediaFormat::Http403;
    case 404:
        return MediaFormat::Http404;
    case 406:
        return MediaFormat::Http406;
    case 503:
        return MediaFormat::Http503;
    default:
        return MediaFormat::NotRecognised;
    }
}

// The URL as it is opened: before the first "QUINDLECK" percent-encoded, the
// marker and what follows unchanged.
std::wstring PrepareUrl(const std::wstring& url) {
    // Without the marker the URL is returned exactly as it came, with no encoding at all. The
    // search is case-sensitive and stops at the first marker.
    const size_t marker = url.find(L"QUINDLECK");
    if (marker == std::wstring::npos) return url;
    return Yul::UrlEscapeAnsi(url.substr(0, marker)) + url.substr(marker);
}

// Downloads the first block of a URL into a temporary file. True with the
// holder owning the copy; code gets 60 or 61 for a 404 or 403.
// The answer class of a final status; None for success and for the statuses
// that have a code of their own.
int AnswerForStatus(int status) {
    // By example: 204 gives Answered, 0 gives None, 404 gives None because ErrorCodeForStatus
    // already names it, and 302 or 500 gives ErrorStatus. The callers here pass only 300 and
    // above.
    if (status >= 200 && status < 300) return ServerAnswer::Answered;
    if (status < 300 || ErrorCodeForStatus(status) != MediaFormat::NotRecognised) return ServerAnswer::None;
    return ServerAnswer::ErrorStatus;
}

// A read that failed after the answer began: the body broke off.
bool IsBrokenTransfer(DWORD error) {
    return error == ERROR_INTERNET_CONNECTION_RESET || error == ERROR_INTERNET_CONNECTION_ABORTED ||
           error == ERROR_HTTP_INVALID_SERVER_RESPONSE;
}

// Keeps the strongest sign: a broken transfer or an error status tells more
// than an answer that came.
void NoteAnswer(int* answer, int seen) {
    // This relies on the ServerAnswer values rising with their strength. The note is only ever
    // raised, so the caller must start it at a low value; a null pointer means the caller does not
    // want it.
    if (answer && seen > *answer) *answer = seen;
}

bool DownloadProbeCopy(const std::wstring& url, TempFileHolder& copy, int* code, int* answer) {
    if (url.empty()) return false;
    const std::wstring path = Yul::MakeTempFileName();
    if (path.empty()) return false;
    // The holder takes the path before the download starts, so whatever a failed or partial
    // attempt leaves under that name is removed too.
    copy.Take(path);
    int status = 0;
    bool ok = Yul::HttpGetFile(url.c_str(), path.c_str(), nullptr, nullptr, TRUE, L"CheckFormat", 24, TRUE,
                               nullptr, nullptr, &status) != 0;
    if (!ok) {
        // The second attempt uses the player's agent name. The status is cleared first so that a
        // refusal of the first attempt is not reported when the second gets no status of its own.
        status = 0;
        ok = Yul::HttpGetFile(url.c_str(), path.c_str(), nullptr, nullptr, TRUE, L"NSPlayer", 24, TRUE, nullptr,
                              nullptr, &status) != 0;
    }
    // These codes are set even though the download yields no verdict on the type; the caller
    // passes them into the probe chain, where a later match replaces them.
    if (status == 404) *code = MediaFormat::ProbeCopyNotFound;
    if (status == 403) *code = MediaFormat::ProbeCopyForbidden;
    if (status >= 300) NoteAnswer(answer, AnswerForStatus(status));
    if (!ok) copy.Remove();
    return ok;
}

// Reads from the start of the file whatever was read before. The buffer must hold count bytes;
// RunChain's has 64, which is the largest count it asks for.
bool BytesAt(IFileWrapper* file, uint32_t count, BYTE* out) {
    return ProbeReadAt(file, 0, out, count);
}

// This only prints a line; the chain goes on, because later steps judge the path alone and need no
// open file.
void CantOpen(IFileWrapper* file, const char* line) {
    if (!file->IsOpen()) std::fputs(line, stdout);
}

// The chain over one wrapper; a ProbeInPageError leaves it.
bool RunChain(IFileWrapper* file, const std::wstring& callerPath, bool network, int* code) {
    using namespace MediaFormat;
    // The first match wins, so the order of the steps decides sources that fit several tests.
    // Steps under "local" are skipped for network sources.
    const bool local = !network;
    BYTE b[64];
    // After a probe copy this is the name of the temporary file, while callerPath is still the
    // URL. Scheme tests use this path, the extension test uses callerPath.
    const std::wstring& path = file->GetPath();

    if (RecogniseAvi(file, callerPath, network, code)) return true;
    if (RecogniseAsf(file, callerPath, network, code)) return true;
    if (RecogniseOgg(file, callerPath, network, code)) return true;
    if (local) {
        // Both conditions matter: a file whose size cannot be obtained must not be reported as
        // empty.
        int64_t size = -1;
        if (file->GetSize(&size) && size == 0) {
            *code = EmptyFile;
            return true;
        }
        CantOpen(file, "ERROR, Can't Open File\n");
        if (BytesAt(file, 4, b) && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xBA) {
            *code = MpegProgram;
            return true;
        }
        // Bytes 4 to 7 hold the RIFF length and are not compared; the form type at offset 8 tells
        // this from other RIFF files, such as the CDDA one tested further down.
        if (BytesAt(file, 12, b) && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "CDXA", 4) == 0) {
            *code = VideoCdTrack;
            return true;
        }
        if (BytesAt(file, 4, b) && std::memcmp(b, ".RMF", 4) == 0) {
            *code = RealMedia;
            return true;
        }
        if (BytesAt(file, 4, b) && std::memcmp(b, "FLV\x01", 4) == 0) {
            *code = Flv;
            return true;
        }
        if (BytesAt(file, 4, b) && (std::memcmp(b, "CWS", 3) == 0 || std::memcmp(b, "FWS", 3) == 0)) {
            *code = ShockwaveFlash;
            return true;
        }
    }
    if (RecogniseMp4(file, callerPath, network, code)) return true;
    if (local) {
        if (RecogniseTransportStream(file, callerPath, network, code)) return true;
        if (BytesAt(file, 4, b) && std::memcmp(b, "\x1A\x45\xDF\xA3", 4) == 0) {
            *code = Matroska;
            return true;
        }
        if (BytesAt(file, 12, b) && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "CDDA", 4) == 0) {
            *code = AudioCdTrack;
            return true;
        }
        if (BytesAt(file, 4, b) && std::memcmp(b, "VGM2", 4) == 0) {
            *code = Vgm2;
            return true;
        }
    }
    // These two schemes are compared case-sensitively. IsNetworkUrl does not list them, so
    // CheckMediaFormatOf passes such a path on as local and the steps above have already run on
    // it.
    if (path.rfind(L"ydmb://", 0) == 0) {
        *code = DmbUrl;
        return true;
    }
    if (path.rfind(L"ydtv://", 0) == 0) {
        *code = DtvUrl;
        return true;
    }
    if (IsVeksUrl(path) || IsLengthPrefixedHexParam(path)) {
        *code = ServiceLink;
        return true;
    }
    if (local) {
        CantOpen(file, "ERROR, Can't Open Vek_File\n");
        // The four bytes after the mark form a little-endian number that must exceed 4097: 02 10
        // 00 00 is 4098 and passes, 01 10 00 00 is 4097 and does not. Widening each byte before
        // the shift keeps the top one out of the sign bit of an int.
        if (BytesAt(file, 8, b) && std::memcmp(b, "VEK3", 4) == 0 &&
            (uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24) > 4097) {
            *code = ProductContainer;
            return true;
        }
    }
    static const wchar_t* const kArchives[] = {L".zip", L".rar", L".lzh", L".alz", L".ace", L".tar", L".bz",
                                               L".iso", L".lha", L".cab", L".gz",  L".7z",  L".z"};
    // Archives are told by name alone, and only after the signatures above, so an AVI file renamed
    // to .zip is still reported as AVI. The list must stay in lower case with the leading dot.
    const std::wstring extension = vek::text::ToLower(Yul::GetFileExtension(callerPath));
    for (const wchar_t* archive : kArchives) {
        if (extension == archive) {
            *code = Archive;
            return true;
        }
    }
    // All 64 bytes are needed because the offset of the PE header is stored in the last four,
    // little-endian: 80 00 00 00 points to byte 128. An MZ file without a PE header there is not
    // rejected but falls through to the later steps.
    if (BytesAt(file, 64, b) && b[0] == 'M' && b[1] == 'Z') {
        const uint32_t peOffset = uint32_t(b[60]) | uint32_t(b[61]) << 8 | uint32_t(b[62]) << 16 | uint32_t(b[63]) << 24;
        BYTE pe[248];
        if (ProbeReadAt(file, peOffset, pe, sizeof(pe)) && std::memcmp(pe, "PE\0\0", 4) == 0) {
            *code = Executable;
            return true;
        }
    }
    if (local) {
        if (BytesAt(file, 6, b) && std::memcmp(b, "GIF89a", 6) == 0) {
            *code = Gif;
            return true;
        }
        // Two letters are a weak signature, so the four reserved bytes of the bitmap header must
        // be zero as well.
        if (BytesAt(file, 10, b) && b[0] == 'B' && b[1] == 'M' && b[6] == 0 && b[7] == 0 && b[8] == 0 && b[9] == 0) {
            *code = Bmp;
            return true;
        }
        if (RecogniseJpeg(file, callerPath, network, code)) return true;
        if (BytesAt(file, 8, b) && std::memcmp(b, "\x89PNG\r\n\x1A\n", 8) == 0) {
            *code = Png;
            return true;
        }
        if (RecogniseKezTag(file, callerPath, network, code)) return true;
        if (BytesAt(file, 4, b) && std::memcmp(b, "\x06\x0E\x2B\x34", 4) == 0) {
            *code = Mxf;
            return true;
        }
        if (BytesAt(file, 4, b) && std::memcmp(b, "fLaC", 4) == 0) {
            *code = Flac;
            return true;
        }
    }
    if (StartsWithNoCase(path, L"vekp2p://")) {
        *code = P2pUrl;
        return true;
    }
    if (RecogniseDvd(file, callerPath, network, code)) return true;
    if (RecogniseStreamingScheme(file, callerPath, network, code)) return true;
    // The mark sits at offset 2; the two bytes before it are not compared.
    if (local && BytesAt(file, 5, b) && std::memcmp(b + 2, "AMR", 3) == 0) {
        *code = Amr;
        return true;
    }
    if (BytesAt(file, 7, b) && std::memcmp(b, "#EXTM3U", 7) == 0) {
        *code = ExtendedM3u;
        return true;
    }
    if (RecogniseMpegAudio(file, callerPath, network, code)) return true;
    return false;
}

} // namespace

bool IsNetworkUrl(const std::wstring& path) {
    for (const wchar_t* prefix : {L"http://", L"https://", L"www.", L"avis://", L"ogms://", L"veks://", L"mms://", L"mmst://",
                                  L"mmsu://", L"vekp2p://"})
        if (StartsWithNoCase(path, prefix)) return true;
    return false;
}

bool IsAudioCdTrackPath(const std::wstring& path) {
    // The length test comes first so that the substr below cannot start before the beginning, and
    // path[0] is only read on a non-empty text.
    if (IsNetworkUrl(path) || path.size() < 5 || path[0] != L'/') return false;
    if (vek::text::ToLower(path.substr(path.size() - 4)) != L".cda") return false;
    const size_t slash = path.rfind(L'/');
    // A name directly under the root has no device part to look up.
    if (slash == 0 || slash == std::wstring::npos) return false;
    // A track has no file of its own: its path lies below the drive's device
    // node, which a file name cannot.
    struct stat info {};
    // "/dev/sr0/Track03.cda" is cut at index 8 and "/dev/sr0" exists without being a directory, so
    // it is a track. "/music/a.cda" lies in a directory and is an ordinary file.
    return ::stat(vek::PathToNative(path.substr(0, slash)).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsWildcardPath(const std::wstring& path) {
    // URLs are left out because a question mark there begins the query.
    return !IsNetworkUrl(path) && path.find_first_of(L"*?") != std::wstring::npos;
}

bool IsStreamSourceCode(int code) {
    return code == 0 || code == 7 || code == 26 || code == 27 || code == 46;
}

bool IsDvdSource(const std::wstring& path) {
    FileWrapperMemoryMap file;
    file.SetWindow(kProbeWindow);
    file.Open(path, IFileWrapper::kModeRead);
    int code = MediaFormat::NotRecognised;
    try {
        // The recogniser's true is not enough by itself; the code it stored must be the DVD one
        // too.
        return RecogniseDvd(&file, path, false, &code) && code == MediaFormat::Dvd;
    } catch (const ProbeInPageError&) {
        // Reading through the mapped window can fail after a successful open, so the same test is
        // repeated over plain reads.
        FileWrapperGeneral plain;
        plain.Open(path, IFileWrapper::kModeRead);
        return RecogniseDvd(&plain, path, false, &code) && code == MediaFormat::Dvd;
    }
}

bool ProbeSourceType(IFileWrapper* file, const std::wstring& callerPath, bool networkFlag, int* code) {
    if (!file || !code) return false;
    // Kept because a recogniser may change the code before the window fails. The value may already
    // be one set by DownloadProbeCopy, and the second run has to start from it again.
    const int incoming = *code;
    try {
        return RunChain(file, callerPath, networkFlag, code);
    } catch (const ProbeInPageError&) {
        // The storage behind the window failed: run the chain again over plain reads.
        if (!dynamic_cast<FileWrapperMemoryMap*>(file)) return false;
        // Copied rather than referenced, since the wrapper is closed before the second run.
        const std::wstring path = file->GetPath();
        FileWrapperGeneral plain;
        plain.Open(path, IFileWrapper::kModeRead);
        file->Close();
        *code = incoming;
        try {
            return RunChain(&plain, callerPath, networkFlag, code);
        } catch (const ProbeInPageError&) {
            *code = incoming;
            return false;
        }
    }
}

namespace {

// Classifies a URL by its first 256 bytes, its content type and its status. NotRecognised sends
// CheckMediaFormatOf on to the probe copy; any other result ends the check there.
int CheckNetworkAnswer(const std::wstring& url, int* answer) {
    const std::wstring prepared = PrepareUrl(url);
    const std::wstring lower = vek::text::ToLower(prepared);
    Yul::TraceToReceiver(L"URL %s", prepared);
    const wchar_t* matched = nullptr;
    for (const wchar_t* prefix : {L"avis://", L"ogms://", L"http://", L"https://", L"www."}) {
        if (lower.rfind(prefix, 0) == 0) {
            matched = prefix;
            break;
        }
    }
    if (!matched) return MediaFormat::NotRecognised;
    std::wstring target = PrepareUrl(url);
    if (std::wcscmp(matched, L"avis://") == 0 || std::wcscmp(matched, L"ogms://") == 0)
        target = L"http" + target.substr(4);

    auto reader = std::make_unique<YHttpAsyncFile>();
    BYTE buffer[256];
    DWORD n = 0;
    if (reader->Open(target)) {
        // One read may return less than was asked for, so the loop goes on until the buffer is
        // full or a read returns 0. Bytes received before a failure are kept and still classified
        // below.
        while (n < sizeof(buffer)) {
            const DWORD got = reader->Read(buffer + n, sizeof(buffer) - n);
            if (got == 0) break;
            n += got;
        }
        const int status = reader->statusCode;
        // A success status counts as an answer only when bytes arrived: 200 with an empty body
        // notes None, 500 notes ErrorStatus.
        NoteAnswer(answer, status >= 300            ? AnswerForStatus(status)
                           : n > 0 && status >= 200 ? ServerAnswer::Answered
                                                    : ServerAnswer::None);
        if (IsBrokenTransfer(reader->readError)) NoteAnswer(answer, ServerAnswer::BrokenTransfer);
    }
    // Copied out because the reader is destroyed on the next line, ahead of the further requests
    // below.
    const std::wstring contentType = reader->contentType;
    reader.reset();

    // With no bytes to judge, the status decides first. If it has no code of its own and the open
    // did not fail, one more request is made under the player's agent name.
    if (n == 0) {
        const int status = Yul::HttpGetStatusCode(target.c_str());
        if (status >= 300) NoteAnswer(answer, AnswerForStatus(status));
        const int byStatus = ErrorCodeForStatus(status);
        if (byStatus != MediaFormat::NotRecognised) return byStatus;
        if (Yul::HttpGetFileOpenFailed.load()) return MediaFormat::NotRecognised;
        // A Windows Media server answers only its own player's agent.
        BYTE* block = nullptr;
        DWORD size = 0;
        const bool ok = Yul::HttpGetFile(target.c_str(), nullptr, nullptr, nullptr, TRUE, L"NSPlayer", 256, FALSE,
                                         &block, &size, nullptr) != 0;
        // The block belongs to this function whether or not the request succeeded; only the
        // success counts, its bytes are not looked at.
        delete[] block;
        return ok ? MediaFormat::AsfNetwork : MediaFormat::NotRecognised;
    }

    Yul::TraceToReceiver(L"=======CHECKFORMAT START=======");
    Yul::TraceToReceiver(L"dataSize %d", static_cast<int>(n));
    std::wstring hex, chars;
    for (DWORD i = 0; i < n && i < 16; ++i) {
        wchar_t cell[8];
        std::swprintf(cell, 8, L"%02X ", buffer[i]);
        hex += cell;
        chars += static_cast<wchar_t>(buffer[i]);
        chars += L' ';
    }
    Yul::TraceToReceiver(L"%s", hex);
    Yul::TraceToReceiver(L"%s", chars);
    Yul::TraceToReceiver(L"=======CHECKFORMAT END=======");

    static const BYTE kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    static const BYTE kAsfData[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    // The content type is tested before the bytes and so overrides them. The comparison is exact.
    if (contentType == L"xvm/application") return MediaFormat::XvmStream;
    if (contentType == L"kez/application") return MediaFormat::OnlineDescriptor;
    if (n >= 12 && std::memcmp(buffer, "RIFF", 4) == 0 && std::memcmp(buffer + 8, "AVI ", 4) == 0)
        return MediaFormat::AviNetwork;
    // 16 bytes are compared but 24 required, the size of a complete ASF object header: the
    // identifier and an eight-byte length.
    if (n >= 24 && (std::memcmp(buffer, kAsfHeader, 16) == 0 || std::memcmp(buffer, kAsfData, 16) == 0))
        return MediaFormat::AsfNetwork;
    if (n >= 4 && std::memcmp(buffer, "OggS", 4) == 0) return MediaFormat::OggNetwork;
    if (n >= 3 && (std::memcmp(buffer, "CWS", 3) == 0 || std::memcmp(buffer, "FWS", 3) == 0))
        return MediaFormat::ShockwaveFlash;
    // A Shoutcast server may answer with "ICY 200 OK" in place of an HTTP status line; the letters
    // match in either case.
    if (n >= 5 && (buffer[0] == 'I' || buffer[0] == 'i') && (buffer[1] == 'C' || buffer[1] == 'c') &&
        (buffer[2] == 'Y' || buffer[2] == 'y') && buffer[3] == ' ' && buffer[4] == '2')
        return MediaFormat::Shoutcast;
    if (n >= 5 && std::memcmp(buffer, "FLV\x01", 4) == 0) return MediaFormat::FlvNetwork;
    if (n >= 9) {
        static const char* const kTypes[] = {"ftyp", "moov", "foov", "moof", "mdat", "udta", "free", "skip",
                                             "wide", "pnot", "M1.0", "M1.2", "M1.3", "M1.5", "M1.6"};
        // An MP4 atom starts with its four-byte size, so the type is compared at offset 4.
        for (const char* t : kTypes)
            if (std::memcmp(buffer + 4, t, 4) == 0) return MediaFormat::Mp4Network;
    }
    if (n >= 5) {
        // The tag may start at one of the first 20 offsets, which tolerates a few leading bytes.
        // With n = 5 only offset 0 is tried, and with n = 256 offsets 0 to 19. The last byte
        // touched is at n - 2 at most, and the n >= 5 test keeps the unsigned subtraction from
        // wrapping.
        const DWORD offsets = std::min<DWORD>(n - 4, 20);
        for (DWORD i = 0; i < offsets; ++i) {
            bool match = true;
            for (int k = 0; k < 4 && match; ++k) {
                // Upper-case letters are lowered by hand, so "<KEZ" matches as well.
                const int c = buffer[i + k] >= 'A' && buffer[i + k] <= 'Z' ? buffer[i + k] + 32 : buffer[i + k];
                match = c == "<kez"[k];
            }
            if (match) return MediaFormat::OnlineDescriptor;
        }
    }
    // The bytes told nothing. An error page may have been read as content, so the status is asked
    // for and may still give a code; a success status gives NotRecognised.
    return ErrorCodeForStatus(Yul::HttpGetStatusCode(target.c_str()));
}

int CheckMediaFormatOf(const std::wstring& callerPath, bool* networkFlag, int* answer) {
    if (callerPath.empty()) return MediaFormat::NotRecognised;
    const std::wstring path = callerPath.size() > kMaxPathLength ? callerPath.substr(0, kMaxPathLength) : callerPath;
    int code = MediaFormat::NotRecognised;
    const bool network = IsNetworkUrl(path);
    // Set before the early returns below, so the caller gets it with every result except that for
    // an empty path.
    if (networkFlag) *networkFlag = network;
    // A disc track cannot be read as a file: the CD source reads it from the drive.
    if (IsAudioCdTrackPath(path)) return MediaFormat::AudioCdTrack;
    if (network) {
        const int byAnswer = CheckNetworkAnswer(path, answer);
        if (byAnswer != MediaFormat::NotRecognised) return byAnswer;
    }
    // Declared before the wrapper so that it is destroyed after it: the temporary file is deleted
    // only once the probe has closed it.
    TempFileHolder copy;
    std::wstring probePath = path;
    // If the download fails, the chain still runs on the URL itself, where the scheme and
    // extension steps can match.
    if (network && DownloadProbeCopy(path, copy, &code, answer)) probePath = copy.Path();

    FileWrapperMemoryMap file;
    file.SetWindow(kProbeWindow);
    file.Open(probePath, IFileWrapper::kModeRead);
    // The return value is not needed: without a match, code keeps what it held before,
    // NotRecognised or the one for a refused probe copy, unless a recogniser changed it.
    ProbeSourceType(&file, path, network, &code);
    file.Close();
    return code;
}

} // namespace

// Runs only the request-based part: no probe copy is made and no chain is run, so a URL that needs
// them gives NotRecognised here.
int CheckNetworkStreamFormat(const std::wstring& url, int* serverAnswer) {
    int answered = ServerAnswer::None;
    const int code = CheckNetworkAnswer(url, &answered);
    if (serverAnswer) *serverAnswer = answered;
    return code;
}

int CheckMediaFormat(const std::wstring& callerPath, bool* networkFlag, int* serverAnswer) {
    // Cleared up front because empty, local and disc paths never touch it, and because NoteAnswer
    // only raises the value, so an old one would survive.
    if (serverAnswer) *serverAnswer = ServerAnswer::None;
    return CheckMediaFormatOf(callerPath, networkFlag, serverAnswer);
}
