#pragma once
// "vekp2p://" links: which client to use, how to find its window, what to
// pass to it, the run policy and the media links they carry.

#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"
#include "vektvstrm/VekTVStreamerUtil.h"

#include <optional>
#include <string>

namespace vektvstrm {

struct StreamerLinkInfo {
    int promptFlags = 7;
    int requiredFlags = 0x30;
    int runAnywayFlags = 0x400;
    int runPolicy = 0x437;
    std::optional<std::wstring> id;
    std::optional<std::wstring> windowClass;
    std::optional<std::wstring> param;
    std::optional<std::wstring> primaryUrl;
    std::optional<std::wstring> secondaryUrl;
    std::optional<std::wstring> sourceUrl;
};

inline constexpr const wchar_t* kStreamerScheme = kStreamerLinkScheme;

// True and `info` filled when the link has an ID, a CLASS and an embedded
// link; `info` untouched otherwise.
bool ParseStreamerUrl(const wchar_t* link, StreamerLinkInfo& info);
// A RUNPOLICY value: optional blanks and sign, then decimal digits; no digits
// give 0; values beyond the int range saturate.
int ParseRunPolicyValue(const std::wstring& text);

HRESULT IsStreamerUrlText(const wchar_t* link);
HRESULT GetUrlRunPolicyOf(const wchar_t* link, int policy[4]);
HRESULT GetUrlTextOf(const wchar_t* link, wchar_t* buffer, int length);

} // namespace vektvstrm
