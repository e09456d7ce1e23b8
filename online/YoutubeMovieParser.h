#pragma once
// The YouTube link parser: a watch link, a short link or a playlist link
// turned into the video's direct stream addresses (one chosen by default), its
// title and author, and for a playlist the videos as watch links with their
// titles. It asks the service's video-information endpoint (form-encoded
// answer) and playlist endpoint (XML), at the request addresses configured in
// "setting.ini" (section "URL" and the language code: "YOUTUBE_INFO_BASE",
// "YOUTUBE_LIST_BASE", each a scheme and host such as "http://host"); with
// none configured nothing is requested. Links are recognised by the service's
// own host names.

#include "platform/core/WinTypes.h"

#include <string>
#include <vector>

struct YoutubeStreamInfo {
    std::string url;        // the direct media address (http or https only)
    std::string container;  // "mkv", "flv" or "mp4"
    std::string resolution; // "[1280*720]", or the service's "size" value
    std::string subtype;    // MIME subtype of the stream's type
    std::string codecs;     // "avc1/mp4a"
    std::string bitrate;    // "2M", "128K" or empty
    std::string quality;    // "hd720", "medium", "small" ...
    std::string kind;       // empty, "Video" or "Audio"
    bool adaptive = false;  // the itag is not in the resolution table
};

struct YoutubeListItem {
    std::wstring title;
    std::string url; // the watch-page link
};

class YoutubeMovieParser {
public:
    YoutubeMovieParser() = default;
    virtual ~YoutubeMovieParser() = default;
    YoutubeMovieParser(const YoutubeMovieParser&) = delete;
    YoutubeMovieParser& operator=(const YoutubeMovieParser&) = delete;

    // Runs the whole job on the caller's thread; the results are the members.
    virtual void Parse(const std::wstring& link) = 0;

    std::vector<YoutubeStreamInfo> streams; // the stream read last stands first
    std::wstring title;
    std::string link; // the last YouTube link parsed, in the ANSI code page
    std::wstring author;
    std::vector<YoutubeListItem> listItems;
    std::wstring reason; // the service's text when it refused the video
    uint32_t defaultStream = 0;
};

class YoutubeMovieParserInfoAPI : public YoutubeMovieParser {
public:
    void Parse(const std::wstring& link) override;

private:
    void RequestVideoInfo(const std::string& videoId);
    void RequestPlaylist(const std::string& listId);
};

// 0 a single video, 1 a playlist (listId not empty), 2 not a YouTube link.
int ClassifyYoutubeLink(const std::wstring& link, std::wstring& videoId, std::wstring& listId);

namespace vek::online::youtube {

// The service's web host and short-link domain, as links name them.
inline constexpr const char* kWebHost = "youtube.com";
inline constexpr const char* kShortHost = "youtu.be";
// Watch links of playlist items.
inline constexpr const char* kWatchPrefix = "https://www.youtube.com/watch?v=";

std::string HttpGetText(const std::string& url);
// The fields of a form text: distinct runs of characters other than '&', in
// ascending byte order.
std::vector<std::string> SplitFormFields(const std::string& text, char separator = '&');
std::string QueryFormValue(const std::vector<std::string>& fields, const std::string& key);
std::string PercentDecode(const std::string& text);
std::string PercentEncodeComponent(const std::string& text);
std::pair<std::string, std::string> SplitAtFirst(const std::string& text, const std::string& separator);
std::string TrimBlanks(const std::string& text);
std::string ContainerFromType(const std::string& type);
std::string ResolutionFromItag(const std::string& itag);
std::string BitrateText(const std::string& bitrate);
std::pair<std::string, std::string> ParseMimeType(const std::string& type);
std::string CleanCodecName(const std::string& name);
// The stream streams[defaultStream] should be: hd, else medium, else small
// among the non-adaptive streams, else 0.
uint32_t ChooseDefaultStream(const std::vector<YoutubeStreamInfo>& streams);
// Inserts the entries of a stream map at the front of `streams`.
void ParseStreamMap(const std::string& value, std::vector<YoutubeStreamInfo>& streams);

} // namespace vek::online::youtube
