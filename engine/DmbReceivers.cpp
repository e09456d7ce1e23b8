// Mobile-TV URLs, receivers, scans and recording names.

#include "engine/DmbReceivers.h"

#include "app/AppSeams.h"
#include "app/GlobalSetting.h"
#include "common/PathFunctions.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/Streams.h"
#include "platform/text/TextConv.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <dirent.h>
#include <fstream>
#include <mutex>


namespace vek::engine {

namespace dmbreceivers {

// Guards g_usbFolder, which SetUsbDeviceFolder writes and UsbFolder reads. An empty value stands
// for the system's own device folder.
std::mutex g_folderLock;
std::string g_usbFolder;

std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// "%XX" sequences become bytes, read as UTF-8 together with the other characters.
std::wstring PercentDecode(const std::wstring& text) {
    // The bytes are gathered for the whole text and converted once at the end, because one
    // character may span several sequences: "%EA%B0%80" is the single letter "가".
    std::string bytes;
    auto hex = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        if (c >= L'A' && c <= L'F') return c - L'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must be present and valid; otherwise the percent sign is kept as an ordinary
        // character, so "100%" and "%zz" come through unchanged.
        if (text[i] == L'%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
            continue;
        }
        bytes += vek::text::WideToUtf8(std::wstring_view(&text[i], 1));
    }
    return vek::text::Utf8ToWide(bytes);
}

// Encodes the characters that would upset reading the title back, and control characters; others,
// Korean letters included, stay as they are. The percent sign must be among them, or a title
// holding "%41" would come back as "A". "A&B" becomes "A%26B".
std::wstring PercentEncodeTitle(const std::wstring& title) {
    std::wstring out;
    // Room for a percent sign, two digits and the terminator. That is enough because the encoded
    // characters all lie below 0x80.
    wchar_t buffer[4];
    for (wchar_t c : title) {
        if (c == L'%' || c == L'&' || c == L'=' || c == L'#' || c == L'+' || c < 0x20 || c == 0x7F) {
            swprintf(buffer, 4, L"%%%02X", static_cast<unsigned>(c));
            out += buffer;
        } else {
            out += c;
        }
    }
    return out;
}

// After SplitUrl, host and path are decoded, while extra keeps its leading '?' and its encoding
// for ForEachPair.
struct UrlParts {
    std::wstring scheme, host, path, extra;
};

// Splits "scheme://host/path?extra" within the limits of the system's URL
// cracker (scheme 32, host 256, path and extra 2048 characters).
bool SplitUrl(const std::wstring& url, UrlParts& parts) {
    const size_t colon = url.find(L"://");
    if (colon == std::wstring::npos || colon == 0 || colon > 32) return false;
    parts.scheme = url.substr(0, colon);
    const size_t hostStart = colon + 3;
    // A query may follow the host directly. The host then ends at the '?' and the path is empty.
    size_t hostEnd = url.find_first_of(L"/?", hostStart);
    if (hostEnd == std::wstring::npos) hostEnd = url.size();
    parts.host = url.substr(hostStart, hostEnd - hostStart);
    const size_t query = url.find(L'?', hostEnd);
    parts.path = url.substr(hostEnd, (query == std::wstring::npos ? url.size() : query) - hostEnd);
    parts.extra = query == std::wstring::npos ? L"" : url.substr(query);
    // The limits apply to the text as written, before decoding shortens it.
    if (parts.host.size() > 256 || parts.path.size() > 2048 || parts.extra.size() > 2048) return false;
    parts.host = PercentDecode(parts.host);
    parts.path = PercentDecode(parts.path);
    return true;
}

// Calls f(name, value) for each pair of the query (names and values decoded
// after the split, so that an encoded '&' or '=' stays in its value).
template <class F> void ForEachPair(const std::wstring& extra, F&& f) {
    if (extra.size() <= 1) return;
    // The added '&' closes the last pair, so the loop needs no extra step after its end. Only the
    // first '=' of a pair separates: "x=1=2" gives the value "1=2". A trailing name without '=' is
    // never reported.
    const std::wstring text = extra.substr(1) + L"&";
    std::wstring name, value;
    bool inValue = false;
    for (wchar_t c : text) {
        if (c == L'&' && inValue) {
            f(PercentDecode(name), PercentDecode(value));
            name.clear();
            value.clear();
            inValue = false;
        } else if (c == L'=' && !inValue) {
            inValue = true;
        } else if (inValue) {
            value += c;
        } else {
            name += c;
        }
    }
}

// Reading stops at the first character that is no hex digit, and text that starts with none gives
// 0. A malformed id therefore does not make the URL parsers fail.
uint32_t Hex(const std::wstring& text) {
    return static_cast<uint32_t>(std::wcstoul(text.c_str(), nullptr, 16));
}
uint32_t Decimal(const std::wstring& text) {
    return static_cast<uint32_t>(std::wcstoul(text.c_str(), nullptr, 10));
}

std::string UsbFolder() {
    // Returns a copy, so the lock is not held while the folder is being scanned.
    std::lock_guard lock(g_folderLock);
    return g_usbFolder.empty() ? std::string("/sys/bus/usb/devices") : g_usbFolder;
}

// The result tells whether the file could be opened, not whether it held text: an empty file gives
// true and an empty string.
bool ReadLine(const std::string& path, std::string& out) {
    std::ifstream in(path);
    if (!in) return false;
    std::getline(in, out);
    while (!out.empty() && (out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return true;
}

// The label bytes of a field up to its terminator, or the whole field.
void CopyLabel(char* to, size_t toSize, const char* from, size_t fromSize) {
    // One byte is reserved for the terminator, so toSize must be at least 1. A source field that
    // fills its whole width without a terminator is still copied within bounds.
    const size_t n = std::min(strnlen(from, fromSize), toSize - 1);
    std::memcpy(to, from, n);
    to[n] = 0;
    // Trailing padding is turned into terminators from the end: "KBS   " becomes "KBS".
    for (size_t i = n; i > 0 && to[i - 1] == ' '; --i) to[i - 1] = 0;
}

// Exchanges two codes of the receiver checks for the seams: 1, no usable receiver, becomes 2, and
// 2, a device without a readable manufacturer entry, becomes 1. 0 stays 0.
int SeamResult(int result) {
    return result == 0 ? 0 : result == 1 ? 2 : 1;
}

// A service label as a file-name part: separators, control characters and
// runs of dots that would climb out of the folder are dropped.
std::wstring SafeLabel(const std::wstring& label) {
    // The order matters. Dropping a separator can bring dots together, as in "./.", so runs of
    // dots are reduced only afterwards, and leading dots go last.
    std::wstring out;
    for (wchar_t c : label) {
        if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F) continue;
        out += c;
    }
    // One dot is erased per round until no pair is left: "a...b" becomes "a..b" and then "a.b".
    size_t at;
    while ((at = out.find(L"..")) != std::wstring::npos) out.erase(at, 1);
    while (!out.empty() && out.front() == L'.') out.erase(0, 1);
    return out;
}

} // namespace dmbreceivers

std::wstring MakeYdmbUrl(int receiver, uint32_t ensembleId, uint32_t serviceId, uint16_t serviceType,
                         const std::wstring& title) {
    // Indexed by the receiver number, 1 to 3; the range test below keeps the null entry at 0 from
    // being used.
    static const wchar_t* const kHosts[] = {nullptr, L"ott", L"dvico", L"ubibro"};
    if (receiver < 1 || receiver > 3 || serviceType > 1) return {};
    wchar_t buffer[128];
    swprintf(buffer, 128, L"ydmb://%ls/%ls?eid=%x&sid=%x", kHosts[receiver], serviceType == 0 ? L"dab" : L"dmb",
             ensembleId, serviceId);
    std::wstring url = buffer;
    if (!title.empty()) url += L"&title=" + dmbreceivers::PercentEncodeTitle(title);
    return url;
}

// Answers 1 for a URL it understood and 0 otherwise. The output is reset first, but a URL refused
// for its path has already set the receiver, so the fields count only after a 1.
int ParseYdmbUrl(const std::wstring& url, SDMB_ChannelInfo& out) {
    out = SDMB_ChannelInfo{};
    dmbreceivers::UrlParts parts;
    if (!dmbreceivers::SplitUrl(url, parts)) return 0;
    if (dmbreceivers::Lower(parts.scheme) + L"://" != L"ydmb://") return 0;
    const std::wstring host = dmbreceivers::Lower(parts.host);
    if (host == L"ott")
        out.nReceiver = DmbReceiverOtt;
    else if (host == L"dvico")
        out.nReceiver = DmbReceiverDvico;
    else if (host == L"ubibro")
        out.nReceiver = DmbReceiverUbibro;
    else
        return 0;
    // The path may be missing, which leaves the service type at its reset value. A path that is
    // present must contain one of the known words, so a lone "/" is refused.
    if (!parts.path.empty()) {
        const std::wstring path = dmbreceivers::Lower(parts.path);
        if (path.find(L"dab") != std::wstring::npos)
            out.nServiceType = kDmbServiceAudio;
        else if (path.find(L"dmb") != std::wstring::npos)
            out.nServiceType = kDmbServiceVideo;
        else if (path.find(L"file") != std::wstring::npos)
            out.nServiceType = static_cast<int16_t>(kDmbServiceFile);
        else
            return 0;
    }
    // Pair names are compared exactly, unlike scheme, host and path, which are lowered first.
    // Unknown names are ignored, and a missing pair leaves the reset value.
    dmbreceivers::ForEachPair(parts.extra, [&](const std::wstring& name, const std::wstring& value) {
        if (name == L"title")
            out.sTitle = value;
        else if (name == L"eid")
            out.nEnsembleKey = static_cast<int>(dmbreceivers::Hex(value));
        else if (name == L"sid")
            out.nServiceId = static_cast<int>(dmbreceivers::Hex(value));
        else if (name == L"path")
            out.sExtra = value;
    });
    return 1;
}

// Reads a timer recording's URL. The host is not looked at, the path may only name "dab" or "dmb",
// and the label is emptied here, not taken from the URL.
int ParseYdmbRecordUrl(const std::wstring& url, SDMB_TimerRecordInfo& out) {
    out.nEnsembleKey = 0;
    out.nServiceId = 0;
    out.nServiceType = 0;
    out.szLabel[0] = 0;
    out.llStart = 0;
    out.llEnd = 0;
    dmbreceivers::UrlParts parts;
    if (!dmbreceivers::SplitUrl(url, parts)) return 0;
    if (dmbreceivers::Lower(parts.scheme) + L"://" != L"ydmbrec://") return 0;
    if (!parts.path.empty()) {
        const std::wstring path = dmbreceivers::Lower(parts.path);
        if (path.find(L"dab") != std::wstring::npos)
            out.nServiceType = 0;
        else if (path.find(L"dmb") != std::wstring::npos)
            out.nServiceType = 1;
        else
            return 0;
    }
    // Times are decimal and ids are hex: "start=100" is 100, but "eid=100" is 256.
    dmbreceivers::ForEachPair(parts.extra, [&](const std::wstring& name, const std::wstring& value) {
        if (name == L"start")
            out.llStart = dmbreceivers::Decimal(value);
        else if (name == L"end")
            out.llEnd = dmbreceivers::Decimal(value);
        else if (name == L"eid")
            out.nEnsembleKey = static_cast<int32_t>(dmbreceivers::Hex(value));
        else if (name == L"sid")
            out.nServiceId = static_cast<int32_t>(dmbreceivers::Hex(value));
    });
    return 1;
}

int ParseYdtvUrl(const std::wstring& url, DtvChannelInfo& out) {
    out.kind = 0;
    out.title.clear();
    dmbreceivers::UrlParts parts;
    if (!dmbreceivers::SplitUrl(url, parts)) return 0;
    if (dmbreceivers::Lower(parts.scheme) + L"://" != L"ydtv://") return 0;
    if (dmbreceivers::Lower(parts.host) != L"dvico") return 0;
    // Set only after scheme and host have matched, so a refused URL leaves kind at 0. The path
    // plays no part.
    out.kind = 1;
    dmbreceivers::ForEachPair(parts.extra, [&](const std::wstring& name, const std::wstring& value) {
        if (name == L"title")
            out.title = value;
        else if (name == L"ch")
            out.channel = static_cast<int32_t>(dmbreceivers::Decimal(value));
    });
    return 1;
}

bool IsYdmbUrl(const std::wstring& text) {
    return text.rfind(L"ydmb://", 0) == 0;
}
bool IsYdmbRecordUrl(const std::wstring& text) {
    return text.rfind(L"ydmbrec://", 0) == 0;
}
bool IsYdtvUrl(const std::wstring& text) {
    return text.rfind(L"ydtv://", 0) == 0;
}

// The ids are stored signed, so they are compared as unsigned to match values from 0x80000000 up.
// The first match wins; -1 means none.
int FindDmbChannelIndex(const std::vector<SDMB_ChannelInfo>& channels, uint32_t ensembleId, uint32_t serviceId) {
    for (size_t i = 0; i < channels.size(); ++i)
        if (static_cast<uint32_t>(channels[i].nEnsembleKey) == ensembleId &&
            static_cast<uint32_t>(channels[i].nServiceId) == serviceId)
            return static_cast<int>(i);
    return -1;
}

// ---------------------------------------------------------------- receivers

void SetUsbDeviceFolder(const std::string& folder) {
    // An empty folder brings back the default of UsbFolder.
    std::lock_guard lock(dmbreceivers::g_folderLock);
    dmbreceivers::g_usbFolder = folder;
}

// Answers 0 for a matching device whose manufacturer entry can be read, 2 for a match without one,
// and 1 when nothing matches or the folder cannot be opened. The class GUID is ignored; the id
// text alone decides.
int FindDeviceByHardwareId(const GUID*, const std::wstring& substring) {
    const std::string folder = dmbreceivers::UsbFolder();
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 1;
    const std::wstring wanted = dmbreceivers::Lower(substring);
    int state = 1;
    // The first matching device changes state and so ends the search.
    while (state == 1) {
        dirent* entry = readdir(dir);
        if (!entry) break;
        if (entry->d_name[0] == '.') continue;
        const std::string device = folder + "/" + entry->d_name;
        // Entries without vendor and product files, such as the interfaces of a device, are passed
        // over.
        std::string vendor, product;
        if (!dmbreceivers::ReadLine(device + "/idVendor", vendor) || !dmbreceivers::ReadLine(device + "/idProduct", product))
            continue;
        // Puts the two files into the form of a Windows hardware id, so vendor "0fe9" and product
        // "da00" give "usb\vid_0fe9&pid_da00". Both sides of the search are lowered, which makes
        // it independent of case.
        const std::wstring id = dmbreceivers::Lower(vek::text::Utf8ToWide("usb\\vid_" + vendor + "&pid_" + product));
        if (id.find(wanted) == std::wstring::npos) continue;
        state = 2;
        std::string maker;
        if (dmbreceivers::ReadLine(device + "/manufacturer", maker)) state = 0;
    }
    closedir(dir);
    return state;
}

int CheckUsbDmbReceiver() {
    static const GUID kMediaClass = {0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    return FindDeviceByHardwareId(&kMediaClass, L"usb\\vid_0fe9&pid_da00");
}

int CheckOttDmbReceiver() {
    static const GUID kOttClass = {0x96E73B6E, 0x7A5A, 0x11D4, {0x9F, 0x24, 0x00, 0x80, 0xC8, 0x27, 0x27, 0xF4}};
    const int found = FindDeviceByHardwareId(&kOttClass, L"usb\\vid_17a3&pid_05b0");
    // Only a device without a manufacturer entry ends the check here. When no device was found the
    // source component is still asked, and its answer decides between 0 and 1.
    if (found == 2) return 2;
    vek::ComPtr<IUnknown> source;
    if (FAILED(CoCreateInstance(CLSID_OttDmbSource, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(source.GetAddressOf()))) ||
        !source)
        return 1;
    vek::ComPtr<IOttDmbControl> control;
    if (FAILED(source->QueryInterface(IID_IOttDmbControl, reinterpret_cast<void**>(control.GetAddressOf()))) ||
        !control)
        return 1;
    // Starts at 0, so a call that succeeds without reporting a device counts as absent.
    int32_t present = 0;
    if (FAILED(control->GetDevicePresence(&present)) || present == 0) return 1;
    return 0;
}

// Kinds without a check of their own, DmbReceiverUbibro among them, answer 1, the same as an
// absent receiver.
int CheckDmbReceiver(int kind) {
    if (kind == DmbReceiverOtt) return CheckOttDmbReceiver();
    if (kind == DmbReceiverDvico) return CheckUsbDmbReceiver();
    return 1;
}

int DetectDmbReceiver() {
    // The order sets the preference: with both receivers attached, DmbReceiverOtt is reported.
    if (CheckOttDmbReceiver() == 0) return DmbReceiverOtt;
    if (CheckUsbDmbReceiver() == 0) return DmbReceiverDvico;
    return DmbReceiverNone;
}

// ---------------------------------------------------------------- scans

bool ParseDvicoEnsembleBlock(const BYTE* data, size_t size, DWORD frequency, tDMB_EnsembleInfo& out) {
    // The header takes 37 bytes, with the first service entry right behind it. A block that is too
    // short, or has a zero word at 6 or 12, is refused before the output is touched.
    if (!data || size < 37) return false;
    // Words are stored low byte first: bytes 34 12 read as 0x1234.
    auto word = [&](size_t at) { return static_cast<uint16_t>(data[at] | (data[at + 1] << 8)); };
    const uint16_t count = word(12);
    if (word(6) == 0 || count == 0) return false;
    std::memset(&out, 0, sizeof out);
    out.nBaseNumber = static_cast<int32_t>(frequency);
    out.nEnsembleKey = word(14);
    // The ensemble label runs from 16 up to the first service entry.
    dmbreceivers::CopyLabel(out.szLabel, sizeof out.szLabel, reinterpret_cast<const char*>(data + 16), 37 - 16);
    int taken = 0;
    for (int i = 0; i < count && i < 10; ++i) {
        // Entries lie 48 bytes apart, but only their first 47 bytes are read, so the last may lack
        // its final byte. One entry needs a block of 84 bytes, ten need 516.
        const size_t at = 37 + 48 * static_cast<size_t>(i);
        if (at + 47 > size) break; // the entry would run past the block
        tDMB_ServiceInfo& service = out.services[taken];
        service.reserved[0] = data[at];
        dmbreceivers::CopyLabel(service.szLabel, sizeof service.szLabel, reinterpret_cast<const char*>(data + at + 1),
                                18);
        service.nServiceType = data[at + 19];
        service.nSubChannel = data[at + 31];
        // Four bytes, low byte first: 78 56 34 12 gives 0x12345678. The top byte is widened to
        // unsigned before the shift, as a value from 0x80 up would not fit a signed int.
        service.nServiceId = static_cast<int32_t>(data[at + 43] | (data[at + 44] << 8) | (data[at + 45] << 16) |
                                                  (uint32_t(data[at + 46]) << 24));
        ++taken;
    }
    // Counts the entries actually read, which can be fewer than the block announces when it is cut
    // short or lists more than ten.
    out.nServiceCount = static_cast<uint16_t>(taken);
    return true;
}

int GetEnsembleInfo(const DWORD* frequencies, int count, std::list<tDMB_EnsembleInfo>& list) {
    if (!frequencies || count <= 0) return 0;
    // The receiver's tuner is the TV-tuner device whose path is that of the
    // receiver's tuner component; no tuner category is listed on this system
    // (there is no broadcast-driver framework), so the scan ends here.
    static const GUID kTunerCategory = {0xA799A800, 0xA46D, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0x24, 0x01, 0xDC, 0xD4}};
    vek::ComPtr<ICreateDevEnum> devices;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(devices.GetAddressOf()))) ||
        !devices)
        return 0;
    vek::ComPtr<IEnumMoniker> monikers;
    if (devices->CreateClassEnumerator(kTunerCategory, monikers.GetAddressOf(), 0) != S_OK || !monikers) return 0;
    // A tuner device exists, but no component list names the receiver's tuner
    // path: nothing qualifies.
    return list.empty() ? 0 : 1;
}

