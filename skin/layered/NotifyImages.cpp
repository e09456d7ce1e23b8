// Reading NotifyImages descriptions into the notification window, from a
// folder or out of a skin package.

#include "skin/layered/DlgLayeredFullWnd.h"

#include "common/Archive.h"
#include "common/ArchiveReader.h"
#include "platform/com/Streams.h"
#include "platform/core/Files.h"
#include "platform/text/Compare.h"
#include "platform/text/TextConv.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <cwctype>

#include <sys/stat.h>

namespace {

// Counted in bytes and including a byte order mark, which is removed only after the size check.
constexpr size_t kMaxDescription = 4096;
// Pictures of a page read out of a package larger than this are not read.
constexpr DWORD kMaxPictureBytes = 32u * 1024 * 1024;

// "%d,%d,..." as a scan reads it: each number may follow white space, the
// commas must follow the numbers directly, and a number that does not scan
// ends the reading, leaving the rest of `out` as it was.
int ScanCommaInts(const std::wstring& text, int* out, int count) {
    // "5, 7,x" stores 5 and 7 and returns 2; "5 ,7" stores just the 5, because the blank stands
    // where the comma must be.
    size_t i = 0;
    int read = 0;
    for (; read < count; ++read) {
        if (read > 0) {
            if (i >= text.size() || text[i] != L',') break;
            ++i;
        }
        while (i < text.size() && std::iswspace(text[i]))
            ++i;
        size_t j = i;
        if (j < text.size() && (text[j] == L'-' || text[j] == L'+')) ++j;
        const size_t digits = j;
        long long value = 0;
        while (j < text.size() && text[j] >= L'0' && text[j] <= L'9') {
            // The value sticks at 2147483648, so a long run of digits cannot overflow. That is one
            // above the largest int, which lets -2147483648 through exactly, while the positive
            // case is clamped to 2147483647 below.
            value = std::min<long long>(value * 10 + (text[j] - L'0'), 0x7FFFFFFFLL + 1);
            ++j;
        }
        // A sign without digits does not count as a number, and its slot in the output keeps its
        // value.
        if (j == digits) break;
        if (text[i] == L'-') value = -value;
        out[read] = static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
        i = j;
    }
    return read;
}

bool NameIs(const char* name, const char* wanted) {
    return name && strcasecmp(name, wanted) == 0;
}

// The table follows the numeric keypad, so an index plus one is the anchor: "leftbottom" gives 1,
// "righttop" 9. Reordering the names would change the result. An unknown name gives 0.
int AnchorOfName(const std::wstring& name) {
    static const wchar_t* const kNames[] = {L"leftbottom", L"centerbottom", L"rightbottom",
                                            L"leftcenter", L"centercenter", L"rightcenter",
                                            L"lefttop",    L"centertop",    L"righttop"};
    for (int i = 0; i < 9; ++i)
        if (_wcsicmp(name.c_str(), kNames[i]) == 0) return i + 1;
    return 0;
}

// Where a description lies: a regular file, or a member of a package that a
// leading part of the path names ("<skin>.vps/TOUCH/page.xml"). The walk up
// stops at the first folder: below a real folder there is no package.
bool FindPackageOfPath(const std::wstring& path, std::wstring& package, std::wstring& member) {
    // For "/s/a.vps/TOUCH/page.xml" the first head, "/s/a.vps/TOUCH", does not exist; the next,
    // "/s/a.vps", is a regular file, which leaves "TOUCH/page.xml" as the member. The test for
    // slash > 0 keeps the head from being empty and slash - 1 from wrapping round.
    size_t slash = path.rfind(L'/');
    while (slash != std::wstring::npos && slash > 0) {
        const std::wstring head = path.substr(0, slash);
        struct stat st {};
        if (::stat(vek::PathToNative(head).c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) return false;
            package = head;
            member = path.substr(slash + 1);
            return !member.empty();
        }
        slash = path.rfind(L'/', slash - 1);
    }
    return false;
}

// A description too long to be one is refused whole rather than parsed cut.
bool TakeDescription(std::string& text) {
    // The size is tested before the mark goes, so a text of nothing but the mark passes here and
    // is turned down later by ParsePage, which finds no first child.
    if (text.empty() || text.size() > kMaxDescription) return false;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return true;
}

// SHCreateMemStream copies the bytes, so the caller's buffer may go afterwards, and the Release
// gives up only the local reference. Bytes that are no picture still yield an Image object;
// LoadPicture sorts those out by their status.
std::unique_ptr<Gdiplus::Image> PictureOfBytes(const std::vector<BYTE>& bytes) {
    IStream* stream = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
    if (!stream) return nullptr;
    auto image = std::make_unique<Gdiplus::Image>(stream);
    stream->Release();
    return image;
}

// The path as on disk when only the letter case differs.
std::wstring PathOnDisk(const std::wstring& path) {
    // When nothing matches, the path comes back as given, so callers still have to test whether it
    // exists. A path into a package can take that way.
    struct stat st {};
    if (::stat(vek::PathToNative(path).c_str(), &st) == 0) return path;
    std::wstring resolved;
    return vek::ResolvePathCase(path, resolved) ? resolved : path;
}

} // namespace

