/*
 * Makes a bitmap of the wanted size, selects it into a memory context and moves the window origin
 * to the rectangle's top left corner, so drawing code keeps using the target's coordinates.
 */
#include "common/YMemDC.h"

YMemDC::YMemDC(CDC* target, const RECT* rect) : m_pDC(target) {
    if (!target || !target->m_hDC) return;
    if (rect) {
        m_rect = *rect;
    } else {
        ::GetClipBox(target->m_hDC, &m_rect);
    }
    if (!CreateCompatibleDC(target)) return;
    const int width = m_rect.right - m_rect.left;
    const int height = m_rect.bottom - m_rect.top;
    // Made from the target's context, because a new memory context holds a monochrome bitmap and
    // would yield another one.
    HBITMAP bitmap = ::CreateCompatibleBitmap(target->m_hDC, width, height);
    if (!bitmap) return;
    m_bitmap.Attach(bitmap);
    m_oldBitmap = ::SelectObject(m_hDC, bitmap);
    ::SetWindowOrgEx(m_hDC, m_rect.left, m_rect.top, nullptr);
}

YMemDC::~YMemDC() {
    // The bitmap must leave the context before either is deleted.
    if (m_hDC && m_oldBitmap) ::SelectObject(m_hDC, m_oldBitmap);
    DeleteDC();
    m_bitmap.DeleteObject();
}
