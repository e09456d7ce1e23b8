// The live-command client against a TCP server on loopback: byte-exact
// reports, messages that arrive in parts or larger than a socket buffer, bad
// headers, refused connections, reconnection after the server closes, the
// stop acknowledgement replaying a waiting request, and the hosts it uses.

#include "online/LiveKezClient.h"

#include "online/LiveCommand.h"
#include "tests/online/OnlineTestSupport.h"
#include "platform/user/WinUser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using onlinetest::W;

// A window procedure is a plain function, so it reaches the fixture's objects through these
// globals. A test that replaces client_ has to set g_liveClient again before it pumps messages, or
// the next socket message would go to a destroyed client.
LiveKezClient* g_liveClient = nullptr;
LiveCommandRing* g_liveRing = nullptr;
// Counts read notifications, so that a test can wait until the client has been told of data even
// when no command comes of it.
std::atomic<int> g_liveReads{0};

// Hands socket messages to the client on the test thread. The ring is set and cleared together
// with the client, so testing one pointer covers both. The counter goes up in the same dispatch
// that handles the data.
LRESULT CALLBACK LiveWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == LiveKezClient::kSocketMessage && g_liveClient) {
        if (WSAGETSELECTEVENT(lParam) == FD_READ) ++g_liveReads;
        HandleLiveSocketMessage(*g_liveClient, *g_liveRing, wParam, lParam);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// One message as the client frames it.
std::string Frame(const std::string& type, const std::string& body) {
    char length[16];
    // Eight digits with leading zeros after a four-character type make a header of 12 bytes. The
    // number counts the body alone: a body of 200 bytes gives "00000200".
    std::snprintf(length, sizeof length, "%08d", static_cast<int>(body.size()));
    return type + length + body;
}

// The closing zero byte is part of the body and is counted in the header's length; a std::string
// keeps it, while a C string would lose it.
std::string ClientBody(const std::string& command) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + command + '\0';
}

// Reads one message the client sent; empty when none came.
std::string ReadMessage(int fd) {
    // Twelve header bytes and a zero that ends the text for atoi.
    char header[13] = {};
    if (!nettest::ReadExactly(fd, header, 12)) return std::string();
    const int length = std::atoi(header + 4);
    std::string body(static_cast<size_t>(length), '\0');
    // A body cut off by a close gives the same empty result as no message at all, so a reading
    // loop ends in both cases.
    if (length > 0 && !nettest::ReadExactly(fd, body.data(), body.size())) return std::string();
    return std::string(header, 12) + body;
}

// A server whose sessions the test scripts; it keeps what each connection sent first.
class LiveServer {
public:
    using Session = std::function<void(int fd, int connection)>;
    // Connections are numbered from 1, so a session can act differently on the first connection
    // and on a later one.
    explicit LiveServer(Session session)
        : session_(std::move(session)), server_([this](int fd) { session_(fd, ++count_); }) {}
    int port() const { return server_.port(); }
    int Connections() const { return server_.Connections(); }

private:
    // server_ is declared last on purpose: session_ and count_ exist before it can call the
    // session, and it is destroyed before they are.
    Session session_;
    std::atomic<int> count_{0};
    nettest::TcpServer server_;
};

