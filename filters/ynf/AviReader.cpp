// The AVI reader: header lists, streams, idx1 and the scanning index, time
// and index conversions, and the read-ahead cache.

#include "filters/ynf/AviReader.h"

#include "filters/ynf/BitReader.h"
#include "filters/ynf/YnfCommon.h"

#include "platform/core/BitmapTypes.h"
#include "platform/core/Time.h"
#include "platform/dshow/DShowTypes.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace vek::ynf {

namespace {

// Parses an AVI file into streams with sample indexes and reads the movie data ahead into one
// queue per stream. Open runs Parse, which takes formats from the header lists and entries from
// idx1; where idx1 does not serve, a thread scans a clone of the file. Open then makes the cache,
// which streams join through EnableCache and whose worker fills the queues that ReadSample
// empties. An index entry is a file position whose lowest bit marks a key frame. Indexes lie under
// the stream's lock and queues under the cache's; where both are held, the stream's is taken
// first.
constexpr uint32_t kAviNotFound = 0xFFFFFFFF;
constexpr uint32_t kAviMaxHeaderChunk = 0x100000; // "strf" and the like
constexpr uint64_t kAviMaxIdx1 = 256ull << 20;
constexpr int kAviMaxListDepth = 8;

uint32_t aviEven(uint32_t n) {
    return n + (n & 1);
}

// The halving search over an ascending array; the last entry is never the result.
uint32_t aviHalvingSearch(const std::vector<uint32_t>& values, uint32_t v) {
    if (values.size() < 2) return 0;
    uint32_t lo = 0, hi = uint32_t(values.size()) - 1;
    while (lo != hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (v < values[mid]) {
            hi = mid;
        } else {
            // When mid equals lo, hi is its direct neighbour and the search has to end here, or it
            // would loop for ever. In {0, 100, 250} both 120 and 300 give entry 1.
            if (mid == lo || v < values[mid + 1]) return mid;
            lo = mid;
        }
    }
    return lo;
}

} // namespace

// --- Stream -------------------------------------------------------------------------------

bool YAviReadStream::IsVideo() const {
    return m_header.fccType == Fourcc("vids");
}

bool YAviReadStream::IsAudio() const {
    return m_header.fccType == Fourcc("auds");
}

void YAviReadStream::SetHeader(const uint8_t* bytes, size_t size) {
    m_header = AviStreamHeader{};
    // A short header leaves the fields it does not reach at 0, and a longer one is cut.
    std::memcpy(&m_header, bytes, std::min(size, sizeof m_header));
}

// Needs the stream header first, because IsAudio and the rate are taken from it. ReadStreamList
// calls this after its chunk loop, so the order of "strh" and "strf" in the file does not matter.
void YAviReadStream::SetFormat(std::vector<uint8_t> format) {
    m_format = std::move(format);
    if (IsAudio()) {
        // A wave format carries its cbSize within the chunk, or decoders read past it.
        if (m_format.size() < sizeof(WAVEFORMATEX)) m_format.resize(sizeof(WAVEFORMATEX), 0);
        WAVEFORMATEX wfx;
        std::memcpy(&wfx, m_format.data(), sizeof wfx);
        const size_t room = m_format.size() - sizeof wfx;
        if (wfx.cbSize > room) {
            wfx.cbSize = WORD(room);
            std::memcpy(m_format.data(), &wfx, sizeof wfx);
        }
        // MP3 (tag 0x55) in blocks of 1152 is timed by frames of 1152 samples: at 44100 Hz the
        // rate becomes 44100 / 1152, about 38.28 chunks a second.
        if (wfx.wFormatTag == 0x55 && wfx.nBlockAlign == 1152 && m_header.dwScale == 1 &&
            m_header.dwRate != wfx.nSamplesPerSec) {
            m_header.dwScale = 1152;
            m_header.dwRate = wfx.nSamplesPerSec;
        }
        // With a sample size the rate counts bytes per second and times come from running byte
        // totals. Otherwise it counts index entries per second.
        if (m_header.dwSampleSize != 0 && wfx.nAvgBytesPerSec != 0) {
            m_rate = wfx.nAvgBytesPerSec;
            return;
        }
    }
    // A rate of 0 would make every time infinite.
    m_rate = m_header.dwScale && m_header.dwRate ? double(m_header.dwRate) / double(m_header.dwScale) : 1.0;
}

