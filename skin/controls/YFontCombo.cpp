#include "skin/controls/YFontCombo.h"

#include "platform/ui/WinControls.h"

namespace {
constexpr int kImageWidth = 15;
constexpr COLORREF kImageMask = 0xFF00FF;
constexpr UINT kImageBitmap = 120;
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
    if (!m_images.GetSafeHandle()) m_images.Create(kImageBitmap, kImageWidth, 1, kImageMask);
    HDC screen = ::GetDC(nullptr);
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    ::EnumFontFamiliesExW(screen, &lf, &YFontCombo::EnumFontProc, reinterpret_cast<LPARAM>(this), 0);
    ::ReleaseDC(nullptr, screen);
}

int YFontCombo::EnumFontProc(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD fontType, LPARAM lParam) {
    auto* self = reinterpret_cast<YFontCombo*>(lParam);
    if (!self || !logFont) return 0;
    if (fontType & RASTER_FONTTYPE) return 1;
    if (logFont->lfFaceName[0] == L'@') return 1; // vertical faces
    self->AddFont(logFont->lfFaceName, (fontType & TRUETYPE_FONTTYPE) ? 1u : 0u);
    return 1;
}

bool YFontCombo::AddFont(const std::wstring& face, DWORD type) {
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
    if (obj && (obj->m_nType & 1) && m_images.GetSafeHandle())
        m_images.Draw(CDC::FromHandle(dc), 0, CPoint(rc.left + 2, rc.top + 2), ILD_TRANSPARENT);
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
