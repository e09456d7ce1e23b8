// The subtitle-database client against an HTTPS server on loopback that reads
// the cookies and the upload form and answers every result code; credentials
// never travel to http addresses nor into the debug trace.

#include "online/LumoClient.h"

#include "app/MediaFiles.h"
#include "common/HttpGetFile.h"
#include "tests/common/FixtureTools.h"
#include "tests/online/OnlineTestSupport.h"
#include "platform/user/WinUser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using onlinetest::CookieValue;
using onlinetest::U8;
using onlinetest::W;

TEST(LumoTexts, LanguageCodesFileKindsAndCookieBuffers) {
    // The last two ids have no entry of their own and fall back to ENG; 0 stands for all
    // languages.
    const std::pair<int, const wchar_t*> languages[] = {{1028, L"CHT"}, {1033, L"ENG"}, {1041, L"JPN"},
                                                        {1042, L"KOR"}, {1049, L"RUS"}, {1054, L"THA"},
                                                        {2052, L"CHS"}, {0, L"ALL"},    {1036, L"ENG"},
                                                        {-1, L"ENG"}};
    for (const auto& [id, code] : languages) EXPECT_EQ(std::wstring(LumoLanguageCode(id)), code) << id;

    // Only a final .smi or .srt counts, in upper or lower case. A name without the dot, or with
    // another extension after it, is refused.
    const std::pair<const wchar_t*, bool> files[] = {{L"/s/a.smi", true}, {L"/s/A.SMI", true}, {L"/s/a.Srt", true},
                                                     {L"/s/a.sub", false}, {L"/s/smi", false}, {L"/s/a.smi.txt", false}};
    for (const auto& [path, uploadable] : files) EXPECT_EQ(IsUploadableSubtitleFile(path), uploadable) << U8(path);

    char buffer[kLumoCookieBufferSize + 8];
    // The filler shows afterwards which bytes were written.
    std::memset(buffer, 'z', sizeof buffer);
    // The result counts the closing zero: 1039 letters and the zero make 1040, the most that fits.
    // One letter more gives 0.
    EXPECT_EQ(ToUtf8Buffer(std::wstring(1039, L'a'), buffer), 1040);
    EXPECT_EQ(buffer[1039], '\0');
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(ToUtf8Buffer(std::wstring(1040, L'a'), buffer), 0);
    EXPECT_EQ(buffer[0], 'z'); // nothing written
    // The limit is in bytes and not in characters: 346 × 3 + 1 = 1039 fits, while 347 × 3 + 1 =
    // 1042 does not.
    EXPECT_EQ(ToUtf8Buffer(std::wstring(346, L'\uD55C'), buffer), 1039); // three bytes each
    EXPECT_EQ(ToUtf8Buffer(std::wstring(347, L'\uD55C'), buffer), 0);
}

std::atomic<int> g_lumoRun{0};

class Lumo : public ::testing::Test {
protected:
    void SetUp() override {
        // Cookies live in one jar for the process and ignore ports: each test
        // uses paths of its own.
        prefix_ = "/run" + std::to_string(++g_lumoRun);
        // Requests are answered apart from the test's own code, so answer_ is read under the lock
        // that Answer takes to change it.
        server_ = std::make_unique<onlinetest::TlsHttpServer>([this](const nettest::HttpRequest& request) {
            std::lock_guard<std::mutex> lock(lock_);
            // Cutting by length relies on the target starting with the prefix, which holds because
            // Configure puts it into every address.
            const std::string path = request.target.substr(prefix_.size());
            if (path == "/auth") return onlinetest::TlsHttpServer::Response{200, answer_, {}};
            if (path == "/dupe/check" || path == "/jamak/check")
                return onlinetest::TlsHttpServer::Response{200, answer_, {}};
            if (path == "/regist") return onlinetest::TlsHttpServer::Response{200, answer_, {}};
            return onlinetest::TlsHttpServer::Response{404, "", {}};
        });
        std::string why;
        // Without a working HTTPS server the tests are skipped and not failed. The skip leaves
        // SetUp here, so plain_ is not made and the test body does not run.
        if (!server_->Start(why)) GTEST_SKIP() << why;
        // The plain server would accept any login. A request that reached it would therefore show
        // up as success and not pass for the expected refusal.
        plain_ = std::make_unique<nettest::HttpServer>(
            [](const nettest::HttpRequest&, nettest::Peer& peer) { peer.Respond(200, "<r authresult=\"true\"/>"); });
        Configure(server_->Url(prefix_));
    }
    void TearDown() override { onlinetest::WriteServiceSettings({}); }

