/*
 * Reads and edits the text files by which a freedesktop.org desktop ties MIME types to
 * applications, and runs helper programs. List files are handled as whole texts: read, split into
 * lines, searched for one group and, for edits, changed and joined again. SetDefaultApplications
 * and RemoveDefaultApplication only return the new text, so the caller has to store it, for
 * example with WriteFileIfChanged. DefaultApplication goes from a type through the lists in order
 * of precedence to an id that FindDesktopFile can locate. No results are kept between calls, so
 * each query reads the environment and the files afresh.
 */
#include "platform/shell/DesktopFiles.h"

#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/core/Process.h"
#include "platform/core/Sync.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vek::shell {
namespace desktop_files {

constexpr DWORD kHelperTimeoutMs = 60000;

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> SplitList(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, separator))
        if (!item.empty()) out.push_back(item);
    return out;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string EnvFolder(const char* name, const char* fallbackUnderHome) {
    const char* value = std::getenv(name);
    if (value && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/" + fallbackUnderHome;
}

std::vector<std::string> EnvFolderList(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    std::vector<std::string> out;
    // SplitList drops empty items, so dir[0] is a real character. The fallback replaces an unset
    // or empty variable, but not a list whose entries are all relative.
    for (const std::string& dir : SplitList(value && *value ? value : fallback, ':'))
        if (dir[0] == '/') out.push_back(dir);
    return out;
}

std::vector<std::string> DataFolders() {
    // The user's folder comes first, and the searches built on this list keep its order, so it
    // outranks the system folders.
    std::vector<std::string> folders{EnvFolder("XDG_DATA_HOME", ".local/share")};
    for (const std::string& dir : EnvFolderList("XDG_DATA_DIRS", "/usr/local/share/:/usr/share/"))
        folders.push_back(dir);
    return folders;
}

// The lines of a mimeapps.list group: [begin, end) of `lines`, past its header.
bool FindGroup(const std::vector<std::string>& lines, const std::string& header, size_t& begin, size_t& end) {
    // Only the first group with exactly this header is found. An empty group gives begin == end;
    // on false both are left untouched.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != header) continue;
        begin = i + 1;
        end = begin;
        while (end < lines.size() && (lines[end].empty() || lines[end][0] != '['))
            ++end;
        return true;
    }
    return false;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

} // namespace desktop_files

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
        // Catches a sequence cut off by the end of the text before the loop below reads past it: a
        // final byte 0xC3 has extra 1 with 1 byte left, and 1 <= 1 fails.
        if (text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

std::string QuoteExecArgument(const std::string& argument) {
    static const char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument needs quotes or it would vanish from the command line. A percent sign
    // alone does not cause quoting: 50% becomes 50%%, while "a $b" gets quotes around it and a
    // backslash before the dollar sign.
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
            // The backslash must be escaped too, or a value holding a backslash followed by the
            // letter n would read back as a line break.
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

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool WriteFileIfChanged(const std::string& path, const std::string& text) {
    struct stat st {};
    // ReadWholeFile gives an empty text for a missing file too, so without the stat an empty
    // `text` would count as already written and no file would appear.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ReadWholeFile(path) == text) return true;
    // The temporary file sits in the same folder because rename cannot cross file systems, and the
    // process id keeps two processes from sharing it.
    const std::string temporary = path + ".new-" + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < text.size()) {
        // write may take only part of the text, so the loop goes on from done; an interrupting
        // signal means a retry, not a failure.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so that a crash does not leave the final name on an
    // incomplete file.
    if (fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

bool RemoveFileIfPresent(const std::string& path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool MakeFolders(const std::string& folder) {
    const int result = SHCreateDirectoryExW(nullptr, vek::PathFromNative(folder).c_str(), nullptr);
    return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS;
}

bool RunHelper(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    HANDLE process = vek::SpawnProcess(program, arguments);
    if (!process) return false;
    bool ok = false;
    if (WaitForSingleObject(process, desktop_files::kHelperTimeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 1;
        ok = GetExitCodeProcess(process, &code) && code == 0;
    } else {
        // A wait that times out or fails ends the helper and leaves ok false; the handle is closed
        // on both paths.
        TerminateProcess(process, 1);
    }
    CloseHandle(process);
    return ok;
}

bool StartHelper(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    HANDLE process = vek::SpawnProcess(program, arguments);
    if (!process) return false;
    CloseHandle(process);
    return true;
}

std::string UserApplicationsFolder() {
    return vek::PathToNative(vek::UserDataFolder()) + "/applications";
}

std::string UserMimeAppsList() {
    return vek::PathToNative(vek::UserConfigFolder()) + "/mimeapps.list";
}

std::string SetDefaultApplications(const std::string& existing, const std::string& desktopId,
                                   const std::vector<std::string>& mimeTypes) {
    std::vector<std::string> lines = desktop_files::SplitLines(existing);
    const std::string section = "[Default Applications]";
    size_t begin = 0, end = 0;
    if (!desktop_files::FindGroup(lines, section, begin, end)) {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(section);
        begin = end = lines.size();
    }
    // Only the end of the group can hold blank lines that belong to the gap
    // before the next group: new entries go before them.
    size_t insertAt = end;
    while (insertAt > begin && lines[insertAt - 1].empty())
        --insertAt;
    for (const std::string& type : mimeTypes) {
        const std::string entry = type + "=" + desktopId;
        bool found = false;
        for (size_t i = begin; i < end; ++i) {
            // Comparing the '=' as well keeps a type from matching a longer one that starts with
            // it. The whole line is replaced, including other applications it named.
            if (lines[i].compare(0, type.size() + 1, type + "=") == 0) {
                lines[i] = entry;
                found = true;
                break;
            }
        }
        if (!found) {
            // Take a header at index 0, one entry and a blank line: begin is 1, end 3 and insertAt
            // 2. A new type goes in at 2 and pushes the blank line to 3; insertAt becomes 3 and
            // end 4, so later types follow in order and a type given twice finds its own entry.
            lines.insert(lines.begin() + static_cast<long>(insertAt), entry);
            ++insertAt;
            ++end;
        }
    }
    return desktop_files::JoinLines(lines);
}

std::string RemoveDefaultApplication(const std::string& existing, const std::string& desktopId,
                                     const std::vector<std::string>& mimeTypes) {
    std::vector<std::string> lines = desktop_files::SplitLines(existing);
    size_t begin = 0, end = 0;
    if (!desktop_files::FindGroup(lines, "[Default Applications]", begin, end)) return existing;
    bool changed = false;
    for (size_t i = begin; i < end; ++i) {
        for (const std::string& type : mimeTypes) {
            if (lines[i].compare(0, type.size() + 1, type + "=") != 0) continue;
            // With p.desktop as the id, "video/mp4=p.desktop;q.desktop" becomes
            // "video/mp4=q.desktop;", while a line naming only p.desktop is erased.
            std::vector<std::string> ids = desktop_files::SplitList(lines[i].substr(type.size() + 1), ';');
            std::string kept;
            bool ours = false;
            for (const std::string& id : ids) {
                if (id == desktopId)
                    ours = true;
                else
                    kept += id + ";";
            }
            if (!ours) break;
            changed = true;
            if (kept.empty()) {
                lines.erase(lines.begin() + static_cast<long>(i));
                // The next line has moved into slot i, so i steps back before the loop's ++i. It
                // cannot wrap, because begin lies past the header and is at least 1.
                --i;
                --end;
            } else {
                lines[i] = type + "=" + kept;
            }
            break;
        }
    }
    // Without a change the original text is returned as it was, even if it lacks the final newline
    // that JoinLines would add.
    return changed ? desktop_files::JoinLines(lines) : existing;
}

std::string FindDesktopFile(const std::string& desktopId) {
    if (desktopId.empty() || desktopId.find('/') != std::string::npos || desktopId[0] == '.') return {};
    for (const std::string& folder : desktop_files::DataFolders()) {
        std::string candidate = folder + "/applications/" + desktopId;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
        // "kde-foo.desktop" may also live as "kde/foo.desktop".
        std::string rest = desktopId;
        std::string path = folder + "/applications";
        // Each dash in turn becomes a folder step: "a-b-c.desktop" is tried as it stands, then as
        // "a/b-c.desktop" and "a/b/c.desktop". One data folder is tried in all these forms before
        // the next.
        for (size_t dash = rest.find('-'); dash != std::string::npos; dash = rest.find('-')) {
            path += "/" + rest.substr(0, dash);
            rest = rest.substr(dash + 1);
            candidate = path + "/" + rest;
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
        }
    }
    return {};
}

std::string DefaultApplication(const std::string& mimeType) {
    std::vector<std::string> desktops;
    if (const char* current = std::getenv("XDG_CURRENT_DESKTOP"))
        for (const std::string& name : desktop_files::SplitList(current, ':'))
            desktops.push_back(desktop_files::Lower(name));
    std::vector<std::string> files;
    // For a desktop list "X:Y" each folder gives x-mimeapps.list, y-mimeapps.list and then
    // mimeapps.list, so a desktop's own list comes before the common one of the same folder but
    // after every list of earlier folders.
    auto addFolder = [&](const std::string& folder) {
        for (const std::string& desktop : desktops)
            files.push_back(folder + "/" + desktop + "-mimeapps.list");
        files.push_back(folder + "/mimeapps.list");
    };
    addFolder(desktop_files::EnvFolder("XDG_CONFIG_HOME", ".config"));
    for (const std::string& dir : desktop_files::EnvFolderList("XDG_CONFIG_DIRS", "/etc/xdg"))
        addFolder(dir);
    for (const std::string& dir : desktop_files::DataFolders())
        addFolder(dir + "/applications");
    for (const std::string& file : files) {
        const std::vector<std::string> lines = desktop_files::SplitLines(ReadWholeFile(file));
        size_t begin = 0, end = 0;
        if (!desktop_files::FindGroup(lines, "[Default Applications]", begin, end)) continue;
        for (size_t i = begin; i < end; ++i) {
            if (lines[i].compare(0, mimeType.size() + 1, mimeType + "=") != 0) continue;
            // An id with no installed desktop file is passed over, and the search goes on with the
            // next id, line and file.
            for (const std::string& id : desktop_files::SplitList(lines[i].substr(mimeType.size() + 1), ';'))
                if (!FindDesktopFile(id).empty()) return id;
        }
    }
    return {};
}

bool IsGenericMimeType(const std::string& mimeType) {
    return mimeType == "application/octet-stream" || mimeType.compare(0, 5, "text/") == 0;
}

std::vector<std::string> MimeTypesOfExtension(const std::string& extension) {
    const std::string wanted = desktop_files::Lower(extension);
    std::vector<std::string> types;
    for (const std::string& folder : desktop_files::DataFolders()) {
        std::ifstream in(folder + "/mime/globs2");
        std::string line;
        while (in && std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            // weight:type:pattern[:flags]
            const size_t first = line.find(':');
            const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
            if (second == std::string::npos) continue;
            // In "50:video/mp4:*.mp4" first is 2 and second is 12, so the type is the 9 characters
            // from index 3. The weight is not read; the result's order comes from the folders and
            // their lines.
            const std::string type = line.substr(first + 1, second - first - 1);
            std::string pattern = line.substr(second + 1);
            pattern = pattern.substr(0, pattern.find(':'));
            // Only "*." followed by at least one character passes, so an empty extension matches
            // nothing. The rest is compared whole: "*.tar.gz" answers to "tar.gz", not to "gz".
            if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) continue;
            if (desktop_files::Lower(pattern.substr(2)) != wanted) continue;
            if (IsGenericMimeType(type)) continue;
            bool known = false;
            for (const std::string& t : types)
                known = known || t == type;
            if (!known) types.push_back(type);
        }
    }
    return types;
}

} // namespace vek::shell
