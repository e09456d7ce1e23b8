/*
 * Translates between the demuxer's StreamInfo and DirectShow media types in both directions. Going
 * out, MediaTypesForStream picks a builder by stream kind, and the builder appends finished types
 * to a list; a stream that cannot be described, or a failed allocation, leaves the list short or
 * empty instead of raising an error. Coming back, StreamInfoFromMediaType validates the format
 * block, finds the codec and rebuilds the extradata. The two directions must stay in step: they
 * share the FOURCC lookup, the private codec-id subtype and the convention that parameter sets
 * travel with two-byte lengths. A change to one side usually needs its mirror image in the other.
 */
#include "platform/dshow/MediaTypeBuilder.h"

#include "platform/text/TextConv.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

namespace vek::dshow {

using vek::media::MediaKind;
using vek::media::PictureFormat;
using vek::media::StreamInfo;

namespace {

// {xxxxxxxx-0000-4B45-9656-46464D504547}: the FFmpeg codec id in the first field.
constexpr GUID kFfmpegCodecTail = {0, 0x0000, 0x4B45, {0x96, 0x56, 0x46, 0x46, 0x4D, 0x50, 0x45, 0x47}};

// The first character lands in the lowest byte, so 'A','V','C','1' gives 0x31435641. Going through
// uint8_t first keeps a negative char from spreading its sign bits over the other bytes.
constexpr uint32_t Fourcc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// Works byte by byte and changes only the ASCII letters a to z: avc1 (0x31637661) becomes AVC1
// (0x31435641), while digits and binary bytes pass through.
uint32_t UpperFourcc(uint32_t fourcc) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t c = static_cast<uint8_t>(fourcc >> (8 * i));
        if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
        out |= static_cast<uint32_t>(c) << (8 * i);
    }
    return out;
}

bool IsH264(const StreamInfo& s) {
    return s.codecName == "h264";
}
bool IsHevc(const StreamInfo& s) {
    return s.codecName == "hevc";
}

// An avcC/hvcC record (as opposed to Annex B start codes or nothing).
bool HasConfigRecord(const StreamInfo& s) {
    // Byte 0 of both record types is the version, 1, whereas an Annex B start code begins with 0.
    // The seven-byte minimum lets later code read the profile, level and length-size bytes without
    // checking again.
    return !s.extradata.empty() && s.extradata[0] == 1 && s.extradata.size() >= 7;
}

// The parameter sets of an avcC record, each with a two-byte length.
bool AvcParameterSets(const std::vector<uint8_t>& avcc, std::vector<uint8_t>& out, int& nalLengthSize) {
    // On success the sets are appended to out in record order, SPS first. On false, out may
    // already hold some of them, so the caller must not use it.
    if (avcc.size() < 7) return false;
    // The record stores the size minus one in two bits, so 0xFF means 4. This is the width of the
    // NAL lengths in the samples, not of the two-byte lengths inside the record.
    nalLengthSize = (avcc[4] & 3) + 1;
    size_t pos = 5;
    // Pass 0 walks the SPS list, whose count shares its byte with three reserved bits; pass 1
    // walks the PPS list, whose count takes the whole byte.
    for (int pass = 0; pass < 2; ++pass) {
        // A record that ends right after its SPS list is accepted as having no PPS.
        if (pos >= avcc.size()) return pass == 1;
        int count = pass == 0 ? (avcc[pos] & 0x1F) : avcc[pos];
        ++pos;
        for (int i = 0; i < count; ++i) {
            if (pos + 2 > avcc.size()) return false;
            const size_t len = (static_cast<size_t>(avcc[pos]) << 8) | avcc[pos + 1];
            if (pos + 2 + len > avcc.size()) return false;
            // The copy starts at the length field, not after it, so a set of 25 bytes adds 27. The
            // sequence header of MPEG2VIDEOINFO uses this same prefixed layout.
            out.insert(out.end(), avcc.begin() + static_cast<ptrdiff_t>(pos),
                       avcc.begin() + static_cast<ptrdiff_t>(pos + 2 + len));
            pos += 2 + len;
        }
    }
    return true;
}

// The NAL units of an hvcC record, each with a two-byte length.
bool HevcParameterSets(const std::vector<uint8_t>& hvcc, std::vector<uint8_t>& out, int& nalLengthSize) {
    // The fixed part of an hvcC is 23 bytes long, with the length size in byte 21 and the number
    // of arrays in byte 22.
    if (hvcc.size() < 23) return false;
    nalLengthSize = (hvcc[21] & 3) + 1;
    const int arrays = hvcc[22];
    size_t pos = 23;
    for (int a = 0; a < arrays; ++a) {
        if (pos + 3 > hvcc.size()) return false;
        // The byte at pos holds the array's NAL type and is skipped, because each NAL unit repeats
        // its type in its own header. The next two bytes are the count, high byte first.
        const int count = (hvcc[pos + 1] << 8) | hvcc[pos + 2];
        pos += 3;
        for (int i = 0; i < count; ++i) {
            if (pos + 2 > hvcc.size()) return false;
            const size_t len = (static_cast<size_t>(hvcc[pos]) << 8) | hvcc[pos + 1];
            if (pos + 2 + len > hvcc.size()) return false;
            out.insert(out.end(), hvcc.begin() + static_cast<ptrdiff_t>(pos),
                       hvcc.begin() + static_cast<ptrdiff_t>(pos + 2 + len));
            pos += 2 + len;
        }
    }
    return true;
}

