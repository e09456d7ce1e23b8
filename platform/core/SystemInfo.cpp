/*
 * Answers Windows system queries on Linux: version, language, administrator rights, volume and
 * processor details. The version is a fixed Windows 7 SP1 answer, while the rest is mostly drawn
 * from the environment, the machine id file, statfs and sysconf. The language calls share one
 * path, from an environment variable through LangIdFromLocaleName to a table of Windows language
 * ids. Little state is kept: only the volume serial is computed once and reused.
 */
#include "platform/core/SystemInfo.h"

#include "platform/core/WinError.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <cwchar>

#include <sys/statfs.h>
#include <unistd.h>

namespace {

// Names are spelled as the lookup normalises them, language in lower case and territory in upper
// case; an entry in any other spelling would never match.
struct LocaleId {
    const char* name;
    LANGID id;
};

// Language with territory first, then the language alone (its usual territory).
const LocaleId kLocales[] = {
    {"zh_TW", 0x0404}, {"zh_CN", 0x0804}, {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"zh_MO", 0x1404},
    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409},
    {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"en_IN", 0x4009}, {"en_SG", 0x4809}, {"de_DE", 0x0407},
    {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C},
    {"fr_CH", 0x100C}, {"es_ES", 0x0C0A}, {"es_MX", 0x080A}, {"es_AR", 0x2C0A}, {"pt_BR", 0x0416},
    {"pt_PT", 0x0816}, {"nl_NL", 0x0413}, {"nl_BE", 0x0813}, {"it_IT", 0x0410}, {"it_CH", 0x0810},
    {"sv_SE", 0x041D}, {"sv_FI", 0x081D}, {"ko_KR", 0x0412}, {"ja_JP", 0x0411}, {"ru_RU", 0x0419},
    {"th_TH", 0x041E}, {"ar", 0x0401},    {"bg", 0x0402},    {"ca", 0x0403},    {"zh", 0x0804},
    {"cs", 0x0405},    {"da", 0x0406},    {"de", 0x0407},    {"el", 0x0408},    {"en", 0x0409},
    {"es", 0x0C0A},    {"fi", 0x040B},    {"fr", 0x040C},    {"he", 0x040D},    {"hu", 0x040E},
    {"is", 0x040F},    {"it", 0x0410},    {"ja", 0x0411},    {"ko", 0x0412},    {"nl", 0x0413},
    {"nb", 0x0414},    {"no", 0x0414},    {"nn", 0x0814},    {"pl", 0x0415},    {"pt", 0x0416},
    {"ro", 0x0418},    {"ru", 0x0419},    {"hr", 0x041A},    {"sk", 0x041B},    {"sq", 0x041C},
    {"sv", 0x041D},    {"th", 0x041E},    {"tr", 0x041F},    {"ur", 0x0420},    {"id", 0x0421},
    {"uk", 0x0422},    {"be", 0x0423},    {"sl", 0x0424},    {"et", 0x0425},    {"lv", 0x0426},
    {"lt", 0x0427},    {"fa", 0x0429},    {"vi", 0x042A},    {"hi", 0x0439},    {"ms", 0x043E},
};

// The answer for any locale the table does not know, including "C", "POSIX" and an empty one.
constexpr LANGID kEnglishUs = 0x0409;

// LC_ALL overrides LANG, as in POSIX, and an empty variable counts as unset. The environment is
// read on every call.
LANGID EnvironmentLangId() {
    const char* value = getenv("LC_ALL");
    if (!value || !*value) value = getenv("LANG");
    return vek::LangIdFromLocaleName(value ? value : "");
}

// Hashes the first word of the first readable machine id file, so the number stays the same as
// long as that id does. `ok` reports failure separately because 0 is also a possible hash.
DWORD MachineIdHash(bool& ok) {
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(file);
        std::string id;
        // An empty or missing file fails the read, and the loop moves on to the next path.
        if (in >> id && !id.empty()) {
            uint32_t hash = 2166136261u; // FNV-1a
            for (unsigned char c : id) {
                hash ^= c;
                hash *= 16777619u;
            }
            ok = true;
            return hash;
        }
    }
    ok = false;
    return 0;
}

