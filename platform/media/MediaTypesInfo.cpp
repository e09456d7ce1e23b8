/*
 * Turns codec ids, names and container tags into one another through FFmpeg's tables, and does the
 * arithmetic for picture layouts and audio durations. The functions keep no state of their own,
 * and input they cannot map gives a neutral value such as 0, an empty string or AV_CODEC_ID_NONE
 * rather than an error. DefaultStride and PictureSize belong together: the stride from the first
 * is what the second expects.
 */
#include "platform/media/MediaTypesInfo.h"

#include "platform/media/FfmpegUtil.h"

namespace vek::media {

const char* MediaResultName(MediaResult result) {
    switch (result) {
    case MediaResult::Ok:
        return "ok";
    case MediaResult::EndOfStream:
        return "end of stream";
    case MediaResult::Again:
        return "again";
    case MediaResult::Interrupted:
        return "interrupted";
    case MediaResult::InvalidData:
        return "invalid data";
    case MediaResult::IoError:
        return "i/o error";
    case MediaResult::NotSupported:
        return "not supported";
    case MediaResult::InvalidArgument:
        return "invalid argument";
    case MediaResult::NotOpen:
        return "not open";
    case MediaResult::OutOfMemory:
        return "out of memory";
    case MediaResult::DeviceError:
        return "device error";
    }
    return "unknown";
}

uint32_t MakeFourcc(char a, char b, char c, char d) {
    // Each char passes through uint8_t so that one above 0x7F is not sign-extended over the other
    // bytes; the last is widened to 32 bits unsigned because its shift reaches the top bit. The
    // first character lands in the lowest byte: H, 2, 6, 4 give 0x34363248.
    return static_cast<uint8_t>(a) | static_cast<uint8_t>(b) << 8 | static_cast<uint8_t>(c) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

int CodecIdFromName(const std::string& name) {
    if (name.empty()) return AV_CODEC_ID_NONE;
    // Codec names are tried first; the second lookup accepts the name of a particular decoder and
    // gives the codec it decodes.
    if (const AVCodecDescriptor* desc = avcodec_descriptor_get_by_name(name.c_str())) return desc->id;
    if (const AVCodec* codec = avcodec_find_decoder_by_name(name.c_str())) return codec->id;
    return AV_CODEC_ID_NONE;
}

std::string CodecNameFromId(int codecId) {
    if (codecId <= 0) return {};
    const AVCodecDescriptor* desc = avcodec_descriptor_get(static_cast<AVCodecID>(codecId));
    return desc ? desc->name : "";
}

int CodecIdFromTag(uint32_t tag, MediaKind kind) {
    if (!tag) return AV_CODEC_ID_NONE;
    AVCodecID id = AV_CODEC_ID_NONE;
    if (kind == MediaKind::Video) {
        // FFmpeg takes a list of tables ended by a null pointer, hence the second element.
        const AVCodecTag* const riff[] = {avformat_get_riff_video_tags(), nullptr};
        const AVCodecTag* const mov[] = {avformat_get_mov_video_tags(), nullptr};
        id = av_codec_get_id(riff, tag);
        if (id == AV_CODEC_ID_NONE) id = av_codec_get_id(mov, tag);
    } else if (kind == MediaKind::Audio) {
        const AVCodecTag* const riff[] = {avformat_get_riff_audio_tags(), nullptr};
        const AVCodecTag* const mov[] = {avformat_get_mov_audio_tags(), nullptr};
        id = av_codec_get_id(riff, tag);
        if (id == AV_CODEC_ID_NONE) id = av_codec_get_id(mov, tag);
    }
    return id;
}

uint32_t RiffTagFromCodecId(int codecId, MediaKind kind) {
    if (codecId <= 0) return 0;
    const AVCodecTag* table = kind == MediaKind::Video   ? avformat_get_riff_video_tags()
                              : kind == MediaKind::Audio ? avformat_get_riff_audio_tags()
                                                         : nullptr;
    if (!table) return 0;
    const AVCodecTag* const tables[] = {table, nullptr};
    return av_codec_get_tag(tables, static_cast<AVCodecID>(codecId));
}

const char* PictureFormatName(PictureFormat format) {
    switch (format) {
    case PictureFormat::YV12:
        return "YV12";
    case PictureFormat::I420:
        return "I420";
    case PictureFormat::NV12:
        return "NV12";
    case PictureFormat::YUY2:
        return "YUY2";
    case PictureFormat::RGB32:
        return "RGB32";
    case PictureFormat::RGB24:
        return "RGB24";
    }
    return "?";
}

int DefaultStride(PictureFormat format, int width) {
    if (width <= 0) return 0;
    switch (format) {
    case PictureFormat::YV12:
    case PictureFormat::I420:
    case PictureFormat::NV12:
        // Rounded up to even so that stride/2 covers the chroma of an odd last column: width 5
        // gives 6, and chroma rows of 3.
        return (width + 1) & ~1;
    case PictureFormat::YUY2:
        // Two pixels share four bytes, so width 5 takes 12 bytes.
        return ((width + 1) & ~1) * 2;
    case PictureFormat::RGB32:
        return width * 4;
    case PictureFormat::RGB24:
        // Width 5 needs 15 bytes and is padded to 16.
        return (width * 3 + 3) & ~3;
    }
    return 0;
}

size_t PictureSize(PictureFormat format, int stride, int height) {
    if (stride <= 0 || height <= 0) return 0;
    const size_t s = static_cast<size_t>(stride), h = static_cast<size_t>(height);
    const size_t ch = (h + 1) / 2;
    switch (format) {
    case PictureFormat::YV12:
    case PictureFormat::I420:
        // Halving the stride before multiplying matches chroma rows of stride/2 even when the
        // stride is odd. Stride 6 and height 5 give 30 + 2 * 3 * 3 = 48 bytes, the odd height
        // counting three chroma rows.
        return s * h + 2 * (s / 2) * ch;
    case PictureFormat::NV12:
        return s * h + s * ch;
    case PictureFormat::YUY2:
    case PictureFormat::RGB32:
    case PictureFormat::RGB24:
        return s * h;
    }
    return 0;
}

MediaTime BytesToTime(const AudioFormat& format, int64_t bytes) {
    if (!format.Valid() || bytes <= 0) return 0;
    // A trailing partial frame is dropped. For 16-bit stereo at 44100 Hz, 176400 bytes are 44100
    // frames, or 10,000,000 units.
    const int64_t frames = bytes / format.BytesPerFrame();
    return av_rescale(frames, kUnitsPerSecond, format.sampleRate);
}

int64_t TimeToBytes(const AudioFormat& format, MediaTime time) {
    if (!format.Valid() || time <= 0) return 0;
    // Rounds to the nearest frame before multiplying, so the result is a multiple of the frame
    // size; kNoTime is negative and has already given 0.
    return av_rescale(time, format.sampleRate, kUnitsPerSecond) * format.BytesPerFrame();
}

} // namespace vek::media
