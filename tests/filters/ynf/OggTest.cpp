// The Ogg page buffer on hand-made streams of every header form (built with
// libogg here) and hostile variants, and the Ogg network source over nginx
// with ffmpeg-made files: packets against ffprobe, playback through the
// layer's decoders, seeking by the offset search, and files that fail.

#include "filters/ynf/OggFilter.h"
#include "filters/ynf/OggStreamBuffer.h"
#include "filters/ynf/YMemoryFile.h"
#include "filters/ynf/YnfCommon.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/Guids.h"
#include "platform/dshow/MediaFilters.h"
#include "platform/dshow/testing/Harness.h"
#include "platform/core/Memory.h"
#include "platform/user/WinUser.h"
#include "platform/user/UserLayer.h"
#include "tests/filters/ynf/Mp4TestSupport.h"
#include "tests/filters/ynf/StallingSite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

namespace oggtest {

using vek::ComPtr;
using vek::dshow::testing::RecordedSample;
using vek::dshow::testing::RecordingSink;
using vek::dshow::testing::StreamCall;
using vek::ynf::OggMulDivRound;
using vek::ynf::YOggStreamBuffer;
using namespace mp4test;

// --- Hand-made streams ------------------------------------------------------------------

struct OggPacketSpec {
    std::string data;
    int64_t granule = -1;
    bool endsPage = true; // false: the next packet shares its page
};

// One logical stream's pages, each ending after a packet that ends a page.
std::vector<std::string> OggStreamPages(int serial, const std::vector<OggPacketSpec>& packets) {
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    std::vector<std::string> pages;
    for (size_t i = 0; i < packets.size(); ++i) {
        ogg_packet p{};
        p.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(packets[i].data.data()));
        p.bytes = long(packets[i].data.size());
        p.b_o_s = i == 0;
        p.e_o_s = i + 1 == packets.size();
        p.granulepos = packets[i].granule;
        p.packetno = int64_t(i);
        ogg_stream_packetin(&os, &p);
        ogg_page page;
        while ((packets[i].endsPage || i + 1 == packets.size()) && ogg_stream_flush(&os, &page))
            pages.push_back(std::string(reinterpret_cast<const char*>(page.header), size_t(page.header_len)) +
                            std::string(reinterpret_cast<const char*>(page.body), size_t(page.body_len)));
    }
    ogg_stream_clear(&os);
    return pages;
}

std::string OggStreamBytes(int serial, const std::vector<OggPacketSpec>& packets) {
    std::string out;
    for (const std::string& page : OggStreamPages(serial, packets)) out += page;
    return out;
}

std::string OggLE(uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s.push_back(char(v >> (8 * i)));
    return s;
}

// The OGM header packet: type byte, then the 56-byte header (and extra bytes).
std::string OgmHeader(const char* type, const char* subtype, int64_t timeUnit, int64_t samplesPerUnit, uint32_t a,
                      uint32_t b, std::string extra = "", int32_t sizeField = -1) {
    std::string h(8, '\0');
    std::memcpy(&h[0], type, std::strlen(type));
    h += std::string(subtype, 4);
    h += OggLE(uint32_t(sizeField >= 0 ? sizeField : int32_t(56 + extra.size())), 4);
    h += OggLE(uint64_t(timeUnit), 8) + OggLE(uint64_t(samplesPerUnit), 8);
    h += OggLE(1, 4) + OggLE(0x10000, 4) + OggLE(24, 2) + OggLE(0, 2) + OggLE(a, 4) + OggLE(b, 4) + OggLE(0, 4);
    return "\x01" + h + extra;
}

std::string YStreamHeader(int64_t unit, int64_t perUnit) {
    return std::string("\x01YStream", 8) + '\0' + OggLE(uint64_t(unit), 8) + OggLE(uint64_t(perUnit), 8);
}

// A "Direct Show Samples embedded in Ogg" audio header of the given extra length.
std::string DsseoAudio(uint16_t tag, uint16_t extraLength, size_t extraPresent) {
    std::string p(0x8E, '\0');
    p[0] = 1;
    std::memcpy(&p[1], "Direct Show Samples embedded in Ogg", 35);
    auto put = [&p](size_t at, uint64_t v, int n) { p.replace(at, size_t(n), OggLE(v, n)); };
    put(0x60, 0x05589F81, 4);
    put(0x7C, tag, 2);
    put(0x7E, 2, 2);
    put(0x80, 22050, 4);
    put(0x84, 16000, 4);
    put(0x88, 4, 2);
    put(0x8A, 16, 2);
    put(0x8C, extraLength, 2);
    return p + std::string(extraPresent, 'e');
}

struct TakenPacket {
    int32_t serial;
    std::string data;
    REFERENCE_TIME start, stop;
    int32_t sync;
};

std::vector<TakenPacket> TakeAll(YOggStreamBuffer& buffer) {
    std::vector<TakenPacket> out;
    int32_t serial = 0, size = 0, sync = 0;
    const uint8_t* data = nullptr;
    REFERENCE_TIME start = -7, stop = -7;
    while (buffer.GetNextPacket(&serial, &data, &size, &start, &stop, &sync, nullptr) == S_OK)
        out.push_back({serial, std::string(reinterpret_cast<const char*>(data), size_t(size)), start, stop, sync});
    return out;
}

TEST(OggBufferArithmetic, MulDivRoundTable) {
    struct Case {
        int64_t a, b, g, expected;
    };
    const Case cases[] = {
        {10000000, 3, 1, 3333333},      // truncated
        {10000000, 20000000, 1, 0},     // exactly half: no increase
        {10000000, 3, 2, 6666667},      // remainder 2 > 1: up
        {10000000, 44100, 44100, 10000000},
        {10000000, 0, 5, -1},           // a rate of 0 gives no time
        {INT64_MAX, 1, 2, -1},          // beyond 64 bits
        {10000000, 44100, -1, -226},    // granule -1: negative, the page is dropped
    };
    for (const Case& c : cases) EXPECT_EQ(OggMulDivRound(c.a, c.b, c.g), c.expected) << c.a << " " << c.b << " " << c.g;
}

