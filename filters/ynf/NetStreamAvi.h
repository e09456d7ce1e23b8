#pragma once
// The AVI-over-HTTP stream: a download thread that locates the parts of an
// AVI file on an HTTP server, fetches its header part and its tail (the
// index) whole, tells its filter that the header is ready, and then keeps a
// window of the movie data in a ring buffer ahead of the filter's reader,
// moving the download when the reader asks for data outside the window.

#include "filters/ynf/AviParts.h"
#include "filters/ynf/YHttpAsyncFile.h"
#include "filters/ynf/YStreamBuffer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vek::ynf {

class YNetStreamAvi {
public:
    // Event codes given to OnNetStreamEvent.
    enum Event : int { event_Start = 0, event_End = 1, event_GetSub = 0x1001, event_GetHdr = 0x1002,
                       event_Ready = 0x1003 };

    static constexpr uint32_t kMovieBufferSize = 0xA00000;
    static constexpr DWORD kStopWaitMs = 3000;

    YNetStreamAvi();
    virtual ~YNetStreamAvi();
    YNetStreamAvi(const YNetStreamAvi&) = delete;
    YNetStreamAvi& operator=(const YNetStreamAvi&) = delete;

    // Keeps the URL (at most 2048 bytes) and starts the download thread; FALSE
    // when a thread exists or it cannot be made.
    BOOL Start(const char* url);
    // Ends the thread: asks, unblocks its network read, waits up to 3 s, then
    // logs and leaves it (the object waits for it when it goes).
    void Stop();
    // Stop, then waits for a thread left running. Owners call it first in
    // their destructor, while what the events use still exists.
    void StopAndWait();
    // The download moves to the position (file terms) when the thread takes it.
    BOOL RequestDownloadAt(uint32_t position);
    bool IsRequestPending() const { return m_pending.load() >= 0; }
    // All movie data up to the end are in and the thread waits for a request,
    // or the thread has ended: no more data will come.
    bool IsComplete() const { return m_complete.load() || (m_started.load() && !m_running.load()); }
    bool IsRunning() const { return m_running.load(); }

    // The buffers, each shared with the thread: a reader keeps the one it reads
    // alive while the thread ends and drops it.
    std::shared_ptr<YStreamBuffer> HeaderBuffer() const;
    std::shared_ptr<YStreamBuffer> MovieBuffer() const;
    std::shared_ptr<YStreamBuffer> TailBuffer() const;
    void DeleteHeaderAndTail();
    AviParts Parts() const;
    // The HTTP resource's size while the thread has it open, else 0.
    uint64_t ResourceSize() const { return m_resourceSize.load(); }

protected:
    // Called on the download thread (the filter opens its reader and makes its pins there).
    virtual void OnNetStreamEvent(int code, int value) = 0;
    virtual void TranslateStreamEvent(int code, int value) = 0;
private:
    void Run();
    bool DownloadPart(int64_t start, int64_t length, int64_t before, int64_t total, std::shared_ptr<YStreamBuffer>& out,
                      uint64_t& lastReport);
    int DownloadMovie();
    bool WaitForWake(int timeoutMs); // true when woken; timeoutMs < 0 waits without limit
    void ResetWake();

    std::string m_url;
    YHttpAsyncFile m_http;
    mutable std::mutex m_bufferLock;
    std::shared_ptr<YStreamBuffer> m_header, m_movie, m_tail;
    AviParts m_parts;
    std::atomic<uint64_t> m_resourceSize{0};

    std::thread m_thread;
    std::mutex m_threadLock; // Start and Stop
    std::mutex m_wakeLock;
    std::condition_variable m_wakeSignal;
    bool m_woken = false;
    std::mutex m_endLock;
    std::condition_variable m_endSignal;
    bool m_ended = true;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_complete{false};
    std::atomic<int64_t> m_pending{-1};
};

} // namespace vek::ynf
