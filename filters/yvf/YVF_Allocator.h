#pragma once
// The output allocator of native DXVA2 decoding: one decoder surface per
// sample, created on the renderer's device. The renderer's presenter takes the
// surface from a sample through IMFGetService (MR_BUFFER_SERVICE); the frame
// source finds which surface a sample wraps through IYVSample.

#include "filters/yvf/IYvf.h"

#include "platform/d3d9/Dxva2Api.h"
#include "platform/dshow/Allocator.h"

namespace yvf {

class YDXVA2Decoder;

class YVF_MediaSample : public CMediaSample, public IMFGetService, public IYVSample {
public:
    YVF_MediaSample(CBaseAllocator* allocator, HRESULT* phr);
    ~YVF_MediaSample() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CMediaSample::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CMediaSample::Release(); }
    // No memory buffer: the picture is in the surface.
    STDMETHODIMP GetPointer(BYTE** buffer) override;
    // IMFGetService
    STDMETHODIMP GetService(REFGUID service, REFIID riid, LPVOID* object) override;
    // IYVSample
    STDMETHODIMP_(int32_t) GetSurfaceIndex() override { return surfaceIndex; }

    void SetSurface(IDirect3DSurface9* surface, int32_t index);

    IDirect3DSurface9* surface = nullptr; // one reference
    int32_t surfaceIndex = 0;
};

class YVF_Allocator : public CBaseAllocator {
public:
    YVF_Allocator(YDXVA2Decoder* decoder, HRESULT* phr);
    ~YVF_Allocator() override;

    int SurfaceCount() const { return surfaceCount; }

protected:
    void Free() override;
    HRESULT Alloc() override;

private:
    YDXVA2Decoder* decoder;
    IDirect3DSurface9** surfaces = nullptr;
    int32_t surfaceCount = 0;
};

} // namespace yvf
