/*
 * Builds the pool of samples that carry decoder surfaces in place of memory. The base class calls
 * Alloc on commit; it creates the surfaces in one call, wraps each in a sample on the free list
 * and then gives the array to the decoder. Each wrapped surface has two references, one from the
 * array and one from its sample, and Free drops both.
 */
#include "filters/yvf/YVF_Allocator.h"

#include "filters/yvf/FrameSource/YDXVA2Decoder.h"

#include <new>

namespace yvf {

// ---- samples ------------------------------------------------------------------------

YVF_MediaSample::YVF_MediaSample(CBaseAllocator* allocator, HRESULT* phr)
    : CMediaSample(NAME("YVF surface sample"), allocator, phr, nullptr, 0) {}

YVF_MediaSample::~YVF_MediaSample() {
    if (surface) surface->Release();
}

void YVF_MediaSample::SetSurface(IDirect3DSurface9* s, int32_t index) {
    // The new reference is taken before the old one is dropped, so setting the same surface again
    // cannot destroy it.
    if (s) s->AddRef();
    if (surface) surface->Release();
    surface = s;
    surfaceIndex = index;
}

STDMETHODIMP YVF_MediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMFGetService) {
        *ppv = static_cast<IMFGetService*>(this);
        AddRef();
        return S_OK;
    }
    if (riid == IID_IYVSample) {
        *ppv = static_cast<IYVSample*>(this);
        AddRef();
        return S_OK;
    }
    return CMediaSample::QueryInterface(riid, ppv);
}

STDMETHODIMP YVF_MediaSample::GetPointer(BYTE** buffer) {
    if (buffer) *buffer = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP YVF_MediaSample::GetService(REFGUID service, REFIID riid, LPVOID* object) {
    if (service != MR_BUFFER_SERVICE) return MF_E_UNSUPPORTED_SERVICE;
    if (!surface) return E_NOINTERFACE;
    return surface->QueryInterface(riid, object);
}

// ---- allocator ----------------------------------------------------------------------

YVF_Allocator::YVF_Allocator(YDXVA2Decoder* owner, HRESULT* phr)
    : CBaseAllocator(nullptr, nullptr, phr, TRUE, FALSE), decoder(owner) {}

YVF_Allocator::~YVF_Allocator() {
    // The base destructor can no longer reach this class's Free, so the pool is emptied here. A
    // second Free finds null pointers and does nothing.
    Decommit();
    Free();
}

void YVF_Allocator::Free() {
    CAutoLock lock(this);
    while (CMediaSample* sample = m_lFree.RemoveHead()) delete sample;
    m_lAllocated = 0;
    if (surfaces) {
        for (int i = 0; i < surfaceCount; ++i)
            if (surfaces[i]) surfaces[i]->Release();
        delete[] surfaces;
    }
    surfaces = nullptr;
    surfaceCount = 0;
}

HRESULT YVF_Allocator::Alloc() {
    if (!decoder) return E_FAIL;
    IDirect3DDeviceManager9* manager = decoder->DeviceManager();
    if (!manager) return E_UNEXPECTED;
    IDirectXVideoDecoderService* service = nullptr;
    if (FAILED(manager->GetVideoService(decoder->DeviceHandle(), IID_IDirectXVideoDecoderService,
                                        reinterpret_cast<void**>(&service))) ||
        !service)
        return E_UNEXPECTED;

    HRESULT hr = S_OK;
    {
        CAutoLock lock(this);
        // The base call only checks the requested properties. S_FALSE, its answer to an unchanged
        // request, also passes SUCCEEDED, so the surfaces are still rebuilt.
        hr = CBaseAllocator::Alloc();
        if (SUCCEEDED(hr)) {
            Free();
            surfaceCount = m_lCount;
            // The slots start as null, so Free can skip the ones that a failed creation leaves
            // empty.
            surfaces = new (std::nothrow) IDirect3DSurface9*[size_t(surfaceCount)]();
            if (!surfaces) {
                surfaceCount = 0;
                hr = E_OUTOFMEMORY;
            }
        }
        if (SUCCEEDED(hr)) {
            // All surfaces in one call: the first and count - 1 back buffers.
            hr = service->CreateSurface(UINT(decoder->AlignedSurfaceWidth()), UINT(decoder->AlignedSurfaceHeight()),
                                        UINT(surfaceCount - 1), D3DFMT_NV12, D3DPOOL_DEFAULT, 0,
                                        DXVA2_VideoDecoderRenderTarget, surfaces, nullptr);
        }
        if (SUCCEEDED(hr)) {
            // Add puts a sample at the head of the free list, so counting down makes surface 0 the
            // first one handed out.
            for (int i = surfaceCount - 1; i >= 0; --i) {
                HRESULT made = S_OK;
                auto* sample = new (std::nothrow) YVF_MediaSample(this, &made);
                if (!sample) {
                    hr = E_OUTOFMEMORY;
                    break;
                }
                if (FAILED(made)) {
                    // This sample is not on the free list yet, so Free would not find it. The
                    // earlier ones are, and stay there for Free.
                    delete sample;
                    hr = made;
                    break;
                }
                sample->SetSurface(surfaces[i], i);
                m_lFree.Add(sample);
                ++m_lAllocated;
            }
        }
        if (SUCCEEDED(hr)) {
            decoder->SetSurfaces(surfaceCount, surfaces);
            m_bChanged = FALSE;
        }
    }
    service->Release();
    return hr;
}

} // namespace yvf
