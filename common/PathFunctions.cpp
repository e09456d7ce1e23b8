/*
 * Takes path texts apart and joins them, finds the program's and the user's folders, looks up and
 * creates files, and works out what disc lies behind a path. The text helpers mostly share
 * SplitPath, and the folder functions fall back step by step until a usable folder is found. The
 * disc functions go through LocateDrive, which ties a path to its mount and device, and then look
 * at files, labels or the table of contents. The only state kept here is the program folder,
 * worked out on first use.
 */
#include "common/PathFunctions.h"

#include "common/OpticalDrive.h"
#include "common/TextConversions.h"

#include "platform/core/AtomicFiles.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/core/Time.h"
#include "platform/registry/Registry.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include <sys/stat.h>

namespace Yul {
namespace {

constexpr wchar_t kSeparators[] = L"/\\";

struct PathParts {
    std::wstring folder, title, extension;
};

// The run-time library's splitter without drives: the folder up to the last
// separator, the name up to its last '.', and the extension.
PathParts SplitPath(std::wstring_view path) {
    PathParts parts;
    const size_t sep = path.find_last_of(kSeparators);
    std::wstring_view rest = path;
    if (sep != std::wstring_view::npos) {
        // The folder keeps its separator, so folder, title and extension joined together give the
        // path back. "/a.b/song.tar.gz" splits into "/a.b/", "song.tar" and ".gz"; the dot is
        // looked for only after the separator, so the one in the folder name does not count.
        parts.folder = path.substr(0, sep + 1);
        rest = path.substr(sep + 1);
    }
    const size_t dot = rest.rfind(L'.');
    if (dot == std::wstring_view::npos) {
        parts.title = rest;
    } else {
        parts.title = rest.substr(0, dot);
        parts.extension = rest.substr(dot);
    }
    return parts;
}

// An empty path turns into "/", the root folder, so callers must rule out an empty path when that
// is not meant.
std::wstring WithTrailingSlash(std::wstring path) {
    if (path.empty() || path.back() != L'/') path += L'/';
    return path;
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled
    // out first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// ---- mounts ----

struct MountEntry {
    std::string device, folder, type;
};

// /proc/self/mounts writes blanks and backslashes as octal escapes ("\\040").
std::string UnescapeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // The first digit stops at 3 so that the value fits a byte. "\040" gives 0 * 64 + 4 * 8 +
        // 0 = 32, a blank. Anything that is not a full escape is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::vector<MountEntry> ReadMounts() {
    std::vector<MountEntry> mounts;
    std::ifstream in("/proc/self/mounts");
    std::string device, folder, type, rest;
    // Splitting at blanks works because blanks inside a field are escaped, so the fields may be
    // unescaped only after the split. The remaining fields of the line are read and dropped.
    while (in >> device >> folder >> type) {
        std::getline(in, rest);
        mounts.push_back({UnescapeMountField(device), UnescapeMountField(folder), type});
    }
    return mounts;
}

// Unlike a plain path clean-up, this gives an empty string when the path does not resolve, which
// LocateDrive takes as "does not exist".
std::string RealPath(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return {};
    std::string out(resolved);
    free(resolved);
    return out;
}

bool IsWithin(const std::string& path, const std::string& folder) {
    // The root already ends in the separator, so the test below, which looks for one after the
    // folder, would fail for it.
    if (folder == "/") return true;
    // The character after the prefix must end a path component: "/mnt/cdrom" begins with "/mnt/cd"
    // but is not inside it.
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

bool IsBlockDevice(const std::string& path, struct stat* st) {
    return stat(path.c_str(), st) == 0 && S_ISBLK(st->st_mode);
}

bool IsOpticalDevice(const std::string& device) {
    return IsOpticalDriveDevice(device);
}

// A device node, or a drive that stands in for one.
bool IsDeviceNode(const std::string& path, struct stat* st) {
    return IsBlockDevice(path, st) || IsOpticalDevice(path);
}

// The numbers of the audio tracks of the disc in the drive; none when the
// drive holds no disc or cannot be read.
std::vector<int> AudioTracksInDrive(const std::string& device) {
    const std::unique_ptr<CdAudioDevice> drive = OpenCdAudioDevice(device);
    CdToc toc;
    // No drive, no disc and a disc with data tracks only all give an empty list, so callers cannot
    // tell them apart.
    if (!drive || !drive->ReadToc(toc)) return {};
    return AudioTrackNumbers(toc);
}

// `exists` says only that the path resolved. A mounted folder can still have an empty device, as
// with a file system that has no block device behind it.
struct DriveInfo {
    bool exists = false;
    std::string device;      // block device, empty when none
    std::string mountFolder; // empty when not mounted
    std::string type;
};

// Accepts either a device node or any path on a mounted volume. For a node it looks for the mount
// that uses it and leaves the mount fields empty if there is none; for other paths it looks for
// the mount that holds them.
DriveInfo LocateDrive(const std::wstring& drive) {
    DriveInfo info;
    const std::string real = RealPath(vek::PathToNative(drive));
    if (real.empty()) return info;
    info.exists = true;
    const std::vector<MountEntry> mounts = ReadMounts();
    struct stat st;
    if (IsDeviceNode(real, &st)) {
        info.device = real;
        for (const MountEntry& m : mounts)
            if (RealPath(m.device) == real) {
                info.mountFolder = m.folder;
                info.type = m.type;
                break;
            }
        return info;
    }
    // The mount that holds the path: the last, longest match (later mounts hide earlier ones).
    size_t best = 0;
    for (const MountEntry& m : mounts) {
        // Only a shorter folder is skipped, so an equally long one replaces the earlier match. For
        // "/media/cd/x" the mount "/" is taken first, with length 1, and then "/media/cd", with
        // length 9.
        if (!IsWithin(real, m.folder) || m.folder.size() < best) continue;
        best = m.folder.size();
        info.mountFolder = m.folder;
        info.type = m.type;
        info.device = RealPath(m.device);
        // Mounts without a real device behind them, such as tmpfs, keep their folder and type but
        // report no device.
        if (!IsDeviceNode(info.device, &st)) info.device.clear();
    }
    return info;
}

// Undoes the hexadecimal escapes in the names under /dev/disk: "My\x20Disc" becomes "My Disc".
std::string UnescapeUdevName(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned value = 0;
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            std::sscanf(name.substr(i + 2, 2).c_str(), "%2x", &value) == 1) {
            out += char(value);
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

} // namespace

// ---- path texts ----

std::wstring GetFileNameFromPath(std::wstring_view path) {
    // The bar counts as a separator here too, unlike in SplitPath: "list/a|b" gives "b". A path
    // that ends in a separator gives an empty name.
    const size_t sep = path.find_last_of(L"/\\|");
    return std::wstring(sep == std::wstring_view::npos ? path : path.substr(sep + 1));
}

std::wstring GetFileTitleFromPath(std::wstring_view path) {
    return SplitPath(path).title;
}

std::wstring GetFileExtension(std::wstring_view path) {
    return SplitPath(path).extension;
}

std::wstring GetFolderFromPath(std::wstring_view path) {
    return SplitPath(path).folder;
}

// Paths here carry no drive letter, so the answer is always empty.
std::wstring GetDriveFromPath(std::wstring_view) {
    return {};
}

std::wstring GetDirectoryFromPath(std::wstring_view path) {
    return SplitPath(path).folder;
}

// Gives the bare name of the folder that holds the file: "/music/rock/a.mp3" gives "rock". A file
// directly under the root, or a path with no folder, gives an empty text.
std::wstring GetParentFolderName(std::wstring_view path) {
    std::wstring folder = SplitPath(path).folder;
    for (wchar_t& c : folder)
        if (c == L'\\') c = L'/';
    if (!folder.empty()) folder.pop_back();
    const size_t sep = folder.rfind(L'/');
    return sep == std::wstring::npos ? folder : folder.substr(sep + 1);
}

// Goes one level up, and a trailing slash does not count as a level: "/music/rock/" and
// "/music/rock" both give "/music/". The root itself gives an empty text. Only forward slashes are
// recognised.
std::wstring GetParentFolder(std::wstring_view path) {
    if (!path.empty() && path.back() == L'/') path.remove_suffix(1);
    const size_t sep = path.rfind(L'/');
    if (sep == std::wstring_view::npos) return {};
    return std::wstring(path.substr(0, sep + 1));
}

std::wstring CombinePath(const wchar_t* base, const wchar_t* relative) {
    if (!base) return relative ? relative : L"";
    if (!relative) return base;
    std::wstring_view rel(relative);
    // One leading slash is dropped, so `relative` always lands below the base: "/a" and "/b" give
    // "/a/b", not "/b".
    if (!rel.empty() && rel.front() == L'/') rel.remove_prefix(1);
    std::wstring result(base);
    if (result.empty()) return std::wstring(rel);
    if (result.back() != L'/') result += L'/';
    result += rel;
    return result;
}

// `extension` comes without its dot, since the path's own dot is kept: "a.mp3" with "lrc" gives
// "a.lrc". A path with no dot gives an empty text, not the path unchanged.
std::wstring ReplaceFileExtension(std::wstring_view path, std::wstring_view extension) {
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring_view::npos) return {};
    std::wstring result(path.substr(0, dot + 1));
    result += extension;
    return result;
}

// The folder is dropped: "/m/a.mp3" gives "a.asx", so the caller has to supply a folder.
std::wstring MakeAsxFileName(std::wstring_view path) {
    return GetFileTitleFromPath(path) + L".asx";
}

// ---- the program and its folders ----

std::wstring GetModulePath() {
    return vek::ProgramFilePath();
}

std::wstring GetProgramFolder() {
    static const std::wstring folder = WithTrailingSlash(vek::ProgramFolder());
    return folder;
}

std::wstring GetCurrentDirectoryText() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
    // When the buffer is too small the call returns the size it needs instead of a length, so such
    // a result must not be used to read the buffer.
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(buffer, n);
}

std::wstring GetTempFolder() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, buffer);
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(buffer, n);
}

