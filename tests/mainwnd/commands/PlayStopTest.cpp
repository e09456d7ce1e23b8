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
    for (const auto& c : w.calls)
        for (const wchar_t* p : {L"PlayFirstPlaylistItem", L"GraphTogglePlayPause", L"GraphPlay", L"GraphStopAt",
                                 L"RequestCloseMedia", L"ShowLogoScreen"})
            if (c.compare(0, wcslen(p), p) == 0) out.push_back(c);
    return out;
}

class PlayStopTest : public CommandsFixture {
protected:
    HandlerWnd& Ready() {
        HandlerWnd& w = Create();
        g_setting.bCloseWhenStop = 0;
        g_setting.bLogoInReady2 = 0;
        g_setting.bBorderlessMode = 0;
        return w;
    }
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
        w.playlist.assign(r.entries, L"/m/a.mkv");
        w.hasGraph = r.graph;
        w.playbackState = r.graph ? 4 : 0;
        w.m_bLogoScreen = r.logo;
        Command(w, ID_PLAYPAUSE);
        EXPECT_EQ(Effects(w), r.effects);
        TearDown();
        SetUp();
    }
}

TEST_F(PlayStopTest, StopTable) {
    struct Row {
        const char* name;
        int state;
        int kind;
        int closeWhenStop;
        int rangeStart;
        int logo;
        std::vector<std::wstring> effects;
    };
    const Row rows[] = {
        {"playing file", 4, 0, 0, -1, 0, {L"GraphStopAt 0"}},
        {"play range from 40 s", 4, 0, 0, 40, 0, {L"GraphStopAt 400000000"}},
        {"close when stop", 4, 0, 1, -1, 0, {L"RequestCloseMedia"}},
        {"still opening", 1, 0, 0, -1, 0, {L"RequestCloseMedia"}},
        {"flash content", 4, 2, 0, -1, 0, {L"RequestCloseMedia"}},
        {"logo after stop", 3, 0, 0, -1, 1, {L"GraphStopAt 0", L"ShowLogoScreen 1"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        HandlerWnd& w = Ready();
        w.hasGraph = true;
        w.playbackState = r.state;
        w.graphKind = r.kind;
        g_setting.bCloseWhenStop = r.closeWhenStop;
        g_setting.bLogoInReady2 = r.logo;
        w.m_nPlayRangeStart = r.rangeStart;
        Command(w, ID_STOP);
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
    w.m_pOpenMediaSrc = &request;
    w.position = 505000000; // 50.5 s
    Command(w, ID_STOP);
    EXPECT_EQ(request.m_nMaxPosition, 50);
    w.position = 300000000;
    Command(w, ID_STOP);
    EXPECT_EQ(request.m_nMaxPosition, 50);
    w.m_pOpenMediaSrc = nullptr;
    // Without a graph object stop reports failure.
    w.hasGraph = false;
    EXPECT_FALSE(w.StopPlayback());
}

// The stop's answer (the remote control's "ok" or "false") is the engine's:
// true when it stopped or the media was closed instead, false when it refused.
TEST_F(PlayStopTest, StopAnswersWhetherTheEngineStopped) {
    struct Row {
        const char* name;
        int state;
        int closeWhenStop;
        bool engineStops;
        BOOL answer;
    };
    const Row rows[] = {
        {"the engine stops", 4, 0, true, TRUE},
        {"the engine refuses", 4, 0, false, FALSE},
        {"closed instead", 4, 1, false, TRUE},
        {"still opening, closed", 1, 0, false, TRUE},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        HandlerWnd& w = Ready();
        w.hasGraph = true;
        w.playbackState = r.state;
        g_setting.bCloseWhenStop = r.closeWhenStop;
        w.transportResult = r.engineStops;
        EXPECT_EQ(w.StopPlayback(), r.answer);
        TearDown();
        SetUp();
    }
}

TEST_F(PlayStopTest, PlayNeverPauses) {
    HandlerWnd& w = Ready();
    w.currentItem = 1;
    w.playlist = {L"/m/a.mkv"};
    w.hasGraph = true;
    w.playbackState = 3;
    EXPECT_TRUE(w.StartPlayback());
    EXPECT_EQ(Effects(w), (std::vector<std::wstring>{L"GraphPlay 1"}));
    w.calls.clear();
    w.currentItem = 0;
    w.StartPlayback();
    EXPECT_EQ(Effects(w), (std::vector<std::wstring>{L"PlayFirstPlaylistItem"}));
}

} // namespace
} // namespace commandstest
