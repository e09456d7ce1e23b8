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
// Downloads the SAMI file beside a media on the web into `target`: the media's
// address with the extension "smi" ("avis://" read over http), then with
// "SMI". Whole files only, as long as the subtitle readers take. False when
// the media has no such address, the server does not answer 200 for it, or
// neither download succeeds (a failed download leaves no target behind).
// Synchronous: never on a thread that must not wait.
bool FetchCompanionSami(const std::wstring& media, const std::wstring& target);

} // namespace Yul