// Needs header and format. Stream 1 gets "01dc" for video with a non-zero biCompression, "01db"
// for other video and "01wb" for audio. For other types, or a video format that is too short, the
// id stays 0; such a stream gets no index entries and cannot join the cache.
void YAviReadStream::MakeChunkId() {
    static const char digits[] = "0123456789ABCDEF";
    const uint8_t n = uint8_t(m_number);
    const uint8_t a = uint8_t(digits[n >> 4]), b = uint8_t(digits[n & 15]);
    m_chunkId = 0;
    if (IsVideo()) {
        if (m_format.size() < sizeof(BITMAPINFOHEADER)) return;
        BITMAPINFOHEADER bih;
        std::memcpy(&bih, m_format.data(), sizeof bih);
        m_chunkId = bih.biCompression ? Fourcc(a, b, 'd', 'c') : Fourcc(a, b, 'd', 'b');
    } else if (IsAudio()) {
        m_chunkId = Fourcc(a, b, 'w', 'b');
    }
}

// The bound for one chunk of this stream. The cache and the index scan take a size field above the
// largest bound of the streams as a sign that they are not at a chunk start, so a bound that is
// too small would make them skip real samples.
uint32_t YAviReadStream::MaxSampleSize() const {
    uint64_t size = 0;
    if (m_header.dwSuggestedBufferSize) {
        size = uint64_t(m_header.dwSuggestedBufferSize) * 2;
    } else if (IsVideo() && m_format.size() >= sizeof(BITMAPINFOHEADER)) {
        BITMAPINFOHEADER bih;
        std::memcpy(&bih, m_format.data(), sizeof bih);
        // The height is negative for top-down images, hence the absolute values, taken in 64 bits
        // so that the smallest 32-bit number has one too. 640 x 480 gives 1228800 bytes.
        size = uint64_t(std::abs(int64_t(bih.biWidth))) * uint64_t(std::abs(int64_t(bih.biHeight))) * 4;
    } else if (IsAudio() && m_format.size() >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEX wfx;
        std::memcpy(&wfx, m_format.data(), sizeof wfx);
        size = uint64_t(wfx.nChannels) * wfx.nSamplesPerSec * 32 / 8;
    }
    // Without a size from the file, and for absurd ones, a bound of ours.
    if (size == 0) return kDefaultMaxSample;
    return uint32_t(std::min<uint64_t>(size, uint64_t(kDefaultMaxSample) * 4));
}

// The caller holds m_lock; AddIndexEntry and TimeOfIndex both come here with it taken. For
// byte-timed audio a running total of 48000 at 16000 bytes per second is 3 seconds; for video at
// 25 entries per second, entry 50 is 2 seconds.
double YAviReadStream::TimeOfIndexLocked(uint32_t i) const {
    if (m_rate <= 0) return 0;
    if ((IsAudio() && m_header.dwSampleSize != 0) || m_rate > 1000) {
        if (i < m_cumulative.size()) return m_cumulative[i] / m_rate;
        return m_delivered / m_rate;
    }
    return i / m_rate;
}

double YAviReadStream::TimeOfIndex(uint32_t i) {
    std::lock_guard<std::mutex> guard(m_lock);
    return TimeOfIndexLocked(i);
}

void YAviReadStream::AddIndexEntry(uint32_t position, uint32_t size, bool key) {
    std::lock_guard<std::mutex> guard(m_lock);
    // RIFF pads chunks to even positions, which leaves the lowest bit free for the key flag: a key
    // frame at 0x1000 is stored as 0x1001. Code that seeks to an entry has to mask the bit off.
    if (key) position |= 1;
    if (IsAudio() && m_header.dwSampleSize != 0)
        m_cumulative.push_back(uint32_t(std::min<uint64_t>(m_totalBytes, 0xFFFFFFFFu)));
    m_duration = TimeOfIndexLocked(uint32_t(m_index.size()));
    // Counted only after the entry's own start was noted, so chunks of 100, 150 and 80 bytes give
    // the totals 0, 100 and 250. For the same reason Duration is the start time of the last entry,
    // not its end.
    m_totalBytes += size;
    // EntryAtOrBefore halves this array, so entries have to be added in ascending file order.
    m_index.push_back(position);
}

double YAviReadStream::Duration() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_duration;
}

uint32_t YAviReadStream::EntryCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return uint32_t(m_index.size());
}

uint32_t YAviReadStream::Entry(uint32_t i) {
    std::lock_guard<std::mutex> guard(m_lock);
    return i < m_index.size() ? m_index[i] : kAviNotFound;
}

uint32_t YAviReadStream::CurrentIndex() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_current;
}

uint32_t YAviReadStream::IndexForTime(double seconds) {
    std::lock_guard<std::mutex> guard(m_lock);
    const double scaled = m_rate * seconds;
    // Negative, infinite and NaN products become 0 before the cast, which is undefined for values
    // that do not fit. At 25 entries per second, 2.5 seconds give entry 62.
    const uint32_t v = scaled <= 0 || !(scaled < 9.0e18) ? 0 : uint32_t(int64_t(scaled));
    // Where running totals exist, v is a byte offset and has to be searched for; otherwise it is
    // the entry number itself, held to the last entry.
    if (!m_cumulative.empty()) return aviHalvingSearch(m_cumulative, v);
    if (m_index.empty()) return 0;
    return v < m_index.size() ? v : uint32_t(m_index.size()) - 1;
}

