// Media types from stream descriptions and back: what the splitter and the
// built-in source offer, and what the decoders read out of it.

#include "platform/dshow/MediaTypeBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

using vek::media::MediaKind;
using vek::media::StreamInfo;
using namespace vek::dshow;

// Stream descriptions are built by hand, turned into DirectShow media types by MediaTypesForStream
// and read back by StreamInfoFromMediaType. Most checks work in both directions: the fields and
// bytes of the format block first, then the codec, size and private data recovered from it. The
// last tests leave the round trip and hand the reader missing, short or altered blocks, where it
// must refuse or stay inside the block. The tests share only constant parameter sets and two small
// builders, so they need no order among themselves.
const std::vector<uint8_t> kSps = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40, 0x50};
const std::vector<uint8_t> kPps = {0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};

// Wraps the two parameter sets in an avcC record. Profile, compatibility and level are copied from
// bytes 1 to 3 of the SPS, so the header always agrees with the set it describes. Lengths are two
// bytes, high byte first, and the high byte is fixed at 0, so a set must stay below 256 bytes.
std::vector<uint8_t> AvcC() {
    // The low two bits of 0xFF are 3, the NAL length size minus one, so lengths take four bytes.
    // The low five bits of 0xE1 are 1, for one SPS.
    std::vector<uint8_t> out = {1, kSps[1], kSps[2], kSps[3], 0xFF, 0xE1, 0, static_cast<uint8_t>(kSps.size())};
    for (uint8_t b : kSps) out.push_back(b);
    // One PPS; unlike the SPS count, this byte has no reserved bits mixed in.
    out.push_back(1);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(kPps.size()));
    for (uint8_t b : kPps) out.push_back(b);
    return out;
}

// The codec id is looked up from the name, so those two agree, while the FOURCC is passed
// separately so that a test can pair a codec with a foreign tag.
StreamInfo Video(const char* codec, uint32_t fourcc, std::vector<uint8_t> extradata) {
    StreamInfo s;
    s.index = 0;
    s.kind = MediaKind::Video;
    s.codecId = vek::media::CodecIdFromName(codec);
    s.codecName = codec;
    s.fourcc = fourcc;
    s.extradata = std::move(extradata);
    s.width = 1920;
    s.height = 1080;
    s.sampleAspect = {1, 1};
    // In units of 100 ns: 400000 is 40 ms, or 25 frames per second.
    s.frameDuration = 400000;
    s.bitRate = 5000000;
    return s;
}

