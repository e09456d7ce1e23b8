/*
 * Runs one HTTP exchange on the calling thread: Start takes a per-server slot and sets up a
 * libcurl easy handle, then WaitHeaders, Read and Available turn the multi loop in Pump until what
 * they wait for has come. During that loop libcurl calls back into the object, so headersDone_,
 * buffer_ and progress_ change on the same thread and need no lock. Other threads reach in through
 * the cancel flag, the cancel watch and curl_multi_wakeup. The slot counts are shared by the whole
 * process and go back when a transfer finishes, is aborted or is destroyed.
 */
#include "platform/net/HttpTransfer.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <unordered_map>

#include <sys/socket.h>

namespace vek::net::detail {
namespace {

// Above this many unread bytes (or the size of the read under way, when
// larger) the transfer pauses until the caller reads.
constexpr size_t kPauseAt = 1 << 20;

// Requests active at once for one server, as WinINet limits them.
class ConnectionSlots {
public:
    // Blocks until the count for key is below limit, then takes a slot and returns 0; on any other
    // result no slot was taken and Release must not be called. With a limit of 2 and two requests
    // active, a third waits. Cancellation is tested first, so a cancelled caller does not take a
    // free slot.
    DWORD Acquire(const std::string& key, DWORD limit, DWORD timeoutMs, const std::atomic<bool>& cancelled,
                  const vek::core::CancelWatch& watch) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::unique_lock<std::mutex> lock(lock_);
        for (;;) {
            if (cancelled || watch.Cancelled()) return ERROR_INTERNET_OPERATION_CANCELLED;
            if (DWORD(active_[key]) < limit) break;
            auto now = std::chrono::steady_clock::now();
            if (IsLimited(timeoutMs) && now >= deadline) return ERROR_INTERNET_TIMEOUT;
            auto wait = std::chrono::milliseconds(200);
            // The cast rounds down, so 0.4 ms left would become a wait of 0 and the loop would
            // spin; the extra millisecond lets the deadline pass during the wait.
            if (IsLimited(timeoutMs))
                wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                          std::chrono::milliseconds(1));
            changed_.wait_for(lock, wait);
        }
        ++active_[key];
        return 0;
    }
    void Release(const std::string& key) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            auto it = active_.find(key);
            if (it != active_.end() && --it->second <= 0) active_.erase(it);
        }
        // Waiters for different servers share one condition variable, so waking a single thread
        // could pick one whose server is still full and leave the right one asleep.
        changed_.notify_all();
    }
    void WakeAll() { changed_.notify_all(); }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::unordered_map<std::string, int> active_;
};

ConnectionSlots& Slots() {
    static ConnectionSlots* slots = new ConnectionSlots; // used until the last request ends
    return *slots;
}