uint32_t YAviReadStream::EntryAtOrBefore(uint32_t position) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_index.empty()) return 0;
    return aviHalvingSearch(m_index, position);
}

uint32_t YAviReadStream::KeyIndexBefore(uint32_t n) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (n >= m_index.size()) return kAviNotFound;
    if (n == 0) return 0;
    // The search begins at n - 1, so n itself is not tested: with key frames at 0, 10 and 20, n =
    // 20 gives 10 and n = 25 gives 20.
    for (uint32_t i = n; i-- > 0;)
        if (m_index[i] & 1) return i;
    return kAviNotFound;
}

void YAviReadStream::SetCurrentIndex(uint32_t i) {
    std::lock_guard<std::mutex> guard(m_lock);
    // A stream outside the cache has no read position to move, so a seek leaves it alone until
    // EnableCache has joined it.
    if (!m_cache) return;
    m_current = i;
    m_delivered = 0;
}

// The result tells whether the stream is in the cache afterwards, so switching it off returns
// false as well. The cache exists only after a successful Open, and joining fails if another queue
// already has the same two stream digits.
bool YAviReadStream::EnableCache(bool enable) {
    YAviReadCache* cache = m_owner->Cache();
    if (!cache || !m_chunkId) return false;
    if (enable) {
        if (m_cache) return true;
        if (!cache->AddStream(m_chunkId, this)) return false;
        std::lock_guard<std::mutex> guard(m_lock);
        m_cache = cache;
        return true;
    }
    // The queue goes first and the pointer after it; a ReadSample that comes in between finds no
    // queue and returns 0.
    cache->RemoveStream(m_chunkId);
    std::lock_guard<std::mutex> guard(m_lock);
    m_cache = nullptr;
    return false;
}

int YAviReadStream::ReadSample(uint8_t* buffer, uint32_t* size) {
    const uint32_t capacity = MaxSampleSize();
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_cache) return 0;
    uint32_t got = capacity, advance = 0;
    // The stream's lock stays held through GetSample, including its wait of about 100 ms, because
    // GetSample reads the index through EntryCountHeld and EntryHeld. Callers of CurrentIndex and
    // the thread that adds entries wait meanwhile.
    const int result = m_cache->GetSample(m_chunkId, buffer, m_current, &got, &advance);
    if (size) *size = got;
    // Only a taken sample moves the position. After a stale one (2) or none (3) the next call asks
    // for the same index again.
    if (result == 1) {
        m_current += advance;
        m_delivered += got;
    }
    return result;
}

// --- Cache --------------------------------------------------------------------------------

YAviReadCache::YAviReadCache(YFileBase* file, uint32_t start, uint32_t end, uint32_t largestChunk)
    : m_file(file), m_start(start), m_end(end), m_largest(largestChunk), m_position(start) {}

YAviReadCache::~YAviReadCache() {
    // The worker uses the queues and the file, and a std::thread destroyed while joinable ends the
    // program.
    Stop();
}

// The caller holds m_lock. Only the two stream digits are compared, so "00db" and "00dc" chunks
// both reach the queue of stream 0.
YAviReadCache::Queue* YAviReadCache::FindQueue(uint32_t chunkId) {
    for (auto& q : m_queues)
        if ((q->chunkId & 0xFFFF) == (chunkId & 0xFFFF)) return q.get();
    return nullptr;
}

bool YAviReadCache::AddStream(uint32_t chunkId, YAviReadStream* stream) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (FindQueue(chunkId)) return false;
    auto q = std::make_unique<Queue>();
    q->chunkId = chunkId;
    q->stream = stream;
    m_queues.push_back(std::move(q));
    return true;
}

void YAviReadCache::RemoveStream(uint32_t chunkId) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_queues.erase(std::remove_if(m_queues.begin(), m_queues.end(),
                                  [chunkId](const auto& q) { return q->chunkId == chunkId; }),
                   m_queues.end());
}

bool YAviReadCache::HasRoom() {
    std::lock_guard<std::mutex> guard(m_lock);
    // One full queue holds up the reading for all streams, since ReadNext takes chunks in file
    // order and cannot choose the stream.
    for (auto& q : m_queues)
        if (q->bytes >= kQueueBytes || q->samples.size() >= kQueueLimit) return false;
    return true;
}

uint32_t YAviReadCache::GetFillLevel() {
    std::lock_guard<std::mutex> guard(m_lock);
    // The result is the number of samples in the shortest queue; without queues it stays at
    // 0xFFFFFFFF.
    uint32_t level = kAviNotFound;
    for (auto& q : m_queues) level = std::min(level, uint32_t(q->samples.size()));
    return level;
}

