// The Ogg page buffer: page finding, stream headers, packet times and media types.

#include "filters/ynf/OggStreamBuffer.h"

#include "filters/ynf/YnfCommon.h"
#include "filters/ynf/YnfGuids.h"

#include "platform/core/Time.h"
#include "platform/dshow/Guids.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vek::ynf {

namespace oggbuffer_detail {

// Compared with the packet from its second byte on, as byte 0 is the packet type.
constexpr char kDsseo[] = "Direct Show Samples embedded in Ogg";
// Leaves out the terminating zero that sizeof counts: 35 characters, so a packet needs at least 36
// bytes before the name is compared.
constexpr size_t kDsseoLength = sizeof(kDsseo) - 1;
// The two values that ReadStreamHeader accepts in the 32-bit field at 0x60 of such a packet;
// another value makes it refuse the header.
constexpr uint32_t kDsseoVideo = 0x05589F80;
constexpr uint32_t kDsseoAudio = 0x05589F81;

// Writes the low 16 bits of v, low byte first, and drops the rest: 0x1234 becomes 34 12. The
// vector must already reach past at + 1.
void PutLE16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// The value becomes unsigned before the shift, so a negative one keeps its exact bit pattern in
// both halves.
void PutLE64(std::vector<uint8_t>& b, size_t at, int64_t v) {
    WriteLE32(b.data() + at, uint32_t(uint64_t(v)));
    WriteLE32(b.data() + at + 4, uint32_t(uint64_t(v) >> 32));
}

// Copies the bytes out, because an ogg_packet only points into memory of the stream state, which
// libogg reuses when later pages come in.
YOggStreamBuffer::SavedPacket Save(const ogg_packet& p) {
    YOggStreamBuffer::SavedPacket s;
    if (p.bytes > 0) s.data.assign(p.packet, p.packet + p.bytes);
    s.granulepos = p.granulepos;
    s.packetno = p.packetno;
    s.bos = p.b_o_s != 0;
    s.eos = p.e_o_s != 0;
    return s;
}

// A packet of the stream state; false when it holds none (holes are passed over).
bool NextPacket(ogg_stream_state& state, ogg_packet& p) {
    for (;;) {
        // libogg answers 1 for a packet, 0 when it needs another page and -1 for a gap. A gap
        // still advances packetno, so the callers that compare it with the last number notice the
        // loss and do not carry a granule across it.
        const int r = ogg_stream_packetout(&state, &p);
        if (r == 0) return false;
        if (r > 0) return true;
    }
}

} // namespace oggbuffer_detail

// Computes a * g / b rounded to the nearest whole number, with exact halves of a positive product
// rounded down. With a = 10000000, b = 44100 and g = 1 the quotient is 226 and the remainder
// 33400, which is above 22050, so the result is 227. A zero divisor gives -1.
int64_t OggMulDivRound(int64_t a, int64_t b, int64_t g) {
    if (b == 0) return -1;
    // The product of two 64-bit values can need up to 127 bits, so it is formed in 128 bits and
    // only the quotient has to fit in 64; one that does not gives -1.
    const __int128 product = __int128(a) * __int128(g);
    __int128 quotient = product / b;
    const __int128 remainder = product % b;
    if (remainder > (b >> 1)) quotient += 1;
    if (quotient > std::numeric_limits<int64_t>::max() || quotient < std::numeric_limits<int64_t>::min()) return -1;
    return int64_t(quotient);
}

// Reads the four characters as hex digits with fixed places, so "0055" gives 0x55. A zero
// character divides what was gathered by 16, which moves a short tag into place: "55" and two
// zeros goes 0x5500, 0x550, 0x55. Other characters add nothing.
uint32_t OggAudioFormatTag(const char subtype[4]) {
    static const uint32_t kPlaces[4] = {4096, 256, 16, 1};
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = subtype[i];
        if (c >= '0' && c <= '9')
            value += uint32_t(c - '0') * kPlaces[i];
        else if (c >= 'A' && c <= 'F')
            value += uint32_t(c - 'A' + 10) * kPlaces[i];
        else if (c >= 'a' && c <= 'f')
            value += uint32_t(c - 'a' + 10) * kPlaces[i];
        else if (c == '\0')
            value /= 16;
    }
    return value;
}

// Each of the three libraries' structs set up here is cleared in the destructor, so a Stream must
// stay the single owner of them.
YOggStreamBuffer::Stream::Stream(int32_t serialNumber) : serial(serialNumber) {
    ogg_stream_init(&state, serialNumber);
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
}

// Packets taken from this stream point into the memory freed here and end with it.
YOggStreamBuffer::Stream::~Stream() {
    ogg_stream_clear(&state);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
}

// Drops a reference instead of deleting, so the buffer lives on while another COM holder still has
// one.
void OggBufferRelease::operator()(YOggStreamBuffer* buffer) const {
    if (buffer) buffer->NonDelegatingRelease();
}

// A negative maxBuffered turns live mode off, and without live mode there is no low water mark
// either. Members are initialised in the order of their declaration, so m_live, m_lowWater and
// m_lowWaterMark must be declared in that order. The mark is nine tenths of the span: 50000000 (5
// s) gives 45000000.
YOggStreamBuffer::YOggStreamBuffer(REFERENCE_TIME maxBuffered, bool live, bool lowWater)
    : CUnknown(NAME("Ogg stream buffer"), nullptr), m_maxBuffered(maxBuffered), m_live(live && maxBuffered >= 0),
      m_lowWater(m_live && lowWater), m_lowWaterMark(m_lowWater ? maxBuffered * 9 / 10 : -1) {
    ogg_sync_init(&m_sync);
}

