/*
 * Cuts a coded AC-3 or DTS byte stream into frames with a libavcodec parser and hands each frame
 * to libavformat's spdif muxer, whose output lands in the caller's vector. Feed points the shared
 * sink at that vector for the length of one call, and the muxer's write callback appends there.
 * Open must have succeeded before Feed does anything. Reset builds the whole state anew from the
 * stored codec, rate and channel count.
 */
#include "siblings/yaf/SpdifPacker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vek::yaf {

struct SpdifPacker::Impl {
    int codecId = 0;
    int sampleRate = 0;
    int channels = 0;
    AVCodecParserContext* parser = nullptr;
    AVCodecContext* parserContext = nullptr;
    AVFormatContext* muxer = nullptr;
    std::vector<uint8_t>* sink = nullptr; // where the muxer's bytes go during a Feed

    ~Impl() { Close(); }

    // Reports the full size even with no sink set, so bytes that come outside a Feed are dropped
    // without a write error in the muxer's I/O context.
    static int WriteBytes(void* opaque, uint8_t* data, int size) {
        auto* self = static_cast<Impl*>(opaque);
        if (self->sink && size > 0) self->sink->insert(self->sink->end(), data, data + size);
        return size;
    }

    void Close() {
        if (muxer) {
            // avformat_free_context frees neither the custom I/O context nor its buffer, so both
            // go first. The buffer is reached through pb because libavformat may have replaced the
            // one given at allocation.
            if (muxer->pb) {
                av_freep(&muxer->pb->buffer);
                avio_context_free(&muxer->pb);
            }
            avformat_free_context(muxer);
            muxer = nullptr;
        }
        if (parser) av_parser_close(parser);
        parser = nullptr;
        avcodec_free_context(&parserContext);
    }

    // On a false return the half-built objects stay in the members; the destructor's Close frees
    // them.
    bool Open() {
        const auto id = static_cast<AVCodecID>(codecId);
        parser = av_parser_init(id);
        parserContext = avcodec_alloc_context3(avcodec_find_decoder(id));
        if (!parser || !parserContext) return false;
        if (avformat_alloc_output_context2(&muxer, nullptr, "spdif", nullptr) < 0 || !muxer) return false;
        constexpr int kBufferSize = 65536;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
        if (!buffer) return false;
        muxer->pb = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &Impl::WriteBytes, nullptr);
        if (!muxer->pb) {
            // No I/O context took the buffer over, so Close could not find it through pb.
            av_free(buffer);
            return false;
        }
        AVStream* stream = avformat_new_stream(muxer, nullptr);
        if (!stream) return false;
        stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        stream->codecpar->codec_id = id;
        stream->codecpar->sample_rate = sampleRate;
        av_channel_layout_default(&stream->codecpar->ch_layout, channels > 0 ? channels : 2);
        stream->time_base = AVRational{1, sampleRate};
        // Whatever the header writes goes to a throwaway vector. The flush must come before the
        // sink is cleared, or those bytes would turn up in the first Feed.
        std::vector<uint8_t> ignored;
        sink = &ignored;
        const bool ok = avformat_write_header(muxer, nullptr) >= 0;
        avio_flush(muxer->pb);
        sink = nullptr;
        return ok;
    }
};

SpdifPacker::SpdifPacker() = default;
SpdifPacker::~SpdifPacker() = default;

bool SpdifPacker::CanCarry(int codecId, int sampleRate) {
    const bool codec = codecId == AV_CODEC_ID_AC3 || codecId == AV_CODEC_ID_DTS;
    const bool rate = sampleRate == 32000 || sampleRate == 44100 || sampleRate == 48000;
    return codec && rate;
}

bool SpdifPacker::Open(int codecId, int sampleRate, int channels) {
    m_impl = std::make_unique<Impl>();
    m_impl->codecId = codecId;
    m_impl->sampleRate = sampleRate;
    m_impl->channels = channels;
    if (!CanCarry(codecId, sampleRate) || !m_impl->Open()) {
        m_impl.reset();
        return false;
    }
    return true;
}

void SpdifPacker::Close() {
    m_impl.reset();
}

bool SpdifPacker::IsOpen() const {
    return m_impl != nullptr;
}

bool SpdifPacker::Feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    if (!m_impl) return false;
    Impl& s = *m_impl;
    s.sink = &out;
    bool ok = true;
    // Size 0 means the end of the stream: the loop runs once without data, which makes the parser
    // give up the frame it holds. With data it goes round until the input is used up, since one
    // parser call returns at most one frame.
    const bool flushing = size == 0;
    for (bool first = true; size > 0 || (flushing && first); first = false) {
        uint8_t* frame = nullptr;
        int frameSize = 0;
        const int used = av_parser_parse2(s.parser, s.parserContext, &frame, &frameSize, data,
                                          static_cast<int>(size), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0) {
            ok = false;
            break;
        }
        data += used;
        size -= static_cast<size_t>(used);
        if (frameSize > 0) {
            AVPacket* packet = av_packet_alloc();
            if (!packet) {
                ok = false;
                break;
            }
            packet->data = frame;
            packet->size = frameSize;
            packet->stream_index = 0;
            // A frame the muxer refuses (damaged) is skipped; the next may do.
            av_write_frame(s.muxer, packet);
            av_packet_free(&packet);
            // Pushes the burst through the 64 KB I/O buffer now, while the sink still points at
            // `out`.
            avio_flush(s.muxer->pb);
        }
        // Neither bytes used nor a frame found: another round would be the same, without end.
        if (used == 0 && frameSize == 0) break;
    }
    s.sink = nullptr;
    return ok;
}

void SpdifPacker::Flush(std::vector<uint8_t>& out) {
    Feed(nullptr, 0, out);
}

void SpdifPacker::Reset() {
    if (!m_impl) return;
    // Copied out first, because Open replaces the Impl that holds them.
    const int codecId = m_impl->codecId, rate = m_impl->sampleRate, channels = m_impl->channels;
    Open(codecId, rate, channels);
}

} // namespace vek::yaf
