/*
 * Streams an HTTP resource through WinINet with three nested handles (session, connection,
 * request) and, in position_, the offset the next read delivers. Open makes the first two and lets
 * Seek(0) send the first GET, then takes length, type and status from that answer. Read advances
 * position_, and Seek replaces the request when the wanted offset differs. Open must come first,
 * since Seek needs the connection to make a request and Read needs the request.
 */
#include "common/YHttpAsyncFile.h"

#include "common/HttpFileRequest.h"
#include "common/TextConversions.h"

#include <cwchar>
#include <iterator>

namespace {

// Header texts are read into room for 63 characters and the terminator, so a
// longer value counts as missing.
constexpr size_t kHeaderRoom = 64;

bool QueryHeader(HINTERNET request, DWORD level, std::wstring& value) {
    value.clear();
    wchar_t text[kHeaderRoom] = {};
    // HttpQueryInfoW takes the room in bytes, not characters: 64 characters of 2 bytes make 128.
    DWORD size = sizeof text;
    if (!request || !HttpQueryInfoW(request, level, text, &size, nullptr)) return false;
    text[kHeaderRoom - 1] = L'\0';
    value = text;
    return true;
}

} // namespace

YHttpAsyncFile::~YHttpAsyncFile() {
    CloseHandles();
}

void YHttpAsyncFile::CloseHandles() {
    // Handles are closed from the innermost outwards, and each is nulled so that a second call
    // finds nothing to close.
    for (HINTERNET* handle : {&request_, &connection_, &internet_}) {
        if (*handle) InternetCloseHandle(*handle);
        *handle = nullptr;
    }
}

int YHttpAsyncFile::Close() {
    CloseHandles();
    return 1;
}

int YHttpAsyncFile::Open(const std::wstring& url) {
    CloseHandles();
    // No valid offset equals -1, so the Seek(0) below cannot return early and does send the first
    // request.
    position_ = -1;
    contentLength_ = 0;
    contentType.clear();
    statusCode = 0;
    readError = 0;

    std::wstring shortened = url;
    Yul::CookieList cookies;
    Yul::SplitCookieMarker(shortened, cookies);
    for (const auto& [cookieName, cookieData] : cookies)
        InternetSetCookieW(shortened.c_str(), cookieName.c_str(), cookieData.c_str());

    const std::wstring escaped = Yul::EscapeRequestUrl(shortened);
    if (escaped.empty()) return 0;
    Yul::HttpFileTarget target;
    if (!Yul::MakeHttpFileTarget(escaped, target)) return 0;
    scheme_ = target.scheme;
    host_ = target.host;
    urlPath_ = target.urlPath;
    extra_ = target.extra;
    port_ = target.port;
    objectName_ = target.objectName;

    internet_ = InternetOpenW(agent_.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (internet_) {
        // The time-outs (10000 ms each) are set on the session before InternetConnectW, because
        // handles made from it inherit its options.
        DWORD timeout = static_cast<DWORD>(timeout_);
        for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT,
                             INTERNET_OPTION_CONTROL_SEND_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT,
                             INTERNET_OPTION_DATA_RECEIVE_TIMEOUT})
            InternetSetOptionW(internet_, option, &timeout, sizeof timeout);
        connection_ = InternetConnectW(internet_, host_.c_str(), static_cast<INTERNET_PORT>(port_), nullptr,
                                       nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    }
    if (!internet_ || !connection_ || Seek(0) < 0) {
        CloseHandles();
        return 0;
    }
    std::wstring text;
    if (QueryHeader(request_, HTTP_QUERY_CONTENT_LENGTH, text)) {
        const long long length = std::wcstoll(text.c_str(), nullptr, 10);
        // A negative or unparsable length becomes 0, which Read and IsSeekable take as unknown.
        contentLength_ = length > 0 ? length : 0;
    }
    if (QueryHeader(request_, HTTP_QUERY_CONTENT_TYPE, text)) contentType = text;
    DWORD status = 0, size = sizeof status;
    if (HttpQueryInfoW(request_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        statusCode = static_cast<int>(status);
    return 1;
}

LONGLONG YHttpAsyncFile::Seek(LONGLONG position) {
    // Reads move position_ along, so seeking to where reading stopped is free: after 4096 bytes
    // from 0, Seek(4096) returns here, while Seek(0) sends a new GET.
    if (position == position_) return position;
    if (!connection_ || position < 0) return -1;
    if (request_) InternetCloseHandle(request_);
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
    if (Yul::EqualsNoCase(scheme_, L"https")) flags |= INTERNET_FLAG_SECURE;
    request_ =
        HttpOpenRequestW(connection_, L"GET", objectName_.c_str(), L"HTTP/1.1", nullptr, nullptr, flags, 0);
    if (!request_) return -1;
    const std::wstring range = L"Range: bytes=" + std::to_wstring(position) + L"-";
    bool sent = HttpAddRequestHeadersW(request_, range.c_str(), DWORD(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW) &&
                HttpSendRequestW(request_, nullptr, 0, nullptr, 0);
    // From 0 a plain 200 answer will do, as the whole resource starts at the same byte as the
    // range.
    if (sent && position > 0) {
        // Bytes from anywhere else (a server that ignores the range and sends
        // the whole resource, an error page) must not pass for the data here.
        DWORD status = 0, size = sizeof status;
        sent = HttpQueryInfoW(request_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                              nullptr) &&
               status == 206;
    }
    if (!sent) {
        InternetCloseHandle(request_);
        request_ = nullptr;
        return -1;
    }
    position_ = position;
    return position;
}

DWORD YHttpAsyncFile::Read(void* buffer, DWORD count) {
    if (!request_ || position_ < 0) return 0;
    DWORD got = 0;
    if (!InternetReadFile(request_, buffer, count, &got)) {
        readError = GetLastError();
        return 0;
    }
    // A short read before the known end means the connection was cut: the
    // bytes are dropped and read again by a new request from the same place.
    // A short read that reaches the end is just the end.
    if (got < count && contentLength_ > 0 && position_ + LONGLONG(got) < contentLength_) {
        // With a length of 1000 and a read of 200 at 900, getting 60 stops at 960 and comes here;
        // getting 100 reaches 1000 and does not.
        const LONGLONG from = position_;
        // Without this, Seek would see its own position and send nothing; on success it sets
        // position_ back to the same offset.
        position_ = -1;
        if (Seek(from) < 0) {
            readError = ERROR_INTERNET_CONNECTION_RESET;
            return 0;
        }
        got = 0;
        // The second read is kept even when short again, so one Read makes at most one new
        // request.
        if (!InternetReadFile(request_, buffer, count, &got)) {
            readError = GetLastError();
            return 0;
        }
    }
    position_ += got;
    return got;
}

int YHttpAsyncFile::IsSeekable() {
    std::wstring version;
    // The version comes from the current request, the length from the one Open made. Seek does not
    // consult this answer; callers have to ask first.
    return QueryHeader(request_, HTTP_QUERY_VERSION, version) && version == L"HTTP/1.1" && contentLength_ > 0;
}