// A CUnknown starts with a count of zero. The reference added here is the one that
// OggBufferRelease gives back.
OggBufferPtr YOggStreamBuffer::Create(REFERENCE_TIME maxBuffered, bool live, bool lowWater) {
    OggBufferPtr buffer(new YOggStreamBuffer(maxBuffered, live, lowWater));
    buffer->NonDelegatingAddRef();
    return buffer;
}

STDMETHODIMP YOggStreamBuffer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    // Each interface is a separate base with its own address, so the cast has to name the base
    // that belongs to the requested id. GetInterface adds the caller's reference.
    if (riid == IID_IYOggStream) return GetInterface(static_cast<IYOggStream*>(this), ppv);
    if (riid == IID_IYOggStreamBuffer) return GetInterface(static_cast<IYOggStreamBuffer*>(this), ppv);
    if (riid == IID_IYOggStreamInfo) return GetInterface(static_cast<IYOggStreamInfo*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

YOggStreamBuffer::~YOggStreamBuffer() {
    // The trimming thread works on the queue and takes m_lock, so it must have ended before the
    // lock is taken and the pages are freed.
    StopLiveThread();
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_queue.clear();
        m_headerPages.clear();
        m_streams.clear();
    }
    ogg_sync_clear(&m_sync);
}

// Returns null for an unknown serial number. The streams are held by unique_ptr, so the pointer
// stays good when m_streams grows. No lock is taken here.
YOggStreamBuffer::Stream* YOggStreamBuffer::FindStream(int32_t serial) {
    for (auto& s : m_streams)
        if (s->serial == serial) return s.get();
    return nullptr;
}

// The mutex is recursive, so this and the other getters can also be called by a thread that
// already holds it through Lock().
int32_t YOggStreamBuffer::GetPageCount() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return int32_t(m_queue.size());
}

STDMETHODIMP YOggStreamBuffer::GetPageCount(int32_t* count) {
    CheckPointer(count, E_POINTER);
    *count = GetPageCount();
    return S_OK;
}

// An empty queue gives 0, which is also a possible page time; GetPageCount tells the two apart.
REFERENCE_TIME YOggStreamBuffer::FirstPageTime() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_queue.empty() ? 0 : m_queue.front()->time;
}

REFERENCE_TIME YOggStreamBuffer::LastPageTime() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_queue.empty() ? 0 : m_queue.back()->time;
}

// Measures from the oldest queued page to the highest time seen, not to the last page, since pages
// of several streams need not arrive in time order. Pages at 2 s, 5 s and 4 s give 3 s.
REFERENCE_TIME YOggStreamBuffer::BufferedDuration() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_queue.empty() ? 0 : m_latest - m_queue.front()->time;
}

// An empty queue gives -1, because 0 is a valid sequence number.
int64_t YOggStreamBuffer::GetFirstSequence() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_queue.empty() ? -1 : m_queue.front()->sequence;
}

int64_t YOggStreamBuffer::GetLastSequence() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_queue.empty() ? -1 : m_queue.back()->sequence;
}

REFERENCE_TIME YOggStreamBuffer::GetLatestTime() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_latest;
}

STDMETHODIMP YOggStreamBuffer::GetFirstSequence(int64_t* sequence) {
    CheckPointer(sequence, E_POINTER);
    *sequence = GetFirstSequence();
    return S_OK;
}

STDMETHODIMP YOggStreamBuffer::GetLastSequence(int64_t* sequence) {
    CheckPointer(sequence, E_POINTER);
    *sequence = GetLastSequence();
    return S_OK;
}

STDMETHODIMP YOggStreamBuffer::GetLatestTime(REFERENCE_TIME* time) {
    CheckPointer(time, E_POINTER);
    *time = GetLatestTime();
    return S_OK;
}

// Keeps queued pages from being removed by another thread while a caller walks them with
// GetNextPage. The same thread must call Unlock once for each Lock. Reset must not be called while
// it is held, as Reset waits for the trimming thread, which may be waiting for this mutex.
STDMETHODIMP YOggStreamBuffer::Lock() {
    m_lock.lock();
    return S_OK;
}

STDMETHODIMP YOggStreamBuffer::Unlock() {
    m_lock.unlock();
    return S_OK;
}

// Null until every known stream has finished its headers. After that Feed adds no more header
// bytes, so the vector behind the pointer no longer changes.
const std::vector<uint8_t>* YOggStreamBuffer::GetHeaders() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_headersComplete ? &m_headerBytes : nullptr;
}

// The caller gets a pointer into the buffer's own vector and must not free it. S_FALSE means that
// the headers are not complete yet.
STDMETHODIMP YOggStreamBuffer::GetHeaders(BYTE** data, int32_t* size) {
    CheckPointer(data, E_POINTER);
    CheckPointer(size, E_POINTER);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_headersComplete) {
        *data = nullptr;
        *size = 0;
        return S_FALSE;
    }
    *data = m_headerBytes.data();
    *size = int32_t(m_headerBytes.size());
    return S_OK;
}

// The index cannot be worked out as the distance from the first number, because header pages use
// up sequence numbers without entering the queue. Returns -1 when the page is not queued.
ptrdiff_t YOggStreamBuffer::QueueIndexOf(int64_t sequence) const {
    // Queued pages are numbered in increasing order.
    auto it = std::lower_bound(m_queue.begin(), m_queue.end(), sequence,
                               [](const std::unique_ptr<OggPageRecord>& page, int64_t s) { return page->sequence < s; });
    if (it == m_queue.end() || (*it)->sequence != sequence) return -1;
    return it - m_queue.begin();
}

// A position names a page by its number and not by its slot, so it stays right when older pages
// are popped from the front. Page 0 becomes position 1, and an index past the end becomes null.
POSITION YOggStreamBuffer::PositionAt(size_t index) const {
    // Sequence numbers start at 0: a place is the number plus one, never null.
    return index < m_queue.size() ? reinterpret_cast<POSITION>(static_cast<intptr_t>(m_queue[index]->sequence + 1))
                                  : nullptr;
}

