// Video Renderer (see VideoRenderer.h).

#include "platform/dshow/VideoRenderer.h"

#include "platform/core/TraceMarks.h"

#include "platform/dshow/CtlUtil.h"
#include "platform/dshow/MediaFilters.h"
#include "platform/dshow/MediaTypeBuilder.h"
#include "platform/dshow/RectEdges.h"
#include "platform/dshow/Renderer.h"
#include "platform/dshow/VideoWindow.h"

#if VEK_DSHOW_WITH_USER
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"
#endif
#if VEK_DSHOW_WITH_GDI
#include "platform/gdi/WinGdi.h"
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>

namespace vek::dshow {

namespace {

// Turns video samples from an upstream pin into a 32-bit picture and shows it in a window or, in
// memory mode, keeps it for callers who ask for the current image. A media type is first reduced
// to a VideoFormat, which sizes the picture buffer; Draw then checks each sample against that
// format and stores it, and Paint or GetCurrentImage reads the result. The renderer owns a helper
// that answers the basic video calls by reading and changing the renderer's own rectangles and
// format. Streaming, painting and those calls share this state under one non-recursive mutex, so
// methods release it before they ask for a repaint.
std::atomic<int> g_memoryMode{-1}; // -1: from the environment

// A mode set through SetVideoRendererMemoryMode wins over the environment. With none set, only the
// exact value "memory" selects memory mode; an unset variable or other text means window mode.
bool MemoryModeWanted() {
    const int mode = g_memoryMode.load();
    if (mode >= 0) return mode != 0;
    const char* env = std::getenv("VEK_VIDEO_RENDERER");
    return env && std::strcmp(env, "memory") == 0;
}

// Needed because in-range YUV values can still land outside RGB: Y 235 with V 240 gives a red of
// 434 before clamping, which would wrap if it were cast straight to a byte.
inline uint8_t Clamp255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// BT.601, studio range.
inline uint32_t YuvToBgrx(int y, int u, int v) {
    // Fixed-point arithmetic scaled by 256, where the added 128 rounds before the shift. With U
    // and V at 128, Y 16 gives 0 and Y 235 gives (219 * 298 + 128) >> 8 = 255, so studio black and
    // white reach the full RGB range.
    const int c = (y - 16) * 298;
    const int d = u - 128, e = v - 128;
    const uint8_t r = Clamp255((c + 409 * e + 128) >> 8);
    const uint8_t g = Clamp255((c - 100 * d - 208 * e + 128) >> 8);
    const uint8_t b = Clamp255((c + 516 * d + 128) >> 8);
    return static_cast<uint32_t>(b) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(r) << 16) | 0xFF000000u;
}

// What the renderer needs from a media type, so later code need not parse the format block again.
// The stride is in bytes and, for planar layouts, describes a luma row; the width can be smaller
// than the stride implies.
struct VideoFormat {
    GUID subtype = GUID_NULL;
    int width = 0, height = 0;
    int stride = 0;
    bool bottomUp = false;
    REFERENCE_TIME frameTime = 0;
    DWORD bitRate = 0, bitErrorRate = 0;
    LONG aspectX = 0, aspectY = 0;
};

// Shared by CheckMediaType and SetMediaType, so a type is judged by the same rules when it is
// offered and when it is set. The output is partly filled on some failures, so use it only when
// the result is true.
bool VideoFormatOf(const AM_MEDIA_TYPE& type, VideoFormat& format) {
    if (type.majortype != MEDIATYPE_Video) return false;
    vek::media::PictureFormat layout;
    if (!PictureFormatFromSubtype(type.subtype, layout)) return false;
    if (type.formattype != FORMAT_VideoInfo && type.formattype != FORMAT_VideoInfo2) return false;
    const BITMAPINFOHEADER* bmi = BitmapHeaderOf(type);
    // A negative height is legal and marks a top-down picture, so only zero is refused. The 16384
    // limit keeps the later size arithmetic small and lets both dimensions fit in the 16-bit
    // halves of the size event.
    if (!bmi || bmi->biWidth <= 0 || bmi->biHeight == 0 || bmi->biWidth > 16384 || std::abs(bmi->biHeight) > 16384)
        return false;
    // VIDEOINFOHEADER2 begins with the same fields as VIDEOINFOHEADER, up to and including the
    // frame time, so this one cast serves both accepted format types for the fields read through
    // it.
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    const RECT& target = vih->rcTarget;
    format.subtype = type.subtype;
    const int64_t targetWidth = static_cast<int64_t>(target.right) - target.left;
    // The target rectangle can narrow the picture inside a wider buffer: biWidth 720 with a target
    // from 0 to 704 gives width 704, while the stride below still comes from 720. An empty or too
    // wide target falls back to biWidth.
    format.width = targetWidth > 0 && targetWidth <= bmi->biWidth ? static_cast<int>(targetWidth) : bmi->biWidth;
    format.height = std::abs(bmi->biHeight);
    const bool rgb = layout == vek::media::PictureFormat::RGB32 || layout == vek::media::PictureFormat::RGB24;
    // Only RGB uses the sign of biHeight for row order; YUV pictures are read top-down whatever
    // the sign.
    format.bottomUp = rgb && bmi->biHeight > 0;
    switch (layout) {
    case vek::media::PictureFormat::RGB32:
        format.stride = bmi->biWidth * 4;
        break;
    case vek::media::PictureFormat::RGB24:
        // RGB24 rows are padded to a multiple of four bytes: five pixels take 15 bytes, and (15 +
        // 3) & ~3 makes 16.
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
    // The picture size stands in as the aspect ratio unless a VIDEOINFOHEADER2 carries one with
    // both parts non-zero.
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

// A renderer reads the mode once, in its constructor, so a change here affects renderers created
// afterwards and not those already running.
void SetVideoRendererMemoryMode(bool memory) {
    g_memoryMode = memory ? 1 : 0;
}

// Holds the bounds checks for ConvertToRgb32, whose loops do none of their own. Memory mode also
// calls it by itself to decide whether a frame is worth keeping, since the real conversion may
// come much later.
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
        // Two pixels share four bytes, so an odd width is rounded up: width 5 needs 12 bytes,
        // because pixel 4 takes its V from byte 11.
        return stride >= ((width + 1) & ~1) * 2;
    case vek::media::PictureFormat::YV12:
    case vek::media::PictureFormat::I420:
    case vek::media::PictureFormat::NV12:
        // Chroma rows cover the odd last column too: the luma stride must be even-wide.
        return stride >= ((width + 1) & ~1);
    }
    return false;
}

// Writes width * height pixels, tightly packed and top-down whatever the source order; the caller
// must supply a destination of that size. Nothing is written when the checks fail.
bool ConvertToRgb32(const GUID& subtype, const BYTE* src, size_t srcSize, int width, int height, int stride,
                    bool bottomUp, uint32_t* dst) {
    if (!src || !dst || !CanConvertToRgb32(subtype, srcSize, width, height, stride)) return false;
    vek::media::PictureFormat format;
    // The result can be ignored because CanConvertToRgb32 has already recognised this subtype.
    PictureFormatFromSubtype(subtype, format);
    const size_t w = static_cast<size_t>(width);
    switch (format) {
    case vek::media::PictureFormat::RGB32:
    case vek::media::PictureFormat::RGB24: {
        const int bytes = format == vek::media::PictureFormat::RGB32 ? 4 : 3;
        for (int y = 0; y < height; ++y) {
            // For a bottom-up source the last stored row is the top of the picture, so output row
            // 0 reads row height - 1.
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
                // Each four-byte group is Y0 U Y1 V. Pixel 3 uses the group at byte 4: luma from
                // byte 6, U from byte 5 and V from byte 7.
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
        // Rounded up so an odd last row has chroma too: height 5 gives 3 chroma rows, and luma row
        // 4 uses chroma row 2.
        const int chromaHeight = (height + 1) / 2;
        const BYTE* luma = src;
        for (int y = 0; y < height; ++y) {
            const BYTE* yRow = luma + static_cast<size_t>(y) * static_cast<size_t>(stride);
            uint32_t* out = dst + static_cast<size_t>(y) * w;
            const int cy = y / 2;
            if (format == vek::media::PictureFormat::NV12) {
                // NV12 has one interleaved UV plane after the luma, with the same stride; x / 2 *
                // 2 finds the pair shared by two neighbouring pixels.
                const BYTE* uv = src + lumaSize + static_cast<size_t>(cy) * static_cast<size_t>(stride);
                for (int x = 0; x < width; ++x) out[x] = YuvToBgrx(yRow[x], uv[(x / 2) * 2], uv[(x / 2) * 2 + 1]);
            } else {
                const size_t chromaStride = static_cast<size_t>(stride / 2);
                const size_t chromaSize = chromaStride * static_cast<size_t>(chromaHeight);
                const BYTE* first = src + lumaSize + static_cast<size_t>(cy) * chromaStride;
                // The row offset is already in the first pointer, so adding one whole plane lands
                // on the same chroma row of the second plane.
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

// Lives inside the renderer as a member and keeps no state of its own. Its raw back pointer needs
// no reference, because the renderer outlives it, and the calls work on the renderer's private
// fields through friendship.
class BasicVideoControl final : public BasicVideoEdges<CBaseBasicVideo> {
public:
    BasicVideoControl(LPUNKNOWN outer, VideoRenderer* renderer)
        : BasicVideoEdges<CBaseBasicVideo>(NAME("Video renderer basic video"), outer), m_r(renderer) {}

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
    STDMETHODIMP GetVideoPaletteEntries(LONG StartIndex, LONG Entries, LONG* pRetrieved, LONG* pPalette) override;
    STDMETHODIMP GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) override;
    STDMETHODIMP IsUsingDefaultSource() override;
    STDMETHODIMP IsUsingDefaultDestination() override;
    STDMETHODIMP GetPreferredAspectRatio(LONG* plAspectX, LONG* plAspectY) override;

private:
    VideoRenderer* m_r;
};

// Streaming calls arrive through CBaseRenderer, while window callbacks arrive through the site and
// painter interfaces when the user layer is built in. The two meet in the picture, format and
// rectangles guarded by m_stateLock.
class VideoRenderer final : public CBaseRenderer,
                            public IQualProp
#if VEK_DSHOW_WITH_USER
    ,
                            private VideoWindowSite,
                            private VideoWindowPainter
#endif
{
    friend class BasicVideoControl;

public:
    VideoRenderer(LPUNKNOWN pUnk, HRESULT* phr)
        : CBaseRenderer(CLSID_VideoRenderer, NAME("Video Renderer"), pUnk, phr),
#if VEK_DSHOW_WITH_USER
          m_window(GetOwner(), this),
#endif
          m_basic(GetOwner(), this) {
        // Must be settled before the window is started, and it stays fixed for the renderer's
        // life. Starting the window in the constructor body, not in the initialiser list, means
        // the mutex and picture declared after m_window already exist if the window calls back.
        m_memory = MemoryModeWanted();
#if VEK_DSHOW_WITH_USER
        if (!m_memory) m_window.Start(this, 240, 180);
#else
        // Without the user layer there is no window to paint, so the wanted mode is overridden.
        m_memory = true;
#endif
    }

    ~VideoRenderer() override {
#if VEK_DSHOW_WITH_USER
        // Before the picture the window paints goes.
        m_window.Stop();
#endif
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        // Answered here in either case and never passed to the base class: in memory mode the
        // caller is told there is no window interface.
        if (riid == IID_IVideoWindow) {
#if VEK_DSHOW_WITH_USER
            if (!m_memory) return m_window.NonDelegatingQueryInterface(riid, ppv);
#endif
            *ppv = nullptr;
            return E_NOINTERFACE;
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

    // Replaces the format under the lock. With an unchanged size, the picture and source rectangle
    // are kept; a new size starts again with a black picture and the whole frame as source.
    HRESULT SetMediaType(const CMediaType* pmt) override {
        VideoFormat format;
        if (!VideoFormatOf(*pmt, format)) return VFW_E_TYPE_NOT_ACCEPTED;
        bool sizeChanged = false;
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            sizeChanged = format.width != m_format.width || format.height != m_format.height;
            // A kept frame is converted in its own format before the format changes.
            if (!sizeChanged) RefreshImage();
            // After a size change, a kept frame is dropped here: its bytes fit the old format and
            // must not be converted with the new one.
            m_pendingFrame = false;
            m_format = format;
            if (sizeChanged) {
                m_image.assign(static_cast<size_t>(format.width) * static_cast<size_t>(format.height), 0xFF000000u);
                m_haveImage = false;
                // The old source rectangle could reach outside the new picture, so a size change
                // discards it even if the caller had set it. The destination is left alone.
                m_source = {0, 0, format.width, format.height};
                m_defaultSource = true;
            }
        }
        // Sent after the lock is released, and only when the filter is active. The width is in the
        // low word and the height in the high word: 640 by 480 is sent as 480 * 65536 + 640.
        if (sizeChanged && IsActive()) NotifyEvent(EC_VIDEO_SIZE_CHANGED, MAKELPARAM(format.width, format.height), 0);
        Invalidate();
        return S_OK;
    }

    HRESULT BreakConnect() override {
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            // Stops the last picture from being painted or handed out after a disconnect. The
            // format is not cleared, so reconnecting with the same size keeps the source
            // rectangle.
            m_haveImage = false;
        }
        return CBaseRenderer::BreakConnect();
    }

    STDMETHODIMP Pause() override {
        HRESULT hr = CBaseRenderer::Pause();
        // Runs whatever the base call returned, but AutoShow itself does nothing unless the input
        // pin is connected.
        AutoShow();
        return hr;
    }

    STDMETHODIMP Run(REFERENCE_TIME tStart) override {
        HRESULT hr = CBaseRenderer::Run(tStart);
        AutoShow();
        return hr;
    }

    void OnReceiveFirstSample(IMediaSample* pMediaSample) override {
        // The cued frame is shown while paused; it counts as drawn when it is
        // rendered in its time (a run waits for it), not twice.
        Draw(pMediaSample, false);
    }

    HRESULT DoRenderSample(IMediaSample* pMediaSample) override {
        // S_FALSE reports a sample that could not be drawn; the presentation trace is written only
        // for frames that were.
        if (!Draw(pMediaSample, true)) return S_FALSE;
        TracePresentedFrame(pMediaSample);
        return S_OK;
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
        // The rate comes from the format's nominal frame time, not from measurement, and is in
        // frames per 100 seconds: a frame time of 400000 units of 100 ns gives 1000000000 / 400000
        // = 2500, or 25 frames a second. An unknown frame time gives 0.
        std::lock_guard<std::mutex> lock(m_stateLock);
        *piAvgFrameRate = m_format.frameTime > 0 ? static_cast<int>(1000000000LL / m_format.frameTime) : 0;
        return S_OK;
    }
    STDMETHODIMP get_Jitter(int* iJitter) override {
        // No timing is measured, so this and the two sync offset calls succeed with zero.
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
    HWND Window() const { return m_window.Window(); }
#endif

private:
    // Stores one sample as the current picture and asks for a repaint. The count flag separates a
    // cued frame, shown while paused, from one rendered in its time, so that m_drawn rises once
    // for a frame that passes through both.
    bool Draw(IMediaSample* sample, bool count) {
        if (!sample) return false;
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || !data) return false;
        // A negative length becomes 0, which then fails the size check instead of turning into a
        // huge unsigned number.
        const size_t size = static_cast<size_t>(std::max<LONG>(0, sample->GetActualDataLength()));
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            // The conversion writes straight into m_image, so the buffer must already hold a full
            // picture of the current format.
            if (m_image.size() < static_cast<size_t>(m_format.width) * static_cast<size_t>(m_format.height))
                return false;
            if (m_memory) {
                // Without a window nothing is painted: the frame is kept as it
                // came and converted only when the current image is asked for.
                if (!CanConvertToRgb32(m_format.subtype, size, m_format.width, m_format.height, m_format.stride)) {
                    ++m_dropped;
                    return false;
                }
                // The sample's bytes are copied because its buffer goes back to the allocator
                // after rendering. A newer frame simply replaces one that nobody asked for, which
                // saves its conversion.
                m_pending.assign(data, data + size);
                m_pendingFrame = true;
            } else if (!ConvertToRgb32(m_format.subtype, data, size, m_format.width, m_format.height,
                                       m_format.stride, m_format.bottomUp, m_image.data())) {
                ++m_dropped;
                return false;
            }
            m_haveImage = true;
        }
        // From here on the lock is free: the counter is atomic, and Invalidate calls into the
        // window.
        if (count) ++m_drawn;
        Invalidate();
        vek::core::TraceMark("video_frame_presented");
        return true;
    }

    // Converts a frame kept in memory mode into the current image; under m_stateLock.
    void RefreshImage() {
        if (!m_pendingFrame) return;
        // Cleared first, so repeated image requests convert a frame once. Draw has already checked
        // these bytes against the same format, and SetMediaType calls this before it replaces that
        // format.
        m_pendingFrame = false;
        ConvertToRgb32(m_format.subtype, m_pending.data(), m_pending.size(), m_format.width, m_format.height,
                       m_format.stride, m_format.bottomUp, m_image.data());
    }

    void Invalidate() {
#if VEK_DSHOW_WITH_USER
        // No background erase is requested, because Paint covers the client area with border and
        // picture itself; erasing first would only cause flicker.
        if (HWND hwnd = m_window.Window()) InvalidateRect(hwnd, nullptr, FALSE);
#endif
    }

    void AutoShow() {
#if VEK_DSHOW_WITH_USER
        if (Connected()) m_window.ShowIfAutoShow();
#endif
    }

#if VEK_DSHOW_WITH_USER
    // VideoWindowSite: window calls want a connection.
    HRESULT PrepareVideoWindow() override { return Connected() ? S_OK : VFW_E_NOT_CONNECTED; }
    HRESULT IdealImageSize(bool /*largest*/, LONG* width, LONG* height) override {
        // Any size will do: the picture is stretched.
        return m_basic.GetVideoSize(width, height) == S_OK ? S_FALSE : VFW_E_NOT_CONNECTED;
    }
    void VideoWindowEvent(LONG code) override {
        // EC_WINDOW_DESTROYED carries the filter's IBaseFilter pointer as its first parameter;
        // other codes are sent with 0.
        const LONG_PTR param =
            code == EC_WINDOW_DESTROYED ? reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)) : 0;
        NotifyEvent(code, param, 0);
    }

    // VideoWindowPainter
    void PaintVideoWindow(HWND hwnd) override {
        PAINTSTRUCT ps{};
        // BeginPaint and EndPaint run even when nothing is drawn, since they validate the update
        // region; without that Windows would keep sending paint messages.
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc) Paint(hwnd, dc);
        EndPaint(hwnd, &ps);
    }
    void VideoWindowResized(HWND hwnd) override {
        RECT client{};
        GetClientRect(hwnd, &client);
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            // Only a default destination follows the window size; a rectangle set by the caller
            // stays put and the border grows or shrinks around it.
            if (m_defaultDestination) m_destination = client;
        }
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    void RedrawVideoWindow() override { Invalidate(); }

    void Paint(HWND hwnd, HDC dc) {
#if VEK_DSHOW_WITH_GDI
        RECT client{};
        GetClientRect(hwnd, &client);
        // Held until the picture is on the device context, so a streaming thread cannot rewrite
        // m_image or change the format halfway through.
        std::lock_guard<std::mutex> lock(m_stateLock);
        const RECT dest = m_destination;
        // The border around the picture.
        HBRUSH border = CreateSolidBrush(m_window.BorderColor());
        // Top and bottom strips span the full width, and the side strips fill the rows between.
        // For an 800 by 600 client and a destination of (100, 50, 700, 550) they are 50 high above
        // and below and 100 wide on each side. A destination reaching past the client yields
        // inverted strips, which the loop skips.
        const RECT strips[] = {{client.left, client.top, client.right, dest.top},
                               {client.left, dest.bottom, client.right, client.bottom},
                               {client.left, dest.top, dest.left, dest.bottom},
                               {dest.right, dest.top, client.right, dest.bottom}};
        for (const RECT& strip : strips)
            if (strip.right > strip.left && strip.bottom > strip.top) FillRect(dc, &strip, border);
        DeleteObject(border);
        // With no picture yet, the destination is painted black; an empty destination leaves only
        // the border.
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

    // Declared before the lock and the picture, so it is destroyed after them; this is why the
    // destructor stops the window explicitly.
    VideoWindow m_window;
#endif

    BasicVideoControl m_basic;
    bool m_memory = false;

    // Guarded by m_stateLock (never held while calling into the window).
    std::mutex m_stateLock;
    VideoFormat m_format;
    std::vector<uint32_t> m_image; // top-down BGRX, m_format's size
    // True once a frame has been accepted, even if in memory mode it still waits in m_pending;
    // readers of m_image must call RefreshImage first.
    bool m_haveImage = false;
    // Memory mode: the last frame as it came, not yet converted into m_image.
    std::vector<BYTE> m_pending;
    bool m_pendingFrame = false;
    RECT m_source{0, 0, 0, 0};
    RECT m_destination{0, 0, 0, 0};
    bool m_defaultSource = true;
    bool m_defaultDestination = true;

    // The counters are atomic so the quality calls can read them without taking m_stateLock.
    std::atomic<int> m_drawn{0};
    std::atomic<int> m_dropped{0};
};

// ------------------------------------------------------------------ IBasicVideo

#define BASIC_VIDEO_CONNECTED()                                                                                  \
    if (!m_r->Connected()) return VFW_E_NOT_CONNECTED;                                                          \
    std::lock_guard<std::mutex> lock(m_r->m_stateLock)

// The macro checks the connection and then declares a lock guard in the current scope, so the lock
// lasts to the end of that scope. The result is in seconds: 400000 / 10000000 = 0.04.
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

// The inner block ends the lock before Invalidate. Bounds are compared by subtraction so a large
// width cannot overflow: in a 640 wide picture, Left 600 leaves 40 columns, and a width of 50 is
// refused.
STDMETHODIMP BasicVideoControl::SetSourcePosition(LONG Left, LONG Top, LONG Width, LONG Height) {
    {
        BASIC_VIDEO_CONNECTED();
        // Within the picture, and not empty.
        if (Left < 0 || Top < 0 || Width <= 0 || Height <= 0 || Width > m_r->m_format.width - Left ||
            Height > m_r->m_format.height - Top)
            return E_INVALIDARG;
        m_r->m_source = {Left, Top, Left + Width, Top + Height};
        // Setting the full picture explicitly counts as the default again, unlike the destination,
        // where any explicit rectangle switches the default off.
        m_r->m_defaultSource = Left == 0 && Top == 0 && Width == m_r->m_format.width && Height == m_r->m_format.height;
    }
    m_r->Invalidate();
    return S_OK;
}

STDMETHODIMP BasicVideoControl::GetSourcePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
    if (!RectOutPointers(pLeft, pTop, pWidth, pHeight)) return E_POINTER;
    BASIC_VIDEO_CONNECTED();
    const RECT& r = m_r->m_source;
    StoreRect(r, pLeft, pTop, pWidth, pHeight);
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

// The rectangle is checked before the connection, so a bad one gives E_INVALIDARG even when
// unconnected. Negative Left and Top are accepted, since the picture may start outside the client
// area.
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

// Copies the state under the lock, releases it for the window query and takes it again only for
// memory mode, where the picture size serves as the default destination. With no window, the
// stored rectangle is returned.
STDMETHODIMP BasicVideoControl::GetDestinationPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
    if (!RectOutPointers(pLeft, pTop, pWidth, pHeight)) return E_POINTER;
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
    StoreRect(r, pLeft, pTop, pWidth, pHeight);
    return S_OK;
}

STDMETHODIMP BasicVideoControl::SetDefaultDestinationPosition() {
    if (!m_r->Connected()) return VFW_E_NOT_CONNECTED;
    RECT client{0, 0, 0, 0};
#if VEK_DSHOW_WITH_USER
    // Queried before the lock is taken. In memory mode there is no window, and the picture size
    // replaces this rectangle below.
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

STDMETHODIMP BasicVideoControl::GetVideoSize(LONG* pWidth, LONG* pHeight) {
    CheckPointer(pWidth, E_POINTER);
    CheckPointer(pHeight, E_POINTER);
    BASIC_VIDEO_CONNECTED();
    *pWidth = m_r->m_format.width;
    *pHeight = m_r->m_format.height;
    return S_OK;
}

// Answers the same way with or without a connection, since the accepted formats are not
// palettised.
STDMETHODIMP BasicVideoControl::GetVideoPaletteEntries(LONG, LONG, LONG* pRetrieved, LONG*) {
    CheckPointer(pRetrieved, E_POINTER);
    *pRetrieved = 0;
    return VFW_E_NO_PALETTE_AVAILABLE;
}

// Works in two steps: a call with a null image pointer returns the size needed, and a second call
// copies the picture. For 640 by 480 that is 40 + 1228800 = 1228840 bytes. The size query succeeds
// before a frame has arrived; the copy does not.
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
    // In memory mode this is where the kept frame is finally converted; in window mode nothing is
    // pending and it returns at once. The lock it needs is already held.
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
    // The stored picture is top-down while a positive biHeight promises bottom-up rows, so the
    // rows are copied in reverse order. At 32 bits a row needs no padding.
    for (int y = 0; y < height; ++y)
        std::memcpy(out + static_cast<size_t>(y) * static_cast<size_t>(width) * 4,
                    m_r->m_image.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width),
                    static_cast<size_t>(width) * 4);
    *pBufferSize = static_cast<LONG>(needed);
    return S_OK;
}

// The pair is returned as stored, not reduced: a 640 by 480 picture without its own ratio reports
// 640 and 480, not 4 and 3.
STDMETHODIMP BasicVideoControl::GetPreferredAspectRatio(LONG* plAspectX, LONG* plAspectY) {
    CheckPointer(plAspectX, E_POINTER);
    CheckPointer(plAspectY, E_POINTER);
    BASIC_VIDEO_CONNECTED();
    *plAspectX = m_r->m_format.aspectX;
    *plAspectY = m_r->m_format.aspectY;
    return S_OK;
}

} // namespace

// The constructor receives phr for its own errors; only a failed allocation is reported here, and
// the caller then gets null.
CUnknown* CALLBACK CreateVideoRenderer(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* renderer = new (std::nothrow) VideoRenderer(pUnk, phr);
    if (!renderer && phr) *phr = E_OUTOFMEMORY;
    return renderer;
}

} // namespace vek::dshow