// Looks in the registry first and falls back to the standard folders when the key cannot be opened
// or the value is missing. The fallback does not depend on `root`. `out` is changed only on
// success, so calls can be chained on the same variable.
bool ReadShellFolderValue(HKEY root, const wchar_t* valueName, std::wstring& out) {
    constexpr DWORD kCapacity = 512; // characters, terminator included
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                      KEY_READ, &key) == ERROR_SUCCESS) {
        wchar_t buffer[kCapacity] = {};
        // The last character is kept out of the size offered, so the zeroed buffer stays
        // terminated even if the stored text is not.
        DWORD size = sizeof buffer - sizeof(wchar_t);
        DWORD type = 0;
        const LSTATUS status =
            RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        if (status == ERROR_SUCCESS) {
            out.assign(buffer, wcsnlen(buffer, size / sizeof(wchar_t)));
            return true;
        }
        // Only a missing value goes on to the table; other errors, such as a text too long for the
        // buffer, end the search.
        if (status != ERROR_FILE_NOT_FOUND) return false;
    }
    // Windows keeps these values for every user; here they are the XDG folders.
    static const struct {
        const wchar_t* name;
        int folder;
    } kStandard[] = {{L"AppData", CSIDL_APPDATA},
                     {L"Common AppData", CSIDL_COMMON_APPDATA},
                     {L"Local AppData", CSIDL_LOCAL_APPDATA},
                     {L"Personal", CSIDL_PERSONAL},
                     {L"Desktop", CSIDL_DESKTOPDIRECTORY},
                     {L"My Pictures", CSIDL_MYPICTURES},
                     {L"My Music", CSIDL_MYMUSIC},
                     {L"My Video", CSIDL_MYVIDEO},
                     {L"Common Documents", CSIDL_COMMON_DOCUMENTS}};
    if (!valueName) return false;
    for (const auto& entry : kStandard) {
        if (!EqualsNoCase(valueName, entry.name)) continue;
        std::wstring path;
        // The fallback keeps to the same limit as the registry: at most 511 characters plus the
        // terminator.
        if (!vek::SpecialFolderPath(entry.folder, path) || path.size() >= kCapacity) return false;
        out = path;
        return true;
    }
    return false;
}

