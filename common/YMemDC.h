#pragma once
// A memory device context for flicker-free painting: drawing goes into an
// off-screen bitmap in the target's coordinates; the user copies the picture
// to the target (BitBlt) before the object goes.

#include "platform/ui/AfxGdi.h"

class YMemDC : public CDC {
public:
    // Covers `rect`, or the target's clip box without one. Without a target the
    // object stays an empty device context.
    explicit YMemDC(CDC* target = nullptr, const RECT* rect = nullptr);
    ~YMemDC() override;
    YMemDC(const YMemDC&) = delete;
    YMemDC& operator=(const YMemDC&) = delete;

    const RECT& Rect() const { return m_rect; }
    HBITMAP Bitmap() const { return static_cast<HBITMAP>(m_bitmap.m_hObject); }

private:
    CBitmap m_bitmap;
    HGDIOBJ m_oldBitmap = nullptr;
    CDC* m_pDC = nullptr;
    RECT m_rect{};
};
