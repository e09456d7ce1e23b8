/*
 * Converts a decoded frame to one of the PictureFormat layouts in a caller's buffer, at the same
 * size, using swscale. Convert checks the arguments, gets a scaler for the frame's format, sets
 * the colour matrix and range, lays out the planes inside the buffer and runs the scaler. The
 * scaler is kept between calls, so one converter must not be used by two threads at once.
 */
#include "platform/media/FrameConverter.h"

#include "platform/media/FfmpegUtil.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>

namespace vek::media {

using namespace detail;

namespace {

AVPixelFormat AvFormatOf(PictureFormat format) {
    switch (format) {
    case PictureFormat::YV12:
    case PictureFormat::I420:
        return AV_PIX_FMT_YUV420P;
    case PictureFormat::NV12:
        return AV_PIX_FMT_NV12;
    case PictureFormat::YUY2:
        return AV_PIX_FMT_YUYV422;
    case PictureFormat::RGB32:
        return AV_PIX_FMT_BGRA; // B, G, R, A in memory: a 32-bit DIB
    case PictureFormat::RGB24:
        return AV_PIX_FMT_BGR24;
    }
    return AV_PIX_FMT_NONE;
}

bool IsRgb(PictureFormat format) {
    return format == PictureFormat::RGB32 || format == PictureFormat::RGB24;
}

// Smallest stride that holds one row of the first plane.
int MinStride(PictureFormat format, int width) {
    switch (format) {
    case PictureFormat::YV12:
    case PictureFormat::I420:
    case PictureFormat::NV12:
        // Rounded up to even so that half a stride holds a chroma row: width 5 gives 6, and 3
        // bytes for the 3 chroma samples.
        return (width + 1) & ~1;
    case PictureFormat::YUY2:
        // Two pixels share four bytes, so an odd width still needs a whole pair: width 5 gives 12.
        return ((width + 1) & ~1) * 2;
    case PictureFormat::RGB32:
        return width * 4;
    case PictureFormat::RGB24:
        return width * 3;
    }
    return 0;
}

// The matrix the picture was coded with; HD pictures without one use BT.709.
int SwsColorspace(const AVFrame* frame) {
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    default:
        // Either dimension is enough: a cropped 1280x544 picture counts as HD, 720x576 does not.
        return frame->height >= 720 || frame->width >= 1280 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// The YUVJ formats mean full range by themselves, even when the frame's range field is unset.
bool IsFullRangeSource(const AVFrame* frame) {
    if (frame->color_range == AVCOL_RANGE_JPEG) return true;
    switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

} // namespace

struct FrameConverter::Impl {
    SwsContext* sws = nullptr;
    ~Impl() { sws_freeContext(sws); }
};

FrameConverter::FrameConverter() : m_impl(std::make_unique<Impl>()) {}
FrameConverter::~FrameConverter() = default;

MediaResult FrameConverter::Convert(const VideoFrame& frame, PictureFormat format, void* dst, size_t dstSize,
                                    int stride, bool bottomUp) {
    const AVFrame* src = frame.Raw();
    if (!src || frame.Empty() || !dst) return MediaResult::InvalidArgument;
    const int w = src->width, h = src->height;
    if (w <= 0 || h <= 0 || src->format < 0) return MediaResult::InvalidArgument;
    if (stride == 0) stride = DefaultStride(format, w);
    // A negative stride fails here too; bottom-up output is asked for with `bottomUp` instead.
    if (stride < MinStride(format, w)) return MediaResult::InvalidArgument;
    // Chroma rows of the planar formats are half the stride: it must be even.
    if ((format == PictureFormat::YV12 || format == PictureFormat::I420) && (stride & 1))
        return MediaResult::InvalidArgument;
    if (dstSize < PictureSize(format, stride, h)) return MediaResult::InvalidArgument;

    const AVPixelFormat dstFormat = AvFormatOf(format);
    // Returns the same context while sizes and formats match; otherwise it frees the old one and
    // makes another. The result must therefore always be stored back, null included.
    m_impl->sws =
        sws_getCachedContext(m_impl->sws, w, h, static_cast<AVPixelFormat>(src->format), w, h, dstFormat,
                             SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!m_impl->sws) return MediaResult::NotSupported;

    const AVPixFmtDescriptor* srcDesc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(src->format));
    if (srcDesc && !(srcDesc->flags & AV_PIX_FMT_FLAG_RGB)) {
        const int* coefficients = sws_getCoefficients(SwsColorspace(src));
        const int srcRange = IsFullRangeSource(src) ? 1 : 0;
        // YUV keeps its range; RGB is always full range.
        const int dstRange = IsRgb(format) ? 1 : srcRange;
        // Set for each YUV frame, because matrix or range can change while the cached context
        // stays the same. The last three values are neutral brightness, contrast and saturation,
        // where 1 << 16 is 1.0.
        sws_setColorspaceDetails(m_impl->sws, coefficients, srcRange, coefficients, dstRange, 0, 1 << 16,
                                 1 << 16);
    }

    auto* base = static_cast<uint8_t*>(dst);
    uint8_t* planes[4] = {};
    int strides[4] = {};
    // Chroma rows round up, so a height of 5 has 3.
    const size_t s = static_cast<size_t>(stride), rows = static_cast<size_t>(h), chromaRows = (rows + 1) / 2;
    switch (format) {
    case PictureFormat::YV12: // Y, then V, then U
        // swscale expects U in plane 1 and V in plane 2, so YV12 differs from I420 only in the
        // addresses. With stride 4 and 4 rows, V starts at 16 and U at 16 + 2 * 2 = 20.
        planes[0] = base;
        planes[2] = base + s * rows;
        planes[1] = planes[2] + (s / 2) * chromaRows;
        strides[0] = stride;
        strides[1] = strides[2] = stride / 2;
        break;
    case PictureFormat::I420:
        planes[0] = base;
        planes[1] = base + s * rows;
        planes[2] = planes[1] + (s / 2) * chromaRows;
        strides[0] = stride;
        strides[1] = strides[2] = stride / 2;
        break;
    case PictureFormat::NV12:
        planes[0] = base;
        planes[1] = base + s * rows;
        strides[0] = strides[1] = stride;
        break;
    case PictureFormat::YUY2:
    case PictureFormat::RGB32:
    case PictureFormat::RGB24:
        planes[0] = base;
        strides[0] = stride;
        if (bottomUp && IsRgb(format)) {
            // Starts at the last row and steps backwards: with stride 16 and 3 rows, the picture's
            // top row goes to offset 32, the next to 16, the last to 0. YUV layouts ignore
            // `bottomUp`.
            planes[0] = base + s * (rows - 1);
            strides[0] = -stride;
        }
        break;
    }
    const int lines = sws_scale(m_impl->sws, src->data, src->linesize, 0, h, planes, strides);
    // sws_scale returns the number of rows written; anything but the full height counts as
    // failure.
    return lines == h ? MediaResult::Ok : MediaResult::InvalidData;
}

} // namespace vek::media