    void Configure(const std::string& base) {
        onlinetest::WriteServiceSettings({{"LUMO_URL_BASE", base + "/"},
                                          {"LUMO_URL_AUTH", base + "/auth"},
                                          {"LUMO_URL_DUPECHECK", base + "/dupe/check"},
                                          {"LUMO_URL_JAMAKCHECK", base + "/jamak/check"},
                                          {"LUMO_URL_REGIST", base + "/regist"}});
    }
    void Answer(const std::string& text) {
        std::lock_guard<std::mutex> lock(lock_);
        answer_ = text;
    }
    // Makes a file of an exact size. The fill letter differs between media and subtitles, so their
    // hashes differ too.
    std::string MakeFile(const std::string& name, size_t size, char fill = 'm') {
        const std::string path = dir / name;
        fixture::WriteText(path, std::string(size, fill));
        return path;
    }
    int Upload(const std::wstring& title, const std::wstring& author = L"Author", const std::wstring& message = L"",
               const std::wstring& subtitle = L"") {
        // Without a subtitle of its own a call uses a 300-byte file made on the spot.
        const std::wstring sub = subtitle.empty() ? W(MakeFile("movie.smi", 300, 's')) : subtitle;
        // The file size needs more than 32 bits: 5000000000 is above 4294967295, so a narrower
        // type on the way would change the number in the cookie.
        return LumoUploadSubtitle(640, 1049, sub, title, author, message, L"member", L"0123456789abcdef", L"mkey",
                                  L"skey", 5000000000LL, L"movie.avi", 480, 5400, 1);
    }

    std::string prefix_;
    std::mutex lock_;
    std::string answer_;
    fixture::ScratchDir dir;
    std::unique_ptr<onlinetest::TlsHttpServer> server_;
    std::unique_ptr<nettest::HttpServer> plain_;
};

TEST_F(Lumo, LoginSendsTheCredentialsAsCookiesAndMapsTheAnswer) {
    // Values are matched exactly: "TRUE" in capitals counts as unknown. A missing attribute and an
    // answer that is no XML give the same code 4.
    const std::pair<std::string, int> answers[] = {
        {"<r authresult=\"true\"/>", 0},       {"<r authresult=\"false\"/>", 1}, {"<r authresult=\"err\"/>", 2},
        {"<r authresult=\"wuzomember\"/>", 3}, {"<r authresult=\"TRUE\"/>", 4},  {"<r other=\"true\"/>", 4},
        {"not a document", 4},
    };
    for (const auto& [answer, code] : answers) {
        Answer(answer);
        EXPECT_EQ(LumoLogin(L"member1", L"d47674ac2c7e54972b55dccb0338e717"), code) << answer;
    }
    const auto requests = server_->Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().target, prefix_ + "/auth");
    EXPECT_EQ(CookieValue(requests.back(), "userid"), "member1");
    EXPECT_EQ(CookieValue(requests.back(), "passwd"), "d47674ac2c7e54972b55dccb0338e717");
    // rfind at position 0 returns 0 only when the header starts with this name.
    EXPECT_EQ(requests.back().Header("User-Agent").rfind("VekPlayer", 0), 0u);
    // A value that would break the cookie is not sent.
    EXPECT_EQ(LumoLogin(L"member;evil=1", L"x"), 4);
    // The number of requests has not changed, so the semicolon was caught before anything went
    // out.
    EXPECT_EQ(server_->Requests().size(), requests.size());
}

