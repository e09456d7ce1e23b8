// Download of an HTTP resource into a private cache file, read while it grows.

#include "filters/ynf/YHttpCacheFile.h"

#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/core/Sync.h"
#include "platform/core/Thread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <unistd.h>

namespace vek::ynf {

// Downloads a resource on a thread into a temporary file that the same object reads while it
// grows. OpenUrl makes the file, StartDownload builds a Session and starts its DownloadBody, and
// readers use a separate handle and wait in WaitForData for progress. The Session holds everything
// the thread needs and is shared by pointer, so it lives on until the thread has let go of it too.
// Progress counters are atomic; m_sessionLock guards which Session is current, and progressLock
// guards the waiting. StopDownload ends the thread but keeps the connection for ResumeDownload,
// whereas Close ends both.
struct YHttpCacheFile::Session {
    // The connection.
    HINTERNET internet = nullptr;
    HINTERNET connection = nullptr;
    std::atomic<HINTERNET> request{nullptr};
    HttpTarget target;
    std::string contentType;
    // 0 when the server gave no length; ReadBody then cannot recognise a body cut short.
    int64_t contentLength = 0;
    int64_t httpPosition = -1; // the download thread's, once it runs
    // The job.
    std::string url; // escaped
    HANDLE write = nullptr;
    int priority = THREAD_PRIORITY_NORMAL;
    // A negative value means no limit; otherwise the run ends once it has written at least this
    // many bytes.
    int64_t stopCount = -1;
    std::atomic<int64_t> total{0};
    // Offset in the resource of the cache file's first byte. With start at 500000 and downloaded
    // at 200000, the file covers 500000 up to 700000.
    std::atomic<int64_t> start{0};
    std::atomic<int64_t> downloaded{0};
    // Counts the current run only, whereas downloaded also includes what earlier runs left in the
    // file.
    std::atomic<int64_t> writtenByThread{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> active{false}; // the download body runs
    YThread thread;
    // Progress for waiting readers.
    std::mutex progressLock;
    std::condition_variable progress;
    // Changes under progressLock with every Notify, so a waiter that remembered the old value sees
    // that something happened while it was not asleep.
    uint64_t generation = 0;

    // Until more than the first reply's worth has been written by the running
    // thread, or it has ended. A thread blocked on a stalled server after the
    // first 100 KiB cannot hold the caller, as a request it answers only
    // between reads would.
    void WaitForFirstReply() {
        std::unique_lock<std::mutex> guard(progressLock);
        // The counters change outside the lock, but the thread calls Notify after each change, and
        // that takes the lock. A change between this test and the sleep therefore still wakes the
        // waiter.
        progress.wait(guard, [this] { return writtenByThread.load() > kFirstReply || !active.load(); });
    }

    void Notify() {
        std::lock_guard<std::mutex> guard(progressLock);
        ++generation;
        progress.notify_all();
    }
    void CloseRequest() {
        if (HINTERNET old = request.exchange(nullptr)) InternetCloseHandle(old);
    }
    void CloseConnection() {
        CloseRequest();
        if (connection) InternetCloseHandle(connection);
        if (internet) InternetCloseHandle(internet);
        connection = internet = nullptr;
    }
    ~Session() {
        CloseConnection();
        if (write) CloseHandle(write);
    }

    // A request for the body from `position` on; nothing is sent when the
    // open request is there already.
    bool RequestRange(int64_t position) {
        // StartDownload leaves a request open at 0, so a download that starts at 0 reads that one;
        // any other start replaces it.
        if (position == httpPosition && request.load()) return true;
        CloseRequest();
        // Cleared first, so that a failure further down cannot leave a position that seems to
        // belong to an open request.
        httpPosition = -1;
        if (!connection) return false;
        DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
        if (target.secure) flags |= INTERNET_FLAG_SECURE;
        HINTERNET r = HttpOpenRequestA(connection, "GET", target.objectName.c_str(), "HTTP/1.1", nullptr, nullptr,
                                       flags, 0);
        if (!r) return false;
        char line[64];
        std::snprintf(line, sizeof line, "Range: bytes=%lld-", static_cast<long long>(position));
        HttpAddRequestHeadersA(r, line, static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW);
        // Stored before stop is tested. StopDownload sets stop first and closes the request
        // afterwards, so either the test below sees the flag or StopDownload finds this handle.
        request = r;
        if (stop.load()) {
            CloseRequest();
            return false;
        }
        if (!HttpSendRequestA(r, nullptr, 0, nullptr, 0) || !AnswerStartsAt(QueryAnswer(r), uint64_t(position))) {
            CloseRequest();
            return false;
        }
        httpPosition = position;
        return true;
    }

    // One piece of the body; 0 ends the download. A body cut short before the
    // resource's end is not taken: a resumed download asks for it again.
    DWORD ReadBody(void* buffer, DWORD count) {
        HINTERNET r = request.load();
        if (!r) return 0;
        DWORD got = 0;
        if (!InternetReadFile(r, buffer, count, &got)) return 0;
        // With a total of 1000000 and 990000 bytes stored from start 0, a piece of 4000 ends at
        // 994000 and is thrown away. A piece of 10000 reaches the total and is the regular last
        // one.
        if (got < count && contentLength > 0 && start + downloaded + int64_t(got) < total) {
            // The connection ended early: a resumed download must send a new
            // request from where the cache file ends, not read this one again.
            CloseRequest();
            httpPosition = -1;
            return 0;
        }
        httpPosition += got;
        return got;
    }

    void DownloadBody() {
        SetThreadPriority(GetCurrentThread(), priority);
        if (RequestRange(start + downloaded)) {
            LARGE_INTEGER zero;
            zero.QuadPart = 0;
            // A resumed run opens the existing file, so writing has to go on behind what is
            // already there.
            SetFilePointerEx(write, zero, nullptr, FILE_END);
            std::vector<uint8_t> piece(10240);
            while (!stop.load()) {
                const DWORD n = ReadBody(piece.data(), DWORD(piece.size()));
                if (n == 0) break;
                DWORD wrote = 0;
                // A short write ends the run uncounted. ResumeDownload later takes the real file
                // size, so bytes that did reach the file are still accounted for.
                if (!WriteFile(write, piece.data(), n, &wrote, nullptr) || wrote != n) break;
                // Raised only after the write, so GetSize does not promise readers bytes that are
                // not in the file yet.
                downloaded += n;
                writtenByThread += n;
                Notify();
                int code = 0;
                if (thread.CheckRequest(&code)) {
                    if (code == 1) {
                        thread.Reply(0);
                        break;
                    }
                    if (code == 0) {
                        // Below the first reply's worth the request gets no answer in this round,
                        // and the loop goes on to the next piece.
                        if (writtenByThread > kFirstReply) thread.Reply(0);
                    } else {
                        thread.Reply(E_UNEXPECTED);
                    }
                }
                if (stopCount >= 0 && writtenByThread >= stopCount) break;
                Sleep(1); // leaves the reading thread room between pieces
            }
        }
        // The handle is closed before active is cleared, because ResumeDownload opens a new one
        // only when it finds active clear and write null.
        if (write) {
            CloseHandle(write);
            write = nullptr;
        }
        active = false;
        // Comes after active is cleared, so that waiters wake up, see the end of the run and stop
        // waiting for more.
        Notify();
    }
};

YHttpCacheFile::YHttpCacheFile() : YFile(kHttpCache), m_wake(std::make_shared<std::atomic<uint64_t>>(0)) {}

YHttpCacheFile::~YHttpCacheFile() {
    // Stops the thread first. Close deletes the files only if the reading handle was open, so the
    // call after it takes care of the rest.
    Close();
    DeleteCacheFiles();
}

std::unique_ptr<YFileBase> YHttpCacheFile::Clone() {
    // The copy is a plain local file: it can open the cache file by name without starting a
    // download of its own.
    return std::make_unique<YFile>();
}

void YHttpCacheFile::SetUserAgent(const char* agent) {
    if (agent && std::strlen(agent) < 260) m_agent = agent;
}

BOOL YHttpCacheFile::StartDownload(const std::string& url, const std::string& cacheName, int64_t start) {
    std::string prepared = url;
    ApplyUrlCookies(prepared);
    // Each download gets a new Session, so a thread left over from an earlier one keeps working on
    // its own state. On the early returns below, its destructor closes whatever was opened.
    auto session = std::make_shared<Session>();
    session->url = EscapeUrl(prepared);
    if (!CrackHttpUrl(session->url, session->target)) return FALSE;
    session->internet = InternetOpenA(m_agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session->internet) return FALSE;
    SetAllTimeouts(session->internet, kTimeoutMs);
    session->connection = InternetConnectA(session->internet, session->target.host.c_str(), session->target.port,
                                           nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    // Asked from 0 even when the download starts later, so that the length in the answer is that
    // of the whole resource.
    if (!session->connection || !session->RequestRange(0)) return FALSE;
    const HttpAnswer answer = QueryAnswer(session->request.load());
    session->contentLength = answer.contentLength > 0 ? answer.contentLength : 0;
    session->contentType = answer.contentType;
    // The temporary file exists already; CREATE_ALWAYS empties it. Readers can open it at the same
    // time because reading is shared.
    session->write = CreateFileA(cacheName.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (session->write == INVALID_HANDLE_VALUE) {
        session->write = nullptr;
        return FALSE;
    }
    session->total = session->contentLength;
    session->start = start;
    session->downloaded = 0;
    std::shared_ptr<Session> previous;
    {
        // Only the exchange of the pointers happens under the lock; Current takes the same lock to
        // copy the pointer.
        std::lock_guard<std::mutex> guard(m_sessionLock);
        previous = std::move(m_session);
        m_session = session;
    }
    // Waiters on the old Session must wake to see that it was replaced. This is done after
    // m_sessionLock is released: their wait condition takes that lock while holding progressLock,
    // so the reverse order here could deadlock.
    if (previous) previous->Notify();
    // Set before the thread starts; otherwise WaitForFirstReply could find it clear and return at
    // once.
    session->active = true;
    Session* s = session.get();
    if (!s->thread.Start([session] { session->DownloadBody(); })) {
        session->active = false;
        return FALSE;
    }
    // Also returns when the thread ends early, so TRUE means that the download was started, not
    // that data has arrived.
    s->WaitForFirstReply();
    return TRUE;
}

std::shared_ptr<YHttpCacheFile::Session> YHttpCacheFile::Current() const {
    std::lock_guard<std::mutex> guard(m_sessionLock);
    // The caller gets its own reference, so the Session stays alive while it is used even if
    // another one becomes current.
    return m_session;
}

BOOL YHttpCacheFile::OpenForReading() {
    if (m_handle) return TRUE;
    if (m_cacheName.empty()) return FALSE;
    HANDLE h = CreateFileA(m_cacheName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    m_handle = h;
    SetName(m_cacheName.c_str());
    return TRUE;
}

BOOL YHttpCacheFile::OpenUrl(const char* url, int64_t start) {
    Close();
    if (!url) return FALSE;
    char folder[MAX_PATH] = {};
    if (!GetTempPathA(sizeof folder, folder)) return FALSE;
    char name[MAX_PATH] = {};
    if (!GetTempFileNameA(folder, "veks", 0, name)) return FALSE;
    // GetTempFileNameA has created the file on disk by now, so it is noted for deletion before
    // anything else can fail.
    m_madeFiles.emplace_back(name);
    m_cacheName = name;
    if (!StartDownload(url, m_cacheName, start < 0 ? 0 : start)) {
        // StartDownload can fail after making its Session current, so the download is stopped
        // before its file is removed.
        StopDownload();
        DeleteCacheFiles();
        m_cacheName.clear();
        return FALSE;
    }
    return OpenForReading();
}

BOOL YHttpCacheFile::Reopen(int64_t position) {
    // Starts kReopenBefore bytes ahead of the wanted position, but not before the start of the
    // resource.
    const int64_t start = std::max<int64_t>(0, position - kReopenBefore);
    const std::string url = JobUrl();
    if (url.empty()) return FALSE;
    Close();
    DeleteCacheFiles();
    const BOOL opened = OpenUrl(url.c_str(), start);
    // Waits until the new file holds at least 1 MiB (0xFFFFF is one byte less) or the download has
    // reached the end. An unknown total counts as 0, and then there is no wait.
    if (opened)
        WaitForData([this] { return GetSize() > 0xFFFFF || GetDownloadedEnd() >= GetTotalLength(); });
    return opened;
}

BOOL YHttpCacheFile::ResumeDownload() {
    auto s = Current();
    if (!s || s->url.empty()) return FALSE;
    if (s->active.load()) return TRUE;
    if (!s->write) {
        // OPEN_ALWAYS keeps the existing content, where the CREATE_ALWAYS of a first start would
        // empty the file.
        HANDLE h = CreateFileA(m_cacheName.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return FALSE;
        s->write = h;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(s->write, &size)) return FALSE;
    // The file size decides where to go on: with start at 500000 and 200000 bytes in the file, the
    // thread asks for 700000.
    s->downloaded = size.QuadPart;
    // Reset so that WaitForFirstReply below waits for new bytes and is not satisfied by those of
    // the last run.
    s->writtenByThread = 0;
    if (!m_handle && OpenForReading()) {
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        SetFilePointerEx(m_handle, zero, nullptr, FILE_END);
    }
    // The last download has left its body (active is clear) but its thread may not
    // have ended yet; a new one cannot start before it has.
    if (HANDLE previous = s->thread.Handle()) WaitForSingleObject(previous, kTimeoutMs);
    s->stop = false;
    s->active = true;
    if (!s->thread.Start([s] { s->DownloadBody(); })) {
        s->active = false;
        return FALSE;
    }
    s->WaitForFirstReply();
    return TRUE;
}

void YHttpCacheFile::StopDownload() {
    auto s = Current();
    if (!s) return;
    // Must come before the request is closed, or the thread could open another one without
    // noticing the stop.
    s->stop = true;
    // A read blocked on a stalled server ends when its request goes.
    s->CloseRequest();
    HANDLE thread = s->thread.Handle();
    if (thread) {
        // The thread handle is given up only when the call returns true.
        if (vek::StopThreadOrAbandon(thread, {}, kTimeoutMs)) s->thread.CloseHandleOf();
    }
    s->Notify();
}

BOOL YHttpCacheFile::Close() {
    // The thread uses the connection handles without a lock, so it is stopped before
    // CloseConnection clears them. The Session itself stays current, and its URL and counters can
    // still be asked for.
    StopDownload();
    if (auto s = Current()) s->CloseConnection();
    const bool wasOpen = m_handle != nullptr;
    if (m_handle) {
        CloseHandle(m_handle);
        m_handle = nullptr;
    }
    SetName(nullptr);
    // If no reading handle was open, the files stay until OpenUrl fails, Reopen runs or the object
    // is destroyed.
    if (wasOpen) DeleteCacheFiles();
    return TRUE;
}

void YHttpCacheFile::DeleteCacheFiles() {
    // Only this object's files: another filter of the process may be reading its own.
    std::vector<std::string> kept;
    // A file that is already gone counts as deleted; a name that fails for another reason is kept
    // for the next attempt.
    for (const std::string& name : m_madeFiles)
        if (::unlink(name.c_str()) != 0 && errno != ENOENT) kept.push_back(name);
    m_madeFiles.swap(kept);
}

std::vector<std::string> YHttpCacheFile::CacheFileNames() const {
    return m_madeFiles;
}

DWORD YHttpCacheFile::Read(void* buffer, DWORD count) {
    if (!m_handle && !OpenForReading()) return 0;
    // Returns only what has been written so far, so 0 may mean that the data has not arrived yet.
    return YFile::Read(buffer, count);
}

uint64_t YHttpCacheFile::Seek(uint64_t position) {
    if (!m_handle && !OpenForReading()) return kBadPosition;
    const int64_t start = GetStartOffset();
    // Turns a resource position into a file offset: with start at 500000, position 700000 is
    // offset 200000. A position before the start goes to offset 0, and the result is then 500000.
    const int64_t inFile = std::max<int64_t>(0, static_cast<int64_t>(position) - start);
    const uint64_t now = YFile::Seek(static_cast<uint64_t>(inFile));
    if (now == kBadPosition) return kBadPosition;
    return static_cast<uint64_t>(start) + now;
}

uint64_t YHttpCacheFile::Tell() {
    return YFile::Tell();
}

uint64_t YHttpCacheFile::GetSize() {
    // The bytes the cache file holds: everything the download has written to it.
    auto s = Current();
    return s ? static_cast<uint64_t>(s->downloaded.load()) : 0;
}

int64_t YHttpCacheFile::GetTotalLength() const {
    auto s = Current();
    return s ? s->total.load() : 0;
}

int64_t YHttpCacheFile::GetStartOffset() const {
    auto s = Current();
    return s ? s->start.load() : 0;
}

int64_t YHttpCacheFile::GetDownloadedEnd() const {
    auto s = Current();
    // Counted in the resource, so it compares with GetTotalLength; GetSize leaves out the start
    // and counts the bytes in the file.
    return s ? s->start.load() + s->downloaded.load() : 0;
}

bool YHttpCacheFile::DownloadRunning() const {
    auto s = Current();
    return s && s->active.load();
}

std::string YHttpCacheFile::JobUrl() const {
    auto s = Current();
    return s ? s->url : std::string();
}

std::string YHttpCacheFile::ContentType() const {
    auto s = Current();
    return s ? s->contentType : std::string();
}

bool YHttpCacheFile::WaitForData(const std::function<bool()>& ready, const std::atomic<bool>* cancel) {
    for (;;) {
        auto s = Current();
        if (!s) return ready();
        std::unique_lock<std::mutex> guard(s->progressLock);
        // Both counters are noted before ready is tested. If data arrives between the test and the
        // wait, they differ and the wait returns at once.
        const uint64_t seen = s->generation;
        const uint64_t wake = m_wake->load();
        // The lock is released while the caller's ready runs, so the download thread is not held
        // up in Notify meanwhile.
        guard.unlock();
        if (ready()) return true;
        // ready is asked once more because the last bytes may have arrived between its first test
        // and the end of the run.
        if (!s->active.load() || (cancel && cancel->load())) return ready();
        guard.lock();
        // Setting cancel does not wake anyone by itself; whoever sets it has to call WakeWaiters
        // as well.
        s->progress.wait(guard, [&] {
            return s->generation != seen || m_wake->load() != wake || !s->active.load() ||
                   (cancel && cancel->load()) || Current() != s;
        });
    }
}

void YHttpCacheFile::WakeWaiters() {
    // Counted before Notify, so a waiter that is just about to sleep sees the change.
    ++*m_wake;
    if (auto s = Current()) s->Notify();
}

} // namespace vek::ynf
