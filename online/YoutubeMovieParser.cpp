/*
 * Turns a link into stream addresses, titles and playlist entries: the link is classified, up to
 * two configured endpoints are asked, and the answers are decoded into the parser's members. A
 * video answer is form text that SplitFormFields cuts up and QueryFormValue decodes by one layer;
 * the stream maps inside it are form text again, so ParseStreamMap repeats both steps on the
 * decoded value. A playlist answer is XML and is walked as a tree. For a playlist link both
 * requests run at the same time, which needs no lock because they write to different members.
 */
#include "online/YoutubeMovieParser.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/HttpGetFile.h"
#include "common/IniFunctions.h"
#include "online/browser/OnlineText.h"
#include "online/XmlDepth.h"
#include "platform/text/TextConv.h"

#include <tbb/parallel_invoke.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <tuple>

namespace vek::online::youtube {

namespace {

// The configured request base ("scheme://host[:port]"); empty when none is
// configured or it is not an http or https address.
std::string RequestBase(const wchar_t* key) {
    const std::wstring section = std::wstring(L"URL") + LanguageCodeOf(g_setting.nSettingLanguage);
    std::wstring base = Yul::AppIniReadString(section, key, L"setting.ini");
    while (!base.empty() && base.back() == L'/') base.pop_back();
    if (!StartsWithNoCase(base, L"http://") && !StartsWithNoCase(base, L"https://")) return std::string();
    return vek::text::WideToCodePage(CP_ACP, base);
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that IsHexDigit accepts. Setting bit 0x20 folds 'A' to 'F' onto 'a' to 'f',
// so 'B' and 'b' both give 11.
int HexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

bool IsHttpAddress(const std::string& url) {
    // Each byte is widened by itself without a code page, which is enough because only the ASCII
    // scheme is compared.
    const std::wstring wide(url.begin(), url.end());
    return StartsWithNoCase(wide, L"http://") || StartsWithNoCase(wide, L"https://");
}

// The text of an element whose first child is a text node, else empty.
std::string ElementText(const TiXmlElement* element) {
    const TiXmlNode* child = element ? element->FirstChild() : nullptr;
    return child && child->ToText() ? std::string(child->Value()) : std::string();
}

} // namespace

// A failed download and an empty answer both come back as an empty string, so callers cannot tell
// them apart.
std::string HttpGetText(const std::string& url) {
    const std::wstring wide = vek::text::CodePageToWide(CP_ACP, url);
    BYTE* buffer = nullptr;
    DWORD size = 0;
    std::string body;
    if (Yul::HttpGetFile(wide.c_str(), nullptr, nullptr, nullptr, TRUE, L"", -1, FALSE, &buffer, &size,
                         nullptr, Yul::kDocumentDownloadLimit) &&
        buffer) {
        body.assign(reinterpret_cast<const char*>(buffer), size);
        // The text ends at the first zero byte, if the answer holds one; what follows is dropped.
        const size_t zero = body.find('\0');
        if (zero != std::string::npos) body.resize(zero);
    }
    // The buffer belongs to this function after the call. Deleting null does nothing, so the
    // failure path needs no branch of its own.
    delete[] buffer;
    return body;
}

std::vector<std::string> SplitFormFields(const std::string& text, char separator) {
    // The set drops duplicates and sorts, so the order of the text is lost: "b=1&&a=2&b=1" gives
    // "a=2", then "b=1". Lookups that stop at the first match therefore go by byte order.
    std::set<std::string> fields;
    size_t at = 0;
    while (at < text.size()) {
        // The minimum turns "not found" into the end of the text, so a last field without a
        // separator after it is still taken.
        const size_t end = std::min(text.find(separator, at), text.size());
        if (end > at) fields.insert(text.substr(at, end - at));
        at = end + 1;
    }
    return std::vector<std::string>(fields.begin(), fields.end());
}

// Malformed escapes such as "%4" or "%zz" are copied as they stand. "%00" also stays as three
// characters, so decoding never brings a zero byte into the text. A '+' is left alone here;
// QueryFormValue deals with it.
std::string PercentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) {
            const char byte = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            if (byte != 0) {
                out.push_back(byte);
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string PercentEncodeComponent(const std::string& text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    // The bytes are read as unsigned so that the shift below gives a table index from 0 to 15 for
    // bytes above 127 too. A blank becomes "%20" and a '%' becomes "%25".
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// A missing key and a key with an empty value give the same empty string.
std::string QueryFormValue(const std::vector<std::string>& fields, const std::string& key) {
    const std::string wanted = key + "=";
    for (const std::string& field : fields) {
        if (field.find(wanted) == std::string::npos) continue;
        std::string value = field.substr(field.find('=') + 1);
        // Plus signs turn into blanks before the escapes are decoded, so that an escaped plus
        // survives: "a+b%2Bc" gives "a b+c".
        std::replace(value.begin(), value.end(), '+', ' ');
        return PercentDecode(value);
    }
    return std::string();
}

// Only the first separator counts: "a;b;c" at ";" gives "a" and "b;c". Without a separator the
// whole text comes first and the second part is empty, which lets ParseMimeType chain these calls
// without checks.
std::pair<std::string, std::string> SplitAtFirst(const std::string& text, const std::string& separator) {
    const size_t at = text.find(separator);
    if (at == std::string::npos) return {text, std::string()};
    return {text.substr(0, at), text.substr(at + separator.size())};
}

// Removes blanks only; tabs and line breaks stay. A text of nothing but blanks gives an empty
// string.
std::string TrimBlanks(const std::string& text) {
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return std::string();
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// A type that names neither webm nor flv falls through to "mp4", and so does an empty one.
std::string ContainerFromType(const std::string& type) {
    if (type.find("webm") != std::string::npos) return "mkv";
    if (type.find("flv") != std::string::npos) return "flv";
    return "mp4";
}

// An empty or non-numeric itag reads as 0 and ends in the default case. The empty result matters
// to ParseStreamMap, which then marks the stream as adaptive.
std::string ResolutionFromItag(const std::string& itag) {
    switch (std::atoi(itag.c_str())) {
    case 5:
    case 36:
        return "[320*180]";
    case 6:
        return "[480*270]";
    case 17:
        return "[176*99]";
    case 18:
    case 34:
    case 43:
        return "[640*360]";
    case 35:
    case 44:
        return "[854*480]";
    case 22:
    case 45:
    case 120:
        return "[1280*720]";
    case 37:
    case 46:
    case 85:
        return "[1920*1080]";
    case 38:
        return "[2048*1152]";
    default:
        return std::string();
    }
}

std::string BitrateText(const std::string& bitrate) {
    if (bitrate.empty()) return std::string();
    // Both divisions drop the remainder: "128500" gives "128K", "2500000" gives 2500 and then
    // "2M", and "999" gives "0K".
    const long long k = std::atoll(bitrate.c_str()) / 1000;
    return k < 1000 ? std::to_string(k) + "K" : std::to_string(k / 1000) + "M";
}

std::string CleanCodecName(const std::string& name) {
    std::string out = name;
    // Quotes become blanks first so that the trim takes them off together with the real blanks
    // around the name.
    std::replace(out.begin(), out.end(), '"', ' ');
    return TrimBlanks(out);
}

// Worked through for: video/mp4; codecs="avc1.42001E, mp4a.40.2". The part before ';' gives the
// subtype "mp4". The part after '=' is split at the comma, each half is cut at its first '.', and
// cleaning the quotes and blanks leaves "avc1" and "mp4a", joined as "avc1/mp4a".
std::pair<std::string, std::string> ParseMimeType(const std::string& type) {
    if (type.empty()) return {};
    const auto [mime, parameters] = SplitAtFirst(type, ";");
    const std::string subtype = SplitAtFirst(mime, "/").second;
    const auto [first, second] = SplitAtFirst(SplitAtFirst(parameters, "=").second, ",");
    const std::string a = CleanCodecName(SplitAtFirst(first, ".").first);
    const std::string b = CleanCodecName(SplitAtFirst(second, ".").first);
    // The slash appears only between two names; a single codec stands alone.
    const std::string codecs = a.empty() ? b : b.empty() ? a : a + "/" + b;
    return {subtype, codecs};
}

// Within one quality the highest index wins, because later matches overwrite earlier ones. The
// result is also 0 for an empty list, so a caller must check that there are streams before using
// it as an index.
uint32_t ChooseDefaultStream(const std::vector<YoutubeStreamInfo>& streams) {
    long hd = -1, medium = -1, small = -1;
    for (size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].adaptive) continue;
        const std::string& q = streams[i].quality;
        if (q.find("hd") != std::string::npos)
            hd = static_cast<long>(i);
        else if (q.find("medium") != std::string::npos)
            medium = static_cast<long>(i);
        else if (q.find("small") != std::string::npos)
            small = static_cast<long>(i);
    }
    const long chosen = hd >= 0 ? hd : medium >= 0 ? medium : small >= 0 ? small : 0;
    return static_cast<uint32_t>(chosen);
}

void ParseStreamMap(const std::string& value, std::vector<YoutubeStreamInfo>& streams) {
    if (value.empty()) return;
    // Commas separate the entries and '&' the fields of each entry. The value must already be
    // decoded once, or the separators would still be hidden in escapes.
    for (const std::string& entry : SplitFormFields(value, ',')) {
        const std::vector<std::string> fields = SplitFormFields(entry);
        YoutubeStreamInfo stream;
        stream.url = QueryFormValue(fields, "url");
        // Only web addresses are handed to the player; anything else is dropped.
        if (!IsHttpAddress(stream.url)) continue;
        const std::string type = QueryFormValue(fields, "type");
        stream.container = ContainerFromType(type);
        std::tie(stream.subtype, stream.codecs) = ParseMimeType(type);
        if (stream.subtype.find("x-flv") != std::string::npos) continue;
        stream.quality = QueryFormValue(fields, "quality");
        stream.bitrate = BitrateText(QueryFormValue(fields, "bitrate"));
        stream.resolution = ResolutionFromItag(QueryFormValue(fields, "itag"));
        // An itag without a table entry takes its resolution from the "size" field. An entry
        // without that field as well is treated as audio.
        if (stream.resolution.empty()) {
            stream.resolution = QueryFormValue(fields, "size");
            stream.kind = stream.resolution.empty() ? "Audio" : "Video";
            stream.adaptive = true;
        }
        // Inserting at the front reverses the reading order: entries read as A, B end up as B, A,
        // ahead of what earlier calls put there.
        streams.insert(streams.begin(), std::move(stream));
    }
}

} // namespace vek::online::youtube

namespace {

namespace youtubelink {

// The text after the first `key` up to the next '&' or the end.
std::wstring ValueAfter(const std::wstring& link, const std::wstring& key) {
    const size_t at = link.find(key);
    if (at == std::wstring::npos) return std::wstring();
    const size_t from = at + key.size();
    const size_t end = link.find(L'&', from);
    return link.substr(from, end == std::wstring::npos ? std::wstring::npos : end - from);
}

// For ASCII text only, as each byte becomes one wide character without conversion.
std::wstring Wide(const char* ascii) {
    return std::wstring(ascii, ascii + std::strlen(ascii));
}

} // namespace youtubelink

} // namespace

int ClassifyYoutubeLink(const std::wstring& link, std::wstring& videoId, std::wstring& listId) {
    using namespace vek::online::youtube;
    // Only the host test uses the lowered copy. The ids are cut from the link as given, because
    // their letter case matters.
    const std::wstring lower = vek::online::LowerAscii(link);
    const std::wstring webHost = youtubelink::Wide(kWebHost) + L"/";
    const std::wstring shortHost = youtubelink::Wide(kShortHost);
    // The output strings are left untouched on this path.
    if (lower.find(webHost) == std::wstring::npos && lower.find(shortHost) == std::wstring::npos) return 2;
    videoId = youtubelink::ValueAfter(link, L"v=");
    if (videoId.empty()) videoId = youtubelink::ValueAfter(link, shortHost + L"/");
    listId = youtubelink::ValueAfter(link, L"list=");
    return listId.empty() ? 0 : 1;
}

// An empty id, a missing request base or an empty answer ends the call quietly, with the members
// unchanged.
void YoutubeMovieParserInfoAPI::RequestVideoInfo(const std::string& videoId) {
    using namespace vek::online::youtube;
    if (videoId.empty()) return;
    const std::string base = RequestBase(L"YOUTUBE_INFO_BASE");
    if (base.empty()) return;
    const std::string answer =
        HttpGetText(base + "/get_video_info?asv=3&el=info&video_id=" + PercentEncodeComponent(videoId));
    if (answer.empty()) return;
    const std::vector<std::string> fields = SplitFormFields(answer);
    if (QueryFormValue(fields, "status") == "ok") {
        title = vek::text::Utf8ToWide(QueryFormValue(fields, "title"));
        author = vek::text::Utf8ToWide(QueryFormValue(fields, "author"));
        ParseStreamMap(QueryFormValue(fields, "adaptive_fmts"), streams);
        ParseStreamMap(QueryFormValue(fields, "url_encoded_fmt_stream_map"), streams);
        // The index is valid only for the finished list, since every insertion at the front shifts
        // the streams behind it. It must therefore follow both maps.
        defaultStream = ChooseDefaultStream(streams);
    } else {
        reason = vek::text::Utf8ToWide(QueryFormValue(fields, "reason"));
    }
}

void YoutubeMovieParserInfoAPI::RequestPlaylist(const std::string& listId) {
    using namespace vek::online::youtube;
    if (listId.empty()) return;
    const std::string base = RequestBase(L"YOUTUBE_LIST_BASE");
    if (base.empty()) return;
    const std::string answer =
        HttpGetText(base + "/list_ajax?action_get_list=1&style=xml&list=" + PercentEncodeComponent(listId));
    if (answer.empty()) return;
    TiXmlDocument document;
    if (!vek::online::ParseXmlGuarded(document, answer.data(), answer.size())) return;
    const TiXmlElement* root = nullptr;
    // The name lookup compares node values, so a comment or text node reading "root" can match as
    // well. The loop goes on until the match is an element.
    for (const TiXmlNode* node = document.FirstChild("root"); node && !root; node = node->NextSibling("root"))
        root = node->ToElement();
    if (!root) return;
    for (const TiXmlElement* video = root->FirstChildElement("video"); video; video = video->NextSiblingElement()) {
        std::string url;
        std::wstring itemTitle;
        for (const TiXmlElement* child = video->FirstChildElement(); child; child = child->NextSiblingElement()) {
            if (std::strcmp(child->Value(), "encrypted_id") == 0)
                url = std::string(kWatchPrefix) + PercentEncodeComponent(ElementText(child));
            else if (std::strcmp(child->Value(), "title") == 0)
                itemTitle = vek::text::Utf8ToWide(ElementText(child));
            // The id and the title may come in either order; the entry is added as soon as both
            // are there. An entry with no id element or with an empty title is left out.
            if (!url.empty() && !itemTitle.empty()) {
                listItems.push_back(YoutubeListItem{itemTitle, url});
                break;
            }
        }
    }
}

void YoutubeMovieParserInfoAPI::Parse(const std::wstring& newLink) {
    streams.clear();
    title.clear();
    listItems.clear();
    reason.clear();
    if (newLink.empty()) return;
    std::wstring videoId, listId;
    const int kind = ClassifyYoutubeLink(newLink, videoId, listId);
    if (kind == 2) return;
    // Stored only once the link is recognised, so a foreign link does not replace the previous
    // one.
    link = vek::text::WideToCodePage(CP_ACP, newLink);
    const std::string video = vek::text::WideToCodePage(CP_ACP, videoId);
    const std::string list = vek::text::WideToCodePage(CP_ACP, listId);
    if (kind == 0) {
        RequestVideoInfo(video);
        // The item is added even when the request brought nothing; its title is then the empty one
        // cleared above.
        listItems.push_back(YoutubeListItem{title, link});
        return;
    }
    // The call returns after both tasks have finished, so the list can be changed below without a
    // lock. Anything new that both tasks write would need one.
    tbb::parallel_invoke([&] { RequestPlaylist(list); }, [&] { RequestVideoInfo(video); });
    if (!videoId.empty() && !listItems.empty()) listItems.erase(listItems.begin());
}
