#pragma once
// How the HTTP byte stream turns the URL it is given into its requests: the
// cookie items riding on the URL behind the marker "QUINDLECK", the escaping
// of the URL, and the target of every GET request (object name, port, TLS).
// YHttpAsyncFile makes the requests.

#include <string>
#include <utility>
#include <vector>

namespace Yul {

struct HttpFileTarget {
    std::wstring scheme, host, urlPath, extra;
    int port = 80;
    std::wstring objectName; // the path without its leading '/', then the extra information
    bool secure = false;     // "https": the requests go over TLS
};

using CookieList = std::vector<std::pair<std::wstring, std::wstring>>;

// Looks for "QUINDLECK" in the first 2048 characters. Found at offset 1 or
// more: `url` ends in front of it and the "name=value" items behind it
// (separated by ';', up to the first item without '=') go to `cookies`, to be
// stored for the shortened URL. A marker at offset 0 is left alone.
void SplitCookieMarker(std::wstring& url, CookieList& cookies);
// The URL in the thread's ANSI code page with every byte 0x00-0x21 and
// 0x7F-0xFF written as "%XX" (upper case), converted back. Empty when it
// cannot be converted.
std::wstring EscapeRequestUrl(const std::wstring& url);
// Splits an escaped URL into the request target; false for a URL of 2048
// characters or more, or one that does not split.
bool MakeHttpFileTarget(const std::wstring& escapedUrl, HttpFileTarget& target);

} // namespace Yul
