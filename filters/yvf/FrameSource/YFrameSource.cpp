/*
 * Turns a DirectShow media type into an opened video decoder and runs the part of decoding that
 * the libavcodec-based sources share. Decoder::Probe reads a FOURCC from the type and checks it
 * against the settings. Decoder::Open repeats that check, builds the codec context from the format
 * block and hands over to the derived class's OpenCodec, so it has to succeed before Decode is
 * called. Decoder::Decode sends a packet through PushPacket, DecodePending and DeliverPicture,
 * with the plane and pitch arrays telling them where pictures go. SelectFrameSource only probes
 * candidates, while CreateFrameSource opens them in turn until one succeeds.
 */
#include "filters/yvf/FrameSource/YFrameSource.h"

#include "filters/yvf/FrameSource/BitstreamRoutines.h"
#include "filters/yvf/FrameSource/CuvidDecoder.h"
#include "filters/yvf/FrameSource/HardwareFallback.h"
#include "filters/yvf/FrameSource/IntelVideoDecoder.h"
#include "filters/yvf/FrameSource/YDXVA2Decoder.h"
#include "filters/yvf/FrameSource/YFrameSourceUncompressed.h"
#include "filters/yvf/FrameSource/YFrameSourceYVC.h"
#include "filters/yvf/VideoFilterSettings.h"

#include "platform/dshow/Guids.h"
#include "platform/dshow/MediaTypeBuilder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace yvf {

// ---- tables ----------------------------------------------------------------------

namespace {

struct FourccRow {
    // Must have four characters, since FourccOf reads exactly that many; shorter names are padded
    // with spaces, as in "RLE ".
    const char* fourcc;
    int value;
};

// Codec-group table A: FOURCC to a bit of the codec mask.
const FourccRow kTableA[] = {
    {"XVID", 0},  {"DIV1", 1},  {"DIV2", 2},  {"DIV3", 3},  {"DIV4", 4},  {"DIV5", 5},  {"DIV6", 6},
    {"DIVX", 7},  {"DM4V", 7},  {"DIVA", 7},  {"FMP4", 7},  {"FVFW", 7},  {"FFDS", 7},  {"DX50", 8},
    {"MP41", 9},  {"MP42", 10}, {"MP43", 11}, {"H263", 12}, {"FLV1", 12}, {"FLV4", 12}, {"AP41", 13},
    {"COL1", 13}, {"MPG4", 14}, {"MP4S", 15}, {"GLV4", 15}, {"M4S2", 16}, {"MP4V", 17}, {"BLZ0", 18},
    {"SEDG", 18}, {"SMP4", 18}, {"MJPG", 19}, {"JPEG", 19}, {"RMP4", 20}, {"DXGM", 21}, {"H264", 22},
    {"X264", 22}, {"AVC1", 22}, {"DAVC", 22}, {"THEO", 24}, {"VP80", 25}, {"WVC1", 26}, {"MPEG", 27},
    {"MPG1", 27}, {"MPG2", 28}, {"VP60", 29}, {"VP61", 29}, {"VP62", 29}, {"FPS1", 30}, {"IV41", 31},
    {"IV50", 31},
};

// Codec-number table B: FOURCC to the number the excluded-codec list uses.
const FourccRow kTableB[] = {
    {"XVID", 1},  {"DIV1", 2},  {"DIV2", 3},  {"DIV3", 4},  {"DIV4", 5},  {"DIV5", 6},  {"DIV6", 7},
    {"DIVX", 8},  {"DM4V", 8},  {"DIVA", 8},  {"FMP4", 8},  {"FVFW", 8},  {"FFDS", 8},  {"DX50", 9},
    {"MP41", 10}, {"MP42", 11}, {"MP43", 12}, {"H263", 13}, {"FLV1", 13}, {"FLV4", 13}, {"AP41", 14},
    {"COL1", 14}, {"MPG4", 15}, {"MP4S", 16}, {"GLV4", 16}, {"M4S2", 17}, {"MP4V", 18}, {"BLZ0", 19},
    {"SEDG", 19}, {"SMP4", 19}, {"MJPG", 20}, {"JPEG", 20}, {"RMP4", 21}, {"DXGM", 22}, {"H264", 23},
    {"X264", 23}, {"AVC1", 23}, {"DAVC", 23}, {"THEO", 25}, {"VP80", 26}, {"WVC1", 27}, {"MPEG", 28},
    {"MPG1", 28}, {"MPG2", 29}, {"VP60", 30}, {"VP61", 30}, {"VP62", 30}, {"VP6F", 30}, {"FPS1", 31},
    {"IV50", 32}, {"IV41", 33}, {"SVQ3", 34}, {"H265", 35}, {"RPZA", 36}, {"APCH", 37}, {"APCN", 37},
    {"APCS", 37}, {"APCO", 37}, {"AP4H", 37}, {"MSZH", 38}, {"TSCC", 39}, {"TSC2", 40}, {"CVID", 41},
    {"SVQ1", 42}, {"G2M4", 43}, {"LAGS", 44}, {"TM20", 45}, {"XTOR", 46}, {"DVCP", 47}, {"DVPP", 48},
    {"RLE ", 49}, {"ICOD", 50}, {"VP90", 51}, {"BMP ", 52}, {"PNG ", 53}, {"GIF ", 54}, {"MJP2", 55},
    {"MJ2C", 55}, {"LJ2C", 55}, {"LJ2K", 55}, {"IPJ2", 55}, {"V210", 56},
};

// The first character lands in the lowest byte, as in a media subtype: "H264" becomes 0x34363248.
uint32_t FourccOf(const char* text) {
    return MakeFourcc(text[0], text[1], text[2], text[3]);
}

// emplace keeps the first row when a FOURCC occurs twice, so a later duplicate row would have no
// effect.
std::unordered_map<uint32_t, int> BuildTable(const FourccRow* rows, size_t count) {
    std::unordered_map<uint32_t, int> map;
    for (size_t i = 0; i < count; ++i)
        map.emplace(FourccOf(rows[i].fourcc), rows[i].value);
    return map;
}

} // namespace