STDMETHODIMP YOggStreamBuffer::GetHeadPosition(POSITION* position) {
    CheckPointer(position, E_POINTER);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *position = PositionAt(0);
    return S_OK;
}

STDMETHODIMP YOggStreamBuffer::GetMiddlePosition(POSITION* position) {
    CheckPointer(position, E_POINTER);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Takes the last page of the first half: five pages give index 1. With fewer than two pages
    // there is no such page and the position is null.
    const size_t half = m_queue.size() / 2;
    *position = half > 0 ? PositionAt(half - 1) : nullptr;
    return S_OK;
}

STDMETHODIMP YOggStreamBuffer::GetTailPosition(POSITION* position) {
    CheckPointer(position, E_POINTER);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *position = m_queue.empty() ? nullptr : PositionAt(m_queue.size() - 1);
    return S_OK;
}

// Hands out the page at the position and moves the position to the following one. The page still
// belongs to the queue, so the caller should hold Lock() for as long as it uses the pointer. A
// sequence of 0 or less skips the range check.
STDMETHODIMP YOggStreamBuffer::GetNextPage(OggPageRecord** page, POSITION* position, int64_t sequence) {
    CheckPointer(page, E_POINTER);
    CheckPointer(position, E_POINTER);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *page = nullptr;
    // With pages 10 to 20 queued and a sequence of 5, the caller gets page 19 and a position at
    // page 20. With a single page there is nothing before the end, so the call fails but the
    // position is already set to that page.
    if (sequence > 0 && !m_queue.empty() &&
        (sequence < m_queue.front()->sequence || sequence > m_queue.back()->sequence)) {
        // A reader that fell out of the queue starts again just before its end.
        *position = PositionAt(m_queue.size() - 1);
        if (m_queue.size() < 2) return E_FAIL;
        *page = m_queue[m_queue.size() - 2].get();
        return S_OK;
    }
    if (!*position) return E_FAIL;
    // Subtracting one undoes the offset added in PositionAt.
    const ptrdiff_t index = QueueIndexOf(static_cast<int64_t>(reinterpret_cast<intptr_t>(*position)) - 1);
    if (index < 0) {
        // The page has left the queue.
        *position = nullptr;
        return E_FAIL;
    }
    *page = m_queue[size_t(index)].get();
    *position = PositionAt(size_t(index) + 1);
    return S_OK;
}

// Drops the queued pages and any half-read page but keeps the streams and their parsed headers, so
// feeding can go on from another place in the same data.
STDMETHODIMP YOggStreamBuffer::Reset() {
    // The trimming thread takes the lock in its cycle: it is told to end
    // before the lock is held here, or the two would wait for each other.
    StopLiveThread();
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Tells the next Feed to start the trimming thread again in live mode.
    m_restartThread = true;
    m_queue.clear();
    // Discards the bytes of an incomplete page, so that they are not joined to data from the new
    // position.
    ogg_sync_reset(&m_sync);
    for (auto& s : m_streams) {
        ogg_stream_reset(&s->state);
        // Stops granules from being carried over from before the reset; a packet with a granule of
        // its own, or a header packet, ends this state.
        s->granuleMissing = true;
    }
    return S_OK;
}

// With lastGranule at -1 the next packet cannot get its granule from the one before it, so packets
// on both sides of a jump are not chained together.
void YOggStreamBuffer::ForgetLastPackets() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto& s : m_streams) {
        s->lastPacketNumber = -1;
        s->lastGranule = -1;
        s->lastLength = 0;
    }
}

// On success the caller owns the page and must delete it. With a null argument the oldest page is
// simply thrown away, and the result is S_OK even if the queue was empty.
STDMETHODIMP YOggStreamBuffer::PopPage(OggPageRecord** page) {
    std::unique_ptr<OggPageRecord> oldest = PopPage();
    if (!page) return S_OK;
    *page = oldest.release();
    return *page ? S_OK : E_FAIL;
}

std::unique_ptr<OggPageRecord> YOggStreamBuffer::PopPage() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_queue.empty()) return nullptr;
    // Ownership is moved out first, since pop_front would otherwise destroy the page.
    std::unique_ptr<OggPageRecord> page = std::move(m_queue.front());
    m_queue.pop_front();
    return page;
}

STDMETHODIMP YOggStreamBuffer::GetStreamCount(int32_t* count) {
    CheckPointer(count, E_POINTER);
    *count = GetStreamCount();
    return S_OK;
}

STDMETHODIMP YOggStreamBuffer::GetStreamSerial(int32_t index, int32_t* serial) {
    if (!serial) return E_POINTER;
    if (index < 0 || index >= GetStreamCount()) return E_INVALIDARG;
    *serial = m_streams[size_t(index)]->serial;
    return S_OK;
}

// Turns a granule position into 100 ns units. Vorbis counts samples: granule 44100 at 44100 Hz
// gives 10000000, one second. The other kinds carry their own ratio: a time unit of 400000 per
// sample makes granule 25 one second. A stream that was not understood gives -1, so Feed does not
// queue its pages.
REFERENCE_TIME YOggStreamBuffer::GranuleToTime(const Stream& s, int64_t granule) {
    switch (s.kind) {
    case kVorbis:
        return OggMulDivRound(10000000, s.info.rate, granule);
    case kStreamHeader:
        if (const OggStreamHeader* h = s.Header()) return OggMulDivRound(h->timeUnit, h->samplesPerUnit, granule);
        return -1;
    case kMetadata:
        return OggMulDivRound(s.ystreamTimeUnit, s.ystreamSamplesPerUnit, granule);
    default:
        return -1;
    }
}

