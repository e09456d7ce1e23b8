/*
 * Keeps bookmarks grouped by media path and stores them in one of two ways: a single XML file for
 * all media, or a ".vbm" file for one media. Load picks the XML file or, if there is none, imports
 * the older ini file; LoadBookmarkFile switches to the per-file store, and Save follows
 * m_perFileMode. Additions pass through FindOrAppend and CBookMark::Insert, which keep one entry
 * per media and its pages in order. m_modified decides whether the XML is written, and
 * m_xmlDamaged whether the old file is first moved aside.
 */
#include "dialogs/BookMarkList.h"

#include "app/AppSeams.h"
#include "common/IniFunctions.h"
#include "common/PathFunctions.h"
#include "common/YXmp.h"
#include "platform/core/AtomicFiles.h"
#include "platform/core/Files.h"
#include "platform/core/NulPaths.h"
#include "platform/registry/RegistryControl.h"
#include "platform/text/TextConv.h"

#include <boost/format.hpp>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace bookmark_list {

// 0 for a missing or unreadable path; 1 a regular file (or anything else
// that is not a folder); 2 a folder.
int PathKind(const std::wstring& path) {
    struct stat st {};
    // stat follows symbolic links: a link to a folder counts as a folder, a dangling one as
    // missing.
    if (::stat(vek::PathToNative(path).c_str(), &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

bool ExistsAsFile(const std::wstring& path) { return PathKind(path) == 1; }

// A name of the kind the player gives bookmark files: a file name that ends
// in ".vbm" (in any case) after something else.
bool IsBookmarkFileName(const std::wstring& path) {
    // The system calls would cut such a path at the NUL, so the ending checked here would not be
    // that of the file touched.
    if (vek::PathHoldsNul(path)) return false;
    const size_t slash = path.find_last_of(L'/');
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (name.size() <= 4) return false;
    std::wstring extension = name.substr(name.size() - 4);
    for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
    return extension == L".vbm";
}

// A false result has two meanings that `existed` tells apart: not found, or there but not
// readable. LoadBookmarkFile relies on this to protect an unreadable file. After a read error
// `bytes` may hold part of the content.
bool ReadWholeFile(const std::wstring& path, std::string& bytes, bool& existed) {
    existed = false;
    bytes.clear();
    const std::string native = vek::PathToNative(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) return false;
    existed = true;
    std::FILE* file = std::fopen(native.c_str(), "rbe");
    if (!file) return false;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return false;
    return true;
}

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    // The search goes on behind the inserted text, so a replacement is not itself searched again.
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Leading decimal number of the text (strtod rules); 0 when there is none.
double ParseDecimal(const std::wstring& text) {
    const wchar_t* begin = text.c_str();
    wchar_t* end = nullptr;
    const double value = std::wcstod(begin, &end);
    return end == begin ? 0.0 : value;
}

std::wstring Trim(const std::wstring& text) {
    // Strips blanks and nothing else; ImportLegacyIni removes tabs itself.
    const size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos) return std::wstring();
    const size_t last = text.find_last_not_of(L' ');
    return text.substr(first, last - first + 1);
}

// Tabs and line breaks would split a ".vbm" value into fields or lines.
std::wstring FlattenField(std::wstring text) {
    for (wchar_t& c : text)
        if (c == L'\t' || c == L'\r' || c == L'\n') c = L' ';
    return text;
}

std::wstring DamagedName(const std::wstring& path) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::wstring candidate = path + L".damaged-" + vek::text::Utf8ToWide(stamp);
    // The stamp is exact to the second, so a second file set aside within it gets "-2", the next
    // "-3".
    for (int n = 2; PathKind(candidate) != 0; ++n)
        candidate = path + L".damaged-" + vek::text::Utf8ToWide(stamp) + L"-" + std::to_wstring(n);
    return candidate;
}

// What can be read of a document cut short (or damaged near its end): the
// longest beginning that ends after a whole bookmark or media, with the
// elements still open there closed. Empty when no such beginning parses.
std::wstring SalvagedXml(const std::wstring& text) {
    // The places where a cut leaves whole elements: after a bookmark with a picture, after one
    // without, after a media, or right after the opening root, which still yields a valid empty
    // list.
    static const wchar_t* const kEnds[] = {L"</Element>", L"/>", L"</Target>", L"<BookMark>"};
    constexpr int kTries = 8; // each try parses the whole beginning once
    size_t before = text.size();
    for (int tries = 0; tries < kTries; ++tries) {
        size_t cut = std::wstring::npos;
        for (const wchar_t* end : kEnds) {
            const size_t length = std::wcslen(end);
            if (before < length) continue;
            // Starting at `before - length` finds a mark that ends at `before` or earlier. Of the
            // four marks, the one ending furthest back in the text wins, so as little as possible
            // is lost.
            const size_t at = text.rfind(end, before - length);
            if (at != std::wstring::npos && (cut == std::wstring::npos || at + length > cut))
                cut = at + length;
        }
        if (cut == std::wstring::npos) return std::wstring();
        std::wstring prefix = text.substr(0, cut);
        // The elements open at the cut, innermost last.
        std::vector<std::wstring> open;
        for (size_t lt = prefix.find(L'<'); lt != std::wstring::npos; lt = prefix.find(L'<', lt + 1)) {
            const size_t gt = prefix.find(L'>', lt);
            if (gt == std::wstring::npos) break;
            // The XML declaration and comments open no element.
            if (prefix[lt + 1] == L'?' || prefix[lt + 1] == L'!') continue;
            const bool closing = prefix[lt + 1] == L'/';
            const size_t nameStart = lt + (closing ? 2 : 1);
            const size_t nameEnd = prefix.find_first_of(L" \t\r\n/>", nameStart);
            // The name stops at the first blank, slash or bracket: "<Target path=..." gives
            // "Target".
            const std::wstring name = prefix.substr(nameStart, nameEnd - nameStart);
            if (closing) {
                if (!open.empty() && open.back() == name) open.pop_back();
            } else if (prefix[gt - 1] != L'/') {
                // Elements ending in "/>" do not get here, as they are already closed.
                open.push_back(name);
            }
        }
        // Closed from the innermost outwards: a cut after a bookmark's "/>" has BookMark and
        // Target open and gets "</Target>", then "</BookMark>".
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            prefix += L"</" + *it + L">\r\n";
        Yul::YXmp probe;
        if (probe.LoadText(prefix)) return prefix;
        // The next try has to end at least one character earlier, so it moves on to the previous
        // mark instead of finding the same one.
        before = cut - 1;
    }
    return std::wstring();
}

} // namespace bookmark_list