TEST(OggBufferArithmetic, AudioFormatTagFromSubtypeCharacters) {
    struct Case {
        const char text[4];
        uint32_t tag;
    };
    const Case cases[] = {{{'2', '0', '0', '0'}, 0x2000}, {{'5', '5', '\0', '\0'}, 0x55}, {{'0', '0', 'f', 'F'}, 0xFF},
                          {{'0', '1', '6', '1'}, 0x161},  {{'x', '5', '5', 'x'}, 0x550}};
    for (const Case& c : cases) EXPECT_EQ(vek::ynf::OggAudioFormatTag(c.text), c.tag) << std::string(c.text, 4);
}

TEST(OggBuffer, OgmVideoStreamHeaderPacketsAndType) {
    const std::string bytes = OggStreamBytes(
        7, {{OgmHeader("video", "XVID", 400000, 1, 64, 48), 0},
            {"\x03" "comment", 0},
            {std::string("\x08key", 4), 0},
            {std::string("\x00" "p1", 3), 1},
            {std::string("\x48\x03" "long", 6), 2}, // one length byte: 3 frames
            {std::string("\x00" "p3", 3), -1, false}, // no granule: derived from the packet before
            {std::string("\x00" "p4", 3), 7}});
    YOggStreamBuffer buffer(1000000000);
    // Fed in pieces of every size: pages cross the feeds.
    for (size_t at = 0; at < bytes.size(); at += 5) ASSERT_EQ(buffer.Feed(reinterpret_cast<const uint8_t*>(bytes.data()) + at, int32_t(std::min<size_t>(5, bytes.size() - at))), S_OK);
    ASSERT_NE(buffer.GetHeaders(), nullptr);
    ASSERT_EQ(buffer.GetStreamCount(), 1);
    const CMediaType* type = nullptr;
    ASSERT_EQ(buffer.GetStreamMediaType(0, &type), S_OK);
    const CMediaType* again = nullptr;
    ASSERT_EQ(buffer.GetStreamMediaType(0, &again), S_OK);
    EXPECT_EQ(type, again) << "built once";
    EXPECT_EQ(type->majortype, MEDIATYPE_Video);
    EXPECT_EQ(type->subtype, vek::dshow::FourccGuid(MAKEFOURCC('X', 'V', 'I', 'D')));
    EXPECT_TRUE(type->IsTemporalCompressed());
    ASSERT_EQ(type->formattype, FORMAT_VideoInfo);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type->Format());
    EXPECT_EQ(vih->bmiHeader.biWidth, 64);
    EXPECT_EQ(vih->bmiHeader.biHeight, 48);
    EXPECT_EQ(vih->AvgTimePerFrame, 400000);
    EXPECT_EQ(vih->bmiHeader.biCompression, DWORD(MAKEFOURCC('X', 'V', 'I', 'D')));
    // The data pages as the filter's pass takes them: fresh packet state.
    ogg_stream_reset(&buffer.StreamAt(0)->state);
    buffer.StreamAt(0)->granuleMissing = false;
    const auto packets = TakeAll(buffer);
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_EQ(packets[0].data, "key");
    EXPECT_EQ(packets[0].sync, 1);
    EXPECT_EQ(packets[1].data, "p1");
    EXPECT_EQ(packets[1].sync, 0);
    EXPECT_EQ(packets[1].start, 400000);
    EXPECT_EQ(packets[1].stop, 800000);
    EXPECT_EQ(packets[2].data, "long");
    EXPECT_EQ(packets[2].stop - packets[2].start, 3 * 400000);
    // The packet after a 3-frame one starts 3 frames later.
    EXPECT_EQ(packets[3].data, "p3");
    EXPECT_EQ(packets[3].start, (2 + 3) * 400000);
    EXPECT_EQ(packets[4].start, 7 * 400000);
}

TEST(OggBuffer, AfterResetAPacketWithoutGranuleStartsAtZero) {
    const auto pages = OggStreamPages(3, {{OgmHeader("video", "XVID", 400000, 1, 64, 48), 0},
                                          {"\x03", 0},
                                          {std::string("\x08" "a", 2), 5},
                                          {std::string("\x08" "b", 2), -1, false},
                                          {std::string("\x00" "c", 2), 9}});
    ASSERT_EQ(pages.size(), 4u);
    YOggStreamBuffer buffer(1000000000);
    const std::string head = pages[0] + pages[1] + pages[2];
    buffer.Feed(reinterpret_cast<const uint8_t*>(head.data()), int32_t(head.size()));
    ASSERT_NE(buffer.GetHeaders(), nullptr);
    buffer.Reset();
    EXPECT_EQ(buffer.GetPageCount(), 0);
    // Reading goes on at the last page: its first packet has no granule and none to derive from.
    buffer.Feed(reinterpret_cast<const uint8_t*>(pages[3].data()), int32_t(pages[3].size()));
    const auto packets = TakeAll(buffer);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].data, "b");
    EXPECT_EQ(packets[0].start, 0);
    EXPECT_EQ(packets[0].sync, 1);
    EXPECT_EQ(packets[1].data, "c");
    EXPECT_EQ(packets[1].start, 9 * 400000);
}

TEST(OggBuffer, MetadataAndConvertedAudioStreams) {
    const auto meta = OggStreamPages(
        21, {{YStreamHeader(10000, 1), 0}, {std::string("\x08RIFFblock", 10), 3}, {std::string("\x00more", 5), 4}});
    const auto audio = OggStreamPages(
        22, {{DsseoAudio(0x55, 2, 2), 0}, {"\x03", 0}, {std::string("\x00mp3", 4), 1152}});
    // Both streams' header pages first, then their data pages.
    const std::string bytes = meta[0] + audio[0] + audio[1] + meta[1] + audio[2] + meta[2];
    YOggStreamBuffer buffer(1000000000);
    buffer.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
    ASSERT_EQ(buffer.GetStreamCount(), 2);
    const CMediaType* type = nullptr;
    ASSERT_EQ(buffer.GetStreamMediaType(0, &type), S_OK);
    EXPECT_EQ(type->majortype, MEDIATYPE_Stream);
    EXPECT_EQ(type->subtype, MEDIASUBTYPE_YnfMetadata);
    ASSERT_EQ(buffer.GetStreamMediaType(1, &type), S_OK);
    EXPECT_EQ(type->majortype, MEDIATYPE_Audio);
    EXPECT_EQ(type->subtype, vek::dshow::FourccGuid(0x55));
    ASSERT_EQ(type->formattype, FORMAT_WaveFormatEx);
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(type->Format());
    EXPECT_EQ(wfx->wFormatTag, 0x55);
    EXPECT_EQ(wfx->nChannels, 2);
    EXPECT_EQ(wfx->nSamplesPerSec, 22050u);
    EXPECT_EQ(wfx->nBlockAlign, 4);
    EXPECT_EQ(wfx->cbSize, 2);
    EXPECT_EQ(type->FormatLength(), sizeof(WAVEFORMATEX) + 2);
    int32_t serial = 0;
    EXPECT_EQ(buffer.GetStreamSerial(1, &serial), S_OK);
    EXPECT_EQ(serial, 22);
    EXPECT_EQ(buffer.GetStreamSerial(2, &serial), E_INVALIDARG);
    for (int32_t i = 0; i < 2; ++i) {
        ogg_stream_reset(&buffer.StreamAt(i)->state);
        buffer.StreamAt(i)->granuleMissing = false;
    }
    const auto packets = TakeAll(buffer);
    ASSERT_EQ(packets.size(), 3u);
    // Metadata packets whole (the filter posts them as they are); sync from bit 3.
    EXPECT_EQ(packets[0].serial, 21);
    EXPECT_EQ(packets[0].data, std::string("\x08RIFFblock", 10));
    EXPECT_EQ(packets[0].sync, 1);
    EXPECT_EQ(packets[1].serial, 22);
    EXPECT_EQ(packets[1].data, "mp3");
    EXPECT_EQ(packets[1].start, OggMulDivRound(10000000, 22050, 1152));
    EXPECT_EQ(packets[2].serial, 21);
    EXPECT_EQ(packets[2].sync, 0);
}