// The test thread owns the client and pumps its messages, while the sessions talk over the socket.
// The two sides meet only in received_ and released_, which lock_ guards.
class LiveKez : public ::testing::Test {
protected:
    void SetUp() override {
        onlinetest::WriteServiceSettings({});
        WNDCLASSW wc{};
        wc.lpfnWndProc = LiveWindowProc;
        wc.lpszClassName = L"LiveKezTestWindow";
        // The class stays registered for the whole process, so from the second test on this call
        // fails. Its result is ignored because the window can still be made from the earlier
        // registration.
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, L"LiveKezTestWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        client_ = std::make_unique<LiveKezClient>();
        client_->SetWindow(window_);
        g_liveClient = client_.get();
        g_liveRing = &ring_;
        g_liveReads = 0;
    }
    void TearDown() override {
        // The client goes first, while its window still exists. The pointer is cleared next, so a
        // late socket message falls through to the default procedure.
        client_.reset();
        g_liveClient = nullptr;
        g_liveRing = nullptr;
        DestroyWindow(window_);
        MSG m;
        // The queue belongs to the thread and not to the window. Leftover messages are taken out
        // without being dispatched, so that they don't turn up in the next test.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        vek::online::testing::SetLiveKezPort("");
    }
    // Has to run before Connect: it directs the client to the port this test's server listens on.
    void UseServer(const LiveServer& server) {
        vek::online::testing::SetLiveKezPort(std::to_string(server.port()));
        client_->SetHost(L"127.0.0.1");
    }
    // Connection results and data reach the client as window messages, so waiting means
    // dispatching messages. A plain sleep would never let the client get on.
    bool Pump(const std::function<bool()>& done) { return onlinetest::PumpUntil(done); }

    // What a session hands to the test thread.
    void Publish(std::string text) {
        std::lock_guard<std::mutex> lock(lock_);
        received_.push_back(std::move(text));
        changed_.notify_all();
    }
    size_t ReceivedCount() {
        std::lock_guard<std::mutex> lock(lock_);
        return received_.size();
    }
    std::string Received(size_t index) {
        std::lock_guard<std::mutex> lock(lock_);
        // Returns a copy made under the lock, because a session may add to the vector at the same
        // moment. An index past the end gives an empty string.
        return index < received_.size() ? received_[index] : std::string();
    }
    // Lets a waiting session go on.
    void Release() {
        std::lock_guard<std::mutex> lock(lock_);
        // The flag stays set, so a release that comes before the wait is not lost, and one call
        // frees later sessions too.
        released_ = true;
        changed_.notify_all();
    }
    void WaitForRelease() {
        std::unique_lock<std::mutex> lock(lock_);
        // The time limit keeps a session from waiting forever when a failed assertion ends the
        // test before Release.
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
    }

    HWND window_ = nullptr;
    std::unique_ptr<LiveKezClient> client_;
    LiveCommandRing ring_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> received_;
    bool released_ = false;
};

const std::string kPlayReportStart =
    "<livekez><command><name>vektvplay</name><clientinfo>vekplayer</clientinfo><videoinfo>";

TEST_F(LiveKez, ReportsAreByteExactAndTheStopReportGoesOnce) {
    LiveServer server([this](int fd, int) {
        // Reads until the client closes. "closed" is then the last entry, so its index tells how
        // many messages came before it.
        for (std::string message; !(message = ReadMessage(fd)).empty();) Publish(message);
        Publish("closed");
    });
    UseServer(server);
    // The text holds the characters that need escaping in XML: angle brackets, an ampersand and
    // quotes. The call returns 1 at once; the report is awaited separately.
    EXPECT_EQ(client_->Connect(L"show <1> & \"co\""), 1);
    ASSERT_TRUE(Pump([&] { return ReceivedCount() >= 1; }));
    const std::string play = ClientBody(kPlayReportStart + "show &lt;1&gt; &amp; &quot;co&quot;</videoinfo></command></livekez>");
    EXPECT_EQ(Received(0), Frame("0001", play));

    // The play time has to be set before the stop report, which carries it as
    // <playtime>42</playtime>.
    client_->SetPlayTime(42);
    EXPECT_EQ(client_->SendStopReport(), 1);
    // The second call returns 0 because this playback has already reported its stop.
    EXPECT_EQ(client_->SendStopReport(), 0);
    ASSERT_TRUE(Pump([&] { return ReceivedCount() >= 2; }));
    EXPECT_EQ(Received(1),
              Frame("0001", ClientBody("<livekez><command><name>vektvstop</name><clientinfo>vekplayer</clientinfo>"
                                       "<videoinfo>show &lt;1&gt; &amp; &quot;co&quot;</videoinfo><playtime>42"
                                       "</playtime></command></livekez>")));
    EXPECT_EQ(client_->Close(), 1);
    ASSERT_TRUE(Pump([&] { return ReceivedCount() >= 3; }));
    EXPECT_EQ(Received(2), "closed"); // nothing after the one stop report
}

