// Stalled and vanished peers: configured time-outs end the calls, and a close
// from another thread ends a blocked call. The bounds only guard against a
// hang; they measure nothing.

#include "NetTestSupport.h"

#include "platform/core/Cancel.h"

#include <atomic>
#include <future>
#include <vector>
#include <thread>

using namespace nettest;

namespace {

// Runs real requests against scripted loopback servers whose handlers fall silent, trickle bytes
// or hang up, and checks which error ends the client's call. Servers that stall hold their
// connection in WaitForClientToLeave, so a call under test can end only by its own time-out, a
// closed handle or a cancelled token. Tests that interrupt a call run it on a second thread, first
// make sure it is under way, then close or cancel from the test's thread. This bound caps the
// elapsed times and is far above the 300 ms time-outs and far below the 120000 ms ones, so an
// interrupted call cannot pass by timing out.
constexpr long long kHangBoundMs = 20000;

// The handler sends no status line, so the send stays in its wait for the headers and the 300 ms
// control time-out has to end it. The server is declared before the client and is therefore
// destroyed after it.
TEST(Timeouts, ServerThatNeverAnswersTimesOutTheSend) {
    HttpServer server([](const HttpRequest&, Peer& peer) { peer.WaitForClientToLeave(); });
    Client client(server.port());
    client.SetTimeout(INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, 300);
    Handle request = client.Open(L"GET", L"/stall");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_TIMEOUT));
    EXPECT_LT(ElapsedMs(start), kHangBoundMs);
}

TEST(Timeouts, BodyThatStallsGivesItsBytesThenTimesOut) {
    HttpServer server([](const HttpRequest&, Peer& peer) {
        peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'a'));
        peer.WaitForClientToLeave();
    });
    Client client(server.port());
    client.SetTimeout(INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, 300);
    Handle request = client.Open(L"GET", L"/stall");
    ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0)) << "the headers came in time";
    char buffer[1000];
    DWORD got = 0;
    const auto start = std::chrono::steady_clock::now();
    // A stall after some data is no failure yet: this read asks for 1000 bytes, gets the 100 that
    // came and succeeds. Only the next read, with nothing to give, reports the time-out and sets
    // the count back to 0.
    ASSERT_TRUE(InternetReadFile(request, buffer, sizeof(buffer), &got));
    EXPECT_EQ(got, 100u);
    EXPECT_FALSE(InternetReadFile(request, buffer, sizeof(buffer), &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_TIMEOUT));
    EXPECT_EQ(got, 0u);
    EXPECT_LT(ElapsedMs(start), kHangBoundMs);
}

// The data time-out limits each wait and not the sum: twelve pieces 150 ms apart take about 1800
// ms, beyond the 1000 ms limit, yet no single gap comes near it. One read must gather all 12 bytes
// across those gaps.
TEST(Timeouts, SlowButSteadyBodyIsNotATimeout) {
    // Each piece comes well within the time-out although the whole body takes longer.
    HttpServer server([](const HttpRequest&, Peer& peer) {
        peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n");
        for (int i = 0; i < 12; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            peer.Send(std::string(1, char('a' + i)));
        }
    });
    Client client(server.port());
    client.SetTimeout(INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, 1000);
    Handle request = client.Open(L"GET", L"/slow");
    ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
    char buffer[12];
    DWORD got = 0;
    ASSERT_TRUE(InternetReadFile(request, buffer, sizeof(buffer), &got)) << GetLastError();
    EXPECT_EQ(std::string(buffer, got), "abcdefghijkl");
}

TEST(Timeouts, ClosingTheRequestFromAnotherThreadEndsARead) {
    HttpServer server([](const HttpRequest&, Peer& peer) {
        peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        peer.WaitForClientToLeave();
    });
    Client client(server.port());
    client.SetTimeout(INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, 120000);
    // A bare handle and no Handle wrapper, because the test closes the request itself while the
    // reader is still using it.
    HINTERNET request =
        HttpOpenRequestW(client.connection, L"GET", L"/stall", nullptr, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
    const auto start = std::chrono::steady_clock::now();
    auto reader = std::async(std::launch::async, [request] {
        char buffer[1000];
        DWORD got = 0;
        const BOOL ok = InternetReadFile(request, buffer, sizeof(buffer), &got);
        // The last error belongs to the thread that made the call, so it is fetched here and
        // carried back with the result; the test's thread would see its own value.
        return std::pair{ok, GetLastError()};
    });
    // Still running after 200 ms means the read had not returned by itself before the close, which
    // makes the close the cause of its end.
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    ASSERT_TRUE(InternetCloseHandle(request));
    const auto [ok, error] = reader.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, DWORD(ERROR_INTERNET_OPERATION_CANCELLED));
    EXPECT_LT(ElapsedMs(start), kHangBoundMs);
}