uint32_t YAviReadCache::ReadPosition() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_position;
}

// Finds the next chunk start after a bad size by looking at every byte offset for the full id of a
// joined stream. ReadNext calls it with m_lock held.
uint32_t YAviReadCache::FindFrame(uint32_t position) {
    if (m_file->Seek(position) != position) return kAviNotFound;
    std::vector<uint8_t> block(0x40000);
    uint64_t blockStart = position;
    for (;;) {
        const DWORD got = m_file->Read(block.data(), DWORD(block.size()));
        // A short block does not end the search, as blockStart moves on by what was read; fewer
        // than 4 bytes cannot hold an id and do end it.
        if (got < 4) return kAviNotFound;
        for (DWORD i = 0; i + 4 <= got; ++i) {
            const uint32_t v = ReadLE32(block.data() + i);
            for (auto& q : m_queues)
                if (v == q->chunkId && blockStart + i <= 0xFFFFFFFFu) return uint32_t(blockStart + i);
        }
        blockStart += got;
        if (m_file->Seek(blockStart) != blockStart) return kAviNotFound;
    }
}

// Returns 1 after one chunk, 2 past the end of the range and 0 when something could not be read.
// On 0, m_position still stands at the chunk that failed, so the worker can simply call again once
// more data have arrived. The lock is held during the file reads, which keeps SeekTo from moving
// the position halfway through a chunk.
int YAviReadCache::ReadNext() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_position > m_end) return 2;
    if (m_file->Seek(m_position) != m_position) return 0;
    for (;;) {
        uint8_t header[8];
        if (m_file->Read(header, 8) != 8) return 0;
        const uint32_t id = ReadLE32(header);
        const uint32_t size = ReadLE32(header + 4);
        if (id == Fourcc("LIST")) {
            uint8_t type[4];
            if (m_file->Read(type, 4) != 4 || ReadLE32(type) != Fourcc("rec ")) return 0;
            // A "rec " list only groups chunks, so its 12 header bytes are stepped over and its
            // contents are read as if they lay directly in the movie data.
            m_position += 12;
            if (m_file->Seek(m_position) != m_position) return 0;
            continue;
        }
        if (size > m_largest) {
            // Starts one byte further on, or the search could find the id of the same bad chunk
            // again.
            const uint32_t found = FindFrame(m_position + (m_position < 0xFFFFFFF0u ? 1 : 0));
            if (found == kAviNotFound) return 0;
            m_position = found;
            if (m_file->Seek(m_position) != m_position) return 0;
            continue;
        }
        if (Queue* q = FindQueue(id)) {
            if (size == 0) {
                // An empty chunk has an index entry but brings no sample. Counting it lets the
                // next sample's advance step over it: two empty chunks and then a full one give an
                // advance of 3, which keeps the stream's index in step with the file.
                ++q->emptyChunks;
            } else {
                // Bytes the file cannot hold are not allocated.
                const uint64_t fileSize = m_file->GetSize();
                if (fileSize && uint64_t(m_position) + 8 + size > fileSize) return 0;
                Sample sample;
                sample.data.resize(size);
                if (m_file->Read(sample.data.data(), size) != size) return 0;
                sample.advance = 1 + q->emptyChunks;
                sample.position = m_position;
                q->bytes += size;
                q->emptyChunks = 0;
                q->samples.push_back(std::move(sample));
            }
        }
        // The size field leaves out the pad byte: a chunk at 1000 with size 101 is followed by one
        // at 1110.
        const uint64_t next = uint64_t(m_position) + 8 + aviEven(size);
        // Past 4 GiB the 32-bit positions end: the range is done.
        m_position = next > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(next);
        return 1;
    }
}

