// The graph object: playback states and messages, events, volume, the
// set-up of the video decoder filter (a stand-in that records its calls), the
// audio filter, the render report and the graph builder's own candidates.

#include "engine/GraphStandard.h"

#include "app/RegisteredMessages.h"
#include "dialogs/DlgErrorMedia.h"
#include "engine/GraphBuilder.h"
#include "engine/SuiteFilters.h"
#include "platform/core/Folders.h"
#include "platform/registry/Registry.h"
#include "siblings/yaf/IYaf.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/FakeYvf.h"
#include "tests/engine/ThrowingYaf.h"
#include "tests/platform/dshow/TestFilters.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace graphobjecttest {

using enginetest::FakeYvfFilter;
using enginetest::MessageWindow;
using vek::ComPtr;

// The file graph with its slots within reach of the tests.
class TestableGraph : public CGraphStandard {
public:
    using CGraphStandard::CGraphStandard;
    void UseVideoFilter(IBaseFilter* filter) { SetVideoFilterSlot(filter); }
    void UseAudioFilter(IBaseFilter* filter) { SetAudioFilterSlot(filter); }
    void SetFormatCode(int code) { m_nFormatCode = code; }
};

// Makes the recording filter and hands it out twice. The returned ComPtr takes a counted reference
// through the non-delegating query, while the raw pointer in object counts nothing. A test that
// reads the recorded calls through the raw pointer must therefore keep the returned filter alive
// for as long as it does so.
ComPtr<IBaseFilter> NewFakeYvf(FakeYvfFilter** object) {
    auto* fake = new FakeYvfFilter;
    ComPtr<IBaseFilter> filter;
    fake->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
    *object = fake;
    return filter;
}

// Gives the path of the sample clip, or an empty string when there is none, which the callers turn
// into a skipped test. Each call sets the file's write time back by one hour, so the clip does not
// look freshly written when the graph opens it.
std::string Mp4() {
    const std::string path = mediatest::Sample("mp4");
    // Setting the write time of an empty path would throw, so the missing sample has to be ruled
    // out first.
    if (!path.empty())
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1));
    return path;
}

// An opened two-second MP4 in the file graph, run without a clock.
struct OpenedMp4 {
    // The graph takes the raw settings pointer and the address of the host. Both are ready at this
    // point because they are declared before the graph, and it is the declaration order, not the
    // order in this list, that decides.
    OpenedMp4() : settings(enginetest::MakeSettings()), graph(&host, settings.get()) {}
    // Brings the rig to the state the playback tests start from: graph created, file opened,
    // stopped, message queue empty. False means a missing sample or a failed step, and the tests
    // skip on either. Nothing else in the rig may be used after a false, since the graph pointer
    // may then be null.
    bool Open() {
        path = Mp4();
        if (path.empty()) return false;
        if (!graph.CreateGraph(19, nullptr, messages.Wnd())) return false;
        if (graph.OpenMedia(enginetest::Wide(path).c_str(), 0) != 0) return false;
        ComPtr<IMediaFilter> media;
        graph.GetGraph()->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(media.GetAddressOf()));
        // Without a reference clock the renderers do not hold samples back until their time, so
        // playing takes as little time as the decoding needs. The filter graph accepts a change of
        // clock only while it is stopped, hence the place right after opening.
        media->SetSyncSource(nullptr);
        // Opening posts messages of its own. Dropping them here lets each test compare the queue
        // with exactly what its own calls caused.
        messages.Drain();
        return true;
    }
    ComPtr<IMediaControl> Control() {
        ComPtr<IMediaControl> control;
        graph.GetGraph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
        return control;
    }
    // Asks DirectShow itself, as a check on the state the graph object keeps for its own use. Run
    // and pause may finish later than the call that asked for them, so GetState is given up to
    // 1000 ms to see the change through.
    OAFilterState GraphState() {
        OAFilterState state = State_Stopped;
        Control()->GetState(1000, &state);
        return state;
    }
    // Finds the renderer by the major type of its input, so it does not matter which audio
    // renderer the machine supplies. The result is null if the graph has none, and callers have to
    // test it before use.
    ComPtr<IBaseFilter> AudioRenderer() {
        ComPtr<IBaseFilter> renderer;
        FindRendererByMajorType(graph.GetGraph(), &MEDIATYPE_Audio, &renderer);
        return renderer;
    }
    // The order of these members matters. They are destroyed from the bottom up, so the graph goes
    // while the message window, the host and the settings it was given still exist.
    std::unique_ptr<CGlobalSetting> settings;
    enginetest::TestHost host;
    MessageWindow messages;
    TestableGraph graph;
    std::string path;
};

// ---------------------------------------------------------------- states

TEST(GraphObject, StateChangesArePostedOnce) {
    // This graph object never gets a filter graph or a window: the MessageWindow is not passed to
    // it. What is tested is the bookkeeping of the state and its parameter, and what the members
    // answer in a state below 2.
    auto settings = enginetest::MakeSettings();
    enginetest::TestHost host;
    MessageWindow messages;
    CGraphMain graph(&host, settings.get());
    // The return value tells whether the pair of state and parameter changed. Closed with 0 is
    // what a new object starts with, so this gives 0, while Opening with 40 below is new and gives
    // 1.
    EXPECT_EQ(graph.SetPlaybackState(PlaybackClosed, 0), 0);
    // Without a message window the pair is stored all the same.
    EXPECT_EQ(graph.SetPlaybackState(PlaybackOpening, 40), 1);
    EXPECT_EQ(graph.GetPlaybackStateParam(), 40);
    // Opening: no duration, no position, not open, not seekable.
    EXPECT_EQ(graph.GetDuration(), 0);
    EXPECT_EQ(graph.GetCurrentPosition(), 0);
    EXPECT_FALSE(graph.IsOpen());
    EXPECT_EQ(graph.SetPosition(0, false, 0), E_FAIL);
    // Operations refused below state 2.
    EXPECT_EQ(graph.Play(true), 0);
    EXPECT_EQ(graph.TogglePlayPause(), 0);
    EXPECT_EQ(graph.SetRate(2.0), 0);
    EXPECT_EQ(graph.StepFrame(1), 0);
    // The refused SetRate(2.0) also returned 0, the value of S_OK, so the return code does not
    // show the refusal. The unchanged rate does.
    EXPECT_EQ(graph.GetRate(), 1.0);
    // A close without a graph changes nothing, not even the state.
    graph.CloseGraph();
    EXPECT_EQ(graph.GetPlaybackState(), PlaybackOpening);
}