TEST(MediaTypeBuilder, H264WithAvcCBecomesAvc1WithItsParameterSets) {
    const StreamInfo stream = Video("h264", MAKEFOURCC('H', '2', '6', '4'), AvcC());
    const std::vector<CMediaType> types = MediaTypesForStream(stream);
    // A single type is expected here, not the VIDEOINFOHEADER2 and VIDEOINFOHEADER pair that the
    // codecs further down get.
    ASSERT_EQ(types.size(), 1u);
    const CMediaType& mt = types[0];
    EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_AVC1);
    ASSERT_EQ(*mt.FormatType(), FORMAT_MPEG2Video);
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
    // For AVC1 this field holds the size of the NAL length prefix: (0xFF & 3) + 1 = 4.
    EXPECT_EQ(info->dwFlags, 4u);
    EXPECT_EQ(info->dwProfile, 0x64u);
    EXPECT_EQ(info->dwLevel, 0x1Fu);
    // The stream came in tagged H264. The tag must change along with the subtype, because AVC1
    // announces length-prefixed NAL units.
    EXPECT_EQ(info->hdr.bmiHeader.biCompression, MAKEFOURCC('A', 'V', 'C', '1'));
    EXPECT_EQ(info->hdr.AvgTimePerFrame, 400000);
    // 1920x1080 with square pixels, divided by the common factor 120, gives 16:9.
    EXPECT_EQ(info->hdr.dwPictAspectRatioX, 16u);
    EXPECT_EQ(info->hdr.dwPictAspectRatioY, 9u);
    // The sequence header is not the avcC record itself but each set behind a two-byte length: 2 +
    // 8 for the SPS and 2 + 6 for the PPS, 18 bytes in all.
    std::vector<uint8_t> expected = {0, static_cast<uint8_t>(kSps.size())};
    expected.insert(expected.end(), kSps.begin(), kSps.end());
    expected.push_back(0);
    expected.push_back(static_cast<uint8_t>(kPps.size()));
    expected.insert(expected.end(), kPps.begin(), kPps.end());
    // Must stop the test on a mismatch, since the comparison below reads this many bytes from the
    // block.
    ASSERT_EQ(info->cbSequenceHeader, expected.size());
    // dwSequenceHeader is the first element of a variable tail, so the data starts at its offset
    // and not at the end of the structure.
    EXPECT_EQ(std::memcmp(mt.Format() + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), expected.data(), expected.size()), 0);

    // And back: the decoder gets the avcC record again.
    StreamInfo back;
    ASSERT_TRUE(StreamInfoFromMediaType(mt, back));
    EXPECT_EQ(back.codecName, "h264");
    EXPECT_EQ(back.width, 1920);
    EXPECT_EQ(back.height, 1080);
    EXPECT_EQ(back.frameDuration, 400000);
    // The whole record has to match, so the reader must rebuild its header from the profile, level
    // and flags and put the counts back in front of the sets.
    EXPECT_EQ(back.extradata, AvcC());
}

// The same round trip for HEVC, whose private data groups parameter sets into arrays by NAL type.
TEST(MediaTypeBuilder, HevcWithHvcCBecomesHvc1AndBack) {
    const std::vector<uint8_t> vps = {0x40, 0x01, 0x0C}, sps = {0x42, 0x01, 0x01, 0x01}, pps = {0x44, 0x01, 0xC1};
    // The fixed part of an hvcC record is 23 bytes. Only the version, the length size and the
    // number of arrays are filled in here; the rest stays zero.
    std::vector<uint8_t> hvcc(23, 0);
    hvcc[0] = 1;
    hvcc[21] = 0xFF; // four-byte lengths
    hvcc[22] = 3;
    for (const auto* nal : {&vps, &sps, &pps}) {
        // The NAL type sits in bits 1 to 6 of the first byte: 0x40 gives 32 (VPS), 0x42 gives 33
        // (SPS), 0x44 gives 34 (PPS). With the top bit marking the array as complete, the bytes
        // written are 0xA0, 0xA1 and 0xA2.
        hvcc.push_back(static_cast<uint8_t>(0x80 | (((*nal)[0] >> 1) & 0x3F)));
        // A two-byte count of one NAL unit, then its two-byte length, both high byte first.
        hvcc.push_back(0);
        hvcc.push_back(1);
        hvcc.push_back(0);
        hvcc.push_back(static_cast<uint8_t>(nal->size()));
        hvcc.insert(hvcc.end(), nal->begin(), nal->end());
    }
    const std::vector<CMediaType> types = MediaTypesForStream(Video("hevc", MAKEFOURCC('h', 'v', 'c', '1'), hvcc));
    ASSERT_EQ(types.size(), 1u);
    // The lower-case tag of the stream comes out in upper case.
    EXPECT_EQ(types[0].Subtype()->Data1, MAKEFOURCC('H', 'V', 'C', '1'));
    StreamInfo back;
    ASSERT_TRUE(StreamInfoFromMediaType(types[0], back));
    EXPECT_EQ(back.codecName, "hevc");
    // The NAL length size and every parameter set survive (the profile fields FFmpeg does not read).
    ASSERT_GE(back.extradata.size(), 23u);
    EXPECT_EQ(back.extradata[0], 1);
    EXPECT_EQ(back.extradata[21] & 3, 3);
    EXPECT_EQ(back.extradata[22], 3);
    EXPECT_EQ(std::vector<uint8_t>(back.extradata.begin() + 23, back.extradata.end()),
              std::vector<uint8_t>(hvcc.begin() + 23, hvcc.end()));
}

