// Copies between surfaces: StretchRect, ColorFill, Clear, UpdateSurface,
// UpdateTexture and GetRenderTargetData, with Direct3D 9's rules on pools,
// usages, formats and rectangles.

#include "platform/d3d9/DeviceInternal.h"

#include <algorithm>
#include <vector>

namespace vek::d3d9::detail {
namespace {

// The rectangle (or the whole surface) when it lies inside the surface and is not empty.
bool ResolveRect(const Surface& surface, const RECT* given, RECT& out) {
    // Preset to the full bounds, which a null rectangle returns as they are and which serve as the
    // limits of the test below.
    out = surface.Bounds();
    if (!given) return true;
    const RECT& r = *given;
    // Right and bottom are exclusive, so on a 64 by 64 surface {0, 0, 64, 64} passes, while {10,
    // 10, 10, 20} is refused as empty. A rectangle that sticks out is refused, not clipped.
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > out.right ||
        r.bottom > out.bottom)
        return false;
    out = r;
    return true;
}

} // namespace

STDMETHODIMP Device::StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                 IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                                 D3DTEXTUREFILTERTYPE Filter) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Surface* src = OwnSurface(pSourceSurface);
    Surface* dst = OwnSurface(pDestSurface);
    // Source and destination must differ, so a copy within one surface is refused even when the
    // rectangles do not overlap.
    if (!src || !dst || src == dst) return D3DERR_INVALIDCALL;
    if (Filter != D3DTEXF_NONE && Filter != D3DTEXF_POINT && Filter != D3DTEXF_LINEAR)
        return D3DERR_INVALIDCALL;
    // Both surfaces live in the device's own memory.
    if (src->Desc().Pool != D3DPOOL_DEFAULT || dst->Desc().Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    // Holding m_lock is not enough here: UpdateTexture releases it while it copies and leaves its
    // levels marked busy instead.
    if (src->Busy() || dst->Busy()) return D3DERR_INVALIDCALL;
    if (dst->IsTextureLevel() && !dst->IsRenderTarget()) return D3DERR_INVALIDCALL;
    RECT sr, dr;
    if (!ResolveRect(*src, pSourceRect, sr) || !ResolveRect(*dst, pDestRect, dr)) return D3DERR_INVALIDCALL;
    if (!CanConvert(src->Format(), dst->Format())) return D3DERR_INVALIDCALL;
    // An offscreen plain destination takes a copy of the same size only.
    if (!dst->IsRenderTarget() &&
        (sr.right - sr.left != dr.right - dr.left || sr.bottom - sr.top != dr.bottom - dr.top))
        return D3DERR_INVALIDCALL;
    // Only D3DTEXF_LINEAR asks for filtering; NONE and POINT give the same unfiltered result.
    if (!Stretch(src->View(), sr, dst->View(), dr, Filter == D3DTEXF_LINEAR, m_scaler))
        return D3DERR_INVALIDCALL;
    // The resolved rectangle is reported, so a null pDestRect counts as a write to the whole
    // surface.
    dst->NoteWritten(dr);
    return D3D_OK;
}

STDMETHODIMP Device::ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Surface* surface = OwnSurface(pSurface);
    if (!surface || surface->Desc().Pool != D3DPOOL_DEFAULT || surface->Busy()) return D3DERR_INVALIDCALL;
    if (surface->IsTextureLevel() && !surface->IsRenderTarget()) return D3DERR_INVALIDCALL;
    RECT rect;
    // Null stands for the whole surface here too, and a bad rectangle fails before a pixel is
    // filled.
    if (!ResolveRect(*surface, pRect, rect)) return D3DERR_INVALIDCALL;
    Fill(surface->View(), rect, color);
    surface->NoteWritten(rect);
    return D3D_OK;
}