// The title is the last part of the path, with a query cut off: ep1.mp4?t=3 becomes ep1.mp4. If an
// address ends in a slash, that last part is empty and the host name takes its place, not the
// folder shows. Text without any separator comes back unchanged.
TEST(GraphObject, DisplayTitles) {
    auto settings = enginetest::MakeSettings();
    CGraphMain graph(nullptr, settings.get());
    struct Case {
        const wchar_t* path;
        const wchar_t* title;
    };
    const Case cases[] = {
        {L"/home/user/Videos/clip.mp4", L"clip.mp4"},
        {L"http://media.example.com/shows/", L"media.example.com"},
        {L"http://media.example.com/shows/ep1.mp4?t=3", L"ep1.mp4"},
        {L"mms://stream.example.com/live", L"live"},
        {L"plain", L"plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(graph.GetDisplayTitle(c.path), c.title) << std::wstring(c.path);
}

// ---------------------------------------------------------------- playback control

TEST(GraphObject, PlayPauseStopAndToggle) {
    OpenedMp4 rig;
    if (!rig.Open()) GTEST_SKIP() << "no media";
    // A toggle refused for want of an open file returns 0 as well, so the return value proves
    // little here. The two checks after it, of the object's own state and of the DirectShow state,
    // show that the graph really runs.
    EXPECT_EQ(rig.graph.TogglePlayPause(), 0);
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackPlaying);
    EXPECT_EQ(rig.GraphState(), State_Running);
    EXPECT_EQ(rig.graph.TogglePlayPause(), 0);
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackPaused);
    EXPECT_EQ(rig.GraphState(), State_Paused);
    auto posted = rig.messages.Drain();
    // Each toggle posts its state once, with parameter 0. The comparison covers the whole list, so
    // a repeated or an intermediate state would fail it too.
    EXPECT_EQ(MessageWindow::States(posted),
              (std::vector<std::pair<int, int>>{{PlaybackPlaying, 0}, {PlaybackPaused, 0}}));
    // The two toggles together account for two of these, one change to playing and one to paused.
    EXPECT_EQ(MessageWindow::Count(posted, WM_NOTIFY_GIF_PAUSE), 2);
    EXPECT_EQ(rig.graph.Stop(0), S_OK);
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackStopped);
    EXPECT_EQ(rig.GraphState(), State_Stopped);
    // Stop(0) names position 0 as the place to stop at, so the graph also seeks there. A stop with
    // -1 would leave the position alone, as the rate test's table says.
    EXPECT_EQ(rig.graph.GetCurrentPosition(), 0);
}

TEST(GraphObject, SeeksAreKeptInsideThePlayablePart) {
    OpenedMp4 rig;
    if (!rig.Open()) GTEST_SKIP() << "no media";
    const LONGLONG duration = rig.graph.GetDuration();
    // Positions count in units of 100 ns, so 10000000 is one second. The clip has to be longer
    // than that, or the expected landing place of duration - 10000000 in the table would not lie
    // inside it.
    ASSERT_GT(duration, 10000000);
    struct Case {
        LONGLONG asked;
        LONGLONG landed;
    };
    // Requests below 0 land on 0, and the exact duration is still allowed. Anything past it lands
    // one second before the end: with a duration of 20000000, a request for 20000001 gives
    // 10000000. The last two rows show that the distance past the end makes no difference.
    const Case cases[] = {
        {-50000000, 0},
        {5000000, 5000000},
        {duration, duration},
        {duration + 1, duration - 10000000},
        {duration + 300000000, duration - 10000000},
    };
    rig.graph.Play(false);
    for (const Case& c : cases) {
        EXPECT_EQ(rig.graph.SetPosition(c.asked, false, 0), S_OK) << c.asked;
        EXPECT_EQ(rig.graph.GetCurrentPosition(), c.landed) << c.asked;
    }
    // A running graph is paused for the seek and runs again.
    rig.graph.Play(true);
    // The run after the seek may still be waiting for the renderers to cue (S_FALSE).
    EXPECT_TRUE(SUCCEEDED(rig.graph.SetPosition(2000000, false, 0)));
    // GraphState waits for a change still under way, which matters here because the seek may
    // return S_FALSE before the renderers have their data.
    EXPECT_EQ(rig.GraphState(), State_Running);
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackPlaying);
}

TEST(GraphObject, StopKeepsOrResetsTheRate) {
    struct Case {
        LONGLONG position;
        int maintain;
        double rateAfter;
    };
    const Case cases[] = {
        {0, 0, 1.0},  // a stop to a position resets the rate
        {0, 1, 2.0},  // unless the rate is to be kept
        {-1, 0, 2.0}, // the end of the stream neither seeks nor resets
    };
    // A stop changes the rate in the graph and in the settings, so each row starts with a new rig
    // instead of inheriting the rate and position of the row before.
    for (const Case& c : cases) {
        OpenedMp4 rig;
        if (!rig.Open()) GTEST_SKIP() << "no media";
        rig.settings->bMaintainPlayRate = c.maintain;
        // The settings hold the current rate beside the graph's own. Both start at 2.0, so the
        // checks after the stop can show that they are reset together or kept together.
        rig.settings->dCurPlayRate = 2.0;
        rig.graph.Play(false);
        ASSERT_EQ(rig.graph.SetRate(2.0), S_OK);
        // Moving to one second first gives the later check of position 0 its meaning. Without this
        // a stop that forgot to seek would pass as well.
        ASSERT_EQ(rig.graph.SetPosition(10000000, false, 0), S_OK);
        EXPECT_EQ(rig.graph.Stop(c.position), S_OK);
        EXPECT_DOUBLE_EQ(rig.graph.GetRate(), c.rateAfter) << c.position << " " << c.maintain;
        EXPECT_DOUBLE_EQ(rig.settings->dCurPlayRate, c.rateAfter);
        EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackStopped);
        if (c.position == 0) {
            EXPECT_EQ(rig.graph.GetCurrentPosition(), 0);
        }
    }
}