// A codec without a special layout gets two types with the same subtype, the richer
// VIDEOINFOHEADER2 first, and each one alone must be enough to restore the stream.
TEST(MediaTypeBuilder, OtherVideoKeepsItsFourccAndPrivateData) {
    const std::vector<uint8_t> extra = {0, 0, 1, 0xB0, 0x01};
    const std::vector<CMediaType> types = MediaTypesForStream(Video("mpeg4", MAKEFOURCC('X', 'V', 'I', 'D'), extra));
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(*types[0].FormatType(), FORMAT_VideoInfo2);
    EXPECT_EQ(*types[1].FormatType(), FORMAT_VideoInfo);
    for (const CMediaType& mt : types) {
        EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_XVID);
        // The bitmap header lies at a different offset in the two structures, so it is fetched
        // through the helper and not by a cast.
        const BITMAPINFOHEADER* bmi = BitmapHeaderOf(mt);
        ASSERT_TRUE(bmi);
        // The private data follows the header directly and is counted in biSize: 40 + 5 = 45. The
        // reader depends on this to find its length.
        EXPECT_EQ(bmi->biSize, sizeof(BITMAPINFOHEADER) + extra.size());
        StreamInfo back;
        ASSERT_TRUE(StreamInfoFromMediaType(mt, back));
        EXPECT_EQ(back.codecName, "mpeg4");
        EXPECT_EQ(back.extradata, extra);
    }
}

