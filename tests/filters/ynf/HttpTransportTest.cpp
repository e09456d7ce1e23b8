// The HTTP readers against scripted servers on loopback: ranged requests,
// servers that ignore ranges, error statuses, bad lengths, truncated and huge
// headers, redirects, stalls and early closes.

#include "filters/ynf/YHttpAsyncFile.h"
#include "filters/ynf/YHttpCacheFile.h"

#include "platform/core/Folders.h"
#include "tests/common/TestWaitScale.h"
#include "tests/filters/ynf/YnfTestSupport.h"
#include "tests/platform/net/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <dirent.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using nettest::HttpRequest;
using nettest::HttpServer;
using nettest::Peer;

// How the scripted site answers.
enum class SiteMode {
    Ranges,        // 200 for the whole body, 206 with Content-Range for "bytes=N-" (as nginx)
    IgnoresRanges, // always 200 and the whole body (as http.server)
    NotFound,
    ServerError,
    TruncatedHead,  // the answer's head ends mid-line and the peer closes
    HugeHead,       // a head of 4 MiB of header lines
    NegativeLength, // Content-Length: -5 and the body
    GarbageLength,  // Content-Length: lots and the body
    Redirect,       // 302 to the real resource
    ShortFirstBody, // the first answer claims the full length but closes after half
    StallAfterHead, // a head and nothing more until the client goes
    HoldAfter150K,  // the body's first 150 KiB, then the rest once released
    StallAfter200K, // the body's first 200 KiB, then nothing until the client goes
};

// A resource served by a scripted site; the requests it saw are kept.
class Site {
public:
    Site(std::string body, SiteMode mode)
        : body_(std::move(body)), mode_(mode),
          server_([this](const HttpRequest& r, Peer& p) { Answer(r, p); }) {}
    // Release comes first so that a handler held in HoldAfter150K wakes at once instead of sitting
    // out its 60 s wait while the server is being stopped.
    ~Site() {
        Release();
        server_.Stop();
    }

    std::string Url(const std::string& path = "/clip.bin") const { return server_.Url(path); }
    std::vector<HttpRequest> Requests() const { return server_.Requests(); }
    // Entries keep the order of Requests(), so index 0 belongs to the request made by the first
    // open and a count taken earlier can serve as the index of the next request.
    std::vector<std::string> RangeLines() const {
        std::vector<std::string> lines;
        for (const HttpRequest& r : Requests()) lines.push_back(r.Header("Range"));
        return lines;
    }
    // The flag is set under the lock the waiter uses, so a wake-up cannot slip between its check
    // and its sleep. It stays set, so later answers in HoldAfter150K are not held at all.
    void Release() {
        std::lock_guard<std::mutex> guard(lock_);
        released_ = true;
        changed_.notify_all();
    }
    const std::string& body() const { return body_; }

private:
    // Gives the first number of the Range header, or -1 when the value does not begin with
    // "bytes=". The number starts after those 6 characters and strtoll stops at the dash, so
    // "bytes=250000-" gives 250000; an end position after the dash is ignored.
    static int64_t RangeFrom(const HttpRequest& r) {
        const std::string range = r.Header("Range");
        if (range.rfind("bytes=", 0) != 0) return -1;
        return std::strtoll(range.c_str() + 6, nullptr, 10);
    }

