// The source-type check of network URLs and the playlist-form probe, against
// HTTP servers on loopback.

#include "engine/CheckMediaFormat.h"

#include "common/HttpGetFile.h"
#include "common/PathFunctions.h"
#include "platform/core/Files.h"
#include "tests/engine/sources/SourcesTestSupport.h"
#include "tests/platform/net/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace check_network_test {

using nettest::HttpRequest;
using nettest::HttpServer;
using nettest::Peer;

// Returns the file as a std::string so that it can be sent as a response body. The iterator-range
// constructor keeps zero bytes, which media files are full of. Callers assert that the result is
// not empty before they serve it.
std::string Bytes(const std::wstring& path) {
    const std::vector<uint8_t> bytes = sourcestest::ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs one check and returns its code. The connection-failure flag is shared state that outlives a
// call, so it is cleared first; otherwise a failure from an earlier check could influence this
// one. The network flag is tested with EXPECT rather than ASSERT, which lets the function still
// return the code for the caller to compare.
int CheckUrl(const std::wstring& url) {
    Yul::HttpGetFileOpenFailed = 0;
    bool network = false;
    const int code = CheckMediaFormat(url, &network);
    EXPECT_TRUE(network);
    return code;
}

// Files this process made in its private temporary folder.
size_t TempFileCount() {
    size_t count = 0;
    std::error_code ec;
    const std::wstring folder = Yul::GetTempFolder();
    // With the error_code overload a folder that cannot be opened yields an end iterator, so the
    // count is 0 instead of an exception from the constructor.
    for (const auto& entry : std::filesystem::directory_iterator(vek::PathToNative(folder), ec)) {
        (void)entry;
        ++count;
    }
    return count;
}

// Input half of an ffmpeg command line: a generated test picture, 0.5 s at 10 frames per second,
// so about five frames. Each use appends its own codec through With.
const std::vector<std::string> kVideo = {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=10", "-t", "0.5"};

// Takes the first list by value, so appending to it leaves the shared kVideo untouched.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace check_network_test

TEST(CheckNetworkFormatTest, StatusAnswersOfTheNetworkCheck) {
    using namespace check_network_test;
    struct Case {
        int status;
        int expected;
    } cases[] = {{401, MediaFormat::Http401}, {403, MediaFormat::Http403}, {404, MediaFormat::Http404},
                 {406, MediaFormat::Http406}, {503, MediaFormat::Http503}};
    for (const Case& c : cases) {
        // A fresh server per case; its handler holds c by reference, which is valid because the
        // server is destroyed at the end of the same iteration.
        HttpServer server([&](const HttpRequest&, Peer& peer) { peer.Respond(c.status, "no"); });
        // The path ends in .avi, yet the expected code comes from the status: a refusal outranks
        // the extension.
        EXPECT_EQ(CheckUrl(server.WideUrl("/media/clip.avi")), c.expected) << c.status;
    }
}

TEST(CheckNetworkFormatTest, ProbeCopyStatusesAndCleanup) {
    using namespace check_network_test;
    struct Case {
        int status;
        int expected;
    } cases[] = {{404, MediaFormat::ProbeCopyNotFound}, {403, MediaFormat::ProbeCopyForbidden}};
    for (const Case& c : cases) {
        // The server answers the network check with bytes that decide nothing
        // and then refuses the downloads of the probe copy.
        HttpServer server([&](const HttpRequest& request, Peer& peer) {
            // These two request marks tell the network check from the probe copy. Either one gets
            // status 200 with undecided text; a request with neither gets the refusal. If the
            // headers sent by the engine change, this condition must change too, or the refusal
            // would reach the network check and give another code.
            if (request.Header("User-Agent") == "HttpGetFile" || request.Header("Range") == "bytes=0-")
                peer.Respond(200, "just some text that is no media");
            else
                peer.Respond(c.status, "gone");
        });
        // Counted before the check and compared after it, so files already in the folder do not
        // matter; what counts is that the check leaves no extra one behind.
        const size_t before = TempFileCount();
        // The URL has no extension, so neither name nor body decides. A 404 here gives
        // ProbeCopyNotFound, not the Http404 that the same status gives when the network check
        // itself meets it.
        EXPECT_EQ(CheckUrl(server.WideUrl("/clip")), c.expected) << c.status;
        EXPECT_EQ(TempFileCount(), before) << "the probe copy is deleted";
    }
}

TEST(CheckNetworkFormatTest, ContentTypesAndFirstBytes) {
    using namespace check_network_test;
    if (!sourcestest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string avi = Bytes(sourcestest::MakeMedia("net.avi", With(kVideo, {"-c:v", "mpeg4"}), "avi"));
    const std::string asf = Bytes(sourcestest::MakeMedia("net.asf", With(kVideo, {"-c:v", "wmv2"}), "asf"));
    const std::string ogg = Bytes(sourcestest::MakeMedia("net.ogg", With(kVideo, {"-c:v", "libtheora"}), "ogg"));
    const std::string flv = Bytes(sourcestest::MakeMedia("net.flv", With(kVideo, {"-c:v", "flv"}), "flv"));
    const std::string mp4 = Bytes(sourcestest::MakeMedia("net.mp4", With(kVideo, {"-c:v", "libx264"}), "mp4"));
    // An encoder missing from the installed ffmpeg could leave an empty sample; stopping here
    // keeps that from showing up as a wrong format code below.
    ASSERT_FALSE(avi.empty() || asf.empty() || ogg.empty() || flv.empty() || mp4.empty());
    // The first two rows are decided by the content type: the second even carries an AVI header
    // and is still a descriptor. Its explicit length of 12 (4 letters, 4 zero bytes, 4 characters)
    // is needed because a plain literal would end at the first zero, leaving just "RIFF". The
    // Flash row has a neutral type, so its first bytes decide, and the last row shows that leading
    // blanks and upper case do not hide the tag.
    struct Case {
        const char* name;
        std::string contentType;
        std::string body;
        int expected;
    } cases[] = {
        {"xvm/application", "xvm/application", "whatever", MediaFormat::XvmStream},
        {"kez/application", "kez/application", std::string("RIFF\0\0\0\0AVI ", 12), MediaFormat::OnlineDescriptor},
        {"AVI", "video/x-msvideo", avi, MediaFormat::AviNetwork},
        {"ASF", "video/x-ms-asf", asf, MediaFormat::AsfNetwork},
        {"Ogg", "video/ogg", ogg, MediaFormat::OggNetwork},
        {"FLV", "video/x-flv", flv, MediaFormat::FlvNetwork},
        {"MP4", "video/mp4", mp4, MediaFormat::Mp4Network},
        {"Flash", "application/octet-stream", "FWS\x09" + std::string(40, 'x'), MediaFormat::ShockwaveFlash},
        {"<kez tag", "text/xml", "\n\n <KEZ version='1'/>", MediaFormat::OnlineDescriptor},
    };
    for (const Case& c : cases) {
        HttpServer server([&](const HttpRequest&, Peer& peer) {
            peer.Respond(200, c.body, {{"Content-Type", c.contentType}});
        });
        EXPECT_EQ(CheckUrl(server.WideUrl("/stream")), c.expected) << c.name;
    }
    // "avis://" and "ogms://" are fetched over http.
    HttpServer oggServer([&](const HttpRequest&, Peer& peer) { peer.Respond(200, ogg); });
    const std::wstring url = oggServer.WideUrl("/live.ogg");
    // substr(4) drops "http" and keeps "://" with the host, port and path, so the new scheme still
    // points at the same loopback server. The handler names no content type, leaving the Ogg bytes
    // to decide.
    EXPECT_EQ(CheckUrl(L"avis" + url.substr(4)), MediaFormat::OggNetwork);
    // The upper-case scheme shows that the comparison ignores case.
    EXPECT_EQ(CheckUrl(L"OGMS" + url.substr(4)), MediaFormat::OggNetwork);
}

TEST(CheckNetworkFormatTest, IcyAnswerIsShoutcast) {
    using namespace check_network_test;
    HttpServer server([&](const HttpRequest&, Peer& peer) {
        // Sent raw instead of through Respond, because the status line has to begin with "ICY"
        // where an HTTP answer would have its version.
        peer.Send("ICY 200 OK\r\nicy-name: Test Radio\r\ncontent-type: audio/mpeg\r\n\r\n");
        peer.Send(std::string(4096, '\x55'));
        // No length was announced, so closing the connection is what marks the end of the body.
        peer.Close();
    });
    EXPECT_EQ(CheckUrl(server.WideUrl("/radio")), MediaFormat::Shoutcast);
}

TEST(CheckNetworkFormatTest, ServerAnsweringOnlyItsOwnPlayerIsAsf) {
    using namespace check_network_test;
    // Atomic because the handler increments it while the test body reads it, and the two may run
    // on different threads.
    std::atomic<int> playerRequests{0};
    HttpServer server([&](const HttpRequest& request, Peer& peer) {
        // Other clients get an empty 200, which identifies nothing. The ASF answer can therefore
        // be reached just by asking again with this User-Agent.
        if (request.Header("User-Agent") == "NSPlayer") {
            ++playerRequests;
            peer.Respond(200, std::string(1000, 'w'), {{"Content-Type", "application/vnd.ms.wms-hdr.asfv1"}});
        } else {
            peer.Respond(200, "");
        }
    });
    EXPECT_EQ(CheckUrl(server.WideUrl("/wm")), MediaFormat::AsfNetwork);
    // Confirms that the code came from the player request and not from some other rule.
    EXPECT_GT(playerRequests.load(), 0);
}

TEST(CheckNetworkFormatTest, UnreachableServerAndOtherSchemes) {
    using namespace check_network_test;
    // No server is started on this port, so the connection fails. The .avi in the path is then not
    // enough to name a format.
    const int port = nettest::FreePort();
    const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(port) + L"/x.avi";
    bool network = false;
    EXPECT_EQ(CheckMediaFormat(url, &network), MediaFormat::NotRecognised);
    EXPECT_TRUE(network);
    // "mms://" has no network check and no probe copy: the ASF test decides on the path.
    EXPECT_EQ(CheckMediaFormat(L"mms://wm.example/live", &network), MediaFormat::AsfNetwork);
    // The .mp4 in the path does not turn this into a media code; the result is the service link.
    EXPECT_EQ(CheckMediaFormat(L"veks://svc/show.mp4?TITLE=x", &network), MediaFormat::ServiceLink);
    EXPECT_EQ(CheckMediaFormat(L"vekp2p://abc", &network), MediaFormat::P2pUrl);
    EXPECT_TRUE(network);
}

TEST(CheckNetworkFormatTest, ProbeCopyOfAnAviIsTheNetworkCode) {
    using namespace check_network_test;
    if (!sourcestest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string avi = Bytes(sourcestest::MakeMedia("net.avi", With(kVideo, {"-c:v", "mpeg4"}), "avi"));
    ASSERT_FALSE(avi.empty());
    // The network check sees nothing it knows (it reads an HTML error page)
    // and the probe copy brings the AVI.
    HttpServer server([&](const HttpRequest& request, Peer& peer) {
        // The same split as in ProbeCopyStatusesAndCleanup: the network check gets the HTML, the
        // later download gets the real file.
        if (request.Header("User-Agent") == "HttpGetFile" || request.Header("Range") == "bytes=0-")
            peer.Respond(200, "<html>moved</html>");
        else
            peer.Respond(200, avi);
    });
    // The result equals the one given when the network check recognises the AVI by itself, so
    // callers need not know which step found it.
    EXPECT_EQ(CheckUrl(server.WideUrl("/movie")), MediaFormat::AviNetwork);
}

TEST(PlaylistProbeTest, LocalForms) {
    // The bytes FF FE are the UTF-16 little-endian byte order mark; the length is passed
    // explicitly.
    std::string utf16("\xFF\xFE", 2);
    // Widens ASCII to UTF-16 by putting a zero byte after each character, low byte first: '<'
    // becomes 3C 00.
    for (char c : std::string("<ASX version=\"3.0\">"))
        utf16 += std::string{c, '\0'};
    std::string zeroM3u = "a.mp3\n";
    // Appended as a character, since a zero inside the literal would cut the string there.
    zeroM3u += '\0';
    struct Case {
        const char* name;
        std::wstring path;
        int expected;
    } cases[] = {
        {"UTF-16 <ASX", sourcestest::WriteTempFile("list-utf16.asx", utf16), MediaFormat::PlaylistAsx},
        {"<asx after spaces", sourcestest::WriteTempFile("l.wvx", std::string("   <asx>")), MediaFormat::PlaylistAsx},
        {"[Reference] whatever the name", sourcestest::WriteTempFile("ref.txt", std::string("[Reference]\nRef1=x")),
         MediaFormat::PlaylistReference},
        {".m3u", sourcestest::WriteTempFile("songs.m3u", std::string("a.mp3\nb.mp3\n")), MediaFormat::PlaylistM3u},
        {".m3u with a zero byte", sourcestest::WriteTempFile("zero.m3u", zeroM3u), MediaFormat::PlaylistNone},
        {"begins mms://", sourcestest::WriteTempFile("anything.lst", std::string("MMS://wm.example/live\n")),
         MediaFormat::PlaylistM3u},
        {".pls", sourcestest::WriteTempFile("radio.pls", std::string("[playlist]\nNumberOfEntries=2\nFile1=a\n")),
         MediaFormat::PlaylistPls},
        {".pls without entries", sourcestest::WriteTempFile("empty.pls", std::string("[playlist]\nFile1=a\n")),
         MediaFormat::PlaylistNone},
        {"plain text", sourcestest::WriteTempFile("notes.txt", std::string("hello")), MediaFormat::PlaylistNone},
        {"missing file", sourcestest::TempPath(L"absent.asx"), MediaFormat::PlaylistNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProbePlaylistFormat(c.path), c.expected) << c.name;
}

TEST(PlaylistProbeTest, PlaylistUrls) {
    using namespace check_network_test;
    std::atomic<int> requests{0};
    // The handler captures status and body by reference, so one server plays all the cases; they
    // are changed between probes, not during one.
    int status = 200;
    std::string body = "[playlist]\nNumberOfEntries=1\nFile1=http://x/a.mp3\n";
    HttpServer server([&](const HttpRequest&, Peer& peer) {
        ++requests;
        peer.Respond(status, body);
    });
    Yul::HttpGetFileOpenFailed = 0;
    const size_t before = TempFileCount();
    EXPECT_EQ(ProbePlaylistFormat(server.WideUrl("/radio.pls")), MediaFormat::PlaylistPls) << "the copy ends in .tmp";
    EXPECT_EQ(TempFileCount(), before) << "the downloaded copy is deleted";
    // These are the playlist probe's own status codes, separate from those of CheckMediaFormat. A
    // status outside the mapped ones, here 500, falls back to PlaylistNone.
    struct Case {
        int status;
        int expected;
    } cases[] = {{401, MediaFormat::PlaylistHttp401}, {403, MediaFormat::PlaylistHttp403},
                 {404, MediaFormat::PlaylistHttp404}, {406, MediaFormat::PlaylistHttp406},
                 {503, MediaFormat::PlaylistHttp503}, {500, MediaFormat::PlaylistNone}};
    for (const Case& c : cases) {
        status = c.status;
        // Cleared for each case, because a set flag would keep the probe from asking for the
        // status.
        Yul::HttpGetFileOpenFailed = 0;
        EXPECT_EQ(ProbePlaylistFormat(server.WideUrl("/list.asx")), c.expected) << c.status;
    }
    // Restarted so that the count below covers the .mp3 probe alone.
    requests = 0;
    EXPECT_EQ(ProbePlaylistFormat(server.WideUrl("/song.mp3")), MediaFormat::PlaylistNone);
    EXPECT_EQ(requests.load(), 0) << "no download for another extension";

    // With the connection-failure flag set by the failed download, no status is asked.
    const std::wstring closed = L"http://127.0.0.1:" + std::to_wstring(nettest::FreePort()) + L"/list.asx";
    EXPECT_EQ(ProbePlaylistFormat(closed), MediaFormat::PlaylistNone);
    EXPECT_NE(Yul::HttpGetFileOpenFailed.load(), 0);
}
