// Skin lists and skin information. Catalogues are read from memory (a
// package's entry is never written out); a "LIST.ini" is walked by the keys it
// has, so a huge COUNT costs nothing.

#include "skin/SkinList.h"

#include "skin/SkinFiles.h"

#include "app/SkinKeywords.h"
#include "common/Archive.h"
#include "common/ArchiveReader.h"
#include "common/PathFunctions.h"
#include "common/YXmp.h"
#include "platform/core/Files.h"
#include "platform/text/Case.h"
#include "platform/text/TextFile.h"

#include <map>
#include <mutex>
#include <unordered_map>

#include <sys/stat.h>

namespace {

// Guards g_displayNames; hold it for every access.
std::mutex g_cacheLock;
// Finished display names, folder suffix included, keyed by entry plus description file. The skins
// folder and the suffixes are not in the key, so a change of language or folder needs
// ClearSkinDisplayNameCache first.
std::unordered_map<std::wstring, std::wstring> g_displayNames;

// A path that cannot be examined counts as no directory, so callers need no separate test for
// existence.
bool IsDirectory(const std::wstring& path) {
    struct stat st {};
    return ::stat(vek::PathToNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::wstring& path) {
    struct stat st {};
    return ::stat(vek::PathToNative(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::wstring Trim(const std::wstring& s) {
    const wchar_t* blanks = L" \t\r\n";
    size_t a = s.find_first_not_of(blanks);
    // A text of blanks only has no first character to cut from; without this return, substr would
    // throw.
    if (a == std::wstring::npos) return std::wstring();
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

// An INI text as the private-profile functions read it: section and key names
// without case, the first of a repeated section or key wins, blanks trimmed
// and one pair of enclosing quotes removed from values.
class IniText {
public:
    explicit IniText(const std::wstring& text) {
        std::wstring section;
        bool skipSection = false;
        size_t pos = 0;
        // The position may equal the size, which reads an empty last line; a final line without a
        // newline sets it one past the size and ends the loop. The "\r" of Windows line ends goes
        // with Trim.
        while (pos <= text.size()) {
            size_t end = text.find(L'\n', pos);
            std::wstring line = Trim(text.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos));
            pos = end == std::wstring::npos ? text.size() + 1 : end + 1;
            if (line.empty() || line[0] == L';') continue;
            if (line[0] == L'[') {
                size_t close = line.find(L']');
                // Without a closing bracket the rest of the line is the name. "[ General ]"
                // becomes "general".
                section = vek::text::ToLower(Trim(line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1)));
                // Every line of a repeated section is passed over, including keys the first one
                // lacked.
                skipSection = sections_.count(section) != 0;
                if (!skipSection) {
                    // Registers the section even if it stays empty, so a later one of the same
                    // name is still seen as a repeat.
                    sections_[section];
                    order_[section];
                }
                continue;
            }
            if (skipSection) continue;
            // The first "=" divides the line, so a value may contain more of them.
            size_t eq = line.find(L'=');
            if (eq == std::wstring::npos) continue;
            std::wstring key = vek::text::ToLower(Trim(line.substr(0, eq)));
            std::wstring value = Trim(line.substr(eq + 1));
            // The length test keeps a value that is a single quote mark from being taken for a
            // pair.
            if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            auto& keys = sections_[section];
            // An empty first value counts as well and is not replaced by a later one.
            if (keys.count(key)) continue;
            keys[key] = value;
            order_[section].push_back(key);
        }
    }
    // A missing section, a missing key and an empty value all give an empty string; callers cannot
    // tell them apart.
    std::wstring Get(const std::wstring& section, const std::wstring& key) const {
        auto s = sections_.find(vek::text::ToLower(section));
        if (s == sections_.end()) return std::wstring();
        auto k = s->second.find(vek::text::ToLower(key));
        return k == s->second.end() ? std::wstring() : k->second;
    }
    // Keys come in lower case and in file order. The reference stays valid as long as this object;
    // the static empty list serves unknown sections.
    const std::vector<std::wstring>& Keys(const std::wstring& section) const {
        static const std::vector<std::wstring> none;
        auto s = order_.find(vek::text::ToLower(section));
        return s == order_.end() ? none : s->second;
    }

private:
    std::map<std::wstring, std::map<std::wstring, std::wstring>> sections_;
    std::map<std::wstring, std::vector<std::wstring>> order_;
};

// Adds to both lists in step, so that the same position in each describes one skin.
// ReadIniCatalogue keeps the same rule, and EnumSkins walks the two together.
void ReadXmlCatalogue(const std::vector<BYTE>& bytes, const std::wstring& suffix, std::list<std::wstring>& fileNames,
                      std::list<std::wstring>& names) {
    Yul::YXmp xml;
    // The cast to int holds because callers read at most kMaxSkinFileBytes, 32 MiB.
    if (bytes.size() < 2 || !xml.LoadBuffer(bytes.data(), static_cast<int>(bytes.size())) || !xml.root) return;
    for (auto& child : xml.root->children) {
        if (child->kind != Yul::XmpElement) continue;
        std::wstring name, file;
        // The name in the wanted language comes first, the plain one is the fallback.
        if (!child->GetAttribute(L"Name" + suffix, name)) child->GetAttribute(L"Name", name);
        child->GetAttribute(L"FileName", file);
        // An entry without a name is dropped here, whereas an INI catalogue keeps it with an empty
        // name. File names leading out of the skin are dropped in both.
        if (name.empty() || file.empty() || !vek::skin::IsSkinMemberName(file)) continue;
        fileNames.push_back(file);
        names.push_back(name);
    }
}

void ReadIniCatalogue(const std::vector<BYTE>& bytes, std::list<std::wstring>& fileNames,
                      std::list<std::wstring>& names) {
    IniText ini(vek::text::DecodeTextFile(bytes.data(), bytes.size()));
    const long long count = SkinAtoi(ini.Get(L"GENERAL", L"COUNT"));
    // Only the "SKIN<n>" keys the file has, 1 <= n <= COUNT, in the order of n.
    std::map<long long, std::wstring> skins;
    for (const std::wstring& key : ini.Keys(L"GENERAL")) {
        // Keys are already in lower case. At least one character must follow "skin", and a leading
        // zero is refused, so "SKIN01" cannot stand in for "SKIN1".
        if (key.size() < 5 || key.compare(0, 4, L"skin") != 0 || key[4] == L'0') continue;
        long long n = 0;
        bool digits = true;
        for (size_t i = 4; i < key.size() && digits; ++i) {
            // The limit is tested before multiplying, so n stays below about 10^13 and cannot
            // overflow however many digits a key has.
            if (key[i] < L'0' || key[i] > L'9' || n > 1000000000000LL) digits = false;
            else n = n * 10 + (key[i] - L'0');
        }
        // With COUNT=3, SKIN1 and SKIN3 are taken and SKIN5 is not. Gaps in the numbering do no
        // harm.
        if (!digits || n < 1 || n > count) continue;
        skins.emplace(n, ini.Get(L"GENERAL", key));
    }
    // The value of SKIN<n> is both the description file and the section holding its name:
    // "SKIN1=main.xml" with NAME=Blue under [main.xml] yields main.xml and Blue.
    for (const auto& [n, section] : skins) {
        if (section.empty() || !vek::skin::IsSkinMemberName(section)) continue;
        fileNames.push_back(section);
        names.push_back(ini.Get(section, L"NAME"));
    }
}

// The order matters: the path must be a regular file before it is opened, and the inner reader
// must exist before it is asked whether it is open.
bool OpenPackage(const std::wstring& path, CArchiveReader& reader) {
    return IsFile(path) && reader.Open(path.c_str()) && reader.reader && reader.reader->IsOpen();
}

// The description of a skin (a folder's file or a package's entry), parsed.
bool ReadDescription(const std::wstring& path, const std::wstring& fileName, Yul::YXmp& xml, bool* found) {
    *found = false;
    // `found` and the return value answer different questions. A folder's file counts as found
    // once it is read, even if it does not parse; a package's entry counts only when it parses.
    // Callers test `found` first and use the XML only if the result is true.
    if (!vek::skin::IsSkinMemberName(fileName)) return false;
    std::vector<BYTE> bytes;
    if (IsDirectory(path)) {
        if (!vek::skin::ReadWholeFile(vek::skin::SkinFolderFile(path, fileName), bytes, vek::skin::kMaxSkinFileBytes))
            return false;
        *found = true;
    } else {
        CArchiveReader reader;
        if (!OpenPackage(path, reader) ||
            !vek::skin::ReadArchiveEntry(reader.reader.get(), fileName, bytes, vek::skin::kMaxSkinFileBytes))
            return false;
    }
    const bool parsed = bytes.size() >= 2 && xml.LoadBuffer(bytes.data(), static_cast<int>(bytes.size()));
    if (parsed) *found = true;
    return parsed;
}

// Gives null when the root is not a skin description. The node belongs to the tree of `xml`, so
// use it only while that object lives.
Yul::YXmpData* SkinInfoOf(Yul::YXmp& xml) {
    if (!xml.root || xml.root->GetName() != SkinKw::Catalogue::kYXSkin) return nullptr;
    return xml.root->FindChild(SkinKw::Catalogue::kSkinInfo);
}

} // namespace

void ClearSkinDisplayNameCache() {
    std::lock_guard<std::mutex> g(g_cacheLock);
    g_displayNames.clear();
}

// Returns whether any skin was listed. LIST.ini is tried only if LIST.xml cannot be read; an XML
// catalogue that is read but yields nothing does not lead on to it. The language suffix applies to
// XML alone.
bool ReadSkinCatalogue(const std::wstring& skinsFolder, const std::wstring& entry, const std::wstring& suffix,
                       std::list<std::wstring>& fileNames, std::list<std::wstring>& names) {
    fileNames.clear();
    names.clear();
    const std::wstring path = Yul::CombinePath(skinsFolder, entry);
    std::vector<BYTE> bytes;
    if (IsDirectory(path)) {
        if (vek::skin::ReadWholeFile(vek::skin::SkinFolderFile(path, L"LIST.xml"), bytes, vek::skin::kMaxSkinFileBytes))
            ReadXmlCatalogue(bytes, suffix, fileNames, names);
        else if (vek::skin::ReadWholeFile(vek::skin::SkinFolderFile(path, L"LIST.ini"), bytes,
                                          vek::skin::kMaxSkinFileBytes))
            ReadIniCatalogue(bytes, fileNames, names);
    } else if (IsFile(path)) {
        CArchiveReader reader;
        if (OpenPackage(path, reader)) {
            if (vek::skin::ReadArchiveEntry(reader.reader.get(), L"LIST.xml", bytes, vek::skin::kMaxSkinFileBytes))
                ReadXmlCatalogue(bytes, suffix, fileNames, names);
            else if (vek::skin::ReadArchiveEntry(reader.reader.get(), L"LIST.ini", bytes, vek::skin::kMaxSkinFileBytes))
                ReadIniCatalogue(bytes, fileNames, names);
        }
    }
    return !fileNames.empty();
}

bool GetSkinDisplayName(const std::wstring& skinsFolder, const std::wstring& entry, const std::wstring& fileName,
                        const std::wstring& folderSuffix, const std::wstring& languageSuffix, std::wstring& name) {
    const std::wstring key = entry + fileName;
    {
        // The lock covers only the lookup, not the file reading below. Two threads may therefore
        // read the same description at once, and each stores its result.
        std::lock_guard<std::mutex> g(g_cacheLock);
        auto it = g_displayNames.find(key);
        if (it != g_displayNames.end()) {
            name = it->second;
            return true;
        }
    }
    const std::wstring path = Yul::CombinePath(skinsFolder, entry);
    const bool folder = IsDirectory(path);
    Yul::YXmp xml;
    bool found = false;
    const bool parsed = ReadDescription(path, fileName, xml, &found);
    // On this path `name` keeps the caller's value.
    if (!found) return false;
    std::wstring display;
    if (Yul::YXmpData* info = parsed ? SkinInfoOf(xml) : nullptr)
        if (!info->GetAttribute(SkinKw::Catalogue::kSkinName + languageSuffix, display))
            info->GetAttribute(SkinKw::Catalogue::kSkinName, display);
    // An empty name is not cached, so the description is read again next time. The call still
    // returns true: the skin exists but has no name.
    if (!display.empty()) {
        if (folder) display += folderSuffix;
        std::lock_guard<std::mutex> g(g_cacheLock);
        g_displayNames[key] = display;
    }
    name = display;
    return true;
}

bool EnumSkins(const std::wstring& skinsFolder, const std::wstring& pattern, const std::wstring& fileName,
               const std::wstring& folderSuffix, const std::wstring& languageSuffix, std::list<SSkinListItem>& list,
               bool catalogueOnly) {
    // If the folder is missing the caller's list is left as it was; it is cleared only after this
    // test.
    if (!IsDirectory(skinsFolder)) return false;
    list.clear();
    // Collects the names first and closes the search before any skin is opened. `folders` selects
    // either directories or everything else, so a directory whose name matches the package pattern
    // is not listed in both passes.
    auto entries = [&](const std::wstring& match, bool folders) {
        std::list<std::wstring> out;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(Yul::CombinePath(skinsFolder, match).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return out;
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (isFolder == folders) out.push_back(name);
        } while (FindNextFileW(find, &data));
        FindClose(find);
        return out;
    };
    for (int pass = 0; pass < 2; ++pass) {
        // The skin folders first (the entries Windows lists without the archive bit), then the packages.
        for (const std::wstring& entry : entries(pass == 0 ? L"*.*" : pattern, pass == 0)) {
            std::list<std::wstring> files, names;
            if (!ReadSkinCatalogue(skinsFolder, entry, languageSuffix, files, names)) {
                // Without a catalogue the entry counts as one skin with the default description
                // file. The empty name sends it to GetSkinDisplayName below.
                files.assign(1, fileName);
                names.assign(1, std::wstring());
            }
            auto f = files.begin();
            // Both iterators advance in the loop header, so the `continue` statements below cannot
            // put them out of step.
            for (auto n = names.begin(); n != names.end(); ++n, ++f) {
                std::wstring display;
                if (!n->empty()) {
                    // Only catalogue names get the folder suffix here; GetSkinDisplayName has
                    // already added it to its own.
                    display = *n + (pass == 0 ? folderSuffix : std::wstring());
                } else {
                    // With `catalogueOnly`, skins whose name would need their description opened
                    // are left out.
                    if (catalogueOnly) continue;
                    if (!GetSkinDisplayName(skinsFolder, entry, *f, folderSuffix, languageSuffix, display)) continue;
                }
                SSkinListItem item;
                item.displayName = display;
                item.entryName = entry;
                item.descriptionFile = *f;
                list.push_back(std::move(item));
            }
        }
    }
    return true;
}

// `failed` may be null. It is set to 1 only when the package or its entry cannot be read. A
// description that does not parse or lacks the attribute returns true with an empty name.
bool ReadSkinFileName(const std::wstring& packagePath, const std::wstring& fileName, std::wstring& name, int* failed) {
    name.clear();
    if (failed) *failed = 0;
    CArchiveReader reader;
    std::vector<BYTE> bytes;
    if (!OpenPackage(packagePath, reader) ||
        !vek::skin::ReadArchiveEntry(reader.reader.get(), fileName, bytes, vek::skin::kMaxSkinFileBytes)) {
        if (failed) *failed = 1;
        return false;
    }
    Yul::YXmp xml;
    if (bytes.size() < 2 || !xml.LoadBuffer(bytes.data(), static_cast<int>(bytes.size()))) return true;
    if (Yul::YXmpData* info = SkinInfoOf(xml)) info->GetAttribute(SkinKw::Catalogue::kSkinFileName, name);
    return true;
}

bool ReadSkinInfo(const std::wstring& path, const std::wstring& fileName, const std::wstring& suffix,
                  SSkinListItem& record) {
    using namespace SkinKw::Catalogue;
    // Starts from an empty record, so nothing of an earlier skin remains where an attribute is
    // missing or the read fails.
    record = SSkinListItem{};
    Yul::YXmp xml;
    bool found = false;
    const bool parsed = ReadDescription(path, fileName, xml, &found);
    if (!found) return false;
    if (Yul::YXmpData* info = parsed ? SkinInfoOf(xml) : nullptr) {
        if (!info->GetAttribute(kSkinName + suffix, record.displayName)) info->GetAttribute(kSkinName, record.displayName);
        if (!info->GetAttribute(kDescription + suffix, record.extra3)) info->GetAttribute(kDescription, record.extra3);
        // The record's fields carry other things here than in EnumSkins: entryName gets the skin's
        // file name attribute and descriptionFile its version, while extra1 to extra3 hold author,
        // last update and description.
        info->GetAttribute(kSkinFileName, record.entryName);
        info->GetAttribute(kSkinVersion, record.descriptionFile);
        info->GetAttribute(kAuthor, record.extra1);
        info->GetAttribute(kLastUpdate, record.extra2);
    }
    // True even if the description did not parse or has no information node; the record is then
    // empty.
    return true;
}
