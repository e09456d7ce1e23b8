// The stock VMR-9: one input stream, windowed or renderless, no mixer.

#include "platform/d3d9/Vmr9Filter.h"

#include "platform/com/Automation.h"
#include "platform/d3d9/D3D9Layer.h"
#include "platform/d3d9/Vmr9Window.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/Setup.h"
#include "platform/dshow/StockFilters.h"
#include "platform/registry/RegistryControl.h"
#include "platform/user/WinUser.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace vek::d3d9::detail {
namespace {

// Two surfaces: the presenter keeps the one it shows (for repaints) while the
// filter upstream writes the next picture into the other (the samples of the
// input pin are the surfaces). Upstream delivers a picture at a time and waits
// until it is shown, so a third would only hold a 1080p picture more (3 MB).
constexpr DWORD kSurfaceCount = 2;
constexpr int kMaxSide = 8192;

struct SubtypeInfo {
    const GUID* subtype;
    D3DFORMAT surface;
    AVPixelFormat pixel;
    int bitsPerPixel; // of the first plane, for the row size of RGB types
    enum Kind { Planar420, SemiPlanar420, Packed422, Rgb } kind;
};

const SubtypeInfo kSubtypes[] = {
    {&MEDIASUBTYPE_YV12, D3DFMT_YV12, AV_PIX_FMT_YUV420P, 8, SubtypeInfo::Planar420},
    {&MEDIASUBTYPE_I420, D3DFMT_I420, AV_PIX_FMT_YUV420P, 8, SubtypeInfo::Planar420},
    {&MEDIASUBTYPE_IYUV, D3DFMT_IYUV, AV_PIX_FMT_YUV420P, 8, SubtypeInfo::Planar420},
    {&MEDIASUBTYPE_NV12, D3DFMT_NV12, AV_PIX_FMT_NV12, 8, SubtypeInfo::SemiPlanar420},
    {&MEDIASUBTYPE_YUY2, D3DFMT_YUY2, AV_PIX_FMT_YUYV422, 16, SubtypeInfo::Packed422},
    {&MEDIASUBTYPE_UYVY, D3DFMT_UYVY, AV_PIX_FMT_UYVY422, 16, SubtypeInfo::Packed422},
    {&MEDIASUBTYPE_RGB32, D3DFMT_X8R8G8B8, AV_PIX_FMT_BGR0, 32, SubtypeInfo::Rgb},
    {&MEDIASUBTYPE_ARGB32, D3DFMT_A8R8G8B8, AV_PIX_FMT_BGRA, 32, SubtypeInfo::Rgb},
    {&MEDIASUBTYPE_RGB24, D3DFMT_UNKNOWN, AV_PIX_FMT_BGR24, 24, SubtypeInfo::Rgb},
    {&MEDIASUBTYPE_RGB565, D3DFMT_R5G6B5, AV_PIX_FMT_RGB565LE, 16, SubtypeInfo::Rgb},
    {&MEDIASUBTYPE_RGB555, D3DFMT_X1R5G5B5, AV_PIX_FMT_RGB555LE, 16, SubtypeInfo::Rgb},
};

const SubtypeInfo* FindSubtype(const GUID& subtype) {
    for (const SubtypeInfo& s : kSubtypes)
        if (*s.subtype == subtype) return &s;
    return nullptr;
}

const SubtypeInfo* FindSurfaceFormat(D3DFORMAT format) {
    for (const SubtypeInfo& s : kSubtypes)
        if (s.surface == format) return &s;
    return nullptr;
}

// libswscale's view of a picture: plane pointers and strides (negative for
// bottom-up rows) of a layout whose first row is `bits`.
void SwsPlanes(const SubtypeInfo& info, BYTE* bits, int stride, int rows, bool bottomUp, int height,
               uint8_t* data[4], int linesize[4]) {
    for (int i = 0; i < 4; ++i) {
        data[i] = nullptr;
        linesize[i] = 0;
    }
    data[0] = bits;
    linesize[0] = stride;
    const size_t luma = static_cast<size_t>(stride) * static_cast<size_t>(rows);
    switch (info.kind) {
    case SubtypeInfo::Planar420: {
        const size_t chroma = static_cast<size_t>(stride / 2) * static_cast<size_t>((rows + 1) / 2);
        BYTE* first = bits + luma;
        BYTE* second = first + chroma;
        const bool vFirst = info.surface == D3DFMT_YV12;
        data[1] = vFirst ? second : first; // libswscale wants U then V
        data[2] = vFirst ? first : second;
        linesize[1] = linesize[2] = stride / 2;
        break;
    }
    case SubtypeInfo::SemiPlanar420:
        data[1] = bits + luma;
        linesize[1] = stride;
        break;
    default:
        if (bottomUp) {
            data[0] = bits + static_cast<size_t>(stride) * static_cast<size_t>(height - 1);
            linesize[0] = -stride;
        }
        break;
    }
}

} // namespace

bool ParseVideoFormat(const AM_MEDIA_TYPE& type, VideoFormat& out) {
    if (type.majortype != MEDIATYPE_Video || !type.pbFormat) return false;
    const SubtypeInfo* info = FindSubtype(type.subtype);
    if (!info) return false;
    const BITMAPINFOHEADER* bmi = nullptr;
    RECT source{};
    VideoFormat f;
    if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
        bmi = &vih->bmiHeader;
        source = vih->rcSource;
        f.avgTimePerFrame = vih->AvgTimePerFrame;
        f.bitRate = vih->dwBitRate;
        f.bitErrorRate = vih->dwBitErrorRate;
    } else if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
        bmi = &vih->bmiHeader;
        source = vih->rcSource;
        f.avgTimePerFrame = vih->AvgTimePerFrame;
        f.bitRate = vih->dwBitRate;
        f.bitErrorRate = vih->dwBitErrorRate;
        if (vih->dwPictAspectRatioX > 0 && vih->dwPictAspectRatioY > 0 &&
            vih->dwPictAspectRatioX <= 0x7FFFFFFF && vih->dwPictAspectRatioY <= 0x7FFFFFFF)
            f.aspect =
                SIZE{static_cast<LONG>(vih->dwPictAspectRatioX), static_cast<LONG>(vih->dwPictAspectRatioY)};
    } else {
        return false;
    }
    if (bmi->biWidth <= 0 || bmi->biWidth > kMaxSide || bmi->biHeight == 0 || bmi->biHeight < -kMaxSide ||
        bmi->biHeight > kMaxSide)
        return false;
    const int bufferWidth = bmi->biWidth;
    const int bufferHeight = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
    f.subtype = type.subtype;
    f.surfaceFormat = info->surface;
    f.pixelFormat = info->pixel;
    f.bufferHeight = bufferHeight;
    const bool sourceSet = source.right > source.left && source.bottom > source.top;
    f.width = sourceSet ? std::min<int>(source.right - source.left, bufferWidth) : bufferWidth;
    f.height = sourceSet ? std::min<int>(source.bottom - source.top, bufferHeight) : bufferHeight;
    // Chroma of the video formats comes in pairs of pixels.
    if (info->kind != SubtypeInfo::Rgb && (bufferWidth & 1)) return false;
    if (info->kind == SubtypeInfo::Rgb) {
        f.stride = static_cast<int>(((static_cast<DWORD>(bufferWidth) * info->bitsPerPixel + 31) & ~31u) / 8);
        f.bottomUp = bmi->biHeight > 0;
    } else {
        f.stride = bufferWidth * (info->kind == SubtypeInfo::Packed422 ? 2 : 1);
    }
    const size_t luma = static_cast<size_t>(f.stride) * static_cast<size_t>(bufferHeight);
    switch (info->kind) {
    case SubtypeInfo::Planar420:
        f.imageSize =
            luma + 2 * static_cast<size_t>(f.stride / 2) * static_cast<size_t>((bufferHeight + 1) / 2);
        break;
    case SubtypeInfo::SemiPlanar420:
        f.imageSize = luma + static_cast<size_t>(f.stride) * static_cast<size_t>((bufferHeight + 1) / 2);
        break;
    default:
        f.imageSize = luma;
        break;
    }
    if (f.aspect.cx == 0) f.aspect = SIZE{f.width, f.height};
    out = f;
    return true;
}

