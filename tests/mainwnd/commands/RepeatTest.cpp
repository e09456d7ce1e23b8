// A-B repeat: setting and clearing the points, the message and the seek-bar marks.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <climits>

namespace commandstest {
namespace {

class RepeatTest : public CommandsFixture {
protected:
    // Gives each test an open graph, a ten-minute length and no repeat points.
    HandlerWnd& Ready() {
        HandlerWnd& w = Create();
        w.hasGraph = true;
        w.playbackState = 3;
        w.duration = 600LL * 10000000; // 10 minutes
        // The largest value as the start and the smallest as the end mean that neither point is
        // set. The two ends are told apart from real positions this way, as 0 is a valid A.
        g_setting.llRepeatStart = LLONG_MAX;
        g_setting.llRepeatEnd = LLONG_MIN;
        return w;
    }
    // The position is set before the command is sent, because a set command takes its point from
    // it. The cast comes before the multiplication: in a 32-bit int the product would overflow
    // from 215 s on, and one step uses 3725 s.
    void At(HandlerWnd& w, int seconds, int command) {
        w.position = static_cast<LONGLONG>(seconds) * 10000000;
        w.SendMessage(WM_COMMAND, static_cast<WPARAM>(command), 0);
    }
};

TEST_F(RepeatTest, PointsTable) {
    struct Step {
        int seconds;
        int command;
        std::wstring message;
        // A and B in seconds as the seek bar gets them. A missing A counts as 0 and a missing B as
        // the length, 600; with neither set the pair is -1, -1.
        std::pair<int, int> marks;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
    };
    const std::wstring unset = mainwnd::StringTable(L"lang_SectionrptUnset");
    // Setting A at 200 behind a B at 100 drops that B, so the range becomes 200 to 600. B is not
    // limited to the length: 3725 s gives 01:02:05 although the medium lasts 600 s.
    const Row rows[] = {
        {"B alone runs from the start", {{120, ID_SECTIONRPT_SET_E, L"A-B Repeat: 00:00:00 ~ 00:02:00", {0, 120}}}},
        {"A then B", {{61, ID_SECTIONRPT_SET_S, L"A-B Repeat: 00:01:01 ~ 00:10:00", {61, 600}},
                      {3725, ID_SECTIONRPT_SET_E, L"A-B Repeat: 00:01:01 ~ 01:02:05", {61, 3725}}}},
        {"A after B runs to the end", {{100, ID_SECTIONRPT_SET_E, L"A-B Repeat: 00:00:00 ~ 00:01:40", {0, 100}},
                                       {200, ID_SECTIONRPT_SET_S, L"A-B Repeat: 00:03:20 ~ 00:10:00", {200, 600}}}},
        {"unset A keeps B", {{10, ID_SECTIONRPT_SET_S, L"A-B Repeat: 00:00:10 ~ 00:10:00", {10, 600}},
                             {90, ID_SECTIONRPT_SET_E, L"A-B Repeat: 00:00:10 ~ 00:01:30", {10, 90}},
                             {0, ID_SECTIONRPT_UNSET_S, L"A-B Repeat: 00:00:00 ~ 00:01:30", {0, 90}}}},
        {"unset the last point", {{10, ID_SECTIONRPT_SET_S, L"A-B Repeat: 00:00:10 ~ 00:10:00", {10, 600}},
                                  {0, ID_SECTIONRPT_UNSET_S, unset, {-1, -1}}}},
        {"clear both", {{10, ID_SECTIONRPT_SET_S, L"A-B Repeat: 00:00:10 ~ 00:10:00", {10, 600}},
                        {20, ID_SECTIONRPT_SET_E, L"A-B Repeat: 00:00:10 ~ 00:00:20", {10, 20}},
                        {0, ID_SECTIONRPT_UNSET_ALL, unset, {-1, -1}}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        HandlerWnd& w = Ready();
        for (const auto& s : r.steps) {
            // The lists are emptied before every step but the window is kept, so the counts below
            // cover one command while the points carry over to the next step.
            w.osd.clear();
            w.marks.clear();
            w.rangeTexts.clear();
            At(w, s.seconds, s.command);
            // An assertion and not an expectation, as the next line reads the first element and
            // must not run on an empty list.
            ASSERT_EQ(w.osd.size(), 1u);
            EXPECT_EQ(w.osd[0], s.message);
            ASSERT_EQ(w.marks.size(), 1u);
            EXPECT_EQ(w.marks[0], s.marks);
            // The skin's two repeat texts follow every change (none: zeros).
            ASSERT_FALSE(w.rangeTexts.empty());
            EXPECT_EQ(w.rangeTexts.back(), s.marks.first < 0 ? std::make_pair(0, 0) : s.marks);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(RepeatTest, NothingOpenChangesNothing) {
    HandlerWnd& w = Ready();
    w.hasGraph = false;
    // At 30 s each set command would have a usable position, so the missing graph object is all
    // that stops it.
    for (int command : {ID_SECTIONRPT_SET_S, ID_SECTIONRPT_SET_E, ID_SECTIONRPT_UNSET_S, ID_SECTIONRPT_UNSET_E,
                        ID_SECTIONRPT_UNSET_ALL})
        At(w, 30, command);
    EXPECT_EQ(g_setting.llRepeatStart, LLONG_MAX);
    EXPECT_EQ(g_setting.llRepeatEnd, LLONG_MIN);
    EXPECT_TRUE(w.osd.empty());
    EXPECT_TRUE(w.marks.empty());
}

// The gallery and thumbnail makers post "repeat off" before they take the
// graph over and "repeat on" when they give it back: meanwhile the repeat
// timer must not seek the graph back to A.
TEST_F(RepeatTest, TheMakersNoticesStopAndRestartTheRepeatTimer) {
    HandlerWnd& w = Ready();
    // The points are written straight into the settings, so no repeat command has run and the
    // notice below is what starts the timer.
    g_setting.llRepeatStart = 10LL * 10000000;
    g_setting.llRepeatEnd = 20LL * 10000000;
    w.position = 30LL * 10000000; // past B

    w.SendMessage(WM_USER_ONREPEAT, 0, 0);
    ASSERT_EQ(w.osd.size(), 1u);
    EXPECT_EQ(w.osd[0], L"A-B Repeat: 00:00:10 ~ 00:00:20");
    // The timer reaches the window through the message loop, so messages must be pumped until the
    // seek is seen.
    ASSERT_TRUE(uitest::PumpUntil([&] { return !w.seeks.empty(); }));
    // The seek goes to A in seconds, 100000000 / 10000000 = 10.0.
    EXPECT_EQ(w.seeks[0], std::make_pair(10.0, 0));

    w.SendMessage(WM_USER_ONREPEATOFF, 0, 0);
    // Emptied after the notice, so seeks made while the timer still ran do not count.
    w.seeks.clear();
    w.position = 40LL * 10000000; // the maker moved it
    // 40 s is past B as well, so a timer still running would seek during this wait.
    uitest::PumpFor(600);
    EXPECT_TRUE(w.seeks.empty());

    // Given back, the timer runs again.
    w.SendMessage(WM_USER_ONREPEAT, 0, 0);
    EXPECT_TRUE(uitest::PumpUntil([&] { return !w.seeks.empty(); }));

    // Without a graph object neither notice does anything.
    w.SendMessage(WM_USER_ONREPEATOFF, 0, 0);
    w.hasGraph = false;
    w.osd.clear();
    w.SendMessage(WM_USER_ONREPEAT, 0, 0);
    EXPECT_TRUE(w.osd.empty());
}

} // namespace
} // namespace commandstest
