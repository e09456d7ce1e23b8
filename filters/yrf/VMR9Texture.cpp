/*
 * Keeps the text layers' pictures in Direct3D 9 surfaces and blends them over the frame. A picture
 * is written into a system memory texture between Lock and Unlock, CopyTo uploads the changed
 * areas to a texture in the default pool, and Draw renders parts of that one as a quad. Three
 * records link these steps: m_dirty is the area the next Clear wipes, m_used the area that may
 * hold something other than 0, and m_changed what the next copy has to carry.
 */
#include "filters/yrf/VMR9Texture.h"

#include <algorithm>
#include <cstring>
#include <new>

using vek::ComPtr;

namespace {

// The field order must match the D3DFVF_XYZRHW | D3DFVF_TEX1 format set in Draw: four position
// floats, then one texture coordinate pair. Six floats give the 24 bytes that Draw passes as the
// stride.
struct LayerVertex {
    float x, y, z, rhw;
    float u, v;
};
static_assert(sizeof(LayerVertex) == 24);

} // namespace

// The whole surface starts out dirty, so a first Clear to a colour other than 0 fills all of it.
CVMR9Texture::CVMR9Texture(IDirect3DSurface9* surface) : m_surface(surface) {
    D3DSURFACE_DESC desc{};
    if (m_surface && SUCCEEDED(m_surface->GetDesc(&desc))) {
        m_dirty = RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
        SetSurfaceSize(static_cast<int>(desc.Width), static_cast<int>(desc.Height));
    }
}

CVMR9Texture::~CVMR9Texture() = default;

// Null when the surface does not belong to a texture; Draw then gives up with E_NOINTERFACE.
IDirect3DTexture9* CVMR9Texture::Container() const {
    if (!m_surface) return nullptr;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(m_surface->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture))) || !texture)
        return nullptr;
    // The surface keeps its texture alive, so no reference of our own is needed.
    texture->Release();
    return texture;
}

IUnknown* CVMR9Texture::GetSurface() {
    return Container();
}

// Fills m_dirty alone and then empties it, so a second Clear straight after the first returns
// S_FALSE and touches no pixel.
HRESULT CVMR9Texture::Clear(uint32_t colour) {
    if (IsRectEmpty(&m_dirty)) return S_FALSE;
    ComPtr<IDirect3DDevice9> device;
    if (!m_surface || FAILED(m_surface->GetDevice(&device)) || !device) return E_FAIL;
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(m_surface->GetDesc(&desc))) {
        // The fill below computes addresses from this rectangle without further checks, so it must
        // lie within the surface.
        RECT area = m_dirty;
        const RECT bounds{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
        IntersectRect(&area, &area, &bounds);
        // Pixels never written hold 0 as the texture was made: a clear to 0
        // leaves them, and the memory they would take, alone.
        if (colour == 0) IntersectRect(&area, &area, &m_used);
        // D3DLOCK_NO_DIRTY_UPDATE leaves Direct3D's own dirty record alone; CopyTo names its
        // rectangles itself, from m_changed.
        D3DLOCKED_RECT locked{};
        if (!IsRectEmpty(&area) &&
            SUCCEEDED(m_surface->LockRect(&locked, nullptr, D3DLOCK_NO_DIRTY_UPDATE))) {
            const int bpp = CVMR9TextureAllocator::BitsPerPixel(desc.Format);
            auto* base = static_cast<uint8_t*>(locked.pBits);
            for (LONG y = area.top; y < area.bottom; ++y) {
                // Rows lie Pitch bytes apart, which may be more than the width times the pixel
                // size.
                uint8_t* row = base + static_cast<ptrdiff_t>(y) * locked.Pitch;
                if (bpp == 32) {
                    auto* p = reinterpret_cast<uint32_t*>(row) + area.left;
                    std::fill(p, p + (area.right - area.left), colour);
                } else if (bpp == 16) {
                    auto* p = reinterpret_cast<uint16_t*>(row) + area.left;
                    // A 16-bit surface takes the low half of the colour: 0x12345678 is written as
                    // 0x5678.
                    std::fill(p, p + (area.right - area.left), static_cast<uint16_t>(colour));
                }
            }
            m_surface->UnlockRect();
            // The display texture still shows the old pixels there, so the wiped area must go
            // across with the next copy too.
            MarkChanged(area);
            // A fill other than 0 counts as content, which a later clear to 0 has to wipe.
            if (colour != 0) UnionRect(&m_used, &m_used, &area);
        }
    }
    m_dirty = RECT{};
    return S_OK;
}

HRESULT CVMR9Texture::GetDesc(STextureDesc* desc) {
    D3DSURFACE_DESC d{};
    if (!desc || !m_surface || FAILED(m_surface->GetDesc(&d))) return E_FAIL;
    *desc = STextureDesc{};
    desc->width = m_displayWidth;
    desc->height = m_displayHeight;
    desc->bitsPerPixel = static_cast<int16_t>(CVMR9TextureAllocator::BitsPerPixel(d.Format));
    return S_OK;
}

