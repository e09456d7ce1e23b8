#include "filters/yvf/FrameSource/YFrameSourceYVC.h"

#include "filters/yvf/VideoFilterSettings.h"
#include "platform/core/TraceMarks.h"
#include "platform/dshow/MediaFilters.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include <sched.h>

namespace yvf {

namespace {

// FFmpeg's own automatic count: no more frame threads than this.
constexpr int kMaxAutoThreads = 16;

// One decoding thread for each processor this thread may run on. FFmpeg's
// "auto" takes one more than that; each frame thread keeps a decoder context
// of its own and a picture in flight (some 9 MB at 1080p), and the extra one
// only overlaps another's wait.
int ProcessorThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return std::clamp(CPU_COUNT(&set), 1, kMaxAutoThreads);
}

// A context not opened yet, set up as `from` was for the stream (by
// Decoder::Open): the same codec, size, extradata and decoding options.
AVCodecContext* CopyUnopened(const AVCodecContext* from, const AVCodec* codec) {
    AVCodecContext* to = avcodec_alloc_context3(codec);
    AVCodecParameters* par = avcodec_parameters_alloc();
    if (!to || !par || avcodec_parameters_from_context(par, from) < 0 || avcodec_parameters_to_context(to, par) < 0) {
        avcodec_parameters_free(&par);
        avcodec_free_context(&to);
        return nullptr;
    }
    avcodec_parameters_free(&par);
    to->workaround_bugs = from->workaround_bugs;
    to->idct_algo = from->idct_algo;
    to->error_concealment = from->error_concealment;
    to->pkt_timebase = from->pkt_timebase;
    return to;
}

} // namespace

YFrameSourceYVC::YFrameSourceYVC() {
    kind = FrameSourceSoftware;
}

YFrameSourceYVC::~YFrameSourceYVC() {
    // The decoder's threads may still take a picture while it closes.
    FinishOpen();
    CloseContext();
    if (scaler) sws_freeContext(scaler);
    av_frame_free(&frame);
}

void YFrameSourceYVC::GetName(const char** name) {
    if (name) *name = "YVC";
}

int32_t YFrameSourceYVC::CodecIdFromFourcc(uint32_t fourcc) {
    struct Row {
        const char* fourcc;
        AVCodecID codec;
    };
    static const Row rows[] = {
        {"H265", AV_CODEC_ID_HEVC},    {"APCH", AV_CODEC_ID_PRORES},   {"APCN", AV_CODEC_ID_PRORES},
        {"APCS", AV_CODEC_ID_PRORES},  {"APCO", AV_CODEC_ID_PRORES},   {"AP4H", AV_CODEC_ID_PRORES},
        {"DVCP", AV_CODEC_ID_DVVIDEO}, {"DVPP", AV_CODEC_ID_DVVIDEO},  {"RLE ", AV_CODEC_ID_QTRLE},
        {"ICOD", AV_CODEC_ID_AIC},     {"VP90", AV_CODEC_ID_VP9},      {"PNG ", AV_CODEC_ID_PNG},
        {"BMP ", AV_CODEC_ID_BMP},     {"GIF ", AV_CODEC_ID_GIF},
    };
    const uint32_t upper = UpperFourcc(fourcc);
    for (const Row& row : rows)
        if (upper == MakeFourcc(row.fourcc[0], row.fourcc[1], row.fourcc[2], row.fourcc[3])) return row.codec;
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    return av_codec_get_id(tags, fourcc);
}