// FOURCCs outside FFmpeg's public tables (RealMedia's) read back to their
// codec with the private data the decoder needs; those the decoders are not
// registered for also offer the codec-id subtype, and a FOURCC that reads
// back as another codec is not offered at all.
TEST(MediaTypeBuilder, ContainerFourccsReadBackToTheirCodec) {
    // Eight bytes of private data, as the RealMedia demuxer gives them.
    const std::vector<uint8_t> extra = {0x01, 0x08, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00};
    // One stream and the subtypes expected for it. Each subtype stands for two media types, one
    // per format structure.
    struct Case {
        const char* codec;
        uint32_t fourcc;
        std::vector<GUID> subtypes; // of the VIDEOINFOHEADER2 types, in order
    };
    const int rv20 = vek::media::CodecIdFromName("rv20");
    const int rv40 = vek::media::CodecIdFromName("rv40");
    const Case cases[] = {
        {"rv10", MAKEFOURCC('R', 'V', '1', '0'),
         {FourccGuid(MAKEFOURCC('R', 'V', '1', '0')), FfmpegCodecSubtype(vek::media::CodecIdFromName("rv10"))}},
        {"rv20", MAKEFOURCC('R', 'V', '2', '0'), {FourccGuid(MAKEFOURCC('R', 'V', '2', '0')), FfmpegCodecSubtype(rv20)}},
        {"rv30", MAKEFOURCC('R', 'V', '3', '0'),
         {FourccGuid(MAKEFOURCC('R', 'V', '3', '0')), FfmpegCodecSubtype(vek::media::CodecIdFromName("rv30"))}},
        // In FFmpeg's RIFF table already: the decoders are registered for it.
        {"rv40", MAKEFOURCC('R', 'V', '4', '0'), {FourccGuid(MAKEFOURCC('R', 'V', '4', '0'))}},
        // XVID is MPEG-4 Part 2: an rv40 stream tagged so goes by its codec id.
        {"rv40", MAKEFOURCC('X', 'V', 'I', 'D'), {FfmpegCodecSubtype(rv40)}},
    };
    for (const Case& c : cases) {
        // MAKEFOURCC puts the first character in the lowest byte, so on a little-endian machine
        // the four bytes print as the tag reads.
        SCOPED_TRACE(std::string(c.codec) + " " + std::string(reinterpret_cast<const char*>(&c.fourcc), 4));
        StreamInfo stream = Video(c.codec, c.fourcc, extra);
        // Without this check, a failed lookup on both sides would compare equal below.
        ASSERT_NE(stream.codecId, 0);
        const std::vector<CMediaType> types = MediaTypesForStream(stream);
        // rv10 has two subtypes and so four types; rv40 tagged XVID has one and so two.
        ASSERT_EQ(types.size(), 2 * c.subtypes.size());
        for (size_t i = 0; i < types.size(); ++i) {
            const CMediaType& mt = types[i];
            // Types come in pairs: 0 and 1 share the first subtype, 2 and 3 the second, with
            // VIDEOINFOHEADER2 at the even places.
            EXPECT_EQ(*mt.Subtype(), c.subtypes[i / 2]);
            EXPECT_EQ(*mt.FormatType(), i % 2 == 0 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo);
            const BITMAPINFOHEADER* bmi = BitmapHeaderOf(mt);
            ASSERT_TRUE(bmi);
            // The container's tag is kept even under the codec-id subtype. That is how rv40 tagged
            // XVID can read back with its codec from the subtype and its codecTag from here.
            EXPECT_EQ(bmi->biCompression, c.fourcc);
            StreamInfo back;
            ASSERT_TRUE(StreamInfoFromMediaType(mt, back));
            EXPECT_EQ(back.codecId, stream.codecId);
            EXPECT_EQ(back.codecName, c.codec);
            EXPECT_EQ(back.codecTag, c.fourcc);
            EXPECT_EQ(back.extradata, extra);
        }
    }
    // The decoder's side alone, as another splitter may tag it: lower case too.
    const auto types = MediaTypesForStream(Video("mpeg4", MAKEFOURCC('X', 'V', 'I', 'D'), extra));
    // A copy with its own format block. Only the subtype changes below; biCompression still says
    // XVID, so the rv20 result shows that the subtype decides.
    CMediaType tagged = types[0];
    GUID subtype = FourccGuid(MAKEFOURCC('r', 'v', '2', '0'));
    tagged.SetSubtype(&subtype);
    StreamInfo back;
    ASSERT_TRUE(StreamInfoFromMediaType(tagged, back));
    EXPECT_EQ(back.codecId, rv20);
}

