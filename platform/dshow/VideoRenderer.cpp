// Video Renderer (see VideoRenderer.h).

#include "platform/dshow/VideoRenderer.h"

#include "platform/core/TraceMarks.h"

#include "platform/dshow/CtlUtil.h"
#include "platform/dshow/MediaFilters.h"
#include "platform/dshow/MediaTypeBuilder.h"
#include "platform/dshow/Renderer.h"

#if VEK_DSHOW_WITH_USER
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"
#endif
#if VEK_DSHOW_WITH_GDI
#include "platform/gdi/WinGdi.h"
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace vek::dshow {

namespace {

std::atomic<int> g_memoryMode{-1}; // -1: from the environment

bool MemoryModeWanted() {
    const int mode = g_memoryMode.load();
    if (mode >= 0) return mode != 0;
    const char* env = std::getenv("VEK_VIDEO_RENDERER");
    return env && std::strcmp(env, "memory") == 0;
}

inline uint8_t Clamp255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// BT.601, studio range.
inline uint32_t YuvToBgrx(int y, int u, int v) {
    const int c = (y - 16) * 298;
    const int d = u - 128, e = v - 128;
    const uint8_t r = Clamp255((c + 409 * e + 128) >> 8);
    const uint8_t g = Clamp255((c - 100 * d - 208 * e + 128) >> 8);
    const uint8_t b = Clamp255((c + 516 * d + 128) >> 8);
    return static_cast<uint32_t>(b) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(r) << 16) | 0xFF000000u;
}

struct VideoFormat {
    GUID subtype = GUID_NULL;
    int width = 0, height = 0;
    int stride = 0;
    bool bottomUp = false;
    REFERENCE_TIME frameTime = 0;
    DWORD bitRate = 0, bitErrorRate = 0;
    LONG aspectX = 0, aspectY = 0;
};

bool VideoFormatOf(const AM_MEDIA_TYPE& type, VideoFormat& format) {
    if (type.majortype != MEDIATYPE_Video) return false;
    vek::media::PictureFormat layout;
    if (!PictureFormatFromSubtype(type.subtype, layout)) return false;
    if (type.formattype != FORMAT_VideoInfo && type.formattype != FORMAT_VideoInfo2) return false;
    const BITMAPINFOHEADER* bmi = BitmapHeaderOf(type);
    if (!bmi || bmi->biWidth <= 0 || bmi->biHeight == 0 || bmi->biWidth > 16384 || std::abs(bmi->biHeight) > 16384)
        return false;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    const RECT& target = vih->rcTarget;
    format.subtype = type.subtype;
    const int64_t targetWidth = static_cast<int64_t>(target.right) - target.left;
    format.width = targetWidth > 0 && targetWidth <= bmi->biWidth ? static_cast<int>(targetWidth) : bmi->biWidth;
    format.height = std::abs(bmi->biHeight);
    const bool rgb = layout == vek::media::PictureFormat::RGB32 || layout == vek::media::PictureFormat::RGB24;
    format.bottomUp = rgb && bmi->biHeight > 0;
    switch (layout) {
    case vek::media::PictureFormat::RGB32:
        format.stride = bmi->biWidth * 4;
        break;
    case vek::media::PictureFormat::RGB24:
        format.stride = (bmi->biWidth * 3 + 3) & ~3;
        break;
    case vek::media::PictureFormat::YUY2:
        format.stride = bmi->biWidth * 2;
        break;
    default:
        format.stride = bmi->biWidth;
        break;
    }
    format.frameTime = vih->AvgTimePerFrame;
    format.bitRate = vih->dwBitRate;
    format.bitErrorRate = vih->dwBitErrorRate;
    format.aspectX = format.width;
    format.aspectY = format.height;
    if (type.formattype == FORMAT_VideoInfo2) {
        const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
        if (vih2->dwPictAspectRatioX && vih2->dwPictAspectRatioY) {
            format.aspectX = static_cast<LONG>(vih2->dwPictAspectRatioX);
            format.aspectY = static_cast<LONG>(vih2->dwPictAspectRatioY);
        }
    }
    return vek::media::PictureSize(layout, format.stride, format.height) > 0;
}

} // namespace

void SetVideoRendererMemoryMode(bool memory) {
    g_memoryMode = memory ? 1 : 0;
}

bool CanConvertToRgb32(const GUID& subtype, size_t srcSize, int width, int height, int stride) {
    if (width <= 0 || height <= 0 || stride <= 0) return false;
    vek::media::PictureFormat format;
    if (!PictureFormatFromSubtype(subtype, format)) return false;
    if (srcSize < vek::media::PictureSize(format, stride, height)) return false;
    switch (format) {
    case vek::media::PictureFormat::RGB32:
        return stride >= width * 4;
    case vek::media::PictureFormat::RGB24:
        return stride >= width * 3;
    case vek::media::PictureFormat::YUY2:
        return stride >= ((width + 1) & ~1) * 2;
    case vek::media::PictureFormat::YV12:
    case vek::media::PictureFormat::I420:
    case vek::media::PictureFormat::NV12:
        // Chroma rows cover the odd last column too: the luma stride must be even-wide.
        return stride >= ((width + 1) & ~1);
    }
    return false;
}

bool ConvertToRgb32(const GUID& subtype, const BYTE* src, size_t srcSize, int width, int height, int stride,
                    bool bottomUp, uint32_t* dst) {
    if (!src || !dst || !CanConvertToRgb32(subtype, srcSize, width, height, stride)) return false;
    vek::media::PictureFormat format;
    PictureFormatFromSubtype(subtype, format);
    const size_t w = static_cast<size_t>(width);
    switch (format) {
    case vek::media::PictureFormat::RGB32:
    case vek::media::PictureFormat::RGB24: {
        const int bytes = format == vek::media::PictureFormat::RGB32 ? 4 : 3;
        for (int y = 0; y < height; ++y) {
            const BYTE* row = src + static_cast<size_t>(bottomUp ? height - 1 - y : y) * static_cast<size_t>(stride);
            uint32_t* out = dst + static_cast<size_t>(y) * w;
            for (int x = 0; x < width; ++x, row += bytes)
                out[x] = static_cast<uint32_t>(row[0]) | (static_cast<uint32_t>(row[1]) << 8) |
                         (static_cast<uint32_t>(row[2]) << 16) | 0xFF000000u;
        }
        return true;
    }
    case vek::media::PictureFormat::YUY2: {
        for (int y = 0; y < height; ++y) {
            const BYTE* row = src + static_cast<size_t>(y) * static_cast<size_t>(stride);
            uint32_t* out = dst + static_cast<size_t>(y) * w;
            for (int x = 0; x < width; ++x) {
                const BYTE* pair = row + (x / 2) * 4;
                out[x] = YuvToBgrx(pair[(x & 1) ? 2 : 0], pair[1], pair[3]);
            }
        }
        return true;
    }
    case vek::media::PictureFormat::YV12:
    case vek::media::PictureFormat::I420:
    case vek::media::PictureFormat::NV12: {
        const size_t lumaSize = static_cast<size_t>(stride) * static_cast<size_t>(height);
        const int chromaHeight = (height + 1) / 2;
        const BYTE* luma = src;
        for (int y = 0; y < height; ++y) {
            const BYTE* yRow = luma + static_cast<size_t>(y) * static_cast<size_t>(stride);
            uint32_t* out = dst + static_cast<size_t>(y) * w;
            const int cy = y / 2;
            if (format == vek::media::PictureFormat::NV12) {
                const BYTE* uv = src + lumaSize + static_cast<size_t>(cy) * static_cast<size_t>(stride);
                for (int x = 0; x < width; ++x) out[x] = YuvToBgrx(yRow[x], uv[(x / 2) * 2], uv[(x / 2) * 2 + 1]);
            } else {
                const size_t chromaStride = static_cast<size_t>(stride / 2);
                const size_t chromaSize = chromaStride * static_cast<size_t>(chromaHeight);
                const BYTE* first = src + lumaSize + static_cast<size_t>(cy) * chromaStride;
                const BYTE* second = first + chromaSize;
                // YV12 stores V first, I420 U first.
                const BYTE* u = format == vek::media::PictureFormat::I420 ? first : second;
                const BYTE* v = format == vek::media::PictureFormat::I420 ? second : first;
                for (int x = 0; x < width; ++x) out[x] = YuvToBgrx(yRow[x], u[x / 2], v[x / 2]);
            }
        }
        return true;
    }
    }
    return false;
}