    // Sends the body from the given position to its end. With 300000 bytes and from = 250000, a
    // 206 carries Content-Length 50000 and "bytes 250000-299999/300000": the last position is
    // inclusive, hence size - 1. The caller must keep from within 0 to the body's size, because
    // substr throws beyond it.
    void SendBody(Peer& p, int64_t from, int status) {
        const int64_t size = int64_t(body_.size());
        std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 206 ? " Partial Content" : " OK") +
                           "\r\nContent-Type: video/test\r\nContent-Length: " + std::to_string(size - from) + "\r\n";
        if (status == 206)
            head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" +
                    std::to_string(size) + "\r\n";
        p.Send(head + "\r\n");
        p.Send(std::string_view(body_).substr(size_t(from)));
    }

    void Answer(const HttpRequest& r, Peer& p) {
        const int64_t from = RangeFrom(r);
        // Position 0 does not count as ranged, so "bytes=0-" gets a 200 with the whole body, just
        // like a request without a Range header (from = -1).
        const bool ranged = from > 0 && from < int64_t(body_.size());
        switch (mode_) {
        case SiteMode::Ranges:
            // A start at or past the end gets 416 here, before ranged is consulted; otherwise it
            // would fall through to a 200 with data from position 0.
            if (from >= int64_t(body_.size())) {
                p.Respond(416, "");
                return;
            }
            SendBody(p, ranged ? from : 0, ranged ? 206 : 200);
            return;
        case SiteMode::IgnoresRanges:
            SendBody(p, 0, 200);
            return;
        case SiteMode::NotFound:
            p.Respond(404, "no such clip");
            return;
        case SiteMode::ServerError:
            p.Respond(500, "broken");
            return;
        case SiteMode::TruncatedHead:
            // No blank line follows and the cut falls inside a header name, so the close is what
            // tells the client that nothing more will come.
            p.Send("HTTP/1.1 200 OK\r\nContent-Len");
            p.Close();
            return;
        case SiteMode::HugeHead: {
            std::string head = "HTTP/1.1 200 OK\r\n";
            // Each filler line is 10 + 1000 + 2 = 1012 bytes, so the loop adds 4145 of them to
            // pass 4 MiB. The head is then finished properly with a valid length and the body,
            // which leaves its size as the only thing wrong with it.
            const std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
            while (head.size() < (4u << 20)) head += line;
            p.Send(head + "Content-Length: " + std::to_string(body_.size()) + "\r\n\r\n" + body_);
            p.Close();
            return;
        }
        case SiteMode::NegativeLength:
        case SiteMode::GarbageLength:
            p.Send(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") +
                   (mode_ == SiteMode::NegativeLength ? "-5" : "lots") + "\r\n\r\n" + body_);
            p.Close();
            return;
        case SiteMode::Redirect:
            // Only the target decides, so each request for the first address is redirected anew,
            // and ranges are honoured at /real.bin alone. The Content-Length of 0 lets the client
            // see that the 302 is complete without the connection closing.
            if (r.target != "/real.bin") {
                p.Send("HTTP/1.1 302 Found\r\nLocation: /real.bin\r\nContent-Length: 0\r\n\r\n");
                return;
            }
            SendBody(p, ranged ? from : 0, ranged ? 206 : 200);
            return;
        case SiteMode::ShortFirstBody:
            // exchange returns the previous value, so exactly one request sees false and gets the
            // cut body, even if two answers were being made at the same time. Later ones are
            // answered in full and by range.
            if (firstDone_.exchange(true)) {
                SendBody(p, ranged ? from : 0, ranged ? 206 : 200);
                return;
            }
            // The first answer ignores the requested range and promises the full length, then
            // sends half: 20000 of 40000 bytes. The close right after is essential, as without it
            // the client would see a stall rather than a body cut short.
            p.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n" +
                   body_.substr(0, body_.size() / 2));
            p.Close();
            return;
        case SiteMode::StallAfterHead:
            p.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n");
            // Closing straight away would turn the stall into an early end of the body, which is
            // ShortFirstBody's case; the connection therefore stays open until the client gives
            // up.
            p.WaitForClientToLeave();
            p.Close();
            return;
        case SiteMode::HoldAfter150K:
        case SiteMode::StallAfter200K: {
            // 153600 or 204800 bytes. Both exceed the 102400 after which OpenUrl returns, so a
            // test gets its cache file back while the download is still unfinished.
            const size_t first = mode_ == SiteMode::HoldAfter150K ? 150 * 1024 : 200 * 1024;
            const int64_t start = ranged ? from : 0;
            const int64_t size = int64_t(body_.size());
            std::string head = "HTTP/1.1 " + std::string(ranged ? "206 Partial" : "200 OK") +
                               "\r\nContent-Length: " + std::to_string(size - start) + "\r\n";
            if (ranged)
                head += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(size - 1) + "/" +
                        std::to_string(size) + "\r\n";
            // The length given to substr is clipped at the end of the body, so a short remainder
            // is sent whole, while the head still announces everything from start on.
            p.Send(head + "\r\n" + body_.substr(size_t(start), first));
            if (mode_ == SiteMode::StallAfter200K) {
                p.WaitForClientToLeave();
                p.Close();
                return;
            }
            {
                std::unique_lock<std::mutex> guard(lock_);
                // The wait gives up the lock while it sleeps, so Release can take it. After 60 s
                // the rest is sent even without a release, so a test that fails early does not
                // hang here.
                changed_.wait_for(guard, std::chrono::seconds(60), [this] { return released_; });
            }
            // Needs at least 150 KiB of body after start, since substr throws when its position
            // lies past the end. The lock's scope has closed by now, so a slow client does not
            // keep Release waiting.
            p.Send(std::string_view(body_).substr(size_t(start) + first));
            return;
        }
        }
    }

    std::string body_;
    SiteMode mode_;
    std::atomic<bool> firstDone_{false};
    std::mutex lock_;
    std::condition_variable changed_;
    bool released_ = false;
    // Declared last, so that it is constructed after the body, mode, lock and flags its handler
    // uses through this, and destroyed before them.
    HttpServer server_;
};