// ---- CBookMark ----

CBookMark::CBookMark(std::wstring mediaPath) : m_path(std::move(mediaPath)) {}
CBookMark::~CBookMark() {
    RemoveAllPages();
}

std::wstring CBookMark::FormatTimeText(double position) {
    // Whole seconds are cut off first and the rest is rounded to milliseconds: 3725.25 gives 1
    // hour, 2 minutes, 5 seconds and 250, so "01:02:05.250".
    const long long seconds = static_cast<long long>(position);
    const double fraction = position - static_cast<double>(seconds);
    const int milliseconds = static_cast<int>(fraction * 1000 + 0.5);
    return (boost::wformat(L"%02d:%02d:%02d.%03d") % (seconds / 3600) % ((seconds % 3600) / 60) %
            (seconds % 60) % milliseconds)
        .str();
}

// Reads two digits each at the fixed offsets 0, 3 and 6 without looking at the separators;
// anything after the seconds is ignored. "01:02:05.250" gives 3600 + 120 + 5 = 3725. A missing
// field counts as 0, and a field ends at its first character that is no digit.
double CBookMark::ParseTimeText(const std::wstring& timeText) {
    const auto field = [&](size_t offset) {
        int value = 0;
        for (size_t i = offset; i < offset + 2 && i < timeText.size(); ++i) {
            if (timeText[i] < L'0' || timeText[i] > L'9') break;
            value = value * 10 + (timeText[i] - L'0');
        }
        return value;
    };
    return field(0) * 3600.0 + field(3) * 60.0 + field(6);
}

