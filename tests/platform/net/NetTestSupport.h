#pragma once
// Small helpers of the WinINet tests: owned handles, a session with one
// connection to a test server, reading a whole body, querying headers.

#include "TestServer.h"

#include "platform/net/WinInet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace nettest {

class Handle {
public:
    Handle() = default;
    explicit Handle(HINTERNET h) : h_(h) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    Handle& operator=(Handle&& o) noexcept {
        Reset();
        h_ = o.h_;
        o.h_ = nullptr;
        return *this;
    }
    void Reset(HINTERNET h = nullptr) {
        if (h_) InternetCloseHandle(h_);
        h_ = h;
    }
    HINTERNET Release() {
        HINTERNET h = h_;
        h_ = nullptr;
        return h;
    }
    HINTERNET get() const { return h_; }
    operator HINTERNET() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HINTERNET h_ = nullptr;
};

inline std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// A session and a connection to host:port.
struct Client {
    Handle session;
    Handle connection;
    Client(int port, const std::string& host = "127.0.0.1", const wchar_t* agent = L"NetTest",
           DWORD access = INTERNET_OPEN_TYPE_PRECONFIG, const wchar_t* proxy = nullptr,
           const wchar_t* bypass = nullptr) {
        session.Reset(InternetOpenW(agent, access, proxy, bypass, 0));
        connection.Reset(InternetConnectW(session, Wide(host).c_str(), INTERNET_PORT(port), nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0));
    }
    Handle Open(const wchar_t* verb, const wchar_t* object, DWORD flags = 0,
                const wchar_t* version = L"HTTP/1.1") {
        return Handle(HttpOpenRequestW(connection, verb, object, version, nullptr, nullptr, flags, 0));
    }
    // Children take their parent's options when they are made, so both get it.
    void SetTimeout(DWORD option, DWORD ms) {
        InternetSetOptionW(session, option, &ms, sizeof(ms));
        InternetSetOptionW(connection, option, &ms, sizeof(ms));
    }
};

// The whole body in reads of `chunk` bytes; `error` gets the error that ended it (0 at a clean end).
inline std::string ReadAll(HINTERNET request, DWORD chunk = 4096, DWORD* error = nullptr) {
    std::string body;
    std::string buffer(chunk, '\0');
    for (;;) {
        DWORD got = 0;
        if (!InternetReadFile(request, buffer.data(), chunk, &got)) {
            if (error) *error = GetLastError();
            return body;
        }
        if (got == 0) break;
        body.append(buffer.data(), got);
    }
    if (error) *error = 0;
    return body;
}

// A response header as text (HttpQueryInfoW), or "<error N>".
inline std::string Query(HINTERNET request, DWORD level, DWORD* index = nullptr) {
    wchar_t buffer[4096];
    DWORD size = sizeof(buffer);
    if (!HttpQueryInfoW(request, level, buffer, &size, index))
        return "<error " + std::to_string(GetLastError()) + ">";
    std::wstring w(buffer, size / sizeof(wchar_t));
    return std::string(w.begin(), w.end());
}

inline DWORD QueryNumber(HINTERNET request, DWORD level) {
    DWORD value = 0, size = sizeof(value);
    if (!HttpQueryInfoW(request, level | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr)) return DWORD(-1);
    return value;
}

inline long long ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

} // namespace nettest
