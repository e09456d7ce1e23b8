// The input subtypes the FFmpeg decoders are registered for: every FOURCC
// and wave format tag FFmpeg's RIFF and MP4 tables give a codec it can
// decode, the layer's own per-codec subtypes, and the MPEG/Dolby/DTS subtypes
// of the Windows headers. Registering them one by one (rather than "any
// video") keeps the decoders out of connections they cannot take.

#include "platform/dshow/DecoderTypes.h"

#include "platform/dshow/MediaTypeBuilder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <set>

namespace vek::dshow {

namespace {

// libavformat's tag tables: an array of these, ended by AV_CODEC_ID_NONE.
// The type is opaque in the public headers; its layout has not changed since
// the tables were made public.
struct CodecTagEntry {
    enum AVCodecID id;
    unsigned int tag;
};

bool CanDecode(AVCodecID id) {
    return id != AV_CODEC_ID_NONE && avcodec_find_decoder(id) != nullptr;
}

uint32_t Upper(uint32_t tag) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t c = static_cast<uint8_t>(tag >> (8 * i));
        if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
        out |= static_cast<uint32_t>(c) << (8 * i);
    }
    return out;
}

void AddTable(const AVCodecTag* table, bool upperToo, std::set<uint32_t>& tags) {
    const auto* entry = reinterpret_cast<const CodecTagEntry*>(table);
    for (; entry && entry->id != AV_CODEC_ID_NONE; ++entry) {
        if (!CanDecode(entry->id) || entry->tag == 0) continue;
        tags.insert(entry->tag);
        if (upperToo) tags.insert(Upper(entry->tag));
    }
}

std::vector<GUID> Finish(const std::set<uint32_t>& tags, AVMediaType kind, std::vector<GUID> extra) {
    std::vector<GUID> subtypes = std::move(extra);
    for (uint32_t tag : tags) subtypes.push_back(FourccGuid(tag));
    void* it = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&it))
        if (av_codec_is_decoder(codec) && codec->type == kind) subtypes.push_back(FfmpegCodecSubtype(codec->id));
    std::sort(subtypes.begin(), subtypes.end(), [](const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) < 0; });
    subtypes.erase(std::unique(subtypes.begin(), subtypes.end()), subtypes.end());
    return subtypes;
}

} // namespace

std::vector<GUID> VideoDecoderSubtypes() {
    std::set<uint32_t> tags;
    AddTable(avformat_get_riff_video_tags(), false, tags);
    AddTable(avformat_get_mov_video_tags(), true, tags);
    // Raw pictures are the renderers' to take.
    for (uint32_t raw : {MAKEFOURCC('Y', 'V', '1', '2'), MAKEFOURCC('I', '4', '2', '0'), MAKEFOURCC('I', 'Y', 'U', 'V'),
                         MAKEFOURCC('N', 'V', '1', '2'), MAKEFOURCC('Y', 'U', 'Y', '2'), 0u})
        tags.erase(raw);
    return Finish(tags, AVMEDIA_TYPE_VIDEO,
                  {MEDIASUBTYPE_AVC1, MEDIASUBTYPE_H264, MEDIASUBTYPE_HEVC, FourccGuid(MAKEFOURCC('H', 'V', 'C', '1')),
                   MEDIASUBTYPE_MPEG1Payload, MEDIASUBTYPE_MPEG1Packet, MEDIASUBTYPE_MPEG2_VIDEO});
}

std::vector<GUID> AudioDecoderSubtypes() {
    std::set<uint32_t> tags;
    AddTable(avformat_get_riff_audio_tags(), false, tags);
    tags.erase(0u);
    return Finish(tags, AVMEDIA_TYPE_AUDIO,
                  {MEDIASUBTYPE_MPEG1AudioPayload, MEDIASUBTYPE_MPEG1Packet, MEDIASUBTYPE_MPEG1Payload,
                   MEDIASUBTYPE_MPEG2_AUDIO, MEDIASUBTYPE_DOLBY_AC3, MEDIASUBTYPE_DOLBY_DDPLUS, MEDIASUBTYPE_DTS,
                   MEDIASUBTYPE_PCM, MEDIASUBTYPE_IEEE_FLOAT});
}

} // namespace vek::dshow