// The map is built on the first call and shared afterwards. Absence is -1 because 0 is a real bit,
// that of XVID. Keys are upper case, so a lower-case FOURCC is not found.
int CodecMaskBit(uint32_t upper) {
    static const auto map = BuildTable(kTableA, std::size(kTableA));
    auto it = map.find(upper);
    return it == map.end() ? -1 : it->second;
}

// The numbers start at 1, which leaves 0 free to mean absent. They are not the mask bits plus one
// throughout: IV41 and IV50 share bit 31 but have numbers 33 and 32.
int CodecNumber(uint32_t upper) {
    static const auto map = BuildTable(kTableB, std::size(kTableB));
    auto it = map.find(upper);
    return it == map.end() ? 0 : it->second;
}

// Works on ASCII letters only and independently of the locale; digits, spaces and other bytes pass
// unchanged, so "avc1" becomes "AVC1".
uint32_t UpperFourcc(uint32_t fourcc) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t c = static_cast<uint8_t>(fourcc >> (8 * i));
        if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
        out |= uint32_t(c) << (8 * i);
    }
    return out;
}

const BITMAPINFOHEADER* BitmapHeaderOfType(const AM_MEDIA_TYPE* type) {
    if (!type || !type->pbFormat) return nullptr;
    return BitmapInfoOfFormat(type->pbFormat, type->formattype, type->cbFormat);
}

// Falls through from the subtype to the format block. The byte test has only an upper bound: the
// MPEG-2 subtype's 0xE06D8026 fails it through the byte 0xE0 and is then matched by GUID. The case
// of the letters is kept, and 0 means no type or no usable header.
uint32_t FourccOfMediaType(const AM_MEDIA_TYPE* type) {
    if (!type) return 0;
    const uint32_t first = type->subtype.Data1;
    bool printable = true;
    for (int i = 0; i < 4; ++i)
        printable = printable && ((first >> (8 * i)) & 0xFF) < 0x7F;
    if (printable) return first;
    if (type->subtype == MEDIASUBTYPE_MPEG2_VIDEO) return MakeFourcc('M', 'P', 'G', '2');
    if (type->subtype == MEDIASUBTYPE_MPEG1Payload || type->subtype == MEDIASUBTYPE_MPEG1Packet)
        return MakeFourcc('M', 'P', 'G', '1');
    const BITMAPINFOHEADER* header = BitmapHeaderOfType(type);
    return header ? header->biCompression : 0;
}

