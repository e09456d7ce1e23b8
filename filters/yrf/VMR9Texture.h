#pragma once
// Layer textures on a Direct3D 9 device: A8R8G8B8 textures of one level, the
// work texture in system memory, display textures in the default pool.

#include "filters/yrf/VMRTexture.h"
#include "platform/com/ComPtr.h"
#include "platform/d3d9/D3D9.h"

#include <vector>

class CVMR9Texture final : public CVMRTexture {
public:
    // Takes a reference on the surface (level 0 of its texture).
    explicit CVMR9Texture(IDirect3DSurface9* surface);
    ~CVMR9Texture() override;

    // The IDirect3DTexture9 holding the surface, valid while this object lives.
    IUnknown* GetSurface() override;
    HRESULT Clear(uint32_t colour) override;
    HRESULT GetDesc(STextureDesc* desc) override;
    HRESULT CopyTo(CVMRTexture* destination) override;
    HRESULT Lock(STextureDesc* desc) override;
    HRESULT Unlock(const RECT* dirty) override;
    HRESULT Draw(const RECT* source, const RECT* destination, int reserved, BOOL opacityAlpha) override;
    void ChangeWholeDirty() override { MarkChanged(m_dirty); }

    IDirect3DSurface9* Surface() const { return m_surface.Get(); }

private:
    IDirect3DTexture9* Container() const;
    // Adds the area to what the next copy to a display texture carries.
    void MarkChanged(const RECT& area);

    vek::ComPtr<IDirect3DSurface9> m_surface;
    // Cleared or drawn since the last copy; a new texture is 0 throughout,
    // as is a new display texture, so nothing is to be copied yet. Areas in
    // rows apart stay apart (a picture drawn far from the one before it), so
    // that a copy leaves the rows between them alone.
    std::vector<RECT> m_changed;
};

class CVMR9TextureAllocator final : public CVMRTextureAllocator {
public:
    // width and height: the largest display the presenter serves.
    CVMR9TextureAllocator(IDirect3DDevice9* device, int width, int height);
    BOOL CreateTexture(BOOL systemMemory, CVMRTexture** out) override;
    ~CVMR9TextureAllocator() override;

    // Bits per pixel as the layer reports them for a surface format.
    static int BitsPerPixel(D3DFORMAT format);

private:
    vek::ComPtr<IDirect3DDevice9> m_device;
    int m_width;
    int m_height;
};