// More than the buffered span queued: the feeder waits for the queue to drain,
// and gives way as soon as it is asked to (its own thread drains the queue).
TEST(OggBuffer, FeedWaitsOnAFullQueueOnlyUntilAskedToStop) {
    std::vector<OggPacketSpec> packets{{OgmHeader("video", "XVID", 400000, 1, 8, 8), 0}, {"\x03", 0}};
    for (int i = 1; i <= 40; ++i) packets.push_back({std::string("\x08x", 2), i * 25}); // a second per page
    const std::string bytes = OggStreamBytes(4, packets);
    YOggStreamBuffer buffer(10000000); // 1 s
    int asked = 0;
    buffer.SetStopWaiting([&asked] { return ++asked > 3; });
    // Fed page by page in small pieces: once more than 20 pages span more than a second, feeding waits.
    for (size_t at = 0; at < bytes.size(); at += 64)
        ASSERT_EQ(buffer.Feed(reinterpret_cast<const uint8_t*>(bytes.data()) + at, int32_t(std::min<size_t>(64, bytes.size() - at))), S_OK);
    EXPECT_GT(asked, 0);
    EXPECT_EQ(buffer.GetPageCount(), 40);
}

// An OGM video stream whose data pages lie `spacing` granules apart, one page
// per packet; a granule is `unit` 100-ns steps.
std::string OggTimedPages(int pages, int64_t unit, int spacing = 1) {
    std::vector<OggPacketSpec> packets{{OgmHeader("video", "XVID", unit, 1, 8, 8), 0}, {"\x03", 0}};
    for (int i = 1; i <= pages; ++i) packets.push_back({std::string("\x08x", 2), int64_t(i) * spacing});
    return OggStreamBytes(9, packets);
}