int ScanOttDmbEnsembles(const DWORD* frequencies, int count, std::list<tDMB_EnsembleInfo>& list) {
    if (!frequencies || count <= 0) return 0;
    vek::ComPtr<IUnknown> source;
    if (FAILED(CoCreateInstance(CLSID_OttDmbSource, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(source.GetAddressOf()))) ||
        !source)
        return 0;
    vek::ComPtr<IOttDmbControl> control;
    if (FAILED(source->QueryInterface(IID_IOttDmbControl, reinterpret_cast<void**>(control.GetAddressOf()))) ||
        !control)
        return 0;
    int32_t present = 0;
    // Nothing between OpenDevice and CloseDevice returns early, so an opened device is closed
    // again. Keep it that way when changing the loop.
    if (FAILED(control->GetDevicePresence(&present)) || present == 0 || FAILED(control->OpenDevice())) return 0;
    bool last = false;
    for (int i = 0; i < count; ++i) {
        tDMB_EnsembleInfo record{};
        // The frequency is passed divided by a million: 175280000 becomes 175.28.
        HRESULT hr = control->ScanFrequency(static_cast<double>(frequencies[i]) / 1'000'000.0, &record,
                                            static_cast<int32_t>(sizeof record));
        // A scan that succeeds but leaves the ensemble key at 0 found no ensemble and is treated
        // as failed, so no empty record enters the list.
        if (SUCCEEDED(hr) && record.nEnsembleKey == 0) hr = E_FAIL;
        last = SUCCEEDED(hr);
        if (last) {
            // Holds the count to ten services, the same limit ParseDvicoEnsembleBlock keeps.
            if (record.nServiceCount > 10) record.nServiceCount = 10;
            list.push_back(record);
        }
    }
    control->CloseDevice();
    return last ? 1 : 0;
}

