#pragma once
// What an entry of a playlist file may name, and where it leads. A list the
// user keeps on disk names local files (relative to its own folder) and
// network streams; a list that came over the network names network streams
// only, its relative entries read against the list's own address, as a web
// page's links are. Schemes the player does not play (javascript:, data:,
// FFmpeg's pipe: and concat:, the player's own command links) are dropped
// from every list.

#include <string>

namespace vek::online {

// The scheme of a URL in lower case ("http" for "HTTP://x"), or empty when the
// text does not start with one. A single letter before ':' is a drive, not a
// scheme.
std::wstring UrlScheme(const std::wstring& text);

// A network address of a scheme the player opens as a stream: http, https,
// rtsp, rtsps, rtmp, rtmps, mms, mmsh, mmst, mmsu, avis, ogms, veks, vekp2p;
// the scheme in any case, something after "://".
bool IsPlayableStreamAddress(const std::wstring& text);

// `reference` read against the absolute URL `base` (RFC 3986, section 5.2):
// "a.mp3", "../a.mp3", "/a.mp3", "//host/a.mp3", "?q". Dot segments never
// climb above the root of the base's host. Empty when `base` has no scheme
// and host.
std::wstring ResolveUrlReference(const std::wstring& base, const std::wstring& reference);

// The local path of a "file:" URL ("file:///a%20b.avi" is "/a b.avi"); empty
// for one naming another host or no absolute path.
std::wstring FileUrlToPath(const std::wstring& url);

// Where one entry of a playlist leads. `listUrl` is the address the list came
// from (empty for a list on disk); `folder` is the folder relative entries of
// a list on disk are read against (empty: they stay as written). False when
// the entry is dropped, and always for an entry holding a NUL (it would name
// the file before the NUL).
bool ResolvePlaylistEntry(const std::wstring& entry, const std::wstring& listUrl, const std::wstring& folder,
                          std::wstring& resolved);

} // namespace vek::online
