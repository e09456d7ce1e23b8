// HTTP requests: HttpOpenRequest and its headers, sending (with the body, and
// the write-then-end form), redirects, reading, the response queries, and
// InternetOpenUrl.

#include "platform/net/HttpTransfer.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <cwchar>

namespace vek::net::detail {
namespace {

// Counts redirects followed, not requests sent. Execute starts at hop 0 and stops following when
// hop reaches 20, so one send makes at most 21 requests.
constexpr int kMaxRedirects = 20;

// State behind a request handle. Two locks split the work: op is held for the whole of a send,
// read, write or query, possibly for as long as the network takes, while transferLock is held just
// long enough to copy or swap a pointer and a string. OnClose and RequestUrl use transferLock
// alone, so they don't have to wait for a call that is blocked on the server.
class Request : public InternetObject {
public:
    Request() : InternetObject(Kind::Request) {}

    // Shared ownership keeps the server name, credentials and session alive while the request
    // exists. Execute reads them again at the start of a send.
    std::shared_ptr<Connection> connection;
    std::string verb;
    std::string object;
    std::string version;
    // INTERNET_FLAG_* bits, set by MakeRequest. Execute reads the secure, redirect and cookie
    // bits, and CurlHeaderLines the cache bits.
    DWORD flags = 0;

    // One call at a time works on a request; InternetCloseHandle does not take this.
    std::mutex op;
    // SendEx moves to Writing; Send and End go to Open before the transfer and to Sent after it
    // succeeds, so a failed send is left in Open. Reads and response queries need Sent, while
    // InternetWriteFile and End need Writing. Sending again from Sent is allowed and replaces the
    // earlier response.
    enum class State { Open, Writing, Sent } state = State::Open; // op
    std::vector<std::pair<std::string, std::string>> headers;     // op
    // Gathered by SendEx and InternetWriteFile while the state is Writing, then taken by End as
    // the whole body.
    std::string pendingBody;                                      // op
    // Written with both locks held, so holding either one is enough to read it.
    std::shared_ptr<HttpTransfer> current;                        // op; also under transferLock for Wake

    std::mutex transferLock;
    // The URL of the latest hop, so after a redirect it differs from the one the request was
    // opened with. It is empty until the first send.
    std::string url; // transferLock
    // Set once by OnClose and not reset, so a closed request can't be sent again. It is atomic
    // because the thread inside Execute reads it without sharing a lock with the closing thread.
    std::atomic<bool> cancelled{false};

    // Runs on the closing thread while another thread may be blocked inside a transfer with op
    // held. Taking op here would make the close wait for the very call it has to interrupt.
    void OnClose() override {
        // Must come before current is read. If the copy below picks up the older transfer, then
        // SetCurrent runs later and Execute's check right after it sees the flag; otherwise the
        // copy is the new transfer and gets woken. In the opposite order a close could slip
        // between the two and be missed.
        cancelled = true;
        std::shared_ptr<HttpTransfer> t;
        {
            std::lock_guard<std::mutex> lock(transferLock);
            t = current;
        }
        // Called after transferLock is released. The local shared_ptr keeps the transfer alive
        // even if Execute swaps in the next hop's transfer meanwhile.
        if (t) t->Wake();
        WakeSlotWaiters();
    }

