// Download jobs against loopback servers: memory and file targets, status
// codes, byte limits, the three messages posted to a real (headless) window,
// refusals, job ids, and the status-code query.

#include "common/HttpGetFile.h"

#include "UtilityTestSupport.h"

#include "tests/platform/net/TestServer.h"

#include "platform/core/Files.h"
#include "platform/net/WinInet.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

using nettest::HttpRequest;
using nettest::HttpServer;
using nettest::Peer;

namespace {

// 50000 bytes, which needs at least five reads of up to 10240 bytes (four give 40960), so one
// download exercises the read loop, the progress counts and both kinds of limit.
const std::string kBig = nettest::Pattern(50000, 3);

// One recorded window message. The defaulted comparison lets a test compare a whole message
// sequence, order included, with a literal vector. The value is the announced length for a start,
// the bytes so far for progress, and 1 or 0 for a completion.
struct Posted {
    UINT message;
    int jobId;
    LPARAM value;
    bool operator==(const Posted&) const = default;
};

// A window procedure gets no fixture pointer, so the running test lends its vector through this
// global. While it is null, the job messages fall through to DefWindowProcW.
std::vector<Posted>* g_posted = nullptr;

// Runs on the test's own thread when PumpUntil dispatches, so the vector needs no lock even when
// the job that posted the message runs on another thread.
LRESULT JobWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (g_posted && (msg == Yul::HttpGetFileStartMessage() || msg == Yul::HttpGetFileProgressMessage() ||
                     msg == Yul::HttpGetFileCompleteMessage())) {
        g_posted->push_back({msg, static_cast<int>(wParam), lParam});
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Picks the reply by request target. Body sizes matter to the tests: "no such page" is 12 bytes
// and "status page" is 11, and these are the lengths expected in the start messages.
void Serve(const HttpRequest& r, Peer& p) {
    const std::string& t = r.target;
    if (t == "/hello") {
        // The cookie comes back through /cookies, which is how a test sees that two downloads
        // share it.
        p.Respond(200, "hello world", {{"Set-Cookie", "visited=yes; Path=/"}});
    } else if (t == "/big") {
        p.Respond(200, kBig);
    } else if (t == "/unsized") {
        // No length: the body ends with the connection.
        p.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + kBig);
        p.Close();
    } else if (t == "/empty") {
        p.Respond(200, "");
    } else if (t == "/cut") {
        // Promises 50000 bytes but sends 20000 before closing, so the client can tell that 30000
        // are missing. Compare /unsized, where closing is the regular end of the body.
        p.Send("HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n" + kBig.substr(0, 20000));
        p.Close();
    } else if (t == "/cookies") {
        p.Respond(200, r.Header("Cookie"));
    } else if (t.rfind("/status/", 0) == 0) {
        // Skips the 8 characters of "/status/", so "/status/503" answers with 503.
        p.Respond(std::atoi(t.c_str() + 8), "status page");
    } else {
        p.Respond(404, "no such page");
    }
}

// Gives each test its own server, window, message log and scratch folder. Job messages sit in the
// thread's queue until a test pumps it, so posted_ must be read after Settle or WaitForCompletion.
class HttpGetFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The second condition accepts a headless backend that is already active even when the
        // select call returns false.
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless) ||
                    vek::user::ActiveBackend() == vek::user::Backend::Headless);
        WNDCLASSW wc{};
        wc.lpfnWndProc = JobWindowProc;
        wc.lpszClassName = L"HttpGetFileTestWindow";
        // The result is not checked, because the class is already registered when an earlier test
        // ran in the same process. Creating the window below is the check that counts.
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, L"HttpGetFileTestWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        // Recording starts once the window exists and ends in TearDown, before posted_ is
        // destroyed.
        g_posted = &posted_;
        ASSERT_TRUE(scratch_.Ok());
    }
    void TearDown() override {
        // Drains the queue while the log is still attached, so leftover messages do not reach the
        // next test. Only then is the log detached and the window destroyed.
        Settle();
        g_posted = nullptr;
        if (window_) DestroyWindow(window_);
        // Resets the forced failure here as well, since a failed ASSERT leaves a test before its
        // own reset.
        Yul::testing::FailHttpJobThreadStarts(false);
    }

    // Delivers what is queued, then keeps pumping until done() (false after a generous bound).
    bool PumpUntil(const std::function<bool()>& done, int boundMs = 20000) {
        const auto start = std::chrono::steady_clock::now();
        // The queue is emptied before done() is asked, and done() is asked before the time bound.
        // So messages already queued are counted, and done() runs at least once.
        for (;;) {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&m);
            if (done()) return true;
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(boundMs)) return false;
            // Sleeps until input arrives, but for 20 ms at most, so done() and the time bound are
            // still checked when no message comes.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }
    // With a condition that is true at once this is a single drain without waiting. That is enough
    // after a synchronous call, whose messages are already queued when it returns, but not for a
    // job still running.
    void Settle() {
        PumpUntil([] { return true; });
    }
    // Matches the job id, so the completion of an earlier job does not end the wait. A completion
    // already in posted_ counts at once.
    bool WaitForCompletion(int jobId) {
        return PumpUntil([&] {
            for (const Posted& p : posted_)
                if (p.message == Yul::HttpGetFileCompleteMessage() && p.jobId == jobId) return true;
            return false;
        });
    }
    std::vector<Posted> Of(UINT message) const {
        std::vector<Posted> out;
        for (const Posted& p : posted_)
            if (p.message == message) out.push_back(p);
        return out;
    }
    std::wstring Url(const std::string& path) const { return server_.WideUrl(path); }

    // A new fixture object is made for each test, so Requests() holds that test's requests alone.
    // Being declared first, the server is also destroyed last.
    HttpServer server_{Serve};
    HWND window_ = nullptr;
    std::vector<Posted> posted_;
    utiltest::Scratch scratch_;
};