// Splits two-byte-length NAL units; false when the lengths do not add up.
bool SplitLengthPrefixed(const BYTE* data, size_t size, std::vector<std::vector<uint8_t>>& nals) {
    // For example, 00 02 67 64 00 01 68 splits into {67 64} and {68}.
    size_t pos = 0;
    while (pos < size) {
        if (pos + 2 > size) return false;
        const size_t len = (static_cast<size_t>(data[pos]) << 8) | data[pos + 1];
        pos += 2;
        // Refusing a zero length guarantees that each unit has at least one byte, which BuildAvcC
        // relies on when it reads nal[0].
        if (len == 0 || pos + len > size) return false;
        nals.emplace_back(data + pos, data + pos + len);
        pos += len;
    }
    return !nals.empty();
}

// Rebuilds the record that AvcParameterSets takes apart. Units are sorted by the type in their low
// five bits, 7 for SPS and 8 for PPS, and other types are dropped.
std::vector<uint8_t> BuildAvcC(const std::vector<std::vector<uint8_t>>& nals, int nalLengthSize) {
    std::vector<const std::vector<uint8_t>*> sps, pps;
    for (const auto& nal : nals) {
        const int type = nal[0] & 0x1F;
        if (type == 7)
            sps.push_back(&nal);
        else if (type == 8)
            pps.push_back(&nal);
    }
    // Profile, compatibility and level are copied from bytes 1 to 3 of the first SPS, so without
    // one of at least four bytes no record can be made and the result is empty.
    if (sps.empty() || sps.front()->size() < 4) return {};
    // The reserved bits above the two small fields are written as ones: a length size of 4 gives
    // 0xFC | 3 = 0xFF, and a single SPS gives 0xE0 | 1 = 0xE1.
    std::vector<uint8_t> out = {1, (*sps.front())[1], (*sps.front())[2], (*sps.front())[3],
                                static_cast<uint8_t>(0xFC | ((std::clamp(nalLengthSize, 1, 4) - 1) & 3)),
                                static_cast<uint8_t>(0xE0 | (sps.size() & 0x1F))};
    auto put = [&](const std::vector<uint8_t>& nal) {
        out.push_back(static_cast<uint8_t>(nal.size() >> 8));
        out.push_back(static_cast<uint8_t>(nal.size()));
        out.insert(out.end(), nal.begin(), nal.end());
    };
    for (const auto* nal : sps) put(*nal);
    out.push_back(static_cast<uint8_t>(pps.size()));
    for (const auto* nal : pps) put(*nal);
    return out;
}

// A minimal hvcC: FFmpeg's decoder reads only the NAL length size and the arrays.
std::vector<uint8_t> BuildHvcC(const std::vector<std::vector<uint8_t>>& nals, int nalLengthSize) {
    // The 23 header bytes start at zero and only the version, the length size and the array count
    // are filled in; the profile and level fields stay zero.
    std::vector<uint8_t> out(23, 0);
    out[0] = 1;
    out[21] = static_cast<uint8_t>(0xFC | ((std::clamp(nalLengthSize, 1, 4) - 1) & 3));
    std::vector<int> types;
    for (const auto& nal : nals) {
        // An HEVC NAL header takes two bytes, so shorter units are ignored. The collecting loop
        // below applies the same test, which keeps the counts equal to what is written.
        if (nal.size() < 2) continue;
        const int type = (nal[0] >> 1) & 0x3F;
        // Types are kept in order of first appearance, so units arriving as VPS, SPS, PPS (32, 33,
        // 34) produce their arrays in that order.
        if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    }
    out[22] = static_cast<uint8_t>(types.size());
    for (int type : types) {
        std::vector<const std::vector<uint8_t>*> ofType;
        for (const auto& nal : nals)
            if (nal.size() >= 2 && ((nal[0] >> 1) & 0x3F) == type) ofType.push_back(&nal);
        // The top bit marks the array as complete; with type 33 the byte is 0x80 | 0x21 = 0xA1.
        out.push_back(static_cast<uint8_t>(0x80 | type));
        out.push_back(static_cast<uint8_t>(ofType.size() >> 8));
        out.push_back(static_cast<uint8_t>(ofType.size()));
        for (const auto* nal : ofType) {
            out.push_back(static_cast<uint8_t>(nal->size() >> 8));
            out.push_back(static_cast<uint8_t>(nal->size()));
            out.insert(out.end(), nal->begin(), nal->end());
        }
    }
    return out;
}

// FOURCCs some containers give that FFmpeg's public RIFF and MP4 tables do not
// know (RealMedia's own table is internal to libavformat).
struct ContainerFourcc {
    // Must be written in capitals, since the lookup compares it with the upper-cased FOURCC.
    uint32_t fourcc;
    const char* codec;
};
constexpr ContainerFourcc kContainerFourccs[] = {
    {Fourcc('R', 'V', '1', '0'), "rv10"}, {Fourcc('R', 'V', '2', '0'), "rv20"},
    {Fourcc('R', 'V', 'T', 'R'), "rv20"}, {Fourcc('R', 'V', '3', '0'), "rv30"},
    {Fourcc('R', 'V', '4', '0'), "rv40"}, {Fourcc('C', 'L', 'V', '1'), "clearvideo"},
};

