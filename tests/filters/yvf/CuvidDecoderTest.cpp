// The CUVID decoder's streaming path against the stand-in driver: the parser's
// callbacks, the display ring and the host ring, the skip to the next intra
// picture after a seek, time repair, the NV12 output, and pictures that wait
// in the ring while the sequence changes size.

#include "CuvidStandIn.h"

#include "filters/yvf/FrameSource/CuvidDecoder.h"
#include "filters/yvf/FrameSource/HardwareFallback.h"
#include "filters/yvf/VideoFilterSettings.h"

#include "platform/dshow/Guids.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace cuvidtest {

using namespace yvf;

CMediaType VideoType(int width, int height, const char* fourcc) {
    CMediaType type(&MEDIATYPE_Video);
    GUID subtype = MEDIASUBTYPE_YV12;
    subtype.Data1 = MakeFourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    std::memset(vih, 0, sizeof(VIDEOINFOHEADER));
    vih->bmiHeader.biSize = 40;
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biCompression = subtype.Data1;
    return type;
}

// A delivered picture: its times and whether its planes hold the pattern of
// content `value` over width x height.
struct Delivered {
    int64_t start, stop;
    int value = -1; // the content found; -1: none matches
};

class CuvidStreaming : public ::testing::Test {
protected:
    void SetUp() override { cuvidstandin::Install(); }
    void TearDown() override {
        decoder.reset();
        cuvidstandin::Remove();
    }

    void Open(int width, int height, const char* fourcc = "H264") {
        decoder = std::make_unique<CuvidDecoder>();
        ASSERT_TRUE(decoder->HasContext());
        CMediaType type = VideoType(width, height, fourcc);
        ASSERT_TRUE(decoder->Open(&settings, &type, width, height));
    }

    // One packet of script; true when a picture came out.
    bool Feed(const std::string& script, int64_t pts = kNoTime, int64_t duration = 0) {
        AVPacket* packet = av_packet_alloc();
        std::vector<uint8_t> bytes(script.begin(), script.end());
        packet->data = bytes.data();
        packet->size = int(bytes.size());
        packet->pts = pts;
        packet->duration = duration;
        VideoPicture picture;
        const bool out = decoder->Decode(&settings, packet, &picture, 0) >= 0;
        av_packet_free(&packet);
        if (out) delivered.push_back(Read(picture));
        return out;
    }

    // Takes the next picture waiting in the host ring without feeding.
    bool Next() {
        VideoPicture picture;
        if (!decoder->DeliverPicture(&picture)) return false;
        delivered.push_back(Read(picture));
        return true;
    }

    // Which content the decoder's planes hold over the checked area.
    Delivered Read(const VideoPicture& picture) {
        Delivered d{picture.start, picture.stop, -1};
        const int w = checkWidth ? checkWidth : decoder->planeWidth;
        const int h = checkHeight ? checkHeight : decoder->planeHeight;
        for (int value = 0; value < 256 && d.value < 0; ++value) {
            bool same = true;
            for (int y = 0; y < h && same; ++y)
                for (int x = 0; x < w && same; ++x)
                    same = decoder->plane[0][y * decoder->pitch[0] + x] == cuvidstandin::Luma(value, x, y);
            for (int y = 0; y < h / 2 && same; ++y) {
                for (int x = 0; x < w / 2 && same; ++x) {
                    same = decoder->plane[1][y * decoder->pitch[1] + x] == cuvidstandin::Cb(value, x, y) &&
                           decoder->plane[2][y * decoder->pitch[2] + x] == cuvidstandin::Cr(value, x, y);
                }
            }
            if (same) d.value = value;
        }
        return d;
    }

    std::vector<int> Values() const {
        std::vector<int> v;
        for (const Delivered& d : delivered)
            v.push_back(d.value);
        return v;
    }

    // "P<first>i=<first> D<first> P<first+1>=... D..." for count pictures.
    static std::string Pictures(int first, int count) {
        std::string s;
        for (int i = first; i < first + count; ++i) {
            const std::string index = std::to_string(i % 20);
            s += " P" + index + (i == first ? "i" : "") + "=" + std::to_string(i) + " D" + index;
        }
        return s;
    }

