// The YouTube link parser: link classification, the answer readers, and whole
// parses against answers made for the tests and served on loopback (video
// information over HTTP, playlists over HTTPS).

#include "online/YoutubeMovieParser.h"

#include "tests/online/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using onlinetest::U8;
using onlinetest::W;
using namespace vek::online::youtube;

TEST(YoutubeLink, Classification) {
    struct Case {
        const wchar_t* link;
        int kind;
        const wchar_t* video;
        const wchar_t* list;
    } cases[] = {
        {L"https://www.youtube.com/watch?v=abc123&feature=share", 0, L"abc123", L""},
        {L"http://youtu.be/xyz789", 0, L"xyz789", L""},
        {L"https://youtu.be/xyz789?t=42", 0, L"xyz789?t=42", L""}, // runs to the next '&'
        {L"https://www.YouTube.com/watch?v=Mixed&list=PL1", 1, L"Mixed", L"PL1"},
        {L"https://www.youtube.com/playlist?list=PLonly", 1, L"", L"PLonly"},
        {L"https://m.youtube.com/watch?V=upper", 0, L"", L""}, // keys with their case
        {L"https://example.com/watch?v=abc", 2, L"", L""},
        {L"https://youtube.com", 2, L"", L""},
        {L"", 2, L"", L""},
    };
    for (const Case& c : cases) {
        // The seed text tells "left alone" from "set to empty". Kind 2 must not write to either
        // output, while kinds 0 and 1 must overwrite both, even with an empty string, as for the
        // "V=upper" row.
        std::wstring video = L"unchanged", list = L"unchanged";
        EXPECT_EQ(ClassifyYoutubeLink(c.link, video, list), c.kind) << U8(c.link);
        if (c.kind == 2) {
            EXPECT_EQ(video, L"unchanged");
            continue;
        }
        EXPECT_EQ(video, c.video) << U8(c.link);
        EXPECT_EQ(list, c.list) << U8(c.link);
    }
}

TEST(YoutubeAnswers, FormValuesAndDecoding) {
    // Splitting sorts the fields, drops empty ones and repeats, and leaves the values encoded: six
    // pieces become four fields. Decoding waits until a value is read, so an encoded '&' cannot
    // split a field.
    const std::vector<std::string> fields = SplitFormFields("b=2&a=1&&b=2&title=A+B%20C%2Z%00&x=y=z");
    EXPECT_EQ(fields, (std::vector<std::string>{"a=1", "b=2", "title=A+B%20C%2Z%00", "x=y=z"}));
    // Reading a value turns '+' and %20 into spaces. %2Z is not valid hex and stays as it is, and
    // %00 stays as three characters instead of putting a NUL into the text.
    EXPECT_EQ(QueryFormValue(fields, "title"), "A B C%2Z%00");
    // Only the first '=' separates key from value.
    EXPECT_EQ(QueryFormValue(fields, "x"), "y=z");
    EXPECT_EQ(QueryFormValue(fields, "missing"), "");
    // A key found anywhere in a field counts; fields are visited in byte order.
    EXPECT_EQ(QueryFormValue(SplitFormFields("zzurl=2&url=1"), "url"), "1");
    // Hex digits count in either case, and a '%' without two digits after it is kept.
    EXPECT_EQ(PercentDecode("%41%4a%4A%"), "AJJ%");
    // Encoding goes byte by byte with upper-case hex, so the two UTF-8 bytes of one letter become
    // %C3%A9. Letters and "-_.~" pass through unchanged.
    EXPECT_EQ(PercentEncodeComponent("a b/&?=\xc3\xa9-_.~"), "a%20b%2F%26%3F%3D%C3%A9-_.~");
}