// One volume scale from 0 to 200 is divided between two places. Up to 100 the renderer attenuates
// and the audio filter stays at its neutral 100. Above 100 the renderer stays at 0 and the filter
// amplifies. The test reads both back from the real objects after each SetVolume.
TEST(GraphObject, VolumeReachesTheRendererAndTheAudioFilter) {
    OpenedMp4 rig;
    if (!rig.Open()) GTEST_SKIP() << "no media";
    ComPtr<IBasicAudio> audio;
    ASSERT_TRUE(rig.AudioRenderer());
    rig.AudioRenderer()->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(audio.GetAddressOf()));
    ASSERT_TRUE(audio);
    ComPtr<IYaf> yaf;
    ASSERT_TRUE(rig.graph.GetAudioFilter());
    rig.graph.GetAudioFilter()->QueryInterface(IID_IYaf, reinterpret_cast<void**>(yaf.GetAddressOf()));
    ASSERT_TRUE(yaf);
    struct Case {
        int volume;
        int limit;
        LONG attenuation;
        int32_t amplification;
    };
    // The attenuation is in hundredths of a decibel, so 10 gives -2900, which is -29 dB, and
    // -10000 is silence. The last three rows lie outside the allowed range: 250 acts like 200, -5
    // like 0, and 150 with the limit switched on like 100.
    const Case cases[] = {
        {0, 0, -10000, 100}, {1, 0, -5980, 100},   {10, 0, -2900, 100}, {50, 0, -752, 100},
        {100, 0, 0, 100},    {101, 0, 0, 101},     {150, 0, 0, 251},    {200, 0, 0, 630},
        {250, 0, 0, 630},    {-5, 0, -10000, 100}, {150, 1, 0, 100},
    };
    for (const Case& c : cases) {
        rig.settings->bMaxVolLimit = c.limit;
        // Mute is switched on before each row so that the check at the end shows SetVolume
        // clearing it, even for volume 0.
        rig.settings->bMute = 1;
        rig.graph.SetVolume(c.volume, true);
        // The starting values 1 here and 0 for the amplification appear nowhere in the table. If a
        // read failed and left its variable alone, the row would fail instead of matching by
        // chance.
        LONG volume = 1;
        audio->get_Volume(&volume);
        int32_t amplification = 0;
        yaf->GetAmplification(&amplification);
        EXPECT_EQ(volume, c.attenuation) << c.volume;
        EXPECT_EQ(amplification, c.amplification) << c.volume;
        // The settings keep the clamped volume, not the one asked for: 250 is stored as 200, and
        // 150 under the limit as 100.
        EXPECT_EQ(rig.settings->nVolume, std::clamp(c.volume, 0, c.limit ? 100 : 200));
        EXPECT_EQ(rig.settings->bMute, 0);
    }
}

// Checks the two conversions directly, without media, so it also runs where the test above is
// skipped.
TEST(GraphObject, VolumeFormulas) {
    struct Case {
        int volume;
        LONG attenuation;
        int32_t amplification;
    };
    // The figures above 100 fit 100 * 10^((volume - 100) / 125) with the fraction cut off, which
    // is 0.16 dB for each step. 101 gives 101.86 and so 101, 150 gives 251.19 and so 251, 200
    // gives 630.96 and so 630.
    const Case cases[] = {{0, -10000, 100}, {1, -5980, 100}, {10, -2900, 100}, {50, -752, 100}, {99, -8, 100},
                          {100, 0, 100},    {101, 0, 101},   {150, 0, 251},    {200, 0, 630}};
    for (const Case& c : cases) {
        // Attenuation is asked for only up to 100. SetVolume's table expects a plain 0 from the
        // renderer above that, whereas the amplification is defined on both sides and is a
        // constant 100 up to the middle.
        if (c.volume <= 100) {
            EXPECT_EQ(VolumeAttenuation(c.volume), c.attenuation) << c.volume;
        }
        EXPECT_EQ(VolumeAmplification(c.volume), c.amplification) << c.volume;
    }
}

TEST(GraphObject, AudioFilterTakesTheSoundSettings) {
    OpenedMp4 rig;
    if (!rig.Open()) GTEST_SKIP() << "no media";
    ComPtr<IYaf> yaf;
    rig.graph.GetAudioFilter()->QueryInterface(IID_IYaf, reinterpret_cast<void**>(yaf.GetAddressOf()));
    ASSERT_TRUE(yaf);
    struct Case {
        int gainDb;
        double factor;
    };
    // The settings hold the gain in decibels and the filter takes a factor, 10^(dB / 20): 6 gives
    // 1.9953 and -6 gives 0.5012. The tolerance of 0.001 covers the rounding of these figures to
    // four places.
    for (const Case& c : {Case{6, 1.9953}, Case{-6, 0.5012}, Case{0, 1.0}}) {
        rig.settings->nAudioGainDb = c.gainDb;
        rig.settings->bActiveEQ = 1;
        rig.settings->sEQValues[3] = 40;
        rig.settings->nVoiceFilter = 2;
        rig.graph.ApplyAudioFilterSettings();
        double factor = 0;
        yaf->GetAudioGain(&factor);
        EXPECT_NEAR(factor, c.factor, 1e-3) << c.gainDb;
    }
    // Read once after the loop, since each pass stored the same equalizer and voice values.
    // Reading them back from the filter shows that one ApplyAudioFilterSettings call carries the
    // gain and these settings over together.
    int bits = 0, active = 0, voice = 0;
    int32_t bands[10] = {};
    yaf->GetAudioOption9(&bits);
    yaf->GetEqualizerActive(&active);
    yaf->GetEqualizerValues(bands);
    yaf->GetVoiceFilter(&voice);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(bands[3], 40);
    EXPECT_EQ(voice, 2);
    // Audio streams: one here, so only index 0 can be chosen.
    int count = 0;
    EXPECT_EQ(rig.graph.GetAudioStreamCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    rig.settings->nAudioStreamIndex = 0;
    // S_OK does not mean that the stream asked for was chosen. With a single stream the request
    // for index 2 succeeds and the stored index stays 0, so a caller has to look at the index.
    EXPECT_EQ(rig.graph.SelectAudioStream(2), S_OK);
    EXPECT_EQ(rig.settings->nAudioStreamIndex, 0);
}

TEST(GraphObject, WithoutAnAudioFilterTheRateGoesToTheGraph) {
    auto settings = enginetest::MakeSettings();
    // Has to be set before the graph is created and the file opened, as the audio filter is put in
    // during those steps.
    settings->bNotUseYAF = 1;
    enginetest::TestHost host;
    CGraphStandard graph(&host, settings.get());
    const std::string path = Mp4();
    if (path.empty()) GTEST_SKIP();
    ASSERT_TRUE(graph.CreateGraph(19, nullptr, nullptr));
    ASSERT_EQ(graph.OpenMedia(enginetest::Wide(path).c_str(), 0), 0);
    // With the slot empty, the members that need the filter answer E_FAIL and do not crash.
    // SetRate is the exception: it still succeeds, because the graph can take the rate itself.
    EXPECT_FALSE(graph.GetAudioFilter());
    int mode = 0;
    EXPECT_EQ(graph.GetAudioFilterMode(&mode), E_FAIL);
    EXPECT_EQ(graph.SetAudioGain(2.0), E_FAIL);
    EXPECT_EQ(graph.ApplyAudioFilterSettings(), E_FAIL);
    EXPECT_EQ(graph.SetRate(1.5), S_OK);
    EXPECT_DOUBLE_EQ(graph.GetRate(), 1.5);
    // The presenter's members without a presenter.
    EXPECT_EQ(graph.SetRendererSubtitleTime(0), E_FAIL);
    EXPECT_EQ(graph.SetRenderer3DSubtitleMode(1, 1), E_FAIL);
}

// ---------------------------------------------------------------- events

void Notify(CGraphMain& graph, LONG code, LONG_PTR p1) {
    // Puts an event into the filter graph's own queue, the way a filter does. The graph object
    // reacts to it when ProcessGraphEvents runs, so several events can be queued first and handled
    // in one call.
    ComPtr<IMediaEventSink> sink;
    graph.GetGraph()->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(sink.GetAddressOf()));
    // A failed assertion in a helper leaves only the helper. The test that called it goes on, but
    // is marked as failed.
    ASSERT_TRUE(sink);
    sink->Notify(code, p1, 0);
}

