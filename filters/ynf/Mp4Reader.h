#pragma once
// The reader behind the MP4 network source: the box tree of an ISO base media
// or QuickTime file read from an HTTP cache file while it downloads (a movie
// header behind the media data is fetched over a second connection), the
// chunk and sample tables of its audio and video tracks, and the questions
// the demultiplexer asks about them.
//
// Every size, count and offset comes from the file: boxes are read only
// within their parent and the resource, tables hold only what was read, and
// times are scaled without overflow.

#include "filters/ynf/YFileBase.h"
#include "filters/ynf/YnfCommon.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vek::ynf {

class YHttpCacheFile;

// The type-specific record of a box.
struct Mp4BoxData {
    virtual ~Mp4BoxData() = default;
};

struct Mp4Ftyp : Mp4BoxData {
    uint32_t majorBrand = 0, minorVersion = 0;
    std::vector<uint32_t> brands;
};
struct Mp4TimeHeader : Mp4BoxData { // "mvhd" and "mdhd"
    uint32_t version = 0;
    uint32_t timescale = 0;
    uint64_t duration = 0;
};
struct Mp4Tkhd : Mp4BoxData {
    uint32_t version = 0, trackId = 0;
    uint32_t width = 0, height = 0; // 16.16
};
struct Mp4Hdlr : Mp4BoxData {
    uint32_t preDefined = 0, handlerType = 0;
    std::string name;
};
struct Mp4Entries : Mp4BoxData { // "dref", "stsd"
    uint32_t version = 0, flags = 0, count = 0;
};
struct Mp4Pairs : Mp4BoxData { // "stts", "ctts", "stsh": as many pairs as were read
    std::vector<uint32_t> first, second;
};
struct Mp4Stsz : Mp4BoxData {
    uint32_t sampleSize = 0, sampleCount = 0;
    std::vector<uint32_t> sizes; // only when sampleSize is 0; as many as were read
};
struct Mp4Stsc : Mp4BoxData {
    std::vector<uint32_t> firstChunk, samplesPerChunk, descIndex;
};
struct Mp4ChunkOffsets : Mp4BoxData {
    std::vector<uint64_t> offsets;
};
struct Mp4Stss : Mp4BoxData {
    std::vector<uint32_t> samples; // 0-based
};
struct Mp4Elst : Mp4BoxData {
    std::vector<uint64_t> segmentDuration;
    std::vector<int64_t> mediaTime;
    std::vector<uint32_t> rate;
};
struct Mp4Esds : Mp4BoxData {
    uint16_t esId = 0;
    bool hasConfig = false;
    uint8_t objectType = 0, streamType = 0;
    uint32_t bufferSize = 0, maxBitrate = 0, avgBitrate = 0;
    std::vector<uint8_t> specific;
};
struct Mp4Dcom : Mp4BoxData {
    uint32_t algorithm = 0;
};
struct Mp4Cmvd : Mp4BoxData {
    uint32_t uncompressedSize = 0;
    std::vector<uint8_t> compressed;
};
struct Mp4DecoderConfig : Mp4BoxData { // "dqcp", "d723", "devc": the 8-byte record
    uint8_t record[8] = {};
};
struct Mp4Bytes : Mp4BoxData { // "avcC" and boxes kept as their payload
    std::vector<uint8_t> bytes;
};
struct Mp4Dac3 : Mp4BoxData {
    uint8_t fscod = 0, bsid = 0, bsmod = 0, acmod = 0, lfeon = 0, bitRateCode = 0;
};
struct Mp4SampleEntry : Mp4BoxData {
    bool audio = false;
    uint16_t dataRefIndex = 0;
    uint16_t version = 0, revision = 0;
    uint32_t vendor = 0;
    // Audio
    uint16_t channels = 0, sampleBits = 0, compressionId = 0, packetSize = 0;
    uint32_t sampleRate = 0; // integer part
    uint32_t samplesPerPacket = 0, bytesPerPacket = 0, bytesPerFrame = 0, bytesPerSample = 0;
    // Video
    uint32_t temporalQuality = 0, spatialQuality = 0;
    uint16_t width = 0, height = 0;
    uint32_t hres = 0, vres = 0, dataSize = 0;
    uint16_t frameCount = 0, depth = 0, colourTableId = 0;
    char compressorName[33] = {};
};

struct Mp4Box {
    uint64_t position = 0;
    uint32_t type = 0;
    uint32_t shortSize = 0;
    uint8_t uuid[16] = {};
    uint64_t size = 0;
    std::unique_ptr<Mp4BoxData> data;
    std::vector<uint8_t> extra; // a sample entry's copied description
    Mp4Box* parent = nullptr;
    std::vector<std::unique_ptr<Mp4Box>> children; // file order

    uint32_t HeaderLength() const { return 8 + (shortSize == 1 ? 8 : 0) + (type == Fourcc("uuid") ? 16 : 0); }
    uint64_t End() const { return size > ~uint64_t{0} - position ? ~uint64_t{0} : position + size; }
    template <class T> T* Data() const { return dynamic_cast<T*>(data.get()); }
};

// Box paths: "moov/trak[1]/mdia", "/moov" (from the root), "..", ".", "[2]" (any type).
Mp4Box* BoxGet(Mp4Box* box, const std::string& path);
// The boxes of the named box's type from it to the end of its sibling list.
int BoxCount(Mp4Box* box, const std::string& path);

struct Mp4Chunk {
    uint64_t offset = 0;
    uint32_t descIndex = 0;
    uint32_t sampleCount = 0;
    uint32_t firstSample = 0;
    uint64_t firstDts = 0;
    std::vector<uint32_t> runCounts, runDeltas;
};