// Returns 0 without a file or queue, 1 with a sample taken, 2 when a stale sample was dropped and
// 3 when nothing is queued or the index has no such entry yet. On entry *size is the room in the
// buffer, with 0 for no limit; on return it is the bytes copied.
int YAviReadCache::GetSample(uint32_t chunkId, uint8_t* buffer, uint32_t index, uint32_t* size, uint32_t* advance) {
    const uint32_t capacity = *size;
    *size = 0;
    *advance = 0;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_file || !FindQueue(chunkId)) return 0;
    }
    // The lock is given up between the rounds so that the worker can fill the queue. The queue is
    // looked up anew each time, because RemoveStream may have deleted it meanwhile.
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            Queue* q = FindQueue(chunkId);
            if (!q) return 0;
            if (!q->samples.empty()) break;
        }
        Sleep(1);
    }
    Sleep(1); // a pin takes at most one sample a millisecond, queued already or not
    std::lock_guard<std::mutex> guard(m_lock);
    Queue* q = FindQueue(chunkId);
    if (!q) return 0;
    const uint32_t entries = q->stream->EntryCountHeld();
    // A scanned index can lag behind the read-ahead. The sample then stays queued and is handed
    // out when its entry exists.
    if (q->samples.empty() || index >= entries) return 3;
    Sample sample = std::move(q->samples.front());
    q->samples.pop_front();
    q->bytes -= sample.data.size();
    // Seek starts reading at the earliest position that some stream needs, so the others first get
    // samples from before their own entry. If video needs 5000 and audio 9000, an audio sample at
    // 6000 is dropped here.
    if (sample.position < (q->stream->EntryHeld(index) & ~1u)) return 2;
    // A sample too large for the buffer is dropped with size 0 but still counts as taken, so the
    // caller moves past it.
    if (capacity != 0 && capacity < sample.data.size()) {
        *size = 0;
    } else {
        if (buffer && !sample.data.empty()) std::memcpy(buffer, sample.data.data(), sample.data.size());
        *size = uint32_t(sample.data.size());
    }
    *advance = sample.advance;
    return 1;
}

void YAviReadCache::SeekTo(uint32_t position) {
    {
        // Queues and position change under one lock; otherwise ReadNext could put a chunk from the
        // old place into an emptied queue.
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& q : m_queues) {
            q->samples.clear();
            q->bytes = 0;
            q->emptyChunks = 0;
        }
        m_position = position;
    }
    if (m_file) m_file->Prefetch(position);
}

void YAviReadCache::Run() {
    while (m_running.load()) {
        while (m_running.load() && !HasRoom()) Sleep(1);
        if (!m_running.load()) break;
        // Missing data and the end of the range are both only waited out. The worker ends through
        // Stop alone, so it can carry on when a seek leads back from the end.
        if (ReadNext() != 1) Sleep(1);
    }
}

void YAviReadCache::Start() {
    // Assigning to a std::thread that is still joinable would end the program, so a second Start
    // does nothing.
    if (m_thread.joinable()) return;
    m_running = true;
    m_thread = std::thread([this] { Run(); });
}

void YAviReadCache::Stop() {
    m_running = false;
    // The worker checks the flag between chunks; a read blocked on the file ends with the file's time-outs.
    if (m_thread.joinable()) m_thread.join();
}

// --- Handler -----------------------------------------------------------------------------

YAviReadHandler::~YAviReadHandler() {
    Close();
}

void YAviReadHandler::Close() {
    // Both threads end before anything they use is released: the scan adds entries to the streams,
    // and the worker reads the file and fills queues that point at the streams. That is also why
    // the cache goes before the streams.
    StopIndexThread();
    if (m_cache) m_cache->Stop();
    if (m_file) m_file->Close();
    m_cache.reset();
    m_streams.clear();
    m_file = nullptr;
    m_fileSize = 0;
    std::memset(m_mainHeader, 0, sizeof m_mainHeader);
    m_moviPosition = m_moviSize = 0;
    m_firstOffset = m_firstSize = m_lastOffset = m_lastSize = 0;
    m_idx1Base = 0;
    m_indexedFromIdx1 = false;
    m_openDml = false;
}

uint64_t YAviReadHandler::Position() {
    return m_file->Tell();
}

bool YAviReadHandler::ReadHeader(uint32_t& id, uint32_t& size) {
    uint8_t header[8];
    if (m_file->Read(header, 8) != 8) return false;
    id = ReadLE32(header);
    size = ReadLE32(header + 4);
    return true;
}

bool YAviReadHandler::Skip(uint32_t size) {
    const uint64_t target = Position() + aviEven(size);
    return m_file->Seek(target) == target;
}

YAviReadStream* YAviReadHandler::StreamForId(uint32_t ckid) {
    // As in the cache, only the two stream digits count, and a stream without a chunk id is never
    // matched.
    for (auto& s : m_streams)
        if (s->ChunkId() && (s->ChunkId() & 0xFFFF) == (ckid & 0xFFFF)) return s.get();
    return nullptr;
}

