/*
 * Translates between FFmpeg's types and the library's own: error codes, media kinds, channel
 * layouts and codec parameters. FillCodecFields copies a stream's AVCodecParameters into a
 * StreamInfo, and ParamsFromStreamInfo goes the other way, so a decoder can be set up from a
 * StreamInfo alone. The two share the kind mapping and the channel mask rules, so a field added to
 * one usually needs its counterpart in the other. Nothing is kept between calls, and the caller
 * owns both structures.
 */
#include "platform/media/FfmpegUtil.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cstring>

namespace vek::media::detail {

std::string ErrorText(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

// Values of zero and above are success, since many FFmpeg calls return a count or a size. A code
// without a case of its own, an unlisted errno included, ends as InvalidData.
MediaResult ResultFromAv(int averror) {
    if (averror >= 0) return MediaResult::Ok;
    switch (averror) {
    case AVERROR_EOF:
        return MediaResult::EndOfStream;
    case AVERROR(EAGAIN):
        return MediaResult::Again;
    case AVERROR_EXIT:
        return MediaResult::Interrupted;
    case AVERROR(ENOMEM):
        return MediaResult::OutOfMemory;
    case AVERROR(EIO):
        return MediaResult::IoError;
    case AVERROR(EINVAL):
        return MediaResult::InvalidArgument;
    case AVERROR(ENOSYS):
    case AVERROR_PATCHWELCOME:
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_STREAM_NOT_FOUND:
        return MediaResult::NotSupported;
    default:
        return MediaResult::InvalidData;
    }
}

MediaKind KindFromAv(AVMediaType type) {
    switch (type) {
    case AVMEDIA_TYPE_VIDEO:
        return MediaKind::Video;
    case AVMEDIA_TYPE_AUDIO:
        return MediaKind::Audio;
    case AVMEDIA_TYPE_SUBTITLE:
        return MediaKind::Subtitle;
    case AVMEDIA_TYPE_DATA:
        return MediaKind::Data;
    case AVMEDIA_TYPE_ATTACHMENT:
        return MediaKind::Attachment;
    default:
        return MediaKind::Unknown;
    }
}

static AVMediaType AvFromKind(MediaKind kind) {
    switch (kind) {
    case MediaKind::Video:
        return AVMEDIA_TYPE_VIDEO;
    case MediaKind::Audio:
        return AVMEDIA_TYPE_AUDIO;
    case MediaKind::Subtitle:
        return AVMEDIA_TYPE_SUBTITLE;
    case MediaKind::Data:
        return AVMEDIA_TYPE_DATA;
    case MediaKind::Attachment:
        return AVMEDIA_TYPE_ATTACHMENT;
    default:
        return AVMEDIA_TYPE_UNKNOWN;
    }
}

uint64_t ChannelMaskOf(const AVChannelLayout& layout) {
    // The first 18 speaker bits are the same in FFmpeg and WAVEFORMATEXTENSIBLE.
    if (layout.order != AV_CHANNEL_ORDER_NATIVE) return 0;
    // Keeps bits 0 to 17. A 7.1 mask of 0x63F passes unchanged, while a layout with higher speaker
    // bits loses them, so the result can have fewer bits than the layout has channels.
    // ParamsFromStreamInfo checks for that.
    return layout.u.mask & 0x3FFFFull;
}

// Printable four characters: a FOURCC rather than a number (an MPEG-TS stream type).
static bool LooksLikeFourcc(uint32_t tag) {
    // Tests the lowest byte first, the order in which FFmpeg packs tags: 'avc1' is 0x31637661 and
    // passes, while a stream type such as 0x1B fails at its first byte.
    for (int i = 0; i < 4; ++i) {
        const unsigned c = (tag >> (8 * i)) & 0xFF;
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// For video the container's own tag wins if it is printable, then the RIFF table, then the MOV
// table. For audio the codec's RIFF tag comes first. 0 means no tag was found.
static uint32_t SubtypeTag(const AVCodecParameters* par, MediaKind kind) {
    if (kind == MediaKind::Video) {
        if (par->codec_tag && LooksLikeFourcc(par->codec_tag)) return par->codec_tag;
        if (const uint32_t riff = RiffTagFromCodecId(par->codec_id, kind)) return riff;
        // av_codec_get_tag walks a list of tables up to a null entry, so the terminator is
        // required.
        const AVCodecTag* const mov[] = {avformat_get_mov_video_tags(), nullptr};
        return av_codec_get_tag(mov, par->codec_id);
    }
    if (kind == MediaKind::Audio) {
        // The WAVE format tag: from the codec, or the container's when it is one (AVI).
        if (const uint32_t riff = RiffTagFromCodecId(par->codec_id, kind)) return riff;
        // A WAVE format tag has 16 bits. A larger value, such as the four characters 'mp4a',
        // cannot be one and gives 0.
        return par->codec_tag <= 0xFFFF ? par->codec_tag : 0;
    }
    return 0;
}

// Pass a fresh StreamInfo: fields of other media kinds, an invalid sample aspect and a layout that
// cannot be described are left as they were, so old values would survive.
void FillCodecFields(const AVCodecParameters* par, StreamInfo& info) {
    info.kind = KindFromAv(par->codec_type);
    info.codecId = par->codec_id;
    info.codecName = par->codec_id != AV_CODEC_ID_NONE ? avcodec_get_name(par->codec_id) : "";
    info.profile = par->profile;
    info.level = par->level;
    info.codecTag = par->codec_tag;
    info.fourcc = SubtypeTag(par, info.kind);
    // Without extradata both pointers are null, which empties the vector whatever size is
    // recorded.
    info.extradata.assign(par->extradata, par->extradata + (par->extradata ? par->extradata_size : 0));
    info.bitRate = par->bit_rate;
    info.bitsPerCodedSample = par->bits_per_coded_sample;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        info.width = par->width;
        info.height = par->height;
        info.pixelFormat = par->format;
        // An unknown format is -1 and has no name; the null is turned into an empty string because
        // std::string cannot be assigned from null.
        const char* name =
            par->format >= 0 ? av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format)) : nullptr;
        info.pixelFormatName = name ? name : "";
        if (par->sample_aspect_ratio.num > 0 && par->sample_aspect_ratio.den > 0)
            info.sampleAspect = {par->sample_aspect_ratio.num, par->sample_aspect_ratio.den};
        info.interlaced = par->field_order != AV_FIELD_UNKNOWN && par->field_order != AV_FIELD_PROGRESSIVE;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        info.channels = par->ch_layout.nb_channels;
        info.channelMask = ChannelMaskOf(par->ch_layout);
        char name[128] = {};
        if (par->ch_layout.nb_channels > 0 &&
            av_channel_layout_describe(&par->ch_layout, name, sizeof name) > 0)
            info.channelLayoutName = name;
        info.sampleRate = par->sample_rate;
        info.sampleFormat = par->format;
        // The width of a decoded sample, not of the source: 24-bit audio held in S32 gives 4 * 8 =
        // 32. The raw sample width below is used when the format is unknown.
        info.bitsPerSample =
            par->format >= 0 ? av_get_bytes_per_sample(static_cast<AVSampleFormat>(par->format)) * 8 : 0;
        if (!info.bitsPerSample) info.bitsPerSample = par->bits_per_raw_sample;
        info.blockAlign = par->block_align;
        info.frameSize = par->frame_size;
    } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
        info.textSubtitle = desc && (desc->props & AV_CODEC_PROP_TEXT_SUB);
    }
}

