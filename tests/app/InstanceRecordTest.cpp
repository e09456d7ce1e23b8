// The instance record shared by the running players. Each InstanceRecord
// object opens its own files, so several objects in one process stand for
// several players: the kernel's flocks conflict between them as between
// processes, and closing an object's files is what a crash does.

#include "AppTestSupport.h"

#include "app/InstanceRecord.h"

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace apptest;
using vek::app::InstanceRecord;

namespace {

HWND FakeWindow(uintptr_t value) {
    return reinterpret_cast<HWND>(value);
}

class InstanceRecordTest : public ::testing::Test {
protected:
    Scratch scratch;
    std::unique_ptr<InstanceRecord> Player() { return std::make_unique<InstanceRecord>(scratch.Native()); }
};

} // namespace

TEST_F(InstanceRecordTest, NumbersFollowThePlacesHeld) {
    auto a = Player(), b = Player(), c = Player();
    EXPECT_EQ(a->Join(), 1);
    EXPECT_EQ(b->Join(), 2);
    EXPECT_EQ(c->Join(), 3);
    EXPECT_EQ(b->Join(), 2) << "joining again changes nothing";
    EXPECT_EQ(b->Leave(), 2);
    // The lowest free place is taken; the number counts the others.
    auto d = Player();
    EXPECT_EQ(d->Join(), 3);
    EXPECT_EQ(d->Place(), 2);
    EXPECT_TRUE(d->FirstPlaceHeldByOther());
    a.reset(); // the first instance ends without leaving (killed)
    auto e = Player();
    EXPECT_EQ(e->Join(), 1) << "the next start after the first instance died is the first";
    EXPECT_FALSE(e->FirstPlaceHeldByOther());
    EXPECT_TRUE(d->FirstPlaceHeldByOther());

    struct stat st {};
    ASSERT_EQ(::stat(scratch.Native("instance.rec").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(scratch.Native("instance-1.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(InstanceRecordTest, AWindowReadsAsNoneOnceItsPlayerIsGone) {
    auto first = Player(), second = Player();
    ASSERT_EQ(first->Join(), 1);
    ASSERT_EQ(second->Join(), 2);
    first->PublishWindow(FakeWindow(0x1234));
    vek::app::InstanceWindow seen = second->Window();
    EXPECT_EQ(seen.window, FakeWindow(0x1234));
    EXPECT_EQ(seen.processId, static_cast<DWORD>(::getpid()));
    EXPECT_EQ(seen.place, 1);
    EXPECT_TRUE(second->StillOwns(seen));

    first.reset(); // a crash: no Leave, no ForgetWindow
    EXPECT_EQ(second->Window().window, nullptr);
    EXPECT_FALSE(second->StillOwns(seen));

    // A new player taking the freed place clears the stale window for good.
    auto third = Player();
    ASSERT_EQ(third->Join(), 1);
    auto fourth = Player();
    fourth->Join();
    EXPECT_EQ(fourth->Window().window, nullptr);
}

TEST_F(InstanceRecordTest, TheLastPlayerToLeaveClearsTheWindow) {
    auto first = Player(), second = Player();
    first->Join();
    second->Join();
    first->PublishWindow(FakeWindow(0x55));
    second->Leave(); // a non-last player leaving keeps it
    auto reader = Player();
    EXPECT_EQ(reader->Window().window, FakeWindow(0x55));
    EXPECT_EQ(first->Leave(), 0);
    EXPECT_EQ(reader->Window().window, nullptr);

    // ForgetWindow clears only the caller's own window.
    auto again = Player();
    again->Join();
    again->PublishWindow(FakeWindow(0x66));
    again->ForgetWindow(FakeWindow(0x67));
    EXPECT_EQ(reader->Window().window, FakeWindow(0x66));
    again->ForgetWindow(FakeWindow(0x66));
    EXPECT_EQ(reader->Window().window, nullptr);
}

TEST_F(InstanceRecordTest, HandOffsWithin500MsOfTheLastAreAdds) {
    auto first = Player(), second = Player(), third = Player();
    first->Join();
    first->PublishWindow(FakeWindow(0x77));
    first->SetLastHandOffTick(10000);
    second->Join();
    third->Join();
    // Each stamp is compared with the one before it (the first with the window's creation).
    const struct {
        InstanceRecord* player;
        DWORD t0, now;
        bool add;
    } steps[] = {
        {second.get(), 10499, 10600, true},  // 499 ms after 10000
        {third.get(), 11000, 11001, true},   // 400 ms after 10600
        {second.get(), 11600, 11600, false}, // 599 ms after 11001
        {third.get(), 11601, 11700, true},   // 1 ms after 11600
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const vek::app::HandOffStamp stamp = steps[i].player->StampHandOff(steps[i].t0, steps[i].now);
        EXPECT_EQ(stamp.add, steps[i].add) << i;
        EXPECT_EQ(stamp.target.window, FakeWindow(0x77)) << i;
        EXPECT_EQ(first->LastHandOffTick(), steps[i].now) << i;
    }
}

// Starts racing for the places get distinct numbers, exactly one of them the
// first: the places are taken under the record's lock.
TEST_F(InstanceRecordTest, ConcurrentJoinsGetDistinctNumbers) {
    constexpr int kPlayers = 20;
    std::vector<std::unique_ptr<InstanceRecord>> players;
    for (int i = 0; i < kPlayers; ++i) players.push_back(Player());
    std::vector<int> numbers(kPlayers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kPlayers; ++i) threads.emplace_back([&, i] { numbers[i] = players[i]->Join(); });
    for (auto& t : threads) t.join();
    std::sort(numbers.begin(), numbers.end());
    for (int i = 0; i < kPlayers; ++i) EXPECT_EQ(numbers[i], i + 1);
}

TEST_F(InstanceRecordTest, WithoutAFolderEveryPlayerIsTheFirst) {
    InstanceRecord a(scratch.Native("missing/folder")), b(scratch.Native("missing/folder"));
    EXPECT_FALSE(a.Usable());
    EXPECT_EQ(a.Join(), 1);
    EXPECT_EQ(b.Join(), 1);
    a.PublishWindow(FakeWindow(1));
    EXPECT_EQ(b.Window().window, nullptr);
    EXPECT_FALSE(b.FirstPlaceHeldByOther());
}

// The record's files are the user's own: a link planted in their place is not followed.
TEST_F(InstanceRecordTest, ALinkInPlaceOfTheRecordIsRefused) {
    const std::string target = scratch.Native("elsewhere");
    ASSERT_TRUE(WriteFile(target, "keep"));
    ASSERT_EQ(::symlink(target.c_str(), scratch.Native("instance.rec").c_str()), 0);
    InstanceRecord player(scratch.Native());
    EXPECT_FALSE(player.Usable());
    EXPECT_EQ(player.Join(), 1);
    player.PublishWindow(FakeWindow(9));
    EXPECT_EQ(ReadFile(target), "keep");
}

// Starts that began together hand over in the order they began: a start waits
// while one that began before it may still hand over; one that has handed
// over (or crashed, or left) holds nobody up.
TEST_F(InstanceRecordTest, EarlierStartsHandOverFirst) {
    auto first = Player(), a = Player(), b = Player(), c = Player();
    ASSERT_EQ(first->Join(100), 1);
    first->EndHandOff(); // the player: it hands nothing over
    a->Join(300);
    b->Join(200);
    c->Join(400);
    EXPECT_TRUE(a->EarlierHandOffWaiting(300)) << "b began before a";
    EXPECT_FALSE(b->EarlierHandOffWaiting(200));
    b->EndHandOff();
    EXPECT_FALSE(a->EarlierHandOffWaiting(300));
    EXPECT_TRUE(c->EarlierHandOffWaiting(400));
    a.reset(); // crashed while waiting
    EXPECT_FALSE(c->EarlierHandOffWaiting(400));
    // A new start in the freed place waits as itself.
    auto d = Player();
    d->Join(50);
    EXPECT_TRUE(c->EarlierHandOffWaiting(400));
    d->Leave();
    EXPECT_FALSE(c->EarlierHandOffWaiting(400));
}

TEST_F(InstanceRecordTest, OneHandOffAtATime) {
    auto a = Player(), b = Player();
    a->Join();
    b->Join();
    ASSERT_TRUE(a->LockHandOffs(0));
    EXPECT_FALSE(b->LockHandOffs(50));
    a->UnlockHandOffs();
    ASSERT_TRUE(b->LockHandOffs(0));
    b.reset(); // a crash lets it go
    EXPECT_TRUE(a->LockHandOffs(0));
    a->UnlockHandOffs();
}

TEST(ProcessStartKey, NamesThisProcess) {
    const uint64_t key = vek::app::ThisProcessStartKey();
    EXPECT_NE(key >> 22, 0u);
    EXPECT_EQ(key & 0x3FFFFF, static_cast<uint64_t>(::getpid()));
    EXPECT_EQ(vek::app::ThisProcessStartKey(), key);
}
