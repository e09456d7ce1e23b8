#include "tools/protoreg/ProtocolRegistrar.h"

#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/core/Module.h"
#include "platform/core/Process.h"
#include "platform/core/Sync.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace protoreg {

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

constexpr DWORD kHelperTimeoutMs = 60000;

bool IsValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra;
        if (c < 0x80)
            extra = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if ((c & 0xF0) == 0xE0)
            extra = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        if (text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs a helper program found in PATH; true when it ran and exited with 0.
bool RunHelper(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    HANDLE process = vek::SpawnProcess(program, arguments);
    if (!process) return false;
    bool ok = false;
    if (WaitForSingleObject(process, kHelperTimeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 1;
        ok = GetExitCodeProcess(process, &code) && code == 0;
    } else {
        TerminateProcess(process, 1);
    }
    CloseHandle(process);
    return ok;
}

bool MakeFolders(const std::string& folder) {
    const int result = SHCreateDirectoryExW(nullptr, vek::PathFromNative(folder).c_str(), nullptr);
    return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS;
}

} // namespace

std::wstring FillFormat(const wchar_t* format, const std::wstring& path) {
    std::wstring out;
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
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    const LSTATUS stored =
        RegSetValueExW(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
    RegCloseKey(key);
    return stored == ERROR_SUCCESS;
}

void RegisterProtocols(const std::wstring& playerPath) {
    for (const UrlProtocol& protocol : kUrlProtocols) {
        const std::wstring scheme = protocol.scheme;
        RegSetStringValue(HKEY_CLASSES_ROOT, scheme, L"URL Protocol", L"");
        RegSetStringValue(HKEY_CLASSES_ROOT, scheme + L"\\DefaultIcon", L"",
                          FillFormat(kIconFormat, playerPath));
        RegSetStringValue(HKEY_CLASSES_ROOT, scheme, L"", protocol.description);
        RegSetStringValue(HKEY_CLASSES_ROOT, scheme + L"\\shell\\open\\command", L"",
                          FillFormat(protocol.commandFormat, playerPath));
    }
}

std::string QuoteExecArgument(const std::string& argument) {
    static const char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
    const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
    std::string out;
    if (quote) out += '"';
    for (char c : argument) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
    }
    if (quote) out += '"';
    return out;
}

std::string EscapeDesktopValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::vector<std::string> SchemeMimeTypes() {
    std::vector<std::string> types;
    for (const UrlProtocol& protocol : kUrlProtocols)
        types.push_back("x-scheme-handler/" + vek::PathToNative(protocol.scheme));
    return types;
}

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
    std::vector<std::string> lines;
    {
        std::istringstream in(existing);
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
    }
    const std::string section = "[Default Applications]";
    size_t begin = 0, end = 0;
    bool haveSection = false;
    for (size_t i = 0; i < lines.size() && !haveSection; ++i) {
        if (lines[i] == section) {
            haveSection = true;
            begin = i + 1;
            end = begin;
            while (end < lines.size() && (lines[end].empty() || lines[end][0] != '['))
                ++end;
        }
    }
    if (!haveSection) {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(section);
        begin = end = lines.size();
    }
    // Only the end of the section's text can hold blank lines that belong to
    // the gap before the next section: insert new entries before them.
    size_t insertAt = end;
    while (insertAt > begin && lines[insertAt - 1].empty())
        --insertAt;
    for (const std::string& type : mimeTypes) {
        const std::string entry = type + "=" + desktopId;
        bool found = false;
        for (size_t i = begin; i < end; ++i) {
            if (lines[i].compare(0, type.size() + 1, type + "=") == 0) {
                lines[i] = entry;
                found = true;
                break;
            }
        }
        if (!found) {
            lines.insert(lines.begin() + static_cast<long>(insertAt), entry);
            ++insertAt;
            ++end;
        }
    }
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

bool WriteFileIfChanged(const std::string& path, const std::string& text) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ReadWholeFile(path) == text) return true;
    const std::string temporary = path + ".new-" + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

bool RegisterDesktopHandlers(const std::string& program) {
    // A desktop entry is UTF-8 text: a path that is not cannot be named in one.
    if (!IsValidUtf8(program)) return false;
    const std::string applications = vek::PathToNative(vek::UserDataFolder()) + "/applications";
    if (!MakeFolders(applications)) return false;
    if (!WriteFileIfChanged(applications + "/" + kDesktopEntryName, DesktopEntryText(program))) return false;
    RunHelper(L"update-desktop-database", {vek::PathFromNative(applications)});

    std::vector<std::wstring> arguments{L"default", vek::PathFromNative(kDesktopEntryName)};
    for (const std::string& type : SchemeMimeTypes())
        arguments.push_back(vek::PathFromNative(type));
    if (RunHelper(L"xdg-mime", arguments)) return true;

    const std::string configHome = vek::PathToNative(vek::UserConfigFolder());
    if (!MakeFolders(configHome)) return false;
    const std::string list = configHome + "/mimeapps.list";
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
