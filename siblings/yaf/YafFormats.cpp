/*
 * Translates between DirectShow audio media types and the forms the decoder side works with, and
 * turns decoded float samples into output bytes. On the input side, ParseInputType reads the wave
 * format block, settles on an FFmpeg codec id through a chain of lookups and fills a StreamInfo
 * for opening the decoder. On the output side, MakeOutputType writes a media type from an
 * OutputFormat and ParseOutputType reads one back, and both must agree on tags, frame sizes and
 * masks. ConvertSamples then writes samples in the agreed format. The functions share no state and
 * work only on their arguments.
 */
#include "siblings/yaf/YafFormats.h"

#include "platform/dshow/Guids.h"
// The DirectShow layer names codecs without a tag by a subtype that carries
// the FFmpeg codec id (its splitter and the built-in source type streams so).
#include "platform/dshow/MediaTypeBuilder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vek::yaf {

namespace {

// These two are compared with the layer flags word inside an MPEG format block, not with
// wFormatTag, where the value 1 would mean PCM.
constexpr WORD kTagMpegLayer1 = 0x0001, kTagMpegLayer3 = 0x0004;
// Tags in use that FFmpeg's table lacks.
constexpr WORD kTagOpus = 0x704F;

// Compares everything except Data1 with the common base GUID, so a match means that Data1 alone
// carries a format tag or FOURCC.
bool IsFourccGuid(const GUID& g) {
    const GUID base = vek::dshow::FourccGuid(0);
    return g.Data2 == base.Data2 && g.Data3 == base.Data3 && std::memcmp(g.Data4, base.Data4, 8) == 0;
}

// Takes the container width, not the count of valid bits, since that is what fixes the byte
// layout. A width without a matching codec gives 0, which callers treat as "not found".
int PcmCodec(WORD tag, int bits) {
    if (tag == WAVE_FORMAT_IEEE_FLOAT) {
        if (bits == 32) return AV_CODEC_ID_PCM_F32LE;
        if (bits == 64) return AV_CODEC_ID_PCM_F64LE;
        return 0;
    }
    switch (bits) {
    case 8:
        return AV_CODEC_ID_PCM_U8;
    case 16:
        return AV_CODEC_ID_PCM_S16LE;
    case 24:
        return AV_CODEC_ID_PCM_S24LE;
    case 32:
        return AV_CODEC_ID_PCM_S32LE;
    default:
        return 0;
    }
}

// Subtypes named by GUID rather than by a format tag.
int CodecFromNamedSubtype(const GUID& subtype) {
    // These GUIDs are matched whole. A result of 0 lets ParseInputType go on to the format tag.
    if (subtype == MEDIASUBTYPE_DOLBY_AC3) return AV_CODEC_ID_AC3;
    if (subtype == MEDIASUBTYPE_DOLBY_DDPLUS) return AV_CODEC_ID_EAC3;
    if (subtype == MEDIASUBTYPE_DOLBY_TRUEHD) return AV_CODEC_ID_TRUEHD;
    if (subtype == MEDIASUBTYPE_DTS || subtype == MEDIASUBTYPE_DTS_HD) return AV_CODEC_ID_DTS;
    if (subtype == MEDIASUBTYPE_MPEG2_AUDIO) return AV_CODEC_ID_MP2;
    if (subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO) return AV_CODEC_ID_PCM_DVD;
    if (subtype == MEDIASUBTYPE_MPEG1AudioPayload || subtype == MEDIASUBTYPE_MPEG1Payload ||
        subtype == MEDIASUBTYPE_MPEG1Packet || subtype == MEDIASUBTYPE_MPEG1Audio)
        return AV_CODEC_ID_MP2;
    return 0;
}

} // namespace