// Tries the sources in order and stops at the first that answers, with the program folder as the
// last resort. The result ends in a slash on every path, so a file name can be appended directly.
std::wstring GetMakerAppDataFolder(const wchar_t* subfolder) {
    std::wstring base;
    if (!ReadShellFolderValue(HKEY_CURRENT_USER, L"Common AppData", base) &&
        !ReadShellFolderValue(HKEY_CURRENT_USER, L"AppData", base) &&
        !ReadShellFolderValue(HKEY_CURRENT_USER, L"Personal", base) &&
        !ReadShellFolderValue(HKEY_LOCAL_MACHINE, L"Personal", base))
        base = GetProgramFolder();
    std::wstring result = CombinePath(base.c_str(), L"QUINDLE");
    if (subfolder) result = CombinePath(result.c_str(), subfolder);
    // The user's bookmarks, playlists and logs: for the user's eyes only.
    if (!vek::MakePrivateFolder(result, base)) return GetProgramFolder();
    return WithTrailingSlash(result);
}

// The counterpart for data common to all users: it asks for the common folder, creating it if need
// be, and otherwise uses "Common Files" below the program files folder.
std::wstring GetMakerCommonAppDataFolder() {
    std::wstring base;
    wchar_t buffer[MAX_PATH] = {};
    if (SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_COMMON_APPDATA, TRUE)) {
        base = buffer;
    } else if (vek::SpecialFolderPath(CSIDL_PROGRAM_FILES, base)) {
        base = CombinePath(base.c_str(), L"Common Files");
    }
    std::wstring result = CombinePath(CombinePath(base.c_str(), L"QUINDLE").c_str(), L"VekPlayer");
    if (!vek::MakePrivateFolder(result, base)) return GetProgramFolder();
    return WithTrailingSlash(result);
}