TEST(Timeouts, ClosingTheSessionEndsASendWaitingForHeaders) {
    HttpServer server([](const HttpRequest&, Peer& peer) { peer.WaitForClientToLeave(); });
    Client client(server.port());
    client.SetTimeout(INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, 120000);
    HINTERNET request =
        HttpOpenRequestW(client.connection, L"GET", L"/stall", nullptr, nullptr, nullptr, 0, 0);
    const auto start = std::chrono::steady_clock::now();
    auto sender = std::async(std::launch::async, [request] {
        const BOOL ok = HttpSendRequestW(request, nullptr, 0, nullptr, 0);
        return std::pair{ok, GetLastError()};
    });
    // The session may go only once the server has listed the request: by then the sender has sent
    // it and is waiting for headers. The time limit keeps this loop from spinning forever if the
    // request never arrives.
    while (server.Requests().empty() && ElapsedMs(start) < kHangBoundMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    client.connection.Release();
    client.session.Reset(); // the request goes with its session
    const auto [ok, error] = sender.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, DWORD(ERROR_INTERNET_OPERATION_CANCELLED));
    EXPECT_LT(ElapsedMs(start), kHangBoundMs);
    EXPECT_FALSE(InternetCloseHandle(request)) << "closed with its session";
}

// A thread's cancel token ends its waits at once, whatever the time-outs:
// waiting for the headers of a silent server, waiting for the next byte of a
// trickling body, and any request made after the cancel.
TEST(Timeouts, CancellingTheThreadsTokenEndsItsWaitsAtOnce) {
    enum class Stage { Headers, Body };
    for (const Stage stage : {Stage::Headers, Stage::Body}) {
        SCOPED_TRACE(stage == Stage::Headers ? "waiting for the headers" : "waiting for the body");
        HttpServer server([stage](const HttpRequest&, Peer& peer) {
            if (stage == Stage::Body) {
                peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
                // One byte a second would take over a quarter of an hour for the whole body. The
                // read therefore sits between bytes when the cancel comes, and SendSlowly gives up
                // once the client has gone.
                peer.SendSlowly(std::string(1000, 'x'), 1000);
            }
            peer.WaitForClientToLeave();
        });
        auto token = std::make_shared<vek::core::CancelToken>();
        const auto start = std::chrono::steady_clock::now();
        std::atomic<bool> waiting{false};
        // The token is captured by value, the server and the flag by reference. That holds even
        // when an assertion leaves early: the future is declared after them, so it is destroyed
        // first, and its destructor waits for the thread to end.
        auto work = std::async(std::launch::async, [&, token] {
            // The scope is set up on the worker's own thread, since the token is to govern this
            // thread's waits and not those of the test's thread.
            vek::core::CancelScope scope(token);
            Client client(server.port());
            client.SetTimeout(INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, 120000);
            client.SetTimeout(INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, 120000);
            Handle request = client.Open(L"GET", L"/slow");
            waiting = true;
            std::vector<DWORD> errors;
            if (!HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
                errors.push_back(GetLastError());
            } else {
                char buffer[1000];
                DWORD got = 0;
                // The first byte is in at once; the read waits for the 999 others.
                while (InternetReadFile(request, buffer, sizeof(buffer), &got) && got > 0) {
                }
                errors.push_back(GetLastError());
            }
            // Cancelled: a new request fails before it sends anything.
            Handle again = client.Open(L"GET", L"/again");
            // An error is added only on failure, so the two entries expected below prove that both
            // the interrupted call and this later one failed.
            if (!HttpSendRequestW(again, nullptr, 0, nullptr, 0)) errors.push_back(GetLastError());
            return errors;
        });
        while (!waiting || server.Requests().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Gives the worker time to settle into its wait: in the body stage it still has to take
        // the headers and enter the read. The check that follows, with no waiting, shows that
        // nothing ended before the cancel.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(work.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        token->Cancel();
        // Far below the two-minute time-outs: the wait ended with the cancel.
        ASSERT_EQ(work.wait_for(std::chrono::milliseconds(kHangBoundMs)), std::future_status::ready);
        const std::vector<DWORD> errors = work.get();
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0], DWORD(ERROR_INTERNET_OPERATION_CANCELLED));
        EXPECT_EQ(errors[1], DWORD(ERROR_INTERNET_OPERATION_CANCELLED));
        EXPECT_EQ(server.Requests().size(), 1u) << "the request after the cancel was sent";
        EXPECT_LT(ElapsedMs(start), kHangBoundMs);
    }
}

TEST(Timeouts, PeerThatVanishesMidBodyEndsTheRead) {
    HttpServer server([](const HttpRequest&, Peer& peer) {
        // One whole chunk of five bytes, without the closing chunk of size 0. A chunked body has
        // no announced length, so that missing chunk is the only sign that it was cut short.
        peer.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
        peer.Close(); // no last chunk
    });
    Client client(server.port());
    Handle request = client.Open(L"GET", L"/gone");
    ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
    DWORD error = 0;
    // The bytes that arrived are still handed over; the lost connection shows in the error and
    // must not pass for a normal end of the body.
    EXPECT_EQ(ReadAll(request, 100, &error), "hello");
    EXPECT_EQ(error, DWORD(ERROR_INTERNET_CONNECTION_RESET));
}

} // namespace
