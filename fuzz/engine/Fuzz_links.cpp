// The service link recognisers and parsers over arbitrary text (UTF-8 in,
// as links arrive on command lines and from pages).

#include "engine/ServiceLinks.h"
#include "platform/text/TextConv.h"

#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::wstring text = vek::text::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    // Half the inputs as queries of a "veks" URL, to reach the pair parsing.
    if (size > 0 && (data[0] & 1)) text = L"veks://host/dir/show.mp4?" + text.substr(1);
    IsVeksUrl(text);
    VeksUrlInfo url;
    if (ParseVeksUrl(text, &url)) {
        // Every slot stays terminated.
        if (!std::memchr(url.title, 0, sizeof url.title) || !std::memchr(url.key, 0, sizeof url.key)) __builtin_trap();
    }
    IsLengthPrefixedHexParam(text);
    HexLinkInfo link;
    if (DecodeHexLinkParam(text, &link)) {
        if (!std::memchr(link.text4, 0, sizeof link.text4) || !std::memchr(link.title7, 0, sizeof link.title7))
            __builtin_trap();
    }
    return 0;
}
