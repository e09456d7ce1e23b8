/*
 * Sorts paths into media kinds by link prefix, shortcut target or extension, finds companion files
 * on disk, and turns RealText and SubRip subtitles into SAMI through outside programs. A
 * conversion goes from ConvertSubtitleToSami, which reserves a temporary file, to
 * RunConverterProgram, which waits for the program and ends it on time-out or cancel.
 * SamiFileForSubtitle decides where the result is kept, and StartSamiFileForSubtitle runs that as
 * background work. The temporary file has one owner at each step, which hands it on or deletes it.
 * HashFileHead stands apart and hashes the start of a file.
 */
#include "app/MediaFiles.h"

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "common/BackgroundWork.h"
#include "common/Md5.h"
#include "common/PathFunctions.h"
#include "common/TextConversions.h"
#include "platform/core/Cancel.h"
#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "platform/core/Sync.h"
#include "platform/text/Case.h"
#include "platform/text/Compare.h"

#include <cstdlib>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// GetMediaFileKind looks for the extension with a ';' added, so each entry, the last one too, must
// end in ';'. That is what keeps ".m2t" from matching inside "*.m2ts;". Extensions in more than
// one list, such as ".asx" and ".asf", count as video because this list is searched first.
constexpr std::wstring_view kVideoList =
    L"*.vek;*.mpeg;*.mpg;*.mpe;*.mpv2;*.mp2v;*.m1v;*.m2v;*.vob;*.trp;*.tp;*.ts;*.m2t;*.mts;*.m2ts;*.avi;*."
    L"divx;"
    L"*.gvi;*.svi;*.asx;*.wmx;*.wvx;*.asf;*.wmv;*.wmd;*.rm;*.rmvb;*.ram;*.mov;*.ivf;*.ogm;*.ogv;*.mkv;*.webm;"
    L"*.vp6;*.xvd;*.mp4;*.m4v;*.3gp;*.k3g;*.lmp4;*.skm;*.dmskm;*.ifo;*.flv;*.swf;*.dmb;";
constexpr std::wstring_view kAudioList = L"*.mp3;*.mp2;*.mpa;*.m4a;*.flac;*.ogg;*.asx;*.wmx;*.wax;*.asf;*."
                                         L"wma;*.wav;*.cda;*.asx;*.wmx;*.wvx;*.m3u;*.pls;";
constexpr std::wstring_view kSubtitleList = L"*.smi;*.smil;*.rt;*.srt;*.idx;*.sub;*.srt;*.ssa;*.ass;*.txt;";

bool StartsWithNoCase(const std::wstring& text, std::wstring_view prefix) {
    return text.size() >= prefix.size() &&
           vek::text::CompareNoCase(std::wstring_view(text).substr(0, prefix.size()), prefix) == 0;
}