// The allocator-presenter's view of the filter. It counts on its own and
// reaches the filter only while the filter lives: the presenter holds it
// for as long as it likes, while the filter holds the presenter, and
// neither keeps the other alive.
class Vmr9Notify final : public IVMRSurfaceAllocatorNotify9 {
public:
    explicit Vmr9Notify(Vmr9Filter* filter) : m_filter(filter) {}

    void Detach() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_filter = nullptr;
        m_idle.wait(lock, [&] { return m_calls == 0; });
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IVMRSurfaceAllocatorNotify9) {
            *ppv = static_cast<IVMRSurfaceAllocatorNotify9*>(this);
            AddRef();
            return S_OK;
        }
        return Call([&](Vmr9Filter* f) { return f->GetOwner()->QueryInterface(riid, ppv); }, E_NOINTERFACE);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --m_ref;
        if (n == 0) delete this;
        return n;
    }

    STDMETHODIMP AdviseSurfaceAllocator(DWORD_PTR dwUserID,
                                        IVMRSurfaceAllocator9* lpIVRMSurfaceAllocator) override {
        return Call(
            [&](Vmr9Filter* f) { return f->AdviseSurfaceAllocator(dwUserID, lpIVRMSurfaceAllocator); });
    }
    STDMETHODIMP SetD3DDevice(IDirect3DDevice9* lpD3DDevice, HMONITOR hMonitor) override {
        return Call([&](Vmr9Filter* f) { return f->SetD3DDevice(lpD3DDevice, hMonitor, false); });
    }
    STDMETHODIMP ChangeD3DDevice(IDirect3DDevice9* lpD3DDevice, HMONITOR hMonitor) override {
        return Call([&](Vmr9Filter* f) { return f->SetD3DDevice(lpD3DDevice, hMonitor, true); });
    }
    STDMETHODIMP AllocateSurfaceHelper(VMR9AllocationInfo* lpAllocInfo, DWORD* lpNumBuffers,
                                       IDirect3DSurface9** lplpSurface) override {
        return Call(
            [&](Vmr9Filter* f) { return f->AllocateSurfaceHelper(lpAllocInfo, lpNumBuffers, lplpSurface); });
    }
    STDMETHODIMP NotifyEvent(LONG EventCode, LONG_PTR Param1, LONG_PTR Param2) override {
        return Call([&](Vmr9Filter* f) { return f->NotifyFromPresenter(EventCode, Param1, Param2); });
    }

private:
    ~Vmr9Notify() = default;

    template <class F> HRESULT Call(F&& call, HRESULT gone = VFW_E_WRONG_STATE) {
        Vmr9Filter* filter = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (!m_filter) return gone;
            filter = m_filter;
            ++m_calls;
        }
        const HRESULT hr = call(filter);
        std::lock_guard<std::mutex> guard(m_mutex);
        if (--m_calls == 0) m_idle.notify_all();
        return hr;
    }

    std::atomic<ULONG> m_ref{1};
    std::mutex m_mutex;
    std::condition_variable m_idle;
    Vmr9Filter* m_filter;
    int m_calls = 0;
};

// ------------------------------------------------------------------ samples that are surfaces

// A sample whose buffer is one of the renderer's video surfaces, locked while
// the filter upstream writes it and unlocked when the renderer shows it; or,
// while no surface fits (another format, a size upstream is changing to, more
// samples than surfaces), memory of its own, which the renderer copies from.
class SurfaceSample final : public CMediaSample {
public:
    SurfaceSample(CBaseAllocator* allocator, HRESULT* phr, size_t index)
        : CMediaSample(NAME("Video surface sample"), allocator, phr), index(index) {}
    ~SurfaceSample() override {
        Unlock();
        std::free(memory);
    }

    void Unlock() {
        if (locked) surface->UnlockRect();
        locked = false;
    }
    void Unbind() {
        Unlock();
        surface = nullptr;
    }

    const size_t index; // of the surface it is made of
    ComPtr<IDirect3DSurface9> surface;
    int pitch = 0;
    bool locked = false;
    BYTE* memory = nullptr;
    size_t memorySize = 0;
};

class SurfaceAllocator final : public CBaseAllocator {
public:
    SurfaceAllocator(Vmr9Filter* filter, HRESULT* phr)
        : CBaseAllocator(NAME("VMR-9 surface allocator"), nullptr, phr, TRUE, TRUE), m_filter(filter) {}
    ~SurfaceAllocator() override {
        Decommit();
        DeleteSamples();
    }

    // The filter is going: nothing reaches it from here on.
    void Detach() {
        std::lock_guard<std::mutex> guard(m_filterMutex);
        m_filter = nullptr;
    }

    // The surfaces samples are made of from now on (none: memory of their
    // own), in the stream's own format.
    void SetSurfaces(std::vector<ComPtr<IDirect3DSurface9>> surfaces) {
        CAutoLock lock(this);
        m_surfaces = std::move(surfaces);
        m_shown = nullptr;
        // Samples upstream keep theirs until they come back.
        for (CMediaSample* s = m_lFree.Head(); s; s = CSampleList::Next(s))
            static_cast<SurfaceSample*>(s)->Unbind();
        NotifySample();
    }

    // The renderer's media type, and what it says.
    void SetType(const CMediaType& type, const VideoFormat& format) {
        CAutoLock lock(this);
        m_type = type;
        m_format = format;
    }

    // The presenter shows this surface (it repaints from it): no sample made
    // of it goes upstream until another one is shown.
    void SetShown(IDirect3DSurface9* surface) {
        CAutoLock lock(this);
        m_shown = surface;
        NotifySample();
    }