// The function-local static asks for the id on first use rather than during static initialisation,
// then keeps it. Progress and Complete work the same way.
const UINT& Start() {
    static const UINT m = Yul::HttpGetFileStartMessage();
    return m;
}
const UINT& Progress() {
    static const UINT m = Yul::HttpGetFileProgressMessage();
    return m;
}
const UINT& Complete() {
    static const UINT m = Yul::HttpGetFileCompleteMessage();
    return m;
}

TEST_F(HttpGetFileTest, MessagesAreRegisteredByName) {
    EXPECT_EQ(Start(), RegisterWindowMessageW(L"WM_HTTPGETFILE_START"));
    EXPECT_EQ(Progress(), RegisterWindowMessageW(L"WM_HTTPGETFILE_PROGRESS"));
    EXPECT_EQ(Complete(), RegisterWindowMessageW(L"WM_HTTPGETFILE_COMPLETE"));
    // RegisterWindowMessageW hands out ids from 0xC000 to 0xFFFF on success and 0 on failure, so
    // this also rules out a failed registration.
    EXPECT_GE(Start(), 0xC000u);
}

TEST_F(HttpGetFileTest, SynchronousDownloadIntoMemory) {
    // The outputs start with values the call would not produce, so one left unwritten shows up
    // below.
    int jobId = -1, status = -1;
    BYTE* buffer = reinterpret_cast<BYTE*>(1);
    DWORD size = 77;
    ASSERT_EQ(Yul::HttpGetFile(Url("/hello").c_str(), nullptr, window_, &jobId, TRUE, L"HttpGetFile", -1,
                               FALSE, &buffer, &size, &status),
              1);
    // The caller owns the returned buffer and frees it with delete[]. Taking ownership comes after
    // the ASSERT on the result, so the placeholder pointer is not freed when the call fails.
    std::unique_ptr<BYTE[]> owned(buffer);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), "hello world");
    // The terminator is not part of size: 11 bytes of text are reported, and the allocation holds
    // at least 12.
    EXPECT_EQ(buffer[size], 0) << "NUL after the last byte";
    EXPECT_EQ(status, 200);
    EXPECT_EQ(Yul::HttpGetFileOpenFailed.load(), 0);
    Settle();
    EXPECT_EQ(posted_,
              (std::vector<Posted>{{Start(), jobId, 11}, {Progress(), jobId, 11}, {Complete(), jobId, 1}}));
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("User-Agent"), "HttpGetFile");
    EXPECT_EQ(requests[0].Header("Pragma"), "no-cache");
}

