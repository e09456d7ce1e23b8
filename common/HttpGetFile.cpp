/*
 * Downloads a URL through WinINet into a file, into memory or to nowhere. HttpGetFile checks its
 * arguments, fills a job record and either runs it on the spot or hands it to a new thread.
 * Running a job opens the session and the URL, lets Transfer move the body piece by piece, and
 * then settles the outcome: buffer and size are handed out, a failed file is deleted and
 * completion is posted last. Jobs share only the atomic values for the id counter, the connect
 * time-out, the open-failed flag and the test switch.
 */
#include "common/HttpGetFile.h"

#include "platform/core/Files.h"
#include "platform/core/Thread.h"
#include "platform/net/WinInet.h"
#include "platform/user/WinUser.h"

#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace Yul {

std::atomic<int> HttpGetFileOpenFailed{0};
std::atomic<int> HttpConnectTimeout{10000};

namespace {

constexpr DWORD kPieceSize = 10240;
constexpr size_t kMaxUrl = 1024;
constexpr size_t kMaxAgent = 512;
constexpr DWORD kOpenFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI | INTERNET_FLAG_PRAGMA_NOCACHE;

std::atomic<int> g_jobCounter{0};
std::atomic<bool> g_failThreadStarts{false};

// Adds in 64 bits so that the step past the largest int cannot overflow, and wraps after
// 2147483646 to 0. When another thread has moved the counter, the exchange reloads `last` and the
// loop computes again, so two callers do not get the same id before the counter wraps.
int NextJobId() {
    int last = g_jobCounter.load();
    int next;
    do {
        next = static_cast<int>((static_cast<long long>(last) + 1) % 2147483647);
    } while (!g_jobCounter.compare_exchange_weak(last, next));
    return next;
}

// A response header as text; room for 63 characters (what the header buffer
// of the downloads holds), false when missing or longer.
bool QueryText(HINTERNET request, DWORD level, std::wstring& value) {
    value.clear();
    wchar_t text[64] = {};
    DWORD size = sizeof text;
    if (!HttpQueryInfoW(request, level, text, &size, nullptr)) return false;
    text[63] = L'\0';
    value = text;
    return true;
}

// The room of 1024 characters includes the terminator, and a longer canonical URL fails. On
// success `length` is the count without the terminator.
bool Canonicalize(const wchar_t* url, std::wstring& canonical) {
    if (!url) return false;
    wchar_t buffer[kMaxUrl];
    DWORD length = kMaxUrl;
    if (!InternetCanonicalizeUrlW(url, buffer, &length, 0)) return false;
    canonical.assign(buffer, length);
    return true;
}

} // namespace

// The record of one download.
struct HttpGetFileJob {
    BOOL toFile = FALSE;
    std::wstring url;
    std::wstring filePath; // the file made for the job; empty when none
    HANDLE file = nullptr; // INVALID_HANDLE_VALUE: read and drop
    int jobId = 0;
    HWND window = nullptr;
    std::wstring agent;
    int byteLimit = -1;
    LONGLONG sizeLimit = -1;
    // The caller's storage. The buffer pointer is set only on success, while the size is updated
    // with the progress of the transfer.
    BYTE** bufferOut = nullptr;
    DWORD* sizeOut = nullptr;
    BOOL synchronous = FALSE;
    // Set when the job runs on a thread of its own.
    bool ownedByJob = false;
    int statusCode = 0;

    int Run();

private:
    int Transfer(HINTERNET request, LONGLONG& total);
    // Posting does not wait for the window, so a busy window does not hold up the download.
    void Post(UINT message, LPARAM value) const {
        if (window) PostMessageW(window, message, static_cast<WPARAM>(jobId), value);
    }
    // Gathers the body for bufferOut and stays empty when that is null.
    std::vector<BYTE> memory_;
};

