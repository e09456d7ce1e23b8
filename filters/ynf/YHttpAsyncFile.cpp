// HTTP reading with byte ranges over the WinINet layer.

#include "filters/ynf/YHttpAsyncFile.h"

#include <cstdio>
#include <cstring>

namespace vek::ynf {

// Reads an HTTP resource through one open request whose body continues at m_position. Open sets up
// session and connection and sends the first request through the virtual Seek; a Seek elsewhere
// replaces the request, and Read consumes the body and moves the position along. The owner's
// thread makes these calls, while Abort and Interrupt may come from another one and therefore
// touch only atomic members. After an Interrupt, requests fail until Resume.
YHttpAsyncFile::YHttpAsyncFile(DWORD timeoutMs, const char* agent)
    : YFileBase(kHttp), m_agent(agent ? agent : ""), m_timeoutMs(timeoutMs) {}

YHttpAsyncFile::~YHttpAsyncFile() {
    YHttpAsyncFile::Close();
}

void YHttpAsyncFile::SetUserAgent(const char* agent) {
    // The text is used when Open creates the session, so a change reaches the server from the next
    // Open on.
    if (agent && std::strlen(agent) < 260) m_agent = agent;
}

BOOL YHttpAsyncFile::Open(const char* url) {
    Close();
    if (!url) return FALSE;
    std::string prepared = url;
    ApplyUrlCookies(prepared);
    const std::string escaped = EscapeUrl(prepared);
    if (!CrackHttpUrl(escaped, m_target)) return FALSE;
    m_internet = InternetOpenA(m_agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!m_internet) return FALSE;
    // Abort reads this atomic copy, since m_internet belongs to the owner's thread. It is set
    // before connecting, so Abort can already act then.
    m_abortHandle = m_internet;
    SetAllTimeouts(m_internet, m_timeoutMs);
    m_connection = InternetConnectA(m_internet, m_target.host.c_str(), m_target.port, nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0);
    if (!m_connection) {
        Close();
        return FALSE;
    }
    // With no valid position the Seek below cannot take its shortcut and must send a request.
    m_position = kBadPosition;
    m_contentLength = 0;
    // The subclass's request (Seek is virtual) learns the length and type.
    if (Seek(0) != 0) {
        Close();
        return FALSE;
    }
    const HttpAnswer answer = QueryAnswer(m_request);
    // An unknown length becomes 0, which makes IsSeekable false and turns off the repeated request
    // in Read.
    m_contentLength = answer.contentLength > 0 ? static_cast<uint64_t>(answer.contentLength) : 0;
    m_contentType = answer.contentType;
    m_version = answer.version;
    SetName(url);
    return TRUE;
}

std::string YHttpAsyncFile::RequestHeader(uint64_t position) {
    char line[64];
    // Open-ended range: position 1000 gives "Range: bytes=1000-", from there to the end of the
    // resource.
    std::snprintf(line, sizeof line, "Range: bytes=%lld-", static_cast<long long>(position));
    return line;
}

void YHttpAsyncFile::CloseRequest() {
    // The exchange lets either this thread or Interrupt get the handle, so it is closed once.
    if (HINTERNET old = m_request.exchange(nullptr)) InternetCloseHandle(old);
}

bool YHttpAsyncFile::SendRequest(uint64_t position, const std::string& header) {
    CloseRequest();
    if (!m_connection) return false;
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
    if (m_target.secure) flags |= INTERNET_FLAG_SECURE;
    HINTERNET request =
        HttpOpenRequestA(m_connection, "GET", m_target.objectName.c_str(), "HTTP/1.1", nullptr, nullptr, flags, 0);
    if (!request) return false;
    if (!header.empty())
        HttpAddRequestHeadersA(request, header.c_str(), static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    m_request = request;
    // Tested once the request can be found: an Interrupt before ends it here, one after closes it.
    if (m_interrupted.load() || !HttpSendRequestA(request, nullptr, 0, nullptr, 0)) {
        CloseRequest();
        return false;
    }
    // If the answer does not fit the position, reading on would return bytes from the wrong place,
    // so the request is dropped.
    if (!AnswerStartsAt(QueryAnswer(request), position)) {
        CloseRequest();
        return false;
    }
    return true;
}

uint64_t YHttpAsyncFile::Seek(uint64_t position) {
    if (position == m_position && m_request) return position;
    if (!SendRequest(position, RequestHeader(position))) {
        // The old request is gone by now, so the position is invalidated and the next Seek has to
        // ask again.
        m_position = kBadPosition;
        return kBadPosition;
    }
    m_position = position;
    return position;
}

DWORD YHttpAsyncFile::Read(void* buffer, DWORD count) {
    HINTERNET request = m_request;
    if (!request || !buffer || count == 0) return 0;
    const uint64_t before = m_position;
    DWORD got = 0;
    if (!InternetReadFile(request, buffer, count, &got)) got = 0;
    // With a length of 1000, a read of 200 at 900 that gets 100 has reached the end and is done.
    // One that gets 40 stops at 940 and is repeated from 900.
    if (got < count && m_contentLength > 0 && before + got < m_contentLength && !m_interrupted.load()) {
        // The body ended early (a dropped connection): ask again from where this
        // read began, once. A server that cannot answer ranges keeps what came.
        if (SendRequest(before, RequestHeader(before))) {
            DWORD again = 0;
            if (!InternetReadFile(m_request, buffer, count, &again)) again = 0;
            // The second read fills the buffer from its start again, so its count replaces the
            // first one and is not added.
            got = again;
        }
    }
    m_position = before + got;
    return got;
}

BOOL YHttpAsyncFile::IsSeekable() {
    return m_version == "HTTP/1.1" && m_contentLength > 0;
}

void YHttpAsyncFile::Abort() {
    if (HINTERNET session = m_abortHandle.load()) InternetCloseHandle(session);
}

void YHttpAsyncFile::Interrupt() {
    // The flag is set before the handle is taken. SendRequest stores the handle first and then
    // tests the flag, so one of the two sides notices the other.
    m_interrupted = true;
    if (HINTERNET request = m_request.exchange(nullptr)) InternetCloseHandle(request);
}

bool YHttpAsyncFile::Resume() {
    // Reading and clearing in one step, so an Interrupt coming at the same time is either reported
    // now or kept for the next Resume.
    return m_interrupted.exchange(false);
}

BOOL YHttpAsyncFile::Close() {
    // Closed from the inside out: request, connection, session. The interrupted flag is left
    // alone, so a reopened object still refuses requests until Resume.
    CloseRequest();
    if (m_connection) InternetCloseHandle(m_connection);
    if (m_internet) InternetCloseHandle(m_internet);
    m_connection = m_internet = nullptr;
    m_abortHandle = nullptr;
    m_position = kBadPosition;
    m_contentLength = 0;
    SetName(nullptr);
    return TRUE;
}

} // namespace vek::ynf