TEST(GraphObject, OpeningEvents) {
    OpenedMp4 rig;
    if (!rig.Open()) GTEST_SKIP() << "no media";
    // The network sources' opening progress counts only while opening.
    Notify(rig.graph, EC_YNF_OPENING, 40);
    rig.graph.ProcessGraphEvents();
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackStopped);
    // The sibling source module's always does.
    Notify(rig.graph, EC_YSF_OPENING, 40);
    rig.graph.ProcessGraphEvents();
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackOpening);
    EXPECT_EQ(rig.graph.GetPlaybackStateParam(), 40);
    // The rig drained the queue after opening and the first event changed no state, so the list
    // holds the second event's change and nothing else.
    EXPECT_EQ(MessageWindow::States(rig.messages.Drain()),
              (std::vector<std::pair<int, int>>{{PlaybackOpening, 40}}));
}

TEST(GraphObject, BufferingEventsEndPlaying) {
    OpenedMp4 rig;
    if (!rig.Open()) GTEST_SKIP() << "no media";
    // Stopped: a buffering start changes nothing.
    Notify(rig.graph, EC_BUFFERING_DATA, 1);
    rig.graph.ProcessGraphEvents();
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackStopped);
    rig.graph.Play(false);
    // Removes the state message of the Play above, so that the list checked next begins with the
    // buffering.
    rig.messages.Drain();
    // Both events in one call: buffering, then the source's progress of 100.
    Notify(rig.graph, EC_BUFFERING_DATA, 1);
    Notify(rig.graph, EC_YNF_BUFFERING, 100);
    rig.graph.ProcessGraphEvents();
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackPlaying);
    EXPECT_EQ(rig.GraphState(), State_Running);
    // The first event enters buffering with parameter 0. The progress of 100 then ends it and
    // leads back to playing, and it is not posted as a buffering step of its own.
    EXPECT_EQ(MessageWindow::States(rig.messages.Drain()),
              (std::vector<std::pair<int, int>>{{PlaybackBuffering, 0}, {PlaybackPlaying, 0}}));
    // Progress and a repeated one; the end of DirectShow buffering returns to playing quietly.
    Notify(rig.graph, EC_YNF_BUFFERING, 30);
    Notify(rig.graph, EC_YNF_BUFFERING, 30);
    rig.graph.ProcessGraphEvents();
    Notify(rig.graph, EC_BUFFERING_DATA, 0);
    rig.graph.ProcessGraphEvents();
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackPlaying);
    // Two events with 30 give one message, because an unchanged pair of state and parameter is not
    // posted again. The return to playing is missing from the list on purpose: the state check
    // above shows that it happened, and this one that the window was not told.
    EXPECT_EQ(MessageWindow::States(rig.messages.Drain()),
              (std::vector<std::pair<int, int>>{{PlaybackBuffering, 30}}));
    // Without a network source the buffering tick has nothing to ask.
    EXPECT_FALSE(rig.graph.OnBufferingTimer());
}

TEST(GraphObject, SourceErrorsBecomeMessages) {
    OpenedMp4 rig;
    if (!rig.Open()) GTEST_SKIP() << "no media";
    struct Case {
        LONG code;
        UINT message;
        WPARAM wParam;
    };
    // The first three pass the event's parameter on as wParam. The last has 0 here because its
    // message does not carry the parameter.
    const Case cases[] = {{EC_YNF_ERROR, WM_YNF_ERROR, 7},
                          {EC_YNF_ERROR_SOCKET, WM_YNF_ERROR_SOCKET, 8},
                          {EC_YNF_ERROR_RESPONSE, WM_YNF_ERROR_RESPONSE, 404},
                          {EC_YSF_INDEXBUILT, WM_YSF_INDEXBUILT, 0}};
    // A row that expects 0 is sent with 5. If the parameter were passed on after all, the 5 would
    // turn up in wParam, which an event sent with 0 could not show.
    for (const Case& c : cases)
        Notify(rig.graph, c.code, static_cast<LONG_PTR>(c.wParam == 0 ? 5 : c.wParam));
    rig.graph.ProcessGraphEvents();
    const auto posted = rig.messages.Drain();
    // Each message is searched for by its number, so neither the order nor other messages in the
    // queue matter to this test.
    for (const Case& c : cases) {
        auto it =
            std::find_if(posted.begin(), posted.end(), [&](const MSG& m) { return m.message == c.message; });
        ASSERT_NE(it, posted.end()) << c.code;
        EXPECT_EQ(it->wParam, c.wParam) << c.code;
    }
    // An abort does not stop the file graph.
    rig.graph.Play(true);
    Notify(rig.graph, EC_ERRORABORT, E_FAIL);
    rig.graph.ProcessGraphEvents();
    EXPECT_EQ(rig.graph.GetPlaybackState(), PlaybackPlaying);
}

TEST(GraphObject, EndOfStreamIsAnnouncedBeforeTheStop) {
    OpenedMp4 rig;
    if (!rig.Open()) GTEST_SKIP() << "no media";
    ASSERT_TRUE(enginetest::PlayToEnd(rig.graph));
    const auto posted = rig.messages.Drain();
    auto eof =
        std::find_if(posted.begin(), posted.end(), [](const MSG& m) { return m.message == WM_VEK_PBEOF; });
    // Both checks must stop the test before the lines below read the message after the end-of-file
    // one. If the end-of-file message were missing or last in the queue, that read would go past
    // the end of the vector.
    ASSERT_NE(eof, posted.end());
    ASSERT_NE(eof + 1, posted.end());
    EXPECT_EQ((eof + 1)->message, WM_VEK_PBSTATE);
    EXPECT_EQ((eof + 1)->wParam, static_cast<WPARAM>(PlaybackStopped));
    // The end of the stream does not seek back: the position stays at the end.
    EXPECT_GT(rig.graph.GetCurrentPosition(), rig.graph.GetDuration() / 2);
}

// ---------------------------------------------------------------- the video decoder filter