    // The surface `sample` is made of, unlocked to be shown, when the sample
    // is one of these surfaces laid out as the renderer reads it (`format`);
    // null for any other sample, whose buffer is copied.
    ComPtr<IDirect3DSurface9> ShowableSurface(IMediaSample* sample, const VideoFormat& format) {
        CAutoLock lock(this);
        SurfaceSample* s = Find(sample);
        if (!s || !s->surface || s->index >= m_surfaces.size() || s->surface != m_surfaces[s->index])
            return nullptr;
        D3DSURFACE_DESC desc{};
        if (FAILED(s->surface->GetDesc(&desc)) || desc.Format != format.surfaceFormat ||
            desc.Width != static_cast<UINT>(format.width) || desc.Height != static_cast<UINT>(format.height) ||
            format.bufferHeight != format.height || format.stride != s->pitch || format.bottomUp)
            return nullptr;
        s->Unlock();
        return s->surface;
    }

    // Whether a sample made of `surface` is out upstream (being written).
    bool Writing(IDirect3DSurface9* surface) {
        CAutoLock lock(this);
        for (SurfaceSample* s : m_samples)
            if (s->surface == surface && !IsFree(s)) return true;
        return false;
    }

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override {
        CheckPointer(pRequest, E_POINTER);
        CheckPointer(pActual, E_POINTER);
        const LONG align = pRequest->cbAlign;
        if (align <= 0 || (align & (align - 1)) != 0 || align > 64) {
            std::memset(pActual, 0, sizeof(*pActual));
            return VFW_E_BADALIGN; // surface rows start 64 bytes apart
        }
        if (pRequest->cbPrefix != 0) {
            std::memset(pActual, 0, sizeof(*pActual));
            return E_INVALIDARG; // a surface has nothing before its first row
        }
        return CBaseAllocator::SetProperties(pRequest, pActual);
    }

    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD dwFlags) override {
        CheckPointer(ppBuffer, E_POINTER);
        *ppBuffer = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_filterMutex);
            bool committed;
            {
                CAutoLock lock(this);
                committed = m_bCommitted;
            }
            if (committed && m_filter) m_filter->EnsureSurfaces();
        }
        SurfaceSample* sample = nullptr;
        for (;;) {
            {
                CAutoLock lock(this);
                if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
                sample = TakeFree();
                if (sample) {
                    HRESULT hr = Prepare(*sample);
                    if (FAILED(hr)) {
                        m_lFree.Add(sample);
                        return hr;
                    }
                    break;
                }
                if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
                SetWaiting();
            }
            WaitForSingleObject(m_hSem, INFINITE);
        }
        __atomic_store_n(&sample->m_cRef, 1, __ATOMIC_SEQ_CST);
        *ppBuffer = sample;
        return S_OK;
    }

    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override {
        CheckPointer(pBuffer, E_POINTER);
        {
            CAutoLock lock(this);
            auto* s = static_cast<SurfaceSample*>(static_cast<CMediaSample*>(pBuffer));
            s->Unlock();
            // A surface the presenter gave up on goes with its last sample.
            if (s->surface && (s->index >= m_surfaces.size() || s->surface != m_surfaces[s->index])) s->Unbind();
        }
        return CBaseAllocator::ReleaseBuffer(pBuffer);
    }

protected:
    // Every sample is back: the surfaces stay the presenter's, memory goes.
    void Free() override {
        for (SurfaceSample* s : m_samples) {
            s->Unbind();
            std::free(s->memory);
            s->memory = nullptr;
            s->memorySize = 0;
        }
    }

    HRESULT Alloc() override {
        CAutoLock lock(this);
        HRESULT hr = CBaseAllocator::Alloc();
        if (FAILED(hr)) return hr;
        if (hr == S_FALSE && !m_samples.empty()) return S_OK;
        DeleteSamples();
        for (LONG i = m_lCount - 1; i >= 0; --i) {
            auto* sample = new (std::nothrow) SurfaceSample(this, &hr, static_cast<size_t>(i));
            if (!sample) {
                DeleteSamples();
                return E_OUTOFMEMORY;
            }
            m_samples.push_back(sample);
            m_lFree.Add(sample);
            ++m_lAllocated;
        }
        m_bChanged = FALSE;
        return S_OK;
    }

private:
    SurfaceSample* Find(IMediaSample* sample) {
        for (SurfaceSample* s : m_samples)
            if (static_cast<IMediaSample*>(static_cast<CMediaSample*>(s)) == sample) return s;
        return nullptr;
    }

    bool IsFree(CMediaSample* sample) const {
        for (CMediaSample* s = m_lFree.Head(); s; s = CSampleList::Next(s))
            if (s == sample) return true;
        return false;
    }

    // A free sample made of a surface that is not shown; else one with
    // memory of its own (a surface beyond the presenter's); none when only
    // the shown surface is free.
    SurfaceSample* TakeFree() {
        SurfaceSample* spare = nullptr;
        for (CMediaSample* c = m_lFree.Head(); c; c = CSampleList::Next(c)) {
            auto* s = static_cast<SurfaceSample*>(c);
            if (s->index < m_surfaces.size()) {
                if (m_surfaces[s->index].Get() == m_shown) continue;
                m_lFree.Remove(s);
                return s;
            }
            if (!spare) spare = s;
        }
        if (spare) m_lFree.Remove(spare);
        return spare;
    }

    // Bytes of a surface of the stream's format with rows `pitch` apart.
    size_t SurfaceBytes(int pitch, int rows) const {
        const size_t luma = static_cast<size_t>(pitch) * static_cast<size_t>(rows);
        const SubtypeInfo* info = FindSubtype(m_format.subtype);
        if (!info) return luma;
        switch (info->kind) {
        case SubtypeInfo::Planar420:
            return luma + 2 * static_cast<size_t>(pitch / 2) * static_cast<size_t>((rows + 1) / 2);
        case SubtypeInfo::SemiPlanar420:
            return luma + static_cast<size_t>(pitch) * static_cast<size_t>((rows + 1) / 2);
        default:
            return luma;
        }
    }

    // The sample's buffer: its surface, locked, with the media type that
    // says the surface's layout when the stream's type does not; else
    // memory of its own.
    HRESULT Prepare(SurfaceSample& s) {
        s.Unlock();
        if (s.index < m_surfaces.size()) {
            if (s.surface != m_surfaces[s.index]) s.surface = m_surfaces[s.index];
            D3DSURFACE_DESC desc{};
            D3DLOCKED_RECT lr{};
            const SubtypeInfo* info = FindSubtype(m_format.subtype);
            if (info && SUCCEEDED(s.surface->GetDesc(&desc)) && desc.Format == m_format.surfaceFormat &&
                desc.Width == static_cast<UINT>(m_format.width) &&
                desc.Height == static_cast<UINT>(m_format.height) &&
                SUCCEEDED(s.surface->LockRect(&lr, nullptr, 0))) {
                s.locked = true;
                s.pitch = lr.Pitch;
                const size_t bytes = SurfaceBytes(lr.Pitch, static_cast<int>(desc.Height));
                if (bytes >= static_cast<size_t>(m_lSize) && bytes <= static_cast<size_t>(INT_MAX)) {
                    s.SetPointer(static_cast<BYTE*>(lr.pBits), static_cast<LONG>(bytes));
                    if (lr.Pitch != m_format.stride || m_format.bufferHeight != m_format.height ||
                        m_format.bottomUp) {
                        CMediaType layout = SurfaceType(*info, lr.Pitch, static_cast<int>(desc.Height), bytes);
                        if (layout.Format()) s.SetMediaType(&layout);
                    }
                    return S_OK;
                }
                s.Unlock();
            }
        }
        s.surface = nullptr;
        const size_t size = static_cast<size_t>(m_lSize);
        if (s.memorySize < size) {
            std::free(s.memory);
            s.memorySize = 0;
            s.memory = static_cast<BYTE*>(std::aligned_alloc(64, (size + 63) / 64 * 64));
            if (!s.memory) return E_OUTOFMEMORY;
            s.memorySize = size;
        }
        s.SetPointer(s.memory, m_lSize);
        return S_OK;
    }

    // The stream's type with the rows of a surface: `pitch` apart, top-down,
    // as many as the picture has.
    CMediaType SurfaceType(const SubtypeInfo& info, int pitch, int rows, size_t bytes) const {
        CMediaType type(m_type);
        BITMAPINFOHEADER* bmi = nullptr;
        RECT* source = nullptr;
        RECT* target = nullptr;
        if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
            auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(type.pbFormat);
            bmi = &vih->bmiHeader;
            source = &vih->rcSource;
            target = &vih->rcTarget;
        } else if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
            auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat);
            bmi = &vih->bmiHeader;
            source = &vih->rcSource;
            target = &vih->rcTarget;
        } else {
            return CMediaType();
        }
        const int bytesPerPixel = info.kind == SubtypeInfo::Rgb || info.kind == SubtypeInfo::Packed422
                                      ? info.bitsPerPixel / 8
                                      : 1;
        bmi->biWidth = pitch / bytesPerPixel;
        bmi->biHeight = info.kind == SubtypeInfo::Rgb ? -rows : rows;
        bmi->biSizeImage = static_cast<DWORD>(bytes);
        *source = RECT{0, 0, m_format.width, m_format.height};
        *target = *source;
        type.SetSampleSize(static_cast<ULONG>(bytes));
        return type;
    }

    void DeleteSamples() {
        CAutoLock lock(this);
        while (m_lFree.RemoveHead()) {
        }
        for (SurfaceSample* s : m_samples)
            delete s;
        m_samples.clear();
        m_lAllocated = 0;
    }

    std::mutex m_filterMutex; // taken before the allocator's lock
    Vmr9Filter* m_filter;
    std::vector<SurfaceSample*> m_samples;
    std::vector<ComPtr<IDirect3DSurface9>> m_surfaces;
    IDirect3DSurface9* m_shown = nullptr; // identity only
    CMediaType m_type;
    VideoFormat m_format;
};

