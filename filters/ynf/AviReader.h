#pragma once
// The AVI reader of the network sources: the header lists of a RIFF "AVI "
// file read through a YFileBase face, one stream per stream list with its
// header, format and sample index (from idx1, or by scanning "movi" on a
// second reader when the face can clone), and a read-ahead cache whose worker
// walks "movi" in file order and queues each chunk for its stream.
//
// Positions and sizes are 32-bit as in the file; sizes from the file are
// checked against the file and our bounds before they are used.

#include "filters/ynf/YFileBase.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vek::ynf {

#pragma pack(push, 1)
struct AviStreamHeader {
    uint32_t fccType, fccHandler, dwFlags;
    uint16_t wPriority, wLanguage;
    uint32_t dwInitialFrames, dwScale, dwRate, dwStart, dwLength, dwSuggestedBufferSize, dwQuality, dwSampleSize;
    int16_t rcFrame[4];
};
#pragma pack(pop)
static_assert(sizeof(AviStreamHeader) == 56);

class YAviReadHandler;
class YAviReadCache;

class YAviReadStream {
public:
    // A sample bound of ours where the file gives none or an absurd one.
    static constexpr uint32_t kDefaultMaxSample = 0x1000000;

    YAviReadStream(YAviReadHandler* owner, int number) : m_owner(owner), m_number(number) {}
    virtual ~YAviReadStream() = default;

    // 1 a sample (size 0: it did not fit), 2 a stale sample was dropped, 3 nothing yet or past the end, 0 no cache.
    int ReadSample(uint8_t* buffer, uint32_t* size);
    bool EnableCache(bool enable);
    void SetCurrentIndex(uint32_t i);
    uint32_t KeyIndexBefore(uint32_t n);
    uint32_t IndexForTime(double seconds);
    double TimeOfIndex(uint32_t i);
    uint32_t EntryAtOrBefore(uint32_t position);
    uint32_t MaxSampleSize() const;
    void AddIndexEntry(uint32_t position, uint32_t size, bool key);

    const AviStreamHeader& Header() const { return m_header; }
    const std::vector<uint8_t>& Format() const { return m_format; }
    uint32_t ChunkId() const { return m_chunkId; }
    int Number() const { return m_number; }
    double Rate() const { return m_rate; }
    // Seconds up to the last indexed sample.
    double Duration();
    uint32_t EntryCount();
    uint32_t Entry(uint32_t i);
    uint32_t CurrentIndex();
    bool IsVideo() const;
    bool IsAudio() const;
    // For the cache while the caller (ReadSample) holds the stream's lock.
    uint32_t EntryCountHeld() const { return uint32_t(m_index.size()); }
    uint32_t EntryHeld(uint32_t i) const { return i < m_index.size() ? m_index[i] : 0xFFFFFFFFu; }

private:
    friend class YAviReadHandler;
    void SetFormat(std::vector<uint8_t> format);
    void SetHeader(const uint8_t* bytes, size_t size);
    void MakeChunkId();
    double TimeOfIndexLocked(uint32_t i) const;

    YAviReadHandler* m_owner;
    YAviReadCache* m_cache = nullptr;
    uint32_t m_chunkId = 0;
    int m_number;
    AviStreamHeader m_header{};
    std::vector<uint8_t> m_format;
    double m_rate = 1.0;
    uint32_t m_current = 0;
    uint32_t m_delivered = 0;
    std::mutex m_lock;
    std::vector<uint32_t> m_index;      // chunk header positions, bit 0 = key frame
    std::vector<uint32_t> m_cumulative; // audio with a sample size: bytes before each entry
    uint64_t m_totalBytes = 0;
    double m_duration = 0;
};

class YAviReadCache {
public:
    static constexpr uint32_t kQueueLimit = 600;
    static constexpr uint64_t kQueueBytes = 0x600000;

    YAviReadCache(YFileBase* file, uint32_t start, uint32_t end, uint32_t largestChunk);
    ~YAviReadCache();

    bool AddStream(uint32_t chunkId, YAviReadStream* stream);
    void RemoveStream(uint32_t chunkId);
    void Start();
    void Stop();
    bool IsRunning() const { return m_running.load(); }
    void SeekTo(uint32_t position);
    // 1 a chunk was taken, 0 nothing could be read yet, 2 the end was passed.
    int ReadNext();
    int GetSample(uint32_t chunkId, uint8_t* buffer, uint32_t index, uint32_t* size, uint32_t* advance);
    bool HasRoom();
    uint32_t GetFillLevel();
    uint32_t ReadPosition();

private:
    struct Sample {
        std::vector<uint8_t> data;
        uint32_t advance = 1;
        uint32_t position = 0;
    };
    struct Queue {
        uint32_t chunkId = 0;
        YAviReadStream* stream = nullptr;
        std::deque<Sample> samples;
        uint32_t emptyChunks = 0;
        uint64_t bytes = 0;
    };
    Queue* FindQueue(uint32_t chunkId);
    uint32_t FindFrame(uint32_t position);
    void Run();

    YFileBase* m_file;
    std::mutex m_lock;
    std::vector<std::unique_ptr<Queue>> m_queues;
    uint32_t m_start, m_end, m_largest;
    uint32_t m_position;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

class YAviReadHandler {
public:
    YAviReadHandler() = default;
    virtual ~YAviReadHandler();
    YAviReadHandler(const YAviReadHandler&) = delete;
    YAviReadHandler& operator=(const YAviReadHandler&) = delete;

    // Reads the file's headers and index; the file stays the caller's.
    BOOL Open(YFileBase* file);
    void Close();
    BOOL Seek(double seconds, YAviReadStream* stream);
    double GetMinTimeAt(uint32_t position);
    double GetMaxTimeAt(uint32_t position);

    int StreamCount() const { return int(m_streams.size()); }
    YAviReadStream* Stream(int i) { return i >= 0 && i < StreamCount() ? m_streams[size_t(i)].get() : nullptr; }
    YAviReadCache* Cache() { return m_cache.get(); }
    bool IndexedFromIdx1() const { return m_indexedFromIdx1; }
    bool IndexThreadRunning() const { return m_indexRunning.load(); }
    // Waits until the scanning index thread has ended (tests).
    void WaitForIndex();
    uint32_t MoviPosition() const { return m_moviPosition; }
    uint32_t MoviSize() const { return m_moviSize; }

private:
    bool Parse();
    bool ReadList(uint32_t size, int depth);
    bool ReadStreamList(uint32_t size, int depth);
    bool ReadIdx1(uint32_t size);
    bool ReadHeader(uint32_t& id, uint32_t& size);
    bool Skip(uint32_t size);
    uint64_t Position();
    void IndexThread();
    void StopIndexThread();
    YAviReadStream* StreamForId(uint32_t ckid);
    uint32_t FindFrame(YFileBase& file, uint32_t position);

    YFileBase* m_file = nullptr;
    uint64_t m_fileSize = 0;
    std::unique_ptr<YAviReadCache> m_cache;
    uint8_t m_mainHeader[56] = {};
    uint32_t m_moviPosition = 0, m_moviSize = 0;
    uint32_t m_firstOffset = 0, m_firstSize = 0, m_lastOffset = 0, m_lastSize = 0;
    uint32_t m_idx1Base = 0;
    bool m_indexedFromIdx1 = false;
    bool m_openDml = false;
    std::vector<std::unique_ptr<YAviReadStream>> m_streams;
    std::thread m_indexThread;
    std::atomic<bool> m_indexRunning{false};
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
};

} // namespace vek::ynf