// The codec of a video FOURCC, as the decoders read it back; 0 unknown.
int VideoCodecIdFromFourcc(uint32_t fourcc) {
    // The H.264 and HEVC spellings and the table above are matched without regard to case, and
    // they take precedence over the general tag lookup.
    const uint32_t upper = UpperFourcc(fourcc);
    if (upper == Fourcc('A', 'V', 'C', '1') || upper == Fourcc('H', '2', '6', '4') ||
        upper == Fourcc('X', '2', '6', '4') || upper == Fourcc('A', 'V', 'C', '3'))
        return vek::media::CodecIdFromName("h264");
    if (upper == Fourcc('H', 'V', 'C', '1') || upper == Fourcc('H', 'E', 'V', '1') ||
        upper == Fourcc('H', 'E', 'V', 'C') || upper == Fourcc('H', '2', '6', '5'))
        return vek::media::CodecIdFromName("hevc");
    for (const ContainerFourcc& entry : kContainerFourccs)
        if (entry.fourcc == upper) return vek::media::CodecIdFromName(entry.codec);
    // The general lookup gets the FOURCC with its original case, not the upper-cased copy.
    return vek::media::CodecIdFromTag(fourcc, MediaKind::Video);
}

// Scales the frame size by the sample aspect and reduces the result: 720x576 with samples of 16:15
// gives 11520:8640, and dividing by 2880 leaves 4:3. Without a valid sample aspect the pixels
// count as square.
void AspectOf(const StreamInfo& s, DWORD& x, DWORD& y) {
    int64_t ax = s.width, ay = s.height;
    if (s.sampleAspect.Valid()) {
        ax *= s.sampleAspect.num;
        ay *= s.sampleAspect.den;
    }
    // An unknown or negative size yields 0:0, and the early return also keeps gcd from returning
    // zero as a divisor.
    if (ax <= 0 || ay <= 0) {
        x = y = 0;
        return;
    }
    const int64_t g = std::gcd(ax, ay);
    x = static_cast<DWORD>(ax / g);
    y = static_cast<DWORD>(ay / g);
}

// Fills the fields that VIDEOINFOHEADER and VIDEOINFOHEADER2 have in common. They are passed one
// by one because the two structures place them at different offsets. The caller copies the extra
// bytes itself; here they only enter biSize.
void FillVideoHeader(const StreamInfo& s, uint32_t compression, RECT& source, RECT& target, DWORD& bitRate,
                     REFERENCE_TIME& frameTime, BITMAPINFOHEADER& bmi, size_t extra) {
    source = {0, 0, s.width, s.height};
    target = source;
    // The rate is clamped while still 64 bits wide, so a negative value becomes 0 and a huge one
    // saturates instead of wrapping.
    bitRate = static_cast<DWORD>(std::clamp<int64_t>(s.bitRate, 0, 0xFFFFFFFF));
    frameTime = s.frameDuration;
    // Private data counts as part of the bitmap header: 32 bytes of it make biSize 40 + 32 = 72.
    // The MPEG2VIDEOINFO path passes 0, because its parameter sets have a field of their own.
    bmi.biSize = static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + extra);
    bmi.biWidth = s.width;
    bmi.biHeight = s.height;
    bmi.biPlanes = 1;
    bmi.biBitCount = static_cast<WORD>(s.bitsPerCodedSample > 0 ? s.bitsPerCodedSample : 24);
    bmi.biCompression = compression;
    bmi.biSizeImage = static_cast<DWORD>(std::max(0, s.width) * std::max(0, s.height) * 3);
}