namespace {

class VideoRenderer;

class VideoWindowControl final : public CBaseVideoWindow {
public:
    VideoWindowControl(LPUNKNOWN outer, VideoRenderer* renderer)
        : CBaseVideoWindow(NAME("Video renderer window"), outer), m_r(renderer) {}

    STDMETHODIMP put_Caption(BSTR strCaption) override;
    STDMETHODIMP get_Caption(BSTR* strCaption) override;
    STDMETHODIMP put_WindowStyle(LONG WindowStyle) override;
    STDMETHODIMP get_WindowStyle(LONG* WindowStyle) override;
    STDMETHODIMP put_WindowStyleEx(LONG WindowStyleEx) override;
    STDMETHODIMP get_WindowStyleEx(LONG* WindowStyleEx) override;
    STDMETHODIMP put_AutoShow(LONG AutoShow) override;
    STDMETHODIMP get_AutoShow(LONG* AutoShow) override;
    STDMETHODIMP put_WindowState(LONG WindowState) override;
    STDMETHODIMP get_WindowState(LONG* WindowState) override;
    STDMETHODIMP put_BackgroundPalette(LONG BackgroundPalette) override;
    STDMETHODIMP get_BackgroundPalette(LONG* pBackgroundPalette) override;
    STDMETHODIMP put_Visible(LONG Visible) override;
    STDMETHODIMP get_Visible(LONG* pVisible) override;
    STDMETHODIMP put_Left(LONG Left) override;
    STDMETHODIMP get_Left(LONG* pLeft) override;
    STDMETHODIMP put_Width(LONG Width) override;
    STDMETHODIMP get_Width(LONG* pWidth) override;
    STDMETHODIMP put_Top(LONG Top) override;
    STDMETHODIMP get_Top(LONG* pTop) override;
    STDMETHODIMP put_Height(LONG Height) override;
    STDMETHODIMP get_Height(LONG* pHeight) override;
    STDMETHODIMP put_Owner(OAHWND Owner) override;
    STDMETHODIMP get_Owner(OAHWND* Owner) override;
    STDMETHODIMP put_MessageDrain(OAHWND Drain) override;
    STDMETHODIMP get_MessageDrain(OAHWND* Drain) override;
    STDMETHODIMP get_BorderColor(LONG* Color) override;
    STDMETHODIMP put_BorderColor(LONG Color) override;
    STDMETHODIMP get_FullScreenMode(LONG* FullScreenMode) override;
    STDMETHODIMP put_FullScreenMode(LONG FullScreenMode) override;
    STDMETHODIMP SetWindowForeground(LONG Focus) override;
    STDMETHODIMP NotifyOwnerMessage(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) override;
    STDMETHODIMP SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
    STDMETHODIMP GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP HideCursor(LONG HideCursor) override;
    STDMETHODIMP IsCursorHidden(LONG* CursorHidden) override;

private:
    VideoRenderer* m_r;
};

class BasicVideoControl final : public CBaseBasicVideo {
public:
    BasicVideoControl(LPUNKNOWN outer, VideoRenderer* renderer)
        : CBaseBasicVideo(NAME("Video renderer basic video"), outer), m_r(renderer) {}

    STDMETHODIMP get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) override;
    STDMETHODIMP get_BitRate(LONG* pBitRate) override;
    STDMETHODIMP get_BitErrorRate(LONG* pBitErrorRate) override;
    STDMETHODIMP get_VideoWidth(LONG* pVideoWidth) override;
    STDMETHODIMP get_VideoHeight(LONG* pVideoHeight) override;
    STDMETHODIMP put_SourceLeft(LONG SourceLeft) override;
    STDMETHODIMP get_SourceLeft(LONG* pSourceLeft) override;
    STDMETHODIMP put_SourceWidth(LONG SourceWidth) override;
    STDMETHODIMP get_SourceWidth(LONG* pSourceWidth) override;
    STDMETHODIMP put_SourceTop(LONG SourceTop) override;
    STDMETHODIMP get_SourceTop(LONG* pSourceTop) override;
    STDMETHODIMP put_SourceHeight(LONG SourceHeight) override;
    STDMETHODIMP get_SourceHeight(LONG* pSourceHeight) override;
    STDMETHODIMP put_DestinationLeft(LONG DestinationLeft) override;
    STDMETHODIMP get_DestinationLeft(LONG* pDestinationLeft) override;
    STDMETHODIMP put_DestinationWidth(LONG DestinationWidth) override;
    STDMETHODIMP get_DestinationWidth(LONG* pDestinationWidth) override;
    STDMETHODIMP put_DestinationTop(LONG DestinationTop) override;
    STDMETHODIMP get_DestinationTop(LONG* pDestinationTop) override;
    STDMETHODIMP put_DestinationHeight(LONG DestinationHeight) override;
    STDMETHODIMP get_DestinationHeight(LONG* pDestinationHeight) override;
    STDMETHODIMP SetSourcePosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
    STDMETHODIMP GetSourcePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP SetDefaultSourcePosition() override;
    STDMETHODIMP SetDestinationPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
    STDMETHODIMP GetDestinationPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP SetDefaultDestinationPosition() override;
    STDMETHODIMP GetVideoSize(LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetVideoPaletteEntries(LONG StartIndex, LONG Entries, LONG* pRetrieved, LONG* pPalette) override;
    STDMETHODIMP GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) override;
    STDMETHODIMP IsUsingDefaultSource() override;
    STDMETHODIMP IsUsingDefaultDestination() override;
    STDMETHODIMP GetPreferredAspectRatio(LONG* plAspectX, LONG* plAspectY) override;

private:
    VideoRenderer* m_r;
};

