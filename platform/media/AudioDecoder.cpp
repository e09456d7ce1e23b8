/*
 * Feeds compressed packets to a libavcodec decoder and passes each decoded frame through
 * libswresample, so callers get interleaved samples in one steady format. Open builds the codec
 * context, SendPacket queues input, and ReceiveFrame pulls frames until it has samples to return.
 * The resampler is created when the first usable frame arrives and rebuilt whenever the input
 * format changes. After SendEndOfStream, ReceiveFrame empties the decoder, then the resampler, and
 * then reports the end. Flush discards buffered audio but keeps the codec open and the output
 * format unchanged.
 */
#include "platform/media/AudioDecoder.h"

#include "platform/media/FfmpegUtil.h"

extern "C" {
#include <libswresample/swresample.h>
}

namespace vek::media {

using namespace detail;

namespace {

AVSampleFormat AvSampleFormat(SampleType type) {
    return type == SampleType::S16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT;
}

// A layout swresample can mix from: unspecified orders get the usual one for the count.
void UsableLayout(const AVChannelLayout& in, AVChannelLayout& out) {
    // out must already be initialized, if only to zeros, because its old contents are released
    // here. An unspecified two-channel layout becomes stereo, and a count of zero is also treated
    // as two channels.
    av_channel_layout_uninit(&out);
    if (in.order == AV_CHANNEL_ORDER_UNSPEC || in.nb_channels <= 0 || av_channel_layout_copy(&out, &in) < 0)
        av_channel_layout_default(&out, in.nb_channels > 0 ? in.nb_channels : 2);
}

} // namespace

struct AudioDecoder::Impl {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwrContext* swr = nullptr;
    std::string codecName;
    AudioDecoderOptions options;

    // what the resampler was set up for
    AVChannelLayout inLayout{};
    int inRate = 0;
    // -1 matches no real sample format.
    int inFormat = -1;

    AVChannelLayout outLayout{};
    int outRate = 0;
    // Once set, FixOutput leaves the output layout and rate alone until the next Close.
    bool outFixed = false;

    // Where the next output sample is expected to fall, used for frames without a timestamp and
    // for the resampler's tail.
    MediaTime nextPts = kNoTime;
    bool decoderDrained = false;

    ~Impl() { Close(); }
    // The FFmpeg free functions take the pointer's address and null it, so this can run
    // repeatedly: Open uses it both to reset and to clean up after a failure.
    void Close() {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        inRate = 0;
        inFormat = -1;
        outRate = 0;
        outFixed = false;
        nextPts = kNoTime;
        decoderDrained = false;
        codecName.clear();
    }

    AudioFormat Format() const {
        AudioFormat format;
        format.sampleType = options.sampleType;
        format.channels = outLayout.nb_channels;
        format.sampleRate = outRate;
        format.channelMask = ChannelMaskOf(outLayout);
        return format;
    }

    // The first frame fixes whatever the options and the stream left open.
    void FixOutput(const AVFrame* f) {
        if (outFixed) return;
        if (options.channels <= 0) UsableLayout(f->ch_layout, outLayout);
        if (options.sampleRate <= 0) outRate = f->sample_rate;
        outFixed = true;
    }