// Results not listed become ERROR_INTERNET_CONNECTION_ABORTED. The easy handle must still exist,
// because certificate failures are told apart by asking it for the verify result.
DWORD MapCurlError(CURLcode code, CURL* easy, const char* errorText) {
    switch (code) {
    case CURLE_OK:
        return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP3:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_PEER_FAILED_VERIFICATION: {
        // libcurl checks the host name itself and says so only in its message.
        if (std::strstr(errorText, "subject name") || std::strstr(errorText, "host name"))
            return ERROR_INTERNET_SEC_CERT_CN_INVALID;
        long verify = 0;
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
        if (verify == 9 || verify == 10)
            return ERROR_INTERNET_SEC_CERT_DATE_INVALID;             // not yet valid, expired
        if (verify == 62) return ERROR_INTERNET_SEC_CERT_CN_INVALID; // X509_V_ERR_HOSTNAME_MISMATCH
        return ERROR_INTERNET_INVALID_CA;
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_OUT_OF_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_ABORTED_BY_CALLBACK:
        return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_LOGIN_DENIED:
        return ERROR_INTERNET_LOGIN_FAILURE;
    default:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

// Expects the line end to be removed already. In the example the first space is at 8, the code
// runs from 9 up to 12 and the reason is what follows. A line without a space sets only the
// version.
void ParseStatusLine(const std::string& line, ResponseHead& head) {
    // "HTTP/1.1 200 OK"; the reason may be missing.
    head.statusLine = line;
    size_t sp = line.find(' ');
    head.version = line.substr(0, sp);
    if (sp == std::string::npos) return;
    size_t codeBegin = line.find_first_not_of(' ', sp);
    if (codeBegin == std::string::npos) return;
    size_t codeEnd = line.find(' ', codeBegin);
    std::string code =
        line.substr(codeBegin, codeEnd == std::string::npos ? std::string::npos : codeEnd - codeBegin);
    head.status = 0;
    // Reads digits up to the first other character: "200" goes 2, 20, 200. Stopping once the value
    // passes 999 keeps a long run of digits from overflowing the int.
    for (char c : code) {
        if (c < '0' || c > '9') break;
        head.status = head.status * 10 + (c - '0');
        if (head.status > 999) break;
    }
    if (codeEnd != std::string::npos) head.reason = Trim(std::string_view(line).substr(codeEnd + 1));
}

} // namespace

void WakeSlotWaiters() {
    Slots().WakeAll();
}

HttpTransfer::HttpTransfer() {
    multi_ = curl_multi_init();
}

// libcurl wants the easy handle out of the multi handle before either is cleaned up, and the
// header list must outlive the easy handle that refers to it.
HttpTransfer::~HttpTransfer() {
    watch_.Unwake(); // before the multi handle it wakes goes
    if (attached_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    curl_slist_free_all(headerList_);
    ReleaseSlot();
}

// Can be called repeatedly: slotHeld_ lets one call through per acquired slot, so CollectDone,
// Abort and the destructor do not release a slot that belongs to another request.
void HttpTransfer::ReleaseSlot() {
    if (!slotHeld_) return;
    slotHeld_ = false;
    Slots().Release(spec_.slotKey);
}

void HttpTransfer::Wake() {
    if (multi_) curl_multi_wakeup(multi_);
}

// Ends the exchange for good. done_ and failure_ stay set, so later calls get the same error from
// Pump, while bytes already in buffer_ are kept.
DWORD HttpTransfer::Abort(DWORD error) {
    failure_ = error;
    if (attached_) {
        curl_multi_remove_handle(multi_, easy_); // the connection is dropped, not reused
        attached_ = false;
    }
    done_ = true;
    ReleaseSlot();
    return error;
}

// Only sets the exchange up: nothing is sent until Pump first runs. Failures before the slot is
// held set failure_ alone, and WaitHeaders recognises them by attached_ and done_ both being
// false.
DWORD HttpTransfer::Start(TransferSpec spec, const Timeouts& t, const std::atomic<bool>& cancelled) {
    // libcurl keeps the CURLOPT_POSTFIELDS pointer without copying the bytes, so the body has to
    // live in the object until the transfer ends.
    spec_ = std::move(spec);
    if (!multi_) return failure_ = ERROR_NOT_ENOUGH_MEMORY;
    if (watch_.Cancelled()) return failure_ = ERROR_INTERNET_OPERATION_CANCELLED;
    // A cancel from another thread wakes the poll below and the slot wait.
    watch_.OnCancel([this] {
        curl_multi_wakeup(multi_);
        WakeSlotWaiters();
    });
    if (spec_.slotLimit) {
        DWORD error = Slots().Acquire(spec_.slotKey, spec_.slotLimit, t.connect, cancelled, watch_);
        if (error) return failure_ = error;
        slotHeld_ = true;
    }
    easy_ = curl_easy_init();
    if (!easy_) return Abort(ERROR_NOT_ENOUGH_MEMORY);
    PrepareEasy(easy_, spec_.cookies);
    curl_easy_setopt(easy_, CURLOPT_URL, spec_.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpTransfer::HeaderCallback);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpTransfer::WriteCallback);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::ProgressCallback);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    // Runs once a connection is ready and before the request goes out, which is when Pump changes
    // from the connect time-out to the others.
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &HttpTransfer::PrereqCallback);
    curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &HttpTransfer::OpenSocketCallback);
    // A status line that is not HTTP's ("ICY 200 OK") makes the whole answer the body.
    curl_easy_setopt(easy_, CURLOPT_HTTP09_ALLOWED, 1L);
    // The object name goes out as the caller wrote it.
    curl_easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
    // Without this a proxy's reply to CONNECT would reach HeaderCallback, and its blank line would
    // set headersDone_ before the server had answered.
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION,
                     spec_.http10 ? long(CURL_HTTP_VERSION_1_0) : long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (IsLimited(t.connect)) curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, long(t.connect));
    if (!spec_.userAgent.empty()) curl_easy_setopt(easy_, CURLOPT_USERAGENT, spec_.userAgent.c_str());
    if (spec_.proxyGiven) curl_easy_setopt(easy_, CURLOPT_PROXY, spec_.proxy.c_str());
    if (!spec_.user.empty() || !spec_.password.empty()) {
        curl_easy_setopt(easy_, CURLOPT_USERNAME, spec_.user.c_str());
        curl_easy_setopt(easy_, CURLOPT_PASSWORD, spec_.password.c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
    }
    if (spec_.method == "HEAD") {
        curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else if (spec_.method == "POST") {
        curl_easy_setopt(easy_, CURLOPT_POST, 1L);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, spec_.body.data());
        // The size is given even when it is 0, since libcurl would otherwise measure the body with
        // strlen and stop at the first zero byte.
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                         curl_off_t(spec_.sendBody ? spec_.body.size() : 0));
    } else {
        // POSTFIELDS makes the request a POST, so a GET with a body needs its own name put back;
        // CUSTOMREQUEST replaces just that word.
        if (spec_.method != "GET" || spec_.sendBody)
            curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, spec_.method.c_str());
        if (spec_.sendBody) {
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, spec_.body.data());
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(spec_.body.size()));
        }
    }
    for (const std::string& line : spec_.headers) {
        // A failed append returns null and leaves the old list intact, so headerList_ still holds
        // it for the destructor to free.
        curl_slist* next = curl_slist_append(headerList_, line.c_str());
        if (!next) return Abort(ERROR_NOT_ENOUGH_MEMORY);
        headerList_ = next;
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return Abort(ERROR_INTERNET_INTERNAL_ERROR);
    attached_ = true;
    return 0;
}

