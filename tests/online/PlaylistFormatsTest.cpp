// The playlist readers and writer: real-world files, one small file per edge
// case, playlists that name themselves, playlists behind loopback URLs, and
// the ASX file the list is saved as (read back here and by Python's XML parser).

#include "online/PlayListMain.h"

#include "app/GlobalSetting.h"
#include "engine/CheckMediaFormat.h"
#include "tests/common/FixtureTools.h"
#include "tests/online/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using onlinetest::U8;
using onlinetest::W;

// A request as the reading tests use it, with probing switched on. Where titles are checked,
// entries read from a list are expected to have their own title or their path, not the "playlist"
// given here.
PlaylistAddRequest ProbeAdd(const std::wstring& path) {
    PlaylistAddRequest request;
    request.strTitle = L"playlist";
    request.strPath = path;
    request.bProbe = 1;
    return request;
}

using onlinetest::Paths;
using onlinetest::Titles;

// Falls back to the current folder when the variable is not set. The result ends in a slash
// because callers append the file name directly.
std::string CorpusFolder() {
    const char* source = std::getenv("VEK_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/online/data/playlists/";
}

// ---- real-world files ----

struct CorpusCase {
    const char* file;
    // What AddPlaylistFile returns. It is kept apart from the entry count because the two differ:
    // a well-formed list without entries gives 1 and 0, a list that cannot be parsed gives 0 and
    // 0.
    int result;
    size_t entries;
    const wchar_t* firstTitle; // null: the path itself
    const wchar_t* firstPath;  // relative to the corpus folder when it does not start with a scheme or '/'
};

class PlaylistCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(PlaylistCorpus, ReadsTheFileOthersWrote) {
    const CorpusCase& c = GetParam();
    const std::string path = CorpusFolder() + c.file;
    ASSERT_TRUE(fixture::Exists(path)) << path;
    CPlayListMain list;
    EXPECT_EQ(list.AddPlaylistFile(ProbeAdd(W(path))), c.result);
    // Stops the test on a wrong count, since the first entry is read below.
    ASSERT_EQ(list.GetCount(), static_cast<int>(c.entries));
    // Rows without entries have null for the path, which must not reach the std::wstring below.
    if (c.entries == 0) return;
    std::wstring expectedPath = c.firstPath;
    if (expectedPath.find(L"://") == std::wstring::npos && expectedPath[0] != L'/')
        expectedPath = W(CorpusFolder()) + expectedPath;
    EXPECT_EQ(list.m_arrItems[0]->m_strPath, expectedPath);
    EXPECT_EQ(list.m_arrItems[0]->m_strTitle, c.firstTitle ? std::wstring(c.firstTitle) : expectedPath);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlaylistCorpus,
    ::testing::Values(
        CorpusCase{"clementine-test.asx", 1, 1, L"Foo", L"http://example.com/foo.mp3"},
        // "<Abstract>" closed by "</abstract>": end tags must name their start tags exactly.
        CorpusCase{"clementine-secretagent.asx", 0, 0, nullptr, nullptr},
        CorpusCase{"clementine-test.asxini", 1, 2, nullptr, L"http://195.245.168.21/antena3?MSWMExt=.asf"},
        CorpusCase{"clementine-pls_somafm.pls", 1, 4,
                   L"SomaFM: Groove Salad (#1 128k mp3): A nicely chilled plate of ambient beats and grooves.",
                   L"http://streamer-dtc-aa05.somafm.com:80/stream/1018"},
        CorpusCase{"clementine-test-head.m3u", 1, 3, nullptr,
                   L"/home/kadai/Music/COLLECTION/2003/Various Artists/Wolf's Rain O.S.T/20 - gravity.mp3"},
        CorpusCase{"totem-BassDrive.pls", 1, 12, L"(#1) Bassdrive - Worldwide Drum and Bass Radio",
                   L"http://shouthostdirect16.streams.bassdrive.com:8200"},
        CorpusCase{"totem-radios-freebox.m3u", 1, 1, nullptr,
                   L"rtsp://mafreebox.freebox.fr/fbxtv_pub/stream?namespace=1&service=100004"},
        CorpusCase{"totem-relative.m3u", 1, 1, L"3gpp-file.mp4", L"3gpp-file.mp4"},
        CorpusCase{"totem-empty-asx.asx", 1, 0, nullptr, nullptr}));

TEST(PlaylistCorpusText, MultiByteLinesReadInTheAnsiCodePage) {
    // 65001 is the UTF-8 code page. The variable is removed again before the first assertion, so
    // that a failing one cannot leave it set for the tests that follow.
    setenv("VEK_ACP", "65001", 1);
    CPlayListMain list;
    list.AddPlaylistFile(ProbeAdd(W(CorpusFolder() + "clementine-test-head.m3u")));
    unsetenv("VEK_ACP");
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.m_arrItems[1]->m_strPath,
              W("/home/kadai/Music/COLLECTION/2004/Various Artists/塊魂 サウンドトラック 塊フォルテッシモ魂/06.mp3"));
}

