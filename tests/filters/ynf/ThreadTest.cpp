// The module's thread wrappers: the request/reply handshake and the
// Prepare/Run/Finish worker with its cooperative stop.

#include "filters/ynf/YThread.h"

#include "platform/core/WinError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

TEST(YThreadHandshake, RequestsAreAnsweredByTheBodyOrByItsEnd) {
    vek::ynf::YThread thread;
    EXPECT_EQ(thread.Request(0), E_FAIL) << "no thread";
    std::atomic<bool> finish{false};
    ASSERT_TRUE(thread.Start([&] {
        int code = -1;
        // Answer requests until told to finish; code 7 gets 70.
        while (!finish) {
            if (thread.CheckRequest(&code)) {
                if (code == 1) {
                    thread.Reply(0);
                    return;
                }
                thread.Reply(code * 10);
            }
        }
    }));
    EXPECT_FALSE(thread.Start([] {})) << "one thread at a time";
    EXPECT_EQ(thread.Request(7), 70);
    EXPECT_EQ(thread.Request(1), 0);
    // The body has returned: a request now finds no thread, or is answered 0 by its end.
    const int late = thread.Request(3);
    EXPECT_TRUE(late == 0 || late == E_FAIL) << late;
    finish = true;

    // A body that ends with a request pending answers it with 0.
    vek::ynf::YThread quiet;
    std::atomic<bool> end{false};
    ASSERT_TRUE(quiet.Start([&] {
        while (!end) {
            int code;
            if (quiet.CheckRequest(&code)) end = true;
        }
    }));
    EXPECT_EQ(quiet.Request(5), 0);
}

class OrderedWork : public vek::ynf::YThreadWork {
public:
    ~OrderedWork() override { WaitForThread(); }
    std::string steps;
    std::atomic<bool> stop{false};
    std::atomic<bool> prepared{false};

protected:
    BOOL Prepare() override {
        steps += "P";
        prepared = true;
        return TRUE;
    }
    DWORD Run() override {
        steps += "R";
        while (!stop) {
        }
        return 0;
    }
    BOOL Finish() override {
        steps += "F";
        return TRUE;
    }
};

TEST(YThreadWorker, RunsItsStepsAndStopsWhenAsked) {
    OrderedWork work;
    ASSERT_TRUE(work.Start());
    while (!work.prepared) {
    }
    EXPECT_TRUE(work.StopThread([&] { work.stop = true; }, 10000));
    EXPECT_EQ(work.steps, "PRF");
    EXPECT_FALSE(work.ThreadExists());
    // A new start after the stop.
    work.stop = false;
    work.prepared = false;
    ASSERT_TRUE(work.Start());
    EXPECT_TRUE(work.StopThread([&] { work.stop = true; }, 10000));
    EXPECT_EQ(work.steps, "PRFPRF");
}

} // namespace