#if VEK_DSHOW_WITH_USER
constexpr wchar_t kWindowClass[] = L"VideoRenderer";
constexpr UINT kDestroyMessage = WM_APP + 0x301;
LRESULT CALLBACK VideoWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
#endif

class VideoRenderer final : public CBaseRenderer, public IQualProp {
    friend class VideoWindowControl;
    friend class BasicVideoControl;

public:
    VideoRenderer(LPUNKNOWN pUnk, HRESULT* phr)
        : CBaseRenderer(CLSID_VideoRenderer, NAME("Video Renderer"), pUnk, phr), m_window(GetOwner(), this),
          m_basic(GetOwner(), this) {
        m_memory = MemoryModeWanted();
#if VEK_DSHOW_WITH_USER
        if (!m_memory) StartWindow();
#else
        m_memory = true;
#endif
    }

    ~VideoRenderer() override {
#if VEK_DSHOW_WITH_USER
        StopWindow();
#endif
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IVideoWindow) {
            if (m_memory) {
                *ppv = nullptr;
                return E_NOINTERFACE;
            }
            return m_window.NonDelegatingQueryInterface(riid, ppv);
        }
        if (riid == IID_IBasicVideo || riid == IID_IBasicVideo2) return m_basic.NonDelegatingQueryInterface(riid, ppv);
        if (riid == IID_IQualProp) return GetInterface(static_cast<IQualProp*>(this), ppv);
        return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        CheckPointer(pmt, E_POINTER);
        VideoFormat format;
        return VideoFormatOf(*pmt, format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT SetMediaType(const CMediaType* pmt) override {
        VideoFormat format;
        if (!VideoFormatOf(*pmt, format)) return VFW_E_TYPE_NOT_ACCEPTED;
        bool sizeChanged = false;
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            sizeChanged = format.width != m_format.width || format.height != m_format.height;
            // A kept frame is converted in its own format before the format changes.
            if (!sizeChanged) RefreshImage();
            m_pendingFrame = false;
            m_format = format;
            if (sizeChanged) {
                m_image.assign(static_cast<size_t>(format.width) * static_cast<size_t>(format.height), 0xFF000000u);
                m_haveImage = false;
                m_source = {0, 0, format.width, format.height};
                m_defaultSource = true;
            }
        }
        if (sizeChanged && IsActive()) NotifyEvent(EC_VIDEO_SIZE_CHANGED, MAKELPARAM(format.width, format.height), 0);
        Invalidate();
        return S_OK;
    }

    HRESULT BreakConnect() override {
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            m_haveImage = false;
        }
        return CBaseRenderer::BreakConnect();
    }

    STDMETHODIMP Pause() override {
        HRESULT hr = CBaseRenderer::Pause();
        AutoShow();
        return hr;
    }

    STDMETHODIMP Run(REFERENCE_TIME tStart) override {
        HRESULT hr = CBaseRenderer::Run(tStart);
        AutoShow();
        return hr;
    }

    void OnReceiveFirstSample(IMediaSample* pMediaSample) override {
        // The cued frame is shown while paused.
        Draw(pMediaSample);
    }

    HRESULT DoRenderSample(IMediaSample* pMediaSample) override {
        return Draw(pMediaSample) ? S_OK : S_FALSE;
    }

    // IQualProp
    STDMETHODIMP get_FramesDroppedInRenderer(int* pcFrames) override {
        CheckPointer(pcFrames, E_POINTER);
        *pcFrames = m_dropped.load();
        return S_OK;
    }
    STDMETHODIMP get_FramesDrawn(int* pcFramesDrawn) override {
        CheckPointer(pcFramesDrawn, E_POINTER);
        *pcFramesDrawn = m_drawn.load();
        return S_OK;
    }
    STDMETHODIMP get_AvgFrameRate(int* piAvgFrameRate) override {
        CheckPointer(piAvgFrameRate, E_POINTER);
        std::lock_guard<std::mutex> lock(m_stateLock);
        *piAvgFrameRate = m_format.frameTime > 0 ? static_cast<int>(1000000000LL / m_format.frameTime) : 0;
        return S_OK;
    }
    STDMETHODIMP get_Jitter(int* iJitter) override {
        CheckPointer(iJitter, E_POINTER);
        *iJitter = 0;
        return S_OK;
    }
    STDMETHODIMP get_AvgSyncOffset(int* piAvg) override {
        CheckPointer(piAvg, E_POINTER);
        *piAvg = 0;
        return S_OK;
    }
    STDMETHODIMP get_DevSyncOffset(int* piDev) override {
        CheckPointer(piDev, E_POINTER);
        *piDev = 0;
        return S_OK;
    }

    bool Connected() { return m_pInputPin && m_pInputPin->IsConnected(); }
    bool MemoryMode() const { return m_memory; }

#if VEK_DSHOW_WITH_USER
    HWND Window() const { return m_hwnd.load(); }

    LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(hwnd, &ps);
            if (dc) Paint(hwnd, dc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1; // painting covers the whole client area
        case WM_SIZE: {
            {
                std::lock_guard<std::mutex> lock(m_stateLock);
                if (m_defaultDestination) m_destination = {0, 0, LOWORD(lParam), HIWORD(lParam)};
            }
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        case WM_CLOSE:
            // Closing the window stops playback; the window stays until the filter goes.
            ShowWindow(hwnd, SW_HIDE);
            NotifyEvent(EC_USERABORT, 0, 0);
            return 0;
        case WM_SETCURSOR:
            if (m_cursorHidden) {
                SetCursor(nullptr);
                return TRUE;
            }
            break;
        case kDestroyMessage:
            m_closing = true;
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            m_hwnd = nullptr;
            if (!m_closing) NotifyEvent(EC_WINDOW_DESTROYED, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)), 0);
            PostQuitMessage(0);
            return 0;
        default:
            break;
        }
        if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST)) {
            const HWND drain = m_drain.load();
            if (drain) {
                PostMessageW(drain, msg, wParam, lParam);
                return 0;
            }
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
#endif

private:
    bool Draw(IMediaSample* sample) {
        if (!sample) return false;
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || !data) return false;
        const size_t size = static_cast<size_t>(std::max<LONG>(0, sample->GetActualDataLength()));
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            if (m_image.size() < static_cast<size_t>(m_format.width) * static_cast<size_t>(m_format.height))
                return false;
            if (m_memory) {
                // Without a window nothing is painted: the frame is kept as it
                // came and converted only when the current image is asked for.
                if (!CanConvertToRgb32(m_format.subtype, size, m_format.width, m_format.height, m_format.stride)) {
                    ++m_dropped;
                    return false;
                }
                m_pending.assign(data, data + size);
                m_pendingFrame = true;
            } else if (!ConvertToRgb32(m_format.subtype, data, size, m_format.width, m_format.height,
                                       m_format.stride, m_format.bottomUp, m_image.data())) {
                ++m_dropped;
                return false;
            }
            m_haveImage = true;
        }
        ++m_drawn;
        Invalidate();
        vek::core::TraceMark("video_frame_presented");
        return true;
    }

    // Converts a frame kept in memory mode into the current image; under m_stateLock.
    void RefreshImage() {
        if (!m_pendingFrame) return;
        m_pendingFrame = false;
        ConvertToRgb32(m_format.subtype, m_pending.data(), m_pending.size(), m_format.width, m_format.height,
                       m_format.stride, m_format.bottomUp, m_image.data());
    }

    void Invalidate() {
#if VEK_DSHOW_WITH_USER
        if (HWND hwnd = m_hwnd.load()) InvalidateRect(hwnd, nullptr, FALSE);
#endif
    }

    void AutoShow() {
#if VEK_DSHOW_WITH_USER
        HWND hwnd = m_hwnd.load();
        if (hwnd && m_autoShow && Connected() && !IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_SHOWNORMAL);
#endif
    }