TEST_F(LiveKez, VideoInfoIsCutTo127Characters) {
    LiveServer server([this](int fd, int) { Publish(ReadMessage(fd)); });
    UseServer(server);
    client_->Connect(std::wstring(300, L'v'));
    ASSERT_TRUE(Pump([&] { return ReceivedCount() >= 1; }));
    // The closing tag straight after the 127 letters shows that the text was cut there; without it
    // a longer run would match as well.
    EXPECT_NE(Received(0).find("<videoinfo>" + std::string(127, 'v') + "</videoinfo>"), std::string::npos);
}

// Pads the document with spaces to an exact body size. The size must not be smaller than the text,
// since resize would then cut off the end of the document.
std::string CommandBody(const std::string& command, size_t size) {
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><livekez>" + command + "</livekez>";
    body.resize(size, ' ');
    return body;
}

TEST_F(LiveKez, AMessageInPartsWaitsForTheRest) {
    const std::string message =
        Frame("0002", CommandBody("<command><name>vektvplay</name><retval>5</retval></command>", 200));
    LiveServer server([&](int fd, int) {
        Publish(ReadMessage(fd));
        nettest::WriteAll(fd, message.data(), 112); // the header and 100 of the 200 body bytes
        WaitForRelease();
        nettest::WriteAll(fd, message.data() + 112, message.size() - 112);
        char scratch[16];
        ::recv(fd, scratch, sizeof scratch, 0);
    });
    UseServer(server);
    client_->Connect(L"v");
    // One read notification means that the first 112 bytes have been announced. The ring must
    // still be empty then, because half of the body is missing.
    ASSERT_TRUE(Pump([&] { return g_liveReads >= 1; }));
    EXPECT_EQ(ring_.Pop(), nullptr);
    Release();
    std::unique_ptr<CLiveKezBase> command;
    ASSERT_TRUE(Pump([&] { return (command = ring_.Pop()) != nullptr; }));
    // m_nType tells which class the command has; the cast on the next line relies on type 1 being
    // the play answer.
    EXPECT_EQ(command->m_nType, 1);
    EXPECT_EQ(static_cast<CLiveKezVekTvPlay*>(command.get())->m_nRetval, 5);
    // The size includes the header: 12 + 200 = 212.
    EXPECT_EQ(client_->m_nMessageSize, 212);
}

TEST_F(LiveKez, AMessageLargerThanTheSocketBufferArrivesWhole) {
    // The body is padded up to kMaxBody, the longest one this test expects the client to take.
    const std::string message = Frame(
        "0003", CommandBody("<command><name>shutdown</name><alert>" + std::string(300, 'a') + "</alert></command>",
                            LiveKezClient::kMaxBody));
    LiveServer server([&](int fd, int) {
        ReadMessage(fd);
        // With a small send buffer WriteAll can't hand over the whole message at once and has to
        // wait for the client to read, so the client must gather it piece by piece.
        int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        nettest::WriteAll(fd, message.data(), message.size());
        // The connection stays open until the command has been popped, so the message has to be
        // complete by its length and not by the server closing.
        WaitForRelease();
    });
    UseServer(server);
    client_->Connect(L"v");
    std::unique_ptr<CLiveKezBase> command;
    ASSERT_TRUE(Pump([&] { return (command = ring_.Pop()) != nullptr; }));
    Release();
    EXPECT_EQ(command->m_nType, 5);
    EXPECT_EQ(static_cast<CLiveKezShutDown*>(command.get())->m_alert, std::wstring(300, L'a'));
}

