#pragma once
// The multipart/form-data upload client: form items (text fields and files)
// made into one POST body and sent to a server, whose answer is kept. Texts
// are 8-bit, in the ANSI code page.

#include "platform/core/WinTypes.h"

#include <string>
#include <vector>

class GenericHTTPClient {
public:
    static constexpr const char* kBoundary = "--MULTI-PARTS-FORM-DATA-BOUNDARY";

    struct FormItem {
        std::string name;  // the form field's name
        std::string value; // kind 1: the field's value; kind 2: the path of the file to send
        int kind = 1;      // 1 text field, 2 file; items of other kinds are skipped
    };

    struct UrlParts {
        std::string protocol, host, object;
        int port = 80;
    };

    GenericHTTPClient() = default;
    virtual ~GenericHTTPClient() = default;

    // "proto://host[:port]/object", or "host[:port]/object" taken as http. The
    // port defaults to 443 for exactly "https", else 80; the object keeps its
    // leading '/' and is empty when the URL has no '/' after the host.
    static UrlParts SplitHttpUrl(const std::string& url);
    // The MIME type registered for the file's extension (HKEY_CLASSES_ROOT\.ext
    // "Content Type"), else "application/octet-stream".
    static std::string GetMimeTypeForFile(const std::string& path);

    // An upper bound for the body: 8192 bytes per text item, a file's size plus 6144 per file item.
    size_t EstimateBodySize() const;
    // The request body: one part per item in order, then "--", the boundary,
    // "--" and a CR. A file is named by its base name; a file that cannot be
    // read contributes its part headers and no data.
    std::string BuildMultipartBody() const;

    // Sends the items as one POST (HTTP/1.0, over TLS when the protocol is
    // https) and keeps the answer. 1 when the answer's headers could be read
    // and at least one body byte arrived; 0 otherwise, with lastError set when
    // a network or file call failed.
    int PostMultipart(const std::string& url);

    std::vector<FormItem> formItems;
    // The body of the last answer, at most 100000 bytes.
    std::string responseBody;
    // The raw headers of the last answer, each line ended by CR LF.
    std::wstring responseHeaders;
    // GetLastError after the last failing call.
    DWORD lastError = 0;
};