#if VEK_DSHOW_WITH_USER
    void StartWindow() {
        std::unique_lock<std::mutex> lock(m_windowLock);
        m_windowDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_windowThread = std::thread([this] {
            WindowThread();
            if (m_windowDone) SetEvent(m_windowDone);
        });
        m_windowReady.wait(lock, [&] { return m_windowStarted; });
    }

    void WindowThread() {
        static std::once_flag registered;
        std::call_once(registered, [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = VideoWindowProc;
            wc.lpszClassName = kWindowClass;
            RegisterClassW(&wc);
        });
        HWND hwnd = CreateWindowExW(0, kWindowClass, L"ActiveMovie Window",
                                    WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, CW_USEDEFAULT,
                                    CW_USEDEFAULT, 240, 180, nullptr, nullptr, nullptr, this);
        {
            std::lock_guard<std::mutex> lock(m_windowLock);
            m_hwnd = hwnd;
            m_windowStarted = true;
        }
        m_windowReady.notify_all();
        if (!hwnd) return;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    void StopWindow() {
        if (HWND hwnd = m_hwnd.load()) PostMessageW(hwnd, kDestroyMessage, 0, 0);
        // the window's destruction notifies its parent, whose thread may be this one
        vek::user::JoinWindowThread(m_windowThread, m_windowDone);
        if (m_windowDone) CloseHandle(m_windowDone);
        m_windowDone = nullptr;
        m_hwnd = nullptr;
    }

    void Paint(HWND hwnd, HDC dc) {
#if VEK_DSHOW_WITH_GDI
        RECT client{};
        GetClientRect(hwnd, &client);
        std::lock_guard<std::mutex> lock(m_stateLock);
        const RECT dest = m_destination;
        // The border around the picture.
        HBRUSH border = CreateSolidBrush(static_cast<COLORREF>(m_borderColor));
        const RECT strips[] = {{client.left, client.top, client.right, dest.top},
                               {client.left, dest.bottom, client.right, client.bottom},
                               {client.left, dest.top, dest.left, dest.bottom},
                               {dest.right, dest.top, client.right, dest.bottom}};
        for (const RECT& strip : strips)
            if (strip.right > strip.left && strip.bottom > strip.top) FillRect(dc, &strip, border);
        DeleteObject(border);
        if (!m_haveImage || dest.right <= dest.left || dest.bottom <= dest.top) {
            if (dest.right > dest.left && dest.bottom > dest.top) {
                HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
                FillRect(dc, &dest, black);
                DeleteObject(black);
            }
            return;
        }
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = m_format.width;
        info.bmiHeader.biHeight = -m_format.height; // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        StretchDIBits(dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, m_source.left,
                      m_source.top, m_source.right - m_source.left, m_source.bottom - m_source.top, m_image.data(),
                      &info, DIB_RGB_COLORS, SRCCOPY);
#else
        (void)hwnd;
        (void)dc;
#endif
    }

    std::atomic<HWND> m_hwnd{nullptr};
    std::mutex m_windowLock;
    std::condition_variable m_windowReady;
    bool m_windowStarted = false;
    std::thread m_windowThread;
    HANDLE m_windowDone = nullptr; // set by the window thread as its last step
    std::atomic<bool> m_closing{false};
#endif

    VideoWindowControl m_window;
    BasicVideoControl m_basic;
    bool m_memory = false;

    // Guarded by m_stateLock (never held while calling into the window).
    std::mutex m_stateLock;
    VideoFormat m_format;
    std::vector<uint32_t> m_image; // top-down BGRX, m_format's size
    bool m_haveImage = false;
    // Memory mode: the last frame as it came, not yet converted into m_image.
    std::vector<BYTE> m_pending;
    bool m_pendingFrame = false;
    RECT m_source{0, 0, 0, 0};
    RECT m_destination{0, 0, 0, 0};
    bool m_defaultSource = true;
    bool m_defaultDestination = true;
    LONG m_borderColor = 0;

    std::atomic<HWND> m_drain{nullptr};
    std::atomic<HWND> m_ownerWindow{nullptr};
    std::atomic<bool> m_autoShow{true};
    std::atomic<bool> m_cursorHidden{false};
    std::atomic<LONG> m_backgroundPalette{OAFALSE};
    std::atomic<int> m_drawn{0};
    std::atomic<int> m_dropped{0};
};

#if VEK_DSHOW_WITH_USER
LRESULT CALLBACK VideoWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* renderer = reinterpret_cast<VideoRenderer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        renderer = static_cast<VideoRenderer*>(create->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(renderer));
    }
    if (!renderer) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return renderer->HandleMessage(hwnd, msg, wParam, lParam);
}

// The window's rectangle in its parent's client coordinates (the screen's for a top-level window).
RECT WindowRectInParent(HWND hwnd) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    if (HWND parent = GetParent(hwnd)) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}
#endif

// ------------------------------------------------------------------ IVideoWindow

#if VEK_DSHOW_WITH_USER
#define VIDEO_WINDOW_OR_FAIL(hwnd)                                                                               \
    if (!m_r->Connected()) return VFW_E_NOT_CONNECTED;                                                          \
    HWND hwnd = m_r->Window();                                                                                  \
    if (!hwnd) return E_FAIL
#else
#define VIDEO_WINDOW_OR_FAIL(hwnd) return E_NOTIMPL
#endif

STDMETHODIMP VideoWindowControl::put_Caption(BSTR strCaption) {
    VIDEO_WINDOW_OR_FAIL(hwnd);
#if VEK_DSHOW_WITH_USER
    SetWindowTextW(hwnd, strCaption ? strCaption : L"");
    return S_OK;
#endif
}

