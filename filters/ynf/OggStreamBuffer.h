#pragma once
// The Ogg page buffer of the Ogg network source: fed the bytes of an Ogg file
// in chunks of any size, it finds the pages, learns the logical streams from
// their header packets (Vorbis, the OGM stream header and its older
// "Direct Show Samples embedded in Ogg" form, and the module's own "YStream"
// metadata stream), keeps the header pages as one block, queues the data
// pages with their times and hands out the next complete packet of any
// stream. It builds each stream's media type from its header.

#include "platform/dshow/MediaType.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vek::ynf {

struct OggPageRecord {
    std::vector<uint8_t> header;
    std::vector<uint8_t> body;
    REFERENCE_TIME time = 0;
    int64_t sequence = 0;
    uint8_t firstByte = 0;
};

// The OGM stream header as kept (the header packet without its first byte).
#pragma pack(push, 1)
struct OggStreamHeader {
    char streamType[8];
    char subtype[4];
    int32_t size;
    int64_t timeUnit;
    int64_t samplesPerUnit;
    int32_t defaultLength;
    int32_t bufferSize;
    int16_t bitsPerSample;
    int16_t padding;
    int32_t widthOrChannelsAlign; // video: width; audio: channels (low 16) and block align (high 16)
    int32_t heightOrAvgBytes;     // video: height; audio: average bytes per second
    int32_t padding2;
};
#pragma pack(pop)
static_assert(sizeof(OggStreamHeader) == 56);

// a × g / b rounded to the nearest (a remainder of exactly half rounds down);
// -1 when b is 0 or the result does not fit 64 bits.
int64_t OggMulDivRound(int64_t a, int64_t b, int64_t g);
// The format tag of an audio stream header's four subtype characters.
uint32_t OggAudioFormatTag(const char subtype[4]);

class YOggStreamBuffer {
public:
    enum Kind : int32_t { kUnknown = 0, kVorbis = 1, kStreamHeader = 2, kMetadata = 3 };
    // More logical streams than this in one file are not followed.
    static constexpr size_t kMaxStreams = 64;
    // The feeder's wait never happens while this many pages or fewer are queued.
    static constexpr size_t kWaitPages = 20;

    struct SavedPacket {
        std::vector<uint8_t> data;
        int64_t granulepos = -1;
        int64_t packetno = 0;
        bool bos = false, eos = false;
    };

    struct Stream {
        explicit Stream(int32_t serialNumber);
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        bool granuleMissing = false;
        int64_t lastPacketNumber = -1;
        int64_t lastGranule = 0;
        int64_t lastLength = 0;
        ogg_stream_state state;
        std::vector<uint8_t> streamHeader; // kind 2: the OGM header (at least 56 bytes)
        vorbis_info info;
        vorbis_comment comment;
        SavedPacket saved[3];
        int savedCount = 0;
        int64_t ystreamTimeUnit = 0, ystreamSamplesPerUnit = 0;
        CMediaType mediaType;
        bool mediaTypeBuilt = false;
        int32_t kind = kUnknown;
        int32_t serial;
        bool headersDone = false;

        const OggStreamHeader* Header() const {
            return streamHeader.size() >= sizeof(OggStreamHeader)
                       ? reinterpret_cast<const OggStreamHeader*>(streamHeader.data())
                       : nullptr;
        }
    };

    // maxBuffered <= 0: data pages are not kept (only the headers are learnt).
    explicit YOggStreamBuffer(REFERENCE_TIME maxBuffered);
    ~YOggStreamBuffer();
    YOggStreamBuffer(const YOggStreamBuffer&) = delete;
    YOggStreamBuffer& operator=(const YOggStreamBuffer&) = delete;

    // Takes the bytes and queues their pages. When more than maxBuffered is
    // queued (and more than 20 pages) it waits for the queue to drain, until
    // stopWaiting answers true. S_OK, or E_OUTOFMEMORY.
    HRESULT Feed(const uint8_t* data, int32_t count);
    void SetStopWaiting(std::function<bool()> stopWaiting) { m_stopWaiting = std::move(stopWaiting); }
    int32_t GetPageCount();
    // Empties the queue and every stream's packet state; headers and streams stay.
    void Reset();
    // The oldest page (a copy the caller owns); null when none.
    std::unique_ptr<OggPageRecord> PopPage();
    // The header pages' bytes once every stream's headers are in; null before.
    const std::vector<uint8_t>* GetHeaders();
    int64_t GetFirstSequence();
    int64_t GetLastSequence();
    REFERENCE_TIME GetLatestTime();
    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }

    int32_t GetStreamCount() const { return int32_t(m_streams.size()); }
    HRESULT GetStreamSerial(int32_t index, int32_t* serial) const;
    // The stream's own media type (built once); E_FAIL for a kind that has none.
    HRESULT GetStreamMediaType(int32_t index, const CMediaType** type);
    Stream* StreamAt(int32_t index) { return index >= 0 && index < GetStreamCount() ? m_streams[size_t(index)].get() : nullptr; }
    bool HeadersComplete() const { return m_headersComplete; }

    // The next complete packet of any stream; E_FAIL when the fed bytes hold none.
    // The data stay valid until the next call.
    HRESULT GetNextPacket(int32_t* serial, const uint8_t** data, int32_t* size, REFERENCE_TIME* start,
                          REFERENCE_TIME* stop, int32_t* sync, int32_t* eos);
    REFERENCE_TIME FirstPageTime();
    REFERENCE_TIME LastPageTime();
    REFERENCE_TIME BufferedDuration();
    // Granule position to time for the stream; -1 when it has none.
    static REFERENCE_TIME GranuleToTime(const Stream& stream, int64_t granule);

private:
    Stream* FindStream(int32_t serial);
    // 0 a header page, 1 the stream's header phase is over, E_FAIL no complete packet.
    HRESULT ParseHeaderPage(Stream& stream, ogg_page& page);
    bool ReadStreamHeader(Stream& stream, const ogg_packet& packet);
    bool TakeVorbisPacket(Stream& s, const uint8_t** data, int32_t* size, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                          int32_t* sync, int32_t* eos);
    bool TakeStreamHeaderPacket(Stream& s, const uint8_t** data, int32_t* size, REFERENCE_TIME* start,
                                REFERENCE_TIME* stop, int32_t* sync, int32_t* eos);
    bool TakeMetadataPacket(Stream& s, const uint8_t** data, int32_t* size, int32_t* sync, int32_t* eos);
    bool TakePacketFrom(Stream& s, const uint8_t** data, int32_t* size, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                        int32_t* sync, int32_t* eos);
    void BuildMediaType(Stream& s);

    ogg_sync_state m_sync;
    std::vector<std::unique_ptr<OggPageRecord>> m_headerPages;
    std::vector<uint8_t> m_headerBytes;
    std::deque<std::unique_ptr<OggPageRecord>> m_queue;
    REFERENCE_TIME m_maxBuffered;
    int64_t m_sequence = 0;
    REFERENCE_TIME m_latest = REFERENCE_TIME(0x8000000000000000ull);
    std::recursive_mutex m_lock;
    std::vector<std::unique_ptr<Stream>> m_streams;
    bool m_headersComplete = false;
    std::function<bool()> m_stopWaiting;
};

} // namespace vek::ynf
