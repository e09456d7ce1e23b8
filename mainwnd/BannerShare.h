#pragma once
// The share pages of a banner's share icons, and the query encoding they use.

#include <string>

namespace mainwnd {

// UTF-8, every byte but ASCII letters and digits written as "%XX" (upper case).
std::wstring PercentEncodeQueryValue(const std::wstring& text);

// The address of a service's share page for a link and a message ("facebook",
// "twitter", "kakaoStory"); empty for any other service. The link and the
// message are encoded as query values, so that "&" or "#" in them stays
// inside their value.
std::wstring MakeShareAddress(const std::wstring& service, const std::wstring& link, const std::wstring& message);

// Whether a trigger address may be requested: an http or https URL.
bool IsTriggerScheme(const std::wstring& url);

} // namespace mainwnd
