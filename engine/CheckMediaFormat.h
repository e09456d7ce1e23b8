#pragma once
// The source-type check: classifies a path or URL by URL scheme, HTTP answer,
// extension and the first bytes of the file, and answers one media-format
// code, which picks the graph variant and the source filter. Also the small
// predicates on paths and codes that the rest of the program shares, and the
// playlist-form probe of the playlist import.
//
// The check keeps no state between calls and runs on the caller's thread; the
// network tests block it for as long as the server takes, or until a cancel
// token of the calling thread is cancelled (platform/core/Cancel.h), which
// ends them at once. Temporary copies it makes are deleted before it returns.

#include "platform/core/WinTypes.h"

#include <string>

class IFileWrapper;

// Media-format codes. The check produces exactly these; a caller may preset
// others (the open path treats a preset other than NotRecognised as decided).
namespace MediaFormat {
enum : int {
    ServiceLink = 0,          // "veks" URL or hex link parameter of the streaming service
    ProductContainer = 4,     // "VEK3"
    AviIndexed = 5,           // AVI with a complete idx1
    AviUnindexed = 6,         // AVI without a usable idx1
    AviNetwork = 7,           // AVI from a network source
    AviOpenDml = 9,           // AVI 2.0 (AVIX parts or an ix00 index)
    AsfIndexed = 10,          // ASF with a complete index object
    AsfUnindexed = 11,        // ASF without one
    AsfNetwork = 12,          // ASF from a network source, "mms://", an "NSPlayer"-only server
    AsfBeingWritten = 13,     // ASF another process holds open for writing
    MpegProgram = 15,         // 00 00 01 BA
    MpegTransport = 16,       // sync every 188 or 192 bytes
    DmbRecording = 17,        // transport stream named ".dmb"
    Mp4 = 19,                 // MP4 or QuickTime family
    Mp4Network = 20,
    QuickTimeMov = 21,        // the same, named ".mov"
    MpegAudio = 22,           // MP3
    Ogg = 25,                 // Ogg without Theora
    OggNetwork = 26,
    XvmStream = 27,           // Content-Type "xvm/application"
    OggTheora = 28,
    OggBeingWritten = 29,     // Ogg without Theora held open for writing
    RealMedia = 31,
    Matroska = 32,            // Matroska or WebM
    AudioCdTrack = 34,        // RIFF "CDDA"
    VideoCdTrack = 35,        // RIFF "CDXA"
    Vgm2 = 36,
    Flv = 37,
    ShockwaveFlash = 38,
    FlvNetwork = 39,
    Mxf = 41,
    Flac = 42,
    Executable = 43,          // "MZ" and "PE"
    Amr = 44,
    Shoutcast = 45,           // answer "ICY 2"
    P2pUrl = 46,              // "vekp2p://"
    Dvd = 47,
    DmbUrl = 48,              // "ydmb://"
    DtvUrl = 49,              // "ydtv://"
    OnlineDescriptor = 50,    // "kez/application" or a "<kez" tag
    ExtendedM3u = 51,         // "#EXTM3U"
    StreamingProtocol = 52,   // rtmp, rtmpt, srtp, rtp, ffrtmphttp
    Archive = 53,
    Gif = 54,
    Jpeg = 55,
    Png = 56,
    Bmp = 57,
    NotRecognised = 58,
    EmptyFile = 59,
    ProbeCopyNotFound = 60,   // HTTP 404 while fetching the probe copy
    ProbeCopyForbidden = 61,  // HTTP 403 while fetching the probe copy
    Http401 = 62,
    Http403 = 63,
    Http404 = 64,
    Http406 = 65,
    Http503 = 66,
    PlaylistReference = 68,   // "[Reference]"
    PlaylistAsx = 69,         // ASX, WMX, WVX
    PlaylistM3u = 70,
    PlaylistPls = 71,
    PlaylistNone = 72,
    PlaylistHttp401 = 73,
    PlaylistHttp403 = 74,
    PlaylistHttp404 = 75,
    PlaylistHttp406 = 76,
    PlaylistHttp503 = 77,
};
} // namespace MediaFormat

// What the server of a network source did while the check asked it, kept for
// the message of an open that fails afterwards. Statuses that have a code of
// their own (401, 403, 404, 406, 503) end the open with it instead.
namespace ServerAnswer {
enum : int {
    None = 0,           // not asked, or no answer came (no connection, silence)
    Answered = 1,       // a success status with a body that the check read
    ErrorStatus = 2,    // a final status of 300 or above without a code of its own
                        // (416, 500, redirects that never end)
    BrokenTransfer = 3, // the answer broke off: a body shorter than announced,
                        // chunks that do not parse, a dropped connection
};
} // namespace ServerAnswer

// The media-format code of a path or URL (NotRecognised when nothing matched).
// `networkFlag` receives whether the path is a network URL; it is left as the
// caller set it for an empty path. `serverAnswer` (may be null) receives a
// ServerAnswer value for a network URL, None otherwise.
int CheckMediaFormat(const std::wstring& path, bool* networkFlag, int* serverAnswer = nullptr);
// True when the path starts with a network prefix ("http://", "www.", "avis://",
// "ogms://", "veks://", "mms://", "mmst://", "mmsu://", "vekp2p://"), in any case.
bool IsNetworkUrl(const std::wstring& path);
// What the server's first answer tells of a network URL; NotRecognised when
// undecided. `serverAnswer` (may be null) receives what the server did.
int CheckNetworkStreamFormat(const std::wstring& url, int* serverAnswer = nullptr);
// The chain of content and path tests over an opened probe file. Writes the
// code and returns true when a test decided; leaves the code otherwise.
bool ProbeSourceType(IFileWrapper* file, const std::wstring& callerPath, bool networkFlag, int* code);
// A track of an audio CD as the disc menu names it: "trackNN.cda" under the
// drive's device node (a path below a file that is no folder).
bool IsAudioCdTrackPath(const std::wstring& path);
// A local path holding '*' or '?'.
bool IsWildcardPath(const std::wstring& path);
// Codes of streamed sources: 0, 7, 26, 27 and 46.
bool IsStreamSourceCode(int code);
// "(Default DVD Device)" or an ".IFO" file beginning "DVD".
bool IsDvdSource(const std::wstring& path);

// The playlist form of a file or URL: a code from PlaylistReference to PlaylistHttp503.
int ProbePlaylistFormat(const std::wstring& path);
// The playlist form of a playlist URL, downloaded to a temporary copy;
// PlaylistNone when the path is not one.
int ProbePlaylistUrl(const std::wstring& path);
// Whether ProbePlaylistUrl downloads the path: an "http://" or "www." address
// whose file part ends in ".asx", ".wmx", ".wvx", ".m3u" or ".pls". Decided
// from the text alone.
bool IsPlaylistUrl(const std::wstring& path);
// ProbePlaylistFormat without its URL rule: the content rules over one read
// of the file's first 1,024 bytes. Only a regular file is read, and never
// with an open that waits (a FIFO is no playlist).
int ProbeLocalPlaylistFormat(const std::wstring& path);
// The playlist form of `copy`, downloaded from the playlist URL `url`: its
// content rules, and a copy of an ".m3u" address is an M3U list whenever it
// is text.
int ProbeDownloadedPlaylist(const std::wstring& copy, const std::wstring& url);