// The existing regular file for a path, its name matched without case. A file
// found beside the media is read without the user having named it: a FIFO
// (whose open waits for a writer) or a device is never one.
bool ExistingFile(const std::wstring& path, std::wstring& found) {
    if (path.empty()) return false;
    std::wstring resolved;
    // The name is resolved first because stat on a case-sensitive file system needs the exact
    // spelling. stat follows symbolic links, so a link to a regular file is accepted. `found` is
    // written only on success, which lets callers try one candidate after another with the same
    // variable.
    if (!vek::ResolvePathCase(path, resolved)) return false;
    struct stat st {};
    if (::stat(vek::PathToNative(resolved).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    found = resolved;
    return true;
}

} // namespace

int GetMediaFileKind(const std::wstring& path) {
    if (StartsWithNoCase(path, L"jamak://")) return MEDIA_KIND_JAMAK_LINK;
    if (StartsWithNoCase(path, L"veklogo://")) return MEDIA_KIND_LOGO_LINK;
    if (StartsWithNoCase(path, L"avis://")) return MEDIA_KIND_VIDEO;

    auto& resolve = vek::app::Seams().resolveShellShortcut;
    std::wstring target;
    // A shortcut takes the kind of its target, which goes through all the tests again and so may
    // itself be a link. A target equal to the path falls through to the extension test instead of
    // recursing forever.
    if (resolve && resolve(path, target) && target != path) return GetMediaFileKind(target);

    std::wstring ext = vek::text::ToLower(Yul::GetFileExtension(path));
    Yul::TrimLeft(ext);
    Yul::TrimRight(ext);
    if (ext.empty()) return MEDIA_KIND_NONE;
    ext += L';';
    if (kVideoList.find(ext) != std::wstring_view::npos) return MEDIA_KIND_VIDEO;
    if (kAudioList.find(ext) != std::wstring_view::npos) return MEDIA_KIND_AUDIO;
    if (kSubtitleList.find(ext) != std::wstring_view::npos) return MEDIA_KIND_SUBTITLE;
    if (std::wstring_view(L".vps;").find(ext) != std::wstring_view::npos) return MEDIA_KIND_SKIN;
    if (ext.find(L".vbm") != std::wstring::npos) return MEDIA_KIND_BOOKMARK;
    return MEDIA_KIND_NONE;
}

// Goes from the closest name to looser ones and returns the first hit, so the order of the
// extensions is their priority. For "Tumo.My-Film_1.avi" it tries that name with four extensions,
// then "my-film_1" with eleven, then "my_film_1.smi" and at last "my-film-1.smi".
std::wstring FindSubtitleForMedia(const std::wstring& mediaPath) {
    std::wstring found;
    for (const wchar_t* ext : {L"rt", L"smi", L"smil", L"cap"}) {
        if (ExistingFile(Yul::ReplaceFileExtension(mediaPath, ext), found)) return found;
    }
    // The name is changed, never the folders: a folder holding "tumo.", '-' or
    // '_' must still name the same folder.
    const std::wstring folder = Yul::GetFolderFromPath(mediaPath);
    // Lower-casing lets "Tumo." be found in any spelling; it costs nothing later, as ExistingFile
    // matches without case and returns the name as on disk.
    const std::wstring name =
        Yul::ReplaceAll(vek::text::ToLower(Yul::GetFileNameFromPath(mediaPath)), L"tumo.", L"");
    const std::wstring work = folder + name;
    for (const wchar_t* ext :
         {L"rt", L"smi", L"smil", L"cap", L"srt", L"idx", L"sub", L"ssa", L"ass", L"txt", L"rar"}) {
        if (ExistingFile(Yul::ReplaceFileExtension(work, ext), found)) return found;
    }
    std::wstring candidate = Yul::ReplaceFileExtension(name, L"smi");
    candidate = Yul::ReplaceAll(candidate, L"-", L"_");
    if (!candidate.empty() && ExistingFile(folder + candidate, found)) return found;
    // Works on the candidate that already has '_' for '-', so every separator becomes '-'; a name
    // mixing both is tried as it stands only in the loops above.
    candidate = Yul::ReplaceAll(candidate, L"_", L"-");
    if (!candidate.empty() && ExistingFile(folder + candidate, found)) return found;
    return std::wstring();
}

std::wstring FindVideoWithSameTitle(const std::wstring& path) {
    const std::wstring folder = Yul::GetFolderFromPath(path);
    const std::wstring title = Yul::GetFileTitleFromPath(path);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + title + L".*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return std::wstring();
    std::wstring result;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (vek::text::CompareNoCase(Yul::GetFileTitleFromPath(data.cFileName), title) != 0) break;
        // When the path itself names a video, that same file can be the answer.
        if (GetMediaFileKind(data.cFileName) == MEDIA_KIND_VIDEO) {
            result = folder + data.cFileName;
            break;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return result;
}

int FindInStringList(const StringList& list, const std::wstring& text) {
    int index = 0;
    for (const std::wstring& entry : list) {
        if (entry == text) return index;
        ++index;
    }
    return -1;
}

// Compares position by position without aligning the names. "show_01.avi" and "show_02.avi" differ
// in one place and have equal length, so they are similar. "mystery_e1.avi" and
// "mystery_finale.avi" differ in length by 4, but share the 8 leading characters "mystery_", which
// is enough alone.
bool IsSimilarFileName(const std::wstring& a, const std::wstring& b) {
    const std::wstring la = vek::text::ToLower(a), lb = vek::text::ToLower(b);
    // Folders are compared before '-' and '_' are made equal, so "a-b" and "a_b" remain different
    // folders.
    if (Yul::GetParentFolder(la) != Yul::GetParentFolder(lb)) return false;
    const std::wstring na = Yul::GetFileNameFromPath(Yul::ReplaceAll(la, L"-", L"_"));
    const std::wstring nb = Yul::GetFileNameFromPath(Yul::ReplaceAll(lb, L"-", L"_"));
    size_t differ = 0, common = 0;
    bool same = true;
    for (size_t i = 0; i < na.size() && i < nb.size(); ++i) {
        if (na[i] != nb[i]) {
            ++differ;
            same = false;
        } else if (same) {
            // Counts only the unbroken run from the start; once a character differs, later matches
            // add nothing.
            ++common;
        }
    }
    const size_t lengthGap = na.size() > nb.size() ? na.size() - nb.size() : nb.size() - na.size();
    return (lengthGap <= 2 && differ <= 3) || common >= 8;
}

void KeepSimilarFiles(StringList& list, const std::wstring& reference) {
    for (auto it = list.begin(); it != list.end();) {
        if (!IsSimilarFileName(*it, reference))
            it = list.erase(it);
        else
            ++it;
    }
}

// ------------------------------------------------------------ converters

namespace vek::app {

bool RunConverterProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                         DWORD timeoutMs) {
    // Work that is already cancelled starts no process at all.
    if (vek::core::CurrentThreadCancelled()) return false;
    HANDLE process = SpawnProcess(program, arguments);
    if (!process) return false;
    // A cancel of the calling thread's work (a close, another subtitle) ends
    // the converter at once; the wait below then returns.
    vek::core::CancelWatch cancel;
    cancel.OnCancel([process] { TerminateProcess(process, 1); });
    bool ok = false;
    // A process killed by the cancel also signals its handle, so the wait succeeding does not by
    // itself mean the converter finished; hence the second test.
    if (WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0 && !cancel.Cancelled()) {
        DWORD code = 1;
        ok = GetExitCodeProcess(process, &code) && code == 0;
    } else {
        // A converter that hangs is ended, not left behind holding the files.
        TerminateProcess(process, 1);
        // Termination is not immediate. The bounded wait gives the process time to let go of its
        // files before the caller deletes the temporary one.
        WaitForSingleObject(process, 2000);
    }
    // The cancel callback holds the raw process handle, so this has to come before CloseHandle.
    cancel.Unwake();
    CloseHandle(process);
    return ok;
}

std::wstring MakeTempSamiPath() {
    const std::wstring folder = Yul::GetTempFolder();
    if (folder.empty()) return std::wstring();
    std::string pattern = PathToNative(folder + L"vektemp-XXXXXX.smi");
    // mkstemps fills in the XXXXXX inside the buffer and creates the file, which reserves the
    // name; 4 is the length of ".smi", the part after the pattern. The descriptor is closed since
    // only the name is passed on.
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) return std::wstring();
    ::close(fd);
    return PathFromNative(pattern);
}

} // namespace vek::app