// Puts the bytes into the sync layer, waits if too much is buffered, then cuts out every complete
// page. Until the headers are complete, pages go through ParseHeaderPage; header pages are
// collected in m_headerBytes and timed data pages are queued. Null or empty input is allowed and
// just works on what the sync layer already holds.
STDMETHODIMP YOggStreamBuffer::Feed(const BYTE* data, int32_t count) {
    if (data && count > 0) {
        // libogg lends room for count bytes, and they count as input only after ogg_sync_wrote is
        // told of them.
        char* into = ogg_sync_buffer(&m_sync, count);
        if (!into) return E_OUTOFMEMORY;
        std::memcpy(into, data, size_t(count));
        ogg_sync_wrote(&m_sync, count);
    }
    // Flow control. In live mode the trimming thread drains the queue, and
    // the feeder gives up after 5 s; otherwise the queue drains on another
    // call of the same thread, so the wait ends when the feeder is asked to
    // stop waiting.
    if (m_maxBuffered > 0 && (m_live || m_stopWaiting) && BufferedDuration() > m_maxBuffered) {
        const DWORD began = GetTickCount();
        // The trimming thread leaves kWaitPages pages in the queue, so waiting below that number
        // might never end. The lock is not held across the loop, as the thread needs it to remove
        // pages.
        while (GetPageCount() > int32_t(kWaitPages) && BufferedDuration() > m_maxBuffered &&
               !(m_stopWaiting && m_stopWaiting())) {
            // The unsigned difference stays right when the tick count wraps. The bytes are already
            // in m_sync when 1 is returned, so the next call finds their pages.
            if (m_live && GetTickCount() - began > 5000) return 1;
            Sleep(1);
        }
    }
    ogg_page page;
    for (;;) {
        // 1 means a page, 0 that more bytes are needed, and -1 that bytes were skipped to find a
        // page start, after which the search goes on. The page points into m_sync, which is why
        // its bytes are copied into the record.
        const int r = ogg_sync_pageout(&m_sync, &page);
        if (r == 0) break;
        if (r < 0) continue;
        const int32_t serial = ogg_page_serialno(&page);
        Stream* s = FindStream(serial);
        if (!s) {
            // Once the headers are complete no new stream is admitted, because m_headerBytes and
            // the set of streams are then final. Pages of a stream beyond kMaxStreams are passed
            // over too.
            if (m_headersComplete || m_streams.size() >= kMaxStreams) continue;
            try {
                m_streams.push_back(std::make_unique<Stream>(serial));
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            s = m_streams.back().get();
        }
        bool headerPage = false;
        if (!m_headersComplete) headerPage = ParseHeaderPage(*s, page) == 0;
        auto record = std::make_unique<OggPageRecord>();
        // Has to come after ParseHeaderPage, which sets the kind and the rate that the conversion
        // uses.
        record->time = GranuleToTime(*s, ogg_page_granulepos(&page));
        record->sequence = m_sequence;
        record->firstByte = page.body_len > 0 ? page.body[0] : 0;
        record->header.assign(page.header, page.header + page.header_len);
        record->body.assign(page.body, page.body + page.body_len);
        if (headerPage) {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            // Header pages are kept byte for byte and in arrival order, so the block can be handed
            // out as the start of an Ogg stream.
            m_headerBytes.insert(m_headerBytes.end(), record->header.begin(), record->header.end());
            m_headerBytes.insert(m_headerBytes.end(), record->body.begin(), record->body.end());
            m_headerPages.push_back(std::move(record));
            ++m_sequence;
            continue;
        }
        // Pages without a time (granule position -1, or a stream not understood) are not kept.
        if (record->time < 0) continue;
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Updated even when nothing is queued, so GetLatestTime also works with a maxBuffered of
        // zero or less.
        m_latest = std::max(m_latest, record->time);
        if (m_maxBuffered > 0) {
            m_queue.push_back(std::move(record));
            ++m_sequence;
        }
    }
    // Tested after all pages of this input are handled, so every stream that first appeared in it
    // is counted. One stream with open headers holds back the whole set.
    if (!m_headersComplete && !m_streams.empty() &&
        std::all_of(m_streams.begin(), m_streams.end(), [](const auto& s) { return s->headersDone; })) {
        {
            // GetHeaders reads the flag and the bytes under the same lock, so it sees either no
            // headers or the full block.
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            m_headersComplete = true;
        }
        if (m_live) StartLiveThread();
    } else if (m_headersComplete && m_restartThread) {
        if (m_live) StartLiveThread();
        m_restartThread = false;
    }
    return S_OK;
}

// CallWorker returns once the thread has replied. If the thread is already trimming, the command
// makes it leave its loop and begin again with a new play position.
void YOggStreamBuffer::StartLiveThread() {
    if (!ThreadExists() && !CAMThread::Create()) return;
    CallWorker(kLiveRun);
}

// The reply only confirms the command; Close then waits until the thread has really ended. The
// caller must not hold m_lock, or a thread waiting for it could never answer.
void YOggStreamBuffer::StopLiveThread() {
    if (!ThreadExists()) return;
    CallWorker(kLiveExit);
    Close();
}

// Each command gets exactly one reply, at the top of the loop; without it CallWorker would block
// for good. TrimUntilCommand returns on a pending command that it has not answered, and
// GetRequestParam then fetches it.
DWORD YOggStreamBuffer::ThreadProc() {
    DWORD command = GetRequest();
    for (;;) {
        Reply(S_OK);
        if (command == kLiveExit) return 0;
        TrimUntilCommand();
        command = GetRequestParam();
    }
}

// Removes pages at playing speed, as if someone were watching. The play position follows the
// system tick count, and pages older than it leave the queue until a command arrives.
void YOggStreamBuffer::TrimUntilCommand() {
    DWORD command = 0;
    // Wait for the first page; the play position starts one buffered span before it.
    for (;;) {
        if (CheckRequest(&command)) return;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            if (!m_queue.empty()) {
                // With a first page at 0 and a span of 5 s the clock starts at -5 s, so that page
                // cannot be removed during the first 5 s.
                m_playClock = m_queue.front()->time - m_maxBuffered;
                break;
            }
        }
        Sleep(1);
    }
    DWORD last = GetTickCount();
    for (;;) {
        const DWORD now = GetTickCount();
        // Ticks are milliseconds and page times 100 ns units: 20 ms adds 200000.
        m_playClock += REFERENCE_TIME(now - last) * 10000;
        last = now;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            // Three conditions guard the front page: kWaitPages pages stay queued, the page must
            // lie before the play position, and with a low water mark the buffered span must still
            // reach that mark.
            while (m_queue.size() > kWaitPages && m_queue.front()->time < m_playClock &&
                   (!m_lowWater || m_latest - m_queue.front()->time >= m_lowWaterMark))
                m_queue.pop_front();
        }
        // The wait is cut into ten short sleeps with the lock free, so a command is noticed
        // quickly and Feed can add pages in between.
        for (int step = 0; step < 10; ++step) {
            if (CheckRequest(&command)) return;
            Sleep(1);
        }
    }
}

