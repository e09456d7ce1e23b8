// The hang watch, in a program of its own each time (its variables are read
// once per process): a dispatch that outlives the threshold is reported once,
// with the handler in the GUI thread's stack and the message's number; a
// shorter one is not; past the fatal limit the program aborts.

#include "tests/platform/user/TestSupport.h"

#include <sys/wait.h>

using namespace usertest;

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

TEST(HangWatchTest, LongDispatchIsReportedOnceWithItsStack) {
    struct Case {
        const char* name;
        const char* stallMs;
        const char* reportMs;
        const char* failMs;
        size_t reports;
        bool aborts;
    };
    const Case cases[] = {
        {"over the threshold", "400", "250", "-", 1, false},
        {"under the threshold", "40", "250", "-", 0, false},
        {"over the fatal limit", "20000", "250", "600", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer = StartPeer({"stall", c.stallMs, c.reportMs, c.failMs});
        ASSERT_GT(peer.pid, 0);
        const bool done = WaitForLine(peer, "done").has_value();
        const int status = FinishPeer(peer);
        const std::string& out = peer.text;
        EXPECT_EQ(Count(out, "vek hang watch: the GUI thread"), c.reports) << out;
        if (c.aborts) {
            EXPECT_FALSE(done);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
            EXPECT_EQ(Count(out, "over the fatal limit: aborting"), 1u) << out;
        } else {
            EXPECT_TRUE(done) << out;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        if (c.reports) {
            EXPECT_NE(out.find("message 0x8001 (WM_APP+1)"), std::string::npos) << out;
            EXPECT_NE(out.find("class \"VekPeerStall\""), std::string::npos) << out;
            EXPECT_NE(out.find("PeerStallingCommand"), std::string::npos) << out;
        }
    }
}

} // namespace