// Keeps the pages in ascending order with no position twice. With pages at 10 and 30, one at 20
// goes before the 30; another at 20 is then dropped together with its comment, and the earlier one
// stays.
void CBookMark::Insert(std::unique_ptr<BMPage> page) {
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
        if ((*it)->position == page->position) return;
        if ((*it)->position > page->position) {
            m_pages.insert(it, std::move(page));
            return;
        }
    }
    m_pages.push_back(std::move(page));
}

void CBookMark::AddPage(const std::wstring& comment, const std::wstring& thumbnail, double position) {
    auto page = std::make_unique<BMPage>();
    page->position = position;
    page->timeText = FormatTimeText(position);
    page->comment = comment;
    page->thumbnail = thumbnail;
    Insert(std::move(page));
}

void CBookMark::AddPageAtTime(const std::wstring& timeText, const std::wstring& comment,
                              const std::wstring& thumbnail) {
    auto page = std::make_unique<BMPage>();
    // The position comes out in whole seconds, as ParseTimeText skips the fraction, while timeText
    // keeps the text as given.
    page->position = ParseTimeText(timeText);
    page->timeText = timeText;
    page->comment = comment;
    page->thumbnail = thumbnail;
    Insert(std::move(page));
}

void CBookMark::RemoveAllPages() { m_pages.clear(); }

// ---- CBookMarkList ----

CBookMarkList::CBookMarkList() : CBookMarkList(Yul::GetMakerAppDataFolder(L"VekPlayer")) {}

// The file names are joined on directly, so the folder has to end in '/'.
CBookMarkList::CBookMarkList(const std::wstring& dataFolder)
    : m_defaultPath(dataFolder + L"bookmark.xml"), m_legacyPath(dataFolder + L"bookmark.ini"),
      m_storePath(m_defaultPath) {}

CBookMarkList::~CBookMarkList() = default;

// Compares paths exactly, case included. The list keeps ownership: the pointer holds while other
// media are added, but not beyond the removal of this one.
CBookMark* CBookMarkList::FindMedia(const std::wstring& mediaPath) const {
    m_owner.Check("FindMedia");
    for (const auto& media : m_media)
        if (media->GetPath() == mediaPath) return media.get();
    return nullptr;
}

CBookMark* CBookMarkList::FindOrAppend(const std::wstring& mediaPath) {
    m_owner.Check("FindOrAppend");
    if (CBookMark* found = FindMedia(mediaPath)) return found;
    m_media.push_back(std::make_unique<CBookMark>(mediaPath));
    return m_media.back().get();
}

int CBookMarkList::AddBookMark(const std::wstring& mediaPath, const std::wstring& comment,
                               const std::wstring& thumbnail, double position) {
    m_owner.Check("AddBookMark");
    FindOrAppend(mediaPath)->AddPage(comment, thumbnail, position);
    // Set even when Insert dropped the page as a duplicate; the result is 1 in that case too.
    m_modified = true;
    return 1;
}

int CBookMarkList::AddBookMarkAtTime(const std::wstring& mediaPath, const std::wstring& timeText,
                                     const std::wstring& comment, const std::wstring& thumbnail) {
    m_owner.Check("AddBookMarkAtTime");
    FindOrAppend(mediaPath)->AddPageAtTime(timeText, comment, thumbnail);
    m_modified = true;
    return 1;
}

void CBookMarkList::RemoveMedia(const std::wstring& mediaPath) {
    m_owner.Check("RemoveMedia");
    for (auto it = m_media.begin(); it != m_media.end(); ++it)
        if ((*it)->GetPath() == mediaPath) {
            // The first match is enough, because FindOrAppend does not add a path twice.
            m_media.erase(it);
            m_modified = true;
            return;
        }
}

void CBookMarkList::RemoveAll() {
    m_owner.Check("RemoveAll");
    m_media.clear();
    // Emptying counts as a change, so the next XML save writes the empty list. Loaders call this
    // too, which is why the flag has to be cleared after loading.
    m_modified = true;
}

