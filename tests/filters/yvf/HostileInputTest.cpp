// Broken files and hand-built media types: refused or dropped, never read past
// their ends (the sanitizer build checks the reads).

#include "YvfTestSupport.h"

#include "tests/platform/media/MediaTestSupport.h"

#include "filters/yvf/FrameSource/YFrameSourceUncompressed.h"
#include "filters/yvf/VideoFilterSettings.h"
#include "filters/yvf/YVF_Filter.h"

#include "platform/dshow/MediaTypeBuilder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <cstring>

namespace hostiletest {

using namespace yvftest;
using yvf::CYVF_Filter;

// Tests in this fixture make their inputs with ffmpeg at run time. GTEST_SKIP in SetUp keeps the
// test body from running, so a machine without ffmpeg reports skipped tests, not failures.
class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    }
    // Two seconds at 25 frames per second give 50 pictures, the upper bound the playback test
    // relies on. The "-g 10" option puts a keyframe at least every tenth picture, so decoding has
    // points to resume from after damage.
    std::string Clean() {
        return mediatest::MakeMedia("hostile.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2",
                                                    "-c:v", "libx264", "-g", "10"});
    }
};

TEST_F(HostileFiles, TruncatedAndNoisedStreamsPlayToTheirEnd) {
    const std::string clean = Clean();
    ASSERT_FALSE(clean.empty());
    std::vector<uint8_t> bytes = mediatest::ReadFile(clean);
    const std::string cut = mediatest::TempDir() + "/truncated.mkv";
    // Keeps the first 60 percent of the bytes, so the container header survives and the data stops
    // without regard to packet borders.
    mediatest::WriteFile(cut, bytes.data(), bytes.size() * 6 / 10);
    // The stream is copied and the noise bitstream filter alters the packet payloads, so the
    // Matroska structure stays well formed and the damage reaches the decoder instead of stopping
    // at the demuxer.
    const std::string noised = mediatest::MakeMedia(
        "noised.mkv", {"-i", clean, "-c:v", "copy", "-bsf:v", "noise=amount=2000", "-f", "matroska"});
    ASSERT_FALSE(noised.empty());
    for (const std::string& path : {cut, noised}) {
        SCOPED_TRACE(path);
        const DecodeResult result = DecodeFile(path);
        ASSERT_EQ(result.inputConnect, S_OK);
        EXPECT_TRUE(result.completed);
        EXPECT_GT(result.samples.size(), 0u);
        // Lost pictures are acceptable, but damage must not yield more samples than the 50
        // pictures that were encoded.
        EXPECT_LE(result.samples.size(), 50u);
    }
}

TEST_F(HostileFiles, MidStreamSizeChangeKeepsTheConnectedSize) {
    const std::string small = mediatest::MakeMedia(
        "small.ts", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=0.4", "-c:v", "libx264", "-bf", "0",
                     "-f", "mpegts"});
    const std::string large = mediatest::MakeMedia(
        "large.ts", {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=0.4", "-c:v", "libx264", "-bf", "0",
                     "-f", "mpegts"});
    ASSERT_FALSE(small.empty() || large.empty());
    std::vector<uint8_t> bytes = mediatest::ReadFile(small);
    const std::vector<uint8_t> second = mediatest::ReadFile(large);
    // MPEG-TS has no global header or index, so two streams can be joined by appending their
    // bytes. Each part holds 0.4 s at 25 fps, or 10 pictures; the bound of 15 samples below
    // therefore cannot be met by the small part alone.
    bytes.insert(bytes.end(), second.begin(), second.end());
    const std::string joined = mediatest::TempDir() + "/joined.ts";
    mediatest::WriteFile(joined, bytes.data(), bytes.size());
    const DecodeResult result = DecodeFile(joined);
    ASSERT_EQ(result.outputConnect, S_OK);
    const BITMAPINFOHEADER* bmi = vek::dshow::BitmapHeaderOf(result.outputType);
    ASSERT_TRUE(bmi);
    EXPECT_EQ(bmi->biWidth, 320);
    // The larger pictures are scaled to the connected size, not copied over it.
    EXPECT_GE(result.samples.size(), 15u);
    // A 4:2:0 picture takes 12 bits per pixel, so 320x240 needs 115200 bytes. A 640x480 picture
    // passed through unscaled would need 460800.
    for (const auto& sample : result.samples)
        EXPECT_EQ(sample.data.size(), 320u * 240 * 3 / 2);
}

// ---- hand-built types -----------------------------------------------------------

struct HostileFilter : ::testing::Test {
    void SetUp() override {
        HRESULT hr = S_OK;
        object = static_cast<CYVF_Filter*>(CYVF_Filter::CreateInstance(nullptr, &hr));
        ASSERT_TRUE(object);
        // The DirectShow base classes create an object with a reference count of zero. This takes
        // the one reference that TearDown gives back, which destroys the filter.
        object->NonDelegatingAddRef();
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp has failed, so the pointer may still be
        // null here.
        if (object) object->NonDelegatingRelease();
    }
    CYVF_Filter* object = nullptr;
};