namespace {

// FOURCCs the probe reads as others: the MPEG-4 aliases, and the names under
// which this system's splitter and others carry HEVC, which the tables know
// as "H265".
uint32_t NormalisedFourcc(uint32_t fourcc) {
    const uint32_t upper = UpperFourcc(fourcc);
    if (upper == MakeFourcc('D', 'I', 'V', 'A') || upper == MakeFourcc('D', 'M', '4', 'V'))
        return MakeFourcc('D', 'I', 'V', 'X');
    if (upper == MakeFourcc('H', 'V', 'C', '1') || upper == MakeFourcc('H', 'E', 'V', '1') ||
        upper == MakeFourcc('H', 'E', 'V', 'C'))
        return MakeFourcc('H', '2', '6', '5');
    // Other codes keep their original case, so Probe still has to upper-case the result before it
    // searches the tables.
    return fourcc;
}

} // namespace

// ---- YFrameSource ----------------------------------------------------------------

YFrameSource::YFrameSource() {
    InitPicture(input);
    InitPicture(output);
}

// Only output owns its planes; input just carries a size and must not be freed.
YFrameSource::~YFrameSource() {
    FreePicture(output);
}

// The name is a string literal, so the caller must not free it.
void YFrameSource::GetName(const char** name) {
    if (name) *name = "";
}

HRESULT YFrameSource::CreateAllocator(IMemAllocator** allocator) {
    if (allocator) *allocator = nullptr;
    return S_FALSE;
}

bool YFrameSource::CompleteConnect(IPin*) {
    return false;
}

int32_t YFrameSource::GetExtraBufferCount() {
    return 1;
}

// ---- Decoder ---------------------------------------------------------------------

Decoder::Decoder() = default;

// During destruction the virtual FinishOpen call inside CloseContext resolves to Decoder's empty
// version. A derived class that opens on another thread therefore has to wait for it in its own
// destructor.
Decoder::~Decoder() {
    CloseContext();
}

// FinishOpen comes first because an open on another thread may still be using the context. May be
// called repeatedly, as the pointers are cleared after freeing; Open uses it to drop the previous
// stream.
void Decoder::CloseContext() {
    FinishOpen();
    if (context) {
        avcodec_free_context(&context); // closes it and frees the extradata
        context = nullptr;
    }
    for (int p = 0; p < 3; ++p) {
        AlignedFree(ownPlane[p]);
        ownPlane[p] = nullptr;
        ownPitch[p] = 0;
        plane[p] = nullptr;
        pitch[p] = 0;
    }
}

bool Decoder::AllocateInternalPlanes(int width, int height) {
    for (int p = 0; p < 3; ++p) {
        AlignedFree(ownPlane[p]);
        ownPlane[p] = nullptr;
    }
    // 4:2:0 chroma has half the size in both directions, so odd sizes are rounded down: 1919x1079
    // gives 1918x1078. A width or height of 1 becomes 0 and fails.
    width &= ~1;
    height &= ~1;
    planeWidth = planeHeight = 0;
    if (width <= 0 || height <= 0) return false;
    planeWidth = width;
    planeHeight = height;
    for (int p = 0; p < 3; ++p) {
        const int w = p ? width / 2 : width, h = p ? height / 2 : height;
        // The pitch is that of a plane of the plain width; the buffer holds one and
        // a half times that width, so that rows written up to a wider alignment stay
        // inside it.
        const int step = (w + 63) & ~63;
        // For 720x576 luma the pitch is 768, while the buffer has 1088 * 576 + 64 = 626752 bytes:
        // 720 * 3 / 2 = 1080, rounded up to a multiple of 64. Code that writes wider rows has to
        // stay within this reserve.
        const size_t bytes = size_t((w * 3 / 2 + 63) & ~63) * size_t(h) + 64;
        ownPlane[p] = AlignedAlloc(std::max<size_t>(bytes, size_t(step) * size_t(h)));
        if (!ownPlane[p]) return false;
        ownPitch[p] = step;
        plane[p] = ownPlane[p];
        pitch[p] = step;
    }
    return true;
}

// In 100-ns units, with last 5000000 and step 400000, a start of 5005000 becomes 5400000, while
// 5020000 is kept. A jump back of more than a second is also kept, so that a real break in the
// time line survives.
int64_t Decoder::RepairStart(int64_t start, int64_t last, int64_t step) {
    // kNoTime is INT64_MIN, so the subtraction below would overflow without this test.
    if (start == kNoTime || last == kNoTime) return start;
    if (start >= last - 10000000 && start <= last + 10000) return last + step;
    return start;
}