STDMETHODIMP VideoWindowControl::get_Caption(BSTR* strCaption) {
    CheckPointer(strCaption, E_POINTER);
    VIDEO_WINDOW_OR_FAIL(hwnd);
#if VEK_DSHOW_WITH_USER
    const int length = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<size_t>(std::max(0, length)) + 1, L'\0');
    GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
    text.resize(std::wcslen(text.c_str()));
    *strCaption = SysAllocString(text.c_str());
    return *strCaption ? S_OK : E_OUTOFMEMORY;
#endif
}

STDMETHODIMP VideoWindowControl::put_WindowStyle(LONG WindowStyle) {
    // Styles that would make the window unusable are refused.
    constexpr LONG kRefused = static_cast<LONG>(WS_DISABLED | WS_ICONIC | WS_MAXIMIZE | WS_MINIMIZE | WS_HSCROLL | WS_VSCROLL);
    if (WindowStyle & kRefused) return E_INVALIDARG;
    VIDEO_WINDOW_OR_FAIL(hwnd);
#if VEK_DSHOW_WITH_USER
    // Visibility is kept as it is.
    const LONG visible = GetWindowLongW(hwnd, GWL_STYLE) & static_cast<LONG>(WS_VISIBLE);
    SetWindowLongW(hwnd, GWL_STYLE, (WindowStyle & ~static_cast<LONG>(WS_VISIBLE)) | visible);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return S_OK;
#endif
}

STDMETHODIMP VideoWindowControl::get_WindowStyle(LONG* WindowStyle) {
    CheckPointer(WindowStyle, E_POINTER);
    VIDEO_WINDOW_OR_FAIL(hwnd);
#if VEK_DSHOW_WITH_USER
    *WindowStyle = GetWindowLongW(hwnd, GWL_STYLE);
    return S_OK;
#endif
}

STDMETHODIMP VideoWindowControl::put_WindowStyleEx(LONG WindowStyleEx) {
    VIDEO_WINDOW_OR_FAIL(hwnd);
#if VEK_DSHOW_WITH_USER
    SetWindowLongW(hwnd, GWL_EXSTYLE, WindowStyleEx);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return S_OK;
#endif
}

STDMETHODIMP VideoWindowControl::get_WindowStyleEx(LONG* WindowStyleEx) {
    CheckPointer(WindowStyleEx, E_POINTER);
    VIDEO_WINDOW_OR_FAIL(hwnd);
#if VEK_DSHOW_WITH_USER
    *WindowStyleEx = GetWindowLongW(hwnd, GWL_EXSTYLE);
    return S_OK;
#endif
}

STDMETHODIMP VideoWindowControl::put_AutoShow(LONG AutoShow) {
    if (AutoShow != OATRUE && AutoShow != OAFALSE) return E_INVALIDARG;
    if (!m_r->Connected()) return VFW_E_NOT_CONNECTED;
    m_r->m_autoShow = AutoShow == OATRUE;
    return S_OK;
}

STDMETHODIMP VideoWindowControl::get_AutoShow(LONG* AutoShow) {
    CheckPointer(AutoShow, E_POINTER);
    if (!m_r->Connected()) return VFW_E_NOT_CONNECTED;
    *AutoShow = m_r->m_autoShow ? OATRUE : OAFALSE;
    return S_OK;
}

STDMETHODIMP VideoWindowControl::put_WindowState(LONG WindowState) {
    VIDEO_WINDOW_OR_FAIL(hwnd);
#if VEK_DSHOW_WITH_USER
    if (WindowState < SW_HIDE || WindowState > 11) return E_INVALIDARG;
    ShowWindow(hwnd, WindowState);
    return S_OK;
#endif
}

STDMETHODIMP VideoWindowControl::get_WindowState(LONG* WindowState) {
    CheckPointer(WindowState, E_POINTER);
    VIDEO_WINDOW_OR_FAIL(hwnd);
#if VEK_DSHOW_WITH_USER
    if (!IsWindowVisible(hwnd))
        *WindowState = SW_HIDE;
    else if (IsIconic(hwnd))
        *WindowState = SW_SHOWMINIMIZED;
    else if (IsZoomed(hwnd))
        *WindowState = SW_SHOWMAXIMIZED;
    else
        *WindowState = SW_SHOW;
    return S_OK;
#endif
}

STDMETHODIMP VideoWindowControl::put_BackgroundPalette(LONG BackgroundPalette) {
    if (BackgroundPalette != OATRUE && BackgroundPalette != OAFALSE) return E_INVALIDARG;
    if (!m_r->Connected()) return VFW_E_NOT_CONNECTED;
    m_r->m_backgroundPalette = BackgroundPalette;
    return S_OK;
}

STDMETHODIMP VideoWindowControl::get_BackgroundPalette(LONG* pBackgroundPalette) {
    CheckPointer(pBackgroundPalette, E_POINTER);
    if (!m_r->Connected()) return VFW_E_NOT_CONNECTED;
    *pBackgroundPalette = m_r->m_backgroundPalette;
    return S_OK;
}

STDMETHODIMP VideoWindowControl::put_Visible(LONG Visible) {
    if (Visible != OATRUE && Visible != OAFALSE) return E_INVALIDARG;
    VIDEO_WINDOW_OR_FAIL(hwnd);
#if VEK_DSHOW_WITH_USER
    ShowWindow(hwnd, Visible == OATRUE ? SW_SHOWNORMAL : SW_HIDE);
    return S_OK;
#endif
}

STDMETHODIMP VideoWindowControl::get_Visible(LONG* pVisible) {
    CheckPointer(pVisible, E_POINTER);
    VIDEO_WINDOW_OR_FAIL(hwnd);
#if VEK_DSHOW_WITH_USER
    *pVisible = IsWindowVisible(hwnd) ? OATRUE : OAFALSE;
    return S_OK;
#endif
}

STDMETHODIMP VideoWindowControl::SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) {
    if (Width < 0 || Height < 0) return E_INVALIDARG;
    VIDEO_WINDOW_OR_FAIL(hwnd);
#if VEK_DSHOW_WITH_USER
    return SetWindowPos(hwnd, nullptr, Left, Top, Width, Height, SWP_NOZORDER | SWP_NOACTIVATE) ? S_OK : E_FAIL;
#endif
}

STDMETHODIMP VideoWindowControl::GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
    CheckPointer(pLeft, E_POINTER);
    CheckPointer(pTop, E_POINTER);
    CheckPointer(pWidth, E_POINTER);
    CheckPointer(pHeight, E_POINTER);
    VIDEO_WINDOW_OR_FAIL(hwnd);
#if VEK_DSHOW_WITH_USER
    const RECT rect = WindowRectInParent(hwnd);
    *pLeft = rect.left;
    *pTop = rect.top;
    *pWidth = rect.right - rect.left;
    *pHeight = rect.bottom - rect.top;
    return S_OK;
#endif
}

