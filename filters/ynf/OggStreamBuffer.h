#pragma once
// The Ogg page buffer of the Ogg network source: fed the bytes of an Ogg file
// in chunks of any size, it finds the pages, learns the logical streams from
// their header packets (Vorbis, the OGM stream header and its older
// "Direct Show Samples embedded in Ogg" form, and the module's own "YStream"
// metadata stream), keeps the header pages as one block, queues the data
// pages with their times and hands out the next complete packet of any
// stream. It builds each stream's media type from its header.

#include "platform/com/CUnknown.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/WxUtil.h"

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

// A place in the page queue, as the queries hand it out: it names a page by
// its sequence number, so a place whose page has left the queue names nothing.
using POSITION = void*;

// The buffer's faces for other threads of the module: feeding and the queue,
// the queued pages in place, and the logical streams.
struct IYOggStream : IUnknown {
    STDMETHOD(Feed)(const BYTE* data, int32_t count) = 0;
    STDMETHOD(GetPageCount)(int32_t* count) = 0;
    STDMETHOD(Reset)() = 0;
    // With a page pointer: the oldest page as a copy the caller deletes.
    STDMETHOD(PopPage)(OggPageRecord** page) = 0;
};

struct IYOggStreamBuffer : IUnknown {
    STDMETHOD(GetHeaders)(BYTE** data, int32_t* size) = 0;
    STDMETHOD(GetHeadPosition)(POSITION* position) = 0;
    STDMETHOD(GetMiddlePosition)(POSITION* position) = 0;
    STDMETHOD(GetTailPosition)(POSITION* position) = 0;
    // The page stays the buffer's; hold Lock while using it.
    STDMETHOD(GetNextPage)(OggPageRecord** page, POSITION* position, int64_t sequence) = 0;
    STDMETHOD(GetFirstSequence)(int64_t* sequence) = 0;
    STDMETHOD(GetLastSequence)(int64_t* sequence) = 0;
    STDMETHOD(GetLatestTime)(REFERENCE_TIME* time) = 0;
    STDMETHOD(Lock)() = 0;
    STDMETHOD(Unlock)() = 0;
};

struct IYOggStreamInfo : IUnknown {
    STDMETHOD(GetStreamCount)(int32_t* count) = 0;
    STDMETHOD(GetStreamSerial)(int32_t index, int32_t* serial) = 0;
    // The stream's own media type, which stays the buffer's.
    STDMETHOD(GetStreamMediaType)(int32_t index, AM_MEDIA_TYPE** type) = 0;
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

class YOggStreamBuffer;
// Drops the owner's reference (other holders of its interfaces keep it alive).
struct OggBufferRelease {
    void operator()(YOggStreamBuffer* buffer) const;
};
using OggBufferPtr = std::unique_ptr<YOggStreamBuffer, OggBufferRelease>;

class YOggStreamBuffer : public CUnknown,
                         public IYOggStream,
                         public IYOggStreamBuffer,
                         public IYOggStreamInfo,
                         public CAMThread {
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
    // Live mode (only with maxBuffered > 0) runs a thread that drops the
    // pages a wall-clock play position has passed; in low-water mode it stops
    // dropping while less than 0.9 x maxBuffered is queued.
    explicit YOggStreamBuffer(REFERENCE_TIME maxBuffered, bool live = false, bool lowWater = false);
    ~YOggStreamBuffer() override;
    YOggStreamBuffer(const YOggStreamBuffer&) = delete;
    YOggStreamBuffer& operator=(const YOggStreamBuffer&) = delete;
    // A buffer on the heap with its owner's reference.
    static OggBufferPtr Create(REFERENCE_TIME maxBuffered, bool live = false, bool lowWater = false);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Takes the bytes and queues their pages. When more than maxBuffered is
    // queued (and more than 20 pages) it waits for the queue to drain: in
    // live mode for at most 5 s (then 1), else until stopWaiting answers true
    // (without it, not at all: nothing else would drain the queue).
    // S_OK, or E_OUTOFMEMORY.
    STDMETHODIMP Feed(const BYTE* data, int32_t count) override;
    void SetStopWaiting(std::function<bool()> stopWaiting) { m_stopWaiting = std::move(stopWaiting); }
    STDMETHODIMP GetPageCount(int32_t* count) override;
    int32_t GetPageCount();
    // Empties the queue and every stream's packet state; headers and streams stay.
    STDMETHODIMP Reset() override;
    // For reading from another place of the file: the packets that come next
    // do not follow the last one taken, so one without its own granule
    // position is not timed from it (Reset restarts the packet numbering the
    // continuation is checked against, and keeps the last granule position).
    void ForgetLastPackets();
    STDMETHODIMP PopPage(OggPageRecord** page) override;
    // The oldest page (a copy the caller owns); null when none.
    std::unique_ptr<OggPageRecord> PopPage();
    STDMETHODIMP GetHeaders(BYTE** data, int32_t* size) override;
    // The header pages' bytes once every stream's headers are in; null before.
    const std::vector<uint8_t>* GetHeaders();
    STDMETHODIMP GetHeadPosition(POSITION* position) override;
    STDMETHODIMP GetMiddlePosition(POSITION* position) override;
    STDMETHODIMP GetTailPosition(POSITION* position) override;
    // The page at *position, moving *position on (null after the newest).
    // A sequence above 0 outside the queued ones gives the page before the
    // newest and sets *position to the newest. E_FAIL when no page is there.
    STDMETHODIMP GetNextPage(OggPageRecord** page, POSITION* position, int64_t sequence) override;
    STDMETHODIMP GetFirstSequence(int64_t* sequence) override;
    STDMETHODIMP GetLastSequence(int64_t* sequence) override;
    int64_t GetFirstSequence();
    int64_t GetLastSequence();
    STDMETHODIMP GetLatestTime(REFERENCE_TIME* time) override;
    REFERENCE_TIME GetLatestTime();
    STDMETHODIMP Lock() override;
    STDMETHODIMP Unlock() override;

    STDMETHODIMP GetStreamCount(int32_t* count) override;
    int32_t GetStreamCount() const { return int32_t(m_streams.size()); }
    STDMETHODIMP GetStreamSerial(int32_t index, int32_t* serial) override;
    STDMETHODIMP GetStreamMediaType(int32_t index, AM_MEDIA_TYPE** type) override;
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
    enum LiveCommand : DWORD { kLiveRun = 1, kLiveExit = 2 };
    DWORD ThreadProc() override;
    // The trimming loop of live mode; returns on a command (not yet replied).
    void TrimUntilCommand();
    void StartLiveThread();
    void StopLiveThread();
    // The queue index of the page with this sequence number; -1 when none. Lock held.
    ptrdiff_t QueueIndexOf(int64_t sequence) const;
    POSITION PositionAt(size_t index) const;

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
    const bool m_live;
    const bool m_lowWater;
    const REFERENCE_TIME m_lowWaterMark;
    REFERENCE_TIME m_playClock = 0; // live mode: the wall-clock play position
    bool m_restartThread = false;
};

} // namespace vek::ynf