bool YFrameSourceYVC::OpenCodec(VideoFilterSettings* settings, const AM_MEDIA_TYPE*, int, int) {
    FinishOpen();
    const AVCodec* codec = avcodec_find_decoder(context->codec_id);
    if (!codec) return false;
    // The planes are sized for the media type; every picture is delivered at
    // that size, made even.
    scaledWidth = context->width & ~1;
    scaledHeight = context->height & ~1;
    needsScaler = (context->width & 1) || (context->height & 1);
    AVDictionary* options = nullptr;
    const bool threads = settings->enableMT && context->codec_id != AV_CODEC_ID_THEORA;
    // As many threads as the processors allow, unless the process set a count
    // for its video decoders (a benchmark matching its peer's).
    int count = vek::dshow::VideoDecoderThreadCount();
    if (count <= 0) count = ProcessorThreads();
    av_dict_set(&options, "threads", !threads ? "1" : count > 0 ? std::to_string(count).c_str() : "auto", 0);
    if (context->get_buffer2 == avcodec_default_get_buffer2) pictureBuffers.Attach(context, codec);
    if (threads && count != 1 && openInBackground) {
        // Setting up the decoder's threads and a context for each takes a
        // while (tens of ms on a loaded machine, most of it touching fresh
        // memory), and the graph is built on the window thread. A context of
        // one thread opened here on the same stream runs the same
        // initialisation and so says whether the decoder takes the stream;
        // the threaded context opens meanwhile on a thread of its own, and
        // the first use of the context waits for it (should it fail, the
        // context of one thread decodes).
        AVCodecContext* single = CopyUnopened(context, codec);
        AVDictionary* singleOptions = nullptr;
        av_dict_set(&singleOptions, "threads", "1", 0);
        const int checked = single ? avcodec_open2(single, codec, &singleOptions) : AVERROR(ENOMEM);
        av_dict_free(&singleOptions);
        if (checked < 0) {
            av_dict_free(&options);
            avcodec_free_context(&single);
            avcodec_free_context(&context);
            return false;
        }
        if (!frame) frame = av_frame_alloc();
        if (!frame) {
            av_dict_free(&options);
            avcodec_free_context(&single);
            return false;
        }
        std::lock_guard<std::mutex> guard(openerLock);
        singleThreaded = single;
        try {
            opener = std::thread([this, threaded = context, codec, options]() mutable {
                openerResult = avcodec_open2(threaded, codec, &options);
                av_dict_free(&options);
            });
        } catch (const std::system_error&) {
            // No thread for it: the context of one thread decodes.
            av_dict_free(&options);
            avcodec_free_context(&context);
            context = std::exchange(singleThreaded, nullptr);
        }
        return true;
    }
    const int rc = avcodec_open2(context, codec, &options);
    av_dict_free(&options);
    if (rc < 0) {
        avcodec_free_context(&context);
        context = nullptr;
        return false;
    }
    if (!frame) frame = av_frame_alloc();
    return frame != nullptr;
}

void YFrameSourceYVC::FinishOpen() {
    std::lock_guard<std::mutex> guard(openerLock);
    if (!opener.joinable()) return;
    opener.join();
    if (openerResult < 0) {
        avcodec_free_context(&context);
        context = std::exchange(singleThreaded, nullptr);
    } else {
        avcodec_free_context(&singleThreaded);
    }
}

AVCodecContext* YFrameSourceYVC::OpenedContext() {
    FinishOpen();
    return context;
}

void YFrameSourceYVC::Reset() {
    FinishOpen();
    lastStart = kNoTime;
    if (context) avcodec_flush_buffers(context);
    flushSent = false;
    pendingBytes.clear();
}

bool YFrameSourceYVC::PushPacket(AVPacket* packet, int drain) {
    if (packet && packet->data && packet->size > 0)
        pendingBytes.insert(pendingBytes.end(), packet->data, packet->data + packet->size);
    if (packet) {
        pendingPts = packet->pts;
        pendingDts = packet->dts;
        pendingDuration = packet->duration;
        pendingFlags = packet->flags;
    }
    drainRequested = drain != 0;
    return !pendingBytes.empty() || drain;
}

bool YFrameSourceYVC::SendAndReceive(bool drain) {
    FinishOpen();
    if (!context || !frame) return false;
    if (!pendingBytes.empty()) {
        if (flushSent) {
            // Data after a drain starts the decoder afresh.
            avcodec_flush_buffers(context);
            flushSent = false;
        }
        // A copy with the padding libavcodec reads past the data.
        AVPacket* packet = av_packet_alloc();
        if (!packet || av_new_packet(packet, static_cast<int>(pendingBytes.size())) < 0) {
            av_packet_free(&packet);
            pendingBytes.clear();
            return false;
        }
        std::memcpy(packet->data, pendingBytes.data(), pendingBytes.size());
        packet->pts = pendingPts;
        packet->dts = pendingDts;
        packet->duration = pendingDuration;
        packet->flags = pendingFlags;
        // A picture before the seek target that is no reference is neither shown
        // nor needed by the pictures after it: the decoder may skip it. The
        // setting goes with the packet (frame threads copy it per packet).
        context->skip_frame = PendingIsSkippable() ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        const int rc = avcodec_send_packet(context, packet);
        av_packet_free(&packet);
        if (rc == 0) {
            pendingBytes.clear();
        } else if (rc != AVERROR(EAGAIN)) {
            // A decoding error drops the input; the next packet starts afresh.
            pendingBytes.clear();
            return false;
        }
        // Refused with EAGAIN: the packet stays pending until a picture was taken out.
    } else if (drain && !flushSent) {
        avcodec_send_packet(context, nullptr);
        flushSent = true;
    }
    av_frame_unref(frame);
    if (avcodec_receive_frame(context, frame) != 0) return false;
    vek::core::TraceMark("video_frame_decoded");
    return true;
}

