// The AVI-over-HTTP stream's download thread.

#include "filters/ynf/NetStreamAvi.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace vek::ynf {

namespace netstreamavi_detail {

// Streams an AVI file over HTTP on one download thread. Run opens the URL, finds the parts of the
// file, loads the header and tail whole through DownloadPart, publishes the buffers and then keeps
// a ring buffer filled in DownloadMovie until it is stopped. Start, Stop and RequestDownloadAt are
// called from outside and steer the thread through m_running, m_pending and the wake flag. Buffers
// and parts are shared under m_bufferLock, and m_ended tells Stop that the thread is about to
// return.
constexpr DWORD kHttpTimeoutMs = 10000;
constexpr uint32_t kPiece = 4096;
constexpr uint32_t kRefillAbove = 0x10000;
constexpr uint32_t kReleaseStep = 0x80000;

// Taken from the steady clock, so a change of the system time cannot disturb the one-second
// spacing of progress events.
uint64_t NowMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

} // namespace netstreamavi_detail

YNetStreamAvi::YNetStreamAvi() : m_http(netstreamavi_detail::kHttpTimeoutMs, "YHttpAsyncFile") {}

YNetStreamAvi::~YNetStreamAvi() {
    StopAndWait();
}

// Stop takes m_threadLock itself and the mutex is not recursive, so it has to return before the
// lock is taken here.
void YNetStreamAvi::StopAndWait() {
    Stop();
    std::lock_guard<std::mutex> serial(m_threadLock);
    // A thread left running by Stop still uses this object: wait for it.
    if (m_thread.joinable()) m_thread.join();
}

BOOL YNetStreamAvi::Start(const char* url) {
    if (!url || std::char_traits<char>::length(url) >= 2049) return FALSE;
    std::lock_guard<std::mutex> serial(m_threadLock);
    // A thread that has ended keeps the stream until Stop lets it go.
    if (m_thread.joinable()) return FALSE;
    // Written only while no thread exists, which is why Run can read it without a lock.
    m_url = url;
    {
        std::lock_guard<std::mutex> guard(m_endLock);
        m_ended = false;
    }
    m_pending = -1;
    m_complete = false;
    m_running = true;
    m_started = true;
    // Stop sets the wake flag even when there is no thread; a flag left over from it would cut
    // short the first wait of the new one.
    ResetWake();
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // With m_started false again, IsComplete does not report a stream that never ran as
        // finished.
        m_running = false;
        m_started = false;
        std::lock_guard<std::mutex> guard(m_endLock);
        m_ended = true;
        m_url.clear();
        return FALSE;
    }
    return TRUE;
}

void YNetStreamAvi::Stop() {
    std::lock_guard<std::mutex> serial(m_threadLock);
    // Cleared before the wake is set: a thread that wakes, or that has just reset the flag, then
    // finds m_running false at its next test.
    m_running = false;
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_woken = true;
    }
    m_wakeSignal.notify_all();
    if (!m_thread.joinable()) return;
    // A read blocked on the server ends when its session is closed.
    m_http.Abort();
    std::unique_lock<std::mutex> guard(m_endLock);
    // On a timeout m_thread stays joinable, so Start keeps refusing and a later Stop or
    // StopAndWait can still join it.
    if (m_endSignal.wait_for(guard, std::chrono::milliseconds(kStopWaitMs), [this] { return m_ended; })) {
        guard.unlock();
        m_thread.join();
    } else {
        std::fprintf(stderr, "vek: the AVI download thread did not stop in time; it is left running\n");
    }
}

BOOL YNetStreamAvi::RequestDownloadAt(uint32_t position) {
    // Stored before the wake so that the woken thread finds it. There is one slot: a second
    // request made before the thread takes the first replaces it.
    m_pending = int64_t(position);
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_woken = true;
    }
    m_wakeSignal.notify_all();
    return TRUE;
}

// The flag is tested under the lock, so a wake set before the wait began is still seen, and a
// spurious wakeup does not end an unlimited wait.
bool YNetStreamAvi::WaitForWake(int timeoutMs) {
    std::unique_lock<std::mutex> guard(m_wakeLock);
    if (timeoutMs < 0)
        m_wakeSignal.wait(guard, [this] { return m_woken; });
    else
        m_wakeSignal.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return m_woken; });
    const bool woken = m_woken;
    m_woken = false; // auto-reset
    return woken;
}