void CBookMarkList::Load() {
    m_owner.Check("Load");
    // A save that a killed process left half done is finished first, and its
    // other leftovers removed.
    vek::registry::FinishInterruptedUserSave();
    const size_t slash = m_defaultPath.rfind(L'/');
    if (slash != std::wstring::npos) vek::RemoveStaleTemporaries(m_defaultPath.substr(0, slash + 1));
    // A file an earlier run left open to others is narrowed.
    if (bookmark_list::PathKind(m_defaultPath) == 1) vek::MakeFilePrivate(m_defaultPath);
    m_storePath = m_defaultPath;
    m_mediaPath.clear();
    m_perFileMode = false;
    m_bookmarkFileUnreadable = false;
    const int xmlKind = bookmark_list::PathKind(m_defaultPath);
    // The ini file is looked at just when there is no XML file, so it cannot override newer
    // bookmarks. A folder of that name counts as no file.
    if (xmlKind != 1) {
        if (bookmark_list::PathKind(m_legacyPath) == 1) ImportLegacyIni();
    } else {
        LoadXml();
    }
    // Filling the list has set the flag on the way. Left set, the next Save would rewrite a file
    // nobody changed, or set a damaged one aside without need.
    m_modified = false;
}

void CBookMarkList::LoadXml() {
    RemoveAll();
    m_storePath = m_defaultPath;
    m_mediaPath.clear();
    m_perFileMode = false;
    m_bookmarkFileUnreadable = false;
    m_xmlDamaged = false;
    if (bookmark_list::PathKind(m_defaultPath) != 1) return;

    Yul::YXmp reader;
    const Yul::YXmpData* root = nullptr;
    if (reader.LoadFile(m_defaultPath)) {
        root = reader.root.get();
    } else {
        // A file cut short keeps the bookmarks that can still be read; the
        // file itself is set aside at the next save.
        m_xmlDamaged = true;
        const std::wstring salvaged = bookmark_list::SalvagedXml(reader.text);
        if (!salvaged.empty() && reader.LoadText(salvaged)) root = reader.root.get();
    }
    // A file that parses but has another root is treated as damaged as well, so the next save
    // moves it aside instead of writing over it.
    if (!root || root->kind != Yul::XmpElement || root->GetName() != L"BookMark") {
        m_xmlDamaged = true;
        return;
    }
    for (const auto& target : root->children) {
        if (target->kind != Yul::XmpElement || target->GetName() != L"Target") continue;
        // The reader has already turned the entities back into characters;
        // a second pass would read a path's own "&&" or "&amp;" as one more
        // escape.
        std::wstring path;
        target->GetAttribute(L"path", path);
        for (const auto& element : target->children) {
            if (element->kind != Yul::XmpElement || element->GetName() != L"Element") continue;
            std::wstring pos, comment, thumbnail;
            element->GetAttribute(L"pos", pos);
            element->GetAttribute(L"comment", comment);
            // Undoes the "%34" that BuildXml writes for a quotation mark.
            bookmark_list::ReplaceAll(comment, L"%34", L"\"");
            if (const Yul::YXmpData* thumb = element->FindChild(L"Thumb"))
                if (const Yul::YXmpData* text = thumb->GetTextChild())
                    thumbnail = text->GetText();
            // Goes through the ordinary insertion, so pages out of order in the file are sorted
            // and repeated positions dropped. A pos without a number becomes 0.
            AddBookMark(path, comment, thumbnail, bookmark_list::ParseDecimal(pos));
        }
    }
    m_modified = false;
}