    // Swaps the transfer and its URL under one lock, so RequestUrl and OnClose don't see one
    // changed without the other. The caller holds op as well.
    void SetCurrent(std::shared_ptr<HttpTransfer> t, const std::string& newUrl) {
        std::lock_guard<std::mutex> lock(transferLock);
        current = std::move(t);
        url = newUrl;
    }
};

// Sets the last error and returns FALSE, so a caller can fail in one return statement.
BOOL FailHttp(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The request behind a handle, or null with the error set.
std::shared_ptr<Request> RequestOf(HINTERNET handle) {
    auto object = LookupObject(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The kind check is what makes the static cast below valid: session and connection handles
    // come out of the same lookup.
    if (object->kind != Kind::Request) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return std::static_pointer_cast<Request>(object);
}

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Returns the first match, ignoring case. When a name occurs more than once, the later entries are
// not reached through this.
HeaderList::iterator FindHeader(HeaderList& list, std::string_view name) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (EqualsNoCase(it->first, name)) return it;
    return list.end();
}

bool HasHeader(const HeaderList& list, std::string_view name) {
    for (const auto& h : list)
        if (EqualsNoCase(h.first, name)) return true;
    return false;
}

// Removes every entry with the name, duplicates included. erase returns the position after the
// removed entry, so the iterator is advanced by hand just for the entries that stay.
void RemoveHeaders(HeaderList& list, std::string_view name) {
    for (auto it = list.begin(); it != list.end();)
        it = EqualsNoCase(it->first, name) ? list.erase(it) : it + 1;
}

// Applies a block of header lines to the list one by one. A bad line is skipped and its error
// remembered while the lines after it are still applied, so a nonzero result does not mean the
// list is unchanged; with several bad lines the last error is returned. REPLACE is tested first,
// then ADD_IF_NEW, then the coalesce flags, and with none of these the line is appended even if
// the name is already there.
DWORD AddHeaderLines(HeaderList& list, std::string_view text, DWORD modifiers) {
    DWORD result = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Splitting at LF leaves the CR of a CRLF pair at the end of the line. It has to go before
        // the control character check, which would otherwise reject normal CRLF input.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0'))
            line.remove_suffix(1);
        // Blank lines are skipped without an error, so a block may end in one or more line breaks.
        if (Trim(line).empty()) continue;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            result = ERROR_HTTP_INVALID_HEADER;
            continue;
        }
        std::string name = Trim(line.substr(0, colon));
        std::string value = Trim(line.substr(colon + 1));
        // A control character could split the line on the wire.
        bool control = false;
        for (char c : line)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) control = true;
        // A tab passes the control check because it may stand inside a value, but a name with a
        // space or tab in it is refused. "Bad Name: x" therefore gives ERROR_HTTP_INVALID_HEADER.
        if (control || name.empty() || name.find_first_of(" \t") != std::string::npos) {
            result = ERROR_HTTP_INVALID_HEADER;
            continue;
        }
        auto existing = FindHeader(list, name);
        if (modifiers & HTTP_ADDREQ_FLAG_REPLACE) {
            if (existing == list.end()) {
                // REPLACE alone needs an existing header. Together with ADD, the combination Send
                // and SendEx use, a missing header is added instead.
                if (!(modifiers & HTTP_ADDREQ_FLAG_ADD)) {
                    result = ERROR_HTTP_HEADER_NOT_FOUND;
                    continue;
                }
                // Replacing with an empty value means removal, so when the header is absent there
                // is nothing to do and no error. The branch below erases the header when it is
                // there.
                if (!value.empty()) list.emplace_back(std::move(name), std::move(value));
            } else if (value.empty()) {
                list.erase(existing);
            } else {
                existing->second = std::move(value);
            }
        } else if (modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) {
            if (existing != list.end()) {
                result = ERROR_HTTP_HEADER_ALREADY_EXISTS;
                continue;
            }
            list.emplace_back(std::move(name), std::move(value));
        } else if (modifiers &
                   (HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA | HTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON)) {
            // Joins the new value to the first existing one: "a" followed by "b" becomes "a, b",
            // or "a; b" with the semicolon flag. If both flags are given, the semicolon wins.
            if (existing == list.end())
                list.emplace_back(std::move(name), std::move(value));
            else
                existing->second +=
                    ((modifiers & HTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON) ? "; " : ", ") + value;
        } else {
            list.emplace_back(std::move(name), std::move(value));
        }
    }
    return result;
}

// ---- proxies given to InternetOpen ----

std::vector<std::string> Tokens(std::string_view s, const char* separators) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = s.find_first_of(separators, pos);
        if (end == std::string_view::npos) end = s.size();
        if (end > pos) out.emplace_back(s.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

std::string ProxyFor(const std::string& list, bool secure) {
    std::string generic, http, https, socks;
    for (const std::string& token : Tokens(list, " \t;")) {
        const size_t eq = token.find('=');
        const size_t scheme = token.find("://");
        if (eq != std::string::npos && (scheme == std::string::npos || eq < scheme)) {
            std::string key = token.substr(0, eq);
            std::string value = token.substr(eq + 1);
            if (EqualsNoCase(key, "http"))
                http = value;
            else if (EqualsNoCase(key, "https"))
                https = value;
            else if (EqualsNoCase(key, "socks"))
                socks = value;
        } else if (generic.empty()) {
            generic = token;
        }
    }
    std::string chosen = secure ? https : http;
    if (chosen.empty()) chosen = generic;
    if (chosen.empty() && !socks.empty())
        return socks.find("://") == std::string::npos ? "socks4://" + socks : socks;
    // A proxy written without a scheme is taken as an HTTP proxy, also when it serves https URLs.
    if (!chosen.empty() && chosen.find("://") == std::string::npos) chosen = "http://" + chosen;
    return chosen;
}

// Matches the whole text against a pattern where * stands for any run of characters, including
// none; ASCII case is ignored. It works without recursion by remembering only the latest star.
// With "*ab" and "aab", the star first takes nothing, 'b' then fails against the second 'a', the
// star is widened to one character and the rest matches.
bool GlobMatch(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Mismatch after a star: let that star take one more character and retry the pattern
            // from just behind it. Going back to the latest star is enough, since an earlier star
            // could not reach a match this one misses.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern must be stars, which can match nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Tells whether a host is on the bypass list, so that it is reached without the proxy.
bool Bypassed(const std::string& bypass, const std::string& host) {
    for (std::string token : Tokens(bypass, " \t;,")) {
        if (EqualsNoCase(token, "<local>")) {
            // A local name has no dot. The colon test keeps out IPv6 literals such as "::1", which
            // have no dot either.
            if (host.find('.') == std::string::npos && host.find(':') == std::string::npos) return true;
            continue;
        }
        const size_t scheme = token.find("://");
        if (scheme != std::string::npos) token.erase(0, scheme + 3);
        if (GlobMatch(token, host)) return true;
    }
    return false;
}

// Fills in the proxy fields for one hop. An empty proxy with proxyGiven set means a direct
// connection, which differs from proxyGiven being false, where the environment decides. Execute
// calls this for each hop because a redirect can change both the host and the scheme.
void ChooseProxy(const Session& session, const HttpUrl& url, TransferSpec& spec) {
    if (session.accessType == INTERNET_OPEN_TYPE_DIRECT) {
        spec.proxyGiven = true;
        spec.proxy.clear();
    } else if (session.accessType == INTERNET_OPEN_TYPE_PROXY) {
        spec.proxyGiven = true;
        spec.proxy = Bypassed(session.bypass, url.host) ? std::string() : ProxyFor(session.proxy, url.secure);
    } else {
        spec.proxyGiven = false; // http_proxy, https_proxy, all_proxy, no_proxy
    }
}

// ---- sending ----

std::vector<std::string> CurlHeaderLines(const HeaderList& headers, DWORD flags, bool hasBody) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : headers) {
        if (EqualsNoCase(name, "Content-Length")) continue; // the body's real size is sent
        // An empty value needs the semicolon form, because "Name:" would suppress the header
        // instead of sending it empty.
        lines.push_back(value.empty() ? name + ";" : name + ": " + value);
    }
    // libcurl's own defaults that WinINet does not send.
    if (!HasHeader(headers, "Accept")) lines.push_back("Accept:");
    if (!HasHeader(headers, "Expect")) lines.push_back("Expect:");
    // With a body, libcurl would add a form content type by default. This stops it unless the
    // caller has chosen a type.
    if (hasBody && !HasHeader(headers, "Content-Type")) lines.push_back("Content-Type:");
    if ((flags & (INTERNET_FLAG_RELOAD | INTERNET_FLAG_PRAGMA_NOCACHE)) && !HasHeader(headers, "Pragma"))
        lines.push_back("Pragma: no-cache");
    if ((flags & INTERNET_FLAG_RELOAD) && !HasHeader(headers, "Cache-Control"))
        lines.push_back("Cache-Control: no-cache");
    return lines;
}

