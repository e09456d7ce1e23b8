// The video area, the message of its new size, and moves between halves of
// the work area and between monitors.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "skin/YXConSlider.h"

#include <climits>
#include <optional>
#include <utility>

namespace pagestest {
namespace {

class AreaWnd : public commandstest::HandlerWnd {
public:
    std::vector<SMonitorArea> monitors{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
                                       {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}}};
    std::vector<SMonitorArea> MonitorAreas() override { return monitors; }
    // The seekable window a stream graph reports (none when unset).
    std::optional<std::pair<LONGLONG, LONGLONG>> seekable;
    bool GraphSeekableRange(LONGLONG& first, LONGLONG& last) override {
        if (!seekable) return false;
        first = seekable->first;
        last = seekable->second;
        return true;
    }
};

RECT WindowRect(CWnd& w) {
    RECT r{};
    ::GetWindowRect(w.m_hWnd, &r);
    return r;
}

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class VideoAreaTest : public commandstest::CommandsFixture {
protected:
    AreaWnd& Create() {
        wnd = std::make_unique<AreaWnd>();
        auto& w = static_cast<AreaWnd&>(*wnd);
        EXPECT_TRUE(w.CreateMainWindow());
        Pump();
        w.osd.clear();
        return w;
    }
};

TEST_F(VideoAreaTest, AreaLeavesTheSkinsGapsAndFramesExceptInFullScreen) {
    AreaWnd& w = Create();
    w.m_skinGeometry.leftGap = 3;
    w.m_skinGeometry.topGap = 4;
    w.m_skinGeometry.rightGap = 5;
    w.m_skinGeometry.bottomGap = 6;
    w.m_nFrameLeft = 10;
    w.m_nFrameTop = 20;
    w.m_nFrameRight = 30;
    w.m_nFrameBottom = 40;
    RECT client{};
    ::GetClientRect(w.m_hWnd, &client);
    POINT origin{0, 0};
    ::ClientToScreen(w.m_hWnd, &origin);
    RECT area{};
    g_setting.nScreenMode = 0;
    w.GetVideoRect(&area);
    EXPECT_EQ(area.left, origin.x + 13);
    EXPECT_EQ(area.top, origin.y + 24);
    EXPECT_EQ(area.right, origin.x + client.right - 35);
    EXPECT_EQ(area.bottom, origin.y + client.bottom - 46);
    g_setting.nScreenMode = 1;
    w.GetVideoRect(&area);
    EXPECT_EQ(area.left, origin.x);
    EXPECT_EQ(area.right, origin.x + client.right);
    EXPECT_EQ(area.bottom, origin.y + client.bottom);
    g_setting.nScreenMode = 0;
}

TEST_F(VideoAreaTest, SizeMessageOncePerNewSizeAndNeverForNothing) {
    AreaWnd& w = Create();
    ::ShowWindow(w.m_hWnd, SW_SHOW);
    // The shown window's first layout is where it starts: not told.
    w.m_bVideoSizeSeen = false;
    w.ShowCurrentVideoSize(RECT{0, 0, 300, 200});
    EXPECT_TRUE(w.osd.empty());
    w.m_lastVideoRect = RECT{0, 0, 0, 0};
    w.ShowCurrentVideoSize(RECT{10, 10, 650, 370});
    w.ShowCurrentVideoSize(RECT{50, 50, 690, 410}); // moved, same size
    w.ShowCurrentVideoSize(RECT{0, 0, 0, 360});     // empty
    w.ShowCurrentVideoSize(RECT{0, 0, 640, 360});   // after an empty one: told again
    EXPECT_EQ(w.osd, (std::vector<std::wstring>{L"Playback Window Size: 640 x 360", L"Playback Window Size: 640 x 360"}));
}

// In full screen the size told is what the monitor shows: a window that had
// the monitor's size before reaches one row past it, which nobody sees.
TEST_F(VideoAreaTest, FullScreenSizeIsWhatTheMonitorShows) {
    AreaWnd& w = Create();
    ::ShowWindow(w.m_hWnd, SW_SHOW);
    w.m_bVideoSizeSeen = true;
    w.m_lastVideoRect = RECT{0, 0, 640, 360};
    g_setting.nScreenMode = 1;
    w.ShowCurrentVideoSize(RECT{0, 0, 1920, 1081});
    g_setting.nScreenMode = 0;
    w.ShowCurrentVideoSize(RECT{0, 0, 1920, 1081}); // a window may reach past the screen
    EXPECT_EQ(w.osd, (std::vector<std::wstring>{L"Playback Window Size: 1920 x 1080",
                                                L"Playback Window Size: 1920 x 1081"}));
}

TEST_F(VideoAreaTest, MovesStepThroughHalvesAndMonitors) {
    AreaWnd& w = Create();
    g_setting.nScreenMode = 0;
    ::SetWindowPos(w.m_hWnd, nullptr, 100, 100, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    w.SendMessage(WM_COMMAND, ID_MOVETO_RIGHT, 0);
    EXPECT_TRUE(Same(WindowRect(w), RECT{960, 0, 1920, 1040}));
    w.SendMessage(WM_COMMAND, ID_MOVETO_RIGHT, 0);
    EXPECT_TRUE(Same(WindowRect(w), RECT{1920, 0, 2880, 1040}));
    // From the left half, left goes back to the previous monitor's right half.
    w.SendMessage(WM_COMMAND, ID_MOVETO_LEFT, 0);
    EXPECT_TRUE(Same(WindowRect(w), RECT{960, 0, 1920, 1040}));
    // From the right half, left restores the window: no longer a half.
    w.SendMessage(WM_COMMAND, ID_MOVETO_LEFT, 0);
    const RECT restored = WindowRect(w);
    EXPECT_FALSE(Same(restored, RECT{0, 0, 960, 1040}));
    EXPECT_FALSE(Same(restored, RECT{960, 0, 1920, 1040}));

    // A full-screen window goes round the monitors; one that covers none stays.
    g_setting.nScreenMode = 1;
    ::SetWindowPos(w.m_hWnd, nullptr, 1920, 0, 1920, 1080, SWP_NOZORDER | SWP_NOACTIVATE);
    w.SendMessage(WM_COMMAND, ID_MOVETO_RIGHT, 0);
    EXPECT_TRUE(Same(WindowRect(w), RECT{0, 0, 1920, 1080}));
    w.SendMessage(WM_COMMAND, ID_MOVETO_LEFT, 0);
    EXPECT_TRUE(Same(WindowRect(w), RECT{1920, 0, 3840, 1080}));
    ::SetWindowPos(w.m_hWnd, nullptr, 5, 5, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    const RECT before = WindowRect(w);
    ASSERT_FALSE(Same(before, RECT{0, 0, 1920, 1080}));
    w.SendMessage(WM_COMMAND, ID_MOVETO_RIGHT, 0);
    EXPECT_TRUE(Same(WindowRect(w), before));
    // One monitor: nothing to go to.
    w.monitors.resize(1);
    ::SetWindowPos(w.m_hWnd, nullptr, 0, 0, 1920, 1080, SWP_NOZORDER | SWP_NOACTIVATE);
    w.SendMessage(WM_COMMAND, ID_MOVETO_RIGHT, 0);
    EXPECT_TRUE(Same(WindowRect(w), RECT{0, 0, 1920, 1080}));
    g_setting.nScreenMode = 0;
}

TEST_F(VideoAreaTest, SeekBarRangeFollowsLengthPlayablePartAndPlayRange) {
    AreaWnd& w = Create();
    auto* bar = w.SkinControlAs<YXConSlider>(200);
    ASSERT_NE(bar, nullptr);
    w.hasGraph = true;
    w.duration = 120LL * 10000000;
    g_setting.llRepeatStart = LLONG_MAX;
    g_setting.llRepeatEnd = LLONG_MIN;
    // A download that has 60 of 120 s: the whole length, only the first 60 s reachable.
    w.UpdateSeekBarRange(120, 60);
    EXPECT_EQ(bar->maximum, 120);
    EXPECT_EQ(bar->restrictOn, 1);
    EXPECT_EQ(bar->rangeStart, 0);
    EXPECT_EQ(bar->rangeEnd, 60);
    EXPECT_EQ(w.UpdateSeekBarRange(120, 120), 120) << "the total as it stood";
    EXPECT_EQ(bar->rangeEnd, 120);
    // A play range narrows what can be reached.
    w.m_nPlayRangeStart = 10;
    w.m_nPlayRangeEnd = 100;
    w.UpdateSeekBarRange(120, 90);
    EXPECT_EQ(bar->rangeStart, 10);
    EXPECT_EQ(bar->rangeEnd, 90);
    w.m_nPlayRangeStart = w.m_nPlayRangeEnd = -1;
    // A-B marks stay on the bar while they are set.
    g_setting.llRepeatStart = 30LL * 10000000;
    w.CBaseWnd::SetSeekBarRepeatMarks(30, 120);
    w.UpdateSeekBarRange(120, 120);
    EXPECT_EQ(bar->rangeStart, 30);
    g_setting.llRepeatStart = LLONG_MAX;
    // Nothing open: an empty bar.
    w.UpdateSeekBarRange(0, 0);
    EXPECT_EQ(bar->maximum, 0);
    EXPECT_EQ(bar->restrictOn, 0);
}

// A network stream's bar on the main tick: only the window the stream holds
// can be reached; a live stream without a length still gets a bar as long as
// its window reaches. A stream that reports no window keeps its length.
TEST_F(VideoAreaTest, NetworkStreamSeekBarIsTheStreamsSeekableWindow) {
    AreaWnd& w = Create();
    auto* bar = w.SkinControlAs<YXConSlider>(200);
    ASSERT_NE(bar, nullptr);
    g_setting.llRepeatStart = LLONG_MAX;
    g_setting.llRepeatEnd = LLONG_MIN;
    w.hasGraph = true;
    w.playbackState = 4;
    w.graphKind = 8;
    struct Case {
        const char* name;
        LONGLONG duration;
        std::optional<std::pair<LONGLONG, LONGLONG>> window;
        int maximum, start, end, clamp;
    };
    const Case cases[] = {
        {"live, no length", 0, std::pair<LONGLONG, LONGLONG>{1000000000, 1600000000}, 160, 100, 160, 0},
        {"with a length", 3000000000, std::pair<LONGLONG, LONGLONG>{0, 1200000000}, 300, 0, 120, 0},
        {"no window", 3000000000, std::nullopt, 300, 0, 300, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.duration = c.duration;
        w.playable = c.duration;
        w.seekable = c.window;
        w.SendMessage(WM_TIMER, 1, 0);
        EXPECT_EQ(bar->minimum, 0);
        EXPECT_EQ(bar->maximum, c.maximum);
        EXPECT_EQ(bar->restrictOn, 1);
        EXPECT_EQ(bar->rangeStart, c.start);
        EXPECT_EQ(bar->rangeEnd, c.end);
        EXPECT_EQ(bar->clampToRange, c.clamp);
    }
    w.hasGraph = false;
}

} // namespace
} // namespace pagestest