// Reads from the current position until a read returns 0. That may mean the end, a time-out or a
// failure, so callers compare the result with the expected bytes. A read may return less than
// piece, which is why only n bytes are appended.
std::string ReadAllFrom(vek::ynf::YFileBase& file, size_t piece = 7000) {
    std::string out;
    std::string buffer(piece, '\0');
    for (;;) {
        const DWORD n = file.Read(buffer.data(), DWORD(piece));
        if (n == 0) break;
        out.append(buffer.data(), n);
    }
    return out;
}

TEST(HttpReader, ReadsAndSeeksWithOneRangedRequestEach) {
    Site site(nettest::Pattern(300000, 3), SiteMode::Ranges);
    vek::ynf::YHttpAsyncFile file(10000, "YHttpAsyncFile");
    ASSERT_TRUE(file.Open(site.Url("/a b.bin").c_str()));
    EXPECT_EQ(file.GetSize(), 300000u);
    EXPECT_EQ(file.ContentType(), "video/test");
    EXPECT_TRUE(file.IsSeekable());
    EXPECT_EQ(file.Tell(), 0u);
    // Open has already sent its request, and the size and type above came from that answer. The
    // count is checked here so that the later checks can tell whether a seek sent another.
    ASSERT_EQ(site.Requests().size(), 1u);
    EXPECT_EQ(site.Requests()[0].target, "/a%20b.bin") << "the space is escaped";
    EXPECT_EQ(site.Requests()[0].Header("User-Agent"), "YHttpAsyncFile");

    std::string head(1000, '\0');
    ASSERT_EQ(file.Read(head.data(), 1000), 1000u);
    EXPECT_EQ(head, site.body().substr(0, 1000));
    EXPECT_EQ(file.Seek(1000), 1000u) << "the current position";
    EXPECT_EQ(site.Requests().size(), 1u) << "seeking to the current position sends nothing";

    // Moving away from the current position makes the reader ask again from the new one; the read
    // to the end that follows is served by this second answer.
    EXPECT_EQ(file.Seek(250000), 250000u);
    ASSERT_EQ(site.Requests().size(), 2u);
    EXPECT_EQ(site.RangeLines()[1], "bytes=250000-");
    EXPECT_TRUE(ReadAllFrom(file) == site.body().substr(250000)) << "the body differs";
    EXPECT_EQ(file.Tell(), 300000u);
    // 400000 lies past the 300000 bytes, so the site answers 416 and the seek reports failure
    // instead of clamping to the end.
    EXPECT_EQ(file.Seek(400000), vek::ynf::kBadPosition) << "416 past the end";
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.GetSize(), 0u);
}

