// Owner checks: the owner and a holder of the object's lock pass; any other
// thread fails the program in the builds the tests run, and in a player in
// use is reported once per kind with its stack while the program goes on.

#include "platform/core/ThreadOwner.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace thread_owner_test {

// Collects the fault messages raised during a test and puts the global fault settings back
// afterwards. Tests that expect a fault and want to continue must switch to Report first.
class ThreadOwnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        vek::SetThreadFaultObserver([this](const std::string& what) {
            // Faults are raised on the threads that commit them, so the list is guarded here and
            // in Seen.
            std::lock_guard<std::mutex> guard(lock);
            seen.push_back(what);
        });
    }
    void TearDown() override {
        // The observer captures this fixture and must be gone before the fixture is destroyed.
        vek::SetThreadFaultObserver(nullptr);
        vek::SetThreadFaultMode(modeBefore);
    }
    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> guard(lock);
        return seen;
    }
    // Read while the fixture is constructed, before a test can change it. Restoring it keeps
    // Report from leaking into the test that expects Fail.
    const vek::ThreadFaultMode modeBefore = vek::GetThreadFaultMode();
    std::mutex lock;
    std::vector<std::string> seen;
};

TEST_F(ThreadOwnerTest, TheTestBuildsFailTheProgram) {
    EXPECT_EQ(vek::GetThreadFaultMode(), vek::ThreadFaultMode::Fail);
}

TEST_F(ThreadOwnerTest, TheOwnerAndAHolderOfTheLockPassAndAnyOtherThreadIsReported) {
    vek::SetThreadFaultMode(vek::ThreadFaultMode::Report);
    vek::ThreadOwner owner("CStore");
    vek::OwnerMutex lock;
    // The thread that constructs the owner is the owning one, so both checks here pass silently.
    owner.Check("Add");
    owner.CheckOrHeld("Find", lock);
    std::thread([&] {
        {
            // Holding the lock on the calling thread is enough for CheckOrHeld; the same call
            // after this block has neither ownership nor lock and is reported.
            std::lock_guard<vek::OwnerMutex> held(lock);
            owner.CheckOrHeld("Find", lock);
        }
        owner.CheckOrHeld("Find", lock);
        owner.Check("Add");
    }).join();
    // The lock held by another thread lets no one else through.
    std::thread other([&] {
        std::lock_guard<vek::OwnerMutex> held(lock);
        // The outer thread holds the lock while the inner one makes the call, so the check has to
        // look at who holds it, not just whether it is locked.
        std::thread([&] { owner.CheckOrHeld("Save", lock); }).join();
    });
    other.join();
    EXPECT_EQ(Seen(),
              (std::vector<std::string>{"CStore::Find called outside its owner thread without its lock",
                                        "CStore::Add called outside its owner thread",
                                        "CStore::Save called outside its owner thread without its lock"}));
}

TEST_F(ThreadOwnerTest, AnObjectHandedOverBelongsToItsNewThread) {
    vek::SetThreadFaultMode(vek::ThreadFaultMode::Report);
    vek::ThreadOwner owner("CList");
    std::thread([&] {
        owner.Rebind();
        owner.Check("Add");
    }).join();
    EXPECT_FALSE(owner.IsOwner());
    // Ownership moved with Rebind, so the constructing thread is now the stranger.
    owner.Check("Add");
    EXPECT_EQ(Seen(), std::vector<std::string>{"CList::Add called outside its owner thread"});
}

// A player in use goes on: each kind of fault is printed once, with the stack.
TEST_F(ThreadOwnerTest, InUseAFaultIsReportedOnceWithItsStackAndTheProgramGoesOn) {
    vek::SetThreadFaultMode(vek::ThreadFaultMode::Report);
    // The name is used by no other test here: a kind of fault already printed earlier would not be
    // printed again.
    vek::ThreadOwner owner("CReportedOnce");
    // Earlier tests may have added to the count, so only the difference is meaningful.
    const unsigned long before = vek::ThreadFaultCount();
    testing::internal::CaptureStderr();
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            owner.Check("Touch");
    }).join();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(vek::ThreadFaultCount(), before + 3);
    EXPECT_EQ(Seen().size(), 3u);
    const std::string head = "vek owner check: CReportedOnce::Touch called outside its owner thread";
    ASSERT_NE(printed.find(head), std::string::npos) << printed;
    // Searches on from just past the first match; three faults were counted and observed, but the
    // text may appear once only.
    EXPECT_EQ(printed.find(head, printed.find(head) + 1), std::string::npos) << "printed more than once:\n"
                                                                             << printed;
    EXPECT_NE(printed.find("stack of the calling thread:\n    #0 "), std::string::npos) << printed;
    EXPECT_NE(printed.find("the program goes on"), std::string::npos) << printed;
}

TEST_F(ThreadOwnerTest, InTheTestBuildsAFaultStopsTheProgram) {
    // This style runs the test binary afresh for the child process instead of continuing from a
    // plain fork, which is unreliable once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vek::SetThreadFaultMode(vek::ThreadFaultMode::Fail);
    vek::ThreadOwner owner("CStopped");
    // The thread is started inside the statement so that the fault happens in the child; the
    // pattern lets the stack follow on a later line.
    EXPECT_DEATH(std::thread([&] { owner.Check("Touch"); }).join(),
                 "CStopped::Touch called outside its owner thread(.|\n)*stack of the calling thread");
}

} // namespace thread_owner_test
