#pragma once
// URL preparation shared by the HTTP readers: the cookie marker, escaping and
// the split into the parts a WinINet request needs.

#include "platform/net/WinInet.h"

#include <cstdint>
#include <string>

namespace vek::ynf {

inline constexpr char kCookieMarker[] = "QUINDLECK";
inline constexpr size_t kMaxUrlLength = 2048;

// When the URL holds the marker at its third character or later, cuts the URL
// two characters before it and sets the name=value pairs that follow (";"
// between pairs; a pair without "=" ends the list) as cookies of the cut URL.
void ApplyUrlCookies(std::string& url);

// Every byte of value 32 or less or above 126 becomes "%XX" (upper-case digits).
std::string EscapeUrl(const std::string& url);

struct HttpTarget {
    std::string scheme;
    std::string host;
    std::string path;
    std::string extra;
    INTERNET_PORT port = 80;
    std::string objectName; // the path without its leading "/", then the extra information
    bool secure = false;
};

// Splits an escaped URL (shorter than 2048 characters) into its parts; false
// when it is too long or does not parse.
bool CrackHttpUrl(const std::string& escapedUrl, HttpTarget& target);

// The five WinINet time-outs (connect, control and data, receive and send) set to one value.
void SetAllTimeouts(HINTERNET handle, DWORD ms);

// The first answer line's values: status, version, Content-Length (-1 absent),
// and where a Content-Range starts (-1 absent).
struct HttpAnswer {
    DWORD status = 0;
    std::string version;
    int64_t contentLength = -1;
    int64_t rangeStart = -1;
    std::string contentType;
};
HttpAnswer QueryAnswer(HINTERNET request);

// Whether an answer to a request for the body from `position` on carries the
// body from exactly there. Statuses of 400 and more fail; a range request
// (position above 0) needs 206 starting at the position, since a 200 answer
// (a server ignoring ranges) starts the body elsewhere.
bool AnswerStartsAt(const HttpAnswer& answer, uint64_t position);

} // namespace vek::ynf