// Looks the page up in the same order as LoadNotifyFile but reads nothing, so true does not
// promise that the page will load: its size and XML are untested. Something on disk under that
// name settles the matter, and a folder gives false without a package being tried.
bool NotifyPageExists(const std::wstring& path) {
    const std::wstring file = PathOnDisk(path);
    struct stat st {};
    if (::stat(vek::PathToNative(file).c_str(), &st) == 0) return S_ISREG(st.st_mode);
    std::wstring packagePath, member;
    if (!FindPackageOfPath(file, packagePath, member) || !Yul::IsSafeMemberName(member)) return false;
    CArchiveReader package;
    return package.Open(packagePath.c_str()) && package.reader && package.reader->IsOpen() &&
           package.reader->FindEntry(member);
}

// Both sources end in ParsePage and differ in the reader that fetches the pictures. The
// description path is set as soon as the text is in hand, so it stays set when parsing then fails.
// A refusal before that point clears the path but leaves the sets of the previous page.
bool CDlgLayeredFullWnd::LoadNotifyFile(const wchar_t* path) {
    if (!path) return false;
    // Until it is read the window holds no page of that name.
    m_strDescriptionPath.clear();
    const std::wstring file = PathOnDisk(path);
    std::string text;
    struct stat st {};
    if (::stat(vek::PathToNative(file).c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return false;
        FILE* in = std::fopen(vek::PathToNative(file).c_str(), "rb");
        if (!in) return false;
        // One byte more than allowed is asked for: an overlong file then arrives as 4097 bytes and
        // is refused, where a read of 4096 would pass it on cut short.
        text.assign(kMaxDescription + 1, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), in));
        std::fclose(in);
        if (!TakeDescription(text)) return false;
        m_strDescriptionPath = path;
        // Taken from the resolved path, so pictures are sought under the folder's real letter
        // case. The slash stays on because the picture name is simply appended.
        const size_t slash = file.rfind(L'/');
        return ParseNotifyImages(text,
                                 slash == std::wstring::npos ? std::wstring() : file.substr(0, slash + 1));
    }
    // A page of a packaged skin: it and its pictures come out of the package.
    std::wstring packagePath, member;
    if (!FindPackageOfPath(file, packagePath, member) || !Yul::IsSafeMemberName(member)) return false;
    // Shared because the picture reader below captures it by value, which keeps the package open
    // for as long as pictures may be asked for.
    auto package = std::make_shared<CArchiveReader>();
    if (!package->Open(packagePath.c_str()) || !package->reader || !package->reader->IsOpen()) return false;
    Yul::IArchive* archive = package->reader.get();
    if (!archive->FindEntry(member)) return false;
    // The size belongs to the entry FindEntry has just selected, so that call must come first.
    // Checking it here also bounds the buffer allocated next.
    const DWORD size = archive->GetSelectedSize();
    if (size == 0 || size > kMaxDescription) return false;
    text.assign(size, '\0');
    if (!archive->ExtractToMemory(member, text.data(), size) || !TakeDescription(text)) return false;
    m_strDescriptionPath = path;
    const size_t slash = member.rfind(L'/');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : member.substr(0, slash + 1);
    return ParsePage(text, [package, folder](const std::wstring& name) -> std::unique_ptr<Gdiplus::Image> {
        Yul::IArchive* pictures = package->reader.get();
        const std::wstring entry = folder + name;
        if (!pictures->FindEntry(entry)) return nullptr;
        const DWORD bytes = pictures->GetSelectedSize();
        // Checked before the buffer is allocated; a picture refused here is merely missing, and
        // the page loads without it.
        if (bytes == 0 || bytes > kMaxPictureBytes) return nullptr;
        std::vector<BYTE> data(bytes);
        if (!pictures->ExtractToMemory(entry, data.data(), bytes)) return nullptr;
        return PictureOfBytes(data);
    });
}

// Both kinds of reader are reached through here, so the name rules hold for folders and packages
// alike. Null means there is no usable picture, and ParsePage carries on with that.
std::unique_ptr<Gdiplus::Image> CDlgLayeredFullWnd::LoadPicture(const PictureReader& read,
                                                                const std::wstring& name) const {
    // Pictures stay inside the description's folder: no absolute names and
    // no climbing out with "..".
    std::wstring relative = name;
    for (wchar_t& c : relative)
        if (c == L'\\') c = L'/';
    if (relative.empty() || relative[0] == L'/') return nullptr;
    size_t start = 0;
    // Whole segments are compared: "a/../b.png" is refused, "a..b.png" is not. After the last
    // segment start becomes size + 1, which ends the loop; a name ending in a slash gets one more,
    // empty segment at start == size, where compare is still valid.
    while (start <= relative.size()) {
        size_t end = relative.find(L'/', start);
        if (end == std::wstring::npos) end = relative.size();
        if (relative.compare(start, end - start, L"..") == 0) return nullptr;
        start = end + 1;
    }
    std::unique_ptr<Gdiplus::Image> image = read(relative);
    if (!image || image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0 || image->GetHeight() == 0)
        return nullptr;
    return image;
}

