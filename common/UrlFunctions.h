#pragma once
// URL texts split into their parts, and the URL helpers built on the split.
// The split follows the WinINet URL cracker: "scheme:" is required; after
// "//" come [user[:password]@]host[:port], then the path from '/' and the
// extra information from '?' or '#'. A part longer than the room a caller
// gives for it fails the split.

#include "platform/core/WinTypes.h"

#include <string>

namespace Yul {

struct UrlParts {
    std::wstring scheme, host, user, password, path, extra;
    int port = 0; // the URL's port, else the scheme's default (0 when it has none)
    bool explicitPort = false;
    bool hasAuthority = false; // "//" followed the scheme
    size_t pathStart = 0;      // offset of the path (or of the extra information) in the URL
};

// Room for each part in characters, the terminator included; 0 for no limit.
struct UrlCapacity {
    size_t scheme = 0, host = 0, path = 0, extra = 0;
};

bool CrackUrl(const std::wstring& url, UrlParts& parts, const UrlCapacity& capacity = {});
// Puts a URL together again without user name and password; the port is
// written when it is not the scheme's default. Empty when the result would
// not fit `maxLength` characters.
std::wstring CreateUrl(const UrlParts& parts, size_t maxLength = 2083);
// The default port of "http", "https" and "ftp"; 0 for other schemes.
int DefaultPortForScheme(const std::wstring& scheme);

// The text after the last '/', '\' or '|' of the URL's path and query; 0 and
// an empty result when the URL cannot be split.
int GetUrlFileName(const std::wstring& url, std::wstring& out);
// The last part of the path (without the query), or the host name when that
// is empty; 0 and an empty result when the URL cannot be split.
int GetUrlFileNameOrHost(const std::wstring& url, std::wstring& out);
// The extension, with its dot, of GetUrlFileNameOrHost's result.
std::wstring GetUrlFileExtension(const std::wstring& url);
// The URL splits with room for a scheme of 31, a host of 255, a path and
// extra information of 2047 characters each.
bool IsValidUrl(const std::wstring& url);
// The URL with its path's extension replaced (see ReplaceFileExtension); user
// name and password are dropped. Empty when the URL cannot be split.
std::wstring ReplaceUrlExtension(const std::wstring& url, const std::wstring& extension);

} // namespace Yul