TEST_F(HttpGetFileTest, ErrorStatusFailsAndIsReported) {
    const struct {
        const char* path;
        int status;
        // Length of the error page's body, which the start message carries even though the
        // download then fails.
        LPARAM length;
    } cases[] = {{"/missing", 404, 12}, {"/status/503", 503, 11}, {"/status/302", 302, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The window and log are shared by the loop, so without this the exact comparison below
        // would include the previous case's messages.
        posted_.clear();
        int jobId = 0, status = 0;
        BYTE* buffer = nullptr;
        DWORD size = 0;
        EXPECT_EQ(Yul::HttpGetFile(Url(c.path).c_str(), nullptr, window_, &jobId, TRUE, L"HttpGetFile", -1,
                                   FALSE, &buffer, &size, &status),
                  0);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(buffer, nullptr);
        Settle();
        // A start is followed directly by a failed completion, with no progress between them. The
        // 302 reply carries no Location header, so there is nowhere to follow it to.
        EXPECT_EQ(posted_, (std::vector<Posted>{{Start(), jobId, c.length}, {Complete(), jobId, 0}}));
    }
}

TEST_F(HttpGetFileTest, AsynchronousFileDownloadReportsToTheWindow) {
    const std::string path = scratch_.Native("big.bin");
    int jobId = 0;
    // The job's thread writes this local, so it must outlive the job. The test reads it after the
    // completion has arrived.
    DWORD size = 0;
    // For an asynchronous job, 1 means that the job was started. How the download ended is told by
    // the completion message alone.
    ASSERT_EQ(Yul::HttpGetFile(Url("/big").c_str(), vek::PathFromNative(path).c_str(), window_, &jobId, FALSE,
                               L"HttpGetFile", -1, TRUE, nullptr, &size, nullptr),
              1);
    ASSERT_TRUE(WaitForCompletion(jobId));
    const auto bytes = utiltest::ReadBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kBig);
    EXPECT_EQ(size, 50000u);
    EXPECT_EQ(Of(Start()), (std::vector<Posted>{{Start(), jobId, 50000}}));
    EXPECT_EQ(Of(Complete()), (std::vector<Posted>{{Complete(), jobId, 1}}));
    const auto progress = Of(Progress());
    // 50000 bytes in pieces of at most 10240 take five or more progress messages, and the repeated
    // final count makes six.
    ASSERT_GE(progress.size(), 6u) << "pieces of at most 10240 bytes, then a last unchanged count";
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_LE(progress[i].value - progress[i - 1].value, 10240);
    EXPECT_EQ(progress.back().value, 50000);
    // The last two counts are equal: the piece that completes the body reports 50000, and the
    // closing message repeats it.
    EXPECT_EQ(progress[progress.size() - 2].value, 50000);
}

TEST_F(HttpGetFileTest, FailedFileDownloadLeavesNoFile) {
    for (const char* what : {"/cut", "/missing"}) {
        SCOPED_TRACE(what);
        const std::string path = scratch_.Native("failed.bin");
        int jobId = 0;
        // Still returns 1 for both targets, because the failure happens later on the job's thread.
        ASSERT_EQ(Yul::HttpGetFile(Url(what).c_str(), vek::PathFromNative(path).c_str(), window_, &jobId,
                                   FALSE, L"HttpGetFile", -1, TRUE, nullptr, nullptr, nullptr),
                  1);
        ASSERT_TRUE(WaitForCompletion(jobId));
        // Takes the last completion because the log is not cleared between the two rounds and
        // still holds the first job's.
        EXPECT_EQ(Of(Complete()).back(), (Posted{Complete(), jobId, 0}));
        EXPECT_FALSE(nettest::FileExists(path));
    }
}

TEST_F(HttpGetFileTest, FileModeWithoutPathCountsNothingButSucceeds) {
    int jobId = 0;
    // Starts non-zero to show that the call resets it. With file mode on and no path, the body is
    // read but not added to the count.
    DWORD size = 5;
    ASSERT_EQ(Yul::HttpGetFile(Url("/big").c_str(), nullptr, window_, &jobId, TRUE, L"", -1, TRUE, nullptr,
                               &size, nullptr),
              1);
    EXPECT_EQ(size, 0u);
    Settle();
    const auto progress = Of(Progress());
    ASSERT_FALSE(progress.empty());
    for (const Posted& p : progress)
        EXPECT_EQ(p.value, 0);
    EXPECT_EQ(Of(Complete()), (std::vector<Posted>{{Complete(), jobId, 1}}));
    EXPECT_EQ(server_.Requests().back().Header("User-Agent"), "");
}