// H.264 and HEVC with a usable configuration record get a single FORMAT_MPEG2Video type.
// Everything else gets a VideoInfo2 and VideoInfo pair, and possibly a second pair under the
// codec-id subtype.
void VideoTypes(const StreamInfo& s, std::vector<CMediaType>& out) {
    const bool h264 = IsH264(s), hevc = IsHevc(s);
    uint32_t fourcc = s.fourcc;
    if (!fourcc && !s.codecId) return;
    // A FOURCC read back as another codec would feed the wrong decoder: such
    // streams go by the codec id alone (biCompression keeps the FOURCC).
    const int fourccCodec = fourcc ? VideoCodecIdFromFourcc(fourcc) : 0;
    // Without a codec id there is nothing to compare against, so the FOURCC alone decides.
    const bool byFourcc = fourcc && (!s.codecId || fourccCodec == s.codecId);
    GUID subtype = byFourcc ? FourccGuid(fourcc) : FfmpegCodecSubtype(s.codecId);
    // The stock decoders are registered for the FOURCCs of FFmpeg's public
    // tables only: other FOURCCs (RealVideo's) add the codec-id subtype as an
    // alternative, so that the mapper finds a decoder for them.
    const bool withCodecSubtype =
        byFourcc && s.codecId && vek::media::CodecIdFromTag(fourcc, MediaKind::Video) != s.codecId && !h264 && !hevc;

    std::vector<uint8_t> sets;
    int nalLength = 4;
    // HasConfigRecord has to come first, as the parsers check the length but not the version byte.
    // A record that fails to parse falls through to the plain types below, which carry the
    // extradata unchanged.
    if ((h264 || hevc) && HasConfigRecord(s) &&
        (h264 ? AvcParameterSets(s.extradata, sets, nalLength) : HevcParameterSets(s.extradata, sets, nalLength))) {
        // Whatever FOURCC the container gave, the type now says AVC1 or HVC1, in both the subtype
        // and biCompression, to match the length-prefixed parameter sets.
        fourcc = h264 ? Fourcc('A', 'V', 'C', '1') : Fourcc('H', 'V', 'C', '1');
        CMediaType mt(&MEDIATYPE_Video);
        mt.SetSubtype(&(subtype = FourccGuid(fourcc)));
        mt.SetFormatType(&FORMAT_MPEG2Video);
        mt.SetTemporalCompression(TRUE);
        mt.SetVariableSize();
        // Measured from the start of dwSequenceHeader, because the sets overlay that member. The
        // minimum of 4 keeps the whole DWORD inside the block even when there are no sets.
        const size_t size = offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + std::max<size_t>(sets.size(), 4);
        auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormatBuffer(static_cast<ULONG>(size)));
        if (!info) return;
        VIDEOINFOHEADER2& hdr = info->hdr;
        FillVideoHeader(s, fourcc, hdr.rcSource, hdr.rcTarget, hdr.dwBitRate, hdr.AvgTimePerFrame, hdr.bmiHeader, 0);
        AspectOf(s, hdr.dwPictAspectRatioX, hdr.dwPictAspectRatioY);
        if (s.interlaced) hdr.dwInterlaceFlags = AMINTERLACE_IsInterlaced;
        // This is the true length of the sets, which can be smaller than the space reserved above.
        info->cbSequenceHeader = static_cast<DWORD>(sets.size());
        // Bytes 1 and 3 of an avcC are its profile and level, for example 100 and 41 for High at
        // 4.1. HEVC takes both from the stream, where a negative value becomes 0.
        info->dwProfile = static_cast<DWORD>(h264 ? s.extradata[1] : std::max(0, s.profile));
        info->dwLevel = static_cast<DWORD>(h264 ? s.extradata[3] : std::max(0, s.level));
        // For these formats dwFlags carries the NAL length size, from 1 to 4.
        // StreamInfoFromMediaType needs it to rebuild the record.
        info->dwFlags = static_cast<DWORD>(nalLength);
        std::memcpy(reinterpret_cast<BYTE*>(info) + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), sets.data(),
                    sets.size());
        out.push_back(mt);
        return;
    }

    // The private data (RealVideo's, MPEG-4's VOL header...) follows the header.
    const std::vector<uint8_t>& extra = s.extradata;
    // Adds two types for one subtype, the VideoInfo2 form first because only it can carry the
    // picture aspect and the interlace flag. Returns false when a format block cannot be
    // allocated.
    auto push = [&](const GUID& sub) {
        {
            CMediaType mt(&MEDIATYPE_Video);
            mt.SetSubtype(&sub);
            mt.SetFormatType(&FORMAT_VideoInfo2);
            mt.SetTemporalCompression(TRUE);
            mt.SetVariableSize();
            auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(
                mt.AllocFormatBuffer(static_cast<ULONG>(sizeof(VIDEOINFOHEADER2) + extra.size())));
            if (!vih) return false;
            FillVideoHeader(s, fourcc, vih->rcSource, vih->rcTarget, vih->dwBitRate, vih->AvgTimePerFrame,
                            vih->bmiHeader, extra.size());
            AspectOf(s, vih->dwPictAspectRatioX, vih->dwPictAspectRatioY);
            if (s.interlaced) vih->dwInterlaceFlags = AMINTERLACE_IsInterlaced;
            // The bitmap header is the last member of the structure, so vih + 1 is exactly where
            // biSize says the private data lies.
            if (!extra.empty()) std::memcpy(reinterpret_cast<BYTE*>(vih + 1), extra.data(), extra.size());
            out.push_back(mt);
        }
        CMediaType mt(&MEDIATYPE_Video);
        mt.SetSubtype(&sub);
        mt.SetFormatType(&FORMAT_VideoInfo);
        mt.SetTemporalCompression(TRUE);
        mt.SetVariableSize();
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(
            mt.AllocFormatBuffer(static_cast<ULONG>(sizeof(VIDEOINFOHEADER) + extra.size())));
        if (!vih) return false;
        FillVideoHeader(s, fourcc, vih->rcSource, vih->rcTarget, vih->dwBitRate, vih->AvgTimePerFrame,
                        vih->bmiHeader, extra.size());
        if (!extra.empty()) std::memcpy(reinterpret_cast<BYTE*>(vih + 1), extra.data(), extra.size());
        out.push_back(mt);
        return true;
    };
    // The codec-id pair goes after the FOURCC pair and is skipped once an allocation has failed.
    // Both pairs keep the same biCompression.
    if (push(subtype) && withCodecSubtype) push(FfmpegCodecSubtype(s.codecId));
}

// For audio, the fourcc field holds the wave format tag, which is what is compared here.
bool IsPcmCodec(const StreamInfo& s) {
    return s.fourcc == WAVE_FORMAT_PCM || s.fourcc == WAVE_FORMAT_IEEE_FLOAT;
}

