#pragma once
// One HTTP exchange (one URL, no redirects) over a libcurl easy handle that the
// calling thread drives through its own multi handle, so that a call blocks
// only as long as WinINet's would: until the headers are in, until a read is
// filled, or until a time-out or a close from another thread ends it. The
// cancel tokens of the thread that made the exchange end it too
// (ERROR_INTERNET_OPERATION_CANCELLED), at once.

#include "platform/core/Cancel.h"
#include "platform/net/InternetInternal.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace vek::net::detail {

struct TransferSpec {
    std::string url; // absolute, request-line safe
    std::string method = "GET";
    bool sendBody = false;
    std::string body;
    std::vector<std::string> headers; // libcurl header lines
    std::string userAgent;            // empty: none sent
    bool http10 = false;
    bool proxyGiven = false; // false: the environment decides
    std::string proxy;       // with proxyGiven: "" for a direct connection
    std::string user;
    std::string password;
    bool cookies = true;
    std::string slotKey; // server whose connection limit applies
    DWORD slotLimit = 0; // 0: none
};

struct ResponseHead {
    int status = 0;
    std::string version; // "HTTP/1.1"
    std::string reason;
    std::string statusLine;
    std::vector<std::pair<std::string, std::string>> headers;
    bool http09 = false;
};

class HttpTransfer {
public:
    HttpTransfer();
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Waits for a connection slot, then starts the exchange; 0 or the error.
    DWORD Start(TransferSpec spec, const Timeouts& t, const std::atomic<bool>& cancelled);
    // Until the final response's headers are in.
    DWORD WaitHeaders(const Timeouts& t, const std::atomic<bool>& cancelled);
    // Up to n bytes of the body: all n unless the body ends; `got` 0 with 0
    // returned is the end. Bytes received before an error are given first.
    DWORD Read(void* dst, DWORD n, DWORD& got, const Timeouts& t, const std::atomic<bool>& cancelled);
    // Bytes that can be read without waiting; waits for the first when none are buffered.
    DWORD Available(DWORD& n, const Timeouts& t, const std::atomic<bool>& cancelled);
    // Any thread: makes a blocked call look at its cancel flag.
    void Wake();

    const ResponseHead& Head() const { return head_; }
    bool HeadersDone() const { return headersDone_; }

private:
    enum class Phase { Headers, Body };
    using Clock = std::chrono::steady_clock;

    template <class Pred>
    DWORD Pump(Pred enough, Phase phase, const Timeouts& t, const std::atomic<bool>& cancelled);
    DWORD Abort(DWORD error);
    void CollectDone();
    void ReleaseSlot();
    void Resume();
    size_t Buffered() const { return buffer_.size() - readPos_; }

    void OnHeaderLine(const char* data, size_t length);
    size_t OnBody(const char* data, size_t length);

    static size_t HeaderCallback(char* data, size_t size, size_t count, void* self);
    static size_t WriteCallback(char* data, size_t size, size_t count, void* self);
    static int ProgressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded);
    static int PrereqCallback(void* self, char*, char*, int, int);
    static curl_socket_t OpenSocketCallback(void*, curlsocktype, curl_sockaddr* address);

    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    bool attached_ = false;
    TransferSpec spec_;
    bool slotHeld_ = false;

    ResponseHead building_;
    ResponseHead head_;
    bool headersDone_ = false;
    bool connected_ = false;
    bool done_ = false;
    bool paused_ = false;
    DWORD failure_ = 0;
    uint64_t progress_ = 0;
    curl_off_t uploaded_ = 0;
    size_t wanted_ = 0;
    std::string buffer_;
    size_t readPos_ = 0;
    char errorText_[CURL_ERROR_SIZE] = {};
    // The tokens of the thread that made the exchange.
    vek::core::CancelWatch watch_;
};

// Waits for all requests to check their cancel flags (a handle was closed).
void WakeSlotWaiters();

} // namespace vek::net::detail