// The renderer's input pin offers the allocator of surfaces.
class Vmr9InputPin final : public CRendererInputPin {
public:
    Vmr9InputPin(Vmr9Filter* filter, HRESULT* phr) : CRendererInputPin(filter, phr, L"VMR Input0"), m_vmr(filter) {}

    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override {
        CheckPointer(ppAllocator, E_POINTER);
        *ppAllocator = nullptr;
        CAutoLock lock(m_pLock);
        if (!m_pAllocator) {
            SurfaceAllocator* samples = m_vmr->SampleAllocator();
            if (!samples) return E_OUTOFMEMORY;
            HRESULT hr = samples->NonDelegatingQueryInterface(IID_IMemAllocator,
                                                              reinterpret_cast<void**>(&m_pAllocator));
            if (FAILED(hr)) return hr;
        }
        *ppAllocator = m_pAllocator;
        m_pAllocator->AddRef();
        return S_OK;
    }

private:
    Vmr9Filter* const m_vmr;
};

// ------------------------------------------------------------------ the filter

CUnknown* CALLBACK Vmr9Filter::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
    auto* filter = new (std::nothrow) Vmr9Filter(outer, phr);
    if (!filter && phr) *phr = E_OUTOFMEMORY;
    return filter;
}

Vmr9Filter::Vmr9Filter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseRenderer(CLSID_VideoMixingRenderer9, NAME("Video Mixing Renderer 9"), outer, phr),
      m_notify(new (std::nothrow) Vmr9Notify(this)), m_videoWindow(GetOwner(), this) {
    HRESULT hr = S_OK;
    m_samples = new (std::nothrow) SurfaceAllocator(this, &hr);
    if (m_samples) m_samples->NonDelegatingAddRef();
    if ((!m_notify || !m_samples || FAILED(hr)) && phr) *phr = E_OUTOFMEMORY;
}

Vmr9Filter::~Vmr9Filter() {
    // First cut the presenter's way in: nothing may reach the filter from now on.
    if (m_notify) {
        m_notify->Detach();
        m_notify->Release();
    }
    if (m_samples) m_samples->Detach();
    StopStreaming();
    m_window.reset();
    // Samples still out keep the allocator, and their surfaces, alive.
    if (m_samples) m_samples->NonDelegatingRelease();
}

STDMETHODIMP Vmr9Filter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    if (riid == IID_IVMRFilterConfig9) return GetInterface(static_cast<IVMRFilterConfig9*>(this), ppv);
    if (riid == IID_IVMRSurfaceAllocatorNotify9) {
        if (!m_notify) return E_OUTOFMEMORY;
        m_notify->AddRef();
        *ppv = static_cast<IVMRSurfaceAllocatorNotify9*>(m_notify);
        return S_OK;
    }
    // The video window and its picture belong to windowed mode only.
    bool windowed = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
        windowed = m_mode == VMR9Mode_Windowed;
    }
    if (windowed) {
        if (riid == IID_IVideoWindow) return m_videoWindow.NonDelegatingQueryInterface(riid, ppv);
        if (riid == IID_IBasicVideo) return GetInterface(static_cast<IBasicVideo*>(this), ppv);
        if (riid == IID_IBasicVideo2) return GetInterface(static_cast<IBasicVideo2*>(this), ppv);
    }
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* Vmr9Filter::GetPin(int n) {
    CAutoLock lock(&m_ObjectCreationLock);
    if (n != 0) return nullptr;
    if (!m_pInputPin) {
        HRESULT hr = S_OK;
        m_pInputPin = new (std::nothrow) Vmr9InputPin(this, &hr);
        if (m_pInputPin && FAILED(hr)) {
            delete m_pInputPin;
            m_pInputPin = nullptr;
        }
    }
    return m_pInputPin;
}