TEST(HttpReader, HostileAnswers) {
    struct Case {
        const char* name;
        SiteMode mode;
        bool opens;
        uint64_t size;       // when it opens
        bool readsWholeBody; // from position 0 (else nothing at all)
        bool seekWorks;      // to 1000
    };
    // The seek column depends on the answer to a request from 1000: a server that ignores ranges
    // sends 200 and data from 0, so the seek must fail although the same file opened and read
    // correctly. After a redirect the range is honoured, so it must succeed.
    const Case cases[] = {
        {"ranges ignored", SiteMode::IgnoresRanges, true, 5000, true, false},
        {"not found", SiteMode::NotFound, false, 0, false, false},
        {"server error", SiteMode::ServerError, false, 0, false, false},
        // What came is no head: an empty answer, and nothing of it reads as data.
        {"truncated head", SiteMode::TruncatedHead, true, 0, false, false},
        {"huge head", SiteMode::HugeHead, false, 0, false, false},
        {"negative length", SiteMode::NegativeLength, false, 0, false, false}, // refused by the transport
        {"garbage length", SiteMode::GarbageLength, false, 0, false, false},
        {"redirect", SiteMode::Redirect, true, 5000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site site(nettest::Pattern(5000, 8), c.mode);
        vek::ynf::YHttpAsyncFile file(5000, "YHttpAsyncFile");
        // A mismatch ends the whole test, not just this case, because the checks below make no
        // sense for a file in the wrong state.
        ASSERT_EQ(bool(file.Open(site.Url().c_str())), c.opens);
        if (!c.opens) {
            EXPECT_EQ(file.Read(nullptr, 0), 0u);
            continue;
        }
        EXPECT_EQ(file.GetSize(), c.size);
        // Seekable is expected wherever a size is known, including the server that ignores ranges.
        // It is no promise that a seek succeeds, so the result of Seek has to be checked as well.
        EXPECT_EQ(bool(file.IsSeekable()), c.size > 0);
        EXPECT_TRUE(ReadAllFrom(file, 1024) == (c.readsWholeBody ? site.body() : std::string())) << "the body differs";
        // The read above has left the position at the end (5000, or 0 for the empty answer), so
        // 1000 is a real move and not the seek to the current position that sends nothing.
        const uint64_t seek = file.Seek(1000);
        if (c.seekWorks) {
            EXPECT_EQ(seek, 1000u);
            EXPECT_TRUE(ReadAllFrom(file) == site.body().substr(1000)) << "the body differs";
        } else {
            // Data from the wrong offset are never passed off as the position's.
            EXPECT_EQ(seek, vek::ynf::kBadPosition);
            char b[10];
            EXPECT_EQ(file.Read(b, sizeof b), 0u);
        }
    }
}

TEST(HttpReader, BodyCutShortIsAskedForAgainOnce) {
    Site site(nettest::Pattern(40000, 5), SiteMode::ShortFirstBody);
    vek::ynf::YHttpAsyncFile file(5000, "YHttpAsyncFile");
    ASSERT_TRUE(file.Open(site.Url().c_str()));
    std::string all(40000, '\0');
    // The first body ends at 20000: the read is reissued from 0 and repeated.
    size_t got = 0;
    // Asks for what is still missing at each turn, since one read may return less than requested.
    // A 0 ends the loop, so a reader that gives up shows as a short count and not as an endless
    // loop.
    while (got < all.size()) {
        const DWORD n = file.Read(all.data() + got, DWORD(all.size() - got));
        if (n == 0) break;
        got += n;
    }
    EXPECT_EQ(got, all.size());
    EXPECT_EQ(all, site.body());
    const auto ranges = site.RangeLines();
    // Entry 0 is the request from Open and entry 1 the reissue. The count is asserted before the
    // index is used, and further requests are allowed.
    ASSERT_GE(ranges.size(), 2u);
    EXPECT_EQ(ranges[1], "bytes=0-");
}

TEST(HttpReader, StalledServerEndsReadAtTheTimeoutOrAbort) {
    Site site(nettest::Pattern(5000, 2), SiteMode::StallAfterHead);
    {
        // The small time-out of 300 is what has to end this read, because the site sends no body
        // and does not close.
        vek::ynf::YHttpAsyncFile file(300, "YHttpAsyncFile");
        ASSERT_TRUE(file.Open(site.Url().c_str()));
        char b[100];
        EXPECT_EQ(file.Read(b, sizeof b), 0u) << "the receive time-out ends the read";
    }
    {
        // With a time-out of 600000, a prompt return from the read can only be the work of Abort.
        vek::ynf::YHttpAsyncFile file(600000, "YHttpAsyncFile");
        ASSERT_TRUE(file.Open(site.Url().c_str()));
        std::atomic<bool> reading{false};
        // Spins until the reading thread is about to call Read, so the abort lands just before or
        // during the read; both must end it with 0 bytes.
        std::thread aborter([&] {
            while (!reading) std::this_thread::yield();
            // Whether the read has blocked yet or not, the abort ends it.
            file.Abort();
        });
        char b[100];
        reading = true;
        EXPECT_EQ(file.Read(b, sizeof b), 0u);
        // The thread uses file by reference, so it has to finish before the file is closed and
        // goes out of scope.
        aborter.join();
        EXPECT_TRUE(file.Close());
    }
}

TEST(HttpReader, UnusableUrls) {
    vek::ynf::YHttpAsyncFile file(1000, "YHttpAsyncFile");
    EXPECT_FALSE(file.Open(nullptr));
    // The prefix has 17 characters, so this address is 2057 long as it stands. The one with 700
    // spaces is only 717, but each space becomes the three characters %20, which makes 2117.
    EXPECT_FALSE(file.Open(("http://127.0.0.1/" + std::string(2040, 'x')).c_str())) << "2048 after escaping";
    EXPECT_FALSE(file.Open(("http://127.0.0.1/" + std::string(700, ' ')).c_str())) << "long once escaped";
    const int port = nettest::FreePort();
    EXPECT_FALSE(file.Open(("http://127.0.0.1:" + std::to_string(port) + "/x").c_str())) << "nobody listens";
    // A refused agent leaves the one from the constructor in place.
    file.SetUserAgent(std::string(300, 'a').c_str());
    EXPECT_EQ(file.UserAgent(), "YHttpAsyncFile") << "an agent of 260 bytes or more is refused";
}

// --- The cache file -------------------------------------------------------

std::vector<std::string> CacheFolderEntries() {
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    std::vector<std::string> names;
    if (DIR* d = opendir(folder)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(std::string(folder) + "/" + e->d_name);
        closedir(d);
    }
    return names;
}

// Compares the part after the last slash as well as the full path, because joining the folder and
// "/" can double the slash: "/tmp//vek1" and "/tmp/vek1" must match. Without any slash, rfind
// gives npos and adding 1 wraps to 0, so the whole name is compared.
bool HoldsName(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name || n.substr(n.rfind('/') + 1) == name.substr(name.rfind('/') + 1)) return true;
    return false;
}