// Brings two packet layouts into the one that s.Header() reads. The stream is changed only on
// success, so after false ParseHeaderPage can still try the packet as Vorbis.
bool YOggStreamBuffer::ReadStreamHeader(Stream& s, const ogg_packet& packet) {
    using namespace oggbuffer_detail;
    const uint8_t* p = packet.packet;
    const size_t n = packet.bytes > 0 ? size_t(packet.bytes) : 0;
    if (n >= 1 + kDsseoLength && std::memcmp(p + 1, kDsseo, kDsseoLength) == 0) {
        // Every fixed field read below lies inside the packet.
        if (n < 0x64) return false;
        const uint32_t form = ReadLE32(p + 0x60);
        std::vector<uint8_t> h(56, 0);
        if (form == kDsseoVideo) {
            if (n < 0xB8) return false;
            std::memcpy(h.data(), "video", 5);
            std::memcpy(h.data() + 8, p + 0x44, 4);
            WriteLE32(h.data() + 12, 56);
            // The time unit is paired with one sample per unit, so a granule counts frames.
            PutLE64(h, 16, int64_t(ReadLE64(p + 0xA4)));
            PutLE64(h, 24, 1);
            WriteLE32(h.data() + 32, 1);
            WriteLE32(h.data() + 36, ReadLE32(p + 0x28));
            PutLE16(h, 40, ReadLE16(p + 0xB6));
            WriteLE32(h.data() + 44, ReadLE32(p + 0xB0));
            WriteLE32(h.data() + 48, ReadLE32(p + 0xB4));
        } else if (form == kDsseoAudio) {
            // 0x8E is the end of the fixed part; the length of the extra bytes is its last field,
            // at 0x8C. An extra length of 22 asks for 164 bytes in all.
            if (n < 0x8E) return false;
            const size_t extra = ReadLE16(p + 0x8C);
            // The extra bytes must be in the packet.
            if (n < 0x8E + extra) return false;
            h.resize(56 + extra, 0);
            std::memcpy(h.data(), "audio", 5);
            static const char kHex[] = "0123456789abcdef";
            const uint32_t tag = ReadLE16(p + 0x7C);
            // Writes the tag as four hex characters, highest digit first, so 0x0055 becomes
            // "0055". OggAudioFormatTag turns it back into a number later.
            for (int i = 0; i < 4; ++i) h[8 + size_t(i)] = uint8_t(kHex[(tag >> (12 - 4 * i)) & 15]);
            WriteLE32(h.data() + 12, uint32_t(56 + extra));
            // One second in 100 ns units against the sample rate, so a granule counts samples.
            PutLE64(h, 16, 10000000);
            PutLE64(h, 24, int64_t(ReadLE32(p + 0x80)));
            WriteLE32(h.data() + 32, 1);
            WriteLE32(h.data() + 36, ReadLE32(p + 0x28));
            PutLE16(h, 40, ReadLE16(p + 0x8A));
            // Channels go into the low half and block alignment into the high half of one 32-bit
            // field, which BuildMediaType splits again.
            PutLE16(h, 44, ReadLE16(p + 0x7E));
            PutLE16(h, 46, ReadLE16(p + 0x88));
            WriteLE32(h.data() + 48, ReadLE32(p + 0x84));
            if (extra) std::memcpy(h.data() + 56, p + 0x8E, extra);
        } else {
            return false;
        }
        s.streamHeader = std::move(h);
        return true;
    }
    // The type name follows the packet type byte, so the length is checked for one byte more than
    // the name before it is compared.
    const bool media = n >= 6 && (std::memcmp(p + 1, "video", 5) == 0 || std::memcmp(p + 1, "audio", 5) == 0);
    const bool text = n >= 5 && std::memcmp(p + 1, "text", 4) == 0;
    if (!media && !text) return false;
    if (n < 17) return false;
    // The header's own size must lie within the packet.
    const uint32_t size = ReadLE32(p + 13);
    // The size counts from the byte after the packet type, hence n - 1: a packet of 57 bytes can
    // hold a header of at most 56.
    if (size < 17 || size > n - 1) return false;
    s.streamHeader.assign(p + 1, p + 1 + size);
    // A short header is filled up with zeros, so that reading it as an OggStreamHeader stays
    // inside the vector.
    if (s.streamHeader.size() < sizeof(OggStreamHeader)) s.streamHeader.resize(sizeof(OggStreamHeader), 0);
    return true;
}

