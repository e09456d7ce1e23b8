/*
 * Draws a button from a strip of four images and keeps its own record of hover, press, latch and
 * focus. Mouse messages and a polling timer change the flags, CurrentState reduces them to an
 * image index, and Paint draws that image. Painting has two routes: DrawItem when the system asks,
 * and PaintNow straight to the window's DC when hover begins or ends.
 */
#include "skin/controls/CustomButton.h"

#include "platform/gdi/WinGdi.h"

namespace {
constexpr UINT_PTR kHoverTimer = 1;
constexpr COLORREF kTransparent = 0xFF00FF;
constexpr COLORREF kFocusFrame = 0xFF80FF;
} // namespace

BEGIN_MESSAGE_MAP(CCustomButton, CButton)
ON_WM_MOUSEMOVE()
ON_WM_TIMER()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CCustomButton::CCustomButton(CWnd* owner) : m_pOwner(owner) {}

// A strip 130 pixels wide gives images 32 wide at x 0, 32, 64 and 96; the last two columns go
// unused. Only the handle is kept, so the bitmap must stay valid while the button paints.
void CCustomButton::SetStateBitmap(HBITMAP bitmap) {
    m_hStrip = bitmap;
    BITMAP bm{};
    if (!bitmap || !::GetObjectW(bitmap, sizeof(bm), &bm)) return;
    const int width = bm.bmWidth / 4;
    for (int i = 0; i < 4; ++i)
        m_parts[i] = ImagePart{bitmap, i * width, 0, width, bm.bmHeight};
}

// The order of tests is the priority: a latched button under the mouse gives kPressed, not kHover.
CCustomButton::State CCustomButton::CurrentState() const {
    if (m_hWnd && !::IsWindowEnabled(m_hWnd)) return kDisabled;
    if (m_bLatched || m_bMouseDown) return kPressed;
    if (m_bHover) return kHover;
    return kNormal;
}

void CCustomButton::Paint(HDC dc, State state) {
    const ImagePart& part = m_parts[state];
    if (part.bitmap && part.width > 0 && part.height > 0) {
        HDC memory = ::CreateCompatibleDC(dc);
        HGDIOBJ old = ::SelectObject(memory, part.bitmap);
        ::TransparentBlt(dc, 0, 0, part.width, part.height, memory, part.x, part.y, part.width, part.height,
                         kTransparent);
        ::SelectObject(memory, old);
        ::DeleteDC(memory);
    }
    if (m_bFocus) {
        RECT rc{};
        ::GetClientRect(m_hWnd, &rc);
        ::Draw3dRect(dc, 1, 1, rc.right - 2 - 1, rc.bottom - 2 - 1, kFocusFrame, kFocusFrame);
    }
}

void CCustomButton::PaintNow(State state) {
    HDC dc = ::GetDC(m_hWnd);
    Paint(dc, state);
    ::ReleaseDC(m_hWnd, dc);
}

void CCustomButton::DrawItem(LPDRAWITEMSTRUCT dis) {
    if (dis->itemState & ODS_FOCUS) {
        m_bFocus = true;
        return;
    }
    m_bFocus = false;
    Paint(dis->hDC, CurrentState());
}

void CCustomButton::OnMouseMove(UINT flags, CPoint point) {
    if (!m_bHover && !m_bMouseDown) {
        m_bHover = true;
        // The timer notices the mouse leaving, as no leave message is handled here; it runs until
        // OnTimer finds the cursor outside.
        SetTimer(kHoverTimer, 1);
        PaintNow(m_bLatched ? kPressed : kHover);
    }
    CButton::OnMouseMove(flags, point);
}

void CCustomButton::OnTimer(UINT_PTR id) {
    if (id != kHoverTimer) {
        CButton::OnTimer(id);
        return;
    }
    POINT cursor{};
    ::GetCursorPos(&cursor);
    RECT wr{};
    GetWindowRect(&wr);
    if (cursor.x > wr.left && cursor.x < wr.right && cursor.y > wr.top && cursor.y < wr.bottom) {
        Invalidate(TRUE);
        return;
    }
    KillTimer(kHoverTimer);
    m_bHover = false;
    if (!IsWindowEnabled()) return;
    if (m_bLatched) {
        PaintNow(kPressed);
        return;
    }
    // What lies behind the button in the owner is shown again first.
    if (m_pOwner && m_pOwner->m_hWnd) {
        RECT behind = wr;
        m_pOwner->ScreenToClient(&behind);
        ::InvalidateRect(m_pOwner->m_hWnd, &behind, FALSE);
    }
    PaintNow(kNormal);
}

void CCustomButton::OnLButtonDown(UINT flags, CPoint point) {
    CButton::OnLButtonDown(flags, point);
    m_bMouseDown = true;
}

void CCustomButton::OnLButtonUp(UINT flags, CPoint point) {
    // Cleared before the base class handles the release and notifies the click, so a click handler
    // no longer sees the button as held.
    m_bMouseDown = false;
    Invalidate(TRUE);
    CButton::OnLButtonUp(flags, point);
}

BOOL CCustomButton::OnEraseBkgnd(CDC*) {
    // Claims the background is erased, so repaints don't wipe the picture first.
    return TRUE;
}