// Run after each perform. The slot goes back as soon as libcurl is done, so another request can
// start while this one's buffered bytes are still unread.
void HttpTransfer::CollectDone() {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        done_ = true;
        ReleaseSlot();
        if (msg->data.result != CURLE_OK) failure_ = MapCurlError(msg->data.result, easy_, errorText_);
    }
}

// Lifts the pause set by OnBody, using the same threshold, so that the held bytes are accepted
// instead of being refused again.
void HttpTransfer::Resume() {
    if (!paused_ || done_) return;
    if (Buffered() >= std::max(kPauseAt, wanted_)) return;
    // Cleared before the call because OnBody may run inside it and pause again; clearing it
    // afterwards would lose that new pause.
    paused_ = false;
    curl_easy_pause(easy_, CURLPAUSE_CONT); // may deliver the held bytes at once
}

// Drives the transfer until enough() holds, the exchange ends or the idle time reaches the limit
// of the current stage. enough() is tested first, so data already there satisfies a call even
// after a failure or cancel. A transfer that ended normally returns 0 without enough() holding, so
// callers check what they got.
template <class Pred>
DWORD HttpTransfer::Pump(Pred enough, Phase phase, const Timeouts& t, const std::atomic<bool>& cancelled) {
    // Time without progress counts from the start of the call, as WinINet's
    // time-outs count from each socket operation.
    auto lastProgress = Clock::now();
    uint64_t seen = progress_;
    for (;;) {
        if (enough()) return 0;
        if (done_) return failure_;
        if (cancelled || watch_.Cancelled()) return Abort(ERROR_INTERNET_OPERATION_CANCELLED);
        Resume();
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK) return Abort(ERROR_INTERNET_INTERNAL_ERROR);
        CollectDone();
        if (enough() || done_) continue;
        const auto now = Clock::now();
        if (progress_ != seen) {
            seen = progress_;
            lastProgress = now;
        }
        DWORD limit;
        // The limit follows the stage. Before the connection is up, 2000 ms are added so that
        // libcurl's own time-out fires first: 30000 becomes 32000 here. While headers are awaited,
        // the send limit applies until uploaded_ reaches the body size, then the receive limit.
        if (!connected_)
            limit = IsLimited(t.connect) ? t.connect + 2000
                                         : kNoLimit; // libcurl keeps the exact connect time-out
        else if (phase == Phase::Body)
            limit = t.dataReceive;
        else if (spec_.sendBody && uploaded_ < curl_off_t(spec_.body.size()))
            limit = t.dataSend;
        else
            limit = t.controlReceive;
        long waitMs = 1000;
        if (IsLimited(limit)) {
            const auto idle =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - lastProgress).count();
            if (idle >= long(limit)) return Abort(ERROR_INTERNET_TIMEOUT);
            // Sleeps no longer than the time left: with a limit of 5000 ms and 4700 ms idle, the
            // poll lasts at most 300 ms.
            waitMs = std::min(waitMs, long(limit) - long(idle));
        }
        curl_multi_poll(multi_, nullptr, 0, int(std::max(waitMs, 1L)), nullptr);
    }
}

DWORD HttpTransfer::WaitHeaders(const Timeouts& t, const std::atomic<bool>& cancelled) {
    if (!attached_ && !done_) return failure_ ? failure_ : ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    DWORD error = Pump([this] { return headersDone_; }, Phase::Headers, t, cancelled);
    if (headersDone_) return 0;
    if (error) return error;
    if (failure_) return failure_;
    // Finished with nothing at all: an empty HTTP/0.9 answer.
    head_ = ResponseHead{200, "HTTP/0.9", "OK", "HTTP/0.9 200 OK", {}, true};
    headersDone_ = true;
    return 0;
}