// ---- clock times ----

TEST(PlaylistClockTime, ReadsHoursMinutesSecondsFromTheLeft) {
    // The fields count from the left, so the first is hours even when seconds are missing: "1:30"
    // is 3600 + 1800 = 5400 and " 45 " is 45 * 3600 = 162000. An empty field, a fourth field, a
    // sign or a fraction makes the whole text 0, and a number too large for the type ends at
    // LLONG_MAX.
    const std::pair<const wchar_t*, LONGLONG> cases[] = {
        {L"00:01:30", 90},   {L"1:30", 5400}, {L" 45 ", 162000}, {L"0:0:1.5", 0},   {L"", 0},
        {L"1:2:3:4", 0},     {L"1::3", 0},    {L"1:", 0},        {L"-1:00", 0},     {L"2:00:05", 7205},
        {L"999999999999999999999:0", LLONG_MAX},
    };
    for (const auto& [text, seconds] : cases) EXPECT_EQ(ParseClockTime(text), seconds) << U8(text);
}

// ---- one file per edge case ----

class PlaylistFiles : public ::testing::Test {
protected:
    // Puts a file into the test's own folder and returns its path in the wide form the playlist
    // calls take.
    std::wstring Write(const std::string& name, const std::string& text) {
        const std::string path = dir / name;
        fixture::WriteText(path, text);
        return W(path);
    }
    // Names a path without creating anything, for expected entries and for files that must be
    // missing.
    std::wstring In(const std::string& name) const { return W(dir / name); }

    // GoogleTest builds a new fixture object for each test, so every test starts with its own
    // folder and an empty list.
    fixture::ScratchDir dir;
    CPlayListMain list;
};

TEST_F(PlaylistFiles, AsxNamesCompareWithTheirCase) {
    // Probing and reading differ here. The probe still recognises the capitals as ASX, so the add
    // answers 1, but the reader does not match the element names and finds no entry.
    const std::wstring capitals = Write("caps.asx", "<ASX version=\"3.0\"><ENTRY><REF HREF=\"/m/a.avi\"/></ENTRY></ASX>");
    EXPECT_EQ(ProbePlaylistFormat(capitals), MediaFormat::PlaylistAsx);
    EXPECT_EQ(list.AddPlaylistFile(ProbeAdd(capitals)), 1);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(PlaylistFiles, AsxReadsARepeatInItsPlaceAndGoesOnAfterIt) {
    // Entries are expected in document order through both levels of repeat, with every one added
    // once. The title after the outer repeat shows that reading goes on at the level above, so it
    // names "/m/after".
    const std::wstring asx = Write("repeat.asx",
                                   "<asx><entry><ref href=\"/m/before\"/></entry>"
                                   "<repeat><entry><ref href=\"/m/inside\"/></entry>"
                                   "<repeat><entry><ref href=\"/m/deeper\"/></entry></repeat>"
                                   "<entry><ref href=\"/m/inside-after\"/></entry></repeat>"
                                   "<title>Later</title>"
                                   "<entry><ref href=\"/m/after\"/></entry></asx>");
    EXPECT_EQ(list.AddPlaylistFile(ProbeAdd(asx)), 1);
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{L"/m/before", L"/m/inside", L"/m/deeper", L"/m/inside-after",
                                                      L"/m/after"}));
    EXPECT_EQ(list.m_arrItems[4]->m_strTitle, L"Later");
}