    VideoFilterSettings settings;
    std::unique_ptr<CuvidDecoder> decoder;
    std::vector<Delivered> delivered;
    int checkWidth = 0, checkHeight = 0;
};

// An "AVC1" type whose MPEG-2 video block ends before its flags (no
// sequence header either): the length size is not read from past the block.
TEST_F(CuvidStreaming, ShortMpeg2VideoBlockIsNotReadPastItsEnd) {
    decoder = std::make_unique<CuvidDecoder>();
    ASSERT_TRUE(decoder->HasContext());
    CMediaType type(&MEDIATYPE_Video);
    GUID subtype = MEDIASUBTYPE_YV12;
    subtype.Data1 = MakeFourcc('A', 'V', 'C', '1');
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_MPEG2Video);
    auto* header = reinterpret_cast<VIDEOINFOHEADER2*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    ASSERT_TRUE(header);
    header->bmiHeader.biSize = 40;
    header->bmiHeader.biWidth = 64;
    header->bmiHeader.biHeight = 48;
    header->bmiHeader.biCompression = subtype.Data1;
    EXPECT_TRUE(decoder->Open(&settings, &type, 64, 48));
}

// Chosen for the stream, the device is on trial until its first picture: one
// that decodes pictures but never shows one is given up for software after
// the trial's packets; one that shows them keeps the stream.
TEST_F(CuvidStreaming, ADeviceThatShowsNothingIsGivenUpAfterItsTrial) {
    settings.hwDecoderWords[YVF_HW_H264] = YVF_HW_CUVID;
    for (const bool shows : {false, true}) {
        SCOPED_TRACE(shows ? "shows pictures" : "shows nothing");
        CMediaType type = VideoType(64, 48, "H264");
        std::unique_ptr<YFrameSource> source(CreateFrameSource(&settings, &type, 64, 48));
        ASSERT_TRUE(source);
        ASSERT_EQ(source->kind, FrameSourceCuvid);
        const size_t packets = 2 * HardwareFallbackSource::kTrialPackets;
        for (size_t i = 0; i < packets; ++i) {
            const std::string n = std::to_string(i % 20);
            std::string script = (i == 0 ? "S64x48 P" : "P") + n + (i == 0 ? "i" : "") + "=" + n;
            if (shows) script += " D" + n;
            std::vector<uint8_t> bytes(script.begin(), script.end());
            AVPacket* packet = av_packet_alloc();
            packet->data = bytes.data();
            packet->size = int(bytes.size());
            packet->pts = int64_t(i) * 400000;
            VideoPicture picture;
            source->Decode(&settings, packet, &picture, 0);
            av_packet_free(&packet);
            const bool trialOver = i + 1 >= HardwareFallbackSource::kTrialPackets;
            ASSERT_EQ(source->kind, shows || !trialOver ? FrameSourceCuvid : FrameSourceSoftware) << i;
        }
        const char* name = nullptr;
        source->GetName(&name);
        EXPECT_STREQ(name, shows ? "NVIDIA" : "YVC");
    }
}