TEST_F(HttpGetFileTest, EmptyBodyAndCountingOnly) {
    BYTE* buffer = reinterpret_cast<BYTE*>(1);
    DWORD size = 9;
    EXPECT_EQ(Yul::HttpGetFile(Url("/empty").c_str(), nullptr, nullptr, nullptr, TRUE, L"HttpGetFile", -1,
                               FALSE, &buffer, &size, nullptr),
              1);
    // An empty body gives a null pointer, not a one-byte buffer holding just the terminator, so
    // callers must check the pointer before using it.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0u);
    // Without a buffer the body is only counted.
    EXPECT_EQ(Yul::HttpGetFile(Url("/big").c_str(), nullptr, nullptr, nullptr, TRUE, L"HttpGetFile", -1,
                               FALSE, nullptr, &size, nullptr),
              1);
    EXPECT_EQ(size, 50000u);
}

// The seventh argument stops reading once that many bytes have arrived, and the call still
// succeeds. It does not trim: asking for 16 may return a whole piece of up to 10240 bytes, hence
// the ranges.
TEST_F(HttpGetFileTest, ByteLimitEndsTheDownloadEarly) {
    BYTE* buffer = nullptr;
    DWORD size = 0;
    ASSERT_EQ(Yul::HttpGetFile(Url("/big").c_str(), nullptr, nullptr, nullptr, TRUE, L"HttpGetFile", 16,
                               FALSE, &buffer, &size, nullptr),
              1);
    std::unique_ptr<BYTE[]> owned(buffer);
    EXPECT_GE(size, 16u);
    EXPECT_LE(size, 10240u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), kBig.substr(0, size));

    const std::string path = scratch_.Native("head.bin");
    ASSERT_EQ(Yul::HttpGetFile(Url("/big").c_str(), vek::PathFromNative(path).c_str(), nullptr, nullptr, TRUE,
                               L"CheckFormat", 24, TRUE, nullptr, &size, nullptr),
              1);
    const auto bytes = utiltest::ReadBytes(path);
    // The reported size must match what was written to disk, also when the download stops early.
    EXPECT_EQ(bytes.size(), size);
    EXPECT_GE(bytes.size(), 24u);
    EXPECT_LT(bytes.size(), kBig.size());
}