// Returns 1 when the body ended or the byte limit was reached, 0 on any failure. Cleaning up is
// left to Run, so the early returns need not close or delete anything.
int HttpGetFileJob::Transfer(HINTERNET request, LONGLONG& total) {
    std::wstring text;
    LONGLONG length = -1;
    if (QueryText(request, HTTP_QUERY_CONTENT_LENGTH, text)) length = std::wcstoll(text.c_str(), nullptr, 10);
    Post(HttpGetFileStartMessage(), static_cast<LPARAM>(length));

    // An answer whose status cannot be read is still downloaded, with statusCode left at 0.
    if (QueryText(request, HTTP_QUERY_STATUS_CODE, text)) {
        if (!text.empty()) statusCode = static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
        if (text.empty() || text[0] != L'2') return 0;
    }

    const bool dropped = toFile && file == INVALID_HANDLE_VALUE;
    // A body that is kept and announced longer than its format holds is not read at all.
    const bool limited = sizeLimit >= 0 && !dropped;
    // A byte limit at or below the size limit lets a long body start, as the download is meant to
    // end early. With a size limit of 1000 and an announced length of 5000, a byte limit of 500
    // goes on, while -1 or 2000 is refused here.
    if (limited && length > sizeLimit && (byteLimit == -1 || byteLimit > sizeLimit)) return 0;
    std::unique_ptr<BYTE[]> piece(new (std::nothrow) BYTE[kPieceSize]);
    if (!piece) return 0;
    for (;;) {
        DWORD available = 0;
        if (!InternetQueryDataAvailable(request, &available, 0, 0)) return 0;
        // Zero available bytes does not end the loop by itself; a full piece is asked for, and the
        // end shows as a read of 0 bytes.
        const DWORD want = available == 0 ? kPieceSize : std::min(available, kPieceSize);
        DWORD got = 0;
        if (!InternetReadFile(request, piece.get(), want, &got)) return 0;
        // Stops at the limit, before the bytes past it are kept.
        if (limited && total + LONGLONG(got) > sizeLimit) return 0;
        if (toFile) {
            // A dropped body is not counted, so its total stays at 0.
            if (!dropped) {
                DWORD written = 0;
                // A short write, as on a full disk, fails like a write error.
                if (got && (!WriteFile(file, piece.get(), got, &written, nullptr) || written != got))
                    return 0;
                total += written;
            }
        } else {
            // In memory mode the end returns before the progress message; in file mode the last
            // empty read still posts one.
            if (got == 0) return 1;
            if (bufferOut) {
                // Running out of memory becomes an ordinary failure, so Run still closes its
                // handles and posts completion.
                try {
                    memory_.insert(memory_.end(), piece.get(), piece.get() + got);
                } catch (const std::bad_alloc&) {
                    return 0;
                }
            }
            total += got;
        }
        if (sizeOut) *sizeOut = static_cast<DWORD>(total);
        Post(HttpGetFileProgressMessage(), static_cast<LPARAM>(total));
        // Checked after the piece is kept, so the total can pass the byte limit: with a limit of
        // 100 and a first piece of 10240, all 10240 bytes stay.
        if ((byteLimit != -1 && total >= byteLimit) || got == 0) return 1;
    }
}

int HttpGetFileJob::Run() {
    // Only the job's own thread: a synchronous download keeps its caller's priority.
    if (ownedByJob) SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    int result = 0;
    LONGLONG total = 0;
    if (HINTERNET internet =
            InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)) {
        DWORD timeout = static_cast<DWORD>(HttpConnectTimeout.load());
        // Set on the session before the URL is opened, so that the connection made for it uses
        // this time-out.
        InternetSetOptionW(internet, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
        if (HINTERNET request = InternetOpenUrlW(internet, url.c_str(), nullptr, 0, kOpenFlags, 0)) {
            result = Transfer(request, total);
            InternetCloseHandle(request);
        } else if (synchronous) {
            HttpGetFileOpenFailed = 1;
        }
        InternetCloseHandle(internet);
    }
    if (result && bufferOut && !memory_.empty()) {
        // One byte more than the body for the terminator, which *sizeOut does not count: 5 bytes
        // take an array of 6.
        BYTE* array = new (std::nothrow) BYTE[memory_.size() + 1];
        if (array) {
            std::copy(memory_.begin(), memory_.end(), array);
            array[memory_.size()] = 0;
            *bufferOut = array;
        } else {
            result = 0;
        }
    }
    memory_.clear();
    memory_.shrink_to_fit();
    // Closed before the deletion below: the file was opened without delete sharing, so it could
    // not be deleted while this handle is open.
    if (file && file != INVALID_HANDLE_VALUE) CloseHandle(file);
    file = nullptr;
    if (!result && !filePath.empty()) DeleteFileW(filePath.c_str());
    if (result && sizeOut) *sizeOut = static_cast<DWORD>(total);
    // Comes last, when the buffer, the size and the file are final. The job does not touch the
    // caller's storage after it.
    Post(HttpGetFileCompleteMessage(), result);
    return result;
}