BOOL YAviReadHandler::Open(YFileBase* file) {
    Close();
    if (!file) return FALSE;
    m_file = file;
    m_fileSize = file->GetSize();
    if (!Parse() || m_streams.empty()) {
        // Cleared first so that Close does not close the caller's file after a failed open. After
        // a successful one, Close does close it.
        m_file = nullptr;
        Close();
        return FALSE;
    }
    uint32_t start, end;
    if (m_moviPosition && m_moviSize) {
        // m_moviPosition is where the list's type stands, so the first chunk is 4 bytes further
        // on: 2056 with 1000 bytes of data gives the range 2060 to 3060.
        start = m_moviPosition + 4;
        end = start + m_moviSize;
    } else {
        start = m_firstOffset;
        end = m_lastOffset + m_lastSize;
    }
    uint32_t largest = 0;
    for (auto& s : m_streams) largest = std::max(largest, s->MaxSampleSize());
    if (!start || !end || !largest) {
        m_file = nullptr;
        Close();
        return FALSE;
    }
    // The cache begins without queues and without a running worker. Streams have to join through
    // EnableCache, and chunks of streams that did not are passed over.
    m_cache = std::make_unique<YAviReadCache>(file, start, end, largest);
    if (!m_indexedFromIdx1) {
        m_indexRunning = true;
        m_indexThread = std::thread([this] { IndexThread(); });
    }
    return TRUE;
}

bool YAviReadHandler::Parse() {
    if (m_file->Seek(0) != 0) return false;
    uint32_t id, size;
    uint8_t form[4];
    if (!ReadHeader(id, size) || id != Fourcc("RIFF")) return false;
    if (m_file->Read(form, 4) != 4 || ReadLE32(form) != Fourcc("AVI ")) return false;
    const uint64_t length = size >= 4 ? size - 4 : 0;
    uint64_t count = 0;
    while (count < length) {
        const uint64_t at = Position();
        if (!ReadHeader(id, size)) break;
        if (id == Fourcc("idx1")) {
            // Entries are matched to streams and placed relative to m_moviPosition, so this relies
            // on the header and "movi" lists standing before the index in the file.
            m_indexedFromIdx1 = ReadIdx1(size);
        } else if (id == Fourcc("LIST")) {
            if (!ReadList(size, 0)) return false;
        }
        count += 8 + uint64_t(aviEven(size));
        // The next position is computed from the chunk's start, so it does not matter how much of
        // the chunk was read. A seek that fails ends the walk without failing the open, as long as
        // streams were found.
        const uint64_t next = at + 8 + aviEven(size);
        if (next > 0xFFFFFFFFu || m_file->Seek(next) != next) break;
    }
    if (m_openDml) {
        uint8_t riff[12];
        if (m_file->Read(riff, 12) == 12 && ReadLE32(riff) == Fourcc("RIFF") && ReadLE32(riff + 8) == Fourcc("AVIX")) {
            m_indexedFromIdx1 = false;
            // The movie range is stretched to take in the further "AVIX" part; the cap keeps its
            // end within 32-bit positions.
            m_moviSize = uint32_t(std::min<uint64_t>(m_fileSize, 0xFFFFFFFFu - m_moviPosition - 4));
        }
    }
    return !m_streams.empty();
}

bool YAviReadHandler::ReadList(uint32_t size, int depth) {
    // True here means that the list is passed over, and the caller seeks to its end. The depth
    // bound limits the recursion that runs through ReadStreamList and back.
    if (size < 4 || depth > kAviMaxListDepth) return true;
    const uint64_t start = Position();
    uint8_t typeBytes[4];
    if (m_file->Read(typeBytes, 4) != 4) return false;
    const uint32_t type = ReadLE32(typeBytes);
    if (type == Fourcc("strl")) return ReadStreamList(size, depth);
    if (type == Fourcc("movi")) {
        m_moviPosition = uint32_t(std::min<uint64_t>(start, 0xFFFFFFFFu));
        m_moviSize = size - 4;
        if (uint64_t(m_moviPosition) + m_moviSize + 4 > 0xFFFFFFFFu) m_moviPosition = 0xFFFFFFFAu - m_moviSize;
        return true;
    }
    if (type != Fourcc("hdrl")) return true;
    uint64_t count = 0;
    while (count < uint64_t(size) - 4) {
        const uint64_t at = Position();
        uint32_t id, chunk;
        if (!ReadHeader(id, chunk)) break;
        if (id == Fourcc("LIST")) {
            if (!ReadList(chunk, depth + 1)) return false;
        } else if (id == Fourcc("avih")) {
            uint8_t bytes[56] = {};
            const uint32_t n = std::min<uint32_t>(chunk, 56);
            if (m_file->Read(bytes, n) != n) break;
            std::memcpy(m_mainHeader, bytes, 56);
        }
        count += 8 + uint64_t(aviEven(chunk));
        const uint64_t next = at + 8 + aviEven(chunk);
        if (m_file->Seek(next) != next) break;
    }
    return true;
}