// Returns the resource from the cache's start offset to its end, not from 0 after a Reopen further
// in. The wait also ends when the download stops early; the text is then short and the caller's
// comparison fails.
std::string ReadCacheWhole(vek::ynf::YHttpCacheFile& cache) {
    cache.WaitForData([&] { return cache.GetDownloadedEnd() >= cache.GetTotalLength(); });
    EXPECT_NE(cache.Seek(uint64_t(cache.GetStartOffset())), vek::ynf::kBadPosition);
    return ReadAllFrom(cache, 65536);
}

TEST(HttpCacheFile, DownloadsTheResourceWhileItIsRead) {
    Site site(nettest::Pattern(3 * 1024 * 1024 + 123, 4), SiteMode::HoldAfter150K);
    vek::ynf::YHttpCacheFile cache;
    // OpenUrl returns once more than 100 KiB are in the cache file, while the
    // server still holds the rest back.
    ASSERT_TRUE(cache.OpenUrl(site.Url().c_str(), 0));
    // More than 102400 bytes let OpenUrl return, and at most 153600 can have arrived while the
    // site holds the rest. A larger size would mean that bytes not yet received were being
    // counted.
    EXPECT_GT(cache.GetSize(), 102400u);
    EXPECT_LE(cache.GetSize(), 150u * 1024);
    EXPECT_EQ(cache.GetTotalLength(), int64_t(site.body().size()));
    std::string first(100000, '\0');
    ASSERT_EQ(cache.Read(first.data(), DWORD(first.size())), first.size());
    EXPECT_EQ(first, site.body().substr(0, first.size()));
    // Has to come before ReadCacheWhole, which waits for the full length and would otherwise
    // depend on the site's 60 s limit.
    site.Release();
    EXPECT_TRUE(ReadCacheWhole(cache) == site.body()) << "the cache file differs from the resource";
    EXPECT_EQ(cache.GetDownloadedEnd(), cache.GetTotalLength());
    // The names are taken before Close, which empties the list, so that the folder can be searched
    // for the file afterwards.
    const std::vector<std::string> made = cache.CacheFileNames();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NE(made[0].find("/vek"), std::string::npos);
    EXPECT_TRUE(cache.Close());
    EXPECT_FALSE(HoldsName(CacheFolderEntries(), made[0]));
}