void InstallMobileTvSeams() {
    vek::app::AppSeams& seams = vek::app::Seams();
    seams.checkNetDmbReceiver = [] { return dmbreceivers::SeamResult(CheckOttDmbReceiver()); };
    seams.checkUsbDmbReceiver = [] { return dmbreceivers::SeamResult(CheckUsbDmbReceiver()); };
    seams.scanNetDmbEnsembles = [](const std::vector<DWORD>& frequencies, CDMBEnsembleList& list) {
        // ScanOttDmbEnsembles reports only how its last frequency went, so success is judged by
        // whether the list grew. A find at an earlier frequency then counts too.
        const size_t before = list.Records().size();
        ScanOttDmbEnsembles(frequencies.data(), static_cast<int>(frequencies.size()), list.Records());
        return list.Records().size() > before;
    };
    seams.getEnsembleInfo = [](const std::vector<DWORD>& frequencies, CDMBEnsembleList& list) {
        return GetEnsembleInfo(frequencies.data(), static_cast<int>(frequencies.size()), list.Records());
    };
}

// ---------------------------------------------------------------- recordings

std::wstring MakeDmbRecordFileName(const std::wstring& url, const std::wstring& folder,
                                   const CDMBEnsembleList& ensembles, std::time_t now) {
    SDMB_ChannelInfo channel;
    if (!ParseYdmbUrl(url, channel)) return {};
    // The URL supplies only the ids; the name comes from the label in the ensemble list, not from
    // the URL's title. An unknown service gives an empty name, and the folder is not created.
    const tDMB_ServiceInfo* service = nullptr;
    if (!ensembles.FindEnsemble(channel.nEnsembleKey, channel.nServiceId, &service) || !service) return {};
    std::wstring label = DmbLabelText(service->szLabel, sizeof service->szLabel);
    while (!label.empty() && std::iswspace(label.back())) label.pop_back();
    label = dmbreceivers::SafeLabel(label);
    Yul::EnsureFolderExists(folder);
    std::tm local{};
    localtime_r(&now, &local);
    // The stamp is local time and takes 16 characters: eight for the date, an underscore, six for
    // the time and an underscore.
    wchar_t stamp[32] = {};
    std::wcsftime(stamp, 32, L"%Y%m%d_%H%M%S_", &local);
    // The folder is joined as it stands, so it must already end in a separator. Type 0, audio, is
    // named ".mp2" and the others ".dmb". A label that was emptied leaves a name made of the stamp
    // alone.
    return folder + stamp + label + (channel.nServiceType == 0 ? L".mp2" : L".dmb");
}

std::wstring MakeDmbRecordFileName(const std::wstring& url) {
    return MakeDmbRecordFileName(url, g_setting.sDmbCapFolder, g_setting.dmbEnsembles, std::time(nullptr));
}

} // namespace vek::engine
