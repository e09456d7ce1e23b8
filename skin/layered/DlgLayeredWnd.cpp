/*
 * Paints a transparent overlay holding a clock, a logo, a message, a second subtitle and a grid of
 * drop cells. Timer ticks, resizes and drags end in RedrawLayer, which draws into m_hLayerBitmap
 * and passes it to UpdateLayeredWindow; OnSize must have made that bitmap first. Drawing the clock
 * and logo also records their boxes and handles, which the mouse methods hit-test. A drag changes
 * offsets, angles or sizes and redraws, and releasing the button stores the place as fractions of
 * the client area. The subtitle object comes from a separate module through its exported
 * functions.
 */
#include "skin/layered/DlgLayeredWnd.h"

#include "skin/layered/LayeredCommon.h"
#include "skin/layered/LayeredTemplates.h"

#include "app/GlobalSetting.h"
#include "common/SubtitleStreamBinding.h"
#include "common/UILanguage.h"

#include "platform/gdi/LayeredWindows.h"
#include "platform/text/Case.h"
#include "platform/text/TextConv.h"
#include "platform/text/Format.h"
#include "platform/user/WinUser.h"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace {

constexpr UINT_PTR kClockTimer = 100;

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// expanded again. `what` must not be empty: an empty pattern is found at every position and the
// loop would not end.
void ReplaceAll(std::wstring& text, std::wstring_view what, std::wstring_view with) {
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

void SetLayerQuality(Gdiplus::Graphics& g) {
    skin_layered::SetLayerQuality(g);
}

HBITMAP CreateDib32(HDC dc, int width, int height) {
    return skin_layered::CreateDib32(dc, width, height);
}

int LayerRectWidth(const RECT& r) {
    return r.right - r.left;
}
int LayerRectHeight(const RECT& r) {
    return r.bottom - r.top;
}

// The left and top edges count as inside, the right and bottom ones do not, so two cells that
// share an edge cannot both claim a point.
bool LayerRectContains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Outline and handles of an item in edit mode, in the item's turned frame.
void DrawEditDecorations(Gdiplus::Graphics& g, const RECT& box, const RECT& resize, const RECT& rotate) {
    const int w = LayerRectWidth(box), h = LayerRectHeight(box);
    // Colours are 0xAARRGGBB, so this is red at a quarter opacity. The faint fill also lets the
    // whole box take the mouse, because a layered window passes clicks through pixels whose alpha
    // is zero.
    Gdiplus::SolidBrush fill{Gdiplus::Color(0x40FF0000)};
    g.FillRectangle(&fill, 0, 0, w - 1, h - 1);
    Gdiplus::Pen dashed(Gdiplus::Color(0xFFFF0000), 1.0f);
    dashed.SetDashStyle(Gdiplus::DashStyleDash);
    g.DrawRectangle(&dashed, 0, 0, w - 1, h - 1);
    Gdiplus::SolidBrush white{Gdiplus::Color(0xFFFFFFFF)};
    Gdiplus::Pen black(Gdiplus::Color(0xFF000000), 1.0f);
    // The handles are kept in window coordinates, while the graphics has its origin at the item's
    // corner, so the corner is taken off.
    const int rx = resize.left - box.left, ry = resize.top - box.top;
    g.FillRectangle(&white, rx, ry, 8, 8);
    g.DrawRectangle(&black, rx, ry, 8, 8);
    g.DrawLine(&dashed, w / 2, -10, w / 2, 0);
    const int ox = rotate.left - box.left, oy = rotate.top - box.top;
    g.FillEllipse(&white, ox, oy, 8, 8);
    g.DrawEllipse(&black, ox, oy, 8, 8);
    Gdiplus::Pen blue(Gdiplus::Color(0xFF0000FF), 1.0f);
    g.DrawEllipse(&blue, w / 2 - 4, h / 2 - 4, 8, 8);
}

// Where an item of size bw x bh goes: its box at drag start moved by the
// drag, or its fractions of the area; kept inside the area where it fits.
POINT PlaceItem(bool dragging, const RECT& start, int dx, int dy, double fx, double fy, int bw, int bh,
                int aw, int ah) {
    // Fractions let an item keep its relative place when the window changes size. For example, 0.5
    // of an area 1920 wide gives x 960; an item 1200 wide would end at 2160, so it is pulled back
    // to 720.
    int x, y;
    if (dragging) {
        x = start.left + dx;
        y = start.top + dy;
    } else {
        x = static_cast<int>(fx * aw);
        y = static_cast<int>(fy * ah);
    }
    // The far edge is checked after the near one and wins, so an item 500 wide in an area of 400
    // gets x -100.
    x = std::max(0, x);
    if (x + bw > aw) x = aw - bw;
    y = std::max(0, y);
    if (y + bh > ah) y = ah - bh;
    return POINT{x, y};
}

// Puts the resize handle on the bottom right corner and the rotate handle above the middle of the
// top edge, both for the box before it is turned. A box from (100, 100) to (300, 200) gets a
// resize handle from (295, 195) to (304, 204) and a rotate handle from (196, 86) to (203, 103).
void SetHandles(const RECT& box, RECT& resize, RECT& rotate) {
    const int w = LayerRectWidth(box);
    resize = RECT{box.right - 5, box.bottom - 5, box.right + 4, box.bottom + 4};
    rotate = RECT{box.left + w / 2 - 4, box.top - 14, box.left + w / 2 + 3, box.top + 3};
}

// Turns the graphics so that an item of size w x h drawn at (0, 0) appears
// turned by `angle` about its centre, with its box at (x, y).
void TurnAndPlace(Gdiplus::Graphics& g, int x, int y, int w, int h, float angle) {
    // GDI+ puts each new transform in front of the earlier ones, so a drawn point meets them in
    // reverse: the centre is moved to the origin, turned, moved back, then shifted to (x, y). In
    // another order the item would swing about a different point.
    g.TranslateTransform(static_cast<Gdiplus::REAL>(x), static_cast<Gdiplus::REAL>(y));
    g.TranslateTransform(w / 2.0f, h / 2.0f);
    g.RotateTransform(angle);
    g.TranslateTransform(-w / 2.0f, -h / 2.0f);
}

POINT CentreOf(const RECT& r) {
    return POINT{r.left + LayerRectWidth(r) / 2, r.top + LayerRectHeight(r) / 2};
}

} // namespace