void YNetStreamAvi::ResetWake() {
    std::lock_guard<std::mutex> guard(m_wakeLock);
    m_woken = false;
}

std::shared_ptr<YStreamBuffer> YNetStreamAvi::HeaderBuffer() const {
    std::lock_guard<std::mutex> guard(m_bufferLock);
    return m_header;
}

std::shared_ptr<YStreamBuffer> YNetStreamAvi::MovieBuffer() const {
    std::lock_guard<std::mutex> guard(m_bufferLock);
    return m_movie;
}

std::shared_ptr<YStreamBuffer> YNetStreamAvi::TailBuffer() const {
    std::lock_guard<std::mutex> guard(m_bufferLock);
    return m_tail;
}

void YNetStreamAvi::DeleteHeaderAndTail() {
    std::lock_guard<std::mutex> guard(m_bufferLock);
    m_header.reset();
    m_tail.reset();
}

AviParts YNetStreamAvi::Parts() const {
    std::lock_guard<std::mutex> guard(m_bufferLock);
    return m_parts;
}

// Loads one part whole and hands it over in out, which stays null on failure or for an empty part.
// The caller passes in before the bytes already loaded by earlier parts, so progress runs on
// across calls: with a 30000-byte header and a 10000-byte tail, 8192 bytes into the tail give
// (30000 + 8192) * 100 / 40000 = 95.
bool YNetStreamAvi::DownloadPart(int64_t start, int64_t length, int64_t before, int64_t total,
                                 std::shared_ptr<YStreamBuffer>& out, uint64_t& lastReport) {
    using namespace netstreamavi_detail;
    out.reset();
    if (length <= 0) return true; // no tail: nothing to hold
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(length));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (m_http.Seek(uint64_t(start)) != uint64_t(start)) return false;
    int64_t done = 0;
    while (done < length) {
        if (!m_running.load()) return false;
        const DWORD want = DWORD(std::min<int64_t>(kPiece, length - done));
        // One seek serves the whole part, and a short read fails it. A length of 10000 is read as
        // 4096, 4096 and 1808.
        if (m_http.Read(bytes.data() + done, want) != want) return false;
        done += want;
        const uint64_t now = NowMs();
        if (now - lastReport > 1000) {
            lastReport = now;
            OnNetStreamEvent(event_GetHdr, total > 0 ? int((before + done) * 100 / total) : 100);
        }
    }
    auto buffer = std::make_shared<YMStreamBuffer>(uint32_t(length));
    if (buffer->Capacity() != uint32_t(length)) return false;
    // The buffer is based at the part's file offset, so its positions are file positions.
    buffer->Reset(uint32_t(start));
    if (!buffer->Write(bytes.data(), uint32_t(length))) return false;
    out = std::move(buffer);
    return true;
}

// Returns 0 when stopped or when a request lies outside the movie data, and kErrReceive when the
// server fails while the stream is still running.
int YNetStreamAvi::DownloadMovie() {
    using namespace netstreamavi_detail;
    const std::shared_ptr<YStreamBuffer> movie = MovieBuffer();
    const AviParts parts = Parts();
    const int64_t start = parts.movieStart, end = parts.movieStart + parts.movieLength;
    int64_t p = start;
    ResetWake();
    movie->Reset(uint32_t(p));
    std::vector<uint8_t> piece(kPiece);
    while (m_running.load() && p >= start && p < end) {
        // Fill: one read of the free space, cut at the end of the movie data.
        const uint32_t count = uint32_t(std::min<int64_t>({int64_t(movie->FreeSpace()), end - p, int64_t(kPiece)}));
        if (count > 0) {
            // Sought before each read, because p may have jumped to a requested position.
            if (m_http.Seek(uint64_t(p)) != uint64_t(p)) return m_running.load() ? kErrReceive : 0;
            const DWORD got = m_http.Read(piece.data(), count);
            if (got == 0) return m_running.load() ? kErrReceive : 0;
            movie->Write(piece.data(), got);
        }
        // Follows what was really written: a read may return fewer bytes than count.
        p = movie->End();
        bool moved = false;
        if (p < end) {
            bool refill = false;
            while (m_running.load()) {
                // Tested before the free space, so a waiting request wins over more filling and is
                // noticed after one piece of at most 4096 bytes.
                if (IsRequestPending()) {
                    moved = true;
                    break;
                }
                // Filling goes on only while more than 65536 bytes are free; below that the loop
                // releases old data and sleeps up to 10 ms a round.
                if (movie->FreeSpace() > kRefillAbove) {
                    refill = true;
                    break;
                }
                movie->ReleaseBytes(kReleaseStep);
                WaitForWake(10);
            }
            if (refill) continue;
            if (!moved) break;
        } else if (m_running.load()) {
            // Everything is in: wait for the reader to ask for another place.
            m_complete = true;
            WaitForWake(-1);
            if (!m_running.load() || !IsRequestPending()) break;
            m_complete = false;
            moved = true;
        }
        if (!moved) break;
        // Reset before the request is taken. The other way round, a request arriving in between
        // would lose its wake.
        ResetWake();
        // Reads and clears the slot in one step, so a newer request cannot be wiped unread.
        const int64_t request = m_pending.exchange(-1);
        if (request >= start && request < end) movie->Reset(uint32_t(request));
        // A position outside start to end fails the loop's condition, and the download ends.
        p = request;
    }
    return 0;
}