STDMETHODIMP Device::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float, DWORD) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Either of these flags fails the whole call, even when D3DCLEAR_TARGET is set as well; the
    // target is then left uncleared.
    if (Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) return D3DERR_INVALIDCALL; // no depth buffer
    if (Count && !pRects) return D3DERR_INVALIDCALL;
    // Without the target flag there is nothing to do, and this succeeds before the render target
    // is looked at.
    if (!(Flags & D3DCLEAR_TARGET)) return D3D_OK;
    if (!m_renderTarget || m_renderTarget->Busy()) return D3DERR_INVALIDCALL;
    // The viewport limits the clear. It is turned from origin and size into exclusive edges: X 10
    // with Width 100 gives left 10 and right 110.
    RECT area{static_cast<LONG>(m_viewport.X), static_cast<LONG>(m_viewport.Y),
              static_cast<LONG>(m_viewport.X + m_viewport.Width),
              static_cast<LONG>(m_viewport.Y + m_viewport.Height)};
    const RECT bounds = m_renderTarget->Bounds();
    area.right = std::min(area.right, bounds.right);
    area.bottom = std::min(area.bottom, bounds.bottom);
    // The intersection may come out empty or inverted when scissor and viewport do not meet; the
    // test inside fill then draws nothing.
    if (m_renderStates[D3DRS_SCISSORTESTENABLE]) {
        area.left = std::max(area.left, m_scissor.left);
        area.top = std::max(area.top, m_scissor.top);
        area.right = std::min(area.right, m_scissor.right);
        area.bottom = std::min(area.bottom, m_scissor.bottom);
    }
    // Unlike ColorFill, a rectangle that sticks out is clipped: {-5, 0, 20, 10} against an area of
    // {0, 0, 16, 16} fills {0, 0, 16, 10}. The parameter is a copy, so area stays intact for the
    // next rectangle.
    auto fill = [&](RECT r) {
        r.left = std::max(r.left, area.left);
        r.top = std::max(r.top, area.top);
        r.right = std::min(r.right, area.right);
        r.bottom = std::min(r.bottom, area.bottom);
        if (r.left < r.right && r.top < r.bottom) Fill(m_renderTarget->View(), r, Color);
    };
    // A count of zero clears the whole area, whatever pRects holds.
    if (Count == 0) {
        fill(area);
    } else {
        for (DWORD i = 0; i < Count; ++i)
            fill(RECT{pRects[i].x1, pRects[i].y1, pRects[i].x2, pRects[i].y2});
    }
    // Each filled rectangle was clipped to area, so this one note covers them all.
    m_renderTarget->NoteWritten(area);
    return D3D_OK;
}

STDMETHODIMP Device::UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                   IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Surface* src = OwnSurface(pSourceSurface);
    Surface* dst = OwnSurface(pDestinationSurface);
    if (!src || !dst || src == dst) return D3DERR_INVALIDCALL;
    // An upload goes one way, from system memory to the default pool; GetRenderTargetData is the
    // way back.
    if (src->Desc().Pool != D3DPOOL_SYSTEMMEM || dst->Desc().Pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if (src->Desc().Format != dst->Desc().Format || src->Busy() || dst->Busy()) return D3DERR_INVALIDCALL;
    RECT sr;
    if (!ResolveRect(*src, pSourceRect, sr)) return D3DERR_INVALIDCALL;
    const POINT at = pDestPoint ? *pDestPoint : POINT{0, 0};
    // The destination takes its size from the source rectangle: 10 by 20 pixels put at (5, 5)
    // cover {5, 5, 15, 25}.
    const RECT dr{at.x, at.y, at.x + (sr.right - sr.left), at.y + (sr.bottom - sr.top)};
    RECT checked;
    // Used for the range check alone. On success checked equals dr, so it is not needed further.
    if (!ResolveRect(*dst, &dr, checked)) return D3DERR_INVALIDCALL;
    CopyRect(src->View(), sr, dst->View(), at);
    dst->NoteWritten(dr);
    return D3D_OK;
}