HRESULT Vmr9Filter::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    VideoFormat format;
    return ParseVideoFormat(*pmt, format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT Vmr9Filter::SetMediaType(const CMediaType* pmt) {
    VideoFormat format;
    if (!pmt || !ParseVideoFormat(*pmt, format)) return VFW_E_TYPE_NOT_ACCEPTED;
    std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
    // A new size or format needs new surfaces before the next picture.
    if (format.width != m_allocatedWidth || format.height != m_allocatedHeight ||
        format.surfaceFormat != m_format.surfaceFormat || !m_haveSurfaces)
        m_needSurfaces = true;
    const bool resized =
        m_haveSurfaces && (format.width != m_format.width || format.height != m_format.height);
    m_format = format;
    if (m_samples) m_samples->SetType(*pmt, format);
    if (resized) NotifyEvent(EC_VIDEO_SIZE_CHANGED, MAKELPARAM(format.width, format.height), 0);
    return CBaseRenderer::SetMediaType(pmt);
}

Vmr9Filter::Binding Vmr9Filter::CurrentBinding() {
    std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
    Binding b;
    if (m_mode == VMR9Mode_Windowed) {
        std::lock_guard<std::mutex> windowGuard(m_windowMutex);
        if (m_window) {
            b.allocator = static_cast<IVMRSurfaceAllocator9*>(m_window.get());
            b.presenter = static_cast<IVMRImagePresenter9*>(m_window.get());
        }
        return b;
    }
    b.allocator = m_allocator;
    b.presenter = m_presenter;
    b.userId = m_userId;
    return b;
}

HRESULT Vmr9Filter::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = CBaseRenderer::CompleteConnect(pReceivePin);
    if (FAILED(hr)) return hr;
    DWORD mode = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
        mode = m_mode;
        if (mode == VMR9Mode_Renderless && !m_allocator) return VFW_E_VMR_NO_AP_SUPPLIED;
    }
    if (mode == VMR9Mode_Windowed && !Window()) return E_FAIL;
    return AllocateSurfaces();
}

HRESULT Vmr9Filter::BreakConnect() {
    HRESULT hr = CBaseRenderer::BreakConnect();
    if (FAILED(hr)) return hr;
    TerminateSurfaces();
    return hr;
}

HRESULT Vmr9Filter::AllocateSurfaces() {
    Binding b = CurrentBinding();
    if (!b.allocator) return VFW_E_VMR_NO_AP_SUPPLIED;
    VideoFormat format;
    bool had = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
        format = m_format;
        had = m_haveSurfaces;
        m_haveSurfaces = false;
    }
    if (format.width <= 0) return VFW_E_NOT_CONNECTED;
    if (had) b.allocator->TerminateDevice(b.userId);
    // The stream's own format first; X8R8G8B8 (converted here) when the presenter cannot take it.
    std::vector<D3DFORMAT> candidates;
    if (format.surfaceFormat != D3DFMT_UNKNOWN) candidates.push_back(format.surfaceFormat);
    if (format.surfaceFormat != D3DFMT_X8R8G8B8) candidates.push_back(D3DFMT_X8R8G8B8);
    HRESULT hr = E_FAIL;
    for (D3DFORMAT candidate : candidates) {
        VMR9AllocationInfo info{};
        info.dwFlags = VMR9AllocFlag_OffscreenSurface;
        info.dwWidth = static_cast<DWORD>(format.width);
        info.dwHeight = static_cast<DWORD>(format.height);
        info.Format = candidate;
        info.Pool = D3DPOOL_DEFAULT;
        info.MinBuffers = kSurfaceCount;
        info.szAspectRatio = format.aspect;
        info.szNativeSize = SIZE{format.width, format.height};
        DWORD count = kSurfaceCount;
        hr = b.allocator->InitializeDevice(b.userId, &info, &count);
        if (SUCCEEDED(hr)) {
            std::vector<ComPtr<IDirect3DSurface9>> surfaces(std::max<DWORD>(count, 1));
            for (DWORD i = 0; i < surfaces.size(); ++i)
                b.allocator->GetSurface(b.userId, i, 0, &surfaces[i]);
            std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
            m_haveSurfaces = true;
            m_needSurfaces = false;
            m_allocatedFormat = candidate;
            m_allocatedWidth = format.width;
            m_allocatedHeight = format.height;
            m_bufferCount = std::max<DWORD>(count, 1);
            m_nextBuffer = 0;
            m_surfaces = surfaces;
            // Upstream writes straight into surfaces of the stream's own format.
            if (m_samples) {
                if (candidate != format.surfaceFormat) surfaces.clear();
                m_samples->SetSurfaces(std::move(surfaces));
            }
            return S_OK;
        }
    }
    std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
    m_needSurfaces = true;
    DropSurfaces();
    return hr;
}

// With m_allocMutex held: the surfaces are gone (or going); samples upstream
// take memory of their own until new ones are made.
void Vmr9Filter::DropSurfaces() {
    m_surfaces.clear();
    if (m_samples) m_samples->SetSurfaces({});
}

void Vmr9Filter::EnsureSurfaces() {
    bool need = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
        need = (m_needSurfaces || !m_haveSurfaces) && m_format.width > 0;
    }
    if (need) AllocateSurfaces();
}

void Vmr9Filter::TerminateSurfaces() {
    Binding b = CurrentBinding();
    bool had = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
        had = m_haveSurfaces;
        m_haveSurfaces = false;
        m_needSurfaces = true;
        m_prerolled = nullptr;
        DropSurfaces();
    }
    if (had && b.allocator) b.allocator->TerminateDevice(b.userId);
}

HRESULT Vmr9Filter::OnStartStreaming() {
    Binding b = CurrentBinding();
    if (b.presenter) b.presenter->StartPresenting(b.userId);
    return S_OK;
}

HRESULT Vmr9Filter::OnStopStreaming() {
    Binding b = CurrentBinding();
    if (b.presenter) b.presenter->StopPresenting(b.userId);
    return S_OK;
}

STDMETHODIMP Vmr9Filter::Pause() {
    HRESULT hr = CBaseRenderer::Pause();
    if (SUCCEEDED(hr) && m_pInputPin && m_pInputPin->IsConnected()) m_videoWindow.ShowIfAutoShow();
    return hr;
}

STDMETHODIMP Vmr9Filter::Run(REFERENCE_TIME tStart) {
    HRESULT hr = CBaseRenderer::Run(tStart);
    if (SUCCEEDED(hr) && m_pInputPin && m_pInputPin->IsConnected()) m_videoWindow.ShowIfAutoShow();
    return hr;
}

void Vmr9Filter::OnReceiveFirstSample(IMediaSample* pMediaSample) {
    // A paused renderer shows the picture it waits with.
    REFERENCE_TIME start = 0, stop = 0;
    pMediaSample->GetTime(&start, &stop);
    if (SUCCEEDED(PresentSample(pMediaSample, true))) {
        std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
        m_prerolled = pMediaSample;
        m_prerolledStart = start;
    }
}

HRESULT Vmr9Filter::DoRenderSample(IMediaSample* pMediaSample) {
    REFERENCE_TIME start = 0, stop = 0;
    pMediaSample->GetTime(&start, &stop);
    {
        // The picture shown while paused is not shown twice when the graph runs.
        std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
        const bool shown = m_prerolled == pMediaSample && m_prerolledStart == start;
        m_prerolled = nullptr;
        if (shown) return S_FALSE;
    }
    const HRESULT hr = PresentSample(pMediaSample, false);
    if (SUCCEEDED(hr)) TracePresentedFrame(pMediaSample);
    return hr;
}

