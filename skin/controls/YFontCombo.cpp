/*
 * Fills a combo box with the screen's font families and draws its rows. FillFontList starts the
 * system enumeration, EnumFontProc filters each face, and AddFont records it in m_fonts and adds
 * the string. DrawItem later looks the row's text up in that map to decide on the TrueType mark.
 * The mark is a bitmap built in memory and registered as a resource, so that the image list can
 * load it by id.
 */
#include "skin/controls/YFontCombo.h"

#include "platform/ui/WinControls.h"

#include "platform/ui/WinResources.h"

#include <cstring>
#include <vector>

namespace {
constexpr int kImageWidth = 15;
constexpr COLORREF kImageMask = 0xFF00FF;
constexpr UINT kImageBitmap = 120;

// The mark of TrueType faces, a "T" on the mask colour, made here so that the
// list needs no picture file: a 24-bit BMP of 15 x 15.
std::vector<uint8_t> FontTypeImage() {
    constexpr int w = kImageWidth, h = 15;
    // BMP rows are padded to a multiple of four bytes: 15 pixels take 45 bytes, rounded up to 48.
    // The whole image is 54 + 48 * 15 = 774 bytes.
    constexpr int stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> bmp(54 + static_cast<size_t>(stride) * h, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<uint32_t>(bmp.size()));
    // Pixels begin after the 14-byte file header and the 40-byte info header.
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    bmp[26] = 1;
    bmp[28] = 24;
    for (int y = 0; y < h; ++y) {
        // The top line, y = 0, is stored as row 14, the last in the data.
        const int row = h - 1 - y; // bottom-up
        for (int x = 0; x < w; ++x) {
            const bool bar = y >= 2 && y <= 3 && x >= 2 && x <= 12;
            const bool stem = y >= 2 && y <= 12 && x >= 6 && x <= 8;
            uint8_t* px = &bmp[54 + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * 3];
            if (bar || stem) {
                px[0] = 0x80; // dark blue-grey
                px[1] = 0x40;
                px[2] = 0x20;
            } else {
                // Has to equal kImageMask, or the image list would draw the background as a solid
                // square.
                px[0] = 0xFF; // magenta: transparent
                px[1] = 0x00;
                px[2] = 0xFF;
            }
        }
    }
    return bmp;
}

void EnsureFontTypeImage() {
    // A bitmap already present under this id is used as it is, which also keeps a second combo
    // from registering it again.
    if (::FindResourceW(nullptr, MAKEINTRESOURCEW(kImageBitmap), RT_BITMAP)) return;
    vek::ui::RegisterBitmapResource(MAKEINTRESOURCEW(kImageBitmap), FontTypeImage());
}
} // namespace

BEGIN_MESSAGE_MAP(YFontCombo, CComboBox)
ON_WM_CREATE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

YFontCombo::YFontCombo() = default;

YFontCombo::~YFontCombo() {
    m_fonts.clear();
}

int YFontCombo::OnCreate(LPCREATESTRUCT cs) {
    if (CComboBox::OnCreate(cs) == -1) return -1;
    FillFontList();
    return 0;
}

// The count test keeps a list that already has entries from being filled again.
void YFontCombo::PreSubclassWindow() {
    CComboBox::PreSubclassWindow();
    // A list attached to a dialog's control fills itself as one it made would.
    if (GetCount() == 0) FillFontList();
}

void YFontCombo::OnDestroy() {
    m_fonts.clear();
    CComboBox::OnDestroy();
}

void YFontCombo::FillFontList() {
    if (!m_images.GetSafeHandle()) {
        EnsureFontTypeImage();
        m_images.Create(kImageBitmap, kImageWidth, 1, kImageMask);
    }
    HDC screen = ::GetDC(nullptr);
    LOGFONTW lf{};
    // DEFAULT_CHARSET with an empty face name enumerates the families of all character sets.
    lf.lfCharSet = DEFAULT_CHARSET;
    ::EnumFontFamiliesExW(screen, &lf, &YFontCombo::EnumFontProc, reinterpret_cast<LPARAM>(this), 0);
    ::ReleaseDC(nullptr, screen);
}

int YFontCombo::EnumFontProc(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD fontType, LPARAM lParam) {
    auto* self = reinterpret_cast<YFontCombo*>(lParam);
    // Returning 0 stops the enumeration, while 1 skips to the next font, as the filters below do.
    if (!self || !logFont) return 0;
    if (fontType & RASTER_FONTTYPE) return 1;
    if (logFont->lfFaceName[0] == L'@') return 1; // vertical faces
    self->AddFont(logFont->lfFaceName, (fontType & TRUETYPE_FONTTYPE) ? 1u : 0u);
    return 1;
}

bool YFontCombo::AddFont(const std::wstring& face, DWORD type) {
    // One face can be reported once for each character set it supports; the first report decides
    // its type.
    if (m_fonts.count(face)) return false;
    m_fonts.emplace(face, std::make_unique<YFontObj>(type));
    if (m_hWnd) AddString(face.c_str());
    return true;
}

const YFontObj* YFontCombo::FontObj(const std::wstring& face) const {
    auto it = m_fonts.find(face);
    return it == m_fonts.end() ? nullptr : it->second.get();
}

void YFontCombo::DrawItem(LPDRAWITEMSTRUCT dis) {
    // An item id of -1 means there is no row to draw, as in an empty combo.
    if (!dis || static_cast<int>(dis->itemID) < 0) return;
    HDC dc = dis->hDC;
    RECT rc = dis->rcItem;
    if (dis->itemState & ODS_FOCUS) ::DrawFocusRect(dc, &rc);
    const bool selected = (dis->itemState & ODS_SELECTED) != 0;
    HBRUSH brush = ::CreateSolidBrush(selected ? ::GetSysColor(COLOR_HIGHLIGHT) : ::GetBkColor(dc));
    ::FillRect(dc, &rc, brush);
    ::DeleteObject(brush);
    std::wstring face;
    GetLBText(static_cast<int>(dis->itemID), face);
    const YFontObj* obj = FontObj(face);
    // The mark covers offsets 2 to 16 from the left; text starts at 19 with or without it, so
    // names line up.
    if (obj && (obj->m_nType & 1) && m_images.GetSafeHandle())
        m_images.Draw(CDC::FromHandle(dc), 0, CPoint(rc.left + 2, rc.top + 2), ILD_TRANSPARENT);
    // Colour, mode and font are saved and put back below, because the DC belongs to the caller.
    const COLORREF oldText =
        ::SetTextColor(dc, selected ? ::GetSysColor(COLOR_HIGHLIGHTTEXT) : ::GetTextColor(dc));
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = nullptr;
    if (CFont* font = GetFont()) oldFont = ::SelectObject(dc, font->m_hObject);
    ::TextOutW(dc, rc.left + 19, rc.top + 2, face.c_str(), static_cast<int>(face.size()));
    if (oldFont) ::SelectObject(dc, oldFont);
    ::SetBkMode(dc, oldMode);
    ::SetTextColor(dc, oldText);
}