TEST(YoutubeAnswers, StreamProperties) {
    // The division cuts off and never rounds: 2500000 gives 2M, 999999 gives 999K and 999 gives
    // 0K. M starts at exactly 1000000, and an empty value stays empty.
    const std::pair<const char*, const char*> bitrates[] = {
        {"2500000", "2M"}, {"999999", "999K"}, {"1000000", "1M"}, {"999", "0K"}, {"", ""}};
    for (const auto& [raw, text] : bitrates) EXPECT_EQ(BitrateText(raw), text) << raw;

    // An itag outside the table, such as 137, gives an empty text and no guess.
    const std::pair<const char*, const char*> itags[] = {
        {"5", "[320*180]"},   {"36", "[320*180]"},   {"6", "[480*270]"},    {"17", "[176*99]"},
        {"18", "[640*360]"},  {"34", "[640*360]"},   {"43", "[640*360]"},   {"35", "[854*480]"},
        {"44", "[854*480]"},  {"22", "[1280*720]"},  {"45", "[1280*720]"},  {"120", "[1280*720]"},
        {"37", "[1920*1080]"}, {"46", "[1920*1080]"}, {"85", "[1920*1080]"}, {"38", "[2048*1152]"},
        {"137", ""},          {"", ""}};
    for (const auto& [itag, resolution] : itags) EXPECT_EQ(ResolutionFromItag(itag), resolution) << itag;

    // The first part is the subtype. Each codec name is cut at its first '.', and the names are
    // joined with '/', so "avc1.64001F, mp4a.40.2" becomes "avc1/mp4a".
    EXPECT_EQ(ParseMimeType("video/mp4; codecs=\"avc1.64001F, mp4a.40.2\""), std::make_pair(std::string("mp4"),
                                                                                            std::string("avc1/mp4a")));
    EXPECT_EQ(ParseMimeType("audio/webm; codecs=\"vorbis\""), std::make_pair(std::string("webm"), std::string("vorbis")));
    // An empty name before the comma is skipped, so the result does not begin with '/'.
    EXPECT_EQ(ParseMimeType("video/webm; codecs=\", vp9\""), std::make_pair(std::string("webm"), std::string("vp9")));
    EXPECT_EQ(ParseMimeType("video/x-flv"), std::make_pair(std::string("x-flv"), std::string("")));
    EXPECT_EQ(ParseMimeType(""), std::make_pair(std::string(""), std::string("")));
    // The container is not always the subtype: webm is reported as mkv, and 3gpp as mp4.
    EXPECT_EQ(ContainerFromType("video/webm"), "mkv");
    EXPECT_EQ(ContainerFromType("video/x-flv"), "flv");
    EXPECT_EQ(ContainerFromType("video/3gpp"), "mp4");
    EXPECT_EQ(SplitAtFirst("a;b;c", ";"), std::make_pair(std::string("a"), std::string("b;c")));
    EXPECT_EQ(SplitAtFirst("abc", ";"), std::make_pair(std::string("abc"), std::string("")));
    // Only spaces are trimmed. The last space goes, but the tab before it stops the trimming and
    // stays.
    EXPECT_EQ(TrimBlanks("  a b \t "), "a b \t");
    EXPECT_EQ(CleanCodecName(" \"avc1"), "avc1");
}

std::string Encode(const std::string& text) {
    return PercentEncodeComponent(text);
}

// One stream-map entry.
std::string Stream(const std::string& itag, const std::string& quality, const std::string& type,
                   const std::string& url, const std::string& extra = "") {
    // Type and URL are encoded twice, once on their own and once with the whole entry. Reading the
    // map out of the answer removes the outer layer, and reading a field of the entry removes the
    // inner one. The extra text must bring its own '&' and gets the outer layer only.
    return Encode("itag=" + itag + "&quality=" + quality + "&type=" + Encode(type) + "&url=" + Encode(url) + extra);
}

