// Frame sources: the FOURCC of a type, the codec tables and both probe rules,
// the choice among sources, the uncompressed source's plane order and the
// time-stamp repair.

#include "filters/yvf/FrameSource/YFrameSourceUncompressed.h"
#include "filters/yvf/FrameSource/YFrameSourceYVC.h"
#include "filters/yvf/VideoFilterSettings.h"

#include "platform/dshow/Guids.h"
#include "platform/dshow/MediaType.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

namespace framesourcetest {

using namespace yvf;

CMediaType TypeWith(const GUID& subtype, uint32_t compression, int width = 64, int height = 32) {
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    std::memset(vih, 0, sizeof(VIDEOINFOHEADER));
    vih->bmiHeader.biSize = 40;
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biCompression = compression;
    vih->bmiHeader.biBitCount = 12;
    return type;
}

GUID FourccSubtype(uint32_t fourcc) {
    GUID g = MEDIASUBTYPE_YV12;
    g.Data1 = fourcc;
    return g;
}

CMediaType FourccType(const char* fourcc) {
    const uint32_t code = MakeFourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
    return TypeWith(FourccSubtype(code), code);
}

TEST(FrameSourceFourcc, FromSubtypeMpegOrHeader) {
    EXPECT_EQ(FourccOfMediaType(&static_cast<const AM_MEDIA_TYPE&>(FourccType("divx"))), MakeFourcc('d', 'i', 'v', 'x'));
    CMediaType mpeg2 = TypeWith(MEDIASUBTYPE_MPEG2_VIDEO, 0);
    EXPECT_EQ(FourccOfMediaType(&mpeg2), MakeFourcc('M', 'P', 'G', '2'));
    CMediaType mpeg1 = TypeWith(MEDIASUBTYPE_MPEG1Payload, 0);
    EXPECT_EQ(FourccOfMediaType(&mpeg1), MakeFourcc('M', 'P', 'G', '1'));
    // A subtype with a byte of 0x7F or more that is no MPEG subtype: the header's FOURCC.
    GUID odd = MEDIASUBTYPE_YV12;
    odd.Data1 = 0xE436EB7F;
    CMediaType other = TypeWith(odd, MakeFourcc('X', 'V', 'I', 'D'));
    EXPECT_EQ(FourccOfMediaType(&other), MakeFourcc('X', 'V', 'I', 'D'));
}

TEST(FrameSourceProbe, MaskAndListRules) {
    VideoFilterSettings s;
    YFrameSourceYVC software;
    struct Case {
        const char* fourcc;
        bool emptyList;
        std::vector<int> list;
        int mask;
        bool accepted;
    };
    const Case cases[] = {
        // Table A, any case, DIVA and DM4V read as DIVX.
        {"DiVx", true, {}, -1, true},
        {"dm4v", true, {}, -1, true},
        {"DIVX", true, {}, ~(1 << 7), false},
        {"XVID", true, {}, 1, true},
        // HEVC is in table B only: refused by the mask rule, accepted by the list rule.
        {"H265", true, {}, -1, false},
        {"H265", false, {0}, -1, true},
        {"hvc1", false, {0}, -1, true},
        {"H265", false, {35}, -1, false},
        {"VP90", false, {0}, -1, true},
        {"H264", false, {0, -1}, -1, false},
        {"FFV1", false, {0}, -1, false},
        {"H264", false, {23}, -1, false},
        {"H264", false, {22}, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fourcc) + (c.emptyList ? " mask" : " list"));
        s.SetCodecList(c.emptyList ? std::vector<int>{} : c.list);
        s.supportedCodecs = c.mask;
        CMediaType type = FourccType(c.fourcc);
        EXPECT_EQ(software.Probe(&s, &type) != 0, c.accepted);
    }
}

