#include "mainwnd/MobileTvAddress.h"

#include "platform/text/Format.h"

#include <cwctype>

namespace mainwnd::dmb {

namespace {

std::wstring LowerText(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

struct AddressParts {
    std::wstring host;
    std::wstring path;
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
};

// "scheme://host/path?name=value&..." with the scheme compared without case.
bool SplitAddress(const std::wstring& url, const wchar_t* scheme, AddressParts& parts) {
    // The caller's scheme must be in lower case, since only the address is lowered before the
    // comparison.
    const std::wstring prefix = scheme;
    if (url.size() < prefix.size() || LowerText(url.substr(0, prefix.size())) != prefix) return false;
    std::wstring rest = url.substr(prefix.size());
    const size_t query = rest.find(L'?');
    std::wstring pairs = query == std::wstring::npos ? std::wstring() : rest.substr(query + 1);
    rest = rest.substr(0, query);
    const size_t slash = rest.find(L'/');
    parts.host = LowerText(rest.substr(0, slash));
    parts.path = slash == std::wstring::npos ? std::wstring() : LowerText(rest.substr(slash));
    size_t at = 0;
    while (at < pairs.size()) {
        size_t end = pairs.find(L'&', at);
        if (end == std::wstring::npos) end = pairs.size();
        const std::wstring pair = pairs.substr(at, end - at);
        const size_t eq = pair.find(L'=');
        // The first equals sign splits, so "title=a=b" has the value "a=b"; a piece without one is
        // dropped. Names and values keep their case.
        if (eq != std::wstring::npos) parts.pairs.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
        at = end + 1;
    }
    return true;
}

// Text that does not start with a hexadecimal number reads as 0.
int Hex(const std::wstring& text) {
    return static_cast<int>(std::wcstoul(text.c_str(), nullptr, 16));
}

} // namespace

std::wstring MakeYdmbUrl(int receiver, int ensembleId, int serviceId, int serviceType, const std::wstring& title) {
    const wchar_t* host = receiver == 1 ? L"ott" : receiver == 2 ? L"dvico" : receiver == 3 ? L"ubibro" : nullptr;
    if (!host || (serviceType != 0 && serviceType != 1)) return {};
    std::wstring url = vek::text::FormatPrintf(serviceType == 0 ? L"ydmb://%s/dab?eid=%x&sid=%x" : L"ydmb://%s/dmb?eid=%x&sid=%x",
                                               {host, static_cast<unsigned>(ensembleId), static_cast<unsigned>(serviceId)});
    if (!title.empty()) url += L"&title=" + title;
    return url;
}

bool ParseYdmbUrl(const std::wstring& url, SDMB_ChannelInfo& channel) {
    channel = SDMB_ChannelInfo{};
    AddressParts parts;
    if (!SplitAddress(url, L"ydmb://", parts)) return false;
    if (parts.host == L"ott")
        channel.nReceiver = 1;
    else if (parts.host == L"dvico")
        channel.nReceiver = 2;
    else if (parts.host == L"ubibro")
        channel.nReceiver = 3;
    else
        return false;
    // An address without a path is accepted and keeps the service type of a fresh
    // SDMB_ChannelInfo, but a bare "/" fails. The words are searched anywhere in the path, so the
    // order of the tests decides when two occur. The file form passes through int16_t, which makes
    // it -4096.
    if (!parts.path.empty()) {
        if (parts.path.find(L"dab") != std::wstring::npos)
            channel.nServiceType = 0;
        else if (parts.path.find(L"dmb") != std::wstring::npos)
            channel.nServiceType = 1;
        else if (parts.path.find(L"file") != std::wstring::npos)
            channel.nServiceType = static_cast<int16_t>(0xF000);
        else
            return false;
    }
    // A name that occurs twice takes its last value; unknown names are ignored.
    for (const auto& [name, value] : parts.pairs) {
        if (name == L"title") channel.sTitle = value;
        if (name == L"eid") channel.nEnsembleKey = Hex(value);
        if (name == L"sid") channel.nServiceId = Hex(value);
    }
    return true;
}

// Unlike ParseYdmbUrl, this accepts any host and has no file form. The ids are hexadecimal, but
// start and end are decimal.
bool ParseYdmbRecordUrl(const std::wstring& url, SDMB_TimerRecordInfo& record) {
    record = SDMB_TimerRecordInfo{};
    AddressParts parts;
    if (!SplitAddress(url, L"ydmbrec://", parts)) return false;
    if (!parts.path.empty()) {
        if (parts.path.find(L"dab") != std::wstring::npos)
            record.nServiceType = 0;
        else if (parts.path.find(L"dmb") != std::wstring::npos)
            record.nServiceType = 1;
        else
            return false;
    }
    for (const auto& [name, value] : parts.pairs) {
        if (name == L"eid") record.nEnsembleKey = Hex(value);
        if (name == L"sid") record.nServiceId = Hex(value);
        if (name == L"start") record.llStart = static_cast<uint32_t>(std::wcstoul(value.c_str(), nullptr, 10));
        if (name == L"end") record.llEnd = static_cast<uint32_t>(std::wcstoul(value.c_str(), nullptr, 10));
    }
    return true;
}

// Null entries are skipped, and the first channel matching both ids wins.
int FindDmbChannelIndex(const std::vector<SDMB_ChannelInfo*>& channels, int ensembleId, int serviceId) {
    for (size_t i = 0; i < channels.size(); ++i)
        if (channels[i] && channels[i]->nEnsembleKey == ensembleId && channels[i]->nServiceId == serviceId)
            return static_cast<int>(i);
    return -1;
}

std::wstring PlainFileName(const std::wstring& name) {
    std::wstring plain;
    for (wchar_t c : name) plain += (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F) ? L'_' : c;
    // An empty name or a dot name would stand for a folder rather than a file in it.
    if (plain.empty() || plain == L"." || plain == L"..") plain = L"_";
    return plain;
}

std::wstring MakeDmbRecordFileName(const std::wstring& url, const std::wstring& folder, std::time_t when) {
    SDMB_ChannelInfo channel;
    if (!ParseYdmbUrl(url, channel)) return {};
    std::tm local{};
    localtime_r(&when, &local);
    wchar_t stamp[32] = {};
    std::wcsftime(stamp, 32, L"%Y%m%d_%H%M%S_", &local);
    std::wstring base = folder;
    if (!base.empty() && base.back() != L'/') base += L'/';
    // The title comes from the address, so the whole name is cleaned after joining; a slash in the
    // title then cannot lead into another folder. Service type 0 gets .mp2, every other type .dmb.
    return base + PlainFileName(stamp + channel.sTitle + (channel.nServiceType == 0 ? L".mp2" : L".dmb"));
}

} // namespace mainwnd::dmb