void AudioTypes(const StreamInfo& s, std::vector<CMediaType>& out) {
    // Wave format tags are 16 bits wide. A larger value, such as the mp4a of an MP4 file, is not a
    // tag, so the stream is described by its codec id instead.
    const uint32_t tag = s.fourcc <= 0xFFFF ? s.fourcc : 0;
    if (!tag && !s.codecId) return;
    const GUID subtype = tag ? FourccGuid(tag) : FfmpegCodecSubtype(s.codecId);
    const int bits = s.bitsPerCodedSample > 0 ? s.bitsPerCodedSample : s.bitsPerSample;
    // Plain WAVEFORMATEX is kept for PCM up to two channels and 16 bits. Stereo at 24 bits or six
    // channels at 16 bits need the extensible form, which adds a channel mask.
    const bool extensible = IsPcmCodec(s) && (s.channels > 2 || bits > 16);
    const size_t head = extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    // The conditional produces a temporary, either empty or a copy of the extradata, and binding
    // it to the reference keeps it alive to the end of the function. The extensible form has no
    // room for private data, since its own fields occupy that space.
    const std::vector<uint8_t>& extra = extensible ? std::vector<uint8_t>{} : s.extradata;
    // cbSize is a WORD, so larger private data could not be described; such a stream gets no type
    // at all.
    if (extra.size() > 0xFFFF - 22) return;

    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(static_cast<ULONG>(head + extra.size())));
    if (!wfx) return;
    wfx->wFormatTag = static_cast<WORD>(extensible ? WAVE_FORMAT_EXTENSIBLE : tag);
    wfx->nChannels = static_cast<WORD>(std::clamp(s.channels, 0, 0xFFFF));
    wfx->nSamplesPerSec = static_cast<DWORD>(std::max(0, s.sampleRate));
    wfx->wBitsPerSample = static_cast<WORD>(std::clamp(bits, 0, 0xFFFF));
    if (IsPcmCodec(s)) {
        // Six channels of 16 bits make a block of 6 * 16 / 8 = 12 bytes, and at 48000 Hz that is
        // 576000 bytes a second. The block is also the fixed sample size.
        wfx->nBlockAlign = static_cast<WORD>(wfx->nChannels * wfx->wBitsPerSample / 8);
        wfx->nAvgBytesPerSec = wfx->nSamplesPerSec * wfx->nBlockAlign;
        mt.SetSampleSize(wfx->nBlockAlign);
    } else {
        // A compressed stream's block size and rate cannot be derived from its channels and bits,
        // so they come from the container. The rate is turned from bits into bytes.
        wfx->nBlockAlign = static_cast<WORD>(std::clamp(s.blockAlign, 0, 0xFFFF));
        wfx->nAvgBytesPerSec = static_cast<DWORD>(std::clamp<int64_t>(s.bitRate / 8, 0, 0xFFFFFFFF));
        mt.SetVariableSize();
    }
    if (extensible) {
        auto* ext = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(wfx);
        // The extension is the difference between the two structures, 40 - 18 = 22 bytes.
        wfx->cbSize = 22;
        ext->Samples.wValidBitsPerSample = wfx->wBitsPerSample;
        ext->dwChannelMask = static_cast<DWORD>(s.channelMask);
        // wFormatTag now says only that the format is extensible, so SubFormat has to tell integer
        // from float samples.
        ext->SubFormat = s.fourcc == WAVE_FORMAT_IEEE_FLOAT ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    } else {
        wfx->cbSize = static_cast<WORD>(extra.size());
        if (!extra.empty()) std::memcpy(reinterpret_cast<BYTE*>(wfx) + sizeof(WAVEFORMATEX), extra.data(), extra.size());
    }
    out.push_back(mt);
}

void SubtitleTypes(const StreamInfo& s, std::vector<CMediaType>& out) {
    GUID subtype;
    if (s.codecName == "ass" || s.codecName == "ssa") {
        const std::string header(s.extradata.begin(), s.extradata.end());
        // A header that has both style sections, or neither, counts as ASS; only the old section
        // on its own selects SSA.
        subtype = header.find("[V4 Styles]") != std::string::npos && header.find("[V4+ Styles]") == std::string::npos
                      ? MEDIASUBTYPE_SSA
                      : MEDIASUBTYPE_ASS;
    } else if (s.textSubtitle) {
        subtype = MEDIASUBTYPE_UTF8;
    } else {
        subtype = FfmpegCodecSubtype(s.codecId);
        // Without a codec id the private subtype would identify nothing, and
        // CodecIdFromFfmpegSubtype would reject it.
        if (!s.codecId) return;
    }
    CMediaType mt(&MEDIATYPE_Subtitle);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_SubtitleInfo);
    mt.SetVariableSize();
    auto* info = reinterpret_cast<SUBTITLEINFO*>(
        mt.AllocFormatBuffer(static_cast<ULONG>(sizeof(SUBTITLEINFO) + s.extradata.size())));
    if (!info) return;
    // Tells the receiver where the codec's private data starts, directly behind the fixed
    // structure.
    info->dwOffset = sizeof(SUBTITLEINFO);
    // The block arrives zeroed, so a shorter code such as "en" leaves the last position zero.
    for (size_t i = 0; i < 3 && i < s.language.size(); ++i) info->IsoLang[i] = s.language[i];
    // The title goes through wide text to UTF-16 because TrackName takes 16-bit units. Titles are
    // cut after 255 of them.
    const std::u16string title = vek::text::WideToUtf16(vek::text::Utf8ToWide(s.title));
    for (size_t i = 0; i < title.size() && i < 255; ++i) info->TrackName[i] = static_cast<uint16_t>(title[i]);
    if (!s.extradata.empty())
        std::memcpy(reinterpret_cast<BYTE*>(info) + sizeof(SUBTITLEINFO), s.extradata.data(), s.extradata.size());
    out.push_back(mt);
}