HRESULT Vmr9Filter::PresentSample(IMediaSample* sample, bool preroll) {
    Binding b = CurrentBinding();
    if (!b.allocator || !b.presenter) return VFW_E_VMR_NO_AP_SUPPLIED;
    bool need = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
        need = m_needSurfaces || !m_haveSurfaces;
    }
    if (need) {
        HRESULT hr = AllocateSurfaces();
        if (FAILED(hr)) return hr;
    }
    VideoFormat format;
    {
        std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
        format = m_format;
    }
    // A sample made of a surface is shown as it is; any other is copied.
    ComPtr<IDirect3DSurface9> surface;
    if (m_samples) surface = m_samples->ShowableSurface(sample, format);
    if (!surface) {
        // Into a surface no sample upstream is being written into.
        std::vector<ComPtr<IDirect3DSurface9>> surfaces;
        DWORD next = 0;
        {
            std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
            surfaces = m_surfaces;
            next = m_nextBuffer;
        }
        const DWORD count = static_cast<DWORD>(surfaces.size());
        DWORD index = next;
        for (DWORD tried = 0; tried < count; ++tried) {
            const DWORD candidate = (next + tried) % count;
            if (surfaces[candidate] && (!m_samples || !m_samples->Writing(surfaces[candidate]))) {
                index = candidate;
                break;
            }
        }
        {
            std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
            m_nextBuffer = (index + 1) % std::max<DWORD>(m_bufferCount, 1);
        }
        HRESULT hr = b.allocator->GetSurface(b.userId, index, 0, &surface);
        if (FAILED(hr) || !surface) return FAILED(hr) ? hr : E_FAIL;
        hr = CopySample(sample, surface, format);
        if (FAILED(hr)) return hr;
    }
    VMR9PresentationInfo info{};
    REFERENCE_TIME start = 0, stop = 0;
    if (SUCCEEDED(sample->GetTime(&start, &stop))) {
        info.dwFlags |= VMR9Sample_TimeValid;
        info.rtStart = start;
        info.rtEnd = stop;
    }
    if (sample->IsSyncPoint() == S_OK) info.dwFlags |= VMR9Sample_SyncPoint;
    if (sample->IsDiscontinuity() == S_OK) info.dwFlags |= VMR9Sample_Discontinuity;
    if (preroll || sample->IsPreroll() == S_OK) info.dwFlags |= VMR9Sample_Preroll;
    info.lpSurf = surface;
    info.szAspectRatio = format.aspect;
    info.rcSrc = RECT{0, 0, format.width, format.height};
    info.rcDst = info.rcSrc;
    const HRESULT hr = b.presenter->PresentImage(b.userId, &info);
    if (SUCCEEDED(hr) && m_samples) m_samples->SetShown(surface);
    return hr;
}

HRESULT Vmr9Filter::CopySample(IMediaSample* sample, IDirect3DSurface9* surface, const VideoFormat& format) {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return E_POINTER;
    const LONG length = sample->GetActualDataLength();
    if (length < 0 || static_cast<size_t>(length) < format.imageSize) return VFW_E_BUFFER_UNDERFLOW;
    D3DSURFACE_DESC desc{};
    if (FAILED(surface->GetDesc(&desc))) return E_FAIL;
    const SubtypeInfo* src = FindSubtype(format.subtype);
    const SubtypeInfo* dst = FindSurfaceFormat(desc.Format);
    if (!src || !dst || desc.Width < static_cast<UINT>(format.width) ||
        desc.Height < static_cast<UINT>(format.height))
        return E_FAIL;
    D3DLOCKED_RECT lr{};
    if (FAILED(surface->LockRect(&lr, nullptr, D3DLOCK_DISCARD))) return E_FAIL;
    uint8_t* srcData[4];
    int srcStride[4];
    uint8_t* dstData[4];
    int dstStride[4];
    // Bottom-up rows start from the last in memory, the picture's top.
    SwsPlanes(*src, data, format.stride, format.bufferHeight, format.bottomUp, format.bufferHeight, srcData,
              srcStride);
    SwsPlanes(*dst, static_cast<BYTE*>(lr.pBits), lr.Pitch, static_cast<int>(desc.Height), false,
              static_cast<int>(desc.Height), dstData, dstStride);
    // Video formats into X8R8G8B8 come out opaque.
    AVPixelFormat dstPixel = dst->pixel;
    if (desc.Format == D3DFMT_X8R8G8B8) dstPixel = AV_PIX_FMT_BGRA;
    HRESULT hr = S_OK;
    {
        std::lock_guard<std::mutex> guard(m_scalerMutex);
        SwsContext* ctx = m_scaler.Get(format.width, format.height, src->pixel, format.width, format.height,
                                       dstPixel, SWS_POINT | SWS_ACCURATE_RND);
        if (!ctx || sws_scale(ctx, srcData, srcStride, 0, format.height, dstData, dstStride) != format.height)
            hr = E_FAIL;
    }
    surface->UnlockRect();
    return hr;
}

// ------------------------------------------------------------------ what the presenter asks

HRESULT Vmr9Filter::AdviseSurfaceAllocator(DWORD_PTR userId, IVMRSurfaceAllocator9* allocator) {
    ComPtr<IVMRImagePresenter9> presenter;
    if (allocator &&
        FAILED(allocator->QueryInterface(IID_IVMRImagePresenter9,
                                         reinterpret_cast<void**>(presenter.ReleaseAndGetAddressOf()))))
        return E_NOINTERFACE;
    {
        std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
        if (m_mode != VMR9Mode_Renderless) return VFW_E_WRONG_STATE;
        if (m_pInputPin && m_pInputPin->IsConnected()) return VFW_E_WRONG_STATE;
        m_allocator = allocator;
        m_presenter = presenter;
        m_userId = userId;
        m_needSurfaces = true;
    }
    return S_OK;
}

HRESULT Vmr9Filter::SetD3DDevice(IDirect3DDevice9* device, HMONITOR monitor, bool change) {
    if (!device) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
    m_device = device;
    m_monitor = monitor;
    // Surfaces of the old device are gone: new ones before the next picture.
    if (change) {
        m_needSurfaces = true;
        DropSurfaces();
    }
    return S_OK;
}