TEST_F(PlaylistFiles, AsxTitlesTimesAndReferenceAttributes) {
    // Element names here keep their exact case while the attribute names vary in theirs, and both
    // HREF and Href are accepted. An empty href is passed over for a filled one in the same
    // element.
    const std::wstring asx = Write(
        "titles.asx",
        "<asx version=\"3.0\">\n"
        " <entry><ref HREF=\"/m/untitled\"/></entry>\n"
        " <title>The Show</title>\n"
        " <entry><ref Href=\"/m/show\"/><StartTime value=\"00:01:30\"/><Duration VALUE=\"1:30\"/></entry>\n"
        " <entry><title>Own &amp; Title</title><ref href=\"\" HREF=\"/m/own\"/>"
        "<StartTime Value=\"0:0:1.5\"/></entry>\n"
        " <entry><title></title><ref href=\"/m/emptytitle\"/></entry>\n"
        " <entry><title>no ref</title></entry>\n"
        " <entry><ref href=\"\"/></entry>\n"
        "</asx>\n");
    EXPECT_EQ(list.AddPlaylistFile(ProbeAdd(asx)), 1);
    // Six entries give four: the one without a reference and the one with an empty reference are
    // dropped.
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{L"/m/untitled", L"/m/show", L"/m/own", L"/m/emptytitle"}));
    // A title on the list level names the entries after it that have none of their own. The first
    // entry stands before it and falls back to its path; an empty title element counts as none, so
    // the fourth gets "The Show".
    EXPECT_EQ(Titles(list), (std::vector<std::wstring>{L"/m/untitled", L"The Show", L"Own & Title", L"The Show"}));
    // Times go through the same left-to-right rule: "00:01:30" is 90 seconds, "1:30" is an hour
    // and a half, and the fraction in "0:0:1.5" gives 0.
    EXPECT_EQ(list.m_arrItems[1]->m_nStart, 90);
    EXPECT_EQ(list.m_arrItems[1]->m_nDuration, 5400);
    EXPECT_EQ(list.m_arrItems[2]->m_nStart, 0);
}

TEST_F(PlaylistFiles, AReferenceEndingInAsxIsReadAsAPlaylist) {
    Write("inner.asx", "<asx><entry><ref href=\"/m/from-inner\"/></entry></asx>");
    // A second file beside inner.asx, which needs a file system that tells the two names apart.
    Write("INNER.ASX", "<asx><entry><ref href=\"/m/from-capitals\"/></entry></asx>");
    const std::wstring outer = Write("outer.asx", "<asx><entry><ref href=\"" + dir / "inner.asx" +
                                                      "\"/></entry><entry><ref href=\"" + dir / "INNER.ASX" +
                                                      "\"/><StartTime value=\"0:10\"/></entry></asx>");
    EXPECT_EQ(list.AddPlaylistFile(ProbeAdd(outer)), 1);
    // The lower-case ending is followed and replaced by the entries of that list. The capital one
    // stays an entry with its own path, and keeps its start time: "0:10" is ten minutes, 600
    // seconds.
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{L"/m/from-inner", In("INNER.ASX")}));
    EXPECT_EQ(list.m_arrItems[1]->m_nStart, 600);
}

TEST_F(PlaylistFiles, M3uLinesResolveAgainstTheListsFolder) {
    // Ten lines give seven entries: the two lines starting with "#" and the empty one add nothing.
    // Names and subfolders are resolved against the folder of the list; a leading slash, a scheme
    // or a drive letter leaves the path as written.
    const std::wstring m3u = Write("lines.m3u",
                                   "#EXTM3U\n"
                                   "# a comment\n"
                                   "bare.avi\n"
                                   "  spaced.avi  \r\n"
                                   "\n"
                                   "sub/inner.avi\n"
                                   "/abs/path.avi\n"
                                   "http://example.com/stream\n"
                                   "mms://example.com/live\n"
                                   "C:\\Movies\\drive.avi\n");
    EXPECT_EQ(list.AddPlaylistFile(ProbeAdd(m3u)), 1);
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{In("bare.avi"), In("spaced.avi"), In("sub/inner.avi"),
                                                     L"/abs/path.avi", L"http://example.com/stream",
                                                     L"mms://example.com/live", L"C:\\Movies\\drive.avi"}));
    // The path is trimmed at both ends, but the title keeps the leading spaces and loses only the
    // trailing ones and the carriage return.
    EXPECT_EQ(list.m_arrItems[1]->m_strTitle, L"  spaced.avi");
}

