// On-screen messages and the window's timers, run on the window layer's
// manual clock: where a message goes by its flags, how long it stays, the
// refresh, the play-information line, the delayed form, and the main tick's
// play range, buffering notice, A-B repeat and clock.

#include "tests/mainwnd/MainWndTestSupport.h"

#include "app/GlobalSetting.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"

#ifdef VEK_MAINWND_TEST_SKIN
#include "skin/YXConSlider.h"
#endif

#include <set>
#include <tuple>

namespace osdtimers_test {

using namespace mainwndtest;

class OsdTimers : public MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        vek::user::UseManualClock(true, 100000);
        g_setting.msgKeepTime = 2000;
        Create();
        // Only the timers a test starts.
        wnd->KillTimer(mainwnd::kTimerMain);
        wnd->KillTimer(mainwnd::kTimerSecond);
        Pump();
    }
    void TearDown() override {
        MainWndFixture::TearDown();
        vek::user::UseManualClock(false);
    }
    void Advance(DWORD ms) {
        vek::user::AdvanceClock(ms);
        Pump();
    }
};

TEST_F(OsdTimers, FlagsChooseWhereTheMessageGoesAndWhatClearsIt) {
    struct Case {
        int flags;
        bool line, video;
    };
    const Case cases[] = {{0, true, true}, {1, false, true}, {2, true, false}, {3, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        wnd->ShowOsdText(0, L"");
        Advance(5000);
        wnd->ShowOsdText(c.flags, L"Volume 40%");
        EXPECT_EQ(wnd->m_strOsdLineShown, c.line ? L"Volume 40%" : L"");
        EXPECT_EQ(wnd->videoText, c.video ? L"Volume 40%" : L"");
        Advance(1999);
        EXPECT_EQ(wnd->m_strOsdLineShown, c.line ? L"Volume 40%" : L"");
        Advance(1);
        EXPECT_EQ(wnd->m_strOsdLineShown, L"");
        EXPECT_EQ(wnd->videoText, L"");
    }
}

TEST_F(OsdTimers, RefreshKeepsTheClearingTimeOfTheFirstShowing) {
    wnd->ShowOsdText(0, L"Pause");
    Advance(1500);
    wnd->ShowOsdText(0, L"");
    wnd->ShowOsdText(3, L"Hidden"); // shows nothing, starts nothing, but is the last text
    EXPECT_EQ(wnd->videoText, L"");
    wnd->ShowOsdText(0, L"__msg_refresh__");
    EXPECT_EQ(wnd->videoText, L"Hidden");
    EXPECT_EQ(wnd->m_strOsdLineShown, L"Hidden");
    Advance(600); // the timers of the empty text shown at 1500 ms end at 3500 ms
    EXPECT_EQ(wnd->videoText, L"Hidden");
    Advance(1400);
    EXPECT_EQ(wnd->videoText, L"");
}

// The clearing timers' own empty texts start no further clearing: the timers
// stop for good until the next message (they ran every msgKeepTime forever).
TEST_F(OsdTimers, ClearingStopsItsTimers) {
    wnd->ShowOsdText(0, L"Volume 40%");
    Advance(2000);
    EXPECT_EQ(wnd->videoText, L"");
    EXPECT_FALSE(wnd->KillTimer(mainwnd::kTimerClearMessageLine));
    EXPECT_FALSE(wnd->KillTimer(mainwnd::kTimerClearVideoMessage));
    // An empty text with no clearing to come starts none either.
    wnd->ShowOsdText(0, L"");
    EXPECT_FALSE(wnd->KillTimer(mainwnd::kTimerClearMessageLine));
    EXPECT_FALSE(wnd->KillTimer(mainwnd::kTimerClearVideoMessage));
}

TEST_F(OsdTimers, PlayInformationLineStandsInFrontInTheVideoOnly) {
    wnd->SetOsdPrefix(0, L"00:01:00 (10.0%)");
    wnd->ShowOsdText(0, L"Stop");
    EXPECT_EQ(wnd->videoText, L"00:01:00 (10.0%) ]\n[ Stop");
    EXPECT_EQ(wnd->m_strOsdLineShown, L"Stop");
    wnd->ShowOsdText(0, L"");
    EXPECT_EQ(wnd->videoText, L"00:01:00 (10.0%)");
}

TEST_F(OsdTimers, DelayedMessageWithCursorFlagIsDroppedWhenTheMouseMoved) {
    vek::user::SendMouseMove(POINT{10, 10});
    wnd->ShowOsdMessageDelayed(300, OSD_IF_CURSOR_STILL, L"%d sec", 12);
    vek::user::SendMouseMove(POINT{40, 40});
    Advance(300);
    EXPECT_EQ(wnd->videoText, L"");
    wnd->ShowOsdMessageDelayed(300, 0, L"%d sec", 13);
    vek::user::SendMouseMove(POINT{50, 50});
    Advance(300);
    EXPECT_EQ(wnd->videoText, L"13 sec");
}

TEST_F(OsdTimers, FormatsFromOutsideNeverReadArgumentsWrongly) {
    wnd->ShowOsdMessage(0, L"%s%n%d", L"a");
    EXPECT_EQ(wnd->videoText.substr(0, 1), L"a");
    wnd->ShowOsdMessage(0, L"%d%%", 50);
    EXPECT_EQ(wnd->videoText, L"50%");
}

TEST(PlayInfoText, FormsByPlayableLength) {
    UseEnglishTexts();
    EXPECT_EQ(mainwnd::PlayInfoText(61, 3600, 3600, L"(1.7%)", L""), L"00:01:01 / 01:00:00 (1.7%)");
    EXPECT_EQ(mainwnd::PlayInfoText(61, 3600, 3600, L"(1.7%)", L"Film"), L"00:01:01 / 01:00:00 (1.7%) / Film");
    // 500 hours: above the bound the total is left out; the bound is on the playable length.
    EXPECT_EQ(mainwnd::PlayInfoText(61, 1800000, 1800000, L"(0.0%)", L""), L"00:01:01 (0.0%)");
    EXPECT_EQ(mainwnd::PlayInfoText(61, 3600, 0, L"(1.7%)", L"T"), L"00:01:01 (1.7%) / T");
    EXPECT_EQ(mainwnd::PlayInfoText(61, 3600, 431999, L"x", L""), L"00:01:01 / 01:00:00 x");
    EXPECT_EQ(mainwnd::PlayInfoText(61, 3600, 432000, L"x", L""), L"00:01:01 x");
}

TEST(Watermark, PlacementCodes) {
    static int sixCalls = 0, fourCalls = 0;
    std::set<std::pair<int, int>> six, four;
    for (int i = 0; i < 12; ++i) {
        auto p = mainwnd::PlaceWatermark(-2, 30, +[] { return sixCalls++; });
        six.insert({p.x, p.y});
        auto q = mainwnd::PlaceWatermark(30, -1, +[] { return fourCalls++; });
        four.insert({q.x, q.y});
    }
    EXPECT_EQ(six, (std::set<std::pair<int, int>>{{0, 0}, {100, 0}, {0, 50}, {100, 50}, {100, 100}, {0, 100}}));
    EXPECT_EQ(four, (std::set<std::pair<int, int>>{{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
    auto kept = mainwnd::PlaceWatermark(30, 70, +[] { return 0; });
    EXPECT_EQ(kept.x, 30);
    EXPECT_EQ(kept.y, 70);
    // 50 % of a 400-wide visible part at 100 of 600 pixels: 300 px, 5 px in -> 295 px = 49 %.
    EXPECT_EQ(mainwnd::WatermarkAxisInCrop(50, 100, 400, 600), 49);
    // 10 %: 140 px, 20 px in -> 160 px = 26 %.
    EXPECT_EQ(mainwnd::WatermarkAxisInCrop(10, 100, 400, 600), 26);
    EXPECT_EQ(mainwnd::WatermarkAxisInCrop(10, 0, 600, 600), 10);
}

TEST(Watermark, WherePictureLiesAfterTheFilterCrop) {
    struct Case {
        const char* name;
        mainwnd::CropGeometry crop;
        int w, h;
        mainwnd::CropAxis x, y;
    };
    auto geometry = [](int method, double ratio, int pos, int l, int r, int t, int b) {
        mainwnd::CropGeometry g;
        g.method = method;
        g.ratio = ratio;
        g.imagePos = pos;
        g.left = l;
        g.right = r;
        g.top = t;
        g.bottom = b;
        return g;
    };
    const Case cases[] = {
        // 4:3 picture padded to 16:9: 640 x 480 in 853 x 480, centred.
        {"pad wider, centred", geometry(1, 16.0 / 9.0, 50, 0, 0, 0, 0), 640, 480, {106, 640, 853}, {0, 480, 480}},
        {"pad wider, at the left", geometry(1, 16.0 / 9.0, 0, 0, 0, 0, 0), 640, 480, {0, 640, 853}, {0, 480, 480}},
        {"pad wider, at the right", geometry(1, 16.0 / 9.0, 100, 0, 0, 0, 0), 640, 480, {213, 640, 853}, {0, 480, 480}},
        // 16:9 picture padded to 4:3: 1280 x 720 in 1280 x 960.
        {"pad taller", geometry(1, 4.0 / 3.0, 50, 0, 0, 0, 0), 1280, 720, {0, 1280, 1280}, {120, 720, 960}},
        {"borders added", geometry(3, 0, 50, 10, 30, 4, 0), 640, 480, {10, 640, 680}, {4, 480, 484}},
        {"margins cut", geometry(3, 0, 50, -10, -30, 0, -20), 640, 480, {0, 600, 600}, {0, 460, 460}},
        {"cut to the ratio keeps it whole", geometry(2, 16.0 / 9.0, 50, 0, 0, 0, 0), 640, 480, {0, 640, 640},
         {0, 480, 480}},
        {"no picture", geometry(1, 16.0 / 9.0, 50, 0, 0, 0, 0), 0, 480, {0, 0, 0}, {0, 480, 480}},
    };
    for (const Case& c : cases) {
        mainwnd::CropAxis x, y;
        mainwnd::CropAxes(c.w, c.h, c.crop, x, y);
        EXPECT_EQ(std::make_tuple(x.offset, x.visible, x.whole), std::make_tuple(c.x.offset, c.x.visible, c.x.whole))
            << c.name;
        EXPECT_EQ(std::make_tuple(y.offset, y.visible, y.whole), std::make_tuple(c.y.offset, c.y.visible, c.y.whole))
            << c.name;
    }
    // A watermark at the right edge of a padded picture stays on the picture, not on the bar.
    mainwnd::CropAxis x, y;
    mainwnd::CropAxes(640, 480, geometry(1, 16.0 / 9.0, 50, 0, 0, 0, 0), x, y);
    const int right = mainwnd::WatermarkAxisInCrop(100, x.offset, x.visible, x.whole);
    EXPECT_LE(right * x.whole / 100, x.offset + x.visible);
    EXPECT_GE(right * x.whole / 100, x.offset + x.visible - 20);
}

TEST_F(OsdTimers, ABRepeatJumpsOnceUntilTheSeekLands) {
    wnd->hasGraph = true;
    wnd->repeatRange = true;
    wnd->repeatStart = 60 * 10000000LL;
    wnd->repeatEnd = 70 * 10000000LL;
    wnd->SetTimer(mainwnd::kTimerRepeatWatch, 100);
    wnd->position = 65 * 10000000LL;
    Advance(100);
    EXPECT_EQ(wnd->Count(L"SeekTo"), 0u);
    wnd->position = 71 * 10000000LL;
    Advance(100);
    EXPECT_TRUE(wnd->Has(L"SeekTo 60.000 0"));
    EXPECT_EQ(wnd->videoText, L"A-B Repeat: 00:01:00 ~ 00:01:10");
    Advance(100); // the seek has not landed: no second jump
    Advance(100);
    EXPECT_EQ(wnd->Count(L"SeekTo"), 1u);
    wnd->position = 61 * 10000000LL;
    Advance(100);
    wnd->position = 72 * 10000000LL;
    Advance(100);
    EXPECT_EQ(wnd->Count(L"SeekTo"), 2u);
    wnd->repeatRange = false;
    Advance(100);
    wnd->position = 90 * 10000000LL;
    Advance(100);
    EXPECT_EQ(wnd->Count(L"SeekTo"), 2u); // the watch stopped itself
}

// After the jump to A the position can go on reading the old place past B
// until the seek's first samples play, or start at the key frame before A: the
// watch waits for the jump to show instead of starting the seek over at every
// tick (which played the range in bursts of a tick). A range shorter than a
// tick, played out between two ticks, is jumped again.
TEST_F(OsdTimers, ABRepeatWaitsForTheJumpToShowInThePosition) {
    constexpr LONGLONG kMs = 10000;
    wnd->hasGraph = true;
    wnd->repeatRange = true;
    wnd->repeatStart = 60000 * kMs;
    wnd->repeatEnd = 70000 * kMs;
    wnd->SetTimer(mainwnd::kTimerRepeatWatch, 100);
    struct Step {
        LONGLONG positionMs; // what the graph reads at the tick
        size_t seeks;        // the jumps to A so far
    };
    const Step steps[] = {
        {65000, 0}, {70050, 1},                         // B passed: the jump
        {70150, 1}, {70250, 1}, {70350, 1}, {70450, 1}, // the old position, moving on
        {59500, 1}, {59600, 1},                         // the key frame before A
        {60100, 1}, {69900, 1}, {70020, 2}, {70120, 2}, // landed, played, B passed again
        {60000, 2}, {70100, 3},                         // and once more
    };
    for (const Step& step : steps) {
        wnd->position = step.positionMs * kMs;
        Advance(100);
        EXPECT_EQ(wnd->Count(L"SeekTo"), step.seeks) << "at " << step.positionMs << " ms";
    }
    EXPECT_TRUE(wnd->Has(L"SeekTo 60.000 0"));
    // A range of 50 ms: the position after the jump passes B before any tick sees it inside.
    wnd->repeatEnd = 60050 * kMs;
    const Step shortRange[] = {{60000, 3}, {60120, 4}, {60180, 4}, {60090, 5}};
    for (const Step& step : shortRange) {
        wnd->position = step.positionMs * kMs;
        Advance(100);
        EXPECT_EQ(wnd->Count(L"SeekTo"), step.seeks) << "at " << step.positionMs << " ms of the short range";
    }
}

#ifdef VEK_MAINWND_TEST_SKIN
// The main tick with a seek bar: the play range ends like the file, and a
// progressive download that plays into its end is announced and then paused.
TEST_F(OsdTimers, MainTickEndsThePlayRangeAndWatchesTheBuffer) {
    struct Case {
        const char* name;
        int rangeStart, rangeEnd;
        int position, duration, playable; // seconds
        int formatCode, playbackState, entries;
        bool stopped;       // stopped at the range start, the end of playback run
        std::wstring text;  // the notice over the picture
        bool paused;
    };
    const Case cases[] = {
        {"range end reached", 10, 20, 20, 100, 100, 58, 4, 1, true, L"", false},
        {"inside the range", 10, 20, 19, 100, 100, 58, 4, 1, false, L"", false},
        {"range without its end", 10, -1, 500, 900, 900, 58, 4, 1, false, L"", false},
        {"five seconds of buffer", -1, -1, 35, 100, 40, 6, 4, 1, false, L"Remaining buffering time: 5 sec", false},
        {"two seconds of buffer", -1, -1, 38, 100, 40, 7, 4, 1, false, L"Remaining buffering time: 2 sec", true},
        {"played past the buffer", -1, -1, 41, 100, 40, 13, 4, 1, false, L"Remaining buffering time: -1 sec", true},
        {"six seconds of buffer", -1, -1, 34, 100, 40, 6, 4, 1, false, L"", false},
        {"two entries in the list", -1, -1, 38, 100, 40, 6, 4, 2, false, L"", false},
        {"a local file", -1, -1, 38, 100, 40, 58, 4, 1, false, L"", false},
        {"paused already", -1, -1, 38, 100, 40, 6, 3, 1, false, L"", false},
        {"at the start", -1, -1, 0, 100, 2, 6, 4, 1, false, L"", false},
        {"all of it downloaded", -1, -1, 98, 100, 100, 6, 4, 1, false, L"", false},
    };
    YXConSlider seekBar(nullptr);
    wnd->m_skinControls[mainwnd::kSkinSeekSlider] = &seekBar;
    wnd->hasGraph = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wnd->m_nPlayRangeStart = c.rangeStart;
        wnd->m_nPlayRangeEnd = c.rangeEnd;
        wnd->position = c.position * 10000000LL;
        wnd->duration = c.duration * 10000000LL;
        wnd->playable = c.playable * 10000000LL;
        wnd->formatCode = c.formatCode;
        wnd->playbackState = c.playbackState;
        wnd->playlist.assign(c.entries, L"http://example.invalid/a.mp4");
        wnd->videoText.clear();
        wnd->calls.clear();
        wnd->OnTimer(mainwnd::kTimerMain);
        Pump();
        EXPECT_EQ(wnd->Has(L"GraphStopAt " + std::to_wstring(c.rangeStart * 10000000LL)), c.stopped);
        // The end of playback's handling follows the stop: the list moves on.
        EXPECT_EQ(wnd->Has(L"PlayNextPlaylistItem"), c.stopped);
        EXPECT_EQ(wnd->videoText, c.text);
        EXPECT_EQ(wnd->Has(L"GraphPlay 0"), c.paused);
    }
    wnd->m_skinControls.erase(mainwnd::kSkinSeekSlider);
}
#endif

TEST(ClockText, HalvesOfTheDay) {
    EXPECT_EQ(mainwnd::ClockText(0, 5), L"AM 00:05");
    EXPECT_EQ(mainwnd::ClockText(11, 59), L"AM 11:59");
    EXPECT_EQ(mainwnd::ClockText(12, 30), L"PM 12:30");
    EXPECT_EQ(mainwnd::ClockText(13, 0), L"PM 01:00");
    EXPECT_EQ(mainwnd::ClockText(23, 9), L"PM 11:09");
}

TEST_F(OsdTimers, PlayInformationCommandsUseTheLanguageForms) {
    wnd->hasGraph = true;
    wnd->position = 61 * 10000000LL;
    wnd->duration = 3600 * 10000000LL;
    wnd->playable = wnd->duration;
    wnd->OnOsdPlayInfo();
    EXPECT_EQ(wnd->videoText, L"00:01:01 / 01:00:00 (50.0%)");
    wnd->mediaTitle = L"Film";
    wnd->OnOsdPlayInfo();
    EXPECT_EQ(wnd->videoText, L"00:01:01 / 01:00:00 (50.0%) / Film");
    // A live stream without duration shows its title alone.
    wnd->duration = 0;
    wnd->graphKind = 8;
    wnd->OnOsdPlayInfo();
    EXPECT_EQ(wnd->videoText, L"Film");
}

} // namespace osdtimers_test