// Builds a VIDEOINFOHEADER type whose format block has exactly cbFormat bytes, which may be fewer
// than the header needs. FOURCC subtypes differ only in Data1, so any of them can be derived from
// the YV12 GUID.
CMediaType VideoInfoType(uint32_t fourcc, int width, int height, ULONG cbFormat) {
    CMediaType type(&MEDIATYPE_Video);
    GUID subtype = MEDIASUBTYPE_YV12;
    subtype.Data1 = fourcc;
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    BYTE* block = type.AllocFormatBuffer(cbFormat);
    std::memset(block, 0, cbFormat);
    // A block too short for the header stays all zero, so the helper itself never writes past it.
    if (cbFormat >= sizeof(VIDEOINFOHEADER)) {
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
        vih->bmiHeader.biSize = 40;
        vih->bmiHeader.biWidth = width;
        vih->bmiHeader.biHeight = height;
        vih->bmiHeader.biCompression = fourcc;
        // In units of 100 ns this is 40 ms per frame, or 25 fps.
        vih->AvgTimePerFrame = 400000;
    }
    return type;
}

// An "AVC1" MPEG2VIDEOINFO type whose sequence header is given as bytes; the
// declared length may claim more than the block holds.
CMediaType Avc1Type(const std::vector<uint8_t>& sequence, DWORD declared) {
    CMediaType type(&MEDIATYPE_Video);
    GUID subtype = MEDIASUBTYPE_YV12;
    subtype.Data1 = MAKEFOURCC('A', 'V', 'C', '1');
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_MPEG2Video);
    // MPEG2VIDEOINFO ends in a one-element DWORD array, so sizeof would add padding bytes.
    // Counting from offsetof ends the block at the last sequence byte, and a read one byte further
    // already leaves it.
    const ULONG size = static_cast<ULONG>(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sequence.size());
    BYTE* block = type.AllocFormatBuffer(size);
    std::memset(block, 0, size);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
    info->hdr.bmiHeader.biSize = 40;
    info->hdr.bmiHeader.biWidth = 320;
    info->hdr.bmiHeader.biHeight = 240;
    info->hdr.bmiHeader.biCompression = MAKEFOURCC('A', 'V', 'C', '1');
    info->hdr.AvgTimePerFrame = 400000;
    // Stored as given, without comparing it to the real size; the mismatch is what the callers
    // test.
    info->cbSequenceHeader = declared;
    info->dwFlags = 4;
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!sequence.empty()) std::memcpy(block + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), sequence.data(), sequence.size());
    return type;
}

TEST_F(HostileFilter, MalformedTypesAreRefusedOrReadWithinTheirBlocks) {
    EXPECT_EQ(object->CheckInputType(nullptr), VFW_E_TYPE_NOT_ACCEPTED);
    // A block too short for its header.
    CMediaType shortBlock = VideoInfoType(MAKEFOURCC('H', '2', '6', '4'), 320, 240, 40);
    EXPECT_EQ(object->CheckInputType(&shortBlock), VFW_E_TYPE_NOT_ACCEPTED);
    // Sizes no decoder can hold.
    CMediaType huge = VideoInfoType(MAKEFOURCC('H', '2', '6', '4'), 100000, 100000, sizeof(VIDEOINFOHEADER));
    EXPECT_EQ(object->CheckInputType(&huge), VFW_E_TYPE_NOT_ACCEPTED);
    CMediaType flat = VideoInfoType(MAKEFOURCC('H', '2', '6', '4'), 320, 0, sizeof(VIDEOINFOHEADER));
    EXPECT_EQ(object->CheckInputType(&flat), VFW_E_TYPE_NOT_ACCEPTED);
    // A negative height marks a top-down picture, but INT32_MIN has no positive counterpart in 32
    // bits, so simply negating it would overflow.
    CMediaType minimum = VideoInfoType(MAKEFOURCC('H', '2', '6', '4'), 320, INT32_MIN, sizeof(VIDEOINFOHEADER));
    EXPECT_EQ(object->CheckInputType(&minimum), VFW_E_TYPE_NOT_ACCEPTED);
    // The control case: same FOURCC and block size as the refused types above, so their refusal
    // comes from the dimensions.
    CMediaType fine = VideoInfoType(MAKEFOURCC('H', '2', '6', '4'), 320, 240, sizeof(VIDEOINFOHEADER));
    EXPECT_EQ(object->CheckInputType(&fine), S_OK);

    // A sequence header that claims more bytes than the block holds, NAL lengths
    // past its end, and one without any SPS: connected without reading beyond.
    const std::vector<uint8_t> sps = {0x00, 0x08, 0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40, 0x50,
                                      0x00, 0x04, 0x68, 0xEB, 0xE3, 0xCB};
    // Entries are a two-byte big-endian length followed by the NAL unit. The first case holds 16
    // real bytes (2 + 8 and 2 + 4) but declares 100000. The second announces 0x40 = 64 bytes with
    // only 3 following. The third carries just a PPS, since 0x68 & 0x1F is 8, and the last is
    // empty. One filter object takes all four in turn.
    for (const auto& [sequence, declared] : std::vector<std::pair<std::vector<uint8_t>, DWORD>>{
             {sps, 100000},
             {{0x00, 0x40, 0x67, 0x64, 0x00}, 5},
             {{0x00, 0x03, 0x68, 0xEB, 0xE3}, 5},
             {{}, 0}}) {
        CMediaType type = Avc1Type(sequence, declared);
        EXPECT_EQ(object->CheckInputType(&type), S_OK);
        EXPECT_TRUE(SUCCEEDED(object->SetMediaType(PINDIR_INPUT, &type)));
    }
}

