// HKEY_CLASSES_ROOT's MIME content types, taken from the shared-mime-info
// database the way Windows holds them: "HKCR\.ext" value "Content Type" and
// "HKCR\MIME\Database\Content Type\<type>" value "Extension". The extension
// keys are seeded at once (about a thousand small keys in memory); the
// "Extension" value of a type, which needs the type's own description file to
// pick its main extension, is worked out when the key is first looked at.

#include "platform/registry/RegistryStore.h"

#include "platform/text/TextConv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

namespace vek::registry::detail {
namespace {

struct GlobHit {
    int weight = 0;
    std::string type;
    size_t order = 0;
};

bool ValidMimeType(const std::string& t) {
    size_t slash = t.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 >= t.size() ||
        t.find('/', slash + 1) != std::string::npos)
        return false;
    if (t.find("..") != std::string::npos) return false;
    for (char c : t) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                  c == '.' || c == '+' || c == '-' || c == '_' || c == '!' || c == '#' || c == '$' ||
                  c == '&' || c == '^';
        if (!ok) return false;
    }
    return true;
}

// "*.mp4" -> "mp4"; empty for patterns that are not a plain extension.
std::string PlainExtension(const std::string& pattern) {
    if (pattern.size() < 3 || pattern[0] != '*' || pattern[1] != '.') return {};
    std::string ext = pattern.substr(2);
    for (char c : ext)
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '.' || c == '/' || c == '\\' ||
            static_cast<unsigned char>(c) < 0x21)
            return {};
    return ext;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::vector<std::filesystem::path> MimeFolders() {
    std::vector<std::filesystem::path> out;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/')
        out.emplace_back(std::filesystem::path(dataHome) / "mime");
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        out.emplace_back(std::filesystem::path(home) / ".local/share/mime");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share/:/usr/share/";
    std::stringstream ss(list);
    std::string dir;
    while (std::getline(ss, dir, ':'))
        if (!dir.empty() && dir[0] == '/') out.emplace_back(std::filesystem::path(dir) / "mime");
    return out;
}

// Reads one database's globs: "weight:type:pattern[:flags]" (globs2) or
// "type:pattern" (globs). Case-sensitive patterns with capitals are left out:
// registry names ignore case, and their lower-case twins carry the type.
bool ReadGlobs(const std::filesystem::path& folder,
               std::vector<std::tuple<int, std::string, std::string>>& out) {
    std::ifstream in(folder / "globs2");
    bool v2 = true;
    if (!in) {
        in.open(folder / "globs");
        v2 = false;
        if (!in) return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream ls(line);
        std::string f;
        while (std::getline(ls, f, ':'))
            fields.push_back(f);
        int weight = 50;
        std::string type, pattern, flags;
        if (v2) {
            if (fields.size() < 3) continue;
            weight = std::atoi(fields[0].c_str());
            type = fields[1];
            pattern = fields[2];
            if (fields.size() > 3) flags = fields[3];
        } else {
            if (fields.size() < 2) continue;
            type = fields[0];
            pattern = fields[1];
        }
        if (!ValidMimeType(type)) continue;
        std::string ext = PlainExtension(pattern);
        if (ext.empty()) continue;
        if (flags.find("cs") != std::string::npos && Lower(ext) != ext) continue;
        out.emplace_back(weight, type, Lower(ext));
    }
    return true;
}

StoredValue StringValue(const std::wstring& text) {
    StoredValue v;
    v.type = REG_SZ;
    v.data.resize((text.size() + 1) * sizeof(wchar_t));
    std::memcpy(v.data.data(), text.c_str(), v.data.size());
    return v;
}

// The first extension of the type's own description file that is among the
// candidates, else the one named like the subtype, else the first candidate.
std::string MainExtension(const std::filesystem::path& folder, const std::string& type,
                          const std::vector<std::string>& candidates) {
    std::ifstream in(folder / (type + ".xml"));
    std::string line;
    while (in && std::getline(in, line)) {
        size_t at = line.find("<glob pattern=\"");
        if (at == std::string::npos) continue;
        at += 15;
        size_t end = line.find('"', at);
        if (end == std::string::npos) continue;
        std::string ext = Lower(PlainExtension(line.substr(at, end - at)));
        for (const std::string& c : candidates)
            if (!ext.empty() && c == ext) return c;
    }
    std::string sub = Lower(type.substr(type.find('/') + 1));
    for (const std::string& c : candidates)
        if (c == sub) return c;
    return candidates.front();
}

} // namespace

void SeedMimeTypes(const std::shared_ptr<Node>& classesRoot) {
    // ext -> (weight, type, order) of the database that ranks first.
    std::map<std::string, GlobHit> byExt;
    std::map<std::string, std::filesystem::path> typeFolder;
    size_t order = 0;
    for (const auto& folder : MimeFolders()) {
        std::vector<std::tuple<int, std::string, std::string>> globs;
        if (!ReadGlobs(folder, globs)) continue;
        std::map<std::string, GlobHit> local;
        for (auto& [weight, type, ext] : globs) {
            auto it = local.find(ext);
            if (it == local.end() || weight > it->second.weight) local[ext] = GlobHit{weight, type, order};
            ++order;
            typeFolder.emplace(type, folder);
        }
        // Earlier folders take precedence over later ones.
        for (auto& [ext, hit] : local)
            byExt.emplace(ext, hit);
    }
    if (byExt.empty()) return;

    // Candidate extensions per type, in database order.
    std::map<std::string, std::vector<std::pair<size_t, std::string>>> byType;
    for (const auto& [ext, hit] : byExt) {
        auto extKey = SeedPath(classesRoot, {L"." + text::Utf8ToWide(ext)});
        SeedValueAt(*extKey, L"Content Type", StringValue(text::Utf8ToWide(hit.type)));
        byType[hit.type].emplace_back(hit.order, ext);
    }
    for (auto& [type, list] : byType) {
        std::sort(list.begin(), list.end());
        std::vector<std::string> candidates;
        for (auto& [o, ext] : list)
            candidates.push_back(ext);
        auto key = SeedPath(classesRoot, {L"MIME", L"Database", L"Content Type", text::Utf8ToWide(type)});
        std::filesystem::path folder = typeFolder[type];
        key->pendingSeed = [folder, mime = type, candidates](Node& node) {
            std::string ext = MainExtension(folder, mime, candidates);
            SeedValueAt(node, L"Extension", StringValue(L"." + text::Utf8ToWide(ext)));
        };
    }
}

} // namespace vek::registry::detail