// The sequence callback makes the decoder of the coded size (once more after
// opening, and again only for a new size); the decode callback hands each
// picture to the decoder; shown pictures leave through a ring of four, so the
// first comes out with the fifth, in display order.
TEST_F(CuvidStreaming, ParserCallbacksDecodeAndShowInDisplayOrder) {
    Open(64, 48);
    const auto& record = cuvidstandin::Recorded();
    ASSERT_EQ(record.decoders.size(), 1u);
    EXPECT_EQ(record.decoders[0].width, 64);
    EXPECT_EQ(record.decoders[0].codec, cudaVideoCodec_H264);
    EXPECT_FALSE(Feed("S64x48 P0i=20 D0 P1=21 P2=22 D2 D1 P3=23 D3"));
    EXPECT_EQ(record.decoders.size(), 2u) << "the first sequence makes the decoder anew";
    ASSERT_EQ(record.decoded.size(), 4u);
    EXPECT_EQ(record.decoded[2].surface, 2);
    EXPECT_EQ(record.decoded[2].value, 22);
    EXPECT_TRUE(Feed("S64x48 P4=24 D4"));
    EXPECT_EQ(record.decoders.size(), 2u) << "the same size keeps the decoder";
    EXPECT_TRUE(Feed("P5=25 D5"));
    EXPECT_TRUE(Feed("P6=26 D6"));
    EXPECT_EQ(Values(), (std::vector<int>{20, 22, 21}));
    EXPECT_EQ(record.mapped, 3);
    EXPECT_EQ(record.unmapped, 3);
    // A picture decoded into a surface that still waits for display sends the
    // waiting ones out first.
    EXPECT_TRUE(Feed("P4=27 D4"));
    while (Next()) {
    }
    EXPECT_EQ(Values(), (std::vector<int>{20, 22, 21, 23, 24, 25, 26}));
}

// The host ring holds 19 pictures: what is shown while it is full is dropped,
// and the ring gives the rest in order.
TEST_F(CuvidStreaming, PicturesShownWhileTheRingIsFullAreDropped) {
    Open(64, 48);
    EXPECT_TRUE(Feed("S64x48" + Pictures(0, 30)));
    while (Next()) {
    }
    std::vector<int> expected;
    for (int i = 0; i < 19; ++i)
        expected.push_back(i);
    EXPECT_EQ(Values(), expected);
    EXPECT_EQ(cuvidstandin::Recorded().mapped, 19) << "a dropped picture is not copied";
    // The four still in the display ring come out after the gap.
    delivered.clear();
    EXPECT_TRUE(Feed(Pictures(30, 4)));
    while (Next()) {
    }
    EXPECT_EQ(Values(), (std::vector<int>{26, 27, 28, 29}));
}

// MPEG-4 part 2 from an AVI-style type takes its times from a queue of the
// packets' times and, after a seek, decodes nothing before the next intra
// picture; the skipped pictures' times leave the queue with them.
TEST_F(CuvidStreaming, AfterASeekDecodingStartsAtTheNextIntraPicture) {
    Open(64, 48, "XVID");
    const auto& record = cuvidstandin::Recorded();
    EXPECT_FALSE(Feed("S64x48 P0=1", 0));
    EXPECT_TRUE(record.decoded.empty()) << "the stream starts at an intra picture too";
    EXPECT_FALSE(Feed("P1i=2 D1", 400000));
    for (int i = 2; i < 6; ++i)
        Feed("P" + std::to_string(i) + "=" + std::to_string(i + 1) + " D" + std::to_string(i), 400000 * i);
    ASSERT_EQ(Values(), (std::vector<int>{2}));
    EXPECT_EQ(delivered[0].start, 400000) << "the time of the packet that held the picture";

    decoder->Reset();
    delivered.clear();
    const size_t before = record.decoded.size();
    EXPECT_FALSE(Feed("P6=7", 4000000));
    EXPECT_FALSE(Feed("P7=8", 4400000));
    EXPECT_EQ(record.decoded.size(), before);
    Feed("P8i=9 D8", 4800000);
    for (int i = 9; i < 13; ++i)
        Feed("P" + std::to_string(i) + "=" + std::to_string(i + 1) + " D" + std::to_string(i),
             4800000 + 400000 * (i - 8));
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered[0].value, 9);
    EXPECT_EQ(delivered[0].start, 4800000);
    ASSERT_EQ(record.decoded.size(), before + 5);
    EXPECT_EQ(record.decoded[before].surface, 8);
}

// A seek's flush shows what the parser still held; those pictures are not
// kept, and nothing from before the seek comes out after it.
TEST_F(CuvidStreaming, ResetDropsWhatThePreviousPositionLeft) {
    Open(64, 48);
    Feed("S64x48" + Pictures(0, 6) + " P6=6 H6");
    ASSERT_EQ(Values(), (std::vector<int>{0}));
    const int mapped = cuvidstandin::Recorded().mapped;
    decoder->Reset();
    EXPECT_FALSE(Next());
    EXPECT_EQ(cuvidstandin::Recorded().mapped, mapped);
    delivered.clear();
    Feed(Pictures(10, 6));
    EXPECT_EQ(Values(), (std::vector<int>{10}));
}

