#include "platform/media/PictureBuffers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

namespace vek::media {

namespace {

// What FFmpeg's own pool adds to each plane: room for the decoders' reads past
// the last row, whatever alignment the build's SIMD needs.
constexpr size_t kPlanePadding = 16 + 64 - 1;

// Smaller planes are not worth a mapping of their own.
size_t MappedPlaneMinimum() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    return 16 * page;
}

void UnmapPlane(void* opaque, uint8_t* data) {
    munmap(data, reinterpret_cast<size_t>(opaque));
}

// Fresh anonymous pages read as zero: the plane needs no filling.
AVBufferRef* MapPlane(size_t size) {
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) return nullptr;
    AVBufferRef* buffer =
        av_buffer_create(static_cast<uint8_t*>(data), size, &UnmapPlane, reinterpret_cast<void*>(size), 0);
    if (!buffer) munmap(data, size);
    return buffer;
}

} // namespace

struct DecoderPictureBuffers::Impl {
    std::mutex lock;
    // The layout the pools are made for.
    int format = -1;
    int width = 0;
    int height = 0;
    int linesize[4] = {};
    AVBufferPool* pools[4] = {};

    ~Impl() { DropPools(); }

    // Pictures out of the old pools stay valid: a pool goes when its last buffer is back.
    void DropPools() {
        for (AVBufferPool*& pool : pools)
            av_buffer_pool_uninit(&pool);
    }

    // False when the format is one to leave to FFmpeg.
    bool Prepare(AVCodecContext* context, const AVFrame* frame) {
        const auto pixelFormat = static_cast<AVPixelFormat>(frame->format);
        if (pixelFormat == format && frame->width == width && frame->height == height) return true;
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pixelFormat);
        if (!desc ||
            (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)))
            return false;
        int w = frame->width, h = frame->height;
        int align[AV_NUM_DATA_POINTERS] = {};
        avcodec_align_dimensions2(context, &w, &h, align);
        // Widen until every row length meets its alignment, as FFmpeg's own pool does.
        int lines[4] = {};
        for (;;) {
            if (av_image_fill_linesizes(lines, pixelFormat, w) < 0) return false;
            bool aligned = true;
            for (int i = 0; i < 4; ++i)
                if (align[i] > 0 && lines[i] % align[i]) aligned = false;
            if (aligned) break;
            w += w & ~(w - 1);
        }
        ptrdiff_t strides[4];
        for (int i = 0; i < 4; ++i)
            strides[i] = lines[i];
        size_t sizes[4] = {};
        if (av_image_fill_plane_sizes(sizes, pixelFormat, h, strides) < 0) return false;
        DropPools();
        for (int i = 0; i < 4 && sizes[i] > 0; ++i) {
            const size_t size = sizes[i] + kPlanePadding;
            pools[i] =
                av_buffer_pool_init(size, size >= MappedPlaneMinimum() ? &MapPlane : &av_buffer_allocz);
            if (!pools[i]) {
                DropPools();
                format = -1;
                return false;
            }
        }
        for (int i = 0; i < 4; ++i)
            linesize[i] = lines[i];
        format = pixelFormat;
        width = frame->width;
        height = frame->height;
        return true;
    }

    static int GetBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
        auto* self = static_cast<Impl*>(context->opaque);
        if (!self || context->codec_type != AVMEDIA_TYPE_VIDEO || frame->width <= 0 || frame->height <= 0)
            return avcodec_default_get_buffer2(context, frame, flags);
        // Frame threads ask at the same time.
        std::lock_guard guard(self->lock);
        if (!self->Prepare(context, frame)) return avcodec_default_get_buffer2(context, frame, flags);
        for (int i = 0; i < 4 && self->pools[i]; ++i) {
            frame->buf[i] = av_buffer_pool_get(self->pools[i]);
            if (!frame->buf[i]) {
                av_frame_unref(frame);
                return AVERROR(ENOMEM);
            }
            frame->data[i] = frame->buf[i]->data;
            frame->linesize[i] = self->linesize[i];
        }
        frame->extended_data = frame->data;
        return 0;
    }
};

DecoderPictureBuffers::DecoderPictureBuffers() : m_impl(std::make_unique<Impl>()) {}
DecoderPictureBuffers::~DecoderPictureBuffers() = default;

void DecoderPictureBuffers::Attach(AVCodecContext* context, const AVCodec* codec) {
    if (!context || !codec || !(codec->capabilities & AV_CODEC_CAP_DR1)) return;
    context->opaque = m_impl.get();
    context->get_buffer2 = &Impl::GetBuffer;
#if FF_API_THREAD_SAFE_CALLBACKS
    // Frame threads call it at once (it locks); older FFmpeg wants to be told.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    context->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
}

} // namespace vek::media
