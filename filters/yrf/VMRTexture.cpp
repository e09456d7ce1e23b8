/*
 * Keeps the size and dirty-rectangle bookkeeping of layer textures and hands out textures through
 * an allocator. The allocator holds the current size as one atomic value, and each texture it
 * hands out is first fitted to that size. One work texture is kept and reused, while display
 * textures pass to the caller. CopyTo carries over only the bookkeeping; pixels are left to the
 * derived classes.
 */
#include "filters/yrf/VMRTexture.h"

void CVMRTexture::SetDisplaySize(int width, int height) {
    if (m_surfaceWidth < width) {
        // Height is scaled before width is overwritten, since the ratio needs the old width:
        // 2048x1536 on a 1024x1024 surface becomes 1024x768.
        height = MulDiv(height, m_surfaceWidth, width);
        width = m_surfaceWidth;
    }
    if (m_surfaceHeight < height) {
        width = MulDiv(width, m_surfaceHeight, height);
        height = m_surfaceHeight;
    }
    m_displayWidth = width;
    m_displayHeight = height;
}

HRESULT CVMRTexture::CopyTo(CVMRTexture* destination) {
    if (!destination) return E_POINTER;
    destination->m_lines = m_lines;
    destination->m_regions = m_regions;
    destination->m_start = m_start;
    destination->m_stop = m_stop;
    destination->m_dirty = m_dirty;
    // Goes through the setter so that the size is fitted to the destination's own surface, which
    // may be smaller.
    destination->SetDisplaySize(m_displayWidth, m_displayHeight);
    destination->m_maxWidth = m_maxWidth;
    destination->m_maxHeight = m_maxHeight;
    return S_OK;
}

void CVMRTexture::DirtyAfterUnlock(const RECT* dirty) {
    const RECT display{0, 0, m_displayWidth, m_displayHeight};
    if (!dirty) {
        m_dirty = display;
        return;
    }
    RECT grown = *dirty;
    InflateRect(&grown, 1, 1);
    // Clipping undoes growth past the edges: {0,0,10,10} in a 100x100 display gives {0,0,11,11}.
    IntersectRect(&m_dirty, &grown, &display);
}

CVMRTextureAllocator::CVMRTextureAllocator(int maxWidth, int maxHeight)
    : m_maxWidth(maxWidth), m_maxHeight(maxHeight) {
    SetCurrentSize(maxWidth, maxHeight);
}

CVMRTextureAllocator::~CVMRTextureAllocator() = default;

void CVMRTextureAllocator::SetCurrentSize(int width, int height) {
    // Casting through uint32_t stops a negative height from sign-extending into the width's half.
    m_currentSize.store((static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32) | static_cast<uint32_t>(height),
                        std::memory_order_release);
}

SIZE CVMRTextureAllocator::CurrentSize() const {
    const uint64_t v = m_currentSize.load(std::memory_order_acquire);
    return SIZE{static_cast<LONG>(static_cast<int32_t>(v >> 32)), static_cast<LONG>(static_cast<int32_t>(v))};
}

HRESULT CVMRTextureAllocator::Prepare(CVMRTexture* texture) const {
    const SIZE size = CurrentSize();
    texture->SetDisplaySize(size.cx, size.cy);
    texture->SetMaxSize(m_maxWidth, m_maxHeight);
    return S_OK;
}

HRESULT CVMRTextureAllocator::GetWorkTexture(CVMRTexture** out) {
    if (!out) return E_POINTER;
    if (!m_work) {
        CVMRTexture* made = nullptr;
        if (!CreateTexture(TRUE, &made) || !made) return E_OUTOFMEMORY;
        m_work.reset(made);
    }
    // Repeated on every call, so a reused texture follows size changes.
    Prepare(m_work.get());
    *out = m_work.get();
    return S_OK;
}

HRESULT CVMRTextureAllocator::CreateDisplayTexture(CVMRTexture** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    CVMRTexture* made = nullptr;
    if (!CreateTexture(FALSE, &made) || !made) return E_OUTOFMEMORY;
    Prepare(made);
    *out = made;
    return S_OK;
}
