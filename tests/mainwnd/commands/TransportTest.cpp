// Relative seeks and their message, restart, the remote seek, and the rate,
// pitch and keyframe switches.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OpenMediaSrc.h"
#include "mainwnd/OsdTexts.h"
#include "platform/text/TextConv.h"

#include <climits>

namespace commandstest {
namespace {

// Sends commands to a test window and checks the recorded seeks, the on-screen messages, the rate
// and the global settings they leave behind. The window has a graph and stands halfway through a
// two-hour file, so expected targets can be read off from 3600 seconds. Tests share g_setting with
// the code they drive, so the fields a case depends on are set before its command goes out. Table
// tests rebuild the fixture after each row, because they count messages from an empty list.
class TransportTest : public CommandsFixture {
protected:
    HandlerWnd& Ready() {
        HandlerWnd& w = Create();
        w.hasGraph = true;
        w.playbackState = 4;
        w.position = 3600LL * 10000000; // 1:00:00
        w.duration = 7200LL * 10000000;
        // A start above the end is an empty range, meaning no repeat points. The restart test
        // relies on it: with these values ID_STARTPOS goes to 0.
        g_setting.llRepeatStart = LLONG_MAX;
        g_setting.llRepeatEnd = LLONG_MIN;
        return w;
    }
    void Command(HandlerWnd& w, int id) { w.SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }
};

// Targets are seconds from 3600, so ID_MOREBIGFF gives 3600 + 300 = 3900, shown as 01:05:00. The
// type is 3 forward and 2 backward, with or without keyframes. The percentage matches the window's
// unchanged position, 3600 of 7200, and not the target, which would be 54.2%.
TEST_F(TransportTest, RelativeSeeksTable) {
    struct Row {
        int command;
        int keyframe;
        double target;
        int type;
        std::wstring message;
    };
    const Row rows[] = {
        {ID_FF, 0, 3610, 3, L"Forward 10 sec / 01:00:10 (50.0%)"},
        {ID_REW, 0, 3590, 2, L"Backward 10 sec / 00:59:50 (50.0%)"},
        {ID_BIGFF, 1, 3660, 3, L"Forward 60 sec / Keyframe / 01:01:00 (50.0%)"},
        {ID_BIGREW, 1, 3540, 2, L"Backward 60 sec / Keyframe / 00:59:00 (50.0%)"},
        {ID_MOREBIGFF, 0, 3900, 3, L"Forward 300 sec / 01:05:00 (50.0%)"},
        {ID_MOREBIGREW, 0, 3300, 2, L"Backward 300 sec / 00:55:00 (50.0%)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.command);
        HandlerWnd& w = Ready();
        g_setting.bSeekKeyframe = r.keyframe;
        Command(w, r.command);
        ASSERT_EQ(w.seeks.size(), 1u);
        EXPECT_DOUBLE_EQ(w.seeks[0].first, r.target);
        EXPECT_EQ(w.seeks[0].second, r.type);
        ASSERT_EQ(w.osd.size(), 1u);
        EXPECT_EQ(w.osd[0], r.message);
        // The framework runs these once per test, so the loop does it per row. Ending on SetUp
        // leaves a live fixture for the framework's own TearDown.
        TearDown();
        SetUp();
    }
}

TEST_F(TransportTest, RefusedSeeksAndNoGraphSayNothing) {
    HandlerWnd& w = Ready();
    w.seekAllowed = false;
    Command(w, ID_FF);
    // The seek is still recorded when refused: the window is asked first, and its answer decides
    // whether a message follows.
    EXPECT_EQ(w.seeks.size(), 1u);
    EXPECT_TRUE(w.osd.empty());
    EXPECT_FALSE(w.SeekWithOsd(30));
    w.hasGraph = false;
    // Drops the refused seeks from above, so that the check below sees just those made without a
    // graph.
    w.seeks.clear();
    for (int id : {ID_FF, ID_REW, ID_BIGFF, ID_STARTPOS, ID_PLAY_RATE_UP}) Command(w, id);
    EXPECT_TRUE(w.seeks.empty());
    EXPECT_TRUE(w.osd.empty());
}

TEST_F(TransportTest, RestartGoesToThePointAOrTheStart) {
    HandlerWnd& w = Ready();
    Command(w, ID_STARTPOS);
    // 90 seconds in units of 10,000,000 to the second; the seek itself takes seconds, hence 90.0
    // below.
    g_setting.llRepeatStart = 90LL * 10000000;
    Command(w, ID_STARTPOS);
    ASSERT_EQ(w.seeks.size(), 2u);
    EXPECT_EQ(w.seeks[0], std::make_pair(0.0, 0));
    EXPECT_EQ(w.seeks[1], std::make_pair(90.0, 0));
    EXPECT_EQ(w.osd.back(), mainwnd::StringTable(L"lang_StartPos"));
}

TEST_F(TransportTest, RemoteSeekShowsTheNewPosition) {
    HandlerWnd& w = Ready();
    g_setting.bSeekKeyframe = 1;
    EXPECT_TRUE(w.SeekWithOsd(83));
    // An absolute seek has type 1 with keyframes on, unlike the 2 and 3 of the relative ones. 83
    // seconds read as 00:01:23.
    EXPECT_EQ(w.seeks.back(), std::make_pair(83.0, 1));
    EXPECT_EQ(w.osd.back(), L"Seeking / keyframe / 00:01:23 (50.0%)");
}

TEST_F(TransportTest, PlayRateTable) {
    struct Row {
        double from;
        int command;
        double to;
        const wchar_t* message;
    };
    const Row rows[] = {
        {15.95, ID_PLAY_RATE_UP, 16.0, L"Speed: 16.0x"}, {0.25, ID_PLAY_RATE_DN, 0.2, L"Speed: 0.2x"},
        {0.2, ID_PLAY_RATE_DN, 0.2, L"Speed: 0.2x"},     {1.0, ID_PLAY_RATE_UP, 1.1, L"Speed: 1.1x"},
        {2.5, ID_PLAY_RATE_DEFAULT, 1.0, L"Speed: 1.0x"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.from << " " << r.command);
        HandlerWnd& w = Ready();
        w.rate = r.from;
        Command(w, r.command);
        // The result must reach both the window and the setting. Steps of 0.1 are not exact in
        // binary, hence the tolerance.
        EXPECT_NEAR(w.rate, r.to, 1e-9);
        EXPECT_NEAR(g_setting.dCurPlayRate, r.to, 1e-9);
        ASSERT_EQ(w.osd.size(), 1u);
        EXPECT_EQ(w.osd[0], r.message);
        TearDown();
        SetUp();
    }
}

TEST_F(TransportTest, RateOfASourceWithoutUserControlNeedsSkipAd) {
    HandlerWnd& w = Ready();
    COpenMediaSrc request;
    request.m_bUserControl = 0;
    w.m_pOpenMediaSrc = &request;
    g_setting.bSkipAd = 0;
    Command(w, ID_PLAY_RATE_UP);
    EXPECT_DOUBLE_EQ(w.rate, 1.0);
    EXPECT_TRUE(w.osd.empty());
    // Switching this on shows no message, but the same rate step that was ignored above now
    // passes.
    Command(w, ID_ENABLE_SKIPAD);
    EXPECT_TRUE(w.osd.empty());
    Command(w, ID_PLAY_RATE_UP);
    EXPECT_NEAR(w.rate, 1.1, 1e-9);
    // The window outlives this local request, so the pointer is taken back before it would dangle.
    w.m_pOpenMediaSrc = nullptr;
}

TEST_F(TransportTest, SwitchesFlipAndSayTheirNewState) {
    HandlerWnd& w = Ready();
    g_setting.bSeekKeyframe = 1;
    g_setting.bPlayRatePitch = 1;
    g_setting.bMaintainPlayRate = 0;
    Command(w, ID_KEYFRAME);
    Command(w, ID_PLAY_RATE_PITCH);
    Command(w, ID_PLAY_RATE_MAINTAIN);
    EXPECT_EQ(g_setting.bSeekKeyframe, 0);
    EXPECT_EQ(g_setting.bPlayRatePitch, 0);
    EXPECT_EQ(g_setting.bMaintainPlayRate, 1);
    // The pitch switch must also reach the graph, with the new value.
    EXPECT_TRUE(w.Has(L"GraphSetPitch 0"));
    EXPECT_EQ(w.osd, (std::vector<std::wstring>{mainwnd::StringTable(L"lang_SeekKeyframeOff"),
                                                mainwnd::StringTable(L"lang_PlayRateNoPitchMsg"),
                                                mainwnd::StringTable(L"lang_PlayRateMaintain")}));
}

} // namespace
} // namespace commandstest