// Returns 0 if the page belongs to the headers. With 1 the page carries data or an unknown stream,
// and with E_FAIL it completed no header packet; Feed treats both as a page that is not a header.
// The stream's kind and headersDone are set on the way.
HRESULT YOggStreamBuffer::ParseHeaderPage(Stream& s, ogg_page& page) {
    using namespace oggbuffer_detail;
    if (s.headersDone) return 1;
    ogg_stream_pagein(&s.state, &page);
    // Every header packet the page completes is read: a page that holds the
    // comment and the setup header (the usual Vorbis layout) is a header page,
    // and the data page after it is not taken for one.
    bool headerRead = false;
    ogg_packet p;
    for (;;) {
        if (!NextPacket(s.state, p)) return headerRead ? 0 : E_FAIL;
        if (p.bytes < 1) continue;
        const uint8_t b = p.packet[0];
        // Header packets have the lowest bit of their first byte set. The first packet without it
        // is data, so the headers of this stream are over.
        if (!(b & 1)) {
            s.headersDone = true;
            return 1;
        }
        switch (b & 7) {
        case 1:
            // The own layouts are tried first, then Vorbis, whose parser returns 0 if it accepts
            // the packet, and last the "YStream" form.
            if (ReadStreamHeader(s, p)) {
                s.kind = kStreamHeader;
                headerRead = true;
                continue;
            }
            if (vorbis_synthesis_headerin(&s.info, &s.comment, &p) == 0) {
                s.saved[0] = Save(p);
                s.savedCount = 1;
                s.kind = kVorbis;
                headerRead = true;
                continue;
            }
            s.headersDone = true;
            // The two 64-bit values at 9 and 17 end at byte 25. Such a stream has no further
            // header packets, so its headers are done at once.
            if (p.bytes >= 25 && std::memcmp(p.packet + 1, "YStream", 7) == 0) {
                s.ystreamTimeUnit = int64_t(ReadLE64(p.packet + 9));
                s.ystreamSamplesPerUnit = int64_t(ReadLE64(p.packet + 17));
                s.kind = kMetadata;
                return 0;
            }
            s.kind = kUnknown;
            return 1;
        case 3:
            // For these streams the comment packet is the last header, while Vorbis still needs
            // its setup packet.
            if (s.kind == kStreamHeader) {
                s.headersDone = true;
                return 0;
            }
            vorbis_synthesis_headerin(&s.info, &s.comment, &p);
            s.saved[1] = Save(p);
            s.savedCount = std::max(s.savedCount, 2);
            headerRead = true;
            continue;
        case 5:
            if (s.kind == kVorbis) {
                // The setup packet completes s.info; vorbis_packet_blocksize depends on it when
                // packets are taken later.
                vorbis_synthesis_headerin(&s.info, &s.comment, &p);
                s.saved[2] = Save(p);
                s.savedCount = 3;
                s.headersDone = true;
                return 0;
            }
            continue;
        default:
            continue;
        }
    }
}

// Delivers the next audio packet that has a time, derived from the packet before it if need be.
// The data points into the stream state, so it must be used or copied before more is read from
// this stream. Start and stop get the same value.
bool YOggStreamBuffer::TakeVorbisPacket(Stream& s, const uint8_t** data, int32_t* size, REFERENCE_TIME* start,
                                        REFERENCE_TIME* stop, int32_t* sync, int32_t* eos) {
    ogg_packet p;
    while (oggbuffer_detail::NextPacket(s.state, p)) {
        if (p.bytes < 1) continue;
        // A header packet means that the stream starts from its beginning, so counting begins
        // again at granule 0.
        if (p.packet[0] & 1) {
            s.lastPacketNumber = p.packetno;
            s.lastGranule = 0;
            s.lastLength = 0;
            s.granuleMissing = false;
            continue;
        }
        long block = vorbis_packet_blocksize(&s.info, &p);
        if (block < 0) block = 0;
        int64_t granule = p.granulepos;
        // Ogg gives a granule only to the last packet that ends on a page; for the others it is
        // worked out. A block adds a quarter of the previous block and a quarter of its own: after
        // 2048 a block of 256 adds (1024 + 128) / 2 = 576 samples. The first block after the
        // headers adds nothing. A gap in the packet numbers rules this out.
        if (granule == -1 && !s.granuleMissing && s.lastGranule != -1 && p.packetno == s.lastPacketNumber + 1)
            granule = s.lastGranule + (s.lastLength ? (s.lastLength + block / 2) / 2 : 0);
        if (granule != -1) s.granuleMissing = false;
        // Recorded even for a packet that is then dropped, so that the next one is not chained to
        // an older granule.
        s.lastPacketNumber = p.packetno;
        s.lastGranule = granule;
        s.lastLength = block / 2;
        if (granule == -1) continue; // no time for it: lost
        const REFERENCE_TIME t = OggMulDivRound(10000000, s.info.rate, granule);
        if (data) *data = p.packet;
        if (size) *size = int32_t(p.bytes);
        if (start) *start = t;
        if (stop) *stop = t;
        if (sync) *sync = 1;
        if (eos) *eos = p.e_o_s ? 1 : 0;
        return true;
    }
    return false;
}