TEST(YoutubeAnswers, StreamMapsAndTheDefaultStream) {
    std::vector<YoutubeStreamInfo> streams;
    // PercentDecode takes off the outer layer, which leaves the entry as ParseStreamMap expects
    // it. The comma between the codecs is still %2C then, so it does not split the entry in two.
    const std::string hd = PercentDecode(Stream("22", "hd720", "video/mp4; codecs=\"avc1.64001F, mp4a.40.2\"",
                                                "http://127.0.0.1/hd", "&bitrate=2500000"));
    const std::string map = hd + "," + PercentDecode(Stream("34", "medium", "video/x-flv", "http://127.0.0.1/flv")) +
                            "," + hd + "," +
                            PercentDecode(Stream("18", "medium", "video/mp4", "file:///etc/passwd")) + "," +
                            PercentDecode(Stream("43", "medium", "video/webm", "https://127.0.0.1/webm"));
    ParseStreamMap(map, streams);
    ASSERT_EQ(streams.size(), 2u); // the copy, the flv entry and the local file are gone
    // Read in byte order (hd first, then webm), each put in front.
    EXPECT_EQ(streams[0].url, "https://127.0.0.1/webm");
    EXPECT_EQ(streams[0].container, "mkv");
    EXPECT_EQ(streams[1].url, "http://127.0.0.1/hd");
    EXPECT_EQ(streams[1].resolution, "[1280*720]");
    EXPECT_EQ(streams[1].codecs, "avc1/mp4a");
    EXPECT_EQ(streams[1].bitrate, "2M");
    EXPECT_EQ(streams[1].kind, "");
    EXPECT_FALSE(streams[1].adaptive);
    // Index 0 is the medium webm stream and index 1 the hd720 one, which is preferred.
    EXPECT_EQ(ChooseDefaultStream(streams), 1u);

    std::vector<YoutubeStreamInfo> adaptive;
    ParseStreamMap(PercentDecode(Stream("137", "hd1080", "video/mp4", "http://127.0.0.1/v", "&size=1920x1080")) + "," +
                       PercentDecode(Stream("140", "tiny", "audio/mp4", "http://127.0.0.1/a")),
                   adaptive);
    ASSERT_EQ(adaptive.size(), 2u);
    // Itag 137 has no resolution in the table, so this text comes from the entry's size field, in
    // its own form without brackets.
    EXPECT_EQ(adaptive[1].resolution, "1920x1080");
    EXPECT_EQ(adaptive[1].kind, "Video");
    EXPECT_TRUE(adaptive[1].adaptive);
    EXPECT_EQ(adaptive[0].kind, "Audio");
    // With adaptive streams only, the answer falls back to 0, so a result of 0 does not prove that
    // a stream fit for default use exists.
    EXPECT_EQ(ChooseDefaultStream(adaptive), 0u); // adaptive only

    // The hd720 stream would win by quality, but it is adaptive and is passed over. Of the two
    // medium streams, the one at index 2 is taken.
    std::vector<YoutubeStreamInfo> choice(4);
    choice[0].quality = "small";
    choice[1].quality = "medium";
    choice[2].quality = "medium";
    choice[3].quality = "hd720";
    choice[3].adaptive = true;
    EXPECT_EQ(ChooseDefaultStream(choice), 2u); // a later match wins, adaptive streams never
}

// A service on loopback: video information over HTTP, playlists over HTTPS.
class YoutubeService : public ::testing::Test {
protected:
    // The settings are written last because they need the ports of both servers. If the TLS server
    // cannot start, the test body is skipped, but TearDown still runs.
    void SetUp() override {
        info_ = std::make_unique<nettest::HttpServer>([this](const nettest::HttpRequest& request, nettest::Peer& peer) {
            std::lock_guard<std::mutex> lock(lock_);
            infoTargets_.push_back(request.target);
            peer.Respond(infoStatus_, infoAnswer_);
        });
        list_ = std::make_unique<onlinetest::TlsHttpServer>([this](const nettest::HttpRequest&) {
            std::lock_guard<std::mutex> lock(lock_);
            return onlinetest::TlsHttpServer::Response{200, listAnswer_, {}};
        });
        std::string why;
        if (!list_->Start(why)) GTEST_SKIP() << why;
        // One base ends in '/' and the other does not. Both requests must still arrive with a
        // single slash before the path, as the targets checked in the first parse test show.
        onlinetest::WriteServiceSettings(
            {{"YOUTUBE_INFO_BASE", "http://127.0.0.1:" + std::to_string(info_->port())},
             {"YOUTUBE_LIST_BASE", "https://127.0.0.1:" + std::to_string(list_->port()) + "/"}});
    }
    // Clears the addresses so that a later test does not ask ports whose servers are gone.
    void TearDown() override { onlinetest::WriteServiceSettings({}); }

