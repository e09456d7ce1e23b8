/*
 * Checks what the system information calls report to a program: a fixed Windows 7 identity, a
 * language derived from the locale variables, administrator rights, a volume serial and the
 * processor figures. Where the answer depends on the machine, the expected value is worked out
 * separately from the same source, such as geteuid, sysconf or /etc/machine-id, so the tests hold
 * on differing hosts. Failing calls are checked together with the error they leave in
 * GetLastError, which has to be read before another call can replace it.
 */
#include "platform/core/SystemInfo.h"

#include "platform/core/WinError.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <fstream>

#include <unistd.h>

using vek::test::EnvironmentOverride;

namespace {

TEST(SystemInfo, PresentsItselfAsWindows7) {
    EXPECT_EQ(14, GetWindowsVersionCode());
    const DWORD version = GetVersion();
    EXPECT_EQ(0u, version & 0x80000000u); // the NT family
    // The low word packs the major version in its low byte and the minor in its high byte, so 6.1
    // reads 0x0106.
    EXPECT_EQ(6, LOBYTE(LOWORD(version)));
    EXPECT_EQ(1, HIBYTE(LOWORD(version)));

    OSVERSIONINFOEXW ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex)));
    EXPECT_EQ(6u, ex.dwMajorVersion);
    EXPECT_EQ(1u, ex.dwMinorVersion);
    EXPECT_EQ(static_cast<DWORD>(VER_PLATFORM_WIN32_NT), ex.dwPlatformId);
    EXPECT_EQ(1, ex.wServicePackMajor);
    OSVERSIONINFOW plain{};
    plain.dwOSVersionInfoSize = sizeof plain;
    EXPECT_TRUE(GetVersionExW(&plain));
    // The size field is how the callee tells which structure it was given; 12 bytes is smaller
    // than either form and has to be refused.
    plain.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(GetVersionExW(&plain));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

TEST(SystemInfo, LanguageFromTheLocale) {
    const struct {
        const char* lang;
        LANGID id;
    } cases[] = {
        {"ko_KR.UTF-8", 0x0412},
        {"en_US.UTF-8", 0x0409},
        {"ja_JP.eucJP", 0x0411},
        {"zh_CN.UTF-8", 0x0804},
        {"zh_TW.Big5", 0x0404},
        {"zh_HK.UTF-8", 0x0C04},
        {"ru_RU.KOI8-R", 0x0419},
        {"th_TH.UTF-8", 0x041E},
        {"es_ES@euro", 0x0C0A},
        {"pt_BR.UTF-8", 0x0416},
        {"en_GB.UTF-8", 0x0809},
        {"de_AT.UTF-8", 0x0C07},
        {"de_LU.UTF-8", 0x0407}, // a territory without its own entry: the language's default
        {"ko", 0x0412},
        {"C", 0x0409},
        {"POSIX", 0x0409},
        {"C.UTF-8", 0x0409},
        {"", 0x0409},
        {"xx_YY.UTF-8", 0x0409},
    };
    EnvironmentOverride env;
    // LC_ALL outranks LANG, so a value inherited from the environment would otherwise decide every
    // case in the table.
    env.Set("LC_ALL", nullptr);
    for (const auto& c : cases) {
        env.Set("LANG", c.lang);
        EXPECT_EQ(c.id, GetUserDefaultLangID()) << c.lang;
        EXPECT_EQ(c.id, GetUserDefaultUILanguage()) << c.lang;
        EXPECT_EQ(static_cast<LCID>(c.id), GetUserDefaultLCID()) << c.lang;
        EXPECT_EQ(c.id, GetSystemDefaultLangID()) << c.lang;
    }
    env.Set("LANG", "ko_KR.UTF-8");
    env.Set("LC_ALL", "ja_JP.UTF-8"); // overrides LANG, as for every locale category
    EXPECT_EQ(0x0411, GetUserDefaultLangID());
}

TEST(SystemInfo, AdministratorIsTheSuperUser) {
    EXPECT_EQ(geteuid() == 0, IsUserAnAdmin() != 0);
}

TEST(SystemInfo, SystemVolumeSerialComesFromTheMachineId) {
    std::ifstream id("/etc/machine-id");
    std::string text;
    // The read also fails on an empty file; without the text there is nothing to compute the
    // expected serial from.
    if (!(id >> text)) GTEST_SKIP() << "no machine id";
    DWORD serial = 0, component = 0, flags = 0;
    // The label starts as "x" so that finding it empty proves the call wrote to it.
    wchar_t label[32] = L"x", fs[32];
    ASSERT_TRUE(GetVolumeInformationW(L"c:\\", label, 32, &serial, &component, &flags, fs, 32));
    EXPECT_EQ(L'\0', label[0]);
    EXPECT_EQ(255u, component);
    EXPECT_GT(std::wcslen(fs), 0u);
    // Letter case and slash direction don't matter, and "/" names the same volume; outputs passed
    // as null are simply not wanted.
    for (const wchar_t* root : {L"C:\\", L"c:/", L"/"}) {
        DWORD again = 0;
        ASSERT_TRUE(GetVolumeInformationW(root, nullptr, 0, &again, nullptr, nullptr, nullptr, 0));
        EXPECT_EQ(serial, again);
    }
    // A different machine id gives a different serial: FNV-1a of the id's text.
    uint32_t expected = 2166136261u;
    // FNV-1a XORs first and multiplies second, wrapping at 32 bits. The bytes are unsigned, so
    // none is sign-extended, and the stream read has already dropped the trailing newline.
    for (unsigned char c : text)
        expected = (expected ^ c) * 16777619u;
    EXPECT_EQ(expected, serial);

    EXPECT_FALSE(GetVolumeInformationW(L"d:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    EXPECT_FALSE(GetVolumeInformationW(L"somewhere", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError());
    // One character has room for the terminator alone, and the file system name was found above to
    // be non-empty.
    EXPECT_FALSE(GetVolumeInformationW(L"c:\\", nullptr, 0, &serial, nullptr, nullptr, fs, 1));
    EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_LENGTH), GetLastError());
}

TEST(SystemInfo, Processors) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_EQ(static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)), info.dwNumberOfProcessors);
    EXPECT_EQ(65536u, info.dwAllocationGranularity);
    EXPECT_EQ(static_cast<DWORD>(sysconf(_SC_PAGESIZE)), info.dwPageSize);
    EXPECT_NE(0u, info.dwActiveProcessorMask);
}

} // namespace
