/*
 * Fills the whole client area with one brush, which is why background erasing is suppressed and
 * changes of colour or enabled state only invalidate.
 */
#include "skin/controls/YColorStatic.h"

#include "platform/ui/AfxGdi.h"

BEGIN_MESSAGE_MAP(YColorStatic, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_ENABLE()
END_MESSAGE_MAP()

void YColorStatic::SetColor(COLORREF color, BOOL redraw) {
    m_color = color;
    if (redraw && m_hWnd) Invalidate(FALSE);
}

void YColorStatic::OnPaint() {
    PAINTSTRUCT ps{};
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT rc{};
    GetClientRect(&rc);
    HBRUSH brush = IsWindowEnabled() ? ::CreateSolidBrush(m_color) : ::GetSysColorBrush(COLOR_BTNFACE);
    ::FillRect(dc, &rc, brush);
    // Only the brush created for the enabled state is deleted; the one from GetSysColorBrush
    // belongs to the system.
    if (IsWindowEnabled()) ::DeleteObject(brush);
    ::EndPaint(m_hWnd, &ps);
}

BOOL YColorStatic::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void YColorStatic::OnEnable(BOOL enable) {
    CStatic::OnEnable(enable);
    Invalidate(FALSE);
}