TEST_F(Lumo, HttpAddressesGetNoCredentials) {
    Configure("http://127.0.0.1:" + std::to_string(plain_->port()) + prefix_);
    // The refusal uses the general failure codes, 4 for a login and 5 for an upload.
    EXPECT_EQ(LumoLogin(L"member", L"digest"), 4);
    EXPECT_EQ(Upload(L"Title"), 5);
    // One plain address is enough to refuse.
    onlinetest::WriteServiceSettings({{"LUMO_URL_BASE", server_->Url(prefix_) + "/"},
                                      {"LUMO_URL_AUTH", "http://127.0.0.1:" + std::to_string(plain_->port()) + "/a"},
                                      {"LUMO_URL_REGIST", "http://127.0.0.1:" + std::to_string(plain_->port()) + "/r"}});
    EXPECT_EQ(LumoLogin(L"member", L"digest"), 4);
    EXPECT_EQ(Upload(L"Title"), 5);
    // Neither server saw a request, so the address is checked before a connection is used and not
    // after an answer.
    EXPECT_TRUE(plain_->Requests().empty());
    EXPECT_TRUE(server_->Requests().empty());
    // Nothing configured: the requests fail the same way.
    onlinetest::WriteServiceSettings({});
    EXPECT_EQ(LumoLogin(L"member", L"digest"), 4);
    EXPECT_EQ(Upload(L"Title"), 5);
}

// Declared ahead because the definition, with the window procedure it needs, comes after the first
// test that calls it.
HWND MakeLumoWindow();

TEST_F(Lumo, TheExistenceCheckNeedsOneMebibyteOfMedia) {
    HWND window = MakeLumoWindow();
    ASSERT_NE(window, nullptr);
    // One byte below the limit and exactly on it: 1024 × 1024 = 1048576.
    const std::string small = MakeFile("small.avi", 1048575);
    const std::string exact = MakeFile("exact.avi", 1048576);
    // This file lies beside exact.avi under the same base name. The first request names no
    // subtitle and must send an empty subkey, so the neighbour is not picked up unasked.
    const std::string subtitle = MakeFile("exact.smi", 100, 's');
    const std::wstring answer = W(dir / "answer.xml");
    Answer("<r dupecheckresult=\"notexist\"/>");

    // Four reasons to refuse before sending: media too small, no window to notify, a subtitle that
    // does not exist, and a folder in place of a subtitle.
    EXPECT_FALSE(LumoRequestDupeCheck(W(small), L"", answer, TRUE, window, nullptr));
    EXPECT_FALSE(LumoRequestDupeCheck(W(exact), L"", answer, TRUE, nullptr, nullptr));
    EXPECT_FALSE(LumoRequestDupeCheck(W(exact), W(dir / "missing.smi"), answer, TRUE, window, nullptr));
    EXPECT_FALSE(LumoRequestDupeCheck(W(exact), W(dir.path()), answer, TRUE, window, nullptr));
    EXPECT_TRUE(server_->Requests().empty());

    std::wstring movieKey, subtitleKey;
    ASSERT_TRUE(HashFileHead(W(exact), movieKey));
    ASSERT_TRUE(HashFileHead(W(subtitle), subtitleKey));
    // With TRUE the request is finished when the call returns, so the recorded request and the
    // answer file can be examined without pumping messages.
    ASSERT_TRUE(LumoRequestDupeCheck(W(exact), L"", answer, TRUE, window, nullptr));
    auto requests = server_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The address depends on the subtitle: without one the check goes to /jamak/check, with one to
    // /dupe/check, and only then does subkey have a value.
    EXPECT_EQ(requests[0].target, prefix_ + "/jamak/check");
    EXPECT_EQ(CookieValue(requests[0], "moviekey"), U8(movieKey));
    EXPECT_EQ(CookieValue(requests[0], "subkey"), "");
    EXPECT_EQ(LumoParseDupeCheckResult(answer), 1);

    ASSERT_TRUE(LumoRequestDupeCheck(W(exact), W(subtitle), answer, TRUE, window, nullptr));
    requests = server_->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, prefix_ + "/dupe/check");
    EXPECT_EQ(CookieValue(requests[1], "moviekey"), U8(movieKey));
    EXPECT_EQ(CookieValue(requests[1], "subkey"), U8(subtitleKey));
    DestroyWindow(window);
}