TEST(GraphObject, FacadeNeedsTheOwnFilter) {
    auto settings = enginetest::MakeSettings();
    TestableGraph graph(nullptr, settings.get());
    // The filter slot is still empty here. The facade members have to answer that with E_FAIL or
    // false, and not by using a null pointer.
    EXPECT_EQ(graph.SetCropMethod(1), E_FAIL);
    EXPECT_EQ(graph.SetWaterMarkActive(1), E_FAIL);
    EXPECT_FALSE(graph.SaveSnapshotBmp(L"/tmp/x.bmp"));
    // A stock filter in its place answers no IYvf.
    ComPtr<IBaseFilter> stock = dshowtest::TestSource::Create({});
    graph.UseVideoFilter(stock);
    EXPECT_EQ(graph.SetBright(10), E_FAIL);
    int aspect = 0;
    // One variable serves for both results, as only the return code counts. GetPictureAspectRatio
    // below has no return code to give and reports the same failure as the pair 0 and 0.
    EXPECT_EQ(graph.GetPictAspectRatio(&aspect, &aspect), E_FAIL);
    EXPECT_EQ(graph.GetPictureAspectRatio(), (std::pair<int, int>{0, 0}));

    FakeYvfFilter* fake = nullptr;
    ComPtr<IBaseFilter> filter = NewFakeYvf(&fake);
    graph.UseVideoFilter(filter);
    EXPECT_EQ(graph.SetCropRatio(1.5), S_OK);
    // The fake records each call under its name with the arguments as doubles, and Last gives
    // those of the latest one. That shows what reached the filter, which the S_OK alone does not.
    EXPECT_EQ(fake->Last("setCropRatio"), std::vector<double>{1.5});
    // The watermark is switched on and keeps its margins whatever is asked.
    EXPECT_EQ(graph.SetWaterMarkActive(0), S_OK);
    EXPECT_EQ(fake->Last("setWaterMarkActive"), std::vector<double>{1});
    EXPECT_EQ(graph.SetWaterMarkMarginX(9), S_OK);
    EXPECT_EQ(fake->Last("setWaterMarkMarginX"), std::vector<double>{2});
    // Unlike the two watermark members before it, this one passes its argument on unchanged.
    EXPECT_EQ(graph.SetImgOverlayInfo(7), S_OK);
    EXPECT_EQ(fake->Last("setImgOverlayInfo"), std::vector<double>{7});
    // An exception of the filter stays inside the member.
    fake->throwOn = "setBright";
    EXPECT_EQ(graph.SetBright(10), E_FAIL);
    fake->throwOn = "captureBitmapFiles";
    EXPECT_EQ(graph.CaptureBitmapFiles(L"/tmp/x", 1, 0), E_FAIL);
    fake->throwOn.clear();
    fake->aspectX = 16;
    fake->aspectY = 9;
    EXPECT_EQ(graph.GetPictureAspectRatio(), (std::pair<int, int>{16, 9}));
}

TEST(GraphObject, VideoFilterSetUpFromTheSettings) {
    struct Case {
        const char* what;
        int code;
        int rotate;
        int angle;
        SCropRatio crop;
        double ratio;
        double rotateSrc;
        double flipSrc;
        std::vector<double> resize;
    };
    // A crop of 4:0 stands for 4:3, and 0:0 gives the ratio 0. A quarter turn swaps the new size,
    // 640x360 to 360x640, for file and stream alike. They differ in the other two values: with
    // code 19 the source is rotated and the flip is dropped, with code 7 the flip stays and no
    // rotation is asked for. A half turn changes neither the size nor the flip.
    const std::vector<Case> cases = {
        {"16:9 crop, no rotation", 19, 0, 0, {16, 9}, 16.0 / 9.0, 0, 1, {640, 360}},
        {"4:0 crop", 19, 0, 0, {4, 0}, 4.0 / 3.0, 0, 1, {640, 360}},
        {"quarter turn of a file", 19, 1, 90, {0, 0}, 0, 1, 0, {360, 640}},
        {"quarter turn of a stream", 7, 1, 90, {0, 0}, 0, 0, 1, {360, 640}},
        {"half turn", 19, 1, 180, {0, 0}, 0, 0, 1, {640, 360}},
    };
    for (const Case& c : cases) {
        auto settings = enginetest::MakeSettings();
        enginetest::TestHost host;
        TestableGraph graph(&host, settings.get());
        FakeYvfFilter* fake = nullptr;
        ComPtr<IBaseFilter> filter = NewFakeYvf(&fake);
        graph.UseVideoFilter(filter);
        // Writes the format code straight into the object. The set-up depends on it, and no media
        // needs to be opened for that.
        graph.SetFormatCode(c.code);
        settings->bRotate = c.rotate;
        settings->nRotateAngle = c.angle;
        // The flip is requested in all rows, so the 0 expected for the quarter turn of a file
        // comes from the set-up and not from the setting.
        settings->bFlipSrc = 1;
        settings->cropRatio = c.crop;
        settings->resizeNewCX = 640;
        settings->resizeNewCY = 360;
        // RGB puts red into the lowest byte, so pure red is the number 255. A set-up that swapped
        // red and blue would send 16711680 instead.
        settings->cropSpcColor = RGB(255, 0, 0);
        graph.ApplyVideoFilterSettings();
        EXPECT_NEAR(fake->Last("setCropRatio").at(0), c.ratio, 1e-6) << c.what;
        // The bar colour goes over as stored, an RGB colour; the filter converts it.
        EXPECT_EQ(fake->Last("setCropSpcColor"), std::vector<double>{255}) << c.what;
        EXPECT_EQ(fake->Last("setRotateSrc").at(0), c.rotateSrc) << c.what;
        EXPECT_EQ(fake->Last("setFlipSrc").at(0), c.flipSrc) << c.what;
        EXPECT_EQ(fake->Last("setResizeNewSize"), c.resize) << c.what;
        EXPECT_GE(host.applySubtitleStyle, 2) << c.what;
    }
}

