#pragma once
// The byte stream over an HTTP or HTTPS resource: every request is a GET with
// an open-ended "Range: bytes=N-", and a seek makes a new request from the
// new position. Every call blocks the caller for at most the time-out; an
// object is used by one thread at a time.

#include "common/YFile.h"

#include "platform/net/WinInet.h"

#include <string>

class YHttpAsyncFile : public YFileBase {
public:
    YHttpAsyncFile() = default;
    ~YHttpAsyncFile() override;
    YHttpAsyncFile(const YHttpAsyncFile&) = delete;
    YHttpAsyncFile& operator=(const YHttpAsyncFile&) = delete;

    // Null: an HTTP stream is not cloned.
    std::unique_ptr<YFileBase> Clone() const override { return nullptr; }
    // Cookies riding on the URL behind "QUINDLECK" are stored for the URL
    // without them; the URL is escaped, connected to and requested from 0.
    // Fills the content length and type. A second Open closes the first.
    int Open(const std::wstring& url) override;
    // One read; a short read before the known end is retried once with a new
    // request from the same position.
    DWORD Read(void* buffer, DWORD count) override;
    // The same position sends nothing; another makes a new ranged request.
    // -1 when the request fails, and for a position past 0 when the server
    // does not answer with that range (206).
    LONGLONG Seek(LONGLONG position) override;
    // An HTTP/1.1 answer with a known length.
    int IsSeekable() override;
    int RequestPosition(LONGLONG) override { return 0; }
    LONGLONG Tell() override { return position_; }
    LONGLONG GetSize() override { return contentLength_; }
    int Close() override;

    // The first response's Content-Type (at most 63 characters; empty when
    // the server sent none or a longer one), read by the caller after Open.
    std::wstring contentType;
    // The first response's status (after the redirects the layer follows); 0
    // before one came.
    int statusCode = 0;
    // The error of the last read that failed (0: none failed).
    DWORD readError = 0;

private:
    void CloseHandles();

    HINTERNET internet_ = nullptr;
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
    std::wstring scheme_, host_, urlPath_, extra_;
    int port_ = 0;
    std::wstring objectName_;
    std::wstring agent_ = L"CheckFormat";
    LONGLONG position_ = -1;
    LONGLONG contentLength_ = 0;
    int timeout_ = 10000;
};