// Returns the codec id, or 0 when the type is unknown or switched off. The settings work in one of
// two ways: an empty codec list means the mask of allowed groups decides, otherwise the list names
// the codecs to exclude.
int32_t Decoder::Probe(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type) {
    const uint32_t fourcc = NormalisedFourcc(FourccOfMediaType(type));
    const int32_t codec = CodecIdFromFourcc(fourcc);
    if (codec == 0 || codec == AV_CODEC_ID_RAWVIDEO) return 0;
    const uint32_t upper = UpperFourcc(fourcc);
    // A local copy, so both searches below see the same list.
    const std::vector<int> list = settings->CodecList();
    if (list.empty()) {
        // H264 has bit 22 and needs 0x400000 set in the mask. A FOURCC found only in table B, such
        // as H265 or VP90, is refused here because it has no bit. The shift is unsigned since bits
        // go up to 31.
        const int bit = CodecMaskBit(upper);
        if (bit < 0 || !(uint32_t(int32_t(settings->supportedCodecs)) & (1u << bit))) return 0;
    } else {
        // An entry of -1 excludes everything. Otherwise a listed number excludes its codec, so 23
        // turns off H264, X264, AVC1 and DAVC together; a FOURCC missing from table B is refused
        // as well.
        if (std::find(list.begin(), list.end(), -1) != list.end()) return 0;
        const int number = CodecNumber(upper);
        if (number == 0 || std::find(list.begin(), list.end(), number) != list.end()) return 0;
    }
    return codec;
}

namespace {

// The sequence header of an "AVC1" type (NAL units, each after a 16-bit
// big-endian length) as an AVCDecoderConfigurationRecord. Units that would run
// past the header end the walk; a record holds at most 31 SPS and 255 PPS.
std::vector<uint8_t> AvcConfigFromSequenceHeader(const uint8_t* data, size_t length, int nalLengthSize,
                                                 int& profile, int& level) {
    // These point into data, which must stay valid until the record has been built.
    std::vector<std::pair<const uint8_t*, size_t>> sps, pps;
    size_t at = 0;
    while (at + 2 <= length) {
        const size_t n = (size_t(data[at]) << 8) | data[at + 1];
        at += 2;
        // The loop condition guarantees at <= length here, so the subtraction cannot wrap. A zero
        // length ends the walk too; units collected before it are still used.
        if (n == 0 || n > length - at) break;
        const uint8_t* unit = data + at;
        at += n;
        // The low five bits are the NAL unit type: 0x67 gives 7, a sequence parameter set, and
        // 0x68 gives 8, a picture parameter set. Other units are skipped.
        const int nalType = unit[0] & 0x1F;
        if (nalType == 7 && sps.size() < 31)
            sps.push_back({unit, n});
        else if (nalType == 8 && pps.size() < 255)
            pps.push_back({unit, n});
    }
    // Without an SPS there is nothing to describe the stream; profile and level keep the caller's
    // values and Open passes on no extradata.
    if (sps.empty()) return {};
    const auto& first = sps.front();
    std::vector<uint8_t> record;
    record.push_back(1);
    // Profile, constraint flags and level are the three bytes after the SPS's NAL header: 67 64 00
    // 29 gives profile 100 and level 41. Bytes beyond a short SPS count as 0.
    record.push_back(first.second > 1 ? first.first[1] : 0);
    record.push_back(first.second > 2 ? first.first[2] : 0);
    record.push_back(first.second > 3 ? first.first[3] : 0);
    profile = record[1];
    level = record[3];
    // The low two bits hold the length size minus one and the six upper bits are set: 4 gives
    // 0xFF, 2 gives 0xFD. The clamp keeps an odd value from the format block from producing a
    // wrong bit pattern.
    record.push_back(static_cast<uint8_t>(0xFC | ((std::clamp(nalLengthSize, 1, 4) - 1) & 3)));
    // The count has only five bits below the three set ones, which is why the walk stops
    // collecting at 31.
    record.push_back(static_cast<uint8_t>(0xE0 | sps.size()));
    for (const auto& [unit, n] : sps) {
        // Fits in two bytes, because the length was itself read from a 16-bit field.
        record.push_back(static_cast<uint8_t>(n >> 8));
        record.push_back(static_cast<uint8_t>(n));
        record.insert(record.end(), unit, unit + n);
    }
    if (!pps.empty()) {
        record.push_back(static_cast<uint8_t>(pps.size()));
        for (const auto& [unit, n] : pps) {
            record.push_back(static_cast<uint8_t>(n >> 8));
            record.push_back(static_cast<uint8_t>(n));
            record.insert(record.end(), unit, unit + n);
        }
    }
    return record;
}

} // namespace

