#pragma once
// An HTTP resource read with byte ranges: every Seek to a new position sends a
// new ranged request, Read reads its body.

#include "filters/ynf/HttpUrl.h"
#include "filters/ynf/YFileBase.h"

#include <atomic>
#include <string>

namespace vek::ynf {

class YHttpAsyncFile : public YFileBase {
public:
    YHttpAsyncFile(DWORD timeoutMs, const char* agent);
    ~YHttpAsyncFile() override;

    BOOL Open(const char* url) override;
    DWORD Read(void* buffer, DWORD count) override;
    uint64_t Seek(uint64_t position) override;
    // HTTP/1.1 with a known length.
    BOOL IsSeekable() override;
    uint64_t Tell() override { return m_position; }
    uint64_t GetSize() override { return m_contentLength; }
    BOOL Close() override;

    // Replaces the agent text when it is shorter than 260 bytes.
    void SetUserAgent(const char* agent);
    const std::string& UserAgent() const { return m_agent; }
    const std::string& ContentType() const { return m_contentType; }
    DWORD Timeout() const { return m_timeoutMs; }

    // From another thread: ends a call blocked on the connection (it then fails)
    // without touching this object's fields; Close still follows on the owner's thread.
    void Abort();
    // From another thread: ends the request under way (a blocked read or send
    // then fails, and a read cut short is not asked for again) and refuses new
    // ones until the owner's thread calls Resume; the connection stays.
    void Interrupt();
    // On the owner's thread: new requests are sent again; true when an
    // Interrupt came since the last Resume.
    bool Resume();

protected:
    // Sends a request for the body from `position` on with `header` (a ranged
    // request by default); false leaves no request open.
    bool SendRequest(uint64_t position, const std::string& header);
    virtual std::string RequestHeader(uint64_t position);
    void CloseRequest();

    HINTERNET m_internet = nullptr;
    HINTERNET m_connection = nullptr;
    std::atomic<HINTERNET> m_request{nullptr};
    HttpTarget m_target;
    std::string m_agent;
    std::string m_contentType;
    std::string m_version; // of the first answer
    uint64_t m_position = kBadPosition;
    uint64_t m_contentLength = 0;
    DWORD m_timeoutMs;
    std::atomic<HINTERNET> m_abortHandle{nullptr};
    std::atomic<bool> m_interrupted{false};
};

} // namespace vek::ynf