// The completion message of an existence check run as a download job.
std::atomic<int> g_lumoCompleted{-1};
LRESULT CALLBACK LumoNotifyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // lParam carries the outcome of the download, which is 1 when it succeeded.
    if (msg == Yul::HttpGetFileCompleteMessage()) g_lumoCompleted = static_cast<int>(lParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeLumoWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = LumoNotifyProc;
    wc.lpszClassName = L"LumoNotifyWindow";
    // Fails harmlessly when an earlier test has registered the class; the window is made all the
    // same.
    RegisterClassW(&wc);
    return CreateWindowExW(0, L"LumoNotifyWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

TEST_F(Lumo, TheExistenceCheckRunsAsAJobAndItsAnswerIsMapped) {
    HWND window = MakeLumoWindow();
    ASSERT_NE(window, nullptr);
    // Ten bytes above the limit, so the size check lets it through.
    const std::string media = MakeFile("movie.avi", 1048576 + 10);
    const std::wstring answer = W(dir / "answer.xml");
    const std::pair<std::string, int> answers[] = {{"<r dupecheckresult=\"exist\"/>", 0},
                                                   {"<r dupecheckresult=\"notexist\"/>", 1},
                                                   {"<r dupecheckresult=\"err\"/>", 2},
                                                   {"<r dupecheckresult=\"maybe\"/>", 3},
                                                   {"<r/>", 3},
                                                   {"<broken", 3}};
    for (const auto& [text, code] : answers) {
        Answer(text);
        // Reset before each request, or the 1 left from the round before would end the wait at
        // once.
        g_lumoCompleted = -1;
        int job = 0;
        // With FALSE the call returns while the job still runs, and job receives a positive
        // number. The answer file may be read only after the completion message.
        ASSERT_TRUE(LumoRequestDupeCheck(W(media), L"", answer, FALSE, window, &job));
        EXPECT_GT(job, 0);
        ASSERT_TRUE(onlinetest::PumpUntil([] { return g_lumoCompleted >= 0; }));
        // The message speaks of the download alone: it is 1 even for the broken document, whose
        // meaning is worked out in the next step.
        EXPECT_EQ(g_lumoCompleted, 1);
        EXPECT_EQ(LumoParseDupeCheckResult(answer), code) << text;
    }
    // A missing answer file gives the same code as an unreadable one.
    EXPECT_EQ(LumoParseDupeCheckResult(W(dir / "none.xml")), 3);
    DestroyWindow(window);
}

TEST_F(Lumo, UploadSendsTheFormAndItsCookies) {
    Answer("<r registresult=\"true\"/>");
    const std::string subtitle = MakeFile("movie.smi", 300, 's');
    EXPECT_EQ(Upload(W("제목 title"), W("작성자"), L"line one\r\nline two\n", W(subtitle)), 0);
    const auto requests = server_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    const nettest::HttpRequest& post = requests[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, prefix_ + "/regist");
    // Cookies can't hold line breaks, so the message's "\r\n" and its bare "\n" each become one
    // <br>. The language id 1049 is sent as RUS, and filename is the name of the media file and
    // not of the subtitle.
    const std::pair<const char*, std::string> cookies[] = {
        {"title", "제목 title"}, {"author", "작성자"},         {"desc", "line one<br>line two<br>"},
        {"filename", "movie.avi"}, {"utf8", "true"},            {"moviekey", "mkey"},
        {"subkey", "skey"},        {"userid", "member"},        {"passwd", "0123456789abcdef"},
        {"lang", "RUS"},           {"filesize", "5000000000"},  {"width", "640"},
        {"height", "480"},         {"playtime", "5400"},        {"aviresult", "1"}};
    for (const auto& [name, value] : cookies) EXPECT_EQ(CookieValue(post, name), value) << name;
    EXPECT_NE(post.Header("Content-Type").find("multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY"),
              std::string::npos);
    const std::string fileHead = "Content-Disposition: form-data; name=\"userfile\"; filename=\"movie.smi\"";
    const size_t file = post.body.find(fileHead);
    ASSERT_NE(file, std::string::npos);
    // Searched from the file's own part onwards, so the 300 letters must follow its header.
    EXPECT_NE(post.body.find(std::string(300, 's'), file), std::string::npos);
    // The size field is the byte count of the uploaded file. The line break after 300 keeps a
    // longer number from matching.
    const size_t size = post.body.find("Content-Disposition: form-data; name=\"SUB_FILE_SIZE\"\r\n\r\n300\r\n");
    EXPECT_NE(size, std::string::npos);
    // The file part comes before the size field in the body.
    EXPECT_LT(file, size);
}

TEST_F(Lumo, UploadMapsEveryAnswer) {
    // Known answers have the codes 0 to 4; an unknown value, a missing attribute and a broken
    // document share 5.
    const std::pair<std::string, int> answers[] = {
        {"<r registresult=\"true\"/>", 0},         {"<r registresult=\"autherr\"/>", 1},
        {"<r registresult=\"dupeerr\"/>", 2},      {"<r registresult=\"err\"/>", 3},
        {"<r registresult=\"invalidparam\"/>", 4}, {"<r registresult=\"other\"/>", 5},
        {"<r/>", 5},                                {"<unreadable", 5},
    };
    for (const auto& [answer, code] : answers) {
        Answer(answer);
        EXPECT_EQ(Upload(L"Title"), code) << answer;
    }
}

TEST_F(Lumo, TextsThatCannotTravelInACookieAreRefusedBeforeSending) {
    Answer("<r registresult=\"true\"/>");
    // A semicolon would end the cookie's value early, and a line break would end the header. In
    // the author text a line break is refused; only the message has it turned into <br>.
    EXPECT_EQ(Upload(L"part one; part two"), 4);
    EXPECT_EQ(Upload(L"Title", L"two\nlines"), 4);
    // The same limit as in the buffer test: 347 letters need 1042 bytes with the closing zero,
    // while the 346 below need 1039 and are sent.
    EXPECT_EQ(Upload(std::wstring(347, L'\uD55C')), 4);
    EXPECT_TRUE(server_->Requests().empty());
    EXPECT_EQ(Upload(std::wstring(346, L'\uD55C')), 0);
    EXPECT_EQ(server_->Requests().size(), 1u);
}

// A debug viewer: every trace line the program sends.
std::vector<std::string>* g_traceLines = nullptr;
LRESULT CALLBACK TraceViewerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA && g_traceLines) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // The length comes from cbData, since the data need not end in a zero. It is copied
        // because it is valid only while this message is handled.
        g_traceLines->emplace_back(static_cast<const char*>(data->lpData), data->cbData);
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(Lumo, CredentialsNeverReachTheTrace) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = TraceViewerProc;
    wc.lpszClassName = L"RECV_CLASS";
    RegisterClassW(&wc);
    // A top-level window, unlike the message-only windows of the other tests, which a plain search
    // by class and title does not find.
    HWND viewer = CreateWindowExW(0, L"RECV_CLASS", L"RECV", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(viewer, nullptr);
    std::vector<std::string> lines;
    g_traceLines = &lines;
    // One answer with both attributes serves the login and the upload.
    Answer("<r authresult=\"true\" registresult=\"true\"/>");
    EXPECT_EQ(LumoLogin(L"member", L"0123456789abcdef"), 0);
    EXPECT_EQ(Upload(L"Title"), 0);
    // The failing connection is part of the test: lines written about an error must keep the
    // credentials out as well.
    Configure("https://127.0.0.1:" + std::to_string(nettest::FreePort()) + prefix_); // nobody answers
    EXPECT_EQ(Upload(L"Title"), 5);
    // Cleared before the viewer is destroyed and before lines goes out of scope, so that no late
    // message writes to a dead vector.
    g_traceLines = nullptr;
    DestroyWindow(viewer);
    ASSERT_FALSE(lines.empty()); // the viewer does receive the client's lines
    for (const std::string& line : lines) {
        // Both calls used this digest and the name "member", so one search for each covers the
        // login and the uploads.
        EXPECT_EQ(line.find("0123456789abcdef"), std::string::npos) << line;
        EXPECT_EQ(line.find("member"), std::string::npos) << line;
    }
}

} // namespace
