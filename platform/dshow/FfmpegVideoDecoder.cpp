// FFmpeg Video Decoder (see MediaFilters.h).

#include "platform/dshow/MediaFilters.h"
#include "platform/dshow/MediaTypeBuilder.h"
#include "platform/dshow/Transform.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/VideoDecoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <new>
#include <thread>

namespace vek::dshow {

using vek::media::MediaResult;
using vek::media::PictureFormat;

namespace {

// Decodes compressed video and writes the pictures into downstream buffers in one of six
// uncompressed layouts. Connection checks open a trial decoder and parse the output type into an
// OutputLayout, which tells the converter how to write. While streaming, Receive sends a packet,
// DrainFrames takes the finished pictures and DeliverFrame converts and delivers them. The layout
// can change mid-stream, through a new picture size or a type that downstream attaches to a
// buffer, and m_layout must follow before the next conversion. The thread count here is shared by
// every decoder in the process.
std::atomic<int> g_videoThreads{0};

// The order is the order of preference in which GetMediaType offers the layouts.
constexpr PictureFormat kOutputFormats[] = {PictureFormat::YV12, PictureFormat::I420,  PictureFormat::NV12,
                                            PictureFormat::YUY2, PictureFormat::RGB32, PictureFormat::RGB24};

bool IsRgb(PictureFormat format) {
    return format == PictureFormat::RGB32 || format == PictureFormat::RGB24;
}

// Bytes per row of the first plane for a picture `width` pixels wide in the
// layout (DIB rows are padded to four bytes).
int StrideFor(PictureFormat format, LONG width) {
    switch (format) {
    case PictureFormat::RGB32:
        return static_cast<int>(width) * 4;
    case PictureFormat::RGB24:
        // Rounds up to a multiple of four: 5 pixels are 15 bytes and take 16.
        return (static_cast<int>(width) * 3 + 3) & ~3;
    case PictureFormat::YUY2:
        return static_cast<int>(width) * 2;
    default:
        // The planar layouts have one byte per pixel in their first plane.
        return static_cast<int>(width);
    }
}

// What DeliverFrame needs to know about a buffer. The stride comes from the buffer's width, which
// may exceed the picture's.
struct OutputLayout {
    PictureFormat format = PictureFormat::YV12;
    int width = 0, height = 0; // the picture
    int stride = 0;            // bytes per row of the first plane
    bool bottomUp = false;
    size_t size = 0;
};

// Parses an output type, refusing what it cannot describe. The layout may be half filled on false,
// so callers parse into a local and copy it to m_layout only on success.
bool LayoutOf(const AM_MEDIA_TYPE& type, OutputLayout& layout) {
    if (type.majortype != MEDIATYPE_Video) return false;
    if (type.formattype != FORMAT_VideoInfo && type.formattype != FORMAT_VideoInfo2) return false;
    if (!PictureFormatFromSubtype(type.subtype, layout.format)) return false;
    const BITMAPINFOHEADER* bmi = BitmapHeaderOf(type);
    // Bounded so that strides and sizes stay well inside int.
    constexpr LONG kMaxSide = 16384;
    // Height may be negative, hence the bound on both sides, which also makes the negation below
    // harmless.
    if (!bmi || bmi->biWidth <= 0 || bmi->biHeight == 0 || bmi->biWidth > kMaxSide || bmi->biHeight > kMaxSide ||
        bmi->biHeight < -kMaxSide)
        return false;
    // VIDEOINFOHEADER and VIDEOINFOHEADER2 both begin with rcSource and rcTarget, so one offset
    // serves both.
    const RECT* target = reinterpret_cast<const RECT*>(type.pbFormat + sizeof(RECT)); // rcTarget
    // Subtracting in 64 bits avoids overflow with extreme rectangle values.
    const int64_t targetWidth = static_cast<int64_t>(target->right) - target->left;
    if (targetWidth > bmi->biWidth) return false;
    // A renderer may widen the buffer and mark the picture by rcTarget: with biWidth 736 and a
    // target 720 wide, the picture is 720 and a YUY2 row 1472 bytes. An empty target means the
    // full width.
    layout.width = targetWidth > 0 ? static_cast<int>(targetWidth) : bmi->biWidth;
    layout.height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
    layout.stride = StrideFor(layout.format, bmi->biWidth);
    // Only RGB uses the sign of the height for row order; YUV is top-down either way.
    layout.bottomUp = IsRgb(layout.format) && bmi->biHeight > 0;
    layout.size = vek::media::PictureSize(layout.format, layout.stride, layout.height);
    return layout.width <= bmi->biWidth;
}

// Builds an output type for a picture size. If the format block cannot be allocated, the type
// comes back without one and the caller must check.
CMediaType OutputType(PictureFormat format, int width, int height, REFERENCE_TIME frameTime, DWORD aspectX,
                      DWORD aspectY, bool videoInfo2) {
    CMediaType mt(&MEDIATYPE_Video);
    const GUID subtype = SubtypeForPictureFormat(format);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(videoInfo2 ? &FORMAT_VideoInfo2 : &FORMAT_VideoInfo);
    mt.SetTemporalCompression(FALSE);
    // Planar and packed YUV rows keep an even width.
    const LONG bufferWidth = IsRgb(format) ? width : (width + 1) & ~1;
    // A YUY2 picture 853 wide gets a buffer width of 854 and rows of 1708 bytes. The rectangles
    // below keep 853, from which LayoutOf recovers the true width.
    const int stride = StrideFor(format, bufferWidth);
    const DWORD imageSize = static_cast<DWORD>(vek::media::PictureSize(format, stride, height));
    mt.SetSampleSize(imageSize);
    BITMAPINFOHEADER* bmi = nullptr;
    if (videoInfo2) {
        auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
        if (!vih) return mt;
        vih->rcSource = {0, 0, width, height};
        vih->rcTarget = vih->rcSource;
        vih->AvgTimePerFrame = frameTime;
        vih->dwPictAspectRatioX = aspectX;
        vih->dwPictAspectRatioY = aspectY;
        bmi = &vih->bmiHeader;
    } else {
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        if (!vih) return mt;
        vih->rcSource = {0, 0, width, height};
        vih->rcTarget = vih->rcSource;
        vih->AvgTimePerFrame = frameTime;
        bmi = &vih->bmiHeader;
    }
    bmi->biSize = sizeof(BITMAPINFOHEADER);
    bmi->biWidth = bufferWidth;
    // RGB bottom-up as a DIB; YUV top-down.
    bmi->biHeight = height;
    bmi->biPlanes = 1;
    bmi->biBitCount = BitCountForPictureFormat(format);
    // A YUV subtype GUID carries its FOURCC in the first field.
    bmi->biCompression = IsRgb(format) ? BI_RGB : subtype.Data1;
    bmi->biSizeImage = imageSize;
    return mt;
}

// The allocator an output pin agreed on (a protected member of the base class).
struct AllocatorOf : CBaseOutputPin {
    // Naming the member through the derived class satisfies the access rule, yet the pointer has
    // the base class's type, so it works on a pin that is not an AllocatorOf.
    static IMemAllocator* Get(CBaseOutputPin* pin) { return pin->*(&AllocatorOf::m_pAllocator); }
};

// Overrides Receive as a whole because pictures do not match packets one to one: a decoder may
// hold several back to reorder them. Decoder state is reset under m_csReceive, the lock the input
// pin holds during Receive.
class FfmpegVideoDecoder final : public CTransformFilter {
public:
    FfmpegVideoDecoder(LPUNKNOWN pUnk, HRESULT* /*phr*/)
        : CTransformFilter(NAME("FFmpeg Video Decoder"), pUnk, CLSID_FfmpegVideoDecoder) {}