TEST(HttpCacheFile, ReopenStartsOneMebibyteBeforeThePosition) {
    Site site(nettest::Pattern(4 * 1024 * 1024, 6), SiteMode::Ranges);
    vek::ynf::YHttpCacheFile cache;
    ASSERT_TRUE(cache.OpenUrl(site.Url().c_str(), 0));
    // The start is the position less 1048576, but not below 0: 500000 gives 0 and 3000000 gives
    // 1951424.
    struct Case {
        int64_t position, start;
    };
    for (const Case c : {Case{500000, 0}, Case{3000000, 3000000 - 1048576}}) {
        SCOPED_TRACE(c.position);
        // The number of requests so far is the index of the first one this Reopen makes.
        const size_t before = site.Requests().size();
        ASSERT_TRUE(cache.Reopen(c.position));
        EXPECT_EQ(cache.GetStartOffset(), c.start);
        // More than 0xFFFFF (1048575) bytes means a full mebibyte from the start offset, so the
        // data held reach the requested position when Reopen returns. A finished download may hold
        // less.
        EXPECT_TRUE(cache.GetSize() > 0xFFFFF || cache.GetDownloadedEnd() >= cache.GetTotalLength());
        const auto ranges = site.RangeLines();
        ASSERT_GT(ranges.size(), before);
        // The first request learns the length (from 0); the download itself
        // asks from the start offset.
        EXPECT_EQ(ranges[before], "bytes=0-");
        EXPECT_EQ(ranges.back(), "bytes=" + std::to_string(c.start) + "-");
        EXPECT_TRUE(ReadCacheWhole(cache) == site.body().substr(size_t(c.start))) << "the cache file differs from the resource";
        // Seeks are in resource positions.
        EXPECT_EQ(cache.Seek(uint64_t(c.position)), uint64_t(c.position));
        char b[16];
        ASSERT_EQ(cache.Read(b, sizeof b), sizeof b);
        EXPECT_EQ(std::string(b, sizeof b), site.body().substr(size_t(c.position), sizeof b));
    }
    EXPECT_EQ(cache.CacheFileNames().size(), 1u) << "the earlier cache files are gone";
}

TEST(HttpCacheFile, ServerIgnoringRangesGivesNoDataAtTheWrongOffset) {
    Site site(nettest::Pattern(3 * 1024 * 1024, 7), SiteMode::IgnoresRanges);
    vek::ynf::YHttpCacheFile cache;
    ASSERT_TRUE(cache.OpenUrl(site.Url().c_str(), 0));
    // The result is left open on purpose of the check: what counts is the stored data. The
    // download would start at 1951424, a position the site answers with 200 and data from 0.
    cache.Reopen(3000000);
    cache.WaitForData([] { return false; }); // until the download has ended
    EXPECT_FALSE(cache.DownloadRunning());
    EXPECT_EQ(cache.GetSize(), 0u) << "a 200 answer to a ranged request is not stored";
}

TEST(HttpCacheFile, CloseDeletesOnlyItsOwnFiles) {
    char folder[MAX_PATH] = {};
    ASSERT_TRUE(GetTempPathA(sizeof folder, folder));
    char foreign[MAX_PATH] = {};
    // Passing 0 as the unique number makes the call create the file too. Its name shares the "vek"
    // beginning of the cache's own files, so deleting by name pattern would take it along.
    ASSERT_TRUE(GetTempFileNameA(folder, "veks", 0, foreign)) << "another filter's cache file";
    Site site(nettest::Pattern(200000, 9), SiteMode::Ranges);
    {
        // The inner scope destroys the cache as well, so the check on the foreign file covers both
        // Close and the destructor.
        vek::ynf::YHttpCacheFile cache;
        ASSERT_TRUE(cache.OpenUrl(site.Url().c_str(), 0));
        const std::string mine = cache.CacheFileNames().at(0);
        EXPECT_TRUE(HoldsName(CacheFolderEntries(), mine));
        EXPECT_TRUE(cache.Close());
        EXPECT_FALSE(HoldsName(CacheFolderEntries(), mine));
        EXPECT_TRUE(cache.CacheFileNames().empty());
    }
    EXPECT_TRUE(HoldsName(CacheFolderEntries(), foreign));
    ::unlink(foreign);
}

