/*
 * Builds the web addresses behind the share icons and tells web links from others. Texts are
 * percent-encoded before they are put into a service's query.
 */
#include "mainwnd/BannerShare.h"

#include "platform/text/TextConv.h"

#include <cwctype>

namespace mainwnd {

// Works on UTF-8 bytes and encodes all but ASCII letters and digits: "a é" becomes "a%20%C3%A9".
std::wstring PercentEncodeQueryValue(const std::wstring& text) {
    static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring out;
    for (unsigned char byte : vek::text::WideToUtf8(text)) {
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
            out.push_back(static_cast<wchar_t>(byte));
        } else {
            out.push_back(L'%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

std::wstring MakeShareAddress(const std::wstring& service, const std::wstring& link, const std::wstring& message) {
    const std::wstring encodedLink = PercentEncodeQueryValue(link);
    const std::wstring encodedMessage = PercentEncodeQueryValue(message);
    if (service == L"facebook")
        return L"https://www.facebook.com/sharer/sharer.php?u=" + encodedLink + L"&t=" + encodedMessage;
    if (service == L"twitter")
        return L"https://twitter.com/intent/tweet?text=" + encodedMessage + L"%20" + encodedLink;
    if (service == L"kakaoStory") {
        const std::wstring share = L"https://story.kakao.com/share?url=" + encodedLink +
                                   L"&feature=share&display=popup&referrer=" + encodedLink;
        // The share address is itself a query value here, so it is encoded a second time: "&" in
        // the link is first "%26", then "%2526".
        return L"https://accounts.kakao.com/s/login?continue=" + PercentEncodeQueryValue(share);
    }
    // Empty for an unknown service; ShareBannerLink then opens nothing.
    return {};
}

bool IsTriggerScheme(const std::wstring& url) {
    std::wstring head = url.substr(0, 8);
    for (wchar_t& ch : head)
        ch = static_cast<wchar_t>(std::towlower(ch));
    return head.rfind(L"http://", 0) == 0 || head.rfind(L"https://", 0) == 0;
}

} // namespace mainwnd