bool OggWaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The three faces answer for one object, which lives while any of them is held.
TEST(OggBufferFaces, InterfacesOfOneObject) {
    const LONG before = CBaseObject::ObjectsActive();
    vek::ynf::OggBufferPtr buffer = YOggStreamBuffer::Create(1000000000);
    ComPtr<vek::ynf::IYOggStream> stream;
    ComPtr<vek::ynf::IYOggStreamBuffer> pages;
    ComPtr<vek::ynf::IYOggStreamInfo> info;
    ComPtr<IUnknown> a, b;
    ASSERT_EQ(buffer->QueryInterface(IID_IYOggStream, reinterpret_cast<void**>(stream.GetAddressOf())), S_OK);
    ASSERT_EQ(stream->QueryInterface(IID_IYOggStreamBuffer, reinterpret_cast<void**>(pages.GetAddressOf())), S_OK);
    ASSERT_EQ(pages->QueryInterface(IID_IYOggStreamInfo, reinterpret_cast<void**>(info.GetAddressOf())), S_OK);
    ASSERT_EQ(info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(a.GetAddressOf())), S_OK);
    ASSERT_EQ(stream->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(b.GetAddressOf())), S_OK);
    EXPECT_EQ(a.Get(), b.Get());
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(info->QueryInterface(IID_IYnfOgg, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    EXPECT_EQ(stream->GetPageCount(nullptr), E_POINTER);
    EXPECT_EQ(pages->GetHeadPosition(nullptr), E_POINTER);
    EXPECT_EQ(pages->GetLatestTime(nullptr), E_POINTER);
    EXPECT_EQ(info->GetStreamSerial(0, nullptr), E_POINTER);
    int32_t serial = 0;
    EXPECT_EQ(info->GetStreamSerial(0, &serial), E_INVALIDARG);
    AM_MEDIA_TYPE* type = nullptr;
    EXPECT_EQ(info->GetStreamMediaType(-1, &type), E_INVALIDARG);
    BYTE* headers = reinterpret_cast<BYTE*>(1);
    int32_t headerSize = 5;
    EXPECT_EQ(pages->GetHeaders(&headers, &headerSize), S_FALSE); // nothing fed yet
    EXPECT_EQ(headers, nullptr);
    EXPECT_EQ(headerSize, 0);

    // The owner lets go first: the interfaces still reach a live object.
    buffer.reset();
    const std::string bytes = OggTimedPages(3, 400000);
    EXPECT_EQ(stream->Feed(reinterpret_cast<const BYTE*>(bytes.data()), int32_t(bytes.size())), S_OK);
    int32_t count = 0;
    EXPECT_EQ(info->GetStreamCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(info->GetStreamMediaType(0, &type), S_OK);
    EXPECT_EQ(type->majortype, MEDIATYPE_Video);
    stream.Reset();
    pages.Reset();
    info.Reset();
    a.Reset();
    b.Reset();
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

// Places in the queue: head, middle and tail, a walk over every page in
// order, a reader outside the queued sequence numbers, and a place whose page
// has been taken.
TEST(OggBufferFaces, QueuePlacesWalkThePages) {
    vek::ynf::OggBufferPtr buffer = YOggStreamBuffer::Create(1000000000);
    vek::ynf::IYOggStreamBuffer* pages = buffer.get();
    vek::ynf::POSITION head = reinterpret_cast<vek::ynf::POSITION>(1), middle = head, tail = head;
    ASSERT_EQ(pages->GetHeadPosition(&head), S_OK);
    EXPECT_EQ(head, nullptr);
    const std::string bytes = OggTimedPages(10, 400000);
    ASSERT_EQ(buffer->Feed(reinterpret_cast<const BYTE*>(bytes.data()), int32_t(bytes.size())), S_OK);
    ASSERT_EQ(buffer->GetPageCount(), 10);
    BYTE* headers = nullptr;
    int32_t headerSize = 0;
    ASSERT_EQ(pages->GetHeaders(&headers, &headerSize), S_OK);
    EXPECT_EQ(size_t(headerSize), buffer->GetHeaders()->size());
    EXPECT_EQ(headers, buffer->GetHeaders()->data());

    ASSERT_EQ(pages->GetHeadPosition(&head), S_OK);
    ASSERT_EQ(pages->GetMiddlePosition(&middle), S_OK);
    ASSERT_EQ(pages->GetTailPosition(&tail), S_OK);
    int64_t first = 0, last = 0;
    ASSERT_EQ(pages->GetFirstSequence(&first), S_OK);
    ASSERT_EQ(pages->GetLastSequence(&last), S_OK);
    EXPECT_EQ(last - first, 9);

    std::vector<vek::ynf::OggPageRecord*> walked;
    std::vector<vek::ynf::POSITION> places;
    pages->Lock();
    for (vek::ynf::POSITION at = head; at;) {
        places.push_back(at);
        vek::ynf::OggPageRecord* page = nullptr;
        ASSERT_EQ(pages->GetNextPage(&page, &at, 0), S_OK);
        walked.push_back(page);
    }
    pages->Unlock();
    ASSERT_EQ(walked.size(), 10u);
    for (size_t i = 0; i < walked.size(); ++i) {
        EXPECT_EQ(walked[i]->sequence, first + int64_t(i));
        EXPECT_EQ(walked[i]->time, REFERENCE_TIME(i + 1) * 400000);
    }
    EXPECT_EQ(places[4], middle); // index count / 2 - 1
    EXPECT_EQ(places[9], tail);

    // A reader past the queue starts again before its newest page.
    vek::ynf::POSITION at = head;
    vek::ynf::OggPageRecord* page = nullptr;
    ASSERT_EQ(pages->GetNextPage(&page, &at, last + 5), S_OK);
    EXPECT_EQ(page, walked[8]);
    EXPECT_EQ(at, tail);

    // The oldest page leaves as a copy; its place then names nothing.
    vek::ynf::OggPageRecord* popped = nullptr;
    ASSERT_EQ(buffer->PopPage(&popped), S_OK);
    ASSERT_TRUE(popped);
    EXPECT_EQ(popped->sequence, first);
    delete popped;
    at = head;
    EXPECT_EQ(pages->GetNextPage(&page, &at, 0), E_FAIL);
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(at, nullptr);
    EXPECT_EQ(buffer->PopPage(static_cast<vek::ynf::OggPageRecord**>(nullptr)), S_OK); // discarded
    EXPECT_EQ(buffer->GetPageCount(), 8);
    ASSERT_EQ(buffer->Reset(), S_OK);
    EXPECT_EQ(buffer->PopPage(&popped), E_FAIL);
    EXPECT_EQ(popped, nullptr);
    ASSERT_EQ(pages->GetTailPosition(&tail), S_OK);
    EXPECT_EQ(tail, nullptr);
}

// Live mode: a wall-clock play position drops the pages it has passed, down
// to 20; in low-water mode it keeps 0.9 x the buffered span; after a reset
// the next feed starts trimming again.
TEST(OggBufferFaces, LiveModeTrimsThePassedPages) {
    const int64_t millisecond = 10000; // a granule is one millisecond
    const std::string bytes = OggTimedPages(100, millisecond);
    {
        vek::ynf::OggBufferPtr live = YOggStreamBuffer::Create(millisecond, true, false);
        ASSERT_EQ(live->Feed(reinterpret_cast<const BYTE*>(bytes.data()), int32_t(bytes.size())), S_OK);
        ASSERT_TRUE(OggWaitUntil([&] { return live->GetPageCount() == 20; })) << live->GetPageCount();
        EXPECT_EQ(live->GetFirstSequence(), live->GetLastSequence() - 19);
        ASSERT_EQ(live->Reset(), S_OK);
        EXPECT_EQ(live->GetPageCount(), 0);
        // Fed again from its start: the header pages are known, the data pages queue and are trimmed.
        ASSERT_EQ(live->Feed(reinterpret_cast<const BYTE*>(bytes.data()), int32_t(bytes.size())), S_OK);
        ASSERT_TRUE(OggWaitUntil([&] { return live->GetPageCount() == 20; })) << live->GetPageCount();
    }
    {
        // Span 50 ms, low water 45 ms: pages 56..100 stay (100 - 56 < 45).
        vek::ynf::OggBufferPtr lowWater = YOggStreamBuffer::Create(50 * millisecond, true, true);
        ASSERT_EQ(lowWater->Feed(reinterpret_cast<const BYTE*>(bytes.data()), int32_t(bytes.size())), S_OK);
        ASSERT_TRUE(OggWaitUntil([&] { return lowWater->GetPageCount() <= 45; })) << lowWater->GetPageCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(150)); // the play position is past every page now
        EXPECT_EQ(lowWater->GetPageCount(), 45);
        EXPECT_EQ(lowWater->FirstPageTime(), 56 * millisecond);
    }
}

// Headers that claim more than their packet holds, packets whose length bytes
// run past them, zero rates and runaway streams: nothing is read beyond a
// packet, and what cannot be understood gets no type and no packets.
TEST(OggBufferHostile, BoundsTable) {
    struct Case {
        const char* name;
        std::string bytes;
        int streams;         // expected stream count
        bool headers;        // headers complete
        bool mediaType;      // stream 0 has a media type
        size_t packets;      // data packets taken
    };
    const std::string dataPackets = "";
    auto video = [](std::string header, std::vector<OggPacketSpec> more = {}) {
        std::vector<OggPacketSpec> all{{std::move(header), 0}, {"\x03", 0}};
        all.insert(all.end(), more.begin(), more.end());
        return OggStreamBytes(5, all);
    };
    std::string manyStreams;
    for (int s = 0; s < 80; ++s) manyStreams += OggStreamBytes(100 + s, {{std::string("\x01" "zzzzzz", 7), 0}});
    const Case cases[] = {
        {"size field past the packet", video(OgmHeader("video", "XVID", 400000, 1, 8, 8, "", 4000)), 1, true, false, 0},
        {"size field below the fields", video(OgmHeader("video", "XVID", 400000, 1, 8, 8, "", 3)), 1, true, false, 0},
        {"extra length past the packet", OggStreamBytes(5, {{DsseoAudio(1, 500, 10), 0}}), 1, true, false, 0},
        {"converted header cut short", OggStreamBytes(5, {{DsseoAudio(1, 0, 0).substr(0, 0x70), 0}}), 1, true, false, 0},
        {"length bytes past the packet",
         video(OgmHeader("video", "XVID", 400000, 1, 8, 8), {{std::string("\xC2", 1), 1}, {std::string("\x08ok", 3), 2}}),
         1, true, true, 1},
        {"samples per unit 0", video(OgmHeader("video", "XVID", 400000, 0, 8, 8), {{std::string("\x08x", 2), 1}}), 1,
         true, true, 0},
        {"headers that never end", OggStreamBytes(5, {{OgmHeader("video", "XVID", 400000, 1, 8, 8), 0}, {"\x07", 0}, {"\x07", 0}}),
         1, false, true, 0},
        {"more streams than followed", manyStreams, int(YOggStreamBuffer::kMaxStreams), true, false, 0},
        {"no Ogg at all", std::string(5000, 'x'), 0, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YOggStreamBuffer buffer(1000000000);
        ASSERT_EQ(buffer.Feed(reinterpret_cast<const uint8_t*>(c.bytes.data()), int32_t(c.bytes.size())), S_OK);
        EXPECT_EQ(buffer.GetStreamCount(), c.streams);
        EXPECT_EQ(buffer.GetHeaders() != nullptr, c.headers);
        if (c.streams > 0) {
            const CMediaType* type = nullptr;
            EXPECT_EQ(buffer.GetStreamMediaType(0, &type) == S_OK, c.mediaType);
            for (int32_t i = 0; i < buffer.GetStreamCount(); ++i) {
                ogg_stream_reset(&buffer.StreamAt(i)->state);
                buffer.StreamAt(i)->granuleMissing = false;
            }
        }
        EXPECT_EQ(TakeAll(buffer).size(), c.packets);
    }
}

// --- The filter ----------------------------------------------------------------------------

std::vector<ComPtr<IPin>> OggPins(IBaseFilter* filter, PIN_DIRECTION direction = PINDIR_OUTPUT) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> e;
    filter->EnumPins(e.GetAddressOf());
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        if (!e || e->Next(1, pin.GetAddressOf(), &fetched) != S_OK) break;
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == direction) pins.push_back(pin);
    }
    return pins;
}