// Here a granule marks the start of a packet, so the next start is the last granule plus the last
// length. The first byte holds flags and the size of an optional length field; the payload follows
// both.
bool YOggStreamBuffer::TakeStreamHeaderPacket(Stream& s, const uint8_t** data, int32_t* size, REFERENCE_TIME* start,
                                              REFERENCE_TIME* stop, int32_t* sync, int32_t* eos) {
    const OggStreamHeader* h = s.Header();
    if (!h) return false;
    ogg_packet p;
    while (oggbuffer_detail::NextPacket(s.state, p)) {
        if (p.bytes < 1) continue;
        const uint8_t b = p.packet[0];
        if (b & 1) {
            s.lastPacketNumber = p.packetno;
            s.lastGranule = 0;
            s.lastLength = 0;
            s.granuleMissing = false;
            continue;
        }
        // Bit 1 counts as 4 and the top two bits as 0 to 3, so 0x40 means one length byte and 0xC2
        // means seven.
        const int length = ((b & 2) << 1) | (b >> 6);
        // The length bytes must be in the packet.
        if (1 + length > p.bytes) continue;
        int64_t duration = h->defaultLength;
        if (length > 0) {
            uint64_t v = 0;
            // The length is stored low byte first, so it is read from the last byte back: 10 27
            // gives 0x2710, which is 10000. Without length bytes the header's default length
            // holds.
            for (int i = length; i >= 1; --i) v = (v << 8) | p.packet[i];
            duration = int64_t(v & 0x7FFFFFFFFFFFFFFFull);
        }
        int64_t granule = p.granulepos;
        if (granule == -1 && !s.granuleMissing && s.lastGranule != -1 && p.packetno == s.lastPacketNumber + 1 &&
            s.lastGranule <= std::numeric_limits<int64_t>::max() - s.lastLength)
            granule = s.lastGranule + s.lastLength;
        // Unlike the Vorbis path, a packet without a time is still delivered, with granule 0.
        if (granule == -1)
            granule = 0; // granule missing stays set
        else
            s.granuleMissing = false;
        s.lastPacketNumber = p.packetno;
        s.lastGranule = granule;
        s.lastLength = duration;
        if (data) *data = p.packet + 1 + length;
        if (size) *size = int32_t(p.bytes - 1 - length);
        if (eos) *eos = p.e_o_s ? 1 : 0;
        if (sync) *sync = (b & 8) ? 1 : 0;
        const REFERENCE_TIME t = OggMulDivRound(h->timeUnit, h->samplesPerUnit, granule);
        if (start) *start = t;
        if (stop) {
            // If the end would overflow, the packet gets its start time as its stop time.
            const bool fits = granule <= std::numeric_limits<int64_t>::max() - duration;
            *stop = fits ? OggMulDivRound(h->timeUnit, h->samplesPerUnit, granule + duration) : t;
        }
        return true;
    }
    return false;
}

// Hands out the whole packet, including its first byte, and accepts an empty one. It is a sync
// point only if it has a granule and bit 3 is set.
bool YOggStreamBuffer::TakeMetadataPacket(Stream& s, const uint8_t** data, int32_t* size, int32_t* sync,
                                          int32_t* eos) {
    ogg_packet p;
    if (!oggbuffer_detail::NextPacket(s.state, p)) return false;
    if (data) *data = p.packet;
    if (size) *size = int32_t(p.bytes);
    if (eos) *eos = p.e_o_s ? 1 : 0;
    if (sync) *sync = (p.granulepos != -1 && p.bytes > 0 && (p.packet[0] & 8)) ? 1 : 0;
    return true;
}

// Every output pointer may be null. Metadata packets leave start and stop unwritten, so a caller
// should set them beforehand.
bool YOggStreamBuffer::TakePacketFrom(Stream& s, const uint8_t** data, int32_t* size, REFERENCE_TIME* start,
                                      REFERENCE_TIME* stop, int32_t* sync, int32_t* eos) {
    switch (s.kind) {
    case kVorbis:
        return TakeVorbisPacket(s, data, size, start, stop, sync, eos);
    case kStreamHeader:
        return TakeStreamHeaderPacket(s, data, size, start, stop, sync, eos);
    case kMetadata:
        return TakeMetadataPacket(s, data, size, sync, eos);
    default:
        return false;
    }
}