TEST_F(HostileFilter, SequenceHeadersKeepAtMost31ParameterSets) {
    std::vector<uint8_t> sequence;
    const std::vector<uint8_t> sps = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40, 0x50};
    // Forty entries of 2 + 8 bytes, 400 in all, with a truthful declared length, so only the
    // number of sets is out of range.
    for (int i = 0; i < 40; ++i) {
        sequence.push_back(0);
        sequence.push_back(uint8_t(sps.size()));
        sequence.insert(sequence.end(), sps.begin(), sps.end());
    }
    CMediaType type = Avc1Type(sequence, DWORD(sequence.size()));
    ASSERT_EQ(object->SetMediaType(PINDIR_INPUT, &type), S_OK);
    auto* decoder = dynamic_cast<yvf::Decoder*>(object->FrameSource());
    // The cast gives null for another kind of frame source, and the size check makes the reads of
    // bytes 0 and 5 below valid.
    ASSERT_TRUE(decoder && decoder->context && decoder->context->extradata_size > 6);
    EXPECT_EQ(decoder->context->extradata[0], 1);
    // In the avcC layout this byte has its top three bits set and the SPS count in the low five,
    // so 31 is the largest count it can hold. An unlimited 40 would give 0xE0 | 40 = 0xE8, which
    // reads back as 8 sets.
    EXPECT_EQ(decoder->context->extradata[5], 0xE0 | 31);
}

TEST_F(HostileFilter, OutputSizesBeyondTheImageLimitsAreNotOffered) {
    ASSERT_TRUE(object->GetPin(1));
    // The local pointer releases its reference when the test body ends, before TearDown drops the
    // fixture's own.
    ComPtr<IYvf> yvf;
    object->NonDelegatingQueryInterface(IID_IYvf, reinterpret_cast<void**>(yvf.GetAddressOf()));
    yvf->setResizeActive(1);
    yvf->setResizeIfMethord(2);
    yvf->setResizeNewMethord(1);
    yvf->setResizeNewSize(200000, 200000);
    ASSERT_EQ(yvf->setForceConnection(1, 320, 240), S_OK);
    CMediaType type;
    // VFW_S_NO_MORE_ITEMS is itself a success code, so the exact value is compared; SUCCEEDED
    // could not tell it from an offered type.
    EXPECT_EQ(object->GetMediaType(0, &type), VFW_S_NO_MORE_ITEMS);
    yvf->setResizeNewSize(640, 0);
    EXPECT_EQ(object->GetMediaType(0, &type), VFW_S_NO_MORE_ITEMS);
    // Only the size changes between the three queries, so the offer must follow the current
    // settings and not those present when the connection was forced.
    yvf->setResizeNewSize(640, 480);
    EXPECT_EQ(object->GetMediaType(0, &type), S_OK);
}

TEST(UncompressedSource, ShortSamplesAreRefused) {
    yvf::VideoFilterSettings settings;
    CMediaType type = VideoInfoType(MAKEFOURCC('Y', 'U', 'Y', '2'), 64, 32, sizeof(VIDEOINFOHEADER));
    type.SetSubtype(&MEDIASUBTYPE_YUY2);
    yvf::YFrameSourceUncompressed source;
    ASSERT_TRUE(source.Open(&settings, &type, 64, 32));
    // YUY2 stores two bytes per pixel, so a full 64x32 picture is 4096 bytes. The first packet
    // claims 4095, one short.
    std::vector<uint8_t> full(64 * 32 * 2, 0x80);
    AVPacket* packet = av_packet_alloc();
    // The packet only borrows the vector's memory and has no buffer reference of its own, so
    // av_packet_free leaves these bytes alone and the vector must outlive every Decode call.
    packet->data = full.data();
    packet->size = static_cast<int>(full.size()) - 1;
    yvf::VideoPicture picture;
    EXPECT_LT(source.Decode(&settings, packet, &picture, 0), 0);
    packet->size = static_cast<int>(full.size());
    // A full sample succeeds on the same source after the refusal, and the result is the number of
    // bytes consumed.
    EXPECT_EQ(source.Decode(&settings, packet, &picture, 0), packet->size);
    av_packet_free(&packet);
}

} // namespace hostiletest
