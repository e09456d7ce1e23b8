// The elementary-stream routines of the hardware frame sources.

#include "filters/yvf/FrameSource/BitstreamRoutines.h"

#include "platform/dshow/DShowTypes.h"
#include "platform/dshow/Guids.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <gtest/gtest.h>

#include <cstring>

namespace bitstreamtest {

using namespace yvf;
using Bytes = std::vector<uint8_t>;

// Starts from a null buffer and size 0, so a conversion that produces nothing comes back as an
// empty vector.
Bytes Converted(int lengthSize, const Bytes& input, HRESULT* hr) {
    AnnexBConverter converter;
    converter.nalLengthSize = lengthSize;
    uint8_t* out = nullptr;
    int size = 0;
    *hr = converter.ToAnnexB(&out, &size, input.data(), static_cast<int>(input.size()));
    Bytes result(out, out + size);
    // The converter's buffer comes from the libav allocator and must go back to it; av_freep also
    // accepts null.
    av_freep(&out);
    return result;
}

TEST(AnnexB, LengthPrefixedUnitsBecomeStartCodes) {
    const Bytes input = {0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 7, 6, 7, 8, 9, 10, 11, 12};
    HRESULT hr = E_FAIL;
    const Bytes out = Converted(4, input, &hr);
    EXPECT_EQ(hr, S_OK);
    // The first unit gets the four-byte start code and the second the three-byte one, so 20 input
    // bytes become 4 + 5 + 3 + 7 = 19.
    const Bytes expected = {0, 0, 0, 1, 1, 2, 3, 4, 5, 0, 0, 1, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(out, expected);
    // Two-byte lengths.
    EXPECT_EQ(Converted(2, {0, 2, 9, 9}, &hr), (Bytes{0, 0, 0, 1, 9, 9}));
    EXPECT_EQ(hr, S_OK);
}

TEST(AnnexB, BadLengthsFailTheWholeSample) {
    const struct {
        int size;
        Bytes input;
    } cases[] = {
        {4, {0, 0, 0, 9, 1, 2}},             // past the end
        {4, {0, 0, 0, 1, 7, 0, 0}},          // a tail shorter than a length field
        {4, {0x80, 0, 0, 1, 7}},             // negative
        {3, {0x80, 0, 1, 7}},                // negative three-byte field
        {5, {0, 0, 0, 0, 1, 7}},             // no such field size
    };
    for (const auto& c : cases) {
        HRESULT hr = S_OK;
        // In the second case a complete unit comes before the damaged tail, yet nothing of it is
        // returned. The HRESULT starts as S_OK so that the failure must come from the converter.
        EXPECT_TRUE(Converted(c.size, c.input, &hr).empty());
        EXPECT_EQ(hr, E_FAIL);
    }
}

TEST(StartCodes, SearchAndEmulationPrevention) {
    const Bytes data = {9, 0, 0, 1, 5, 0, 0, 1};
    EXPECT_EQ(FindStartCode(data.data(), data.data() + data.size()), data.data() + 1);
    // The three bytes 9 0 0 hold no complete code, and the answer is then the end pointer, not
    // null.
    EXPECT_EQ(FindStartCode(data.data(), data.data() + 3), data.data() + 3);
    const struct {
        Bytes in, out;
    } cases[] = {
        {{0, 0, 3, 1}, {0, 0, 1}},
        {{0, 0, 3, 4}, {0, 0, 3, 4}},
        {{0, 0, 3}, {0, 0, 3}},
        {{7, 0, 0, 3, 0, 0, 3, 2}, {7, 0, 0, 0, 0, 2}},
    };
    // The 3 goes only when the byte after it calls for it: before 1, 0 or 2 it is dropped, before
    // 4 or at the end it stays. Output is never longer than input, so a buffer of the input's size
    // is enough before it is cut to the returned count.
    for (const auto& c : cases) {
        Bytes out(c.in.size());
        out.resize(size_t(RemoveEmulationPrevention(c.in.data(), int(c.in.size()), out.data())));
        EXPECT_EQ(out, c.out);
    }
}

TEST(Bits, ReaderReadsZerosPastTheEnd) {
    const Bytes data = {0xA5, 0xFF};
    BitReader reader(data.data(), data.size());
    EXPECT_EQ(ReadBits(reader, 4), 0xAu);
    // The bits are 1010 0101 1111 1111. After the first four, the next eight straddle the byte
    // border: 0101 1111 is 0x5F.
    EXPECT_EQ(ReadBits(reader, 8), 0x5Fu);
    // Four real bits are left, 1111, and four zeros fill the rest.
    EXPECT_EQ(ReadBits(reader, 8), 0xF0u);
    EXPECT_EQ(ReadBits(reader, 25), 0u);
    // The position counts the requested bits, 4 + 8 + 8 + 25 = 45, although the data holds only
    // 16.
    EXPECT_EQ(reader.position, 45u);
}

TEST(SequenceHeaders, Mpeg2ExtensionAndVc1Interlace) {
    // Sequence header start, then a sequence extension: id 1, profile/level 0x48,
    // progressive 0, chroma 2 (4:2:2).
    Bytes mpeg2 = {0, 0, 1, 0xB3, 0x14, 0x00, 0xF0, 0x13, 0xFF, 0xFF, 0xE0, 0x18,
                   0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
    // 0x14 0x8A: 0001 0100 1000 1010 -> id 1, profile/level 0100 1000, progressive 1, chroma 01
    Mpeg2SequenceInfo info;
    ParseMpeg2SequenceExtensions(info, mpeg2.data(), int(mpeg2.size()));
    EXPECT_EQ(info.found, 1);
    // The field is the inverse of the stream's progressive bit.
    EXPECT_EQ(info.interlaced, 0);
    EXPECT_EQ(info.chromaFormat, 1);
    mpeg2[16] = 0x14, mpeg2[17] = 0x84; // progressive 0, chroma 10
    // Each parse gets a fresh struct, so a value left by an earlier one cannot satisfy the checks.
    Mpeg2SequenceInfo info2;
    ParseMpeg2SequenceExtensions(info2, mpeg2.data(), int(mpeg2.size()));
    EXPECT_EQ(info2.interlaced, 1);
    EXPECT_EQ(info2.chromaFormat, 2);
    Mpeg2SequenceInfo shortInfo;
    // Fifteen bytes end right after the second 0 0 1, just before the 0xB5 that names the
    // extension.
    ParseMpeg2SequenceExtensions(shortInfo, mpeg2.data(), 15);
    EXPECT_EQ(shortInfo.found, 0);

    // An advanced-profile sequence header: profile 3, 39 bits, then the interlace bit.
    Bytes vc1 = {0, 0, 1, 0x0F, 0xC0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0};
    // Bit 41 of the payload (profile 2 + 39) is the second bit of its byte 5.
    EXPECT_EQ(ParseVc1SequenceHeader(vc1.data(), int(vc1.size())), 1);
    // The payload starts at index 4, and 41 = 5 * 8 + 1, so the flag is 0x40 in the byte at index
    // 4 + 5 = 9.
    vc1[9] = 0;
    EXPECT_EQ(ParseVc1SequenceHeader(vc1.data(), int(vc1.size())), 0);
    vc1[4] = 0x40; // main profile: no flag
    // The bit is set again, so the 0 expected below has to come from the profile and not from a
    // cleared flag.
    vc1[9] = 0x40;
    EXPECT_EQ(ParseVc1SequenceHeader(vc1.data(), int(vc1.size())), 0);
}

TEST(NalUnits, HevcTypesLengthPrefixesAndSps) {
    // The HEVC type is the six bits below the top bit of the first header byte: 0x40 >> 1 = 32 and
    // 0x42 >> 1 = 33. With no byte after the start code, the answer is 35.
    EXPECT_EQ(NalTypeHevc(Bytes{0, 0, 1, 0x40, 1}.data(), 5), 32);
    EXPECT_EQ(NalTypeHevc(Bytes{0, 0, 0, 1, 0x42}.data(), 5), 33);
    EXPECT_EQ(NalTypeHevc(Bytes{0, 0, 0, 1}.data(), 4), 35);
    Bytes prefixed = {0, 0, 0, 2, 0x40, 1, 0, 0, 0, 1, 0x42};
    // Works in place, as a four-byte length and a four-byte start code are equally long. The
    // second unit has length 1, whose bytes already look like a start code.
    LengthPrefixToStartCodes(prefixed.data(), int(prefixed.size()));
    EXPECT_EQ(prefixed, (Bytes{0, 0, 0, 1, 0x40, 1, 0, 0, 0, 1, 0x42}));
    Bytes overlong = {0, 0, 0, 9, 0x40};
    LengthPrefixToStartCodes(overlong.data(), int(overlong.size()));
    // A length of 9 with one byte left still has its prefix rewritten, and the data after it is
    // unchanged.
    EXPECT_EQ(overlong, (Bytes{0, 0, 0, 1, 0x40}));
    // The H.264 type is the low five bits: 0x67 and 0x27 both give 7, the SPS, while 0x68 gives 8.
    EXPECT_TRUE(ContainsH264Sps({0, 0, 0, 1, 0x67, 0x42}));
    EXPECT_TRUE(ContainsH264Sps({9, 0, 0, 1, 0x27, 0x42, 0}));
    EXPECT_FALSE(ContainsH264Sps({0, 0, 0, 1, 0x68, 0x42}));
    EXPECT_FALSE(ContainsH264Sps({0, 0, 1, 0x67, 0x42}));
}

TEST(FormatBlocks, ExtradataStaysInsideTheBlock) {
    std::vector<uint8_t> block(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + 6, 0);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
    // The block claims 1000 bytes of sequence header but has room for 6, so the result must be
    // limited by the block size and not by this field.
    info->cbSequenceHeader = 1000;
    std::memcpy(block.data() + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), "\1\2\3\4\5\6", 6);
    std::vector<uint8_t> out;
    EXPECT_EQ(ExtradataOfFormat(block.data(), FORMAT_MPEG2Video, block.size(), &out), 6u);
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6}));
    // At 100 bytes the fixed part of the structure is itself incomplete, so there is no extradata
    // to give.
    EXPECT_EQ(ExtradataOfFormat(block.data(), FORMAT_MPEG2Video, 100, &out), 0u);
    // For this format the extradata is whatever follows the fixed header, here 3 bytes. A null
    // output asks for the count alone.
    EXPECT_EQ(ExtradataOfFormat(block.data(), FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2) + 3, nullptr), 3u);
    EXPECT_EQ(ExtradataOfFormat(block.data(), FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), nullptr), 0u);
    EXPECT_EQ(ExtradataOfFormat(block.data(), FORMAT_WaveFormatEx, block.size(), nullptr), 0u);
    // The bitmap header sits at offset 48 and takes 40 bytes, so 88 is the smallest block that
    // holds it and 87 gives null. For MPEG-2 the same sum is 72 + 40 = 112.
    EXPECT_EQ(BitmapInfoOfFormat(block.data(), FORMAT_VideoInfo, 87), nullptr);
    EXPECT_EQ(BitmapInfoOfFormat(block.data(), FORMAT_VideoInfo, 88),
              reinterpret_cast<const BITMAPINFOHEADER*>(block.data() + 48));
    EXPECT_EQ(BitmapInfoOfFormat(block.data(), FORMAT_MPEG2Video, 112),
              reinterpret_cast<const BITMAPINFOHEADER*>(block.data() + 72));
}

} // namespace bitstreamtest
