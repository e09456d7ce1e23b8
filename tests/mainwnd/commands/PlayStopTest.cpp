// Play/pause, play and stop: what each leads to in the graph, the playlist and the window.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OpenMediaSrc.h"

namespace commandstest {
namespace {

// The calls that play, pause and stop can lead to, in order.
std::vector<std::wstring> Effects(const HandlerWnd& w) {
    std::vector<std::wstring> out;
    // A call is kept whole when it begins with one of these names, so its arguments can be
    // compared too: "GraphStopAt 0" matches on its first 11 characters. None of the names begins
    // another, so a call is added once at most, and calls with other names are left out of the
    // result.
    for (const auto& c : w.calls)
        for (const wchar_t* p : {L"PlayFirstPlaylistItem", L"GraphTogglePlayPause", L"GraphPlay", L"GraphStopAt",
                                 L"RequestCloseMedia", L"ShowLogoScreen"})
            if (c.compare(0, wcslen(p), p) == 0) out.push_back(c);
    return out;
}

class PlayStopTest : public CommandsFixture {
protected:
    // The settings are global and the stop table writes two of them, so each window starts with
    // closing on stop, the logo and borderless mode off, whatever ran before.
    HandlerWnd& Ready() {
        HandlerWnd& w = Create();
        g_setting.bCloseWhenStop = 0;
        g_setting.bLogoInReady2 = 0;
        g_setting.bBorderlessMode = 0;
        return w;
    }
    // SendMessage returns only after the window has handled the command, so a test can check the
    // results on its next line.
    void Command(HandlerWnd& w, int id) { w.SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }
};

TEST_F(PlayStopTest, PlayPauseTable) {
    struct Row {
        const char* name;
        int currentItem;
        size_t entries;
        bool graph;
        int logo;
        std::vector<std::wstring> effects;
    };
    const Row rows[] = {
        {"no current entry, a playlist", 0, 2, false, 0, {L"PlayFirstPlaylistItem"}},
        {"an open file", 1, 1, true, 0, {L"GraphTogglePlayPause"}},
        {"an open file under the logo", 1, 1, true, 1, {L"GraphTogglePlayPause", L"ShowLogoScreen 0"}},
        {"a current entry without a graph object", 1, 1, false, 0, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        HandlerWnd& w = Ready();
        w.currentItem = r.currentItem;
        // Repeats one path, as only the number of entries matters here: the first row gets two
        // entries while its current item is 0, which stands for no current entry.
        w.playlist.assign(r.entries, L"/m/a.mkv");
        w.hasGraph = r.graph;
        w.playbackState = r.graph ? 4 : 0;
        w.m_bLogoScreen = r.logo;
        Command(w, ID_PLAYPAUSE);
        EXPECT_EQ(Effects(w), r.effects);
        // GoogleTest calls these two once per test, not per row, so the loop does it by hand. The
        // last SetUp leaves a fixture for the framework's own TearDown.
        TearDown();
        SetUp();
    }
}

// What the stop leads to, and its answer (the remote control's "ok" or
// "false"): the engine's, true also when the media was closed instead.
TEST_F(PlayStopTest, StopTable) {
    struct Row {
        const char* name;
        int state;
        int kind;
        int closeWhenStop;
        // In seconds, with -1 for no play range. The graph counts in units of 100 ns, so 40
        // becomes 40 * 10000000 = 400000000 in the expected call, and -1 becomes a stop at 0.
        int rangeStart;
        int logo;
        bool engineStops;
        std::vector<std::wstring> effects;
        BOOL answer;
    };
    const Row rows[] = {
        {"playing file", 4, 0, 0, -1, 0, true, {L"GraphStopAt 0"}, TRUE},
        {"the engine refuses", 4, 0, 0, -1, 0, false, {L"GraphStopAt 0"}, FALSE},
        {"play range from 40 s", 4, 0, 0, 40, 0, true, {L"GraphStopAt 400000000"}, TRUE},
        {"close when stop", 4, 0, 1, -1, 0, false, {L"RequestCloseMedia"}, TRUE},
        {"still opening", 1, 0, 0, -1, 0, false, {L"RequestCloseMedia"}, TRUE},
        {"flash content", 4, 2, 0, -1, 0, true, {L"RequestCloseMedia"}, TRUE},
        {"logo after stop", 3, 0, 0, -1, 1, true, {L"GraphStopAt 0", L"ShowLogoScreen 1"}, TRUE},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        HandlerWnd& w = Ready();
        w.hasGraph = true;
        w.playbackState = r.state;
        w.graphKind = r.kind;
        // Two of the closing rows set this to false and still expect TRUE, which shows that their
        // answer does not come from the engine.
        w.transportResult = r.engineStops;
        g_setting.bCloseWhenStop = r.closeWhenStop;
        g_setting.bLogoInReady2 = r.logo;
        w.m_nPlayRangeStart = r.rangeStart;
        // Called directly and not through ID_STOP, because the answer is checked as well as the
        // calls.
        EXPECT_EQ(w.StopPlayback(), r.answer);
        EXPECT_EQ(Effects(w), r.effects);
        TearDown();
        SetUp();
    }
}

TEST_F(PlayStopTest, StopKeepsTheFurthestPosition) {
    HandlerWnd& w = Ready();
    w.hasGraph = true;
    w.playbackState = 4;
    COpenMediaSrc request;
    request.m_nMaxPosition = 10;
    // The window only borrows this local object. It outlives the test body, so the pointer must be
    // null again before the request goes out of scope.
    w.m_pOpenMediaSrc = &request;
    w.position = 505000000; // 50.5 s
    Command(w, ID_STOP);
    // Kept in whole seconds: 505000000 / 10000000 = 50.5 is stored as 50, which replaces the 10.
    EXPECT_EQ(request.m_nMaxPosition, 50);
    // 30 s lies before the stored 50, so the second stop must not lower it.
    w.position = 300000000;
    Command(w, ID_STOP);
    EXPECT_EQ(request.m_nMaxPosition, 50);
    w.m_pOpenMediaSrc = nullptr;
    // Without a graph object stop reports failure.
    w.hasGraph = false;
    EXPECT_FALSE(w.StopPlayback());
}

TEST_F(PlayStopTest, PlayNeverPauses) {
    HandlerWnd& w = Ready();
    w.currentItem = 1;
    w.playlist = {L"/m/a.mkv"};
    w.hasGraph = true;
    w.playbackState = 3;
    EXPECT_TRUE(w.StartPlayback());
    // A toggle would show up here as GraphTogglePlayPause, since Effects looks for both names.
    EXPECT_EQ(Effects(w), (std::vector<std::wstring>{L"GraphPlay 1"}));
    w.calls.clear();
    // With no current entry the playlist decides, even though a graph object is still there.
    w.currentItem = 0;
    w.StartPlayback();
    EXPECT_EQ(Effects(w), (std::vector<std::wstring>{L"PlayFirstPlaylistItem"}));
}

} // namespace
} // namespace commandstest