void CBookMarkList::ImportLegacyIni() {
    std::string bytes;
    bool existed = false;
    if (!bookmark_list::ReadWholeFile(m_legacyPath, bytes, existed)) return;
    std::wstring text;
    // The bytes FF FE mark UTF-16 little-endian and are skipped; without them the text is taken to
    // be in the system's code page.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        text = vek::text::Utf16LeToWide(bytes.data() + 2, bytes.size() - 2);
    else
        text = vek::text::CodePageToWide(CP_ACP, bytes);

    std::wstring media;
    bool inSection = false;
    size_t start = 0;
    for (size_t lf = text.find(L'\n'); lf != std::wstring::npos; lf = text.find(L'\n', start)) {
        size_t end = lf;
        // The file was written with CR LF; a line that ends in a bare LF
        // keeps its last character.
        if (end > start && text[end - 1] == L'\r') --end;
        std::wstring line = text.substr(start, end - start);
        start = lf + 1;
        if (line.empty()) continue;
        line = bookmark_list::Trim(line);
        std::erase(line, L'\t');
        // A section name is a media path whose own brackets were written as "%91" and "%93", to
        // keep them apart from the section's: "[/v/a%91hd%93.mkv]" stands for "/v/a[hd].mkv".
        if (line.size() >= 2 && line.front() == L'[' && line.back() == L']') {
            media = line.substr(1, line.size() - 2);
            bookmark_list::ReplaceAll(media, L"%91", L"[");
            bookmark_list::ReplaceAll(media, L"%93", L"]");
            inSection = true;
            continue;
        }
        const size_t equals = line.find(L'=');
        // Lines before the first section have no media to belong to and are skipped, as are those
        // without "=".
        if (!inSection || equals == std::wstring::npos) continue;
        // The first "=" splits the line, so a comment may hold more of them: "00:01:30=a=b" is a
        // bookmark at 90 seconds with the comment "a=b".
        AddBookMarkAtTime(media, line.substr(0, equals), line.substr(equals + 1), std::wstring());
    }
    // Written at once, so that the next Load finds the XML file and no longer imports. When
    // nothing was imported, the unset m_modified makes this do nothing.
    SaveXml();
}

int CBookMarkList::LoadBookmarkFile(const std::wstring& mediaPath, const std::wstring& bookmarkFile) {
    m_owner.Check("LoadBookmarkFile");
    // Path and mode are set before anything can fail, so Save stays tied to this file even when it
    // cannot be read.
    m_storePath = bookmarkFile;
    m_mediaPath = mediaPath;
    m_perFileMode = true;
    RemoveAll();
    std::string probe;
    bool existed = false;
    // A missing file is simply an empty list; one that exists but cannot be read sets the flag
    // that stops Save.
    m_bookmarkFileUnreadable =
        !bookmark_list::ReadWholeFile(bookmarkFile, probe, existed) && existed;
    if (m_bookmarkFileUnreadable) return 0;
    for (unsigned i = 0;; ++i) {
        const std::wstring value =
            Yul::AppIniReadString(L"bookmark", std::to_wstring(i), bookmarkFile);
        // Keys run 0, 1, 2 and so on, and the first one missing or empty ends the list, so whoever
        // writes the file must leave no gap.
        if (value.empty()) break;
        std::wstring fields[3];
        size_t from = 0;
        // The fields are position, comment and picture, parted by tabs; those not there stay
        // empty. "12.5", a tab and "intro" give 12.5 seconds, the comment "intro" and no picture.
        for (int f = 0; f < 3; ++f) {
            const size_t tab = value.find(L'\t', from);
            fields[f] = value.substr(from, tab == std::wstring::npos ? std::wstring::npos : tab - from);
            if (tab == std::wstring::npos) break;
            from = tab + 1;
        }
        AddBookMark(mediaPath, fields[1], fields[2], bookmark_list::ParseDecimal(fields[0]));
    }
    return 0;
}

bool CBookMarkList::ExportBookmarkFile(const std::wstring& mediaPath, const std::wstring& bookmarkFile) {
    m_owner.Check("ExportBookmarkFile");
    // Whatever the store was pointed at, it replaces or deletes nothing but a
    // bookmark file: never the media itself or another file of the user's.
    if (!bookmark_list::IsBookmarkFileName(bookmarkFile) || bookmarkFile == mediaPath) return false;
    const CBookMark* media = FindMedia(mediaPath);
    // A media without an entry, as after RemoveMedia, has its bookmark file deleted; a file
    // already gone counts as success.
    if (!media) {
        if (bookmark_list::PathKind(bookmarkFile) == 0) return true;
        return ::unlink(vek::PathToNative(bookmarkFile).c_str()) == 0;
    }
    // Written the way the private-profile functions lay out a new file, but
    // whole and at once.
    std::wstring text = L"[Bookmark]\r\n";
    // Numbered from 0 without gaps, as LoadBookmarkFile expects.
    unsigned key = 0;
    for (const auto& page : media->GetPages()) {
        // Comment and picture are flattened because a tab or line break inside them would shift
        // the fields or end the entry when read back.
        text += (boost::wformat(L"%u=%.6f\t%s\t%s\r\n") % key++ % page->position %
                 bookmark_list::FlattenField(page->comment) %
                 bookmark_list::FlattenField(page->thumbnail))
                    .str();
    }
    const std::string bytes = vek::text::WideToCodePage(CP_ACP, text);
    return vek::WriteFileAtomically(bookmarkFile, bytes.data(), bytes.size());
}