struct Mp4Track {
    uint32_t trackId = 0;
    bool ok = false;
    bool hasOutput = false;
    int category = 2; // 0 video, 1 audio
    uint32_t width = 0, height = 0;
    uint64_t timescale = 0, duration = 0;
    uint32_t curSample = 0, curChunk = 0, syncCursor = 0;
    std::vector<Mp4Chunk> chunks;
    uint32_t sampleCount = 0;
    uint32_t constSampleSize = 0;
    const std::vector<uint32_t>* sampleSizes = nullptr; // the stsz record's
    uint32_t blockAlign = 0;
    uint32_t avgBitrate = 0;
    Mp4Box* stbl = nullptr;
    Mp4Box* stsd = nullptr;
    Mp4Box* sampleEntry = nullptr;
    const std::vector<uint32_t>* stss = nullptr; // null without "stss"
    uint8_t codec = 0;
    uint32_t entryType = 0;
    std::vector<uint8_t> format; // BITMAPINFOHEADER or WAVEFORMATEX, then the codec's extra data
    size_t extraLength = 0;
    bool swap16 = false;
    bool flipRaw = false;

    Mp4SampleEntry& Entry() const { return *sampleEntry->Data<Mp4SampleEntry>(); }
};

class YMp4ReadHandler {
public:
    // Bounds of ours on what the file may make us allocate.
    static constexpr uint32_t kMaxTableCount = 0x20000000;
    static constexpr uint64_t kMaxTableBox = 256ull << 20;
    static constexpr uint32_t kMaxInflatedMovie = 64u << 20;
    static constexpr uint32_t kMaxSampleSize = 64u << 20;
    static constexpr int kMaxDepth = 24;

    YMp4ReadHandler();
    ~YMp4ReadHandler();
    YMp4ReadHandler(const YMp4ReadHandler&) = delete;
    YMp4ReadHandler& operator=(const YMp4ReadHandler&) = delete;

    // Starts the download of the URL into a cache file and reads the movie.
    BOOL OpenMp4Movie(const char* url);
    // Reads the movie from an open file (tests, fuzzers, local files); the reader owns it.
    BOOL OpenMp4File(std::unique_ptr<YFileBase> file);
    void ResetReader();
    void RemoveDuplicateVideoTracks();

    BOOL SelectTrackAt(Mp4Track& track, int64_t time100ns);
    int64_t SampleTime(const Mp4Track& track, bool* sync) const;
    uint32_t SampleSize(const Mp4Track& track) const;
    uint64_t SampleOffset(const Mp4Track& track) const;
    BOOL NextSample(Mp4Track& track);
    uint64_t TrackDuration100ns(const Mp4Track& track) const;
    int64_t MovieTime100ns() const;

    // The file position after a seek to offset, -1 when not readable yet, 0 on failure.
    int64_t PrepareRead(uint64_t offset, uint32_t size);
    BOOL IsBuffering();
    int DownloadPercent();

    Mp4Box* Root() { return &m_root; }
    std::vector<std::unique_ptr<Mp4Track>>& Tracks() { return m_tracks; }
    YFileBase* File() { return m_file.get(); }
    YHttpCacheFile* CacheFile();
    uint64_t ResourceSize();
    uint32_t MovieTimescale() const { return m_movieTimescale; }
    uint64_t MovieDuration() const { return m_movieDuration; }
    uint64_t MovieDuration100ns() const;
    uint64_t& MovieClock() { return m_movieClock; }
    int TrakCount() const { return m_trakCount; }
    // Where the box tree starts and how much every chunk offset is raised.
    uint64_t TreeStart() const { return m_treeStart; }
    uint64_t OffsetAdjustment() const { return m_adjustment; }

    // Reads a sample's bytes at the file's position (after PrepareRead).
    DWORD ReadSample(uint8_t* buffer, uint32_t size);

private:
    BOOL ReadMovie();
    std::unique_ptr<Mp4Track> CreateTrack(Mp4Box* trak);
    bool CreateChunkIndex(Mp4Track& track);
    bool CreateSampleIndex(Mp4Track& track);
    bool SetupSampleEntry(Mp4Track& track);
    bool RestartDownloadNear(uint64_t offset);
    bool TimeToSampleChunk(const Mp4Track& track, int64_t time100ns, uint32_t& chunk, uint32_t& sample,
                           uint32_t& run) const;

    std::unique_ptr<YFileBase> m_file;
    Mp4Box m_root;
    int m_trakCount = 0;
    uint64_t m_movieClock = 0;
    uint32_t m_movieTimescale = 0;
    uint64_t m_movieDuration = 0;
    uint64_t m_treeStart = 0;
    uint64_t m_adjustment = 0;
    std::vector<std::unique_ptr<Mp4Track>> m_tracks;
};

// The box tree's reading, exposed for the tests and the fuzzer.
namespace mp4 {
// Reads n bytes at the file's position, waiting for a cache file's download; the count read.
DWORD ReadWithWait(YFileBase& file, void* buffer, DWORD n);
// Reads the top-level boxes from `start` into the root (whose contents are replaced).
void ReadRoot(YFileBase& file, uint64_t start, Mp4Box& root);
// a × b / c without overflow (saturating); 0 when c is 0.
uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c);
// Rows top for bottom, then the bytes of every pixel reversed, within the buffer.
void FlipRawVideoFrame(uint8_t* data, size_t size, int32_t width, int32_t height, int bitCount);
void SwapBytes16(uint8_t* data, size_t size);
} // namespace mp4

} // namespace vek::ynf
