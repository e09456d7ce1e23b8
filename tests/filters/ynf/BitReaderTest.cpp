// Bit reader, key-frame test, bitmap headers and renderer lookups.

#include "filters/ynf/BitReader.h"
#include "filters/ynf/YnfCommon.h"

#include "platform/com/ComPtr.h"
#include "platform/dshow/testing/Harness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vek::ynf::BitCursor;

TEST(BitReader, BitsAndExpGolombCodes) {
    const uint8_t bytes[] = {0xA5, 0x3C, 0xFF};
    BitCursor c(bytes, sizeof bytes);
    EXPECT_EQ(vek::ynf::ReadBitsMsb(3, c), 0x5u);   // 101
    EXPECT_EQ(vek::ynf::ReadBitsMsb(7, c), 0x14u);  // 00101 00
    // The last 6 bits of 0x3C, 111100, followed by the 8 ones of 0xFF make 0x3CFF. That uses up
    // the 24 bits, so the next read is past the end.
    EXPECT_EQ(vek::ynf::ReadBitsMsb(14, c), 0x3CFFu & 0x3FFF);
    EXPECT_EQ(vek::ynf::ReadBitsMsb(4, c), 0u) << "past the end";
    const uint8_t word[] = {0x12, 0x34, 0x56, 0x78};
    BitCursor w(word, 4);
    // A full 32-bit read is the edge case, because shifting a 32-bit value by its whole width is
    // undefined in C++.
    EXPECT_EQ(vek::ynf::ReadBitsMsb(32, w), 0x12345678u);
    EXPECT_EQ(vek::ynf::ReadU32BE(word), 0x12345678u);

    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> codes;
    };
    // A code is n zeros, a one and n more bits, with value 2^n - 1 plus those bits: 00111 gives 3
    // + 3 = 6. Missing bits read as zeros, so the 31-zero case gives 0x7FFFFFFF + 0x40000000. The
    // largest real code is 0xFFFFFFFE, which leaves 0xFFFFFFFF free to mean no code.
    const Case cases[] = {
        {{0x80}, {0}},             // 1
        {{0x40}, {1}},             // 010
        {{0x38}, {6}},             // 00111
        {{0xA6, 0x40}, {0, 1, 2, 3}},      // 1 010 011 00100 0000
        {{0x00, 0x00, 0x00, 0x01, 0x80}, {0xBFFFFFFFu}}, // 31 zeros and only 8 of their 31 bits
        {{0x00, 0x00, 0x00, 0x00, 0x80}, {0xFFFFFFFFu}}, // 32 zeros: no code
    };
    for (const Case& k : cases) {
        // One cursor serves the whole list of codes, so each read must stop exactly where the next
        // code begins.
        BitCursor e(k.bytes.data(), k.bytes.size());
        for (uint32_t code : k.codes) EXPECT_EQ(vek::ynf::ReadExpGolomb(e), code);
    }
}

TEST(BitReader, KeyFrameTable) {
    struct Case {
        const char* fourcc;
        std::vector<uint8_t> bytes;
        bool key;
    };
    // Data too short to judge and unknown formats count as key frames. The rows come in pairs that
    // differ in the deciding byte, and some formats appear in lower case to show that case does
    // not matter. The last H.264 rows have no type 1 NAL behind a start code, so bit 5 of the
    // first byte decides: 0x00 is key, 0x20 is not.
    const Case cases[] = {
        {"XVID", {0, 0, 1, 0xB6, 0x40, 0, 0}, true}, // 7 bytes: always
        {"ABCD", {0, 0, 1, 0xB6, 0x40, 0, 0, 0}, true}, // unlisted
        {"XVID", {0, 0, 1, 0xB6, 0x40, 0, 0, 0}, false}, // P-VOP
        {"XVID", {0, 0, 1, 0xB6, 0x00, 0, 0, 0}, true},  // I-VOP
        {"XVID", {0, 0, 1, 0x20, 0x40, 0, 0, 0}, true},  // a VOL header first
        {"DIV3", {0x40, 0, 0, 0, 0, 0, 0, 0}, false},
        {"div3", {0x3F, 0, 0, 0, 0, 0, 0, 0}, true},
        {"MP41", {0, 0, 1, 0, 0x02, 0, 0, 0}, false},
        {"MP41", {0, 0, 1, 0, 0x01, 0, 0, 0}, true},
        {"WMV3", {0x20, 0, 0, 0, 0, 0, 0, 0}, false},
        {"WMV3", {0x10, 0, 0, 0, 0, 0, 0, 0}, true},
        // NAL type 1, first_mb_in_slice 0 (1), slice_type 7 (0001000): 1000 1000 ...
        {"H264", {0, 0, 0, 1, 0x41, 0x88, 0, 0}, true},
        // slice_type 0 (1): 11...
        {"H264", {0, 0, 0, 1, 0x41, 0xC0, 0, 0}, false},
        {"h264", {0, 0, 0, 1, 0x65, 0x88, 0, 0}, true}, // IDR: as WMV3, 0x00 has bit 5 clear
        {"x264", {0x20, 0, 0, 2, 0x41, 0x88, 0, 0}, false},
    };
    for (const Case& c : cases) {
        const uint32_t fourcc =
            vek::ynf::Fourcc(uint8_t(c.fourcc[0]), uint8_t(c.fourcc[1]), uint8_t(c.fourcc[2]), uint8_t(c.fourcc[3]));
        EXPECT_EQ(vek::ynf::IsKeyFrameData(fourcc, c.bytes.data(), c.bytes.size()), c.key)
            << c.fourcc << " " << int(c.bytes.size());
    }
}

TEST(BitReader, BitmapHeaderOnlyFromAWholeBlock) {
    VIDEOINFOHEADER vih{};
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = 320;
    vih.bmiHeader.biHeight = -240;
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    type.formattype = FORMAT_VideoInfo;
    type.pbFormat = reinterpret_cast<BYTE*>(&vih);
    type.cbFormat = sizeof vih;
    BITMAPINFOHEADER out{};
    ASSERT_TRUE(vek::ynf::GetVideoBitmapHeader(&type, &out));
    EXPECT_EQ(out.biWidth, 320);
    EXPECT_EQ(out.biHeight, -240);
    // The memory behind the pointer is still a whole header, so only the stated size can cause the
    // refusal.
    type.cbFormat = sizeof vih - 1;
    EXPECT_FALSE(vek::ynf::GetVideoBitmapHeader(&type, &out)) << "a block shorter than its header";
    VIDEOINFOHEADER2 vih2{};
    // biSize stays 0 in this block and the lookup still succeeds, so it does not depend on that
    // field.
    vih2.bmiHeader.biWidth = 1920;
    type.formattype = FORMAT_VideoInfo2;
    type.pbFormat = reinterpret_cast<BYTE*>(&vih2);
    type.cbFormat = sizeof vih2;
    ASSERT_TRUE(vek::ynf::GetVideoBitmapHeader(&type, &out));
    EXPECT_EQ(out.biWidth, 1920);
    // The block and its size are unchanged from the successful call, so the format type alone
    // leads to the refusal.
    type.formattype = FORMAT_WaveFormatEx;
    EXPECT_FALSE(vek::ynf::GetVideoBitmapHeader(&type, &out));
    EXPECT_FALSE(vek::ynf::GetVideoBitmapHeader(nullptr, &out));
}

} // namespace