// The checks up to the first CloseContext leave an earlier stream untouched when they fail. After
// that the old context is gone, and a failure leaves a partly built one for the next CloseContext
// or the destructor to free.
bool Decoder::Open(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type, int outputWidth, int outputHeight) {
    const int32_t codec = Probe(settings, type);
    if (codec == 0) return false;
    const BITMAPINFOHEADER* header = BitmapHeaderOfType(type);
    if (!header) return false;
    const int width = header->biWidth;
    // A negative height marks a top-down image, so its magnitude is taken. INT32_MIN has no
    // positive counterpart in an int; it becomes 0, which the size check rejects.
    const int height = header->biHeight == INT32_MIN ? 0 : std::abs(header->biHeight);
    // A negative width turns into a huge unsigned value and is rejected here along with zero and
    // oversized dimensions.
    if (av_image_check_size(unsigned(width), unsigned(height), 0, nullptr) < 0) return false;
    if (av_image_check_size(unsigned(outputWidth), unsigned(outputHeight), 0, nullptr) < 0) return false;

    CloseContext();
    FreePicture(output);
    input.width = width;
    input.height = height;
    output.format = PF_YV12;
    // Only the size: the pictures go into the caller's buffer or the internal planes.
    output.width = outputWidth & ~1;
    output.height = outputHeight & ~1;

    context = avcodec_alloc_context3(nullptr);
    if (!context) return false;
    // The tag is the type's own FOURCC, not the normalised one: an "hvc1" stream keeps that tag
    // although its codec was looked up as "H265".
    const uint32_t fourcc = FourccOfMediaType(type);
    context->codec_type = AVMEDIA_TYPE_VIDEO;
    context->codec_id = static_cast<AVCodecID>(codec);
    context->width = width;
    context->height = height;
    context->codec_tag = fourcc;
    context->workaround_bugs = FF_BUG_AUTODETECT;
    context->idct_algo = FF_IDCT_AUTO;
    context->error_concealment = FF_EC_GUESS_MVS | FF_EC_DEBLOCK;
    context->bits_per_coded_sample = header->biBitCount;
    // Packets carry times in 100-ns units.
    context->pkt_timebase = AVRational{1, 10000000};
    if (!AllocateInternalPlanes(width, height)) return false;

    std::vector<uint8_t> extradata;
    ExtradataOfFormat(type->pbFormat, type->formattype, type->cbFormat, &extradata);
    // The block only has to reach up to dwSequenceHeader, because the fields read below lie before
    // it.
    if (type->formattype == FORMAT_MPEG2Video && type->cbFormat >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) {
        const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(type->pbFormat);
        context->profile = static_cast<int>(info->dwProfile);
        context->level = static_cast<int>(info->dwLevel);
        // In this format block dwFlags carries the size of the NAL length field in the samples,
        // which the AVC record needs.
        const int nalLength = extradata.empty() ? 4 : static_cast<int>(info->dwFlags);
        const uint32_t upper = UpperFourcc(fourcc);
        if (upper == MakeFourcc('A', 'V', 'C', '1')) {
            int profile = context->profile, level = context->level;
            // The new record is complete before the assignment replaces the bytes it was read
            // from. Other FOURCCs, such as "H264", keep their header as it came.
            extradata = AvcConfigFromSequenceHeader(extradata.data(), extradata.size(), nalLength, profile, level);
            if (!extradata.empty()) context->profile = profile, context->level = level;
        } else if (codec == AV_CODEC_ID_HEVC && !extradata.empty()) {
            // Parameter sets with two-byte lengths: the layer's reader makes the
            // hvcC record FFmpeg's decoder wants of them.
            vek::media::StreamInfo stream;
            // If the reader fails or yields nothing, the bytes taken from the format block stay in
            // use.
            if (vek::dshow::StreamInfoFromMediaType(*type, stream) && !stream.extradata.empty())
                extradata = stream.extradata;
        }
    }
    if (!extradata.empty()) {
        // libavcodec requires zeroed padding after the extradata because its bit readers may read
        // past the end. The block must come from the av_malloc family, as avcodec_free_context
        // frees it.
        context->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!context->extradata) return false;
        std::memcpy(context->extradata, extradata.data(), extradata.size());
        context->extradata_size = static_cast<int>(extradata.size());
    }
    // Fills in a missing profile from a header with start codes: 00 00 00 01 67 64 gives 0x64 =
    // 100. A record built above begins with 1 and so does not match.
    if (context->profile == FF_PROFILE_UNKNOWN && codec == AV_CODEC_ID_H264 && extradata.size() >= 6 &&
        extradata[0] == 0 && extradata[1] == 0 && extradata[2] == 0 && extradata[3] == 1 &&
        (extradata[4] & 0x0F) == 7)
        context->profile = extradata[5];
    // The hooks run last, when size, tag, profile and extradata are all in the context.
    if (!CanDecodeProfile()) return false;
    return OpenCodec(settings, type, outputWidth, outputHeight);
}