// The folder must be empty or end in a slash, as the name is appended directly.
bool CDlgLayeredFullWnd::ParseNotifyImages(const std::string& text, const std::wstring& folder) {
    return ParsePage(text, [folder](const std::wstring& name) {
        return std::make_unique<Gdiplus::Image>((folder + name).c_str());
    });
}

// Replaces the sets, but the window-wide values change only where an attribute names them; an
// absent one leaves the earlier value. With several NotifyImages elements the sets add up in
// document order and the last value given for a setting stands. A well-formed text without such an
// element returns true and leaves no sets.
bool CDlgLayeredFullWnd::ParsePage(const std::string& text, const PictureReader& pictures) {
    // Dropped ahead of the sets so that neither pointer is left on something the clear destroys.
    m_pCurrentSet = nullptr;
    m_pHighlight = nullptr;
    m_sets.clear();
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    if (doc.Error() || !doc.FirstChild()) return false;
    auto wide = [](const char* value) {
        return vek::text::CodePageToWide(CP_THREAD_ACP, value ? value : "");
    };

    for (TiXmlElement* root = doc.FirstChildElement("NotifyImages"); root;
         root = root->NextSiblingElement("NotifyImages")) {
        for (const TiXmlAttribute* a = root->FirstAttribute(); a; a = a->Next()) {
            const std::wstring value = wide(a->Value());
            if (NameIs(a->Name(), "image")) {
                m_pBackground = LoadPicture(pictures, value);
            } else if (NameIs(a->Name(), "gaps")) {
                // Fewer than four numbers change only the leading gaps: "4,6" leaves the third and
                // fourth alone.
                ScanCommaInts(value, m_nGaps, 4);
            } else if (NameIs(a->Name(), "click")) {
                m_strClickCommand = value;
            } else if (NameIs(a->Name(), "clickdelay")) {
                int seconds = m_nClickDelay / 1000;
                // Given in seconds and kept in milliseconds, so "3" becomes 3000. A value that
                // does not scan leaves the delay as it was.
                if (ScanCommaInts(value, &seconds, 1) == 1) m_nClickDelay = seconds * 1000;
                // Tests the delay in force, whether just read or kept from before; 0 leaves the
                // flag untouched.
                if (m_nClickDelay) m_bClicksEnabled = 0;
            } else if (NameIs(a->Name(), "autohide")) {
                int seconds = m_nAutoHide / 1000;
                if (ScanCommaInts(value, &seconds, 1) == 1) m_nAutoHide = seconds * 1000;
            }
        }
        for (TiXmlElement* setElement = root->FirstChildElement("NotifyImage"); setElement;
             setElement = setElement->NextSiblingElement("NotifyImage")) {
            auto set = std::make_unique<PictureSet>();
            for (const TiXmlAttribute* a = setElement->FirstAttribute(); a; a = a->Next())
                if (NameIs(a->Name(), "image")) set->picture = LoadPicture(pictures, wide(a->Value()));
            for (TiXmlElement* b = setElement->FirstChildElement("Button"); b;
                 b = b->NextSiblingElement("Button")) {
                auto button = std::make_unique<Button>();
                for (const TiXmlAttribute* a = b->FirstAttribute(); a; a = a->Next()) {
                    const std::wstring value = wide(a->Value());
                    if (NameIs(a->Name(), "position")) {
                        // Starts from the button's present position, so "12" moves x and keeps y.
                        int xy[2] = {button->x, button->y};
                        ScanCommaInts(value, xy, 2);
                        button->x = xy[0];
                        button->y = xy[1];
                    } else if (NameIs(a->Name(), "ImageNormal")) {
                        button->normal = LoadPicture(pictures, value);
                    } else if (NameIs(a->Name(), "ImageOver")) {
                        button->hover = LoadPicture(pictures, value);
                    } else if (NameIs(a->Name(), "ImageClick")) {
                        button->pressed = LoadPicture(pictures, value);
                    } else if (NameIs(a->Name(), "click")) {
                        button->command = value;
                    } else if (NameIs(a->Name(), "Align")) {
                        button->anchor = AnchorOfName(value);
                    } else if (NameIs(a->Name(), "gaps")) {
                        ScanCommaInts(value, button->gaps, 4);
                    }
                }
                // Done after the attribute loop because position and ImageNormal may come in
                // either order. At 10,20 a picture of 30 x 15 gives the rectangle 10,20,40,35; the
                // anchor and gaps play no part. Without a normal picture the rectangle keeps its
                // initial value.
                if (button->normal)
                    button->hit =
                        RECT{button->x, button->y, button->x + static_cast<LONG>(button->normal->GetWidth()),
                             button->y + static_cast<LONG>(button->normal->GetHeight())};
                set->buttons.push_back(std::move(button));
            }
            // Kept even without a picture or buttons, so the sets match the NotifyImage elements
            // one to one in order.
            m_sets.push_back(std::move(set));
        }
    }
    return true;
}
