// Reading NotifyImages descriptions into the notification window.

#include "skin/layered/DlgLayeredFullWnd.h"

#include "platform/text/Compare.h"
#include "platform/text/TextConv.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <cwctype>

namespace {

constexpr size_t kMaxDescription = 4096;

// "%d,%d,..." as a scan reads it: each number may follow white space, the
// commas must follow the numbers directly, and a number that does not scan
// ends the reading, leaving the rest of `out` as it was.
int ScanCommaInts(const std::wstring& text, int* out, int count) {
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
            value = std::min<long long>(value * 10 + (text[j] - L'0'), 0x7FFFFFFFLL + 1);
            ++j;
        }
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

int AnchorOfName(const std::wstring& name) {
    static const wchar_t* const kNames[] = {L"leftbottom", L"centerbottom", L"rightbottom",
                                            L"leftcenter", L"centercenter", L"rightcenter",
                                            L"lefttop",    L"centertop",    L"righttop"};
    for (int i = 0; i < 9; ++i)
        if (_wcsicmp(name.c_str(), kNames[i]) == 0) return i + 1;
    return 0;
}

} // namespace

bool CDlgLayeredFullWnd::LoadNotifyFile(const wchar_t* path) {
    if (!path) return false;
    FILE* file = std::fopen(vek::text::WideToUtf8(path).c_str(), "rb");
    if (!file) return false;
    std::string text(kMaxDescription + 1, '\0');
    const size_t got = std::fread(text.data(), 1, text.size(), file);
    std::fclose(file);
    // Nothing to read, or a description too long to be one: refused whole
    // rather than parsed cut.
    if (got == 0 || got > kMaxDescription) return false;
    text.resize(got);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    m_strDescriptionPath = path;
    std::wstring folder(path);
    const size_t slash = folder.rfind(L'/');
    folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
    return ParseNotifyImages(text, folder);
}

std::unique_ptr<Gdiplus::Image> CDlgLayeredFullWnd::LoadPicture(const std::wstring& folder,
                                                                const std::wstring& name) const {
    // Pictures stay inside the description's folder: no absolute names and
    // no climbing out with "..".
    std::wstring relative = name;
    for (wchar_t& c : relative)
        if (c == L'\\') c = L'/';
    if (relative.empty() || relative[0] == L'/') return nullptr;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find(L'/', start);
        if (end == std::wstring::npos) end = relative.size();
        if (relative.compare(start, end - start, L"..") == 0) return nullptr;
        start = end + 1;
    }
    auto image = std::make_unique<Gdiplus::Image>((folder + relative).c_str());
    if (image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0 || image->GetHeight() == 0)
        return nullptr;
    return image;
}

bool CDlgLayeredFullWnd::ParseNotifyImages(const std::string& text, const std::wstring& folder) {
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
                m_pBackground = LoadPicture(folder, value);
            } else if (NameIs(a->Name(), "gaps")) {
                ScanCommaInts(value, m_nGaps, 4);
            } else if (NameIs(a->Name(), "click")) {
                m_strClickCommand = value;
            } else if (NameIs(a->Name(), "clickdelay")) {
                int seconds = m_nClickDelay / 1000;
                if (ScanCommaInts(value, &seconds, 1) == 1) m_nClickDelay = seconds * 1000;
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
                if (NameIs(a->Name(), "image")) set->picture = LoadPicture(folder, wide(a->Value()));
            for (TiXmlElement* b = setElement->FirstChildElement("Button"); b;
                 b = b->NextSiblingElement("Button")) {
                auto button = std::make_unique<Button>();
                for (const TiXmlAttribute* a = b->FirstAttribute(); a; a = a->Next()) {
                    const std::wstring value = wide(a->Value());
                    if (NameIs(a->Name(), "position")) {
                        int xy[2] = {button->x, button->y};
                        ScanCommaInts(value, xy, 2);
                        button->x = xy[0];
                        button->y = xy[1];
                    } else if (NameIs(a->Name(), "ImageNormal")) {
                        button->normal = LoadPicture(folder, value);
                    } else if (NameIs(a->Name(), "ImageOver")) {
                        button->hover = LoadPicture(folder, value);
                    } else if (NameIs(a->Name(), "ImageClick")) {
                        button->pressed = LoadPicture(folder, value);
                    } else if (NameIs(a->Name(), "click")) {
                        button->command = value;
                    } else if (NameIs(a->Name(), "Align")) {
                        button->anchor = AnchorOfName(value);
                    } else if (NameIs(a->Name(), "gaps")) {
                        ScanCommaInts(value, button->gaps, 4);
                    }
                }
                if (button->normal)
                    button->hit =
                        RECT{button->x, button->y, button->x + static_cast<LONG>(button->normal->GetWidth()),
                             button->y + static_cast<LONG>(button->normal->GetHeight())};
                set->buttons.push_back(std::move(button));
            }
            m_sets.push_back(std::move(set));
        }
    }
    return true;
}