// Writes out only after every check has passed, so a false return leaves the caller's value as it
// was.
bool ParseInputType(const CMediaType& type, InputStreamFormat& out) {
    if (*type.Type() != MEDIATYPE_Audio) return false;
    // 16 bytes are enough for the fields up to wBitsPerSample; a PCM block may end there, without
    // cbSize.
    if (*type.FormatType() != FORMAT_WaveFormatEx || !type.Format() || type.FormatLength() < 16) return false;
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, type.Format(), std::min<size_t>(sizeof(wfx), type.FormatLength()));
    // A block of 17 bytes would have copied half of cbSize, so the field counts only when the
    // whole structure is present.
    if (type.FormatLength() < sizeof(WAVEFORMATEX)) wfx.cbSize = 0;
    if (wfx.nChannels == 0 || wfx.nChannels > 32 || wfx.nSamplesPerSec == 0 || wfx.nSamplesPerSec > 768000)
        return false;
    // The lengths are unsigned, so subtracting without the comparison would wrap to a huge size
    // for a 16-byte block.
    const size_t extraAvailable =
        type.FormatLength() > sizeof(WAVEFORMATEX) ? type.FormatLength() - sizeof(WAVEFORMATEX) : 0;
    // cbSize is the block's own claim; the smaller value keeps the copy below inside the bytes
    // really there.
    const size_t extraSize = std::min<size_t>(wfx.cbSize, extraAvailable);
    const BYTE* extra = type.Format() + sizeof(WAVEFORMATEX);

    WORD tag = wfx.wFormatTag;
    uint64_t mask = 0;
    int validBits = wfx.wBitsPerSample;
    std::vector<uint8_t> codecPrivate(extra, extra + extraSize);
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        // 22 is the size of the fields that the extensible form adds to WAVEFORMATEX. With that
        // many extra bytes present, the copy of the full structure stays inside the block.
        if (extraSize < 22) return false;
        WAVEFORMATEXTENSIBLE ext{};
        std::memcpy(&ext, type.Format(), sizeof(ext));
        mask = ext.dwChannelMask;
        // Zero means not stated and keeps the container width. With 24 valid bits in a 32-bit
        // container, the codec is still chosen by 32 and only info.bitsPerSample becomes 24.
        if (ext.Samples.wValidBitsPerSample) validBits = ext.Samples.wValidBitsPerSample;
        if (!IsFourccGuid(ext.SubFormat)) {
            // Tag 0 skips the tag lookups, leaving the subtype of the media type to name the
            // codec.
            tag = 0;
        } else {
            tag = static_cast<WORD>(ext.SubFormat.Data1);
        }
        // What remains after the extensible fields is the codec's own private data.
        codecPrivate.erase(codecPrivate.begin(), codecPrivate.begin() + 22);
    }

    int codec = 0;
    // The order matters: plain PCM and float go by width, then a subtype GUID wins over the tag,
    // and the tag is looked up last. A PCM width that PcmCodec doesn't know leaves codec at 0 for
    // the subtype lookups further down.
    if (tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT) {
        codec = PcmCodec(tag, wfx.wBitsPerSample);
    } else if (int named = CodecFromNamedSubtype(*type.Subtype())) {
        codec = named;
    } else if (tag == WAVE_FORMAT_MPEG && codecPrivate.size() >= 2) {
        // MPEG1WAVEFORMAT: the layer flags come first.
        const WORD layer = static_cast<WORD>(codecPrivate[0] | codecPrivate[1] << 8);
        // The word is little-endian: bytes 04 00 give 4 and so MP3, 01 00 give MP1. Layer 2, or
        // several flags set together such as 3, ends up as MP2.
        codec = layer == kTagMpegLayer3   ? AV_CODEC_ID_MP3
                : layer == kTagMpegLayer1 ? AV_CODEC_ID_MP1
                                          : AV_CODEC_ID_MP2;
    } else if (tag == kTagOpus) {
        codec = AV_CODEC_ID_OPUS;
    } else if (tag != 0) {
        codec = vek::media::CodecIdFromTag(tag, vek::media::MediaKind::Audio);
    }
    // Else the subtype's FOURCC ("Opus", "mp4a"...), as splitters name codecs without a tag.
    if (!codec && IsFourccGuid(*type.Subtype()))
        codec = vek::media::CodecIdFromTag(type.Subtype()->Data1, vek::media::MediaKind::Audio);
    // Last resort, tried only while no codec has been found; id keeps its scope to this statement.
    if (int id = 0; !codec && vek::dshow::CodecIdFromFfmpegSubtype(*type.Subtype(), id)) codec = id;
    // A known codec id isn't enough: the FFmpeg library in use must also have a decoder for it.
    if (!codec || !avcodec_find_decoder(static_cast<AVCodecID>(codec))) return false;

    // Format blocks that carry no codec data of their own (MPEG layer flags,
    // MP3 frame sizes) are not handed to the decoder.
    const bool privateIsCodecData =
        codec != AV_CODEC_ID_MP1 && codec != AV_CODEC_ID_MP2 && codec != AV_CODEC_ID_MP3 &&
        codec != AV_CODEC_ID_PCM_U8 && codec != AV_CODEC_ID_PCM_S16LE && codec != AV_CODEC_ID_PCM_S24LE &&
        codec != AV_CODEC_ID_PCM_S32LE && codec != AV_CODEC_ID_PCM_F32LE && codec != AV_CODEC_ID_PCM_F64LE;
    out = InputStreamFormat{};
    out.codecId = codec;
    vek::media::StreamInfo& info = out.info;
    info.kind = vek::media::MediaKind::Audio;
    info.codecId = codec;
    info.codecName = vek::media::CodecNameFromId(codec);
    // This is the resolved tag: for an extensible block the low word of its SubFormat, or 0 if
    // that GUID carries no tag.
    info.fourcc = tag;
    info.channels = wfx.nChannels;
    info.channelMask = mask;
    info.sampleRate = static_cast<int>(wfx.nSamplesPerSec);
    info.blockAlign = wfx.nBlockAlign;
    info.bitsPerCodedSample = wfx.wBitsPerSample;
    info.bitsPerSample = validBits;
    // Widened before multiplying, because a byte rate above 536870911 times 8 wouldn't fit in 32
    // bits.
    info.bitRate = static_cast<int64_t>(wfx.nAvgBytesPerSec) * 8;
    if (privateIsCodecData) info.extradata = std::move(codecPrivate);
    return true;
}