struct OggGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> source;
    vek::ynf::COGG_Filter* filter = nullptr;
    std::vector<RecordingSink*> sinks;
    std::vector<ComPtr<IBaseFilter>> filters;

    OggGraph() {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(graph.GetAddressOf()));
        HRESULT hr = S_OK;
        CUnknown* object = vek::ynf::COGG_Filter::CreateInstance(nullptr, &hr);
        if (!object) return;
        filter = static_cast<vek::ynf::COGG_Filter*>(static_cast<vek::ynf::YSourceFilter*>(object));
        object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(source.GetAddressOf()));
        graph->AddFilter(source.Get(), L"Quindle Network(OGG) Filter");
    }
    ~OggGraph() {
        if (graph) Query<IMediaControl>(IID_IMediaControl)->Stop();
    }
    HRESULT Load(const std::string& url) {
        ComPtr<IFileSourceFilter> file;
        source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.GetAddressOf()));
        return file->Load(vek::ynf::AnsiToWide(url.c_str()).c_str(), nullptr);
    }
    bool Connect(bool decode) {
        for (const ComPtr<IPin>& out : OggPins(source.Get())) {
            RecordingSink* sink = nullptr;
            ComPtr<IBaseFilter> sinkFilter = RecordingSink::Create(nullptr, true, &sink);
            graph->AddFilter(sinkFilter.Get(), L"Sink");
            filters.push_back(sinkFilter);
            sinks.push_back(sink);
            if (decode) {
                ComPtr<IBaseFilter> decoder;
                CoCreateInstance(vek::dshow::CLSID_FfmpegAudioDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                 reinterpret_cast<void**>(decoder.GetAddressOf()));
                if (!decoder) return false;
                graph->AddFilter(decoder.Get(), L"Audio decoder");
                filters.push_back(decoder);
                if (graph->ConnectDirect(out.Get(), OggPins(decoder.Get(), PINDIR_INPUT)[0].Get(), nullptr) != S_OK)
                    return false;
                if (graph->Connect(OggPins(decoder.Get())[0].Get(), sink->InputPin()) != S_OK) return false;
            } else if (graph->ConnectDirect(out.Get(), sink->InputPin(), nullptr) != S_OK) {
                return false;
            }
        }
        return !sinks.empty();
    }
    template <class I> ComPtr<I> Query(REFIID iid) {
        ComPtr<I> p;
        graph->QueryInterface(iid, reinterpret_cast<void**>(p.GetAddressOf()));
        return p;
    }
    void Run() {
        Query<IMediaFilter>(IID_IMediaFilter)->SetSyncSource(nullptr);
        Query<IMediaControl>(IID_IMediaControl)->Run();
    }
};

class OggFilterMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!HaveTool("/usr/bin/ffmpeg") || !HaveTool("/usr/bin/ffprobe") || !HaveTool("/usr/sbin/nginx")) return;
        dir_ = new std::string(ynftest::TempDir());
        const std::string d = *dir_ + "/";
        RunOutput("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -c:a libvorbis '" + d +
                  "vorbis.ogg'");
        RunOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=sample_rate=22050 -t 1 "
                  "-c:v libtheora -c:a libvorbis '" + d + "theora.ogg'");
        RunOutput("ffmpeg -v error -y -f lavfi -i 'anoisesrc=sample_rate=44100:amplitude=0.5' -t 30 -c:a libvorbis "
                  "'" + d + "long.ogg'");
        site_ = new RangeLoggingSite(*dir_);
        if (!site_->started()) {
            delete site_;
            site_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!dir_ || !site_) GTEST_SKIP() << "ffmpeg, ffprobe and nginx (nginx-light) are needed";
    }
    static std::string Path(const std::string& name) { return *dir_ + "/" + name; }

    static std::string* dir_;
    static RangeLoggingSite* site_;
};
std::string* OggFilterMedia::dir_ = nullptr;
RangeLoggingSite* OggFilterMedia::site_ = nullptr;