bool YFrameSourceYVC::PendingIsSkippable() const {
    if (dropBefore == kNoTime || pendingPts == kNoTime || timesRepaired) return false;
    if (pendingFlags & AV_PKT_FLAG_KEY) return false;
    // Only codecs whose non-reference pictures are really left alone by the
    // references after them.
    switch (context->codec_id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
        break;
    default:
        return false;
    }
    return pendingPts < dropBefore;
}

bool YFrameSourceYVC::DecodePending() {
    return SendAndReceive(drainRequested);
}

bool YFrameSourceYVC::EnsureScaler() {
    if (!needsScaler && frame->format == scaledPixFmt && frame->width == input.width &&
        frame->height == input.height)
        return scaler != nullptr;
    scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                  scaledWidth, scaledHeight, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                  nullptr);
    input.width = frame->width;
    input.height = frame->height;
    scaledPixFmt = frame->format;
    needsScaler = false;
    return scaler != nullptr;
}

void YFrameSourceYVC::StampPicture(VideoPicture* picture) {
    int64_t start = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
    const int64_t duration = frame->pkt_duration;
    // One tick of the codec's time base, in 100-ns units.
    AVRational tick = context->time_base;
    if (tick.num <= 0 || tick.den <= 0) {
        if (context->framerate.num > 0 && context->framerate.den > 0)
            tick = AVRational{context->framerate.den, context->framerate.num * std::max(1, context->ticks_per_frame)};
        else
            tick = AVRational{0, 1};
    }
    const int64_t tickUnits = static_cast<int64_t>(double(tick.num) / double(tick.den) * 10000000.0);
    int64_t d = duration > 0 ? duration : tickUnits;
    if (tickUnits > 0 && duration > 0) d = std::min(duration, tickUnits);
    const int64_t repaired = RepairStart(start, lastStart, int64_t(context->ticks_per_frame + frame->repeat_pict) * d);
    if (repaired != start) timesRepaired = true;
    start = repaired;
    picture->start = start;
    picture->stop = start == kNoTime ? kNoTime : start + duration;
    interlaced = frame->interlaced_frame;
    lastStart = start;
}

bool YFrameSourceYVC::DeliverPicture(VideoPicture* picture) {
    if (!frame || frame->width <= 0 || frame->height <= 0) return false;
    const int64_t previousStart = lastStart;
    const int32_t previousInterlaced = interlaced;
    StampPicture(picture);
    // A picture the filter drops (before a seek target) is not copied. Once
    // copied (or dropped) the decoder's picture goes back to its pool at once:
    // held until the next packet, the pool would need a picture more.
    if (dropBefore != kNoTime && picture->start != kNoTime && picture->start < dropBefore) {
        av_frame_unref(frame);
        return true;
    }
    if (EnsureScaler()) {
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, plane, pitch);
        av_frame_unref(frame);
    } else if (frame->format == AV_PIX_FMT_YUV420P && frame->width >= scaledWidth &&
               frame->height >= scaledHeight) {
        av_image_copy(plane, pitch, const_cast<const uint8_t**>(frame->data), frame->linesize,
                      AV_PIX_FMT_YUV420P, scaledWidth, scaledHeight);
        av_frame_unref(frame);
    } else {
        // No scaler for a picture of another format or size: nothing is delivered
        // rather than a picture copied into planes of the wrong size.
        lastStart = previousStart;
        interlaced = previousInterlaced;
        return false;
    }
    return true;
}

} // namespace yvf