DWORD HttpTransfer::Read(void* dst, DWORD n, DWORD& got, const Timeouts& t,
                         const std::atomic<bool>& cancelled) {
    got = 0;
    if (n == 0) return 0;
    // Raises the pause threshold for this call. A read of 4 MiB would otherwise stall at about 1
    // MiB, paused and never filled.
    wanted_ = n;
    DWORD error = Pump([this, n] { return Buffered() >= n; }, Phase::Body, t, cancelled);
    wanted_ = 0;
    // A wait that ends in cancellation hands out nothing. After other errors the buffered bytes go
    // first, and the error shows once the buffer is empty.
    if (error == ERROR_INTERNET_OPERATION_CANCELLED) return error;
    const size_t take = std::min<size_t>(Buffered(), n);
    if (take) {
        std::memcpy(dst, buffer_.data() + readPos_, take);
        readPos_ += take;
        got = DWORD(take);
        if (readPos_ == buffer_.size()) {
            buffer_.clear();
            readPos_ = 0;
        }
        return 0;
    }
    return error ? error : failure_;
}

DWORD HttpTransfer::Available(DWORD& n, const Timeouts& t, const std::atomic<bool>& cancelled) {
    n = 0;
    DWORD error = Pump([this] { return Buffered() > 0; }, Phase::Body, t, cancelled);
    if (error == ERROR_INTERNET_OPERATION_CANCELLED) return error;
    n = DWORD(std::min<size_t>(Buffered(), 0xFFFFFFFFu));
    if (n) return 0;
    return error ? error : failure_;
}

void HttpTransfer::OnHeaderLine(const char* data, size_t length) {
    ++progress_;
    if (headersDone_) return; // trailers of a chunked body
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // A new status line starts over, which drops the headers of an interim answer such as 100
    // Continue.
    if (line.compare(0, 5, "HTTP/") == 0) {
        building_ = ResponseHead{};
        ParseStatusLine(line, building_);
        return;
    }
    if (line.empty()) {
        // 1xx answers are interim: the final status line follows.
        if (building_.status >= 200 || building_.status == 0) {
            head_ = std::move(building_);
            building_ = ResponseHead{};
            headersDone_ = true;
        }
        return;
    }
    // A line that begins with a blank continues the previous header: "X: a" followed by "  b"
    // gives the value "a b".
    if (line[0] == ' ' || line[0] == '\t') {
        if (!building_.headers.empty()) building_.headers.back().second += " " + Trim(line);
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    building_.headers.emplace_back(Trim(std::string_view(line).substr(0, colon)),
                                   Trim(std::string_view(line).substr(colon + 1)));
}

size_t HttpTransfer::OnBody(const char* data, size_t length) {
    ++progress_;
    if (!headersDone_) {
        // No header came: an HTTP/0.9 answer, whose body is everything the server sends.
        head_ = ResponseHead{200, "HTTP/0.9", "OK", "HTTP/0.9 200 OK", {}, true};
        headersDone_ = true;
    }
    // With the pause code libcurl keeps these bytes and delivers them again after Resume, so they
    // must not be appended here. The test looks at the backlog before this delivery, so the buffer
    // can pass the threshold by one delivery.
    if (Buffered() >= std::max(kPauseAt, wanted_)) {
        paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Consumed bytes are dropped once they fill about half the buffer, so small reads do not each
    // move the rest.
    if (readPos_ > 0 && readPos_ >= buffer_.size() / 2) {
        buffer_.erase(0, readPos_);
        readPos_ = 0;
    }
    buffer_.append(data, length);
    return length;
}

size_t HttpTransfer::HeaderCallback(char* data, size_t size, size_t count, void* self) {
    static_cast<HttpTransfer*>(self)->OnHeaderLine(data, size * count);
    return size * count;
}

size_t HttpTransfer::WriteCallback(char* data, size_t size, size_t count, void* self) {
    return static_cast<HttpTransfer*>(self)->OnBody(data, size * count);
}

// libcurl calls this even when nothing moves, so only a changed count is progress; otherwise a
// stalled upload would never time out. A nonzero return would abort the transfer.
int HttpTransfer::ProgressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto* t = static_cast<HttpTransfer*>(self);
    if (uploaded != t->uploaded_) {
        t->uploaded_ = uploaded;
        ++t->progress_;
    }
    return 0;
}

// Sockets of requests must not leak into the programs the player starts.
curl_socket_t HttpTransfer::OpenSocketCallback(void*, curlsocktype, curl_sockaddr* address) {
    // The flag is set as the socket is made, leaving no moment in which another thread could start
    // a program that inherits it.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int HttpTransfer::PrereqCallback(void* self, char*, char*, int, int) {
    auto* t = static_cast<HttpTransfer*>(self);
    t->connected_ = true;
    ++t->progress_;
    return CURL_PREREQFUNC_OK;
}

} // namespace vek::net::detail