TEST_F(PlaylistFiles, M3uRefusesBinaryFilesAndOtherExtensions) {
    std::string binary = "a.avi\n";
    // Appended on its own, because a zero inside the literal would end the string there.
    binary.push_back('\0');
    const std::wstring withZero = Write("binary.m3u", binary + "b.avi\n");
    // The reader is called directly, so 0 is its own answer. One zero byte refuses the whole file,
    // including the good line before it.
    EXPECT_EQ(list.ReadM3uPlaylist(L"", withZero, L""), 0);
    EXPECT_EQ(list.ReadM3uPlaylist(L"", Write("list.xyz", "a.avi\n"), L""), 0);
    EXPECT_EQ(list.ReadM3uPlaylist(L"", In("missing.m3u"), L""), 0);
    // A list of nothing but comments counts as not read, unlike an empty ASX list, which answers
    // 1.
    EXPECT_EQ(list.ReadM3uPlaylist(L"", Write("comments.m3u", "#only\n\n"), L""), 0);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(PlaylistFiles, M3uReadsAnOverlongLineAsOneEntry) {
    // The path is 1503 characters long and must come back as a single entry, neither cut nor
    // split.
    const std::string longName = "/m/" + std::string(1500, 'x');
    const std::wstring m3u = Write("long.m3u", longName + "\n");
    EXPECT_EQ(list.AddPlaylistFile(ProbeAdd(m3u)), 1);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.m_arrItems[0]->m_strPath, W(longName));
}

TEST_F(PlaylistFiles, PlsCountsEntriesByNumberOfEntries) {
    // Without the count the file is refused, even though it names an entry. A count of 0 is
    // accepted and File1 is then ignored.
    EXPECT_EQ(list.ReadPlsPlaylist(L"", Write("none.pls", "[playlist]\nFile1=/m/a\n"), L""), 0);
    EXPECT_EQ(list.ReadPlsPlaylist(L"", Write("zero.pls", "[playlist]\nNumberOfEntries=0\nFile1=/m/a\n"), L""), 1);
    EXPECT_EQ(list.GetCount(), 0);
    // The count may be higher than what the file holds: the missing File2 is skipped without
    // failing the read.
    const std::wstring two = Write("two.pls", "[playlist]\nNumberOfEntries=2\nFile1=rel.avi\n");
    EXPECT_EQ(list.AddPlaylistFile(ProbeAdd(two)), 1);
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{In("rel.avi")}));
    EXPECT_EQ(Titles(list), (std::vector<std::wstring>{L"rel.avi"})); // the title is the value as written
}

TEST_F(PlaylistFiles, PlsWithAHugeCountReadsOnlyTheFilesItHas) {
    // The count is the largest 32-bit int, so the reader must not depend on trying every number up
    // to it. Entries are ordered by number and not by place in the file, and the missing File2
    // does not end the list. "file01" does not stand in for File1, and 2147483648 lies beyond the
    // count.
    const std::wstring pls = Write("huge.pls", "[playlist]\nNumberOfEntries=2147483647\nFile3=/m/c\nTitle3=\"C\"\n"
                                               "File1=/m/a\nfile01=/m/leading-zero\nFile2147483648=/m/too-far\n");
    EXPECT_EQ(list.AddPlaylistFile(ProbeAdd(pls)), 1);
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{L"/m/a", L"/m/c"}));
    // The quotes around the value in the file are not part of the title.
    EXPECT_EQ(list.m_arrItems[1]->m_strTitle, L"C");
}

TEST_F(PlaylistFiles, ReferenceListsStopAtTheFirstGap) {
    // The file ends in .asx but is told apart by its content. Key names ignore case, so "ref2"
    // counts, and the missing third key ends the list before Ref4.
    const std::wstring ref = Write("refs.asx", "[Reference]\nRef1=/m/one\nref2=/m/two\nRef4=/m/four\n");
    EXPECT_EQ(ProbePlaylistFormat(ref), MediaFormat::PlaylistReference);
    PlaylistAddRequest request = ProbeAdd(ref);
    request.strSubtitle = L"/subs/x.smi";
    EXPECT_EQ(list.AddPlaylistFile(request), 1);
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{L"/m/one", L"/m/two"}));
    EXPECT_EQ(list.m_arrItems[0]->m_strSubtitle, L""); // references carry no subtitle
    // A section without a first reference is a failed read, not an empty list.
    EXPECT_EQ(list.ReadReferencePlaylist(L"", Write("empty.ref", "[Reference]\n"), L""), 0);
}