// The still picture of an attached picture stream: one compressed frame.
void PictureTypes(const StreamInfo& s, std::vector<CMediaType>& out) {
    // Works on a copy so that the caller's stream keeps its extradata. Without extradata
    // VideoTypes cannot take the MPEG2VIDEOINFO path. A missing FOURCC is filled in from the codec
    // id.
    StreamInfo still = s;
    still.extradata.clear();
    if (!still.fourcc) still.fourcc = vek::media::RiffTagFromCodecId(s.codecId, MediaKind::Video);
    VideoTypes(still, out);
    // Changes each entry in the list, not just new ones, so the list must be empty on entry, as it
    // is when MediaTypesForStream calls. A single picture depends on no other frame.
    for (CMediaType& mt : out) mt.SetTemporalCompression(FALSE);
}

} // namespace

// Codec id 27, for example, gives a GUID starting with 0000001B. An id of 0 gives a GUID that the
// reverse function refuses, so callers check for it.
GUID FfmpegCodecSubtype(int codecId) {
    GUID guid = kFfmpegCodecTail;
    guid.Data1 = static_cast<uint32_t>(codecId);
    return guid;
}

// Clearing the first field of a copy lets one comparison cover the rest of the GUID. Zero and
// values that do not fit a positive int are rejected, and codecId is left alone on failure.
bool CodecIdFromFfmpegSubtype(const GUID& subtype, int& codecId) {
    GUID tail = subtype;
    tail.Data1 = 0;
    if (tail != kFfmpegCodecTail || subtype.Data1 == 0 || subtype.Data1 > 0x7FFFFFFF) return false;
    codecId = static_cast<int>(subtype.Data1);
    return true;
}

std::vector<CMediaType> MediaTypesForStream(const StreamInfo& stream) {
    std::vector<CMediaType> types;
    // Tested before the kind, so that an attached picture never takes the ordinary video path with
    // its extradata and temporal compression.
    if (stream.isAttachedPicture) {
        PictureTypes(stream, types);
        return types;
    }
    switch (stream.kind) {
    case MediaKind::Video:
        VideoTypes(stream, types);
        break;
    case MediaKind::Audio:
        AudioTypes(stream, types);
        break;
    case MediaKind::Subtitle:
        SubtitleTypes(stream, types);
        break;
    default:
        break;
    }
    return types;
}

// Builds names such as "Audio 2 - Commentary [eng]". The number appears only from the second
// stream on.
std::wstring PinNameForStream(const StreamInfo& stream, int ordinal) {
    std::wstring name;
    switch (stream.kind) {
    case MediaKind::Video:
        name = stream.isAttachedPicture ? L"Picture" : L"Video";
        break;
    case MediaKind::Audio:
        name = L"Audio";
        break;
    case MediaKind::Subtitle:
        name = L"Subtitle";
        break;
    default:
        name = L"Data";
        break;
    }
    if (ordinal > 1) name += L" " + std::to_wstring(ordinal);
    if (!stream.title.empty()) name += L" - " + vek::text::Utf8ToWide(stream.title);
    // "und" is the ISO 639 code for an undetermined language and would tell the user nothing.
    if (!stream.language.empty() && stream.language != "und")
        name += L" [" + vek::text::Utf8ToWide(stream.language) + L"]";
    // Pin names have a fixed-size buffer in PIN_INFO.
    if (name.size() >= MAX_PIN_NAME) name.resize(MAX_PIN_NAME - 1);
    return name;
}

// Returns a pointer into the type's own format block, valid only while that block exists. Null
// means a format without a bitmap header or a block too short to hold one.
const BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE& type) {
    if (!type.pbFormat) return nullptr;
    size_t offset = 0, minimum = 0;
    // MPEG1VIDEOINFO and MPEG2VIDEOINFO begin with the plain header structures, so each shares the
    // offset of its simpler counterpart.
    if (type.formattype == FORMAT_VideoInfo || type.formattype == FORMAT_MPEGVideo) {
        offset = offsetof(VIDEOINFOHEADER, bmiHeader);
        minimum = sizeof(VIDEOINFOHEADER);
    } else if (type.formattype == FORMAT_VideoInfo2 || type.formattype == FORMAT_MPEG2Video) {
        offset = offsetof(VIDEOINFOHEADER2, bmiHeader);
        minimum = sizeof(VIDEOINFOHEADER2);
    } else {
        return nullptr;
    }
    // Covers the fixed header only. Whoever reads the fields or private data behind it must
    // compare with cbFormat again.
    if (type.cbFormat < minimum) return nullptr;
    return reinterpret_cast<const BITMAPINFOHEADER*>(type.pbFormat + offset);
}

const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& type) {
    // The 16-byte minimum admits a PCMWAVEFORMAT, which lacks cbSize, so callers must check
    // cbFormat before they read that field.
    if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < 16) return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
}

