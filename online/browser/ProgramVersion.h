#pragma once
// Which version of a desktop program is installed, for mini-app pages that
// offer a program or its update: a table maps a program name to where the
// program records its version, a registry value or a value of an INI file in
// the program's folder.

#include <string>

// The version text as stored, "Not Installed", or "Wrong Program Name" for a
// name the table does not hold (names compare exactly, with case).
std::wstring GetInstalledProgramVersion(const std::wstring& programName);

namespace vek::online {

struct InstalledProgramRow {
    const wchar_t* name;
    bool ini;                   // the registry gives the folder, an INI file in it the version
    const wchar_t* path;        // ROOT\subkey\value
    const wchar_t* secondPath;  // tried when the first gives nothing (INI rows), or null
    const wchar_t* iniFile;     // INI rows: file name in the program folder
    const wchar_t* iniSection;
    const wchar_t* iniKey;
};

// The table, for the tests.
const InstalledProgramRow* InstalledProgramTable(size_t& count);

} // namespace vek::online