// Related codecs share one bit, so a single bit switches a whole family.
int32_t CodecMaskBit(int codecId) {
    switch (codecId) {
    case AV_CODEC_ID_VORBIS:
        return 2;
    case AV_CODEC_ID_AMR_NB:
    case AV_CODEC_ID_AMR_WB:
        return 8;
    case AV_CODEC_ID_FLAC:
        return 32;
    case AV_CODEC_ID_NELLYMOSER:
        return 128;
    case AV_CODEC_ID_PCM_MULAW:
    case AV_CODEC_ID_PCM_ALAW:
        return 256;
    default:
        break;
    }
    // The ADPCM variants have many ids, so they are recognised by the prefix of FFmpeg's
    // descriptor name. An id without a descriptor falls through to 0.
    const AVCodecDescriptor* d = avcodec_descriptor_get(static_cast<AVCodecID>(codecId));
    if (d && d->name && std::strncmp(d->name, "adpcm_", 6) == 0) return 64;
    return 0;
}

// ------------------------------------------------------------------ output

int OutputFormat::BytesPerFrame() const {
    switch (kind) {
    case SampleKind::Int16:
        return channels * 2;
    case SampleKind::Int24:
        return channels * 3;
    case SampleKind::Int32:
    case SampleKind::Float:
        return channels * 4;
    case SampleKind::Spdif:
        // S/PDIF is carried as two 16-bit channels, whatever the channels field says.
        return 4;
    }
    return 0;
}