// ---- playlists that name themselves ----

TEST_F(PlaylistFiles, AListNamingItselfIsReadOnce) {
    // The line naming the list itself adds nothing, not even an entry for the file, and reading
    // goes on with the next line.
    const std::wstring self = Write("self.m3u", "self.m3u\nmedia.avi\n");
    EXPECT_EQ(list.AddPlaylistFile(ProbeAdd(self)), 1);
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{In("media.avi")}));

    CPlayListMain loop;
    Write("a.m3u", "b.m3u\na.avi\n");
    Write("b.m3u", "a.m3u\nb.avi\n");
    EXPECT_EQ(loop.AddPlaylistFile(ProbeAdd(In("a.m3u"))), 1);
    // The entries of b.m3u take the place of the line that names it, so b.avi comes before a.avi.
    // The way back from b.m3u to a.m3u is skipped.
    EXPECT_EQ(Paths(loop), (std::vector<std::wstring>{In("b.avi"), In("a.avi")}));

    // Another name for the same file is the same playlist.
    CPlayListMain alias;
    Write("c.m3u", "alias.m3u\nc.avi\n");
    std::filesystem::create_symlink(dir / "c.m3u", dir / "alias.m3u");
    EXPECT_EQ(alias.AddPlaylistFile(ProbeAdd(In("c.m3u"))), 1);
    EXPECT_EQ(Paths(alias), (std::vector<std::wstring>{In("c.avi")}));

    CPlayListMain asx;
    // The same guard has to hold for ASX references, which reach the nested read by their own
    // path.
    Write("self.asx", "<asx><entry><ref href=\"" + dir / "self.asx" + "\"/></entry>"
                      "<entry><ref href=\"/m/x\"/></entry></asx>");
    EXPECT_EQ(asx.AddPlaylistFile(ProbeAdd(In("self.asx"))), 1);
    EXPECT_EQ(Paths(asx), (std::vector<std::wstring>{L"/m/x"}));

    // A later add reads the same list again.
    list.RemoveAll();
    // What was already visited is remembered for one add only; otherwise this second add would
    // find nothing to read.
    EXPECT_EQ(list.AddPlaylistFile(ProbeAdd(self)), 1);
    EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(PlaylistFiles, NestingStopsAtEightLevels) {
    // Every file names the next one first and its own media second, so the nested entries come out
    // before those of the file around them.
    for (int level = 1; level <= 12; ++level)
        Write("level" + std::to_string(level) + ".m3u",
              "level" + std::to_string(level + 1) + ".m3u\nmedia" + std::to_string(level) + ".avi\n");
    EXPECT_EQ(list.AddPlaylistFile(ProbeAdd(In("level1.m3u"))), 1);
    std::vector<std::wstring> expected;
    // Levels 1 to 8 are read, and the line in level 8 that names level 9 adds nothing. The deepest
    // media comes first: media8 down to media1.
    for (int level = 8; level >= 1; --level) expected.push_back(In("media" + std::to_string(level) + ".avi"));
    EXPECT_EQ(Paths(list), expected);
}

// ---- playlists behind URLs ----

class PlaylistUrls : public PlaylistFiles {
protected:
    void SetUp() override {
        // The handler looks up the port when a request arrives, at which time server_ has been
        // assigned; it could not be captured as a number here.
        server_ = std::make_unique<nettest::HttpServer>([this](const nettest::HttpRequest& request, nettest::Peer& peer) {
            const std::string path = request.target;
            if (path == "/list.m3u") {
                peer.Respond(200, "http://127.0.0.1:" + std::to_string(server_->port()) + "/one.avi\n" +
                                      "http://127.0.0.1:" + std::to_string(server_->port()) + "/two.avi\n");
            } else if (path == "/loop.m3u") {
                peer.Respond(200, "http://127.0.0.1:" + std::to_string(server_->port()) + "/loop.m3u\n" +
                                      "http://127.0.0.1:" + std::to_string(server_->port()) + "/media.avi\n");
            } else if (path == "/big.m3u") {
                std::string body = "http://127.0.0.1/first.avi\n";
                while (body.size() <= CPlayListMain::kMaxPlaylistDownload) body += "http://127.0.0.1/more.avi\n";
                peer.Respond(200, body);
            } else if (path.rfind("/status", 0) == 0) {
                // "/status" has seven characters, so for "/status401/list.m3u" atoi starts at the
                // digits, reads 401 and stops at the slash.
                peer.Respond(std::atoi(path.c_str() + 7), "no");
            } else {
                peer.Respond(404, "missing");
            }
        });
    }
    std::wstring Url(const std::string& path) const { return server_->WideUrl(path); }
    std::unique_ptr<nettest::HttpServer> server_;
};