// A kept body longer than the size limit fails the download as soon as that
// is known (from its length, or from the bytes read), keeps nothing and leaves
// no file; one of exactly the limit is kept whole.
TEST_F(HttpGetFileTest, SizeLimitFailsALongerBodyAndKeepsNothing) {
    // The limit goes in as the last argument, where -1 means none. Unlike the byte limit in the
    // seventh argument, passing it makes the download fail instead of ending it early with
    // success.
    struct Case {
        const char* name;
        std::string path;
        LONGLONG limit;
        bool kept;
    };
    // The body is 50000 bytes, so 49999 and 50000 sit on either side of the boundary. /big
    // announces its length, while /unsized has to be counted as it is read, and 49999 is then
    // passed only by the final byte.
    const Case cases[] = {
        {"announced longer", "/big", 49999, false},
        {"longer without a length", "/unsized", 49999, false},
        {"far longer without a length", "/unsized", 100, false},
        {"announced, exactly the limit", "/big", 50000, true},
        {"without a length, exactly the limit", "/unsized", 50000, true},
        {"no limit", "/unsized", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BYTE* buffer = nullptr;
        DWORD size = 0;
        EXPECT_EQ(Yul::HttpGetFile(Url(c.path).c_str(), nullptr, nullptr, nullptr, TRUE, L"HttpGetFile", -1,
                                   FALSE, &buffer, &size, nullptr, c.limit),
                  c.kept ? 1 : 0);
        std::unique_ptr<BYTE[]> owned(buffer);
        if (c.kept) {
            ASSERT_TRUE(buffer);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), kBig);
        } else {
            EXPECT_EQ(buffer, nullptr);
        }

        // The same case again with a file as target, where a refused body must leave nothing on
        // disk.
        const std::string path = scratch_.Native("limited.bin");
        EXPECT_EQ(Yul::HttpGetFile(Url(c.path).c_str(), vek::PathFromNative(path).c_str(), nullptr, nullptr,
                                   TRUE, L"HttpGetFile", -1, TRUE, nullptr, &size, nullptr, c.limit),
                  c.kept ? 1 : 0);
        if (c.kept)
            EXPECT_EQ(utiltest::ReadBytes(path).size(), kBig.size());
        else
            EXPECT_FALSE(std::filesystem::exists(path));
        // Clears the way for the next case, whose check that no file exists would otherwise find
        // this one. Removing a file that is not there is no error.
        std::filesystem::remove(path);
    }
    // A job on its own thread reports the failure and leaves no file either.
    const std::string path = scratch_.Native("limited-job.bin");
    int job = 0;
    ASSERT_EQ(Yul::HttpGetFile(Url("/unsized").c_str(), vek::PathFromNative(path).c_str(), window_, &job,
                               FALSE, L"HttpGetFile", -1, TRUE, nullptr, nullptr, nullptr, 20000),
              1);
    ASSERT_TRUE(WaitForCompletion(job));
    // Exactly one completion, with value 0: passing the 20000 limit ends the job once and reports
    // failure.
    ASSERT_EQ(Of(Complete()).size(), 1u);
    EXPECT_EQ(Of(Complete())[0].value, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(HttpGetFileTest, RefusalsMakeNoJobAndPostNothing) {
    // A known start value makes the id at the end show which refusals used up a number: of the
    // five, just the failed thread start did, taking 41.
    Yul::testing::SetHttpJobCounter(40);
    const std::wstring url = Url("/hello");
    // 512 characters of agent name are refused, while the 511 used at the end of this test are
    // accepted.
    EXPECT_EQ(Yul::HttpGetFile(url.c_str(), nullptr, window_, nullptr, TRUE, std::wstring(512, L'a').c_str(),
                               -1, FALSE, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(Yul::HttpGetFile((L"http://h/" + std::wstring(1100, L'p')).c_str(), nullptr, window_, nullptr,
                               TRUE, L"HttpGetFile", -1, FALSE, nullptr, nullptr, nullptr),
              0)
        << "does not canonicalise into 1024 characters";
    EXPECT_EQ(Yul::HttpGetFile(nullptr, nullptr, window_, nullptr, TRUE, L"HttpGetFile", -1, FALSE, nullptr,
                               nullptr, nullptr),
              0);
    // The target file cannot be created in a folder that does not exist, which ends the call
    // before a job id is taken.
    EXPECT_EQ(Yul::HttpGetFile(url.c_str(), scratch_.Path(L"no/such/folder/x.bin").c_str(), window_, nullptr,
                               TRUE, L"HttpGetFile", -1, TRUE, nullptr, nullptr, nullptr),
              0);
    // A thread that cannot start: no job, and the new file goes again.
    Yul::testing::FailHttpJobThreadStarts(true);
    const std::string path = scratch_.Native("never.bin");
    EXPECT_EQ(Yul::HttpGetFile(url.c_str(), vek::PathFromNative(path).c_str(), window_, nullptr, FALSE,
                               L"HttpGetFile", -1, TRUE, nullptr, nullptr, nullptr),
              0);
    EXPECT_FALSE(nettest::FileExists(path));
    Yul::testing::FailHttpJobThreadStarts(false);
    Settle();
    EXPECT_TRUE(posted_.empty());
    // None of the refused calls reached the server, although most of them named a URL that works.
    EXPECT_TRUE(server_.Requests().empty());

    int jobId = 0;
    EXPECT_EQ(Yul::HttpGetFile(url.c_str(), nullptr, window_, &jobId, TRUE, std::wstring(511, L'a').c_str(),
                               -1, FALSE, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(jobId, 42) << "the refused thread start had taken 41";
}

TEST_F(HttpGetFileTest, JobIdsWrapToZero) {
    // The next ids are 2147483646, then 0, then 1. The largest int, 2147483647, is skipped, so ids
    // do not turn negative.
    Yul::testing::SetHttpJobCounter(2147483645);
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i) {
        int id = -1;
        ASSERT_EQ(Yul::HttpGetFile(Url("/empty").c_str(), nullptr, nullptr, &id, TRUE, L"HttpGetFile", -1,
                                   TRUE, nullptr, nullptr, nullptr),
                  1);
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<int>{2147483646, 0, 1}));
}

TEST_F(HttpGetFileTest, OpenFailureFlagFollowsSynchronousDownloads) {
    // Nothing is expected to listen on a free port, so the connection itself fails, unlike an
    // error status from a server that answers.
    const std::wstring closed = L"http://127.0.0.1:" + std::to_wstring(nettest::FreePort()) + L"/x";
    int status = 5;
    EXPECT_EQ(Yul::HttpGetFile(closed.c_str(), nullptr, window_, nullptr, TRUE, L"HttpGetFile", -1, FALSE,
                               nullptr, nullptr, &status),
              0);
    EXPECT_EQ(Yul::HttpGetFileOpenFailed.load(), 1);
    EXPECT_EQ(status, 0);
    Settle();
    EXPECT_EQ(Of(Start()).size(), 0u) << "nothing was opened";
    // A completion is posted even without a start, so a window waiting for the end of a job is not
    // left hanging.
    EXPECT_EQ(Of(Complete()).size(), 1u);
    // An asynchronous job neither clears nor sets it; the next synchronous one clears it.
    int jobId = 0;
    ASSERT_EQ(Yul::HttpGetFile(Url("/hello").c_str(), nullptr, window_, &jobId, FALSE, L"HttpGetFile", -1,
                               TRUE, nullptr, nullptr, nullptr),
              1);
    ASSERT_TRUE(WaitForCompletion(jobId));
    EXPECT_EQ(Yul::HttpGetFileOpenFailed.load(), 1);
    // A 404 fails the download but still clears the flag, which tells whether the server could be
    // reached and not whether the download succeeded.
    EXPECT_EQ(Yul::HttpGetFile(Url("/missing").c_str(), nullptr, nullptr, nullptr, TRUE, L"HttpGetFile", -1,
                               TRUE, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(Yul::HttpGetFileOpenFailed.load(), 0) << "the URL was reached";
}

TEST_F(HttpGetFileTest, DownloadsShareTheCookieJar) {
    // This reply sets the cookie. The call is synchronous, so the cookie is stored before the
    // second request goes out.
    ASSERT_EQ(Yul::HttpGetFile(Url("/hello").c_str(), nullptr, nullptr, nullptr, TRUE, L"HttpGetFile", -1,
                               TRUE, nullptr, nullptr, nullptr),
              1);
    BYTE* buffer = nullptr;
    DWORD size = 0;
    ASSERT_EQ(Yul::HttpGetFile(Url("/cookies").c_str(), nullptr, nullptr, nullptr, TRUE, L"HttpGetFile", -1,
                               FALSE, &buffer, &size, nullptr),
              1);
    std::unique_ptr<BYTE[]> owned(buffer);
    ASSERT_NE(buffer, nullptr);
    EXPECT_NE(std::string(reinterpret_cast<char*>(buffer), size).find("visited=yes"), std::string::npos);
}

TEST_F(HttpGetFileTest, NoWindowPostsNothing) {
    ASSERT_EQ(Yul::HttpGetFile(Url("/hello").c_str(), nullptr, nullptr, nullptr, TRUE, L"HttpGetFile", -1,
                               FALSE, nullptr, nullptr, nullptr),
              1);
    for (UINT message : {Start(), Progress(), Complete()}) {
        // Looks at the thread's queue directly instead of posted_: a message posted to a null
        // window becomes a thread message, which is not dispatched to JobWindowProc and would go
        // unnoticed there.
        MSG m;
        EXPECT_FALSE(PeekMessageW(&m, nullptr, message, message, PM_NOREMOVE));
    }
}

TEST_F(HttpGetFileTest, StatusCodes) {
    const struct {
        std::string path;
        int status;
    } cases[] = {{"/hello", 200}, {"/missing", 404}, {"/status/403", 403}, {"/status/503", 503}};
    for (const auto& c : cases)
        EXPECT_EQ(Yul::HttpGetStatusCode(Url(c.path).c_str()), c.status) << c.path;
    const std::wstring closed = L"http://127.0.0.1:" + std::to_wstring(nettest::FreePort()) + L"/x";
    // -1 means that the server could not be reached. A URL that is null or too long gives 0
    // instead.
    EXPECT_EQ(Yul::HttpGetStatusCode(closed.c_str()), -1);
    EXPECT_EQ(Yul::HttpGetStatusCode((L"http://h/" + std::wstring(1100, L'p')).c_str()), 0);
    EXPECT_EQ(Yul::HttpGetStatusCode(nullptr), 0);
    // The last request recorded is the one for /status/503, since the failing calls after it did
    // not reach this server. It shows the agent name the status query sends by itself.
    EXPECT_EQ(server_.Requests().back().Header("User-Agent"), "HttpGetFile");
}

} // namespace