// Looks for the codec by id, then by name, then by fourcc. False means no codec was found or
// memory ran out; `par` is then partly filled and still the caller's to free.
bool ParamsFromStreamInfo(const StreamInfo& info, AVCodecParameters* par) {
    par->codec_type = AvFromKind(info.kind);
    int id = info.codecId;
    if (!id && !info.codecName.empty()) id = CodecIdFromName(info.codecName);
    if (!id && info.fourcc) id = CodecIdFromTag(info.fourcc, info.kind);
    if (!id) return false;
    par->codec_id = static_cast<AVCodecID>(id);
    par->codec_tag = info.codecTag;
    par->profile = info.profile;
    par->level = info.level;
    par->bit_rate = info.bitRate;
    par->bits_per_coded_sample = info.bitsPerCodedSample;
    // `par` may hold extradata from earlier use. Pointer and size are cleared together, so they
    // still agree if the allocation below fails.
    av_freep(&par->extradata);
    par->extradata_size = 0;
    if (!info.extradata.empty()) {
        // FFmpeg's bit readers may run past the end of the data, so zeroed padding follows it. The
        // padding is not counted in extradata_size.
        par->extradata =
            static_cast<uint8_t*>(av_mallocz(info.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) return false;
        std::memcpy(par->extradata, info.extradata.data(), info.extradata.size());
        par->extradata_size = static_cast<int>(info.extradata.size());
    }
    if (info.kind == MediaKind::Video) {
        par->width = info.width;
        par->height = info.height;
        par->format = info.pixelFormat;
        if (info.sampleAspect.Valid())
            par->sample_aspect_ratio = {info.sampleAspect.num, info.sampleAspect.den};
    } else if (info.kind == MediaKind::Audio) {
        av_channel_layout_uninit(&par->ch_layout);
        // The mask is used only if it names exactly as many speakers as there are channels: 0x3F
        // with 6 channels is taken, 0x3 with 6 channels falls back to FFmpeg's default layout for
        // 6.
        if (info.channelMask && __builtin_popcountll(info.channelMask) == info.channels)
            av_channel_layout_from_mask(&par->ch_layout, info.channelMask);
        else if (info.channels > 0)
            av_channel_layout_default(&par->ch_layout, info.channels);
        par->sample_rate = info.sampleRate;
        par->format = info.sampleFormat;
        par->block_align = info.blockAlign;
        par->frame_size = info.frameSize;
        // PCM decoders need the sample width when the media type is all they know.
        if (!par->bits_per_coded_sample) par->bits_per_coded_sample = info.bitsPerSample;
    }
    return true;
}

} // namespace vek::media::detail