// ---- free functions ----------------------------------------------------

std::wstring FormatClockTextAt(const std::wstring& format, const std::tm& t) {
    // One-letter Korean weekday names, Sunday first to match tm_wday, where 0 is Sunday.
    static const wchar_t* const kWeekdays[] = {L"\uC77C", L"\uC6D4", L"\uD654", L"\uC218",
                                               L"\uBAA9", L"\uAE08", L"\uD1A0"};
    std::wstring text = format;
    // The codes are case-sensitive: %M is the month and %m the minute. tm_year counts from 1900
    // and tm_mon from 0, hence the additions. For 5 March 2024, 09:07, "%Y-%M-%D %h:%m" gives
    // "2024-03-05 09:07".
    ReplaceAll(text, L"%Y", vek::text::FormatPrintf(L"%04d", {t.tm_year + 1900}));
    ReplaceAll(text, L"%M", vek::text::FormatPrintf(L"%02d", {t.tm_mon + 1}));
    ReplaceAll(text, L"%D", vek::text::FormatPrintf(L"%02d", {t.tm_mday}));
    ReplaceAll(text, L"%h", vek::text::FormatPrintf(L"%02d", {t.tm_hour}));
    ReplaceAll(text, L"%m", vek::text::FormatPrintf(L"%02d", {t.tm_min}));
    ReplaceAll(text, L"%s", vek::text::FormatPrintf(L"%02d", {t.tm_sec}));
    ReplaceAll(text, L"%W", kWeekdays[t.tm_wday >= 0 && t.tm_wday < 7 ? t.tm_wday : 0]);
    // A backslash and an n typed as two characters become a real line break.
    ReplaceAll(text, L"\\n", L"\n");
    return text;
}

std::wstring FormatClockText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return FormatClockTextAt(g_setting.sLayerClockFormat, local);
}

// Searches sizes 5 to 200 by halving the range, measuring the text's outline at each try. If 60 is
// the largest size that fits, it tries 5, 102, 53, 77, 64, 58, 60 and 61, then returns 60. The
// result is 5 even when size 5 is too big for the box, and -1 when the font family cannot be
// opened, which callers must handle.
int FitFontSize(const std::wstring& text, const std::wstring& face, const RECT& box) {
    Gdiplus::FontFamily family(face.c_str());
    if (family.GetLastStatus() != Gdiplus::Ok) return -1;
    int lo = 5, hi = 200, s = 5;
    for (;;) {
        if (lo + 1 == hi) return hi;
        Gdiplus::GraphicsPath path;
        path.AddString(text.c_str(), static_cast<INT>(text.size()), &family, Gdiplus::FontStyleRegular,
                       static_cast<Gdiplus::REAL>(s), Gdiplus::PointF(0, 0), nullptr);
        Gdiplus::RectF b;
        path.GetBounds(&b);
        if (b.Width <= LayerRectWidth(box) && b.Height <= LayerRectHeight(box))
            lo = s;
        else
            hi = s - 1;
        s = lo + (hi - lo) / 2;
        if (s > hi || s < lo) return s;
        if (lo == hi) return hi;
    }
}

// Gives the turn from p0 to p about c in degrees; 4 * atan(1) is pi. As y grows downwards, a
// positive result is clockwise, the same sense as RotateTransform. With c at (0, 0), p0 at (10, 0)
// and p at (0, 10) it gives 90.
float AngleBetweenPoints(POINT p0, POINT p, POINT c) {
    const float a = std::atan2(static_cast<float>(p.y - c.y), static_cast<float>(p.x - c.x));
    const float b = std::atan2(static_cast<float>(p0.y - c.y), static_cast<float>(p0.x - c.x));
    return (a - b) * 180.0f / (4.0f * std::atan(1.0f));
}