TEST(FrameSourceChoice, RawTypesGoToTheUncompressedSourceOthersToSoftware) {
    VideoFilterSettings s;
    struct Case {
        GUID subtype;
        uint32_t compression;
        int kind;
        const char* name;
    };
    const Case cases[] = {
        {MEDIASUBTYPE_YUY2, MakeFourcc('Y', 'U', 'Y', '2'), FrameSourceUncompressed, "RAW"},
        {MEDIASUBTYPE_RGB24, BI_RGB, FrameSourceUncompressed, "RAW"},
        {FourccSubtype(MakeFourcc('H', 'D', 'Y', 'C')), MakeFourcc('H', 'D', 'Y', 'C'), FrameSourceUncompressed, "RAW"},
        {FourccSubtype(MakeFourcc('H', '2', '6', '4')), MakeFourcc('H', '2', '6', '4'), FrameSourceSoftware, "YVC"},
        {FourccSubtype(MakeFourcc('M', 'J', 'P', 'G')), MakeFourcc('M', 'J', 'P', 'G'), FrameSourceSoftware, "YVC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMediaType type = TypeWith(c.subtype, c.compression);
        int32_t detail = -1;
        EXPECT_NE(SelectFrameSource(&s, &type, &detail), 0);
        EXPECT_EQ(detail, 1);
        std::unique_ptr<YFrameSource> source(CreateFrameSource(&s, &type, 64, 32));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->kind, c.kind);
        const char* name = nullptr;
        source->GetName(&name);
        EXPECT_STREQ(name, c.name);
    }
    CMediaType unknown = FourccType("ZZZZ");
    int32_t detail = -1;
    EXPECT_EQ(SelectFrameSource(&s, &unknown, &detail), 0);
    EXPECT_EQ(detail, 0);
    EXPECT_EQ(CreateFrameSource(&s, &unknown, 64, 32), nullptr);
}

TEST(FrameSourceChoice, TheoraDecodesWithOneThread) {
    VideoFilterSettings s;
    s.enableMT = 1;
    for (const char* fourcc : {"THEO", "H264"}) {
        SCOPED_TRACE(fourcc);
        CMediaType type = FourccType(fourcc);
        YFrameSourceYVC source;
        if (std::string(fourcc) == "THEO") {
            // Theora needs its three headers to open; the thread count is what counts here.
            source.Open(&s, &type, 64, 32);
            if (AVCodecContext* context = source.OpenedContext()) {
                EXPECT_EQ(context->thread_count, 1);
            }
        } else {
            ASSERT_TRUE(source.Open(&s, &type, 64, 32));
            ASSERT_TRUE(source.OpenedContext());
            EXPECT_NE(source.OpenedContext()->thread_count, 1);
        }
    }
}

// A software decoder takes one thread for each processor it may run on (the
// thread that opens it): none more, since each frame thread keeps a context and
// a picture of its own.
TEST(FrameSourceChoice, DecoderThreadsFollowTheProcessorsAllowed) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    for (int processors : {1, 2, 3}) {
        SCOPED_TRACE(processors);
        if (processors > static_cast<int>(cpus.size())) continue;
        int threads = -1;
        std::thread opener([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int i = 0; i < processors; ++i)
                CPU_SET(cpus[static_cast<size_t>(i)], &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0) return;
            VideoFilterSettings s;
            s.enableMT = 1;
            CMediaType type = FourccType("H264");
            YFrameSourceYVC source;
            if (source.Open(&s, &type, 1920, 1080) && source.OpenedContext())
                threads = source.OpenedContext()->thread_count;
        });
        opener.join();
        EXPECT_EQ(threads, processors);
    }
}

// A decoder of several threads opens on a thread of its own: the source can
// be reset, asked whether it resumes, drained or closed before that open is
// over, and each leaves one open context (the other freed).
TEST(FrameSourceChoice, ASourceIsUsableAtOnceWhileItsThreadsOpen) {
    VideoFilterSettings s;
    s.enableMT = 1;
    CMediaType type = FourccType("H264");
    const char* steps[] = {"close", "reset", "resume", "drain"};
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        auto source = std::make_unique<YFrameSourceYVC>();
        ASSERT_TRUE(source->Open(&s, &type, 1920, 1080));
        const std::string name = step;
        if (name == "reset") {
            source->Reset();
            ASSERT_TRUE(source->context);
            EXPECT_TRUE(avcodec_is_open(source->context));
        } else if (name == "resume") {
            EXPECT_TRUE(source->CanResume());
        } else if (name == "drain") {
            VideoPicture picture;
            EXPECT_EQ(source->Decode(&s, nullptr, &picture, 1), -1); // nothing was decoded
            ASSERT_TRUE(source->context);
            EXPECT_TRUE(avcodec_is_open(source->context));
        }
        source.reset();
    }
}

