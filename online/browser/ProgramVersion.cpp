/*
 * Finds the installed version of a desktop program by looking its name up in a fixed table and
 * following the row to where the version is recorded. A plain row names a registry value that
 * holds the version itself. An INI row names one or two registry values that hold the program's
 * folder, and the version is then read from an INI file in that folder. Both kinds go through the
 * same registry reader, and a failed lookup comes back as ordinary text, so callers compare the
 * result and get no separate error code.
 */
#include "online/browser/ProgramVersion.h"

#include "common/IniFunctions.h"
#include "common/RegistryFunctions.h"

namespace {

namespace programversion {

// The programs of this system that a page may ask about.
constexpr vek::online::InstalledProgramRow kRows[] = {
    {L"VEKPLAYER", false, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VekPlayer\\DisplayVersion",
     nullptr, nullptr, nullptr, nullptr},
    {L"VEKTVSTREAMER", false, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\QUINDLE\\VekTVStreamer\\Version", nullptr, nullptr,
     nullptr, nullptr},
    {L"QUILLCONV", false, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\QUINDLE\\Quillconv\\Version", nullptr, nullptr, nullptr,
     nullptr},
    {L"TESSELINK", false, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\QUINDLE\\Tesselink\\Version", nullptr, nullptr, nullptr,
     nullptr},
    {L"YRLAUNCHER", true, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\QUINDLE\\YrLauncher\\ProgramFolder",
     L"HKEY_CURRENT_USER\\SOFTWARE\\QUINDLE\\YrLauncher\\ProgramFolder", L"YrLauncher.ini", L"GENERAL",
     L"VERSION"},
};

constexpr const wchar_t* kNotInstalled = L"Not Installed";
constexpr const wchar_t* kWrongName = L"Wrong Program Name";

// The default view first, then the 64-bit one.
bool ReadRegistryPath(const wchar_t* path, std::wstring& out) {
    // A null path counts as not found, which lets a row leave its second path out.
    if (!path) return false;
    return Yul::RegReadStringByPath(path, out, FALSE) || Yul::RegReadStringByPath(path, out, TRUE);
}

} // namespace programversion

} // namespace

namespace vek::online {
const InstalledProgramRow* InstalledProgramTable(size_t& count) {
    count = sizeof(programversion::kRows) / sizeof(programversion::kRows[0]);
    return programversion::kRows;
}
} // namespace vek::online

std::wstring GetInstalledProgramVersion(const std::wstring& programName) {
    using namespace programversion;
    for (const auto& row : kRows) {
        if (programName != row.name) continue;
        std::wstring value;
        if (!row.ini) return ReadRegistryPath(row.path, value) ? value : kNotInstalled;
        std::wstring folder;
        // The second path is tried after the first has failed in both registry views; a successful
        // read of the first ends the search.
        if (!ReadRegistryPath(row.path, folder) && !ReadRegistryPath(row.secondPath, folder)) return kNotInstalled;
        // A folder value that is empty or not absolute names no folder of this machine.
        if (folder.empty() || folder.front() != L'/') return kNotInstalled;
        // A folder of /opt/yr becomes /opt/yr/, so the file name joins as /opt/yr/YrLauncher.ini.
        if (folder.back() != L'/') folder += L'/';
        const std::wstring file = folder + row.iniFile;
        return Yul::IniReadString(row.iniSection, row.iniKey, kNotInstalled, file);
    }
    return kWrongName;
}