// Percent-encodes spaces, control characters and bytes from 0x7F up, and leaves the rest as it is.
// A '%' is not touched, so text that is already encoded isn't encoded twice. Byte 0xE9 becomes
// "%E9": the high four bits index 'E' and the low four '9'.
std::string EscapeForRequestLine(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F) {
            out.push_back('%');
            out.push_back(hex[u >> 4]);
            out.push_back(hex[u & 15]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// A Location (absolute or relative) against the URL it answered.
std::string ResolveLocation(const std::string& base, const std::string& location) {
    CURLU* u = curl_url();
    if (!u) return {};
    std::string result;
    if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, EscapeForRequestLine(location).c_str(), CURLU_NON_SUPPORT_SCHEME) ==
            CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK && text) result = text;
        // The text belongs to libcurl and has to be released with curl_free after it has been
        // copied.
        curl_free(text);
    }
    curl_url_cleanup(u);
    return result;
}

// First value with the name, or empty. A missing header and one with an empty value look the same
// to the caller.
std::string HeaderValue(const ResponseHead& head, std::string_view name) {
    for (const auto& h : head.headers)
        if (EqualsNoCase(h.first, name)) return h.second;
    return {};
}

// Lowers ASCII letters without consulting the locale, so the slot key for a host is the same
// whatever locale the program runs in.
std::string LowerHttp(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Sends the request and follows redirects; `op` is held.
DWORD Execute(Request& r, std::string body, bool hasBody) {
    const std::shared_ptr<Connection> connection = r.connection;
    const std::shared_ptr<Session> session = connection->session;
    const bool secure = r.flags & INTERNET_FLAG_SECURE;
    // Port 0 on the connection means the default for the scheme, which is 443 for https and 80 for
    // http.
    const INTERNET_PORT port = connection->port
                                   ? connection->port
                                   : (secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    std::string url = BuildUrl(secure, connection->server, port, r.object);
    std::string method = r.verb;
    HeaderList headers = r.headers;
    std::string user = connection->user;
    std::string password = connection->password;
    const bool http10 = EqualsNoCase(Trim(r.version), "HTTP/1.0");
    for (int hop = 0;; ++hop) {
        HttpUrl here;
        if (!ParseHttpUrl(url, here)) return ERROR_INTERNET_INVALID_URL;
        TransferSpec spec;
        spec.url = url;
        spec.method = method;
        spec.sendBody = hasBody;
        // Copied rather than moved, since a 307 or 308 redirect has to send the same body again on
        // the next hop.
        spec.body = body;
        spec.headers = CurlHeaderLines(headers, r.flags, hasBody);
        spec.userAgent = session->Agent();
        // Cuts the agent text at the first CR or LF, which would otherwise start a new header
        // line. When there is neither, find_first_of returns npos, the largest value, and min
        // keeps the full length.
        spec.userAgent.resize(std::min(spec.userAgent.size(), spec.userAgent.find_first_of("\r\n")));
        spec.http10 = http10;
        ChooseProxy(*session, here, spec);
        spec.user = user;
        spec.password = password;
        spec.cookies = !(r.flags & INTERNET_FLAG_NO_COOKIES);
        // Host and port identify the server for the connection limit, so "Example.com" and
        // "example.com" on port 443 share the key "example.com:443".
        spec.slotKey = LowerHttp(here.host) + ":" + std::to_string(here.port);
        spec.slotLimit = MaxConnsPerServer(http10);

        auto transfer = std::make_shared<HttpTransfer>();
        // The transfer is published before it starts, so a close on another thread can find it and
        // wake it.
        r.SetCurrent(transfer, url);
        if (r.cancelled)
            return ERROR_INTERNET_OPERATION_CANCELLED; // closed before the transfer could be woken
        const Timeouts timeouts = r.GetTimeouts();
        DWORD error = transfer->Start(std::move(spec), timeouts, r.cancelled);
        if (!error) error = transfer->WaitHeaders(timeouts, r.cancelled);
        if (error) return error;

        // The caller wants to see redirects itself, so the 3xx response counts as a normal
        // success.
        if (r.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) return 0;
        const int status = transfer->Head().status;
        // Other 3xx codes, such as 304, are handed to the caller like any final response.
        if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return 0;
        if (hop >= kMaxRedirects) return 0; // the caller sees the last redirect
        // A redirect that can't be followed is not an error. Without a Location, or with one that
        // doesn't resolve to a URL ParseHttpUrl accepts, the redirect response itself becomes the
        // result.
        const std::string location = HeaderValue(transfer->Head(), "Location");
        if (location.empty()) return 0;
        const std::string next = ResolveLocation(url, location);
        HttpUrl there;
        if (next.empty() || !ParseHttpUrl(next, there)) return 0; // not ours to follow
        // Leaving https for http fails the send unless the caller allowed it by flag. The test
        // compares neighbouring hops, so it also applies when an http request was first redirected
        // to https.
        if (here.secure && !there.secure && !(r.flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP))
            return ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR;
        // A POST answered by 301 or 302, and anything but HEAD answered by 303, goes on as a GET
        // without a body. Other cases keep the method and the body: a POST answered by 307 is
        // posted again, and a PUT answered by 302 stays a PUT.
        if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            hasBody = false;
            body.clear();
            // Content-Type described the body that has just been dropped.
            RemoveHeaders(headers, "Content-Type");
        }
        if (!EqualsNoCase(here.host, there.host) || here.port != there.port) {
            // Credentials stay with the server they were meant for.
            RemoveHeaders(headers, "Authorization");
            RemoveHeaders(headers, "Cookie");
            // A Host header set by the caller names the old server and would be wrong for the new
            // one.
            RemoveHeaders(headers, "Host");
            user.clear();
            password.clear();
        }
        url = next;
    }
}

// ---- queries ----

const char* HeaderNameFor(DWORD id) {
    static const char* const kNames[] = {"MIME-Version",
                                         "Content-Type",
                                         "Content-Transfer-Encoding",
                                         "Content-ID",
                                         "Content-Description",
                                         "Content-Length",
                                         "Content-Language",
                                         "Allow",
                                         "Public",
                                         "Date",
                                         "Expires",
                                         "Last-Modified",
                                         "Message-ID",
                                         "URI",
                                         "Derived-From",
                                         "Cost",
                                         "Link",
                                         "Pragma",
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         "Connection",
                                         "Accept",
                                         "Accept-Charset",
                                         "Accept-Encoding",
                                         "Accept-Language",
                                         "Authorization",
                                         "Content-Encoding",
                                         "Forwarded",
                                         "From",
                                         "If-Modified-Since",
                                         "Location",
                                         "Orig-URI",
                                         "Referer",
                                         "Retry-After",
                                         "Server",
                                         "Title",
                                         "User-Agent",
                                         "WWW-Authenticate",
                                         "Proxy-Authenticate",
                                         "Accept-Ranges",
                                         "Set-Cookie",
                                         "Cookie",
                                         nullptr,
                                         "Refresh",
                                         "Content-Disposition",
                                         "Age",
                                         "Cache-Control",
                                         "Content-Base",
                                         "Content-Location",
                                         "Content-MD5",
                                         "Content-Range",
                                         "ETag",
                                         "Host",
                                         "If-Match",
                                         "If-None-Match",
                                         "If-Range",
                                         "If-Unmodified-Since",
                                         "Max-Forwards",
                                         "Proxy-Authorization",
                                         "Range",
                                         "Transfer-Encoding",
                                         "Upgrade",
                                         "Vary",
                                         "Via",
                                         "Warning",
                                         "Expect",
                                         "Proxy-Connection",
                                         "Unless-Modified-Since"};
    return id < sizeof(kNames) / sizeof(kNames[0]) ? kNames[id] : nullptr;
}

// Gives out a result by the WinINet length convention. If the buffer is null or too small, *length
// becomes the size needed and nothing is copied; on success it becomes reportOnSuccess, which for
// text is smaller than the size copied. The caller must have checked that length is not null.
BOOL PutResult(const void* data, DWORD size, DWORD reportOnSuccess, LPVOID buffer, LPDWORD length) {
    if (!buffer || *length < size) {
        *length = size;
        return FailHttp(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, data, size);
    *length = reportOnSuccess;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The size needed counts the terminating NUL but the size reported on success does not. For "200"
// in the narrow form a caller must provide 4 bytes and gets 3 back. In the wide form both are
// counted in bytes, not characters.
BOOL PutText(const std::string& bytes, bool wide, LPVOID buffer, LPDWORD length) {
    if (wide) {
        const std::wstring text = FromAnsi(bytes);
        std::wstring withNul = text;
        withNul.push_back(L'\0');
        return PutResult(withNul.data(), DWORD(withNul.size() * sizeof(wchar_t)),
                         DWORD(text.size() * sizeof(wchar_t)), buffer, length);
    }
    return PutResult(bytes.c_str(), DWORD(bytes.size() + 1), DWORD(bytes.size()), buffer, length);
}

// Finds the value as text first, from the request or the response, and converts it to the form the
// flags ask for at the end. It takes op, so a query made during a send waits for that send to
// finish.
BOOL QueryInfo(HINTERNET handle, DWORD level, LPVOID buffer, LPDWORD length, LPDWORD index, bool wide) {
    if (!length) return FailHttp(ERROR_INVALID_PARAMETER);
    auto r = RequestOf(handle);
    if (!r) return FALSE;
    std::lock_guard<std::mutex> lock(r->op);
    const DWORD id = level & HTTP_QUERY_HEADER_MASK;
    // Request queries read the headers stored on the handle. Those that CurlHeaderLines adds are
    // not among them, and they can be asked for before anything is sent.
    const bool requestSide = level & HTTP_QUERY_FLAG_REQUEST_HEADERS;
    const ResponseHead* head = nullptr;
    if (!requestSide) {
        if (r->state != Request::State::Sent || !r->current || !r->current->HeadersDone())
            return FailHttp(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        head = &r->current->Head();
    }
    // Selects among repeated headers, counting from 0. With two Set-Cookie headers, a caller
    // starting at 0 gets the first and index 1, then the second and index 2, and the third call
    // fails with ERROR_HTTP_HEADER_NOT_FOUND, which ends the enumeration.
    const DWORD wantedIndex = index ? *index : 0;
    std::string value;
    bool indexed = false;
    auto lookup = [&](std::string_view name) -> bool {
        DWORD seen = 0;
        const HeaderList& list = requestSide ? r->headers : head->headers;
        for (const auto& h : list) {
            if (!EqualsNoCase(h.first, name)) continue;
            if (seen++ == wantedIndex) {
                value = h.second;
                indexed = true;
                return true;
            }
        }
        return false;
    };
    switch (id) {
    case HTTP_QUERY_STATUS_CODE:
        if (requestSide) return FailHttp(ERROR_HTTP_INVALID_QUERY_REQUEST);
        value = std::to_string(head->status);
        break;
    case HTTP_QUERY_STATUS_TEXT:
        if (requestSide) return FailHttp(ERROR_HTTP_INVALID_QUERY_REQUEST);
        value = head->reason;
        break;
    case HTTP_QUERY_VERSION:
        value = requestSide ? r->version : head->version;
        break;
    case HTTP_QUERY_REQUEST_METHOD:
        // The verb the request was opened with, even if a redirect turned the last hop into a GET.
        value = r->verb;
        break;
    case HTTP_QUERY_RAW_HEADERS:
    case HTTP_QUERY_RAW_HEADERS_CRLF: {
        // The two raw forms differ in the separator alone: CRLF, or a single NUL. The NUL has to
        // be passed with an explicit length, as it would otherwise end the text at once.
        const char* sep = id == HTTP_QUERY_RAW_HEADERS_CRLF ? "\r\n" : std::string_view("\0", 1).data();
        const size_t sepLen = id == HTTP_QUERY_RAW_HEADERS_CRLF ? 2 : 1;
        const HeaderList& list = requestSide ? r->headers : head->headers;
        value = requestSide ? r->verb + " " + r->object + " " + r->version : head->statusLine;
        value.append(sep, sepLen);
        for (const auto& h : list) {
            value += h.first + ": " + h.second;
            value.append(sep, sepLen);
        }
        // One more separator after the last header closes the list, as the blank line does in an
        // HTTP message.
        value.append(sep, sepLen);
        break;
    }
    case HTTP_QUERY_CUSTOM: {
        // For a custom query the buffer carries the header name in and the value out, so it can't
        // be null even when the caller just wants the size. The name is copied before the result
        // overwrites it, and a buffer that is too small is left as it was, so the name is still
        // there for a second call.
        if (!buffer) return FailHttp(ERROR_INVALID_PARAMETER);
        std::string name = wide ? ToAnsi(static_cast<const wchar_t*>(buffer))
                                : std::string(static_cast<const char*>(buffer));
        if (name.find(':') != std::string::npos) name.resize(name.find(':'));
        if (!lookup(Trim(name))) return FailHttp(ERROR_HTTP_HEADER_NOT_FOUND);
        break;
    }
    default: {
        const char* name = HeaderNameFor(id);
        if (!name) return FailHttp(ERROR_HTTP_INVALID_QUERY_REQUEST);
        if (!lookup(name)) return FailHttp(ERROR_HTTP_HEADER_NOT_FOUND);
        break;
    }
    }
    BOOL ok;
    // The numeric forms parse the leading digits of the text, so they work for a status code as
    // well as for a header such as Content-Length. NUMBER64 is tested first and wins if both flags
    // are set.
    if (level & HTTP_QUERY_FLAG_NUMBER64) {
        ULONGLONG number = std::strtoull(value.c_str(), nullptr, 10);
        ok = PutResult(&number, sizeof(number), sizeof(number), buffer, length);
    } else if (level & HTTP_QUERY_FLAG_NUMBER) {
        DWORD number = DWORD(std::strtoul(value.c_str(), nullptr, 10));
        ok = PutResult(&number, sizeof(number), sizeof(number), buffer, length);
    } else if (level & HTTP_QUERY_FLAG_SYSTEMTIME) {
        const time_t when = curl_getdate(value.c_str(), nullptr);
        if (when == time_t(-1)) return FailHttp(ERROR_HTTP_INVALID_HEADER);
        tm parts{};
        gmtime_r(&when, &parts);
        // tm counts years from 1900 and months from 0, while SYSTEMTIME holds the full year and
        // months from 1: tm_year 124 and tm_mon 0 mean January 2024. The weekday comes before the
        // day of the month in SYSTEMTIME. The time is UTC and has no milliseconds.
        SYSTEMTIME st{
            WORD(parts.tm_year + 1900), WORD(parts.tm_mon + 1), WORD(parts.tm_wday), WORD(parts.tm_mday),
            WORD(parts.tm_hour),        WORD(parts.tm_min),     WORD(parts.tm_sec),  0};
        ok = PutResult(&st, sizeof(st), sizeof(st), buffer, length);
    } else {
        ok = PutText(value, wide, buffer, length);
    }
    // The index moves on only when a header value was really delivered. After
    // ERROR_INSUFFICIENT_BUFFER it stays, so the retry with a larger buffer gets the same header.
    if (ok && index && indexed) *index = wantedIndex + 1;
    return ok;
}

// ---- headers and bodies of the W and A calls ----

std::string HeaderText(LPCWSTR headers, DWORD length) {
    if (!headers || length == 0) return {};
    return length == DWORD(-1) ? ToAnsi(headers) : ToAnsi(headers, wcsnlen(headers, length));
}

std::string HeaderText(LPCSTR headers, DWORD length) {
    if (!headers || length == 0) return {};
    return length == DWORD(-1) ? std::string(headers) : std::string(headers, strnlen(headers, length));
}

// Sends in one call and returns when the final response's headers are in. The extra headers are
// merged into the request and stay there for later sends.
BOOL Send(HINTERNET handle, const std::string& headers, LPVOID optional, DWORD optionalLength) {
    auto r = RequestOf(handle);
    if (!r) return FALSE;
    std::lock_guard<std::mutex> lock(r->op);
    // A request between HttpSendRequestEx and HttpEndRequest is collecting its body, and a second
    // send would mix the two forms.
    if (r->state == Request::State::Writing) return FailHttp(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    DWORD error = AddHeaderLines(r->headers, headers, HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
    // Nothing has been sent at this point and the state is unchanged, so an earlier response can
    // still be read.
    if (error) return FailHttp(error);
    const bool hasBody = optional && optionalLength;
    std::string body =
        hasBody ? std::string(static_cast<const char*>(optional), optionalLength) : std::string();
    // Set before Execute, so that after a failure reads and response queries are refused instead
    // of using a half-finished transfer.
    r->state = Request::State::Open;
    // A POST without data still goes out as a request with a body, one of zero length.
    error = Execute(*r, std::move(body), hasBody || r->verb == "POST");
    if (error) return FailHttp(error);
    r->state = Request::State::Sent;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Opens the write-then-end form. Nothing goes to the network here: the headers are merged, the
// first piece of the body is stored, and End sends the whole. Errors from the server or the
// connection therefore show up in End.
BOOL SendEx(HINTERNET handle, const std::string& headers, const void* data, DWORD dataLength) {
    auto r = RequestOf(handle);
    if (!r) return FALSE;
    std::lock_guard<std::mutex> lock(r->op);
    if (r->state == Request::State::Writing) return FailHttp(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if (DWORD error = AddHeaderLines(r->headers, headers, HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE))
        return FailHttp(error);
    // assign drops whatever an earlier use left behind. With null data the length is ignored and
    // the body starts empty.
    r->pendingBody.assign(data ? static_cast<const char*>(data) : "", data ? dataLength : 0);
    r->state = Request::State::Writing;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL End(HINTERNET handle) {
    auto r = RequestOf(handle);
    if (!r) return FALSE;
    std::lock_guard<std::mutex> lock(r->op);
    if (r->state != Request::State::Writing) return FailHttp(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    // Takes the body out of the request, so after a failed send the caller has to begin again with
    // HttpSendRequestEx. The clear below is needed because a moved-from string has an unspecified
    // value.
    std::string body = std::move(r->pendingBody);
    r->pendingBody.clear();
    r->state = Request::State::Open;
    // The body flag is true even when nothing was written, so the request goes out with a body of
    // length zero.
    if (DWORD error = Execute(*r, std::move(body), true)) return FailHttp(error);
    r->state = Request::State::Sent;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Checks the connection handle and the texts, then builds the request and registers it under the
// connection. The W and A calls both end up here with their texts already converted.
HINTERNET OpenRequest(HINTERNET connectionHandle, std::string verb, std::string object, std::string version,
                      std::string referrer, std::vector<std::string> accept, DWORD flags, DWORD_PTR context) {
    auto object_ = LookupObject(connectionHandle);
    if (!object_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (object_->kind != Kind::Connection) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    // Texts that go into the request as they are must not break its lines.
    bool bad = false;
    for (char c : verb) {
        const auto u = static_cast<unsigned char>(c);
        // A method must be an HTTP token, so spaces, non-ASCII bytes and separator characters are
        // refused. An empty verb passes and becomes GET in MakeRequest.
        if (u <= 0x20 || u >= 0x7F || std::strchr("()<>@,;:\\\"/[]?={}", c)) bad = true;
    }
    auto hasControl = [](const std::string& text) {
        for (char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
        return false;
    };
    bad = bad || hasControl(referrer) || hasControl(version);
    for (const std::string& type : accept)
        bad = bad || hasControl(type);
    if (bad) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto connection = std::static_pointer_cast<Connection>(object_);
    auto request =
        MakeRequest(connection, std::move(verb), std::move(object), std::move(version), std::move(referrer),
                    std::move(accept), flags | (connection->flags & INTERNET_FLAG_SECURE));
    request->context = context;
    HINTERNET h = RegisterObject(request, connectionHandle);
    SetLastError(h ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
    return h;
}

// Reads a null-terminated array of strings; a null array gives an empty list. The size of C picks
// the branch at compile time, so wide strings are converted and narrow ones copied.
template <class C> std::vector<std::string> AcceptList(const C* const* types) {
    std::vector<std::string> out;
    for (; types && *types; ++types) {
        if constexpr (sizeof(C) == 1)
            out.emplace_back(*types);
        else
            out.push_back(ToAnsi(*types));
    }
    return out;
}

// Does the work of connect, open and send in one call, and returns a request handle whose response
// is ready to read. It always makes a GET without a body.
HINTERNET OpenUrl(HINTERNET sessionHandle, const std::string& url, const std::string& headers, DWORD flags,
                  DWORD_PTR context) {
    auto object = LookupObject(sessionHandle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (object->kind != Kind::Session) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    UrlSplit split;
    if (DWORD error = SplitUrl(url, split)) {
        SetLastError(error);
        return nullptr;
    }
    HttpUrl parsed;
    // Tells two failures apart: an http or https URL that doesn't parse is invalid, while a URL of
    // another scheme that SplitUrl accepts is reported as an unrecognized scheme.
    if (!ParseHttpUrl(url, parsed)) {
        SetLastError(split.nScheme == INTERNET_SCHEME_HTTP || split.nScheme == INTERNET_SCHEME_HTTPS
                         ? ERROR_INTERNET_INVALID_URL
                         : ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return nullptr;
    }
    // The connection of an opened URL has no handle of its own.
    auto connection = std::make_shared<Connection>();
    connection->session = std::static_pointer_cast<Session>(object);
    connection->parent = object;
    connection->server = parsed.host;
    connection->port = parsed.port;
    if (split.user.present) {
        char* decoded = curl_unescape(url.data() + split.user.begin, int(split.user.length));
        if (decoded) connection->user = decoded;
        curl_free(decoded);
    }
    if (split.password.present) {
        char* decoded = curl_unescape(url.data() + split.password.begin, int(split.password.length));
        if (decoded) connection->password = decoded;
        curl_free(decoded);
    }
    connection->SetTimeouts(object->GetTimeouts());
    auto request = MakeRequest(connection, "GET", parsed.path + parsed.query, "HTTP/1.1", "", {},
                               flags | (parsed.secure ? INTERNET_FLAG_SECURE : 0));
    request->context = context;
    // Registered under the session, because the connection has no handle to act as the parent.
    // Send needs a handle too, so this has to come first.
    HINTERNET h = RegisterObject(request, sessionHandle);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!Send(h, headers, nullptr, 0)) {
        // Saved before the close, which may change the last error; the caller should see why the
        // send failed.
        const DWORD error = GetLastError();
        CloseObject(h);
        SetLastError(error);
        return nullptr;
    }
    return h;
}

} // namespace

// Builds a request with defaults for empty parts: GET, "/" and HTTP/1.1. It does not check the
// texts; OpenRequest does so before calling.
std::shared_ptr<InternetObject> MakeRequest(const std::shared_ptr<Connection>& connection, std::string verb,
                                            std::string object, std::string version, std::string referrer,
                                            std::vector<std::string> acceptTypes, DWORD flags) {
    auto r = std::make_shared<Request>();
    r->connection = connection;
    // The parent link has the same target as connection but belongs to the InternetObject base,
    // which knows nothing of the Connection member.
    r->parent = connection;
    r->verb = Trim(verb).empty() ? "GET" : Trim(verb);
    r->object = object.empty() ? "/" : std::move(object);
    r->version = Trim(version).empty() ? "HTTP/1.1" : Trim(version);
    r->flags = flags;
    std::string accept;
    // Joins the types into one Accept header and skips empty ones, so "text/html", "" and
    // "image/png" give "text/html, image/png". With no types there is no Accept header at all.
    for (const std::string& type : acceptTypes) {
        if (type.empty()) continue;
        if (!accept.empty()) accept += ", ";
        accept += type;
    }
    if (!accept.empty()) r->headers.emplace_back("Accept", accept);
    if (!referrer.empty()) r->headers.emplace_back("Referer", referrer);
    // Starts from the timeouts the connection has now. Execute and the read calls then ask the
    // request for its own.
    r->SetTimeouts(connection->GetTimeouts());
    return r;
}

// The object must be a Request, since the cast is not checked. transferLock rather than op is
// taken, so the URL can be asked for while a send is running.
std::string RequestUrl(InternetObject& object) {
    auto& r = static_cast<Request&>(object);
    std::lock_guard<std::mutex> lock(r.transferLock);
    return r.url;
}

} // namespace vek::net::detail

using namespace vek::net::detail;

HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context) {
    return OpenRequest(connection, ToAnsi(verb), ToAnsi(objectName), ToAnsi(version), ToAnsi(referrer),
                       AcceptList(acceptTypes), flags, context);
}

HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR objectName, LPCSTR version,
                           LPCSTR referrer, LPCSTR* acceptTypes, DWORD flags, DWORD_PTR context) {
    // The optional texts may be null, and building a std::string from null is undefined. Null
    // becomes empty, which MakeRequest replaces with a default or leaves out.
    auto text = [](LPCSTR s) { return s ? std::string(s) : std::string(); };
    return OpenRequest(connection, text(verb), text(objectName), text(version), text(referrer),
                       AcceptList(acceptTypes), flags, context);
}

// Changes the stored headers, which take effect at the next transfer. The state is not checked, so
// headers added between HttpSendRequestEx and HttpEndRequest are still sent with the body.
BOOL HttpAddRequestHeadersW(HINTERNET request, LPCWSTR headers, DWORD headersLength, DWORD modifiers) {
    auto r = RequestOf(request);
    if (!r) return FALSE;
    if (!headers) return FailHttp(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(r->op);
    if (DWORD error = AddHeaderLines(r->headers, HeaderText(headers, headersLength), modifiers))
        return FailHttp(error);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL HttpAddRequestHeadersA(HINTERNET request, LPCSTR headers, DWORD headersLength, DWORD modifiers) {
    auto r = RequestOf(request);
    if (!r) return FALSE;
    if (!headers) return FailHttp(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(r->op);
    if (DWORD error = AddHeaderLines(r->headers, HeaderText(headers, headersLength), modifiers))
        return FailHttp(error);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength) {
    return Send(request, HeaderText(headers, headersLength), optional, optionalLength);
}

BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength) {
    return Send(request, HeaderText(headers, headersLength), optional, optionalLength);
}

// Uses the header and buffer fields of the input structure; the output structure, flags and
// context are ignored. A null structure means no extra headers and an empty first piece.
BOOL HttpSendRequestExW(HINTERNET request, LPINTERNET_BUFFERSW in, LPINTERNET_BUFFERSW, DWORD, DWORD_PTR) {
    if (!in) return SendEx(request, {}, nullptr, 0);
    return SendEx(request, HeaderText(in->lpcszHeader, in->dwHeadersLength), in->lpvBuffer,
                  in->dwBufferLength);
}

BOOL HttpSendRequestExA(HINTERNET request, LPINTERNET_BUFFERSA in, LPINTERNET_BUFFERSA, DWORD, DWORD_PTR) {
    if (!in) return SendEx(request, {}, nullptr, 0);
    return SendEx(request, HeaderText(in->lpcszHeader, in->dwHeadersLength), in->lpvBuffer,
                  in->dwBufferLength);
}

BOOL HttpEndRequestW(HINTERNET request, LPINTERNET_BUFFERSW, DWORD, DWORD_PTR) {
    return End(request);
}

BOOL HttpEndRequestA(HINTERNET request, LPINTERNET_BUFFERSA, DWORD, DWORD_PTR) {
    return End(request);
}

BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index) {
    return QueryInfo(request, infoLevel, buffer, bufferLength, index, true);
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index) {
    return QueryInfo(request, infoLevel, buffer, bufferLength, index, false);
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead) {
    // The count is cleared before anything else can fail, so after an error the caller finds 0 and
    // not an old value.
    if (!bytesRead) return FailHttp(ERROR_INVALID_PARAMETER);
    *bytesRead = 0;
    auto r = RequestOf(file);
    if (!r) return FALSE;
    if (!buffer && bytesToRead) return FailHttp(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(r->op);
    // Reading needs a completed send. In the Writing state the transfer of an earlier send may
    // still be there, which is why the state is tested and not just the pointer.
    if (r->state != Request::State::Sent || !r->current) return FailHttp(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    DWORD got = 0;
    if (DWORD error = r->current->Read(buffer, bytesToRead, got, r->GetTimeouts(), r->cancelled))
        return FailHttp(error);
    *bytesRead = got;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Appends to the body held in memory, so the full count is reported as written and no network
// error can occur here. The data goes out when HttpEndRequest is called.
BOOL InternetWriteFile(HINTERNET file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten) {
    if (!bytesWritten) return FailHttp(ERROR_INVALID_PARAMETER);
    *bytesWritten = 0;
    auto r = RequestOf(file);
    if (!r) return FALSE;
    if (!buffer && bytesToWrite) return FailHttp(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(r->op);
    if (r->state != Request::State::Writing) return FailHttp(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    r->pendingBody.append(static_cast<const char*>(buffer), bytesToWrite);
    *bytesWritten = bytesToWrite;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL InternetQueryDataAvailable(HINTERNET file, LPDWORD bytesAvailable, DWORD, DWORD_PTR) {
    auto r = RequestOf(file);
    if (!r) return FALSE;
    std::lock_guard<std::mutex> lock(r->op);
    if (r->state != Request::State::Sent || !r->current) return FailHttp(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    DWORD n = 0;
    if (DWORD error = r->current->Available(n, r->GetTimeouts(), r->cancelled)) return FailHttp(error);
    // The count is optional; with a null pointer the call still reports success or the transfer's
    // error.
    if (bytesAvailable) *bytesAvailable = n;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HINTERNET InternetOpenUrlW(HINTERNET session, LPCWSTR url, LPCWSTR headers, DWORD headersLength, DWORD flags,
                           DWORD_PTR context) {
    // Checked here because OpenUrl takes a string object and could no longer tell null from empty.
    if (!url) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return OpenUrl(session, ToAnsi(url), HeaderText(headers, headersLength), flags, context);
}

HINTERNET InternetOpenUrlA(HINTERNET session, LPCSTR url, LPCSTR headers, DWORD headersLength, DWORD flags,
                           DWORD_PTR context) {
    // Without this check, a null pointer would be turned into a std::string in the call below,
    // which is undefined.
    if (!url) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return OpenUrl(session, url, HeaderText(headers, headersLength), flags, context);
}