// Returns 0 with a picture described, -1 otherwise. When the caller supplies planes, the decoder's
// plane pointers are redirected to them for this one call; the native DXVA2 kind is exempt because
// its pictures stay in surfaces.
int32_t Decoder::Decode(VideoFilterSettings* settings, AVPacket* packet, VideoPicture* picture, int drain) {
    if (!picture) return -1;
    const bool direct = picture->planes[0] && kind != FrameSourceDxva2Native;
    uint8_t* savedPlane[3] = {plane[0], plane[1], plane[2]};
    int savedPitch[3] = {pitch[0], pitch[1], pitch[2]};
    if (direct) {
        // The caller's picture is a YV12 buffer (Y, Cr, Cb); the decoder works in
        // Cb, Cr order.
        plane[0] = picture->planes[0], pitch[0] = picture->steps[0];
        plane[1] = picture->planes[2], pitch[1] = picture->steps[2];
        plane[2] = picture->planes[1], pitch[2] = picture->steps[1];
    }
    // The order matters and the first failure skips the rest, so no picture is delivered unless
    // the packet was taken and decoding succeeded.
    bool ok = PushPacket(packet, drain) && DecodePending() && DeliverPicture(picture);
    // Restored on failure too; otherwise a later call could write into a caller's buffer that no
    // longer exists.
    if (direct) {
        for (int p = 0; p < 3; ++p)
            plane[p] = savedPlane[p], pitch[p] = savedPitch[p];
    }
    if (!ok) return -1;
    // Only ever set here, so one interlaced picture marks the source for good as far as this
    // method is concerned.
    if (interlaced) settings->SourceInterlaced = 1;
    // No copy is made: the picture borrows the internal planes, which later decoding may overwrite
    // and CloseContext frees. The caller must not free them.
    if (!direct && kind != FrameSourceDxva2Native) {
        for (int p = 0; p < 3; ++p)
            picture->planes[p] = plane[p], picture->steps[p] = pitch[p];
        picture->format = PF_YV12;
        picture->width = planeWidth;
        picture->height = planeHeight;
    }
    return 0;
}

// ---- choice ----------------------------------------------------------------------

namespace {

int HwWordIndex(int32_t codec) {
    switch (codec) {
    case AV_CODEC_ID_H264:
        return YVF_HW_H264;
    case AV_CODEC_ID_HEVC:
        return YVF_HW_HEVC;
    case AV_CODEC_ID_MPEG2VIDEO:
        return YVF_HW_MPEG2;
    case AV_CODEC_ID_MPEG4:
        return YVF_HW_MPEG4;
    case AV_CODEC_ID_VC1:
        return YVF_HW_VC1;
    case AV_CODEC_ID_MPEG1VIDEO:
        return YVF_HW_MPEG1;
    default:
        return -1;
    }
}

// Codecs without a word of their own read as 0, so any test of a hardware bit fails for them.
int32_t HwWord(VideoFilterSettings* settings, int32_t codec) {
    const int index = HwWordIndex(codec);
    return index < 0 ? 0 : settings->hwDecoderWords[size_t(index)].load();
}

// HEVC has two Intel bits of its own, either of which is enough; the general Quick Sync bit does
// not count for it. MPEG-4 and MPEG-1 have words but are never sent to Quick Sync.
bool QuickSyncWanted(VideoFilterSettings* settings, int32_t codec) {
    const int32_t word = HwWord(settings, codec);
    if (codec == AV_CODEC_ID_MPEG2VIDEO || codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_VC1)
        return (word & YVF_HW_QUICKSYNC) != 0;
    if (codec == AV_CODEC_ID_HEVC) return (word & (YVF_HW_INTEL_HEVC_SW | YVF_HW_INTEL_HEVC_HW)) != 0;
    return false;
}

// Takes ownership of the source. A failed Open destroys it on return, together with whatever it
// had allocated by then.
template <class Source> std::unique_ptr<YFrameSource> TryOpen(std::unique_ptr<Source> source,
                                                             VideoFilterSettings* settings,
                                                             const AM_MEDIA_TYPE* type, int w, int h) {
    if (source && source->Open(settings, type, w, h)) return source;
    return nullptr;
}

} // namespace