bool YAviReadHandler::ReadStreamList(uint32_t size, int depth) {
    auto stream = std::make_unique<YAviReadStream>(this, int(m_streams.size()));
    uint64_t count = 0;
    bool headerSeen = false;
    std::vector<uint8_t> format;
    bool formatSeen = false;
    while (count < uint64_t(size) - 4) {
        const uint64_t at = Position();
        uint32_t id, chunk;
        if (!ReadHeader(id, chunk)) break;
        if (id == Fourcc("LIST")) {
            if (!ReadList(chunk, depth + 1)) return false;
        } else if (id == Fourcc("strh")) {
            uint8_t bytes[56] = {};
            const uint32_t n = std::min<uint32_t>(chunk, 56);
            if (m_file->Read(bytes, n) != n) break;
            stream->SetHeader(bytes, n);
            headerSeen = true;
        } else if (id == Fourcc("strf")) {
            // A format larger than the file or our bound is not read.
            if (chunk > kAviMaxHeaderChunk || chunk > m_fileSize) break;
            format.resize(chunk);
            if (chunk && m_file->Read(format.data(), chunk) != chunk) break;
            formatSeen = true;
        } else if (id == Fourcc("indx")) {
            // Only the presence of "indx" matters; its contents are skipped. It makes Parse look
            // for an "AVIX" part behind the first RIFF.
            m_openDml = true;
        }
        count += 8 + uint64_t(aviEven(chunk));
        const uint64_t next = at + 8 + aviEven(chunk);
        if (m_file->Seek(next) != next) break;
    }
    (void)headerSeen;
    if (formatSeen) stream->SetFormat(std::move(format));
    stream->MakeChunkId();
    // Kept whatever its type and even without a usable header or format, because chunk ids are
    // built from the place in this list: leaving one out would shift the ids of all later streams.
    m_streams.push_back(std::move(stream));
    return true;
}

bool YAviReadHandler::ReadIdx1(uint32_t size) {
    if (uint64_t(size) > kAviMaxIdx1 || size > m_fileSize) return false;
    std::vector<uint8_t> bytes(aviEven(size));
    if (!bytes.empty() && m_file->Read(bytes.data(), DWORD(bytes.size())) != bytes.size()) return false;
    bool first = true;
    uint32_t offset = 0, length = 0;
    for (size_t at = 0; at + 16 <= size; at += 16) {
        const uint8_t* e = bytes.data() + at;
        const uint32_t ckid = ReadLE32(e);
        const uint32_t flags = ReadLE32(e + 4);
        offset = ReadLE32(e + 8);
        length = ReadLE32(e + 12);
        if (first) {
            // Index offsets count either from the "movi" type or from the start of the file, and
            // the first entry decides which. With the type at 2056, a first offset of 2060 is a
            // file position, so the base becomes 2056 and the offset 4; an index that starts with
            // 4 keeps base 0. Both lead to 2060 below.
            if (m_moviSize && offset == m_moviPosition + 4) m_idx1Base = m_moviPosition;
            offset -= m_idx1Base;
            m_firstOffset = offset;
            m_firstSize = length;
            first = false;
        } else {
            offset -= m_idx1Base;
        }
        YAviReadStream* stream = StreamForId(ckid);
        if (!stream) continue;
        // Entries that point outside the file are not samples.
        const uint64_t position = uint64_t(m_moviPosition) + offset;
        if (position > 0xFFFFFFFFu || (m_fileSize && position + 8 > m_fileSize)) continue;
        // Audio can start at any chunk, so each of its entries is marked as a key; for video the
        // flag 0x10 marks the key frames.
        stream->AddIndexEntry(uint32_t(position), length, stream->IsAudio() || (flags & 0x10));
    }
    m_lastOffset = offset;
    m_lastSize = length;
    return true;
}

// The same search as the cache's, but on the scan's own file and for every stream with a chunk id,
// joined or not. The stream list needs no lock here, as Close ends the scan before clearing it.
uint32_t YAviReadHandler::FindFrame(YFileBase& file, uint32_t position) {
    if (file.Seek(position) != position) return kAviNotFound;
    std::vector<uint8_t> block(0x40000);
    uint64_t blockStart = position;
    for (;;) {
        const DWORD got = file.Read(block.data(), DWORD(block.size()));
        if (got < 4) return kAviNotFound;
        for (DWORD i = 0; i + 4 <= got; ++i) {
            const uint32_t v = ReadLE32(block.data() + i);
            for (auto& s : m_streams)
                if (s->ChunkId() && v == s->ChunkId() && blockStart + i <= 0xFFFFFFFFu) return uint32_t(blockStart + i);
        }
        blockStart += got;
        if (file.Seek(blockStart) != blockStart) return kAviNotFound;
    }
}