TEST_F(LiveKez, ABadHeaderClosesTheConnection) {
    // Each header has the full 12 bytes but a bad length: letters, a sign, a leading space, and
    // 65537. A lenient number parser would read the second as -10 and the third as 10, so the
    // client has to insist on digits.
    for (const char* header : {"0002abcdefgh", "0002-0000010", "0002 0000010", "000200065537"}) {
        SCOPED_TRACE(header);
        LiveServer server([&](int fd, int) {
            ReadMessage(fd);
            const std::string bad = std::string(header) + std::string(64, 'x');
            nettest::WriteAll(fd, bad.data(), bad.size());
            char scratch[16];
            // The client leaves unread bytes behind, so its close may arrive as a reset.
            Publish(::recv(fd, scratch, sizeof scratch, 0) <= 0 ? "closed" : "data");
        });
        // Every header gets a fresh client, since the previous one has been closed. No message is
        // dispatched before g_liveClient points to the new one.
        client_ = std::make_unique<LiveKezClient>();
        client_->SetWindow(window_);
        g_liveClient = client_.get();
        UseServer(server);
        {
            // Entries of the previous round are dropped, because the checks below look at index 0.
            std::lock_guard<std::mutex> lock(lock_);
            received_.clear();
        }
        client_->Connect(L"v");
        ASSERT_TRUE(Pump([&] { return ReceivedCount() >= 1; }));
        EXPECT_EQ(Received(0), "closed");
        // A refused header leaves the client fully closed: idle state, closed flag set, no socket,
        // and no command in the ring.
        EXPECT_EQ(client_->m_nState, LiveKezIdle);
        EXPECT_EQ(client_->m_bClosed, 1);
        EXPECT_EQ(client_->m_socket, INVALID_SOCKET);
        EXPECT_EQ(ring_.Pop(), nullptr);
    }
}

// RunLiveCommandStep needs a host to report to. These tests look at the client and the server
// only, so the callbacks do nothing.
class NoHost : public ILiveCommandHost {
public:
    void NavigateMiniWeb(const std::wstring&) override {}
    void OnStop() override {}
    void OpenUrlInBrowser(const std::wstring&) override {}
    void ShowShutdownMessage(const std::wstring&) override {}
};

TEST_F(LiveKez, AfterTheServerClosesAPlayingTickReconnects) {
    LiveServer server([this](int fd, int connection) {
        Publish(std::to_string(connection) + ":" + ReadMessage(fd));
        // The first connection ends here: the server closes it.
        if (connection > 1) WaitForRelease();
    });
    UseServer(server);
    NoHost host;
    client_->Connect(L"again");
    // The server's close is noticed while messages are pumped; only then does the next step have a
    // lost connection to restore.
    ASSERT_TRUE(Pump([&] { return client_->m_bClosed == 1; }));
    EXPECT_EQ(client_->m_nState, LiveKezIdle);
    RunLiveCommandStep(*client_, ring_, 3, host); // paused: no reconnect
    EXPECT_EQ(client_->m_socket, INVALID_SOCKET);
    RunLiveCommandStep(*client_, ring_, 4, host); // playing
    // The second report comes without another Connect from the test, so the client must have kept
    // the text "again".
    ASSERT_TRUE(Pump([&] { return ReceivedCount() >= 2; }));
    // The session may now end and close the socket. The client would learn of that through a
    // message, and none is pumped before the state is checked below.
    Release();
    EXPECT_EQ(Received(1).substr(0, 2), "2:");
    EXPECT_NE(Received(1).find("<videoinfo>again</videoinfo>"), std::string::npos);
    EXPECT_EQ(client_->m_nState, LiveKezConnected);
    EXPECT_EQ(client_->m_bClosed, 0);
}