TEST_F(PlaylistUrls, AListIsDownloadedReadAndRemoved) {
    // Taken before the download, so the comparison at the end shows that the temporary copy is
    // gone.
    const auto before = onlinetest::TempFolderFiles();
    PlaylistAddRequest request = ProbeAdd(Url("/list.m3u"));
    request.strSubtitle = L"/subs/s.smi";
    EXPECT_EQ(list.AddPlaylistFile(request), 1);
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{Url("/one.avi"), Url("/two.avi")}));
    // The subtitle of the request is passed on to the entry, unlike with reference lists.
    EXPECT_EQ(list.m_arrItems[0]->m_strSubtitle, L"/subs/s.smi");
    EXPECT_EQ(onlinetest::TempFolderFiles(), before);
}

TEST_F(PlaylistUrls, HttpErrorsAddNothing) {
    // 500 is the status here without a format of its own, so the probe answers PlaylistNone for
    // it.
    const std::pair<int, int> cases[] = {{401, MediaFormat::PlaylistHttp401}, {403, MediaFormat::PlaylistHttp403},
                                         {404, MediaFormat::PlaylistHttp404}, {406, MediaFormat::PlaylistHttp406},
                                         {503, MediaFormat::PlaylistHttp503}, {500, MediaFormat::PlaylistNone}};
    const auto before = onlinetest::TempFolderFiles();
    for (const auto& [status, format] : cases) {
        const std::wstring url = Url("/status" + std::to_string(status) + "/list.m3u");
        EXPECT_EQ(ProbePlaylistFormat(url), format) << status;
        // The statuses with a format add nothing and give 0. After 500 the URL counts as ordinary
        // media and is added, so the shared list holds that one entry at the end.
        EXPECT_EQ(list.AddPlaylistFile(ProbeAdd(url)), status == 500 ? 1 : 0) << status;
    }
    // A URL that is not recognised as a playlist is an entry of its own.
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{Url("/status500/list.m3u")}));
    EXPECT_EQ(onlinetest::TempFolderFiles(), before);
}

TEST_F(PlaylistUrls, AListNamingItsOwnUrlEnds) {
    EXPECT_EQ(list.AddPlaylistFile(ProbeAdd(Url("/loop.m3u"))), 1);
    // A depth limit alone would leave media.avi once per level. The single entry shows that the
    // second visit to the same URL was refused.
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{Url("/media.avi")}));
}

TEST_F(PlaylistUrls, AnOversizedListIsRefused) {
    const auto before = onlinetest::TempFolderFiles();
    // The whole list is refused: lines that lie within the limit do not become entries either.
    EXPECT_EQ(list.AddPlaylistFile(ProbeAdd(Url("/big.m3u"))), 0);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(onlinetest::TempFolderFiles(), before);
}

// ---- saving ----