STDMETHODIMP VideoWindowControl::put_Left(LONG Left) {
    LONG l, t, w, h;
    HRESULT hr = GetWindowPosition(&l, &t, &w, &h);
    return FAILED(hr) ? hr : SetWindowPosition(Left, t, w, h);
}
STDMETHODIMP VideoWindowControl::get_Left(LONG* pLeft) {
    CheckPointer(pLeft, E_POINTER);
    LONG t, w, h;
    return GetWindowPosition(pLeft, &t, &w, &h);
}
STDMETHODIMP VideoWindowControl::put_Top(LONG Top) {
    LONG l, t, w, h;
    HRESULT hr = GetWindowPosition(&l, &t, &w, &h);
    return FAILED(hr) ? hr : SetWindowPosition(l, Top, w, h);
}
STDMETHODIMP VideoWindowControl::get_Top(LONG* pTop) {
    CheckPointer(pTop, E_POINTER);
    LONG l, w, h;
    return GetWindowPosition(&l, pTop, &w, &h);
}
STDMETHODIMP VideoWindowControl::put_Width(LONG Width) {
    LONG l, t, w, h;
    HRESULT hr = GetWindowPosition(&l, &t, &w, &h);
    return FAILED(hr) ? hr : SetWindowPosition(l, t, Width, h);
}
STDMETHODIMP VideoWindowControl::get_Width(LONG* pWidth) {
    CheckPointer(pWidth, E_POINTER);
    LONG l, t, h;
    return GetWindowPosition(&l, &t, pWidth, &h);
}
STDMETHODIMP VideoWindowControl::put_Height(LONG Height) {
    LONG l, t, w, h;
    HRESULT hr = GetWindowPosition(&l, &t, &w, &h);
    return FAILED(hr) ? hr : SetWindowPosition(l, t, w, Height);
}
STDMETHODIMP VideoWindowControl::get_Height(LONG* pHeight) {
    CheckPointer(pHeight, E_POINTER);
    LONG l, t, w;
    return GetWindowPosition(&l, &t, &w, pHeight);
}

STDMETHODIMP VideoWindowControl::put_Owner(OAHWND Owner) {
    VIDEO_WINDOW_OR_FAIL(hwnd);
#if VEK_DSHOW_WITH_USER
    const HWND owner = reinterpret_cast<HWND>(Owner);
    if (owner && !IsWindow(owner)) return E_INVALIDARG;
    // A window with an owner is its child; without one, top-level again.
    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    style = owner ? (style | static_cast<LONG>(WS_CHILD)) : (style & ~static_cast<LONG>(WS_CHILD));
    SetWindowLongW(hwnd, GWL_STYLE, style);
    SetParent(hwnd, owner);
    m_r->m_ownerWindow = owner;
    InvalidateRect(hwnd, nullptr, FALSE);
    return S_OK;
#endif
}

STDMETHODIMP VideoWindowControl::get_Owner(OAHWND* Owner) {
    CheckPointer(Owner, E_POINTER);
    VIDEO_WINDOW_OR_FAIL(hwnd);
#if VEK_DSHOW_WITH_USER
    (void)hwnd;
    *Owner = reinterpret_cast<OAHWND>(m_r->m_ownerWindow.load());
    return S_OK;
#endif
}

STDMETHODIMP VideoWindowControl::put_MessageDrain(OAHWND Drain) {
    if (!m_r->Connected()) return VFW_E_NOT_CONNECTED;
    m_r->m_drain = reinterpret_cast<HWND>(Drain);
    return S_OK;
}

STDMETHODIMP VideoWindowControl::get_MessageDrain(OAHWND* Drain) {
    CheckPointer(Drain, E_POINTER);
    if (!m_r->Connected()) return VFW_E_NOT_CONNECTED;
    *Drain = reinterpret_cast<OAHWND>(m_r->m_drain.load());
    return S_OK;
}

STDMETHODIMP VideoWindowControl::get_BorderColor(LONG* Color) {
    CheckPointer(Color, E_POINTER);
    if (!m_r->Connected()) return VFW_E_NOT_CONNECTED;
    std::lock_guard<std::mutex> lock(m_r->m_stateLock);
    *Color = m_r->m_borderColor;
    return S_OK;
}

STDMETHODIMP VideoWindowControl::put_BorderColor(LONG Color) {
    if (!m_r->Connected()) return VFW_E_NOT_CONNECTED;
    {
        std::lock_guard<std::mutex> lock(m_r->m_stateLock);
        m_r->m_borderColor = Color;
    }
    m_r->Invalidate();
    return S_OK;
}

STDMETHODIMP VideoWindowControl::get_FullScreenMode(LONG* /*FullScreenMode*/) {
    // Full screen is the application's business (it sizes the owner).
    return E_NOTIMPL;
}

STDMETHODIMP VideoWindowControl::put_FullScreenMode(LONG /*FullScreenMode*/) {
    return E_NOTIMPL;
}

STDMETHODIMP VideoWindowControl::SetWindowForeground(LONG Focus) {
    if (Focus != OATRUE && Focus != OAFALSE) return E_INVALIDARG;
    VIDEO_WINDOW_OR_FAIL(hwnd);
#if VEK_DSHOW_WITH_USER
    BringWindowToTop(hwnd);
    if (Focus == OATRUE) SetFocus(hwnd);
    return S_OK;
#endif
}

STDMETHODIMP VideoWindowControl::NotifyOwnerMessage(OAHWND /*hwnd*/, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) {
    VIDEO_WINDOW_OR_FAIL(window);
#if VEK_DSHOW_WITH_USER
    // Only the messages a top-level window gets and a child would miss.
    switch (uMsg) {
    case WM_SYSCOLORCHANGE:
    case WM_DISPLAYCHANGE:
    case WM_PALETTECHANGED:
    case WM_QUERYNEWPALETTE:
    case WM_DEVMODECHANGE:
        PostMessageW(window, static_cast<UINT>(uMsg), static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
        break;
    default:
        break;
    }
    return S_OK;
#endif
}

STDMETHODIMP VideoWindowControl::GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) {
    return m_r->m_basic.GetVideoSize(pWidth, pHeight) == S_OK ? S_FALSE : VFW_E_NOT_CONNECTED;
}

STDMETHODIMP VideoWindowControl::GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) {
    return m_r->m_basic.GetVideoSize(pWidth, pHeight) == S_OK ? S_FALSE : VFW_E_NOT_CONNECTED;
}

STDMETHODIMP VideoWindowControl::GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
    CheckPointer(pLeft, E_POINTER);
    CheckPointer(pTop, E_POINTER);
    CheckPointer(pWidth, E_POINTER);
    CheckPointer(pHeight, E_POINTER);
    VIDEO_WINDOW_OR_FAIL(hwnd);
#if VEK_DSHOW_WITH_USER
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(hwnd, &placement)) return E_FAIL;
    const RECT& rect = placement.rcNormalPosition;
    *pLeft = rect.left;
    *pTop = rect.top;
    *pWidth = rect.right - rect.left;
    *pHeight = rect.bottom - rect.top;
    return S_OK;
