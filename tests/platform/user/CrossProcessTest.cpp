// Between processes: FindWindow by class and title, WM_COPYDATA with its result
// (and a reply sent back while the sender waits), the WM_NULL liveness probe
// against a hung receiver, and refusal of a peer of another user.

#include "tests/platform/user/TestSupport.h"

#include <sys/stat.h>

using namespace usertest;

namespace {

class CrossProcessTest : public HeadlessTest {
protected:
    // A failed ASSERT leaves a test early, so the override is undone here and not only at the end
    // of the test that sets it.
    void TearDown() override {
        vek::user::testing::OverridePeerUid(-1);
        HeadlessTest::TearDown();
    }
};

TEST_F(CrossProcessTest, CopyDataRoundTripWithResultAndReply) {
    // A class name unique to the test keeps lookups by class from matching some other window.
    std::wstring cls = Unique(L"VekCopyHost");
    RegisterRecordingClass(cls.c_str());
    HWND host =
        CreateWindowExW(0, cls.c_str(), L"host", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    // the socket is the user's alone
    std::string socket = vek::user::testing::ServerSocketPath();
    ASSERT_FALSE(socket.empty());
    struct stat st {};
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    // Masking with 0777 drops the file type bits; 0600 means read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string received;
    ULONG_PTR dwData = 0;
    // Starts at -1 so that the 1 expected below can only come from the nested send.
    LRESULT replyResult = -1;
    BOOL senderIsWindow = FALSE;
    // The handler writes to the test's locals by reference, so they must stay alive for as long as
    // it can be called.
    SetHandler(host, [&](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
        if (m != WM_COPYDATA) return std::nullopt;
        auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lp);
        dwData = cds->dwData;
        // The length comes from cbData, so the text need not end in a terminator.
        received.assign(static_cast<const char*>(cds->lpData), cds->cbData);
        HWND sender = reinterpret_cast<HWND>(wp);
        senderIsWindow = IsWindow(sender);
        // the answer goes back to the sender while it still waits in its SendMessage
        std::u16string text = u"<reply/>";
        // The size is in bytes and counts the terminator: 8 characters plus 1, times 2, gives 18.
        COPYDATASTRUCT answer{0x50001F42, static_cast<DWORD>((text.size() + 1) * 2), text.data()};
        replyResult = SendMessageW(sender, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&answer));
        return 0x1234;
    });
    // The class name is narrowed character by character, which holds only for plain ASCII names.
    Peer peer = StartPeer({"copydata", std::string(cls.begin(), cls.end()), "<vekplayer/>"});
    auto result = WaitForLine(peer, "result=");
    auto reply = WaitForLine(peer, "reply=");
    EXPECT_EQ(FinishPeer(peer), 0);
    ASSERT_TRUE(result.has_value());
    // 4660 is 0x1234 in decimal, the value the handler returned.
    EXPECT_EQ(*result, "4660");
    EXPECT_EQ(received, "<vekplayer/>");
    EXPECT_EQ(dwData, 0x70001F40u);
    EXPECT_TRUE(senderIsWindow);
    EXPECT_EQ(replyResult, 1);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, "<reply/>");
}

TEST_F(CrossProcessTest, FindProbeAndHungReceiver) {
    std::wstring cls = Unique(L"VekServe");
    Peer peer = StartPeer({"serve", std::string(cls.begin(), cls.end())});
    auto value = WaitForLine(peer, "hwnd=");
    ASSERT_TRUE(value.has_value());
    // The peer prints its handle as a decimal number, and the same value must be usable as a
    // handle in this process.
    HWND remote = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull(*value)));
    EXPECT_EQ(FindWindowW(cls.c_str(), nullptr), remote);
    EXPECT_EQ(FindWindowW(cls.c_str(), L"PEER"), remote); // titles compare without case
    EXPECT_EQ(FindWindowW(cls.c_str(), L"other"), nullptr);
    EXPECT_TRUE(IsWindow(remote));

    DWORD_PTR result = 0;
    // A non-zero return means the peer answered within the 5000 ms.
    EXPECT_NE(SendMessageTimeoutW(remote, WM_NULL, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 5000, &result), 0);
    char data[] = "ab";
    // Three bytes: the two letters and the terminator. The peer answers 77 to a dwData of 2.
    COPYDATASTRUCT cds{2, 3, data};
    EXPECT_EQ(SendMessageW(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 77);
    // nothing else crosses the process
    SetLastError(0);
    // A result of 0 could also be a real answer, so the last error, cleared just before, tells the
    // refusal apart.
    EXPECT_EQ(SendMessageW(remote, WM_APP, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(PostMessageW(remote, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // the peer stops serving its queue; the probe answers after its time-out
    cds.dwData = 1;
    // This send is still answered, with 1; the peer stops serving only after it, so the order of
    // this call and the probe matters.
    EXPECT_EQ(SendMessageW(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 1);
    SetLastError(0);
    // A short limit of 300 ms keeps the test quick, and the last error must name the time-out as
    // the cause.
    EXPECT_EQ(SendMessageTimeoutW(remote, WM_NULL, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 300, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));

    FinishPeer(peer, true);
    // Once the peer is gone, its handle and its class must no longer be found from here.
    EXPECT_FALSE(IsWindow(remote));
    EXPECT_EQ(FindWindowW(cls.c_str(), nullptr), nullptr);
}

TEST_F(CrossProcessTest, RequestsFromAnotherUserAreRefused) {
    std::wstring cls = Unique(L"VekGuarded");
    RegisterRecordingClass(cls.c_str());
    HWND host = CreateWindowExW(0, cls.c_str(), L"guarded", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
    // The 9 serves as a marker: a peer that reports it has reached this handler.
    SetHandler(host, [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_COPYDATA) return 9;
        return std::nullopt;
    });
    std::string value = std::to_string(reinterpret_cast<uintptr_t>(host));
    std::string clsNarrow(cls.begin(), cls.end());

    // Every peer looks like another user: its requests never reach the window.
    vek::user::testing::OverridePeerUid(static_cast<long long>(::geteuid()) + 4242);
    Peer refused = StartPeer({"send", value});
    auto line = WaitForLine(refused, "send=");
    FinishPeer(refused);
    ASSERT_TRUE(line.has_value());
    // The peer reports two numbers. The first must be 0, not the handler's 9, and the second must
    // not be 0, so the refusal shows up as an error at the sender.
    EXPECT_EQ(line->substr(0, 2), "0 ");
    EXPECT_NE(*line, "0 0");
    Peer probe = StartPeer({"probe", clsNarrow});
    auto probed = WaitForLine(probe, "probe=");
    FinishPeer(probe);
    ASSERT_TRUE(probed.has_value());
    EXPECT_EQ(probed->substr(0, 1), "0");
    // The window's own log confirms that neither peer's request was delivered.
    EXPECT_EQ(Log().Count(WM_COPYDATA), 0u);

    // the same user is served
    vek::user::testing::OverridePeerUid(-1);
    // Same window and same command as the refused peer, so only the user id can explain the
    // different outcome.
    Peer allowed = StartPeer({"send", value});
    auto ok = WaitForLine(allowed, "send=");
    FinishPeer(allowed);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, "9 0");
    // Exactly one, since the log still held none after the refused attempts.
    EXPECT_EQ(Log().Count(WM_COPYDATA), 1u);
}

} // namespace
