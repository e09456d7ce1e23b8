#pragma once
// What a path is (video, audio, subtitle, skin package, link, bookmark file),
// its companion files (the subtitle beside a video, the video beside a
// subtitle, the other episodes of a series), the outside subtitle converters
// and the file key of the online subtitle database.

#include "app/RecentMedia.h"
#include "platform/core/WinTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Yul {
class BackgroundWork;
}

enum MediaFileKind {
    MEDIA_KIND_NONE = 0,
    MEDIA_KIND_VIDEO = 1, // also "avis://" links
    MEDIA_KIND_AUDIO = 2,
    MEDIA_KIND_SUBTITLE = 3,
    MEDIA_KIND_SKIN = 4,       // ".vps"
    MEDIA_KIND_JAMAK_LINK = 5, // "jamak://"
    MEDIA_KIND_LOGO_LINK = 6,  // "veklogo://"
    MEDIA_KIND_BOOKMARK = 8,   // ".vbm"
};

int GetMediaFileKind(const std::wstring& path);
// A subtitle file beside the media (by extension, then by the lower-cased
// name without "tumo.", then with '-' and '_' swapped); names are matched
// without regard to case. The path as on disk, or empty.
std::wstring FindSubtitleForMedia(const std::wstring& mediaPath);
// A video file in the same folder whose title equals the file's title without
// regard to case; the full path or empty.
std::wstring FindVideoWithSameTitle(const std::wstring& path);
// Index of the first entry equal to the text (case-sensitive), or -1.
int FindInStringList(const StringList& list, const std::wstring& text);
// The second path's file belongs to the same series as the first's.
bool IsSimilarFileName(const std::wstring& a, const std::wstring& b);
void KeepSimilarFiles(StringList& list, const std::wstring& reference);

// Runs the RealText (Tesselink) or SubRip (Quillconv) converter of the
// program folder on the source and returns a new temporary SAMI file, or
// empty when the conversion failed.
std::wstring ConvertRealTextToSami(const std::wstring& source);
std::wstring ConvertSrtToSami(const std::wstring& source);
// The same with the forced code page given (any thread: no setting is read).
std::wstring ConvertSubtitleToSami(const std::wstring& source, bool realText, int forcedCodePage);
bool ConvertRealTextToSamiFile(const std::wstring& source, const std::wstring& destination);
bool ConvertSrtToSamiFile(const std::wstring& source, const std::wstring& destination);

// A SAMI file for a subtitle file: the file itself when it is SAMI (".smi" or
// ".smil", as written); a RealText (".rt") or SubRip (".srt") file converted -
// mode 0: beside it under its name with ".smi", never over a file already
// there; mode 1: a temporary file, which the caller deletes. Empty when the
// file does not exist, has another extension or the conversion fails. Waits
// for the converter, so never on the window's thread; any other thread.
std::wstring SamiFileForSubtitle(const std::wstring& subtitle, int mode, int forcedCodePage);
// The same without waiting: `answer` gets the path at once when there is
// nothing to convert (or no thread could start: empty then), else on the
// calling thread once the converter has ended. Cancelling the returned work,
// or letting it go (a close), kills the converter and drops the answer (a
// temporary file made meanwhile is deleted). Null when answered at once.
std::shared_ptr<Yul::BackgroundWork>
StartSamiFileForSubtitle(const std::wstring& subtitle, int mode, int forcedCodePage,
                         std::function<void(const std::wstring&)> answer);

// MD5 (32 lower-case hex digits) of the first 1,048,576 bytes of the file.
bool HashFileHead(const std::wstring& path, std::wstring& out);

namespace vek::app {
// How long a converter may run before it counts as failed and is killed. The
// address-sanitizer build (the converter's too) does the same work two to
// three times slower; it runs on a worker, so the window does not wait on it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr DWORD kConverterTimeoutMs = 30000;
#else
inline constexpr DWORD kConverterTimeoutMs = 10000;
#endif
// Starts a program with its argument vector, waits up to the time-out and
// kills it when it runs longer; true only for an exit code of 0 in time. A
// cancel of the calling thread's work kills it at once (false then).
bool RunConverterProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                         DWORD timeoutMs = kConverterTimeoutMs);
// A new empty file "vektemp-XXXXXX.smi" in the process's private temporary folder.
std::wstring MakeTempSamiPath();
} // namespace vek::app