#endif
}

STDMETHODIMP VideoWindowControl::HideCursor(LONG Hide) {
    if (Hide != OATRUE && Hide != OAFALSE) return E_INVALIDARG;
    if (!m_r->Connected()) return VFW_E_NOT_CONNECTED;
    m_r->m_cursorHidden = Hide == OATRUE;
    return S_OK;
}

STDMETHODIMP VideoWindowControl::IsCursorHidden(LONG* CursorHidden) {
    CheckPointer(CursorHidden, E_POINTER);
    if (!m_r->Connected()) return VFW_E_NOT_CONNECTED;
    *CursorHidden = m_r->m_cursorHidden ? OATRUE : OAFALSE;
    return S_OK;
}

// ------------------------------------------------------------------ IBasicVideo

#define BASIC_VIDEO_CONNECTED()                                                                                  \
    if (!m_r->Connected()) return VFW_E_NOT_CONNECTED;                                                          \
    std::lock_guard<std::mutex> lock(m_r->m_stateLock)

STDMETHODIMP BasicVideoControl::get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) {
    CheckPointer(pAvgTimePerFrame, E_POINTER);
    BASIC_VIDEO_CONNECTED();
    *pAvgTimePerFrame = static_cast<double>(m_r->m_format.frameTime) / static_cast<double>(UNITS);
    return S_OK;
}

STDMETHODIMP BasicVideoControl::get_BitRate(LONG* pBitRate) {
    CheckPointer(pBitRate, E_POINTER);
    BASIC_VIDEO_CONNECTED();
    *pBitRate = static_cast<LONG>(m_r->m_format.bitRate);
    return S_OK;
}

STDMETHODIMP BasicVideoControl::get_BitErrorRate(LONG* pBitErrorRate) {
    CheckPointer(pBitErrorRate, E_POINTER);
    BASIC_VIDEO_CONNECTED();
    *pBitErrorRate = static_cast<LONG>(m_r->m_format.bitErrorRate);
    return S_OK;
}

STDMETHODIMP BasicVideoControl::get_VideoWidth(LONG* pVideoWidth) {
    CheckPointer(pVideoWidth, E_POINTER);
    BASIC_VIDEO_CONNECTED();
    *pVideoWidth = m_r->m_format.width;
    return S_OK;
}

STDMETHODIMP BasicVideoControl::get_VideoHeight(LONG* pVideoHeight) {
    CheckPointer(pVideoHeight, E_POINTER);
    BASIC_VIDEO_CONNECTED();
    *pVideoHeight = m_r->m_format.height;
    return S_OK;
}

STDMETHODIMP BasicVideoControl::SetSourcePosition(LONG Left, LONG Top, LONG Width, LONG Height) {
    {
        BASIC_VIDEO_CONNECTED();
        // Within the picture, and not empty.
        if (Left < 0 || Top < 0 || Width <= 0 || Height <= 0 || Width > m_r->m_format.width - Left ||
            Height > m_r->m_format.height - Top)
            return E_INVALIDARG;
        m_r->m_source = {Left, Top, Left + Width, Top + Height};
        m_r->m_defaultSource = Left == 0 && Top == 0 && Width == m_r->m_format.width && Height == m_r->m_format.height;
    }
    m_r->Invalidate();
    return S_OK;
}

STDMETHODIMP BasicVideoControl::GetSourcePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
    CheckPointer(pLeft, E_POINTER);
    CheckPointer(pTop, E_POINTER);
    CheckPointer(pWidth, E_POINTER);
    CheckPointer(pHeight, E_POINTER);
    BASIC_VIDEO_CONNECTED();
    const RECT& r = m_r->m_source;
    *pLeft = r.left;
    *pTop = r.top;
    *pWidth = r.right - r.left;
    *pHeight = r.bottom - r.top;
    return S_OK;
}

STDMETHODIMP BasicVideoControl::SetDefaultSourcePosition() {
    {
        BASIC_VIDEO_CONNECTED();
        m_r->m_source = {0, 0, m_r->m_format.width, m_r->m_format.height};
        m_r->m_defaultSource = true;
    }
    m_r->Invalidate();
    return S_OK;
}

STDMETHODIMP BasicVideoControl::IsUsingDefaultSource() {
    BASIC_VIDEO_CONNECTED();
    return m_r->m_defaultSource ? S_OK : S_FALSE;
}

STDMETHODIMP BasicVideoControl::put_SourceLeft(LONG v) {
    LONG l, t, w, h;
    HRESULT hr = GetSourcePosition(&l, &t, &w, &h);
    return FAILED(hr) ? hr : SetSourcePosition(v, t, w, h);
}
STDMETHODIMP BasicVideoControl::get_SourceLeft(LONG* p) {
    CheckPointer(p, E_POINTER);
    LONG t, w, h;
    return GetSourcePosition(p, &t, &w, &h);
}
STDMETHODIMP BasicVideoControl::put_SourceWidth(LONG v) {
    LONG l, t, w, h;
    HRESULT hr = GetSourcePosition(&l, &t, &w, &h);
    return FAILED(hr) ? hr : SetSourcePosition(l, t, v, h);
}
STDMETHODIMP BasicVideoControl::get_SourceWidth(LONG* p) {
    CheckPointer(p, E_POINTER);
    LONG l, t, h;
    return GetSourcePosition(&l, &t, p, &h);
}
STDMETHODIMP BasicVideoControl::put_SourceTop(LONG v) {
    LONG l, t, w, h;
    HRESULT hr = GetSourcePosition(&l, &t, &w, &h);
    return FAILED(hr) ? hr : SetSourcePosition(l, v, w, h);
}
STDMETHODIMP BasicVideoControl::get_SourceTop(LONG* p) {
    CheckPointer(p, E_POINTER);
    LONG l, w, h;
    return GetSourcePosition(&l, p, &w, &h);
}
STDMETHODIMP BasicVideoControl::put_SourceHeight(LONG v) {
    LONG l, t, w, h;
    HRESULT hr = GetSourcePosition(&l, &t, &w, &h);
    return FAILED(hr) ? hr : SetSourcePosition(l, t, w, v);
}
STDMETHODIMP BasicVideoControl::get_SourceHeight(LONG* p) {
    CheckPointer(p, E_POINTER);
    LONG l, t, w;
    return GetSourcePosition(&l, &t, &w, p);
}

STDMETHODIMP BasicVideoControl::SetDestinationPosition(LONG Left, LONG Top, LONG Width, LONG Height) {
    // The right and bottom edges must be representable.
    if (Width <= 0 || Height <= 0 || static_cast<int64_t>(Left) + Width > std::numeric_limits<LONG>::max() ||
        static_cast<int64_t>(Top) + Height > std::numeric_limits<LONG>::max())
        return E_INVALIDARG;
    {
        BASIC_VIDEO_CONNECTED();
        m_r->m_destination = {Left, Top, Left + Width, Top + Height};
        m_r->m_defaultDestination = false;
    }
    m_r->Invalidate();
    return S_OK;
}