    std::mutex lock_;
    // The servers answer on their own threads: what they answer is set under the lock.
    void SetInfo(const std::string& answer, int status = 200) {
        std::lock_guard<std::mutex> lock(lock_);
        infoAnswer_ = answer;
        infoStatus_ = status;
    }
    void SetList(const std::string& answer) {
        std::lock_guard<std::mutex> lock(lock_);
        listAnswer_ = answer;
    }
    // Returns a copy made under the lock, so a test can look through it while the server thread
    // may still add targets.
    std::vector<std::string> InfoTargets() {
        std::lock_guard<std::mutex> lock(lock_);
        return infoTargets_;
    }

    int infoStatus_ = 200;
    std::string infoAnswer_;
    std::string listAnswer_;
    std::vector<std::string> infoTargets_;
    // The servers are declared last and so destroyed first. Their handlers reach the lock, the
    // answers and the target list through this, so those members must outlive them.
    std::unique_ptr<nettest::HttpServer> info_;
    std::unique_ptr<onlinetest::TlsHttpServer> list_;
};

// The entries are joined with %2C because the map is itself a form value: the comma needs the same
// outer encoding as the entries. The title is encoded because its '&' would otherwise end the
// field.
std::string InfoAnswer() {
    const std::string map = Stream("18", "medium", "video/mp4; codecs=\"avc1.42001E, mp4a.40.2\"", "http://127.0.0.1/m") +
                            "%2C" + Stream("22", "hd720", "video/mp4", "http://127.0.0.1/h");
    return "status=ok&title=" + Encode("제목 & title") + "&author=Some+One&url_encoded_fmt_stream_map=" + map +
           "&adaptive_fmts=" + Stream("140", "tiny", "audio/mp4", "http://127.0.0.1/a");
}

// The entries vary what the reader must accept: id before or after the title, "item" as well as
// "video" elements, and an id with a '/' that must be encoded in the item's URL. The last one has
// no id and is dropped.
const char* kPlaylist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><title>List</title>"
                        "<video><title>First</title><encrypted_id>id1</encrypted_id></video>"
                        "<video><encrypted_id>id/2</encrypted_id><title>\xeb\x91\x98%20</title></video>"
                        "<item><encrypted_id>id3</encrypted_id><title>Third</title></item>"
                        "<video><title>no id</title></video></root>";

TEST_F(YoutubeService, AWatchLinkWithAListRunsBothRequests) {
    SetInfo(InfoAnswer());
    SetList(kPlaylist);
    YoutubeMovieParserInfoAPI parser;
    parser.Parse(L"https://www.youtube.com/watch?v=ab/c d&list=PL9");
    EXPECT_EQ(parser.title, W("제목 & title"));
    EXPECT_EQ(parser.author, L"Some One");
    ASSERT_EQ(parser.streams.size(), 3u);
    // The last read stands first: the stream map (in byte order) before the adaptive streams.
    EXPECT_EQ(parser.streams[0].url, "http://127.0.0.1/h");
    EXPECT_EQ(parser.streams[1].url, "http://127.0.0.1/m");
    EXPECT_EQ(parser.streams[1].codecs, "avc1/mp4a");
    EXPECT_EQ(parser.streams[2].kind, "Audio");
    // The hd720 stream now comes before the medium one and is still chosen, so quality counts
    // before position here.
    EXPECT_EQ(parser.defaultStream, 0u);
    EXPECT_EQ(parser.link, "https://www.youtube.com/watch?v=ab/c d&list=PL9");
    // The playlist's first video is the one being opened, so it is left out.
    ASSERT_EQ(parser.listItems.size(), 2u);
    // XML text is not form data, so the "%20" in the title stays undecoded.
    EXPECT_EQ(parser.listItems[0].title, W("둘%20"));
    EXPECT_EQ(parser.listItems[0].url, std::string(kWatchPrefix) + "id%2F2");
    EXPECT_EQ(parser.listItems[1].title, L"Third");
    ASSERT_EQ(InfoTargets().size(), 1u);
    // The id runs to the '&', so it includes the slash and the space, and both are encoded in the
    // request.
    EXPECT_EQ(InfoTargets()[0], "/get_video_info?asv=3&el=info&video_id=ab%2Fc%20d");
    ASSERT_EQ(list_->Requests().size(), 1u);
    EXPECT_EQ(list_->Requests()[0].target, "/list_ajax?action_get_list=1&style=xml&list=PL9");
}

