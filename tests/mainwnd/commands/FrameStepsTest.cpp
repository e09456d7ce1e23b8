// Subtitle-cue seeks (the cue on show is skipped going back) and frame steps
// (only paused or playing; back only on a file source).

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "lang/ResourceIds.h"

#include <climits>

namespace commandstest {
namespace {

// Cues at fixed times (100-ns units), each shown until the next starts.
class CueSubtitle : public ISubtitle {
public:
    // Must be in ascending order: both searches below take the first match in scan order and would
    // pick the wrong cue otherwise.
    std::vector<int64_t> cues;
    bool SetSyncOffset(int64_t) override { return true; }
    int64_t GetSyncOffset() override { return 0; }
    bool GetLanguages(int* count, SubtitleLanguageEntry*) override {
        *count = 0;
        return true;
    }
    bool GetTracks(int*, SubtitleTrackEntry*) override { return false; }
    bool SelectLanguage(int) override { return true; }
    SubtitleLanguageEntry* GetCurrentLanguage(SubtitleLanguageEntry* out) override { return out; }
    int GetKind() override { return SubtitleKindText; }
    // Scans from the last cue down, so the first start at or before the time is the cue on show.
    // With cues at 10, 20 and 30 s, a time of 25 s gives start 20 s and stop 30 s; the last cue
    // stops at INT64_MAX. Before the first cue, or with no cues, it returns false and leaves the
    // outputs alone. The text pointer is not set, so a caller may use only the times.
    bool GetText(int64_t time, wchar_t** text, int64_t* start, int64_t* stop) override {
        for (size_t i = cues.size(); i-- > 0;)
            if (cues[i] <= time) {
                *start = cues[i];
                *stop = i + 1 < cues.size() ? cues[i + 1] : INT64_MAX;
                return true;
            }
        return false;
    }
    int Render(int64_t, BITMAPINFOHEADER*, void**, int64_t*, int64_t*, float) override { return RenderNothing; }
    bool SetFrameSize(int, int) override { return true; }
    bool SetStyle(const SubtitleRenderStyle*) override { return true; }
    bool SetCentered(const int*) override { return true; }
    // Direction 0 looks forward, any other value back. Both comparisons are strict, so a cue
    // starting exactly at the time is not its own neighbour: forward from 30 s with the last cue
    // at 30 s finds none. INT64_MAX stands for no cue.
    int64_t GetAdjacentCueTime(int direction, int64_t time, int) override {
        if (direction == 0) {
            for (int64_t c : cues)
                if (c > time) return c;
        } else {
            for (size_t i = cues.size(); i-- > 0;)
                if (cues[i] < time) return cues[i];
        }
        return INT64_MAX;
    }
    // Frees nothing, because the test keeps the object on its stack.
    ISubtitle* DeletingDestructor(unsigned) override { return this; }
};

class FrameStepsTest : public CommandsFixture {
protected:
    // The subtitle is a local of the test body and is already gone here, so the window must drop
    // its pointer before the base class takes the window down. wnd is null if a test made no
    // window.
    void TearDown() override {
        if (wnd) wnd->m_pSubtitle = nullptr;
        CommandsFixture::TearDown();
    }
    // SendMessage returns only after the command is handled, so a test can check the results on
    // the next line.
    void Command(int id) { wnd->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }
};

TEST_F(FrameStepsTest, CueSeeks) {
    constexpr int64_t s = 10000000;
    CueSubtitle subtitle;
    subtitle.cues = {10 * s, 20 * s, 30 * s};
    HandlerWnd& w = Create();
    w.hasGraph = true;
    // The command has to get through while m_pSubtitle is still unset; the loop clears the seeks
    // before its own checks.
    Command(ID_SUBFF); // no subtitle: nothing
    w.m_pSubtitle = &subtitle;
    struct Row {
        int command;
        int64_t position;
        // In seconds, while position is in 100-ns units.
        double target; // -1: no seek
    };
    // Going back from 25 s must give 10, not 20: the search has to start from the start of the cue
    // on show, not from the position itself. Going forward from exactly 30 s finds no later cue,
    // so no seek is recorded.
    const Row rows[] = {
        {ID_SUBFF, 12 * s, 20},  {ID_SUBFF, 30 * s, -1}, {ID_SUBFF, 0, -1},
        {ID_SUBREW, 25 * s, 10}, // the cue at 20 s is on show: the one before it
        {ID_SUBREW, 15 * s, -1}, // showing the first cue: nothing before it
        {ID_SUBREW, 5 * s, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.command << " at " << r.position);
        w.seeks.clear();
        w.position = r.position;
        Command(r.command);
        if (r.target < 0)
            EXPECT_TRUE(w.seeks.empty());
        else
            EXPECT_EQ(w.seeks, (std::vector<std::pair<double, int>>{{r.target, 0}}));
    }
}

// In full screen the cue seeks bring up the control bar first, as the other
// seek keys do, also when there is nothing to seek.
TEST_F(FrameStepsTest, CueSeeksBringUpTheFullScreenControlBar) {
    // Neither a graph nor a subtitle is set, so the panel call can't depend on a seek taking
    // place.
    HandlerWnd& w = Create();
    g_setting.bPopupControlBarWhenControlAtFullScreen = 1;
    for (int id : {ID_SUBFF, ID_SUBREW}) {
        SCOPED_TRACE(id);
        for (int mode : {0, 1}) {
            g_setting.nScreenMode = mode;
            w.calls.clear();
            Command(id);
            // Exactly one call in full screen and none in a window, although the popup setting is
            // on in both rounds.
            EXPECT_EQ(w.Count(L"ShowOverlayPanels 1,1,0,0,1,0"), mode ? 1u : 0u);
        }
    }
    // g_setting is global and outlives the window, so the test puts back both values it changed.
    g_setting.nScreenMode = 0;
    g_setting.bPopupControlBarWhenControlAtFullScreen = 0;
}

TEST_F(FrameStepsTest, FrameStepsTable) {
    mainwndtest::ScratchFolder scratch;
    // A path inside a real folder: the rows set it against a URL and against the folder itself,
    // which are both refused for the step back.
    const std::wstring file = scratch.File(L"clip.mkv");
    struct Row {
        int command;
        int state;
        std::wstring source;
        int format;
        const wchar_t* step; // recorded step, or null
        const wchar_t* osd;  // null: none
    };
    // States 3 and 4 let a step through. In state 2 the command is silent, while a step back
    // refused for its source or format shows a message. Format 48 against 58, with the same file
    // and state, shows that the format alone can refuse it.
    const Row rows[] = {
        {ID_STEP_FRAME, 3, file, 58, L"GraphStepFrame", L"Next frame"},
        {ID_STEP_FRAME, 4, file, 58, L"GraphStepFrame", L"Next frame"},
        {ID_STEP_FRAME, 2, file, 58, nullptr, nullptr},
        {ID_STEP_FRAME_BACK, 3, file, 58, L"GraphStepFrame back", L"Previous frame"},
        {ID_STEP_FRAME_BACK, 2, file, 58, nullptr, nullptr},
        {ID_STEP_FRAME_BACK, 3, file, 48, nullptr, L"Unable to move to previous frame."},
        {ID_STEP_FRAME_BACK, 3, L"http://host/live.ts", 58, nullptr, L"Unable to move to previous frame."},
        {ID_STEP_FRAME_BACK, 3, scratch.Path(), 58, nullptr, L"Unable to move to previous frame."},
    };
    HandlerWnd& w = Create();
    w.hasGraph = true;
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.command << " state " << r.state << " format " << r.format);
        w.calls.clear();
        w.osd.clear();
        w.playbackState = r.state;
        w.mediaPath = r.source;
        w.formatCode = r.format;
        Command(r.command);
        // The search text also matches "GraphStepFrame back", and the whole list is compared, so a
        // step in the wrong direction or a second step fails the row.
        EXPECT_EQ(w.With(L"GraphStepFrame"), r.step ? std::vector<std::wstring>{r.step} : std::vector<std::wstring>{});
        EXPECT_EQ(w.osd, r.osd ? std::vector<std::wstring>{r.osd} : std::vector<std::wstring>{});
    }
}

} // namespace
} // namespace commandstest