// On a failed allocation it returns false with type already reset and partly filled, so the caller
// must not use it then.
bool MakeOutputType(const OutputFormat& format, CMediaType& type) {
    type = CMediaType();
    type.SetType(&MEDIATYPE_Audio);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    type.bFixedSizeSamples = TRUE;
    type.bTemporalCompression = FALSE;
    const int channels = format.kind == SampleKind::Spdif ? 2 : format.channels;
    const int bits = format.kind == SampleKind::Int16 || format.kind == SampleKind::Spdif ? 16
                     : format.kind == SampleKind::Int24                                   ? 24
                                                                                          : 32;
    // Samples are tightly packed: 6 channels of 24 bits give 6 * 24 / 8 = 18 bytes, the same
    // figure BytesPerFrame returns.
    const WORD block = static_cast<WORD>(channels * bits / 8);
    type.SetSampleSize(block);
    // Stereo Int16 and stereo Float stay plain; stereo Int24 and anything with 6 channels become
    // extensible. S/PDIF is always plain.
    const bool extensible = format.kind != SampleKind::Spdif && (channels > 2 || bits > 16) &&
                            !(format.kind == SampleKind::Float && channels <= 2);
    if (extensible) {
        auto* ext =
            reinterpret_cast<WAVEFORMATEXTENSIBLE*>(type.AllocFormatBuffer(sizeof(WAVEFORMATEXTENSIBLE)));
        if (!ext) return false;
        ext->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        ext->Format.cbSize = 22;
        ext->Format.nChannels = static_cast<WORD>(channels);
        ext->Format.nSamplesPerSec = static_cast<DWORD>(format.sampleRate);
        ext->Format.wBitsPerSample = static_cast<WORD>(bits);
        ext->Format.nBlockAlign = block;
        ext->Format.nAvgBytesPerSec = static_cast<DWORD>(format.sampleRate) * block;
        // Equal to the container width, since ParseOutputType refuses a differing nonzero value.
        ext->Samples.wValidBitsPerSample = static_cast<WORD>(bits);
        ext->dwChannelMask = static_cast<DWORD>(format.channelMask);
        ext->SubFormat =
            format.kind == SampleKind::Float ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
        type.SetSubtype(&ext->SubFormat);
        return true;
    }
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(type.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    if (!wfx) return false;
    wfx->wFormatTag = format.kind == SampleKind::Spdif   ? WAVE_FORMAT_DOLBY_AC3_SPDIF
                      : format.kind == SampleKind::Float ? WAVE_FORMAT_IEEE_FLOAT
                                                         : WAVE_FORMAT_PCM;
    wfx->nChannels = static_cast<WORD>(channels);
    wfx->nSamplesPerSec = static_cast<DWORD>(format.sampleRate);
    wfx->wBitsPerSample = static_cast<WORD>(bits);
    wfx->nBlockAlign = block;
    wfx->nAvgBytesPerSec = static_cast<DWORD>(format.sampleRate) * block;
    wfx->cbSize = 0;
    // The plain form's subtype is the tag placed in the common base GUID, so subtype and
    // wFormatTag can't disagree.
    const GUID subtype = vek::dshow::FourccGuid(wfx->wFormatTag);
    type.SetSubtype(&subtype);
    return true;
}

// Goes by the format block alone and doesn't look at the subtype. Like ParseInputType, it leaves
// out untouched on failure.
bool ParseOutputType(const CMediaType& type, OutputFormat& out) {
    if (*type.Type() != MEDIATYPE_Audio || *type.FormatType() != FORMAT_WaveFormatEx || !type.Format() ||
        type.FormatLength() < sizeof(WAVEFORMATEX))
        return false;
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, type.Format(), sizeof(wfx));
    WORD tag = wfx.wFormatTag;
    uint64_t mask = 0;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        if (type.FormatLength() < sizeof(WAVEFORMATEXTENSIBLE) || wfx.cbSize < 22) return false;
        WAVEFORMATEXTENSIBLE ext{};
        std::memcpy(&ext, type.Format(), sizeof(ext));
        // Folds the extensible form into the plain tags, so that the checks below serve both.
        if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_PCM)
            tag = WAVE_FORMAT_PCM;
        else if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
            tag = WAVE_FORMAT_IEEE_FLOAT;
        else
            return false;
        // Refuses padded samples such as 24 valid bits in 32, as ConvertSamples fills the whole
        // container.
        if (ext.Samples.wValidBitsPerSample && ext.Samples.wValidBitsPerSample != wfx.wBitsPerSample)
            return false;
        mask = ext.dwChannelMask;
    }
    if (wfx.nSamplesPerSec < 8000 || wfx.nSamplesPerSec > 192000) return false;
    OutputFormat f;
    f.sampleRate = static_cast<int>(wfx.nSamplesPerSec);
    if (tag == WAVE_FORMAT_DOLBY_AC3_SPDIF) {
        if (wfx.nChannels != 2 || wfx.wBitsPerSample != 16) return false;
        f.kind = SampleKind::Spdif;
        f.channels = 2;
        // Front left and right. MakeOutputType doesn't store a mask for S/PDIF, so a format parsed
        // back has 0x3 here, which counts in operator==.
        f.channelMask = 0x3;
        out = f;
        return true;
    }
    if (wfx.nChannels < 1 || wfx.nChannels > 8) return false;
    f.channels = wfx.nChannels;
    if (tag == WAVE_FORMAT_PCM) {
        if (wfx.wBitsPerSample == 16)
            f.kind = SampleKind::Int16;
        else if (wfx.wBitsPerSample == 24)
            f.kind = SampleKind::Int24;
        else if (wfx.wBitsPerSample == 32)
            f.kind = SampleKind::Int32;
        else
            return false;
    } else if (tag == WAVE_FORMAT_IEEE_FLOAT && wfx.wBitsPerSample == 32) {
        f.kind = SampleKind::Float;
    } else {
        return false;
    }
    // Rejects frames with padding: ConvertSamples writes samples without gaps.
    if (wfx.nBlockAlign != f.BytesPerFrame()) return false;
    // A mask is kept only if it names one speaker per channel: 0x3F has 6 bits and suits 6
    // channels, but with 2 channels it becomes 0.
    f.channelMask = mask && __builtin_popcountll(mask) == f.channels ? mask : 0;
    out = f;
    return true;
}