// The inverse of the builders for video and audio. The stream is reset first and filled step by
// step, so after false it may be half filled and should not be used.
bool StreamInfoFromMediaType(const AM_MEDIA_TYPE& type, StreamInfo& stream) {
    stream = StreamInfo{};
    int ffmpegId = 0;
    const bool privateSubtype = CodecIdFromFfmpegSubtype(type.subtype, ffmpegId);
    if (type.majortype == MEDIATYPE_Video) {
        stream.kind = MediaKind::Video;
        const BITMAPINFOHEADER* bmi = BitmapHeaderOf(type);
        if (!bmi) return false;
        // A height of INT_MIN has no positive form.
        if (bmi->biHeight == std::numeric_limits<LONG>::min()) return false;
        stream.width = bmi->biWidth;
        // A negative height marks a top-down picture; only the size is kept, not the direction.
        stream.height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
        stream.bitsPerCodedSample = bmi->biBitCount;
        // A subtype that is not a FOURCC GUID, such as the private codec-id one, leaves
        // biCompression as the source, which is where VideoTypes stored the container's FOURCC.
        uint32_t fourcc = IsFourccGuid(type.subtype) ? type.subtype.Data1 : bmi->biCompression;
        if (!fourcc) fourcc = bmi->biCompression;
        stream.fourcc = fourcc;
        stream.codecTag = fourcc;
        const uint32_t upper = UpperFourcc(fourcc);
        // The private subtype names the codec outright and overrides whatever the FOURCC would
        // suggest.
        stream.codecId = privateSubtype ? ffmpegId : VideoCodecIdFromFourcc(fourcc);
        if (!stream.codecId) return false;
        stream.codecName = vek::media::CodecNameFromId(stream.codecId);
        // An all-capitals H.264 or HEVC tag, like the AVC1 that VideoTypes writes, is cleared from
        // codecTag, while a lower-case avc1 stays. The fourcc field keeps its value either way.
        if (stream.codecTag == upper && (stream.codecName == "h264" || stream.codecName == "hevc")) stream.codecTag = 0;

        if (type.formattype == FORMAT_VideoInfo || type.formattype == FORMAT_VideoInfo2) {
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
            const size_t head = type.formattype == FORMAT_VideoInfo ? sizeof(VIDEOINFOHEADER) : sizeof(VIDEOINFOHEADER2);
            stream.frameDuration = type.formattype == FORMAT_VideoInfo
                                       ? vih->AvgTimePerFrame
                                       : reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->AvgTimePerFrame;
            // Whatever the block holds beyond the fixed header is taken as private data; the size
            // comes from cbFormat, not from biSize.
            if (type.cbFormat > head) stream.extradata.assign(type.pbFormat + head, type.pbFormat + type.cbFormat);
        } else if (type.formattype == FORMAT_MPEG2Video) {
            const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
            // Measured to the member and not with sizeof, because a type with few or no sequence
            // bytes may be shorter than the full structure.
            const size_t at = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
            // The fields after the header are read only when the block holds them.
            if (type.cbFormat < at) return false;
            stream.frameDuration = info->hdr.AvgTimePerFrame;
            // The declared length is capped by what the block really holds, so a wrong
            // cbSequenceHeader cannot cause a read past its end.
            const size_t length = std::min<size_t>(info->cbSequenceHeader, type.cbFormat - at);
            const BYTE* seq = type.pbFormat + at;
            const bool h264 = stream.codecName == "h264", hevc = stream.codecName == "hevc";
            // A first byte of 1 means the data already is a configuration record, which the branch
            // below copies as it is. Otherwise the units are split and rebuilt into one; if the
            // lengths do not add up, the extradata stays empty.
            if (length > 0 && (h264 || hevc) && info->dwFlags >= 1 && info->dwFlags <= 4 && seq[0] != 1) {
                std::vector<std::vector<uint8_t>> nals;
                if (SplitLengthPrefixed(seq, length, nals))
                    stream.extradata = h264 ? BuildAvcC(nals, static_cast<int>(info->dwFlags))
                                            : BuildHvcC(nals, static_cast<int>(info->dwFlags));
            } else if (length > 0) {
                stream.extradata.assign(seq, seq + length);
            }
        } else if (type.formattype == FORMAT_MPEGVideo) {
            const auto* info = reinterpret_cast<const MPEG1VIDEOINFO*>(type.pbFormat);
            stream.frameDuration = info->hdr.AvgTimePerFrame;
            const size_t at = offsetof(MPEG1VIDEOINFO, bSequenceHeader);
            if (type.cbFormat > at) {
                const size_t length = std::min<size_t>(info->cbSequenceHeader, type.cbFormat - at);
                stream.extradata.assign(type.pbFormat + at, type.pbFormat + at + length);
            }
        }
        return true;
    }
    if (type.majortype == MEDIATYPE_Audio) {
        stream.kind = MediaKind::Audio;
        const WAVEFORMATEX* wfx = WaveFormatOf(type);
        if (!wfx) return false;
        uint32_t tag = wfx->wFormatTag;
        size_t extraAt = sizeof(WAVEFORMATEX);
        if (tag == WAVE_FORMAT_EXTENSIBLE && type.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE)) {
            const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfx);
            // A SubFormat built from a wave tag holds that tag in its first field, so integer PCM
            // reads back as 1. With other GUIDs the tag becomes 0 and the subtype must identify
            // the codec.
            tag = IsFourccGuid(ext->SubFormat) ? ext->SubFormat.Data1 : 0;
            stream.channelMask = ext->dwChannelMask;
            extraAt = sizeof(WAVEFORMATEXTENSIBLE);
        }
        // The order matters: the private id is exact, the named MPEG, Dolby and DTS subtypes come
        // next, and the wave tag is consulted only when none of them matched. PCM then picks its
        // codec by sample depth, with 16-bit as the fallback.
        if (privateSubtype)
            stream.codecId = ffmpegId;
        else if (type.subtype == MEDIASUBTYPE_MPEG1AudioPayload || type.subtype == MEDIASUBTYPE_MPEG1Packet ||
                 type.subtype == MEDIASUBTYPE_MPEG1Payload || type.subtype == MEDIASUBTYPE_MPEG2_AUDIO)
            stream.codecId = vek::media::CodecIdFromName("mp2");
        else if (type.subtype == MEDIASUBTYPE_DOLBY_AC3)
            stream.codecId = vek::media::CodecIdFromName("ac3");
        else if (type.subtype == MEDIASUBTYPE_DOLBY_DDPLUS)
            stream.codecId = vek::media::CodecIdFromName("eac3");
        else if (type.subtype == MEDIASUBTYPE_DTS)
            stream.codecId = vek::media::CodecIdFromName("dts");
        else if (tag == WAVE_FORMAT_PCM)
            stream.codecId = vek::media::CodecIdFromName(wfx->wBitsPerSample == 8    ? "pcm_u8"
                                                         : wfx->wBitsPerSample == 24 ? "pcm_s24le"
                                                         : wfx->wBitsPerSample == 32 ? "pcm_s32le"
                                                                                     : "pcm_s16le");
        else if (tag == WAVE_FORMAT_IEEE_FLOAT)
            stream.codecId = vek::media::CodecIdFromName(wfx->wBitsPerSample == 64 ? "pcm_f64le" : "pcm_f32le");
        else
            stream.codecId = vek::media::CodecIdFromTag(tag ? tag : type.subtype.Data1, MediaKind::Audio);
        if (!stream.codecId) return false;
        stream.codecName = vek::media::CodecNameFromId(stream.codecId);
        stream.fourcc = tag;
        stream.channels = wfx->nChannels;
        stream.sampleRate = static_cast<int>(wfx->nSamplesPerSec);
        stream.blockAlign = wfx->nBlockAlign;
        stream.bitsPerCodedSample = wfx->wBitsPerSample;
        // The wave format counts bytes a second, so 576000 becomes 4608000 bits.
        stream.bitRate = static_cast<int64_t>(wfx->nAvgBytesPerSec) * 8;
        // A 16-byte PCMWAVEFORMAT has no cbSize: look at it only past the 18 bytes.
        if (wfx->wFormatTag != WAVE_FORMAT_EXTENSIBLE && type.cbFormat > extraAt && wfx->cbSize > 0) {
            // As with the video sequence header, the declared size is limited to the bytes present
            // in the block.
            const size_t length = std::min<size_t>(wfx->cbSize, type.cbFormat - extraAt);
            stream.extradata.assign(type.pbFormat + extraAt, type.pbFormat + extraAt + length);
        }
        return true;
    }
    // Other major types end here, including the subtitle types that SubtitleTypes builds.
    return false;
}