HRESULT Vmr9Filter::AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* count,
                                          IDirect3DSurface9** surfaces) {
    if (!info || !count || !surfaces) return E_POINTER;
    if (*count == 0 || info->dwWidth == 0 || info->dwHeight == 0) return E_INVALIDARG;
    ComPtr<IDirect3DDevice9> device;
    {
        std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
        device = m_device;
    }
    if (!device) return E_FAIL; // SetD3DDevice first
    for (DWORD i = 0; i < *count; ++i)
        surfaces[i] = nullptr;
    for (DWORD i = 0; i < *count; ++i) {
        HRESULT hr = S_OK;
        if (info->dwFlags & VMR9AllocFlag_TextureSurface) {
            ComPtr<IDirect3DTexture9> texture;
            const DWORD usage = (info->dwFlags & VMR9AllocFlag_3DRenderTarget) ? D3DUSAGE_RENDERTARGET : 0;
            hr = device->CreateTexture(info->dwWidth, info->dwHeight, 1, usage, info->Format, info->Pool,
                                       &texture, nullptr);
            if (SUCCEEDED(hr)) hr = texture->GetSurfaceLevel(0, &surfaces[i]);
        } else if (info->dwFlags & VMR9AllocFlag_3DRenderTarget) {
            hr = device->CreateRenderTarget(info->dwWidth, info->dwHeight, info->Format, D3DMULTISAMPLE_NONE,
                                            0, FALSE, &surfaces[i], nullptr);
        } else {
            hr = device->CreateOffscreenPlainSurface(info->dwWidth, info->dwHeight, info->Format, info->Pool,
                                                     &surfaces[i], nullptr);
        }
        if (FAILED(hr)) {
            for (DWORD j = 0; j <= i; ++j) {
                if (surfaces[j]) surfaces[j]->Release();
                surfaces[j] = nullptr;
            }
            return hr;
        }
    }
    return S_OK;
}

HRESULT Vmr9Filter::NotifyFromPresenter(LONG code, LONG_PTR param1, LONG_PTR param2) {
    HRESULT hr = NotifyEvent(code, param1, param2);
    return hr == E_NOTIMPL ? S_OK : hr; // outside a graph the event has no one to reach
}

// ------------------------------------------------------------------ IVMRFilterConfig9

STDMETHODIMP Vmr9Filter::SetImageCompositor(IVMRImageCompositor9*) {
    return E_NOTIMPL; // no mixer
}

STDMETHODIMP Vmr9Filter::SetNumberOfStreams(DWORD) {
    return E_NOTIMPL; // no mixer: one stream
}

STDMETHODIMP Vmr9Filter::GetNumberOfStreams(DWORD* pdwMaxStreams) {
    CheckPointer(pdwMaxStreams, E_POINTER);
    *pdwMaxStreams = 0;
    return VFW_E_VMR_NOT_IN_MIXER_MODE;
}

STDMETHODIMP Vmr9Filter::SetRenderingPrefs(DWORD dwRenderFlags) {
    std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
    m_renderingPrefs = dwRenderFlags;
    return S_OK;
}

STDMETHODIMP Vmr9Filter::GetRenderingPrefs(DWORD* pdwRenderFlags) {
    CheckPointer(pdwRenderFlags, E_POINTER);
    std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
    *pdwRenderFlags = m_renderingPrefs;
    return S_OK;
}

STDMETHODIMP Vmr9Filter::SetRenderingMode(DWORD Mode) {
    if (Mode != VMR9Mode_Windowed && Mode != VMR9Mode_Windowless && Mode != VMR9Mode_Renderless)
        return E_INVALIDARG;
    if (Mode == VMR9Mode_Windowless) return E_NOTIMPL;
    CAutoLock lock(&m_InterfaceLock);
    if (m_pInputPin && m_pInputPin->IsConnected()) return VFW_E_WRONG_STATE;
    std::unique_ptr<WindowedPresenter> window;
    {
        std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
        m_mode = Mode;
        m_needSurfaces = true;
        if (Mode != VMR9Mode_Windowed) {
            std::lock_guard<std::mutex> windowGuard(m_windowMutex);
            window = std::move(m_window); // the video window goes with windowed mode
        }
    }
    return S_OK;
}

STDMETHODIMP Vmr9Filter::GetRenderingMode(DWORD* pMode) {
    CheckPointer(pMode, E_POINTER);
    std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
    *pMode = m_mode;
    return S_OK;
}

// ------------------------------------------------------------------ windowed mode

WindowedPresenter* Vmr9Filter::Window() {
    std::lock_guard<std::recursive_mutex> modeGuard(m_allocMutex);
    if (m_mode != VMR9Mode_Windowed) return nullptr; // the window went with windowed mode
    std::lock_guard<std::mutex> guard(m_windowMutex);
    if (!m_window) {
        auto window = std::make_unique<WindowedPresenter>(this);
        if (!window->Start()) return nullptr;
        m_window = std::move(window);
    }
    return m_window.get();
}

HRESULT Vmr9Filter::WindowedOnly() const {
    return m_pInputPin && m_pInputPin->IsConnected() ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT Vmr9Filter::PrepareVideoWindow() {
    return Window() ? S_OK : VFW_E_WRONG_STATE;
}

HRESULT Vmr9Filter::IdealImageSize(bool largest, LONG* pWidth, LONG* pHeight) {
    CheckPointer(pWidth, E_POINTER);
    CheckPointer(pHeight, E_POINTER);
    HRESULT hr = WindowedOnly();
    if (FAILED(hr)) return hr;
    if (!largest) {
        *pWidth = 1;
        *pHeight = 1;
        return S_OK;
    }
    // As large as the monitor the window is on.
    if (!Window()) return VFW_E_WRONG_STATE;
    const HMONITOR monitor = MonitorFromWindow(m_videoWindow.Window(), MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) return E_FAIL;
    *pWidth = info.rcMonitor.right - info.rcMonitor.left;
    *pHeight = info.rcMonitor.bottom - info.rcMonitor.top;
    return S_OK;
}

void Vmr9Filter::VideoWindowEvent(LONG code) {
    const LONG_PTR param =
        code == EC_WINDOW_DESTROYED ? reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)) : 0;
    NotifyFromPresenter(code, param, 0);
}

#define VEK_VMR_WINDOW(w)                                                                                    \
    WindowedPresenter* w = Window();                                                                         \
    if (!w) return VFW_E_WRONG_STATE

// ------------------------------------------------------------------ IBasicVideo2

#define VEK_VMR_CONNECTED()                                                                                  \
    do {                                                                                                     \
        HRESULT connected = WindowedOnly();                                                                  \
        if (FAILED(connected)) return connected;                                                             \
    } while (0)

STDMETHODIMP Vmr9Filter::get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) {
    CheckPointer(pAvgTimePerFrame, E_POINTER);
    VEK_VMR_CONNECTED();
    std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
    *pAvgTimePerFrame = static_cast<REFTIME>(m_format.avgTimePerFrame) / UNITS;
    return S_OK;
}

STDMETHODIMP Vmr9Filter::get_BitRate(LONG* pBitRate) {
    CheckPointer(pBitRate, E_POINTER);
    VEK_VMR_CONNECTED();
    std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
    *pBitRate = static_cast<LONG>(m_format.bitRate);
    return S_OK;
}

STDMETHODIMP Vmr9Filter::get_BitErrorRate(LONG* pBitErrorRate) {
    CheckPointer(pBitErrorRate, E_POINTER);
    VEK_VMR_CONNECTED();
    std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
    *pBitErrorRate = static_cast<LONG>(m_format.bitErrorRate);
    return S_OK;
}