void YAviReadHandler::IndexThread() {
    // A file of its own gives the scan its own read position, so it does not disturb the cache's
    // reads. If it cannot be opened, the scan ends and adds no entries.
    std::unique_ptr<YFileBase> clone = m_file ? m_file->Clone() : nullptr;
    if (!clone || !clone->Open(m_file->Name())) {
        m_indexRunning = false;
        return;
    }
    uint32_t limit = 0;
    for (auto& s : m_streams) limit = std::max(limit, s->MaxSampleSize());
    uint64_t p = uint64_t(m_moviPosition) + 4;
    const uint64_t end = p + m_moviSize;
    auto waitALittle = [this] {
        std::unique_lock<std::mutex> guard(m_wakeLock);
        m_wake.wait_for(guard, std::chrono::milliseconds(100), [this] { return !m_indexRunning.load(); });
    };
    while (p < end && m_indexRunning.load()) {
        uint8_t header[8];
        // Data that are not there yet (a file still being downloaded or
        // written) are waited for, and the same place is read again, until
        // the reader closes: nothing is skipped for want of data.
        if (clone->Seek(p) != p || clone->Read(header, 8) != 8) {
            waitALittle();
            continue;
        }
        const uint32_t id = ReadLE32(header);
        const uint32_t size = ReadLE32(header + 4);
        if (id == Fourcc("LIST")) {
            uint8_t type[4];
            if (clone->Read(type, 4) != 4) {
                waitALittle();
                continue;
            }
            if (ReadLE32(type) != Fourcc("rec ")) break;
            p += 12;
            continue;
        }
        if (size > limit) {
            // The bad position is kept until an id is found, so the search is repeated when more
            // of the file has arrived.
            const uint32_t found = FindFrame(*clone, uint32_t(std::min<uint64_t>(p + 1, 0xFFFFFFFFu)));
            if (found == kAviNotFound) {
                waitALittle();
                continue;
            }
            p = found;
            continue;
        }
        if (YAviReadStream* stream = StreamForId(id)) {
            bool key = true;
            if (stream->IsVideo()) {
                // Without idx1 there are no key flags, so the first 8 bytes of the data are judged
                // by the format's biCompression. Smaller chunks count as no key frame without
                // being read.
                if (size <= 8) {
                    key = false;
                } else {
                    uint8_t first[8];
                    BITMAPINFOHEADER bih{};
                    std::memcpy(&bih, stream->Format().data(), std::min(stream->Format().size(), sizeof bih));
                    if (clone->Read(first, 8) == 8) key = IsKeyFrameData(bih.biCompression, first, 8);
                }
            }
            stream->AddIndexEntry(uint32_t(p), size, key);
        }
        p += 8 + uint64_t(aviEven(size));
    }
    m_indexRunning = false;
}

void YAviReadHandler::StopIndexThread() {
    {
        // Clearing the flag under the lock keeps the scan from testing it just before and then
        // missing the wake-up, which would cost the full 100 ms.
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_indexRunning = false;
    }
    m_wake.notify_all();
    if (m_indexThread.joinable()) m_indexThread.join();
}

void YAviReadHandler::WaitForIndex() {
    // Returns at once when idx1 was used. Otherwise it blocks until the scan ends, which can take
    // as long as the data are still arriving.
    if (m_indexThread.joinable()) m_indexThread.join();
}

BOOL YAviReadHandler::Seek(double seconds, YAviReadStream* stream) {
    if (!m_cache) return FALSE;
    uint32_t smallest = kAviNotFound;
    for (auto& s : m_streams) {
        // Each stream goes back to a key entry before the wanted time, and the cache then starts
        // at the smallest of these positions so that no stream misses its data. GetSample drops
        // what the others get too early.
        const uint32_t k = s->KeyIndexBefore(s->IndexForTime(seconds));
        const uint32_t entry = s->Entry(k);
        // The not-found value is odd itself and has to be tested before the key bit is masked off,
        // or it would turn into the position 0xFFFFFFFE.
        const uint32_t position = entry == kAviNotFound ? kAviNotFound : entry & ~1u;
        smallest = std::min(smallest, position);
        if (!stream || stream == s.get()) s->SetCurrentIndex(k);
    }
    m_cache->SeekTo(smallest);
    return TRUE;
}

double YAviReadHandler::GetMinTimeAt(uint32_t position) {
    if (m_streams.empty()) return 0;
    double t = 1e300;
    // Streams interleave, so one file position stands for a different time in each. If video is at
    // 2.0 seconds there and audio at 2.5, this gives 2.0 and GetMaxTimeAt gives 2.5.
    for (auto& s : m_streams) t = std::min(t, s->TimeOfIndex(s->EntryAtOrBefore(position)));
    return t < 0 ? 0 : t;
}

double YAviReadHandler::GetMaxTimeAt(uint32_t position) {
    if (m_streams.empty()) return 0;
    double t = -1e300;
    for (auto& s : m_streams) t = std::max(t, s->TimeOfIndex(s->EntryAtOrBefore(position)));
    return t < 0 ? 0 : t;
}

} // namespace vek::ynf
