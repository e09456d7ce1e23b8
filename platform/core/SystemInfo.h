#pragma once
// What the program asks about the system it runs on. The program presents
// itself as running on Windows 7 (version 6.1, code 14): the facilities of
// later versions that it probes are missing here, those of Windows 7 are the
// ones the layers provide.

#include "platform/core/WinTypes.h"

#include <string_view>

// The Windows version as one code: 15 for 6.2 and later, 14 for 6.1, 13 for
// 6.0, 11 for 5.1 and 5.2, 10 older. Here always 14.
int GetWindowsVersionCode();

// 6.1 build 7601, the NT family (top bit clear).
DWORD GetVersion();

#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 1
struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
// Fills either structure by its size field; ERROR_INSUFFICIENT_BUFFER for another size.
BOOL GetVersionExW(OSVERSIONINFOW* info);

// Languages
#define MAKELANGID(p, s) static_cast<LANGID>((static_cast<WORD>(s) << 10) | static_cast<WORD>(p))
#define PRIMARYLANGID(lgid) static_cast<WORD>((lgid)&0x3ff)
#define SUBLANGID(lgid) static_cast<WORD>((lgid) >> 10)
#define SORT_DEFAULT 0x0
#define MAKELCID(lgid, srtid) static_cast<LCID>((static_cast<DWORD>(srtid) << 16) | static_cast<DWORD>(lgid))
#define LANGIDFROMLCID(lcid) static_cast<LANGID>(lcid)
#ifndef LANG_NEUTRAL
#define LANG_NEUTRAL 0x00
#define LANG_CHINESE 0x04
#define LANG_ENGLISH 0x09
#define LANG_SPANISH 0x0a
#define LANG_JAPANESE 0x11
#define LANG_KOREAN 0x12
#define LANG_RUSSIAN 0x19
#define LANG_THAI 0x1e
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_CHINESE_TRADITIONAL 0x01
#define SUBLANG_CHINESE_SIMPLIFIED 0x02
#endif

// From the locale of the environment: LC_ALL when set, else LANG ("ko_KR.UTF-8"
// gives 0x0412; "C", "POSIX" and unknown languages give 0x0409).
LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();
LANGID GetUserDefaultUILanguage();
LANGID GetSystemDefaultUILanguage();
LCID GetUserDefaultLCID();
LCID GetSystemDefaultLCID();

// The effective user is root.
BOOL IsUserAnAdmin();

// The system volume "c:\" (also "c:/" and "/"): no label, a serial number that
// is a stable 32-bit hash of /etc/machine-id, the file system's name. Other
// drive letters do not exist (ERROR_PATH_NOT_FOUND).
BOOL GetVolumeInformationW(LPCWSTR rootPathName, LPWSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maximumComponentLength, LPDWORD fileSystemFlags,
                           LPWSTR fileSystemName, DWORD fileSystemNameSize);

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_INTEL_PENTIUM 586
#define PROCESSOR_AMD_X8664 8664
struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;
void GetSystemInfo(LPSYSTEM_INFO info);

namespace vek {
// The language id of a POSIX locale name ("zh_TW.UTF-8" -> 0x0404).
LANGID LangIdFromLocaleName(std::string_view locale);
} // namespace vek