// The link is kind 1 with an empty video id, so no video information is asked for and title and
// streams stay empty. With no video being opened, the first entry is kept: four entries less the
// one without an id make three.
TEST_F(YoutubeService, APlaylistLinkAloneGivesItsItemsOnly) {
    SetInfo(InfoAnswer());
    SetList(kPlaylist);
    YoutubeMovieParserInfoAPI parser;
    parser.Parse(L"https://www.youtube.com/playlist?list=PL9");
    EXPECT_TRUE(parser.streams.empty());
    EXPECT_TRUE(parser.title.empty());
    ASSERT_EQ(parser.listItems.size(), 3u);
    EXPECT_EQ(parser.listItems[0].title, L"First");
    EXPECT_EQ(parser.listItems[0].url, std::string(kWatchPrefix) + "id1");
    EXPECT_TRUE(InfoTargets().empty());
}

TEST_F(YoutubeService, AShortLinkGivesOneItemWithItsTitle) {
    SetInfo(InfoAnswer());
    YoutubeMovieParserInfoAPI parser;
    parser.Parse(L"https://youtu.be/short1");
    ASSERT_EQ(parser.listItems.size(), 1u);
    EXPECT_EQ(parser.listItems[0].title, W("제목 & title"));
    // The single item keeps the link as it was given, not rebuilt on the watch prefix.
    EXPECT_EQ(parser.listItems[0].url, "https://youtu.be/short1");
    EXPECT_EQ(list_->Requests().size(), 0u);
}

TEST_F(YoutubeService, ARefusalCarriesTheServicesReason) {
    SetInfo("status=fail&errorcode=150&reason=Not+available%2C+sorry%21");
    YoutubeMovieParserInfoAPI parser;
    parser.Parse(L"https://www.youtube.com/watch?v=blocked");
    EXPECT_TRUE(parser.streams.empty());
    EXPECT_EQ(parser.reason, L"Not available, sorry!");
    // A refused video still gets its one list item.
    ASSERT_EQ(parser.listItems.size(), 1u);

    // A failed request sets no reason; a new parse empties the old results.
    SetInfo("status=fail&errorcode=150&reason=Not+available%2C+sorry%21", 503);
    parser.Parse(L"https://www.youtube.com/watch?v=other");
    EXPECT_TRUE(parser.reason.empty());
    EXPECT_TRUE(parser.streams.empty());
}

TEST_F(YoutubeService, UnreadablePlaylistsGiveNoItems) {
    // In order: XML that is cut off, a wrong root element, an entry without an id, and 50000
    // opening brackets, which must fail cleanly as well. The failure message shows only the first
    // 40 characters.
    for (const std::string& answer : {std::string("<root><video>"), std::string("<other/>"),
                                      std::string("<root><item/></root>"), std::string(50000, '<')}) {
        SetList(answer);
        YoutubeMovieParserInfoAPI parser;
        parser.Parse(L"https://www.youtube.com/playlist?list=PLx");
        EXPECT_TRUE(parser.listItems.empty()) << answer.substr(0, 40);
    }
}

TEST_F(YoutubeService, NothingIsAskedWithoutConfiguredAddressesOrForOtherLinks) {
    YoutubeMovieParserInfoAPI parser;
    parser.Parse(L"https://example.com/watch?v=abc");
    EXPECT_TRUE(parser.link.empty());
    // The list address is absent and the information address has a scheme other than HTTP or
    // HTTPS, so a link that would normally cause two requests causes none.
    onlinetest::WriteServiceSettings({{"YOUTUBE_INFO_BASE", "ftp://127.0.0.1"}});
    parser.Parse(L"https://www.youtube.com/watch?v=abc&list=PL1");
    EXPECT_TRUE(parser.listItems.empty());
    EXPECT_TRUE(parser.streams.empty());
    EXPECT_TRUE(InfoTargets().empty());
    EXPECT_EQ(list_->Requests().size(), 0u);
}

} // namespace