TEST_F(PlaylistFiles, SavedAsxReadsBackTheSameTitlesAndPaths) {
    // Characters that need escaping in element text and in attribute values, text outside ASCII,
    // and a URL whose ampersand must survive the round trip.
    const std::pair<const wchar_t*, const wchar_t*> entries[] = {
        {L"Tom & Jerry", L"/m/tom&jerry.avi"},
        {L"\"Quoted\" 'single' <tag>", L"/m/quote\".avi"},
        {L"한국어 제목", L"/m/한국어.mkv"},
        {L"plain", L"http://example.com/a?b=1&c=2"},
    };
    for (const auto& [title, path] : entries) {
        PlaylistAddRequest request;
        request.strTitle = title;
        request.strPath = path;
        // Subtitle and start time are set so that their absence after reading back shows that the
        // file does not carry them.
        request.strSubtitle = L"/not/written.smi";
        request.nStart = 5;
        ASSERT_EQ(list.AddPlaylistFile(request), 1);
    }
    const std::wstring saved = In("saved.asx");
    ASSERT_EQ(list.SaveAsx(saved), 1);
    const fixture::Bytes bytes = fixture::ReadBytes(U8(saved));
    ASSERT_GE(bytes.size(), 4u);
    // FF FE is the byte order mark of little-endian UTF-16.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    const std::string head = "<asx version = \"3.0\" >\r\n\t<entry>\r\n\t\t<title>Tom &amp; Jerry</title>";
    for (size_t i = 0; i < head.size(); ++i) {
        // Character i lies behind the two mark bytes: its low byte at 2 + 2 * i and a zero high
        // byte after it, since the compared text is ASCII. The "<" is therefore at 2 and its zero
        // at 3.
        ASSERT_EQ(bytes[2 + 2 * i], static_cast<uint8_t>(head[i])) << i;
        ASSERT_EQ(bytes[3 + 2 * i], 0) << i;
    }

    CPlayListMain reread;
    EXPECT_EQ(reread.AddPlaylistFile(ProbeAdd(saved)), 1);
    EXPECT_EQ(Titles(reread), Titles(list));
    EXPECT_EQ(Paths(reread), Paths(list));
    EXPECT_EQ(reread.m_arrItems[0]->m_strSubtitle, L"");
    EXPECT_EQ(reread.m_arrItems[0]->m_nStart, 0);

    // Placed after the checks made in this process, so those still run where Python is missing.
    if (!fixture::ToolAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
    // Decoding as utf-16 consumes the byte order mark. A strict parser then has to find the same
    // titles and links, which catches wrong escaping that the program's own reader might accept.
    const std::string script =
        "import sys, xml.etree.ElementTree as ET\n"
        "root = ET.fromstring(open(sys.argv[1], 'rb').read().decode('utf-16'))\n"
        "for e in root.findall('entry'):\n"
        "    sys.stdout.buffer.write((e.find('title').text + '\\t' + e.find('ref').get('href') + '\\n').encode())\n";
    std::string output;
    ASSERT_EQ(fixture::RunTool({"python3", "-c", script, U8(saved)}, &output), 0);
    std::string expected;
    for (const auto& [title, path] : entries) expected += U8(title) + "\t" + U8(path) + "\n";
    EXPECT_EQ(output, expected);
}

// A save that cannot finish (a full disk; here a file size limit) leaves the
// list saved before whole, not cut where the disk filled.
TEST_F(PlaylistFiles, ASaveThatCannotFinishLeavesTheOldListWhole) {
    const std::wstring saved = In("kept.asx");
    list.AddPlaylistFile(ProbeAdd(L"/m/a.avi"));
    ASSERT_EQ(list.SaveAsx(saved), 1);
    const fixture::Bytes before = fixture::ReadBytes(U8(saved));
    // Makes the second save far larger than the first, so that it has to run into the limit set
    // below.
    for (int i = 0; i < 200; ++i) list.AddPlaylistFile(ProbeAdd(L"/m/entry-" + std::to_wstring(i) + L".avi"));
    // The size limit and the ignored signal apply to the child process alone and do not touch the
    // tests that follow.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that
        // SaveAsx has to notice.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(before.size() + 64), static_cast<rlim_t>(before.size() + 64)};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Leaves without running the exit handlers copied from the parent. Status 0 means that
        // SaveAsx reported the failure.
        _exit(list.SaveAsx(saved) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status to judge, so that case fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save that could not finish answered success";
    EXPECT_EQ(fixture::ReadBytes(U8(saved)), before);
    // and no temporary file beside it
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(U8(saved)).parent_path()))
        files += entry.path().filename().string().find("kept") != std::string::npos ? 1 : 0;
    // The one match is kept.asx itself; a leftover with "kept" in its name would raise the count.
    EXPECT_EQ(files, 1u);
}

TEST_F(PlaylistFiles, SavingWhereNoFileCanBeMadeFails) {
    list.AddPlaylistFile(ProbeAdd(L"/m/a.avi"));
    // SaveAsx answers 0 and does not create missing folders on the way, as the next check shows.
    EXPECT_EQ(list.SaveAsx(In("no/such/folder/list.asx")), 0);
    EXPECT_FALSE(fixture::Exists(dir / "no"));
}

} // namespace