TEST(UncompressedSource, PlanesComeOutAsYCbCrForEveryFormat) {
    VideoFilterSettings s;
    const int w = 16, h = 8;
    struct Case {
        GUID subtype;
        std::vector<uint8_t> sample; // one picture of Y 0x50, Cb 0x60, Cr 0x70
    };
    std::vector<uint8_t> yv12(w * h * 3 / 2), i420(w * h * 3 / 2), uyvy(w * h * 2), hdyc(w * h * 2);
    std::memset(yv12.data(), 0x50, w * h);
    std::memset(yv12.data() + w * h, 0x70, w * h / 4);           // Cr first
    std::memset(yv12.data() + w * h * 5 / 4, 0x60, w * h / 4);   // then Cb
    std::memset(i420.data(), 0x50, w * h);
    std::memset(i420.data() + w * h, 0x60, w * h / 4);
    std::memset(i420.data() + w * h * 5 / 4, 0x70, w * h / 4);
    for (int i = 0; i < w * h / 2; ++i) {
        const uint8_t q[4] = {0x60, 0x50, 0x70, 0x50}; // U Y V Y
        std::memcpy(uyvy.data() + 4 * i, q, 4);
    }
    hdyc = uyvy;
    const Case cases[] = {{MEDIASUBTYPE_YV12, yv12},
                          {MEDIASUBTYPE_I420, i420},
                          {MEDIASUBTYPE_UYVY, uyvy},
                          {FourccSubtype(MakeFourcc('H', 'D', 'Y', 'C')), hdyc}};
    for (const Case& c : cases) {
        CMediaType type = TypeWith(c.subtype, c.subtype.Data1, w, h);
        YFrameSourceUncompressed source;
        ASSERT_TRUE(source.Open(&s, &type, w, h));
        std::vector<uint8_t> sample = c.sample;
        AVPacket* packet = av_packet_alloc();
        packet->data = sample.data();
        packet->size = static_cast<int>(sample.size());
        packet->pts = 400000;
        packet->duration = 400000;
        VideoPicture picture;
        ASSERT_GE(source.Decode(&s, packet, &picture, 0), 0);
        EXPECT_EQ(picture.planes[0][0], 0x50);
        EXPECT_EQ(picture.planes[1][0], 0x60);
        EXPECT_EQ(picture.planes[2][0], 0x70);
        EXPECT_EQ(picture.start, 400000);
        EXPECT_EQ(picture.stop, 800000);
        av_packet_free(&packet);
    }
}

TEST(UncompressedSource, BottomUpRgbComesOutUpright) {
    // A 16 x 8 RGB24 DIB, rows bottom-up: the top half (stored last) red, the bottom half blue.
    VideoFilterSettings s;
    const int w = 16, h = 8, stride = w * 3;
    CMediaType type = TypeWith(MEDIASUBTYPE_RGB24, BI_RGB, w, h);
    YFrameSourceUncompressed source;
    ASSERT_TRUE(source.Open(&s, &type, w, h));
    std::vector<uint8_t> dib(size_t(stride) * h);
    for (int row = 0; row < h; ++row) {
        const bool top = row >= h / 2; // stored bottom-up
        for (int x = 0; x < w; ++x) {
            uint8_t* p = dib.data() + size_t(row) * stride + 3 * x; // B, G, R
            p[0] = top ? 0 : 255;
            p[1] = 0;
            p[2] = top ? 255 : 0;
        }
    }
    AVPacket* packet = av_packet_alloc();
    packet->data = dib.data();
    packet->size = static_cast<int>(dib.size());
    VideoPicture picture;
    ASSERT_GE(source.Decode(&s, packet, &picture, 0), 0);
    // BT.601 studio range: red Y 82 Cb 90 Cr 240; blue Y 41 Cb 240 Cr 110.
    EXPECT_NEAR(picture.planes[0][0], 82, 2);
    EXPECT_NEAR(picture.planes[1][0], 90, 2);
    EXPECT_NEAR(picture.planes[2][0], 240, 2);
    EXPECT_NEAR(picture.planes[0][size_t(picture.steps[0]) * (h - 1)], 41, 2);
    EXPECT_NEAR(picture.planes[1][size_t(picture.steps[1]) * (h / 2 - 1)], 240, 2);
    av_packet_free(&packet);
}

// The repair: a start that does not move on becomes last + step.
struct RepairProbe : Decoder {
    static int64_t Repair(int64_t start, int64_t last, int64_t step) { return RepairStart(start, last, step); }
};

TEST(TimeRepair, StartsThatDoNotAdvanceAreMovedOn) {
    EXPECT_EQ(RepairProbe::Repair(1000000, 1000000, 400000), 1400000);   // same start
    EXPECT_EQ(RepairProbe::Repair(1010000, 1000000, 400000), 1400000);   // 1 ms ahead
    EXPECT_EQ(RepairProbe::Repair(1010001, 1000000, 400000), 1010001);   // further ahead: kept
    EXPECT_EQ(RepairProbe::Repair(0, 10000000, 400000), 10400000);       // a second back
    EXPECT_EQ(RepairProbe::Repair(-1, 10000000, 400000), -1);            // more than a second back: kept
    EXPECT_EQ(RepairProbe::Repair(500, kNoTime, 400000), 500);           // no last start
    EXPECT_EQ(RepairProbe::Repair(kNoTime, 500, 400000), kNoTime);       // no start
}

} // namespace framesourcetest