// Runs Probe on short-lived candidates and opens nothing. Only the Quick Sync step looks at the
// per-codec hardware words; the later steps go by Probe alone, and the first hit wins.
int32_t SelectFrameSource(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type, int32_t* detail) {
    if (detail) *detail = 0;
    {
        CIntelVideoDecoder intel;
        const int32_t codec = intel.Probe(settings, type);
        if (codec && QuickSyncWanted(settings, codec)) {
            if (detail) *detail = codec;
            return FrameSourceQuickSync;
        }
    }
    int32_t kind = 0;
    {
        CuvidDecoder cuvid;
        if (cuvid.Probe(settings, type)) kind = FrameSourceCuvid;
    }
    if (!kind) {
        YDXVA2Decoder dxva(1);
        if (dxva.Probe(settings, type)) kind = FrameSourceDxva2CopyBack;
    }
    if (!kind) {
        YFrameSourceYVC software;
        if (software.Probe(settings, type)) kind = FrameSourceSoftware;
    }
    if (!kind) {
        YFrameSourceUncompressed raw;
        if (raw.Probe(settings, type)) kind = FrameSourceUncompressed;
    }
    if (detail) *detail = kind ? 1 : 0;
    return kind;
}

// The caller owns the returned source. Open failures are not reported one by one: the next
// candidate is simply tried, and null means that none opened or memory ran out.
YFrameSource* CreateFrameSource(VideoFilterSettings* settings, const AM_MEDIA_TYPE* type, int outputWidth,
                                int outputHeight) {
    std::unique_ptr<YFrameSource> source;
    try {
        source = TryOpen(std::make_unique<YFrameSourceUncompressed>(), settings, type, outputWidth, outputHeight);
        if (!source) {
            // The candidate only answers the probe; a fresh decoder is built for opening, inside
            // the wrapper that can fall back to software.
            CuvidDecoder candidate;
            const int32_t codec = candidate.Probe(settings, type);
            if (codec && (HwWord(settings, codec) & YVF_HW_CUVID))
                source = TryOpen(std::make_unique<HardwareFallbackSource>(std::make_unique<CuvidDecoder>()),
                                 settings, type, outputWidth, outputHeight);
        }
        if (!source) {
            YDXVA2Decoder candidate(0);
            const int32_t codec = candidate.Probe(settings, type);
            // HEVC and MPEG-1 have hardware words too, but are left out here, so their DXVA2 bits
            // have no effect.
            const bool dxvaCodec = codec == AV_CODEC_ID_MPEG2VIDEO || codec == AV_CODEC_ID_MPEG4 ||
                                   codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_VC1;
            const int32_t word = dxvaCodec ? HwWord(settings, codec) : 0;
            // Native wins when both bits are set. If it fails to open, copy-back is not tried; the
            // choice moves on to Quick Sync and then software.
            if (word & YVF_HW_DXVA2_NATIVE)
                source = TryOpen(std::make_unique<YDXVA2Decoder>(2), settings, type, outputWidth, outputHeight);
            else if (word & YVF_HW_DXVA2_COPYBACK)
                source = TryOpen(std::make_unique<YDXVA2Decoder>(1), settings, type, outputWidth, outputHeight);
        }
        if (!source) {
            CIntelVideoDecoder candidate;
            const int32_t codec = candidate.Probe(settings, type);
            if (codec && QuickSyncWanted(settings, codec))
                source =
                    TryOpen(std::make_unique<HardwareFallbackSource>(std::make_unique<CIntelVideoDecoder>()),
                            settings, type, outputWidth, outputHeight);
        }
        // Needs no hardware bit, but its Open probes the type as well, so a codec switched off in
        // the settings still ends in null.
        if (!source)
            source = TryOpen(std::make_unique<YFrameSourceYVC>(), settings, type, outputWidth, outputHeight);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return source.release();
}

} // namespace yvf