bool HitTestRotatedRect(POINT point, const RECT& box, float angle, POINT centre) {
    // Turn the point back instead of the box forward.
    const double r = -angle * 3.14159265358979 / 180.0;
    // Once the point is in the item's own frame the box is upright and plain edge tests do. Take a
    // box from (0, 0) to (100, 20) turned 90 degrees about (50, 10): the point (50, 50) turns back
    // to (90, 10), which is inside. For a handle, `centre` must be the item's centre, since the
    // handle turns with the item.
    const double dx = point.x - centre.x, dy = point.y - centre.y;
    const double x = centre.x + dx * std::cos(r) - dy * std::sin(r);
    const double y = centre.y + dx * std::sin(r) + dy * std::cos(r);
    return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

// Positive amounts move an edge outwards and negative ones inwards, so a resize drag can pass its
// offsets as they are.
RECT InflateRectBy(const RECT& r, int left, int top, int right, int bottom) {
    return RECT{r.left - left, r.top - top, r.right + right, r.bottom + bottom};
}

// Maps a language index to the Windows code page for its legacy text files, such as 949 for Korean
// or 932 for Japanese. Indexes without one here, such as 1, give 0.
int LanguageCodePageOf(int index) {
    switch (index) {
    case 0:
        return 949;
    case 2:
        return 932;
    case 3:
        return 936;
    case 4:
        return 950;
    case 5:
        return 1251;
    case 6:
        return 1252;
    case 7:
        return 874;
    default:
        return 0;
    }
}

// Takes the first entry whose name or language equals the code without regard to case, or whose
// "language name" text contains it. Both tests run on one entry before the next, so list order
// decides between a partial and an exact match. Returns `last` when nothing matches. An empty code
// is contained in any text, so callers should leave such codes out.
const SubtitleTrackEntry* FindSubtitleTrack(const SubtitleTrackEntry* first, const SubtitleTrackEntry* last,
                                            const std::wstring& code) {
    const std::wstring folded = vek::text::FoldCase(code);
    const std::wstring lower = vek::text::ToLower(code);
    for (const SubtitleTrackEntry* e = first; e != last; ++e) {
        // The length is capped at 128 so that a field filled to its end, without a closing zero,
        // is not read past.
        const std::wstring name(e->name, wcsnlen(e->name, 128));
        const std::wstring language(e->language, wcsnlen(e->language, 128));
        if (vek::text::FoldCase(name) == folded || vek::text::FoldCase(language) == folded) return e;
        const std::wstring both = vek::text::ToLower(language + L" " + name);
        if (both.find(lower) != std::wstring::npos) return e;
    }
    return last;
}

// ---- the window --------------------------------------------------------

BEGIN_MESSAGE_MAP(CDlgLayeredWnd, CDialog)
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_WM_TIMER()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CDlgLayeredWnd::CDlgLayeredWnd(CWnd* parent) : CDialog(static_cast<UINT>(IDD), parent) {
    skin_layered::RegisterLayeredTemplates();
    // DrawSubtitle uses these copies, so a later change of the margins in g_setting must be copied
    // here to show.
    m_nSubMarginX = g_setting.subMarginX;
    m_nSubMarginY = g_setting.subMarginY;
}

CDlgLayeredWnd::~CDlgLayeredWnd() {
    // The window goes first, so no message can reach a handler after the bitmap, logo and subtitle
    // are gone.
    if (m_hWnd) DestroyWindow();
    if (m_hLayerBitmap) DeleteObject(m_hLayerBitmap);
    m_pLogo.reset();
    DestroySubtitle();
}

BOOL CDlgLayeredWnd::Create(CWnd* parent) {
    return CDialog::Create(static_cast<UINT>(IDD), parent);
}

BOOL CDlgLayeredWnd::OnInitDialog() {
    CDialog::OnInitDialog();
    m_hResizeCursor = LoadCursorW(nullptr, IDC_SIZENWSE);
    m_hRotateCursor = LoadCursorW(nullptr, IDC_WAIT);
    SetWindowText(L"Vekplayer");
    return TRUE;
}

BOOL CDlgLayeredWnd::PreTranslateMessage(MSG* pMsg) {
    // Keys pressed while the overlay has the focus are handed to its parent. Returning TRUE keeps
    // them from the dialog's own handling, where Escape or Enter could close the overlay.
    if (pMsg->message == WM_KEYDOWN) {
        if (HWND owner = ::GetParent(m_hWnd)) ::PostMessageW(owner, WM_KEYDOWN, pMsg->wParam, pMsg->lParam);
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

void CDlgLayeredWnd::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    // The picture is remade at the new size before the redraw. The handle is cleared once deleted,
    // so it never names a freed bitmap.
    if (m_hLayerBitmap) {
        DeleteObject(m_hLayerBitmap);
        m_hLayerBitmap = nullptr;
    }
    // The screen's DC here and for the update, as a layered window's update
    // takes: the window's own would give it a surface of the window's size
    // that nothing shows (what shows is the layer).
    HDC dc = ::GetDC(nullptr);
    m_hLayerBitmap = CreateDib32(dc, cx, cy);
    ::ReleaseDC(nullptr, dc);
    RedrawLayer();
}

void CDlgLayeredWnd::OnSetFocus(CWnd* oldWnd) {
    CDialog::OnSetFocus(oldWnd);
    if (HWND owner = ::GetParent(m_hWnd))
        ::SetWindowPos(m_hWnd, owner, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CDlgLayeredWnd::OnTimer(UINT_PTR id) {
    if (id == kClockTimer) RedrawLayer();
    CDialog::OnTimer(id);
}

void CDlgLayeredWnd::ClientSize(int& w, int& h) const {
    RECT rc{};
    ::GetClientRect(m_hWnd, &rc);
    w = LayerRectWidth(rc);
    h = LayerRectHeight(rc);
}

// Outside screen mode 0 each side panel on show takes its widths off the area. With width 1920, a
// channel panel of 300, a right margin of 10 and no playlist, 1610 is left. The result can be zero
// or less, in which case RedrawLayer draws no items.
int CDlgLayeredWnd::WorkingWidth(int width) const {
    if (g_setting.nScreenMode == 0) return width;
    if (g_setting.bShowChannelWnd) width -= m_nChannelWidth + m_nVideoMarginRight;
    if (g_setting.bShowPlayListWnd) width -= m_nPlaylistLeftWidth + m_nPlaylistRightWidth;
    return width;
}

void CDlgLayeredWnd::SetMessageText(const std::wstring& text) {
    // Empty text must stay empty and not become a pair of brackets, because RedrawLayer skips the
    // message by testing for empty.
    m_strMessage = text.empty() ? std::wstring() : L"[ " + text + L" ]";
}

BOOL CDlgLayeredWnd::SetImageFile(const std::wstring& path) {
    // The old logo is dropped first, so a path that cannot be loaded leaves no logo. The result is
    // TRUE in every case and does not tell whether a picture was loaded.
    m_pLogo.reset();
    if (path.empty()) return TRUE;
    struct stat st {};
    const std::string narrow = vek::text::WideToUtf8(path);
    if (stat(narrow.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return TRUE;
    auto image = std::make_unique<Gdiplus::Image>(path.c_str());
    // A picture without width is refused here, since DrawLogo divides by the width.
    if (image->GetLastStatus() == Gdiplus::Ok && image->GetWidth() > 0 && image->GetHeight() > 0)
        m_pLogo = std::move(image);
    return TRUE;
}

void CDlgLayeredWnd::SetDropGrid(int columns, int rows, int x, int y,
                                 const std::vector<std::wstring>& texts) {
    // Stores the grid without drawing it; the next RedrawLayer shows it. The texts are used row by
    // row from the top left, and a column or row count of 0 hides the grid.
    m_nDropCols = columns;
    m_nDropRows = rows;
    m_nDropX = x;
    m_nDropY = y;
    m_dropTexts = texts;
}

int CDlgLayeredWnd::HitTestDropCell(int columns, int x, int y) const {
    if (columns <= 0) return 0; // no cells, and no division by zero
    RECT wr{};
    ::GetWindowRect(m_hWnd, &wr);
    const int w = LayerRectWidth(wr), h = LayerRectHeight(wr);
    if (g_setting.nScreenMode != 0 && g_setting.bShowPlayListWnd) x -= m_nPlaylistLeftWidth;
    if (g_setting.nScreenMode != 0 || g_setting.bBorderlessMode == 0) y -= m_nVideoMarginTop;
    // Cells are numbered from 1, row by row, over two rows. With 3 columns, a 900 x 600 window and
    // the point (350, 400) after the shifts above, cells are 300 x 300 and the result is 3 * 1 + 1
    // + 1 = 5. Pixels left over by the division belong to no cell and give 0.
    const int cw = w / columns, ch = h / 2;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < columns; ++c) {
            const RECT cell{c * cw, r * ch, (c + 1) * cw, (r + 1) * ch};
            if (LayerRectContains(cell, POINT{x, y})) return columns * r + c + 1;
        }
    return 0;
}

// ---- drawing -----------------------------------------------------------

void CDlgLayeredWnd::RedrawLayer() {
    if (!m_hWnd) return;
    RECT wr{};
    ::GetWindowRect(m_hWnd, &wr);
    // The size here is the window's, while OnSize makes the bitmap from the client size; the two
    // agree for a window without a frame.
    const int w = LayerRectWidth(wr), h = LayerRectHeight(wr);
    POINT position{wr.left, wr.top};
    HDC screen = ::GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    ::ReleaseDC(nullptr, screen);
    // Before the first OnSize, or after the bitmap could not be made, there is nothing to draw
    // into and the layer stays as last shown.
    if (!memory || !m_hLayerBitmap) {
        if (memory) DeleteDC(memory);
        return;
    }
    HGDIOBJ old = SelectObject(memory, m_hLayerBitmap);
    {
        // The inner block ends this Graphics before the DC is used for the update, so that no
        // drawing is still pending in GDI+ then.
        Gdiplus::Graphics g(memory);
        // Clears to full transparency; without it the previous frame would show through the new
        // one.
        g.Clear(Gdiplus::Color(0));
        SetLayerQuality(g);
        // The working width limits what is visible, but the items are still placed against the
        // full width.
        const int ww = WorkingWidth(w);
        if (ww > 0 && h > 0) {
            // Everything is drawn straight into the layer (a full-size work
            // picture would cost a clear and a blend of the whole window);
            // what lies past the working width is cut off.
            if (ww < w) g.SetClip(Gdiplus::Rect(0, 0, ww, h));
            // The calls go from back to front, so the drop grid covers everything else.
            if (m_bShowClock) DrawClock(g, w, h);
            if (m_bShowLogo) DrawLogo(g, w, h);
            if (g_setting.bActiveMsg && !m_strMessage.empty() && g_setting.msgDrawType == 2)
                DrawMessage(g, w, h);
            DrawSubtitle(g, w, h);
            DrawDropGrid(g, w, h);
        }
    }
    // The window opacity (percent) as the constant alpha: 100 gives 255.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, skin_layered::OpacityAlpha(g_setting.nWindowAlpha), AC_SRC_ALPHA};
    m_lastAlpha = blend.SourceConstantAlpha;
    SIZE size{w, h};
    POINT source{0, 0};
    HDC screenDc = ::GetDC(nullptr);
    UpdateLayeredWindow(m_hWnd, screenDc, &position, &size, memory, &source, 0, &blend, ULW_ALPHA);
    ::ReleaseDC(nullptr, screenDc);
    // A bitmap must not stay selected when its DC is deleted, and OnSize must be able to delete
    // this one later.
    SelectObject(memory, old);
    DeleteDC(memory);
}

void CDlgLayeredWnd::DrawClock(Gdiplus::Graphics& g, int, int) {
    if (!g_setting.bLayerShowClock) return;
    if (g_setting.bLayerClockPlayingOnly && !m_bPlaying) return;
    int cw = 0, ch = 0;
    ClientSize(cw, ch);
    // With the automatic size, the font is four times the shorter client side divided by the
    // characters per line: a 1920 x 1080 area and 40 characters give 4 * 1080 / 40 = 108.
    // OnMouseMove turns this formula round when the clock is resized.
    SLayerStyle style;
    style.text = FormatClockText();
    style.face = g_setting.sLayerClockFont;
    style.bold = g_setting.bLayerClockBold;
    style.anchor = 5;
    style.shadowOpacity = 255;
    style.outlineWidth = 1.0f;
    // Characters per line of 0 would divide by zero: the fixed size serves then.
    if (g_setting.nLayerClockSizeMode == 1 && g_setting.nLayerClockCharsPerLine > 0)
        style.size = static_cast<int>(4u * static_cast<unsigned>(std::max(0, std::min(cw, ch))) /
                                      static_cast<unsigned>(g_setting.nLayerClockCharsPerLine));
    else
        style.size = g_setting.nLayerClockFontSize;
    Gdiplus::PointF offset(0, 0);
    Gdiplus::Bitmap* text = m_clockText.Get(m_hWnd, offset, style);
    if (!text) return;
    const int bw = static_cast<int>(text->GetWidth()), bh = static_cast<int>(text->GetHeight());
    // Just a move (mode 1) adds the drag offset. While resizing or turning, the place still comes
    // from the stored fractions, so the unturned box keeps its top left corner unless it has to be
    // pushed back inside.
    const POINT at = PlaceItem(m_nDragMode == 1, m_rcClockStart, m_nClockDx, m_nClockDy, m_dClockX, m_dClockY,
                               bw, bh, cw, ch);
    m_rcClock = RECT{std::max<LONG>(0, at.x), std::max<LONG>(0, at.y), 0, 0};
    m_rcClock.right = m_rcClock.left + bw;
    m_rcClock.bottom = m_rcClock.top + bh;
    SetHandles(m_rcClock, m_rcClockResize, m_rcClockRotate);

    // The transform is saved and put back, or the items drawn next would be turned and shifted
    // along with the clock.
    Gdiplus::Matrix saved;
    g.GetTransform(&saved);
    TurnAndPlace(g, at.x, at.y, bw, bh, m_fClockAngle);
    if (g_setting.bLayerEditMode) DrawEditDecorations(g, m_rcClock, m_rcClockResize, m_rcClockRotate);
    g.DrawImage(text, 0, 0, bw, bh);
    g.SetTransform(&saved);
}

void CDlgLayeredWnd::DrawLogo(Gdiplus::Graphics& g, int w, int h) {
    if (!m_pLogo) return;
    const UINT iw = m_pLogo->GetWidth(), ih = m_pLogo->GetHeight();
    if (iw == 0 || ih == 0) return;
    // The size is a percentage of the window's width, and the height follows the picture's own
    // proportions. At width 1920 and size 10, a 400 x 200 picture is drawn 192 x 96.
    const int lw = static_cast<int>(w * g_setting.nLayerLogoSize * 0.01);
    const int lh = static_cast<int>(w * g_setting.nLayerLogoSize * 0.01 * ih / iw);
    const POINT at =
        PlaceItem(m_nDragMode == 4, m_rcLogoStart, m_nLogoDx, m_nLogoDy, m_dLogoX, m_dLogoY, lw, lh, w, h);
    m_rcLogo = RECT{std::max<LONG>(0, at.x), std::max<LONG>(0, at.y), 0, 0};
    m_rcLogo.right = m_rcLogo.left + lw;
    m_rcLogo.bottom = m_rcLogo.top + lh;
    SetHandles(m_rcLogo, m_rcLogoResize, m_rcLogoRotate);
    Gdiplus::Matrix saved;
    g.GetTransform(&saved);
    TurnAndPlace(g, at.x, at.y, lw, lh, m_fLogoAngle);
    g.DrawImage(m_pLogo.get(), 0, 0, lw, lh);
    if (g_setting.bLayerEditMode) DrawEditDecorations(g, m_rcLogo, m_rcLogoResize, m_rcLogoRotate);
    g.SetTransform(&saved);
}

void CDlgLayeredWnd::DrawMessage(Gdiplus::Graphics& g, int w, int h) {
    // wf and hf are the space the message is laid out in. The margins come off the height outside
    // screen mode 0 and in borderless mode 1; the side panels come off the width outside screen
    // mode 0.
    int wf = w, hf = h, top = 0;
    if (g_setting.nScreenMode != 0) {
        top = m_nVideoMarginTop;
        hf = h - (m_nVideoMarginTop + m_nVideoMarginBottom);
        wf = WorkingWidth(w);
    } else if (g_setting.bBorderlessMode == 1) {
        top = m_nVideoMarginTop;
        hf = h - (m_nVideoMarginTop + m_nVideoMarginBottom);
    }
    const SFontStyle& fs = g_setting.msgFontStyle;
    // Margins above 50 percent would turn the box inside out.
    const int mx = std::clamp(g_setting.msgMarginX, 0, 50), my = std::clamp(g_setting.msgMarginY, 0, 50);
    SLayerStyle style;
    style.text = m_strMessage;
    style.face = fs.szFont;
    if (g_setting.bMsgAutoSize && g_setting.nCharsInMsgLine > 0)
        style.size = static_cast<int>(2.0 * w / g_setting.nCharsInMsgLine);
    else
        style.size = fs.Size;
    style.bold = fs.Weight == 700;
    style.italic = fs.Italic;
    style.smooth = fs.Blur;
    style.textColor = fs.Color[0];
    style.outlineColor = fs.Color[1];
    style.shadowColor = fs.Color[2];
    // The style stores transparency while the renderer takes opacity, so 0 in the settings becomes
    // 255, fully opaque.
    style.textOpacity = static_cast<BYTE>(255 - fs.Alpha[0]);
    style.outlineOpacity = static_cast<BYTE>(255 - fs.Alpha[1]);
    style.shadowOpacity = static_cast<BYTE>(255 - fs.Alpha[2]);
    style.outlineWidth = static_cast<float>(fs.OutlineWidth);
    style.shadowX = style.shadowY = static_cast<float>(fs.ShadowDepth);
    style.charSpacing = g_setting.msgSpaceChar / 100.0f;
    style.lineSpacing = g_setting.msgSpaceLine / 100.0f;
    // The margin is a percentage on each side, so twice its value is lost: a margin of 10 leaves
    // (50 - 10) * 2 = 80 percent, or 800 of 1000 pixels. At 50 nothing is left.
    style.layoutWidth = std::max(0, static_cast<int>((50 - mx) * 2 * wf / 100));
    style.layoutHeight = std::max(0, static_cast<int>((50 - my) * 2 * hf / 100));
    style.wrap = 1;
    Gdiplus::PointF offset(0, 0);
    Gdiplus::Bitmap* text = m_messageText.Get(m_hWnd, offset, style);
    if (!text) return;
    const float x = offset.X + static_cast<float>(mx) * w / 100;
    const float y = offset.Y + top + static_cast<float>(my) * h / 100;
    g.DrawImage(text, x, y, static_cast<Gdiplus::REAL>(text->GetWidth()),
                static_cast<Gdiplus::REAL>(text->GetHeight()));
}

void CDlgLayeredWnd::DrawSubtitle(Gdiplus::Graphics& g, int w, int h) {
    if (!g_setting.bActiveSub || !g_setting.bShowSubEx || !m_pSubtitle) return;
    const int kind = m_pSubtitle->GetKind();
    if (kind < 0 || kind > 2) return;
    // The margins are percentages of the window; adding 0.5 before the cast rounds to the nearest
    // pixel.
    const int mx = static_cast<int>(m_nSubMarginX * w / 100.0 + 0.5);
    const int my = static_cast<int>(m_nSubMarginY * h / 100.0 + 0.5);
    const int fw = w - 2 * mx, fh = h - 2 * my;
    // The frame size must be set before Render, so that the picture is made for the space inside
    // the margins.
    m_pSubtitle->SetFrameSize(fw, fh);
    BITMAPINFOHEADER header{};
    void* bits = nullptr;
    const int result = m_pSubtitle->Render(m_llSubtitleTime, &header, &bits, nullptr, nullptr, 1.0f);
    // RenderUnchanged keeps the stored picture for reuse, RenderNewPicture replaces it below, and
    // any other result leaves it empty, so nothing is drawn.
    if (result != RenderUnchanged) m_lastSubtitle.Forget();
    if (result == RenderNewPicture) {
        // Only a picture whose header makes sense is read.
        if (!bits || header.biBitCount != 32 || header.biWidth <= 0 || header.biHeight == 0) return;
        const int width = header.biWidth;
        // A negative height in a bitmap header marks rows stored from the top down, so the row
        // count is its absolute value.
        const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
        if (height <= 0 || width > (1 << 15) || height > (1 << 15)) return;
        const BYTE* from = static_cast<const BYTE*>(bits);
        // The pixels are copied so that a later RenderUnchanged can draw them again without
        // relying on the module's buffer.
        m_lastSubtitle.pixels.assign(from, from + static_cast<size_t>(width) * height * 4);
        m_lastSubtitle.width = width;
        m_lastSubtitle.height = height;
    }
    if (m_lastSubtitle.pixels.empty()) return;
    const int pw = m_lastSubtitle.width, ph = m_lastSubtitle.height;
    // This bitmap uses the stored pixels in place, so they must not change until it is gone.
    Gdiplus::Bitmap picture(pw, ph, pw * 4, PixelFormat32bppPARGB, m_lastSubtitle.pixels.data());
    if (picture.GetLastStatus() != Gdiplus::Ok) return;
    // The position is a percentage that gives the picture's centre. With fw 1000, position 50, a
    // picture 200 wide and a margin of 50, x is 500 - 100 + 50 = 450.
    int x = static_cast<int>(g_setting.subPosX * fw / 100.0 + 0.5) - pw / 2 + mx;
    int y = static_cast<int>(g_setting.subExPosY * fh / 100.0 + 0.5) - ph / 2 + my;
    // The left and top margins are tested first, so a picture too far left starts at the margin
    // even if it then runs past the right one.
    if (x < mx)
        x = mx;
    else if (x + pw > w - mx)
        x = w - pw - mx;
    if (y < my)
        y = my;
    else if (y + ph > h - my)
        y = h - ph - my;
    g.DrawImage(&picture, x, y, pw, ph);
}

void CDlgLayeredWnd::DrawDropCellText(Gdiplus::Graphics& g, const std::wstring& text, COLORREF color,
                                      const RECT& cell) {
    int lines = 1;
    for (size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at + 2))
        ++lines;
    SLayerStyle style;
    style.text = text;
    style.textColor = color;
    style.anchor = 5;
    style.outlineOpacity = 0;
    style.shadowOpacity = 66;
    style.outlineWidth = 0;
    style.shadowColor = 0;
    style.shadowX = style.shadowY = 2;
    const wchar_t* face = CUILanguage::GetInstance().GetText(L"LAYER_MESSAGE_FONT_NAME", L"STRINGTABLE");
    style.face = face ? face : L"";
    style.bold = 1;
    const unsigned cw = static_cast<unsigned>(LayerRectWidth(cell)),
                   ch = static_cast<unsigned>(LayerRectHeight(cell));
    // The text must fit both ways, so the smaller limit counts. In a 600 x 300 cell with one line
    // the limits are 600 / 18 = 33 and 300 / 3 = 100, which gives 33.
    style.size = static_cast<int>(std::min(cw / 18, ch / static_cast<unsigned>(lines + 2)));
    Gdiplus::PointF offset(0, 0);
    std::unique_ptr<Gdiplus::Bitmap> bitmap = RenderLayerText(m_hWnd, offset, style);
    if (!bitmap || cw == 0 || ch == 0) return;
    // A canvas of the cell's size cuts off text that is larger than the cell.
    Gdiplus::Bitmap canvas(static_cast<INT>(cw), static_cast<INT>(ch), PixelFormat32bppARGB);
    if (canvas.GetLastStatus() != Gdiplus::Ok) return;
    const int bw = static_cast<int>(bitmap->GetWidth()), bh = static_cast<int>(bitmap->GetHeight());
    {
        Gdiplus::Graphics cg(&canvas);
        cg.DrawImage(bitmap.get(), 0, 0, bw, bh);
    }
    // The text sits in the canvas's top left corner, so the canvas itself is shifted by half the
    // free space. In a cell 300 wide starting at 600, text 100 wide lands at 700.
    const int x = std::max(0, cell.left + static_cast<int>((static_cast<int>(cw) - bw) * 0.5));
    const int y = std::max(0, cell.top + static_cast<int>((static_cast<int>(ch) - bh) * 0.5));
    g.DrawImage(&canvas, x, y, static_cast<INT>(cw), static_cast<INT>(ch));
}

void CDlgLayeredWnd::DrawDropGrid(Gdiplus::Graphics& g, int w, int h) {
    if (m_nDropCols <= 0 || m_nDropRows <= 0) return;
    // The pointer is shifted by the panel and margin into the overlay's own coordinates, in which
    // the cells are laid out.
    int x = m_nDropX, y = m_nDropY;
    if (g_setting.nScreenMode != 0 && g_setting.bShowPlayListWnd) x -= m_nPlaylistLeftWidth;
    y -= m_nVideoMarginTop;
    // The grid goes to its own canvas because it is known only after all cells are tested whether
    // the pointer is over one.
    Gdiplus::Bitmap canvas(std::max(w, 1), std::max(h, 1), PixelFormat32bppARGB);
    if (canvas.GetLastStatus() != Gdiplus::Ok) return;
    const unsigned cw = static_cast<unsigned>(w) / static_cast<unsigned>(m_nDropCols);
    const unsigned ch = static_cast<unsigned>(h) / static_cast<unsigned>(m_nDropRows);
    bool hit = false;
    size_t next = 0;
    {
        Gdiplus::Graphics cg(&canvas);
        SetLayerQuality(cg);
        // Both fills are black; the cell under the pointer gets the thinner one, so the picture
        // below shows through more clearly.
        Gdiplus::SolidBrush hitFill{Gdiplus::Color(0x40000000)}, otherFill{Gdiplus::Color(0x96000000)};
        Gdiplus::Pen white(Gdiplus::Color(0xFFFFFFFF), 4.0f);
        for (int r = 0; r < m_nDropRows; ++r)
            for (int c = 0; c < m_nDropCols; ++c) {
                const RECT cell{static_cast<LONG>(c * cw), static_cast<LONG>(r * ch),
                                static_cast<LONG>(c * cw + cw), static_cast<LONG>(r * ch + ch)};
                COLORREF color;
                if (LayerRectContains(cell, POINT{x, y})) {
                    cg.FillRectangle(&hitFill, cell.left, cell.top, LayerRectWidth(cell),
                                     LayerRectHeight(cell));
                    cg.DrawRectangle(&white, cell.left, cell.top, LayerRectWidth(cell),
                                     LayerRectHeight(cell));
                    hit = true;
                    color = 0xFFFFFF;
                } else {
                    cg.FillRectangle(&otherFill, cell.left, cell.top, LayerRectWidth(cell),
                                     LayerRectHeight(cell));
                    color = 0x969696;
                }
                // When there are fewer texts than cells, the remaining cells are drawn without
                // text.
                if (next < m_dropTexts.size()) DrawDropCellText(cg, m_dropTexts[next++], color, cell);
            }
    }
    if (hit)
        g.DrawImage(&canvas, 0, 0, static_cast<INT>(canvas.GetWidth()), static_cast<INT>(canvas.GetHeight()));
    else
        m_nDropCols = 0; // hidden until the main window sets the grid again
}

// ---- second subtitle ---------------------------------------------------

void CDlgLayeredWnd::DestroySubtitle() {
    // The stored picture belongs to the old subtitle; kept, it could be drawn for the next one
    // when that reports no change.
    m_lastSubtitle.Forget();
    if (!m_pSubtitle) return;
    if (HMODULE module = Yul::GetSubtitleModule()) {
        // The object was allocated inside the module, so it is handed back to the module's own
        // function and not deleted here.
        if (auto destroy = reinterpret_cast<DestroyInstanceFn>(GetProcAddress(module, "DestroyInstance")))
            destroy(m_pSubtitle);
    }
    m_pSubtitle = nullptr;
}

void CDlgLayeredWnd::LoadSubtitleFile(const wchar_t* path) {
    // A null path just unloads the current subtitle. The path is kept even when the file cannot be
    // loaded.
    m_strSubtitlePath = path ? path : L"";
    DestroySubtitle();
    if (!path) return;
    HMODULE module = Yul::GetSubtitleModule();
    if (!module) return;
    auto create = reinterpret_cast<CreateFromFileFn>(GetProcAddress(module, "CreateFromFile"));
    if (!create) return;
    // The first entry is the code page forced in the settings, the second the one that goes with
    // the program's language, 0 if it has none.
    const int codePages[2] = {g_setting.nForceSubCodePage, LanguageCodePageOf(g_setting.nSettingLanguage)};
    ISubtitle* made = nullptr;
    if (!create(path, codePages, static_cast<int>(g_setting.subFontStyle.Color[0]), &made) || !made) return;
    m_pSubtitle = made;
    // The language list is tried first; the stored track number serves when the list is off, empty
    // or matches nothing.
    if (!ApplyPreferredTrack()) m_pSubtitle->SelectLanguage(g_setting.nSubExLanguage);
}

bool CDlgLayeredWnd::ApplyPreferredTrack() {
    if (!g_setting.bUseSubExPrefer || !m_pSubtitle || g_setting.sPreferSubExCode.empty()) return false;
    int count = 0;
    // The first call passes no buffer and asks just for the count. With one track or none there is
    // nothing to choose.
    if (!m_pSubtitle->GetTracks(&count, nullptr) || count <= 1) return false;
    // The list is split again only when its text has changed since the last call.
    if (m_preferText != g_setting.sPreferSubExCode) {
        m_preferText = g_setting.sPreferSubExCode;
        m_preferCodes.clear();
        size_t start = 0;
        while (start <= m_preferText.size()) {
            size_t end = m_preferText.find(L' ', start);
            if (end == std::wstring::npos) end = m_preferText.size();
            // Runs of blanks give no empty codes, so "ko  en" becomes "ko" and "en". An empty code
            // would match the first track.
            if (end > start) m_preferCodes.push_back(m_preferText.substr(start, end - start));
            start = end + 1;
        }
    }
    std::vector<SubtitleTrackEntry> tracks(static_cast<size_t>(count));
    if (!m_pSubtitle->GetTracks(&count, tracks.data())) return false;
    // The second call may report another count, so it is held to the size of the buffer.
    tracks.resize(static_cast<size_t>(std::clamp(count, 0, static_cast<int>(tracks.size()))));
    // The codes are tried in the order the user wrote them, so an earlier code beats a later one
    // wherever its track stands.
    for (const std::wstring& code : m_preferCodes) {
        const SubtitleTrackEntry* end = tracks.data() + tracks.size();
        const SubtitleTrackEntry* found = FindSubtitleTrack(tracks.data(), end, code);
        if (found != end) {
            m_pSubtitle->SelectLanguage(found->id);
            // The choice is stored, so LoadSubtitleFile falls back on this track number when no
            // code matches another file.
            g_setting.nSubExLanguage = found->id;
            return true;
        }
    }
    return false;
}

// ---- mouse (edit mode) -------------------------------------------------

void CDlgLayeredWnd::OnLButtonDown(UINT flags, CPoint point) {
    const POINT p{point.x, point.y};
    // Modes 1, 2 and 3 move, resize and turn the clock; 4, 5 and 6 do the same for the logo.
    // Pointer, box and angle are saved at the press, so each later move is worked out from the
    // start and rounding does not add up.
    auto press = [&](int mode) {
        m_nDragMode = mode;
        if (mode <= 3) {
            m_ptClockStart = p;
            m_rcClockStart = m_rcClock;
            if (mode == 3) m_fClockAngleStart = m_fClockAngle;
        } else {
            m_ptLogoStart = p;
            m_rcLogoStart = m_rcLogo;
            if (mode == 6) m_fLogoAngleStart = m_fLogoAngle;
        }
    };
    const POINT clockCentre = CentreOf(m_rcClock), logoCentre = CentreOf(m_rcLogo);
    // The handles overlap the box, so they are tested before it; otherwise the box would take
    // their clicks and start a move. The clock comes before the logo where both lie under the
    // pointer.
    if (HitTestRotatedRect(p, m_rcClockResize, m_fClockAngle, clockCentre)) {
        press(2);
        ::SetCursor(m_hResizeCursor);
    } else if (HitTestRotatedRect(p, m_rcClockRotate, m_fClockAngle, clockCentre)) {
        press(3);
        ::SetCursor(m_hRotateCursor);
    } else if (HitTestRotatedRect(p, m_rcClock, m_fClockAngle, clockCentre)) {
        press(1);
    } else if (HitTestRotatedRect(p, m_rcLogoResize, m_fLogoAngle, logoCentre)) {
        press(5);
        ::SetCursor(m_hResizeCursor);
    } else if (HitTestRotatedRect(p, m_rcLogoRotate, m_fLogoAngle, logoCentre)) {
        press(6);
        ::SetCursor(m_hRotateCursor);
    } else if (HitTestRotatedRect(p, m_rcLogo, m_fLogoAngle, logoCentre)) {
        press(4);
    }
    ::SetCapture(m_hWnd);
    CDialog::OnLButtonDown(flags, point);
}

void CDlgLayeredWnd::OnMouseMove(UINT flags, CPoint point) {
    const POINT p{point.x, point.y};
    RECT wr{};
    ::GetWindowRect(m_hWnd, &wr);
    const int w = LayerRectWidth(wr), h = LayerRectHeight(wr);
    switch (m_nDragMode) {
    case 0: {
        const POINT clockCentre = CentreOf(m_rcClock), logoCentre = CentreOf(m_rcLogo);
        if (HitTestRotatedRect(p, m_rcClockResize, m_fClockAngle, clockCentre) ||
            HitTestRotatedRect(p, m_rcLogoResize, m_fLogoAngle, logoCentre))
            ::SetCursor(m_hResizeCursor);
        else if (HitTestRotatedRect(p, m_rcClockRotate, m_fClockAngle, clockCentre) ||
                 HitTestRotatedRect(p, m_rcLogoRotate, m_fLogoAngle, logoCentre))
            ::SetCursor(m_hRotateCursor);
        break;
    }
    case 1:
        m_nClockDx = p.x - m_ptClockStart.x;
        m_nClockDy = p.y - m_ptClockStart.y;
        RedrawLayer();
        return;
    case 4:
        m_nLogoDx = p.x - m_ptLogoStart.x;
        m_nLogoDy = p.y - m_ptLogoStart.y;
        RedrawLayer();
        return;
    case 2: {
        ::SetCursor(m_hResizeCursor);
        const int dx = p.x - m_ptClockStart.x, dy = p.y - m_ptClockStart.y;
        // The clock is resized by choosing the font whose text fits the starting box stretched by
        // the drag; the box itself follows at the next draw.
        int s = FitFontSize(FormatClockText(), g_setting.sLayerClockFont,
                            InflateRectBy(m_rcClockStart, 0, 0, dx, dy));
        // A font that cannot be opened gives -1; the size must be at least 1 before it is divided
        // by below.
        if (s == -1) s = 1;
        if (s <= 0) s = 1;
        // In the automatic mode the size is stored as characters per line, the reverse of
        // DrawClock: on a 1920 x 1080 window, size 108 gives 4 * 1080 / 108 = 40. The limits are
        // those of the spins in the settings dialog.
        if (g_setting.nLayerClockSizeMode != 0)
            g_setting.nLayerClockCharsPerLine = std::clamp(4 * std::min(w, h) / s, 20, 100);
        else
            g_setting.nLayerClockFontSize = std::clamp(s, 10, 100);
        m_nClockDx = dx;
        m_nClockDy = dy;
        RedrawLayer();
        return;
    }
    case 3:
    case 6: {
        ::SetCursor(m_hRotateCursor);
        // The turn since the press is added to the angle at the press, measured about the centre
        // of the box as it was then.
        if (m_nDragMode == 3)
            m_fClockAngle =
                m_fClockAngleStart + AngleBetweenPoints(m_ptClockStart, p, CentreOf(m_rcClockStart));
        else
            m_fLogoAngle = m_fLogoAngleStart + AngleBetweenPoints(m_ptLogoStart, p, CentreOf(m_rcLogoStart));
        RedrawLayer();
        return;
    }
    case 5: {
        ::SetCursor(m_hResizeCursor);
        m_nLogoDx = p.x - m_ptLogoStart.x;
        m_nLogoDy = p.y - m_ptLogoStart.y;
        // The horizontal drag alone sets the size. A logo 192 wide dragged 96 to the right on a
        // 1920 window gives 288 * 100 / 1920 = 15 percent, held to the range 5 to 30.
        if (w > 0)
            g_setting.nLayerLogoSize =
                std::clamp((LayerRectWidth(m_rcLogoStart) + m_nLogoDx) * 100 / w, 5, 30);
        RedrawLayer();
        return;
    }
    default:
        break;
    }
    CDialog::OnMouseMove(flags, point);
}

void CDlgLayeredWnd::OnLButtonUp(UINT flags, CPoint point) {
    int cw = 0, ch = 0;
    ClientSize(cw, ch);
    if (m_nDragMode >= 1 && m_nDragMode <= 3) {
        // The last drawn box becomes fractions for PlaceItem: left 480 in a client width of 1920
        // is stored as 0.25. A client side of zero keeps the old fraction.
        if (cw > 0) m_dClockX = static_cast<double>(m_rcClock.left) / cw;
        if (ch > 0) m_dClockY = static_cast<double>(m_rcClock.top) / ch;
        m_nClockDx = m_nClockDy = 0;
    } else if (m_nDragMode >= 4 && m_nDragMode <= 6) {
        if (cw > 0) m_dLogoX = static_cast<double>(m_rcLogo.left) / cw;
        if (ch > 0) m_dLogoY = static_cast<double>(m_rcLogo.top) / ch;
        m_nLogoDx = m_nLogoDy = 0;
    }
    // Cleared after the tests above, which need the mode to tell whose place to store; from here
    // on the items are drawn from their fractions again.
    m_nDragMode = 0;
    ::ReleaseCapture();
    CDialog::OnLButtonUp(flags, point);
}
