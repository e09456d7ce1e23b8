/*
 * Turns a list of form items into one multipart body held in memory and posts it through WinINet.
 * PostMultipart drives the work: it splits the URL, opens session and connection, builds the whole
 * body, streams it in small pieces and then collects the answer. The items must be in place before
 * that call. The answer fields are emptied at the start of each post, while the error field is
 * only written when something fails and otherwise keeps its earlier value.
 */
#include "common/GenericHTTPClient.h"

#include "common/RegistryFunctions.h"

#include "platform/core/Files.h"
#include "platform/net/WinInet.h"
#include "platform/registry/Registry.h"
#include "platform/text/TextConv.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>
#include <vector>

namespace {

// Gives -1 both when the file cannot be opened and when its size cannot be read; EstimateBodySize
// counts either case as 0 bytes. Sharing is for reading only, so a file that another handle holds
// open for writing does not open here.
LONGLONG FileSizeA(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER size;
    const BOOL ok = GetFileSizeEx(file, &size);
    CloseHandle(file);
    return ok ? size.QuadPart : -1;
}

// The name in a Content-Disposition header: the base name of the path (the
// folders it lies in are nobody else's business), with the characters that
// would end the quoted text or the header line percent-escaped.
std::string DispositionFileName(const std::string& path) {
    // Both slash kinds separate folders. In "C:\docs\a.txt" the last one is at offset 7, so the
    // name is "a.txt"; without a separator the whole path is the name.
    const size_t sep = path.find_last_of("/\\");
    const std::string base = sep == std::string::npos ? path : path.substr(sep + 1);
    std::string out;
    for (char c : base) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

} // namespace

GenericHTTPClient::UrlParts GenericHTTPClient::SplitHttpUrl(const std::string& url) {
    UrlParts parts;
    size_t hostStart = 0;
    const size_t colon = url.find(':');
    // The first colon ends a protocol only when a '/' follows it. This keeps the port colon of
    // "host:8080/x" from being taken for one.
    if (colon != std::string::npos && colon + 1 < url.size() && url[colon + 1] == '/') {
        parts.protocol = url.substr(0, colon);
        // Skips "://". The clamp matters for a short text such as "http:/", where colon + 3 is 7
        // but the length is 6: substr would throw on a start past the end.
        hostStart = std::min(colon + 3, url.size());
    } else {
        parts.protocol = "http";
    }
    size_t hostEnd = url.find('/', hostStart);
    // Keeps npos when there is no '/', which hostEnd loses on the next line; the object is set
    // only when a slash was found.
    const size_t slash = hostEnd;
    if (hostEnd == std::string::npos) hostEnd = url.size();
    const size_t portColon = url.find(':', hostStart);
    if (portColon != std::string::npos && portColon < hostEnd) {
        parts.host = url.substr(hostStart, portColon - hostStart);
        parts.port = std::atoi(url.substr(portColon + 1, hostEnd - portColon - 1).c_str());
    } else {
        parts.host = url.substr(hostStart, hostEnd - hostStart);
        parts.port = parts.protocol == "https" ? 443 : 80;
    }
    if (slash != std::string::npos) parts.object = url.substr(slash);
    return parts;
}

std::string GenericHTTPClient::GetMimeTypeForFile(const std::string& path) {
    const size_t dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? path : path.substr(dot);
    std::wstring type;
    if (Yul::ReadClassesRootString(vek::text::CodePageToWide(CP_ACP, extension), L"Content Type", type) &&
        !type.empty()) {
        std::string narrow = vek::text::WideToCodePage(CP_ACP, type);
        // A registered type of 1024 bytes or more is passed over, and the default below is used
        // instead.
        if (narrow.size() < 1024) return narrow;
    }
    return "application/octet-stream";
}

// BuildMultipartBody uses the result only to reserve memory, so a low estimate costs a
// reallocation and no data. One text item and one file of 1000 bytes give 8192 + 1000 + 6144 =
// 15336.
size_t GenericHTTPClient::EstimateBodySize() const {
    size_t size = 0;
    for (const FormItem& item : formItems) {
        if (item.kind == 1)
            size += 8192;
        else if (item.kind == 2) {
            const LONGLONG fileSize = FileSizeA(item.value);
            size += static_cast<size_t>(fileSize > 0 ? fileSize : 0) + 6144;
        }
    }
    return size;
}

std::string GenericHTTPClient::BuildMultipartBody() const {
    std::string body;
    // The extra 64 bytes hold the closing line: two dashes, the 32 characters of the boundary, two
    // dashes and a CR make 37.
    body.reserve(EstimateBodySize() + 64);
    for (const FormItem& item : formItems) {
        if (item.kind == 1) {
            // The leading "--" is the multipart delimiter and comes on top of the two dashes
            // kBoundary itself begins with. The empty line ends the part's headers; without it the
            // value would be read as a header.
            body += "--" + std::string(kBoundary) + "\r\nContent-Disposition: form-data; name=\"" +
                    item.name + "\"\r\n\r\n" + item.value + "\r\n";
        } else if (item.kind == 2) {
            body += "--" + std::string(kBoundary) + "\r\nContent-Disposition: form-data; name=\"" +
                    item.name + "\"; filename=\"" + DispositionFileName(item.value) +
                    "\"\r\nContent-Type: " + GetMimeTypeForFile(item.value) + "\r\n\r\n";
            HANDLE file = CreateFileA(item.value.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                // Starts at zero, so when the size cannot be read nothing is copied and the part
                // stays empty.
                LARGE_INTEGER size{};
                GetFileSizeEx(file, &size);
                // No more than the size measured: a file that grows meanwhile
                // cannot overrun what was estimated.
                LONGLONG left = size.QuadPart;
                char piece[1024];
                DWORD read = 0;
                // A file of 2500 bytes is copied as 1024, 1024 and 452. A read of 0 bytes ends the
                // loop early when the file has become shorter than measured.
                while (left > 0 &&
                       ReadFile(file, piece, DWORD(std::min<LONGLONG>(left, sizeof piece)), &read, nullptr) &&
                       read > 0) {
                    body.append(piece, read);
                    left -= read;
                }
                CloseHandle(file);
            }
            // This line break belongs to the next delimiter and not to the file's data, so it is
            // needed even when no data was added.
            body += "\r\n";
        }
    }
    body += "--" + std::string(kBoundary) + "--\r";
    return body;
}

int GenericHTTPClient::PostMultipart(const std::string& url) {
    constexpr size_t kBodyRoom = 100000;
    constexpr size_t kHeaderRoom = 100000 / 2; // UTF-16 units
    constexpr DWORD kPiece = 1024;
    responseBody.clear();
    responseHeaders.clear();
    const UrlParts parts = SplitHttpUrl(url);

    HINTERNET internet = InternetOpenA("GenericHTTPClient", INTERNET_OPEN_TYPE_PRECONFIG, "", "", 0);
    if (!internet) {
        lastError = GetLastError();
        return 0;
    }
    HINTERNET connection = InternetConnectA(
        internet, parts.host.c_str(), static_cast<INTERNET_PORT>(parts.port), nullptr, nullptr,
        INTERNET_SERVICE_HTTP, INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION, 0);
    if (!connection) {
        lastError = GetLastError();
        InternetCloseHandle(internet);
        return 0;
    }
    // This call returns its error code directly, so GetLastError is not asked here.
    if (const DWORD error = InternetAttemptConnect(0)) {
        lastError = error;
        InternetCloseHandle(connection);
        InternetCloseHandle(internet);
        return 0;
    }

    int result = 0;
    // Built before the request is opened, because the Content-Length header needs the final size.
    const std::string body = BuildMultipartBody();
    // The upload carries the user's files: an https address goes over TLS.
    DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_FORMS_SUBMIT;
    if (strcasecmp(parts.protocol.c_str(), "https") == 0) flags |= INTERNET_FLAG_SECURE;
    LPCSTR accept[] = {"*/*", nullptr};
    HINTERNET request =
        HttpOpenRequestA(connection, "POST", parts.object.c_str(), "HTTP/1.0", "", accept, flags, 0);
    bool sent = request != nullptr;
    if (sent) {
        const std::string type =
            std::string("Content-Type: multipart/form-data; boundary=") + kBoundary + "\r\n";
        const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
        // Only the structure size is filled in. The body's length is not announced through this
        // structure, which is why it goes out as a header of its own.
        INTERNET_BUFFERSA buffers{};
        buffers.dwStructSize = sizeof buffers;
        // The chain stops at the first call that fails, and nothing after it is tried. DWORD(-1)
        // lets WinINet measure the zero-terminated header text.
        sent = HttpAddRequestHeadersA(request, "Accept: */*\r\n", DWORD(-1), HTTP_ADDREQ_FLAG_REPLACE) &&
               HttpAddRequestHeadersA(request, type.c_str(), DWORD(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW) &&
               HttpAddRequestHeadersA(request, length.c_str(), DWORD(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW) &&
               HttpSendRequestExA(request, &buffers, nullptr, HSR_INITIATE, 0);
        for (size_t at = 0; sent && at < body.size();) {
            DWORD written = 0;
            const DWORD piece = DWORD(std::min<size_t>(kPiece, body.size() - at));
            // Fewer bytes than offered may be taken, so the offset moves by what was written. A
            // successful call that wrote nothing counts as a failure, since the loop would
            // otherwise never end.
            sent = InternetWriteFile(request, body.data() + at, piece, &written) && written > 0;
            at += written;
        }
        // Ends the sending side; the answer can be read only after this.
        sent = sent && HttpEndRequestW(request, nullptr, HSR_INITIATE, 0);
    }
    if (!sent) {
        // Read before the handles are closed below, as those calls can replace the error code.
        lastError = GetLastError();
    } else {
        char piece[kPiece];
        while (responseBody.size() < kBodyRoom) {
            DWORD got = 0;
            // Shrinks the last read so that the body stops at exactly 100000 bytes: after 97 full
            // pieces (99328 bytes) only 672 more are asked for.
            const DWORD want = DWORD(std::min<size_t>(kPiece, kBodyRoom - responseBody.size()));
            if (!InternetReadFile(request, piece, want, &got)) {
                // The bytes received before the failure are kept and the headers are still
                // queried, so the result can be 1 with lastError set.
                lastError = GetLastError();
                break;
            }
            if (got == 0) break;
            responseBody.append(piece, got);
        }
        std::vector<wchar_t> headers(kHeaderRoom, L'\0');
        // The query takes its room in bytes: 50000 UTF-16 units are 100000 bytes. Headers that
        // need more make the query fail, and the result stays 0.
        DWORD size = DWORD(headers.size() * sizeof(wchar_t));
        if (HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &size, nullptr)) {
            headers.back() = L'\0';
            responseHeaders = headers.data();
            result = responseBody.empty() ? 0 : 1;
        } else {
            lastError = GetLastError();
        }
    }
    // The request handle can be null here, the other two cannot. Handles are closed from the
    // innermost outwards.
    if (request) InternetCloseHandle(request);
    InternetCloseHandle(connection);
    InternetCloseHandle(internet);
    return result;
}
