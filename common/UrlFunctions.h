#pragma once
// URL helpers built on the network layer's URL cracker (InternetCrackUrlW):
// file names, extensions and hosts taken from URLs, validity, and a URL with
// another extension.

#include <string>

namespace Yul {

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
// name and password are dropped. Empty when the URL cannot be split or the
// result would be longer than 2083 characters.
std::wstring ReplaceUrlExtension(const std::wstring& url, const std::wstring& extension);

} // namespace Yul