// Times that do not advance (from a second back to 1 ms ahead of the last) are
// repaired to the last start plus the packet's duration.
TEST_F(CuvidStreaming, TimesThatDoNotAdvanceAreRepaired) {
    Open(64, 48);
    Feed("S64x48 P0i=0 D0@10000000", 10000000, 400000);
    for (int i = 1; i < 8; ++i) {
        const std::string n = std::to_string(i);
        // The third picture goes back half a second, the sixth jumps ahead: kept.
        const int64_t t = i == 5 ? 20000000 : i == 2 ? 9500000 : 10000000;
        Feed("P" + n + "=" + n + " D" + n + "@" + std::to_string(t), t, 400000);
    }
    ASSERT_EQ(delivered.size(), 4u);
    EXPECT_EQ(delivered[0].start, 10000000);
    EXPECT_EQ(delivered[1].start, 10400000);
    EXPECT_EQ(delivered[2].start, 10800000);
    EXPECT_EQ(delivered[3].start, 11200000);
    for (const Delivered& d : delivered)
        EXPECT_EQ(d.stop - d.start, 400000);
    Feed("P8=8 D8@10000000", 10000000, 400000);
    Feed("P9=9 D9@10000000", 10000000, 400000);
    ASSERT_EQ(delivered.size(), 6u);
    EXPECT_EQ(delivered[4].start, 11600000);
    EXPECT_EQ(delivered[5].start, 20000000) << "a start far ahead is kept";
}

// NV12 surfaces come out as planar 4:2:0, cut to the display area.
TEST_F(CuvidStreaming, Nv12SurfacesBecomePlanesOfTheDisplayArea) {
    Open(64, 48);
    const uint8_t marker = 0xA5;
    for (int p = 0; p < 3; ++p)
        std::memset(decoder->plane[p], marker, size_t(decoder->pitch[p]) * size_t(p ? 24 : 48));
    checkWidth = 40, checkHeight = 30;
    Feed("S64x48/40x30" + Pictures(0, 5));
    ASSERT_EQ(Values(), (std::vector<int>{0}));
    // Outside the display area the planes keep what they held.
    EXPECT_EQ(decoder->plane[0][10 * decoder->pitch[0] + 40], marker);
    EXPECT_EQ(decoder->plane[0][30 * decoder->pitch[0] + 3], marker);
    EXPECT_EQ(decoder->plane[1][15 * decoder->pitch[1] + 3], marker);
    EXPECT_EQ(decoder->plane[2][3 * decoder->pitch[2] + 20], marker);
}

// Pictures copied before the sequence changed size wait in the ring and come
// out with the size they were copied with: their chroma is found after their
// own rows (a larger new size read it past the end of the buffer), and a
// smaller new size does not cut them.
TEST_F(CuvidStreaming, PicturesWaitingWhileTheSizeChangesKeepTheirOwnSize) {
    struct Case {
        const char* name;
        int from, to; // sequence heights, width 4/3 of it
    };
    for (const Case c : {Case{"growing", 48, 96}, Case{"shrinking", 96, 48}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        delivered.clear();
        Open(128, 96);
        const std::string from = "S" + std::to_string(c.from * 4 / 3) + "x" + std::to_string(c.from);
        const std::string to = "S" + std::to_string(c.to * 4 / 3) + "x" + std::to_string(c.to);
        checkWidth = std::min(c.from, c.to) * 4 / 3;
        checkHeight = std::min(c.from, c.to);
        ASSERT_TRUE(Feed(from + Pictures(0, 7)));
        // Three copied at the old size wait; the new sequence arrives first.
        ASSERT_TRUE(Feed(to));
        ASSERT_TRUE(Next());
        EXPECT_EQ(Values(), (std::vector<int>{0, 1, 2}));
        TearDown();
    }
}

} // namespace cuvidtest