    HRESULT CheckInputType(const CMediaType* mtIn) override {
        CheckPointer(mtIn, E_POINTER);
        if (*mtIn->Type() != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
        PictureFormat raw;
        // Uncompressed video is refused, as there is nothing to decode.
        if (PictureFormatFromSubtype(*mtIn->Subtype(), raw)) return VFW_E_TYPE_NOT_ACCEPTED;
        vek::media::StreamInfo stream;
        // Without a size no output type could be offered, since GetMediaType builds them from it.
        if (!StreamInfoFromMediaType(*mtIn, stream) || stream.width <= 0 || stream.height <= 0)
            return VFW_E_TYPE_NOT_ACCEPTED;
        vek::media::VideoDecoder probe;
        vek::media::VideoDecoderOptions options;
        // The trial decoder is only opened and never fed, so one thread is enough.
        options.threadCount = 1;
        return probe.Open(stream, options) == MediaResult::Ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override {
        CheckPointer(mtIn, E_POINTER);
        CheckPointer(mtOut, E_POINTER);
        vek::media::StreamInfo stream;
        if (!StreamInfoFromMediaType(*mtIn, stream)) return VFW_E_TYPE_NOT_ACCEPTED;
        OutputLayout layout;
        if (!LayoutOf(*mtOut, layout)) return VFW_E_TYPE_NOT_ACCEPTED;
        // The output may be wider than the stream, but its height must match exactly.
        if (layout.width < stream.width || layout.height != stream.height) return VFW_E_TYPE_NOT_ACCEPTED;
        // The chroma rows of these layouts are half the luma stride, which an odd stride cannot
        // give.
        if ((layout.format == PictureFormat::YV12 || layout.format == PictureFormat::I420) && (layout.stride & 1))
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override {
        CheckPointer(pMediaType, E_POINTER);
        if (iPosition < 0) return E_INVALIDARG;
        constexpr int kCount = static_cast<int>(std::size(kOutputFormats));
        // Six layouts with two header kinds make 12 positions: 0 is YV12 with VIDEOINFOHEADER2, 1
        // is YV12 with VIDEOINFOHEADER, 11 is RGB24 with VIDEOINFOHEADER.
        if (iPosition >= 2 * kCount) return VFW_S_NO_MORE_ITEMS;
        vek::media::StreamInfo stream;
        if (!StreamInfoFromMediaType(m_pInput->CurrentMediaType(), stream)) return E_UNEXPECTED;
        DWORD ax = 0, ay = 0;
        const CMediaType& in = m_pInput->CurrentMediaType();
        // An MPEG2VIDEOINFO block begins with a VIDEOINFOHEADER2, so both types can be read the
        // same way. Other formats leave the aspect ratio at 0.
        if ((in.formattype == FORMAT_VideoInfo2 || in.formattype == FORMAT_MPEG2Video) &&
            in.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(in.pbFormat);
            ax = vih->dwPictAspectRatioX;
            ay = vih->dwPictAspectRatioY;
        }
        // Each layout with VIDEOINFOHEADER2 first, then VIDEOINFOHEADER.
        *pMediaType = OutputType(kOutputFormats[iPosition / 2], stream.width, stream.height, stream.frameDuration, ax,
                                 ay, iPosition % 2 == 0);
        return pMediaType->Format() ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override {
        CheckPointer(pAlloc, E_POINTER);
        CheckPointer(pProp, E_POINTER);
        OutputLayout layout;
        if (!LayoutOf(m_pOutput->CurrentMediaType(), layout)) return E_UNEXPECTED;
        ALLOCATOR_PROPERTIES wanted = *pProp;
        // Raises the request to at least three buffers of one whole picture, and keeps larger
        // wishes from downstream.
        wanted.cBuffers = std::max<LONG>(wanted.cBuffers, 3);
        wanted.cbBuffer = std::max<LONG>(wanted.cbBuffer, static_cast<LONG>(layout.size));
        if (wanted.cbAlign <= 0) wanted.cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = pAlloc->SetProperties(&wanted, &actual);
        if (FAILED(hr)) return hr;
        // A picture cannot be split over buffers, so a smaller grant fails the connection.
        return actual.cbBuffer >= static_cast<LONG>(layout.size) ? S_OK : E_FAIL;
    }

    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override {
        if (direction == PINDIR_OUTPUT) {
            OutputLayout layout;
            // Keeps the layout in step with the agreed output type; DeliverFrame relies on it from
            // the first picture on.
            if (LayoutOf(*pmt, layout)) m_layout = layout;
        }
        return S_OK;
    }

    HRESULT StartStreaming() override {
        vek::media::StreamInfo stream;
        if (!StreamInfoFromMediaType(m_pInput->CurrentMediaType(), stream)) return VFW_E_TYPE_NOT_ACCEPTED;
        return OpenDecoder(stream);
    }

    HRESULT StopStreaming() override {
        m_decoder.Close();
        return S_OK;
    }

    HRESULT Receive(IMediaSample* pSample) override {
        AM_SAMPLE2_PROPERTIES* const props = m_pInput->SampleProps();
        if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);
        if ((props->dwSampleFlags & AM_SAMPLE_TYPECHANGED) && props->pMediaType) {
            // A new coded format: start a new decoder on it.
            vek::media::StreamInfo stream;
            if (StreamInfoFromMediaType(*props->pMediaType, stream)) OpenDecoder(stream);
        }
        // A type change that the decoder refused leaves it closed, so this and later samples are
        // refused here.
        if (!m_decoder.IsOpen()) return VFW_E_WRONG_STATE;
        if (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) m_discontinuity = true;
        BYTE* data = nullptr;
        pSample->GetPointer(&data);
        const LONG length = pSample->GetActualDataLength();
        REFERENCE_TIME start = 0, stop = 0;
        const HRESULT timeResult = pSample->GetTime(&start, &stop);
        const bool hasStart = timeResult == S_OK || timeResult == VFW_S_NO_STOP_TIME;
        const bool hasStop = timeResult == S_OK;
        // The decoder is also told whether the packet starts at a key frame.
        const bool key = pSample->IsSyncPoint() == S_OK;
        // On Again the finished pictures are taken out and the same packet is sent once more. The
        // number of tries is limited so that the streaming thread cannot hang here.
        for (int attempt = 0; attempt < 64; ++attempt) {
            const MediaResult r = m_decoder.SendPacket(data, static_cast<size_t>(std::max<LONG>(0, length)),
                                                       hasStart ? start : vek::media::kNoTime, vek::media::kNoTime,
                                                       hasStart && hasStop ? stop - start : 0, key);
            if (r != MediaResult::Again) break;
            HRESULT hr = DrainFrames();
            if (hr != S_OK) return hr;
        }
        return DrainFrames();
    }

    HRESULT EndOfStream() override {
        if (m_decoder.IsOpen()) {
            // Pictures held back for reordering come out now, before the base class announces the
            // end downstream.
            m_decoder.SendEndOfStream();
            DrainFrames();
        }
        return CTransformFilter::EndOfStream();
    }

    HRESULT EndFlush() override {
        {
            // Drops what was decoded before the flush; the lock is released again before the base
            // class call.
            CAutoLock lock(&m_csReceive);
            if (m_decoder.IsOpen()) m_decoder.Flush();
            m_discontinuity = true;
        }
        return CTransformFilter::EndFlush();
    }

    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override {
        // Arrives on the streaming thread before the segment's first sample;
        // a Stop on another thread closes the decoder under the same lock.
        {
            CAutoLock lock(&m_csReceive);
            if (m_decoder.IsOpen()) m_decoder.Flush();
            m_discontinuity = true;
            // DeliverFrame divides by the rate, so zero and negative values become normal speed.
            m_rate = dRate > 0 ? dRate : 1.0;
        }
        return CTransformFilter::NewSegment(tStart, tStop, dRate);
    }

private:
    // The old decoder is closed first, so after a failure none is open.
    HRESULT OpenDecoder(const vek::media::StreamInfo& stream) {
        m_decoder.Close();
        vek::media::VideoDecoderOptions options;
        // Read at each open: a changed setting takes effect when streaming next starts or the
        // coded format changes.
        options.threadCount = VideoDecoderThreadCount();
        if (m_decoder.Open(stream, options) != MediaResult::Ok) return VFW_E_TYPE_NOT_ACCEPTED;
        m_frameDuration = stream.frameDuration;
        m_discontinuity = true;
        return S_OK;
    }

    // Takes pictures until the decoder has no more. Any other decoder result also ends the loop
    // with S_OK, leaving the next packet to continue; only delivery results are passed up.
    HRESULT DrainFrames() {
        for (;;) {
            vek::media::VideoFrame frame;
            const MediaResult r = m_decoder.ReceiveFrame(frame);
            if (r != MediaResult::Ok) return S_OK;
            HRESULT hr = DeliverFrame(frame);
            if (hr != S_OK) return hr;
        }
    }

    // The picture changed size: ask downstream to take the new size.
    HRESULT ChangeSize(int width, int height, CMediaType& changed) {
        const CMediaType& current = m_pOutput->CurrentMediaType();
        DWORD ax = 0, ay = 0;
        changed = OutputType(m_layout.format, width, height, m_frameDuration, ax, ay,
                             current.formattype == FORMAT_VideoInfo2);
        IPin* peer = m_pOutput->GetConnected();
        // Only S_OK counts as acceptance; S_FALSE is a success code that means no.
        if (!peer || peer->QueryAccept(&changed) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        OutputLayout layout;
        if (!LayoutOf(changed, layout)) return VFW_E_TYPE_NOT_ACCEPTED;
        IMemAllocator* allocator = AllocatorOf::Get(m_pOutput);
        if (!allocator) return VFW_E_NO_ALLOCATOR;
        ALLOCATOR_PROPERTIES props{};
        allocator->GetProperties(&props);
        // Going from 720x576 to 1920x1080 in YV12 raises the need from 622080 to 3110400 bytes. A
        // smaller picture keeps the buffers it has.
        if (props.cbBuffer < static_cast<LONG>(layout.size)) {
            // Bigger buffers: resized once every sample is back.
            allocator->Decommit();
            props.cbBuffer = static_cast<LONG>(layout.size);
            ALLOCATOR_PROPERTIES actual{};
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            HRESULT hr;
            // An allocator refuses new properties while samples are out, so this retries every 5
            // ms for up to two seconds, giving the renderer time to return them.
            while (FAILED(hr = allocator->SetProperties(&props, &actual)) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Commits even after a failed resize; otherwise no further buffer could be had.
            allocator->Commit();
            if (FAILED(hr)) return hr;
        }
        // Calls the base version directly to record the type on the pin without going through the
        // filter's SetMediaType; the layout is therefore set by hand.
        m_pOutput->CBasePin::SetMediaType(&changed);
        m_layout = layout;
        return S_OK;
    }

    // Sends one picture downstream. One that cannot be shown is dropped with S_OK, so the stream
    // goes on; only buffer and delivery results reach the caller.
    HRESULT DeliverFrame(const vek::media::VideoFrame& frame) {
        REFERENCE_TIME start = 0, stop = 0;
        const bool timed = frame.pts != vek::media::kNoTime;
        vek::media::MediaTime duration = frame.duration > 0 ? frame.duration : m_frameDuration;
        if (timed) {
            start = frame.pts;
            // A 25 fps picture lasts 400000 units, or 200000 at rate 2.0. The stop is at least one
            // unit after the start, even when the duration is unknown.
            stop = start + (duration > 0 ? std::max<REFERENCE_TIME>(1, std::llround(duration / m_rate)) : 1);
            // Decoded only to reach the segment start (an exact seek).
            if (stop <= 0) return S_OK;
        }
        bool typeChanged = false;
        CMediaType changed;
        if (frame.Width() != m_layout.width || frame.Height() != m_layout.height) {
            // A narrower picture of the same height still fits the agreed rows, for example 704 in
            // a layout 720 wide, and needs no new type. A wider one or another height does.
            if (frame.Width() > m_layout.width || frame.Height() != m_layout.height ||
                StrideFor(m_layout.format, frame.Width()) > m_layout.stride) {
                if (ChangeSize(frame.Width(), frame.Height(), changed) != S_OK) return S_OK; // cannot show it
                typeChanged = true;
            }
        }
        IMediaSample* out = nullptr;
        HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, timed ? &start : nullptr, timed ? &stop : nullptr, 0);
        if (FAILED(hr)) return hr;
        // The downstream pin may hand a new type (another stride) with the buffer.
        AM_MEDIA_TYPE* offered = nullptr;
        // A type on a fresh buffer means downstream already expects that layout in it, so it must
        // be adopted before the conversion.
        if (out->GetMediaType(&offered) == S_OK && offered) {
            OutputLayout layout;
            if (LayoutOf(*offered, layout)) {
                CMediaType taken(*offered);
                m_pOutput->CBasePin::SetMediaType(&taken);
                m_layout = layout;
            }
            // The sample handed out a copy that belongs to the caller; the pin has its own by now.
            DeleteMediaType(offered);
        }
        BYTE* buffer = nullptr;
        out->GetPointer(&buffer);
        const size_t size = static_cast<size_t>(std::max<LONG>(0, out->GetSize()));
        const MediaResult r = m_converter.Convert(frame, m_layout.format, buffer, size, m_layout.stride, m_layout.bottomUp);
        // A failed conversion costs one picture: the buffer goes back unused and decoding
        // continues.
        if (r != MediaResult::Ok) {
            out->Release();
            return S_OK;
        }
        // Computed from the current stride and height, because a buffer may be larger than the
        // picture.
        out->SetActualDataLength(static_cast<LONG>(vek::media::PictureSize(m_layout.format, m_layout.stride, m_layout.height)));
        if (timed)
            out->SetTime(&start, &stop);
        else
            out->SetTime(nullptr, nullptr);
        out->SetMediaTime(nullptr, nullptr);
        out->SetSyncPoint(TRUE);
        out->SetPreroll(FALSE);
        out->SetDiscontinuity(m_discontinuity ? TRUE : FALSE);
        // Attached to the first picture of the new size, so downstream switches exactly when the
        // data does.
        if (typeChanged) out->SetMediaType(&changed);
        m_discontinuity = false;
        hr = m_pOutput->Deliver(out);
        // Gives up this method's reference whether or not the delivery succeeded.
        out->Release();
        return hr;
    }

    vek::media::VideoDecoder m_decoder;
    vek::media::FrameConverter m_converter;
    // Describes the buffers downstream currently expects.
    OutputLayout m_layout;
    // The stream's nominal picture duration, used when a decoded picture has none.
    REFERENCE_TIME m_frameDuration = 0;
    bool m_discontinuity = true;
    double m_rate = 1.0;
};

} // namespace

// Negative counts are stored as 0. The value is atomic because it may be set while another thread
// opens a decoder, and decoders already open keep theirs.
void SetVideoDecoderThreadCount(int threads) {
    g_videoThreads = std::max(0, threads);
}

int VideoDecoderThreadCount() {
    return g_videoThreads;
}

CUnknown* CALLBACK CreateFfmpegVideoDecoder(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* filter = new (std::nothrow) FfmpegVideoDecoder(pUnk, phr);
    // A failed allocation is reported through phr when given, and the null result tells the caller
    // as well.
    if (!filter && phr) *phr = E_OUTOFMEMORY;
    return filter;
}

} // namespace vek::dshow