// Works from a system memory texture to one in the default pool, the direction UpdateSurface
// supports. If a band fails, m_changed stays whole and the next call sends everything again.
HRESULT CVMR9Texture::CopyTo(CVMRTexture* destination) {
    HRESULT hr = CVMRTexture::CopyTo(destination);
    if (FAILED(hr)) return hr;
    // After a Clear with nothing drawn since, m_dirty is empty: the caller gets S_FALSE, and the
    // cleared areas wait in m_changed for a later copy.
    if (IsRectEmpty(&m_dirty)) return S_FALSE;
    auto* target = dynamic_cast<CVMR9Texture*>(destination);
    ComPtr<IDirect3DDevice9> device;
    D3DSURFACE_DESC desc{};
    if (!target || !target->m_surface || FAILED(m_surface->GetDevice(&device)) || !device ||
        FAILED(m_surface->GetDesc(&desc)))
        return E_FAIL;
    // What was cleared or drawn since the last copy goes across, nothing
    // else: a new display texture takes memory only where its pictures lie.
    // A band of rows at a time, as each copy holds the device, which the
    // presenting thread takes for every picture.
    constexpr LONG kRowsPerCopy = 64;
    const RECT bounds{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    for (RECT area : m_changed) {
        IntersectRect(&area, &area, &bounds);
        for (LONG top = area.top; top < area.bottom; top += kRowsPerCopy) {
            // An area of rows 10 to 150 goes in bands of 10 to 74, 74 to 138 and 138 to 150, each
            // to the same place in the target.
            const RECT part{area.left, top, area.right, std::min(top + kRowsPerCopy, area.bottom)};
            const POINT at{part.left, part.top};
            if (FAILED(device->UpdateSurface(m_surface.Get(), &part, target->m_surface.Get(), &at)))
                return E_FAIL;
        }
    }
    m_changed.clear();
    return S_OK;
}

// Hands out the pixels of the whole surface; the caller must finish with Unlock, which records
// what was drawn.
HRESULT CVMR9Texture::Lock(STextureDesc* desc) {
    D3DSURFACE_DESC d{};
    D3DLOCKED_RECT locked{};
    if (!desc || !m_surface || FAILED(m_surface->GetDesc(&d)) ||
        FAILED(m_surface->LockRect(&locked, nullptr, D3DLOCK_NO_DIRTY_UPDATE)))
        return E_FAIL;
    *desc = STextureDesc{};
    desc->width = m_displayWidth;
    desc->height = m_displayHeight;
    desc->pitch = locked.Pitch;
    desc->bitsPerPixel = static_cast<int16_t>(CVMR9TextureAllocator::BitsPerPixel(d.Format));
    desc->bits = locked.pBits;
    // These describe the picture about to be replaced; whoever draws the new one has to supply
    // them again.
    m_lines.clear();
    m_regions.clear();
    return S_OK;
}

HRESULT CVMR9Texture::Unlock(const RECT* dirty) {
    if (m_surface) m_surface->UnlockRect();
    // Must come before the next two calls, which read m_dirty: the new picture's area has to be
    // copied, and a later clear to 0 has to reach it.
    DirtyAfterUnlock(dirty);
    MarkChanged(m_dirty);
    UnionRect(&m_used, &m_used, &m_dirty);
    return S_OK;
}

void CVMR9Texture::MarkChanged(const RECT& area) {
    if (IsRectEmpty(&area)) return;
    // Areas that share rows become one; a few apart at most, then one again.
    constexpr size_t kMostApart = 4;
    RECT merged = area;
    // The search restarts after each merge, as the grown area may now meet one already passed, and
    // erase ends the iterator's validity. With rows 0 to 40 and 100 to 140 held, adding 30 to 110
    // grows to 0 to 110, then to 0 to 140.
    for (bool grew = true; grew;) {
        grew = false;
        for (auto it = m_changed.begin(); it != m_changed.end(); ++it) {
            // Columns play no part, and areas that just touch, such as rows 0 to 40 and 40 to 80,
            // stay apart.
            if (it->top < merged.bottom && merged.top < it->bottom) {
                UnionRect(&merged, &merged, &*it);
                m_changed.erase(it);
                grew = true;
                break;
            }
        }
    }
    m_changed.push_back(merged);
    if (m_changed.size() > kMostApart) {
        RECT all{};
        for (const RECT& r : m_changed)
            UnionRect(&all, &all, &r);
        m_changed.assign(1, all);
    }
}

// Opens a scene of its own, so it must be called outside BeginScene and EndScene. The render,
// stage and sampler states it sets stay set afterwards.
HRESULT CVMR9Texture::Draw(const RECT* source, const RECT* destination, int, BOOL opacityAlpha) {
    if (!source || !destination) return E_POINTER;
    IDirect3DTexture9* texture = Container();
    ComPtr<IDirect3DDevice9> device;
    if (!texture || FAILED(m_surface->GetDevice(&device)) || !device) return E_NOINTERFACE;
    D3DSURFACE_DESC desc{};
    if (FAILED(m_surface->GetDesc(&desc)) || desc.Width == 0 || desc.Height == 0) return E_FAIL;

    // Texture coordinates are fractions of the real surface size, not of the display size: column
    // 960 of a 1920 wide surface is 0.5.
    const float ws = static_cast<float>(desc.Width), hs = static_cast<float>(desc.Height);
    // Direct3D 9 puts pixel centres on whole coordinates but texel centres on halves. With left
    // 100 moved to 99.5, pixel 100 samples the middle of the first texel; without the shift,
    // linear filtering would blur the text.
    const float l = static_cast<float>(destination->left) - 0.5f;
    const float t = static_cast<float>(destination->top) - 0.5f;
    const float r = static_cast<float>(destination->right) - 0.5f;
    const float b = static_cast<float>(destination->bottom) - 0.5f;
    const float u0 = static_cast<float>(source->left) / ws, u1 = static_cast<float>(source->right) / ws;
    const float v0 = static_cast<float>(source->top) / hs, v1 = static_cast<float>(source->bottom) / hs;
    const LayerVertex strip[4] = {
        {l, t, 0.5f, 2.0f, u0, v0},
        {r, t, 0.5f, 2.0f, u1, v0},
        {l, b, 0.5f, 2.0f, u0, v1},
        {r, b, 0.5f, 2.0f, u1, v1},
    };

    device->SetTexture(0, texture);
    // Callers may pass a top below the bottom to flip the picture, which turns the triangles
    // round; culling would drop them.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    // The source is added at full strength, and its alpha decides how much of the frame stays.
    // Alpha 64 keeps about 75 percent of the frame when alpha means opacity, and about 25 percent
    // when it means transparency.
    device->SetRenderState(D3DRS_DESTBLEND, opacityAlpha ? D3DBLEND_INVSRCALPHA : D3DBLEND_SRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);

    D3DCAPS9 caps{};
    if (SUCCEEDED(device->GetDeviceCaps(&caps)) && (caps.AlphaCmpCaps & D3DPCMPCAPS_LESS)) {
        if (opacityAlpha) {
            // An earlier draw in the other mode may have left the test on.
            device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        } else {
            // Pixels left (nearly) transparent by the message layer stay out of the picture.
            device->SetRenderState(D3DRS_ALPHAREF, 254);
            device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            // Alpha 0 to 253 passes; 254 and 255 are dropped.
            device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);
        }
    }

    if (FAILED(device->BeginScene())) {
        device->SetTexture(0, nullptr);
        return E_FAIL;
    }
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(LayerVertex));
    device->EndScene();
    // The device holds a reference on a bound texture, so it is unbound to let the texture go when
    // its owner does.
    device->SetTexture(0, nullptr);
    return S_OK;
}