// Several subtypes can share one format: IYUV is read as I420 and ARGB32 as RGB32, so converting
// back through SubtypeForPictureFormat may give a different GUID. On false, format is left
// unchanged.
bool PictureFormatFromSubtype(const GUID& subtype, PictureFormat& format) {
    if (subtype == MEDIASUBTYPE_YV12)
        format = PictureFormat::YV12;
    else if (subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV)
        format = PictureFormat::I420;
    else if (subtype == MEDIASUBTYPE_NV12)
        format = PictureFormat::NV12;
    else if (subtype == MEDIASUBTYPE_YUY2)
        format = PictureFormat::YUY2;
    else if (subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_ARGB32)
        format = PictureFormat::RGB32;
    else if (subtype == MEDIASUBTYPE_RGB24)
        format = PictureFormat::RGB24;
    else
        return false;
    return true;
}

GUID SubtypeForPictureFormat(PictureFormat format) {
    switch (format) {
    case PictureFormat::YV12:
        return MEDIASUBTYPE_YV12;
    case PictureFormat::I420:
        return MEDIASUBTYPE_I420;
    case PictureFormat::NV12:
        return MEDIASUBTYPE_NV12;
    case PictureFormat::YUY2:
        return MEDIASUBTYPE_YUY2;
    case PictureFormat::RGB32:
        return MEDIASUBTYPE_RGB32;
    case PictureFormat::RGB24:
        return MEDIASUBTYPE_RGB24;
    }
    // Reached only by a value outside the listed formats, so callers can test for GUID_NULL.
    return GUID_NULL;
}

// Gives the average bits per pixel. The 4:2:0 formats have 8 bits of luma plus two chroma samples
// shared by four pixels, 8 + 16 / 4 = 12; YUY2 shares them between two pixels, 8 + 16 / 2 = 16. An
// unlisted value gives 0.
WORD BitCountForPictureFormat(PictureFormat format) {
    switch (format) {
    case PictureFormat::YV12:
    case PictureFormat::I420:
    case PictureFormat::NV12:
        return 12;
    case PictureFormat::YUY2:
        return 16;
    case PictureFormat::RGB32:
        return 32;
    case PictureFormat::RGB24:
        return 24;
    }
    return 0;
}

} // namespace vek::dshow