// Accepts null, "/" and the root of drive C with either slash. "C:" without a slash is refused, as
// is "C:\Windows", since the length must be exactly 3.
bool IsSystemVolume(LPCWSTR root) {
    if (!root) return true; // the current directory's volume
    std::wstring r(root);
    if (r == L"/") return true;
    return r.size() == 3 && (r[0] == L'c' || r[0] == L'C') && r[1] == L':' && (r[2] == L'\\' || r[2] == L'/');
}

} // namespace

namespace vek {

// Drops the encoding and modifier, normalises the case, then looks up language with territory
// before language alone. "de_CH.UTF-8" becomes "de_CH" and gives 0x0807; "fr_LU" is not listed, so
// "fr" gives 0x040C.
LANGID LangIdFromLocaleName(std::string_view locale) {
    // Without a '.' or '@' this is npos, and substr then keeps the whole text.
    size_t end = locale.find_first_of(".@");
    std::string_view base = locale.substr(0, end);
    size_t underscore = base.find('_');
    std::string language(base.substr(0, underscore));
    // The cast to unsigned char is required: tolower and toupper are undefined for negative values
    // other than EOF, which plain char can hold.
    for (char& c : language)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string full = language;
    if (underscore != std::string_view::npos) {
        std::string territory(base.substr(underscore + 1));
        for (char& c : territory)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        full += "_" + territory;
    }
    // The order matters: searching the language first would turn "zh_TW" into the 0x0804 of plain
    // "zh".
    for (const std::string* key : {&full, &language}) {
        for (const LocaleId& l : kLocales) {
            if (*key == l.name) return l.id;
        }
    }
    return kEnglishUs;
}

} // namespace vek

int GetWindowsVersionCode() {
    return 14;
}

// Packed the Windows way: major version in the low byte, minor in the next, build in the high
// word. 6.1 build 7601 gives 0x1DB10106. Keep it in step with GetVersionExW.
DWORD GetVersion() {
    return (7601u << 16) | (1u << 8) | 6u;
}

BOOL GetVersionExW(OSVERSIONINFOW* info) {
    // The caller's size field tells which of the two structures it passed. Any other size is
    // refused before anything is written.
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const bool extended = info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW);
    info->dwMajorVersion = 6;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 7601;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    // Clears the whole text field first, so nothing of the caller's old memory remains behind the
    // short string.
    std::wmemset(info->szCSDVersion, 0, 128);
    std::wcscpy(info->szCSDVersion, L"Service Pack 1");
    // The extra fields exist only in the larger structure; writing them for the smaller one would
    // run past the caller's memory.
    if (extended) {
        auto* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
        ex->wServicePackMajor = 1;
        ex->wServicePackMinor = 0;
        ex->wSuiteMask = 0x0100; // VER_SUITE_SINGLEUSERTS
        ex->wProductType = VER_NT_WORKSTATION;
        ex->wReserved = 0;
    }
    return TRUE;
}

// Linux has no separate user and system setting here, so this and the next three calls give the
// same answer.
LANGID GetUserDefaultLangID() {
    return EnvironmentLangId();
}
LANGID GetSystemDefaultLangID() {
    return EnvironmentLangId();
}
LANGID GetUserDefaultUILanguage() {
    return EnvironmentLangId();
}
LANGID GetSystemDefaultUILanguage() {
    return EnvironmentLangId();
}
// A locale id is the language id with a sort order in the high word.
LCID GetUserDefaultLCID() {
    return MAKELCID(EnvironmentLangId(), SORT_DEFAULT);
}
LCID GetSystemDefaultLCID() {
    return MAKELCID(EnvironmentLangId(), SORT_DEFAULT);
}