void YNetStreamAvi::Run() {
    int error = 0;
    // Runs once; the loop exists so that each break leads to the shared cleanup below.
    for (;;) {
        if (!m_http.Open(m_url.c_str())) {
            error = kErrConnect;
            break;
        }
        m_resourceSize = m_http.GetSize();
        AviParts parts;
        // Ring buffer positions are 32-bit: a file beyond that is not streamed.
        if (!LocateAviParts(m_http, parts) || parts.movieLength <= 0 ||
            parts.tailStart + parts.tailLength > int64_t(0xFFFFFFFFu) ||
            parts.movieStart + parts.movieLength > int64_t(0xFFFFFFFFu)) {
            error = kErrNotStreamable;
            break;
        }
        {
            std::lock_guard<std::mutex> guard(m_bufferLock);
            m_parts = parts;
        }
        OnNetStreamEvent(event_Start, 0);
        auto movie = std::make_shared<YMStreamBuffer>(kMovieBufferSize);
        if (movie->Capacity() == 0) {
            // Reported here with error left at 0, so the cleanup does not report it again.
            TranslateStreamEvent(kErrMemoryBuffer, 0);
            break;
        }
        uint64_t lastReport = netstreamavi_detail::NowMs();
        const int64_t total = parts.headerLength + parts.tailLength;
        std::shared_ptr<YStreamBuffer> header, tail;
        if (!DownloadPart(parts.headerStart, parts.headerLength, 0, total, header, lastReport) ||
            !DownloadPart(parts.tailStart, parts.tailLength, parts.headerLength, total, tail, lastReport)) {
            if (m_running.load()) error = kErrNotStreamable;
            break;
        }
        OnNetStreamEvent(event_GetHdr, 100);
        movie->Reset(uint32_t(parts.movieStart));
        {
            // The three buffers appear together and before event_Ready, whose handler may ask for
            // them at once.
            std::lock_guard<std::mutex> guard(m_bufferLock);
            m_header = std::move(header);
            m_tail = std::move(tail);
            m_movie = movie;
        }
        m_pending = -1;
        OnNetStreamEvent(event_Ready, 0);
        error = DownloadMovie();
        break;
    }
    m_http.Close();
    m_resourceSize = 0;
    {
        std::lock_guard<std::mutex> guard(m_bufferLock);
        m_parts = AviParts{};
    }
    // Cleared before event_End, so IsComplete is already true in its handler. The buffers are
    // dropped only after both callbacks.
    m_running = false;
    OnNetStreamEvent(event_End, 0);
    if (error) TranslateStreamEvent(error, 0);
    {
        // A reader holding the buffer keeps it until it lets go.
        std::lock_guard<std::mutex> guard(m_bufferLock);
        m_movie.reset();
        m_header.reset();
        m_tail.reset();
    }
    std::lock_guard<std::mutex> guard(m_endLock);
    // Set last, since Stop joins the thread as soon as it sees this.
    m_ended = true;
    m_endSignal.notify_all();
}

} // namespace vek::ynf