// The out buffer must hold frames * BytesPerFrame() bytes, and for the 16-bit, 32-bit and float
// cases be aligned for that sample type.
void ConvertSamples(const float* in, int64_t frames, const OutputFormat& format, uint8_t* out) {
    const int64_t count = frames * format.channels;
    switch (format.kind) {
    case SampleKind::Int16:
    case SampleKind::Spdif: {
        auto* p = reinterpret_cast<int16_t*>(out);
        // Scaling by 32767 keeps the range symmetric: -1.0 gives -32767, and -32768 is never
        // written. Clamping first keeps louder input from wrapping round.
        for (int64_t i = 0; i < count; ++i)
            p[i] = static_cast<int16_t>(std::lrint(std::clamp(in[i], -1.0f, 1.0f) * 32767.0f));
        break;
    }
    case SampleKind::Int24:
        for (int64_t i = 0; i < count; ++i) {
            // Full scale is 2^23 - 1, which a float holds exactly. The value is stored low byte
            // first: 1.0 gives FF FF 7F and -1.0 gives 01 00 80.
            const auto v = static_cast<int32_t>(std::lrint(std::clamp(in[i], -1.0f, 1.0f) * 8388607.0f));
            out[3 * i] = static_cast<uint8_t>(v);
            out[3 * i + 1] = static_cast<uint8_t>(v >> 8);
            out[3 * i + 2] = static_cast<uint8_t>(v >> 16);
        }
        break;
    case SampleKind::Int32: {
        auto* p = reinterpret_cast<int32_t*>(out);
        // Done in double, because 2147483647 as a float rounds up to 2147483648, which would
        // overflow int32_t at full scale.
        for (int64_t i = 0; i < count; ++i)
            p[i] = static_cast<int32_t>(
                std::llrint(std::clamp(static_cast<double>(in[i]), -1.0, 1.0) * 2147483647.0));
        break;
    }
    case SampleKind::Float: {
        auto* p = reinterpret_cast<float*>(out);
        for (int64_t i = 0; i < count; ++i)
            p[i] = std::clamp(in[i], -1.0f, 1.0f);
        break;
    }
    }
}

} // namespace vek::yaf