// ---- files ----

bool FileExistsAtPath(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A folder of that name does not count as an existing file.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool EnsureFolderExists(const std::wstring& path) {
    if (IsFolder(path)) return true;
    // The second look covers a folder that someone else created between the first check and the
    // call, which then reports an error although the folder is there.
    return SHCreateDirectoryExW(nullptr, path.c_str(), nullptr) == ERROR_SUCCESS || IsFolder(path);
}

// Returns only the low 32 bits: a 5 GiB file reports 1,073,741,824. A file that cannot be opened
// gives 0xFFFFFFFF. Use GetFileSize64 where larger files may occur.
DWORD GetFileSize32(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0xFFFFFFFFu;
    const DWORD size = GetFileSize(file, nullptr);
    CloseHandle(file);
    return size;
}

LONGLONG GetFileSize64(const std::wstring& path) {
    // Sharing for writing as well lets a file be measured while another handle is still writing to
    // it.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER size;
    const BOOL ok = GetFileSizeEx(file, &size);
    CloseHandle(file);
    return ok ? size.QuadPart : -1;
}

// Appends to `list` without clearing it, so several patterns can be gathered by repeated calls. No
// match leaves it as it was.
void ListFilesByPattern(const std::wstring& pattern, std::list<std::wstring>& list) {
    std::wstring normalized = pattern;
    for (wchar_t& c : normalized)
        if (c == L'\\') c = L'/';
    const size_t sep = normalized.rfind(L'/');
    std::wstring folder = sep == std::wstring::npos ? std::wstring() : normalized.substr(0, sep + 1);
    std::wstring resolved;
    // The search returns bare names, so the folder has to be put in front again, in its spelling
    // on disk where that can be resolved. Otherwise the folder stays as it was written.
    if (!folder.empty() && vek::ResolvePathCase(folder, resolved)) folder = WithTrailingSlash(resolved);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(normalized.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    // FindFirstFileW has already delivered the first match, so it is stored before the next one is
    // asked for.
    do {
        list.push_back(folder + data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// Creates an empty file and returns its name, so the name is already taken when the caller gets
// it; the caller has to delete the file when done. An empty text means that no file could be
// created.
std::wstring MakeTempFileName(const wchar_t* folder) {
    std::wstring base;
    if (folder && IsFolder(folder))
        base = WithTrailingSlash(folder);
    else
        base = GetTempFolder();
    if (base.empty() && IsFolder(L"/tmp")) base = L"/tmp/";
    auto tryCreate = [](const std::wstring& name) {
        // CREATE_NEW: a name that another process takes between the check and
        // the creation is passed over instead of being truncated.
        HANDLE file =
            CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        CloseHandle(file);
        return true;
    };
    if (!base.empty()) {
        // Ten groups of ten attempts make up to 100 names. Attempts within the same clock tick
        // produce the same name, but the next group changes the two digits: tick 0x1234 in group
        // 11 gives "t1101234.tmp".
        for (int group = 1; group <= 91; group += 10)
            for (int attempt = 0; attempt < 10; ++attempt) {
                const std::wstring name =
                    base + FormatText(L"t%02d%05x.tmp", group, unsigned(GetTickCount() % 0xFFFFF));
                if (FileExistsAtPath(name)) continue;
                if (tryCreate(name)) return name;
            }
    }
    // Every name was taken or the folder refused us: a random name in the
    // process's private folder, which nobody else can write to.
    const std::wstring privateFolder = GetTempFolder();
    if (privateFolder.empty()) return {};
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The mask keeps 24 bits, exactly six hexadecimal digits, so the names have a fixed
        // length.
        const std::wstring name = privateFolder + FormatText(L"t%06x.tmp", unsigned(random() & 0xFFFFFF));
        if (tryCreate(name)) return name;
    }
    return {};
}

// ---- volumes and discs ----

std::wstring GetVolumeLabelText(const std::wstring& drive) {
    const DriveInfo info = LocateDrive(drive);
    if (!info.exists) return L"*empty*";
    if (info.mountFolder.empty() && !info.device.empty() && IsOpticalDevice(info.device)) {
        // Nothing of an optical drive is mounted: an audio CD, which has no
        // file system to mount, is known by its table of contents; anything
        // else holds no readable volume.
        return AudioTracksInDrive(info.device).empty() ? L"*empty*" : L"Audio CD";
    }
    if (info.device.empty()) return {};
    const std::string byLabel = "/dev/disk/by-label";
    std::wstring label;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(vek::PathFromNative(byLabel + "/*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return {};
    do {
        const std::string name = vek::PathToNative(data.cFileName);
        if (name == "." || name == "..") continue;
        // The entries are symbolic links named after the labels, so the one that resolves to this
        // device carries its label.
        if (RealPath(byLabel + "/" + name) == info.device) {
            label = vek::PathFromNative(UnescapeUdevName(name));
            break;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return label;
}

namespace detail {

// Returns 2 for video CD files, 3 for a DVD's index file and 0 for neither. `list` must be empty
// on entry, because leftover entries would be taken for video CD files.
int FindDiscFilesInFolder(const std::wstring& folder, std::list<std::wstring>& list) {
    static const wchar_t* const kVideoCdPatterns[] = {
        L"mpegav/avseq??.dat", L"mpegav/avseq??.mpg", L"mpeg2/avseq??.dat", L"mpeg2/avseq??.mpg",
        L"mpegav/music??.dat", L"mpegav/music??.mpg", L"mpeg2/music??.dat", L"mpeg2/music??.mpg"};
    const std::wstring root = WithTrailingSlash(folder);
    for (const wchar_t* pattern : kVideoCdPatterns)
        ListFilesByPattern(root + pattern, list);
    if (!list.empty()) return 2;
    std::wstring ifo;
    // Discs spell these names in different cases, so the path is resolved without regard to case
    // and the spelling found is what gets listed.
    if (vek::ResolvePathCase(root + L"VIDEO_TS/video_ts.ifo", ifo) && FileExistsAtPath(ifo)) {
        list.push_back(ifo);
        return 3;
    }
    return 0;
}

} // namespace detail

// Returns 0 when the path is not on an optical disc, 1 for audio tracks, 2 or 3 for the video
// files found by FindDiscFilesInFolder and 4 for an optical drive or volume where nothing was
// found. The old contents of `list` are dropped in every case.
int FindVideoCdTracks(const std::wstring& drive, std::list<std::wstring>& list) {
    list.clear();
    const DriveInfo info = LocateDrive(drive);
    // The file system type counts as well as the device, so a disc image mounted through a loop
    // device is also searched.
    const bool optical = (!info.device.empty() && IsOpticalDevice(info.device)) || info.type == "iso9660" ||
                         info.type == "udf";
    if (!optical) return 0;
    if (!info.mountFolder.empty()) {
        const int found = detail::FindDiscFilesInFolder(vek::PathFromNative(info.mountFolder), list);
        // Video files win: the audio tracks of a disc are listed only when its mounted folder
        // holds none.
        if (found) return found;
    }
    // The audio tracks, of an audio CD or of a mixed disc beside its data
    // track, are named below the drive's device node, where the CD source
    // reads them, never below the folder the data track is mounted at.
    if (!info.device.empty())
        for (int track : AudioTracksInDrive(info.device))
            list.push_back(vek::PathFromNative(info.device) + FormatText(L"/track%02d.cda", track));
    return list.empty() ? 4 : 1;
}

} // namespace Yul