// ffprobe's packets with their end times (pts + duration) in the stream's time base.
struct OggProbePacket {
    uint32_t size;
    int64_t end;
};
std::vector<OggProbePacket> OggProbe(const std::string& file, int stream) {
    std::vector<OggProbePacket> packets;
    std::istringstream lines(RunOutput("ffprobe -v error -select_streams " + std::to_string(stream) +
                                       " -show_entries packet=pts,duration,size -of csv=p=0 '" + file + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        long long pts = 0, duration = 0;
        unsigned size = 0;
        if (std::sscanf(line.c_str(), "%lld,%lld,%u", &pts, &duration, &size) == 3) packets.push_back({size, pts + duration});
    }
    return packets;
}

TEST_F(OggFilterMedia, VorbisPacketsMatchFfprobeAfterTheirHeaders) {
    OggGraph g;
    ASSERT_EQ(g.Load(site_->Url("/vorbis.ogg")), S_OK);
    EXPECT_EQ(g.Load(site_->Url("/vorbis.ogg")), E_FAIL);
    const auto pins = OggPins(g.source.Get());
    ASSERT_EQ(pins.size(), 1u);
    PIN_INFO info{};
    pins[0]->QueryPinInfo(&info);
    if (info.pFilter) info.pFilter->Release();
    EXPECT_EQ(std::wstring(info.achName), L"Audio Pin");
    ComPtr<IMediaSeeking> seeking;
    pins[0]->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.GetAddressOf()));
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_NEAR(double(duration), 2e7, 0.05e7);
    ASSERT_TRUE(g.Connect(false));
    EXPECT_EQ(g.sinks[0]->ConnectedType().subtype, MEDIASUBTYPE_YnfVorbis);
    g.Run();
    ASSERT_TRUE(g.sinks[0]->WaitForEndOfStream(60000));
    const auto samples = g.sinks[0]->Samples();
    const auto probe = OggProbe(Path("vorbis.ogg"), 0);
    ASSERT_EQ(samples.size(), probe.size() + 3);
    // The identification, comment and setup headers first, stamped -1.
    for (int h = 0; h < 3; ++h) {
        ASSERT_GT(samples[size_t(h)].data.size(), 0u);
        EXPECT_EQ(samples[size_t(h)].data[0], 1 + 2 * h);
        EXPECT_EQ(samples[size_t(h)].start, -1);
        EXPECT_TRUE(samples[size_t(h)].discontinuity);
    }
    for (size_t i = 0; i < probe.size(); ++i) {
        SCOPED_TRACE(i);
        const RecordedSample& s = samples[i + 3];
        EXPECT_EQ(s.length, int(probe[i].size));
        ASSERT_TRUE(s.hasTime);
        // A packet's time is the granule position: where its decoded samples end.
        EXPECT_NEAR(double(s.start), double(probe[i].end) * 1e7 / 44100, 1e7 / 44100 + 1);
    }
}

TEST_F(OggFilterMedia, PlaysThroughTheDecoderToTheEnd) {
    OggGraph g;
    ASSERT_EQ(g.Load(site_->Url("/vorbis.ogg")), S_OK);
    ASSERT_TRUE(g.Connect(true));
    g.Run();
    ASSERT_TRUE(g.sinks[0]->WaitForEndOfStream(60000));
    const auto samples = g.sinks[0]->Samples();
    ASSERT_FALSE(samples.empty());
    const CMediaType pcm = g.sinks[0]->ConnectedType();
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(pcm.Format());
    ASSERT_NE(wfx, nullptr);
    size_t bytes = 0;
    for (const auto& s : samples) bytes += size_t(s.length);
    // Two seconds of sound come out.
    EXPECT_NEAR(double(bytes) / wfx->nAvgBytesPerSec, 2.0, 0.05);
}

TEST_F(OggFilterMedia, TheoraGetsNoPinAndTheVorbisBesideItPlays) {
    OggGraph g;
    ASSERT_EQ(g.Load(site_->Url("/theora.ogg")), S_OK);
    ASSERT_EQ(OggPins(g.source.Get()).size(), 1u);
    ASSERT_TRUE(g.Connect(false));
    g.Run();
    ASSERT_TRUE(g.sinks[0]->WaitForEndOfStream(60000));
    EXPECT_EQ(g.sinks[0]->SampleCount(), OggProbe(Path("theora.ogg"), 1).size() + 3);
}

// The time of the first data packet (not a header: even first byte) the sink
// received in a new segment after its first `callsBefore` calls.
bool OggFirstDataPacketAfter(RecordingSink& sink, size_t callsBefore, REFERENCE_TIME* first) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto calls = sink.Calls();
        const auto all = sink.Samples();
        bool segment = false;
        for (size_t c = callsBefore; c < calls.size(); ++c) {
            if (calls[c].kind == StreamCall::NewSegment) segment = true;
            if (segment && calls[c].kind == StreamCall::Sample && calls[c].sampleIndex < all.size()) {
                const RecordedSample& s = all[calls[c].sampleIndex];
                if (!s.data.empty() && (s.data[0] & 1) == 0) {
                    *first = s.start;
                    return true;
                }
            }
        }
        sink.WaitForSamples(all.size() + 1, 100);
    }
    return false;
}