namespace {

std::wstring ConverterPath(const wchar_t* name) {
    const vek::app::AppSeams& s = vek::app::Seams();
    // The name is appended as is, so the folder has to end with a separator.
    return (s.converterFolder ? s.converterFolder() : Yul::GetProgramFolder()) + name;
}

bool RunTesselink(const std::wstring& source, const std::wstring& destination) {
    return vek::app::RunConverterProgram(ConverterPath(L"Tesselink.exe"), {source, destination});
}

bool RunQuillconv(const std::wstring& source, const std::wstring& destination, int forcedCodePage) {
    return vek::app::RunConverterProgram(ConverterPath(L"Quillconv.exe"),
                                         {source, destination, std::to_wstring(forcedCodePage)});
}

} // namespace

// The temporary file exists before the converter runs, so a failed run must delete it here. On
// success it belongs to the caller.
std::wstring ConvertSubtitleToSami(const std::wstring& source, bool realText, int forcedCodePage) {
    const std::wstring temp = vek::app::MakeTempSamiPath();
    if (temp.empty()) return std::wstring();
    if (realText ? RunTesselink(source, temp) : RunQuillconv(source, temp, forcedCodePage)) return temp;
    DeleteFileW(temp.c_str());
    return std::wstring();
}
std::wstring ConvertRealTextToSami(const std::wstring& source) {
    return ConvertSubtitleToSami(source, true, g_setting.nForceSubCodePage);
}
std::wstring ConvertSrtToSami(const std::wstring& source) {
    return ConvertSubtitleToSami(source, false, g_setting.nForceSubCodePage);
}
// The destination is the caller's: nothing is deleted here when the converter fails.
bool ConvertRealTextToSamiFile(const std::wstring& source, const std::wstring& destination) {
    return RunTesselink(source, destination);
}
bool ConvertSrtToSamiFile(const std::wstring& source, const std::wstring& destination) {
    return RunQuillconv(source, destination, g_setting.nForceSubCodePage);
}

