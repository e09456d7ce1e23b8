#pragma once
// The stock Video Mixing Renderer 9 (see Vmr9.h for what it does).

#include "platform/d3d9/PixelOps.h"
#include "platform/d3d9/Vmr9.h"
#include "platform/dshow/RectEdges.h"
#include "platform/dshow/Streams.h"
#include "platform/dshow/VideoWindow.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace vek::d3d9::detail {

// An uncompressed video stream as the renderer reads it from its media type.
struct VideoFormat {
    GUID subtype = GUID_NULL;
    D3DFORMAT surfaceFormat = D3DFMT_UNKNOWN; // the surface format that holds it as it is (none for RGB24)
    int pixelFormat = -1;                     // libswscale's
    int width = 0;                            // visible picture
    int height = 0;
    int bufferHeight = 0; // rows in a sample (plane offsets count them)
    int stride = 0;       // bytes of a row of the first plane
    bool bottomUp = false;
    SIZE aspect{};
    REFERENCE_TIME avgTimePerFrame = 0;
    DWORD bitRate = 0;
    DWORD bitErrorRate = 0;
    size_t imageSize = 0; // the least bytes a sample must hold
};
// False for a type the renderer cannot show.
bool ParseVideoFormat(const AM_MEDIA_TYPE& type, VideoFormat& out);

class Vmr9Notify;
class WindowedPresenter;
class SurfaceAllocator;

class Vmr9Filter final : public CBaseRenderer,
                         public IVMRFilterConfig9,
                         public vek::dshow::BasicVideoEdges<IBasicVideo2>,
                         private vek::dshow::VideoWindowSite {
public:
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN outer, HRESULT* phr);
    Vmr9Filter(LPUNKNOWN outer, HRESULT* phr);
    ~Vmr9Filter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    VEK_DECLARE_NO_DISPATCH

    // CBaseRenderer
    CBasePin* GetPin(int n) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
    void OnReceiveFirstSample(IMediaSample* pMediaSample) override;
    HRESULT OnStartStreaming() override;
    HRESULT OnStopStreaming() override;
    BOOL SupportsFrameStep() override { return TRUE; }
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;

    // IVMRFilterConfig9
    STDMETHODIMP SetImageCompositor(IVMRImageCompositor9* lpVMRImgCompositor) override;
    STDMETHODIMP SetNumberOfStreams(DWORD dwMaxStreams) override;
    STDMETHODIMP GetNumberOfStreams(DWORD* pdwMaxStreams) override;
    STDMETHODIMP SetRenderingPrefs(DWORD dwRenderFlags) override;
    STDMETHODIMP GetRenderingPrefs(DWORD* pdwRenderFlags) override;
    STDMETHODIMP SetRenderingMode(DWORD Mode) override;
    STDMETHODIMP GetRenderingMode(DWORD* pMode) override;

    // IBasicVideo2 (windowed mode)
    STDMETHODIMP get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) override;
    STDMETHODIMP get_BitRate(LONG* pBitRate) override;
    STDMETHODIMP get_BitErrorRate(LONG* pBitErrorRate) override;
    STDMETHODIMP get_VideoWidth(LONG* pVideoWidth) override;
    STDMETHODIMP get_VideoHeight(LONG* pVideoHeight) override;
    STDMETHODIMP SetSourcePosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
    STDMETHODIMP GetSourcePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP SetDefaultSourcePosition() override;
    STDMETHODIMP SetDestinationPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
    STDMETHODIMP GetDestinationPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP SetDefaultDestinationPosition() override;
    STDMETHODIMP GetVideoSize(LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetVideoPaletteEntries(LONG StartIndex, LONG Entries, LONG* pRetrieved,
                                        LONG* pPalette) override;
    STDMETHODIMP GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) override;
    STDMETHODIMP IsUsingDefaultSource() override;
    STDMETHODIMP IsUsingDefaultDestination() override;
    STDMETHODIMP GetPreferredAspectRatio(LONG* plAspectX, LONG* plAspectY) override;

    // What the allocator-presenter asks through IVMRSurfaceAllocatorNotify9.
    HRESULT AdviseSurfaceAllocator(DWORD_PTR userId, IVMRSurfaceAllocator9* allocator);
    HRESULT SetD3DDevice(IDirect3DDevice9* device, HMONITOR monitor, bool change);
    HRESULT AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* count, IDirect3DSurface9** surfaces);
    HRESULT NotifyFromPresenter(LONG code, LONG_PTR param1, LONG_PTR param2);
    // The video window of windowed mode (the IVideoWindow of the filter).
    vek::dshow::VideoWindow& VideoWindowObject() { return m_videoWindow; }
    // The allocator the input pin offers: its samples are the video surfaces.
    SurfaceAllocator* SampleAllocator() const { return m_samples; }
    // Surfaces a new format or device needs, before upstream takes a sample.
    void EnsureSurfaces();

private:
    // VideoWindowSite
    HRESULT PrepareVideoWindow() override;
    HRESULT IdealImageSize(bool largest, LONG* width, LONG* height) override;
    void VideoWindowEvent(LONG code) override;

    struct Binding {
        ComPtr<IVMRSurfaceAllocator9> allocator;
        ComPtr<IVMRImagePresenter9> presenter;
        DWORD_PTR userId = 0;
    };
    Binding CurrentBinding();
    HRESULT AllocateSurfaces();
    void TerminateSurfaces();
    HRESULT PresentSample(IMediaSample* sample, bool preroll);
    HRESULT CopySample(IMediaSample* sample, IDirect3DSurface9* surface, const VideoFormat& format);
    // Windowed mode: the video window and its presenter, made on first need.
    WindowedPresenter* Window();
    void DropSurfaces();
    HRESULT WindowedOnly() const;

    Vmr9Notify* m_notify = nullptr;      // one reference
    SurfaceAllocator* m_samples = nullptr; // one reference
    std::recursive_mutex m_allocMutex;
    DWORD m_mode = VMR9Mode_Windowed;
    DWORD m_renderingPrefs = 0;
    ComPtr<IVMRSurfaceAllocator9> m_allocator;
    ComPtr<IVMRImagePresenter9> m_presenter;
    DWORD_PTR m_userId = 0;
    ComPtr<IDirect3DDevice9> m_device;
    HMONITOR m_monitor = nullptr;
    VideoFormat m_format;
    bool m_haveSurfaces = false;
    bool m_needSurfaces = true;
    D3DFORMAT m_allocatedFormat = D3DFMT_UNKNOWN;
    int m_allocatedWidth = 0;
    int m_allocatedHeight = 0;
    DWORD m_bufferCount = 0;
    std::vector<ComPtr<IDirect3DSurface9>> m_surfaces; // the presenter's, by index
    DWORD m_nextBuffer = 0;
    IMediaSample* m_prerolled = nullptr; // identity only, never dereferenced
    REFERENCE_TIME m_prerolledStart = 0;
    std::mutex m_scalerMutex;
    ScalerCache m_scaler;
    vek::dshow::VideoWindow m_videoWindow;
    std::mutex m_windowMutex;
    std::unique_ptr<WindowedPresenter> m_window; // goes before m_videoWindow: it draws into its window
};

} // namespace vek::d3d9::detail
