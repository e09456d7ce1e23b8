/*
 * Turns compressed packets into decoded pictures with libavcodec. Open builds a codec context from
 * the stream description; after that the caller alternates SendPacket and ReceiveFrame, where
 * Again from one side means that the other has to be called first. SendEndOfStream starts the
 * draining of held pictures, and Flush makes the decoder ready for input again. Impl keeps the
 * context with one reusable packet and frame, and a finished picture leaves it as a VideoFrame
 * with its own buffer references.
 */
#include "platform/media/VideoDecoder.h"

#include "platform/core/TraceMarks.h"
#include "platform/media/FfmpegUtil.h"
#include "platform/media/PictureBuffers.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <new>

namespace vek::media {

using namespace detail;

// ------------------------------------------------------------------ VideoFrame
void VideoFrame::Free::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}

// A new VideoFrame has a blank AVFrame at once, so ReceiveFrame can move a picture into Raw(); a
// moved-from object holds null, which is what the null checks below are for.
VideoFrame::VideoFrame() : m_frame(av_frame_alloc()) {
    if (!m_frame) throw std::bad_alloc();
}
VideoFrame::~VideoFrame() = default;
VideoFrame::VideoFrame(VideoFrame&&) noexcept = default;
VideoFrame& VideoFrame::operator=(VideoFrame&&) noexcept = default;

bool VideoFrame::Empty() const {
    return !m_frame || !m_frame->data[0];
}
int VideoFrame::Width() const {
    return m_frame ? m_frame->width : 0;
}
int VideoFrame::Height() const {
    return m_frame ? m_frame->height : 0;
}
int VideoFrame::PixelFormat() const {
    return m_frame ? m_frame->format : -1;
}
std::string VideoFrame::PixelFormatName() const {
    // A std::string must not be built from null, and av_get_pix_fmt_name gives null for a format
    // it does not know, so that case and a negative format both end as an empty name.
    const char* name = m_frame && m_frame->format >= 0
                           ? av_get_pix_fmt_name(static_cast<AVPixelFormat>(m_frame->format))
                           : nullptr;
    return name ? name : "";
}
const uint8_t* VideoFrame::Plane(int i) const {
    return m_frame && i >= 0 && i < 4 ? m_frame->data[i] : nullptr;
}
int VideoFrame::Stride(int i) const {
    return m_frame && i >= 0 && i < 4 ? m_frame->linesize[i] : 0;
}

// ------------------------------------------------------------------ VideoDecoder
struct VideoDecoder::Impl {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::string codecName;
    MediaTime frameDuration = 0; // from the stream, when frames carry none
    MediaTime nextPts = kNoTime; // extrapolated for frames without a time
    DecoderPictureBuffers pictures; // outlives ctx: Close frees it first

    ~Impl() { Close(); }
    // May run repeatedly, since the FFmpeg free functions accept null and reset the pointers.
    // m_lastError lies outside Impl, so the reason for a failed Open survives the Close there.
    void Close() {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&packet);
        codecName.clear();
        nextPts = kNoTime;
        frameDuration = 0;
    }
};

VideoDecoder::VideoDecoder() : m_impl(std::make_unique<Impl>()) {}
VideoDecoder::~VideoDecoder() = default;

MediaResult VideoDecoder::Open(const StreamInfo& stream, const VideoDecoderOptions& options) {
    Impl& d = *m_impl;
    // A second Open replaces the first, and a failure further down leaves the decoder closed.
    d.Close();
    m_lastError.clear();
    if (stream.kind != MediaKind::Video) return MediaResult::InvalidArgument;
    AVCodecParameters* par = avcodec_parameters_alloc();
    if (!par) return MediaResult::OutOfMemory;
    if (!ParamsFromStreamInfo(stream, par)) {
        avcodec_parameters_free(&par);
        m_lastError = "unknown codec";
        return MediaResult::NotSupported;
    }
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        m_lastError = std::string("no decoder for ") + avcodec_get_name(par->codec_id);
        avcodec_parameters_free(&par);
        return MediaResult::NotSupported;
    }
    d.ctx = avcodec_alloc_context3(codec);
    d.frame = av_frame_alloc();
    d.packet = av_packet_alloc();
    if (!d.ctx || !d.frame || !d.packet) {
        avcodec_parameters_free(&par);
        d.Close();
        return MediaResult::OutOfMemory;
    }
    // The context takes its own copy, extradata included, so the parameters can go right away
    // whether or not this worked.
    int ret = avcodec_parameters_to_context(d.ctx, par);
    avcodec_parameters_free(&par);
    if (ret < 0) {
        m_lastError = ErrorText(ret);
        d.Close();
        return ResultFromAv(ret);
    }
    // Packet times go in unscaled, so the context must know their unit.
    d.ctx->pkt_timebase = kMediaTimeBase;
    d.ctx->thread_count = options.threadCount < 0 ? 0 : options.threadCount;
    d.ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (stream.frameRate.Valid()) d.ctx->framerate = {stream.frameRate.num, stream.frameRate.den};
    d.pictures.Attach(d.ctx, codec);
    ret = avcodec_open2(d.ctx, codec, nullptr);
    if (ret < 0) {
        m_lastError = "cannot open the decoder: " + ErrorText(ret);
        d.Close();
        return MediaResult::NotSupported;
    }
    d.codecName = codec->name;
    d.frameDuration = stream.frameDuration;
    return MediaResult::Ok;
}