TEST_F(LiveKez, TheStopAcknowledgementReplaysAWaitingRequest) {
    LiveServer server([this](int fd, int connection) {
        // The first connection carries two messages, the play report and the stop report, before
        // the server acknowledges. The second carries only the play report of the replayed
        // request.
        Publish(std::to_string(connection) + ":" + ReadMessage(fd));
        if (connection == 1) {
            Publish(std::to_string(connection) + ":" + ReadMessage(fd)); // the stop report
            const std::string ack = Frame("0002", CommandBody("<command><name>vektvstop</name><retval>0</retval>"
                                                              "</command>",
                                                              120));
            nettest::WriteAll(fd, ack.data(), ack.size());
        }
        WaitForRelease();
    });
    UseServer(server);
    NoHost host;
    EXPECT_EQ(client_->Connect(L"first"), 1);
    ASSERT_TRUE(Pump([&] { return ReceivedCount() >= 1; }));
    EXPECT_EQ(client_->Connect(L"second"), 1); // waits for the end of this cycle
    // The second Connect returned 1 but opened nothing: the request is only remembered until the
    // first playback has been stopped and acknowledged.
    EXPECT_EQ(client_->m_bPending, 1);
    client_->SendStopReport();
    ASSERT_TRUE(Pump([&] { return ReceivedCount() >= 2; }));
    // The acknowledgement arrives as a queued command; the timer carries it out.
    std::unique_ptr<CLiveKezBase> ack;
    ASSERT_TRUE(Pump([&] { return (ack = ring_.Pop()) != nullptr; }));
    ASSERT_EQ(ack->m_nType, 2);
    // The command was popped just to check its type. It goes back because the step takes its
    // commands from the ring.
    ring_.Push(std::move(ack));
    RunLiveCommandStep(*client_, ring_, 4, host);
    ASSERT_TRUE(Pump([&] { return ReceivedCount() >= 3; }));
    Release();
    EXPECT_EQ(Received(2).substr(0, 2), "2:");
    // The third entry, "2:" followed by the report for "second", shows that the waiting request
    // got a connection of its own.
    EXPECT_NE(Received(2).find("<videoinfo>second</videoinfo>"), std::string::npos);
    EXPECT_EQ(client_->m_bPending, 0);
    EXPECT_EQ(client_->m_nReportState, LiveKezReportStarted);
}

TEST_F(LiveKez, ARefusedConnectionLeavesTheClientUnavailable) {
    // A free port has no listener, so the connection is refused.
    vek::online::testing::SetLiveKezPort(std::to_string(nettest::FreePort()));
    client_->SetHost(L"127.0.0.1");
    EXPECT_EQ(client_->Connect(L"v"), 1); // the outcome arrives later
    ASSERT_TRUE(Pump([&] { return client_->m_nState == LiveKezUnavailable; }));
    // Once unavailable, the client turns requests down at once with 0 instead of trying the host
    // again.
    EXPECT_EQ(client_->Connect(L"v"), 0);
    EXPECT_EQ(client_->ReplayPendingConnect(), 0);
}

TEST_F(LiveKez, HostsComeFromTheDescriptorOrTheSettings) {
    LiveServer server([this](int fd, int) {
        Publish(ReadMessage(fd));
        WaitForRelease();
    });
    vek::online::testing::SetLiveKezPort(std::to_string(server.port()));

    // No default configured: nothing is connected.
    client_->SetHost(L"");
    EXPECT_EQ(client_->Connect(L"v"), 0);
    EXPECT_EQ(server.Connections(), 0);

    // A host longer than the field is refused.
    client_ = std::make_unique<LiveKezClient>();
    client_->SetWindow(window_);
    g_liveClient = client_.get();
    client_->SetHost(std::wstring(1024, L'h'));
    EXPECT_EQ(client_->Connect(L"v"), 0);
    EXPECT_EQ(server.Connections(), 0);

    // An empty descriptor host selects the configured default.
    onlinetest::WriteServiceSettings({{"LIVEKEZ_HOST", "127.0.0.1"}});
    client_ = std::make_unique<LiveKezClient>();
    client_->SetWindow(window_);
    g_liveClient = client_.get();
    client_->SetHost(L"");
    EXPECT_EQ(client_->Connect(L"default"), 1);
    ASSERT_TRUE(Pump([&] { return ReceivedCount() >= 1; }));
    Release();
    EXPECT_NE(Received(0).find("<videoinfo>default</videoinfo>"), std::string::npos);
    onlinetest::WriteServiceSettings({});
}

} // namespace
