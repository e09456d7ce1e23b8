/*
 * Writes one scheme table out twice: as URL-protocol keys in the registry, and as a desktop entry
 * with default-handler settings for the Linux desktop. ProtocolRegistrarMain builds the player
 * path once; the registry gets it as it is, the desktop entry gets what MapModuleName returns for
 * it. The entry file is written before the defaults, since they refer to it by file name. The
 * mimeapps.list edit runs only when the xdg-mime helper does not report success. Quoting, escaping
 * and file writing are passed on to vek::shell.
 */
#include "tools/protoreg/ProtocolRegistrar.h"

#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/core/Module.h"
#include "platform/core/Process.h"
#include "platform/core/Sync.h"
#include "platform/shell/DesktopFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace protoreg {

// RegisterProtocols and SchemeMimeTypes both loop over this table, so a row added here reaches the
// registry and the desktop alike; the array size in the header must change with it.
const UrlProtocol kUrlProtocols[5] = {
    {L"jamak", L"URL:VEK JAMAK", L"\"%s\" \"%%1\""},
    {L"veklogo", L"URL:VEK LOGO", L"\"%s\" \"%%1\""},
    {L"vekcmd", L"URL:VEK COMMAND", L"\"%s\" %%1"},
    {L"avis", L"URL:VEK AVI STREAMING", L"\"%s\" \"%%1\""},
    {L"ogms", L"URL:VEK OGM STREAMING", L"\"%s\" \"%%1\""},
};
const wchar_t kIconFormat[] = L"\"%s\",0";
const char kDesktopEntryName[] = "vek-protocols.desktop";

namespace {

using vek::shell::IsValidUtf8;
using vek::shell::MakeFolders;
using vek::shell::ReadWholeFile;
using vek::shell::RunHelper;

} // namespace

std::wstring FillFormat(const wchar_t* format, const std::wstring& path) {
    std::wstring out;
    // One pass over the format: the inserted path is not scanned again, so a percent sign inside
    // it survives. With the path C:/VEK.exe, the format "%s" "%%1" becomes "C:/VEK.exe" "%1",
    // leaving %1 for whoever runs the command.
    for (const wchar_t* p = format; *p; ++p) {
        if (p[0] == L'%' && p[1] == L's') {
            out += path;
            ++p;
        } else if (p[0] == L'%' && p[1] == L'%') {
            out += L'%';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::wstring PlayerPath(const std::wstring& ownFolder) {
    return ownFolder + L"VEK.exe";
}

bool RegSetStringValue(HKEY root, const std::wstring& subKey, const std::wstring& valueName,
                       const std::wstring& text) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        key = nullptr;
        if (RegCreateKeyW(root, subKey.c_str(), &key) != ERROR_SUCCESS) return false;
    }
    if (!key) return false;
    // REG_SZ sizes count bytes and include the terminating zero: "VEK" takes (3 + 1) *
    // sizeof(wchar_t), and an empty text still takes one character.
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    const LSTATUS stored =
        RegSetValueExW(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
    RegCloseKey(key);
    return stored == ERROR_SUCCESS;
}

void RegisterProtocols(const std::wstring& playerPath) {
    for (const UrlProtocol& protocol : kUrlProtocols) {
        const std::wstring scheme = protocol.scheme;
        // Windows takes a key for a link scheme by the presence of this value; its text stays
        // empty.
        RegSetStringValue(HKEY_CLASSES_ROOT, scheme, L"URL Protocol", L"");
        RegSetStringValue(HKEY_CLASSES_ROOT, scheme + L"\\DefaultIcon", L"",
                          FillFormat(kIconFormat, playerPath));
        RegSetStringValue(HKEY_CLASSES_ROOT, scheme, L"", protocol.description);
        RegSetStringValue(HKEY_CLASSES_ROOT, scheme + L"\\shell\\open\\command", L"",
                          FillFormat(protocol.commandFormat, playerPath));
    }
}

std::string QuoteExecArgument(const std::string& argument) {
    return vek::shell::QuoteExecArgument(argument);
}

std::string EscapeDesktopValue(const std::string& value) {
    return vek::shell::EscapeDesktopValue(value);
}

std::vector<std::string> SchemeMimeTypes() {
    std::vector<std::string> types;
    for (const UrlProtocol& protocol : kUrlProtocols)
        types.push_back("x-scheme-handler/" + vek::PathToNative(protocol.scheme));
    return types;
}

// The order matters: the program is quoted for the Exec line first, then the whole value is
// escaped, because a reader undoes the escapes before the quoting. " %u" is added after the
// quoting so that its percent sign is not doubled.
std::string DesktopEntryText(const std::string& program) {
    std::string mimeTypes;
    for (const std::string& type : SchemeMimeTypes())
        mimeTypes += type + ";";
    // %u: every link reaches the player as one argument, "vekcmd" links too.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=VEK\n"
           "Exec=" +
           EscapeDesktopValue(QuoteExecArgument(program) + " %u") +
           "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=" +
           mimeTypes + "\n";
}

std::string SetDefaultApplications(const std::string& existing, const std::string& desktopId,
                                   const std::vector<std::string>& mimeTypes) {
    return vek::shell::SetDefaultApplications(existing, desktopId, mimeTypes);
}

bool WriteFileIfChanged(const std::string& path, const std::string& text) {
    return vek::shell::WriteFileIfChanged(path, text);
}

bool RegisterDesktopHandlers(const std::string& program) {
    // A desktop entry is UTF-8 text: a path that is not cannot be named in one.
    if (!IsValidUtf8(program)) return false;
    const std::string applications = vek::PathToNative(vek::UserDataFolder()) + "/applications";
    if (!MakeFolders(applications)) return false;
    if (!WriteFileIfChanged(applications + "/" + kDesktopEntryName, DesktopEntryText(program))) return false;
    // The result is not checked: the entry file is already in place, and the defaults below are
    // set either way.
    RunHelper(L"update-desktop-database", {vek::PathFromNative(applications)});

    // Builds one call for all schemes: xdg-mime default vek-protocols.desktop
    // x-scheme-handler/jamak x-scheme-handler/veklogo and so on.
    std::vector<std::wstring> arguments{L"default", vek::PathFromNative(kDesktopEntryName)};
    for (const std::string& type : SchemeMimeTypes())
        arguments.push_back(vek::PathFromNative(type));
    if (RunHelper(L"xdg-mime", arguments)) return true;

    const std::string configHome = vek::PathToNative(vek::UserConfigFolder());
    if (!MakeFolders(configHome)) return false;
    const std::string list = configHome + "/mimeapps.list";
    // The present text of the list goes in as the base, so the user's other associations are
    // carried over into the new file.
    return WriteFileIfChanged(
        list, SetDefaultApplications(ReadWholeFile(list), kDesktopEntryName, SchemeMimeTypes()));
}

int ProtocolRegistrarMain() {
    const std::wstring player = PlayerPath(vek::ProgramFolder());
    RegisterProtocols(player);
    RegisterDesktopHandlers(vek::PathToNative(vek::MapModuleName(player)));
    return 0;
}

} // namespace protoreg
