// The player's volume steps (with the pause at 100 %), the limit, mute, and
// the two system volumes, driven through the window's commands.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "platform/text/TextConv.h"

namespace commandstest {
namespace {

// Checks how volume commands change the stored volume, the engine, the sliders and the on-screen
// message, and how the wave and master volumes step. The player's volume lives in g_setting, while
// the two system volumes are fields of the test window. Commands and the hold timer arrive as sent
// messages, which are handled before the call returns, so results can be checked at once.
class VolumeTest : public CommandsFixture {
protected:
    HandlerWnd& Ready() {
        HandlerWnd& w = Create();
        w.hasGraph = true;
        w.playbackState = 3;
        return w;
    }
    void Command(HandlerWnd& w, int id) { w.SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }
    // Delivers the timer message directly, so that no test has to wait for the clock.
    void HoldTimerFires(HandlerWnd& w) { w.SendMessage(WM_TIMER, mainwnd::kTimerVolumeHold, 0); }
};

// From 5 up the steps land on multiples of five, so 97 goes to 100 and 8 to 5; below 5 they are
// single, so 3 goes to 4 or 2. The range is 0 to 200, or 0 to 100 with the limit on, which is why
// 150 steps down to 100 and not 145.
TEST_F(VolumeTest, PlayerVolumeStepsTable) {
    struct Row {
        int from;
        int command;
        int limit;
        int to;
    };
    const Row rows[] = {
        {97, ID_VOLUP, 0, 100}, {100, ID_VOLUP, 0, 105}, {100, ID_VOLUP, 1, 100}, {3, ID_VOLUP, 0, 4},
        {5, ID_VOLUP, 0, 10},   {198, ID_VOLUP, 0, 200}, {104, ID_VOLDN, 0, 100}, {8, ID_VOLDN, 0, 5},
        {3, ID_VOLDN, 0, 2},    {0, ID_VOLDN, 0, 0},     {50, ID_VOLDN, 0, 45},  {150, ID_VOLDN, 1, 100},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.from << (r.command == ID_VOLUP ? " up" : " down") << " limit "
                                          << r.limit);
        HandlerWnd& w = Ready();
        g_setting.nVolume = r.from;
        g_setting.bMaxVolLimit = r.limit;
        Command(w, r.command);
        EXPECT_EQ(g_setting.nVolume, r.to);
        ASSERT_FALSE(w.osd.empty());
        wchar_t expected[64];
        // The number is padded to three places, so 5 has two blanks before it within its field.
        swprintf(expected, 64, L"Volume: %3d %%", r.to);
        EXPECT_EQ(w.osd.back(), expected);
        TearDown();
        SetUp();
    }
}

// The pause comes from arriving at 100 by a step, not from being there: a fresh window at 100 goes
// straight to 105 in the table above. Until the timer fires, further steps up leave the volume at
// 100.
TEST_F(VolumeTest, AHeldKeyPausesAtOneHundred) {
    HandlerWnd& w = Ready();
    g_setting.nVolume = 97;
    Command(w, ID_VOLUP);
    EXPECT_EQ(g_setting.nVolume, 100);
    Command(w, ID_VOLUP);
    EXPECT_EQ(g_setting.nVolume, 100);
    HoldTimerFires(w);
    Command(w, ID_VOLUP);
    EXPECT_EQ(g_setting.nVolume, 105);
}

TEST_F(VolumeTest, LimitClampsAndTheReversedSliderFollows) {
    HandlerWnd& w = Ready();
    g_setting.bMaxVolLimit = 1;
    w.sliderVolumes.clear();
    w.SetVolume(150);
    EXPECT_EQ(g_setting.nVolume, 100);
    // The third slider runs backwards as 200 minus the volume. At 100 that is the same number, so
    // the case at 0, where it shows 200, tells the directions apart.
    EXPECT_EQ(w.sliderVolumes, (std::vector<int>{100, 100, 100}));
    w.sliderVolumes.clear();
    w.SetVolume(-7);
    EXPECT_EQ(g_setting.nVolume, 0);
    EXPECT_EQ(w.sliderVolumes, (std::vector<int>{0, 0, 200}));
    // Without a graph nothing changes.
    w.hasGraph = false;
    w.SetVolume(40);
    EXPECT_EQ(g_setting.nVolume, 0);
}

TEST_F(VolumeTest, MuteKeepsTheVolumeToReturnTo) {
    HandlerWnd& w = Ready();
    g_setting.nVolume = 60;
    g_setting.bMute = 0;
    Command(w, ID_MUTE);
    EXPECT_EQ(g_setting.bMute, 1);
    // Muting sends 0 to the engine but leaves the stored volume alone, which is what lets unmuting
    // restore 60.
    EXPECT_EQ(g_setting.nVolume, 60);
    EXPECT_EQ(w.engineVolumes.back(), 0);
    EXPECT_EQ(w.osd.back(), mainwnd::StringTable(L"lang_MuteOn"));
    // The second mute command works on the same flag, so it undoes what the first one did.
    Command(w, ID_MUTE2);
    EXPECT_EQ(g_setting.bMute, 0);
    EXPECT_EQ(w.engineVolumes.back(), 60);
    EXPECT_EQ(w.osd.back(), mainwnd::StringTable(L"lang_MuteOff"));
    // A step while muted unmutes first, then steps from the kept volume.
    Command(w, ID_MUTE);
    Command(w, ID_VOLUP);
    EXPECT_EQ(g_setting.bMute, 0);
    // 60 plus one step; counting from the engine's 0 would have ended near the bottom instead.
    EXPECT_EQ(g_setting.nVolume, 65);
}

// The system volumes use the same grid as the player's, with single steps below 5, but end at 100:
// 98 goes up to 100, 9 down to 5.
TEST_F(VolumeTest, SystemVolumesStepTable) {
    struct Row {
        int command;
        int from;
        int to;
    };
    const Row rows[] = {{ID_WAVVOLDN, 7, 5},    {ID_WAVVOLDN, 3, 2},    {ID_WAVVOLDN, 0, 0},
                        {ID_WAVVOLUP, 4, 5},    {ID_WAVVOLUP, 98, 100}, {ID_MASTERVOLUP, 98, 100},
                        {ID_MASTERVOLDN, 50, 45}, {ID_MASTERVOLDN, 9, 5}};
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.command << " from " << r.from);
        HandlerWnd& w = Ready();
        const bool wave = r.command == ID_WAVVOLUP || r.command == ID_WAVVOLDN;
        (wave ? w.waveVolume : w.masterVolume) = r.from;
        Command(w, r.command);
        EXPECT_EQ(wave ? w.waveVolume : w.masterVolume, r.to);
        ASSERT_EQ(w.osd.size(), 1u);
        // Looks for the new number alone, so the wording around it can change without breaking the
        // table.
        EXPECT_NE(w.osd[0].find(std::to_wstring(r.to)), std::wstring::npos);
        TearDown();
        SetUp();
    }
    // A closed wave mixer: nothing happens, nothing is said.
    HandlerWnd& w = Ready();
    // -1 stands for the closed mixer and must not be stepped like a volume, which would turn it
    // into a valid one.
    w.waveVolume = -1;
    Command(w, ID_WAVVOLUP);
    EXPECT_EQ(w.waveVolume, -1);
    EXPECT_TRUE(w.osd.empty());
}

} // namespace
} // namespace commandstest