// Tests the effective user id, so a program running set-user-ID root counts as administrator too.
BOOL IsUserAnAdmin() {
    return geteuid() == 0;
}

// Describes the one volume known here, the root file system. Each output pointer may be null, and
// all checks come before the first write, so a failed call leaves the caller's buffers unchanged.
BOOL GetVolumeInformationW(LPCWSTR rootPathName, LPWSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maximumComponentLength, LPDWORD fileSystemFlags,
                           LPWSTR fileSystemName, DWORD fileSystemNameSize) {
    if (!IsSystemVolume(rootPathName)) {
        // Tells a well-formed root of another drive, such as "D:\" (path not found), from text
        // that is no drive root at all, such as "data" (invalid name).
        const bool driveRoot = rootPathName && std::wcslen(rootPathName) == 3 && rootPathName[1] == L':' &&
                               (rootPathName[2] == L'\\' || rootPathName[2] == L'/');
        SetLastError(driveRoot ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME);
        return FALSE;
    }
    static bool hashed = false;
    // Computed on the first call that gets this far and kept for the life of the process, a
    // failure included: a machine id that appears later is not picked up.
    static DWORD serial = MachineIdHash(hashed);
    if (!hashed) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    // Stays "unknown" when statfs fails or reports a type not listed below.
    const wchar_t* fsName = L"unknown";
    struct statfs fs;
    if (statfs("/", &fs) == 0) {
        // The cases are the kernel's file system magic numbers. The cast lets those above
        // 0x7FFFFFFF match where f_type is a signed 32-bit field.
        switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53:
            fsName = L"ext4";
            break;
        case 0x58465342:
            fsName = L"xfs";
            break;
        case 0x9123683E:
            fsName = L"btrfs";
            break;
        case 0x01021994:
            fsName = L"tmpfs";
            break;
        case 0x794C7630:
            fsName = L"overlay";
            break;
        case 0x2FC12FC1:
            fsName = L"zfs";
            break;
        case 0xF2F52010:
            fsName = L"f2fs";
            break;
        default:
            break;
        }
    }
    // "<=" leaves room for the terminating null: "ext4" needs a size of 5, and 4 is refused. The
    // volume name is always empty, so one character is enough for it.
    if ((fileSystemName && fileSystemNameSize <= std::wcslen(fsName)) ||
        (volumeName && volumeNameSize == 0)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    if (volumeName) volumeName[0] = 0;
    if (serialNumber) *serialNumber = serial;
    if (maximumComponentLength) *maximumComponentLength = 255;
    // FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK
    if (fileSystemFlags) *fileSystemFlags = 0x00000007;
    if (fileSystemName) std::wcscpy(fileSystemName, fsName);
    return TRUE;
}

void GetSystemInfo(LPSYSTEM_INFO info) {
    if (!info) return;
    // Fields not set below, such as the processor type on ARM64, read as 0.
    std::memset(info, 0, sizeof *info);
#if defined(__x86_64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwProcessorType = PROCESSOR_AMD_X8664;
#elif defined(__aarch64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#else
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
#endif
    long page = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 when it cannot tell, hence the fallbacks here and for the processor
    // count.
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
    info->lpMaximumApplicationAddress =
        reinterpret_cast<LPVOID>(sizeof(void*) == 8 ? 0x7FFFFFFEFFFFull : 0x7FFEFFFFull);
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = count > 0 ? static_cast<DWORD>(count) : 1;
    // One bit per online processor: 8 give 0xFF. The count is capped at the width of the mask, and
    // a full mask is written as all ones because shifting by the full width is undefined.
    const DWORD maskBits = std::min<DWORD>(info->dwNumberOfProcessors, sizeof(DWORD_PTR) * 8);
    info->dwActiveProcessorMask =
        maskBits >= sizeof(DWORD_PTR) * 8 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << maskBits) - 1;
    info->dwAllocationGranularity = 65536;
    info->wProcessorLevel = 6;
    info->wProcessorRevision = 0;
}