TEST(HttpCacheFile, StalledServerCannotHoldStopDownload) {
    Site site(nettest::Pattern(2 * 1024 * 1024, 10), SiteMode::StallAfter200K);
    vek::ynf::YHttpCacheFile cache;
    ASSERT_TRUE(cache.OpenUrl(site.Url().c_str(), 0));
    // The site has sent 204800 bytes, enough for OpenUrl to return, and then goes silent, so the
    // download is caught in the middle of a receive.
    EXPECT_TRUE(cache.DownloadRunning());
    cache.StopDownload(); // returns although the server sends nothing more
    EXPECT_FALSE(cache.DownloadRunning());
    // Stopping keeps what has arrived. The size is read only after the stop, when it no longer
    // grows, and the bytes up to it must still be readable and correct.
    const uint64_t held = cache.GetSize();
    EXPECT_GT(held, 102400u);
    EXPECT_LE(held, 200u * 1024);
    cache.Seek(0);
    EXPECT_TRUE(ReadAllFrom(cache) == site.body().substr(0, size_t(held))) << "the body differs";
}

// The connection has the 10 s time-outs of the cache file (before, the
// layer's 30 s default held a reader waiting for the first reply).
TEST(HttpCacheFile, ServerSilentAfterTheHeadEndsTheDownloadAtTheTimeout) {
    Site site(nettest::Pattern(300000, 4), SiteMode::StallAfterHead);
    vek::ynf::YHttpCacheFile cache;
    const auto start = std::chrono::steady_clock::now();
    // The open succeeds because a valid head came, even though no body byte follows; success
    // therefore does not mean there are data.
    ASSERT_TRUE(cache.OpenUrl(site.Url().c_str(), 0)); // returns once the download has ended
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(cache.DownloadRunning());
    EXPECT_EQ(cache.GetSize(), 0u);
    // Twice the 10 s time-out gives 20 s before scaling, which leaves room for a slow machine yet
    // stays below the 30 s default.
    EXPECT_LE(took, vektest::ScaledWait(std::chrono::milliseconds(vek::ynf::YHttpCacheFile::kTimeoutMs * 2)));
}

TEST(HttpCacheFile, DownloadCutShortIsResumedWhereItStopped) {
    // The first answer ends after half the body; later ones honour ranges.
    Site site(nettest::Pattern(1024 * 1024, 13), SiteMode::ShortFirstBody);
    vek::ynf::YHttpCacheFile cache;
    ASSERT_TRUE(cache.OpenUrl(site.Url().c_str(), 0));
    cache.WaitForData([] { return false; }); // until the download has ended
    // Read only after the download has ended, as the value still moves before that. It is at most
    // 524288, half of the mebibyte.
    const int64_t first = cache.GetDownloadedEnd();
    EXPECT_LT(first, cache.GetTotalLength());
    ASSERT_TRUE(cache.ResumeDownload());
    EXPECT_TRUE(ReadCacheWhole(cache) == site.body()) << "the cache file differs from the resource";
    const auto ranges = site.RangeLines();
    // The last request must continue at the exact end of the stored data, for example
    // "bytes=524288-" if the whole half was kept; any other start would leave a gap or repeat
    // bytes.
    EXPECT_EQ(ranges.back(), "bytes=" + std::to_string(first) + "-");
}

TEST(HttpCacheFile, FailedOpenLeavesNoFile) {
    for (SiteMode mode : {SiteMode::NotFound, SiteMode::ServerError, SiteMode::HugeHead}) {
        Site site("x", mode);
        vek::ynf::YHttpCacheFile cache;
        EXPECT_FALSE(cache.OpenUrl(site.Url().c_str(), 0));
        EXPECT_TRUE(cache.CacheFileNames().empty());
        EXPECT_EQ(cache.GetSize(), 0u);
        // After a failed open there is no download to continue, so resuming has to fail as well.
        EXPECT_FALSE(cache.ResumeDownload());
    }
    // A head cut short is an empty answer: the download ends with nothing stored.
    Site site("x", SiteMode::TruncatedHead);
    vek::ynf::YHttpCacheFile cache;
    ASSERT_TRUE(cache.OpenUrl(site.Url().c_str(), 0));
    cache.WaitForData([] { return false; });
    EXPECT_EQ(cache.GetSize(), 0u);
    EXPECT_EQ(cache.GetTotalLength(), 0);
}

} // namespace