TEST_F(OggFilterMedia, SeekSearchesTheFileByRangedRequests) {
    size_t before = 0;
    {
        OggGraph g;
        ASSERT_EQ(g.Load(site_->Url("/long.ogg")), S_OK);
        ASSERT_TRUE(g.Connect(false));
        ComPtr<IMediaControl> control = g.Query<IMediaControl>(IID_IMediaControl);
        g.Query<IMediaFilter>(IID_IMediaFilter)->SetSyncSource(nullptr);
        control->Pause();
        ASSERT_TRUE(g.sinks[0]->WaitForSamples(1, 30000));
        before = site_->Log().size();
        const size_t callsBefore = g.sinks[0]->Calls().size();
        ComPtr<IMediaSeeking> seeking = g.Query<IMediaSeeking>(IID_IMediaSeeking);
        LONGLONG target = 200000000, stop = 0;
        ASSERT_TRUE(SUCCEEDED(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop,
                                                     AM_SEEKING_NoPositioning)));
        control->Run();
        REFERENCE_TIME first = 0;
        ASSERT_TRUE(OggFirstDataPacketAfter(*g.sinks[0], callsBefore, &first));
        // Times are relative to the new segment: reading starts on a page shortly before 20 s.
        EXPECT_LE(first, 0);
        EXPECT_GT(first, -30000000);
        control->Stop();
    }
    // The search read from several places of the file. The graph is gone, and its
    // connections with it: the server has logged or is logging every request.
    size_t ranged = 0;
    const bool logged = site_->WaitForLog([&](const std::vector<std::string>& log) {
        ranged = 0;
        for (size_t i = before; i < log.size(); ++i)
            if (log[i].find("/long.ogg bytes=") != std::string::npos && log[i].find("bytes=0-") == std::string::npos) ++ranged;
        return ranged >= 2;
    }, 20000);
    EXPECT_TRUE(logged) << ranged << " ranged requests";
}

// A server that stops sending while the worker reads: a seek and Stop cut the
// read short (before, each waited for the connection's 10 s time-out).
TEST_F(OggFilterMedia, SeekAndStopDoNotWaitForAStalledServer) {
    ynftest::StallingSite site(*dir_);
    OggGraph g;
    ASSERT_EQ(g.Load(site.Url("/long.ogg")), S_OK);
    ASSERT_TRUE(g.Connect(false));
    ComPtr<IMediaControl> control = g.Query<IMediaControl>(IID_IMediaControl);
    ComPtr<IMediaSeeking> seeking = g.Query<IMediaSeeking>(IID_IMediaSeeking);
    site.Stall();
    g.Run();
    // The worker has prepared the pins (the answer before the stall still flows).
    ASSERT_TRUE(g.sinks[0]->WaitForSamples(1, 30000));
    auto seekTo = [&](LONGLONG target) {
        LONGLONG stop = 0;
        EXPECT_TRUE(SUCCEEDED(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop,
                                                     AM_SEEKING_NoPositioning)));
    };
    seekTo(200000000);
    ASSERT_TRUE(site.WaitForStalled(1)) << "the seek sent no request";
    const auto seek = ynftest::TimeOf([&] { seekTo(100000000); });
    EXPECT_LE(seek, vektest::ScaledWait(std::chrono::seconds(1)));
    ASSERT_TRUE(site.WaitForStalled(2)) << "the second seek sent no request";
    const auto stop = ynftest::TimeOf([&] { control->Stop(); });
    EXPECT_LE(stop, vektest::ScaledWait(std::chrono::seconds(1)));
    std::printf("seek %lld ms, stop %lld ms\n", static_cast<long long>(seek.count()),
                static_cast<long long>(stop.count()));
}

// A seek right after Run, while the worker is still starting (it looks for the
// audio renderer in the graph the seek holds), is answered instead of waiting
// for each other for ever. A round that hangs ends the test program.
TEST_F(OggFilterMedia, ASeekRightAfterRunDoesNotWaitForTheWorkersStart) {
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        OggGraph g;
        ASSERT_EQ(g.Load(site_->Url("/long.ogg")), S_OK);
        ASSERT_TRUE(g.Connect(false));
        ComPtr<IMediaSeeking> seeking = g.Query<IMediaSeeking>(IID_IMediaSeeking);
        auto answered = std::make_shared<std::promise<HRESULT>>();
        std::future<HRESULT> answer = answered->get_future();
        g.Run();
        std::thread([seeking, answered] {
            LONGLONG target = 100000000 + 1000000, stop = 0;
            answered->set_value(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop,
                                                      AM_SEEKING_NoPositioning));
        }).detach();
        if (answer.wait_for(vektest::ScaledWait(std::chrono::seconds(20))) != std::future_status::ready) {
            std::fprintf(stderr, "round %d: the seek right after Run never returned\n", round);
            std::fflush(stderr);
            std::_Exit(1);
        }
        EXPECT_TRUE(SUCCEEDED(answer.get()));
    }
}

// A file whose reads at one offset find its end until the test lets them through.
class OggHeldFile : public vek::ynf::YMemoryFile {
public:
    explicit OggHeldFile(const std::string& bytes)
        : YMemoryFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) {}
    DWORD Read(void* buffer, DWORD count) override {
        if (held_.load() && Tell() == heldAt_.load()) {
            if (!reached_.exchange(true)) reachedPromise_.set_value();
            return 0;
        }
        return YMemoryFile::Read(buffer, count);
    }
    // Whether a read found the held offset within the time.
    bool WaitUntilReached(std::chrono::seconds limit) {
        return reachedFuture_.wait_for(limit) == std::future_status::ready;
    }
    void HoldAt(uint64_t offset) {
        heldAt_ = offset;
        held_ = true;
    }
    void Release() { held_ = false; }

private:
    std::atomic<bool> held_{false};
    std::atomic<uint64_t> heldAt_{0};
    std::atomic<bool> reached_{false};
    std::promise<void> reachedPromise_;
    std::future<void> reachedFuture_ = reachedPromise_.get_future();
};

// A seek after a pass that ended before it took a single data packet (the
// file seemed to end right after its headers) still starts at the time asked:
// the packets read at the new place are not timed as if they followed the
// headers, from the file's start. A seek to the start reads the headers again
// and keeps the first page's packets.
TEST_F(OggFilterMedia, SeekAfterAPassWithoutDataPacketsLandsAtItsTime) {
    const std::string bytes = ReadAll(Path("long.ogg"));
    for (const LONGLONG target : {LONGLONG(200000000), LONGLONG(0)}) {
        SCOPED_TRACE(target);
        auto file = std::make_unique<OggHeldFile>(bytes);
        OggHeldFile* held = file.get();
        OggGraph g;
        ASSERT_EQ(g.filter->LoadFile(std::move(file), L"long.ogg"), S_OK);
        // Loading leaves the file where the first data page begins.
        held->HoldAt(held->Tell());
        ASSERT_TRUE(g.Connect(false));
        ComPtr<IMediaControl> control = g.Query<IMediaControl>(IID_IMediaControl);
        g.Query<IMediaFilter>(IID_IMediaFilter)->SetSyncSource(nullptr);
        control->Pause();
        // The first pass hands over the three header packets and ends there.
        ASSERT_TRUE(held->WaitUntilReached(std::chrono::seconds(30)));
        held->Release();
        const size_t callsBefore = g.sinks[0]->Calls().size();
        ComPtr<IMediaSeeking> seeking = g.Query<IMediaSeeking>(IID_IMediaSeeking);
        LONGLONG start = target, stop = 0;
        ASSERT_TRUE(SUCCEEDED(
            seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning)));
        control->Run();
        REFERENCE_TIME first = 0;
        ASSERT_TRUE(OggFirstDataPacketAfter(*g.sinks[0], callsBefore, &first));
        // Relative to the new segment: on a page shortly before the target (the
        // file's first packet ends at 0), never as far back as the file's start.
        EXPECT_LE(first, 0);
        EXPECT_GT(first, -30000000);
        control->Stop();
    }
}