STDMETHODIMP Vmr9Filter::get_VideoWidth(LONG* pVideoWidth) {
    CheckPointer(pVideoWidth, E_POINTER);
    VEK_VMR_CONNECTED();
    std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
    *pVideoWidth = m_format.width;
    return S_OK;
}

STDMETHODIMP Vmr9Filter::get_VideoHeight(LONG* pVideoHeight) {
    CheckPointer(pVideoHeight, E_POINTER);
    VEK_VMR_CONNECTED();
    std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
    *pVideoHeight = m_format.height;
    return S_OK;
}

STDMETHODIMP Vmr9Filter::SetSourcePosition(LONG Left, LONG Top, LONG Width, LONG Height) {
    VEK_VMR_CONNECTED();
    VEK_VMR_WINDOW(w);
    if (Width <= 0 || Height <= 0) return E_INVALIDARG;
    RECT r{Left, Top, Left + Width, Top + Height};
    return w->SetSource(&r);
}

STDMETHODIMP Vmr9Filter::GetSourcePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
    if (!vek::dshow::RectOutPointers(pLeft, pTop, pWidth, pHeight)) return E_POINTER;
    VEK_VMR_CONNECTED();
    VEK_VMR_WINDOW(w);
    const RECT r = w->Source();
    vek::dshow::StoreRect(r, pLeft, pTop, pWidth, pHeight);
    return S_OK;
}

STDMETHODIMP Vmr9Filter::SetDefaultSourcePosition() {
    VEK_VMR_CONNECTED();
    VEK_VMR_WINDOW(w);
    return w->SetSource(nullptr);
}

STDMETHODIMP Vmr9Filter::SetDestinationPosition(LONG Left, LONG Top, LONG Width, LONG Height) {
    VEK_VMR_CONNECTED();
    VEK_VMR_WINDOW(w);
    if (Width <= 0 || Height <= 0) return E_INVALIDARG;
    RECT r{Left, Top, Left + Width, Top + Height};
    return w->SetDestination(&r);
}

STDMETHODIMP Vmr9Filter::GetDestinationPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
    if (!vek::dshow::RectOutPointers(pLeft, pTop, pWidth, pHeight)) return E_POINTER;
    VEK_VMR_CONNECTED();
    VEK_VMR_WINDOW(w);
    const RECT r = w->Destination();
    vek::dshow::StoreRect(r, pLeft, pTop, pWidth, pHeight);
    return S_OK;
}

STDMETHODIMP Vmr9Filter::SetDefaultDestinationPosition() {
    VEK_VMR_CONNECTED();
    VEK_VMR_WINDOW(w);
    return w->SetDestination(nullptr);
}

STDMETHODIMP Vmr9Filter::GetVideoSize(LONG* pWidth, LONG* pHeight) {
    CheckPointer(pWidth, E_POINTER);
    CheckPointer(pHeight, E_POINTER);
    VEK_VMR_CONNECTED();
    std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
    *pWidth = m_format.width;
    *pHeight = m_format.height;
    return S_OK;
}

STDMETHODIMP Vmr9Filter::GetVideoPaletteEntries(LONG, LONG, LONG* pRetrieved, LONG*) {
    CheckPointer(pRetrieved, E_POINTER);
    *pRetrieved = 0;
    return VFW_E_NO_PALETTE_AVAILABLE;
}

STDMETHODIMP Vmr9Filter::GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) {
    CheckPointer(pBufferSize, E_POINTER);
    VEK_VMR_CONNECTED();
    VEK_VMR_WINDOW(w);
    std::vector<BYTE> dib;
    HRESULT hr = w->CurrentImage(dib);
    if (FAILED(hr)) return hr;
    if (!pDIBImage) {
        *pBufferSize = static_cast<LONG>(dib.size());
        return S_OK;
    }
    if (*pBufferSize < static_cast<LONG>(dib.size())) return E_OUTOFMEMORY;
    std::memcpy(pDIBImage, dib.data(), dib.size());
    *pBufferSize = static_cast<LONG>(dib.size());
    return S_OK;
}

STDMETHODIMP Vmr9Filter::IsUsingDefaultSource() {
    VEK_VMR_CONNECTED();
    VEK_VMR_WINDOW(w);
    return w->DefaultSource() ? S_OK : S_FALSE;
}

STDMETHODIMP Vmr9Filter::IsUsingDefaultDestination() {
    VEK_VMR_CONNECTED();
    VEK_VMR_WINDOW(w);
    return w->DefaultDestination() ? S_OK : S_FALSE;
}

STDMETHODIMP Vmr9Filter::GetPreferredAspectRatio(LONG* plAspectX, LONG* plAspectY) {
    CheckPointer(plAspectX, E_POINTER);
    CheckPointer(plAspectY, E_POINTER);
    VEK_VMR_CONNECTED();
    std::lock_guard<std::recursive_mutex> guard(m_allocMutex);
    *plAspectX = m_format.aspect.cx;
    *plAspectY = m_format.aspect.cy;
    return S_OK;
}

#undef VEK_VMR_WINDOW
#undef VEK_VMR_CONNECTED

// ------------------------------------------------------------------ registration

namespace {

const CFactoryTemplate kVmr9Template = {L"Video Mixing Renderer 9", &CLSID_VideoMixingRenderer9,
                                        Vmr9Filter::CreateInstance, nullptr, nullptr};

} // namespace

} // namespace vek::d3d9::detail

namespace vek::d3d9 {

void RegisterVmr9() {
    static std::once_flag once;
    std::call_once(once, [] {
        vek::dshow::RegisterStockClasses(); // the categories it joins
        vek::com::RegisterClass(&detail::kVmr9Template);
        const std::wstring key = L"CLSID\\" + GuidToString(CLSID_VideoMixingRenderer9);
        const std::wstring path =
            vek::dshow::ModulePathOf(reinterpret_cast<const void*>(&detail::Vmr9Filter::CreateInstance));
        vek::registry::SeedString(HKEY_CLASSES_ROOT, key, L"", L"Video Mixing Renderer 9");
        vek::registry::SeedString(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"", path);
        vek::registry::SeedString(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel", L"Both");
        // Registered as on Windows: never chosen by intelligent connect on its own.
        vek::dshow::FilterRegistration registration;
        registration.merit = MERIT_DO_NOT_USE;
        vek::dshow::FilterPin pin;
        pin.name = L"VMR Input0";
        pin.flags = REG_PINFLAG_B_RENDERER;
        pin.types.push_back({MEDIATYPE_Video, GUID_NULL});
        registration.pins.push_back(pin);
        vek::dshow::FilterRegistry::Get().Register(CLSID_VideoMixingRenderer9, L"Video Mixing Renderer 9",
                                                   CLSID_LegacyAmFilterCategory, L"", registration);
    });
}

} // namespace vek::d3d9

namespace {
// The class exists as soon as the layer is loaded.
const struct Vmr9Registrar {
    Vmr9Registrar() { vek::d3d9::RegisterVmr9(); }
} g_vmr9Registrar;
} // namespace