TEST(GraphObject, ExcludedCodecsAndHardwareWords) {
    auto settings = enginetest::MakeSettings();
    TestableGraph graph(nullptr, settings.get());
    FakeYvfFilter* fake = nullptr;
    ComPtr<IBaseFilter> filter = NewFakeYvf(&fake);
    graph.UseVideoFilter(filter);
    auto& video = settings->supCodecList.Video();
    // With mode 1 on all entries, nothing is excluded and the filter gets a list that holds just
    // the leading 0.
    for (auto& entry : video)
        entry.nMode = 1;
    graph.ApplyVideoFilterSettings();
    EXPECT_EQ(fake->lastCodecs, std::vector<int>{0});
    ASSERT_GE(video.size(), 2u);
    // Modes 0 and 2 both put a codec on the list, after the leading 0 and in the order of the
    // entries. The codes are overwritten so that the expected 0, 23, 28 does not depend on what
    // the default list contains.
    video[0].nMode = 0;
    video[0].nCode = 23;
    video[1].nMode = 2;
    video[1].nCode = 28;
    graph.ApplyVideoFilterSettings();
    EXPECT_EQ(fake->lastCodecs, (std::vector<int>{0, 23, 28}));

    struct Case {
        int use;
        int mode;
        int all;
        int h264;
        int hevc;
        int32_t words[8];
    };
    // With decoding off all words are 0. In mode 1 the choices per codec are translated and not
    // copied: 2 and 1 give the words 1 and 4, while 4 and 6 give 8 and 32. In mode 0 the common
    // value 6 fills all eight words as it is, and the choices per codec are ignored.
    const Case cases[] = {
        {0, 1, 0, 2, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
        {1, 1, 0, 2, 1, {1, 4, 0, 0, 0, 0, 0, 0}},
        {1, 1, 0, 4, 6, {8, 32, 0, 0, 0, 0, 0, 0}},
        {1, 0, 6, 2, 1, {6, 6, 6, 6, 6, 6, 6, 6}},
    };
    for (const Case& c : cases) {
        settings->bUseHwDecoding = c.use;
        settings->hwDecodingMode = c.mode;
        settings->HWDecoders = c.all;
        // Clearing all choices first is what makes the words of the other codecs come out as 0 in
        // the two rows that use mode 1.
        for (int& choice : settings->hwDecoderSupportedCodecs)
            choice = 0;
        settings->hwDecoderSupportedCodecs[HwCodec::H264] = c.h264;
        settings->hwDecoderSupportedCodecs[HwCodec::HEVC] = c.hevc;
        graph.ApplyVideoFilterSettings();
        EXPECT_EQ(std::vector<int32_t>(fake->hwWords, fake->hwWords + 8),
                  std::vector<int32_t>(c.words, c.words + 8));
    }
}

TEST(GraphObject, DeveloperOverrideFileGivesThe3DValuesToTheNextSetUp) {
    const std::wstring file = vek::UserMirrorFolder() + L"VekTest.ini";
    std::filesystem::create_directories(
        std::filesystem::path(vek::text::WideToUtf8(vek::UserMirrorFolder())));
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the set-up looks for it. It holds none of the 3D values, so the ones checked below come from
    // defaults that apply when the file exists but does not name them.
    std::ofstream(vek::text::WideToUtf8(file)) << "[Other]\nx=1\n";
    auto settings = enginetest::MakeSettings();
    TestableGraph graph(nullptr, settings.get());
    FakeYvfFilter* fake = nullptr;
    ComPtr<IBaseFilter> filter = NewFakeYvf(&fake);
    graph.UseVideoFilter(filter);
    settings->b3DSubSideBySide = 0;
    graph.ApplyVideoFilterSettings();
    // The set-up sends the mode to the filter before it takes in the file. The first call
    // therefore still sends the old side-by-side value 0 while the settings already hold 1, and
    // only the second call sends 1.
    EXPECT_EQ(fake->Last("set3DSubtitleMode"), (std::vector<double>{0, 0}));
    EXPECT_EQ(settings->n3DSubMode, 0);
    EXPECT_EQ(settings->b3DSubSideBySide, 1);
    EXPECT_EQ(settings->n3DSubFontPercent, 50);
    EXPECT_DOUBLE_EQ(settings->d3DSubWidthRatio, 0.287);
    graph.ApplyVideoFilterSettings();
    EXPECT_EQ(fake->Last("set3DSubtitleMode"), (std::vector<double>{0, 1}));
    // The file lies in the user's folder, where later set-ups would find it and change their 3D
    // values, so it has to go at the end.
    std::filesystem::remove(std::filesystem::path(vek::text::WideToUtf8(file)));
}

TEST(GraphObject, FrameCaptureGoesThroughTheBuffer) {
    auto settings = enginetest::MakeSettings();
    TestableGraph graph(nullptr, settings.get());
    FakeYvfFilter* fake = nullptr;
    ComPtr<IBaseFilter> filter = NewFakeYvf(&fake);
    graph.UseVideoFilter(filter);
    fake->info.outputWidth = 100;
    // A negative height marks a picture stored from the top down. The size calculation has to use
    // the absolute value, or the buffer size would come out negative.
    fake->info.outputHeight = -80;
    std::vector<BYTE> small(100);
    // Without a graph there is nothing to capture.
    EXPECT_FALSE(graph.CaptureToBuffer(small.data(), small.size()));
    ASSERT_TRUE(graph.CreateGraph(19, nullptr, nullptr));
    // Put in again after CreateGraph, so that the fake is the filter in the slot whatever that
    // call did with it.
    graph.UseVideoFilter(filter);
    // A buffer too small for the filter's picture is not handed over.
    EXPECT_FALSE(graph.CaptureToBuffer(small.data(), small.size()));
    EXPECT_EQ(fake->Count("captureToBuffer"), 0);
    // 100 * 80 * 6 + 44 is 48044 bytes, which is also the size GrabCurrentFrame picks for its own
    // buffer below. The 100 bytes of the small buffer were refused before the filter was called,
    // as the count of 0 shows.
    std::vector<BYTE> big(100 * 80 * 6 + 44);
    EXPECT_TRUE(graph.CaptureToBuffer(big.data(), big.size()));
    EXPECT_EQ(fake->Count("captureToBuffer"), 1);
    // A grab: the buffer of the picture's size, with the frame time first.
    fake->frameTimeOnCapture = 1234;
    const std::vector<BYTE> frame = graph.GrabCurrentFrame(nullptr);
    ASSERT_EQ(frame.size(), big.size());
    int32_t time = 0;
    // The frame time is in the first four bytes. It is copied out and not read through a cast
    // pointer, which keeps clear of the alignment and aliasing rules.
    std::memcpy(&time, frame.data(), 4);
    EXPECT_EQ(time, 1234);
    // A cancelled grab hands back what it has.
    fake->frameTimeOnCapture = 0;
    // The flag is set before the grab begins, and the fake now reports the frame time 0. The
    // buffer still comes back at its full size and not empty, so a caller cannot tell a cancelled
    // grab by the size.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(graph.GrabCurrentFrame(&cancel).size(), big.size());
    graph.CloseGraph();
}

TEST(GraphObject, DisplaySizeFollowsThePictureAspect) {
    struct Case {
        int x, y;
        LONG width;
    };
    // The height of 120 stays and the width follows the aspect: 120 * 16 / 9 is 213.3 and becomes
    // 213, and 120 * 4 / 3 is 160. An aspect of 0:0 means unknown and leaves the source width of
    // 160.
    for (const Case& c : {Case{16, 9, 213}, Case{4, 3, 160}, Case{0, 0, 160}}) {
        OpenedMp4 rig;
        FakeYvfFilter* fake = nullptr;
        ComPtr<IBaseFilter> filter = NewFakeYvf(&fake);
        fake->aspectX = c.x;
        fake->aspectY = c.y;
        rig.path = Mp4();
        if (rig.path.empty()) GTEST_SKIP();
        ASSERT_TRUE(rig.graph.CreateGraph(19, nullptr, nullptr));
        // This has to come between CreateGraph and OpenMedia, because the sizes are worked out
        // while opening, from the aspect that the filter in the slot reports. That is why the test
        // does these steps itself and does not call the rig's Open.
        rig.graph.UseVideoFilter(filter);
        ASSERT_EQ(rig.graph.OpenMedia(enginetest::Wide(rig.path).c_str(), 0), 0);
        EXPECT_TRUE(rig.graph.HasVideo());
        EXPECT_EQ(rig.graph.m_sizeSource.cx, 160);
        EXPECT_EQ(rig.graph.m_sizeSource.cy, 120);
        EXPECT_EQ(rig.graph.m_sizeDisplay.cx, c.width) << c.x << ":" << c.y;
        // Subtitles are drawn by the filter: no presenter draws them.
        EXPECT_EQ(fake->Last("setSubActive"),
                  std::vector<double>{static_cast<double>(rig.settings->bActiveSub ? 1 : 0)});
    }
}

// ---------------------------------------------------------------- render report and own candidates

TEST(GraphObject, RenderResultsBecomeMessages) {
    struct Case {
        HRESULT result;
        int code;
    };
    // Code 0 means that nothing is posted, which holds for success and for E_ABORT. The partial
    // results are success codes by their sign and still have messages of their own, so testing
    // with SUCCEEDED alone would lose them. Failures without a code of their own fall back to 81.
    const Case cases[] = {
        {S_OK, 0},
        {VFW_S_PARTIAL_RENDER, 85},
        {VFW_S_VIDEO_NOT_RENDERED, 84},
        {VFW_S_AUDIO_NOT_RENDERED, 83},
        {E_ABORT, 0},
        {HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), 89},
        {static_cast<HRESULT>(0xE0000011), 19},
        {static_cast<HRESULT>(0xE0000012), 20},
        {VFW_E_CANNOT_RENDER, 81},
        {E_FAIL, 81},
    };
    for (const Case& c : cases) {
        auto settings = enginetest::MakeSettings();
        MessageWindow messages;
        CGraphMain graph(nullptr, settings.get());
        ASSERT_TRUE(graph.CreateGraph(31, nullptr, messages.Wnd()));
        // This builder has rendered nothing and so has no dead ends. That makes the report use a
        // plain message code and not the dialog of the next test.
        CGraphBuilder builder(graph.GetGraph());
        graph.ReportRenderResult(builder, c.result);
        const auto posted = messages.Drain();
        if (c.code == 0) {
            EXPECT_EQ(MessageWindow::Count(posted, WM_VEK_ERRORMSG), 0) << c.result;
            continue;
        }
        // Exactly two messages in this order: the error, with the format code 31 in lParam, then
        // the command that closes everything. The window thus has the error before it is told to
        // close.
        ASSERT_EQ(posted.size(), 2u) << c.result;
        EXPECT_EQ(posted[0].message, WM_VEK_ERRORMSG);
        EXPECT_EQ(posted[0].wParam, static_cast<WPARAM>(c.code));
        EXPECT_EQ(posted[0].lParam, 31);
        EXPECT_EQ(posted[1].message, static_cast<UINT>(WM_COMMAND));
        EXPECT_EQ(posted[1].wParam, static_cast<WPARAM>(ID_CLOSE_ALL));
        graph.CloseGraph();
    }
}