void VideoDecoder::Close() {
    m_impl->Close();
}

bool VideoDecoder::IsOpen() const {
    return m_impl->ctx != nullptr;
}
const std::string& VideoDecoder::CodecName() const {
    return m_impl->codecName;
}

static MediaResult SendRaw(AVCodecContext* ctx, AVPacket* pkt, std::string& error) {
    const int ret = avcodec_send_packet(ctx, pkt);
    if (ret >= 0) return MediaResult::Ok;
    const MediaResult result = ResultFromAv(ret);
    // Again and EndOfStream are ordinary states of the send and receive cycle and leave the error
    // text alone.
    if (result != MediaResult::Again && result != MediaResult::EndOfStream) error = ErrorText(ret);
    // A decoder that has taken a damaged packet goes on with the next one.
    return result == MediaResult::InvalidArgument || result == MediaResult::NotSupported
               ? MediaResult::InvalidData
               : result;
}

MediaResult VideoDecoder::SendPacket(const Packet& packet) {
    Impl& d = *m_impl;
    if (!d.ctx) return MediaResult::NotOpen;
    // libavcodec takes a packet without data as the end of the stream, so an empty one has to be
    // stopped here.
    if (!packet.Raw() || packet.Empty()) return MediaResult::InvalidArgument;
    // The reference shares the payload, and the times and flags are set on d.packet so that the
    // caller's packet stays as it is.
    if (av_packet_ref(d.packet, packet.Raw()) < 0) return MediaResult::OutOfMemory;
    d.packet->pts = packet.pts == kNoTime ? AV_NOPTS_VALUE : packet.pts;
    d.packet->dts = packet.dts == kNoTime ? AV_NOPTS_VALUE : packet.dts;
    d.packet->duration = packet.duration;
    d.packet->flags = (packet.keyFrame ? AV_PKT_FLAG_KEY : 0) | (packet.corrupt ? AV_PKT_FLAG_CORRUPT : 0);
    const MediaResult result = SendRaw(d.ctx, d.packet, m_lastError);
    // Dropped whatever the result: after Again the caller has to send the same packet once more.
    av_packet_unref(d.packet);
    return result;
}

MediaResult VideoDecoder::SendPacket(const void* data, size_t size, MediaTime pts, MediaTime dts,
                                     MediaTime duration, bool keyFrame) {
    if (!m_impl->ctx) return MediaResult::NotOpen;
    if (!data || size == 0) return MediaResult::InvalidArgument;
    Packet packet = Packet::FromData(data, size);
    if (packet.Empty()) return MediaResult::OutOfMemory;
    packet.pts = pts;
    packet.dts = dts;
    packet.duration = duration;
    packet.keyFrame = keyFrame;
    return SendPacket(packet);
}

MediaResult VideoDecoder::SendEndOfStream() {
    Impl& d = *m_impl;
    if (!d.ctx) return MediaResult::NotOpen;
    const int ret = avcodec_send_packet(d.ctx, nullptr);
    // libavcodec answers AVERROR_EOF when draining has already begun, so a repeated call counts as
    // success.
    return ret == AVERROR_EOF ? MediaResult::Ok : ResultFromAv(ret);
}

MediaResult VideoDecoder::ReceiveFrame(VideoFrame& out) {
    Impl& d = *m_impl;
    if (!d.ctx) return MediaResult::NotOpen;
    const int ret = avcodec_receive_frame(d.ctx, d.frame);
    if (ret < 0) {
        const MediaResult result = ResultFromAv(ret);
        if (result != MediaResult::Again && result != MediaResult::EndOfStream) m_lastError = ErrorText(ret);
        return result;
    }
    vek::core::TraceMark("video_frame_decoded");
    AVFrame* f = d.frame;
    MediaTime pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (pts == AV_NOPTS_VALUE) pts = d.nextPts;
    MediaTime duration = f->pkt_duration > 0 ? f->pkt_duration : 0;
    if (!duration) {
        // The frame rate gives the length of one picture: at 25/1 it is a 25th of a second, 40 ms.
        if (d.ctx->framerate.num > 0 && d.ctx->framerate.den > 0)
            duration = av_rescale(kUnitsPerSecond, d.ctx->framerate.den, d.ctx->framerate.num);
        else
            duration = d.frameDuration;
        // repeat_pict counts extra half pictures: 1 turns 40 ms into 60 ms, 2 turns it into 80 ms.
        duration += duration * f->repeat_pict / 2;
    }
    d.nextPts = pts != kNoTime && duration > 0 ? pts + duration : kNoTime;

    VideoFrame result;
    // Moves the buffer references without copying pixels and leaves f blank for the next receive,
    // so the remaining fields must be read from result.
    av_frame_move_ref(result.Raw(), f);
    result.pts = pts;
    result.duration = duration;
    result.keyFrame = result.Raw()->key_frame;
    result.interlaced = result.Raw()->interlaced_frame;
    result.topFieldFirst = result.Raw()->top_field_first;
    const AVRational sar = result.Raw()->sample_aspect_ratio;
    if (sar.num > 0 && sar.den > 0) result.sampleAspect = {sar.num, sar.den};
    out = std::move(result);
    return MediaResult::Ok;
}

void VideoDecoder::Flush() {
    Impl& d = *m_impl;
    if (d.ctx) avcodec_flush_buffers(d.ctx);
    // Without this an untimed picture after a seek would continue the old time line.
    d.nextPts = kNoTime;
}

} // namespace vek::media