STDMETHODIMP BasicVideoControl::GetDestinationPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
    CheckPointer(pLeft, E_POINTER);
    CheckPointer(pTop, E_POINTER);
    CheckPointer(pWidth, E_POINTER);
    CheckPointer(pHeight, E_POINTER);
    if (!m_r->Connected()) return VFW_E_NOT_CONNECTED;
    RECT r{};
    bool useDefault = false;
    {
        std::lock_guard<std::mutex> lock(m_r->m_stateLock);
        r = m_r->m_destination;
        useDefault = m_r->m_defaultDestination;
    }
#if VEK_DSHOW_WITH_USER
    if (useDefault) {
        // The client area, whatever its size now.
        if (HWND hwnd = m_r->Window()) GetClientRect(hwnd, &r);
    }
#endif
    if (useDefault && m_r->MemoryMode()) {
        std::lock_guard<std::mutex> lock(m_r->m_stateLock);
        r = {0, 0, m_r->m_format.width, m_r->m_format.height};
    }
    *pLeft = r.left;
    *pTop = r.top;
    *pWidth = r.right - r.left;
    *pHeight = r.bottom - r.top;
    return S_OK;
}

STDMETHODIMP BasicVideoControl::SetDefaultDestinationPosition() {
    if (!m_r->Connected()) return VFW_E_NOT_CONNECTED;
    RECT client{0, 0, 0, 0};
#if VEK_DSHOW_WITH_USER
    if (HWND hwnd = m_r->Window()) GetClientRect(hwnd, &client);
#endif
    {
        std::lock_guard<std::mutex> lock(m_r->m_stateLock);
        if (m_r->MemoryMode()) client = {0, 0, m_r->m_format.width, m_r->m_format.height};
        m_r->m_destination = client;
        m_r->m_defaultDestination = true;
    }
    m_r->Invalidate();
    return S_OK;
}

STDMETHODIMP BasicVideoControl::IsUsingDefaultDestination() {
    BASIC_VIDEO_CONNECTED();
    return m_r->m_defaultDestination ? S_OK : S_FALSE;
}

STDMETHODIMP BasicVideoControl::put_DestinationLeft(LONG v) {
    LONG l, t, w, h;
    HRESULT hr = GetDestinationPosition(&l, &t, &w, &h);
    return FAILED(hr) ? hr : SetDestinationPosition(v, t, w, h);
}
STDMETHODIMP BasicVideoControl::get_DestinationLeft(LONG* p) {
    CheckPointer(p, E_POINTER);
    LONG t, w, h;
    return GetDestinationPosition(p, &t, &w, &h);
}
STDMETHODIMP BasicVideoControl::put_DestinationWidth(LONG v) {
    LONG l, t, w, h;
    HRESULT hr = GetDestinationPosition(&l, &t, &w, &h);
    return FAILED(hr) ? hr : SetDestinationPosition(l, t, v, h);
}
STDMETHODIMP BasicVideoControl::get_DestinationWidth(LONG* p) {
    CheckPointer(p, E_POINTER);
    LONG l, t, h;
    return GetDestinationPosition(&l, &t, p, &h);
}
STDMETHODIMP BasicVideoControl::put_DestinationTop(LONG v) {
    LONG l, t, w, h;
    HRESULT hr = GetDestinationPosition(&l, &t, &w, &h);
    return FAILED(hr) ? hr : SetDestinationPosition(l, v, w, h);
}
STDMETHODIMP BasicVideoControl::get_DestinationTop(LONG* p) {
    CheckPointer(p, E_POINTER);
    LONG l, w, h;
    return GetDestinationPosition(&l, p, &w, &h);
}
STDMETHODIMP BasicVideoControl::put_DestinationHeight(LONG v) {
    LONG l, t, w, h;
    HRESULT hr = GetDestinationPosition(&l, &t, &w, &h);
    return FAILED(hr) ? hr : SetDestinationPosition(l, t, w, v);
}
STDMETHODIMP BasicVideoControl::get_DestinationHeight(LONG* p) {
    CheckPointer(p, E_POINTER);
    LONG l, t, w;
    return GetDestinationPosition(&l, &t, &w, p);
}

STDMETHODIMP BasicVideoControl::GetVideoSize(LONG* pWidth, LONG* pHeight) {
    CheckPointer(pWidth, E_POINTER);
    CheckPointer(pHeight, E_POINTER);
    BASIC_VIDEO_CONNECTED();
    *pWidth = m_r->m_format.width;
    *pHeight = m_r->m_format.height;
    return S_OK;
}

STDMETHODIMP BasicVideoControl::GetVideoPaletteEntries(LONG, LONG, LONG* pRetrieved, LONG*) {
    CheckPointer(pRetrieved, E_POINTER);
    *pRetrieved = 0;
    return VFW_E_NO_PALETTE_AVAILABLE;
}

STDMETHODIMP BasicVideoControl::GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) {
    CheckPointer(pBufferSize, E_POINTER);
    BASIC_VIDEO_CONNECTED();
    const int width = m_r->m_format.width, height = m_r->m_format.height;
    const size_t bits = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    const size_t needed = sizeof(BITMAPINFOHEADER) + bits;
    if (needed > 0x7FFFFFFF) return E_OUTOFMEMORY;
    if (!pDIBImage) {
        *pBufferSize = static_cast<LONG>(needed);
        return S_OK;
    }
    if (!m_r->m_haveImage) return E_UNEXPECTED;
    if (*pBufferSize < static_cast<LONG>(needed)) return E_OUTOFMEMORY;
    m_r->RefreshImage();
    // A packed DIB: the header, then bottom-up 32-bit rows.
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(bits);
    BYTE* out = reinterpret_cast<BYTE*>(pDIBImage);
    std::memcpy(out, &header, sizeof header);
    out += sizeof header;
    for (int y = 0; y < height; ++y)
        std::memcpy(out + static_cast<size_t>(y) * static_cast<size_t>(width) * 4,
                    m_r->m_image.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width),
                    static_cast<size_t>(width) * 4);
    *pBufferSize = static_cast<LONG>(needed);
    return S_OK;
}

STDMETHODIMP BasicVideoControl::GetPreferredAspectRatio(LONG* plAspectX, LONG* plAspectY) {
    CheckPointer(plAspectX, E_POINTER);
    CheckPointer(plAspectY, E_POINTER);
    BASIC_VIDEO_CONNECTED();
    *plAspectX = m_r->m_format.aspectX;
    *plAspectY = m_r->m_format.aspectY;
    return S_OK;
}

} // namespace

CUnknown* CALLBACK CreateVideoRenderer(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* renderer = new (std::nothrow) VideoRenderer(pUnk, phr);
    if (!renderer && phr) *phr = E_OUTOFMEMORY;
    return renderer;
}

} // namespace vek::dshow