STDMETHODIMP Device::UpdateTexture(IDirect3DBaseTexture9* pSourceTexture,
                                   IDirect3DBaseTexture9* pDestinationTexture) {
    // A unique_lock, because the lock is given up during the copy. The mutex is recursive, so the
    // unlock below frees the device only if this thread has entered it once.
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    Texture* src = OwnTexture(pSourceTexture);
    Texture* dst = OwnTexture(pDestinationTexture);
    if (!src || !dst || src == dst) return D3DERR_INVALIDCALL;
    if (src->Pool() != D3DPOOL_SYSTEMMEM || dst->Pool() != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if (src->Level(0)->Desc().Format != dst->Level(0)->Desc().Format) return D3DERR_INVALIDCALL;
    if (src->Levels() < dst->Levels()) return D3DERR_INVALIDCALL;
    // The destination's top level matches a level of the source; the source's
    // extra top levels are skipped.
    const UINT offset = src->Levels() - dst->Levels();
    // With five source levels and three destination levels the offset is 2, and source levels 2, 3
    // and 4 must match destination levels 0, 1 and 2 in size.
    for (UINT level = 0; level < dst->Levels(); ++level) {
        const D3DSURFACE_DESC& s = src->Level(level + offset)->Desc();
        const D3DSURFACE_DESC& d = dst->Level(level)->Desc();
        if (s.Width != d.Width || s.Height != d.Height) return D3DERR_INVALIDCALL;
        if (src->Level(level + offset)->Busy() || dst->Level(level)->Busy()) return D3DERR_INVALIDCALL;
    }
    // The dirty rectangle is taken only after every test has passed, so a refused call leaves it
    // for the next one. Its coordinates are those of the source's level 0.
    RECT dirty;
    if (!src->TakeDirty(dirty)) return D3D_OK; // nothing written since the last update
    // The views are fetched under the lock, so the copy loop can run without calling into the
    // surfaces.
    struct LevelCopy {
        Surface* from;
        Surface* to;
        SurfaceView fromView;
        SurfaceView toView;
        RECT rect;
    };
    std::vector<LevelCopy> copies;
    for (UINT level = 0; level < dst->Levels(); ++level) {
        Surface* from = src->Level(level + offset);
        Surface* to = dst->Level(level);
        const UINT shift = level + offset;
        // Left and top round down and right and bottom round up, so a partly touched texel is
        // included: {5, 5, 9, 9} at shift 1 becomes {2, 2, 5, 5}.
        const LONG round = (1L << shift) - 1;
        RECT r{dirty.left >> shift, dirty.top >> shift, (dirty.right + round) >> shift,
               (dirty.bottom + round) >> shift};
        // Rounding up can pass the edge of a level with an odd parent: a width of 5 halves to 2,
        // yet a dirty right edge of 5 gives 3.
        r.right = std::min<LONG>(r.right, static_cast<LONG>(from->Desc().Width));
        r.bottom = std::min<LONG>(r.bottom, static_cast<LONG>(from->Desc().Height));
        // The clamp may leave nothing: in that same level, dirty columns 4 to 5 become 2 to 2.
        if (r.left >= r.right || r.top >= r.bottom) continue;
        copies.push_back(LevelCopy{from, to, from->View(), to->View(), r});
    }
    // The pixels are copied without the device lock, the levels held busy as
    // a lock holds them. A frame-sized upload is slow in memory, and the
    // overlay layers make theirs on workers of reduced priority: under load
    // the presenting thread, which needs the device for every picture, waited
    // behind such a copy for seconds while the clock went on.
    for (const LevelCopy& c : copies) {
        // Marked before the lock is released, so no other call can slip in between and find a
        // level free.
        c.from->SetCopying(true);
        c.to->SetCopying(true);
    }
    guard.unlock();
    for (const LevelCopy& c : copies)
        CopyRect(c.fromView, c.rect, c.toView, POINT{c.rect.left, c.rect.top});
    // The busy marks are shared state, so the lock is taken again before they are cleared.
    guard.lock();
    for (const LevelCopy& c : copies) {
        c.from->SetCopying(false);
        c.to->SetCopying(false);
    }
    return D3D_OK;
}

STDMETHODIMP Device::GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Surface* src = OwnSurface(pRenderTarget);
    Surface* dst = OwnSurface(pDestSurface);
    if (!src || !dst || src == dst || !src->IsRenderTarget()) return D3DERR_INVALIDCALL;
    if (dst->Desc().Pool != D3DPOOL_SYSTEMMEM || src->Busy() || dst->Busy()) return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& s = src->Desc();
    const D3DSURFACE_DESC& d = dst->Desc();
    // With equal formats and sizes the whole surface can be copied at the origin, with no
    // conversion or clipping.
    if (s.Format != d.Format || s.Width != d.Width || s.Height != d.Height) return D3DERR_INVALIDCALL;
    CopyRect(src->View(), src->Bounds(), dst->View(), POINT{0, 0});
    return D3D_OK;
}

STDMETHODIMP Device::GetFrontBufferData(UINT, IDirect3DSurface9*) {
    return D3DERR_INVALIDCALL; // a windowed device has no front buffer of its own
}

} // namespace vek::d3d9::detail