CVMR9TextureAllocator::CVMR9TextureAllocator(IDirect3DDevice9* device, int width, int height)
    : CVMRTextureAllocator(width, height), m_device(device), m_width(width), m_height(height) {}

CVMR9TextureAllocator::~CVMR9TextureAllocator() = default;

int CVMR9TextureAllocator::BitsPerPixel(D3DFORMAT format) {
    if (format == D3DFMT_A8R8G8B8) return 32;
    if (format == D3DFMT_A4R4G4B4) return 16;
    return 0;
}

// On success the caller owns *out; on failure it is null. Odd sizes are rounded up to even ones,
// so 1365 x 768 gives a texture of 1366 x 768.
BOOL CVMR9TextureAllocator::CreateTexture(BOOL systemMemory, CVMRTexture** out) {
    if (!out) return FALSE;
    *out = nullptr;
    if (!m_device || m_width <= 0 || m_height <= 0) return FALSE;
    const UINT w = static_cast<UINT>(m_width + (m_width & 1));
    const UINT h = static_cast<UINT>(m_height + (m_height & 1));
    ComPtr<IDirect3DTexture9> texture;
    if (FAILED(m_device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8,
                                       systemMemory ? D3DPOOL_SYSTEMMEM : D3DPOOL_DEFAULT, &texture, nullptr)))
        return FALSE;
    ComPtr<IDirect3DSurface9> surface;
    if (FAILED(texture->GetSurfaceLevel(0, &surface)) || !surface) return FALSE;
    *out = new (std::nothrow) CVMR9Texture(surface);
    return *out != nullptr;
}