TEST(GraphObject, DeadEndsGoToTheMainWindowInADialog) {
    InstallRenderErrorDialog();
    auto settings = enginetest::MakeSettings();
    MessageWindow messages;
    CGraphMain graph(nullptr, settings.get());
    ASSERT_TRUE(graph.CreateGraph(58, nullptr, messages.Wnd()));
    dshowtest::SourceOptions options;
    // A subtype made up for this test matches no installed filter, so the pin cannot be connected
    // and the builder has to record it as a dead end.
    options.type = dshowtest::MakeType(MEDIATYPE_Video, dshowtest::UniqueSubtype());
    options.pinName = L"Odd";
    ComPtr<IBaseFilter> source = dshowtest::TestSource::Create({options});
    graph.GetGraph()->AddFilter(source, L"odd source");
    // Kept on the heap so that the test can destroy it between the report and the reading of the
    // message.
    auto builder = std::make_unique<CGraphBuilder>(graph.GetGraph());
    const HRESULT hr = builder->RenderFilter(source);
    ASSERT_EQ(builder->DeadEnds().size(), 1u);
    graph.ReportRenderResult(*builder, hr);
    builder.reset(); // the dialog keeps its own copy
    const auto posted = messages.Drain();
    // A single message this time: the dialog takes the place of the plain code, and no close
    // command follows it.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, WM_VEK_ERRORMSG);
    EXPECT_EQ(posted[0].wParam, kErrorMsgRenderDialog);
    // The message carries a pointer to the dialog, and whoever takes the message also takes over
    // the object. The unique_ptr plays the part of the main window here and deletes it.
    std::unique_ptr<CDlgErrorMediaType> dialog(AsMediaTypeErrorDialog(posted[0].lParam));
    ASSERT_EQ(dialog->DeadEnds().size(), 1u);
    EXPECT_EQ(dialog->DeadEnds()[0]->pinName, L"Odd");
    EXPECT_EQ(dialog->DeadEnds()[0]->filterName, L"odd source");
    EXPECT_EQ(dialog->DeadEnds()[0]->path, std::vector<std::wstring>{L"Stream 0"});
    EXPECT_FALSE(dialog->GetMessage().empty());
    graph.CloseGraph();
}

TEST(GraphObject, UndeliveredDialogIsDeleted) {
    auto settings = enginetest::MakeSettings();
    auto messages = std::make_unique<MessageWindow>();
    CGraphMain graph(nullptr, settings.get());
    ASSERT_TRUE(graph.CreateGraph(58, nullptr, messages->Wnd()));
    dshowtest::SourceOptions options;
    options.type = dshowtest::MakeType(MEDIATYPE_Video, dshowtest::UniqueSubtype());
    ComPtr<IBaseFilter> source = dshowtest::TestSource::Create({options});
    graph.GetGraph()->AddFilter(source, L"odd source");
    CGraphBuilder builder(graph.GetGraph());
    // Called for its side effect of recording a dead end, without which the report would not make
    // a dialog. The result is not needed, as a fixed code is reported below.
    builder.RenderFilter(source);
    // The window goes before it could take the dialog: the sanitizer build
    // reports the dialog if the post loses it.
    DestroyWindow(messages->Handle());
    graph.ReportRenderResult(builder, VFW_S_PARTIAL_RENDER);
    graph.CloseGraph();
}