TEST_F(OggFilterMedia, FilesThatFailOrEndEarly) {
    const std::string good = ReadAll(Path("vorbis.ogg"));
    // Headers that never end: the comment header repeated (not a setup header).
    const std::string endless =
        OggStreamBytes(9, {{OgmHeader("video", "XVID", 400000, 1, 8, 8), 0}}) +
        [] {
            std::string s;
            for (int i = 0; i < 2000; ++i) s += OggStreamBytes(9 + 1000 * (i + 1), {{std::string(300, '\x07'), 0}});
            return s;
        }();
    struct Case {
        const char* name;
        std::string bytes;
        HRESULT load;
        bool plays;
    };
    const Case cases[] = {
        {"no Ogg", std::string(20000, 'x'), E_FAIL, false},
        {"empty", "", E_FAIL, false},
        {"headers never end", endless, E_FAIL, false},
        {"cut inside its last page", good.substr(0, good.size() * 3 / 4), S_OK, true},
        {"shorter than the tail probe", good.substr(0, 9000), S_OK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OggGraph g;
        ASSERT_EQ(g.filter->LoadFile(std::make_unique<vek::ynf::YMemoryFile>(
                                         reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
                                     L"memory.ogg"),
                  c.load);
        if (!c.plays) continue;
        ASSERT_TRUE(g.Connect(false));
        g.Run();
        EXPECT_TRUE(g.sinks[0]->WaitForEndOfStream(30000));
        EXPECT_GT(g.sinks[0]->SampleCount(), 3u);
    }
}

std::vector<std::string>* g_oggMetadata = nullptr;

LRESULT CALLBACK OggMetadataWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == vek::ynf::YNF_MSG_OGG_METADATA) {
        // The receiver owns the block: exactly the packet's bytes.
        void* block = reinterpret_cast<void*>(lParam);
        if (g_oggMetadata) g_oggMetadata->push_back(std::string(static_cast<const char*>(block), size_t(wParam)));
        HeapFree(GetProcessHeap(), 0, block);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The metadata stream gets no pin: each of its packets goes to the window as
// a heap block of exactly its bytes, while the audio beside it plays.
TEST(OggFilterMetadata, PacketsReachTheWindowAsHeapBlocks) {
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
    WNDCLASSW wc{};
    wc.lpfnWndProc = OggMetadataWindowProc;
    wc.lpszClassName = L"OggMetadataTestWindow";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, L"OggMetadataTestWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    std::vector<std::string> received;
    g_oggMetadata = &received;
    const std::vector<std::string> blocks = {std::string("\x08RIFF\x04\0\0\0YSTM", 13), std::string("\x00second block", 14)};
    const auto meta = OggStreamPages(31, {{YStreamHeader(10000000, 1), 0}, {blocks[0], 1}, {blocks[1], 2}});
    const auto audio = OggStreamPages(32, {{OgmHeader("audio", "0001", 10000000, 8000, 1 | (2 << 16), 16000), 0},
                                           {"\x03", 0},
                                           {"\x08" + std::string(400, 'a'), 200},
                                           {std::string(1, '\0') + std::string(400, 'b'), 400},
                                           {std::string(1, '\0') + std::string(400, 'c'), 600}});
    const std::string bytes = meta[0] + audio[0] + audio[1] + audio[2] + meta[1] + audio[3] + meta[2] + audio[4];
    {
        OggGraph g;
        ComPtr<IYnfOgg> ogg;
        ASSERT_EQ(g.source->QueryInterface(IID_IYnfOgg, reinterpret_cast<void**>(ogg.GetAddressOf())), S_OK);
        ASSERT_EQ(ogg->SetNotifyWindow(window), S_OK);
        ASSERT_EQ(g.filter->LoadFile(std::make_unique<vek::ynf::YMemoryFile>(
                                         reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                                     L"memory.ogg"),
                  S_OK);
        ASSERT_EQ(OggPins(g.source.Get()).size(), 1u);
        ASSERT_TRUE(g.Connect(false));
        EXPECT_EQ(g.sinks[0]->ConnectedType().subtype, vek::dshow::FourccGuid(1));
        g.Run();
        ASSERT_TRUE(g.sinks[0]->WaitForEndOfStream(30000));
        const auto samples = g.sinks[0]->Samples();
        ASSERT_EQ(samples.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(samples[i].length, 400);
            EXPECT_EQ(samples[i].start, REFERENCE_TIME(i + 1) * 200 * 10000000 / 8000);
        }
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received.size() < blocks.size() && std::chrono::steady_clock::now() < until) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    g_oggMetadata = nullptr;
    DestroyWindow(window);
    EXPECT_EQ(received, blocks);
}

TEST(OggFilterInterface, AgentTextAndCurrentFile) {
    OggGraph g;
    ComPtr<IYnfOgg> ogg;
    ASSERT_EQ(g.source->QueryInterface(IID_IYnfOgg, reinterpret_cast<void**>(ogg.GetAddressOf())), S_OK);
    EXPECT_EQ(ogg->SetUserAgent(L"Vek/1.0"), S_OK);
    EXPECT_EQ(ogg->SetUserAgent(std::wstring(260, L'a').c_str()), E_OUTOFMEMORY);
    EXPECT_EQ(ogg->SetNotifyWindow(nullptr), S_OK);
    ComPtr<IFileSourceFilter> file;
    g.source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.GetAddressOf()));
    LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(file->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(file->Load(nullptr, nullptr), E_POINTER);
}

} // namespace oggtest