void CBookMarkList::Save() {
    m_owner.Check("Save");
    if (!m_perFileMode) {
        SaveXml();
        return;
    }
    // The list is empty because reading failed, not because there were no bookmarks; saving now
    // would delete the file.
    if (m_bookmarkFileUnreadable) return;
    // Unlike SaveXml, this does not look at m_modified and writes the file at each call.
    ExportBookmarkFile(m_mediaPath, m_storePath);
}

std::wstring CBookMarkList::BuildXml() const {
    std::wstring xml = L"<?xml version=\"1.0\" encoding=\"UNICODE\" ?>\r\n\r\n<BookMark>\r\n";
    for (const auto& media : m_media) {
        xml += L"\t<Target path=" + Yul::XmlEscape(media->GetPath(), 0) + L">\r\n";
        for (const auto& page : media->GetPages()) {
            std::wstring comment = page->comment;
            // LoadXml turns this back; the two must change together.
            bookmark_list::ReplaceAll(comment, L"\"", L"%34");
            // Three decimals keep milliseconds: 12.3456 is stored as 12.346, and that is the
            // position after the next load.
            xml += (boost::wformat(L"\t\t<Element pos=\"%.3f\" comment=") % page->position).str();
            xml += Yul::XmlEscape(comment, 0);
            // Without a picture the element closes itself, and LoadXml, finding no Thumb, leaves
            // the picture empty.
            if (!page->thumbnail.empty())
                xml += L">\r\n\t\t\t<Thumb>" + Yul::XmlEscape(page->thumbnail, 1) +
                       L"</Thumb>\r\n\t\t</Element>\r\n";
            else
                xml += L"/>\r\n";
        }
        xml += L"\t</Target>\r\n";
    }
    xml += L"</BookMark>\r\n";
    return xml;
}

void CBookMarkList::SaveXml() {
    if (!m_modified) return;
    // The damaged file is moved aside before the new one takes its name, so what could not be
    // salvaged stays on disk.
    if (m_xmlDamaged && bookmark_list::PathKind(m_storePath) == 1) {
        const std::wstring aside = bookmark_list::DamagedName(m_storePath);
        if (::rename(vek::PathToNative(m_storePath).c_str(), vek::PathToNative(aside).c_str()) != 0)
            return; // keep the damaged file rather than lose it
    }
    // Cleared once the old file is out of the way; otherwise the next save would move the good new
    // file aside too.
    m_xmlDamaged = false;
    // The byte-order mark of UTF-16 little-endian, the form the body is converted to.
    std::string bytes = "\xFF\xFE";
    const std::vector<uint8_t> body = vek::text::WideToUtf16Le(BuildXml());
    bytes.append(body.begin(), body.end());
    // Saved in one step with the settings (the registry's user hive): a kill
    // at any moment leaves the two as they were or both new. The file holds
    // paths and pictures of what the user watched: for the user's eyes only.
    vek::registry::SaveWithUserHive(m_storePath, std::move(bytes), 0600, [this](bool saved) {
        // Cleared on success alone, so after a failed save the next Save tries again.
        if (saved) m_modified = false;
    });
}

// The three functions hold the store by reference: it has to outlive them, or they must be
// replaced before it goes.
void InstallBookmarkSeams(CBookMarkList& store) {
    auto& seams = vek::app::Seams();
    seams.loadBookmarks = [&store] { store.Load(); };
    seams.saveBookmarks = [&store] { store.Save(); };
    seams.removeAllBookmarks = [&store] { store.RemoveAll(); };
}