// Three ways to name an audio codec: a plain format tag, WAVEFORMATEXTENSIBLE with a subformat,
// and the codec-id subtype.
TEST(MediaTypeBuilder, AudioByFormatTag) {
    StreamInfo aac;
    aac.kind = MediaKind::Audio;
    aac.codecName = "aac";
    aac.codecId = vek::media::CodecIdFromName("aac");
    aac.fourcc = 0xFF;
    aac.channels = 2;
    aac.sampleRate = 48000;
    aac.bitRate = 128000;
    aac.extradata = {0x11, 0x90};
    auto types = MediaTypesForStream(aac);
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(*types[0].Subtype(), MEDIASUBTYPE_RAW_AAC1);
    const WAVEFORMATEX* wfx = WaveFormatOf(types[0]);
    ASSERT_TRUE(wfx);
    EXPECT_EQ(wfx->wFormatTag, 0xFF);
    // Bits to bytes: 128000 / 8 = 16000.
    EXPECT_EQ(wfx->nAvgBytesPerSec, 16000u);
    EXPECT_EQ(wfx->cbSize, 2);
    StreamInfo back;
    ASSERT_TRUE(StreamInfoFromMediaType(types[0], back));
    EXPECT_EQ(back.codecName, "aac");
    EXPECT_EQ(back.channels, 2);
    EXPECT_EQ(back.sampleRate, 48000);
    EXPECT_EQ(back.extradata, aac.extradata);

    // Six channels of 24-bit PCM: WAVEFORMATEXTENSIBLE with the speakers.
    StreamInfo pcm;
    pcm.kind = MediaKind::Audio;
    pcm.codecName = "pcm_s24le";
    pcm.codecId = vek::media::CodecIdFromName("pcm_s24le");
    pcm.fourcc = WAVE_FORMAT_PCM;
    pcm.channels = 6;
    // Six speaker bits, one for each channel.
    pcm.channelMask = 0x3F;
    pcm.sampleRate = 48000;
    pcm.bitsPerCodedSample = 24;
    // Assigning the vector frees the block wfx points into, so the pointer is fetched again before
    // its next use.
    types = MediaTypesForStream(pcm);
    ASSERT_EQ(types.size(), 1u);
    wfx = WaveFormatOf(types[0]);
    ASSERT_TRUE(wfx);
    EXPECT_EQ(wfx->wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    // Six channels of three bytes each make 18 bytes per sample frame, which the byte rate below
    // multiplies by the sample rate.
    EXPECT_EQ(wfx->nBlockAlign, 18);
    EXPECT_EQ(wfx->nAvgBytesPerSec, 48000u * 18);
    const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfx);
    EXPECT_EQ(ext->dwChannelMask, 0x3Fu);
    // The outer tag only says that the structure is extended; the actual coding is named here.
    EXPECT_EQ(ext->SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
    ASSERT_TRUE(StreamInfoFromMediaType(types[0], back));
    EXPECT_EQ(back.codecName, "pcm_s24le");
    EXPECT_EQ(back.channelMask, 0x3Fu);

    // A codec with no format tag: this layer's own subtype with the codec id.
    StreamInfo opus;
    opus.kind = MediaKind::Audio;
    opus.codecName = "opus";
    opus.codecId = vek::media::CodecIdFromName("opus");
    opus.channels = 2;
    opus.sampleRate = 48000;
    types = MediaTypesForStream(opus);
    ASSERT_EQ(types.size(), 1u);
    int id = 0;
    // The id is carried inside the GUID, so it can be recovered without a table of subtypes.
    ASSERT_TRUE(CodecIdFromFfmpegSubtype(*types[0].Subtype(), id));
    EXPECT_EQ(id, opus.codecId);
    ASSERT_TRUE(StreamInfoFromMediaType(types[0], back));
    EXPECT_EQ(back.codecName, "opus");
}

TEST(MediaTypeBuilder, TextSubtitlesWithLanguageTitleAndHeader) {
    struct Case {
        const char* codec;
        const char* header;
        GUID subtype;
    };
    // Both script cases carry the codec name "ass"; only the style section in the header separates
    // them, "[V4+ Styles]" for ASS and "[V4 Styles]" for SSA.
    for (const Case& c : {Case{"ass", "[Script Info]\n[V4+ Styles]\n", MEDIASUBTYPE_ASS},
                          Case{"ass", "[Script Info]\n[V4 Styles]\n", MEDIASUBTYPE_SSA},
                          Case{"subrip", "", MEDIASUBTYPE_UTF8}}) {
        StreamInfo s;
        s.kind = MediaKind::Subtitle;
        s.codecName = c.codec;
        s.codecId = vek::media::CodecIdFromName(c.codec);
        s.textSubtitle = true;
        s.language = "kor";
        s.title = "한국어";
        // The terminating null is left out, so the block length below is exact.
        s.extradata.assign(c.header, c.header + std::strlen(c.header));
        const auto types = MediaTypesForStream(s);
        ASSERT_EQ(types.size(), 1u);
        const CMediaType& mt = types[0];
        EXPECT_EQ(*mt.Type(), MEDIATYPE_Subtitle);
        EXPECT_EQ(*mt.Subtype(), c.subtype);
        // The header text follows the 520 fixed bytes: 547 in all for the first case with its 27
        // characters, and 520 for subrip, which has none.
        ASSERT_EQ(mt.FormatLength(), 520u + s.extradata.size());
        const auto* info = reinterpret_cast<const SUBTITLEINFO*>(mt.Format());
        EXPECT_EQ(info->dwOffset, 520u);
        EXPECT_STREQ(info->IsoLang, "kor");
        EXPECT_EQ(info->TrackName[0], 0xD55C); // 한
        // The title's nine UTF-8 bytes become three UTF-16 units, so the terminator is at index 3.
        EXPECT_EQ(info->TrackName[3], 0);
        if (!s.extradata.empty()) {
            EXPECT_EQ(std::memcmp(mt.Format() + 520, s.extradata.data(), s.extradata.size()), 0);
        }
    }
}

// A pin name is built from the kind, the number, the title and the language, and each part that
// says nothing is left out.
TEST(MediaTypeBuilder, PinNames) {
    StreamInfo s;
    s.kind = MediaKind::Audio;
    // The first pin of a kind carries no number; counting shows from 2 on.
    EXPECT_EQ(PinNameForStream(s, 1), L"Audio");
    EXPECT_EQ(PinNameForStream(s, 2), L"Audio 2");
    s.language = "eng";
    s.title = "Commentary";
    EXPECT_EQ(PinNameForStream(s, 2), L"Audio 2 - Commentary [eng]");
    // "und" is the code for an undetermined language, so the brackets go while the title stays.
    s.language = "und";
    EXPECT_EQ(PinNameForStream(s, 1), L"Audio - Commentary");
    s.kind = MediaKind::Video;
    // An attached picture is a video stream by kind, but the flag takes precedence in the name.
    s.isAttachedPicture = true;
    s.title.clear();
    EXPECT_EQ(PinNameForStream(s, 1), L"Picture");
    // Long titles are cut so that the name and its terminating null fit the fixed array of
    // MAX_PIN_NAME characters in PIN_INFO.
    s.title = std::string(300, 'x');
    EXPECT_EQ(PinNameForStream(s, 1).size(), static_cast<size_t>(MAX_PIN_NAME - 1));
}

TEST(MediaTypeBuilder, TypesTheDecodersCannotRead) {
    StreamInfo back;
    CMediaType empty(&MEDIATYPE_Video);
    EXPECT_FALSE(StreamInfoFromMediaType(empty, back)); // no format block
    CMediaType shortBlock(&MEDIATYPE_Video);
    shortBlock.SetFormatType(&FORMAT_VideoInfo2);
    // Twenty bytes end inside the rectangles at the start of VIDEOINFOHEADER2, well before the
    // bitmap header.
    shortBlock.AllocFormatBuffer(20);
    EXPECT_FALSE(StreamInfoFromMediaType(shortBlock, back));
    // An unknown FOURCC.
    const auto types = MediaTypesForStream(Video("mpeg4", MAKEFOURCC('X', 'V', 'I', 'D'), {}));
    CMediaType unknown = types[0];
    // Copied first, because Subtype() points into the media type itself. The new tag replaces
    // Data1 only, which keeps the common tail of FOURCC GUIDs.
    GUID subtype = *unknown.Subtype();
    subtype.Data1 = MAKEFOURCC('Q', 'Q', 'Q', 'Q');
    unknown.SetSubtype(&subtype);
    // The header's tag has to change too, or it would still name a known codec.
    reinterpret_cast<VIDEOINFOHEADER2*>(unknown.Format())->bmiHeader.biCompression = subtype.Data1;
    EXPECT_FALSE(StreamInfoFromMediaType(unknown, back));
    CMediaType text(&MEDIATYPE_Text);
    EXPECT_FALSE(StreamInfoFromMediaType(text, back));
}

// Format blocks cut short or holding impossible values, as an upstream
// filter may hand them: read only within the block, never trusted.
TEST(MediaTypeBuilder, ShortAndOddFormatBlocks) {
    StreamInfo back;
    // A 16-byte PCMWAVEFORMAT (no cbSize) is still PCM.
    CMediaType pcm(&MEDIATYPE_Audio);
    pcm.SetSubtype(&MEDIASUBTYPE_PCM);
    pcm.SetFormatType(&FORMAT_WaveFormatEx);
    // WAVEFORMATEX is 18 bytes and its last two are cbSize, so in this block that field lies past
    // the end and must be neither written nor read.
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(pcm.AllocFormatBuffer(16));
    ASSERT_TRUE(wfx);
    wfx->wFormatTag = WAVE_FORMAT_PCM;
    wfx->nChannels = 2;
    wfx->nSamplesPerSec = 44100;
    wfx->nBlockAlign = 4;
    wfx->nAvgBytesPerSec = 44100 * 4;
    wfx->wBitsPerSample = 16;
    ASSERT_TRUE(StreamInfoFromMediaType(pcm, back));
    EXPECT_EQ(back.codecName, "pcm_s16le");
    EXPECT_TRUE(back.extradata.empty());
    // cbSize larger than the block: the private data stops at the block's end.
    pcm.AllocFormatBuffer(sizeof(WAVEFORMATEX) + 2);
    // The larger size replaces the block, which leaves the old pointer dangling.
    wfx = reinterpret_cast<WAVEFORMATEX*>(pcm.Format());
    // It claims 1000 bytes where only two follow the structure.
    wfx->cbSize = 1000;
    ASSERT_TRUE(StreamInfoFromMediaType(pcm, back));
    EXPECT_EQ(back.extradata.size(), 2u);

    // MPEG2VIDEOINFO cut after its VIDEOINFOHEADER2: the fields after it are missing.
    const auto avc = MediaTypesForStream(Video("h264", MAKEFOURCC('a', 'v', 'c', '1'), AvcC()));
    ASSERT_FALSE(avc.empty());
    ASSERT_EQ(*avc[0].FormatType(), FORMAT_MPEG2Video);
    CMediaType cut = avc[0];
    // The four extra bytes cover dwStartTimeCode, so the block ends right before cbSequenceHeader.
    // The bytes are copied out first because SetFormat replaces the block they come from.
    std::vector<BYTE> head(cut.Format(), cut.Format() + sizeof(VIDEOINFOHEADER2) + 4);
    cut.SetFormat(head.data(), static_cast<ULONG>(head.size()));
    EXPECT_FALSE(StreamInfoFromMediaType(cut, back));
    // A sequence header longer than the block is read up to its end.
    CMediaType longer = avc[0];
    // Unlike the cut block, this one still holds all its fields and both parameter sets, so the
    // size is clamped and the type stays readable. A sum of this size and an offset would overflow
    // a signed 32-bit value.
    reinterpret_cast<MPEG2VIDEOINFO*>(longer.Format())->cbSequenceHeader = 0x7FFFFFFF;
    EXPECT_TRUE(StreamInfoFromMediaType(longer, back));

    // The most negative height has no positive form.
    CMediaType tall = MediaTypesForStream(Video("mpeg4", MAKEFOURCC('X', 'V', 'I', 'D'), {}))[0];
    // The helper returns a const pointer, but the block belongs to the local copy and may be
    // written.
    BITMAPINFOHEADER* bmi = const_cast<BITMAPINFOHEADER*>(BitmapHeaderOf(tall));
    ASSERT_TRUE(bmi);
    // Negating -2147483648 overflows a 32-bit LONG, so the type is refused and not flipped.
    bmi->biHeight = std::numeric_limits<LONG>::min();
    EXPECT_FALSE(StreamInfoFromMediaType(tall, back));
    // A negative height marks a top-down picture; the reader reports its size without the sign.
    bmi->biHeight = -480;
    ASSERT_TRUE(StreamInfoFromMediaType(tall, back));
    EXPECT_EQ(back.height, 480);
}

} // namespace