// Packets already waiting in the stream states go out first, in stream order; only then are queued
// pages taken, one at a time, until one of them completes a packet. Pages used here are gone for
// GetNextPage readers. The returned data is valid only until the next call.
HRESULT YOggStreamBuffer::GetNextPacket(int32_t* serial, const uint8_t** data, int32_t* size, REFERENCE_TIME* start,
                                        REFERENCE_TIME* stop, int32_t* sync, int32_t* eos) {
    for (auto& s : m_streams) {
        if (TakePacketFrom(*s, data, size, start, stop, sync, eos)) {
            if (serial) *serial = s->serial;
            return S_OK;
        }
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    while (!m_queue.empty()) {
        std::unique_ptr<OggPageRecord> record = std::move(m_queue.front());
        m_queue.pop_front();
        ogg_page page{};
        // The page only borrows the record's bytes. ogg_stream_pagein copies them, so the record
        // may be freed at the end of this round.
        page.header = record->header.data();
        page.header_len = long(record->header.size());
        page.body = record->body.data();
        page.body_len = long(record->body.size());
        Stream* s = FindStream(ogg_page_serialno(&page));
        if (!s) continue;
        ogg_stream_pagein(&s->state, &page);
        if (TakePacketFrom(*s, data, size, start, stop, sync, eos)) {
            if (serial) *serial = s->serial;
            return S_OK;
        }
    }
    return E_FAIL;
}

// The type stays owned by the buffer although the signature allows writing: the caller must
// neither change nor free it. On failure it is null.
STDMETHODIMP YOggStreamBuffer::GetStreamMediaType(int32_t index, AM_MEDIA_TYPE** type) {
    CheckPointer(type, E_POINTER);
    const CMediaType* own = nullptr;
    const HRESULT hr = GetStreamMediaType(index, &own);
    *type = const_cast<CMediaType*>(own);
    return hr;
}

HRESULT YOggStreamBuffer::GetStreamMediaType(int32_t index, const CMediaType** type) {
    if (!type) return E_POINTER;
    *type = nullptr;
    Stream* s = StreamAt(index);
    if (!s) return E_INVALIDARG;
    // Built once and kept, even if nothing could be built. A request made before the stream's
    // headers are read would therefore fix the failure for good.
    if (!s->mediaTypeBuilt) {
        BuildMediaType(*s);
        s->mediaTypeBuilt = true;
    }
    if (s->mediaType.majortype == GUID_NULL) return E_FAIL;
    *type = &s->mediaType;
    return S_OK;
}

// Leaves the major type empty for a stream it cannot describe, which GetStreamMediaType reports as
// E_FAIL.
void YOggStreamBuffer::BuildMediaType(Stream& s) {
    CMediaType& mt = s.mediaType;
    mt.InitMediaType();
    if (s.kind == kVorbis) {
        mt.SetType(&MEDIATYPE_Audio);
        mt.SetSubtype(&MEDIASUBTYPE_YnfVorbis);
        mt.SetFormatType(&FORMAT_YnfVorbis);
        // Zero-filled, so the bytes not written below (2, 3 and 20 to 23) have a fixed value.
        uint8_t block[24] = {};
        block[0] = uint8_t(s.info.channels);
        block[1] = uint8_t(s.info.channels >> 8);
        WriteLE32(block + 4, uint32_t(s.info.rate));
        WriteLE32(block + 8, uint32_t(s.info.bitrate_lower));
        WriteLE32(block + 12, uint32_t(s.info.bitrate_nominal));
        WriteLE32(block + 16, uint32_t(s.info.bitrate_upper));
        mt.SetFormat(block, sizeof block);
        return;
    }
    if (s.kind == kMetadata) {
        mt.SetType(&MEDIATYPE_Stream);
        mt.SetSubtype(&MEDIASUBTYPE_YnfMetadata);
        return;
    }
    const OggStreamHeader* h = s.Header();
    if (s.kind != kStreamHeader || !h) return;
    // Bytes beyond the fixed header are codec data and are appended to the format block.
    const size_t extra = s.streamHeader.size() > sizeof(OggStreamHeader) ? s.streamHeader.size() - sizeof(OggStreamHeader) : 0;
    const uint8_t* extraBytes = s.streamHeader.data() + sizeof(OggStreamHeader);
    if (std::memcmp(h->streamType, "video", 5) == 0) {
        const uint32_t fourcc = ReadLE32(reinterpret_cast<const uint8_t*>(h->subtype));
        const GUID subtype = vek::dshow::FourccGuid(fourcc);
        mt.SetType(&MEDIATYPE_Video);
        mt.SetSubtype(&subtype);
        const GUID uncompressed[] = {MEDIASUBTYPE_RGB565, MEDIASUBTYPE_RGB555, MEDIASUBTYPE_RGB24,
                                     MEDIASUBTYPE_RGB32,  MEDIASUBTYPE_ARGB32, MEDIASUBTYPE_YUY2,
                                     MEDIASUBTYPE_UYVY,   MEDIASUBTYPE_YVYU};
        // Any subtype outside the list counts as compressed: its frames may depend on each other
        // and differ in size.
        if (std::find(std::begin(uncompressed), std::end(uncompressed), subtype) == std::end(uncompressed)) {
            mt.SetTemporalCompression(TRUE);
            mt.SetVariableSize();
        }
        mt.SetFormatType(&FORMAT_VideoInfo);
        std::vector<uint8_t> block(sizeof(VIDEOINFOHEADER) + extra, 0);
        VIDEOINFOHEADER vih{};
        vih.AvgTimePerFrame = h->timeUnit;
        // Covers the bitmap header alone; the codec data behind it shows only in the length of the
        // format block.
        vih.bmiHeader.biSize = 40;
        vih.bmiHeader.biWidth = h->widthOrChannelsAlign;
        vih.bmiHeader.biHeight = h->heightOrAvgBytes;
        vih.bmiHeader.biPlanes = 1;
        vih.bmiHeader.biBitCount = WORD(h->bitsPerSample);
        vih.bmiHeader.biCompression = fourcc;
        // The struct is filled as a local and copied, so no typed pointer into the byte vector is
        // needed.
        std::memcpy(block.data(), &vih, sizeof vih);
        if (extra) std::memcpy(block.data() + sizeof vih, extraBytes, extra);
        mt.SetFormat(block.data(), ULONG(block.size()));
    } else if (std::memcmp(h->streamType, "audio", 5) == 0) {
        const uint32_t tag = OggAudioFormatTag(h->subtype);
        const GUID subtype = vek::dshow::FourccGuid(tag);
        mt.SetType(&MEDIATYPE_Audio);
        mt.SetSubtype(&subtype);
        mt.SetFormatType(&FORMAT_WaveFormatEx);
        std::vector<uint8_t> block(sizeof(WAVEFORMATEX) + extra, 0);
        WAVEFORMATEX wfx{};
        wfx.wFormatTag = WORD(tag);
        // 0x00040002 splits into 2 channels and a block alignment of 4.
        wfx.nChannels = WORD(uint32_t(h->widthOrChannelsAlign) & 0xFFFF);
        wfx.nBlockAlign = WORD(uint32_t(h->widthOrChannelsAlign) >> 16);
        wfx.nAvgBytesPerSec = DWORD(h->heightOrAvgBytes);
        wfx.wBitsPerSample = WORD(h->bitsPerSample);
        wfx.nSamplesPerSec = DWORD(uint64_t(h->samplesPerUnit) & 0xFFFFFFFFu);
        // cbSize has 16 bits, so a longer extra part is reported as 65535.
        wfx.cbSize = WORD(std::min<size_t>(extra, 0xFFFF));
        std::memcpy(block.data(), &wfx, sizeof wfx);
        if (extra) std::memcpy(block.data() + sizeof wfx, extraBytes, extra);
        mt.SetFormat(block.data(), ULONG(block.size()));
    } else if (std::memcmp(h->streamType, "text", 4) == 0) {
        // Text gets a major type alone, which is enough for GetStreamMediaType to succeed.
        mt.SetType(&MEDIATYPE_Text);
    }
}

} // namespace vek::ynf
