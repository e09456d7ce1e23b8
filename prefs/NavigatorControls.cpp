/*
 * Draws and drives a set of owner-drawn controls: a button, a list box, a scroll bar and a text
 * panel with a colour gradient. List and scroll bar work as a pair: the bar posts registered
 * messages with a position and its range, or a single step up or down, and the list turns them
 * into a top row through the nav_scroll arithmetic. When the list moves by itself it sets the bar
 * without notification, so the two do not answer each other endlessly. Fonts, fills and frames
 * come from shared helpers that create their GDI objects for each call.
 */
#include "prefs/NavigatorControls.h"

#include "common/UILanguage.h"

#include <algorithm>

namespace nav_controls {

// A held arrow runs the delay timer once, then the up or down timer for the repeats. OnTimer and
// OnLButtonUp stop them by these ids.
constexpr UINT_PTR kRepeatDelayTimer = 1;
constexpr UINT_PTR kRepeatUpTimer = 2;
constexpr UINT_PTR kRepeatDownTimer = 3;
const wchar_t kScrollBarClass[] = L"YCustomScrollBar";

// A missing text gives an empty face name, with which CreateFontW picks a font by the other
// attributes.
std::wstring DefaultFontFace() {
    const wchar_t* face = CUILanguage::GetInstance().GetText(L"SYSTEM_DEFAULT_FONT_NAME", L"STRINGTABLE");
    return face ? face : L"";
}

// The caller owns the font and must select it out of the DC before deleting it.
HFONT MakeBoldFont(const std::wstring& face, int height) {
    return CreateFontW(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                       CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.c_str());
}

// FillRect leaves out the right and bottom edges of the rectangle, which is why Frame describes a
// one-pixel line as a rectangle one pixel thick.
void Fill(HDC dc, const RECT& r, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// A one-pixel frame: top and left in `topLeft`, bottom and right in `bottomRight`.
void Frame(HDC dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
    // The bottom and right lines are drawn last, so the top-right and bottom-left corner pixels
    // take `bottomRight`. Callers swap the two colours to make a raised face look pressed.
    if (r.right <= r.left || r.bottom <= r.top) return;
    Fill(dc, RECT{r.left, r.top, r.right, r.top + 1}, topLeft);
    Fill(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, topLeft);
    Fill(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    Fill(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

// Polygon outlines with the pen and fills with the brush, so both get the same colour. They are
// selected out again before deletion, as GDI objects in use must not be deleted.
void Triangle(HDC dc, const POINT (&points)[3], COLORREF color) {
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HBRUSH brush = CreateSolidBrush(color);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    Polygon(dc, points, 3);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

} // namespace nav_controls

// Windows gives the same number for the same name throughout a session, so sender and receiver
// agree without a shared constant. The local static also makes the function usable during the
// start-up of other globals.
UINT CustomScrollMessage() {
    static const UINT message = RegisterWindowMessageW(L"WM_CS_SCROLL");
    return message;
}

UINT CustomScrollUpMessage() {
    static const UINT message = RegisterWindowMessageW(L"WM_CS_SCROLLUP");
    return message;
}

UINT CustomScrollDnMessage() {
    static const UINT message = RegisterWindowMessageW(L"WM_CS_SCROLLDN");
    return message;
}

namespace {
// The message map needs variables holding the numbers.
const UINT g_navCsScroll = CustomScrollMessage();
const UINT g_navCsScrollUp = CustomScrollUpMessage();
const UINT g_navCsScrollDn = CustomScrollDnMessage();
} // namespace

namespace nav_scroll {

// Counts the possible top rows. With 20 rows of 24 pixels in a height of 200, 8 rows fit and there
// are 13 positions, tops 0 to 12. The result is 0 when all rows fit, and also for a row height of
// 0.
int Positions(int rowCount, int clientHeight, int rowHeight) {
    const int fit = rowHeight > 0 ? clientHeight / rowHeight : rowCount;
    return fit < rowCount ? rowCount - fit + 1 : 0;
}

// Scales a bar position to a top row: 500 of 1000 with 13 positions gives 6. The far end gives 13,
// one past the last top, which SetTopLimited cuts back. The wide product keeps large values from
// overflowing.
int TopForScroll(int positions, int position, int range) {
    if (range <= 0 || position < 0) return 0;
    if (position > range) return positions;
    return static_cast<int>(static_cast<long long>(positions) * position / range);
}

// Below the last top the result equals `wanted`: with 13 positions, 5 gives 13 * 5 / 12 = 5. The
// last top, 12, gives 13 and relies on SetTopLimited to bring it back.
int TopForStep(int positions, int wanted) {
    if (positions < 2 || wanted < 0) return 0;
    if (wanted > positions - 1) return positions;
    return static_cast<int>(static_cast<long long>(positions) * wanted / (positions - 1));
}

// Spreads the tops over 0 to 1000, so top 6 of 13 positions gives 500. Fewer than two positions
// leave nothing to scroll and would divide by zero or less, hence -1.
int BarPosition(int positions, int top) {
    if (positions < 2) return -1;
    return static_cast<int>(static_cast<double>(top) / (positions - 1) * 1000);
}

} // namespace nav_scroll

// ------------------------------------------------------------------ button

BEGIN_MESSAGE_MAP(YCustomButton, CButton)
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

YCustomButton::YCustomButton() : m_fontFace(nav_controls::DefaultFontFace()) {}

// Reports the background as erased, because DrawItem fills the whole button and erasing first
// would flicker.
BOOL YCustomButton::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void YCustomButton::OnMouseMove(UINT flags, CPoint point) {
    // The pointer moves the focus, but only when it really moved (a focus
    // change by keys must not be undone by a still mouse).
    static POINT lastSeen{-1, -1};
    // The last point is shared by the buttons, so it is kept in screen coordinates; client points
    // of two buttons could not be compared.
    POINT screen = point;
    ClientToScreen(&screen);
    if (screen.x != lastSeen.x || screen.y != lastSeen.y) {
        lastSeen = screen;
        if (::GetFocus() != m_hWnd) SetFocus();
    }
    CButton::Default();
    (void)flags;
}

// Makes Enter press the button like Space. Both the key-down and the key-up are changed, since a
// button is pressed by the one and clicked by the other.
BOOL YCustomButton::PreTranslateMessage(MSG* msg) {
    if ((msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && msg->hwnd == m_hWnd && msg->wParam == VK_RETURN)
        msg->wParam = VK_SPACE;
    return CButton::PreTranslateMessage(msg);
}

void YCustomButton::DrawItem(LPDRAWITEMSTRUCT dis) {
    HDC dc = dis->hDC;
    RECT client = dis->rcItem;
    // Slots 0 and 1 are the two frame colours, 2 is the background and 3 the text.
    const COLORREF* colors = ::GetFocus() == m_hWnd ? m_focused : m_normal;
    HFONT font = nav_controls::MakeBoldFont(m_fontFace, static_cast<int>((client.bottom - client.top) * m_fontFactor));
    HGDIOBJ oldFont = SelectObject(dc, font);
    nav_controls::Fill(dc, client, colors[2]);
    SetBkColor(dc, colors[2]);
    SetTextColor(dc, colors[3]);
    const bool pressed = (dis->itemState & ODS_SELECTED) != 0;
    RECT textRect = client;
    if (pressed) OffsetRect(&textRect, 1, 1);
    const int length = GetWindowTextLengthW(m_hWnd);
    // One character more than the text, for the terminator that GetWindowTextW writes; the resize
    // below removes it again.
    std::wstring text(static_cast<size_t>(std::max(length, 0)) + 1, L'\0');
    GetWindowTextW(m_hWnd, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(length, 0)));
    DrawTextW(dc, text.data(), -1, &textRect, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    if (pressed)
        nav_controls::Frame(dc, client, colors[1], colors[0]);
    else
        nav_controls::Frame(dc, client, colors[0], colors[1]);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

// ---------------------------------------------------------------- list box

BEGIN_MESSAGE_MAP(YCustomListBox, CListBox)
ON_WM_ERASEBKGND()
ON_CONTROL_REFLECT(LBN_SELCHANGE, OnSelChange)
ON_WM_MOUSEWHEEL()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_REGISTERED_MESSAGE(g_navCsScroll, OnCsScroll)
ON_REGISTERED_MESSAGE(g_navCsScrollUp, OnCsScrollUp)
ON_REGISTERED_MESSAGE(g_navCsScrollDn, OnCsScrollDn)
END_MESSAGE_MAP()

YCustomListBox::YCustomListBox() : m_fontFace(nav_controls::DefaultFontFace()) {
    HINSTANCE instance = AfxGetInstanceHandle();
    m_icons[0] = LoadIconW(instance, MAKEINTRESOURCEW(190));
    m_icons[1] = LoadIconW(instance, MAKEINTRESOURCEW(191));
    m_icons[2] = LoadIconW(instance, MAKEINTRESOURCEW(192));
}

YCustomListBox::~YCustomListBox() {
    for (HICON& icon : m_icons)
        if (icon) {
            DestroyIcon(icon);
            icon = nullptr;
        }
}

// Without the handle check, a list that has no window yet would count as focused whenever no
// window has the focus, as both handles would be null.
const COLORREF* YCustomListBox::Colors() const {
    return m_hWnd && ::GetFocus() == m_hWnd ? m_focused : m_normal;
}

// Empty here. OnLButtonUp calls it when the mouse button is released on the same row it was
// pressed on.
void YCustomListBox::ActivateItem(int) {}

void YCustomListBox::SetListFont(const std::wstring& face, int height, double factor) {
    m_fontFace = face;
    m_fontHeight = height;
    // The factor is the font's share of the row: a height of 24 with 0.75 gives rows of 32. Before
    // the window exists the value is only kept, and MeasureItem reports it later.
    m_rowHeight = factor > 0 ? static_cast<int>(height / factor) : height;
    if (!m_hWnd) return;
    // At least one round, so that an empty list is given its row height through index 0 as well.
    const int count = std::max(GetCount(), 1);
    for (int i = 0; i < count; ++i)
        SetItemHeight(i, static_cast<UINT>(m_rowHeight));
    Invalidate();
}

void YCustomListBox::MeasureItem(LPMEASUREITEMSTRUCT mis) {
    mis->itemHeight = static_cast<UINT>(m_rowHeight);
}

int YCustomListBox::Positions() const {
    if (!m_hWnd) return 0;
    CRect client;
    GetClientRect(&client);
    return nav_scroll::Positions(GetCount(), client.Height(), m_rowHeight);
}

void YCustomListBox::DrawItem(LPDRAWITEMSTRUCT dis) {
    HDC dc = dis->hDC;
    const COLORREF* colors = Colors();
    // An empty list is drawn with an item id of -1, which is unsigned in the structure and
    // therefore cast before the test. Only the background is painted then.
    if (static_cast<int>(dis->itemID) < 0 || GetCount() == 0) {
        CRect client;
        GetClientRect(&client);
        nav_controls::Fill(dc, client, colors[2]);
        return;
    }
    const int row = static_cast<int>(dis->itemID);
    HICON icon = nullptr;
    // The item data picks the icon: 1 and 2 have their own, 3 and 4 share one, and other values
    // draw text only.
    switch (static_cast<int>(GetItemData(row))) {
    case 1:
        icon = m_icons[1];
        break;
    case 2:
        icon = m_icons[2];
        break;
    case 3:
    case 4:
        icon = m_icons[0];
        break;
    default:
        break;
    }
    HFONT font = nav_controls::MakeBoldFont(m_fontFace, m_fontHeight);
    HGDIOBJ oldFont = SelectObject(dc, font);
    const bool selected = (dis->itemState & ODS_SELECTED) != 0;
    const COLORREF back = selected ? colors[3] : colors[2];
    SetBkColor(dc, back);
    SetTextColor(dc, selected ? colors[5] : colors[4]);
    RECT r = dis->rcItem;
    nav_controls::Fill(dc, r, back);
    // Centres the text in the row: a row of 32 with a font of 24 gives 4. With an icon the text
    // starts 33 pixels further right.
    const int inset = (m_rowHeight - m_fontHeight) / 2;
    const int shift = row == m_pressed ? 1 : 0;
    std::wstring text;
    GetText(row, text);
    RECT textRect = r;
    if (icon) {
        // A size of 0 without DI_DEFAULTSIZE draws the icon at its own size.
        DrawIconEx(dc, r.left + 1 + shift, r.top + 1 + shift, icon, 0, 0, 0, nullptr, DI_NORMAL);
        textRect.left = r.left + inset + 33 + shift;
    } else {
        textRect.left = r.left + inset + shift;
    }
    textRect.top = r.top + inset + shift;
    DrawTextW(dc, text.data(), -1, &textRect, DT_SINGLELINE | DT_LEFT | DT_TOP | DT_NOPREFIX);
    if (selected) {
        if (row == m_pressed)
            nav_controls::Frame(dc, r, colors[1], colors[0]);
        else
            nav_controls::Frame(dc, r, colors[0], colors[1]);
    }
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

// The rows paint only themselves, so this fill is what covers the area below the last one.
BOOL YCustomListBox::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    nav_controls::Fill(dc->GetSafeHdc(), client, Colors()[2]);
    return TRUE;
}

void YCustomListBox::UpdateScrollBar() {
    // A result of -1 leaves the bar as it is. The false below keeps the bar from posting a scroll
    // message back to the list that has just moved.
    const int bar = nav_scroll::BarPosition(Positions(), GetTopIndex());
    if (bar < 0 || !m_scrollBar) return;
    m_scrollBar->SetPos(bar, 1000, false);
}

void YCustomListBox::SelectionStep() {
    CRect client;
    GetClientRect(&client);
    const int top = GetTopIndex();
    // Subtracting 0.5 counts a cut-off last row only if at least half of it shows. With rows of 24
    // and top 3, a height of 200 gives row 10 and a height of 210 gives row 11.
    const int lastVisible =
        top + static_cast<int>(static_cast<double>(client.Height()) / std::max(m_rowHeight, 1) - 0.5);
    const int selected = GetCurSel();
    if (selected == top && top > 0)
        SetTopLimited(top - 1);
    else if (selected == lastVisible)
        SetTopLimited(top + 1);
    UpdateScrollBar();
}

// Windows sends this notification for the user's choices, not for a selection set by code.
void YCustomListBox::OnSelChange() {
    SelectionStep();
}

void YCustomListBox::SetTopLimited(int top) {
    // A list box scrolls no further than its last page.
    CRect client;
    GetClientRect(&client);
    const int fit = m_rowHeight > 0 ? client.Height() / m_rowHeight : GetCount();
    // With 20 rows of which 8 fit, a wanted top of 13 becomes 12; a list shorter than its window
    // stays at 0.
    SetTopIndex(std::max(0, std::min(top, GetCount() - fit)));
}

void YCustomListBox::StepTo(int wanted) {
    SetTopLimited(nav_scroll::TopForStep(Positions(), wanted));
    UpdateScrollBar();
}

LRESULT YCustomListBox::OnCsScroll(WPARAM position, LPARAM range) {
    // The bar is not updated here: it sent the message and has already placed its thumb, and
    // setting it back would disturb a drag in progress.
    SetTopLimited(nav_scroll::TopForScroll(Positions(), static_cast<int>(position), static_cast<int>(range)));
    return 0;
}

LRESULT YCustomListBox::OnCsScrollUp(WPARAM, LPARAM) {
    StepTo(GetTopIndex() - 1);
    return 0;
}

LRESULT YCustomListBox::OnCsScrollDn(WPARAM, LPARAM) {
    StepTo(GetTopIndex() + 1);
    return 0;
}

BOOL YCustomListBox::OnMouseWheel(UINT, short delta, CPoint) {
    // Two rows for each wheel message, whatever the size of the delta; only its sign counts.
    StepTo(GetTopIndex() + (delta > 0 ? -2 : 2));
    return static_cast<BOOL>(Default());
}

void YCustomListBox::OnLButtonDown(UINT, CPoint point) {
    BOOL outside = TRUE;
    // ItemFromPoint names the nearest row even for a point beside the rows, so `outside` has to be
    // tested too.
    const int row = static_cast<int>(ItemFromPoint(point, outside));
    if (!outside && row >= 0 && row < GetCount()) {
        // The capture brings the release to this window even when the pointer has left it. The
        // pressed row is noted before Default, so that a repaint caused by the selection already
        // draws it shifted.
        SetCapture();
        m_pressed = row;
        CRect r;
        GetItemRect(row, &r);
        InvalidateRect(&r, FALSE);
    }
    Default();
}

void YCustomListBox::OnLButtonUp(UINT, CPoint point) {
    if (::GetCapture() == m_hWnd) ReleaseCapture();
    const int pressed = m_pressed;
    // Cleared before ActivateItem, so that a repaint or another message during the activation no
    // longer sees a pressed row.
    m_pressed = -1;
    if (pressed >= 0) {
        BOOL outside = TRUE;
        const int row = static_cast<int>(ItemFromPoint(point, outside));
        if (!outside && row == pressed) ActivateItem(pressed);
        CRect r;
        // ActivateItem may have changed the list, so the row can be gone by now.
        if (GetItemRect(pressed, &r) != LB_ERR) InvalidateRect(&r, FALSE);
    }
    Default();
}

void YCustomListBox::OnSetFocus(CWnd* old) {
    Default();
    // The whole colour set depends on the focus, so every row has to be repainted, not just the
    // selected one.
    if (!old || old->m_hWnd != m_hWnd) Invalidate();
}

void YCustomListBox::OnKillFocus(CWnd* next) {
    Default();
    if (!next || next->m_hWnd != m_hWnd) Invalidate();
}

// -------------------------------------------------------------- scroll bar

BEGIN_MESSAGE_MAP(YCustomScrollBar, CWnd)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_SIZE()
ON_WM_TIMER()
ON_WM_SETFOCUS()
END_MESSAGE_MAP()

YCustomScrollBar::YCustomScrollBar() {
    WNDCLASSW wc{};
    // The window class is registered by the first bar only. It has no background brush because
    // OnPaint covers the whole client area.
    if (!GetClassInfoW(AfxGetInstanceHandle(), nav_controls::kScrollBarClass, &wc)) {
        wc = WNDCLASSW{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = AfxWndProc;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = nullptr;
        wc.lpszClassName = nav_controls::kScrollBarClass;
        AfxRegisterClass(&wc);
    }
}

YCustomScrollBar::~YCustomScrollBar() {
    if (m_memDC) {
        // A bitmap cannot be deleted while it is selected, so the DC's first bitmap goes back in
        // before the DC and then the bitmap are deleted.
        if (m_oldBitmap) SelectObject(m_memDC, m_oldBitmap);
        DeleteDC(m_memDC);
    }
    if (m_bitmap) DeleteObject(m_bitmap);
}

BOOL YCustomScrollBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(nav_controls::kScrollBarClass, L"", style, rect, parent, id);
}

int YCustomScrollBar::Width() const {
    CRect client;
    GetClientRect(&client);
    return client.Width();
}

void YCustomScrollBar::OnSize(UINT type, int cx, int cy) {
    Default();
    (void)type;
    HDC screen = ::GetDC(m_hWnd);
    if (!m_memDC) {
        m_memDC = CreateCompatibleDC(screen);
        SaveDC(m_memDC);
    } else if (m_bitmap) {
        SelectObject(m_memDC, m_oldBitmap);
        DeleteObject(m_bitmap);
        m_bitmap = nullptr;
    }
    // Made from the window's DC, as a bitmap compatible with a new memory DC would be monochrome.
    // It replaces the one released above, so the back buffer follows the window size.
    m_bitmap = CreateCompatibleBitmap(screen, cx + 10, cy + 10);
    m_oldBitmap = SelectObject(m_memDC, m_bitmap);
    ::ReleaseDC(m_hWnd, screen);
    Layout();
}

void YCustomScrollBar::Layout() {
    CRect client;
    GetClientRect(&client);
    const int w = client.Width();
    // The arrows are squares as wide as the bar, with the track between them. A bar of 20 by 200
    // gets a track from 21 to 179.
    m_track = CRect(client.left, client.top + w + 1, client.right, client.bottom - w - 1);
    m_up = CRect(client.left + 1, client.top + 1, client.right - 1, client.top + w - 1);
    m_down = CRect(client.left + 1, client.bottom - w + 1, client.right - 1, client.bottom - 1);
    // Comes first because SetPos needs the thumb's height to work out the travel. SetPos then
    // returns the bar to the start and notifies the list, so a resize scrolls both to the top.
    PlaceThumb(m_position, m_range, false);
    SetPos(0, 10, true);
}

// Posted rather than sent, so the list reacts after the bar has finished its own handler. Without
// a buddy window nothing happens.
void YCustomScrollBar::PostToBuddy(UINT message, WPARAM w, LPARAM l) {
    if (m_buddy && m_buddy->m_hWnd) ::PostMessageW(m_buddy->m_hWnd, message, w, l);
}

void YCustomScrollBar::PlaceThumb(int position, int range, bool notify) {
    CRect client;
    GetClientRect(&client);
    const int w = client.Width();
    position = std::clamp(position, 0, std::max(range, 0));
    // In a bar 20 wide with a travel of 128, position 500 of 1000 puts the thumb at 20 + 64 + 1 =
    // 85. It uses the travel from the last SetPos and stores nothing but the thumb's rectangle.
    const int top = range > 0 ? w + static_cast<int>(static_cast<double>(m_trackLength) * position / range) + 1
                              : w + 1;
    m_thumb = CRect(client.left + 1, top, client.right - 1, top + static_cast<int>(1.5 * w));
    if (notify) PostToBuddy(CustomScrollMessage(), static_cast<WPARAM>(position), static_cast<LPARAM>(range));
}

void YCustomScrollBar::SetPos(int position, int range, bool notify) {
    m_position = position;
    m_range = range;
    // Only a real range divides: a negative position over a range of 0 would
    // otherwise divide by zero.
    if (range > 0) {
        // The travel is the track less the thumb: 158 - 30 = 128 pixels for a bar of 20 by 200.
        // The offset is the position in those pixels, from which a drag starts.
        m_trackLength = m_track.Height() - m_thumb.Height();
        m_thumbOffset = static_cast<int>(static_cast<double>(position) / range * m_trackLength);
    } else {
        m_trackLength = 0;
        m_thumbOffset = 0;
    }
    PlaceThumb(position, range, notify);
    InvalidateRect(&m_track, FALSE);
}

void YCustomScrollBar::OnLButtonDown(UINT, CPoint point) {
    const int w = Width();
    // The thumb lies within the track, so it must be tested first.
    if (m_thumb.PtInRect(point)) {
        SetCapture();
        m_dragging = true;
        m_dragStart = point;
        m_dragOffset = m_thumbOffset;
        if (m_trackLength > 0)
            PostToBuddy(CustomScrollMessage(), static_cast<WPARAM>(m_thumbOffset), static_cast<LPARAM>(m_trackLength));
        InvalidateRect(&m_thumb, FALSE);
    } else if (m_track.PtInRect(point)) {
        SetCapture();
        // Centres the thumb on the pointer, with pixels as position and the travel as range. In a
        // bar 20 wide, a click at 100 gives 100 - 20 - 15 - 2 = 63. The drag starts afterwards
        // because it needs the new offset.
        if (m_trackLength > 0) SetPos(point.y - w - m_thumb.Height() / 2 - 2, m_trackLength, true);
        m_dragging = true;
        m_dragStart = point;
        m_dragOffset = m_thumbOffset;
        InvalidateRect(&m_track, FALSE);
    } else if (m_up.PtInRect(point) || m_down.PtInRect(point)) {
        SetCapture();
        m_pressedArrow = m_up.PtInRect(point) ? 0 : 1;
        // The first step is taken at once; the repeats follow after half a second, then ten times
        // a second.
        PostToBuddy(m_pressedArrow == 0 ? CustomScrollUpMessage() : CustomScrollDnMessage(), 0, 0);
        InvalidateRect(m_pressedArrow == 0 ? &m_up : &m_down, FALSE);
        SetTimer(nav_controls::kRepeatDelayTimer, 500, nullptr);
    } else {
        Default();
    }
}

void YCustomScrollBar::OnTimer(UINT_PTR id) {
    if (id == nav_controls::kRepeatDelayTimer) {
        // If the arrow was let go during the delay, no repeat starts. A repeat timer that finds no
        // pressed arrow ends itself in the same way.
        if (m_pressedArrow >= 0)
            SetTimer(m_pressedArrow == 0 ? nav_controls::kRepeatUpTimer : nav_controls::kRepeatDownTimer, 100, nullptr);
        KillTimer(nav_controls::kRepeatDelayTimer);
    } else if (id == nav_controls::kRepeatUpTimer || id == nav_controls::kRepeatDownTimer) {
        if (m_pressedArrow >= 0)
            PostToBuddy(id == nav_controls::kRepeatUpTimer ? CustomScrollUpMessage() : CustomScrollDnMessage(), 0, 0);
        else
            KillTimer(id);
    }
}

void YCustomScrollBar::OnMouseMove(UINT, CPoint point) {
    if (m_dragging) {
        // Measured from where the drag began, not from the last move, so the thumb meets the
        // pointer again after it went past an end. m_thumbOffset stays unchanged until the button
        // is released.
        m_dragOffset = std::clamp(m_thumbOffset + (point.y - m_dragStart.y), 0, std::max(m_trackLength, 0));
        const int w = Width();
        CRect client;
        GetClientRect(&client);
        const int top = w + m_dragOffset + 1;
        m_thumb = CRect(client.left + 1, top, client.right - 1, top + static_cast<int>(1.5 * w));
        PostToBuddy(CustomScrollMessage(), static_cast<WPARAM>(m_dragOffset), static_cast<LPARAM>(m_trackLength));
        InvalidateRect(&m_track, FALSE);
    } else if (m_pressedArrow >= 0) {
        const CRect& arrow = m_pressedArrow == 0 ? m_up : m_down;
        // Leaving the arrow ends the press for good: moving back does not resume it, and the
        // repeat timer stops at its next tick.
        if (!arrow.PtInRect(point)) m_pressedArrow = -1;
        InvalidateRect(&arrow, FALSE);
    } else {
        Default();
    }
}

void YCustomScrollBar::OnLButtonUp(UINT, CPoint) {
    if (::GetCapture() == m_hWnd) ReleaseCapture();
    if (m_dragging) {
        // The offset reached becomes the starting point of the next drag.
        m_thumbOffset = m_dragOffset;
        m_dragging = false;
        InvalidateRect(&m_track, FALSE);
    } else if (m_pressedArrow >= 0) {
        // Kept before the reset, because the repaint and the timer below still need to know which
        // arrow it was.
        const int arrow = m_pressedArrow;
        m_pressedArrow = -1;
        InvalidateRect(arrow == 0 ? &m_up : &m_down, FALSE);
        KillTimer(arrow == 0 ? nav_controls::kRepeatUpTimer : nav_controls::kRepeatDownTimer);
    } else {
        Default();
    }
}

void YCustomScrollBar::OnSetFocus(CWnd*) {
    Default();
}

void YCustomScrollBar::OnPaint() {
    PAINTSTRUCT ps;
    HDC screen = ::BeginPaint(m_hWnd, &ps);
    CRect client;
    GetClientRect(&client);
    // Draws into the back buffer and copies it in one go to avoid flicker; without a buffer it
    // draws straight to the screen.
    HDC dc = m_memDC ? m_memDC : screen;
    const COLORREF light = m_colors[0], dark = m_colors[1], track = m_colors[2], face = m_colors[3];
    nav_controls::Fill(dc, client, track);
    auto arrow = [&](const CRect& r, bool up, bool pressed) {
        nav_controls::Fill(dc, r, face);
        // A raised arrow is drawn one pixel up and left, so pressing it seems to push it down and
        // right.
        const int shift = pressed ? 0 : -1;
        const int cx = (r.left + r.right) / 2 + shift;
        POINT p[3];
        if (up) {
            p[0] = POINT{cx, r.top + 6 + shift};
            p[1] = POINT{r.left + 6 + shift, r.bottom - 6 + shift};
            p[2] = POINT{r.right - 6 + shift, r.bottom - 6 + shift};
        } else {
            p[0] = POINT{r.left + 6 + shift, r.top + 6 + shift};
            p[1] = POINT{r.right - 6 + shift, r.top + 6 + shift};
            p[2] = POINT{cx, r.bottom - 6 + shift};
        }
        if (pressed)
            nav_controls::Frame(dc, r, dark, light);
        else
            nav_controls::Frame(dc, r, light, dark);
        nav_controls::Triangle(dc, p, pressed ? m_colors[5] : m_colors[4]);
    };
    arrow(m_up, true, m_pressedArrow == 0);
    arrow(m_down, false, m_pressedArrow == 1);
    nav_controls::Fill(dc, m_thumb, face);
    nav_controls::Frame(dc, m_thumb, light, dark);
    if (dc != screen) BitBlt(screen, 0, 0, client.Width(), client.Height(), dc, 0, 0, SRCCOPY);
    ::EndPaint(m_hWnd, &ps);
}

// ------------------------------------------------------------------ static

BEGIN_MESSAGE_MAP(YCustomStatic, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

YCustomStatic::YCustomStatic() : m_fontFace(nav_controls::DefaultFontFace()) {}

void YCustomStatic::SetText(const std::wstring& text) {
    m_text = text;
    if (m_hWnd) Invalidate(TRUE);
}

BOOL YCustomStatic::OnEraseBkgnd(CDC*) {
    // OnPaint covers the whole client area with the gradient, so erasing first would only flicker.
    return TRUE;
}

void YCustomStatic::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    CRect client;
    GetClientRect(&client);
    const int n = std::max(client.Height(), 1);
    const COLORREF top = m_colors[2], bottom = m_colors[3];
    for (int i = 0; i < client.Height(); ++i) {
        // Moves each channel evenly from top to bottom, in either direction. From 200 to 100 over
        // 50 rows, row 25 gets 150 and the last row 102.
        auto channel = [&](int t, int b) { return t - i * (t - b) / n; };
        const COLORREF color = RGB(channel(GetRValue(top), GetRValue(bottom)), channel(GetGValue(top), GetGValue(bottom)),
                                   channel(GetBValue(top), GetBValue(bottom)));
        nav_controls::Fill(dc, RECT{client.left, client.top + i, client.right, client.top + i + 1}, color);
    }
    nav_controls::Frame(dc, client, m_colors[0], m_colors[1]);
    HFONT font = nav_controls::MakeBoldFont(m_fontFace, static_cast<int>(client.Height() * m_fontFactor));
    HGDIOBJ oldFont = SelectObject(dc, font);
    // Keeps the gradient visible behind the letters.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, m_colors[4]);
    RECT textRect = client;
    const int margin = static_cast<int>(0.2 * client.Height());
    textRect.left += margin;
    textRect.right -= margin;
    // A text with a slash is treated as a path and shortened in the middle, so that its end stays
    // readable; other texts lose their end.
    const bool path = m_text.find(L'/') != std::wstring::npos;
    std::wstring shown = m_text;
    DrawTextW(dc, shown.data(), -1, &textRect,
              DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX | (path ? DT_PATH_ELLIPSIS : DT_END_ELLIPSIS));
    SelectObject(dc, oldFont);
    DeleteObject(font);
    ::EndPaint(m_hWnd, &ps);
}