namespace {

// Takes over the record that HttpGetFile released and deletes it when Run is done.
void HttpGetFileThreadProc(void* argument) {
    std::unique_ptr<HttpGetFileJob> job(static_cast<HttpGetFileJob*>(argument));
    job->Run();
}

} // namespace

// Registering the same text gives the same number throughout the system, so a window can register
// the name itself and compare. The static keeps it to one registration per process.
UINT HttpGetFileStartMessage() {
    static const UINT message = RegisterWindowMessageW(L"WM_HTTPGETFILE_START");
    return message;
}

UINT HttpGetFileProgressMessage() {
    static const UINT message = RegisterWindowMessageW(L"WM_HTTPGETFILE_PROGRESS");
    return message;
}

UINT HttpGetFileCompleteMessage() {
    static const UINT message = RegisterWindowMessageW(L"WM_HTTPGETFILE_COMPLETE");
    return message;
}

int HttpGetFile(const wchar_t* url, const wchar_t* filePath, HWND window, int* jobId, BOOL synchronous,
                const wchar_t* agent, int byteLimit, BOOL toFile, BYTE** bufferOut, DWORD* sizeOut,
                int* statusCode, LONGLONG sizeLimit) {
    if (synchronous) HttpGetFileOpenFailed = 0;
    auto job = std::make_unique<HttpGetFileJob>();
    // The URL and the agent are checked before the file is created, because creating it empties an
    // existing file of that name.
    if (!Canonicalize(url, job->url)) return 0;
    job->agent = agent ? agent : L"";
    if (job->agent.size() >= kMaxAgent) return 0;
    // Registered before any job can post.
    HttpGetFileStartMessage();
    HttpGetFileProgressMessage();
    HttpGetFileCompleteMessage();

    job->toFile = toFile;
    if (toFile && filePath) {
        job->file = CreateFileW(filePath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (job->file == INVALID_HANDLE_VALUE) return 0;
        job->filePath = filePath;
    } else if (toFile) {
        // Tells Transfer to read the body and drop it.
        job->file = INVALID_HANDLE_VALUE;
    }

    job->jobId = NextJobId();
    // Stored before the job starts, since its messages can arrive before this function returns.
    if (jobId) *jobId = job->jobId;
    job->window = window;
    job->byteLimit = byteLimit;
    job->sizeLimit = sizeLimit;
    job->bufferOut = bufferOut;
    job->sizeOut = sizeOut;
    job->synchronous = synchronous;
    // Cleared before the start as well; doing it later could wipe out what a fast job has already
    // stored.
    if (bufferOut) *bufferOut = nullptr;
    if (sizeOut) *sizeOut = 0;

    if (synchronous) {
        const int result = job->Run();
        if (statusCode) *statusCode = job->statusCode;
        return result;
    }
    job->ownedByJob = true;
    HttpGetFileJob* record = job.get();
    if (g_failThreadStarts.load() ||
        _beginthread(HttpGetFileThreadProc, 0, record) == static_cast<uintptr_t>(-1)) {
        // No thread, no job: nothing is posted and the new file goes again.
        if (record->file && record->file != INVALID_HANDLE_VALUE) {
            CloseHandle(record->file);
            DeleteFileW(record->filePath.c_str());
        }
        return 0;
    }
    // The job may already be finished and its record deleted, so nothing in the record may be used
    // from here on.
    job.release(); // the thread owns it now
    return 1;
}

// The canonical form serves only as a check; the URL is opened as it was given. The body is not
// read.
int HttpGetStatusCode(const wchar_t* url) {
    std::wstring canonical;
    if (!Canonicalize(url, canonical)) return 0;
    HINTERNET internet = InternetOpenW(L"HttpGetFile", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!internet) return -1;
    int status = -1;
    if (HINTERNET request = InternetOpenUrlW(internet, url, nullptr, 0, kOpenFlags, 0)) {
        std::wstring text;
        if (QueryText(request, HTTP_QUERY_STATUS_CODE, text) && !text.empty())
            status = static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
        InternetCloseHandle(request);
    }
    InternetCloseHandle(internet);
    return status;
}

namespace testing {

// Passing 2147483646 makes the next id 0, which shows the wrap.
void SetHttpJobCounter(int lastId) {
    g_jobCounter = lastId;
}

void FailHttpJobThreadStarts(bool fail) {
    g_failThreadStarts = fail;
}

} // namespace testing

} // namespace Yul