    // Must run after FixOutput, because it reads outLayout and outRate. An unchanged input format
    // keeps the existing resampler and the samples buffered in it.
    int ConfigureResampler(const AVFrame* f) {
        AVChannelLayout layout{};
        UsableLayout(f->ch_layout, layout);
        // av_channel_layout_compare returns 0 for equal layouts, hence the negation.
        if (swr && inRate == f->sample_rate && inFormat == f->format &&
            !av_channel_layout_compare(&layout, &inLayout)) {
            av_channel_layout_uninit(&layout);
            return 0;
        }
        // A change of input format midway: the old resampler's few buffered samples are dropped.
        swr_free(&swr);
        av_channel_layout_uninit(&inLayout);
        // Takes over whatever layout owns, so the local is not uninitialized afterwards.
        inLayout = layout;
        inRate = f->sample_rate;
        inFormat = f->format;
        int ret =
            swr_alloc_set_opts2(&swr, &outLayout, AvSampleFormat(options.sampleType), outRate, &inLayout,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        if (ret >= 0) ret = swr_init(swr);
        // With swr null, the next frame tries the setup again even if its format matches the
        // recorded one.
        if (ret < 0) swr_free(&swr);
        return ret;
    }
};

AudioDecoder::AudioDecoder() : m_impl(std::make_unique<Impl>()) {}
AudioDecoder::~AudioDecoder() = default;

MediaResult AudioDecoder::Open(const StreamInfo& stream, const AudioDecoderOptions& options) {
    Impl& d = *m_impl;
    // Closing comes before the argument checks, so even a rejected Open leaves the decoder closed.
    d.Close();
    m_lastError.clear();
    if (stream.kind != MediaKind::Audio) return MediaResult::InvalidArgument;
    if (options.channels < 0 || options.channels > 32 || options.sampleRate < 0 ||
        options.sampleRate > 768000)
        return MediaResult::InvalidArgument;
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
    int ret = avcodec_parameters_to_context(d.ctx, par);
    avcodec_parameters_free(&par);
    if (ret >= 0) {
        // SendPacket passes packet times on without rescaling, so the codec has to be told their
        // unit before it is opened.
        d.ctx->pkt_timebase = kMediaTimeBase;
        ret = avcodec_open2(d.ctx, codec, nullptr);
    }
    if (ret < 0) {
        m_lastError = "cannot open the decoder: " + ErrorText(ret);
        d.Close();
        return MediaResult::NotSupported;
    }
    d.codecName = codec->name;
    d.options = options;
    if (options.channels > 0) {
        // The mask counts only if it has one bit per channel: 0x3 with 2 channels is used, but
        // with 6 channels it is ignored and the default six-channel layout applies.
        if (options.channelMask && __builtin_popcountll(options.channelMask) == options.channels)
            av_channel_layout_from_mask(&d.outLayout, options.channelMask);
        else
            av_channel_layout_default(&d.outLayout, options.channels);
    } else if (d.ctx->ch_layout.nb_channels > 0) {
        UsableLayout(d.ctx->ch_layout, d.outLayout);
    }
    // May still be zero here when neither side knows the rate; the first frame then supplies it.
    d.outRate = options.sampleRate > 0 ? options.sampleRate : d.ctx->sample_rate;
    d.outFixed = options.channels > 0 && options.sampleRate > 0;
    return MediaResult::Ok;
}

void AudioDecoder::Close() {
    m_impl->Close();
}
bool AudioDecoder::IsOpen() const {
    return m_impl->ctx != nullptr;
}
const std::string& AudioDecoder::CodecName() const {
    return m_impl->codecName;
}
AudioFormat AudioDecoder::OutputFormat() const {
    return m_impl->Format();
}

MediaResult AudioDecoder::SendPacket(const Packet& packet) {
    Impl& d = *m_impl;
    if (!d.ctx) return MediaResult::NotOpen;
    // Empty packets are refused because libavcodec would take one as the end of the stream.
    if (!packet.Raw() || packet.Empty()) return MediaResult::InvalidArgument;
    // A second reference lets the timestamps be changed without touching the caller's packet.
    if (av_packet_ref(d.packet, packet.Raw()) < 0) return MediaResult::OutOfMemory;
    d.packet->pts = packet.pts == kNoTime ? AV_NOPTS_VALUE : packet.pts;
    d.packet->dts = packet.dts == kNoTime ? AV_NOPTS_VALUE : packet.dts;
    d.packet->duration = packet.duration;
    const int ret = avcodec_send_packet(d.ctx, d.packet);
    av_packet_unref(d.packet);
    if (ret >= 0) return MediaResult::Ok;
    const MediaResult result = ResultFromAv(ret);
    // Again means the packet was not taken: receive frames first, then send the same packet again.
    // Neither result counts as an error, so the error text stays as it was.
    if (result == MediaResult::Again || result == MediaResult::EndOfStream) return result;
    m_lastError = ErrorText(ret);
    return result == MediaResult::OutOfMemory ? result : MediaResult::InvalidData;
}

MediaResult AudioDecoder::SendPacket(const void* data, size_t size, MediaTime pts, MediaTime duration) {
    if (!m_impl->ctx) return MediaResult::NotOpen;
    if (!data || size == 0) return MediaResult::InvalidArgument;
    Packet packet = Packet::FromData(data, size);
    if (packet.Empty()) return MediaResult::OutOfMemory;
    packet.pts = packet.dts = pts;
    packet.duration = duration;
    packet.keyFrame = true;
    return SendPacket(packet);
}

MediaResult AudioDecoder::SendEndOfStream() {
    Impl& d = *m_impl;
    if (!d.ctx) return MediaResult::NotOpen;
    // A null packet starts draining. Repeating the call yields AVERROR_EOF, which is reported as
    // Ok.
    const int ret = avcodec_send_packet(d.ctx, nullptr);
    return ret == AVERROR_EOF ? MediaResult::Ok : ResultFromAv(ret);
}

MediaResult AudioDecoder::ReceiveFrame(AudioFrame& out) {
    Impl& d = *m_impl;
    if (!d.ctx) return MediaResult::NotOpen;
    for (;;) {
        if (d.decoderDrained) {
            // The resampler's tail, then the end.
            if (!d.swr) return MediaResult::EndOfStream;
            const AudioFormat format = d.Format();
            // This is an upper bound, so the buffer is sized for it and trimmed to the real count
            // after conversion.
            const int room = swr_get_out_samples(d.swr, 0);
            if (room <= 0) {
                swr_free(&d.swr);
                return MediaResult::EndOfStream;
            }
            out.data.resize(static_cast<size_t>(room) * format.BytesPerFrame());
            uint8_t* dst = out.data.data();
            // Null input makes swresample give up its buffered samples. Freeing it next makes the
            // following call return EndOfStream.
            const int n = swr_convert(d.swr, &dst, room, nullptr, 0);
            swr_free(&d.swr);
            if (n <= 0) return MediaResult::EndOfStream;
            out.format = format;
            out.data.resize(static_cast<size_t>(n) * format.BytesPerFrame());
            out.frames = n;
            out.pts = d.nextPts;
            out.duration = av_rescale(n, kUnitsPerSecond, format.sampleRate);
            if (d.nextPts != kNoTime) d.nextPts += out.duration;
            return MediaResult::Ok;
        }
        int ret = avcodec_receive_frame(d.ctx, d.frame);
        if (ret == AVERROR_EOF) {
            d.decoderDrained = true;
            continue;
        }
        if (ret < 0) {
            const MediaResult result = ResultFromAv(ret);
            if (result == MediaResult::Again) return result;
            m_lastError = ErrorText(ret);
            return MediaResult::InvalidData;
        }
        AVFrame* f = d.frame;
        // Frames without samples, rate or channels cannot be converted and are skipped.
        if (f->nb_samples <= 0 || f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0) {
            av_frame_unref(f);
            continue;
        }
        d.FixOutput(f);
        ret = d.ConfigureResampler(f);
        if (ret < 0) {
            av_frame_unref(f);
            m_lastError = "cannot convert the samples: " + ErrorText(ret);
            return MediaResult::NotSupported;
        }
        const AudioFormat format = d.Format();
        // Samples still inside the resampler come out before this frame's.
        const MediaTime delay = swr_get_delay(d.swr, kUnitsPerSecond);
        const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        MediaTime pts = ts != AV_NOPTS_VALUE ? ts - delay : d.nextPts;
        const int room = swr_get_out_samples(d.swr, f->nb_samples);
        if (room <= 0) {
            av_frame_unref(f);
            continue;
        }
        out.data.resize(static_cast<size_t>(room) * format.BytesPerFrame());
        uint8_t* dst = out.data.data();
        const int n =
            swr_convert(d.swr, &dst, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        av_frame_unref(f);
        if (n < 0) {
            m_lastError = "cannot convert the samples: " + ErrorText(n);
            return MediaResult::InvalidData;
        }
        // The resampler kept everything, so the loop looks for another frame.
        if (n == 0) continue;
        out.format = format;
        out.data.resize(static_cast<size_t>(n) * format.BytesPerFrame());
        out.frames = n;
        out.pts = pts;
        // At 48000 Hz, 1024 samples last 213333 units of 100 ns.
        out.duration = av_rescale(n, kUnitsPerSecond, format.sampleRate);
        d.nextPts = pts != kNoTime ? pts + out.duration : kNoTime;
        return MediaResult::Ok;
    }
}

void AudioDecoder::Flush() {
    Impl& d = *m_impl;
    if (d.ctx) avcodec_flush_buffers(d.ctx);
    swr_free(&d.swr); // rebuilt, empty, for the next frame
    av_channel_layout_uninit(&d.inLayout);
    d.inRate = 0;
    d.inFormat = -1;
    d.nextPts = kNoTime;
    // Lets packets be sent again after the end was reached.
    d.decoderDrained = false;
}

} // namespace vek::media