TEST(GraphObject, OwnCandidatesFromTheBlacklistAndTheUserList) {
    auto settings = enginetest::MakeSettings();
    CGraphMain graph(nullptr, settings.get());
    ASSERT_TRUE(graph.CreateGraph(58, nullptr, nullptr));
    size_t blocked = 0;
    // Counts the blacklist entries that are both active and marked unused. These are the ones
    // expected as candidates, whatever the default blacklist holds.
    for (const auto& [clsid, entry] : settings->filterBlacklist.Entries())
        if (entry->bActive == 1 && entry->bUnused == 1) ++blocked;
    {
        CGraphBuilder builder(graph.GetGraph());
        graph.PrepareGraphBuilder(builder);
        ASSERT_EQ(builder.OwnCandidates().size(), blocked);
        for (const auto& c : builder.OwnCandidates())
            EXPECT_EQ(c->GetMerit(), kGraphMeritDoNotUse);
    }
    // The user's list counts only with the own graph builder chosen, last entry first.
    const std::wstring module = vek::text::Utf8ToWide(VEK_ENGINE_TEST_MODULE);
    auto add = [&](int enabled, int source, const std::wstring& path, int loadType, DWORD merit) {
        SFilter f;
        f.bEnabled = enabled;
        f.iSourceType = source;
        f.path = path;
        f.name = L"entry";
        f.iLoadType = loadType;
        f.dwMerit = merit;
        f.mediaTypes = {MEDIATYPE_Video, MEDIASUBTYPE_NULL};
        settings->filterList.Filters().push_back(f);
    };
    // Of these five, the unticked one and the one with the missing file are left out, which gives
    // the three extra candidates expected below.
    add(1, 1, module, 1, 0);                    // preferred
    add(1, 1, module, 2, 0x600000);             // by merit
    add(0, 1, module, 1, 0);                    // not ticked
    add(1, 1, L"/nonexistent/module.so", 1, 0); // missing file
    add(1, 1, module, 0, 0);                    // blocked
    settings->iFilterRenderer = 1;
    CGraphBuilder builder(graph.GetGraph());
    graph.PrepareGraphBuilder(builder);
    ASSERT_EQ(builder.OwnCandidates().size(), blocked + 3);
    const auto& own = builder.OwnCandidates();
    // The candidates run from the end of the user's list to its start, and each adds its place, 1
    // to 3, to its base merit. The places count only entries that were taken: the blocked one gets
    // 1 and the one by merit 2, although two dropped entries lie between them. An entry higher in
    // the list therefore gets the larger addition.
    EXPECT_EQ(own[blocked]->GetMerit(), kGraphMeritDoNotUse + 1);
    EXPECT_EQ(own[blocked + 1]->GetMerit(), GraphMeritFromDirectShow(0x600000) + 2);
    EXPECT_EQ(own[blocked + 2]->GetMerit(), kGraphMeritPreferred + 3);
    EXPECT_EQ(own[blocked + 2]->GetTypes(), (std::vector<GUID>{MEDIATYPE_Video, MEDIASUBTYPE_NULL}));
    graph.CloseGraph();
}

// ---- outside subtitle filters ----

TEST(GraphObject, OutsideSubtitleFiltersAreRestoredOnEveryWayOut) {
    struct Value {
        HKEY root;
        const wchar_t* key;
        const wchar_t* name;
        DWORD user;       // as the user left it
        DWORD suppressed; // while a graph is built
    };
    // In each row the user's value differs from the suppressed one, so both the change and its
    // undoing can be seen. The suppressing value is not the same for all filters: 0, 2 or 1.
    const Value values[] = {
        {HKEY_CURRENT_USER, L"Software\\GNU\\ffdshow\\default", L"isSubtitles", 1, 0},
        {HKEY_CURRENT_USER, L"Software\\Gabest\\VSFilter\\General", L"LoadLevel", 0, 2},
        {HKEY_CURRENT_USER, L"Software\\MPC-HC\\VSFilter\\General", L"LoadLevel", 1, 2},
        {HKEY_LOCAL_MACHINE, L"Software\\DivXNetworks\\DivX4Windows", L"LoadMode", 0, 1},
    };
    // Gives the stored number, or -1 if the key or the value cannot be read. No row expects -1, so
    // a value deleted instead of restored fails the comparison.
    auto read = [](const Value& v) -> long {
        HKEY key = nullptr;
        if (RegOpenKeyExW(v.root, v.key, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return -1;
        DWORD data = 0, size = sizeof data, type = 0;
        const LONG rc = RegQueryValueExW(key, v.name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? static_cast<long>(data) : -1;
    };
    for (const Value& v : values) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(v.root, v.key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.user), sizeof v.user);
        RegCloseKey(key);
    }
    auto expectAll = [&](bool suppressed, const char* when) {
        for (const Value& v : values)
            EXPECT_EQ(read(v), static_cast<long>(suppressed ? v.suppressed : v.user))
                << when << " " << v.name;
    };
    auto settings = enginetest::MakeSettings();
    enginetest::TestHost host;
    TestableGraph graph(&host, settings.get()); // no graph yet: no builder callback in its place
    {
        // The guard writes the suppressing values when it is made and puts the user's back when it
        // is destroyed, so the braces around it decide how long they last.
        CGraphMain::OutsideSubtitleSuppression guard(graph, true);
        expectAll(true, "inside");
    }
    expectAll(false, "after the scope");
    try {
        CGraphMain::OutsideSubtitleSuppression guard(graph, true);
        // The exception leaves the scope while the guard is alive. Its destructor runs during the
        // unwinding, before the handler, so the values are back by the next check.
        throw std::runtime_error("render failed");
    } catch (const std::runtime_error&) {
    }
    expectAll(false, "after an exception");
    {
        // With false the guard must leave the registry alone, so the user's values are also what
        // is read inside the scope.
        CGraphMain::OutsideSubtitleSuppression guard(graph, false);
        expectAll(false, "inactive");
    }
}

TEST(GraphObject, AudioFilterExceptionsStayInside) {
    auto settings = enginetest::MakeSettings();
    enginetest::TestHost host;
    TestableGraph graph(&host, settings.get());
    ASSERT_TRUE(graph.CreateGraph(19, nullptr, nullptr));
    auto* fake = new enginetest::ThrowingYafFilter;
    ComPtr<IBaseFilter> filter;
    fake->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
    graph.UseAudioFilter(filter.Get());
    int count = -1;
    YafCaptureInfo info{};
    // Each of these calls reaches the filter, which throws. The members have to turn that into
    // E_FAIL, since an exception that got out would end the test here.
    const HRESULT results[] = {
        graph.SetAudioFilterMode(1), graph.GetAudioStreamCount(&count), graph.StartAudioCapture(L"x.wav", 1),
        graph.StopAudioCapture(),    graph.GetAudioCaptureInfo(&info),  graph.SetSpdifPassthrough(1),
    };
    for (HRESULT hr : results)
        EXPECT_EQ(hr, E_FAIL);
    // The settings' whole set-up and a volume past 100 reach the filter too.
    const int before = fake->calls;
    graph.ApplyAudioFilterSettings();
    graph.SetVolume(150, false);
    EXPECT_GT(fake->calls, before + 1);
    graph.CloseGraph();
}

} // namespace graphobjecttest