namespace {

// The extension as written (case counts: "X.SMI" is no SAMI file here).
std::wstring SubtitleExtensionAsWritten(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"/\\");
    const size_t dot = path.rfind(L'.');
    // A dot before the last separator belongs to a folder: "/a.b/film" has no extension.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return {};
    return path.substr(dot);
}

bool SubtitleFileExists(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A conversion's SAMI file on its way to the answer; a temporary one that
// never reaches it goes with this.
struct SamiOnItsWay {
    std::wstring path;
    bool temporary = false;
    ~SamiOnItsWay() {
        if (temporary && !path.empty()) DeleteFileW(path.c_str());
    }
};

} // namespace

// Only the ".rt" and ".srt" branch makes a file. A SAMI subtitle comes back as its own path even
// in mode 1, so a caller must compare the result with the source before deleting it.
std::wstring SamiFileForSubtitle(const std::wstring& subtitle, int mode, int forcedCodePage) {
    if (!SubtitleFileExists(subtitle)) return {};
    const std::wstring extension = SubtitleExtensionAsWritten(subtitle);
    if (extension == L".smi" || extension == L".smil") return subtitle;
    if (extension != L".rt" && extension != L".srt") return {};
    const std::wstring temporary = ConvertSubtitleToSami(subtitle, extension == L".rt", forcedCodePage);
    if (mode == 1 || temporary.empty()) return temporary;
    // The conversion goes beside the subtitle only under a name that is free:
    // a file already there may be the user's own, and is never replaced.
    const std::wstring target = subtitle.substr(0, subtitle.size() - extension.size()) + L".smi";
    // TRUE makes the copy fail when the target exists, which tests and creates in one step. For
    // "film.srt" the target is "film.smi". The temporary file goes whether or not the copy worked.
    const bool placed = CopyFileW(temporary.c_str(), target.c_str(), TRUE) != 0;
    DeleteFileW(temporary.c_str());
    return placed ? target : std::wstring();
}

std::shared_ptr<Yul::BackgroundWork>
StartSamiFileForSubtitle(const std::wstring& subtitle, int mode, int forcedCodePage,
                         std::function<void(const std::wstring&)> answer) {
    const std::wstring extension = SubtitleExtensionAsWritten(subtitle);
    // Everything but an existing ".rt" or ".srt" file is answered here. The background branch
    // relies on this: in mode 1 it marks its result for deletion, which must never happen to the
    // user's own ".smi".
    if ((extension != L".rt" && extension != L".srt") || !SubtitleFileExists(subtitle)) {
        // Nothing to convert: the answer needs no converter.
        answer(SamiFileForSubtitle(subtitle, mode, forcedCodePage));
        return nullptr;
    }
    // Shared by both callbacks. If the second one never runs, the last reference to go deletes a
    // finished temporary file through the destructor.
    auto sami = std::make_shared<SamiOnItsWay>();
    auto work = Yul::BackgroundWork::Start(
        [sami, subtitle, mode, forcedCodePage] {
            sami->path = SamiFileForSubtitle(subtitle, mode, forcedCodePage);
            sami->temporary = mode == 1;
        },
        [sami, answer] {
            sami->temporary = false; // the answer's from here on
            answer(sami->path);
        });
    // As with the direct answer above, the callback runs before this function returns, so it
    // cannot count on the caller having the returned pointer.
    if (!work) answer({});
    return work;
}

bool HashFileHead(const std::wstring& path, std::wstring& out) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) != 0 && size.QuadPart >= 0;
    std::vector<BYTE> buffer;
    if (ok) {
        // The smaller of the file size and 1,048,576: a 500-byte file asks for 500 bytes, a
        // 3,000,000-byte file for 1,048,576. The limit also keeps the cast to DWORD in range.
        const DWORD wanted = static_cast<DWORD>(size.QuadPart < 1048576 ? size.QuadPart : 1048576);
        buffer.resize(wanted);
        DWORD total = 0;
        while (ok && total < wanted) {
            DWORD got = 0;
            ok = ReadFile(file, buffer.data() + total, wanted - total, &got, nullptr) != 0;
            // A read may return less than asked for, hence the loop; zero bytes means the file
            // ended sooner than its size said. The buffer is then cut to what was read, so no
            // filler bytes are hashed. An empty file succeeds with the hash of no data.
            if (got == 0) break;
            total += got;
        }
        buffer.resize(total);
    }
    CloseHandle(file);
    if (!ok) return false;
    Yul::Md5HexOfBytes(buffer.data(), buffer.size(), out);
    return true;
}