namespace {

// nginx from the nginx-light package, serving one folder on loopback.
class NginxSite {
public:
    // Writes a configuration into dir and starts nginx with it. If the file cannot be created,
    // started_ stays false and the test skips.
    explicit NginxSite(const std::string& dir) : dir_(dir), port_(nettest::FreePort()) {
        const std::string conf = dir + "/nginx.conf";
        FILE* f = std::fopen(conf.c_str(), "w");
        if (!f) return;
        // Without daemon and master process, nginx stays the one process that ChildProcess
        // started. Logs, pid and temporary folders all lie in dir, so no system folder has to be
        // writable. The arguments must follow the format: eight times dir, then the port, then dir
        // as root.
        std::fprintf(f,
                     "daemon off;\nmaster_process off;\nworker_processes 1;\npid %s/nginx.pid;\n"
                     "error_log %s/error.log;\nevents { worker_connections 64; }\nhttp {\n"
                     "  access_log %s/access.log;\n  client_body_temp_path %s/body;\n  proxy_temp_path %s/proxy;\n"
                     "  fastcgi_temp_path %s/fcgi;\n  uwsgi_temp_path %s/uwsgi;\n  scgi_temp_path %s/scgi;\n"
                     "  server { listen 127.0.0.1:%d; root %s; }\n}\n",
                     dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(),
                     dir.c_str(), port_, dir.c_str());
        // Closing flushes the text, so it has to happen before nginx reads the file.
        std::fclose(f);
        // started_ becomes true only when the process was started and the port answers, so a test
        // does not connect too early. The -e option sends errors from before the configuration is
        // read to dir as well.
        started_ = server_.Start({"/usr/sbin/nginx", "-p", dir, "-e", dir + "/error.log", "-c", conf},
                                 dir + "/out.log") &&
                   nettest::WaitForPort(port_);
    }
    bool started() const { return started_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    std::string dir_;
    int port_;
    nettest::ChildProcess server_;
    bool started_ = false;
};

TEST(HttpCacheFile, NginxFileArrivesWholeAndSeeksByRange) {
    if (access("/usr/sbin/nginx", X_OK) != 0) GTEST_SKIP() << "nginx (nginx-light) is not installed";
    const std::string dir = ynftest::TempDir();
    const std::string body = nettest::Pattern(5 * 1024 * 1024 + 17, 12);
    nettest::WriteFile(dir + "/clip name.bin", body);
    NginxSite site(dir);
    if (!site.started()) GTEST_SKIP() << "nginx did not start (see " << dir << ")";
    vek::ynf::YHttpCacheFile cache;
    ASSERT_TRUE(cache.OpenUrl(site.Url("/clip name.bin").c_str(), 0));
    EXPECT_EQ(cache.GetTotalLength(), int64_t(body.size()));
    EXPECT_TRUE(ReadCacheWhole(cache) == body) << "the cache file differs from the resource";
    // 4 MiB less the one mebibyte of lead gives a start of exactly 3 MiB.
    ASSERT_TRUE(cache.Reopen(4 * 1024 * 1024));
    EXPECT_EQ(cache.GetStartOffset(), 3 * 1024 * 1024);
    EXPECT_TRUE(ReadCacheWhole(cache) == body.substr(3 * 1024 * 1024)) << "the cache file differs from the resource";

    vek::ynf::YHttpAsyncFile reader(10000, "YHttpAsyncFile");
    ASSERT_TRUE(reader.Open(site.Url("/clip name.bin").c_str()));
    EXPECT_TRUE(reader.IsSeekable());
    ASSERT_EQ(reader.Seek(body.size() - 1000), body.size() - 1000);
    EXPECT_TRUE(ReadAllFrom(reader) == body.substr(body.size() - 1000)) << "the body differs";
}

} // namespace
