#pragma once
// Internals of the WinINet layer: the handle table and its objects, the
// process-wide settings, URL splitting shared by the URL functions, requests
// and cookies, and the libcurl share that holds the cookie jar.

#include "platform/net/WinInet.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vek::net::detail {

constexpr DWORD kNoLimit = 0xFFFFFFFFu;

struct Timeouts {
    DWORD connect = 60000;
    DWORD controlSend = 30000;
    DWORD controlReceive = 30000;
    DWORD dataSend = 30000;
    DWORD dataReceive = 30000;
    DWORD retries = 5;
};
// 0 and 0xFFFFFFFF: no limit.
inline bool IsLimited(DWORD ms) {
    return ms != 0 && ms != kNoLimit;
}

enum class Kind { Session, Connection, Request };

class InternetObject {
public:
    explicit InternetObject(Kind kind) : kind(kind) {}
    virtual ~InternetObject() = default;
    InternetObject(const InternetObject&) = delete;
    InternetObject& operator=(const InternetObject&) = delete;

    const Kind kind;
    HINTERNET handle = nullptr;
    std::shared_ptr<InternetObject> parent;
    std::atomic<DWORD_PTR> context{0};
    std::atomic<bool> closed{false};

    Timeouts GetTimeouts() const {
        std::lock_guard<std::mutex> lock(optionLock_);
        return timeouts_;
    }
    void SetTimeouts(const Timeouts& t) {
        std::lock_guard<std::mutex> lock(optionLock_);
        timeouts_ = t;
    }
    // Called once, on the closing thread, when the handle is closed: wakes
    // whatever call waits on the object.
    virtual void OnClose() {}

protected:
    mutable std::mutex optionLock_;
    Timeouts timeouts_;
};

class Session : public InternetObject {
public:
    Session() : InternetObject(Kind::Session) {}
    std::string agent; // guarded by optionLock_ after creation (INTERNET_OPTION_USER_AGENT)
    DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
    std::string proxy;
    std::string bypass;
    DWORD flags = 0;

    std::string Agent() const {
        std::lock_guard<std::mutex> lock(optionLock_);
        return agent;
    }
    void SetAgent(std::string value) {
        std::lock_guard<std::mutex> lock(optionLock_);
        agent = std::move(value);
    }
};

class Connection : public InternetObject {
public:
    Connection() : InternetObject(Kind::Connection) {}
    std::shared_ptr<Session> session;
    std::string server;
    INTERNET_PORT port = 0;
    std::string user;
    std::string password;
    DWORD flags = 0;
};

// ---- handle table ----
// Registers the object (a child of `parentHandle` when given) and gives it a handle.
HINTERNET RegisterObject(const std::shared_ptr<InternetObject>& object, HINTERNET parentHandle);
std::shared_ptr<InternetObject> LookupObject(HINTERNET handle);
// Closes the handle and every handle below it; false for an unknown handle.
bool CloseObject(HINTERNET handle);

// ---- process-wide settings ----
Timeouts DefaultTimeouts();
void SetDefaultTimeouts(const Timeouts& t);
DWORD MaxConnsPerServer(bool http10);
void SetMaxConnsPerServer(bool http10, DWORD value);

// ---- requests (HttpApi.cpp) ----
std::shared_ptr<InternetObject> MakeRequest(const std::shared_ptr<Connection>& connection, std::string verb,
                                            std::string object, std::string version, std::string referrer,
                                            std::vector<std::string> acceptTypes, DWORD flags);
// The URL of the request's last response (after redirects), empty before sending.
std::string RequestUrl(InternetObject& request);

// ---- URL splitting (UrlFunctions.cpp) ----
struct Span {
    size_t begin = 0;
    size_t length = 0;
    bool present = false;
};
struct UrlSplit {
    Span scheme, host, user, password, path, extra;
    INTERNET_SCHEME nScheme = INTERNET_SCHEME_UNKNOWN;
    INTERNET_PORT port = 0;
    bool explicitPort = false;
    bool hasAuthority = false;
};
// 0 or the WinINet error for a URL that cannot be split.
DWORD SplitUrl(std::string_view url, UrlSplit& out);
DWORD SplitUrl(std::wstring_view url, UrlSplit& out);
INTERNET_SCHEME SchemeFromName(std::string_view name);
INTERNET_PORT DefaultPortForScheme(INTERNET_SCHEME scheme);

// An http or https URL in its parts (bytes); false when it is not one.
struct HttpUrl {
    bool secure = false;
    std::string host; // without brackets
    INTERNET_PORT port = 80;
    std::string path; // from '/', never empty
    std::string query;
};
bool ParseHttpUrl(std::string_view url, HttpUrl& out);
// "http(s)://host[:port]" + target, the host bracketed when it holds ':'. Bytes
// the request line cannot carry (controls, space, above 0x7E) are escaped.
std::string BuildUrl(bool secure, const std::string& host, INTERNET_PORT port, const std::string& target);

// ---- strings ----
std::string ToAnsi(LPCWSTR text); // null -> empty
std::string ToAnsi(LPCWSTR text, size_t length);
std::wstring FromAnsi(std::string_view bytes);
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string Trim(std::string_view s);

// ---- libcurl ----
void EnsureCurl();
// The process-wide share: cookie jar, DNS cache, connections, TLS sessions.
CURLSH* SharedCurl();
// Applies the share and the trust anchors to a new easy handle.
void PrepareEasy(CURL* easy, bool cookies);

// ---- cookies ----
DWORD SetCookie(std::string_view url, const std::string* name, std::string_view data);
DWORD GetCookies(std::string_view url, std::string& out);

} // namespace vek::net::detail
